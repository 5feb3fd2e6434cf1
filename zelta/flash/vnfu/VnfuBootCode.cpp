// Boot-code chains of PCI expansion-ROM images as the flash-image utility reads them: the image
// tests, the chain checks and readers, the per-entry boot-code checks and the EFI and FCode
// device checks. Every walk stops at an image of length 0 or one that reaches past the buffer.
#include <cctype>
#include <cstdio>

#include "flash/vnfu/Vnfu.h"
#include "flash/vnfu/VnfuInternal.h"

namespace vnfu {

namespace {

constexpr size_t kPciDataPointer = 0x18;
constexpr size_t kPciDevice = 6;
constexpr size_t kPciLength = 0x10;
constexpr size_t kPciRevisionMinor = 0x12;
constexpr size_t kPciRevisionMajor = 0x13;
constexpr size_t kPciCodeType = 0x14;
constexpr size_t kPciIndicator = 0x15;

constexpr uint8_t kCodeBios = 0;
constexpr uint8_t kCodeFCode = 1;
constexpr uint8_t kCodePxe = 2;
constexpr uint8_t kCodeEfi = 3;

bool HasRomSignature(ImageView image)
{
    return image.U8(0) == 0x55 && image.U8(1) == 0xAA && image.Contains(0, 2);
}

// The data structure of an image with both headers; an empty view otherwise.
ImageView DataStructure(ImageView image)
{
    if (!HasRomSignature(image))
        return {};
    const ImageView data = image.From(image.LE16(kPciDataPointer));
    return data.Equals(0, "PCIR") ? data : ImageView();
}

void TypeText(uint16_t deviceId, char (&text)[8])
{
    std::snprintf(text, sizeof text, "%04X", deviceId);
}

// The next image of a chain; npos at the last one or at a length that cannot lead on.
size_t NextImage(ImageView chain, size_t at)
{
    const ImageView image = chain.From(at);
    if (vnfuIsLastPciImage(image))
        return ImageView::npos;
    const size_t length = vnfuGetNextPciImageOffset(image);
    if (length == 0 || length > image.size())
        return ImageView::npos;
    return at + length;
}

}  // namespace

// --- image tests -------------------------------------------------------------------------------

int vnfuIsThisPciImage(ImageView image)
{
    const ImageView data = DataStructure(image);
    if (data.empty() || !data.Contains(0, kPciIndicator + 1))
        return 0;
    const uint16_t device = data.LE16(kPciDevice);
    if (device >= 1 && device <= 3)
        return 0;
    return data.U8(kPciCodeType) <= kCodeEfi ? 1 : 0;
}

int vnfuGetHeaderAndData(ImageView image, ImageView* data)
{
    if (!vnfuIsThisPciImage(image))
        return 0;
    if (data != nullptr)
        *data = DataStructure(image);
    return 1;
}

size_t vnfuGetNextPciImageOffset(ImageView image)
{
    const ImageView data = DataStructure(image);
    return data.empty() ? 0 : static_cast<size_t>(data.LE16(kPciLength)) * 512;
}

int vnfuIsLastPciImage(ImageView image)
{
    const ImageView data = DataStructure(image);
    return !data.empty() && (data.U8(kPciIndicator) & 0x80) != 0 ? 1 : 0;
}

namespace {

int IsCodeType(ImageView image, uint8_t a, uint8_t b)
{
    const ImageView data = DataStructure(image);
    if (data.empty() || !data.Contains(kPciCodeType, 1))
        return 0;
    const uint8_t code = data.U8(kPciCodeType);
    return code == a || code == b ? 1 : 0;
}

}  // namespace

int vnfuIsBiosPciImage(ImageView image)
{
    return IsCodeType(image, kCodeBios, kCodeBios);
}

int vnfuIsFCodePciImage(ImageView image)
{
    return IsCodeType(image, kCodeFCode, kCodeFCode);
}

int vnfuIsEfiPciImage(ImageView image)
{
    return IsCodeType(image, kCodeEfi, kCodeEfi);
}

int vnfuIsPxePciImage(ImageView image)
{
    return IsCodeType(image, kCodeBios, kCodePxe);
}

int vnfuIsOtherDevicePciImage(ImageView image, uint16_t deviceId)
{
    const ImageView data = DataStructure(image);
    return !data.empty() && data.Contains(kPciDevice, 2) && data.LE16(kPciDevice) == deviceId ? 0 : 1;
}

size_t vnfuFindPciImageChainEnd(ImageView chain)
{
    size_t at = 0;
    for (;;) {
        const ImageView image = chain.From(at);
        if (!vnfuIsThisPciImage(image))
            return ImageView::npos;
        const size_t length = vnfuGetNextPciImageOffset(image);
        // The last image's end is the end, even past the buffer: the locator check there fails.
        if (vnfuIsLastPciImage(image))
            return at + length;
        if (length == 0 || length > image.size())
            return ImageView::npos;
        at += length;
    }
}

// --- device checks -----------------------------------------------------------------------------

namespace {

// A hexadecimal digit of the image ("%02x") against one of the type text ("%04X").
bool SameDigit(char image, char type)
{
    return std::tolower(static_cast<unsigned char>(image)) == std::tolower(static_cast<unsigned char>(type));
}

// The data structure's device-ID bytes printed "%02x": high byte, low byte.
void DeviceTexts(ImageView image, char (&high)[4], char (&low)[4])
{
    const ImageView data = image.From(image.LE16(kPciDataPointer));
    std::snprintf(high, sizeof high, "%02x", data.U8(kPciDevice + 1));
    std::snprintf(low, sizeof low, "%02x", data.U8(kPciDevice));
}

}  // namespace

uint32_t vnfuValidateEFI(ImageView image, const char* typeText)
{
    vnfuLog(kVnfuLogDebug, "vnfuValidateEFI: RNX=%s ", typeText);
    if (!HasRomSignature(image))
        return kVnfuNoRomSignature;
    const unsigned offset = image.LE16(kPciDataPointer);
    vnfuLog(kVnfuLogDebug, "vnfuValidateEFI: data_offset=0x%02x (%d)\n", offset, offset);
    char high[4], low[4];
    DeviceTexts(image, high, low);
    vnfuLog(kVnfuLogDebug, "vnfuValidateEFI: RNX=%s mString=%s lString=%s", typeText, high, low);
    vnfuLog(kVnfuLogDebug, "vnfuValidateEFI: %c %c %c %c", high[0], high[1], low[0], low[1]);
    // An EFI driver whose device ID has 8 as its second digit serves every function.
    if (SameDigit(high[1], typeText[1]) || high[1] == '8')
        return kVnfuOk;
    return kVnfuDeviceMismatch;
}

uint32_t vnfuValidateFCode(ImageView image, const char* typeText)
{
    const unsigned offset = image.LE16(kPciDataPointer);
    vnfuLog(kVnfuLogDebug, "vnfuValidateFCode:  RNX=%s iOffset=%x", typeText, 0u);
    vnfuLog(kVnfuLogDebug, "vnfuValidateFCode(PCI): data_offset=0x%02x (%d)\n", offset, offset);
    if (!HasRomSignature(image))
        return kVnfuNoRomSignature;
    vnfuLog(kVnfuLogDebug, "vnfuValidateFCode(PCI): device ID at 0x%x and 0x%x", offset + 7, offset + 6);
    char high[4], low[4];
    DeviceTexts(image, high, low);
    vnfuLog(kVnfuLogDebug, "vnfuValidateFCode(PCI): RNX=%s mString=%s lString=%s", typeText, high, low);
    vnfuLog(kVnfuLogDebug, "vnfuValidateFCode(PCI): %c %c %c %c", high[0], high[1], low[0], low[1]);
    return SameDigit(high[1], typeText[1]) ? kVnfuOk : kVnfuDeviceMismatch;
}

int ValidateNicFCode(ImageView image, uint16_t deviceId)
{
    if (!HasRomSignature(image))
        return 0;
    char high[4], low[4], expected[8];
    DeviceTexts(image, high, low);
    std::snprintf(expected, sizeof expected, "%04x", deviceId);
    const char found[5] = {high[0], high[1], low[0], low[1], 0};
    for (int i = 0; i < 4; ++i)
        if (found[i] != expected[i])
            return 1;
    return 0;
}

// --- the image log -----------------------------------------------------------------------------

void vnfuLogPciImage(ImageView image, ImageView data, int index)
{
    static constexpr const char* kDeviceNames[] = {"", "(VPD data)", "(C553 firmware)", "(C053 firmware)"};
    static constexpr const char* kCodeNames[] = {"(Intel X86 PC compatible)", "(PCI Open firmware)", "(KX PA RISC)",
                                                 "(EFI driver)"};
    (void)image;
    const uint16_t device = data.LE16(kPciDevice);
    const uint8_t code = data.U8(kPciCodeType);
    vnfuLog(kVnfuLogDebug, "Image %d  %s", index, (data.U8(kPciIndicator) & 0x80) != 0 ? "(Last)" : "(More)");
    char signature[5] = {};
    data.Copy(0, 4, signature, 4);
    vnfuLog(kVnfuLogDebug, "Signature %.4s", signature);
    vnfuLog(kVnfuLogDebug, "Vendor Id %04X", data.LE16(4));
    vnfuLog(kVnfuLogDebug, "Device Id %04X %s", device, device <= 3 ? kDeviceNames[device] : "");
    vnfuLog(kVnfuLogDebug, "Revision  %02d.%02d", data.U8(kPciRevisionMajor), data.U8(kPciRevisionMinor));
    vnfuLog(kVnfuLogDebug, "Length    %ld bytes", static_cast<long>(data.LE16(kPciLength)) * 512);
    vnfuLog(kVnfuLogDebug, "Code Type %02X  %s", code, code <= 3 ? kCodeNames[code] : "");
}

// --- chain checks ------------------------------------------------------------------------------

namespace {

enum class ChainKind { Nic, Fcoe, Iscsi };

int WalkChain(ChainKind kind, ImageView chain, uint16_t deviceId)
{
    const char* who = kind == ChainKind::Nic    ? "ValidateNICPciHeaders"
                      : kind == ChainKind::Fcoe ? "ValidateFCoEPciHeaders"
                                                : "ValidateiSCSIPciHeaders";
    char type[8];
    TypeText(deviceId, type);
    vnfuLog(kVnfuLogDebug, "%s: Entry for %s!", who, type);
    size_t at = 0;
    for (;;) {
        const ImageView image = chain.From(at);
        if (!vnfuIsThisPciImage(image))
            break;
        const uint8_t code = DataStructure(image).U8(kPciCodeType);
        if (kind == ChainKind::Nic) {
            const bool sameDevice = vnfuIsOtherDevicePciImage(image, deviceId) == 0;
            if (code == kCodeBios) {
                vnfuLog(kVnfuLogDebug, "ValidateNICPciHeaders: Validate NIC/BIOS Image...");
                if (sameDevice)
                    vnfuLog(kVnfuLogDebug, "ValidateNICPciHeaders: NIC/BIOS Image OK");
            } else if (code == kCodePxe) {
                vnfuLog(kVnfuLogDebug, "ValidateNICPciHeaders: Validating NIC/PXE Image...");
                if (sameDevice)
                    vnfuLog(kVnfuLogDebug, "ValidateNICPciHeaders: NIC/PXE Image OK");
            } else if (code == kCodeEfi) {
                vnfuLog(kVnfuLogDebug, "ValidateNICPciHeaders: Validate NIC/EFI Image...");
                const uint32_t efi = vnfuValidateEFI(image, type);
                if (efi == kVnfuDeviceMismatch) {
                    vnfuLog(kVnfuLogDebug, "ValidateNICPciHeaders: Invalid SSID");
                    break;
                }
                if (efi == kVnfuOk)
                    vnfuLog(kVnfuLogDebug, "ValidateNICPciHeaders: NIC/EFI Image OK");
            } else {
                vnfuLog(kVnfuLogDebug, "ValidateNICPciHeaders: Validate NIC/FCODE Image...");
                if (ValidateNicFCode(image, deviceId) == 0)
                    vnfuLog(kVnfuLogDebug, "ValidateNICPciHeaders: NIC/FCODE Image OK");
            }
        } else if (code == kCodeBios) {
            vnfuLog(kVnfuLogDebug, "%s: Validate BIOS Image Done", who);
        } else if (code == kCodeEfi) {
            vnfuLog(kVnfuLogDebug, "%s: Validate EFI Image", who);
            if (vnfuValidateEFI(image, type) == kVnfuOk)
                vnfuLog(kVnfuLogDebug, "%s: Validate EFI Image Done", who);
        } else if (code == kCodeFCode) {
            vnfuLog(kVnfuLogDebug, "%s: Validate FCODE Image", who);
            if (vnfuValidateFCode(image, type) == kVnfuOk)
                vnfuLog(kVnfuLogDebug, "%s: Validate FCODE Image Done",
                        kind == ChainKind::Fcoe ? "UpdateAllPciHeaders" : who);
        }
        if (vnfuIsLastPciImage(image))
            return 1;
        at = NextImage(chain, at);
        if (at == ImageView::npos)
            break;
    }
    vnfuLog(kVnfuLogDebug, "%s: Last Image not found\n", who);
    return 0;
}

}  // namespace

int ValidateNICPciHeaders(ImageView chain, uint16_t deviceId)
{
    return WalkChain(ChainKind::Nic, chain, deviceId);
}

int ValidateFCoEPciHeaders(ImageView chain, uint16_t deviceId)
{
    return WalkChain(ChainKind::Fcoe, chain, deviceId);
}

int ValidateiSCSIPciHeaders(ImageView chain, uint16_t deviceId)
{
    return WalkChain(ChainKind::Iscsi, chain, deviceId);
}

// --- boot-code readers -------------------------------------------------------------------------

namespace {

// The fields one boot type fills: x86 BIOS or PXE, FCode, EFI.
struct BootFields {
    uint16_t BootType;
    VNFUBootVersion VNFUImageVersions::*Bios;
    VNFUBootVersion VNFUImageVersions::*FCode;
    VNFUBootVersion VNFUImageVersions::*Efi;
};

using V = VNFUImageVersions;
// The T5R FCoE function's boot code fills the FC fields.
constexpr BootFields kT5RBootTypes[] = {
    {0xB793, &V::NicBios, &V::NicFCode, &V::NicEfi},
    {0xB796, &V::FcBios, &V::FcFCode, &V::FcEfi},
    {0xB798, &V::IscsiBios, &V::IscsiFCode, &V::IscsiEfi},
};
constexpr BootFields kTorvaBootTypes[] = {
    {0xB763, &V::NicBios, &V::NicFCode, &V::NicEfi},
    {0xB766, &V::FcoeBios, &V::FcoeFCode, &V::FcoeEfi},
    {0xB768, &V::IscsiBios, &V::IscsiFCode, &V::IscsiEfi},
    {0xC766, &V::FcBios, &V::FcFCode, &V::FcEfi},
};

template <size_t N>
uint32_t ReadBootVersions(const char* who, const BootFields (&types)[N], ImageView chain,
                          VNFUImageVersions* versions, uint16_t bootType, bool announceLast)
{
    vnfuLog(kVnfuLogDebug, "%s: Enter", who);
    const BootFields* fields = nullptr;
    for (const auto& t : types)
        if (t.BootType == bootType)
            fields = &t;
    uint32_t result = kVnfuOk;
    size_t at = 0;
    for (int index = 0;; ++index) {
        const ImageView image = chain.From(at);
        ImageView data;
        if (!vnfuGetHeaderAndData(image, &data)) {
            vnfuLog(kVnfuLogDebug, "%s: GetHeaderAndData failed!", who);
            result = kVnfuBadPciImage;
            break;
        }
        if (fields == nullptr) {
            vnfuLog(kVnfuLogDebug, "%s: Invalid BOOTCODE Type %04X", who, bootType);
            result = kVnfuBadBootType;
            break;
        }
        const uint8_t code = data.U8(kPciCodeType);
        VNFUBootVersion VNFUImageVersions::*field = code == kCodeFCode ? fields->FCode
                                                    : code == kCodeEfi ? fields->Efi
                                                                       : fields->Bios;
        VNFUBootVersion& slot = versions->*field;
        slot.Major = data.U8(kPciRevisionMajor);
        slot.Minor = data.U8(kPciRevisionMinor);
        vnfuLog(kVnfuLogDebug, "%s: code type %u version %u.%u", who, code, slot.Major, slot.Minor);
        vnfuLogPciImage(image, data, index);
        if (vnfuIsLastPciImage(image)) {
            if (announceLast)
                vnfuLog(kVnfuLogDebug, "%s: IsThisLastImage TRUE. LAST IMAGE.", who);
            break;
        }
        at = NextImage(chain, at);
        if (at == ImageView::npos) {
            vnfuLog(kVnfuLogDebug, "%s: GetHeaderAndData failed!", who);
            result = kVnfuBadPciImage;
            break;
        }
    }
    vnfuLog(kVnfuLogDebug, "%s: %s OK.", who, who);
    return result;
}

}  // namespace

uint32_t GetT5RImageBootVersions(ImageView chain, VNFUImageVersions* versions, uint16_t bootType)
{
    return ReadBootVersions("GetT5RImageBootVersions", kT5RBootTypes, chain, versions, bootType, false);
}

uint32_t GetTorvaImageBootVersions(ImageView chain, VNFUImageVersions* versions, uint16_t bootType)
{
    return ReadBootVersions("GetTorvaImageBootVersions", kTorvaBootTypes, chain, versions, bootType, true);
}

// --- boot-code checks of one layout-table entry ------------------------------------------------

namespace {

using ChainCheck = int (*)(ImageView, uint16_t);
using BootReader = uint32_t (*)(ImageView, VNFUImageVersions*, uint16_t);

struct BootCodeCheck {
    const char* Who;  // the name its log lines carry
    const char* ChainCheckName;
    ChainCheck Chain;
    BootReader Reader;
    const char* ReaderName;
    uint16_t BootType;
    bool NeedsLocator;
};

constexpr BootCodeCheck kT5RNic{"ValidateT5RNICBootCode", "ValidateNICPciHeaders", ValidateNICPciHeaders,
                                GetT5RImageBootVersions, "GetT5RImageBootVersions", 0xB793, true};
constexpr BootCodeCheck kT5RIscsi{"ValidateT5RiSCSIBootCode", "ValidateAllPciHeaders", ValidateiSCSIPciHeaders,
                                  GetT5RImageBootVersions, "GetT5RImageBootVersions", 0xB798, true};
constexpr BootCodeCheck kT5RFcoe{"ValidateT5RFCoEBootCode", "ValidateFCoEPciHeaders", ValidateFCoEPciHeaders,
                                 GetT5RImageBootVersions, "GetT5RImageBootVersions", 0xB796, true};
constexpr BootCodeCheck kTorvaNic{"ValidateT5RNICBootCode", "ValidateNICPciHeaders", ValidateNICPciHeaders,
                                  GetTorvaImageBootVersions, "GetTorvaImageBootVersions", 0xB763, false};
constexpr BootCodeCheck kTorvaIscsi{"ValidateT5RiSCSIBootCode", "ValidateAllPciHeaders", ValidateiSCSIPciHeaders,
                                    GetTorvaImageBootVersions, "GetTorvaImageBootVersions", 0xB768, false};
constexpr BootCodeCheck kTorvaFcoe{"ValidateT5RFCoEBootCode", "ValidateFCoEPciHeaders", ValidateFCoEPciHeaders,
                                   GetTorvaImageBootVersions, "GetTorvaImageBootVersions", 0xB766, false};
constexpr BootCodeCheck kTorvaFc{"ValidateT5RNICBootCode", "ValidateNICPciHeaders", ValidateNICPciHeaders,
                                 GetTorvaImageBootVersions, "GetTorvaImageBootVersions", 0xC766, false};

int RunBootCodeCheck(const BootCodeCheck& check, ImageView image, ImageView entry, uint16_t deviceId,
                     VNFUImageVersions* versions)
{
    const ImageView chain = vnfuEntryComponent(image, entry);
    if (check.Chain(chain, deviceId) != 1) {
        vnfuLog(kVnfuLogDebug, "%s: %s Failed!", check.Who, check.ChainCheckName);
        return 0;
    }
    if (check.Reader(chain, versions, check.BootType) != 0) {
        vnfuLog(kVnfuLogDebug, "%s: %s Failed!", check.Who, check.ReaderName);
        return 0;
    }
    if (check.NeedsLocator) {
        const size_t end = vnfuFindPciImageChainEnd(chain);
        if (end != ImageView::npos && !ValidateFLTLocator(chain.From(end))) {
            vnfuLog(kVnfuLogDebug, "%s: Unable to validate FLTDS.", check.Who);
            return 0;
        }
    }
    return 1;
}

}  // namespace

int ValidateT5RNICBootCode(ImageView image, ImageView entry, uint16_t deviceId, VNFUImageVersions* versions)
{
    return RunBootCodeCheck(kT5RNic, image, entry, deviceId, versions);
}

int ValidateT5RiSCSIBootCode(ImageView image, ImageView entry, uint16_t deviceId, VNFUImageVersions* versions)
{
    return RunBootCodeCheck(kT5RIscsi, image, entry, deviceId, versions);
}

int ValidateT5RFCoEBootCode(ImageView image, ImageView entry, uint16_t deviceId, VNFUImageVersions* versions)
{
    return RunBootCodeCheck(kT5RFcoe, image, entry, deviceId, versions);
}

int vnfuValidateTorvaNICBootCode(ImageView image, ImageView entry, uint16_t deviceId, VNFUImageVersions* versions)
{
    return RunBootCodeCheck(kTorvaNic, image, entry, deviceId, versions);
}

int vnfuValidateTorvaiSCSIBootCode(ImageView image, ImageView entry, uint16_t deviceId,
                                   VNFUImageVersions* versions)
{
    return RunBootCodeCheck(kTorvaIscsi, image, entry, deviceId, versions);
}

int vnfuValidateTorvaFCoEBootCode(ImageView image, ImageView entry, uint16_t deviceId, VNFUImageVersions* versions)
{
    return RunBootCodeCheck(kTorvaFcoe, image, entry, deviceId, versions);
}

int vnfuValidateTorvaFCBootCode(ImageView image, ImageView entry, uint16_t deviceId, VNFUImageVersions* versions)
{
    return RunBootCodeCheck(kTorvaFc, image, entry, deviceId, versions);
}

}  // namespace vnfu
