// The driver's NPIV attribute records as the library reads them, and the lookups shared by the
// start-up walk and the driver reads (statistics, FCoE parameters, trace).
#pragma once

#include <cstdint>
#include <vector>

#include "core/HXLDevice.h"
#include "wbemplat/wbem.h"

constexpr uint32_t kNoWmiIndex = 9999;
constexpr uint32_t kVirtualNameLength = 48;

struct VirtualPortEntry {
    uint32_t Status;
    uint32_t FCId;
    char16_t VirtualName[kVirtualNameLength + 1];
    uint8_t Tag[16];
    uint8_t WWPN[8];
    uint8_t WWNN[8];
    uint8_t FabricWWN[8];
    uint16_t Flags;
    uint16_t VpIndex;
    uint8_t PortPriority;  // bit 7 QoS type (1 bandwidth), bits 0-6 QoS value
    uint16_t VFID;
    uint8_t SanPriority;
    uint64_t InputRequests;
    uint64_t OutputRequests;
    uint64_t InputMegabytes;
    uint64_t OutputMegabytes;
    // The converged port's own values of the V2 class.
    uint8_t MacAddress[6];
    uint16_t FIPFlags;
    uint16_t VLANID;
};

struct NPIVAttributesRecord {
    uint8_t WWPN[8];
    uint32_t NumberVirtualPorts;
    uint32_t MaxVports;
    std::vector<VirtualPortEntry> Entries;
};

// The V2 class: the port's FCoE values beside its virtual ports.
struct NPIVAttributesV2Record : NPIVAttributesRecord {
    uint8_t MacAddress[6];
    uint16_t FIPFlags;
    uint16_t VLANID;
    uint32_t MPIFirmwareVersion;  // element 0 in the low half, element 1 in the high half
    uint32_t PHYFirmwareVersion;
};

// Instance index of the driver's attributes; false when it was not read (or its array disagrees).
// A device record given gets its virtual ports' VFIDs in its VSAN table.
bool VNWmiGetPPAttributes(IWbemServices* services, uint32_t index, HXLDevice* device, NPIVAttributesRecord* out);
bool VNWmiGetPPAttributesV2(IWbemServices* services, uint32_t index, NPIVAttributesV2Record* out);

// The first DeviceList record with the instance number or device handle, or NULL.
HXLDevice* FindDeviceByInstance(uint32_t instance);
HXLDevice* FindDeviceByHandle(uint32_t handle);
// The first DeviceList record of the instance that is not a virtual port, or NULL.
HXLDevice* FindPhysicalDeviceByInstance(uint32_t instance);
bool IsVirtualPortRecord(const HXLDevice* device);

// Opens the driver-class connection when it is closed; true when this call opened it (the caller
// closes it then). status: 0, or WmiInit's failure (logged with the caller's name).
bool OpenDriverWmi(const char* caller, uint32_t* status);

// The number after the last "-" of a virtual-port name; -1 when the name has none.
int32_t NumberAfterLastDash(const char16_t* name);
