// The glue between the flash-image utility routines and the library: the device operations they
// call for each registered device ID (region reads and writes, the flash layout, the running
// firmware version, the log) and the mapping of their statuses to the library's.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

// Rows for 0xB796, 0xB766, 0xB786 and 0xC766, each added once.
void fcVNFURegisterDevices();

// device: the port's HXLDevice.
uint32_t fcVNFUReadFlashRegion(void* device, uint32_t region, uint32_t size, void* buffer);
uint32_t fcVNFUWriteFlashRegion(void* device, uint32_t region, uint32_t size, const void* buffer);
// The layout in a new buffer (CoreFree) of 8 + 8 x count bytes.
uint32_t fcVNFUGetFlashLayoutTable(void* device, uint8_t** table, uint32_t* size);
uint32_t fcVNFUGetFirmwareVersion(void* device, uint32_t* major, uint32_t* minor, uint32_t* sub);
// Levels 0 Debug, 1 Info, 2 Warning, 3 Error; others are dropped.
void fcVNFULogMessage(uint32_t level, const char* line);

uint32_t fcVNFUMapStatus(uint32_t status);
