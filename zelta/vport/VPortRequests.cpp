// Virtual-port creation and deletion: the user's request, the names of new vPorts, the driver's
// create and remove methods, and the adapter list kept in step with them.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>

#include "CoreLog.h"
#include "KCLIUtils.h"
#include "Messages.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "core/CoreGates.h"
#include "core/Devices.h"
#include "core/PortModelText.h"
#include "vport/NpivClasses.h"
#include "vport/VPortRequests.h"
#include "vport/VPortQoSList.h"
#include "vport/VPortServices.h"
#include "winplat/winplat.h"

namespace {

// Turns a user's request for virtual ports into driver calls and keeps the adapter list and slot
// tables in step. ParseVportParameters checks the text and stores the choice in one shared
// UserVPortOption, which the create and delete paths read later, so it has to run before them when
// the user gave a value. Creation picks a name, calls the driver, then adds a list entry and fills
// the slots; deletion calls the driver first and drops the list entry after success. The limit
// functions at the end work out how many vPorts a port can hold, falling back on DefaultMaxVports
// when the driver reports no vPort index support.
constexpr uint32_t kStatusNoDevice = 8;
constexpr uint32_t kStatusNotSupported = 7;
constexpr uint32_t kStatusMaintenance = 66;
constexpr uint32_t kStatusNoMemory = 115;
constexpr uint32_t kStatusCreateFailed = 280;
constexpr uint32_t kStatusDeleteFailed = 281;
constexpr uint32_t kStatusNotParsed = 282;
constexpr uint32_t kStatusUnknownVPort = 283;
constexpr uint32_t kStatusNothingSelected = 284;
constexpr uint32_t kStatusReservedByte = 287;
constexpr uint32_t kStatusDuplicate = 293;
constexpr uint32_t kFirstVPortByte = 4;
// Values 0 to 3 are left out, so 252 bytes remain. GenerateVPortWWN uses this count as its
// stopping point once each candidate has been judged.
constexpr uint32_t kCandidates = 256 - kFirstVPortByte;
constexpr int32_t kDefaultMaxVportsAtLoad = 256;
constexpr uint32_t kChipTypeHalfSlots = 17;

// One request at a time: each new set of parameters overwrites the same record, and
// FreeUserVportOptions resets the pointer to null. Null means that no option was given, which the
// code below treats like a choice left to the library.
UserVPortOption* g_UserVPortOption = nullptr;
VPortCreateResult* g_VPortCreateResult = nullptr;
// Holds 256 until InitDefaultMaxVports or SetDefaultMaxVports replaces it.
int32_t DefaultMaxVports = kDefaultMaxVportsAtLoad;

#define WWN_FORMAT "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x"
// The argument is expanded eight times, so pass a plain pointer and not an expression with side
// effects.
#define WWN_ARGS(w) w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]

unsigned long InstanceOf(const HXLDevice* device) { return device->DeviceNumber; }

// The physical WWPN with byte 1 replaced: the name of a vPort made from it.
void DerivedName(const uint8_t* physical, uint32_t value, uint8_t* out)
{
    std::memcpy(out, physical, 8);
    out[1] = static_cast<uint8_t>(value);
}

// Tests the range before the name, so a value outside 4 to 255 never reaches the adapter list
// lookup. The upper bound also keeps the cast in DerivedName from dropping bits.
bool IsAcceptableByte(const uint8_t* physical, uint32_t value)
{
    if (value < kFirstVPortByte || value > 255)
        return false;
    uint8_t name[8];
    DerivedName(physical, value, name);
    return isUnusedVPortWWN(name);
}

int32_t ParseHexByteString(const char* text, uint8_t* out, size_t length)
{
    // Converts at most the first two characters: "7" gives 0x07 and "1A" gives 0x1A. The zeroed
    // third element of pair is the terminator strtoul needs.
    if (text == nullptr || out == nullptr)
        return -1;
    char pair[3] = {};
    for (size_t i = 0; i < 2 && i < length && text[i] != '\0'; ++i)
        pair[i] = text[i];
    *out = static_cast<uint8_t>(std::strtoul(pair, nullptr, 16));
    return 0;
}

uint32_t ParseHexByte(const char* text, uint8_t* byte)
{
    char digits[5] = {};  // up to four characters and the terminator
    // The extracted digits serve as a check that the text can be used; the conversions below read
    // the text itself.
    if (ExtractHexDigits(text, digits, sizeof digits) != 0)
        return kStatusNotParsed;
    unsigned value = 0;
    // A low value gets its own status, so the user learns that the byte is reserved and not that
    // it was misread: "03" gives 3, which is below 4, and ends here, while "1A" gives 26 and goes
    // on. IsAcceptableByte tests the range again when the name is made.
    if (std::sscanf(text, "%x", &value) == 1 && value < kFirstVPortByte)
        return kStatusReservedByte;
    if (ParseHexByteString(text, byte, std::strlen(text)) != 0)
        return kStatusNotParsed;
    return 0;
}

// The driver's limits of a port, read once per device build and kept in both records.
HXLDevice* ReadVPortLimits(HXLDevice* device)
{
    // The caller's device may be another record than the one found by instance. The found record
    // serves as the cache, and its values are copied to the caller's record on each call. Null
    // comes back for a null device or an unknown instance, and the callers then use their
    // defaults.
    HXLDevice* record = device == nullptr ? nullptr : FindHXLAPIAdapterByInstance(device->DeviceNumber);
    if (record == nullptr)
        return nullptr;
    // Both limits come from WMI queries to the driver, so they are made once, and later calls are
    // answered from the record.
    if (record->VPortDataRead == 0) {
        record->VpIndexSupported = IsVpIndexForVFCSupported(record->DeviceNumber);
        record->MaxVports = HXGetMaxVports(record->DeviceNumber);
        record->VPortDataRead = 1;
    }
    device->VpIndexSupported = record->VpIndexSupported;
    device->MaxVports = record->MaxVports;
    device->VPortDataRead = 1;
    return record;
}

// MaxVports as this host may use it: halved from Windows Server 2008 R2 on.
uint32_t UsableMaxVports(const HXLDevice* record)
{
    // With MaxVports 256 the result is 128 on Windows Server 2008 R2 or later and 256 on an older
    // system. An odd value is rounded down.
    uint32_t usable = record->MaxVports;
    if (isWindows2008R2OrLaterOS() == 1)
        usable /= 2;
    return usable;
}

// Zeroes the slot holding wwpn: slot index when it does, else the first that does.
void ClearSlotOf(uint8_t** slots, uint32_t index, const uint8_t* wwpn)
{
    // The index is a hint that is tried first. It counts only when the name there matches, so a
    // slot holding another vPort's name is not wiped.
    if (index < kMaxVirtualPortSlots && slots[index] != nullptr && std::memcmp(slots[index], wwpn, 8) == 0) {
        std::memset(slots[index], 0, 8);
        return;
    }
    for (uint32_t i = 0; i < kMaxVirtualPortSlots; ++i)
        if (slots[i] != nullptr && std::memcmp(slots[i], wwpn, 8) == 0) {
            std::memset(slots[i], 0, 8);
            return;
        }
}

void PutSlot(uint8_t** slots, uint32_t index, const uint8_t* wwpn)
{
    // For the table of a device record, which is indexed by vPort id. An index out of range or a
    // slot without a buffer is passed over silently.
    if (index < kMaxVirtualPortSlots && slots[index] != nullptr)
        std::memcpy(slots[index], wwpn, 8);
}

// An adapter entry's slots are filled in order at each build, not by vPort id: the new name goes
// into the first free slot, so no other vPort's name is overwritten.
void PutFreeSlot(uint8_t** slots, const uint8_t* wwpn)
{
    uint8_t** free = nullptr;
    // The walk does not stop at the first free slot, because the name may already sit in a later
    // one. Writing at once would list the same vPort twice.
    for (uint32_t i = 0; i < kMaxVirtualPortSlots; ++i) {
        if (slots[i] == nullptr)
            continue;
        if (std::memcmp(slots[i], wwpn, 8) == 0)
            return;
        if (free == nullptr && IsValidWWN(slots[i]) == 0)
            free = &slots[i];
    }
    if (free != nullptr)
        std::memcpy(*free, wwpn, 8);
}

}  // namespace

UserVPortOption* GetUserVPortOption() { return g_UserVPortOption; }

uint32_t AddUserVPortParameters(int32_t command, uint32_t generation, const uint8_t* value)
{
    // The record is allocated zeroed on first use and then kept, so fields that a later call does
    // not set still hold the earlier request's values.
    if (g_UserVPortOption == nullptr) {
        g_UserVPortOption = static_cast<UserVPortOption*>(CoreMallocZero(sizeof(UserVPortOption)));
        if (g_UserVPortOption == nullptr)
            return kStatusNoMemory;
    }
    UserVPortOption& option = *g_UserVPortOption;
    option.CommandType = static_cast<uint32_t>(command);
    option.iGenType = generation;
    // Without a user value just the command and the generation type are stored; GenerateVPortWWN
    // fills in the names later.
    if (generation != 1 || value == nullptr)
        return 0;
    // The value's length depends on the command: command 1 passes a single byte, the others a full
    // 8-byte name. Reading 8 bytes for command 1 would run past the caller's one-byte variable.
    if (command == 1) {
        option.acHexDigit[0] = value[0];
    } else {
        if (command == 0)
            std::memcpy(option.NewWWNN, value, 8);
        std::memcpy(option.VPortWWPN, value, 8);
    }
    return 0;
}

void FreeUserVportOptions()
{
    if (g_UserVPortOption != nullptr)
        CoreFree(g_UserVPortOption);
    // Reset to null so that the next AddUserVPortParameters allocates a new record and a second
    // call here does nothing.
    g_UserVPortOption = nullptr;
}

uint32_t ParseVportParameters(int32_t command, const char* text)
{
    if (text == nullptr || command < 0 || command > 6)
        return kStatusNotParsed;
    // Command 1 takes "auto" or a hex byte. The other commands take a whole WWN, and 0, 2 and 3
    // also accept "all". Both words are stored as generation type 0 with no value.
    if (command == 1) {
        if (StrICompare(text, "auto") == 0)
            return AddUserVPortParameters(command, 0, nullptr);
        uint8_t byte = 0;
        const uint32_t status = ParseHexByte(text, &byte);
        return status != 0 ? status : AddUserVPortParameters(command, 1, &byte);
    }
    const bool takesAll = command == 0 || command == 2 || command == 3;
    if (takesAll && StrICompare(text, "all") == 0)
        return AddUserVPortParameters(command, 0, nullptr);
    uint8_t wwn[8] = {};
    if (WWNatoi(text, wwn) != 0)
        return kStatusNotParsed;
    return AddUserVPortParameters(command, 1, wwn);
}

// Unused means that the adapter list has no entry of this name; the fabric is not asked. A null
// name counts as not usable.
bool isUnusedVPortWWN(const uint8_t* wwn) { return wwn != nullptr && FindAdapterInAdapterListByWWN(wwn) == nullptr; }

uint32_t GenerateVPortWWN(HXLDevice* device, uint8_t* out)
{
    // The output is cleared so that a caller printing the name after a failure shows zeros and not
    // stale bytes.
    if (device == nullptr) {
        std::memset(out, 0, 8);
        return kStatusNoDevice;
    }
    const uint8_t* physical = device->DevicePortProperty.WWPN;
    uint32_t value = 0;
    bool accepted = false;
    if (g_UserVPortOption != nullptr && g_UserVPortOption->iGenType == 1) {
        value = g_UserVPortOption->acHexDigit[0];
        accepted = IsAcceptableByte(physical, value);
        // The refused name is still written to out, because CreateVirtualPortHBA prints it in its
        // duplicate message.
        if (!accepted) {
            DerivedName(physical, value, out);
            return kStatusDuplicate;
        }
    } else {
        // Time plus process id seeds the generator, so two runs tend to start at different bytes
        // and not to compete for the same names.
        std::minstd_rand draws(static_cast<uint32_t>(WinTime()) + static_cast<uint32_t>(getpid()));
        bool judged[256] = {};
        // The count rises just for bytes not judged before, so repeated draws and values below 4
        // cost nothing. After 252 different bytes have been refused the loop ends, and out is left
        // as the caller passed it.
        for (uint32_t count = 0; count < kCandidates && !accepted;) {
            value = static_cast<uint32_t>(draws() & 0xFFu);
            if (value < kFirstVPortByte || judged[value])
                continue;
            judged[value] = true;
            ++count;
            accepted = IsAcceptableByte(physical, value);
        }
        if (!accepted)
            return kStatusDuplicate;
    }
    DerivedName(physical, value, out);
    // The accepted name becomes both node and port name in the option record, from which
    // CreateVirtualPortHBA takes them.
    if (g_UserVPortOption != nullptr) {
        std::memcpy(g_UserVPortOption->NewWWNN, out, 8);
        std::memcpy(g_UserVPortOption->VPortWWPN, out, 8);
    }
    return 0;
}

VPortCreateResult* CreateVirtualPortAdapter(VPortCreateRequest* request)
{
    if (request == nullptr)
        return nullptr;
    // The result record is allocated once and reused, so the returned pointer stays with this
    // code, must not be freed by the caller, and shows the next call's outcome after that call.
    if (g_VPortCreateResult == nullptr) {
        g_VPortCreateResult = static_cast<VPortCreateResult*>(CoreMallocZero(sizeof(VPortCreateResult)));
        if (g_VPortCreateResult == nullptr)
            return nullptr;
    }
    int32_t id = 0;
    const uint32_t status = HXVportCreate(request->Instance, request->NewWWNN, request->NewWWPN, 0, &id);
    // Status has to be tested before VPortId: on failure the id is not updated and may still be
    // that of an earlier creation.
    g_VPortCreateResult->Status = status;
    if (status != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CreateVirtualPortAdapter: Error creating VPort from physical port instance %d (0x%x)!",
                        static_cast<int>(request->Instance), status);
        return g_VPortCreateResult;
    }
    // The id chosen by the driver goes back into the request, because AddNewvPortToAdapterList
    // takes the entry's vPortId and the slot index from there.
    request->VPortId = static_cast<uint32_t>(id);
    g_VPortCreateResult->VPortId = static_cast<uint32_t>(id);
    return g_VPortCreateResult;
}

uint32_t AddNewvPortToAdapterList(HXLDevice* device, const VPortCreateRequest* request)
{
    // The entry belongs to this function until AddAdapterToAdapterList accepts it. Port-wide
    // values come from the physical device, the names and the id from the request.
    KCLIAdapterEntry* entry = AllocKCLIAdapterEntry();
    if (entry == nullptr)
        return kStatusCreateFailed;
    const HXLChipProperty& chip = device->DeviceChipProperty;
    const uint32_t chipType = CoreGetRNXType(device);
    entry->Instance = device->DeviceNumber;
    entry->VpIndexSupported = device->VpIndexSupported;
    entry->MaxVports = device->MaxVports;
    entry->Enable = 1;
    GetAdapterEntryDescription(device, entry->Description, sizeof entry->Description);
    entry->ChipType = static_cast<uint16_t>(chipType);
    entry->DeviceHandle = device->DeviceHandle;
    entry->DeviceId = chip.DeviceId;
    entry->VendorId = chip.VendorId;
    entry->SSVID = chip.SubVendorId;
    entry->SSDID = chip.SubSystemId;
    entry->State = 0;
    entry->BeaconState = device->BeaconState;
    entry->Generation = chipType < 8 ? 1 : 2;
    GetSerialNo(device, entry->SerialNumber);
    std::memcpy(entry->WWNN, request->NewWWNN, 8);
    std::memcpy(entry->WWPN, request->NewWWPN, 8);
    std::memcpy(entry->PortId, device->DevicePortProperty.PortId, 3);
    entry->PhysicalPortNumber = 0;
    entry->Interface = kInterfaceNPIV;
    WWNToHexString(entry->WWPN, entry->WWPNText, sizeof entry->WWPNText);
    WWNToHexString(entry->WWNN, entry->WWNNText, sizeof entry->WWNNText);
    // The entry keeps as much of the model as fits with its terminator.
    std::snprintf(entry->Model, sizeof entry->Model, "%.*s", static_cast<int>(sizeof entry->Model - 1),
                  PortModelText(device).Text);
    entry->vPortId = static_cast<uint16_t>(request->VPortId);
    entry->QoSSettingLock = 0;
    entry->QoSSettingEnable = 0;
    // A new vPort takes the QoS type its port's vPorts already have.
    int16_t type = 0;
    IsQoSTypeChanged(device, &type, 0);
    entry->QoSType = type == 1 ? 1 : 0;
    // QoSVal is the opposite of the type here: type 1 starts with value 0, and a different type
    // starts with value 1.
    entry->QoSVal = type == 1 ? 0 : 1;
    if (AddAdapterToAdapterList(entry) != 0) {
        FreeKCLIAdapterEntry(entry);
        return static_cast<uint32_t>(-1);
    }
    // The slots are written after the list has taken the entry, so a refused entry leaves no name
    // behind. The device table is indexed by vPort id, while the physical port's entry takes the
    // first free place.
    PutSlot(device->VPortSlots, request->VPortId, request->NewWWPN);
    if (KCLIAdapterEntry* physical = FindAdapterInAdapterListByHXLDevice(device))
        PutFreeSlot(physical->VPortWWPN, request->NewWWPN);
    SetQoSEnableState(entry, "true", 1);
    return 0;
}

uint32_t CreateVirtualPortHBA(HXLDevice* device)
{
    if (device == nullptr) {
        PrintMessageF("No compatible HBA(s) found in current system !");
        return kStatusNoDevice;
    }
    // A named object is needed because model points into it until the last message; a temporary
    // would be gone at the end of this statement.
    const PortModelText modelText(device);
    const char* model = modelText.Text;
    if (CoreGetRNXType(device) < 9) {
        PrintMessageF("Option is not supported with current HBA %lu (%s)!", InstanceOf(device), model);
        return kStatusNotSupported;
    }
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        PrintMessageF("Command not supported when adapter port in maintenance mode (HBA %lu - %s)!", InstanceOf(device), model);
        return kStatusMaintenance;
    }
    auto* request = static_cast<VPortCreateRequest*>(CoreMallocZero(sizeof(VPortCreateRequest)));
    if (request == nullptr) {
        PrintMessageF("Unable to allocate memory!");
        return kStatusNoMemory;
    }
    request->Instance = device->DeviceNumber;
    uint32_t status = 0;
    uint8_t name[8] = {};
    status = GenerateVPortWWN(device, name);
    if (status != 0) {
        PrintMessageF("Duplicate virtual port wwpn " WWN_FORMAT " of HBA %lu (%s)!", WWN_ARGS(name), InstanceOf(device), model);
    } else {
        // Both branches give the same name, since GenerateVPortWWN has just copied the accepted
        // one into the option record.
        if (g_UserVPortOption != nullptr) {
            std::memcpy(request->NewWWPN, g_UserVPortOption->VPortWWPN, 8);
            std::memcpy(request->NewWWNN, g_UserVPortOption->NewWWNN, 8);
        } else {
            std::memcpy(request->NewWWPN, name, 8);
            std::memcpy(request->NewWWNN, name, 8);
        }
        // Upkeep is off and a built list is dropped before the vPort set changes, so no QoS list
        // describing the old set remains. Upkeep comes back on below for failed creations too.
        SetQoSListUpkeep(false);
        if (IsQoSListBuilt())
            FreeQoSList();
        const VPortCreateResult* result = CreateVirtualPortAdapter(request);
        const uint8_t* w = request->NewWWPN;
        if (result == nullptr || result->Status != 0) {
            PrintMessageF("Unable to create vPort " WWN_FORMAT " of HBA %lu (%s)!", WWN_ARGS(w), InstanceOf(device), model);
            status = kStatusCreateFailed;
        } else {
            AddNewvPortToAdapterList(device, request);
            PrintMessageF("New vPort " WWN_FORMAT " of HBA %lu was created successfully", WWN_ARGS(w), InstanceOf(device));
        }
    }
    SetQoSListUpkeep(true);
    CoreFree(request);
    return status;
}

uint32_t DeleteVirtualPort(const VPortDeleteRequest* request)
{
    if (request != nullptr)
        for (HXLDevice* d = GetDeviceList()->First; d != nullptr; d = d->Next) {
            // A vPort record carries the same instance number as its physical port, so virtual
            // records are skipped to get the physical port's handle for the driver call.
            if (d->DeviceNumber != request->Instance || IsVirtualPort(d) != 0)
                continue;
            const uint32_t status = HXVportdelete(d->DeviceHandle, request->VPortId);
            if (status == 0)
                return 0;
            DebugLogMessage(LOG_LEVEL_DEBUG, "DeleteVirtualPort: HBA %d: Error deleting vp_id %d (0x%x - %s)",
                            static_cast<int>(request->Instance), static_cast<int>(request->VPortId), status,
                            HXGetErrorString(status));
            // The first matching physical port decides the outcome; a driver failure is not
            // retried on another record.
            return kStatusDeleteFailed;
        }
    return kStatusDeleteFailed;
}

uint32_t DeleteVirtualPortHBA(HXLDevice* device)
{
    if (device == nullptr) {
        PrintMessageF("No compatible HBA(s) found in current system !");
        return kStatusNoDevice;
    }
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        PrintMessageF("Command not supported when adapter port in maintenance mode (HBA %lu - %s)!", InstanceOf(device),
             PortModelText(device).Text);
        return kStatusMaintenance;
    }
    // Two extra characters leave room for the "-S" suffix, and the bound given to strncat keeps
    // the terminator inside the buffer.
    char model[sizeof(PortModelText::Text) + 2] = {};
    NormalizeModelName(PortModelText(device).Text, model, sizeof model);
    if (IsZYRAdapter(device) != 0 && std::strstr(model, "-S") == nullptr)
        std::strncat(model, "-S", sizeof model - std::strlen(model) - 1);
    if (CoreGetRNXType(device) < 9) {
        PrintMessageF("Option is not supported with current HBA %lu (%s)!", InstanceOf(device), model);
        return kStatusNotSupported;
    }
    auto* request = static_cast<VPortDeleteRequest*>(CoreMallocZero(sizeof(VPortDeleteRequest)));
    if (request == nullptr) {
        PrintMessageF("Unable to allocate memory!");
        return kStatusNoMemory;
    }
    if (IsQoSListBuilt())
        FreeQoSList();
    uint32_t status = 0;
    if (g_UserVPortOption != nullptr && g_UserVPortOption->iGenType == 1) {
        // The name points into the option record and not into the list entry, so it can still be
        // printed after the entry has been removed.
        const uint8_t* w = g_UserVPortOption->VPortWWPN;
        const HXLDevice* vport = FindMyDeviceByWWPN(w);
        KCLIAdapterEntry* entry = FindAdapterInAdapterListByWWN(w);
        // Only a vPort of this port: another port's (or a physical port) is not there to delete.
        if (vport != nullptr && (IsVirtualPort(vport) == 0 || vport->DeviceNumber != device->DeviceNumber))
            vport = nullptr;
        if (vport == nullptr || entry == nullptr || entry->State != 1) {
            PrintMessageF("The specified virtual port wwpn " WWN_FORMAT " does not exist (HBA %lu)!", WWN_ARGS(w),
                 InstanceOf(device));
            status = kStatusUnknownVPort;
        } else {
            request->Instance = vport->DeviceNumber;
            request->VPortId = vport->DeviceNodeProperty.VPortId;
            const uint32_t slot = request->VPortId;
            status = DeleteVirtualPort(request);
            // The QoS state is changed while the entry still exists. The removal comes last,
            // because entry must not be used after it.
            if (status == 0) {
                SetQoSLockState(entry, "false", 1);
                SetQoSEnableState(entry, "true", 1);
                if (DeleteAdapterNodeFromAdapterList(entry) != 0)
                    status = kStatusDeleteFailed;
            }
            if (status != 0) {
                PrintMessageF("Unable to delete vPort " WWN_FORMAT " of HBA %lu (%s)!", WWN_ARGS(w), InstanceOf(device), model);
                status = kStatusDeleteFailed;
            } else {
                // The port's slot of this vPort: the entry's slots are filled in order at each build,
                // so slot <vPort id> may hold another vPort's name.
                if (KCLIAdapterEntry* physical = FindAdapterInAdapterListByHXLDevice(device))
                    ClearSlotOf(physical->VPortWWPN, slot, w);
                PrintMessageF("Configuration changed, vPort " WWN_FORMAT " of HBA %lu has been deleted.", WWN_ARGS(w),
                     InstanceOf(device));
            }
        }
    } else {
        uint32_t slots = 0;
        // The limit is the highest usable id, so one is added to count id 0: MaxVports 256, halved
        // to 128, gives limit 127 and 128 slots.
        if (device->VpIndexSupported != 0)
            slots = GetDeviceMaxVportsSupportQOS(device) + 1;
        else
            slots = CoreGetRNXType(device) == kChipTypeHalfSlots ? 128 : 256;
        // Keeps j inside the VPortSlots array for whatever number the driver reported.
        if (slots > kMaxVirtualPortSlots)
            slots = kMaxVirtualPortSlots;
        long deleted = 0;
        long failed = 0;
        for (uint32_t j = 0; j < slots; ++j) {
            const uint8_t* w = device->VPortSlots[j];
            if (w == nullptr || IsValidWWN(w) == 0)
                continue;
            // A slot can name a vPort that is no longer listed or not in state 1. Such names are
            // passed over and count neither as deleted nor as failed.
            KCLIAdapterEntry* entry = FindAdapterInAdapterListByWWN(w);
            if (entry == nullptr || entry->State != 1 || FindMyDeviceByWWPN(w) == nullptr)
                continue;
            request->Instance = device->DeviceNumber;
            // The device table is indexed by vPort id, so the slot number is the id the driver
            // expects. The adapter entry's table could not be used this way.
            request->VPortId = j;
            if (DeleteVirtualPort(request) == 0) {
                SetQoSEnableState(entry, "true", 1);
                DeleteAdapterNodeFromAdapterList(entry);
                ++deleted;
            } else {
                ++failed;
            }
        }
        // One failure decides the result even when other vPorts were deleted: two deleted and one
        // failed is reported as status 281.
        if (failed != 0) {
            PrintMessageF("Unable to delete selected virtual port(s) of HBA %lu (%s)!", InstanceOf(device), model);
            status = kStatusDeleteFailed;
        } else if (deleted == 0) {
            PrintMessageF("No virtual port(s) of HBA %lu (%s) were selected!", InstanceOf(device), model);
            status = kStatusNothingSelected;
        } else {
            PrintMessageF("Configuration changed, %ld vPort(s) of HBA %lu (%s) have been deleted.", deleted, InstanceOf(device),
                 model);
        }
    }
    CoreFree(request);
    DebugLogMessage(LOG_LEVEL_DEBUG, "DeleteVirtualPortHBA: return with status=%d", static_cast<int>(status));
    return status;
}

uint32_t GetDeviceMaxQoSVports(HXLDevice* device)
{
    constexpr uint32_t kDefaultQoSVports = 15;
    constexpr uint32_t kMaxQoSVports = 16;
    const HXLDevice* record = ReadVPortLimits(device);
    if (record == nullptr || record->VpIndexSupported == 0)
        return kDefaultQoSVports;
    const uint32_t usable = UsableMaxVports(record);
    // The smaller of the usable count and 16: MaxVports 256 halved to 128 gives 16, while
    // MaxVports 20 halved to 10 gives 10.
    return usable < kMaxQoSVports ? usable : kMaxQoSVports;
}

uint32_t GetDeviceMaxVportsSupportQOS(HXLDevice* device)
{
    const HXLDevice* record = ReadVPortLimits(device);
    if (record == nullptr || record->VpIndexSupported == 0)
        return static_cast<uint32_t>(DefaultMaxVports);
    const uint32_t usable = UsableMaxVports(record);
    // One less than the usable count, because id 0 is not given out when the driver supports vPort
    // indexes: 128 gives 127. The test for 0 keeps the unsigned subtraction from wrapping.
    return usable == 0 ? 0 : usable - 1;
}

uint32_t GetNumberOfAvailableVports(HXLDevice* device)
{
    const auto max = static_cast<int32_t>(GetDeviceMaxVportsSupportQOS(device));
    const KCLIAdapterEntry* entry = device == nullptr ? nullptr : FindAdapterInAdapterListByHXLDevice(device);
    if (entry == nullptr)
        return static_cast<uint32_t>(max);
    const uint8_t* own = device->DevicePortProperty.WWPN;
    int32_t count = 0;
    for (int32_t slot = 0; slot <= max && slot < static_cast<int32_t>(kMaxVirtualPortSlots); ++slot) {
        const uint8_t* w = entry->VPortWWPN[slot];
        // Counts names that differ from the port's own WWPN in byte 1 alone, the form DerivedName
        // makes. With a limit of 127 and three such names, 124 remain; a vPort with an unrelated
        // name does not lower the result.
        if (w != nullptr && IsValidWWN(w) != 0 && w[0] == own[0] && w[1] != own[1] &&
            std::memcmp(w + 2, own + 2, 6) == 0)
            ++count;
    }
    return static_cast<uint32_t>(max - count);
}

void InitDefaultMaxVports(HXLDevice* device, const char* driverVersion)
{
    if (device == nullptr) {
        DefaultMaxVports = 15;
        return;
    }
    if (isDriverWithMaxVportsSupport(driverVersion) == 0)
        DefaultMaxVports = static_cast<int32_t>(device->MaxVports / 2) - 1;
    else if (CoreGetRNXType(device) == kChipTypeHalfSlots)
        DefaultMaxVports = 127;
    else
        DefaultMaxVports = static_cast<int32_t>(HXGetMaxVports(device->DeviceNumber)) / 2 - 1;
}

int32_t GetDefaultMaxVports() { return DefaultMaxVports; }
void SetDefaultMaxVports(int32_t value) { DefaultMaxVports = value; }
