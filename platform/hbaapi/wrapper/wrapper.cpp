// The SNIA Common HBA API wrapper: finds the vendor libraries registered under
// HKLM\SOFTWARE\SNIA\HBA\<name> (value LibraryFile), loads each, and dispatches the HBA_ calls to
// the entry points the library registers. Adapters of all libraries are numbered in load order;
// a handle of the wrapper stands for (library, the library's own handle).
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <hbaapi.h>
#include <vendorhbaapi.h>

#include "winplat/winplat.h"

namespace {

constexpr const char* kRegistrationKey = "SOFTWARE\\SNIA\\HBA";
constexpr const char* kLibraryValue = "LibraryFile";
constexpr uint32_t kMaxPath = 1024;
constexpr size_t kNameSize = 256;  // adapter names, as callers size their buffers

static_assert(sizeof(HBA_ENTRYPOINTS) <= sizeof(HBA_ENTRYPOINTSV2));
static_assert(offsetof(HBA_ENTRYPOINTSV2, ReadCapacityHandler) == offsetof(HBA_ENTRYPOINTS, ReadCapacityHandler));

struct Library {
    std::string path;  // LibraryFile as registered
    WinHModule module = nullptr;
    HBA_ENTRYPOINTSV2 entry{};
};

struct Adapter {
    std::string name;
    size_t library;
};

struct Open {
    size_t library;
    HBA_HANDLE vendor;
};

struct State {
    std::mutex mutex;
    bool loaded = false;
    std::vector<Library> libraries;
    std::vector<Adapter> adapters;
    std::map<HBA_HANDLE, Open> handles;
    HBA_HANDLE next = 1;
};

State& S() {
    static State state;
    return state;
}

// --- loading ---------------------------------------------------------------------------------

std::vector<std::string> RegisteredKeys(WinHKey base) {
    std::vector<std::string> keys;
    for (uint32_t i = 0;; ++i) {
        char name[256];
        uint32_t size = sizeof name;
        if (WinRegEnumKey(base, i, name, &size) != WIN_ERROR_SUCCESS) break;
        keys.emplace_back(name);
    }
    return keys;
}

// The key's LibraryFile, or empty when it is missing, not a text or too long.
std::string LibraryFileOf(WinHKey base, const std::string& key) {
    WinHKey k = 0;
    if (WinRegOpenKey(base, key.c_str(), &k) != WIN_ERROR_SUCCESS) return {};
    std::string out;
    uint32_t type = 0, size = 0;
    if (WinRegQueryValue(k, kLibraryValue, &type, nullptr, &size) == WIN_ERROR_SUCCESS &&
        (type == WIN_REG_SZ || type == WIN_REG_EXPAND_SZ) && size > 0 && size <= kMaxPath) {
        std::vector<char> buf(size + 1, '\0');
        if (WinRegQueryValue(k, kLibraryValue, &type, buf.data(), &size) == WIN_ERROR_SUCCESS) out = buf.data();
    }
    WinRegCloseKey(k);
    return out;
}

// Takes the entry points, preferring the version-2 registration.
bool Register(Library& lib) {
    if (auto v2 = reinterpret_cast<HBARegisterLibraryV2Func>(WinGetProcAddress(lib.module, "HBA_RegisterLibraryV2")))
        return v2(&lib.entry) == HBA_STATUS_OK;
    if (auto v1 = reinterpret_cast<HBARegisterLibraryFunc>(WinGetProcAddress(lib.module, "HBA_RegisterLibrary"))) {
        HBA_ENTRYPOINTS table{};
        if (v1(&table) != HBA_STATUS_OK) return false;
        std::memcpy(&lib.entry, &table, sizeof table);
        return true;
    }
    return false;
}

bool AlreadyLoaded(const State& s, WinHModule module) {
    for (const auto& lib : s.libraries)
        if (lib.module == module) return true;
    return false;
}

// Loads one registered library; a library that cannot be used is skipped.
void LoadOne(State& s, const std::string& path) {
    Library lib{path, WinLoadLibrary(path.c_str()), {}};
    if (!lib.module) return;
    // The same file registered under two names would show its adapters twice.
    bool usable = !AlreadyLoaded(s, lib.module) && Register(lib) && lib.entry.LoadLibraryHandler &&
                  lib.entry.LoadLibraryHandler() == HBA_STATUS_OK;
    if (!usable) {
        WinFreeLibrary(lib.module);
        return;
    }
    s.libraries.push_back(std::move(lib));
}

// Adds the adapters the libraries report that are not numbered yet; known ones keep their index.
void RefreshAdapters(State& s) {
    for (size_t li = 0; li < s.libraries.size(); ++li) {
        const HBA_ENTRYPOINTSV2& e = s.libraries[li].entry;
        if (!e.GetNumberOfAdaptersHandler || !e.GetAdapterNameHandler) continue;
        HBA_UINT32 count = e.GetNumberOfAdaptersHandler();
        for (HBA_UINT32 i = 0; i < count; ++i) {
            char name[kNameSize] = {};
            if (e.GetAdapterNameHandler(i, name) != HBA_STATUS_OK) continue;
            name[kNameSize - 1] = 0;
            bool known = false;
            for (const auto& a : s.adapters) known = known || (a.library == li && a.name == name);
            if (!known) s.adapters.push_back({name, li});
        }
    }
}

void UnloadAll(State& s) {
    for (auto& [h, open] : s.handles) {
        auto close = s.libraries[open.library].entry.CloseAdapterHandler;
        if (close) close(open.vendor);
    }
    for (auto& lib : s.libraries) {
        if (lib.entry.FreeLibraryHandler) lib.entry.FreeLibraryHandler();
        WinFreeLibrary(lib.module);
    }
    s.handles.clear();
    s.adapters.clear();
    s.libraries.clear();
    s.loaded = false;
}

// --- handles ---------------------------------------------------------------------------------

HBA_HANDLE MapHandle(State& s, size_t library, HBA_HANDLE vendor) {
    while (s.next == HBA_HANDLE_INVALID || s.handles.count(s.next)) ++s.next;
    HBA_HANDLE h = s.next++;
    s.handles[h] = {library, vendor};
    return h;
}

// Runs fn(entry points, vendor handle) for a wrapper handle under the lock.
template <typename Fn>
HBA_STATUS WithHandle(HBA_HANDLE handle, Fn&& fn) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.loaded) return HBA_STATUS_ERROR;
    auto it = s.handles.find(handle);
    if (it == s.handles.end()) return HBA_STATUS_ERROR_INVALID_HANDLE;
    return fn(s.libraries[it->second.library].entry, it->second.vendor);
}

}  // namespace

extern "C" {

HBA_UINT32 HBA_GetVersion() { return HBA_LIBVERSION; }

HBA_STATUS HBA_LoadLibrary() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (s.loaded) return HBA_STATUS_ERROR;  // free it first
    WinHKey base = 0;
    if (WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, kRegistrationKey, &base) != WIN_ERROR_SUCCESS) return HBA_STATUS_ERROR;
    for (const auto& key : RegisteredKeys(base)) {
        std::string path = LibraryFileOf(base, key);
        if (!path.empty()) LoadOne(s, path);
    }
    WinRegCloseKey(base);
    s.loaded = true;
    RefreshAdapters(s);
    return HBA_STATUS_OK;
}

HBA_STATUS HBA_FreeLibrary() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.loaded) return HBA_STATUS_ERROR;
    UnloadAll(s);
    return HBA_STATUS_OK;
}

HBA_UINT32 HBA_GetNumberOfAdapters() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.loaded) return 0;
    RefreshAdapters(s);
    return static_cast<HBA_UINT32>(s.adapters.size());
}

HBA_STATUS HBA_GetAdapterName(HBA_UINT32 index, char* name) {
    if (!name) return HBA_STATUS_ERROR_ARG;
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.loaded) return HBA_STATUS_ERROR;
    if (index >= s.adapters.size()) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    std::snprintf(name, kNameSize, "%s", s.adapters[index].name.c_str());
    return HBA_STATUS_OK;
}

HBA_HANDLE HBA_OpenAdapter(char* name) {
    if (!name) return HBA_HANDLE_INVALID;
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.loaded) return HBA_HANDLE_INVALID;
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& a : s.adapters) {
            if (a.name != name) continue;
            auto open = s.libraries[a.library].entry.OpenAdapterHandler;
            HBA_HANDLE vendor = open ? open(name) : HBA_HANDLE_INVALID;
            return vendor == HBA_HANDLE_INVALID ? HBA_HANDLE_INVALID : MapHandle(s, a.library, vendor);
        }
        RefreshAdapters(s);  // an adapter that appeared since the last count
    }
    return HBA_HANDLE_INVALID;
}

HBA_STATUS HBA_OpenAdapterByWWN(HBA_HANDLE* handle, HBA_WWN wwn) {
    if (!handle) return HBA_STATUS_ERROR_ARG;
    *handle = HBA_HANDLE_INVALID;
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.loaded) return HBA_STATUS_ERROR;
    for (size_t li = 0; li < s.libraries.size(); ++li) {
        auto open = s.libraries[li].entry.OpenAdapterByWWNHandler;
        HBA_HANDLE vendor = HBA_HANDLE_INVALID;
        if (open && open(&vendor, wwn) == HBA_STATUS_OK && vendor != HBA_HANDLE_INVALID) {
            *handle = MapHandle(s, li, vendor);
            return HBA_STATUS_OK;
        }
    }
    return HBA_STATUS_ERROR_ILLEGAL_WWN;
}

void HBA_CloseAdapter(HBA_HANDLE handle) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    auto it = s.handles.find(handle);
    if (it == s.handles.end()) return;
    if (auto close = s.libraries[it->second.library].entry.CloseAdapterHandler) close(it->second.vendor);
    s.handles.erase(it);
}

HBA_STATUS HBA_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes) {
    if (!attributes) return HBA_STATUS_ERROR_ARG;
    return WithHandle(handle, [&](const HBA_ENTRYPOINTSV2& e, HBA_HANDLE vendor) {
        return e.GetAdapterAttributesHandler ? e.GetAdapterAttributesHandler(vendor, attributes)
                                             : HBA_STATUS_ERROR_NOT_SUPPORTED;
    });
}

HBA_STATUS HBA_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex, HBA_PORTATTRIBUTES* attributes) {
    if (!attributes) return HBA_STATUS_ERROR_ARG;
    return WithHandle(handle, [&](const HBA_ENTRYPOINTSV2& e, HBA_HANDLE vendor) {
        return e.GetAdapterPortAttributesHandler ? e.GetAdapterPortAttributesHandler(vendor, portIndex, attributes)
                                                 : HBA_STATUS_ERROR_NOT_SUPPORTED;
    });
}

HBA_STATUS HBA_SendCTPassThru(HBA_HANDLE handle, void* request, HBA_UINT32 requestSize, void* response,
                              HBA_UINT32 responseSize) {
    return WithHandle(handle, [&](const HBA_ENTRYPOINTSV2& e, HBA_HANDLE vendor) {
        return e.SendCTPassThruHandler ? e.SendCTPassThruHandler(vendor, request, requestSize, response, responseSize)
                                       : HBA_STATUS_ERROR_NOT_SUPPORTED;
    });
}

HBA_STATUS HBA_SendCTPassThruV2(HBA_HANDLE handle, HBA_WWN portWwn, void* request, HBA_UINT32 requestSize,
                                void* response, HBA_UINT32* responseSize) {
    return WithHandle(handle, [&](const HBA_ENTRYPOINTSV2& e, HBA_HANDLE vendor) {
        return e.SendCTPassThruV2Handler
                   ? e.SendCTPassThruV2Handler(vendor, portWwn, request, requestSize, response, responseSize)
                   : HBA_STATUS_ERROR_NOT_SUPPORTED;
    });
}

void HBA_RefreshAdapterConfiguration() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.loaded) return;
    for (const auto& lib : s.libraries)
        if (lib.entry.RefreshAdapterConfigurationHandler) lib.entry.RefreshAdapterConfigurationHandler();
    RefreshAdapters(s);
}

HBA_UINT32 HBA_GetVendorLibraryAttributes(HBA_UINT32 adapterIndex, HBA_LIBRARYATTRIBUTES* attributes) {
    if (!attributes) return 0;
    State& s = S();
    std::lock_guard lock(s.mutex);
    std::memset(attributes, 0, sizeof *attributes);
    if (!s.loaded || adapterIndex >= s.adapters.size()) return 0;
    const Library& lib = s.libraries[s.adapters[adapterIndex].library];
    HBA_UINT32 version = 1;
    if (lib.entry.GetVendorLibraryAttributesHandler) version = lib.entry.GetVendorLibraryAttributesHandler(attributes);
    // The path as registered, which is what the caller can compare with the registry.
    std::snprintf(attributes->LibPath, sizeof attributes->LibPath, "%s", lib.path.c_str());
    return version;
}

}  // extern "C"
