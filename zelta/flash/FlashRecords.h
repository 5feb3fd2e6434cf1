// The flash memo block and the image status records: their formats, checks and rewrites, the
// active-set queries built on them, and the NVRAM writer that keeps the auxiliary record in step.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"
#include "flash/FlashRegionIO.h"
#include "flash/ImageRecords.h"
#include "zelta.h"

constexpr uint32_t kMemoBlockSignature = 0x53424D46;  // "FMBS"
constexpr uint32_t kImageStatusSignatureTamso = 0xFACEFADE;
constexpr uint32_t kImageStatusSignatureTuro = 0xFACEFADF;
constexpr uint32_t kAuxImageStatusSignature = 0xFACEFAED;
constexpr uint32_t kImageStatusRegionSize = 0x10000;

constexpr uint32_t kRegionImageStatus1 = 149, kRegionImageStatus2 = 150;
constexpr uint32_t kRegionAuxImageStatus1 = 293, kRegionAuxImageStatus2 = 294;
constexpr uint32_t kRegionMemoBlock = 223, kRegionMemoBlockSet2 = 292, kRegionMemoBlockTorva = 137;

constexpr uint32_t kMemoBlockUpdateFailed = 526;

// What the memo block records of the image written (taken from the image's versions record).
struct FlashMemoImageInfo {
    uint8_t MbiVersion[3];
    uint8_t FfvVersion[4];  // in the image layout table's byte order
    uint16_t BuildYear;
    uint8_t BuildMonth;
    uint8_t BuildDay;
    uint16_t IltTableVersion;
    uint8_t ActivationLevel;
};

#pragma pack(push, 1)
// The active set as the image status records themselves say.
struct CoreFlashActiveRegions {
    uint8_t ActiveGlobalRegions;
    uint8_t ActiveBoardConfig;
    uint8_t ActiveVpdNvram;
    uint8_t ActiveNpivConfig01;
    uint8_t ActiveNpivConfig23;
    uint8_t Spare;
    uint16_t ActiveGenerationNumber;
    uint8_t ToolId;
    uint8_t ActiveNVMeParameters;
};
#pragma pack(pop)
static_assert(sizeof(CoreFlashActiveRegions) == 10 && offsetof(CoreFlashActiveRegions, ActiveGenerationNumber) == 6);

// Field getters; 0 for a NULL record.
uint32_t CoreGetImageStatusSignature(const SImageStatus* record);
uint8_t CoreGetImageStatusMask(const SImageStatus* record);
uint8_t CoreGetImageStatusComponentsBitMap(const SImageStatus* record);
uint16_t CoreGetImageStatusVersion(const SImageStatus* record);
uint16_t CoreGetImageStatusGenerationNumber(const SImageStatus* record);
uint32_t CoreGetImageStatusCheckSum(const SImageStatus* record);
uint8_t CoreGetImageStatusToolId(const SImageStatus* record);
bool CoreIsImageStatusRegionValid(const SImageStatus* record, uint32_t expectedSignature);

uint32_t CoreCalculateChecksum32(void* buffer, uint32_t size, uint32_t position);
int32_t CoreValidateChecksum32(const void* buffer, uint32_t size);
int32_t isCorrectFlashMemoBlockSignature(const void* block, uint32_t size);

uint32_t UpdateFlashMemoBlockData(HXLDevice* device, void* regionBuffer, uint32_t regionSize,
                                  const FlashMemoImageInfo* imageInfo);
uint32_t UpdateFlashMemoBlockRegion(HXLDevice* device, const FlashMemoImageInfo* imageInfo);
// The same inside an update whose writes share one disable-reset word: the memo block's write
// goes with it, and a write that leaves the reset undone sets it for the writes after.
uint32_t UpdateFlashMemoBlockRegion(HXLDevice* device, const FlashMemoImageInfo* imageInfo, uint32_t* resetWord);
// The memo block's record of an image's versions.
FlashMemoImageInfo MemoInfoOfImage(const SImageComponentVersions& versions);
uint32_t UpdateTuroFlashMemoBlockRegion(HXLDevice* device, const ZELTA_FLASH_COMPONENT_VERSIONS* versions);
uint32_t GetAdapterFlashMemoBlock(HXLDevice* device, SFlashMemoBlock* out);
uint32_t GetAdapterImageStatusMask(HXLDevice* device, uint32_t set, uint8_t* mask);
// The image-status record of region 149, 150, 293 or 294: 0 (active flag and generation stored
// when it is active), 35 invalid, 0xFFFFFFFF unreadable, 36 another region, 8 no device.
uint32_t GetAdapterFlashActiveRegionInfo(HXLDevice* device, uint32_t region, uint8_t* active, uint16_t* generation);

int32_t CoreGetAdapterFlashActiveRegions(HXLDevice* device, CoreFlashActiveRegions* out);
int32_t CoreGetActiveRegions(HXLDevice* device, HXLActiveRegions* out);
int32_t CoreGetActiveRegion(HXLDevice* device, uint32_t region);
int32_t CoreUpdateImageStatus(HXLDevice* device, HXLActiveRegions* active, int32_t refresh);
int32_t CoreUpdateAuxImageStatus(HXLDevice* device, HXLActiveRegions* active, int32_t refresh, uint32_t component);
int32_t CoreUpdateNVRam(HXLDevice* device, const void* nvram, uint32_t size, int32_t activate);
