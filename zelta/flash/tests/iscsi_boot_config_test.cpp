#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "flash/IscsiBootConfig.h"
#include "image_fixtures.hpp"

namespace {

using namespace flashtest;

Bytes g_region;
uint32_t g_readStatus = 0;

uint32_t ReadRegion(HXLDevice*, uint32_t region, std::vector<uint8_t>* contents)
{
    EXPECT_EQ(region, kIscsiBootConfigRegion);
    *contents = g_region;
    return g_readStatus;
}

std::unique_ptr<HXLDevice> FCoEFunction(uint16_t deviceId)
{
    auto device = std::make_unique<HXLDevice>();
    std::memset(device.get(), 0, sizeof(HXLDevice));
    device->DeviceChipProperty.DeviceId = deviceId;
    device->DeviceNodeProperty.InterfaceType = kInterfaceFCoE;
    std::strcpy(device->DeviceDriverProperty.DriverVersion, "11.2.0.5");
    return device;
}

TEST(IscsiBootConfig, FlagsToMode)
{
    struct Case {
        uint16_t flags;
        uint8_t mode;
    };
    const Case cases[] = {{0x0000, 0}, {0x0300, 3}, {0x0400, 4}, {0x0500, 4}, {0xFF12, 4}};
    for (const Case& c : cases) {
        g_region = imagefmt::BuildIscsiBootConfig({c.flags, c.flags, c.flags, c.flags});
        g_readStatus = 0;
        auto device = FCoEFunction(0xB766);
        uint8_t mode = 0xEE;
        ASSERT_EQ(GetiSCSIBootConfigInfo(device.get(), &mode, ReadRegion), 0u) << c.flags;
        EXPECT_EQ(mode, c.mode) << c.flags;
    }
}

TEST(IscsiBootConfig, Refusals)
{
    g_region = imagefmt::BuildIscsiBootConfig({0x0100, 0, 0, 0});
    uint8_t mode = 0;
    EXPECT_EQ(GetiSCSIBootConfigInfo(nullptr, &mode, ReadRegion), 8u);
    auto arvenor = FCoEFunction(0xB756);  // the first converged family
    EXPECT_EQ(GetiSCSIBootConfigInfo(arvenor.get(), &mode, ReadRegion), 121u);
    auto fc = FCoEFunction(0xC766);  // the Fibre Channel function
    EXPECT_EQ(GetiSCSIBootConfigInfo(fc.get(), &mode, ReadRegion), 121u);
    auto inbox = FCoEFunction(0xB766);
    std::strcpy(inbox->DeviceDriverProperty.DriverVersion, "9.1.4.55");
    EXPECT_EQ(GetiSCSIBootConfigInfo(inbox.get(), &mode, ReadRegion), 120u);
    auto device = FCoEFunction(0xB766);
    g_readStatus = 37;
    EXPECT_EQ(GetiSCSIBootConfigInfo(device.get(), &mode, ReadRegion), 37u);
    g_readStatus = 0;
    g_region.resize(0x3B1);  // the port's word is cut
    EXPECT_EQ(GetiSCSIBootConfigInfo(device.get(), &mode, ReadRegion), 36u);
}

TEST(IscsiBootConfig, PortOutsideOneToFour)
{
    uint16_t flags = 0;
    const Bytes region = imagefmt::BuildIscsiBootConfig({0x0100, 0x0200, 0x0300, 0x0400});
    ASSERT_TRUE(IscsiBootFlagsOfPort(View(region), 5, &flags));
    EXPECT_EQ(flags, 0xFF00);
    ASSERT_TRUE(IscsiBootFlagsOfPort(View(region), 4, &flags));
    EXPECT_EQ(flags, 0x0400);
    EXPECT_FALSE(IscsiBootFlagsOfPort(ImageView(region.data(), 4017), 4, &flags));
}

TEST(ImageStatus, ResetMarksTheSetAndItsChecksum)
{
    Bytes record = imagefmt::BuildImageStatus({false, 7, 1, 0, 0, 0, 0x12345678});
    resetImageStatusHeader(Mutable(record), 1);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(record[1], 1);
    EXPECT_EQ(imagefmt::GetLE32(record, 12), 0xFACEFADEu);
    uint32_t sum = 0;
    for (size_t at = 0; at < 16; at += 4)
        sum += imagefmt::GetLE32(record, at);
    EXPECT_EQ(sum, 0u);
    Bytes second = imagefmt::BuildImageStatus({false, 7});
    resetImageStatusHeader(Mutable(second), 2);
    EXPECT_EQ(second[0], 0);
    EXPECT_EQ(imagefmt::GetLE32(second, 12), 0xFACEFADEu);
    Bytes tiny(8, 0);
    resetImageStatusHeader(Mutable(tiny), 1);
    EXPECT_EQ(tiny, Bytes(8, 0));
}

}  // namespace
