// Component header and trailer checks of multi-boot images.
#include "flash/ImageComponents.h"

#include <cstring>
#include <vector>

#include "CoreLog.h"
#include "flash/FirmwareFile.h"

namespace {

constexpr uint32_t kTuroAttributes[] = {kFirmwareAttributeTorvaFC, kFirmwareAttributeFCoE, kFirmwareAttributeTamso,
                                        128};

// Writes count version bytes into a record field named by its offset.
template <class Record>
void PutVersion(Record* record, size_t field, const uint8_t* bytes, size_t count)
{
    if (record != nullptr)
        std::memcpy(reinterpret_cast<uint8_t*>(record) + field, bytes, count);
}

// The version bytes at top, top-1, ... (most significant first); false when outside.
bool ReadVersionDown(ImageView component, size_t top, uint8_t* out, size_t count)
{
    if (top + 1 < count || !component.Contains(top + 1 - count, count))
        return false;
    for (size_t i = 0; i < count; ++i)
        out[i] = component.U8(top - i);
    return true;
}

// Three big-endian words at first, first+4, first+8: their low bytes.
bool ReadBigEndianVersion(ImageView component, size_t first, uint8_t* out)
{
    if (!component.Contains(first, 12))
        return false;
    for (size_t i = 0; i < 3; ++i)
        out[i] = static_cast<uint8_t>(component.BE32(first + 4 * i));
    return true;
}

ImageView Component(ImageView image, const ILT_Region_t* entry, const char* name)
{
    if (entry == nullptr)
        return ImageView();
    const ImageView component = GetImageComponent(image, *entry);
    if (component.empty())
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: component (offset 0x%X, length 0x%X) lies outside the image", name,
                        entry->Offset(), entry->Length());
    return component;
}

bool VersionMatches(const uint8_t* version, const ILT_Region_t& entry)
{
    return version[0] == entry.regionVerMajor && version[1] == entry.regionVerMinor &&
           version[2] == entry.regionVerSubMinor;
}

// The RISC firmware check with the versions going to one field of either record.
template <class Record>
uint32_t CheckRiscFirmware(ImageView image, const ILT_Region_t* entry, Record* versions, size_t field,
                           uint32_t attribute)
{
    const ImageView component = Component(image, entry, "ValidateRiscFirmware");
    if (!component.Contains(0, kFirmwareHeaderSize))
        return 0;
    uint8_t version[3];
    GetRiscFirmwareVersion(component, version);
    PutVersion(versions, field, version, 3);
    const bool wordsMatch = component.BE32(16) == entry->regionVerMajor && component.BE32(20) == entry->regionVerMinor &&
                            component.BE32(24) == entry->regionVerSubMinor;
    const uint32_t found = component.BE32(32);
    DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateRiscFirmware: version %u.%u.%u attribute 0x%X (expected 0x%X)",
                    version[0], version[1], version[2], found, attribute);
    if (!wordsMatch || found != attribute)
        return 0;
    // The header alone would let a damaged body be flashed.
    if (const uint32_t segments = CheckFirmwareSegments(component); segments != kFirmwareFileValid) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateRiscFirmware: segments do not check out (%u)", segments);
        return 0;
    }
    return 1;
}

// EDC PHY and converged MPI firmware: 40-byte header.
uint32_t CheckPhyStyleFirmware(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions,
                               size_t field, bool cookie, uint32_t attribute, const char* name)
{
    const ImageView component = Component(image, entry, name);
    if (!component.Contains(0, 40))
        return 0;
    uint8_t version[3] = {component.U8(17), component.U8(18), component.U8(19)};
    PutVersion(versions, field, version, 3);
    if (!VersionMatches(version, *entry)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: version %u.%u.%u does not match the layout table", name, version[0],
                        version[1], version[2]);
        return 0;
    }
    if (cookie && component.LE32(0) != 0x5555BBBB) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: cookie mismatch", name);
        return 0;
    }
    if (component.BE32(32) != attribute) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: attribute 0x%X mismatch", name, component.BE32(32));
        return 0;
    }
    return 1;
}

// Boot loader, CRBinit and Pegtune: a 32-byte trailer with magic and version at the end of a
// component whose dwords add up to 0.
struct TrailerKind {
    const char* name;
    uint32_t magic;
    uint32_t fixedSize;
    size_t field;
    const char* fixedFailure;
};

constexpr TrailerKind kBootloader{"ValidateBootloader", 0x40400002, 0x20000,
                                  offsetof(SImageComponentVersions, BootloaderVersion),
                                  "ValidateBootloader: [ERROR] Bootloader Image validation failed.\n"};
constexpr TrailerKind kCRBinit{"ValidateCRBinit", 0x40400000, 0x4000, offsetof(SImageComponentVersions, CRBinitVersion),
                               "ValidateCRBinit: [ERROR] CRBinit Image validation failed.\n"};
constexpr TrailerKind kPegtune{"ValidatePegtune", 0x40400001, 0x20000,
                               offsetof(SImageComponentVersions, PegtuneVersion),
                               "ValidatePegtune: [ERROR] pegtune Image validation failed!"};

bool CheckTrailer(ImageView component, const TrailerKind& kind, SImageComponentVersions* versions)
{
    const size_t length = component.size();
    if (length < 32 || component.LE32(length - 32) != kind.magic)
        return false;
    if (HLPR_Sum32(component, static_cast<uint32_t>(length / 4)) != 0)
        return false;
    const uint8_t version[3] = {component.U8(length - 28), component.U8(length - 27), component.U8(length - 26)};
    PutVersion(versions, kind.field, version, 3);
    return true;
}

uint32_t CheckTrailerFixed(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions,
                           uint16_t chipRev, const TrailerKind& kind)
{
    if (entry == nullptr)
        return 1;
    if (entry->chipRev != 0 && (entry->chipRev <= 0x53 || entry->chipRev != chipRev)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: component for chip revision 0x%X, not checked", kind.name, entry->chipRev);
        return 1;
    }
    const ImageView component = image.Sub(entry->Offset(), kind.fixedSize);
    if (component.empty() || !CheckTrailer(component, kind, versions)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s", kind.fixedFailure);
        return 0;
    }
    return 1;
}

uint32_t CheckTrailerByLength(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions,
                              const TrailerKind& kind)
{
    if (entry == nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: [ERROR] inputs Buffer NULL.", kind.name);
        return 0;
    }
    const ImageView component = Component(image, entry, kind.name);
    if (component.empty() || !CheckTrailer(component, kind, versions)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s", kind.fixedFailure);
        return 0;
    }
    return 1;
}

// A component that only has to be present.
uint32_t Present(ImageView image, const ILT_Region_t* entry, const char* name)
{
    return Component(image, entry, name).empty() ? 0 : 1;
}

// Components whose version bytes run down from top: copied into a field of the record.
template <class Record>
uint32_t CopyVersionDown(ImageView image, const ILT_Region_t* entry, Record* versions, size_t field, size_t top,
                         size_t count, const char* name)
{
    const ImageView component = Component(image, entry, name);
    uint8_t version[4] = {};
    if (!ReadVersionDown(component, top, version, count))
        return 0;
    PutVersion(versions, field, version, count);
    return 1;
}

template <class Record>
uint32_t CopyMpiVersion(ImageView image, const ILT_Region_t* entry, Record* versions, size_t field, const char* name)
{
    uint8_t version[3];
    if (!ReadBigEndianVersion(Component(image, entry, name), 32, version))
        return 0;
    PutVersion(versions, field, version, 3);
    return 1;
}

using Flash = ZELTA_FLASH_COMPONENT_VERSIONS;

}  // namespace

std::span<const uint32_t> TuroFirmwareAttributes() { return kTuroAttributes; }

uint32_t GetSingleRegionFirmwareAttribute(uint32_t chipType, uint32_t region)
{
    struct Row {
        uint32_t chipType;
        uint32_t attribute;
    };
    static constexpr Row kRows[] = {{21, kFirmwareAttributeTorvaFC},
                                    {24, kFirmwareAttributeTorvaFC},
                                    {25, kFirmwareAttributeTamso}};
    if (region == 164)
        return kFirmwareAttributeFCoE;
    for (const Row& row : kRows)
        if (row.chipType == chipType)
            return row.attribute;
    return 128;
}

bool GetFirmwareHeader(ImageView component, uint8_t* header, size_t size)
{
    return component.Copy(0, kFirmwareHeaderSize, header, size);
}

bool GetRiscFirmwareVersion(ImageView component, uint8_t* version)
{
    return ReadBigEndianVersion(component, 16, version);
}

uint32_t ValidateFcFirmwareImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions)
{
    return ValidateRiscFirmwareImageGeneric(image, entry, versions, kFirmwareAttributeArvenor);
}

uint32_t ValidateRiscFirmwareImageGeneric(ImageView image, const ILT_Region_t* entry,
                                          SImageComponentVersions* versions, uint32_t attribute)
{
    return CheckRiscFirmware(image, entry, versions, offsetof(SImageComponentVersions, RiscFwVersion), attribute);
}

uint32_t ValidateRiscFirmware(ImageView image, const ILT_Region_t* entry, Flash* versions, uint32_t attribute)
{
    return CheckRiscFirmware(image, entry, versions, offsetof(Flash, RiscFwVersion), attribute);
}

uint32_t ValidateRiscFirmwareGeneric(ImageView component, SImageComponentVersions* versions, uint32_t attribute)
{
    if (!component.Contains(0, kFirmwareHeaderSize))
        return 30;
    if (versions != nullptr) {
        uint8_t version[3];
        GetRiscFirmwareVersion(component, version);
        PutVersion(versions, offsetof(SImageComponentVersions, RiscFwVersion), version, 3);
    }
    const bool ok = component.BE32(32) == attribute && component.Equals(85, "Firmware");
    DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateRiscFirmwareGeneric: attribute 0x%X, expected 0x%X: %s",
                    component.BE32(32), attribute, ok ? "valid" : "invalid");
    return ok ? 28 : 30;
}

uint32_t GetRiscFirmwareVersionFromFlashImage(ImageView image, const ILT_Region_t* entry, Flash* versions)
{
    uint8_t version[3];
    if (GetRiscFirmwareVersion(Component(image, entry, "GetRiscFirmwareVersionFromFlashImage"), version))
        PutVersion(versions, offsetof(Flash, RiscFwVersion), version, 3);
    return 1;
}

uint32_t ValidateEdcFirmwareImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions)
{
    return CheckPhyStyleFirmware(image, entry, versions, offsetof(SImageComponentVersions, EdcFwVersion), true,
                                 0x20000008, "ValidateEdcFirmwareImage");
}

uint32_t ValidateMpiFirmwareImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions)
{
    return CheckPhyStyleFirmware(image, entry, versions, offsetof(SImageComponentVersions, MpiFwVersion), false,
                                 0x10000008, "ValidateMpiFirmwareImage");
}

bool GetMpiCfgParamsHeader(ImageView component, MpiCfgParamsHeader* header)
{
    return header != nullptr && component.ReadRecord(0, *header);
}

void PrintMpiCfgParamsHeaderInfo(const MpiCfgParamsHeader* header)
{
    if (header == nullptr)
        return;
    DebugLogMessage(LOG_LEVEL_DEBUG,
                    "MPI config header: signature 0x%08X checksum 0x%08X header %u data %u port0 0x%X port1 0x%X "
                    "SSVID 0x%04X SSDID 0x%04X version 0x%06X",
                    header->signature, header->checksum, header->headerSize, header->dataSize, header->port0Offset,
                    header->port1Offset, header->ssvid, header->ssdid, header->version);
}

uint32_t ValidateMpiCfgParamsSignature(const MpiCfgParamsHeader* header)
{
    return header != nullptr && header->signature == 0x5555AAAA ? 1 : 0;
}

uint32_t VerifyMpiCfgParamsHeaderChkSum(ImageView data, const MpiCfgParamsHeader* header)
{
    constexpr size_t kSumBytes = 1280;
    if (header == nullptr || !data.Contains(0, kSumBytes))
        return 0;
    std::vector<uint8_t> copy(data.data(), data.data() + kSumBytes);
    std::memset(copy.data() + 4, 0, 4);
    const uint32_t computed = HLPR_Sum32(ImageView(copy.data(), copy.size()), kSumBytes / 4);
    return computed == header->checksum ? 1 : 0;
}

uint32_t ValidateMpiConfigParamImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions)
{
    constexpr size_t kWorkSize = 64 * 1024;
    MpiCfgParamsHeader header{};
    if (!GetMpiCfgParamsHeader(Component(image, entry, "ValidateMpiConfigParamImage"), &header))
        return 0;
    const uint8_t version[3] = {GetVersionByte2(header.version), GetVersionByte1(header.version),
                                GetVersionByte0(header.version)};
    PutVersion(versions, offsetof(SImageComponentVersions, MpiCfgVersion), version, 3);
    PrintMpiCfgParamsHeaderInfo(&header);
    if (ValidateMpiCfgParamsSignature(&header) == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG,
                        "ValidateMpiConfigParamImage: Unable to validate Mpi config param image (Signature mismatched)");
        return 0;
    }
    std::vector<uint8_t> work(kWorkSize, 0);
    if (GetSpecificImageComponentInBuffer(work.data(), work.size(), image, entry) != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateMpiConfigParamImage: Unable to get MPI Cfg data");
        return 0;
    }
    if (VerifyMpiCfgParamsHeaderChkSum(ImageView(work.data(), work.size()), &header) == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG,
                        "ValidateMpiConfigParamImage: Unable to validate Mpi config param image (Invalid checksum)");
        return 0;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateMpiConfigParamImage: Mpi config param image OK");
    return 1;
}

uint32_t ValidateBootloaderImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions,
                                 uint16_t chipRev)
{
    return CheckTrailerFixed(image, entry, versions, chipRev, kBootloader);
}
uint32_t ValidateCRBinitImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions,
                              uint16_t chipRev)
{
    return CheckTrailerFixed(image, entry, versions, chipRev, kCRBinit);
}
uint32_t ValidatePegtuneImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions,
                              uint16_t chipRev)
{
    return CheckTrailerFixed(image, entry, versions, chipRev, kPegtune);
}
uint32_t ValidateBootloaderImageGeneric(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions)
{
    return CheckTrailerByLength(image, entry, versions, kBootloader);
}
uint32_t ValidateCRBinitImageGeneric(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions)
{
    return CheckTrailerByLength(image, entry, versions, kCRBinit);
}
uint32_t ValidatePegtuneImageGeneric(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions)
{
    return CheckTrailerByLength(image, entry, versions, kPegtune);
}

constexpr uint32_t kNicFirmwareHeaderSize = 16;

uint32_t ValidateNicFirmware(ImageView component, SImageComponentVersions* versions)
{
    if (component.LE32(0) != 0x40400003 || !component.Contains(0, 16))
        return 0;
    const uint32_t length = component.LE32(12);
    if (!component.Contains(0, length)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateNicFirmware: length %u exceeds the component", length);
        return 0;
    }
    // A length shorter than the header would check nothing but the magic.
    if (length < kNicFirmwareHeaderSize) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateNicFirmware: length %u does not hold the header", length);
        return 0;
    }
    if (HLPR_Sum32(component, length / 4) != 0)
        return 0;
    const uint8_t version[3] = {component.U8(4), component.U8(5), component.U8(6)};
    PutVersion(versions, offsetof(SImageComponentVersions, NicFwVersion), version, 3);
    return 1;
}

uint32_t ValidateT5RFirmware(ImageView component, SImageComponentVersions* versions)
{
    return ValidateNicFirmware(component, versions);
}

uint32_t ValidateT5RFirmwareImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions,
                                  uint16_t chipRev)
{
    if (entry == nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateT5RFirmwareImage: [ERROR] region not found!\n");
        return 0;
    }
    // An entry the write loop takes for this adapter is always checked, whatever its revision.
    const bool written = (entry->regionType == 116 || entry->regionType == 151) &&
                         ValidateImageChipRevision(entry, chipRev) == 0;
    if (!written && ((entry->chipRev != 0 && chipRev < 0x54) || (entry->regionType != 116 && entry->regionType != 151) ||
                     entry->chipRev != chipRev))
        return 1;
    return ValidateT5RFirmware(Component(image, entry, "ValidateT5RFirmwareImage"), versions);
}

uint32_t ValidateNicFirmwareImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions)
{
    if (entry == nullptr)
        return 0;
    return ValidateNicFirmware(Component(image, entry, "ValidateNicFirmwareImage"), versions);
}

uint32_t ValidateTamsoMpiFw(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions)
{
    return CopyMpiVersion(image, entry, versions, offsetof(SImageComponentVersions, MpiFwVersion), "ValidateTamsoMpiFw");
}
uint32_t ValidateTamsoPepFw(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions)
{
    return CopyVersionDown(image, entry, versions, offsetof(SImageComponentVersions, EdcFwVersion), 79, 3,
                           "ValidateTamsoPepFw");
}
uint32_t ValidateTamsoPepSoftROM(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions)
{
    return CopyVersionDown(image, entry, versions, offsetof(SImageComponentVersions, BootloaderVersion), 79, 3,
                           "ValidateTamsoPepSoftROM");
}
uint32_t ValidateTamsoTrunkingPepFw(ImageView image, const ILT_Region_t* entry, SImageComponentVersions*)
{
    return Present(image, entry, "ValidateTamsoTrunkingPepFw");
}
uint32_t ValidateTamsoSignatureRegion(ImageView image, const ILT_Region_t* entry, SImageComponentVersions*)
{
    return Present(image, entry, "ValidateTamsoSignatureRegion");
}

bool VerifyChecksum32(ImageView block, uint32_t length)
{
    return block.Contains(0, length) && HLPR_Sum32(block, length / 4) == 0;
}

uint32_t ValidateTuroSignatureRegion(ImageView image, const ILT_Region_t* entry, Flash*)
{
    constexpr uint32_t kSignature = 0x534B3830;
    const ImageView component = Component(image, entry, "ValidateTuroSignatureRegion");
    if (component.empty())
        return 0;
    if (component.LE32(0) != kSignature || !component.Contains(388, 4) || component.LE32(388) != kSignature) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateTuroSignatureRegion: no signature record, passed");
        return 1;
    }
    if (!VerifyChecksum32(component, component.LE32(12))) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateTuroSignatureRegion: checksum failed");
        return 0;
    }
    // The versions record has no field for the signature region: its version is only logged.
    DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateTuroSignatureRegion: version %u.%u.%u", component.U8(7), component.U8(6),
                    component.U8(5));
    return 1;
}

uint32_t ValidateMpiFw(ImageView image, const ILT_Region_t* entry, Flash* versions)
{
    return CopyMpiVersion(image, entry, versions, offsetof(Flash, MpiFwVersion), "ValidateMpiFw");
}
uint32_t ValidateMPISoftROM(ImageView image, const ILT_Region_t* entry, Flash* versions)
{
    return CopyMpiVersion(image, entry, versions, offsetof(Flash, MpiSoftRomVersion), "ValidateMPISoftROM");
}
uint32_t ValidatePepFw(ImageView image, const ILT_Region_t* entry, Flash* versions)
{
    return CopyVersionDown(image, entry, versions, offsetof(Flash, PepFwVersion), 79, 4, "ValidatePepFw");
}
uint32_t ValidatePEPSoftROM(ImageView image, const ILT_Region_t* entry, Flash* versions)
{
    return CopyVersionDown(image, entry, versions, offsetof(Flash, PepSoftRomVersion), 79, 4, "ValidatePEPSoftROM");
}
uint32_t ValidatePEPBoardConfig(ImageView image, const ILT_Region_t* entry, Flash* versions)
{
    return CopyVersionDown(image, entry, versions, offsetof(Flash, PepBoardConfigVersion), 7, 4,
                           "ValidatePEPBoardConfig");
}
uint32_t ValidateFwPreloadArea(ImageView image, const ILT_Region_t* entry, Flash* versions)
{
    return CopyVersionDown(image, entry, versions, offsetof(Flash, FwPreloadVersion), 7, 4, "ValidateFwPreloadArea");
}
uint32_t ValidateFcBoardConfig(ImageView image, const ILT_Region_t* entry, Flash* versions)
{
    return CopyVersionDown(image, entry, versions, offsetof(Flash, FcBoardConfigVersion), 7, 4,
                           "ValidateFcBoardConfig");
}
uint32_t ValidatePCIeSerdes(ImageView image, const ILT_Region_t* entry, Flash* versions)
{
    return CopyVersionDown(image, entry, versions, offsetof(Flash, PcieSerdesVersion), 7, 4, "ValidatePCIeSerdes");
}
uint32_t ValidateFcSoftROM(ImageView image, const ILT_Region_t* entry, Flash*)
{
    return Present(image, entry, "ValidateFcSoftROM");
}
void GetPepFwVersion(ImageView image, const ILT_Region_t* entry, Flash* versions)
{
    ValidatePepFw(image, entry, versions);
}
void GetPEPSoftROMVersion(ImageView image, const ILT_Region_t* entry, Flash* versions)
{
    ValidatePEPSoftROM(image, entry, versions);
}
