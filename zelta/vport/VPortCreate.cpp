// The Windows Fibre Channel NPIV classes (MSFC_): a port's virtual ports as Windows lists them,
// and the driver's create and remove methods behind HXVportCreate and HXVportdelete.
#include <cstdio>
#include <cstring>
#include <functional>

#include "CoreLog.h"
#include "vport/NpivClasses.h"
#include "vport/VPortServices.h"
#include "vport/WmiClient.h"

namespace {

const char16_t kMsfcAttributes[] = u"MSFC_FibrePortNPIVAttributes";
const char16_t kMsfcMethods[] = u"MSFC_FibrePortNPIVMethods";
constexpr uint8_t kFreeSlot[8] = {kFreeSlotByte, kFreeSlotByte, kFreeSlotByte, kFreeSlotByte,
                                  kFreeSlotByte, kFreeSlotByte, kFreeSlotByte, kFreeSlotByte};

void ReadMsfcEntry(IWbemClassObject* object, MSFCVirtualPortEntry* entry)
{
    *entry = {};
    WmiGetUInt32(object, u"Status", &entry->Status);
    WmiGetUInt32(object, u"FCId", &entry->FCId);
    WmiGetByteArray(object, u"WWPN", entry->WWPN, sizeof entry->WWPN);
    WmiGetByteArray(object, u"WWNN", entry->WWNN, sizeof entry->WWNN);
    WmiGetByteArray(object, u"FabricWWN", entry->FabricWWN, sizeof entry->FabricWWN);
    uint32_t name[kMsfcVirtualNameLength] = {};
    WmiGetUInt32Array(object, u"VirtualName", name, sizeof name);
    for (uint32_t i = 0; i < kMsfcVirtualNameLength; ++i)
        entry->VirtualName[i] = static_cast<char16_t>(name[i]);
}

bool SlotIsFree(const uint8_t* slot) { return slot == nullptr || slot[0] == kFreeSlotByte; }

// The methods instance named like the port's attributes instance; the method's inputs are set by
// the caller's routine.
WmiMethodStep CallPortMethod(IWbemServices* services, const MSFCNPIVAttributesRecord& record, LPCWSTR method,
                             std::function<bool(IWbemClassObject*)> inputs, uint32_t* status)
{
    WmiMethodCall call;
    call.ClassName = kMsfcMethods;
    call.Method = method;
    call.InstanceName = record.InstanceName;
    call.Inputs = std::move(inputs);
    IWbemClassObject* outputs = nullptr;
    WmiMethodStep step = WmiCallMethod(services, call, &outputs);
    if (step == WmiMethodStep::Done) {
        *status = 1;
        if (!WmiGetUInt32(outputs, u"Status", status))
            step = WmiMethodStep::Exec;
        outputs->Release();
    }
    return step;
}

}  // namespace

void MakeVirtualPortName(int16_t vportId, uint16_t (&name)[kMsfcVirtualNameLength])
{
    std::memset(name, 0, sizeof name);
    char text[kVirtualNameLength] = {};
    std::snprintf(text, sizeof text, "VantorVirtualPort-%d", static_cast<int>(vportId));
    for (uint32_t i = 0; text[i] != '\0'; ++i)
        name[i] = static_cast<uint8_t>(text[i]);
    for (uint32_t i = 0; i < sizeof kVPortQoSTag / 2; ++i)
        name[kQoSTagFirstElement + i] =
            static_cast<uint16_t>(kVPortQoSTag[2 * i] | static_cast<uint16_t>(kVPortQoSTag[2 * i + 1]) << 8);
}

bool VNWmiMSFCGetPPAttributes(IWbemServices* services, uint32_t, const uint8_t* wwpn, MSFCNPIVAttributesRecord* out)
{
    bool found = false;
    bool read = false;
    uint32_t objects = 0;
    WmiForEachInstance(services, kMsfcAttributes, [&](IWbemClassObject* port, uint32_t) {
        ++objects;
        MSFCNPIVAttributesRecord record{};
        WmiGetString(port, u"InstanceName", record.InstanceName, sizeof record.InstanceName);
        WmiGetUInt32(port, u"NumberVirtualPorts", &record.NumberVirtualPorts);
        WmiGetByteArray(port, u"WWPN", record.WWPN, sizeof record.WWPN);
        if (std::memcmp(record.WWPN, wwpn, 8) != 0)
            return true;
        found = true;
        WmiGetByteArray(port, u"WWNN", record.WWNN, sizeof record.WWNN);
        CoreLogMessage(LOG_LEVEL_DEBUG, "Physical HBA WWPN      : ");
        HexDumpWWN(record.WWPN);
        CoreLogMessage(LOG_LEVEL_DEBUG, "Physical HBA WWNN      : ");
        HexDumpWWN(record.WWNN);
        if (record.NumberVirtualPorts == 0) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "\nThere are no virtual ports \n");
            *out = std::move(record);
            read = true;
            return false;
        }
        record.Entries.resize(record.NumberVirtualPorts > kMaxVirtualPortSlots ? kMaxVirtualPortSlots
                                                                              : record.NumberVirtualPorts);
        uint32_t elements = 0;
        WmiForEachEmbedded(port, u"VirtualPorts", &elements, [&](IWbemClassObject* vport, uint32_t i) {
            if (i < record.Entries.size())
                ReadMsfcEntry(vport, &record.Entries[i]);
        });
        if (elements != 0 && elements != record.NumberVirtualPorts) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "NumberVirtualPorts %d is different from number of elements in com array %d\n",
                           static_cast<int>(record.NumberVirtualPorts), static_cast<int>(elements));
            return false;
        }
        *out = std::move(record);
        read = true;
        return false;
    });
    CoreLogMessage(LOG_LEVEL_DEBUG, "Number of objects that can be enumerated %d\n", static_cast<int>(objects));
    return found && read;
}

uint32_t VNWmiMSFCGetVPortCount(IWbemServices* services, uint32_t index, const uint8_t* wwpn, uint32_t* count)
{
    MSFCNPIVAttributesRecord record{};
    if (!VNWmiMSFCGetPPAttributes(services, index, wwpn, &record))
        return 1;
    *count = record.NumberVirtualPorts;
    return 0;
}

uint32_t VNWmiMSFCCreateVP(IWbemServices* services, uint32_t index, const uint8_t* physicalWwpn, const uint8_t* wwnn,
                           const uint8_t* wwpn, int16_t vportId)
{
    MSFCNPIVAttributesRecord record{};
    if (!VNWmiMSFCGetPPAttributes(services, index, physicalWwpn, &record)) {
        CoreLogMessage(LOG_LEVEL_WARNING, "Could not find adapter attributes");
        return 1;
    }
    uint16_t name[kMsfcVirtualNameLength];
    MakeVirtualPortName(vportId, name);
    const uint8_t tag[16] = {};
    uint32_t status = 1;
    WmiMethodStep step = CallPortMethod(
        services, record, u"CreateVirtualPort",
        [&](IWbemClassObject* in) {
            // The WWPN is stored twice: the second store replaces the first with the same bytes.
            return WmiPutByteArray(in, u"WWPN", wwpn, 8) && WmiPutByteArray(in, u"WWPN", wwpn, 8) &&
                   WmiPutByteArray(in, u"WWNN", wwnn, 8) && WmiPutByteArray(in, u"Tag", tag, sizeof tag) &&
                   WmiPutUInt16Array(in, u"VirtualName", name, kMsfcVirtualNameLength);
        },
        &status);
    if (step == WmiMethodStep::NoInstances) {
        CoreLogMessage(LOG_LEVEL_ERROR, "VNWmiMSFCCreateVP: pnamespace->CreateInstanceEnum failed!\n");
        return 1;
    }
    if (step == WmiMethodStep::NoMatch) {
        CoreLogMessage(LOG_LEVEL_WARNING, "Could not match adapter WWPN with WMI index");
        return 1;
    }
    if (step != WmiMethodStep::Done)
        return 1;
    if (status != 0) {
        CoreLogMessage(LOG_LEVEL_ERROR, "VNWmiMSFCCreateVP: Create VP failed with status %d.\n",
                       static_cast<int>(status));
        return 1;
    }
    CoreLogMessage(LOG_LEVEL_DEBUG, "VNWmiMSFCCreateVP: Create VP succeeded.");
    return 0;
}

uint32_t VNWmiMSFCRemoveVP(IWbemServices* services, uint32_t index, const uint8_t* physicalWwpn,
                           const uint8_t* vportWwpn)
{
    MSFCNPIVAttributesRecord record{};
    if (!VNWmiMSFCGetPPAttributes(services, index, physicalWwpn, &record) || record.NumberVirtualPorts == 0) {
        CoreLogMessage(LOG_LEVEL_WARNING, "VNWmiMSFCRemoveVP: No virtual ports found.");
        return 1;
    }
    int32_t entry = -1;
    for (size_t i = 0; i < record.Entries.size() && entry < 0; ++i)
        if (std::memcmp(record.Entries[i].WWPN, vportWwpn, 8) == 0)
            entry = static_cast<int32_t>(i);
    CoreLogMessage(LOG_LEVEL_DEBUG, "VNWmiMSFCRemoveVP: index retrieved - %d\n", static_cast<int>(entry));
    if (entry < 0) {
        CoreLogMessage(LOG_LEVEL_WARNING, "VNWmiMSFCRemoveVP: Invalid index retrieved, returning...");
        return 1;
    }
    const uint8_t* wwpn = record.Entries[static_cast<size_t>(entry)].WWPN;
    uint32_t status = 1;
    WmiMethodStep step = CallPortMethod(
        services, record, u"RemoveVirtualPort",
        [&](IWbemClassObject* in) { return WmiPutByteArray(in, u"WWPN", wwpn, 8); }, &status);
    struct StepLine {
        WmiMethodStep Step;
        const char* Line;
    };
    static constexpr StepLine kStepLines[] = {
        {WmiMethodStep::Relpath, "VNWmiMSFCRemoveVP:Unable to get the  __Relpath\n"},
        {WmiMethodStep::ClassObject, "VNWmiMSFCRemoveVP:: Unable to get the  ClassPath\n"},
        {WmiMethodStep::Signature, "VNWmiMSFCRemoveVP:: Unable to get the  MethodName!"},
        {WmiMethodStep::Spawn, "VNWmiMSFCRemoveVP:: Unable to spawn instance!"},
    };
    if (step == WmiMethodStep::NoInstances || step == WmiMethodStep::NoMatch) {
        CoreLogMessage(LOG_LEVEL_WARNING, "VNWmiMSFCRemoveVP: Could not match adapterIndex with WMI index");
        return 1;
    }
    for (const StepLine& line : kStepLines)
        if (line.Step == step)
            CoreLogMessage(LOG_LEVEL_ERROR, "%s", line.Line);
    if (step != WmiMethodStep::Done)
        return 1;
    CoreLogMessage(LOG_LEVEL_DEBUG, "HBAStatus            : %d \n", static_cast<int>(status));
    if (status != 0) {
        CoreLogMessage(LOG_LEVEL_ERROR, "Remove VP failed with status %d\n", static_cast<int>(status));
        return 1;
    }
    return 0;
}

namespace {

bool ListsVirtualPort(const MSFCNPIVAttributesRecord& record, const uint8_t* wwpn)
{
    for (const MSFCVirtualPortEntry& entry : record.Entries)
        if (std::memcmp(entry.WWPN, wwpn, 8) == 0)
            return true;
    return false;
}

// A create that went wrong after the driver's create method answered: the new port is removed
// again, so that the driver, the slot and the registry copy are as before the create and a retry
// makes no second port. The answer is the failure; or 0 when the port could not be removed, for
// then it exists (its slot stays taken and the next create or delete of the port rewrites the
// registry copy).
uint32_t UndoCreate(IWbemServices* services, uint32_t index, HXLDevice* device, const uint8_t* wwpn, int16_t id,
                    uint32_t failure)
{
    const uint8_t* physical = device->DevicePortProperty.WWPN;
    uint8_t* slot = static_cast<uint32_t>(id) < UsableVPortSlotCount(device) ? device->VPortSlots[id] : nullptr;
    MSFCNPIVAttributesRecord record{};
    const bool listed = !VNWmiMSFCGetPPAttributes(services, index, physical, &record) || ListsVirtualPort(record, wwpn);
    if (listed && VNWmiMSFCRemoveVP(services, index, physical, wwpn) != 0) {
        CoreLogMessage(LOG_LEVEL_ERROR,
                       "HXVportCreate: The new virtual port could not be removed again; it stays (vp_id %d).\n",
                       static_cast<int>(id));
        if (slot != nullptr)
            std::memcpy(slot, wwpn, 8);
        return 0;
    }
    if (slot != nullptr && std::memcmp(slot, wwpn, 8) == 0)
        std::memcpy(slot, kFreeSlot, sizeof kFreeSlot);
    if (listed) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "HXVportCreate: The new virtual port was removed again (vp_id %d).\n",
                       static_cast<int>(id));
        if (VNWmiMSFCWriteRegistry(services, index, device, 0) != 0)
            CoreLogMessage(LOG_LEVEL_ERROR, "HXVportCreate: VNWmiMSFCWriteRegistry failed!");
    }
    return failure;
}

uint32_t CreateOnOpenConnection(uint32_t instance, const uint8_t* wwnn, const uint8_t* wwpn, int32_t* vportId)
{
    HXLDevice* device = FindDeviceByInstance(instance);
    if (device == nullptr) {
        CoreLogMessage(LOG_LEVEL_ERROR, "HXVportCreate: Memory Allocation failed!");
        return 1;
    }
    const uint8_t* physical = device->DevicePortProperty.WWPN;
    uint32_t index = 0;
    uint32_t status = HXGetHBAAPIIndexUsingHXLIndex(instance, &index, physical, 1);
    if (status != 0) {
        CoreLogMessage(LOG_LEVEL_ERROR, "HXVportCreate: HXGetHBAAPIIndexUsingHXLIndex failed!");
        return status;
    }
    int16_t id = HXFindAvailableVirtualPortID(static_cast<uint16_t>(instance));
    if (id == -1) {
        CoreLogMessage(LOG_LEVEL_ERROR,
                       "HXVportCreate: HXFindAvailableVirtualPortID Maximum VPort capacity reached or bad HBA index.\n");
        return 1;
    }
    IWbemServices* services = DriverWmiServices();
    uint32_t before = 0, after = 0;
    const uint32_t beforeStatus = VNWmiMSFCGetVPortCount(services, index, physical, &before);
    status = VNWmiMSFCCreateVP(services, index, physical, wwnn, wwpn, id);
    if (status != 0)
        return status;
    const uint32_t afterStatus = VNWmiMSFCGetVPortCount(services, index, physical, &after);
    *vportId = id;
    if ((beforeStatus == 0 || afterStatus == 0) && after <= before) {
        CoreLogMessage(LOG_LEVEL_ERROR,
                       "HXVportCreate: The before/after count are not in line after the completed create!");
        return UndoCreate(services, index, device, wwpn, id, 1);
    }
    // The driver holds the port now: its slot is taken before the registry copy, so that the copy
    // and an undo see the port where it is.
    if (static_cast<uint32_t>(id) < UsableVPortSlotCount(device) && device->VPortSlots[id] != nullptr)
        std::memcpy(device->VPortSlots[id], wwpn, 8);
    status = VNWmiMSFCWriteRegistry(services, index, device, 1);
    if (status != 0) {
        CoreLogMessage(LOG_LEVEL_ERROR,
                       "HXVportCreate: Error writing to registry or port disconnected (VNWmiMSFCWriteRegistry)");
        return UndoCreate(services, index, device, wwpn, id, status);
    }
    return 0;
}

uint32_t DeleteOnOpenConnection(uint32_t deviceHandle, uint32_t vportId)
{
    HXLDevice* device = FindDeviceByHandle(deviceHandle);
    if (device == nullptr) {
        CoreLogMessage(LOG_LEVEL_ERROR, "HXVportdelete: Memory Allocation failed!");
        return 1;
    }
    if (vportId >= UsableVPortSlotCount(device)) {
        CoreLogMessage(LOG_LEVEL_WARNING, "HXVportDelete: vp_id out of range (valid range: 0 - %d); returning\n",
                       static_cast<int>(kLegacyVPortSlots));
        return 1;
    }
    uint8_t* slot = device->VPortSlots[vportId];
    if (SlotIsFree(slot)) {
        CoreLogMessage(LOG_LEVEL_ERROR, "HXVportdelete: VPort specified does not exist!");
        return 1;
    }
    uint32_t index = 0;
    uint32_t status = HXGetHBAAPIIndexUsingHXLIndex(device->DeviceNumber, &index, device->DevicePortProperty.WWPN, 1);
    if (status != 0) {
        CoreLogMessage(LOG_LEVEL_ERROR, "HXVportdelete: HXGetHBAAPIIndexUsingHXLIndex failed!");
        return status;
    }
    IWbemServices* services = DriverWmiServices();
    status = VNWmiMSFCRemoveVP(services, index, device->DevicePortProperty.WWPN, slot);
    if (status != 0) {
        CoreLogMessage(LOG_LEVEL_ERROR, "HXVportdelete: VNWmiMSFCRemoveVP failed!");
        return status;
    }
    std::memcpy(slot, kFreeSlot, sizeof kFreeSlot);
    status = VNWmiMSFCWriteRegistry(services, index, device, 0);
    if (status != 0)
        CoreLogMessage(LOG_LEVEL_ERROR, "HXVportdelete: VNWmiMSFCWriteRegistry failed!");
    return status;
}

}  // namespace

uint32_t HXVportCreate(uint32_t instance, const uint8_t* wwnn, const uint8_t* wwpn, uint32_t, int32_t* vportId)
{
    *vportId = 0;
    uint32_t status = 0;
    bool opened = OpenDriverWmi("HXVportCreate: Error initializing WMI (Init returned %d)", &status);
    if (status != 0)
        return 1;
    status = CreateOnOpenConnection(instance, wwnn, wwpn, vportId);
    if (opened)
        WmiUninit();
    return status;
}

uint32_t HXVportdelete(uint32_t deviceHandle, uint32_t vportId)
{
    CoreLogMessage(LOG_LEVEL_DEBUG, "HXVportDelete: vp_id passed in: %u\n", vportId);
    uint32_t status = 0;
    bool opened = OpenDriverWmi("HXVportDelete: Error initializing WMI (Init returned %d).\n", &status);
    if (status != 0)
        return 1;
    status = DeleteOnOpenConnection(deviceHandle, vportId);
    if (opened)
        WmiUninit();
    return status;
}
