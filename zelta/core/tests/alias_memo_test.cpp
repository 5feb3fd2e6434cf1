// Alias reads answered from what the last read found still see every change of the files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Alias.h"
#include "core/AliasFileMemo.h"
#include "CoreLog.h"
#include "Preferences.h"
#include "common/tests/file_fixture.hpp"
#include "test_machine.hpp"
#include "winplat/winplat.h"

namespace {

namespace fs = std::filesystem;
using utilstest::ReadFile;
using utilstest::WriteFile;

constexpr const char* kPortKey = "adapter.wwnn.20-00-00-10-9B-01-02-03.wwpn.21-00-00-10-9B-01-02-03.name";

class AliasMemoTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        CoreConfigureLogsForInitialize(31, false);
        if (!GetParam())
            DebugLogFilePath[0] = '\0';  // no log: the reads may answer from the memo
        std::string dir = machine_.moduleDir().string();
        SetDataDirectory(dir.c_str(), static_cast<int32_t>(dir.size()));
        GlobalAliasFilePath[0] = '\0';
        LocalAliasFilePath[0] = '\0';
        SetAliasFileMode(1);
        const uint8_t wwnn[8] = {0x20, 0x00, 0x00, 0x10, 0x9B, 0x01, 0x02, 0x03};
        const uint8_t wwpn[8] = {0x21, 0x00, 0x00, 0x10, 0x9B, 0x01, 0x02, 0x03};
        std::memcpy(device_.DeviceNodeProperty.WWNN, wwnn, 8);
        std::memcpy(device_.DevicePortProperty.WWPN, wwpn, 8);
    }
    void TearDown() override { ForgetAliasFileMemos(); }
    fs::path Global() const { return machine_.dir() / "fs" / "ProgramData" / "Tessaly" / "Software" / "agent.properties"; }
    fs::path Local() const { return machine_.moduleDir() / "agent.properties"; }
    int32_t Read(char (&alias)[32])
    {
        std::memset(alias, 0, sizeof alias);
        return GetAdapterAliasEx(&device_, kAliasKindPort, sizeof alias, alias);
    }
    void InstallAgent(const std::string& content)
    {
        WinHKey key = 0;
        ASSERT_EQ(WinRegCreateKey(WIN_HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VNManagementAgentJava",
                                  &key, nullptr),
                  0u);
        const char* image = "\"C:\\Program Files\\Agent\\bin\\agent.exe\"";
        ASSERT_EQ(WinRegSetValue(key, "ImagePath", WIN_REG_SZ, image, static_cast<uint32_t>(std::strlen(image) + 1)), 0u);
        WinRegCloseKey(key);
        WriteFile(machine_.dir() / "fs" / "Program Files" / "Agent" / "bin" / "agent.properties", content);
    }

    vntest::TestMachine machine_;
    HXLDevice device_{};
};

// No alias file anywhere, read again and again; then the agent is installed, then another
// process rewrites the file, then the file goes away: each read sees the files as they are.
TEST_P(AliasMemoTest, EveryChangeOfTheFilesIsSeenAtTheNextRead)
{
    char alias[32];
    EXPECT_EQ(Read(alias), kAliasStatusOpenFailed);
    EXPECT_EQ(Read(alias), kAliasStatusOpenFailed);
    EXPECT_TRUE(fs::is_directory(Global().parent_path()));

    InstallAgent(std::string(kPortKey) + "=from-agent\n");
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "from-agent");
    EXPECT_EQ(ReadFile(Global()), std::string(kPortKey) + "=from-agent\n");
    EXPECT_EQ(ReadFile(Local()), ReadFile(Global()));
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "from-agent");

    // The library reads the local copy: its paths were set while there was no global file.
    WriteFile(Local(), std::string(kPortKey) + "=rewritten elsewhere\n");
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "rewritten elsewhere");
    WriteFile(Local(), std::string(kPortKey) + "=rewritten otherwise\n");
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "rewritten otherwise");

    fs::remove(Local());
    EXPECT_EQ(Read(alias), kAliasStatusOpenFailed);
}

// The process's own alias writes are read back at once.
TEST_P(AliasMemoTest, OwnWritesAreReadBack)
{
    WriteFile(Global(), "other=1\n");
    char alias[32];
    EXPECT_EQ(Read(alias), kAliasStatusNotPresent);
    for (const char* value : {"first", "other", "third"}) {
        ASSERT_EQ(SetAdapterAlias(&device_, value, kAliasKindPort), 0);
        ASSERT_EQ(Read(alias), 0);
        EXPECT_STREQ(alias, value);
    }
}

INSTANTIATE_TEST_SUITE_P(LogOnAndOff, AliasMemoTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Logged" : "Unlogged"; });

}  // namespace
