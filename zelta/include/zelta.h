/* The library's exported interface. Records that cross to callers are byte-packed. */
#ifndef ZELTA_H
#define ZELTA_H

#include <stdint.h>

#include "vnhxl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZELTA_SUCCESS 0u
#define ZELTA_FUNCTION_NOT_APPLICABLE 36u

#pragma pack(push, 1)

/* --- the exported adapter tree ----------------------------------------------------------------
 * Adapters (one per serial number) -> physical ports -> protocol entries (one per FC or FCoE
 * port and virtual port), each holding a copy of the port's device record, its "device view".
 * Every record is allocated and freed by the library; callers only read it. */

/* The driver's discovered-target property, 153 bytes. */
typedef struct ZELTA_DISCTARGETPROPERTY {
    uint8_t NodeName[8];         /* 0 */
    uint8_t PortName[8];         /* 8 */
    uint8_t PortId[3];           /* 16: domain, area, port */
    uint16_t BusNumber;          /* 19 */
    uint16_t TargetId;           /* 21 */
    uint8_t PortType;            /* 23: 0 FCP, 1 NVMe */
    uint8_t TargetState;         /* 24 */
    uint8_t Reserved1;           /* 25 */
    uint8_t TargetProtocolType;  /* 26: 1 FCP, 2 NVMe */
    uint16_t LoopId;             /* 27 */
    uint8_t Reserved2[124];      /* 29 */
} ZELTA_DISCTARGETPROPERTY;

struct ZELTALunRecord;
struct ZELTATargetRecord;

typedef struct ZELTALunList {
    uint32_t Count;
    struct ZELTALunRecord* First;
    struct ZELTALunRecord* Last;
} ZELTALunList;

typedef struct ZELTATargetList {
    uint32_t Count;
    struct ZELTATargetRecord* First;
    struct ZELTATargetRecord* Last;
} ZELTATargetList;

/* One LUN or NVMe namespace of a target, 385 bytes. */
typedef struct ZELTALunRecord {
    uint16_t LunID;              /* 0 */
    uint8_t LunFoData;           /* 2 */
    uint8_t LunState[3];         /* 3 */
    uint8_t LunInquiryData[36];  /* 6: standard INQUIRY data, the revision in its last 4 bytes */
    uint8_t LunFlag;             /* 42 */
    uint8_t LunWwuln[32];        /* 43 */
    uint8_t LunWwulnLength;      /* 75 */
    uint64_t LunLastLba;         /* 76 */
    uint32_t LunBlockSize;       /* 84 */
    uint32_t LunSizeWord1;       /* 88 */
    char LunOSDeviceName[256];   /* 92 */
    uint32_t LunSizeWord2;       /* 348 */
    uint32_t LunSizeWord3;       /* 352 */
    uint32_t LunPassivePath;     /* 356 */
    uint8_t LunFlags;            /* 360: bit 0 NVMe namespace */
    char NvmeLunRevision[8];     /* 361 */
    struct ZELTALunRecord* Next; /* 369 */
    struct ZELTALunRecord* Prev; /* 377 */
} ZELTALunRecord;

/* One discovered target of a port, 1491 bytes. */
typedef struct ZELTATargetRecord {
    ZELTA_DISCTARGETPROPERTY DiscTargetProperty; /* 0 */
    uint8_t TargetInquiryHead[8];   /* 153 */
    char TargetVendorId[8];         /* 161 */
    char TargetProductId[16];       /* 169 */
    char TargetRevision[4];         /* 185 */
    uint8_t TargetDataByte;         /* 189 */
    uint8_t TargetDataByte2;        /* 190 */
    uint16_t TargetAgentFlags;      /* 191 */
    uint32_t TargetFlags;           /* 193: 0x800 NVMe target */
    uint32_t Reserved1;             /* 197 */
    uint16_t TargetLoopID;          /* 201 */
    uint16_t TargetSummaryWord;     /* 203 */
    uint32_t TargetAbilityFlags;    /* 205 */
    uint32_t WwulnOffset;           /* 209 */
    uint16_t CurrentLun;            /* 213 */
    ZELTALunList LunList;           /* 215 */
    uint32_t TargetType;            /* 235 */
    uint32_t TargetBeacon;          /* 239 */
    uint32_t SerialOffset;          /* 243 */
    char TargetSerialNumber[64];    /* 247 */
    uint32_t TargetSerialLength;    /* 311 */
    uint8_t SecurePortInfo[72];     /* 315 */
    uint8_t RemotePortInfo[64];     /* 387 */
    uint8_t NvmeTargetInfo[1024];   /* 451 */
    struct ZELTATargetRecord* Next; /* 1475 */
    struct ZELTATargetRecord* Prev; /* 1483 */
} ZELTATargetRecord;

/* The device view: a copy of the library's record of one port, 70224 bytes. */
typedef struct ZELTAHXLDevice {
    uint32_t DeviceStatus;                    /* 0 */
    uint32_t DeviceHandle;                    /* 4 */
    uint32_t DeviceNumber;                    /* 8: instance */
    HXLChipProperty DeviceChipProperty;       /* 12 */
    HXLDriverProperty DeviceDriverProperty;   /* 92 */
    HXLNodeProperty DeviceNodeProperty;       /* 194: WWNN first */
    HXLPortProperty DevicePortProperty;       /* 582: WWPN first */
    HXLStatistics DeviceStatistics;           /* 728 */
    uint8_t Reserved1[12];                    /* 904 */
    uint32_t DeviceFlashSequenceNumber;       /* 916 */
    uint32_t DeviceFlashSequenceNumber2;      /* 920 */
    uint8_t Reserved2[8];                     /* 924 */
    uint8_t DeviceInitialNVRAM[512];          /* 932 */
    uint8_t DeviceCurrentNVRAM[512];          /* 1444 */
    uint32_t DeviceFlags;                     /* 1956 */
    ZELTATargetList TargetList;               /* 1960 */
    uint32_t BeaconState;                     /* 1980 */
    uint8_t Reserved3[67593];                 /* 1984: virtual-port slots and VSANs stay inside */
    uint32_t QoSValue;                        /* 69577 */
    uint32_t QoSType;                         /* 69581 */
    uint8_t Marker;                           /* 69585: 0x55 */
    uint8_t Reserved8;                        /* 69586 */
    uint64_t Reserved64;                      /* 69587 */
    uint32_t Reserved32;                      /* 69595 */
    uint8_t MpiConfigCached;                  /* 69599 */
    uint8_t MpiConfigTableParams[112];        /* 69600 */
    HXLNVMeHostInfo NVMeHostInfo;             /* 69712 */
} ZELTAHXLDevice;

struct AdapterEntry;
struct PhyPortEntry;
struct ProtocolEntry;

/* List headers, 20 bytes each. */
typedef struct AdapterEntryList {
    int32_t Count;
    struct AdapterEntry* First;
    struct AdapterEntry* Last;
} AdapterEntryList;

typedef struct PhyPortList {
    int32_t Count;
    struct PhyPortEntry* First;
    struct PhyPortEntry* Last;
} PhyPortList;

typedef struct ProtocolList {
    int32_t Count;
    struct ProtocolEntry* First;
    struct ProtocolEntry* Last;
} ProtocolList;

/* One port or virtual port, 70255 bytes. */
typedef struct ProtocolEntry {
    uint8_t WWNN[8];              /* 0 */
    uint8_t WWPN[8];              /* 8 */
    ZELTAHXLDevice Device;        /* 16 */
    uint8_t BusNumber;            /* 70240 */
    uint8_t DeviceNumber;         /* 70241: PCI device number */
    uint8_t FunctionNumber;       /* 70242 */
    uint32_t ProtocolType;        /* 70243: 1 converged adapter (FCoE), 0 Fibre Channel */
    struct ProtocolEntry* Next;   /* 70247 */
} ProtocolEntry;

/* One physical port, 19 bytes. */
typedef struct PhyPortEntry {
    uint8_t PortNumber;           /* 0 */
    uint8_t PciBusNumber;         /* 1 */
    uint8_t PciDeviceNumber;      /* 2 */
    ProtocolList* Protocols;      /* 3 */
    struct PhyPortEntry* Next;    /* 11 */
} PhyPortEntry;

/* One adapter card, 400 bytes. */
typedef struct AdapterEntry {
    char SerialNumber[32];          /* 0 */
    uint32_t AdapterType;           /* 32 */
    char Manufacturer[80];          /* 36 */
    uint16_t VendorID;              /* 116 */
    uint16_t SubVendorID;           /* 118 */
    uint16_t SubSystemID;           /* 120 */
    uint16_t PciBusNumber;          /* 122 */
    char FirmwareVersion[32];       /* 124 */
    char AdapterModel[32];          /* 156 */
    char FlashBIOSVersion[32];      /* 188 */
    char FCodeVersion[32];          /* 220 */
    char EFIVersion[32];            /* 252 */
    char FlashFirmwareVersion[32];  /* 284 */
    char FlashMultiBootVersion[32]; /* 316 */
    uint16_t ChipRevision;          /* 348 */
    uint8_t Reserved[34];           /* 350 */
    PhyPortList* PhyPorts;          /* 384 */
    struct AdapterEntry* Next;      /* 392 */
} AdapterEntry;

typedef struct ZELTA_HOST_INFO {
    uint64_t Leading;
    char HostName[256];
    char HostVersion[256];
    char SystemGUID[256];
    uint8_t Reserved1[128];
    uint32_t HostHandle;
    uint32_t OSType;
    uint32_t Platform;
    uint32_t Reserved2;
} ZELTA_HOST_INFO;

typedef struct ZELTA_SYSTEM_INFO {
    uint8_t isAdmin;
    uint16_t OperatingSystem;
    uint16_t Architecture;
    uint32_t MajorVersion;
    uint32_t MinorVersion;
    uint32_t BuildNumber;
    uint32_t PlatformId;
    uint16_t ServicePackMajor;
    uint16_t ServicePackMinor;
    uint16_t SuiteMask;
    uint8_t ProductType;
    uint8_t Reserved[132];
} ZELTA_SYSTEM_INFO;

#pragma pack(pop)

/* An alarm callback: device instance, 0, the port's notification status word, 0. */
typedef void (*ZELTA_ALARM_CALLBACK)(uint32_t instance, uint32_t reserved, uint32_t status, uint64_t reserved64);


uint32_t ZELTA_Initialize(uint32_t flags, const char* dataDirectory);
uint32_t ZELTA_Uninitialize(void);
uint32_t ZELTA_RefreshData(void);
uint32_t ZELTA_UpdateBackupAdapterList(void);
uint32_t ZELTA_SwapBackupToMainAdapterList(void);
void ZELTA_COMInitByAnotherModule(void);
uint32_t ZELTA_SetToolID(uint8_t toolId);
uint32_t ZELTA_SetToolVersion(uint8_t major, uint8_t minor, uint8_t patch, uint8_t build);
uint32_t ZELTA_GetHostInfo(ZELTA_HOST_INFO* hostInfo);
uint32_t ZELTA_GetSystemInfo(ZELTA_SYSTEM_INFO* systemInfo);
uint32_t ZELTA_DidConfigChange(void);
uint32_t ZELTA_ResetConfigChange(void);
uint32_t ZELTA_GetAdapterCount(void);
AdapterEntryList* ZELTA_GetAdapterList(void);
uint32_t ZELTA_RegisterAlarmNotificationCallback(ZELTA_ALARM_CALLBACK callback);
uint32_t ZELTA_UnRegisterAlarmNotificationCallback(ZELTA_ALARM_CALLBACK callback);

/* Polls the port's statistics and copies the whole live record into the view, with fresh copies
 * of its targets and LUNs (the list the view held before is left to its owner); a view that
 * matches no live port stays as it was. Always 0. */
uint32_t ZELTA_RefreshDeviceStats(ZELTAHXLDevice* view);
/* Frees the target and LUN copies that ZELTA_RefreshDeviceStats put into a caller's view and
 * empties its target list. Only for such copies: never for a view still sharing the tree's. */
void ZELTA_FreeDeviceViewTargetList(ZELTAHXLDevice* view);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(AdapterEntryList) == 20 && sizeof(PhyPortList) == 20 && sizeof(ProtocolList) == 20);
static_assert(offsetof(AdapterEntryList, First) == 4 && offsetof(AdapterEntryList, Last) == 12);
static_assert(sizeof(AdapterEntry) == 400);
static_assert(offsetof(AdapterEntry, AdapterType) == 32 && offsetof(AdapterEntry, Manufacturer) == 36);
static_assert(offsetof(AdapterEntry, VendorID) == 116 && offsetof(AdapterEntry, PciBusNumber) == 122);
static_assert(offsetof(AdapterEntry, FirmwareVersion) == 124 && offsetof(AdapterEntry, AdapterModel) == 156);
static_assert(offsetof(AdapterEntry, FlashBIOSVersion) == 188 && offsetof(AdapterEntry, FCodeVersion) == 220);
static_assert(offsetof(AdapterEntry, EFIVersion) == 252 && offsetof(AdapterEntry, FlashFirmwareVersion) == 284);
static_assert(offsetof(AdapterEntry, FlashMultiBootVersion) == 316 && offsetof(AdapterEntry, ChipRevision) == 348);
static_assert(offsetof(AdapterEntry, PhyPorts) == 384 && offsetof(AdapterEntry, Next) == 392);
static_assert(sizeof(PhyPortEntry) == 19);
static_assert(offsetof(PhyPortEntry, PciDeviceNumber) == 2 && offsetof(PhyPortEntry, Protocols) == 3);
static_assert(offsetof(PhyPortEntry, Next) == 11);
static_assert(sizeof(ProtocolEntry) == 70255);
static_assert(offsetof(ProtocolEntry, WWPN) == 8 && offsetof(ProtocolEntry, Device) == 16);
static_assert(offsetof(ProtocolEntry, BusNumber) == 70240 && offsetof(ProtocolEntry, FunctionNumber) == 70242);
static_assert(offsetof(ProtocolEntry, ProtocolType) == 70243 && offsetof(ProtocolEntry, Next) == 70247);
static_assert(sizeof(ZELTAHXLDevice) == 70224);
static_assert(offsetof(ZELTAHXLDevice, DeviceChipProperty) == 12);
static_assert(offsetof(ZELTAHXLDevice, DeviceDriverProperty) == 92);
static_assert(offsetof(ZELTAHXLDevice, DeviceNodeProperty) == 194);
static_assert(offsetof(ZELTAHXLDevice, DevicePortProperty) == 582);
static_assert(offsetof(ZELTAHXLDevice, DevicePortProperty) + offsetof(HXLPortProperty, PrincipalFabricName) == 648);
static_assert(offsetof(ZELTAHXLDevice, DevicePortProperty) + offsetof(HXLPortProperty, AdjacentFabricName) == 656);
static_assert(offsetof(ZELTAHXLDevice, DeviceStatistics) == 728);
static_assert(offsetof(ZELTAHXLDevice, DeviceFlashSequenceNumber) == 916);
static_assert(offsetof(ZELTAHXLDevice, DeviceInitialNVRAM) == 932);
static_assert(offsetof(ZELTAHXLDevice, DeviceCurrentNVRAM) == 1444);
static_assert(offsetof(ZELTAHXLDevice, DeviceFlags) == 1956 && offsetof(ZELTAHXLDevice, TargetList) == 1960);
static_assert(offsetof(ZELTAHXLDevice, BeaconState) == 1980 && offsetof(ZELTAHXLDevice, QoSValue) == 69577);
static_assert(offsetof(ZELTAHXLDevice, QoSType) == 69581 && offsetof(ZELTAHXLDevice, Marker) == 69585);
static_assert(offsetof(ZELTAHXLDevice, Reserved64) == 69587 && offsetof(ZELTAHXLDevice, Reserved32) == 69595);
static_assert(offsetof(ZELTAHXLDevice, MpiConfigCached) == 69599);
static_assert(offsetof(ZELTAHXLDevice, MpiConfigTableParams) == 69600);
static_assert(offsetof(ZELTAHXLDevice, NVMeHostInfo) == 69712);
static_assert(sizeof(ZELTA_DISCTARGETPROPERTY) == 153 && offsetof(ZELTA_DISCTARGETPROPERTY, LoopId) == 27);
static_assert(sizeof(ZELTALunList) == 20 && sizeof(ZELTATargetList) == 20);
static_assert(sizeof(ZELTATargetRecord) == 1491);
static_assert(offsetof(ZELTATargetRecord, TargetAgentFlags) == 191 && offsetof(ZELTATargetRecord, TargetFlags) == 193);
static_assert(offsetof(ZELTATargetRecord, TargetLoopID) == 201 && offsetof(ZELTATargetRecord, CurrentLun) == 213);
static_assert(offsetof(ZELTATargetRecord, LunList) == 215 && offsetof(ZELTATargetRecord, TargetType) == 235);
static_assert(offsetof(ZELTATargetRecord, TargetSerialNumber) == 247);
static_assert(offsetof(ZELTATargetRecord, SecurePortInfo) == 315 && offsetof(ZELTATargetRecord, RemotePortInfo) == 387);
static_assert(offsetof(ZELTATargetRecord, NvmeTargetInfo) == 451 && offsetof(ZELTATargetRecord, Next) == 1475);
static_assert(offsetof(ZELTATargetRecord, Prev) == 1483);
static_assert(sizeof(ZELTALunRecord) == 385);
static_assert(offsetof(ZELTALunRecord, LunInquiryData) == 6 && offsetof(ZELTALunRecord, LunWwuln) == 43);
static_assert(offsetof(ZELTALunRecord, LunLastLba) == 76 && offsetof(ZELTALunRecord, LunOSDeviceName) == 92);
static_assert(offsetof(ZELTALunRecord, LunSizeWord2) == 348 && offsetof(ZELTALunRecord, LunFlags) == 360);
static_assert(offsetof(ZELTALunRecord, NvmeLunRevision) == 361 && offsetof(ZELTALunRecord, Next) == 369);
static_assert(offsetof(ZELTALunRecord, Prev) == 377);
static_assert(sizeof(ZELTA_HOST_INFO) == 920);
static_assert(offsetof(ZELTA_HOST_INFO, HostName) == 8 && offsetof(ZELTA_HOST_INFO, HostVersion) == 264);
static_assert(offsetof(ZELTA_HOST_INFO, HostHandle) == 904 && offsetof(ZELTA_HOST_INFO, OSType) == 908);
static_assert(sizeof(ZELTA_SYSTEM_INFO) == 160);
static_assert(offsetof(ZELTA_SYSTEM_INFO, Architecture) == 3 && offsetof(ZELTA_SYSTEM_INFO, MajorVersion) == 5);
static_assert(offsetof(ZELTA_SYSTEM_INFO, SuiteMask) == 25 && offsetof(ZELTA_SYSTEM_INFO, ProductType) == 27);
#endif

#endif
