// The components of a multi-boot image and the board-data blobs.
#include "imagefmt/imagefmt.hpp"

namespace imagefmt {

namespace {

uint32_t GetBE32(const Bytes& bytes, size_t offset)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | bytes[offset + i];
    return value;
}

// Makes the big-endian words of a segment add up to 0 through its last word.
void FixBigEndianSegment(Bytes& bytes, size_t start, uint32_t words)
{
    const size_t last = start + (static_cast<size_t>(words) - 1) * 4;
    PutBE32(bytes, last, 0);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < words; ++i)
        sum += GetBE32(bytes, start + i * 4);
    PutBE32(bytes, last, 0u - sum);
}

void PutVersionBytesDown(Bytes& bytes, size_t top, const std::array<uint8_t, 4>& version)
{
    for (size_t i = 0; i < 4; ++i)
        PutU8(bytes, top - i, version[i]);
}

Bytes Sized(size_t size, size_t minimum) { return Bytes(size < minimum ? minimum : size, 0); }

Bytes BuildBoardBlob(uint32_t signature, const BoardBlob& blob, size_t usual, size_t sumLength)
{
    Bytes out = Sized(blob.size != 0 ? blob.size : usual, sumLength);
    PutLE32(out, 0, signature);
    PutVersionBytesDown(out, 7, blob.version);
    PutLE32(out, 12, static_cast<uint32_t>(sumLength / 4));
    PutLE16(out, 16, blob.ssvid);
    PutLE16(out, 18, blob.ssdid);
    return out;
}

}  // namespace

Bytes BuildRiscFirmware(const RiscFirmware& firmware)
{
    return BuildRiscFirmware(firmware, "");
}

Bytes BuildRiscFirmware(const RiscFirmware& firmware, const std::string& versionText)
{
    const uint32_t first = firmware.segmentWords < 32 ? 32 : firmware.segmentWords;
    const uint32_t second = firmware.secondSegmentWords < 8 ? 8 : firmware.secondSegmentWords;
    Bytes out((static_cast<size_t>(first) + second) * 4, 0);
    PutBE32(out, 8, 0x00100000);
    PutBE32(out, 12, first);
    PutBE32(out, 16, firmware.version.major);
    PutBE32(out, 20, firmware.version.minor);
    PutBE32(out, 24, firmware.version.sub);
    PutBE32(out, 28, firmware.attribute);
    PutBE32(out, 32, firmware.deviceSupport);
    PutBE32(out, 36, firmware.extendedAttribute);
    std::string text = firmware.chipText;
    text.resize(8, ' ');
    PutText(out, 77, text + "Firmware");
    if (!versionText.empty())
        PutText(out, 100, versionText.substr(0, 4 * first - 104));
    FixBigEndianSegment(out, 0, first);
    const size_t start = static_cast<size_t>(first) * 4;
    PutBE32(out, start + 12, second);
    FixBigEndianSegment(out, start, second);
    return out;
}

Bytes BuildEdcFirmware(Version3 version, uint32_t attribute, size_t size)
{
    Bytes out = Sized(size, 40);
    PutLE32(out, 0, 0x5555BBBB);
    PutU8(out, 17, version.major);
    PutU8(out, 18, version.minor);
    PutU8(out, 19, version.sub);
    PutBE32(out, 32, attribute);
    return out;
}

Bytes BuildConvergedMpiFirmware(Version3 version, uint32_t attribute, size_t size)
{
    Bytes out = BuildEdcFirmware(version, attribute, size);
    PutLE32(out, 0, 0);
    return out;
}

Bytes BuildMpiConfig(Version3 version, uint16_t ssvid, uint16_t ssdid, size_t size)
{
    constexpr size_t kSumLength = 1280;
    Bytes out = Sized(size, kSumLength);
    PutLE32(out, 0, 0x5555AAAA);
    PutLE32(out, 8, 32);
    PutLE32(out, 12, static_cast<uint32_t>(out.size() - 32));
    PutLE32(out, 16, 32);
    PutLE32(out, 20, 32 + static_cast<uint32_t>((out.size() - 32) / 2));
    PutLE16(out, 24, ssvid);
    PutLE16(out, 26, ssdid);
    PutLE32(out, 28, (uint32_t{version.major} << 16) | (uint32_t{version.minor} << 8) | version.sub);
    for (size_t at = 32; at < out.size(); ++at)
        out[at] = static_cast<uint8_t>(at * 7);
    FixDwordSum(out, 0, kSumLength, 4);
    return out;
}

Bytes BuildTrailerComponent(uint32_t magic, Version3 version, size_t size)
{
    Bytes out = Sized(size / 4 * 4, 64);
    for (size_t at = 0; at + 32 < out.size(); ++at)
        out[at] = static_cast<uint8_t>(at * 13 + 1);
    const size_t trailer = out.size() - 32;
    for (size_t at = trailer; at < out.size(); ++at)
        out[at] = 0;
    PutLE32(out, trailer, magic);
    PutU8(out, trailer + 4, version.major);
    PutU8(out, trailer + 5, version.minor);
    PutU8(out, trailer + 6, version.sub);
    FixDwordSum(out, 0, out.size(), trailer + 28);
    return out;
}

Bytes BuildNicFirmware(Version3 version, size_t size)
{
    Bytes out = Sized(size / 4 * 4, 32);
    for (size_t at = 32; at < out.size(); ++at)
        out[at] = static_cast<uint8_t>(at * 5 + 3);
    PutLE32(out, 0, 0x40400003);
    PutU8(out, 4, version.major);
    PutU8(out, 5, version.minor);
    PutU8(out, 6, version.sub);
    PutLE32(out, 12, static_cast<uint32_t>(out.size()));
    FixDwordSum(out, 0, out.size(), 16);
    return out;
}

Bytes BuildMpiFirmware(Version3 version, size_t size)
{
    Bytes out = Sized(size, 120);
    PutBE32(out, 16, version.major);
    PutBE32(out, 20, version.minor);
    PutBE32(out, 24, version.sub);
    PutBE32(out, 32, version.major);
    PutBE32(out, 36, version.minor);
    PutBE32(out, 40, version.sub);
    return out;
}

Bytes BuildPepComponent(const std::array<uint8_t, 4>& version, size_t size)
{
    Bytes out = Sized(size, 80);
    PutVersionBytesDown(out, 79, version);
    return out;
}

Bytes BuildVersionedBlob(const std::array<uint8_t, 4>& version, size_t size)
{
    Bytes out = Sized(size, 8);
    PutVersionBytesDown(out, 7, version);
    return out;
}

Bytes BuildFwPreload(const BoardBlob& blob)
{
    Bytes out = BuildBoardBlob(kFwPreloadSignature, blob, 1024, 256);
    FixDwordSum(out, 0, 256, 8);
    return out;
}

Bytes BuildFcBoardConfig(const BoardBlob& blob)
{
    constexpr size_t kSerdes = 0x1200;
    constexpr size_t kSerdesLength = 256;
    Bytes out = BuildBoardBlob(kFcBoardConfigSignature, blob, kSerdes + 0x400, 1024);
    if (out.size() < kSerdes + kSerdesLength)
        out.resize(kSerdes + kSerdesLength, 0);
    FixDwordSum(out, 0, 1024, 8);
    PutLE32(out, kSerdes, kSerdesTableSignature);
    PutVersionBytesDown(out, kSerdes + 7, blob.version);
    PutLE32(out, kSerdes + 12, kSerdesLength / 4);
    PutLE16(out, kSerdes + 16, blob.ssvid);
    PutLE16(out, kSerdes + 18, blob.ssdid);
    FixDwordSum(out, kSerdes, kSerdesLength, kSerdes + 8);
    return out;
}

Bytes BuildPepBoardConfig(const BoardBlob& blob)
{
    Bytes out = BuildBoardBlob(kPepBoardConfigSignature, blob, 1024, 512);
    PutLE16(out, 264, blob.ssdid);
    PutLE16(out, 266, blob.ssvid);
    FixDwordSum(out, 0, 512, 8);
    return out;
}

Bytes BuildPepBoardConfigRegion(uint32_t signature, const BoardBlob& blob)
{
    Bytes out = BuildBoardBlob(signature, blob, kPepBoardConfigRegionSize, kPepBoardConfigRegionSize);
    out.resize(kPepBoardConfigRegionSize, 0);
    PutLE16(out, 264, blob.ssdid);
    PutLE16(out, 266, blob.ssvid);
    FixDwordSum(out, 0, kPepBoardConfigRegionSize, 8);
    return out;
}

Bytes BuildTuroSignatureRegion(Version3 version, bool withSignatures)
{
    constexpr size_t kSize = 392;
    Bytes out(kSize, 0);
    for (size_t at = 16; at < 388; ++at)
        out[at] = static_cast<uint8_t>(at * 3);
    if (withSignatures) {
        PutLE32(out, 0, kTuroSignature);
        PutLE32(out, 388, kTuroSignature);
    }
    PutU8(out, 7, version.major);
    PutU8(out, 6, version.minor);
    PutU8(out, 5, version.sub);
    PutLE32(out, 12, kSize);
    FixDwordSum(out, 0, kSize, 8);
    return out;
}

}  // namespace imagefmt
