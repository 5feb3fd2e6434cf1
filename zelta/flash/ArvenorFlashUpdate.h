// The Arvenor family's multi-boot update: six regions written from the components of the image
// for the adapter's card type, then the new versions in the FC and NIC VPDs.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"
#include "flash/ImageRecords.h"
#include "flash/ImageView.h"

constexpr uint32_t kArvenorSequenceSize = 6;
// 46, 65, 69, 64, 7, 1 into sequence (capacity codes; the rest zeroed).
void InitArvenorFlashUpdateSequence(uint32_t* sequence, uint32_t capacity);

// 0 after every region was written (also when only a VPD was not updated), else the status of
// the step that failed; the message sink has the last text.
uint32_t CNAOptionROMRegionUpdate(HXLDevice* device, const char* path, uint16_t disableReset);

// The number of entries of the card type combined into update, or the first failure (234-239).
uint16_t CombineImageComponentsInBuffer(MutableImageView update, ImageView image, uint16_t cardType,
                                        const ImagePatchIdentity* identity);
// One entry: 0, or 234 MPI configuration, 235 FCoE firmware, 236 FCoE boot code, 237 EDC
// firmware, 238 MPI firmware, 239 NIC boot code.
uint8_t CombineImage(MutableImageView update, const ILT_Region_t* entry, ImageView image,
                     const ImagePatchIdentity* identity);
// Copiers: 1 copied, 0 failed.
uint32_t UpdateFirmware(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                        const ImagePatchIdentity* identity);
uint32_t UpdateMPIConfigParams(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                               const ImagePatchIdentity* identity);
uint32_t UpdateFCoEBootCode(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                            const ImagePatchIdentity* identity);
uint32_t UpdateNICBootCode(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                           const ImagePatchIdentity* identity);

// The gatekeepers of the region write: its status unchanged, 8 when they refuse.
uint32_t EthernetUpdateOptionRom(HXLDevice* device, const uint8_t* buffer, uint32_t region, uint32_t size,
                                 uint16_t disableReset);
uint32_t FCUpdateOptionRom(HXLDevice* device, const uint8_t* buffer, uint32_t region, uint32_t size,
                           uint16_t disableReset);

// The VPD version fields: 0, or 8, 26/36 (not a VPD region of the family), 115, the region read's
// status, UpdateVpdField's (160, 162, 164, 166) or the write's.
uint32_t UpdateFCVpdRegion(HXLDevice* device, const SImageComponentVersions* versions, uint32_t region,
                           uint32_t vpdSize, uint8_t* saveBuffer, uint16_t disableReset);
uint32_t UpdateAndRestoreFCVpds(HXLDevice* device, const SImageComponentVersions* versions, uint32_t vpdSize,
                                uint16_t disableReset);
uint32_t UpdateNicVpdRegion(HXLDevice* device, ImageView updateBuffer, uint32_t region, uint32_t vpdSize,
                            uint8_t* saveBuffer, uint16_t disableReset);
uint32_t UpdateAndRestoreNicVpds(HXLDevice* device, ImageView updateBuffer, uint32_t vpdSize, uint16_t disableReset);
