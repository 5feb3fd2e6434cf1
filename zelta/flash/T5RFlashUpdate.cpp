// The T5R family (chip type 17): its update sequence by chip revision, its image combination, its
// two writers and its table for the converged update skeleton.
#include <algorithm>
#include <cstring>

#include "CoreLog.h"
#include "core/AdapterIdentity.h"
#include "flash/ConvergedCombination.h"
#include "flash/ConvergedFlashUpdate.h"
#include "flash/FlashRegionIO.h"
#include "flash/FlashUpdateSupport.h"
#include "flash/FlashUpdateSteps.h"
#include "flash/ImageLayout.h"
#include "flash/ImageValidation.h"
#include "vnhxl.h"

namespace {

constexpr uint16_t kRevisionWithNicFirmware = 0x54;
constexpr uint32_t kRequestAll = 255;
constexpr uint32_t kEthernetRefused = 8;
constexpr uint32_t kFcRefused = 19;

constexpr CombineRow kRows[] = {
    {7, AsCopier<UpdateT5RFCoEBootCode>, 236, 0xB796},  {46, AsCopier<UpdateT5RNICBootCode>, 239},
    {79, AsCopier<UpdateT5RiSCSIBootCode>, 233, 0xB798}, {112, AsCopier<UpdateCNACRBInitRegion>, 239},
    {113, AsCopier<UpdateT5RBoardConfigRegion>, 239},    {114, AsCopier<UpdateCNABootLoaderRegion>, 239},
    {115, AsCopier<UpdateCNAPegTuneRegion>, 239},        {116, AsCopier<UpdateCNAFirmware>, 235},
    {120, AsCopier<UpdateT5RNICBootCode>, 236},          {121, AsCopier<UpdateT5RNICBootCode>, 236},
    {122, AsCopier<UpdateT5RNICPartition>, 236},         {123, AsCopier<UpdateT5RNICPartition>, 236},
    {124, AsCopier<UpdateT5RiSCSIBootCode>, 236, 0xB798}, {125, AsCopier<UpdateT5RiSCSIBootCode>, 236, 0xB798},
    {126, AsCopier<UpdateT5RFCoEBootCode>, 236, 0xB796},  {127, AsCopier<UpdateT5RFCoEBootCode>, 236, 0xB796},
    {151, AsCopier<UpdateCNAFirmware>, 235},
};

// The regions the FC writer takes from a request for every region, by chip revision.
bool FcWritable(uint32_t region, uint16_t chipRev)
{
    static constexpr uint32_t kAlways[] = {7, 79, 112, 114, 115, 129};
    if (std::find(std::begin(kAlways), std::end(kAlways), region) != std::end(kAlways))
        return true;
    return region == (chipRev == kRevisionWithNicFirmware ? 116u : 151u);
}

uint32_t WriteT5RRegion(HXLDevice* device, const uint8_t* buffer, uint32_t region, uint32_t size,
                        uint32_t disableReset)
{
    const uint32_t status = AppUpdateOptionRomEx2(device, buffer, region, size, disableReset);
    return status == HX_STATUS_WRITTEN_NO_RESET ? HX_STATUS_SUCCESS : status;
}

uint32_t WriteRegion(ConvergedRun& run, const uint8_t* buffer, uint32_t region, uint32_t size)
{
    if (region == 46)
        return EthernetUpdateT5ROptionRom(run.device, buffer, region, size, run.disableReset);
    return FCUpdateT5ROptionRom(run.device, buffer, region, size, run.disableReset);
}

uint16_t Combine(MutableImageView update, ImageView image, uint16_t cardType, const ImagePatchIdentity* identity,
                 uint16_t)
{
    return CombineT5RImageComponentsInBuffer(update, image, cardType, identity);
}

int16_t Count(ImageView table, uint16_t cardType, uint16_t) { return HowManyImagesForCardType(table, cardType); }

void Sequence(uint32_t* list, uint32_t count, uint16_t chipRev) { InitT5RFlashUpdateSequence(list, count, chipRev); }

// The NIC firmware of revision 0x54 is cut to its region; what must fit is its header's own length.
uint32_t FitLength(ImageView image, const ILT_Region_t& entry)
{
    constexpr size_t kHeaderLength = 12;
    if (entry.regionType != 116)
        return entry.Length();
    const ImageView component = GetImageComponent(image, entry);
    return component.Contains(kHeaderLength, 4) ? component.LE32(kHeaderLength) : entry.Length();
}

constexpr PreservedBoot kPreserved[] = {{7, 0, false, "Unable to read boot code region of HBA %lu (%s)!"}};

constexpr RegionRule kRules[] = {
    {114, false, RevisionRule::None, "Updating Adapter BootLoader... ", 504},
    {112, false, RevisionRule::CrbInit, "Updating Adapter CRBInit... ", 503},
    {46, true, RevisionRule::None, "Updating Adapter NIC Boot Code... ", 502},
    {79, true, RevisionRule::None, "Updating Adapter iSCSI Boot Code... ", 501},
    {7, true, RevisionRule::None, "Updating Adapter FCoE Boot Code... ", 458},
    {116, false, RevisionRule::CheckedCut, "Updating Adapter FW... ", 459},
    {151, false, RevisionRule::Checked, "Updating Adapter FW... ", 459},
    {115, false, RevisionRule::None, "Updating Adapter PEGTune ... ", 500},
};

constexpr VpdStep kVpd[] = {{129, "Updating Adapter VPD... ", false, false, 0}};

// The board configuration and the per-function boot codes are combined but not written.
constexpr uint16_t kNotWritten[] = {113, 120, 121, 122, 123, 124, 125, 126, 127};

constexpr ConvergedFamily kT5R{
    .name = "CNAT5ORevA0ptionROMRegionUpdate",
    .sequenceSize = 8,
    .sequence = Sequence,
    .regionsChecked = 8,
    .regions = ValidateILTImageRegionsToUpdate,
    .header = ValidateILTImageHeader,
    .cardType = ILT_T5RCardTypeList_GetMyCardTypeFromCardList,
    .count = Count,
    .components = ValidateT5RImageComponents,
    .combine = Combine,
    .matchesChipRev = false,
    .nonZeroLayoutSize = true,
    .otherHeaderStatus = 0,
    .fitLength = FitLength,
    .preserved = kPreserved,
    .rules = kRules,
    .notWritten = kNotWritten,
    .write = WriteRegion,
    .sharesResetWord = false,
    .lockdownStatus = 0,
    .minWritten = 7,
    .maxWritten = 7,
    .pauseAfterLoop = 5,
    .updatesMemoBlock = false,
    .vpd = kVpd,
};

}  // namespace

void InitT5RFlashUpdateSequence(uint32_t* list, uint32_t count, uint16_t chipRev)
{
    const uint32_t firmware = chipRev == kRevisionWithNicFirmware ? 116 : 151;
    const uint32_t codes[] = {7, 79, 46, 112, 114, 115, firmware, 129};
    FillSequence("InitT5RFlashUpdateSequence", list, count, codes, true);
}

uint8_t CombineT5RImage(MutableImageView update, const ILT_Region_t* entry, ImageView image,
                        const ImagePatchIdentity* identity)
{
    return CombineByTable("CombineT5RImage", kRows, update, entry, image, identity);
}

uint16_t CombineT5RImageComponentsInBuffer(MutableImageView update, ImageView image, uint16_t cardType,
                                           const ImagePatchIdentity* identity)
{
    if (identity != nullptr)
        DebugLogMessage(LOG_LEVEL_DEBUG, "CombineT5RImageComponentsInBuffer: chip revision 0x%x", identity->ChipRevision);
    return CombineComponents("CombineT5RImageComponentsInBuffer", update, image, cardType, nullptr, identity,
                             CombineT5RImage);
}

uint32_t EthernetUpdateT5ROptionRom(HXLDevice* device, const uint8_t* buffer, uint32_t region, uint32_t size,
                                    uint32_t disableReset)
{
    if (device == nullptr || buffer == nullptr)
        return kEthernetRefused;
    if (RequestRegion() != kRequestAll || (region != 46 && region != 122 && region != 123))
        return kEthernetRefused;
    return WriteT5RRegion(device, buffer, region, size, disableReset);
}

uint32_t FCUpdateT5ROptionRom(HXLDevice* device, const uint8_t* buffer, uint32_t region, uint32_t size,
                              uint32_t disableReset)
{
    if (device == nullptr || buffer == nullptr)
        return kFcRefused;
    const uint32_t request = RequestRegion();
    const bool allowed = request == kRequestAll ? FcWritable(region, GetChipRevision(device)) : region == request;
    if (!allowed)
        return kFcRefused;
    return WriteT5RRegion(device, buffer, region, size, disableReset);
}

uint32_t CNAT5ORevA0ptionROMRegionUpdate(HXLDevice* device, const char* fileName, uint16_t disableReset)
{
    return RunConvergedUpdate(kT5R, device, fileName, disableReset);
}
