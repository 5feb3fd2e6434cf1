// Families 1 and 8 (the older FC chips): a combined option-ROM image, checked and patched for
// the adapter, written region by region in layout order. A failed write puts back what the
// regions held before, so the adapter keeps its old image whole.
#include <cstring>
#include <memory>
#include <vector>

#include "CoreLog.h"
#include "KCLIUtils.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/PortModelText.h"
#include "flash/BiosImage.h"
#include "flash/FirmwareFile.h"
#include "flash/FlashRegionIO.h"
#include "flash/FlashUpdate.h"
#include "flash/FlashUpdateSteps.h"
#include "flash/OptionROMRequest.h"
#include "flash/UpdateMessage.h"
#include "vnhxl.h"
#include "winplat/winplat.h"

namespace {

constexpr uint32_t kFirmwareOffset = 0x80000;
constexpr uint32_t kEdcOffset = 0xC0000;
constexpr uint32_t kEdcSize = 0x20000;
constexpr uint32_t kRegionBootFirmware = 5;
constexpr uint32_t kRegionEdc = 18;
constexpr uint32_t kLayoutUnreadable = 37;
constexpr uint32_t kCombinedImageSize = 0x100000;
constexpr uint32_t kFirmwareFileLimit = 0x40000;
constexpr uint32_t kBootCodeFileSize = 0x40000;
constexpr uint32_t kChipTypeRegionMessages = 8;


// The writer of the older chips: the application entry when the API offers it.
RegionWriteCall FindRegionWriter()
{
    WinHModule module = WinGetModuleHandle("vnhxl.dll");
    void* app = module != nullptr ? WinGetProcAddress(module, "HXAppUpdateOptionRomEx") : nullptr;
    return app != nullptr ? reinterpret_cast<RegionWriteCall>(app) : HXUpdateOptionRomEx;
}

bool ContainsAny(const char* text, std::initializer_list<const char*> parts)
{
    for (const char* p : parts)
        if (std::strstr(text, p) != nullptr)
            return true;
    return false;
}

}  // namespace

uint32_t validateUpdateMultibootOptionROM(uint16_t ssdid, uint16_t ssvid, MutableImageView image, uint32_t imageSize,
                                          const char* modelName, uint16_t deviceId, uint32_t fcodeFlag)
{
    const OptionRomChipText chip = MakeOptionRomChipText(ssdid, ssvid, deviceId);
    UserOptionROMRequest* request = getUserOptionROMRequest();
    uint32_t region = request != nullptr ? request->Region : kRequestRegionAll;
    if (region == kRequestRegionOptionRom)
        region = kRequestRegionAll;
    const MutableImageView bounded = image.Sub(0, std::min<size_t>(imageSize, image.size()));
    if (region == kRequestRegionFirmware) {
        if (imageSize > kFirmwareFileLimit)
            return kRequestFirmwareTooLarge;
        return validateFirmware(bounded, chip.text, 1);
    }
    if (region == kRequestRegionBootCode) {
        if (imageSize != kBootCodeFileSize)
            return kRequestBootCodeTooLarge;
    } else {
        if (region == kRequestRegionAll && imageSize != kCombinedImageSize && ContainsAny(chip.text, {"C3", "D3", "C8", "B3"}))
            return kUpdateWrongSize;
        region = kRequestRegionAll;
    }
    if (request != nullptr)
        request->Region = region;
    return CheckAndPatchOptionRomChain(bounded, ssdid, ssvid, modelName, deviceId, fcodeFlag, kBiosWrongAdapter, false);
}

bool PlanOptionRomRegionWrites(const SFlashLayoutTable* layout, uint32_t request, uint32_t bufferSize, bool edcImage,
                               std::vector<PlannedRegionWrite>* plan)
{
    plan->clear();
    for (uint32_t i = 0; layout != nullptr && i < layout->Count; ++i) {
        const uint32_t code = layout->Entries[i].Region;
        const uint32_t size = layout->Entries[i].Size;
        if (request == kRequestRegionAll) {
            if (code == kRequestRegionBootCode || code == kRegionBootFirmware)
                plan->push_back({code, 0, size});
            else if (code == kRequestRegionFirmware)
                plan->push_back({code, kFirmwareOffset, size});
            else if (code == kRegionEdc && edcImage)
                plan->push_back({code, kEdcOffset, size});
        } else if (code == request) {
            plan->push_back({code, 0, bufferSize});
        }
    }
    for (const PlannedRegionWrite& w : *plan)
        if (uint64_t{w.offset} + w.size > bufferSize) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "OptionROMRegionUpdate: region 0x%x of 0x%x bytes at 0x%x passes 0x%x",
                            w.region, w.size, w.offset, bufferSize);
            return false;
        }
    return true;
}

uint32_t OptionROMRegionUpdate(HXLDevice* device, const char* fileName)
{
    const RegionWriteCall writer = FindRegionWriter();
    const bool appWriter = writer != HXUpdateOptionRomEx;
    UpdateMessage message;
    uint32_t status = 0;
    auto finish = [&]() {
        message.Send();
        DebugLogMessage(LOG_LEVEL_DEBUG, "OptionROMRegionUpdate: exit with status %d.", static_cast<int32_t>(status));
        return status;
    };
    if (device == nullptr) {
        message.Set("Adapter not found!");
        status = kUpdateNoDevice;
        return finish();
    }
    if (IsVirtualPort(device) != 0) {
        status = RefuseVirtualPortUpdate(device, message);
        return finish();
    }
    char model[32] = {};
    BuildFlashDisplayModel(device, model, sizeof model);
    const unsigned long instance = device->DeviceNumber;
    const uint32_t handle = device->DeviceHandle;
    const uint16_t ssdid = NvramSubsystemId(device, kVariableSsdid, device->DeviceChipProperty.SubSystemId);
    const uint16_t ssvid = NvramSubsystemId(device, kVariableSsvid, device->DeviceChipProperty.SubVendorId);
    const char* file = fileName != nullptr ? fileName : "";

    int64_t fileBytes = 0;
    if (const int32_t sized = getFileSize(fileName, &fileBytes); sized != 0) {
        if (sized == 1) {
            message.Set("Unable to open boot/multi-boot image file (%s)!", file);
            status = 1;
        } else {
            message.Set("Selected file (%s) appears to be corrupted!", file);
            status = kUpdateCorruptFile;
        }
        return finish();
    }
    auto wrongSize = [&]() {
        message.Set("%s is not an acceptable flash data file for HBA %lu (%s), wrong size and wrong file for this "
                    "specific adapter!!",
                    file, instance, model);
        status = kUpdateWrongSize;
        return finish();
    };
    if (fileBytes > 0x7FFFFFFF)
        return wrongSize();
    uint32_t imageSize = static_cast<uint32_t>(fileBytes);
    FlashBuffer image = NewFlashBuffer(imageSize);
    if (!image) {
        message.Set("Unable to allocate memory for read buffer!");
        status = kUpdateNoMemory;
        return finish();
    }
    if (imageSize != 0 && ValidateOptionROMFile(fileName, image.get(), &imageSize) != 0) {
        message.Set("Unable to open boot/multi-boot image file (%s)!", file);
        status = 1;
        return finish();
    }

    uint32_t layoutStatus = HX_STATUS_FAILED;
    FlashLayout layout(FetchFlashLayout(handle, &layoutStatus));
    if (!layout) {
        status = kUpdateNoMemory;
        return finish();
    }
    if (layoutStatus != HX_STATUS_SUCCESS) {
        message.Set("Unable to retrieve flash update layout table of HBA %lu (Error=%ld)!", instance,
                    static_cast<long>(layoutStatus));
        status = kLayoutUnreadable;
        return finish();
    }
    if (layout->Count == 0) {
        message.Set("Specified flash update region is invalid!");
        status = kLayoutUnreadable;
        return finish();
    }
    const uint32_t region = RequestRegion();
    uint32_t maxSize = 0;
    if (!FindLayoutRegion(layout.get(), region, &maxSize) || maxSize < 1 || imageSize > maxSize)
        return wrongSize();
    const bool edcImage = IsEdcImageAdapter(device) != 0;
    FlashBuffer work = NewFlashBuffer(maxSize);
    FlashBuffer previous = NewFlashBuffer(maxSize);
    if (!work || !previous) {
        status = kUpdateNoMemory;
        return finish();
    }

    uint32_t validation = validateUpdateMultibootOptionROM(ssdid, ssvid, MutableImageView(image.get(), imageSize),
                                                           imageSize, PortModelText(device).Text,
                                                           device->DeviceChipProperty.DeviceId, 0);
    const ImageView imageView(image.get(), imageSize);
    // The EDC adapter's files carry the EDC signature whatever region they are for.
    if ((validation == 0 || validation == kFirmwareFileValid) && edcImage &&
        (!imageView.Equals(kEdcOffset, "VEDC") || !imageView.Contains(kEdcOffset, kEdcSize)))
        validation = kUpdateWrongSize;

    switch (validation) {
    case 0:
    case kFirmwareFileValid:
        break;
    case 11:
        message.Set("Incorrect flash image for HBA %lu (%s)(SSDID/SSVID mismatched)!", instance, model);
        break;
    case 12:
    case 25:
    case 29:
        message.Set("Flash image file has invalid checksum!");
        break;
    case 22:
        message.Set("Boot/Multi-boot image file %s does not have valid signature header!", file);
        break;
    case 23:
        message.Set("Boot/Multi-boot image file %s does not have valid signature data!", file);
        break;
    case 27:
    case 30:
        message.Set("%s is not an acceptable flash FW file for HBA %lu (%s), wrong size and wrong file for this "
                    "specific adapter!",
                    file, instance, model);
        break;
    case 31:
        message.Set("%s is not an acceptable flash boot code file HBA %lu (%s), wrong size and wrong file for this "
                    "specific adapter!",
                    file, instance, model);
        break;
    case kUpdateWrongSize:
        return wrongSize();
    default:
        message.Set("Incorrect flash image for HBA %lu (%s)(ssdid=0x%x ssvid=0x%x)!", instance, model, unsigned{ssdid},
                    unsigned{ssvid});
        break;
    }
    if (validation != 0 && validation != kFirmwareFileValid) {
        status = validation;
        return finish();
    }

    const uint32_t request = getUserOptionROMRequest() != nullptr ? getUserOptionROMRequest()->Region : region;
    std::vector<PlannedRegionWrite> plan;
    if (!PlanOptionRomRegionWrites(layout.get(), request, maxSize, edcImage, &plan))
        return wrongSize();
    // The EDC firmware goes through the second write entry when the application one is missing.
    auto writeOf = [&](const PlannedRegionWrite& w) { return w.region == kRegionEdc && !appWriter ? HXUpdateOptionRomEx2 : writer; };

    if (CoreGetRNXType(device) >= kChipTypeRegionMessages && IsMultiPortAdapter(device) != 0)
        message.Set("Updating Flash on HBA port(s) - %s. Please wait...", model);
    else
        message.Set("Updating Flash on HBA %lu - %8s. Please wait...", instance, model);
    // What the region holds now: kept for the put-back, and under the image in the working buffer.
    if (getHBAOptionROMInfos(device, previous.get(), maxSize, region) != 0) {
        message.Set("Flash update failed with HBA %lu. Error 0x%lx (%s)!", instance, 0x25ul, "region unreadable");
        status = kUpdateFailed;
        return finish();
    }
    std::memcpy(work.get(), previous.get(), maxSize);
    std::memcpy(work.get(), image.get(), imageSize);
    if (!appWriter && edcImage && request == kRequestRegionAll) {
        for (const PlannedRegionWrite& w : plan)
            if (w.region == kRegionEdc) {
                const uint32_t read =
                    ReadRegionWithRetries(handle, work.get() + kEdcOffset, w.size, kRegionEdc, "OptionROMRegionUpdate");
                if (read != HX_STATUS_SUCCESS) {
                    message.Set("Flash update failed with HBA %lu. Error 0x%lx (%s)!", instance,
                                static_cast<unsigned long>(read), HXGetErrorString(read));
                    status = kUpdateFailed;
                    return finish();
                }
                std::memcpy(work.get() + kEdcOffset, image.get() + kEdcOffset, std::min(kEdcSize, w.size));
            }
    }

    uint32_t last = HX_STATUS_FAILED;
    size_t written = 0;
    for (; written < plan.size(); ++written) {
        const PlannedRegionWrite& w = plan[written];
        last = WriteRegionOnce(writeOf(w), handle, 0, work.get() + w.offset, w.size, w.region,
                               "OptionROMRegionUpdate");
        if (last != HX_STATUS_SUCCESS && last != HX_STATUS_WRITTEN_NO_RESET)
            break;
    }
    if (written == plan.size() && written > 0) {
        if (last == HX_STATUS_SUCCESS) {
            message.Set(CoreGetRNXType(device) >= kChipTypeRegionMessages && IsMultiPortAdapter(device) != 0
                            ? "Flash update complete. Changes have been saved to adapter."
                            : "Flash update complete. Changes have been saved to adapter(s).");
            status = 0;
        } else {
            message.Set("Flash update complete. You must reboot in order for the changes to become effective.");
            status = kUpdateRebootRequired;
        }
        return finish();
    }
    // Put back every region the walk reached, the failed one included: it may hold part of the
    // new image. A region that could not be put back leaves the image partly written.
    bool partlyWritten = false;
    for (size_t i = 0; i <= written && i < plan.size(); ++i) {
        const PlannedRegionWrite& w = plan[i];
        const bool reached = i < written || WriteMayHaveChanged(last);
        if (!reached)
            continue;
        const uint32_t restored = WriteRegionOnce(writeOf(w), handle, 0, previous.get() + w.offset, w.size,
                                                  w.region, "OptionROMRegionUpdate");
        DebugLogMessage(LOG_LEVEL_DEBUG, "OptionROMRegionUpdate: region 0x%x put back: 0x%x", w.region, restored);
        if (restored != HX_STATUS_SUCCESS && restored != HX_STATUS_WRITTEN_NO_RESET)
            partlyWritten = true;
    }
    message.Set("Flash update failed with HBA %lu. Error 0x%lx (%s)!", instance, static_cast<unsigned long>(last),
                HXGetErrorString(last));
    NamePartlyWrittenImage(message, partlyWritten);
    status = kUpdateFailed;
    return finish();
}
