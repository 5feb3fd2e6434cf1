// Legacy x86 BIOS images inside an option-ROM buffer: the common-image test, the byte checksum,
// the fit check against an adapter, and the stamping of an adapter's identity into a common
// image. The image's offset in the buffer is an argument of each routine; every field is read
// and written through the buffer's bounded view.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flash/ImageView.h"

constexpr uint32_t kBiosUnknownHardware = 9;
constexpr uint32_t kBiosWrongAdapter = 10;
constexpr uint32_t kBiosBadChecksum = 12;

uint32_t isCommonBIOSImage(ImageView image, size_t offset);
// 1 when the checksum byte holds the right value (written first when update is nonzero); 0
// when it does not, or when the image does not lie inside the buffer.
uint32_t ComputeChecksum(uint32_t update, MutableImageView image, size_t offset);
uint32_t BiosChecksumHolds(ImageView image, size_t offset);
// 0 when the image fits the adapter of the hardware type text ("C868"), 10 when not, 12 when a
// common image fails its checksum.
uint32_t Validate(ImageView image, const char* hardwareType, size_t offset);
// Stamp the model, the hardware type, the adapter type code, the device ID and the SSVID of the
// "RNX%04X" chip type into a common image: 0, or 9 for a chip type the tables do not know.
uint32_t UpdateImage(uint32_t ssdid, uint32_t ssvid, MutableImageView image, const char* model, const char* chipType,
                     size_t offset);
uint32_t UpdateiSCSIImage(uint32_t ssdid, uint32_t ssvid, MutableImageView image, const char* model,
                          const char* chipType, size_t offset);
