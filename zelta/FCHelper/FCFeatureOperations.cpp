// Adapter features of a port: personality, beacon, temperature, firmware preload version,
// mezzanine and boot code, lockdown, FEC and buffer-to-buffer credit recovery.
#include "FCHelper/FCFeatureOperations.h"

#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "FCHelper/FCOperation.h"
#include "core/AdapterSettingsMemo.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "diag/DiagServices.h"

namespace {

// The adapter's state words; "off" is also the mode sent for every request but "on".
constexpr uint32_t kBeaconOn = HX_BEACON_ON;
constexpr uint32_t kBeaconOff = HX_BEACON_OFF;
constexpr int32_t kBeaconStateOn = 1, kBeaconStateOff = 2;
constexpr uint32_t kPreloadTextSize = 64;
constexpr uint32_t kLockdownQueries = 3;  // configuration, firmware update, MPI firmware
constexpr uint32_t kBBCROffline = 248;
constexpr uint8_t kFecEnable = 2;
constexpr uint32_t kFirstPortNumber = 1, kLastPortNumber = 4;

// 0 -> 0, 66 -> 150, anything else 0xFFFFFFFF: the rule of most routines here.
uint32_t TranslateFeatureResult(uint32_t inner)
{
    return FCTranslateRows(inner, {{0, kStatusSuccess}, {kInnerMaintenanceMode, kStatusMaintenanceMode}},
                           kStatusUnspecified);
}

// The board configuration changes: written with a reboot due (201) is done as well.
uint32_t TranslateBoardConfigChange(uint32_t inner)
{
    return FCTranslateRows(inner,
                           {{0, kStatusSuccess},
                            {kBBCRWrittenRebootDue, kStatusSuccess},
                            {kInnerMaintenanceMode, kStatusMaintenanceMode}},
                           kStatusUnspecified);
}

// 66 -> 150, anything else as it is.
uint32_t MaintenanceAsStatus(uint32_t inner) { return inner == kInnerMaintenanceMode ? kStatusMaintenanceMode : inner; }

FCRefusals VirtualOnly(uint32_t virtualStatus)
{
    FCRefusals refusals;
    refusals.NoMatch = FCNoMatch::PassNull;
    refusals.VirtualPort = virtualStatus;
    return refusals;
}

// Missing and virtual ports: 2.
FCRefusals PortOnly()
{
    FCRefusals refusals;
    refusals.NullView = refusals.NoDeviceList = kStatusInvalidParameter;
    refusals.VirtualPort = kStatusInvalidParameter;
    return refusals;
}

// The boot-code questions: NULL view 114, missing or virtual 2.
uint32_t AskAdapter(const char* operation, ZELTAHXLDevice* view, uint8_t* answer,
                    uint32_t (*question)(const HXLDevice*))
{
    FCOperationScope scope(operation);
    if (answer != nullptr)
        *answer = 0;
    FCRefusals refusals;
    refusals.VirtualPort = kStatusInvalidParameter;
    const FCPort port = FCFindPort(operation, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    if (answer == nullptr)
        return kStatusInvalidParameter;
    *answer = question(port.Device) == 1 ? 1 : 0;
    return kStatusSuccess;
}

uint32_t TranslateLockdownResult(uint32_t inner)
{
    return FCTranslateRows(inner,
                           {{0, kStatusSuccess},
                            {8, kStatusInvalidParameter},
                            {kInnerMaintenanceMode, kStatusMaintenanceMode},
                            {121, kStatusOptionUnsupported},
                            {221, kStatusUnspecified},
                            {222, kStatusUnsupportedFirmware},
                            {223, kStatusDriverUnsupported}},
                           kStatusUnspecified);
}

bool IsFecChipType(const HXLDevice* device)
{
    const uint32_t type = GetRNXType(device);
    return type == kChipTypeTorvaFC || type == kChipTypeTamso || type == kChipTypeTuro;
}

bool IsBBCRChipType(const HXLDevice* device)
{
    const uint32_t type = GetRNXType(device);
    return type == kChipTypeTamso || type == kChipTypeTuro;
}

bool PortNumberInRange(uint8_t portNumber) { return portNumber >= kFirstPortNumber && portNumber <= kLastPortNumber; }

template <size_t N>
void CopyText(char (&to)[N], const char* from, size_t fromSize)
{
    std::memset(to, 0, N);
    std::memcpy(to, from, fromSize < N ? fromSize : N);
}

FecDataInfo FecRequest(const HXLDevice* device, uint8_t write)
{
    FecDataInfo request{};
    request.Instance = device->DeviceNumber;
    request.ChipRevision = device->DeviceChipProperty.ChipRevision;
    request.PortNumber = device->DeviceChipProperty.PortNumber;
    request.Operation = write;
    std::memcpy(request.WWPN, device->DevicePortProperty.WWPN, sizeof(request.WWPN));
    CopyText(request.Model, device->DeviceNodeProperty.Model, sizeof(device->DeviceNodeProperty.Model));
    return request;
}

BBCRInfo BBCRRequest(HXLDevice* device)
{
    BBCRInfo request{};
    request.Instance = device->DeviceNumber;
    request.ChipRevision = device->DeviceChipProperty.ChipRevision;
    std::memcpy(request.WWPN, device->DevicePortProperty.WWPN, sizeof(request.WWPN));
    char serial[32] = "";
    GetSerialNo(device, serial);
    CopyText(request.SerialNumber, serial, sizeof(serial));
    CopyText(request.Model, device->DeviceNodeProperty.Model, sizeof(device->DeviceNodeProperty.Model));
    request.PortNumber = device->DeviceChipProperty.PortNumber;
    return request;
}

FCPort FindBBCRPort(const char* operation, ZELTAHXLDevice* view)
{
    FCRefusals refusals;
    refusals.NullView = refusals.NoDeviceList = refusals.NotFound = kStatusNotApplicable;
    refusals.Supported = IsBBCRChipType;
    return FCFindPort(operation, view, refusals);
}

}  // namespace

uint8_t FC_CheckTorvaPersonalityChangeOption(ZELTAHXLDevice* view)
{
    constexpr const char* kName = "FC_CheckTorvaPersonalityChangeOption";
    FCOperationScope scope(kName);
    const FCPort port = FCFindPort(kName, view, VirtualOnly(kStatusNotForVirtualPort));
    if (port.Status != kStatusSuccess)
        return static_cast<uint8_t>(port.Status);
    FCLogAboutToCall(kName, "CheckTorvaPersonalityChangeOption");
    const uint8_t option = CheckTorvaPersonalityChangeOption(port.Device);
    if (option == 0)
        ZLOG_DEBUG("CheckTorvaPersonalityChangeOption: returns TORVA_PERSONAILTY_USER_CHANGE_OPTION_DISABLE!");
    else if (option == 1)
        ZLOG_DEBUG("CheckTorvaPersonalityChangeOption: returns TORVA_PERSONAILTY_USER_CHANGE_OPTION_ENABLE!");
    return option;
}

uint32_t FC_GetPersonalityType(ZELTAHXLDevice* view, uint8_t* type)
{
    constexpr const char* kName = "FC_GetPersonalityType";
    FCOperationScope scope(kName);
    if (type == nullptr)
        return kStatusInvalidParameter;
    const FCPort port = FCFindPort(kName, view, VirtualOnly(kStatusNotForVirtualPort));
    if (port.Status != kStatusSuccess)
        return port.Status;
    FCLogAboutToCall(kName, "GetAdapterFeatureConfigArea");
    return GetAdapterFeatureConfigArea(port.Device, type);
}

uint32_t FC_ChangePersonalityType(ZELTAHXLDevice* view, int32_t type)
{
    constexpr const char* kName = "FC_ChangePersonalityType";
    FCOperationScope scope(kName);
    const FCPort port = FCFindPort(kName, view, VirtualOnly(kStatusNotForVirtualPort));
    if (port.Status != kStatusSuccess)
        return port.Status;
    FCLogAboutToCall(kName, "SetAdapterFeatureConfigArea");
    return MaintenanceAsStatus(SetAdapterFeatureConfigArea(port.Device, type));
}

uint32_t FC_GetFwPreloadTablesVersion(ZELTAHXLDevice* view, char** text, int32_t* length)
{
    constexpr const char* kName = "FC_GetFwPreloadTablesVersion";
    FCOperationScope scope(kName);
    if (text == nullptr || length == nullptr)
        return kStatusInvalidParameter;
    *text = nullptr;
    *length = 0;
    FCRefusals refusals;
    refusals.NullView = refusals.NoDeviceList = refusals.NotFound = kStatusUnspecified;
    refusals.VirtualPort = 0;
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    FCLogAboutToCall(kName, "GetFwPreloadVersionFromAdapter");
    // The version is in the adapter's flash: a version read stands until an operation may have
    // written the adapter (the port list asks for every port at every enumeration).
    struct PreloadVersion {
        uint8_t Major, Minor, Subminor;
    };
    static AdapterSettingsMemo<PreloadVersion> memo;
    std::optional<PreloadVersion> found = memo.find(port.Device);
    if (!found) {
        const uint64_t generation = AdapterSettingsGeneration();
        const uint32_t inner = GetFwPreloadVersionFromAdapter(port.Device);
        if (const FwPreloadVersionInfo* preload = inner == 0 ? GetCachedFwPreloadBuffer() : nullptr) {
            found = PreloadVersion{preload->HbaMajor, preload->HbaMinor, preload->HbaSubminor};
            memo.keep(port.Device, generation, *found);
        } else {
            FCLogInnerFailure(kName, "GetFwPreloadVersionFromAdapter", inner);
        }
        FreeCachedFwPreloadBuffer();
    }
    if (!found)
        return kStatusUnspecified;
    auto* version = static_cast<char*>(CoreMallocZero(kPreloadTextSize));
    if (version == nullptr)
        return kStatusOutOfMemory;
    std::snprintf(version, kPreloadTextSize, "%d.%d.%d", int{found->Major}, int{found->Minor},
                  int{found->Subminor});
    *text = version;
    *length = static_cast<int32_t>(kPreloadTextSize);
    return kStatusSuccess;
}

uint32_t FC_UpdateAdapterBeaconStatus(ZELTAHXLDevice* view, int32_t state)
{
    constexpr const char* kName = "FC_UpdateAdapterBeaconStatus";
    FCOperationScope scope(kName);
    const FCPort port = FCFindPort(kName, view, FCAnyLivePort());
    if (port.Device == nullptr)
        return port.Status;
    // 2 is the provider's "off": it switches the beacon off like any value other than 1 (sent as
    // 0x1ED0000, which no beacon state answers, it would leave a beacon on for good).
    const uint32_t request = state == kBeaconStateOn ? kBeaconOn : kBeaconOff;
    FCLogAboutToCall(kName, "UpdateAdapterBeacon");
    return TranslateFeatureResult(UpdateAdapterBeacon(port.Device, request));
}

uint32_t FC_GetAdapterBeaconStatus(ZELTAHXLDevice* view, int32_t* state)
{
    constexpr const char* kName = "FC_GetAdapterBeaconStatus";
    FCOperationScope scope(kName);
    if (state == nullptr)
        return kStatusInvalidParameter;
    *state = 0;
    const FCPort port = FCFindPort(kName, view, FCAnyLivePort());
    if (port.Device == nullptr)
        return port.Status;
    uint32_t beacon = 0;
    FCLogAboutToCall(kName, "GetAdapterBeaconStatus");
    const uint32_t inner = GetAdapterBeaconStatus(port.Device, &beacon);
    if (inner == 0)
        *state = beacon == kBeaconOn ? kBeaconStateOn : beacon == kBeaconOff ? kBeaconStateOff : 0;
    return TranslateFeatureResult(inner);
}

uint32_t FC_GetAdapterAsicBoardTemperature(ZELTAHXLDevice* view, ZELTA_BOARD_TEMPERATURE* temperature)
{
    constexpr const char* kName = "FC_GetAdapterAsicBoardTemperature";
    FCOperationScope scope(kName);
    const FCPort port = FCFindPort(kName, view, VirtualOnly(0));
    FCLogAboutToCall(kName, "GetAdapterAsicBoardTemperature");
    return MaintenanceAsStatus(GetAdapterAsicBoardTemperature(port.Device, temperature));
}

uint32_t FC_IsMezzAdapter(ZELTAHXLDevice* view, uint8_t* mezzanine)
{
    constexpr const char* kName = "FC_IsMezzAdapter";
    FCOperationScope scope(kName);
    if (mezzanine != nullptr)
        *mezzanine = 0;
    const FCPort port = FCFindPort(kName, view, PortOnly());
    if (port.Device == nullptr)
        return port.Status;
    if (mezzanine == nullptr)
        return kStatusInvalidParameter;
    *mezzanine = IsMezzHBA(port.Device) != 0 ? 1 : 0;
    return kStatusSuccess;
}

uint32_t FC_IsBiosAvailableWithAdapter(ZELTAHXLDevice* view, uint8_t* available)
{
    return AskAdapter("FC_IsBiosAvailableWithAdapter", view, available, CoreIsBiosAvailableWithAdapter);
}

uint32_t FC_IsEfiAvailableWithAdapter(ZELTAHXLDevice* view, uint8_t* available)
{
    return AskAdapter("FC_IsEfiAvailableWithAdapter", view, available, CoreIsEfiAvailableWithAdapter);
}

uint32_t FC_GetLockdownStatus(ZELTAHXLDevice* view, ZELTA_LOCKDOWN_STATUS* status)
{
    constexpr const char* kName = "FC_GetLockdownStatus";
    FCOperationScope scope(kName);
    if (status == nullptr)
        return kStatusInvalidParameter;
    const FCPort port = FCFindPort(kName, view, FCAnyLivePort());
    if (port.Device == nullptr)
        return port.Status;
    // The record is packed: its fields are written one by one, never through pointers.
    uint8_t flags[kLockdownQueries] = {};
    uint32_t results[kLockdownQueries] = {};
    for (uint32_t query = 0; query < kLockdownQueries; ++query) {
        uint8_t locked = 0;
        FCLogAboutToCall(kName, "GetAdapterLockdownMode");
        const uint32_t inner = GetAdapterLockdownMode(port.Device, query, &locked);
        results[query] = TranslateLockdownResult(inner);
        flags[query] = inner == 0 && locked != 0 ? 1 : 0;
    }
    status->bConfig = flags[0];
    status->bFW = flags[1];
    status->bMPI = flags[2];
    status->bConfigRetVal = results[0];
    status->bFWRetVal = results[1];
    status->bMPIRetVal = results[2];
    return kStatusSuccess;
}

uint32_t FC_GetFECSupportInfo(ZELTAHXLDevice* view, int32_t* option)
{
    constexpr const char* kName = "FC_GetFECSupportInfo";
    FCOperationScope scope(kName);
    FCRefusals refusals;
    refusals.NullView = refusals.NoDeviceList = refusals.NotFound = kStatusNotApplicable;
    refusals.VirtualPort = 0;
    refusals.Supported = IsFecChipType;
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    if (option == nullptr)
        return kStatusInvalidParameter;
    FecDataInfo request = FecRequest(port.Device, 0);
    if (!PortNumberInRange(request.PortNumber))
        return kStatusUnspecified;
    FCLogAboutToCall(kName, "GetAdapterFECSupportInfo");
    const uint32_t inner = GetAdapterFECSupportInfo(port.Device, &request);
    if (inner != 0) {
        FCLogInnerFailure(kName, "GetAdapterFECSupportInfo", inner);
        return kStatusUnspecified;
    }
    *option = request.FECPort[request.PortNumber - kFirstPortNumber];
    return kStatusSuccess;
}

uint32_t FC_SetFECSupportInfo(ZELTAHXLDevice* view, int32_t option)
{
    constexpr const char* kName = "FC_SetFECSupportInfo";
    FCOperationScope scope(kName);
    FCRefusals refusals;
    refusals.NullView = refusals.NoDeviceList = refusals.NotFound = kStatusNotApplicable;
    refusals.Supported = IsFecChipType;
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    FecDataInfo request = FecRequest(port.Device, 1);
    if (!PortNumberInRange(request.PortNumber))
        return kStatusUnspecified;
    request.FECPort[request.PortNumber - kFirstPortNumber] = option != 0 ? kFecEnable : 0;
    FCLogAboutToCall(kName, "ConfigureAdapterFECSupport");
    return TranslateBoardConfigChange(ConfigureAdapterFECSupport(port.Device, &request));
}

uint32_t FC_GetBBCSupportInfo(ZELTAHXLDevice* view, uint8_t* option, uint8_t* configured)
{
    constexpr const char* kName = "FC_GetBBCSupportInfo";
    FCOperationScope scope(kName);
    const FCPort port = FindBBCRPort(kName, view);
    if (port.Device == nullptr)
        return port.Status;
    if (option == nullptr || configured == nullptr)
        return kStatusInvalidParameter;
    BBCRInfo request = BBCRRequest(port.Device);
    if (!PortNumberInRange(request.PortNumber))
        return kStatusUnspecified;
    FCLogAboutToCall(kName, "GetAdapterBBCRInfo");
    const uint32_t inner = GetAdapterBBCRInfo(port.Device, &request, 0);
    if (inner == 0) {
        const BBCRPortGroup& answer = request.Ports[request.PortNumber - kFirstPortNumber];
        *option = answer.Option;
        *configured = answer.Configured;
    }
    return TranslateFeatureResult(inner);
}

uint32_t FC_GetBBCSupportInfoEx(ZELTAHXLDevice* view, uint8_t* option, uint8_t* configured, uint8_t* state,
                                uint8_t* negotiatedScn, char* text, int32_t size)
{
    constexpr const char* kName = "FC_GetBBCSupportInfoEx";
    FCOperationScope scope(kName);
    if (text != nullptr && size > 0)
        std::memset(text, 0, static_cast<size_t>(size));
    const FCPort port = FindBBCRPort(kName, view);
    if (port.Device == nullptr)
        return port.Status;
    if (option == nullptr || configured == nullptr || negotiatedScn == nullptr)
        return kStatusInvalidParameter;
    BBCRInfo request = BBCRRequest(port.Device);
    if (!PortNumberInRange(request.PortNumber))
        return kStatusUnspecified;
    FCLogAboutToCall(kName, "GetAdapterBBCRInfo");
    const uint32_t inner = GetAdapterBBCRInfo(port.Device, &request, 0);
    if (inner != 0 && inner != kBBCROffline) {
        FCLogInnerFailure(kName, "GetAdapterBBCRInfo", inner);
        return FCTranslateInnerResult(inner, {7, 8, 66, 115, 120, 281, 283, 284}, kStatusUnspecified);
    }
    const BBCRPortGroup& answer = request.Ports[request.PortNumber - kFirstPortNumber];
    *option = answer.Option;
    *configured = answer.Configured;
    *negotiatedScn = answer.Negotiated;
    // The recovery state: online when the adapter answered with the live values, offline with its
    // reason.
    if (state != nullptr)
        *state = inner == 0 ? 1 : 0;
    if (inner == kBBCROffline && text != nullptr && size > 0) {
        GetBBCreditOfflineReasonCodeString(answer.Reason, text, static_cast<uint32_t>(size));
        text[size - 1] = '\0';
    }
    return kStatusSuccess;
}

uint32_t FC_SetBBCSupportInfo(ZELTAHXLDevice* view, int32_t option, int32_t configured)
{
    constexpr const char* kName = "FC_SetBBCSupportInfo";
    FCOperationScope scope(kName);
    const FCPort port = FindBBCRPort(kName, view);
    if (port.Device == nullptr)
        return port.Status;
    FCLogAboutToCall(kName, "ConfigureAdapterBBCRSCN");
    // A BB_SC_N beyond a byte reaches the routine as one it refuses, never as its low bits.
    const uint8_t scn = configured < 0 || configured > 0xFF ? 0xFF : static_cast<uint8_t>(configured);
    return TranslateBoardConfigChange(ConfigureAdapterBBCRSCN(port.Device, static_cast<uint32_t>(option), scn, 0));
}
