// The firmware-area tables of an adapter's flash (firmware preload table, serdes table, FC board
// configuration): where each lives, their signatures and versions, the checksum they share, and
// the version records and region copies the library keeps for its callers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/FwPreloadRecord.h"
#include "core/HXLDevice.h"

#pragma pack(push, 1)
struct SerdesVersionInfo {
    uint32_t FileSignature;
    uint32_t HbaSignature;
    uint16_t SSVID;  // never filled
    uint16_t SSDID;  // never filled
    uint8_t HbaMajor, HbaMinor, HbaSubminor;
    uint8_t FileMajor, FileMinor, FileSubminor;
    uint16_t Entries;  // of the last buffer read, adapter or file
};
#pragma pack(pop)
static_assert(sizeof(SerdesVersionInfo) == 20 && offsetof(SerdesVersionInfo, HbaMajor) == 12);
static_assert(offsetof(SerdesVersionInfo, Entries) == 18);

// Regions.
constexpr uint32_t kFwPreloadRegion = 0x13;
constexpr uint32_t kFwPreloadRegionSet2 = 0x107;
constexpr uint32_t kSerdesRegion = 0x2B;
constexpr uint32_t kFcBoardConfigRegion = 0xBA;
constexpr uint32_t kFcBoardConfigRegionSet2 = 0x10B;

// Statuses of these routines.
constexpr uint32_t kFwAreaChipTooOld = 7;
constexpr uint32_t kFwAreaNoDevice = 8;
constexpr uint32_t kFwAreaNoMemory = 115;
constexpr uint32_t kFwAreaInboxDriver = 120;
constexpr uint32_t kFwAreaChipUnsupported = 121;
constexpr uint32_t kFwAreaNoFile = 1;
constexpr uint32_t kFwPreloadNoRecordAfterAdapterRead = 352;
constexpr uint32_t kFwPreloadNoRecordAfterFileRead = 353;
constexpr uint32_t kSerdesNoRecordAfterFileRead = 362;
constexpr uint32_t kFwAreaZeroSize = 0xFFFFFFFFu;
constexpr uint32_t kSerdesNoRecordAfterAdapterRead = 363;

// Signature tests of the first four bytes of a table (little-endian): 1 on equality.
uint32_t isFirmwarePreloadFCImage(uint32_t signature);
uint32_t isFirmwarePreloadFCoEImage(uint32_t signature);
uint32_t isTorvaFirmwarePreloadImage(uint32_t signature);
uint32_t isTamsoFirmwarePreloadImage(uint32_t signature);
uint32_t isTuroFirmwarePreloadImage(uint32_t signature);
uint32_t isSerdesImage(uint32_t signature);
uint32_t isTamsoSerdesImage(uint32_t signature);
uint32_t isTuroSerdesImage(uint32_t signature);

// The two's complement of the sum of the little-endian words of the first n bytes. A last word
// that n cuts is read as it lies up to bufferSize, and zero-padded only past it (the 2-argument
// form: past n).
uint32_t Compute32BitsChecksum(const uint8_t* buffer, uint32_t n, uint32_t bufferSize);
uint32_t Compute32BitsChecksum(const uint8_t* buffer, uint32_t n);

// The active preload region of the adapter: 0x107 on chip type 27 and up when the active global
// region set is not 1, else 0x13.
uint32_t FwPreloadRegionOf(HXLDevice* device);
// The same region for a write: false when chip type 27 and up cannot read its active set, for a
// table written into a guessed set would either miss the running copy or overwrite it.
bool KnownFwPreloadRegionOf(HXLDevice* device, uint32_t* region);

// The library's records and region copies.
FwPreloadVersionInfo* GetCachedFwPreloadBuffer();
void FreeCachedFwPreloadBuffer();
SerdesVersionInfo* GetCachedSerdesVersionBuffer();
void FreeCachedSerdesVersionBuffer();
uint8_t* GetFwAreaFileBuffer();
void FreeFwAreaFileBuffer();
void FreeFwAreaRegionBuffer();

// The version bytes of a preload table into the HBA (fromFile 0) or file (1) side; an adapter's
// table of chip types 21, 24, 25 and up also gives SSVID and SSDID. 0, 8, 115.
uint32_t RetrieveFwPreloadVersion(HXLDevice* device, const uint8_t* buffer, int32_t fromFile);
// The same within size bytes of buffer: fields past them are left as they are.
uint32_t RetrieveFwPreloadVersionWithin(HXLDevice* device, const uint8_t* buffer, uint32_t size, int32_t fromFile);
uint32_t RetrieveFwPreloadSignature(HXLDevice* device, const uint8_t* buffer, int32_t fromFile);
// The HBA version from the adapter's active preload region: 0, 8, 120, 121, 352 or the region
// read's status.
uint32_t GetFwPreloadVersionFromAdapter(HXLDevice* device);
// The file version and signature from a preload data file: 0, 1, 8, 120, 121, 353 or the reader's status.
uint32_t GetFwPreloadVersionFromFile(HXLDevice* device, const char* file);
// Reads and validates a data file into FwAreaFileBuffer (size bytes): the reader's status, 115,
// 0xFFFFFFFF for a size of 0.
uint32_t PopulateFwPreloadTableBufferReadFromFile(HXLDevice* device, uint32_t region, uint32_t size, const char* file);
// The file side of the serdes record from a serdes or board data file: 0 (also without a file), 8,
// 120, 121, 362 or the reader's status.
uint32_t GetSerdesVersionFromFile(HXLDevice* device, const char* file);
// The whole region into a fresh FwAreaRegionBuffer of its size (*size): 0, 115 or the read's status.
uint32_t ReadFwAreaRegion(HXLDevice* device, uint32_t region, uint32_t* size);
uint8_t* GetFwAreaRegionBuffer();

// -1, 0 or 1: the adapter's version against the file's, by major, minor and subminor as numbers
// (0 without a record).
int32_t CompareFwPreloadVersion();
// The HBA (fromFile 0) or file side of the serdes record: 0, 7, 8, 115.
uint32_t RetrieveSerdesVersion(HXLDevice* device, const uint8_t* buffer, int32_t fromFile);
uint32_t RetrieveSerdesVersionWithin(HXLDevice* device, const uint8_t* buffer, uint32_t size, int32_t fromFile);
// 0, 8, 120, 121, 363 or the region read's status.
uint32_t GetSerdesVersionFromAdapter(HXLDevice* device);
// The same from the copy the adapter runs: chip type 27 keeps two board configuration sets and
// runs one (the first when the active sets cannot be told).
uint32_t GetRunningSerdesVersionFromAdapter(HXLDevice* device);
