#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "flash/BiosImage.h"
#include "flash/PciExpansionRom.h"
#include "image_fixtures.hpp"

namespace {

using namespace flashtest;
using imagefmt::CodeType;
using imagefmt::PciImage;

constexpr size_t kPcir = imagefmt::kPciDataOffset;

TEST(PciChain, BrokenChainsEndWithoutReadingOutside)
{
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"length 0", [](Bytes& b) { imagefmt::PutLE16(b, kPcir + 0x10, 0); }},
        {"PCIR pointer past the buffer", [](Bytes& b) { imagefmt::PutLE16(b, 0x18, 0xFFF0); }},
        {"PCIR pointer at the buffer's end", [](Bytes& b) { imagefmt::PutLE16(b, 0x18, static_cast<uint16_t>(b.size() - 4)); }},
        {"no last-image bit", [](Bytes& b) { b[kPcir + 0x15] = 0; }},
        {"length past the buffer", [](Bytes& b) { imagefmt::PutLE16(b, kPcir + 0x10, 0x7FFF); }},
        {"data image", [](Bytes& b) { imagefmt::PutLE16(b, kPcir + 6, 2); }},
    };
    for (const Case& c : cases) {
        Bytes chain = imagefmt::BuildPciChain({Image(CodeType::Efi, 0xB793)}, false);
        c.damage(chain);
        // An exactly sized heap copy, so the sanitizer build sees any read past it.
        auto exact = std::make_unique<uint8_t[]>(chain.size());
        std::memcpy(exact.get(), chain.data(), chain.size());
        const ImageView view(exact.get(), chain.size());
        EXPECT_EQ(ValidateNICPciHeaders(view, 0xB793), 0u) << c.name;
        EXPECT_EQ(ValidateFCoEPciHeaders(view, 0xB793), 0u) << c.name;
        EXPECT_FALSE(FindPciImageChainEnd(view)) << c.name;
        Bytes copy(exact.get(), exact.get() + chain.size());
        EXPECT_EQ(UpdateAllPciHeaders(Mutable(copy), 0xF72A, 0x100, 0xB793, "VN"), kPciBadHeader) << c.name;
    }
}

TEST(PciChain, EndIsBehindTheLastImage)
{
    const Bytes chain = imagefmt::BuildPciChain({Image(CodeType::Bios, 0xB796), Image(CodeType::Efi, 0xB796)});
    const std::optional<size_t> end = FindPciImageChainEnd(View(chain));
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, chain.size() - 16);
    EXPECT_TRUE(View(chain).Equals(*end, "VFLT"));
    EXPECT_EQ(GetNextPciImageOffset(View(chain)), 2048u);
    EXPECT_EQ(IsBiosPciImage(View(chain)), 1u);
    EXPECT_EQ(IsEfiPciImage(View(chain).From(2048)), 1u);
    EXPECT_EQ(IsThisPciImage(View(chain).From(1)), 0u);
}

TEST(PciChain, NicHeaders)
{
    const Bytes chain = imagefmt::BuildPciChain(
        {Image(CodeType::Pxe, 0x1111), Image(CodeType::FCode, 0x2222), Image(CodeType::Efi, 0x3333)});
    EXPECT_EQ(ValidateNICPciHeaders(View(chain), 0xB763), 1u);
    EXPECT_EQ(ValidateNICPciHeaders(View(chain), 0xB793), 0u);
    const Bytes own = imagefmt::BuildPciChain({Image(CodeType::Pxe, 0xB793), Image(CodeType::FCode, 0xB793)});
    EXPECT_EQ(ValidateNICPciHeaders(View(own), 0xB793), 1u);
    EXPECT_EQ(ValidateNicFCode(View(own).From(2048), 0xB793), 0u);
    EXPECT_EQ(ValidateNicFCode(View(own).From(2048), 0xB796), kPciDeviceMismatch);
}

TEST(PciChain, FCodeChecks)
{
    const Bytes plus = imagefmt::BuildPciChain({Image(CodeType::FCode, 0xC766 + 0x0400)}, false);
    EXPECT_EQ(validateFCode(View(plus), "C766", 0, 0), 0u);
    const Bytes other = imagefmt::BuildPciChain({Image(CodeType::FCode, 0xD999)}, false);
    EXPECT_EQ(validateFCode(View(other), "C766", 0, 0), kPciDeviceMismatch);
    EXPECT_EQ(validateFCode(View(other), "B966", 0, 0), 0u);  // second digit agrees
    const Bytes none(64, 0);
    EXPECT_EQ(validateFCode(View(none), "C766", 0, 0), kPciNoSignature);
    EXPECT_EQ(validateEFI(View(none), "C766", 0), kPciNoSignature);

    const Bytes sbus = imagefmt::BuildSbusFCode('2', '3');
    EXPECT_EQ(validateFCode(View(sbus), "2312", 1, 0), 0u);
    EXPECT_EQ(validateFCode(View(sbus), "2212", 1, 0), kPciDeviceMismatch);
    EXPECT_EQ(validateFCode(View(sbus), "C312", 1, 0), 0u);
    EXPECT_EQ(validateFCode(ImageView(sbus.data(), 0x18039), "C312", 1, 0), kPciDeviceMismatch);
    Bytes noMark = sbus;
    noMark[0] = 0;
    EXPECT_EQ(validateFCode(View(noMark), "C312", 1, 0), kPciNoSignature);
}

TEST(PciPatching, EfiAndFCodeDeviceIds)
{
    Bytes efi = imagefmt::BuildPciChain({Image(CodeType::Efi, 0x1234)}, false);
    EXPECT_EQ(UpdateImageEFI(0, 0, Mutable(efi), "RNXB793", 0), 0u);
    EXPECT_EQ(efi[kPcir + 7], 0xB7);
    EXPECT_EQ(efi[kPcir + 6], 0x93);
    Bytes fcode = imagefmt::BuildPciChain({Image(CodeType::FCode, 0x1234)}, false);
    const Bytes before = fcode;
    EXPECT_EQ(updateImageFCode(0, 0, Mutable(fcode), "RNXB793", 0), kPciUnknownAdapter);
    EXPECT_EQ(fcode, before);
    EXPECT_EQ(updateImageFCode(0, 0, Mutable(fcode), "RNXC098S", 0), 0u);
    EXPECT_EQ(fcode[kPcir + 7], 0xC0);
    EXPECT_EQ(fcode[kPcir + 6], 0x98);
    // The edition's chip text as the option-ROM checks build it ends in a lower-case "s".
    for (auto* patch : {&updateImageFCode, &UpdateImageEFI}) {
        Bytes image = imagefmt::BuildPciChain({Image(CodeType::FCode, 0x1234)}, false);
        EXPECT_EQ((*patch)(0, 0, Mutable(image), "RNXC098s", 0), 0u);
        EXPECT_EQ(image[kPcir + 7], 0xC0);
    }

    Bytes plus = imagefmt::BuildPciChain({Image(CodeType::FCode, 0xC766 + 0x0400)}, false);
    const Bytes unchanged = plus;
    EXPECT_EQ(updateImageFCode(0, 0, Mutable(plus), "RNXC766", 0), 0u);
    EXPECT_EQ(plus, unchanged);
    EXPECT_EQ(IsCommonFCodeAdapter(ImageView(), "B786"), 1u);
    EXPECT_EQ(IsCommonEfiAdapter(ImageView(), "B786"), 0u);
    EXPECT_EQ(IsCommonEfiAdapter(ImageView(), "C626"), 1u);
}

PciImage CommonBios(uint8_t code = 0)
{
    PciImage bios = Image(CodeType::Bios, 0xC398, 2, 1);
    bios.common = true;
    bios.hardwareType = "C398";
    bios.adapterTypeCode = code;
    bios.model = "MODEL";
    return bios;
}

TEST(PciPatching, CommonBiosForC398)
{
    Bytes chain = imagefmt::BuildPciChain({CommonBios(), Image(CodeType::Efi, 0x1)}, false);
    imagefmt::PutLE16(chain, 2048 + kPcir + 6, 0x4444);
    ASSERT_EQ(UpdateAllPciHeaders(Mutable(chain), 0x10DF, 0x0200, 0xC398, "VN2560-32G"), 0u);
    EXPECT_EQ(chain[20], 34);
    EXPECT_EQ(chain[42] | chain[43] << 8, 0xC398);
    EXPECT_EQ(chain[32] | chain[33] << 8, 0x10DF);
    EXPECT_EQ(std::memcmp(&chain[9], "C398", 4), 0);
    EXPECT_EQ(std::memcmp(&chain[68], "VN2560-32G ", 11), 0);
    EXPECT_EQ(BiosChecksumHolds(View(chain), 0), 1u);
    EXPECT_EQ(chain[2048 + kPcir + 7], 0xC3);
    EXPECT_EQ(Validate(View(chain), "C398", 0), 0u);
}

TEST(BiosImage, ValidateCodes)
{
    struct Case {
        const char* hardware;
        uint8_t code;
        uint32_t expected;
    };
    const Case cases[] = {
        {"C078", 31, 10}, {"E078", 31, 0},  {"C098", 29, 0},  {"C098", 33, 10}, {"C098S", 33, 0},
        {"C398", 49, 10}, {"C868", 47, 0},  {"C868", 49, 10}, {"B796", 50, 10}, {"B766", 29, 0},
        {"B786", 64, 10}, {"C726", 64, 0},  {"C726", 51, 10}, {"Z999", 64, 10},
        // The most specific row decides: these are judged by their own row, not by "C0".
        {"C026", 29, 10}, {"C0A6", 33, 10}, {"C0A7", 64, 0},  {"C026", 64, 0},  {"C0", 29, 0},
        {"C098s", 33, 0}, {"C098s", 29, 10},
    };
    for (const Case& c : cases) {
        Bytes image = imagefmt::BuildPciImage(CommonBios(c.code), true);
        EXPECT_EQ(Validate(View(image), c.hardware, 0), c.expected) << c.hardware << " " << int(c.code);
    }
    Bytes broken = imagefmt::BuildPciImage(CommonBios(34), true);
    broken[100] ^= 1;
    EXPECT_EQ(Validate(View(broken), "C398", 0), kBiosBadChecksum);
    PciImage standard = Image(CodeType::Bios, 0xC078);
    standard.hardwareType = "C078";
    const Bytes plain = imagefmt::BuildPciImage(standard, true);
    EXPECT_EQ(Validate(View(plain), "C078", 0), 0u);
    EXPECT_EQ(Validate(View(plain), "C098", 0), kBiosWrongAdapter);
}

TEST(BiosImage, ChecksumAndStamping)
{
    Bytes image = imagefmt::BuildPciImage(CommonBios(), true);
    image[image.size() - 2] = 0x77;  // not part of the sum
    EXPECT_EQ(ComputeChecksum(0, Mutable(image), 0), 1u);
    image[3] ^= 1;
    EXPECT_EQ(ComputeChecksum(0, Mutable(image), 0), 0u);
    EXPECT_EQ(ComputeChecksum(1, Mutable(image), 0), 1u);
    // A length byte of 0x80 or more reads as a large unsigned length; past the buffer it fails.
    image[2] = 0x90;
    EXPECT_EQ(ComputeChecksum(1, Mutable(image), 0), 0u);

    Bytes stamped = imagefmt::BuildPciImage(CommonBios(), true);
    EXPECT_EQ(UpdateImage(0, 0x1234, Mutable(stamped), "ABCDEFGHIJKLMNOPQRSTUVWXY", "RNXC078", 0), 0u);
    EXPECT_EQ(std::memcmp(&stamped[68], "ABCDEFGHIJKLMNOPQR", 18), 0);
    EXPECT_EQ(stamped[86], ' ');
    EXPECT_EQ(stamped[20], 26);
    EXPECT_EQ(UpdateImage(0, 0x1234, Mutable(stamped), "M", "RNXC098s", 0), 0u);
    EXPECT_EQ(stamped[20], 33);
    EXPECT_EQ(stamped[42] | stamped[43] << 8, 0xC098);
    EXPECT_EQ(UpdateImage(0, 0x1234, Mutable(stamped), "M", "RNXZ000", 0), kBiosUnknownHardware);
    EXPECT_EQ(UpdateiSCSIImage(0, 0x1234, Mutable(stamped), "M", "RNXB756", 0), kBiosUnknownHardware);
    EXPECT_EQ(stamped[42] | stamped[43] << 8, 0xB756);
    EXPECT_EQ(UpdateiSCSIImage(0, 0x1234, Mutable(stamped), "M", "RNXB798", 0), 0u);
    EXPECT_EQ(stamped[20], 53);
    EXPECT_EQ(isCommonBIOSImage(View(stamped), 0), 1u);
    Bytes tiny(40, 0);
    EXPECT_EQ(UpdateImage(0, 1, Mutable(tiny), "M", "RNXC078", 0), kBiosUnknownHardware);
}

TEST(BiosImage, PreserveDefaultArea)
{
    HXLDevice* device = new HXLDevice();
    std::memset(device, 0, sizeof(HXLDevice));
    device->DeviceChipProperty.DeviceId = 0xC766;

    PciImage oldBios = CommonBios();
    oldBios.svid = 0xAAAA;
    oldBios.defaultArea = Bytes(512, 0x3C);
    PciImage newBios = CommonBios();
    newBios.svid = 0xBBBB;
    newBios.defaultArea = Bytes(512, 0x00);
    const Bytes preserved = imagefmt::BuildPciChain({oldBios}, false);
    Bytes fresh = imagefmt::BuildPciChain({newBios, Image(CodeType::Efi, 1)}, false);
    const uint32_t size = static_cast<uint32_t>(fresh.size());
    ASSERT_EQ(PreserveBIOSDefaultArea(device, View(preserved), Mutable(fresh), size), 0);
    // The area begins 2 bytes into the marker: its signature, then the preserved bytes.
    EXPECT_EQ(std::memcmp(&fresh[imagefmt::kMernxOffset], "MERNX ", 6), 0);
    EXPECT_EQ(fresh[imagefmt::kMernxOffset + 6], 0x3C);
    EXPECT_EQ(fresh[imagefmt::kMernxOffset + 2 + 511], 0x3C);
    EXPECT_EQ(fresh[imagefmt::kMernxOffset + 2 + 512], 0);
    EXPECT_EQ(fresh[0x20] | fresh[0x21] << 8, 0xAAAA);
    uint8_t sum = 0;
    for (size_t i = 0; i < 2048; ++i)
        sum = static_cast<uint8_t>(sum + fresh[i]);
    EXPECT_EQ(sum, 0);

    // A preserved marker whose area would leave the preserved region: nothing is copied.
    Bytes cut(preserved.begin(), preserved.begin() + imagefmt::kMernxOffset + 100);
    Bytes again = imagefmt::BuildPciChain({newBios}, false);
    ASSERT_EQ(PreserveBIOSDefaultArea(device, View(cut), Mutable(again), static_cast<uint32_t>(again.size())), 0);
    EXPECT_EQ(again[imagefmt::kMernxOffset + 6], 0);

    device->DeviceChipProperty.DeviceId = 0xC368;  // chip type 11
    Bytes untouched = imagefmt::BuildPciChain({newBios}, false);
    const Bytes copy = untouched;
    EXPECT_EQ(PreserveBIOSDefaultArea(device, View(preserved), Mutable(untouched), 4096), -1);
    EXPECT_EQ(untouched, copy);
    delete device;
}

TEST(PciFile, ReadHeaderAndData)
{
    const Bytes chain = imagefmt::BuildPciChain({Image(CodeType::Bios, 0xC398), Image(CodeType::Efi, 0xC398)});
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(chain.data(), 1, chain.size(), file);
    uint8_t header[32];
    uint8_t data[32];
    EXPECT_EQ(ReadPciHeaderAndDataFromFile(file, header, data, 2048), 1u);
    EXPECT_EQ(data[0x14], 3);
    EXPECT_EQ(ReadPciHeaderAndDataFromFile(file, header, data, 100), 0u);
    EXPECT_EQ(ReadPciHeaderAndDataFromFile(file, header, data, static_cast<long>(chain.size())), 0u);
    std::fclose(file);
    EXPECT_STREQ(GetImageCodeTypeName(2), "(KX PA RISC)");
    EXPECT_STREQ(GetImageDeviceName(2), "(C553 firmware)");
    EXPECT_STREQ(GetImageCodeTypeName(9), "");
}

}  // namespace
