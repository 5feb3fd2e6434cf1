// The flash-image utility routines over images made by the image builders and over a small
// in-memory adapter reached through a device-operations row of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CoreLog.h"
#include "flash/tests/image_fixtures.hpp"
#include "flash/vnfu/Vnfu.h"
#include "flash/vnfu/VnfuInternal.h"

using namespace vnfu;
using imagefmt::Bytes;
using imagefmt::CodeType;
using imagefmt::ConvergedFamily;

namespace {

// The log callback is a plain function pointer without a context argument, so the lines it
// receives have to go to a global. The fixture empties it before each test, and a test that judges
// single cases must also clear it between them.
std::vector<std::string> g_lines;
void Capture(uint32_t, const char* line) { g_lines.emplace_back(line); }
bool Logged(const std::string& text)
{
    for (const auto& l : g_lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

// Wraps a vector's pointer and length for the routines. A temporary vector passed in lives until
// the end of the full expression, which is long enough for a call but not for a view kept in a
// variable.
ImageView View(const Bytes& b) { return ImageView(b.data(), b.size()); }

imagefmt::PciImage Img(CodeType code, uint16_t device, uint8_t major, uint8_t minor)
{
    return flashtest::Image(code, device, major, minor);
}

// --- an adapter in memory ----------------------------------------------------------------------

struct FakeAdapter {
    // Region contents by region number. The map keeps the numbers sorted, so the layout table
    // lists them in ascending order. reads records every region asked for, in order, which lets a
    // test check the sequence of the steps.
    std::map<uint32_t, Bytes> regions;
    std::vector<uint32_t> reads;
};

uint32_t FakeRead(void* device, uint32_t region, uint32_t size, void* buffer)
{
    auto* a = static_cast<FakeAdapter*>(device);
    // Recorded before the lookup, so a read that fails is in the list too.
    a->reads.push_back(region);
    auto it = a->regions.find(region);
    // A size that differs from the stored one is an error, not a partial read. The routines must
    // therefore take each region's size from the layout table, and a wrong size cannot go
    // unnoticed.
    if (it == a->regions.end() || it->second.size() != size)
        return 1;
    std::memcpy(buffer, it->second.data(), size);
    return 0;
}
uint32_t FakeWrite(void*, uint32_t, uint32_t, const void*) { return 1; }
uint32_t FakeLayout(void* device, uint8_t** table, uint32_t* size)
{
    // Hands out a layout table: 8 header bytes with the region count at offset 4, then 8 bytes per
    // region holding number and size. Three regions give 8 + 3 * 8 = 32 bytes. The table comes
    // from CoreMallocZero, so it counts as an allocation for CoreFailAllocation, and the code that
    // asked for it owns it.
    auto* a = static_cast<FakeAdapter*>(device);
    *size = static_cast<uint32_t>(8 + 8 * a->regions.size());
    *table = static_cast<uint8_t*>(CoreMallocZero(*size));
    if (*table == nullptr)
        return 1;
    MutableImageView t(*table, *size);
    t.PutLE32(4, static_cast<uint32_t>(a->regions.size()));
    size_t at = 8;
    for (const auto& [code, bytes] : a->regions) {
        t.PutLE32(at, code);
        t.PutLE32(at + 4, static_cast<uint32_t>(bytes.size()));
        at += 8;
    }
    return 0;
}
// Reports failure with zeroed versions, so every firmware text that the tests expect must have
// been found in the region contents.
uint32_t FakeFirmware(void*, uint32_t* a, uint32_t* b, uint32_t* c)
{
    *a = *b = *c = 0;
    return 1;
}

// Device IDs the glue never registers, one per family.
constexpr uint16_t kT5R = 0xB798, kTorva = 0xB768, kOmbra = 0xB788, kArvenor = 0xB756;

void RegisterFakes()
{
    // All four IDs share the same callbacks. The device pointer passed to each call selects the
    // adapter, so a test can use a new FakeAdapter without registering again.
    for (uint16_t id : {kT5R, kTorva, kOmbra, kArvenor})
        ASSERT_TRUE(vnfuAddDeviceOps({id, FakeRead, FakeWrite, FakeLayout, Capture, FakeFirmware}));
}

// A VPD region: identifier, read-only keywords, end tag.
Bytes Vpd(const std::vector<std::pair<std::string, std::string>>& keywords, std::string id = "Test adapter",
          size_t size = 512)
{
    // Builds the tags in order: 0x82 with the identifier, 0x90 with the keywords, 0x78 as the end.
    // The identifier's high length byte is fixed at 0 and a value's length takes one byte, so both
    // are limited to 255 characters.
    Bytes b;
    b.push_back(0x82);
    b.push_back(static_cast<uint8_t>(id.size()));
    b.push_back(0);
    for (char c : id)
        b.push_back(static_cast<uint8_t>(c));
    Bytes ro;
    for (const auto& [k, v] : keywords) {
        ro.push_back(static_cast<uint8_t>(k[0]));
        ro.push_back(static_cast<uint8_t>(k[1]));
        ro.push_back(static_cast<uint8_t>(v.size()));
        ro.insert(ro.end(), v.begin(), v.end());
    }
    b.push_back(0x90);
    // The length of the keyword block takes two bytes, low byte first. Forty keywords with 100
    // characters each need 40 * 103 = 4120 bytes, which is 0x1018 and is stored as 18 10.
    b.push_back(static_cast<uint8_t>(ro.size()));
    b.push_back(static_cast<uint8_t>(ro.size() >> 8));
    b.insert(b.end(), ro.begin(), ro.end());
    b.push_back(0x78);
    // Pads with zeros up to size but never cuts. With a size of 0 the end tag is the last byte,
    // and a test can remove it with one pop_back.
    b.resize(std::max(size, b.size()), 0);
    return b;
}

Bytes Region(size_t size, uint8_t fill = 0) { return Bytes(size, fill); }

// A Torva adapter whose every step finds a version.
FakeAdapter TorvaAdapter()
{
    FakeAdapter a;
    a.regions[129] = Vpd({{"PN", "VN8362"}, {"V9", "040210"}});
    Bytes fw = Region(4096);
    // These four bytes give the text 4.2.272: one byte each for 4 and 2, then 0x10 and 0x01 read
    // as the little-endian number 0x0110, which is 272.
    fw[4] = 0x04, fw[5] = 0x02, fw[6] = 0x10, fw[7] = 0x01;
    a.regions[151] = fw;
    Bytes fcoe = Region(1024);
    // The version stands inside other text and has to be found by searching. Here it ends at the
    // dollar sign and gives 8.08.207; in region 1 below it ends at the space and gives 9.1.2. The
    // lengths 32 and 15 copy the characters without a terminating zero.
    std::memcpy(fcoe.data() + 40, "Firmware Version  8.08.207$ rest", 32);
    a.regions[164] = fcoe;
    Bytes fc = Region(1024);
    std::memcpy(fc.data() + 200, "Version 9.1.2 x", 15);
    a.regions[1] = fc;
    a.regions[46] = imagefmt::BuildPciChain({Img(CodeType::Pxe, 0xB763, 0x31, 0x05), Img(CodeType::Efi, 0xB763, 0x12, 0x00)}, false);
    a.regions[162] = imagefmt::BuildPciChain({Img(CodeType::Bios, 0xB766, 3, 1)}, false);
    // The device ID in the chain decides which texts are filled. 0xC766 puts the 4.2 into the FC
    // fields, while the 0xB766 image in region 162 fills FCoE and the 0xB768 image in region 79
    // fills iSCSI.
    a.regions[7] = imagefmt::BuildPciChain({Img(CodeType::FCode, 0xC766, 4, 2)}, false);
    a.regions[79] = imagefmt::BuildPciChain({Img(CodeType::Efi, 0xB768, 5, 3)}, false);
    for (uint32_t code : {112u, 114u, 115u}) {
        Bytes t = Region(64);
        // The version bytes sit 28 bytes before the end of the region. The first one is the region
        // number minus 110, so 112 gives 2.2.3, 114 gives 4.2.3 and 115 gives 5.2.3, and swapped
        // regions would show in the texts.
        t[64 - 28] = static_cast<uint8_t>(code - 110), t[64 - 27] = 2, t[64 - 26] = 3;
        a.regions[code] = t;
    }
    return a;
}

class VnfuTest : public ::testing::Test {
protected:
    // Done once for the whole suite, since the device rows stay registered between tests. The
    // captured lines and the log callback are set up anew for each test.
    static void SetUpTestSuite() { RegisterFakes(); }
    void SetUp() override
    {
        g_lines.clear();
        vnfuSetLogCallback(Capture);
    }
    void TearDown() override { vnfuSetLogCallback(nullptr); }
};

// --- checksums, block and header -----------------------------------------------------------------

TEST_F(VnfuTest, SumsAreTwosComplementsOfTheWordSums)
{
    // The three words 1, 2 and 0xFFFFFFFD add up to 2^32, which wraps to 0, so the complement is 0
    // as well. With the first two alone the sum is 3 and the result is 0 - 3 = 0xFFFFFFFD. A count
    // of 100 stops at the end of the buffer and gives the three-word result.
    const Bytes words = {1, 0, 0, 0, 2, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(vnfuHLPR_Sum32(View(words), 3), 0u);
    EXPECT_EQ(vnfuHLPR_Sum32(View(words), 2), 0xFFFFFFFDu);
    EXPECT_EQ(vnfuHLPR_Sum32(View(words), 100), 0u) << "bounded by the buffer";
    const Bytes halves = {1, 0, 2, 0};
    EXPECT_EQ(vnfuHLPR_RawSum16(View(halves), 2), 3u);
    EXPECT_EQ(vnfuHLPR_Sum16(View(halves), 2), 0xFFFDu);
    EXPECT_TRUE(Logged("vnfuHLPR_Sum32: raw sum=3"));
}

TEST_F(VnfuTest, MultiBootBlockNeedsItsVersionBytesInsideTheImage)
{
    // The block at 0xC0000 has four signature bytes followed by three version bytes. An image of
    // 0xC0007 bytes is therefore the shortest valid one, and 0xC0006 cuts off the last version
    // byte.
    struct Case {
        size_t size;
        bool signature;
        int valid;
    } cases[] = {{0xC0001, true, 0}, {0xC0002, true, 0}, {0xC0006, true, 0}, {0xC0007, true, 1},
                 {0x100000, true, 1}, {0x100000, false, 0}};
    for (const auto& c : cases) {
        Bytes image(c.size, 0);
        // The signature is copied only where its four bytes fit. In the two shortest images the
        // copy would run past the end of the vector.
        if (c.signature && c.size >= 0xC0004)
            std::memcpy(image.data() + 0xC0000, "VMBV", 4);
        EXPECT_EQ(vnfuValidateMBV(View(image)), c.valid) << std::hex << c.size;
    }
}

TEST_F(VnfuTest, LayoutHeaderLimitsAndBounds)
{
    const Bytes good = imagefmt::BuildIltImage(imagefmt::ConvergedImage(ConvergedFamily::Torva));
    struct Case {
        const char* name;
        Bytes image;
        int valid;
    };
    Bytes many = good;
    // Only the count at offset 10 changes and the entries stay as they were, so the refusal comes
    // from the limit on the number itself.
    imagefmt::PutLE16(many, 10, 257);
    // The list is filled up with copies of its first entry. 1025 entries are refused and 1024
    // accepted, which fixes the limit from both sides.
    Bytes list1025 = imagefmt::BuildIltImage([] {
        auto image = imagefmt::ConvergedImage(ConvergedFamily::Torva);
        image.cardLists[0].entries.resize(1025, image.cardLists[0].entries[0]);
        return image;
    }());
    Bytes list1024 = imagefmt::BuildIltImage([] {
        auto image = imagefmt::ConvergedImage(ConvergedFamily::Torva);
        image.cardLists[0].entries.resize(1024, image.cardLists[0].entries[0]);
        return image;
    }());
    // The low byte of the entry count, used to place the cuts. Each cut image ends just short of
    // what its name says is missing. The last one is 32 * n + 55 bytes long, one less than the 48
    // + 8 bytes behind the entries that a single card entry needs.
    const size_t n = good[10];
    Case cases[] = {
        {"whole", good, 1},
        {"257 entries", many, 0},
        {"a list of 1025", list1025, 0},
        {"a list of 1024", list1024, 1},
        {"no header", Bytes(good.begin(), good.begin() + 31), 0},
        {"entries cut", Bytes(good.begin(), good.begin() + 32 * n - 1), 0},
        {"no time stamp", Bytes(good.begin(), good.begin() + 32 * n + 31), 0},
        {"no card header", Bytes(good.begin(), good.begin() + 32 * n + 39), 0},
        {"list entries cut", Bytes(good.begin(), good.begin() + 32 * n + 40 + 8 + 7), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vnfuILT_ValidateILTHeader(View(c.image)), c.valid) << c.name;
}

TEST_F(VnfuTest, CardTypesMatchByFamilyAndWildcards)
{
    // Each row holds a list entry on its first four fields and the adapter after them. 0xFFFF
    // matches any subsystem ID, and it does so on either side: the fourth row has fixed IDs in the
    // entry and 0xFFFF in the adapter. The device IDs need not be equal, only of one family, as
    // 0xB793 and 0xB799 are.
    struct Case {
        uint16_t vendor, device, ssvid, ssdid;
        uint16_t adapter, adapterSsdid, adapterSsvid;
        int match;
    } cases[] = {
        {0xF72A, 0xB766, 0xFFFF, 0xFFFF, 0xC766, 0x1234, 0x5678, 1},  // Torva FC function of a Torva entry
        {0xF72A, 0xB793, 0xF72A, 0x0001, 0xB799, 0x0001, 0xF72A, 1},
        {0xF72A, 0xB793, 0xF72A, 0x0001, 0xB799, 0x0002, 0xF72A, 0},
        {0xF72A, 0xB785, 0xF72A, 0x0001, 0xB783, 0xFFFF, 0xFFFF, 1},
        {0xF72A, 0xB763, 0xFFFF, 0xFFFF, 0xB783, 0xFFFF, 0xFFFF, 0},  // another family
        {0x1234, 0xB763, 0xFFFF, 0xFFFF, 0xB763, 0xFFFF, 0xFFFF, 0},  // another maker
        {0xF72A, 0xB753, 0xFFFF, 0xFFFF, 0xB756, 1, 1, 1},
    };
    for (const auto& c : cases) {
        Bytes e;
        imagefmt::PutLE16(e, 0, c.vendor);
        imagefmt::PutLE16(e, 2, c.device);
        imagefmt::PutLE16(e, 4, c.ssvid);
        imagefmt::PutLE16(e, 6, c.ssdid);
        // The order of the arguments differs from the entry's layout: the entry stores the
        // subsystem vendor before the subsystem device, while the function takes the device first.
        // Swapping them would break the row with 0x0001 and 0xF72A.
        EXPECT_EQ(ILT_CardTypeList_CompareSignature(View(e), c.adapter, c.adapterSsdid, c.adapterSsvid), c.match)
            << std::hex << c.device << " " << c.adapter;
    }
}

// --- image files ---------------------------------------------------------------------------------

VNFUFlashVersions FileVersions(const Bytes& image, uint32_t* status)
{
    // The output is filled with 0x5A first. A text that the routine neither sets nor clears would
    // show up as a run of Z, so the empty strings expected for refused images prove that it clears
    // the struct.
    VNFUFlashVersions out;
    std::memset(&out, 0x5A, sizeof out);
    *status = vnfuGetFirmwareImageVersion(&out, image.size(), image.data());
    return out;
}

TEST_F(VnfuTest, TorvaImageGivesEveryTextOfItsComponents)
{
    uint32_t status = 99;
    const auto v = FileVersions(imagefmt::BuildIltImage(imagefmt::ConvergedImage(ConvergedFamily::Torva)), &status);
    ASSERT_EQ(status, 0u);
    const std::pair<const char*, const char*> texts[] = {
        {v.MultiBootVersion, "4.02.10"}, {v.MultiBootVersionF2, "4.2.10"}, {v.FCFirmwareVersion, "8.02.11"},
        {v.FCoEFirmwareVersion, ""},     {v.NICFirmwareVersion, "6.01.02"}, {v.NicBiosBoot, "0.0.3.1"},
        {v.NicFCodeBoot, "4.2"},         {v.NicEFIBoot, "0.0.5.3"},        {v.FCBiosBoot, "3.1"},
        {v.FCFCodeBoot, "4.2"},          {v.FCEFIBoot, "5.3"},             {v.FCoEBiosBoot, "3.1"},
        {v.FCoEFCodeBoot, "4.2"},        {v.FCoEEFIBoot, "5.3"},           {v.iSCSIBiosBoot, "3.1"},
        {v.iSCSIFCodeBoot, "4.2"},       {v.iSCSIEFIBoot, "5.3"},          {v.CRBInit, "1.2.3"},
        {v.PegTune, "1.3.5"},            {v.BootLoader, "1.0.7"},
    };
    for (const auto& [text, want] : texts)
        EXPECT_STREQ(text, want);
    EXPECT_TRUE(Logged("vnfuValidateTorvaImages: validating OPT_ROM_REGION_TORVA_BOOT_CODE_FC"));
    EXPECT_TRUE(Logged("vnfuValidateTorvaImages: OPT_ROM_REGION_TORVA_BOOT_CODE_FC OK"));
}

TEST_F(VnfuTest, ImageFilesOfEachKind)
{
    // One flipped bit in the boot loader spoils its checksum. The file is still answered with
    // status 0 and its multi-boot version, but the NIC firmware and boot loader texts stay empty.
    auto withBadBootloader = [] {
        auto image = imagefmt::ConvergedImage(ConvergedFamily::Torva);
        for (auto& r : image.regions)
            if (r.type == 114)
                r.data[0] ^= 1;  // magic stays, the words no longer add up to 0
        return imagefmt::BuildIltImage(image);
    };
    auto tooMany = [] {
        Bytes image = imagefmt::BuildIltImage(imagefmt::ConvergedImage(ConvergedFamily::Torva));
        imagefmt::PutLE16(image, 10, 257);
        return image;
    };
    // A file of the older block layout with version 3.1.4, brought to the wanted length. At
    // 0x100000 bytes it gives 3.01.04; at 0xC0006 the version bytes are cut and the answer is 25.
    auto block = [](size_t size) {
        imagefmt::LegacyImage legacy;
        legacy.multiBootVersion = imagefmt::Version3{3, 1, 4};
        Bytes image = imagefmt::BuildLegacyImage(legacy);
        image.resize(size);
        return image;
    };
    struct Case {
        const char* name;
        Bytes image;
        uint32_t status;
        const char* multiBoot;
        const char* multiBootF2;
        const char* firmware;
        // The default lets rows that expect no boot loader text leave this field out.
        const char* bootLoader = "";
    } cases[] = {
        {"bad boot loader", withBadBootloader(), 0, "4.02.10", "4.2.10", ""},
        {"257 layout entries", tooMany(), 25, "", "", ""},
        {"1 MB block file", block(0x100000), 0, "3.01.04", "3.1.4", ""},
        {"block file of 0xC0006 bytes", block(0xC0006), 25, "", "", ""},
        {"T5R", imagefmt::BuildIltImage(imagefmt::ConvergedImage(ConvergedFamily::T5R)), 0, "4.02.10", "4.2.10",
         "6.01.02", "1.0.7"},
        {"Ombra", imagefmt::BuildIltImage(imagefmt::ConvergedImage(ConvergedFamily::Ombra)), 0, "4.02.10", "4.2.10",
         "6.01.02", "1.0.7"},
        {"Arvenor", imagefmt::BuildIltImage(imagefmt::ConvergedImage(ConvergedFamily::Arvenor)), 0, "4.02.10",
         "4.2.10", "2.03.04"},
        {"nothing", Bytes(16, 0), 25, "", "", ""},
    };
    for (const auto& c : cases) {
        uint32_t status = 99;
        const auto v = FileVersions(c.image, &status);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_STREQ(v.MultiBootVersion, c.multiBoot) << c.name;
        EXPECT_STREQ(v.MultiBootVersionF2, c.multiBootF2) << c.name;
        EXPECT_STREQ(v.NICFirmwareVersion, c.firmware) << c.name;
        EXPECT_STREQ(v.BootLoader, c.bootLoader) << c.name;
    }
    EXPECT_EQ(vnfuGetFirmwareImageVersion(nullptr, 4, reinterpret_cast<const uint8_t*>("VFIM")), 1u);
}

TEST_F(VnfuTest, ComponentChecksRequireMagicAndZeroSum)
{
    VNFUImageVersions v{};
    // A 32-byte layout entry in which only the component's length, at offset 10, is set. The field
    // has 16 bits, so the cast holds only for components under 65536 bytes; the loader's 4096 fit.
    auto entryFor = [](size_t length) {
        Bytes e(32, 0);
        imagefmt::PutLE16(e, 10, static_cast<uint16_t>(length));
        return e;
    };
    Bytes loader = imagefmt::BuildTrailerComponent(imagefmt::kBootloaderMagic, {1, 0, 7}, 4096);
    Bytes entry = entryFor(loader.size());
    EXPECT_EQ(vnfuValidateBootloader(View(loader), View(entry), &v), 1);
    EXPECT_EQ(v.BootLoader[2], 7);
    EXPECT_EQ(vnfuValidateCRBinit(View(loader), View(entry), &v), 0) << "another magic";
    // Offset 100 lies behind the magic, so the component is still recognised and it is the sum
    // over its words that refuses it.
    loader[100] ^= 0x40;
    EXPECT_EQ(vnfuValidateBootloader(View(loader), View(entry), &v), 0) << "words do not add up to 0";
    // The entry claims four bytes more than the buffer holds. The length has to be checked against
    // the view before the words are added up.
    Bytes past = entryFor(loader.size() + 4);
    EXPECT_EQ(vnfuValidateBootloader(View(loader), View(past), &v), 0) << "component past the image";
    Bytes nic = imagefmt::BuildNicFirmware({6, 1, 2});
    EXPECT_EQ(vnfuValidateT5RFirmware(View(nic), View(entryFor(nic.size())), &v), 1);
    imagefmt::PutLE32(nic, 12, 0x7FFFFFFF);
    EXPECT_EQ(vnfuValidateT5RFirmware(View(nic), View(entryFor(nic.size())), &v), 0);
}

// --- chains ------------------------------------------------------------------------------------

TEST_F(VnfuTest, TorvaReaderFillsTheFieldsOfItsBootType)
{
    // The chain stays the same for all three rows and just the requested boot type changes. The
    // images carry 0xB766, yet asking with 0xC766 puts their versions into the FC fields, so the
    // target is chosen by the argument. An ID outside the family is answered with 4 and fills
    // nothing.
    const Bytes chain = imagefmt::BuildPciChain(
        {Img(CodeType::Bios, 0xB766, 3, 1), Img(CodeType::FCode, 0xB766, 4, 2), Img(CodeType::Efi, 0xB766, 5, 3)},
        false);
    struct Case {
        uint16_t bootType;
        uint32_t status;
        bool fcoe, fc;
    } cases[] = {{0xB766, 0, true, false}, {0xC766, 0, false, true}, {0xB786, 4, false, false}};
    for (const auto& c : cases) {
        VNFUImageVersions v{};
        EXPECT_EQ(GetTorvaImageBootVersions(View(chain), &v, c.bootType), c.status) << std::hex << c.bootType;
        EXPECT_EQ(v.FcoeBios.Major == 3 && v.FcoeFCode.Major == 4 && v.FcoeEfi.Major == 5, c.fcoe);
        EXPECT_EQ(v.FcBios.Major == 3 && v.FcFCode.Major == 4 && v.FcEfi.Minor == 3, c.fc);
        // The OR of the three major versions is 0 only if each of them is 0, which shows that the
        // NIC and iSCSI fields were not touched.
        EXPECT_EQ(v.NicBios.Major | v.IscsiBios.Major | v.NicEfi.Major, 0);
    }
}

TEST_F(VnfuTest, ChainChecks)
{
    using Images = std::vector<imagefmt::PciImage>;
    const Images nic = {Img(CodeType::Bios, 0x1111, 1, 0), Img(CodeType::FCode, 0xB763, 1, 1),
                        Img(CodeType::Efi, 0xB763, 1, 2)};
    Bytes secondWithoutPcir = imagefmt::BuildPciChain(nic, false);
    // The second image starts at 2048, so this destroys its PCI data signature and leaves the
    // first image whole. A check that looked only at the first image would accept the chain.
    std::memcpy(secondWithoutPcir.data() + 2048 + imagefmt::kPciDataOffset, "XXXX", 4);
    Bytes zeroLength = imagefmt::BuildPciChain(nic, false);
    // The field at offset 0x10 of the PCI data is the image length in units of 512 bytes. With 0 a
    // walk along the chain would never get past this image, so a length of 0 must be refused.
    imagefmt::PutLE16(zeroLength, imagefmt::kPciDataOffset + 0x10, 0);
    Bytes pastEnd = imagefmt::BuildPciChain(nic, false);
    // 0x7FFF units are 32767 * 512 = 16776704 bytes, far behind the end of the buffer. The chain
    // check answers 0 for this, and the search for the chain's end gives npos.
    imagefmt::PutLE16(pastEnd, imagefmt::kPciDataOffset + 0x10, 0x7FFF);
    struct Case {
        const char* name;
        Bytes chain;
        // The check is part of the row, because the three functions judge the same chain
        // differently: the NIC check refuses an EFI image of 0x2463 for 0xB763, while the FCoE
        // check accepts it.
        int (*check)(ImageView, uint16_t);
        uint16_t device;
        int result;
    } cases[] = {
        {"BIOS of another device", imagefmt::BuildPciChain(nic, false), ValidateNICPciHeaders, 0xB763, 1},
        {"EFI 0x24xx for B763",
         imagefmt::BuildPciChain({Img(CodeType::Bios, 0xB763, 1, 0), Img(CodeType::Efi, 0x2463, 1, 2)}, false),
         ValidateNICPciHeaders, 0xB763, 0},
        {"EFI 0x18xx passes everywhere",
         imagefmt::BuildPciChain({Img(CodeType::Efi, 0x1863, 1, 2)}, false), ValidateNICPciHeaders, 0xB763, 1},
        {"FCoE check ignores devices",
         imagefmt::BuildPciChain({Img(CodeType::Efi, 0x2463, 1, 2), Img(CodeType::FCode, 0x1111, 1, 2)}, false),
         ValidateFCoEPciHeaders, 0xB766, 1},
        {"second image without PCIR", secondWithoutPcir, ValidateNICPciHeaders, 0xB763, 0},
        {"second image without PCIR (iSCSI)", secondWithoutPcir, ValidateiSCSIPciHeaders, 0xB768, 0},
        {"length 0", zeroLength, ValidateFCoEPciHeaders, 0xB766, 0},
        {"length past the buffer", pastEnd, ValidateNICPciHeaders, 0xB763, 0},
        // The image's digits are lower case, the type text's upper case.
        {"EFI device letters", imagefmt::BuildPciChain({Img(CodeType::Efi, 0xBA63, 1, 2)}, false),
         ValidateNICPciHeaders, 0xBA63, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.check(View(c.chain), c.device), c.result) << c.name;
    VNFUImageVersions v{};
    // The version readers answer 3 for a chain they cannot walk, whether the second image has lost
    // its signature or the first has length 0.
    EXPECT_EQ(GetTorvaImageBootVersions(View(secondWithoutPcir), &v, 0xB763), 3u);
    EXPECT_EQ(GetT5RImageBootVersions(View(zeroLength), &v, 0xB793), 3u);
    EXPECT_EQ(vnfuFindPciImageChainEnd(View(pastEnd)), ImageView::npos);
    const Bytes lettered = imagefmt::BuildPciChain({Img(CodeType::FCode, 0xBA66, 1, 2)}, false);
    EXPECT_EQ(vnfuValidateFCode(View(lettered), "BA66"), 0u);
    // The chain holds only an FCode image, so the EFI check finds nothing to object to and passes.
    // The FCode check with a different ID does find a mismatch and answers 11.
    EXPECT_EQ(vnfuValidateEFI(View(lettered), "BA66"), 0u);
    EXPECT_EQ(vnfuValidateFCode(View(lettered), "B766"), 11u);
}

TEST_F(VnfuTest, T5RBootCodeNeedsALocatorBehindItsChain)
{
    const std::vector<imagefmt::PciImage> images = {Img(CodeType::Pxe, 0xB793, 1, 0), Img(CodeType::Efi, 0xB793, 2, 0)};
    Bytes badLocator = imagefmt::BuildPciChain(images, true);
    // Damages the last byte of the locator that follows the images. The chain itself remains good,
    // so only the locator can cause the refusal.
    badLocator[badLocator.size() - 1] ^= 1;
    struct Case {
        const char* name;
        Bytes chain;
        bool t5r;
        int valid;
    } cases[] = {
        {"T5R with locator", imagefmt::BuildPciChain(images, true), true, 1},
        {"T5R with a bad locator", badLocator, true, 0},
        {"T5R followed by zeros", [&] { Bytes b = imagefmt::BuildPciChain(images, false); b.resize(b.size() + 16); return b; }(), true, 0},
        {"Torva without locator", imagefmt::BuildPciChain(images, false), false, 1},
        // The last image's end lies past the component: no locator can follow it.
        {"T5R whose last image runs past its component",
         [&] {
             Bytes b = imagefmt::BuildPciChain(images, true);
             imagefmt::PutLE16(b, 2048 + imagefmt::kPciDataOffset + 0x10, 0x7FFF);
             return b;
         }(),
         true, 0},
    };
    for (const auto& c : cases) {
        Bytes e(32, 0);
        imagefmt::PutLE16(e, 10, static_cast<uint16_t>(c.chain.size()));
        VNFUImageVersions v{};
        // The fixture clears the lines once per test, not once per case. Without this, the message
        // of an earlier refused chain would still be found in the cases that pass.
        g_lines.clear();
        const int got = c.t5r ? ValidateT5RNICBootCode(View(c.chain), View(e), 0xB793, &v)
                              : vnfuValidateTorvaNICBootCode(View(c.chain), View(e), 0xB763, &v);
        EXPECT_EQ(got, c.valid) << c.name;
        // The message must appear exactly when the chain is refused, so it is checked for absence
        // in the good cases as well.
        EXPECT_EQ(Logged("ValidateT5RNICBootCode: Unable to validate FLTDS."), c.valid == 0) << c.name;
    }
}

TEST_F(VnfuTest, BootVersionTexts)
{
    VNFUFlashVersions out{};
    VNFUImageVersions v{};
    v.NicBios = {0x31, 0x05};
    v.NicEfi = {0x12, 0x00};
    v.FcBios = {2, 10};
    vnfuBootTexts(&out, v);
    EXPECT_STREQ(out.NicBiosBoot, "3.0.1.5");
    EXPECT_STREQ(out.NicEFIBoot, "1.0.2.0");
    EXPECT_STREQ(out.FCBiosBoot, "2.10");
    EXPECT_STREQ(out.NicFCodeBoot, "") << "zero versions leave their texts empty";
}

// --- VPD ---------------------------------------------------------------------------------------

TEST_F(VnfuTest, VpdParse)
{
    std::vector<std::pair<std::string, std::string>> forty;
    // Forty keywords with names that repeat every ten. The parser keeps 30 entries in all and
    // still answers 0, so keywords beyond the table are dropped without an error.
    for (int i = 0; i < 40; ++i)
        forty.push_back({"Y" + std::to_string(i % 10), std::string(100, static_cast<char>('a' + i % 26))});
    Bytes noStart = Vpd({{"V9", "040210"}});
    noStart[0] = 0x11;
    Bytes noEnd = Vpd({{"V9", "040210"}}, "Test adapter", 0);
    noEnd.pop_back();
    Bytes longId = Vpd({{"V9", "040210"}});
    longId[1] = 0xFF, longId[2] = 0xFF;  // the identifier claims more than the buffer holds
    struct Case {
        const char* name;
        Bytes vpd;
        uint32_t status;
        // The count includes the identifier, which takes entry 0, and the added RM entry. PN and
        // V9 therefore give 3, and PN with a V1 that starts with FFV gives 4. The RM data is the
        // text behind FFV without its dots: 04.02.10 becomes 040210.
        uint32_t count;
        const char* rm;  // the data of an "RM" entry, or NULL when none
    } cases[] = {
        {"V9", Vpd({{"PN", "X"}, {"V9", "040210"}}), 0, 3, nullptr},
        {"V1 FFV", Vpd({{"PN", "X"}, {"V1", "FFV04.02.10"}}), 0, 4, "040210"},
        // A shorter text gives the characters it holds of the six.
        {"V1 FFV short", Vpd({{"V1", "FFV04.0"}}), 0, 3, "040"},
        {"V1 FFV alone", Vpd({{"V1", "FFV"}}), 0, 3, ""},
        {"no start tag", noStart, 13, 0, nullptr},
        {"no end tag", noEnd, 13, 0, nullptr},
        {"40 keywords", Vpd(forty, "id", 8192), 0, 30, nullptr},
        {"identifier past the buffer", longId, 0, 1, nullptr},
    };
    for (const auto& c : cases) {
        VNFUVpdInfo info{};
        EXPECT_EQ(vnfuGetVPDInfoFromBuf(View(c.vpd), &info), c.status) << c.name;
        EXPECT_EQ(info.Count, c.count) << c.name;
        EXPECT_EQ(vnfuIsVpdKeywordPresent(&info, "RM"), c.rm != nullptr) << c.name;
        // Limited by the table's size as well as by the count, so a wrong count fails its own
        // check above and does not lead the loop past the array.
        for (uint32_t i = 0; i < info.Count && i < kVnfuVpdEntries; ++i)
            if (c.rm != nullptr && std::strcmp(info.Entries[i].Keyword, "RM") == 0) {
                EXPECT_STREQ(info.Entries[i].Data, c.rm) << c.name;
                EXPECT_STREQ(info.Entries[i].Description, "Flash Image Version");
            }
    }
    VNFUVpdInfo info{};
    ASSERT_EQ(vnfuGetVPDInfoFromBuf(View(Vpd({{"SN", "S1"}, {"ZZ", "?"}})), &info), 0u);
    EXPECT_STREQ(info.Entries[0].Description, "Description");
    EXPECT_STREQ(info.Entries[1].Description, "Serial Number");
    EXPECT_STREQ(info.Entries[2].Description, "UNKNOWN");
}

// --- an adapter's versions -----------------------------------------------------------------------

TEST_F(VnfuTest, AdapterStepsInOrderWithTheirTexts)
{
    FakeAdapter a = TorvaAdapter();
    VNFUFlashVersions v;
    ASSERT_EQ(vnfuGetFlashVersions(&a, kTorva, 0, &v), 0u);
    // The full order of the reads, each region once. It decides which texts are already filled
    // when a step fails, and the cases of the next test rely on that.
    EXPECT_EQ(a.reads, (std::vector<uint32_t>{129, 151, 164, 1, 46, 162, 7, 79, 115, 112, 114}));
    const std::pair<const char*, const char*> texts[] = {
        {v.MultiBootVersion, "4.02.10"}, {v.MultiBootVersionF2, "4.2.10"}, {v.NICFirmwareVersion, "4.2.272"},
        {v.FCoEFirmwareVersion, "8.08.207"}, {v.FCFirmwareVersion, "9.1.2"}, {v.NicBiosBoot, "3.0.1.5"},
        {v.NicEFIBoot, "1.0.2.0"}, {v.NicFCodeBoot, ""}, {v.FCoEBiosBoot, "3.1"}, {v.FCFCodeBoot, "4.2"},
        {v.iSCSIEFIBoot, "5.3"}, {v.PegTune, "5.2.3"}, {v.CRBInit, "2.2.3"}, {v.BootLoader, "4.2.3"},
    };
    for (const auto& [text, want] : texts)
        EXPECT_STREQ(text, want);
    EXPECT_TRUE(Logged("vnfuGetFlashVersions: NICFirmwareVersion=4.2.272"));
}

TEST_F(VnfuTest, AdapterCases)
{
    struct Case {
        const char* name;
        uint16_t device;
        // Changes one thing in an otherwise complete adapter. A lambda without captures converts
        // to this plain function pointer, so each row can carry its own change.
        void (*change)(FakeAdapter&);
        uint32_t status;
        const char* multiBoot;
        const char* nicFirmware;
        const char* fcFirmware;
        const char* bootLoader;
    } cases[] = {
        {"Torva", kTorva, [](FakeAdapter&) {}, 0, "4.02.10", "4.2.272", "9.1.2", "4.2.3"},
        {"without 151", kTorva, [](FakeAdapter& a) { a.regions.erase(151); }, 28, "4.02.10", "", "", ""},
        {"FC firmware of 255 bytes", kTorva, [](FakeAdapter& a) { a.regions[1] = Region(255, 'V'); }, 0, "4.02.10",
         "4.2.272", "", "4.2.3"},
        {"FFV in V1", kTorva, [](FakeAdapter& a) { a.regions[129] = Vpd({{"V1", "FFV04.02.10"}}); }, 0, "4.02.10",
         "4.2.272", "9.1.2", "4.2.3"},
        {"no VPD version", kTorva, [](FakeAdapter& a) { a.regions[129] = Vpd({{"PN", "X"}}); }, 0, "", "4.2.272",
         "9.1.2", "4.2.3"},
        {"no VPD end tag", kTorva, [](FakeAdapter& a) { a.regions[129] = Region(512, 0x82); }, 13, "", "", "", ""},
        {"no VPD start tag", kTorva, [](FakeAdapter& a) { a.regions[129] = Region(512, 0x78); }, 13, "", "", "", ""},
        {"firmware under 8 bytes", kTorva, [](FakeAdapter& a) { a.regions[151] = Region(7); }, 0, "4.02.10", "0.0.0",
         "9.1.2", "4.2.3"},
        {"boot loader under 28 bytes", kTorva, [](FakeAdapter& a) { a.regions[114] = Region(27, 9); }, 0, "4.02.10",
         "4.2.272", "9.1.2", ""},
        {"broken NIC chain", kTorva, [](FakeAdapter& a) { a.regions[46] = Region(4096); }, 3, "4.02.10", "4.2.272",
         "9.1.2", ""},
        {"T5R without 116", kT5R,
         [](FakeAdapter& a) {
             // The T5R rows move the chain of region 162 to region 7, in place of the FCode chain
             // that the Torva adapter has there.
             a.regions[7] = a.regions[162];
             a.regions.erase(162);
         },
         0, "4.02.10", "4.2.272", "", "4.2.3"},
        {"T5R with 116", kT5R,
         [](FakeAdapter& a) {
             a.regions[7] = a.regions[162];
             Bytes fw = Region(64);
             // With region 116 present its bytes decide the NIC firmware text: 1 at offset 4 and
             // zeros after it give 1.0.0. Without it, the T5R row above falls back to 4.2.272 from
             // region 151.
             fw[4] = 1;
             a.regions[116] = fw;
         },
         0, "4.02.10", "1.0.0", "", "4.2.3"},
        {"Ombra", kOmbra, [](FakeAdapter&) {}, 0, "4.02.10", "4.2.272", "", "4.2.3"},
        {"Arvenor", kArvenor, [](FakeAdapter&) {}, 2, "4.02.10", "", "", ""},
        {"no row", 0xB799, [](FakeAdapter&) {}, 2, "", "", "", ""},
    };
    for (const auto& c : cases) {
        FakeAdapter a = TorvaAdapter();
        c.change(a);
        VNFUFlashVersions v;
        std::memset(&v, 0x5A, sizeof v);
        // A failing step ends the run but keeps the texts found so far. Without region 151 the
        // multi-boot version is there and the rest is empty; with a broken chain in region 46 both
        // firmware texts are there, but not the boot loader, which is read last. A region that is
        // merely too short, such as 27 bytes of boot loader, leaves its text empty and the status
        // 0.
        EXPECT_EQ(vnfuGetFlashVersions(&a, c.device, 0, &v), c.status) << c.name;
        EXPECT_STREQ(v.MultiBootVersion, c.multiBoot) << c.name;
        EXPECT_STREQ(v.NICFirmwareVersion, c.nicFirmware) << c.name;
        EXPECT_STREQ(v.FCFirmwareVersion, c.fcFirmware) << c.name;
        EXPECT_STREQ(v.BootLoader, c.bootLoader) << c.name;
    }
    FakeAdapter a = TorvaAdapter();
    EXPECT_EQ(vnfuGetFlashVersions(&a, kTorva, 0, nullptr), 27u);
}

TEST_F(VnfuTest, RegionBuffer)
{
    FakeAdapter a = TorvaAdapter();
    uint32_t size = 0;
    uint8_t* buffer = nullptr;
    // The size is taken from the adapter's layout and the buffer is allocated for the caller, who
    // must release it with CoreFree.
    ASSERT_EQ(vnfuMakeFlashRegionBuffer(&a, kTorva, 151, &size, &buffer), 0u);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(buffer[0] | buffer[4095], 0);
    CoreFree(buffer);
    // Three different refusals: 28 for a region that the layout does not list, 2 for a device ID
    // without a registered row and 27 for a missing size pointer.
    EXPECT_EQ(vnfuMakeFlashRegionBuffer(&a, kTorva, 116, &size, &buffer), 28u);
    EXPECT_EQ(vnfuMakeFlashRegionBuffer(&a, 0x1234, 151, &size, &buffer), 2u);
    EXPECT_EQ(vnfuMakeFlashRegionBuffer(&a, kTorva, 151, nullptr, &buffer), 27u);
    CoreFailAllocation(2);  // the layout first, then the region's buffer
    EXPECT_EQ(vnfuMakeFlashRegionBuffer(&a, kTorva, 151, &size, &buffer), 1u);
    // buffer still had a value from earlier in the test. After a failed allocation it must be
    // null, so that a caller who frees it in every case does not release memory twice.
    EXPECT_EQ(buffer, nullptr);
    // Switches the allocation failure off again, since the setting would otherwise reach the tests
    // that run after this one.
    CoreFailAllocation(0);
}

}  // namespace
