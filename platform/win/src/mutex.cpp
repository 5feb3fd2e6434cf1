// Mutexes. A named mutex is a lock file in the machine's run folder taken with flock: shared by
// every process of the machine, freed by the kernel when its owner dies. Within a process the
// owning thread may take it again; other threads of the process wait on a condition first, since
// flock does not tell threads of one process apart.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "internal.hpp"

namespace winplat {
namespace {

class Mutex : public WinObject {
public:
    explicit Mutex(int fd) : fd_(fd) {}
    ~Mutex() override {
        if (fd_ >= 0) ::close(fd_);
    }

    uint32_t wait(uint32_t timeoutMs) {
        std::unique_lock lock(m_);
        const auto self = std::this_thread::get_id();
        if (count_ > 0 && owner_ == self) {
            ++count_;
            return WIN_WAIT_OBJECT_0;
        }
        auto free = [&] { return count_ == 0; };
        if (timeoutMs == WIN_INFINITE) {
            cv_.wait(lock, free);
        } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), free)) {
            return WIN_WAIT_TIMEOUT;
        }
        uint32_t result = WIN_WAIT_OBJECT_0;
        if (fd_ >= 0) {
            result = lockFile(timeoutMs);
            if (result == WIN_WAIT_TIMEOUT || result == WIN_WAIT_FAILED) return result;
        }
        owner_ = self;
        count_ = 1;
        return result;
    }

    bool release() {
        std::lock_guard lock(m_);
        if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
        if (--count_ == 0) {
            if (fd_ >= 0) {
                writeOwner(0);
                ::flock(fd_, LOCK_UN);
            }
            cv_.notify_one();
        }
        return true;
    }

private:
    // Takes the file lock; notices an owner that died holding it.
    uint32_t lockFile(uint32_t timeoutMs) {
        if (timeoutMs == WIN_INFINITE) {
            while (::flock(fd_, LOCK_EX) != 0)
                if (errno != EINTR) return WIN_WAIT_FAILED;
        } else {
            // Another process holds it: wait on the wall clock, that process runs on its own.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK && errno != EINTR) return WIN_WAIT_FAILED;
                if (std::chrono::steady_clock::now() >= deadline) return WIN_WAIT_TIMEOUT;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        pid_t previous = readOwner();
        writeOwner(::getpid());
        if (previous > 0 && previous != ::getpid() && ::kill(previous, 0) != 0 && errno == ESRCH)
            return WIN_WAIT_ABANDONED;
        return WIN_WAIT_OBJECT_0;
    }
    pid_t readOwner() {
        pid_t pid = 0;
        if (::pread(fd_, &pid, sizeof pid, 0) != static_cast<ssize_t>(sizeof pid)) return 0;
        return pid;
    }
    void writeOwner(pid_t pid) {
        if (::pwrite(fd_, &pid, sizeof pid, 0) != static_cast<ssize_t>(sizeof pid)) {
            // The owner record only serves abandonment reports; the lock itself holds.
        }
    }

    int fd_;
    std::mutex m_;
    std::condition_variable cv_;
    std::thread::id owner_;
    int count_ = 0;
};

// A handle refers to a shared mutex object; named mutexes opened twice share one object.
class MutexHandle : public WinObject {
public:
    explicit MutexHandle(std::shared_ptr<Mutex> m) : mutex(std::move(m)) {}
    std::shared_ptr<Mutex> mutex;
};

std::mutex gNamesMutex;
std::map<std::string, std::weak_ptr<Mutex>> gNames;

// A forked child is another process: it must not share the parent's lock files (flock locks
// belong to the open file, which fork shares), so it forgets them and opens its own.
const bool gAtFork = [] {
    ::pthread_atfork(nullptr, nullptr, [] {
        new (&gNamesMutex) std::mutex;
        new (&gNames) std::map<std::string, std::weak_ptr<Mutex>>;  // the parent's entries leak
    });
    return true;
}();

bool ValidName(const std::string& name) {
    if (name.empty() || name.size() > 200) return false;
    for (char c : name)
        if (c == '/' || c == '\0') return false;
    return true;
}

}  // namespace
}  // namespace winplat

using namespace winplat;

extern "C" {

WinHandle WinCreateMutex(const char* name, WinBool initialOwner) {
    return Entry(WinHandle(nullptr), [&]() -> WinHandle {
        std::shared_ptr<Mutex> m;
        bool existed = false;
        if (!name) {
            m = std::make_shared<Mutex>(-1);
        } else {
            std::string n(name);
            // "Global\\" and "Local\\" prefixes name the same machine-wide object here.
            for (const char* prefix : {"Global\\", "Local\\"})
                if (n.rfind(prefix, 0) == 0) n = n.substr(std::strlen(prefix));
            if (!ValidName(n)) return Fail(WIN_ERROR_INVALID_PARAMETER, nullptr);
            std::lock_guard lock(gNamesMutex);
            fs::path file = CurrentMachine().runDir() / ("mutex-" + n + ".lock");
            auto it = gNames.find(file.string());
            if (it != gNames.end()) m = it->second.lock();
            if (m) {
                existed = true;
            } else {
                std::error_code ec;
                existed = fs::exists(file, ec);
                int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
                if (fd < 0) return Fail(WIN_ERROR_ACCESS_DENIED, nullptr);
                m = std::make_shared<Mutex>(fd);
                gNames[file.string()] = m;
            }
        }
        auto* handle = new MutexHandle(m);
        if (initialOwner) m->wait(WIN_INFINITE);
        WinSetLastError(existed ? WIN_ERROR_ALREADY_EXISTS : WIN_ERROR_SUCCESS);
        return handle;
    });
}

uint32_t WinWaitForSingleObject(WinHandle handle, uint32_t timeoutMs) {
    return Entry(uint32_t(0), [&]() -> uint32_t {
        if (IsChangeNotification(handle)) return WaitForChangeNotifications(1, &handle, timeoutMs);
        auto* h = handle != WIN_INVALID_HANDLE_VALUE ? dynamic_cast<MutexHandle*>(handle) : nullptr;
        if (!h) return Fail(WIN_ERROR_INVALID_HANDLE, uint32_t(WIN_WAIT_FAILED));
        return h->mutex->wait(timeoutMs);
    });
}

WinBool WinReleaseMutex(WinHandle handle) {
    return Entry(WinBool(0), [&]() -> WinBool {
        auto* h = dynamic_cast<MutexHandle*>(handle);
        if (!h) return Fail(WIN_ERROR_INVALID_HANDLE, 0);
        if (!h->mutex->release()) return Fail(288u /* ERROR_NOT_OWNER */, 0);
        return 1;
    });
}

WinBool WinCloseHandle(WinHandle handle) {
    return Entry(WinBool(0), [&]() -> WinBool {
        if (!handle || handle == WIN_INVALID_HANDLE_VALUE) return Fail(WIN_ERROR_INVALID_HANDLE, 0);
        delete handle;
        return 1;
    });
}

}  // extern "C"
