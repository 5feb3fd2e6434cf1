// The targets a port sees: the driver's discovered-target table, its port database, the
// persistent and failover data, the lookups and the frees.
#include "core/Targets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "CoreLog.h"
#include "core/Devices.h"
#include "core/ScsiCommands.h"
#include "core/TargetsInternal.h"
#include "Preferences.h"

namespace {

constexpr uint32_t kPortDbHeaderSize = sizeof(HXLPortDatabaseHeader);
constexpr uint32_t kPortDbEntrySize = sizeof(HXLPortDatabaseEntry);
constexpr uint32_t kPortDbFirstSize = kPortDbHeaderSize + kPortDbEntrySize;
constexpr uint32_t kFeatureEntrySize = sizeof(HXLFeatureEntry);
constexpr uint8_t kFabricEntryByte = 64;
constexpr uint16_t kNoId = 0xFFFF;

const char* Text(uint32_t status) { return HXGetErrorString(status); }

// A node name whose bytes 0 and 4 are both zero names no device.
bool IsNullNodeName(const uint8_t* node) { return node[0] == 0 && node[4] == 0; }

// Node-name patterns of other hosts' adapters: 1 and 2 the two older ones, 3 the third, 0 none.
int HbaNodeNamePattern(const uint8_t* node)
{
    if (node[3] == 0x57 && node[4] == 0xAC)
        return 1;
    if (node[0] == 0xD7 && node[1] == 0x50 && node[2] == 0x91 && node[3] == 0xD8)
        return 2;
    if (node[0] == 0x20 && node[1] == 0 && node[2] == 0 && node[3] == 0 && node[4] == 0xC9)
        return 3;
    return 0;
}

// Drivers up to major version 8 list other hosts' adapters among the targets; those are skipped.
bool SkipsHbaNodeNames(const HXLDevice* device)
{
    const char first = device->DeviceNodeProperty.DriverVersion[0];
    const int major = (first >= '0' && first <= '9') ? first - '0' : 0;
    return major <= 8;
}

bool IsZero(const uint8_t* bytes, size_t size)
{
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

uint32_t ReadDiscTargetOf(uint32_t deviceHandle, uint32_t index, ZELTA_DISCTARGETPROPERTY* out)
{
    // The exported record has the driver's layout.
    static_assert(sizeof(HXLDiscTargetProperty) == sizeof(ZELTA_DISCTARGETPROPERTY));
    HXLDiscTargetProperty property{};
    const uint32_t status = HXGetDiscTargetProperty(deviceHandle, 0, index, 0, &property);
    if (status == 0)
        std::memcpy(out, &property, sizeof *out);
    return status;
}

uint32_t ReadDiscTarget(const HXLDevice* device, uint32_t index, ZELTA_DISCTARGETPROPERTY* out)
{
    return ReadDiscTargetOf(device->DeviceHandle, index, out);
}

// Re-reads entry index of the driver's table into the target when it names the same port.
void RefreshDiscTarget(const HXLDevice* device, uint32_t index, TargetRecord* target)
{
    if (RefreshDiscTargetProperty(device->DeviceHandle, index, &target->DiscTargetProperty) == 0)
        CoreLogMessage(LOG_LEVEL_DEBUG, "Refreshed target property of target ID (%d)",
                       target->DiscTargetProperty.TargetId);
}

TargetRecord* FindByFeature(HXLDevice* device, bool byPortId, const uint8_t* node, const uint8_t* port,
                            const uint8_t* portId)
{
    for (TargetRecord* t = device->TargetHead; t != nullptr; t = t->Next) {
        const ZELTA_DISCTARGETPROPERTY& p = t->DiscTargetProperty;
        if (std::memcmp(p.NodeName, node, 8) == 0 && std::memcmp(p.PortName, port, 8) == 0)
            return t;
        if (byPortId && std::memcmp(p.PortId, portId, 3) == 0)
            return t;
    }
    return nullptr;
}

// The feature value decides the matching: 0 by port ID, anything else (or a failed query) by names.
bool MatchesByPortId(HXLDevice* device, bool* queried)
{
    uint32_t value = 1;
    const bool ok = GetFeatures(device, &value) == 0;
    if (queried != nullptr)
        *queried = ok;
    return ok && value == 0;
}

HXLFoHbaData FoHbaDataOf(const HXLDevice* device, bool withModel)
{
    HXLFoHbaData hba{};
    std::memcpy(hba.NodeName, device->DeviceNodeProperty.WWNN, 8);
    std::memcpy(hba.PortName, device->DevicePortProperty.WWPN, 8);
    if (withModel)
        std::memcpy(hba.Model, device->DeviceNodeProperty.Model, sizeof hba.Model);
    return hba;
}

void SetNames(TargetRecord* t, const uint8_t* node, const uint8_t* port, const uint8_t* portId)
{
    std::memcpy(t->DiscTargetProperty.NodeName, node, 8);
    std::memcpy(t->DiscTargetProperty.PortName, port, 8);
    std::memcpy(t->DiscTargetProperty.PortId, portId, 3);
}

void SetNotAvailable(TargetRecord* t)
{
    std::memset(t->TargetVendorId, 0, sizeof t->TargetVendorId);
    std::memset(t->TargetProductId, 0, sizeof t->TargetProductId);
    std::memset(t->TargetRevision, 0, sizeof t->TargetRevision);
    std::memcpy(t->TargetVendorId, "N/A", 3);
    std::memcpy(t->TargetProductId, "N/A", 3);
    std::memcpy(t->TargetRevision, "N/A", 3);
}

// The target answers: inquiry, WWULN ability and its LUNs. Returns the LUN walk's result.
int32_t QueryReadyTarget(HXLDevice* device, TargetRecord* target)
{
    target->TargetFlags |= kTargetFlagQueried;
    uint8_t inquiry[kInquirySize] = {};
    SendTargetInquiry(device, target, inquiry);
    SetTargetWwulnAbility(target);
    return RetrieveLunsForTarget(device, target);
}

void LogPortDbEntry(const HXLPortDatabaseEntry& e)
{
    const WwnText port = FormatWwn(e.PortName);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s target [Port=(%s)] [Port ID=(%02x:%02x:%02x)] [Loop ID=(0x%x)]",
                   (e.DeviceFlags & HX_PORTDB_DEVICE_NVME) != 0 ? "NVMe" : "FCP", port.Text, e.PortId[0], e.PortId[1],
                   e.PortId[2], e.LoopId);
}

void UpdateKnownTarget(HXLDevice* device, TargetRecord* t, const HXLPortDatabaseEntry& e, uint32_t mode)
{
    t->DiscTargetProperty.LoopId = e.LoopId;
    if (mode == HX_PORTDB_KNOWN) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "Updating target information...");
        t->TargetLoopID = e.LoopId;
        t->TargetSummaryWord = e.SummaryWord;
        t->TargetDataByte = e.TargetByte;
        t->DiscTargetProperty.TargetId = e.TargetId;
    }
    if ((e.DeviceFlags & HX_PORTDB_DEVICE_NVME) == 0) {
        t->DiscTargetProperty.TargetProtocolType = 1;
        return;
    }
    t->TargetFlags |= kTargetFlagNvme;
    t->DiscTargetProperty.TargetProtocolType = 2;
    if (!ReadNvmeTargetInfo(device, t)) {
        // Without controller data the SCSI answers stand in for the revision and serial number.
        HXLNVMeTargetInfo info{};
        std::memcpy(&info, t->NvmeTargetInfo, sizeof info);
        std::memcpy(info.FirmwareRevision, t->TargetRevision, sizeof t->TargetRevision);
        std::memcpy(info.SerialNumber, t->TargetSerialNumber, sizeof info.SerialNumber);
        std::memcpy(t->NvmeTargetInfo, &info, sizeof info);
    }
    t->DiscTargetProperty.PortType = 1;
}

// A port-database entry the lists do not have yet.
TargetRecord* NewPortDbTarget(HXLDevice* device, const HXLPortDatabaseEntry& e, uint32_t mode)
{
    TargetRecord* t = AllocTargetRecord();
    if (t == nullptr) {
        CoreLogMessage(LOG_LEVEL_ERROR, "Unable to allocate memory for new target");
        return nullptr;
    }
    t->TargetAgentFlags = kAgentFlagKnown;
    t->TargetDataByte = e.TargetByte;
    t->DiscTargetProperty.BusNumber = e.BusNumber;
    t->DiscTargetProperty.TargetId = e.TargetId;
    t->DiscTargetProperty.LoopId = e.LoopId;
    t->TargetLoopID = e.LoopId;
    t->TargetFlags = e.DeviceFlags & ~kTargetFlagQueried;
    SetNames(t, e.NodeName, e.PortName, e.PortId);
    if ((e.DeviceFlags & HX_PORTDB_DEVICE_NVME) != 0) {
        t->TargetFlags |= kTargetFlagNvme;
        t->DiscTargetProperty.TargetProtocolType = 2;
        t->DiscTargetProperty.PortType = 1;
        ReadNvmeTargetInfo(device, t);
    } else {
        t->DiscTargetProperty.TargetProtocolType = 1;
    }
    t->TargetAbilityFlags |= kAbilityDiscovered;
    if (mode != HX_PORTDB_KNOWN) {
        t->TargetAgentFlags = kAgentFlagFabricEntry;
        t->TargetDataByte = kFabricEntryByte;
        t->TargetDataByte2 = kFabricEntryByte;
        t->TargetFlags = kTargetFlagQueried;
        t->DiscTargetProperty.BusNumber = kNoId;
        t->DiscTargetProperty.TargetId = kNoId;
        if (mode == HX_PORTDB_FABRIC)
            t->TargetLoopID = kNoId;
    }
    t->TargetSummaryWord = e.SummaryWord;
    ReadTargetBeacon(device, t, "RetrievePortSummaryForDevice: Unable to read persist target beacon, may not exist",
                     LOG_LEVEL_WARNING);
    SetNotAvailable(t);
    return t;
}

// One mode of the port database; false when its query failed.
bool WalkPortDatabase(HXLDevice* device, uint32_t mode, const char* name, int32_t* result)
{
    CoreLogMessage(LOG_LEVEL_DEBUG, "Querying **%s** port-summary devices (Mode = 0x%x)", name, mode);
    uint8_t first[kPortDbFirstSize] = {};
    uint32_t status = HXGetPortDatabase(device->DeviceHandle, mode, first, sizeof first);
    if (status != 0 && status != HX_STATUS_BUFFER_TOO_SMALL) {
        CoreLogMessage(LOG_LEVEL_WARNING,
                       "RetrievePortSummaryForDevice: HXGetPortDatabase() Returned non-standard error while querying "
                       "count (0x%x) (%s)",
                       status, Text(status));
        return false;
    }
    HXLPortDatabaseHeader head{};
    std::memcpy(&head, first, sizeof head);
    if (head.DriverCount == 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "Query of **%s** port-summary yields none - skipping...", name);
        return true;
    }
    const uint64_t wanted = uint64_t{head.DriverCount} * kPortDbEntrySize + kPortDbFirstSize;
    auto* buffer = wanted <= 0xFFFFFFFFu ? static_cast<uint8_t*>(CoreMallocZero(static_cast<uint32_t>(wanted))) : nullptr;
    if (buffer == nullptr) {
        CoreLogMessage(LOG_LEVEL_ERROR,
                       "RetrievePortSummaryForDevice: Unable to allocate memory for port database information");
        return false;
    }
    const auto size = static_cast<uint32_t>(wanted);
    status = HXGetPortDatabase(device->DeviceHandle, mode, buffer, size);
    std::memcpy(&head, buffer, sizeof head);
    bool ok = true;
    if (status == HX_STATUS_BUFFER_TOO_SMALL) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "Port-summary count changed (%u, %u) - skipping...", head.DriverCount,
                       head.ReturnedCount);
    } else if (status != 0) {
        CoreLogMessage(LOG_LEVEL_INFO,
                       "RetrievePortSummaryForDevice: HXGetPortDatabase() Failed while querying information (0x%x) (%s)",
                       status, Text(status));
        ok = false;
    } else {
        // The returned count is the driver's word; only what the buffer holds is read.
        const uint32_t entries = std::min(head.ReturnedCount, (size - kPortDbHeaderSize) / kPortDbEntrySize);
        bool queried = false;
        const bool byPortId = MatchesByPortId(device, &queried);
        const bool skipsHbas = SkipsHbaNodeNames(device);
        for (uint32_t i = 0; i < entries; ++i) {
            HXLPortDatabaseEntry e;
            std::memcpy(&e, buffer + kPortDbHeaderSize + i * kPortDbEntrySize, sizeof e);
            if (queried && byPortId && IsZero(e.PortId, 3))
                continue;
            LogPortDbEntry(e);
            if (TargetRecord* known = FindByFeature(device, byPortId, e.NodeName, e.PortName, e.PortId)) {
                UpdateKnownTarget(device, known, e, mode);
                continue;
            }
            const WwnText node = FormatWwn(e.NodeName);
            if (IsNullNodeName(e.NodeName)) {
                CoreLogMessage(LOG_LEVEL_DEBUG, "Skipping null port-summary recognized target [Node=(%s)]", node.Text);
                continue;
            }
            if (skipsHbas && HbaNodeNamePattern(e.NodeName) != 0) {
                CoreLogMessage(LOG_LEVEL_DEBUG, "Skipping port-summary recognized HBA [Node=(%s)]", node.Text);
                continue;
            }
            const WwnText port = FormatWwn(e.PortName);
            CoreLogMessage(LOG_LEVEL_DEBUG, "Unrecognized target [Port=(%s)] [Port ID=(%02x:%02x:%02x)]", port.Text,
                           e.PortId[0], e.PortId[1], e.PortId[2]);
            TargetRecord* t = NewPortDbTarget(device, e, mode);
            if (t == nullptr)
                continue;
            if (t->TargetAgentFlags == kAgentFlagKnown) {
                if (CheckTargetReady(device, t) == 0)
                    *result = QueryReadyTarget(device, t);
                else
                    CoreLogMessage(LOG_LEVEL_INFO, "Unable to query port (%s) for inquiry/lun data", port.Text);
            } else {
                CoreLogMessage(LOG_LEVEL_DEBUG, "Port-summary target (%s) - UNCONFIGURED", port.Text);
            }
            CoreLogMessage(LOG_LEVEL_INFO, "Adding port-summary recognized target [Port=(%s)]", port.Text);
            if (AddTargetToDevice(device, t) != 0) {
                CoreLogMessage(LOG_LEVEL_DEBUG, "*Not* adding duplicate target - shouldn't occur");
                FreeTargetRecord(t);
            }
        }
    }
    CoreFree(buffer);
    return ok;
}

}  // namespace

bool ReadNvmeTargetInfo(HXLDevice* device, TargetRecord* target)
{
    HXLNVMeTargetInfo info{};
    HXLDeviceAddress address = TargetAddress(target, 0);
    const uint32_t status = HXGetNVMeTargetInfo(device->DeviceHandle, &address, &info);
    if (status != 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "HXGetNVMeTargetInfo() returns 0x%x (%s)", status, Text(status));
        return false;
    }
    static_assert(sizeof info == sizeof target->NvmeTargetInfo);
    std::memcpy(target->NvmeTargetInfo, &info, sizeof info);
    return true;
}

void FreeLunList(TargetRecord* target)
{
    LunRecord* lun = target->LunList.Head;
    while (lun != nullptr) {
        LunRecord* next = lun->Next;
        CoreFree(lun);
        lun = next;
    }
    target->LunList = LunListHeader{};
}


WwnText FormatWwn(const uint8_t* n)
{
    WwnText out{};
    std::snprintf(out.Text, sizeof out.Text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", n[0], n[1], n[2], n[3], n[4],
                  n[5], n[6], n[7]);
    return out;
}

bool IsNvmeTarget(const TargetRecord* target)
{
    return (target->TargetFlags & kTargetFlagNvme) != 0 || target->DiscTargetProperty.TargetProtocolType == 2;
}

void SetInitialTargetState(TargetRecord* target)
{
    target->TargetFlags &= ~kTargetFlagQueried;
    target->TargetAbilityFlags |= kAbilityDiscovered | kAbilityWwuln;
    target->TargetAgentFlags = kAgentFlagKnown;
    SetNotAvailable(target);
}

uint32_t SendTargetInquiry(HXLDevice* device, TargetRecord* target, uint8_t* reply)
{
    uint8_t sense[kSenseSize] = {};
    HXLDeviceAddress address = TargetAddress(target, 0);
    const uint32_t status = HXSendScsiInquiryCmdFC(device->DeviceHandle, &address, reply, kInquirySize, sense,
                                                   kSenseSize);
    if (status == 0) {
        std::memcpy(target->TargetInquiryHead, reply, sizeof target->TargetInquiryHead);
        std::memcpy(target->TargetVendorId, reply + 8, sizeof target->TargetVendorId);
        std::memcpy(target->TargetProductId, reply + 16, sizeof target->TargetProductId);
        std::memcpy(target->TargetRevision, reply + 32, sizeof target->TargetRevision);
    } else {
        CoreLogMessage(LOG_LEVEL_DEBUG, "HXSendScsiInquiryCmdFC() returns 0x%x (%s)", status, Text(status));
    }
    return status;
}

void SetTargetWwulnAbility(TargetRecord* target)
{
    target->TargetAbilityFlags |= kAbilityWwuln;
    target->WwulnOffset = 8;
    // This array model answers the identification page badly; it is never asked.
    if (std::memcmp(target->TargetVendorId, "BRIX", 4) == 0 && std::memcmp(target->TargetProductId, "TM817", 5) == 0)
        target->TargetAbilityFlags &= ~kAbilityWwuln;
}

void ReadTargetBeacon(const HXLDevice* device, TargetRecord* target, const char* unableLine, int32_t level)
{
    target->TargetBeacon = 0;
    FILE* file = KCLIOpenPreferenceFile(GetPreferenceFilePath(), PREF_MODE_READ);
    if (file == nullptr) {
        CoreLogMessage(level, "%s", unableLine);
        return;
    }
    const uint8_t* n = target->DiscTargetProperty.PortName;
    char key[96];
    std::snprintf(key, sizeof key, "%s%lu.%02x%02x%02x%02x%02x%02x%02x%02x", "node.agent.target.beacon.",
                  static_cast<unsigned long>(device->DeviceNumber), n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
    char value[kPropertyValueSize] = {};
    if (KCLIPrefGetProperty(file, key, value) == 0)
        target->TargetBeacon = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    PrefCloseFile(file);
}

TargetRecord* AllocTargetRecord()
{
    auto* t = static_cast<TargetRecord*>(CoreMallocZero(sizeof(TargetRecord)));
    if (t != nullptr)
        t->TargetType = kUnknownTargetType;
    return t;
}

LunRecord* AllocLunRecord() { return static_cast<LunRecord*>(CoreMallocZero(sizeof(LunRecord))); }

int32_t AddTargetToDevice(HXLDevice* device, TargetRecord* target)
{
    if (device == nullptr || target == nullptr)
        return -1;
    const ZELTA_DISCTARGETPROPERTY& p = target->DiscTargetProperty;
    for (const TargetRecord* t = device->TargetHead; t != nullptr; t = t->Next)
        if (std::memcmp(t->DiscTargetProperty.NodeName, p.NodeName, 8) == 0 &&
            std::memcmp(t->DiscTargetProperty.PortName, p.PortName, 8) == 0 &&
            std::memcmp(t->DiscTargetProperty.PortId, p.PortId, 3) == 0)
            return -1;
    target->Next = nullptr;
    target->Prev = device->TargetTail;
    (device->TargetTail != nullptr ? device->TargetTail->Next : device->TargetHead) = target;
    device->TargetTail = target;
    ++device->TargetCount;
    return 0;
}

int32_t AddLunToTarget(TargetRecord* target, LunRecord* lun)
{
    if (target == nullptr || lun == nullptr)
        return -1;
    for (const LunRecord* l = target->LunList.Head; l != nullptr; l = l->Next)
        if (l->LunID == lun->LunID)
            return -1;
    AppendLun(target, lun);
    return 0;
}

void AppendLun(TargetRecord* target, LunRecord* lun)
{
    lun->Next = nullptr;
    lun->Prev = target->LunList.Tail;
    (target->LunList.Tail != nullptr ? target->LunList.Tail->Next : target->LunList.Head) = lun;
    target->LunList.Tail = lun;
    ++target->LunList.Count;
}

int32_t FreeTargetRecord(TargetRecord* target)
{
    if (target == nullptr)
        return -1;
    FreeLunList(target);
    CoreFree(target);
    return 0;
}

uint32_t FreeDeviceTargetList(HXLDevice* device)
{
    if (device == nullptr)
        return 0;
    TargetRecord* t = device->TargetHead;
    while (t != nullptr) {
        TargetRecord* next = t->Next;
        FreeTargetRecord(t);
        t = next;
    }
    device->TargetCount = 0;
    device->TargetHead = nullptr;
    device->TargetTail = nullptr;
    return 0;
}

uint32_t GetFeatures(HXLDevice* device, uint32_t* value)
{
    if (device == nullptr) {
        CoreLogMessage(LOG_LEVEL_ERROR, "GetFeatures: Adapter not found.\n");
        return 0x20000064u;
    }
    HXLFeatureList one{};
    one.Count = 1;
    uint32_t status = HXGetHbaSupportedFeatureList(device->DeviceHandle, &one);
    if (status == 0) {
        if (one.Entries[0].Code == HX_FEATURE_TARGET_MATCH && value != nullptr)
            *value = one.Entries[0].Value;
        return 0;
    }
    if (status != HX_STATUS_BUFFER_TOO_SMALL) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetFeatures: HXGetHbaSupportedFeatureList failed with error:  %d.\n",
                       static_cast<int>(status));
        return status;
    }
    const uint32_t count = one.Count;
    const uint64_t size = count == 0 ? sizeof(HXLFeatureList)
                                     : uint64_t{count - 1} * kFeatureEntrySize + sizeof(HXLFeatureList);
    auto* list = size <= 0xFFFFFFFFu ? static_cast<HXLFeatureList*>(CoreMallocZero(static_cast<uint32_t>(size)))
                                     : nullptr;
    if (list == nullptr) {
        CoreLogMessage(LOG_LEVEL_ERROR, "GetFeatures: Unable to allocate memory for HXGetHbaSupportedFeatureList call.\n");
        return 0x20000074u;
    }
    list->Count = count;
    status = HXGetHbaSupportedFeatureList(device->DeviceHandle, list);
    if (status != 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetFeatures: Second call to HXGetHbaSupportedFeatureList failed with error:  %d.\n",
                       static_cast<int>(status));
    } else {
        // Never past the entries this buffer has room for.
        const uint32_t filled = std::min(list->Count, std::max<uint32_t>(count, 1));
        const auto* entries = reinterpret_cast<const uint8_t*>(list) + offsetof(HXLFeatureList, Entries);
        for (uint32_t i = 0; i < filled; ++i) {
            HXLFeatureEntry e;
            std::memcpy(&e, entries + i * kFeatureEntrySize, sizeof e);
            if (e.Code == HX_FEATURE_TARGET_MATCH) {
                if (value != nullptr)
                    *value = e.Value;
                break;
            }
        }
    }
    CoreFree(list);
    return status;
}

TargetRecord* FindDiscoveredTarget(HXLDevice* device, const uint8_t* nodeName, const uint8_t* portName,
                                   const uint8_t* portId)
{
    if (device == nullptr || nodeName == nullptr || portName == nullptr || portId == nullptr)
        return nullptr;
    return FindByFeature(device, MatchesByPortId(device, nullptr), nodeName, portName, portId);
}

int32_t RetrieveTargetSummaryForDevice(HXLDevice* device)
{
    if (device == nullptr)
        return -1;
    FreeDeviceTargetList(device);
    const WwnText own = FormatWwn(device->DevicePortProperty.WWPN);
    CoreLogMessage(LOG_LEVEL_DEBUG, "RetrieveTargetSummaryForDevice: Instance (%u) [Port=(%s)]", device->DeviceNumber,
                   own.Text);
    const uint32_t count = device->DevicePortProperty.DiscoveredTargets;
    const bool skipsHbas = SkipsHbaNodeNames(device);
    for (uint32_t index = 0; index < count; ++index) {
        TargetRecord* t = AllocTargetRecord();
        if (t == nullptr)
            return -1;
        const uint32_t status = ReadDiscTarget(device, index, &t->DiscTargetProperty);
        if (status != 0) {
            FreeTargetRecord(t);
            CoreLogMessage(LOG_LEVEL_DEBUG, "Unable to query target (%d) - (0x%x) (%s)", static_cast<int>(index), status,
                           Text(status));
            continue;
        }
        const ZELTA_DISCTARGETPROPERTY& p = t->DiscTargetProperty;
        const WwnText node = FormatWwn(p.NodeName);
        if (IsNullNodeName(p.NodeName)) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "RetrieveTargetSummaryForDevice: Skipping null Target (%d) [NodeWWN=(%s)]",
                           static_cast<int>(index), node.Text);
            FreeTargetRecord(t);
            continue;
        }
        if (const int pattern = skipsHbas ? HbaNodeNamePattern(p.NodeName) : 0; pattern != 0) {
            if (pattern == 3)
                CoreLogMessage(LOG_LEVEL_DEBUG,
                               "RetrieveTargetSummaryForDevice: Skipping port-summary recognized HBA [Node=(%s)]",
                               node.Text);
            else
                CoreLogMessage(LOG_LEVEL_DEBUG, "RetrieveTargetSummaryForDevice: Skipping Target as HBA (%d) [Node=(%s)]",
                               static_cast<int>(index), node.Text);
            FreeTargetRecord(t);
            continue;
        }
        SetInitialTargetState(t);
        const WwnText port = FormatWwn(p.PortName);
        if (CheckTargetReady(device, t) != 0) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "RetrieveTargetSummaryForDevice: Unable to query target (%s) for inquiry/lun data",
                           port.Text);
        } else {
            t->TargetFlags |= kTargetFlagQueried;
            if ((p.TargetProtocolType == 2 || p.PortType == 1) && ReadNvmeTargetInfo(device, t))
                t->TargetFlags |= kTargetFlagNvme;
            QueryReadyTarget(device, t);
            ReadTargetBeacon(device, t, "RetrieveTargetSummaryForDevice: Unable to read persist target beacon",
                             LOG_LEVEL_WARNING);
        }
        CoreLogMessage(LOG_LEVEL_DEBUG, "Target (%d) [Port=(%s)] [Port ID=(%02x:%02x:%02x)] [Loop ID=(0x%x)]",
                       static_cast<int>(index), port.Text, p.PortId[0], p.PortId[1], p.PortId[2], p.LoopId);
        if (AddTargetToDevice(device, t) != 0) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "*Not* adding duplicate target (%d)", static_cast<int>(index));
            FreeTargetRecord(t);
        }
    }
    return 0;
}

int32_t RetrievePortSummaryForDevice(HXLDevice* device)
{
    if (device == nullptr)
        return -1;
    static const struct {
        uint32_t Mode;
        const char* Name;
    } kModes[] = {{HX_PORTDB_KNOWN, "Known/Visible/Hidden"}, {HX_PORTDB_FABRIC, "Fabric"}, {HX_PORTDB_LOOP, "Loop"}};
    int32_t result = 0;
    for (const auto& m : kModes)
        if (!WalkPortDatabase(device, m.Mode, m.Name, &result))
            result = -1;
    CoreLogMessage(LOG_LEVEL_DEBUG, "RetrievePortSummaryForDevice: Return %d", result);
    return result;
}

int32_t RetrieveTargetPersistForDevice(HXLDevice* device)
{
    if (device == nullptr)
        return -1;
    auto* data = static_cast<HXLFoTargetData*>(CoreMallocZero(sizeof(HXLFoTargetData)));
    if (data == nullptr)
        return -1;
    const HXLFoHbaData hba = FoHbaDataOf(device, false);
    int32_t result = 0;
    const uint32_t status = IHXFoGetTargetData(device->DeviceHandle, device->DeviceNumber, &hba, data, 1);
    const uint32_t count = status == 0 ? std::min<uint32_t>(data->Header.EntryCount, HX_FO_MAX_ENTRIES) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const HXLFoTargetEntry& e = data->Entries[i];
        if (IsZero(e.NodeName, 8) || IsZero(e.PortName, 8) ||
            FindDiscoveredTarget(device, e.NodeName, e.PortName, e.PortId) != nullptr)
            continue;
        TargetRecord* t = AllocTargetRecord();
        if (t == nullptr) {
            result = -1;
            break;
        }
        SetNames(t, e.NodeName, e.PortName, e.PortId);
        ReadTargetBeacon(device, t, "RetrieveTargetPersistForDevice: Unable to read persist target beacon",
                         LOG_LEVEL_WARNING);
        t->DiscTargetProperty.TargetId = e.TargetIndex;
        t->TargetDataByte = e.TargetByte;
        SetInitialTargetState(t);
        const WwnText node = FormatWwn(e.NodeName), port = FormatWwn(e.PortName);
        CoreLogMessage(LOG_LEVEL_INFO, "Adding Target (%d) [Node=(%s)]", e.TargetIndex, node.Text);
        CoreLogMessage(LOG_LEVEL_INFO, "Adding Target (%d) [Port=(%s)]", e.TargetIndex, port.Text);
        CoreLogMessage(LOG_LEVEL_INFO, "Adding Target (%d) [Port ID=(%02x:%02x:%02x)]", e.TargetIndex, e.PortId[0],
                       e.PortId[1], e.PortId[2]);
        if (AddTargetToDevice(device, t) != 0) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "*Not* adding duplicate target (%d)", e.TargetIndex);
            FreeTargetRecord(t);
        }
    }
    CoreFree(data);
    return result;
}

int32_t RetrieveLunDataForTargets(HXLDevice* device)
{
    if (device == nullptr)
        return -1;
    auto* data = static_cast<HXLFoLunData*>(CoreMallocZero(sizeof(HXLFoLunData)));
    if (data == nullptr)
        return -1;
    const HXLFoHbaData hba = FoHbaDataOf(device, true);
    const uint32_t status = IHXFoGetLunData(device->DeviceHandle, device->DeviceNumber, &hba, data, 0);
    if (status != 0) {
        CoreLogMessage(LOG_LEVEL_WARNING, "RetrieveLunDataForTargets: Unable to get lun data (0x%x) (%s)", status,
                       Text(status));
        CoreFree(data);
        return -1;
    }
    int32_t result = 0;
    const uint32_t count = std::min<uint32_t>(data->Header.EntryCount, HX_FO_MAX_ENTRIES);
    for (uint32_t i = 0; i < count; ++i) {
        const HXLFoLunEntry& e = data->Entries[i];
        const WwnText port = FormatWwn(e.PortName);
        if (IsZero(e.PortName, 8)) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "Invalid LUN data entry (%s)", port.Text);
            continue;
        }
        TargetRecord* t = FindByFeature(device, false, e.NodeName, e.PortName, nullptr);
        if (t == nullptr) {
            CoreLogMessage(LOG_LEVEL_INFO, "Unable to find target (%s) for lun data", port.Text);
            result = -1;
            continue;
        }
        for (LunRecord* l = t->LunList.Head; l != nullptr; l = l->Next) {
            if (l->LunID < HX_FO_MAX_LUNS)
                l->LunFoData = e.LunData[l->LunID];
            if (IsNvmeTarget(t))
                MarkNvmeLun(t, l);
        }
        t->TargetFlags |= kTargetFlagFoLunData;
    }
    CoreFree(data);
    return result;
}

int32_t RetrieveTargetDataForTargets(HXLDevice* device)
{
    if (device == nullptr)
        return -1;
    auto* data = static_cast<HXLFoTargetData*>(CoreMallocZero(sizeof(HXLFoTargetData)));
    if (data == nullptr)
        return -1;
    const HXLFoHbaData hba = FoHbaDataOf(device, true);
    const uint32_t status = IHXFoGetTargetData(device->DeviceHandle, device->DeviceNumber, &hba, data, 0);
    if (status != 0) {
        CoreLogMessage(LOG_LEVEL_WARNING, "RetrieveTargetDataForTargets: Unable to get target data (0x%x) (%s)", status,
                       Text(status));
        CoreFree(data);
        return -1;
    }
    int32_t result = 0;
    const bool byPortId = MatchesByPortId(device, nullptr);
    const uint32_t count = std::min<uint32_t>(data->Header.EntryCount, HX_FO_MAX_ENTRIES);
    for (uint32_t i = 0; i < count; ++i) {
        const HXLFoTargetEntry& e = data->Entries[i];
        TargetRecord* t = FindByFeature(device, byPortId, e.NodeName, e.PortName, e.PortId);
        if (t == nullptr) {
            const WwnText port = FormatWwn(e.PortName);
            CoreLogMessage(LOG_LEVEL_DEBUG, "Unable to find target (%s) for target data", port.Text);
            result = -1;
            continue;
        }
        t->TargetDataByte = e.TargetByte;
        t->TargetDataByte2 = 0;
        ZELTA_DISCTARGETPROPERTY scratch = t->DiscTargetProperty;
        if (ReadDiscTarget(device, e.TargetIndex, &scratch) != 0)
            continue;
        const WwnText node = FormatWwn(scratch.NodeName), port = FormatWwn(scratch.PortName);
        CoreLogMessage(LOG_LEVEL_DEBUG,
                       "Target data [Node=(%s)] [Port=(%s)] [Port ID=(%02x:%02x:%02x)] [Loop ID=(0x%x)] [Target ID=(%d)] "
                       "[Bus=(%d)] [Port type=(%d)] [State=(%d)]",
                       node.Text, port.Text, scratch.PortId[0], scratch.PortId[1], scratch.PortId[2], scratch.LoopId,
                       scratch.TargetId, scratch.BusNumber, scratch.PortType, scratch.TargetState);
        t->DiscTargetProperty.BusNumber = scratch.BusNumber;
        t->DiscTargetProperty.LoopId = scratch.LoopId;
        t->DiscTargetProperty.PortType = scratch.PortType;
        t->DiscTargetProperty.TargetState = scratch.TargetState;
    }
    CoreFree(data);
    return result;
}

// The table and a port's list need not line up (skipped entries, port-database targets), so an
// entry naming another port is never copied.
uint32_t RefreshDiscTargetProperty(uint32_t deviceHandle, uint32_t index, ZELTA_DISCTARGETPROPERTY* property)
{
    ZELTA_DISCTARGETPROPERTY fresh{};
    const uint32_t status = ReadDiscTargetOf(deviceHandle, index, &fresh);
    if (status != 0)
        return status;
    if (std::memcmp(fresh.NodeName, property->NodeName, 8) != 0 || std::memcmp(fresh.PortName, property->PortName, 8) != 0)
        return kDiscTargetOtherPort;
    *property = fresh;
    return 0;
}

uint32_t FindDiscTargetProperty(uint32_t deviceHandle, uint32_t index, uint32_t count, ZELTA_DISCTARGETPROPERTY* property)
{
    const uint32_t status = RefreshDiscTargetProperty(deviceHandle, index, property);
    if (status != kDiscTargetOtherPort)
        return status;
    for (uint32_t other = 0; other < count; ++other)
        if (other != index && RefreshDiscTargetProperty(deviceHandle, other, property) == 0)
            return 0;
    return kDiscTargetOtherPort;
}

HXLDevice* FindHXLAPIAdapterByWWPN(const uint8_t* wwpn) { return FindDeviceByPortName(GetDeviceList(), wwpn); }

TargetRecord* FindDiscTargetByWWPN(HXLDevice* device, const uint8_t* wwpn)
{
    if (device == nullptr || wwpn == nullptr)
        return nullptr;
    uint32_t position = 0;
    for (TargetRecord* t = device->TargetHead; t != nullptr; t = t->Next, ++position) {
        if (position < device->DevicePortProperty.DiscoveredTargets)
            RefreshDiscTarget(device, position, t);
        if (std::memcmp(t->DiscTargetProperty.PortName, wwpn, 8) == 0)
            return t;
    }
    return nullptr;
}

void CopyLunFoData()
{
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next) {
        // A virtual port's state bytes hold its LUNs' OS addresses, which the copy would overwrite.
        if (d->DeviceNodeProperty.InterfaceType == kInterfaceNPIV)
            continue;
        for (TargetRecord* t = d->TargetHead; t != nullptr; t = t->Next)
            for (LunRecord* l = t->LunList.Head; l != nullptr; l = l->Next)
                l->LunOSBus = l->LunFoData;
    }
}

void CopyLunStatesForMyDeviceList() { CopyLunFoData(); }

const char* ScsiDeviceTypeName(uint8_t type)
{
    static const char* const kNames[] = {"Direct Access",  "Sequential Access", "Printer",          "Processor",
                                         "Write-Once",     "CDROM",             "Scanner",          "Optical Memory",
                                         "Medium Changer", "Communications",    nullptr,            nullptr,
                                         "Array Controller", "Enclosure",       "S. Direct Access", "Optical Card",
                                         nullptr,          "Object Based"};
    if (type < std::size(kNames) && kNames[type] != nullptr)
        return kNames[type];
    return "**Unknown**";
}

void RefreshTargetAt(const HXLDevice* device, uint32_t position, TargetRecord* target)
{
    RefreshDiscTarget(device, position, target);
}
