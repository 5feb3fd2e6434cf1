// The MPI configuration table of the first-generation converged adapters (region 0x41) as a .dat
// file, and the table header the DCB tables of the later families share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/HXLDevice.h"

constexpr uint32_t kMpiConfigRegion = 0x41;
// The table fills the region's first bytes in three sections, each with its own checksum.
constexpr uint32_t kMpiTableBytes = 0x1100;
constexpr uint32_t kMpiSignature = 0x5555AAAA;
constexpr uint32_t kDcbSignature = 0x58424344;  // "DCBX"
constexpr uint32_t kMpiVersionOffset = 0x1C;
constexpr uint32_t kMpiCfgVersionBufferSize = 40;

// Statuses.
constexpr uint32_t kMpiNoDevice = 8;
constexpr uint32_t kMpiUnsupportedPort = 7;
constexpr uint32_t kMpiReadError = 2;
constexpr uint32_t kMpiIdMismatch = 11;
constexpr uint32_t kMpiCorrupted = 13;
constexpr uint32_t kMpiInvalidData = 15;
constexpr uint32_t kMpiBadSignature = 35;
constexpr uint32_t kMpiRegionTooSmall = 36;
constexpr uint32_t kMpiNoMemory = 115;
constexpr uint32_t kMpiInboxDriver = 120;
constexpr uint32_t kMpiChipUnsupported = 121;
constexpr uint32_t kMpiTemplateMissing = 194;
constexpr uint32_t kMpiWrittenNeedsReboot = 201;
constexpr uint32_t kMpiVirtualPort = 286;
constexpr uint32_t kMpiWriteFailed = 470;

bool isMPIImage(uint32_t signature);
bool isT5RMPIImage(uint32_t signature);
// The three section checksums (header 0x000-0x4FF, port 0 0x500-0xAFF, port 1 0xB00-0x10FF): each
// section's little-endian words then add up to 0. table holds kMpiTableBytes at least.
void ComputeMpiSectionChecksums(uint8_t* table);
uint32_t Le32At(const uint8_t* p);

// The MPI version buffer (bytes 2-4: major, minor, sub-minor of the table last read), made on
// first use; NULL without memory.
uint8_t* EnsureMpiCfgVersionBuffer();
uint32_t RetrieveMpiCfgFileVersion(HXLDevice* device, const uint8_t* table);
uint32_t ReadMpiCfgHeaderVersion(const uint8_t* table);

uint32_t SaveMpiDataToFile(HXLDevice* device, const char* path);
uint32_t ValidateMpiBufferForSaveToFileOperation(HXLDevice* device, const char* templatePath, uint8_t* table,
                                                 uint32_t tableSize, uint32_t region);
uint32_t WriteMpiBufferToFile(const uint8_t* table, uint32_t tableSize, const char* templatePath,
                              const char* outputPath, uint16_t ssdid, uint16_t ssvid);
uint32_t updateMpiBuffer(HXLDevice* device, const char* path, uint8_t* table, uint32_t tableSize);

// The MPI dialect's primitives.
uint16_t parseMpiDataType(char* line);
uint32_t getMpiDataType();
int getMpiAreaDataNumSize(const char* line, int index);
int getMpiDataNumBufSize(const char* line, int widthBits, uint8_t carryByte, int carryBits);
int getMpiDataNumBufUsed();
void getMpiDataNum(uint8_t* out);

// Shared by the MPI and DCB routines.
// The model name of the messages: the cleaned model text, "-S" added for the ZYR OEM.
void MpiModelName(const HXLDevice* device, char* model, size_t size);
// True (with the message and the log line) when the port runs the Windows Server 2008 inbox driver.
bool RefuseInboxDriver(const HXLDevice* device, const char* caller);
// The whole of a file for a walk: 0, 1 (does not open), 2 (read error), 13 (empty).
uint32_t ReadWholeFile(const char* path, std::string* text);
// The same with the walk's log lines: "<caller>: Template file not found!" and, for an empty file,
// corrupted (a format of the path).
uint32_t ReadWalkedFile(const char* caller, const char* path, const char* corrupted, std::string* text);
uint16_t AdapterSubsystemVendor(const HXLDevice* device);
uint16_t AdapterSubsystemDevice(const HXLDevice* device);

// A whole flash region in a zeroed buffer of its size.
struct ConfigRegionBytes {
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Free> Bytes;
    uint32_t Size = 0;
};
enum class RegionStep { Size, Memory, Read };
// 0, or the failing step's status with the step in *failedAt (115 for Memory).
uint32_t ReadConfigRegion(HXLDevice* device, uint32_t region, ConfigRegionBytes* out, RegionStep* failedAt);

// Eight 0/1 flags from the low byte of a priority mask, flag i being bit i.
void ExpandPriorityBits(uint32_t mask, uint8_t* flags);
// The size of the field a template line describes: 0, or 15 for a number field whose range
// minimum is not below its maximum (a comment leaves the outputs alone).
uint32_t GetDataLen(const char* line, uint32_t* bytes, uint32_t* bits);
