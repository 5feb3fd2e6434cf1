// NVRAM images from text files and back, and the global NVRAM image of the adapters that keep
// one (flash region 0x18).
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

constexpr uint32_t kGlobalNvramRegion = 0x18;
constexpr uint32_t kGlobalNvramImageSize = 512;
constexpr uint32_t kGlobalNvramSignature = 0x20584E52;  // "RNX "

// 1 when the image starts with the global NVRAM signature, 0 when not, 27 without an image.
int32_t isValidGlobalNVRAMSignature(const void* image, uint32_t size);

// The NVRAM dialect's primitives of the template engine.
uint16_t parseDataType(char* line);
uint16_t getDataType();
int getDataNumSize(const char* line, int index);
int getDataNumBufSize(const char* line, int widthBits, uint8_t carryByte, int carryBits);
int getDataNumBufUsed();
void getDataNum(uint8_t* out);
