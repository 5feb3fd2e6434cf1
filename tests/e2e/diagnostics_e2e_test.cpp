// The port test classes as a user runs them: the client as a process of its own on the small
// machine, and an abort sent from a second client while the first one's test runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "test_machine.hpp"
#include "tool_run.hpp"

namespace {

using json = nlohmann::json;
using e2e::Exec;
using e2e::ToolRun;

constexpr const char* kTamso = "21:00:f4:c7:aa:10:2e:40";
constexpr const char* kOlder = "21:00:00:1b:32:0a:7c:51";
constexpr const char* kArray = "50:01:4f:e0:00:00:10:01";
constexpr const char* kPrincipal = "10:00:c4:f5:7c:00:00:01";

json MachineFile(const char* clock) {
    std::ifstream in(E2E_MACHINE_FILE);
    json spec = json::parse(in);
    spec["clock"] = {{"mode", clock}};
    return spec;
}

// The "-k" options naming the instance of a port method class for the port of this WWPN.
std::vector<std::string> KeysOf(const std::string& wwpn) {
    ToolRun run = Exec(VNMI_TOOL, {"--json", "enumerate", "VantorFC_Port"});
    EXPECT_EQ(run.status, 0) << run.err;
    const json ports = run.parsed()["instances"];
    for (const auto& p : ports)
        if (p["PortName"] == wwpn)
            return {"-k", "HostHandle=" + std::to_string(p["HostHandle"].get<uint32_t>()), "-k",
                    "PhyPortHandle=" + p["PhyPortHandle"].get<std::string>()};
    ADD_FAILURE() << wwpn << "\n" << run.out << run.err;
    return {};
}

ToolRun Invoke(const std::string& cls, const std::string& method, const std::vector<std::string>& keys,
               std::vector<std::string> inputs) {
    std::vector<std::string> args{"--json", "invoke", cls, method};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), keys.begin(), keys.end());
    return Exec(VNMI_TOOL, args);
}

class Diagnostics : public ::testing::Test {
protected:
    vntest::TestMachine machine_{MachineFile("virtual")};
};

TEST_F(Diagnostics, WhatTheClientSeesOfTheTestsAndTheirRefusals) {
    const auto tamso = KeysOf(kTamso), older = KeysOf(kOlder);
    const std::vector<std::string> unknown{"-k", tamso[1], "-k", "PhyPortHandle=77"};
    struct Case {
        const char* cls;
        const char* method;
        std::vector<std::string> keys, inputs;
        int exit;
        uint32_t status;
        std::string message;  // the start of ResultMessage
    } const cases[] = {
        {"VantorFC_Port_Loopback_DiagTest", "RunDiagTest", tamso, {"iNumberOfTest=1", "iLoopBackType=4", "iDataSize=100"},
         3, 2, "Error! Invalid Data Size '100' provided !!"},
        {"VantorFC_Port_Loopback_DiagTest", "RunDiagTest", tamso, {"iNumberOfTest=1", "iLoopBackType=0", "iDataSize=8"},
         3, 2, "Option not supported for this adapter"},
        {"VantorFC_Port_Loopback_DiagTest", "RunDiagTest", tamso, {"iNumberOfTest=1", "iLoopBackType=3", "iDataSize=8"},
         3, 2, "Option not supported for FC adapter"},
        {"VantorFC_Port_Loopback_DiagTest", "RunDiagTest", tamso, {"iNumberOfTest=5", "iLoopBackType=4", "iDataSize=8"},
         0, 0, ""},
        {"VantorFC_Port_Loopback_DiagTest", "RunDiagTest", unknown, {"iNumberOfTest=1", "iLoopBackType=4", "iDataSize=8"},
         3, 114, ""},
        {"VantorFC_DPort_DiagTest", "RunDiagTest", older, {}, 3, 121, "Unsupported HBA"},
        {"VantorFC_DPort_DiagTest", "getAdapterNVRAMVarEnableDPortValue", older, {}, 3, 121, "Unsupported HBA"},
        {"VantorFC_DPort_DiagTest", "EnableDPort", unknown, {}, 3, 114, "No HBA found"},
        {"VantorFC_Port_FCEcho_DiagTest", "RunDiagTest", tamso, {"TargetWWPN=" + std::string(kArray), "iIteration=7",
                                                                 "iAddressType=2"}, 0, 0, "Operation Successful"},
        {"VantorFC_Port_FCEcho_DiagTest", "RunDiagTest", tamso, {"TargetWWPN=50:01:4f:e0:00:00:10:0", "iIteration=1",
                                                                 "iAddressType=2"}, 3, 2,
         "TargetWWPN is not valid WWPN string !!"},
        {"VantorFC_Port_FCEcho_DiagTest", "RunDiagTest", tamso, {"TargetWWPN=" + std::string(kArray),
                                                                 "iIteration=65536", "iAddressType=2"}, 3, 2,
         "iIteration should be in between 1-65535 !!"},
        {"VantorFC_Port_CTCommand_Diag", "RunDiagTest", tamso, {"TargetWWPN=" + std::string(kPrincipal),
                                                                "iIteration=1", "CTDiagType=1"}, 3, 2,
         "TargetWWPN is not a valid target WWPN of target connected to provided port !!"},
        {"VantorFC_Port_FCPing_DiagTest", "RunDiagTest", tamso, {"TargetWWPN=" + std::string(kPrincipal),
                                                                 "iIteration=1"}, 3, 2,
         "TargetWWPN is not a valid target WWPN of target connected to provided port !!"},
        {"VantorFC_Port_CTCommand_Diag", "RunDiagTest", tamso, {"TargetWWPN=" + std::string(kArray), "iIteration=1",
                                                                "CTDiagType=3"}, 3, 2, "CTDiagType"},
        {"VantorFC_Port_FCPing_DiagTest", "RunDiagTest", tamso, {"TargetWWPN=" + std::string(kArray), "iIteration=2"},
         0, 0, "Operation Successful"},
        {"VantorFC_Port_FCPing_DiagTest", "AbortTest", unknown, {}, 3, 114, "No HBA found"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Invoke(c.cls, c.method, c.keys, c.inputs);
        const std::string what = std::string(c.cls) + "." + c.method + " " + (c.inputs.empty() ? "" : c.inputs[0]);
        ASSERT_EQ(run.status, c.exit) << what << "\n" << run.out << run.err;
        const json out = run.parsed()["outputs"];
        EXPECT_EQ(out["MIReturn"], c.status) << what;
        EXPECT_EQ(out["ResultMessage"].get<std::string>().rfind(c.message, 0), 0u) << what << ": " << out;
    }

    const json echo = Invoke("VantorFC_Port_FCEcho_DiagTest", "RunDiagTest", tamso,
                             {"TargetWWPN=" + std::string(kArray), "iIteration=7", "iAddressType=2"})
                          .parsed()["outputs"];
    EXPECT_EQ(echo["FrameSent"], 7);
    EXPECT_EQ(echo["FrameReceived"], 7);
    const json dport = Invoke("VantorFC_DPort_DiagTest", "RunDiagTest", older, {}).parsed()["outputs"];
    EXPECT_EQ(dport["HBAPortName"], kOlder);
    EXPECT_EQ(dport["HBAPortId"], "01:04:00");
    const json value =
        Invoke("VantorFC_DPort_DiagTest", "getAdapterNVRAMVarEnableDPortValue", older, {}).parsed()["outputs"];
    EXPECT_EQ(value["NVRAMVarEnableDPort"], "N/A");

    // A value that is no number is the user's mistake.
    EXPECT_EQ(Invoke("VantorFC_Port_FCEcho_DiagTest", "RunDiagTest", tamso, {"iIteration=abc"}).status, 2);
}

TEST_F(Diagnostics, MaintenanceModeRefusesTheLoopbackWithItsText) {
    const auto tamso = KeysOf(kTamso);
    ASSERT_EQ(Exec(VNMACHINE_TOOL, {"port", "0", "--maintenance", "on"}).status, 0);
    const ToolRun run = Invoke("VantorFC_Port_Loopback_DiagTest", "RunDiagTest", tamso,
                               {"iNumberOfTest=1", "iLoopBackType=4", "iDataSize=8"});
    EXPECT_EQ(run.status, 3);
    const json out = run.parsed()["outputs"];
    EXPECT_EQ(out["MIReturn"], 150);
    EXPECT_EQ(out["iLoopbackTestStatus"], 150);
    EXPECT_EQ(out["ResultMessage"], "Operation failed ! Command not supported when adapter port in maintenance mode !!");
}

// Each client runs its own service process: the abort of the second reaches the test of the
// first through the machine. The clock is the real one, as the test's rounds take real time.
class RealClockDiagnostics : public ::testing::Test {
protected:
    vntest::TestMachine machine_{MachineFile("real")};
};

TEST_F(RealClockDiagnostics, AnAbortFromAnotherClientEndsARunningEchoEarly) {
    const auto tamso = KeysOf(kTamso);
    const std::vector<std::string> echo = {"TargetWWPN=" + std::string(kArray), "iIteration=65535", "iAddressType=2"};
    // The first client's run, in a process of its own; its report comes back through the pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        ::close(fds[0]);
        const ToolRun run = Invoke("VantorFC_Port_FCEcho_DiagTest", "RunDiagTest", tamso, echo);
        const std::string report = std::to_string(run.status) + "\n" + run.out;
        const ssize_t written = ::write(fds[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    // Aborts until the run has ended: one placed before the run starts is taken back by the
    // start, so a later one stops it.
    int aborts = 0;
    int status = 0;
    while (::waitpid(first, &status, WNOHANG) == 0 && aborts < 2000) {
        const ToolRun abort = Invoke("VantorFC_Port_FCEcho_DiagTest", "AbortTest", tamso, {});
        ASSERT_EQ(abort.status, 0) << abort.out << abort.err;
        ++aborts;
    }
    if (aborts == 2000) {
        ::kill(first, SIGKILL);
        ::waitpid(first, &status, 0);
        FAIL() << "the first client's test did not end";
    }
    const std::string report = e2e::ReadAll(fds[0]);
    ::close(fds[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const size_t line = report.find('\n');
    ASSERT_NE(line, std::string::npos) << report;
    EXPECT_EQ(report.substr(0, line), "0");
    const json out = json::parse(report.substr(line + 1))["outputs"];
    EXPECT_EQ(out["MIReturn"], 0);
    EXPECT_LT(out["FrameSent"].get<uint32_t>(), 65535u);
    EXPECT_EQ(out["FrameSent"], out["FrameReceived"]);

    // An abort with no test running answers 0; the next test takes it back and runs in full.
    EXPECT_EQ(Invoke("VantorFC_Port_FCEcho_DiagTest", "AbortTest", tamso, {}).parsed()["outputs"]["MIReturn"], 0);
    const json next = Invoke("VantorFC_Port_FCEcho_DiagTest", "RunDiagTest", tamso,
                             {"TargetWWPN=" + std::string(kArray), "iIteration=300", "iAddressType=2"})
                          .parsed()["outputs"];
    EXPECT_EQ(next["FrameSent"], 300);
}

}  // namespace
