// The payload files a flash update leaves for an adapter: the firmware preload table, the PEP and
// the FC board configuration, each in the data directory's folder named after the adapter's
// subsystem IDs, offered to the adapter after a successful flash update.
#include <cstdio>
#include <initializer_list>

#include "CoreLog.h"
#include "KCLIUtils.h"
#include "Messages.h"
#include "Paths.h"
#include "Preferences.h"
#include "config/BoardConfigFiles.h"
#include "config/ConfigServices.h"
#include "config/FwAreaTables.h"
#include "config/MpiConfig.h"
#include "config/TemplateFiles.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "core/PortModelText.h"

namespace {

constexpr uint32_t kPayloadPathSize = kPathSize;

struct PreloadPayload {
    uint32_t chipType;
    const char* file;
};
constexpr PreloadPayload kPreloadPayloads[] = {
    {12, "fwarea.dat"},   {15, "fwareaB7.dat"},          {17, "fwareaB5.dat"},          {21, "FWAB0xxB.DAT"},
    {24, "FWAB0xxB.DAT"}, {kChipTypeTamso, "VC4FWA.dat"}, {kChipTypeTuro, "VC1FWA.dat"},
};

const char* PreloadPayloadOf(uint32_t chip)
{
    for (const PreloadPayload& p : kPreloadPayloads)
        if (p.chipType == chip)
            return p.file;
    return nullptr;
}

int InstanceOf(const HXLDevice* d) { return static_cast<int>(d->DeviceNumber); }

// folder/x<SSVID>x<SSDID>/name, true when it fits and opens for reading.
bool PayloadIn(const char* folder, const char* subfolder, const char* fileName, char* path, uint32_t size)
{
    char directory[kPayloadPathSize];
    if (folder == nullptr || folder[0] == '\0' ||
        !JoinLibraryPath(folder, subfolder, directory, static_cast<int32_t>(sizeof directory)) ||
        !JoinLibraryPath(directory, fileName, path, static_cast<int32_t>(size)))
        return false;
    std::FILE* f = OpenTemplateFile(path);
    if (f == nullptr)
        return false;
    std::fclose(f);
    return true;
}

uint32_t MapResult(uint32_t result, std::initializer_list<uint32_t> success, uint32_t failure)
{
    for (uint32_t s : success)
        if (result == s)
            return 0;
    // Written with the reset left undone is done too: the dispatcher counts it as success.
    if (result == kBoardWrittenNeedsReboot)
        return result;
    return result == kBoardMaintenance ? kBoardMaintenanceAtExport : failure;
}

struct SubsystemIds {
    uint16_t ssdid, ssvid;
};
SubsystemIds ChipIds(HXLDevice* d) { return {d->DeviceChipProperty.SubSystemId, d->DeviceChipProperty.SubVendorId}; }
SubsystemIds NvramIds(HXLDevice* d) { return {AdapterSubsystemDevice(d), AdapterSubsystemVendor(d)}; }

// The payload file of the adapter in path: 0, none (with its log line), or the file's status.
uint32_t LocatePayload(HXLDevice* device, const char* fileName, SubsystemIds ids, const char* routine,
                       const char* what, uint32_t none, char* path)
{
    if (FindMatchingPayloadFile(fileName, path, kPayloadPathSize, ids.ssdid, ids.ssvid) == 0) {
        ZLOG_DEBUG("%s: Skipping %s of HBA %d (%s) - Found no matching file!", routine, what, InstanceOf(device),
                   PortModelText(device).Text);
        return none;
    }
    return ReportFileSizeStatus(path);
}

// The PEP and FC board configuration payloads: file types 7 up to highestType, chip types 25 and 27.
struct BoardPayload {
    const char* routine;
    const char* what;
    uint32_t highestType;
    uint32_t failure;
    SubsystemIds (*ids)(HXLDevice*);
    uint32_t (*update)(HXLDevice*, const char*, uint32_t, uint32_t);
    std::initializer_list<uint32_t> success;
};

uint32_t OfferBoardPayload(const BoardPayload& p, HXLDevice* device, const char* fileName, uint32_t fileType)
{
    constexpr uint32_t kLowestType = 7;
    if (device == nullptr || IsVirtualPort(device) != 0 || fileType < kLowestType || fileType > p.highestType ||
        !HasBoardConfigFiles(CoreGetRNXType(device)))
        return 0;
    if (RefuseInboxDriver(device, ""))
        return p.failure;
    char path[kPayloadPathSize];
    if (const uint32_t s = LocatePayload(device, fileName, p.ids(device), p.routine, p.what, p.failure, path); s != 0)
        return s;
    return MapResult(p.update(device, path, 0, fileType), p.success, p.failure);
}

}  // namespace

uint32_t FindMatchingPayloadFile(const char* fileName, char* path, uint32_t size, uint16_t ssdid, uint16_t ssvid)
{
    if (fileName == nullptr || path == nullptr || size == 0)
        return 0;
    char subfolder[16];
    std::snprintf(subfolder, sizeof subfolder, "x%04lXx%04lX", static_cast<unsigned long>(ssvid),
                  static_cast<unsigned long>(ssdid));
    // An empty second directory is skipped: it would make a path from the root of the drive.
    if (PayloadIn(GetDataDirectory(), subfolder, fileName, path, size) ||
        PayloadIn(GetAltDataDirectory(), subfolder, fileName, path, size)) {
        ZLOG_DEBUG("FindMatchingPayloadFile: found %s", path);
        return 1;
    }
    path[0] = '\0';
    return 0;
}

uint32_t UpdateFWPreloadTableToAllHBAs(HXLDevice* device)
{
    if (device == nullptr)
        return kBoardSkipped;
    const char* payload = PreloadPayloadOf(CoreGetRNXType(device));
    if (payload == nullptr)
        return 0;
    char path[kPayloadPathSize];
    if (const uint32_t s = LocatePayload(device, payload, ChipIds(device), "UpdateFWPreloadTableToAllHBAs",
                                         "Fw preload table update", kPreloadPayloadFailed, path);
        s != 0)
        return s;
    // Both sides of the record must come from this call: a side left from an earlier one never
    // decides an update.
    if (GetFwPreloadVersionFromAdapter(device) != 0 || GetFwPreloadVersionFromFile(device, path) != 0) {
        ZLOG_DEBUG("UpdateFWPreloadTableToAllHBAs: versions of HBA %d unreadable, nothing to do", InstanceOf(device));
        return 0;
    }
    if (CompareFwPreloadVersion() >= 0)
        return 0;
    return MapResult(UpdateAdapterFirmwareTableFromFile(device, path), {0}, kPreloadPayloadFailed);
}

uint32_t UpdatePEPBoardConfigFromFileToAllHBAs(HXLDevice* device, const char* fileName, uint32_t fileType)
{
    static const BoardPayload kPep{"UpdatePEPBoardConfigFromFileToAllHBAs", "PEP board config", 9, kPepNotUpdated,
                                   ChipIds, UpdateAdapterPEPBoardConfigFromFile,
                                   {0, kBoardAlreadyCurrent, kBoardSkipped, kBoardVersionsEqual}};
    return OfferBoardPayload(kPep, device, fileName, fileType);
}

uint32_t UpdateFCBoardConfigFromFileToAllHBAs(HXLDevice* device, const char* fileName, uint32_t fileType)
{
    static const BoardPayload kFc{"UpdateFCBoardConfigFromFileToAllHBAs", "FC board config update", 8,
                                  kFcBoardNotUpdated, NvramIds, UpdateAdapterFCBoardConfigFromFile,
                                  {0, kBoardAlreadyCurrent, kBoardSkipped}};
    return OfferBoardPayload(kFc, device, fileName, fileType);
}
