// The inventory classes through the host, in process: what a failed property setting leaves of
// an instance, and how each class lists its ports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mi/host.hpp"
#include "test_machine.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;

std::unique_ptr<mihost::Provider> OpenProvider() {
    std::string error;
    auto provider = mihost::Provider::Open(TSLY_PROVIDER_LIBRARY, mihost::Entry::MiMain, "", &error);
    EXPECT_TRUE(provider) << error;
    return provider;
}

bool Present(const mihost::Instance& instance, const char* name) {
    const mihost::Element* e = instance.find(name);
    return e && e->value.exists;
}

// The first property setting of the request fails. Adapter and port instances are posted with
// what was set before it; a port-statistics instance is dropped and ends the walk.
TEST(InventoryClasses, FailedSettingEndsTheFill) {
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
        options.faults.push_back({mihost::ContextOp::SetElementAt, MI_RESULT_FAILED, 1});
        mihost::Reply reply = provider->enumerate(c.cls, options);
        EXPECT_TRUE(reply.ok()) << c.cls << " " << (reply.problems.empty() ? "" : reply.problems[0]);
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
        const int shown = vntest::RunInChild([&] {
            auto provider = OpenProvider();
            if (!provider) return 2;
            mihost::Reply reply = provider->enumerate("VantorFC_ManagedLocalHost");
            if (reply.instances.size() != 1) return 3;
            const mihost::Element* e = reply.instances[0].find("osVersion");
            if (e == nullptr || !e->value.exists) return 4;
            const std::u16string& text = std::get<std::u16string>(e->value.scalar);
            return std::string(text.begin(), text.end()) == c.name ? 0 : 1;
        });
        EXPECT_EQ(shown, 0) << c.major << "." << c.minor << " type " << c.productType << " build " << c.build;
    }
}

}  // namespace
