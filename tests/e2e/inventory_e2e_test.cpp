// The inventory classes as a user sees them: the client runs as a process of its own on a small
// machine, registers the provider at first use, and its JSON output is parsed.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "test_machine.hpp"
#include "tool_run.hpp"

namespace {

using json = nlohmann::json;

using e2e::Exec;
using e2e::ToolRun;

// Takes the arguments by value so the flag can be appended here. The --json at the end is what
// lets callers read the output through parsed(), for refusals as well as for instances.
ToolRun Client(std::vector<std::string> args) {
    args.push_back("--json");
    return Exec(VNMI_TOOL, std::move(args));
}

json Instances(const std::string& cls) {
    // The checks are EXPECT rather than ASSERT because gtest's ASSERT macros return without a
    // value and cannot stand in a function that returns one. A failed enumeration is therefore
    // recorded and the code goes on, which is why callers check the size of the result before they
    // index it.
    ToolRun run = Client({"enumerate", cls});
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    json j = run.parsed();
    EXPECT_EQ(j["result"]["name"], "MI_RESULT_OK") << run.out;
    return j["instances"];
}

json MachineFile() {
    // The file is parsed anew on each call, so a test may edit the returned spec without touching
    // another test's copy. json::parse throws on a file that is absent or malformed, and gtest
    // reports that as a failure.
    std::ifstream in(E2E_MACHINE_FILE);
    return json::parse(in);
}

class Inventory : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so each test gets a machine of its own and
    // counters or handles do not carry over. It is a member so that it lives while the client
    // processes run.
    vntest::TestMachine machine_{MachineFile()};
};

TEST_F(Inventory, OneAdapterPerCardWhosePortReferencesNameGettablePorts) {
    json adapters = Instances("VantorFC_Adapter");
    ASSERT_EQ(adapters.size(), 2u);
    // Port count by serial number. Collecting into a map makes the final comparison independent of
    // the order in which the adapters are enumerated.
    std::map<std::string, uint32_t> portsOf;
    for (const auto& a : adapters) {
        ASSERT_EQ(a.size(), 38u);
        for (const auto& [name, value] : a.items()) EXPECT_FALSE(value.is_null()) << name;
        portsOf[a["SerialNumber"]] = a["PhysicalPortCount"];
        ASSERT_TRUE(a["AdapterHandle"].is_string());
        // Both sizes are asserted before the loop because one index k reads both arrays: PortInfo
        // holds the reference texts and PortList the bare handles of the same ports.
        ASSERT_EQ(a["PortInfo"].size(), a["PhysicalPortCount"].get<size_t>());
        ASSERT_EQ(a["PortList"].size(), a["PortInfo"].size());
        const std::string host = std::to_string(a["HostHandle"].get<uint32_t>());
        for (size_t k = 0; k < a["PortList"].size(); ++k) {
            const std::string handle = a["PortList"][k];
            // The number in the reference text counts from 1 within the adapter while k counts
            // from 0, so the port at k = 0 must read "[TSLYFC_Port#1, HostHandle=...".
            EXPECT_EQ(a["PortInfo"][k], "[TSLYFC_Port#" + std::to_string(k + 1) + ", HostHandle=" + host +
                                            ", PhyPortHandle=" + handle + "]");
            // The two keys from the reference go back in through a new client process. The port it
            // returns must carry the same handle and the serial number of the adapter that listed
            // it, so a reference to another adapter's port fails.
            ToolRun get = Client({"get", "VantorFC_Port", "HostHandle=" + host, "PhyPortHandle=" + handle});
            ASSERT_EQ(get.status, 0) << get.out;
            EXPECT_EQ(get.parsed()["instances"][0]["PhyPortHandle"], handle);
            EXPECT_EQ(get.parsed()["instances"][0]["SerialNumber"], a["SerialNumber"]);
        }
    }
    EXPECT_EQ(portsOf, (std::map<std::string, uint32_t>{{"RFD2231K12345", 2}, {"RFC0948R98112", 1}}));
}

TEST_F(Inventory, PortsEnumerateWithEveryPropertyAndGetAnswersTheSame) {
    json ports = Instances("VantorFC_Port");
    ASSERT_EQ(ports.size(), 3u);
    for (const auto& p : ports) {
        ASSERT_EQ(p.size(), 62u);
        for (const auto& [name, value] : p.items()) EXPECT_FALSE(value.is_null()) << name;
        // 64-bit handles travel as decimal strings and come back exact.
        ASSERT_TRUE(p["PhyPortHandle"].is_string());
        const std::string handle = p["PhyPortHandle"];
        // Parsing and printing again must give the same text, so a handle with leading zeros
        // fails: "007" would come back as "7". Handles are strings because many JSON readers keep
        // numbers as doubles, which are exact up to 2^53.
        EXPECT_EQ(std::to_string(std::stoull(handle)), handle);
        const std::string host = std::to_string(p["HostHandle"].get<uint32_t>());
        ToolRun byKeys = Client({"get", "VantorFC_Port", "HostHandle=" + host, "PhyPortHandle=" + handle});
        ASSERT_EQ(byKeys.status, 0) << byKeys.out;
        ASSERT_EQ(byKeys.parsed()["instances"].size(), 1u);
        // Whole objects are compared, so get must fill in each of the 62 properties just as
        // enumerate did, although the two answers come from separate processes.
        EXPECT_EQ(byKeys.parsed()["instances"][0], p);
        // The port name alone also identifies a port, with no HostHandle beside it.
        ToolRun byWwpn = Client({"get", "VantorFC_Port", "PortName=" + p["PortName"].get<std::string>()});
        ASSERT_EQ(byWwpn.status, 0) << byWwpn.out;
        EXPECT_EQ(byWwpn.parsed()["instances"][0]["PhyPortHandle"], handle);
    }
}

TEST_F(Inventory, PortReferencesPlaceholdersAndTexts) {
    std::map<std::string, json> byWwpn;
    // Keyed by port name so the checks below do not depend on enumeration order. A name that is
    // absent makes at() throw, which fails the test.
    for (const auto& p : Instances("VantorFC_Port")) byWwpn[p["PortName"]] = p;
    // Only the first port is zoned to the array port 0x01e001 (decimal 122881).
    const json& seeing = byWwpn.at("21:00:f4:c7:aa:10:2e:40");
    const std::string host = std::to_string(seeing["HostHandle"].get<uint32_t>());
    EXPECT_EQ(seeing["TargetInfo"], json({"[TSLYFC_PortTarget.HostHandle=" + host + ",FCTargetHandle=122881]"}));
    EXPECT_EQ(seeing["TargetList"], json({"122881"}));
    // Ports that see no target show a list holding the text "N/A", not an empty list, so a reader
    // of these properties finds at least one element.
    for (const char* blind : {"21:00:f4:c7:aa:10:2e:41", "21:00:00:1b:32:0a:7c:51"}) {
        EXPECT_EQ(byWwpn.at(blind)["TargetInfo"], json({"N/A"})) << blind;
        EXPECT_EQ(byWwpn.at(blind)["TargetList"], json({"N/A"})) << blind;
    }
    // The single-port adapter's fabric reports no names.
    EXPECT_EQ(byWwpn.at("21:00:00:1b:32:0a:7c:51")["PrincipalFabricWWN"], "Not connected");
    EXPECT_EQ(byWwpn.at("21:00:00:1b:32:0a:7c:51")["AdjacentFabricWWN"], "Not connected");
    EXPECT_EQ(seeing["PrincipalFabricWWN"], "10:00:c4:f5:7c:00:00:01");
    // Valid images in slot order; the single-port adapter has no EFI and no FCode image.
    EXPECT_EQ(seeing["ValidFWImage"], json({"Firmware", "UEFI", "FCode", "BIOS", "VPD"}));
    EXPECT_EQ(byWwpn.at("21:00:00:1b:32:0a:7c:51")["ValidFWImage"], json({"Firmware", "BIOS", "VPD"}));
    EXPECT_EQ(seeing["NodeName"], "20:00:f4:c7:aa:10:2e:40");
    EXPECT_EQ(seeing["PortID"], "01:01:00");
    EXPECT_EQ(seeing["PCIDeviceID"], "0xC726");
}

TEST_F(Inventory, GetRefusals) {
    // A real host handle is used so that each refusal stems from the key or class under test and
    // not from an unknown host.
    const std::string host = std::to_string(Instances("VantorFC_Port")[0]["HostHandle"].get<uint32_t>());
    // An incomplete key set is an invalid parameter, while a complete set that matches nothing is
    // not found. 18446744073709551615 is 2^64 - 1, the largest 64-bit handle: it must parse and
    // then simply match no port. The statistics class can be enumerated, yet it refuses get even
    // with both keys given.
    struct Case {
        std::vector<std::string> args;
        const char* result;
    } cases[] = {
        {{"get", "VantorFC_Port", "HostHandle=" + host}, "MI_RESULT_INVALID_PARAMETER"},
        {{"get", "VantorFC_Port", "PhyPortHandle=1"}, "MI_RESULT_INVALID_PARAMETER"},
        {{"get", "VantorFC_Port", "HostHandle=" + host, "PhyPortHandle=18446744073709551615"}, "MI_RESULT_NOT_FOUND"},
        {{"get", "VantorFC_Adapter", "HostHandle=" + host}, "MI_RESULT_INVALID_PARAMETER"},
        {{"get", "VantorFC_Adapter", "HostHandle=" + host, "AdapterHandle=7"}, "MI_RESULT_NOT_FOUND"},
        {{"get", "VantorFC_Port_Stats", "HostHandle=" + host, "PhyPortHandle=1"}, "MI_RESULT_NOT_SUPPORTED"},
    };
    for (const auto& c : cases) {
        ToolRun run = Client(c.args);
        EXPECT_EQ(run.status, 1) << c.args[1] << " " << c.args.back() << "\n" << run.out;
        // A refusal carries its result under "error", whereas a successful answer has "result" at
        // the top level, as Instances reads it.
        EXPECT_EQ(run.parsed()["error"]["result"]["name"], c.result) << c.args[1] << " " << c.args.back();
    }
}

TEST_F(Inventory, PortCountersGrowWithTheMachinesTraffic) {
    // These may stand still between the two readings, as error counts do on a healthy link, so
    // they are checked for not going backwards. The three that traffic must raise are checked
    // again below with a strict comparison.
    const char* counters[] = {"ControllerErrorCount", "DeviceErrorCount", "IOCount", "MegabyteCount",
                              "LipResetCount", "InterruptCount", "LinkFailureCount", "LossOfSyncCount",
                              "LossOfSignalCount", "PrimitiveSeqProtocolErrorCount", "InvalidTransmissionWordCount",
                              "InvalidCRCCount"};
    json before = Instances("VantorFC_Port_Stats");
    ASSERT_EQ(before.size(), 3u);
    // The clock is moved by a second tool between two client runs, so the growth has to come from
    // state that outlives a single client process.
    ASSERT_EQ(Exec(VNMACHINE_TOOL, {"clock", "advance", "60"}).status, 0);
    json after = Instances("VantorFC_Port_Stats");
    ASSERT_EQ(after.size(), 3u);
    for (size_t i = 0; i < before.size(); ++i) {
        ASSERT_EQ(before[i].size(), 17u);
        // The readings are paired by index, which is valid only if both enumerations list the
        // ports in the same order. This check shows it before the counters are compared.
        EXPECT_EQ(after[i]["PhyPortHandle"], before[i]["PhyPortHandle"]);
        for (const char* c : counters) EXPECT_GE(after[i][c].get<uint64_t>(), before[i][c].get<uint64_t>()) << c;
        EXPECT_GT(after[i]["IOCount"].get<uint64_t>(), before[i]["IOCount"].get<uint64_t>());
        EXPECT_GT(after[i]["InterruptCount"].get<uint64_t>(), before[i]["InterruptCount"].get<uint64_t>());
        EXPECT_GT(after[i]["MegabyteCount"].get<uint64_t>(), before[i]["MegabyteCount"].get<uint64_t>());
    }
}

// Every device-management call failing on every try, one call at a time: each class still
// answers, and what a record shows is what a device reported or a text for "unknown"; a device
// whose identity could not be read is left out rather than shown with zeros.
struct FailingCall {
    // Used twice: as the "function" of the fault in the machine spec and as the suffix of the test
    // name, so it must consist of characters that gtest accepts in a name.
    const char* function;
};

// gtest prints a parameter through this operator. Without it a failing case would show the raw
// bytes of the struct instead of the function name.
std::ostream& operator<<(std::ostream& out, const FailingCall& c) { return out << c.function; }

const char* const kClasses[] = {"VantorFC_Adapter", "VantorFC_Port", "VantorFC_Port_Stats"};

std::map<std::string, json> Enumerations(const json& spec) {
    // The machine lives until the function returns, long enough for the three client runs. What
    // comes back is plain JSON that does not depend on it.
    vntest::TestMachine machine(spec);
    std::map<std::string, json> out;
    // Instances expects exit status 0 and MI_RESULT_OK, so running it on a machine with faults
    // also tests that the class still answers.
    for (const char* cls : kClasses) out[cls] = Instances(cls);
    return out;
}

const std::map<std::string, json>& Reference() {
    // Built once, at first use, from the machine without faults, and then shared by all the
    // parameterised cases in this process.
    static const std::map<std::string, json> reference = Enumerations(MachineFile());
    return reference;
}

bool Unknown(const json& value) {
    // Texts that admit a value is not known. Zeros such as "0x0" are left out on purpose: they
    // look like a reading and must fail.
    return value == "N/A" || value == "Unknown" || value == "Not connected" || value == "";
}

// The instance of the reference with the same value of key, or null.
json Match(const json& instances, const char* key, const json& value) {
    for (const json& i : instances)
        if (i.value(key, json()) == value) return i;
    // Null tells ExpectReportedOrUnknown that there is no counterpart, and it then compares
    // nothing for that record.
    return json();
}

// Properties that a device reports: equal to the reference's, or unknown.
void ExpectReportedOrUnknown(const json& got, const json& reference, std::initializer_list<const char*> names,
                             const std::string& where) {
    for (const char* name : names) {
        // value() gives null for an absent property, whereas operator[] on a const object requires
        // the key to exist.
        const json value = got.value(name, json());
        if (value.is_null() || reference.is_null()) continue;
        // If the reference says "0xC726", then "0xC726" and "N/A" pass while "0x0" or another
        // device's number fails.
        EXPECT_TRUE(value == reference.value(name, json()) || Unknown(value))
            << where << " " << name << ": " << value << " where the device reported " << reference.value(name, json());
    }
}

// Holds no machine, because each case builds one per status with its own fault.
class FailingCalls : public ::testing::TestWithParam<FailingCall> {};

TEST_P(FailingCalls, NoClassShowsAValueNoDeviceReported) {
    const std::string zeroWwn = "00:00:00:00:00:00:00:00";
    for (const char* status : {"0x20000001", "busy", "0x20000074"}) {
        json spec = MachineFile();
        // json::array keeps the outer braces a list, and the inner pairs become one object. The
        // entry has no "call" member, so the fault holds on each try, unlike the one-time fault in
        // ABusyIdentityReadLosesNoPort.
        spec["faults"] = json::array({{{"function", GetParam().function}, {"status", status}}});
        const std::map<std::string, json> got = Enumerations(spec);
        const std::string where = std::string(GetParam().function) + " " + status;
        for (const json& port : got.at("VantorFC_Port")) {
            // These are the texts that zeroed or empty data would format to, such as a speed with
            // its unit but no number. They are checked directly because they must not appear even
            // in a record without a counterpart in the reference.
            EXPECT_NE(port["PortName"], zeroWwn) << where;
            EXPECT_NE(port["NodeName"], zeroWwn) << where;
            EXPECT_NE(port["PCIDeviceID"], "0x0") << where;
            EXPECT_NE(port["SupportedSpeed"], "Gbps") << where;
            ExpectReportedOrUnknown(port, Match(Reference().at("VantorFC_Port"), "PortName", port["PortName"]),
                                    {"NodeName", "PCIDeviceID", "SubsystemDeviceID", "SubsystemVendorID", "VendorID",
                                     "ChipModelName", "SupportedSpeed", "DriverVersion", "HBADescription"},
                                    where + " port " + port["PortName"].get<std::string>());
        }
        for (const json& adapter : got.at("VantorFC_Adapter")) {
            EXPECT_NE(adapter["DeviceID"], "0x0") << where;
            EXPECT_NE(adapter["DeviceRNXID"], "RNX0000") << where;
            // Adapters are paired by their whole PortList. One that lists other ports than in the
            // reference finds no counterpart and is held to the two checks above.
            ExpectReportedOrUnknown(adapter, Match(Reference().at("VantorFC_Adapter"), "PortList", adapter["PortList"]),
                                    {"DeviceID", "DeviceRNXID", "SubSystemID", "SubVendorID", "VendorID", "AdapterModel",
                                     "DriverVersion", "HBADescription"},
                                    where + " adapter");
        }
        for (const json& stats : got.at("VantorFC_Port_Stats")) {
            EXPECT_NE(stats["PortName"], zeroWwn) << where;
            // Counters are not compared with the reference, just the two identity texts.
            ExpectReportedOrUnknown(stats, Match(Reference().at("VantorFC_Port_Stats"), "PortName", stats["PortName"]),
                                    {"NodeName", "PortID"}, where + " statistics");
        }
    }
}

// 30 functions with three statuses each make 90 machines. The lambda names each test after its
// function, and since gtest requires unique names, a function may be listed once.
INSTANTIATE_TEST_SUITE_P(
    EveryCall, FailingCalls,
    ::testing::Values(FailingCall{"HXOpenDevice"}, FailingCall{"HXGetHbaDeviceDriverProperty"},
                      FailingCall{"HXGetHbaDeviceChipProperty"}, FailingCall{"HXGetHbaDeviceNodeProperty"},
                      FailingCall{"HXGetHbaDevicePortProperty"}, FailingCall{"HXGetBeaconControl"},
                      FailingCall{"HXGetStatistics"}, FailingCall{"HXGetNVMeHostInfo"}, FailingCall{"HXGetNVRam"},
                      FailingCall{"HXEnableAen"}, FailingCall{"HXGetDiscTargetProperty"},
                      FailingCall{"HXGetPortDatabase"}, FailingCall{"HXGetHbaSupportedFeatureList"},
                      FailingCall{"IHXFoGetLunData"}, FailingCall{"IHXFoGetTargetData"},
                      FailingCall{"HXSendScsiInquiryCmdFC"}, FailingCall{"HXSendScsiPassThruFC"},
                      FailingCall{"HXSendScsiReadCapacityCmdFC"}, FailingCall{"HXSendScsiReportLunsCmdFC"},
                      FailingCall{"HXGetNVMeTargetInfo"}, FailingCall{"HXGetNVMeNSInfo"},
                      FailingCall{"HXGetRemotePortInfo"}, FailingCall{"HXGetSecurePortInfo"},
                      FailingCall{"HXSendCTPassThru"}, FailingCall{"HXGetVpd"}, FailingCall{"HXGetVariableValue"},
                      FailingCall{"HXGetVersion"}, FailingCall{"HXGetAen"}, FailingCall{"HXGetPrivStats"},
                      FailingCall{"HXGetTargetIDMALinkSpeed"}),
    [](const ::testing::TestParamInfo<FailingCall>& call) { return std::string(call.param.function); });

// One busy answer to a read that names the device is asked again: no port goes missing.
TEST(FailingCallsOnce, ABusyIdentityReadLosesNoPort) {
    const json reference = Enumerations(vntest::TestMachine::Default()).at("VantorFC_Port");
    for (const char* function : {"HXGetHbaDeviceChipProperty", "HXGetHbaDeviceNodeProperty", "HXGetHbaDevicePortProperty"}) {
        json spec = vntest::TestMachine::Default();
        // "call" 1 limits the fault to the first call of the function, so a repeated read
        // succeeds.
        spec["faults"] = json::array({{{"function", function}, {"status", "busy"}, {"call", 1}}});
        const json ports = Enumerations(spec).at("VantorFC_Port");
        // Asserted first because the loop indexes both lists. Comparing names by position then
        // also shows that the order of the ports did not change.
        ASSERT_EQ(ports.size(), reference.size()) << function;
        for (size_t i = 0; i < ports.size(); ++i) EXPECT_EQ(ports[i]["PortName"], reference[i]["PortName"]) << function;
    }
}

}  // namespace
