#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "flash/ImageComponents.h"
#include "flash/ImageValidation.h"
#include "image_fixtures.hpp"

namespace {

using namespace flashtest;
using imagefmt::CodeType;
using imagefmt::PciImage;

bool AllZero(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST(BootVersions, TorvaFCoEChainFillsOnlyFcoeFields)
{
    const Bytes chain = imagefmt::BuildPciChain({Image(CodeType::Bios, 0xB766, 3, 1), Image(CodeType::FCode, 0xB766, 4, 2),
                                                 Image(CodeType::Efi, 0xB766, 5, 3)},
                                                false);
    SImageComponentVersions versions{};
    EXPECT_EQ(GetTorvaImageVersions(View(chain), &versions, 0xB766), kBootVersionsDone);
    EXPECT_EQ(versions.FcoeBiosVersion[0], 3);
    EXPECT_EQ(versions.FcoeFCodeVersion[1], 2);
    EXPECT_EQ(versions.FcoeEfiVersion[0], 5);
    EXPECT_TRUE(AllZero(versions.FcBiosVersion, 6));
    EXPECT_TRUE(AllZero(versions.NicPxeVersion, 6));
}

TEST(BootVersions, ResultsTable)
{
    struct Case {
        const char* name;
        uint8_t (*extract)(ImageView, SImageComponentVersions*, uint16_t);
        std::vector<PciImage> images;
        uint16_t bootType;
        bool breakSecond;
        uint8_t expected;
    };
    const Case cases[] = {
        {"first family PXE for FCoE", GetImageVersions, {Image(CodeType::Pxe, 0xB756, 1, 0)}, 0xB756, false, 4},
        {"first family BIOS for FCoE", GetImageVersions, {Image(CodeType::Bios, 0xB756, 1, 0)}, 0xB756, false, 0},
        {"second image without PCIR", GetT5RImageVersions,
         {Image(CodeType::Bios, 0xB796, 1, 0), Image(CodeType::Efi, 0xB796, 1, 0)}, 0xB796, true, 3},
        {"unknown boot type", GetOmbraImageVersions, {Image(CodeType::Efi, 0xB785, 1, 0)}, 0xB796, false, 4},
        {"Tamso", GetTamsoImageVersions, {Image(CodeType::Efi, 0xC726, 1, 0)}, 0xC726, false, 0},
    };
    for (const Case& c : cases) {
        Bytes chain = imagefmt::BuildPciChain(c.images, false);
        if (c.breakSecond)
            std::memcpy(&chain[2048 + imagefmt::kPciDataOffset], "XXXX", 4);
        SImageComponentVersions versions{};
        EXPECT_EQ(c.extract(View(chain), &versions, c.bootType), c.expected) << c.name;
    }
}

TEST(BootVersions, RdmaBootCodeIsOnlyLogged)
{
    const Bytes chain = imagefmt::BuildPciChain({Image(CodeType::Bios, 0xB799, 7, 7)}, false);
    SImageComponentVersions versions{};
    EXPECT_EQ(GetT5RImageVersions(View(chain), &versions, 0xB799), kBootVersionsDone);
    EXPECT_TRUE(AllZero(reinterpret_cast<const uint8_t*>(&versions), sizeof versions));
}

TEST(BootVersions, TuroReaderFillsTheFlashRecord)
{
    const Bytes chain = imagefmt::BuildPciChain({Image(CodeType::Bios, 0xC7A6, 14, 2), Image(CodeType::Efi, 0xC7A6, 9, 1)});
    ZELTA_FLASH_COMPONENT_VERSIONS versions{};
    EXPECT_EQ(GetImageBootCodesVersion(View(chain), &versions, 0xC7A6), kBootVersionsDone);
    EXPECT_EQ(versions.BiosVersion[0], 14);
    EXPECT_EQ(versions.EfiVersion[1], 1);
}

Bytes ImageWith(std::vector<imagefmt::IltRegion> regions)
{
    imagefmt::IltImage image = BaseImage();
    image.regions = std::move(regions);
    return imagefmt::BuildIltImage(image);
}

ILT_Region_t Entry(const Bytes& image, int16_t index) { return *ILT_Region_GetRegionByIndex(View(image), index); }

TEST(BootCodeValidation, OlderFamiliesNeedTheLocator)
{
    const std::vector<PciImage> images = {Image(CodeType::Pxe, 0xB793, 1, 0), Image(CodeType::Efi, 0xB793, 1, 0)};
    const Bytes with = ImageWith({Region(46, imagefmt::BuildPciChain(images, true))});
    const Bytes without = ImageWith({Region(46, imagefmt::BuildPciChain(images, false))});
    SImageComponentVersions versions{};
    ILT_Region_t entry = Entry(with, 0);
    EXPECT_EQ(ValidateT5RNICBootCode(View(with), &entry, 0xB793, &versions), 1u);
    EXPECT_EQ(versions.NicPxeVersion[0], 1);
    entry = Entry(without, 0);
    EXPECT_EQ(ValidateT5RNICBootCode(View(without), &entry, 0xB793, &versions), 0u);
    EXPECT_EQ(ValidateTorvaNICBootCode(View(without), &entry, 0xB763, &versions), 1u);
}

TEST(Dispatch, CodesOnFailure)
{
    struct Case {
        const char* name;
        imagefmt::IltRegion region;
        int16_t (*dispatch)(ImageView, const ILT_Region_t*, SImageComponentVersions*);
        int16_t expected;
    };
    const Case cases[] = {
        {"Arvenor firmware", Region(1, imagefmt::BuildRiscFirmware({{1, 2, 3}, 0, 8}), {1, 2, 3}), ValidateImages, 0},
        {"Arvenor firmware of another family", Region(1, imagefmt::BuildRiscFirmware({{1, 2, 3}, 0, 32}), {1, 2, 3}),
         ValidateImages, -9},
        {"Arvenor EDC", Region(69, imagefmt::BuildEdcFirmware({1, 1, 1}), {1, 1, 2}), ValidateImages, -7},
        {"Torva FCoE firmware", Region(164, imagefmt::BuildRiscFirmware({{4, 4, 4}, 0, 16}), {4, 4, 4}),
         ValidateTorvaImages, 0},
        {"Torva boot loader", Region(114, Bytes(64, 1)), ValidateTorvaImages, -10},
        {"Ombra region 163 unchecked", Region(163, Bytes(4, 0)), ValidateOmbraImages, 0},
        {"Ombra unknown type", Region(999, Bytes(4, 0)), ValidateOmbraImages, 0},
    };
    for (const Case& c : cases) {
        const Bytes image = ImageWith({c.region});
        const ILT_Region_t entry = Entry(image, 0);
        SImageComponentVersions versions{};
        EXPECT_EQ(c.dispatch(View(image), &entry, &versions), c.expected) << c.name;
    }
}

TEST(Dispatch, TuroFirmwareWithAttribute128)
{
    const Bytes image = ImageWith({Region(1, imagefmt::BuildRiscFirmware({{9, 1, 2}, 0, 128}), {9, 1, 2})});
    const ILT_Region_t entry = Entry(image, 0);
    ZELTA_FLASH_COMPONENT_VERSIONS versions{};
    ImagePatchIdentity identity{};
    identity.DeviceId = 0xC7A6;
    EXPECT_EQ(ValidateRiscFirmware(View(image), &entry, &versions, 32), 0u);
    EXPECT_EQ(ValidateGenericImages(View(image), &entry, &versions, &identity), 0);
    EXPECT_EQ(versions.RiscFwVersion[0], 9);
    const Bytes other = ImageWith({Region(1, imagefmt::BuildRiscFirmware({{9, 1, 2}, 0, 4}), {9, 1, 2})});
    const ILT_Region_t otherEntry = Entry(other, 0);
    EXPECT_EQ(ValidateGenericImages(View(other), &otherEntry, &versions, &identity), -9);
}

TEST(Walks, T5RCountsUncheckedRegionsAndStopsAtTheFirstFailure)
{
    const Bytes good = ImageWith({Region(129, Bytes(16, 0)), Region(113, Bytes(16, 0), {}, 0, 0x0002),
                                  Region(112, imagefmt::BuildTrailerComponent(imagefmt::kCRBinitMagic, {1, 1, 1}, 0x4000))});
    SImageComponentVersions versions{};
    EXPECT_EQ(ValidateT5RImageComponents(View(good), 1, &versions, 0x58), 2);
    EXPECT_EQ(HowManyImagesForCardType(View(good), 1), 2);
    EXPECT_EQ(versions.MbiVersion[2], 10);

    const Bytes bad = ImageWith({Region(129, Bytes(16, 0)), Region(115, Bytes(64, 0)), Region(129, Bytes(16, 0))});
    EXPECT_EQ(ValidateT5RImageComponents(View(bad), 1, &versions, 0x58), -11);
}

TEST(Walks, HeaderFieldsPerFamily)
{
    imagefmt::IltImage image = BaseImage();
    image.tableVersion = 4;
    image.activationLevel = 7;
    image.buildYear = 2031;
    const Bytes bytes = imagefmt::BuildIltImage(image);
    SImageComponentVersions tamso{};
    ImagePatchIdentity identity{};
    EXPECT_EQ(ValidateTamsoImageComponents(View(bytes), 1, &tamso, &identity), 0);
    EXPECT_EQ(tamso.ActivationLevel, 255);
    EXPECT_EQ(static_cast<int>(tamso.BuildYear), 2031);
    const uint8_t ffv[4] = {11, 12, 14, 13};
    EXPECT_EQ(std::memcmp(tamso.FfvVersion, ffv, 4), 0);
    SImageComponentVersions ombra{};
    EXPECT_EQ(ValidateOmbraImageComponents(View(bytes), 1, &ombra, 0), 0);
    EXPECT_EQ(ombra.FfvVersion[0], 0);
    EXPECT_EQ(static_cast<int>(ombra.BuildYear), 2031);
    ZELTA_FLASH_COMPONENT_VERSIONS turo{};
    EXPECT_EQ(ValidateGenericImageComponents(View(bytes), &turo, &identity), 0);
    EXPECT_EQ(turo.FfvVersion[3], 14);
    EXPECT_EQ(turo.IltTableVersion, 4);
}

TEST(ComponentVersion, ResultsOfTheReport)
{
    const Bytes image = ImageWith({Region(258, Bytes(4, 0)), Region(209, imagefmt::BuildPepComponent({1, 2, 3, 4})),
                                   Region(158, imagefmt::BuildTuroSignatureRegion({1, 1, 1})), Region(555, Bytes(4, 0))});
    ZELTA_FLASH_COMPONENT_VERSIONS versions{};
    ImagePatchIdentity identity{};
    const ILT_Region_t serdes = Entry(image, 0);
    const ILT_Region_t pep = Entry(image, 1);
    const ILT_Region_t signature = Entry(image, 2);
    const ILT_Region_t other = Entry(image, 3);
    EXPECT_EQ(GetFlashImageComponentVersion(&serdes, View(image), &versions, &identity), 214);
    EXPECT_EQ(GetFlashImageComponentVersion(&pep, View(image), &versions, &identity), 0);
    EXPECT_EQ(versions.PepFwVersion[3], 4);
    EXPECT_EQ(GetFlashImageComponentVersion(&signature, View(image), &versions, &identity), 0);
    EXPECT_EQ(GetFlashImageComponentVersion(&other, View(image), &versions, &identity), 0);
    EXPECT_EQ(GetFlashImageComponentVersion(nullptr, View(image), &versions, &identity), 0);
}

// The expansion boot region's versions are its own; region 7's stay as they were read.
TEST(ComponentVersion, TheExpansionBootRegionKeepsItsOwnVersions)
{
    auto chain = [](uint8_t biosMajor, uint8_t efiMajor) {
        imagefmt::PciImage bios, efi;
        bios.codeType = imagefmt::CodeType::Bios;
        efi.codeType = imagefmt::CodeType::Efi;
        bios.deviceId = efi.deviceId = 0xC7A6;
        bios.revisionMajor = biosMajor, bios.revisionMinor = 2;
        efi.revisionMajor = efiMajor, efi.revisionMinor = 4;
        return imagefmt::BuildPciChain({bios, efi}, false);
    };
    const Bytes image = ImageWith({Region(7, chain(3, 7)), Region(17, chain(4, 9))});
    ZELTA_FLASH_COMPONENT_VERSIONS versions{};
    ImagePatchIdentity identity{};
    identity.DeviceId = 0xC7A6;
    const ILT_Region_t boot = Entry(image, 0);
    const ILT_Region_t expansion = Entry(image, 1);
    EXPECT_EQ(GetFlashImageComponentVersion(&boot, View(image), &versions, &identity), 0);
    EXPECT_EQ(GetFlashImageComponentVersion(&expansion, View(image), &versions, &identity), 0);
    EXPECT_EQ(Bytes(versions.BiosVersion, versions.BiosVersion + 2), (Bytes{3, 2}));
    EXPECT_EQ(Bytes(versions.EfiVersion, versions.EfiVersion + 2), (Bytes{7, 4}));
    EXPECT_EQ(Bytes(versions.ExpBiosVersion, versions.ExpBiosVersion + 2), (Bytes{4, 2}));
    EXPECT_EQ(Bytes(versions.ExpEfiVersion, versions.ExpEfiVersion + 2), (Bytes{9, 4}));
}

TEST(Pldm, PackageRecognition)
{
    const Bytes payload = ImageWith({});
    for (int format : {1, 2}) {
        const Bytes package = imagefmt::BuildPldmPackage(format, payload, "2.1.4");
        EXPECT_EQ(CoreIsPLDMFwImage(View(package)), 1u) << format;
        EXPECT_EQ(CoreGetPLDMFwImageHeaderSize(View(package)), imagefmt::PldmHeaderSize("2.1.4")) << format;
    }
    EXPECT_EQ(CoreIsPLDMFwImage(View(payload)), 0u);
    const Bytes package = imagefmt::BuildPldmPackage(2, payload);
    EXPECT_EQ(CoreIsPLDMFwImage(ImageView(package.data(), 35)), 0u);
    EXPECT_EQ(CoreIsPLDMFwImage(ImageView()), 0u);
    EXPECT_EQ(CoreGetPLDMFwImageHeaderSize(ImageView()), 0u);
}

}  // namespace
