// The firmware-area tables' signatures, versions and checksum, and the preload and serdes
// versions read from an adapter.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <vector>

#include "../../FCHelper/tests/operations_fixture.hpp"
#include "CoreLog.h"
#include "config/FwAreaTables.h"
#include "flash/FlashUpdateSupport.h"

namespace {

using namespace optest;
using Bytes = std::vector<uint8_t>;

TEST(FwAreaChecksum, TheTwosComplementOfTheWordSumNeverReadingPastTheBuffer)
{
    const Bytes bytes = {1, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(Compute32BitsChecksum(bytes.data(), 8), 0xFFFFFFFDu);
    // Six bytes of an eight-byte buffer: the cut word is read as it lies.
    EXPECT_EQ(Compute32BitsChecksum(bytes.data(), 6, 8), 0xFFFFFFFDu);
    // A word crossing the buffer's end is zero-padded.
    const Bytes odd = {1, 0, 0, 0, 2, 1};
    EXPECT_EQ(Compute32BitsChecksum(odd.data(), 6), 0u - 0x103u);
}

TEST(FwAreaSignatures, EachTestKnowsItsValue)
{
    const struct Case {
        uint32_t (*test)(uint32_t);
        uint32_t value;
    } cases[] = {{isFirmwarePreloadFCImage, 0xCABA3821},    {isFirmwarePreloadFCoEImage, 0xCABA4821},
                 {isTorvaFirmwarePreloadImage, 0xCABAB763}, {isTamsoFirmwarePreloadImage, 0x5441564C},
                 {isTuroFirmwarePreloadImage, 0x444F564A},  {isSerdesImage, 0x53434656},
                 {isTamsoSerdesImage, 0xC4534C55},          {isTuroSerdesImage, 0xC1534C55}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.test(c.value), 1u) << std::hex << c.value;
        EXPECT_EQ(c.test(c.value ^ 0x100), 0u) << std::hex << c.value;
    }
}

class FwAreaVersions : public LibraryTest {
protected:
    FwAreaVersions()
        : LibraryTest(MachineWith({OnePortAdapter("0xC726", 0x02E1, 1), OnePortAdapter("0xC7A6", 0x02D3, 2),
                                   OnePortAdapter("0xC766", 0x0250, 3), OnePortAdapter("0xC398", 0x0150, 4)}))
    {
    }
    void TearDown() override
    {
        FreeCachedFwPreloadBuffer();
        FreeCachedSerdesVersionBuffer();
        LibraryTest::TearDown();
    }
};

TEST_F(FwAreaVersions, TheSignatureTestsLogTheirArgument)
{
    isSerdesImage(0x1234);
    isTamsoSerdesImage(0x1234);
    std::ifstream in(DebugLogFilePath, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Debug: isSerdesImage: Signature==0x1234\n"), std::string::npos);
    EXPECT_NE(log.find("Debug: isTamsoSerdesImage: Signature=0x1234\n"), std::string::npos);
}

TEST_F(FwAreaVersions, PreloadVersionsByChipTypeAndSet)
{
    ASSERT_EQ(GetFwPreloadVersionFromAdapter(PortOfInstance(0)), 0u);
    const Bytes tamso = vnsim::ReadFlashRegion(0, kFwPreloadRegion);
    const FwPreloadVersionInfo* record = GetCachedFwPreloadBuffer();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->HbaMajor, tamso[7]);
    EXPECT_EQ(record->HbaMinor, tamso[6]);
    EXPECT_EQ(record->HbaSubminor, tamso[5]);
    EXPECT_EQ(+record->SSVID, tamso[16] | tamso[17] << 8);

    // Chip type 27 with active global set 2 reads region 0x107.
    Bytes set2 = vnsim::ReadFlashRegion(1, kFwPreloadRegionSet2);
    set2[7] = 0x10;
    vnsim::WriteFlashRegion(1, kFwPreloadRegionSet2, set2);
    vnsim::SetPort(1, {{"activeRegions", {2, 1, 1, 1, 1, 1}}});
    ASSERT_EQ(GetFwPreloadVersionFromAdapter(PortOfInstance(1)), 0u);
    EXPECT_EQ(GetCachedFwPreloadBuffer()->HbaMajor, 0x10);
    size_t preloadReads = 0;
    for (const auto& e : vnsim::Journal())
        preloadReads += e.function == "HXGetOptionRomEx" && e.region == kFwPreloadRegionSet2;
    EXPECT_GT(preloadReads, 0u);

    EXPECT_EQ(GetFwPreloadVersionFromAdapter(PortOfInstance(3)), kFwAreaChipUnsupported);
    EXPECT_EQ(GetFwPreloadVersionFromAdapter(nullptr), kFwAreaNoDevice);
    vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"status", "failed"}});
    EXPECT_NE(GetFwPreloadVersionFromAdapter(PortOfInstance(0)), 0u);
    vnsim::ClearFaults();
}

// Below chip type 25 the flash component versions take the preload version where the chip keeps
// it, and leave no record behind that another adapter's read could take for its own.
TEST_F(FwAreaVersions, OlderChipsShowTheirPreloadVersionAmongTheFlashComponents)
{
    Bytes torva = vnsim::ReadFlashRegion(2, kFwPreloadRegion);
    ASSERT_GT(torva.size(), 8u);
    torva[7] = 3, torva[6] = 2, torva[5] = 1;
    vnsim::WriteFlashRegion(2, kFwPreloadRegion, torva);
    // A record the Tamso's read left behind.
    ASSERT_EQ(GetFwPreloadVersionFromAdapter(PortOfInstance(0)), 0u);
    ZELTA_FLASH_COMPONENT_VERSIONS versions{};
    // The status is that of the last region the chip type decides by; the preload area is not one.
    GetAdapterFlashComponentsVersion(PortOfInstance(2), &versions);
    EXPECT_EQ(Bytes(versions.FwPreloadVersion, versions.FwPreloadVersion + 4), (Bytes{3, 2, 1, 0}));
    EXPECT_EQ(GetCachedFwPreloadBuffer(), nullptr);

    // An adapter without a preload area shows none, whatever another adapter's read left.
    ASSERT_EQ(GetFwPreloadVersionFromAdapter(PortOfInstance(0)), 0u);
    ZELTA_FLASH_COMPONENT_VERSIONS older{};
    GetAdapterFlashComponentsVersion(PortOfInstance(3), &older);
    EXPECT_EQ(Bytes(older.FwPreloadVersion, older.FwPreloadVersion + 4), (Bytes{0, 0, 0, 0}));
}

TEST_F(FwAreaVersions, VersionsOfBuffersAndTheirComparison)
{
    HXLDevice* tamso = PortOfInstance(0);
    FreeCachedFwPreloadBuffer();
    EXPECT_EQ(CompareFwPreloadVersion(), 0);
    Bytes table(64, 0);
    table[7] = 0x10;
    ASSERT_EQ(RetrieveFwPreloadVersion(tamso, table.data(), 0), 0u);
    table[7] = 0x9;
    ASSERT_EQ(RetrieveFwPreloadVersion(tamso, table.data(), 1), 0u);
    // By number: 0x10.0.0 is the newer.
    EXPECT_EQ(CompareFwPreloadVersion(), 1);
    table[7] = 0x11;
    ASSERT_EQ(RetrieveFwPreloadVersion(tamso, table.data(), 1), 0u);
    EXPECT_EQ(CompareFwPreloadVersion(), -1);
    table[7] = 0x10;
    ASSERT_EQ(RetrieveFwPreloadVersion(tamso, table.data(), 1), 0u);
    EXPECT_EQ(CompareFwPreloadVersion(), 0);
    // Fields past a short buffer are left alone (the Torva ids lie at 10744).
    HXLDevice* torva = PortOfInstance(2);
    ASSERT_EQ(RetrieveFwPreloadVersionWithin(torva, table.data(), static_cast<uint32_t>(table.size()), 0), 0u);

    // Serdes: the board configuration of chip type 25, a chip-12 layout by its bytes.
    ASSERT_EQ(GetSerdesVersionFromAdapter(tamso), 0u);
    const Bytes board = vnsim::ReadFlashRegion(0, kFcBoardConfigRegion);
    EXPECT_EQ(GetCachedSerdesVersionBuffer()->HbaMajor, board[7]);
    EXPECT_EQ(RetrieveSerdesVersion(PortOfInstance(3), table.data(), 0), kFwAreaChipTooOld);
}

// Chip types 13 and 14 read their serdes version by the "others" row: bytes 7/6/5, entries at
// 4630.
TEST(FwAreaSerdesVersion, ChipTypes13And14TakeTheOthersRow)
{
    for (uint16_t deviceId : {0xB368, 0xB753}) {
        SCOPED_TRACE(deviceId);
        auto device = std::make_unique<HXLDevice>();
        device->DeviceChipProperty.DeviceId = deviceId;
        Bytes table(4632, 0);
        table[4] = 0x14;
        table[5] = 0x15;
        table[6] = 0x16;
        table[7] = 0x17;
        table[8] = 0x08;
        table[4630] = 0x33;
        ASSERT_EQ(RetrieveSerdesVersion(device.get(), table.data(), 0), 0u);
        const SerdesVersionInfo* record = GetCachedSerdesVersionBuffer();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->HbaMajor, 0x17);
        EXPECT_EQ(record->HbaMinor, 0x16);
        EXPECT_EQ(record->HbaSubminor, 0x15);
        EXPECT_EQ(record->Entries, 0x33);
        FreeCachedSerdesVersionBuffer();
    }
}

}  // namespace
