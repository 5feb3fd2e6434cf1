// The adapter list: one entry per port and virtual port, and MyDeviceList in the same order.
#include "core/AdapterList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "KCLIUtils.h"
#include "Paths.h"
#include "Preferences.h"
#include "UserVsan.h"
#include "Vpd.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "core/CoreGates.h"
#include "core/CoreLog.h"
#include "core/Devices.h"
#include "core/SubSystemList.h"
#include "core/Targets.h"
#include "vport/VPortServices.h"

namespace {

constexpr uint32_t kNotFound = 8;
constexpr uint32_t kRefused = 0xFFFFFFFFu;
constexpr uint32_t kVPortWWPNSize = 8;
constexpr uint32_t kInitialVPortSlots = 64;

KCLIAdapterListHeader g_KCLIAdapterList{};

bool SameNames(const KCLIAdapterEntry* e, const uint8_t* wwnn, const uint8_t* wwpn)
{
    return std::memcmp(e->WWNN, wwnn, 8) == 0 && std::memcmp(e->WWPN, wwpn, 8) == 0;
}

const uint8_t* NodeName(const HXLDevice* d) { return d->DeviceNodeProperty.WWNN; }
const uint8_t* PortName(const HXLDevice* d) { return d->DevicePortProperty.WWPN; }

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

void LinkEntryAtEnd(KCLIAdapterEntry* entry)
{
    entry->Next = nullptr;
    entry->Prev = g_KCLIAdapterList.Last;
    (g_KCLIAdapterList.Last != nullptr ? g_KCLIAdapterList.Last->Next : g_KCLIAdapterList.First) = entry;
    g_KCLIAdapterList.Last = entry;
    ++g_KCLIAdapterList.Count;
}

KCLIAdapterEntry* CopyEntry(const KCLIAdapterEntry* source)
{
    KCLIAdapterEntry* copy = AllocKCLIAdapterEntry();
    if (copy == nullptr)
        return nullptr;
    *copy = *source;
    // The copy owns its own slot buffers: none of the source's may be left in it, or a failed
    // allocation half-way would free buffers the source still holds.
    std::fill(std::begin(copy->VPortWWPN), std::end(copy->VPortWWPN), nullptr);
    for (uint32_t slot = 0; slot < kMaxVirtualPortSlots; ++slot) {
        if (source->VPortWWPN[slot] == nullptr)
            continue;
        copy->VPortWWPN[slot] = static_cast<uint8_t*>(CoreMalloc(kVPortWWPNSize));
        if (copy->VPortWWPN[slot] == nullptr) {
            FreeKCLIAdapterEntry(copy);
            return nullptr;
        }
        std::memcpy(copy->VPortWWPN[slot], source->VPortWWPN[slot], kVPortWWPNSize);
    }
    copy->Next = copy->Prev = nullptr;
    return copy;
}

// The state text of a port that reports a link problem (bit 0x1 set, port state 3).
const char* DownStateText(HXLDevice* d, uint32_t chip, uint16_t linkState1, uint16_t linkState2, uint16_t linkState3)
{
    const bool old = chip < 8;
    switch (linkState2) {
    case 0:
        switch (linkState1) {
        case 0: return CoreIsAdapterPortInMaintenanceMode(d) != 0 ? "Maintenance Mode" : "Configuration Wait";
        case 1: return "Waiting for Link Up";
        case 2: return "Waiting for Login";
        case 4: return "Loss of Sync";
        default: return "Link Down";
        }
    case 1: return old ? "Loop Down" : "SFP not present";
    case 2:
    case 3: return old ? "Loop Down" : "Link Down";
    case 4: return "SFP mismatched (4Gb)";
    case 5: return "SFP mismatched (8Gb)";
    case 6:
        if ((linkState3 & 0x1u) != 0)
            return "Unsupported SFP Vendor";
        return (linkState3 & 0x2u) != 0 ? "Invalid SFP Speed" : "Link Down";
    default: return "Link Down";
    }
}

const char* StatusText(HXLDevice* d, const HXLPortProperty& port)
{
    const uint32_t status = d->DeviceStatus;
    const uint32_t chip = CoreGetRNXType(d);
    const bool linkNaming = IsTalvaneHBA(d) != 0 || IsFCoECNA(d) != 0;
    const uint16_t linkState1 = port.LinkState1;
    const uint16_t linkState2 = port.LinkState2;
    const uint16_t linkState3 = port.LinkState3;
    if (status == 0) {
        switch (port.PortState) {
        case 1:
            return chip > 23 && isFirmwareWithFECSupport(d->DeviceNodeProperty.FirmwareVersion) != 0 &&
                           (linkState3 & 0x8000u) != 0
                       ? "Online (FEC)"
                       : "Online";
        case 2: return linkNaming ? "Link Down" : "Loop Down";
        case 3: return chip < 8 ? "Loop Down" : "Link Down";
        default: return "Unknown";
        }
    }
    if ((status & 0x200u) != 0)
        return "Diag Port";
    if ((status & 0x1u) == 0) {
        switch (status) {
        case 0x2: return "System Error";
        case 0x4: return "Lip occurred";
        case 0x8: return chip < 8 ? "Loop Up" : "Link Up";
        case 0x10: return "Port update";
        case 0x1000: return chip < 8 ? "Send loop down update" : "Send link down update";
        case 0x2000: return "Alt WWN sctive";
        case 0x4000: return "Disable";
        case 0x8000: return "Currently Up";
        default: return "Unknown";
        }
    }
    if (port.PortState == 2)
        return linkNaming ? "Link Down" : "Loop Down";
    if (port.PortState == 3)
        return DownStateText(d, chip, linkState1, linkState2, linkState3);
    return "Unknown";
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

// The model as the node property gives it; only the ZYR adapters give up two characters to "-S".
void SetEntryModel(const HXLDevice* d, KCLIAdapterEntry* entry)
{
    const char* model = d->DeviceNodeProperty.Model;
    const int length = static_cast<int>(::strnlen(model, sizeof d->DeviceNodeProperty.Model));
    if (IsZYRAdapter(d) != 0)
        std::snprintf(entry->Model, sizeof entry->Model, "%.*s-S", std::min(length, 29), model);
    else
        std::snprintf(entry->Model, sizeof entry->Model, "%.*s", length, model);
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

void LogChainRecord(const HXLDevice* d)
{
    const uint8_t* w = PortName(d);
    DebugLogMessage(LOG_LEVEL_DEBUG,
                    "BuildKCLIDevices: pPhysicalAdapterList: HBA %d (%s) Port %d %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) "
                    "Interface %d",
                    static_cast<int>(d->DeviceNumber), d->DeviceNodeProperty.Model,
                    static_cast<int>(d->DeviceChipProperty.PortNumber), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7],
                    static_cast<int>(d->DeviceNodeProperty.InterfaceType));
}

// Orders two chain records of physical ports, as the sort key would without virtual ports.
bool ChainBefore(const HXLDevice* a, const HXLDevice* b)
{
    char ta[24], tb[24];
    WWNToHexString(PortName(a), ta, sizeof ta);
    WWNToHexString(PortName(b), tb, sizeof tb);
    return std::strcmp(ta, tb) < 0;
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
        const bool inconsistent = DetectAndAdjustQoSInconsistenciesPerHBA(copy) != 0;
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
        AddjustVirtualPortsQoS(d);
    }
}

}  // namespace

KCLIAdapterListHeader* GetKCLIAdapterList() { return &g_KCLIAdapterList; }

void InitAdapterList()
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "InitAdapterList: Enter...");
    g_KCLIAdapterList = {};
    DebugLogMessage(LOG_LEVEL_DEBUG, "InitAdapterList: Exit...");
}

KCLIAdapterEntry* AllocKCLIAdapterEntry()
{
    return static_cast<KCLIAdapterEntry*>(CoreMallocZero(sizeof(KCLIAdapterEntry)));
}

uint32_t FreeKCLIAdapterEntry(KCLIAdapterEntry* entry)
{
    if (entry == nullptr)
        return kNotFound;
    for (uint8_t*& slot : entry->VPortWWPN) {
        if (slot != nullptr) {
            CoreFree(slot);
            slot = nullptr;
        }
    }
    CoreFree(entry);
    return 0;
}

int32_t FindLocationInAdapterEntryList(const KCLIAdapterEntry* a, const KCLIAdapterEntry* b)
{
    char ta[24], tb[24];
    WWNToHexString(a->WWPN, ta, sizeof ta);
    WWNToHexString(b->WWPN, tb, sizeof tb);
    const int32_t text = std::strcmp(ta, tb);
    const bool aVirtual = a->Interface == kInterfaceNPIV;
    const bool bVirtual = b->Interface == kInterfaceNPIV;
    auto byInstance = [&](bool reversed) {
        int32_t order = b->Instance < a->Instance ? 1 : (b->Instance > a->Instance ? -1 : 0);
        return reversed ? -order : order;
    };
    if (aVirtual || bVirtual) {
        if (text > 0)
            return byInstance(false);
        if (bVirtual)
            return byInstance(true);
        return text;
    }
    if ((IsT5RDeviceId(a->DeviceId) && IsT5RDeviceId(b->DeviceId)) ||
        (IsTorvaFamilyDeviceId(a->DeviceId) && IsTorvaFamilyDeviceId(b->DeviceId)))
        return std::strcmp(tb, ta);
    return text;
}

uint32_t AddNewAdapterToAdapterList(const KCLIAdapterEntry* entry)
{
    if (entry == nullptr)
        return kRefused;
    for (const KCLIAdapterEntry* e = g_KCLIAdapterList.First; e != nullptr; e = e->Next)
        if (SameNames(e, entry->WWNN, entry->WWPN))
            return kRefused;
    KCLIAdapterEntry* copy = CopyEntry(entry);
    if (copy == nullptr)
        return kRefused;
    LinkEntryAtEnd(copy);
    return 0;
}

uint32_t AddAdapterToAdapterList(KCLIAdapterEntry* entry)
{
    if (entry == nullptr)
        return kRefused;
    for (const KCLIAdapterEntry* e = g_KCLIAdapterList.First; e != nullptr; e = e->Next)
        if (SameNames(e, entry->WWNN, entry->WWPN))
            return kRefused;
    KCLIAdapterEntry* at = g_KCLIAdapterList.First;
    while (at != nullptr && FindLocationInAdapterEntryList(at, entry) <= 0)
        at = at->Next;
    if (at == nullptr) {
        LinkEntryAtEnd(entry);
        return 0;
    }
    entry->Next = at;
    entry->Prev = at->Prev;
    (at->Prev != nullptr ? at->Prev->Next : g_KCLIAdapterList.First) = entry;
    at->Prev = entry;
    ++g_KCLIAdapterList.Count;
    return 0;
}

uint32_t DeleteAdapterNodeFromAdapterList(const KCLIAdapterEntry* entry)
{
    if (entry == nullptr)
        return kRefused;
    for (KCLIAdapterEntry* e = g_KCLIAdapterList.First; e != nullptr; e = e->Next) {
        if (!SameNames(e, entry->WWNN, entry->WWPN))
            continue;
        (e->Prev != nullptr ? e->Prev->Next : g_KCLIAdapterList.First) = e->Next;
        (e->Next != nullptr ? e->Next->Prev : g_KCLIAdapterList.Last) = e->Prev;
        --g_KCLIAdapterList.Count;
        return FreeKCLIAdapterEntry(e);
    }
    return kRefused;
}

uint32_t RemoveAllAdaptersFromAdapterList()
{
    KCLIAdapterEntry* e = g_KCLIAdapterList.First;
    while (e != nullptr) {
        KCLIAdapterEntry* next = e->Next;
        DebugLogMessage(LOG_LEVEL_DEBUG, "RemoveAllAdaptersFromAdapterList: Freeing HBA %d", static_cast<int>(e->Instance));
        FreeKCLIAdapterEntry(e);
        e = next;
    }
    g_KCLIAdapterList = {};
    return 0;
}

KCLIAdapterEntry* FindAdapterInAdapterListByHXLDevice(const HXLDevice* device)
{
    if (device == nullptr)
        return nullptr;
    for (KCLIAdapterEntry* e = g_KCLIAdapterList.First; e != nullptr; e = e->Next)
        if (SameNames(e, NodeName(device), PortName(device)))
            return e;
    return nullptr;
}

KCLIAdapterEntry* FindAdapterInAdapterListByWWN(const uint8_t* wwpn)
{
    if (wwpn == nullptr)
        return nullptr;
    for (KCLIAdapterEntry* e = g_KCLIAdapterList.First; e != nullptr; e = e->Next)
        if (std::memcmp(e->WWPN, wwpn, 8) == 0)
            return e;
    return nullptr;
}

uint32_t isAdapterSupported(const HXLDevice* device, uint16_t* chipType)
{
    const KCLIAdapterEntry* e = FindAdapterInAdapterListByHXLDevice(device);
    if (e == nullptr)
        return 0;
    if (chipType != nullptr)
        *chipType = e->ChipType;
    return e->Enable;
}

KCLIAdapterEntry* FindPhysicalPortAdapterEntry(const KCLIAdapterEntry* entry)
{
    if (entry == nullptr)
        return nullptr;
    for (KCLIAdapterEntry* e = g_KCLIAdapterList.First; e != nullptr; e = e->Next)
        if (e->Interface != kInterfaceNPIV && e->Instance == entry->Instance &&
            std::strcmp(e->SerialNumber, entry->SerialNumber) == 0)
            return e;
    return nullptr;
}

void UpdateAdapterEntryInAdapterList(const KCLIAdapterEntry* entry)
{
    if (entry == nullptr)
        return;
    for (KCLIAdapterEntry* e = g_KCLIAdapterList.First; e != nullptr; e = e->Next) {
        if (std::strcmp(e->SerialNumber, entry->SerialNumber) == 0 && SameNames(e, entry->WWNN, entry->WWPN)) {
            e->PhysicalPortNumber = entry->PhysicalPortNumber;
            e->vPortId = entry->vPortId;
            e->QoSType = entry->QoSType;
            e->QoSSettingLock = entry->QoSSettingLock;
            e->QoSSettingEnable = entry->QoSSettingEnable;
            e->QoSVal = entry->QoSVal;
            return;
        }
    }
}

uint32_t UpdateAdapterEntryList(const HXLDevice* device)
{
    KCLIAdapterEntry* e = FindAdapterInAdapterListByHXLDevice(device);
    if (device == nullptr || e == nullptr)
        return kNotFound;
    SetEntryModel(device, e);
    e->PhysicalPortNumber = device->DeviceChipProperty.PortNumber;
    if (IsVirtualPort(device) != 0)
        e->vPortId = device->DeviceNodeProperty.VPortId;
    return 0;
}

uint32_t GetPortIndex(const HXLDevice* device)
{
    const KCLIAdapterEntry* e = FindAdapterInAdapterListByHXLDevice(device);
    return e != nullptr ? e->PhysicalPortNumber : 1;
}

uint32_t GetPortIndexOEM(const HXLDevice* device)
{
    if (device == nullptr)
        return 0;
    uint32_t position = 0;
    for (const HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next) {
        if (d->DeviceChipProperty.SubVendorId != device->DeviceChipProperty.SubVendorId ||
            d->DeviceChipProperty.SubSystemId != device->DeviceChipProperty.SubSystemId)
            continue;
        if (std::memcmp(PortName(d), PortName(device), 8) == 0)
            return position % 2;
        ++position;
    }
    return 0;
}

namespace {
template <typename Predicate>
uint32_t CountSameSerial(const HXLDevice* device, Predicate keep)
{
    if (device == nullptr)
        return 0;
    char wanted[32];
    GetDeviceSerialNo(const_cast<HXLDevice*>(device), wanted);
    uint32_t count = 0;
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next) {
        char serial[32];
        GetDeviceSerialNo(d, serial);
        if (std::strcmp(serial, wanted) == 0 && keep(d))
            ++count;
    }
    return count;
}
}  // namespace

uint32_t GetAdapterPortCount(const HXLDevice* device)
{
    return CountSameSerial(device, [](const HXLDevice* d) { return IsVirtualPort(d) == 0; });
}

uint32_t IsMultiPortAdapter(const HXLDevice* device)
{
    return CountSameSerial(device, [](const HXLDevice*) { return true; }) >= 2 ? 1 : 0;
}

void FormatNodeSerialNo(const HXLDevice* device, char* serial)
{
    if (device == nullptr) {
        std::snprintf(serial, 32, "%s", "N/A");
        return;
    }
    const uint8_t* s = device->DeviceNodeProperty.SerialNumber;
    const uint32_t n = (static_cast<uint32_t>(s[0] & 0x1F) << 16) | (static_cast<uint32_t>(s[2]) << 8) | s[1];
    std::snprintf(serial, 32, "%c%05u", static_cast<char>('A' + n / 100000), n % 100000);
}

void GetSerialNo(HXLDevice* device, char* serial)
{
    if (device == nullptr) {
        std::snprintf(serial, 32, "%s", "N/A");
        return;
    }
    if (CoreGetRNXType(device) >= 8) {
        char vpd[64] = "";
        if (RetrieveSpecificVPDField(device, "SN", vpd, sizeof vpd) == 0 && vpd[0] != '\0' && std::strlen(vpd) < 32) {
            std::snprintf(serial, 32, "%.31s", vpd);
            return;
        }
    }
    FormatNodeSerialNo(device, serial);
}

void GetDeviceSerialNo(HXLDevice* device, char* serial)
{
    std::snprintf(serial, 32, "%s", "N/A");
    if (device == nullptr)
        return;
    if (const KCLIAdapterEntry* e = FindAdapterInAdapterListByHXLDevice(device); e != nullptr && e->SerialNumber[0]) {
        std::snprintf(serial, 32, "%s", e->SerialNumber);
        return;
    }
    GetSerialNo(device, serial);
}

int32_t GetAdapterEntryDescription(const HXLDevice* device, char* text, uint32_t size)
{
    if (text == nullptr || size == 0)
        return -1;
    const KCLIAdapterEntry* e = FindAdapterInAdapterListByHXLDevice(device);
    std::snprintf(text, std::min<uint32_t>(size, 129), "%s", device == nullptr ? "N/A" : (e != nullptr ? e->Description : ""));
    return 0;
}

uint32_t SetFlashUpdateSessionId(const HXLDevice* device, uint32_t value)
{
    if (device == nullptr || device->DeviceNodeProperty.InterfaceType != kInterfaceFC)
        return kNotFound;
    KCLIAdapterEntry* e = FindAdapterInAdapterListByHXLDevice(device);
    if (e == nullptr)
        return kNotFound;
    e->FlashUpdateSession = value;
    return 0;
}

HXLDevice* FindHXLAPIAdapterByInstance(uint32_t instance)
{
    for (HXLDevice* d = GetDeviceList()->First; d != nullptr; d = d->Next)
        if (d->DeviceNumber == instance)
            return d;
    return nullptr;
}

HXLDevice* FindPhysicalPortHXLDevice(const KCLIAdapterEntry* entry)
{
    if (entry == nullptr || entry->Interface != kInterfaceNPIV)
        return nullptr;
    const KCLIAdapterEntry* physical = FindPhysicalPortAdapterEntry(entry);
    if (physical == nullptr)
        return nullptr;
    for (HXLDevice* d = GetDeviceList()->First; d != nullptr; d = d->Next)
        if (IsVirtualPort(d) == 0 && std::memcmp(PortName(d), physical->WWPN, 8) == 0)
            return d;
    return nullptr;
}

KCLIAdapterEntry* SyncAdapterEntryPortNumber(HXLDevice* device)
{
    if (device == nullptr)
        return nullptr;
    char serial[32];
    GetDeviceSerialNo(device, serial);
    for (KCLIAdapterEntry* e = g_KCLIAdapterList.First; e != nullptr; e = e->Next) {
        if (std::strcmp(e->SerialNumber, serial) == 0 && SameNames(e, NodeName(device), PortName(device))) {
            e->PhysicalPortNumber = device->DeviceChipProperty.PortNumber;
            if (IsVirtualPort(device) != 0)
                e->vPortId = device->DeviceNodeProperty.VPortId;
            return e;
        }
    }
    return nullptr;
}

uint32_t ReplaceAdapterEntry(const KCLIAdapterEntry* entry, uint8_t value, int32_t flag)
{
    if (entry == nullptr)
        return kNotFound;
    for (KCLIAdapterEntry* e = g_KCLIAdapterList.First; e != nullptr; e = e->Next) {
        if (std::strcmp(e->SerialNumber, entry->SerialNumber) != 0 || !SameNames(e, entry->WWNN, entry->WWPN))
            continue;
        // Keep the listed entry's own links and slot buffers.
        KCLIAdapterEntry* next = e->Next;
        KCLIAdapterEntry* prev = e->Prev;
        uint8_t* slots[kMaxVirtualPortSlots];
        std::memcpy(slots, e->VPortWWPN, sizeof slots);
        *e = *entry;
        std::memcpy(e->VPortWWPN, slots, sizeof slots);
        e->Next = next;
        e->Prev = prev;
        e->State = flag != 0 ? value : static_cast<uint8_t>(~e->State);
        return 0;
    }
    return 0;
}

uint32_t GetAdapterPciPhysicalPortNumber(const HXLDevice* device)
{
    if (device == nullptr)
        return 0;
    HXLChipProperty chip{};
    uint32_t status = HXGetHbaDeviceChipProperty(device->DeviceHandle, &chip);
    if (status != 0)
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetAdapterPciPhysicalPortNumber: HXGetHbaDeviceChipProperty failed (0x%x) (%s)",
                        status, HXGetErrorString(status));
    return device->DeviceChipProperty.PortNumber;
}

uint32_t UpdateHBADeviceNodeProperty(HXLDevice* device)
{
    if (device == nullptr)
        return kNotFound;
    HXLNodeProperty fresh{};
    if (HXGetHbaDeviceNodeProperty(device->DeviceHandle, &fresh) != 0)
        return 9;
    auto copyVersions = [&](HXLDevice* d) {
        std::memcpy(d->DeviceNodeProperty.DriverVersion, fresh.DriverVersion, sizeof fresh.DriverVersion);
        std::memcpy(d->DeviceNodeProperty.FirmwareVersion, fresh.FirmwareVersion, sizeof fresh.FirmwareVersion);
        d->DeviceNodeProperty.FlashFirmwareVersion = fresh.FlashFirmwareVersion;
        d->DeviceNodeProperty.EfiVersion = fresh.EfiVersion;
        d->DeviceNodeProperty.FcodeVersion = fresh.FcodeVersion;
    };
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
        if (std::memcmp(NodeName(d), NodeName(device), 8) == 0 && std::memcmp(PortName(d), PortName(device), 8) == 0)
            copyVersions(d);
    const uint32_t port = device->DeviceChipProperty.PortNumber;
    if (Is4GbOrNewerHBA(device) > 0 && IsMultiPortAdapter(device) != 0 && (port == 1 || port == 3)) {
        char serial[32];
        GetDeviceSerialNo(device, serial);
        for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next) {
            char other[32];
            GetDeviceSerialNo(d, other);
            if (std::strcmp(serial, other) == 0 && std::memcmp(PortName(d), PortName(device), 8) != 0)
                copyVersions(d);
        }
    }
    return 0;
}

int32_t IsWindows2008InboxDriver(const char* driverVersion)
{
    if (driverVersion == nullptr)
        return -1;
    std::vector<std::string> fields;
    std::string text = driverVersion;
    size_t start = 0;
    while (start <= text.size()) {
        size_t dot = text.find('.', start);
        fields.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (fields.size() < 4 || fields[0] != "9" || fields[1] != "1" || fields[2] != "4")
        return 0;
    const std::string& build = fields[3];
    return build.size() >= 2 && (build[0] == '5' || build[0] == '6') ? 1 : 0;
}

uint16_t GetVPortId(const HXLDevice* device) { return device != nullptr ? device->DeviceNodeProperty.VPortId : 0; }

uint32_t GetAdapterStatus(HXLDevice* device, char* buffer, uint32_t size)
{
    if (device == nullptr || buffer == nullptr)
        return 1;
    std::memset(buffer, 0, size);
    HXLPortProperty port{};
    if (HXGetHbaDevicePortProperty(device->DeviceHandle, 0, &port) != 0)
        return 1;
    if (IsVirtualPort(device) == 0)
        device->DevicePortProperty = port;
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetAdapterStatus: HBA %d DeviceStatus=0x%x LinkState1=0x%x LinkState2=0x%x "
                    "LinkState3=0x%x PortState=0x%x",
                    static_cast<int>(device->DeviceNumber), device->DeviceStatus, unsigned{port.LinkState1},
                    unsigned{port.LinkState2}, unsigned{port.LinkState3}, unsigned{port.PortState});
    if (size > 0)
        std::snprintf(buffer, size, "%s", StatusText(device, port));
    return device->DeviceStatus;
}

uint32_t GetSupportedDataRate(const HXLDevice* device, uint32_t rate)
{
    if (device == nullptr)
        return 0;
    if (IsMinimumSpeedOverrideAdapter(device) != 0 && rate < 4) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetSupportedDataRate: Override min speed");
        return 0;
    }
    const uint32_t bit = rate & 31u;
    const uint8_t speeds = device->DevicePortProperty.SupportedSpeeds;
    return bit < 8 ? (speeds >> bit) & 1u : 0;
}

uint32_t CheckFeatureSupport(const HXLDevice* device, uint32_t feature)
{
    if (device == nullptr)
        return 0;
    const uint32_t chip = CoreGetRNXType(device);
    const bool torvaOrNewer = chip == 21 || chip >= 24;
    struct Row {
        bool supported;
        const char* text;
    };
    const Row rows[] = {
        {chip == 21 || chip == 24, "CheckFeatureSupport: Personality change supported"},
        {torvaOrNewer, "CheckFeatureSupport: Diagnostics Port supported"},
        {torvaOrNewer, "CheckFeatureSupport: FC Ping supported"},
        {chip >= 24, "CheckFeatureSupport: RDP supported"},
        {chip >= 24, "CheckFeatureSupport: FEC supported"},
        {torvaOrNewer, "CheckFeatureSupport: BBCR supported"},
        {chip >= 25, "CheckFeatureSupport: Congestion Mgmt supported with C42x/C1xx"},
        {chip == 27, "CheckFeatureSupport: Virtual Lane supported with C1xx"},
        {chip >= 25, "CheckFeatureSupport: I/O Throttling supported with C4xx/C1xx"},
        {CoreIsAdapterWithEncryption(device) != 0, "CheckFeatureSupport: EDif Mgmt supported"},
    };
    const uint32_t index = feature & 0xFFu;
    if (index < sizeof rows / sizeof rows[0] && rows[index].supported) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s", rows[index].text);
        return 1;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "CheckFeatureSupport: Feature=%d Support=%d", static_cast<int>(index), 0);
    return 0;
}

uint32_t ConvertPortSpeedToDecimal(uint32_t speed)
{
    uint32_t decimal = speed;
    switch (speed) {
    case 0x10: decimal = 10; break;
    case 0x16: decimal = 16; break;
    case 0x20: decimal = 20; break;
    case 0x32: decimal = 32; break;
    case 0x64: decimal = 64; break;
    case 0x128: decimal = 128; break;
    default: break;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "ConvertPortSpeedToDecimal: PortSpeedInDecimal = %d", static_cast<int>(decimal));
    return decimal;
}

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
        if (entry->vPortId < GetDeviceMaxQoSVports(device)) {
            entry->QoSVal = static_cast<uint16_t>(device->QoSValue != 0 ? device->QoSValue : 1);
            // Enabled and unlocked unless the alias files hold a setting for the virtual port.
            entry->QoSSettingEnable = 1;
            entry->QoSSettingLock = 0;
            char buffer[256] = "";
            const uint32_t enable = GetQoSEnableState(entry, buffer, 1);
            if (buffer[0] != '\0')
                entry->QoSSettingEnable = static_cast<uint16_t>(enable);
            buffer[0] = '\0';
            const uint32_t lock = GetQoSLockState(entry, buffer, 1);
            if (buffer[0] != '\0')
                entry->QoSSettingLock = static_cast<uint16_t>(lock);
        } else {
            entry->QoSVal = 1;
            entry->QoSSettingLock = 0xFFFF;
            entry->QoSSettingEnable = 2;
        }
    }
    SetAdapterEntryVPortType(device, entry);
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
        CreateUservSANs();
    physical.free();
}
