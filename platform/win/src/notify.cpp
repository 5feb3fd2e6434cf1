// Directory change notifications. All handles of the process share one inotify descriptor; a
// handle holds its watch descriptor and its filter, and handles on one folder share the kernel's
// watch, whose mask is the union of theirs. A wait reads whatever the descriptor has queued into
// the signaled flags of the handles each event counts for, so a handle once signaled answers
// without a system call, and a wait over handles that are all quiet is one system call (the
// length of the descriptor's queue).
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.hpp"

namespace winplat {
namespace {

constexpr uint32_t kNameFilters = WIN_FILE_NOTIFY_CHANGE_FILE_NAME | WIN_FILE_NOTIFY_CHANGE_DIR_NAME;
constexpr uint32_t kKnownFilters = kNameFilters | WIN_FILE_NOTIFY_CHANGE_ATTRIBUTES | WIN_FILE_NOTIFY_CHANGE_SIZE |
                                   WIN_FILE_NOTIFY_CHANGE_LAST_WRITE | WIN_FILE_NOTIFY_CHANGE_LAST_ACCESS |
                                   WIN_FILE_NOTIFY_CHANGE_CREATION | WIN_FILE_NOTIFY_CHANGE_SECURITY;
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// The folder itself is gone from its place, or the kernel dropped events: the handle cannot tell
// what changed any more.
constexpr uint32_t kLostEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;
// Windows takes at most this many handles in one wait.
constexpr uint32_t kMaxWaitHandles = 64;

uint32_t InotifyMask(uint32_t filter) {
    uint32_t mask = IN_ONLYDIR | IN_DELETE_SELF | IN_MOVE_SELF;
    if (filter & kNameFilters) mask |= kNameEvents;
    // Time stamps and attributes set by hand come as attribute events.
    if (filter & (WIN_FILE_NOTIFY_CHANGE_ATTRIBUTES | WIN_FILE_NOTIFY_CHANGE_LAST_WRITE |
                  WIN_FILE_NOTIFY_CHANGE_LAST_ACCESS | WIN_FILE_NOTIFY_CHANGE_CREATION |
                  WIN_FILE_NOTIFY_CHANGE_SECURITY))
        mask |= IN_ATTRIB;
    if (filter & (WIN_FILE_NOTIFY_CHANGE_SIZE | WIN_FILE_NOTIFY_CHANGE_LAST_WRITE)) mask |= IN_MODIFY;
    if (filter & WIN_FILE_NOTIFY_CHANGE_LAST_ACCESS) mask |= IN_ACCESS;
    return mask;
}

// inotify tells files and folders apart only in the event. The kernel's watch asks for what all
// handles on the folder want, so an event counts for a handle only when its own mask asks for it.
bool Counts(uint32_t event, uint32_t filter) {
    if (event & kLostEvents) return true;
    if (event & kNameEvents)
        return (filter & ((event & IN_ISDIR) ? WIN_FILE_NOTIFY_CHANGE_DIR_NAME : WIN_FILE_NOTIFY_CHANGE_FILE_NAME)) != 0;
    return (event & InotifyMask(filter)) != 0;
}

uint32_t ErrorOf(int error) {
    switch (error) {
    case ENOENT: return WIN_ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return WIN_ERROR_DIRECTORY;
    case EACCES:
    case EPERM: return WIN_ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return WIN_ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
    case ENOSPC:
    case ENOMEM: return WIN_ERROR_NOT_ENOUGH_MEMORY;
    default: return WIN_ERROR_INVALID_PARAMETER;
    }
}

class ChangeNotification final : public WinObject {
public:
    ChangeNotification(uint32_t filter, std::string path)
        : filter_(filter), mask_(InotifyMask(filter)), path_(std::move(path)) {}
    ~ChangeNotification() override;
    ChangeNotification(const ChangeNotification&) = delete;
    ChangeNotification& operator=(const ChangeNotification&) = delete;

    uint32_t mask() const { return mask_; }
    const std::string& path() const { return path_; }
    bool signaled() const { return signaled_.load(std::memory_order_acquire); }
    bool gone() const { return gone_.load(std::memory_order_acquire); }

    // Whether the event signaled the handle.
    bool take(uint32_t event) {
        if (event & kLostEvents) gone_.store(true, std::memory_order_release);
        if (!Counts(event, filter_)) return false;
        signaled_.store(true, std::memory_order_release);
        return true;
    }
    void rearmed() { signaled_.store(false, std::memory_order_release); }
    // Its kernel watch is no longer this process's: in a forked child, or removed by the kernel.
    void detach(bool lost) {
        wd = -1;
        if (lost) take(IN_IGNORED);
    }

    int wd = -1;  // under the notifier's mutex

private:
    const uint32_t filter_;
    const uint32_t mask_;
    const std::string path_;
    std::atomic<bool> signaled_{false};
    std::atomic<bool> gone_{false};
};

struct KernelWatch {
    uint32_t mask = 0;  // as the kernel has it
    std::vector<ChangeNotification*> handles;
};

// The process's descriptor, made on first use and closed with its last watch, and the watches
// on it. A forked child is another process: reading the descriptor it shares with its parent
// would take the parent's events, so there every inherited handle counts as gone and a new
// handle makes a new descriptor. Never destroyed: a handle may be closed while the process ends.
struct Notifier {
    std::mutex mutex;
    int fd = -1;
    std::unordered_map<int, KernelWatch> watches;
    // One wake descriptor per wait blocked outside the mutex: a read by another thread may take
    // the events the blocked one waits for.
    std::vector<int> sleepers;
};
Notifier& gNotifier = *new Notifier;

void ForgetInheritedHandles() {
    Notifier& n = gNotifier;
    for (auto& [wd, watch] : n.watches)
        for (ChangeNotification* handle : watch.handles) handle->detach(true);
    n.watches.clear();
    if (n.fd >= 0) ::close(n.fd);
    n.fd = -1;
    for (int wake : n.sleepers) ::close(wake);
    n.sleepers.clear();
}

const bool gAtFork = [] {
    ::pthread_atfork([] { gNotifier.mutex.lock(); }, [] { gNotifier.mutex.unlock(); },
                     [] {
                         ForgetInheritedHandles();
                         gNotifier.mutex.unlock();
                     });
    return true;
}();

// Whether the event signaled a handle.
bool DeliverLocked(Notifier& n, const inotify_event& event) {
    bool signaled = false;
    if (event.mask & IN_Q_OVERFLOW) {
        for (auto& [wd, watch] : n.watches)
            for (ChangeNotification* handle : watch.handles) signaled |= handle->take(event.mask);
        return signaled;
    }
    const auto watch = n.watches.find(event.wd);
    if (watch == n.watches.end()) return false;  // closed since
    for (ChangeNotification* handle : watch->second.handles) signaled |= handle->take(event.mask);
    if (event.mask & IN_IGNORED) {
        for (ChangeNotification* handle : watch->second.handles) handle->detach(false);
        n.watches.erase(watch);
    }
    return signaled;
}

// Reads every event waiting.
void DrainLocked(Notifier& n) {
    if (n.fd < 0) return;
    // Asking for the queue's length is the cheapest look at a quiet descriptor.
    if (int queued = 0; ::ioctl(n.fd, FIONREAD, &queued) == 0 && queued == 0) return;
    alignas(inotify_event) char buffer[4096];
    bool signaled = false;
    for (;;) {
        const ssize_t got = ::read(n.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            signaled |= DeliverLocked(n, event);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
    if (!signaled) return;
    const uint64_t one = 1;
    for (int wake : n.sleepers) (void)!::write(wake, &one, sizeof one);
}

uint32_t AttachLocked(Notifier& n, ChangeNotification* handle) {
    if (n.fd < 0 && (n.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) < 0) return ErrorOf(errno);
    // The same folder gives the same watch descriptor: widen its mask, never narrow it.
    const int wd = ::inotify_add_watch(n.fd, handle->path().c_str(), handle->mask() | IN_MASK_ADD);
    if (wd < 0) return ErrorOf(errno);
    KernelWatch& watch = n.watches[wd];
    watch.mask |= handle->mask();
    watch.handles.push_back(handle);
    handle->wd = wd;
    return WIN_ERROR_SUCCESS;
}

// The watch asks the kernel for no more than its handles want, while its folder is at their path.
void NarrowLocked(Notifier& n, int wd, KernelWatch& watch) {
    uint32_t mask = 0;
    for (const ChangeNotification* handle : watch.handles) {
        if (handle->gone()) return;
        mask |= handle->mask();
    }
    if (mask == watch.mask) return;
    const std::string& path = watch.handles.front()->path();
    const int placed = ::inotify_add_watch(n.fd, path.c_str(), mask);
    if (placed == wd) {
        watch.mask = mask;
    } else if (placed >= 0) {
        // Another folder is at the path now: leave it as it was.
        const auto other = n.watches.find(placed);
        if (other == n.watches.end())
            ::inotify_rm_watch(n.fd, placed);
        else
            ::inotify_add_watch(n.fd, path.c_str(), other->second.mask);
    }
}

void DetachLocked(Notifier& n, ChangeNotification* handle) {
    if (handle->wd < 0) return;
    const int wd = handle->wd;
    handle->wd = -1;
    const auto watch = n.watches.find(wd);
    if (watch == n.watches.end()) return;
    auto& handles = watch->second.handles;
    handles.erase(std::find(handles.begin(), handles.end(), handle));
    if (!handles.empty()) return NarrowLocked(n, wd, watch->second);
    ::inotify_rm_watch(n.fd, wd);
    n.watches.erase(watch);
}

// The descriptor lives while it has watches: a process that watches nothing holds none.
ChangeNotification::~ChangeNotification() {
    Notifier& n = gNotifier;
    std::lock_guard lock(n.mutex);
    DetachLocked(n, this);
    if (n.fd < 0 || !n.watches.empty() || !n.sleepers.empty()) return;
    ::close(n.fd);
    n.fd = -1;
}

ChangeNotification* AsChangeNotification(WinHandle handle) {
    if (handle == nullptr || handle == WIN_INVALID_HANDLE_VALUE) return nullptr;
    return dynamic_cast<ChangeNotification*>(handle);
}

int FirstSignaled(ChangeNotification* const* handles, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (handles[i]->signaled()) return static_cast<int>(i);
    return -1;
}

// How often a blocked wait that has no wake descriptor looks again.
constexpr int kUnwokenLookMs = 20;

// Blocks until the descriptor has news, another thread's read has signaled a handle, or wait
// milliseconds (-1: no end) pass. The caller holds lock; it is held again on return.
int BlockLocked(Notifier& n, std::unique_lock<std::mutex>& lock, int wait) {
    n.sleepers.reserve(n.sleepers.size() + 1);
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        // Out of descriptors the wait has no wake of its own: it looks again now and then, as
        // another thread's read may take its events.
        pollfd fd{n.fd, POLLIN, 0};
        lock.unlock();
        const int error = ::poll(&fd, 1, wait < 0 ? kUnwokenLookMs : std::min(wait, kUnwokenLookMs)) < 0 ? errno : 0;
        lock.lock();
        return error == EINTR ? 0 : error;
    }
    n.sleepers.push_back(wake);
    pollfd fds[] = {{n.fd, POLLIN, 0}, {wake, POLLIN, 0}};
    lock.unlock();
    const int error = ::poll(fds, 2, wait) < 0 ? errno : 0;
    lock.lock();
    n.sleepers.erase(std::find(n.sleepers.begin(), n.sleepers.end(), wake));
    ::close(wake);
    return error == EINTR ? 0 : error;
}

}  // namespace

bool IsChangeNotification(WinHandle handle) {
    return AsChangeNotification(handle) != nullptr;
}

uint32_t WaitForChangeNotifications(uint32_t count, const WinHandle* handles, uint32_t timeoutMs) {
    if (count == 0 || count > kMaxWaitHandles || handles == nullptr)
        return Fail(WIN_ERROR_INVALID_PARAMETER, uint32_t(WIN_WAIT_FAILED));
    // On the stack: a wait is made often and should cost the read alone.
    ChangeNotification* watched[kMaxWaitHandles];
    for (uint32_t i = 0; i < count; ++i)
        if ((watched[i] = AsChangeNotification(handles[i])) == nullptr)
            return Fail(WIN_ERROR_INVALID_HANDLE, uint32_t(WIN_WAIT_FAILED));
    // A signaled handle answers at once, once none before it has news.
    const int flagged = FirstSignaled(watched, count);
    if (flagged == 0) return WIN_WAIT_OBJECT_0;
    // The virtual clock does not run while a process waits: a timed wait looks once and moves
    // the clock on, as a sleep does.
    const bool virtualClock = timeoutMs != 0 && timeoutMs != WIN_INFINITE && ClockIsVirtual();
    const bool looksOnce = timeoutMs == 0 || virtualClock || flagged > 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Notifier& n = gNotifier;
    std::unique_lock lock(n.mutex);
    for (;;) {
        DrainLocked(n);
        if (int i = FirstSignaled(watched, count); i >= 0) return WIN_WAIT_OBJECT_0 + static_cast<uint32_t>(i);
        // Only events of kinds the filters leave out: wait on while time is left.
        int wait = -1;
        if (looksOnce) {
            wait = 0;
        } else if (timeoutMs != WIN_INFINITE) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
        }
        if (wait == 0) {
            lock.unlock();
            if (virtualClock) ClockAdvance(timeoutMs);
            return WIN_WAIT_TIMEOUT;
        }
        if (const int error = BlockLocked(n, lock, wait); error != 0)
            return Fail(ErrorOf(error), uint32_t(WIN_WAIT_FAILED));
    }
}

}  // namespace winplat

using namespace winplat;

extern "C" {

WinHandle WinFindFirstChangeNotification(const char* path, WinBool watchSubtree, uint32_t filter) {
    return Entry(WIN_INVALID_HANDLE_VALUE, [&]() -> WinHandle {
        if (path == nullptr || *path == '\0' || filter == 0 || (filter & ~kKnownFilters) != 0)
            return Fail(WIN_ERROR_INVALID_PARAMETER, WIN_INVALID_HANDLE_VALUE);
        if (watchSubtree) return Fail(WIN_ERROR_NOT_SUPPORTED, WIN_INVALID_HANDLE_VALUE);
        auto handle = std::make_unique<ChangeNotification>(filter, MapWindowsPath(path));
        std::lock_guard lock(gNotifier.mutex);
        if (const uint32_t error = AttachLocked(gNotifier, handle.get()); error != WIN_ERROR_SUCCESS)
            return Fail(error, WIN_INVALID_HANDLE_VALUE);
        WinSetLastError(WIN_ERROR_SUCCESS);
        return handle.release();
    });
}

// What happened before the re-arm is dropped; what happens after it stays in the descriptor.
WinBool WinFindNextChangeNotification(WinHandle handle) {
    return Entry(WinBool(0), [&]() -> WinBool {
        ChangeNotification* watch = AsChangeNotification(handle);
        if (watch == nullptr || watch->gone()) return Fail(WIN_ERROR_INVALID_HANDLE, 0);
        std::lock_guard lock(gNotifier.mutex);
        DrainLocked(gNotifier);
        if (watch->gone()) return Fail(WIN_ERROR_INVALID_HANDLE, 0);
        watch->rearmed();
        return 1;
    });
}

WinBool WinFindCloseChangeNotification(WinHandle handle) {
    return Entry(WinBool(0), [&]() -> WinBool {
        ChangeNotification* watch = AsChangeNotification(handle);
        if (watch == nullptr) return Fail(WIN_ERROR_INVALID_HANDLE, 0);
        delete watch;
        return 1;
    });
}

uint32_t WinWaitForMultipleObjects(uint32_t count, const WinHandle* handles, WinBool waitAll, uint32_t timeoutMs) {
    return Entry(uint32_t(WIN_WAIT_FAILED), [&]() -> uint32_t {
        if (waitAll) return Fail(WIN_ERROR_NOT_SUPPORTED, uint32_t(WIN_WAIT_FAILED));
        return WaitForChangeNotifications(count, handles, timeoutMs);
    });
}

}  // extern "C"
