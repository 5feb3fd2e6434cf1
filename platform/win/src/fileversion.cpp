// File version information. The machine file's "fileVersions" table gives the version resource of
// files in the machine; a file must exist to have one.
//
// The block handed out: "VNVI", u32 size, u16 language, u16 code page, then "key\0value\0" pairs,
// ending with an empty key.
#include <cstring>
#include <string>
#include <vector>

#include "internal.hpp"

namespace winplat {
namespace {

constexpr char kMagic[4] = {'V', 'N', 'V', 'I'};
constexpr uint16_t kLanguage = 0x0409, kCodePage = 0x04B0;

const json* FindEntry(const std::string& path) {
    const json& spec = CurrentMachine().spec();
    auto it = spec.find("fileVersions");
    if (it == spec.end() || !it->is_array()) return nullptr;
    fs::path p(path);
    const json* byName = nullptr;
    for (const auto& e : *it) {
        if (auto fp = e.find("path"); fp != e.end() && fp->is_string()) {
            fs::path mapped = MapWindowsPath(fp->get<std::string>());
            if (mapped.is_relative()) mapped = CurrentMachine().dir() / mapped;
            std::error_code ec;
            if (fs::equivalent(mapped, p, ec)) return &e;
        } else if (auto fn = e.find("file"); fn != e.end() && fn->is_string()) {
            if (!byName && EqualsIgnoreCase(fn->get<std::string>(), p.filename().string())) byName = &e;
        }
    }
    return byName;
}

std::vector<uint8_t> BuildBlock(const json& entry) {
    std::vector<uint8_t> out(12, 0);
    std::memcpy(out.data(), kMagic, 4);
    std::memcpy(out.data() + 8, &kLanguage, 2);
    std::memcpy(out.data() + 10, &kCodePage, 2);
    auto put = [&](const std::string& s) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    };
    static const std::pair<const char*, const char*> keys[] = {
        {"productVersion", "ProductVersion"}, {"fileVersion", "FileVersion"},
        {"companyName", "CompanyName"},       {"productName", "ProductName"},
        {"fileDescription", "FileDescription"}};
    for (auto [field, key] : keys) {
        if (auto it = entry.find(field); it != entry.end() && it->is_string()) {
            put(key);
            put(it->get<std::string>());
        }
    }
    put("");
    uint32_t size = static_cast<uint32_t>(out.size());
    std::memcpy(out.data() + 4, &size, 4);
    return out;
}

}  // namespace
}  // namespace winplat

using namespace winplat;

extern "C" {

uint32_t WinGetFileVersionInfoSize(const char* path, uint32_t* handle) {
    return Entry(uint32_t(0), [&]() -> uint32_t {
        if (handle) *handle = 0;
        if (!path) return Fail(WIN_ERROR_INVALID_PARAMETER, 0u);
        std::string mapped = MapWindowsPath(path);
        std::error_code ec;
        if (!fs::is_regular_file(mapped, ec)) return Fail(WIN_ERROR_FILE_NOT_FOUND, 0u);
        const json* entry = FindEntry(mapped);
        if (!entry) return Fail(WIN_ERROR_RESOURCE_TYPE_NOT_FOUND, 0u);
        return static_cast<uint32_t>(BuildBlock(*entry).size());
    });
}

WinBool WinGetFileVersionInfo(const char* path, uint32_t, uint32_t size, void* data) {
    return Entry(WinBool(0), [&]() -> WinBool {
        if (!path || !data) return Fail(WIN_ERROR_INVALID_PARAMETER, 0);
        std::string mapped = MapWindowsPath(path);
        std::error_code ec;
        if (!fs::is_regular_file(mapped, ec)) return Fail(WIN_ERROR_FILE_NOT_FOUND, 0);
        const json* entry = FindEntry(mapped);
        if (!entry) return Fail(WIN_ERROR_RESOURCE_TYPE_NOT_FOUND, 0);
        auto block = BuildBlock(*entry);
        if (size < block.size()) return Fail(WIN_ERROR_INSUFFICIENT_BUFFER, 0);
        std::memcpy(data, block.data(), block.size());
        return 1;
    });
}

WinBool WinVerQueryValue(const void* block, const char* subBlock, void** buffer, uint32_t* length) {
    return Entry(WinBool(0), [&]() -> WinBool {
        if (!block || !subBlock || !buffer || !length) return 0;
        const auto* p = static_cast<const uint8_t*>(block);
        if (std::memcmp(p, kMagic, 4) != 0) return 0;
        uint32_t size;
        std::memcpy(&size, p + 4, 4);
        std::string sub(subBlock);
        if (EqualsIgnoreCase(sub, "\\VarFileInfo\\Translation")) {
            *buffer = const_cast<uint8_t*>(p + 8);
            *length = 4;
            return 1;
        }
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04x%04x\\", kLanguage, kCodePage);
        if (sub.size() <= std::strlen(prefix) || !EqualsIgnoreCase(sub.substr(0, std::strlen(prefix)), prefix))
            return 0;
        std::string key = sub.substr(std::strlen(prefix));
        size_t i = 12;
        while (i < size) {
            const char* k = reinterpret_cast<const char*>(p + i);
            size_t kl = ::strnlen(k, size - i);
            if (kl == 0) break;
            const char* v = k + kl + 1;
            size_t vl = ::strnlen(v, size - i - kl - 1);
            if (EqualsIgnoreCase(k, key)) {
                *buffer = const_cast<char*>(v);
                *length = static_cast<uint32_t>(vl + 1);
                return 1;
            }
            i += kl + 1 + vl + 1;
        }
        return 0;
    });
}

}  // extern "C"
