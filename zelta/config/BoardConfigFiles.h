// The PEP board configuration of chip types 25 and 27 (region images, their versions and the .dat
// files that replace them), the version-gated FC board configuration update, and the payload
// files offered to an adapter after a flash update.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/BoardConfigRegion.h"
#include "core/HXLDevice.h"

// The PEP board configuration region: one image of 32768 words that sum to zero.
constexpr uint32_t kPepBoardConfigRegion = 0xCF;
constexpr uint32_t kPepBoardConfigRegionSet2 = 0x106;
constexpr uint32_t kPepBoardConfigSize = 0x20000;
constexpr uint32_t kPepSignature = 0x5F4C545F;
constexpr uint32_t kTuroPepSignature = 0x444F5649;

// Statuses of these routines (the shared ones are those of the configuration Overview).
constexpr uint32_t kBoardCannotOpen = 1;
constexpr uint32_t kBoardReadError = 2;
constexpr uint32_t kBoardNotEnabled = 7;
constexpr uint32_t kBoardNoDevice = 8;
constexpr uint32_t kBoardIdMismatch = 11;
constexpr uint32_t kBoardCorrupted = 13;
constexpr uint32_t kBoardInvalidData = 15;
constexpr uint32_t kBoardInvalidImage = 22;
constexpr uint32_t kBoardBadSignature = 35;
constexpr uint32_t kBoardRegionSize = 36;  // the region is not one whole image
constexpr uint32_t kBoardMaintenance = 66;
constexpr uint32_t kBoardNoMemory = 115;
constexpr uint32_t kBoardChipUnsupported = 121;
constexpr uint32_t kBoardNoPath = 135;
constexpr uint32_t kBoardMaintenanceAtExport = 150;
constexpr uint32_t kBoardWrittenNeedsReboot = 201;
constexpr uint32_t kPepNotUpdated = 211;
constexpr uint32_t kBoardAlreadyLatest = 213;
constexpr uint32_t kBoardAlreadyCurrent = 214;
constexpr uint32_t kBoardSkipped = 215;
constexpr uint32_t kVirtualPortRefused = 286;
constexpr uint32_t kPreloadPayloadFailed = 350;
constexpr uint32_t kFcBoardNotUpdated = 360;
constexpr uint32_t kBoardFileOlder = 32768;
constexpr uint32_t kBoardVersionsEqual = 32769;
constexpr uint32_t kBoardFileNewer = 32770;

// The families with PEP and FC board configuration files: chip types 25 and 27.
bool HasBoardConfigFiles(uint32_t chipType);
// getFileSize's verdict on a file, 1 and 13 with their user messages.
uint32_t ReportFileSizeStatus(const char* path);

uint32_t isPEPBoardConfigImage(uint32_t signature);
uint32_t isTuroPEPBoardConfigImage(uint32_t signature);
// The PEP region of the port: 0x106 on chip type 27 unless the active global set is 1. Read and
// Write name it alike; Known is false on chip type 27 when the active set cannot be read (0x106
// then, good for a read only: written in place it may be the copy the adapter does not run).
BoardConfigRegions PepBoardConfigRegionOf(HXLDevice* device);

// The version bytes (major, minor, subminor, build) of a file's image of kPepBoardConfigSize bytes:
// 0, 22 an image that fails its signature or word-sum test, 0 untouched for a missing image.
uint32_t GetPEPBrdCfgVersionFromFile(const uint8_t* image, uint8_t* version);

// A .dat file packed into a zeroed image (GetPEPBoardConfigBufferFromFile) or over the adapter's
// region image (updatePEPBoardConfigBuffer, which on chip type 27 also patches the adapter's
// identity in); both then seal the whole image: 0, 1, 2, 8, 11, 13, 15, 35, 115 or the patch's 22.
uint32_t GetPEPBoardConfigBufferFromFile(HXLDevice* device, const char* path, uint8_t* buffer, uint32_t size);
uint32_t updatePEPBoardConfigBuffer(HXLDevice* device, const char* path, uint8_t* image, uint32_t size,
                                    uint32_t region);
// Writes the file into the port's PEP region (in place, also on chip type 27): 0, 201 written with
// a reboot due, 211 the write failed, or the refusals and file statuses above.
uint32_t UpdatePEPBrdCfgFromDatFile(HXLDevice* device, const char* path);
// File type 7 or 8 on chip type 25, 9 on chip type 27; anything else 211.
uint32_t VMFGUpdatePEPBoardConfigFromFileToHBAPort(HXLDevice* device, const char* path, uint32_t fileType);

// 32770 the file's serdes and board configuration version is newer, 32769 equal, 32768 older or
// unreadable.
uint32_t CompareFCBoardConfigVersion(HXLDevice* device, const char* path);
// Version-gated FC board configuration update: 0, 201, 213, 214, 215, 8, 360 or the update's status.
uint32_t UpdateAdapterFCBoardConfigFromFile(HXLDevice* device, const char* path, uint32_t updateAll,
                                            uint32_t fileType);

// 1 and the payload file's full path in path when it opens for reading, else 0.
uint32_t FindMatchingPayloadFile(const char* fileName, char* path, uint32_t size, uint16_t ssdid, uint16_t ssvid);
