// The multi-boot image: layout table first, components behind it.
#include "imagefmt/imagefmt.hpp"

namespace imagefmt {

namespace {

constexpr size_t kEntry = 32;
constexpr size_t kComponentAlign = 16;

size_t Align(size_t value, size_t to) { return (value + to - 1) / to * to; }

}  // namespace

size_t IltTableLength(const IltImage& image)
{
    const size_t n = image.regions.size() + 1;
    size_t length = (n + 1) * kEntry + 8;
    for (const IltCardList& list : image.cardLists)
        length += 8 + 8 * list.entries.size();
    return Align(length, 2);
}

Bytes BuildIltImage(const IltImage& image)
{
    const size_t n = image.regions.size() + 1;
    const size_t tableLength = IltTableLength(image);
    Bytes out(tableLength, 0);

    std::string signature = image.signature;
    signature.resize(4, '\0');
    PutText(out, 0, signature);
    PutLE16(out, 4, image.tableVersion);
    PutLE16(out, 6, static_cast<uint16_t>(tableLength));
    PutLE16(out, 10, static_cast<uint16_t>(n));
    PutU8(out, 13, image.mbi.major);
    PutU8(out, 14, image.mbi.minor);
    PutU8(out, 15, image.mbi.sub);
    PutU8(out, 16, image.buildMonth);
    PutU8(out, 17, image.buildDay);
    PutLE16(out, 18, image.buildYear);
    for (size_t i = 0; i < 4; ++i)
        PutU8(out, 21 + i, image.ffv[i]);
    PutU8(out, 25, image.activationLevel);

    // Card-type header and lists behind the time stamp.
    size_t at = (n + 1) * kEntry;
    PutLE16(out, at, static_cast<uint16_t>(image.cardLists.size()));
    at += 8;
    for (const IltCardList& list : image.cardLists) {
        PutLE16(out, at, list.cardType);
        PutLE16(out, at + 2, static_cast<uint16_t>(list.entries.size()));
        at += 8;
        for (const IltCardEntry& entry : list.entries) {
            PutLE16(out, at, entry.vendorId);
            PutLE16(out, at + 2, entry.deviceId);
            PutLE16(out, at + 4, entry.ssvid);
            PutLE16(out, at + 6, entry.ssdid);
            at += 8;
        }
    }

    // Components, then their entries.
    size_t next = Align(out.size(), kComponentAlign);
    for (size_t i = 0; i < image.regions.size(); ++i) {
        const IltRegion& region = image.regions[i];
        const size_t entry = (i + 1) * kEntry;
        const uint32_t offset = region.offset.value_or(static_cast<uint32_t>(next));
        const uint32_t length = region.length.value_or(static_cast<uint32_t>(region.data.size()));
        if (!region.data.empty()) {
            out.resize(next, 0);
            out.insert(out.end(), region.data.begin(), region.data.end());
            next = Align(out.size(), kComponentAlign);
        }
        PutLE16(out, entry, region.type);
        PutU8(out, entry + 2, region.verLen);
        PutU8(out, entry + 3, region.version.major);
        PutU8(out, entry + 4, region.version.minor);
        PutU8(out, entry + 5, region.version.sub);
        PutLE16(out, entry + 6, static_cast<uint16_t>(offset));
        PutLE16(out, entry + 8, static_cast<uint16_t>(offset >> 16));
        PutLE16(out, entry + 10, static_cast<uint16_t>(length));
        PutLE16(out, entry + 12, static_cast<uint16_t>(length >> 16));
        PutLE16(out, entry + 14, region.cardTypeMask);
        PutLE16(out, entry + 16, region.chipRev);
    }
    out.resize(Align(out.size(), kComponentAlign), 0);

    PutLE16(out, 8, 0);
    PutLE16(out, 8, WordSumComplement(out, 0, tableLength));
    return out;
}

}  // namespace imagefmt
