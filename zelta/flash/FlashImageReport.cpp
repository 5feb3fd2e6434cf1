// The image analysis that only reports whether a file fits an adapter: its layout table, the
// versions of its components and its card-type lists, written to the user-message sink.
#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "KCLIUtils.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "flash/FlashUpdate.h"
#include "flash/FlashUpdateSteps.h"
#include "flash/FlashUpdateSupport.h"
#include "flash/ImageLayout.h"
#include "flash/ImageValidation.h"

namespace {

constexpr uint32_t kAnalyzeNoDevice = 7;
constexpr uint32_t kAnalyzeIncompatible = 5;
constexpr uint32_t kAnalyzeNotThisFamily = 121;
constexpr uint32_t kNoCardTypeMatch = 520;
constexpr uint32_t kLastChipTypeWithoutAnalysis = 20;

void Say(const char* format, ...) ZELTA_PRINTF(1, 2);
void Say(const char* format, ...)
{
    UpdateMessage message;
    va_list args;
    va_start(args, format);
    char text[kUserMessageSize];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    message.Set("%s", text);
    message.Send();
}

const char* ListHeading(uint16_t type)
{
    switch (type) {
    case 0: return "======== Common List (0x%X)=======";
    case 1: return "======== CardType List (0x%X)======";
    case 2: return "======== CardType2 List (0x%X)=====";
    case 4: return "======== CardType4 List (0x%X)=====";
    default: return "======== Other List (0x%X)========";
    }
}

void ReportHeader(ImageView ilt)
{
    ILT_Header_t h{};
    ilt.ReadRecord(0, h);
    Say("Signature: 0x%X", ilt.LE32(0));
    Say("Table Version: 0x%X", h.tableVersion);
    Say("Table Length: 0x%X", h.tableLength);
    Say("Table CheckSum: 0x%X", h.tableChecksum);
    Say("Number of Entries: %d", h.numberOfRegions);
    Say("Number of Card Type: %d", ILT_CardTypeHeader_GetNumOfLists(ilt));
    Say("Image Version: %02d.%02d.%02d", h.mbiVersion[0], h.mbiVersion[1], h.mbiVersion[2]);
    if (h.ffvVersion[0] == 0 && h.ffvVersion[1] == 0 && h.ffvVersion[2] == 0 && h.ffvVersion[3] == 0)
        Say("FFV Version: N/A");
    else
        Say("FFV Version: %02d.%02d.%02d.%02d", h.ffvVersion[0], h.ffvVersion[1], h.ffvVersion[2], h.ffvVersion[3]);
    Say("Build Date: %02d/%02d/%04d", h.buildMonth, h.buildDay, h.buildYear);
    ForEachRegion(ilt, [&](const ILT_Region_t& e) {
        Say("Region Type: 0x%X Version Length: %u Version: %u.%u.%u Offset: 0x%X Size: 0x%X", e.regionType, e.VerLen,
            e.regionVerMajor, e.regionVerMinor, e.regionVerSubMinor, e.Offset(), e.Length());
        Say("SwapMode Card Type: 0x%04X", e.swapModeCardType);
        Say("Chip Revision: 0x%X", e.chipRev);
        return true;
    });
}

// The card-type lists; true when an entry carries the adapter's subsystem IDs.
bool ReportCardLists(ImageView ilt, const ImagePatchIdentity& identity)
{
    bool found = false;
    const uint16_t lists = ILT_CardTypeHeader_GetNumOfLists(ilt);
    for (uint16_t k = 0; k < lists; ++k) {
        const std::optional<CardTypeListView> list = ILT_CardTypeHeader_GetList(ilt, k);
        if (!list)
            break;
        Say(ListHeading(list->header.cardType), list->header.cardType);
        for (uint32_t i = 0; i < list->header.noEntriesInList; ++i) {
            const ILT_CardTypeList_Entry_t e = list->Entry(i);
            Say("Vendor ID: 0x%04X", e.vendorID);
            Say("Device ID: 0x%04X", e.deviceID);
            Say("Subsystem Vendor ID: 0x%04X", e.ssvid);
            Say("Subsystem Device ID: 0x%04X\n", e.ssdid);
            found = found || (e.ssvid == identity.SSVID && e.ssdid == identity.SSDID);
        }
    }
    return found;
}

}  // namespace

void ReadImageComponents(ImageView ilt, ZELTA_FLASH_COMPONENT_VERSIONS* versions, const ImagePatchIdentity* identity)
{
    ILT_Header_t h{};
    if (versions == nullptr || !ilt.ReadRecord(0, h))
        return;
    CopyIltHeaderVersions(h, versions);
    Say("MBI Version: %02d.%02d.%02d", h.mbiVersion[0], h.mbiVersion[1], h.mbiVersion[2]);
    Say("FFV Version: %02d.%02d.%02d.%02d", h.ffvVersion[0], h.ffvVersion[1], h.ffvVersion[2], h.ffvVersion[3]);
    Say("Image Build Date: %04d%02d%02d", h.buildYear, h.buildMonth, h.buildDay);
    ForEachRegion(ilt, [&](const ILT_Region_t& e) {
        GetFlashImageComponentVersion(&e, ilt, versions, identity);
        return true;
    });
}

uint32_t ReadFlashImageILT(ImageView ilt, const ImagePatchIdentity* identity, ZELTA_FLASH_COMPONENT_VERSIONS* versions,
                           uint32_t reportIlt)
{
    if (ILT_Header_CompareSignature(ilt) == 0 || identity == nullptr)
        return kIltBadSignature;
    Say("==================================================");
    Say("Flash Image Info: ");
    Say("==================================================");
    ReadImageComponents(ilt, versions, identity);
    if (reportIlt == 0)
        return ILT_TorvaCardTypeList_GetMyCardTypeFromCardList(ilt, static_cast<uint16_t>(identity->SSDID),
                                                               static_cast<uint16_t>(identity->SSVID)) != kNoCardType
                   ? 0
                   : kNoCardTypeMatch;
    ReportHeader(ilt);
    return ReportCardLists(ilt, *identity) ? 0 : kNoCardTypeMatch;
}

uint32_t AnalyzeFlashImageFile(HXLDevice* device, const char* fileName, uint32_t reportIlt)
{
    if (device == nullptr)
        return kAnalyzeNoDevice;
    char model[32] = {};
    BuildFlashDisplayModel(device, model, sizeof model);
    const unsigned long instance = device->DeviceNumber;
    ImagePatchIdentity identity{};
    identity.SSVID = device->DeviceChipProperty.SubVendorId;
    identity.SSDID = device->DeviceChipProperty.SubSystemId;
    identity.DeviceId = device->DeviceChipProperty.DeviceId;
    identity.ChipRevision = GetChipRevision(device);
    std::memcpy(identity.ModelText, model, sizeof model);
    const char* name = fileName != nullptr ? fileName : "";

    int64_t size = 0;
    if (const int32_t sized = getFileSize(fileName, &size); sized != 0)
        return static_cast<uint32_t>(sized);
    // An empty file fits no adapter.
    if (size <= 0) {
        Say("Selected file (%s) appears to be corrupted!", name);
        return kUpdateCorruptFile;
    }
    UpdateMessage message;
    ImageFile image;
    if (const uint32_t status = ReadMultiBootImageFile(fileName, &image, message); status != 0) {
        message.Send();
        return status;
    }
    const uint32_t chip = CoreGetRNXType(device);
    if (chip <= kLastChipTypeWithoutAnalysis) {
        Say("Unsupported option with current HBA %lu (%s)", instance, model);
        return kAnalyzeNotThisFamily;
    }
    Say("Analyzing flash image file..., ");
    const ImageView ilt = image.view();
    const auto ssdid = static_cast<uint16_t>(identity.SSDID), ssvid = static_cast<uint16_t>(identity.SSVID);
    uint32_t status = 0;
    if (chip == kChipTypeTamso)
        status = ValidateTamsoILTImageHeader(ssdid, ssvid, ilt, identity.ChipRevision);
    else if (chip == kChipTypeTuro)
        status = ValidateTuroILTImageHeader(ssdid, ssvid, ilt, identity.ChipRevision);
    if (status != 0 && status != kIltNoCardType)
        return status;
    if (status == kIltNoCardType || ILT_TorvaCardTypeList_GetMyCardTypeFromCardList(ilt, ssdid, ssvid) == kNoCardType) {
        Say("Unable to find matching card type of flash image file %s!", name);
        return kAnalyzeIncompatible;
    }
    Say("Done");
    ZELTA_FLASH_COMPONENT_VERSIONS versions{};
    ReadImageComponents(ilt, &versions, &identity);
    status = ReadFlashImageILT(ilt, &identity, &versions, reportIlt);
    if (status == 0) {
        Say("Flash image file %s is compatible with HBA %lu (%s)", name, instance, model);
        return 0;
    }
    if (status == kNoCardTypeMatch) {
        Say("Flash image file %s is incompatible with HBA %lu (%s)!", name, instance, model);
        return kAnalyzeIncompatible;
    }
    Say("Invalid file %s. Unable to validate signature!", name);
    return status;
}
