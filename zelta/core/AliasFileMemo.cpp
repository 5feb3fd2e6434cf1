// The alias files' memo: a read answered from it costs a few stat calls instead of the set-up's
// registry look-ups, copy attempt and two shared opens.
#include "core/AliasFileMemo.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "Paths.h"

namespace {

// Longer than any file system's time-stamp tick.
constexpr int64_t kStampTickNs = 50'000'000;

int64_t Nanoseconds(const timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

AliasSetupMemo g_setup;
int64_t g_clockAheadNs = 0;
AliasReadMemo g_read;

}  // namespace

AliasFileStamp StampOfLibraryPath(const char* path)
{
    AliasFileStamp stamp;
    struct stat info{};
    if (path == nullptr || ::stat(MapLibraryPath(path).c_str(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = static_cast<uint64_t>(info.st_dev);
    stamp.inode = static_cast<uint64_t>(info.st_ino);
    stamp.size = static_cast<int64_t>(info.st_size);
    stamp.mtimeNs = Nanoseconds(info.st_mtim);
    stamp.ctimeNs = Nanoseconds(info.st_ctim);
    stamp.directory = S_ISDIR(info.st_mode);
    return stamp;
}

bool NothingAtLibraryPath(const char* path)
{
    struct stat info{};
    return path != nullptr && ::lstat(MapLibraryPath(path).c_str(), &info) != 0 && errno == ENOENT;
}

int64_t AliasMemoClockNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now) + g_clockAheadNs;
}

void SetAliasMemoClockAheadNs(int64_t ahead)
{
    g_clockAheadNs = ahead;
}

bool IsStampRecent(const AliasFileStamp& stamp, int64_t nowNs)
{
    return stamp.exists && (nowNs - stamp.mtimeNs < kStampTickNs || nowNs - stamp.ctimeNs < kStampTickNs);
}

AliasSetupMemo& TheAliasSetupMemo() { return g_setup; }
AliasReadMemo& TheAliasReadMemo() { return g_read; }

void ForgetAliasFileMemos()
{
    g_setup = {};
    g_read = {};
}
