// The adapter's VPD region read into keyword entries. Every length taken from the region is held
// to the buffer, and the record keeps at most its 30 entries; more keywords are dropped.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "flash/vnfu/Vnfu.h"

namespace vnfu {

namespace {

constexpr uint8_t kVpdStartTag = 0x82;
constexpr uint8_t kVpdEndTag = 0x78;

size_t FindByte(ImageView vpd, uint8_t byte)
{
    for (size_t i = 0; i < vpd.size(); ++i)
        if (vpd.U8(i) == byte)
            return i;
    return ImageView::npos;
}

// Up to length bytes at offset, ending at a NUL byte or the buffer's end, into a text of N bytes.
template <size_t N>
void CopyField(ImageView vpd, size_t offset, size_t length, char (&text)[N])
{
    size_t n = 0;
    for (; n < length && n + 1 < N && vpd.Contains(offset + n, 1); ++n) {
        const char c = static_cast<char>(vpd.U8(offset + n));
        if (c == 0)
            break;
        text[n] = c;
    }
    text[n] = 0;
}

template <size_t N>
void CopyText(const char* from, char (&text)[N])
{
    size_t n = 0;
    for (; n + 1 < N && from[n] != 0; ++n)
        text[n] = from[n];
    text[n] = 0;
}

VNFUVpdEntry* AddEntry(VNFUVpdInfo* out)
{
    if (out->Count >= kVnfuVpdEntries)
        return nullptr;
    VNFUVpdEntry* entry = &out->Entries[out->Count++];
    std::memset(entry, 0, sizeof *entry);
    return entry;
}

}  // namespace

const char* vnfuGetVpdKeywordDescription(const char* keyword)
{
    static constexpr struct {
        const char* Keyword;
        const char* Description;
    } kDescriptions[] = {
        {"PN", "Part Number"},
        {"00", "Description"},
        {"CC", "Custom Card Identification"},
        {"EC", "Engineering Date Code"},
        {"SN", "Serial Number"},
        {"V0", "Misc. Information"},
        {"V2", "Manufacturing Date Code"},
        {"MN", "Manufacturing Id"},
        {"RV", "Checksum & Reserved"},
        {"V1", "EFI Driver Version"},
        {"V3", "Firmware Version"},
        {"V4", "BIOS Version"},
        {"V5", "FCode Version"},
        {"YA", "Asset Tag"},
        {"RW", "Remaining RW Data"},
        {"RM", "Flash Image Version"},
        {"FF", "Flash Image Version"},
        {"V9", "Flash Image Version"},
        {"FN", "FRU Number"},
        {"FC", "FC Code"},
    };
    if (keyword == nullptr || keyword[0] == 0)
        return "UNKNOWN";
    for (const auto& row : kDescriptions)
        if (row.Keyword[0] == keyword[0] && row.Keyword[1] == keyword[1])
            return row.Description;
    return "UNKNOWN";
}

int vnfuIsVpdKeywordPresent(const VNFUVpdInfo* info, const char* keyword)
{
    if (info == nullptr || keyword == nullptr)
        return 0;
    char wanted[4] = {};
    CopyText(keyword, wanted);
    const size_t count = std::min<size_t>(info->Count, kVnfuVpdEntries);
    for (size_t i = 0; i < count; ++i)
        if (std::memcmp(info->Entries[i].Keyword, wanted, sizeof wanted) == 0)
            return 1;
    return 0;
}

uint32_t vnfuGetVPDInfoFromBuf(ImageView vpd, VNFUVpdInfo* out)
{
    if (out == nullptr)
        return kVnfuFailed;
    if (FindByte(vpd, kVpdStartTag) == ImageView::npos) {
        vnfuLog(kVnfuLogError, "vnfuGetVPDInfoFromBuf() : No start tag found");
        return kVnfuVpdNoTag;
    }
    const size_t endData = FindByte(vpd, kVpdEndTag);
    if (endData == ImageView::npos) {
        vnfuLog(kVnfuLogError, "vnfuGetVPDInfoFromBuf() : No end tag found");
        return kVnfuVpdNoTag;
    }
    vnfuLog(kVnfuLogDebug, "vnfuGetVPDInfoFromBuf() : endData @ %d", static_cast<int>(endData));

    std::memset(out, 0, sizeof *out);
    const size_t idLength = vpd.LE16(1);
    VNFUVpdEntry* id = AddEntry(out);
    CopyText("00", id->Keyword);
    CopyField(vpd, 3, std::min<size_t>(idLength, 255), id->Data);
    CopyText("Description", id->Description);
    vnfuLog(kVnfuLogDebug, "vnfuGetVPDInfoFromBuf: Tag:00, Field:%s", id->Data);

    const size_t roLength = vpd.LE16(idLength + 4);
    const size_t roEnd = idLength + 6 + roLength;
    size_t at = idLength + 6;
    vnfuLog(kVnfuLogDebug, "vnfuGetVPDInfoFromBuf: vpdBuffer[indx]=0x%x, indx=%d, endData=%d", vpd.U8(at),
            static_cast<int>(at), static_cast<int>(endData));
    while (at < roEnd && vpd.Contains(at, 3) && vpd.U8(at) != kVpdEndTag) {
        char keyword[4] = {static_cast<char>(vpd.U8(at)), static_cast<char>(vpd.U8(at + 1)), 0, 0};
        const size_t length = vpd.U8(at + 2);
        char data[sizeof(VNFUVpdEntry::Data)];
        CopyField(vpd, at + 3, length, data);
        at += 3 + length;
        vnfuLog(kVnfuLogDebug, "vnfuGetVPDInfoFromBuf: i=%d len=%d Tag:%s, Field:%s", static_cast<int>(at),
                static_cast<int>(length), keyword, data);
        if (VNFUVpdEntry* entry = AddEntry(out)) {
            std::memcpy(entry->Keyword, keyword, sizeof keyword);
            CopyText(data, entry->Data);
            CopyText(vnfuGetVpdKeywordDescription(keyword), entry->Description);
        }
        vnfuLog(kVnfuLogDebug, "vnfuGetVPDInfoFromBuf: vpdBuffer[indx]=0x%x, indx=%d, endData=%d", vpd.U8(at),
                static_cast<int>(at), static_cast<int>(endData));
    }

    // Without a flash image version keyword, the first "V" keyword holding "FFVaa.bb.cc" gives one.
    if (!vnfuIsVpdKeywordPresent(out, "RM") && !vnfuIsVpdKeywordPresent(out, "V9")) {
        for (uint32_t i = 0; i < out->Count; ++i) {
            const VNFUVpdEntry& from = out->Entries[i];
            const std::string_view data(from.Data);
            if (from.Keyword[0] != 'V' || !data.starts_with("FFV"))
                continue;
            // Characters 3-4, 6-7 and 9-10; a shorter text gives what it holds of them.
            char trimmed[7] = {};
            size_t n = 0;
            for (size_t position : {3, 4, 6, 7, 9, 10}) {
                if (position >= data.size())
                    break;
                trimmed[n++] = data[position];
            }
            vnfuLog(kVnfuLogDebug, "vnfuGetVPDInfoFromBuf: ThisTag=%s, BeforeStr=%s, TrimStr=%s", from.Keyword,
                    from.Data, trimmed);
            if (VNFUVpdEntry* rm = AddEntry(out)) {
                CopyText("RM", rm->Keyword);
                CopyText(trimmed, rm->Data);
                CopyText("Flash Image Version", rm->Description);
            }
            break;
        }
    }

    vnfuLog(kVnfuLogDebug, "vnfuGetVPDInfoFromBuf: Num VPD Entries Total=%d", static_cast<int>(out->Count));
    for (uint32_t i = 0; i < out->Count; ++i)
        vnfuLog(kVnfuLogDebug, "Tag: %.3s=Descripion: %sData: %s \n", out->Entries[i].Keyword,
                out->Entries[i].Description, out->Entries[i].Data);
    return kVnfuOk;
}

}  // namespace vnfu
