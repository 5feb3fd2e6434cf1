// One firmware region written from a bare firmware file: the FC RISC firmware (region 1, or 2 for
// the second set) or the FCoE firmware (region 164), laid over the region's current bytes.
#include <cstring>

#include "CoreLog.h"
#include "Paths.h"
#include "core/CoreChip.h"
#include "flash/FlashUpdate.h"
#include "flash/FlashUpdateSteps.h"
#include "flash/ImageComponents.h"
#include "flash/TamsoFlashUpdate.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kRegionFCoEFirmware = 164;
constexpr uint32_t kFCoEFileLimit = 524288;
constexpr uint32_t kFileTooLarge = 27;
constexpr uint32_t kFirmwareValid = 28;
constexpr uint32_t kFirmwareInvalid = 30;
constexpr uint32_t kLayoutUnreadable = 37;
constexpr uint32_t kRegionUnreadable = 36;
constexpr uint32_t kFCoEWriteFailed = 461;

}  // namespace

uint32_t VMFGFlashRegionUpdate(HXLDevice* device, const char* fileName, uint32_t region)
{
    bool partlyWritten = false;
    return VMFGFlashRegionUpdate(device, fileName, region, &partlyWritten);
}

uint32_t VMFGFlashRegionUpdate(HXLDevice* device, const char* fileName, uint32_t region, bool* partlyWritten)
{
    *partlyWritten = false;
    UpdateMessage message;
    uint32_t status = 0;
    auto finish = [&](uint32_t code) {
        status = code;
        message.Send();
        DebugLogMessage(LOG_LEVEL_DEBUG, "VMFGFlashRegionUpdate: exit with status %d.", static_cast<int32_t>(status));
        return status;
    };
    if (device == nullptr) {
        message.Set("Adapter not found!");
        return finish(kUpdateNoDevice);
    }
    const unsigned long instance = device->DeviceNumber;
    char model[32] = {};
    BuildFlashDisplayModel(device, model, sizeof model);
    const char* name = fileName != nullptr ? fileName : "";
    // A bare firmware file, read as it is: no package wrapper is looked for.
    ImageFile file;
    uint8_t* bytes = nullptr;
    const int32_t read =
        fileName != nullptr ? CoreReadFileToBuffer(&bytes, MapCallerPath(fileName).c_str(), &file.size) : -1;
    file.bytes.reset(bytes);
    if (read != 0)
        return finish(static_cast<uint32_t>(read));
    DebugLogMessage(LOG_LEVEL_DEBUG, "VMFGFlashRegionUpdate: File=%s size=%d", name, static_cast<int32_t>(file.size));

    SFlashLayoutTable* table = nullptr;
    uint32_t regionSize = 0;
    const int32_t layoutStatus = GetOptionRomLayout(device, &table, region, &regionSize);
    FlashLayout layout(table);
    if (layoutStatus != 0) {
        message.Set("Unable to retrieve flash update layout table of HBA %lu (Error=%ld)!", instance,
                    static_cast<long>(layoutStatus));
        return finish(kLayoutUnreadable);
    }
    if (!FindLayoutRegion(layout.get(), region, &regionSize) || regionSize == 0) {
        message.Set("Unable to retrieve firmware area data of HBA %lu (%s)!", instance, model);
        return finish(kRegionUnreadable);
    }
    // The file is laid over the region: one larger than the region is no firmware for it.
    if (file.size > regionSize || (region == kRegionFCoEFirmware && file.size > kFCoEFileLimit)) {
        message.Set("%s is not an acceptable flash FW file for HBA %lu (%s), wrong size and wrong file for this "
                    "specific adapter!",
                    name, instance, model);
        return finish(kFileTooLarge);
    }
    FlashBuffer buffer = NewFlashBuffer(regionSize);
    if (!buffer) {
        message.Set("Unable to allocate memory!");
        return finish(kUpdateNoMemory);
    }
    // The bytes behind the file are written back as read.
    if (ReadRegionSteadily(device, region, buffer.get(), regionSize) != 0) {
        message.Set("Unable to retrieve current option rom region of this HBA %lu (%s)!", instance, model);
        return finish(kRegionUnreadable);
    }
    FlashBuffer old = NewFlashBuffer(regionSize);
    if (!old) {
        message.Set("Unable to allocate memory!");
        return finish(kUpdateNoMemory);
    }
    std::memcpy(old.get(), buffer.get(), regionSize);
    // A region whose new bytes are not confirmed gets its old ones back, so that a failure always
    // leaves the adapter with the firmware it had.
    auto restore = [&]() {
        const uint32_t put = region == kRegionFCoEFirmware
                                 ? AppUpdateOptionRomEx(device, old.get(), region, regionSize, 0)
                                 : AppUpdateOptionRomEx2(device, old.get(), region, regionSize, 0);
        if ((put != HX_STATUS_SUCCESS && put != HX_STATUS_WRITTEN_NO_RESET) ||
            CoreCheckOptionRomData(device, region, regionSize, old.get(), regionSize) != 0) {
            DebugLogMessage(LOG_LEVEL_WARNING, "VMFGFlashRegionUpdate: region 0x%x could not be put back", region);
            *partlyWritten = true;
        }
    };
    // A failed write may have left part of the new bytes: the old ones go back too.
    auto writeFailed = [&](uint32_t answer) {
        if (WriteMayHaveChanged(answer))
            restore();
    };
    // A write the API answered counts once the region reads back as written.
    auto readsBack = [&](uint32_t failure) -> uint32_t {
        if (CoreCheckOptionRomData(device, region, regionSize, buffer.get(), regionSize) == 0)
            return 0;
        message.Set("Failed");
        restore();
        return failure;
    };
    const uint32_t chip = CoreGetRNXType(device);
    SImageComponentVersions versions{};
    if (ValidateRiscFirmwareGeneric(file.view(), &versions, GetSingleRegionFirmwareAttribute(chip, region)) !=
        kFirmwareValid)
        return finish(kFirmwareInvalid);
    std::memcpy(buffer.get(), file.bytes.get(), file.size);

    if (region == kRegionFCoEFirmware) {
        const uint32_t written = AppUpdateOptionRomEx(device, buffer.get(), region, regionSize, 0);
        if (written != HX_STATUS_SUCCESS && written != HX_STATUS_WRITTEN_NO_RESET) {
            message.Set("Flash update failed with HBA %lu. Error 0x%lx (%s)!", instance,
                        static_cast<unsigned long>(written), HXGetErrorString(written));
            writeFailed(written);
            return finish(kFCoEWriteFailed);
        }
        return finish(readsBack(kFCoEWriteFailed));
    }

    auto write = [&]() -> uint32_t {
        const uint32_t written = AppUpdateOptionRomEx2(device, buffer.get(), region, regionSize, 0);
        if (written == HX_STATUS_SUCCESS || written == HX_STATUS_WRITTEN_NO_RESET) {
            const uint32_t checked = readsBack(kTamsoFirmwareFailed);
            return checked != 0 ? checked : (written == HX_STATUS_SUCCESS ? 0 : kUpdateRebootRequired);
        }
        message.Set("Flash update failed with HBA %lu. Error 0x%lx (%s)!", instance, static_cast<unsigned long>(written),
                    HXGetErrorString(written));
        writeFailed(written);
        return kTamsoFirmwareFailed;
    };
    if (chip < kChipTypeTamso)
        return finish(write());
    uint32_t session = 0;
    const uint32_t started = HXStartFlashUpdate(device->DeviceHandle, 0, &session);
    if (started != HX_STATUS_SUCCESS && started != HX_STATUS_WRITTEN_NO_RESET) {
        message.Set("Flash update session in progress, please wait %lu minutes and try again.", 15ul);
        return finish(kSessionInProgress);
    }
    status = write();
    const uint32_t ended = HXEndFlashUpdate(device->DeviceHandle, 0, session);
    if (ended != HX_STATUS_SUCCESS) {
        message.Set("Flash update failed with HBA %lu. Error 0x%lx (%s)!", instance, static_cast<unsigned long>(ended),
                    HXGetErrorString(ended));
        // The failure is reported: the region must not hold what it reports as not done.
        if (status == 0 || status == kUpdateRebootRequired)
            restore();
        return finish(kTamsoFirmwareFailed);
    }
    return finish(status);
}
