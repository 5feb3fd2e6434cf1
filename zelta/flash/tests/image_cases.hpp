// The case tables of the multi-boot image updates: one family's update run on a fresh machine
// with a changed image, a layout override or injected faults, and the judgements that read the
// simulated flash: nothing written at all, or an answer of 0 only with every image region as a
// good run leaves it and, on failure, every region whole (its old or its new bytes).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Messages.h"
#include "ServiceSeam.h"
#include "flash/ImageLayout.h"
#include "flash/tests/flash_update_fixture.hpp"
#include "flash/tests/image_fixtures.hpp"

namespace flashtest {

// One family's update: its machine, its port, its image and the regions that judge a run.
struct FamilyRun {
    std::string name;
    json adapters;            // null: the default machine
    size_t adapterIndex = 0;  // the adapter of the port in the machine's list (for layout overrides)
    uint32_t instance = 0;
    Bytes image;
    std::vector<uint32_t> imageRegions;  // the regions the image's components go to
    std::vector<uint32_t> vpdRegions;    // regions the update rewrites after them
    std::vector<uint32_t> tableRegions = {};  // boot regions that carry the image's layout table behind the code
    uint32_t memoRegion = 0;             // judged by the memo block's image fields only
    std::function<void(const UpdateMachine&)> prepare = nullptr;
};

using RegionBytes = std::map<uint32_t, Bytes>;

struct Outcome {
    uint32_t status = 0;
    std::vector<Write> writes;
    std::vector<vnsim::JournalEntry> calls;
    RegionBytes before, after;
    std::vector<std::string> messages;

    bool Said(const std::string& text) const
    {
        for (const std::string& m : messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
};

inline RegionBytes Snapshot(const FamilyRun& f)
{
    RegionBytes out;
    for (const auto* list : {&f.imageRegions, &f.vpdRegions})
        for (uint32_t r : *list)
            out[r] = vnsim::ReadFlashRegion(f.instance, r);
    if (f.memoRegion != 0) {
        // Its signature and the image's versions, dates and tool; not the time of the update.
        const Bytes memo = vnsim::ReadFlashRegion(f.instance, f.memoRegion);
        Bytes fields(memo.begin(), memo.begin() + static_cast<long>(std::min<size_t>(memo.size(), 12)));
        if (memo.size() >= 36)
            fields.insert(fields.end(), memo.begin() + 16, memo.begin() + 36);
        out[f.memoRegion] = fields;
    }
    return out;
}

// The update of image on a fresh machine of the family; adapters: another machine (a layout
// override), faults: added before the run.
inline Outcome RunUpdate(const FamilyRun& f, const Bytes& image, const std::vector<json>& faults = {},
                         const json& adapters = nullptr)
{
    Outcome o;
    UpdateMachine m(adapters.is_null() ? f.adapters : adapters);
    if (f.prepare)
        f.prepare(m);
    const std::string path = m.WriteFile("image.bin", image);
    o.before = Snapshot(f);
    vnsim::ClearJournal();
    for (const json& rule : faults)
        vnsim::AddFault(rule);
    {
        ScopedServiceAnswer<&PrintMessage> sink{[&](const char* text) { o.messages.emplace_back(text); }};
        o.status = ZELTA_doOptionROMUpdate(ViewOf(f.instance), path.c_str(), 1);
    }
    o.calls = vnsim::Journal();
    o.writes = FlashWrites();
    vnsim::ClearFaults();
    o.after = Snapshot(f);
    return o;
}

// The good image's run, once per process and family.
inline const Outcome& Reference(const FamilyRun& f)
{
    static std::map<std::string, Outcome> runs;
    auto it = runs.find(f.name);
    if (it == runs.end())
        it = runs.emplace(f.name, RunUpdate(f, f.image)).first;
    return it->second;
}

inline bool Succeeded(uint32_t status) { return status == 0 || status == 201; }

// Refused before any write: a failure, no write call, every region as before, and a text that
// names no partly written image.
inline void ExpectUntouched(const Outcome& o, const std::string& where)
{
    SCOPED_TRACE(where);
    EXPECT_FALSE(Succeeded(o.status)) << where;
    EXPECT_TRUE(o.writes.empty()) << where << ": " << o.writes.size() << " writes";
    for (const auto& [region, bytes] : o.before)
        EXPECT_TRUE(o.after.at(region) == bytes) << where << ": region " << region << " changed";
    ExpectFailureText(o.messages, false);
}

// The ILT entry of a type in a built image.
inline std::optional<ILT_Region_t> EntryOf(const Bytes& image, uint16_t type)
{
    std::optional<ILT_Region_t> found;
    ForEachRegion(View(image), [&](const ILT_Region_t& e) {
        if (e.regionType != type)
            return true;
        found = e;
        return false;
    });
    return found;
}

// Whether a region holds the bytes of another snapshot; with tableChanged, a boot region only up
// to the end of its code (the layout table behind it is the changed image's).
inline bool Same(const FamilyRun& f, uint32_t region, const Bytes& a, const Bytes& b, bool tableChanged)
{
    if (!tableChanged || std::find(f.tableRegions.begin(), f.tableRegions.end(), region) == f.tableRegions.end())
        return a == b;
    const std::optional<ILT_Region_t> entry = EntryOf(f.image, static_cast<uint16_t>(region));
    const size_t length = entry ? entry->Length() : 0;
    return a.size() >= length && b.size() >= length && std::equal(a.begin(), a.begin() + static_cast<long>(length),
                                                                   b.begin());
}

// The rule: a success only with every image region as the good run leaves it; a failure leaves
// every region whole, old or new. The VPDs and the memo block are old or new in either case.
inline void ExpectRule(const FamilyRun& f, const Outcome& o, const Outcome& good, const std::string& where,
                       bool tableChanged = false)
{
    for (const auto& [region, bytes] : o.after) {
        const bool old = bytes == o.before.at(region);
        const bool now = Same(f, region, bytes, good.after.at(region), tableChanged);
        EXPECT_TRUE(old || now) << where << ": region " << region << " holds neither its old nor its new bytes";
    }
    if (!Succeeded(o.status))
        return;
    for (uint32_t r : f.imageRegions) {
        EXPECT_TRUE(Same(f, r, o.after.at(r), good.after.at(r), tableChanged))
            << where << ": success with region " << r << " not written";
    }
}

// The byte offset of an entry's field in the table (field: its offset in the 32-byte entry).
inline size_t EntryField(const Bytes& image, uint16_t type, size_t field)
{
    size_t at = 0;
    int index = 0;
    ForEachRegion(View(image), [&](const ILT_Region_t& e) {
        if (e.regionType == type) {
            at = (static_cast<size_t>(index) + 1) * kIltEntrySize + field;
            return false;
        }
        ++index;
        return true;
    });
    return at;
}

inline Bytes Flipped(Bytes image, size_t offset, uint8_t bit)
{
    image.at(offset) ^= static_cast<uint8_t>(1u << bit);
    return image;
}

inline Bytes WithTableLength(Bytes image, uint16_t length)
{
    image.at(6) = static_cast<uint8_t>(length);
    image.at(7) = static_cast<uint8_t>(length >> 8);
    return image;
}

// The runs of one shard of the reference run's calls: each call of the given functions in turn
// (every shards-th one from shard) made to answer status.
inline void WalkCalls(const FamilyRun& f, const std::vector<std::string>& functions, const json& status, int shard,
                      int shards)
{
    const Outcome& good = Reference(f);
    ASSERT_TRUE(Succeeded(good.status)) << f.name;
    std::map<std::string, int> seen;
    int index = 0;
    size_t walked = 0;
    for (const auto& call : good.calls) {
        if (!functions.empty() && std::find(functions.begin(), functions.end(), call.function) == functions.end())
            continue;
        const int nth = ++seen[call.function];
        if (index++ % shards != shard)
            continue;
        ++walked;
        const Outcome o = RunUpdate(f, f.image, {{{"function", call.function}, {"call", nth}, {"status", status}}});
        const std::string where = f.name + ": " + call.function + " #" + std::to_string(nth) + " " + status.dump();
        ExpectRule(f, o, good, where);
        // The one image set is written in place: a failure names a partly written image exactly
        // when an image region may have changed.
        if (!Succeeded(o.status)) {
            SCOPED_TRACE(where);
            std::map<uint32_t, Bytes> ran;
            for (uint32_t r : f.imageRegions)
                ran[r] = o.before.at(r);
            ExpectFailureText(o.messages, RunningRegionsChanged(ran, o.after, o.calls));
        }
        // A failed write of an image region, or an unreadable layout before the writes, is never a
        // success.
        const bool imageWrite = call.function.starts_with("HXUpdateOptionRom") &&
                                std::find(f.imageRegions.begin(), f.imageRegions.end(), call.region) !=
                                    f.imageRegions.end();
        const bool layout = call.function == "HXGetOptionRomLayout" && nth <= 2;
        if (status == "failed" && (imageWrite || layout)) {
            EXPECT_FALSE(Succeeded(o.status)) << where;
        }
    }
    EXPECT_GT(walked, 0u) << f.name;
}

// Each image-region write of the good run in turn answered as done by a device that stored nothing
// (shard 0) or stored one byte changed (shard 1): a failure, with the count text, and the adapter
// is not left claiming the new image: its VPDs and memo block as before, every other image region
// whole, and a region that was not stored still its old bytes.
inline void WalkUnstoredWrites(const FamilyRun& f, int shard)
{
    const Outcome& good = Reference(f);
    ASSERT_TRUE(Succeeded(good.status)) << f.name;
    const json status = shard == 0 ? json(0) : json("corrupt");
    std::map<std::string, int> seen;
    size_t walked = 0;
    for (const auto& call : good.calls) {
        if (!call.function.starts_with("HXUpdateOptionRom"))
            continue;
        const int nth = ++seen[call.function];
        if (std::find(f.imageRegions.begin(), f.imageRegions.end(), call.region) == f.imageRegions.end())
            continue;
        // A region that already held the image's bytes holds them whether stored or not.
        const uint32_t written = static_cast<uint32_t>(call.region);
        if (shard == 0 && good.before.at(written) == good.after.at(written))
            continue;
        ++walked;
        const Outcome o = RunUpdate(f, f.image, {{{"function", call.function}, {"call", nth}, {"status", status}}});
        const std::string where =
            f.name + ": region " + std::to_string(written) + " write faulted " + status.dump();
        EXPECT_FALSE(Succeeded(o.status)) << where;
        EXPECT_TRUE(o.Said("Unable to complete updating all flash regions")) << where;
        for (const auto& [region, bytes] : o.after) {
            const bool image = std::find(f.imageRegions.begin(), f.imageRegions.end(), region) != f.imageRegions.end();
            if (!image) {
                EXPECT_TRUE(bytes == o.before.at(region)) << where << ": region " << region << " changed";
            } else if (region == written) {
                if (shard == 0) {
                    EXPECT_TRUE(bytes == o.before.at(region)) << where << ": region " << region << " changed";
                }
            } else {
                EXPECT_TRUE(bytes == o.before.at(region) || Same(f, region, bytes, good.after.at(region), false))
                    << where << ": region " << region << " holds neither its old nor its new bytes";
            }
        }
    }
    EXPECT_GT(walked, 0u) << f.name;
}

// The kinds of input every family's table runs.
enum class ImageCase {
    Good,
    TableLengthZero,
    TableLengthShort,
    TableLengthShortByACardEntry,
    TableLengthPastTheEnd,
    TableFlipToALackingType,
    TableFlipInAnOffset,
    BootImageBodyFlip,
    FirmwareFlip,
    LayoutLacksARegion,
    DeviceCallFaults,
    DamagedReads,
    UnstoredWrites,
};

inline const char* CaseName(ImageCase c)
{
    switch (c) {
    case ImageCase::Good: return "GoodImage";
    case ImageCase::TableLengthZero: return "TableLengthZero";
    case ImageCase::TableLengthShort: return "TableLengthShort";
    case ImageCase::TableLengthShortByACardEntry: return "TableLengthShortByACardEntry";
    case ImageCase::TableLengthPastTheEnd: return "TableLengthPastTheEnd";
    case ImageCase::TableFlipToALackingType: return "TableFlipToALackingType";
    case ImageCase::TableFlipInAnOffset: return "TableFlipInAnOffset";
    case ImageCase::BootImageBodyFlip: return "BootImageBodyFlip";
    case ImageCase::FirmwareFlip: return "FirmwareFlip";
    case ImageCase::LayoutLacksARegion: return "LayoutLacksARegion";
    case ImageCase::DeviceCallFaults: return "DeviceCallFaults";
    case ImageCase::DamagedReads: return "DamagedReads";
    case ImageCase::UnstoredWrites: return "UnstoredWrites";
    }
    return "";
}

// What a family's table needs beyond its run.
struct FamilyCases {
    FamilyRun run;
    uint16_t firmwareType;    // the firmware entry the flips aim at
    uint8_t lackingBit;       // the bit of its type that makes a type the adapter has no region for
    uint16_t bootType;        // a boot code whose expansion-ROM images the copy patches
    uint32_t missingRegion;   // the region a layout override takes away
    bool needsEveryRegion;    // a region not written fails the run
};

struct CaseParam {
    const FamilyCases* family;
    ImageCase kind;
    int shard = 0;
};

inline void PrintTo(const CaseParam& p, std::ostream* os)
{
    *os << p.family->run.name << " " << CaseName(p.kind) << " " << p.shard;
}

inline std::string ParamName(const testing::TestParamInfo<CaseParam>& info)
{
    std::string name = std::string(CaseName(info.param.kind));
    if (info.param.kind == ImageCase::DeviceCallFaults || info.param.kind == ImageCase::DamagedReads ||
        info.param.kind == ImageCase::UnstoredWrites)
        name += std::to_string(info.param.shard);
    return name;
}

constexpr int kFaultShards = 3;
constexpr int kReadShards = 2;
constexpr int kUnstoredShards = 2;  // nothing stored, one byte changed

// Every kind of input, the fault walks in shards.
inline std::vector<CaseParam> AllCases(const FamilyCases& family)
{
    std::vector<CaseParam> out;
    for (ImageCase c : {ImageCase::Good, ImageCase::TableLengthZero, ImageCase::TableLengthShort,
                        ImageCase::TableLengthShortByACardEntry, ImageCase::TableLengthPastTheEnd, ImageCase::TableFlipToALackingType,
                        ImageCase::TableFlipInAnOffset, ImageCase::BootImageBodyFlip, ImageCase::FirmwareFlip,
                        ImageCase::LayoutLacksARegion})
        out.push_back({&family, c, 0});
    for (int s = 0; s < kFaultShards; ++s)
        out.push_back({&family, ImageCase::DeviceCallFaults, s});
    for (int s = 0; s < kReadShards; ++s)
        out.push_back({&family, ImageCase::DamagedReads, s});
    for (int s = 0; s < kUnstoredShards; ++s)
        out.push_back({&family, ImageCase::UnstoredWrites, s});
    return out;
}

inline std::string TypeText(uint32_t type)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", type);
    return text;
}

// One case of a family's table, judged from the flash.
inline void RunImageCase(const CaseParam& p)
{
    const FamilyCases& fc = *p.family;
    const FamilyRun& f = fc.run;
    const std::string where = f.name + " " + CaseName(p.kind);
    const std::optional<ILT_Region_t> firmware = EntryOf(f.image, fc.firmwareType);
    const std::optional<ILT_Region_t> boot = EntryOf(f.image, fc.bootType);
    ASSERT_TRUE(firmware && boot) << where;
    switch (p.kind) {
    case ImageCase::Good: {
        const Outcome& o = Reference(f);
        ASSERT_TRUE(Succeeded(o.status)) << where << ": " << o.status;
        for (uint32_t r : f.imageRegions) {
            EXPECT_EQ(std::count_if(o.writes.begin(), o.writes.end(), [&](const Write& w) { return w.region == r; }),
                      1)
                << where << ": region " << r;
            const Bytes& region = o.after.at(r);
            const std::optional<ILT_Region_t> entry = EntryOf(f.image, static_cast<uint16_t>(r));
            ASSERT_TRUE(entry && region.size() >= entry->Length()) << where << ": region " << r;
            if (std::find(f.tableRegions.begin(), f.tableRegions.end(), r) != f.tableRegions.end()) {
                // A boot code, patched for the adapter, with the layout table behind it.
                EXPECT_TRUE(region[0] == 0x55 && region[1] == 0xAA) << where << ": region " << r;
                EXPECT_TRUE(std::equal(region.begin() + entry->Length(), region.begin() + entry->Length() + 4,
                                       f.image.begin()))
                    << where << ": region " << r;
                continue;
            }
            // The image's component, the rest erased.
            EXPECT_TRUE(std::equal(f.image.begin() + entry->Offset(),
                                   f.image.begin() + entry->Offset() + entry->Length(), region.begin()))
                << where << ": region " << r;
            EXPECT_TRUE(std::all_of(region.begin() + entry->Length(), region.end(), [](uint8_t b) { return b == 0xFF; }))
                << where << ": region " << r;
        }
        EXPECT_FALSE(o.Said("not applied")) << where;
        break;
    }
    case ImageCase::TableLengthZero:
    case ImageCase::TableLengthShort:
    case ImageCase::TableLengthShortByACardEntry:
    case ImageCase::TableLengthPastTheEnd: {
        // Shorter than its header, holding the header and one entry, all but the last card-type
        // entry, or reaching past the file.
        const uint16_t length = p.kind == ImageCase::TableLengthZero    ? 0
                                : p.kind == ImageCase::TableLengthShort ? 64
                                : p.kind == ImageCase::TableLengthShortByACardEntry
                                    ? static_cast<uint16_t>(ILT_Header_GetTableLength(View(f.image)) - 8)
                                    : 0xFFFF;
        Bytes image = WithTableLength(f.image, length);
        // A file longer than any table length ends inside the table.
        const bool cut = p.kind == ImageCase::TableLengthPastTheEnd && image.size() >= length;
        if (cut)
            image.resize(length - 0x100);
        const Outcome o = RunUpdate(f, image);
        ExpectUntouched(o, where);
        if (!cut) {
            EXPECT_TRUE(o.Said("Failed to modify flash image file")) << where;
        }
        break;
    }
    case ImageCase::TableFlipToALackingType: {
        // The table's own checksum is not checked: the entry is a component of another region.
        const uint16_t lacking = static_cast<uint16_t>(fc.firmwareType ^ (1u << fc.lackingBit));
        const Outcome o = RunUpdate(f, Flipped(f.image, EntryField(f.image, fc.firmwareType, 0), fc.lackingBit));
        const Outcome& good = Reference(f);
        EXPECT_EQ(o.after.at(fc.firmwareType), o.before.at(fc.firmwareType)) << where;
        if (fc.needsEveryRegion) {
            EXPECT_FALSE(Succeeded(o.status)) << where;
            ExpectRule(f, o, good, where, true);
        } else {
            EXPECT_TRUE(Succeeded(o.status)) << where << ": " << o.status;
            for (uint32_t r : f.imageRegions) {
                if (r != fc.firmwareType) {
                    EXPECT_TRUE(Same(f, r, o.after.at(r), good.after.at(r), true)) << where << ": region " << r;
                }
            }
            EXPECT_TRUE(o.Said("Image components not applied: region type " + TypeText(lacking) + ".")) << where;
        }
        break;
    }
    case ImageCase::TableFlipInAnOffset: {
        const Outcome o = RunUpdate(f, Flipped(f.image, EntryField(f.image, fc.firmwareType, 6), 4));
        ExpectUntouched(o, where);
        break;
    }
    case ImageCase::BootImageBodyFlip: {
        const Outcome o = RunUpdate(f, Flipped(f.image, boot->Offset() + 0x300, 3));
        ExpectUntouched(o, where);
        break;
    }
    case ImageCase::FirmwareFlip: {
        const Outcome o = RunUpdate(f, Flipped(f.image, firmware->Offset() + firmware->Length() / 2, 0));
        ExpectUntouched(o, where);
        break;
    }
    case ImageCase::LayoutLacksARegion: {
        json adapters = f.adapters;
        adapters[f.adapterIndex]["flash"]["layout"][std::to_string(fc.missingRegion)] = nullptr;
        FamilyRun without = f;
        std::erase(without.imageRegions, fc.missingRegion);
        const Outcome o = RunUpdate(without, f.image, {}, adapters);
        const Outcome& good = Reference(f);
        EXPECT_FALSE(std::any_of(o.writes.begin(), o.writes.end(),
                                 [&](const Write& w) { return w.region == fc.missingRegion; }))
            << where;
        if (fc.needsEveryRegion) {
            EXPECT_FALSE(Succeeded(o.status)) << where;
            ExpectRule(without, o, good, where);
        } else {
            EXPECT_TRUE(Succeeded(o.status)) << where << ": " << o.status;
            ExpectRule(without, o, good, where);
            EXPECT_TRUE(o.Said("Image components not applied: region type " + TypeText(fc.missingRegion) + "."))
                << where;
        }
        break;
    }
    case ImageCase::DeviceCallFaults: WalkCalls(f, {}, "failed", p.shard, kFaultShards); break;
    case ImageCase::DamagedReads:
        WalkCalls(f, {"HXGetOptionRomEx", "HXGetOptionRomOffset"}, "corrupt", p.shard, kReadShards);
        break;
    case ImageCase::UnstoredWrites: WalkUnstoredWrites(f, p.shard); break;
    }
}

}  // namespace flashtest
