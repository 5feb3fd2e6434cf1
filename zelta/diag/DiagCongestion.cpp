// SAN congestion management of a port: whether it is enabled, the profile (the driver's and the
// NVRAM's), the congestion statistics of the port and its targets, and their reset.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "KCLIUtils.h"
#include "Messages.h"
#include "ServiceSeam.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/Events.h"
#include "core/ScsiCommands.h"
#include "core/SubsystemHooks.h"
#include "core/Targets.h"
#include "core/PortModelText.h"
#include "diag/DiagServices.h"
#include "diag/Diagnostics.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kFirstChipType = 25;
constexpr uint32_t kVarDisabled = 137, kVarControl = 138, kVarPolicy = 141;
constexpr uint8_t kCmdResetV1 = 1, kCmdResetV2 = 2, kCmdResetBoth = 3, kCmdSetProfile = 4, kCmdGetProfile = 8;
constexpr uint8_t kMaxControl = 1, kMaxPolicy = 3;

constexpr int32_t kCoreFailed = -1, kCoreNoMemory = -17, kCoreMaintenance = -24, kCoreAdapterUnsupported = -58,
                  kCoreDriverUnsupported = -59;
constexpr uint32_t kNoAdapter = 7, kMaintenance = 66, kNoMemory = 115, kDriverUnsupported = 120,
                   kResetRefused = 263, kDisabled = 267;
constexpr uint32_t kStatsRead = 0, kStatsNotRead = 261, kStatsReadFailed = 262, kStatsNotPresent = 116;
constexpr uint32_t kFeatureScm = 6;
constexpr uint32_t kPortLoopId = 128;
constexpr uint32_t kTargetCounters = 25;  // a target has no congestion alarms and warnings

unsigned long Instance(const HXLDevice* d) { return static_cast<unsigned long>(d->DeviceNumber); }

// Refreshes the record's current NVRAM copy.
uint32_t ReadNvram(HXLDevice* device)
{
    return HXGetNVRam(device->DeviceHandle, 0, HX_NVRAM_CURRENT, device->DeviceCurrentNVRAM, HX_NVRAM_SIZE);
}

int32_t Variable(const HXLDevice* device, uint32_t variable)
{
    return HXGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, variable);
}

// One management command to the driver; buffer bytes 1 and 2 carry control and policy both ways.
uint32_t SendCommand(const HXLDevice* device, uint8_t command, uint8_t buffer[HX_SCM_MGMT_SIZE])
{
    std::memset(buffer, 0, HX_SCM_MGMT_SIZE);
    buffer[0] = command;
    return HXSendSCMMgmt(device->DeviceHandle, 0, buffer);
}

bool Enabled(HXLDevice* device)
{
    if (CoreGetRNXType(device) < kFirstChipType) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreIsUSCMFeatureEnabled: Feature not supported with HBA!");
        return false;
    }
    const bool enabled = ReadNvram(device) == HX_STATUS_SUCCESS && Variable(device, kVarDisabled) == 0;
    CoreLogMessage(LOG_LEVEL_DEBUG, "CoreIsUSCMFeatureEnabled: USCM Enabled=%d", enabled ? 1 : 0);
    return enabled;
}

ZELTA_SCMR_STATS* NewEntry()
{
    return static_cast<ZELTA_SCMR_STATS*>(CoreMallocZero(sizeof(ZELTA_SCMR_STATS)));
}

void Append(ZELTA_SCMR_STATS** list, ZELTA_SCMR_STATS* entry)
{
    ZELTA_SCMR_STATS** link = list;
    while (*link != nullptr)
        link = &(*link)->Next;
    *link = entry;
}

// Counters from the first, or the third, of the driver's 27.
void CopyCounters(const HXLScmStatistics& s, uint32_t first, ZELTA_SCMR_STATS* e)
{
    static_assert(offsetof(ZELTA_SCMR_STATS, LinkUncorrectableFECCount) -
                      offsetof(ZELTA_SCMR_STATS, CongestionAlarm) == (HX_SCM_COUNTERS - 1) * sizeof(uint64_t));
    auto* counters = reinterpret_cast<uint8_t*>(e) + offsetof(ZELTA_SCMR_STATS, CongestionAlarm);
    std::memcpy(counters + first * sizeof(uint64_t), &s.Counters[first], (HX_SCM_COUNTERS - first) * sizeof(uint64_t));
}

void FillTarget(HXLDevice* device, const TargetRecord* t, const char* stamp, ZELTA_SCMR_STATS* e)
{
    const uint8_t* n = t->DiscTargetProperty.PortName;
    std::memcpy(e->WWNN, t->DiscTargetProperty.NodeName, sizeof e->WWNN);
    std::memcpy(e->WWPN, n, sizeof e->WWPN);
    e->LoopID = t->TargetLoopID;
    std::memcpy(e->PortID, t->DiscTargetProperty.PortId, sizeof e->PortID);
    FormatField(e->DevType, "%s", "FCP Disk");
    FormatField(e->Message, "%s", "Failed");
    FormatField(e->TimeStamp, "%s", stamp);
    if (!IsTargetPresent(t)) {
        e->Status = kStatsNotPresent;
        FormatField(e->Message, "Target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) not present. Skipping...", n[0], n[1], n[2],
             n[3], n[4], n[5], n[6], n[7]);
        FormatField(e->DevType, "%s", "Device");
        return;
    }
    HXLDeviceAddress address = TargetAddress(t, 0);
    HXLScmStatistics s{};
    const uint32_t status = HXGetPortSCMStatisticsFC(device->DeviceHandle, 0, &address, &s);
    if (status != HX_STATUS_SUCCESS) {
        e->Status = kStatsReadFailed;
        CoreLogMessage(LOG_LEVEL_DEBUG,
                       "GetSCMRStatistics: HXGetPortSCMStatisticsFC() (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) "
                       "returns (0x%x) (%s)",
                       n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], status, HXGetErrorString(status));
        FormatField(e->Message, "%s", status == HX_STATUS_DEVICE_REMOVED ? "FW mailbox failed" : "Link Failure");
        return;
    }
    e->Status = kStatsRead;
    CopyCounters(s, HX_SCM_COUNTERS - kTargetCounters, e);
    for (uint32_t i = HX_SCM_COUNTERS - kTargetCounters; i < HX_SCM_COUNTERS; ++i)
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetSCMRStatistics: counter %u = %llu", i,
                       static_cast<unsigned long long>(s.Counters[i]));
}

}  // namespace

uint8_t CoreIsUSCMFeatureEnabled(HXLDevice* device)
{
    return device != nullptr && Enabled(device) ? 1 : 0;
}

int32_t CoreGetSCMRProfile(HXLDevice* device, uint8_t* buffer)
{
    if (ServiceSeam<&CoreGetSCMRProfile>::Answer)
        return ServiceSeam<&CoreGetSCMRProfile>::Answer(device, buffer);
    if (device == nullptr || buffer == nullptr)
        return kCoreFailed;
    if (CoreGetRNXType(device) < kFirstChipType)
        return kCoreAdapterUnsupported;
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetSCMRProfile: Command not supported. HBA %d (%s) in mainternance mode!",
                       static_cast<int>(device->DeviceNumber), PortModelText(device).Text);
        return kCoreMaintenance;
    }
    auto* profile = reinterpret_cast<ZELTA_SCMR_PROFILE*>(buffer);
    if (const uint32_t status = ReadNvram(device); status != HX_STATUS_SUCCESS) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetSCMRProfile: HXGetNVRam() return 0x%x (%s)", status,
                       HXGetErrorString(status));
        return kCoreFailed;
    }
    profile->DisableSCMR = static_cast<uint8_t>(Variable(device, kVarDisabled));
    if (CoreIsDriverWithSanCongMgmtProfileSupport(device) == 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetSCMRProfile: Driver not supported!");
        const bool scm = CoreIsDriverWithSanCongMgmtSupport(device) != 0 || CoreIsDriverWithSanCongMgmtV2Support(device) != 0;
        return scm ? kCoreDriverUnsupported : kCoreFailed;
    }
    const auto control = static_cast<uint8_t>(Variable(device, kVarControl));
    const auto policy = static_cast<uint8_t>(Variable(device, kVarPolicy));
    uint8_t command[HX_SCM_MGMT_SIZE];
    if (SendCommand(device, kCmdGetProfile, command) == HX_STATUS_SUCCESS) {
        profile->ControlFlag = command[1];
        profile->Profile = command[2];
    } else {
        // The driver did not answer: the NVRAM's settings stand.
        profile->ControlFlag = control;
        profile->Profile = policy;
    }
    return 0;
}

int32_t CoreSetSCMRProfile(HXLDevice* device, const uint8_t* buffer)
{
    if (ServiceSeam<&CoreSetSCMRProfile>::Answer)
        return ServiceSeam<&CoreSetSCMRProfile>::Answer(device, buffer);
    if (device == nullptr)
        return kCoreFailed;
    const auto* profile = reinterpret_cast<const ZELTA_SCMR_PROFILE*>(buffer);
    // Checked before anything reaches the adapter.
    if (profile == nullptr || profile->ControlFlag > kMaxControl || profile->Profile > kMaxPolicy)
        return kCoreFailed;
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0)
        return kCoreMaintenance;
    if (CoreGetRNXType(device) < kFirstChipType)
        return kCoreAdapterUnsupported;
    if (const uint32_t status = ReadNvram(device); status != HX_STATUS_SUCCESS) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreSetSCMRProfile: HXGetNVRam() return 0x%x (%s)", status,
                       HXGetErrorString(status));
        return kCoreFailed;
    }
    if (CoreIsDriverWithSanCongMgmtProfileSupport(device) == 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreSetSCMRProfile: Driver not supported!");
        return kCoreDriverUnsupported;
    }
    uint8_t command[HX_SCM_MGMT_SIZE];
    std::memset(command, 0, sizeof command);
    command[0] = kCmdSetProfile;
    command[1] = profile->ControlFlag;
    command[2] = profile->Profile;
    if (HXSendSCMMgmt(device->DeviceHandle, 0, command) != HX_STATUS_SUCCESS)
        return kCoreFailed;
    // The record takes the image only once the adapter took it.
    uint8_t image[HX_NVRAM_SIZE];
    std::memcpy(image, device->DeviceCurrentNVRAM, sizeof image);
    if (HXSetVariableValue(device->DeviceHandle, image, kVarControl, profile->ControlFlag) != HX_STATUS_SUCCESS ||
        HXSetVariableValue(device->DeviceHandle, image, kVarPolicy, profile->Profile) != HX_STATUS_SUCCESS)
        return kCoreFailed;
    if (g_FlashHooks.CoreUpdateNVRam == nullptr)
        return kCoreFailed;
    // The variable sets edit the buffer only; the write takes a sealed image.
    SealNvramImage(image, sizeof image);
    const int32_t written = g_FlashHooks.CoreUpdateNVRam(device, image, sizeof image, 1);
    if (written != 0 && written != 50 && written != 51)
        return kCoreFailed;
    std::memcpy(device->DeviceCurrentNVRAM, image, sizeof image);
    return 0;
}

uint32_t GetSCMRStatistics(HXLDevice* device, ZELTA_SCMR_STATS** list)
{
    if (device == nullptr) {
        PrintMessage("No compatible HBA(s) found in current system !");
        return kNoAdapter;
    }
    if (list == nullptr)
        return kNoAdapter;
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        PrintMessageF("Command not supported when adapter port in maintenance mode (HBA %lu - %s)!", Instance(device),
             PortModelText(device).Text);
        return kMaintenance;
    }
    ZELTA_SCMR_STATS* port = NewEntry();
    if (port == nullptr) {
        PrintMessage("Unable to allocate memory!");
        return kNoMemory;
    }
    const char* stamp = GetTimeStampString(2);
    char when[32];
    std::snprintf(when, sizeof when, "%s", stamp);
    std::memcpy(port->WWNN, device->DeviceNodeProperty.WWNN, sizeof port->WWNN);
    std::memcpy(port->WWPN, device->DevicePortProperty.WWPN, sizeof port->WWPN);
    if (!Enabled(device)) {
        port->Status = kDisabled;
        FormatField(port->Message, "USCM feature is currently disabled with HBA %lu (%s)!", Instance(device), PortModelText(device).Text);
        Append(list, port);
        return 0;
    }
    CoreLogMessage(LOG_LEVEL_DEBUG, "GetSCMRStatistics: ScmRdfFabricConnection=0x%x",
                   CoreGetSanCongMgmtFabricConnectionMode(device));
    port->LoopID = kPortLoopId;
    std::memcpy(port->PortID, device->DevicePortProperty.PortId, sizeof port->PortID);
    FormatField(port->DevType, "%s", "Port");
    port->Status = kStatsNotRead;
    FormatField(port->Message, "%s", "Congestion Management not available on connected fabric");
    FormatField(port->TimeStamp, "%s", when);
    HXLScmStatistics s{};
    const uint32_t status = HXGetSCMStatistics(device->DeviceHandle, 0, &s);
    if (status == HX_STATUS_SUCCESS) {
        port->Status = kStatsRead;
        CopyCounters(s, 0, port);
    } else {
        port->Status = kStatsReadFailed;
        FormatField(port->Message, "%s", "Unable to retrieve SCMR statistics for initiator!");
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetSCMRStatistics: HXGetStatistics failed with error %d (%s)!",
                       static_cast<int>(status), HXGetErrorString(status));
    }
    const uint8_t* w = port->WWPN;
    CoreLogMessage(LOG_LEVEL_DEBUG, "GetSCMRStatistics: adding port %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", w[0], w[1],
                   w[2], w[3], w[4], w[5], w[6], w[7]);
    Append(list, port);
    for (const TargetRecord* t = device->TargetHead; t != nullptr; t = t->Next) {
        ZELTA_SCMR_STATS* e = NewEntry();
        if (e == nullptr) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "GetSCMRStatistics: Unable to allocate memory for return result!");
            return kNoMemory;
        }
        FillTarget(device, t, when, e);
        Append(list, e);
    }
    return 0;
}

void FreeScmStatsList(ZELTA_SCMR_STATS* list)
{
    while (list != nullptr) {
        ZELTA_SCMR_STATS* next = list->Next;
        CoreFree(list);
        list = next;
    }
}

uint32_t SANCongMgmtResetStatistics(HXLDevice* device)
{
    if (device == nullptr)
        return kResetRefused;
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        PrintMessageF("Command not supported when adapter port in maintenance mode (HBA %lu - %s)!", Instance(device),
             PortModelText(device).Text);
        return kMaintenance;
    }
    if (CheckFeatureSupport(device, kFeatureScm) == 0) {
        PrintMessageF("Option is not supported with current HBA %lu (%s)!", Instance(device), PortModelText(device).Text);
        return kNoAdapter;
    }
    if (!Enabled(device)) {
        PrintMessageF("USCM feature is currently disabled with HBA %lu (%s)!", Instance(device), PortModelText(device).Text);
        return kDisabled;
    }
    if (const uint8_t mode = CoreGetSanCongMgmtFabricConnectionMode(device); mode == 0)
        CoreLogMessage(LOG_LEVEL_DEBUG, "SANCongMgmtResetStatistics: ScmRdfFabricConnection=0x%x", mode);
    const bool v1 = CoreIsDriverWithSanCongMgmtSupport(device) != 0;
    const bool v2 = CoreIsDriverWithSanCongMgmtV2Support(device) != 0;
    if (!v1 && !v2) {
        PrintMessage("Command aborted (Unsupported OS or driver)!");
        return kDriverUnsupported;
    }
    const uint8_t option = v1 && v2 ? kCmdResetBoth : v1 ? kCmdResetV1 : kCmdResetV2;
    CoreLogMessage(LOG_LEVEL_DEBUG, "SANCongMgmtResetStatistics: Set control option=0x%x", option);
    uint8_t command[HX_SCM_MGMT_SIZE];
    if (SendCommand(device, option, command) != HX_STATUS_SUCCESS) {
        PrintMessageF("Unable to reset statistics of HBA %lu (%s)!", Instance(device), PortModelText(device).Text);
        return kResetRefused;
    }
    PrintMessageF("USCM Statistics of HBA %lu (%s) have been reset.", Instance(device), PortModelText(device).Text);
    return 0;
}
