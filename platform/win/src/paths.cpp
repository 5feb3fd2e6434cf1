// Folders, path mapping, environment expansion and modules.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal.hpp"

namespace winplat {

uint32_t CopyOut(const std::string& text, char* buffer, uint32_t size) {
    if (!buffer || size <= text.size()) return static_cast<uint32_t>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<uint32_t>(text.size());
}

namespace {

// Resolves one path component case-insensitively against what exists in dir.
fs::path Component(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    if (fs::exists(dir / name, ec)) return dir / name;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (EqualsIgnoreCase(it->path().filename().string(), name)) return it->path();
    return dir / name;
}

struct EnvName {
    const char* name;
    std::string (*value)();
};

std::string ExpandVariables(std::string_view source) {
    static const EnvName names[] = {
        {"ALLUSERSPROFILE", [] { return CurrentMachine().programDataDir().string(); }},
        {"ProgramData", [] { return CurrentMachine().programDataDir().string(); }},
        {"ProgramFiles", [] { return CurrentMachine().programFilesDir().string(); }},
        {"ProgramFiles(x86)", [] { return (CurrentMachine().fsRoot() / "Program Files (x86)").string(); }},
        {"SystemRoot", [] { return CurrentMachine().windowsDir().string(); }},
        {"windir", [] { return CurrentMachine().windowsDir().string(); }},
        {"SystemDrive", [] { return CurrentMachine().fsRoot().string(); }},
        {"TEMP", [] { return CurrentMachine().tempDir().string(); }},
        {"TMP", [] { return CurrentMachine().tempDir().string(); }},
        {"COMPUTERNAME", [] {
             char buf[256];
             uint32_t n = sizeof buf;
             return WinGetComputerName(buf, &n) ? std::string(buf) : std::string();
         }},
    };
    std::string out;
    out.reserve(source.size());
    size_t i = 0;
    while (i < source.size()) {
        // Text up to the next '%' is copied as it stands (most paths have none).
        const size_t percent = source.find('%', i);
        if (percent != i) {
            const size_t stop = percent == std::string_view::npos ? source.size() : percent;
            out.append(source.substr(i, stop - i));
            i = stop;
            continue;
        }
        if (source[i] == '%') {
            size_t end = source.find('%', i + 1);
            if (end != std::string_view::npos) {
                std::string_view name = source.substr(i + 1, end - i - 1);
                bool found = false;
                for (const auto& e : names) {
                    if (EqualsIgnoreCase(name, e.name)) {
                        out += e.value();
                        found = true;
                        break;
                    }
                }
                if (found) {
                    i = end + 1;
                    continue;
                }
            }
        }
        out.push_back(source[i++]);
    }
    return out;
}

// Links what the build shipped beside the modules (a file, or a folder file by file) into the
// installation folder. An entry the machine has of its own is kept; a link whose target is gone is
// made again.
void LinkShipped(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::is_directory(from, ec)) {
        fs::create_directories(to, ec);
        for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            LinkShipped(it->path(), to / it->path().filename());
        return;
    }
    if (!fs::is_regular_file(from, ec)) return;
    const fs::file_status status = fs::symlink_status(to, ec);
    if (fs::exists(status)) {
        if (!fs::is_symlink(status) || fs::exists(to, ec)) return;
        fs::remove(to, ec);
    }
    fs::create_symlink(fs::absolute(from), to, ec);
}

// The machine's installation folder for modules that live in realDir: what everything the product
// keeps beside its modules belongs to, so no two machines share it. Filled once per process.
fs::path InstalledModuleFolder(const Machine& machine, const fs::path& realDir) {
    const fs::path dir = machine.installDirectory();
    static std::mutex mutex;
    static std::set<std::pair<fs::path, fs::path>> filled;
    std::lock_guard lock(mutex);
    if (!filled.emplace(dir, realDir).second) return dir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::ifstream list(realDir / kShippedFilesList);
    for (std::string line; std::getline(list, line);) {
        const fs::path entry = fs::path(line).lexically_normal();
        if (line.empty() || entry.is_absolute() || entry.empty() || *entry.begin() == "..") continue;
        LinkShipped(realDir / entry, dir / entry);
    }
    return dir;
}

std::string ModulePath(WinHModule module) {
    if (!module) {
        char buf[4096];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return {};
        buf[n] = 0;
        fs::path exe(buf);
        if (auto dir = CurrentMachine().executableDirectory()) return (*dir / exe.filename()).string();
        return exe.string();
    }
    struct link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
    if (!map->l_name || !*map->l_name) return ModulePath(nullptr);
    const fs::path real = fs::absolute(map->l_name);
    const Machine& machine = CurrentMachine();
    if (auto dir = machine.moduleDirectory()) return (*dir / real.filename()).string();
    return (InstalledModuleFolder(machine, real.parent_path()) / real.filename()).string();
}

// "vnhxl.dll" -> "libvnhxl.so"; "kernel32" -> the platform itself.
std::string SharedObjectName(std::string_view name) {
    std::string n(name);
    std::string lower = ToLower(n);
    if (lower == "kernel32" || lower == "kernel32.dll" || lower == "advapi32.dll" ||
        lower == "version.dll")
        return "libwinplat.so";
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0) {
        fs::path p(n.substr(0, n.size() - 4));
        std::string base = p.filename().string();
        if (base.rfind("lib", 0) != 0) base = "lib" + base;
        fs::path dir = p.parent_path();
        return (dir / (base + ".so")).string();
    }
    return n;
}

}  // namespace

namespace {

bool IsDrivePath(std::string_view p) {
    return p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]));
}

// A drive path ("C:\images\fw.bin", either separator) under the machine's files, each name
// matched without regard to case; ".." never climbs above the drive's root, as on Windows.
std::string MapDrivePath(std::string_view p) {
    p.remove_prefix(2);
    std::vector<std::string> names;
    std::string cur;
    auto flush = [&] {
        if (cur == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!cur.empty() && cur != ".") {
            names.push_back(cur);
        }
        cur.clear();
    };
    for (char c : p) {
        if (c == '\\' || c == '/') flush();
        else cur.push_back(c);
    }
    flush();
    fs::path out = CurrentMachine().fsRoot();
    for (const std::string& name : names) out = Component(out, name);
    return out.string();
}

}  // namespace

std::string MapWindowsPath(std::string_view path) {
    std::string expanded = ExpandVariables(path);
    std::string_view p = expanded;
    if (IsDrivePath(p)) return MapDrivePath(p);
    if (p.find('\\') == std::string_view::npos) return expanded;
    fs::path out;
    std::string cur;
    auto flush = [&] {
        if (cur.empty()) return;
        out = out.empty() ? fs::path(cur) : Component(out, cur);
        cur.clear();
    };
    for (char c : p) {
        if (c == '\\' || c == '/') {
            if (out.empty() && cur.empty()) out = "/";
            flush();
        } else {
            cur.push_back(c);
        }
    }
    flush();
    return out.string();
}

namespace {

struct OptionalSymbols {
    std::mutex mutex;
    std::map<std::string, std::function<bool()>> present;
};

OptionalSymbols& Optional() {
    static OptionalSymbols symbols;
    return symbols;
}

}  // namespace

void RegisterOptionalSymbol(const std::string& name, std::function<bool()> present) {
    std::lock_guard lock(Optional().mutex);
    Optional().present[name] = std::move(present);
}

bool OptionalSymbolPresent(const char* name) {
    std::function<bool()> present;
    {
        std::lock_guard lock(Optional().mutex);
        auto it = Optional().present.find(name);
        if (it == Optional().present.end()) return true;
        present = it->second;
    }
    return present();
}

}  // namespace winplat

using namespace winplat;

extern "C" {

uint32_t WinGetTempPath(uint32_t size, char* buffer) {
    return Entry(uint32_t(0), [&]() -> uint32_t {
        return CopyOut(CurrentMachine().tempDir().string() + "/", buffer, size);
    });
}
uint32_t WinGetWindowsDirectory(char* buffer, uint32_t size) {
    return Entry(uint32_t(0), [&]() -> uint32_t {
        return CopyOut(CurrentMachine().windowsDir().string(), buffer, size);
    });
}
uint32_t WinGetSystemDirectory(char* buffer, uint32_t size) {
    return Entry(uint32_t(0), [&]() -> uint32_t {
        return CopyOut(CurrentMachine().systemDir().string(), buffer, size);
    });
}
uint32_t WinGetSystemWow64Directory(char* buffer, uint32_t size) {
    return Entry(uint32_t(0), [&]() -> uint32_t {
        return CopyOut(CurrentMachine().systemWow64Dir().string(), buffer, size);
    });
}

uint32_t WinExpandEnvironmentStrings(const char* source, char* destination, uint32_t size) {
    return Entry(uint32_t(0), [&]() -> uint32_t {
        if (!source) return Fail(WIN_ERROR_INVALID_PARAMETER, 0u);
        std::string out = ExpandVariables(source);
        uint32_t need = static_cast<uint32_t>(out.size() + 1);
        if (destination && size >= need) std::memcpy(destination, out.c_str(), need);
        return need;
    });
}

uint32_t WinMapFilePath(const char* path, char* destination, uint32_t size) {
    return Entry(uint32_t(0), [&]() -> uint32_t {
        if (!path) return Fail(WIN_ERROR_INVALID_PARAMETER, 0u);
        const std::string out = IsDrivePath(path) ? MapDrivePath(path) : std::string(path);
        const uint32_t need = static_cast<uint32_t>(out.size() + 1);
        if (destination && size >= need) std::memcpy(destination, out.c_str(), need);
        return need;
    });
}

uint32_t WinMapPath(const char* windowsPath, char* destination, uint32_t size) {
    return Entry(uint32_t(0), [&]() -> uint32_t {
        if (!windowsPath) return Fail(WIN_ERROR_INVALID_PARAMETER, 0u);
        std::string out = MapWindowsPath(windowsPath);
        uint32_t need = static_cast<uint32_t>(out.size() + 1);
        if (destination && size >= need) std::memcpy(destination, out.c_str(), need);
        return need;
    });
}

WinHModule WinModuleFromAddress(const void* address) {
    return Entry(WinHModule(nullptr), [&]() -> WinHModule {
        Dl_info info{};
        if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname) return Fail(WIN_ERROR_MOD_NOT_FOUND, nullptr);
        void* handle = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return ::dlopen(nullptr, RTLD_NOW);  // the executable itself
        // The module stays loaded by whoever loaded it; the handle needs no reference of its own.
        ::dlclose(handle);
        return handle;
    });
}

uint32_t WinGetModuleFileName(WinHModule module, char* buffer, uint32_t size) {
    return Entry(uint32_t(0), [&]() -> uint32_t {
        std::string path = ModulePath(module);
        if (path.empty() || !buffer || size == 0) return Fail(WIN_ERROR_MOD_NOT_FOUND, 0u);
        if (path.size() >= size) {
            std::memcpy(buffer, path.data(), size - 1);
            buffer[size - 1] = 0;
            WinSetLastError(WIN_ERROR_INSUFFICIENT_BUFFER);
            return size;
        }
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        return static_cast<uint32_t>(path.size());
    });
}

WinHModule WinGetModuleHandle(const char* name) {
    return Entry(WinHModule(nullptr), [&]() -> WinHModule {
        if (!name) return ::dlopen(nullptr, RTLD_NOW);
        std::string so = SharedObjectName(name);
        void* handle = ::dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return Fail(WIN_ERROR_MOD_NOT_FOUND, nullptr);
        ::dlclose(handle);
        return handle;
    });
}

WinHModule WinLoadLibrary(const char* path) {
    return Entry(WinHModule(nullptr), [&]() -> WinHModule {
        if (!path) return Fail(WIN_ERROR_INVALID_PARAMETER, nullptr);
        std::string so = SharedObjectName(MapWindowsPath(path));
        void* handle = ::dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return Fail(WIN_ERROR_MOD_NOT_FOUND, nullptr);
        return handle;
    });
}

WinBool WinFreeLibrary(WinHModule module) {
    return Entry(WinBool(0), [&]() -> WinBool {
        if (!module) return Fail(WIN_ERROR_INVALID_HANDLE, 0);
        return ::dlclose(module) == 0 ? 1 : 0;
    });
}

void* WinGetProcAddress(WinHModule module, const char* name) {
    return Entry(static_cast<void*>(nullptr), [&]() -> void* {
        if (!module || !name) return Fail(WIN_ERROR_INVALID_HANDLE, nullptr);
        if (!winplat::OptionalSymbolPresent(name)) return Fail(WIN_ERROR_PROC_NOT_FOUND, nullptr);
        void* sym = ::dlsym(module, name);
        if (!sym) return Fail(WIN_ERROR_PROC_NOT_FOUND, nullptr);
        return sym;
    });
}

}  // extern "C"
