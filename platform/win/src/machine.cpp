// The machine directory, its machine file and the persistence helpers every layer shares.
#include "winplat/machine.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "internal.hpp"

namespace winplat {

namespace {

std::mutex gMachineMutex;
std::unique_ptr<Machine> gMachine;
std::vector<std::function<void()>>& ResetHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

json LoadSpec(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read machine file " + file.string());
    return json::parse(in, nullptr, true, /*ignore_comments=*/true);
}

std::system_error SysError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

Machine::Machine(fs::path dir) : dir_(std::move(dir)) {
    fs::path file = dir_ / "machine.json";
    if (!fs::exists(file)) CreateMachine(dir_, BuiltinDefaultMachine());
    spec_ = LoadSpec(file);
    PrepareMachine(dir_, spec_);
}

const json& Machine::section(std::string_view name) const {
    static const json empty = json::object();
    auto it = spec_.find(std::string(name));
    if (it == spec_.end() || !it->is_object()) return empty;
    return *it;
}

std::optional<fs::path> Machine::moduleDirectory() const {
    const json& p = section("process");
    if (auto it = p.find("moduleDirectory"); it != p.end() && it->is_string())
        return dir_ / it->get<std::string>();
    return std::nullopt;
}

std::optional<fs::path> Machine::executableDirectory() const {
    const json& p = section("process");
    if (auto it = p.find("executableDirectory"); it != p.end() && it->is_string())
        return dir_ / it->get<std::string>();
    return std::nullopt;
}

fs::path DefaultMachineDir() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return fs::path(state) / "vantor-sim" / "default";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local" / "state" / "vantor-sim" / "default";
}

Machine& CurrentMachine() {
    std::lock_guard lock(gMachineMutex);
    if (!gMachine) {
        const char* env = std::getenv(kMachineDirEnv);
        fs::path dir = env && *env ? fs::path(env) : DefaultMachineDir();
        gMachine = std::make_unique<Machine>(fs::absolute(dir));
    }
    return *gMachine;
}

void SelectMachine(const fs::path& dir) {
    {
        std::lock_guard lock(gMachineMutex);
        gMachine = std::make_unique<Machine>(fs::absolute(dir));
    }
    for (auto& hook : ResetHooks()) hook();
}

void OnMachineChange(std::function<void()> reset) { ResetHooks().push_back(std::move(reset)); }

void CreateMachine(const fs::path& dir, const json& spec) {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    WriteFileAtomic(dir / "machine.json", spec.dump(2) + "\n");
    PrepareMachine(dir, spec);
}

// The platform's libraries that Windows keeps in its system folder: the product loads them from
// there by path. They are linked from the folder the platform itself was loaded from.
constexpr const char* kSystemLibraries[] = {"libwmitomi.so", "libvncxhai2.so"};

void InstallSystemLibraries(const fs::path& dir) {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&InstallSystemLibraries), &info) == 0 || !info.dli_fname) return;
    fs::path libDir = fs::absolute(info.dli_fname).parent_path();
    for (const char* name : kSystemLibraries) {
        fs::path target = libDir / name, link = dir / "fs/Windows/System32" / name;
        std::error_code ec;
        if (!fs::exists(target, ec) || fs::exists(fs::symlink_status(link, ec))) continue;
        fs::create_symlink(target, link, ec);
    }
}

void PrepareMachine(const fs::path& dir, const json& spec) {
    for (const char* sub : {"state", "run", "fs/Windows/Temp", "fs/Windows/System32",
                            "fs/Windows/SysWOW64", "fs/ProgramData", "fs/Program Files"})
        fs::create_directories(dir / sub);
    FileLock lock(dir / "run" / "prepare.lock");
    SeedRegistry(dir, spec);
    SeedFiles(dir, spec);
    InstallSystemLibraries(dir);
}

// --- persistence ------------------------------------------------------------------------------

void WriteFileAtomic(const fs::path& path, std::span<const uint8_t> data) {
    static std::atomic<uint64_t> counter{0};
    fs::path tmp = path;
    tmp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw SysError("create " + tmp.string());
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            errno = saved;
            throw SysError("write " + tmp.string());
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmp.c_str());
        throw SysError("flush " + tmp.string());
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        throw SysError("rename " + path.string());
    }
}

void WriteFileAtomic(const fs::path& path, std::string_view text) {
    WriteFileAtomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<std::vector<uint8_t>> ReadFileBytes(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<uint8_t> out;
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

FileLock::FileLock(const fs::path& lockFile) {
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw SysError("open lock " + lockFile.string());
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            throw SysError("lock " + lockFile.string());
        }
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

SharedJsonFile::SharedJsonFile(fs::path path, json initial)
    : path_(std::move(path)), initial_(std::move(initial)) {}

SharedJsonFile::Stamp SharedJsonFile::StampOf(const fs::path& path) {
    struct stat st {};
    Stamp now;
    if (::stat(path.c_str(), &st) == 0) {
        now.device = st.st_dev;
        now.inode = st.st_ino;
        now.size = st.st_size;
        now.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        now.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    }
    return now;
}

json SharedJsonFile::load(const Stamp& stamp) const {
    json content = initial_;
    if (stamp.size >= 0) {
        if (auto bytes = ReadFileBytes(path_); bytes && !bytes->empty()) {
            content = json::parse(bytes->begin(), bytes->end(), nullptr, false);
            if (content.is_discarded()) content = initial_;
        }
    }
    return content;
}

void SharedJsonFile::reloadIfChanged() {
    Stamp now = StampOf(path_);
    if (cached_ && now == stamp_) return;
    cached_ = std::make_shared<const json>(load(now));
    stamp_ = now;
    static std::atomic<uint64_t> lastGeneration{0};
    generation_ = ++lastGeneration;
}

SharedJsonFile::Snapshot SharedJsonFile::snapshot() {
    std::lock_guard lock(mutex_);
    reloadIfChanged();
    return cached_;
}

uint64_t SharedJsonFile::generation() {
    std::lock_guard lock(mutex_);
    reloadIfChanged();
    return generation_;
}

void SharedJsonFile::update(const std::function<bool(json&)>& fn) {
    std::lock_guard lock(mutex_);
    fs::path lockPath = path_;
    lockPath += ".lock";
    FileLock fileLock(lockPath);
    cached_.reset();  // another process may have written within the same time stamp
    reloadIfChanged();
    json content = *cached_;
    if (!fn(content)) return;
    WriteFileAtomic(path_, content.dump(1) + "\n");
    cached_.reset();
    reloadIfChanged();
}

// --- small helpers ----------------------------------------------------------------------------

uint64_t JsonUnsigned(const json& value, uint64_t fallback) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) return static_cast<uint64_t>(value.get<int64_t>());
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        if (s.empty()) return fallback;
        errno = 0;
        char* end = nullptr;
        unsigned long long v = std::strtoull(s.c_str(), &end, 0);
        if (errno != 0 || end == s.c_str() || *end != '\0')
            throw std::invalid_argument("not a number: " + s);
        return v;
    }
    return fallback;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

std::string ToLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace winplat
