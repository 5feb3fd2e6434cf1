// Buffer-to-buffer credit recovery of the 32 and 64 Gb Fibre Channel ports: the per-port byte of
// the FC board configuration region (bit 3 on, bits 4-7 BB_SC_N), the live state while the link
// is up, the offline reason texts and the region's two checksums.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "CoreLog.h"
#include "Messages.h"
#include "ServiceSeam.h"
#include "config/BoardConfigRegion.h"
#include "config/ConfigServices.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/Devices.h"
#include "core/PortModelText.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kUnsupportedHere = 7;
constexpr uint32_t kNoDevice = 8;
constexpr uint32_t kMaintenance = 66;
constexpr uint32_t kNoMemory = 115;
constexpr uint32_t kInboxDriver = 120;
constexpr uint32_t kChipUnsupported = 121;
constexpr uint32_t kLiveUnreadable = 247;

constexpr uint8_t kChange = 1;
constexpr uint32_t kPortCount = 4;
constexpr uint32_t kPortByte[kPortCount] = {818, 1778, 2738, 3698};
constexpr uint8_t kKeptBits = 0x07, kEnabledBit = 0x08;
constexpr uint32_t kScnShift = 4;
constexpr uint8_t kMaxScn = 15;
constexpr uint8_t kConfigReason = 1;

// The region's two sections, each summing to zero as 32-bit words.
constexpr uint32_t kBoardChecksumAt = 8;
constexpr uint32_t kSerdesStart = 4608;
constexpr uint32_t kSerdesChecksumAt = 4616;
constexpr uint32_t kSerdesEnd = 0xEE00;

struct FamilySignature {
    uint32_t ChipType;
    uint32_t Signature;  // "CBF" and the family byte
};
constexpr FamilySignature kSignatures[] = {{kChipTypeTamso, 0xC4464243}, {kChipTypeTuro, 0xC1464243}};

constexpr const char* kReasonTexts[] = {"Unknown",   "Unsupported Port Speed", "Unsupported Peer Port",
                                        "Unsupported Switch Port", "Login Reject", "Link Down",
                                        "No Fabric", "Firmware not ready",     "ID Not Found"};

bool IsBBCRChip(const HXLDevice* device)
{
    const uint32_t chip = CoreGetRNXType(device);
    return chip == kChipTypeTamso || chip == kChipTypeTuro;
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool SignatureHolds(const HXLDevice* device, const uint8_t* region)
{
    const uint32_t chip = CoreGetRNXType(device);
    for (const FamilySignature& f : kSignatures)
        if (f.ChipType == chip)
            return Le32(region) == f.Signature;
    return false;
}

unsigned long InstanceOf(const HXLDevice* device) { return static_cast<unsigned long>(device->DeviceNumber); }

// The group of a physical port: ports other than 2 to 4 use group 1.
uint32_t GroupOf(uint32_t portNumber) { return portNumber >= 2 && portNumber <= kPortCount ? portNumber - 1 : 0; }

uint32_t PortNumberOf(HXLDevice* device)
{
    const KCLIAdapterEntry* entry = FindAdapterInAdapterListByHXLDevice(device);
    return entry != nullptr ? entry->PhysicalPortNumber : device->DeviceChipProperty.PortNumber;
}

// The ports a change edits: one by number, or 1 and 2 (and 3 and 4 on adapters of more ports)
// for 0.
uint32_t EditedPorts(HXLDevice* device, uint8_t portNumber)
{
    if (portNumber >= 1 && portNumber <= kPortCount)
        return 1u << (portNumber - 1);
    if (portNumber != 0)
        return 0;
    return GetAdapterPortCount(device) >= 3 ? 0xF : 0x3;
}

void FillGroupsFromConfig(HXLDevice* device, const uint8_t* region, BBCRInfo* out)
{
    const uint32_t groups = GetAdapterPortCount(device) > 2 ? kPortCount : 2;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint8_t config = region[kPortByte[g]];
        BBCRPortGroup& group = out->Ports[g];
        group.Option = (config & kEnabledBit) != 0 ? 1 : 0;
        group.Configured = static_cast<uint8_t>(config >> kScnShift);
        group.Reason = kConfigReason;
    }
}

// The live state of one port into its group, when its group says BBCR is on.
uint32_t ReadLiveIntoGroup(HXLDevice* port, BBCRInfo* request)
{
    if (request->Ports[GroupOf(PortNumberOf(port))].Option != 1)
        return 0;
    uint8_t live[HX_BBCR_DATA_SIZE] = {};
    const uint32_t status = GetAdapterBBCreditInfo(port, live);
    if (status == 0)
        CopyBBCreditDataToPortGroup(port, live, request);
    return status;
}

void ReportChange(HXLDevice* device, uint32_t status)
{
    if (status == 0 || status == kBBCRWrittenRebootDue)
        PrintMessage("Successful, please reboot for the change to take effect.");
    else
        PrintMessageF("Unable to update settings of HBA %lu %s", InstanceOf(device), PortModelText(device).Text);
}

struct FreeRecord {
    void operator()(BBCRInfo* p) const { CoreFree(p); }
};

}  // namespace

uint32_t ComputeFCBoardConfigAreaChecksum(uint8_t* buffer, uint32_t boardChecksumAt, uint32_t boardLength,
                                          uint32_t serdesChecksumAt, uint32_t totalLength)
{
    // Each checksum must lie inside its own section.
    if (buffer == nullptr || boardChecksumAt + 4 > boardLength || serdesChecksumAt < boardLength ||
        serdesChecksumAt + 4 > totalLength)
        return 0;
    ComputeFeatureConfigAreaChecksum(buffer, boardLength, boardChecksumAt);
    return ComputeFeatureConfigAreaChecksum(buffer + boardLength, totalLength - boardLength,
                                            serdesChecksumAt - boardLength);
}

char* GetBBCreditOfflineReasonCodeString(uint8_t reasonCode, char* text, uint32_t size)
{
    if (ServiceSeam<&GetBBCreditOfflineReasonCodeString>::Answer)
        return ServiceSeam<&GetBBCreditOfflineReasonCodeString>::Answer(reasonCode, text, size);
    if (text == nullptr || size == 0)
        return nullptr;
    const char* reason = reasonCode < std::size(kReasonTexts) ? kReasonTexts[reasonCode] : "Error";
    const size_t length = std::min<size_t>(std::strlen(reason), size - 1);
    std::memcpy(text, reason, length);
    text[length] = '\0';
    return text;
}

void CopyBBCreditDataToPortGroup(const HXLDevice* device, const uint8_t* live, BBCRInfo* request)
{
    BBCRPortGroup& group = request->Ports[GroupOf(device->DeviceChipProperty.PortNumber)];
    group.Option = live[0];
    group.Status = live[1];
    group.Configured = live[2];
    group.Negotiated = live[3];
    group.Reason = live[4];
}

uint32_t GetAdapterBBCreditInfo(HXLDevice* device, uint8_t* live)
{
    if (device == nullptr || live == nullptr || !IsBBCRChip(device))
        return kNoDevice;
    const uint32_t api = HXGetBBCRData(device->DeviceHandle, 0, live, HX_BBCR_DATA_SIZE);
    if (api != HX_STATUS_SUCCESS) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetAdapterBBCreditInfo: HXGetBBCRData() return 0x%x(%s)", api,
                        HXGetErrorString(api));
        return kLiveUnreadable;
    }
    return live[1] == 0 ? kBBCRLinkDown : 0;
}

uint32_t GetAdapterBBCreditData(HXLDevice* device, BBCRInfo* request, uint32_t allPorts)
{
    if (device == nullptr || request == nullptr)
        return kNoDevice;
    if (!IsBBCRChip(device))
        return kChipUnsupported;
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        DebugLogMessage(LOG_LEVEL_WARNING, "GetAdapterBBCreditData: returned %d (Adapter port in maintenance mode)",
                        static_cast<int32_t>(kMaintenance));
        return kMaintenance;
    }
    uint32_t status = ReadLiveIntoGroup(device, request);
    if (allPorts == 0)
        return status;
    const HXLDeviceListHeader* list = GetMyDeviceList();
    for (HXLDevice* d = list != nullptr ? list->First : nullptr; d != nullptr; d = d->Next) {
        if (d == device || IsVirtualPort(d) != 0 || !IsBBCRChip(d) || !IsSameAdapter(device, d, SerialCase::AnyCase))
            continue;
        const uint32_t live = ReadLiveIntoGroup(d, request);
        if (live != 0 && live != kBBCRLinkDown)
            status = kLiveUnreadable;
    }
    return status;
}

uint32_t AccessAdapterBBCRConfigData(HXLDevice* device, BBCRInfo* request, uint8_t* buffer, uint32_t size)
{
    if (device == nullptr || request == nullptr || buffer == nullptr)
        return kBBCRFailed;
    if (!IsBBCRChip(device))
        return kUnsupportedHere;
    // Both checksummed sections must lie inside the buffer.
    if (size < kSerdesEnd || !SignatureHolds(device, buffer)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "AccessAdapterBBCRConfigData: Signature 0x%x not of this adapter (0x%x bytes)",
                        Le32(buffer), size);
        return kBBCRFailed;
    }
    if (request->CmdType != kChange) {
        FillGroupsFromConfig(device, buffer, request);
        return 0;
    }
    const uint32_t ports = EditedPorts(device, request->PortNumber);
    for (uint32_t p = 0; p < kPortCount; ++p)
        if ((ports & (1u << p)) != 0 && request->Ports[p].Configured > kMaxScn)
            return kBBCRFailed;
    for (uint32_t p = 0; p < kPortCount; ++p) {
        if ((ports & (1u << p)) == 0)
            continue;
        const BBCRPortGroup& group = request->Ports[p];
        uint8_t& config = buffer[kPortByte[p]];
        config = static_cast<uint8_t>((config & kKeptBits) | (group.Option != 0 ? kEnabledBit : 0) |
                                      (group.Configured << kScnShift));
    }
    ComputeFCBoardConfigAreaChecksum(buffer, kBoardChecksumAt, kSerdesStart, kSerdesChecksumAt, kSerdesEnd);
    return 0;
}

uint32_t GetAdapterBBCRInfo(HXLDevice* device, BBCRInfo* request, uint32_t allPorts)
{
    if (ServiceSeam<&GetAdapterBBCRInfo>::Answer)
        return ServiceSeam<&GetAdapterBBCRInfo>::Answer(device, request, allPorts);
    if (device == nullptr)
        return kNoDevice;
    if (CoreGetRNXType(device) < kChipTypeTorvaFC) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetAdapterBBCRInfo: Unsupported adapter.");
        return kChipUnsupported;
    }
    if (IsDeviceWithWindows2008InboxDriver(device))
        return kInboxDriver;
    uint32_t status = 0;
    if (request != nullptr && request->CmdType != kChange) {
        // Only looked at: the kept region serves.
        BoardConfigLook look;
        const uint32_t read = LookAtBoardConfigRegion(device, ChooseBoardConfigRegions(device).Read,
                                                      kFcBoardConfigSize, kFcBoardConfigSize, kBBCRFailed, &look);
        if (read != 0)
            return read;
        status = AccessAdapterBBCRConfigData(device, request, const_cast<uint8_t*>(look.Bytes->data()),
                                             static_cast<uint32_t>(look.Bytes->size()));
    } else {
        ConfigRegionBytes region;
        const uint32_t read = ReadBoardConfigRegion(device, ChooseBoardConfigRegions(device).Read,
                                                    kFcBoardConfigSize, kFcBoardConfigSize, kBBCRFailed, &region);
        if (read != 0)
            return read;
        status = AccessAdapterBBCRConfigData(device, request, region.Bytes.get(), region.Size);
    }
    if (status == 0)
        status = GetAdapterBBCreditData(device, request, allPorts);
    if (status == kBBCRLinkDown)
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetAdapterBBCRInfo:\tLink down, use config data");
    return status;
}

uint32_t ConfigureAdapterBBCR(HXLDevice* device, BBCRInfo* request)
{
    if (device == nullptr || request == nullptr)
        return kNoDevice;
    if (!IsBBCRChip(device)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ConfigureAdapterBBCR: Unsupported adapter.");
        return kChipUnsupported;
    }
    if (IsDeviceWithWindows2008InboxDriver(device))
        return kInboxDriver;
    const BoardConfigRegions regions = ChooseBoardConfigRegions(device);
    if (!regions.Known)
        return kBBCRFailed;
    ConfigRegionBytes region;
    const uint32_t read =
        ReadBoardConfigRegion(device, regions.Read, kFcBoardConfigSize, kFcBoardConfigSize, kBBCRFailed, &region);
    if (read != 0)
        return read;
    if (const uint32_t edit = AccessAdapterBBCRConfigData(device, request, region.Bytes.get(), region.Size); edit != 0)
        return edit;
    return WriteBoardConfigRegion(device, region, regions.Write, kBBCRFailed, "ConfigureAdapterBBCR");
}

uint32_t ConfigureAdapterBBCRSCN(HXLDevice* device, uint32_t option, uint8_t configured, uint32_t allPorts)
{
    if (device == nullptr)
        return kBBCRFailed;
    // BB_SC_N has four bits: a larger value would not fit the byte (it used to wrap to 0).
    if (configured > kMaxScn) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ConfigureAdapterBBCRSCN: BB_SC_N %u out of range 0-%u", configured, kMaxScn);
        ReportChange(device, kBBCRFailed);
        return kBBCRFailed;
    }
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        PrintMessageF("Command not supported when adapter port in maintenance mode (HBA %lu - %s)!",
                      InstanceOf(device), PortModelText(device).Text);
        return kMaintenance;
    }
    const uint32_t chip = CoreGetRNXType(device);
    if (chip != kChipTypeTamso && !(chip == kChipTypeTuro && GetChipRevision(device) >= 1)) {
        PrintMessageF("Option is not supported with current HBA %lu (%s)!", InstanceOf(device),
                      PortModelText(device).Text);
        return kUnsupportedHere;
    }
    // Number 0 asks for every port: a port whose number is unknown must not turn a one-port change
    // into one that overwrites its neighbours' settings.
    const uint32_t portNumber = allPorts != 0 ? 0 : PortNumberOf(device);
    if (allPorts == 0 && (portNumber < 1 || portNumber > kPortCount)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ConfigureAdapterBBCRSCN: physical port number %u out of range 1-%u",
                        portNumber, kPortCount);
        ReportChange(device, kBBCRFailed);
        return kBBCRFailed;
    }
    std::unique_ptr<BBCRInfo, FreeRecord> request(static_cast<BBCRInfo*>(CoreMallocZero(sizeof(BBCRInfo))));
    if (request == nullptr) {
        PrintMessage("Unable to allocate memory!");
        return kNoMemory;
    }
    request->CmdType = kChange;
    const BBCRPortGroup group{static_cast<uint8_t>(option != 0 ? 1 : 0), 0, configured, 0, 0, {}};
    if (allPorts != 0) {
        request->PortNumber = 0;
        for (BBCRPortGroup& g : request->Ports)
            g = group;
    } else {
        request->PortNumber = static_cast<uint8_t>(portNumber);
        request->Ports[portNumber - 1] = group;
    }
    const uint32_t status = ConfigureAdapterBBCR(device, request.get());
    ReportChange(device, status);
    return status;
}
