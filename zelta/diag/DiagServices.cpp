// Diagnostics and monitoring as the rest of the library sees it while the diagnostics code is not
// in this build. Every entry answers what its callers treat as "cannot be done here", chosen
// from the entry's own failure list:
//
//   result                      entries
//   7 adapter unsupported       SANCongMgmtResetStatistics
//   -58 adapter unsupported     CoreGetSCMRProfile, CoreSetSCMRProfile
//   36 not applicable           the D-Port and CT tests that return a status (library codes)
//   0xFFFFFFFF                  CheckAdapterDPortOption and every other status
//   zeros / NULL / 0            the D-Port and read/write buffer tests returning a record or a list, GetLinkStatus,
//                               GetFCoELinkStatus, CoreIsUSCMFeatureEnabled
//
// The target link-speed entries (TargetLinkSpeed.cpp), the loopback, ECHO, RDP and FC ping
// tests (Diag*.cpp) and the statistics, counter resets and DCE statistics (DiagStatistics.cpp)
// work fully, as do the lockdown, temperature and beacon (AdapterState.cpp), the transceiver's
// dumps (SfpData.cpp) and its firmware download (SfpFirmware.cpp). The frees release what is
// cached.
#include "diag/DiagServices.h"

#include "CoreLog.h"
#include "ServiceSeam.h"
#include "zelta.h"

namespace {

constexpr uint32_t kNotAvailable = 0xFFFFFFFFu;
constexpr uint32_t kAdapterUnsupported = 7;
constexpr int32_t kCoreAdapterUnsupported = -58;
constexpr uint32_t kNotApplicable = ZELTA_FUNCTION_NOT_APPLICABLE;

struct CachedNode {
    CachedNode* Next;
};

CachedNode* DisableDiagList = nullptr;

}  // namespace

int32_t CoreGetSCMRProfile(HXLDevice* d, uint8_t* profile)
{
    return ServiceAnswer<&CoreGetSCMRProfile>(kCoreAdapterUnsupported, d, profile);
}
int32_t CoreSetSCMRProfile(HXLDevice* d, const uint8_t* profile)
{
    return ServiceAnswer<&CoreSetSCMRProfile>(kCoreAdapterUnsupported, d, profile);
}
uint8_t CoreIsUSCMFeatureEnabled(HXLDevice* d) { return ServiceAnswer<&CoreIsUSCMFeatureEnabled>(0, d); }
uint32_t GetSCMRStatistics(HXLDevice* d, ZELTA_SCMR_STATS** list)
{
    return ServiceAnswer<&GetSCMRStatistics>(kNotAvailable, d, list);
}
void FreeScmStatsList(ZELTA_SCMR_STATS* list) { ServiceAnswer<&FreeScmStatsList>(0, list); }
uint32_t SANCongMgmtResetStatistics(HXLDevice* d)
{
    return ServiceAnswer<&SANCongMgmtResetStatistics>(kAdapterUnsupported, d);
}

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


ZELTA_LINK_STATUS_RESULT* GetLinkStatus(HXLDevice* d) { return ServiceAnswer<&GetLinkStatus>(nullptr, d); }
ZELTA_LINK_STATUS_RESULT* GetFCoELinkStatus(HXLDevice* d) { return ServiceAnswer<&GetFCoELinkStatus>(nullptr, d); }
void FreeLinkStatusResultList(ZELTA_LINK_STATUS_RESULT* list) { ServiceAnswer<&FreeLinkStatusResultList>(0, list); }
