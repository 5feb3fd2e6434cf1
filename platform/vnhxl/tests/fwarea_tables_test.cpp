// The firmware-area tables of a new adapter: packed from the shipped templates, with the machine
// file's versions, the adapter's subsystem IDs and sealed checksums; the raw flash windows over them.
#include <gtest/gtest.h>

#include <vector>

#include "sim_fixture.hpp"

using namespace vntest;

namespace {

using Bytes = std::vector<uint8_t>;

// Each byte is widened to uint32_t before its shift, so a top byte of 0x80 or more cannot overflow
// a signed int. Nothing checks the range: at + 3 must lie inside the buffer.
uint32_t Le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Adds the little-endian words of [from, to) modulo 2^32. A sealed extent holds a word that brings
// the total to zero: words 1, 2 and 0xFFFFFFFD sum to 0. The extent's length must be a multiple of
// four, or the last Le32 reads past it.
uint32_t WordSum(const Bytes& b, size_t from, size_t to) {
    uint32_t sum = 0;
    for (size_t at = from; at < to; at += 4) sum += Le32(b, at);
    return sum;
}

// Reads a whole flash region and reports a failed read without stopping, since gtest's ASSERT
// macros need a void function. The buffer keeps its full size even then, so callers can go on
// indexing fixed offsets.
Bytes Region(uint32_t handle, uint32_t region, uint32_t size) {
    Bytes b(size);
    EXPECT_EQ(HXGetOptionRomEx(handle, 0, b.data(), size, region), 0u) << std::hex << region;
    return b;
}

TEST(FwAreaTables, EachFamilyHoldsItsTablesWithVersionsIdsAndSealedChecksums) {
    // Each of the three versions starts with a different digit, so a table stamped with another
    // module's version fails the comparison.
    const json versions = {{"fwPreload", "1.2.3"}, {"serdesTable", "4.5.5"}, {"fcBoardConfig", "2.7.9"}};
    TestMachine m(MachineWith({Adapter("0xC366", 1, 0, versions), Adapter("0xB756", 1, 1, versions),
                               Adapter("0xC766", 1, 2, versions), Adapter("0xC726", 1, 3, versions),
                               Adapter("0xC7A6", 1, 4, versions)}));
    // One region to read from one adapter, and where its fields lie. The members major to ssdid
    // are byte offsets into the region, while signature and version are expected values. An empty
    // sums list means no checksum is tested for that region.
    struct Case {
        const char* what;
        uint32_t instance, region, size, signature;
        // The version bytes sit in descending order in the preload and board tables, with major at
        // the highest offset. The serdes cases give minor and sub the same offset, 4, which works
        // only because their version 4.5.5 has equal last parts.
        size_t major, minor, sub, ssvid, ssdid;
        uint8_t version[3];
        std::vector<std::pair<size_t, size_t>> sums;  // word extents that sum to zero
    } cases[] = {
        {"chip 12 preload", 0, 0x13, 0x10000, 0xCABA3821, 26, 25, 24, 16, 18, {1, 2, 3}, {{0, 256}}},
        {"chip 12 serdes", 0, 0x2B, 0x8000, 0x53434656, 5, 4, 4, 12, 14, {4, 5, 5}, {}},
        {"chip 15 preload", 1, 0x13, 0x40000, 0xCABA4821, 50, 49, 48, 16, 18, {1, 2, 3}, {{0, 256}}},
        {"chip 15 serdes", 1, 0x2B, 0x8000, 0x53434656, 5, 4, 4, 12, 14, {4, 5, 5}, {}},
        {"chip 24 preload", 2, 0x13, 0x30000, 0xCABAB763, 7, 6, 5, 10744, 10746, {1, 2, 3}, {{0, 10752}}},
        {"chip 24 board", 2, 0xBA, 0x3000, 0x42434647, 7, 6, 5, 16, 18, {2, 7, 9}, {{0, 2048}, {2048, 2188}}},
        {"chip 25 preload", 3, 0x13, 0x20000, 0x5441564C, 7, 6, 5, 16, 18, {1, 2, 3}, {{0, 512}}},
        {"chip 25 board", 3, 0xBA, 0x20000, 0xC4464243, 7, 6, 5, 16, 18, {2, 7, 9}, {{0, 4608}, {4608, 0xEE00}}},
        {"chip 27 preload", 4, 0x13, 0x20000, 0x444F564A, 7, 6, 5, 16, 18, {1, 2, 3}, {{0, 512}}},
        {"chip 27 preload set 2", 4, 0x107, 0x20000, 0x444F564A, 7, 6, 5, 16, 18, {1, 2, 3}, {{0, 512}}},
        {"chip 27 board", 4, 0xBA, 0x20000, 0xC1464243, 7, 6, 5, 16, 18, {2, 7, 9}, {{0, 4608}, {4608, 0xEE00}}},
        {"chip 27 board set 2", 4, 0x10B, 0x20000, 0xC1464243, 7, 6, 5, 4624, 4626, {2, 7, 9}, {{0, 4608}, {4608, 0xEE00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes b = Region(Open(c.instance), c.region, c.size);
        EXPECT_EQ(Le32(b, 0), c.signature);
        EXPECT_EQ(b[c.major], c.version[0]);
        EXPECT_EQ(b[c.minor], c.version[1]);
        EXPECT_EQ(b[c.sub], c.version[2]);
        // Every subsystem ID field carries the adapter's IDs (the serdes section's too).
        EXPECT_EQ(Le16(b, c.ssvid), 0xF72A);
        // No Adapter call here names subsystem IDs, so 0xF72A and 0x0240 are the values an adapter
        // gets by default.
        EXPECT_EQ(Le16(b, c.ssdid), 0x0240);
        // The extents of a board table are sealed one by one. For chip 24, {2048, 2188} is a
        // second run of 35 words with its own zero sum, so an error in one extent cannot hide
        // behind the other.
        for (auto [from, to] : c.sums) EXPECT_EQ(WordSum(b, from, to), 0u) << from << "-" << to;
    }
    // The chip-25 board carries its MPI section signature and the serdes section's at 4608.
    const Bytes tamso = Region(Open(3), 0xBA, 0x20000);
    EXPECT_EQ(Le32(tamso, 256), 0x4D50493Au);
    EXPECT_EQ(Le32(tamso, 4608), 0xC4534C55u);
    // 4626 is 4608 + 18: the second section keeps its subsystem device ID at the same relative
    // offset as the first.
    EXPECT_EQ(Le16(tamso, 4626), 0x0240);
    // The chip-24 board's second checksum extent starts at 2048 with the signature that chips 12
    // and 15 have at the start of region 0x2B.
    EXPECT_EQ(Le32(Region(Open(2), 0xBA, 0x3000), 2048), 0x53434656u);
}

TEST(FwAreaTables, KnobsSetEntryCountsSecondSetVersionsRevisionsAndBytes) {
    TestMachine m(MachineWith(
        {Adapter("0xC366", 1, 0, {{"serdesEntries", 17}}), Adapter("0xC366", 1, 1),
         Adapter("0xC7A6", 1, 2, {{"fwPreload", "16.0.0"}, {"fwPreload2", "2.1.0"}, {"fcBoardConfig2", "3.0.0"}}),
         Adapter("0xB756", 1, 3, {{"chipRevision", 1}}), Adapter("0xB756", 1, 4, {{"chipRevision", 2}}),
         Adapter("0xC726", 1, 5, {{"flash", {{"regionBytes", {{"0xBA", {{"818", 0x35}, {"2742", 255}}}}}}}})}));
    // The 16-bit entry count at byte 8 follows the serdesEntries knob; without it, on the next
    // adapter, the table holds 16.
    EXPECT_EQ(Le16(Region(Open(0), 0x2B, 0x8000), 8), 17);
    EXPECT_EQ(Le16(Region(Open(1), 0x2B, 0x8000), 8), 16);
    const uint32_t turo = Open(2);
    // Byte 7 is the major version in this family's preload and board tables. The three knobs use
    // majors 16, 2 and 3, so a second-set region that took its version from the first set would
    // show up.
    EXPECT_EQ(Region(turo, 0x13, 0x20000)[7], 16);
    EXPECT_EQ(Region(turo, 0x107, 0x20000)[7], 2);
    EXPECT_EQ(Region(turo, 0x10B, 0x20000)[7], 3);
    // The chip-15 revision picks its template: its version's major and its own calibration bytes.
    EXPECT_EQ(Le32(Region(Open(3), 0x13, 0x40000), 0), 0xCABA4821u);
    EXPECT_EQ(Le32(Region(Open(4), 0x13, 0x40000), 0), 0xCABA4821u);
    const Bytes board = Region(Open(5), 0xBA, 0x20000);
    // The regionBytes keys are decimal offsets inside region 0xBA, and 255 is the largest value a
    // byte takes.
    EXPECT_EQ(board[818], 0x35);
    EXPECT_EQ(board[2742], 0xFF);
    // Both patched offsets, 818 and 2742, lie below 4608, so this sum is zero only if the extent
    // is sealed after the knob's bytes are in place.
    EXPECT_EQ(WordSum(board, 0, 4608), 0u);
    EXPECT_EQ(WordSum(board, 4608, 0xEE00), 0u);
}

TEST(FwAreaTables, ABadRegionBytesKnobFailsTheReadNamingTheField) {
    // 300 does not fit in a byte. The machine is still made without complaint; the error appears
    // when the region is read.
    TestMachine m(MachineWith({Adapter("0xC726", 1, 0, {{"flash", {{"regionBytes", {{"0xBA", {{"818", 300}}}}}}}})}));
    Bytes b(16);
    // Capture has to start before the read, because the field's name is expected on stderr and not
    // in the returned status.
    testing::internal::CaptureStderr();
    EXPECT_EQ(HXGetOptionRomEx(Open(0), 0, b.data(), 16, 0xBA), HX_STATUS_FAILED);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("flash.regionBytes.0xBA.818"), std::string::npos);
}

TEST(FwAreaTables, RawWindowsReadTheRegionsBytesByAddress) {
    TestMachine m(MachineWith({Adapter("0xC366", 1, 0), Adapter("0xB756", 1, 1), Adapter("0xC766", 1, 2),
                               Adapter("0xC726", 1, 3), Adapter("0xC7A6", 1, 4)}));
    // A window of bytes length from flash address start, and the offset at which the region must
    // appear in it. For instance 0 the region starts at 0x140000 + 0x8000 = 0x148000 and fills the
    // window to its end.
    struct Case {
        uint32_t instance, start, bytes, region, regionSize, at;
    } cases[] = {
        {0, 0x140000, 0x10000, 0x2B, 0x8000, 0x8000}, {1, 0x360000, 0x10000, 0x2B, 0x8000, 0x8000},
        {2, 0x9E0000, 0x3000, 0xBA, 0x3000, 0},       {3, 0x9D0000, 0x20000, 0xBA, 0x20000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instance);
        const uint32_t h = Open(c.instance);
        Bytes window(c.bytes);
        ASSERT_EQ(HXGetOptionRomOffset(h, 0, window.data(), c.bytes, c.start), 0u);
        const Bytes region = Region(h, c.region, c.regionSize);
        // The three-iterator std::equal checks no end for the window, so at + regionSize must not
        // exceed bytes. In the tightest cases 0x8000 + 0x8000 is exactly 0x10000.
        EXPECT_TRUE(std::equal(region.begin(), region.end(), window.begin() + c.at));
        if (c.at != 0) {
            // Where the region starts later in the window, the space before it reads as erased
            // flash.
            EXPECT_EQ(window[0], 0xFF);
        }
    }
    // Chip type 27 has no window over its 0x20000-byte board configuration.
    Bytes b(0x10000);
    EXPECT_NE(HXGetOptionRomOffset(Open(4), 0, b.data(), 0x10000, 0x140000), 0u);
}

TEST(FwAreaTables, AChip12PreloadWriteThroughTheOlderEntryPersists) {
    TestMachine m(MachineWith({Adapter("0xC366", 1)}));
    const uint32_t h = Open(0);
    Bytes table = Region(h, 0x13, 0x10000);
    // XOR with 0xFF changes the byte whatever it held. Byte 32 is inside the sealed first 256
    // bytes and the test does not reseal them, so the equality below also shows that the write
    // stores the table as given.
    table[32] ^= 0xFF;
    EXPECT_EQ(HXUpdateOptionRomEx(h, 0, table.data(), 0x10000, 0x13), 0u);
    EXPECT_EQ(Region(h, 0x13, 0x10000), table);
}

}  // namespace
