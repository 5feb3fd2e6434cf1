// The checks and patching of the common boot images of an option-ROM chain, shared by the
// combined-image validation and the standard BIOS validation.
#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "core/AdapterIdentity.h"
#include "flash/BiosImage.h"
#include "flash/FlashUpdate.h"
#include "flash/PciExpansionRom.h"

namespace {

// The patching routines take the chip text, the checks the bare device code.
struct ChipTexts {
    char chip[16];  // "RNX%04X"
    char bare[16];  // "%04X"
};

ChipTexts MakeChipTexts(uint16_t ssdid, uint16_t ssvid, uint16_t deviceId)
{
    ChipTexts t{};
    const char* suffix = IsSuffixedBootImageIdentity(ssvid, ssdid) ? "s" : "";
    std::snprintf(t.chip, sizeof t.chip, "RNX%04X%s", deviceId, suffix);
    std::snprintf(t.bare, sizeof t.bare, "%04X%s", deviceId, suffix);
    return t;
}

bool HasRomSignature(ImageView image) { return image.U8(0) == 0x55 && image.U8(1) == 0xAA; }

// Check, patch and check again one common BIOS image: the last check's status, or the first
// failure.
uint32_t CommonBios(MutableImageView chain, size_t offset, const ChipTexts& t, uint16_t ssdid, uint16_t ssvid,
                    const char* model)
{
    if (const uint32_t status = Validate(chain, t.bare, offset); status != 0)
        return status;
    if (const uint32_t status = UpdateImage(ssdid, ssvid, chain, model, t.chip, offset); status != 0)
        return status;
    if (ComputeChecksum(1, chain, offset) == 1)
        return Validate(chain, t.bare, offset);
    return 0;
}

uint32_t CommonFCode(MutableImageView chain, size_t offset, const ChipTexts& t, uint16_t ssdid, uint16_t ssvid,
                     uint32_t fcodeFlag)
{
    if (const uint32_t status = validateFCode(chain, t.bare, fcodeFlag, offset); status != 0)
        return status;
    if (const uint32_t status = updateImageFCode(ssvid, ssdid, chain, t.chip, offset); status != 0)
        return status;
    return validateFCode(chain, t.bare, fcodeFlag, offset);
}

uint32_t CommonEfi(MutableImageView chain, size_t offset, const ChipTexts& t, uint16_t ssdid, uint16_t ssvid)
{
    if (const uint32_t status = validateEFI(chain, t.bare, offset); status != 0)
        return status;
    if (const uint32_t status = UpdateImageEFI(ssvid, ssdid, chain, t.chip, offset); status != 0)
        return status;
    return validateEFI(chain, t.bare, offset);
}

}  // namespace

OptionRomChipText MakeOptionRomChipText(uint16_t ssdid, uint16_t ssvid, uint16_t deviceId)
{
    OptionRomChipText t{};
    std::memcpy(t.text, MakeChipTexts(ssdid, ssvid, deviceId).chip, sizeof t.text);
    return t;
}

uint32_t CheckAndPatchOptionRomChain(MutableImageView chain, uint16_t ssdid, uint16_t ssvid, const char* modelName,
                                     uint16_t deviceId, uint32_t fcodeFlag, uint32_t initialStatus,
                                     bool standardFirst)
{
    const ChipTexts t = MakeChipTexts(ssdid, ssvid, deviceId);
    const char* model = modelName != nullptr ? modelName : "";
    uint32_t working = initialStatus;
    size_t offset = 0;
    for (bool first = true;; first = false) {
        const ImageView image = chain.From(offset);
        if (!HasRomSignature(image)) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "Failed to recognize header signature!");
            // The standard walk ends quietly where the chain ends.
            return standardFirst && !first ? working : kPciBadHeader;
        }
        const ImageView pcir = GetPciDataStructure(image);
        if (pcir.empty()) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "Failed to recognize data signature!");
            return standardFirst && !first ? working : kPciNoSignature;
        }
        const uint8_t code = pcir.U8(0x14);
        if (code == kPciCodeBios && isCommonBIOSImage(chain, offset) == 0) {
            // A standard BIOS first in a standard option ROM is checked against the chip alone.
            if (standardFirst && first)
                return Validate(chain, t.bare, offset);
        } else if (code == kPciCodeBios) {
            if (const uint32_t status = CommonBios(chain, offset, t, ssdid, ssvid, model); status != 0)
                return status;
            working = 0;
        } else if (code == kPciCodeFCode && IsCommonFCodeAdapter(chain, t.bare) != 0) {
            if (const uint32_t status = CommonFCode(chain, offset, t, ssdid, ssvid, fcodeFlag); status != 0)
                return status;
            working = 0;
        } else if (code == kPciCodeEfi && IsCommonEfiAdapter(chain, t.bare) != 0) {
            if (const uint32_t status = CommonEfi(chain, offset, t, ssdid, ssvid); status != 0)
                return status;
            working = 0;
        }
        if (IsLastPciImage(pcir) != 0)
            return working;
        const uint32_t length = GetPciImageLength(pcir);
        if (length == 0 || !chain.Contains(offset, length)) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "Failed to recognize header signature!");
            return standardFirst ? working : kPciBadHeader;
        }
        offset += length;
    }
}
