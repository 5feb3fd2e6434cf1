// Per-family dispatch of component checks and the walks over the layout table.
#include "flash/ImageValidation.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <strings.h>

#include "Messages.h"
#include "CoreLog.h"
#include "flash/ImageComponents.h"

void CopyIltHeaderVersions(const ILT_Header_t& header, ZELTA_FLASH_COMPONENT_VERSIONS* versions);

namespace {

using S = SImageComponentVersions;
using F = ZELTA_FLASH_COMPONENT_VERSIONS;

// What one component check sees.
struct CheckContext {
    ImageView image;
    S* versions;
    F* flash;
    uint16_t chipRev;
    uint16_t deviceId;
};

// A check: nonzero when the component is valid. `arg` is the boot type or attribute value.
using Check = uint32_t (*)(const CheckContext&, const ILT_Region_t&, uint32_t arg);

struct DispatchRow {
    uint16_t regionType;
    Check check;
    uint32_t arg;
    int16_t failure;
};

constexpr uint32_t kAdapterDevice = 0;  // the boot type is the adapter's own device ID

// Checks in the one shape of the dispatch tables.
uint32_t Pass(const CheckContext&, const ILT_Region_t&, uint32_t) { return 1; }
uint32_t FcFirmware(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidateFcFirmwareImage(c.image, &e, c.versions); }
uint32_t RiscFirmware(const CheckContext& c, const ILT_Region_t& e, uint32_t attribute)
{
    return ValidateRiscFirmwareImageGeneric(c.image, &e, c.versions, attribute);
}
uint32_t TuroFirmware(const CheckContext& c, const ILT_Region_t& e, uint32_t)
{
    for (uint32_t attribute : TuroFirmwareAttributes())
        if (ValidateRiscFirmware(c.image, &e, c.flash, attribute) != 0)
            return 1;
    DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateGenericImages: Unknown firmware supported value!");
    return 0;
}
uint32_t EdcFirmware(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidateEdcFirmwareImage(c.image, &e, c.versions); }
uint32_t MpiFirmware(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidateMpiFirmwareImage(c.image, &e, c.versions); }
uint32_t MpiConfig(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidateMpiConfigParamImage(c.image, &e, c.versions); }
uint32_t CRBinitFixed(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidateCRBinitImage(c.image, &e, c.versions, c.chipRev); }
uint32_t BootloaderFixed(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidateBootloaderImage(c.image, &e, c.versions, c.chipRev); }
uint32_t PegtuneFixed(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidatePegtuneImage(c.image, &e, c.versions, c.chipRev); }
uint32_t CRBinitByLength(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidateCRBinitImageGeneric(c.image, &e, c.versions); }
uint32_t BootloaderByLength(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidateBootloaderImageGeneric(c.image, &e, c.versions); }
uint32_t PegtuneByLength(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidatePegtuneImageGeneric(c.image, &e, c.versions); }
uint32_t T5RFirmware(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidateT5RFirmwareImage(c.image, &e, c.versions, c.chipRev); }
uint32_t NicFirmware(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidateNicFirmwareImage(c.image, &e, c.versions); }
uint32_t TamsoMpi(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidateTamsoMpiFw(c.image, &e, c.versions); }
uint32_t TamsoPep(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidateTamsoPepFw(c.image, &e, c.versions); }
uint32_t TamsoPepSoftRom(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidateTamsoPepSoftROM(c.image, &e, c.versions); }
uint32_t TamsoTrunking(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidateTamsoTrunkingPepFw(c.image, &e, c.versions); }
uint32_t TamsoSignature(const CheckContext& c, const ILT_Region_t& e, uint32_t) { return ValidateTamsoSignatureRegion(c.image, &e, c.versions); }

using BootCheck = uint32_t (*)(ImageView, const ILT_Region_t*, uint16_t, S*);
template <BootCheck check>
uint32_t Boot(const CheckContext& c, const ILT_Region_t& e, uint32_t bootType)
{
    return check(c.image, &e, static_cast<uint16_t>(bootType == kAdapterDevice ? c.deviceId : bootType), c.versions);
}
uint32_t TuroBoot(const CheckContext& c, const ILT_Region_t& e, uint32_t)
{
    return ValidateTuroFCBootCode(c.image, &e, c.deviceId, c.flash);
}
using FlashCheck = uint32_t (*)(ImageView, const ILT_Region_t*, F*);
template <FlashCheck check>
uint32_t Turo(const CheckContext& c, const ILT_Region_t& e, uint32_t)
{
    return check(c.image, &e, c.flash);
}

constexpr DispatchRow kArvenorRows[] = {
    {1, FcFirmware, 0, -9},
    {7, Boot<ValidateBootCode>, 0xB756, -8},
    {46, Boot<ValidateNICBootCode>, 0xB753, -5},
    {64, MpiFirmware, 0, -6},
    {65, MpiConfig, 0, -6},
    {69, EdcFirmware, 0, -7},
};
constexpr DispatchRow kT5RRows[] = {
    {7, Boot<ValidateT5RFCoEBootCode>, 0xB796, -8},
    {46, Boot<ValidateT5RNICBootCode>, 0xB793, -5},
    {79, Boot<ValidateT5RiSCSIBootCode>, 0xB798, -8},
    {112, CRBinitFixed, 0, -12},
    {114, BootloaderFixed, 0, -10},
    {115, PegtuneFixed, 0, -11},
    {116, T5RFirmware, 0, -13},
    {151, T5RFirmware, 0, -13},
    {113, Pass, 0, 0},
    {129, Pass, 0, 0},
};
constexpr DispatchRow kTorvaRows[] = {
    {1, RiscFirmware, kFirmwareAttributeTorvaFC, -9},
    {7, Boot<ValidateTorvaFCBootCode>, 0xC766, -5},
    {46, Boot<ValidateTorvaNICBootCode>, 0xB763, -5},
    {79, Boot<ValidateTorvaiSCSIBootCode>, 0xB768, -8},
    {112, CRBinitByLength, 0, -12},
    {114, BootloaderByLength, 0, -10},
    {115, PegtuneByLength, 0, -11},
    {151, NicFirmware, 0, -13},
    {162, Boot<ValidateTorvaFCoEBootCode>, 0xB766, -8},
    {164, RiscFirmware, kFirmwareAttributeFCoE, -9},
};
constexpr DispatchRow kOmbraRows[] = {
    {1, RiscFirmware, kFirmwareAttributeTorvaFC, -9},
    {46, Boot<ValidateOmbraNICBootCode>, 0xB783, -5},
    {79, Boot<ValidateOmbraiSCSIBootCode>, 0xB788, -8},
    {112, CRBinitByLength, 0, -12},
    {114, BootloaderByLength, 0, -10},
    {115, PegtuneByLength, 0, -11},
    {151, NicFirmware, 0, -13},
    {162, Boot<ValidateOmbraFCoEBootCode>, 0xB785, -8},
    {164, RiscFirmware, kFirmwareAttributeFCoE, -9},
    {163, Pass, 0, 0},
    {177, Pass, 0, 0},
};
constexpr DispatchRow kTamsoRows[] = {
    {1, RiscFirmware, kFirmwareAttributeTamso, -9},
    {7, Boot<ValidateTamsoFCBootCode>, kAdapterDevice, -8},
    {102, TamsoTrunking, 0, -34},
    {158, TamsoSignature, 0, -5},
    {209, TamsoPep, 0, -33},
    {210, TamsoPepSoftRom, 0, -33},
    {211, TamsoMpi, 0, -8},
    {225, TamsoMpi, 0, -8},
};
constexpr DispatchRow kTuroRows[] = {
    {1, TuroFirmware, 0, -9},
    {7, TuroBoot, 0, -8},
    {17, TuroBoot, 0, -8},
    {19, Turo<ValidateFwPreloadArea>, 0, -38},
    {158, Turo<ValidateTuroSignatureRegion>, 0, -36},
    {186, Turo<ValidateFcBoardConfig>, 0, -39},
    {207, Turo<ValidatePEPBoardConfig>, 0, -40},
    {209, Turo<ValidatePepFw>, 0, -33},
    {210, Turo<ValidatePEPSoftROM>, 0, -31},
    {211, Turo<ValidateMpiFw>, 0, -37},
    {257, Turo<ValidateMPISoftROM>, 0, -41},
    {258, Turo<ValidatePCIeSerdes>, 0, -42},
    {259, Turo<ValidateFcSoftROM>, 0, -43},
};

int16_t Dispatch(const char* name, std::span<const DispatchRow> rows, const CheckContext& context,
                 const ILT_Region_t* entry)
{
    if (entry == nullptr)
        return 0;
    for (const DispatchRow& row : rows) {
        if (row.regionType != entry->regionType)
            continue;
        if (row.check(context, *entry, row.arg) != 0)
            return 0;
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: region 0x%X failed (%d)", name, entry->regionType, row.failure);
        return row.failure;
    }
    return 0;
}

// How a family's walk reads the header and picks its entries.
struct WalkRules {
    const char* name;
    bool copiesFfv;
    bool copiesDate;
    bool copiesTableInfo;
    bool matchesChipRev;
    bool usesCardType;
};

constexpr WalkRules kArvenorWalk{"ValidateImageComponents", false, false, false, false, true};
constexpr WalkRules kT5RWalk{"ValidateT5RImageComponents", false, false, false, false, true};
constexpr WalkRules kTorvaWalk{"ValidateTorvaImageComponents", true, true, false, true, true};
constexpr WalkRules kOmbraWalk{"ValidateOmbraImageComponents", false, true, false, true, true};
constexpr WalkRules kTamsoWalk{"ValidateTamsoImageComponents", true, true, true, true, true};
constexpr WalkRules kTuroWalk{"ValidateTuroImageComponents", true, true, true, true, true};
constexpr WalkRules kGenericWalk{"ValidateGenericImageComponents", true, true, true, false, false};

uint8_t ActivationLevelOf(const ILT_Header_t& header) { return header.tableVersion > 4 ? header.activationLevel : 255; }

void CopyHeader(const WalkRules& rules, const ILT_Header_t& header, S* versions)
{
    if (versions == nullptr)
        return;
    std::memcpy(versions->MbiVersion, header.mbiVersion, 3);
    if (rules.copiesFfv) {
        const uint8_t ffv[4] = {header.ffvVersion[0], header.ffvVersion[1], header.ffvVersion[3], header.ffvVersion[2]};
        std::memcpy(versions->FfvVersion, ffv, 4);
    }
    if (rules.copiesDate) {
        versions->BuildMonth = header.buildMonth;
        versions->BuildDay = header.buildDay;
        versions->BuildYear = header.buildYear;
    }
    if (rules.copiesTableInfo) {
        versions->IltTableVersion = header.tableVersion;
        versions->ActivationLevel = ActivationLevelOf(header);
    }
}

void CopyHeader(const WalkRules&, const ILT_Header_t& header, F* versions) { CopyIltHeaderVersions(header, versions); }

using EntryDispatch = int16_t (*)(const CheckContext&, const ILT_Region_t&);

template <class Record>
int16_t Walk(const WalkRules& rules, ImageView image, uint16_t cardType, Record* versions, const CheckContext& context,
             EntryDispatch dispatch)
{
    ILT_Header_t header;
    if (!image.ReadRecord(0, header))
        return 0;
    CopyHeader(rules, header, versions);
    int16_t count = 0;
    int16_t failure = 0;
    const int32_t last = static_cast<int32_t>(header.numberOfRegions) - 2;
    for (uint16_t i = 0; static_cast<int32_t>(i) <= last; ++i) {
        const std::optional<ILT_Region_t> entry = ILT_Region_GetRegionByIndex(image, static_cast<int16_t>(i));
        if (!entry)
            break;
        if (rules.usesCardType && CardTypeComapre(entry->swapModeCardType, cardType) == 0)
            continue;
        if (rules.matchesChipRev && IsImageChipRevMatched(context.chipRev, entry->chipRev) == 0)
            continue;
        failure = dispatch(context, *entry);
        if (failure != 0) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Validated failed!", rules.name);
            return failure;
        }
        ++count;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Validated %d images for cardtype %d", rules.name, count, cardType);
    return count;
}

int16_t DispatchArvenor(const CheckContext& c, const ILT_Region_t& e) { return ValidateImages(c.image, &e, c.versions); }
int16_t DispatchT5R(const CheckContext& c, const ILT_Region_t& e) { return ValidateT5RImages(c.image, &e, c.versions, c.chipRev); }
int16_t DispatchTorva(const CheckContext& c, const ILT_Region_t& e) { return ValidateTorvaImages(c.image, &e, c.versions); }
int16_t DispatchOmbra(const CheckContext& c, const ILT_Region_t& e) { return ValidateOmbraImages(c.image, &e, c.versions); }
int16_t DispatchTuro(const CheckContext& c, const ILT_Region_t& e)
{
    return Dispatch("ValidateGenericImages", kTuroRows, c, &e);
}
int16_t DispatchTamso(const CheckContext& c, const ILT_Region_t& e)
{
    return Dispatch("ValidateTamsoImages", kTamsoRows, c, &e);
}

CheckContext ContextOf(ImageView image, S* versions, F* flash, const ImagePatchIdentity* identity, uint16_t chipRev)
{
    return CheckContext{image, versions, flash, identity != nullptr ? identity->ChipRevision : chipRev,
                        identity != nullptr ? identity->DeviceId : uint16_t{0}};
}

void Report(const char* format, const uint8_t* version, size_t count)
{
    char text[kUserMessageSize];
    if (count == 4)
        std::snprintf(text, sizeof text, format, version[0], version[1], version[2], version[3]);
    else
        std::snprintf(text, sizeof text, format, version[0], version[1], version[2]);
    PrintMessage(text);
}

}  // namespace

void CopyIltHeaderVersions(const ILT_Header_t& header, ZELTA_FLASH_COMPONENT_VERSIONS* versions)
{
    if (versions == nullptr)
        return;
    std::memcpy(versions->MbiVersion, header.mbiVersion, 3);
    std::memcpy(versions->FfvVersion, header.ffvVersion, 4);
    versions->BuildMonth = header.buildMonth;
    versions->BuildDay = header.buildDay;
    versions->BuildYear = header.buildYear;
    versions->IltTableVersion = static_cast<uint8_t>(header.tableVersion);
    versions->ActivationLevel = ActivationLevelOf(header);
}

int16_t ValidateImages(ImageView image, const ILT_Region_t* entry, S* versions)
{
    return Dispatch("ValidateImages", kArvenorRows, CheckContext{image, versions, nullptr, 0, 0}, entry);
}
int16_t ValidateT5RImages(ImageView image, const ILT_Region_t* entry, S* versions, uint16_t chipRev)
{
    return Dispatch("ValidateT5RImages", kT5RRows, CheckContext{image, versions, nullptr, chipRev, 0}, entry);
}
int16_t ValidateTorvaImages(ImageView image, const ILT_Region_t* entry, S* versions)
{
    return Dispatch("ValidateTorvaImages", kTorvaRows, CheckContext{image, versions, nullptr, 0, 0}, entry);
}
int16_t ValidateOmbraImages(ImageView image, const ILT_Region_t* entry, S* versions)
{
    return Dispatch("ValidateOmbraImages", kOmbraRows, CheckContext{image, versions, nullptr, 0, 0}, entry);
}
int16_t ValidateTamsoImages(ImageView image, const ILT_Region_t* entry, S* versions, const ImagePatchIdentity* identity)
{
    return Dispatch("ValidateTamsoImages", kTamsoRows, ContextOf(image, versions, nullptr, identity, 0), entry);
}
int16_t ValidateGenericImages(ImageView image, const ILT_Region_t* entry, F* versions,
                              const ImagePatchIdentity* identity)
{
    return Dispatch("ValidateGenericImages", kTuroRows, ContextOf(image, nullptr, versions, identity, 0), entry);
}

int16_t ValidateImageComponents(ImageView image, uint16_t cardType, S* versions)
{
    return Walk(kArvenorWalk, image, cardType, versions, CheckContext{image, versions, nullptr, 0, 0}, DispatchArvenor);
}
int16_t ValidateT5RImageComponents(ImageView image, uint16_t cardType, S* versions, uint16_t chipRev)
{
    return Walk(kT5RWalk, image, cardType, versions, CheckContext{image, versions, nullptr, chipRev, 0}, DispatchT5R);
}
int16_t ValidateTorvaImageComponents(ImageView image, uint16_t cardType, S* versions, uint16_t chipRev)
{
    return Walk(kTorvaWalk, image, cardType, versions, CheckContext{image, versions, nullptr, chipRev, 0},
                DispatchTorva);
}
int16_t ValidateOmbraImageComponents(ImageView image, uint16_t cardType, S* versions, uint16_t chipRev)
{
    return Walk(kOmbraWalk, image, cardType, versions, CheckContext{image, versions, nullptr, chipRev, 0},
                DispatchOmbra);
}
int16_t ValidateTamsoImageComponents(ImageView image, uint16_t cardType, S* versions,
                                     const ImagePatchIdentity* identity)
{
    return Walk(kTamsoWalk, image, cardType, versions, ContextOf(image, versions, nullptr, identity, 0),
                DispatchTamso);
}
int16_t ValidateTuroImageComponents(ImageView image, uint16_t cardType, F* versions, const ImagePatchIdentity* identity)
{
    return Walk(kTuroWalk, image, cardType, versions, ContextOf(image, nullptr, versions, identity, 0), DispatchTuro);
}
int16_t ValidateGenericImageComponents(ImageView image, F* versions, const ImagePatchIdentity* identity)
{
    return Walk(kGenericWalk, image, 0, versions, ContextOf(image, nullptr, versions, identity, 0), DispatchTuro);
}

int32_t GetFlashImageComponentVersion(const ILT_Region_t* entry, ImageView image, F* versions,
                                      const ImagePatchIdentity* identity)
{
    if (entry == nullptr)
        return 0;
    char text[kUserMessageSize];
    std::snprintf(text, sizeof text, "\nRegion Type=0x%X", entry->regionType);
    PrintMessage(text);
    std::snprintf(text, sizeof text, "Region VerLen=0x%X", entry->VerLen);
    PrintMessage(text);
    std::snprintf(text, sizeof text, "SwapModeCardType=0x%04X", entry->swapModeCardType);
    PrintMessage(text);

    F scratch{};
    F* record = versions != nullptr ? versions : &scratch;
    const uint16_t deviceId = identity != nullptr ? identity->DeviceId : 0;
    // A component whose check may fail: its result when it fails, and the version text.
    struct Row {
        uint16_t type;
        FlashCheck check;
        int32_t failure;
        const char* format;
        size_t field;
        size_t count;
    };
    static constexpr Row kRows[] = {
        {19, ValidateFwPreloadArea, 218, "Fw Preload Area version: %02x.%02x.%02x", offsetof(F, FwPreloadVersion), 3},
        {158, ValidateTuroSignatureRegion, -36, nullptr, 0, 0},
        {186, ValidateFcBoardConfig, 217, "FC Board Config version: %02x.%02x.%02x", offsetof(F, FcBoardConfigVersion), 3},
        {207, ValidatePEPBoardConfig, 216, "FEP Board Config version: %02d.%02d.%02d", offsetof(F, PepBoardConfigVersion), 3},
        {209, ValidatePepFw, 0, "PEP Firmware version: %02d.%02d.%02d.%02d", offsetof(F, PepFwVersion), 4},
        {210, ValidatePEPSoftROM, 0, "PEP SoftROM version: %02d.%02d.%02d.%02d", offsetof(F, PepSoftRomVersion), 4},
        {211, ValidateMpiFw, 0, "MPI Fw version: %02d.%02d.%02d.%02d", offsetof(F, MpiFwVersion), 4},
        {257, ValidateMPISoftROM, 0, "MPI SoftROM version: %02d.%02d.%02d.%02d", offsetof(F, MpiSoftRomVersion), 4},
        {258, ValidatePCIeSerdes, 214, "PCIe Serdes version: %02d.%02d.%02d", offsetof(F, PcieSerdesVersion), 3},
        {259, ValidateFcSoftROM, 213, "FC SoftROM version: %02d.%02d.%02d", offsetof(F, FcSoftRomVersion), 3},
    };
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
    switch (entry->regionType) {
    case 1:
        GetRiscFirmwareVersionFromFlashImage(image, entry, record);
        Report("Firmware version: %d.%d.%d", record->RiscFwVersion, 3);
        return 0;
    case 7:
        GetImageBootCodesVersion(GetImageComponent(image, *entry), record, deviceId);
        Report("BIOS version: %d.%d.%d", record->BiosVersion, 3);
        Report("FCode version: %d.%d.%d", record->FCodeVersion, 3);
        Report("EFI version: %d.%d.%d", record->EfiVersion, 3);
        return 0;
    case 17: {
        // The expansion boot region's versions are its own: read apart, so region 7's stay.
        F expansion{};
        GetImageBootCodesVersion(GetImageComponent(image, *entry), &expansion, deviceId);
        std::memcpy(record->ExpBiosVersion, expansion.BiosVersion, sizeof record->ExpBiosVersion);
        std::memcpy(record->ExpFCodeVersion, expansion.FCodeVersion, sizeof record->ExpFCodeVersion);
        std::memcpy(record->ExpEfiVersion, expansion.EfiVersion, sizeof record->ExpEfiVersion);
        Report("BIOS Exp. version: %d.%d.%d", record->ExpBiosVersion, 3);
        Report("FCode Exp. version: %d.%d.%d", record->ExpFCodeVersion, 3);
        Report("EFI Exp. version: %d.%d.%d", record->ExpEfiVersion, 3);
        return 0;
    }
    default:
        break;
    }
    for (const Row& row : kRows) {
        if (row.type != entry->regionType)
            continue;
        const bool valid = row.check(image, entry, record) != 0;
        if (row.format != nullptr)
            Report(row.format, bytes + row.field, row.count);
        return valid ? 0 : row.failure;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "Unrecognized Image Type...");
    return 0;
}

uint32_t CoreIsPLDMFwImage(ImageView file)
{
    static constexpr const char* kIdentifiers[] = {"F018878CCB7D49439800A02F059ACA02",
                                                   "1244D2648D7D4718A030FC8A56587D5A"};
    constexpr size_t kFixedHeader = 36;
    if (!file.Contains(0, kFixedHeader))
        return 0;
    char digits[33];
    for (size_t i = 0; i < 16; ++i)
        std::snprintf(digits + 2 * i, 3, "%02x", file.U8(i));
    bool match = false;
    for (const char* id : kIdentifiers)
        match = match || strncasecmp(digits, id, 32) == 0;
    if (!match)
        return 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "PLDM package: identifier %s, format revision %u, header size %u", digits,
                    file.U8(16), file.LE16(17));
    DebugLogMessage(LOG_LEVEL_DEBUG, "PLDM package: bitmap length %u, version string type %u length %u", file.LE16(32),
                    file.U8(34), file.U8(35));
    const size_t length = file.U8(35);
    for (size_t i = 0; i < length && file.Contains(kFixedHeader + i, 1); ++i)
        DebugLogMessage(LOG_LEVEL_DEBUG, "PLDM package: version string [%zu] '%c'", i,
                        static_cast<char>(file.U8(kFixedHeader + i)));
    return 1;
}

uint32_t CoreGetPLDMFwImageHeaderSize(ImageView file)
{
    return CoreIsPLDMFwImage(file) != 0 ? file.LE16(17) : 0;
}
