/* The library's exported interface. Records that cross to callers are byte-packed. */
#ifndef ZELTA_H
#define ZELTA_H

#include <stdint.h>

#include "vnhxl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The value is unsigned because most functions here return uint32_t. Some exported functions do
   not return a status at all: they return a pointer, a record by value or a uint8_t, so a zero
   from those must not be read as success. */
#define ZELTA_SUCCESS 0u
#define ZELTA_FUNCTION_NOT_APPLICABLE 36u

#pragma pack(push, 1)

/* --- the exported adapter tree ----------------------------------------------------------------
 * Adapters (one per serial number) -> physical ports -> protocol entries (one per FC or FCoE
 * port and virtual port), each holding a copy of the port's device record, its "device view".
 * Every record is allocated and freed by the library; callers only read it. */

/* The driver's discovered-target property, 153 bytes. */
typedef struct ZELTA_DISCTARGETPROPERTY {
    /* World wide names are kept as eight raw bytes in these records, never as a 64-bit integer, so
       comparing them takes memcmp over eight bytes and the host's byte order plays no part.
       Functions that take a name as const char* expect text instead. */
    uint8_t NodeName[8];         /* 0 */
    uint8_t PortName[8];         /* 8 */
    /* The three bytes together form the 24-bit Fibre Channel address: domain 0x01, area 0x02 and
       port 0x00 are stored as 01 02 00 and make 0x010200. */
    uint8_t PortId[3];           /* 16: domain, area, port */
    /* The three-byte PortId pushes this field to the odd offset 19. Under byte packing the
       compiler handles access through the member, but a plain uint16_t pointer to it would be
       misaligned, so copy the value out rather than keep its address. */
    uint16_t BusNumber;          /* 19 */
    uint16_t TargetId;           /* 21 */
    /* This numbering differs from that of TargetProtocolType below: an FCP target has 0 here and 1
       there, an NVMe target 1 here and 2 there. A constant meant for one field gives a wrong
       answer on the other. */
    uint8_t PortType;            /* 23: 0 FCP, 1 NVMe */
    uint8_t TargetState;         /* 24 */
    uint8_t Reserved1;           /* 25 */
    /* Zero is neither of the two listed protocols here, while in PortType zero means FCP. */
    uint8_t TargetProtocolType;  /* 26: 1 FCP, 2 NVMe */
    uint16_t LoopId;             /* 27 */
    uint16_t LunCount;           /* 29 */
    /* SAN congestion state of the target, as the driver reports it. */
    uint16_t ScmEventFlags;                  /* 31: bit 1 delivery, 2 link integrity, 3 peer congestion */
    /* The congestion fields from here to ScmSecondsSinceLastEvent mix 8, 16 and 32-bit members
       with no padding, so the 32-bit threshold lands at 35 and the period at 43. Reordering them
       would break the match with the driver's record. */
    uint16_t ScmLinkIntegrityEventType;      /* 33 */
    uint32_t ScmLinkIntegrityEventThreshold; /* 35: milliseconds */
    uint16_t ScmDeliveryReasonCode;          /* 39 */
    uint16_t ScmPeerCongestionEventType;     /* 41 */
    uint32_t ScmPeerCongestionEventPeriod;   /* 43: milliseconds */
    uint8_t ScmCurrentState;                 /* 47 */
    uint8_t ScmLinkIntegrityEvents;          /* 48 */
    uint8_t ScmVirtualLaneState;             /* 49 */
    uint8_t ScmIOThrottling;                 /* 50 */
    uint32_t ScmSecondsSinceLastEvent;       /* 51 */
    /* Fills the record up to its fixed size: 55 + 98 = 153. A field added before it has to be
       taken out of this array, or everything behind the property in ZELTATargetRecord moves. */
    uint8_t Reserved2[98];                   /* 55 */
} ZELTA_DISCTARGETPROPERTY;

/* Declared ahead because the types refer to each other: the list headers point to records, and a
   target record in turn embeds a LUN list header. */
struct ZELTALunRecord;
struct ZELTATargetRecord;

/* Header of a doubly linked list. Packed, it takes 4 + 8 + 8 = 20 bytes; with natural alignment
   four bytes of padding after Count would make it 24 and shift every field behind it in the target
   record. */
typedef struct ZELTALunList {
    uint32_t Count;
    struct ZELTALunRecord* First;
    struct ZELTALunRecord* Last;
} ZELTALunList;

/* This header is embedded by value in the device view, so copying a view copies only Count and the
   two pointers. The copy and the source then refer to the same target records, which is why
   freeing targets depends on whose view it is. */
typedef struct ZELTATargetList {
    uint32_t Count;
    struct ZELTATargetRecord* First;
    struct ZELTATargetRecord* Last;
} ZELTATargetList;

/* One LUN or NVMe namespace of a target, 385 bytes. */
typedef struct ZELTALunRecord {
    /* LUN numbers are 16 bits wide here, and the boot LUN fields of ZELTA_HBA_PARAMS have the same
       width. */
    uint16_t LunID;              /* 0 */
    uint8_t LunFoData;           /* 2 */
    uint8_t LunState[3];         /* 3 */
    /* In the standard SCSI layout the vendor is at bytes 8 to 15, the product at 16 to 31 and the
       revision at 32 to 35, so within this record the vendor text starts at 6 + 8 = 14. These
       texts are space-padded and have no terminator. */
    uint8_t LunInquiryData[36];  /* 6: standard INQUIRY data, the revision in its last 4 bytes */
    uint8_t LunFlag;             /* 42 */
    /* The identifier is binary and of variable length. LunWwulnLength tells how many of the 32
       bytes count, so compare or print by that length and not up to a zero byte. */
    uint8_t LunWwuln[32];        /* 43 */
    uint8_t LunWwulnLength;      /* 75 */
    uint64_t LunLastLba;         /* 76 */
    uint32_t LunBlockSize;       /* 84 */
    /* The three size words are not adjacent: the first is at 88, the other two follow the 256-byte
       device name at 348 and 352. They cannot be read as one array starting here. */
    uint32_t LunSizeWord1;       /* 88 */
    char LunOSDeviceName[256];   /* 92 */
    uint32_t LunSizeWord2;       /* 348 */
    uint32_t LunSizeWord3;       /* 352 */
    uint32_t LunPassivePath;     /* 356 */
    /* Test bit 0 with a mask of 0x01, because other bits may be set as well. This is a different
       field from LunFlag at offset 42, whose name differs by a single letter. */
    uint8_t LunFlags;            /* 360: bit 0 NVMe namespace */
    /* Eight bytes, where the revision in the INQUIRY data has four. A revision that fills the
       field leaves no room for a terminator, so a reader has to limit the length to 8. */
    char NvmeLunRevision[8];     /* 361 */
    /* Both links sit at odd offsets (369 and 377) because of the packing. Anything that inserts or
       removes a record has to keep Next, Prev and the header's First, Last and Count in step. */
    struct ZELTALunRecord* Next; /* 369 */
    struct ZELTALunRecord* Prev; /* 377 */
} ZELTALunRecord;

/* One discovered target of a port, 1491 bytes. */
typedef struct ZELTATargetRecord {
    /* As the first member it shares the record's address, so a pointer to the record can also be
       used as a pointer to the driver's 153-byte property. */
    ZELTA_DISCTARGETPROPERTY DiscTargetProperty; /* 0 */
    /* This field and the next three together have the shape of 36 bytes of standard INQUIRY data:
       8 + 8 + 16 + 4, from 153 up to 189. They have to stay adjacent and in this order for such
       data to map onto them. */
    uint8_t TargetInquiryHead[8];   /* 153 */
    char TargetVendorId[8];         /* 161 */
    char TargetProductId[16];       /* 169 */
    /* Like the vendor and product texts before it, this has exactly the width of the INQUIRY field
       and no space for a terminator. Print it with a precision, such as "%.4s", because the bytes
       that follow belong to another field. */
    char TargetRevision[4];         /* 185 */
    uint8_t TargetDataByte;         /* 189 */
    uint8_t TargetDataByte2;        /* 190 */
    uint16_t TargetAgentFlags;      /* 191 */
    /* 0x800 is bit 11, to be tested with a mask. The protocol can also be read from the property
       at the start of the record, but the values used there are plain numbers and not bits. */
    uint32_t TargetFlags;           /* 193: 0x800 NVMe target */
    uint32_t Reserved1;             /* 197 */
    /* A second loop ID besides DiscTargetProperty.LoopId at offset 27; both are 16 bits wide. Code
       that changes one has to consider the other. */
    uint16_t TargetLoopID;          /* 201 */
    uint16_t TargetSummaryWord;     /* 203 */
    uint32_t TargetAbilityFlags;    /* 205 */
    uint32_t WwulnOffset;           /* 209 */
    uint16_t CurrentLun;            /* 213 */
    /* Embedded by value, so a byte copy of a target record still points to the same LUN records. A
       real copy of a target has to duplicate the LUNs and relink them too. */
    ZELTALunList LunList;           /* 215 */
    uint32_t TargetType;            /* 235 */
    uint32_t TargetBeacon;          /* 239 */
    uint32_t SerialOffset;          /* 243 */
    /* The length is kept separately in TargetSerialLength, and at 64 characters there is no room
       for a terminator, so use that length, limited to 64, when copying. */
    char TargetSerialNumber[64];    /* 247 */
    uint32_t TargetSerialLength;    /* 311 */
    uint8_t SecurePortInfo[72];     /* 315 */
    uint8_t RemotePortInfo[64];     /* 387 */
    /* Makes up 1024 of the record's 1491 bytes, so most of the cost of copying a target lies here,
       also for a target that is not NVMe. */
    uint8_t NvmeTargetInfo[1024];   /* 451 */
    struct ZELTATargetRecord* Next; /* 1475 */
    struct ZELTATargetRecord* Prev; /* 1483 */
} ZELTATargetRecord;

/* The device view: a copy of the library's record of one port, 70224 bytes. */
typedef struct ZELTAHXLDevice {
    /* The record is about 70 KB, so pass it by pointer: a few by-value copies can use up a small
       thread stack. Functions taking a view expect this exact layout, whether the view is in the
       tree or is the caller's copy. */
    uint32_t DeviceStatus;                    /* 0 */
    uint32_t DeviceHandle;                    /* 4 */
    uint32_t DeviceNumber;                    /* 8: instance */
    HXLChipProperty DeviceChipProperty;       /* 12 */
    HXLDriverProperty DeviceDriverProperty;   /* 92 */
    HXLNodeProperty DeviceNodeProperty;       /* 194: WWNN first */
    /* The port name is at the start of this property, so it can be found at offset 582 of the
       view. The fabric names are deeper inside, at 582 + 66 = 648 and 582 + 74 = 656. */
    HXLPortProperty DevicePortProperty;       /* 582: WWPN first */
    HXLStatistics DeviceStatistics;           /* 728 */
    uint8_t Reserved1[12];                    /* 904 */
    uint32_t DeviceFlashSequenceNumber;       /* 916 */
    uint32_t DeviceFlashSequenceNumber2;      /* 920 */
    uint8_t Reserved2[8];                     /* 924 */
    /* Two NVRAM images of 512 bytes each, back to back: 932 + 512 = 1444 and 1444 + 512 = 1956.
       Being part of the view, they are as old as the copy they are in. */
    uint8_t DeviceInitialNVRAM[512];          /* 932 */
    uint8_t DeviceCurrentNVRAM[512];          /* 1444 */
    uint32_t DeviceFlags;                     /* 1956 */
    /* Only the list header is in the view; the target records are separate allocations. A view
       duplicated with memcpy or assignment shares them with its source until
       ZELTA_RefreshDeviceStats gives one of the two new ones. */
    ZELTATargetList TargetList;               /* 1960 */
    uint32_t BeaconState;                     /* 1980 */
    /* The odd length is needed: 1984 + 67593 = 69577, the offset of QoSValue. It also puts the
       fields behind it at odd offsets. A field carved out of this block has to shorten the block
       by its own size. */
    uint8_t Reserved3[67593];                 /* 1984: virtual-port slots and VSANs stay inside */
    uint32_t QoSValue;                        /* 69577 */
    uint32_t QoSType;                         /* 69581 */
    /* A constant byte behind the large reserved block, so a view whose byte at 69585 is not 0x55
       was not filled with this layout. */
    uint8_t Marker;                           /* 69585: 0x55 */
    uint8_t Reserved8;                        /* 69586 */
    uint64_t Reserved64;                      /* 69587 */
    uint32_t Reserved32;                      /* 69595 */
    uint8_t MpiConfigCached;                  /* 69599 */
    /* Raw bytes with the size of ZELTA_MPI_CONFIG_TABLE_PARAMS, 112, so the two sizes have to
       change together. The block ends at 69600 + 112 = 69712, where NVMeHostInfo starts. */
    uint8_t MpiConfigTableParams[112];        /* 69600 */
    /* Takes the remaining 70224 - 69712 = 512 bytes of the view. Its type comes from vnhxl.h, so a
       size change there shows up in the view's total size. */
    HXLNVMeHostInfo NVMeHostInfo;             /* 69712 */
} ZELTAHXLDevice;

/* Declared ahead so that the list headers can point to entries whose own definitions need those
   headers. */
struct AdapterEntry;
struct PhyPortEntry;
struct ProtocolEntry;

/* List headers, 20 bytes each. */
typedef struct AdapterEntryList {
    /* The counts of the three tree headers are signed, while those of the target and LUN lists are
       unsigned. Loops that share an index between the two kinds need a conversion to avoid
       mixed-sign comparisons. */
    int32_t Count;
    struct AdapterEntry* First;
    struct AdapterEntry* Last;
} AdapterEntryList;

typedef struct PhyPortList {
    int32_t Count;
    struct PhyPortEntry* First;
    struct PhyPortEntry* Last;
} PhyPortList;

/* Adapter and port entries refer to the header of the level below by pointer, not by value as the
   device view does with its target list. Going down a level therefore takes two steps: first to
   the header, then to its First. */
typedef struct ProtocolList {
    int32_t Count;
    struct ProtocolEntry* First;
    struct ProtocolEntry* Last;
} ProtocolList;

/* One port or virtual port, 70255 bytes. */
typedef struct ProtocolEntry {
    /* The two names are repeated at the front of the entry, so a port can be found without going
       into the view. The same names are also in the view, at entry offsets 16 + 194 = 210 and 16 +
       582 = 598. */
    uint8_t WWNN[8];              /* 0 */
    uint8_t WWPN[8];              /* 8 */
    /* Held by value, so the address of this member is what the port functions take as their view,
       and it lives only as long as the entry does. It starts at 16 and ends at 16 + 70224 = 70240. */
    ZELTAHXLDevice Device;        /* 16 */
    /* Bus, device and function together give the port's PCI address: 5, 0 and 1 stand for 05:00.1.
       The function number is what tells ports of one card on the same bus and device apart. */
    uint8_t BusNumber;            /* 70240 */
    uint8_t DeviceNumber;         /* 70241: PCI device number */
    uint8_t FunctionNumber;       /* 70242 */
    uint32_t ProtocolType;        /* 70243: 1 converged adapter (FCoE), 0 Fibre Channel */
    /* The tree's lists are singly linked, without the Prev link that targets and LUNs have, so an
       entry can be unlinked only with its predecessor at hand. */
    struct ProtocolEntry* Next;   /* 70247 */
} ProtocolEntry;

/* One physical port, 19 bytes. */
typedef struct PhyPortEntry {
    /* The entry has no PCI function number, because one physical port can have several protocol
       entries and each of those carries its own. */
    uint8_t PortNumber;           /* 0 */
    uint8_t PciBusNumber;         /* 1 */
    uint8_t PciDeviceNumber;      /* 2 */
    /* Points to a separately allocated header at the unaligned offset 3. Header and entries belong
       to the library and are not for callers to free or relink. */
    ProtocolList* Protocols;      /* 3 */
    struct PhyPortEntry* Next;    /* 11 */
} PhyPortEntry;

/* One adapter card, 400 bytes. */
typedef struct AdapterEntry {
    /* Acts as the key of the adapter list, since there is one entry per serial number: ports that
       report the same number belong to the same card. */
    char SerialNumber[32];          /* 0 */
    uint32_t AdapterType;           /* 32 */
    char Manufacturer[80];          /* 36 */
    uint16_t VendorID;              /* 116 */
    uint16_t SubVendorID;           /* 118 */
    uint16_t SubSystemID;           /* 120 */
    /* The bus number is 16 bits wide here and 8 bits in the port and protocol entries, so convert
       before comparing them. */
    uint16_t PciBusNumber;          /* 122 */
    /* The version fields of an adapter are texts of fixed 32-byte width. Comparing two versions as
       strings orders "9.1" after "10.0", so a newer-or-older decision needs the parts parsed as
       numbers. */
    char FirmwareVersion[32];       /* 124 */
    char AdapterModel[32];          /* 156 */
    char FlashBIOSVersion[32];      /* 188 */
    char FCodeVersion[32];          /* 220 */
    char EFIVersion[32];            /* 252 */
    char FlashFirmwareVersion[32];  /* 284 */
    char FlashMultiBootVersion[32]; /* 316 */
    uint16_t ChipRevision;          /* 348 */
    /* Pads from 350 to 350 + 34 = 384, so both pointers behind it are at multiples of eight and
       the record ends at 400. */
    uint8_t Reserved[34];           /* 350 */
    PhyPortList* PhyPorts;          /* 384 */
    struct AdapterEntry* Next;      /* 392 */
} AdapterEntry;

/* The total is 8 + 3 * 256 + 128 + 4 * 4 = 920 bytes. The caller supplies the memory, so a caller
   built with a smaller layout would have its neighbouring data overwritten. */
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
    /* This single byte moves all the wider fields to odd offsets: 1, 3, 5, 9 and so on. Without
       packing, Architecture would be at 4 and MajorVersion at 8, so a caller that declares the
       record itself has to pack it too. */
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
    /* Completes the record: 28 + 132 = 160 bytes. */
    uint8_t Reserved[132];
} ZELTA_SYSTEM_INFO;

/* --- diagnostics ------------------------------------------------------------------------------ */

/* The diagnostic parameters: the defaults a port's tests start from, and the request of the
 * loopback and read/write buffer tests, which write some fields back. 144 bytes. */
typedef struct ZELTA_DIAG_DEFAULTS {
    uint32_t iAdapterNumber;        /* 0: instance number of the port */
    int32_t iNumberOfTest;          /* 4 */
    /* A 32-bit flag, unlike bDataIntegrity further down, which is 16 bits wide although its name
       has the same prefix. */
    int32_t bContinuousTest;        /* 8 */
    int32_t iTestType;              /* 12: on error 0 ignore, 1 stop, 2 loop */
    uint8_t Reserved1[4];           /* 16 */
    /* Only the low half counts, so 65537 (0x10001) acts as 1 and 65536 acts as 0. Keep the value
       between 1 and 65535 for a predictable number of iterations. */
    int32_t iTestIncrement;         /* 20: loopback iterations per call (low 16 bits) */
    /* Choice 4 goes together with acTestPattern, which carries the caller's eight bytes. As the
       loopback test writes the pattern it used back into the request, reusing the record for
       another run starts from those bytes and not from the ones first set. */
    int32_t iPatternType;           /* 24: 0 random, 1 CRPAT, 2 CJTPAT, 3 CSPAT, 4 user, 5 current */
    int32_t iLoopBackType;          /* 28: 0 to 5 */
    /* Also written back by the loopback test, so a caller that repeats a test with its own size
       should set it again before each call. */
    int32_t iDataSize;              /* 32 */
    uint16_t bDataIntegrity;        /* 36 */
    uint8_t Reserved2[2];           /* 38 */
    uint8_t acTestPattern[8];       /* 40 */
    /* With another value here the bytes behind it are not an exclusion list, so filling in port
       IDs without setting the tag excludes nothing. */
    uint8_t cExcludeListTag;        /* 48: 'D' when the exclusion list follows */
    /* Entries are packed without gaps: to exclude 0x010200 and 0x010300, store 01 02 00 01 03 00
       and then 00 00 00. Twenty entries use all 60 bytes and leave no room for the closing zeros,
       so a reader has to stop at the array's end as well. */
    uint8_t acExcludedPortIDs[60];  /* 49: up to 20 three-byte port IDs, ended by zeros */
    uint8_t Reserved3[14];          /* 109 */
    uint8_t ucConnectionMode;       /* 123: 1 point-to-point, 2 loop */
    uint8_t Reserved4[20];          /* 124 */
} ZELTA_DIAG_DEFAULTS;
/* Both request names are aliases of the defaults record and not separate types. The record
   returned by ZELTA_ResetToDefaultSettings can thus be adjusted and passed on directly, and a
   change to its layout affects both tests at once. */
typedef ZELTA_DIAG_DEFAULTS ZELTA_LOOPBACK_PARAMS;
typedef ZELTA_DIAG_DEFAULTS ZELTA_RWBUFFER_PARAMS;

/* The loopback test's result, 420 bytes. */
typedef struct LoopbackTestResult {
    /* Success is 1 in the firmware's word and not 0, so this field must not be compared with
       ZELTA_SUCCESS. */
    uint32_t iLoopbackTestStatus;   /* 0: the firmware's word (1 success, 2 parameter error, 3 loop
                                       down, 4 error); 1 API failure, 115 memory, 150 maintenance */
    char acStatusText[64];          /* 4 */
    uint32_t lCRCError;             /* 68 */
    uint32_t lDisparityError;       /* 72 */
    uint32_t lFrameLengthError;     /* 76 */
    /* Uses a numbering of its own, in which 0 is among the values, so do not apply the codes of
       iLoopbackTestStatus to it. */
    uint32_t iReturnCode;           /* 80: 0, 40, 41, 42 or 115 */
    char acMessage[256];            /* 84 */
    uint8_t Reserved1[64];          /* 340 */
    /* Pattern type and bytes are repeated in the result, so it can be read without the request. */
    uint32_t iPatternType;          /* 404 */
    uint8_t acTestPattern[8];       /* 408 */
    uint8_t Reserved2[4];           /* 416 */
} LoopbackTestResult;

/* The ECHO ELS test's counters and outcome; the caller clears it, the test adds to the counters. */
typedef struct ZELTA_ECHO_RESULT {
    /* Because the test adds to the counters, a second call on an uncleared record gives totals:
       two runs of 10 frames each leave 20. Clear the whole record first when one run's numbers are
       wanted. */
    uint32_t FrameSent;             /* 0 */
    uint32_t FrameReceived;         /* 4 */
    uint32_t ResponseLength;        /* 8 */
    /* Signed, while the two other outcome fields, ReturnCode and Status, are unsigned. */
    int32_t ElsEchoTestStatus;      /* 12: 0, 196 request failed, 197 response size mismatch */
    char ElsEchoTestMessage[64];    /* 16 */
    uint32_t ReturnCode;            /* 80 */
    uint32_t Status;                /* 84 */
    /* Replaced by each round and not summed, unlike the frame counters, so it cannot be divided by
       the number of frames to get an average. */
    uint32_t ElapsedTime;           /* 88: milliseconds of the last round */
} ZELTA_ECHO_RESULT;

/* The D-Port test's result, 240 bytes, the same record for its three versions. Switch-side values
 * are the firmware's, unchanged (latency and distance in the switch's big-endian order); the
 * power words are filled by the second version only. */
typedef struct ZELTA_DPORT_RESULT {
    uint32_t ResponseSize;                        /* 0 */
    uint32_t TestCapabilityBitMask;               /* 4 */
    /* Convert before use on a little-endian host: the bytes 00 00 01 F4 read directly give
       0xF4010000, and only after swapping 0x1F4 = 500. The same goes for LinkDistance. */
    uint32_t RoundTripLinkLatency;                /* 8 */
    uint32_t LinkDistance;                        /* 12 */
    uint8_t SwPort;                               /* 16 */
    uint8_t SwTestResult;                         /* 17 */
    /* From here on the switch's three tests follow one pattern of four bytes: type, result and a
       16-bit latency, starting at 18, 22 and 26. */
    uint8_t ElectricalLoopbackTestType;           /* 18 */
    uint8_t ElectricalLoopbackTestResult;         /* 19 */
    uint16_t ElectricalLoopbackMeasuredLatency;   /* 20 */
    uint8_t OpticalLoopbackTestType;              /* 22 */
    uint8_t OpticalLoopbackTestResult;            /* 23 */
    uint16_t OpticalLoopbackTestMeasuredLatency;  /* 24 */
    uint8_t LinkTrafficTestType;                  /* 26 */
    uint8_t LinkTrafficTestResult;                /* 27 */
    uint16_t LinkTrafficTestMeasuredLatency;      /* 28 */
    uint8_t EnTestResult;                         /* 30 */
    uint8_t EnTestResultBlockSize;                /* 31 */
    uint32_t ErrorStats;                          /* 32 */
    uint8_t HBAPortName[8];                       /* 36 */
    uint8_t HBAPortId[3];                         /* 44 */
    /* Fills the byte behind the three-byte port ID, so HBAInstanceNo starts at 48. */
    uint8_t Reserved1;                            /* 47 */
    uint32_t HBAInstanceNo;                       /* 48 */
    uint32_t HBAPort;                             /* 52 */
    /* One byte carries both the adapter's verdict and the library's failure codes, so look for 3,
       71, 79 and 115 before reading it as a test result. */
    uint8_t HBAOveralTestResult;                  /* 56: or 3, 71, 79, 115 on failure */
    /* The adapter's side has type and result pairs without a latency, two bytes per test, so the
       four-byte pattern of the switch's side does not apply here. */
    uint8_t HBAElectricalLoopbackTestType;        /* 57 */
    uint8_t HBAElectricalLoopbackTestResult;      /* 58 */
    uint8_t HBAOpticalLoopbackTestType;           /* 59 */
    uint8_t HBAOpticalLoopbackTestResult;         /* 60 */
    uint8_t HBALinkTrafficTestType;               /* 61 */
    uint8_t HBALinkTrafficTestResult;             /* 62 */
    uint8_t Reserved2;                            /* 63 */
    /* The form is that of the C library's ctime: 24 characters and a newline, so 26 bytes with the
       terminator. Strip the newline before placing the text inside a line. */
    char StartTime[64];                           /* 64: "Thu Dec 31 12:00:00 2026\n" */
    char StopTime[64];                            /* 128 */
    uint16_t Mbx1;                                /* 192 */
    uint16_t Mbx2;                                /* 194 */
    /* Since only one version of the test fills the power words, a value found here after another
       version is not a measurement. */
    uint16_t SwRxPower;                           /* 196 */
    uint16_t SwTxPower;                           /* 198 */
    uint8_t HBAExtraTestType;                     /* 200 */
    uint8_t HBAExtraTestResult;                   /* 201 */
    /* The adapter's counterpart of the switch's power words, under the same limit on which version
       fills it. */
    uint16_t HBARxPower;                          /* 202 */
    uint16_t HBATxPower;                          /* 204 */
    uint8_t Reserved3[34];                        /* 206 */
} ZELTA_DPORT_RESULT;
/* The three versions share one type, so the compiler accepts a result of one where another is
   expected. The caller has to remember which function filled the record. */
typedef ZELTA_DPORT_RESULT ZELTA_DPORT_RESULT_EX;
typedef ZELTA_DPORT_RESULT ZELTA_DPORT_RESULT_V2;

/* One node of the read/write buffer test's result list, 4744 bytes. */
typedef struct ZELTA_RWBUFFER_RESULT {
    /* The record has two pairs of status and text: this one with acReadWriteBufferTestMessage, and
       iStatus with acStatus. Show a text only with the number of its own pair. */
    int32_t iReadWriteBufferTestStatus;      /* 0 */
    char acReadWriteBufferTestMessage[256];  /* 4 */
    uint32_t iLoopID;                        /* 260 */
    uint8_t acPortID[3];                     /* 264 */
    /* One byte of filler, so the counters behind it start at 268. */
    uint8_t Reserved1;                       /* 267 */
    uint32_t lDataMiscompare;                /* 268 */
    uint32_t lLinkFailure;                   /* 272 */
    uint32_t lSyncLoss;                      /* 276 */
    uint32_t lSignalLoss;                    /* 280 */
    uint32_t lInvalidCRC;                    /* 284 */
    uint32_t iStatus;                        /* 288 */
    char acStatus[256];                      /* 292 */
    uint8_t Reserved2[68];                   /* 548 */
    uint8_t acNodeWWN[8];                    /* 616 */
    uint8_t acPortWWN[8];                    /* 624 */
    /* The received and sent data are kept side by side in full, which allows a miscompare to be
       located byte by byte. ReceivedDataSize is needed to know how far the received data goes;
       limit it to 2048 when looping. */
    uint8_t ReceivedData[2048];              /* 632 */
    uint8_t SentData[2048];                  /* 2680 */
    uint32_t ReceivedDataSize;               /* 4728 */
    /* Moves Next to 4736, a multiple of eight, even though the packing would not require it. */
    uint8_t Reserved3[4];                    /* 4732 */
    /* Nodes belong to the list returned by the test, and ZELTA_FreeRWBufferTestResultList takes
       the list as a whole. Copy out what is needed before that call and do not free single nodes. */
    struct ZELTA_RWBUFFER_RESULT* Next;      /* 4736 */
} ZELTA_RWBUFFER_RESULT;

/* The data center bridging settings of a converged port, 112 bytes. Fields the family's table
 * does not name keep what the caller put there. */
typedef struct ZELTA_MPI_CONFIG_TABLE_PARAMS {
    /* Because fields that the family's table does not name keep the caller's bytes, clear the
       record before a read; otherwise old contents cannot be told from settings. */
    uint32_t AccessPort;          /* 0: the port read, 0 for the adapter's first */
    uint32_t DCBXEnable;          /* 4 */
    uint32_t SANPriorityCoS;      /* 8: FCoE priority */
    uint32_t Reserved1;           /* 12 */
    uint32_t PauseConfiguration;  /* 16 */
    /* This field and the next do not follow the keep-the-caller's-bytes rule: a read sets them to
       fixed values, so nothing can be carried through them. */
    uint32_t Reserved2;           /* 20: 2500 after every read */
    uint32_t Reserved3;           /* 24: 0 after every read */
    uint32_t FCoEStrictPriMode;   /* 28 */
    uint32_t FCoELinkBW;          /* 32 */
    uint32_t FCoEBWRefresh;       /* 36 */
    uint32_t NICBWRefresh;        /* 40 */
    uint32_t Willing;             /* 44 */
    /* The index is the group number: GroupBW[3] = 40 gives group 3 forty percent. Each share is
       one byte. */
    uint8_t GroupBW[8];           /* 48: bandwidth percentage of DCBX groups 0 to 7 */
    /* The range is that of the three-bit Ethernet priority. It is one byte wide, while the FCoE
       priority above is a 32-bit field. */
    uint8_t ISCSIPriorityCoS;     /* 56: 0-7 */
    uint8_t Reserved4[55];        /* 57 */
} ZELTA_MPI_CONFIG_TABLE_PARAMS;

#pragma pack(pop)

/* An alarm callback: device instance, 0, the port's notification status word, 0. */
typedef void (*ZELTA_ALARM_CALLBACK)(uint32_t instance, uint32_t reserved, uint32_t status, uint64_t reserved64);


/* All functions here have C linkage, so a name can exist only once, whatever its parameters. A
   variant with other parameters therefore needs its own name, as with ZELTA_DiagnosticDPortTestEX
   and ZELTA_FCGetBBCSupportInfoEx. */
uint32_t ZELTA_Initialize(uint32_t flags, const char* dataDirectory);
uint32_t ZELTA_Uninitialize(void);
uint32_t ZELTA_RefreshData(void);
uint32_t ZELTA_UpdateBackupAdapterList(void);
uint32_t ZELTA_SwapBackupToMainAdapterList(void);
void ZELTA_COMInitByAnotherModule(void);
uint32_t ZELTA_SetToolID(uint8_t toolId);
/* Each part is a single byte, so values run from 0 to 255; a build number of 256 would arrive as
   0. */
uint32_t ZELTA_SetToolVersion(uint8_t major, uint8_t minor, uint8_t patch, uint8_t build);
/* The caller owns the record, and no size is passed along, so it has to be the full 920 bytes. */
uint32_t ZELTA_GetHostInfo(ZELTA_HOST_INFO* hostInfo);
uint32_t ZELTA_GetSystemInfo(ZELTA_SYSTEM_INFO* systemInfo);
uint32_t ZELTA_DidConfigChange(void);
uint32_t ZELTA_ResetConfigChange(void);
uint32_t ZELTA_GetAdapterCount(void);
/* The way to a port's view goes through list->First, then PhyPorts->First, Protocols->First and
   finally the address of Device, with Next giving the siblings at each level. The tree remains the
   library's, so do not free it, and fetch it again instead of keeping pointers across calls that
   may rebuild it. */
AdapterEntryList* ZELTA_GetAdapterList(void);
/* The callback has to match ZELTA_ALARM_CALLBACK exactly: the instance is its first argument and
   the status word its third. Keep the same function pointer for
   ZELTA_UnRegisterAlarmNotificationCallback, which takes no other handle. */
uint32_t ZELTA_RegisterAlarmNotificationCallback(ZELTA_ALARM_CALLBACK callback);
uint32_t ZELTA_UnRegisterAlarmNotificationCallback(ZELTA_ALARM_CALLBACK callback);

/* --- records owned by the interface -------------------------------------------------------- */
#pragma pack(push, 1)

/* Board temperature of an adapter, 64 bytes, zeroed by the caller. Status: 0 read, 600 the
 * buffer was refused, 601 the adapter or the read failed, 603 the firmware cannot tell, 604 the
 * adapter cannot tell, 115 no memory, 120 the driver cannot tell; Reason: 7 adapter not supported,
 * 8 driver without the feature. */
typedef struct ZELTA_BOARD_TEMPERATURE {
    /* Look at Status first: a reading counts only when Status is 0. As the caller zeroes the
       record, a temperature of 0 may simply mean that nothing was stored. */
    uint16_t Temperature;        /* 0 */
    uint16_t SecondTemperature;  /* 2 */
    /* Adds detail to Status and uses separate numbers, so 7 and 8 here have nothing to do with the
       codes in Status. */
    uint16_t Reason;             /* 4 */
    uint8_t Reserved1[4];        /* 6 */
    uint16_t Status;             /* 10 */
    uint8_t Reserved2[52];       /* 12 */
} ZELTA_BOARD_TEMPERATURE;

/* Lockdown state of a port, 15 bytes: three flags, then the status of each query. */
typedef struct ZELTA_LOCKDOWN_STATUS {
    /* Each flag has its own query and its own status further down, so one may be valid while
       another is not. Read bFW, for example, only after bFWRetVal shows success; a zero flag alone
       does not prove that the port is unlocked. */
    uint8_t bConfig;        /* 0 */
    uint8_t bFW;            /* 1 */
    uint8_t bMPI;           /* 2 */
    /* Three one-byte flags come first, so the 32-bit statuses are at 3, 7 and 11, all unaligned. */
    uint32_t bConfigRetVal; /* 3 */
    uint32_t bFWRetVal;     /* 7 */
    uint32_t bMPIRetVal;    /* 11 */
} ZELTA_LOCKDOWN_STATUS;

/* One named counter, 264 bytes: the firmware private statistics and the DCE statistics tables
 * are arrays of these, freed with ZELTA_FreeMem. */
typedef struct ZELTA_FW_PRIVATE_STATS {
    /* Tables are plain arrays with a stride of 264 bytes, so 10 counters take 2640. There is no
       end marker in the layout, and the count returned beside the table is what limits the loop. */
    char Name[256];  /* 0 */
    uint64_t Value;  /* 256 */
} ZELTA_FW_PRIVATE_STATS;
/* The same record under another name, so code that prints one table can print the other. The two
   functions differ in the type of the count, though: uint32_t for the private statistics and
   int32_t for the DCE statistics. */
typedef ZELTA_FW_PRIVATE_STATS ZELTA_DCE_STATISTICS;

/* FCoE parameters of a port, 26 bytes, in the order the driver reports them. */
typedef struct ZELTA_FCOE_GENERAL_INFO {
    uint32_t VlanId;      /* 0 */
    uint32_t FipFlags;    /* 4 */
    /* The two parts have 4 + 2 = 6 bytes, the length of an Ethernet address. The 16-bit half moves
       MpiVersion to offset 14, which is not a multiple of four. */
    uint32_t MacHigh;     /* 8 */
    uint16_t MacLow;      /* 12 */
    uint32_t MpiVersion;  /* 14 */
    uint16_t MpiSub;      /* 18 */
    uint32_t PhyVersion;  /* 20 */
    uint16_t PhySub;      /* 24 */
} ZELTA_FCOE_GENERAL_INFO;

/* A port's NVRAM parameters as callers exchange them, 287 bytes (callers may pass more).
 * Integers little-endian; a port name is eight bytes, byte 0 first. */
typedef struct ZELTA_HBA_PARAMS {
    /* Most switches take a full 32-bit field, so setting one means writing four bytes. No size or
       version is stored in the record, which is why its offsets are fixed and checked one group at
       a time at the end. */
    uint32_t DataRate;                       /* 0 */
    uint32_t ConnectionOptions;              /* 4 */
    uint32_t EnableFibreChannelTapeSupport;  /* 8 */
    uint32_t MaxLunsPerTarget;               /* 12 */
    uint32_t EnableHardLoopId;               /* 16 */
    uint32_t HardLoopId;                     /* 20 */
    uint32_t FrameSize;                      /* 24 */
    uint32_t EnableLipReset;                 /* 28 */
    uint32_t EnableLipFullLogin;             /* 32 */
    uint32_t EnableTargetReset;              /* 36 */
    uint32_t EnableExtendedLogging;          /* 40 */
    uint32_t LoopResetDelay;                 /* 44 */
    uint32_t LoginRetryCount;                /* 48 */
    uint32_t PortDownRetryCount;             /* 52 */
    uint32_t ExecutionThrottle;              /* 56 */
    uint32_t LinkDownError;                  /* 60 */
    uint32_t FastErrorReporting;             /* 64 */
    uint32_t OperationMode;                  /* 68 */
    uint32_t InterruptDelayTimer;            /* 72 */
    uint32_t LinkDownTimeout;                /* 76 */
    uint32_t EnableFibreChannelConfirm;      /* 80 */
    uint32_t HbaBind;                        /* 84 */
    uint32_t Enable64BitsAddressing;         /* 88 */
    uint32_t EnableFastCommandPosting;       /* 92 */
    uint32_t RIOMode;                        /* 96 */
    uint32_t DisableBIOS;                    /* 100 */
    uint32_t EnableSelectableBoot;           /* 104 */
    /* A boot target is described by its node name, port name and LUN. The alternates further down
       have only a port name and a LUN. */
    uint8_t BootNodeName[8];                 /* 108 */
    uint8_t BootPortName[8];                 /* 116 */
    uint16_t BootLunNumber;                  /* 124 */
    uint16_t BootTargetID;                   /* 126 */
    uint32_t EnableSelectiveLogin;           /* 128 */
    uint32_t EnableAltBootDevice;            /* 132 */
    uint32_t EnableBootOrderList;            /* 136 */
    uint32_t EnableSelectiveLUN;             /* 140 */
    uint32_t ForceWorldLogin;                /* 144 */
    uint32_t RecvOutOfOrderDataBit;          /* 148 */
    uint32_t SubSystemVendorID0;             /* 152 */
    uint32_t SubSystemDeviceID0;             /* 156 */
    uint32_t SubSystemVendorID1;             /* 160 */
    uint32_t SubSystemDeviceID1;             /* 164 */
    /* Alternates 1 to 3 take 12 bytes each, 8 for the name, 2 for the LUN and 2 reserved, and
       start at 168, 180 and 192. Alternates 4 to 7 have no reserved bytes and take 10, so one loop
       with a single stride cannot cover all seven. */
    uint8_t Alt1BootPortName[8];             /* 168 */
    uint16_t Alt1BootLunNumber;              /* 176 */
    uint8_t Reserved178[2];                  /* 178 */
    uint8_t Alt2BootPortName[8];             /* 180 */
    uint16_t Alt2BootLunNumber;              /* 188 */
    uint8_t Reserved190[2];                  /* 190 */
    uint8_t Alt3BootPortName[8];             /* 192 */
    uint16_t Alt3BootLunNumber;              /* 200 */
    uint8_t Reserved202[2];                  /* 202 */
    uint32_t DescendingLoopIDSearch;         /* 204 */
    uint32_t EnableLRBit;                    /* 208 */
    uint32_t EnableFabricAssignWWN;          /* 212 */
    uint32_t EnableFabricAssignBootLun;      /* 216 */
    uint32_t EnableDport;                    /* 220 */
    uint32_t EnableDistanceSupport;          /* 224 */
    uint32_t MinSpeed;                       /* 228 */
    uint32_t PreferFCP;                      /* 232 */
    uint32_t DisableSCM;                     /* 236 */
    /* From here on switches are single bytes; writing four bytes as for the fields above would run
       over the reserved bytes and, for the last three switches, into the fields behind them. */
    uint8_t NVMeEnable;                      /* 240 */
    uint8_t Reserved241[3];                  /* 241 */
    /* The second group of alternates starts here with a stride of 10: 244, 254, 264 and 274. The
       last LUN is at 282 and ends at 284, where PortDisableState begins. */
    uint8_t Alt4BootPortName[8];             /* 244 */
    uint16_t Alt4BootLunNumber;              /* 252 */
    uint8_t Alt5BootPortName[8];             /* 254 */
    uint16_t Alt5BootLunNumber;              /* 262 */
    uint8_t Alt6BootPortName[8];             /* 264 */
    uint16_t Alt6BootLunNumber;              /* 272 */
    uint8_t Alt7BootPortName[8];             /* 274 */
    uint16_t Alt7BootLunNumber;              /* 282 */
    uint8_t PortDisableState;                /* 284 */
    uint8_t EnableFabricPriority;            /* 285 */
    /* Last byte of the record, at 286. Callers may pass a larger buffer, but only the first 287
       bytes have a meaning defined here. */
    uint8_t EnableVirtualLane;               /* 286 */
} ZELTA_HBA_PARAMS;

/* One NVMe boot drive, 284 bytes. */
typedef struct DriveEntry {
    uint8_t WWNN[8];         /* 0: the target port's node name */
    uint8_t WWPN[8];         /* 8 */
    /* Within a drive entry the namespace and controller are plain little-endian integers, while
       the two names before them are byte strings with byte 0 first. */
    uint32_t NamespaceId;    /* 16 */
    uint16_t ControllerId;   /* 20 */
    uint8_t Reserved22[2];   /* 22 */
    /* An entry keeps its place in the boot order even when it is not enabled, so a reader should
       check the flag and not take a filled-in name as a sign of use. */
    uint8_t Flags;           /* 24: 1 enabled */
    uint8_t Reserved25[3];   /* 25 */
    /* NVMe limits a qualified name to 223 bytes, so a valid name and its terminator fit into the
       256. */
    char NQN[256];           /* 28: the subsystem's qualified name, NUL-terminated */
} DriveEntry;

/* A port's NVMe boot parameter block, 2560 bytes, little-endian. */
typedef struct FcNVMeBootParams {
    uint32_t Signature;          /* 0: "VNVM" */
    uint32_t Version;            /* 4 */
    /* Counted in bytes, while the flash memo block's Length counts 32-bit words. As the checksum
       works on whole words, the value has to be a multiple of four, and it must not exceed the
       2560 bytes of the block. */
    uint32_t Length;             /* 8: bytes the checksum covers */
    /* Set this last: add up the other covered words and store the negated sum modulo 2^32. If they
       add up to 5, the checksum is 0xFFFFFFFB, and the total wraps to 0. Any later change to a
       covered field, Length included, needs a new checksum. */
    uint32_t Checksum;           /* 12: makes the 32-bit words of the first Length bytes sum to 0 */
    /* The keyword struct is needed because the member has the same name as its type. Eight entries
       of 284 bytes take 2272, so HostNQN starts at 16 + 2272 = 2288. */
    struct DriveEntry DriveEntry[8]; /* 16: in boot order */
    char HostNQN[256];           /* 2288 */
    uint8_t HostId[16];          /* 2544 */
} FcNVMeBootParams;

/* A port's transceiver, 512 bytes: its identity page (I2C 0xA0), then its diagnostics page
 * (0xA2), as the adapter reads them. */
typedef struct ZELTA_SFP_DATA {
    /* Each page is 256 bytes, the size that one byte of I2C register address can reach. The two
       page types are defined in vnhxl.h, and both have to keep that size for the pair to make 512. */
    HXLSfpPageA0 PageA0;  /* 0 */
    HXLSfpPageA2 PageA2;  /* 256 */
} ZELTA_SFP_DATA;

/* One entry of a link status list (the port first, then its targets), 552 bytes; the list is the
 * caller's until it is freed with ZELTA_FreeLinkStatusResultList. */
typedef struct ZELTA_LINK_STATUS_RESULT {
    /* The codes are negative here, while iStatus further down uses positive ones beside -1. The
       two are separate outcomes, each with its own text. */
    int32_t iLinkStatus;                       /* 0: 0, -1, -11, -12 or -16 */
    char acLinkStatusMessage[64];              /* 4 */
    /* The value 128 marks the port's own entry, so it is a label and not an address on the loop. */
    int32_t iLoopID;                           /* 68: 128 for the port */
    uint8_t acPortID[3];                       /* 72 */
    uint8_t acNodeWWN[8];                      /* 75 */
    uint8_t acPortWWN[8];                      /* 83 */
    /* Seventeen bytes wide, one more than DevType in ZELTA_SCMR_STATS. The odd length brings the
       counters behind it to 108, a multiple of four. */
    char acDevType[17];                        /* 91: "Port", "FCP Disk", "NVMe Disk" or "Device" */
    uint32_t lControllerErrorCount;            /* 108 */
    uint32_t lDeviceErrorCount;                /* 112 */
    uint32_t lIOCount;                         /* 116 */
    uint32_t lMegabyteCount;                   /* 120 */
    uint32_t lLipResetCount;                   /* 124 */
    uint32_t lInterruptCount;                  /* 128 */
    /* These six counters, up to the invalid CRC count, come in the order of the Fibre Channel link
       error status block, so keep that order when mapping one onto the other. */
    uint32_t lLinkFailureCount;                /* 132 */
    uint32_t lLossOfSyncCount;                 /* 136 */
    uint32_t lLossOfSignalCount;               /* 140 */
    uint32_t lPrimitiveSeqProtocolErrorCount;  /* 144 */
    uint32_t lInvalidTranmissionWordCount;     /* 148 */
    uint32_t lInvalidCRCCount;                 /* 152 */
    int32_t iStatus;                           /* 156: 0, -1, 50 not present, 8 no adapter */
    char acStatus[256];                        /* 160 */
    /* In spite of its name this field carries data, the time stamp of the request, so it must not
       be reused as free space. */
    char acReserved[64];                       /* 416: time stamp of the request */
    uint8_t Reserved1[8];                      /* 480 */
    char acTimeStamp[56];                      /* 488 */
    /* Whole lists are released through ZELTA_FreeLinkStatusResultList. To keep an entry beyond
       that, copy its fields and do not hold on to this pointer. */
    struct ZELTA_LINK_STATUS_RESULT* Next;     /* 544 */
} ZELTA_LINK_STATUS_RESULT;

/* The congestion management profile: the NVRAM's disable switch (read only), whether the NVRAM's
 * (1) or the driver's (0) settings are active, and the policy (0 Monitor-Only, 1 Conservative,
 * 2 Moderate, 3 Aggressive). 3 bytes. */
typedef struct ZELTA_SCMR_PROFILE {
    /* Being read only, this switch cannot be changed by writing a profile back; the other two
       bytes are what a caller can set. */
    uint8_t DisableSCMR;  /* 0 */
    /* Decides whose policy the Profile byte belongs to. With 0 and Profile 2, the driver's
       settings are active with the Moderate policy. */
    uint8_t ControlFlag;  /* 1 */
    uint8_t Profile;      /* 2 */
} ZELTA_SCMR_PROFILE;

/* One entry of a congestion statistics list (the port first, then its targets), 968 bytes;
 * freed with ZELTA_FreeSCMRStatisticsList. */
typedef struct ZELTA_SCMR_STATS {
    /* Its fields are not in the order used by ZELTA_LINK_STATUS_RESULT: the names come first here
       and the status near the end, so the two lists need separate code even though both put the
       port before its targets. */
    uint8_t WWNN[8];                               /* 0 */
    uint8_t WWPN[8];                               /* 8 */
    uint32_t LoopID;                               /* 16 */
    uint8_t PortID[3];                             /* 20 */
    uint8_t Reserved1[5];                          /* 23 */
    char DevType[16];                              /* 28 */
    /* The port ID and the five reserved bytes lead to offset 44, so none of the 64-bit counters is
       aligned to eight. For a target's entry this counter and the next carry no information; do
       not add them into a total over targets. */
    uint64_t CongestionAlarm;                      /* 44: port only */
    uint64_t CongestionWarning;                    /* 52: port only */
    uint64_t ClearedCongestionCount;               /* 60 */
    uint64_t ThrottledDownCount;                   /* 68 */
    uint64_t ThrottledUpCount;                     /* 76 */
    uint64_t ReturnedBusyCount;                    /* 84 */
    uint64_t BottomOutCount;                       /* 92 */
    uint64_t LinkFailureCount;                     /* 100 */
    uint64_t LinkUnknownEvent;                     /* 108 */
    uint64_t LossOfSyncCount;                      /* 116 */
    uint64_t LossOfSignalCount;                    /* 124 */
    uint64_t PrimitiveSeqProtocolErrorCount;       /* 132 */
    uint64_t InvalidTransmissionWordCount;         /* 140 */
    uint64_t InvalidCRCCount;                      /* 148 */
    uint64_t LinkDeviceSpecificEvent;              /* 156 */
    uint64_t DeliveryFailureUnknownCount;          /* 164 */
    uint64_t DeliveryTimeoutCount;                 /* 172 */
    uint64_t DeliveryUnableToRouteCount;           /* 180 */
    uint64_t DeliveryFailureDeviceSpecificCount;   /* 188 */
    uint64_t PeerCongestionClearCount;             /* 196 */
    uint64_t PeerCongestionLostCreditCount;        /* 204 */
    uint64_t PeerCongestionCreditStallCount;       /* 212 */
    uint64_t PeerCongestionOversubscriptionCount;  /* 220 */
    uint64_t PeerCongestionDeviceSpecificCount;    /* 228 */
    uint64_t PUNClearCount;                        /* 236 */
    uint64_t PUNCount;                             /* 244 */
    uint64_t LinkUncorrectableFECCount;            /* 252 */
    uint8_t Reserved2[296];                        /* 260 */
    /* Check this per entry, as each one has its own status and message. Counters of an entry with
       a non-zero status should not be reported as real zeros. */
    uint32_t Status;                               /* 556: 0, 261, 262, 116 or 267 */
    char Message[256];                             /* 560 */
    char TimeStamp[32];                            /* 816 */
    uint8_t Reserved3[112];                        /* 848 */
    /* The list is built by ZELTA_GetSCMRStatisticsList and goes back as a whole to
       ZELTA_FreeSCMRStatisticsList. */
    struct ZELTA_SCMR_STATS* Next;                 /* 960 */
} ZELTA_SCMR_STATS;

#pragma pack(pop)

#pragma pack(push, 1)

/* The flash memo block: the first 48 bytes of the memo block region, little-endian. */
typedef struct SFlashMemoBlock {
    uint32_t Signature;           /* 0: "FMBS" */
    /* Twelve words of four bytes are the whole 48-byte record, the checksum word included. Passing
       this number on as a byte count would cover only the first 12 bytes. */
    uint32_t Length;              /* 4: 32-bit words the checksum covers (12) */
    uint32_t Version;             /* 8: 3, or 4 once an activation level is recorded */
    /* Covers the update time, tool fields and activation level too, so it has to be renewed after
       every change to any of them. */
    uint32_t Checksum;            /* 12 */
    uint8_t FfvVersion[4];        /* 16 */
    uint8_t MbiVersion[3];        /* 20: major, minor, subminor */
    uint8_t Reserved23;           /* 23 */
    /* All eight bytes are digits, such as "20260115", and ToolId follows directly without a
       terminator either. A string function would run on through both, so copy exactly 8 and 4
       characters and terminate the copy. */
    char BuildDate[8];            /* 24: "YYYYMMDD", no terminator */
    char ToolId[4];               /* 32: no terminator */
    /* The time is stored as separate numbers in local time, with no zone, so times written on
       machines in different zones cannot be put in order by these fields alone. */
    uint16_t UpdateYear;          /* 36: local time of the last update */
    uint8_t UpdateMonth;          /* 38 */
    uint8_t UpdateDay;            /* 39 */
    uint8_t UpdateHour;           /* 40 */
    uint8_t UpdateMinute;         /* 41 */
    uint8_t UpdateSecond;         /* 42 */
    /* 0xFF is also what erased flash reads as, so treat it as "no level" and not as level 255. */
    uint8_t ActivationLevel;      /* 43: 0xFF when never set */
    uint8_t ToolVersion[4];       /* 44 */
} SFlashMemoBlock;

/* An image status record: the first 16 bytes of an image status region. */
typedef struct SImageStatus {
    uint8_t Flags;                /* 0: bit 0 this set is active */
    /* Directly behind the one-byte flags and so at the unaligned offset 1. The order of the bytes
       matters, since the record is an image of what is in flash. */
    uint16_t GenerationNumber;    /* 1 */
    uint8_t VersionMajor;         /* 3 */
    uint8_t VersionMinor;         /* 4 */
    /* One bit per component: with 0x05, the components of bits 0 and 2 are in set 2. It has this
       meaning in auxiliary records only, so know the kind of record before using it. */
    uint8_t ComponentsBitMap;     /* 5: auxiliary records; a set bit: set 2 holds the component */
    uint8_t Reserved6;            /* 6 */
    uint8_t ToolId;               /* 7: auxiliary records */
    /* The 16 bytes are summed as four 32-bit words with overflow ignored. If the other three add
       up to 0x10, this word is 0xFFFFFFF0. Changing a flag or the generation number without
       recomputing it makes the record invalid. */
    uint32_t CheckSum;            /* 8: the four words sum to 0 */
    uint32_t Signature;           /* 12 */
} SImageStatus;

/* Versions of an adapter's flash components, or of a Turo image file; 252 bytes. */
typedef struct ZELTA_FLASH_COMPONENT_VERSIONS {
    /* Versions here are raw bytes, one per part, while VNFUFlashVersions below holds texts. The
       layout has to be read by offset because the gaps between versions are not uniform. */
    uint8_t MbiVersion[3];        /* 0 */
    uint8_t FfvVersion[4];        /* 3 */
    /* Month and day come before the year here, as separate numbers, while the memo block keeps the
       date as the text "YYYYMMDD". "20260115" corresponds to month 1, day 15 and year 2026. */
    uint8_t BuildMonth;           /* 7 */
    uint8_t BuildDay;             /* 8 */
    uint8_t Reserved9;            /* 9 */
    uint16_t BuildYear;           /* 10 */
    uint8_t Reserved12[7];        /* 12 */
    /* Four-part versions with two reserved bytes start here and repeat every 6 bytes: 19, 25, 31,
       37 and 43. The MPI versions at 49 and 55 keep that stride but have three parts and three
       reserved bytes. */
    uint8_t PepFwVersion[4];      /* 19 */
    uint8_t Reserved23[2];        /* 23 */
    uint8_t PepSoftRomVersion[4]; /* 25 */
    uint8_t Reserved29[2];        /* 29 */
    uint8_t PepBoardConfigVersion[4]; /* 31 */
    uint8_t Reserved35[2];        /* 35 */
    uint8_t FwPreloadVersion[4];  /* 37 */
    uint8_t Reserved41[2];        /* 41 */
    uint8_t FcBoardConfigVersion[4]; /* 43 */
    uint8_t Reserved47[2];        /* 47 */
    uint8_t MpiFwVersion[3];      /* 49 */
    uint8_t Reserved52[3];        /* 52 */
    uint8_t MpiSoftRomVersion[3]; /* 55 */
    uint8_t Reserved58[3];        /* 58 */
    uint8_t PcieSerdesVersion[4]; /* 61 */
    uint8_t Reserved65[2];        /* 65 */
    uint8_t FcSoftRomVersion[4];  /* 67 */
    uint8_t Reserved71[2];        /* 71 */
    /* The stride changes to 5 bytes, three parts and two reserved, and stays so for 73, 78, 83,
       88, 93, 98 and 103. Code that walks the versions with one step size would go wrong from this
       point on. */
    uint8_t RiscFwVersion[3];     /* 73 */
    uint8_t Reserved76[2];        /* 76 */
    uint8_t BiosVersion[3];       /* 78 */
    uint8_t Reserved81[2];        /* 81 */
    uint8_t FCodeVersion[3];      /* 83 */
    uint8_t Reserved86[2];        /* 86 */
    uint8_t EfiVersion[3];        /* 88 */
    uint8_t Reserved91[2];        /* 91 */
    uint8_t ExpBiosVersion[3];    /* 93 */
    uint8_t Reserved96[2];        /* 96 */
    uint8_t ExpFCodeVersion[3];   /* 98 */
    uint8_t Reserved101[2];       /* 101 */
    uint8_t ExpEfiVersion[3];     /* 103 */
    uint8_t Reserved106[7];       /* 106 */
    /* Again another spacing: three parts and one reserved byte, at 113 and 117. */
    uint8_t CrbInitVersion[3];    /* 113 */
    uint8_t Reserved116;          /* 116 */
    uint8_t PegtuneVersion[3];    /* 117 */
    uint8_t Reserved120;          /* 120 */
    uint8_t ActivationLevel;      /* 121 */
    uint8_t IltTableVersion;      /* 122 */
    /* Fills up to 123 + 129 = 252 bytes. */
    uint8_t Reserved123[129];     /* 123 */
} ZELTA_FLASH_COMPONENT_VERSIONS;

/* Versions of the converged adapters' flash components, of an adapter or of an image file:
 * NUL-terminated texts, empty when the version is absent. */
#define VNFU_VERSION_TEXT_SIZE 24
/* Twenty texts of 24 bytes make 480, so a version can have at most 23 characters. Each text has
   its own terminator, and a first character of NUL means the component is absent. Changing the
   size macro would change every offset. */
typedef struct VNFUFlashVersions {
    char MultiBootVersion[VNFU_VERSION_TEXT_SIZE];      /* 0 */
    char MultiBootVersionF2[VNFU_VERSION_TEXT_SIZE];    /* 24 */
    char FCFirmwareVersion[VNFU_VERSION_TEXT_SIZE];     /* 48 */
    char FCoEFirmwareVersion[VNFU_VERSION_TEXT_SIZE];   /* 72 */
    char NICFirmwareVersion[VNFU_VERSION_TEXT_SIZE];    /* 96 */
    /* From here the boot code versions form a grid: BIOS, FCode and EFI in that order, for NIC,
       FC, FCoE and iSCSI in turn. They stay in step at 72 bytes per function: 120, 192, 264 and
       336. */
    char NicBiosBoot[VNFU_VERSION_TEXT_SIZE];           /* 120 */
    char NicFCodeBoot[VNFU_VERSION_TEXT_SIZE];          /* 144 */
    char NicEFIBoot[VNFU_VERSION_TEXT_SIZE];            /* 168 */
    char FCBiosBoot[VNFU_VERSION_TEXT_SIZE];            /* 192 */
    char FCFCodeBoot[VNFU_VERSION_TEXT_SIZE];           /* 216 */
    char FCEFIBoot[VNFU_VERSION_TEXT_SIZE];             /* 240 */
    char FCoEBiosBoot[VNFU_VERSION_TEXT_SIZE];          /* 264 */
    char FCoEFCodeBoot[VNFU_VERSION_TEXT_SIZE];         /* 288 */
    char FCoEEFIBoot[VNFU_VERSION_TEXT_SIZE];           /* 312 */
    char iSCSIBiosBoot[VNFU_VERSION_TEXT_SIZE];         /* 336 */
    char iSCSIFCodeBoot[VNFU_VERSION_TEXT_SIZE];        /* 360 */
    char iSCSIEFIBoot[VNFU_VERSION_TEXT_SIZE];          /* 384 */
    char CRBInit[VNFU_VERSION_TEXT_SIZE];               /* 408 */
    char PegTune[VNFU_VERSION_TEXT_SIZE];               /* 432 */
    char BootLoader[VNFU_VERSION_TEXT_SIZE];            /* 456 */
} VNFUFlashVersions;

#pragma pack(pop)

/* Records of the configuration, diagnostics and flash code that cross the interface unchanged. */
struct SFlashMemoBlock;
struct ZELTA_FLASH_COMPONENT_VERSIONS;

/* Alias kinds of ZELTA_GetFCAdapterAlias and ZELTA_SetFCAdapterAlias. */
#define ZELTA_ALIAS_ADAPTER 0
#define ZELTA_ALIAS_PORT 1

/* --- port operations ------------------------------------------------------------------------
 * "view" is the caller's device view (normally the one in a ProtocolEntry of the tree; a copy
 * serves as well). Results are status codes unless noted. */

/* Flash, configuration files and NVRAM. */
uint32_t ZELTA_GetFCAdapterDecription(ZELTAHXLDevice* view, char* text, int32_t size);
uint32_t ZELTA_doOptionROMUpdate(ZELTAHXLDevice* view, const char* imageFile, int32_t flag);
uint32_t ZELTA_UpdateAdapterNVRAMFromFile(ZELTAHXLDevice* view, const char* file);
uint32_t ZELTA_UpdateAdapterFirmwareTableFromFile(ZELTAHXLDevice* view, const char* file);
uint32_t ZELTA_UpdateSpecificFlashRegionFromFile(ZELTAHXLDevice* view, const char* file);
uint32_t ZELTA_UpdateAdapterMpiCfgFromDatFile(ZELTAHXLDevice* view, const char* file);
uint32_t ZELTA_UpdateAdapterPEPCfgFromFile(ZELTAHXLDevice* view, const char* file);
uint32_t ZELTA_SaveAdapterSerdesRegionToFile(ZELTAHXLDevice* view, const char* file);
uint32_t ZELTA_SaveAdapterFirmwareTableToFile(ZELTAHXLDevice* view, const char* file);
uint32_t ZELTA_SaveAdapterMpiCfgToDatFile(ZELTAHXLDevice* view, const char* file);
uint32_t ZELTA_SaveSingleAdapterNVRAMToFile(ZELTAHXLDevice* view, const char* file);
uint32_t ZELTA_RestoreDefaultNVRAM(ZELTAHXLDevice* view);
uint32_t ZELTA_GetHBAParamsInfo(ZELTAHXLDevice* view, struct ZELTA_HBA_PARAMS* params, uint64_t second,
                                int32_t copySelector);
/* The record carries all parameters and has no mark for the ones that changed. Read the current
   values with ZELTA_GetHBAParamsInfo, change the wanted fields and pass the whole record, so that
   zeros in untouched fields are not taken as settings. */
uint32_t ZELTA_UpdateHBAParameters(ZELTAHXLDevice* view, const struct ZELTA_HBA_PARAMS* params);
/* Shares the 287-byte parameter record with the HBA functions although it is about the boot
   fields, so allocate the full record. */
uint32_t ZELTA_GetBootDeviceInfo(ZELTAHXLDevice* view, struct ZELTA_HBA_PARAMS* params, int32_t selector);
uint32_t ZELTA_SetBootDeviceInfo(ZELTAHXLDevice* view, const struct ZELTA_HBA_PARAMS* params);
uint32_t ZELTA_LoadHBAParametersFromTemplateFile(ZELTAHXLDevice* view, int32_t templateKind);
uint32_t ZELTA_PostVerifyHBAParameter(ZELTAHXLDevice* view);
uint32_t ZELTA_DoGlobalNVRAMUpdateAll(const char* nvramFile);
/* The answer comes through the pointer and the return value is a status, so read the byte only
   after the call has succeeded. A returned 0 does not mean that no reboot is needed. */
uint32_t ZELTA_IsRebootRequired(uint8_t* required);
/* Returns its answer directly in a byte, without a separate status, unlike the setter below. */
uint8_t ZELTA_GetBfsConfigMode(void);
uint32_t ZELTA_SetBfsConfigMode(int32_t mode);
uint32_t ZELTA_FCIsConfigureToBootFromSAN(ZELTAHXLDevice* view, uint8_t* configured);
/* In spite of the parameter's name this is the whole 2560-byte block with its header and all eight
   entries, not an array of DriveEntry. */
uint32_t ZELTA_GetNVMeBootDeviceEntries(ZELTAHXLDevice* view, struct FcNVMeBootParams* entries);
uint32_t ZELTA_SetNVMeBootDeviceEntries(ZELTAHXLDevice* view, const struct FcNVMeBootParams* entries);

/* Firmware dumps, trace, statistics, SFP, VPD, link status. Buffers the library allocates for
 * the caller are freed with ZELTA_FreeMem. */
uint32_t ZELTA_HXGetFwDump(void);
/* Takes a device handle and not a view. The double pointer means that the library allocates the
   memory: pass the address of a pointer, use the returned size as the limit, and release the
   buffer with ZELTA_FreeMem. */
uint32_t ZELTA_HXGetFwDump2(uint32_t deviceHandle, uint16_t reserved, uint8_t** buffer, uint32_t* size);
uint32_t ZELTA_HXGetMPIFwDump(void);
/* The dump is typed as char, but rely on the returned size for its length and not on a terminator.
   The buffer goes back through ZELTA_FreeMem. */
uint32_t ZELTA_HXGetTraceBuffer(uint32_t deviceHandle, char** buffer, uint32_t* size);
/* On a view of the library's tree, the refresh frees the view's earlier target copies (copies of
 * the view made before share them no longer); on a caller's own copy of a view it leaves them. */
uint32_t ZELTA_RefreshDeviceStats(ZELTAHXLDevice* view);
/* Frees the target and LUN copies that ZELTA_RefreshDeviceStats put into a caller's view and
 * empties its target list. Only for such copies: never for a view still sharing the tree's. */
void ZELTA_FreeDeviceViewTargetList(ZELTAHXLDevice* view);
uint32_t ZELTA_ResetDeviceStats(ZELTAHXLDevice* view);
uint32_t ZELTA_GetAdapterFlashMemoBlock(ZELTAHXLDevice* view, struct SFlashMemoBlock* memo);
uint32_t ZELTA_GetSFPData(ZELTAHXLDevice* view, struct ZELTA_SFP_DATA* data);
/* A single pointer, so the memory is the caller's here and must not be given to ZELTA_FreeMem. */
uint32_t ZELTA_GetVpd(uint32_t deviceHandle, uint16_t index, void* buffer, uint32_t* size);
/* Both pointers are untyped, so the compiler cannot detect swapped arguments or a record of the
   wrong size. */
uint32_t ZELTA_GetPortStatisticsFC(uint32_t deviceHandle, uint16_t index, void* address, void* statistics);
uint32_t ZELTA_GetHbaDevicePortProperty(uint32_t deviceHandle, uint16_t portIndex, HXLPortProperty* property);
/* For single buffers that the library allocated. Releasing them in the library matters because a
   caller built with another C runtime may have a different heap. The result lists have their own
   release functions. */
void ZELTA_FreeMem(void* block);
uint32_t ZELTA_GetOSName(char* text, uint32_t* size);
/* Returns the list itself and no status, so errors show up in the entries' status fields. The
   first entry is the port; its targets follow through Next. */
struct ZELTA_LINK_STATUS_RESULT* ZELTA_GetLinkStatus(ZELTAHXLDevice* view);
void ZELTA_FreeLinkStatusResultList(struct ZELTA_LINK_STATUS_RESULT* list);
uint32_t ZELTA_GetFWPrivateStats(ZELTAHXLDevice* view, ZELTA_FW_PRIVATE_STATS** stats, uint32_t* count);
uint32_t ZELTA_ResetFECCounters(ZELTAHXLDevice* view);
uint32_t ZELTA_SaveSFPDataToFile(ZELTAHXLDevice* view, const char* file);
uint32_t ZELTA_SaveSFPDataToTextFile(ZELTAHXLDevice* view, const char* file);
uint32_t ZELTA_SfpModuleFirmwareUpdate(ZELTAHXLDevice* view, const char* firmwareFile, int32_t mode);
uint32_t ZELTA_IsPortInMaintenanceMode(ZELTAHXLDevice* view, uint8_t* inMaintenance);

/* Diagnostics. The three record results are returned by value. */
/* The loopback test writes the data size and the pattern it used back into the request. */
struct LoopbackTestResult ZELTA_DiagnosticsLoopBackTest(ZELTAHXLDevice* view, ZELTA_LOOPBACK_PARAMS* parameters);
uint32_t ZELTA_CheckAdapterDPortOption(ZELTAHXLDevice* view);
/* addressType 1 node name, 2 port name (the name as text), 3 the fabric controller. */
uint32_t ZELTA_DiagnosticsEchoElsTest(ZELTAHXLDevice* view, const char* name, int32_t count, int32_t stopOnError,
                                      int32_t addressType, struct ZELTA_ECHO_RESULT* result);
uint32_t ZELTA_DiagnosticsRDPTest(ZELTAHXLDevice* view, uint8_t* buffer, uint32_t* size);
uint32_t ZELTA_ConfigureAdapterDPortSettings(ZELTAHXLDevice* view, int32_t enable, int32_t option);
/* The only one of the three D-Port functions that returns the record by value and not a status.
   Its caller has to look into HBAOveralTestResult to recognise a failure. */
ZELTA_DPORT_RESULT ZELTA_DiagnosticDPortTest(ZELTAHXLDevice* view, ZELTA_DPORT_RESULT* result);
uint32_t ZELTA_DiagnosticDPortTestEX(ZELTAHXLDevice* view, ZELTA_DPORT_RESULT_EX* result);
uint32_t ZELTA_DiagnosticDPortTestV2(ZELTAHXLDevice* view, ZELTA_DPORT_RESULT_V2* result);
uint32_t ZELTA_DiagnosticsFCPingTest(ZELTAHXLDevice* view, const char* targetWwpn, int32_t count,
                                     int32_t stopOnError, uint32_t* elapsedMs, char* text, int32_t textSize);
/* Has the same parameters as ZELTA_DiagnosticsFCPingTest plus the type at the end. Both write
   their text into the caller's buffer, with textSize as its limit. */
uint32_t ZELTA_DiagnosticsCTCommand(ZELTAHXLDevice* view, const char* targetWwpn, int32_t count,
                                    int32_t stopOnError, uint32_t* elapsedMs, char* text, int32_t textSize,
                                    int32_t type);
/* The exclusion list of the request applies to targets by port ID and is read only when its tag is
   set. */
struct ZELTA_RWBUFFER_RESULT* ZELTA_DiagnosticsReadWriteBufferTest(ZELTAHXLDevice* view,
                                                                   ZELTA_RWBUFFER_PARAMS* parameters);
/* Returns a copy that belongs to the caller, so it can be changed freely and then passed to the
   loopback or the read/write buffer test. */
struct ZELTA_DIAG_DEFAULTS ZELTA_ResetToDefaultSettings(ZELTAHXLDevice* view, int32_t option);
/* Places an abort request for the view's port, which the running test's rounds poll (in any
 * process of the machine); the port's next test start takes it back. 0 when placed, 114 when the
 * library knows no such port, 0xFFFFFFFF when it could not be stored. */
uint32_t ZELTA_AbortDiagTest(ZELTAHXLDevice* view, uint32_t option);
void ZELTA_FreeRWBufferTestResultList(struct ZELTA_RWBUFFER_RESULT* list);

/* Adapter features, converged adapters, versions. */
uint32_t ZELTA_GetDCBXParams(void);
uint8_t ZELTA_CheckTorvaPersonalityChangeOption(ZELTAHXLDevice* view);
uint32_t ZELTA_GetPersonalityType(ZELTAHXLDevice* view, uint8_t* type);
uint32_t ZELTA_ChangePersonalityType(ZELTAHXLDevice* view, int32_t type);
/* The table is passed as bytes with no size, so the buffer has to have at least the 112 bytes of
   ZELTA_MPI_CONFIG_TABLE_PARAMS. Clear it first or fill in AccessPort as wanted. */
uint32_t ZELTA_GetMpiConfigTableParams(ZELTAHXLDevice* view, uint8_t* table);
uint32_t ZELTA_GetDCEStatistics(ZELTAHXLDevice* view, ZELTA_DCE_STATISTICS** table, int32_t* count);
uint32_t ZELTA_GetFwPreloadTablesVersion(ZELTAHXLDevice* view, char** text, int32_t* length);
uint32_t ZELTA_UpdateAdapterBeaconStatus(ZELTAHXLDevice* view, int32_t state);
uint32_t ZELTA_GetAdapterBeaconStatus(ZELTAHXLDevice* view, int32_t* state);
uint32_t ZELTA_GetUUIDFromI2CVPD(ZELTAHXLDevice* view, char** text, uint32_t* length);
/* Two results to check: the returned code and the Status inside the record, which tells why no
   temperature is available. */
uint32_t ZELTA_GetAdapterAsicBoardTemperature(ZELTAHXLDevice* view, struct ZELTA_BOARD_TEMPERATURE* temperature);
/* Hands back two independent texts with a length each, so both pointers have to be released, not
   just the first. */
uint32_t ZELTA_GetEDCChipsetVersion(ZELTAHXLDevice* view, uint16_t deviceAddress, char** firstText,
                                    int32_t* firstLength, char** secondText, int32_t* secondLength);
uint32_t ZELTA_GetAdapterEDCChipsetStatus(ZELTAHXLDevice* view, uint16_t deviceAddress, uint8_t** status,
                                          int32_t* length);
/* The settings pointer is untyped and comes without a size, so the compiler cannot check what is
   passed. */
uint32_t ZELTA_GetAdapterEDCSettings(ZELTAHXLDevice* view, void* settings);
uint32_t ZELTA_GetMBIVersionString(ZELTAHXLDevice* view, char** text, int32_t* length);
uint32_t ZELTA_GetFCFPrimVLANConfig(ZELTAHXLDevice* view, uint32_t* vlanId, uint8_t* flags);
/* Takes signed 32-bit values where the getter delivers uint32_t and uint8_t, so convert when
   writing back what was read. An Ethernet VLAN ID has 12 bits, which limits it to 4095. */
uint32_t ZELTA_SetFCFPrimVLANConfig(ZELTAHXLDevice* view, int32_t vlanId, int32_t flags);
uint32_t ZELTA_FCGetFECSupportInfo(ZELTAHXLDevice* view, int32_t* option);
uint32_t ZELTA_FCSetFECSupportInfo(ZELTAHXLDevice* view, int32_t option);
uint32_t ZELTA_FCGetBBCSupportInfo(ZELTAHXLDevice* view, uint8_t* option, uint8_t* configured);
uint32_t ZELTA_FCGetBBCSupportInfoEx(ZELTAHXLDevice* view, uint8_t* option, uint8_t* configured, uint8_t* status,
                                     uint8_t* negotiatedScn, char* text, int32_t size);
uint32_t ZELTA_FCSetBBCSupportInfo(ZELTAHXLDevice* view, int32_t option, int32_t configured);
uint32_t ZELTA_GetFCoEGeneralInfo(ZELTAHXLDevice* view, ZELTA_FCOE_GENERAL_INFO* info);
/* Needs no view because the versions come from an image file, not from an adapter. The output
   record is the first parameter here and the last in ZELTA_FCGetAdapterVersions; both fill the
   same type, so the two results can be compared field by field. */
uint32_t ZELTA_FCGetFlashImageVersion(struct VNFUFlashVersions* versions, const char* imageFile, int32_t kind);
uint32_t ZELTA_FCGetAdapterVersions(ZELTAHXLDevice* view, struct VNFUFlashVersions* versions);
uint32_t ZELTA_HXGetQoS(void);
uint32_t ZELTA_HXSetQoS(void);
uint32_t ZELTA_IsMezzAdapter(ZELTAHXLDevice* view, uint8_t* mezzanine);
uint32_t ZELTA_GetFlashComponentVersion(ZELTAHXLDevice* view, struct ZELTA_FLASH_COMPONENT_VERSIONS* versions);
uint32_t ZELTA_GetLockdownStatus(ZELTAHXLDevice* view, ZELTA_LOCKDOWN_STATUS* status);
uint32_t ZELTA_GetSCMRStatisticsList(ZELTAHXLDevice* view, struct ZELTA_SCMR_STATS** list);
/* Returns a code, while the release functions of the other lists return nothing. */
uint32_t ZELTA_FreeSCMRStatisticsList(struct ZELTA_SCMR_STATS* list);
uint32_t ZELTA_SANCongMgmtResetStatistics(ZELTAHXLDevice* view);
uint32_t ZELTA_GetSCMRProfile(ZELTAHXLDevice* view, uint8_t* profile);
uint32_t ZELTA_SetSCMRProfile(ZELTAHXLDevice* view, const uint8_t* profile);
/* Returns a uint8_t and also delivers a byte through the pointer, as do the two functions below.
   Do not confuse the returned value with the flag. */
uint8_t ZELTA_IsUSCMFeatureEnabled(ZELTAHXLDevice* view, uint8_t* enabled);
uint8_t ZELTA_IsBiosAvailableWithAdapter(ZELTAHXLDevice* view, uint8_t* available);
uint8_t ZELTA_IsEfiAvailableWithAdapter(ZELTAHXLDevice* view, uint8_t* available);

/* Ports, targets, virtual ports and aliases. */
uint32_t ZELTA_UpdatePortProperty(ZELTAHXLDevice* view);
uint32_t ZELTA_UpdateDiscTargetProperty(ZELTAHXLDevice* view, int32_t targetIndex);
uint32_t ZELTA_GetTargetLinkSpeed(ZELTAHXLDevice* view, int32_t targetIndex, uint32_t* speed);
uint32_t ZELTA_SetTargetLinkSpeed(ZELTAHXLDevice* view, int32_t targetIndex, int32_t speed);
uint32_t ZELTA_SetTargetLinkSpeedToAlltargets(ZELTAHXLDevice* view, int32_t speed, uint8_t* failedWwpn,
                                              int32_t size);
uint32_t ZELTA_GetPortIndex(ZELTAHXLDevice* view, uint32_t* index);
uint32_t ZELTA_GetNumberofVirtualPortsSupported(ZELTAHXLDevice* view, int32_t* count);
uint32_t ZELTA_CreateVirtualPort(ZELTAHXLDevice* view, int32_t count);
/* Takes the port name as text, while the records of the tree hold eight raw bytes, so the bytes of
   ProtocolEntry.WWPN have to be formatted first and cannot be cast. */
uint32_t ZELTA_DeleteVirtualPort(ZELTAHXLDevice* view, const char* wwpn);
/* The size comes before the buffer here, the reverse of ZELTA_GetFCAdapterDecription, where the
   text comes first. */
uint32_t ZELTA_GetFCAdapterAlias(ZELTAHXLDevice* view, int32_t kind, int32_t size, char* text);
uint32_t ZELTA_SetFCAdapterAlias(ZELTAHXLDevice* view, int32_t kind, const char* text);

#ifdef __cplusplus
}

#include <cstddef>
/* The checks run in C++ only, so a C build does not notice a changed layout. They come after the
   extern "C" block has been closed, because a C++ standard header must not be included inside it.
   Without message texts they need C++17 or later. */
static_assert(sizeof(ZELTA_HBA_PARAMS) == 287);
static_assert(offsetof(ZELTA_HBA_PARAMS, FrameSize) == 24 && offsetof(ZELTA_HBA_PARAMS, LinkDownTimeout) == 76);
static_assert(offsetof(ZELTA_HBA_PARAMS, DisableBIOS) == 100 && offsetof(ZELTA_HBA_PARAMS, BootNodeName) == 108);
static_assert(offsetof(ZELTA_HBA_PARAMS, BootPortName) == 116 && offsetof(ZELTA_HBA_PARAMS, BootLunNumber) == 124);
static_assert(offsetof(ZELTA_HBA_PARAMS, EnableSelectiveLogin) == 128 && offsetof(ZELTA_HBA_PARAMS, RecvOutOfOrderDataBit) == 148);
static_assert(offsetof(ZELTA_HBA_PARAMS, Alt1BootPortName) == 168 && offsetof(ZELTA_HBA_PARAMS, Alt2BootPortName) == 180);
static_assert(offsetof(ZELTA_HBA_PARAMS, Alt3BootLunNumber) == 200 && offsetof(ZELTA_HBA_PARAMS, DescendingLoopIDSearch) == 204);
static_assert(offsetof(ZELTA_HBA_PARAMS, EnableFabricAssignBootLun) == 216 && offsetof(ZELTA_HBA_PARAMS, DisableSCM) == 236);
static_assert(offsetof(ZELTA_HBA_PARAMS, NVMeEnable) == 240 && offsetof(ZELTA_HBA_PARAMS, Alt4BootPortName) == 244);
static_assert(offsetof(ZELTA_HBA_PARAMS, Alt5BootPortName) == 254 && offsetof(ZELTA_HBA_PARAMS, Alt6BootPortName) == 264);
static_assert(offsetof(ZELTA_HBA_PARAMS, Alt7BootPortName) == 274 && offsetof(ZELTA_HBA_PARAMS, Alt7BootLunNumber) == 282);
static_assert(offsetof(ZELTA_HBA_PARAMS, PortDisableState) == 284 && offsetof(ZELTA_HBA_PARAMS, EnableVirtualLane) == 286);
static_assert(sizeof(DriveEntry) == 284 && offsetof(DriveEntry, NamespaceId) == 16);
static_assert(offsetof(DriveEntry, ControllerId) == 20 && offsetof(DriveEntry, Flags) == 24 && offsetof(DriveEntry, NQN) == 28);
/* Ties the block to its entries: 16 + 8 * 284 + 256 + 16 = 2560. A change to DriveEntry fails here
   as well. */
static_assert(sizeof(FcNVMeBootParams) == 2560 && offsetof(FcNVMeBootParams, DriveEntry) == 16);
static_assert(offsetof(FcNVMeBootParams, HostNQN) == 2288 && offsetof(FcNVMeBootParams, HostId) == 2544);
/* Twenty bytes need eight-byte pointers. With four-byte pointers a header would take 12, so these
   checks also stop a 32-bit build. */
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
/* The sum is 16 for the names, 70224 for the view, 3 for the PCI address, 4 for the type and 8 for
   the link. */
static_assert(sizeof(ProtocolEntry) == 70255);
static_assert(offsetof(ProtocolEntry, WWPN) == 8 && offsetof(ProtocolEntry, Device) == 16);
static_assert(offsetof(ProtocolEntry, BusNumber) == 70240 && offsetof(ProtocolEntry, FunctionNumber) == 70242);
static_assert(offsetof(ProtocolEntry, ProtocolType) == 70243 && offsetof(ProtocolEntry, Next) == 70247);
static_assert(sizeof(ZELTAHXLDevice) == 70224);
static_assert(sizeof(VNFUFlashVersions) == 480);
static_assert(offsetof(VNFUFlashVersions, NicBiosBoot) == 120 && offsetof(VNFUFlashVersions, BootLoader) == 456);
/* The offsets that follow also pin the sizes of the embedded types from vnhxl.h: each one is the
   previous offset plus the size of the member in between, so a failure points to the member just
   before it. */
static_assert(offsetof(ZELTAHXLDevice, DeviceChipProperty) == 12);
static_assert(offsetof(ZELTAHXLDevice, DeviceDriverProperty) == 92);
static_assert(offsetof(ZELTAHXLDevice, DeviceNodeProperty) == 194);
static_assert(offsetof(ZELTAHXLDevice, DevicePortProperty) == 582);
/* Adds the offset inside the nested property to that of the property, because these two names are
   at fixed places of the view: 582 + 66 = 648. It fails if either the view or HXLPortProperty
   changes. */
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
/* Together with the check before it, this fixes the cached table at 69712 - 69600 = 112 bytes, the
   size asserted for ZELTA_MPI_CONFIG_TABLE_PARAMS further down. */
static_assert(offsetof(ZELTAHXLDevice, NVMeHostInfo) == 69712);
static_assert(sizeof(ZELTA_DISCTARGETPROPERTY) == 153 && offsetof(ZELTA_DISCTARGETPROPERTY, LoopId) == 27);
static_assert(offsetof(ZELTA_DISCTARGETPROPERTY, ScmEventFlags) == 31 &&
              offsetof(ZELTA_DISCTARGETPROPERTY, ScmLinkIntegrityEventThreshold) == 35);
static_assert(offsetof(ZELTA_DISCTARGETPROPERTY, ScmPeerCongestionEventPeriod) == 43 &&
              offsetof(ZELTA_DISCTARGETPROPERTY, ScmCurrentState) == 47);
static_assert(offsetof(ZELTA_DISCTARGETPROPERTY, ScmIOThrottling) == 50 &&
              offsetof(ZELTA_DISCTARGETPROPERTY, ScmSecondsSinceLastEvent) == 51);
static_assert(sizeof(ZELTALunList) == 20 && sizeof(ZELTATargetList) == 20);
/* Also protects the embedded property and LUN list header, as a change of either would alter this
   total. */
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
static_assert(sizeof(ZELTA_LOCKDOWN_STATUS) == 15 && offsetof(ZELTA_LOCKDOWN_STATUS, bFWRetVal) == 7);
static_assert(sizeof(ZELTA_BOARD_TEMPERATURE) == 64 && offsetof(ZELTA_BOARD_TEMPERATURE, Reason) == 4);
static_assert(offsetof(ZELTA_BOARD_TEMPERATURE, Status) == 10);
static_assert(offsetof(ZELTA_LOCKDOWN_STATUS, bMPIRetVal) == 11);
/* The size is the stride of the counter tables, so callers that index them depend on it as much as
   on the offset of Value. */
static_assert(sizeof(ZELTA_FW_PRIVATE_STATS) == 264 && offsetof(ZELTA_FW_PRIVATE_STATS, Value) == 256);
static_assert(sizeof(ZELTA_FCOE_GENERAL_INFO) == 26 && offsetof(ZELTA_FCOE_GENERAL_INFO, MacLow) == 12);
static_assert(offsetof(ZELTA_FCOE_GENERAL_INFO, MpiVersion) == 14 && offsetof(ZELTA_FCOE_GENERAL_INFO, PhySub) == 24);
static_assert(sizeof(ZELTA_SFP_DATA) == 512 && offsetof(ZELTA_SFP_DATA, PageA2) == 256);
static_assert(sizeof(ZELTA_LINK_STATUS_RESULT) == 552 && offsetof(ZELTA_LINK_STATUS_RESULT, iLoopID) == 68);
static_assert(offsetof(ZELTA_LINK_STATUS_RESULT, acPortID) == 72 && offsetof(ZELTA_LINK_STATUS_RESULT, acNodeWWN) == 75);
static_assert(offsetof(ZELTA_LINK_STATUS_RESULT, acPortWWN) == 83 && offsetof(ZELTA_LINK_STATUS_RESULT, acDevType) == 91);
static_assert(offsetof(ZELTA_LINK_STATUS_RESULT, lControllerErrorCount) == 108);
static_assert(offsetof(ZELTA_LINK_STATUS_RESULT, lLinkFailureCount) == 132);
static_assert(offsetof(ZELTA_LINK_STATUS_RESULT, lInvalidCRCCount) == 152 && offsetof(ZELTA_LINK_STATUS_RESULT, iStatus) == 156);
static_assert(offsetof(ZELTA_LINK_STATUS_RESULT, acStatus) == 160 && offsetof(ZELTA_LINK_STATUS_RESULT, acReserved) == 416);
static_assert(offsetof(ZELTA_LINK_STATUS_RESULT, acTimeStamp) == 488 && offsetof(ZELTA_LINK_STATUS_RESULT, Next) == 544);
static_assert(sizeof(ZELTA_SCMR_PROFILE) == 3 && offsetof(ZELTA_SCMR_PROFILE, Profile) == 2);
static_assert(sizeof(ZELTA_SCMR_STATS) == 968 && offsetof(ZELTA_SCMR_STATS, DevType) == 28);
static_assert(offsetof(ZELTA_SCMR_STATS, CongestionAlarm) == 44 && offsetof(ZELTA_SCMR_STATS, ClearedCongestionCount) == 60);
static_assert(offsetof(ZELTA_SCMR_STATS, LinkUncorrectableFECCount) == 252 && offsetof(ZELTA_SCMR_STATS, Status) == 556);
static_assert(offsetof(ZELTA_SCMR_STATS, Message) == 560 && offsetof(ZELTA_SCMR_STATS, TimeStamp) == 816);
static_assert(offsetof(ZELTA_SCMR_STATS, Next) == 960);
/* One check serves three names, because both request types are aliases of this record. */
static_assert(sizeof(ZELTA_DIAG_DEFAULTS) == 144 && offsetof(ZELTA_DIAG_DEFAULTS, iTestIncrement) == 20);
static_assert(offsetof(ZELTA_DIAG_DEFAULTS, iDataSize) == 32 && offsetof(ZELTA_DIAG_DEFAULTS, bDataIntegrity) == 36);
static_assert(offsetof(ZELTA_DIAG_DEFAULTS, acTestPattern) == 40 && offsetof(ZELTA_DIAG_DEFAULTS, cExcludeListTag) == 48);
static_assert(offsetof(ZELTA_DIAG_DEFAULTS, acExcludedPortIDs) == 49);
static_assert(offsetof(ZELTA_DIAG_DEFAULTS, ucConnectionMode) == 123);
static_assert(sizeof(LoopbackTestResult) == 420 && offsetof(LoopbackTestResult, acStatusText) == 4);
static_assert(offsetof(LoopbackTestResult, lCRCError) == 68 && offsetof(LoopbackTestResult, iReturnCode) == 80);
static_assert(offsetof(LoopbackTestResult, acMessage) == 84 && offsetof(LoopbackTestResult, iPatternType) == 404);
static_assert(offsetof(LoopbackTestResult, acTestPattern) == 408);
static_assert(sizeof(ZELTA_ECHO_RESULT) == 92 && offsetof(ZELTA_ECHO_RESULT, ElsEchoTestMessage) == 16);
static_assert(offsetof(ZELTA_ECHO_RESULT, ReturnCode) == 80 && offsetof(ZELTA_ECHO_RESULT, ElapsedTime) == 88);
/* Holds for the EX and V2 results too, as they are aliases. Fields may only be added by taking
   space from Reserved3. */
static_assert(sizeof(ZELTA_DPORT_RESULT) == 240 && offsetof(ZELTA_DPORT_RESULT, SwPort) == 16);
static_assert(offsetof(ZELTA_DPORT_RESULT, ElectricalLoopbackMeasuredLatency) == 20);
static_assert(offsetof(ZELTA_DPORT_RESULT, LinkTrafficTestMeasuredLatency) == 28);
static_assert(offsetof(ZELTA_DPORT_RESULT, ErrorStats) == 32 && offsetof(ZELTA_DPORT_RESULT, HBAPortName) == 36);
static_assert(offsetof(ZELTA_DPORT_RESULT, HBAInstanceNo) == 48 && offsetof(ZELTA_DPORT_RESULT, HBAOveralTestResult) == 56);
static_assert(offsetof(ZELTA_DPORT_RESULT, HBALinkTrafficTestResult) == 62 && offsetof(ZELTA_DPORT_RESULT, StartTime) == 64);
static_assert(offsetof(ZELTA_DPORT_RESULT, StopTime) == 128 && offsetof(ZELTA_DPORT_RESULT, Mbx1) == 192);
static_assert(offsetof(ZELTA_DPORT_RESULT, SwRxPower) == 196 && offsetof(ZELTA_DPORT_RESULT, HBAExtraTestType) == 200);
static_assert(offsetof(ZELTA_DPORT_RESULT, HBATxPower) == 204 && offsetof(ZELTA_DPORT_RESULT, Reserved3) == 206);
static_assert(sizeof(ZELTA_RWBUFFER_RESULT) == 4744 && offsetof(ZELTA_RWBUFFER_RESULT, iStatus) == 288);
static_assert(offsetof(ZELTA_RWBUFFER_RESULT, acNodeWWN) == 616 && offsetof(ZELTA_RWBUFFER_RESULT, SentData) == 2680);
static_assert(offsetof(ZELTA_RWBUFFER_RESULT, acPortID) == 264 && offsetof(ZELTA_RWBUFFER_RESULT, lDataMiscompare) == 268);
static_assert(offsetof(ZELTA_RWBUFFER_RESULT, lInvalidCRC) == 284 && offsetof(ZELTA_RWBUFFER_RESULT, acStatus) == 292);
static_assert(offsetof(ZELTA_RWBUFFER_RESULT, ReceivedData) == 632 && offsetof(ZELTA_RWBUFFER_RESULT, ReceivedDataSize) == 4728 && offsetof(ZELTA_RWBUFFER_RESULT, Next) == 4736);
/* 48 bytes are the 12 words of the Length field, so a larger record would also need another value
   there. */
static_assert(sizeof(SFlashMemoBlock) == 48 && offsetof(SFlashMemoBlock, Checksum) == 12);
static_assert(offsetof(SFlashMemoBlock, FfvVersion) == 16 && offsetof(SFlashMemoBlock, MbiVersion) == 20);
static_assert(offsetof(SFlashMemoBlock, BuildDate) == 24 && offsetof(SFlashMemoBlock, ToolId) == 32);
static_assert(offsetof(SFlashMemoBlock, UpdateYear) == 36 && offsetof(SFlashMemoBlock, UpdateSecond) == 42);
static_assert(offsetof(SFlashMemoBlock, ActivationLevel) == 43 && offsetof(SFlashMemoBlock, ToolVersion) == 44);
/* The checksum rule adds up four 32-bit words, which needs exactly these 16 bytes. */
static_assert(sizeof(SImageStatus) == 16 && offsetof(SImageStatus, GenerationNumber) == 1);
static_assert(offsetof(SImageStatus, VersionMajor) == 3 && offsetof(SImageStatus, ComponentsBitMap) == 5);
static_assert(offsetof(SImageStatus, ToolId) == 7 && offsetof(SImageStatus, CheckSum) == 8);
static_assert(offsetof(SImageStatus, Signature) == 12);
static_assert(sizeof(ZELTA_MPI_CONFIG_TABLE_PARAMS) == 112 && offsetof(ZELTA_MPI_CONFIG_TABLE_PARAMS, DCBXEnable) == 4);
static_assert(offsetof(ZELTA_MPI_CONFIG_TABLE_PARAMS, PauseConfiguration) == 16);
static_assert(offsetof(ZELTA_MPI_CONFIG_TABLE_PARAMS, Reserved2) == 20 && offsetof(ZELTA_MPI_CONFIG_TABLE_PARAMS, Reserved3) == 24);
static_assert(offsetof(ZELTA_MPI_CONFIG_TABLE_PARAMS, FCoEStrictPriMode) == 28);
static_assert(offsetof(ZELTA_MPI_CONFIG_TABLE_PARAMS, NICBWRefresh) == 40 && offsetof(ZELTA_MPI_CONFIG_TABLE_PARAMS, Willing) == 44);
static_assert(offsetof(ZELTA_MPI_CONFIG_TABLE_PARAMS, GroupBW) == 48 && offsetof(ZELTA_MPI_CONFIG_TABLE_PARAMS, ISCSIPriorityCoS) == 56);
static_assert(sizeof(ZELTA_FLASH_COMPONENT_VERSIONS) == 252);
/* The checks that follow sit mostly where the spacing between versions changes, such as 19, 49, 73
   and 113, so a wrong reserved length in a group shows up at the start of the next one. */
static_assert(offsetof(ZELTA_FLASH_COMPONENT_VERSIONS, BuildYear) == 10);
static_assert(offsetof(ZELTA_FLASH_COMPONENT_VERSIONS, PepFwVersion) == 19);
static_assert(offsetof(ZELTA_FLASH_COMPONENT_VERSIONS, FcBoardConfigVersion) == 43);
static_assert(offsetof(ZELTA_FLASH_COMPONENT_VERSIONS, MpiFwVersion) == 49);
static_assert(offsetof(ZELTA_FLASH_COMPONENT_VERSIONS, PcieSerdesVersion) == 61);
static_assert(offsetof(ZELTA_FLASH_COMPONENT_VERSIONS, RiscFwVersion) == 73);
static_assert(offsetof(ZELTA_FLASH_COMPONENT_VERSIONS, EfiVersion) == 88);
static_assert(offsetof(ZELTA_FLASH_COMPONENT_VERSIONS, ExpEfiVersion) == 103);
static_assert(offsetof(ZELTA_FLASH_COMPONENT_VERSIONS, CrbInitVersion) == 113);
static_assert(offsetof(ZELTA_FLASH_COMPONENT_VERSIONS, PegtuneVersion) == 117);
static_assert(offsetof(ZELTA_FLASH_COMPONENT_VERSIONS, ActivationLevel) == 121);
static_assert(offsetof(ZELTA_FLASH_COMPONENT_VERSIONS, IltTableVersion) == 122);
#endif

#endif
