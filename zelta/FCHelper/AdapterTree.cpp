// The exported adapter tree, rebuilt from MyDeviceList at every initialisation.
#include "FCHelper/AdapterTree.h"

#include <strings.h>

#include <cstring>
#include <unordered_set>

#include "FCHelper/DeviceView.h"
#include "FCHelper/FCOperation.h"
#include "FCHelper/TreeLists.h"
#include "core/AdapterList.h"
#include "core/AdapterIdentity.h"
#include "core/CoreAdapterType.h"
#include "core/CoreGates.h"
#include "core/CoreChip.h"
#include "CoreLog.h"
#include "core/Devices.h"
#include "core/Fabric.h"

namespace {

constexpr uint32_t kSerialSize = 32;
constexpr uint8_t kPciDeviceMask = 0x0F;
constexpr uint32_t kPciFunctionShift = 5;
constexpr uint8_t kPciFunctionMask = 0x07;

template <typename T>
T* AllocZeroed()
{
    return static_cast<T*>(CoreMallocZero(sizeof(T)));
}

// The device views inside protocol entries: their target copies are the library's, freed with
// the entry. Never destroyed, so a view may be looked up during the process's exit.
std::unordered_set<const ZELTAHXLDevice*>& TreeViews()
{
    static auto* views = new std::unordered_set<const ZELTAHXLDevice*>();
    return *views;
}

uint8_t PciBus(const HXLDevice* device) { return static_cast<uint8_t>(device->DeviceChipProperty.PciBus & 0xFF); }
uint8_t PciDevice(const HXLDevice* device) { return device->DeviceChipProperty.PciLocation & kPciDeviceMask; }
uint8_t PciFunction(const HXLDevice* device)
{
    return static_cast<uint8_t>((device->DeviceChipProperty.PciLocation >> kPciFunctionShift) & kPciFunctionMask);
}

void LogDeviceIdentity(const HXLDevice* device, const char* serial)
{
    const HXLNodeProperty& node = device->DeviceNodeProperty;
    const HXLPortProperty& port = device->DevicePortProperty;
    char wwnn[24], wwpn[24];
    FCFormatWWN(node.WWNN, wwnn);
    FCFormatWWN(port.WWPN, wwpn);
    ZLOG_DEBUG("BuildAdapterInfoForFC() Serial Number = %s, WWNN = %s", serial, wwnn);
    ZLOG_DEBUG("BuildAdapterInfoForFC() Driver = %.*s, Firmware = %.*s, Option ROM = %.*s",
               static_cast<int>(sizeof(node.DriverVersion)), node.DriverVersion,
               static_cast<int>(sizeof(node.FirmwareVersion)), node.FirmwareVersion,
               static_cast<int>(sizeof(node.OptionRomVersion)), node.OptionRomVersion);
    ZLOG_DEBUG("BuildAdapterInfoForFC() Manufacturer = %.*s, DeviceFlashSequenceNumber = %u",
               static_cast<int>(sizeof(node.Manufacturer)), node.Manufacturer, device->DeviceFlashSequenceNumber);
    ZLOG_DEBUG("BuildAdapterInfoForFC() WWPN = %s, Port Name = %.*s, Port Speed = %u", wwpn,
               static_cast<int>(sizeof(port.PortName)), port.PortName, port.PortSpeed);
}

void LogFabricNames(const char* when, const HXLPortProperty& port)
{
    char principal[24], adjacent[24];
    FCFormatWWN(port.PrincipalFabricName, principal);
    FCFormatWWN(port.AdjacentFabricName, adjacent);
    ZLOG_DEBUG("BuildAdapterInfoForFC() %s: Principal Fabric WWPN = %s, Adjacent Fabric WWN = %s", when, principal,
               adjacent);
}

// The fabric names come from the port's record in DeviceList, which the port-state checks keep.
void TakeFabricNames(HXLDevice* device)
{
    LogFabricNames("before", device->DevicePortProperty);
    const HXLDeviceListHeader* list = GetDeviceList();
    for (const HXLDevice* live = list != nullptr ? list->First : nullptr; live != nullptr; live = live->Next) {
        if (std::memcmp(live->DeviceNodeProperty.WWNN, device->DeviceNodeProperty.WWNN, 8) != 0 ||
            std::memcmp(live->DevicePortProperty.WWPN, device->DevicePortProperty.WWPN, 8) != 0)
            continue;
        std::memcpy(device->DevicePortProperty.PrincipalFabricName, live->DevicePortProperty.PrincipalFabricName, 8);
        std::memcpy(device->DevicePortProperty.AdjacentFabricName, live->DevicePortProperty.AdjacentFabricName, 8);
        break;
    }
    LogFabricNames("after", device->DevicePortProperty);
}

// Drivers that do not report the supported speeds get the adapter's known set.
void ApplyDefaultSupportedSpeed(HXLDevice* device)
{
    const uint32_t chipType = CoreGetRNXType(device);
    if (chipType != kChipTypeTamso && chipType != kChipTypeTuro)
        return;
    char driver[sizeof(device->DeviceDriverProperty.DriverVersion) + 1] = {};
    std::memcpy(driver, device->DeviceDriverProperty.DriverVersion, sizeof(device->DeviceDriverProperty.DriverVersion));
    // Without a driver version (its property could not be read) nothing says the driver lacks the
    // speeds: the port's own report stands.
    if (driver[0] == '\0' || isEsxDriverWithSupportedSpeed(driver) != 0)
        return;
    uint8_t speeds = 0x38;
    if (isTamso32GHBA(device) != 0 || isWendric32GHBA(device) != 0)
        speeds = 0x70;
    if (isMezz32GHBA(device) != 0)
        speeds = 0x40;
    if (isMezz16GHBA(device) != 0)
        speeds = 0x20;
    device->DevicePortProperty.SupportedSpeeds = speeds;
    ZLOG_DEBUG("BuildAdapterInfoForFC() isDriverWithSupportedSpeed fails as current driver doesn't support speed "
               "information, so use the default values");
}

void AddDeviceToTree(AdapterEntryList* list, HXLDevice* device)
{
    char serial[kSerialSize] = {};
    GetDeviceSerialNo(device, serial);
    serial[kSerialSize - 1] = '\0';
    LogDeviceIdentity(device, serial);
    TakeFabricNames(device);
    ApplyDefaultSupportedSpeed(device);

    AdapterEntry* adapter = FindAdapterEntryUsingSerialNo(list, serial);
    if (adapter == nullptr) {
        adapter = CreateAdapterEntry(device);
        if (adapter == nullptr)
            return;
        AppendToList(list, adapter);
        PopulateAdapterEntryInfo(adapter, device);
    }

    if (adapter->PhyPorts == nullptr && (adapter->PhyPorts = core_CreatePhyPortList()) == nullptr)
        return;
    PhyPortEntry* port = FindPhyPortEntry(adapter->PhyPorts, device);
    if (port == nullptr) {
        if ((port = CreatePhyPortEntry(device)) == nullptr)
            return;
        AppendToList(adapter->PhyPorts, port);
    }

    if (port->Protocols == nullptr && (port->Protocols = core_CreateProtocolList()) == nullptr)
        return;
    ProtocolEntry* protocol = FindProtocolEntry(port->Protocols, device);
    if (protocol == nullptr) {
        if ((protocol = CreateProtocolEntry(device)) == nullptr)
            return;
        AppendToList(port->Protocols, protocol);
    }
    PopulateProtocolEntryInfo(protocol, device);
}

}  // namespace

AdapterEntryList* core_CreateAdapterEntryList() { return AllocZeroed<AdapterEntryList>(); }
PhyPortList* core_CreatePhyPortList() { return AllocZeroed<PhyPortList>(); }
ProtocolList* core_CreateProtocolList() { return AllocZeroed<ProtocolList>(); }
AdapterEntry* core_CreateAdapterEntry() { return AllocZeroed<AdapterEntry>(); }
PhyPortEntry* core_CreatePhyPortEntry() { return AllocZeroed<PhyPortEntry>(); }
ProtocolEntry* core_CreateProtocol()
{
    auto* entry = AllocZeroed<ProtocolEntry>();
    if (entry != nullptr)
        TreeViews().insert(&entry->Device);
    return entry;
}

bool IsTreeView(const ZELTAHXLDevice* view) { return view != nullptr && TreeViews().count(view) != 0; }

void core_ZeroAdapterEntryMem(AdapterEntry* entry) { std::memset(entry, 0, sizeof(*entry)); }
void core_ZeroPhyPortMem(PhyPortEntry* entry) { std::memset(entry, 0, sizeof(*entry)); }
void core_ZeroProtocolMem(ProtocolEntry* entry) { std::memset(entry, 0, sizeof(*entry)); }
void core_ZeroAdapterEntryListMem(AdapterEntryList* list) { std::memset(list, 0, sizeof(*list)); }
void core_ZeroPhyPortListMem(PhyPortList* list) { std::memset(list, 0, sizeof(*list)); }
void core_ZeroProtocolListMem(ProtocolList* list) { std::memset(list, 0, sizeof(*list)); }

uint32_t core_FreeProtocolList(ProtocolList* list)
{
    if (list == nullptr)
        return 0;
    ProtocolEntry* entry = list->First;
    while (entry != nullptr) {
        ProtocolEntry* next = entry->Next;
        FreeZELTATargetList(&entry->Device);
        TreeViews().erase(&entry->Device);
        CoreFree(entry);
        entry = next;
    }
    CoreFree(list);
    return 0;
}

uint32_t core_FreePhyPortList(PhyPortList* list)
{
    if (list == nullptr)
        return 0;
    PhyPortEntry* port = list->First;
    while (port != nullptr) {
        PhyPortEntry* next = port->Next;
        core_FreeProtocolList(port->Protocols);
        CoreFree(port);
        port = next;
    }
    CoreFree(list);
    return 0;
}

uint32_t core_FreeAdapterList(AdapterEntryList* list)
{
    if (list == nullptr)
        return 0;
    AdapterEntry* adapter = list->First;
    while (adapter != nullptr) {
        AdapterEntry* next = adapter->Next;
        core_FreePhyPortList(adapter->PhyPorts);
        CoreFree(adapter);
        adapter = next;
    }
    CoreFree(list);
    return 0;
}

uint32_t BuildAdapterInfoForFC(AdapterEntryList* list)
{
    ProfilerEnter("BuildAdapterInfoForFC");
    // The fabric's own answers replace the driver's fabric names in DeviceList, which each
    // port's view then takes.
    CoreUpdateFabricWWN();
    const HXLDeviceListHeader* devices = GetMyDeviceList();
    if (list != nullptr && devices != nullptr)
        for (HXLDevice* device = devices->First; device != nullptr; device = device->Next)
            AddDeviceToTree(list, device);
    ProfilerExit("BuildAdapterInfoForFC");
    return 0;
}

AdapterEntry* FindAdapterEntryUsingSerialNo(const AdapterEntryList* list, const char* serial)
{
    if (list == nullptr || serial == nullptr)
        return nullptr;
    for (AdapterEntry* adapter = list->First; adapter != nullptr; adapter = adapter->Next)
        if (strncasecmp(adapter->SerialNumber, serial, sizeof(adapter->SerialNumber)) == 0)
            return adapter;
    return nullptr;
}

AdapterEntry* CreateAdapterEntry(HXLDevice* device)
{
    AdapterEntry* adapter = core_CreateAdapterEntry();
    if (adapter != nullptr) {
        GetDeviceSerialNo(device, adapter->SerialNumber);
        adapter->SerialNumber[sizeof(adapter->SerialNumber) - 1] = '\0';
    }
    return adapter;
}

uint32_t GetDevicePortIndex(const HXLDevice* device)
{
    if (IsVirtualPort(device) != 0)
        return device->DeviceChipProperty.PortNumber;
    return GetPortIndex(device);
}

PhyPortEntry* FindPhyPortEntry(const PhyPortList* list, HXLDevice* device)
{
    if (list == nullptr)
        return nullptr;
    const uint32_t number = GetDevicePortIndex(device);
    for (PhyPortEntry* port = list->First; port != nullptr; port = port->Next)
        if (port->PciBusNumber == PciBus(device) && port->PciDeviceNumber == PciDevice(device) &&
            port->PortNumber == number)
            return port;
    return nullptr;
}

PhyPortEntry* CreatePhyPortEntry(HXLDevice* device)
{
    PhyPortEntry* port = core_CreatePhyPortEntry();
    if (port != nullptr) {
        port->PortNumber = static_cast<uint8_t>(GetDevicePortIndex(device));
        port->PciBusNumber = PciBus(device);
        port->PciDeviceNumber = PciDevice(device);
    }
    return port;
}

ProtocolEntry* FindProtocolEntry(const ProtocolList* list, const HXLDevice* device)
{
    if (list == nullptr)
        return nullptr;
    for (ProtocolEntry* entry = list->First; entry != nullptr; entry = entry->Next)
        if (std::memcmp(entry->WWNN, device->DeviceNodeProperty.WWNN, 8) == 0 &&
            std::memcmp(entry->WWPN, device->DevicePortProperty.WWPN, 8) == 0)
            return entry;
    return nullptr;
}

ProtocolEntry* CreateProtocolEntry(const HXLDevice* device)
{
    ProtocolEntry* entry = core_CreateProtocol();
    if (entry != nullptr) {
        std::memcpy(entry->WWNN, device->DeviceNodeProperty.WWNN, 8);
        std::memcpy(entry->WWPN, device->DevicePortProperty.WWPN, 8);
    }
    return entry;
}

void PopulateProtocolEntryInfo(ProtocolEntry* entry, HXLDevice* device)
{
    // A refreshed entry's earlier copies are the tree's own.
    FreeZELTATargetList(&entry->Device);
    CopyToZELTAHXLDevice(device, &entry->Device);
    entry->BusNumber = PciBus(device);
    entry->DeviceNumber = PciDevice(device);
    entry->FunctionNumber = PciFunction(device);
    entry->ProtocolType = IsConvergedChipType(GetRNXType(device)) ? kConvergedProtocolType : kFibreChannelProtocolType;
}

namespace {
AdapterEntryList* (*g_exportedTreeSource)() = nullptr;
}  // namespace

void SetExportedTreeSource(AdapterEntryList* (*source)()) { g_exportedTreeSource = source; }

AdapterEntryList* GetExportedTree() { return g_exportedTreeSource != nullptr ? g_exportedTreeSource() : nullptr; }
