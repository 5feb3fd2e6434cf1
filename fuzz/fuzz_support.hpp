// Shared pieces of the fuzz targets: a machine of the process's own for targets that need files,
// quiet logs, and a small reader that splits one input into the parts a target needs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "test_machine.hpp"

namespace vnfuzz {

namespace fs = std::filesystem;

// Created on first use and removed at exit, so that no target writes outside it.
inline const vntest::TestMachine& Machine()
{
    static const vntest::TestMachine machine;
    return machine;
}

// A file in the machine's module folder holding exactly bytes.
inline fs::path WriteScratch(const char* name, std::string_view bytes)
{
    fs::path path = Machine().moduleDir() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Takes leading parts off an input; what is left is the body.
class Input {
public:
    Input(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    uint8_t byte()
    {
        if (rest_.empty())
            return 0;
        uint8_t b = static_cast<uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }
    // Up to the first newline (dropped) or limit bytes.
    std::string_view line(size_t limit)
    {
        size_t end = rest_.substr(0, limit).find('\n');
        size_t taken = end == std::string_view::npos ? std::min(limit, rest_.size()) : end;
        std::string_view part = rest_.substr(0, taken);
        rest_.remove_prefix(end == std::string_view::npos ? taken : taken + 1);
        return part;
    }
    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

}  // namespace vnfuzz
