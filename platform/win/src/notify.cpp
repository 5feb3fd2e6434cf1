// Directory change notifications: one inotify descriptor per handle. What the descriptor reports
// is read into the handle's signaled flag, so a handle once signaled answers without a system
// call, and a wait over handles that are all quiet is one poll().
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>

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

// inotify tells files and folders apart only in the event.
bool Counts(uint32_t event, uint32_t filter) {
    if (event & kLostEvents) return true;
    if (event & kNameEvents)
        return (filter & ((event & IN_ISDIR) ? WIN_FILE_NOTIFY_CHANGE_DIR_NAME : WIN_FILE_NOTIFY_CHANGE_FILE_NAME)) != 0;
    return true;  // the mask asked for no other kind than the filter's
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

class ChangeNotification;

// The live handles. A forked child is another process: reading the descriptors it shares with
// its parent would take the parent's events, so there every inherited handle counts as gone.
// Never destroyed: a handle may be closed while the process ends.
std::mutex& gLiveMutex = *new std::mutex;
std::set<ChangeNotification*>& gLive = *new std::set<ChangeNotification*>;
void ForgetInheritedHandles();
const bool gAtFork = [] {
    ::pthread_atfork([] { gLiveMutex.lock(); }, [] { gLiveMutex.unlock(); },
                     [] {
                         ForgetInheritedHandles();
                         gLiveMutex.unlock();
                     });
    return true;
}();

class ChangeNotification : public WinObject {
public:
    ChangeNotification(int fd, uint32_t filter) : fd_(fd), filter_(filter) {
        std::lock_guard lock(gLiveMutex);
        gLive.insert(this);
    }
    ~ChangeNotification() override {
        {
            std::lock_guard lock(gLiveMutex);
            gLive.erase(this);
        }
        ::close(fd_);
    }
    ChangeNotification(const ChangeNotification&) = delete;
    ChangeNotification& operator=(const ChangeNotification&) = delete;

    int fd() const { return fd_; }
    bool signaled() const { return signaled_.load(std::memory_order_acquire); }

    // Reads every event waiting; one that counts signals the handle.
    void take() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                if (event.mask & kLostEvents) gone_.store(true, std::memory_order_release);
                if (Counts(event.mask, filter_)) signaled_.store(true, std::memory_order_release);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            }
        }
    }

    // What happened before the re-arm is dropped; what happens after it stays in the descriptor.
    bool rearm() {
        if (gone_.load(std::memory_order_acquire)) return false;
        take();
        if (gone_.load(std::memory_order_acquire)) return false;
        signaled_.store(false, std::memory_order_release);
        return true;
    }

    void inherited() {
        gone_.store(true, std::memory_order_release);
        signaled_.store(true, std::memory_order_release);
    }

private:
    int fd_;
    uint32_t filter_;
    std::atomic<bool> signaled_{false};
    std::atomic<bool> gone_{false};
};

void ForgetInheritedHandles() {
    for (ChangeNotification* handle : gLive) handle->inherited();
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

}  // namespace

bool IsChangeNotification(WinHandle handle) {
    return AsChangeNotification(handle) != nullptr;
}

uint32_t WaitForChangeNotifications(uint32_t count, const WinHandle* handles, uint32_t timeoutMs) {
    if (count == 0 || count > kMaxWaitHandles || handles == nullptr)
        return Fail(WIN_ERROR_INVALID_PARAMETER, uint32_t(WIN_WAIT_FAILED));
    // On the stack: a wait is made often and should cost the poll alone.
    ChangeNotification* watched[kMaxWaitHandles];
    for (uint32_t i = 0; i < count; ++i)
        if ((watched[i] = AsChangeNotification(handles[i])) == nullptr)
            return Fail(WIN_ERROR_INVALID_HANDLE, uint32_t(WIN_WAIT_FAILED));
    // A signaled handle answers at once, once none before it has news.
    const int flagged = FirstSignaled(watched, count);
    if (flagged == 0) return WIN_WAIT_OBJECT_0;
    const uint32_t looked = flagged > 0 ? static_cast<uint32_t>(flagged) : count;
    pollfd fds[kMaxWaitHandles];
    for (uint32_t i = 0; i < looked; ++i) fds[i] = {watched[i]->fd(), POLLIN, 0};
    // The virtual clock does not run while a process waits: a timed wait looks once and moves
    // the clock on, as a sleep does.
    const bool virtualClock = timeoutMs != WIN_INFINITE && ClockIsVirtual();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = -1;
        if (virtualClock || flagged > 0) {
            wait = 0;
        } else if (timeoutMs != WIN_INFINITE) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
        }
        const int n = ::poll(fds, looked, wait);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(ErrorOf(errno), uint32_t(WIN_WAIT_FAILED));
        for (uint32_t i = 0; i < looked; ++i)
            if (fds[i].revents != 0) watched[i]->take();
        if (int i = FirstSignaled(watched, count); i >= 0) return WIN_WAIT_OBJECT_0 + static_cast<uint32_t>(i);
        // Only events of kinds the filters leave out: wait on while time is left.
        if (n == 0 || wait == 0) {
            if (virtualClock) ClockAdvance(timeoutMs);
            return WIN_WAIT_TIMEOUT;
        }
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
        const std::string mapped = MapWindowsPath(path);
        const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) return Fail(ErrorOf(errno), WIN_INVALID_HANDLE_VALUE);
        if (::inotify_add_watch(fd, mapped.c_str(), InotifyMask(filter)) < 0) {
            const int error = errno;
            ::close(fd);
            return Fail(ErrorOf(error), WIN_INVALID_HANDLE_VALUE);
        }
        WinSetLastError(WIN_ERROR_SUCCESS);
        return new ChangeNotification(fd, filter);
    });
}

WinBool WinFindNextChangeNotification(WinHandle handle) {
    return Entry(WinBool(0), [&]() -> WinBool {
        ChangeNotification* watch = AsChangeNotification(handle);
        if (watch == nullptr || !watch->rearm()) return Fail(WIN_ERROR_INVALID_HANDLE, 0);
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
