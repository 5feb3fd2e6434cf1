// The board configurations of chip types 25 and 27 from .dat files: the PEP board configuration's
// region images, their versions and the files packed into them and written over the adapter's
// region; the version-gated PEP and FC board configuration updates.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "CoreLog.h"
#include "KCLIUtils.h"
#include "Messages.h"
#include "config/BoardConfigFiles.h"
#include "config/ConfigServices.h"
#include "config/FwAreaReaders.h"
#include "config/FwAreaTables.h"
#include "config/FwAreaUpdate.h"
#include "config/MpiConfig.h"
#include "config/TemplateEngine.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "diag/PortMessage.h"
#include "flash/FlashRecords.h"
#include "flash/FlashRegionIO.h"
#include "flash/FlashUpdate.h"
#include "flash/FlashUpdateSupport.h"
#include "flash/ImageLayout.h"

namespace {

using tmpl::Dialect;
using tmpl::Field;

constexpr uint32_t kFlagChecksum = 0x10, kFlagVersion = 0x20, kFlagSignature = 0x80, kFlagSsvid = 0x1000,
                   kFlagSsdid = 0x2000;
constexpr uint32_t kPepWords = kPepBoardConfigSize / 4;
constexpr uint32_t kFileTypeTamso = 7, kFileTypeTamsoAlt = 8, kFileTypeTuro = 9;

unsigned long InstanceOf(const HXLDevice* d) { return d->DeviceNumber; }

struct Model {
    char text[32] = {};
    explicit Model(const HXLDevice* device) { MpiModelName(device, text, sizeof text); }
};

uint32_t Le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// An image is whole when its signature passes and all its words sum to zero.
bool WholeImage(const uint8_t* image, uint32_t (*signatureTest)(uint32_t))
{
    return signatureTest(Le32(image)) != 0 && HLPR_Sum32(ImageView(image, kPepBoardConfigSize), kPepWords) == 0;
}

uint32_t CopyVersion(const uint8_t* image, uint8_t* version, uint32_t (*signatureTest)(uint32_t), const char* caller)
{
    if (image == nullptr)
        return 0;
    if (!WholeImage(image, signatureTest)) {
        ZLOG_DEBUG("%s: validation failed!", caller);
        return kBoardInvalidImage;
    }
    if (version != nullptr)
        for (int i = 0; i < 4; ++i)
            version[i] = image[7 - i];
    return 0;
}

// The checksum that makes every word of the buffer sum to zero (the negated sum), stored at offset.
void SealWholeImage(uint8_t* buffer, uint32_t size, uint32_t offset)
{
    PutLe32(buffer + offset, 0);
    PutLe32(buffer + offset, HLPR_Sum32(ImageView(buffer, size), size / 4));
}

// Steps 1 to 4 of both file readers: the file's fields over buffer, its IDs checked against the
// adapter's, the whole buffer sealed.
uint32_t PackPepFile(HXLDevice* device, const char* path, uint8_t* buffer, uint32_t size, const char* caller)
{
    if (device == nullptr)
        return kBoardNoDevice;
    if (buffer == nullptr || size < 8 || size % 4 != 0)
        return kBoardInvalidData;
    std::string text;
    const uint32_t read = ReadWholeFile(path, &text);
    if (read == kBoardCannotOpen) {
        ZLOG_DEBUG("%s: Input dat file not found!", caller);
        return read;
    }
    if (read == kBoardCorrupted)
        ZLOG_DEBUG("%s: dat file %s is corrupted!", caller, path);
    if (read != 0)
        return read;
    const uint16_t ssvid = AdapterSubsystemVendor(device), ssdid = AdapterSubsystemDevice(device);
    // The NVRAM copy's IDs go into the image: they must be the adapter's own.
    if (ssvid != device->DeviceChipProperty.SubVendorId || ssdid != device->DeviceChipProperty.SubSystemId) {
        ZLOG_DEBUG("%s: NVRAM subsystem IDs 0x%04x/0x%04x are not the adapter's 0x%04x/0x%04x", caller, ssvid, ssdid,
                   device->DeviceChipProperty.SubVendorId, device->DeviceChipProperty.SubSystemId);
        return kBoardIdMismatch;
    }
    int64_t checksumAt = -1;
    const uint32_t status = tmpl::PackLines(
        Dialect::Pep, tmpl::TextLines(text), std::span<uint8_t>(buffer, size),
        [&](const Field& f, uint64_t* value) -> uint32_t {
            if ((f.Flags & kFlagSignature) != 0) {
                if (isPEPBoardConfigImage(static_cast<uint32_t>(*value)) == 0)
                    return kBoardBadSignature;
            } else if ((f.Flags & kFlagChecksum) != 0) {
                checksumAt = f.BitOffset == 0 ? int64_t{f.ByteOffset} : -1;
            } else if ((f.Flags & kFlagVersion) != 0) {
                ZLOG_DEBUG("%s: file version field 0x%llx", caller, static_cast<unsigned long long>(*value));
            } else if ((f.Flags & (kFlagSsvid | kFlagSsdid)) != 0) {
                const bool vendor = (f.Flags & kFlagSsvid) != 0;
                const uint16_t adapter = vendor ? ssvid : ssdid;
                if (*value == adapter)
                    return 0;
                const bool special = *value == 0 || (!vendor && *value == 0xFFFF);
                if (!special) {
                    ZLOG_DEBUG("%s: %s of HBA does not match %s of input file!", caller, vendor ? "ssvid" : "ssdid",
                               vendor ? "ssvid" : "ssdid");
                    return kBoardIdMismatch;
                }
                ZLOG_DEBUG("%s: detected special case.", caller);
                *value = SubsystemIdFill(adapter, f.WidthBits);
            }
            return 0;
        });
    if (status != 0)
        return status == tmpl::kWriteFailed ? kBoardReadError : status;
    // Without a checksum field of its own the written image could never validate.
    if (checksumAt < 0 || checksumAt % 4 != 0 || checksumAt + 4 > size) {
        ZLOG_DEBUG("%s: no checksum field on a word of the image", caller);
        return kBoardInvalidData;
    }
    SealWholeImage(buffer, size, static_cast<uint32_t>(checksumAt));
    return 0;
}

ImagePatchIdentity PatchIdentityOf(const HXLDevice* device, uint32_t region)
{
    ImagePatchIdentity id{};
    id.SSVID = device->DeviceChipProperty.SubVendorId;
    id.SSDID = device->DeviceChipProperty.SubSystemId;
    id.Instance = device->DeviceNumber;
    id.Region = region;
    id.DeviceId = device->DeviceChipProperty.DeviceId;
    id.ChipRevision = static_cast<uint16_t>(device->DeviceChipProperty.ChipRevision);
    std::memcpy(id.ModelText, device->DeviceNodeProperty.Model,
                std::min(sizeof id.ModelText - 1, sizeof device->DeviceNodeProperty.Model));
    return id;
}

void ReportOverlayFailure(const HXLDevice* device, const char* model, const char* path, uint32_t status)
{
    const unsigned long instance = InstanceOf(device);
    switch (status) {
    case kBoardCannotOpen: PrintMessageF("Cannot open default/template file!"); break;
    case kBoardIdMismatch: PrintMessageF("Incorrect file for HBA %lu (%s) (ssvid or ssvid)!", instance, model); break;
    case kBoardCorrupted: PrintMessageF("Selected file (%s) appears to be corrupted!", path); break;
    case kBoardInvalidData: PrintMessageF("Selected file has invalid data (%s)!", path); break;
    case kBoardBadSignature: PrintMessageF("Incorrect PEP board config file for HBA %lu (%s)!", instance, model); break;
    case kBoardNoMemory: PrintMessageF("Unable to allocate memory!"); break;
    default: PrintMessageF("Unable to read file %s (Read error) !", path); break;
    }
}

// The message of a version-gated update's result; false when the result has no text of its own.
bool ReportVersionGatedResult(const HXLDevice* device, const char* model, const char* path, uint32_t status,
                              const char* board)
{
    const unsigned long instance = InstanceOf(device);
    switch (status) {
    case 0:
    case kBoardWrittenNeedsReboot: PrintMessageF("Successful, please reboot for the change to take effect."); break;
    case kBoardCannotOpen: PrintMessageF("Unable to open file '%s' for reading!", path); break;
    case kBoardReadError: PrintMessageF("Unable to read file %s (Read error) !", path); break;
    case kBoardNoDevice: PrintMessageF("No compatible HBA(s) found in current system !"); break;
    case kBoardIdMismatch: PrintMessageF("Incorrect file for HBA %lu (%s) (ssvid or ssvid)!", instance, model); break;
    case kBoardCorrupted: PrintMessageF("Selected file (%s) appears to be corrupted!", path); break;
    case kBoardInvalidData: PrintMessageF("Selected file has invalid data (%s)!", path); break;
    case kBoardBadSignature:
        PrintMessageF("Incorrect %s board config file for HBA %lu (%s)!", board, instance, model);
        break;
    case kBoardNoMemory: PrintMessageF("Unable to allocate memory!"); break;
    case kBoardAlreadyLatest:
        PrintMessageF("Update not needed. HBA %lu (%s) already has latest version.", instance, model);
        break;
    case kBoardAlreadyCurrent:
        PrintMessageF("Update not needed. HBA %lu (%s) already has up-to-date version.", instance, model);
        break;
    default: PrintMessageF("Unable to continue. File validation failed (%s)!", path); return false;
    }
    return true;
}

// Step 1's refusals shared by both version-gated updates (after the maintenance check of the PEP
// one): 0 and the file type the update passes on, or 8.
uint32_t GatedFileType(HXLDevice* device, const char* path, uint32_t fileType, uint32_t lowest, uint32_t highest,
                       uint32_t* passed)
{
    if (device == nullptr || path == nullptr || IsVirtualPort(device) != 0 || fileType < lowest || fileType > highest)
        return kBoardNoDevice;
    const uint32_t chip = CoreGetRNXType(device);
    if (!HasBoardConfigFiles(chip))
        return kBoardNoDevice;
    *passed = chip == kChipTypeTamso ? kFileTypeTamsoAlt : kFileTypeTuro;
    return 0;
}

// Step 2: only the port that writes the adapter's flash takes the update.
bool UpdatingPort(HXLDevice* device, uint32_t updateAll, const char* format, const char* model)
{
    const uint32_t kind = CheckAdapterFlashUpdateStatus(device, updateAll);
    if (kind == kKindUpdate || kind == kKindOddPortAll)
        return true;
    ZLOG_DEBUG(format, static_cast<int>(InstanceOf(device)), model);
    return false;
}

uint32_t VersionGatedStep(uint32_t compared, uint32_t other, uint32_t (*update)(HXLDevice*, const char*, uint32_t),
                          HXLDevice* device, const char* path, uint32_t type)
{
    switch (compared) {
    case kBoardFileNewer: return update(device, path, type);
    case kBoardFileOlder: return kBoardAlreadyLatest;
    case kBoardVersionsEqual: return kBoardAlreadyCurrent;
    default: return other == 0 ? compared : other;
    }
}

}  // namespace

bool HasBoardConfigFiles(uint32_t chipType) { return chipType == kChipTypeTamso || chipType == kChipTypeTuro; }

uint32_t ReportFileSizeStatus(const char* path)
{
    int64_t size = 0;
    const int32_t s = getFileSize(path, &size);
    if (s == 1)
        PrintMessageF("Unable to open file '%s' for reading!", path);
    else if (s != 0)
        PrintMessageF("Selected file (%s) appears to be corrupted!", path);
    return static_cast<uint32_t>(s);
}

uint32_t isPEPBoardConfigImage(uint32_t signature)
{
    return signature == kPepSignature || signature == kTuroPepSignature ? 1 : 0;
}
uint32_t isTuroPEPBoardConfigImage(uint32_t signature) { return signature == kTuroPepSignature ? 1 : 0; }

BoardConfigRegions PepBoardConfigRegionOf(HXLDevice* device)
{
    if (CoreGetRNXType(device) != kChipTypeTuro)
        return {kPepBoardConfigRegion, kPepBoardConfigRegion, true};
    HXLActiveRegions active{};
    const bool known = ReadKnownActiveRegions(device, &active);
    const uint32_t region = known && active.ActiveGlobalRegions == 1 ? kPepBoardConfigRegion : kPepBoardConfigRegionSet2;
    return {region, region, known};
}

uint32_t GetAdapterPEPBrdCfgVersion(const uint8_t* region, uint8_t* version, uint32_t)
{
    return CopyVersion(region, version, isPEPBoardConfigImage, "GetAdapterPEPBrdCfgVersion");
}
uint32_t GetTuroAdapterPEPBrdCfgVersion(const uint8_t* region, uint8_t* version, uint32_t)
{
    return CopyVersion(region, version, isTuroPEPBoardConfigImage, "GetTuroAdapterPEPBrdCfgVersion");
}
uint32_t GetPEPBrdCfgVersionFromFile(const uint8_t* image, uint8_t* version)
{
    return CopyVersion(image, version, isPEPBoardConfigImage, "GetPEPBrdCfgVersionFromFile");
}

uint32_t GetPEPBoardConfigBufferFromFile(HXLDevice* device, const char* path, uint8_t* buffer, uint32_t size)
{
    return PackPepFile(device, path, buffer, size, "GetPEPBoardConfigBufferFromFile");
}

uint32_t updatePEPBoardConfigBuffer(HXLDevice* device, const char* path, uint8_t* image, uint32_t size,
                                    uint32_t region)
{
    if (const uint32_t s = PackPepFile(device, path, image, size, "updatePEPBoardConfigBuffer"); s != 0)
        return s;
    if (CoreGetRNXType(device) != kChipTypeTuro)
        return 0;
    const ImagePatchIdentity identity = PatchIdentityOf(device, region);
    if (const uint32_t s = UpdatePEPBrdCfgBuffer(image, size, &identity); s != 0)
        return s;
    // The patch seals only the words its length field names; the region must validate whole.
    if (HLPR_Sum32(ImageView(image, size), size / 4) != 0) {
        constexpr uint32_t kHeaderChecksum = 8;
        SealWholeImage(image, size, kHeaderChecksum);
    }
    return 0;
}

uint32_t ReadPEPBoardConfigBufferFromFile(HXLDevice* device, const char* path, uint8_t* version, int32_t)
{
    if (device == nullptr)
        return kBoardNoDevice;
    if (!HasBoardConfigFiles(CoreGetRNXType(device))) {
        PrintMessageF("Option is not supported with current HBA %lu (%s)!", InstanceOf(device), Model(device).text);
        return kBoardChipUnsupported;
    }
    if (path == nullptr)
        return kBoardNoPath;
    if (const uint32_t s = ReportFileSizeStatus(path); s != 0)
        return s;
    ConfigRegionBytes image;
    image.Bytes.reset(static_cast<uint8_t*>(CoreMallocZero(kPepBoardConfigSize)));
    image.Size = kPepBoardConfigSize;
    if (image.Bytes == nullptr)
        return kBoardNoMemory;
    if (const uint32_t s = GetPEPBoardConfigBufferFromFile(device, path, image.Bytes.get(), image.Size); s != 0)
        return s;
    return GetPEPBrdCfgVersionFromFile(image.Bytes.get(), version);
}

uint32_t UpdatePEPBrdCfgFromDatFile(HXLDevice* device, const char* path)
{
    if (device == nullptr) {
        PrintMessageF("Adapter not found!");
        return kBoardNoDevice;
    }
    const unsigned long instance = InstanceOf(device);
    if (IsVirtualPort(device) != 0) {
        TellAboutPortName("Option not supported with NPIV port (WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", device);
        return kVirtualPortRefused;
    }
    const Model model(device);
    if (!HasBoardConfigFiles(CoreGetRNXType(device))) {
        PrintMessageF("Option is not supported with current HBA %lu (%s)!", instance, model.text);
        return kBoardChipUnsupported;
    }
    uint16_t listedType = 0;
    if (isAdapterSupported(device, &listedType) == 0) {
        PrintMessageF("This feature is not supported with HBA %lu (%s)!", instance, model.text);
        return kBoardNotEnabled;
    }
    if (const uint32_t s = ReportFileSizeStatus(path != nullptr ? path : ""); s != 0)
        return s;
    const BoardConfigRegions chosen = PepBoardConfigRegionOf(device);
    if (!chosen.Known) {
        // The image is written in place: a guessed set could leave the running copy old.
        PrintMessageF("Unable to retrieve firmware area data of HBA %lu (%s)!", instance, model.text);
        return kFlashRegionReadFailed;
    }
    const uint32_t region = chosen.Write;
    ConfigRegionBytes image;
    RegionStep step{};
    if (const uint32_t s = ReadConfigRegion(device, region, &image, &step); s != 0) {
        if (step == RegionStep::Size)
            PrintMessageF("Unable to validate flash layout tables of HBA %lu (%s)!", instance, model.text);
        else if (step == RegionStep::Memory)
            PrintMessageF("Unable to allocate memory!");
        else
            PrintMessageF("Unable to retrieve firmware area data of HBA %lu (%s)!", instance, model.text);
        return s;
    }
    if (image.Size != kPepBoardConfigSize) {
        // The image's word sum is taken over exactly this size: another region cannot validate.
        ZLOG_DEBUG("UpdatePEPBrdCfgFromDatFile: region 0x%x holds 0x%x bytes, not one image", region, image.Size);
        PrintMessageF("Unable to validate flash layout tables of HBA %lu (%s)!", instance, model.text);
        return kBoardRegionSize;
    }
    if (const uint32_t s = updatePEPBoardConfigBuffer(device, path, image.Bytes.get(), image.Size, region); s != 0) {
        ReportOverlayFailure(device, model.text, path, s);
        return s;
    }
    PrintMessageF("Updating PEP board config of HBA %lu - %s...", instance, model.text);
    const uint32_t result = AppUpdateOptionRomEx2(device, image.Bytes.get(), region, image.Size, 0);
    if (result == HX_STATUS_SUCCESS || result == HX_STATUS_WRITTEN_NO_RESET) {
        PrintMessageF("Success");
        return result == HX_STATUS_SUCCESS ? 0 : kBoardWrittenNeedsReboot;
    }
    PrintMessageF("Unable to update %s of HBA %lu. Error 0x%lx (%s)!", "PEP Board Config", instance,
                  static_cast<unsigned long>(result), HXGetErrorString(result));
    return kPepNotUpdated;
}

uint32_t VMFGUpdatePEPBoardConfigFromFileToHBAPort(HXLDevice* device, const char* path, uint32_t fileType)
{
    if (device == nullptr || IsVirtualPort(device) != 0)
        return kPepNotUpdated;
    const uint32_t chip = CoreGetRNXType(device);
    const bool matches = (chip == kChipTypeTamso && (fileType == kFileTypeTamso || fileType == kFileTypeTamsoAlt)) ||
                         (chip == kChipTypeTuro && fileType == kFileTypeTuro);
    if (!matches) {
        ZLOG_DEBUG("VMFGUpdatePEPBoardConfigFromFileToHBAPort: file type %u does not fit chip type %u", fileType, chip);
        return kPepNotUpdated;
    }
    return UpdatePEPBrdCfgFromDatFile(device, path);
}

uint32_t UpdateAdapterPEPBoardConfigFromFile(HXLDevice* device, const char* path, uint32_t updateAll, uint32_t fileType)
{
    if (device == nullptr || path == nullptr)
        return kBoardNoDevice;
    const Model model(device);
    if (CoreIsAdapterPortInMaintenanceMode(device) == 1) {
        PrintMessageF("Command not supported when adapter port in maintenance mode (HBA %lu - %s)!", InstanceOf(device),
                      model.text);
        return kBoardMaintenance;
    }
    uint32_t type = 0;
    if (const uint32_t s = GatedFileType(device, path, fileType, kFileTypeTamso, kFileTypeTuro, &type); s != 0)
        return s;
    if (!UpdatingPort(device, updateAll, "UpdateAdapterPEPBoardConfigFromFile: Skipping PEP board config of HBA %d (%s)",
                      model.text))
        return kBoardSkipped;
    uint32_t fileStatus = 0, adapterStatus = 0;
    const uint32_t compared = ComparePEPBoardConfigVersion(device, path, &fileStatus, &adapterStatus);
    if (adapterStatus != 0) {
        PrintMessageF("Unable to retrieve firmware area data of HBA %lu (%s)!", InstanceOf(device), model.text);
        return adapterStatus;
    }
    if (fileStatus != 0) {
        // Never "already has latest version" for a file that could not be read.
        PrintMessageF("Unable to continue. File validation failed (%s)!", path);
        return fileStatus;
    }
    const uint32_t result =
        VersionGatedStep(compared, 0, VMFGUpdatePEPBoardConfigFromFileToHBAPort, device, path, type);
    ReportVersionGatedResult(device, model.text, path, result, "PEP");
    return result;
}

uint32_t CompareFCBoardConfigVersion(HXLDevice* device, const char* path)
{
    if (device == nullptr || path == nullptr || GetRunningSerdesVersionFromAdapter(device) != 0)
        return kBoardFileOlder;
    // The record's file side is read only after its adapter side: a stale record never decides.
    const SerdesVersionInfo* record = GetCachedSerdesVersionBuffer();
    if (record == nullptr)
        return kBoardFileOlder;
    const uint32_t adapter = uint32_t{record->HbaMajor} << 16 | uint32_t{record->HbaMinor} << 8 | record->HbaSubminor;
    if (GetSerdesVersionFromFile(device, path) != 0 || (record = GetCachedSerdesVersionBuffer()) == nullptr)
        return kBoardFileOlder;
    const uint32_t file = uint32_t{record->FileMajor} << 16 | uint32_t{record->FileMinor} << 8 | record->FileSubminor;
    ZLOG_DEBUG("CompareFCBoardConfigVersion: HBA version %x.%x.%x, file version %x.%x.%x", adapter >> 16,
               (adapter >> 8) & 0xFF, adapter & 0xFF, file >> 16, (file >> 8) & 0xFF, file & 0xFF);
    return file > adapter ? kBoardFileNewer : file == adapter ? kBoardVersionsEqual : kBoardFileOlder;
}

uint32_t UpdateAdapterFCBoardConfigFromFile(HXLDevice* device, const char* path, uint32_t updateAll, uint32_t fileType)
{
    // Turo's board update takes its own file type: the payload's type 8 would be refused there.
    uint32_t type = 0;
    if (const uint32_t s = GatedFileType(device, path, fileType, kFileTypeTamso, kFileTypeTamsoAlt, &type); s != 0)
        return s;
    if (type != kFileTypeTuro)
        type = fileType;
    const Model model(device);
    if (!UpdatingPort(device, updateAll,
                      "UpdateAdapterFCBoardConfigFromFile: Skipping FC board config update of HBA %d (%s)", model.text))
        return kBoardSkipped;
    const uint32_t result = VersionGatedStep(CompareFCBoardConfigVersion(device, path), kBoardNoDevice,
                                             VMFGUpdateFCBoardConfigFromFileToHBAPort, device, path, type);
    return ReportVersionGatedResult(device, model.text, path, result, "FC") ? result : kFcBoardNotUpdated;
}
