// The build of the adapter list and MyDeviceList from the device list at every
// re-initialisation: sorting, virtual ports, subsystem descriptions, housekeeping.
#include "core/AdapterList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CoreLog.h"
#include "KCLIUtils.h"
#include "Paths.h"
#include "Preferences.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterListInternal.h"
#include "core/CoreChip.h"
#include "core/Devices.h"
#include "core/OSServices.h"
#include "core/SubSystemList.h"
#include "core/SubsystemHooks.h"
#include "core/Targets.h"
#include "core/PortModelText.h"

namespace {

constexpr uint32_t kInitialVPortSlots = 64;

bool AllZero(const uint8_t* bytes, size_t n)
{
    return std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0; });
}

uint8_t PciFunction(const HXLDevice* d) { return static_cast<uint8_t>((d->DeviceChipProperty.PciLocation >> 5) & 7); }

HXLDevice* CopyDevice(const HXLDevice* d)
{
    auto* copy = static_cast<HXLDevice*>(CoreMalloc(sizeof(HXLDevice)));
    if (copy != nullptr) {
        std::memcpy(copy, d, sizeof(HXLDevice));
        copy->Next = nullptr;
        copy->Prev = nullptr;
    }
    return copy;
}

// A singly built chain of device copies (linked through Next/Prev).
struct Chain {
    HXLDevice* first = nullptr;
    HXLDevice* last = nullptr;
    void append(HXLDevice* d)
    {
        d->Next = nullptr;
        d->Prev = last;
        (last != nullptr ? last->Next : first) = d;
        last = d;
    }
    void free()
    {
        CloneFreeKCLIDeviceList(first);
        first = last = nullptr;
    }
};

HXLDevice* FindVirtualPortByWWPN(const uint8_t* wwpn)
{
    for (HXLDevice* d = GetDeviceList()->First; d != nullptr; d = d->Next)
        if (IsVirtualPort(d) != 0 && std::memcmp(PortName(d), wwpn, 8) == 0)
            return d;
    return nullptr;
}

void FillWWPNSlots(const HXLDevice* d, KCLIAdapterEntry* entry)
{
    uint32_t filled = 0;
    for (uint32_t slot = 0; slot < kMaxVirtualPortSlots; ++slot) {
        entry->VPortWWPN[slot] = static_cast<uint8_t*>(CoreMallocZero(kVPortWWPNSize));
        if (entry->VPortWWPN[slot] == nullptr)
            return;
    }
    for (uint32_t slot = 0; slot < kMaxVirtualPortSlots && filled < kInitialVPortSlots; ++slot) {
        const uint8_t* wwpn = d->VPortSlots[slot];
        if (wwpn != nullptr && IsValidWWN(wwpn) != 0)
            std::memcpy(entry->VPortWWPN[filled++], wwpn, kVPortWWPNSize);
    }
}

void LogChainRecord(const HXLDevice* d)
{
    const uint8_t* w = PortName(d);
    DebugLogMessage(LOG_LEVEL_DEBUG,
                    "BuildKCLIDevices: pPhysicalAdapterList: HBA %d (%s) Port %d %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) "
                    "Interface %d",
                    static_cast<int>(d->DeviceNumber), PortModelText(d).Text,
                    static_cast<int>(d->DeviceChipProperty.PortNumber), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7],
                    static_cast<int>(d->DeviceNodeProperty.InterfaceType));
}

// Orders two chain records of physical ports, as the sort key would without virtual ports.
bool ChainBefore(const HXLDevice* a, const HXLDevice* b)
{
    return CompareWWNAsHexText(PortName(a), PortName(b)) < 0;
}

// Targets of this product get a fixed target byte and no failover LUN data.
void ApplyNRV4TargetOverride(HXLDevice* d)
{
    constexpr char kProduct[] = "NRV4";
    constexpr uint8_t kTargetByte = 12;
    for (TargetRecord* t = d->TargetHead; t != nullptr; t = t->Next) {
        if (std::strncmp(t->TargetProductId, kProduct, sizeof kProduct - 1) != 0)
            continue;
        t->TargetDataByte = kTargetByte;
        for (LunRecord* l = t->LunList.Head; l != nullptr; l = l->Next)
            l->LunFoData = 0;
    }
}

Chain SortAdapterList()
{
    Chain chain;
    const int32_t noOldChips = PrefGetIntValue("node.hba.vnac5xx.support.disable", 0);
    PrefGetIntValue("node.driver.vnc.support.disable", 0);
    const int32_t targetMode = PrefGetIntValue("node.hba.subsystem.targetmode.enable", 0);

    std::vector<HXLDevice*> physical;
    for (HXLDevice* d = GetDeviceList()->First; d != nullptr; d = d->Next) {
        const uint32_t chip = CoreGetRNXType(d);
        if (AllZero(PortName(d), 8) && AllZero(NodeName(d), 8)) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "SortAdapterList: Skipping HBA=%d WWNN=0 WWPN=0",
                            static_cast<int>(d->DeviceNumber));
            continue;
        }
        if ((chip == 0 || chip == 1) && noOldChips != 0)
            continue;
        if (chip == 27 && IsTargetModeEPAdapter(d) != 0 && targetMode == 0)
            continue;

        char serial[32];
        GetDeviceSerialNo(d, serial);
        GetAdapterPciPhysicalPortNumber(d);
        ApplyNRV4TargetOverride(d);
        HXLDevice* copy = CopyDevice(d);
        if (copy == nullptr) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "SortAdapterList: Unable to allocate memory!");
            for (HXLDevice* p : physical)
                CoreFree(p);
            return {};
        }
        char state[32];
        GetHBADevicePortStatus(copy);
        GetAdapterStatus(copy, state, sizeof state);

        KCLIAdapterEntry* entry = AllocKCLIAdapterEntry();
        if (entry != nullptr) {
            CreateAdapterEntryFromHXLDevice(copy, entry);
            if (AddAdapterToAdapterList(entry) != 0)
                FreeKCLIAdapterEntry(entry);
        }
        for (uint32_t slot = 0; slot < kMaxVirtualPortSlots; ++slot) {
            const uint8_t* wwpn = d->VPortSlots[slot];
            HXLDevice* vport = wwpn != nullptr && IsValidWWN(wwpn) != 0 ? FindVirtualPortByWWPN(wwpn) : nullptr;
            if (vport == nullptr)
                continue;
            KCLIAdapterEntry* ventry = AllocKCLIAdapterEntry();
            if (ventry == nullptr)
                continue;
            CreateAdapterEntryFromHXLDevice(vport, ventry);
            DebugLogMessage(LOG_LEVEL_DEBUG, "SortAdapterList:: Adding vPort %d %s vid=%d...",
                            static_cast<int>(vport->DeviceNumber), ventry->WWPNText, int{ventry->vPortId});
            if (AddAdapterToAdapterList(ventry) != 0)
                FreeKCLIAdapterEntry(ventry);
        }
        if (copy->DeviceNodeProperty.InterfaceType == kInterfaceFC) {
            char driver[sizeof d->DeviceDriverProperty.DriverVersion + 1] = {};
            std::memcpy(driver, d->DeviceDriverProperty.DriverVersion, sizeof d->DeviceDriverProperty.DriverVersion);
            if (g_VPortHooks.InitDefaultMaxVports != nullptr)
                g_VPortHooks.InitDefaultMaxVports(d, driver);
        }
        // An FCoE function the driver reports as such is a physical port too.
        if (copy->DeviceNodeProperty.InterfaceType == kInterfaceFC ||
            copy->DeviceNodeProperty.InterfaceType == kInterfaceFCoE)
            physical.push_back(copy);
        else
            CoreFree(copy);
    }
    std::stable_sort(physical.begin(), physical.end(), ChainBefore);
    for (HXLDevice* d : physical)
        chain.append(d);
    return chain;
}

Chain AddVirtualPortsToAdapterList(const Chain& physical)
{
    Chain out;
    for (const HXLDevice* p = physical.first; p != nullptr; p = p->Next) {
        HXLDevice* copy = CopyDevice(p);
        if (copy == nullptr) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "AddVirtualPortsToAdapterList: Unable to allocate memory!");
            out.free();
            return out;
        }
        out.append(copy);
        KCLIAdapterEntry* entry = SyncAdapterEntryPortNumber(copy);
        if (IsFCoEPort(copy) != 0 || IsFCoECNA(copy) != 0)
            continue;
        const bool inconsistent = g_VPortHooks.DetectAndAdjustQoSInconsistenciesPerHBA(copy) != 0;
        const uint32_t chip = CoreGetRNXType(copy);
        if (chip <= 9 || entry == nullptr)
            continue;
        for (uint32_t slot = 0; slot < kMaxVirtualPortSlots; ++slot) {
            const uint8_t* wwpn = entry->VPortWWPN[slot];
            HXLDevice* vport = wwpn != nullptr && IsValidWWN(wwpn) != 0 ? FindVirtualPortByWWPN(wwpn) : nullptr;
            if (vport == nullptr)
                continue;
            HXLDevice* vcopy = CopyDevice(vport);
            if (vcopy == nullptr) {
                DebugLogMessage(LOG_LEVEL_DEBUG, "AddVirtualPortsToAdapterList: Unable to allocate memory!");
                out.free();
                return out;
            }
            vcopy->DeviceChipProperty.PortNumber = copy->DeviceChipProperty.PortNumber;
            if (chip > 11 && chip != 13) {
                vcopy->QoSType = inconsistent ? 1 : vport->QoSType;
                const uint32_t cap = vcopy->QoSType != 0 ? 100 : 5;
                vcopy->QoSValue = std::min(vport->QoSValue, cap);
            }
            out.append(vcopy);
            SyncAdapterEntryPortNumber(vcopy);
        }
    }
    return out;
}

void BuildAdapterEntryList(const Chain& chain)
{
    char path[kDataDirectorySize + 64];
    SubSystemEntry* subsystems = nullptr;
    if (JoinLibraryPath(GetDataDirectory(), "adapters_cna_provider.properties", path, sizeof path))
        subsystems = BuildSubSystemListFromFile(path);
    for (HXLDevice* d = chain.first; d != nullptr; d = d->Next) {
        KCLIAdapterEntry* entry = AllocKCLIAdapterEntry();
        if (entry == nullptr)
            continue;
        CreateAdapterEntryFromHXLDevice(d, entry);
        if (const SubSystemEntry* row = FindSubSystemInSubSystemList(subsystems, entry->SSDID, entry->SSVID)) {
            entry->Enable = std::strstr(row->Supported, "TRUE") != nullptr ? 1 : 0;
            std::snprintf(entry->Description, sizeof entry->Description, "%s", row->Description);
        }
        AddNewAdapterToAdapterList(entry);
        FreeKCLIAdapterEntry(entry);
    }
    if (subsystems != nullptr)
        FreeSubSystemList(&subsystems);
}

// Stable by serial number text: ports of one adapter keep their order.
Chain BuildKCLIDeviceList(const Chain& chain)
{
    struct Keyed {
        std::string serial;
        HXLDevice* device;
    };
    std::vector<Keyed> records;
    for (const HXLDevice* d = chain.first; d != nullptr; d = d->Next) {
        HXLDevice* copy = CopyDevice(d);
        if (copy == nullptr)
            continue;
        char serial[32];
        GetDeviceSerialNo(copy, serial);
        records.push_back({serial, copy});
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const Keyed& a, const Keyed& b) { return std::strcmp(a.serial.c_str(), b.serial.c_str()) < 0; });
    Chain out;
    for (const Keyed& k : records)
        out.append(k.device);
    RemoveAllAdaptersFromAdapterList();
    InitAdapterList();
    BuildAdapterEntryList(out);
    return out;
}

void HouseKeeping()
{
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "BuildKCLIDevices: Running FW version: %s Flash FW version: %d.%02d.%02d",
                        d->DeviceNodeProperty.FirmwareVersion,
                        static_cast<int>((d->DeviceNodeProperty.FlashFirmwareVersion >> 16) & 0xFF),
                        static_cast<int>((d->DeviceNodeProperty.FlashFirmwareVersion >> 8) & 0xFF),
                        static_cast<int>(d->DeviceNodeProperty.FlashFirmwareVersion & 0xFF));
        if (IsVirtualPort(d) == 0) {
            if (IsDXWRenamedModelAdapter(d) != 0) {
                std::snprintf(d->DeviceNodeProperty.Model, sizeof d->DeviceNodeProperty.Model, "%s", "DRLA-C078");
                UpdateAdapterEntryList(d);
            }
            if (IsBiosVersionFromFunction1Adapter(d) != 0 && PciFunction(d) == 0) {
                for (const HXLDevice* o = GetMyDeviceList()->First; o != nullptr; o = o->Next) {
                    if (o != d && PciFunction(o) == 1 && o->DeviceChipProperty.PciBus == d->DeviceChipProperty.PciBus &&
                        (o->DeviceChipProperty.PciLocation & 0x0F) == (d->DeviceChipProperty.PciLocation & 0x0F)) {
                        std::memcpy(d->DeviceNodeProperty.OptionRomVersion, o->DeviceNodeProperty.OptionRomVersion,
                                    sizeof d->DeviceNodeProperty.OptionRomVersion);
                        break;
                    }
                }
            }
        }
        DebugLogMessage(LOG_LEVEL_DEBUG, "BuildKCLIDevices: Adjusting QoS settings...");
        g_VPortHooks.AddjustVirtualPortsQoS(d);
    }
}

}  // namespace

uint32_t CreateAdapterEntryFromHXLDevice(HXLDevice* device, KCLIAdapterEntry* entry)
{
    if (device == nullptr || entry == nullptr)
        return kNotFound;
    const HXLChipProperty& chipProperty = device->DeviceChipProperty;
    const uint32_t chip = CoreGetRNXType(device);
    entry->Instance = device->DeviceNumber;
    entry->DeviceHandle = device->DeviceHandle;
    entry->VpIndexSupported = device->VpIndexSupported;
    entry->MaxVports = device->MaxVports;
    entry->Interface = device->DeviceNodeProperty.InterfaceType;
    entry->Enable = 0;
    entry->BeaconState = device->BeaconState;
    entry->DeviceId = chipProperty.DeviceId;
    entry->VendorId = chipProperty.VendorId;
    entry->SSVID = chipProperty.SubVendorId;
    entry->SSDID = chipProperty.SubSystemId;
    entry->ChipType = static_cast<uint16_t>(chip);
    entry->Generation = chip < 8 ? 1 : 2;
    entry->PciBus = static_cast<uint8_t>(chipProperty.PciBus);
    entry->PciDevice = static_cast<uint8_t>(chipProperty.PciLocation & 0x0F);
    entry->PciFunction = PciFunction(device);
    std::memcpy(entry->PortId, device->DevicePortProperty.PortId, 3);
    std::memcpy(entry->WWNN, NodeName(device), 8);
    std::memcpy(entry->WWPN, PortName(device), 8);
    WWNToHexString(entry->WWNN, entry->WWNNText, sizeof entry->WWNNText);
    WWNToHexString(entry->WWPN, entry->WWPNText, sizeof entry->WWPNText);
    SetEntryModel(device, entry);
    GetDeviceSerialNo(device, entry->SerialNumber);
    entry->PhysicalPortNumber = chipProperty.PortNumber;

    if (IsVirtualPort(device) != 0) {
        entry->vPortId = device->DeviceNodeProperty.VPortId;
        entry->PortSpeed = ConvertPortSpeedToDecimal(device->DevicePortProperty.PortSpeed);
        entry->Interface = kInterfaceNPIV;
        entry->QoSType = static_cast<uint16_t>(device->QoSType);
        if (entry->vPortId < g_VPortHooks.GetDeviceMaxQoSVports(device)) {
            entry->QoSVal = static_cast<uint16_t>(device->QoSValue != 0 ? device->QoSValue : 1);
            // Enabled and unlocked unless the alias files hold a setting for the virtual port.
            entry->QoSSettingEnable = 1;
            entry->QoSSettingLock = 0;
            char buffer[256] = "";
            const uint32_t enable = g_VPortHooks.GetQoSEnableState(entry, buffer, 1);
            if (buffer[0] != '\0')
                entry->QoSSettingEnable = static_cast<uint16_t>(enable);
            buffer[0] = '\0';
            const uint32_t lock = g_VPortHooks.GetQoSLockState(entry, buffer, 1);
            if (buffer[0] != '\0')
                entry->QoSSettingLock = static_cast<uint16_t>(lock);
        } else {
            entry->QoSVal = 1;
            entry->QoSSettingLock = 0xFFFF;
            entry->QoSSettingEnable = 2;
        }
        // The hypervisor's virtual FC ports ride on virtual ports only.
        g_VPortHooks.SetAdapterEntryVPortType(device, entry);
    }
    if (IsFCoECNA(device) != 0 || IsFCoEPort(device) != 0) {
        GetDeviceMacAddress(device, entry->ENodeMac);
        entry->Interface = kInterfaceFCoE;
    } else if (IsVirtualPort(device) == 0) {
        GetHBADevicePortStatus(device);
        GetAdapterStatus(device, entry->PortStatus, sizeof entry->PortStatus);
        if (chip > 9)
            FillWWPNSlots(device, entry);
    }
    return 0;
}

void UpdatePhysicalPortNumbers()
{
    char previous[32] = "";
    for (HXLDevice* d = GetDeviceList()->First; d != nullptr; d = d->Next) {
        uint32_t status = HXGetHbaDeviceChipProperty(d->DeviceHandle, &d->DeviceChipProperty);
        if (status != 0)
            DebugLogMessage(LOG_LEVEL_DEBUG, "UpdatePhysicalPortNumbers: HXGetHbaDeviceChipProperty failed (0x%x) (%s)",
                            status, HXGetErrorString(status));
        char serial[32];
        GetDeviceSerialNo(d, serial);
        if (std::strcmp(serial, "N/A") == 0)
            FormatNodeSerialNo(d, serial);
        const uint8_t function = PciFunction(d);
        if (StrICompare(serial, previous) != 0)
            d->DeviceChipProperty.PortNumber = function == 0 ? 1 : 0;
        else if (function <= 3)
            d->DeviceChipProperty.PortNumber = static_cast<uint8_t>(function + 1);
        std::snprintf(previous, sizeof previous, "%s", serial);
        DebugLogMessage(LOG_LEVEL_DEBUG, "UpdatePhysicalPortNumbers: Adapter %lu %s PCI Port Number %d",
                        static_cast<unsigned long>(d->DeviceNumber), serial,
                        static_cast<int>(d->DeviceChipProperty.PortNumber));
    }
}

void BuildKCLIDevices()
{
    UpdatePhysicalPortNumbers();
    Chain physical = SortAdapterList();
    for (const HXLDevice* d = physical.first; d != nullptr; d = d->Next)
        LogChainRecord(d);
    DebugLogMessage(LOG_LEVEL_DEBUG, "BuildKCLIDevices: pDeviceList: *Total=%d", static_cast<int>(GetDeviceList()->Count));

    Chain final = AddVirtualPortsToAdapterList(physical);
    Chain sorted = BuildKCLIDeviceList(final);
    final.free();

    HXLDeviceListHeader* mine = GetMyDeviceList();
    for (HXLDevice* d = sorted.first; d != nullptr;) {
        HXLDevice* next = d->Next;
        d->Next = nullptr;
        d->Prev = mine->Last;
        (mine->Last != nullptr ? mine->Last->Next : mine->First) = d;
        mine->Last = d;
        ++mine->Count;
        DebugLogMessage(LOG_LEVEL_DEBUG, "BuildKCLIDevices: MyDeviceList: HBA %d added", static_cast<int>(d->DeviceNumber));
        d = next;
    }
    HouseKeeping();
    if (PrefGetIntValue("node.hba.virtual.vf.enable", 0) != 0)
        g_VPortHooks.CreateUservSANs();
    physical.free();
}
