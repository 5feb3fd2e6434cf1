// The adapter list: one entry per port and virtual port, and MyDeviceList in the same order.
#include "core/AdapterList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CoreLog.h"
#include "KCLIUtils.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterListInternal.h"
#include "core/AdapterSettingsMemo.h"
#include "core/CoreChip.h"
#include "core/CoreGates.h"
#include "core/Devices.h"
#include "core/NamesKey.h"
#include "core/OSServices.h"
#include "core/Vpd.h"

namespace {

constexpr uint32_t kRefused = 0xFFFFFFFFu;

KCLIAdapterListHeader g_KCLIAdapterList{};

// The adapter list by WWNN and WWPN (the first entry of each pair): the port list asks for every
// port's entry. It stands for the list it was built from (same first and last entry, same
// count) and is dropped whenever this file links or unlinks an entry; a hit is checked against
// the entry's names and a miss walks the list.
struct AdapterEntryIndex {
    bool built = false;
    KCLIAdapterListHeader list{};
    std::unordered_map<NamesKey, KCLIAdapterEntry*, NamesHash> byNames;
};
AdapterEntryIndex g_adapterEntryIndex;

void ForgetAdapterEntryIndex() { g_adapterEntryIndex = {}; }

// A serial number text into its 32-byte buffer, cut as snprintf "%s" would cut it (every port-level
// operation asks for serial numbers).
void CopySerialText(char* serial, const char* text)
{
    const size_t n = ::strnlen(text, 31);
    std::memcpy(serial, text, n);
    serial[n] = '\0';
}

const AdapterEntryIndex& CurrentAdapterEntryIndex()
{
    AdapterEntryIndex& index = g_adapterEntryIndex;
    const KCLIAdapterListHeader& list = g_KCLIAdapterList;
    if (!index.built || index.list.First != list.First || index.list.Last != list.Last ||
        index.list.Count != list.Count) {
        index.byNames.clear();
        for (KCLIAdapterEntry* e = list.First; e != nullptr; e = e->Next)
            index.byNames.emplace(KeyOf(e->WWNN, e->WWPN), e);
        index.list = list;
        index.built = true;
    }
    return index;
}

bool SameNames(const KCLIAdapterEntry* e, const uint8_t* wwnn, const uint8_t* wwpn)
{
    return std::memcmp(e->WWNN, wwnn, 8) == 0 && std::memcmp(e->WWPN, wwpn, 8) == 0;
}

void LinkEntryAtEnd(KCLIAdapterEntry* entry)
{
    ForgetAdapterEntryIndex();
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

}  // namespace

void SetEntryModel(const HXLDevice* d, KCLIAdapterEntry* entry)
{
    const char* model = d->DeviceNodeProperty.Model;
    const int length = static_cast<int>(::strnlen(model, sizeof d->DeviceNodeProperty.Model));
    if (IsZYRAdapter(d) != 0)
        std::snprintf(entry->Model, sizeof entry->Model, "%.*s-S", std::min(length, 29), model);
    else
        std::snprintf(entry->Model, sizeof entry->Model, "%.*s", length, model);
}

KCLIAdapterListHeader* GetKCLIAdapterList() { return &g_KCLIAdapterList; }

void InitAdapterList()
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "InitAdapterList: Enter...");
    ForgetAdapterEntryIndex();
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
    const int32_t text = CompareWWNAsHexText(a->WWPN, b->WWPN);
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
        return -text;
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
    ForgetAdapterEntryIndex();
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
        ForgetAdapterEntryIndex();
        (e->Prev != nullptr ? e->Prev->Next : g_KCLIAdapterList.First) = e->Next;
        (e->Next != nullptr ? e->Next->Prev : g_KCLIAdapterList.Last) = e->Prev;
        --g_KCLIAdapterList.Count;
        return FreeKCLIAdapterEntry(e);
    }
    return kRefused;
}

uint32_t RemoveAllAdaptersFromAdapterList()
{
    ForgetAdapterEntryIndex();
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
    const auto hit = CurrentAdapterEntryIndex().byNames.find(KeyOf(NodeName(device), PortName(device)));
    if (hit != g_adapterEntryIndex.byNames.end() && SameNames(hit->second, NodeName(device), PortName(device)))
        return hit->second;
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
            e->QoSBwType = entry->QoSBwType;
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

bool FindPortIndex(const HXLDevice* device, uint32_t* index)
{
    const KCLIAdapterEntry* e = FindAdapterInAdapterListByHXLDevice(device);
    if (e == nullptr)
        return false;
    if (index != nullptr)
        *index = e->PhysicalPortNumber;
    return true;
}

uint32_t GetPortIndex(const HXLDevice* device)
{
    uint32_t index = 1;
    FindPortIndex(device, &index);
    return index;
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
struct SerialCounts {
    uint32_t Ports = 0;    // records that are not virtual ports
    uint32_t Records = 0;  // every record
};

// How many records of MyDeviceList carry each serial number. The port list asks for every port's
// count, and a walk of the list per port grows with the square of the ports. The counts stand for
// the lists they were taken from (same first and last record and entry, same counts) while no
// operation that may write an adapter ran; while a log file takes lines every count walks the
// list, so the log shows each serial read as before.
struct SerialCountIndex {
    bool built = false;
    uint64_t generation = 0;
    HXLDeviceListHeader devices{};
    KCLIAdapterListHeader adapters{};
    std::unordered_map<std::string, SerialCounts> bySerial;
};
SerialCountIndex g_serialCountIndex;

template <typename Header>
bool SameHeader(const Header& a, const Header& b)
{
    return a.First == b.First && a.Last == b.Last && a.Count == b.Count;
}

void Tally(SerialCounts& counts, const HXLDevice* d)
{
    ++counts.Records;
    if (IsVirtualPort(d) == 0)
        ++counts.Ports;
}

constexpr const char* kUnknownSerial = "N/A";

bool SamePciDevice(const HXLDevice* a, const HXLDevice* b)
{
    const HXLChipProperty& x = a->DeviceChipProperty;
    const HXLChipProperty& y = b->DeviceChipProperty;
    constexpr uint8_t kDeviceNumber = 0x0F;
    return x.PciDomain == y.PciDomain && (x.PciBus & 0xFF) == (y.PciBus & 0xFF) &&
           (x.PciLocation & kDeviceNumber) == (y.PciLocation & kDeviceNumber);
}

// The key the counts are kept by: the serial number, or for a port without one its PCI device.
std::string AdapterKey(const HXLDevice* device)
{
    char serial[32];
    GetDeviceSerialNo(const_cast<HXLDevice*>(device), serial);
    if (std::strcmp(serial, kUnknownSerial) != 0)
        return serial;
    const HXLChipProperty& c = device->DeviceChipProperty;
    char key[64];
    std::snprintf(key, sizeof key, "%s@%u:%u:%u", kUnknownSerial, static_cast<unsigned>(c.PciDomain),
                  static_cast<unsigned>(c.PciBus & 0xFF), static_cast<unsigned>(c.PciLocation & 0x0F));
    return key;
}

SerialCounts WalkSameSerial(const HXLDevice* device)
{
    SerialCounts counts;
    const std::string wanted = AdapterKey(device);
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
        if (AdapterKey(d) == wanted)
            Tally(counts, d);
    return counts;
}

const SerialCountIndex& CurrentSerialCountIndex()
{
    SerialCountIndex& index = g_serialCountIndex;
    const uint64_t generation = AdapterSettingsGeneration();
    const HXLDeviceListHeader& devices = *GetMyDeviceList();
    if (!index.built || index.generation != generation || !SameHeader(index.devices, devices) ||
        !SameHeader(index.adapters, g_KCLIAdapterList)) {
        index.bySerial.clear();
        for (HXLDevice* d = devices.First; d != nullptr; d = d->Next)
            Tally(index.bySerial[AdapterKey(d)], d);
        index.generation = generation;
        index.devices = devices;
        index.adapters = g_KCLIAdapterList;
        index.built = true;
    }
    return index;
}

SerialCounts CountSameSerial(const HXLDevice* device)
{
    if (device == nullptr)
        return {};
    if (LogFileTakesLines())
        return WalkSameSerial(device);
    const SerialCountIndex& index = CurrentSerialCountIndex();
    const auto found = index.bySerial.find(AdapterKey(device));
    return found != index.bySerial.end() ? found->second : SerialCounts{};
}
}  // namespace

bool IsSameAdapter(const HXLDevice* a, const HXLDevice* b, SerialCase mode)
{
    if (a == nullptr || b == nullptr)
        return false;
    if (a == b)
        return true;
    char first[32], second[32];
    GetDeviceSerialNo(const_cast<HXLDevice*>(a), first);
    GetDeviceSerialNo(const_cast<HXLDevice*>(b), second);
    if (std::strcmp(first, kUnknownSerial) != 0 && std::strcmp(second, kUnknownSerial) != 0)
        return (mode == SerialCase::Exact ? std::strcmp(first, second) : StrICompare(first, second)) == 0;
    return SamePciDevice(a, b);
}

uint32_t GetAdapterPortCount(const HXLDevice* device)
{
    return CountSameSerial(device).Ports;
}

uint32_t IsMultiPortAdapter(const HXLDevice* device)
{
    return CountSameSerial(device).Records >= 2 ? 1 : 0;
}

void FormatNodeSerialNo(const HXLDevice* device, char* serial)
{
    if (device == nullptr) {
        CopySerialText(serial, "N/A");
        return;
    }
    const uint8_t* s = device->DeviceNodeProperty.SerialNumber;
    const uint32_t n = (static_cast<uint32_t>(s[0] & 0x1F) << 16) | (static_cast<uint32_t>(s[2]) << 8) | s[1];
    std::snprintf(serial, 32, "%c%05u", static_cast<char>('A' + n / 100000), n % 100000);
}

void GetSerialNo(HXLDevice* device, char* serial)
{
    if (device == nullptr) {
        CopySerialText(serial, "N/A");
        return;
    }
    if (CoreGetRNXType(device) >= 8) {
        // The VPD changes only when an operation writes the adapter: a serial read from it stands
        // until then.
        struct Serial {
            char Text[32];
        };
        static AdapterSettingsMemo<Serial> memo;
        if (const auto kept = memo.find(device)) {
            CopySerialText(serial, kept->Text);
            return;
        }
        const uint64_t generation = AdapterSettingsGeneration();
        char vpd[64] = "";
        if (RetrieveSpecificVPDField(device, "SN", vpd, sizeof vpd) == 0 && vpd[0] != '\0' && std::strlen(vpd) < 32) {
            CopySerialText(serial, vpd);
            Serial found{};
            std::snprintf(found.Text, sizeof found.Text, "%s", serial);
            memo.keep(device, generation, found);
            return;
        }
    }
    FormatNodeSerialNo(device, serial);
}

void GetDeviceSerialNo(HXLDevice* device, char* serial)
{
    CopySerialText(serial, "N/A");
    if (device == nullptr)
        return;
    if (const KCLIAdapterEntry* e = FindAdapterInAdapterListByHXLDevice(device); e != nullptr && e->SerialNumber[0]) {
        CopySerialText(serial, e->SerialNumber);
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
        for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
            if (IsSameAdapter(d, device, SerialCase::Exact) && std::memcmp(PortName(d), PortName(device), 8) != 0)
                copyVersions(d);
    }
    return 0;
}

bool IsDeviceWithWindows2008InboxDriver(const HXLDevice* device)
{
    char raw[sizeof device->DeviceNodeProperty.DriverVersion + 1] = {};
    std::memcpy(raw, device->DeviceNodeProperty.DriverVersion, sizeof device->DeviceNodeProperty.DriverVersion);
    char driver[sizeof raw] = {};
    StripNonPrintable(raw, driver, sizeof driver);
    return IsWindows2008InboxDriver(driver) == 1;
}

int32_t IsWindows2008InboxDriver(const char* driverVersion)
{
    if (driverVersion == nullptr)
        return -1;
    // Fields between dots: 9.1.4 then a build beginning with 5 or 6 (a fifth field may follow).
    std::string_view rest = driverVersion;
    std::string_view fields[4];
    for (size_t i = 0; i < 4; ++i) {
        const size_t dot = rest.find('.');
        fields[i] = rest.substr(0, dot);
        if (dot == std::string_view::npos && i < 3)
            return 0;
        rest.remove_prefix(dot == std::string_view::npos ? rest.size() : dot + 1);
    }
    if (fields[0] != "9" || fields[1] != "1" || fields[2] != "4")
        return 0;
    const std::string_view build = fields[3];
    return build.size() >= 2 && (build[0] == '5' || build[0] == '6') ? 1 : 0;
}

uint16_t GetVPortId(const HXLDevice* device) { return device != nullptr ? device->DeviceNodeProperty.VPortId : 0; }
