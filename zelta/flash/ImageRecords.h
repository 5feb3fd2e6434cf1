// Byte layouts of a multi-boot image file: the image layout table (ILT) and its parts, and the
// versions record that the image checks fill.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zelta.h"

#pragma pack(push, 1)

struct ILT_Header_t {
    char signature[4];       // 0: "VFIM" or "VILT"
    uint16_t tableVersion;   // 4
    uint16_t tableLength;    // 6
    uint16_t tableChecksum;  // 8
    uint16_t numberOfRegions;  // 10: entries before the time stamp, header included
    uint8_t reserved12;      // 12
    uint8_t mbiVersion[3];   // 13: major, minor, subminor
    uint8_t buildMonth;      // 16
    uint8_t buildDay;        // 17
    uint16_t buildYear;      // 18
    uint8_t reserved20;      // 20
    uint8_t ffvVersion[4];   // 21
    uint8_t activationLevel;  // 25: read only when tableVersion is above 4
    uint8_t reserved26[6];   // 26
};

struct ILT_Region_t {
    uint16_t regionType;         // 0
    uint8_t VerLen;              // 2
    uint8_t regionVerMajor;      // 3
    uint8_t regionVerMinor;      // 4
    uint8_t regionVerSubMinor;   // 5
    uint16_t offsetLow;          // 6
    uint16_t offsetHigh;         // 8
    uint16_t lengthLow;          // 10
    uint16_t lengthHigh;         // 12
    uint16_t swapModeCardType;   // 14
    uint16_t chipRev;            // 16
    uint8_t reserved18[14];      // 18

    uint32_t Offset() const { return offsetLow + (uint32_t{offsetHigh} << 16); }
    uint32_t Length() const { return lengthLow + (uint32_t{lengthHigh} << 16); }
};

struct ILT_Timestamp_t {
    uint8_t reserved0[6];  // 0
    uint16_t year;         // 6
    uint8_t month;         // 8
    uint8_t day;           // 9
    uint8_t hour;          // 10
    uint8_t minute;        // 11
    uint8_t zero;          // 12
    uint8_t marker;        // 13: 0x14
    uint8_t reserved14[18];  // 14
};

struct ILT_CardTypeHeader_t {
    uint16_t numberOfLists;  // 0
    uint8_t reserved2[6];    // 2
};

struct ILT_CardTypeList_t {
    uint16_t cardType;         // 0: 0 marks the default list
    uint16_t noEntriesInList;  // 2
    uint8_t reserved4[4];      // 4
};

struct ILT_CardTypeList_Entry_t {
    uint16_t vendorID;  // 0
    uint16_t deviceID;  // 2
    uint16_t ssvid;     // 4
    uint16_t ssdid;     // 6
};

// Flash layout table locator behind a boot-code chain.
struct FLTDS_t {
    char signature[4];  // "VFLT"
    uint16_t words[6];
};

// Header of the on-flash flash layout table (region 28).
struct FLT_Header_t {
    uint16_t version;
    uint16_t length;
    uint16_t checksum;
    uint16_t reserved;
};

// Versions found in one image file of the families before the newest; 126 bytes, zero-filled
// by its owner. Boot-code versions are major, minor; the others major, minor, subminor.
struct SImageComponentVersions {
    uint8_t NicPxeVersion[2];      // 0
    uint8_t NicFCodeVersion[2];    // 2
    uint8_t NicEfiVersion[2];      // 4
    uint8_t IscsiEfiVersion[2];    // 6
    uint8_t IscsiFCodeVersion[2];  // 8
    uint8_t IscsiBiosVersion[2];   // 10
    uint8_t FcBiosVersion[2];      // 12
    uint8_t FcFCodeVersion[2];     // 14
    uint8_t FcEfiVersion[2];       // 16
    uint8_t FcoeBiosVersion[2];    // 18
    uint8_t FcoeFCodeVersion[2];   // 20
    uint8_t FcoeEfiVersion[2];     // 22
    uint8_t RiscFwVersion[3];      // 24
    uint8_t MpiFwVersion[3];       // 27
    uint8_t EdcFwVersion[3];       // 30
    uint8_t MbiVersion[3];         // 33
    uint8_t MpiCfgVersion[3];      // 36
    uint8_t BootloaderVersion[3];  // 39
    uint8_t CRBinitVersion[3];     // 42
    uint8_t PegtuneVersion[3];     // 45
    uint8_t NicFwVersion[3];       // 48
    uint8_t BuildMonth;            // 51
    uint8_t BuildDay;              // 52
    uint16_t BuildYear;            // 53
    uint8_t FfvVersion[4];         // 55: ILT header bytes 21, 22, 24, 23
    uint8_t ActivationLevel;       // 59
    uint16_t IltTableVersion;      // 60
    uint8_t ExistingMultibootVersionMajor;     // 62: the adapter's, filled by the update
    uint8_t ExistingMultibootVersionMinor;     // 63
    uint8_t ExistingMultibootVersionSubMinor;  // 64
    uint8_t Reserved65[61];        // 65
};

#pragma pack(pop)

static_assert(sizeof(ILT_Header_t) == 32);
static_assert(offsetof(ILT_Header_t, tableLength) == 6 && offsetof(ILT_Header_t, numberOfRegions) == 10);
static_assert(offsetof(ILT_Header_t, mbiVersion) == 13 && offsetof(ILT_Header_t, buildYear) == 18);
static_assert(offsetof(ILT_Header_t, ffvVersion) == 21 && offsetof(ILT_Header_t, activationLevel) == 25);
static_assert(sizeof(ILT_Region_t) == 32);
static_assert(offsetof(ILT_Region_t, offsetLow) == 6 && offsetof(ILT_Region_t, lengthHigh) == 12);
static_assert(offsetof(ILT_Region_t, swapModeCardType) == 14 && offsetof(ILT_Region_t, chipRev) == 16);
static_assert(sizeof(ILT_Timestamp_t) == 32);
static_assert(offsetof(ILT_Timestamp_t, year) == 6 && offsetof(ILT_Timestamp_t, marker) == 13);
static_assert(sizeof(ILT_CardTypeHeader_t) == 8 && sizeof(ILT_CardTypeList_t) == 8);
static_assert(sizeof(ILT_CardTypeList_Entry_t) == 8 && offsetof(ILT_CardTypeList_Entry_t, ssdid) == 6);
static_assert(sizeof(FLTDS_t) == 16 && sizeof(FLT_Header_t) == 8);
static_assert(sizeof(SImageComponentVersions) == 126);
static_assert(offsetof(SImageComponentVersions, RiscFwVersion) == 24);
static_assert(offsetof(SImageComponentVersions, NicFwVersion) == 48);
static_assert(offsetof(SImageComponentVersions, BuildYear) == 53);
static_assert(offsetof(SImageComponentVersions, FfvVersion) == 55);
static_assert(offsetof(SImageComponentVersions, IltTableVersion) == 60);
static_assert(offsetof(SImageComponentVersions, ExistingMultibootVersionMajor) == 62);

// The adapter identity handed to the image checks and the boot-code patching. The checks read
// the PCI device ID and the chip revision.
struct ImagePatchIdentity {
    uint32_t SSVID;
    uint32_t SSDID;
    uint32_t Instance;
    uint32_t Region;
    uint32_t Unset;
    uint16_t DeviceId;
    uint16_t ChipRevision;
    char ModelText[80];
};
