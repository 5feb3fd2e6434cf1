#include <gtest/gtest.h>

#include <memory>

#include "core/CoreAdapterType.h"

namespace {

TEST(AdapterType, FunctionTypeByDeviceId)
{
    struct Case {
        uint16_t deviceId;
        uint32_t type;
    } cases[] = {
        {0x9953, 1}, {0xA798, 1}, {0xC726, 2}, {0xC7A6, 2}, {0xC9A7, 2}, {0xC398, 2}, {0xE098, 2},
        {0x0773, 3}, {0x0768, 3}, {0xB368, 4}, {0xB753, 5}, {0xB783, 5}, {0xB798, 7}, {0xB788, 7},
        {0xB799, 8}, {0xB769, 8}, {0xB766, 6}, {0xC1A6, 6}, {0x0000, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetAdapterFunctionType(c.deviceId), c.type) << std::hex << c.deviceId;
}

TEST(AdapterType, TheFirmwareReportsTheMultiBootVersionOfThe4GbDevicesAndC868)
{
    struct Case {
        uint16_t deviceId;
        bool firmwareMultiBoot;
    } cases[] = {
        {0xC398, true}, {0xC368, true}, {0xD398, true}, {0xD368, true},
        {0xC868, true}, {0xC869, false}, {0xC726, false},
    };
    auto device = std::make_unique<HXLDevice>();
    for (const Case& c : cases) {
        device->DeviceChipProperty.DeviceId = c.deviceId;
        EXPECT_EQ(CoreIsFirmwareReportedMultiBootAdapter(device.get()), c.firmwareMultiBoot) << std::hex << c.deviceId;
    }
    EXPECT_FALSE(CoreIsFirmwareReportedMultiBootAdapter(nullptr));
    EXPECT_TRUE(CoreIsOperationLayerType12Device(0xC6A7));
    EXPECT_FALSE(CoreIsOperationLayerType12Device(0xC7A6));
}

}  // namespace
