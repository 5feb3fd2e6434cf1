// Diagnostics and monitoring entries that keep no code file of their own. The target link-speed
// entries (TargetLinkSpeed.cpp), the loopback, ECHO, RDP, FC ping, CT, D-Port and read/write
// buffer tests (Diag*.cpp), the statistics, counter resets and DCE statistics
// (DiagStatistics.cpp), link status (DiagLinkStatus.cpp), congestion management
// (DiagCongestion.cpp), the lockdown, temperature and beacon (AdapterState.cpp), the
// transceiver's dumps (SfpData.cpp) and its firmware download (SfpFirmware.cpp) work fully. The
// frees release what is cached.
#include "diag/DiagServices.h"

#include "CoreLog.h"
#include "zelta.h"

namespace {

struct CachedNode {
    CachedNode* Next;
};

CachedNode* DisableDiagList = nullptr;

}  // namespace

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
