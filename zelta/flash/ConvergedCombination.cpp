// Component copiers and the VPD version routines of the converged families' updates.
#include "flash/ConvergedCombination.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "core/OSServices.h"
#include "core/Vpd.h"
#include "flash/FlashRegionIO.h"
#include "flash/FlashUpdateSteps.h"
#include "flash/ImageLayout.h"
#include "flash/PciExpansionRom.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kVpdReadTries = 18;
constexpr uint32_t kVpdReadWaitSeconds = 5;
constexpr uint32_t kVpdCorrupted = 161;
constexpr uint32_t kVpdBlank = 166;
constexpr uint32_t kVpdUnreadable = 36;
constexpr uint32_t kVpdNotListed = 37;
constexpr uint32_t kVpdWriteFailed = 39;
constexpr uint32_t kVpdVersionFieldFailed = 168;

constexpr uint32_t kRegionNicVpd = 129;
constexpr uint32_t kVpdRegions[] = {20, 22, 80, 82, 129, 212, 214, 216, 218, 268, 270, 272, 274};

bool IsVpdRegion(uint32_t region)
{
    for (uint32_t r : kVpdRegions)
        if (r == region)
            return true;
    return false;
}

// The component of an entry in the update buffer: where it sits in the image.
MutableImageView CopyInto(MutableImageView update, ImageView image, const ILT_Region_t* entry, const char* caller)
{
    if (!update.present() || !image.present() || entry == nullptr)
        return {};
    const ImageView source = GetImageComponent(image, *entry);
    const MutableImageView dest = update.Sub(entry->Offset(), entry->Length());
    if (entry->Length() == 0 || source.empty() || dest.empty()) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: region type 0x%x does not lie inside the image", caller, entry->regionType);
        return {};
    }
    dest.Write(0, source.data(), source.size());
    return dest;
}

// A boot code copied and its PCI headers patched for the adapter.
using PatchHeaders = uint32_t (*)(MutableImageView chain, uint16_t ssvid, uint16_t ssdid, uint16_t deviceId,
                                  const char* model);
uint32_t CopyPatched(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                     const ImagePatchIdentity* identity, uint16_t deviceId, PatchHeaders patch, const char* caller)
{
    const MutableImageView component = CopyInto(update, image, entry, caller);
    if (!component.present() || identity == nullptr)
        return 0;
    if (patch(component, static_cast<uint16_t>(identity->SSVID), static_cast<uint16_t>(identity->SSDID), deviceId,
              identity->ModelText) != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: boot code headers not patched", caller);
        return 0;
    }
    return 1;
}

// A VPD region read into buffer, 18 tries 5 seconds apart.
uint32_t ReadVpdRegion(HXLDevice* device, uint8_t* buffer, uint32_t size, uint32_t region, const char* caller)
{
    for (uint32_t tries = 1; tries <= kVpdReadTries; ++tries) {
        const uint32_t status = HXGetOptionRomEx(device->DeviceHandle, 0, buffer, size, region);
        if (status == HX_STATUS_SUCCESS)
            return 0;
        CoreLogMessage(LOG_LEVEL_WARNING, "%s: read of region 0x%x failed, try %u (0x%x - %s)", caller, region, tries,
                       status, HXGetErrorString(status));
        OSSSleep(kVpdReadWaitSeconds);
    }
    return kVpdUnreadable;
}

}  // namespace

uint32_t CheckVpdAsRead(const uint8_t* vpd, const uint8_t* again, uint32_t size, uint32_t region, const char* caller)
{
    uint32_t status = 0;
    if (IsBlankVpd(vpd, size) == 1)
        return kVpdBlank;
    if (CheckVpdStartTag(vpd, size) != 0 || CheckVpdEndTag(vpd, size) != 0)
        status = static_cast<uint32_t>(kVpdStatusBadFormat);
    else if (verifyVpdChecksum(vpd, size) != 0)
        status = static_cast<uint32_t>(kVpdStatusChecksum);
    else if (again == nullptr || std::memcmp(vpd, again, size) != 0)
        status = kVpdCorrupted;
    if (status != 0)
        ZLOG_WARNING("%s: VPD of region 0x%x read unsound (%u), left as it is", caller, region, status);
    return status;
}

int32_t SetVpdText(uint8_t* vpd, uint32_t size, const char* keyword, const char* text)
{
    uint8_t data[256] = {};
    std::memcpy(data, text, std::min(std::strlen(text), sizeof data));
    return UpdateVpdField(vpd, size, keyword, data, sizeof data);
}

uint32_t UpdateCNAFirmware(MutableImageView update, ImageView image, const ILT_Region_t* entry)
{
    return CopyInto(update, image, entry, "UpdateCNAFirmware").present() ? 1 : 0;
}

uint32_t UpdateCNAFCoEBootCode(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                               const ImagePatchIdentity* identity, uint16_t deviceId)
{
    return CopyPatched(update, image, entry, identity, deviceId, UpdateAllPciHeaders, "UpdateCNAFCoEBootCode");
}

uint32_t UpdateCNANICBootCode(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                              const ImagePatchIdentity*, uint16_t deviceId)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "UpdateCNANICBootCode: device 0x%04x", deviceId);
    return CopyInto(update, image, entry, "UpdateCNANICBootCode").present() ? 1 : 0;
}

uint32_t UpdateCNAiSCSIBootCode(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                                const ImagePatchIdentity* identity, uint16_t deviceId)
{
    return CopyPatched(update, image, entry, identity, deviceId, UpdateiSCSIPciHeaders, "UpdateCNAiSCSIBootCode");
}

uint32_t UpdateCNACRBInitRegion(MutableImageView update, ImageView image, const ILT_Region_t* entry)
{
    return CopyInto(update, image, entry, "UpdateCNACRBInitRegion").present() ? 1 : 0;
}

uint32_t UpdateCNAPegTuneRegion(MutableImageView update, ImageView image, const ILT_Region_t* entry)
{
    return CopyInto(update, image, entry, "UpdateCNAPegTuneRegion").present() ? 1 : 0;
}

uint32_t UpdateCNABootLoaderRegion(MutableImageView update, ImageView image, const ILT_Region_t* entry)
{
    return CopyInto(update, image, entry, "UpdateCNABootLoaderRegion").present() ? 1 : 0;
}

uint32_t UpdateResetSequence(MutableImageView update, ImageView image, const ILT_Region_t* entry)
{
    return CopyInto(update, image, entry, "UpdateResetSequence").present() ? 1 : 0;
}

uint32_t UpdateMiniDumpTemplates(MutableImageView update, ImageView image, const ILT_Region_t* entry)
{
    return CopyInto(update, image, entry, "UpdateMiniDumpTemplates").present() ? 1 : 0;
}

uint32_t UpdateT5RFCoEBootCode(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                               const ImagePatchIdentity* identity, uint16_t deviceId)
{
    if (UpdateCNAFCoEBootCode(update, image, entry, identity, deviceId) != 1)
        return 0;
    return IsChainLocatorSound(update.Sub(entry->Offset(), entry->Length()), "UpdateT5RFCoEBootCode") ? 1 : 0;
}

uint32_t UpdateT5RiSCSIBootCode(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                                const ImagePatchIdentity* identity, uint16_t deviceId)
{
    if (UpdateCNAiSCSIBootCode(update, image, entry, identity, deviceId) != 1)
        return 0;
    return IsChainLocatorSound(update.Sub(entry->Offset(), entry->Length()), "UpdateT5RiSCSIBootCode") ? 1 : 0;
}

uint32_t UpdateT5RNICBootCode(MutableImageView update, ImageView image, const ILT_Region_t* entry)
{
    const MutableImageView component = CopyInto(update, image, entry, "UpdateT5RNICBootCode");
    return component.present() && IsChainLocatorSound(component, "UpdateT5RNICBootCode") ? 1 : 0;
}

uint32_t UpdateT5RNICPartition(MutableImageView update, ImageView image, const ILT_Region_t* entry)
{
    return CopyInto(update, image, entry, "UpdateT5RNICPartition").present() ? 1 : 0;
}

uint32_t UpdateT5RBoardConfigRegion(MutableImageView update, ImageView image, const ILT_Region_t* entry)
{
    return CopyInto(update, image, entry, "UpdateT5RBoardConfigRegion").present() ? 1 : 0;
}

uint32_t CopyComponent(MutableImageView update, ImageView image, const ILT_Region_t* entry, const ImagePatchIdentity*)
{
    return UpdateCNAFirmware(update, image, entry);
}

uint32_t CopyBootCodeForDevice(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                               const ImagePatchIdentity* identity)
{
    return UpdateCNAFCoEBootCode(update, image, entry, identity, identity != nullptr ? identity->DeviceId : 0);
}

uint8_t CombineByTable(const char* caller, std::span<const CombineRow> rows, MutableImageView update,
                       const ILT_Region_t* entry, ImageView image, const ImagePatchIdentity* identity)
{
    if (entry == nullptr)
        return 0;
    for (const CombineRow& r : rows) {
        if (r.type != entry->regionType)
            continue;
        ImagePatchIdentity patched{};
        if (identity != nullptr)
            patched = *identity;
        if (r.deviceId != 0)
            patched.DeviceId = r.deviceId;
        return r.copy(update, image, entry, identity != nullptr ? &patched : nullptr) == 1 ? 0 : r.failure;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: region type 0x%x not combined", caller, entry->regionType);
    return 0;
}

uint16_t CombineComponents(const char* caller, MutableImageView update, ImageView image, uint16_t cardType,
                           const uint16_t* chipRev, const ImagePatchIdentity* identity, CombineEntry combine)
{
    uint16_t combined = 0;
    uint8_t failure = 0;
    ForEachRegion(image, [&](const ILT_Region_t& entry) {
        if (CardTypeComapre(entry.swapModeCardType, cardType) == 0 ||
            (chipRev != nullptr && IsImageChipRevMatched(*chipRev, entry.chipRev) == 0))
            return true;
        failure = combine(update, &entry, image, identity);
        if (failure != 0) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "%s: region type 0x%x failed (%u)", caller, entry.regionType, failure);
            return false;
        }
        ++combined;
        return true;
    });
    if (failure != 0)
        return failure;
    // The table flashed behind the boot codes and walked by the writes is the stamped copy: it
    // must be the whole table that was validated, or the writes would see other entries.
    const uint16_t length = ILT_Header_GetTableLength(image);
    const size_t extent = ILT_TableExtent(image);
    if (extent == 0 || length < extent || UdpateTimeStamp(update, image) == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: table length %u does not hold the layout table (%zu bytes)", caller,
                        length, extent);
        return kCombineTableRefused;
    }
    return combined;
}

uint32_t CheckNumberOfValidVpdRegion(HXLDevice* device, uint32_t region, uint32_t size)
{
    if (device == nullptr)
        return kFlashNoDevice;
    if (!IsVpdRegion(region))
        return kVpdUnreadable;
    uint32_t layoutSize = 0;
    if (const uint32_t status = GetOptionROMRegionSize(device, region, &layoutSize); status != 0)
        return status;
    if (size == 0)
        return 0;
    FlashBuffer buffer = NewFlashBuffer(size);
    if (!buffer)
        return kFlashNoMemory;
    if (ReadVpdRegion(device, buffer.get(), size, region, "CheckNumberOfValidVpdRegion") != 0)
        return kVpdUnreadable;
    if (IsBlankVpd(buffer.get(), size) == 1) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CheckNumberOfValidVpdRegion: Detected blank VPD!");
        return kVpdBlank;
    }
    if (CheckVpdStartTag(buffer.get(), size) != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CheckNumberOfValidVpdRegion: Missing Start tag!");
        return kVpdCorrupted;
    }
    if (CheckVpdEndTag(buffer.get(), size) != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CheckNumberOfValidVpdRegion: Missing Eng tag!");
        return kVpdCorrupted;
    }
    return 0;
}

uint32_t UpdateT5RVpdRegion(HXLDevice* device, const SImageComponentVersions* versions, uint32_t region, uint32_t size,
                            uint8_t* save, uint32_t disableReset)
{
    if (device == nullptr || versions == nullptr)
        return kFlashNoDevice;
    if (!IsVpdRegion(region)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "UpdateT5RVpdRegion: invalid VPD region 0x%x", region);
        return kVpdNotListed;
    }
    FlashBuffer buffer = NewFlashBuffer(size);
    FlashBuffer again = NewFlashBuffer(size);
    if (!buffer || !again || size == 0)
        return kFlashNoMemory;
    if (ReadVpdRegion(device, buffer.get(), size, region, "UpdateT5RVpdRegion") != 0)
        return kVpdNotListed;
    const bool reread = IsBlankVpd(buffer.get(), size) != 1 &&
                        ReadVpdRegion(device, again.get(), size, region, "UpdateT5RVpdRegion") == 0;
    if (const uint32_t status =
            CheckVpdAsRead(buffer.get(), reread ? again.get() : nullptr, size, region, "UpdateT5RVpdRegion");
        status != 0)
        return status;

    const uint8_t* mbi = &versions->MbiVersion[0];
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d%02d%02d", mbi[0], mbi[1], mbi[2]);
    if (SetVpdText(buffer.get(), size, "RM", digits) != 0) {
        const int32_t v9 = SetVpdText(buffer.get(), size, "V9", digits);
        if (v9 != 0 && v9 != kVpdStatusNotFound)
            return static_cast<uint32_t>(v9);
    }
    char ffv[24];
    std::snprintf(ffv, sizeof ffv, "FFV%02d.%02d.%02d", mbi[0], mbi[1], mbi[2]);
    const int32_t vv = SetVpdText(buffer.get(), size, "VV", ffv);
    if (vv != 0 && vv != kVpdStatusNotFound)
        return kVpdVersionFieldFailed;

    const uint32_t written = AppUpdateOptionRomEx2(device, buffer.get(), region, size, disableReset);
    if (written != HX_STATUS_SUCCESS && written != HX_STATUS_WRITTEN_NO_RESET)
        return kVpdWriteFailed;
    uint32_t status = 0;
    if (CoreCheckOptionRomData(device, region, size, buffer.get(), size) != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Flash data of region 0x%x (Size=0x%x) corrupted!", region, size);
        status = kVpdCorrupted;
    }
    if (save != nullptr)
        std::memcpy(save, buffer.get(), size);
    return status;
}

uint32_t UpdateAndRestoreT5RVPD(HXLDevice* device, const SImageComponentVersions* versions, uint32_t size,
                                uint32_t disableReset)
{
    return UpdateAndRestoreTorvaFcVPD(device, versions, size, kRegionNicVpd, disableReset);
}

uint32_t UpdateAndRestoreTorvaFcVPD(HXLDevice* device, const SImageComponentVersions* versions, uint32_t size,
                                    uint32_t region, uint32_t disableReset)
{
    FlashBuffer save = NewFlashBuffer(size);
    if (!save)
        return kFlashNoMemory;
    const uint32_t status = UpdateT5RVpdRegion(device, versions, region, size, save.get(), disableReset);
    DebugLogMessage(LOG_LEVEL_DEBUG, "UpdateAndRestoreTorvaFcVPD: region 0x%x status %u", region, status);
    return status;
}
