// The data center bridging settings of a converged port: the family's table is read from the
// flash, the family's template walked over it, and the settings it names copied into the record.
#include <cstring>
#include <span>

#include "CoreLog.h"
#include "Preferences.h"
#include "config/ConfigServices.h"
#include "config/MpiConfig.h"
#include "config/TemplateFiles.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "flash/ImageComponents.h"

namespace {

using tmpl::Dialect;
using tmpl::Field;
using tmpl::LineKind;

constexpr uint32_t kArvenorChipType = 15, kT5RChipType = 17;
constexpr uint32_t kFirstPortRegion = 0x76, kOtherPortRegion = 0x85;
constexpr uint32_t kDcbTableBytes = 1024;
constexpr uint32_t kMpiHeaderBytes = 32;
constexpr uint32_t kFlagSignature = 0x20000;
constexpr uint32_t kPresetWord20 = 2500, kPresetWord24 = 0;
constexpr const char* kSwitchPreference = "node.cna.dcb.switch.enable";

enum class Action : uint8_t {
    None,
    PortNumber,
    DcbxEnable,
    Willing,
    Pause,
    CosTags,
    StrictMode,
    FcoeMaskBit3,
    IscsiMask,
    LinkBandwidth,
    FcoeRefresh,
    NicRefresh,
    GroupBandwidth,
};

struct DcbKey {
    const char* Text;
    Action Do;
    uint8_t Group = 0;
};

enum class Family : uint8_t { Arvenor, T5R, Torva };

constexpr DcbKey kArvenorKeys[] = {
    {"Port Number", Action::PortNumber},          {"DCBX Enable", Action::DcbxEnable},
    {"Pause configuration", Action::Pause},       {"CoS Tags in FCOE FIFO", Action::CosTags},
    {"FCoE Strict Pri CoS", Action::None},        {"FCoE Strict Pri Mode", Action::StrictMode},
    {"FCoE % Link BW", Action::LinkBandwidth},    {"FCoE BW Refresh", Action::FcoeRefresh},
    {"NIC BW Refresh", Action::NicRefresh},
};
constexpr DcbKey kT5RKeys[] = {
    {"Port Number", Action::None},
    {"Willing", Action::Willing},
    {"DCBX Enable", Action::DcbxEnable},
    {"Pause configuration", Action::Pause},
    {"FCoE Strict Pri Cos", Action::StrictMode},
    {"Pri Group for CoS", Action::FcoeMaskBit3},
    {"Allow FCoE to exceed ETS Bw", Action::NicRefresh},
    {"Allow NIC to exceed ETS Bw", Action::FcoeRefresh},
    {"BW % DCBX Group 1", Action::LinkBandwidth},
};
constexpr DcbKey kTorvaKeys[] = {
    {"Port Number", Action::None},
    {"Willing", Action::Willing},
    {"DCBX Enable", Action::DcbxEnable},
    {"Pause configuration", Action::Pause},
    {"FCoE Strict Pri Mode", Action::StrictMode},
    {"FCoE Strict Pri Cos", Action::FcoeMaskBit3},
    {"iSCSI Strict Pri CoS", Action::IscsiMask},
    {"Pri Group for CoS", Action::None},
    {"Allow FCoE to exceed ETS Bw", Action::NicRefresh},
    {"Allow NIC to exceed ETS Bw", Action::FcoeRefresh},
    {"BW % DCBX Group 0", Action::GroupBandwidth, 0},
    {"BW % DCBX Group 1", Action::GroupBandwidth, 1},
    {"BW % DCBX Group 2", Action::GroupBandwidth, 2},
    {"BW % DCBX Group 3", Action::GroupBandwidth, 3},
    {"BW % DCBX Group 4", Action::GroupBandwidth, 4},
    {"BW % DCBX Group 5", Action::GroupBandwidth, 5},
    {"BW % DCBX Group 6", Action::GroupBandwidth, 6},
    {"BW % DCBX Group 7", Action::GroupBandwidth, 7},
};

struct FamilyReader {
    const char* Name;
    std::span<const DcbKey> Keys;
    bool (*SignatureTest)(uint32_t);
    bool WholeBytesOnly;
};
constexpr FamilyReader kReaders[] = {
    {"GetDataCenterBridgingParamsFromCNA", kArvenorKeys, isMPIImage, false},
    {"GetT5RDataCenterBridgingParamsFromCNA", kT5RKeys, isT5RMPIImage, true},
    {"GetTorvaCNADataCenterBridgingParams", kTorvaKeys, isT5RMPIImage, true},
};

const DcbKey* FindKey(std::span<const DcbKey> keys, std::string_view name)
{
    for (const DcbKey& k : keys)
        if (tmpl::ContainsNoCase(name, k.Text))
            return &k;
    return nullptr;
}

// The position of the highest set bit of the mask's low byte; 0 for 0 and 1.
uint8_t PriorityOf(uint32_t mask)
{
    uint8_t flags[8] = {};
    ExpandPriorityBits(mask, flags);
    uint8_t priority = 0;
    for (uint8_t i = 0; i < 8; ++i)
        if (flags[i] != 0)
            priority = i;
    return priority;
}

// Walks the family's template over the table, filling the record.
uint32_t WalkDcbTemplate(Family family, const char* templatePath, std::span<uint8_t> table,
                         ZELTA_MPI_CONFIG_TABLE_PARAMS* record)
{
    const FamilyReader& reader = kReaders[static_cast<size_t>(family)];
    std::string text;
    // Only the Arvenor reader refuses an empty template; the others find no signature in it.
    const uint32_t read = ReadWalkedFile(reader.Name, templatePath, "dat file %s is corrupted!", &text);
    if (read != 0 && (family == Family::Arvenor || read != kMpiCorrupted))
        return read;
    uint32_t fcoeMask = 0, iscsiMask = 0;
    bool selected = false, signature = false;
    const tmpl::TableView view(table);
    constexpr uint32_t kStopWalk = 0xFFFFFFFFu;
    uint32_t status = tmpl::WalkLines(Dialect::Mpi, tmpl::TextLines(text), [&](const Field& f) -> uint32_t {
        if (f.Kind == LineKind::Quoted)
            return view.fits(f.ByteOffset, 0, uint64_t{f.Length} * 8) ? 0 : kMpiInvalidData;
        // A bad range ends the walk as if the template ended there.
        if (f.Minimum >= f.Maximum)
            return kStopWalk;
        if (!f.HasValue || !f.ValueValid)
            return kMpiInvalidData;
        if (!view.fits(f.ByteOffset, f.BitOffset, f.WidthBits))
            return kMpiInvalidData;
        if (reader.WholeBytesOnly && f.WidthBits % 8 != 0)
            return 0;
        const uint32_t value = static_cast<uint32_t>(view.readBits(f.ByteOffset, f.BitOffset, f.WidthBits));
        const DcbKey* key = FindKey(reader.Keys, f.Name);
        if (key == nullptr) {
            if ((f.Flags & kFlagSignature) == 0)
                return 0;
            if (!reader.SignatureTest(static_cast<uint32_t>(f.Value)))
                return kMpiBadSignature;
            signature = true;
            return 0;
        }
        if (key->Do == Action::PortNumber) {
            selected = (f.Value & 0xFF) == record->AccessPort;
            return 0;
        }
        if (family == Family::Arvenor && !selected)
            return 0;
        switch (key->Do) {
        case Action::DcbxEnable: record->DCBXEnable = value; break;
        case Action::Willing: record->Willing = value; break;
        case Action::Pause: record->PauseConfiguration = value; break;
        case Action::CosTags: record->SANPriorityCoS = PriorityOf(value); break;
        case Action::StrictMode: record->FCoEStrictPriMode = value; break;
        case Action::FcoeMaskBit3:
            if (value != 0)
                fcoeMask = 1u << 3;
            break;
        case Action::IscsiMask:
            if (value != 0)
                iscsiMask = 1u << (value % 32);
            break;
        case Action::LinkBandwidth: record->FCoELinkBW = value; break;
        case Action::FcoeRefresh: record->FCoEBWRefresh = value; break;
        case Action::NicRefresh: record->NICBWRefresh = value; break;
        case Action::GroupBandwidth: record->GroupBW[key->Group] = static_cast<uint8_t>(value); break;
        case Action::None:
        case Action::PortNumber: break;
        }
        return 0;
    });
    if (status == kStopWalk)
        status = 0;
    if (status != 0)
        return status == tmpl::kWriteFailed ? kMpiReadError : status;
    if (family != Family::Arvenor)
        record->SANPriorityCoS = PriorityOf(fcoeMask);
    if (family == Family::Torva)
        record->ISCSIPriorityCoS = PriorityOf(iscsiMask);
    if (!signature) {
        ZLOG_DEBUG("%s: Incorrect file signature!", reader.Name);
        return kMpiBadSignature;
    }
    return 0;
}

void Preset(ZELTA_MPI_CONFIG_TABLE_PARAMS* record)
{
    record->Reserved2 = kPresetWord20;
    record->Reserved3 = kPresetWord24;
}

uint32_t GetMpiDataFromHBA(HXLDevice* device, ZELTA_MPI_CONFIG_TABLE_PARAMS* record, uint32_t)
{
    constexpr const char* kName = "GetMpiDataFromHBA";
    const int32_t switchMode = PrefGetIntValue(kSwitchPreference, 0);
    uint16_t listedType = 0;
    if (isAdapterSupported(device, &listedType) == 0)
        return kMpiUnsupportedPort;
    if (CoreGetRNXType(device) != kArvenorChipType)
        return kMpiChipUnsupported;
    if (RefuseInboxDriver(device, "GetMpiDataFromHBA: "))
        return kMpiInboxDriver;
    ConfigRegionBytes region;
    RegionStep step{};
    if (const uint32_t status = ReadConfigRegion(device, kMpiConfigRegion, &region, &step); status != 0) {
        char model[32] = {};
        MpiModelName(device, model, sizeof model);
        if (step == RegionStep::Size)
            ZLOG_DEBUG("%s: Unable to get current MPI config table of HBA instance %d (%s)!", kName,
                       static_cast<int>(device->DeviceNumber), model);
        else
            ZLOG_DEBUG("%s: Failed with error 0x%x (%s)", kName, status, HXGetErrorString(status));
        return status;
    }
    char templatePath[kTemplatePathSize] = {};
    if (FindMpiTemplateDir(templatePath, 0, 0, kArvenorChipType) != 0) {
        ZLOG_DEBUG("%s: Unable to find MPI config template file!", kName);
        return kMpiTemplateMissing;
    }
    const uint32_t status =
        WalkDcbTemplate(Family::Arvenor, templatePath, std::span<uint8_t>(region.Bytes.get(), region.Size), record);
    if (switchMode != 0) {
        // The switch decides DCBX.
        record->DCBXEnable = 1;
        record->Willing = 1;
        record->FCoEStrictPriMode = 0;
    }
    ZLOG_DEBUG("%s: returns %d", kName, static_cast<int>(status));
    return status;
}

uint32_t GetMpiDataFromCNA(HXLDevice* device, ZELTA_MPI_CONFIG_TABLE_PARAMS* record)
{
    constexpr const char* kName = "GetMpiDataFromCNA";
    const int32_t switchMode = PrefGetIntValue(kSwitchPreference, 0);
    const uint32_t port = GetPortIndex(device) - 1;
    if (RefuseInboxDriver(device, "GetMpiDataFromCNA: "))
        return kMpiInboxDriver;
    const uint32_t regionCode = port == 0 ? kFirstPortRegion : kOtherPortRegion;
    ConfigRegionBytes region;
    RegionStep step{};
    if (const uint32_t status = ReadConfigRegion(device, regionCode, &region, &step); status != 0) {
        if (step == RegionStep::Size)
            ZLOG_DEBUG("%s: Unable to get current firmware area of HBA instance %d!", kName,
                       static_cast<int>(device->DeviceNumber));
        return status;
    }
    ZLOG_DEBUG("%s: Region=0x%x RegionSize=0x%x", kName, regionCode, region.Size);
    const uint32_t chip = CoreGetRNXType(device);
    char templatePath[kTemplatePathSize] = {};
    if (FindMpiTemplateDir(templatePath, 0, 0, chip) != 0) {
        ZLOG_DEBUG("%s: Unable to find MPI config template file!", kName);
        return kMpiTemplateMissing;
    }
    // The table is the region's first 1024 bytes, or the whole of a smaller region.
    const uint32_t bytes = std::min(region.Size, kDcbTableBytes);
    ConfigRegionBytes table;
    table.Bytes.reset(static_cast<uint8_t*>(CoreMallocZero(kDcbTableBytes)));
    if (table.Bytes == nullptr) {
        ZLOG_DEBUG("%s: memory allocation error\n", kName);
        return kMpiNoMemory;
    }
    std::memcpy(table.Bytes.get(), region.Bytes.get(), bytes);
    record->AccessPort = port;
    ZLOG_DEBUG("%s: DCBX Param Port No=%d", kName, static_cast<int>(port));
    uint32_t status = kMpiInvalidData;
    if (bytes >= kMpiHeaderBytes) {
        MpiCfgParamsHeader header{};
        if (GetMpiCfgParamsHeader(ImageView(table.Bytes.get(), bytes), &header))
            PrintMpiCfgParamsHeaderInfo(&header);
        status = ReadMpiCfgHeaderVersion(table.Bytes.get());
        if (status == 0)
            status = WalkDcbTemplate(chip == kT5RChipType ? Family::T5R : Family::Torva, templatePath,
                                     std::span<uint8_t>(table.Bytes.get(), bytes), record);
    }
    if (switchMode != 0)
        record->FCoEStrictPriMode = 0;
    ZLOG_DEBUG("%s: returns %d", kName, static_cast<int>(status));
    return status;
}

uint32_t ConvergedEntry(const char* name, HXLDevice* device, ZELTA_MPI_CONFIG_TABLE_PARAMS* record)
{
    ZLOG_DEBUG("%s: enter...", name);
    if (device == nullptr || record == nullptr)
        return kMpiNoDevice;
    Preset(record);
    return GetMpiDataFromCNA(device, record);
}

}  // namespace

void ExpandPriorityBits(uint32_t mask, uint8_t* flags)
{
    for (uint32_t i = 0; i < 8; ++i)
        flags[i] = static_cast<uint8_t>((mask >> i) & 1u);
}

uint32_t GetDataLen(const char* line, uint32_t* bytes, uint32_t* bits)
{
    Field f;
    if (line == nullptr || !tmpl::ClassifyLine(Dialect::Mpi, line, &f))
        return kMpiInvalidData;
    if (f.Kind == LineKind::Comment || f.Kind == LineKind::Other)
        return 0;
    if (f.Kind == LineKind::Quoted) {
        *bytes = f.Length;
        *bits = 0;
        return 0;
    }
    if (f.Minimum >= f.Maximum)
        return kMpiInvalidData;
    *bytes = f.WidthBits / 8;
    *bits = f.WidthBits % 8;
    return 0;
}

uint32_t GetMpiConfigTableParams(HXLDevice* device, ZELTA_MPI_CONFIG_TABLE_PARAMS* record, uint32_t port)
{
    if (device == nullptr || record == nullptr) {
        ZLOG_DEBUG("GetMpiConfigTableParams: Adapter not found!");
        return kMpiNoDevice;
    }
    ZLOG_DEBUG("GetMpiConfigTableParams: HBA instance=%d, Access Port=%d", static_cast<int>(device->DeviceNumber),
               static_cast<int>(port));
    record->AccessPort = port;
    Preset(record);
    return GetMpiDataFromHBA(device, record, port);
}

uint32_t GetT5RMpiConfigTableParams(HXLDevice* device, ZELTA_MPI_CONFIG_TABLE_PARAMS* record)
{
    return ConvergedEntry("GetT5RMpiConfigTableParams", device, record);
}

uint32_t GetTorvaEPortConfigTableParams(HXLDevice* device, ZELTA_MPI_CONFIG_TABLE_PARAMS* record)
{
    return ConvergedEntry("GetTorvaEPortConfigTableParams", device, record);
}
