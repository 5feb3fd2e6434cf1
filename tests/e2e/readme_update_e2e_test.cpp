// The README's flash update, run line by line as a user would type them, on a fresh default
// machine made on first use (with a virtual clock, so the update's waits cost no time).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tool_run.hpp"

namespace {

namespace fs = std::filesystem;

// The lines of the README's "Using it" block that begins with "vnimage build".
std::vector<std::string> UpdateLines() {
    std::ifstream in(E2E_README);
    std::vector<std::string> lines;
    bool usingIt = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("## ")) usingIt = line == "## Using it";
        if (!usingIt) continue;
        const bool code = line.starts_with("    ") && line.size() > 4;
        if (lines.empty() && code && line.substr(4).starts_with("vnimage build")) {
            lines.push_back(line.substr(4));
        } else if (!lines.empty()) {
            if (!code) break;
            lines.push_back(line.substr(4));
        }
    }
    return lines;
}

class ReadmeUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vnsim-readme-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        work_ = tmpl;
        // The user's checkout as the lines see it: the examples under tools/, the tools on PATH.
        fs::create_directory_symlink(fs::path(E2E_SOURCE_DIR) / "tools", work_ / "tools");
        const std::string bin = fs::path(VNMI_TOOL).parent_path().string();
        const char* path = std::getenv("PATH");
        ::setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        ::setenv("VNSIM_MACHINE_DIR", (work_ / "machine").c_str(), 1);
        ::setenv("VNSIM_CLOCK", "virtual", 1);
    }
    void TearDown() override {
        ::unsetenv("VNSIM_MACHINE_DIR");
        ::unsetenv("VNSIM_CLOCK");
        std::error_code ec;
        fs::remove_all(work_, ec);
    }
    e2e::ToolRun Line(const std::string& line) {
        return e2e::Exec("/bin/bash", {"-c", "cd '" + work_.string() + "' && " + line});
    }
    fs::path work_;
};

TEST_F(ReadmeUpdate, TheReadmesFlashUpdateRunsOnAFreshDefaultMachine) {
    const std::vector<std::string> lines = UpdateLines();
    ASSERT_EQ(lines.size(), 4u);
    std::vector<e2e::ToolRun> runs;
    for (const std::string& line : lines) {
        runs.push_back(Line(line));
        EXPECT_EQ(runs.back().status, 0) << line << "\n" << runs.back().out << runs.back().err;
    }
    EXPECT_TRUE(fs::is_directory(work_ / "machine" / "state")) << "the default machine made on first use";
    EXPECT_NE(runs[1].out.find("ResultMessage : Operation Successful"), std::string::npos) << runs[1].out;
    EXPECT_NE(runs[2].out.find("MBIVersion       : 14.02.06"), std::string::npos) << runs[2].out;
    EXPECT_NE(runs[2].out.find("FlashToolID      : FC Toolvane"), std::string::npos) << runs[2].out;
    bool shown = false;
    std::istringstream table(runs[3].out);
    for (std::string row; std::getline(table, row);)
        if (row.starts_with("VN2772-32G")) {
            shown = true;
            for (const char* version : {"9.14.02", "3.72", "7.44", "14.02.06"})
                EXPECT_NE(row.find(version), std::string::npos) << version << " in " << row;
        }
    EXPECT_TRUE(shown) << runs[3].out;
}

// Each example the README names fits its adapter of the default machine: the update succeeds
// (now, or at the next reboot) and the inventory shows the image's firmware.
TEST_F(ReadmeUpdate, EveryExampleFitsItsAdapterOfTheDefaultMachine) {
    e2e::ToolRun listed = Line("vnmi enumerate VantorFC_Adapter --json");
    ASSERT_EQ(listed.status, 0) << listed.err;
    const nlohmann::json before = listed.parsed()["instances"];
    const struct Example {
        const char* file;
        const char* model;
        const char* firmware;
    } examples[] = {{"tamso.json", "VN2772-32G", "9.14.02"},
                    {"turo.json", "VN2872-64G", "9.16.01"},
                    {"torva-update.json", "VN8362", "8.02.10"},
                    {"legacy.json", "VN2560", "8.07.02"}};
    for (const Example& e : examples) {
        std::string keys;
        for (const auto& a : before)
            if (a["AdapterModel"] == e.model)
                keys = " -k HostHandle=" + std::to_string(a["HostHandle"].get<uint32_t>()) +
                       " -k AdapterHandle=" + a["AdapterHandle"].get<std::string>();
        ASSERT_FALSE(keys.empty()) << e.model;
        const std::string image = std::string(e.file) + ".bin";
        ASSERT_EQ(Line("vnimage build tools/vnimage/examples/" + std::string(e.file) + " " + image).status, 0) << e.file;
        e2e::ToolRun run = Line("vnmi invoke VantorFC_Adapter_Operations UpdateFlashFromFile FileName=$PWD/" + image +
                                " FlashUpdateFlags=1" + keys + " --json");
        // 201: written, taken at the next reboot (the client's exit status 3 tells a nonzero answer).
        const nlohmann::json answer = run.parsed();
        const bool now = answer["MIReturn"] == 0 && answer["ResultMessage"] == "Operation Successful";
        const bool atReboot =
            answer["MIReturn"] == 201 && answer["ResultMessage"] == "Operation successful !! Reboot the server !!";
        EXPECT_TRUE(now || atReboot) << e.file << " " << run.out << run.err;
        EXPECT_EQ(run.status, now ? 0 : 3) << e.file;
    }
    const nlohmann::json after = Line("vnmi enumerate VantorFC_Adapter --json").parsed()["instances"];
    for (const Example& e : examples)
        for (const auto& a : after) {
            if (a["AdapterModel"] == e.model) {
                EXPECT_EQ(a["FlashFirmwareVersion"], e.firmware) << e.file;
            }
        }
}

}  // namespace
