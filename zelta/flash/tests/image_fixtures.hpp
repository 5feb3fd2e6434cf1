// Small multi-boot images and boot-code chains for the flash tests, made by the image builders.
#pragma once

#include <cstdint>
#include <vector>

#include "flash/ImageView.h"
#include "imagefmt/imagefmt.hpp"

namespace flashtest {

using imagefmt::Bytes;

constexpr uint16_t kSsvid = 0xF72A;
constexpr uint16_t kSsdid = 0x0123;

inline ImageView View(const Bytes& bytes) { return ImageView(bytes.data(), bytes.size()); }
inline MutableImageView Mutable(Bytes& bytes) { return MutableImageView(bytes.data(), bytes.size()); }

// A card-type entry naming the test adapter exactly.
inline imagefmt::IltCardEntry Adapter(uint16_t device = 0xC766)
{
    return imagefmt::IltCardEntry{imagefmt::kMakerVendorId, device, kSsvid, kSsdid};
}

// An image whose default list and card-type list 1 name the test adapter.
inline imagefmt::IltImage BaseImage()
{
    imagefmt::IltImage image;
    image.mbi = {4, 2, 10};
    image.ffv = {11, 12, 13, 14};
    image.cardLists = {{0, {Adapter()}}, {1, {Adapter()}}};
    return image;
}

inline imagefmt::IltRegion Region(uint16_t type, imagefmt::Bytes data = {}, imagefmt::Version3 version = {},
                                  uint16_t chipRev = 0, uint16_t mask = 0)
{
    imagefmt::IltRegion region;
    region.type = type;
    region.version = version;
    region.chipRev = chipRev;
    region.cardTypeMask = mask;
    region.data = std::move(data);
    return region;
}

// One expansion-ROM image of a chain.
inline imagefmt::PciImage Image(imagefmt::CodeType type, uint16_t device, uint8_t major = 1, uint8_t minor = 0)
{
    imagefmt::PciImage image;
    image.codeType = type;
    image.deviceId = device;
    image.revisionMajor = major;
    image.revisionMinor = minor;
    return image;
}

}  // namespace flashtest
