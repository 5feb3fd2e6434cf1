// Update and save of the firmware preload table, the serdes table and the FC board configuration.
// Every update reads the adapter's whole region, builds the new table over it and writes it only
// when the file passed every check; the library's region copy is released on every road.
#include "config/FwAreaUpdate.h"

#include <cstring>
#include <memory>

#include "CoreLog.h"
#include "KCLIUtils.h"
#include "Messages.h"
#include "config/BoardConfigRegion.h"
#include "config/ConfigServices.h"
#include "config/FwAreaReaders.h"
#include "config/FwAreaTables.h"
#include "config/MpiConfig.h"
#include "config/TemplateFiles.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "diag/PortMessage.h"
#include "flash/FlashRecords.h"
#include "flash/FlashRegionIO.h"
#include "flash/OptionROMRequest.h"

namespace {

constexpr uint32_t kNoFile = 1, kCorruptedFile = 13, kPortUnsupported = 7, kChipUnsupported = 121;
constexpr uint32_t kAuxBoardConfig = 1;
constexpr size_t kCalibrationAt = 148, kCalibrationBytes = 16;

struct Freed {
    void operator()(uint8_t* p) const { CoreFree(p); }
};
using Owned = std::unique_ptr<uint8_t, Freed>;

// Frees the library's region copy when the operation ends, whichever way.
struct RegionBufferRelease {
    ~RegionBufferRelease() { FreeFwAreaRegionBuffer(); }
};

unsigned long InstanceOf(const HXLDevice* d) { return static_cast<unsigned long>(d->DeviceNumber); }

struct ModelName {
    explicit ModelName(const HXLDevice* d) { MpiModelName(d, Text, sizeof Text); }
    char Text[40] = {};
};

// The region read into a buffer of its own: 0, 115 or the read's status; the library's copy freed.
uint32_t CopyOfRegion(HXLDevice* device, uint32_t region, Owned* out, uint32_t* size)
{
    RegionBufferRelease release;
    if (const uint32_t status = ReadFwAreaRegion(device, region, size); status != 0)
        return status;
    out->reset(static_cast<uint8_t*>(CoreMallocZero(*size != 0 ? *size : 1)));
    if (*out == nullptr)
        return kFwAreaNoMemory;
    std::memcpy(out->get(), GetFwAreaRegionBuffer(), *size);
    return 0;
}

// getFileSize's refusals: 0, 1 or 13.
uint32_t FileSizeStatus(const char* file)
{
    int64_t size = 0;
    return static_cast<uint32_t>(getFileSize(file, &size));
}

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// --- firmware preload ------------------------------------------------------------------------

uint32_t PreloadTemplateKind(const HXLDevice* device, bool* known)
{
    *known = true;
    switch (CoreGetRNXType(device)) {
    case 12: return 0;
    case 15: return GetChipRevision(device) == 1 ? 1 : 2;
    case 21:
    case 24: return 6;
    case 25: return 8;
    case 27: return 10;
    default: *known = false; return 0;
    }
}

void ReportPreloadReaderStatus(const HXLDevice* device, const char* model, const char* file, uint32_t status)
{
    const unsigned long instance = InstanceOf(device);
    switch (status) {
    case kFwAreaFileMissing: PrintMessageF("Cannot open default/template file!"); break;
    case kFwAreaIdMismatch: PrintMessageF("Incorrect file for HBA %lu (%s) (ssvid or ssvid)!", instance, model); break;
    case kFwAreaChecksumMismatch:
    case kFwAreaBadLine: PrintMessageF("Selected file has invalid data (%s)!", file); break;
    case kFwAreaFileEmpty: PrintMessageF("Selected file (%s) appears to be corrupted!", file); break;
    case kFwAreaChecksumZero: PrintMessageF("Selected file has incorrect checksum (%s)!", file); break;
    case kFwAreaBadSignature:
    case kFwAreaMajorRefused: PrintMessageF("Incorrect input data file for HBA %lu (%s)!", instance, model); break;
    case kFwAreaNoMemory: PrintMessageF("Unable to allocate memory!"); break;
    default: PrintMessageF("Unable to read file %s (Read error) !", file); break;
    }
}

// The new preload table over the adapter's: the file validated on a scratch copy first, then built
// over table. Chip type 15 keeps this adapter's calibration bytes, under a fresh checksum.
uint32_t BuildPreloadTable(HXLDevice* device, uint32_t region, const char* file, uint8_t* table, uint32_t size,
                           const uint8_t* adapters)
{
    Owned scratch(static_cast<uint8_t*>(CoreMallocZero(size != 0 ? size : 1)));
    if (scratch == nullptr)
        return kFwAreaNoMemory;
    std::memset(scratch.get(), 0xFF, size);
    if (const uint32_t status = ValidateFirmwareDataFile(device, region, file, scratch.get(), size); status != 0)
        return status;
    FwAreaBuildOutcome outcome;
    if (const uint32_t status = BuildFwAreaBuffer(device, file, table, size, region, &outcome); status != 0)
        return status;
    if (KeepsSerdesCalibration(CoreGetRNXType(device)) && size >= kCalibrationAt + kCalibrationBytes) {
        std::memcpy(table + kCalibrationAt, adapters + kCalibrationAt, kCalibrationBytes);
        if (outcome.HasChecksum && uint64_t{outcome.ChecksumAt} + 4 <= size) {
            PutLe32(table + outcome.ChecksumAt, 0);
            PutLe32(table + outcome.ChecksumAt, Compute32BitsChecksum(table, outcome.Stored, size));
        }
    }
    return 0;
}

uint32_t WritePreloadTable(HXLDevice* device, const uint8_t* table, uint32_t size, uint32_t region)
{
    if (IsFirstFwAreaChip(CoreGetRNXType(device)))
        return WriteRegionWithRetries(HXUpdateOptionRomEx, device->DeviceHandle, 0, table, size, region,
                                      "UpdateAdapterFirmwareTableFromFile");
    return AppUpdateOptionRomEx2(device, table, region, size, 0);
}

// --- serdes and board configuration ----------------------------------------------------------

// The active sets, when they tell the board configuration's: false when neither the driver's
// record nor the image status records could be read.
bool ReadActiveBoardSet(HXLDevice* device, HXLActiveRegions* active)
{
    return CoreGetActiveRegions(device, active) == 0 && (active->ActiveBoardConfig == 1 || active->ActiveBoardConfig == 2);
}

// The region a save reads and an update starts from: the serdes table, the board configuration,
// or for chip type 27 its active set (0xBA when the active sets cannot be read; for a save with a
// user flash request pending, the serdes table).
enum class SerdesUse { Save, Update };
uint32_t SerdesRegionOf(HXLDevice* device, const char* caller, SerdesUse use)
{
    const uint32_t chip = CoreGetRNXType(device);
    if (!IsBoardChip(chip))
        return kSerdesRegion;
    if (chip != kChipTypeTuro)
        return kFcBoardConfigRegion;
    HXLActiveRegions active{};
    if (!ReadActiveBoardSet(device, &active))
        return use == SerdesUse::Save && g_ptrOptionROMRequest != nullptr ? kSerdesRegion : kFcBoardConfigRegion;
    ZLOG_DEBUG("%s:  Active GlobalRegions=%d", caller, static_cast<int>(active.ActiveGlobalRegions));
    ZLOG_DEBUG("%s:  ActiveBoardConfig=%d", caller, static_cast<int>(active.ActiveBoardConfig));
    return active.ActiveBoardConfig == 1 ? kFcBoardConfigRegion : kFcBoardConfigRegionSet2;
}

// A pending user flash request names the region it concerns. For the serdes-table chips its
// region is taken as it stands: none named (0 or 255, as after any flash update) means the
// serdes table; another region cannot be updated from a serdes file.
uint32_t RegionWithRequest(HXLDevice* device, uint32_t chosen, bool update, uint32_t* region)
{
    *region = chosen;
    UserOptionROMRequest* request = g_ptrOptionROMRequest;
    if (request == nullptr)
        return 0;
    const uint32_t chip = CoreGetRNXType(device);
    if (update && HasSerdesTableRegion(chip)) {
        const uint32_t named = request->Region;
        if (named != 0 && named != kRequestRegionAll && named != kSerdesRegion) {
            ZLOG_DEBUG("UpdateAdapterSerdesRegionFromFile: pending request names region 0x%x", named);
            return kChipUnsupported;
        }
        *region = kSerdesRegion;
    }
    request->Region = *region;
    return 0;
}

// A raw flash window over the table, for adapters that do not report the region's size.
struct RawWindow {
    uint32_t Chip;  // 0: the default window
    uint32_t Start, Bytes, TableAt, TableBytes;
};
constexpr RawWindow kRawWindows[] = {{15, 0x360000, 0x10000, 0x8000, 0x8000},
                                     {21, 0x9E0000, 0x3000, 0, 0x3000},
                                     {24, 0x9E0000, 0x3000, 0, 0x3000},
                                     {25, 0x9D0000, 0x20000, 0, 0x20000},
                                     {0, 0x140000, 0x10000, 0x8000, 0x8000}};

uint32_t ReadRawWindow(HXLDevice* device, Owned* out, uint32_t* size)
{
    const uint32_t chip = CoreGetRNXType(device);
    if (chip == kChipTypeTuro) {
        // No window holds this family's 0x20000-byte table.
        ZLOG_DEBUG("SaveSerdesParametersToDatFile: no raw flash window for chip type %u", chip);
        return kFwAreaRegionUnreadable;
    }
    const RawWindow* w = &kRawWindows[std::size(kRawWindows) - 1];
    for (const RawWindow& r : kRawWindows)
        if (r.Chip == chip)
            w = &r;
    Owned window(static_cast<uint8_t*>(CoreMallocZero(w->Bytes)));
    if (window == nullptr)
        return kFwAreaNoMemory;
    const uint32_t result = HXGetOptionRomOffset(device->DeviceHandle, 0, window.get(), w->Bytes, w->Start);
    if (result != HX_STATUS_SUCCESS) {
        ZLOG_DEBUG("SaveSerdesParametersToDatFile: failed 0x%x (%s)", result, HXGetErrorString(result));
        return kFwAreaRegionUnreadable;
    }
    out->reset(static_cast<uint8_t*>(CoreMallocZero(w->TableBytes)));
    if (*out == nullptr)
        return kFwAreaNoMemory;
    std::memcpy(out->get(), window.get() + w->TableAt, w->TableBytes);
    *size = w->TableBytes;
    return 0;
}

uint32_t SerdesTemplateKind(HXLDevice* device, const uint8_t* table, uint32_t size)
{
    switch (CoreGetRNXType(device)) {
    case 21:
    case 24: return 7;
    case 25: return 9;
    case 27: return 11;
    default: break;
    }
    uint32_t kind = 3;
    if (RetrieveSerdesVersionWithin(device, table, size, 0) == 0 && GetCachedSerdesVersionBuffer() != nullptr &&
        GetCachedSerdesVersionBuffer()->Entries > 16)
        kind = 5;
    FreeCachedSerdesVersionBuffer();
    return kind;
}

void ReportSerdesSaveStatus(const HXLDevice* device, const char* model, const char* file, uint32_t status)
{
    const unsigned long instance = InstanceOf(device);
    switch (status) {
    case 0: PrintMessageF("Current FC board config table of HBA %lu has been saved to file %s.", instance, file); break;
    case kFwAreaFileMissing: PrintMessageF("Cannot open default/template file!"); break;
    case kFwAreaReadError: PrintMessageF("Unable to read file %s (Read error) !", file); break;
    case kPortUnsupported: PrintMessageF("Option is not supported with current HBA %lu (%s)!", instance, model); break;
    case kFwAreaIdMismatch:
        PrintMessageF("HBA ssdid (Instance %lu - %s) does not match with the template used!", instance, model);
        break;
    case kFwAreaFileEmpty: PrintMessageF("Selected file (%s) appears to be corrupted!", file); break;
    case kFwAreaBadLine: PrintMessageF("Selected file has invalid data (%s)!", file); break;
    case kFwAreaSaveUnsupported:
        PrintMessageF("Flash save option is unsupported with HBA %lu (%s)!", instance, model);
        break;
    case kFwAreaNoMemory: PrintMessageF("Unable to allocate memory!"); break;
    default: PrintMessageF("Failed to save current FC board config table of HBA %lu to file %s!", instance, file); break;
    }
}

// The update's message; any status without one becomes 360.
uint32_t ReportSerdesUpdateStatus(const HXLDevice* device, const char* model, const char* file, uint32_t status)
{
    const unsigned long instance = InstanceOf(device);
    switch (status) {
    case 0:
        PrintMessageF("FC board config updated successfully (HBA instance %lu - %s). Please reboot the system.", instance,
                      model);
        return 0;
    case kFwAreaFileMissing: PrintMessageF("Cannot open default/template file!"); return status;
    case kFwAreaReadError: PrintMessageF("Unable to read file %s (Read error) !", file); return status;
    case kPortUnsupported: TellAboutPort("This feature is not supported with HBA %lu (%s)!", device); return status;
    case kFwAreaNoDevice: PrintMessageF("Adapter not found!"); return status;
    case kFwAreaIdMismatch:
        PrintMessageF("Incorrect file for HBA %lu (%s) (ssvid or ssvid)!", instance, model);
        return status;
    case kFwAreaFileEmpty: PrintMessageF("Selected file (%s) appears to be corrupted!", file); return status;
    case kFwAreaBadLine: PrintMessageF("Selected file has invalid data (%s)!", file); return status;
    case kFwAreaBadSignature:
        PrintMessageF("Incorrect FC board config file for HBA %lu (%s)!", instance, model);
        return status;
    case kFwAreaNoMemory: PrintMessageF("Unable to allocate memory!"); return status;
    default:
        PrintMessageF("Failed to update FC board config table of HBA %lu (%s)!", instance, model);
        return kFcBoardUpdateFailed;
    }
}

}  // namespace

// --- firmware preload table ------------------------------------------------------------------

uint32_t UpdateAdapterFirmwareTableFromFile(HXLDevice* device, const char* file)
{
    if (device == nullptr) {
        PrintMessageF("Adapter not found!");
        return kFwAreaNoDevice;
    }
    if (const uint32_t refused = RefuseMaintenanceOrVirtualPort(device); refused != 0)
        return refused;
    const uint32_t chip = CoreGetRNXType(device);
    if (chip >= 12 && RefuseInboxDriver(device, ""))
        return kFwAreaInboxDriver;
    const ModelName model(device);
    const unsigned long instance = InstanceOf(device);
    if (chip < 12) {
        PrintMessageF("Option is not supported with current HBA %lu (%s)!", instance, model.Text);
        return kChipUnsupported;
    }
    const char* shown = file != nullptr ? file : "";
    if (const uint32_t s = FileSizeStatus(file); s != 0) {
        if (s == kNoFile)
            PrintMessageF("Unable to open file '%s' for reading!", shown);
        else
            PrintMessageF("Selected file (%s) appears to be corrupted!", shown);
        return s;
    }
    uint32_t region = kFwPreloadRegion;
    if (!KnownFwPreloadRegionOf(device, &region)) {
        PrintMessageF("Unable to retrieve firmware area data of HBA %lu (%s)!", instance, model.Text);
        return kFwAreaRegionUnreadable;
    }
    ZLOG_DEBUG("UpdateAdapterFirmwareTableFromFile: region 0x%x, expected size 0x%x", region,
               FwPreloadRegionSize(chip));
    Owned table;
    uint32_t size = 0;
    if (const uint32_t status = CopyOfRegion(device, region, &table, &size); status != 0) {
        if (status == kFwAreaNoMemory)
            PrintMessageF("Unable to allocate memory!");
        else
            PrintMessageF("Unable to retrieve firmware area data of HBA %lu (%s)!", instance, model.Text);
        return status;
    }
    Owned adapters(static_cast<uint8_t*>(CoreMallocZero(size != 0 ? size : 1)));
    if (adapters == nullptr) {
        PrintMessageF("Unable to allocate memory!");
        return kFwAreaNoMemory;
    }
    std::memcpy(adapters.get(), table.get(), size);
    const uint32_t status = BuildPreloadTable(device, region, shown, table.get(), size, adapters.get());
    if (status != 0) {
        ReportPreloadReaderStatus(device, model.Text, shown, status);
        return status;
    }
    PrintMessageF("Updating FW preload of HBA %lu - %s...", instance, model.Text);
    const uint32_t result = WritePreloadTable(device, table.get(), size, region);
    if (result != HX_STATUS_SUCCESS && result != HX_STATUS_WRITTEN_NO_RESET) {
        PrintMessageF("Unable to update %s of HBA %lu. Error 0x%lx (%s)!", "Firmware Preload Table", instance,
                      static_cast<unsigned long>(result), HXGetErrorString(result));
        return kFwPreloadWriteFailed;
    }
    PrintMessageF("Successful, please reboot for the change to take effect.");
    return result == HX_STATUS_SUCCESS ? 0 : kFwAreaWrittenNeedsReboot;
}

uint32_t SaveFwAreaDataToFile(HXLDevice* device, const char* file)
{
    constexpr const char* kName = "SaveFwAreaDataToFile";
    if (device == nullptr)
        return kFwAreaNoDevice;
    uint16_t listed = 0;
    if (isAdapterSupported(device, &listed) == 0)
        return kPortUnsupported;
    if (!HasFwAreaTables(CoreGetRNXType(device)))
        return kChipUnsupported;
    if (RefuseInboxDriver(device, ""))
        return kFwAreaInboxDriver;
    const uint16_t ssdid = AdapterSubsystemDevice(device), ssvid = AdapterSubsystemVendor(device);
    const uint32_t region = FwPreloadRegionOf(device);
    Owned table;
    uint32_t size = 0;
    if (const uint32_t status = CopyOfRegion(device, region, &table, &size); status != 0) {
        ZLOG_DEBUG("%s: Unable to get current firmware area of HBA instance %d!", kName,
                   static_cast<int>(device->DeviceNumber));
        return status;
    }
    ZLOG_DEBUG("%s: fwAreaRegionSize=%d", kName, static_cast<int>(size));
    bool known = false;
    const uint32_t kind = PreloadTemplateKind(device, &known);
    if (!known)
        return kNoFile;
    char templatePath[kTemplatePathSize] = {};
    if (FindFWAreaTemplateDir(templatePath, ssdid, ssvid, kind) != 0) {
        ZLOG_DEBUG("%s: Unable to find FW area template file!", kName);
        return kTemplateMissing;
    }
    uint32_t status = ValidateFwAreaBufferForSaveToFileOperation(device, templatePath, table.get(), size, region);
    if (status == 0) {
        const ModelName model(device);
        PrintMessageF("Saving current FW preload table of HBA %lu - %s to %s...", InstanceOf(device), model.Text, file);
        status = WriteFwAreaBufferToFile(table.get(), size, templatePath, file, ssdid, ssvid);
        ZLOG_DEBUG("%s: write return %d", kName, static_cast<int>(status));
    }
    if (status == 0) {
        status = RetrieveFwPreloadVersionWithin(device, table.get(), size, 1);
        const FwPreloadVersionInfo* v = GetCachedFwPreloadBuffer();
        if (status == 0 && v == nullptr)
            status = kFwPreloadNoRecordAfterFileRead;
        if (status == 0)
            ZLOG_DEBUG("GetFwPreloadVersionFromFile: File FW Preload version=%x.%x.%x", v->FileMajor, v->FileMinor,
                       v->FileSubminor);
    }
    ZLOG_DEBUG("%s: returns %d", kName, static_cast<int>(status));
    return status;
}

uint32_t SaveAdapterFirmwareTableToFile(HXLDevice* device, const char* file)
{
    if (device == nullptr) {
        PrintMessageF("No compatible HBA(s) found in current system !");
        return kFwAreaNoDevice;
    }
    if (IsVirtualPort(device) != 0) {
        TellAboutPortName("Ignored virtual HBA (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", device);
        return kPortVirtual;
    }
    const uint32_t chip = CoreGetRNXType(device);
    if (chip >= 12 && RefuseInboxDriver(device, ""))
        return kFwAreaInboxDriver;
    const char* shown = file != nullptr ? file : "";
    const uint32_t status = file != nullptr ? SaveFwAreaDataToFile(device, file) : kNoFile;
    const unsigned long instance = InstanceOf(device);
    const FwPreloadVersionInfo* v = GetCachedFwPreloadBuffer();
    if (status == 0 && chip >= 12 && v != nullptr)
        PrintMessageF("Firmware preload table %d.%02d.%02d of HBA %lu saved successfully.", v->FileMajor, v->FileMinor,
                      v->FileSubminor, instance);
    else if (status == 0)
        PrintMessageF("Firmware preload table of HBA %lu saved successfully.", instance);
    else if (status == kFwAreaNoMemory)
        PrintMessageF("Unable to allocate memory!");
    else
        PrintMessageF("Unable to save firmware preload settings of HBA %lu to %s!", instance, shown);
    FreeCachedFwPreloadBuffer();
    return status;
}

// --- serdes table and FC board configuration -------------------------------------------------

uint32_t SaveSerdesParametersToDatFile(HXLDevice* device, uint32_t region, const char* file)
{
    constexpr const char* kName = "SaveSerdesParametersToDatFile";
    ZLOG_DEBUG("%s: Enter", kName);
    if (device == nullptr)
        return kFwAreaNoDevice;
    uint16_t listed = 0;
    if (isAdapterSupported(device, &listed) == 0)
        return kPortUnsupported;
    if (!HasFwAreaTables(CoreGetRNXType(device)))
        return kFwAreaSaveUnsupported;
    if (RefuseInboxDriver(device, ""))
        return kFwAreaInboxDriver;
    const uint16_t ssdid = AdapterSubsystemDevice(device), ssvid = AdapterSubsystemVendor(device);
    Owned table;
    uint32_t size = 0;
    uint32_t status = 0;
    if (GetOptionROMRegionSize(device, region, &size) == 0) {
        status = CopyOfRegion(device, region, &table, &size);
        ZLOG_DEBUG("%s: GetOptionROMRegionData return %d (Region=0x%x, Size=0x%x)", kName, static_cast<int>(status),
                   region, size);
        if (status != 0)
            return status == kFwAreaNoMemory ? status : kFwAreaRegionUnreadable;
    } else {
        ZLOG_DEBUG("%s : Unable to get current serdes settings of HBA instance %d!", kName,
                   static_cast<int>(device->DeviceNumber));
        if ((status = ReadRawWindow(device, &table, &size)) != 0)
            return status;
    }
    const uint32_t kind = SerdesTemplateKind(device, table.get(), size);
    char templatePath[kTemplatePathSize] = {};
    if (FindFWAreaTemplateDir(templatePath, ssdid, ssvid, kind) != 0)
        return kTemplateMissing;
    status = ValidateFwAreaBufferForSaveToFileOperation(device, templatePath, table.get(), size, region);
    if (status == 0) {
        const ModelName model(device);
        PrintMessageF("Saving current FC board config of HBA %lu - %s to %s...", InstanceOf(device), model.Text, file);
        status = WriteFwAreaBufferToFile(table.get(), size, templatePath, file, ssdid, ssvid);
    }
    ZLOG_DEBUG("%s: returns %d", kName, static_cast<int>(status));
    return status;
}

uint32_t SaveAdapterSerdesRegionToFile(HXLDevice* device, const char* file)
{
    ZLOG_DEBUG("SaveAdapterSerdesRegionToFile: Enter...");
    if (device == nullptr) {
        PrintMessageF("No compatible HBA(s) found in current system !");
        return kFwAreaNoDevice;
    }
    if (IsVirtualPort(device) != 0) {
        TellAboutPortName("Ignored virtual HBA (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", device);
        return kPortVirtual;
    }
    uint32_t region = 0;
    RegionWithRequest(device, SerdesRegionOf(device, "ConfigureAdapterFECSupport", SerdesUse::Save), false, &region);
    const char* shown = file != nullptr ? file : "";
    ZLOG_DEBUG("SaveAdapterSerdesRegionToFile: Saving data of region 0x%x to file %s", region, shown);
    const uint32_t status = file != nullptr ? SaveSerdesParametersToDatFile(device, region, file) : kNoFile;
    const ModelName model(device);
    ReportSerdesSaveStatus(device, model.Text, shown, status);
    return status;
}

uint32_t UpdateSerdesTableFromDatFile(HXLDevice* device, uint32_t region, const char* file)
{
    constexpr const char* kName = "UpdateSerdesTableFromDatFile";
    ZLOG_DEBUG("%s: Enter...", kName);
    if (device == nullptr)
        return kFwAreaNoDevice;
    const uint32_t chip = CoreGetRNXType(device);
    const bool serdesTable = region == kSerdesRegion;
    ZLOG_DEBUG("%s: iTemplateType=%d", kName, static_cast<int>(serdesTable ? 3u : BoardTemplateKind(chip)));
    if (IsVirtualPort(device) != 0)
        return kPortVirtual;
    if (!serdesTable && region != kFcBoardConfigRegion && region != kFcBoardConfigRegionSet2)
        return kChipUnsupported;
    uint16_t listed = 0;
    if (isAdapterSupported(device, &listed) == 0)
        return kPortUnsupported;
    if (const uint32_t s = FileSizeStatus(file); s != 0)
        return s;
    HXLActiveRegions active{};
    uint32_t target = region;
    if (chip >= kChipTypeTuro && !serdesTable) {
        // The change goes into the other set; the auxiliary image status then makes it active. With
        // no set known, either copy may be the running one: nothing is written.
        if (!ReadKnownActiveRegions(device, &active)) {
            ZLOG_DEBUG("%s: Unable to read the active regions", kName);
            return kFwAreaRegionUnreadable;
        }
        target = active.ActiveBoardConfig == 1 ? kFcBoardConfigRegionSet2 : kFcBoardConfigRegion;
    }
    Owned table;
    uint32_t size = 0;
    if (const uint32_t status = CopyOfRegion(device, region, &table, &size); status != 0) {
        if (status == kFwAreaNoMemory)
            ZLOG_DEBUG("%s: Unable to allocate memory for flash buffer!", kName);
        return status;
    }
    RetrieveSerdesVersionWithin(device, table.get(), size, 0);
    const uint32_t built = serdesTable ? updateFwAreaBuffer(device, file, table.get(), size, kSerdesRegion)
                                       : updateTorvaSerdesTableBuffer(device, file, table.get(), size);
    if (built != 0)
        return built;
    RetrieveSerdesVersionWithin(device, table.get(), size, 1);
    ZLOG_DEBUG("%s: uRegion=0x%x uRegionSize=%d DisableReset=%d", kName, target, static_cast<int>(size), 1);
    const uint32_t result = AppUpdateOptionRomEx2(device, table.get(), target, size, 1);
    if (result != HX_STATUS_SUCCESS && result != HX_STATUS_WRITTEN_NO_RESET)
        return kFcBoardUpdateFailed;
    uint32_t status = 0;
    if (chip >= kChipTypeTuro && !serdesTable) {
        ZLOG_DEBUG("%s: Updating aux image status region with bit %d", kName, 1);
        status = static_cast<uint32_t>(CoreUpdateAuxImageStatus(device, &active, 1, kAuxBoardConfig));
    }
    ZLOG_DEBUG("%s: return %d", kName, static_cast<int>(status));
    return status;
}

uint32_t UpdateAdapterSerdesRegionFromFile(HXLDevice* device, const char* file)
{
    ZLOG_DEBUG("UpdateAdapterSerdesRegionFromFile: Enter...");
    if (device == nullptr) {
        PrintMessageF("No compatible HBA(s) found in current system !");
        return kFwAreaNoDevice;
    }
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        TellAboutPort("Command not supported when adapter port in maintenance mode (HBA %lu - %s)!", device);
        return kPortInMaintenance;
    }
    const ModelName model(device);
    const uint32_t chip = CoreGetRNXType(device);
    if (chip != 12 && chip != 15 && !IsBoardChip(chip)) {
        PrintMessageF("Option is not supported with current HBA %lu (%s)!", InstanceOf(device), model.Text);
        return kChipUnsupported;
    }
    if (IsVirtualPort(device) != 0) {
        TellAboutPortName("Ignored virtual HBA (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", device);
        return kPortVirtual;
    }
    if (RefuseInboxDriver(device, "UpdateAdapterSerdesRegionFromFile: "))
        return kFwAreaInboxDriver;
    const char* shown = file != nullptr ? file : "";
    uint32_t region = 0;
    uint32_t status =
        RegionWithRequest(device, SerdesRegionOf(device, "ConfigureAdapterFECSupport", SerdesUse::Update), true, &region);
    if (status == 0) {
        ZLOG_DEBUG("UpdateAdapterSerdesRegionFromFile: Updating adapter region 0x%x with file %s", region, shown);
        PrintMessageF("Updating FC board config of HBA %lu - %s...", InstanceOf(device), model.Text);
        status = UpdateSerdesTableFromDatFile(device, region, file);
    }
    status = ReportSerdesUpdateStatus(device, model.Text, shown, status);
    FreeCachedSerdesVersionBuffer();
    ZLOG_DEBUG("UpdateAdapterSerdesRegionFromFile: return %d", static_cast<int>(status));
    return status;
}

// --- the manufacturing path ------------------------------------------------------------------

uint32_t UpdateFCBoardCfgFromDatFile(HXLDevice* device, uint32_t region, const char* file)
{
    constexpr const char* kName = "UpdateFCBoardCfgFromDatFile";
    ZLOG_DEBUG("%s:  Enter...", kName);
    if (device == nullptr)
        return kFwAreaNoDevice;
    if (IsVirtualPort(device) != 0)
        return kPortVirtual;
    uint16_t listed = 0;
    if (isAdapterSupported(device, &listed) == 0)
        return kPortUnsupported;
    if (const uint32_t s = FileSizeStatus(file); s != 0)
        return s;
    Owned table;
    uint32_t size = 0;
    uint32_t status = CopyOfRegion(device, region, &table, &size);
    if (status == 0)
        status = updateTorvaFCBoardCfgBuffer(device, file, table.get(), size);
    if (status == 0) {
        const ModelName model(device);
        PrintMessageF("Updating FC board config of HBA instance %lu (%s)...", InstanceOf(device), model.Text);
        const uint32_t result = AppUpdateOptionRomEx2(device, table.get(), region, size, 1);
        PrintMessageF(result == HX_STATUS_SUCCESS || result == HX_STATUS_WRITTEN_NO_RESET ? "Success" : "Failed");
        status = result == HX_STATUS_WRITTEN_NO_RESET ? kFwAreaWrittenNeedsReboot : result;
    }
    ZLOG_DEBUG("%s: return %d", kName, static_cast<int>(status));
    return status;
}

uint32_t VMFGUpdateFCBoardConfigFromFileToHBAPort(HXLDevice* device, const char* file, uint32_t kind)
{
    constexpr const char* kName = "VMFGUpdateFCBoardConfigFromFileToHBAPort";
    ZLOG_DEBUG("%s: Enter...", kName);
    uint32_t status = kFcBoardUpdateFailed;
    if (device == nullptr) {
        PrintMessageF("Adapter not found!");
    } else if (IsVirtualPort(device) == 0) {
        const uint32_t chip = CoreGetRNXType(device);
        // The newest family runs one of two sets: the file goes into the copy it runs, never the
        // other; with the sets unknown nothing is written.
        uint32_t region = kFcBoardConfigRegion;
        HXLActiveRegions active{};
        const bool regionKnown = chip != kChipTypeTuro || ReadActiveBoardSet(device, &active);
        if (chip == kChipTypeTuro && regionKnown && active.ActiveBoardConfig != 1)
            region = kFcBoardConfigRegionSet2;
        if (!regionKnown)
            ZLOG_DEBUG("%s: Unable to read the active board configuration set", kName);
        else if (BoardFileKindFits(kind, chip))
            status = UpdateFCBoardCfgFromDatFile(device, region, file);
    }
    ZLOG_DEBUG("%s: returns %d..", kName, static_cast<int>(status));
    return status;
}
