// The adapter's PEP board config version and its comparison with a file's.
#include <gtest/gtest.h>

#include <algorithm>

#include "FCHelper/DeviceView.h"
#include "config/ConfigServices.h"
#include "flash/tests/flash_update_fixture.hpp"

namespace {

using namespace flashtest;

TEST(PepBoardConfigVersion, RefusalsAndUnreadableVersions)
{
    UpdateMachine m;
    uint8_t version[4] = {};
    EXPECT_EQ(getPEPBrdCfgVersionFromAdapter(nullptr, version), 8u);
    EXPECT_EQ(getPEPBrdCfgVersionFromAdapter(GetHXLDevice(ViewOf(6)), version), 8u);  // an older chip
    EXPECT_EQ(ComparePEPBoardConfigVersion(GetHXLDevice(ViewOf(0)), "C:\\Temp\\missing.dat"), 32768u);
    EXPECT_EQ(ComparePEPBoardConfigVersion(GetHXLDevice(ViewOf(0)), nullptr), 32768u);
    EXPECT_EQ(ComparePEPBoardConfigVersion(nullptr, "C:\\Temp\\missing.dat"), 32768u);
}

// On the Turo adapter the version is read from the active set's copy; with no set known (neither
// the driver nor the image-status records answer) from the set-1 copy, as the active-copy lookup
// falls back to it.
TEST(PepBoardConfigVersion, TheCopyOfTheActiveSet)
{
    constexpr uint32_t kTuro = 2;
    struct Case {
        const char* name;
        bool setTwoActive, unknown;
        int64_t read;
    } cases[] = {
        {"set 1 active", false, false, 207}, {"set 2 active", true, false, 262}, {"no set known", false, true, 207}};
    for (const Case& c : cases) {
        UpdateMachine m;
        if (c.setTwoActive) {
            vnsim::WriteFlashRegion(kTuro, 149, imagefmt::BuildImageStatus({.active = false, .generation = 1, .signature = 0xFACEFADF}));
            vnsim::WriteFlashRegion(kTuro, 150, imagefmt::BuildImageStatus({.active = true, .generation = 2, .signature = 0xFACEFADF}));
        }
        if (c.unknown) {
            vnsim::AddFault({{"function", "HXGetActiveRegions"}, {"status", "0xFFFFFFFF"}});
            vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"region", 149}, {"status", "failed"}});
        }
        vnsim::ClearJournal();
        uint8_t version[4] = {};
        EXPECT_EQ(getPEPBrdCfgVersionFromAdapter(GetHXLDevice(ViewOf(kTuro)), version), 0u) << c.name;
        std::vector<int64_t> read;
        for (const auto& e : vnsim::Journal())
            if (e.function == "HXGetOptionRomEx" && (e.region == 207 || e.region == 262))
                read.push_back(e.region);
        EXPECT_FALSE(read.empty()) << c.name;
        EXPECT_EQ(std::count(read.begin(), read.end(), c.read), static_cast<std::ptrdiff_t>(read.size())) << c.name;
    }
}

}  // namespace
