/*
 * Builds small firmware images in memory, damages one field or byte in each, and checks the code
 * the validator gives for it. The same builders then supply a multi-boot block, on its own and
 * inside a legacy image, for the signature check and the version reader. No simulated adapter is
 * needed, as the functions work on views of bytes.
 */
#include <gtest/gtest.h>

#include "flash/FirmwareFile.h"
#include "image_fixtures.hpp"

namespace {

using namespace flashtest;

Bytes Firmware(const char* chipText = "RNXC3xx ")
{
    // The segments are 64 and 32 words long, so the second starts at byte 256 (64 * 4) and the
    // image ends at byte 384 (96 * 4).
    imagefmt::RiscFirmware firmware{{8, 1, 2}, 0, 32, 0, chipText, 64, 32};
    return imagefmt::BuildRiscFirmware(firmware);
}

TEST(FirmwareFile, ValidateFirmwareTable)
{
    struct Case {
        const char* name;
        Bytes image;
        const char* chip;
        uint32_t kind;
        uint32_t expected;
    };
    Bytes badSum = Firmware();
    badSum[200] ^= 1;
    Bytes badSecond = Firmware();
    badSecond[64 * 4 + 40] ^= 1;
    Bytes zeroSecond = Firmware();
    // Byte 12 of a segment holds its big-endian length in words. A zero here answers 25 like a bad
    // sum, while a length past the image answers 29.
    imagefmt::PutBE32(zeroSecond, 64 * 4 + 12, 0);
    Bytes longSecond = Firmware();
    imagefmt::PutBE32(longSecond, 64 * 4 + 12, 0x10000);
    Bytes longFirst = Firmware();
    imagefmt::PutBE32(longFirst, 12, 0x10000);
    const Bytes full = Firmware();
    const Case cases[] = {
        {"valid", full, "RNXC398", 1, 28},
        {"valid, chip name in lower case", full, "rnxc368", 1, 28},
        {"another kind", full, "RNXC398", 2, 27},
        {"unknown chip", full, "RNXC078", 1, 27},
        {"text of another chip", Firmware("RNXB7xx "), "RNXC398", 1, 27},
        {"first segment sum", badSum, "RNXC398", 1, 25},
        {"second segment sum", badSecond, "RNXC398", 1, 25},
        {"second segment length 0", zeroSecond, "RNXC398", 1, 25},
        {"second segment past the image", longSecond, "RNXC398", 1, 29},
        {"first segment past the image", longFirst, "RNXC398", 1, 29},
        {"first segment only", Bytes(full.begin(), full.begin() + 64 * 4), "RNXC398", 1, 29},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validateFirmware(View(c.image), c.chip, c.kind), c.expected) << c.name;
}

TEST(FirmwareFile, MultiBootBlock)
{
    const Bytes block = imagefmt::BuildMultiBootBlock({4, 2, 10});
    uint8_t version[3] = {9, 9, 9};
    EXPECT_EQ(isCorrectFirmwareMBImage(View(block)), 1u);
    EXPECT_EQ(getMBImageVersionInFirmware(View(block), version), 0u);
    EXPECT_EQ(version[2], 10);
    const Bytes other(16, 0);
    EXPECT_EQ(isCorrectFirmwareMBImage(View(other)), 0u);
    EXPECT_EQ(isCorrectFirmwareMBImage(ImageView()), 27u);
    // The array still holds 4, 2, 10 from the call above, so the 0 below shows that a missing
    // block clears it.
    getMBImageVersionInFirmware(View(other), version);
    EXPECT_EQ(version[0], 0);
    const Bytes legacy = imagefmt::BuildLegacyImage({{}, Firmware(), imagefmt::Version3{3, 1, 4}, {}, 0x100000});
    EXPECT_EQ(isCorrectFirmwareMBImage(View(legacy).From(0xC0000)), 1u);
    // Cut to the 96 words of the firmware, which the legacy image holds at 0x80000.
    EXPECT_EQ(validateFirmware(View(legacy).From(0x80000).Sub(0, 96 * 4), "RNXC398", 1), 28u);
}

}  // namespace
