// A port's NVRAM back to its factory defaults: the default image its BIOS region carries (chip
// types 0 to 26) or its own default NVRAM region (chip type 27).
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

// Results of the restore routines.
constexpr uint32_t kDefaultsNoDevice = 8;
constexpr uint32_t kDefaultsIdMismatch = 10;
constexpr uint32_t kDefaultsInvalidImage = 35;
constexpr uint32_t kDefaultsRegionUnusable = 36;
constexpr uint32_t kDefaultsNotRestored = 63;
constexpr uint32_t kDefaultsNoMemory = 115;
constexpr uint32_t kDefaultsInboxDriver = 120;
constexpr uint32_t kDefaultsNotAllowed = 121;
constexpr uint32_t kDefaultsWrittenNeedsReboot = 201;

// The preference that allows the restore on chip types 0 to 7 and on the entry-level adapters.
constexpr const char* kSetDefaultPreference = "node.hba.nvram.setdefault.enable";

// The entry (RestoreDefaultNVRAM is declared with the other configuration services): 0, 8, 10, 63,
// 66, 81, 115, 120, 121, 286.
uint32_t RestoreNVRAMDefault(HXLDevice* device);
// Chip type 27: 0 written and activated, 201 written (a reboot is needed), 63 invalid image or
// failed write, 115, 121 below chip type 27, 36 a region without room, or the size service's
// status; 8 without a device.
uint32_t RestoreNVRAMDefaultFromFlash(HXLDevice* device);
// 0 when the image has the NVRAM signature and a valid checksum, 35 when not, 8 without a device.
uint32_t ValidateNvramData(HXLDevice* device, const uint8_t* image, uint32_t size);
