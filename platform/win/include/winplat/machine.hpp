// The simulated machine: its directory, its description and its persistent state.
// Used by the stand-in layers, the tools and the tests; the product never includes this.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "winplat/schema.hpp"

namespace winplat {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The list, beside a build's modules, of the files shipped beside them (one path a line, relative
// to that folder): they are linked into a machine's installation folder on first use.
inline constexpr const char* kShippedFilesList = "vnsim-shipped.txt";

// Environment variable that names the machine directory.
inline constexpr const char* kMachineDirEnv = "VNSIM_MACHINE_DIR";
// Overrides the machine file's clock mode ("virtual" or "real").
inline constexpr const char* kClockEnv = "VNSIM_CLOCK";

class Machine {
public:
    explicit Machine(fs::path dir);

    const fs::path& dir() const { return dir_; }
    const json& spec() const { return spec_; }
    // A section of the machine file, or an empty object.
    const json& section(std::string_view name) const;

    fs::path stateDir() const { return dir_ / "state"; }
    fs::path runDir() const { return dir_ / "run"; }
    fs::path fsRoot() const { return dir_ / "fs"; }
    fs::path windowsDir() const { return fsRoot() / "Windows"; }
    fs::path systemDir() const { return windowsDir() / "System32"; }
    fs::path systemWow64Dir() const { return windowsDir() / "SysWOW64"; }
    fs::path tempDir() const { return windowsDir() / "Temp"; }
    fs::path programDataDir() const { return fsRoot() / "ProgramData"; }
    fs::path programFilesDir() const { return fsRoot() / "Program Files"; }

    // Where the machine file says the product's modules are installed (relative to the machine);
    // empty when it says nothing.
    std::optional<fs::path> moduleDirectory() const;
    // Where the product's modules are installed when the machine file does not say:
    // C:\Program Files\Vantor\zelta.
    fs::path installDirectory() const { return programFilesDir() / "Vantor" / "zelta"; }
    // Where the machine file says the executable runs from; empty: its real folder.
    std::optional<fs::path> executableDirectory() const;

private:
    fs::path dir_;
    json spec_;
};

// The machine of this process: the one selected by a test, else the one the environment names,
// else the default machine in the user's state directory (created from the built-in machine
// file on first use).
Machine& CurrentMachine();
// Makes dir the machine of this process (tests, tools). The caches of every layer are dropped.
// When the machine cannot be read this throws, and every later use fails the same way.
void SelectMachine(const fs::path& dir);
// Called by layers that cache machine state, so that SelectMachine can drop it.
void OnMachineChange(std::function<void()> reset);

// Writes a machine directory from a machine file and seeds its state (registry, folders). The
// file is checked first (source names it in errors); the machine is built beside dir and moved
// into place, so a failure leaves nothing half made. dir may be missing or empty; a machine
// directory (one with the platform's marker) is replaced only when replace is set, anything
// else is refused.
void CreateMachine(const fs::path& dir, const json& spec, const std::string& source = "machine file",
                   bool replace = false);
// Whether dir holds the platform's marker of a machine directory.
bool IsMachineDir(const fs::path& dir);
// Reads and checks a machine file (throws MachineFileError naming it).
json LoadMachineFile(const fs::path& file);
// Creates the folders and seeds state that does not exist yet; idempotent.
void PrepareMachine(const fs::path& dir, const json& spec);
const json& BuiltinDefaultMachine();
fs::path DefaultMachineDir();

// A symbol a module exports that run-time lookup (WinGetProcAddress) finds only while present()
// says so: an entry point some versions of a driver library lack.
void RegisterOptionalSymbol(const std::string& name, std::function<bool()> present);

// --- persistence helpers ----------------------------------------------------------------------

// Writes to a temporary file in the same folder, flushes it and renames it into place. Temporary
// files that earlier writers of the same file left behind (their process is gone) are removed.
void WriteFileAtomic(const fs::path& path, std::span<const uint8_t> data);
void WriteFileAtomic(const fs::path& path, std::string_view text);
// A state file's bytes; nullopt when it does not exist. Anything but a regular file (a FIFO, a
// device, a folder) is a MachineFileError naming it; the file is opened without blocking.
std::optional<std::vector<uint8_t>> ReadFileBytes(const fs::path& path);

// Reports a failure of the machine once per process on standard error ("vnsim: ..."), for the
// C entry points that turn it into a status.
void ReportFailure(const std::exception& e);
// What ReportFailure reported in this process, in order (a tool tells its user the run failed).
std::vector<std::string> ReportedFailures();

// Reads every state document of the Windows services (registry, virtual clock) of the current
// machine; throws MachineFileError for the first that cannot be used.
void CheckMachineState();

// Runs the body of a C entry point: an exception becomes the entry's failure value, reported
// once on standard error. No C++ exception leaves a C export.
template <typename R, typename Fn>
R Guarded(R failure, Fn&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        ReportFailure(e);
    } catch (...) {
        ReportFailure(std::runtime_error("unexpected failure"));
    }
    return failure;
}
template <typename Fn>
void GuardedVoid(Fn&& body) noexcept {
    Guarded(0, [&] {
        body();
        return 0;
    });
}

// An exclusive cross-process lock on a lock file (flock), held for the object's life.
class FileLock {
public:
    explicit FileLock(const fs::path& lockFile);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

// A JSON state file shared between processes: reads share one read-only snapshot of the content,
// replaced (never changed in place) when the file's identity or stamp changes on disk, so every
// call still sees another process's last write; updates run under the file's lock and are
// written atomically. A missing file reads as initial; a file that is empty, does not parse or
// does not meet fields is a MachineFileError naming it, and it is never written over.
class SharedJsonFile {
public:
    using Snapshot = std::shared_ptr<const json>;
    // Writers: Any, or Counted when every writer of the file goes through update(). Every
    // update() adds one to a counter kept in the file's lock file (shared memory for every
    // process); a Counted file's reads trust an unchanged counter without looking at the file,
    // and still look at it every few reads for what no counter tells (a hand edit, a folder swap).
    // CountedOnly: Counted, for a file no one edits by hand and whose folder stays (what the
    // process keeps per machine): its reads trust the counter alone and cost no system call
    // while it stands.
    enum class Writers { Any, Counted, CountedOnly };
    SharedJsonFile(fs::path path, json initial, std::span<const schema::Field> fields = {},
                   Writers writers = Writers::Any);
    ~SharedJsonFile();
    SharedJsonFile(const SharedJsonFile&) = delete;
    SharedJsonFile& operator=(const SharedJsonFile&) = delete;
    // The current content, shared: holders keep theirs while a reload replaces it.
    Snapshot snapshot();
    // Changes whenever the snapshot is replaced; never repeats within the process, even across
    // files, so a value cached with it stays valid exactly as long as the content it came from.
    uint64_t generation();
    // A copy of the current content.
    json read() { return *snapshot(); }
    // Applies fn to the current content under the lock and writes the result when fn returns
    // true.
    void update(const std::function<bool(json&)>& fn);
    const fs::path& path() const { return path_; }

private:
    // What identifies one version of the file: a rename puts a new inode in place.
    struct Stamp {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = -1;
        int64_t mtimeNs = 0;
        int64_t ctimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp StampOf(const fs::path& path);
    static Stamp StampOfStat(const struct ::stat& st);
    // True while the file held open is still the one loaded, unchanged and linked.
    bool heldFileUnchanged();
    void holdLoadedFile();
    // The file's content, or the initial content when it is absent or unreadable.
    json load(const Stamp& stamp) const;
    void reloadIfChanged();
    // The lock file's write counter, mapped once it exists (null before).
    const std::atomic<uint64_t>* writeCounter(bool create);
    bool counterSaysUnchanged();
    fs::path path_;
    json initial_;
    std::span<const schema::Field> fields_;
    Snapshot cached_;
    Stamp stamp_;
    uint64_t generation_ = 0;
    // The loaded file held open: most reads check it with fstat instead of a path lookup. -1
    // while the file is missing or not a regular file.
    int held_ = -1;
    unsigned readsSincePathCheck_ = 0;
    Writers writers_ = Writers::Any;
    void* counterMap_ = nullptr;
    uint64_t counterSeen_ = 0;
    bool counterSeenValid_ = false;
    std::mutex mutex_;
};

// --- clock ------------------------------------------------------------------------------------
bool ClockIsVirtual();
// The longest step the virtual clock takes at once (100 years).
inline constexpr uint64_t kClockMaxAdvanceMs = 100ull * 366 * 24 * 3600 * 1000;
// Advances the virtual clock (no effect on the real clock); a step above kClockMaxAdvanceMs is
// refused (std::invalid_argument), and the clock never passes the year 9999.
void ClockAdvance(uint64_t milliseconds);
// Milliseconds since 1970 on the machine's clock.
int64_t ClockNowMs();
// Steady milliseconds since the machine's clock started.
uint64_t ClockTickMs();

// --- texts ------------------------------------------------------------------------------------
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string ToLower(std::string_view text);

// Maps a Windows path onto the machine's folders ("C:\\Windows\\Temp\\a" -> <fs>/Windows/Temp/a).
std::string MapWindowsPath(std::string_view path);

// Parses "0x1A", "26" or a JSON number.
uint64_t JsonUnsigned(const json& value, uint64_t fallback = 0);

}  // namespace winplat
