// The adapter's PEP board config version and its comparison with a file's.
#include <gtest/gtest.h>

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

}  // namespace
