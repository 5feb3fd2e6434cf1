// The device-operations table, the log, the checksums and the image-file reading: layout table
// header, card-type lists, component checks and the per-family dispatch.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "flash/vnfu/Vnfu.h"
#include "flash/vnfu/VnfuInternal.h"

namespace vnfu {

namespace {

constexpr size_t kMaxDeviceRows = 16;
VNFUDeviceOps g_rows[kMaxDeviceRows];
size_t g_rowCount = 0;
VNFULogFn g_log = nullptr;

constexpr uint32_t kFltSignature = 0x544C4656;         // "VFLT"
constexpr uint32_t kMultiBootSignature = 0x56424D56;   // "VMBV"
constexpr size_t kMultiBootBlock = 0xC0000;
// The block's version bytes end at 0xC0006: the image must hold them.
constexpr size_t kMultiBootMinimumSize = kMultiBootBlock + 7;
constexpr uint16_t kMakerVendor = 0xF72A;
constexpr size_t kIltRow = 32;
constexpr uint16_t kMaxIltRegions = 256;
constexpr uint16_t kMaxCardListEntries = 1024;

constexpr uint32_t kBootloaderMagic = 0x40400002;
constexpr uint32_t kCRBinitMagic = 0x40400000;
constexpr uint32_t kPegtuneMagic = 0x40400001;
constexpr uint32_t kNicFirmwareMagic = 0x40400003;

}  // namespace

// --- families ------------------------------------------------------------------------------------

VnfuFamily vnfuFamilyOf(uint32_t deviceId)
{
    static constexpr struct {
        uint16_t Device;
        VnfuFamily Family;
    } kFamilies[] = {
        {0xB753, VnfuFamily::Arvenor}, {0xB756, VnfuFamily::Arvenor}, {0xB793, VnfuFamily::T5R},
        {0xB796, VnfuFamily::T5R},     {0xB798, VnfuFamily::T5R},     {0xB799, VnfuFamily::T5R},
        {0xC766, VnfuFamily::Torva},   {0xB763, VnfuFamily::Torva},   {0xB766, VnfuFamily::Torva},
        {0xB768, VnfuFamily::Torva},   {0xB769, VnfuFamily::Torva},   {0xB783, VnfuFamily::Ombra},
        {0xB786, VnfuFamily::Ombra},   {0xB788, VnfuFamily::Ombra},   {0xB789, VnfuFamily::Ombra},
        {0xB785, VnfuFamily::Ombra},
    };
    for (const auto& row : kFamilies)
        if (row.Device == deviceId)
            return row.Family;
    return VnfuFamily::None;
}

const char* vnfuFamilyName(VnfuFamily family)
{
    switch (family) {
    case VnfuFamily::Arvenor: return "Arvenor";
    case VnfuFamily::T5R: return "T5R";
    case VnfuFamily::Torva: return "Torva";
    case VnfuFamily::Ombra: return "Ombra";
    default: return "";
    }
}

// --- device table and log ----------------------------------------------------------------------

bool vnfuAddDeviceOps(const VNFUDeviceOps& row)
{
    if (vnfuFindDeviceOps(row.DeviceId) != nullptr)
        return true;
    if (g_rowCount == kMaxDeviceRows)
        return false;
    g_rows[g_rowCount++] = row;
    return true;
}

const VNFUDeviceOps* vnfuFindDeviceOps(uint32_t deviceId)
{
    for (size_t i = 0; i < g_rowCount; ++i)
        if (g_rows[i].DeviceId == deviceId)
            return &g_rows[i];
    return nullptr;
}

size_t vnfuDeviceOpsCount()
{
    return g_rowCount;
}

void vnfuSetLogCallback(VNFULogFn log)
{
    g_log = log;
}

void vnfuLog(uint32_t level, const char* format, ...)
{
    if (g_log == nullptr || level == kVnfuLogNever)
        return;
    char line[kVnfuLogLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_log(level, line);
}

// --- checksums ---------------------------------------------------------------------------------

uint32_t vnfuHLPR_Sum32(ImageView words, size_t count)
{
    count = std::min(count, words.size() / 4);
    vnfuLog(kVnfuLogDebug, "vnfuHLPR_Sum32: size=%u (4byte) words", static_cast<unsigned>(count));
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += words.LE32(4 * i);
    vnfuLog(kVnfuLogDebug, "vnfuHLPR_Sum32: raw sum=%x", sum);
    const uint32_t result = 0u - sum;
    vnfuLog(kVnfuLogDebug, "vnfuHLPR_Sum32: result = two's complement of sum=%x", result);
    return result;
}

uint16_t vnfuHLPR_RawSum16(ImageView words, size_t count)
{
    count = std::min(count, words.size() / 2);
    uint16_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = static_cast<uint16_t>(sum + words.LE16(2 * i));
    return sum;
}

uint16_t vnfuHLPR_Sum16(ImageView words, size_t count)
{
    count = std::min(count, words.size() / 2);
    vnfuLog(kVnfuLogDebug, "HLPR_Sum16: size=%u (short) words", static_cast<unsigned>(count));
    const uint16_t sum = vnfuHLPR_RawSum16(words, count);
    vnfuLog(kVnfuLogDebug, "HLPR_Sum16: raw sum=%x", sum);
    const uint16_t result = static_cast<uint16_t>(0u - sum);
    vnfuLog(kVnfuLogDebug, "HLPR_Sum16: result = two's complement of sum=%x", result);
    return result;
}

int ValidateFLTLocator(ImageView locator)
{
    if (!locator.Contains(0, 4) || locator.LE32(0) != kFltSignature) {
        vnfuLog(kVnfuLogDebug, "ValidateFLTLocator: Signature Match Failed!");
        return 0;
    }
    if (!locator.Contains(0, 16) || vnfuHLPR_RawSum16(locator, 8) != 0) {
        vnfuLog(kVnfuLogDebug, "ValidateFLTLocator: Checksum Failed!");
        return 0;
    }
    return 1;
}

// --- multi-boot block and layout table header ----------------------------------------------------

int vnfuValidateMBV(ImageView image)
{
    if (image.size() < kMultiBootMinimumSize) {
        vnfuLog(kVnfuLogDebug, "vnfuValidateMBV: Image too small");
        return 0;
    }
    if (image.LE32(kMultiBootBlock) == kMultiBootSignature)
        return 1;
    vnfuLog(kVnfuLogDebug, "vnfuValidateMBV: Invalid signature");
    return 0;
}

int vnfuILT_ValidateILTHeader(ImageView image)
{
    auto refuse = [](const char* text) {
        vnfuLog(kVnfuLogInfo, "%s", text);
        return 0;
    };
    const size_t size = image.size();
    if (size < kIltRow)
        return refuse("vnfuILT_ValidateILTHeader buffer is too small - no ILT_Header_t");
    const size_t n = image.LE16(10);
    if (n > kMaxIltRegions)
        return refuse("vnfuILT_ValidateILTHeader invalid ILT Region count");
    if (size < kIltRow * n)
        return refuse("vnfuILT_ValidateILTHeader buffer is too small - missing ILT_Region_t");
    if (size < kIltRow * n + 32)
        return refuse("vnfuILT_ValidateILTHeader buffer is too small - no ILT_Timestamp_t");
    if (size < kIltRow * n + 40)
        return refuse("vnfuILT_ValidateILTHeader buffer is too small - no ILT_CardTypeHeader_t");
    const size_t lists = image.LE16(kIltRow * (n + 1));
    size_t at = kIltRow * n + 40;
    for (size_t i = 0; i < lists; ++i) {
        if (!image.Contains(at, 8))
            return refuse("vnfuILT_ValidateILTHeader buffer is too small - no ILT_CardTypeList_t header");
        const size_t entries = image.LE16(at + 2);
        if (entries > kMaxCardListEntries)
            return refuse("vnfuILT_ValidateILTHeader invalid ILT Region count");
        if (!image.Contains(at + 8, 8 * entries))
            return refuse("vnfuILT_ValidateILTHeader buffer is too small - missing ILT_CardTypeList_Entry_t");
        at += 8 + 8 * entries;
    }
    return 1;
}

// --- card types --------------------------------------------------------------------------------

int ILT_CardTypeList_CompareSignature(ImageView entry, uint16_t deviceId, uint16_t ssdid, uint16_t ssvid)
{
    if (!entry.Contains(0, 8) || entry.LE16(0) != kMakerVendor)
        return 0;
    const VnfuFamily family = vnfuFamilyOf(deviceId);
    if (family == VnfuFamily::None || vnfuFamilyOf(entry.LE16(2)) != family)
        return 0;
    auto matches = [](uint16_t ours, uint16_t theirs) { return ours == 0xFFFF || theirs == 0xFFFF || ours == theirs; };
    if (!matches(entry.LE16(4), ssvid) || !matches(entry.LE16(6), ssdid))
        return 0;
    vnfuLog(kVnfuLogDebug, "ILT_CardTypeList_CompareSignature: Matched %s card type", vnfuFamilyName(family));
    return 1;
}

int SearchSignatureInDefaultCardList(ImageView header, uint16_t deviceId, uint16_t ssdid, uint16_t ssvid)
{
    const size_t lists = header.LE16(0);
    size_t at = 8;
    for (size_t i = 0; i < lists && header.Contains(at, 8); ++i) {
        const uint16_t cardType = header.LE16(at);
        const size_t entries = header.LE16(at + 2);
        if (cardType == 0)
            for (size_t e = 0; e < entries; ++e)
                if (ILT_CardTypeList_CompareSignature(header.Sub(at + 8 + 8 * e, 8), deviceId, ssdid, ssvid))
                    return 1;
        at += 8 + 8 * entries;
    }
    return 0;
}

// --- component checks --------------------------------------------------------------------------

ImageView vnfuEntryComponent(ImageView image, ImageView entry)
{
    const size_t offset = entry.LE16(6) + 65536u * entry.LE16(8);
    const size_t length = entry.LE16(10) + 65536u * entry.LE16(12);
    return image.Sub(offset, length);
}

namespace {

int ValidateTrailer(ImageView image, ImageView entry, uint32_t magic, uint8_t (&version)[3])
{
    const ImageView component = vnfuEntryComponent(image, entry);
    const size_t length = component.size();
    if (length < 32 || component.LE32(length - 32) != magic)
        return 0;
    if (vnfuHLPR_Sum32(component, length / 4) != 0)
        return 0;
    version[0] = component.U8(length - 28);
    version[1] = component.U8(length - 27);
    version[2] = component.U8(length - 26);
    return 1;
}

}  // namespace

int vnfuValidateBootloader(ImageView image, ImageView entry, VNFUImageVersions* versions)
{
    return ValidateTrailer(image, entry, kBootloaderMagic, versions->BootLoader);
}

int vnfuValidateCRBinit(ImageView image, ImageView entry, VNFUImageVersions* versions)
{
    return ValidateTrailer(image, entry, kCRBinitMagic, versions->CRBinit);
}

int vnfuValidatePegtune(ImageView image, ImageView entry, VNFUImageVersions* versions)
{
    return ValidateTrailer(image, entry, kPegtuneMagic, versions->Pegtune);
}

int vnfuValidateT5RFirmware(ImageView image, ImageView entry, VNFUImageVersions* versions)
{
    const ImageView component = vnfuEntryComponent(image, entry);
    if (component.LE32(0) != kNicFirmwareMagic)
        return 0;
    const ImageView counted = component.Sub(0, component.LE32(12));
    if (counted.size() < 16 || vnfuHLPR_Sum32(counted, counted.size() / 4) != 0)
        return 0;
    versions->NicFirmware[0] = component.U8(4);
    versions->NicFirmware[1] = component.U8(5);
    versions->NicFirmware[2] = component.U8(6);
    return 1;
}

int vnfuValidateFCFirmware(ImageView image, ImageView entry, uint32_t attribute, VNFUImageVersions* versions)
{
    const ImageView component = vnfuEntryComponent(image, entry);
    uint8_t header[120] = {};
    if (!component.Copy(0, sizeof header, header, sizeof header))
        return 0;
    const ImageView h(header, sizeof header);
    const uint32_t words[3] = {h.BE32(16), h.BE32(20), h.BE32(24)};
    for (int i = 0; i < 3; ++i)
        versions->RiscFirmware[i] = static_cast<uint8_t>(words[i]);
    vnfuLog(kVnfuLogDebug, "vnfuValidateFCFirmware: version %u.%u.%u attribute %u", words[0], words[1], words[2],
            h.BE32(32));
    for (int i = 0; i < 3; ++i)
        if (words[i] != entry.U8(3 + i))
            return 0;
    return h.BE32(32) == attribute ? 1 : 0;
}

// --- per-family dispatch -----------------------------------------------------------------------

namespace {

enum class Check { Silent, Logged, FcFirmware, BootCode, CRBinit, Bootloader, Pegtune, T5RFirmware };
using BootCodeCheck = int (*)(ImageView, ImageView, uint16_t, VNFUImageVersions*);

struct DispatchRow {
    uint16_t Type;
    Check Kind;
    const char* Name;
    uint32_t Failure;
    BootCodeCheck Boot = nullptr;
    uint32_t Argument = 0;  // the boot-code check's device ID, or the firmware attribute
};

constexpr DispatchRow kT5RRows[] = {
    {7, Check::BootCode, "T5R_BOOT_CODE_FCOE", kVnfuBootCodeCheckFailed, ValidateT5RFCoEBootCode, 0xB796},
    {46, Check::BootCode, "T5R_BOOT_CODE_NIC", kVnfuNicBootCodeCheckFailed, ValidateT5RNICBootCode, 0xB793},
    {79, Check::BootCode, "T5R_BOOT_CODE_ISCSI", kVnfuBootCodeCheckFailed, ValidateT5RiSCSIBootCode, 0xB798},
    {112, Check::CRBinit, "T5R_CRBINIT", kVnfuCRBinitCheckFailed},
    {113, Check::Logged, "T5R_BOARD_CONFIG", 0},
    {114, Check::Bootloader, "T5R_BOOTLOADER", kVnfuBootloaderCheckFailed},
    {115, Check::Pegtune, "T5R_PEGTUNE", kVnfuPegtuneCheckFailed},
    {116, Check::T5RFirmware, "T5R_NIC_FW", kVnfuFirmwareCheckFailed},
    {151, Check::T5RFirmware, "T5R_NIC_FW_2", kVnfuFirmwareCheckFailed},
    {129, Check::Silent, "T5R_VPD", 0},
};

constexpr DispatchRow kTorvaRows[] = {
    {1, Check::FcFirmware, "OPT_ROM_REGION_TORVA_FC_FW", kVnfuFirmwareCheckFailed, nullptr, 32},
    {7, Check::BootCode, "OPT_ROM_REGION_TORVA_BOOT_CODE_FC", kVnfuBootCodeCheckFailed, vnfuValidateTorvaFCBootCode,
     0xC766},
    {46, Check::BootCode, "OPT_ROM_REGION_TORVA_BOOT_CODE_NIC", kVnfuNicBootCodeCheckFailed,
     vnfuValidateTorvaNICBootCode, 0xB763},
    {79, Check::BootCode, "OPT_ROM_REGION_TORVA_BOOT_CODE_ISCSI", kVnfuBootCodeCheckFailed,
     vnfuValidateTorvaiSCSIBootCode, 0xB768},
    {112, Check::CRBinit, "OPT_ROM_REGION_TORVA_CRBINIT", kVnfuCRBinitCheckFailed},
    {114, Check::Bootloader, "OPT_ROM_REGION_TORVA_BOOTLOADER", kVnfuBootloaderCheckFailed},
    {115, Check::Pegtune, "OPT_ROM_REGION_TORVA_PEGTUNE", kVnfuPegtuneCheckFailed},
    {151, Check::T5RFirmware, "OPT_ROM_REGION_TORVA_NIC_FW", kVnfuFirmwareCheckFailed},
    {162, Check::BootCode, "OPT_ROM_REGION_TORVA_BOOT_CODE_FCOE", kVnfuBootCodeCheckFailed,
     vnfuValidateTorvaFCoEBootCode, 0xB766},
    {164, Check::FcFirmware, "OPT_ROM_REGION_TORVA_FCOE_FW", kVnfuFirmwareCheckFailed, nullptr, 16},
    {20, Check::Silent, "OPT_ROM_REGION_TORVA_VPD_0", 0},
    {22, Check::Silent, "OPT_ROM_REGION_TORVA_VPD_1", 0},
    {129, Check::Silent, "OPT_ROM_REGION_TORVA_VPD", 0},
};

constexpr DispatchRow kOmbraRows[] = {
    {46, Check::BootCode, "OPT_ROM_REGION_OMBRA_BOOT_CODE_NIC", kVnfuNicBootCodeCheckFailed,
     vnfuValidateTorvaNICBootCode, 0xB783},
    {79, Check::BootCode, "OPT_ROM_REGION_OMBRA_BOOT_CODE_ISCSI", kVnfuBootCodeCheckFailed,
     vnfuValidateTorvaiSCSIBootCode, 0xB788},
    {112, Check::CRBinit, "OPT_ROM_REGION_OMBRA_CRBINIT", kVnfuCRBinitCheckFailed},
    {113, Check::Logged, "OPT_ROM_REGION_OMBRA_BOARD_CONFIG", 0},
    {114, Check::Bootloader, "OPT_ROM_REGION_OMBRA_BOOTLOADER", kVnfuBootloaderCheckFailed},
    {115, Check::Pegtune, "OPT_ROM_REGION_OMBRA_PEGTUNE", kVnfuPegtuneCheckFailed},
    {151, Check::T5RFirmware, "OPT_ROM_REGION_OMBRA_NIC_FW", kVnfuFirmwareCheckFailed},
    {162, Check::BootCode, "OPT_ROM_REGION_OMBRA_BOOT_CODE_FCOE", kVnfuBootCodeCheckFailed,
     vnfuValidateTorvaFCoEBootCode, 0xB786},
    {129, Check::Silent, "OPT_ROM_REGION_OMBRA_VPD", 0},
    {163, Check::Silent, "OPT_ROM_REGION_OMBRA_FW_DATA", 0},
    {177, Check::Silent, "OPT_ROM_REGION_OMBRA_CONFIG", 0},
};

template <size_t N>
uint32_t Dispatch(const char* who, const DispatchRow (&rows)[N], ImageView entry, ImageView image,
                  VNFUImageVersions* versions)
{
    const uint16_t type = entry.LE16(0);
    const DispatchRow* row = nullptr;
    for (const auto& r : rows)
        if (r.Type == type)
            row = &r;
    if (row == nullptr) {
        vnfuLog(kVnfuLogWarning, "%s: Unrecognized Image Region Type... 0x%x", who, type);
        return 0;
    }
    if (row->Kind == Check::Silent)
        return 0;
    vnfuLog(kVnfuLogDebug, "%s: validating %s", who, row->Name);
    int ok = 1;
    switch (row->Kind) {
    case Check::FcFirmware: ok = vnfuValidateFCFirmware(image, entry, row->Argument, versions); break;
    case Check::BootCode: ok = row->Boot(image, entry, static_cast<uint16_t>(row->Argument), versions); break;
    case Check::CRBinit: ok = vnfuValidateCRBinit(image, entry, versions); break;
    case Check::Bootloader: ok = vnfuValidateBootloader(image, entry, versions); break;
    case Check::Pegtune: ok = vnfuValidatePegtune(image, entry, versions); break;
    case Check::T5RFirmware: ok = vnfuValidateT5RFirmware(image, entry, versions); break;
    default: break;
    }
    if (!ok)
        return row->Failure;
    vnfuLog(kVnfuLogDebug, "%s: %s OK", who, row->Name);
    return 0;
}

}  // namespace

uint32_t ValidateT5RImages(ImageView entry, ImageView image, VNFUImageVersions* versions)
{
    return Dispatch("ValidateT5RImages", kT5RRows, entry, image, versions);
}

uint32_t vnfuValidateTorvaImages(ImageView entry, ImageView image, VNFUImageVersions* versions)
{
    return Dispatch("vnfuValidateTorvaImages", kTorvaRows, entry, image, versions);
}

uint32_t vnfuValidateOmbraImages(ImageView entry, ImageView image, VNFUImageVersions* versions)
{
    return Dispatch("vnfuValidateOmbraImages", kOmbraRows, entry, image, versions);
}

// --- an image file's versions ------------------------------------------------------------------

uint32_t vnfuGetImageFWVersions(ImageView image, VNFUImageVersions* versions)
{
    const size_t n = image.LE16(10);
    const ImageView cardTypes = image.From(kIltRow * (n + 1));
    static constexpr struct {
        uint16_t Nic;
        VnfuFamily Family;
    } kSearch[] = {{0xB793, VnfuFamily::T5R}, {0xB763, VnfuFamily::Torva}, {0xB783, VnfuFamily::Ombra}};
    VnfuFamily family = VnfuFamily::Arvenor;
    for (const auto& s : kSearch)
        if (SearchSignatureInDefaultCardList(cardTypes, s.Nic, 0xFFFF, 0xFFFF)) {
            family = s.Family;
            break;
        }
    for (int i = 0; i < 3; ++i)
        versions->MultiBoot[i] = image.U8(13 + i);

    uint32_t result = 0;
    for (size_t i = 1; i < n; ++i) {
        const ImageView entry = image.Sub(kIltRow * i, kIltRow);
        if (family == VnfuFamily::Arvenor) {
            if (entry.LE16(0) == 64) {
                for (int b = 0; b < 3; ++b)
                    versions->MpiFirmware[b] = entry.U8(3 + b);
                vnfuLog(kVnfuLogDebug, "vnfuGetImageFWVersions() NewMpiFwVersion=[%u.%u.%u]", versions->MpiFirmware[0],
                        versions->MpiFirmware[1], versions->MpiFirmware[2]);
            } else {
                vnfuLog(kVnfuLogDebug, "vnfuGetImageFWVersions: Unknown DeviceID %x", entry.LE16(0));
                result = kVnfuUnknownDevice;
            }
            continue;
        }
        uint32_t status = 0;
        switch (family) {
        case VnfuFamily::T5R: status = ValidateT5RImages(entry, image, versions); break;
        case VnfuFamily::Torva: status = vnfuValidateTorvaImages(entry, image, versions); break;
        default: status = vnfuValidateOmbraImages(entry, image, versions); break;
        }
        if (status != 0)
            result = kVnfuComponentInvalid;
    }
    vnfuLog(kVnfuLogDebug, "vnfuGetImageFWVersions: complete with status=%u", result);
    return result;
}

namespace {

bool AnySet(const uint8_t (&v)[3])
{
    return v[0] != 0 || v[1] != 0 || v[2] != 0;
}

void FileVersionText(char (&text)[VNFU_VERSION_TEXT_SIZE], const uint8_t (&v)[3])
{
    if (AnySet(v))
        std::snprintf(text, sizeof text, "%u.%.2u.%.2u", v[0], v[1], v[2]);
}

void TrailerVersionText(char (&text)[VNFU_VERSION_TEXT_SIZE], const uint8_t (&v)[3])
{
    if (AnySet(v))
        std::snprintf(text, sizeof text, "%u.%u.%u", v[0], v[1], v[2]);
}

}  // namespace

void vnfuBootVersionText(char (&text)[VNFU_VERSION_TEXT_SIZE], VNFUBootVersion v, bool pxeForm)
{
    if (v.Major == 0 && v.Minor == 0)
        return;
    if (pxeForm) {
        char major[4];
        std::snprintf(major, sizeof major, "%.2x", v.Major);
        std::snprintf(text, sizeof text, "%c.0.%c.%x", major[0], major[1], v.Minor);
    } else {
        std::snprintf(text, sizeof text, "%u.%u", v.Major, v.Minor);
    }
}

void vnfuBootTexts(VNFUFlashVersions* out, const VNFUImageVersions& v)
{
    vnfuBootVersionText(out->NicBiosBoot, v.NicBios, true);
    vnfuBootVersionText(out->NicFCodeBoot, v.NicFCode, false);
    vnfuBootVersionText(out->NicEFIBoot, v.NicEfi, true);
    vnfuBootVersionText(out->FCBiosBoot, v.FcBios, false);
    vnfuBootVersionText(out->FCFCodeBoot, v.FcFCode, false);
    vnfuBootVersionText(out->FCEFIBoot, v.FcEfi, false);
    vnfuBootVersionText(out->FCoEBiosBoot, v.FcoeBios, false);
    vnfuBootVersionText(out->FCoEFCodeBoot, v.FcoeFCode, false);
    vnfuBootVersionText(out->FCoEEFIBoot, v.FcoeEfi, false);
    vnfuBootVersionText(out->iSCSIBiosBoot, v.IscsiBios, false);
    vnfuBootVersionText(out->iSCSIFCodeBoot, v.IscsiFCode, false);
    vnfuBootVersionText(out->iSCSIEFIBoot, v.IscsiEfi, false);
}

uint32_t vnfuGetFirmwareImageVersion(VNFUFlashVersions* out, size_t size, const uint8_t* image)
{
    if (out == nullptr || image == nullptr)
        return kVnfuFailed;
    std::memset(out, 0, sizeof *out);
    const ImageView view(image, size);
    // A file without a table can pass the header's size checks (zeros read as an empty table):
    // without the table's signature it is read as a multi-boot block file.
    bool ilt = vnfuILT_ValidateILTHeader(view) != 0;
    if (ilt && !view.Equals(0, "VFIM") && !view.Equals(0, "VILT")) {
        vnfuLog(kVnfuLogDebug, "vnfuGetFirmwareImageVersion: Invalid ILTHeader signature");
        ilt = false;
    }
    if (ilt) {
        const unsigned mbi[3] = {view.U8(13), view.U8(14), view.U8(15)};
        std::snprintf(out->MultiBootVersion, sizeof out->MultiBootVersion, "%d.%.2d.%.2d", mbi[0], mbi[1], mbi[2]);
        std::snprintf(out->MultiBootVersionF2, sizeof out->MultiBootVersionF2, "%u.%u.%u", mbi[0], mbi[1], mbi[2]);
        VNFUImageVersions versions{};
        if (vnfuGetImageFWVersions(view, &versions) != 0)
            return kVnfuOk;
        FileVersionText(out->FCFirmwareVersion, versions.RiscFirmware);
        FileVersionText(out->NICFirmwareVersion, versions.MpiFirmware);
        FileVersionText(out->NICFirmwareVersion, versions.NicFirmware);
        vnfuBootTexts(out, versions);
        TrailerVersionText(out->CRBInit, versions.CRBinit);
        TrailerVersionText(out->PegTune, versions.Pegtune);
        TrailerVersionText(out->BootLoader, versions.BootLoader);
        return kVnfuOk;
    }
    if (vnfuValidateMBV(view)) {
        const unsigned mbi[3] = {view.U8(kMultiBootBlock + 4), view.U8(kMultiBootBlock + 5),
                                 view.U8(kMultiBootBlock + 6)};
        std::snprintf(out->MultiBootVersion, sizeof out->MultiBootVersion, "%d.%.2d.%.2d", mbi[0], mbi[1], mbi[2]);
        std::snprintf(out->MultiBootVersionF2, sizeof out->MultiBootVersionF2, "%d.%d.%d", mbi[0], mbi[1], mbi[2]);
        return kVnfuOk;
    }
    vnfuLog(kVnfuLogDebug, "vnfuGetFirmwareImageVersion: Invalid ILTHeader");
    return kVnfuInvalidImage;
}

}  // namespace vnfu
