// What a user sees around the answers: a program that turns the library's console off gets
// nothing on its standard streams, the main command prints its two tables and nothing else, and
// the client shows what a provider prints only when asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_machine.hpp"
#include "tool_run.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

using e2e::Exec;
using e2e::ToolRun;

// Sets an environment variable (or removes it) for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The built-in default machine, made on first use in a state folder of the test's own (as in a
// fresh user's home), with the virtual clock.
class FreshDefaultMachine : public ::testing::Test {
protected:
    vntest::TestMachine scratch_;  // only a folder of the test's own
    fs::path state_ = scratch_.dir() / "state-home";
    ScopedEnv stateHome_{"XDG_STATE_HOME", state_.c_str()};
    ScopedEnv noMachine_{"VNSIM_MACHINE_DIR", nullptr};
    ScopedEnv clock_{"VNSIM_CLOCK", "virtual"};
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The names of a -p list, sorted (the table shows them in the class's order).
std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> names;
    std::istringstream in(list);
    for (std::string name; std::getline(in, name, ',');) names.push_back(name);
    return Sorted(names);
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(FreshDefaultMachine, ALibraryStartedWithTheConsoleOffPrintsNothing) {
    ToolRun run = Exec(E2E_QUIET_START, {});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST_F(FreshDefaultMachine, TheMainCommandPrintsItsTwoTablesOnly) {
    // The build the test belongs to, used as it stands.
    const fs::path build = fs::path(VNMI_TOOL).parent_path().parent_path();
    ScopedEnv useBuild{"VN_BUILD_DIR", build.c_str()};
    ToolRun run = Exec("/bin/bash", {E2E_RUN_MAIN});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");

    const std::vector<std::string> adapterColumns =
        Split("AdapterHandle,AdapterModel,SerialNumber,PhysicalPortCount,ActiveFirmwareVersion,DriverVersion,HBADescription");
    const std::vector<std::string> portColumns =
        Split("PhyPortHandle,HBADescription,PhyPortNumber,PortName,PortID,HBAStatus,SupportedSpeed,TargetList");
    // The default machine: four adapters, seven ports.
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u + 4u + 1u + 2u + 7u) << run.out;
    EXPECT_EQ(lines[0], "== Adapters");
    EXPECT_EQ(Sorted(Words(lines[1])), adapterColumns);
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "== Ports");
    EXPECT_EQ(Sorted(Words(lines[8])), portColumns);
    // Every row begins with its handle.
    for (size_t i : {2u, 3u, 4u, 5u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
        const std::vector<std::string> words = Words(lines[i]);
        ASSERT_FALSE(words.empty()) << lines[i];
        EXPECT_EQ(words[0].find_first_not_of("0123456789"), std::string::npos) << lines[i];
    }
}

// The provider's own log switched on: it starts the library with its console on, so the library
// prints; the client shows that only with --verbose and otherwise keeps it in the service's log.
TEST(ClientOutput, WhatTheProviderPrintsIsShownOnlyWhenAsked) {
    std::ifstream in(E2E_MACHINE_FILE);
    json spec = json::parse(in);
    spec["registry"]["HKLM\\SOFTWARE\\Tessaly\\TSLYFCProvider"] = {{"Log", 1}, {"LogPath", "C:\\Windows\\TEMP"}};
    vntest::TestMachine machine(spec);
    const std::string line = "CoreInitialize: g_configurationFileName is";

    ToolRun quiet = Exec(VNMI_TOOL, {"enumerate", "VantorFC_Port", "--json"});
    ASSERT_EQ(quiet.status, 0) << quiet.out << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.parsed()["instances"].size(), 3u) << quiet.out;
    EXPECT_NE(Read(machine.dir() / "fs/Windows/System32/wbem/Logs/service.log").find(line), std::string::npos);

    ToolRun table = Exec(VNMI_TOOL, {"enumerate", "VantorFC_Port", "-p", "PortName"});
    ASSERT_EQ(table.status, 0) << table.out << table.err;
    EXPECT_EQ(table.err, "");
    EXPECT_EQ(Lines(table.out).size(), 1u + 3u) << table.out;

    ToolRun verbose = Exec(VNMI_TOOL, {"enumerate", "VantorFC_Port", "-p", "PortName", "--verbose"});
    ASSERT_EQ(verbose.status, 0) << verbose.out << verbose.err;
    EXPECT_NE(verbose.err.find(line), std::string::npos) << verbose.err;
    EXPECT_EQ(verbose.out, table.out);
}

}  // namespace
