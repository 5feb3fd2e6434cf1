// Virtual ports and the operating system's management instrumentation as the library core needs
// them: the WMI connections, the OS version text, the disk drives, the virtual ports and VSANs
// read at start-up, and the virtual-port QoS and creation entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/AdapterList.h"
#include "core/HXLDevice.h"
#include "core/HostRecords.h"

// Set when the process hosting the library owns COM: no COM set-up or tear-down is made then.
extern uint32_t ComInitializedByHost;

#pragma pack(push, 1)
// The VSAN table kept in a physical port's record (HXLDevice::VsanBitmap), indexed by VFID.
struct VsanEntry {
    uint32_t VFID;  // 0: unused; otherwise its own index
    uint32_t SanPriority;
    uint8_t VPortBitmap[8];  // bit j of byte k: virtual port 8k + j
};
#pragma pack(pop)
static_assert(sizeof(VsanEntry) == 16);

constexpr uint32_t kVsanEntries = 4096;
static_assert(kVsanEntries * sizeof(VsanEntry) == kVsanBitmapSize);
constexpr uint32_t kVfidBitmapSize = 512;
constexpr uint32_t kVPortWWNArraySlots = 256;
constexpr uint32_t kVPortWWNFree = 0xFFFFFFFFu;

VsanEntry GetVsanEntry(const HXLDevice* device, uint32_t vfid);
void SetVsanEntry(HXLDevice* device, uint32_t vfid, const VsanEntry& entry);
// Lists the vSANs of the VSAN tables of MyDeviceList's physical ports as the user's vSAN list,
// with their SAN priority and bound virtual ports; 0, or 115 when memory ran out.
int32_t CreateUservSANs();

// WMI connections: the adapter driver's classes (root\wmi) and the system's (root\CIMV2).
uint32_t WmiInit();
void WmiUninit();
uint32_t CIMV2WmiInit();
void CIMV2WmiUninit();

// Operating system and disk drives.
uint32_t HXGetOSVersionString(OSVersionRecord* record);
uint32_t isWindows2008R2OrLaterOS();
// The first two numbers of the OS version text (a missing one is 0); false when it cannot be read.
bool GetOSVersionNumbers(uint32_t* major, uint32_t* minor);
uint32_t OSSBuildDiskDriveList();
uint32_t HXGetDiskDriveInfo(DiskDriveInfo** head);
DiskDriveInfo* OSSGetDiskDriveList();
void OSSDeleteDiskDriveList();

// Virtual ports and VSANs at start-up, and the driver's NPIV limits.
uint32_t VNWmiGetVPortInfo();
uint32_t VNWmiGetVSANInfo();
uint32_t HXVsanGetBitmap(uint32_t deviceHandle, uint8_t* bitmap);
uint32_t HXGetHBAAPIIndexUsingHXLIndex(uint32_t instance, uint32_t* index, const uint8_t* wwpn, uint32_t bWMI);
uint32_t IsVpIndexForVFCSupported(uint32_t instance);
uint32_t HXGetMaxVports(uint32_t instance);
int16_t HXFindAvailableVirtualPortID(uint16_t instance);

// Virtual-port names and QoS.
uint32_t GetDeviceMaxQoSVports(HXLDevice* device);
uint32_t GetNumberOfAvailableVports(HXLDevice* device);
void initVPortWWNArray();
uint32_t* GetVPortWWNArray();
int32_t populateVPortWWNArray(const uint8_t* wwpn, int32_t count, int32_t available, int32_t option);
bool isUnusedVPortWWN(const uint8_t* wwn);
uint32_t AddjustVirtualPortsQoS(HXLDevice* device);
uint32_t DetectAndAdjustQoSInconsistenciesPerHBA(HXLDevice* device);
void FreeQoSLunList();
void FreeUserVportOptions();
uint32_t GetQoSEnableState(KCLIAdapterEntry* entry, char* value, int32_t flag);
uint32_t GetQoSLockState(KCLIAdapterEntry* entry, char* value, int32_t flag);
uint32_t SetAdapterEntryVPortType(HXLDevice* device, KCLIAdapterEntry* entry);

// Virtual-port creation and deletion.
uint32_t ParseVportParameters(int32_t command, const char* text);
uint32_t CreateVirtualPortHBA(HXLDevice* device);
uint32_t DeleteVirtualPortHBA(HXLDevice* device);

// Driver reads through WMI. The port is the first DeviceList record with the instance number
// (the trace: with the device handle); a port the driver does not list answers 1.
// XGMAC counters of a converged port: length is the room on entry, the driver's length after.
uint32_t HXGetXGMACStats(uint32_t instance, uint8_t* buffer, uint32_t* length);
// FCoE parameters of a port (vportId 0xFFFF) or of its virtual port with that id: mac and macLow
// hold the six MAC bytes in order (four, then two); mpiVersion and phyVersion the firmware
// versions (first 16-bit element in the low half, second in the high half); mpiSub and phySub 0.
uint32_t HXGetFCoEParams(uint32_t instance, uint16_t vportId, uint32_t* vlanId, uint32_t* fipFlags, uint32_t* mac,
                         uint16_t* macLow, uint32_t* mpiVersion, uint16_t* mpiSub, uint32_t* phyVersion,
                         uint16_t* phySub);
// Request and megabyte counters (in + out) of the virtual port with id vportIndex - 1.
uint32_t HXGetVportStats(uint32_t instance, uint32_t vportIndex, uint64_t* requests, uint64_t* megabytes);
// The FCE trace as text. A text that does not fit *size bytes with its terminator answers
// HX_STATUS_BUFFER_TOO_SMALL with the size it needs and writes nothing; on success *size is the
// text's length without the terminator.
uint32_t HXGetTraceBuffer(uint32_t deviceHandle, char* buffer, uint32_t* size);
