// Per-port queries beyond the port's own properties: fabric names through CT requests, the
// firmware's private statistics, the secure and remote-port tables stored into the targets, and
// the target link-speed request and persistent-ID lists the operation layer keeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/HXLDevice.h"

#pragma pack(push, 1)

// Preamble of a CT request or reply; multi-byte fields are big-endian.
struct CtHeader {
    uint8_t Revision;      // 0: 0x01
    uint8_t InId[3];       // 1
    uint8_t GsType;        // 4
    uint8_t GsSubtype;     // 5
    uint8_t Options;       // 6
    uint8_t Reserved1;     // 7
    uint8_t Command[2];    // 8: command code, or the response code of a reply
    uint8_t MaxSize[2];    // 10
    uint8_t Reserved2;     // 12
    uint8_t ReasonCode;    // 13
    uint8_t Explanation;   // 14
    uint8_t VendorUnique;  // 15
};

struct CtDomainIdRequest {
    CtHeader Header;
    uint8_t SwitchName[8];  // 16
};

struct CtDomainIdReply {
    CtHeader Header;
    uint8_t Reserved1;  // 16
    uint8_t DomainId;   // 17
    uint8_t Reserved2[2];
};

struct CtInterconnectElement {
    uint8_t Name[8];
    uint8_t Reserved[3];
    uint8_t Type;  // 11
};

constexpr uint32_t kCtElementListMax = 255;

struct CtElementListReply {
    CtHeader Header;
    uint8_t Count[4];  // 16
    CtInterconnectElement Elements[kCtElementListMax];  // 20
    uint8_t Tail[8];
};

struct CtFabricPortNameRequest {
    CtHeader Header;
    uint8_t Reserved;   // 16
    uint8_t PortId[3];  // 17
};

struct CtFabricPortNameReply {
    CtHeader Header;
    uint8_t FabricPortName[8];  // 16
    uint8_t Reserved[56];
};

// The caller's copy of the first 62 words of the firmware's 512-byte private statistics block.
constexpr uint32_t kFwPrivateStatsWords = 62;
struct FwPrivateStats {
    uint32_t Words[kFwPrivateStatsWords];
};

#pragma pack(pop)

static_assert(sizeof(CtHeader) == 16 && offsetof(CtHeader, GsType) == 4 && offsetof(CtHeader, Command) == 8);
static_assert(offsetof(CtHeader, ReasonCode) == 13);
static_assert(sizeof(CtDomainIdRequest) == 24 && sizeof(CtDomainIdReply) == 20);
static_assert(offsetof(CtDomainIdReply, DomainId) == 17);
static_assert(sizeof(CtInterconnectElement) == 12 && offsetof(CtInterconnectElement, Type) == 11);
static_assert(sizeof(CtElementListReply) == 3088 && offsetof(CtElementListReply, Elements) == 20);
static_assert(sizeof(CtFabricPortNameRequest) == 20 && offsetof(CtFabricPortNameRequest, PortId) == 17);
static_assert(sizeof(CtFabricPortNameReply) == 80 && offsetof(CtFabricPortNameReply, FabricPortName) == 16);
static_assert(sizeof(FwPrivateStats) == 248);

// One target link-speed request (a node of 112 bytes, zeroed).
struct TargetSpeedEntry {
    uint16_t EntryIndex;
    uint8_t PortWWPN[8];         // the port's names and port ID, zero when no port was given
    uint8_t PortWWNN[8];
    uint8_t PortId[3];
    uint8_t TargetPortName[8];   // or the target's 3-byte port ID for an entry by port ID
    uint32_t SpeedValue;         // the request text read as hexadecimal
    char RequestText[8];
    uint32_t ByPortId;
    uint8_t Reserved[56];
    TargetSpeedEntry* Next;
};
static_assert(sizeof(TargetSpeedEntry) == 112);

struct PersistentIdEntry {
    uint8_t Name[8];
    uint32_t Id;
    PersistentIdEntry* Next;
};

// Fabric names.
int32_t CoreGetSwitchDomainID(HXLDevice* device, const uint8_t* switchName, uint8_t* domainId);
int32_t CoreGetPrincipalFabricWWN(HXLDevice* device, uint8_t* name, uint32_t size);
int32_t CoreGetAdjacentFabricWWN(HXLDevice* device, uint8_t* name, uint32_t size);
int32_t CoreUpdateFabricWWN();
// The principal switch of an accepted element-list reply of replySize bytes: the element of the
// lowest domain ID, the first in name order among equals (zero when the list is empty).
void CorePickPrincipalFabricWWN(HXLDevice* device, CtElementListReply* reply, uint32_t replySize, uint8_t* name);
// Elements of an element-list reply, never more than replySize bytes hold.
uint32_t CtElementCount(const CtElementListReply* reply, uint32_t replySize);

// Firmware private statistics.
int32_t CoreGetAdapterFwPrivateStatsData(HXLDevice* device, FwPrivateStats* stats);

// Secure and remote-port tables; the caller frees the table with CoreFree.
int32_t CoreGetSecurePortInfo(HXLDevice* device, uint8_t** table);
void CorePrintSecurePortInfo(const uint8_t* table, uint32_t count);
int32_t RetrieveSecureInfoForTargets(HXLDevice* device);
int32_t CoreGetRemotePortInfo(HXLDevice* device, uint8_t** table);
void CorePrintRemotePortInfo(const uint8_t* table);
int32_t RetrieveRemotePortInfoForTargets(HXLDevice* device);

// Target link-speed request list.
uint32_t AddTargetToBeaconTargetList(HXLDevice* device, const uint8_t* target, const char* request, uint16_t index,
                                     uint32_t byPortId);
TargetSpeedEntry* FindTargetInBeaconList(HXLDevice* device, const uint8_t* targetPortName);
void UpdateEntryInBeaconTargetList(HXLDevice* device, const uint8_t* targetPortName, const char* request);
TargetSpeedEntry* GetBeaconTargetList();
void FreeBeaconTargetList();

// Persistent-ID list: nothing adds to it; freeing empties it.
PersistentIdEntry* GetPersistentIdList();
void FreePersistentIdList();
