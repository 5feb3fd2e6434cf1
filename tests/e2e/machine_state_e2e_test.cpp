// Two machines made from one build keep their state apart: what the product keeps beside its
// modules (the local alias file among it) belongs to the machine it runs on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_machine.hpp"
#include "tool_run.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

using e2e::Exec;
using e2e::ToolRun;

class TwoMachines : public ::testing::Test {
protected:
    vntest::TestMachine scratch_;  // only a folder of the test's own
    fs::path first_ = scratch_.dir() / "first", second_ = scratch_.dir() / "second";

    // A machine made by the tool from the small machine file, which says nothing of where the
    // product is installed (as the default machine).
    void Make(const fs::path& dir) {
        ToolRun run = Exec(VNMACHINE_TOOL, {"--machine", dir.string(), "create", "--from", E2E_MACHINE_FILE});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
    }
    ToolRun Client(const fs::path& dir, std::vector<std::string> args) {
        ::setenv("VNSIM_MACHINE_DIR", dir.c_str(), 1);
        args.push_back("--json");
        return Exec(VNMI_TOOL, args);
    }
    // A method of the first adapter's operations instance on a machine: its outputs (a non-zero
    // MIReturn exits with 3).
    json Adapter(const fs::path& dir, const std::string& method, std::vector<std::string> inputs) {
        ToolRun list = Client(dir, {"enumerate", "VantorFC_Adapter"});
        EXPECT_EQ(list.status, 0) << list.out << list.err;
        const json adapter = list.parsed()["instances"][0];
        std::vector<std::string> args{"invoke", "VantorFC_Adapter_Operations", method};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.insert(args.end(), {"-k", "HostHandle=" + std::to_string(adapter["HostHandle"].get<uint32_t>()), "-k",
                                 "AdapterHandle=" + adapter["AdapterHandle"].get<std::string>()});
        ToolRun run = Client(dir, args);
        EXPECT_TRUE(run.status == 0 || run.status == 3) << run.out << run.err;
        return run.parsed()["outputs"];
    }
};

TEST_F(TwoMachines, AnAliasSetOnOneIsAbsentOnTheOther) {
    Make(first_);
    Make(second_);
    EXPECT_EQ(Adapter(first_, "UpdateHBAAlias", {"AliasName=rack4"})["MIReturn"], 0);
    EXPECT_EQ(Adapter(first_, "GetHBAAlias", {})["AliasName"], "rack4");
    EXPECT_TRUE(fs::exists(first_ / "fs" / "Program Files" / "Vantor" / "zelta" / "agent.properties"));

    // The second machine has no alias: the answer for an adapter without one.
    const json other = Adapter(second_, "GetHBAAlias", {});
    EXPECT_EQ(other["AliasName"], "") << other;
    EXPECT_FALSE(fs::exists(second_ / "fs" / "Program Files" / "Vantor" / "zelta" / "agent.properties"));
    // The files shipped beside the library serve every machine: the adapter list is read.
    EXPECT_TRUE(fs::exists(second_ / "fs" / "Program Files" / "Vantor" / "zelta" / "adapters_cna_provider.properties"));
}

}  // namespace
