// Whole images, package wrappers and the small on-flash records.
#include <cstdio>

#include "imagefmt/imagefmt.hpp"

namespace imagefmt {

namespace {

constexpr size_t kLegacyFirmwareOffset = 0x80000;
constexpr size_t kLegacyBlockOffset = 0xC0000;

void Place(Bytes& out, size_t offset, const Bytes& part)
{
    if (part.empty())
        return;
    if (out.size() < offset + part.size())
        out.resize(offset + part.size(), 0xFF);
    std::copy(part.begin(), part.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
}

constexpr uint8_t kPldmFormat1[16] = {0xF0, 0x18, 0x87, 0x8C, 0xCB, 0x7D, 0x49, 0x43,
                                      0x98, 0x00, 0xA0, 0x2F, 0x05, 0x9A, 0xCA, 0x02};
constexpr uint8_t kPldmFormat2[16] = {0x12, 0x44, 0xD2, 0x64, 0x8D, 0x7D, 0x47, 0x18,
                                      0xA0, 0x30, 0xFC, 0x8A, 0x56, 0x58, 0x7D, 0x5A};

}  // namespace

Bytes BuildMultiBootBlock(Version3 version)
{
    Bytes out(16, 0);
    PutLE32(out, 0, kMultiBootBlockSignature);
    PutU8(out, 4, version.major);
    PutU8(out, 5, version.minor);
    PutU8(out, 6, version.sub);
    return out;
}

Bytes BuildLegacyImage(const LegacyImage& image)
{
    Bytes out(image.size, 0xFF);
    Place(out, 0, image.bootCode);
    Place(out, kLegacyFirmwareOffset, image.firmware);
    if (image.multiBootVersion)
        Place(out, kLegacyBlockOffset, BuildMultiBootBlock(*image.multiBootVersion));
    else if (!image.edc.empty()) {
        Bytes edc = image.edc;
        PutText(edc, 0, "VEDC");
        Place(out, kLegacyBlockOffset, edc);
    }
    return out;
}

size_t PldmHeaderSize(const std::string& version) { return 36 + version.size(); }

Bytes BuildPldmPackage(int format, const Bytes& payload, const std::string& version)
{
    const std::string text = version.substr(0, 255);
    Bytes out(PldmHeaderSize(text), 0);
    const uint8_t* id = format == 1 ? kPldmFormat1 : kPldmFormat2;
    for (size_t i = 0; i < 16; ++i)
        out[i] = id[i];
    PutU8(out, 16, static_cast<uint8_t>(format));
    PutLE16(out, 17, static_cast<uint16_t>(out.size()));
    PutText(out, 19, "2024010100000");
    PutLE16(out, 32, 8);
    PutU8(out, 34, 1);
    PutU8(out, 35, static_cast<uint8_t>(text.size()));
    PutText(out, 36, text);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes BuildImageStatus(const ImageStatus& status, size_t regionSize)
{
    Bytes out(regionSize < 16 ? 16 : regionSize, 0xFF);
    for (size_t i = 0; i < 16; ++i)
        out[i] = 0;
    PutU8(out, 0, status.active ? 1 : 0);
    PutLE16(out, 1, status.generation);
    PutU8(out, 3, status.versionMajor);
    PutU8(out, 4, status.versionMinor);
    PutU8(out, 5, status.bitmap);
    PutU8(out, 7, status.toolId);
    PutLE32(out, 12, status.signature);
    FixDwordSum(out, 0, 16, 8);
    return out;
}

Bytes BuildMemoBlock(const MemoBlock& memo, size_t regionSize)
{
    Bytes out(regionSize < 48 ? 48 : regionSize, 0xFF);
    for (size_t i = 0; i < 48; ++i)
        out[i] = 0;
    PutText(out, 0, "FMBS");
    PutLE32(out, 4, 12);
    PutLE32(out, 8, memo.version);
    for (size_t i = 0; i < 4; ++i)
        PutU8(out, 16 + i, memo.ffv[i]);
    PutU8(out, 20, memo.mbi.major);
    PutU8(out, 21, memo.mbi.minor);
    PutU8(out, 22, memo.mbi.sub);
    std::string date = memo.buildDate;
    date.resize(8, '0');
    PutText(out, 24, date);
    std::string tool = memo.toolId;
    tool.resize(4, ' ');
    PutText(out, 32, tool);
    PutLE16(out, 36, memo.year);
    PutU8(out, 38, memo.month);
    PutU8(out, 39, memo.day);
    PutU8(out, 40, memo.hour);
    PutU8(out, 41, memo.minute);
    PutU8(out, 42, memo.second);
    PutU8(out, 43, memo.activationLevel);
    for (size_t i = 0; i < 4; ++i)
        PutU8(out, 44 + i, memo.toolVersion[i]);
    FixDwordSum(out, 0, 48, 12);
    return out;
}

Bytes BuildFlashLayoutTable(uint16_t version, size_t entries)
{
    Bytes out(8 + 16 * entries, 0);
    PutLE16(out, 0, version);
    PutLE16(out, 2, static_cast<uint16_t>(out.size() - 8));
    PutLE16(out, 4, 0);
    PutLE16(out, 4, WordSumComplement(out, 0, out.size()));
    return out;
}

Bytes BuildIscsiBootConfig(const std::array<uint16_t, 4>& flags, size_t size)
{
    Bytes out(size < 4096 ? 4096 : size, 0);
    for (size_t port = 0; port < 4; ++port)
        PutLE16(out, 1024 * port + 0x3B0, flags[port]);
    return out;
}

}  // namespace imagefmt
