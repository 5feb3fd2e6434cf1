// The iSCSI boot mode of a converged adapter's port, from its iSCSI boot configuration region,
// and the reset of an image-status record.
#pragma once

#include <cstdint>
#include <vector>

#include "core/HXLDevice.h"
#include "flash/ImageView.h"

constexpr uint32_t kIscsiBootConfigRegion = 101;

// Reads one flash region whole into contents: 0 or the read's status.
using FlashRegionRead = uint32_t (*)(HXLDevice* device, uint32_t region, std::vector<uint8_t>* contents);
// The reader over the flash region I/O (the region's size, then its data).
uint32_t ReadWholeFlashRegion(HXLDevice* device, uint32_t region, std::vector<uint8_t>* contents);

// The boot mode of physical port 1..4 from the region: the high byte of the port's flags word at
// 1024 * (port - 1) + 0x3B0. Another port gives flags 0xFF00. False when the word lies outside.
bool IscsiBootFlagsOfPort(ImageView region, uint32_t physicalPort, uint16_t* flags);

// 0 with the boot mode (at most 4); 8 no device, 121 not an FCoE function of a converged
// adapter after the first family, 120 the inbox driver of Windows Server 2008, 36 a region too
// short for the port's word, or the status of the region read.
uint32_t GetiSCSIBootConfigInfo(HXLDevice* device, uint8_t* mode);
// The same over another region reader (tests).
uint32_t GetiSCSIBootConfigInfo(HXLDevice* device, uint8_t* mode, FlashRegionRead read);

// Marks an image-status record (16 bytes) for set: set 1 active, the signature 0xFACEFADE, the
// checksum recomputed so that its four dwords add up to 0.
void resetImageStatusHeader(MutableImageView record, uint32_t set);
