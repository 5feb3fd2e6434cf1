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
    uint8_t LunState[3];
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

int32_t RetrieveTargetSummaryForDevice(HXLDevice* device);
int32_t RetrievePortSummaryForDevice(HXLDevice* device);
int32_t RetrieveTargetPersistForDevice(HXLDevice* device);
int32_t RetrieveLunDataForTargets(HXLDevice* device);
int32_t RetrieveTargetDataForTargets(HXLDevice* device);
uint32_t GetFeatures(HXLDevice* device, uint32_t* value);
uint32_t CoreUpdateLunOSDeviceName();
uint32_t FreeDeviceTargetList(HXLDevice* device);
// After a rebuild each LUN of MyDeviceList takes its second state byte as its third.
void CopyLunStatesForMyDeviceList();
