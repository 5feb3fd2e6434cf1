// Alias reads answered from what the last read found still see every change of the files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/Alias.h"
#include "core/AliasFileMemo.h"
#include "core/Devices.h"
#include "CoreLog.h"
#include "Paths.h"
#include "Preferences.h"
#include "common/tests/file_fixture.hpp"
#include "test_machine.hpp"
#include "winplat/winplat.h"
#include "zelta.h"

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
    void TearDown() override
    {
        SetAliasMemoClockAheadNs(0);
        ForgetAliasFileMemos();
    }
    fs::path Global() const { return machine_.dir() / "fs" / "ProgramData" / "Tessaly" / "Software" / "agent.properties"; }
    fs::path Local() const { return machine_.moduleDir() / "agent.properties"; }
    int32_t Read(char (&alias)[32])
    {
        std::memset(alias, 0, sizeof alias);
        return GetAdapterAliasEx(&device_, kAliasKindPort, sizeof alias, alias);
    }
    // Stamps count as settled from here; reads with no alias file let the memos take hold.
    void SettleWithoutAnyFile(char (&alias)[32])
    {
        SetAliasMemoClockAheadNs(3'600'000'000'000);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Read(alias), kAliasStatusOpenFailed);
    }
    void SettleOnGlobalFile(const char* value, char (&alias)[32]) { SettleOnFile(Global(), value, alias); }
    // The file the library reads holds value and reads of it have settled.
    void SettleOnFile(const fs::path& path, const char* value, char (&alias)[32])
    {
        SetAliasMemoClockAheadNs(3'600'000'000'000);
        WriteFile(path, std::string(kPortKey) + "=" + value + "\n");
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(Read(alias), 0);
            EXPECT_STREQ(alias, value);
        }
    }
    // Without a log, a settled read looks at no file (the log, when on, shows each step).
    void ExpectAnswerWithoutLookUp(char (&alias)[32], int32_t status)
    {
        const uint64_t mapped = LibraryPathsMapped();
        EXPECT_EQ(Read(alias), status);
        if (!GetParam()) {
            EXPECT_EQ(LibraryPathsMapped(), mapped);
        }
    }
    // Another process rewrites the value in place (same size) and puts the time stamp back.
    static void EditValueInPlace(const fs::path& path, const char* value)
    {
        const auto stamp = fs::last_write_time(path);
        {
            std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(static_cast<std::streamoff>(std::strlen(kPortKey) + 1));
            file << value;
        }
        fs::last_write_time(path, stamp);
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

    // A folder above the global file's renamed away after settled reads, and another put in its
    // place with a new file: the next read finds the new one.
    void ExpectFolderAboveTheGlobalFileReplacedIsSeen()
    {
        char alias[32];
        SettleOnGlobalFile("before", alias);
        const fs::path tessaly = Global().parent_path().parent_path();
        fs::rename(tessaly, tessaly.parent_path() / "Tessaly.old");
        WriteFile(Global(), std::string(kPortKey) + "=after\n");
        ASSERT_EQ(Read(alias), 0);
        EXPECT_STREQ(alias, "after");
        fs::remove_all(tessaly.parent_path() / "Tessaly.old");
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

// With every stamp settled, reads answer from the memos; a global file made or removed, and a
// local file written, are still seen at the next read.
TEST_P(AliasMemoTest, SettledFilesAreStillWatched)
{
    char alias[32];
    SettleWithoutAnyFile(alias);
    WriteFile(Global(), std::string(kPortKey) + "=global\n");
    EXPECT_EQ(Read(alias), kAliasStatusOpenFailed);  // the paths were set to the local file
    WriteFile(Local(), std::string(kPortKey) + "=local\n");
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "local");
    fs::remove(Global());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Read(alias), 0);
        EXPECT_STREQ(alias, "local");
    }
    WriteFile(Local(), std::string(kPortKey) + "=local again\n");
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "local again");
}

// An agent installed while no global file is there is copied from at the next read, after
// reads that found the folder settled.
TEST_P(AliasMemoTest, AgentInstalledAfterSettledReadsIsCopied)
{
    char alias[32];
    SettleWithoutAnyFile(alias);
    InstallAgent(std::string(kPortKey) + "=from-agent\n");
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "from-agent");
    EXPECT_EQ(ReadFile(Global()), std::string(kPortKey) + "=from-agent\n");
}

// A global file made by another process after settled reads is seen: the agent's file installed
// with it is not copied over it.
TEST_P(AliasMemoTest, GlobalFileMadeAfterSettledReadsIsKept)
{
    char alias[32];
    SettleWithoutAnyFile(alias);
    WriteFile(Global(), std::string(kPortKey) + "=global\n");
    InstallAgent(std::string(kPortKey) + "=from-agent\n");
    Read(alias);
    EXPECT_EQ(ReadFile(Global()), std::string(kPortKey) + "=global\n");
}

// The library reads the global file; it goes away and comes back after settled reads.
TEST_P(AliasMemoTest, GlobalFileBackAfterSettledReadsIsRead)
{
    SetAliasMemoClockAheadNs(3'600'000'000'000);
    WriteFile(Global(), std::string(kPortKey) + "=first\n");
    char alias[32];
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "first");
    fs::remove(Global());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Read(alias), kAliasStatusOpenFailed);
    WriteFile(Global(), std::string(kPortKey) + "=back\n");
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "back");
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

// Another process rewrites the file the library reads in place (same size) and puts its time
// stamp back: the global file, then the local copy, read when the paths were set while there was
// no global file.
TEST_P(AliasMemoTest, HandEditInPlaceIsSeenAtTheNextRead)
{
    char alias[32];
    for (bool local : {false, true}) {
        SCOPED_TRACE(local ? "local file" : "global file");
        ForgetAliasFileMemos();
        GlobalAliasFilePath[0] = '\0';
        LocalAliasFilePath[0] = '\0';
        fs::remove(Global());
        if (local)
            SettleWithoutAnyFile(alias);
        const fs::path file = local ? Local() : Global();
        SettleOnFile(file, "abcde", alias);
        ExpectAnswerWithoutLookUp(alias, 0);
        EditValueInPlace(file, "vwxyz");
        ASSERT_EQ(Read(alias), 0);
        EXPECT_STREQ(alias, "vwxyz");
    }
}

// The agent registered first, its file put in place after reads settled on its missing folder.
TEST_P(AliasMemoTest, AgentFileAfterItsRegistrationIsCopied)
{
    char alias[32];
    SettleWithoutAnyFile(alias);
    const fs::path agentFile = machine_.dir() / "fs" / "Program Files" / "Agent" / "bin" / "agent.properties";
    InstallAgent("");
    fs::remove_all(agentFile.parent_path().parent_path());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Read(alias), kAliasStatusOpenFailed);
    ExpectAnswerWithoutLookUp(alias, kAliasStatusOpenFailed);
    WriteFile(agentFile, std::string(kPortKey) + "=agent later\n");
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "agent later");
    EXPECT_EQ(ReadFile(Global()), std::string(kPortKey) + "=agent later\n");
}

// The tool's file put in its default folder, which was not there: no registry change tells of it.
TEST_P(AliasMemoTest, ToolFileInItsDefaultFolderAfterSettledReadsIsCopied)
{
    char alias[32];
    SettleWithoutAnyFile(alias);
    WriteFile(machine_.dir() / "fs" / "Program Files" / "Vantor Coporation" / "OrbiviewCLI" / "agent.properties",
              std::string(kPortKey) + "=from-tool\n");
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "from-tool");
    EXPECT_EQ(ReadFile(Global()), std::string(kPortKey) + "=from-tool\n");
}

// The global file's folder removed and made again, with a read in between and without.
TEST_P(AliasMemoTest, GlobalFolderRemovedAndMadeAgainIsSeen)
{
    char alias[32];
    SettleOnGlobalFile("first", alias);
    fs::remove_all(Global().parent_path().parent_path());
    EXPECT_EQ(Read(alias), kAliasStatusOpenFailed);
    WriteFile(Global(), std::string(kPortKey) + "=second\n");
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "second");
    ASSERT_EQ(Read(alias), 0);
    fs::remove_all(Global().parent_path());
    WriteFile(Global(), std::string(kPortKey) + "=third\n");
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "third");
}

// A folder above the global file's renamed away, and another put in its place.
TEST_P(AliasMemoTest, FolderAboveTheGlobalFileReplacedIsSeen)
{
    ExpectFolderAboveTheGlobalFileReplacedIsSeen();
}

// The same with an agent registered: its folder is named the Windows way, the others are the
// machine's own paths.
TEST_P(AliasMemoTest, FolderAboveTheGlobalFileReplacedWithAnAgentRegisteredIsSeen)
{
    InstallAgent(std::string(kPortKey) + "=agent\n");
    ExpectFolderAboveTheGlobalFileReplacedIsSeen();
}

// The same with the data directory outside the machine's folder (a module beside the build):
// the watched folders share no folder but the root.
TEST_P(AliasMemoTest, FolderAboveTheGlobalFileReplacedWithDataElsewhereIsSeen)
{
    const fs::path data = fs::current_path() / ("alias-data-" + machine_.dir().filename().string());
    fs::create_directories(data);
    const std::string text = data.string();
    SetDataDirectory(text.c_str(), static_cast<int32_t>(text.size()));
    ExpectFolderAboveTheGlobalFileReplacedIsSeen();
    fs::remove_all(data);
}

// A forked child that changes the file and looks at the watches it inherits leaves the change
// for the parent to see: the child does not take the parent's events.
TEST_P(AliasMemoTest, ChangeMadeAndLookedForByAForkedChildIsSeenByTheParent)
{
    char alias[32];
    SettleOnGlobalFile("parent", alias);
    const fs::path global = Global();
    EXPECT_EQ(vntest::RunInChild([global] {
                  WriteFile(global, std::string(kPortKey) + "=child\n");
                  return AliasFoldersUnchanged(WinRegGeneration(), DataDirectory) ? 1 : 0;
              }),
              0);
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "child");
}

// The global file's folder is a link to another folder; the link is pointed elsewhere.
TEST_P(AliasMemoTest, LinkedGlobalFolderPointedElsewhereIsSeen)
{
    const fs::path software = Global().parent_path();
    const fs::path first = machine_.dir() / "first", second = machine_.dir() / "second";
    WriteFile(first / "agent.properties", std::string(kPortKey) + "=first\n");
    WriteFile(second / "agent.properties", std::string(kPortKey) + "=second\n");
    fs::create_directories(software.parent_path());
    fs::create_directory_symlink(first, software);
    SetAliasMemoClockAheadNs(3'600'000'000'000);
    char alias[32];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Read(alias), 0);
        EXPECT_STREQ(alias, "first");
    }
    fs::create_directory_symlink(second, software.parent_path() / "next");
    fs::rename(software.parent_path() / "next", software);
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "second");
}

// Settled reads of an unchanged file take no stamp and map no path (the log, when on, shows
// each step, so the steps run); the next change is still read.
TEST_P(AliasMemoTest, ReadsWhileNothingChangedLookAtNoFile)
{
    char alias[32];
    SettleOnGlobalFile("steady", alias);
    const uint64_t stamps = AliasFileStampsTaken();
    const uint64_t mapped = LibraryPathsMapped();
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(Read(alias), 0);
        EXPECT_STREQ(alias, "steady");
    }
    if (GetParam()) {
        EXPECT_GT(AliasFileStampsTaken() + LibraryPathsMapped(), stamps + mapped);
    } else {
        EXPECT_EQ(AliasFileStampsTaken(), stamps);
        EXPECT_EQ(LibraryPathsMapped(), mapped);
    }
    WriteFile(Global(), std::string(kPortKey) + "=moved\n");
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "moved");
    EXPECT_GT(LibraryPathsMapped(), mapped);
}

// A new registry generation (an install registered, here with no file of its own) makes the
// read look again; the answer stays what the files say.
TEST_P(AliasMemoTest, RegistryChangeMakesTheReadLookAgain)
{
    char alias[32];
    SettleOnGlobalFile("kept", alias);
    const uint64_t mapped = LibraryPathsMapped();
    WinHKey key = 0;
    ASSERT_EQ(WinRegCreateKey(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessaly\\OrbiviewCLI", &key, nullptr), 0u);
    WinRegCloseKey(key);
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "kept");
    EXPECT_GT(LibraryPathsMapped(), mapped);
}

size_t OpenChangeWatches()
{
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        n += fs::read_symlink(entry.path(), error).string() == "anon_inode:inotify";
    }
    return n;
}

// The watches are the process's while reads use them; a forget (an own write) lets them go, and
// with a log on none are kept.
TEST_P(AliasMemoTest, WatchesAreHeldOnlyWhileReadsUseThem)
{
    const size_t before = OpenChangeWatches();
    char alias[32];
    SettleOnGlobalFile("held", alias);
    if (GetParam())
        EXPECT_EQ(OpenChangeWatches(), before);
    else
        EXPECT_GT(OpenChangeWatches(), before);
    ForgetAliasFileMemos();
    EXPECT_EQ(OpenChangeWatches(), before);
    ASSERT_EQ(SetAdapterAlias(&device_, "written", kAliasKindPort), 0);
    ASSERT_EQ(Read(alias), 0);
    ASSERT_EQ(SetAdapterAlias(&device_, "again", kAliasKindPort), 0);
    EXPECT_EQ(OpenChangeWatches(), before);
    ASSERT_EQ(Read(alias), 0);
    EXPECT_STREQ(alias, "again");
}

// Each initialised library reads aliases through watches of its own; none outlives its
// uninitialise, however many cycles run.
TEST(AliasWatches, InitialiseAndUninitialiseCyclesLeaveNoWatchOpen)
{
    vntest::TestMachine machine(vntest::TestMachine::Default());
    const size_t before = OpenChangeWatches();
    for (int cycle = 0; cycle < 3; ++cycle) {
        DebugLogFilePath[0] = '\0';  // no log: the reads are watched
        ASSERT_EQ(ZELTA_Initialize(0, nullptr), 0u) << cycle;
        HXLDevice* port = GetMyDeviceList()->First;
        ASSERT_NE(port, nullptr);
        char alias[32];
        for (int read = 0; read < 3; ++read)
            GetAdapterAliasEx(port, kAliasKindPort, sizeof alias, alias);
        EXPECT_GT(OpenChangeWatches(), before) << cycle;
        ZELTA_Uninitialize();
        EXPECT_EQ(OpenChangeWatches(), before) << cycle;
    }
}

INSTANTIATE_TEST_SUITE_P(LogOnAndOff, AliasMemoTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Logged" : "Unlogged"; });

}  // namespace
