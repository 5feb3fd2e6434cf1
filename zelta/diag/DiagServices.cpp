// Diagnostics and monitoring as the rest of the library sees it while the diagnostics code is not
// in this build. Every entry answers what its callers treat as "cannot be done here", chosen
// from the entry's own failure list:
//
//   result                      entries
//   121 option unsupported      GetAdapterLockdownMode (the flash update then goes on)
//   7 adapter unsupported       SaveSFPDataToFile, SaveSFPDataToTextFile, SfpModuleFirmwareUpdate
//   0xFFFFFFFF                  every other status
//
// The target link-speed entries (TargetLinkSpeed.cpp), the loopback, ECHO, RDP, FC ping, CT,
// D-Port and read/write buffer tests (Diag*.cpp), the statistics, counter resets and DCE statistics
// (DiagStatistics.cpp), link status (DiagLinkStatus.cpp) and congestion management
// (DiagCongestion.cpp) work fully. The frees release what is cached.
#include "diag/DiagServices.h"

#include "CoreLog.h"
#include "ServiceSeam.h"
#include "zelta.h"

namespace {

constexpr uint32_t kNotAvailable = 0xFFFFFFFFu;
constexpr uint32_t kOptionUnsupported = 121;
constexpr uint32_t kAdapterUnsupported = 7;
constexpr int32_t kCoreAdapterUnsupported = -58;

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

uint32_t GetAdapterAsicBoardTemperature(HXLDevice* d, ZELTA_BOARD_TEMPERATURE* temperature)
{
    return ServiceAnswer<&GetAdapterAsicBoardTemperature>(kNotAvailable, d, temperature);
}
uint32_t GetAdapterBeaconStatus(HXLDevice* d, uint32_t* state)
{
    return ServiceAnswer<&GetAdapterBeaconStatus>(kNotAvailable, d, state);
}
uint32_t UpdateAdapterBeacon(HXLDevice* d, uint32_t state) { return ServiceAnswer<&UpdateAdapterBeacon>(kNotAvailable, d, state); }
uint32_t GetAdapterLockdownMode(HXLDevice* d, uint32_t kind, uint8_t* locked)
{
    return ServiceAnswer<&GetAdapterLockdownMode>(kOptionUnsupported, d, kind, locked);
}


uint32_t SaveSFPDataToFile(HXLDevice* d, const char* path)
{
    return ServiceAnswer<&SaveSFPDataToFile>(kAdapterUnsupported, d, path);
}
uint32_t SaveSFPDataToTextFile(HXLDevice* d, const char* path)
{
    return ServiceAnswer<&SaveSFPDataToTextFile>(kAdapterUnsupported, d, path);
}
int32_t SfpModuleFirmwareUpdate(HXLDevice* d, const char* path, uint8_t mode, uint32_t reserved1, uint32_t reserved2)
{
    return ServiceAnswer<&SfpModuleFirmwareUpdate>(kAdapterUnsupported, d, path, mode, reserved1, reserved2);
}
