// Flash region I/O: the layout of an adapter's flash, reading and writing its regions with the
// retry rules for an adapter that is resetting, reading back, the other set's twin of a region,
// and the NVRAM image tests.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"
#include "vnhxl.h"

using SFlashLayoutTable = HXLFlashLayout;
// What the library reads of the API's active-regions record: its first six bytes.
using HXLActiveRegions = HXLActiveRegionsRecord;

constexpr uint32_t kNvramSignature = 0x20584E52;  // "RNX "

// Results of the readers and checks.
constexpr uint32_t kFlashNoDevice = 8;
constexpr uint32_t kFlashRegionReadFailed = 36;
constexpr uint32_t kFlashRegionNotListed = 37;
constexpr uint32_t kFlashLayoutUnreadable = 38;
constexpr uint32_t kFlashNoMemory = 115;
constexpr uint32_t kFlashDataMiscompared = 235;
constexpr uint32_t kFlashDataUnreadable = 238;
constexpr uint32_t kFlashCheckNoMemory = 239;
constexpr uint32_t kFlashCheckNoDevice = 255;

// CoreFree for buffers a failed step may have left unallocated.
void FreeFlashBuffer(void* buffer);

// --- shared steps -------------------------------------------------------------------------------

// The layout fetch: a head first for the count, then the table. Returns the table (freed by the
// caller with CoreFree, also after a failure) or NULL without memory; *status is the second
// call's API status.
SFlashLayoutTable* FetchFlashLayout(uint32_t handle, uint32_t* status);
// The size of a listed region; false when the table does not list it.
bool FindLayoutRegion(const SFlashLayoutTable* table, uint32_t region, uint32_t* size);
// Reads a region, trying again while the adapter resets: at most 30 tries, 1 second apart.
// Returns the last API status.
uint32_t ReadRegionWithRetries(uint32_t handle, void* buffer, uint32_t size, uint32_t region, const char* caller);
using RegionWriteCall = uint32_t (*)(uint32_t handle, uint32_t disableReset, const void* buffer, uint32_t size,
                                     uint32_t region);
// Writes a region, trying again while the adapter resets: at most 30 tries, 10 seconds apart.
// Returns the last API status.
uint32_t WriteRegionWithRetries(RegionWriteCall write, uint32_t handle, uint32_t disableReset, const void* buffer,
                                uint32_t size, uint32_t region, const char* caller);
// One write of a region, for the callers that make one call per region and leave the retrying
// to the user: the API status, a failure logged.
uint32_t WriteRegionOnce(RegionWriteCall write, uint32_t handle, uint32_t disableReset, const void* buffer,
                         uint32_t size, uint32_t region, const char* caller);

// A whole region in a new buffer (freed by the caller with CoreFree): its size from
// GetOptionROMRegionSize (whose status is returned), then GetOptionROMRegionData; readFailure is
// returned when that read fails, 115 without memory.
uint32_t ReadRegionIntoNewBuffer(HXLDevice* device, uint32_t region, uint8_t** buffer, uint32_t* size,
                                 uint32_t readFailure);

// --- the primitives -------------------------------------------------------------------------------

int32_t GetOptionRomLayout(HXLDevice* device, SFlashLayoutTable** layout, uint32_t region, uint32_t* size);
uint32_t GetOptionROMRegionSize(HXLDevice* device, uint32_t region, uint32_t* size);
// bufferSize: what buffer holds; a larger region is refused and nothing is read.
uint32_t GetOptionROMRegionData(HXLDevice* device, void* buffer, uint32_t bufferSize, uint32_t region,
                                uint32_t* size);
uint32_t getHBAOptionROMInfos(HXLDevice* device, void* buffer, uint32_t bufferSize, uint32_t region);

uint32_t AppUpdateOptionRomEx3(HXLDevice* device, const void* buffer, uint32_t region, uint32_t size,
                               uint32_t* disableReset);
uint32_t AppUpdateOptionRomEx2(HXLDevice* device, const void* buffer, uint32_t region, uint32_t size,
                               uint32_t disableReset);
uint32_t AppUpdateOptionRomEx(HXLDevice* device, const void* buffer, uint32_t region, uint32_t size,
                              uint32_t disableReset);
// 0 written, -1 not.
int32_t CoreUpdateOptionRomEx(HXLDevice* device, const void* buffer, uint32_t region, uint32_t size,
                              uint32_t* disableReset);
// The read-back: 0 equal, 235 different, 238 unreadable or of another size, 239, 255.
uint32_t CoreCheckOptionRomData(HXLDevice* device, uint32_t region, uint32_t regionSize, const void* expected,
                                uint32_t expectedSize);

uint32_t CoreGetAlternateRegion(uint32_t region, const HXLActiveRegions* active);

bool CoreIsValidNvramSignature(const HXLDevice* device, const void* nvram, uint32_t size);
bool CoreIsValidNvram(const HXLDevice* device, const void* nvram, uint32_t size);

uint32_t RetrieveFirmwareMBImageVersionFromAdapter(HXLDevice* device, char* text, int32_t textSize);
// The multi-boot version bytes of region 1 (major, minor, sub).
uint32_t getMBImageVersionInFirmwareFromAdapter(HXLDevice* device, uint8_t* versions);
