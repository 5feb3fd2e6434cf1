// Diagnostics and monitoring as the rest of the library sees it while the diagnostics code is not
// in this build. Every entry answers what its callers treat as "cannot be done here", chosen
// from the entry's own failure list:
//
//   result                      entries
//   121 option unsupported      GetAdapterLockdownMode (the flash update then goes on)
//   7 adapter unsupported       SANCongMgmtResetStatistics, SaveSFPDataToFile, SaveSFPDataToTextFile,
//                               SfpModuleFirmwareUpdate
//   -58 adapter unsupported     CoreGetSCMRProfile, CoreSetSCMRProfile
//   51 reset failed             ResetLinkStatusCounters
//   36 not applicable           the D-Port and CT tests that return a status (library codes)
//   0xFFFFFFFF                  CheckAdapterDPortOption and every other status
//   zeros / NULL / 0            the D-Port and read/write buffer tests returning a record or a list, GetLinkStatus,
//                               GetFCoELinkStatus, CoreIsUSCMFeatureEnabled, GetCnaStatMaxFieldNum
//
// The target link-speed entries (TargetLinkSpeed.cpp) and the loopback, ECHO, RDP and FC ping
// tests (Diag*.cpp) work fully. The frees release what is cached.
#include "diag/DiagServices.h"

#include "CoreLog.h"
#include "zelta.h"

namespace {

constexpr uint32_t kNotAvailable = 0xFFFFFFFFu;
constexpr uint32_t kOptionUnsupported = 121;
constexpr uint32_t kAdapterUnsupported = 7;
constexpr int32_t kCoreAdapterUnsupported = -58;
constexpr uint32_t kResetFailed = 51;
constexpr uint32_t kNotApplicable = ZELTA_FUNCTION_NOT_APPLICABLE;

struct CachedNode {
    CachedNode* Next;
};

CachedNode* DisableDiagList = nullptr;
void* BoardTempList = nullptr;
void* HBAStatisticList = nullptr;

void FreeCached(void*& block, const char* line)
{
    if (block == nullptr)
        return;
    if (line != nullptr)
        CoreLogMessage(LOG_LEVEL_DEBUG, "%s", line);
    CoreFree(block);
    block = nullptr;
}

}  // namespace

int32_t CoreGetSCMRProfile(HXLDevice*, uint8_t*) { return kCoreAdapterUnsupported; }
int32_t CoreSetSCMRProfile(HXLDevice*, const uint8_t*) { return kCoreAdapterUnsupported; }
uint8_t CoreIsUSCMFeatureEnabled(HXLDevice*) { return 0; }
uint32_t GetSCMRStatistics(HXLDevice*, ZELTA_SCMR_STATS**) { return kNotAvailable; }
void FreeScmStatsList(ZELTA_SCMR_STATS*) {}
uint32_t SANCongMgmtResetStatistics(HXLDevice*) { return kAdapterUnsupported; }

uint32_t CheckAdapterDPortOption(HXLDevice*) { return kNotAvailable; }
uint32_t ConfigureAdapterDPortSettings(HXLDevice*, int32_t, int32_t) { return kNotApplicable; }
ZELTA_DPORT_RESULT DiagnosticsDPortTest(HXLDevice*, const void*) { return {}; }
uint32_t DiagnosticsDPortTestEX(HXLDevice*, ZELTA_DPORT_RESULT_EX*) { return kNotApplicable; }
uint32_t DiagnosticsDPortTestV2(HXLDevice*, ZELTA_DPORT_RESULT_V2*) { return kNotApplicable; }
uint32_t DiagnosticsCTCommand(HXLDevice*, const uint8_t*, int32_t, int32_t, int32_t*, uint8_t*, int32_t, int32_t)
{
    return kNotApplicable;
}
ZELTA_RWBUFFER_RESULT* DiagRWBufferTest(HXLDevice*, ZELTA_RWBUFFER_PARAMS*) { return nullptr; }

void DeleteAllDeviceFromDisableDiagList()
{
    int32_t index = 0;
    while (DisableDiagList != nullptr) {
        CachedNode* next = DisableDiagList->Next;
        CoreLogMessage(LOG_LEVEL_DEBUG, "DeleteAllDeviceFromDisableDiagList: Removing node %d...", index++);
        CoreFree(DisableDiagList);
        DisableDiagList = next;
    }
}
void FreeHBABoardTempList() { FreeCached(BoardTempList, "FreeHBABoardTempList: Deallocating memory..."); }
void FreeHBAStatisticList()
{
    FreeCached(HBAStatisticList, "FreeHBAStatisticList: Deallocating HBA Statistics list.");
}

uint32_t GetAdapterAsicBoardTemperature(HXLDevice*, ZELTA_BOARD_TEMPERATURE*) { return kNotAvailable; }
uint32_t GetAdapterBeaconStatus(HXLDevice*, uint32_t*) { return kNotAvailable; }
uint32_t UpdateAdapterBeacon(HXLDevice*, uint32_t) { return kNotAvailable; }
uint32_t GetAdapterFwPrivateStatsData(HXLDevice*, uint8_t*, uint32_t) { return kNotAvailable; }
uint32_t ResetFwPrivStatsCounters(HXLDevice*, uint32_t) { return kNotAvailable; }
uint32_t GetAdapterLockdownMode(HXLDevice*, uint32_t, uint8_t*) { return kOptionUnsupported; }

void GetHBAStatistics(HXLDevice*) {}
uint32_t GetCnaStatisticsInfo(HXLDevice*, uint8_t*, uint32_t) { return kNotAvailable; }
int32_t GetCnaStatMaxFieldNum() { return 0; }
void LoadCnaStatTableStructure(const uint8_t*, uint32_t, CnaStatRow*) {}
void SortCnaStatTable() {}
ZELTA_LINK_STATUS_RESULT* GetLinkStatus(HXLDevice*) { return nullptr; }
ZELTA_LINK_STATUS_RESULT* GetFCoELinkStatus(HXLDevice*) { return nullptr; }
void FreeLinkStatusResultList(ZELTA_LINK_STATUS_RESULT*) {}
uint32_t ResetLinkStatusCounters(HXLDevice*) { return kResetFailed; }

uint32_t SaveSFPDataToFile(HXLDevice*, const char*) { return kAdapterUnsupported; }
uint32_t SaveSFPDataToTextFile(HXLDevice*, const char*) { return kAdapterUnsupported; }
int32_t SfpModuleFirmwareUpdate(HXLDevice*, const char*, uint8_t, uint32_t, uint32_t) { return kAdapterUnsupported; }
