/*
 * Checks the provider's debug log from switch to file: a case prepares a test machine, sets the
 * environment variable or registry values, calls TSLY_FC_PRVDR_InitDebugLog, logs, and then
 * examines what lies at the log's place below the machine's directory. Switches, and a link or
 * FIFO that stands in for the log, must be in place before the init call. The environment outlives
 * a case within one process, so the cases about the registry clear the variable first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/DebugLog.h"
#include "test_machine.hpp"
#include "winplat/winplat.h"

namespace fs = std::filesystem;

namespace {

fs::path LogFile(const vntest::TestMachine& m) {
    return m.dir() / "fs" / "Windows" / "Temp" / "TSLY_FC_WMIProviderDebugLog.log";
}

// A file that cannot be opened reads as empty text, so a log that was never written shows up as a
// failed comparison and not as an exception.
std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ASSERT_EQ leaves only this helper, which must return void for it; the calling test runs on after
// a failure here.
void SetRegistry(const char* name, uint32_t type, const void* data, uint32_t size) {
    WinHKey key = 0;
    ASSERT_EQ(WinRegCreateKey(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessaly\\TSLYFCProvider", &key, nullptr),
              WIN_ERROR_SUCCESS);
    WinRegSetValue(key, name, type, data, size);
    WinRegCloseKey(key);
}

TEST(DebugLog, EnvironmentSwitchGivesThePartsLineShapes) {
    vntest::TestMachine m;
    const uint32_t off = 0;
    SetRegistry("Log", WIN_REG_DWORD, &off, sizeof off);  // the environment wins over Log = 0
    setenv("DEBUG_LEVEL_OMIPROVIDER", "", 1);
    TSLY_FC_PRVDR_InitDebugLog();
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: hello %u", "Fn", 7, 42u);
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "bad");
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "dbg");
    // Level 5 must leave no trace: the expected text ends with the DEBUG entry.
    TSLY_FC_PRVDR_LogMessage(5, "never");

    struct tm local {};
    char stamp[32];
    ASSERT_TRUE(WinLocalTime(WinTime(), &local));
    ASSERT_TRUE(TSLY_FC_PRVDR_FormatLogTime(local, stamp, sizeof stamp));
    // Stars stand between entries and not after the last, so three entries give two rows. Level
    // names are padded to seven columns: INFO gets three blanks, ERROR and DEBUG two.
    const std::string stars(49, '*');
    const std::string expected = "[" + std::string(stamp) + " INFO   ] Fn() <7>: hello 42\n" + stars + "\n[" + stamp +
                                 " ERROR  ] bad\n" + stars + "\n[" + stamp + " DEBUG  ] dbg\n";
    EXPECT_EQ(Read(LogFile(m)), expected);
    struct stat st {};
    ASSERT_EQ(::stat(LogFile(m).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // owner-only
}

TEST(DebugLog, OffWithoutASwitchAndWithLogButNoLogPath) {
    vntest::TestMachine m;
    unsetenv("DEBUG_LEVEL_OMIPROVIDER");
    const uint32_t on = 1;
    SetRegistry("Log", WIN_REG_DWORD, &on, sizeof on);
    TSLY_FC_PRVDR_InitDebugLog();
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "nothing");
    EXPECT_FALSE(TSLY_FC_PRVDR_IsLogEnabled());
    EXPECT_FALSE(fs::exists(LogFile(m)));
}

TEST(DebugLog, RegistrySwitchNeedsLogAndLogPath) {
    vntest::TestMachine m;
    unsetenv("DEBUG_LEVEL_OMIPROVIDER");
    const uint32_t on = 1;
    SetRegistry("Log", WIN_REG_DWORD, &on, sizeof on);
    // Twelve characters and the terminating NUL make the 13 bytes.
    SetRegistry("LogPath", WIN_REG_SZ, "D:\\elsewhere", 13);
    TSLY_FC_PRVDR_InitDebugLog();
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "on");
    EXPECT_NE(Read(LogFile(m)).find(" INFO   ] on\n"), std::string::npos);  // the fixed place, not LogPath
}

TEST(DebugLog, DoesNotFollowALinkAtItsPlace) {
    vntest::TestMachine m;
    setenv("DEBUG_LEVEL_OMIPROVIDER", "1", 1);
    const fs::path victim = m.dir() / "victim.txt";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, LogFile(m));
    TSLY_FC_PRVDR_InitDebugLog();
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "entry");
    // Comparing the whole content catches an entry appended through the link as well as a
    // truncation.
    EXPECT_EQ(Read(victim), "keep");
}

// A FIFO at the log's place takes no entry and never holds the provider; the child's alarm is
// a watchdog that fires only when the entry waits for a reader.
TEST(DebugLog, DoesNotWaitOnAFifoAtItsPlace) {
    vntest::TestMachine m;
    setenv("DEBUG_LEVEL_OMIPROVIDER", "1", 1);
    ASSERT_EQ(::mkfifo(LogFile(m).c_str(), 0600), 0);
    const int status = vntest::RunInChild([] {
        ::alarm(30);
        TSLY_FC_PRVDR_InitDebugLog();
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "entry");
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::is_fifo(LogFile(m)));
}

TEST(DebugLog, TwelveHourClock) {
    struct Case {
        int hour;
        const char* text;
    } cases[] = {{13, "Sat Dec 26 01:05:09 PM"}, {12, "Sat Dec 26 12:05:09 PM"}, {0, "Sat Dec 26 12:05:09 AM"},
                 {11, "Sat Dec 26 11:05:09 AM"}};
    for (const auto& c : cases) {
        struct tm t {};
        // tm_year counts from 1900 and tm_mon from 0, so this is December 26, 2026, a Saturday.
        t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 26, t.tm_wday = 6;
        t.tm_hour = c.hour, t.tm_min = 5, t.tm_sec = 9;
        char stamp[32];
        ASSERT_TRUE(TSLY_FC_PRVDR_FormatLogTime(t, stamp, sizeof stamp));
        EXPECT_STREQ(stamp, c.text);
    }
    // The year stays 0 and tm_wday 0, so "Sun" comes from the field and is not computed: January
    // 6, 1900 was a Saturday. A one-digit day is padded with a blank, while hour 0 reads as 12.
    struct tm early {};
    early.tm_mday = 6, early.tm_hour = 0, early.tm_min = 30;
    char stamp[32];
    ASSERT_TRUE(TSLY_FC_PRVDR_FormatLogTime(early, stamp, sizeof stamp));
    EXPECT_STREQ(stamp, "Sun Jan  6 12:30:00 AM");
}

}  // namespace
