/*
 * vnhxl: the adapter maker's device-management API.
 *
 * Every call but HXGetVersion and HXGetErrorString takes the 32-bit device handle of
 * HXOpenDevice and returns a 32-bit status; 0 is success, the API's own failures are 0x2000xxxx.
 * Records are byte-packed, little-endian, with the layouts below; offsets not named here are
 * reserved and read as zero.
 */
#ifndef VNHXL_H
#define VNHXL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- statuses --------------------------------------------------------------------------------- */
#define HX_STATUS_SUCCESS 0x00000000u
#define HX_STATUS_FAILED 0x20000001u
#define HX_STATUS_INVALID_HANDLE 0x20000002u
#define HX_STATUS_INVALID_PARAMETER 0x20000003u
#define HX_STATUS_CT_FAILED 0x2000001Cu
#define HX_STATUS_CHECK_CONDITION 0x20000040u      /* SCSI check condition, sense returned */
#define HX_STATUS_RESERVATION_CONFLICT 0x20000045u
#define HX_STATUS_ACTIVATION_NEEDS_REBOOT 0x20000063u
#define HX_STATUS_NO_DEVICE 0x20000064u
#define HX_STATUS_NOT_FOUND 0x20000065u
#define HX_STATUS_NOT_SUPPORTED 0x20000066u
#define HX_STATUS_MPI_RESET_IN_PROGRESS 0x20000067u /* also "device busy" for SCSI */
#define HX_STATUS_DATA_OVERRUN 0x2000006Bu
#define HX_STATUS_DATA_UNDERRUN 0x2000006Cu
#define HX_STATUS_NO_SUCH_INSTANCE 0x2000006Du
#define HX_STATUS_DEVICE_REMOVED 0x2000006Fu
#define HX_STATUS_INSTANCE_BUSY 0x20000071u
#define HX_STATUS_BUFFER_TOO_SMALL 0x20000072u       /* the needed size or count is returned */
#define HX_STATUS_WRITE_FAILED 0x20000073u
#define HX_STATUS_OUT_OF_MEMORY 0x20000074u
#define HX_STATUS_CHIP_RESET_IN_PROGRESS 0x20000075u
#define HX_STATUS_LUNS_REPORTED 0x20000077u
#define HX_STATUS_DRIVER_STATE_79 0x20000079u
#define HX_STATUS_LINK_NOT_READY 0x2000007Au
#define HX_STATUS_NOT_READY 0x2000007Bu
#define HX_STATUS_DRIVER_STATE_7C 0x2000007Cu
#define HX_STATUS_IIDMA_BUSY 0x20000081u
#define HX_STATUS_FLASH_WRITE_REFUSED 0x20000088u
#define HX_STATUS_RESOURCE_ERROR 0x20000097u
#define HX_STATUS_NO_DUMP 0x200000A8u
#define HX_STATUS_DUMP_DISABLED 0x200000AEu
#define HX_STATUS_FLASH_SESSION_OPEN 0x200000C0u
#define HX_STATUS_WRITTEN_NO_RESET 0x20000100u        /* success: reset left undone */
#define HX_STATUS_DUMP_TAKEN 0x20000110u
#define HX_STATUS_BFS_NVRAM_DECIDES 0x20000112u
#define HX_STATUS_FIRMWARE_LOCKDOWN 0x20000113u
#define HX_STATUS_PORT_DISABLED 0x20000114u
#define HX_STATUS_DPORT_MAILBOX_FAILURE 0x20000115u

/* --- records ---------------------------------------------------------------------------------- */
#pragma pack(push, 1)

/* HXGetHbaDeviceChipProperty, 80 bytes. */
typedef struct {
    uint16_t VendorId;            /* 0 */
    uint16_t DeviceId;            /* 2: PCI device ID */
    uint16_t SubVendorId;         /* 4: SSVID */
    uint16_t SubSystemId;         /* 6: SSDID */
    uint16_t PciBus;              /* 8: the bus number is the low byte */
    uint8_t PciLocation;          /* 10: device number bits 0-3, function number bits 5-7 */
    uint8_t PciSlot;              /* 11 */
    uint16_t PciDomain;           /* 12 */
    uint8_t Reserved1[14];        /* 14 */
    uint16_t ChipRevision;        /* 28 */
    uint16_t PcieLinkCapability;  /* 30: width bits 4-9, speed bits 0-3 */
    uint16_t PcieLinkStatus;      /* 32: width bits 4-9, speed bits 0-3 */
    uint8_t PortNumber;           /* 34: written by the library */
    uint8_t PortCount;            /* 35: ports of the adapter */
    uint32_t ChipId;              /* 36 */
    uint8_t Reserved2[40];        /* 40 */
} HXLChipProperty;

/* HXGetHbaDeviceDriverProperty, 102 bytes. */
typedef struct {
    char DriverVersion[32];       /* 0 */
    char DriverName[16];          /* 32 */
    uint16_t LunsPerTarget;       /* 48: LUNs the driver reports per target (0: the default) */
    uint32_t DriverAttributes;    /* 50: bit 23 SCM, 25 lockdown, 26 SCM v2, 28 SCM profiles,
                                         29 D-Port v2, 30 and 31 congestion */
    uint16_t MaxTargets;          /* 54 */
    uint32_t MaxTransferSize;     /* 56 */
    uint8_t Reserved1[10];        /* 60 */
    uint32_t ExtAttributes;       /* 70: bit 0 remote-port info, 1 SFP firmware update,
                                         2 status flags valid */
    uint32_t StatusFlags;         /* 74: bit 0 maintenance mode */
    uint8_t FeatureFlags;         /* 78: bit 0 security sessions */
    uint8_t Reserved2[23];        /* 79 */
} HXLDriverProperty;

/* HXGetHbaDeviceNodeProperty, 388 bytes. */
typedef struct {
    uint8_t WWNN[8];              /* 0 */
    char Manufacturer[80];        /* 8 */
    char Model[32];               /* 88 */
    uint8_t SerialNumber[3];      /* 120: low 5 bits of byte 120 are bits 16-20, u16 at 121 bits 0-15 */
    uint8_t MpiFlags;             /* 123: bit 5 the adapter carries MPI firmware */
    uint8_t RunningMpiVersion[3]; /* 124: major, minor, sub; 255.255.255 when not running */
    uint8_t FlashMpiVersion[3];   /* 127 */
    uint8_t RunningPepVersion[3]; /* 130 */
    uint8_t Reserved1[19];        /* 133 */
    char DriverVersion[32];       /* 152 */
    char FirmwareVersion[32];     /* 184: running firmware */
    char OptionRomVersion[32];    /* 216: BIOS */
    uint16_t VPortId;             /* 248 */
    uint16_t InterfaceType;       /* 250: 1 FC, 3 NPIV virtual port, 4 FCoE */
    uint8_t Reserved2[8];         /* 252 */
    uint32_t ValidImages;         /* 260: bit 0 flash firmware, 1 EFI, 2 FCode, 3 BIOS, 4 VPD */
    uint32_t FlashFirmwareVersion;/* 264: major, minor, sub in bytes 2, 1, 0 */
    uint32_t EfiVersion;          /* 268 */
    uint32_t FcodeVersion;        /* 272 */
    uint32_t BiosVersion;         /* 276 */
    char ModelDescription[80];    /* 280 */
    uint8_t Reserved3[28];        /* 360 */
} HXLNodeProperty;

/* HXGetHbaDevicePortProperty, 146 bytes. */
typedef struct {
    uint8_t WWPN[8];                       /* 0 */
    uint8_t PortId[3];                     /* 8: domain, area, port */
    uint8_t PortType;                      /* 11 */
    uint8_t PortState;                     /* 12: 1 online, 2 loop or link down, 3 link down */
    uint8_t ConnectionMode;                /* 13: 0 loop, 1 point-to-point, 2 fabric */
    uint16_t DiscoveredTargets;            /* 14 */
    uint16_t MaxFrameSize;                 /* 16 */
    char PortName[32];                     /* 18: "\\Device\\ScsiPort%lu" */
    uint32_t PortSpeed;                    /* 50: decimal digits as hex: 0x32 is 32 Gb/s */
    uint16_t LinkState2;                   /* 54 */
    uint16_t LinkState3;                   /* 56: bit 15 FEC active, bits 0-1 SFP faults */
    uint16_t LinkState1;                   /* 58: D-Port state */
    uint16_t Reserved1;                    /* 60 */
    uint8_t SupportedSpeeds;               /* 62: bits 0-7 for 1, 2, 10, 4, 8, 16, 32, 64 Gb/s */
    uint8_t Reserved2[3];                  /* 63 */
    uint8_t PrincipalFabricName[8];        /* 66 */
    uint8_t AdjacentFabricName[8];         /* 74 */
    uint16_t ScmCurrentEvents;             /* 82 */
    uint16_t ScmLinkIntegrityEventType;    /* 84 */
    uint32_t ScmLinkIntegrityEventThreshold; /* 86 */
    uint16_t ScmDeliveryReasonCode;        /* 90 */
    uint16_t ScmCongestionEventType;       /* 92 */
    uint32_t ScmCongestionEventPeriod;     /* 94 */
    uint8_t ScmCongestionSeverity;         /* 98 */
    uint8_t ScmFabricConnectionMode;       /* 99 */
    uint8_t ScmCurrentState;               /* 100 */
    uint8_t ScmVirtualLaneMode;            /* 101 */
    uint32_t ScmSecondsSinceLastEvent;     /* 102 */
    uint8_t ScmLinkIntegrityEvents;        /* 106 */
    uint8_t ScmDeliveryNotificationEvents; /* 107 */
    uint8_t ScmIOThrottling;               /* 108 */
    uint8_t Reserved3[37];                 /* 109 */
} HXLPortProperty;

/* HXGetStatistics, 176 bytes; the counters wrap at 2^32. */
typedef struct {
    uint32_t ControllerErrorCount;           /* 0 */
    uint32_t DeviceErrorCount;               /* 4 */
    uint32_t IOCount;                        /* 8 */
    uint32_t MegabyteCount;                  /* 12 */
    uint32_t LipResetCount;                  /* 16 */
    uint32_t InterruptCount;                 /* 20 */
    uint32_t LinkFailureCount;               /* 24 */
    uint32_t LossOfSyncCount;                /* 28 */
    uint32_t LossOfSignalCount;              /* 32 */
    uint32_t PrimitiveSeqProtocolErrorCount; /* 36 */
    uint32_t InvalidTransmissionWordCount;   /* 40 */
    uint32_t InvalidCRCCount;                /* 44 */
    uint64_t TxFrames;                       /* 48 */
    uint64_t RxFrames;                       /* 56 */
    uint64_t TxWords;                        /* 64 */
    uint64_t RxWords;                        /* 72 */
    uint64_t SecondsSinceLastReset;          /* 80 */
    uint32_t DumpedFrames;                   /* 88 */
    uint32_t LinkUpCount;                    /* 92 */
    uint8_t Reserved[80];                    /* 96 */
} HXLStatistics;

/* HXGetAen: 16-byte event records, the type in the first word. */
typedef struct {
    uint32_t Type; /* 1 LIP, 2 link up, 3 link down, 4 LIP reset, 5 SCR update, 6 device update,
                      8 D-Port, 9 FEC active */
    uint32_t Data[3];
} HXLAenRecord;

/* Address of a remote port or LUN, 12 bytes. */
typedef struct {
    uint16_t AddressType; /* 1 node name, 2 port name, 3 port ID (3 bytes in Address[0..2]) */
    uint8_t Address[8];
    uint16_t Lun;
} HXLDeviceAddress;

/* HXGetNVMeHostInfo, 512 bytes. */
typedef struct {
    uint8_t HostId[16];
    char HostNQN[256];
    uint8_t Reserved[240];
} HXLNVMeHostInfo;

/* --- targets, LUNs and the fabric ------------------------------------------------------------- */

/* HXGetDiscTargetProperty, 153 bytes: one entry of the driver's discovered-target table. */
typedef struct {
    uint8_t NodeName[8];          /* 0 */
    uint8_t PortName[8];          /* 8 */
    uint8_t PortId[3];            /* 16: domain, area, port */
    uint16_t BusNumber;           /* 19 */
    uint16_t TargetId;            /* 21: the index in the discovered-target table */
    uint8_t PortType;             /* 23: 0 FCP, 1 NVMe */
    uint8_t TargetState;          /* 24: 1 online, 2 offline */
    uint8_t Reserved1;            /* 25 */
    uint8_t ProtocolType;         /* 26: 1 FCP, 2 NVMe */
    uint16_t LoopId;              /* 27 */
    uint16_t LunCount;            /* 29: LUNs (or namespaces) the target presents */
    /* The target's SAN congestion state as the driver last saw it. */
    uint16_t ScmEventFlags;                  /* 31: bit 1 delivery, 2 link integrity, 3 peer congestion */
    uint16_t ScmLinkIntegrityEventType;      /* 33 */
    uint32_t ScmLinkIntegrityEventThreshold; /* 35: milliseconds */
    uint16_t ScmDeliveryReasonCode;          /* 39 */
    uint16_t ScmPeerCongestionEventType;     /* 41 */
    uint32_t ScmPeerCongestionEventPeriod;   /* 43: milliseconds */
    uint8_t ScmCurrentState;                 /* 47: 0 healthy, 1 congested */
    uint8_t ScmLinkIntegrityEvents;          /* 48: nonzero when registered */
    uint8_t ScmVirtualLaneState;             /* 49: 1 slow, 2 normal, 3 fast */
    uint8_t ScmIOThrottling;                 /* 50: 1 none, 2 active */
    uint32_t ScmSecondsSinceLastEvent;       /* 51 */
    uint8_t Reserved2[98];                   /* 55 */
} HXLDiscTargetProperty;

/* HXGetPortDatabase: this header, then entries. */
typedef struct {
    uint32_t DriverCount;         /* 0: entries the driver has in that mode */
    uint32_t ReturnedCount;       /* 4: entries in this buffer */
} HXLPortDatabaseHeader;

typedef struct {
    uint8_t NodeName[8];          /* 0 */
    uint8_t PortName[8];          /* 8 */
    uint8_t PortId[3];            /* 16 */
    uint8_t TargetByte;           /* 19 */
    uint16_t BusNumber;           /* 20 */
    uint16_t TargetId;            /* 22 */
    uint8_t Reserved1[130];       /* 24 */
    uint32_t DeviceFlags;         /* 154: bit 0 initiator, 1 target, 11 NVMe */
    uint16_t LoopId;              /* 158: 0xFFFF for a fabric entry without one */
    uint16_t SummaryWord;         /* 160 */
    uint8_t Reserved2[128];       /* 162 */
} HXLPortDatabaseEntry;

#define HX_PORTDB_KNOWN 7u   /* known, visible and hidden targets */
#define HX_PORTDB_FABRIC 8u  /* the fabric's name-server entries */
#define HX_PORTDB_LOOP 16u   /* the loop's ports */
#define HX_PORTDB_DEVICE_NVME (1u << 11)

/* The port a failover query is about, 128 bytes. */
typedef struct {
    uint8_t NodeName[8];          /* 0 */
    uint8_t PortName[8];          /* 8 */
    char Model[32];               /* 16: the current data and LUN data only */
    uint8_t Reserved[80];         /* 48 */
} HXLFoHbaData;

typedef struct {
    uint16_t Version;             /* 0 */
    uint16_t EntryCount;          /* 2 */
    uint8_t Reserved[28];         /* 4 */
} HXLFoHeader;

#define HX_FO_MAX_ENTRIES 256u
#define HX_FO_MAX_LUNS 2048u

/* IHXFoGetTargetData: 8224 bytes. */
typedef struct {
    uint8_t Reserved1[3];         /* 0 */
    uint8_t TargetIndex;          /* 3 */
    uint8_t Reserved2[4];         /* 4 */
    uint8_t TargetByte;           /* 8 */
    uint8_t Reserved3[3];         /* 9 */
    uint8_t PortId[3];            /* 12 */
    uint8_t Reserved4;            /* 15 */
    uint8_t NodeName[8];          /* 16 */
    uint8_t PortName[8];          /* 24 */
} HXLFoTargetEntry;

typedef struct {
    HXLFoHeader Header;
    HXLFoTargetEntry Entries[HX_FO_MAX_ENTRIES];
} HXLFoTargetData;

/* IHXFoGetLunData: 532512 bytes. */
typedef struct {
    uint8_t NodeName[8];          /* 0 */
    uint8_t PortName[8];          /* 8 */
    uint8_t Reserved1[3];         /* 16 */
    uint8_t TargetId;             /* 19 */
    uint8_t Reserved2[12];        /* 20 */
    uint8_t LunData[HX_FO_MAX_LUNS]; /* 32: one byte per LUN number */
} HXLFoLunEntry;

typedef struct {
    HXLFoHeader Header;
    HXLFoLunEntry Entries[HX_FO_MAX_ENTRIES];
} HXLFoLunData;

/* HXGetHbaSupportedFeatureList: u32 count, then entries of 88 bytes. */
typedef struct {
    uint32_t Reserved1;           /* 0 */
    uint32_t Flags;               /* 4: bit 0 enabled */
    uint32_t Code;                /* 8 */
    char Name[16];                /* 12 */
    uint32_t Value;               /* 28 */
    uint8_t Reserved2[56];        /* 32 */
} HXLFeatureEntry;

typedef struct {
    uint32_t Count;               /* in: entries the list has room for; out: entries filled, or
                                     the entries needed with HX_STATUS_BUFFER_TOO_SMALL */
    HXLFeatureEntry Entries[1];   /* Count entries */
} HXLFeatureList;

#define HX_FEATURE_TARGET_MATCH 4u /* value 0: driver entries match targets by port ID */

/* HXGetSecurePortInfo: a 33-byte head (byte 0 the count), then entries of 72 bytes. */
typedef struct {
    uint8_t Count;                /* in: room; out: entries, or the entries needed */
    uint8_t Reserved[32];
} HXLSecurePortHeader;

typedef struct {
    uint8_t PortId[3];            /* 0 */
    uint8_t Reserved1;            /* 3 */
    uint8_t PortName[8];          /* 4 */
    uint8_t RemoteType;           /* 12: 1 target, 2 initiator */
    uint8_t RemoteState;          /* 13: 0 bad, 1 good */
    uint8_t AuthState;            /* 14: 0 undefined, 1 rekey, 2 needed, 3 ELS received */
    uint8_t Version;              /* 15 */
    uint8_t VersionTriple[3];     /* 16 */
    uint8_t Reserved2[53];        /* 19 */
} HXLSecurePortEntry;

/* HXGetRemotePortInfo: a 32-byte head, then entries of 64 bytes. */
typedef struct {
    uint16_t Count;               /* 0: entries in this buffer */
    uint16_t Total;               /* 2: remote ports of the port */
    uint32_t Version;             /* 4 */
    uint8_t Reserved[24];         /* 8 */
} HXLRemotePortHeader;

typedef struct {
    uint8_t PortId[3];            /* 0 */
    uint8_t Reserved1;            /* 3 */
    uint32_t Flags;               /* 4: bit 0 initiator, 1 target, 2 NVMe, 3 FCP, 4 security,
                                         5 online */
    uint8_t PortName[8];          /* 8 */
    uint8_t NodeName[8];          /* 16 */
    uint8_t Reserved2[8];         /* 24 */
    uint32_t AuthState;           /* 32: 0 n/a, 1 needed, 2 pending, 3 failed, 4 complete,
                                          5 terminate */
    uint32_t AuthFailures;        /* 36 */
    uint32_t AuthSuccesses;       /* 40 */
    uint8_t Reserved3[20];        /* 44 */
} HXLRemotePortEntry;

#define HX_REMOTE_PORT_MAX 512u

/* HXGetNVMeTargetInfo, 1024 bytes: the controller's Identify data. */
typedef struct {
    uint16_t VendorId;            /* 0 */
    uint16_t SubsystemVendorId;   /* 2 */
    char SerialNumber[20];        /* 4: space padded */
    char Model[40];               /* 24: space padded */
    char FirmwareRevision[8];     /* 64: space padded */
    uint8_t Rab;                  /* 72 */
    uint8_t Ieee[3];              /* 73 */
    uint8_t Cmic;                 /* 76 */
    uint8_t Mdts;                 /* 77 */
    uint16_t ControllerId;        /* 78 */
    uint8_t Guid[16];             /* 80 */
    char Nqn[256];                /* 96 */
    uint8_t Reserved[672];        /* 352 */
} HXLNVMeTargetInfo;

/* HXGetNVMeNSInfo, 4096 bytes. */
typedef struct {
    uint32_t NamespaceId;         /* 0 */
    uint32_t BlockSize;           /* 4 */
    uint64_t Size;                /* 8: blocks */
    uint64_t Capacity;            /* 16: blocks */
    uint8_t Nguid[16];            /* 24 */
    uint8_t Eui64[8];             /* 40 */
    uint8_t Reserved[4048];       /* 48 */
} HXLNVMeNamespaceInfo;


/* --- port data: FC counters, transceiver, I2C devices, firmware dumps ------------------------- */

/* HXGetSCMStatistics (the port) and HXGetPortSCMStatisticsFC (one target), 216 bytes: the SAN
 * congestion management counters in this order: congestion alarms, warnings, cleared congestion,
 * throttled down, throttled up, returned busy, bottom out, link failures, unknown link events, loss
 * of sync, loss of signal, primitive sequence errors, invalid transmission words, invalid CRCs,
 * device-specific link events, delivery failures (unknown, timeout, unable to route,
 * device-specific), peer congestion (clear, lost credit, credit stall, oversubscription,
 * device-specific), PUN clear, PUN, uncorrectable FEC. */
#define HX_SCM_COUNTERS 27u
typedef struct {
    uint64_t Counters[HX_SCM_COUNTERS];  /* 0 */
} HXLScmStatistics;

/* HXSendSCMMgmt's command buffer: byte 0 the command (1 reset the counters, 2 reset the version 2
 * counters, 3 both, 4 set the profile from bytes 1 and 2, 8 get the profile into bytes 1 and 2). */
#define HX_SCM_MGMT_SIZE 24u

/* The transceiver's identity page (I2C device 0xA0), 256 bytes. Texts are space padded. */
typedef struct {
    uint8_t Identifier;              /* 0: 3 SFP/SFP+ */
    uint8_t ExtIdentifier;           /* 1 */
    uint8_t Connector;               /* 2: 7 LC */
    uint8_t Compliance[8];           /* 3 */
    uint8_t Encoding;                /* 11 */
    uint8_t NominalRate;             /* 12: units of 100 Mb/s */
    uint8_t RateIdentifier;          /* 13 */
    uint8_t Lengths[6];              /* 14 */
    char VendorName[16];             /* 20 */
    uint8_t Compliance2;             /* 36 */
    uint8_t VendorOui[3];            /* 37 */
    char PartNumber[16];             /* 40 */
    char Revision[4];                /* 56 */
    uint8_t Wavelength[2];           /* 60: nm, big-endian */
    uint8_t Reserved1;               /* 62 */
    uint8_t BaseChecksum;            /* 63: low byte of the sum of bytes 0-62 */
    uint8_t Options[2];              /* 64 */
    uint8_t MaxRate;                 /* 66 */
    uint8_t MinRate;                 /* 67 */
    char SerialNumber[16];           /* 68 */
    char DateCode[8];                /* 84: YYMMDD and lot */
    uint8_t DiagnosticType;          /* 92: bit 6 digital diagnostics */
    uint8_t EnhancedOptions;         /* 93 */
    uint8_t Sff8472Compliance;       /* 94 */
    uint8_t ExtChecksum;             /* 95: low byte of the sum of bytes 64-94 */
    uint8_t VendorSpecific[160];     /* 96 */
} HXLSfpPageA0;

/* The transceiver's diagnostics page (I2C device 0xA2), 256 bytes; measurements big-endian. */
typedef struct {
    uint8_t Thresholds[40];          /* 0: alarm and warning limits */
    uint8_t Reserved1[56];           /* 40 */
    uint8_t Temperature[2];          /* 96: signed, 1/256 degree Celsius */
    uint8_t Vcc[2];                  /* 98: 100 uV */
    uint8_t TxBias[2];               /* 100: 2 uA */
    uint8_t TxPower[2];              /* 102: 0.1 uW */
    uint8_t RxPower[2];              /* 104: 0.1 uW */
    uint8_t Reserved2[4];            /* 106 */
    uint8_t StatusControl;           /* 110 */
    uint8_t Reserved3;               /* 111 */
    uint8_t AlarmFlags[2];           /* 112 */
    uint8_t Reserved4[2];            /* 114 */
    uint8_t WarningFlags[2];         /* 116 */
    uint8_t Reserved5[138];          /* 118 */
} HXLSfpPageA2;
/* HXRunDiagLoopback: the firmware's status block, 140 bytes. */
typedef struct {
    uint16_t TestResult;          /* 0: 1 success, 2 parameter error, 3 loop down, 4 error */
    uint16_t CrcErrors;           /* 2 */
    uint16_t DisparityErrors;     /* 4 */
    uint16_t FrameLengthErrors;   /* 6 */
    uint8_t Reserved[132];        /* 8 */
} HXLLoopbackStatus;
/* HXGetOptionRomLayout: Count is the room on entry and the entries filled on return (the
 * entries the adapter has with HX_STATUS_BUFFER_TOO_SMALL); the table is 8 + 8 x room bytes. */
typedef struct {
    uint32_t Region;
    uint32_t Size;
} HXLFlashLayoutEntry;

typedef struct {
    uint32_t Reserved;
    uint32_t Count;
    HXLFlashLayoutEntry Entries[1];
} HXLFlashLayout;

/* HXGetActiveRegions, 37 bytes: which set (1 or 2, 0 unknown) holds the current copy. */
typedef struct {
    uint8_t ActiveGlobalRegions;  /* 0 */
    uint8_t ActiveBoardConfig;    /* 1 */
    uint8_t ActiveVpdNvram;       /* 2 */
    uint8_t ActiveNpivConfig01;   /* 3 */
    uint8_t ActiveNpivConfig23;   /* 4 */
    uint8_t ActiveNVMeParameters; /* 5 */
    uint16_t GenerationNumber;    /* 6: of the active image status record */
    uint8_t Reserved[29];         /* 8 */
} HXLActiveRegionsRecord;

/* HXGetFlashUpdateCapabilities: Words[0] 2, 4 or 8 when the adapter updates online. */
typedef struct {
    uint64_t Words[4];
} HXLFlashUpdateCapabilities;

/* HXGetAdapterLockdownState, 64 bytes. */
typedef struct {
    uint32_t Signature;            /* 0 */
    uint32_t ConfigDisableFlags;   /* 4: bit 0 global, bit 3 driver configuration lockdown */
    uint32_t FwUpdateDisableFlags; /* 8: bit 0 global, bit 3 driver firmware update lockdown */
    uint32_t MpiDisable;           /* 12: bit 0 MPI lockdown */
    uint32_t LockdownSupport;      /* 16: bit 0 configuration, 1 firmware update, 2 MPI */
    uint32_t LockdownCapable;      /* 20: 0 when the firmware has no lockdown */
    uint8_t Reserved[40];          /* 24 */
} HXLLockdownState;

/* HXGetBoardTemp, 64 bytes. */
typedef struct {
    uint16_t Temperature;          /* 0: degrees Celsius */
    uint16_t SecondTemperature;    /* 2 */
    uint8_t Reserved[60];          /* 4 */
} HXLBoardTemperature;

/* HXLoadSFPFirmware's mailbox status, 32 bytes. */
typedef struct {
    uint16_t uMbx1;                /* 0 */
    uint16_t uMbx2;                /* 2 */
    uint8_t Reserved[28];          /* 4 */
} HXLSfpMailbox;

#pragma pack(pop)

#define HX_SENSE_SIZE 80u          /* fixed-format sense: key @2, ASC @12, ASCQ @13 */
#define HX_PRIV_STATS_SIZE 512u    /* 128 u32 words */
#define HX_PRIV_PROTOCOL_ERRORS 24u
#define HX_PRIV_ELS_PROTOCOL_ERRORS 31u
#define HX_PRIV_FEC_CORRECTED 58u
#define HX_PRIV_FEC_UNCORRECTED 59u
#define HX_PRIV_RX_CREDITS_LOST 60u
#define HX_PRIV_TX_CREDITS_LOST 61u
#define HX_CT_ACCEPT 0x8002u       /* CT response codes, bytes 8-9 of a reply */
#define HX_CT_REJECT 0x8001u

#define HX_NVRAM_SIZE_SMALL 256u /* chip types 0 to 7 */
#define HX_NVRAM_SIZE 512u
#define HX_NVRAM_CURRENT 1u      /* HXGetNVRam option: the stored image */
#define HX_NVRAM_INITIAL 2u      /* HXGetNVRam option: the image the firmware loaded */
#define HX_AEN_BUFFER_SIZE 1024u
#define HX_BEACON_ON 0x1ED0017u
#define HX_BEACON_OFF 0x1ED00FFu
#define HX_SFP_DATA_SIZE 512u     /* HXGetSFPData: page 0xA0, then page 0xA2 */
/* The maker's transceivers carry these six bytes first in their vendor-specific area (page
 * 0xA0, bytes 96-101). */
#define HX_SFP_MAKER_SIGNATURE {0x56, 0x4E, 0x54, 0x52, 0x53, 0x46}
#define HX_I2C_SFP_IDENTITY 160u  /* I2C device addresses of HXReadSFPData */
#define HX_I2C_SFP_DIAGNOSTICS 162u
#define HX_I2C_OPTION_EDC 0x8000u /* the option's bit 15: the EDC chip's bus */

/* --- device ----------------------------------------------------------------------------------- */
uint32_t HXOpenDevice(uint32_t instance, uint32_t* handle);
uint32_t HXCloseDevice(uint32_t handle);

/* --- properties ------------------------------------------------------------------------------- */
uint32_t HXGetHbaDeviceChipProperty(uint32_t handle, HXLChipProperty* property);
uint32_t HXGetHbaDeviceDriverProperty(uint32_t handle, HXLDriverProperty* property);
uint32_t HXGetHbaDeviceNodeProperty(uint32_t handle, HXLNodeProperty* property);
uint32_t HXGetHbaDevicePortProperty(uint32_t handle, uint16_t port, HXLPortProperty* property);
uint32_t HXGetStatistics(uint32_t handle, uint16_t port, HXLStatistics* statistics);
uint32_t HXGetNVMeHostInfo(uint32_t handle, uint16_t port, HXLNVMeHostInfo* info);
/* words[0]: HX_BEACON_ON or HX_BEACON_OFF. */
uint32_t HXGetBeaconControl(uint32_t handle, uint32_t words[8]);
/* mode HX_BEACON_ON or HX_BEACON_OFF; HX_STATUS_NOT_SUPPORTED for a port that cannot beacon. */
uint32_t HXUpdateBeaconControl(uint32_t handle, uint32_t mode);
/* The adapter's firmware lockdown: 0, or HX_STATUS_FIRMWARE_LOCKDOWN with the record filled. */
uint32_t HXGetAdapterLockdownState(uint32_t handle, uint16_t port, HXLLockdownState* state);
/* The board's temperatures. */
uint32_t HXGetBoardTemp(uint32_t handle, uint16_t port, HXLBoardTemperature* temperature);
/* size in: room; out: bytes of VPD (512, or 1024 for ports of the FCoE driver). */
uint32_t HXGetVpd(uint32_t handle, uint16_t index, void* buffer, uint32_t* size);

/* --- NVRAM ------------------------------------------------------------------------------------ */
/* option HX_NVRAM_CURRENT or HX_NVRAM_INITIAL; size at least the family's image size. */
uint32_t HXGetNVRam(uint32_t handle, uint16_t port, uint16_t option, void* image, uint32_t size);
/* Writes the stored image (the checksum is recomputed); the firmware takes it at the next reload. */
uint32_t HXUpdateNVRam(uint32_t handle, uint16_t port, uint16_t option, const void* image, uint32_t size);
/* The firmware reloads the stored NVRAM: 0, or HX_STATUS_WRITTEN_NO_RESET when it waits for a
 * reboot. */
uint32_t HXReloadNvramAndInitFw(uint32_t handle, uint16_t port);
/* Whether the port boots from the SAN: HX_STATUS_WRITTEN_NO_RESET it does, HX_STATUS_BFS_NVRAM_DECIDES
 * the NVRAM boot settings decide. */
uint32_t HXGetBFSInfo(uint32_t handle, uint32_t reserved);
/* Variables by number, in the image of the port's NVRAM family. An unknown number reads 0. */
int32_t HXGetVariableValue(uint32_t handle, const void* image, uint32_t variable);
uint32_t HXSetVariableValue(uint32_t handle, void* image, uint32_t variable, int32_t value);

/* --- events ----------------------------------------------------------------------------------- */
uint32_t HXEnableAen(uint32_t handle);
uint32_t HXDisableAen(uint32_t handle);
/* Fills up to size / 16 records and takes them off the queue; count: the events that were queued. */
uint32_t HXGetAen(uint32_t handle, void* buffer, uint32_t size, uint32_t* count);

/* --- targets and LUNs ------------------------------------------------------------------------- */
/* Entry index of the port's discovered-target table (HX_STATUS_NOT_FOUND past the end). */
uint32_t HXGetDiscTargetProperty(uint32_t handle, uint16_t port, uint32_t index, uint32_t flags,
                                 HXLDiscTargetProperty* target);
/* mode HX_PORTDB_*; buffer: header then entries. When size holds fewer entries than the driver
 * has, what fits is filled, DriverCount tells them all and HX_STATUS_BUFFER_TOO_SMALL returns. */
uint32_t HXGetPortDatabase(uint32_t handle, uint32_t mode, void* buffer, uint32_t size);
/* persistent 1: the targets the driver keeps across restarts; 0: the current ones. */
uint32_t IHXFoGetTargetData(uint32_t handle, uint32_t instance, const HXLFoHbaData* hba,
                            HXLFoTargetData* data, uint32_t persistent);
uint32_t IHXFoGetLunData(uint32_t handle, uint32_t instance, const HXLFoHbaData* hba, HXLFoLunData* data,
                         uint32_t flags);
/* list->Count is the room; HX_STATUS_BUFFER_TOO_SMALL sets it to the entries needed. */
uint32_t HXGetHbaSupportedFeatureList(uint32_t handle, HXLFeatureList* list);

/* SCSI commands to the LUN of a remote port (address type 2 by port name, 3 by port ID). A
 * check condition returns HX_STATUS_CHECK_CONDITION with fixed-format sense. */
uint32_t HXSendScsiInquiryCmdFC(uint32_t handle, const HXLDeviceAddress* address, void* data, uint32_t size,
                                void* sense, uint32_t senseSize);
/* Entries that do not fit are left out; the list length in the head still counts them all and
 * the status is HX_STATUS_LUNS_REPORTED. */
uint32_t HXSendScsiReportLunsCmdFC(uint32_t handle, const HXLDeviceAddress* address, void* data, uint32_t size,
                                   void* sense, uint32_t senseSize);
/* READ CAPACITY(10): 8 bytes, last LBA 0xFFFFFFFF when it needs READ CAPACITY(16). */
uint32_t HXSendScsiReadCapacityCmdFC(uint32_t handle, const HXLDeviceAddress* address, void* data,
                                     uint32_t size, void* sense, uint32_t senseSize);
uint32_t HXSendScsiPassThruFC(uint32_t handle, const HXLDeviceAddress* address, const void* cdb,
                              uint32_t cdbLength, const void* dataOut, uint32_t dataOutSize, void* dataIn,
                              uint32_t dataInSize, void* sense, uint32_t senseSize);
uint32_t HXGetNVMeTargetInfo(uint32_t handle, const HXLDeviceAddress* address, HXLNVMeTargetInfo* info);
uint32_t HXGetNVMeNSInfo(uint32_t handle, const HXLDeviceAddress* address, HXLNVMeNamespaceInfo* info);

/* --- fabric and security ---------------------------------------------------------------------- */
/* A Fibre Channel CT request to the fabric's services; the reply carries the CT response code.
 * HX_STATUS_CT_FAILED when the exchange did not complete. */
uint32_t HXSendCTPassThru(uint32_t handle, const void* request, uint32_t requestSize, void* reply,
                          uint32_t replySize);
/* address: type 3 with the port's own port ID. table: HXLSecurePortHeader then entries; its
 * Count is the room on entry (and the room must fit size). */
uint32_t HXGetSecurePortInfo(uint32_t handle, const HXLDeviceAddress* address, void* table, uint32_t size);
/* table: HXLRemotePortHeader then entries; HX_STATUS_BUFFER_TOO_SMALL when not all fit. */
uint32_t HXGetRemotePortInfo(uint32_t handle, const HXLDeviceAddress* address, void* table, uint32_t size);
/* The firmware's private statistics, HX_PRIV_STATS_SIZE bytes. */
uint32_t HXGetPrivStats(uint32_t handle, uint16_t port, void* block, uint32_t size);
/* The private statistics as HXGetPrivStats, then a counter reset by option: 1 clears the port's
 * link counters (those of HXGetStatistics), 4 the FEC words 58 and 59; any other option
 * HX_STATUS_INVALID_PARAMETER. */
uint32_t HXGetPrivStatsEx(uint32_t handle, uint16_t port, void* block, uint32_t size, uint16_t option);
/* iiDMA: the link speed code (Gb/s in hexadecimal digits, 0x16 is 16 Gb/s) a port uses towards
 * one target, named by port name (address type 2). A target never set runs at the port's speed.
 * The set takes count addresses; every one gets the code. */
uint32_t HXGetTargetIDMALinkSpeed(uint32_t handle, uint16_t port, const HXLDeviceAddress* address, uint32_t* speed);
uint32_t HXSetTargetIDMALinkSpeed(uint32_t handle, uint16_t port, uint32_t count, const HXLDeviceAddress* address,
                                  uint32_t speed);

/* --- port data -------------------------------------------------------------------------------- */
/* port: 0. The link counters of one target (address type 2, by port name) as HXGetStatistics
 * lays them out; the other words are 0. HX_STATUS_NOT_FOUND for a target the port does not see. */
uint32_t HXGetPortStatisticsFC(uint32_t handle, uint16_t port, const HXLDeviceAddress* address,
                               HXLStatistics* statistics);
/* SAN congestion management, port 0; HX_STATUS_NOT_SUPPORTED when the driver lacks it. */
uint32_t HXGetSCMStatistics(uint32_t handle, uint16_t port, HXLScmStatistics* statistics);
uint32_t HXGetPortSCMStatisticsFC(uint32_t handle, uint16_t port, const HXLDeviceAddress* address,
                                  HXLScmStatistics* statistics);
/* buffer: HX_SCM_MGMT_SIZE bytes. */
uint32_t HXSendSCMMgmt(uint32_t handle, uint16_t port, void* buffer);
/* The transceiver's pages, HX_SFP_DATA_SIZE bytes. HX_STATUS_NO_DEVICE without a transceiver. */
uint32_t HXGetSFPData(uint32_t handle, uint16_t port, void* buffer, uint32_t size);
/* length bytes at address of an I2C device on the adapter: the transceiver's pages (160, 162),
 * the board's I2C VPD (160 on adapters that carry one) or the EDC chip (option bit 15). */
/* New firmware for the port's transceiver, while no other holder has the adapter's flash-update
 * session (HX_STATUS_FLASH_SESSION_OPEN). A refusal fills the mailbox status. */
uint32_t HXLoadSFPFirmware(uint32_t handle, uint16_t port, const void* image, uint32_t size, uint16_t options,
                           HXLSfpMailbox* mailbox);
uint32_t HXReadSFPData(uint32_t handle, uint16_t port, uint16_t deviceAddress, void* buffer, uint32_t length,
                       uint32_t address, uint32_t option);
/* The firmware writes its dump into the file at path (adapters that dump to a file). */
uint32_t HXGetFcDump(uint32_t handle, uint16_t port, const char* path);
/* The firmware's mini-dump (the other adapters); size in: room, out: bytes, or the bytes needed
 * with HX_STATUS_BUFFER_TOO_SMALL. */
uint32_t HXGetMiniDump(uint32_t handle, uint16_t port, void* buffer, uint32_t* size);
/* --- diagnostics ------------------------------------------------------------------------------ */
/* The firmware loops the send buffer back iterations times and copies it to the receive buffer.
 * option: 0xB0 10-bit internal, 0xB1 1-bit internal, 0xB2 external (bit 15: point-to-point),
 * 0 maximum I/O. */
uint32_t HXRunDiagLoopback(uint32_t handle, uint16_t port, uint16_t option, const void* tx, uint16_t txLength,
                           void* rx, uint16_t rxLength, uint16_t iterations, HXLLoopbackStatus* status);
/* An extended link service request to the destination (address types 1 node name, 2 port name,
 * 3 port ID: 0xFFFFFD the fabric controller, 0xFFFFFE the F_Port). responseSize in: room; out:
 * bytes of the response (a response that does not fit: HX_STATUS_BUFFER_TOO_SMALL and the size
 * needed). */
uint32_t HXSendElsPassThru(uint32_t handle, uint16_t port, const HXLDeviceAddress* destination, const void* request,
                           uint32_t requestSize, void* response, uint32_t* responseSize, uint8_t command);
/* The D-Port test of the link to the switch port. Version 1 fills a block of HX_DPORT_BLOCK_SIZE
 * bytes (u16 Mbx1 at 0, Mbx2 at 2, the result data from 8), version 2 one of HX_DPORT_BLOCK_SIZE_V2
 * (Mbx1 at 2, Mbx2 at 4, the data from 64; the power words only here). The data: u32 response size
 * @0, switch port @4, switch result @5, u32 capability mask @8, latency @12 and distance @16
 * (big-endian, as the switch sends them), electrical @20, optical @24 and link-traffic @28
 * loopback type, result and u16 latency, @32 the EN result and its block size, u32 error
 * statistics @36, u16 switch receive and transmit power @40/@42, adapter overall result @45,
 * adapter electrical @48, optical @52, extra @56, link traffic @60 type and result, u16 adapter
 * receive and transmit power @64/@66. HX_STATUS_MPI_RESET_IN_PROGRESS while the switch is not
 * ready, HX_STATUS_WRITE_FAILED when the switch has no D-Port, HX_STATUS_DPORT_MAILBOX_FAILURE
 * with the mailbox words. */
#define HX_DPORT_BLOCK_SIZE 72u
#define HX_DPORT_BLOCK_SIZE_V2 1088u
uint32_t HXRunDportDiagEx(uint32_t handle, uint16_t port, void* block);
uint32_t HXRunDportDiagEx2(uint32_t handle, uint16_t port, void* block);
#define HX_ELS_ECHO 0x10u
#define HX_ELS_RDP 0x18u
/* --- flash ----------------------------------------------------------------------------------- */
/* Regions are numbered by their flash region codes. A size above the region's gives
 * HX_STATUS_INVALID_PARAMETER, a region the layout does not list HX_STATUS_NOT_FOUND. */
uint32_t HXGetOptionRomLayout(uint32_t handle, uint16_t reserved, HXLFlashLayout* table);
uint32_t HXGetOptionRomEx(uint32_t handle, uint16_t reserved, void* buffer, uint32_t size, uint32_t region);
/* A raw read by flash offset (chip types 10 to 12: offsets within region 1). */
uint32_t HXGetOptionRomOffset(uint32_t handle, uint16_t reserved, void* buffer, uint32_t size, uint32_t offset);
/* Writes the first size bytes of a region. disableReset 1: the adapter does not reset, which
 * chip types below 25 answer with HX_STATUS_WRITTEN_NO_RESET; chip types 25 and 27 always wait
 * for an activation. HX_STATUS_FIRMWARE_LOCKDOWN when the adapter is locked down. */
uint32_t HXUpdateOptionRomEx(uint32_t handle, uint32_t disableReset, const void* buffer, uint32_t size,
                             uint32_t region);
uint32_t HXUpdateOptionRomEx2(uint32_t handle, uint32_t disableReset, const void* buffer, uint32_t size,
                              uint32_t region);
/* Present for run-time lookup only on drivers that have it. */
uint32_t HXAppUpdateOptionRomEx(uint32_t handle, uint32_t reserved, const void* buffer, uint32_t size,
                                uint32_t region);
/* The whole option ROM of chip types below 8, at most 128 KB. */
uint32_t HXUpdateOptionRom(uint32_t handle, uint32_t reserved, const void* buffer, uint32_t size);
/* One flash-update session per adapter across every process: HX_STATUS_FLASH_SESSION_OPEN. */
uint32_t HXStartFlashUpdate(uint32_t handle, uint32_t reserved, uint32_t* session);
uint32_t HXEndFlashUpdate(uint32_t handle, uint32_t reserved, uint32_t session);
/* The adapter runs the firmware of its active set. */
uint32_t HXOnlineActivateFlashUpdate(uint32_t handle, uint32_t reserved);
uint32_t HXGetFlashUpdateCapabilities(uint32_t handle, uint32_t reserved, HXLFlashUpdateCapabilities* caps);
/* HX_STATUS_NOT_SUPPORTED below chip type 25. */
uint32_t HXGetActiveRegions(uint32_t handle, uint32_t reserved, HXLActiveRegionsRecord* record);
/* Buffer-to-buffer credit recovery of a port (chip types 25 and 27), HX_BBCR_DATA_SIZE bytes:
 * 0 status (1 while BBCR is on in the active board configuration), 1 state (1 link up, 0 down),
 * 2 the configured BB_SC_N of the active board configuration, 3 the negotiated BB_SC_N,
 * 4 the offline reason while the link is down (0 while up), 5 to 7 zero. */
#define HX_BBCR_DATA_SIZE 8u
uint32_t HXGetBBCRData(uint32_t handle, uint32_t reserved, uint8_t* data, uint32_t size);
/* HX_STATUS_PORT_DISABLED when the port is disabled. */
uint32_t HXGetHbaPortDisableInfo(uint32_t handle, uint32_t reserved);
/* attribute: the device-support and extended attribute words of the firmware to be activated. */
uint32_t HXSendFlashUpdateFWAttributes(uint32_t handle, uint32_t reserved, uint64_t attribute, uint32_t timeout);

/* --- version and texts ------------------------------------------------------------------------ */
/* "major.minor.sub.build" */
uint32_t HXGetVersion(char* text, uint32_t size);
const char* HXGetErrorString(uint32_t status);

#ifdef __cplusplus
}

static_assert(sizeof(HXLChipProperty) == 80);
static_assert(offsetof(HXLChipProperty, DeviceId) == 2 && offsetof(HXLChipProperty, SubSystemId) == 6);
static_assert(offsetof(HXLChipProperty, PciBus) == 8 && offsetof(HXLChipProperty, PciLocation) == 10);
static_assert(offsetof(HXLChipProperty, ChipRevision) == 28);
static_assert(sizeof(HXLDriverProperty) == 102);
static_assert(offsetof(HXLDriverProperty, DriverAttributes) == 50);
static_assert(offsetof(HXLDriverProperty, ExtAttributes) == 70);
static_assert(offsetof(HXLDriverProperty, StatusFlags) == 74);
static_assert(sizeof(HXLNodeProperty) == 388);
static_assert(offsetof(HXLNodeProperty, Manufacturer) == 8 && offsetof(HXLNodeProperty, Model) == 88);
static_assert(offsetof(HXLNodeProperty, SerialNumber) == 120);
static_assert(offsetof(HXLNodeProperty, DriverVersion) == 152);
static_assert(offsetof(HXLNodeProperty, FirmwareVersion) == 184);
static_assert(offsetof(HXLNodeProperty, OptionRomVersion) == 216);
static_assert(offsetof(HXLNodeProperty, VPortId) == 248 && offsetof(HXLNodeProperty, InterfaceType) == 250);
static_assert(offsetof(HXLNodeProperty, ValidImages) == 260);
static_assert(offsetof(HXLNodeProperty, FlashFirmwareVersion) == 264);
static_assert(sizeof(HXLPortProperty) == 146);
static_assert(offsetof(HXLPortProperty, PortId) == 8 && offsetof(HXLPortProperty, PortState) == 12);
static_assert(offsetof(HXLPortProperty, PortName) == 18 && offsetof(HXLPortProperty, PortSpeed) == 50);
static_assert(offsetof(HXLPortProperty, LinkState2) == 54 && offsetof(HXLPortProperty, LinkState3) == 56);
static_assert(offsetof(HXLPortProperty, LinkState1) == 58);
static_assert(offsetof(HXLPortProperty, SupportedSpeeds) == 62);
static_assert(offsetof(HXLPortProperty, PrincipalFabricName) == 66);
static_assert(offsetof(HXLPortProperty, AdjacentFabricName) == 74);
static_assert(offsetof(HXLPortProperty, ScmFabricConnectionMode) == 99);
static_assert(sizeof(HXLStatistics) == 176);
static_assert(offsetof(HXLStatistics, LinkFailureCount) == 24 && offsetof(HXLStatistics, InvalidCRCCount) == 44);
static_assert(sizeof(HXLAenRecord) == 16);
static_assert(sizeof(HXLDeviceAddress) == 12);
static_assert(sizeof(HXLNVMeHostInfo) == 512);
static_assert(sizeof(HXLDiscTargetProperty) == 153);
static_assert(offsetof(HXLDiscTargetProperty, PortId) == 16 && offsetof(HXLDiscTargetProperty, BusNumber) == 19);
static_assert(offsetof(HXLDiscTargetProperty, TargetId) == 21 && offsetof(HXLDiscTargetProperty, PortType) == 23);
static_assert(offsetof(HXLDiscTargetProperty, TargetState) == 24);
static_assert(offsetof(HXLDiscTargetProperty, ProtocolType) == 26 && offsetof(HXLDiscTargetProperty, LoopId) == 27);
static_assert(offsetof(HXLDiscTargetProperty, ScmEventFlags) == 31 &&
              offsetof(HXLDiscTargetProperty, ScmLinkIntegrityEventThreshold) == 35);
static_assert(offsetof(HXLDiscTargetProperty, ScmPeerCongestionEventPeriod) == 43 &&
              offsetof(HXLDiscTargetProperty, ScmCurrentState) == 47);
static_assert(offsetof(HXLDiscTargetProperty, ScmIOThrottling) == 50 &&
              offsetof(HXLDiscTargetProperty, ScmSecondsSinceLastEvent) == 51);
static_assert(sizeof(HXLPortDatabaseHeader) == 8);
static_assert(sizeof(HXLPortDatabaseEntry) == 290);
static_assert(offsetof(HXLPortDatabaseEntry, TargetByte) == 19 && offsetof(HXLPortDatabaseEntry, BusNumber) == 20);
static_assert(offsetof(HXLPortDatabaseEntry, TargetId) == 22 && offsetof(HXLPortDatabaseEntry, DeviceFlags) == 154);
static_assert(offsetof(HXLPortDatabaseEntry, LoopId) == 158 && offsetof(HXLPortDatabaseEntry, SummaryWord) == 160);
static_assert(sizeof(HXLFoHbaData) == 128 && offsetof(HXLFoHbaData, Model) == 16);
static_assert(sizeof(HXLFoHeader) == 32 && offsetof(HXLFoHeader, EntryCount) == 2);
static_assert(sizeof(HXLFoTargetEntry) == 32);
static_assert(offsetof(HXLFoTargetEntry, TargetIndex) == 3 && offsetof(HXLFoTargetEntry, TargetByte) == 8);
static_assert(offsetof(HXLFoTargetEntry, PortId) == 12 && offsetof(HXLFoTargetEntry, NodeName) == 16);
static_assert(offsetof(HXLFoTargetEntry, PortName) == 24);
static_assert(sizeof(HXLFoTargetData) == 8224);
static_assert(sizeof(HXLFoLunEntry) == 2080);
static_assert(offsetof(HXLFoLunEntry, TargetId) == 19 && offsetof(HXLFoLunEntry, LunData) == 32);
static_assert(sizeof(HXLFoLunData) == 532512);
static_assert(sizeof(HXLFeatureEntry) == 88);
static_assert(offsetof(HXLFeatureEntry, Code) == 8 && offsetof(HXLFeatureEntry, Value) == 28);
static_assert(sizeof(HXLFeatureList) == 92);
static_assert(sizeof(HXLSecurePortHeader) == 33);
static_assert(sizeof(HXLSecurePortEntry) == 72);
static_assert(offsetof(HXLSecurePortEntry, PortName) == 4 && offsetof(HXLSecurePortEntry, RemoteType) == 12);
static_assert(offsetof(HXLSecurePortEntry, AuthState) == 14 && offsetof(HXLSecurePortEntry, VersionTriple) == 16);
static_assert(sizeof(HXLRemotePortHeader) == 32);
static_assert(sizeof(HXLRemotePortEntry) == 64);
static_assert(offsetof(HXLRemotePortEntry, Flags) == 4 && offsetof(HXLRemotePortEntry, PortName) == 8);
static_assert(offsetof(HXLRemotePortEntry, NodeName) == 16 && offsetof(HXLRemotePortEntry, AuthState) == 32);
static_assert(offsetof(HXLRemotePortEntry, AuthFailures) == 36 && offsetof(HXLRemotePortEntry, AuthSuccesses) == 40);
static_assert(sizeof(HXLNVMeTargetInfo) == 1024);
static_assert(offsetof(HXLNVMeTargetInfo, SerialNumber) == 4 && offsetof(HXLNVMeTargetInfo, Model) == 24);
static_assert(offsetof(HXLNVMeTargetInfo, FirmwareRevision) == 64 && offsetof(HXLNVMeTargetInfo, ControllerId) == 78);
static_assert(offsetof(HXLNVMeTargetInfo, Guid) == 80 && offsetof(HXLNVMeTargetInfo, Nqn) == 96);
static_assert(sizeof(HXLNVMeNamespaceInfo) == 4096);
static_assert(sizeof(HXLScmStatistics) == 216);
static_assert(sizeof(HXLSfpPageA0) == 256 && offsetof(HXLSfpPageA0, VendorName) == 20);
static_assert(offsetof(HXLSfpPageA0, PartNumber) == 40 && offsetof(HXLSfpPageA0, SerialNumber) == 68);
static_assert(offsetof(HXLSfpPageA0, BaseChecksum) == 63 && offsetof(HXLSfpPageA0, ExtChecksum) == 95);
static_assert(sizeof(HXLSfpPageA2) == 256 && offsetof(HXLSfpPageA2, Temperature) == 96);
static_assert(offsetof(HXLSfpPageA2, TxPower) == 102 && offsetof(HXLSfpPageA2, RxPower) == 104);
static_assert(sizeof(HXLLoopbackStatus) == 140 && offsetof(HXLLoopbackStatus, FrameLengthErrors) == 6);
static_assert(sizeof(HXLFlashLayoutEntry) == 8 && sizeof(HXLFlashLayout) == 16);
static_assert(offsetof(HXLFlashLayout, Count) == 4 && offsetof(HXLFlashLayout, Entries) == 8);
static_assert(sizeof(HXLActiveRegionsRecord) == 37);
static_assert(offsetof(HXLActiveRegionsRecord, ActiveNVMeParameters) == 5);
static_assert(sizeof(HXLFlashUpdateCapabilities) == 32);
static_assert(sizeof(HXLLockdownState) == 64 && offsetof(HXLLockdownState, LockdownCapable) == 20);
static_assert(offsetof(HXLLockdownState, FwUpdateDisableFlags) == 8 && offsetof(HXLLockdownState, MpiDisable) == 12);
static_assert(sizeof(HXLBoardTemperature) == 64 && offsetof(HXLBoardTemperature, SecondTemperature) == 2);
static_assert(sizeof(HXLSfpMailbox) == 32 && offsetof(HXLSfpMailbox, uMbx2) == 2);
#endif

#endif
