// The refusal of a component that does not fit its flash layout region, with the ILT behind a
// boot code: the length that counts, the codes checked, and the family's status and text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flash/FlashUpdateSteps.h"
#include "flash/tests/image_fixtures.hpp"

namespace {

using namespace flashtest;

struct Layout {
    std::vector<uint8_t> bytes;
    explicit Layout(std::vector<HXLFlashLayoutEntry> entries)
        : bytes(sizeof(HXLFlashLayout) + entries.size() * sizeof(HXLFlashLayoutEntry), 0)
    {
        auto* table = reinterpret_cast<HXLFlashLayout*>(bytes.data());
        table->Count = static_cast<uint32_t>(entries.size());
        std::memcpy(table->Entries, entries.data(), entries.size() * sizeof(HXLFlashLayoutEntry));
    }
    const HXLFlashLayout* get() const { return reinterpret_cast<const HXLFlashLayout*>(bytes.data()); }
};

constexpr uint32_t kSequence[] = {46, 7, 1};
constexpr uint32_t kBootCodes[] = {46, 7};
constexpr uint32_t kComponent = 0x100;

uint32_t HalfLength(ImageView, const ILT_Region_t& entry) { return entry.Length() / 2; }

TEST(RegionFit, ComponentWithIltAgainstTheLayout)
{
    imagefmt::IltImage image = BaseImage();
    image.regions = {Region(46, Bytes(kComponent, 0x46)), Region(7, Bytes(kComponent, 0x07)),
                     Region(1, Bytes(kComponent, 0x01)), Region(99, Bytes(0x4000, 0x99))};
    const Bytes bytes = imagefmt::BuildIltImage(image);
    const uint32_t ilt = ILT_Header_GetTableLength(View(bytes));
    ASSERT_GT(ilt, 0u);

    struct Case {
        const char* name;
        uint32_t boot, firmware;  // layout sizes of 46 and 7, of 1 (0: not in the layout)
        uint32_t refusal;
        uint32_t (*fitLength)(ImageView, const ILT_Region_t&);
        uint32_t expected;
        const char* text;
    };
    const char* kMismatch = "Incompatible flash image (Region size mismatched)!";
    const Case cases[] = {
        {"component and ILT fill the boot regions", kComponent + ilt, kComponent, 34, nullptr, 0, ""},
        {"one byte short for the ILT", kComponent + ilt - 1, kComponent, 34, nullptr, 34, kMismatch},
        {"firmware one byte longer than its region", kComponent + ilt, kComponent - 1, 34, nullptr, 34, kMismatch},
        {"the family's own status and text", kComponent + ilt, kComponent - 1, kComponentsInvalid, nullptr, 452,
         "Incorrect multiboot flash image file for HBA 3 (VN-X)(ssdid=0x123 ssvid=0xf72a)!"},
        {"a region the layout lacks is not checked", kComponent + ilt, 0, 34, nullptr, 0, ""},
        {"the family's length counts", kComponent / 2 + ilt, kComponent / 2, 34, HalfLength, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HXLFlashLayoutEntry> entries = {{46, c.boot}, {7, c.boot}, {99, 0x10}};
        if (c.firmware != 0)
            entries.push_back({1, c.firmware});
        const Layout layout(entries);
        const RegionFitRule rule{kSequence, kBootCodes, nullptr, c.fitLength, c.refusal};
        UpdateMessage message;
        const UpdateTarget target{nullptr, 3, "VN-X", kSsdid, kSsvid, "image.bin"};
        EXPECT_EQ(CheckComponentsFitRegions(target, message, View(bytes), 1, layout.get(), rule), c.expected);
        EXPECT_EQ(std::string(message.text()), c.text);
    }
}

TEST(RegionFit, OnlyTheCardTypeAndChipRevisionCount)
{
    imagefmt::IltImage image = BaseImage();
    // Too long for region 1, but for card type 2 and for chip revision 0x58 only.
    image.regions = {Region(1, Bytes(0x40, 1), {}, 0x58, 0x0001), Region(1, Bytes(0x400, 1), {}, 0x58, 0x0002),
                     Region(1, Bytes(0x400, 1), {}, 0x54, 0x0001)};
    const Bytes bytes = imagefmt::BuildIltImage(image);
    const Layout layout({{1, 0x100}});
    const uint16_t rev58 = 0x58, rev54 = 0x54;
    const uint32_t firmware[] = {1};
    const UpdateTarget target{nullptr, 0, "VN-X", kSsdid, kSsvid, "image.bin"};
    UpdateMessage message;
    EXPECT_EQ(CheckComponentsFitRegions(target, message, View(bytes), 1, layout.get(), {firmware, {}, &rev58}), 0u);
    EXPECT_EQ(CheckComponentsFitRegions(target, message, View(bytes), 1, layout.get(), {firmware, {}, &rev54}), 34u);
    EXPECT_EQ(CheckComponentsFitRegions(target, message, View(bytes), 2, layout.get(), {firmware, {}, &rev58}), 34u);
}

}  // namespace
