// FEC of the Fibre Channel ports: two bits of the FC board configuration region per port, the
// training enable bit and the host FEC support bit, found by walking the board configuration
// template; and the reset of the port's FEC counters.
#include <algorithm>
#include <cstring>
#include <string>

#include "CoreLog.h"
#include "ServiceSeam.h"
#include "config/BoardConfigRegion.h"
#include "config/ConfigServices.h"
#include "config/FwAreaTables.h"
#include "config/MpiConfig.h"
#include "config/TemplateFiles.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "diag/DiagServices.h"

namespace {

using tmpl::Field;
using tmpl::LineKind;

constexpr uint32_t kNoDevice = 8;
constexpr uint32_t kMaintenance = 66;
constexpr uint32_t kInboxDriver = 120;
constexpr uint32_t kChipUnsupported = 121;
constexpr uint32_t kBadField = 15;
constexpr uint32_t kBadSignature = 35;
constexpr uint32_t kNoRecord = 364;
constexpr uint32_t kResetFecCounters = 4;

constexpr uint8_t kChange = 1;
constexpr uint8_t kTrainingEnableBit = 0x01, kHostFecBit = 0x02;
constexpr uint8_t kAbsentPort = 0xFF;

// Kind flags of the firmware-area dialect.
constexpr uint32_t kFlagChecksum = 0x20, kFlagSignature = 0x100, kFlagFec = 0x2000, kFlagTraining = 0x8000;

struct FecPort {
    uint32_t HostFec;
    uint32_t Training;
    uint32_t LegacyTraining;  // the training byte when the template names no FEC field
};

struct FecFamily {
    uint32_t ChipType;
    uint32_t TemplateKind;
    uint32_t SerdesStart;
    uint32_t AltSignatureAt;  // a second index where the serdes signature field may stand
    uint32_t SerdesEnd;       // 0: the end of the template's last field
    uint32_t ChangeSize;      // the region size a change requires
    uint32_t (*IsSerdesSignature)(uint32_t);
    bool AbsentPorts;  // ports 3 and 4 marked absent by a host FEC byte of 0xFF
    uint32_t Ports;
    FecPort Port[4];
};
constexpr FecFamily kFamilies[] = {
    {kChipTypeTorvaFC, 7, 2048, 2048, 0, kTorvaFcBoardConfigSize, isSerdesImage, false, 2,
     {{1018, 130, 129}, {2042, 1154, 1154}}},
    {kChipTypeTamso, 9, 4608, 0xFFFC, 0xEE00, kFcBoardConfigSize, isTamsoSerdesImage, true, 4,
     {{822, 818, 818}, {1782, 1778, 1778}, {2742, 2738, 2738}, {3702, 3698, 3698}}},
    {kChipTypeTuro, 11, 4608, 0xFFFC, 0xEE00, kFcBoardConfigSize, isTuroSerdesImage, true, 4,
     {{822, 818, 818}, {1782, 1778, 1778}, {2742, 2738, 2738}, {3702, 3698, 3698}}},
};

const FecFamily* FamilyOf(const HXLDevice* device)
{
    const uint32_t chip = CoreGetRNXType(device);
    for (const FecFamily& f : kFamilies)
        if (f.ChipType == chip)
            return &f;
    return nullptr;
}

// What the walk learns of the region while it passes the template's fields.
struct WalkMarks {
    bool Legacy = true;  // until the first named FEC field
    bool SignatureMet = false;
    int64_t BoardChecksumAt = -1;
    int64_t SerdesChecksumAt = -1;
    uint8_t SerdesSignature[4] = {};
    uint64_t EndBit = 0;
};

uint8_t LastValueByte(const Field& f)
{
    const uint32_t bytes = std::max<uint32_t>(1, (f.WidthBits + 7) / 8);
    return static_cast<uint8_t>(f.Value >> (8 * (bytes - 1)));
}

// Reads or edits one port's two FEC bits.
void ApplyPort(const FecFamily& family, uint32_t index, bool legacy, FecDataInfo* request, uint8_t* region)
{
    const FecPort& port = family.Port[index];
    uint8_t& host = region[port.HostFec];
    uint8_t& training = region[legacy ? port.LegacyTraining : port.Training];
    if (request->Operation != kChange) {
        request->FECPort[index] = (host & kHostFecBit) != 0 && (training & kTrainingEnableBit) != 0 ? 1 : 0;
        return;
    }
    if (family.AbsentPorts && index >= 2 && host == kAbsentPort)
        return;
    if (request->FECPort[index] != 0) {
        host |= kHostFecBit;
        training |= kTrainingEnableBit;
    } else {
        host &= static_cast<uint8_t>(~kHostFecBit);
        training &= static_cast<uint8_t>(~kTrainingEnableBit);
    }
}

uint32_t VisitField(const FecFamily& family, const Field& f, FecDataInfo* request, tmpl::TableView view,
                    WalkMarks& marks)
{
    const uint64_t bits = f.Kind == LineKind::Quoted ? uint64_t{f.Length} * 8 : f.WidthBits;
    // Every field must lie inside the region, and a number field needs a value it can hold.
    if (!view.fits(f.ByteOffset, f.BitOffset, bits))
        return kBadField;
    marks.EndBit = std::max<uint64_t>(marks.EndBit, uint64_t{f.ByteOffset} * 8 + f.BitOffset + bits);
    if (f.Kind == LineKind::Quoted)
        return 0;
    if (!f.HasValue || !f.ValueValid)
        return kBadField;
    const uint32_t at = f.ByteOffset;
    if ((f.Flags & kFlagChecksum) != 0) {
        if (marks.BoardChecksumAt < 0)
            marks.BoardChecksumAt = at;
        marks.SerdesChecksumAt = at;
    }
    if ((f.Flags & kFlagSignature) != 0 && (at == family.SerdesStart || at == family.AltSignatureAt)) {
        if (family.IsSerdesSignature(static_cast<uint32_t>(f.Value)) == 0) {
            ZLOG_DEBUG("AccessAdapterFECSettings: Incorrect file signature!");
            return kBadSignature;
        }
        marks.SignatureMet = true;
    }
    if ((f.Flags & kFlagTraining) != 0)
        ZLOG_DEBUG("AccessAdapterFECSettings: Training enable field at %u", at);
    const bool named = (f.Flags & kFlagFec) != 0;
    if (named || marks.Legacy) {
        for (uint32_t p = 0; p < family.Ports; ++p) {
            if (family.Port[p].HostFec != at || (request->PortNumber != 0 && request->PortNumber != p + 1))
                continue;
            ApplyPort(family, p, !named, request, view.bytes().data());
        }
    }
    if (named)
        marks.Legacy = false;
    if (at >= family.SerdesStart && at < family.SerdesStart + 4)
        marks.SerdesSignature[at - family.SerdesStart] = LastValueByte(f);
    return 0;
}

// The two checksums of a changed region; false when the template placed them where they cannot
// hold (a change would leave the region failing its own checks).
bool SealRegion(const FecFamily& family, const WalkMarks& marks, uint8_t* region, uint32_t size)
{
    const uint64_t end = family.SerdesEnd != 0 ? family.SerdesEnd : (marks.EndBit + 7) / 8;
    if (marks.BoardChecksumAt < 0 || marks.BoardChecksumAt + 4 > family.SerdesStart ||
        marks.SerdesChecksumAt < family.SerdesStart || uint64_t(marks.SerdesChecksumAt) + 4 > end || end > size) {
        ZLOG_DEBUG("AccessAdapterFECSettings: checksums at %lld and %lld do not fit the region",
                   static_cast<long long>(marks.BoardChecksumAt), static_cast<long long>(marks.SerdesChecksumAt));
        return false;
    }
    ComputeFCBoardConfigAreaChecksum(region, static_cast<uint32_t>(marks.BoardChecksumAt), family.SerdesStart,
                                     static_cast<uint32_t>(marks.SerdesChecksumAt), static_cast<uint32_t>(end));
    return true;
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Missing device, chip type below 24, the inbox driver.
uint32_t FecGate(const HXLDevice* device, const char* routine)
{
    if (device == nullptr)
        return kNoDevice;
    if (CoreGetRNXType(device) < kChipTypeTorvaFC || FamilyOf(device) == nullptr) {
        ZLOG_DEBUG("%s: Unsupported adapter.", routine);
        return kChipUnsupported;
    }
    return IsDeviceWithWindows2008InboxDriver(device) ? kInboxDriver : 0;
}

}  // namespace

uint32_t AccessAdapterFECSettings(HXLDevice* device, FecDataInfo* request, uint8_t* buffer, uint32_t size)
{
    constexpr const char* kName = "AccessAdapterFECSettings";
    if (device == nullptr)
        return kNoDevice;
    if (request == nullptr || buffer == nullptr)
        return kNoRecord;
    const FecFamily* family = FamilyOf(device);
    if (family == nullptr)
        return kChipUnsupported;
    char path[kTemplatePathSize] = {};
    if (const uint32_t found = FindFWAreaTemplateDir(path, AdapterSubsystemDevice(device),
                                                     AdapterSubsystemVendor(device), family->TemplateKind);
        found != 0) {
        ZLOG_DEBUG("%s: Missing template file!", kName);
        return found;
    }
    std::string text;
    if (const uint32_t read = ReadWalkedFile(kName, path, "Input dat file %s is corrupted!", &text); read != 0)
        return read;
    WalkMarks marks;
    tmpl::TableView view(std::span<uint8_t>(buffer, size));
    const uint32_t walked = tmpl::WalkLines(tmpl::Dialect::FwArea, tmpl::TextLines(text), [&](const Field& f) {
        return VisitField(*family, f, request, view, marks);
    });
    if (walked == kBadSignature)
        return walked;
    if (walked != 0)
        return kBadField;
    if (!marks.SignatureMet) {
        if (family->IsSerdesSignature(Le32(marks.SerdesSignature)) == 0) {
            ZLOG_DEBUG("%s: Incorrect file signature!", kName);
            return kBadSignature;
        }
        ZLOG_DEBUG("%s: Alternate file signature OK", kName);
    }
    if (request->Operation == kChange && !SealRegion(*family, marks, buffer, size))
        return kBadField;
    return 0;
}

uint32_t GetAdapterFECSupportInfo(HXLDevice* device, FecDataInfo* request)
{
    if (ServiceSeam<&GetAdapterFECSupportInfo>::Answer)
        return ServiceSeam<&GetAdapterFECSupportInfo>::Answer(device, request);
    if (const uint32_t gate = FecGate(device, "GetAdapterFECSupportInfo"); gate != 0)
        return gate;
    if (request == nullptr)
        return kNoRecord;
    const uint32_t unlisted = CoreGetRNXType(device) < kChipTypeTamso ? kTorvaFcBoardConfigSize : kFcBoardConfigSize;
    ConfigRegionBytes region;
    if (const uint32_t read =
            ReadBoardConfigRegion(device, ChooseBoardConfigRegions(device).Read, 0, unlisted, 0, &region);
        read != 0)
        return read;
    request->Operation = 0;
    return AccessAdapterFECSettings(device, request, region.Bytes.get(), region.Size);
}

uint32_t ConfigureAdapterFECSupport(HXLDevice* device, FecDataInfo* request)
{
    constexpr const char* kName = "ConfigureAdapterFECSupport";
    if (const uint32_t gate = FecGate(device, kName); gate != 0)
        return gate;
    if (request == nullptr)
        return kNoRecord;
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        DebugLogMessage(LOG_LEVEL_WARNING, "%s: returned %d (Adapter port in maintenance mode)", kName,
                        static_cast<int32_t>(kMaintenance));
        return kMaintenance;
    }
    const FecFamily& family = *FamilyOf(device);
    const BoardConfigRegions regions = ChooseBoardConfigRegions(device);
    if (!regions.Known)
        return kFecWriteFailed;
    ConfigRegionBytes region;
    if (const uint32_t read =
            ReadBoardConfigRegion(device, regions.Read, family.ChangeSize, family.ChangeSize, kFecWriteFailed, &region);
        read != 0)
        return read;
    request->Operation = kChange;
    if (const uint32_t walked = AccessAdapterFECSettings(device, request, region.Bytes.get(), region.Size);
        walked != 0)
        return walked;
    return WriteBoardConfigRegion(device, region, regions.Write, kFecWriteFailed, kName);
}

uint32_t ResetAdapterFECCounters(HXLDevice* device)
{
    if (device == nullptr)
        return kNoDevice;
    return ResetFwPrivStatsCounters(device, kResetFecCounters);
}
