// An adapter's VPD turned into display lines, one per understood item. Every length read from
// the VPD is bounded by the buffer: a damaged or cut VPD yields fewer lines, never a read past it.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/OnExit.h"
#include "core/ProviderLists.h"
#include "core/TextHelpers.h"

namespace {

constexpr uint8_t kEndTag = 0x78;
constexpr uint8_t kReadOnlyArea = 0x90;
constexpr uint8_t kWritableArea = 0x91;
constexpr uint8_t kIdentifier = 0x82;
constexpr uint32_t kItemHead = 3;
constexpr std::size_t kLineRoom = 255;  // 254 characters and the terminator

enum class Data { Plain, Trimmed, Digits, FirstByte };

struct Keyword {
    char key[3];
    const char* label;
    Data data;
};

constexpr Keyword kKeywords[] = {
    {"RW", "Remaining RW Data", Data::FirstByte},
    {"PN", "Part Number", Data::Plain},
    {"EC", "Engineering Date Code", Data::Plain},
    {"CC", "Custom Card Identification", Data::Plain},
    {"SN", "Serial Number", Data::Plain},
    {"V0", "Misc. Information", Data::Plain},
    {"V2", "Manufacturing Date Code", Data::Plain},
    {"MN", "Manufacturing Id", Data::Plain},
    {"V1", "EFI Driver Version", Data::Trimmed},
    {"V3", "Firmware Version", Data::Trimmed},
    {"V4", "BIOS Version", Data::Trimmed},
    {"V5", "FCode Version", Data::Trimmed},
    {"VV", "Flash Image Version (Brix)", Data::Digits},
    {"RM", "Flash Image Version", Data::Trimmed},
    {"V9", "Flash Image Version", Data::Trimmed},
    {"FC", "FC Code", Data::Plain},
    {"FN", "Fru Number", Data::Plain},
    {"YA", "Asset Tag", Data::Plain},
};

char* Duplicate(const char* line, int length)
{
    if (length <= 0)
        return nullptr;
    auto* copy = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
    if (copy != nullptr)
        std::memcpy(copy, line, static_cast<std::size_t>(length) + 1);
    return copy;
}

// label padded to 31 characters, ": " and at most length bytes of text.
char* Line(const char* label, const char* text, std::size_t length)
{
    char line[kLineRoom];
    const int written = std::snprintf(line, sizeof line, "%-31s: %.*s", label, static_cast<int>(length), text);
    return Duplicate(line, written < 0 ? 0 : static_cast<int>(std::strlen(line)));
}

}  // namespace

char* TSLY_FC_PRVDR_ParseVpdField(const char* item, const uint8_t* data, uint32_t length)
{
    if (item == nullptr)
        return nullptr;
    const auto tag = static_cast<uint8_t>(item[0]);
    if (tag == kWritableArea)
        return Line("VPD-W Tag", "", 0);
    if (data == nullptr)
        return nullptr;
    const char* text = reinterpret_cast<const char*>(data);
    if (tag == kIdentifier)
        return Line("Product Identifier", text, length);
    for (const Keyword& k : kKeywords) {
        if (item[0] != k.key[0] || item[1] != k.key[1])
            continue;
        switch (k.data) {
        case Data::Plain:
            return Line(k.label, text, length);
        case Data::FirstByte: {
            if (length == 0)
                return nullptr;
            char value[3];
            std::snprintf(value, sizeof value, "%02X", data[0]);
            return Line(k.label, value, 2);
        }
        case Data::Trimmed: {
            char value[256] = {};
            std::memcpy(value, text, length < 255 ? length : 255);
            TSLY_FC_PRVDR_TrimTrailing(value);  // trailing blanks, then the leading ones
            return Line(k.label, value, std::strlen(value));
        }
        case Data::Digits: {
            char value[130] = {};
            std::size_t used = 0;
            for (uint32_t i = 0; i < length && i < 127; ++i)
                if (std::isdigit(data[i]) != 0)
                    value[used++] = static_cast<char>(data[i]);
            value[used++] = '\n';
            return Line(k.label, value, used);
        }
        }
    }
    return nullptr;
}

char** TSLY_FC_PRVDR_GetVpdInfo(const uint8_t* vpd, uint32_t length, uint32_t* count)
{
    if (count != nullptr)
        *count = 0;
    if (vpd == nullptr || count == nullptr)
        return nullptr;
    // Handed out only when whole.
    char** lines = nullptr;
    uint32_t made = 0;
    const TSLY_OnExit freeLines([&] { TSLY_FC_PRVDR_FreeVpdInfo(lines, made); });
    for (uint32_t at = 0; at < length && vpd[at] != kEndTag;) {
        const uint8_t tag = vpd[at];
        const uint32_t left = length - at;
        uint32_t dataLength = 0;
        uint32_t step = kItemHead;
        if (tag == kIdentifier) {
            if (left < kItemHead)
                break;
            dataLength = static_cast<uint32_t>(vpd[at + 1]) | static_cast<uint32_t>(vpd[at + 2]) << 8;
            step += dataLength;
        } else if (tag != kReadOnlyArea && tag != kWritableArea && tag != 0) {
            if (left < kItemHead)
                break;
            dataLength = vpd[at + 2];
            step += dataLength;
        }
        // An item that claims more than the buffer holds shows only what is there.
        if (dataLength > 0 && dataLength > left - kItemHead)
            dataLength = left - kItemHead;
        char* line = nullptr;
        if (tag != kReadOnlyArea && tag != 0)
            line = TSLY_FC_PRVDR_ParseVpdField(reinterpret_cast<const char*>(vpd + at),
                                               left >= kItemHead ? vpd + at + kItemHead : vpd + at, dataLength);
        if (line != nullptr) {
            auto** grown = static_cast<char**>(std::realloc(lines, (made + 1) * sizeof(char*)));
            if (grown == nullptr) {
                std::free(line);
                return nullptr;
            }
            lines = grown;
            lines[made++] = line;
        }
        if (step >= left)
            break;
        at += step;
    }
    *count = made;
    return std::exchange(lines, nullptr);
}

void TSLY_FC_PRVDR_FreeVpdInfo(char** lines, uint32_t count)
{
    if (lines == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
        std::free(lines[i]);
    std::free(lines);
}
