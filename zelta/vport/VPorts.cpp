// The adapter driver's NPIV classes: each physical port's virtual ports and VSANs, read at
// start-up into DeviceList, and the driver's virtual-port limits.
#include <ctime>

#include <hbaapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "core/CoreChip.h"
#include "CoreLog.h"
#include "UserVsan.h"
#include "core/Devices.h"
#include "core/Targets.h"
#include "core/PortModelText.h"
#include "vport/NpivClasses.h"
#include "vport/VPortServices.h"
#include "vport/WmiClient.h"

namespace {

// Reads the virtual ports and VSANs of each physical port from the driver's WMI classes and adds a
// device record for each virtual port. VNWmiGetVPortInfo walks DeviceList, finds the port's WMI
// instance by WWPN, reads its attributes and copies the physical record for the virtual ports
// found. VNWmiGetVSANInfo rebuilds the port's VSAN table from the same attributes and then from
// the driver's VFID bitmap. The WMI connection is shared: helpers open it when it is closed and
// close it just when they opened it, so they can run inside a walk.
const char16_t kNpivAttributes[] = u"VN_FibrePortNPIVAttributes";
const char16_t kNpivAttributesV2[] = u"VN_FibrePortNPIVAttributesV2";
const char16_t kNpivMethods[] = u"VN_FibrePortNPIVMethods";


// The key is passed as an argument because match is a plain function pointer, to which a lambda
// converts only when it captures nothing. A missing list and a list without a match both give
// null.
HXLDevice* FirstDevice(bool (*match)(const HXLDevice*, uint32_t), uint32_t key)
{
    HXLDeviceListHeader* list = GetDeviceList();
    for (HXLDevice* device = list == nullptr ? nullptr : list->First; device != nullptr; device = device->Next)
        if (match(device, key))
            return device;
    return nullptr;
}

// The number after the last "-" of a virtual-port name; -1 when the name has none.
int32_t NumberAfterLastDash(const char16_t* name)
{
    int32_t number = -1;
    // Each dash starts the number again, so the last one decides: "a-12-7" gives 7. A last dash
    // without digits after it gives 0, which differs from the -1 of a name with no dash.
    for (const char16_t* c = name; *c != 0; ++c) {
        if (*c != u'-')
            continue;
        int32_t value = 0;
        bool digits = false;
        // The bound on value stops after six digits at most, so a long run of digits cannot
        // overflow the integer.
        for (const char16_t* d = c + 1; *d >= u'0' && *d <= u'9' && value < 100000; ++d, digits = true)
            value = value * 10 + (*d - u'0');
        number = digits ? value : 0;
    }
    return number;
}

}  // namespace

bool IsVirtualPortRecord(const HXLDevice* device) { return device->DeviceNodeProperty.InterfaceType == kInterfaceNPIV; }

// Virtual-port records copy the instance number of their physical port, so the number alone does
// not tell them apart; the interface type does.
HXLDevice* FindPhysicalDeviceByInstance(uint32_t instance)
{
    return FirstDevice([](const HXLDevice* d, uint32_t key) { return d->DeviceNumber == key && !IsVirtualPortRecord(d); },
                       instance);
}

// Gives the first record with the number, whether physical or virtual, so use it just for values
// that a port and its virtual ports share.
HXLDevice* FindDeviceByInstance(uint32_t instance)
{
    return FirstDevice([](const HXLDevice* d, uint32_t key) { return d->DeviceNumber == key; }, instance);
}

HXLDevice* FindDeviceByHandle(uint32_t handle)
{
    return FirstDevice([](const HXLDevice* d, uint32_t key) { return d->DeviceHandle == key; }, handle);
}

// True means that this call opened the connection and the caller has to close it. False covers two
// cases, already open or failed, so callers test the status first and use the result later to
// decide about WmiUninit.
bool OpenDriverWmi(const char* failureFormat, uint32_t* status)
{
    *status = 0;
    if (DriverWmiServices() != nullptr)
        return false;
    *status = WmiInit();
    if (*status != 0)
        CoreLogMessage(LOG_LEVEL_ERROR, failureFormat, static_cast<int>(*status));
    return *status == 0;
}

// With index support and MaxVports 256 this gives 128 on Windows Server 2008 R2 or later. The cap
// keeps loops over VPortSlots inside the array when the driver reports more than the table holds.
uint32_t UsableVPortSlotCount(const HXLDevice* device)
{
    uint32_t count = kLegacyVPortSlots;
    if (device->VpIndexSupported != 0) {
        count = device->MaxVports;
        if (isWindows2008R2OrLaterOS() == 1)
            count /= 2;
    }
    return count > kMaxVirtualPortSlots ? kMaxVirtualPortSlots : count;
}

uint32_t GetWMIIndex(IWbemServices* services, const uint8_t* wwpn)
{
    CoreLogMessage(LOG_LEVEL_DEBUG, "GetWMIIndex: Enter...");
    // Preset so that a WWPN found in no instance comes back as kNoWmiIndex.
    uint32_t index = kNoWmiIndex;
    uint32_t objects = 0;
    WmiFindInstanceByBytes(services, kNpivAttributes, u"WWPN", wwpn, 8, &index, &objects);
    CoreLogMessage(LOG_LEVEL_DEBUG, "GetWMIIndex: matchingHBAFound=%ld", index == kNoWmiIndex ? 0L : 1L);
    CoreLogMessage(LOG_LEVEL_DEBUG, "GetWMIIndex: objectCount=%ld", static_cast<long>(objects));
    CoreLogMessage(LOG_LEVEL_DEBUG, "GetWMIIndex: Return index %u", index);
    return index;
}

bool VNWmiGetPPAttributesVersionInfo(IWbemServices* services, uint32_t index, NPIVVersionRecord* out)
{
    bool read = false;
    // The callback returns true to go on to the next instance and false once the wanted one is
    // read, so the read flag stays false when the index does not exist.
    WmiForEachInstance(services, kNpivAttributes, [&](IWbemClassObject* port, uint32_t n) {
        if (n != index)
            return true;
        *out = {};
        WmiGetUInt32(port, u"Version", &out->Version);
        // Version 1 has no maxVports property; MaxVports then keeps the 0 from the clearing above.
        if (out->Version > 1)
            WmiGetUInt32(port, u"maxVports", &out->MaxVports);
        read = true;
        return false;
    });
    return read;
}

namespace {

void ReadVirtualPortEntry(IWbemClassObject* object, VirtualPortEntry* entry)
{
    *entry = {};
    WmiGetUInt32(object, u"Status", &entry->Status);
    WmiGetUInt32(object, u"FCId", &entry->FCId);
    // The name is read as 32-bit elements and narrowed one by one to UTF-16 units.
    uint32_t name[kVirtualNameLength] = {};
    WmiGetUInt32Array(object, u"VirtualName", name, sizeof name);
    for (uint32_t i = 0; i < kVirtualNameLength; ++i)
        entry->VirtualName[i] = static_cast<char16_t>(name[i]);
    WmiGetByteArray(object, u"Tag", entry->Tag, sizeof entry->Tag);
    WmiGetByteArray(object, u"WWPN", entry->WWPN, sizeof entry->WWPN);
    WmiGetByteArray(object, u"WWNN", entry->WWNN, sizeof entry->WWNN);
    WmiGetByteArray(object, u"FabricWWN", entry->FabricWWN, sizeof entry->FabricWWN);
    WmiGetUInt16(object, u"Flags", &entry->Flags);
    WmiGetUInt16(object, u"VpIndex", &entry->VpIndex);
    WmiGetUInt8(object, u"PortPriority", &entry->PortPriority);
    WmiGetUInt16(object, u"VFID", &entry->VFID);
    WmiGetUInt8(object, u"SanPriority", &entry->SanPriority);
    WmiGetUInt64(object, u"InputRequests", &entry->InputRequests);
    WmiGetUInt64(object, u"OutputRequests", &entry->OutputRequests);
    WmiGetUInt64(object, u"InputMegabytes", &entry->InputMegabytes);
    WmiGetUInt64(object, u"OutputMegabytes", &entry->OutputMegabytes);
    WmiGetByteArray(object, u"MacAddress", entry->MacAddress, sizeof entry->MacAddress);
    WmiGetUInt16(object, u"FIPFlags", &entry->FIPFlags);
    WmiGetUInt16(object, u"VLANID", &entry->VLANID);
}

// Each virtual port's VFID and SAN priority go to the port's VSAN table.
void EnterVsans(HXLDevice* device, const std::vector<VirtualPortEntry>& entries)
{
    for (const VirtualPortEntry& e : entries) {
        // The VFID comes from the driver and indexes a table of 4096 entries, so larger values are
        // dropped.
        if (e.VFID >= kVsanEntries)
            continue;
        // Read, change and write back: several virtual ports can share a VFID, and each adds its
        // bit to those already set. The SAN priority is that of the last one entered.
        VsanEntry vsan = GetVsanEntry(device, e.VFID);
        vsan.VFID = e.VFID;
        vsan.SanPriority = e.SanPriority;
        // VFID 0 gets no bit at all. For other VFIDs a name without a dash counts as virtual port
        // 0.
        int32_t n = e.VFID == 0 ? -1 : NumberAfterLastDash(e.VirtualName);
        if (e.VFID != 0 && n < 0)
            n = 0;
        // The number picks a bit in the map: 10 sets bit 2 of byte 1. Numbers from
        // kLegacyVPortSlots up have no bit and are left out.
        if (n >= 0 && n < static_cast<int32_t>(kLegacyVPortSlots))
            vsan.VPortBitmap[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
        SetVsanEntry(device, e.VFID, vsan);
    }
}

// Instance index of an attributes class; port (when given) reads the class's own port fields.
bool ReadAttributes(IWbemServices* services, const char16_t* className, uint32_t index, HXLDevice* device,
                    NPIVAttributesRecord* out, const std::function<void(IWbemClassObject*)>& port = {})
{
    bool read = false;
    WmiForEachInstance(services, className, [&](IWbemClassObject* object, uint32_t n) {
        if (n != index)
            return true;
        // Filled locally and moved to out at the end, so a failed read leaves the caller's record
        // as it was.
        NPIVAttributesRecord record{};
        uint32_t version = 0;
        char instanceName[128] = {};
        WmiGetString(object, u"InstanceName", instanceName, sizeof instanceName);
        WmiGetUInt32(object, u"NumberVirtualPorts", &record.NumberVirtualPorts);
        WmiGetUInt32(object, u"Version", &version);
        if (version > 1)
            WmiGetUInt32(object, u"maxVports", &record.MaxVports);
        read = true;
        // A port without virtual ports is a successful read with an empty entry list.
        if (record.NumberVirtualPorts > 0) {
            WmiGetByteArray(object, u"WWPN", record.WWPN, sizeof record.WWPN);
            // The driver's count is capped before memory is sized by it. The check in the callback
            // then ignores elements beyond the cap.
            record.Entries.resize(record.NumberVirtualPorts > kMaxVirtualPortSlots ? kMaxVirtualPortSlots
                                                                                  : record.NumberVirtualPorts);
            uint32_t elements = 0;
            WmiForEachEmbedded(object, u"VirtualPorts", &elements, [&](IWbemClassObject* vport, uint32_t i) {
                if (i < record.Entries.size())
                    ReadVirtualPortEntry(vport, &record.Entries[i]);
            });
            // The array has to be as long as the count says, or be empty. A count of 3 with 2
            // elements rejects the whole instance, and nothing from it reaches the VSAN table.
            read = elements == 0 || elements == record.NumberVirtualPorts;
        }
        if (read) {
            if (device != nullptr)
                EnterVsans(device, record.Entries);
            if (port)
                port(object);
            *out = std::move(record);
        }
        return false;
    });
    return read;
}

// Two 16-bit elements as one word: the first in the low half.
uint32_t VersionWord(IWbemClassObject* object, LPCWSTR name)
{
    // The elements {3, 5} become 0x00050003. The masks keep stray upper bits of one element out of
    // the other's half.
    uint32_t elements[2] = {};
    WmiGetUInt32Array(object, name, elements, sizeof elements);
    return (elements[0] & 0xFFFFu) | (elements[1] & 0xFFFFu) << 16;
}

}  // namespace

// Instance n of the driver's attributes; false when it was not read (or its array disagrees).
bool VNWmiGetPPAttributes(IWbemServices* services, uint32_t index, HXLDevice* device, NPIVAttributesRecord* out)
{
    // With a device given, the read also enters the virtual ports' VFIDs in that device's VSAN
    // table.
    return ReadAttributes(services, kNpivAttributes, index, device, out);
}

bool VNWmiGetPPAttributesV2(IWbemServices* services, uint32_t index, NPIVAttributesV2Record* out)
{
    NPIVAttributesV2Record record{};
    // No device is passed, so the VSAN table stays untouched. The callback fills the extra fields
    // of record before ReadAttributes assigns the common part through the base type, and that
    // assignment leaves the extra fields alone.
    const bool read = ReadAttributes(services, kNpivAttributesV2, index, nullptr, &record, [&](IWbemClassObject* port) {
        WmiGetByteArray(port, u"MacAddress", record.MacAddress, sizeof record.MacAddress);
        WmiGetUInt16(port, u"FIPFlags", &record.FIPFlags);
        WmiGetUInt16(port, u"VLANID", &record.VLANID);
        record.MPIFirmwareVersion = VersionWord(port, u"MPIFirmwareVersion");
        record.PHYFirmwareVersion = VersionWord(port, u"PHYFirmwareVersion");
    });
    if (read)
        *out = std::move(record);
    return read;
}

namespace {

void FreeVPortSlots(HXLDevice* device, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (device->VPortSlots[i] != nullptr)
            CoreFree(device->VPortSlots[i]);
        // Cleared so that later code, which tests slots for null, does not use a freed buffer.
        device->VPortSlots[i] = nullptr;
    }
}

bool AllocateVPortSlots(HXLDevice* device, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        device->VPortSlots[i] = static_cast<uint8_t*>(CoreMalloc(8));
        if (device->VPortSlots[i] == nullptr) {
            // Releases the i buffers made so far, so a failure leaves no partly filled table.
            FreeVPortSlots(device, i);
            return false;
        }
        // kFreeSlotByte in the first byte marks a slot as free. HXFindAvailableVirtualPortID tests
        // just that byte, and storing a WWPN takes the slot.
        std::memset(device->VPortSlots[i], kFreeSlotByte, 8);
    }
    return true;
}

// --- LUN mappings ----------------------------------------------------------------------------

const char16_t kLunMapping[] = u"MSFC_NPIVLUNMappingInformation";
const char16_t kLunMappingEx[] = u"MSFC_NPIVLUNMappingInformationEx";
// The field lengths of vendor and product in SCSI INQUIRY data, where they start at bytes 8 and
// 16.
constexpr size_t kVendorLength = 8, kProductLength = 16;

// The characters after marker up to stop (at most max); empty when the marker is missing.
void TextAfter(const char* name, const char* marker, char stop, size_t max, char* out)
{
    // Zero padded, but without a terminator when the text fills all max bytes, so the result is
    // copied by length and not as a string. With "Ven_ABC&Prod_X" the vendor is "ABC" and five
    // zero bytes.
    std::memset(out, 0, max);
    const char* at = std::strstr(name, marker);
    if (at == nullptr)
        return;
    at += std::strlen(marker);
    for (size_t i = 0; i < max && at[i] != '\0' && at[i] != stop; ++i)
        out[i] = at[i];
}

void AppendTarget(HXLDevice* device, TargetRecord* target)
{
    // Linked at the tail so that targets keep the order in which the mappings named them. An empty
    // list gets its head set instead of a predecessor's Next.
    target->Next = nullptr;
    target->Prev = device->TargetTail;
    (device->TargetTail != nullptr ? device->TargetTail->Next : device->TargetHead) = target;
    device->TargetTail = target;
    ++device->TargetCount;
}

// The target the mapping belongs to: same OS bus and target id (a bus-1 LUN is not bus 0's).
TargetRecord* MappedTarget(HXLDevice* device, uint8_t bus, uint8_t targetId)
{
    for (TargetRecord* t = device->TargetHead; t != nullptr; t = t->Next)
        if (t->DiscTargetProperty.BusNumber == bus && t->DiscTargetProperty.TargetId == targetId)
            return t;
    return nullptr;
}

// One mapping instance of the virtual port into its target list.
void AddMapping(HXLDevice* vport, IWbemClassObject* mapping)
{
    uint8_t bus = 0, targetId = 0, lunId = 0;
    WmiGetUInt8(mapping, u"OSBus", &bus);
    WmiGetUInt8(mapping, u"OSTarget", &targetId);
    WmiGetUInt8(mapping, u"OSLUN", &lunId);
    // A mapping at bus 0, target 0 and LUN 0 is ignored.
    if (bus == 0 && targetId == 0 && lunId == 0)
        return;
    char instanceName[512] = {};
    WmiGetString(mapping, u"InstanceName", instanceName, sizeof instanceName);
    char vendor[kVendorLength], product[kProductLength];
    TextAfter(instanceName, "Ven_", '&', sizeof vendor, vendor);
    TextAfter(instanceName, "&Prod_", '\\', sizeof product, product);
    LunRecord* lun = AllocLunRecord();
    if (lun == nullptr)
        return;
    lun->LunID = lunId;
    lun->LunOSBus = bus;
    lun->LunOSTarget = targetId;
    lun->LunOSLun = lunId;
    // Builds the parts of the INQUIRY data that the instance name supplies: vendor at byte 8,
    // product at 16, and "0" as the revision at 32.
    std::memcpy(lun->LunInquiryData + 8, vendor, sizeof vendor);
    std::memcpy(lun->LunInquiryData + 16, product, sizeof product);
    std::memcpy(lun->LunInquiryData + 32, "0", 1);
    TargetRecord* target = MappedTarget(vport, bus, targetId);
    // The first LUN of a bus and target id creates the target, later ones join it.
    if (target == nullptr) {
        target = AllocTargetRecord();
        if (target == nullptr) {
            CoreFree(lun);
            return;
        }
        ZELTA_DISCTARGETPROPERTY& p = target->DiscTargetProperty;
        // The mapping instance is not read for target names, so 0xFF bytes stand in for the names
        // and the port id. GetLUNMappingInfo replaces them when the driver answers for the target.
        std::memset(p.NodeName, 0xFF, sizeof p.NodeName);
        std::memset(p.PortName, 0xFF, sizeof p.PortName);
        std::memset(p.PortId, 0xFF, sizeof p.PortId);
        p.BusNumber = bus;
        p.TargetId = targetId;
        target->TargetLoopID = 0xFFFF;
        std::memcpy(target->TargetVendorId, vendor, sizeof vendor);
        std::memcpy(target->TargetProductId, product, sizeof product);
        std::memcpy(target->TargetRevision, "0", 1);
        target->TargetAgentFlags = kAgentFlagKnown;
        target->TargetFlags = kTargetFlagQueried;
        target->TargetType = kUnknownTargetType;
        AppendTarget(vport, target);
    }
    // The target takes over the LUN record when it accepts it; a refused record is still owned
    // here and is freed. The target stays in the list either way.
    if (AddLunToTarget(target, lun) != 0)
        CoreFree(lun);
}

// Walks one LUN-mapping class for the virtual port's mappings; true when the class had instances.
bool GetNPIVLUNMappingInfo(HXLDevice* vport, const char16_t* className)
{
    // Starts from an empty list, so a walk over the second class does not add to what the first
    // one left.
    FreeDeviceTargetList(vport);
    bool found = false;
    WmiForEachInstance(DriverWmiServices(), className, [&](IWbemClassObject* mapping, uint32_t) {
        // Set before the WWPN is compared, so the result tells whether the class has instances and
        // not whether this virtual port has mappings.
        found = true;
        uint8_t wwpn[8] = {};
        WmiGetByteArray(mapping, u"WWPNVirtualPort", wwpn, sizeof wwpn);
        if (std::memcmp(wwpn, vport->DevicePortProperty.WWPN, sizeof wwpn) == 0)
            AddMapping(vport, mapping);
        return true;
    });
    vport->DeviceNodeProperty.InterfaceType = kInterfaceNPIV;
    return found;
}

uint32_t GetLUNMappingInfo(HXLDevice* vport)
{
    // These fields were copied from the physical port and still point at its targets. They are
    // reset before GetNPIVLUNMappingInfo frees the virtual port's list, which would otherwise free
    // the physical port's targets.
    vport->TargetCount = 0;
    vport->TargetHead = vport->TargetTail = nullptr;
    const uint8_t* w = vport->DevicePortProperty.WWPN;
    CoreLogMessage(LOG_LEVEL_DEBUG, "GetLUNMappingInfo: HBA WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x\n", w[0],
                   w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    // The second class is tried just when the first has no instances for any port. Targets found
    // through it keep the values taken from the mapping, as the driver is not asked about them.
    if (!GetNPIVLUNMappingInfo(vport, kLunMapping)) {
        GetNPIVLUNMappingInfo(vport, kLunMappingEx);
        return 0;
    }
    // Target discovery is always on: each target the mappings named is completed from the driver.
    static_assert(sizeof(HXLDiscTargetProperty) == sizeof(ZELTA_DISCTARGETPROPERTY));
    for (TargetRecord* target = vport->TargetHead; target != nullptr; target = target->Next) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetLUNMappingInfo: Total targets=%d\n", static_cast<int>(vport->TargetCount));
        HXLDiscTargetProperty property{};
        const uint32_t status =
            HXGetDiscTargetProperty(vport->DeviceHandle, 0, target->DiscTargetProperty.TargetId, 0, &property);
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetLUNMappingInfo: HXGetDiscTargetProperty() return 0x%x (%s)\n", status,
                       HXGetErrorString(status));
        // A failed query leaves the target with its mapped values and does not stop the others.
        if (status != HX_STATUS_SUCCESS)
            continue;
        std::memcpy(&target->DiscTargetProperty, &property, sizeof property);
        QueryNPIVTargetInformation(vport, target);
    }
    return 0;
}

// The names are borrowed from the entry being read, which therefore has to outlive the call;
// AppendVirtualPortRecord copies their bytes.
struct VirtualPortIdentity {
    const uint8_t* WWNN;
    const uint8_t* WWPN;
    uint32_t FCId;
    uint32_t QoSType;
    uint32_t QoSValue;
};

// A copy of the physical port's record for one of its virtual ports, appended to DeviceList.
uint32_t AppendVirtualPortRecord(HXLDevice* physical, const VirtualPortIdentity& id, uint32_t index,
                                 const char* duplicateLine)
{
    HXLDevice* vport = AllocHXLDevice();
    if (vport == nullptr) {
        CoreLogMessage(LOG_LEVEL_ERROR, "CreateVPortInfo: Error allocating memory for pNewDevice");
        return 1;
    }
    // A flat copy: instance number, handle and limits carry over, and VPortSlots points at the
    // same buffers as the physical record. What belongs to the virtual port alone is overwritten
    // in the lines below.
    std::memcpy(vport, physical, sizeof(HXLDevice));
    std::memcpy(vport->DeviceNodeProperty.WWNN, id.WWNN, 8);
    std::memcpy(vport->DevicePortProperty.WWPN, id.WWPN, 8);
    // The 24-bit FC address is stored highest byte first: 0x010203 becomes 01 02 03.
    vport->DevicePortProperty.PortId[0] = static_cast<uint8_t>(id.FCId >> 16);
    vport->DevicePortProperty.PortId[1] = static_cast<uint8_t>(id.FCId >> 8);
    vport->DevicePortProperty.PortId[2] = static_cast<uint8_t>(id.FCId);
    vport->DeviceNodeProperty.InterfaceType = kInterfaceNPIV;
    vport->DeviceNodeProperty.VPortId = static_cast<uint16_t>(index);
    vport->QoSType = id.QoSType;
    vport->QoSValue = id.QoSValue;
    // The physical port's polling history does not apply to the new record, so its counters start
    // at zero.
    vport->LastIOCount = vport->LastMegabyteCount = vport->LastPollTime = 0;
    vport->Next = nullptr;
    vport->Prev = nullptr;
    GetLUNMappingInfo(vport);
    // The list takes over an accepted record. A duplicate is closed and freed, yet the result
    // stays 0, so the walk goes on; just the failed allocation above ends it.
    if (AddDeviceToDeviceList(vport) != 0) {
        CoreLogMessage(LOG_LEVEL_WARNING, duplicateLine, static_cast<int>(vport->DeviceNumber));
        CloseAndFreeHXLDevice(vport);
    }
    return 0;
}

uint32_t CreateVPortInfo(HXLDevice* physical, const VirtualPortEntry& entry, uint32_t index)
{
    uint8_t* slot = physical->VPortSlots[index];
    if (slot != nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CreateVPortInfo: the data at index %d is %d\n", static_cast<int>(index),
                       slot[0]);
        // Storing the name also takes the slot, so the next search for a free id moves past it.
        std::memcpy(slot, entry.WWPN, 8);
    }
    // PortPriority packs two values: bit 7 is the QoS type and the low seven bits the value, so
    // 0x85 means type 1 with value 5.
    const VirtualPortIdentity id = {entry.WWNN, entry.WWPN, entry.FCId, (entry.PortPriority >> 7) & 1u,
                                    entry.PortPriority & 0x7Fu};
    return AppendVirtualPortRecord(physical, id, index, "Duplicate device found: Instance = (%d)\n");
}

// A virtual port as Windows lists it, when the driver's own class has no record of the port: the
// index is the number in its name, the QoS tag sits in name elements 48 to 55.
uint32_t CreateVPortInfoFromMsfc(HXLDevice* physical, const MSFCVirtualPortEntry& entry)
{
    // One element longer than the source and zeroed, since NumberAfterLastDash reads up to a
    // terminator that the fixed-length name may lack.
    char16_t name[kVirtualNameLength + 1] = {};
    std::memcpy(name, entry.VirtualName, kVirtualNameLength * sizeof(char16_t));
    int32_t index = NumberAfterLastDash(name);
    if (index < 0)
        index = 0;
    uint8_t tag[sizeof kVPortQoSTag];
    for (uint32_t i = 0; i < sizeof tag / 2; ++i) {
        // Each name element holds two tag bytes, the low one first: 0x4241 gives 0x41 and then
        // 0x42.
        tag[2 * i] = static_cast<uint8_t>(entry.VirtualName[kQoSTagFirstElement + i]);
        tag[2 * i + 1] = static_cast<uint8_t>(entry.VirtualName[kQoSTagFirstElement + i] >> 8);
    }
    // An id beyond the table skips this virtual port alone; returning 0 lets the rest be read.
    if (index >= static_cast<int32_t>(kLegacyVPortSlots)) {
        CoreLogMessage(LOG_LEVEL_WARNING, "VNWmiGetVPortInfo: vp_id out of range (valid range: 0 - %d)\n",
                       static_cast<int>(kLegacyVPortSlots));
        return 0;
    }
    // The QoS type and value start out as those of the physical port.
    VirtualPortIdentity id = {entry.WWNN, entry.WWPN, entry.FCId, physical->QoSType, physical->QoSValue};
    uint8_t* slot = physical->VPortSlots[index];
    // The id in the name is honoured while its slot is free. When it is taken, the virtual port
    // gets the next free id, so two names never share a slot.
    if (slot != nullptr && slot[0] == kFreeSlotByte) {
        std::memcpy(slot, entry.WWPN, 8);
    } else {
        index = HXFindAvailableVirtualPortID(static_cast<uint16_t>(physical->DeviceNumber));
        if (index == -1) {
            CoreLogMessage(LOG_LEVEL_ERROR, "VNWmiGetVPortInfo: Maximum VPort capacity reached or bad HBA index.\n");
            return 0;
        }
        if (index < static_cast<int32_t>(kLegacyVPortSlots) && physical->VPortSlots[index] != nullptr)
            std::memcpy(physical->VPortSlots[index], entry.WWPN, 8);
        if (tag[0] == kVPortQoSTag[0] && tag[3] != 0)
            id.QoSValue = 1;
    }
    return AppendVirtualPortRecord(physical, id, static_cast<uint32_t>(index),
                                   "VNWmiGetVPortINfo: Duplicate device found: Instance = (%d)\n");
}

// The vPort index of an entry, or -1 when it has no usable one.
int32_t VPortIndexOf(HXLDevice* device, const VirtualPortEntry& entry, uint32_t slots)
{
    // A driver with index support gives the id itself. Index 0 is not a virtual port, and one at
    // or above the allocated slots would have no buffer.
    if (device->VpIndexSupported != 0)
        return (entry.VpIndex == 0 || entry.VpIndex >= slots) ? -1 : entry.VpIndex;
    // For older drivers the entries are numbered by free slot in the order they are read. This
    // works because CreateVPortInfo fills the slot before the next entry is looked at. The number
    // in the name is used when no slot is free.
    int32_t index = HXFindAvailableVirtualPortID(static_cast<uint16_t>(device->DeviceNumber));
    if (index == -1) {
        index = NumberAfterLastDash(entry.VirtualName);
        if (index == -1) {
            CoreLogMessage(LOG_LEVEL_ERROR, "VNWmiGetVPortInfo: Maximum VPort capacity reached or bad HBA index.\n");
            return -1;
        }
    }
    return (index < 0 || index >= static_cast<int32_t>(kLegacyVPortSlots)) ? -1 : index;
}

// One physical port's virtual ports; 0, or the status that ends the walk.
uint32_t ReadPortVirtualPorts(IWbemServices* services, HXLDevice* device)
{
    uint32_t slots = VirtualPortSlotCount(device);
    // The slots have to exist before any entry is read, because both the search for a free id and
    // the storing of names work on them.
    if (!AllocateVPortSlots(device, slots)) {
        CoreLogMessage(LOG_LEVEL_ERROR, "VNWmiGetVPortInfo: Memory allocation error for VPortArray, returning...");
        return 1;
    }
    uint32_t index = 0;
    uint32_t status = HXGetHBAAPIIndexUsingHXLIndex(device->DeviceNumber, &index, device->DevicePortProperty.WWPN, 1);
    if (status != 0) {
        CoreLogMessage(LOG_LEVEL_ERROR, "VNWmiGetVPortInfo: HXGetHBAAPIIndexUsingHXLIndex failed!");
        FreeVPortSlots(device, slots);
        return status;
    }
    NPIVAttributesRecord attributes;
    // The driver's own class comes first and also enters the VSANs. When it cannot be read, the
    // port's virtual ports are taken from the list Windows keeps.
    if (!VNWmiGetPPAttributes(services, index, device, &attributes)) {
        MSFCNPIVAttributesRecord msfc{};
        if (!VNWmiMSFCGetPPAttributes(services, index, device->DevicePortProperty.WWPN, &msfc)) {
            CoreLogMessage(LOG_LEVEL_DEBUG,
                           "VNWmiGetVPortInfo: Error retrieving pFibrePortNPIVAttributes (NULL) for HBA %u\n",
                           device->DeviceNumber);
            // Failing to read both classes is not an error for the walk: the port is left without
            // virtual ports and its slots stay allocated and free.
            return 0;
        }
        if (msfc.NumberVirtualPorts == 0)
            CoreLogMessage(LOG_LEVEL_DEBUG, "VNWmiGetVPortInfo: No virtual ports found for HBA %u\n",
                           device->DeviceNumber);
        for (const MSFCVirtualPortEntry& entry : msfc.Entries)
            if (CreateVPortInfoFromMsfc(device, entry) != 0)
                return 1;
        return 0;
    }
    if (attributes.NumberVirtualPorts == 0)
        CoreLogMessage(LOG_LEVEL_DEBUG, "VNWmiGetVPortInfo: No virtual ports found for HBA %u\n", device->DeviceNumber);
    for (const VirtualPortEntry& entry : attributes.Entries) {
        int32_t vportIndex = VPortIndexOf(device, entry, slots);
        if (vportIndex >= 0 && CreateVPortInfo(device, entry, static_cast<uint32_t>(vportIndex)) != 0)
            return 1;
    }
    return 0;
}

// The driver's NPIV version record of a listed port; false when it cannot be read.
bool ReadVersionOfInstance(uint32_t instance, const char* caller, const char* openFailure,
                           NPIVVersionRecord* version)
{
    uint32_t status = 0;
    // Inside VNWmiGetVPortInfo the connection is already open, and opened stays false. Closing it
    // here would then pull it from under the walk.
    bool opened = OpenDriverWmi(openFailure, &status);
    if (status != 0)
        return false;
    bool read = false;
    HXLDevice* device = FindDeviceByInstance(instance);
    uint32_t index = 0;
    if (device == nullptr)
        CoreLogMessage(LOG_LEVEL_ERROR, "%s: Adapter not found!", caller);
    else if (HXGetHBAAPIIndexUsingHXLIndex(instance, &index, device->DevicePortProperty.WWPN, 1) != 0)
        CoreLogMessage(LOG_LEVEL_ERROR, "%s: HXGetHBAAPIIndexUsingHXLIndex failed!", caller);
    else
        read = VNWmiGetPPAttributesVersionInfo(DriverWmiServices(), index, version);
    if (opened)
        WmiUninit();
    if (device == nullptr)
        return false;
    // An unreadable record still returns true, with version 0. The callers treat that as an old
    // driver: no index support, and kLegacyVPortSlots as the maximum.
    if (!read)
        *version = {};
    return true;
}

// Opens the driver-class connection for a walk over the ports; 1 (logged) when it cannot.
uint32_t OpenForWalk(const char* caller)
{
    // Does not tell whether it opened the connection; the walks that use it call WmiUninit at
    // their end.
    if (DriverWmiServices() != nullptr)
        return 0;
    uint32_t status = WmiInit();
    if (status == 0)
        return 0;
    CoreLogMessage(LOG_LEVEL_ERROR, "%s: Error initializing (WmiInit() returned %d).\n", caller,
                   static_cast<int>(status));
    return 1;
}

// The SNIA adapter whose port 0 carries the WWPN (the library's start-up loaded the HBA API).
uint32_t SniaAdapterIndexOf(const uint8_t* wwpn, uint32_t* index)
{
    const HBA_UINT32 adapters = HBA_GetNumberOfAdapters();
    for (HBA_UINT32 i = 0; i < adapters; ++i) {
        char name[256] = {};
        if (HBA_GetAdapterName(i, name) != HBA_STATUS_OK) {
            CoreLogMessage(LOG_LEVEL_DEBUG,
                           "HXGetHBAAPIIndexUsingHXLIndex: Unable to get the adapter name from the specified adapter "
                           "number:  %d.\n",
                           static_cast<int>(i));
            // An adapter that cannot be named or opened is skipped, so one bad adapter does not
            // hide the one wanted.
            continue;
        }
        HBA_HANDLE handle = HBA_OpenAdapter(name);
        if (handle == 0) {
            CoreLogMessage(LOG_LEVEL_ERROR, "Unable to open the specified adapter:  %s, number:  %d.\n", name,
                           static_cast<int>(i));
            continue;
        }
        HBA_PORTATTRIBUTES attributes{};
        bool match = HBA_GetAdapterPortAttributes(handle, 0, &attributes) == HBA_STATUS_OK &&
                     std::memcmp(attributes.PortWWN.wwn, wwpn, 8) == 0;
        // Closed before the match is looked at, so the handle is released on both ways out of this
        // step.
        HBA_CloseAdapter(handle);
        if (match) {
            *index = i;
            return 0;
        }
    }
    CoreLogMessage(LOG_LEVEL_ERROR, "HXGetHBAAPIIndexUsingHXLIndex: Could not find a match using the wwpn passed.");
    return 1;
}

// The records as a walk over the driver's classes left them: each WWPN, with its port id when asked.
void LogDeviceListWwpns(const HXLDeviceListHeader* list, bool withPortId)
{
    for (const HXLDevice* device = list == nullptr ? nullptr : list->First; device != nullptr; device = device->Next) {
        const uint8_t* w = device->DevicePortProperty.WWPN;
        const uint8_t* id = device->DevicePortProperty.PortId;
        if (withPortId)
            CoreLogMessage(LOG_LEVEL_DEBUG, "WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x port id %02x%02x%02x", w[0],
                           w[1], w[2], w[3], w[4], w[5], w[6], w[7], id[0], id[1], id[2]);
        else
            CoreLogMessage(LOG_LEVEL_DEBUG, "WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", w[0], w[1], w[2], w[3],
                           w[4], w[5], w[6], w[7]);
    }
}

}  // namespace

VsanEntry GetVsanEntry(const HXLDevice* device, uint32_t vfid)
{
    // The table is a byte array, so entries are copied out and not accessed in place: VFID 10
    // starts at byte 160. A VFID beyond the table gives an all-zero entry, which reads as unused.
    VsanEntry entry{};
    if (vfid < kVsanEntries)
        std::memcpy(&entry, device->VsanBitmap + vfid * sizeof(VsanEntry), sizeof entry);
    return entry;
}

void SetVsanEntry(HXLDevice* device, uint32_t vfid, const VsanEntry& entry)
{
    if (vfid < kVsanEntries)
        std::memcpy(device->VsanBitmap + vfid * sizeof(VsanEntry), &entry, sizeof entry);
}

int32_t CreateUservSANs()
{
    // The user's list is rebuilt from nothing, so vSANs of an earlier run do not remain.
    FreeUserVSANList();
    int32_t result = 0;
    for (const HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next) {
        if (IsVirtualPortRecord(d))
            continue;
        // Starts at 1 because VFID 0 marks an unused entry and so cannot be told from an empty
        // one.
        for (int32_t vsan = 1; vsan < kUserVsanLimit; ++vsan) {
            const VsanEntry entry = GetVsanEntry(d, static_cast<uint32_t>(vsan));
            if (entry.VFID == 0)
                continue;
            int32_t ids[kUserVsanSlots];
            std::fill(std::begin(ids), std::end(ids), kUserVsanFreeSlot);
            uint32_t count = 0;
            for (uint32_t n = 0; n < kLegacyVPortSlots; ++n)
                if ((entry.VPortBitmap[n / 8] & (1u << (n % 8))) != 0)
                    ids[count++] = static_cast<int32_t>(n);
            // The first call lists the vSAN, the second binds its virtual ports; a priority the
            // list cannot hold (above 7) leaves the vSAN out.
            const int32_t listed = AddUserVSANParameters(vsan, entry.SanPriority, ids, 0);
            // Running out of memory is the one failure reported, and the walk still tries the
            // remaining vSANs.
            if (listed == kUserVsanStatusNoMemory)
                result = listed;
            if (listed == 0 && count > 0)
                AddUserVSANParameters(vsan, entry.SanPriority, ids, kUserVsanBind);
        }
    }
    return result;
}

uint32_t HXGetHBAAPIIndexUsingHXLIndex(uint32_t, uint32_t* index, const uint8_t* wwpn, uint32_t bWMI)
{
    // Two numberings are served: zero asks for the adapter's index in the HBA API, anything else
    // for its instance index in the driver's WMI class. The port is identified by WWPN in both, so
    // the instance number is not used.
    if (bWMI == 0)
        return SniaAdapterIndexOf(wwpn, index);
    bool opened = false;
    if (DriverWmiServices() == nullptr) {
        uint32_t status = WmiInit();
        if (status != 0) {
            CoreLogMessage(LOG_LEVEL_ERROR,
                           "HXGetHBAAPIIndexUsingHXLIndex: Error initializing (WmiInit() returned %d)\n",
                           static_cast<int>(status));
            return 1;
        }
        opened = true;
    }
    *index = GetWMIIndex(DriverWmiServices(), wwpn);
    // Status 0 means that the lookup could be made. A WWPN that matched nothing shows as
    // kNoWmiIndex in the index.
    if (opened)
        WmiUninit();
    return 0;
}

uint32_t IsVpIndexForVFCSupported(uint32_t instance)
{
    NPIVVersionRecord version{};
    if (!ReadVersionOfInstance(instance, "IsVpIndexForVFCSupported",
                               "IsVpIndexForVFCSupported: Error initializing WMI (Init returned %d).\n", &version))
        return 0;
    if (version.Version >= 2)
        return 1;
    CoreLogMessage(LOG_LEVEL_DEBUG, "IsVpIndexForVFCSupported: running old driver for adapter %d\n",
                   static_cast<int>(instance));
    return 0;
}

// Three outcomes: 0 when WMI or the adapter is not available, kLegacyVPortSlots for a driver below
// version 2, else the driver's own number, not yet halved for the operating system.
uint32_t HXGetMaxVports(uint32_t instance)
{
    NPIVVersionRecord version{};
    if (!ReadVersionOfInstance(instance, "HXGetMaxVports", "HXGetMaxVports: Error initializing WMI (Init returned %d)",
                               &version))
        return 0;
    if (version.Version < 2)
        return kLegacyVPortSlots;
    CoreLogMessage(LOG_LEVEL_DEBUG, "HXGetMaxVports: New driver. MaxVports = %d", static_cast<int>(version.MaxVports));
    return version.MaxVports;
}

int16_t HXFindAvailableVirtualPortID(uint16_t instance)
{
    // The device number is cut to 16 bits for the comparison, to match the width of the parameter.
    HXLDevice* device = FirstDevice(
        [](const HXLDevice* d, uint32_t key) { return static_cast<uint16_t>(d->DeviceNumber) == key; }, instance);
    if (device != nullptr) {
        // With index support id 0 is not used, so the search starts at 1.
        uint32_t first = device->VpIndexSupported != 0 ? 1 : 0;
        uint32_t end = UsableVPortSlotCount(device);
        for (uint32_t slot = first; slot < end; ++slot) {
            if (device->VPortSlots[slot] != nullptr && device->VPortSlots[slot][0] == kFreeSlotByte) {
                CoreLogMessage(LOG_LEVEL_DEBUG, "HXFindAvailableVirtualPortID: Found available slot %d\n",
                               static_cast<int>(slot));
                // The slot is found but not reserved. The caller has to store a name in it before
                // asking again, or the same id is returned.
                return static_cast<int16_t>(slot);
            }
        }
    }
    CoreLogMessage(LOG_LEVEL_WARNING, "HXFindAvailableVirtualPortID: No matching HBA found, returning -1");
    // A port without a free slot ends here as well, so -1 does not mean just an unknown instance.
    return -1;
}

uint32_t VNWmiGetVPortInfo()
{
    if (OpenForWalk("VNWmiGetVPortInfo") != 0)
        return 1;
    uint32_t result = 0;
    HXLDeviceListHeader* list = GetDeviceList();
    for (HXLDevice* device = list == nullptr ? nullptr : list->First; device != nullptr && result == 0;
         device = device->Next) {
        if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "VNWmiGetVPortInfo: Current adapter port %d (%s) in maintenance mode",
                           static_cast<int>(device->DeviceNumber), PortModelText(device).Text);
            continue;
        }
        // The limits are read before the virtual ports, because the slot handling depends on them
        // and each virtual-port record copies them from this one.
        device->VpIndexSupported = IsVpIndexForVFCSupported(device->DeviceNumber);
        if (device->VpIndexSupported == 1)
            device->MaxVports = HXGetMaxVports(device->DeviceNumber);
        device->VPortDataRead = 1;
        // New records are added to the same list this loop walks. Skipping virtual ones keeps them
        // from being read as if they had virtual ports of their own.
        if (!IsVirtualPortRecord(device))
            result = ReadPortVirtualPorts(DriverWmiServices(), device);
    }
    LogDeviceListWwpns(list, true);
    WmiUninit();
    return result;
}

uint32_t HXVsanGetBitmap(uint32_t deviceHandle, uint8_t* bitmap)
{
    CoreLogMessage(LOG_LEVEL_DEBUG, "HXVsanGetBitmap: Enter...");
    uint32_t status = 0;
    bool opened = OpenDriverWmi("HXVsanGetBitmap: Error initializing WMI (Init returned %d).\n", &status);
    if (status != 0)
        return 1;
    uint32_t result = 0;
    uint32_t index = 0;
    HXLDevice* device = FindDeviceByHandle(deviceHandle);
    if (device == nullptr) {
        CoreLogMessage(LOG_LEVEL_ERROR, "HXVsanGetBitmap: Could not locate a matching adapter, returning!");
        result = 1;
    } else if ((result = HXGetHBAAPIIndexUsingHXLIndex(device->DeviceNumber, &index, device->DevicePortProperty.WWPN,
                                                        1)) != 0) {
        CoreLogMessage(LOG_LEVEL_ERROR, "HXVsanGetBitmap: HXGetHBAAPIIndexUsingHXLIndex failed!");
    } else {
        IWbemClassObject* out = WmiExecMethodOnInstance(DriverWmiServices(), kNpivMethods, index, u"VNGetVFIDBitMap");
        // Preset to failure, so the bitmap is copied just when the method ran and reported 0.
        // Otherwise the caller's buffer is left alone and the result is still 0, which is why
        // VNWmiGetVSANInfo passes a zeroed one. The buffer needs kVfidBitmapSize bytes, one bit
        // for each of the 4096 VFIDs.
        uint32_t methodStatus = 1;
        if (out != nullptr && WmiGetUInt32(out, u"Status", &methodStatus) && methodStatus == 0)
            WmiGetByteArray(out, u"VFIDBitmap", bitmap, kVfidBitmapSize);
        if (out != nullptr)
            out->Release();
        CoreLogMessage(LOG_LEVEL_DEBUG, "HXVsanGetBitmap: Returned 0 ");
    }
    if (opened)
        WmiUninit();
    return result;
}

uint32_t VNWmiGetVSANInfo()
{
    CoreLogMessage(LOG_LEVEL_DEBUG, "Inside VNWmiGetVSANInfo");
    if (OpenForWalk("VNWmiGetVSANInfo") != 0)
        return 1;
    uint32_t result = 0;
    HXLDeviceListHeader* list = GetDeviceList();
    for (HXLDevice* device = list == nullptr ? nullptr : list->First; device != nullptr && result == 0;
         device = device->Next) {
        if (IsVirtualPortRecord(device))
            continue;
        if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "VNWmiGetVSANInfo: Current adapter port %d (%s) in maintenance mode",
                           static_cast<int>(device->DeviceNumber), PortModelText(device).Text);
            continue;
        }
        // Cleared first, since the entries are built up by setting bits and an older table would
        // show through.
        std::memset(device->VsanBitmap, 0, sizeof device->VsanBitmap);
        uint32_t index = 0;
        result = HXGetHBAAPIIndexUsingHXLIndex(device->DeviceNumber, &index, device->DevicePortProperty.WWPN, 1);
        if (result != 0) {
            CoreLogMessage(LOG_LEVEL_ERROR, "VNWmiGetVSANInfo: HXGetHBAAPIIndexUsingHXLIndex failed!");
            break;
        }
        NPIVAttributesRecord attributes;
        // Called for its effect on the VSAN table; the attributes themselves are not used. It runs
        // before the bitmap is read, so entries with virtual ports and priorities are in place
        // first.
        VNWmiGetPPAttributes(DriverWmiServices(), index, device, &attributes);
        uint8_t bitmap[kVfidBitmapSize] = {};
        result = HXVsanGetBitmap(device->DeviceHandle, bitmap);
        if (result != 0)
            break;
        for (uint32_t vfid = 0; vfid < kVsanEntries; ++vfid) {
            uint32_t word = 0;
            std::memcpy(&word, bitmap + 4 * (vfid / 32), 4);  // little-endian host
            VsanEntry entry = GetVsanEntry(device, vfid);
            // Bits run from the highest down within each 32-bit word, so VFID 33 is bit 30 of word
            // 1. Just VFIDs without an entry are added, with priority 0, so what the virtual ports
            // supplied is kept.
            if ((word & (1u << (31 - vfid % 32))) != 0 && entry.VFID == 0) {
                entry.VFID = vfid;
                entry.SanPriority = 0;
                SetVsanEntry(device, vfid, entry);
            }
        }
    }
    LogDeviceListWwpns(list, false);
    WmiUninit();
    return result;
}
