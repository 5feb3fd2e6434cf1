// The machine directory, its machine file and the persistence helpers every layer shares.
#include "winplat/machine.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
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
#include <algorithm>
#include <csignal>

#include "internal.hpp"

namespace winplat {

namespace {

// Guards gMachine and gSelected. It is not recursive and is held while a Machine is being built,
// so nothing the constructor reaches (CreateMachine, LoadMachineFile, PrepareMachine and its
// seeding) may call CurrentMachine(): the thread would wait for itself. That is why those
// functions get the directory and the spec as arguments.
std::mutex gMachineMutex;
std::unique_ptr<Machine> gMachine;
std::optional<fs::path> gSelected;  // by SelectMachine; else the environment decides
// The list is built at its first use, so another source can register through OnMachineChange()
// from a static initialiser, whatever order the sources are initialised in.
std::vector<std::function<void()>>& ResetHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

// PrepareMachine() writes this file last, and CreateMachine() looks for it before it replaces a
// folder that is not empty.
constexpr const char* kMarker = ".vnsim-machine";

// Reads errno when it runs, so clean-up between the failing call and this one has to keep errno,
// as the write and rename failures in WriteFileAtomic() do.
std::system_error SysError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

Machine::Machine(fs::path dir) : dir_(std::move(dir)) {
    fs::path file = dir_ / "machine.json";
    std::error_code ec;
    // symlink_status does not follow a link, so a dangling machine.json counts as present: the
    // built-in file is not put in its place, and LoadMachineFile() reports it instead.
    if (!fs::exists(fs::symlink_status(file, ec))) {
        try {
            CreateMachine(dir_, BuiltinDefaultMachine(), "the built-in machine file");
        } catch (const std::exception&) {
            // Another process may have made it meanwhile; otherwise the reason stands.
            if (!fs::exists(fs::symlink_status(file, ec))) throw;
        }
    }
    spec_ = LoadMachineFile(file);
    // Done at each construction, even right after CreateMachine() did it: the steps add only what
    // is absent, so a directory that lost a folder or a library link gets it back.
    PrepareMachine(dir_, spec_);
}

json LoadMachineFile(const fs::path& file) {
    auto bytes = ReadFileBytes(file);
    // An empty optional means only that the file is absent; other failures leave ReadFileBytes()
    // as its own MachineFileError.
    if (!bytes) throw MachineFileError(file.string() + ": cannot read the machine file (" + std::strerror(errno) + ")");
    json spec;
    try {
        spec = json::parse(bytes->begin(), bytes->end(), nullptr, true, /*ignore_comments=*/true);
    } catch (const json::parse_error& e) {
        throw MachineFileError(file.string() + ": not a JSON machine file (at byte " + std::to_string(e.byte) + ")");
    }
    // A file edited by hand passes the same check as a spec given to CreateMachine(), so later
    // readers of spec_ can rely on the types and ranges of the table.
    schema::Validate(spec, schema::MachineFile(), file.string(), schema::Keys::OnlyNamed);
    return spec;
}

// An absent section, or one that is not an object, reads as a shared empty object, so callers can
// use find() without a check first. The reference otherwise points into spec_ and lives as long as
// this Machine.
const json& Machine::section(std::string_view name) const {
    static const json empty = json::object();
    auto it = spec_.find(std::string(name));
    if (it == spec_.end() || !it->is_object()) return empty;
    return *it;
}

std::optional<fs::path> Machine::moduleDirectory() const {
    const json& p = section("process");
    // The path has to be relative: with an absolute right side, operator/ drops dir_, so "/m" /
    // "/opt" gives "/opt". The schema's InsideMachine() check refuses such texts before they get
    // here.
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
    // A variable that is set but empty counts as unset, for both XDG_STATE_HOME and HOME. With
    // HOME=/home/u the result lies under /home/u/.local/state; with neither variable it lies under
    // /tmp/.local/state.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return fs::path(state) / "vantor-sim" / "default";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local" / "state" / "vantor-sim" / "default";
}

// Builds the machine at its first use and then returns the same one. The reference is good only
// until SelectMachine() destroys that object; the mutex covers the lookup, not the caller's use of
// the result.
Machine& CurrentMachine() {
    std::lock_guard lock(gMachineMutex);
    if (!gMachine) {
        // A machine that cannot be read is tried again at the next use (its owner may mend it).
        const char* env = std::getenv(kMachineDirEnv);
        // A directory chosen by SelectMachine() wins over the environment variable, and that wins
        // over the default; an empty variable is passed over.
        fs::path dir = gSelected ? *gSelected : env && *env ? fs::path(env) : DefaultMachineDir();
        gMachine = std::make_unique<Machine>(fs::absolute(dir));
    }
    return *gMachine;
}

void SelectMachine(const fs::path& dir) {
    {
        std::lock_guard lock(gMachineMutex);
        gMachine.reset();
        // Made absolute now, so a later change of the working directory does not move the
        // selection.
        gSelected = fs::absolute(dir);
    }
    // Run after the lock is released, so a hook may itself call CurrentMachine(), and before the
    // new machine is built below, so that state kept from the old one is dropped first.
    for (auto& hook : ResetHooks()) hook();
    (void)CurrentMachine();  // a machine that cannot be read is named to the caller now
}

void OnMachineChange(std::function<void()> reset) { ResetHooks().push_back(std::move(reset)); }

// lstat does not follow the last link, so a marker that is a symbolic link does not count.
bool IsMachineDir(const fs::path& dir) {
    struct stat st {};
    return ::lstat((dir / kMarker).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// A symbolic link to an empty folder is not an empty folder here, because symlink_status looks at
// the link itself.
bool EmptyDir(const fs::path& dir) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(dir, ec)) && fs::directory_iterator(dir, ec) == fs::directory_iterator();
}

// A new folder beside dir, named so that it says what it is.
fs::path SiblingDir(const fs::path& dir, const char* what) {
    // For /srv/m1 and "new" the template is /srv/.m1.new.XXXXXX; mkdtemp replaces the six X in
    // place and creates the folder under that name.
    std::string tmpl = (dir.parent_path() / ("." + dir.filename().string() + "." + what + ".XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw SysError("create a folder beside " + dir.string());
    return tmpl;
}

}  // namespace

// Builds the whole machine in a sibling folder and only then moves it to its name, so a failure on
// the way leaves the target as it was. An absent or empty target is filled without replace; a
// folder with content must carry the marker and also needs replace.
void CreateMachine(const fs::path& target, const json& spec, const std::string& source, bool replace) {
    schema::Validate(spec, schema::MachineFile(), source, schema::Keys::OnlyNamed);
    fs::path dir = fs::absolute(target).lexically_normal();
    // "/srv/m1/" has an empty filename; its parent path "/srv/m1" is the same folder with a name,
    // which SiblingDir() and the parent lookup below need.
    if (dir.filename().empty()) dir = dir.parent_path();
    std::error_code ec;
    const bool exists = fs::exists(fs::symlink_status(dir, ec));
    if (exists && !EmptyDir(dir)) {
        if (!IsMachineDir(dir))
            throw std::runtime_error(dir.string() + " is not a machine directory (no " + kMarker +
                                     "); refusing to replace it");
        if (!replace) throw std::runtime_error(dir.string() + " exists (replace it with --force)");
    }
    fs::create_directories(dir.parent_path());
    // A sibling lies under the same parent folder, because rename does not work across file
    // systems.
    fs::path fresh = SiblingDir(dir, "new");
    try {
        fs::permissions(fresh, fs::perms::owner_all, fs::perm_options::replace);
        WriteFileAtomic(fresh / "machine.json", spec.dump(2) + "\n");
        // PrepareMachine() ends with the marker, so the folder moved below is already seeded and
        // recognised by IsMachineDir().
        PrepareMachine(fresh, spec);
        if (!exists) {
            if (::rename(fresh.c_str(), dir.c_str()) != 0) throw SysError("move the new machine to " + dir.string());
        } else {
            // Swapped in one step: a reader sees the old machine or the new one.
            if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) != 0)
                throw SysError("swap the new machine into " + dir.string());
            // After the exchange the name fresh stands for the old machine, so this deletes the
            // old content and not the new one. An error here is ignored, as the new machine is
            // already in place.
            fs::remove_all(fresh, ec);
        }
    } catch (...) {
        fs::remove_all(fresh, ec);
        throw;
    }
}

// The platform's libraries that Windows keeps in its system folder: the product loads them from
// there by path. They are linked from the folder the platform itself was loaded from.
constexpr const char* kSystemLibraries[] = {"libwmitomi.so", "libvncxhai2.so"};

void InstallSystemLibraries(const fs::path& dir) {
    Dl_info info{};
    // dladdr finds the file that contains this very function, which gives the folder the platform
    // was loaded from.
    if (::dladdr(reinterpret_cast<const void*>(&InstallSystemLibraries), &info) == 0 || !info.dli_fname) return;
    fs::path libDir = fs::absolute(info.dli_fname).parent_path();
    for (const char* name : kSystemLibraries) {
        fs::path target = libDir / name, link = dir / "fs/Windows/System32" / name;
        std::error_code ec;
        // A link that exists is left alone even when it dangles; a library that is not beside the
        // platform is passed over. The System32 folder has to exist already, which
        // PrepareMachine() sees to.
        if (!fs::exists(target, ec) || fs::exists(fs::symlink_status(link, ec))) continue;
        fs::create_symlink(target, link, ec);
    }
}

// The folders come first because the lock file lives in run. The lock lets one process seed at a
// time, and the marker is written last, so a first preparation that fails midway leaves no marker.
void PrepareMachine(const fs::path& dir, const json& spec) {
    for (const char* sub : {"state", "run", "fs/Windows/Temp", "fs/Windows/System32",
                            "fs/Windows/SysWOW64", "fs/ProgramData", "fs/Program Files"})
        fs::create_directories(dir / sub);
    FileLock lock(dir / "run" / "prepare.lock");
    SeedRegistry(dir, spec);
    SeedFiles(dir, spec);
    InstallSystemLibraries(dir);
    if (!IsMachineDir(dir)) WriteFileAtomic(dir / kMarker, std::string_view("vnsim machine directory\n"));
}

// --- persistence ------------------------------------------------------------------------------

namespace {

constexpr std::string_view kTempInfix = ".tmp.";

// "<name>.tmp.<pid>.<n>" of a writer whose process is gone.
bool StaleTemp(const std::string& entry, const std::string& name) {
    // For the name "state.json" the entry "state.json.tmp.4711.3" passes and yields process 4711;
    // the size test asks for at least one character after the infix.
    if (entry.size() <= name.size() + kTempInfix.size() || entry.compare(0, name.size(), name) != 0 ||
        entry.compare(name.size(), kTempInfix.size(), kTempInfix) != 0)
        return false;
    const char* pidText = entry.c_str() + name.size() + kTempInfix.size();
    char* end = nullptr;
    long pid = std::strtol(pidText, &end, 10);
    if (end == pidText || *end != '.' || pid <= 0) return false;
    // Signal 0 only asks whether the process exists. Just ESRCH counts as gone: EPERM means a live
    // process of another user, whose file may still be in use.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Each write clears what dead writers of the same path left behind. Errors are ignored, since a
// leftover does not hinder the write that follows.
void RemoveStaleTemps(const fs::path& path) {
    std::error_code ec;
    const std::string name = path.filename().string();
    for (auto it = fs::directory_iterator(path.parent_path(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (StaleTemp(it->path().filename().string(), name)) ::unlink(it->path().c_str());
}

}  // namespace

// Writes a temporary file in the same folder, flushes it and renames it over path, so a reader
// finds the old content or the complete new one. The flush comes before the rename so that the
// name does not come to stand for data still unwritten.
void WriteFileAtomic(const fs::path& path, std::span<const uint8_t> data) {
    static std::atomic<uint64_t> counter{0};
    RemoveStaleTemps(path);
    fs::path tmp = path;
    // Process id and counter keep writers in other processes and threads apart. StaleTemp() parses
    // this form, so the two must change together.
    tmp += std::string(kTempInfix) + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw SysError("create " + tmp.string());
    size_t done = 0;
    while (done < data.size()) {
        // write may take only part of the data; the loop goes on from done, and a call interrupted
        // by a signal is repeated.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            // close and unlink may change errno, and SysError() reads it.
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

// Returns no value only when the file does not exist; an empty file gives an empty vector, and
// other failures throw. Callers rely on the difference: load() falls back to the initial content
// for the first and refuses the second.
std::optional<std::vector<uint8_t>> ReadFileBytes(const fs::path& path) {
    // Non-blocking: a FIFO put in a file's place must not stall the reader.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw MachineFileError(path.string() + ": cannot open (" + std::strerror(errno) + ")");
    }
    struct stat st {};
    // Checked on the open descriptor, so the answer is about the file that will be read, even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw MachineFileError(path.string() + ": not a regular file");
    }
    std::vector<uint8_t> out;
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            throw MachineFileError(path.string() + ": cannot read (" + std::strerror(saved) + ")");
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

namespace {
std::mutex gFailuresMutex;
std::vector<std::string> gFailures;
}  // namespace

void ReportFailure(const std::exception& e) {
    std::lock_guard lock(gFailuresMutex);
    std::string text = e.what();
    // A text is printed once, however often it recurs. With 64 texts kept one more is still taken,
    // so the list stops at 65 and later new ones are neither kept nor printed.
    if (std::find(gFailures.begin(), gFailures.end(), text) != gFailures.end() || gFailures.size() > 64) return;
    gFailures.push_back(text);
    std::fprintf(stderr, "vnsim: %s\n", text.c_str());
}

std::vector<std::string> ReportedFailures() {
    std::lock_guard lock(gFailuresMutex);
    return gFailures;
}

void CheckMachineState() {
    (void)CurrentMachine();
    CheckRegistryState();
    CheckClockState();
}

FileLock::FileLock(const fs::path& lockFile) {
    // O_NOFOLLOW refuses a link in the lock file's place, and O_NONBLOCK keeps open from waiting
    // on a FIFO; flock below still waits for its turn.
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0) throw SysError("open lock " + lockFile.string());
    struct stat st {};
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw MachineFileError(lockFile.string() + ": not a regular file");
    }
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

namespace {

// A path lookup at least every this many reads, for what fstat of the held file cannot see: a
// folder on the path moved or swapped.
constexpr unsigned kReadsPerPathCheck = 16;

}  // namespace

SharedJsonFile::SharedJsonFile(fs::path path, json initial, std::span<const schema::Field> fields, Writers writers)
    : path_(std::move(path)), initial_(std::move(initial)), fields_(fields), writers_(writers) {}

SharedJsonFile::~SharedJsonFile() {
    if (held_ >= 0) ::close(held_);
    if (counterMap_ != nullptr) ::munmap(counterMap_, sizeof(uint64_t));
}

// The counter is the lock file's first 8 bytes, which nothing else uses; a reader maps it only once
// a writer made the file, so reading never creates anything.
const std::atomic<uint64_t>* SharedJsonFile::writeCounter(bool create) {
    static_assert(std::atomic<uint64_t>::is_always_lock_free, "the counter is shared between processes");
    if (counterMap_ != nullptr) return static_cast<const std::atomic<uint64_t>*>(counterMap_);
    fs::path lockPath = path_;
    lockPath += ".lock";
    // Opened for writing even by readers, as a shared writable mapping demands it; only update()
    // passes create.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* map = MAP_FAILED;
    // A new or short lock file is grown to 8 bytes by update() and the added bytes read as zero. A
    // reader leaves a short file alone and does without the counter. Closing the descriptor
    // afterwards keeps the mapping, and it does not release the flock that update() holds through
    // another open of the same file.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_size >= static_cast<off_t>(sizeof(uint64_t)) || (create && ::ftruncate(fd, sizeof(uint64_t)) == 0)))
        map = ::mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return nullptr;
    counterMap_ = map;
    return static_cast<const std::atomic<uint64_t>*>(counterMap_);
}

// The cheapest test, one load from shared memory without a system call. It can only confirm the
// cached content; false means that reloadIfChanged() has to look further.
bool SharedJsonFile::counterSaysUnchanged() {
    if (writers_ == Writers::Any || !counterSeenValid_ || counterMap_ == nullptr) return false;
    // For counted writers 15 reads in a row may pass here. At the 16th the count is 15, so this
    // returns false, heldFileUnchanged() raises it to 16 and refuses too, and the path is looked
    // up; holdLoadedFile() then starts again from 0.
    if (writers_ == Writers::Counted && readsSincePathCheck_ + 1 >= kReadsPerPathCheck) return false;
    const auto* counter = static_cast<const std::atomic<uint64_t>*>(counterMap_);
    if (counter->load(std::memory_order_acquire) != counterSeen_) return false;
    ++readsSincePathCheck_;
    return true;
}

SharedJsonFile::Stamp SharedJsonFile::StampOfStat(const struct ::stat& st) {
    Stamp now;
    now.device = st.st_dev;
    now.inode = st.st_ino;
    now.size = st.st_size;
    // Whole nanoseconds in one number: 2 s and 5 ns become 2000000005.
    now.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    now.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return now;
}

SharedJsonFile::Stamp SharedJsonFile::StampOf(const fs::path& path) {
    struct stat st {};
    Stamp now;
    if (::stat(path.c_str(), &st) == 0) now = StampOfStat(st);
    return now;
}

// Another writer replaces the file by a rename, which unlinks the held one (and stamps its change
// time); one writing in place changes its size or time stamps.
bool SharedJsonFile::heldFileUnchanged() {
    if (held_ < 0 || ++readsSincePathCheck_ >= kReadsPerPathCheck) return false;
    struct stat st {};
    return ::fstat(held_, &st) == 0 && st.st_nlink > 0 && StampOfStat(st) == stamp_;
}

void SharedJsonFile::holdLoadedFile() {
    readsSincePathCheck_ = 0;
    if (held_ >= 0) {
        struct stat st {};
        // The descriptor already held is still the loaded file, so it is kept and the path is not
        // opened again.
        if (::fstat(held_, &st) == 0 && st.st_nlink > 0 && StampOfStat(st) == stamp_) return;
        ::close(held_);
        held_ = -1;
    }
    if (stamp_.size < 0) return;
    held_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    // Held only while it is the very file loaded: a file replaced since is checked by path.
    if (held_ >= 0 && (::fstat(held_, &st) != 0 || !S_ISREG(st.st_mode) || StampOfStat(st) != stamp_)) {
        ::close(held_);
        held_ = -1;
    }
}

// The stamp was taken before the read. If the file changes in between, the content is newer than
// its stamp, so the next comparison differs and loads again. A negative size, or a file gone by
// now, gives the initial content.
json SharedJsonFile::load(const Stamp& stamp) const {
    json content = initial_;
    if (stamp.size >= 0) {
        if (auto bytes = ReadFileBytes(path_)) {
            // A damaged file is kept for its owner to look at; nothing is written over it.
            const std::string keep = "; it is kept as it is: repair or remove it";
            if (bytes->empty()) throw MachineFileError(path_.string() + ": empty state file" + keep);
            content = json::parse(bytes->begin(), bytes->end(), nullptr, false);
            if (content.is_discarded()) throw MachineFileError(path_.string() + ": not valid JSON" + keep);
            if (std::string p = schema::FirstProblem(content, fields_); !p.empty())
                throw MachineFileError(path_.string() + ": " + p + keep);
        }
    }
    return content;
}

// Goes from the cheapest test to the dearest: the counter, fstat of the held file, stat of the
// path, a full load. When load() throws, cached_ and stamp_ stay as they were and
// counterSeenValid_ is false, so the next call looks at the file again.
void SharedJsonFile::reloadIfChanged() {
    if (cached_ && counterSaysUnchanged()) return;
    // Taken before the look at the file: a write after it moves the counter past this value.
    const std::atomic<uint64_t>* counter = writers_ != Writers::Any ? writeCounter(false) : nullptr;
    const uint64_t seen = counter != nullptr ? counter->load(std::memory_order_acquire) : 0;
    counterSeenValid_ = false;
    if (cached_ && heldFileUnchanged()) {
        counterSeen_ = seen;
        counterSeenValid_ = counter != nullptr;
        return;
    }
    Stamp now = StampOf(path_);
    if (cached_ && now == stamp_) {
        holdLoadedFile();
    } else {
        cached_ = std::make_shared<const json>(load(now));
        stamp_ = now;
        static std::atomic<uint64_t> lastGeneration{0};
        // Drawn from one count for the whole process, so two SharedJsonFile objects do not show
        // the same number for different loads.
        generation_ = ++lastGeneration;
        holdLoadedFile();
    }
    counterSeen_ = seen;
    // Without a held file, for example while none exists yet, the counter is not trusted and the
    // next read checks the path again.
    counterSeenValid_ = counter != nullptr && held_ >= 0;
}

SharedJsonFile::Snapshot SharedJsonFile::snapshot() {
    std::lock_guard lock(mutex_);
    reloadIfChanged();
    // A reload puts a new object in cached_ and leaves the old one unchanged, so a caller can go
    // on reading its snapshot.
    return cached_;
}

uint64_t SharedJsonFile::generation() {
    std::lock_guard lock(mutex_);
    reloadIfChanged();
    return generation_;
}

// fn gets a copy of content just read from disk under the file lock; returning false saves
// nothing. fn must not call update() for the same path: the inner call would wait for a lock that
// this one holds.
void SharedJsonFile::update(const std::function<bool(json&)>& fn) {
    std::lock_guard lock(mutex_);
    fs::path lockPath = path_;
    lockPath += ".lock";
    FileLock fileLock(lockPath);
    cached_.reset();  // another process may have written within the same time stamp
    reloadIfChanged();
    json content = *cached_;
    if (!fn(content)) return;
    // What is saved must read back: a change that breaks the document is refused.
    if (std::string p = schema::FirstProblem(content, fields_); !p.empty())
        throw MachineFileError(path_.string() + ": refusing to save " + p);
    WriteFileAtomic(path_, content.dump(1) + "\n");
    // Under the file's lock: a reader that took the counter before this write looks again.
    if (auto* counter = const_cast<std::atomic<uint64_t>*>(writeCounter(true)))
        counter->fetch_add(1, std::memory_order_acq_rel);
    // Dropped so that the text just written is read back, checked and stamped as any other load.
    cached_.reset();
    reloadIfChanged();
}

// --- small helpers ----------------------------------------------------------------------------

uint64_t JsonUnsigned(const json& value, uint64_t fallback) {
    // Tested first because is_number_integer() is also true for unsigned numbers. A negative
    // number wraps: -1 gives 18446744073709551615. Null, fractions, arrays and objects give the
    // fallback.
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) return static_cast<uint64_t>(value.get<int64_t>());
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        if (s.empty()) return fallback;
        errno = 0;
        char* end = nullptr;
        // Base 0 follows the prefix: "0x10" is 16, "010" is 8 and "10" is 10. Trailing characters
        // and overflow throw, the latter seen through errno, which is why it is cleared before.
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
        // tolower is undefined for negative values other than EOF, which a plain char above 127
        // can be; hence the cast, here and in ToLower().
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
