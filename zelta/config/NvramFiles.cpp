#include "config/NvramFiles.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CoreLog.h"
#include "Messages.h"
#include "config/MpiConfig.h"
#include "config/NvramAccess.h"
#include "KCLIUtils.h"
#include "Paths.h"
#include "Preferences.h"
#include "config/TemplateEngine.h"
#include "config/TemplateFiles.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/CoreGates.h"
#include "core/Devices.h"
#include "core/PortModelText.h"
#include "flash/FlashRegionIO.h"
#include "flash/FlashUpdate.h"

int32_t isValidGlobalNVRAMSignature(const void* image, uint32_t)
{
    constexpr int32_t kNoImage = 27;
    if (image == nullptr)
        return kNoImage;
    const auto* p = static_cast<const uint8_t*>(image);
    const uint32_t signature = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    ZLOG_DEBUG("isValidGlobalNVRAMSignature: signatureid = 0x%x", signature);
    if (signature != kGlobalNvramSignature) {
        ZLOG_DEBUG("isValidGlobalNVRAMSignature: Invalid signature!");
        return 0;
    }
    return 1;
}

uint16_t parseDataType(char* line) { return tmpl::ParseDataType(tmpl::Dialect::Nvram, line); }
uint16_t getDataType() { return static_cast<uint16_t>(tmpl::StateOf(tmpl::Dialect::Nvram).Kind); }
int getDataNumSize(const char* line, int index) { return tmpl::GetDataNumSize(tmpl::Dialect::Nvram, line, index); }
int getDataNumBufSize(const char* line, int widthBits, uint8_t carryByte, int carryBits)
{
    return tmpl::GetDataNumBufSize(tmpl::Dialect::Nvram, line, widthBits, carryByte, carryBits);
}
int getDataNumBufUsed() { return tmpl::GetDataNumBufUsed(tmpl::Dialect::Nvram); }
void getDataNum(uint8_t* out) { tmpl::GetDataNum(tmpl::Dialect::Nvram, out); }

namespace {

constexpr uint32_t kFlagSerial = 0x10, kFlagChecksum = 0x20, kFlagVendor = 0x40, kFlagDevice = 0x80;
static_assert((kFlagVendor | kFlagDevice) == kNvramSubsystemIdFlags);
constexpr uint32_t kQuotedCap = 80;

uint32_t BuildImage(HXLDevice* device, const char* path, uint8_t* image, uint32_t size, int32_t skipIdCheck,
                    bool global)
{
    constexpr const char* kName = "updateNvramBuffer";
    if (device == nullptr)
        return kMpiNoDevice;
    if (image == nullptr || path == nullptr)
        return 1;
    const uint16_t ssvid = AdapterSubsystemVendor(device), ssdid = AdapterSubsystemDevice(device);
    NvramTemplateWalk walk;
    bool mismatch = false;
    uint32_t status = WalkNvramTemplate(kName, path, size, &walk, [&](const tmpl::Field& f) -> uint32_t {
        const uint32_t value = static_cast<uint32_t>(f.Value);
        if ((f.Flags & kFlagVendor) != 0 && (value & 0xFFFF) != ssvid &&
            !(global && (value & 0xFFFF) == 0 && GlobalNVRAMUpdateInProgressFlag != 0))
            mismatch = true;
        if ((f.Flags & kFlagDevice) != 0 && (value & 0xFFFF) != ssdid)
            mismatch = true;
        return mismatch && skipIdCheck == 0 ? kNvramIdMismatch : 0;
    });
    if (status == 0)
        status = FinishNvramImage(kName, walk, walk.Packed.data(), size, NvramFileKind::DataFile);
    if (status != 0)
        return status;
    std::memcpy(image, walk.Packed.data(), size);
    return 0;
}

}  // namespace

uint32_t WalkNvramTemplate(const char* caller, const char* path, uint32_t size, NvramTemplateWalk* walk,
                           const std::function<uint32_t(const tmpl::Field&)>& visit)
{
    std::string text;
    const uint32_t read = ReadWholeFile(path, &text);
    if (read == kMpiCorrupted || (read == 0 && text.size() < size))
        return kNvramFileTooShort;
    if (read != 0)
        return read;
    walk->Packed.assign(size, 0);
    tmpl::TableView view(walk->Packed);
    const auto field = [&](const tmpl::Field& f) -> uint32_t {
        const bool quoted = f.Kind == tmpl::LineKind::Quoted;
        const uint64_t bits = quoted ? uint64_t{f.Length} * 8 : f.WidthBits;
        if (!view.fits(f.ByteOffset, f.BitOffset, bits))
            return kNvramSizeMismatch;
        walk->EndBit = uint64_t{f.ByteOffset} * 8 + f.BitOffset + bits;
        if ((f.Flags & kFlagSerial) != 0) {
            if (walk->SerialIndex < 0)
                walk->SerialIndex = static_cast<int64_t>(walk->EndBit / 8) - 1;
            // A quoted serial-number field counts its length n, not its bits.
            walk->SerialBits += quoted ? f.Length : bits;
        }
        if (quoted) {
            if (f.TextTaken)
                std::memcpy(walk->Packed.data() + f.ByteOffset, f.Text.data(), f.Length);
            return 0;
        }
        if (!f.HasValue || !f.ValueValid)
            return kNvramInvalidData;
        if ((f.Flags & kFlagChecksum) != 0)
            walk->ChecksumEnd = static_cast<int64_t>(walk->EndBit / 8) - 1;
        view.writeBits(f.ByteOffset, f.BitOffset, f.WidthBits, f.Value);
        return visit ? visit(f) : 0;
    };
    const uint32_t status = tmpl::WalkLines(tmpl::Dialect::Nvram, tmpl::TextLines(text), field, {}, kQuotedCap);
    if (status != 0) {
        ZLOG_DEBUG("%s: returns %u", caller, status);
        return status == tmpl::kWriteFailed ? kMpiReadError : status;
    }
    return 0;
}

uint32_t FinishNvramImage(const char* caller, const NvramTemplateWalk& walk, uint8_t* image, uint32_t size,
                          NvramFileKind kind)
{
    // The OEM template walk of a 512-byte image takes the whole bytes of a part-byte serial area.
    if (walk.SerialBits % 8 != 0 && (kind == NvramFileKind::DataFile || size == 256))
        return kNvramInvalidData;
    if (walk.EndBit != uint64_t{size} * 8) {
        ZLOG_DEBUG("%s: the fields make %llu bits of a %u-byte image", caller,
                   static_cast<unsigned long long>(walk.EndBit), size);
        return kNvramSizeMismatch;
    }
    int64_t checksumEnd = walk.ChecksumEnd;
    if (checksumEnd < 0) {
        if (kind == NvramFileKind::OemTemplate) {
            ZLOG_DEBUG("%s: the template has no checksum field", caller);
            return kNvramInvalidData;
        }
        // A data file without a checksum field is sealed in its image's last word.
        checksumEnd = static_cast<int64_t>(size) - 1;
    }
    // A checksum word must end on a word boundary for the sum to come out 0.
    if (checksumEnd < 3 || (checksumEnd + 1) % 4 != 0)
        return kNvramInvalidData;
    if (const uint64_t serialBytes = walk.SerialBits / 8; serialBytes > 3 && walk.SerialIndex >= 0)
        std::fill_n(image + walk.SerialIndex, std::min<uint64_t>(serialBytes - 3, size - walk.SerialIndex), 0);
    std::fill_n(image + (checksumEnd - 3), 4, 0);
    uint32_t sum = 0;
    for (uint32_t at = 0; at + 4 <= size; at += 4)
        sum += Le32At(image + at);
    const uint32_t check = 0u - sum;
    for (int i = 0; i < 4; ++i)
        image[checksumEnd - 3 + i] = static_cast<uint8_t>(check >> (8 * i));
    return 0;
}

uint32_t updateNvramBuffer(HXLDevice* device, const char* path, const char*, uint8_t* image, uint32_t size, int32_t,
                           int32_t skipIdCheck)
{
    return BuildImage(device, path, image, size, skipIdCheck, false);
}

uint32_t updateGlobalNvramBuffer(HXLDevice* device, const char* path, const char*, uint8_t* image, uint32_t size,
                                 int32_t, int32_t skipIdCheck)
{
    return BuildImage(device, path, image, size, skipIdCheck, true);
}

uint32_t UpdateAdapterNVRAMFromFile(HXLDevice* device, const char* path)
{
    if (device == nullptr) {
        PrintMessageF("Adapter not found!");
        return kMpiNoDevice;
    }
    const unsigned long instance = device->DeviceNumber;
    if (IsVirtualPort(device) != 0) {
        const uint8_t* w = device->DevicePortProperty.WWPN;
        PrintMessageF("Option not supported with NPIV port (WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", w[0], w[1],
                      w[2], w[3], w[4], w[5], w[6], w[7]);
        return kMpiVirtualPort;
    }
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        PrintMessageF("Command not supported when adapter port in maintenance mode (HBA %lu - %s)!", instance,
                      PortModelText(device).Text);
        return 66;
    }
    if (CoreGetRNXType(device) >= 12 && RefuseInboxDriver(device, ""))
        return kMpiInboxDriver;
    char model[32] = {};
    MpiModelName(device, model, sizeof model);
    uint16_t listedType = 0;
    if (isAdapterSupported(device, &listedType) == 0) {
        PrintMessageF("HBA Parameters update is not supported with HBA %lu!", instance);
        return kMpiUnsupportedPort;
    }
    const uint32_t size = NvramImageSize(device);
    uint8_t image[512] = {};
    const uint32_t built = updateNvramBuffer(device, path, nullptr, image, size, 0, 0);
    if (built != 0) {
        switch (built) {
        case 1: PrintMessageF("Unable to open NVRAM file (%s)!", path); break;
        case kMpiReadError: PrintMessageF("Unable to read file %s (Read error) !", path); break;
        case kNvramIdMismatch:
            PrintMessageF("Update aborted (Invalid file). Please select a different file for HBA %lu (%s)!", instance,
                          model);
            break;
        case kNvramFileTooShort: PrintMessageF("NVRAM file must be 256 or 512 bytes!"); break;
        case kNvramSizeMismatch: PrintMessageF("Selected file (%s) appears to be corrupted!", path); break;
        default: PrintMessageF("Selected file (%s) appears to have invalid data!", path); break;
        }
        return built;
    }
    PrintMessageF("Updating HBA Parameters on HBA %lu - %8s. Please wait...", instance, model);
    if (updateNVRam(device, image, size, 0, 1, NvramImageOrigin::Elsewhere) != 0) {
        PrintMessageF("Failed to update HBA parameters of HBA %lu!", instance);
        return 82;
    }
    if (GetNVRAMActivatedFlag() != 0)
        PrintMessageF("HBA Parameters update complete. Changes have been saved to HBA %lu.", instance);
    else
        PrintMessageF("HBA Parameters update complete. Changes have been saved to HBA %lu and a reboot is required.",
                      instance);
    return 0;
}

namespace {

struct NvramFileRow {
    uint32_t FirstChip, LastChip;
    const char* Specific;
    const char* Default;
};
// Chip types not listed use "nvramC7fc.dat" in both places.
constexpr NvramFileRow kNvramFiles[] = {
    {0, 0, "nvramC9.dat", "nvramC7fc.dat"},   {1, 1, "nvramC5.dat", "nvramC7fc.dat"},
    {2, 7, "nvramC0.dat", "nvramC7fc.dat"},   {8, 8, "nvramC3.dat", "nvramC3a.dat"},
    {10, 10, "nvramC3.dat", "nvramC3a.dat"},  {9, 9, "nvramC3.dat", "nvramC3b.dat"},
    {11, 11, "nvramC3.dat", "nvramC3b.dat"},  {13, 13, "nvramC3.dat", "nvramB3.dat"},
    {12, 12, "nvramC8.dat", "nvramC7fc.dat"}, {15, 15, "nvramC8.dat", "nvramB7.dat"},
    {17, 17, "nvramC8.dat", "nvramB5.dat"},   {21, 21, "nvramB0fe.dat", "nvramB0fe.dat"},
    {24, 24, "nvramB0fc.dat", "nvramB0fc.dat"}, {26, 26, "nvramB3fe.dat", "nvramB3fe.dat"},
};

const NvramFileRow& NvramFilesOf(uint32_t chip)
{
    static constexpr NvramFileRow kOthers{0, 0, "nvramC7fc.dat", "nvramC7fc.dat"};
    for (const NvramFileRow& r : kNvramFiles)
        if (chip >= r.FirstChip && chip <= r.LastChip)
            return r;
    return kOthers;
}

bool NvramTemplatePath(char* out, uint32_t size, const char* folder, const char* name)
{
    char base[kTemplatePathSize], sub[kTemplatePathSize];
    return JoinLibraryPath(GetDataDirectory(), "nvramdefs", base, sizeof base) &&
           JoinLibraryPath(base, folder, sub, sizeof sub) &&
           JoinLibraryPath(sub, name, out, static_cast<int32_t>(std::min<uint32_t>(size, kTemplatePathSize)));
}

}  // namespace

uint32_t FindNVRAMDir(HXLDevice* device, char* path, uint32_t pathSize, uint16_t ssdid, uint16_t ssvid)
{
    if (device == nullptr || path == nullptr || pathSize == 0)
        return 0;
    const NvramFileRow& files = NvramFilesOf(CoreGetRNXType(device));
    char folder[16];
    if (ssvid == 0xF72A)
        std::snprintf(folder, sizeof folder, "x%04x", ssdid);
    else
        std::snprintf(folder, sizeof folder, "x%04xx%04x", ssvid, ssdid);
    if (NvramTemplatePath(path, pathSize, folder, files.Specific) && FileExists(path) != 0)
        return 0;
    if (!NvramTemplatePath(path, pathSize, "default", files.Default))
        path[0] = '\0';
    return 1;
}

uint32_t GetNVRamTemplatesDir(HXLDevice* device, char* path, uint32_t oemType)
{
    if (device == nullptr || path == nullptr)
        return 0;
    const char* oem = "VNTR";
    switch (oemType) {
    case 0: oem = "XRT"; break;
    case 1: oem = "KX"; break;
    case 2: oem = "DXW"; break;
    case 4: oem = "ZYR"; break;
    case 5: oem = "KXR"; break;
    case 6: oem = "CORVELS"; break;
    default: break;
    }
    const unsigned id = device->DeviceChipProperty.DeviceId;
    char folder[16], name[32];
    std::snprintf(folder, sizeof folder, "RNX%x", id);
    std::snprintf(name, sizeof name, "%s%x.dat", oem, id);
    char base[kTemplatePathSize], templates[kTemplatePathSize], sub[kTemplatePathSize];
    // A path that does not fit is never cut: it reads as a missing template.
    path[0] = '\0';
    if (!JoinLibraryPath(GetDataDirectory(), "nvramdefs", base, sizeof base) ||
        !JoinLibraryPath(base, "templates", templates, sizeof templates) ||
        !JoinLibraryPath(templates, folder, sub, sizeof sub) || !JoinLibraryPath(sub, name, path, kTemplatePathSize))
        return 1;
    CoreLogMessage(LOG_LEVEL_DEBUG, "GetNVRamTemplatesDir: template file=%s", path);
    return FileExists(path) != 0 ? 0 : 1;
}

uint32_t DumpNVRAMtoFile(const uint8_t* image, uint32_t size, const char* templatePath, const char* outputPath)
{
    const uint32_t status =
        WriteTableToDatFile(tmpl::Dialect::Nvram, "DumpNVRAMtoFile", image, size, templatePath, outputPath);
    return status == tmpl::kTemplateError ? kNvramInvalidData : status;
}

uint32_t SaveNVRAMToFile(HXLDevice* device, const char* outputPath)
{
    if (device == nullptr)
        return kMpiNoDevice;
    uint16_t listedType = 0;
    if (isAdapterSupported(device, &listedType) == 0)
        return kMpiUnsupportedPort;
    const uint32_t size = NvramImageSize(device);
    uint8_t copy[512] = {};
    std::memcpy(copy, device->DeviceCurrentNVRAM, size);
    char templatePath[kTemplatePathSize] = {};
    const uint32_t fallback = FindNVRAMDir(device, templatePath, sizeof templatePath, AdapterSubsystemDevice(device),
                                           AdapterSubsystemVendor(device));
    // A trial build checks the template (and a specific template's IDs) before anything is written.
    uint8_t trial[512] = {};
    if (const uint32_t status =
            updateNvramBuffer(device, templatePath, nullptr, trial, size, 0, static_cast<int32_t>(fallback));
        status != 0)
        return status;
    return DumpNVRAMtoFile(copy, size, templatePath, outputPath);
}

uint32_t SaveSingleAdapterNVRAMToFile(HXLDevice* device, const char* outputPath)
{
    if (device == nullptr) {
        PrintMessageF("No compatible HBA(s) found in current system !");
        return kMpiNoDevice;
    }
    if (IsVirtualPort(device) != 0) {
        const uint8_t* w = device->DevicePortProperty.WWPN;
        PrintMessageF("Ignored virtual HBA (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", w[0], w[1], w[2], w[3], w[4],
                      w[5], w[6], w[7]);
        return kMpiVirtualPort;
    }
    if (CoreGetRNXType(device) >= 12 && RefuseInboxDriver(device, ""))
        return kMpiInboxDriver;
    const unsigned long instance = device->DeviceNumber;
    const char* path = outputPath != nullptr ? outputPath : "";
    char model[32] = {};
    MpiModelName(device, model, sizeof model);
    PrintMessageF("Saving current HBA Parameters of HBA %lu to file %s...", instance, path);
    const uint32_t status = outputPath != nullptr ? SaveNVRAMToFile(device, outputPath) : 1u;
    switch (status) {
    case 0: PrintMessageF("HBA Parameters saved successfully (HBA %lu - %s).", instance, model); break;
    case 1:
    case 2: PrintMessageF("Cannot open default/template file!"); break;
    case kNvramIdMismatch:
        PrintMessageF("Unable to save current NVRAM of HBA %lu (%s) to the output file. Please check the nvram "
                      "template directory!",
                      instance, model);
        break;
    case kNvramFileTooShort: PrintMessageF("NVRAM file must be 256 or 512 bytes!"); break;
    case kMpiUnsupportedPort: PrintMessageF("Option is not supported with current HBA %lu (%s)!", instance, model); break;
    case kNvramInvalidData: PrintMessageF("Selected file has invalid data (%s)!", path); break;
    case 80: PrintMessageF("Specified HBA serial number is invalid (HBA %lu - %s)!", instance, model); break;
    default: PrintMessageF("Unable to save current HBA Parameters of HBA %lu to file %s!", instance, path); break;
    }
    return status;
}

namespace {

// How one port's failure weighs on the whole run.
enum class PortFailure { None, FileDoesNotFit, Device };

// device: NULL for the file check that runs before any port.
void ReportGlobalBuildFailure(const HXLDevice* device, const char* model, const char* path, uint32_t status)
{
    switch (status) {
    case 1: PrintMessageF("Unable to open Global NVRAM file (%s)!", path); break;
    case kMpiReadError: PrintMessageF("Unable to read file %s (Read error) !", path); break;
    case kNvramIdMismatch:
        if (device != nullptr) {
            const uint8_t* w = device->DevicePortProperty.WWPN;
            PrintMessageF("Skipping Global NVRAM Update on HBA %lu (%s).\nIncorrect Global NVRAM file for this HBA "
                          "(WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!",
                          static_cast<unsigned long>(device->DeviceNumber), model, w[0], w[1], w[2], w[3], w[4], w[5],
                          w[6], w[7]);
        }
        break;
    case kNvramFileTooShort: PrintMessageF("Global NVRAM file must be 512 bytes!"); break;
    case kNvramSizeMismatch: PrintMessageF("Selected file (%s) appears to be corrupted!", path); break;
    case kMpiInboxDriver: break;  // the driver check has shown its own message
    default: PrintMessageF("Selected file (%s) appears to have invalid data!", path); break;
    }
}

struct FreeLayout {
    void operator()(SFlashLayoutTable* t) const { CoreFree(t); }
};

// The file alone, before any port: a regular file that reads and whose fields make a whole
// image. The subsystem IDs are each port's business.
uint32_t CheckGlobalNvramFile(const char* path)
{
    constexpr const char* kName = "DoGlobalNVRAMUpdateAll";
    NvramTemplateWalk walk;
    uint32_t status = WalkNvramTemplate(kName, path, kGlobalNvramImageSize, &walk, nullptr);
    if (status == 0)
        status = FinishNvramImage(kName, walk, walk.Packed.data(), kGlobalNvramImageSize, NvramFileKind::DataFile);
    return status;
}

void LogLayoutRegions(const SFlashLayoutTable* layout)
{
    ZLOG_DEBUG("DoGlobalNVRAMUpdateAll: Number of Region=0x%x", layout->Count);
    for (uint32_t i = 0; i < layout->Count; ++i)
        ZLOG_DEBUG("DoGlobalNVRAMUpdateAll: Region=0x%x Size=%d.", layout->Entries[i].Region,
                   static_cast<int>(layout->Entries[i].Size));
}

}  // namespace

uint32_t DoGlobalNVRAMUpdateAll(const char* path)
{
    constexpr const char* kName = "DoGlobalNVRAMUpdateAll";
    constexpr uint32_t kKindForbidden = 20, kRegionUnusable = 36;
    HXLDeviceListHeader* list = GetMyDeviceList();
    if (list == nullptr || list->First == nullptr) {
        PrintMessageF("No compatible HBA(s) found in current system !");
        return kMpiNoDevice;
    }
    const char* shown = path != nullptr ? path : "";
    if (const uint32_t file = CheckGlobalNvramFile(path); file != 0) {
        ReportGlobalBuildFailure(nullptr, "", shown, file);
        return file;
    }
    uint16_t updated = 0;
    uint32_t lastStatus = 0, deviceFailure = 0;
    bool fileFailure = false;
    for (HXLDevice* d = list->First; d != nullptr; d = d->Next) {
        if (IsVirtualPort(d) != 0 || IsFCoEPort(d) != 0 || CoreGetRNXType(d) != 12)
            continue;
        const unsigned long instance = d->DeviceNumber;
        char model[32] = {};
        MpiModelName(d, model, sizeof model);
        const uint32_t kind = CheckAdapterFlashUpdateStatus(d, 1);
        ZLOG_DEBUG("%s: CheckAdapterFlashUpdateStatus returns %d", kName, static_cast<int>(kind));
        if (kind == 2 || kind == 4) {
            PrintMessageF("Skipping Global NVRAM update on HBA %lu (%s).", instance, model);
            lastStatus = 16;
            continue;
        }
        if (kind == 5 || kind == 6 || kind == 7 || kind == 19) {
            PrintMessageF("Flash update/save option is unsupported with HBA %lu (%s)!", instance, model);
            return kKindForbidden;
        }
        ZLOG_DEBUG("%s: updateType=%d", kName, static_cast<int>(kind));
        uint16_t listedType = 0;
        if (isAdapterSupported(d, &listedType) == 0) {
            PrintMessageF("HBA Parameters update is not supported with HBA %lu!", instance);
            lastStatus = kMpiUnsupportedPort;
            continue;
        }
        uint8_t image[kGlobalNvramImageSize] = {};
        uint32_t status = kMpiInboxDriver;
        if (!RefuseInboxDriver(d, "DoGlobalNVRAMUpdateAll: "))
            status = updateGlobalNvramBuffer(d, path, nullptr, image, sizeof image, 0, 0);
        if (status != 0) {
            ReportGlobalBuildFailure(d, model, shown, status);
            lastStatus = status;
            if (status == kMpiInboxDriver)
                deviceFailure = status;
            else
                fileFailure = true;
            continue;
        }
        PrintMessageF("Updating Global Nvram on HBA %lu - %8s. Please wait...", instance, model);
        uint32_t layoutStatus = 0;
        std::unique_ptr<SFlashLayoutTable, FreeLayout> layout(FetchFlashLayout(d->DeviceHandle, &layoutStatus));
        if (layout == nullptr) {
            ZLOG_DEBUG("DoGlobalNVRAMUpdateAll:Unable to allocate memory !");
            return kMpiNoMemory;
        }
        if (layoutStatus != HX_STATUS_SUCCESS) {
            ZLOG_DEBUG("%s: HXGetOptionRomLayout returned 0x%x", kName, layoutStatus);
            PrintMessageF("Failed to update Global Nvram of HBA %lu!", instance);
            return kRegionUnusable;
        }
        LogLayoutRegions(layout.get());
        uint32_t regionSize = 0;
        const bool found = FindLayoutRegion(layout.get(), kGlobalNvramRegion, &regionSize);
        layout.reset();
        // The image must fit: a smaller region is left as it is.
        if (!found || regionSize < kGlobalNvramImageSize) {
            ZLOG_DEBUG("%s: HXGetOptionRomLayout returned 0x%x (currRegionSize=%d)", kName, 0u,
                       static_cast<int>(regionSize));
            PrintMessageF("Failed to update Global Nvram of HBA %lu!", instance);
            return kRegionUnusable;
        }
        ZLOG_DEBUG("%s: Found Region=0x%x, Size=0x%x (%d)", kName, kGlobalNvramRegion, regionSize,
                   static_cast<int>(regionSize));
        ConfigRegionBytes region;
        region.Bytes.reset(static_cast<uint8_t*>(CoreMallocZero(regionSize)));
        if (region.Bytes == nullptr) {
            PrintMessageF("Unable to allocate memory!");
            return kMpiNoMemory;
        }
        if (const uint32_t read = HXGetOptionRomEx(d->DeviceHandle, 0, region.Bytes.get(), regionSize,
                                                   kGlobalNvramRegion);
            read != HX_STATUS_SUCCESS) {
            ZLOG_DEBUG("%s: HXGetOptionRomEx returned Error code 0x%x", kName, read);
            PrintMessageF("Failed to update Global Nvram of HBA %lu!", instance);
            lastStatus = deviceFailure = read;
            continue;
        }
        std::memcpy(region.Bytes.get(), image, sizeof image);
        const uint8_t* b = region.Bytes.get();
        ZLOG_DEBUG("%s: Updating Global Nvram [%c%c%c%c.....]", kName, b[0], b[1], b[2], b[3]);
        const uint32_t written = HXUpdateOptionRomEx2(d->DeviceHandle, 0, region.Bytes.get(), regionSize,
                                                      kGlobalNvramRegion);
        if (written == HX_STATUS_SUCCESS || written == HX_STATUS_WRITTEN_NO_RESET) {
            ++updated;
            PrintMessageF("Global NVRAM update complete. Changes have been saved to HBA %lu and a reboot is required.",
                          instance);
            SetNVRAMActivatedFlag(0);
            continue;
        }
        if (written == HX_STATUS_WRITE_FAILED)
            ZLOG_DEBUG("%s: HXUpdateOptionRomEx2 returned 0x%x", kName, written);
        else
            ZLOG_DEBUG("%s: HXUpdateOptionRomEx2 returned Error code 0x%x", kName, written);
        PrintMessageF("Failed to update Global Nvram of HBA %lu!", instance);
        lastStatus = deviceFailure = written;
    }
    // A port the device failed is never hidden by another port written; a file that fits only
    // some ports is.
    if (deviceFailure != 0)
        return deviceFailure;
    if (fileFailure && updated == 0)
        return lastStatus;
    return 0;
}
