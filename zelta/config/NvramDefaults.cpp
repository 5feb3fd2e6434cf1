// A port's NVRAM back to its factory defaults. Up to chip type 26 the default image is the copy
// the adapter's BIOS region carries behind the marker "ME" + "RNX " (the image's own signature);
// it must be the port's own (its subsystem IDs) and is written through updateNVRam, which keeps
// the port's names. Chip type 27 keeps one default NVRAM region per port, validated and written
// through CoreUpdateNVRam, which activates it.
#include "config/NvramDefaults.h"

#include <cstring>
#include <iterator>
#include <memory>

#include "config/ConfigServices.h"
#include "config/MpiConfig.h"
#include "config/NvramAccess.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "CoreLog.h"
#include "diag/PortMessage.h"
#include "flash/FlashRecords.h"
#include "flash/FlashRegionIO.h"
#include "Preferences.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kWholeOptionRom = 262144;  // what is read when the layout says nothing
constexpr uint32_t kSmallImage = 256, kFullImage = 512;
constexpr uint32_t kInboxDriverFromChip = 12;
constexpr uint8_t kMarker[] = {'M', 'E', 'R', 'N', 'X', ' '};
constexpr uint32_t kAreaInMarker = 2;  // the default image begins with the marker's "RNX "
constexpr uint32_t kSsvidAt = 504, kSsdidAt = 506;
constexpr uint32_t kSsvidVariable = 127, kSsdidVariable = 128;
constexpr int32_t kKeepIdentityOnly = 1;
constexpr uint16_t kReload = 1;
constexpr int32_t kActivate = 1;

// The region whose BIOS carries the default image, by chip type.
struct BiosRegionRow {
    uint32_t FirstChip, LastChip, Region;
};
constexpr BiosRegionRow kBiosRegions[] = {{0, 7, 0xFF}, {8, 20, 7}, {21, 21, 0xA2}, {22, 25, 7}, {26, 26, 0xA2}};

uint32_t BiosRegionOf(uint32_t chip)
{
    for (const auto& row : kBiosRegions)
        if (chip >= row.FirstChip && chip <= row.LastChip)
            return row.Region;
    return 7;
}

// Chip type 27: the default NVRAM region of each physical port; other port numbers take port 1's.
constexpr uint32_t kPortDefaultRegions[] = {0x191, 0x193, 0x195, 0x197};

uint32_t PortDefaultRegion(uint32_t port)
{
    return port >= 1 && port <= std::size(kPortDefaultRegions) ? kPortDefaultRegions[port - 1] : kPortDefaultRegions[0];
}

bool Preferred() { return PrefGetIntValue(kSetDefaultPreference, 0) != 0; }

bool InboxDriver(const HXLDevice* device)
{
    char driver[sizeof device->DeviceDriverProperty.DriverVersion + 1] = {};
    std::memcpy(driver, device->DeviceDriverProperty.DriverVersion, sizeof device->DeviceDriverProperty.DriverVersion);
    return IsWindows2008InboxDriver(driver) != 0;
}

struct SubsystemIds {
    uint16_t Vendor = 0, Device = 0;
};

// The port's IDs as its current NVRAM holds them.
SubsystemIds PortIds(const HXLDevice* device)
{
    return {static_cast<uint16_t>(HXGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, kSsvidVariable)),
            static_cast<uint16_t>(HXGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, kSsdidVariable))};
}

// A default image's IDs: at bytes 504 to 507 of a 512-byte image; a 256-byte image keeps them where
// its own layout places variables 127 and 128.
SubsystemIds ImageIds(const HXLDevice* device, const uint8_t* image, uint32_t size)
{
    if (size < kFullImage)
        return {static_cast<uint16_t>(HXGetVariableValue(device->DeviceHandle, image, kSsvidVariable)),
                static_cast<uint16_t>(HXGetVariableValue(device->DeviceHandle, image, kSsdidVariable))};
    return {static_cast<uint16_t>(image[kSsvidAt] | image[kSsvidAt + 1] << 8),
            static_cast<uint16_t>(image[kSsdidAt] | image[kSsdidAt + 1] << 8)};
}

// The size to read of the BIOS region: the layout's size of it, the layout's largest region when
// it is not listed, the whole option ROM when the layout cannot be read.
uint32_t BiosRegionSize(const HXLDevice* device, uint32_t region, uint32_t* size)
{
    uint32_t status = HX_STATUS_SUCCESS;
    const std::unique_ptr<SFlashLayoutTable, void (*)(void*)> layout(FetchFlashLayout(device->DeviceHandle, &status),
                                                                     FreeFlashBuffer);
    if (layout == nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefault: Unable to get the OptionROM layout of HBA port %d (0x%x) (%s)!",
                        static_cast<int>(device->DeviceNumber), status, HXGetErrorString(status));
        return kDefaultsNoMemory;
    }
    if (status != HX_STATUS_SUCCESS) {
        *size = kWholeOptionRom;
    } else {
        DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefault: HXGetOptionROMLayout OK.");
        if (layout->Count == 0) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefault: No valid region found (%d)!!", 0);
            return kDefaultsRegionUnusable;
        }
        uint32_t largest = 0, listed = 0;
        bool found = false;
        for (uint32_t i = 0; i < layout->Count; ++i) {
            const HXLFlashLayoutEntry& e = layout->Entries[i];
            DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefault: Region No=0x%x Size=%d.", e.Region,
                            static_cast<int>(e.Size));
            if (e.Size > largest)
                largest = e.Size;
            if (e.Region == region) {
                found = true;
                listed = e.Size;
                DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefault: Size=%d.", static_cast<int>(listed));
                break;
            }
        }
        DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefault: Region Count=%d, Max Region Size=%d.",
                        static_cast<int>(layout->Count), static_cast<int>(largest));
        *size = found ? listed : largest;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefault: optROMSize = %d", static_cast<int>(*size));
    return 0;
}

// The default area behind the first marker whose area lies wholly inside the region; without one
// the image stays all zeros (whose IDs match no port).
void CopyDefaultArea(const uint8_t* region, uint32_t regionSize, uint8_t* image, uint32_t imageSize)
{
    for (uint32_t at = 0; uint64_t{at} + kAreaInMarker + imageSize <= regionSize; ++at) {
        if (std::memcmp(region + at, kMarker, sizeof kMarker) != 0)
            continue;
        const uint32_t area = at + kAreaInMarker;
        DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefault: Copying BIOS nvram default area starting at offset 0x%x (%d)...",
                        area, static_cast<int>(area));
        std::memcpy(image, region + area, imageSize);
        return;
    }
}

// Reads the BIOS region and takes the default image from it: 0, 36 or 115.
uint32_t ReadBiosDefault(HXLDevice* device, uint32_t region, uint32_t regionSize, uint8_t* image, uint32_t imageSize)
{
    if (regionSize == 0)
        return kDefaultsRegionUnusable;
    ConfigRegionBytes bytes;
    bytes.Bytes.reset(static_cast<uint8_t*>(CoreMallocZero(regionSize)));
    if (bytes.Bytes == nullptr)
        return kDefaultsNoMemory;
    if (HXGetOptionRomEx(device->DeviceHandle, 0, bytes.Bytes.get(), regionSize, region) != HX_STATUS_SUCCESS)
        return kDefaultsRegionUnusable;
    CopyDefaultArea(bytes.Bytes.get(), regionSize, image, imageSize);
    return 0;
}

bool SameIds(const SubsystemIds& port, const SubsystemIds& image)
{
    CoreLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefault: HBA nvram ssvid=0x%04x  BIOS nvram ssvid=0x%04x", port.Vendor,
                   image.Vendor);
    CoreLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefault: HBA nvram ssdid=0x%04x BIOS nvram ssdid=0x%04x", port.Device,
                   image.Device);
    if (port.Vendor == image.Vendor && port.Device == image.Device)
        return true;
    CoreLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefault: subsystem device/vendor id mismatched!");
    return false;
}

void ReportRestored(const HXLDevice* device, uint32_t status, const char* model)
{
    const unsigned long instance = device->DeviceNumber;
    const PortModelText node(device);
    switch (status) {
    case 0:
        if (GetNVRAMActivatedFlag() != 0) {
            PrintMessageF("HBA Parameters Restore Defaults Complete. Changes have been saved to HBA %lu.", instance);
        } else {
            PrintMessageF("HBA Parameters Restore Defaults Complete. Changes have been saved to HBA %lu and a reboot is "
                          "required.",
                          instance);
            SetNVRAMActivatedFlag(0);
        }
        break;
    case kDefaultsWrittenNeedsReboot: PrintMessage(""); break;
    case kDefaultsNoDevice: PrintMessageF("Adapter not found!"); break;
    case kDefaultsIdMismatch: PrintMessageF("HBA %lu (%s) subsystem vendor/device id mismatched!", instance, model); break;
    case kNvramNotReadBack: PrintMessageF("Unable to retrieve HBA parameters of HBA %lu (%s)!", instance, node.Text); break;
    case kDefaultsNoMemory: PrintMessageF("Unable to allocate memory!"); break;
    case kDefaultsInboxDriver: PrintMessageF("Command aborted (Unsupported OS or driver)!"); break;
    case kDefaultsNotAllowed: PrintMessageF("This feature is not supported with HBA %lu (%s)!", instance, model); break;
    default: PrintMessageF("Unable to restore defaults settings of HBA %lu (%s)!", instance, node.Text); break;
    }
}

// The entry's answer for a result of the restore.
uint32_t FinalStatus(uint32_t status)
{
    switch (status) {
    case 0:
    case kDefaultsWrittenNeedsReboot: return 0;
    case kDefaultsNoDevice:
    case kDefaultsIdMismatch:
    case kNvramNotReadBack:
    case kDefaultsNoMemory:
    case kDefaultsInboxDriver:
    case kDefaultsNotAllowed:
    case kDefaultsNotRestored: return status;
    default: return kDefaultsNotRestored;
    }
}

}  // namespace

uint32_t RestoreDefaultNVRAM(HXLDevice* device)
{
    uint32_t result = 0;
    if (device == nullptr) {
        PrintMessage("");
        result = kDefaultsNoDevice;
    } else if (IsVirtualPort(device) != 0) {
        TellAboutPortName("Option not supported with NPIV port (WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", device);
        result = kPortVirtual;
    } else if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        TellAboutPort("Command not supported when adapter port in maintenance mode (HBA %lu - %s)!", device);
        result = kPortInMaintenance;
    } else if (CoreGetRNXType(device) >= kInboxDriverFromChip && RefuseInboxDriver(device, "SetAdapterNVRAM: ")) {
        result = kDefaultsInboxDriver;
    } else {
        char model[32] = {};
        MpiModelName(device, model, sizeof model);
        const uint32_t status = RestoreNVRAMDefault(device);
        ReportRestored(device, status, model);
        result = FinalStatus(status);
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreDefaultNVRAM: returned %d", static_cast<int>(result));
    return result;
}

uint32_t RestoreNVRAMDefault(HXLDevice* device)
{
    if (device == nullptr)
        return kDefaultsNoDevice;
    char model[32] = {};
    MpiModelName(device, model, sizeof model);
    const SubsystemIds port = PortIds(device);
    DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefault: subsystemvendorid=0x%04x", port.Vendor);
    DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefault: subsystemdeviceid=0x%04x", port.Device);

    const uint32_t chip = CoreGetRNXType(device);
    const uint32_t region = BiosRegionOf(chip);
    uint32_t imageSize = kSmallImage;
    uint32_t regionSize = kWholeOptionRom;
    if (chip <= 7) {
        if (!Preferred())
            return kDefaultsNotAllowed;
    } else {
        if (IsGlasswingAdapter(device) != 0 && !Preferred())
            return kDefaultsNotAllowed;
        if (chip == kChipTypeTuro)
            return RestoreNVRAMDefaultFromFlash(device);
        if (chip >= kInboxDriverFromChip && InboxDriver(device))
            return kDefaultsInboxDriver;
        DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefault: uBiosRegion = 0x%x", region);
        imageSize = kFullImage;
        if (const uint32_t status = BiosRegionSize(device, region, &regionSize); status != 0)
            return status;
    }

    uint8_t image[kFullImage] = {};
    if (const uint32_t status = ReadBiosDefault(device, region, regionSize, image, imageSize); status != 0)
        return status;
    if (!SameIds(port, ImageIds(device, image, imageSize)))
        return kDefaultsIdMismatch;
    PrintMessageF("Restoring default nvram settings of HBA %lu - %s. Please wait...",
                  static_cast<unsigned long>(device->DeviceNumber), model);
    return updateNVRam(device, image, imageSize, kKeepIdentityOnly, kReload, NvramImageOrigin::Elsewhere);
}

uint32_t RestoreNVRAMDefaultFromFlash(HXLDevice* device)
{
    if (device == nullptr)
        return kDefaultsNoDevice;
    if (CoreGetRNXType(device) < kChipTypeTuro) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefaultFromFlash: Unsupported HBA!");
        return kDefaultsNotAllowed;
    }
    // A port the adapter list does not hold has no known number: it would take port 1's region,
    // names included.
    uint32_t portNumber = 0;
    if (!FindPortIndex(device, &portNumber))
        return kDefaultsNoDevice;
    DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefaultFromFlash: HBA port %ld", static_cast<long>(portNumber));
    const uint32_t region = PortDefaultRegion(portNumber);
    ConfigRegionBytes bytes;
    RegionStep failedAt = RegionStep::Size;
    const uint32_t read = ReadConfigRegion(device, region, &bytes, &failedAt);
    DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefaultFromFlash: uRegion = 0x%x size=0x%x", region, bytes.Size);
    if ((read != 0 && failedAt == RegionStep::Size) || bytes.Size == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefaultFromFlash: Unable to get flash layout/size of region 0x%x",
                        region);
        // A region without room holds no default image: nothing is written.
        return read != 0 && failedAt == RegionStep::Size ? read : kDefaultsRegionUnusable;
    }
    if (read != 0) {
        if (failedAt == RegionStep::Memory)
            DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefaultFromFlash: Unable to get flash data of region 0x%x",
                            region);
        else
            DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefaultFromFlash: Memory error!");
        return kDefaultsNoMemory;
    }
    // The image is the region's first 512 bytes, zero-filled past a smaller region.
    uint8_t image[kFullImage] = {};
    std::memcpy(image, bytes.Bytes.get(), bytes.Size < kFullImage ? bytes.Size : kFullImage);
    if (ValidateNvramData(device, image, kFullImage) != 0)
        return kDefaultsNotRestored;

    PrintMessageF("Restoring default nvram settings of HBA %lu - %s. Please wait...",
                  static_cast<unsigned long>(device->DeviceNumber), PortModelText(device).Text);
    DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefaultFromFlash: uActivate=%d", kActivate);
    const int32_t written = CoreUpdateNVRam(device, image, kFullImage, kActivate);
    uint32_t result = kDefaultsNotRestored;
    if (written == 0 || written == 51 || written == 50) {
        // The adapter holds the image now; so does the record, for the next writer to start from.
        std::memcpy(device->DeviceCurrentNVRAM, image, kFullImage);
        SetNVRAMActivatedFlag(written == 50 ? 0 : 1);
        result = written == 50 ? kDefaultsWrittenNeedsReboot : 0;
    } else {
        SetNVRAMActivatedFlag(0);
        // The write may have gone through before a later step failed: the record takes what the
        // adapter holds, so the next writer does not start from a stale image.
        PostVerifyHBAParameter(device);
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "RestoreNVRAMDefaultFromFlash: returned %d", static_cast<int>(result));
    return result;
}

uint32_t ValidateNvramData(HXLDevice* device, const uint8_t* image, uint32_t size)
{
    if (device == nullptr)
        return kDefaultsNoDevice;
    const uint32_t handle = device->DeviceHandle;
    DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateNvramData: HBA subsystemvendorid=0x%04x subsystemdeviceid=0x%04x",
                    HXGetVariableValue(handle, device->DeviceCurrentNVRAM, kSsvidVariable),
                    HXGetVariableValue(handle, device->DeviceCurrentNVRAM, kSsdidVariable));
    if (image == nullptr || size == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateNvramData: Invalid NVRAM signature/data (Error=%d)!", 8);
        return kDefaultsInvalidImage;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateNvramData: default ssvid0=0x%04x ssdid0=0x%04x ssvid1=0x%04x ssdid1=0x%04x",
                    HXGetVariableValue(handle, image, 125), HXGetVariableValue(handle, image, 126),
                    HXGetVariableValue(handle, image, kSsvidVariable), HXGetVariableValue(handle, image, kSsdidVariable));
    uint8_t wwnn[8], wwpn[8];
    for (uint32_t i = 0; i < 8; ++i) {
        wwnn[i] = static_cast<uint8_t>(HXGetVariableValue(handle, image, 35 + i));
        wwpn[i] = static_cast<uint8_t>(HXGetVariableValue(handle, image, 24 + i));
    }
    DebugLogMessage(LOG_LEVEL_DEBUG,
                    "ValidateNvramData: default WWNN=%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x "
                    "WWPN=%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
                    wwnn[0], wwnn[1], wwnn[2], wwnn[3], wwnn[4], wwnn[5], wwnn[6], wwnn[7], wwpn[0], wwpn[1], wwpn[2],
                    wwpn[3], wwpn[4], wwpn[5], wwpn[6], wwpn[7]);
    if (!CoreIsValidNvram(device, image, size)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateNvramData: Invalid NVRAM signature/data (Error=%d)!", 8);
        return kDefaultsInvalidImage;
    }
    return 0;
}
