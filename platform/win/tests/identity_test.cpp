/*
 * Checks what a program learns about the system and its files: OS version, edition, computer name
 * and file version data. The answers come from the machine a test sets up, so a test that needs
 * others edits the spec before it builds its TestMachine. The version calls follow a fixed order
 * of size, block, then queries into the block.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "test_machine.hpp"
#include "winplat/winplat.h"

using vntest::TestMachine;

TEST(Identity, DefaultIsWindowsServer2022) {
    TestMachine m;
    WinOsVersionInfo v{};
    ASSERT_TRUE(WinRtlGetVersion(&v));
    EXPECT_EQ(v.MajorVersion, 10u);
    EXPECT_EQ(v.MinorVersion, 0u);
    EXPECT_EQ(v.BuildNumber, 20348u);
    // Programs without a manifest are told 6.3 with the true build.
    v = {};
    ASSERT_TRUE(WinGetVersionEx(&v));
    EXPECT_EQ(v.MajorVersion, 6u);
    EXPECT_EQ(v.MinorVersion, 3u);
    EXPECT_EQ(v.BuildNumber, 20348u);
    EXPECT_EQ(v.PlatformId, 2u);
    EXPECT_EQ(v.ProductType, 3);
    WinSystemInfo si{};
    WinGetNativeSystemInfo(&si);
    EXPECT_EQ(si.ProcessorArchitecture, 9);
    uint32_t edition = 0;
    ASSERT_TRUE(WinGetProductInfo(10, 0, 0, 0, &edition));
    EXPECT_EQ(edition, 8u);
    char name[64];
    uint32_t size = sizeof name;
    ASSERT_TRUE(WinGetComputerName(name, &size));
    EXPECT_STREQ(name, "VNSRV01");
    EXPECT_EQ(size, 7u);
    // The name has 7 characters and needs 8 with its terminator. Success reports the length
    // without the terminator, failure the size needed with it.
    size = 3;
    EXPECT_FALSE(WinGetComputerName(name, &size));
    EXPECT_EQ(size, 8u);
}

TEST(Identity, VersionExAnswersWhatTheMachineFileSays) {
    struct Case {
        const char* name;
        vntest::json windows;
        uint32_t major, minor, build;
    } cases[] = {
        {"older release keeps its numbers", {{"version", {{"major", 6}, {"minor", 1}, {"build", 7601}}}}, 6, 1, 7601},
        {"explicit answer wins", {{"version", {{"major", 10}, {"build", 20348}}}, {"versionEx", {{"major", 10}}}}, 10, 0,
         20348},
    };
    for (const auto& c : cases) {
        auto spec = TestMachine::Minimal();
        // Lays the case's keys over the minimal spec one at a time, replacing each named key whole
        // and leaving the other windows settings alone.
        for (auto& [k, val] : c.windows.items()) spec["windows"][k] = val;
        TestMachine m(spec);
        WinOsVersionInfo v{};
        ASSERT_TRUE(WinGetVersionEx(&v)) << c.name;
        EXPECT_EQ(v.MajorVersion, c.major) << c.name;
        EXPECT_EQ(v.MinorVersion, c.minor) << c.name;
        EXPECT_EQ(v.BuildNumber, c.build) << c.name;
    }
}

TEST(FileVersion, AnswersTheMachinesVersionTableForExistingFiles) {
    TestMachine m;
    std::string path = (m.dir() / "fs/Windows/System32/vncxhai2.dll").string();
    uint32_t handle = 0;
    EXPECT_EQ(WinGetFileVersionInfoSize(path.c_str(), &handle), 0u);  // no such file yet
    EXPECT_EQ(WinGetLastError(), uint32_t(WIN_ERROR_FILE_NOT_FOUND));
    // The temporary stream closes at the end of the statement, so the file exists before the next
    // query. Its text holds no version data, so the answer can't come from its bytes.
    std::ofstream(path) << "library";
    uint32_t size = WinGetFileVersionInfoSize(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(WinGetFileVersionInfo(path.c_str(), handle, size, block.data()));
    void* p = nullptr;
    uint32_t len = 0;
    ASSERT_TRUE(WinVerQueryValue(block.data(), "\\VarFileInfo\\Translation", &p, &len));
    ASSERT_EQ(len, 4u);
    auto* words = static_cast<uint16_t*>(p);
    char sub[128];
    // The string table's key is the two translation words as four hex digits each: 0x0409 and
    // 0x04b0 give 040904b0.
    std::snprintf(sub, sizeof sub, "\\StringFileInfo\\%04x%04x\\ProductVersion", words[0], words[1]);
    ASSERT_TRUE(WinVerQueryValue(block.data(), sub, &p, &len));
    EXPECT_STREQ(static_cast<char*>(p), "2.1.0.99");
    EXPECT_FALSE(WinVerQueryValue(block.data(), "\\StringFileInfo\\040904b0\\Missing", &p, &len));
    // A file the table does not know has no version resource.
    std::string other = (m.dir() / "fs/Windows/System32/other.dll").string();
    std::ofstream(other) << "x";
    EXPECT_EQ(WinGetFileVersionInfoSize(other.c_str(), &handle), 0u);
    EXPECT_EQ(WinGetLastError(), uint32_t(WIN_ERROR_RESOURCE_TYPE_NOT_FOUND));
}
