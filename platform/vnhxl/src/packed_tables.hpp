// The configuration tables a new adapter's flash holds, packed at build time from the library's
// shipped templates (vnpack), so that the factory tables are what the library itself would write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vnsim {

struct PackedTable {
    const char* name;
    const uint8_t* bytes;
    size_t size;
};
extern const PackedTable kPackedTables[];
extern const size_t kPackedTableCount;

// The table of that name; empty when none was packed.
inline std::span<const uint8_t> PackedTableBytes(std::string_view name) {
    for (size_t i = 0; i < kPackedTableCount; ++i)
        if (name == kPackedTables[i].name) return {kPackedTables[i].bytes, kPackedTables[i].size};
    return {};
}

}  // namespace vnsim
