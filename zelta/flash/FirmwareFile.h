// Checks of bare FC firmware files and of the multi-boot version block of legacy images.
#pragma once

#include <cstdint>

#include "flash/ImageView.h"

constexpr uint32_t kFirmwareFileValid = 28;
constexpr uint32_t kFirmwareFileBadChecksum = 25;
constexpr uint32_t kFirmwareFileWrongImage = 27;
constexpr uint32_t kFirmwareFileTooSmall = 29;

// 28 valid, 25 checksum failure, 27 wrong image, 29 too small. kind 1 is an FC firmware file.
uint32_t validateFirmware(ImageView image, const char* chipName, uint32_t kind);
// The two big-endian word segments of an FC RISC firmware: 28 both present and each adding up to
// 0, 25 a segment of length 0 or a sum that is not 0, 29 an image too small for them.
uint32_t CheckFirmwareSegments(ImageView image);
// 28 when the image carries the chip's firmware text, 27 when not.
uint32_t isCorrectFirmwareImage(ImageView image, const char* chipName);
// 1 for a block that starts with "VMBV", 0 for another, 27 for no block.
uint32_t isCorrectFirmwareMBImage(ImageView block);
// The multi-boot version (bytes 4, 5, 6 of a valid block, else 0.0.0) into version[3]; 0.
uint32_t getMBImageVersionInFirmware(ImageView block, uint8_t* version);
