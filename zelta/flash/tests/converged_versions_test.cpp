// The multi-boot version already on an adapter, by family: the memo block from chip type 25 on,
// the firmware region's version block on chip types 10 to 12, the VPD's "VV" text otherwise.
#include <gtest/gtest.h>

#include "FCHelper/DeviceView.h"
#include "core/CoreChip.h"
#include "flash/FlashRecords.h"
#include "flash/FlashUpdateSupport.h"
#include "flash/tests/flash_update_fixture.hpp"

namespace {

using namespace flashtest;

// The first test sets data on adapters[2] and reads it through instance 4, and the second does so
// with adapters[3] and instance 6, so an instance number is not an index into the adapter list.
constexpr uint32_t kTamso = 0, kTorva = 4, kOlder = 6;

TEST(ExistingFlashVersions, ByFamily)
{
    nlohmann::json adapters = vntest::TestMachine::Default()["adapters"];
    // Set before the machine is built from this list. The text must come out as 8, 2 and 3: the
    // letters in front are skipped and "08" is read as a number.
    adapters[2]["vpd"] = {{"VV", "FFV08.02.03"}};
    UpdateMachine m(adapters);

    SImageComponentVersions tamso{};
    ASSERT_EQ(GetExistingCNAFlashImageVersions(GetHXLDevice(ViewOf(kTamso)), &tamso), 0u);
    SFlashMemoBlock memo{};
    ASSERT_EQ(GetAdapterFlashMemoBlock(GetHXLDevice(ViewOf(kTamso)), &memo), 0u);
    EXPECT_EQ(tamso.ExistingMultibootVersionMajor, memo.MbiVersion[0]);
    EXPECT_EQ(tamso.ExistingMultibootVersionMinor, memo.MbiVersion[1]);
    EXPECT_EQ(tamso.ExistingMultibootVersionSubMinor, memo.MbiVersion[2]);

    SImageComponentVersions torva{};
    ASSERT_EQ(GetExistingCNAFlashImageVersions(GetHXLDevice(ViewOf(kTorva)), &torva), 0u);
    EXPECT_EQ(torva.ExistingMultibootVersionMajor, 8);
    EXPECT_EQ(torva.ExistingMultibootVersionMinor, 2);
    EXPECT_EQ(torva.ExistingMultibootVersionSubMinor, 3);

    HXLDevice* older = GetHXLDevice(ViewOf(kOlder));
    const uint32_t chip = CoreGetRNXType(older);
    // The fixed offsets below hold for these chip types alone, so any other chip stops the test
    // here.
    ASSERT_TRUE(chip >= 10 && chip <= 12) << chip;
    const Bytes firmware = vnsim::ReadFlashRegion(kOlder, 1);
    SImageComponentVersions old{};
    ASSERT_EQ(GetExistingCNAFlashImageVersions(older, &old), 0u);
    // The marker fills 0x3FFC0 to 0x3FFC3 and the three version bytes follow it. Without the
    // marker, the comparisons below would be against unrelated bytes.
    ASSERT_EQ(std::string(firmware.begin() + 0x3FFC0, firmware.begin() + 0x3FFC4), "VMBV");
    EXPECT_EQ(old.ExistingMultibootVersionMajor, firmware[0x3FFC4]);
    EXPECT_EQ(old.ExistingMultibootVersionMinor, firmware[0x3FFC5]);
    EXPECT_EQ(old.ExistingMultibootVersionSubMinor, firmware[0x3FFC6]);
    EXPECT_EQ(GetExistingCNAFlashImageVersions(nullptr, &old), 8u);
}

TEST(ExistingFlashVersions, AFirmwareRegionTooSmallForTheVersionBlock)
{
    nlohmann::json adapters = vntest::TestMachine::Default()["adapters"];
    // One byte short of 0x40000. The version bytes at 0x3FFC4 to 0x3FFC6 would still fit, yet both
    // calls must answer 36.
    adapters[3]["flash"] = {{"layout", {{"0x1", 0x3FFFF}}}};
    UpdateMachine m(adapters);
    SImageComponentVersions versions{};
    uint8_t bytes[3] = {};
    EXPECT_EQ(getMBImageVersionInFirmwareFromAdapter(GetHXLDevice(ViewOf(kOlder)), bytes), 36u);
    EXPECT_EQ(GetExistingCNAFlashImageVersions(GetHXLDevice(ViewOf(kOlder)), &versions), 36u);
    EXPECT_EQ(versions.ExistingMultibootVersionMajor, 0);
}

}  // namespace
