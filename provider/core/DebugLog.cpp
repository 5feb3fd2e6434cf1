#include "core/DebugLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <algorithm>

#include "winplat/winplat.h"

namespace {

constexpr const char* kEnvSwitch = "DEBUG_LEVEL_OMIPROVIDER";
constexpr const char* kRegistryKey = "SOFTWARE\\Tessaly\\TSLYFCProvider";
constexpr const char* kLogFile = "C:\\Windows\\TEMP\\TSLY_FC_WMIProviderDebugLog.log";
constexpr uint32_t kRegistryValueBytes = 520;

uint8_t g_LogEnabled = 0;
uint8_t g_LogSetupDone = 0;
// The fixed Windows path mapped onto the machine; a machine folder can be longer than 256.
char g_LogPath[4096];
std::mutex g_LogSetupLock;

bool RegistryAsksForLog() {
    WinHKey key = 0;
    if (WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, kRegistryKey, &key) != WIN_ERROR_SUCCESS) return false;
    bool on = false;
    uint8_t data[kRegistryValueBytes] = {};
    uint32_t type = 0;
    uint32_t size = sizeof data;
    if (WinRegQueryValue(key, "Log", &type, data, &size) == WIN_ERROR_SUCCESS && size >= 4) {
        uint32_t value = 0;
        std::memcpy(&value, data, sizeof value);
        if (value == 1) {
            // LogPath must be readable; the file's place does not follow it.
            uint8_t path[kRegistryValueBytes] = {};
            size = sizeof path;
            on = WinRegQueryValue(key, "LogPath", &type, path, &size) == WIN_ERROR_SUCCESS;
        }
    }
    WinRegCloseKey(key);
    return on;
}

bool SetFixedPath() {
    uint32_t n = WinMapPath(kLogFile, g_LogPath, sizeof g_LogPath);
    return n > 0 && n < sizeof g_LogPath;
}

// The log lives in the shared TEMP folder: a link planted at its place is not followed and only
// a regular file is written, opened non-blocking so that a FIFO there cannot hold the caller.
int OpenLogFile() {
    int fd = ::open(g_LogPath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags == -1 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Appends to the owner-only log.
void AppendToLog(const char* p, size_t left) {
    int fd = OpenLogFile();
    if (fd < 0) return;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
}

}  // namespace

bool TSLY_FC_PRVDR_IsLogEnabled() { return g_LogEnabled == 1; }

bool TSLY_FC_PRVDR_FormatLogTime(const struct tm& local, char* out, std::size_t size) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 || local.tm_mon > 11 || local.tm_hour < 0 ||
        local.tm_hour > 23)
        return false;
    int hour = local.tm_hour % 12;
    if (hour == 0) hour = 12;
    const char* half = local.tm_hour < 12 ? "AM" : "PM";
    // The first 19 characters of the standard asctime text, the hour on a 12-hour clock.
    char stamp[32];
    int n = std::snprintf(stamp, sizeof stamp, "%.3s %.3s%3d %.2d:%.2d:%.2d", kDays[local.tm_wday],
                          kMonths[local.tm_mon], local.tm_mday, hour, local.tm_min, local.tm_sec);
    if (n != 19) return false;
    n = std::snprintf(out, size, "%.19s %s", stamp, half);
    return n > 0 && static_cast<std::size_t>(n) < size;
}

extern "C" void TSLY_FC_PRVDR_InitDebugLog(void) {
    std::lock_guard lock(g_LogSetupLock);
    if (g_LogSetupDone == 1) return;
    if (std::getenv(kEnvSwitch) != nullptr || RegistryAsksForLog()) {
        if (SetFixedPath()) g_LogEnabled = 1;
    }
    g_LogSetupDone = 1;
}

extern "C" void TSLY_FC_PRVDR_LogMessage(int level, const char* format, ...) {
    if (g_LogEnabled != 1) return;
    if (level != TSLY_LOG_INFO && level != TSLY_LOG_ERROR && level != TSLY_LOG_DEBUG) return;

    struct tm local {};
    char stamp[32];
    if (!WinLocalTime(WinTime(), &local) || !TSLY_FC_PRVDR_FormatLogTime(local, stamp, sizeof stamp)) return;

    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    // Built without allocating: a line about memory running out must still be written, and the
    // log is called from destructors and from the provider's boundary, where nothing may throw.
    static constexpr char kStars[] = "*************************************************\n";
    static_assert(sizeof kStars == 51);
    const char* kind = level == TSLY_LOG_INFO ? " INFO   ] " : level == TSLY_LOG_DEBUG ? " DEBUG  ] " : " ERROR  ] ";
    const char* stars = level == TSLY_LOG_ERROR ? kStars : "";
    char entry[sizeof message + sizeof stamp + 2 * sizeof kStars + 16];
    const int n = std::snprintf(entry, sizeof entry, "%s[%s%s%s\n%s", stars, stamp, kind, message, stars);
    if (n > 0) AppendToLog(entry, std::min(static_cast<size_t>(n), sizeof entry - 1));
}
