/*
 * Checks the component validators one at a time, without a simulated adapter or a device call. A
 * fixture builder makes the bytes of one component, Place wraps them in an image with a single
 * region, and the validator gets a view of that image, the entry and a record that it fills with
 * versions. The image validators answer 1 for accepted and 0 for refused. After an accepted call a
 * test typically changes one image byte or one entry field and calls again, so steps within a test
 * build on each other and their order matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "flash/ImageComponents.h"
#include "image_fixtures.hpp"

namespace {

using namespace flashtest;
using imagefmt::BuildIltImage;

// One component in an image, and its entry.
struct Placed {
    Bytes image;
    // A copy of the table's entry: a test can change a version or length here while the table
    // inside image keeps its built value.
    ILT_Region_t entry;
};

// Replaces the base image's region list with this one region, which is why index 0 finds its
// entry. The version and chipRev go to the entry, not into data, so a test can make the two
// disagree.
Placed Place(uint16_t type, Bytes data, imagefmt::Version3 version = {}, uint16_t chipRev = 0)
{
    imagefmt::IltImage image = BaseImage();
    image.regions = {Region(type, std::move(data), version, chipRev)};
    Placed placed{BuildIltImage(image), {}};
    placed.entry = *ILT_Region_GetRegionByIndex(View(placed.image), 0);
    return placed;
}

TEST(RiscFirmware, AttributeAndVersion)
{
    imagefmt::RiscFirmware firmware{{8, 2, 10}, 0, 32, 0};
    Placed placed = Place(1, imagefmt::BuildRiscFirmware(firmware), {8, 2, 10});
    SImageComponentVersions versions{};
    EXPECT_EQ(ValidateRiscFirmwareImageGeneric(View(placed.image), &placed.entry, &versions, 32), 1u);
    EXPECT_EQ(versions.RiscFwVersion[2], 10);
    EXPECT_EQ(ValidateRiscFirmwareImageGeneric(View(placed.image), &placed.entry, &versions, 16), 0u);
    // The component still says 8.2.10 while the entry now says 8.2.11, so the mismatch alone turns
    // the earlier 1 into 0.
    placed.entry.regionVerSubMinor = 11;
    EXPECT_EQ(ValidateRiscFirmwareImageGeneric(View(placed.image), &placed.entry, &versions, 32), 0u);
    EXPECT_EQ(ValidateRiscFirmwareImageGeneric(View(placed.image), nullptr, &versions, 32), 0u);

    // Without an image around it the answer is a code instead of 1 or 0: 28 when the wanted
    // attribute 32 matches, 30 both for another attribute and for a view cut to 100 bytes.
    const Bytes bare = imagefmt::BuildRiscFirmware(firmware);
    EXPECT_EQ(ValidateRiscFirmwareGeneric(View(bare), nullptr, 32), 28u);
    EXPECT_EQ(ValidateRiscFirmwareGeneric(View(bare), nullptr, 128), 30u);
    EXPECT_EQ(ValidateRiscFirmwareGeneric(ImageView(bare.data(), 100), nullptr, 32), 30u);
    EXPECT_EQ(GetSingleRegionFirmwareAttribute(24, 1), 32u);
    EXPECT_EQ(GetSingleRegionFirmwareAttribute(25, 1), 64u);
    EXPECT_EQ(GetSingleRegionFirmwareAttribute(27, 1), 128u);
    EXPECT_EQ(GetSingleRegionFirmwareAttribute(21, 164), 16u);
}

TEST(EdcFirmware, SubminorMismatchIsRefused)
{
    // The component carries 1.4.3 and its entry 1.4.2; setting the entry's last part to 3 below is
    // enough to have the same bytes accepted.
    Placed placed = Place(69, imagefmt::BuildEdcFirmware({1, 4, 3}), {1, 4, 2});
    SImageComponentVersions versions{};
    EXPECT_EQ(ValidateEdcFirmwareImage(View(placed.image), &placed.entry, &versions), 0u);
    placed.entry.regionVerSubMinor = 3;
    EXPECT_EQ(ValidateEdcFirmwareImage(View(placed.image), &placed.entry, &versions), 1u);
    EXPECT_EQ(versions.EdcFwVersion[1], 4);
    // The converged MPI firmware has no cookie and its own attribute word.
    Placed mpi = Place(64, imagefmt::BuildConvergedMpiFirmware({2, 0, 1}), {2, 0, 1});
    EXPECT_EQ(ValidateMpiFirmwareImage(View(mpi.image), &mpi.entry, &versions), 1u);
    EXPECT_EQ(ValidateEdcFirmwareImage(View(mpi.image), &mpi.entry, &versions), 0u);
}

TEST(MpiConfig, ChecksumOverTheFirst1280Bytes)
{
    Placed placed = Place(65, imagefmt::BuildMpiConfig({3, 1, 4}));
    SImageComponentVersions versions{};
    EXPECT_EQ(ValidateMpiConfigParamImage(View(placed.image), &placed.entry, &versions), 1u);
    EXPECT_EQ(versions.MpiCfgVersion[0], 3);
    EXPECT_EQ(versions.MpiCfgVersion[2], 4);
    const size_t at = placed.entry.Offset();
    placed.image[at + 1000] ^= 0x10;
    EXPECT_EQ(ValidateMpiConfigParamImage(View(placed.image), &placed.entry, &versions), 0u);
    // A second XOR with the same mask restores the byte, leaving the flip at 1500 as the only
    // damage in the next call.
    placed.image[at + 1000] ^= 0x10;
    placed.image[at + 1500] ^= 0x10;  // past the checksummed part
    EXPECT_EQ(ValidateMpiConfigParamImage(View(placed.image), &placed.entry, &versions), 1u);
    placed.image[at] = 0;
    EXPECT_EQ(ValidateMpiConfigParamImage(View(placed.image), &placed.entry, &versions), 0u);
}

TEST(Trailers, FixedFormGateAndSum)
{
    struct Case {
        const char* name;
        // Compared with the adapter revision, which is 0x58 in every row.
        uint16_t entryRev;
        bool corrupt;
        uint32_t expected;
    };
    // A row with a wrong sum that still expects 1 shows that the sum was not looked at; the same
    // damage under revision 0 or 0x58 gives 0.
    const Case cases[] = {
        {"revision 0 is checked", 0, false, 1},
        {"revision 0 with a wrong sum", 0, true, 0},
        {"0x54 on a 0x58 adapter passes unread", 0x54, true, 1},
        {"0x50 passes unread", 0x50, true, 1},
        {"own revision is checked", 0x58, true, 0},
    };
    for (const Case& c : cases) {
        // 0x20000 is the 128 KB that the fixed form always covers, so byte 100 lies inside the
        // sum.
        Bytes component = imagefmt::BuildTrailerComponent(imagefmt::kBootloaderMagic, {1, 2, 3}, 0x20000);
        if (c.corrupt)
            component[100] ^= 1;
        Placed placed = Place(114, std::move(component), {}, c.entryRev);
        SImageComponentVersions versions{};
        EXPECT_EQ(ValidateBootloaderImage(View(placed.image), &placed.entry, &versions, 0x58), c.expected) << c.name;
    }
    // With no entry at all this fixed form answers 1, unlike the length form, which refuses a null
    // entry.
    EXPECT_EQ(ValidateBootloaderImage(ImageView(), nullptr, nullptr, 0x58), 1u);
}

TEST(Trailers, FixedFormNeedsTheFullSizeInsideTheImage)
{
    // A 16 KB CRBinit component passes; a boot loader entry over the same 16 KB is refused,
    // since its fixed 128 KB would leave the buffer.
    Placed crb = Place(112, imagefmt::BuildTrailerComponent(imagefmt::kCRBinitMagic, {5, 6, 7}, 0x4000));
    SImageComponentVersions versions{};
    // The entry has Place's default revision 0, which is checked and not passed unread, so this 1
    // comes from a real check of the 16 KB.
    EXPECT_EQ(ValidateCRBinitImage(View(crb.image), &crb.entry, &versions, 0x58), 1u);
    EXPECT_EQ(versions.CRBinitVersion[2], 7);
    EXPECT_EQ(ValidateBootloaderImage(View(crb.image), &crb.entry, &versions, 0x58), 0u);
}

TEST(Trailers, LengthForm)
{
    Placed placed = Place(115, imagefmt::BuildTrailerComponent(imagefmt::kPegtuneMagic, {9, 8, 7}, 4096));
    SImageComponentVersions versions{};
    EXPECT_EQ(ValidatePegtuneImageGeneric(View(placed.image), &placed.entry, &versions), 1u);
    EXPECT_EQ(versions.PegtuneVersion[0], 9);
    // Bytes built with the Pegtune magic must not pass as a boot loader, even though their own
    // validator has just accepted them.
    EXPECT_EQ(ValidateBootloaderImageGeneric(View(placed.image), &placed.entry, &versions), 0u);
    EXPECT_EQ(ValidatePegtuneImageGeneric(View(placed.image), nullptr, &versions), 0u);
    // The two halves give 0x00FFFFF0 against a component of 4096 bytes. Only the entry's copy
    // changes, so the refusal comes from the length.
    placed.entry.lengthLow = 0xFFF0;  // past the buffer
    placed.entry.lengthHigh = 0x00FF;
    EXPECT_EQ(ValidatePegtuneImageGeneric(View(placed.image), &placed.entry, &versions), 0u);
}

TEST(NicFirmware, HeaderSumAndGate)
{
    Placed placed = Place(151, imagefmt::BuildNicFirmware({4, 5, 6}, 1026), {}, 0x58);
    SImageComponentVersions versions{};
    EXPECT_EQ(ValidateNicFirmwareImage(View(placed.image), &placed.entry, &versions), 1u);
    EXPECT_EQ(versions.NicFwVersion[1], 5);
    EXPECT_EQ(ValidateT5RFirmwareImage(View(placed.image), &placed.entry, &versions, 0x58), 1u);
    // This flip stays in place: it is refused at the entry's own revision 0x58, and the 1 at 0x59
    // then shows that the bytes went unread.
    placed.image[placed.entry.Offset() + 40] ^= 1;
    EXPECT_EQ(ValidateT5RFirmwareImage(View(placed.image), &placed.entry, &versions, 0x58), 0u);
    // Another revision is not checked.
    EXPECT_EQ(ValidateT5RFirmwareImage(View(placed.image), &placed.entry, &versions, 0x59), 1u);
    EXPECT_EQ(ValidateT5RFirmwareImage(View(placed.image), nullptr, &versions, 0x58), 0u);
    // A length word past the component is refused.
    imagefmt::PutLE32(placed.image, placed.entry.Offset() + 12, 0x7FFFFFF0);
    EXPECT_EQ(ValidateNicFirmwareImage(View(placed.image), &placed.entry, &versions), 0u);
}

TEST(TuroComponents, SignatureRegion)
{
    ZELTA_FLASH_COMPONENT_VERSIONS versions{};
    Placed without = Place(158, imagefmt::BuildTuroSignatureRegion({1, 2, 3}, false));
    EXPECT_EQ(ValidateTuroSignatureRegion(View(without.image), &without.entry, &versions), 1u);
    Placed with = Place(158, imagefmt::BuildTuroSignatureRegion({1, 2, 3}, true));
    EXPECT_EQ(ValidateTuroSignatureRegion(View(with.image), &with.entry, &versions), 1u);
    // Both forms from the builder are accepted when intact; the damage goes into the one built
    // with true, where byte 100 is covered by the check.
    with.image[with.entry.Offset() + 100] ^= 1;
    EXPECT_EQ(ValidateTuroSignatureRegion(View(with.image), &with.entry, &versions), 0u);
}

TEST(TuroComponents, VersionPlaces)
{
    ZELTA_FLASH_COMPONENT_VERSIONS versions{};
    Placed pep = Place(209, imagefmt::BuildPepComponent({1, 2, 3, 4}));
    EXPECT_EQ(ValidatePepFw(View(pep.image), &pep.entry, &versions), 1u);
    EXPECT_EQ(std::memcmp(versions.PepFwVersion, "\x01\x02\x03\x04", 4), 0);
    Placed board = Place(207, imagefmt::BuildPepBoardConfig({{5, 6, 7, 8}, 0x10DF, 0x0200, 0}));
    EXPECT_EQ(ValidatePEPBoardConfig(View(board.image), &board.entry, &versions), 1u);
    EXPECT_EQ(versions.PepBoardConfigVersion[3], 8);
    Placed mpi = Place(211, imagefmt::BuildMpiFirmware({7, 8, 9}));
    EXPECT_EQ(ValidateMpiFw(View(mpi.image), &mpi.entry, &versions), 1u);
    EXPECT_EQ(versions.MpiFwVersion[2], 9);
    // The type is the same 209 that was accepted above, so a fitting type does not carry 40 zero
    // bytes through.
    Placed tiny = Place(209, Bytes(40, 0));
    EXPECT_EQ(ValidatePepFw(View(tiny.image), &tiny.entry, &versions), 0u);
}

TEST(TamsoComponents, VersionPlaces)
{
    SImageComponentVersions versions{};
    Placed pep = Place(209, imagefmt::BuildPepComponent({3, 4, 5, 6}));
    EXPECT_EQ(ValidateTamsoPepFw(View(pep.image), &pep.entry, &versions), 1u);
    EXPECT_EQ(versions.EdcFwVersion[0], 3);
    EXPECT_EQ(ValidateTamsoPepSoftROM(View(pep.image), &pep.entry, &versions), 1u);
    EXPECT_EQ(versions.BootloaderVersion[2], 5);
    Placed mpi = Place(211, imagefmt::BuildMpiFirmware({1, 9, 2}));
    EXPECT_EQ(ValidateTamsoMpiFw(View(mpi.image), &mpi.entry, &versions), 1u);
    EXPECT_EQ(versions.MpiFwVersion[1], 9);
    EXPECT_EQ(ValidateTamsoTrunkingPepFw(View(mpi.image), nullptr, &versions), 0u);
}

}  // namespace
