// The library's live record of one adapter port or virtual port, and the two port lists.
#pragma once

#include <cstdint>

#include "vnhxl.h"

struct TargetRecord;

constexpr uint32_t kMaxVirtualPortSlots = 256;
constexpr uint32_t kVsanBitmapSize = 65536;
constexpr uint8_t kHXLDeviceMarker = 0x55;

// Interface types of the node property.
constexpr uint16_t kInterfaceFC = 1;
constexpr uint16_t kInterfaceNPIV = 3;
constexpr uint16_t kInterfaceFCoE = 4;

struct HXLDevice {
    uint32_t DeviceStatus;
    uint32_t DeviceHandle;
    uint32_t DeviceNumber;
    HXLChipProperty DeviceChipProperty;
    HXLDriverProperty DeviceDriverProperty;
    HXLNodeProperty DeviceNodeProperty;
    HXLPortProperty DevicePortProperty;
    HXLStatistics DeviceStatistics;
    uint32_t DeviceFlashSequenceNumber;
    uint32_t DeviceFlashSequenceNumber2;
    uint8_t DeviceInitialNVRAM[512];
    uint8_t DeviceCurrentNVRAM[512];
    uint32_t DeviceFlags;  // bit 31: events enabled
    uint32_t TargetCount;
    TargetRecord* TargetHead;
    TargetRecord* TargetTail;
    uint32_t BeaconState;
    uint8_t* VPortSlots[kMaxVirtualPortSlots];
    uint8_t VsanBitmap[kVsanBitmapSize];
    uint8_t VPortDataRead;
    uint32_t VpIndexSupported;
    uint32_t MaxVports;
    uint32_t QoSValue;
    uint32_t QoSType;
    uint8_t Marker;
    uint8_t Reserved8;
    uint64_t Reserved64;
    uint32_t Reserved32;
    HXLNVMeHostInfo NVMeHostInfo;
    // Throughput bookkeeping of the statistics poll; never copied into a device view.
    uint32_t LastIOCount;
    uint32_t LastMegabyteCount;
    uint32_t LastPollTime;  // seconds since 1970, low 32 bits
    HXLDevice* Next;
    HXLDevice* Prev;
};

constexpr uint32_t kDeviceFlagEventsEnabled = 0x80000000u;

// Slots of a physical port's virtual-port table in use: MaxVports when the driver indexes
// virtual ports, else 64; never more than the table holds.
inline uint32_t VirtualPortSlotCount(const HXLDevice* device)
{
    const uint32_t count = device->VpIndexSupported != 0 ? device->MaxVports : 64;
    return count > kMaxVirtualPortSlots ? kMaxVirtualPortSlots : count;
}

// Header shared by DeviceList and MyDeviceList.
struct HXLDeviceListHeader {
    uint32_t Count;
    HXLDevice* First;
    HXLDevice* Last;
};
