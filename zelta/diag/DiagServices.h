// What the library core and the flash update ask of diagnostics and monitoring: tests, statistics,
// temperature, beacon, lockdown, congestion management and SFP data.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"
#include "zelta.h"

// Records handed to the library's callers unchanged; only this subsystem looks inside.
struct ZELTA_BOARD_TEMPERATURE;
struct ZELTA_SCMR_STATS;

#pragma pack(push, 1)
// One row of the converged-port statistics table.
struct CnaStatRow {
    char Name[128];
    uint64_t Value;
};
#pragma pack(pop)
// The last statistics poll, whatever the port (one block for the library).
struct HBAStatisticsResult {
    uint32_t ControllerErrorCount;
    uint32_t DeviceErrorCount;
    uint32_t LipResetCount;
    uint32_t InterruptCount;
    uint32_t IOCount;
    uint32_t IOPerSecond;
    uint32_t MBPerSecond;
    int32_t Status;  // -1 while a poll runs, 8 no device, 0 done, else the failing read's status
    char PollTimeText[32];
};
static_assert(sizeof(CnaStatRow) == 136);

constexpr uint32_t kFwPrivateStatsSize = 512;
constexpr uint32_t kCnaStatisticsSize = 32768;

// Congestion management.
int32_t CoreGetSCMRProfile(HXLDevice* device, uint8_t* profile);
int32_t CoreSetSCMRProfile(HXLDevice* device, const uint8_t* profile);
uint8_t CoreIsUSCMFeatureEnabled(HXLDevice* device);
uint32_t GetSCMRStatistics(HXLDevice* device, ZELTA_SCMR_STATS** list);
void FreeScmStatsList(ZELTA_SCMR_STATS* list);
uint32_t SANCongMgmtResetStatistics(HXLDevice* device);

// Tests, on a port's live record (the operation layer has found it and applied its refusals).
// 1 when the port's NVRAM copy has D-Port mode on (variable 132), else 0.
uint32_t IsDPortEnabled(HXLDevice* device);
// IsDPortEnabled, logged; 0xFFFFFFFF without a device.
uint32_t CheckAdapterDPortOption(HXLDevice* device);
// One D-Port test into the caller's record (version 2 with the power words): the record, or null
// when none was given. Failures end in the record's overall result and mailbox words.
ZELTA_DPORT_RESULT* DPortDiagnosticTest(HXLDevice* device, ZELTA_DPORT_RESULT* record);
ZELTA_DPORT_RESULT* DPortDiagnosticTestV2(HXLDevice* device, ZELTA_DPORT_RESULT* record);
void DisplayAdapterDPortDiagnosticResult(const ZELTA_DPORT_RESULT& record);
// CT ping (type 1) or trace route (type 2) rounds: 0, 66, 206, 207, 208, 209 (ping) or 210.
uint32_t DiagnosticsCTCommand(HXLDevice* device, const char* targetWwpn, int32_t count, int32_t stopOnError,
                              uint32_t* elapsedMs, char* text, int32_t textSize, int32_t type);
// One node per target, the caller's list; null for a missing request or a negative data size. The
// request's data size, pattern and pattern type are written back.
ZELTA_RWBUFFER_RESULT* DiagRWBufferTest(HXLDevice* device, ZELTA_RWBUFFER_PARAMS* parameters);

// Cached results.
void DeleteAllDeviceFromDisableDiagList();
void FreeHBABoardTempList();
void FreeHBAStatisticList();
void FreeLoopbackTestResult();
void FreeRWBufferTestResults();

// Adapter state.
uint32_t GetAdapterAsicBoardTemperature(HXLDevice* device, ZELTA_BOARD_TEMPERATURE* temperature);
uint32_t GetAdapterBeaconStatus(HXLDevice* device, uint32_t* state);
uint32_t UpdateAdapterBeacon(HXLDevice* device, uint32_t state);
// 0, 7 chip type other than 25 and 27, 8 no device or memory, 66 maintenance mode, 246 read failed.
uint32_t GetAdapterFwPrivateStatsData(HXLDevice* device, uint8_t* block, uint32_t size);
// HXGetPrivStatsEx with the option (1 link counters, 4 FEC): 0, 8 no device, 115 no memory, 55 refused.
uint32_t ResetFwPrivStatsCounters(HXLDevice* device, uint32_t option);
uint32_t GetAdapterLockdownMode(HXLDevice* device, uint32_t kind, uint8_t* locked);

// Statistics and link status.
// Polls the port's counters into its record and works out the rates since its previous poll; a
// failing read leaves the record as it was (Status tells). NULL without memory.
HBAStatisticsResult* GetHBAStatistics(HXLDevice* device);
uint32_t GetCnaStatisticsInfo(HXLDevice* device, uint8_t* buffer, uint32_t size);
int32_t GetCnaStatMaxFieldNum();
void LoadCnaStatTableStructure(const uint8_t* buffer, uint32_t size, CnaStatRow* table);
void SortCnaStatTable();
// A new list each time, the caller's until FreeLinkStatusResultList (which ignores lists it did
// not hand out or has freed) or the teardown (FreeLinkStatusResults).
ZELTA_LINK_STATUS_RESULT* GetLinkStatus(HXLDevice* device);
ZELTA_LINK_STATUS_RESULT* GetFCoELinkStatus(HXLDevice* device);
int32_t AddLinkStatusToLinkStatusList(ZELTA_LINK_STATUS_RESULT** head, ZELTA_LINK_STATUS_RESULT* entry);
void FreeLinkStatusResultList(ZELTA_LINK_STATUS_RESULT* list);
void FreeLinkStatusResults();
// 0, 8 no device, 51 the reset failed, 66 maintenance mode.
uint32_t ResetLinkStatusCounters(HXLDevice* device);

// Targets.
uint32_t GetFCTargetLinkSpeed(HXLDevice* device, TargetRecord* target, uint32_t* speed);
uint32_t SetFCTargetIIDMA(HXLDevice* device, TargetRecord* target, uint32_t speed);

// SFP.
uint32_t SaveSFPDataToFile(HXLDevice* device, const char* path);
uint32_t SaveSFPDataToTextFile(HXLDevice* device, const char* path);
int32_t SfpModuleFirmwareUpdate(HXLDevice* device, const char* path, uint8_t mode, uint32_t reserved1,
                                uint32_t reserved2);
