// UTF-8 <-> UTF-16 conversion, the last-error slot and the system's message texts.
#include <cstring>
#include <string>

#include "internal.hpp"

namespace winplat {
namespace {

thread_local uint32_t tLastError = 0;

// Decodes one code point; false on malformed input.
bool Decode(std::string_view s, size_t& i, char32_t& cp) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    int n;
    if (c < 0x80) { cp = c; n = 0; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 3; }
    else return false;
    if (i + static_cast<size_t>(n) >= s.size()) return false;
    for (int k = 1; k <= n; ++k) {
        unsigned char d = b(i + k);
        if ((d & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    i += static_cast<size_t>(n) + 1;
    return true;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        if (!Decode(text, i, cp)) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

void SeedFiles(const fs::path& dir, const json& spec) {
    // {"files": {"fs/Windows/System32/x.dll": {"text": "..."} | {"size": n}}}
    auto it = spec.find("files");
    if (it == spec.end() || !it->is_object()) return;
    for (auto& [rel, desc] : it->items()) {
        fs::path path = dir / rel;
        std::error_code ec;
        if (fs::exists(path, ec)) continue;
        fs::create_directories(path.parent_path());
        std::string content;
        if (desc.is_string()) content = desc.get<std::string>();
        else if (desc.is_object() && desc.contains("text")) content = desc["text"].get<std::string>();
        else if (desc.is_object() && desc.contains("size")) content.assign(desc["size"].get<size_t>(), '\0');
        WriteFileAtomic(path, content);
    }
}

}  // namespace winplat

using namespace winplat;

extern "C" {

uint32_t WinGetLastError(void) { return tLastError; }
void WinSetLastError(uint32_t error) { tLastError = error; }

const char* WinErrorMessage(uint32_t error) {
    switch (error) {
        case WIN_ERROR_SUCCESS: return "The operation completed successfully.";
        case WIN_ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
        case WIN_ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
        case WIN_ERROR_ACCESS_DENIED: return "Access is denied.";
        case WIN_ERROR_INVALID_HANDLE: return "The handle is invalid.";
        case WIN_ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
        case WIN_ERROR_INVALID_DATA: return "The data is invalid.";
        case WIN_ERROR_WRITE_FAULT: return "The system cannot write to the specified device.";
        case WIN_ERROR_SHARING_VIOLATION: return "The process cannot access the file because it is being used by another process.";
        case WIN_ERROR_FILE_EXISTS: return "The file exists.";
        case WIN_ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
        case WIN_ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
        case WIN_ERROR_MOD_NOT_FOUND: return "The specified module could not be found.";
        case WIN_ERROR_PROC_NOT_FOUND: return "The specified procedure could not be found.";
        case WIN_ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
        case WIN_ERROR_MORE_DATA: return "More data is available.";
        case WIN_ERROR_NO_MORE_ITEMS: return "No more data is available.";
        case WIN_ERROR_KEY_DELETED: return "Illegal operation attempted on a registry key that has been marked for deletion.";
        case WIN_ERROR_TIMEOUT: return "This operation returned because the timeout period expired.";
        case WIN_ERROR_RESOURCE_TYPE_NOT_FOUND: return "The specified resource type cannot be found in the image file.";
        default: return "Unknown error.";
    }
}

size_t WinUtf8ToUtf16(const char* source, char16_t* destination, size_t count) {
    if (!source) return 0;
    std::u16string s = Utf8ToUtf16(source);
    size_t need = s.size() + 1;
    if (destination && count >= need) std::memcpy(destination, s.c_str(), need * sizeof(char16_t));
    return need;
}

size_t WinUtf16ToUtf8(const char16_t* source, char* destination, size_t size) {
    if (!source) return 0;
    std::string s = Utf16ToUtf8(std::u16string_view(source, WinUtf16Length(source)));
    size_t need = s.size() + 1;
    if (destination && size >= need) std::memcpy(destination, s.c_str(), need);
    return need;
}

size_t WinUtf16Length(const char16_t* text) {
    if (!text) return 0;
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

}  // extern "C"
