// What the two-set FC families' and the converged families' update procedures share: the region
// sequences they walk, a region's copy in a given set, online activation, the firmware attribute
// word, the patching of board-data blobs with the adapter's IDs, the component versions of an
// adapter and their comparison with an image's, and the image report.
#pragma once

#include <cstdint>
#include <span>

#include "core/HXLDevice.h"
#include "flash/ImageRecords.h"
#include "flash/ImageView.h"
#include "zelta.h"

// --- region sequences (set 1 or 2; the chip revision is not used) ---------------------------------
// The codes into list (count entries, zero-filled first when asked), each one logged under name.
void FillSequence(const char* name, uint32_t* list, uint32_t count, std::span<const uint32_t> codes, bool zeroFirst);
void InitImageStatusFlashUpdateSequence(uint32_t* list, uint32_t count, uint16_t chipRev, uint32_t set);
void InitTamsoVpdUpdateSequence(uint32_t* list, uint32_t count, uint16_t chipRev, uint32_t set);
void InitTamsoFlashUpdateSequence(uint32_t* list, uint32_t count, uint16_t chipRev);
void InitTamsoSecuredOnlineFlashUpdateSequence(uint32_t* list, uint32_t count, uint16_t chipRev, uint32_t set);
void InitOnlineFlashUpdateSequenceForTuroAdapter(uint32_t* list, uint32_t count, uint16_t chipRev, uint32_t set);

// The Tamso and Turo code of a region in a set (also stored through out when given).
uint32_t GetActualRegionToUpdate(uint32_t region, uint32_t* out, uint32_t set);
uint32_t GetActiveRegionNumber(uint32_t region, uint32_t* out, uint32_t set);
// 0 and the active set's copy; 8 no device, 36 image status unreadable (activeRegion unchanged).
uint32_t GetActiveRegionNumberFromHBA(HXLDevice* device, uint32_t region, uint32_t* activeRegion);

// HXOnlineActivateFlashUpdate, waiting 20 seconds while the adapter resets (at most 30 tries).
uint32_t AppActivateOnlineFlashUpdate(HXLDevice* device);

// The firmware header's attribute words when its device-support word is support.
uint32_t GetFirmwareAttribute(const uint8_t* component, uint32_t componentSize, uint32_t support, uint64_t* attributes);

// Blob patchers: 0 patched (or no blob), 9 no identity, 22 the blob failed its check or its
// checksummed length passes its size.
constexpr uint8_t kBlobPatched = 0, kBlobNoIdentity = 9, kBlobInvalid = 22;
uint8_t UpdateFWAPreloadBuffer(uint8_t* blob, uint32_t size, const ImagePatchIdentity* identity);
uint8_t UpdateFBCBuffer(uint8_t* blob, uint32_t size, const ImagePatchIdentity* identity);
uint8_t UpdatePEPBrdCfgBuffer(uint8_t* blob, uint32_t size, const ImagePatchIdentity* identity);

// Versions of the components on an adapter. everyRegionRead (optional): false when a region could
// not be read (its fields are left as they were).
uint32_t GetAdapterFlashComponentsVersion(HXLDevice* device, ZELTA_FLASH_COMPONENT_VERSIONS* versions,
                                          bool* everyRegionRead = nullptr);

// 1, 0, -1, or -2 for a NULL text or a version2 without any part.
int32_t VersionCompare(const char* version1, const char* version2);

// Component numbers of the comparisons.
enum FlashComponent : uint32_t {
    kComponentBootCodes = 1,
    kComponentExpBootCodes = 2,
    kComponentMpiSoftRom = 3,
    kComponentPcieSerdes = 4,
    kComponentPepBoardConfig = 5,
    kComponentFcBoardConfig = 6,
    kComponentFwPreload = 7,
    kComponentFcSoftRom = 8,
    kComponentPepSoftRom = 9,
    kComponentPepFirmware = 10,
    kComponentMpiFirmware = 11,
    kComponentRiscFirmware = 12,
    kComponentCrbInit = 14,
    kComponentPegtune = 15,
};
int32_t CompareTamsoFlashComponentsVersion(HXLDevice* device, const ZELTA_FLASH_COMPONENT_VERSIONS* adapter,
                                           const SImageComponentVersions* image, uint32_t component);
int32_t CompareFlashComponentsVersion(HXLDevice* device, const ZELTA_FLASH_COMPONENT_VERSIONS* adapter,
                                      const ZELTA_FLASH_COMPONENT_VERSIONS* image, uint32_t component);

// The image analysis: whether a file fits the adapter, reported to the user-message sink. 0
// compatible, 5 incompatible (no card type for the adapter), 7 no device, 121 a family before
// the newest, or the file or header check's status.
uint32_t AnalyzeFlashImageFile(HXLDevice* device, const char* fileName, uint32_t reportIlt);
// 0 when the adapter's card type (or, with reportIlt, its subsystem IDs) is in the lists, 520
// when not, 450 without the table's signature.
uint32_t ReadFlashImageILT(ImageView ilt, const ImagePatchIdentity* identity, ZELTA_FLASH_COMPONENT_VERSIONS* versions,
                           uint32_t reportIlt);
void ReadImageComponents(ImageView ilt, ZELTA_FLASH_COMPONENT_VERSIONS* versions, const ImagePatchIdentity* identity);

// The multi-boot version already on the adapter into the versions record's existing fields: 0
// when found, else the last source's status (8 no device, 36 a firmware region too small or
// unreadable).
uint32_t GetExistingCNAFlashImageVersions(HXLDevice* device, SImageComponentVersions* versions);
