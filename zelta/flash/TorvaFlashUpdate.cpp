// The Torva family (chip types 21 and 24): its update sequence, its image combination and its table
// for the converged update skeleton.
#include <algorithm>

#include "CoreLog.h"
#include "flash/ConvergedCombination.h"
#include "flash/ConvergedFlashUpdate.h"
#include "flash/FlashRegionIO.h"
#include "flash/FlashUpdateSupport.h"
#include "flash/ImageLayout.h"
#include "flash/ImageValidation.h"

namespace {

constexpr uint32_t kBootCopySize = 0x40000;
constexpr uint32_t kFcoeFirmware = 164;
constexpr uint32_t kLockdown = 467;

constexpr CombineRow kRows[] = {
    {1, AsCopier<UpdateCNAFirmware>, 235},
    {7, AsCopier<UpdateCNAFCoEBootCode>, 236, 0xC766},
    {46, AsCopier<UpdateCNANICBootCode>, 239},
    {79, AsCopier<UpdateCNAiSCSIBootCode>, 233, 0xB768},
    {112, AsCopier<UpdateCNACRBInitRegion>, 239},
    {114, AsCopier<UpdateCNABootLoaderRegion>, 239},
    {115, AsCopier<UpdateCNAPegTuneRegion>, 239},
    {151, AsCopier<UpdateCNAFirmware>, 235},
    {162, AsCopier<UpdateCNAFCoEBootCode>, 236, 0xB766},
    {164, AsCopier<UpdateCNAFirmware>, 235},
};

// Every write shares the disable-reset word; the FCoE firmware takes it without changing it.
uint32_t WriteRegion(ConvergedRun& run, const uint8_t* buffer, uint32_t region, uint32_t size)
{
    if (region == kFcoeFirmware)
        return AppUpdateOptionRomEx2(run.device, buffer, region, size, run.resetWord);
    return AppUpdateOptionRomEx3(run.device, buffer, region, size, &run.resetWord);
}

void Sequence(uint32_t* list, uint32_t count, uint16_t) { InitTorvaPFlashUpdateSequence(list, count); }

constexpr PreservedBoot kPreserved[] = {
    {7, kBootCopySize, true, "Unable to read FC boot code region of HBA %lu (%s)!"},
    {162, kBootCopySize, true, "Unable to read FCoE boot code region of HBA %lu (%s)!"},
};

constexpr RegionRule kRules[] = {
    {114, false, RevisionRule::None, "Updating Adapter BootLoader... ", 504},
    {112, false, RevisionRule::CrbInit, "Updating Adapter CRBInit... ", 503},
    {46, true, RevisionRule::None, "Updating Adapter NIC Boot Code... ", 502},
    {79, true, RevisionRule::None, "Updating Adapter iSCSI Boot Code... ", 501},
    {7, true, RevisionRule::None, "Updating Adapter FC Boot Code... ", 458},
    {162, true, RevisionRule::None, "Updating Adapter FCoE Boot Code... ", 458},
    {151, false, RevisionRule::Checked, "Updating Adapter NIC/CNA FW... ", 459},
    {164, false, RevisionRule::Checked, "Updating Adapter FCoE FW... ", 459},
    {1, false, RevisionRule::Checked, "Updating Adapter FC FW... ", 459},
    {115, false, RevisionRule::None, "Updating Adapter PEGTune ... ", 500},
};

constexpr VpdStep kVpd[] = {
    {129, "Updating Adapter NIC/CNA VPD... ", true, false, 5},
    {20, "Updating Adapter FC VPD... ", false, true, 5},
    {22, "Updating Adapter FC VPD... ", false, true, 0},
};

constexpr ConvergedFamily kTorva{
    .name = "CNATorvaOptionROMRegionUpdate",
    .sequenceSize = 13,
    .sequence = Sequence,
    .regionsChecked = 11,
    .regions = ValidateTorvaILTImageRegionsToUpdate,
    .header = ValidateTorvaILTImageHeader,
    .cardType = ILT_TorvaCardTypeList_GetMyCardTypeFromCardList,
    .count = HowManyImagesForCardTypeGeneric,
    .components = ValidateTorvaImageComponents,
    .combine = CombineTorvaImageComponentsInBuffer,
    .matchesChipRev = true,
    .nonZeroLayoutSize = false,
    .otherHeaderStatus = 0,
    .fitLength = nullptr,
    .preserved = kPreserved,
    .rules = kRules,
    .notWritten = {},
    .write = WriteRegion,
    .sharesResetWord = true,
    .lockdownStatus = kLockdown,
    .minWritten = 1,
    .maxWritten = 10,
    .pauseAfterLoop = 10,
    .updatesMemoBlock = true,
    .vpd = kVpd,
};

}  // namespace

void InitTorvaPFlashUpdateSequence(uint32_t* list, uint32_t count)
{
    static constexpr uint32_t kCodes[] = {7, 46, 162, 79, 112, 114, 115, 164, 1, 151, 129, 20, 22};
    FillSequence("InitTorvaPFlashUpdateSequence", list, count, kCodes, true);
}

uint8_t CombineTorvaImage(MutableImageView update, const ILT_Region_t* entry, ImageView image,
                          const ImagePatchIdentity* identity)
{
    return CombineByTable("CombineTorvaImage", kRows, update, entry, image, identity);
}

uint16_t CombineTorvaImageComponentsInBuffer(MutableImageView update, ImageView image, uint16_t cardType,
                                             const ImagePatchIdentity* identity, uint16_t chipRev)
{
    return CombineComponents("CombineTorvaImageComponentsInBuffer", update, image, cardType, &chipRev, identity,
                             CombineTorvaImage);
}

uint32_t CNATorvaOptionROMRegionUpdate(HXLDevice* device, const char* fileName, uint16_t disableReset)
{
    return RunConvergedUpdate(kTorva, device, fileName, disableReset);
}
