// Fabric names (CT requests through the API's pass-through), the firmware's private statistics,
// secure and remote-port information of the targets, and the two small lists of the operation
// layer.
#include "core/Fabric.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/CoreChip.h"
#include "CoreLog.h"
#include "core/Devices.h"
#include "core/OSServices.h"
#include "core/Targets.h"
#include "KCLIUtils.h"

namespace {

// Results of the int32_t functions below. Some of them also pass on an API status as it is, so
// callers should test for 0 and not for a negative value.
constexpr int32_t kFailed = -1;
constexpr int32_t kNoMemory = -17;
constexpr int32_t kMaintenanceMode = -24;
// Positive, unlike the codes above, because AddTargetToBeaconTargetList returns an unsigned
// result.
constexpr uint32_t kBeaconNoMemory = 115;

constexpr uint8_t kGsManagement = 0xFA, kSubFabricConfig = 0x01;
constexpr uint8_t kGsDirectory = 0xFC, kSubNameServer = 0x02;
constexpr uint16_t kCmdGetDomainId = 0x0112;
// The first code is tried first; the old one is sent only after the API reports that the CT
// request failed.
constexpr uint16_t kCmdGetElementList = 0x0101, kCmdGetElementListOld = 0x0100;
constexpr uint16_t kCmdGetFabricPortName = 0x011C;
constexpr uint16_t kCtAccept = 0x8002;

// The secure port table is handled as raw bytes, a header followed by packed entries; these sizes
// are its offsets and strides.
constexpr uint32_t kSecurePortEntrySize = sizeof(HXLSecurePortEntry);
constexpr uint32_t kSecurePortHeadSize = sizeof(HXLSecurePortHeader);
// The API answers "too small" with the count it needs; a count that keeps changing is cut off.
constexpr int kSecurePortRounds = 4;
// Room for the largest table read here, so the remote-port query needs one call and no sizing
// round.
constexpr uint32_t kRemotePortTableSize = sizeof(HXLRemotePortHeader) + HX_REMOTE_PORT_MAX * sizeof(HXLRemotePortEntry);
constexpr uint32_t kRequestTextMax = 7;

// Head and tail are either both null or both set; adding and freeing entries must keep them in
// step.
TargetSpeedEntry* g_BeaconTargetHead = nullptr;
TargetSpeedEntry* g_BeaconTargetTail = nullptr;
PersistentIdEntry* g_PersistentIdList = nullptr;

// Fills only these fields, so the header must arrive zeroed. The command goes in high byte first:
// 0x0112 becomes 01 12.
void InitCtHeader(CtHeader& header, uint8_t gsType, uint8_t subtype, uint16_t command)
{
    header.Revision = 0x01;
    header.GsType = gsType;
    header.GsSubtype = subtype;
    header.Command[0] = static_cast<uint8_t>(command >> 8);
    header.Command[1] = static_cast<uint8_t>(command);
}

// A reply carries its response code where the request had its command, high byte first: 80 02
// reads as 0x8002.
uint16_t ResponseCode(const CtHeader& header) { return static_cast<uint16_t>(header.Command[0] << 8 | header.Command[1]); }

// A successful send only means that a reply came back. The fabric may still have refused the
// request, so this has to be checked before the payload is used.
bool Accepted(const CtHeader& header) { return ResponseCode(header) == kCtAccept; }

uint32_t SendCt(const HXLDevice* device, void* request, uint32_t requestSize, void* reply, uint32_t replySize)
{
    return HXSendCTPassThru(device->DeviceHandle, request, requestSize, reply, replySize);
}

void LogRejection(const char* function, const CtHeader& header)
{
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s: Response Code = 0x%x\r\n", function, ResponseCode(header));
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s: Reason Code = 0x%x\r\n", function, header.ReasonCode);
}

// The port's own port ID as the secure and remote-port queries address it.
HXLDeviceAddress OwnPortAddress(const HXLDevice* device)
{
    // Zeroed first, so the address bytes after the three of the port ID are defined.
    HXLDeviceAddress address{};
    address.AddressType = 3;
    std::memcpy(address.Address, device->DevicePortProperty.PortId, 3);
    address.Lun = 0;
    return address;
}

// The result argument is only logged; the caller has to return it itself.
bool InMaintenanceMode(HXLDevice* device, const char* function, int32_t result)
{
    if (CoreIsAdapterPortInMaintenanceMode(device) == 0)
        return false;
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s: returned %d (Adapter port in maintenance mode)", function, result);
    return true;
}

// Copies at most 8 bytes. A size of 4 gets the first four, while a size of 16 leaves the last
// eight bytes of the caller's buffer untouched.
void CopyName(uint8_t* out, uint32_t size, const uint8_t* name)
{
    std::memcpy(out, name, std::min<uint32_t>(size, 8));
}

void FreeIfSet(void* block)
{
    if (block != nullptr)
        CoreFree(block);
}

// Zeroes the name a query fills and refuses a port in maintenance mode: 0 to go on.
int32_t StartNameQuery(HXLDevice* device, uint8_t* name, uint32_t size, const char* function)
{
    if (device == nullptr || name == nullptr)
        return kFailed;
    // The name is cleared before the maintenance check, so a refused caller finds zeros and not
    // stale bytes.
    const uint8_t none[8] = {};
    CopyName(name, size, none);
    return InMaintenanceMode(device, function, kMaintenanceMode) ? kMaintenanceMode : 0;
}

const char* SecureRemoteTypeName(uint8_t type)
{
    switch (type) {
    case 1: return "Target";
    case 2: return "Initiator";
    default: return "Unknown";
    }
}

const char* SecureRemoteStateName(uint8_t state)
{
    switch (state) {
    case 0: return "Bad";
    case 1: return "Good";
    default: return "Unknown";
    }
}

const char* SecureAuthStateName(uint8_t state)
{
    // Indexed by state: 2 gives "Needed", while 4 is past the end and gives "Unknown".
    static const char* const kNames[] = {"Undef", "Rekey", "Needed", "ELS Rcvd"};
    return state < std::size(kNames) ? kNames[state] : "Unknown";
}

const char* RemoteAuthStateName(uint32_t state)
{
    // The order of the names is the numbering of the states, so a new name belongs at the position
    // of its value.
    static const char* const kNames[] = {"N/A", "Needed", "Pending", "Failed", "Complete", "Terminate"};
    return state < std::size(kNames) ? kNames[state] : "Unknown";
}

void LogPortIdAndName(const char* function, const char* what, const uint8_t* portId, const uint8_t* name)
{
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s: Port ID: %02x%02x%02x", function, portId[0], portId[1], portId[2]);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s: %s: %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", function, what, name[0], name[1],
                   name[2], name[3], name[4], name[5], name[6], name[7]);
}

// Only a chip property read that names another chip type refuses; an unreadable one does not.
bool ChipWithoutSecurityTables(const HXLDevice* device, const char* function)
{
    HXLChipProperty fresh{};
    // Only the success of this read and the logged DeviceId come from the fresh property; the
    // decision itself rests on CoreGetRNXType.
    if (HXGetHbaDeviceChipProperty(device->DeviceHandle, &fresh) != HX_STATUS_SUCCESS)
        return false;
    // The chip type follows the adapter, which the record already names.
    if (CoreGetRNXType(device) == kChipTypeTuro)
        return false;
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s: Unsupported chip ID 0x%x", function, static_cast<unsigned>(fresh.DeviceId));
    return true;
}

void LogRetrieveStart(const HXLDevice* device, const char* function)
{
    const uint8_t* w = device->DevicePortProperty.WWPN;
    const uint8_t* id = device->DevicePortProperty.PortId;
    CoreLogMessage(LOG_LEVEL_DEBUG,
                   "%s: Instance %u WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x Port ID %02x%02x%02x", function,
                   device->DeviceNumber, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], id[0], id[1], id[2]);
}

// Stores into every target of the port the table entry of the same port name and port ID.
template <typename Entry, size_t N>
void StoreIntoTargets(HXLDevice* device, const uint8_t* entries, uint32_t count, uint8_t (TargetRecord::*field)[N])
{
    // The whole entry is copied over the target's field, so their sizes must agree; a change to
    // either breaks the build here and not the memory next to the field.
    static_assert(sizeof(Entry) == N);
    for (TargetRecord* target = device->TargetHead; target != nullptr; target = target->Next) {
        for (uint32_t i = 0; i < count; ++i) {
            // The table is a byte buffer with no promise of alignment, so each entry is copied out
            // before its fields are read.
            Entry entry;
            std::memcpy(&entry, entries + i * sizeof entry, sizeof entry);
            // Name and port ID must both match. The loop does not stop at a match, so the last of
            // several matching entries wins, and a target with no match keeps what it had.
            if (std::memcmp(entry.PortName, target->DiscTargetProperty.PortName, 8) == 0 &&
                std::memcmp(entry.PortId, target->DiscTargetProperty.PortId, 3) == 0)
                std::memcpy(target->*field, &entry, N);
        }
    }
}

void CopyRequestText(TargetSpeedEntry* entry, const char* request)
{
    // Clearing the field first ends the text with a zero and removes the rest of a longer earlier
    // request.
    std::memset(entry->RequestText, 0, sizeof entry->RequestText);
    if (request != nullptr)
        std::strncpy(entry->RequestText, request, kRequestTextMax);
    // The value is parsed from the stored text, not from the argument, so it reflects the cut to
    // seven characters: "12345678" is parsed as "1234567".
    entry->SpeedValue = HexStringToUInt(entry->RequestText);
}

// With a null device the port fields keep the zeros of the fresh allocation.
void SetPortOfEntry(TargetSpeedEntry* entry, const HXLDevice* device)
{
    if (device == nullptr)
        return;
    std::memcpy(entry->PortWWPN, device->DevicePortProperty.WWPN, 8);
    std::memcpy(entry->PortWWNN, device->DeviceNodeProperty.WWNN, 8);
    std::memcpy(entry->PortId, device->DevicePortProperty.PortId, 3);
}

// A null device matches each entry. Otherwise all three stored identifiers must agree, so an entry
// stops matching once the port has a different port ID.
bool EntryOfPort(const TargetSpeedEntry* entry, const HXLDevice* device)
{
    return device == nullptr || (std::memcmp(entry->PortWWNN, device->DeviceNodeProperty.WWNN, 8) == 0 &&
                                 std::memcmp(entry->PortWWPN, device->DevicePortProperty.WWPN, 8) == 0 &&
                                 std::memcmp(entry->PortId, device->DevicePortProperty.PortId, 3) == 0);
}

}  // namespace

// --- fabric names -------------------------------------------------------------------------------

int32_t CoreGetSwitchDomainID(HXLDevice* device, const uint8_t* switchName, uint8_t* domainId)
{
    if (device == nullptr || switchName == nullptr || domainId == nullptr)
        return kFailed;
    auto* request = static_cast<CtDomainIdRequest*>(CoreMallocZero(sizeof(CtDomainIdRequest)));
    auto* reply = static_cast<CtDomainIdReply*>(CoreMallocZero(sizeof(CtDomainIdReply)));
    // One allocation may have succeeded, so whichever block exists is freed before giving up.
    if (request == nullptr || reply == nullptr) {
        FreeIfSet(request);
        FreeIfSet(reply);
        return kNoMemory;
    }
    InitCtHeader(request->Header, kGsManagement, kSubFabricConfig, kCmdGetDomainId);
    std::memcpy(request->SwitchName, switchName, 8);
    const uint32_t status = SendCt(device, request, sizeof *request, reply, sizeof *reply);
    CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetSwitchDomainID: HXSendCTPassThru() return 0x%x (%s)", status,
                   HXGetErrorString(status));
    // Any status other than a failed CT request is returned unchanged.
    int32_t result = static_cast<int32_t>(status);
    if (status == HX_STATUS_CT_FAILED) {
        result = kFailed;
    } else if (status == HX_STATUS_SUCCESS) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetSwitchDomainID: Response Code=0x%x", ResponseCode(reply->Header));
        // A refused request leaves domainId untouched although the function returns success, so
        // callers must preset it to a value they can recognise.
        if (Accepted(reply->Header)) {
            *domainId = reply->DomainId;
            CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetSwitchDomainID: Domain ID=0x%x (%d)", *domainId, *domainId);
        } else {
            LogRejection("CoreGetSwitchDomainID", reply->Header);
        }
    }
    CoreFree(request);
    CoreFree(reply);
    return result;
}

// Never returns more elements than can be read. The stated count, high byte first (00 00 00 03 is
// 3), is cut to what the reply has room for and to kCtElementListMax.
uint32_t CtElementCount(const CtElementListReply* reply, uint32_t replySize)
{
    // Without this test a short reply would make the subtraction below wrap round to a huge
    // element count.
    if (reply == nullptr || replySize < offsetof(CtElementListReply, Elements))
        return 0;
    const uint32_t stated = static_cast<uint32_t>(reply->Count[0]) << 24 | static_cast<uint32_t>(reply->Count[1]) << 16 |
                            static_cast<uint32_t>(reply->Count[2]) << 8 | reply->Count[3];
    const uint32_t fits = (replySize - offsetof(CtElementListReply, Elements)) / sizeof(CtInterconnectElement);
    return std::min({stated, fits, kCtElementListMax});
}

// Picks the element with the lowest domain ID, asking the fabric once per element. The name comes
// out all zeros when the list is empty.
void CorePickPrincipalFabricWWN(HXLDevice* device, CtElementListReply* reply, uint32_t replySize, uint8_t* name)
{
    if (name == nullptr)
        return;
    std::memset(name, 0, 8);
    if (reply == nullptr)
        return;
    const uint32_t count = CtElementCount(reply, replySize);
    CtInterconnectElement* elements = reply->Elements;
    // Sorts inside the caller's reply, so its elements are reordered afterwards. The sort fixes
    // which name wins a tie, independent of the order in which the fabric listed them.
    std::sort(elements, elements + count, [](const CtInterconnectElement& a, const CtInterconnectElement& b) {
        return CompareWWNAsHexText(a.Name, b.Name) < 0;
    });
    uint32_t pickDomain = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CtInterconnectElement& e = elements[i];
        // An element whose domain ID cannot be read does not win over one that answered.
        uint8_t domain = 0xFF;
        // The result is ignored on purpose: on failure or refusal domain keeps its preset 0xFF.
        CoreGetSwitchDomainID(device, e.Name, &domain);
        CoreLogMessage(LOG_LEVEL_DEBUG,
                       "CoreGetPrincipalFabricWWN: IE Fabric WWN[%d]=%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X Type=%d "
                       "Domain ID=%d",
                       static_cast<int>(i), e.Name[0], e.Name[1], e.Name[2], e.Name[3], e.Name[4], e.Name[5],
                       e.Name[6], e.Name[7], e.Type, domain);
        // Strictly lower wins, so ties stay with the earlier name. Domains 5, 2, 2 pick the second
        // element; if none answers, all count as 255 and the first in name order is kept.
        if (i == 0 || domain < pickDomain) {
            if (i != 0)
                CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetPrincipalFabricWWN: CopyPortName of Domain ID %d", domain);
            pickDomain = domain;
            std::memcpy(name, e.Name, 8);
        }
    }
}

int32_t CoreGetPrincipalFabricWWN(HXLDevice* device, uint8_t* name, uint32_t size)
{
    // A nonzero result is the refusal code to return; zero goes on with the output name already
    // cleared.
    if (int32_t refused = StartNameQuery(device, name, size, "CoreGetPrincipalFabricWWN"))
        return refused;
    // The request is a bare header, since this command carries no payload.
    CtHeader request{};
    InitCtHeader(request, kGsManagement, kSubFabricConfig, kCmdGetElementList);
    auto* reply = static_cast<CtElementListReply*>(CoreMallocZero(sizeof(CtElementListReply)));
    if (reply == nullptr)
        return kNoMemory;
    CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetPrincipalFabricWWN: msCmdDataLength=0x%x",
                   static_cast<unsigned>(sizeof request));
    uint32_t status = SendCt(device, &request, sizeof request, reply, sizeof *reply);
    if (status == HX_STATUS_CT_FAILED) {
        // Older fabrics know the list only by the earlier command code.
        InitCtHeader(request, kGsManagement, kSubFabricConfig, kCmdGetElementListOld);
        // Clears whatever the failed attempt left, so only the second reply can be parsed.
        std::memset(reply, 0, sizeof *reply);
        status = SendCt(device, &request, sizeof request, reply, sizeof *reply);
    }
    if (status != HX_STATUS_SUCCESS) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetPrincipalFabricWWN: HXSendCTPassThru() failed 0x%x (%s)", status,
                       HXGetErrorString(status));
        CoreFree(reply);
        return kFailed;
    }
    // Stays zero if the fabric refuses the request. The function then still returns success, so a
    // caller that needs a name must check for zeros.
    uint8_t principal[8] = {};
    if (Accepted(reply->Header))
        CorePickPrincipalFabricWWN(device, reply, sizeof *reply, principal);
    else
        LogRejection("CoreGetPrincipalFabricWWN", reply->Header);
    CopyName(name, size, principal);
    CoreFree(reply);
    return static_cast<int32_t>(status);
}

// Asks the name server for the name of the fabric port that this port is attached to, with its own
// port ID as the key.
int32_t CoreGetAdjacentFabricWWN(HXLDevice* device, uint8_t* name, uint32_t size)
{
    if (int32_t refused = StartNameQuery(device, name, size, "CoreGetAdjacentFabricWWN"))
        return refused;
    CtFabricPortNameRequest request{};
    InitCtHeader(request.Header, kGsDirectory, kSubNameServer, kCmdGetFabricPortName);
    std::memcpy(request.PortId, device->DevicePortProperty.PortId, 3);
    CtFabricPortNameReply reply{};
    CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetAdjacentFabricWWN: snsCmdDataLength=0x%x",
                   static_cast<unsigned>(sizeof request));
    const uint32_t status = SendCt(device, &request, sizeof request, &reply, sizeof reply);
    if (status != HX_STATUS_SUCCESS) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetAdjacentFabricWWN: HXSendCTPassThru() failed  0x%x (%s)", status,
                       HXGetErrorString(status));
        return kFailed;
    }
    // As with the principal name, a refusal yields eight zero bytes and a result of 0.
    uint8_t adjacent[8] = {};
    if (Accepted(reply.Header)) {
        std::memcpy(adjacent, reply.FabricPortName, 8);
        const uint8_t* n = adjacent;
        CoreLogMessage(LOG_LEVEL_DEBUG,
                       "CoreGetAdjacentFabricWWN: Fabric WWN = %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", n[0], n[1],
                       n[2], n[3], n[4], n[5], n[6], n[7]);
    } else {
        LogRejection("CoreGetAdjacentFabricWWN", reply.Header);
    }
    CopyName(name, size, adjacent);
    return 0;
}

// Refreshes both names for each port in the device list. The two queries are independent, and the
// returned value is that of the adjacent query on the last port, or 0 for an empty list.
int32_t CoreUpdateFabricWWN()
{
    int32_t result = 0;
    for (HXLDevice* d = GetDeviceList()->First; d != nullptr; d = d->Next) {
        uint8_t name[8] = {};
        // A failed query keeps the name already in the record, whereas one the fabric refused
        // returns 0 and overwrites it with zeros.
        if (CoreGetPrincipalFabricWWN(d, name, sizeof name) == 0)
            std::memcpy(d->DevicePortProperty.PrincipalFabricName, name, 8);
        std::memset(name, 0, sizeof name);
        result = CoreGetAdjacentFabricWWN(d, name, sizeof name);
        if (result == 0)
            std::memcpy(d->DevicePortProperty.AdjacentFabricName, name, 8);
    }
    return result;
}

// --- firmware private statistics ----------------------------------------------------------------

int32_t CoreGetAdapterFwPrivateStatsData(HXLDevice* device, FwPrivateStats* stats)
{
    if (device == nullptr)
        return kFailed;
    if (InMaintenanceMode(device, "CoreGetAdapterFwPrivateStatsData", kMaintenanceMode))
        return kMaintenanceMode;
    // Chip types are compared by order, so a new type's numeric place decides whether it passes
    // here.
    if (CoreGetRNXType(device) < kChipTypeTamso) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetAdapterFwPrivateStatsData: Unsupported chip type %u",
                       CoreGetRNXType(device));
        return kFailed;
    }
    if (stats == nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetAdapterFwPrivateStatsData: Invalid parameter");
        return kFailed;
    }
    // The API fills a block of fixed size, which is read into a buffer of its own because the
    // caller's structure takes only its first part.
    auto* block = static_cast<uint8_t*>(CoreMallocZero(HX_PRIV_STATS_SIZE));
    if (block == nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetAdapterFwPrivateStatsData: Unable to allocate memory");
        return kNoMemory;
    }
    CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetAdapterFwPrivateStatsData: Calling HXGetPrivStats()...");
    const uint32_t status = HXGetPrivStats(device->DeviceHandle, 0, block, HX_PRIV_STATS_SIZE);
    int32_t result = 0;
    if (status != HX_STATUS_SUCCESS) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetAdapterFwPrivateStatsData: HXGetPrivStats() failed 0x%x (%s)", status,
                       HXGetErrorString(status));
        result = kFailed;
    } else {
        CoreHexDump(block, HX_PRIV_STATS_SIZE);
        // Copies just as many bytes as Words holds. The caller's structure is not written on any
        // failure path.
        std::memcpy(stats->Words, block, sizeof stats->Words);
    }
    CoreFree(block);
    CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetAdapterFwPrivateStatsData: return %d\n", result);
    return result;
}

// --- secure and remote-port information ---------------------------------------------------------

void CorePrintSecurePortInfo(const uint8_t* table, uint32_t count)
{
    // The caller vouches for count; nothing here checks it against the size of the table.
    for (uint32_t i = 0; i < count; ++i) {
        HXLSecurePortEntry e;
        // Entry i starts at the header size plus i entry sizes. It is copied out because the byte
        // table need not be aligned for the structure.
        std::memcpy(&e, table + kSecurePortHeadSize + i * kSecurePortEntrySize, sizeof e);
        CoreLogMessage(LOG_LEVEL_DEBUG, "CorePrintSecurePortInfo: Secure Port (%u):", i);
        LogPortIdAndName("CorePrintSecurePortInfo", "Port Name", e.PortId, e.PortName);
        CoreLogMessage(LOG_LEVEL_DEBUG, "CorePrintSecurePortInfo: Remote Type: %s", SecureRemoteTypeName(e.RemoteType));
        CoreLogMessage(LOG_LEVEL_DEBUG, "CorePrintSecurePortInfo: Remote State: %s",
                       SecureRemoteStateName(e.RemoteState));
        CoreLogMessage(LOG_LEVEL_DEBUG, "CorePrintSecurePortInfo: Auth State: %s", SecureAuthStateName(e.AuthState));
        CoreLogMessage(LOG_LEVEL_DEBUG, "CorePrintSecurePortInfo: Version: %d", e.Version);
        CoreLogMessage(LOG_LEVEL_DEBUG, "CorePrintSecurePortInfo: Version: %0x:%0x:%0x", e.VersionTriple[0],
                       e.VersionTriple[1], e.VersionTriple[2]);
    }
}

// On success the caller owns the table and frees it with CoreFree. On failure the pointer is null,
// provided the arguments were valid.
int32_t CoreGetSecurePortInfo(HXLDevice* device, uint8_t** table)
{
    if (device == nullptr || table == nullptr)
        return kFailed;
    *table = nullptr;
    const HXLDeviceAddress address = OwnPortAddress(device);
    // The first call offers room for no entries, so it normally serves just to learn the count.
    uint32_t room = 0;
    uint8_t* buffer = nullptr;
    uint32_t status = HX_STATUS_BUFFER_TOO_SMALL;
    // At most five calls: the sizing call and four with room. With three ports the first answers
    // "too small" and 3, and the second, with room for three, succeeds.
    for (int round = 0; round <= kSecurePortRounds && status == HX_STATUS_BUFFER_TOO_SMALL; ++round) {
        // The buffer of the previous round is too small by now, and its count has already been
        // saved in room.
        FreeIfSet(buffer);
        const uint32_t size = kSecurePortHeadSize + room * kSecurePortEntrySize;
        buffer = static_cast<uint8_t*>(CoreMallocZero(size));
        if (buffer == nullptr) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetSecurePortInfo: Failed to allocate memory for pPortInfo.");
            return kFailed;
        }
        // The first byte works both ways: it tells the API how many entries fit, and comes back
        // with the number needed or stored. One byte limits the table to 255 entries.
        buffer[0] = static_cast<uint8_t>(room);
        status = HXGetSecurePortInfo(device->DeviceHandle, &address, buffer, size);
        if (status == HX_STATUS_BUFFER_TOO_SMALL)
            room = buffer[0];
    }
    // Also reached when the count kept growing until the rounds ran out.
    if (status != HX_STATUS_SUCCESS) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetSecurePortInfo: HXGetSecurePortInfo() failed 0x%x (%s)", status,
                       HXGetErrorString(status));
        CoreFree(buffer);
        return kFailed;
    }
    // Never read past the entries the buffer was made for.
    buffer[0] = static_cast<uint8_t>(std::min<uint32_t>(buffer[0], room));
    CorePrintSecurePortInfo(buffer, buffer[0]);
    *table = buffer;
    return 0;
}

// Fills SecurePortInfo of the port's targets from one table read. The target list must already be
// built, since entries without a matching target are dropped.
int32_t RetrieveSecureInfoForTargets(HXLDevice* device)
{
    if (device == nullptr)
        return kFailed;
    LogRetrieveStart(device, "RetrieveSecureInfoForTargets");
    if (ChipWithoutSecurityTables(device, "RetrieveSecureInfoForTargets"))
        return kFailed;
    uint8_t* table = nullptr;
    int32_t result = CoreGetSecurePortInfo(device, &table);
    if (result == 0) {
        const uint32_t count = table[0];
        CoreLogMessage(LOG_LEVEL_DEBUG, "RetrieveSecureInfoForTargets: Number of Secure Ports %d\n",
                       static_cast<int>(count));
        // The count was already cut to the buffer's room by CoreGetSecurePortInfo, so it needs no
        // further limit.
        StoreIntoTargets<HXLSecurePortEntry>(device, table + kSecurePortHeadSize, count, &TargetRecord::SecurePortInfo);
    }
    // The table is still null if the query failed, hence the check in FreeIfSet.
    FreeIfSet(table);
    CoreLogMessage(LOG_LEVEL_DEBUG, "RetrieveSecureInfoForTargets: return %d", result);
    return result;
}

void CorePrintRemotePortInfo(const uint8_t* table)
{
    HXLRemotePortHeader head;
    std::memcpy(&head, table, sizeof head);
    CoreLogMessage(LOG_LEVEL_DEBUG, "CorePrintRemotePortInfo: Version: %u", head.Version);
    CoreLogMessage(LOG_LEVEL_DEBUG, "CorePrintRemotePortInfo: Port Count: %u", head.Count);
    CoreLogMessage(LOG_LEVEL_DEBUG, "CorePrintRemotePortInfo: Port Total: %u", head.Total);
    // The count comes from the adapter, while the buffer has room for HX_REMOTE_PORT_MAX entries,
    // so the smaller of the two bounds the loop.
    const uint32_t count = std::min<uint32_t>(head.Count, HX_REMOTE_PORT_MAX);
    for (uint32_t i = 0; i < count; ++i) {
        HXLRemotePortEntry e;
        std::memcpy(&e, table + sizeof head + i * sizeof e, sizeof e);
        LogPortIdAndName("CorePrintRemotePortInfo", "Node Name", e.PortId, e.NodeName);
        const uint8_t* p = e.PortName;
        CoreLogMessage(LOG_LEVEL_DEBUG, "CorePrintRemotePortInfo: Port Name: %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
                       p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        const uint32_t flags = e.Flags;
        // The target bit is tested first, so a port with both role bits is logged as a target.
        // Flags of 0x2A, for example, log as Target, Online, FCP 1, NVMe 0 and Security 0.
        CoreLogMessage(LOG_LEVEL_DEBUG, "%s",
                       (flags & 0x2u) != 0   ? "CorePrintRemotePortInfo: Target"
                       : (flags & 0x1u) != 0 ? "CorePrintRemotePortInfo: Initiator"
                                             : "CorePrintRemotePortInfo: Unknown");
        CoreLogMessage(LOG_LEVEL_DEBUG, "%s",
                       (flags & 0x20u) != 0 ? "CorePrintRemotePortInfo: Port State: Online"
                                            : "CorePrintRemotePortInfo: Port State: Offline");
        CoreLogMessage(LOG_LEVEL_DEBUG, "CorePrintRemotePortInfo: FCP: %u NVMe: %u Security: %u", (flags >> 3) & 1u,
                       (flags >> 2) & 1u, (flags >> 4) & 1u);
        CoreLogMessage(LOG_LEVEL_DEBUG, "CorePrintRemotePortInfo: State: 0x%x", flags);
        CoreLogMessage(LOG_LEVEL_DEBUG, "CorePrintRemotePortInfo: Auth State: %s", RemoteAuthStateName(e.AuthState));
        CoreLogMessage(LOG_LEVEL_DEBUG, "CorePrintRemotePortInfo: Auth Failures: %u Auth Successes: %u",
                       e.AuthFailures, e.AuthSuccesses);
    }
}

// Same ownership as CoreGetSecurePortInfo: the caller frees a returned table with CoreFree, and
// gets null on failure.
int32_t CoreGetRemotePortInfo(HXLDevice* device, uint8_t** table)
{
    if (device == nullptr || table == nullptr)
        return kFailed;
    *table = nullptr;
    if (InMaintenanceMode(device, "CoreGetRemotePortInfo", kMaintenanceMode))
        return kMaintenanceMode;
    CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetRemotePortInfo: DataSize=%d", static_cast<int>(kRemotePortTableSize));
    auto* buffer = static_cast<uint8_t*>(CoreMallocZero(kRemotePortTableSize));
    if (buffer == nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetRemotePortInfo: Cannot allocate memory for buffer!");
        return kNoMemory;
    }
    const HXLDeviceAddress address = OwnPortAddress(device);
    const uint32_t status = HXGetRemotePortInfo(device->DeviceHandle, &address, buffer, kRemotePortTableSize);
    if (status != HX_STATUS_SUCCESS) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetRemotePortInfo: HXGetRemotePortInfo() failed 0x%x (%s)", status,
                       HXGetErrorString(status));
        CoreFree(buffer);
        return kFailed;
    }
    CorePrintRemotePortInfo(buffer);
    *table = buffer;
    return 0;
}

int32_t RetrieveRemotePortInfoForTargets(HXLDevice* device)
{
    if (device == nullptr)
        return kFailed;
    LogRetrieveStart(device, "RetrieveRemotePortInfoForTargets");
    // Checked before the chip query, so a port in maintenance mode is reported as such and not as
    // unsupported.
    if (InMaintenanceMode(device, "RetrieveRemotePortInfoForTargets", kMaintenanceMode))
        return kMaintenanceMode;
    if (ChipWithoutSecurityTables(device, "RetrieveRemotePortInfoForTargets"))
        return kFailed;
    uint8_t* table = nullptr;
    int32_t result = CoreGetRemotePortInfo(device, &table);
    if (result == 0) {
        HXLRemotePortHeader head;
        std::memcpy(&head, table, sizeof head);
        // The header still holds the adapter's own count, so the limit used for logging has to be
        // applied again here.
        const uint32_t count = std::min<uint32_t>(head.Count, HX_REMOTE_PORT_MAX);
        StoreIntoTargets<HXLRemotePortEntry>(device, table + sizeof head, count, &TargetRecord::RemotePortInfo);
    }
    FreeIfSet(table);
    CoreLogMessage(LOG_LEVEL_DEBUG, "RetrieveRemotePortInfoForTargets: return %d", result);
    return result;
}

// --- target link-speed requests -----------------------------------------------------------------

uint32_t AddTargetToBeaconTargetList(HXLDevice* device, const uint8_t* target, const char* request, uint16_t index,
                                     uint32_t byPortId)
{
    auto* entry = static_cast<TargetSpeedEntry*>(CoreMallocZero(sizeof(TargetSpeedEntry)));
    if (entry == nullptr)
        return kBeaconNoMemory;
    // The port is stored by value, so the entry stays usable after the device record is freed or
    // rebuilt.
    SetPortOfEntry(entry, device);
    // By port ID only three bytes are copied and the other five stay zero; otherwise target must
    // point to a full 8-byte name.
    if (target != nullptr)
        std::memcpy(entry->TargetPortName, target, byPortId != 0 ? 3 : 8);
    CopyRequestText(entry, request);
    entry->EntryIndex = index;
    entry->ByPortId = byPortId;
    // Appends without looking for duplicates. Order matters, because the lookups below stop at the
    // first match.
    if (g_BeaconTargetTail == nullptr)
        g_BeaconTargetHead = entry;
    else
        g_BeaconTargetTail->Next = entry;
    g_BeaconTargetTail = entry;
    const uint8_t* w = entry->PortWWPN;
    const uint8_t* t = entry->TargetPortName;
    DebugLogMessage(LOG_LEVEL_DEBUG,
                    "AddTargetToBeaconTargetList: Added entry %d: HBA WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x "
                    "TargetWWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x %s 0x%x",
                    index, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], t[0], t[1], t[2], t[3], t[4], t[5], t[6],
                    t[7], entry->RequestText, entry->SpeedValue);
    return 0;
}

TargetSpeedEntry* FindTargetInBeaconList(HXLDevice* device, const uint8_t* targetPortName)
{
    (void)device;  // any port's request for the target will do
    if (targetPortName == nullptr)
        return nullptr;
    for (TargetSpeedEntry* e = g_BeaconTargetHead; e != nullptr; e = e->Next) {
        // Compares all eight bytes, so an entry stored by port ID matches only a key of those
        // three bytes followed by five zeros.
        if (std::memcmp(e->TargetPortName, targetPortName, 8) != 0)
            continue;
        const uint8_t* t = e->TargetPortName;
        DebugLogMessage(LOG_LEVEL_DEBUG,
                        "FindTargetInBeaconList: Matched %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x iiDMA=%d (0x%x)",
                        t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], static_cast<int>(e->SpeedValue),
                        e->SpeedValue);
        // The list keeps ownership; the pointer is valid until FreeBeaconTargetList runs.
        return e;
    }
    return nullptr;
}

// Changes the first entry that matches both target and port, and adds nothing when there is none.
// A null device accepts the entry of any port.
void UpdateEntryInBeaconTargetList(HXLDevice* device, const uint8_t* targetPortName, const char* request)
{
    if (targetPortName == nullptr)
        return;
    const uint8_t* t = targetPortName;
    DebugLogMessage(LOG_LEVEL_DEBUG,
                    "UpdateEntryInBeaconTargetList: Looking for %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x request %s",
                    t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], request != nullptr ? request : "");
    for (TargetSpeedEntry* e = g_BeaconTargetHead; e != nullptr; e = e->Next) {
        if (std::memcmp(e->TargetPortName, targetPortName, 8) != 0 || !EntryOfPort(e, device))
            continue;
        CopyRequestText(e, request);
        DebugLogMessage(LOG_LEVEL_DEBUG, "UpdateEntryInBeaconTargetList: Found entry %d, stored %s %d (0x%x)",
                        e->EntryIndex, e->RequestText, static_cast<int>(e->SpeedValue), e->SpeedValue);
        return;
    }
}

TargetSpeedEntry* GetBeaconTargetList() { return g_BeaconTargetHead; }

void FreeBeaconTargetList()
{
    TargetSpeedEntry* e = g_BeaconTargetHead;
    while (e != nullptr) {
        TargetSpeedEntry* next = e->Next;
        DebugLogMessage(LOG_LEVEL_DEBUG, "FreeBeaconTargetList: Freeing entry %d...", e->EntryIndex);
        CoreFree(e);
        e = next;
    }
    // Both ends must be reset. With a stale tail, the next addition would write through a freed
    // entry and leave the head null.
    g_BeaconTargetHead = nullptr;
    g_BeaconTargetTail = nullptr;
}

// --- persistent IDs -----------------------------------------------------------------------------

PersistentIdEntry* GetPersistentIdList() { return g_PersistentIdList; }

// Pointers from GetPersistentIdList are invalid after this call.
void FreePersistentIdList()
{
    PersistentIdEntry* e = g_PersistentIdList;
    while (e != nullptr) {
        PersistentIdEntry* next = e->Next;
        const uint8_t* n = e->Name;
        DebugLogMessage(LOG_LEVEL_DEBUG, "Deallocating Persistent id %d - %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
                        static_cast<int>(e->Id), n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
        CoreFree(e);
        e = next;
    }
    // Leaves an empty list, so freeing again has no effect.
    g_PersistentIdList = nullptr;
}
