// PCI expansion-ROM chains: tests, walks, checks and patching.
#include "flash/PciExpansionRom.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <strings.h>

#include "core/CoreChip.h"
#include "CoreLog.h"
#include "flash/BiosImage.h"
#include "flash/ImageLayout.h"

namespace {

constexpr size_t kPcirPointer = 0x18;
constexpr size_t kPcirSize = 0x18;
constexpr uint16_t kTorvaNicFunction = 0xB763;

// Adapters whose FCode image may carry the adapter's device ID plus 0x0400.
constexpr uint16_t kFCodePlus400Adapters[] = {0xC766, 0xC506, 0xC726, 0xC7A6, 0xC9A6, 0xC5A6,
                                              0xC0A6, 0xC7A7, 0xC9A7, 0xC5A7, 0xC0A7};
// Of those, the ones whose FCode image the patching leaves alone when it already does.
constexpr uint16_t kFCodeKeepPlus400Adapters[] = {0xC726, 0xC766, 0xC506};

// Adapter device codes of the patching and common-image lists ("C098S" is the C098 edition).
constexpr std::string_view kEfiPatchAdapters[] = {
    "C398", "C368", "C098", "C098S", "E098", "D398", "D368", "C868", "B368", "B756", "B793", "B796", "B798",
    "B763", "B766", "B768", "C766", "B783", "B786", "B788", "B785", "C726", "C926", "C526", "C026", "C126",
    "C626", "C506", "C206", "C7A6", "C9A6", "C5A6", "C0A6", "C7A7", "C9A7", "C5A7", "C0A7"};
constexpr std::string_view kFCodePatchAdapters[] = {
    "C398", "C368", "C098", "C098S", "E098", "D398", "D368", "C868", "B368", "B756", "B796",
    "B798", "B766", "B768", "B786", "B788", "B785", "C726", "C926", "C526", "C026", "C766",
    "C506", "C7A6", "C9A6", "C5A6", "C0A6", "C7A7", "C9A7", "C5A7", "C0A7"};
constexpr std::string_view kCommonFCodeAdapters[] = {"C098", "C398", "C368", "E098", "D398", "D368", "C868", "B368",
                                                     "B756", "B796", "B766", "B786", "B785", "C726", "C926", "C526",
                                                     "C026", "C506", "C7A6", "C9A6", "C5A6", "C7A7", "C9A7", "C5A7"};
constexpr std::string_view kCommonEfiAdapters[] = {"C098", "C398", "C368", "E098", "D398", "D368", "C868", "B368",
                                                   "B756", "B796", "B766", "C726", "C926", "C526", "C026", "C126",
                                                   "C626", "C506", "C206", "C7A6", "C5A6", "C7A7", "C5A7"};

// Device codes compare without regard to case: the C098 edition's suffix comes as "s" or "S".
template <size_t N>
bool Listed(const std::string_view (&list)[N], std::string_view code)
{
    for (std::string_view item : list)
        if (item.size() == code.size() && strncasecmp(item.data(), code.data(), code.size()) == 0)
            return true;
    return false;
}

template <size_t N>
bool Listed(const uint16_t (&list)[N], uint16_t id)
{
    for (uint16_t item : list)
        if (item == id)
            return true;
    return false;
}

// The device code of an "RNX%04X" text ("RNXC098S" stays "C098S"), or the text itself.
std::string_view DeviceCode(const char* typeText)
{
    std::string_view text = typeText != nullptr ? typeText : "";
    if (text.starts_with("RNX"))
        text.remove_prefix(3);
    return text;
}

// The device ID a device code names (its first four hexadecimal digits), 0 when it names none.
uint16_t DeviceIdOf(std::string_view code)
{
    if (code.size() < 4)
        return 0;
    uint16_t id = 0;
    for (size_t i = 0; i < 4; ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(code[i])));
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0)
            return 0;
        id = static_cast<uint16_t>(id * 16 + digit);
    }
    return id;
}

// The device-ID text of an image, high byte first, lower case.
void ImageDeviceText(uint16_t deviceId, char (&text)[8])
{
    std::snprintf(text, sizeof text, "%02x%02x", deviceId >> 8, deviceId & 0xFF);
}

bool HasRomSignature(ImageView image) { return image.U8(0) == 0x55 && image.U8(1) == 0xAA && image.Contains(0, 2); }

uint8_t CodeTypeOf(ImageView image)
{
    const ImageView pcir = GetPciDataStructure(image);
    return pcir.empty() ? 0xFF : pcir.U8(0x14);
}

enum class Function { Nic, FCoE, Iscsi };

uint32_t ValidatePciHeaders(const char* name, ImageView chain, uint16_t deviceId, Function function)
{
    char typeText[8];
    std::snprintf(typeText, sizeof typeText, "%04X", deviceId);
    bool failed = false;
    const PciChainEnd end = WalkPciChain(chain, [&](const PciChainImage& image) {
        switch (image.codeType) {
        case kPciCodeBios:
        case kPciCodePxe:
            if (function == Function::Nic && deviceId != kTorvaNicFunction && image.deviceId != deviceId) {
                DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Invalid SSID", name);
                failed = true;
            }
            break;
        case kPciCodeEfi:
            if (validateEFI(chain, typeText, image.offset) != 0) {
                DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Invalid PCI data signature!", name);
                failed = true;
            }
            break;
        case kPciCodeFCode:
            if (function == Function::Nic) {
                if (ValidateNicFCode(image.image, deviceId) != 0) {
                    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Invalid SSID", name);
                    failed = true;
                }
            } else {
                const uint32_t status = validateFCode(chain, typeText, 0, image.offset);
                if (status == kPciNoSignature)
                    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Invalid PCI data signature!", name);
                else if (status == kPciDeviceMismatch)
                    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: SSIDs do not match!", name);
                failed = status != 0;
            }
            break;
        default:
            break;
        }
        return !failed;
    });
    if (end == PciChainEnd::LastImage)
        return 1;
    if (end != PciChainEnd::Stopped)
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: [ERROR] Invalid PCI Image...", name);
    if (!failed)
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Last Image not found\n", name);
    return 0;
}

// Writes the adapter's device ID into the image's data structure (high byte at 7, low at 6).
bool WriteDeviceId(MutableImageView buffer, size_t offset, uint16_t deviceId)
{
    const size_t pcir = offset + buffer.LE16(offset + kPcirPointer);
    if (!buffer.Contains(offset, kPcirPointer + 2) || !buffer.Contains(pcir, kPcirSize))
        return false;
    buffer.PutU8(pcir + 7, static_cast<uint8_t>(deviceId >> 8));
    buffer.PutU8(pcir + 6, static_cast<uint8_t>(deviceId));
    return true;
}

template <size_t N>
uint32_t PatchDeviceId(const char* name, MutableImageView buffer, const char* typeText, size_t offset,
                       const std::string_view (&list)[N], bool keepPlus400)
{
    const std::string_view code = DeviceCode(typeText);
    const uint16_t deviceId = DeviceIdOf(code);
    if (!Listed(list, code) || deviceId == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: adapter %.*s not supported", name, static_cast<int>(code.size()),
                        code.data());
        return kPciUnknownAdapter;
    }
    const ImageView pcir = GetPciDataStructure(buffer.From(offset));
    if (pcir.empty()) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: no PCI data structure at 0x%zX", name, offset);
        return kPciUnknownAdapter;
    }
    if (keepPlus400 && Listed(kFCodeKeepPlus400Adapters, deviceId) &&
        pcir.LE16(6) == static_cast<uint16_t>(deviceId + 0x0400))
        return 0;
    return WriteDeviceId(buffer, offset, deviceId) ? 0 : kPciUnknownAdapter;
}

using BiosPatch = uint32_t (*)(uint32_t, uint32_t, MutableImageView, const char*, const char*, size_t);

// The patching of every image of a chain; the BIOS images through `patchBios`.
uint32_t PatchChain(const char* name, MutableImageView chain, uint16_t ssvid, uint16_t ssdid, uint16_t deviceId,
                    const char* model, BiosPatch patchBios, bool iscsi)
{
    char rnxText[12];
    char typeText[8];
    std::snprintf(rnxText, sizeof rnxText, "RNX%04X", deviceId);
    std::snprintf(typeText, sizeof typeText, "%04X", deviceId);
    uint32_t status = 0;
    const PciChainEnd end = WalkPciChain(chain, [&](const PciChainImage& image) {
        switch (image.codeType) {
        case kPciCodeBios: {
            // The patch reseals the checksum: an image that arrived damaged must not be sealed.
            if (BiosChecksumHolds(chain, image.offset) == 0) {
                DebugLogMessage(LOG_LEVEL_DEBUG, "%s: invalid BIOS checksum!", name);
                ZLOG_WARNING("%s: image %u of the boot code fails its checksum", name, image.index);
                status = kBiosBadChecksum;
                return false;
            }
            const uint32_t patched = patchBios(ssdid, ssvid, chain, model, rnxText, image.offset);
            if (patched != 0) {
                DebugLogMessage(LOG_LEVEL_DEBUG, iscsi ? "%s: [ERROR] ERROR_UNKNOWN_HBA" : "%s: Unable to update BIOS boot code",
                                name);
                status = iscsi ? patched : kPciUnknownAdapter;
                return false;
            }
            if (ComputeChecksum(1, chain, image.offset) != 1) {
                DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Unable to Compute Checksum for BIOS", name);
                status = kBiosBadChecksum;
                return false;
            }
            const uint32_t valid = Validate(chain, typeText, image.offset);
            if (valid != 0) {
                DebugLogMessage(LOG_LEVEL_DEBUG,
                                iscsi                        ? "%s: Unable to Validate for BIOS"
                                : valid == kBiosBadChecksum ? "%s: invalid BIOS checksum!"
                                                             : "%s: Invalid BIOS SSIDs!",
                                name);
                status = valid;
                return false;
            }
            return true;
        }
        case kPciCodePxe:
            DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Not Updating PXE Image", name);
            return true;
        case kPciCodeEfi:
            if (UpdateImageEFI(ssvid, ssdid, chain, rnxText, image.offset) != 0) {
                DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Unable to update EFI boot code", name);
                status = kPciUnknownAdapter;
                return false;
            }
            return true;
        default:
            if (updateImageFCode(ssvid, ssdid, chain, rnxText, image.offset) != 0) {
                DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Unable to update FCode boot code", name);
                status = kPciUnknownAdapter;
                return false;
            }
            return true;
        }
    });
    if (end == PciChainEnd::LastImage) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Last Image Updated", name);
        return 0;
    }
    if (end == PciChainEnd::Stopped)
        return status;
    DebugLogMessage(LOG_LEVEL_DEBUG, iscsi ? "%s: Invalid PCI header!" : "%s: invalid PCI image", name);
    return kPciBadHeader;
}

}  // namespace

ImageView GetPciDataStructure(ImageView image)
{
    if (!HasRomSignature(image) || !image.Contains(kPcirPointer, 2))
        return ImageView();
    const ImageView pcir = image.Sub(image.LE16(kPcirPointer), kPcirSize);
    return pcir.Equals(0, "PCIR") ? pcir : ImageView();
}

uint32_t IsThisPciImage(ImageView image)
{
    const ImageView pcir = GetPciDataStructure(image);
    if (pcir.empty())
        return 0;
    const uint16_t device = pcir.LE16(6);
    return device != 1 && device != 2 && device != 3 && pcir.U8(0x14) <= kPciCodeEfi ? 1 : 0;
}

uint32_t GetPciImageLength(ImageView pcir) { return uint32_t{pcir.LE16(0x10)} * kPciRomUnit; }
uint32_t IsLastPciImage(ImageView pcir) { return (pcir.U8(0x15) & 0x80) != 0 ? 1 : 0; }
uint32_t IsBiosPciImage(ImageView image) { return CodeTypeOf(image) == kPciCodeBios ? 1 : 0; }
uint32_t IsFCodePciImage(ImageView image) { return CodeTypeOf(image) == kPciCodeFCode ? 1 : 0; }
uint32_t IsEfiPciImage(ImageView image) { return CodeTypeOf(image) == kPciCodeEfi ? 1 : 0; }
uint32_t IsPxePciImage(ImageView image) { return CodeTypeOf(image) == kPciCodePxe ? 1 : 0; }

uint32_t GetNextPciImageOffset(ImageView image)
{
    const ImageView pcir = GetPciDataStructure(image);
    return pcir.empty() ? 0 : GetPciImageLength(pcir);
}

PciChainImage DescribePciImage(ImageView chain, size_t offset, uint32_t index)
{
    const ImageView image = chain.From(offset);
    const ImageView pcir = GetPciDataStructure(image);
    return PciChainImage{index,          offset,          image,
                         pcir.LE16(4),   pcir.LE16(6),    pcir.U8(0x13),
                         pcir.U8(0x12),  pcir.U8(0x14),   GetPciImageLength(pcir),
                         IsLastPciImage(pcir) != 0};
}

std::optional<size_t> FindPciImageChainEnd(ImageView chain)
{
    std::optional<size_t> end;
    const PciChainEnd how = WalkPciChain(chain, [&](const PciChainImage& image) {
        if (image.last)
            end = image.offset + image.length;
        return true;
    });
    return how == PciChainEnd::LastImage ? end : std::nullopt;
}

bool IsChainLocatorSound(ImageView chain, const char* caller)
{
    const std::optional<size_t> end = FindPciImageChainEnd(chain);
    if (end && ValidateFLTLocator(chain.Sub(*end, sizeof(FLTDS_t))) == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Unable to validate FLTDS.", caller);
        return false;
    }
    return true;
}

uint32_t ValidateNICPciHeaders(ImageView chain, uint16_t deviceId)
{
    return ValidatePciHeaders("ValidateNICPciHeaders", chain, deviceId, Function::Nic);
}
uint32_t ValidateFCoEPciHeaders(ImageView chain, uint16_t deviceId)
{
    return ValidatePciHeaders("ValidateFCoEPciHeaders", chain, deviceId, Function::FCoE);
}
uint32_t ValidateiSCSIPciHeaders(ImageView chain, uint16_t deviceId)
{
    return ValidatePciHeaders("ValidateiSCSIPciHeaders", chain, deviceId, Function::Iscsi);
}

uint32_t ValidateNicFCode(ImageView image, uint16_t deviceId)
{
    if (deviceId == kTorvaNicFunction)
        return 0;
    const ImageView pcir = GetPciDataStructure(image);
    char imageText[8];
    char adapterText[8];
    ImageDeviceText(pcir.LE16(6), imageText);
    std::snprintf(adapterText, sizeof adapterText, "%04x", deviceId);
    return !pcir.empty() && std::strcmp(imageText, adapterText) == 0 ? 0 : kPciDeviceMismatch;
}

uint32_t validateEFI(ImageView buffer, const char*, size_t offset)
{
    const ImageView image = buffer.From(offset);
    if (!HasRomSignature(image))
        return kPciNoSignature;
    DebugLogMessage(LOG_LEVEL_DEBUG, "validateEFI: EFI image device ID %04X", GetPciDataStructure(image).LE16(6));
    return 0;
}

uint32_t validateFCode(ImageView buffer, const char* typeText, uint32_t sbus, size_t offset)
{
    const std::string_view type = typeText != nullptr ? typeText : "";
    if (sbus != 0) {
        constexpr size_t kTypeAt = 0x18038;
        if (type.size() < 2 || !buffer.Contains(kTypeAt, 2))
            return kPciDeviceMismatch;
        const bool match = type.starts_with("23")
                               ? buffer.U8(kTypeAt) == static_cast<uint8_t>(type[0]) &&
                                     buffer.U8(kTypeAt + 1) == static_cast<uint8_t>(type[1])
                               : buffer.U8(kTypeAt + 1) == static_cast<uint8_t>(type[1]);
        if (!match)
            return kPciDeviceMismatch;
        return buffer.U8(0) == 0xF1 ? 0 : kPciNoSignature;
    }
    const ImageView image = buffer.From(offset);
    if (!HasRomSignature(image))
        return kPciNoSignature;
    const uint16_t imageDevice = GetPciDataStructure(image).LE16(6);
    const uint16_t adapter = DeviceIdOf(type);
    if (Listed(kFCodePlus400Adapters, adapter) && imageDevice == static_cast<uint16_t>(adapter + 0x0400))
        return 0;
    char imageText[8];
    ImageDeviceText(imageDevice, imageText);
    if (type.size() >= 2 && std::tolower(static_cast<unsigned char>(imageText[1])) ==
                                std::tolower(static_cast<unsigned char>(type[1])))
        return 0;
    return kPciDeviceMismatch;
}

uint32_t UpdateImageEFI(uint16_t, uint16_t, MutableImageView buffer, const char* typeText, size_t offset)
{
    return PatchDeviceId("UpdateImageEFI", buffer, typeText, offset, kEfiPatchAdapters, false);
}

uint32_t updateImageFCode(uint16_t, uint16_t, MutableImageView buffer, const char* typeText, size_t offset)
{
    return PatchDeviceId("updateImageFCode", buffer, typeText, offset, kFCodePatchAdapters, true);
}

uint32_t UpdateAllPciHeaders(MutableImageView chain, uint16_t ssvid, uint16_t ssdid, uint16_t deviceId,
                             const char* model)
{
    return PatchChain("UpdateAllPciHeaders", chain, ssvid, ssdid, deviceId, model, UpdateImage, false);
}

uint32_t UpdateiSCSIPciHeaders(MutableImageView chain, uint16_t ssvid, uint16_t ssdid, uint16_t deviceId,
                               const char* model)
{
    return PatchChain("UpdateiSCSIPciHeaders", chain, ssvid, ssdid, deviceId, model, UpdateiSCSIImage, true);
}

uint32_t IsCommonFCodeAdapter(ImageView, const char* typeText)
{
    return Listed(kCommonFCodeAdapters, DeviceCode(typeText).substr(0, 4)) ? 1 : 0;
}

uint32_t IsCommonEfiAdapter(ImageView, const char* typeText)
{
    return Listed(kCommonEfiAdapters, DeviceCode(typeText).substr(0, 4)) ? 1 : 0;
}

int32_t PreserveBIOSDefaultArea(const HXLDevice* device, ImageView preserved, MutableImageView newRegion,
                                uint32_t regionSize)
{
    constexpr size_t kAreaSize = 512;
    constexpr std::string_view kMarker = "MERNX ";
    DebugLogMessage(LOG_LEVEL_DEBUG, "Preserving BIOS default area...");
    if (device == nullptr || CoreGetRNXType(device) < 12)
        return -1;
    const ImageView old = preserved.Sub(0, std::min<size_t>(regionSize, preserved.size()));
    const MutableImageView region = newRegion.Sub(0, std::min<size_t>(regionSize, newRegion.size()));
    int32_t result = 0;
    WalkPciChain(region, [&](const PciChainImage& image) {
        if (image.codeType != kPciCodeBios)
            return true;
        const MutableImageView target = region.From(image.offset);
        if (old.Equals(0x1C, "SVID") && target.Equals(0x1C, "SVID") && old.LE16(0x20) != target.LE16(0x20))
            target.PutLE16(0x20, old.LE16(0x20));
        const size_t size = size_t{target.U8(2)} * kPciRomUnit;
        if (size == 0 || size > regionSize || !target.Contains(0, size)) {
            DebugLogMessage(LOG_LEVEL_ERROR,
                           image.index == 0 ? "Skipping initial image with length %zu.\n"
                                            : "Skipping next image with length %zu.\n",
                           size);
            result = -1;
            return false;
        }
        const size_t from = old.Find(kMarker);
        const size_t to = target.Sub(0, size).Find(kMarker);
        if (from == ImageView::npos || to == ImageView::npos)
            return true;
        // The area starts 2 bytes into the marker, with the default image's own signature; it is
        // copied only when it lies inside both regions and inside the image.
        const size_t source = from + 2;
        const size_t dest = to + 2;
        if (!old.Contains(source, kAreaSize) || dest + kAreaSize > size) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "PreserveBIOSDefaultArea: default area does not fit, left as it is");
            return true;
        }
        target.Write(dest, old.data() + source, kAreaSize);
        uint8_t sum = 0;
        for (size_t i = 0; i + 1 < size; ++i)
            sum = static_cast<uint8_t>(sum + target.U8(i));
        target.PutU8(size - 1, static_cast<uint8_t>(0u - sum));
        return true;
    });
    return result;
}

uint32_t ReadPciHeaderAndDataFromFile(std::FILE* file, uint8_t* header, uint8_t* data, long offset)
{
    constexpr size_t kBlock = 32;
    if (file == nullptr || header == nullptr || data == nullptr)
        return 0;
    if (std::fseek(file, offset, SEEK_SET) != 0) {
        ZLOG_ERROR("Failed to wind file to header!");
        return 0;
    }
    if (std::fread(header, 1, kBlock, file) != kBlock) {
        ZLOG_ERROR("Failed to read header from file!");
        return 0;
    }
    if (header[0] != 0x55 || header[1] != 0xAA) {
        ZLOG_ERROR("Failed to recognize header signature!");
        return 0;
    }
    const long pointer = header[kPcirPointer] | (header[kPcirPointer + 1] << 8);
    if (std::fseek(file, offset + pointer, SEEK_SET) != 0) {
        ZLOG_ERROR("Failed to wind file to data!");
        return 0;
    }
    if (std::fread(data, 1, kBlock, file) != kBlock) {
        ZLOG_ERROR("Failed to read data from file!");
        return 0;
    }
    if (std::memcmp(data, "PCIR", 4) != 0) {
        ZLOG_ERROR("Failed to recognize data signature!");
        return 0;
    }
    return 1;
}

const char* GetImageDeviceName(uint16_t deviceId)
{
    switch (deviceId) {
    case 1:
        return "(VPD data)";
    case 2:
        return "(C553 firmware)";
    case 3:
        return "(C053 firmware)";
    default:
        return "";
    }
}

const char* GetImageCodeTypeName(uint8_t codeType)
{
    static const char* const kNames[] = {"(Intel X86 PC compatible)", "(PCI Open firmware)", "(KX PA RISC)",
                                         "(EFI driver)"};
    return codeType <= kPciCodeEfi ? kNames[codeType] : "";
}

void LogPciImage(const PciChainImage& image)
{
    const ImageView pcir = GetPciDataStructure(image.image);
    DebugLogMessage(LOG_LEVEL_DEBUG, "Image %u  %s", image.index, image.last ? "(Last)" : "(More)");
    DebugLogMessage(LOG_LEVEL_DEBUG, "Signature %.4s", reinterpret_cast<const char*>(pcir.data()));
    DebugLogMessage(LOG_LEVEL_DEBUG, "Vendor Id %04X", image.vendorId);
    DebugLogMessage(LOG_LEVEL_DEBUG, "Device Id %04X %s", image.deviceId, GetImageDeviceName(image.deviceId));
    DebugLogMessage(LOG_LEVEL_DEBUG, "Revision  %02d.%02d", image.revisionMajor, image.revisionMinor);
    DebugLogMessage(LOG_LEVEL_DEBUG, "Length    %u bytes", image.length);
    DebugLogMessage(LOG_LEVEL_DEBUG, "Code Type %02x  %s", image.codeType, GetImageCodeTypeName(image.codeType));
}
