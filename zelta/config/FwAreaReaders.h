// The readers that turn a firmware-area .dat file into region form (firmware preload table,
// serdes table, FC board configuration), each with the checks its table needs before anything
// reaches the adapter, and the walk that checks a region before it is saved as a file.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

// Statuses of the readers.
constexpr uint32_t kFwAreaFileMissing = 1;
constexpr uint32_t kFwAreaReadError = 2;
constexpr uint32_t kFwAreaIdMismatch = 11;
constexpr uint32_t kFwAreaChecksumMismatch = 12;
constexpr uint32_t kFwAreaFileEmpty = 13;
constexpr uint32_t kFwAreaChecksumZero = 14;
constexpr uint32_t kFwAreaBadLine = 15;
constexpr uint32_t kFwAreaBadSignature = 35;
constexpr uint32_t kFwAreaMajorRefused = 354;

// What a builder found: where its checksum fields start and how far the file's fields reach.
struct FwAreaBuildOutcome {
    uint32_t ChecksumAt = 0;  // the (board) checksum field
    bool HasChecksum = false;
    uint32_t Stored = 0;      // bytes the fields reach
};

// Parses a preload or serdes data file into buffer (size: the region's) and validates it: 0, 1, 2,
// 8, 11, 12, 13, 14, 15, 35, 354. The buffer keeps the zeroed checksum word.
uint32_t ValidateFirmwareDataFile(HXLDevice* device, uint32_t region, const char* file, uint8_t* buffer,
                                  uint32_t size);
// The new table of regions 0x13, 0x107 (with its checksum) or 0x2B over buffer, which holds the
// adapter's region: the file's fields overwrite the adapter's bytes, the rest stays.
uint32_t updateFwAreaBuffer(HXLDevice* device, const char* file, uint8_t* buffer, uint32_t size, uint32_t region);
// A subsystem ID in place of a field's value: its low byte, then its high byte in every further
// byte of the field (widthBits wide).
uint64_t SubsystemIdFill(uint16_t id, uint32_t widthBits);
uint32_t BuildFwAreaBuffer(HXLDevice* device, const char* file, uint8_t* buffer, uint32_t size, uint32_t region,
                           FwAreaBuildOutcome* outcome);
// The same for an FC board configuration (0xBA, 0x10B) with its two checksums.
uint32_t updateTorvaSerdesTableBuffer(HXLDevice* device, const char* file, uint8_t* buffer, uint32_t size);
uint32_t updateTorvaFCBoardCfgBuffer(HXLDevice* device, const char* file, uint8_t* buffer, uint32_t size);
// Walks a template over a region buffer before it is written as a file: the signature checks only;
// the buffer is left as the adapter's.
uint32_t ValidateFwAreaBufferForSaveToFileOperation(HXLDevice* device, const char* templatePath, uint8_t* buffer,
                                                    uint32_t size, uint32_t region);
