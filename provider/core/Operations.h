// The provider core's operations on one port or one adapter that the operation classes call:
// maintenance (trace buffer, dumps, flash, configuration regions, NVRAM, VPD, SFP, FEC, beacon,
// target statistics, SFP firmware) and the BB credit, personality, link-speed and refresh
// operations. Each resolves its handle (the full 64 bits), applies its own refusals and makes
// one library call; the status is the library's unless the operation says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ProviderLists.h"
#include "zelta.h"

constexpr uint32_t kPrvdrFileMissing = 3;
constexpr uint32_t kPrvdrNotApplicable = 36;
constexpr uint32_t kPrvdrNotSupported = 38;
constexpr uint32_t kPrvdrFileOpenFailed = 101;
constexpr uint32_t kPrvdrFileWriteFailed = 106;
constexpr uint32_t kPrvdrUnsupportedHBA = 121;
constexpr uint32_t kPrvdrVirtualPort = 29;
constexpr uint32_t kPrvdrUnsupportedSpeed = 131;
constexpr uint32_t kPrvdrTargetNotFound = 139;
constexpr uint32_t kPrvdrInvalidSpeed = 142;
constexpr uint32_t kPrvdrSfpVendor = 145;
constexpr uint32_t kPrvdrRebootNeeded = 201;

// What a handle names in the current tree; valid until the library rebuilds it.
struct TSLY_Resolved {
    AdapterEntry* adapter = nullptr;
    PhyPortEntry* port = nullptr;
    ProtocolEntry* entry = nullptr;
    ZELTAHXLDevice* device() const { return &entry->Device; }
};
// Resolves an adapter or port handle at its full width, logging it and a failure for operation.
uint32_t TSLY_FC_PRVDR_ResolveForOperation(const char* operation, uint32_t host, uint64_t handle, bool adapter,
                                           TSLY_Resolved* out);

// VPD items as the VPD splitter gives them; freed with TSLY_FC_PRVDR_FreeVpdData.
struct VNTR_ZELTA_VPD_DATA {
    char** VpdDataArray;
    uint32_t VpdDataCount;
};

// One node per port whose firmware dump was attempted.
struct VNTR_ZELTA_FWDUMP_RESULT {
    uint64_t PhyPortHandle;
    uint32_t Status;
    VNTR_ZELTA_FWDUMP_RESULT* next;
};

struct VNTR_ZELTA_TARGET_STATS {
    uint64_t PortHandle;
    uint16_t TargetNumber;
    uint8_t NodeName[8];
    uint8_t PortName[8];
    uint8_t PortID[3];
    uint32_t LinkFailureCount;
    uint32_t LossOfSyncCount;
    uint32_t LossOfSignalCount;
    uint32_t PrimitiveSequenceProtocolErrorCount;
    uint32_t InvalidTransmissionWordCount;
    uint32_t InvalidCRCCount;
};

// --- SAN congestion management ---------------------------------------------------------------
// The port's congestion statistics as the class shows them (texts and the 25 counters).
struct VNTR_ZELTA_PORT_USCM_STATS {
    uint8_t NodeName[8];
    uint8_t PortName[8];
    char PortID[16];
    char HBAStatus[64];
    char TimeStamp[32];
    char Message[256];
    char CongestionCurrentState[64];
    uint64_t CongestionAlarm, CongestionWarning, ClearedCongestionCount, ThrottledUpCount, ThrottledDownCount,
        BottomOutCount, ReturnedBusyCount, LinkFailureCount, LinkUnknownEvent, LossOfSyncCount, LossOfSignalCount,
        LinkDeviceSpecificEvent, PrimitiveSeqProtocolErrorCount, InvalidTransmissionWordCount, InvalidCRCCount,
        DeliveryFailureUnknownCount, DeliveryTimeoutCount, DeliveryUnableToRouteCount,
        DeliveryFailureDeviceSpecificCount, PeerCongestionClearCount, PeerCongestionLostCreditCount,
        PeerCongestionCreditStallCount, PeerCongestionOversubscriptionCount, PeerCongestionDeviceSpecificCount,
        LinkUncorrectableFECCount;
};

// One target's congestion statistics; a singly linked list.
struct VNTR_ZELTA_TARGET_USCM_STATS {
    char Message[128];
    uint8_t NodeName[8];
    uint8_t PortName[8];
    uint8_t PortID[3];
    char TimeStamp[32];
    uint64_t ClearedCongestionCount, ThrottledUpCount, ThrottledDownCount, BottomOutCount, ReturnedBusyCount,
        LinkFailureCount, LinkUnknownEvent, LossOfSyncCount, LossOfSignalCount, LinkDeviceSpecificEvent,
        PrimitiveSeqProtocolErrorCount, InvalidTransmissionWordCount, InvalidCRCCount, DeliveryFailureUnknownCount,
        DeliveryTimeoutCount, DeliveryUnableToRouteCount, DeliveryFailureDeviceSpecificCount, PeerCongestionClearCount,
        PeerCongestionLostCreditCount, PeerCongestionCreditStallCount, PeerCongestionOversubscriptionCount,
        PeerCongestionDeviceSpecificCount, PUNCount, PUNClearCount, LinkUncorrectableFECCount;
    VNTR_ZELTA_TARGET_USCM_STATS* next;
};

struct VNTR_ZELTA_PORT_USCM_CHECK {
    uint8_t PortName[8];
    uint8_t NodeName[8];
    uint8_t PortID[3];
    char HBAStatus[64];
    char CongestionCurrentState[32];
    char CongestionSeverity[32];
    char SecondsSinceLastEvent[32];
    char FabricConnectionFlags[64];
    char LinkIntegrityEvents[32];
    char DeliveryNotificationEvents[32];
    char VirtualLane[64];
    char IOThrottling[32];
};

struct VNTR_ZELTA_USCM_PROFILE {
    char HBAStatus[64];
    char PortName[32];
    char NodeName[32];
    char HBAModel[64];
    char PortID[16];
    uint32_t HBAIntance;
    uint32_t HBAPort;
    char CongestionManagementStatus[32];
    char CongestionProfileManagement[32];
    char CongestionProfileActivation[32];
};

constexpr uint32_t kPrvdrOptionUnsupported = 113;
constexpr uint32_t kPrvdrDriverUnsupported = 118;
constexpr uint32_t kPrvdrFabricUnsupported = 301;
constexpr uint32_t kPrvdrUscmDisabled = 503;

uint32_t TSLY_FC_PRVDR_GetPortUSCMStats(uint32_t host, uint64_t port, VNTR_ZELTA_PORT_USCM_STATS* stats);
uint32_t TSLY_FC_PRVDR_GetTargetUSCMStats(uint32_t host, uint64_t port, VNTR_ZELTA_TARGET_USCM_STATS** list,
                                          uint32_t* count);
void TSLY_FC_PRVDR_FreeTargetUSCMStatsList(VNTR_ZELTA_TARGET_USCM_STATS* list);
uint32_t TSLY_FC_PRVDR_ResetUSCMStatistics(uint32_t host, uint64_t port);
uint32_t TSLY_FC_PRVDR_GetPortUSCMCheck(uint32_t host, uint64_t port, VNTR_ZELTA_PORT_USCM_CHECK* check);
uint32_t TSLY_FC_PRVDR_GetTargetUSCMCheck(uint32_t host, uint64_t port, uint32_t target,
                                          VNTR_ZELTA_TARGET_USCM_CHECK* check);
uint32_t TSLY_FC_PRVDR_GetPortUSCMProfile(uint32_t host, uint64_t port, VNTR_ZELTA_USCM_PROFILE* profile);
uint32_t TSLY_FC_PRVDR_SetPortUSCMProfileManagement(uint32_t host, uint64_t port);
uint32_t TSLY_FC_PRVDR_SetPortUSCMProfileActivation(uint32_t host, uint64_t port, uint8_t policy);

// --- maintenance -----------------------------------------------------------------------------
uint32_t TSLY_FC_PRVDR_PortGetTraceBuffer(uint32_t host, uint64_t port, const char* file);
uint32_t TSLY_FC_PRVDR_GetFWPrivateStats(uint32_t host, uint64_t port, ZELTA_FW_PRIVATE_STATS** stats,
                                         uint32_t* count);
uint32_t TSLY_FC_PRVDR_GetAdapterBeaconStatus(uint32_t host, uint64_t port, uint32_t* state);
uint32_t TSLY_FC_PRVDR_UpdateAdapterBeaconStatus(uint32_t host, uint64_t port, uint32_t state);
uint32_t TSLY_FC_PRVDR_UpdateFlashFromFile(uint32_t host, uint64_t adapter, const char* file, uint32_t flags);
uint32_t TSLY_FC_PRVDR_SaveAdapterConfigSerdesRegionToFile(uint32_t host, uint64_t adapter, const char* file);
uint32_t TSLY_FC_PRVDR_SaveAdapterConfigFirmwareTableToFile(uint32_t host, uint64_t adapter, const char* file);
uint32_t TSLY_FC_PRVDR_UpdateAdapterSpecificFlashRegionFromFile(uint32_t host, uint64_t adapter, const char* file);
uint32_t TSLY_FC_PRVDR_UpdateAdapterConfigFirmwareTableFromFile(uint32_t host, uint64_t adapter, const char* file);
uint32_t TSLY_FC_PRVDR_PortConfigNVRAMToFile(uint32_t host, uint64_t port, const char* file);
uint32_t TSLY_FC_PRVDR_PortUpdateNVRAMFromFile(uint32_t host, uint64_t port, const char* file);
uint32_t TSLY_FC_PRVDR_GetVpdData(uint32_t host, uint64_t port, VNTR_ZELTA_VPD_DATA* data);
void TSLY_FC_PRVDR_FreeVpdData(VNTR_ZELTA_VPD_DATA* data);
uint32_t TSLY_FC_PRVDR_GetSFPData(uint32_t host, uint64_t port, ZELTA_SFP_DATA* data, char message[128]);
uint32_t TSLY_FC_PRVDR_RestoreDefaultNvram(uint32_t host, uint64_t port);
uint32_t TSLY_FC_PRVDR_GetFECSupportInfo(uint32_t host, uint64_t port, uint32_t* value);
uint32_t TSLY_FC_PRVDR_SetFECSupportInfo(uint32_t host, uint64_t port, uint32_t value);
uint32_t TSLY_FC_PRVDR_ResetFECCounters(uint32_t host, uint64_t port);
uint32_t TSLY_FC_PRVDR_GetAdapterFlashMemoBlock(uint32_t host, uint64_t adapter, SFlashMemoBlock* block);
uint32_t TSLY_FC_PRVDR_SaveFirmwareDumpToFile(uint32_t host, uint64_t adapter, const char* file,
                                              VNTR_ZELTA_FWDUMP_RESULT** first, uint16_t* count);
void TSLY_FC_PRVDR_FreeFwDumpResults(VNTR_ZELTA_FWDUMP_RESULT* first);
uint32_t TSLY_FC_PRVDR_ResetPortFWStats(uint32_t host, uint64_t port);
uint32_t TSLY_FC_PRVDR_GetTargetStats(uint32_t host, uint64_t port, uint32_t target, VNTR_ZELTA_TARGET_STATS* stats);
uint32_t TSLY_FC_PRVDR_UpdateSFPFirmware(uint32_t host, uint64_t port, const char* file, uint8_t vendor);

// The file steps of the trace buffer and the dump, open to tests: writes go through write so a
// failure can be injected at any port.
using TSLY_FileWrite = size_t (*)(const void* data, size_t size, int fd);
void TSLY_FC_PRVDR_SetFileWrite(TSLY_FileWrite write);  // nullptr: the plain write

// --- BB credit, personality, link speed, refresh ---------------------------------------------
uint32_t TSLY_FC_PRVDR_SetBBCSupportInfo(uint32_t host, uint64_t port, uint8_t enable, uint8_t count);
uint32_t TSLY_FC_PRVDR_GetPersonalityType(uint32_t host, uint64_t adapter, uint8_t* personality);
uint32_t TSLY_FC_PRVDR_SetPersonalityType(uint32_t host, uint64_t adapter, uint8_t personality);
// message: 128 bytes.
uint32_t TSLY_FC_PRVDR_UpdateLinkSpeedToAllTargets(uint32_t host, uint64_t port, uint16_t speed, char* message);
// text: 16 bytes at least.
uint32_t TSLY_FC_PRVDR_GetTargetLinkSpeed(uint32_t host, uint64_t port, uint32_t target, char* text);
uint32_t TSLY_FC_PRVDR_UpdateTargetLinkSpeed(uint32_t host, uint64_t port, uint32_t target, uint16_t speed,
                                             char* message);
int TSLY_FC_PRVDR_GetLinkSpeedString(uint32_t speed, char* text);
uint32_t TSLY_FC_PRVDR_RefreshData();
