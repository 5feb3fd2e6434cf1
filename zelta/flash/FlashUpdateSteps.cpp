// The steps the multi-boot update procedures share.
#include "flash/FlashUpdateSteps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Paths.h"
#include "core/AdapterList.h"
#include "flash/FlashRecords.h"
#include "flash/FlashUpdate.h"
#include "flash/FlashUpdateSupport.h"
#include "flash/ImageLayout.h"
#include "flash/PciExpansionRom.h"
#include "core/OSServices.h"
#include "flash/ImageValidation.h"
#include "flash/OptionROMRequest.h"
#include "vnhxl.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

FlashBuffer NewFlashBuffer(uint32_t size, uint8_t fill)
{
    FlashBuffer buffer(static_cast<uint8_t*>(CoreMalloc(size != 0 ? size : 1)));
    if (buffer)
        std::memset(buffer.get(), fill, size != 0 ? size : 1);
    return buffer;
}

uint32_t RequestRegion()
{
    const UserOptionROMRequest* request = getUserOptionROMRequest();
    const uint32_t region = request != nullptr ? request->Region : kRequestRegionAll;
    return region == kRequestRegionOptionRom ? kRequestRegionAll : region;
}

// An answer of 0 or one that is no 16-bit value (a failed read) gives the PCI configuration's, so
// a common image is never stamped with an ID no adapter has.
uint16_t NvramSubsystemId(const HXLDevice* device, uint32_t variable, uint16_t pciValue)
{
    const int32_t value = HXGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, variable);
    if (value <= 0 || value > 0xFFFF) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "NvramSubsystemId: NVRAM variable %u unreadable (0x%x)", variable,
                        static_cast<uint32_t>(value));
        return pciValue;
    }
    return static_cast<uint16_t>(value);
}

uint32_t ReadMultiBootImageFile(const char* fileName, ImageFile* image, UpdateMessage& message)
{
    const char* name = fileName != nullptr ? fileName : "";
    std::unique_ptr<std::FILE, FileCloser> file(fileName != nullptr ? std::fopen(MapCallerPath(fileName).c_str(), "rb")
                                                                    : nullptr);
    if (!file) {
        message.Set("Unable to open boot/multi-boot image file (%s)!", name);
        return 1;
    }
    long end = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0)
        end = std::ftell(file.get());
    if (end <= 0 || end > 0x7FFFFFFF || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        message.Set("Selected file (%s) appears to be corrupted!", name);
        return 33;
    }
    uint32_t size = static_cast<uint32_t>(end);
    FlashBuffer bytes = NewFlashBuffer(size);
    if (!bytes) {
        message.Set("Unable to allocate memory for read buffer!");
        return 115;
    }
    if (std::fread(bytes.get(), 1, size, file.get()) != size) {
        message.Set("Selected file (%s) appears to be corrupted!", name);
        return 6;
    }
    file.reset();
    const ImageView whole(bytes.get(), size);
    if (CoreIsPLDMFwImage(whole) != 0) {
        const uint32_t header = CoreGetPLDMFwImageHeaderSize(whole);
        if (header >= size) {
            message.Set("Selected file (%s) appears to be corrupted!", name);
            return 34;
        }
        DebugLogMessage(LOG_LEVEL_DEBUG, "ReadMultiBootImageFile: package header of %u bytes dropped", header);
        FlashBuffer payload = NewFlashBuffer(size - header);
        if (!payload) {
            message.Set("Unable to allocate memory for read buffer!");
            return 115;
        }
        std::memcpy(payload.get(), bytes.get() + header, size - header);
        bytes = std::move(payload);
        size -= header;
    }
    image->bytes = std::move(bytes);
    image->size = size;
    return 0;
}

uint32_t RefuseVirtualPortUpdate(const HXLDevice* device, UpdateMessage& message)
{
    const uint8_t* w = device->DevicePortProperty.WWPN;
    message.Set("Option not supported with NPIV port (WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", w[0], w[1], w[2],
                w[3], w[4], w[5], w[6], w[7]);
    return kUpdateVirtualPort;
}

uint32_t FlashUpdateSession::Start(UpdateMessage& message, const char* caller)
{
    uint32_t session = 0;
    const uint32_t status = HXStartFlashUpdate(device_->DeviceHandle, 0, &session);
    if (status == HX_STATUS_FLASH_SESSION_OPEN) {
        message.Set("Flash update session in progress, please wait %lu minutes and try again.", 15ul);
        return kSessionInProgress;
    }
    if (status != HX_STATUS_SUCCESS)
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: HXStartFlashUpdate failed (0x%x - %s), update goes on", caller, status,
                        HXGetErrorString(status));
    session_ = session;
    SetFlashUpdateSessionId(device_, session);
    return 0;
}

uint32_t FlashUpdateSession::End(const char* caller)
{
    const uint32_t status = HXEndFlashUpdate(device_->DeviceHandle, 0, session_);
    if (status != HX_STATUS_SUCCESS)
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: HXEndFlashUpdate failed (0x%x - %s)", caller, status,
                        HXGetErrorString(status));
    return status;
}

RegionWriteResult WriteAndVerifyRegion(HXLDevice* device, const uint8_t* buffer, uint32_t region, uint32_t size,
                                       uint32_t* disableReset, uint32_t waitSeconds, bool readBack)
{
    RegionWriteResult result;
    result.apiStatus = AppUpdateOptionRomEx3(device, buffer, region, size, disableReset);
    OSSSleep(waitSeconds);
    if (result.apiStatus != HX_STATUS_SUCCESS && result.apiStatus != HX_STATUS_WRITTEN_NO_RESET)
        return result;
    if (readBack && !RegionReadsBack(device, buffer, region, size)) {
        result.outcome = RegionWrite::ReadBackFailed;
        return result;
    }
    result.outcome = RegionWrite::Written;
    return result;
}

bool RegionReadsBack(HXLDevice* device, const uint8_t* buffer, uint32_t region, uint32_t size)
{
    const uint32_t status = CoreCheckOptionRomData(device, region, size, buffer, size);
    if (status == 0)
        return true;
    DebugLogMessage(LOG_LEVEL_DEBUG, "RegionReadsBack: region 0x%x does not read back as written (%u)", region, status);
    return false;
}

bool TableCoversEntries(ImageView image)
{
    const uint32_t length = ILT_Header_GetTableLength(image);
    const uint64_t needed = (uint64_t{ILT_Header_GetNumOfRegionEntries(image)} + 1) * sizeof(ILT_Header_t);
    if (length >= needed && image.Contains(0, length))
        return true;
    DebugLogMessage(LOG_LEVEL_DEBUG, "TableCoversEntries: table length %u, entries and time stamp need %llu", length,
                    static_cast<unsigned long long>(needed));
    return false;
}

uint32_t ReadRegionSteadily(HXLDevice* device, uint32_t region, uint8_t* buffer, uint32_t size)
{
    FlashBuffer again = NewFlashBuffer(size);
    if (!again)
        return kReadUnsteady;
    for (uint8_t* b : {buffer, again.get()})
        if (const uint32_t status = ReadRegionWithRetries(device->DeviceHandle, b, size, region, "ReadRegionSteadily");
            status != 0)
            return status;
    if (std::memcmp(buffer, again.get(), size) == 0)
        return 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "ReadRegionSteadily: two reads of region 0x%x differ", region);
    return kReadUnsteady;
}

uint32_t ValidationStatus(const UpdateTarget& t, UpdateMessage& message, uint32_t result)
{
    constexpr uint32_t kFailed = 34;
    return ValidationStatus(t, message, result, ValidationCodes{520, 522, 521, kFailed});
}

uint32_t ValidationStatus(const UpdateTarget& t, UpdateMessage& message, uint32_t result, const ValidationCodes& codes)
{
    constexpr uint32_t kFailed = 34;
    if (result == 0)
        return 0;
    message.Set("Failed");
    message.Send();
    if (result == codes.combine) {
        message.Set("Failed to modify flash image file '%s'!", t.fileName);
        return result;
    }
    if (result == codes.components) {
        message.Set("Incorrect multiboot flash image file for HBA %lu (%s)(ssdid=0x%x ssvid=0x%x)!", t.instance, t.model,
                    t.ssdid, t.ssvid);
        return result;
    }
    switch (result) {
    case kIltBadSignature:
        message.Set("File signature or layout does not match with HBA %lu ssdid=0x%x ssvid=0x%x)!", t.instance, t.ssdid,
                    t.ssvid);
        return result;
    case kIltChipRevision: message.Set("Incorrect flash image (Chip revision mismatched)!"); return result;
    case kIltBadVersion: message.Set("Incompatible flash image (Unknown flash layout table version)!"); return result;
    case kIltUnreadableEntry: message.Set("Invalid flash image (Incorrect/missing flash component)!"); return result;
    case kIltRegionTooLong:
    case 0xFFFFFFFCu:
        message.Set("Incompatible flash image (Region size mismatched)!");
        return kFailed;
    default:
        message.Set("Incorrect flash image for HBA %lu (%s)(ssdid=0x%x ssvid=0x%x)!", t.instance, t.model, t.ssdid,
                    t.ssvid);
        // The header check's own refusal (451: no card of the adapter in the file) is a header
        // status; only the card-type lookup after a passed header check is the family's 520.
        if (result == codes.noCardType)
            return codes.noCardType;
        return codes.otherHeader != 0 ? codes.otherHeader : result;
    }
}

void UpdatingMessage(const UpdateTarget& t, UpdateMessage& message)
{
    if (GetAdapterPortCount(t.device) <= 1)
        message.Set("Updating Flash on HBA %lu - %8s. Please wait...", t.instance, t.model);
    else
        message.Set("Updating Flash on HBA port(s) - %s. Please wait...", t.model);
    message.Send();
}

bool SetWriteFailureMessage(const UpdateTarget& t, UpdateMessage& message, uint32_t apiStatus, bool checksumText)
{
    if (apiStatus == HX_STATUS_FIRMWARE_LOCKDOWN) {
        message.Set("Flash update failed with HBA %lu (%s). Firmware lockdown mode enabled!", t.instance, t.model);
        return true;
    }
    if (checksumText)
        message.Set("Flash update failed with HBA %lu (%s). Checksum mismached!", t.instance, t.model);
    else
        message.Set("Flash update failed with HBA %lu. Error 0x%lx (%s)!", t.instance,
                    static_cast<unsigned long>(apiStatus), HXGetErrorString(apiStatus));
    return false;
}

uint32_t SendFirmwareAttributes(const UpdateTarget& t, UpdateMessage& message, const uint8_t* buffer, uint32_t size,
                                uint32_t support)
{
    constexpr uint32_t kTimeout = 30;
    uint64_t attribute = 0;
    GetFirmwareAttribute(buffer, size, support, &attribute);
    const uint32_t status = HXSendFlashUpdateFWAttributes(t.device->DeviceHandle, 0, attribute, kTimeout);
    if (status != 0)
        message.Set("Flash update failed with HBA %lu. Error 0x%lx (%s)!", t.instance, static_cast<unsigned long>(status),
                    HXGetErrorString(status));
    return status;
}

uint32_t BuildComponentBuffer(const UpdateTarget& t, UpdateMessage& message, ImageView combined,
                              const ILT_Region_t& entry, uint32_t size, bool withIlt, ImageView bootCopy,
                              FlashBuffer* out)
{
    constexpr uint32_t kFailed = 34, kBootCodeFailed = 458;
    FlashBuffer buffer = NewFlashBuffer(size, 0xFF);
    if (!buffer) {
        message.Set("Unable to allocate memory for read buffer!");
        return kFlashNoMemory;
    }
    const MutableImageView region(buffer.get(), size);
    const ImageView component = GetImageComponent(combined, entry);
    if (component.empty() || !region.Write(0, component.data(), component.size())) {
        message.Set("Incompatible flash image (Region size mismatched)!");
        return kFailed;
    }
    if (withIlt) {
        const ImageView table = combined.Sub(0, ILT_Header_GetTableLength(combined));
        if (table.empty() || !region.Write(component.size(), table.data(), table.size())) {
            message.Set("Incompatible flash image (Region size mismatched)!");
            return kFailed;
        }
    }
    if (bootCopy.present() && PreserveBIOSDefaultArea(t.device, bootCopy, region, size) != 0) {
        message.Set("Unable to preserve BIOS default area of HBA %lu (%s)!", t.instance, t.model);
        return kBootCodeFailed;
    }
    *out = std::move(buffer);
    return 0;
}

uint32_t RecordedImageSet(HXLDevice* device)
{
    constexpr uint32_t kRecordInvalid = 35;
    bool active[2] = {};
    for (int i = 0; i < 2; ++i) {
        uint8_t flag = 0;
        uint16_t generation = 0;
        const uint32_t read = GetAdapterFlashActiveRegionInfo(device, i == 0 ? kRegionImageStatus1 : kRegionImageStatus2,
                                                              &flag, &generation);
        if (read != 0 && read != kRecordInvalid)
            return 0;
        active[i] = read == 0 && flag == 1;
    }
    return active[0] == active[1] ? 0 : (active[0] ? 1 : 2);
}

Activation ActivateWrittenSet(const UpdateTarget& t, UpdateMessage& message, uint32_t ended, bool needReboot,
                              uint32_t writtenSet)
{
    constexpr uint32_t kRebootRequired = 201, kNeedsReboot = 523, kActivationFailed = 524;
    if (ended != 0) {
        message.Set("Flash update complete. You must reboot in order for the changes to become effective.");
        return {kRebootRequired};
    }
    SetFlashUpdateSessionId(t.device, 0);
    if (needReboot)
        return {kRebootRequired};
    const uint32_t activation = AppActivateOnlineFlashUpdate(t.device);
    if (activation == HX_STATUS_SUCCESS)
        return {0};
    if (activation == HX_STATUS_WRITTEN_NO_RESET)
        return {kRebootRequired};
    if (activation == HX_STATUS_ACTIVATION_NEEDS_REBOOT)
        return {kNeedsReboot};
    // The written set is what the adapter boots next: the update is done and waits for the reboot.
    if (RecordedImageSet(t.device) == writtenSet) {
        ZLOG_WARNING("ActivateWrittenSet: online activation of HBA %lu failed (0x%x - %s); set %u runs after a reboot",
                     t.instance, activation, HXGetErrorString(activation), writtenSet);
        message.Set("Flash update complete. Online activation failed (Error 0x%lx (%s)); the new image takes effect at "
                    "the next reboot.",
                    static_cast<unsigned long>(activation), HXGetErrorString(activation));
        return {kRebootRequired, activation};
    }
    message.Set("Flash update failed with HBA %lu. Error 0x%lx (%s)!", t.instance, static_cast<unsigned long>(activation),
                HXGetErrorString(activation));
    return {kActivationFailed};
}

bool RecordImageInMemoBlock(HXLDevice* device, const SImageComponentVersions& versions, uint32_t* resetWord,
                            const char* caller)
{
    const FlashMemoImageInfo info = MemoInfoOfImage(versions);
    const uint32_t status = UpdateFlashMemoBlockRegion(device, &info, resetWord);
    if (status == 0)
        return true;
    DebugLogMessage(LOG_LEVEL_WARNING, "%s: flash memo block not updated (status %u); the image was written", caller,
                    status);
    return false;
}

void NameMemoBlockFailure(UpdateMessage& message, bool memoWritten)
{
    if (!memoWritten)
        message.Append(" (Unable to update flash memo block)");
}

bool WriteMayHaveChanged(uint32_t apiStatus) { return apiStatus != HX_STATUS_FIRMWARE_LOCKDOWN; }

void NamePartlyWrittenImage(UpdateMessage& message, bool partlyWritten)
{
    static constexpr char kPartlyWrittenNote[] =
        " The adapter's flash image is partly written: run the update again before the adapter is restarted.";
    if (!partlyWritten)
        return;
    ZLOG_WARNING("The failed flash update left the adapter's image partly written");
    const std::string text = message.text();
    const size_t room = kUserMessageSize - 1 - (sizeof kPartlyWrittenNote - 1);
    message.Set("%.*s%s", static_cast<int>(std::min(text.size(), room)), text.c_str(), kPartlyWrittenNote);
}

void SkippedRegions::Note(const char* caller, uint16_t type)
{
    ZLOG_WARNING("%s: image component of region type 0x%X not applied: the adapter has no such region", caller, type);
    if (std::find(types_.begin(), types_.end(), type) == types_.end())
        types_.push_back(type);
}

void SkippedRegions::AppendTo(UpdateMessage& message) const
{
    if (types_.empty())
        return;
    std::string list;
    for (uint16_t type : types_) {
        char one[16];
        std::snprintf(one, sizeof one, "%s0x%X", list.empty() ? "" : ", ", type);
        list += one;
    }
    const std::string text = message.text();
    message.Set("%s Image components not applied: region type %s.", text.c_str(), list.c_str());
}

uint32_t CheckComponentsFitRegions(const UpdateTarget& t, UpdateMessage& message, ImageView image, uint16_t cardType,
                                   const SFlashLayoutTable* layout, const RegionFitRule& rule)
{
    const uint32_t iltLength = ILT_Header_GetTableLength(image);
    uint32_t tooLong = 0;
    for (uint32_t code : rule.sequence) {
        uint32_t size = 0;
        if (code == 0 || !FindLayoutRegion(layout, code, &size))
            continue;
        const bool withIlt = std::find(rule.withIlt.begin(), rule.withIlt.end(), code) != rule.withIlt.end();
        ForEachRegion(image, [&](const ILT_Region_t& entry) {
            if (entry.regionType != code || CardTypeComapre(entry.swapModeCardType, cardType) == 0 ||
                (rule.chipRev != nullptr && IsImageChipRevMatched(*rule.chipRev, entry.chipRev) == 0))
                return true;
            const uint64_t need = uint64_t{rule.fitLength != nullptr ? rule.fitLength(image, entry) : entry.Length()} +
                                  (withIlt ? iltLength : 0u);
            if (need > size) {
                DebugLogMessage(LOG_LEVEL_DEBUG,
                                "CheckComponentsFitRegions: region 0x%x needs 0x%llx bytes, the layout holds 0x%x",
                                code, static_cast<unsigned long long>(need), size);
                tooLong = code;
            }
            return tooLong == 0;
        });
        if (tooLong != 0)
            break;
    }
    if (tooLong == 0)
        return 0;
    message.Set("Failed");
    message.Send();
    if (rule.refusal == kComponentsInvalid)
        message.Set("Incorrect multiboot flash image file for HBA %lu (%s)(ssdid=0x%x ssvid=0x%x)!", t.instance, t.model,
                    t.ssdid, t.ssvid);
    else
        message.Set("Incompatible flash image (Region size mismatched)!");
    return rule.refusal;
}
