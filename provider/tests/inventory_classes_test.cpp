// The inventory classes through the host, in process: what a failed property setting leaves of
// an instance, and how each class lists its ports.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <cstdlib>
#include <string>
#include <vector>

#include "mi/host.hpp"
#include "test_machine.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;

// Runs the built provider library in process and compares what it posts, returns and logs with
// fixed expectations. Each test sets up a simulated machine first, opens the provider through its
// MiMain entry here, then enumerates classes or invokes methods, often with a fault that makes the
// n-th call of one context operation fail. A library that cannot be opened records a failure and
// yields null, so callers check the pointer before using it. Tests that run the provider in their
// own process stop the library at the end.
std::unique_ptr<mihost::Provider> OpenProvider() {
    std::string error;
    auto provider = mihost::Provider::Open(TSLY_PROVIDER_LIBRARY, mihost::Entry::MiMain, "", &error);
    EXPECT_TRUE(provider) << error;
    return provider;
}

// False both for an element the instance does not have and for one without a value, so a name in
// unsetInFirst must be spelled as the class spells it for its check to mean anything.
bool Present(const mihost::Instance& instance, const char* name) {
    const mihost::Element* e = instance.find(name);
    return e && e->value.exists;
}

// The first property setting of the request fails. Adapter and port instances are posted with
// what was set before it; a port-statistics instance is dropped and ends the walk.
TEST(InventoryClasses, FailedSettingEndsTheFill) {
    // The names in setInFirst are present although the first SetElementAt call fails, so they do
    // not depend on that call. The instance count is the one expected under the fault.
    struct Case {
        const char* cls;
        size_t instances;
        std::vector<const char*> setInFirst, unsetInFirst;
    } cases[] = {
        {"VantorFC_Adapter", 4, {"HostHandle", "AdapterHandle"}, {"HBADescription", "AdapterType", "PortInfo",
                                                                  "FirmwareUpdateLockdown"}},
        {"VantorFC_Port", 7, {"HostHandle", "PhyPortHandle", "PortType", "HBAPortNumber"},
         {"NodeName", "IsBootFromSAN", "DeviceNumber", "TargetInfo", "HostNQN", "ValidFWImage"}},
        {"VantorFC_Port_Stats", 0, {}, {}},
    };
    vntest::TestMachine m(vntest::TestMachine::Default());
    auto provider = OpenProvider();
    ASSERT_TRUE(provider);
    for (const auto& c : cases) {
        mihost::RequestOptions options;
        // The options are built anew for each class, so each request carries exactly this one
        // fault.
        options.faults.push_back({mihost::ContextOp::SetElementAt, MI_RESULT_FAILED, 1});
        mihost::Reply reply = provider->enumerate(c.cls, options);
        // The injected failure must not turn the reply itself bad, not even for the statistics
        // class, which posts nothing.
        EXPECT_TRUE(reply.ok()) << c.cls << " " << (reply.problems.empty() ? "" : reply.problems[0]);
        // Must stop the test on a mismatch: the checks below index instances 0 and 1, which the
        // counts 4 and 7 allow.
        ASSERT_EQ(reply.instances.size(), c.instances) << c.cls;
        if (c.instances == 0) continue;
        for (const char* name : c.setInFirst) EXPECT_TRUE(Present(reply.instances[0], name)) << c.cls << " " << name;
        for (const char* name : c.unsetInFirst) EXPECT_FALSE(Present(reply.instances[0], name)) << c.cls << " " << name;
        // Only the request's first setting failed: the next instance is whole.
        for (const auto& e : reply.instances[1].elements) EXPECT_TRUE(e.value.exists) << c.cls << " " << e.name;
    }
    ZELTA_Uninitialize();  // the provider never stops the library; the test frees its tree
}

// The operating-system name of the host by version, product type and build: a domain
// controller (product type 2) is named by its build as a member server (3) is.
TEST(InventoryClasses, TheHostNamesItsWindowsByVersionAndBuild) {
    // Build 10240 is where product types 2 and 3 part: type 2 gives Windows Server 2016, type 3 an
    // empty text. That empty text still has to be a value that exists, since a missing one ends
    // the child with 4.
    struct Case {
        uint32_t major, minor, productType, build;
        const char* name;
    } const cases[] = {
        {10, 0, 3, 20348, "Windows Server 2022"}, {10, 0, 2, 20348, "Windows Server 2022"},
        {10, 0, 2, 17763, "Windows Server 2019"}, {10, 0, 2, 14393, "Windows Server 2016"},
        {10, 0, 2, 10240, "Windows Server 2016"}, {10, 0, 3, 10240, ""},
        {10, 0, 1, 19045, "Windows 10"},          {6, 2, 2, 9200, "Windows Server 2012"},
        {6, 2, 3, 9200, "Windows Server 2012"},   {6, 2, 1, 9200, "Windows 8"},
    };
    for (const Case& c : cases) {
        json spec = vntest::TestMachine::Default();
        json& version = spec["windows"]["version"];
        version["major"] = c.major;
        version["minor"] = c.minor;
        version["productType"] = c.productType;
        version["build"] = c.build;
        vntest::TestMachine m(spec);
        // The provider's start-up runs once per process, so each version gets a child of its own.
        // The exit number tells the outcome: 0 the name matches, 1 another name, 2 no provider, 3
        // not exactly one instance, 4 no osVersion value.
        const int shown = vntest::RunInChild([&] {
            auto provider = OpenProvider();
            if (!provider) return 2;
            mihost::Reply reply = provider->enumerate("VantorFC_ManagedLocalHost");
            if (reply.instances.size() != 1) return 3;
            const mihost::Element* e = reply.instances[0].find("osVersion");
            if (e == nullptr || !e->value.exists) return 4;
            const std::u16string& text = std::get<std::u16string>(e->value.scalar);
            // Copies UTF-16 units into chars one by one, which is exact for the ASCII names in the
            // table.
            return std::string(text.begin(), text.end()) == c.name ? 0 : 1;
        });
        EXPECT_EQ(shown, 0) << c.major << "." << c.minor << " type " << c.productType << " build " << c.build;
    }
}

// The error lines of failed constructions and settings name the record and the parameter; the
// congestion statistics log every field of their record; the read/write buffer test its pattern.
TEST(InventoryClasses, FailuresAndRecordsReachTheProviderLog) {
    // In the environment before the library is opened, and left there until the last call that
    // should log.
    setenv("DEBUG_LEVEL_OMIPROVIDER", "1", 1);
    vntest::TestMachine m(vntest::TestMachine::Default());
    auto provider = OpenProvider();
    ASSERT_TRUE(provider);
    std::string host, port;
    // Takes the handles of the first instance and leaves the loop. With no instance both texts
    // stay empty and the assertion below ends the test.
    for (const auto& p : provider->enumerate("VantorFC_Port_USCM").instances) {
        host = std::to_string(std::get<uint64_t>(p.find("HostHandle")->value.scalar));
        port = std::to_string(std::get<uint64_t>(p.find("PhyPortHandle")->value.scalar));
        break;
    }
    ASSERT_FALSE(port.empty());
    const mihost::Args keys = {{"HostHandle", host}, {"PhyPortHandle", port}};
    mihost::RequestOptions fifthSet;  // NodeName, PortName, PortID, HBAStatus, then TimeStamp
    fifthSet.faults.push_back({mihost::ContextOp::SetElementAt, MI_RESULT_FAILED, 5});
    EXPECT_EQ(provider->invoke("VantorFC_Port_USCM", "GetPortUSCMStats", keys, {}, fifthSet).result(), MI_RESULT_FAILED);
    // The same call without the fault succeeds: the failure belongs to the options of one request
    // and leaves nothing behind in the provider.
    EXPECT_EQ(provider->invoke("VantorFC_Port_USCM", "GetPortUSCMStats", keys, {}).result(), MI_RESULT_OK);
    mihost::RequestOptions noRecord;
    noRecord.faults.push_back({mihost::ContextOp::ConstructParameters, MI_RESULT_FAILED, 1});
    // Copied out of the reply, which is gone at the end of this statement.
    const auto target = provider->enumerate("VantorFC_Port_Target").instances.at(0);
    const mihost::Args targetKeys = {
        {"HostHandle", host},
        {"TargetHandle", std::to_string(std::get<uint64_t>(target.find("TargetHandle")->value.scalar))},
        {"PortHandle", std::to_string(std::get<uint64_t>(target.find("PortHandle")->value.scalar))}};
    EXPECT_EQ(provider->invoke("VantorFC_Port_Target", "GetLinkSpeed", targetKeys, {}, noRecord).result(),
              MI_RESULT_FAILED);
    // The results of the two buffer runs are not checked; they are made for their log lines. Type
    // 4 comes with a pattern text, type 2 without one.
    provider->invoke("VantorFC_Port_ReadWriteBuffer_DiagTest", "RunDiagTest", keys,
                     {{"iNumberOfTest", "1"}, {"iPatternType", "4"}, {"acTestPattern", "0102030405060708"},
                      {"iDataSize", "8"}});
    provider->invoke("VantorFC_Port_ReadWriteBuffer_DiagTest", "RunDiagTest", keys,
                     {{"iNumberOfTest", "1"}, {"iPatternType", "2"}, {"iDataSize", "8"}});
    const mihost::Args vportKeys = {{"HostHandle", host}, {"PhyPortHandle", port}, {"VirtualPortHandle", "5"}};
    // No AliasName is passed. The method still answers MI_RESULT_OK, and the complaint shows only
    // in the log, as in->AliasName.value[<NULL>].
    EXPECT_EQ(provider->invoke("VantorFC_VPort_Operations", "UpdateVPortAlias", vportKeys, {}).result(), MI_RESULT_OK);
    mihost::RequestOptions refused;
    // A failing RefuseUnload, in contrast, does reach the caller as the result; the log shows it
    // as result[1], the value of MI_RESULT_FAILED.
    refused.faults.push_back({mihost::ContextOp::RefuseUnload, MI_RESULT_FAILED, 1});
    EXPECT_EQ(provider->invoke("VantorFC_VPort_Operations", "UpdateVPortAlias", vportKeys, {}, refused).result(),
              MI_RESULT_FAILED);
    unsetenv("DEBUG_LEVEL_OMIPROVIDER");

    std::ifstream in(m.dir() / "fs" / "Windows" / "Temp" / "TSLY_FC_WMIProviderDebugLog.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fragments without the parts that change from run to run. A closing line break pins the end
    // of a value, while a text that stops after the equals sign checks the label alone. The order
    // of the lines is not checked.
    for (const char* line : {
             "VantorFC_Port_USCM_Invoke_GetPortUSCMStats() <",
             ">: VantorFC_Port_USCM_GetPortUSCMStats_Set_TimeStamp failed !!!\n",
             ">: VantorFC_Port_Target_GetLinkSpeed_Construct failed !!!\n",
             ": stats.NodeName                            = 20:00:",
             ": stats.PortName                            = 21:00:",
             ": stats.PortID                              = ",
             ": stats.HBAStatus                           = Online\n",
             ": stats.TimeStamp                           = ",
             ": stats.Message                             = ",
             ": stats.CongestionCurrentState              = ",
             ": stats.CongestionAlarm                     = 0\n",
             ": stats.LinkUncorrectableFECCount           = 0\n",
             ">: acTestPattern = 0102030405060708\n",
             ">: iPatternType = 2\n",
             ">: Invalid input arguments. | instanceName[<NOT NULL>] | in[<NOT NULL>] | in->AliasName.value[<NULL>].\n",
             "[classes\\VantorFC_VPort_Operations] VantorFC_VPort_Operations_Invoke_UpdateVPortAlias() <",
             ">: MI_Context_RefuseUnload call failed. | result[1].\n",
         })
        EXPECT_NE(log.find(line), std::string::npos) << line;
    ZELTA_Uninitialize();
}

// A failed post ends the walk of the BIOS boot class, not that of the UEFI boot class, which
// goes on with the next port.
TEST(InventoryClasses, UefiBootEnumerationGoesOnAfterAFailedPost) {
    vntest::TestMachine m(vntest::TestMachine::Default());
    auto provider = OpenProvider();
    ASSERT_TRUE(provider);
    const size_t ports = provider->enumerate("VantorFC_Port_UEFIBootConfig").instances.size();
    // With two ports both classes would end up with one instance and could not be told apart. From
    // three on the counts differ: 2 for UEFI, 1 for BIOS.
    ASSERT_GT(ports, 2u);
    mihost::RequestOptions secondPost;
    secondPost.faults.push_back({mihost::ContextOp::PostInstance, MI_RESULT_FAILED, 2});
    mihost::Reply uefi = provider->enumerate("VantorFC_Port_UEFIBootConfig", secondPost);
    EXPECT_EQ(uefi.result(), MI_RESULT_OK);
    EXPECT_EQ(uefi.instances.size(), ports - 1);
    mihost::Reply bios = provider->enumerate("VantorFC_Port_BootConfig", secondPost);
    // Both classes answer MI_RESULT_OK despite the failed post, so just the number of instances
    // shows where the BIOS walk stopped.
    EXPECT_EQ(bios.result(), MI_RESULT_OK);
    EXPECT_EQ(bios.instances.size(), 1u);
    ZELTA_Uninitialize();
}

}  // namespace
