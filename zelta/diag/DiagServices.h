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
// Fills the record's status (and reason) whenever there is a record, and returns it: 0 and the
// temperatures, 8 no device or chip type below 12, 66 maintenance mode, 120 inbox driver, 115 no
// memory, 600/601/603/604 from the read; 121 (status 601, reason 7) for an adapter not served.
uint32_t GetAdapterAsicBoardTemperature(HXLDevice* device, ZELTA_BOARD_TEMPERATURE* temperature);
// The API status with the beacon state word (HX_BEACON_ON, HX_BEACON_OFF, 0x20000066 the port
// cannot beacon, 0x20000075 unknown); 8 no device (or chip type below 2), 66 maintenance mode.
uint32_t GetAdapterBeaconStatus(HXLDevice* device, uint32_t* state);
// mode HX_BEACON_ON or HX_BEACON_OFF switches a beacon that is the other way; any other mode
// changes nothing. 0, 8, 66, 242 the adapter refused, 243 the port cannot beacon.
uint32_t UpdateAdapterBeacon(HXLDevice* device, uint32_t mode);
// 0 with the record, -1 no record or device, -55 the firmware has no lockdown, -56 the driver.
int32_t CoreGetAdapterLockDownState(HXLDevice* device, HXLLockdownState* state);
// 0, 7 chip type other than 25 and 27, 8 no device or memory, 66 maintenance mode, 246 read failed.
uint32_t GetAdapterFwPrivateStatsData(HXLDevice* device, uint8_t* block, uint32_t size);
// HXGetPrivStatsEx with the option (1 link counters, 4 FEC): 0, 8 no device, 115 no memory, 55 refused.
uint32_t ResetFwPrivStatsCounters(HXLDevice* device, uint32_t option);
// kind 0 configuration, 1 firmware update, 2 MPI: 0 with *locked 1 when that lockdown is in
// force; 8 no device, 121 chip type below 25, 221 no MPI firmware, 222 firmware and 223 driver
// without lockdown, 224 the MPI firmware is not running.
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
// The transceiver's two pages as last read; one record for the library.
constexpr uint32_t kDMIDataSize = 512;
struct DMIDataRecord {
    uint32_t DataSize;         // 512 after a successful read
    uint32_t Status;           // 0 read, 42 the read failed, 115 no memory, 8 no device
    char StatusText[64];
    uint32_t DumpSize;         // bytes of the console hex dump
    uint8_t Data[kDMIDataSize];  // page A0h, then page A2h
};
// Reads the pages into the record (allocated on first use); NULL when it cannot be allocated.
DMIDataRecord* GetDMIData(HXLDevice* device);
void FreeDMIData();
// 0, 8 no device, 66 maintenance mode, 286 virtual port, 121 no SFP data on the adapter, 115, 42
// the transceiver cannot be read, else the writer's status (1 not written, 2 not read back).
uint32_t SaveSFPDataToFile(HXLDevice* device, const char* path);
uint32_t SaveSFPDataToTextFile(HXLDevice* device, const char* path);
// The hex dump of bytes to path (standard output without one): 0, 1 not written, 135 no bytes.
uint32_t WriteSFPHexDump(const uint8_t* bytes, uint32_t length, const char* path);

// The installed module's identity page (256 bytes): 0, -1 read failed or no buffer, -17 no
// memory, -24 maintenance mode.
int32_t CoreGetSFPModuleInfo(HXLDevice* device, uint8_t* page, uint32_t flags);
// 0 the file may be loaded; -23 vendor or module not supported, -22 checksum error, -18 the file
// cannot be read (or passes 16 MiB), -1 any other refusal.
int32_t CoreValidateSFPFirmwareFile(const char* path, uint8_t vendor, const char* modulePartNumber,
                                    uint32_t ignorePartNumber);
// 0, or 7, 8, 66, 120, 136, 274, 276, 277, 278, 286, 525 or the identity read's status.
int32_t SfpModuleFirmwareUpdate(HXLDevice* device, const char* path, uint8_t vendor, uint32_t reserved1,
                                uint32_t reserved2);
