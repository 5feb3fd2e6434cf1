// The routines of the subsystems above the core that the core's own work reaches: discovery (the
// virtual ports and VSANs, the disk drives that name LUNs, the OS version text), the virtual-port
// QoS of the adapter list, the release of what the subsystems keep per device build, and the
// configuration routines that the layers below configuration call: the board-configuration
// carry-over of the flash update, and the raw buffer file and the boot-from-SAN question of the
// transceiver's dump and firmware download.
// The core includes no subsystem header: each subsystem fills its record when the library is
// loaded (a registrar in its own folder), before any core routine runs. Slot names are the
// routines' own.
#pragma once

#include <cstdint>

#include "core/AdapterList.h"
#include "core/FwPreloadRecord.h"
#include "core/HXLDevice.h"
#include "core/HostRecords.h"

struct VPortHooks {
    uint32_t (*VNWmiGetVPortInfo)();
    uint32_t (*VNWmiGetVSANInfo)();
    uint32_t (*HXGetOSVersionString)(OSVersionRecord* record);
    uint32_t (*OSSBuildDiskDriveList)();
    DiskDriveInfo* (*OSSGetDiskDriveList)();
    void (*OSSDeleteDiskDriveList)();
    uint32_t (*GetDeviceMaxQoSVports)(HXLDevice* device);
    uint32_t (*GetQoSEnableState)(KCLIAdapterEntry* entry, char* value, int32_t flag);
    uint32_t (*GetQoSLockState)(KCLIAdapterEntry* entry, char* value, int32_t flag);
    uint32_t (*SetAdapterEntryVPortType)(HXLDevice* device, KCLIAdapterEntry* entry);
    uint32_t (*DetectAndAdjustQoSInconsistenciesPerHBA)(HXLDevice* device);
    uint32_t (*AddjustVirtualPortsQoS)(HXLDevice* device);
    void (*InitDefaultMaxVports)(HXLDevice* device, const char* driverVersion);
    void (*FreeQoSLunList)();
    void (*FreeUserVportOptions)();
    int32_t (*CreateUservSANs)();
    void (*FreeQoSList)();
    // The WMI walks of a device re-initialisation are read once for the whole pass.
    void (*KeepWmiWalksForPass)(bool keep);
};

struct DiagHooks {
    void (*DeleteAllDeviceFromDisableDiagList)();
    void (*FreeHBAStatisticList)();
    void (*FreeLoopbackTestResult)();
    void (*FreeRWBufferTestResults)();
    void (*FreeHBABoardTempList)();
    void (*FreeLinkStatusResults)();
};

// The flash subsystem's region services that subsystems below it use (diagnostics writes the
// congestion profile into NVRAM).
struct FlashHooks {
    void (*freeUserOptionROMReq)();
    int32_t (*CoreUpdateNVRam)(HXLDevice* device, const void* nvram, uint32_t size, int32_t activate);
};

// What the flash update and the diagnostics need of the configuration layer above them; the
// flash component versions read the preload version of the older chips through the last three
// (the version routine bounded by the region's size).
struct ConfigHooks {
    uint32_t (*CorePreserveFCBrdCfgData)(HXLDevice* device, const uint8_t* current, uint32_t currentSize,
                                         uint8_t* updated, uint32_t updatedSize);
    uint32_t (*DumpToFile)(HXLDevice* device, uint8_t* buffer, uint32_t size, const char* path);
    uint32_t (*IsConfigureToBootFromSAN)(HXLDevice* device);
    uint32_t (*RetrieveFwPreloadVersion)(HXLDevice* device, const uint8_t* buffer, uint32_t size, int32_t fromFile);
    FwPreloadVersionInfo* (*GetCachedFwPreloadBuffer)();
    void (*FreeCachedFwPreloadBuffer)();
};

extern VPortHooks g_VPortHooks;
extern DiagHooks g_DiagHooks;
extern FlashHooks g_FlashHooks;
extern ConfigHooks g_ConfigHooks;
