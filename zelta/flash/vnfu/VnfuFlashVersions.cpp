// An adapter's component versions, read region by region through the device operations of its
// device ID, in a fixed order of steps.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "CoreLog.h"
#include "flash/vnfu/Vnfu.h"
#include "flash/vnfu/VnfuInternal.h"

namespace vnfu {

namespace {

constexpr uint32_t kRegionVpd = 129;
constexpr uint32_t kRegionT5RFirmware = 116;
constexpr uint32_t kRegionFirmware = 151;

// Frees a region buffer on every way out of a step.
struct RegionBuffer {
    uint8_t* Data = nullptr;
    uint32_t Size = 0;
    ~RegionBuffer() { CoreFree(Data); }
    ImageView View() const { return ImageView(Data, Size); }
};

using Text = char[VNFU_VERSION_TEXT_SIZE];

void LogText(const char* name, const char* text)
{
    vnfuLog(kVnfuLogDebug, "vnfuGetFlashVersions: %s=%s", name, text);
}

// A decimal number from at most `length` characters at `from` (what stands before a non-digit).
unsigned Decimal(std::string_view text, size_t from, size_t length)
{
    unsigned value = 0;
    for (size_t i = from; i < text.size() && i < from + length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            break;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > 99999)
            break;
    }
    return value;
}

void MultiBootFromVpd(const VNFUVpdInfo& info, VNFUFlashVersions* out)
{
    for (uint32_t i = 0; i < info.Count && i < kVnfuVpdEntries; ++i) {
        const VNFUVpdEntry& e = info.Entries[i];
        if (std::strcmp(e.Keyword, "RM") != 0 && std::strcmp(e.Keyword, "V9") != 0)
            continue;
        const std::string_view data(e.Data);
        const int major = static_cast<int>(Decimal(data, 0, 2));
        const int minor = static_cast<int>(Decimal(data, 2, 2));
        const int sub = static_cast<int>(Decimal(data, 4, data.size()));
        std::snprintf(out->MultiBootVersion, sizeof out->MultiBootVersion, "%d.%.2d.%.2d", major, minor, sub);
        std::snprintf(out->MultiBootVersionF2, sizeof out->MultiBootVersionF2, "%d.%d.%d", major, minor, sub);
        break;
    }
    LogText("MultiBootVersion", out->MultiBootVersion);
}

// The version text of a Torva firmware region: behind "ersion" and its white space, up to the
// next white space or "$".
void SearchFirmwareText(uint8_t* buffer, uint32_t size, Text& text)
{
    if (size < 256)
        return;
    buffer[255] = 0;
    const ImageView view(buffer, 256);
    for (size_t at = 0; at <= 223; ++at) {
        if (!view.Equals(at, "ersion"))
            continue;
        size_t p = at + 6;
        auto space = [](uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
        while (p < 256 && space(buffer[p]))
            ++p;
        size_t n = 0;
        while (p + n < 256 && n + 1 < sizeof text && buffer[p + n] != 0 && buffer[p + n] != '$' &&
               !space(buffer[p + n])) {
            text[n] = static_cast<char>(buffer[p + n]);
            ++n;
        }
        text[n] = 0;
        return;
    }
}

void TrailerText(ImageView region, Text& text)
{
    // A region too short to hold the trailer's version bytes has no version.
    const size_t size = region.size();
    if (size < 28)
        return;
    std::snprintf(text, sizeof text, "%u.%u.%u", region.U8(size - 28), region.U8(size - 27), region.U8(size - 26));
}

enum class Kind { Vpd, Firmware, FirmwareText, Boot, Trailer };

// Which family reads a step; the boot steps name their boot type per family.
struct Step {
    Kind StepKind;
    const char* Label;       // "FW %x" and so on, for the failure lines
    const char* ParseLabel;  // boot steps: "NIC BOOT" and so on
    uint32_t T5RRegion;      // 0: T5R adapters skip the step
    uint32_t OtherRegion;    // Torva and Ombra
    bool TorvaOnly;
    uint16_t T5RBootType;
    uint16_t TorvaBootType;
    Text VNFUFlashVersions::*Texts[3];
    VNFUBootVersion VNFUImageVersions::*T5RFields[3];
    VNFUBootVersion VNFUImageVersions::*TorvaFields[3];
};

using F = VNFUFlashVersions;
using I = VNFUImageVersions;
// The T5R reader puts the FCoE function's boot code into the FC fields; its texts are the FCoE ones.
const Step kSteps[] = {
    {Kind::Vpd, "VPD", nullptr, kRegionVpd, kRegionVpd, false, 0, 0, {}, {}, {}},
    {Kind::Firmware, "FW %x", nullptr, kRegionT5RFirmware, kRegionFirmware, false, 0, 0, {&F::NICFirmwareVersion},
     {}, {}},
    {Kind::FirmwareText, "FW %x", nullptr, 0, 164, true, 0, 0, {&F::FCoEFirmwareVersion}, {}, {}},
    {Kind::FirmwareText, "FC FW %x", nullptr, 0, 1, true, 0, 0, {&F::FCFirmwareVersion}, {}, {}},
    {Kind::Boot,
     "NIC BOOT %x",
     "NIC BOOT",
     46,
     46,
     false,
     0xB793,
     0xB763,
     {&F::NicBiosBoot, &F::NicFCodeBoot, &F::NicEFIBoot},
     {&I::NicBios, &I::NicFCode, &I::NicEfi},
     {&I::NicBios, &I::NicFCode, &I::NicEfi}},
    {Kind::Boot,
     "FCoE BOOT %x",
     "FCoE BOOT",
     7,
     162,
     false,
     0xB796,
     0xB766,
     {&F::FCoEBiosBoot, &F::FCoEFCodeBoot, &F::FCoEEFIBoot},
     {&I::FcBios, &I::FcFCode, &I::FcEfi},
     {&I::FcoeBios, &I::FcoeFCode, &I::FcoeEfi}},
    {Kind::Boot,
     "FC BOOT %x",
     "FC BOOT",
     0,
     7,
     true,
     0,
     0xC766,
     {&F::FCBiosBoot, &F::FCFCodeBoot, &F::FCEFIBoot},
     {},
     {&I::FcBios, &I::FcFCode, &I::FcEfi}},
    {Kind::Boot,
     "iSCSI BOOT %x",
     "iSCSI BOOT",
     79,
     79,
     false,
     0xB798,
     0xB768,
     {&F::iSCSIBiosBoot, &F::iSCSIFCodeBoot, &F::iSCSIEFIBoot},
     {&I::IscsiBios, &I::IscsiFCode, &I::IscsiEfi},
     {&I::IscsiBios, &I::IscsiFCode, &I::IscsiEfi}},
    {Kind::Trailer, "PegTune %x", nullptr, 115, 115, false, 0, 0, {&F::PegTune}, {}, {}},
    {Kind::Trailer, "CRBINIT %x", nullptr, 112, 112, false, 0, 0, {&F::CRBInit}, {}, {}},
    {Kind::Trailer, "BOOTLOADER %x", nullptr, 114, 114, false, 0, 0, {&F::BootLoader}, {}, {}},
};

const char* TextName(Text VNFUFlashVersions::*member)
{
    static const struct {
        Text VNFUFlashVersions::*Member;
        const char* Name;
    } kNames[] = {
        {&F::NICFirmwareVersion, "NICFirmwareVersion"}, {&F::FCoEFirmwareVersion, "FCoEFirmwareVersion"},
        {&F::FCFirmwareVersion, "FCFirmwareVersion"},   {&F::NicBiosBoot, "NicBiosBoot"},
        {&F::NicFCodeBoot, "NicFCodeBoot"},             {&F::NicEFIBoot, "NicEFIBoot"},
        {&F::FCoEBiosBoot, "FCoEBiosBoot"},             {&F::FCoEFCodeBoot, "FCoEFCodeBoot"},
        {&F::FCoEEFIBoot, "FCoEEFIBoot"},               {&F::FCBiosBoot, "FCBiosBoot"},
        {&F::FCFCodeBoot, "FCFCodeBoot"},               {&F::FCEFIBoot, "FCEFIBoot"},
        {&F::iSCSIBiosBoot, "iSCSIBiosBoot"},           {&F::iSCSIFCodeBoot, "iSCSIFCodeBoot"},
        {&F::iSCSIEFIBoot, "iSCSIEFIBoot"},             {&F::PegTune, "PegTune"},
        {&F::CRBInit, "CRBInit"},                       {&F::BootLoader, "BootLoader"},
    };
    for (const auto& n : kNames)
        if (n.Member == member)
            return n.Name;
    return "";
}

void LogStepFailure(const char* what, const Step& step, uint32_t region, uint32_t status)
{
    char label[32];
    std::snprintf(label, sizeof label, step.Label, region);
    vnfuLog(kVnfuLogError, "vnfuGetFlashVersions: %s(%s) failed with error %u", what, label, status);
}

// One step: the region's buffer, its read and its parse. Nonzero: the step's failure.
uint32_t RunStep(const Step& step, const VNFUDeviceOps& row, void* device, VnfuFamily family, VNFUFlashVersions* out)
{
    const bool t5r = family == VnfuFamily::T5R;
    uint32_t region = t5r ? step.T5RRegion : step.OtherRegion;
    RegionBuffer buffer;
    uint32_t status = vnfuMakeFlashRegionBuffer(device, row.DeviceId, region, &buffer.Size, &buffer.Data);
    if (status == kVnfuRegionNotInLayout && step.StepKind == Kind::Firmware && region == kRegionT5RFirmware) {
        region = kRegionFirmware;
        status = vnfuMakeFlashRegionBuffer(device, row.DeviceId, region, &buffer.Size, &buffer.Data);
    }
    if (status != 0) {
        LogStepFailure("vnfuMakeFlashRegionBuffer", step, region, status);
        return status;
    }
    status = row.ReadRegion(device, region, buffer.Size, buffer.Data);
    if (status != 0) {
        LogStepFailure("vnfuReadFlashRegion", step, region, status);
        return status;
    }

    switch (step.StepKind) {
    case Kind::Vpd: {
        vnfuLog(kVnfuLogDebug, "vnfuGetFlashVersions: vnfuReadFlashRegion(VPD) success");
        VNFUVpdInfo info{};
        status = vnfuGetVPDInfoFromBuf(buffer.View(), &info);
        if (status != 0) {
            vnfuLog(kVnfuLogError, "vnfuGetFlashVersions: vnfuGetVPDInfoFromBuf() failed with error %u", status);
            return status;
        }
        MultiBootFromVpd(info, out);
        return 0;
    }
    case Kind::Firmware: {
        Text& text = out->*step.Texts[0];
        const ImageView v = buffer.View();
        if (v.size() < 8)
            std::snprintf(text, sizeof text, "0.0.0");
        else
            std::snprintf(text, sizeof text, "%u.%u.%u", v.U8(4), v.U8(5), v.LE16(6));
        break;
    }
    case Kind::FirmwareText: SearchFirmwareText(buffer.Data, buffer.Size, out->*step.Texts[0]); break;
    case Kind::Trailer: TrailerText(buffer.View(), out->*step.Texts[0]); break;
    case Kind::Boot: {
        VNFUImageVersions versions{};
        status = t5r ? GetT5RImageBootVersions(buffer.View(), &versions, step.T5RBootType)
                     : GetTorvaImageBootVersions(buffer.View(), &versions, step.TorvaBootType);
        if (status != 0) {
            vnfuLog(kVnfuLogError, "vnfuGetFlashVersions: vnfuGetImageBootVersions(%s) failed with error %u",
                    step.ParseLabel, status);
            return status;
        }
        const auto& fields = t5r ? step.T5RFields : step.TorvaFields;
        for (int i = 0; i < 3; ++i)
            vnfuBootVersionText(out->*step.Texts[i], versions.*fields[i], step.Texts[i] == &F::NicBiosBoot ||
                                                                              step.Texts[i] == &F::NicEFIBoot);
        break;
    }
    }
    for (const auto member : step.Texts)
        if (member != nullptr)
            LogText(TextName(member), out->*member);
    return 0;
}

}  // namespace

uint32_t vnfuMakeFlashRegionBuffer(void* device, uint32_t deviceId, uint32_t region, uint32_t* size,
                                   uint8_t** buffer)
{
    if (size == nullptr || buffer == nullptr)
        return kVnfuBadArguments;
    *buffer = nullptr;
    *size = 0;
    const VNFUDeviceOps* row = vnfuFindDeviceOps(deviceId);
    if (row == nullptr)
        return kVnfuUnknownDevice;
    vnfuSetLogCallback(row->Log);
    uint8_t* table = nullptr;
    uint32_t tableSize = 0;
    uint32_t status = row->GetLayout(device, &table, &tableSize);
    if (status != 0) {
        CoreFree(table);
        return status;
    }
    const ImageView layout(table, tableSize);
    const uint32_t count = layout.LE32(4);
    bool found = false;
    uint32_t regionSize = 0;
    for (uint32_t i = 0; i < count && layout.Contains(8 + 8 * size_t{i}, 8); ++i) {
        const uint32_t listed = layout.LE32(8 + 8 * size_t{i});
        vnfuLog(kVnfuLogDebug, "vnfuMakeFlashRegionBuffer (pFLT->Region[x].Region=%x region=%x", listed, region);
        if (listed == region) {
            found = true;
            regionSize = layout.LE32(12 + 8 * size_t{i});
            break;
        }
    }
    CoreFree(table);
    if (!found)
        return kVnfuRegionNotInLayout;
    uint8_t* data = static_cast<uint8_t*>(CoreMallocZero(regionSize));
    if (data == nullptr)
        return kVnfuFailed;
    *buffer = data;
    *size = regionSize;
    return kVnfuOk;
}

uint32_t vnfuGetFlashVersions(void* device, uint32_t deviceId, uint32_t chipRevision, VNFUFlashVersions* out)
{
    (void)chipRevision;
    vnfuLog(kVnfuLogDebug, "vnfuGetFlashVersions");
    if (out == nullptr)
        return kVnfuBadArguments;
    std::memset(out, 0, sizeof *out);
    const VNFUDeviceOps* row = vnfuFindDeviceOps(deviceId);
    if (row == nullptr)
        return kVnfuUnknownDevice;
    vnfuSetLogCallback(row->Log);
    vnfuLog(kVnfuLogDebug, "vnfuGetFlashVersions: DeviceID protocol supported");
    const VnfuFamily family = vnfuFamilyOf(deviceId);
    const bool handled = family == VnfuFamily::T5R || family == VnfuFamily::Torva || family == VnfuFamily::Ombra;
    for (const Step& step : kSteps) {
        if (step.StepKind != Kind::Vpd && !handled) {
            vnfuLog(kVnfuLogDebug, "vnfuGetFlashVersions: DeviceID HW not supported");
            return kVnfuUnknownDevice;
        }
        if (step.TorvaOnly && family != VnfuFamily::Torva)
            continue;
        const uint32_t status = RunStep(step, *row, device, family, out);
        if (status != 0)
            return status;
    }
    return kVnfuOk;
}

}  // namespace vnfu
