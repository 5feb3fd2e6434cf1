// The per-adapter flash update dispatcher: the refusals before any flash access, the update
// family of the adapter, the family's procedure on the port and its sibling, and the node
// property refresh of the updated ports.
#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "KCLIUtils.h"
#include "Preferences.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/CoreGates.h"
#include "core/Devices.h"
#include "core/OSServices.h"
#include "core/PortModelText.h"
#include "diag/DiagServices.h"
#include "flash/ArvenorFlashUpdate.h"
#include "flash/FlashRecords.h"
#include "flash/FlashUpdate.h"
#include "flash/FlashUpdateSteps.h"
#include "flash/ConvergedFlashUpdate.h"
#include "flash/FlashUpdateSupport.h"
#include "flash/OptionROMRequest.h"
#include "flash/TamsoFlashUpdate.h"
#include "flash/TuroFlashUpdate.h"
#include "flash/UpdateMessage.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kLockdownKindFlash = 1;
constexpr uint32_t kChipTypeDriverCheck = 12;

// Family codes by chip type; 0 marks the rows decided by a further test.
constexpr uint8_t kFamilyByChip[] = {
    7, 4, 0, 0, 0, 8, 0, 0, 1, 1,   // 0-9
    1, 1, 0, 1, 7, 9, 6, 10, 6, 6,  // 10-19
    6, 11, 6, 6, 11, 13, 12, 14,    // 20-27
};

bool IsProcedureSuccess(uint32_t status)
{
    return status == 0 || status == kUpdateRebootRequired || status == HX_STATUS_WRITTEN_NO_RESET;
}

// The driver text with the unprintable characters taken out.
void CleanDriverText(const HXLDevice* device, char (&text)[33])
{
    char raw[33] = {};
    std::memcpy(raw, device->DeviceNodeProperty.DriverVersion, sizeof device->DeviceNodeProperty.DriverVersion);
    StripNonPrintable(raw, text, sizeof text);
}

bool IsInboxDriver(const HXLDevice* device) { return IsDeviceWithWindows2008InboxDriver(device); }

// The sibling that shares the adapter's flash on three- and four-port adapters: the first port
// of the list with the serial number, another WWPN and an odd port number above 2.
HXLDevice* FindSibling(HXLDevice* device)
{
    if (GetAdapterPortCount(device) < 3)
        return nullptr;
    return FindAdapterPort(device, SerialCase::Exact, [&](const HXLDevice* d) {
        const uint32_t port = GetPortIndex(d);
        return std::memcmp(d->DevicePortProperty.WWPN, device->DevicePortProperty.WWPN, 8) != 0 && port % 2 == 1 &&
               port > 2;
    });
}

using Procedure = uint32_t (*)(HXLDevice* device, const char* fileName, uint16_t disableReset);

// How a family's procedure runs on the port and its sibling, which ports' node properties are
// refreshed, and what the counter says.
enum class SiblingRoad {
    SiblingOrSelf,  // port, then sibling; the last one refreshed; counter 1
    Twice,          // port refreshed (1); sibling refreshed, or the port once more (2)
    Pair,           // port refreshed (1); the sibling's success makes it 2
};

struct FamilyRoad {
    uint32_t family;
    Procedure procedure;
    SiblingRoad road;
};

// The procedures that take no disable-reset word.
template <uint32_t (*P)(HXLDevice*, const char*)>
uint32_t WithoutReset(HXLDevice* device, const char* fileName, uint16_t)
{
    return P(device, fileName);
}

constexpr FamilyRoad kRoads[] = {
    {kFamilyRegionUpdate, WithoutReset<OptionROMRegionUpdate>, SiblingRoad::SiblingOrSelf},
    {kFamilyStdBiosTwice, WithoutReset<DoStdBiosUpdate>, SiblingRoad::Twice},
    {kFamilyStdBiosLast, WithoutReset<DoStdBiosUpdate>, SiblingRoad::SiblingOrSelf},
    {kFamilyStdBiosPair, WithoutReset<DoStdBiosUpdate>, SiblingRoad::Pair},
    {kFamilyRegionUpdateChecked, WithoutReset<OptionROMRegionUpdate>, SiblingRoad::SiblingOrSelf},
};

const FamilyRoad* FindRoad(uint32_t family)
{
    for (const FamilyRoad& r : kRoads)
        if (r.family == family)
            return &r;
    return nullptr;
}

// A failure ends the road at once: the sibling is not tried after the port failed.
uint32_t RunRoad(const FamilyRoad& r, HXLDevice* device, HXLDevice* sibling, const char* fileName,
                 uint16_t disableReset, uint16_t* counter)
{
    uint32_t status = r.procedure(device, fileName, disableReset);
    if (!IsProcedureSuccess(status))
        return status;
    if (r.road != SiblingRoad::SiblingOrSelf) {
        UpdateHBADeviceNodeProperty(device);
        *counter = 1;
    }
    if (sibling != nullptr) {
        status = r.procedure(sibling, fileName, disableReset);
        if (!IsProcedureSuccess(status))
            return status;
    }
    HXLDevice* last = sibling != nullptr ? sibling : device;
    switch (r.road) {
    case SiblingRoad::SiblingOrSelf:
        UpdateHBADeviceNodeProperty(last);
        *counter = 1;
        break;
    case SiblingRoad::Twice:
        UpdateHBADeviceNodeProperty(last);
        *counter = 2;
        break;
    case SiblingRoad::Pair:
        if (sibling != nullptr)
            *counter = 2;
        break;
    }
    return status;
}

// The converged families, whose refusals and single-region road come before the road; an
// ineligible port of any of them is "unsupported or disabled".
constexpr uint32_t kFamilyOmbra = 12;
constexpr FamilyRoad kConvergedRoads[] = {
    {9, CNAOptionROMRegionUpdate, SiblingRoad::SiblingOrSelf},
    {10, CNAT5ORevA0ptionROMRegionUpdate, SiblingRoad::SiblingOrSelf},
    {11, CNATorvaOptionROMRegionUpdate, SiblingRoad::SiblingOrSelf},
    {kFamilyOmbra, CNAOmbraOptionROMRegionUpdate, SiblingRoad::SiblingOrSelf},
};

const FamilyRoad* FindConvergedRoad(uint32_t family)
{
    for (const FamilyRoad& r : kConvergedRoads)
        if (r.family == family)
            return &r;
    return nullptr;
}

bool IsEligible(uint32_t kind) { return kind == kKindUpdate || kind == kKindOddPortAll; }

constexpr uint32_t kFamilyTamso = 13;
constexpr uint32_t kFamilyTuro = 14;
constexpr uint32_t kRegionImageStatus1Code = 149;
constexpr uint32_t kUpdateRefusedOrDisabled = 16;

constexpr uint32_t kFamilyTorvaFC = 11;

// The single-region road of families 11, 13 and 14: the procedure's own failure is reported as 34.
uint32_t RunSingleRegion(HXLDevice* device, const char* fileName, uint32_t region, const char* model,
                         UpdateMessage& message, uint16_t* counter)
{
    UpdateMessage updating;
    updating.Set("Updating Adapter FC FW... ");
    updating.Send();
    bool partlyWritten = false;
    const uint32_t status = region != 0 ? VMFGFlashRegionUpdate(device, fileName, region, &partlyWritten) : kUpdateFailed;
    const unsigned long instance = device->DeviceNumber;
    if (status == 0 || status == kUpdateRebootRequired) {
        message.Set("Firmware update completed successfully (HBA %lu - %s).", instance, model);
        *counter = 1;
        return status;
    }
    message.Set("Unable to update firmware of HBA %lu (%s)!", instance, model);
    NamePartlyWrittenImage(message, partlyWritten);
    return kUpdateFailed;
}

// Families 13 and 14 write the firmware of the set the primary image-status record names; a
// record that cannot be read or is not valid names none (0), and nothing is written.
uint32_t ActiveFirmwareRegion(HXLDevice* device)
{
    uint8_t active = 0;
    uint16_t generation = 0;
    const uint32_t read = GetAdapterFlashActiveRegionInfo(device, kRegionImageStatus1Code, &active, &generation);
    if (read != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "updateOptionROMSingleHBA: image status record unusable (0x%x)", read);
        return 0;
    }
    return active == 1 ? kRequestRegionFirmware : 2;
}

// An activation that needs a reboot leaves the new code written and recorded.
uint32_t ActivationOutcome(uint32_t status)
{
    if (status != kTamsoActivationNeedsReboot)
        return status;
    DebugLogMessage(LOG_LEVEL_DEBUG, "updateOptionROMSingleHBA: activation needs a reboot (%u)", status);
    return kUpdateRebootRequired;
}

// Family 13: the online form when the API activates online and the adapter has the capability;
// the offline form when either says it has none. A query that failed decides nothing: the
// offline form would write the set the adapter runs.
uint32_t RunTamso(HXLDevice* device, const char* fileName, uint16_t disableReset, UpdateMessage& message)
{
    const OnlineActivation online = OnlineActivationOfHXLAPI();
    uint64_t capability = 0;
    uint32_t answered = 0;
    const uint32_t checked = CheckFlashUpdateCapabilities(device, &capability, &answered);
    DebugLogMessage(LOG_LEVEL_DEBUG, "updateOptionROMSingleHBA: bFlashSupportedByHXLAPI=%d",
                    online == OnlineActivation::Supported ? 1 : 0);
    DebugLogMessage(LOG_LEVEL_DEBUG, "updateOptionROMSingleHBA: hxlResult=0x%x capability=%d\n", checked,
                    static_cast<int32_t>(capability));
    uint32_t status = 0;
    if (checked == 0 && online == OnlineActivation::Supported && capability != 0) {
        status = TamsoOnlineFlashUpdate(device, fileName, disableReset);
    } else if (online != OnlineActivation::Unknown &&
               (answered == HX_STATUS_SUCCESS || answered == HX_STATUS_NOT_SUPPORTED)) {
        status = TamsoFlashUpdate(device, fileName, disableReset);
    } else {
        message.Set("Option is unsupported with HBA %lu (%.32s)!", static_cast<unsigned long>(device->DeviceNumber),
                    device->DeviceNodeProperty.Model);
        return kTamsoNoCapabilities;
    }
    return ActivationOutcome(status);
}

}  // namespace

bool IsItaniumFlashHost() { return OSNameContains("IA64") != 0 || OSNameContains("ia64") != 0; }

void BuildFlashDisplayModel(const HXLDevice* device, char* model, size_t size)
{
    if (model == nullptr || size == 0)
        return;
    std::memset(model, 0, size);
    if (device == nullptr)
        return;
    NormalizeModelName(PortModelText(device).Text, model, size);
    const size_t used = std::strlen(model);
    if (IsZYRAdapter(device) != 0 && std::strstr(model, "-S") == nullptr && used + 2 < size)
        std::memcpy(model + used, "-S", 3);
}

uint32_t doRNXCheckForOptionROM(HXLDevice* device)
{
    uint16_t chipType = 0;
    if (device == nullptr || isAdapterSupported(device, &chipType) == 0)
        return kFamilyNotSupported;
    const uint32_t chip = CoreGetRNXType(device);
    if (chip >= sizeof kFamilyByChip)
        return kFamilyUnknownAdapter;
    if (chip >= 2 && chip <= 4)
        return IsItaniumFlashHost() || IsStdBiosExcludedAdapter(device) != 0 ? kFamilyUnsupportedOS
                                                                             : kFamilyStdBiosTwice;
    if (chip == 6 || chip == 7)
        return IsItaniumFlashHost() ? kFamilyUnsupportedOS : kFamilyStdBiosLast;
    if (chip == kChipTypeUnknown) {
        if (IsInboxDriver(device)) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "doRNXCheckForOptionROM: Detected Windows Server 2008 inbox driver");
            return kFamilyUnsupportedOS;
        }
        return kFamilyRegionUpdate;
    }
    return kFamilyByChip[chip];
}

uint32_t updateOptionROMSingleHBA(HXLDevice* device, const char* fileName, uint16_t* noHbaUpdated,
                                  uint32_t updateAllPorts, uint16_t disableReset)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "updateOptionROMSingleHBA: Enter...");
    UpdateMessage message;
    uint16_t counter = 0;
    uint32_t status = 0;
    auto finish = [&]() {
        if (status != 0)
            message.Send();
        if (noHbaUpdated != nullptr)
            *noHbaUpdated = counter;
        DebugLogMessage(LOG_LEVEL_DEBUG, "updateOptionROMSingleHBA: retVal=%d NoHBAUpdated=%d",
                        static_cast<int32_t>(status), counter);
        return status;
    };
    auto refuse = [&](uint32_t code) {
        message.Send();
        return code;
    };
    if (device == nullptr) {
        message.Set("Adapter not found!");
        status = kUpdateNoDevice;
        return finish();
    }
    const unsigned long instance = device->DeviceNumber;
    const char* nodeModel = device->DeviceNodeProperty.Model;
    if (CoreIsAdapterPortInMaintenanceMode(device) == 1) {
        message.Set("Command not supported when adapter port in maintenance mode (HBA %lu - %.32s)!", instance,
                    nodeModel);
        return refuse(kUpdateMaintenance);
    }
    if (IsVirtualPort(device) != 0)
        return refuse(RefuseVirtualPortUpdate(device, message));
    char model[32] = {};
    BuildFlashDisplayModel(device, model, sizeof model);
    DebugLogMessage(LOG_LEVEL_DEBUG, "updateOptionROMSingleHBA: HBA %lu port %u", instance, GetPortIndex(device));

    uint8_t locked = 0;
    uint32_t lockdownStatus = GetAdapterLockdownMode(device, kLockdownKindFlash, &locked);
    if (lockdownStatus == 0 && locked != 0) {
        message.Set("Firmware update lockdown curently enabled with HBA %lu (%.32s)!", instance, nodeModel);
        return refuse(kUpdateLockdown);
    }
    // A port that may not write never reports success, whatever the query answered.
    if (lockdownStatus == 0)
        lockdownStatus = kUpdateDisabled;

    const uint32_t chip = CoreGetRNXType(device);
    DebugLogMessage(LOG_LEVEL_DEBUG, "updateOptionROMSingleHBA: Rnx idx = %d disableReset=%d",
                    static_cast<int32_t>(chip), disableReset);
    if (chip >= kChipTypeDriverCheck && IsInboxDriver(device)) {
        char driver[33] = {};
        CleanDriverText(device, driver);
        DebugLogMessage(LOG_LEVEL_DEBUG, "updateOptionROMSingleHBA: Detected Windows Server 2008 inbox driver");
        message.Set("Command aborted! Please update existing driver (%s) and try again.", driver);
        return refuse(kUpdateDriverRefused);
    }
    if (const UserOptionROMRequest* request = getUserOptionROMRequest(); request != nullptr && request->ActivateFw == 1)
        disableReset = 0;

    HXLDevice* sibling = FindSibling(device);
    DebugLogMessage(LOG_LEVEL_DEBUG, "updateOptionROMSingleHBA: bNeedUpdateAllPorts=%d", sibling != nullptr ? 1 : 0);

    uint32_t kind = CheckAdapterFlashUpdateStatus(device, 0);
    if (kind == kKindItanium || kind == kKindNotAllowed || kind == kKindFCoE || kind == 19) {
        message.Set("Flash update/save option is unsupported with HBA %lu (%s)!", instance, model);
        return refuse(kUpdateOptionUnsupported);
    }
    if (updateAllPorts != 0 && kind >= kKindSecondPort && kind != kKindItanium && kind <= kKindOddPort)
        kind = kKindUpdate;

    uint32_t family = doRNXCheckForOptionROM(device);
    DebugLogMessage(LOG_LEVEL_DEBUG, "updateOptionROMSingleHBA: doRNXCheckForOptionROM returns %d",
                    static_cast<int32_t>(family));
    if (family == kFamilyRegionUpdateChecked && !IsEligible(CheckAdapterFlashUpdateStatus(device, 0))) {
        message.Set("Flash update is not supported with HBA %lu (%s)!", instance, model);
        status = kUpdateNotSupported;
        return finish();
    }

    if (const FamilyRoad* road = FindRoad(family)) {
        if (!IsEligible(kind)) {
            if (family == kFamilyRegionUpdate) {
                message.Set("Flash update is unsupported or disabled with current HBA %lu (%s)!", instance, model);
                status = lockdownStatus;
            } else {
                message.Set("Flash update is not supported with HBA %lu (%s)!", instance, model);
                status = kUpdateNotSupported;
            }
            return finish();
        }
        status = RunRoad(*road, device, sibling, fileName, disableReset, &counter);
        return finish();
    }
    const uint32_t requestRegion = RequestRegion();
    if (family == kFamilyTorvaFC && IsEligible(kind) &&
        (requestRegion == kRequestRegionFirmware || requestRegion == kRequestRegionFCoEFirmware)) {
        status = RunSingleRegion(device, fileName, requestRegion, model, message, &counter);
        return finish();
    }
    if (family == kFamilyTuro && requestRegion == kRequestRegionFirmware) {
        status = RunSingleRegion(device, fileName, ActiveFirmwareRegion(device), model, message, &counter);
        return finish();
    }
    if (family == kFamilyTuro && PrefGetIntValue("node.hba.securedfw.flash.enable", PREF_MODE_READ) != 0) {
        status = AnalyzeFlashImageFile(device, fileName, 0);
        return finish();
    }
    if (family == kFamilyTorvaFC && !IsEligible(kind)) {
        message.Set("Flash update is unsupported or disabled with current HBA %lu (%s)!", instance, model);
        status = kUpdateRefusedOrDisabled;
        return finish();
    }
    if (family == kFamilyTuro) {
        if (!IsEligible(kind)) {
            message.Set("Flash update is unsupported or disabled with current HBA %lu (%s)!", instance, model);
            status = kUpdateRefusedOrDisabled;
            return finish();
        }
        const int32_t primary = PrefGetIntValue("node.hba.utility.flash.primary", PREF_MODE_READ);
        status = ActivationOutcome(TuroOnlineFlashUpdate(device, fileName, disableReset, primary));
        if (IsProcedureSuccess(status) && status != HX_STATUS_WRITTEN_NO_RESET) {
            counter = 1;
            if (sibling != nullptr)
                UpdateHBADeviceNodeProperty(device);
        }
        return finish();
    }
    if (family == kFamilyTamso) {
        char driver[33] = {};
        CleanDriverText(device, driver);
        if (isWindowsServerFECImplDriverVersion(driver, static_cast<int32_t>(std::strlen(driver))) != 0) {
            message.Set("Flash update is unsupported with current driver %s!", driver);
            status = kUpdateDriverRefused;
        } else if (requestRegion == kRequestRegionFirmware) {
            status = RunSingleRegion(device, fileName, ActiveFirmwareRegion(device), model, message, &counter);
        } else if (!IsEligible(kind)) {
            message.Set("Flash update is unsupported or disabled with current HBA %lu (%s)!", instance, model);
            status = kUpdateRefusedOrDisabled;
        } else {
            status = RunTamso(device, fileName, disableReset, message);
            if (IsProcedureSuccess(status) && status != HX_STATUS_WRITTEN_NO_RESET) {
                counter = 1;
                if (sibling != nullptr)
                    UpdateHBADeviceNodeProperty(device);
            }
        }
        return finish();
    }
    if (const FamilyRoad* road = FindConvergedRoad(family)) {
        if (family == kFamilyOmbra && PrefGetIntValue("node.hba.utility.flash.enable", PREF_MODE_READ) != 1) {
            message.Set("Flash update is not supported with HBA %lu (%s)!", instance, model);
            status = kUpdateNotSupported;
        } else if (!IsEligible(kind)) {
            message.Set("Flash update is unsupported or disabled with current HBA %lu (%s)!", instance, model);
            status = kUpdateRefusedOrDisabled;
        } else {
            status = RunRoad(*road, device, sibling, fileName, disableReset, &counter);
        }
        return finish();
    }
    switch (family) {
    case kFamilyUnsupportedOS:
        message.Set("Command aborted (Unsupported OS or driver)!");
        status = kUpdateUnsupportedOS;
        break;
    case kFamilyUnknownAdapter:
        message.Set("Unknown adapter type (HBA %lu SSVID=0x%04lx SSDID=0x%04lx)!", instance,
                    static_cast<unsigned long>(HXGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, 127)),
                    static_cast<unsigned long>(HXGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, 128)));
        status = kUpdateUnknownAdapter;
        break;
    case kFamilyNotSupported:
        message.Set("Flash update is not supported with HBA %lu (%s)!", instance, model);
        status = kUpdateNotSupported;
        break;
    default:
        // A family code with no procedure of its own.
        message.Set("Flash update/save option is unsupported with HBA %lu (%s)!", instance, model);
        status = kUpdateOptionUnsupported;
        break;
    }
    return finish();
}

bool IsOnlineActivationVersion(const char* text)
{
    unsigned parts[4] = {};
    if (text == nullptr || text[0] == '\0')
        return false;
    std::sscanf(text, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
    const unsigned major = parts[0], minor = parts[1], third = parts[2], build = parts[3];
    const bool supported = major > 1 || (major == 1 && (minor > 28 || third != 0 || (minor == 28 && build >= 122)));
    if (supported)
        DebugLogMessage(LOG_LEVEL_DEBUG, "SecuredFlashUpdateEndProcess: HXOnlineActivateFlashUpdate HXLAPI supported!");
    else
        DebugLogMessage(LOG_LEVEL_DEBUG,
                        "SecuredFlashUpdateEndProcess: HXOnlineActivateFlashUpdate HXLAPI not supported! versionMajor = "
                        "%d versionMinor = %d  versionBuild = %d",
                        major, minor, build);
    return supported;
}

OnlineActivation OnlineActivationOfHXLAPI()
{
    OSSHostInfo* info = AllocHostInfo();
    if (info == nullptr)
        return OnlineActivation::Unknown;
    const bool filled = CoreGetHostInfo(info) == 0;
    CoreFree(info);
    if (!filled)
        return OnlineActivation::Unknown;
    char text[128] = {};
    const uint32_t status = HXGetVersion(text, 127);
    if (text[0] == '\0') {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CoreIsOnlineFlashUpdateSupportedHXLAPI: HXGetVersion failed status = %lx",
                        static_cast<unsigned long>(status));
        return OnlineActivation::Unknown;
    }
    return IsOnlineActivationVersion(text) ? OnlineActivation::Supported : OnlineActivation::NotSupported;
}

uint32_t CoreIsOnlineFlashUpdateSupportedHXLAPI()
{
    return OnlineActivationOfHXLAPI() == OnlineActivation::Supported ? 1 : 0;
}
