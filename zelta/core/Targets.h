// Target and LUN discovery of a port: the targets a port sees and the LUNs behind each, as the
// library keeps them in a port's HXLDevice. In-memory records with natural alignment; the
// exported tree copies them field by field into the packed ZELTATargetRecord / ZELTALunRecord.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/HXLDevice.h"
#include "zelta.h"

struct LunRecord;

struct LunListHeader {
    uint32_t Count;
    LunRecord* Head;
    LunRecord* Tail;
};

struct LunRecord {
    uint16_t LunID;
    uint8_t LunFoData;
    // The three state bytes. A virtual port's LUN keeps the operating system's address of the
    // disk in them (its mapping's OS bus, target and LUN); on any other port they are zero at
    // discovery and the first takes a copy of LunFoData after each device re-initialisation.
    uint8_t LunOSBus;
    uint8_t LunOSTarget;
    uint8_t LunOSLun;
    uint8_t LunInquiryData[36];  // the revision in its last 4 bytes
    uint8_t LunFlag;
    uint8_t LunWwuln[32];
    uint8_t LunWwulnLength;
    uint64_t LunLastLba;
    uint32_t LunBlockSize;
    uint32_t LunSizeWord1;
    char LunOSDeviceName[256];
    uint32_t LunSizeWord2;
    uint32_t LunSizeWord3;
    uint32_t LunPassivePath;
    uint8_t LunFlags;  // bit 0 NVMe namespace
    char NvmeLunRevision[8];
    uint32_t NvmeNamespaceId;
    LunRecord* Next;
    LunRecord* Prev;
};

struct TargetRecord {
    ZELTA_DISCTARGETPROPERTY DiscTargetProperty;
    uint8_t TargetInquiryHead[8];
    char TargetVendorId[8];
    char TargetProductId[16];
    char TargetRevision[4];
    uint8_t TargetDataByte;
    uint8_t TargetDataByte2;
    uint16_t TargetAgentFlags;
    uint32_t TargetFlags;  // 0x800 NVMe target
    uint32_t Reserved1;
    uint16_t TargetLoopID;
    uint16_t TargetSummaryWord;
    uint32_t TargetAbilityFlags;
    uint32_t WwulnOffset;
    uint16_t CurrentLun;
    LunListHeader LunList;
    uint32_t TargetType;  // 999 when unknown
    uint32_t TargetBeacon;
    uint32_t SerialOffset;
    char TargetSerialNumber[64];
    uint32_t TargetSerialLength;
    uint8_t SecurePortInfo[72];
    uint8_t RemotePortInfo[64];
    uint8_t NvmeTargetInfo[1024];
    TargetRecord* Next;
    TargetRecord* Prev;
};

// The exported copies are made from these offsets; a change here must show.
static_assert(offsetof(LunRecord, LunOSBus) == 3 && offsetof(LunRecord, LunOSTarget) == 4 &&
              offsetof(LunRecord, LunOSLun) == 5);
static_assert(offsetof(LunRecord, LunInquiryData) == 6 && offsetof(LunRecord, LunWwuln) == 43);
static_assert(offsetof(LunRecord, LunLastLba) == 80 && offsetof(LunRecord, LunBlockSize) == 88);
static_assert(offsetof(LunRecord, LunOSDeviceName) == 96 && offsetof(LunRecord, LunSizeWord2) == 352);
static_assert(offsetof(LunRecord, LunFlags) == 364 && offsetof(LunRecord, NvmeLunRevision) == 365);
static_assert(offsetof(TargetRecord, TargetInquiryHead) == 153 && offsetof(TargetRecord, TargetRevision) == 185);
static_assert(offsetof(TargetRecord, TargetDataByte) == 189 && offsetof(TargetRecord, TargetAgentFlags) == 192);
static_assert(offsetof(TargetRecord, TargetFlags) == 196 && offsetof(TargetRecord, TargetLoopID) == 204);
static_assert(offsetof(TargetRecord, TargetAbilityFlags) == 208 && offsetof(TargetRecord, CurrentLun) == 216);
static_assert(offsetof(TargetRecord, LunList) == 224 && offsetof(TargetRecord, TargetType) == 248);
static_assert(offsetof(TargetRecord, TargetSerialNumber) == 260 && offsetof(TargetRecord, TargetSerialLength) == 324);
static_assert(offsetof(TargetRecord, SecurePortInfo) == 328 && offsetof(TargetRecord, RemotePortInfo) == 400);
static_assert(offsetof(TargetRecord, NvmeTargetInfo) == 464 && offsetof(TargetRecord, Next) == 1488);

constexpr uint32_t kUnknownTargetType = 999;
constexpr uint32_t kUnknownCapacity = 0xFEFEFEFEu;
constexpr uint32_t kTargetFlagQueried = 0x1u;
constexpr uint32_t kTargetFlagFoLunData = 0x10u;
constexpr uint32_t kTargetFlagNvme = 0x800u;
constexpr uint32_t kAbilityDiscovered = 0x80000000u;
constexpr uint32_t kAbilityWwuln = 0x40000000u;
constexpr uint16_t kAgentFlagKnown = 2;
constexpr uint16_t kAgentFlagFabricEntry = 1;
constexpr uint8_t kLunFlagNvme = 0x1;
constexpr uint32_t kLunsPerTargetDefault = 256;
constexpr uint32_t kMaxTestedLun = 2048;

// Discovery of a port, in the order the device build calls them; each returns 0 or -1.
int32_t RetrieveTargetSummaryForDevice(HXLDevice* device);
int32_t RetrievePortSummaryForDevice(HXLDevice* device);
int32_t RetrieveTargetPersistForDevice(HXLDevice* device);
int32_t RetrieveLunDataForTargets(HXLDevice* device);
int32_t RetrieveTargetDataForTargets(HXLDevice* device);
int32_t RetrieveLunsForTarget(HXLDevice* device, TargetRecord* target);
// 0 or the API's status; value is set only when the list has feature code 4.
uint32_t GetFeatures(HXLDevice* device, uint32_t* value);

// A virtual port's target and its LUNs already listed.
int32_t QueryNPIVTargetInformation(HXLDevice* device, TargetRecord* target);
int32_t QueryLunsForNPIVTarget(HXLDevice* device, TargetRecord* target);

// Operating-system disk names of every LUN of DeviceList. Always 0.
uint32_t CoreUpdateLunOSDeviceName();
// 0 and the disk's name (256 characters) when the OS has a disk at the LUN's SCSI address; -1.
int32_t GetSingleTargetsOSMapping(const HXLDevice* port, const TargetRecord* target, uint16_t lun, char* name);

// Re-reads entry index of the driver's discovered-target table into *property, only when that
// entry names the same node and port as *property. 0 copied, kDiscTargetOtherPort, or the API's
// status.
constexpr uint32_t kDiscTargetOtherPort = 1;
uint32_t RefreshDiscTargetProperty(uint32_t deviceHandle, uint32_t index, ZELTA_DISCTARGETPROPERTY* property);
// The same, trying entry index first and then the others of the table's count entries; the API's
// status when entry index cannot be read, kDiscTargetOtherPort when no entry names the target.
uint32_t FindDiscTargetProperty(uint32_t deviceHandle, uint32_t index, uint32_t count, ZELTA_DISCTARGETPROPERTY* property);

// Lookups.
HXLDevice* FindHXLAPIAdapterByWWPN(const uint8_t* wwpn);
TargetRecord* FindDiscTargetByWWPN(HXLDevice* device, const uint8_t* wwpn);
TargetRecord* FindDiscoveredTarget(HXLDevice* device, const uint8_t* nodeName, const uint8_t* portName,
                                   const uint8_t* portId);

// Records and lists.
TargetRecord* AllocTargetRecord();
LunRecord* AllocLunRecord();
// 0 appended; -1 a duplicate (nothing changes, the caller frees the record) or NULL.
int32_t AddTargetToDevice(HXLDevice* device, TargetRecord* target);
int32_t AddLunToTarget(TargetRecord* target, LunRecord* lun);
int32_t FreeTargetRecord(TargetRecord* target);
uint32_t FreeDeviceTargetList(HXLDevice* device);
// Every LUN of MyDeviceList takes its failover byte into its first state byte.
void CopyLunFoData();
// The name Devices.cpp calls after a rebuild; the same copy.
void CopyLunStatesForMyDeviceList();

const char* ScsiDeviceTypeName(uint8_t type);
