// What each flash region of a new adapter holds: boot-code chains, firmware headers, the image
// status records and memo block, VPD and board configurations with their signatures. Built from
// the machine file's versions, so that a new adapter reports what the machine file says.
#include <cstdio>
#include <cstring>

#include "flash.hpp"

namespace vnsim {
namespace {

using Bytes = std::vector<uint8_t>;

struct Version {
    unsigned major = 0, minor = 0, sub = 0;
};

Version ParseVersion(const std::string& text) {
    Version v;
    std::sscanf(text.c_str(), "%u.%u.%u", &v.major, &v.minor, &v.sub);
    return v;
}

std::string SpecText(const AdapterSpec& ad, const char* key, const std::string& fallback) {
    auto it = ad.spec.find(key);
    return it != ad.spec.end() && it->is_string() ? it->get<std::string>() : fallback;
}

void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutBe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint32_t Sum32(const Bytes& b, size_t from, size_t bytes) {
    uint32_t s = 0;
    for (size_t i = from; i + 4 <= from + bytes; i += 4)
        s += uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24;
    return s;
}
// Stores at checksumAt the word that makes the block's little-endian words sum to zero.
void Seal32(Bytes& b, size_t from, size_t bytes, size_t checksumAt) {
    Put32(b, checksumAt, 0);
    Put32(b, checksumAt, 0u - Sum32(b, from, bytes));
}

// --- PCI expansion-ROM images ---------------------------------------------------------------------

struct BootImage {
    uint8_t codeType;  // 0 BIOS, 1 FCode, 3 EFI
    Version version;
    uint32_t size;
};

void PutPciImage(Bytes& b, size_t at, const AdapterSpec& ad, const BootImage& img, bool last) {
    std::memset(b.data() + at, 0, img.size);
    b[at] = 0x55;
    b[at + 1] = 0xAA;
    b[at + 2] = static_cast<uint8_t>(img.size / 512);
    Put16(b, at + 0x18, 0x40);
    const size_t d = at + 0x40;
    std::memcpy(b.data() + d, "PCIR", 4);
    Put16(b, d + 4, ad.vendorId);
    Put16(b, d + 6, ad.deviceId);
    Put16(b, d + 0x0A, 0x18);
    Put16(b, d + 0x10, img.size / 512);
    b[d + 0x12] = static_cast<uint8_t>(img.version.minor);
    b[d + 0x13] = static_cast<uint8_t>(img.version.major);
    b[d + 0x14] = img.codeType;
    b[d + 0x15] = last ? 0x80 : 0;
    if (img.codeType == 0) {
        // The subsystem vendor the BIOS was built for, and its default settings area.
        std::memcpy(b.data() + at + 0x1C, "SVID", 4);
        Put16(b, at + 0x20, ad.ssvid);
        std::memcpy(b.data() + at + 0x100, "MERNX ", 6);
        uint8_t sum = 0;
        for (size_t i = 0; i + 1 < img.size; ++i) sum = static_cast<uint8_t>(sum + b[at + i]);
        b[at + img.size - 1] = static_cast<uint8_t>(0u - sum);
    }
}

Bytes BootChain(const AdapterSpec& ad, uint32_t size) {
    std::vector<BootImage> images;
    if (!ad.optionRom.empty()) images.push_back({0, ParseVersion(ad.optionRom), 0x8000});
    if (!ad.fcode.empty()) images.push_back({1, ParseVersion(ad.fcode), 0x4000});
    if (!ad.efi.empty()) images.push_back({3, ParseVersion(ad.efi), 0x8000});
    Bytes b(size, 0xFF);
    size_t at = 0;
    for (size_t i = 0; i < images.size() && at + images[i].size <= size; ++i) {
        PutPciImage(b, at, ad, images[i], i + 1 == images.size());
        at += images[i].size;
    }
    // The flash layout table locator behind the chain, where the converged families look for it.
    if (ad.model->chipType >= 16 && ad.model->chipType <= 19 && at + 16 <= size) {
        std::memset(b.data() + at, 0, 16);
        std::memcpy(b.data() + at, "VFLT", 4);
        uint16_t sum = 0;
        for (size_t i = at; i < at + 14; i += 2) sum = static_cast<uint16_t>(sum + (b[i] | b[i + 1] << 8));
        Put16(b, at + 14, static_cast<uint16_t>(0u - sum));
    }
    return b;
}

// --- firmware --------------------------------------------------------------------------------------

// The device-support word the library expects of the family's FC firmware.
uint32_t DeviceSupportWord(uint32_t chipType) {
    if (chipType == 25) return 64;
    if (chipType == 21 || chipType == 24 || chipType == 26) return 32;
    if (chipType == 14 || chipType == 15) return 8;
    return 128;
}

// A RISC firmware image: the 120-byte header of big-endian words, then one segment whose words
// sum to zero.
Bytes RiscFirmware(const AdapterSpec& ad, uint32_t size, uint32_t deviceSupport) {
    Bytes b(size, 0xFF);
    const uint32_t segmentWords = std::min<uint32_t>(1024, size / 4);
    std::memset(b.data(), 0, segmentWords * 4);
    Version v = ParseVersion(ad.flashFirmware);
    PutBe32(b, 8, 0x100000);
    PutBe32(b, 12, segmentWords);
    PutBe32(b, 16, v.major);
    PutBe32(b, 20, v.minor);
    PutBe32(b, 24, v.sub);
    PutBe32(b, 32, deviceSupport);
    char text[16];
    std::snprintf(text, sizeof text, "RNX%04X", ad.deviceId);
    std::memcpy(b.data() + 76, text, 7);
    std::memcpy(b.data() + 85, "Firmware", 8);
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 1 < segmentWords; ++i)
        sum += uint32_t(b[4 * i]) << 24 | uint32_t(b[4 * i + 1]) << 16 | uint32_t(b[4 * i + 2]) << 8 | b[4 * i + 3];
    PutBe32(b, (segmentWords - 1) * 4, 0u - sum);
    // The multi-boot version block the older chips keep near the end of their firmware region.
    if (ad.model->chipType >= 10 && ad.model->chipType <= 12 && size >= 0x40000) {
        Version mbi = ParseVersion(SpecText(ad, "mbi", ad.flashFirmware));
        std::memcpy(b.data() + 0x3FFC0, "VMBV", 4);
        b[0x3FFC4] = static_cast<uint8_t>(mbi.major);
        b[0x3FFC5] = static_cast<uint8_t>(mbi.minor);
        b[0x3FFC6] = static_cast<uint8_t>(mbi.sub);
    }
    return b;
}

// MPI firmware and SoftROM: big-endian version words at 32, 36 and 40 of a 120-byte header.
Bytes MpiImage(const std::string& version, uint32_t size) {
    Bytes b(size, 0xFF);
    std::memset(b.data(), 0, 120);
    Version v = ParseVersion(version);
    PutBe32(b, 32, v.major);
    PutBe32(b, 36, v.minor);
    PutBe32(b, 40, v.sub);
    return b;
}

// PEP firmware and SoftROM: version bytes 79 (major), 78, 77, 76.
Bytes PepImage(const std::string& version, uint32_t size) {
    Bytes b(size, 0xFF);
    std::memset(b.data(), 0, 128);
    Version v = ParseVersion(version);
    b[79] = static_cast<uint8_t>(v.major);
    b[78] = static_cast<uint8_t>(v.minor);
    b[77] = static_cast<uint8_t>(v.sub);
    b[76] = 0;
    return b;
}

// A board blob: signature, version bytes 7..4, checksum at 8 over its length at 12 (words),
// subsystem IDs at 16 and 18.
void PutBlob(Bytes& b, size_t at, uint32_t signature, uint32_t words, const AdapterSpec& ad) {
    std::memset(b.data() + at, 0, words * 4);
    Put32(b, at, signature);
    b[at + 7] = 1;
    Put32(b, at + 12, words);
    Put16(b, at + 16, ad.ssvid);
    Put16(b, at + 18, ad.ssdid);
}

Bytes FcBoardConfig(const AdapterSpec& ad, uint32_t size) {
    Bytes b(size, 0xFF);
    PutBlob(b, 0, 0xC1464243, 0x400, ad);
    Seal32(b, 0, 0x1000, 8);
    if (size >= 0x1300) {
        PutBlob(b, 0x1200, 0xC1534C55, 0x40, ad);
        Seal32(b, 0x1200, 0x100, 0x1208);
    }
    return b;
}

Bytes PepBoardConfig(const AdapterSpec& ad, uint32_t size) {
    Bytes b(size, 0xFF);
    PutBlob(b, 0, 0x444F5649, 0x100, ad);
    Put16(b, 264, ad.ssdid);
    Put16(b, 266, ad.ssvid);
    Seal32(b, 0, 0x400, 8);
    return b;
}

Bytes FirmwarePreload(const AdapterSpec& ad, uint32_t size) {
    Bytes b(size, 0xFF);
    PutBlob(b, 0, 0x444F564A, 0x100, ad);
    Seal32(b, 0, 0x400, 8);
    return b;
}

// The signature region: Turo's 392-byte record; Tamso only needs one to be present.
Bytes SignatureRegion(const AdapterSpec& ad, uint32_t size) {
    Bytes b(size, 0xFF);
    std::memset(b.data(), 0, std::min<uint32_t>(size, 392));
    if (ad.model->chipType != 27 || size < 392) return b;
    Put32(b, 0, 0x534B3830);
    Put32(b, 388, 0x534B3830);
    b[7] = 1;
    Put32(b, 12, 392);
    Seal32(b, 0, 392, 8);
    return b;
}

// --- records ---------------------------------------------------------------------------------------

Bytes ImageStatus(uint32_t signature, bool active, uint16_t generation, uint32_t size) {
    Bytes b(size, 0xFF);
    std::fill_n(b.begin(), kImageStatusSize, 0);
    b[0] = active ? 1 : 0;
    Put16(b, 1, generation);
    b[3] = 1;  // structure version 1.0
    Put32(b, 12, signature);
    Seal32(b, 0, kImageStatusSize, 8);
    return b;
}

// The memo block the factory's tool left: "FMBS", 12 words, version 3, never an activation level.
Bytes MemoBlock(const AdapterSpec& ad, uint32_t size) {
    Bytes b(size, 0xFF);
    std::fill_n(b.begin(), 23, 0);
    std::fill_n(b.begin() + 24, 24, 0);
    std::memcpy(b.data(), "FMBS", 4);
    Put32(b, 4, 12);
    Put32(b, 8, 3);
    Version fw = ParseVersion(ad.flashFirmware);
    Version mbi = ParseVersion(SpecText(ad, "mbi", ad.flashFirmware));
    const uint8_t ffv[4] = {static_cast<uint8_t>(fw.major), static_cast<uint8_t>(fw.minor),
                            static_cast<uint8_t>(fw.sub), 0};
    std::memcpy(b.data() + 16, ffv, 4);
    b[20] = static_cast<uint8_t>(mbi.major);
    b[21] = static_cast<uint8_t>(mbi.minor);
    b[22] = static_cast<uint8_t>(mbi.sub);
    std::memcpy(b.data() + 24, "20250106", 8);
    std::memcpy(b.data() + 32, "XCMD", 4);
    Put16(b, 36, 2025);
    b[38] = 1;
    b[39] = 6;
    b[40] = 9;
    b[41] = 30;
    b[42] = 0;
    b[43] = 0xFF;
    b[44] = 1;
    Seal32(b, 0, 48, 12);
    return b;
}

Bytes VpdRegion(const AdapterSpec& ad, uint32_t size) {
    Bytes b(size, 0xFF);
    auto vpd = BuildVpd(ad, std::min<uint32_t>(size, 512));
    std::memcpy(b.data(), vpd.data(), vpd.size());
    return b;
}

Bytes EdcFirmware(uint32_t size) {
    Bytes b(size, 0xFF);
    std::fill_n(b.begin(), 40, 0);
    std::copy_n("VEDC", 4, b.begin());
    b[17] = 1;
    PutBe32(b, 32, 0x20000008);
    return b;
}

// The set-1 code of a set-2 copy: a new adapter holds the same images in both sets.
uint32_t SetOneCode(uint32_t code) {
    static constexpr uint32_t kTwins[][2] = {{2, 1},     {9, 7},     {10, 17},   {263, 19},  {159, 158}, {262, 207},
                                             {241, 209}, {261, 210}, {240, 211}, {229, 225}, {292, 223}, {264, 257},
                                             {265, 258}, {266, 259}, {267, 186}, {103, 102}, {268, 20},  {270, 22},
                                             {272, 212}, {274, 214}, {80, 20},   {82, 22},   {216, 212}, {218, 214},
                                             {377, 334}};
    for (const auto& t : kTwins)
        if (t[0] == code) return t[1];
    return code;
}

Bytes InitialContent(const AdapterSpec& ad, uint32_t code, uint32_t size);

}  // namespace

std::vector<uint8_t> InitialRegionContent(const AdapterSpec& ad, uint32_t code, uint32_t regionSize) {
    // Built whole and cut to the region: a layout may make a region smaller than its contents.
    const uint32_t size = std::max(regionSize, 0x2000u);
    Bytes bytes = InitialContent(ad, code, size);
    if (bytes.size() > regionSize) bytes.resize(regionSize);
    return bytes;
}

namespace {

Bytes InitialContent(const AdapterSpec& ad, uint32_t code, uint32_t size) {
    const uint32_t chip = ad.model->chipType;
    const uint32_t statusSignature = chip == 25 ? kImageStatusTamso : kImageStatusTuro;
    switch (code) {  // records that differ between the sets
    case 149: return ImageStatus(statusSignature, true, 1, size);
    case 150: return ImageStatus(statusSignature, false, 0, size);
    case 293: return ImageStatus(kAuxImageStatus, true, 1, size);
    case 294: return ImageStatus(kAuxImageStatus, false, 0, size);
    default: break;
    }
    switch (SetOneCode(code)) {
    case 7:
    case 17:
    case 46:
    case 79:
    case 162: return BootChain(ad, size);
    case 1: return RiscFirmware(ad, size, DeviceSupportWord(chip));
    case 164: return RiscFirmware(ad, size, 16);
    case 18: return EdcFirmware(size);
    case 211:
    case 225: return MpiImage(SpecText(ad, "mpiFirmware", "3.4.10"), size);
    case 257: return MpiImage(SpecText(ad, "mpiSoftRom", "1.0.4"), size);
    case 209:
    case 102: return PepImage(SpecText(ad, "pep", "1.2.3"), size);
    case 210: return PepImage(SpecText(ad, "pepSoftRom", "1.1.0"), size);
    case 186: return FcBoardConfig(ad, size);
    case 207: return PepBoardConfig(ad, size);
    case 19: return FirmwarePreload(ad, size);
    case 158: return SignatureRegion(ad, size);
    case 137:
    case 223: return MemoBlock(ad, size);
    case 20:
    case 22:
    case 212:
    case 214:
    case 44:
    case 45:
    case 129: return VpdRegion(ad, size);
    default: return {};
    }
}

}  // namespace

}  // namespace vnsim
