// The adapter driver's NPIV classes in root\wmi: the records read from them, the virtual-port
// create and remove methods, the slot table of a physical port and the registry copy of its
// virtual ports.
#pragma once

#include <cstdint>
#include <vector>

#include "core/HXLDevice.h"
#include "wbemplat/wbem.h"

constexpr uint32_t kNoWmiIndex = 9999;
constexpr uint32_t kLegacyVPortSlots = 64;
constexpr uint8_t kFreeSlotByte = '0';
constexpr uint32_t kVirtualNameLength = 48;
constexpr uint32_t kMsfcVirtualNameLength = 64;

// The QoS tag a created virtual port carries in VirtualName: its 16 bytes, taken two at a time
// as little-endian 16-bit values, fill elements 48 to 55 of the 64-element name (56 to 63 stay 0).
constexpr uint8_t kVPortQoSTag[16] = {0x56, 0x01, 0x08, 0x20, 0x00, 0x00, 0x00, 0x01};
constexpr uint32_t kQoSTagFirstElement = kVirtualNameLength;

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

struct NPIVVersionRecord {
    uint32_t Version;
    uint32_t MaxVports;
};

struct MSFCVirtualPortEntry {
    uint32_t Status;
    uint32_t FCId;
    char16_t VirtualName[kMsfcVirtualNameLength];
    uint8_t Tag[16];  // the class's tag is not read: always zero
    uint8_t WWPN[8];
    uint8_t WWNN[8];
    uint8_t FabricWWN[8];
};

struct MSFCNPIVAttributesRecord {
    char InstanceName[128];
    uint8_t WWPN[8];
    uint8_t WWNN[8];
    uint32_t NumberVirtualPorts;
    std::vector<MSFCVirtualPortEntry> Entries;
};

// One element of a physical port's registry value.
#pragma pack(push, 1)
struct VirtualPortRegistryElement {
    uint8_t WWPN[8];
    uint8_t WWNN[8];
    uint8_t Tag[16];
    uint8_t VirtualName[2 * kMsfcVirtualNameLength];  // UTF-16LE
};
#pragma pack(pop)
static_assert(sizeof(VirtualPortRegistryElement) == 160);
static_assert(offsetof(VirtualPortRegistryElement, WWNN) == 8);
static_assert(offsetof(VirtualPortRegistryElement, Tag) == 16);
static_assert(offsetof(VirtualPortRegistryElement, VirtualName) == 32);

// DeviceList lookups: the first record with that instance number or DeviceHandle.
HXLDevice* FindDeviceByInstance(uint32_t instance);
HXLDevice* FindDeviceByHandle(uint32_t handle);
// The first DeviceList record of the instance that is not a virtual port, or NULL.
HXLDevice* FindPhysicalDeviceByInstance(uint32_t instance);
bool IsVirtualPortRecord(const HXLDevice* device);
// Opens the driver-class connection when it is closed (logging format with the status on a
// failure); true when this call opened it, so the caller closes it.
bool OpenDriverWmi(const char* failureFormat, uint32_t* status);
// Slots a port hands out: MaxVports (halved on Windows Server 2008 R2 or later) when the driver
// indexes virtual ports, else 64; never more than the table holds.
uint32_t UsableVPortSlotCount(const HXLDevice* device);
// "VantorVirtualPort-<id>", zero-filled to 48 elements, then the QoS tag.
void MakeVirtualPortName(int16_t vportId, uint16_t (&name)[kMsfcVirtualNameLength]);

uint32_t GetWMIIndex(IWbemServices* services, const uint8_t* wwpn);
bool VNWmiGetPPAttributesVersionInfo(IWbemServices* services, uint32_t index, NPIVVersionRecord* out);
bool VNWmiGetPPAttributes(IWbemServices* services, uint32_t index, HXLDevice* device, NPIVAttributesRecord* out);
bool VNWmiGetPPAttributesV2(IWbemServices* services, uint32_t index, NPIVAttributesV2Record* out);
bool VNWmiMSFCGetPPAttributes(IWbemServices* services, uint32_t index, const uint8_t* wwpn,
                              MSFCNPIVAttributesRecord* out);
uint32_t VNWmiMSFCGetVPortCount(IWbemServices* services, uint32_t index, const uint8_t* wwpn, uint32_t* count);
uint32_t VNWmiMSFCCreateVP(IWbemServices* services, uint32_t index, const uint8_t* physicalWwpn, const uint8_t* wwnn,
                           const uint8_t* wwpn, int16_t vportId);
uint32_t VNWmiMSFCRemoveVP(IWbemServices* services, uint32_t index, const uint8_t* physicalWwpn,
                           const uint8_t* vportWwpn);
uint32_t HXVportCreate(uint32_t instance, const uint8_t* wwnn, const uint8_t* wwpn, uint32_t unused,
                       int32_t* vportId);
uint32_t HXVportdelete(uint32_t deviceHandle, uint32_t vportId);

// Registry copy of a physical port's virtual ports.
uint32_t VNWmiMSFCWriteRegistry(IWbemServices* services, uint32_t index, HXLDevice* device, uint32_t justCreated);
bool VNWmiMSFCCreateVPArray(const MSFCNPIVAttributesRecord* record, std::vector<uint8_t>* data, HXLDevice* device,
                            uint32_t* size);
uint32_t VNWmiMSFCDeleteRegistryValue(HXLDevice* device);
// The driver's Parameters\Device keys of a port: first and second.
const char* VPortRegistryKey(const HXLDevice* device, bool second);
