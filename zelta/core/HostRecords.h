// The operating system's version and disk-drive records, read through WMI by the virtual-port
// subsystem and used by the core's start-up and LUN naming.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// Filled from Win32_OperatingSystem; callers pass a zeroed record.
struct OSVersionRecord {
    char Caption[256];
    char BuildNumber[256];
    char Version[256];
    char CSDVersion[256];
    uint32_t ServicePackMajorVersion;
    uint32_t ServicePackMinorVersion;
    uint32_t ProductType;
    uint32_t SuiteMask;
};

// One disk drive of the operating system (Win32_DiskDrive), in the order WMI returns them.
struct DiskDriveInfo {
    char Caption[256];
    char FirmwareRevision[256];
    char InterfaceType[256];
    char Model[256];
    char Name[256];
    char PNPDeviceID[256];
    uint32_t SCSIBus;
    uint32_t SCSILogicalUnit;
    uint32_t SCSIPort;
    uint32_t SCSITargetId;
    char SerialNumber[256];
    uint64_t Size;
    DiskDriveInfo* Next;
};

#pragma pack(pop)
static_assert(sizeof(OSVersionRecord) == 1040);
static_assert(offsetof(OSVersionRecord, Version) == 512);
static_assert(offsetof(OSVersionRecord, ServicePackMajorVersion) == 1024);
static_assert(offsetof(DiskDriveInfo, SCSIBus) == 1536);
static_assert(offsetof(DiskDriveInfo, Size) == 1808);
static_assert(offsetof(DiskDriveInfo, Next) == 1816);
static_assert(sizeof(DiskDriveInfo) == 1824);
