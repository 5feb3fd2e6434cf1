// A port's WWNN and WWPN as one hash key, for the lists' indexes by names.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

struct NamesKey {
    uint64_t node = 0;
    uint64_t port = 0;
    bool operator==(const NamesKey&) const = default;
};

struct NamesHash {
    size_t operator()(const NamesKey& key) const { return std::hash<uint64_t>()(key.node * 0x9E3779B97F4A7C15ull ^ key.port); }
};

inline NamesKey KeyOf(const uint8_t* wwnn, const uint8_t* wwpn)
{
    NamesKey key;
    std::memcpy(&key.node, wwnn, sizeof key.node);
    std::memcpy(&key.port, wwpn, sizeof key.port);
    return key;
}
