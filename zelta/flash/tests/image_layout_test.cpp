#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "flash/ImageLayout.h"
#include "image_fixtures.hpp"
#include "test_machine.hpp"

namespace {

using namespace flashtest;
using imagefmt::BuildIltImage;
using imagefmt::IltImage;

using Validator = uint32_t (*)(uint16_t, uint16_t, ImageView, uint16_t);

struct HeaderCase {
    const char* name;
    std::function<Bytes()> image;
    Validator validator;
    uint16_t chipRev;
    uint32_t expected;
};

Bytes WithRegions(std::vector<imagefmt::IltRegion> regions, uint16_t version = 5, const char* signature = "VFIM")
{
    IltImage image = BaseImage();
    image.regions = std::move(regions);
    image.tableVersion = version;
    image.signature = signature;
    return BuildIltImage(image);
}

TEST(IltHeaderValidation, Table)
{
    const HeaderCase cases[] = {
        {"31 bytes are too small", [] { return Bytes(31, 0); }, ValidateILTImageHeader, 0x54, 451},
        {"VFIM", [] { return WithRegions({}); }, ValidateTorvaILTImageHeader, 0x10, 0},
        {"VILT as VFIM", [] { return WithRegions({}, 5, "VILT"); }, ValidateTorvaILTImageHeader, 0x10, 0},
        {"other signature", [] { return WithRegions({}, 5, "VXYZ"); }, ValidateTorvaILTImageHeader, 0x10, 450},
        {"version 6", [] { return WithRegions({}, 6); }, ValidateTorvaILTImageHeader, 0x10, 506},
        {"version 6, T5R with revision 0", [] { return WithRegions({}, 6); }, ValidateILTImageHeader, 0, 0},
        {"version 6, T5R with revision 0x54", [] { return WithRegions({}, 6); }, ValidateILTImageHeader, 0x54, 506},
        {"second 112 entry matches 0x54",
         [] { return WithRegions({Region(112, {}, {}, 0x55), Region(112, {}, {}, 0x54)}); }, ValidateILTImageHeader,
         0x54, 0},
        {"only 112 for 0x55", [] { return WithRegions({Region(112, {}, {}, 0x55)}); }, ValidateILTImageHeader, 0x54,
         505},
        {"151 for 0x58 on 0x58", [] { return WithRegions({Region(151, {}, {}, 0x58)}); }, ValidateILTImageHeader,
         0x58, 0},
        {"151 for 0x54 alone on 0x58", [] { return WithRegions({Region(151, {}, {}, 0x54)}); },
         ValidateILTImageHeader, 0x58, 505},
        {"type 103 alone in a Tamso image", [] { return WithRegions({Region(103)}); }, ValidateTamsoILTImageHeader,
         0x10, 505},
        {"type 103 alone in a Turo image", [] { return WithRegions({Region(103)}); }, ValidateTuroILTImageHeader, 0x10,
         505},
        {"none of the listed types", [] { return WithRegions({Region(300)}); }, ValidateTuroILTImageHeader, 0x10, 0},
        {"adapter only in the default list",
         [] {
             IltImage image = BaseImage();
             image.cardLists[1].entries = {imagefmt::IltCardEntry{0xF72A, 0xC766, 0x1111, 0x2222}};
             return BuildIltImage(image);
         },
         ValidateOmbraILTImageHeader, 0x10, 451},
        {"adapter in no default list",
         [] {
             IltImage image = BaseImage();
             image.cardLists[0].entries = {imagefmt::IltCardEntry{0xF72A, 0xC766, 0x1111, 0x2222}};
             return BuildIltImage(image);
         },
         ValidateOmbraILTImageHeader, 0x10, 451},
        {"entry count past the buffer",
         [] {
             Bytes bytes = WithRegions({Region(7)});
             imagefmt::PutLE16(bytes, 10, 0x7FFF);
             return bytes;
         },
         ValidateTorvaILTImageHeader, 0x10, 507},
    };
    for (const HeaderCase& c : cases) {
        const Bytes image = c.image();
        EXPECT_EQ(c.validator(kSsdid, kSsvid, View(image), c.chipRev), c.expected) << c.name;
    }
}

TEST(IltHeaderValidation, SequenceChecksOnlySignatureAndVersion)
{
    const uint32_t sequence[] = {7, 46, 1};
    const Bytes good = WithRegions({Region(7)});
    const Bytes old = WithRegions({Region(7)}, 6);
    const Bytes bad = WithRegions({Region(7)}, 5, "XXXX");
    EXPECT_EQ(ValidateTorvaILTImageRegionsToUpdate(View(good), sequence, 3, 0), 0u);
    EXPECT_EQ(ValidateTorvaILTImageRegionsToUpdate(View(old), sequence, 3, 0), 506u);
    EXPECT_EQ(ValidateTuroILTImageRegionsToUpdate(View(bad), sequence, 3, 0), 450u);
    EXPECT_EQ(ValidateILTImageRegionsToUpdate(ImageView(), sequence, 3, 0), 0u);
}

TEST(IltCardTypes, CompareSignature)
{
    struct Case {
        ILT_CardTypeList_Entry_t entry;
        uint16_t ssdid, ssvid;
        uint32_t wildcard, exact;
    };
    const Case cases[] = {
        {{0xF72A, 0xB796, 0xFFFF, 0xFFFF}, 0x1234, 0x5678, 1, 0},
        {{0xF72A, 0xB753, 0xFFFF, 0x0100}, 0x0100, 0x9999, 1, 0},
        {{0xF72A, 0xB756, 0x1111, 0xFFFF}, 0x0100, 0x2222, 0, 0},
        {{0xF72A, 0xC726, 0xFFFF, 0xFFFF}, 0x1234, 0x5678, 0, 0},
        {{0xF72A, 0xC726, 0xFFFF, 0xFFFF}, 0xFFFF, 0xFFFF, 1, 1},
        {{0x1234, 0xB796, 0xFFFF, 0xFFFF}, 0x0001, 0x0002, 0, 0},
        {{0x1234, 0x9999, 0x0002, 0x0001}, 0x0001, 0x0002, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ILT_CardTypeList_CompareSignature(c.entry, c.ssdid, c.ssvid), c.wildcard) << c.entry.deviceID;
        EXPECT_EQ(ILT_TorvaCardTypeList_CompareSignature(c.entry, c.ssdid, c.ssvid), c.exact) << c.entry.deviceID;
    }
}

TEST(IltCardTypes, CardTypeComapre)
{
    struct Case {
        uint16_t mask, cardType;
        uint32_t expected;
    };
    const Case cases[] = {{0x8000, 0x0001, 1}, {0x8000, 0x0000, 1}, {0x0000, 0x0004, 1}, {0x0006, 0x0002, 1},
                          {0x0004, 0x0002, 0}, {0x0004, 0x0000, 0}, {0x8004, 0x8004, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CardTypeComapre(c.mask, c.cardType), c.expected) << c.mask << " " << c.cardType;
}

TEST(IltCardTypes, SingleDefaultListGivesCardTypeZero)
{
    IltImage image = BaseImage();
    image.cardLists = {{0, {Adapter()}}};
    const Bytes bytes = BuildIltImage(image);
    EXPECT_EQ(ILT_CardTypeList_GetMyCardTypeFromCardList(View(bytes), kSsdid, kSsvid), 0);
    EXPECT_EQ(ILT_TorvaCardTypeList_GetMyCardTypeFromCardList(ImageView(), kSsdid, kSsvid), kNoCardType);
}

TEST(IltCardTypes, LongListIsSearchedToItsEnd)
{
    IltImage image = BaseImage();
    std::vector<imagefmt::IltCardEntry> entries(300, imagefmt::IltCardEntry{0xF72A, 0xC766, 0x1111, 0x2222});
    entries.back() = Adapter();
    image.cardLists = {{0, entries}, {4, entries}};
    const Bytes bytes = BuildIltImage(image);
    EXPECT_EQ(SearchSignatureInDefaultCardList(View(bytes), kSsdid, kSsvid), 1u);
    EXPECT_EQ(ILT_TorvaCardTypeList_GetMyCardTypeFromCardList(View(bytes), kSsdid, kSsvid), 4);
}

TEST(IltCardTypes, ListsPastTheBufferAreNotRead)
{
    IltImage image = BaseImage();
    const Bytes full = BuildIltImage(image);
    // Claim more entries than the buffer holds: the list is not searched.
    Bytes bytes(full.begin(), full.begin() + static_cast<long>(imagefmt::IltTableLength(image)));
    const size_t list0 = 2 * 32 + 8;
    imagefmt::PutLE16(bytes, list0 + 2, 0xFFFF);
    EXPECT_EQ(SearchSignatureInDefaultCardList(View(bytes), kSsdid, kSsvid), 0u);
    imagefmt::PutLE16(bytes, 2 * 32, 0xFFFF);  // list count
    EXPECT_EQ(ILT_CardTypeList_GetMyCardTypeFromCardList(View(bytes), kSsdid, kSsvid), kNoCardType);
}

TEST(IltCounting, ImagesForCardType)
{
    const Bytes bytes = WithRegions({Region(1, {}, {}, 0, 0x0001), Region(7, {}, {}, 0x54, 0x0002),
                                     Region(46, {}, {}, 0, 0), Region(112, {}, {}, 0x55, 0x0002)});
    EXPECT_EQ(HowManyImagesForCardType(View(bytes), 2), 3);
    EXPECT_EQ(HowManyImagesForCardType(View(bytes), 0xFFFF), 1);  // no card type: only mask 0
    EXPECT_EQ(HowManyImagesForCardTypeGeneric(View(bytes), 2, 0x54), 2);
}

TEST(IltChipRevision, Rules)
{
    struct Case {
        uint16_t type, entryRev, adapterRev;
        int32_t expected;
    };
    const Case cases[] = {
        {7, 0x99, 0x54, 0},    {112, 0, 0x10, 0},     {112, 0x54, 0, -12},  {112, 0x54, 0x54, 0},
        {112, 0x55, 0x54, -3}, {116, 0, 0x54, 0},     {116, 0x54, 0x54, 0}, {116, 0x55, 0x54, -13},
        {116, 0, 0x58, -13},   {116, 0x58, 0x58, -3}, {151, 0, 0x50, 0},    {151, 0x58, 0x50, -13},
        {151, 0x58, 0x58, 0},  {151, 0x54, 0x58, -3}, {163, 0, 1, 0},       {163, 1, 1, -16},
        {177, 0, 1, 0},        {177, 1, 1, -15},      {103, 0, 0, -3},
    };
    for (const Case& c : cases) {
        ILT_Region_t entry{};
        entry.regionType = c.type;
        entry.chipRev = c.entryRev;
        EXPECT_EQ(ValidateImageChipRevision(&entry, c.adapterRev), c.expected) << c.type << " " << c.entryRev;
    }
    EXPECT_EQ(ValidateImageChipRevision(nullptr, 0x54), -3);
}

TEST(IltTimeStamp, TableSumsToFfffWithMarker)
{
    vntest::TestMachine machine;
    const Bytes source = WithRegions({Region(7, Bytes(64, 0x5A)), Region(1, Bytes(16, 0x11))});
    Bytes dest(source.size(), 0);
    ASSERT_EQ(UdpateTimeStamp(Mutable(dest), View(source)), 1u);
    const uint16_t length = ILT_Header_GetTableLength(View(dest));
    uint16_t sum = 0;
    for (size_t at = 0; at + 1 < length; at += 2)
        sum = static_cast<uint16_t>(sum + (dest[at] | dest[at + 1] << 8));
    EXPECT_EQ(sum, 0xFFFF);
    const size_t stamp = 3 * 32;
    EXPECT_EQ(dest[stamp + 13], 0x14);
    EXPECT_EQ(dest[stamp + 12], 0);
    EXPECT_GE(dest[stamp + 6] | dest[stamp + 7] << 8, 2000);
}

TEST(IltTimeStamp, RefusesATableLongerThanEitherBuffer)
{
    const Bytes source = WithRegions({Region(7)});
    Bytes dest(16, 0xEE);
    EXPECT_EQ(UdpateTimeStamp(Mutable(dest), View(source)), 0u);
    EXPECT_EQ(dest, Bytes(16, 0xEE));
    Bytes shortSource(source.begin(), source.begin() + 40);
    Bytes big(source.size(), 0);
    EXPECT_EQ(UdpateTimeStamp(Mutable(big), View(shortSource)), 0u);
    EXPECT_EQ(UdpateTimeStamp(MutableImageView(), View(source)), 0u);
}

TEST(IltSums, Sum32AndSum16)
{
    Bytes words = imagefmt::BuildTrailerComponent(imagefmt::kBootloaderMagic, {1, 2, 3}, 256);
    EXPECT_EQ(HLPR_Sum32(View(words), 64), 0u);
    words[5] ^= 1;
    EXPECT_NE(HLPR_Sum32(View(words), 64), 0u);
    const uint8_t two[] = {0x01, 0x00, 0x02, 0x00};
    EXPECT_EQ(HLPR_Sum16(ImageView(two, 4), 2), static_cast<uint16_t>(~3));
    EXPECT_EQ(CalculateChksum(ImageView(two, 4), 0), 0);
    EXPECT_EQ(CalculateChksum(ImageView(), 2), 0);
}

TEST(IltRegions, RegionLength)
{
    const Bytes bytes = WithRegions({Region(7, Bytes(100, 1)), Region(7, Bytes(900, 1))});
    EXPECT_EQ(ValidateILTRegionLen(View(bytes), 7, 100), 0u);
    EXPECT_EQ(ValidateILTRegionLen(View(bytes), 7, 99), 252u);
    EXPECT_EQ(ValidateILTRegionLen(View(bytes), 46, 1), 0u);
    EXPECT_EQ(ValidateILTRegionLen(ImageView(), 7, 1), 0u);
}

TEST(IltRegions, ComponentCopyIsBounded)
{
    imagefmt::IltRegion past = Region(7);
    past.offset = 0x100;
    past.length = 0x10000;
    const Bytes bytes = WithRegions({Region(1, Bytes(64, 0x42)), past});
    const std::optional<ILT_Region_t> first = ILT_Region_GetRegionByIndex(View(bytes), 0);
    const std::optional<ILT_Region_t> second = ILT_Region_GetRegionByIndex(View(bytes), 1);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(ILT_Region_GetRegionByIndex(View(bytes), 2));
    EXPECT_FALSE(ILT_Region_GetRegionByIndex(View(bytes), -1));
    uint8_t dest[64];
    EXPECT_EQ(GetSpecificImageComponentInBuffer(dest, sizeof dest, View(bytes), &*first), 0);
    EXPECT_EQ(dest[63], 0x42);
    EXPECT_EQ(GetSpecificImageComponentInBuffer(dest, 63, View(bytes), &*first), -1);
    EXPECT_EQ(GetSpecificImageComponentInBuffer(dest, sizeof dest, View(bytes), &*second), -1);
    EXPECT_EQ(GetSpecificImageComponentInBuffer(dest, sizeof dest, View(bytes), nullptr), -1);
}

TEST(IltHeader, Accessors)
{
    const Bytes bytes = WithRegions({Region(7)});
    char text[16];
    EXPECT_STREQ(ILT_Header_GetImageVersionString(View(bytes), text, sizeof text), "04.02.10");
    char digits[7] = "xxxxxx";
    ILT_Header_GetImageVersionDigits(View(bytes), digits);
    EXPECT_STREQ(digits, "040210");
    EXPECT_EQ(ILT_Header_GetNumOfRegionEntries(View(bytes)), 2);
    EXPECT_EQ(ILT_CardTypeHeader_GetNumOfLists(View(bytes)), 2);
    const std::optional<CardTypeListView> list = ILT_CardTypeHeader_GetList(View(bytes), 1);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->header.cardType, 1);
    EXPECT_EQ(list->Entry(0).ssdid, kSsdid);
    EXPECT_FALSE(ILT_CardTypeHeader_GetList(View(bytes), 2));
    EXPECT_EQ(GetVersionByte2(0x00A1B2C3), 0xA1);
    EXPECT_EQ(GetVersionByte3(0x7F000000), 0x7F);
}

TEST(IltRegions, RegionsToUpdateLists)
{
    uint32_t list[20];
    std::memset(list, 0xFF, sizeof list);
    ILT_InitT5RRegionsToUpdate(list, 20, 0x54);
    EXPECT_EQ(list[6], 116u);
    EXPECT_EQ(list[8], 0u);
    ILT_InitT5RRegionsToUpdate(list, 20, 0x58);
    EXPECT_EQ(list[6], 151u);
    ILT_InitTuroOnlineRegionsToUpdate(list, 20);
    EXPECT_EQ(list[0], 158u);
    EXPECT_EQ(list[11], 214u);
    EXPECT_EQ(list[12], 0u);
    uint32_t small[3];
    ILT_InitTorvaRegionsToUpdate(small, 3);
    EXPECT_EQ(small[2], 162u);
}

TEST(FlashLayout, LocatorAndVersion)
{
    const Bytes fltds = imagefmt::BuildFltds();
    EXPECT_EQ(ValidateFLTLocator(View(fltds)), 1u);
    EXPECT_EQ(ValidateFLTLocator(ImageView()), 0u);
    const Bytes wrong(16, 'V');
    EXPECT_EQ(ValidateFLTLocator(View(wrong)), 0u);
    const Bytes flt = imagefmt::BuildFlashLayoutTable(0x0103, 2);
    EXPECT_EQ(GetFlashLayoutVersion(View(flt)), 0x0103);
    EXPECT_EQ(GetFlashLayoutVersion(ImageView(flt.data(), 4)), 0);
}

}  // namespace
