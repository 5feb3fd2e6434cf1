// The targets each port sees and their LUNs as a user sees them through the client: the two
// classes, the lookup by target and port, the link speed towards a target and its counters.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "test_machine.hpp"
#include "tool_run.hpp"

namespace {

using json = nlohmann::json;

// Drives the client as a separate process against a simulated machine and checks the JSON it
// prints. A fixture first installs a machine built from the shared description, edited where a
// test needs other zones, switched-off ports or more adapters; that has to come before the first
// client run. Tests then enumerate instances, turn their handles into keys, and pass those keys to
// a get or a method call. What one call changes is seen only by a later call, since no process
// outlives its run, so state is carried by the machine.
constexpr uint32_t kArrayHandle = 0x01e001;

// Takes the arguments by value so that the flag can be appended to a copy; without the flag,
// parsed() would have no JSON to read.
e2e::ToolRun Client(std::vector<std::string> args) {
    args.push_back("--json");
    return e2e::Exec(VNMI_TOOL, std::move(args));
}

// Returns a fresh copy of the description on each call, so a test can edit its own without
// touching the file.
json MachineFile(bool bothTamsoPorts = false) {
    std::ifstream in(E2E_MACHINE_FILE);
    json spec = json::parse(in);
    // With two zones the single target is reached through two ports, and the enumeration gives two
    // instances with the same TargetHandle.
    if (bothTamsoPorts) spec["san"]["targets"][0]["zone"] = json::array({0, 1});
    return spec;
}

// An answer without an "error" member counts as MI_RESULT_OK. The output must be JSON: parsed()
// throws on empty or other text.
std::string ResultName(const e2e::ToolRun& run) {
    const json j = run.parsed();
    return j.contains("error") ? j["error"]["result"]["name"].get<std::string>() : "MI_RESULT_OK";
}

class PortTargets : public ::testing::Test {
protected:
    // The new machine is constructed before the assignment destroys the old one, so for a moment
    // both exist.
    void Use(json spec) { machine_ = std::make_unique<vntest::TestMachine>(std::move(spec)); }
    json Enumerate(const std::string& cls) {
        e2e::ToolRun run = Client({"enumerate", cls});
        // A failed expectation does not stop the function, so the output is still parsed; the
        // texts of both streams are added to the failure for diagnosis.
        EXPECT_EQ(run.status, 0) << run.err << run.out;
        return run.parsed()["instances"];
    }
    // dump() would keep the quotes around a string, which would then end up inside a key. A number
    // such as 122881 has none and is dumped as it is.
    static std::string Text(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }
    // The order matters to callers: index 1 is the TargetHandle, which tests overwrite with
    // keys[1] to ask for an unknown target.
    static std::vector<std::string> Keys(const json& target) {
        return {"HostHandle=" + Text(target["HostHandle"]), "TargetHandle=" + Text(target["TargetHandle"]),
                "PortHandle=" + Text(target["PortHandle"])};
    }
    // A method of a target instance: exit status and outputs.
    std::pair<int, json> Invoke(const std::vector<std::string>& keys, const std::string& method,
                                std::vector<std::string> inputs = {}) {
        // Inputs follow the method name as plain name=value words, while each instance key gets a
        // -k of its own, which keeps the two kinds apart.
        std::vector<std::string> args{"invoke", "VantorFC_Port_Target", method};
        args.insert(args.end(), inputs.begin(), inputs.end());
        for (const std::string& k : keys) {
            args.push_back("-k");
            args.push_back(k);
        }
        e2e::ToolRun run = Client(args);
        // Empty output becomes a null value instead of a parse exception; contains() is false on
        // null, so the caller gets the null with the exit status.
        json j = run.out.empty() ? json() : run.parsed();
        // Without "outputs" the whole document is handed back, which lets a caller look into its
        // "error" member. The exit status is returned unchecked because some tests expect a
        // failure.
        return {run.status, j.contains("outputs") ? j["outputs"] : j};
    }

    // GoogleTest creates a new fixture object for each test, so every test starts on an unmodified
    // machine and a changed link speed or profile does not reach the next one.
    std::unique_ptr<vntest::TestMachine> machine_ = std::make_unique<vntest::TestMachine>(MachineFile());
};

TEST_F(PortTargets, OneTargetWithItsLunsAndNoNamespaces) {
    json tamso;
    for (const json& p : Enumerate("VantorFC_Port"))
        if (p["PortName"] == "21:00:f4:c7:aa:10:2e:40") tamso = p;
    // The value stays null when no port has the name looked for, so this stops the test before its
    // handle is compared.
    ASSERT_FALSE(tamso.is_null());
    const json targets = Enumerate("VantorFC_Port_Target");
    ASSERT_EQ(targets.size(), 1u);
    const json& t = targets[0];
    EXPECT_EQ(t["TargetHandle"], kArrayHandle);
    // The same handle has two names: PhyPortHandle on the port class and PortHandle on the target
    // class.
    EXPECT_EQ(t["PortHandle"], tamso["PhyPortHandle"]);
    EXPECT_EQ(t["PortWWN"], "50:01:4f:e0:00:00:10:01");
    EXPECT_EQ(t["NodeWWN"], "50:01:4f:e0:00:00:10:00");
    EXPECT_EQ(t["PortID"], "01:e0:01");
    EXPECT_EQ(t["LunList"], json({"LUN_0", "LUN_1"}));
    // A target without namespaces shows one placeholder entry in each list, not an empty array.
    EXPECT_EQ(t["NamespaceInfo"], json({"[No NVMe NS found]"}));
    EXPECT_EQ(t["NamespaceList"], json({"[N/A]"}));

    const json luns = Enumerate("VantorFC_Port_Target_LUN");
    ASSERT_EQ(luns.size(), 2u);
    ASSERT_EQ(t["LunInfo"].size(), 2u);
    // Compares by position: entry k of the target's LunInfo has to describe the k-th enumerated
    // LUN, whose LunID is k as text.
    for (size_t k = 0; k < luns.size(); ++k) {
        const json& l = luns[k];
        EXPECT_EQ(l["LunID"], std::to_string(k));
        // The reference is rebuilt from the LUN's own handles and compared as exact text,
        // including the lower-case h in "Targethandle".
        EXPECT_EQ(t["LunInfo"][k], "[TSLYFC_PortTargetLun.HostHandle=" + Text(l["HostHandle"]) +
                                       ", PortHandle=" + Text(l["PortHandle"]) + ", Targethandle=" +
                                       Text(l["TargetHandle"]) + ", LunHandle=" + Text(l["LunHandle"]) + "]");
    }
    EXPECT_EQ(luns[0]["Size"], "20.00 GB");
    // All four keys come from an instance just enumerated, so the refusal is about the operation
    // on this class and not about a missing or wrong key.
    e2e::ToolRun get = Client({"get", "VantorFC_Port_Target_LUN", "HostHandle=" + Text(luns[0]["HostHandle"]),
                               "LunHandle=0", "TargetHandle=" + Text(luns[0]["TargetHandle"]),
                               "PortHandle=" + Text(luns[0]["PortHandle"])});
    EXPECT_EQ(ResultName(get), "MI_RESULT_NOT_SUPPORTED");
}

TEST_F(PortTargets, ATargetSeenByTwoPortsIsFoundThroughEachPort) {
    Use(MachineFile(true));
    const json targets = Enumerate("VantorFC_Port_Target");
    ASSERT_EQ(targets.size(), 2u);
    // The port handle is what tells the two instances apart, so the lookups below mean something
    // only if it differs.
    ASSERT_NE(targets[0]["PortHandle"], targets[1]["PortHandle"]);
    for (const json& t : targets) {
        std::vector<std::string> args{"get", "VantorFC_Port_Target"};
        // A get takes its keys as plain words, unlike Invoke, which puts -k before each.
        for (const std::string& k : Keys(t)) args.push_back(k);
        e2e::ToolRun run = Client(args);
        ASSERT_EQ(run.status, 0) << run.out;
        // Both instances carry the same TargetHandle; a lookup that ignored the port would return
        // the same instance twice and fail here for one of them.
        EXPECT_EQ(run.parsed()["instances"][0]["PortHandle"], t["PortHandle"]);
    }
    const std::string host = "HostHandle=" + Text(targets[0]["HostHandle"]);
    const std::string port = "PortHandle=" + Text(targets[0]["PortHandle"]);
    // Complete keys that match no target give NOT_FOUND, whereas leaving out PortHandle below
    // gives INVALID_PARAMETER even though the target exists: 122881 is 0x01e001 in decimal.
    EXPECT_EQ(ResultName(Client({"get", "VantorFC_Port_Target", host, "TargetHandle=5", port})), "MI_RESULT_NOT_FOUND");
    EXPECT_EQ(ResultName(Client({"get", "VantorFC_Port_Target", host, "TargetHandle=122881"})),
              "MI_RESULT_INVALID_PARAMETER");
    // With the port key left out the method gives no outputs, so Invoke returns the whole document
    // and the error is read from it.
    const auto [status, out] = Invoke({host, "TargetHandle=122881"}, "GetLinkSpeed");
    EXPECT_NE(status, 0);
    EXPECT_EQ(out["error"]["result"]["name"], "MI_RESULT_INVALID_PARAMETER");
}

TEST_F(PortTargets, TheLinkSpeedTowardsATargetIsReadCheckedAndSet) {
    const std::vector<std::string> keys = Keys(Enumerate("VantorFC_Port_Target")[0]);
    // Not const, because std::tie assigns later answers to the same two variables.
    auto [status, out] = Invoke(keys, "GetLinkSpeed");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(out["MIReturn"], 0);
    EXPECT_EQ(out["LinkSpeed"], "32 Gbps");
    // The hexadecimal digits of a code read as the speed in Gbps: 0x16 stands for 16 Gbps, not 22.
    // The order counts: the three refused codes run while the link is still at 32 Gbps, and the
    // accepted one comes last because it changes the speed the other messages depend on.
    const struct {
        const char* code;
        uint32_t status;
        const char* message;
    } cases[] = {
        {"0x32", 2, "Error !! Input Link Speed '32 Gbps' is same as current Link Speed."},
        {"0x64", 2, "Error ! Invalid Input ! Maximum supported speed is 32 Gbps !"},
        {"0x10", 142, "Speed 10 Gbps is not supported"},
        {"0x16", 0, "Operation Successful"},
    };
    for (const auto& c : cases) {
        std::tie(status, out) = Invoke(keys, "UpdateLinkSpeed", {std::string("LinkSpeed=") + c.code});
        EXPECT_EQ(status, c.status == 0 ? 0 : 3) << c.code;  // 3: the method answered a failure
        EXPECT_EQ(out["MIReturn"], c.status) << c.code;
        EXPECT_EQ(out["ResultMessage"], c.message) << c.code;
    }
    // Read by a new process, so the 16 Gbps must have been stored by the machine.
    std::tie(status, out) = Invoke(keys, "GetLinkSpeed");
    EXPECT_EQ(out["LinkSpeed"], "16 Gbps");
    // A code that is no number is a usage error of the client; the class never sees it.
    std::tie(status, out) = Invoke(keys, "UpdateLinkSpeed", {"LinkSpeed=abc"});
    // Exit status 2 differs from the 3 of a method that answered a failure; the read after it
    // shows that the speed stayed at 16 Gbps.
    EXPECT_EQ(status, 2);
    std::tie(status, out) = Invoke(keys, "GetLinkSpeed");
    EXPECT_EQ(out["LinkSpeed"], "16 Gbps");
}

TEST_F(PortTargets, TheTargetsCountersAndAnUnknownTarget) {
    std::vector<std::string> keys = Keys(Enumerate("VantorFC_Port_Target")[0]);
    auto [status, out] = Invoke(keys, "GetTargetStats");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(out["MIReturn"], 0);
    EXPECT_EQ(out["NodeName"], "50:01:4f:e0:00:00:10:00");
    EXPECT_EQ(out["PortName"], "50:01:4f:e0:00:00:10:01");
    EXPECT_EQ(out["TargetNumber"], 0);
    // Only the presence of the counters is checked, not their values.
    for (const char* counter : {"LinkFailureCount", "LossOfSyncCount", "LossOfSignalCount",
                                "PrimitiveSequenceProtocolErrorCount", "InvalidTransmissionWordCount", "InvalidCRCCount"})
        EXPECT_TRUE(out.contains(counter)) << counter;
    // Host and port stay valid, so the target is the only key that cannot be found.
    keys[1] = "TargetHandle=5";
    for (const char* method : {"GetTargetStats", "GetLinkSpeed"}) {
        std::tie(status, out) = Invoke(keys, method);
        // A method reports an unknown target in its own outputs, as MIReturn 139, where a get on
        // the same keys answers MI_RESULT_NOT_FOUND.
        EXPECT_EQ(out["MIReturn"], 139) << method;
        EXPECT_EQ(out["ResultMessage"], "Target not found") << method;
    }
}

}  // namespace

namespace {

// The congestion check and statistics of a target the port sees, and of one it does not.
TEST_F(PortTargets, TheCongestionMethodsOfATargetNameItOrAnswerTargetNotFound) {
    std::vector<std::string> keys = Keys(Enumerate("VantorFC_Port_Target")[0]);
    auto [status, out] = Invoke(keys, "GetTargetUSCMCheck");
    // These are the name and ID of the target's port, not of the adapter port that sees it.
    EXPECT_EQ(out["PortName"], "50:01:4f:e0:00:00:10:01");
    EXPECT_EQ(out["PortID"], "01:e0:01");
    EXPECT_EQ(out["MIReturn"], 0);
    EXPECT_EQ(out["ResultMessage"], "Operation Successful");
    EXPECT_EQ(out["CongestionCurrentState"], "Healthy");
    std::tie(status, out) = Invoke(keys, "GetTargetUSCMStats");
    // On success the statistics put their text in Message; for an unknown target the text is read
    // from ResultMessage, as with the check.
    EXPECT_EQ(out["Message"], "Success");
    EXPECT_EQ(out["PortName"], "50:01:4f:e0:00:00:10:01");
    EXPECT_NE(out["TimeStamp"], "N/A");
    EXPECT_EQ(out["PUNCount"], "0");
    keys[1] = "TargetHandle=5";
    for (const char* method : {"GetTargetUSCMCheck", "GetTargetUSCMStats"}) {
        std::tie(status, out) = Invoke(keys, method);
        EXPECT_EQ(out["MIReturn"], 139) << method;
        EXPECT_EQ(out["ResultMessage"], "Target not found") << method;
    }
}

// Adds three ports in different conditions to the base fixture: one with the feature on, one with
// it switched off, and an older one that does not support it. Each is kept as the key list that
// Port() passes on.
class PortCongestion : public PortTargets {
protected:
    void SetUp() override {
        // The Tamso's second port has the feature switched off in its NVRAM.
        json spec = MachineFile();
        spec["adapters"][0]["ports"][1]["nvram"] = {{"137", 1}};
        // Has to precede the enumeration, so that the handles kept below belong to the machine the
        // tests will use.
        Use(spec);
        for (const json& p : Enumerate("VantorFC_Port")) {
            // The keys of this class are host and PhyPortHandle, in that order; tests use index 0
            // alone as the host key.
            const std::vector<std::string> keys = {"HostHandle=" + Text(p["HostHandle"]),
                                                   "PhyPortHandle=" + Text(p["PhyPortHandle"])};
            if (p["PortName"] == "21:00:f4:c7:aa:10:2e:40") tamso_ = keys;
            if (p["PortName"] == "21:00:f4:c7:aa:10:2e:41") off_ = keys;
            if (p["PortName"] == "21:00:00:1b:32:0a:7c:51") older_ = keys;
        }
        // A failed assertion in SetUp keeps the test body from running, so no method is called
        // with an empty key list.
        ASSERT_FALSE(tamso_.empty());
        ASSERT_FALSE(off_.empty());
        ASSERT_FALSE(older_.empty());
    }
    // Works like Invoke for the port class, but parses unconditionally: a run without output
    // throws here.
    std::pair<int, json> Port(const std::vector<std::string>& keys, const std::string& method,
                              std::vector<std::string> inputs = {}) {
        std::vector<std::string> args{"invoke", "VantorFC_Port_USCM", method};
        args.insert(args.end(), inputs.begin(), inputs.end());
        for (const std::string& k : keys) {
            args.push_back("-k");
            args.push_back(k);
        }
        e2e::ToolRun run = Client(args);
        json j = run.parsed();
        return {run.status, j.contains("outputs") ? j["outputs"] : j};
    }
    std::vector<std::string> tamso_, off_, older_;
};

TEST_F(PortCongestion, OneInstancePerPhysicalPortFoundByItsKeys) {
    const json ports = Enumerate("VantorFC_Port_USCM");
    ASSERT_EQ(ports.size(), 3u);
    std::vector<std::string> args{"get", "VantorFC_Port_USCM"};
    args.insert(args.end(), tamso_.begin(), tamso_.end());
    EXPECT_EQ(Client(args).status, 0);
    // The host key alone does not identify a port, so it is refused as a parameter error and not
    // as a failed search.
    EXPECT_EQ(ResultName(Client({"get", "VantorFC_Port_USCM", tamso_[0]})), "MI_RESULT_INVALID_PARAMETER");
}

TEST_F(PortCongestion, StatisticsShowTheirCountersOrWhyTheyAreMissing) {
    // The counter text depends on the reason: "0" is a real count, "Unknown" means the feature is
    // off, and "N/A" covers both an unsupported and an unknown port. The last case pairs a valid
    // host with a port handle that does not exist.
    const struct {
        std::vector<std::string> keys;
        uint32_t status;
        const char* message;
        const char* counter;
    } cases[] = {
        {tamso_, 0, "Operation Successful", "0"},
        {off_, 503, "USCM Feature is disabled !!", "Unknown"},
        {older_, 113, "Option Unsupported on HBA", "N/A"},
        {{tamso_[0], "PhyPortHandle=7"}, 114, "No HBA found", "N/A"},
    };
    for (const auto& c : cases) {
        const auto [status, out] = Port(c.keys, "GetPortUSCMStats");
        EXPECT_EQ(out["MIReturn"], c.status) << c.message;
        EXPECT_EQ(out["ResultMessage"], c.message);
        // The counters are sampled by name, and within a case they must all show the same text.
        for (const char* counter : {"CongestionAlarmCount", "InvalidCRCCount", "CongestionDeviceSpecificCount",
                                    "LinkUncorrectableFECCount"})
            EXPECT_EQ(out[counter], c.counter) << c.message << " " << counter;
    }
    const auto [status, out] = Port(tamso_, "GetPortUSCMStats");
    EXPECT_EQ(out["PortName"], "21:00:f4:c7:aa:10:2e:40");
    EXPECT_EQ(out["PortID"], "01:01:00");
    EXPECT_EQ(out["HBAStatus"], "Online");
    EXPECT_NE(out["TimeStamp"], "N/A");
    // A port with the feature off is still named in the answer; the time stamp is what gives way
    // to the placeholder.
    const auto [offStatus, off] = Port(off_, "GetPortUSCMStats");
    EXPECT_EQ(off["PortName"], "21:00:f4:c7:aa:10:2e:41");
    EXPECT_EQ(off["TimeStamp"], "N/A");
}

TEST_F(PortCongestion, TheCheckDecodesThePortOrShowsTheFeatureOff) {
    auto [status, out] = Port(tamso_, "GetPortUSCMCheck");
    EXPECT_EQ(out["MIReturn"], 0);
    EXPECT_EQ(out["CongestionCurrentState"], "Healthy");
    EXPECT_EQ(out["VirtualLane"], "N/A");  // not a Turo
    EXPECT_EQ(out["NodeName"], "20:00:f4:c7:aa:10:2e:40");
    EXPECT_EQ(out["PortID"], "01:01:00");
    std::tie(status, out) = Port(off_, "GetPortUSCMCheck");
    EXPECT_EQ(out["MIReturn"], 503);
    EXPECT_EQ(out["CongestionCurrentState"], "Unknown");
    // With the feature off the state is "Unknown", yet the seconds still read "0".
    EXPECT_EQ(out["SecondsSinceLastEvent"], "0");
    std::tie(status, out) = Port(older_, "ResetUSCMCounters");
    EXPECT_EQ(out["MIReturn"], 113);
}

TEST_F(PortCongestion, TheProfileIsActivatedAndHandedBackToTheDriver) {
    // Runs the client anew at each call, so every comparison below sees the stored profile and not
    // an earlier answer.
    const auto profile = [&] { return Port(tamso_, "GetPortUSCMProfile").second; };
    json p = profile();
    EXPECT_EQ(p["MIReturn"], 0);
    EXPECT_EQ(p["PortName"], "21:00:f4:c7:aa:10:2e:40");
    EXPECT_EQ(p["PortID"], "01:01:00");
    EXPECT_EQ(p["USCMConfigurationStatus"], "Enabled");
    // Kept to show that the refused value 9 leaves the activation as it was.
    const std::string before = p["USCMCongestionProfileActivation"];

    auto [status, out] = Port(tamso_, "SetPortUSCMProfileActivation", {"CongestionProfileActivation=9"});
    EXPECT_EQ(out["MIReturn"], 2);
    EXPECT_EQ(profile()["USCMCongestionProfileActivation"], before) << "nothing written";
    std::tie(status, out) = Port(tamso_, "SetPortUSCMProfileActivation", {"CongestionProfileActivation=2"});
    EXPECT_EQ(out["MIReturn"], 0);
    p = profile();
    EXPECT_EQ(p["USCMCongestionProfileActivation"], "Moderate");
    // Activating a profile also moves its management to NVRAM, the starting point for handing it
    // back to the driver further down.
    EXPECT_EQ(p["USCMCongestionProfileManagement"], "NVRAM");
    // Without the input the call still succeeds and selects "Monitor Only", replacing the
    // "Moderate" set before.
    std::tie(status, out) = Port(tamso_, "SetPortUSCMProfileActivation");
    EXPECT_EQ(out["MIReturn"], 0);
    EXPECT_EQ(profile()["USCMCongestionProfileActivation"], "Monitor Only");
    std::tie(status, out) = Port(tamso_, "SetPortUSCMProfileDriverSettings");
    EXPECT_EQ(out["MIReturn"], 0);
    EXPECT_EQ(profile()["USCMCongestionProfileManagement"], "Driver_Settings");
    std::tie(status, out) = Port(older_, "SetPortUSCMProfileDriverSettings");
    EXPECT_EQ(out["MIReturn"], 113);
}

}  // namespace

namespace {

// A target's congestion state as the driver reports it, decoded by the check: the Tamso's
// targets, one behind the port whose feature is off, and a Turo whose driver offers the
// virtual lanes (attribute bit 30) and I/O throttling (bit 31).
class TargetCongestion : public PortTargets {
protected:
    // Derives the port name from the ID so that each target gets a distinct one: 0x01e002 gives
    // 50:01:4f:e0:00:01:e0:02. The top byte is not masked, so the ID must fit in 24 bits to keep
    // the two-digit groups.
    static json Target(uint32_t portId, int zone, json scm) {
        char wwpn[32];
        std::snprintf(wwpn, sizeof wwpn, "50:01:4f:e0:00:%02x:%02x:%02x", portId >> 16, (portId >> 8) & 0xFF,
                      portId & 0xFF);
        return {{"type", "fcp"}, {"wwpn", wwpn}, {"portId", portId}, {"zone", {zone}}, {"scm", std::move(scm)}};
    }
    void SetUp() override {
        json spec = MachineFile();
        spec["adapters"][0]["ports"][1]["nvram"] = {{"137", 1}};
        // Copied after the NVRAM entry was added, so the copy carries it too; it is erased from
        // the Turo's ports below to leave the feature on there. Bus, serial numbers, names and
        // port IDs are replaced because the copy would otherwise share them with the first
        // adapter.
        json turo = spec["adapters"][0];
        turo["deviceId"] = "0xC7A6";
        turo["ssdid"] = "0x02D3";
        turo["pciBus"] = 94;
        turo["serialNumber"] = 1398765;
        turo["serialText"] = "RFE2320M98765";
        turo["model"] = "VN2872-64G";
        // The shifts bind before the ors, giving 0xF6800000. Without both bits the lanes and the
        // "Disabled" throttling text expected for this adapter would not appear.
        turo["driverAttributes"] = 0x36800000u | 1u << 30 | 1u << 31;
        turo["ports"][0]["wwnn"] = "20:00:34:80:0d:6b:91:a0";
        turo["ports"][0]["wwpn"] = "21:00:34:80:0d:6b:91:a0";
        turo["ports"][0]["portId"] = "0x030100";
        turo["ports"][0].erase("nvram");
        turo["ports"][1]["wwnn"] = "20:00:34:80:0d:6b:91:a1";
        turo["ports"][1]["wwpn"] = "21:00:34:80:0d:6b:91:a1";
        turo["ports"][1]["portId"] = "0x040100";
        turo["ports"][1].erase("nvram");
        spec["adapters"].push_back(turo);
        json& targets = spec["san"]["targets"];
        // The lane state 3 is set on purpose on a Tamso target: it must come out as "N/A", while
        // the same value behind the Turo reads "Fast".
        targets[0]["scm"] = {{"currentState", 1}, {"linkIntegrityEvents", 1}, {"secondsSinceLastEvent", 42},
                             {"ioThrottling", 2}, {"virtualLaneState", 3}, {"eventFlags", 6}};
        targets.push_back(Target(0x01e002, 0, {{"currentState", 0}, {"ioThrottling", 1}, {"eventFlags", 14}}));
        targets.push_back(Target(0x01e003, 0, {{"currentState", 5}, {"eventFlags", 1}}));
        // Reports congestion and throttling behind the port that is switched off, so the expected
        // "Unknown" texts prove that the port's setting wins over the driver's data.
        targets.push_back(Target(0x02e001, 1, {{"currentState", 1}, {"ioThrottling", 2}}));
        targets.push_back(Target(0x03e001, 3, {{"virtualLaneState", 1}, {"secondsSinceLastEvent", 7}}));
        targets.push_back(Target(0x03e002, 3, {{"virtualLaneState", 2}, {"ioThrottling", 1}}));
        targets.push_back(Target(0x03e003, 3, {{"virtualLaneState", 3}, {"ioThrottling", 2}}));
        // The throttling value 9 is outside the values used elsewhere and is expected to read
        // "Disabled".
        targets.push_back(Target(0x03e004, 3, {{"virtualLaneState", 0}, {"ioThrottling", 9}}));
        Use(spec);
        // Indexing by TargetHandle alone works because each target here has a single zone; one
        // seen through two ports would overwrite its own entry.
        for (const json& t : Enumerate("VantorFC_Port_Target"))
            keys_[t["TargetHandle"].get<uint32_t>()] = Keys(t);
    }
    std::map<uint32_t, std::vector<std::string>> keys_;
};

TEST_F(TargetCongestion, TheCheckShowsTheStateTheDriverReportsForEachTarget) {
    // Fields left out of a target's description show their defaults: 0x03e001 has no current state
    // and reads "Healthy", with "0" seconds for those that give none.
    const struct {
        uint32_t handle;
        uint32_t status;
        const char *message, *state, *seconds, *linkIntegrity, *lane, *throttling;
    } cases[] = {
        {0x01e001, 0, "Operation Successful", "Congested", "42", "Yes", "N/A", "Active"},  // lanes: Turo only
        {0x01e002, 0, "Operation Successful", "Healthy", "0", "No", "N/A", "None"},
        {0x01e003, 0, "Operation Successful", "Unknown", "0", "No", "N/A", "None"},  // no bit 31: "None"
        {0x02e001, 503, "USCM Feature is disabled !!", "Unknown", "0", "Unknown", "Unknown", "Unknown"},
        {0x03e001, 0, "Operation Successful", "Healthy", "7", "No", "Slow", "Disabled"},  // bit 31: "Disabled"
        {0x03e002, 0, "Operation Successful", "Healthy", "0", "No", "Normal", "None"},
        {0x03e003, 0, "Operation Successful", "Healthy", "0", "No", "Fast", "Active"},
        {0x03e004, 0, "Operation Successful", "Healthy", "0", "No", "Non-Operational", "Disabled"},
    };
    // Guards the lookups below: operator[] on the map would create an empty key list for a missing
    // handle and call the method without keys.
    ASSERT_EQ(keys_.size(), std::size(cases));
    for (const auto& c : cases) {
        const auto [status, out] = Invoke(keys_[c.handle], "GetTargetUSCMCheck");
        EXPECT_EQ(status, c.status == 0 ? 0 : 3) << c.handle;  // the client's exit for a failed method
        EXPECT_EQ(out["MIReturn"], c.status) << c.handle;
        EXPECT_EQ(out["ResultMessage"], c.message) << c.handle;
        EXPECT_EQ(out["CongestionCurrentState"], c.state) << c.handle;
        EXPECT_EQ(out["SecondsSinceLastEvent"], c.seconds) << c.handle;
        EXPECT_EQ(out["LinkIntegrityEvents"], c.linkIntegrity) << c.handle;
        EXPECT_EQ(out["VirtualLane"], c.lane) << c.handle;
        EXPECT_EQ(out["IOThrottling"], c.throttling) << c.handle;
    }
}

TEST_F(TargetCongestion, TheTargetListShowsTheSameTexts) {
    // Collected by handle so that the checks do not depend on the order of the enumeration. The
    // expected texts repeat those of the check method, so a difference in decoding between the two
    // shows up here.
    std::map<uint32_t, json> shown;
    for (const json& t : Enumerate("VantorFC_Port_Target"))
        shown[t["TargetHandle"].get<uint32_t>()] = t;
    EXPECT_EQ(shown[0x01e001]["CongestionCurrentState"], "Congested");
    EXPECT_EQ(shown[0x01e001]["IOThrottling"], "Active");
    EXPECT_EQ(shown[0x01e002]["CongestionCurrentState"], "Healthy");
    EXPECT_EQ(shown[0x01e003]["CongestionCurrentState"], "Unknown");
    EXPECT_EQ(shown[0x03e001]["VirtualLane"], "Slow");
    EXPECT_EQ(shown[0x03e004]["VirtualLane"], "Non-Operational");
    EXPECT_EQ(shown[0x03e004]["IOThrottling"], "Disabled");
}

}  // namespace
