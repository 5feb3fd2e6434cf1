// SAN boot settings of a port: the BIOS switches and the primary and seven alternate boot entries
// in its NVRAM, and whether a port or its adapter boots from the SAN.
#include "config/BootSettings.h"

#include <cstring>

#include "config/NvramAccess.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/Devices.h"
#include "core/Targets.h"
#include "core/PortModelText.h"
#include "CoreLog.h"
#include "KCLIUtils.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kBootImageSize = 512;
constexpr uint16_t kReadCurrent = 1, kReadInitial = 2;
constexpr uint32_t kParameterUpdateFlag = 18;

// A boot entry: its port name (eight variables from NameVariable on) and its LUN variable.
struct BootEntry {
    const char* Label;
    size_t NameOffset;
    size_t LunOffset;
    uint32_t NameVariable;
    uint32_t LunVariable;
};

constexpr BootEntry kPrimary = {"Prim", offsetof(ZELTA_HBA_PARAMS, BootPortName),
                                offsetof(ZELTA_HBA_PARAMS, BootLunNumber), 72, 80};
constexpr BootEntry kAlternates[] = {
    {"Alt1", offsetof(ZELTA_HBA_PARAMS, Alt1BootPortName), offsetof(ZELTA_HBA_PARAMS, Alt1BootLunNumber), 98, 106},
    {"Alt2", offsetof(ZELTA_HBA_PARAMS, Alt2BootPortName), offsetof(ZELTA_HBA_PARAMS, Alt2BootLunNumber), 107, 115},
    {"Alt3", offsetof(ZELTA_HBA_PARAMS, Alt3BootPortName), offsetof(ZELTA_HBA_PARAMS, Alt3BootLunNumber), 116, 124},
    {"Alt4", offsetof(ZELTA_HBA_PARAMS, Alt4BootPortName), offsetof(ZELTA_HBA_PARAMS, Alt4BootLunNumber), 149, 157},
    {"Alt5", offsetof(ZELTA_HBA_PARAMS, Alt5BootPortName), offsetof(ZELTA_HBA_PARAMS, Alt5BootLunNumber), 158, 166},
    {"Alt6", offsetof(ZELTA_HBA_PARAMS, Alt6BootPortName), offsetof(ZELTA_HBA_PARAMS, Alt6BootLunNumber), 167, 175},
    {"Alt7", offsetof(ZELTA_HBA_PARAMS, Alt7BootPortName), offsetof(ZELTA_HBA_PARAMS, Alt7BootLunNumber), 176, 184},
};

// The 32-bit switches in the order the reader takes them (after NVMeEnable).
struct BootSwitch {
    size_t Offset;
    uint32_t Variable;
};
constexpr BootSwitch kReadSwitches[] = {
    {offsetof(ZELTA_HBA_PARAMS, EnableSelectiveLogin), 92}, {offsetof(ZELTA_HBA_PARAMS, EnableAltBootDevice), 93},
    {offsetof(ZELTA_HBA_PARAMS, EnableBootOrderList), 94},  {offsetof(ZELTA_HBA_PARAMS, EnableSelectiveLUN), 95},
    {offsetof(ZELTA_HBA_PARAMS, ForceWorldLogin), 96},      {offsetof(ZELTA_HBA_PARAMS, DisableBIOS), 58},
    {offsetof(ZELTA_HBA_PARAMS, EnableSelectableBoot), 60},
};
constexpr uint32_t kFabricAssignBootLunVariable = 131;
constexpr uint32_t kNVMeEnableVariable = 148;
constexpr uint32_t kForceWorldLoginVariable = 96;

// The fabric-assigned boot LUN is not offered on mezzanine adapters and a few others.
bool FabricAssignApplies(const HXLDevice* device)
{
    return IsMezzHBA(device) == 0 && isSwitchFeatureUnSupportedAdapters(device) == 0;
}

uint8_t* Bytes(ZELTA_HBA_PARAMS* p) { return reinterpret_cast<uint8_t*>(p); }
const uint8_t* Bytes(const ZELTA_HBA_PARAMS* p) { return reinterpret_cast<const uint8_t*>(p); }

int32_t Get(const HXLDevice* device, const uint8_t* image, uint32_t variable)
{
    return HXGetVariableValue(device->DeviceHandle, image, variable);
}

void ReadEntry(const HXLDevice* device, const uint8_t* image, const BootEntry& e, ZELTA_HBA_PARAMS* params)
{
    for (uint32_t i = 0; i < 8; ++i)
        IntToUInt8(Get(device, image, e.NameVariable + i), Bytes(params) + e.NameOffset + i);
    uint16_t lun = 0;
    IntToUInt16(Get(device, image, e.LunVariable), &lun);
    std::memcpy(Bytes(params) + e.LunOffset, &lun, sizeof lun);
}

uint16_t Lun(const ZELTA_HBA_PARAMS* params, const BootEntry& e)
{
    uint16_t lun = 0;
    std::memcpy(&lun, Bytes(params) + e.LunOffset, sizeof lun);
    return lun;
}

bool WriteEntry(const HXLDevice* device, uint8_t* image, const BootEntry& e, const ZELTA_HBA_PARAMS* params)
{
    for (uint32_t i = 0; i < 8; ++i) {
        const uint8_t byte = Bytes(params)[e.NameOffset + i];
        DebugLogMessage(LOG_LEVEL_DEBUG, "SetBootDeviceInfo: %s name byte %u = 0x%02x", e.Label, i, byte);
        if (!SetNvramVariable(device, image, e.NameVariable + i, byte))
            return false;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "SetBootDeviceInfo: %s LUN = %u", e.Label, unsigned{Lun(params, e)});
    return SetNvramVariable(device, image, e.LunVariable, Lun(params, e));
}

bool NameSet(const ZELTA_HBA_PARAMS* params, const BootEntry& e)
{
    const uint8_t* name = Bytes(params) + e.NameOffset;
    for (int i = 0; i < 8; ++i)
        if (name[i] != 0)
            return true;
    return false;
}

bool SetSwitch(const HXLDevice* device, uint8_t* image, const char* name, uint32_t variable, int32_t value)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "SetBootDeviceInfo: %s = %d", name, value);
    return SetNvramVariable(device, image, variable, value);
}

bool WriteBootFields(const HXLDevice* device, uint8_t* image, const ZELTA_HBA_PARAMS* p, uint32_t size)
{
    if (!SetNvramVariable(device, image, kParameterUpdateFlag, 1) ||
        !SetSwitch(device, image, "NVMeEnable", kNVMeEnableVariable, p->NVMeEnable) ||
        !SetSwitch(device, image, "BootLunNumber", kPrimary.LunVariable, p->BootLunNumber) ||
        !SetSwitch(device, image, "DisableBIOS", 58, static_cast<int32_t>(p->DisableBIOS)) ||
        !SetSwitch(device, image, "EnableSelectiveLogin", 92, static_cast<int32_t>(p->EnableSelectiveLogin)) ||
        !SetSwitch(device, image, "EnableSelectiveLUN", 95, static_cast<int32_t>(p->EnableSelectiveLUN)) ||
        !SetSwitch(device, image, "EnableAltBootDevice", 93, static_cast<int32_t>(p->EnableAltBootDevice)) ||
        !SetSwitch(device, image, "EnableBootOrderList", 94, static_cast<int32_t>(p->EnableBootOrderList)))
        return false;
    if (size == kBootImageSize &&
        !SetSwitch(device, image, "ForceWorldLogin", kForceWorldLoginVariable, static_cast<int32_t>(p->ForceWorldLogin)))
        return false;
    if (!SetSwitch(device, image, "EnableSelectableBoot", 60, static_cast<int32_t>(p->EnableSelectableBoot)))
        return false;
    if (FabricAssignApplies(device) && !SetSwitch(device, image, "EnableFabricAssignBootLun",
                                                  kFabricAssignBootLunVariable,
                                                  static_cast<int32_t>(p->EnableFabricAssignBootLun)))
        return false;
    if (!WriteEntry(device, image, kPrimary, p))
        return false;
    for (const BootEntry& e : kAlternates)
        if (!WriteEntry(device, image, e, p))
            return false;
    return true;
}

void LogWwn(const char* format, const uint8_t* n)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, format, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
}

uint32_t BootFromSanAnswer(const HXLDevice* device) { return HXGetBFSInfo(device->DeviceHandle, 0); }

// The device API's answer for one port, and the NVRAM boot settings when it leaves it to them.
bool PortBootsFromSan(HXLDevice* device)
{
    const uint32_t answer = BootFromSanAnswer(device);
    if (answer == HX_STATUS_WRITTEN_NO_RESET)
        return true;
    return answer == HX_STATUS_BFS_NVRAM_DECIDES && GetFCBootConfigInfo(device) == 1;
}

void LogConfiguredPort(HXLDevice* device)
{
    const uint8_t* n = device->DevicePortProperty.WWPN;
    DebugLogMessage(LOG_LEVEL_DEBUG,
                    "IsConfigureToBootFromSAN: HBA %d %s Port %d %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x is configured "
                    "with BFS",
                    static_cast<int>(device->DeviceNumber), PortModelText(device).Text,
                    static_cast<int>(GetPortIndex(device)), n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
}

uint32_t Result(uint32_t configured)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "IsConfigureToBootFromSAN: bIsCfgBootFromSAN=%d", static_cast<int>(configured));
    return configured;
}

uint32_t BootConfigResult(uint32_t configured)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetFCBootConfigInfo: bIsBootDeviceConfigured=%d", static_cast<int>(configured));
    return configured;
}

}  // namespace

uint32_t GetBootDeviceInfo(HXLDevice* device, ZELTA_HBA_PARAMS* params, int32_t selector)
{
    if (device == nullptr || params == nullptr)
        return kNvramNoDevice;
    if (selector != 0 && selector != 1)
        return kNvramBadSelector;
    const bool fabricAssign = FabricAssignApplies(device);
    uint8_t* image = selector == 0 ? device->DeviceInitialNVRAM : device->DeviceCurrentNVRAM;
    uint8_t fresh[kBootImageSize] = {};
    const uint32_t status =
        HXGetNVRam(device->DeviceHandle, 0, selector == 0 ? kReadInitial : kReadCurrent, fresh, kBootImageSize);
    if (status == HX_STATUS_SUCCESS)
        std::memcpy(image, fresh, kBootImageSize);

    IntToUInt8(Get(device, image, kNVMeEnableVariable), &params->NVMeEnable);
    for (const BootSwitch& s : kReadSwitches) {
        const int32_t value = Get(device, image, s.Variable);
        std::memcpy(Bytes(params) + s.Offset, &value, sizeof value);
    }
    if (fabricAssign)
        params->EnableFabricAssignBootLun = static_cast<uint32_t>(Get(device, image, kFabricAssignBootLunVariable));
    ReadEntry(device, image, kPrimary, params);
    const TargetRecord* target = FindDiscTargetByWWPN(device, params->BootPortName);
    if (target != nullptr)
        std::memcpy(params->BootNodeName, target->DiscTargetProperty.NodeName, 8);
    else
        std::memset(params->BootNodeName, 0, 8);
    for (const BootEntry& e : kAlternates)
        ReadEntry(device, image, e, params);
    PrintStructBootParamsInfo(device, params);
    return status;
}

uint32_t SetBootDeviceInfo(HXLDevice* device, const ZELTA_HBA_PARAMS* params)
{
    if (device == nullptr || params == nullptr)
        return kNvramNoDevice;
    const uint32_t size = NvramImageSize(device);
    uint8_t image[kBootImageSize];
    std::memcpy(image, device->DeviceCurrentNVRAM, sizeof image);
    if (!WriteBootFields(device, image, params, size)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "SetBootDeviceInfo: a boot setting could not be set, nothing written");
        return kNvramNotWritten;
    }
    const uint32_t status = updateNVRam(device, image, size, 1, 1);
    DebugLogMessage(LOG_LEVEL_DEBUG, "SetBootDeviceInfo:  updateNVRam() returns %d", static_cast<int>(status));
    return status;
}

void PrintStructBootParamsInfo(const HXLDevice* device, const ZELTA_HBA_PARAMS* p)
{
    if (device == nullptr || p == nullptr)
        return;
    DebugLogMessage(LOG_LEVEL_DEBUG, "PrintStructBootParamsInfo: Boot Device Settings of HBA %d - %s",
                    static_cast<int>(device->DeviceNumber), PortModelText(device).Text);
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s", p->DisableBIOS != 0 ? "Enable BIOS= Disabled" : "Legacy BIOS Boot: Enabled");
    auto onOff = [](uint32_t v) { return v != 0 ? "Enabled" : "Disabled"; };
    DebugLogMessage(LOG_LEVEL_DEBUG, "Selective Login: %s", onOff(p->EnableSelectiveLogin));
    DebugLogMessage(LOG_LEVEL_DEBUG, "Selective LUN Login: %s", onOff(p->EnableSelectiveLUN));
    DebugLogMessage(LOG_LEVEL_DEBUG, "Legacy BIOS Selectable Boot: %s", onOff(p->EnableSelectableBoot));
    DebugLogMessage(LOG_LEVEL_DEBUG, "World Login: %s", onOff(p->ForceWorldLogin));
    DebugLogMessage(LOG_LEVEL_DEBUG, "PrintStructBootParamsInfo: Fabric Assign Boot LUN: %s",
                    p->EnableFabricAssignBootLun == 1 ? "Enabled" : "Disabled");
    LogWwn("Prim Boot Port Name=%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", p->BootPortName);
    DebugLogMessage(LOG_LEVEL_DEBUG, "Prim LUN ID=%d", p->BootLunNumber);
    for (const BootEntry& e : kAlternates) {
        const uint8_t* n = Bytes(p) + e.NameOffset;
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s Boot Port Name=%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", e.Label, n[0],
                        n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s LUN ID=%d", e.Label, Lun(p, e));
    }
}

uint32_t GetFCBootConfigInfo(HXLDevice* device)
{
    if (device == nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Adapter not found!");
        return 0;
    }
    ZELTA_HBA_PARAMS params{};
    bool selectable = false, fabricAssign = false, selectiveLogin = false;
    if (GetBootDeviceInfo(device, &params, 0) == 0) {
        if (params.DisableBIOS != 0) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "GetFCBootConfigInfo: Enable BIOS= Disabled");
            return BootConfigResult(0);
        }
        selectable = params.EnableSelectableBoot != 0;
        fabricAssign = FabricAssignApplies(device) && params.EnableFabricAssignBootLun != 0;
        selectiveLogin = params.EnableSelectiveLogin != 0;
    }
    // Alt4 to Alt7 are not boot entries of the BIOS.
    const BootEntry* entries[] = {&kPrimary, &kAlternates[0], &kAlternates[1], &kAlternates[2]};
    for (const BootEntry* e : entries)
        if (NameSet(&params, *e)) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "GetFCBootConfigInfo: %s boot entry is configured", e->Label);
            return BootConfigResult(1);
        }
    if (!selectable && !fabricAssign && !selectiveLogin)
        return BootConfigResult(0);
    const int instance = static_cast<int>(device->DeviceNumber);
    if (device->TargetCount == 0 || device->TargetHead == nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG,
                        "GetFCBootConfigInfo: HBA instance %d is configured to boot from any device but no device "
                        "currently attached.",
                        instance);
        return BootConfigResult(0);
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetFCBootConfigInfo: HBA instance %d is configured to boot from any device.",
                    instance);
    uint32_t index = 0;
    for (TargetRecord* t = device->TargetHead; t != nullptr && index < device->TargetCount; t = t->Next, ++index) {
        RefreshDiscTargetProperty(device->DeviceHandle, index, &t->DiscTargetProperty);
        if ((t->TargetAgentFlags & 0x2) != 0 && (t->TargetFlags & 0x1) != 0 && (t->TargetFlags & 0x800) == 0)
            return BootConfigResult(1);
    }
    return BootConfigResult(0);
}

uint32_t IsConfigureToBootFromSAN(HXLDevice* device)
{
    if (device == nullptr)
        return 0;
    const uint32_t portIndex = GetPortIndex(device);
    const uint32_t chip = CoreGetRNXType(device);
    if (chip == 15 || chip == 17 || chip == 21 || chip == 26)
        return Result(1);
    if (PortBootsFromSan(device)) {
        LogConfiguredPort(device);
        return Result(1);
    }
    if (GetAdapterPortCount(device) < 2)
        return Result(GetFCBootConfigInfo(device));
    const HXLDeviceListHeader* list = GetMyDeviceList();
    for (HXLDevice* other = list != nullptr ? list->First : nullptr; other != nullptr; other = other->Next) {
        if (other == device || IsVirtualPort(other) != 0)
            continue;
        if (!IsSameAdapter(other, device, SerialCase::Exact) || GetPortIndex(other) == portIndex)
            continue;
        if (PortBootsFromSan(other)) {
            LogConfiguredPort(other);
            return Result(1);
        }
    }
    return Result(0);
}
