// Adapter state of a port: the firmware lockdown, the board temperature and the beacon.
#include <cstring>

#include "CoreLog.h"
#include "Messages.h"
#include "ServiceSeam.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/PortModelText.h"
#include "core/CoreGates.h"
#include "diag/DiagServices.h"

namespace {

constexpr uint32_t kNoDevice = 8;
constexpr uint32_t kMaintenance = 66;
constexpr uint32_t kNoMemory = 115;
constexpr uint32_t kInboxDriver = 120;
constexpr uint32_t kChipUnsupported = 121;

// --- lockdown ----------------------------------------------------------------------------------

constexpr uint32_t kLockdownMinChipType = 25;
constexpr uint32_t kLockdownNoMpi = 221;
constexpr uint32_t kLockdownFirmwareUnsupported = 222;
constexpr uint32_t kLockdownDriverUnsupported = 223;
constexpr uint32_t kLockdownMpiNotRunning = 224;
constexpr uint8_t kNodeMpiFlag = 1u << 5;

// Which bit of LockdownSupport a kind needs, and where its flag is.
struct LockdownKind {
    uint32_t SupportBit;
    uint32_t HXLLockdownState::*Flags;
    bool DriverBit;  // bit 3 counts when bit 0 is clear
};
constexpr LockdownKind kLockdownKinds[] = {
    {1u << 0, &HXLLockdownState::ConfigDisableFlags, true},
    {1u << 1, &HXLLockdownState::FwUpdateDisableFlags, true},
    {1u << 2, &HXLLockdownState::MpiDisable, false},
};
constexpr const char* kLockdownNames[] = {"Configuration", "Firmware update", "MPI"};

uint8_t LockdownFlag(const LockdownKind& kind, const HXLLockdownState& state)
{
    const uint32_t flags = state.*kind.Flags;
    if ((flags & 1u) != 0)
        return 1;
    return kind.DriverBit && (flags & (1u << 3)) != 0 ? 1 : 0;
}

// --- temperature -------------------------------------------------------------------------------

constexpr uint32_t kTemperatureMinChipType = 12;
constexpr uint16_t kTemperatureBufferRefused = 600;
constexpr uint16_t kTemperatureFailed = 601;
constexpr uint16_t kTemperatureFirmwareCannot = 603;
constexpr uint16_t kTemperatureAdapterCannot = 604;
constexpr uint16_t kReasonAdapter = 7, kReasonDriver = 8;

uint16_t TemperatureStatus(uint32_t api)
{
    switch (api) {
    case HX_STATUS_SUCCESS: return 0;
    case HX_STATUS_NOT_SUPPORTED: return kTemperatureAdapterCannot;
    case HX_STATUS_DEVICE_REMOVED: return kTemperatureFirmwareCannot;
    case HX_STATUS_BUFFER_TOO_SMALL: return kTemperatureBufferRefused;
    default: return kTemperatureFailed;
    }
}

bool ServesTemperature(const HXLDevice* device)
{
    const uint32_t chip = CoreGetRNXType(device);
    return IsVMIC818Adapter(device) != 0 || chip == kChipTypeTorvaFCoE || chip == kChipTypeTorvaFC ||
           chip == kChipTypeTamso || chip == kChipTypeTuro;
}

// The record's status (and reason) when there is a record; the result either way.
uint32_t StoreTemperatureStatus(ZELTA_BOARD_TEMPERATURE* record, uint32_t status, uint16_t reason = 0)
{
    if (record != nullptr) {
        record->Status = static_cast<uint16_t>(status);
        if (reason != 0)
            record->Reason = reason;
    }
    return status;
}

// --- beacon ------------------------------------------------------------------------------------

constexpr uint32_t kBeaconUnsupportedState = HX_STATUS_NOT_SUPPORTED;
constexpr uint32_t kBeaconUnknownState = HX_STATUS_CHIP_RESET_IN_PROGRESS;
constexpr uint32_t kBeaconRefused = 242;
constexpr uint32_t kBeaconUnsupported = 243;
constexpr uint32_t kBeaconMinChipType = 2;

// Ports with no beacon of their own to switch.
bool CannotBeacon(const HXLDevice* device)
{
    return CoreGetRNXType(device) < kBeaconMinChipType || IsMezzHBA(device) != 0 || IsDoreonStrataframeHBA(device) != 0 || IsTalvaneHBA(device) != 0 ||
           IsArvenorHBA(device) != 0 || IsT5RHBA(device) != 0 || IsVirtualPort(device) != 0 ||
           IsFCoEPort(device) != 0;
}

// The port's beacon state word as the adapter reports it; *api the call's status.
uint32_t ReadBeaconState(const HXLDevice* device, uint32_t* api)
{
    uint32_t words[8] = {};
    *api = HXGetBeaconControl(device->DeviceHandle, words);
    if (*api != HX_STATUS_SUCCESS)
        DebugLogMessage(LOG_LEVEL_DEBUG, "HXGetBeaconControl: 0x%x (%s)", *api, HXGetErrorString(*api));
    const uint32_t state = words[0];
    return state == HX_BEACON_ON || state == HX_BEACON_OFF || state == kBeaconUnsupportedState ? state
                                                                                               : kBeaconUnknownState;
}

// "HBA %lu (WWPN ...)" lines of the beacon switch, in the debug log.
void LogBeacon(const char* format, const HXLDevice* device)
{
    const uint8_t* w = device->DevicePortProperty.WWPN;
    DebugLogMessage(LOG_LEVEL_DEBUG, format, static_cast<unsigned long>(device->DeviceNumber), w[0], w[1], w[2], w[3],
                    w[4], w[5], w[6], w[7]);
}

}  // namespace

int32_t CoreGetAdapterLockDownState(HXLDevice* device, HXLLockdownState* state)
{
    if (device == nullptr || state == nullptr)
        return -1;
    if (CoreIsDriverWithLockdownSupport(device) == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CoreGetAdapterLockDownState: driver without lockdown support");
        return -56;
    }
    std::memset(state, 0, sizeof *state);
    const uint32_t api = HXGetAdapterLockdownState(device->DeviceHandle, 0, state);
    DebugLogMessage(LOG_LEVEL_DEBUG, "CoreGetAdapterLockDownState: HXGetAdapterLockdownState() return 0x%x (%s)", api,
                    HXGetErrorString(api));
    if ((api != HX_STATUS_SUCCESS && api != HX_STATUS_FIRMWARE_LOCKDOWN) || state->LockdownCapable == 0)
        return -55;
    DebugLogMessage(LOG_LEVEL_DEBUG, "CoreGetAdapterLockDownState: Signature=0x%x", state->Signature);
    for (size_t i = 0; i < std::size(kLockdownKinds); ++i)
        DebugLogMessage(LOG_LEVEL_DEBUG, "CoreGetAdapterLockDownState: %s lockdown %s", kLockdownNames[i],
                        LockdownFlag(kLockdownKinds[i], *state) != 0 ? "on" : "off");
    return 0;
}

uint32_t GetAdapterLockdownMode(HXLDevice* device, uint32_t kind, uint8_t* locked)
{
    if (ServiceSeam<&GetAdapterLockdownMode>::Answer)
        return ServiceSeam<&GetAdapterLockdownMode>::Answer(device, kind, locked);
    if (device == nullptr)
        return kNoDevice;
    if (CoreGetRNXType(device) < kLockdownMinChipType) {
        const PortModelText model(device);
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetAdapterLockdownMode: Feature not supported with HBA %d (%s)",
                        static_cast<int32_t>(device->DeviceNumber), model.Text);
        return kChipUnsupported;
    }
    const HXLNodeProperty& node = device->DeviceNodeProperty;
    if ((node.MpiFlags & kNodeMpiFlag) == 0)
        return kLockdownNoMpi;
    const uint8_t* flash = node.FlashMpiVersion;
    const uint8_t* running = node.RunningMpiVersion;
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetAdapterLockdownMode: flash MPI %d.%d.%d, running MPI %d.%d.%d", flash[0],
                    flash[1], flash[2], running[0], running[1], running[2]);
    if (running[0] == 0xFF && running[1] == 0xFF && running[2] == 0xFF)
        return kLockdownMpiNotRunning;
    if (locked != nullptr)
        *locked = 0;
    HXLLockdownState state{};
    switch (CoreGetAdapterLockDownState(device, &state)) {
    case 0: break;
    case -55: return kLockdownFirmwareUnsupported;
    case -56: return kLockdownDriverUnsupported;
    default: return kLockdownNoMpi;
    }
    if (kind >= std::size(kLockdownKinds) || (state.LockdownSupport & kLockdownKinds[kind].SupportBit) == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetAdapterLockdownMode: lockdown kind %u not supported", kind);
        return 0;
    }
    if (locked != nullptr)
        *locked = LockdownFlag(kLockdownKinds[kind], state);
    return 0;
}

uint32_t GetAdapterAsicBoardTemperature(HXLDevice* device, ZELTA_BOARD_TEMPERATURE* record)
{
    if (device == nullptr || CoreGetRNXType(device) < kTemperatureMinChipType)
        return StoreTemperatureStatus(record, kNoDevice);
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        DebugLogMessage(LOG_LEVEL_WARNING, "GetAdapterAsicBoardTemperature: returned %d (Adapter port in maintenance mode)",
                        static_cast<int32_t>(kMaintenance));
        return StoreTemperatureStatus(record, kMaintenance);
    }
    if (!ServesTemperature(device)) {
        StoreTemperatureStatus(record, kTemperatureFailed, kReasonAdapter);
        return kChipUnsupported;
    }
    if (IsDeviceWithWindows2008InboxDriver(device))
        return StoreTemperatureStatus(record, kInboxDriver, kReasonDriver);
    char firmware[sizeof device->DeviceNodeProperty.FirmwareVersion + 1] = {};
    std::memcpy(firmware, device->DeviceNodeProperty.FirmwareVersion, sizeof device->DeviceNodeProperty.FirmwareVersion);
    uint32_t api = HX_STATUS_DEVICE_REMOVED;  // what firmware before 6.6.0 would answer
    HXLBoardTemperature temperature{};
    if (isFirmwareWithTemperatureReadSupport(firmware) == 1) {
        auto* buffer = static_cast<HXLBoardTemperature*>(CoreMallocZero(sizeof(HXLBoardTemperature)));
        if (buffer == nullptr)
            return StoreTemperatureStatus(record, kNoMemory);
        api = HXGetBoardTemp(device->DeviceHandle, 0, buffer);
        temperature = *buffer;
        CoreFree(buffer);
    }
    DebugLogMessage(LOG_LEVEL_WARNING, "GetAdapterAsicBoardTemperature: HXGetBoardTemp() return 0x%x (%s)", api,
                    HXGetErrorString(api));
    if (api == HX_STATUS_SUCCESS && record != nullptr) {
        record->Temperature = temperature.Temperature;
        record->SecondTemperature = temperature.SecondTemperature;
    }
    return StoreTemperatureStatus(record, TemperatureStatus(api));
}

uint32_t GetAdapterBeaconStatus(HXLDevice* device, uint32_t* state)
{
    if (ServiceSeam<&GetAdapterBeaconStatus>::Answer)
        return ServiceSeam<&GetAdapterBeaconStatus>::Answer(device, state);
    if (device == nullptr)
        return kNoDevice;
    uint32_t word = kBeaconUnsupportedState;
    uint32_t result = 0;
    if (!CannotBeacon(device)) {
        if (CoreIsAdapterPortInMaintenanceMode(device) != 0)
            return kMaintenance;
        word = ReadBeaconState(device, &result);
    } else if (CoreGetRNXType(device) < kBeaconMinChipType) {
        result = kNoDevice;  // the oldest chips report it as a missing device
    }
    if (state != nullptr)
        *state = word;
    return result;
}

uint32_t UpdateAdapterBeacon(HXLDevice* device, uint32_t mode)
{
    if (ServiceSeam<&UpdateAdapterBeacon>::Answer)
        return ServiceSeam<&UpdateAdapterBeacon>::Answer(device, mode);
    if (device == nullptr) {
        PrintMessage("Adapter not found!");
        return kNoDevice;
    }
    uint32_t state = kBeaconUnsupportedState;
    if (!CannotBeacon(device)) {
        if (CoreIsAdapterPortInMaintenanceMode(device) != 0)
            return kMaintenance;
        uint32_t api = 0;
        state = ReadBeaconState(device, &api);
    }
    if (state != HX_BEACON_ON && state != HX_BEACON_OFF) {
        LogBeacon("Port beaconing is not supported with HBA %lu (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", device);
        return kBeaconUnsupported;
    }
    const bool switchOff = state == HX_BEACON_ON && mode == HX_BEACON_OFF;
    const bool switchOn = state == HX_BEACON_OFF && mode == HX_BEACON_ON;
    if (!switchOff && !switchOn)
        return 0;
    const uint32_t api = HXUpdateBeaconControl(device->DeviceHandle, mode);
    if (api != HX_STATUS_SUCCESS) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "HXUpdateBeaconControl: 0x%x (%s)", api, HXGetErrorString(api));
        LogBeacon(switchOff ? "Unable to turn off port beaconning of HBA %lu (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!"
                            : "Unable to turn on port beaconning of HBA %lu (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!",
                  device);
        return kBeaconRefused;
    }
    LogBeacon(switchOff ? "HBA  %lu (WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) Beacon: OFF"
                        : "HBA  %lu (WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) Beacon: ON",
              device);
    return 0;
}
