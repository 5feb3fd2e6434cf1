// The flash update of the oldest FC chips: the whole option-ROM file, checked and patched for
// the adapter, written in one call.
#include <cstdio>
#include <memory>

#include "CoreLog.h"
#include "Paths.h"
#include "core/AdapterIdentity.h"
#include "core/PortModelText.h"
#include "flash/BiosImage.h"
#include "flash/FirmwareFile.h"
#include "flash/FlashUpdate.h"
#include "flash/OptionROMRequest.h"
#include "flash/PciExpansionRom.h"
#include "flash/UpdateMessage.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kOptionRomBufferSize = 0x20000;
constexpr size_t kCountChunk = 64 * 1024;
constexpr uint32_t kFileOpenFailed = 1;
constexpr uint32_t kFileReadError = 2;
constexpr uint32_t kFileTooLarge = 6;
constexpr uint32_t kHeaderUnreadable = 25;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenImage(const char* fileName)
{
    return File(fileName != nullptr ? std::fopen(MapCallerPath(fileName).c_str(), "rb") : nullptr);
}

struct BufferFree {
    void operator()(uint8_t* b) const { CoreFree(b); }
};

}  // namespace

uint32_t ValidateOptionROMFile(const char* fileName, uint8_t* buffer, uint32_t* size)
{
    File file = OpenImage(fileName);
    if (!file || buffer == nullptr || size == nullptr)
        return kFileOpenFailed;
    // Counted in chunks first: nothing lands in the buffer unless the whole file fits.
    uint64_t total = 0;
    auto chunk = std::make_unique<uint8_t[]>(kCountChunk);
    for (size_t got; (got = std::fread(chunk.get(), 1, kCountChunk, file.get())) > 0;)
        total += got;
    if (std::ferror(file.get()))
        return kFileReadError;
    if (total > *size)
        return kFileTooLarge;
    std::rewind(file.get());
    const auto bytes = static_cast<size_t>(total);
    if (std::fread(buffer, 1, bytes, file.get()) != bytes)
        return kFileReadError;
    *size = static_cast<uint32_t>(total);
    return 0;
}

uint32_t ValidateUpdateOptionROM(std::FILE* file, uint16_t ssdid, uint16_t ssvid, uint8_t* buffer, uint32_t size,
                                 const char* modelName, uint16_t deviceId, uint32_t fcodeFlag)
{
    // A firmware file is checked as firmware before its boot images.
    if (const UserOptionROMRequest* request = getUserOptionROMRequest();
        request != nullptr && request->Region == kRequestRegionFirmware) {
        const OptionRomChipText chip = MakeOptionRomChipText(ssdid, ssvid, deviceId);
        const uint32_t firmware = validateFirmware(ImageView(buffer, size), chip.text, 1);
        if (firmware == kFirmwareFileBadChecksum || firmware == kFirmwareFileWrongImage || firmware == kFirmwareFileValid)
            return firmware;
    }
    uint8_t header[32] = {};
    uint8_t data[32] = {};
    const uint32_t read = ReadPciHeaderAndDataFromFile(file, header, data, 0);
    uint32_t status = kHeaderUnreadable;
    if (read != 0)
        status = CheckAndPatchOptionRomChain(MutableImageView(buffer, size), ssdid, ssvid, modelName, deviceId,
                                             fcodeFlag, read, true);
    DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateUpdateOptionROM: return %d!", static_cast<int32_t>(status));
    return status;
}

uint32_t DoStdBiosUpdate(HXLDevice* device, const char* fileName)
{
    UpdateMessage message;
    if (device == nullptr) {
        message.Set("Adapter not found!");
        message.Send();
        return kUpdateNoDevice;
    }
    char model[32] = {};
    BuildFlashDisplayModel(device, model, sizeof model);
    const unsigned long instance = device->DeviceNumber;
    const uint16_t ssdid = device->DeviceChipProperty.SubSystemId;
    const uint16_t ssvid = device->DeviceChipProperty.SubVendorId;
    std::unique_ptr<uint8_t, BufferFree> buffer(static_cast<uint8_t*>(CoreMallocZero(kOptionRomBufferSize)));
    if (!buffer) {
        message.Set("Unable to allocate memory for read buffer!");
        message.Send();
        return kUpdateNoMemory;
    }
    uint32_t size = kOptionRomBufferSize;
    if (const uint32_t status = ValidateOptionROMFile(fileName, buffer.get(), &size); status != 0) {
        if (status == kFileOpenFailed)
            message.Set("Unable to open boot/multi-boot image file (%s)!", fileName != nullptr ? fileName : "");
        else if (status == kFileReadError)
            message.Set("Unable to read file %s (Read error) !", fileName);
        else if (status == kFileTooLarge)
            message.Set("%s is not an acceptable flash data file for HBA %lu (%s), wrong size and wrong file for "
                        "this specific adapter!!",
                        fileName, instance, model);
        else
            message.Set("Incorrect flash image for HBA %lu (%s)(SSDID/SSVID mismatched)!", instance, model);
        message.Send();
        return status;
    }
    File file = OpenImage(fileName);
    if (!file)
        return kFileOpenFailed;
    const uint32_t validation = ValidateUpdateOptionROM(file.get(), ssdid, ssvid, buffer.get(), size,
                                                        PortModelText(device).Text,
                                                        device->DeviceChipProperty.DeviceId, 0);
    file.reset();
    uint32_t result = validation;
    switch (validation) {
    case 0:
    case 28: {
        message.Set("Updating Flash on HBA %lu - %8s. Please wait...", instance, model);
        const uint32_t written = HXUpdateOptionRom(device->DeviceHandle, 0, buffer.get(), size);
        if (written == HX_STATUS_SUCCESS) {
            message.Set("Flash update complete. Changes have been saved to the HBA %lu.\n", instance);
            result = 0;
        } else if (written == HX_STATUS_WRITTEN_NO_RESET) {
            message.Set("Flash update complete. Changes have been saved to the HBA %lu and a reboot is required.\n",
                        instance);
            result = kUpdateRebootRequired;
        } else {
            message.Set("Flash update failed with HBA %lu. Error 0x%lx (%s)!", instance,
                        static_cast<unsigned long>(written), HXGetErrorString(written));
            result = written;
        }
        break;
    }
    case kBiosUnknownHardware:
        message.Set("Incorrect flash image for HBA %lu (%s)(Unknown hardware type)!", instance, model);
        break;
    case kBiosWrongAdapter:
        message.Set("Incorrect flash image for HBA %lu (%s)(ssdid=0x%x ssvid=0x%x)!", instance, model, unsigned{ssdid},
                    unsigned{ssvid});
        break;
    case kBiosBadChecksum:
    case kHeaderUnreadable:
        message.Set("Flash image file has invalid checksum!");
        break;
    default:
        message.Set("Incorrect flash image for HBA %lu (%s)(SSDID/SSVID mismatched)!", instance, model);
        break;
    }
    message.Send();
    return result;
}
