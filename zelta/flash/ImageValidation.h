// Per-family validation of multi-boot images: the versions of boot-code chains, the boot-code
// checks, the dispatch from a component's region type to its check, the walks over the layout
// table, the version report of one component, and package-wrapper recognition.
#pragma once

#include <cstdint>

#include "flash/ImageLayout.h"
#include "flash/ImageRecords.h"
#include "flash/ImageView.h"

// Results of the boot-code version extraction.
constexpr uint8_t kBootVersionsDone = 0;
constexpr uint8_t kBootVersionsUnknownCode = 2;
constexpr uint8_t kBootVersionsBadHeader = 3;
constexpr uint8_t kBootVersionsBadBootType = 4;

// Version extraction over a boot-code chain, by family; the boot type is the device ID of the
// PCI function whose boot code the chain is.
uint8_t GetImageVersions(ImageView chain, SImageComponentVersions* versions, uint16_t bootType);
uint8_t GetT5RImageVersions(ImageView chain, SImageComponentVersions* versions, uint16_t bootType);
uint8_t GetTorvaImageVersions(ImageView chain, SImageComponentVersions* versions, uint16_t bootType);
uint8_t GetOmbraImageVersions(ImageView chain, SImageComponentVersions* versions, uint16_t bootType);
uint8_t GetTamsoImageVersions(ImageView chain, SImageComponentVersions* versions, uint16_t bootType);
uint8_t GetImageBootCodesVersion(ImageView chain, ZELTA_FLASH_COMPONENT_VERSIONS* versions, uint16_t bootType);

// Boot-code validation of one ILT entry: 1 valid, 0 not.
uint32_t ValidateNICBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType,
                             SImageComponentVersions* versions);
uint32_t ValidateBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType,
                          SImageComponentVersions* versions);
uint32_t ValidateT5RNICBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType,
                                SImageComponentVersions* versions);
uint32_t ValidateT5RiSCSIBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType,
                                  SImageComponentVersions* versions);
uint32_t ValidateT5RFCoEBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType,
                                 SImageComponentVersions* versions);
uint32_t ValidateTorvaNICBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType,
                                  SImageComponentVersions* versions);
uint32_t ValidateTorvaiSCSIBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType,
                                    SImageComponentVersions* versions);
uint32_t ValidateTorvaFCoEBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType,
                                   SImageComponentVersions* versions);
uint32_t ValidateTorvaFCBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType,
                                 SImageComponentVersions* versions);
uint32_t ValidateOmbraNICBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType,
                                  SImageComponentVersions* versions);
uint32_t ValidateOmbraFCoEBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType,
                                   SImageComponentVersions* versions);
uint32_t ValidateOmbraiSCSIBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType,
                                    SImageComponentVersions* versions);
uint32_t ValidateTamsoFCBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType,
                                 SImageComponentVersions* versions);
uint32_t ValidateTuroFCBootCode(ImageView image, const ILT_Region_t* entry, uint16_t bootType,
                                ZELTA_FLASH_COMPONENT_VERSIONS* versions);

// Per-component dispatch: 0 valid or not checked, else the component's negative code.
int16_t ValidateImages(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions);
int16_t ValidateT5RImages(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions,
                          uint16_t chipRev);
int16_t ValidateTorvaImages(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions);
int16_t ValidateOmbraImages(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions);
int16_t ValidateTamsoImages(ImageView image, const ILT_Region_t* entry, SImageComponentVersions* versions,
                            const ImagePatchIdentity* identity);
int16_t ValidateGenericImages(ImageView image, const ILT_Region_t* entry, ZELTA_FLASH_COMPONENT_VERSIONS* versions,
                              const ImagePatchIdentity* identity);

// Walks over the layout table: the number of entries validated, or the first failure.
int16_t ValidateImageComponents(ImageView image, uint16_t cardType, SImageComponentVersions* versions);
int16_t ValidateT5RImageComponents(ImageView image, uint16_t cardType, SImageComponentVersions* versions,
                                   uint16_t chipRev);
int16_t ValidateTorvaImageComponents(ImageView image, uint16_t cardType, SImageComponentVersions* versions,
                                     uint16_t chipRev);
int16_t ValidateOmbraImageComponents(ImageView image, uint16_t cardType, SImageComponentVersions* versions,
                                     uint16_t chipRev);
int16_t ValidateTamsoImageComponents(ImageView image, uint16_t cardType, SImageComponentVersions* versions,
                                     const ImagePatchIdentity* identity);
int16_t ValidateTuroImageComponents(ImageView image, uint16_t cardType, ZELTA_FLASH_COMPONENT_VERSIONS* versions,
                                    const ImagePatchIdentity* identity);
int16_t ValidateGenericImageComponents(ImageView image, ZELTA_FLASH_COMPONENT_VERSIONS* versions,
                                       const ImagePatchIdentity* identity);

// The version of one component of a newest-family image, reported to the user-message sink.
int32_t GetFlashImageComponentVersion(const ILT_Region_t* entry, ImageView image,
                                      ZELTA_FLASH_COMPONENT_VERSIONS* versions, const ImagePatchIdentity* identity);

// The multi-boot version, FFV, build date, table version and activation level of the table.
void CopyIltHeaderVersions(const ILT_Header_t& header, ZELTA_FLASH_COMPONENT_VERSIONS* versions);

// PLDM firmware-update package recognition.
uint32_t CoreIsPLDMFwImage(ImageView file);
uint32_t CoreGetPLDMFwImageHeaderSize(ImageView file);
