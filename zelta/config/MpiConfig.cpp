#include "config/MpiConfig.h"

#include <cstring>

#include "CoreLog.h"
#include "KCLIUtils.h"
#include "Messages.h"
#include "config/ConfigServices.h"
#include "config/TemplateFiles.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/PortModelText.h"
#include "flash/FlashRegionIO.h"
#include "flash/FlashUpdate.h"

namespace {

using tmpl::Dialect;
using tmpl::Field;
using tmpl::LineKind;

constexpr uint32_t kArvenorChipType = 15;
constexpr uint32_t kSsvidVariable = 127, kSsdidVariable = 128;
constexpr uint32_t kFlagChecksum = 0x2000, kFlagSignature = 0x20000, kFlagSsvid = 0x4000, kFlagSsdid = 0x8000;

struct Section {
    uint32_t Start, Bytes;
};
constexpr Section kSections[] = {{0x000, 0x500}, {0x500, 0x600}, {0xB00, 0x600}};
static_assert(kSections[2].Start + kSections[2].Bytes == kMpiTableBytes);

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t InstanceOf(const HXLDevice* d) { return d->DeviceNumber; }

// The message each save status gets.
void ReportSaveStatus(const HXLDevice* device, const char* model, const char* path, uint32_t status)
{
    const uint32_t instance = InstanceOf(device);
    const uint8_t* v = GetMpiCfgVersionBuffer();
    switch (status) {
    case 0:
        PrintMessageF("Mpi Configuration %d.%02d.%02d of HBA %lu saved successfully.", v != nullptr ? v[2] : 0,
                      v != nullptr ? v[3] : 0, v != nullptr ? v[4] : 0, static_cast<unsigned long>(instance));
        break;
    case 1: PrintMessageF("Cannot open default/template file!"); break;
    case kMpiReadError: PrintMessageF("Unable to read file %s (Read error) !", path); break;
    case kMpiUnsupportedPort:
        PrintMessageF("Option is not supported with current HBA %lu (%s)!", static_cast<unsigned long>(instance), model);
        break;
    case kMpiIdMismatch:
        PrintMessageF("Incorrect file for HBA %lu (%s) (ssvid or ssvid)!", static_cast<unsigned long>(instance), model);
        break;
    case kMpiCorrupted: PrintMessageF("Selected file (%s) appears to be corrupted!", path); break;
    case kMpiInvalidData: PrintMessageF("Selected file has invalid data (%s)!", path); break;
    case kMpiBadSignature:
        PrintMessageF("Incorrect MPI config file for HBA %lu (%s)!", static_cast<unsigned long>(instance), model);
        break;
    case kMpiNoMemory: PrintMessageF("Unable to allocate memory!"); break;
    case kMpiTemplateMissing:
        PrintMessageF("Unable to find Mpi config template file of HBA %lu (%s)!", static_cast<unsigned long>(instance),
                      model);
        break;
    default:
        PrintMessageF("Unable to save MPI config settings of HBA %lu to the output file %s!",
                      static_cast<unsigned long>(instance), path);
        break;
    }
}

void ReportUpdateStatus(const HXLDevice* device, const char* model, const char* path, uint32_t status)
{
    const unsigned long instance = InstanceOf(device);
    switch (status) {
    case 1: PrintMessageF("Cannot open default/template file!"); break;
    case kMpiIdMismatch: PrintMessageF("Incorrect file for HBA %lu (%s) (ssvid or ssvid)!", instance, model); break;
    case kMpiCorrupted: PrintMessageF("Selected file (%s) appears to be corrupted!", path); break;
    case kMpiInvalidData: PrintMessageF("Selected file has invalid data (%s)!", path); break;
    case kMpiBadSignature: PrintMessageF("Incorrect MPI config file for HBA %lu (%s)!", instance, model); break;
    case kMpiNoMemory: PrintMessageF("Unable to allocate memory!"); break;
    default: PrintMessageF("Unable to read file %s (Read error) !", path); break;
    }
}

// The identity checks of a walk: the value of an ID or signature field against the adapter.
struct IdentityMarks {
    bool Signature = false;
    bool VendorDiffers = false;
    bool DeviceDiffers = false;
};

}  // namespace

void ConfigRegionBytes::Free::operator()(uint8_t* p) const { CoreFree(p); }

uint32_t ReadConfigRegion(HXLDevice* device, uint32_t region, ConfigRegionBytes* out, RegionStep* failedAt)
{
    uint32_t size = 0;
    if (const uint32_t status = GetOptionROMRegionSize(device, region, &size); status != 0) {
        *failedAt = RegionStep::Size;
        return status;
    }
    out->Bytes.reset(static_cast<uint8_t*>(CoreMallocZero(size != 0 ? size : 1)));
    out->Size = size;
    if (out->Bytes == nullptr) {
        *failedAt = RegionStep::Memory;
        return kMpiNoMemory;
    }
    if (const uint32_t status = getHBAOptionROMInfos(device, out->Bytes.get(), size, region); status != 0) {
        *failedAt = RegionStep::Read;
        return status;
    }
    return 0;
}

bool isMPIImage(uint32_t signature) { return signature == kMpiSignature; }
bool isT5RMPIImage(uint32_t signature) { return signature == kDcbSignature; }

uint32_t Le32At(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void ComputeMpiSectionChecksums(uint8_t* table)
{
    for (const Section& s : kSections) {
        uint8_t* checksum = table + s.Start + 4;
        PutLe32(checksum, 0);
        uint32_t sum = 0;
        for (uint32_t at = s.Start; at < s.Start + s.Bytes; at += 4)
            sum += Le32At(table + at);
        PutLe32(checksum, 0u - sum);
    }
}

uint8_t* EnsureMpiCfgVersionBuffer()
{
    if (GetMpiCfgVersionBuffer() == nullptr)
        SetMpiCfgVersionBuffer(static_cast<uint8_t*>(CoreMallocZero(kMpiCfgVersionBufferSize)));
    return GetMpiCfgVersionBuffer();
}

uint32_t ReadMpiCfgHeaderVersion(const uint8_t* table)
{
    uint8_t* buffer = EnsureMpiCfgVersionBuffer();
    if (buffer == nullptr)
        return kMpiNoMemory;
    const uint32_t version = Le32At(table + kMpiVersionOffset);
    buffer[2] = static_cast<uint8_t>(version >> 16);
    buffer[3] = static_cast<uint8_t>(version >> 8);
    buffer[4] = static_cast<uint8_t>(version);
    return 0;
}

uint32_t RetrieveMpiCfgFileVersion(HXLDevice* device, const uint8_t* table)
{
    if (device == nullptr)
        return kMpiNoDevice;
    if (table == nullptr)
        return kMpiInvalidData;
    return ReadMpiCfgHeaderVersion(table);
}

uint16_t AdapterSubsystemVendor(const HXLDevice* device)
{
    return static_cast<uint16_t>(HXGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, kSsvidVariable));
}
uint16_t AdapterSubsystemDevice(const HXLDevice* device)
{
    return static_cast<uint16_t>(HXGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, kSsdidVariable));
}

void MpiModelName(const HXLDevice* device, char* model, size_t size) { BuildFlashDisplayModel(device, model, size); }

bool RefuseInboxDriver(const HXLDevice* device, const char* caller)
{
    char driver[sizeof device->DeviceDriverProperty.DriverVersion + 1] = {};
    StripNonPrintable(device->DeviceDriverProperty.DriverVersion, driver, sizeof driver);
    if (IsWindows2008InboxDriver(driver) == 0)
        return false;
    ZLOG_DEBUG("%sDetected Windows Server 2008 inbox driver", caller);
    PrintMessageF("Command aborted! Please update existing driver (%s) and try again.", driver);
    return true;
}

uint32_t ReadWholeFile(const char* path, std::string* text)
{
    std::FILE* f = OpenTemplateFile(path);
    if (f == nullptr)
        return 1;
    text->clear();
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text->append(chunk, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return kMpiReadError;
    return text->empty() ? kMpiCorrupted : 0;
}

uint32_t ReadWalkedFile(const char* caller, const char* path, const char* corrupted, std::string* text)
{
    const uint32_t read = ReadWholeFile(path, text);
    if (read == 1)
        ZLOG_DEBUG("%s: Template file not found!", caller);
    if (read == kMpiCorrupted) {
        char line[kUserMessageSize];
        std::snprintf(line, sizeof line, corrupted, path);
        ZLOG_DEBUG("%s: %s", caller, line);
    }
    return read;
}

// --- the MPI dialect's primitives ----------------------------------------------------------------

uint16_t parseMpiDataType(char* line) { return tmpl::ParseDataType(Dialect::Mpi, line); }
uint32_t getMpiDataType() { return tmpl::StateOf(Dialect::Mpi).Kind; }
int getMpiAreaDataNumSize(const char* line, int index) { return tmpl::GetDataNumSize(Dialect::Mpi, line, index); }
int getMpiDataNumBufSize(const char* line, int widthBits, uint8_t carryByte, int carryBits)
{
    return tmpl::GetDataNumBufSize(Dialect::Mpi, line, widthBits, carryByte, carryBits);
}
int getMpiDataNumBufUsed() { return tmpl::GetDataNumBufUsed(Dialect::Mpi); }
void getMpiDataNum(uint8_t* out) { tmpl::GetDataNum(Dialect::Mpi, out); }

// --- save ----------------------------------------------------------------------------------------

uint32_t WriteMpiBufferToFile(const uint8_t* table, uint32_t tableSize, const char* templatePath,
                              const char* outputPath, uint16_t ssdid, uint16_t ssvid)
{
    ZLOG_DEBUG("WriteMpiBufferToFile: HBA SSDID=0x%04x SSVID=0x%04x", ssdid, ssvid);
    return WriteTableToDatFile(Dialect::Mpi, "WriteMpiBufferToFile", table, tableSize, templatePath, outputPath);
}

uint32_t ValidateMpiBufferForSaveToFileOperation(HXLDevice* device, const char* templatePath, uint8_t* table,
                                                 uint32_t tableSize, uint32_t region)
{
    constexpr const char* kName = "ValidateMpiBufferForSaveToFileOperation";
    if (device == nullptr)
        return kMpiNoDevice;
    const uint16_t ssdid = AdapterSubsystemDevice(device), ssvid = AdapterSubsystemVendor(device);
    std::string text;
    if (const uint32_t read = ReadWalkedFile(kName, templatePath, "dat file %s is corrupted!", &text); read != 0)
        return read;
    if (tableSize < kMpiTableBytes) {
        ZLOG_DEBUG("%s: region 0x%x of %u bytes cannot hold the table", kName, region, tableSize);
        return kMpiRegionTooSmall;
    }
    IdentityMarks marks;
    tmpl::TableView view(std::span<uint8_t>(table, tableSize));
    const uint32_t status = tmpl::WalkLines(Dialect::Mpi, tmpl::TextLines(text), [&](const Field& f) -> uint32_t {
        if (f.Kind == LineKind::Quoted) {
            if (!view.fits(f.ByteOffset, 0, uint64_t{f.Length} * 8))
                return kMpiInvalidData;
            if (f.TextTaken)
                std::memcpy(table + f.ByteOffset, f.Text.data(), f.Length);
            else
                std::memset(table + f.ByteOffset, 0, f.Length);
            return 0;
        }
        if (!f.HasValue || !f.ValueValid || !view.fits(f.ByteOffset, f.BitOffset, f.WidthBits))
            return kMpiInvalidData;
        if ((f.Flags & kFlagSignature) != 0) {
            if (!isMPIImage(static_cast<uint32_t>(f.Value)))
                return kMpiBadSignature;
            marks.Signature = true;
        } else if ((f.Flags & (kFlagSsvid | kFlagSsdid)) != 0) {
            // The saved file shows the adapter's own IDs, whatever the template holds.
            const bool vendor = (f.Flags & kFlagSsvid) != 0;
            const uint16_t adapter = vendor ? ssvid : ssdid;
            bool& differs = vendor ? marks.VendorDiffers : marks.DeviceDiffers;
            if ((f.Value & 0xFFFF) != adapter && !differs) {
                ZLOG_DEBUG("%s: %s of HBA does not match %s of input file!", kName, vendor ? "ssvid" : "ssdid",
                           vendor ? "ssvid" : "ssdid");
                differs = true;
            }
            const uint64_t mask = f.WidthBits >= 64 ? ~0ull : (1ull << f.WidthBits) - 1;
            view.writeBits(f.ByteOffset, f.BitOffset, f.WidthBits, adapter & mask);
        }
        return 0;
    });
    if (status != 0)
        return status;
    ComputeMpiSectionChecksums(table);
    if (!marks.Signature) {
        ZLOG_DEBUG("%s: Incorrect file signature!", kName);
        return kMpiBadSignature;
    }
    return 0;
}

uint32_t SaveMpiDataToFile(HXLDevice* device, const char* path)
{
    constexpr const char* kName = "SaveMpiDataToFile";
    if (device == nullptr)
        return kMpiNoDevice;
    uint16_t listedType = 0;
    if (isAdapterSupported(device, &listedType) == 0)
        return kMpiUnsupportedPort;
    if (CoreGetRNXType(device) != kArvenorChipType)
        return kMpiChipUnsupported;
    if (RefuseInboxDriver(device, "SaveMpiDataToFile: "))
        return kMpiInboxDriver;
    const uint16_t ssdid = AdapterSubsystemDevice(device), ssvid = AdapterSubsystemVendor(device);
    ConfigRegionBytes region;
    RegionStep step{};
    if (const uint32_t status = ReadConfigRegion(device, kMpiConfigRegion, &region, &step); status != 0) {
        if (step == RegionStep::Size)
            ZLOG_DEBUG("%s: Unable to get current firmware area of HBA instance %d!", kName,
                       static_cast<int>(InstanceOf(device)));
        return status;
    }
    ZLOG_DEBUG("%s: Region=0x%x RegionSize=0x%x", kName, kMpiConfigRegion, region.Size);
    char templatePath[kTemplatePathSize] = {};
    if (FindMpiTemplateDir(templatePath, ssdid, ssvid, kArvenorChipType) != 0) {
        ZLOG_DEBUG("%s: Unable to find MPI config template file!", kName);
        return kMpiTemplateMissing;
    }
    if (region.Size < kMpiTableBytes) {
        ZLOG_DEBUG("%s: region 0x%x of %u bytes cannot hold the table", kName, kMpiConfigRegion, region.Size);
        return kMpiRegionTooSmall;
    }
    if (const uint32_t status = RetrieveMpiCfgFileVersion(device, region.Bytes.get()); status != 0)
        return status;
    if (const uint32_t status = ValidateMpiBufferForSaveToFileOperation(device, templatePath, region.Bytes.get(),
                                                                         region.Size, kMpiConfigRegion);
        status != 0)
        return status;
    char model[32] = {};
    MpiModelName(device, model, sizeof model);
    PrintMessageF("Saving current MPI config table of HBA %lu - %s to %s...",
                  static_cast<unsigned long>(InstanceOf(device)), model, path);
    const uint32_t status = WriteMpiBufferToFile(region.Bytes.get(), region.Size, templatePath, path, ssdid, ssvid);
    ZLOG_DEBUG("%s: returns %d", kName, static_cast<int>(status));
    return status;
}

uint32_t SaveAdapterMpiCfgToDatFile(HXLDevice* device, const char* path)
{
    if (device == nullptr) {
        PrintMessageF("No compatible HBA(s) found in current system !");
        return kMpiNoDevice;
    }
    char model[32] = {};
    MpiModelName(device, model, sizeof model);
    if (IsVirtualPort(device) != 0) {
        const uint8_t* w = device->DevicePortProperty.WWPN;
        PrintMessageF("Ignored virtual HBA (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", w[0], w[1], w[2], w[3], w[4],
                      w[5], w[6], w[7]);
        return kMpiVirtualPort;
    }
    if (CoreGetRNXType(device) > 11 && RefuseInboxDriver(device, ""))
        return kMpiInboxDriver;
    if (IsArvenorHBA(device) == 0) {
        PrintMessageF("Option is unsupported with HBA %lu (%s)!", static_cast<unsigned long>(InstanceOf(device)), model);
        return kMpiUnsupportedPort;
    }
    const char* shown = path != nullptr ? path : "";
    const uint32_t status = path != nullptr ? SaveMpiDataToFile(device, path) : 1u;
    ReportSaveStatus(device, model, shown, status);
    return status;
}

// --- update --------------------------------------------------------------------------------------

uint32_t updateMpiBuffer(HXLDevice* device, const char* path, uint8_t* table, uint32_t tableSize)
{
    constexpr const char* kName = "updateMpiBuffer";
    if (device == nullptr)
        return kMpiNoDevice;
    const uint16_t ssdid = AdapterSubsystemDevice(device), ssvid = AdapterSubsystemVendor(device);
    std::string text;
    if (const uint32_t read = ReadWalkedFile(kName, path, "input file '%s' is corrupted!", &text); read != 0)
        return read;
    if (tableSize < kMpiTableBytes)
        return kMpiRegionTooSmall;
    IdentityMarks marks;
    const uint32_t status = tmpl::PackLines(
        Dialect::Mpi, tmpl::TextLines(text), std::span<uint8_t>(table, tableSize),
        [&](const Field& f, uint64_t* value) -> uint32_t {
            if ((f.Flags & kFlagSignature) != 0) {
                if (!isMPIImage(static_cast<uint32_t>(*value)))
                    return kMpiBadSignature;
                marks.Signature = true;
            } else if ((f.Flags & (kFlagSsvid | kFlagSsdid)) != 0) {
                const bool vendor = (f.Flags & kFlagSsvid) != 0;
                const uint16_t adapter = vendor ? ssvid : ssdid;
                const uint64_t file = *value & 0xFFFF;
                if (file != adapter) {
                    if (file != 0xFFFF) {
                        ZLOG_DEBUG("%s: %s of HBA does not match %s of input file!", kName,
                                   vendor ? "ssvid" : "ssdid", vendor ? "ssvid" : "ssdid");
                        return kMpiIdMismatch;
                    }
                    ZLOG_DEBUG("%s: detected special case.", kName);
                    *value = adapter;
                }
            }
            (void)kFlagChecksum;  // the checksums are recomputed below
            return 0;
        });
    if (status != 0)
        return status == tmpl::kWriteFailed ? kMpiReadError : status;
    ComputeMpiSectionChecksums(table);
    if (!marks.Signature) {
        ZLOG_DEBUG("%s: Incorrect file signature!", kName);
        return kMpiBadSignature;
    }
    return 0;
}

uint32_t UpdateAdapterMpiCfgFromDatFile(HXLDevice* device, const char* path)
{
    if (device == nullptr) {
        PrintMessageF("Adapter not found!");
        return kMpiNoDevice;
    }
    const unsigned long instance = InstanceOf(device);
    if (IsVirtualPort(device) != 0) {
        const uint8_t* w = device->DevicePortProperty.WWPN;
        PrintMessageF("Option not supported with NPIV port (WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", w[0], w[1],
                      w[2], w[3], w[4], w[5], w[6], w[7]);
        return kMpiVirtualPort;
    }
    char model[32] = {};
    MpiModelName(device, model, sizeof model);
    if (CoreGetRNXType(device) != kArvenorChipType) {
        PrintMessageF("Option is not supported with current HBA %lu (%s)!", instance, model);
        return kMpiChipUnsupported;
    }
    uint16_t listedType = 0;
    if (isAdapterSupported(device, &listedType) == 0) {
        PrintMessageF("This feature is not supported with HBA %lu (%s)!", instance, PortModelText(device).Text);
        return kMpiUnsupportedPort;
    }
    int64_t fileSize = 0;
    if (const int32_t s = getFileSize(path, &fileSize); s != 0) {
        if (s == 1)
            PrintMessageF("Unable to open file '%s' for reading!", path != nullptr ? path : "");
        else
            PrintMessageF("Selected file (%s) appears to be corrupted!", path);
        return static_cast<uint32_t>(s);
    }
    ConfigRegionBytes region;
    RegionStep step{};
    if (const uint32_t status = ReadConfigRegion(device, kMpiConfigRegion, &region, &step); status != 0) {
        if (step == RegionStep::Memory)
            PrintMessageF("Unable to allocate memory!");
        else
            PrintMessageF("Unable to retrieve firmware area data of HBA %lu (%s)!", instance, model);
        return status;
    }
    if (region.Size < kMpiTableBytes) {
        // The three sections and their checksums would lie past the region.
        PrintMessageF("Unable to retrieve firmware area data of HBA %lu (%s)!", instance, model);
        return kMpiRegionTooSmall;
    }
    if (const uint32_t s = updateMpiBuffer(device, path, region.Bytes.get(), region.Size); s != 0) {
        ReportUpdateStatus(device, model, path, s);
        return s;
    }
    PrintMessageF("Updating MPI config table of HBA %lu - %s...", instance, model);
    const uint32_t result = AppUpdateOptionRomEx2(device, region.Bytes.get(), kMpiConfigRegion, region.Size, 0);
    if (result == HX_STATUS_SUCCESS || result == HX_STATUS_WRITTEN_NO_RESET) {
        PrintMessageF("Successful, please reboot for the change to take effect.");
        return result == HX_STATUS_SUCCESS ? 0 : kMpiWrittenNeedsReboot;
    }
    PrintMessageF("Unable to update %s of HBA %lu. Error 0x%lx (%s)!", "Mpi Config Table", instance,
                  static_cast<unsigned long>(result), HXGetErrorString(result));
    return kMpiWriteFailed;
}
