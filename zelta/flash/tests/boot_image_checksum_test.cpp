// A boot code whose x86 BIOS image arrived damaged (one bit of its body flipped) is refused before
// any write by every family whose image combination patches boot codes for the adapter: the patch
// reseals the image's checksum, so the damage is looked for first.
#include <gtest/gtest.h>

#include "flash/PciExpansionRom.h"
#include "flash/tests/converged_images.hpp"
#include "flash/tests/image_cases.hpp"
#include "flash/tests/tamso_image.hpp"

namespace {

using namespace flashtest;

struct BootCase {
    const char* name;
    FamilyRun run;
    uint16_t bootType;  // the boot code whose first (BIOS) image is damaged
    const char* text;   // the failure text the run ends with
};

FamilyRun Torva()
{
    return {.name = "Torva",
            .adapters = nullptr,
            .instance = kTorva,
            .image = Built(TorvaImage()),
            .imageRegions = {7, 46, 162, 79, 112, 114, 115, 164, 1, 151},
            .vpdRegions = {129, 20, 22},
            .prepare = nullptr};
}

FamilyRun T5R()
{
    return {.name = "T5R",
            .adapters = T5RMachine(0x54),
            .instance = 0,
            .image = Built(T5RImage()),
            .imageRegions = {7, 79, 46, 112, 114, 115, 116},
            .vpdRegions = {129},
            .prepare = nullptr};
}

FamilyRun Ombra()
{
    return {.name = "Ombra",
            .adapters = OmbraMachine(),
            .instance = 0,
            .image = Built(OmbraImage()),
            .imageRegions = {46, 162, 79, 112, 114, 115, 177, 163, 151},
            .vpdRegions = {129},
            .prepare = EnableOmbra};
}

FamilyRun Arvenor()
{
    return {.name = "Arvenor",
            .adapters = ArvenorMachine(),
            .instance = 0,
            .image = Built(ArvenorImage()),
            .imageRegions = {46, 65, 69, 64, 7, 1},
            .vpdRegions = {20, 22, 44, 45},
            .prepare = nullptr};
}

FamilyRun Tamso()
{
    return {.name = "Tamso",
            .adapters = nullptr,
            .instance = kTamso,
            .image = TamsoImage(),
            .imageRegions = {7, 9, 1, 2},
            .vpdRegions = {149, 150},
            .prepare = nullptr};
}

constexpr const char* kModified = "Failed to modify flash image file";

class DamagedBiosImage : public testing::TestWithParam<BootCase> {};

TEST_P(DamagedBiosImage, IsRefusedBeforeAnyWrite)
{
    const BootCase& c = GetParam();
    const std::optional<ILT_Region_t> boot = EntryOf(c.run.image, c.bootType);
    ASSERT_TRUE(boot);
    // The image as it is updates the adapter: the check only refuses the damage.
    const Outcome good = RunUpdate(c.run, c.run.image);
    ASSERT_TRUE(Succeeded(good.status)) << good.status;
    for (size_t at : {size_t{0x300}, size_t{0x555}}) {
        for (uint8_t bit : {uint8_t{0}, uint8_t{7}}) {
            const std::string where = std::string(c.name) + " at " + TypeText(static_cast<uint32_t>(at)) + " bit " + std::to_string(bit);
            const Outcome o = RunUpdate(c.run, Flipped(c.run.image, boot->Offset() + at, bit));
            ExpectUntouched(o, where);
            EXPECT_TRUE(o.Said(c.text)) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryFamily, DamagedBiosImage,
    testing::Values(BootCase{"TorvaFcBootCode", Torva(), 7, kModified},
                    BootCase{"TorvaFcoeBootCode", Torva(), 162, kModified},
                    BootCase{"TorvaIscsiBootCode", Torva(), 79, kModified},
                    BootCase{"T5RFcoeBootCode", T5R(), 7, kModified},
                    BootCase{"T5RIscsiBootCode", T5R(), 79, kModified},
                    BootCase{"OmbraFcoeBootCode", Ombra(), 162, kModified},
                    BootCase{"OmbraIscsiBootCode", Ombra(), 79, kModified},
                    BootCase{"ArvenorFcoeBootCode", Arvenor(), 7, kModified},
                    BootCase{"TamsoBootCode", Tamso(), 7, kModified}),
    [](const testing::TestParamInfo<BootCase>& param) { return std::string(param.param.name); });

// The patching routines themselves: a damaged BIOS image stops them with 12 before it is changed.
TEST(DamagedBiosImage, StopsThePatchingBeforeTheImageIsChanged)
{
    struct Case {
        const char* name;
        uint32_t (*patch)(MutableImageView, uint16_t, uint16_t, uint16_t, const char*);
        uint16_t device;
    } cases[] = {{"UpdateAllPciHeaders", UpdateAllPciHeaders, 0xB766},
                 {"UpdateiSCSIPciHeaders", UpdateiSCSIPciHeaders, 0xB768}};
    for (const Case& c : cases) {
        const Bytes chain = imagefmt::BuildPciChain({Image(imagefmt::CodeType::Bios, c.device, 3, 1),
                                                     Image(imagefmt::CodeType::Efi, c.device, 5, 3)},
                                                    false);
        Bytes sound = chain;
        EXPECT_EQ(c.patch(Mutable(sound), 0xF72A, 0x0211, c.device, "VN-TEST"), 0u) << c.name;
        Bytes damaged = Flipped(chain, 0x400, 2);
        const Bytes before = damaged;
        EXPECT_EQ(c.patch(Mutable(damaged), 0xF72A, 0x0211, c.device, "VN-TEST"), 12u) << c.name;
        EXPECT_EQ(damaged, before) << c.name;
    }
}

}  // namespace
