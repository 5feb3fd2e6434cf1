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

// What a watch of a folder above a watched one looks for: the folder below renamed away, or a
// link standing for it replaced.
constexpr uint32_t kParentChanges = WIN_FILE_NOTIFY_CHANGE_DIR_NAME | WIN_FILE_NOTIFY_CHANGE_FILE_NAME;

struct FolderWatch {
    std::string folder;  // the folder watched: the one asked for, or the deepest one of its path there
    uint32_t filter = 0;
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

// The folder above, or an empty text at the top. The root is a folder of its own: folders that
// share nothing else are watched up to it.
std::string ParentFolder(const std::string& folder)
{
    const size_t cut = folder.find_last_of("\\/");
    if (cut == 0 && folder.size() > 1)
        return folder.substr(0, 1);
    if (cut == std::string::npos || cut == 0)
        return {};
    return WithoutTrailingSeparators(folder.substr(0, cut));
}

// True when folder is base or lies below it.
bool IsWithin(const std::string& folder, const std::string& base)
{
    if (base.empty() || folder.size() < base.size())
        return false;
    for (size_t i = 0; i < base.size(); ++i)
        if (folder[i] != base[i] && !(IsSeparator(folder[i]) && IsSeparator(base[i])))
            return false;
    return folder.size() == base.size() || IsSeparator(base.back()) || IsSeparator(folder[base.size()]);
}

// The deepest folder all the folders lie in (the drive's root on Windows), or none.
std::string SharedFolder(const std::vector<std::string>& folders)
{
    std::string shared = folders.empty() ? std::string() : WithoutTrailingSeparators(folders.front());
    for (const std::string& folder : folders)
        while (!shared.empty() && !IsWithin(WithoutTrailingSeparators(folder), shared))
            shared = ParentFolder(shared);
    return shared;
}

// The watch of folder for the filter's changes, armed; false when neither it nor a folder above
// it can be watched.
bool ArmFolder(std::string folder, uint32_t filter)
{
    folder = WithoutTrailingSeparators(std::move(folder));
    while (!folder.empty()) {
        auto kept = std::find_if(g_watches.watches.begin(), g_watches.watches.end(),
                                 [&](const FolderWatch& w) { return w.folder == folder; });
        if (kept != g_watches.watches.end()) {
            if ((kept->filter & filter) == filter && (kept->armed || WinFindNextChangeNotification(kept->handle))) {
                kept->armed = true;
                return true;
            }
            // Gone from its place (a folder there now is another one), or watched for less.
            filter |= kept->filter;
            WinFindCloseChangeNotification(kept->handle);
            g_watches.watches.erase(kept);
        }
        WinHandle handle = WinFindFirstChangeNotification(folder.c_str(), 0, filter);
        if (handle != WIN_INVALID_HANDLE_VALUE) {
            g_watches.watches.push_back({folder, filter, handle, true});
            return true;
        }
        const uint32_t error = WinGetLastError();
        if (error != WIN_ERROR_FILE_NOT_FOUND && error != WIN_ERROR_PATH_NOT_FOUND && error != WIN_ERROR_DIRECTORY)
            return false;
        folder = ParentFolder(folder);
    }
    return false;
}

// The folder's content, and the folders above it up to the one all watched folders share: one of
// them renamed puts another folder at the path.
bool ArmFolderAndItsParents(const std::string& folder, const std::string& shared)
{
    if (folder.empty() || !ArmFolder(folder, kWatchedChanges))
        return false;
    for (std::string parent = ParentFolder(WithoutTrailingSeparators(folder)); IsWithin(parent, shared);
         parent = ParentFolder(parent))
        if (!ArmFolder(parent, kParentChanges))
            return false;
    return true;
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
    return ParentFolder(file);
}

void ArmAliasFolderWatches(const std::vector<std::string>& folders, uint64_t registryGeneration,
                           const char* dataDirectory)
{
    for (FolderWatch& watch : g_watches.watches)
        watch.armed = false;
    bool all = registryGeneration != 0 && registryGeneration != UINT64_MAX && dataDirectory != nullptr;
    // As the machine's paths: the registry names install folders the Windows way, the others come
    // expanded, and the folder they share is found only among paths of one form.
    std::vector<std::string> mapped;
    mapped.reserve(folders.size());
    for (const std::string& folder : folders)
        mapped.push_back(MapLibraryPath(folder.c_str()));
    const std::string shared = SharedFolder(mapped);
    for (const std::string& folder : mapped)
        all = all && ArmFolderAndItsParents(folder, shared);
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
