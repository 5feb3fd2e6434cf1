// Chains of PCI expansion-ROM images (the adapters' boot code): image tests, the chain walk,
// the per-function header checks, device-ID patching of EFI and FCode images, the BIOS default
// area carried across an update, and the header read from a file. A walk stops at an image that
// fails the boot-code test, at an image length of 0 and at an image that leaves the buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/HXLDevice.h"
#include "flash/ImageView.h"

constexpr size_t kPciRomUnit = 512;
constexpr uint8_t kPciCodeBios = 0;
constexpr uint8_t kPciCodeFCode = 1;
constexpr uint8_t kPciCodePxe = 2;
constexpr uint8_t kPciCodeEfi = 3;

// Statuses of the single-image checks and the patching.
constexpr uint32_t kPciDeviceMismatch = 11;
constexpr uint32_t kPciNoSignature = 23;
constexpr uint32_t kPciUnknownAdapter = 9;
constexpr uint32_t kPciBadHeader = 22;

// The image's PCI data structure, or an empty view when the ROM header or "PCIR" is missing.
ImageView GetPciDataStructure(ImageView image);

uint32_t IsThisPciImage(ImageView image);
uint32_t GetPciImageLength(ImageView pcir);
uint32_t IsLastPciImage(ImageView pcir);
uint32_t IsBiosPciImage(ImageView image);
uint32_t IsFCodePciImage(ImageView image);
uint32_t IsEfiPciImage(ImageView image);
uint32_t IsPxePciImage(ImageView image);
uint32_t GetNextPciImageOffset(ImageView image);

// One image of a chain, as the walk hands it on.
struct PciChainImage {
    uint32_t index;
    size_t offset;     // from the chain's start
    ImageView image;   // from the image's start to the end of the chain buffer
    uint16_t vendorId;
    uint16_t deviceId;
    uint8_t revisionMajor;
    uint8_t revisionMinor;
    uint8_t codeType;
    uint32_t length;   // in bytes
    bool last;
};

enum class PciChainEnd {
    LastImage,   // the last-image bit was reached
    NotAnImage,  // an image failed the boot-code test
    BadLength,   // an image length of 0, or an image that leaves the buffer
    Stopped,     // the handler stopped the walk
};

// Walks the chain from its first byte; the handler returns false to stop.
template <class Handler>
PciChainEnd WalkPciChain(ImageView chain, Handler&& handler);
PciChainImage DescribePciImage(ImageView chain, size_t offset, uint32_t index);

// The position right behind the last image, or none.
std::optional<size_t> FindPciImageChainEnd(ImageView chain);
// The flash layout locator behind the chain's last image, when the chain ends, must be sound;
// caller names the check in the log.
bool IsChainLocatorSound(ImageView chain, const char* caller);

uint32_t ValidateNICPciHeaders(ImageView chain, uint16_t deviceId);
uint32_t ValidateFCoEPciHeaders(ImageView chain, uint16_t deviceId);
uint32_t ValidateiSCSIPciHeaders(ImageView chain, uint16_t deviceId);

uint32_t ValidateNicFCode(ImageView image, uint16_t deviceId);
uint32_t validateEFI(ImageView buffer, const char* typeText, size_t offset);
uint32_t validateFCode(ImageView buffer, const char* typeText, uint32_t sbus, size_t offset);

// Patching; typeText is "RNX%04X" of the adapter's device ID.
uint32_t UpdateImageEFI(uint16_t ssvid, uint16_t ssdid, MutableImageView buffer, const char* typeText, size_t offset);
uint32_t updateImageFCode(uint16_t ssvid, uint16_t ssdid, MutableImageView buffer, const char* typeText,
                          size_t offset);
uint32_t UpdateAllPciHeaders(MutableImageView chain, uint16_t ssvid, uint16_t ssdid, uint16_t deviceId,
                             const char* model);
uint32_t UpdateiSCSIPciHeaders(MutableImageView chain, uint16_t ssvid, uint16_t ssdid, uint16_t deviceId,
                               const char* model);

// typeText: the 4-digit "%04X" text of the adapter's device ID.
uint32_t IsCommonFCodeAdapter(ImageView buffer, const char* typeText);
uint32_t IsCommonEfiAdapter(ImageView buffer, const char* typeText);

int32_t PreserveBIOSDefaultArea(const HXLDevice* device, ImageView preserved, MutableImageView newRegion,
                                uint32_t regionSize);

uint32_t ReadPciHeaderAndDataFromFile(std::FILE* file, uint8_t* header, uint8_t* data, long offset);

const char* GetImageDeviceName(uint16_t deviceId);
const char* GetImageCodeTypeName(uint8_t codeType);
void LogPciImage(const PciChainImage& image);

// ---- the walk ----

template <class Handler>
PciChainEnd WalkPciChain(ImageView chain, Handler&& handler)
{
    size_t offset = 0;
    for (uint32_t index = 0;; ++index) {
        const ImageView image = chain.From(offset);
        if (IsThisPciImage(image) == 0)
            return PciChainEnd::NotAnImage;
        const PciChainImage described = DescribePciImage(chain, offset, index);
        if (described.length == 0 || !chain.Contains(offset, described.length))
            return PciChainEnd::BadLength;
        if (!handler(described))
            return PciChainEnd::Stopped;
        if (described.last)
            return PciChainEnd::LastImage;
        offset += described.length;
    }
}
