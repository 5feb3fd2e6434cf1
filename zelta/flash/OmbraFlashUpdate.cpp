// The Ombra family (chip type 26): its update sequence, its image combination and its table for
// the converged update skeleton.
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
constexpr uint32_t kRefused = 34;

constexpr CombineRow kRows[] = {
    {46, AsCopier<UpdateCNANICBootCode>, 239},
    {79, AsCopier<UpdateCNAiSCSIBootCode>, 233, 0xB788},
    {112, AsCopier<UpdateCNACRBInitRegion>, 239},
    {114, AsCopier<UpdateCNABootLoaderRegion>, 239},
    {115, AsCopier<UpdateCNAPegTuneRegion>, 239},
    {151, AsCopier<UpdateCNAFirmware>, 235},
    {162, AsCopier<UpdateCNAFCoEBootCode>, 236, 0xB785},
    {163, AsCopier<UpdateMiniDumpTemplates>, 231},
    {164, AsCopier<UpdateCNAFirmware>, 235},
    {177, AsCopier<UpdateResetSequence>, 232},
};

uint32_t WriteRegion(ConvergedRun& run, const uint8_t* buffer, uint32_t region, uint32_t size)
{
    return AppUpdateOptionRomEx2(run.device, buffer, region, size, run.disableReset);
}

void Sequence(uint32_t* list, uint32_t count, uint16_t) { InitOmbraFlashUpdateSequence(list, count); }

constexpr PreservedBoot kPreserved[] = {
    {162, kBootCopySize, false, "Unable to read FCoE boot code region of HBA %lu (%s)!"},
};

constexpr RegionRule kRules[] = {
    {114, false, RevisionRule::None, "Updating Adapter BootLoader... ", 504},
    {112, false, RevisionRule::CrbInit, "Updating Adapter CRBInit... ", 503},
    {46, true, RevisionRule::None, "Updating Adapter NIC Boot Code... ", 502},
    {79, true, RevisionRule::None, "Updating Adapter iSCSI Boot Code... ", 501},
    {162, true, RevisionRule::None, "Updating Adapter FCoE Boot Code... ", 458},
    {151, false, RevisionRule::Checked, "Updating Adapter NIC/CNA FW... ", 459},
    {164, false, RevisionRule::Checked, "Updating Adapter FCoE FW... ", 459},
    {177, false, RevisionRule::Checked, "Updating Adapter Reset Sequence... ", 459},
    {163, false, RevisionRule::Checked, "Updating Adapter MiniDump Templates... ", 459},
    {115, false, RevisionRule::None, "Updating Adapter PEGTune ... ", 500},
};

constexpr VpdStep kVpd[] = {{129, "Updating Adapter NIC/CNA VPD... ", true, false, 0}};

// Images carry a board configuration that this family does not write.
constexpr uint16_t kNotWritten[] = {113};

constexpr ConvergedFamily kOmbra{
    .name = "CNAOmbraOptionROMRegionUpdate",
    .sequenceSize = 10,
    .sequence = Sequence,
    .regionsChecked = 9,
    .regions = ValidateOmbraILTImageRegionsToUpdate,
    .header = ValidateOmbraILTImageHeader,
    .cardType = ILT_TorvaCardTypeList_GetMyCardTypeFromCardList,
    .count = HowManyImagesForCardTypeGeneric,
    .components = ValidateOmbraImageComponents,
    .combine = CombineOmbraImageComponentsInBuffer,
    .matchesChipRev = true,
    .nonZeroLayoutSize = false,
    .otherHeaderStatus = kRefused,
    .fitLength = nullptr,
    .preserved = kPreserved,
    .rules = kRules,
    .notWritten = kNotWritten,
    .write = WriteRegion,
    .sharesResetWord = false,
    .lockdownStatus = 0,
    .minWritten = 1,
    .maxWritten = 9,
    .pauseAfterLoop = 5,
    .updatesMemoBlock = false,
    .vpd = kVpd,
};

}  // namespace

void InitOmbraFlashUpdateSequence(uint32_t* list, uint32_t count)
{
    static constexpr uint32_t kCodes[] = {46, 162, 79, 112, 114, 115, 177, 163, 151, 129};
    FillSequence("InitOmbraFlashUpdateSequence", list, count, kCodes, true);
}

uint8_t CombineOmbraImage(MutableImageView update, const ILT_Region_t* entry, ImageView image,
                          const ImagePatchIdentity* identity)
{
    return CombineByTable("CombineOmbraImage", kRows, update, entry, image, identity);
}

uint16_t CombineOmbraImageComponentsInBuffer(MutableImageView update, ImageView image, uint16_t cardType,
                                             const ImagePatchIdentity* identity, uint16_t chipRev)
{
    return CombineComponents("CombineOmbraImageComponentsInBuffer", update, image, cardType, &chipRev, identity,
                             CombineOmbraImage);
}

uint32_t CNAOmbraOptionROMRegionUpdate(HXLDevice* device, const char* fileName, uint16_t disableReset)
{
    return RunConvergedUpdate(kOmbra, device, fileName, disableReset);
}
