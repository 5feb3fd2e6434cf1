/*
 * Carries out the port-level operations: refreshing port and target properties, reading and
 * setting target link speeds, creating and deleting virtual ports, and reading and writing
 * aliases. Most of them find the live port with FCFindPort, call one or more inner routines and
 * translate the inner result into the layer's own status; the alias pair looks the port up
 * directly. The speed setters pass their requests through a shared request list, which they free
 * before returning once a port was found. The virtual-port operations hand over names and slots by
 * parsing text before the inner call, so that order has to stay.
 */
#include "FCHelper/FCPortOperations.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "FCHelper/DeviceView.h"
#include "FCHelper/FCOperation.h"
#include "FCHelper/FCStatus.h"
#include "core/Alias.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "CoreLog.h"
#include "core/CoreChip.h"
#include "core/CoreTargetLinkSpeed.h"
#include "core/Fabric.h"
#include "core/Targets.h"
#include "diag/DiagServices.h"
#include "vport/VPortServices.h"

namespace {

constexpr uint32_t kStatusTargetSpeedReadFailed = 140;
// Also the answer for a chip type below 10, and for inner result 232 when a speed is read.
constexpr uint32_t kStatusTargetSpeedSetFailed = 141;
constexpr uint32_t kStatusTargetSpeedRefused = 143;
constexpr uint32_t kStatusPortAliasUpdateFailed = 147;
constexpr uint32_t kStatusAdapterAliasUpdateFailed = 148;
constexpr uint32_t kStatusEntryNotSet = 149;

// Type 10 is the first one accepted; type 9 is refused with 141.
constexpr uint32_t kFirstIIDMAChipType = 10;
// Only picks the log line in SetOneTargetSpeed; the outcome is the same as for any other failed
// set.
constexpr uint32_t kInnerInvalidSetting = 233;
constexpr uint32_t kNvmeTargetFlag = 0x800;
constexpr uint32_t kWwnSize = 8;

}  // namespace

// Each virtual-port operation lists its own rows of the common vocabulary; an inner result
// outside them is a failure of its own (0xFFFFFFFF), never a neighbour's status.
uint32_t FCTranslateCreateVPortResult(uint32_t inner)
{
    // A result such as 8, which deletion lists and creation does not, comes out of a creation as
    // 0xFFFFFFFF.
    return FCTranslateInnerResult(inner, {7, 66, 115, 120, 280}, kStatusUnspecified);
}

// 8 has to stay in this list: FC_DeleteVirtualPort sets it itself when no adapter entry has the
// given name.
uint32_t FCTranslateDeleteVPortResult(uint32_t inner)
{
    return FCTranslateInnerResult(inner, {7, 8, 66, 115, 120, 281, 283, 284}, kStatusUnspecified);
}

namespace {

// Counts from 0 along the live record's list: index 2 follows Next twice from the head. A negative
// index or one past the end gives nullptr, which callers report as target not found.
TargetRecord* TargetAt(const HXLDevice* device, int32_t index)
{
    if (index < 0)
        return nullptr;
    TargetRecord* target = device->TargetHead;
    for (int32_t i = 0; target != nullptr && i < index; ++i)
        target = target->Next;
    return target;
}

void FormatTargetName(const TargetRecord* target, char (&text)[24])
{
    FCFormatWWN(target->DiscTargetProperty.PortName, text);
}

// Refusals shared by the two link-speed setters; device NULL: Status is the answer.
FCPort FindIIDMAPort(const char* operation, const ZELTAHXLDevice* view)
{
    FCRefusals refusals;
    refusals.VirtualPort = kStatusOptionDisabledOnVirtualPort;
    // The two converged families are refused before any chip type is compared, so they get the
    // unsupported status and not 141.
    refusals.Supported = [](const HXLDevice* device) { return IsT5RHBA(device) == 0 && IsOmbraHBA(device) == 0; };
    refusals.Unsupported = kStatusOptionUnsupported;
    FCPort port = FCFindPort(operation, view, refusals);
    // This uses the operation layer's chip type, where three devices count as 12; they still pass,
    // since 12 is above the limit of 10. The refusal replaces the found port with a null Device,
    // so callers need only one test.
    if (port.Device != nullptr && GetRNXType(port.Device) < kFirstIIDMAChipType) {
        ZLOG_DEBUG("%s: IIDMA not supported on device", operation);
        return {kStatusTargetSpeedSetFailed, nullptr};
    }
    return port;
}

// Records the request for the target, reads its speed back from the request list, checks it
// against the chip type and sets it. false: the speed was refused or could not be set.
// *recorded false: the request could not be recorded.
bool SetOneTargetSpeed(const char* operation, HXLDevice* device, TargetRecord* target, uint32_t speed, uint16_t index,
                       bool* recorded)
{
    // The request list takes the speed as hexadecimal text without a prefix: 16 becomes "10" and
    // 32 becomes "20". A 32-bit value needs at most eight digits, so 16 bytes are enough.
    char request[16];
    std::snprintf(request, sizeof(request), "%x", speed);
    const uint8_t* name = target->DiscTargetProperty.PortName;
    TargetSpeedEntry* entry = nullptr;
    // If adding fails, the lookup is skipped and entry stays null, which reports the request as
    // not recorded.
    if (AddTargetToBeaconTargetList(device, name, request, index, 0) == 0)
        entry = FindTargetInBeaconList(device, name);
    *recorded = entry != nullptr;
    if (entry == nullptr)
        return false;
    // From here on the value held by the list is checked and set, not the argument. The entry
    // belongs to the list, so the list may be freed only after this function has finished with it;
    // both callers do so after it returns.
    const uint32_t requested = entry->SpeedValue;
    char wwpn[24];
    FormatTargetName(target, wwpn);
    // The limits follow the classifier's chip type: the operation layer's own counts three 32 Gb/s
    // devices as 12, which would hold them to 8 Gb/s. Chip type 27 may reach 64 Gb/s; the set
    // checks the port.
    const CoreTargetLinkSpeedLimit limit = CoreGetTargetLinkSpeedLimit(CoreGetRNXType(device), true);
    // A speed outside the limit is turned down before anything is sent to the target.
    if (!CoreIsTargetLinkSpeedAllowed(limit, requested)) {
        ZLOG_DEBUG("%s: Invalid Input. Max supported speed is 0x%X%s for target having wwpn = %s", operation,
                   limit.Max, limit.No10Gb ? " (not 0x10)" : "", wwpn);
        return false;
    }
    FCLogAboutToCall(operation, "SetFCTargetIIDMA");
    const uint32_t result = SetFCTargetIIDMA(device, target, requested);
    // A rejected setting goes to the debug log and any other failure to the error log; the caller
    // sees false for both.
    if (result == kInnerInvalidSetting) {
        ZLOG_DEBUG("%s: Invalid iiDMA setting 0x%X for target having wwpn = %s", operation, requested, wwpn);
        return false;
    }
    if (result != 0) {
        ZLOG_ERROR("%s(): SetFCTargetIIDMA call failed, return code = %d, target wwpn = %s", operation,
                   static_cast<int32_t>(result), wwpn);
        return false;
    }
    return true;
}

// Sixteen hexadecimal digits, separators between bytes allowed.
bool ParseWwpnText(const char* text, uint8_t (&wwpn)[kWwnSize])
{
    // Counts digits, not characters, so separators never shift a byte's position.
    uint32_t digits = 0;
    std::memset(wwpn, 0, sizeof(wwpn));
    for (const char* p = text; *p != '\0'; ++p) {
        // The character tests are undefined for negative values, which a plain char can hold.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == ':' || c == '-' || c == ' ')
            continue;
        // A seventeenth digit is refused before it is stored; digits / 2 would then be 8, one past
        // the end of the array.
        if (!std::isxdigit(c) || digits == 2 * kWwnSize)
            return false;
        // '7' gives 7, and both 'B' and 'b' give 1 + 10 = 11.
        const uint8_t nibble = static_cast<uint8_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
        // Two digits share a byte, the high one first: for "1B" the byte is 0x01 after the first
        // digit and 0x1B after the second.
        wwpn[digits / 2] = static_cast<uint8_t>(wwpn[digits / 2] << 4 | nibble);
        ++digits;
    }
    // Too few digits are refused as well, and the array then holds only a part of the name, so it
    // is of use only after true.
    return digits == 2 * kWwnSize;
}

}  // namespace

// Builds the new property block in a local copy and writes it to the view in one step at the end,
// so a failed read leaves the view as it was.
uint32_t FC_UpdatePortProperty(ZELTAHXLDevice* view)
{
    constexpr const char* kName = "FC_UpdatePortProperty";
    FCOperationScope scope(kName);
    const FCPort port = FCFindPort(kName, view, FCAnyLivePort());
    if (port.Device == nullptr)
        return port.Status;
    HXLPortProperty property{};
    FCLogAboutToCall(kName, "HXGetHbaDevicePortProperty");
    // The read goes through the live record's handle, not the one in the caller's view.
    const uint32_t api = HXGetHbaDevicePortProperty(port.Device->DeviceHandle, 0, &property);
    if (api != HX_STATUS_SUCCESS) {
        FCLogInnerFailure(kName, "HXGetHbaDevicePortProperty", api);
        return FCTranslateApiResult(api);
    }
    // The names go into the fresh copy only: the live record keeps what it had.
    uint8_t principal[kWwnSize] = {};
    // Both name buffers start as zeros and are copied whatever the reads did, so a name that was
    // not written reaches the view as zeros, not as stray bytes.
    uint8_t adjacent[kWwnSize] = {};
    CoreGetPrincipalFabricWWN(port.Device, principal, sizeof(principal));
    CoreGetAdjacentFabricWWN(port.Device, adjacent, sizeof(adjacent));
    std::memcpy(property.PrincipalFabricName, principal, sizeof(principal));
    std::memcpy(property.AdjacentFabricName, adjacent, sizeof(adjacent));
    std::memcpy(&view->DevicePortProperty, &property, sizeof(property));
    return kStatusSuccess;
}

// Works on the view's own target list, unlike the link-speed operations, which walk the live
// record's. The live port supplies only the count of discovered targets.
uint32_t FC_UpdateDiscTargetProperty(ZELTAHXLDevice* view, int32_t targetIndex)
{
    constexpr const char* kName = "FC_UpdateDiscTargetProperty";
    FCOperationScope scope(kName);
    const FCPort port = FCFindPort(kName, view, FCAnyLivePort());
    if (port.Device == nullptr)
        return port.Status;
    // A negative index is turned into a null target here, so it shares the not-found answer with
    // an index past the end.
    ZELTATargetRecord* target = targetIndex < 0 ? nullptr : view->TargetList.First;
    for (int32_t i = 0; target != nullptr && i < targetIndex; ++i)
        target = target->Next;
    if (target == nullptr) {
        ZLOG_DEBUG("%s: Target not found", kName);
        return kStatusTargetNotFound;
    }
    // The driver's table need not line up with the list (discovery skips entries): only the entry
    // that names this target is copied, wherever the table holds it.
    ZELTA_DISCTARGETPROPERTY property{};
    // The copy goes in holding the target's present names, which tell the search which entry to
    // look for, and comes back with the fresh data.
    std::memcpy(&property, &target->DiscTargetProperty, sizeof(property));
    FCLogAboutToCall(kName, "HXGetDiscTargetProperty");
    const uint32_t api = FindDiscTargetProperty(view->DeviceHandle, static_cast<uint32_t>(targetIndex),
                                                port.Device->DevicePortProperty.DiscoveredTargets, &property);
    // Tested before the general failure branch, so this outcome gets the target-not-found status
    // and no error line.
    if (api == kDiscTargetOtherPort) {
        ZLOG_DEBUG("%s: Target not found", kName);
        return kStatusTargetNotFound;
    }
    if (api != HX_STATUS_SUCCESS) {
        FCLogInnerFailure(kName, "HXGetDiscTargetProperty", api);
        return FCTranslateApiResult(api);
    }
    // Reached only after success; on every failure the view's target keeps its old property.
    std::memcpy(&target->DiscTargetProperty, &property, sizeof(property));
    return kStatusSuccess;
}

uint32_t FC_GetTargetLinkSpeed(ZELTAHXLDevice* view, int32_t targetIndex, uint32_t* speed)
{
    constexpr const char* kName = "FC_GetTargetLinkSpeed";
    FCOperationScope scope(kName);
    const FCPort port = FCFindPort(kName, view, FCAnyLivePort());
    if (port.Device == nullptr)
        return port.Status;
    // Tested after the port lookup, so a view that is refused gets its own status even when speed
    // is null too.
    if (speed == nullptr)
        return kStatusInvalidParameter;
    // The index counts along the live record's targets, not along the list in the caller's view.
    TargetRecord* target = TargetAt(port.Device, targetIndex);
    if (target == nullptr) {
        ZLOG_DEBUG("%s: Target not found", kName);
        return kStatusTargetNotFound;
    }
    FCLogAboutToCall(kName, "GetFCTargetLinkSpeed");
    const uint32_t inner = GetFCTargetLinkSpeed(port.Device, target, speed);
    if (inner != 0)
        FCLogInnerFailure(kName, "GetFCTargetLinkSpeed", inner);
    // Inner result 230 becomes 140 and 232 becomes 141; these pairs add to the general
    // translation, through which every other result goes.
    return FCTranslateApiResult(inner, {{230, kStatusTargetSpeedReadFailed}, {232, kStatusTargetSpeedSetFailed}});
}

uint32_t FC_SetTargetLinkSpeed(ZELTAHXLDevice* view, int32_t targetIndex, int32_t speed)
{
    constexpr const char* kName = "FC_SetTargetLinkSpeed";
    FCOperationScope scope(kName);
    const FCPort port = FindIIDMAPort(kName, view);
    // Nothing has been recorded yet at this point, so there is no request list to free.
    if (port.Device == nullptr)
        return port.Status;
    // Stands when the index names no target.
    uint32_t status = kStatusTargetNotFound;
    if (TargetRecord* target = TargetAt(port.Device, targetIndex)) {
        bool recorded = false;
        const bool set = SetOneTargetSpeed(kName, port.Device, target, static_cast<uint32_t>(speed),
                                           static_cast<uint16_t>(targetIndex), &recorded);
        // Two kinds of failure are kept apart: a request that could not be recorded answers target
        // not found, while one that was recorded but not allowed or not set answers 143.
        status = !recorded ? kStatusTargetNotFound : set ? kStatusSuccess : kStatusTargetSpeedRefused;
    } else {
        ZLOG_DEBUG("%s: Target not found", kName);
    }
    // Runs for a missing target and for a failed set as well, so no request is left over for the
    // next call.
    FreeBeaconTargetList();
    return status;
}

// Goes through the live port's targets in list order and stops at the first one that fails.
// Targets set before it keep their new speed, and those after it are not tried.
uint32_t FC_SetTargetLinkSpeedToAlltargets(ZELTAHXLDevice* view, int32_t speed, uint8_t* failedWwpn, int32_t size)
{
    constexpr const char* kName = "FC_SetTargetLinkSpeedToAlltargets";
    FCOperationScope scope(kName);
    const FCPort port = FindIIDMAPort(kName, view);
    if (port.Device == nullptr)
        return port.Status;
    uint32_t handled = 0;
    bool failed = false;
    // Stays null when the only reason for failure is a skipped NVMe target.
    const TargetRecord* stoppedAt = nullptr;
    uint16_t position = 0;
    for (TargetRecord* target = port.Device->TargetHead; target != nullptr; target = target->Next) {
        // Counts skipped targets as well: with an NVMe target first, the next one is recorded with
        // position 2.
        ++position;
        // NVMe targets take no iiDMA setting.
        if ((target->TargetFlags & kNvmeTargetFlag) != 0) {
            // A single NVMe target makes the whole call answer 143, even if every other target
            // took the speed.
            failed = true;
            continue;
        }
        // Counts the targets that were tried, whether or not they took the speed.
        ++handled;
        bool recorded = false;
        if (!SetOneTargetSpeed(kName, port.Device, target, static_cast<uint32_t>(speed), position, &recorded)) {
            failed = true;
            stoppedAt = target;
            break;
        }
    }
    FreeBeaconTargetList();
    // Has to come before the test of failed: a port with only NVMe targets has failed set, yet
    // answers target not found, just as a port with no targets does.
    if (handled == 0) {
        ZLOG_DEBUG("%s: Target not found", kName);
        return kStatusTargetNotFound;
    }
    if (!failed)
        return kStatusSuccess;
    if (failedWwpn != nullptr && size > 0) {
        // With 143 as the answer, an all-zero buffer means that NVMe targets were skipped and no
        // other target failed.
        std::memset(failedWwpn, 0, static_cast<size_t>(size));
        // The name is copied whole or not at all: a 4-byte buffer is only cleared.
        if (stoppedAt != nullptr && size >= static_cast<int32_t>(kWwnSize))
            std::memcpy(failedWwpn, stoppedAt->DiscTargetProperty.PortName, kWwnSize);
    }
    return kStatusTargetSpeedRefused;
}

uint32_t FC_GetPortIndex(ZELTAHXLDevice* view, uint32_t* index)
{
    constexpr const char* kName = "FC_GetPortIndex";
    FCOperationScope scope(kName);
    // Cleared before any check, so a refused call leaves 0 and not an old value.
    if (index != nullptr)
        *index = 0;
    FCRefusals refusals;
    // Lets virtual ports through; the other refusals keep their defaults, so a null view answers
    // the no-adapter status.
    refusals.VirtualPort = 0;
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    if (index == nullptr)
        return kStatusInvalidParameter;
    *index = GetPortIndex(port.Device);
    return kStatusSuccess;
}

uint32_t FC_GetNumberofVirtualPortsSupported(ZELTAHXLDevice* view, int32_t* count)
{
    constexpr const char* kName = "FC_GetNumberofVirtualPortsSupported";
    FCOperationScope scope(kName);
    // A caller that ignores the status then reads 0 available ports after a refusal.
    if (count != nullptr)
        *count = 0;
    FCRefusals refusals;
    refusals.Form = FCFindForm::Walk;
    // A null view answers invalid parameter, while a missing device list keeps the default
    // no-adapter status.
    refusals.NullView = kStatusInvalidParameter;
    refusals.VirtualPort = 0;
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    if (count == nullptr)
        return kStatusInvalidParameter;
    FCLogAboutToCall(kName, "GetNumberOfAvailableVports");
    *count = static_cast<int32_t>(GetNumberOfAvailableVports(port.Device));
    return kStatusSuccess;
}

// Creates up to count virtual ports, one at a time, each from a slot number in the shared WWN
// array. A request above what is available is cut down without an error, so success does not prove
// that count ports were made.
uint32_t FC_CreateVirtualPort(ZELTAHXLDevice* view, int32_t count)
{
    constexpr const char* kName = "FC_CreateVirtualPort";
    FCOperationScope scope(kName);
    FCRefusals refusals;
    refusals.Form = FCFindForm::Walk;
    refusals.NullView = kStatusInvalidParameter;
    refusals.VirtualPort = 0;
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    // Resets the shared array before it is populated below.
    initVPortWWNArray();
    const int32_t available = static_cast<int32_t>(GetNumberOfAvailableVports(port.Device));
    // Nothing to create is a success: a count of 0 or less and a port with no room left both
    // answer 0.
    if (available <= 0 || count <= 0) {
        ZLOG_DEBUG("%s: nothing to create (requested %d, available %d)", kName, count, available);
        return kStatusSuccess;
    }
    // A count of 5 with 3 available gives 3, and a count of 2 gives 2.
    const int32_t wanted = count < available ? count : available;
    populateVPortWWNArray(view->DevicePortProperty.WWPN, wanted, available, 0);
    const uint32_t* slots = GetVPortWWNArray();
    if (slots == nullptr)
        return kStatusSuccess;
    uint32_t inner = 0;
    // The first failure ends the loop. Ports created in earlier rounds are not removed here, so an
    // error status can go with some new ports.
    for (int32_t i = 0; i < wanted && inner == 0; ++i) {
        char text[16];
        // The slot is passed on as at least two hexadecimal digits: slot 10 becomes "0A".
        std::snprintf(text, sizeof(text), "%02X", slots[i]);
        // CreateVirtualPortHBA receives only the port, so the slot has to be parsed before each
        // call; the first argument is 1 for creation and 2 for deletion.
        inner = ParseVportParameters(1, text);
        if (inner == 0) {
            FCLogAboutToCall(kName, "CreateVirtualPortHBA");
            inner = CreateVirtualPortHBA(port.Device);
        }
    }
    if (inner != 0)
        FCLogInnerFailure(kName, "CreateVirtualPortHBA", inner);
    return FCTranslateCreateVPortResult(inner);
}

// Deletes one virtual port that belongs to the physical port of the view. The name is parsed
// first, then checked against the adapter list, and the inner deletion runs only if neither step
// set an error.
uint32_t FC_DeleteVirtualPort(ZELTAHXLDevice* view, const char* wwpn)
{
    constexpr const char* kName = "FC_DeleteVirtualPort";
    FCOperationScope scope(kName);
    FCRefusals refusals;
    refusals.Form = FCFindForm::Walk;
    refusals.NullView = kStatusInvalidParameter;
    refusals.VirtualPort = 0;
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    if (wwpn == nullptr)
        return kStatusInvalidParameter;
    uint32_t inner = ParseVportParameters(2, wwpn);
    if (inner == 0) {
        uint8_t name[kWwnSize];
        // The named vPort is selected for the deletion; a name no adapter entry has is refused.
        if (ParseWwpnText(wwpn, name)) {
            const KCLIAdapterEntry* entry = FindAdapterInAdapterListByWWN(name);
            if (entry == nullptr) {
                // Goes through the translation at the end, unlike the mismatch below, which
                // returns its status at once.
                inner = 8;
            } else if (entry->Interface != kInterfaceNPIV || entry->Instance != port.Device->DeviceNumber) {
                // Named through another port's view, or not a vPort at all: no port loses anything.
                ZLOG_DEBUG("%s: %s is not a virtual port of HBA %u", kName, wwpn, port.Device->DeviceNumber);
                return kStatusInvalidParameter;
            } else {
                // DeleteVirtualPortHBA receives only the port, not the name, so the entry has to
                // be marked before that call.
                ReplaceAdapterEntry(entry, 1, 1);
            }
        }
        if (inner == 0) {
            FCLogAboutToCall(kName, "DeleteVirtualPortHBA");
            inner = DeleteVirtualPortHBA(port.Device);
        }
    }
    if (inner != 0)
        FCLogInnerFailure(kName, "DeleteVirtualPortHBA", inner);
    return FCTranslateDeleteVPortResult(inner);
}

uint32_t FC_GetAdapterAlias(ZELTAHXLDevice* view, int32_t kind, int32_t size, char* text)
{
    constexpr const char* kName = "FC_GetAdapterAlias";
    FCOperationScope scope(kName);
    // The port is looked up without FCFindPort, so virtual ports are not refused, and a null view
    // and an unmatched one get the same answer.
    HXLDevice* device = view != nullptr ? GetHXLDevice(view) : nullptr;
    if (device == nullptr) {
        ZLOG_DEBUG("%s:  GetRUDDevice failed.", kName);
        return kStatusInvalidParameter;
    }
    // Set before the alias call in the getter and the setter alike, so both work in the same mode.
    SetAliasFileMode(1);
    FCLogAboutToCall(kName, "GetAdapterAliasEx");
    const int32_t inner = GetAdapterAliasEx(device, kind, size, text);
    if (inner == 0)
        return kStatusSuccess;
    // An absent alias is an ordinary answer, 149, and is not logged as a failure; the same goes
    // for a buffer that is too small.
    if (inner == kAliasStatusNotPresent)
        return kStatusEntryNotSet;
    if (static_cast<uint32_t>(inner) == kAliasStatusBufferTooSmall)
        return kStatusBufferTooSmall;
    FCLogInnerFailure(kName, "GetAdapterAliasEx", static_cast<uint32_t>(inner));
    return kStatusUnspecified;
}

uint32_t FC_SetAdapterAlias(ZELTAHXLDevice* view, int32_t kind, const char* text)
{
    constexpr const char* kName = "FC_SetAdapterAlias";
    FCOperationScope scope(kName);
    // A null text is refused here; an empty one is passed on to SetAdapterAlias.
    if (view == nullptr || text == nullptr)
        return kStatusInvalidParameter;
    HXLDevice* device = GetHXLDevice(view);
    if (device == nullptr) {
        ZLOG_DEBUG("%s:  GetRUDDevice failed.", kName);
        return kStatusInvalidParameter;
    }
    SetAliasFileMode(1);
    FCLogAboutToCall(kName, "SetAdapterAlias");
    // The text comes before the kind here, while GetAdapterAliasEx takes the kind first.
    const int32_t inner = SetAdapterAlias(device, text, kind);
    switch (inner) {
    case 0:
        return kStatusSuccess;
    case kAliasStatusRefused:  // a line break or '=' in the text: the caller's input is wrong
        return kStatusInvalidParameter;
    // The two update failures stay distinct for the caller: 148 for the adapter's alias and 147
    // for the port's.
    case kAliasStatusAdapterUpdateFailed:
        return kStatusAdapterAliasUpdateFailed;
    case kAliasStatusPortUpdateFailed:
        return kStatusPortAliasUpdateFailed;
    // Only results without a case of their own are logged, and they answer with the unspecified
    // status.
    default:
        FCLogInnerFailure(kName, "SetAdapterAlias", static_cast<uint32_t>(inner));
        return kStatusUnspecified;
    }
}
