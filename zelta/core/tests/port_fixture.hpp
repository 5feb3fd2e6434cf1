// Helpers of the core's tests: a port's record read as the device enumeration reads it, and the
// console log of a call.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CoreLog.h"
#include "core/HXLDevice.h"
#include "OSSConsole.h"
#include "vnhxl.h"

namespace vntest {

// Opens an instance of the machine into the record and reads its properties.
inline void ReadPortRecord(HXLDevice* device, uint32_t instance)
{
    EXPECT_EQ(HXOpenDevice(instance, &device->DeviceHandle), 0u);
    device->DeviceNumber = instance;
    EXPECT_EQ(HXGetHbaDeviceChipProperty(device->DeviceHandle, &device->DeviceChipProperty), 0u);
    EXPECT_EQ(HXGetHbaDeviceDriverProperty(device->DeviceHandle, &device->DeviceDriverProperty), 0u);
    EXPECT_EQ(HXGetHbaDeviceNodeProperty(device->DeviceHandle, &device->DeviceNodeProperty), 0u);
    EXPECT_EQ(HXGetHbaDevicePortProperty(device->DeviceHandle, 0, &device->DevicePortProperty), 0u);
}

inline std::string CaptureConsole(const std::function<void()>& fn)
{
    ConsoleMuted = 0;
    ConsoleOutputOff = 0;
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

}  // namespace vntest
