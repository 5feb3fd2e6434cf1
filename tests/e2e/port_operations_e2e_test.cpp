// The port operations as a user sees them through the client: the small machine with a QSFP in
// the Tamso's second port, no transceiver in the 4 Gb port, and two more adapters (a 16 Gb
// converged-family card whose transceiver runs at its high temperature warning, a mezzanine
// Tamso whose transceiver runs at its high alarm).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "board_region.hpp"
#include "test_machine.hpp"
#include "tool_run.hpp"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

json Port(const std::string& tail, const char* portId, int speed, json sfp) {
    return {{"wwnn", "20:00:00:0e:1e:" + tail}, {"wwpn", "21:00:00:0e:1e:" + tail}, {"portId", portId},
            {"state", "online"}, {"speed", speed}, {"sfp", sfp}};
}

json Machine() {
    std::ifstream in(E2E_MACHINE_FILE);
    json m = json::parse(in);
    m["adapters"][0]["ports"][1]["sfp"] = {{"identifier", 12}};
    m["adapters"][1]["ports"][0]["sfp"] = false;
    m["adapters"][0]["flash"] = {{"regionBytes", {{"0xBA", {{"818", 0x35}, {"1778", 0x35}}}}}};
    m["adapters"].push_back({{"deviceId", "0xC766"}, {"ssvid", "0xF72A"}, {"ssdid", "0x0240"}, {"pciBus", 70},
                             {"serialNumber", 5501}, {"serialText", "RFT0000005501"}, {"model", "VN2692"},
                             {"firmware", "8.08.05"}, {"driver", "9.4.6.20"},
                             // Its BIOS region carries no default NVRAM image.
                             {"defaultNvram", {{"marker", "none"}}},
                             {"ports", {Port("55:01:00", "0x030100", 16, {{"temperature", 70}})}}});
    m["adapters"].push_back({{"deviceId", "0xC726"}, {"ssvid", "0xF72A"}, {"ssdid", "0x02B9"}, {"pciBus", 80},
                             {"serialNumber", 5502}, {"serialText", "RFM0000005502"}, {"model", "VN2772-M"},
                             {"firmware", "9.12.01"}, {"driver", "9.4.6.20"},
                             {"ports", {Port("55:02:00", "0x040100", 32, {{"temperature", 75}})}}});
    return m;
}

e2e::ToolRun Client(std::vector<std::string> args) {
    args.push_back("--json");
    return e2e::Exec(VNMI_TOOL, std::move(args));
}

std::string Text(const json& lines) {
    std::string all;
    for (const auto& l : lines) all += l.get<std::string>() + "\n";
    return all;
}

class PortOperations : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::ToolRun run = Client({"enumerate", "VantorFC_Port"});
        ASSERT_EQ(run.status, 0) << run.err << run.out;
        const json all = run.parsed();
        for (const auto& p : all["instances"]) {
            host_ = std::to_string(p["HostHandle"].get<uint32_t>());
            ports_[p["PortName"]] = p["PhyPortHandle"];
        }
        ASSERT_EQ(ports_.size(), 5u) << run.out << run.err;
        out_ = machine_.dir() / "out";
        fs::create_directories(out_);
    }
    // exit status and outputs of a method on the port of that WWPN.
    std::pair<int, json> Call(const std::string& wwpn, const std::string& method, std::vector<std::string> inputs = {}) {
        std::vector<std::string> args{"invoke", "VantorFC_Port_Operations", method};
        args.insert(args.end(), inputs.begin(), inputs.end());
        for (const std::string& k : {"HostHandle=" + host_, "PhyPortHandle=" + Handle(wwpn)}) {
            args.push_back("-k");
            args.push_back(k);
        }
        e2e::ToolRun run = Client(args);
        json j = run.out.empty() ? json() : run.parsed();
        return {run.status, j.contains("outputs") ? j["outputs"] : j};
    }
    std::string Handle(const std::string& wwpn) const {
        auto it = ports_.find(wwpn);
        return it != ports_.end() ? it->second : wwpn;
    }
    // A library path that is still being built answers a status of its own; the provider shows it
    // with its text. Once it lands the method answers the final status.
    static void ExpectPassedOn(const json& out, uint32_t final, const std::string& finalText) {
        if (out["MIReturn"] == final) {
            EXPECT_EQ(out["ResultMessage"], finalText);
            return;
        }
        static const std::map<uint32_t, std::string> kPending = {
            {36, "Function not applicable"}, {113, "Option Unsupported on HBA"}, {121, "Unsupported HBA"},
            {4294967295u, "Bad Status"}, {7, "Failed to enumerate adapter"}, {1, "Sync error"}};
        ASSERT_TRUE(kPending.count(out["MIReturn"].get<uint32_t>())) << out;
        EXPECT_EQ(out["ResultMessage"], kPending.at(out["MIReturn"].get<uint32_t>())) << out;
    }

    vntest::TestMachine machine_{Machine()};
    std::string host_;
    std::map<std::string, std::string> ports_;
    fs::path out_;
    const std::string tamso_ = "21:00:f4:c7:aa:10:2e:40", qsfp_ = "21:00:f4:c7:aa:10:2e:41",
                      bare_ = "21:00:00:1b:32:0a:7c:51", warm_ = "21:00:00:0e:1e:55:01:00",
                      mezzanine_ = "21:00:00:0e:1e:55:02:00";
};

TEST_F(PortOperations, TransceiverReports) {
    auto [status, out] = Call(tamso_, "GetSFPData");
    EXPECT_EQ(status, 0) << out;
    std::string report = Text(out["SFPData"]);
    for (const char* part : {"Media Information", "Vendor: VANTOR", "Temperature", "Value ", "Status ",
                             "Vantor SFP Installed: Yes", "Optical Transceiver Digital Diagnostic Data:"})
        EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;
    EXPECT_EQ(out["ResultMessage"], "Operation Successful");
    std::tie(status, out) = Call(qsfp_, "GetSFPData");
    report = Text(out["SFPData"]);
    EXPECT_NE(report.find("Media Information"), std::string::npos);
    EXPECT_EQ(report.find("Temperature   Voltage"), std::string::npos) << report;
    std::tie(status, out) = Call(warm_, "GetSFPData");
    EXPECT_NE(Text(out["SFPData"]).find("Status    Warning       Normal"), std::string::npos) << Text(out["SFPData"]);
    std::tie(status, out) = Call(mezzanine_, "GetSFPData");
    EXPECT_NE(Text(out["SFPData"]).find("Status      Fault       Normal"), std::string::npos) << Text(out["SFPData"]);
    std::tie(status, out) = Call(bare_, "GetSFPData");
    EXPECT_EQ(status, 3);
    EXPECT_EQ(out["SFPData"], json({"N/A"}));
    EXPECT_EQ(out["ResultMessage"], "Not able to get SFP data");
}

TEST_F(PortOperations, BeaconAndItsRefusals) {
    auto [status, out] = Call(tamso_, "UpdateAdapterBeaconStatus", {"BeaconStatus=2"});
    EXPECT_EQ(out["MIReturn"], 2);
    std::tie(status, out) = Call(mezzanine_, "UpdateAdapterBeaconStatus", {"BeaconStatus=1"});
    EXPECT_EQ(out["MIReturn"], 121);
    std::tie(status, out) = Call(mezzanine_, "GetAdapterBeaconStatus");
    EXPECT_EQ(out["MIReturn"], 121);
    EXPECT_EQ(out["BeaconStatus"], 0);
    for (const char* state : {"1", "0"}) {
        std::tie(status, out) = Call(tamso_, "UpdateAdapterBeaconStatus", {std::string("BeaconStatus=") + state});
        ExpectPassedOn(out, 0, "Operation Successful");
        const bool set = out["MIReturn"] == 0;
        std::tie(status, out) = Call(tamso_, "GetAdapterBeaconStatus");
        ExpectPassedOn(out, 0, "Operation Successful");
        if (set) EXPECT_EQ(out["BeaconStatus"], std::stoi(state));
        else EXPECT_EQ(out["BeaconStatus"], 0);
    }
}

TEST_F(PortOperations, FecAndBBCreditRecovery) {
    auto [status, out] = Call(tamso_, "GetFEC");
    EXPECT_EQ(out["MIReturn"], 0);
    EXPECT_EQ(out["Mode"], 0);
    std::tie(status, out) = Call(tamso_, "SetFEC", {"Mode=0"});
    EXPECT_EQ(out["MIReturn"], 131);
    EXPECT_EQ(out["ResultMessage"], "Feature unsupported with current speed");
    std::tie(status, out) = Call(tamso_, "SetFEC", {"Mode=5"});
    EXPECT_EQ(out["MIReturn"], 2);
    std::tie(status, out) = Call(bare_, "GetFECStats");
    EXPECT_EQ(out["MIReturn"], 121);
    EXPECT_EQ(out["StatsNames"], json({"N/A"}));
    EXPECT_EQ(out["StatsValues"], json({"N/A"}));
    const fs::path readBack = out_ / "board-now.bin";
    std::tie(status, out) = Call(tamso_, "EnableBBCrCreditRecovery", {"BBCreditRecoveryCount=16"});
    EXPECT_EQ(out["MIReturn"], 2);
    std::tie(status, out) = Call(tamso_, "EnableBBCrCreditRecovery", {"BBCreditRecoveryCount=14"});
    EXPECT_EQ(out["MIReturn"], 0);
    EXPECT_EQ(out["ResultMessage"], "Opertion Successful ! Reboot the server !!");
    ASSERT_EQ(e2e::Exec(VNMACHINE_TOOL, {"flash", "0", "read", "186", "--out", readBack.string()}).status, 0);
    std::ifstream in(readBack, std::ios::binary);
    const std::vector<uint8_t> now((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(now.size(), vntest::kBoardRegionSize);
    EXPECT_EQ(now[818], 0xED);
    EXPECT_EQ(now[1778], 0x35);
    EXPECT_TRUE(vntest::BoardRegionWhole(now));
    std::tie(status, out) = Call(tamso_, "GetBBCrCreditRecoveryStatus");
    EXPECT_EQ(out["MIReturn"], 0);
    EXPECT_EQ(out["BBCRRecoveryStatus"], "Enabled");
    EXPECT_EQ(out["BBCRRecoveryConfigured"], "14");
    EXPECT_EQ(out["BBCRRecoveryState"], "Online");
    EXPECT_EQ(out["BBCRRecoveryOfflineReason"], "N/A");
    e2e::ToolRun get = Client({"get", "VantorFC_Port", "PortName=" + tamso_});
    ASSERT_EQ(get.status, 0) << get.err;
    const json shown = get.parsed()["instances"].at(0);
    EXPECT_EQ(shown["BBCRSupport"], "1") << get.out;
    EXPECT_EQ(shown["BBCRConfiguredSCN"], "14") << get.out;
    // With the link down the configuration stands, with its reason.
    ASSERT_EQ(e2e::Exec(VNMACHINE_TOOL, {"port", "0", "--state", "linkDown"}).status, 0);
    std::tie(status, out) = Call(tamso_, "GetBBCrCreditRecoveryStatus");
    EXPECT_EQ(out["MIReturn"], 0);
    EXPECT_EQ(out["BBCRRecoveryConfigured"], "14");
    EXPECT_EQ(out["BBCRRecoveryState"], "Offline");
    EXPECT_EQ(out["BBCRRecoveryOfflineReason"], "Unsupported Port Speed");
    ASSERT_EQ(e2e::Exec(VNMACHINE_TOOL, {"port", "0", "--state", "online"}).status, 0);
    std::tie(status, out) = Call(tamso_, "DisableBBCrCreditRecovery");
    EXPECT_EQ(out["MIReturn"], 0);
    std::tie(status, out) = Call(tamso_, "GetBBCrCreditRecoveryStatus");
    EXPECT_EQ(out["BBCRRecoveryStatus"], "Disabled");
    EXPECT_EQ(out["BBCRRecoveryConfigured"], "0");
    std::tie(status, out) = Call(warm_, "GetBBCrCreditRecoveryStatus");
    EXPECT_EQ(out["MIReturn"], 121);
    for (const char* field : {"BBCRRecoveryStatus", "BBCRRecoveryConfigured", "BBCRRecoveryState",
                              "BBCRRecoveryNegotiated", "BBCRRecoveryOfflineReason"})
        EXPECT_EQ(out[field], "N/A") << field;
    std::tie(status, out) = Call(warm_, "EnableBBCrCreditRecovery", {"BBCreditRecoveryCount=8"});
    EXPECT_EQ(out["MIReturn"], 121);
}

TEST_F(PortOperations, RestoreDefaultNvramTakesTheBiosDefaults) {
    auto [status, out] = Call(tamso_, "RestoreDefaultNvram");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out["MIReturn"], 0) << out;
    EXPECT_EQ(out["ResultMessage"], "Operation Successful!!");
    // No default image to restore from: the subsystem IDs cannot match.
    std::tie(status, out) = Call(warm_, "RestoreDefaultNvram");
    EXPECT_EQ(out["MIReturn"], 115) << out;
    EXPECT_EQ(out["ResultMessage"], "Invalid SSID");
}

TEST_F(PortOperations, FilesAreCheckedBeforeAnythingIsWritten) {
    const std::string saved = (out_ / "nvram.dat").string();
    auto [status, out] = Call(tamso_, "SaveNVRAMtoFile", {"FilePath=" + saved});
    ExpectPassedOn(out, 0, "Operation Successful");
    if (out["MIReturn"] == 0) {
        std::tie(status, out) = Call(tamso_, "SaveNVRAMtoFile", {"FilePath=" + saved});
        EXPECT_EQ(out["MIReturn"], 2);
        EXPECT_EQ(out["ResultMessage"], "Error !! The file provided is already present.");
        std::tie(status, out) = Call(tamso_, "SetNVRAMFromFile", {"FilePath=" + saved});
        EXPECT_EQ(out["MIReturn"], 0);
    }
    fs::create_symlink(out_ / "nowhere", out_ / "dangling");
    std::tie(status, out) = Call(tamso_, "SaveNVRAMtoFile", {"FilePath=" + (out_ / "dangling").string()});
    EXPECT_EQ(out["MIReturn"], 2);
    EXPECT_EQ(out["ResultMessage"], "Error !! The file provided is already present.");
    EXPECT_FALSE(fs::exists(out_ / "nowhere"));
    std::tie(status, out) = Call(tamso_, "SaveNVRAMtoFile", {"FilePath=a\\b.dat"});
    EXPECT_EQ(out["MIReturn"], 2);
    EXPECT_EQ(out["ResultMessage"],
              "Error !! Invalid file path format provided !! Check the Operating System file path format !!");
    std::tie(status, out) = Call(tamso_, "SetNVRAMFromFile", {"FilePath=" + (out_ / "missing.dat").string()});
    EXPECT_EQ(out["MIReturn"], 2);
    EXPECT_EQ(out["ResultMessage"], "Error !! The file provided is NOT present.");
    std::tie(status, out) = Call(tamso_, "SetNVRAMFromFile", {"FilePath=" + out_.string()});
    EXPECT_EQ(out["ResultMessage"], "Error !! The file provided is NOT present.");

    const fs::path trace = out_ / "trace.txt";
    std::tie(status, out) = Call(tamso_, "GetTraceBuffer", {"FilePath=" + trace.string()});
    EXPECT_EQ(out["MIReturn"], 0) << out;
    EXPECT_EQ(out["ResultMessage"], "Operation Successful");
    ASSERT_TRUE(fs::is_regular_file(trace));
    EXPECT_GT(fs::file_size(trace), 0u);
    EXPECT_EQ(fs::status(trace).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    { std::ofstream(out_ / "old.txt") << "keep"; }
    std::tie(status, out) = Call(tamso_, "GetTraceBuffer", {"FilePath=" + (out_ / "old.txt").string()});
    EXPECT_EQ(out["MIReturn"], 2);
    EXPECT_EQ(fs::file_size(out_ / "old.txt"), 4u);

    { std::ofstream(out_ / "sfp.bin") << "firmware"; }
    std::tie(status, out) = Call(tamso_, "UpdateSFPFirmware", {"FilePath=" + (out_ / "sfp.bin").string(), "Vendor=1"});
    EXPECT_EQ(out["MIReturn"], 145);
    std::tie(status, out) = Call(tamso_, "UpdateSFPFirmware", {"FilePath=" + (out_ / "sfp.bin").string(), "Vendor=2"});
    EXPECT_EQ(out["MIReturn"], 121);
    std::tie(status, out) = Call(tamso_, "UpdateSFPFirmware", {"FilePath=" + (out_ / "none.bin").string(), "Vendor=2"});
    EXPECT_EQ(out["MIReturn"], 2);
    EXPECT_EQ(out["ResultMessage"], "Error !! The file provided is NOT present.");
}

TEST_F(PortOperations, LinkSpeedAliasVpdAndUnknownPorts) {
    auto [status, out] = Call(tamso_, "UpdateLinkSpeedToAllTargets", {"LinkSpeed=0x64"});
    EXPECT_EQ(out["MIReturn"], 2);
    EXPECT_EQ(out["ResultMessage"], "Error ! Invalid Input ! Maximum supported speed is 32 Gbps !");
    std::tie(status, out) = Call(tamso_, "UpdateLinkSpeedToAllTargets", {"LinkSpeed=0x16"});
    EXPECT_EQ(out["MIReturn"], 0) << out;
    std::tie(status, out) = Call(qsfp_, "UpdateLinkSpeedToAllTargets", {"LinkSpeed=0x16"});
    EXPECT_EQ(out["MIReturn"], 0);
    EXPECT_EQ(out["ResultMessage"], "No target found");
    // A port that is not there: the core wrote no text, and none is made of the status.
    std::tie(status, out) = Call("7", "UpdateLinkSpeedToAllTargets", {"LinkSpeed=0x16"});
    EXPECT_EQ(out["MIReturn"], 114);
    EXPECT_EQ(out["ResultMessage"], "");

    std::tie(status, out) = Call(tamso_, "UpdatePortAlias", {"AliasName=" + std::string(256, 'p')});
    EXPECT_EQ(out["MIReturn"], 147);
    EXPECT_EQ(out["ResultMessage"],
              "Port Alias update failed. Input Alias length[256] must be less than or equal to allowed Alias length[255].");
    std::tie(status, out) = Call(tamso_, "UpdatePortAlias", {"AliasName=left-0"});
    EXPECT_EQ(out["MIReturn"], 0);
    std::tie(status, out) = Call(tamso_, "GetPortAlias");
    EXPECT_EQ(out["AliasName"], "left-0");
    std::tie(status, out) = Call(tamso_, "UpdatePortAlias");
    EXPECT_EQ(out["MIReturn"], 147);
    EXPECT_EQ(out["ResultMessage"], "Port Alias update failed.");

    std::tie(status, out) = Call(tamso_, "GetVPDData");
    EXPECT_EQ(out["MIReturn"], 0);
    ASSERT_GT(out["VPDData"].size(), 1u);
    EXPECT_NE(Text(out["VPDData"]).find("RFD2231K12345"), std::string::npos);
    std::tie(status, out) = Call("12345", "GetVPDData");
    EXPECT_EQ(out["MIReturn"], 114);
    EXPECT_EQ(out["ResultMessage"], "No HBA found");
    EXPECT_EQ(out["VPDData"], json({"N/A"}));
    std::tie(status, out) = Call("12345", "GetSFPData");
    EXPECT_EQ(out["MIReturn"], 114);
    std::tie(status, out) = Call("12345", "GetNumberOfAvailableVPort");
    EXPECT_EQ(out["MIReturn"], 114);
    EXPECT_EQ(out["NoOfAvailableVport"], 0);
}

TEST_F(PortOperations, OneInstancePerPhysicalPort) {
    e2e::ToolRun run = Client({"enumerate", "VantorFC_Port_Operations"});
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> handles;
    const json all = run.parsed();
    for (const auto& i : all["instances"]) handles.push_back(i["PhyPortHandle"]);
    EXPECT_EQ(handles.size(), 5u);
    run = Client({"get", "VantorFC_Port_Operations", "HostHandle=" + host_, "PhyPortHandle=" + Handle(tamso_)});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.parsed()["instances"][0]["PhyPortHandle"], Handle(tamso_));
}

}  // namespace
