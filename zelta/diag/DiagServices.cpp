// Diagnostics and monitoring as the rest of the library sees it while the diagnostics code is not
// in this build. Every entry answers what its callers treat as "cannot be done here", chosen
// from the entry's own failure list:
//
//   result                      entries
//   36 not applicable           the D-Port tests that return a status (library codes)
//   0xFFFFFFFF                  CheckAdapterDPortOption and every other status
//   zeros                       the D-Port test returning a record
//
// The target link-speed entries (TargetLinkSpeed.cpp), the loopback, ECHO, RDP, FC ping, CT and
// read/write buffer tests (Diag*.cpp), the statistics, counter resets and DCE statistics
// (DiagStatistics.cpp), link status (DiagLinkStatus.cpp), congestion management
// (DiagCongestion.cpp), the lockdown, temperature and beacon (AdapterState.cpp), the
// transceiver's dumps (SfpData.cpp) and its firmware download (SfpFirmware.cpp) work fully. The
// frees release what is cached.
#include "diag/DiagServices.h"

#include "CoreLog.h"
#include "zelta.h"

namespace {

constexpr uint32_t kNotAvailable = 0xFFFFFFFFu;
constexpr uint32_t kNotApplicable = ZELTA_FUNCTION_NOT_APPLICABLE;

struct CachedNode {
    CachedNode* Next;
};

CachedNode* DisableDiagList = nullptr;

}  // namespace

uint32_t CheckAdapterDPortOption(HXLDevice*) { return kNotAvailable; }
uint32_t ConfigureAdapterDPortSettings(HXLDevice*, int32_t, int32_t) { return kNotApplicable; }
ZELTA_DPORT_RESULT DiagnosticsDPortTest(HXLDevice*, const void*) { return {}; }
uint32_t DiagnosticsDPortTestEX(HXLDevice*, ZELTA_DPORT_RESULT_EX*) { return kNotApplicable; }
uint32_t DiagnosticsDPortTestV2(HXLDevice*, ZELTA_DPORT_RESULT_V2*) { return kNotApplicable; }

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


