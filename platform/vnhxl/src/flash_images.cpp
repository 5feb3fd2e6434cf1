// What each flash region of a new adapter holds: boot-code chains, firmware headers, the image
// status records and memo block, VPD and board configurations with their signatures. Built from
// the machine file's versions, so that a new adapter reports what the machine file says.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "flash.hpp"
#include "imagefmt/imagefmt.hpp"
#include "packed_tables.hpp"

namespace vnsim {
namespace {

using Bytes = std::vector<uint8_t>;
using imagefmt::Version3;

Version3 ParseVersion(const std::string& text) {
    unsigned major = 0, minor = 0, sub = 0;
    std::sscanf(text.c_str(), "%u.%u.%u", &major, &minor, &sub);
    return {static_cast<uint8_t>(major), static_cast<uint8_t>(minor), static_cast<uint8_t>(sub)};
}

std::string SpecText(const AdapterSpec& ad, const char* key, const std::string& fallback) {
    auto it = ad.spec.find(key);
    return it != ad.spec.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// A built part in a region of the given size: cut to it, the rest erased flash.
Bytes InRegion(Bytes bytes, uint32_t size, uint8_t erased = 0xFF) {
    bytes.resize(size, erased);
    return bytes;
}

// --- boot code ---------------------------------------------------------------------------------------

imagefmt::PciImage BootImage(const AdapterSpec& ad, imagefmt::CodeType code, const std::string& version,
                             size_t size) {
    imagefmt::PciImage image;
    image.codeType = code;
    image.vendorId = ad.vendorId;
    image.deviceId = ad.deviceId;
    const Version3 v = ParseVersion(version);
    image.revisionMajor = v.major;
    image.revisionMinor = v.minor;
    image.size = size;
    if (code == imagefmt::CodeType::Bios) {
        // The subsystem vendor the BIOS was built for, and the family's default NVRAM image.
        image.svid = ad.ssvid;
        if (ad.defaultNvram.marker == DefaultNvramSpec::Marker::InBios) image.defaultArea = FlashDefaultNvram(ad);
    }
    return image;
}

// --- default NVRAM -----------------------------------------------------------------------------------

// The region whose BIOS carries the default NVRAM image: the boot-code window of the option ROM
// up to chip type 7, region 0xA2 on chip types 21 and 26, else region 7.
uint32_t BiosRegionOf(uint32_t chipType) { return chipType == 21 || chipType == 26 ? 0xA2 : 7; }

// The machine file's misplaced markers: "ME" and the image at the region's start, or so near its
// end that the image is cut off.
void PlaceMisplacedDefault(const AdapterSpec& ad, Bytes& region) {
    const DefaultNvramSpec::Marker marker = ad.defaultNvram.marker;
    if (marker != DefaultNvramSpec::Marker::AtStart && marker != DefaultNvramSpec::Marker::NearEnd) return;
    constexpr size_t kNearEnd = 100;
    if (region.size() < kNearEnd) return;
    const size_t at = marker == DefaultNvramSpec::Marker::AtStart ? 0 : region.size() - kNearEnd;
    Bytes area = FlashDefaultNvram(ad);
    area.insert(area.begin(), {'M', 'E'});
    std::copy_n(area.begin(), std::min(area.size(), region.size() - at), region.begin() + static_cast<std::ptrdiff_t>(at));
}

// Chip type 27: one default NVRAM region per port, the image at its start.
bool IsDefaultNvramRegion(uint32_t code) { return code == 0x191 || code == 0x193 || code == 0x195 || code == 0x197; }

Bytes BootChain(const AdapterSpec& ad, uint32_t size) {
    std::vector<imagefmt::PciImage> images;
    if (!ad.optionRom.empty()) images.push_back(BootImage(ad, imagefmt::CodeType::Bios, ad.optionRom, 0x8000));
    if (!ad.fcode.empty()) images.push_back(BootImage(ad, imagefmt::CodeType::FCode, ad.fcode, 0x4000));
    if (!ad.efi.empty()) images.push_back(BootImage(ad, imagefmt::CodeType::Efi, ad.efi, 0x8000));
    // The flash layout table locator behind the chain, where the converged families look for it.
    const bool locator = ad.model->chipType >= 16 && ad.model->chipType <= 19;
    while (!images.empty()) {
        Bytes chain = imagefmt::BuildPciChain(images, locator);
        if (chain.size() <= size) return InRegion(std::move(chain), size);
        images.pop_back();
    }
    return Bytes(size, 0xFF);
}

// --- firmware --------------------------------------------------------------------------------------

// The device-support word the library expects of the family's FC firmware.
uint32_t DeviceSupportWord(uint32_t chipType) {
    if (chipType == 25) return 64;
    if (chipType == 21 || chipType == 24 || chipType == 26) return 32;
    if (chipType == 14 || chipType == 15) return 8;
    return 128;
}

// A RISC firmware image with the chip's firmware text; the older chips keep their multi-boot
// version block near the end of the firmware region.
Bytes RiscFirmware(const AdapterSpec& ad, uint32_t size, uint32_t deviceSupport) {
    imagefmt::RiscFirmware fw;
    fw.version = ParseVersion(ad.flashFirmware);
    fw.deviceSupport = deviceSupport;
    char text[16];
    std::snprintf(text, sizeof text, "RNX%02Xxx", ad.deviceId >> 8);
    fw.chipText = text;
    // Torva firmware also names its version in text, where the flash-image utility looks for it.
    const bool torva = ad.model->chipType >= 20 && ad.model->chipType <= 24;
    fw.segmentWords = std::min<uint32_t>(1024, size / 4 - 64);
    Bytes b = InRegion(imagefmt::BuildRiscFirmware(fw, torva ? "Version " + ad.flashFirmware : ""), size);
    if (ad.model->chipType >= 10 && ad.model->chipType <= 12 && size >= 0x40000) {
        const Bytes block = imagefmt::BuildMultiBootBlock(ParseVersion(SpecText(ad, "mbi", ad.flashFirmware)));
        std::copy(block.begin(), block.begin() + 8, b.begin() + 0x3FFC0);
    }
    return b;
}

std::array<uint8_t, 4> Version4(const std::string& text) {
    const Version3 v = ParseVersion(text);
    return {v.major, v.minor, v.sub, 0};
}

// The converged families (T5R, Torva, Ombra) keep NIC firmware and trailer-versioned components.
bool IsConvergedFlash(uint32_t chipType) { return (chipType >= 16 && chipType <= 24) || chipType == 26; }

// --- board data and records ------------------------------------------------------------------------

imagefmt::BoardBlob Blob(const AdapterSpec& ad) { return {{1, 0, 0, 0}, ad.ssvid, ad.ssdid, 0}; }

// The memo block the factory's tool left: version 3, never an activation level.
Bytes MemoBlock(const AdapterSpec& ad, uint32_t size) {
    imagefmt::MemoBlock memo;
    const Version3 fw = ParseVersion(ad.flashFirmware);
    memo.ffv = {fw.major, fw.minor, fw.sub, 0};
    memo.mbi = ParseVersion(SpecText(ad, "mbi", ad.flashFirmware));
    memo.buildDate = "20250106";
    memo.toolId = "XCMD";
    memo.year = 2025;
    memo.month = 1;
    memo.day = 6;
    memo.hour = 9;
    memo.minute = 30;
    memo.activationLevel = 0xFF;
    memo.toolVersion = {1, 0, 0, 0};
    return imagefmt::BuildMemoBlock(memo, size);
}

Bytes ImageStatus(uint32_t signature, bool active, uint16_t generation, uint32_t size) {
    return imagefmt::BuildImageStatus({.active = active, .generation = generation, .signature = signature}, size);
}

Bytes VpdRegion(const AdapterSpec& ad, uint32_t size) {
    Bytes b(size, 0xFF);
    // The converged families' flash VPD (Arvenor's too) carries the multi-boot version as "V9"
    // (six digits) and "VV".
    AdapterSpec withV9 = ad;
    const bool arvenor = ad.model->chipType == 14 || ad.model->chipType == 15;
    if (IsConvergedFlash(ad.model->chipType) || arvenor) {
        auto& vpd = withV9.spec["vpd"];
        if (!vpd.is_object()) vpd = json::object();
        if (!vpd.contains("V9") && !vpd.contains("RM")) {
            const Version3 mbi = ParseVersion(SpecText(ad, "mbi", ad.flashFirmware));
            char digits[16];
            std::snprintf(digits, sizeof digits, "%02u%02u%02u", mbi.major, mbi.minor, mbi.sub);
            vpd["V9"] = digits;
        }
        if (!vpd.contains("VV")) {
            const Version3 mbi = ParseVersion(SpecText(ad, "mbi", ad.flashFirmware));
            char text[24];
            std::snprintf(text, sizeof text, "FFV%02u.%02u.%02u", mbi.major, mbi.minor, mbi.sub);
            vpd["VV"] = text;
        }
    }
    auto vpd = BuildVpd(withV9, std::min<uint32_t>(size, 512));
    std::memcpy(b.data(), vpd.data(), vpd.size());
    return b;
}

// The EDC firmware as a combined image carries it: "VEDC" first.
Bytes EdcFirmware(uint32_t size) {
    Bytes b = InRegion(imagefmt::BuildEdcFirmware({1, 0, 0}), size);
    std::copy_n("VEDC", 4, b.begin());
    return b;
}

// NVMe boot parameters: four port slots of 4096 bytes; a new adapter has a valid, empty block for
// its first port only.
Bytes NVMeBootParams(uint32_t size) {
    constexpr uint32_t kBlock = 2560;
    Bytes b(size, 0);
    if (size < kBlock) return b;
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 0x4D564E56);
    put(4, 2);
    put(8, kBlock);
    uint32_t sum = 0;
    for (size_t i = 0; i < kBlock; i += 4)
        sum += uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24;
    put(12, 0u - sum);
    return b;
}

// The personality regions of the Torva FCoE and FC functions, from the machine file's
// "personality": {"mask", "signature", "control", "exclusivity"}.
uint32_t FeatureValue(const AdapterSpec& ad, const char* key, uint32_t fallback) {
    auto personality = ad.spec.find("personality");
    if (personality == ad.spec.end() || !personality->is_object()) return fallback;
    auto it = personality->find(key);
    return it == personality->end() ? fallback : static_cast<uint32_t>(winplat::JsonUnsigned(*it, fallback));
}

void PutLe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Feature mask word at 12: bits 22 and 23 say whether the personality may change (value 2).
Bytes FeatureMask(const AdapterSpec& ad, uint32_t size) {
    Bytes b(size, 0);
    if (size >= 16) PutLe32(b, 12, FeatureValue(ad, "mask", 0x00800000u));
    return b;
}

// Feature configuration area: signature, control word (low byte: the personality) and the
// checksum at 252 that makes the 64 words of bytes 0-255 sum to zero.
Bytes FeatureConfigArea(const AdapterSpec& ad, uint32_t size) {
    constexpr size_t kArea = 256, kChecksumAt = 252;
    Bytes b(size, 0);
    if (size < kArea) return b;
    PutLe32(b, 0, FeatureValue(ad, "signature", 0x46434641u));
    PutLe32(b, 4, FeatureValue(ad, "control", 0x10u));
    uint32_t sum = 0;
    for (size_t i = 0; i < kArea; i += 4)
        sum += uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24;
    PutLe32(b, kChecksumAt, 0u - sum);
    return b;
}

// Feature exclusivity byte at 64: bit 4 lets the user change the personality.
Bytes FeatureExclusivity(const AdapterSpec& ad, uint32_t size) {
    Bytes b(size, 0);
    if (size > 64) b[64] = static_cast<uint8_t>(FeatureValue(ad, "exclusivity", 0x10u));
    return b;
}

// The global NVRAM: a 512-byte image that starts with "RNX ", byte 8 the EDC switches (bits 0 and 1
// enabled in flash, 4 and 5 running; the machine file's "edcStatus", else EDC1 enabled and running).
Bytes GlobalNvram(const AdapterSpec& ad, uint32_t size) {
    Bytes b(size, 0xFF);
    if (size < 512) return b;
    std::fill_n(b.begin(), 512, 0);
    std::copy_n("RNX ", 4, b.begin());
    auto it = ad.spec.find("edcStatus");
    b[8] = it != ad.spec.end() && it->is_number_unsigned() ? it->get<uint8_t>() : 0x11;
    return b;
}

// A configuration table packed from the shipped template, with the adapter's subsystem IDs in its
// header and its checksums sealed: the MPI table's three sections (0x000, 0x500, 0xB00), a DCB
// table's header word over the 1024 bytes the library reads.
Bytes ConfigTable(const AdapterSpec& ad, std::string_view name, uint32_t size) {
    Bytes b(size, 0);
    const std::span<const uint8_t> packed = PackedTableBytes(name);
    std::copy_n(packed.begin(), std::min<size_t>(packed.size(), size), b.begin());
    auto le32 = [&](size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    };
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto seal = [&](size_t start, size_t bytes) {
        if (start + bytes > b.size()) return;
        put(start + 4, 0, 4);
        uint32_t sum = 0;
        for (size_t at = start; at < start + bytes; at += 4) sum += le32(at);
        put(start + 4, 0u - sum, 4);
    };
    if (size < 0x20) return b;
    put(0x18, ad.ssvid, 2);
    put(0x1A, ad.ssdid, 2);
    if (name == "mpicfg1") {
        seal(0x000, 0x500);
        seal(0x500, 0x600);
        seal(0xB00, 0x600);
    } else {
        seal(0, std::min<size_t>(size, 1024));
    }
    return b;
}

// --- firmware-area tables ------------------------------------------------------------------------

// A firmware-area table (firmware preload, serdes table, FC board configuration) as the factory
// packs it from the shipped template: the machine file's version at the table's version bytes,
// the adapter's subsystem IDs, then each checksum word making its extent's words sum to zero.
struct ChecksumSpan {
    uint32_t at, from, to;  // to 0: up to the template's end
};
struct FwAreaTableRow {
    uint32_t code;  // set-1 region
    bool (*chips)(uint32_t chip, uint16_t revision);
    const char* name;
    uint32_t major, minor, sub;  // version bytes
    std::array<uint32_t, 2> ssvid, ssdid;  // 0: none
    std::array<ChecksumSpan, 2> sums;      // at 0: none
    uint32_t entries;                      // the entry count's offset (serdes table), 0 none
};

bool Chip12(uint32_t c, uint16_t) { return c == 12; }
bool Chip15Rev1(uint32_t c, uint16_t r) { return c == 15 && r == 1; }
bool Chip15(uint32_t c, uint16_t r) { return c == 15 && r != 1; }
bool Chip12Or15(uint32_t c, uint16_t) { return c == 12 || c == 15; }
bool TorvaFc(uint32_t c, uint16_t) { return c == 21 || c == 24; }
bool Tamso(uint32_t c, uint16_t) { return c == 25; }
bool Turo(uint32_t c, uint16_t) { return c == 27; }

// The extent of the 25/27 serdes section's checksum.
constexpr uint32_t kTamsoSerdesEnd = 0xEE00;

constexpr FwAreaTableRow kFwAreaTables[] = {
    {19, Chip12, "fwarea", 26, 25, 24, {16, 0}, {18, 0}, {{{8, 0, 0}, {}}}, 0},
    {19, Chip15Rev1, "arvenor_fwarea_a0", 50, 49, 48, {16, 0}, {18, 0}, {{{8, 0, 0}, {}}}, 0},
    {19, Chip15, "arvenor_fwarea", 50, 49, 48, {16, 0}, {18, 0}, {{{8, 0, 0}, {}}}, 0},
    {19, TorvaFc, "fwareaB0", 7, 6, 5, {10744, 0}, {10746, 0}, {{{8, 0, 0}, {}}}, 0},
    {19, Tamso, "pfwaC4xx", 7, 6, 5, {16, 0}, {18, 0}, {{{8, 0, 0}, {}}}, 0},
    {19, Turo, "fwaC1xx", 7, 6, 5, {16, 0}, {18, 0}, {{{8, 0, 0}, {}}}, 0},
    {43, Chip12Or15, "serdes_table", 5, 4, 4, {12, 0}, {14, 0}, {}, 8},
    {186, TorvaFc, "serdes_table_torva", 7, 6, 5, {16, 0}, {18, 0}, {{{8, 0, 2048}, {2052, 2048, 0}}}, 0},
    {186, Tamso, "fbcC4xx", 7, 6, 5, {16, 4624}, {18, 4626}, {{{8, 0, 4608}, {4616, 4608, kTamsoSerdesEnd}}}, 0},
    {186, Turo, "fbcC1xx", 7, 6, 5, {16, 4624}, {18, 4626}, {{{8, 0, 4608}, {4616, 4608, kTamsoSerdesEnd}}}, 0},
};

// The machine file's version text of a table: "fwPreload", "serdesTable", "fcBoardConfig"; the
// second sets of chip type 27 (0x107, 0x10B) take "fwPreload2", "fcBoardConfig2" when given.
std::string TableVersion(const AdapterSpec& ad, uint32_t setOne, bool setTwo) {
    const char* key = setOne == 19 ? "fwPreload" : setOne == 43 ? "serdesTable" : "fcBoardConfig";
    const std::string first = SpecText(ad, key, "1.0.0");
    return setTwo ? SpecText(ad, (std::string(key) + "2").c_str(), first) : first;
}

// A number of the machine file written as text ("0xBA", "818"); throws naming the field.
unsigned long NumberText(const std::string& text, const std::string& field, const char* what) {
    try {
        size_t used = 0;
        const unsigned long v = std::stoul(text, &used, 0);
        if (used == text.size()) return v;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument(field + ": not " + what);
}

// "flash": {"regionBytes": {"0xBA": {"818": 53}}}: bytes the factory put into a region's table
// before its checksums were sealed. Throws std::invalid_argument naming the field.
void ApplyRegionBytes(const AdapterSpec& ad, uint32_t code, Bytes& b) {
    auto flash = ad.spec.find("flash");
    if (flash == ad.spec.end() || !flash->is_object()) return;
    auto all = flash->find("regionBytes");
    if (all == flash->end()) return;
    const std::string where = "adapter " + ad.serialText + ": flash.regionBytes";
    if (!all->is_object()) throw std::invalid_argument(where + " is not an object");
    for (auto& [key, bytes] : all->items()) {
        if (NumberText(key, where + "." + key, "a region code") != code) continue;
        if (!bytes.is_object()) throw std::invalid_argument(where + "." + key + " is not an object");
        for (auto& [offsetText, value] : bytes.items()) {
            const std::string field = where + "." + key + "." + offsetText;
            const unsigned long offset = NumberText(offsetText, field, "a byte offset");
            const uint64_t v = winplat::JsonUnsigned(value, 0x100);
            if (offset >= b.size() || v > 0xFF) throw std::invalid_argument(field + ": offset or byte out of range");
            b[offset] = static_cast<uint8_t>(v);
        }
    }
}

Bytes FwAreaTable(const AdapterSpec& ad, uint32_t code, uint32_t setOne, uint32_t size) {
    const uint32_t chip = ad.model->chipType;
    const FwAreaTableRow* row = nullptr;
    for (const auto& r : kFwAreaTables)
        if (r.code == setOne && r.chips(chip, ad.chipRevision)) row = &r;
    if (row == nullptr) return {};
    std::string name = row->name;
    // A serdes table of more than 16 entries is packed from the 32-entry template.
    uint32_t entries = 0;
    if (row->entries != 0) {
        entries = static_cast<uint32_t>(winplat::JsonUnsigned(ad.spec.value("serdesEntries", json(16)), 16));
        if (entries > 32) throw std::invalid_argument("adapter " + ad.serialText + ": serdesEntries above 32");
        if (entries > 16) name += "_32";
    }
    const std::span<const uint8_t> packed = PackedTableBytes(name);
    Bytes b(size, 0);
    if (packed.empty() || packed.size() > size) return b;
    std::copy(packed.begin(), packed.end(), b.begin());
    const uint32_t end = static_cast<uint32_t>(packed.size());
    const Version3 v = ParseVersion(TableVersion(ad, setOne, code != setOne));
    b[row->major] = v.major;
    b[row->minor] = v.minor;
    if (row->sub != row->minor) b[row->sub] = v.sub;
    auto put = [&](size_t at, uint32_t value, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    for (uint32_t at : row->ssvid)
        if (at != 0) put(at, ad.ssvid, 2);
    for (uint32_t at : row->ssdid)
        if (at != 0) put(at, ad.ssdid, 2);
    if (row->entries != 0) put(row->entries, entries, 2);
    ApplyRegionBytes(ad, code, b);
    for (const ChecksumSpan& sum : row->sums) {
        if (sum.at == 0) continue;
        const uint32_t to = sum.to == 0 ? end : sum.to;
        put(sum.at, 0, 4);
        uint32_t total = 0;
        for (uint32_t at = sum.from; at < to; at += 4) {
            uint32_t word = 0;
            for (uint32_t i = 0; i < 4 && at + i < to; ++i) word |= uint32_t(b[at + i]) << (8 * i);
            total += word;
        }
        put(sum.at, 0u - total, 4);
    }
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
    if (const uint32_t one = SetOneCode(code); one == 19 || one == 43 || one == 186) return FwAreaTable(ad, code, one, size);
    if (chip == 27 && IsDefaultNvramRegion(code)) return InRegion(FlashDefaultNvram(ad), size);
    if (chip < 27 && code == BiosRegionOf(chip)) {
        Bytes bios = BootChain(ad, size);
        PlaceMisplacedDefault(ad, bios);
        return bios;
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
    case 116:
    case 151:
        if (!IsConvergedFlash(chip)) return {};
        return InRegion(imagefmt::BuildNicFirmware(ParseVersion(SpecText(ad, "nicFirmware", "4.2.16")), 4096), size);
    case 112:
    case 114:
    case 115: {
        if (!IsConvergedFlash(chip)) return {};
        // Versioned by a trailer at the region's end.
        static constexpr struct {
            uint32_t code, magic;
            const char* key;
            const char* fallback;
        } kTrailers[] = {{112, imagefmt::kCRBinitMagic, "crbinit", "1.2.3"},
                         {114, imagefmt::kBootloaderMagic, "bootLoader", "1.4.2"},
                         {115, imagefmt::kPegtuneMagic, "pegtune", "1.3.5"}};
        for (const auto& t : kTrailers)
            if (t.code == code)
                return imagefmt::BuildTrailerComponent(t.magic, ParseVersion(SpecText(ad, t.key, t.fallback)), size);
        return {};
    }
    case 211:
    case 225: return InRegion(imagefmt::BuildMpiFirmware(ParseVersion(SpecText(ad, "mpiFirmware", "3.4.10")), 120), size);
    case 257: return InRegion(imagefmt::BuildMpiFirmware(ParseVersion(SpecText(ad, "mpiSoftRom", "1.0.4")), 120), size);
    case 209:
    case 102: return InRegion(imagefmt::BuildPepComponent(Version4(SpecText(ad, "pep", "1.2.3")), 128), size);
    case 210: return InRegion(imagefmt::BuildPepComponent(Version4(SpecText(ad, "pepSoftRom", "1.1.0")), 128), size);
    case 207: {
        const uint32_t signature = chip == 25 ? imagefmt::kTamsoPepBoardConfigSignature : imagefmt::kPepBoardConfigSignature;
        return InRegion(imagefmt::BuildPepBoardConfigRegion(signature, Blob(ad)), size, 0);
    }
    case 158:
        // Turo's signature record; Tamso only needs the region to be present.
        if (chip == 27 && size >= 392) return InRegion(imagefmt::BuildTuroSignatureRegion({1, 0, 0}), size);
        return InRegion(Bytes(std::min<uint32_t>(size, 392), 0), size);
    case 137:
    case 223: return MemoBlock(ad, size);
    case 20:
    case 22:
    case 212:
    case 214:
    case 44:
    case 45:
    case 129: return VpdRegion(ad, size);
    case 33:
    case 334: return NVMeBootParams(size);
    case 130: return FeatureMask(ad, size);
    case 166: return FeatureConfigArea(ad, size);
    case 113: return FeatureExclusivity(ad, size);
    case 24:
        if (chip == 12) return GlobalNvram(ad, size);
        return {};
    case 65:
        if (chip == 14 || chip == 15) return ConfigTable(ad, "mpicfg1", size);
        return {};
    case 118:
    case 133:
        if (chip >= 16 && chip <= 19) return ConfigTable(ad, "t5rcfg1", size);
        if (IsConvergedFlash(chip) || chip == 26) return ConfigTable(ad, "torvacfg1", size);
        return {};
    case 28: return InRegion(imagefmt::BuildFlashLayoutTable(2), size);
    default: return {};
    }
}

}  // namespace

}  // namespace vnsim
