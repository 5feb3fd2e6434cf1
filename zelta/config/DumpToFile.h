// The raw buffer file of the NVRAM files: a buffer written to a caller's path and read back.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

constexpr uint32_t kDumpFileNotWritten = 1;
constexpr uint32_t kDumpFileNotReadBack = 2;

// Writes size bytes of buffer to path, replacing the file, and reads them back into buffer (which
// is cleared first). 0, 1 the file cannot be written, 2 it cannot be read back. The file appears
// whole or not at all: it is written beside the path and renamed into place, so a failure leaves
// what was there before and a link at the path is replaced, never written through. The device
// is not used.
uint32_t DumpToFile(HXLDevice* device, uint8_t* buffer, uint32_t size, const char* path);
