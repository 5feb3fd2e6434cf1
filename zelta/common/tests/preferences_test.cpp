#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "Paths.h"
#include "Preferences.h"
#include "CoreLog.h"
#include "file_fixture.hpp"
#include "test_machine.hpp"

namespace {

namespace fs = std::filesystem;
using utilstest::ReadFile;
using utilstest::WriteFile;

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoreConfigureLogsForInitialize(31, false);
        std::string dir = machine_.moduleDir().string();
        SetDataDirectory(dir.c_str(), static_cast<int32_t>(dir.size()));
        SetPreferenceFilePath();
    }
    fs::path File(const char* name) const { return machine_.moduleDir() / name; }
    std::string Log() const { return ReadFile(DebugLogFilePath); }

    vntest::TestMachine machine_;
};

struct SetCase {
    const char* name;
    std::string before;  // "<none>": no file
    const char* key;
    const char* value;
    int32_t replace;
    std::string after;
};

TEST_F(PreferencesTest, SetPropertyRewritesOnlyTheKeysLine)
{
    static const char kOdd[] = "  spaced line \r\n\tx=y==z\n\x01raw\0bytes\n";
    const std::string odd(kOdd, sizeof kOdd - 1);
    const SetCase cases[] = {
        {"replace", "a=1\nkey=old\nz=9\n", "key", "new", 1, "a=1\nkey=new\nz=9\n"},
        {"keep", "a=1\nkey=old\nz=9\n", "key", "new", 0, "a=1\nkey=old\nz=9\n"},
        {"unterminated last line", "a=1\nb=2", "key", "v", 0, "a=1\nb=2\nkey=v\n"},
        {"unterminated key line", "a=1\nkey=old", "key", "v", 1, "a=1\nkey=v\n"},
        {"no file", "<none>", "key", "v", 1, "key=v\n"},
        {"empty file", "", "key", "v", 0, "key=v\n"},
        {"key without value kept", "key\nb=2\n", "key", "v", 0, "key=\nb=2\n"},
        {"other bytes kept", odd + "key=1\n" + odd, "key", "2", 1, odd + "key=2\n" + odd},
        {"prefix is another key", "keyx=1\n", "key", "2", 1, "keyx=1\nkey=2\n"},
        {"a value that reads as the key", "other=key\nkey=old\n", "key", "new", 1, "other=key\nkey=new\n"},
        {"a value that reads as a new key", "other=key\n", "key", "new", 1, "other=key\nkey=new\n"},
        {"CR LF lines keep their ends", "a=1\r\nkey=old\r\nz=9\r\n", "key", "new", 1, "a=1\r\nkey=new\r\nz=9\r\n"},
        {"CR LF value kept", "key=old\r\n", "key", "new", 0, "key=old\r\n"},
        {"CR LF file gets a CR LF line", "a=1\r\nb=2", "key", "v", 0, "a=1\r\nb=2\r\nkey=v\r\n"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = File("case.properties");
        fs::remove(path);
        if (c.before != "<none>")
            WriteFile(path, c.before);
        EXPECT_EQ(KCLIPrefSetProperty(path.c_str(), c.key, c.value, c.replace), 0);
        EXPECT_EQ(ReadFile(path), c.after);
    }
    EXPECT_NE(Log().find("Missing newline at end of file"), std::string::npos);
}

TEST_F(PreferencesTest, FailedRewriteLeavesTheOldFileWhole)
{
    fs::path path = File("kfcli_cna_provider.properties");
    const std::string before = "node.one=1\nnode.two=" + std::string(200, 'x') + "\n";
    WriteFile(path, before);
    // The new content cannot be written beyond 64 bytes, as on a full disk.
    int status = vntest::RunInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        return KCLIPrefSetProperty(path.c_str(), "node.one", "2", 1);
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(ReadFile(path), before);
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".kfcli", 0), std::string::npos) << entry.path();
}

TEST_F(PreferencesTest, RewriteRemovesTheTemporariesOfKilledWriters)
{
    fs::path path = File("agent.properties");
    WriteFile(path, "a=1\n");
    // What writers killed in the middle of a rewrite left; a file of another name stays.
    for (const char* stale : {".agent.properties.Ab12Cd", ".agent.properties.zzzzzz"})
        WriteFile(path.parent_path() / stale, "a=half");
    WriteFile(path.parent_path() / ".agent.properties.keep", "mine");
    EXPECT_EQ(KCLIPrefSetProperty(path.c_str(), "a", "2", 1), 0);
    EXPECT_EQ(ReadFile(path), "a=2\n");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
        if (entry.path().filename().string().rfind(".agent", 0) == 0) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{".agent.properties.keep"});
}

TEST_F(PreferencesTest, GetPropertyReadsTokensBetweenSeparators)
{
    fs::path path = File("read.properties");
    WriteFile(path, "a=b=c\nv=x=y\nempty\n==lead==trail==\ncrlf=value\r\ncr\r\nother=q\nq=own\nlast=1");
    struct {
        const char* key;
        const char* value;  // nullptr: absent or without value
    } const cases[] = {
        {"a", "b"}, {"b", "c"}, {"v", "x"}, {"empty", nullptr}, {"lead", "trail"},
        {"last", "1"}, {"missing", nullptr}, {"", nullptr}, {"crlf", "value"}, {"cr", nullptr},
        {"q", "own"},  // its own line, though an earlier line's value reads like it
    };
    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const char* value = PrefGetProperty(file, c.key);
        if (c.value == nullptr) {
            EXPECT_EQ(value, nullptr);
        } else {
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value, c.value);
        }
    }
    char buffer[kPropertyValueSize] = "unchanged";
    EXPECT_EQ(KCLIPrefGetProperty(file, "empty", buffer), 0);
    EXPECT_STREQ(buffer, "unchanged");
    EXPECT_EQ(KCLIPrefGetProperty(file, "missing", buffer), -1);
    EXPECT_EQ(KCLIPrefGetProperty(file, "a", buffer), 0);
    EXPECT_STREQ(buffer, "b");
    EXPECT_EQ(KCLIPrefGetProperty(nullptr, "a", buffer), 1);
    PrefCloseFile(file);
}

TEST_F(PreferencesTest, IntValueIsZeroWithoutFileOrKey)
{
    EXPECT_EQ(PrefGetIntValue("node.hba.utility.flash.enable", PREF_MODE_READ), 0);
    std::string log = Log();
    EXPECT_NE(log.find(std::string("Warning: Unable to open preference file (") + GetPreferenceFilePath() + ")."),
              std::string::npos)
        << log;

    WriteFile(File("kfcli_cna_provider.properties"), "node.hba.utility.flash.enable=1\nnode.agent.maxVFCClient=42\n");
    EXPECT_EQ(PrefGetIntValue("node.agent.maxVFCClient", PREF_MODE_READ), 42);
    EXPECT_EQ(PrefGetIntValue("node.hba.virtual.vf.enable", PREF_MODE_READ), 0);
    log = Log();
    EXPECT_NE(log.find("Key=node.agent.maxVFCClient Value=42"), std::string::npos) << log;
    EXPECT_NE(log.find("Key=node.hba.virtual.vf.enable Value=0"), std::string::npos) << log;
}

TEST_F(PreferencesTest, PreferencePathIsUnderTheDataDirectory)
{
    EXPECT_EQ(fs::path(GetPreferenceFilePath()), File("kfcli_cna_provider.properties"));
    std::string tooLong(400, 'd');
    EXPECT_EQ(SetDataDirectory(tooLong.c_str(), 400), 0);
    EXPECT_EQ(std::string(GetDataDirectory()), tooLong.substr(0, kDataDirectorySize - 1));
    EXPECT_EQ(SetDataDirectory(nullptr, 4), -1);
}

// Another process holding the file for writing keeps a reader out for all its tries.
TEST_F(PreferencesTest, SharedOpenWaitsForAnotherProcessThenTimesOut)
{
    fs::path path = File("held.properties");
    WriteFile(path, "k=v\n");
    utilstest::FileHolder holder(path, PREF_MODE_READ_APPEND);
    ASSERT_TRUE(holder.held());
    FILE* file = nullptr;
    int32_t handle = -1;
    int64_t start = winplat::ClockNowMs();
    EXPECT_EQ(KCLIOpenSharedFile(path.c_str(), PREF_MODE_READ, &file, &handle), kSharedFileTimedOut);
    EXPECT_EQ(winplat::ClockNowMs() - start, 10'000);
    EXPECT_EQ(holder.release(), 0);

    std::string log = Log();
    EXPECT_EQ(Occurrences(log, "CreateFileA try again. | lastErr[32]"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "CreateFileA try timed out. | lastErr[32]"), 1u) << log;
    EXPECT_NE(log.find("tryCount[10] | maxTryCount[10]"), std::string::npos) << log;

    // Free again: the open succeeds at once.
    start = winplat::ClockNowMs();
    ASSERT_EQ(KCLIOpenSharedFile(path.c_str(), PREF_MODE_READ, &file, &handle), 0);
    EXPECT_EQ(winplat::ClockNowMs(), start);
    CloseSharedFile(file);
}

TEST_F(PreferencesTest, ReadersShareTheFile)
{
    fs::path path = File("shared.properties");
    WriteFile(path, "k=v\n");
    utilstest::FileHolder reader(path, PREF_MODE_READ);
    ASSERT_TRUE(reader.held());
    FILE* file = nullptr;
    int32_t handle = -1;
    int64_t start = winplat::ClockNowMs();
    ASSERT_EQ(KCLIOpenSharedFile(path.c_str(), PREF_MODE_READ, &file, &handle), 0);
    EXPECT_EQ(winplat::ClockNowMs(), start);
    EXPECT_STREQ(PrefGetProperty(file, "k"), "v");
    CloseSharedFile(file);
    EXPECT_EQ(reader.release(), 0);
}

TEST_F(PreferencesTest, SharedOpenOfAMissingFileFailsAtOnce)
{
    FILE* file = nullptr;
    int32_t handle = -1;
    int64_t start = winplat::ClockNowMs();
    EXPECT_EQ(KCLIOpenSharedFile(File("absent").c_str(), PREF_MODE_READ, &file, &handle), -1);
    EXPECT_EQ(winplat::ClockNowMs(), start);
    EXPECT_EQ(KCLIOpenSharedFile(nullptr, PREF_MODE_READ, &file, &handle), kPathStatusBadArgument);
    EXPECT_NE(Log().find("CreateFileA failed. | lastError[2]"), std::string::npos);
}

}  // namespace
