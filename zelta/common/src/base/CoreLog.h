// The library's allocator, its console and file logs, and the profiler trace.
#pragma once

#include <cstddef>
#include <cstdint>

#define ZELTA_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))

// Log levels.
constexpr int32_t LOG_LEVEL_UNKNOWN = 0;
constexpr int32_t LOG_LEVEL_INFO = 1;
constexpr int32_t LOG_LEVEL_WARNING = 2;
constexpr int32_t LOG_LEVEL_ERROR = 3;
constexpr int32_t LOG_LEVEL_DEBUG = 100;
constexpr int32_t LOG_LEVEL_PROFILE = 200;

// Bits of InitFlags.
constexpr uint32_t INIT_FLAG_INFO = 0x1;
constexpr uint32_t INIT_FLAG_WARNING = 0x2;
constexpr uint32_t INIT_FLAG_ERROR = 0x4;
constexpr uint32_t INIT_FLAG_DEBUG_LOG = 0x8;

constexpr size_t kLogPathSize = 512;

extern uint32_t InitFlags;
extern int32_t DebugLogEnabled;
extern int32_t ConsoleMuted;
extern char DebugLogFilePath[kLogPathSize];
extern char PrevDebugLogFilePath[kLogPathSize];

// Memory.
void* CoreMalloc(uint32_t size);
void* CoreMallocZero(uint32_t size);
void CoreFree(void* block);
int32_t CoreFreeChecked(void* block);
// For tests: the nth allocation from now (1 the next) fails once; 0 cancels.
void CoreFailAllocation(uint32_t nth);

// Console channel.
int32_t CoreLogMessage(int32_t level, const char* format, ...) ZELTA_PRINTF(2, 3);
int32_t CoreConsolePrint(int32_t level, const char* format, ...) ZELTA_PRINTF(2, 3);
const char* ConsoleLevelName(int32_t level);  // NULL for level 0

// Log file.
const char* FileLevelName(int32_t level);
int32_t DebugLogMessage(int32_t level, const char* format, ...) ZELTA_PRINTF(2, 3);
int32_t LogError(const char* file, int32_t line, const char* format, ...) ZELTA_PRINTF(3, 4);
int32_t LogWarning(const char* file, int32_t line, const char* format, ...) ZELTA_PRINTF(3, 4);
int32_t LogInfo(const char* file, int32_t line, const char* format, ...) ZELTA_PRINTF(3, 4);
int32_t LogDebug(const char* file, int32_t line, const char* format, ...) ZELTA_PRINTF(3, 4);
char* zeltaReFormat(const char* file, int32_t line, const char* format);
char* GetLogTimeString(char* buffer, uint32_t size);
// Appends one finished line (level name, ": ", text, newline); every line is its own open.
void WriteLogFileLine(int32_t level, const char* text);
// Whether a file line would be written at all: false until the log paths are set up, so the
// writers need not format a line that nothing takes.
bool LogFileTakesLines();

// Log set-up.
void SetupDebugLogPaths();
int32_t RotateDebugLogFile(const char* currentPath, const char* previousPath);
void CreateDebugLogFile();
void SetDebugLogEnabled(int32_t enabled);
int32_t IsDebugLogEnabled();
void CoreSetConsoleMute(int32_t muted);
int32_t CoreGetConsoleMute();
// The log steps that begin every initialisation, from its flag word.
void CoreConfigureLogsForInitialize(uint32_t flags, bool refreshInProgress);

// Profiler.
void ProfilerEnter(const char* name);
void ProfilerExit(const char* name);
uint32_t ProfilerDepth();
// Called once the log file is set up: the open records entered without it start now.
void ProfilerLogFileSetUp();

// The MPI configuration routines keep their version buffer here.
uint8_t* GetMpiCfgVersionBuffer();
void SetMpiCfgVersionBuffer(uint8_t* buffer);

#define ZLOG_ERROR(...) LogError(__FILE__, __LINE__, __VA_ARGS__)
#define ZLOG_WARNING(...) LogWarning(__FILE__, __LINE__, __VA_ARGS__)
#define ZLOG_INFO(...) LogInfo(__FILE__, __LINE__, __VA_ARGS__)
#define ZLOG_DEBUG(...) LogDebug(__FILE__, __LINE__, __VA_ARGS__)
