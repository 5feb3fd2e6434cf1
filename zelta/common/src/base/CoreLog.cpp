// Console and file logs. Texts are formatted in fixed buffers and cut, never rejected.
#include "CoreLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KCLIUtils.h"
#include "OSSConsole.h"
#include "winplat/winplat.h"

uint32_t InitFlags = INIT_FLAG_DEBUG_LOG;
int32_t DebugLogEnabled = 0;
int32_t ConsoleMuted = 0;
char DebugLogFilePath[kLogPathSize] = "";
char PrevDebugLogFilePath[kLogPathSize] = "";

namespace {

constexpr size_t kConsoleBuffer = 512;
constexpr size_t kDebugBuffer = 256;
constexpr size_t kLocatedBuffer = 1024;
constexpr size_t kLocatedLine = 511;

uint8_t* g_mpiCfgVersionBuffer = nullptr;

// Owner-only, and only a regular file of its own: the log lives in a shared temporary folder.
int OpenLogFile(const char* path, int extraFlags)
{
    if (path == nullptr || path[0] == '\0')
        return -1;
    int fd = OpenRegularFile(path, O_WRONLY | O_CREAT | extraFlags, 0600);
    if (fd >= 0)
        ::fchmod(fd, 0600);
    return fd;
}

void WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// The located loggers' prefix is used as a format: a '%' in the file name must stay literal.
std::string EscapePercent(const char* text)
{
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        out += *p;
        if (*p == '%')
            out += '%';
    }
    return out;
}

int32_t LocatedLog(int32_t level, const char* file, int32_t line, const char* format, va_list args)
{
    char text[kLocatedBuffer];
    char* prefixed = zeltaReFormat(file, line, format != nullptr ? format : "");
    if (prefixed == nullptr) {
        std::snprintf(text, sizeof text, "%s", "zeltaReFormat Failed");
    } else {
        std::vsnprintf(text, sizeof text, prefixed, args);
        std::free(prefixed);
    }
    text[kLocatedLine] = '\0';
    WriteLogFileLine(level, text);
    return 1;
}

}  // namespace

const char* ConsoleLevelName(int32_t level)
{
    switch (level) {
    case LOG_LEVEL_UNKNOWN: return nullptr;
    case LOG_LEVEL_INFO: return "Info";
    case LOG_LEVEL_WARNING: return "Warning";
    case LOG_LEVEL_ERROR: return "Error";
    case LOG_LEVEL_DEBUG: return "Debug";
    default: return "Unknown";
    }
}

const char* FileLevelName(int32_t level)
{
    switch (level) {
    case LOG_LEVEL_INFO: return "Info";
    case LOG_LEVEL_WARNING: return "Warning";
    case LOG_LEVEL_ERROR: return "Error";
    case LOG_LEVEL_DEBUG: return "Debug";
    case LOG_LEVEL_PROFILE: return "Profile";
    default: return "Unknown";
    }
}

int32_t CoreLogMessage(int32_t level, const char* format, ...)
{
    if (ConsoleOutputOff != 0)
        return 0;  // the console sink writes nothing
    char text[kConsoleBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    OSSConsoleOutput(level, text);
    return 0;
}

int32_t CoreConsolePrint(int32_t level, const char* format, ...)
{
    if (ConsoleMuted != 0)
        return 0;
    char text[kConsoleBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    FILE* stream = level == LOG_LEVEL_ERROR ? stderr : stdout;
    std::fputs(text, stream);
    std::fflush(stream);
    return 0;
}

bool LogFileTakesLines() { return DebugLogFilePath[0] != '\0'; }

void WriteLogFileLine(int32_t level, const char* text)
{
    int fd = OpenLogFile(DebugLogFilePath, O_APPEND);
    if (fd < 0)
        return;
    std::string line = FileLevelName(level);
    line += ": ";
    line += text != nullptr ? text : "";
    line += '\n';
    WriteAll(fd, line);
    ::close(fd);
}

int32_t DebugLogMessage(int32_t level, const char* format, ...)
{
    if (DebugLogEnabled == 0)
        return 0;
    if (!LogFileTakesLines())
        return 1;
    char text[kDebugBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    WriteLogFileLine(level, text);
    return 1;
}

#define ZELTA_LOCATED_LOGGER(Name, Level, Bit)                                      \
    int32_t Name(const char* file, int32_t line, const char* format, ...)          \
    {                                                                               \
        if ((Bit) != 0 && (InitFlags & (Bit)) == 0)                                 \
            return 0;                                                               \
        if (!LogFileTakesLines())                                                   \
            return 1;                                                               \
        va_list args;                                                               \
        va_start(args, format);                                                     \
        int32_t written = LocatedLog(Level, file, line, format, args);              \
        va_end(args);                                                               \
        return written;                                                             \
    }

ZELTA_LOCATED_LOGGER(LogError, LOG_LEVEL_ERROR, INIT_FLAG_ERROR)
ZELTA_LOCATED_LOGGER(LogWarning, LOG_LEVEL_WARNING, INIT_FLAG_WARNING)
ZELTA_LOCATED_LOGGER(LogInfo, LOG_LEVEL_INFO, INIT_FLAG_INFO)
ZELTA_LOCATED_LOGGER(LogDebug, LOG_LEVEL_DEBUG, 0u)

char* GetLogTimeString(char* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return nullptr;
    buffer[0] = '\0';
    if (size <= 12)
        return buffer;
    WinSystemTime now{};
    WinGetLocalTime(&now);
    std::snprintf(buffer, size, "%02u:%02u:%02u.%03u", unsigned{now.Hour}, unsigned{now.Minute},
                  unsigned{now.Second}, unsigned{now.Milliseconds});
    return buffer;
}

char* zeltaReFormat(const char* file, int32_t line, const char* format)
{
    char time[32];
    GetLogTimeString(time, sizeof time);
    std::string prefix = time;
    prefix += ':';
    if (file != nullptr) {
        // Source paths use '/' here; a name walked back to its last separator either way.
        const char* name = file;
        for (const char* p = file; *p != '\0'; ++p)
            if (*p == '\\' || *p == '/')
                name = p + 1;
        char number[16];
        std::snprintf(number, sizeof number, "(%04d):", line);
        prefix += EscapePercent(name);
        prefix += number;
    }
    prefix += format != nullptr ? format : "";
    char* block = static_cast<char*>(std::malloc(prefix.size() + 1));
    if (block != nullptr)
        std::memcpy(block, prefix.c_str(), prefix.size() + 1);
    return block;
}

void SetupDebugLogPaths()
{
    WinMapPath("C:\\Windows\\TEMP\\zelta.log", DebugLogFilePath, sizeof DebugLogFilePath);

    char module[kLogPathSize] = "";
    WinGetModuleFileName(WinModuleFromAddress(reinterpret_cast<const void*>(&SetupDebugLogPaths)),
                         module, sizeof module);
    std::string dir = module;
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
    std::snprintf(PrevDebugLogFilePath, sizeof PrevDebugLogFilePath, "%s/log/zelta_prev.log",
                  dir.c_str());
}

int32_t RotateDebugLogFile(const char* currentPath, const char* previousPath)
{
    if (currentPath == nullptr || previousPath == nullptr)
        return EINVAL;
    std::remove(previousPath);
    if (std::rename(currentPath, previousPath) == 0)
        return 0;
    return (errno == ENOENT || errno == ENOTDIR) ? 0 : errno;
}

void CreateDebugLogFile()
{
    if (DebugLogFilePath[0] == '\0')
        return;
    // A link planted at the fixed path is removed, never written through.
    struct stat info{};
    if (::lstat(DebugLogFilePath, &info) == 0 && S_ISLNK(info.st_mode))
        ::unlink(DebugLogFilePath);
    int fd = OpenLogFile(DebugLogFilePath, O_TRUNC);
    if (fd >= 0)
        ::close(fd);
}

void SetDebugLogEnabled(int32_t enabled) { DebugLogEnabled = enabled; }
int32_t IsDebugLogEnabled() { return DebugLogEnabled; }
void CoreSetConsoleMute(int32_t muted) { ConsoleMuted = muted; }
int32_t CoreGetConsoleMute() { return ConsoleMuted; }

void CoreConfigureLogsForInitialize(uint32_t flags, bool refreshInProgress)
{
    if (flags == 0) {
        DebugLogEnabled = 0;
        ConsoleMuted = 1;
        return;
    }
    InitFlags = flags;
    if ((flags & INIT_FLAG_INFO) != 0 && !refreshInProgress) {
        SetupDebugLogPaths();
        RotateDebugLogFile(DebugLogFilePath, PrevDebugLogFilePath);
        CreateDebugLogFile();
        ProfilerLogFileSetUp();
    }
    if ((flags & INIT_FLAG_DEBUG_LOG) != 0) {
        int fd = OpenLogFile(DebugLogFilePath, O_APPEND);
        if (fd >= 0)
            ::close(fd);
        DebugLogEnabled = 1;
    }
}

uint8_t* GetMpiCfgVersionBuffer() { return g_mpiCfgVersionBuffer; }
void SetMpiCfgVersionBuffer(uint8_t* buffer) { g_mpiCfgVersionBuffer = buffer; }
