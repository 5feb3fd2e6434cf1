// PCI VPD images: identifier string (0x82), read-only (0x90) and read-write (0x91) resources of
// two-character keywords, the "RV" checksum keyword and the end tag (0x78).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/HXLDevice.h"

constexpr uint8_t kVpdTagIdentifier = 0x82;
constexpr uint8_t kVpdTagReadOnly = 0x90;
constexpr uint8_t kVpdTagReadWrite = 0x91;
constexpr uint8_t kVpdTagEnd = 0x78;

constexpr int32_t kVpdStatusBadFormat = 160;
constexpr int32_t kVpdStatusChecksum = 162;
constexpr int32_t kVpdStatusNotFound = 164;
constexpr int32_t kVpdStatusNotSupported = 165;
constexpr int32_t kVpdStatusBlank = 166;
constexpr int32_t kVpdStatusBadArgument = 135;

int32_t IsBlankVpd(const uint8_t* buffer, size_t length);
int32_t CheckVpdStartTag(const uint8_t* buffer, size_t length);
int32_t CheckVpdEndTag(const uint8_t* buffer, size_t length);
int32_t verifyVpdChecksum(const uint8_t* buffer, size_t length);
// Replaces the data of every keyword equal to keyword with its length's worth of data (data
// must hold at least that many bytes, dataLength says how many it holds) and sets "RV" again.
int32_t UpdateVpdField(uint8_t* buffer, size_t length, const char* keyword, const uint8_t* data, size_t dataLength);
// The data of the first keyword equal to keyword in a VPD image, as text cut to size; blanks
// trimmed for the text keywords.
int32_t FindVpdFieldText(const uint8_t* buffer, size_t length, const char* keyword, char* out, size_t size);

// Reads the port's VPD and copies the field as FindVpdFieldText does. 165 for chip types
// below 8, 164 when the VPD cannot be read or has no such keyword.
int32_t RetrieveSpecificVPDField(HXLDevice* device, const char* keyword, char* buffer, size_t size);
