// Versions of boot-code chains, by family, boot type and code type; and the boot-code checks
// built on them.
#include <cstring>
#include <span>

#include "CoreLog.h"
#include "flash/ImageValidation.h"
#include "flash/PciExpansionRom.h"

namespace {

constexpr int16_t kNoField = -1;  // the version is only logged
constexpr int16_t kInvalid = -2;  // the code type is not allowed for the boot type

// Where the BIOS/PXE, FCode and EFI versions of one boot type go (offsets in the record).
struct BootTypeRow {
    uint16_t bootType;
    int16_t bios;
    int16_t fcode;
    int16_t efi;
    int16_t pxe;  // the PXE image's field: usually the BIOS field
};

#define VN_FIELD(record, name) static_cast<int16_t>(offsetof(record, name))
#define VN_ROW(type, rec, bios, fcode, efi) \
    {type, VN_FIELD(rec, bios), VN_FIELD(rec, fcode), VN_FIELD(rec, efi), VN_FIELD(rec, bios)}

using S = SImageComponentVersions;
using F = ZELTA_FLASH_COMPONENT_VERSIONS;

constexpr BootTypeRow kArvenorRows[] = {
    VN_ROW(0xB753, S, NicPxeVersion, NicFCodeVersion, NicEfiVersion),
    {0xB756, VN_FIELD(S, FcBiosVersion), VN_FIELD(S, FcFCodeVersion), VN_FIELD(S, FcEfiVersion), kInvalid},
};
constexpr BootTypeRow kT5RRows[] = {
    VN_ROW(0xB793, S, NicPxeVersion, NicFCodeVersion, NicEfiVersion),
    VN_ROW(0xB796, S, FcBiosVersion, FcFCodeVersion, FcEfiVersion),
    VN_ROW(0xB798, S, IscsiBiosVersion, IscsiFCodeVersion, IscsiEfiVersion),
    {0xB799, kNoField, kNoField, kNoField, kNoField},
};
constexpr BootTypeRow kTorvaRows[] = {
    VN_ROW(0xB763, S, NicPxeVersion, NicFCodeVersion, NicEfiVersion),
    VN_ROW(0xB766, S, FcoeBiosVersion, FcoeFCodeVersion, FcoeEfiVersion),
    VN_ROW(0xB768, S, IscsiBiosVersion, IscsiFCodeVersion, IscsiEfiVersion),
    VN_ROW(0xC766, S, FcBiosVersion, FcFCodeVersion, FcEfiVersion),
};
constexpr BootTypeRow kOmbraRows[] = {
    VN_ROW(0xB783, S, NicPxeVersion, NicFCodeVersion, NicEfiVersion),
    VN_ROW(0xB785, S, FcoeBiosVersion, FcoeFCodeVersion, FcoeEfiVersion),
    VN_ROW(0xB788, S, IscsiBiosVersion, IscsiFCodeVersion, IscsiEfiVersion),
};
#define VN_TAMSO(id) VN_ROW(id, S, FcBiosVersion, FcFCodeVersion, FcEfiVersion)
constexpr BootTypeRow kTamsoRows[] = {VN_TAMSO(0xC726), VN_TAMSO(0xC926), VN_TAMSO(0xC526), VN_TAMSO(0xC026),
                                      VN_TAMSO(0xC126), VN_TAMSO(0xC626), VN_TAMSO(0xC506), VN_TAMSO(0xC206),
                                      VN_TAMSO(0xCE06), VN_TAMSO(0xC7A6)};
#define VN_TURO(id) VN_ROW(id, F, BiosVersion, FCodeVersion, EfiVersion)
constexpr BootTypeRow kTuroRows[] = {
    VN_TURO(0xC368), VN_TURO(0xC868), VN_TURO(0xB756), VN_TURO(0xB796), VN_TURO(0xB766), VN_TURO(0xC766),
    VN_TURO(0xC726), VN_TURO(0xC926), VN_TURO(0xC526), VN_TURO(0xC026), VN_TURO(0xC126), VN_TURO(0xC626),
    VN_TURO(0xC506), VN_TURO(0xC206), VN_TURO(0xCE06), VN_TURO(0xC7A6), VN_TURO(0xC5A6), VN_TURO(0xC7A7),
    VN_TURO(0xC5A7)};
#undef VN_TURO
#undef VN_TAMSO
#undef VN_ROW
#undef VN_FIELD

struct BootFamily {
    const char* name;
    std::span<const BootTypeRow> rows;
    const char* headerFailure;
    const char* bootTypeFailure;
};

constexpr const char* kHeaderFailure = "GetHeaderAndData failed!";
constexpr const char* kBootTypeFailure = "Invalid BOOTCODE Type %04X";

const BootFamily kArvenor{"GetImageVersions", kArvenorRows, "Unable to read PCI header and data",
                          "Invalid boot code type %04X"};
const BootFamily kT5R{"GetT5RImageVersions", kT5RRows, kHeaderFailure, kBootTypeFailure};
const BootFamily kTorva{"GetTorvaImageVersions", kTorvaRows, kHeaderFailure, kBootTypeFailure};
const BootFamily kOmbra{"GetOmbraImageVersions", kOmbraRows, kHeaderFailure, kBootTypeFailure};
const BootFamily kTamso{"GetTamsoImageVersions", kTamsoRows, kHeaderFailure, kBootTypeFailure};
const BootFamily kTuro{"GetImageBootCodesVersion", kTuroRows, kHeaderFailure, kBootTypeFailure};

const BootTypeRow* RowOf(const BootFamily& family, uint16_t bootType)
{
    for (const BootTypeRow& row : family.rows)
        if (row.bootType == bootType)
            return &row;
    return nullptr;
}

int16_t FieldFor(const BootTypeRow& row, uint8_t codeType)
{
    switch (codeType) {
    case kPciCodeBios:
        return row.bios;
    case kPciCodePxe:
        return row.pxe;
    case kPciCodeFCode:
        return row.fcode;
    default:
        return row.efi;
    }
}

uint8_t ExtractVersions(const BootFamily& family, ImageView chain, uint8_t* record, uint16_t bootType)
{
    uint8_t result = kBootVersionsDone;
    const PciChainEnd end = WalkPciChain(chain, [&](const PciChainImage& image) {
        if (image.codeType > kPciCodeEfi) {
            result = kBootVersionsUnknownCode;
            return false;
        }
        const BootTypeRow* row = RowOf(family, bootType);
        const int16_t field = row != nullptr ? FieldFor(*row, image.codeType) : kInvalid;
        if (field == kInvalid) {
            DebugLogMessage(LOG_LEVEL_DEBUG, family.bootTypeFailure, bootType);
            result = kBootVersionsBadBootType;
            return false;
        }
        if (field != kNoField && record != nullptr) {
            record[field] = image.revisionMajor;
            record[field + 1] = image.revisionMinor;
        }
        LogPciImage(image);
        return true;
    });
    if (end == PciChainEnd::LastImage)
        return kBootVersionsDone;
    if (end == PciChainEnd::Stopped)
        return result;
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: %s", family.name, family.headerFailure);
    return kBootVersionsBadHeader;
}

uint8_t* Bytes(SImageComponentVersions* versions) { return reinterpret_cast<uint8_t*>(versions); }

using HeaderCheck = uint32_t (*)(ImageView, uint16_t);
using Extractor = uint8_t (*)(ImageView, SImageComponentVersions*, uint16_t);

// The boot-code check of one entry: the function's header check, the family's versions, and for
// the older families the flash layout table locator behind the chain.
uint32_t CheckBootCode(const char* name, ImageView image, const ILT_Region_t* entry, uint16_t bootType,
                       SImageComponentVersions* versions, HeaderCheck headers, Extractor extract, bool needsFltds)
{
    if (entry == nullptr)
        return 0;
    const ImageView chain = GetImageComponent(image, *entry);
    if (chain.empty()) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: boot code lies outside the image", name);
        return 0;
    }
    if (headers(chain, bootType) != 1 || extract(chain, versions, bootType) != kBootVersionsDone)
        return 0;
    return !needsFltds || IsChainLocatorSound(chain, name) ? 1 : 0;
}

}  // namespace

uint8_t GetImageVersions(ImageView chain, SImageComponentVersions* versions, uint16_t bootType)
{
    return ExtractVersions(kArvenor, chain, Bytes(versions), bootType);
}
uint8_t GetT5RImageVersions(ImageView chain, SImageComponentVersions* versions, uint16_t bootType)
{
    return ExtractVersions(kT5R, chain, Bytes(versions), bootType);
}
uint8_t GetTorvaImageVersions(ImageView chain, SImageComponentVersions* versions, uint16_t bootType)
{
    return ExtractVersions(kTorva, chain, Bytes(versions), bootType);
}
uint8_t GetOmbraImageVersions(ImageView chain, SImageComponentVersions* versions, uint16_t bootType)
{
    return ExtractVersions(kOmbra, chain, Bytes(versions), bootType);
}
uint8_t GetTamsoImageVersions(ImageView chain, SImageComponentVersions* versions, uint16_t bootType)
{
    return ExtractVersions(kTamso, chain, Bytes(versions), bootType);
}
uint8_t GetImageBootCodesVersion(ImageView chain, ZELTA_FLASH_COMPONENT_VERSIONS* versions, uint16_t bootType)
{
    return ExtractVersions(kTuro, chain, reinterpret_cast<uint8_t*>(versions), bootType);
}

uint32_t ValidateNICBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType, S* versions)
{
    return CheckBootCode("ValidateNICBootCode", image, entry, bootType, versions, ValidateNICPciHeaders,
                         GetImageVersions, true);
}
uint32_t ValidateBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType, S* versions)
{
    return CheckBootCode("ValidateBootCode", image, entry, bootType, versions, ValidateFCoEPciHeaders, GetImageVersions,
                         true);
}
uint32_t ValidateT5RNICBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType, S* versions)
{
    return CheckBootCode("ValidateT5RNICBootCode", image, entry, bootType, versions, ValidateNICPciHeaders,
                         GetT5RImageVersions, true);
}
uint32_t ValidateT5RiSCSIBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType, S* versions)
{
    return CheckBootCode("ValidateT5RiSCSIBootCode", image, entry, bootType, versions, ValidateiSCSIPciHeaders,
                         GetT5RImageVersions, true);
}
uint32_t ValidateT5RFCoEBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType, S* versions)
{
    return CheckBootCode("ValidateT5RFCoEBootCode", image, entry, bootType, versions, ValidateFCoEPciHeaders,
                         GetT5RImageVersions, true);
}
uint32_t ValidateTorvaNICBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType, S* versions)
{
    return CheckBootCode("ValidateTorvaNICBootCode", image, entry, bootType, versions, ValidateNICPciHeaders,
                         GetTorvaImageVersions, false);
}
uint32_t ValidateTorvaiSCSIBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType, S* versions)
{
    return CheckBootCode("ValidateTorvaiSCSIBootCode", image, entry, bootType, versions, ValidateiSCSIPciHeaders,
                         GetTorvaImageVersions, false);
}
uint32_t ValidateTorvaFCoEBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType, S* versions)
{
    return CheckBootCode("ValidateTorvaFCoEBootCode", image, entry, bootType, versions, ValidateFCoEPciHeaders,
                         GetTorvaImageVersions, false);
}
uint32_t ValidateTorvaFCBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType, S* versions)
{
    return CheckBootCode("ValidateTorvaFCBootCode", image, entry, bootType, versions, ValidateFCoEPciHeaders,
                         GetTorvaImageVersions, false);
}
uint32_t ValidateOmbraNICBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType, S* versions)
{
    return CheckBootCode("ValidateOmbraNICBootCode", image, entry, bootType, versions, ValidateNICPciHeaders,
                         GetOmbraImageVersions, false);
}
uint32_t ValidateOmbraFCoEBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType, S* versions)
{
    return CheckBootCode("ValidateOmbraFCoEBootCode", image, entry, bootType, versions, ValidateFCoEPciHeaders,
                         GetOmbraImageVersions, false);
}
uint32_t ValidateOmbraiSCSIBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType, S* versions)
{
    return CheckBootCode("ValidateOmbraiSCSIBootCode", image, entry, bootType, versions, ValidateiSCSIPciHeaders,
                         GetOmbraImageVersions, false);
}
uint32_t ValidateTamsoFCBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType, S* versions)
{
    return CheckBootCode("ValidateTamsoFCBootCode", image, entry, bootType, versions, ValidateFCoEPciHeaders,
                         GetTamsoImageVersions, false);
}

uint32_t ValidateTuroFCBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType, F* versions)
{
    if (entry == nullptr)
        return 0;
    const ImageView chain = GetImageComponent(image, *entry);
    if (ValidateFCoEPciHeaders(chain, bootType) != 1)
        return 0;
    return GetImageBootCodesVersion(chain, versions, bootType) == kBootVersionsDone ? 1 : 0;
}
