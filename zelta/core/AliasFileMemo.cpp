// The alias files' memo: a read answered from it costs a few stat calls instead of the set-up's
// registry look-ups, copy attempt and two shared opens.
#include "core/AliasFileMemo.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include "Paths.h"
#include "winplat/winplat.h"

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
std::atomic<uint64_t> g_stamps{0};

constexpr uint32_t kWatchedChanges = WIN_FILE_NOTIFY_CHANGE_FILE_NAME | WIN_FILE_NOTIFY_CHANGE_DIR_NAME |
                                     WIN_FILE_NOTIFY_CHANGE_ATTRIBUTES | WIN_FILE_NOTIFY_CHANGE_SIZE |
                                     WIN_FILE_NOTIFY_CHANGE_LAST_WRITE;

struct FolderWatch {
    std::string folder;  // the folder watched: the one asked for, or the deepest one of its path there
    WinHandle handle = WIN_INVALID_HANDLE_VALUE;
    bool armed = false;  // armed by the arming under way
};

struct FolderWatches {
    std::vector<FolderWatch> watches;
    std::vector<WinHandle> handles;  // what one wait takes
    bool standing = false;
    bool confirmed = false;
    uint64_t generation = 0;
    std::string dataDirectory;
};

// Never destroyed: the handles stay reachable until the process ends, which closes them.
FolderWatches& g_watches = *new FolderWatches;

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

std::string WithoutTrailingSeparators(std::string folder)
{
    while (folder.size() > 1 && IsSeparator(folder.back()))
        folder.pop_back();
    return folder;
}

void DropFolderWatches()
{
    for (FolderWatch& watch : g_watches.watches)
        WinFindCloseChangeNotification(watch.handle);
    g_watches = {};
}

// The watch of folder, armed; false when neither it nor a folder above it can be watched.
bool ArmFolder(std::string folder)
{
    folder = WithoutTrailingSeparators(std::move(folder));
    while (!folder.empty()) {
        auto kept = std::find_if(g_watches.watches.begin(), g_watches.watches.end(),
                                 [&](const FolderWatch& w) { return w.folder == folder; });
        if (kept != g_watches.watches.end()) {
            if (kept->armed || WinFindNextChangeNotification(kept->handle)) {
                kept->armed = true;
                return true;
            }
            // Gone from its place: a folder there now is another one.
            WinFindCloseChangeNotification(kept->handle);
            g_watches.watches.erase(kept);
        }
        WinHandle handle = WinFindFirstChangeNotification(folder.c_str(), 0, kWatchedChanges);
        if (handle != WIN_INVALID_HANDLE_VALUE) {
            g_watches.watches.push_back({folder, handle, true});
            return true;
        }
        const uint32_t error = WinGetLastError();
        if (error != WIN_ERROR_FILE_NOT_FOUND && error != WIN_ERROR_PATH_NOT_FOUND && error != WIN_ERROR_DIRECTORY)
            return false;
        const size_t cut = folder.find_last_of("\\/");
        if (cut == std::string::npos || cut == 0)
            return false;
        folder = WithoutTrailingSeparators(folder.substr(0, cut));
    }
    return false;
}

}  // namespace

void DropAliasFolderWatches()
{
    DropFolderWatches();
}

uint64_t AliasFileStampsTaken()
{
    return g_stamps.load(std::memory_order_relaxed);
}

std::string AliasFolderOf(const std::string& file)
{
    const size_t cut = file.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : file.substr(0, cut);
}

void ArmAliasFolderWatches(const std::vector<std::string>& folders, uint64_t registryGeneration,
                           const char* dataDirectory)
{
    for (FolderWatch& watch : g_watches.watches)
        watch.armed = false;
    bool all = registryGeneration != 0 && registryGeneration != UINT64_MAX && dataDirectory != nullptr;
    for (const std::string& folder : folders)
        all = all && !folder.empty() && ArmFolder(folder);
    if (!all) {
        DropFolderWatches();
        return;
    }
    // Watches no folder asked for any more are closed.
    std::erase_if(g_watches.watches, [](const FolderWatch& w) {
        if (!w.armed)
            WinFindCloseChangeNotification(w.handle);
        return !w.armed;
    });
    g_watches.handles.clear();
    for (const FolderWatch& watch : g_watches.watches)
        g_watches.handles.push_back(watch.handle);
    g_watches.standing = !g_watches.handles.empty();
    g_watches.confirmed = false;
    g_watches.generation = registryGeneration;
    g_watches.dataDirectory = dataDirectory;
}

void ConfirmAliasReadMemoWatched(bool good)
{
    g_watches.confirmed = good && g_watches.standing;
}

bool AliasFoldersUnchanged(uint64_t registryGeneration, const char* dataDirectory)
{
    if (!g_watches.standing || !g_watches.confirmed || registryGeneration != g_watches.generation ||
        dataDirectory == nullptr || g_watches.dataDirectory != dataDirectory)
        return false;
    const uint32_t wait = WinWaitForMultipleObjects(static_cast<uint32_t>(g_watches.handles.size()),
                                                    g_watches.handles.data(), 0, 0);
    if (wait == WIN_WAIT_TIMEOUT)
        return true;
    // A change, or a wait that failed: the next full read arms again.
    g_watches.confirmed = false;
    return false;
}

AliasFileStamp StampOfLibraryPath(const char* path)
{
    AliasFileStamp stamp;
    g_stamps.fetch_add(1, std::memory_order_relaxed);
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
    g_stamps.fetch_add(1, std::memory_order_relaxed);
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
    DropFolderWatches();
}
