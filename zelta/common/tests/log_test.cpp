/*
 * Drives the file log, the console sink, the memory wrappers and the profiler on a simulated
 * machine, and judges them by the log's text, the captured console and the return values. Their
 * state is process-wide, so SetUp puts it back before each test. A test that expects lines in the
 * file calls Initialize first, because until then the log path is empty. Time comes from a virtual
 * clock that WinSleep moves, which is why the time strings and durations can be compared exactly.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "CoreLog.h"
#include "OSSConsole.h"
#include "test_machine.hpp"
#include "winplat/winplat.h"

namespace {

namespace fs = std::filesystem;

// Gives an empty string for a missing file too, so tests that care about existence check it
// separately.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Left alone, these globals would carry over: a test that initialises with 0 mutes the
        // console, and the console tests after it would capture nothing.
        InitFlags = INIT_FLAG_DEBUG_LOG;
        DebugLogEnabled = 0;
        ConsoleMuted = 0;
        ConsoleOutputOff = 0;
        DebugLogFilePath[0] = '\0';
        PrevDebugLogFilePath[0] = '\0';
        // An exit whose name matches no record empties the profiler's stack. This comes after the
        // path is cleared, so the error lines do not go to an earlier test's log.
        while (ProfilerDepth() > 0)
            ProfilerExit("");
    }
    // What ZELTA_Initialize does with the logs, then the OS services' copy of the mute flag.
    void Initialize(uint32_t flags)
    {
        CoreConfigureLogsForInitialize(flags, false);
        // The console output flag is separate from ConsoleMuted, and the tests have no OS services
        // start-up to copy it.
        ConsoleOutputOff = ConsoleMuted;
    }
    std::string Log() const { return ReadFile(DebugLogFilePath); }

    vntest::TestMachine machine_;
};

TEST_F(LogTest, LogFileIsTheMachinesTempZeltaLog)
{
    Initialize(31);
    EXPECT_EQ(fs::path(DebugLogFilePath), machine_.dir() / "fs" / "Windows" / "Temp" / "zelta.log");
    EXPECT_TRUE(fs::exists(DebugLogFilePath));
    struct stat info{};
    ASSERT_EQ(::stat(DebugLogFilePath, &info), 0);
    // Only the permission bits are compared: the owner may read and write, others have no access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogTest, LocatedDebugLineHasTimeFileNameAndFourDigitLine)
{
    Initialize(31);
    EXPECT_EQ(LogDebug("../../core/sub/Example.cpp", 7, "Example: value=%d", 42), 1);
    // Folders are cut off at backslashes as well as slashes, and four digits are a minimum: 7
    // becomes 0007 while 12345 keeps all five.
    EXPECT_EQ(LogDebug("..\\..\\core\\sub\\Win.cpp", 12345, "x"), 1);
    // Without a file name the line number is dropped as well, leaving only the time before the
    // text.
    EXPECT_EQ(LogInfo(nullptr, 7, "bare %s", "text"), 1);
    std::string log = Log();
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(^Debug: \d\d:\d\d:\d\d\.\d{3}:Example\.cpp\(0007\):Example: value=42\n)")))
        << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\nDebug: \d\d:\d\d:\d\d\.\d{3}:Win\.cpp\(12345\):x\n)"))) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\nInfo: \d\d:\d\d:\d\d\.\d{3}:bare text\n$)"))) << log;
}

TEST_F(LogTest, PercentInFileNameStaysLiteral)
{
    Initialize(31);
    // Pasted into a format string, this name's %s and %n would be taken as conversions and read
    // arguments that were not passed.
    LogDebug("dir/odd%s%n.cpp", 1, "ok");
    EXPECT_NE(Log().find("odd%s%n.cpp(0001):ok"), std::string::npos);
}

TEST_F(LogTest, LocatedLoggersFollowTheirFlagBits)
{
    Initialize(1);  // Info only: paths set up, no debug log
    EXPECT_EQ(LogError(__FILE__, 1, "e"), 0);
    EXPECT_EQ(LogWarning(__FILE__, 1, "w"), 0);
    EXPECT_EQ(LogInfo(__FILE__, 1, "i"), 1);
    // The Info bit alone lets LogDebug through as well. DebugLogMessage depends on the debug log
    // being enabled, so the next call is turned away.
    EXPECT_EQ(LogDebug(__FILE__, 1, "d"), 1);
    EXPECT_EQ(DebugLogMessage(LOG_LEVEL_DEBUG, "hidden"), 0);
    std::string log = Log();
    EXPECT_EQ(log.find("Error:"), std::string::npos);
    EXPECT_NE(log.find("Info: "), std::string::npos);
    EXPECT_EQ(log.find("hidden"), std::string::npos);
}

TEST_F(LogTest, FlagWordsThirtyOneZeroThirtyOne)
{
    Initialize(31);
    EXPECT_EQ(DebugLogMessage(LOG_LEVEL_DEBUG, "first"), 1);

    // A word of 0 mutes the console and stops DebugLogMessage but does not replace the saved
    // flags. The located loggers follow those flags, still 31, and so keep writing.
    Initialize(0);
    EXPECT_EQ(ConsoleMuted, 1);
    EXPECT_EQ(InitFlags, 31u);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CoreLogMessage(LOG_LEVEL_ERROR, "silent error");
    CoreLogMessage(LOG_LEVEL_INFO, "silent info");
    CoreConsolePrint(0, "silent print");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(DebugLogMessage(LOG_LEVEL_DEBUG, "muted"), 0);
    EXPECT_EQ(LogError(__FILE__, 1, "still error"), 1);
    EXPECT_EQ(LogWarning(__FILE__, 1, "still warning"), 1);
    EXPECT_EQ(LogInfo(__FILE__, 1, "still info"), 1);
    EXPECT_EQ(LogDebug(__FILE__, 1, "still debug"), 1);
    ProfilerEnter("Muted");
    ProfilerExit("Muted");

    // A refresh re-initialises with the saved word: no rotation while it runs.
    CoreConfigureLogsForInitialize(InitFlags, true);
    // Repeats the copy that Initialize makes, since this call goes straight to the core function.
    ConsoleOutputOff = ConsoleMuted;
    EXPECT_EQ(DebugLogMessage(LOG_LEVEL_DEBUG, "again"), 1);
    EXPECT_EQ(ConsoleMuted, 1) << "the console stays muted for the life of the process";

    std::string log = Log();
    // Finding "first" here shows that neither the word 0 nor the refresh emptied or moved the log.
    for (const char* text : {"first", "still error", "still warning", "still info", "still debug",
                             "PROFILER ENTER FUNCTION Muted", "PROFILER EXIT FUNCTION Muted 0 ms", "again"})
        EXPECT_NE(log.find(text), std::string::npos) << text;
    // The search is case-sensitive and includes the newline, so the profiler's "Muted" lines do
    // not count as the suppressed message.
    EXPECT_EQ(log.find("muted\n"), std::string::npos);
}

TEST_F(LogTest, FlagWordEightFirstWritesNowhere)
{
    // The word 8 enables the debug log without setting up the file paths, which the word 1 does.
    Initialize(8);
    EXPECT_EQ(DebugLogEnabled, 1);
    EXPECT_STREQ(DebugLogFilePath, "");
    // The result 1 says that the message passed the flag, not that it reached a file.
    EXPECT_EQ(DebugLogMessage(LOG_LEVEL_DEBUG, "lost"), 1);
    EXPECT_FALSE(fs::exists(machine_.dir() / "fs" / "Windows" / "Temp" / "zelta.log"));
}

TEST_F(LogTest, RotationMovesThePreviousLogAside)
{
    Initialize(1);
    fs::path prev = PrevDebugLogFilePath;
    char module[512];
    // The module is looked up from the address of a library function, so the expected folder is
    // that of the module holding the logger, even when it is not the test program.
    WinGetModuleFileName(WinModuleFromAddress(reinterpret_cast<const void*>(&SetupDebugLogPaths)), module,
                         sizeof module);
    EXPECT_EQ(prev, fs::path(module).parent_path() / "log" / "zelta_prev.log");

    // Without the log folder the old log is simply emptied.
    LogInfo(__FILE__, 1, "one");
    // Each initialisation rotates, so calling it again stands for the next start of the program.
    Initialize(1);
    EXPECT_EQ(Log(), "");
    // Rotation does not create the log folder by itself; the test has to make it before a previous
    // log can be kept.
    EXPECT_FALSE(fs::exists(prev));

    fs::create_directories(prev.parent_path());
    std::ofstream(prev) << "older copy\n";
    LogInfo(__FILE__, 1, "two");
    Initialize(1);
    EXPECT_EQ(Log(), "");
    EXPECT_NE(ReadFile(prev).find("two"), std::string::npos);
    // The previous copy is replaced and not appended to, so one older log is kept at a time.
    EXPECT_EQ(ReadFile(prev).find("older copy"), std::string::npos);
}

TEST_F(LogTest, PlantedSymlinkIsNotFollowed)
{
    fs::path log = machine_.dir() / "fs" / "Windows" / "Temp" / "zelta.log";
    fs::path victim = machine_.dir() / "victim.txt";
    std::ofstream(victim) << "precious\n";
    // Nothing has been initialised yet, so the Temp folder must be made before a link can be put
    // in it.
    fs::create_directories(log.parent_path());

    // Planted before start-up: removed, and a fresh owner-only file is begun.
    fs::create_symlink(victim, log);
    Initialize(31);
    LogInfo(__FILE__, 1, "line");
    EXPECT_FALSE(fs::is_symlink(log));
    // Rotation could have emptied the target through the link, and the line could have been added
    // to it; unchanged text rules out both.
    EXPECT_EQ(ReadFile(victim), "precious\n");

    // Planted while running: the line is dropped rather than written through the link.
    fs::remove(log);
    fs::create_symlink(victim, log);
    // The located loggers and DebugLogMessage are tried separately, as each has its own way to the
    // file.
    LogInfo(__FILE__, 1, "through link");
    DebugLogMessage(LOG_LEVEL_DEBUG, "through link");
    EXPECT_EQ(ReadFile(victim), "precious\n");
}

// A FIFO planted at the log's place takes no line and never holds the caller: not with a
// reader at its other end, nor without one (the child's alarm is a watchdog that fires only
// when a call waits).
TEST_F(LogTest, PlantedFifoTakesNoLineAndNeverBlocks)
{
    Initialize(31);
    const fs::path log = DebugLogFilePath;
    fs::remove(log);
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    // O_NONBLOCK lets the reader open without waiting for a writer. With a reader present, a
    // writer's open would succeed, so here a line really could enter the FIFO.
    const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    LogInfo(__FILE__, 1, "into the fifo");
    DebugLogMessage(LOG_LEVEL_DEBUG, "into the fifo");
    char buffer[64];
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    // Both harmless results pass: 0 when no writer has the FIFO open, and -1 when one has it open
    // but has sent nothing.
    ASSERT_LE(n, 0) << "a line went into the FIFO";

    // The reader is closed by now, so an ordinary open for writing would wait for one. The refresh
    // is tried too, because it also handles the log file.
    const int status = vntest::RunInChild([] {
        ::alarm(30);
        LogInfo(__FILE__, 1, "no reader");
        DebugLogMessage(LOG_LEVEL_DEBUG, "no reader");
        CoreConfigureLogsForInitialize(INIT_FLAG_DEBUG_LOG, true);
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::is_fifo(log));
}

TEST_F(LogTest, LongTextsAreCut)
{
    Initialize(31);
    std::string longText(2000, 'x');
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s", longText.c_str());
    LogInfo(nullptr, 1, "%s", longText.c_str());
    std::istringstream lines(Log());
    std::string line;
    std::getline(lines, line);
    // The limit covers the message alone: 7 characters of prefix and 255 of text make 262.
    EXPECT_EQ(line.size(), std::string("Debug: ").size() + 255);
    std::getline(lines, line);
    // Here the 511 include the time stamp. "00:00:00.000:" takes 13 of them, so 498 of the 2000
    // letters remain.
    EXPECT_EQ(line.size(), std::string("Info: ").size() + 511);
}

TEST_F(LogTest, LevelNames)
{
    struct Case { int32_t level; const char* file; const char* console; };
    // The two tables differ at the ends: level 0 has a name in the file but none on the console,
    // and level 200 is Profile in the file but Unknown on the console.
    for (const Case& c : {Case{0, "Unknown", nullptr}, Case{1, "Info", "Info"}, Case{2, "Warning", "Warning"},
                          Case{3, "Error", "Error"}, Case{100, "Debug", "Debug"},
                          Case{200, "Profile", "Unknown"}, Case{7, "Unknown", "Unknown"}}) {
        EXPECT_STREQ(FileLevelName(c.level), c.file) << c.level;
        if (c.console == nullptr)
            EXPECT_EQ(ConsoleLevelName(c.level), nullptr);
        else
            EXPECT_STREQ(ConsoleLevelName(c.level), c.console) << c.level;
    }
}

TEST_F(LogTest, ConsoleSinkRoutesErrorsToStandardError)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CoreLogMessage(LOG_LEVEL_ERROR, "bad %d", 1);
    CoreLogMessage(LOG_LEVEL_UNKNOWN, "plain");
    CoreLogMessage(LOG_LEVEL_PROFILE, "prof");
    CoreConsolePrint(LOG_LEVEL_INFO, "raw");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: bad 1\n");
    // The unnamed level gets no prefix but still ends its line, while CoreConsolePrint adds
    // neither prefix nor newline, so "raw" ends the capture.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain\nUnknown: prof\nraw");
}

TEST_F(LogTest, MemoryWarnings)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(CoreMalloc(0), nullptr);
    CoreFree(nullptr);
    // The checked variant reports null through its result and prints nothing; the captured text
    // holds only the warnings of the other two calls.
    EXPECT_EQ(CoreFreeChecked(nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: CoreMalloc: Attempted to allocate ZERO bytes - returning NULL...\n"
              "Warning: CoreFree: Attempted to free NULL pointer...\n");
    auto* block = static_cast<uint8_t*>(CoreMallocZero(64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(block[i], 0);
    EXPECT_EQ(CoreFreeChecked(block), 0);
}

TEST_F(LogTest, TimeString)
{
    char buffer[32];
    EXPECT_EQ(GetLogTimeString(nullptr, 32), nullptr);
    EXPECT_EQ(GetLogTimeString(buffer, 0), nullptr);
    std::strcpy(buffer, "junk");
    // The time takes 12 characters and a terminator, so 12 bytes are one short: the buffer is
    // emptied, which the "junk" put there makes visible, and still returned.
    EXPECT_EQ(GetLogTimeString(buffer, 12), buffer);
    EXPECT_STREQ(buffer, "");
    GetLogTimeString(buffer, 13);
    // The virtual clock starts at midnight UTC; the default machine is on UTC.
    EXPECT_STREQ(buffer, "00:00:00.000");
    // 3,723,004 ms is one hour (3,600,000), two minutes (120,000), three seconds (3,000) and 4 ms.
    WinSleep(3723004);
    GetLogTimeString(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "01:02:03.004");
}

TEST_F(LogTest, ProfilerOutOfOrderExits)
{
    Initialize(31);
    // Collects the exit and error lines without the 9 characters of "Profile: ", then empties the
    // log, so each call returns only what was written since the one before.
    auto profileLines = [&] {
        std::vector<std::string> out;
        std::istringstream lines(Log());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Profile: PROFILER ", 0) == 0 && line.find("ENTER") == std::string::npos)
                out.push_back(line.substr(9));
        std::ofstream(DebugLogFilePath, std::ios::trunc).close();
        return out;
    };

    ProfilerEnter("B");
    ProfilerEnter("A");
    WinSleep(25);
    // A lies above B, so A is reported and dropped, then B is found below it and closed with its
    // full 25 ms. A gets no exit line.
    ProfilerExit("B");
    EXPECT_EQ(profileLines(), (std::vector<std::string>{
                                  "PROFILER ERROR - B expected at top of stack, A found instead",
                                  "PROFILER EXIT FUNCTION B 25 ms"}));
    EXPECT_EQ(ProfilerDepth(), 0u);

    ProfilerEnter("A");
    // B was never entered: the search discards A on its way down and ends with an empty stack,
    // which costs a second error line.
    ProfilerExit("B");
    EXPECT_EQ(profileLines(), (std::vector<std::string>{
                                  "PROFILER ERROR - B expected at top of stack, A found instead",
                                  "PROFILER ERROR - B not found in stack"}));
    EXPECT_EQ(ProfilerDepth(), 0u);

    // With nothing on the stack there is no wrong top to report, only the failed search.
    ProfilerExit("B");
    EXPECT_EQ(profileLines(), (std::vector<std::string>{"PROFILER ERROR - B not found in stack"}));

    // A record keeps 127 characters of a name: an exit naming the same 127 and more matches it,
    // one naming a prefix does not; records popped and taken again keep their own names.
    const std::string longName(140, 'n');
    // Equal to longName in the 127 characters a record keeps and different after them, so this
    // exit must still match.
    const std::string sameKept = longName.substr(0, 127) + "other";
    for (int round = 0; round < 40; ++round) {
        ProfilerEnter(longName.c_str());
        ProfilerEnter("AB");
        ProfilerExit("AB");
        ProfilerExit(sameKept.c_str());
    }
    const std::vector<std::string> lines = profileLines();
    // Two exits in each of 40 rounds make 80 lines; an error in any round would add to the count.
    ASSERT_EQ(lines.size(), 80u);
    EXPECT_EQ(lines[78], "PROFILER EXIT FUNCTION AB 0 ms");
    // The line shows the name given to the exit call in full, "other" included, and not the 127
    // characters kept in the record.
    EXPECT_EQ(lines[79], "PROFILER EXIT FUNCTION " + sameKept + " 0 ms");
    EXPECT_EQ(ProfilerDepth(), 0u);
    ProfilerEnter("AB");
    // A is a prefix of AB, so a comparison limited to the shorter name would wrongly match here.
    ProfilerExit("A");
    EXPECT_EQ(profileLines(), (std::vector<std::string>{"PROFILER ERROR - A expected at top of stack, AB found instead",
                                                        "PROFILER ERROR - A not found in stack"}));
    ProfilerEnter(longName.c_str());
    // The same check at length: 100 characters against a kept name of 127 must not match.
    ProfilerExit(longName.substr(0, 100).c_str());
    EXPECT_EQ(ProfilerDepth(), 0u);
    EXPECT_EQ(profileLines().back(), "PROFILER ERROR - " + longName.substr(0, 100) + " not found in stack");
}

TEST_F(LogTest, ProfilerWritesWhateverTheFlags)
{
    Initialize(1);
    // The first call sets up the file path without the debug log, and this one mutes the console;
    // the profiler's lines reach the file in spite of both.
    Initialize(0);
    ProfilerEnter("Quiet");
    ProfilerExit("Quiet");
    EXPECT_NE(Log().find("Profile: PROFILER ENTER FUNCTION Quiet\nProfile: PROFILER EXIT FUNCTION Quiet 0 ms\n"),
              std::string::npos);
}

}  // namespace
