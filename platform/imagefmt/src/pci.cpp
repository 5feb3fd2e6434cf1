// Expansion-ROM images and chains, and the flash layout table locator behind them.
#include "imagefmt/imagefmt.hpp"

#include <algorithm>

namespace imagefmt {

namespace {

constexpr size_t kRomUnit = 512;
constexpr size_t kSignatureSize = 4;  // "RNX ", the start of an NVRAM image

}  // namespace

void FixBiosChecksum(Bytes& bytes, size_t offset)
{
    const size_t length = static_cast<size_t>(bytes[offset + 2]) * kRomUnit;
    uint8_t sum = 0;
    for (size_t i = 0; i + 2 < length; ++i)
        sum = static_cast<uint8_t>(sum + bytes[offset + i]);
    bytes[offset + length - 1] = static_cast<uint8_t>(0u - sum);
}

Bytes BuildPciImage(const PciImage& image, bool last)
{
    size_t size = (image.size + kRomUnit - 1) / kRomUnit * kRomUnit;
    if (size < 2 * kRomUnit)
        size = 2 * kRomUnit;
    Bytes out(size, 0);
    out[0] = 0x55;
    out[1] = 0xAA;
    PutLE16(out, 0x18, kPciDataOffset);
    PutText(out, kPciDataOffset, "PCIR");
    PutLE16(out, kPciDataOffset + 4, image.vendorId);
    PutLE16(out, kPciDataOffset + 6, image.deviceId);
    PutLE16(out, kPciDataOffset + 0x0A, 0x18);
    PutLE16(out, kPciDataOffset + 0x10, static_cast<uint16_t>(size / kRomUnit));
    PutU8(out, kPciDataOffset + 0x12, image.revisionMinor);
    PutU8(out, kPciDataOffset + 0x13, image.revisionMajor);
    PutU8(out, kPciDataOffset + 0x14, static_cast<uint8_t>(image.codeType));
    PutU8(out, kPciDataOffset + 0x15, image.last.value_or(last) ? 0x80 : 0x00);

    if (image.codeType == CodeType::Bios) {
        out[2] = static_cast<uint8_t>(size / kRomUnit);
        if (image.svid) {
            PutText(out, 0x1C, "SVID");
            PutLE16(out, 0x20, *image.svid);
        }
        if (!image.hardwareType.empty()) {
            std::string type = image.hardwareType;
            type.resize(4, ' ');
            PutText(out, 9, type);
        }
        PutU8(out, 20, image.adapterTypeCode);
        PutLE16(out, 42, image.deviceId);
        if (image.common) {
            PutText(out, 64, "MODL");
            std::string model = image.model.substr(0, 18);
            PutText(out, 68, model);
            if (model.size() < 18)
                PutU8(out, 68 + model.size(), ' ');
        }
        // "ME" and the default NVRAM image right behind it: the image's own signature "RNX " makes
        // the marker's last four bytes. The image stays clear of the checksum byte.
        if (image.defaultArea) {
            Bytes area = *image.defaultArea;
            area.resize(std::max(area.size(), kSignatureSize), 0);
            if (size >= kMernxOffset + 2 + area.size() + 1) {
                PutText(out, kMernxOffset, "ME");
                std::copy(area.begin(), area.end(), out.begin() + static_cast<std::ptrdiff_t>(kMernxOffset + 2));
                PutText(out, kMernxOffset + 2, "RNX ");
            }
        }
        FixBiosChecksum(out, 0);
    }
    return out;
}

Bytes BuildFltds()
{
    Bytes out(16, 0);
    PutText(out, 0, "VFLT");
    PutLE16(out, 4, 1);
    PutLE16(out, 6, 16);
    // The plain 16-bit word sum of the locator is 0.
    PutLE16(out, 14, static_cast<uint16_t>(WordSumComplement(out, 0, 16) + 1));
    return out;
}

Bytes BuildPciChain(const std::vector<PciImage>& images, bool withFltds)
{
    Bytes out;
    for (size_t i = 0; i < images.size(); ++i) {
        const Bytes image = BuildPciImage(images[i], i + 1 == images.size());
        out.insert(out.end(), image.begin(), image.end());
    }
    if (withFltds) {
        const Bytes fltds = BuildFltds();
        out.insert(out.end(), fltds.begin(), fltds.end());
    }
    return out;
}

Bytes BuildSbusFCode(char first, char second, size_t size)
{
    Bytes out(size < 0x1803A ? 0x1803A : size, 0);
    out[0] = 0xF1;
    out[0x18038] = static_cast<uint8_t>(first);
    out[0x18039] = static_cast<uint8_t>(second);
    return out;
}

}  // namespace imagefmt
