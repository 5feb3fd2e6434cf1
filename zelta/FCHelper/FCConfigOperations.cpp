// The configuration-file, NVRAM parameter and boot operations: find the port, refuse what does
// not apply, hand the work to the configuration code and translate its result.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "FCHelper/FCConfigRoutines.h"
#include "FCHelper/FCOperation.h"
#include "FCHelper/FCPendingOperations.h"
#include "config/BootSettings.h"
#include "config/ConfigServices.h"
#include "config/NvramAccess.h"
#include "core/AdapterSettingsMemo.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "core/CoreGates.h"
#include "core/Targets.h"
#include "CoreLog.h"

namespace {

constexpr uint8_t kBfsModeLegacy = 1;
constexpr uint8_t kBfsModeUefi = 2;
constexpr uint8_t kBfsModeUefiNVMe = 4;
constexpr uint32_t kStatusNvramUpdateFailed = 11;
constexpr uint32_t kStatusParameterReadFailed = 13;
// Written with the adapter reset left undone: a success that waits for a reboot.
constexpr uint32_t kInnerWrittenNeedsReboot = 201;

// One operation of the walk-form table: its value for a NULL view (also for no device list),
// the inner results it translates through the common table, what else counts as success and its
// default for any other failure.
struct ConfigOperation {
    const char* Name;
    const char* Routine;
    uint32_t NullView;
    std::initializer_list<uint32_t> Rows;
    uint32_t Fallback;
    std::initializer_list<uint32_t> AlsoSuccess = {};
    const char* FileLabel = "FileName";
};

constexpr std::initializer_list<uint32_t> kMaintenanceOnly = {kInnerMaintenanceMode};

template <typename Call>
uint32_t RunConfigOperation(const ConfigOperation& op, ZELTAHXLDevice* view, const char* file, Call&& call,
                            bool (*refused)(const HXLDevice*, uint32_t*) = nullptr)
{
    FCOperationScope scope(op.Name);
    FCRefusals refusals;
    refusals.Form = FCFindForm::Walk;
    refusals.NullView = op.NullView;
    refusals.NoDeviceList = op.NullView;
    refusals.VirtualPort = 0;
    const FCPort port = FCFindPort(op.Name, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    uint32_t refusal = 0;
    if (refused != nullptr && refused(port.Device, &refusal))
        return refusal;
    if (file != nullptr)
        ZLOG_DEBUG("%s(): about to call %s() with %s = %s", op.Name, op.Routine, op.FileLabel, file);
    else
        FCLogAboutToCall(op.Name, op.Routine);
    const uint32_t inner = call(port.Device);
    if (inner == 0 || std::find(op.AlsoSuccess.begin(), op.AlsoSuccess.end(), inner) != op.AlsoSuccess.end()) {
        ZLOG_ERROR("%s(): Success", op.Name);
        return kStatusSuccess;
    }
    FCLogInnerFailure(op.Name, op.Routine, inner);
    return FCTranslateInnerResult(inner, op.Rows, op.Fallback);
}

bool RefuseNewestFamily(const HXLDevice* device, uint32_t* status)
{
    if (GetRNXType(device) != kChipTypeTuro)
        return false;
    ZLOG_DEBUG("FC_UpdateAdapterFirmwareTableFromFile: Operation not supported on TURO adapter");
    *status = kStatusOptionUnsupported;
    return true;
}

bool ValidSelector(int32_t selector) { return selector == 0 || selector == 1; }

// Drivers that report no supported speeds read the data rate as the adapter's known default.
void ApplyDefaultDataRate(const HXLDevice* device, ZELTA_HBA_PARAMS* params)
{
    const uint32_t chip = GetRNXType(device);
    if (chip != kChipTypeTamso && chip != kChipTypeTuro)
        return;
    char driver[sizeof device->DeviceDriverProperty.DriverVersion + 1] = {};
    std::memcpy(driver, device->DeviceDriverProperty.DriverVersion, sizeof device->DeviceDriverProperty.DriverVersion);
    if (isEsxDriverWithSupportedSpeed(driver) != 0) {
        ZLOG_DEBUG("FC_GetHBAParamsInfo(): supported speed 0x%x, data rate %u kept",
                   unsigned{device->DevicePortProperty.SupportedSpeeds}, params->DataRate);
        return;
    }
    uint32_t rate = 0x38;
    if (isTamso32GHBA(device) != 0 || isWendric32GHBA(device) != 0)
        rate = 0x70;
    if (isMezz32GHBA(device) != 0)
        rate = 0x40;
    if (isMezz16GHBA(device) != 0)
        rate = 0x20;
    ZLOG_DEBUG("FC_GetHBAParamsInfo(): data rate 0x%x replaced by 0x%x", params->DataRate, rate);
    params->DataRate = rate;
}

// NVMe boot parameter results, the setter's rows after the common ones.
uint32_t TranslateNVMeResult(int32_t inner, bool setter)
{
    struct Row {
        int32_t From;
        uint32_t To;
    };
    static constexpr Row kRows[] = {{0, 0},    {7, 113},   {8, 114},  {36, 9},    {-20, 9},
                                    {115, 40}, {-17, 40},  {120, 118}};
    static constexpr Row kSetterRows[] = {{34, 6}, {204, 6}, {66, 150}};
    for (const Row& r : kRows)
        if (r.From == inner)
            return r.To;
    if (setter)
        for (const Row& r : kSetterRows)
            if (r.From == inner)
                return r.To;
    return kStatusUnspecified;
}

FCRefusals NVMeRefusals()
{
    FCRefusals r;
    r.NullView = kStatusNoAdapter;
    r.NoDeviceList = kStatusNoAdapter;
    r.VirtualPort = kStatusInvalidParameter;
    return r;
}

bool AnyNameSet(const uint8_t* name)
{
    return std::any_of(name, name + 8, [](uint8_t b) { return b != 0; });
}

}  // namespace

FCConfigFileRoutines FCDefaultConfigRoutines()
{
    return {UpdateAdapterNVRAMFromFile,
            UpdateAdapterFirmwareTableFromFile,
            UpdateAdapterSerdesRegionFromFile,
            UpdateAdapterMpiCfgFromDatFile,
            UpdateAdapterPEPBoardConfigFromFile,
            SaveAdapterSerdesRegionToFile,
            SaveAdapterFirmwareTableToFile,
            SaveAdapterMpiCfgToDatFile,
            SaveSingleAdapterNVRAMToFile,
            RestoreDefaultNVRAM,
            LoadHBAParametersFromTemplateFile,
            DoGlobalNVRAMUpdateAll};
}

FCConfigFileRoutines& FCConfigRoutines()
{
    static FCConfigFileRoutines routines = FCDefaultConfigRoutines();
    return routines;
}

uint32_t FC_UpdateAdapterNVRAMFromFile(ZELTAHXLDevice* view, const char* file)
{
    static const ConfigOperation op{"FC_UpdateAdapterNVRAMFromFile", "UpdateAdapterNVRAMFromFile", 11,
                                    kMaintenanceOnly, 11, {}, "ROMFileName"};
    return RunConfigOperation(op, view, file,
                              [&](HXLDevice* d) { return FCConfigRoutines().UpdateAdapterNVRAMFromFile(d, file); });
}

uint32_t FC_UpdateAdapterFirmwareTableFromFile(ZELTAHXLDevice* view, const char* file)
{
    static const ConfigOperation op{
        "FC_UpdateAdapterFirmwareTableFromFile", "UpdateAdapterFirmwareTableFromFile", 14,
        {1, 2, 5, 6, 7, 11, 12, 13, 14, 15, 24, 467, 35, 66, 80, 115, 121, 194, 286, 354}, 14,
        {kInnerWrittenNeedsReboot}};
    return RunConfigOperation(
        op, view, file, [&](HXLDevice* d) { return FCConfigRoutines().UpdateAdapterFirmwareTableFromFile(d, file); },
        RefuseNewestFamily);
}

uint32_t FC_UpdateSpecificFlashRegionFromFile(ZELTAHXLDevice* view, const char* file)
{
    static const ConfigOperation op{"FC_UpdateSpecificFlashRegionFromFile", "UpdateAdapterSerdesRegionFromFile", 15,
                                    {1, 2, 5, 6, 7, 8, 11, 13, 14, 15, 24, 467, 35, 66, 80, 115, 121}, 15,
                                    {kInnerWrittenNeedsReboot}};
    return RunConfigOperation(
        op, view, file, [&](HXLDevice* d) { return FCConfigRoutines().UpdateAdapterSerdesRegionFromFile(d, file); });
}

uint32_t FC_UpdateAdapterMpiCfgFromDatFile(ZELTAHXLDevice* view, const char* file)
{
    static const ConfigOperation op{"FC_UpdateAdapterMpiCfgFromDatFile", "UpdateAdapterMpiCfgFromDatFile", 15,
                                    {1, 2, 5, 6, 7, 11, 13, 14, 15, 35, 66, 80, 115, 194, 286}, 15,
                                    {kInnerWrittenNeedsReboot}};
    return RunConfigOperation(
        op, view, file, [&](HXLDevice* d) { return FCConfigRoutines().UpdateAdapterMpiCfgFromDatFile(d, file); });
}

uint32_t FC_UpdateAdapterPEPCfgFromFile(ZELTAHXLDevice* view, const char* file)
{
    // The same version needs no write; a write left waiting for a reboot is done.
    static const ConfigOperation op{"FC_UpdateAdapterPEPCfgFromFile", "UpdateAdapterPEPBoardConfigFromFile", 62,
                                    {1, 2, 5, 6, 7, 13, 14, 15, 24, 467, 35, 66, 80, 115, 194, 286}, 62,
                                    {214, 32769, kInnerWrittenNeedsReboot}};
    return RunConfigOperation(op, view, file, [&](HXLDevice* d) {
        const uint32_t kind = GetRNXType(d) == kChipTypeTuro ? 9 : 7;
        return FCConfigRoutines().UpdateAdapterPEPBoardConfigFromFile(d, file, 0, kind);
    });
}

uint32_t FC_SaveAdapterSerdesRegionToFile(ZELTAHXLDevice* view, const char* file)
{
    static const ConfigOperation op{"FC_SaveAdapterSerdesRegionToFile", "SaveAdapterSerdesRegionToFile", 15,
                                    {1, 2, 5, 6, 7, 11, 13, 14, 15, 20, 66, 80, 115, 286}, 16};
    return RunConfigOperation(
        op, view, file, [&](HXLDevice* d) { return FCConfigRoutines().SaveAdapterSerdesRegionToFile(d, file); });
}

uint32_t FC_SaveAdapterFirmwareTableToFile(ZELTAHXLDevice* view, const char* file)
{
    static const ConfigOperation op{"FC_SaveAdapterFirmwareTableToFile", "SaveAdapterFirmwareTableToFile", 15,
                                    {1, 2, 5, 6, 7, 11, 13, 14, 15, 35, 66, 80, 115, 194, 286}, 17};
    return RunConfigOperation(
        op, view, file, [&](HXLDevice* d) { return FCConfigRoutines().SaveAdapterFirmwareTableToFile(d, file); });
}

uint32_t FC_SaveAdapterMpiCfgToDatFile(ZELTAHXLDevice* view, const char* file)
{
    static const ConfigOperation op{"FC_SaveAdapterMpiCfgToDatFile", "SaveAdapterMpiCfgToDatFile", 15,
                                    {1, 2, 5, 6, 7, 11, 13, 14, 15, 35, 66, 80, 115, 194, 286}, 18};
    return RunConfigOperation(
        op, view, file, [&](HXLDevice* d) { return FCConfigRoutines().SaveAdapterMpiCfgToDatFile(d, file); });
}

uint32_t FC_SaveSingleAdapterNVRAMToFile(ZELTAHXLDevice* view, const char* file)
{
    static const ConfigOperation op{"FC_SaveSingleAdapterNVRAMToFile", "SaveSingleAdapterNVRAMToFile", 15,
                                    {1, 2, 5, 6, 7, 13, 14, 15, 66, 80, 286}, 20};
    return RunConfigOperation(
        op, view, file, [&](HXLDevice* d) { return FCConfigRoutines().SaveSingleAdapterNVRAMToFile(d, file); });
}

uint32_t FC_RestoreDefaultNVRAM(ZELTAHXLDevice* view)
{
    static const ConfigOperation op{"FC_RestoreDefaultNVRAM", "RestoreDefaultNVRAM", 11,
                                    {8, 10, 63, 66, 81, 115, 120, 121, 286}, 11};
    return RunConfigOperation(op, view, nullptr,
                              [&](HXLDevice* d) { return FCConfigRoutines().RestoreDefaultNVRAM(d); });
}

uint32_t FC_LoadHBAParametersFromTemplateFile(ZELTAHXLDevice* view, int32_t templateKind)
{
    static const ConfigOperation op{"FC_LoadHBAParametersFromTemplateFile", "LoadHBAParametersFromTemplateFile", 12,
                                    kMaintenanceOnly, 13};
    return RunConfigOperation(op, view, nullptr, [&](HXLDevice* d) {
        return FCConfigRoutines().LoadHBAParametersFromTemplateFile(d, static_cast<uint32_t>(templateKind));
    });
}

uint32_t FC_DoGlobalNVRAMUpdateAll(const char* nvramFile)
{
    FCOperationScope scope("FC_DoGlobalNVRAMUpdateAll");
    GlobalNVRAMUpdateInProgressFlag = 1;
    const uint32_t result = FCConfigRoutines().DoGlobalNVRAMUpdateAll(nvramFile);
    GlobalNVRAMUpdateInProgressFlag = 0;
    if (result != 0) {
        FCLogInnerFailure("FC_DoGlobalNVRAMUpdateAll", "DoGlobalNVRAMUpdateAll", result);
        return kStatusNvramUpdateFailed;
    }
    return kStatusSuccess;
}

uint32_t FC_UpdateHBAParameters(ZELTAHXLDevice* view, const ZELTA_HBA_PARAMS* params)
{
    static const ConfigOperation op{"FC_UpdateHBAParameters", "UpdateHBAParameters", kStatusParameterError,
                                    kMaintenanceOnly, kStatusParameterReadFailed};
    if (params == nullptr) {
        FCOperationScope scope(op.Name);
        return kStatusParameterError;
    }
    return RunConfigOperation(op, view, nullptr, [&](HXLDevice* d) { return UpdateHBAParameters(d, params); });
}

uint32_t FC_SetBootDeviceInfo(ZELTAHXLDevice* view, const ZELTA_HBA_PARAMS* params)
{
    static const ConfigOperation op{"FC_SetBootDeviceInfo", "SetBootDeviceInfo", kStatusParameterError,
                                    kMaintenanceOnly, kStatusParameterReadFailed};
    if (params == nullptr) {
        FCOperationScope scope(op.Name);
        return kStatusParameterError;
    }
    return RunConfigOperation(op, view, nullptr, [&](HXLDevice* d) { return SetBootDeviceInfo(d, params); });
}

uint32_t FC_GetBootDeviceInfo(ZELTAHXLDevice* view, ZELTA_HBA_PARAMS* params, int32_t selector)
{
    static const ConfigOperation op{"FC_GetBootDeviceInfo", "GetBootDeviceInfo", kStatusParameterError, {},
                                    kStatusParameterReadFailed};
    if (params == nullptr || !ValidSelector(selector)) {
        FCOperationScope scope(op.Name);
        return params == nullptr ? kStatusParameterError : kStatusInvalidParameter;
    }
    return RunConfigOperation(op, view, nullptr,
                              [&](HXLDevice* d) { return GetBootDeviceInfo(d, params, selector); });
}

uint32_t FC_PostVerifyHBAParameter(ZELTAHXLDevice* view)
{
    static const ConfigOperation op{"FC_PostVerifyHBAParameter", "PostVerifyHBAParameter", kStatusParameterError, {},
                                    kStatusParameterReadFailed};
    return RunConfigOperation(op, view, nullptr, [&](HXLDevice* d) { return PostVerifyHBAParameter(d); });
}

uint32_t FC_GetHBAParamsInfo(ZELTAHXLDevice* view, ZELTA_HBA_PARAMS* params, uint64_t second, int32_t copySelector)
{
    static const ConfigOperation op{"FC_GetHBAParamsInfo", "GetHBAParamsInfo", kStatusParameterError, {},
                                    kStatusParameterReadFailed};
    if (params == nullptr || !ValidSelector(copySelector)) {
        FCOperationScope scope(op.Name);
        return params == nullptr ? kStatusParameterError : kStatusInvalidParameter;
    }
    return RunConfigOperation(op, view, nullptr, [&](HXLDevice* d) {
        const uint32_t status = GetHBAParamsInfo(d, params, second, copySelector);
        if (status == 0)
            ApplyDefaultDataRate(d, params);
        return status;
    });
}

uint32_t FC_IsRebootRequired(uint8_t* required)
{
    FCOperationScope scope("FC_IsRebootRequired");
    if (required == nullptr)
        return kStatusInvalidParameter;
    *required = GetNVRAMActivatedFlag() == 0 ? 1 : 0;
    return kStatusSuccess;
}

uint8_t FC_GetBfsConfigMode()
{
    FCOperationScope scope("FC_GetBfsConfigMode");
    return GetBfsConfigMode();
}

uint32_t FC_SetBfsConfigMode(int32_t mode)
{
    FCOperationScope scope("FC_SetBfsConfigMode");
    const uint8_t low = static_cast<uint8_t>(mode & 0xFF);
    if (low != kBfsModeLegacy && low != kBfsModeUefi && low != kBfsModeUefiNVMe) {
        ZLOG_DEBUG("FC_SetBfsConfigMode: Invalid Mode = %u", static_cast<unsigned>(mode));
        return kStatusInvalidParameter;
    }
    SetBfsConfigMode(low);
    return kStatusSuccess;
}

uint32_t FC_GetNVMeBootDeviceEntries(ZELTAHXLDevice* view, FcNVMeBootParams* entries)
{
    constexpr const char* kName = "FC_GetNVMeBootDeviceEntries";
    FCOperationScope scope(kName);
    const FCPort port = FCFindPort(kName, view, NVMeRefusals());
    if (port.Device == nullptr)
        return port.Status;
    FCLogAboutToCall(kName, "GetNVMeBootDeviceEntries");
    const int32_t inner = GetNVMeBootDeviceEntries(port.Device, entries);
    if (inner != 0)
        FCLogInnerFailure(kName, "GetNVMeBootDeviceEntries", static_cast<uint32_t>(inner));
    return TranslateNVMeResult(inner, false);
}

uint32_t FC_SetNVMeBootDeviceEntries(ZELTAHXLDevice* view, const FcNVMeBootParams* entries)
{
    constexpr const char* kName = "FC_SetNVMeBootDeviceEntries";
    FCOperationScope scope(kName);
    const FCPort port = FCFindPort(kName, view, NVMeRefusals());
    if (port.Device == nullptr)
        return port.Status;
    FCLogAboutToCall(kName, "SetNVMeBootDeviceEntries");
    const int32_t inner = SetNVMeBootDeviceEntries(port.Device, entries);
    // Written, and taken at the next reboot: a success, and the reboot flag tells the rest.
    if (static_cast<uint32_t>(inner) == HX_STATUS_WRITTEN_NO_RESET) {
        SetNVRAMActivatedFlag(0);
        return kStatusSuccess;
    }
    if (inner != 0)
        FCLogInnerFailure(kName, "SetNVMeBootDeviceEntries", static_cast<uint32_t>(inner));
    return TranslateNVMeResult(inner, true);
}

namespace {
// The image the boot settings read decides from: the NVRAM the firmware loaded.
constexpr uint32_t kBootNvramSize = 512;
constexpr uint16_t kBootNvramInitial = 2;
}  // namespace

uint32_t FC_IsBootFromSANConfigured(ZELTAHXLDevice* view, uint8_t* configured)
{
    constexpr const char* kName = "FC_IsBootFromSANConfigured";
    FCOperationScope scope(kName);
    if (configured == nullptr)
        return kStatusInvalidParameter;
    *configured = 0;
    FCRefusals refusals;
    refusals.NullView = kStatusInvalidParameter;
    refusals.NoDeviceList = kStatusInvalidParameter;
    refusals.VirtualPort = kStatusInvalidParameter;
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    HXLDevice* device = port.Device;
    // An answer the port's NVRAM alone decides stands while that NVRAM is the one it was read
    // from (another process may rewrite it) and no operation of this one may have written the
    // adapter: one NVRAM read in place of the boot settings' variable reads.
    struct KeptAnswer {
        uint8_t Nvram[kBootNvramSize];
        uint8_t Value;
    };
    static AdapterSettingsMemo<KeptAnswer> memo;
    const uint64_t generation = AdapterSettingsGeneration();
    KeptAnswer now{};
    const bool nvramRead = !LogFileTakesLines() &&
                           HXGetNVRam(device->DeviceHandle, 0, kBootNvramInitial, now.Nvram, kBootNvramSize) ==
                               HX_STATUS_SUCCESS;
    if (const auto kept = nvramRead ? memo.find(device) : std::nullopt;
        kept && std::memcmp(kept->Nvram, now.Nvram, sizeof now.Nvram) == 0) {
        *configured = kept->Value;
        return kStatusSuccess;
    }
    bool settingsRead = false;
    const auto answer = [&](uint8_t value, bool byNvram = true) {
        *configured = value;
        if (settingsRead && nvramRead && byNvram) {
            now.Value = value;
            memo.keep(device, generation, now);
        }
        return kStatusSuccess;
    };
    const bool fabricAssignOffered = IsMezzHBA(device) == 0 && isSwitchFeatureUnSupportedAdapters(device) == 0;

    // The record as the provider passes it: 512 zeroed bytes.
    union {
        ZELTA_HBA_PARAMS Params;
        uint8_t Raw[512];
    } boot{};
    ZELTA_HBA_PARAMS& p = boot.Params;
    bool selectable = false, fabricAssign = false, selectiveLogin = false;
    if (GetBootDeviceInfo(device, &p, 0) == 0) {
        settingsRead = true;
        if (p.DisableBIOS != 0) {
            ZLOG_DEBUG("FC_IsBootFromSANConfigured() : Enable BIOS= Disabled");
            return answer(0);
        }
        selectable = p.EnableSelectableBoot != 0;
        fabricAssign = fabricAssignOffered && p.EnableFabricAssignBootLun != 0;
        selectiveLogin = p.EnableSelectiveLogin != 0;
    }
    const uint8_t* names[] = {p.BootPortName,     p.Alt1BootPortName, p.Alt2BootPortName, p.Alt3BootPortName,
                              p.Alt4BootPortName, p.Alt5BootPortName, p.Alt6BootPortName, p.Alt7BootPortName};
    if (settingsRead) {
        const uint16_t luns[] = {p.BootLunNumber,     p.Alt1BootLunNumber, p.Alt2BootLunNumber, p.Alt3BootLunNumber,
                                 p.Alt4BootLunNumber, p.Alt5BootLunNumber, p.Alt6BootLunNumber, p.Alt7BootLunNumber};
        for (size_t i = 0; i < std::size(names); ++i) {
            const uint8_t* n = names[i];
            ZLOG_DEBUG("FC_IsBootFromSANConfigured() : Boot Port Name[%zu]= %02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X "
                       "LUN= %u",
                       i, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], static_cast<unsigned>(luns[i]));
        }
    }
    for (const uint8_t* name : names)
        if (AnyNameSet(name))
            return answer(1);
    if (p.NVMeEnable == 0)
        return answer(0);
    FcNVMeBootParams block{};
    if (const uint32_t status = FC_GetNVMeBootDeviceEntries(view, &block); status != 0)
        return status;
    // From here the NVMe boot region decides too, which the NVRAM does not key.
    for (const DriveEntry& e : block.DriveEntry)
        if (AnyNameSet(e.WWNN) && e.Flags == 1)
            return answer(1, false);
    if (!selectable && !fabricAssign && !selectiveLogin)
        return answer(0, false);
    for (const DriveEntry& e : block.DriveEntry) {
        if (!AnyNameSet(e.WWNN))
            continue;
        const TargetRecord* t = FindDiscTargetByWWPN(device, e.WWPN);
        if (t != nullptr && (t->TargetAgentFlags & 0x2) != 0 && (t->TargetFlags & 0x1) != 0 &&
            (t->TargetFlags & 0x800) != 0) {
            *configured = 1;
            break;
        }
    }
    return kStatusSuccess;
}
