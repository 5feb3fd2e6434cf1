// Property files: the key lookup of both readers and the rewrite that sets a key.
//
// Input: flags byte, key (first line, at most 64 bytes), then the file's content.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Preferences.h"
#include "OSSConsole.h"
#include "fuzz_support.hpp"

namespace {

// A key the rewrite can write back as one "key=value" line: no separator, no zero byte.
bool IsPlainKey(std::string_view key)
{
    return !key.empty() && key.find_first_of(std::string_view("=\n\0", 3)) == std::string_view::npos;
}

void CheckLookups(const char* path, const std::string& key)
{
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        std::abort();
    if (const char* value = PrefGetProperty(file, key.c_str()); value != nullptr && std::strlen(value) >= kPropertyValueSize)
        std::abort();
    auto buffer = std::make_unique<char[]>(kPropertyValueSize);
    buffer[0] = '\0';
    if (KCLIPrefGetProperty(file, key.c_str(), buffer.get()) == 0 && ::strnlen(buffer.get(), kPropertyValueSize) >= kPropertyValueSize)
        std::abort();
    PrefCloseFile(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ConsoleOutputOff = 1;
    vnfuzz::Input in(data, size);
    const bool replace = (in.byte() & 1) != 0;
    const std::string_view keyText = in.line(64);
    const std::string key(keyText.substr(0, keyText.find('\0')));
    const std::string path = vnfuzz::WriteScratch("fuzz.properties", in.rest()).string();

    CheckLookups(path.c_str(), key);
    const int32_t status = KCLIPrefSetProperty(path.c_str(), key.c_str(), "v", replace ? 1 : 0);
    if (status != 0)
        std::abort();
    CheckLookups(path.c_str(), key);

    // A plain key that was set is found with the value set.
    if (replace && IsPlainKey(key)) {
        FILE* file = std::fopen(path.c_str(), "r");
        char buffer[kPropertyValueSize] = {};
        if (file == nullptr || KCLIPrefGetProperty(file, key.c_str(), buffer) != 0 || std::strcmp(buffer, "v") != 0)
            std::abort();
        PrefCloseFile(file);
    }
    return 0;
}
