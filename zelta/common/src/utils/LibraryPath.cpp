// Library paths: joined with the machine's separator, mapped onto the machine where opened.
#include <atomic>
#include <cstring>
#include <string>

#include "Paths.h"
#include "winplat/winplat.h"

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

std::atomic<uint64_t> g_mapped{0};

}  // namespace

uint64_t LibraryPathsMapped()
{
    return g_mapped.load(std::memory_order_relaxed);
}

namespace {

using Mapper = uint32_t (*)(const char* path, char* destination, uint32_t size);

std::string MapWith(Mapper map, const char* path)
{
    if (path == nullptr)
        return {};
    g_mapped.fetch_add(1, std::memory_order_relaxed);
    // Most paths fit the first buffer: one mapping instead of a size query and a second one.
    char first[1024];
    // A path the platform could not map names no file: the text unmapped could name another one.
    const uint32_t need = map(path, first, sizeof first);
    if (need == 0)
        return {};
    if (need <= sizeof first)
        return std::string(first, ::strnlen(first, need));
    std::string out(need, '\0');
    if (map(path, out.data(), need) != need)
        return {};
    out.resize(std::strlen(out.c_str()));
    return out;
}

}  // namespace

std::string MapLibraryPath(const char* path)
{
    return MapWith(WinMapPath, path);
}

std::string MapCallerPath(const char* path)
{
    return MapWith(WinMapFilePath, path);
}

bool JoinLibraryPath(const char* folder, const char* name, char* out, int32_t size)
{
    if (folder == nullptr || name == nullptr || out == nullptr || size <= 0)
        return false;
    std::string path = folder;
    if (!path.empty() && !IsSeparator(path.back()))
        path.push_back(kPathSeparator);
    while (IsSeparator(*name))
        ++name;
    path += name;
    if (path.size() >= static_cast<size_t>(size)) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}
