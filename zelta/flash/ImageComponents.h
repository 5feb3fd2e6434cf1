// Checks of the components a multi-boot image carries: each reads the component the ILT entry
// names (through the image's bounded view), copies its version into the versions record and
// answers 1 when the component is valid, 0 when not. A component, header or trailer that does
// not lie inside the image is not valid.
#pragma once

#include <cstdint>
#include <span>

#include "flash/ImageLayout.h"
#include "flash/ImageRecords.h"
#include "flash/ImageView.h"

constexpr size_t kFirmwareHeaderSize = 120;

// Attribute words the RISC firmware header carries, by image family.
constexpr uint32_t kFirmwareAttributeArvenor = 8;
constexpr uint32_t kFirmwareAttributeFCoE = 16;
constexpr uint32_t kFirmwareAttributeTorvaFC = 32;
constexpr uint32_t kFirmwareAttributeTamso = 64;
// Turo images: the first of these that holds wins.
std::span<const uint32_t> TuroFirmwareAttributes();
// The attribute a bare firmware file must carry on the single-region road.
uint32_t GetSingleRegionFirmwareAttribute(uint32_t chipType, uint32_t region);

// RISC firmware.
bool GetFirmwareHeader(ImageView component, uint8_t* header, size_t size);
uint32_t ValidateFcFirmwareImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions);
uint32_t ValidateRiscFirmwareImageGeneric(ImageView image, const ILT_Region_t* entry,
                                          SImageComponentVersions* versions, uint32_t attribute);
uint32_t ValidateRiscFirmware(ImageView image, const ILT_Region_t* entry, ZELTA_FLASH_COMPONENT_VERSIONS* versions,
                              uint32_t attribute);
// The single-region road's check: 28 valid, 30 not.
uint32_t ValidateRiscFirmwareGeneric(ImageView component, SImageComponentVersions* versions, uint32_t attribute);
uint32_t GetRiscFirmwareVersionFromFlashImage(ImageView image, const ILT_Region_t* entry,
                                              ZELTA_FLASH_COMPONENT_VERSIONS* versions);
// The low byte of each big-endian version word of a RISC firmware header.
bool GetRiscFirmwareVersion(ImageView component, uint8_t* version);

// EDC PHY, converged MPI firmware and MPI configuration parameters.
uint32_t ValidateEdcFirmwareImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions);
uint32_t ValidateMpiFirmwareImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions);
uint32_t ValidateMpiConfigParamImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions);

#pragma pack(push, 1)
struct MpiCfgParamsHeader {
    uint32_t signature;   // 0: 0x5555AAAA
    uint32_t checksum;    // 4
    uint32_t headerSize;  // 8
    uint32_t dataSize;    // 12
    uint32_t port0Offset;  // 16
    uint32_t port1Offset;  // 20
    uint16_t ssvid;       // 24
    uint16_t ssdid;       // 26
    uint32_t version;     // 28: bits 16-23 major, 8-15 minor, 0-7 subminor
};
#pragma pack(pop)
static_assert(sizeof(MpiCfgParamsHeader) == 32 && offsetof(MpiCfgParamsHeader, version) == 28);

bool GetMpiCfgParamsHeader(ImageView component, MpiCfgParamsHeader* header);
void PrintMpiCfgParamsHeaderInfo(const MpiCfgParamsHeader* header);
uint32_t ValidateMpiCfgParamsSignature(const MpiCfgParamsHeader* header);
// 1 when the first 320 dwords of data, the checksum dword counted as 0, match the header.
uint32_t VerifyMpiCfgParamsHeaderChkSum(ImageView data, const MpiCfgParamsHeader* header);

// Trailer checks, fixed form (full 128 KB or 16 KB component, with the chip-revision gate).
uint32_t ValidateBootloaderImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions,
                                 uint16_t chipRev);
uint32_t ValidateCRBinitImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions,
                              uint16_t chipRev);
uint32_t ValidatePegtuneImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions,
                              uint16_t chipRev);
// Trailer checks, length form (the ILT entry's length).
uint32_t ValidateBootloaderImageGeneric(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions);
uint32_t ValidateCRBinitImageGeneric(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions);
uint32_t ValidatePegtuneImageGeneric(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions);

// NIC firmware.
uint32_t ValidateT5RFirmware(ImageView component, SImageComponentVersions* versions);
uint32_t ValidateNicFirmware(ImageView component, SImageComponentVersions* versions);
uint32_t ValidateT5RFirmwareImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions,
                                  uint16_t chipRev);
uint32_t ValidateNicFirmwareImage(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions);

// Tamso components.
uint32_t ValidateTamsoMpiFw(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions);
uint32_t ValidateTamsoPepFw(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions);
uint32_t ValidateTamsoPepSoftROM(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions);
uint32_t ValidateTamsoTrunkingPepFw(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions);
uint32_t ValidateTamsoSignatureRegion(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions);

// Turo components.
uint32_t ValidateTuroSignatureRegion(ImageView image, const ILT_Region_t* entry,
                                     ZELTA_FLASH_COMPONENT_VERSIONS* versions);
uint32_t ValidateMpiFw(ImageView image, const ILT_Region_t* entry, ZELTA_FLASH_COMPONENT_VERSIONS* versions);
uint32_t ValidateMPISoftROM(ImageView image, const ILT_Region_t* entry, ZELTA_FLASH_COMPONENT_VERSIONS* versions);
uint32_t ValidatePepFw(ImageView image, const ILT_Region_t* entry, ZELTA_FLASH_COMPONENT_VERSIONS* versions);
uint32_t ValidatePEPSoftROM(ImageView image, const ILT_Region_t* entry, ZELTA_FLASH_COMPONENT_VERSIONS* versions);
uint32_t ValidatePEPBoardConfig(ImageView image, const ILT_Region_t* entry, ZELTA_FLASH_COMPONENT_VERSIONS* versions);
uint32_t ValidateFwPreloadArea(ImageView image, const ILT_Region_t* entry, ZELTA_FLASH_COMPONENT_VERSIONS* versions);
uint32_t ValidateFcBoardConfig(ImageView image, const ILT_Region_t* entry, ZELTA_FLASH_COMPONENT_VERSIONS* versions);
uint32_t ValidatePCIeSerdes(ImageView image, const ILT_Region_t* entry, ZELTA_FLASH_COMPONENT_VERSIONS* versions);
uint32_t ValidateFcSoftROM(ImageView image, const ILT_Region_t* entry, ZELTA_FLASH_COMPONENT_VERSIONS* versions);
void GetPepFwVersion(ImageView image, const ILT_Region_t* entry, ZELTA_FLASH_COMPONENT_VERSIONS* versions);
void GetPEPSoftROMVersion(ImageView image, const ILT_Region_t* entry, ZELTA_FLASH_COMPONENT_VERSIONS* versions);

// The 32-bit little-endian dword sum of the first length bytes is 0 (length inside the view).
bool VerifyChecksum32(ImageView block, uint32_t length);
