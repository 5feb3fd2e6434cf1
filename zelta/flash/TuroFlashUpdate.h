// The Turo family's online flash update (chip type 27) and its image combination.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"
#include "flash/ImageRecords.h"
#include "flash/ImageView.h"

constexpr uint32_t kTuroExpBootCodeFailed = 466;
constexpr uint32_t kTuroPepSoftRomFailed = 527;
constexpr uint32_t kTuroMpiSoftRomFailed = 528;
constexpr uint32_t kTuroSerdesFailed = 529;
constexpr uint32_t kTuroPepBoardConfigFailed = 530;
constexpr uint32_t kTuroFcBoardConfigFailed = 531;
constexpr uint32_t kTuroFwPreloadFailed = 532;
constexpr uint32_t kTuroFcSoftRomFailed = 533;

// primary: the "node.hba.utility.flash.primary" preference, which the update does not use.
uint32_t TuroOnlineFlashUpdate(HXLDevice* device, const char* fileName, uint16_t disableReset, int32_t primary);

uint16_t CombineTuroImageComponentsInBuffer(MutableImageView combined, ImageView image, uint16_t count,
                                            uint16_t cardType, const ImagePatchIdentity* identity, uint16_t chipRev);
uint8_t CombineTuroImage(MutableImageView combined, const ILT_Region_t* entry, ImageView image,
                         const ImagePatchIdentity* identity);
// The board-data copiers: copied, then patched with the adapter's subsystem IDs; 1 or 0.
uint32_t UpdateFWAPreloadImageRegion(MutableImageView combined, ImageView image, const ILT_Region_t* entry,
                                     const ImagePatchIdentity* identity);
uint32_t UpdateFCBoardCfgImageRegion(MutableImageView combined, ImageView image, const ILT_Region_t* entry,
                                     const ImagePatchIdentity* identity);
uint32_t UpdatePEPBoardCfgImageRegion(MutableImageView combined, ImageView image, const ILT_Region_t* entry,
                                      const ImagePatchIdentity* identity);
