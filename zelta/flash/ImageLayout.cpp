// The image layout table: accessors, validation, card types, time stamp and word sums.
#include "flash/ImageLayout.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

#include "CoreLog.h"
#include "winplat/winplat.h"

namespace {

constexpr uint16_t kMakerVendorId = 0xF72A;

// Card-type entries of these devices take 0xFFFF in ssvid or ssdid as "any".
constexpr uint16_t kWildcardCardDevices[] = {0xB753, 0xB756, 0xB793, 0xB796};

// Region types whose components suit every chip revision.
constexpr uint16_t kAnyRevisionTypes[] = {0,   1,   7,   17,  19,  20,  22,  46,  79,  102, 114,
                                          115, 149, 150, 158, 162, 164, 186, 207, 209, 210, 211,
                                          212, 214, 225, 229, 257, 258, 259, 268, 270, 272, 274};

// Region types whose chip-revision rule each family's header validation checks, in order. The
// T5R list names 116 or 151 at the place marked kT5RFirmwareSlot, by the adapter's revision.
constexpr uint16_t kT5RFirmwareSlot = 0xFFFF;
constexpr uint16_t kT5RRegions[] = {7, 79, 46, 112, 114, 115, kT5RFirmwareSlot, 129};
constexpr uint16_t kTorvaRegions[] = {7, 46, 162, 79, 112, 114, 115, 164, 1, 151, 129, 20, 22};
constexpr uint16_t kOmbraRegions[] = {46, 162, 79, 112, 114, 115, 177, 163, 151, 129};
constexpr uint16_t kTwoSetRegions[] = {158, 7, 211, 209, 103, 1, 149, 150, 20, 22, 212, 214};

enum class Family { T5R, Torva, Ombra, Tamso, Turo };

struct FamilyRules {
    const char* name;
    std::span<const uint16_t> regions;
    bool revisionZeroSkips;  // an adapter revision of 0 skips the version and revision steps
};

const FamilyRules& RulesOf(Family family)
{
    static const FamilyRules kRules[] = {
        {"ValidateILTImageHeader", kT5RRegions, true},
        {"ValidateTorvaILTImageHeader", kTorvaRegions, false},
        {"ValidateOmbraILTImageHeader", kOmbraRegions, false},
        {"ValidateTamsoILTImageHeader", kTwoSetRegions, false},
        {"ValidateTuroILTImageHeader", kTwoSetRegions, false},
    };
    return kRules[static_cast<int>(family)];
}

bool Contains(std::span<const uint16_t> list, uint16_t value)
{
    for (uint16_t item : list)
        if (item == value)
            return true;
    return false;
}

std::optional<ILT_Header_t> Header(ImageView table)
{
    ILT_Header_t header;
    if (!table.ReadRecord(0, header))
        return std::nullopt;
    return header;
}

uint16_t ResolveRegion(uint16_t code, uint16_t chipRev)
{
    return code == kT5RFirmwareSlot ? (chipRev == 0x54 ? 116 : 151) : code;
}


// The card-type lists in order; stops at a list that does not lie inside the buffer.
template <class Callback>
void ForEachCardList(ImageView table, Callback&& callback)
{
    const uint32_t count = ILT_CardTypeHeader_GetNumOfLists(table);
    size_t at = (size_t{ILT_Header_GetNumOfRegionEntries(table)} + 1) * kIltEntrySize + sizeof(ILT_CardTypeHeader_t);
    for (uint32_t k = 0; k < count; ++k) {
        CardTypeListView list{};
        if (!table.ReadRecord(at, list.header)) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "ILT card-type list %u lies outside the image", k);
            return;
        }
        const size_t length = size_t{list.header.noEntriesInList} * sizeof(ILT_CardTypeList_Entry_t);
        list.entries = table.Sub(at + sizeof(ILT_CardTypeList_t), length);
        if (length != 0 && list.entries.empty()) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "ILT card-type list %u entries lie outside the image", k);
            return;
        }
        if (!callback(k, count, list))
            return;
        at += sizeof(ILT_CardTypeList_t) + length;
    }
}

using CompareFn = uint32_t (*)(const ILT_CardTypeList_Entry_t&, uint16_t, uint16_t);

bool ListHasMatch(const CardTypeListView& list, CompareFn compare, uint16_t ssdid, uint16_t ssvid)
{
    for (uint32_t i = 0; i < list.header.noEntriesInList; ++i)
        if (compare(list.Entry(i), ssdid, ssvid) != 0)
            return true;
    return false;
}

uint16_t MyCardType(ImageView table, CompareFn compare, uint16_t ssdid, uint16_t ssvid)
{
    uint16_t found = kNoCardType;
    ForEachCardList(table, [&](uint32_t, uint32_t count, const CardTypeListView& list) {
        if (list.header.cardType == 0 && count > 1)
            return true;
        if (ListHasMatch(list, compare, ssdid, ssvid)) {
            found = list.header.cardType;
            return false;
        }
        return true;
    });
    return found;
}

uint32_t ValidateChipRevisions(Family family, ImageView table, uint16_t chipRev)
{
    const FamilyRules& rules = RulesOf(family);
    for (uint16_t code : rules.regions) {
        const uint16_t type = ResolveRegion(code, chipRev);
        bool seen = false;
        bool selected = false;
        const bool readable = ForEachRegion(table, [&](const ILT_Region_t& entry) {
            if (entry.regionType != type || selected)
                return true;
            seen = true;
            if (ValidateImageChipRevision(&entry, chipRev) == 0) {
                selected = true;
                DebugLogMessage(LOG_LEVEL_DEBUG, "%s: region 0x%X selected (chip revision 0x%X)", rules.name, type,
                                entry.chipRev);
            }
            return true;
        });
        if (!readable) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "Unable to read ILT from MBI image file!");
            return kIltUnreadableEntry;
        }
        if (seen && !selected) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateImageChipRevision failed with status=%d",
                            static_cast<int>(kIltChipRevision));
            return kIltChipRevision;
        }
    }
    return kIltStatusOk;
}

uint32_t ValidateHeader(Family family, uint16_t ssdid, uint16_t ssvid, ImageView table, uint16_t chipRev)
{
    const FamilyRules& rules = RulesOf(family);
    if (table.size() < sizeof(ILT_Header_t)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Image buffer too small", rules.name);
        return kIltNoCardType;
    }
    if (ILT_Header_CompareSignature(table) == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: ILT signature not match!", rules.name);
        return kIltBadSignature;
    }
    if (!(rules.revisionZeroSkips && chipRev == 0)) {
        if (ILT_Header_IsTableVersionMatched(table, kIltMaxTableVersion) == 0) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "%s: ILT table version not match!", rules.name);
            return kIltBadVersion;
        }
        const uint32_t status = ValidateChipRevisions(family, table, chipRev);
        if (status != kIltStatusOk)
            return status;
    }
    if (SearchSignatureInDefaultCardList(table, ssdid, ssvid) == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: No matching card type (Signature not OK)", rules.name);
        return kIltNoCardType;
    }
    if (ILT_CardTypeList_GetMyCardTypeFromCardList(table, ssdid, ssvid) == kNoCardType) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: No matching card type!", rules.name);
        return kIltNoCardType;
    }
    return kIltStatusOk;
}

uint32_t ValidateSequence(const char* name, ImageView table, const uint32_t* sequence, uint16_t size, bool count)
{
    if (!table.present())
        return kIltStatusOk;
    if (ILT_Header_CompareSignature(table) == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: ILT signature not match!", name);
        return kIltBadSignature;
    }
    if (ILT_Header_IsTableVersionMatched(table, kIltMaxTableVersion) == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: ILT table version not match!", name);
        return kIltBadVersion;
    }
    if (count && size >= 2 && sequence != nullptr) {
        int matched = 0;
        for (uint16_t s = 0; s + 1 < size; ++s) {
            const uint16_t code = static_cast<uint16_t>(sequence[s]);
            ForEachRegion(table, [&](const ILT_Region_t& entry) {
                if (entry.regionType != code)
                    return true;
                ++matched;
                return false;
            });
        }
        DebugLogMessage(LOG_LEVEL_DEBUG, "numberOfMatchedRegion=%d, max seq size=%d", matched, size);
    }
    return kIltStatusOk;
}

void FillRegionList(const char* name, uint32_t* list, uint32_t capacity, std::initializer_list<uint16_t> codes)
{
    if (list == nullptr)
        return;
    std::memset(list, 0, sizeof(uint32_t) * capacity);
    uint32_t i = 0;
    for (uint16_t code : codes) {
        if (i == capacity)
            break;
        list[i++] = code;
    }
    for (uint32_t k = 0; k < i; ++k)
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: [%u] = %u", name, k, list[k]);
}

}  // namespace

ILT_CardTypeList_Entry_t CardTypeListView::Entry(uint32_t index) const
{
    ILT_CardTypeList_Entry_t entry{};
    entries.ReadRecord(size_t{index} * sizeof(entry), entry);
    return entry;
}

uint32_t ILT_Header_CompareSignature(ImageView table)
{
    return table.Equals(0, "VFIM") || table.Equals(0, "VILT") ? 1 : 0;
}

uint16_t ILT_Header_GetTableVersion(ImageView table) { return table.LE16(offsetof(ILT_Header_t, tableVersion)); }
uint16_t ILT_Header_GetTableLength(ImageView table) { return table.LE16(offsetof(ILT_Header_t, tableLength)); }
uint16_t ILT_Header_GetTableChecksum(ImageView table) { return table.LE16(offsetof(ILT_Header_t, tableChecksum)); }
uint16_t ILT_Header_GetNumOfRegionEntries(ImageView table)
{
    return table.LE16(offsetof(ILT_Header_t, numberOfRegions));
}

uint32_t ILT_Header_IsTableVersionMatched(ImageView table, uint16_t maxVersion)
{
    return ILT_Header_GetTableVersion(table) <= maxVersion ? 1 : 0;
}

char* ILT_Header_GetImageVersionString(ImageView table, char* text, size_t size)
{
    if (text == nullptr || size == 0)
        return text;
    const std::optional<ILT_Header_t> header = Header(table);
    if (!header) {
        text[0] = '\0';
        return text;
    }
    std::snprintf(text, size, "%02d.%02d.%02d", header->mbiVersion[0], header->mbiVersion[1], header->mbiVersion[2]);
    return text;
}

void ILT_Header_GetImageVersionDigits(ImageView table, char* text)
{
    if (text == nullptr)
        return;
    const std::optional<ILT_Header_t> header = Header(table);
    for (int i = 0; i < 3; ++i) {
        const unsigned value = header ? header->mbiVersion[i] % 100u : 0u;
        text[2 * i] = static_cast<char>('0' + value / 10);
        text[2 * i + 1] = static_cast<char>('0' + value % 10);
    }
}

std::optional<ILT_Region_t> ILT_Region_GetRegionByIndex(ImageView table, int16_t index)
{
    const int32_t last = static_cast<int32_t>(ILT_Header_GetNumOfRegionEntries(table)) - 2;
    if (index < 0 || index > last) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ILT_Region_GetRegionByIndex: invalid index %d", index);
        return std::nullopt;
    }
    ILT_Region_t entry;
    if (!table.ReadRecord((size_t(index) + 1) * kIltEntrySize, entry)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ILT_Region_GetRegionByIndex: entry %d lies outside the image", index);
        return std::nullopt;
    }
    return entry;
}

std::optional<ILT_Timestamp_t> ILT_Header_GetTimestamp(ImageView table)
{
    ILT_Timestamp_t stamp;
    if (!table.ReadRecord(size_t{ILT_Header_GetNumOfRegionEntries(table)} * kIltEntrySize, stamp))
        return std::nullopt;
    return stamp;
}

uint16_t ILT_CardTypeHeader_GetNumOfLists(ImageView table)
{
    return table.LE16((size_t{ILT_Header_GetNumOfRegionEntries(table)} + 1) * kIltEntrySize);
}

std::optional<CardTypeListView> ILT_CardTypeHeader_GetList(ImageView table, uint16_t index)
{
    std::optional<CardTypeListView> found;
    ForEachCardList(table, [&](uint32_t k, uint32_t, const CardTypeListView& list) {
        if (k != index)
            return true;
        found = list;
        return false;
    });
    return found;
}

ImageView GetImageComponent(ImageView image, const ILT_Region_t& entry)
{
    return image.Sub(entry.Offset(), entry.Length());
}

int32_t GetSpecificImageComponentInBuffer(void* dest, size_t destSize, ImageView image, const ILT_Region_t* entry)
{
    if (entry == nullptr)
        return -1;
    if (!image.Copy(entry->Offset(), entry->Length(), dest, destSize)) {
        DebugLogMessage(LOG_LEVEL_DEBUG,
                        "GetSpecificImageComponentInBuffer: component 0x%X (offset 0x%X, length 0x%X) refused",
                        entry->regionType, entry->Offset(), entry->Length());
        return -1;
    }
    return 0;
}

uint8_t GetVersionByte0(uint32_t word) { return static_cast<uint8_t>(word); }
uint8_t GetVersionByte1(uint32_t word) { return static_cast<uint8_t>(word >> 8); }
uint8_t GetVersionByte2(uint32_t word) { return static_cast<uint8_t>(word >> 16); }
uint8_t GetVersionByte3(uint32_t word) { return static_cast<uint8_t>(word >> 24); }

uint32_t ValidateILTImageHeader(uint16_t ssdid, uint16_t ssvid, ImageView table, uint16_t chipRev)
{
    return ValidateHeader(Family::T5R, ssdid, ssvid, table, chipRev);
}
uint32_t ValidateTorvaILTImageHeader(uint16_t ssdid, uint16_t ssvid, ImageView table, uint16_t chipRev)
{
    return ValidateHeader(Family::Torva, ssdid, ssvid, table, chipRev);
}
uint32_t ValidateOmbraILTImageHeader(uint16_t ssdid, uint16_t ssvid, ImageView table, uint16_t chipRev)
{
    return ValidateHeader(Family::Ombra, ssdid, ssvid, table, chipRev);
}
uint32_t ValidateTamsoILTImageHeader(uint16_t ssdid, uint16_t ssvid, ImageView table, uint16_t chipRev)
{
    return ValidateHeader(Family::Tamso, ssdid, ssvid, table, chipRev);
}
uint32_t ValidateTuroILTImageHeader(uint16_t ssdid, uint16_t ssvid, ImageView table, uint16_t chipRev)
{
    return ValidateHeader(Family::Turo, ssdid, ssvid, table, chipRev);
}

uint32_t ValidateILTImageRegionsToUpdate(ImageView table, const uint32_t* sequence, uint16_t size, uint16_t chipRev)
{
    return ValidateSequence("ValidateILTImageRegionsToUpdate", table, sequence, size, chipRev != 0);
}
uint32_t ValidateTorvaILTImageRegionsToUpdate(ImageView table, const uint32_t* sequence, uint16_t size, uint16_t)
{
    return ValidateSequence("ValidateTorvaILTImageRegionsToUpdate", table, sequence, size, true);
}
uint32_t ValidateOmbraILTImageRegionsToUpdate(ImageView table, const uint32_t* sequence, uint16_t size, uint16_t)
{
    return ValidateSequence("ValidateOmbraILTImageRegionsToUpdate", table, sequence, size, true);
}
uint32_t ValidateTamsoILTImageRegionsToUpdate(ImageView table, const uint32_t* sequence, uint16_t size, uint16_t)
{
    return ValidateSequence("ValidateTamsoILTImageRegionsToUpdate", table, sequence, size, true);
}
uint32_t ValidateTuroILTImageRegionsToUpdate(ImageView table, const uint32_t* sequence, uint16_t size, uint16_t)
{
    return ValidateSequence("ValidateTuroILTImageRegionsToUpdate", table, sequence, size, true);
}

void ILT_InitT5RRegionsToUpdate(uint32_t* list, uint32_t capacity, uint16_t chipRev)
{
    FillRegionList("ILT_InitT5RRegionsToUpdate", list, capacity,
                   {7, 79, 46, 112, 114, 115, ResolveRegion(kT5RFirmwareSlot, chipRev), 129});
}
void ILT_InitTorvaRegionsToUpdate(uint32_t* list, uint32_t capacity)
{
    FillRegionList("ILT_InitTorvaRegionsToUpdate", list, capacity,
                   {7, 46, 162, 79, 112, 114, 115, 164, 1, 151, 129, 20, 22});
}
void ILT_InitOmbraRegionsToUpdate(uint32_t* list, uint32_t capacity)
{
    FillRegionList("ILT_InitOmbraRegionsToUpdate", list, capacity, {46, 162, 79, 112, 114, 115, 177, 163, 151, 129});
}
void ILT_InitTamsoSecuredOnlineRegionsToUpdate(uint32_t* list, uint32_t capacity)
{
    FillRegionList("ILT_InitTamsoSecuredOnlineRegionsToUpdate", list, capacity,
                   {158, 7, 211, 209, 103, 1, 149, 150, 20, 22, 212, 214});
}
void ILT_InitTuroOnlineRegionsToUpdate(uint32_t* list, uint32_t capacity)
{
    FillRegionList("ILT_InitTuroOnlineRegionsToUpdate", list, capacity,
                   {158, 7, 211, 209, 103, 1, 149, 150, 20, 22, 212, 214});
}

uint32_t ILT_CardTypeList_CompareSignature(const ILT_CardTypeList_Entry_t& entry, uint16_t ssdid, uint16_t ssvid)
{
    bool wildcard = false;
    if (entry.vendorID == kMakerVendorId)
        for (uint16_t device : kWildcardCardDevices)
            wildcard = wildcard || entry.deviceID == device;
    if (wildcard)
        return (entry.ssdid == 0xFFFF || entry.ssdid == ssdid) && (entry.ssvid == 0xFFFF || entry.ssvid == ssvid) ? 1
                                                                                                                  : 0;
    return entry.ssdid == ssdid && entry.ssvid == ssvid ? 1 : 0;
}

uint32_t ILT_TorvaCardTypeList_CompareSignature(const ILT_CardTypeList_Entry_t& entry, uint16_t ssdid, uint16_t ssvid)
{
    return entry.ssdid == ssdid && entry.ssvid == ssvid ? 1 : 0;
}

uint32_t SearchSignatureInDefaultCardList(ImageView table, uint16_t ssdid, uint16_t ssvid)
{
    uint32_t found = 0;
    ForEachCardList(table, [&](uint32_t, uint32_t, const CardTypeListView& list) {
        if (list.header.cardType == 0 && ListHasMatch(list, ILT_CardTypeList_CompareSignature, ssdid, ssvid))
            found = 1;
        return found == 0;
    });
    return found;
}

uint16_t ILT_CardTypeList_GetMyCardTypeFromCardList(ImageView table, uint16_t ssdid, uint16_t ssvid)
{
    return MyCardType(table, ILT_CardTypeList_CompareSignature, ssdid, ssvid);
}

uint16_t ILT_T5RCardTypeList_GetMyCardTypeFromCardList(ImageView table, uint16_t ssdid, uint16_t ssvid)
{
    return MyCardType(table, ILT_CardTypeList_CompareSignature, ssdid, ssvid);
}

uint16_t ILT_TorvaCardTypeList_GetMyCardTypeFromCardList(ImageView table, uint16_t ssdid, uint16_t ssvid)
{
    if (!table.present())
        return kNoCardType;
    return MyCardType(table, ILT_TorvaCardTypeList_CompareSignature, ssdid, ssvid);
}

uint32_t CardTypeComapre(uint16_t mask, uint16_t cardType)
{
    mask &= 0x7FFF;
    cardType &= 0x7FFF;
    if (mask == 0)
        return 1;
    return (mask & cardType) != 0 ? 1 : 0;
}

uint32_t IsImageChipRevMatched(uint16_t adapterChipRev, uint16_t entryChipRev)
{
    return entryChipRev == 0 || entryChipRev == adapterChipRev ? 1 : 0;
}

namespace {

int16_t CountImages(ImageView table, uint16_t cardType, const uint16_t* chipRev)
{
    if ((cardType & 0x8000) != 0)
        cardType = 0;
    int16_t count = 0;
    ForEachRegion(table, [&](const ILT_Region_t& entry) {
        if (CardTypeComapre(entry.swapModeCardType, cardType) != 0 &&
            (chipRev == nullptr || IsImageChipRevMatched(*chipRev, entry.chipRev) != 0))
            ++count;
        return true;
    });
    return count;
}

}  // namespace

int16_t HowManyImagesForCardType(ImageView table, uint16_t cardType) { return CountImages(table, cardType, nullptr); }

int16_t HowManyImagesForCardTypeGeneric(ImageView table, uint16_t cardType, uint16_t chipRev)
{
    return CountImages(table, cardType, &chipRev);
}

int32_t ValidateImageChipRevision(const ILT_Region_t* entry, uint16_t chipRev)
{
    if (entry == nullptr)
        return -3;
    const uint16_t type = entry->regionType;
    const uint16_t rev = entry->chipRev;
    if (Contains(kAnyRevisionTypes, type))
        return 0;
    switch (type) {
    case 112:
        if (rev == 0)
            return 0;
        if (chipRev == 0)
            return -12;
        return rev == chipRev ? 0 : -3;
    case 116:
        if (chipRev == 0x54)
            return rev == 0 || rev == 0x54 ? 0 : -13;
        return rev == 0 ? -13 : -3;
    case 151:
        if (rev == 0)
            return 0;
        if (chipRev < 0x58)
            return -13;
        return rev == chipRev ? 0 : -3;
    case 163:
        return rev == 0 ? 0 : -16;
    case 177:
        return rev == 0 ? 0 : -15;
    default:
        return -3;
    }
}

uint32_t ValidateILTRegionLen(ImageView table, uint32_t regionCode, uint32_t flashRegionSize)
{
    uint32_t status = kIltStatusOk;
    if (!table.present())
        return status;
    ForEachRegion(table, [&](const ILT_Region_t& entry) {
        if (entry.regionType != regionCode)
            return true;
        if (flashRegionSize < entry.Length()) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateILTRegionLen: Incorrect region size!!!");
            status = kIltRegionTooLong;
        }
        return false;
    });
    return status;
}

uint32_t UdpateTimeStamp(MutableImageView dest, ImageView source)
{
    if (!dest.present() || !source.present())
        return 0;
    const uint16_t length = ILT_Header_GetTableLength(source);
    if (length < sizeof(ILT_Header_t) || !source.Contains(0, length) || !dest.Contains(0, length)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "UdpateTimeStamp: table length %u does not fit the image", length);
        return 0;
    }
    dest.Write(0, source.data(), length);
    const MutableImageView table = dest.Sub(0, length);

    const size_t at = size_t{ILT_Header_GetNumOfRegionEntries(table)} * kIltEntrySize;
    ILT_Timestamp_t stamp;
    if (table.ReadRecord(at, stamp)) {
        WinSystemTime now{};
        WinGetLocalTime(&now);
        stamp.year = now.Year;
        stamp.month = static_cast<uint8_t>(now.Month);
        stamp.day = static_cast<uint8_t>(now.Day);
        stamp.hour = static_cast<uint8_t>(now.Hour);
        stamp.minute = static_cast<uint8_t>(now.Minute);
        stamp.zero = 0;
        stamp.marker = 0x14;
        table.WriteRecord(at, stamp);
    } else {
        DebugLogMessage(LOG_LEVEL_DEBUG, "UdpateTimeStamp: time stamp lies outside the table");
    }
    table.PutLE16(offsetof(ILT_Header_t, tableChecksum), 0);
    table.PutLE16(offsetof(ILT_Header_t, tableChecksum), CalculateChksum(table, length / 2u));
    return 1;
}

size_t ILT_TableExtent(ImageView table)
{
    size_t at = (size_t{ILT_Header_GetNumOfRegionEntries(table)} + 1) * kIltEntrySize + sizeof(ILT_CardTypeHeader_t);
    if (!table.Contains(0, at))
        return 0;
    const uint32_t count = ILT_CardTypeHeader_GetNumOfLists(table);
    for (uint32_t k = 0; k < count; ++k) {
        ILT_CardTypeList_t list;
        if (!table.ReadRecord(at, list))
            return 0;
        at += sizeof list + size_t{list.noEntriesInList} * sizeof(ILT_CardTypeList_Entry_t);
        if (!table.Contains(0, at))
            return 0;
    }
    return at;
}

uint16_t HLPR_Sum16(ImageView words, uint32_t count)
{
    uint16_t sum = 0;
    for (uint32_t i = 0; i < count && words.Contains(size_t{i} * 2, 2); ++i)
        sum = static_cast<uint16_t>(sum + words.LE16(size_t{i} * 2));
    return static_cast<uint16_t>(~sum);
}

uint16_t CalculateChksum(ImageView words, uint32_t count)
{
    if (!words.present() || count == 0)
        return 0;
    return HLPR_Sum16(words, count);
}

uint32_t HLPR_Sum32(ImageView dwords, uint32_t count)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count && dwords.Contains(size_t{i} * 4, 4); ++i)
        sum += dwords.LE32(size_t{i} * 4);
    return 0u - sum;
}

uint32_t ValidateFLTLocator(ImageView fltds)
{
    if (!fltds.present())
        return 0;
    if (!fltds.Equals(0, "VFLT")) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateFLTLocator: Signature Match Failed!");
        return 0;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateFLTLocator: checksum 0x%04X", CalculateChksum(fltds.Sub(0, 16), 8));
    DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateFLTLocator: FLTDS OK!");
    return 1;
}

uint16_t GetFlashLayoutVersion(ImageView flt)
{
    FLT_Header_t header;
    if (!flt.ReadRecord(0, header))
        return 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetFlashLayoutVersion: version 0x%X length %u checksum 0x%X (computed 0x%X)",
                    header.version, header.length, header.checksum,
                    CalculateChksum(flt, (uint32_t{header.length} + 24) / 2));
    return header.version;
}
