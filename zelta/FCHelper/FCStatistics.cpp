// Port statistics, firmware private statistics and link status.
#include "FCHelper/FCStatistics.h"

#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "FCHelper/AdapterTree.h"
#include "FCHelper/DeviceView.h"
#include "FCHelper/FCOperation.h"
#include "config/ConfigServices.h"
#include "core/CoreChip.h"
#include "core/CoreGates.h"
#include "diag/DiagServices.h"

namespace {

constexpr uint32_t kFecCorrectedAt = 232;
constexpr uint32_t kFecUncorrectedAt = 236;

// The walk-form operations that return data or change something: a view that matches no live
// port, a NULL view and a missing device list all answer "port not found".
FCRefusals WalkRefusals() { return FCAnyLivePort(FCFindForm::Walk); }

uint32_t ReadWord(const uint8_t* block, uint32_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, block + at, sizeof(value));
    return value;
}

void SetEntry(ZELTA_FW_PRIVATE_STATS& entry, const char* name, uint64_t value)
{
    std::snprintf(entry.Name, sizeof(entry.Name), "%s", name);
    entry.Value = value;
}

// Chip types 13 and 15 read the FCoE link status when their firmware reports it.
bool WantsFCoELinkStatus(const HXLDevice* device)
{
    const uint32_t chipType = GetRNXType(device);
    if (chipType != 13 && chipType != 15)
        return false;
    char firmware[sizeof(device->DeviceNodeProperty.FirmwareVersion) + 1];
    FCStrippedText(device->DeviceNodeProperty.FirmwareVersion, firmware);
    return isFCoELinkStatsSupport(firmware) != 0;
}

}  // namespace

uint32_t FC_RefreshDeviceStats(ZELTAHXLDevice* view)
{
    constexpr const char* kName = "FC_RefreshDeviceStats";
    FCOperationScope scope(kName);
    const FCPort port = FCFindPort(kName, view, WalkRefusals());
    if (port.Device == nullptr)
        return port.Status;
    FCLogAboutToCall(kName, "GetHBAStatistics");
    const HBAStatisticsResult* result = GetHBAStatistics(port.Device);
    if (result == nullptr || result->Status != 0) {
        // The record kept its counters; the view keeps its own.
        FCLogInnerFailure(kName, "GetHBAStatistics", result == nullptr ? kStatusOutOfMemory : static_cast<uint32_t>(result->Status));
        return kStatusUnspecified;
    }
    // A view of the tree holds the tree's own copies, which the fresh ones replace; a caller's
    // copy of a view shares them, so there they stay for their owner to free.
    if (IsTreeView(view))
        FreeZELTATargetList(view);
    CopyToZELTAHXLDevice(port.Device, view);
    return kStatusSuccess;
}

uint32_t FC_ResetDeviceStats(ZELTAHXLDevice* view)
{
    constexpr const char* kName = "FC_ResetDeviceStats";
    FCOperationScope scope(kName);
    const FCPort port = FCFindPort(kName, view, WalkRefusals());
    if (port.Device == nullptr)
        return port.Status;
    FCLogAboutToCall(kName, "ResetLinkStatusCounters");
    const uint32_t inner = ResetLinkStatusCounters(port.Device);
    ZLOG_DEBUG("ResetLinkStatusCounters return %u", inner);
    return FCTranslateRows(inner,
                           {{0, kStatusSuccess},
                            {8, kStatusNoAdapter},
                            {51, kStatusLinkStatusResetFailed},
                            {kInnerMaintenanceMode, kStatusMaintenanceMode}},
                           kStatusUnspecified);
}

uint32_t FC_GetPortStatisticsFC(uint32_t deviceHandle, uint16_t index, void* address, void* statistics)
{
    FCOperationScope scope("FC_GetPortStatisticsFC");
    const uint32_t status = HXGetPortStatisticsFC(deviceHandle, index, static_cast<const HXLDeviceAddress*>(address),
                                                  static_cast<HXLStatistics*>(statistics));
    if (status != HX_STATUS_SUCCESS)
        FCLogInnerFailure("FC_GetPortStatisticsFC", "HXGetPortStatisticsFC", status);
    return status;
}

uint32_t FC_GetFWPrivateStats(ZELTAHXLDevice* view, ZELTA_FW_PRIVATE_STATS** stats, uint32_t* count)
{
    constexpr const char* kName = "FC_GetFWPrivateStats";
    FCOperationScope scope(kName);
    if (count != nullptr)
        *count = 0;
    if (stats != nullptr)
        *stats = nullptr;
    if (stats == nullptr || count == nullptr)
        return kStatusInvalidParameter;
    const FCPort port = FCFindPort(kName, view, WalkRefusals());
    if (port.Device == nullptr)
        return port.Status;
    uint8_t block[kFwPrivateStatsSize] = {};
    FCLogAboutToCall(kName, "GetAdapterFwPrivateStatsData");
    const uint32_t inner = GetAdapterFwPrivateStatsData(port.Device, block, sizeof(block));
    if (inner != 0) {
        FCLogInnerFailure(kName, "GetAdapterFwPrivateStatsData", inner);
        return inner == kInnerMaintenanceMode ? kStatusMaintenanceMode : kStatusUnspecified;
    }
    auto* entries = static_cast<ZELTA_FW_PRIVATE_STATS*>(CoreMallocZero(2 * sizeof(ZELTA_FW_PRIVATE_STATS)));
    if (entries == nullptr)
        return kStatusOutOfMemory;
    SetEntry(entries[0], "FECCorrErr", ReadWord(block, kFecCorrectedAt));
    SetEntry(entries[1], "FECUncorrErr", ReadWord(block, kFecUncorrectedAt));
    *stats = entries;
    *count = 2;
    return kStatusSuccess;
}

uint32_t FC_ResetFECCounters(ZELTAHXLDevice* view)
{
    constexpr const char* kName = "FC_ResetFECCounters";
    FCOperationScope scope(kName);
    FCRefusals refusals = WalkRefusals();
    refusals.CheckMaintenance = true;
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    FCLogAboutToCall(kName, "ResetAdapterFECCounters");
    return ResetAdapterFECCounters(port.Device);
}

ZELTA_LINK_STATUS_RESULT* FC_GetLinkStatus(ZELTAHXLDevice* view)
{
    constexpr const char* kName = "FC_GetLinkStatus";
    FCOperationScope scope(kName);
    FCRefusals refusals = WalkRefusals();
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return nullptr;
    if (CoreIsAdapterPortInMaintenanceMode(port.Device) != 0) {
        ZLOG_DEBUG("FC_GetLinkStatus() disabled as driver in maintenance mode");
        return nullptr;
    }
    ZELTA_LINK_STATUS_RESULT* list = nullptr;
    if (WantsFCoELinkStatus(port.Device)) {
        FCLogAboutToCall(kName, "GetFCoELinkStatus");
        list = GetFCoELinkStatus(port.Device);
    } else {
        FCLogAboutToCall(kName, "GetLinkStatus");
        list = GetLinkStatus(port.Device);
    }
    if (list != nullptr) {
        char node[24], wwpn[24];
        FCFormatWWN(list->acNodeWWN, node);
        FCFormatWWN(list->acPortWWN, wwpn);
        ZLOG_DEBUG("%s: iLinkStatus = %d, acLinkStatusMessage = %.*s, iLoopID = %d, acDevType = %.*s, "
                   "acNodeWWN = %s, acPortWWN = %s",
                   kName, list->iLinkStatus, static_cast<int>(sizeof(list->acLinkStatusMessage)),
                   list->acLinkStatusMessage, list->iLoopID, static_cast<int>(sizeof(list->acDevType)),
                   list->acDevType, node, wwpn);
    }
    return list;
}
