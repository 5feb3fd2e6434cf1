// FC board configuration regions of the 32 and 64 Gb families as tests build and check them: the
// board section (bytes 0 to 4607) and the serdes section (4608 up to 0xEE00), each summing to
// zero as little-endian 32-bit words, with the per-port configuration and host FEC bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vntest {

constexpr uint32_t kBoardRegionSize = 0x20000;
constexpr size_t kBoardSerdesStart = 4608, kBoardSerdesEnd = 0xEE00;
constexpr size_t kBoardPortByte[] = {818, 1778, 2738, 3698};
constexpr size_t kBoardHostFec[] = {822, 1782, 2742, 3702};

inline uint32_t Le32At(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline void PutLe32At(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t WordSum(const std::vector<uint8_t>& b, size_t from, size_t to)
{
    uint32_t sum = 0;
    for (size_t at = from; at < to; at += 4)
        sum += Le32At(b, at);
    return sum;
}
// Stores at checksumAt what makes the words of [from, to) sum to zero.
inline void SealWords(std::vector<uint8_t>& b, size_t checksumAt, size_t from, size_t to)
{
    PutLe32At(b, checksumAt, 0);
    PutLe32At(b, checksumAt, 0u - WordSum(b, from, to));
}
// Both sections sum to zero.
inline bool BoardRegionWhole(const std::vector<uint8_t>& b)
{
    return WordSum(b, 0, kBoardSerdesStart) == 0 && WordSum(b, kBoardSerdesStart, kBoardSerdesEnd) == 0;
}

// A region of the family (Turo or Tamso) with the given port and host FEC bytes (0 for the rest).
inline std::vector<uint8_t> BoardRegion(bool turo, std::vector<uint8_t> portBytes, std::vector<uint8_t> hostFec)
{
    std::vector<uint8_t> b(kBoardRegionSize, 0);
    for (size_t i = 16; i < kBoardSerdesEnd; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    PutLe32At(b, 0, turo ? 0xC1464243 : 0xC4464243);
    PutLe32At(b, kBoardSerdesStart, turo ? 0xC1534C55 : 0xC4534C55);
    for (size_t p = 0; p < 4; ++p) {
        b[kBoardPortByte[p]] = p < portBytes.size() ? portBytes[p] : 0;
        b[kBoardHostFec[p]] = p < hostFec.size() ? hostFec[p] : 0;
    }
    SealWords(b, 8, 0, kBoardSerdesStart);
    SealWords(b, kBoardSerdesStart + 8, kBoardSerdesStart, kBoardSerdesEnd);
    return b;
}

}  // namespace vntest
