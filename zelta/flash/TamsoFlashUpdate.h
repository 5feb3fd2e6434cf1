// The Tamso family's flash update (chip type 25): the offline form that writes the primary set,
// the online form that writes the inactive set inside a flash-update session and activates it,
// the family's image combination, and the small adapter queries the dispatcher and the Turo
// update use.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"
#include "flash/ImageRecords.h"
#include "flash/ImageView.h"

// Statuses of the family's procedures.
constexpr uint32_t kTamsoSubsystemMismatch = 11;
constexpr uint32_t kTamsoBootCodeUnreadable = 36;
constexpr uint32_t kTamsoBootCodeFailed = 458;
constexpr uint32_t kTamsoFirmwareFailed = 459;
constexpr uint32_t kTamsoSignatureFailed = 510;
constexpr uint32_t kTamsoMpiFailed = 511;
constexpr uint32_t kTamsoPepFailed = 512;
constexpr uint32_t kTamsoTrunkingPepFailed = 513;
constexpr uint32_t kTamsoPrimaryStatusFailed = 514;
constexpr uint32_t kTamsoSecondaryStatusFailed = 515;
constexpr uint32_t kTamsoNoCardType = 520;
constexpr uint32_t kTamsoCombineFailed = 521;
constexpr uint32_t kTamsoComponentsFailed = 522;
constexpr uint32_t kTamsoActivationNeedsReboot = 523;
constexpr uint32_t kTamsoActivationFailed = 524;
constexpr uint32_t kTamsoNoCapabilities = 1203;
constexpr uint32_t kTamsoLockdown = 467;

uint32_t TamsoFlashUpdate(HXLDevice* device, const char* fileName, uint16_t disableReset);
uint32_t TamsoOnlineFlashUpdate(HXLDevice* device, const char* fileName, uint16_t disableReset);

// 0 with a capability word of 2, 4 or 8 (stored through capability), else 1203; 8 no device.
uint32_t CheckFlashUpdateCapabilities(HXLDevice* device, uint64_t* capability);
// The same, with the API's own answer.
uint32_t CheckFlashUpdateCapabilities(HXLDevice* device, uint64_t* capability, uint32_t* answered);
// The version of the adapter's flash layout table (region 28); 0 when it cannot be read.
uint16_t GetAdapterFlashLayoutVersion(HXLDevice* device);

// The components of the adapter's card type and chip revision copied to the combined buffer at
// their offsets, the ILT with a fresh stamp at its start: the count combined, or the first
// failing entry's status.
uint16_t CombineTamsoImageComponentsInBuffer(MutableImageView combined, ImageView image, uint16_t count,
                                             uint16_t cardType, const ImagePatchIdentity* identity, uint16_t chipRev);
uint8_t CombineTamsoImage(MutableImageView combined, const ILT_Region_t* entry, ImageView image,
                          const ImagePatchIdentity* identity);
uint32_t UpdateGenericImageRegion(MutableImageView combined, ImageView image, const ILT_Region_t* entry);
