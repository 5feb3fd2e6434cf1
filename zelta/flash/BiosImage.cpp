// Legacy BIOS image routines.
#include "flash/BiosImage.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <strings.h>

#include "CoreLog.h"

namespace {

constexpr size_t kHardwareTypeAt = 9;
constexpr size_t kAdapterCodeAt = 20;
constexpr size_t kSsvidAt = 32;
constexpr size_t kDeviceIdAt = 42;
constexpr size_t kCommonMarkAt = 64;
constexpr size_t kModelAt = 68;
constexpr size_t kModelLength = 18;
constexpr size_t kFieldsEnd = 87;  // the model field and its 0 at 86

// Which adapter type codes of a common image a hardware type accepts.
enum class Accept { Only, AllBut, Any };

struct CodeRule {
    std::initializer_list<std::string_view> texts;
    bool wholeText;
    Accept accept;
    std::initializer_list<uint8_t> codes;
    bool logsInvalidSsid;
};

#define VN_OLD_CODES 29, 31, 32, 33, 34, 37, 40, 41

const std::initializer_list<CodeRule>& CodeRules()
{
    static const std::initializer_list<CodeRule> kRules = {
        {{"C098S", "C098s"}, true, Accept::Only, {33}, false},
        {{"C098"}, true, Accept::Only, {29, 31}, false},
        {{"C0"}, false, Accept::AllBut, {31, 32}, false},
        {{"C3", "D3"}, false, Accept::AllBut, {29, 31, 32, 33, 49}, false},
        {{"E0"}, false, Accept::Only, {31, 32}, false},
        {{"C8"}, false, Accept::AllBut, {VN_OLD_CODES, 49}, false},
        {{"B3"}, false, Accept::AllBut, {VN_OLD_CODES}, false},
        {{"B756"}, false, Accept::AllBut, {VN_OLD_CODES, 47, 49}, false},
        {{"B796", "B798"}, false, Accept::AllBut, {VN_OLD_CODES, 47, 49, 50}, true},
        {{"C766", "B766", "B768"}, false, Accept::Any, {}, false},
        {{"B786", "B785", "B788"}, false, Accept::AllBut, {VN_OLD_CODES, 47, 49, 50, 51, 64}, true},
        {{"C726", "C926", "C526", "C026", "C126", "C626", "C506", "C206", "C7A6", "C9A6", "C5A6", "C0A6", "C7A7", "C9A7",
          "C5A7", "C0A7"},
         false,
         Accept::AllBut,
         {VN_OLD_CODES, 47, 49, 50, 51},
         true},
    };
    return kRules;
}

#undef VN_OLD_CODES

// The length of the longest of the rule's texts that the hardware type holds; 0 for none.
size_t MatchLength(const CodeRule& rule, std::string_view hardwareType)
{
    size_t longest = 0;
    for (std::string_view text : rule.texts)
        if (rule.wholeText ? hardwareType == text : hardwareType.find(text) != std::string_view::npos)
            longest = std::max(longest, text.size());
    return longest;
}

bool Accepts(const CodeRule& rule, uint8_t code)
{
    bool listed = false;
    for (uint8_t c : rule.codes)
        listed = listed || c == code;
    switch (rule.accept) {
    case Accept::Only:
        return listed;
    case Accept::AllBut:
        return !listed;
    default:
        return true;
    }
}

// What the stamping writes for one chip type.
struct ChipStamp {
    std::string_view chipType;
    uint8_t code;
    uint16_t deviceId;
};

constexpr ChipStamp kBiosStamps[] = {
    {"RNXC053", 21, 0xC053}, {"RNXC078", 26, 0xC078}, {"RNXC098", 29, 0xC098}, {"RNXC098S", 33, 0xC098},
    {"RNXC398", 34, 0xC398}, {"RNXC368", 37, 0xC368}, {"RNXE078", 31, 0xE078}, {"RNXE098", 32, 0xE098},
    {"RNXD398", 41, 0xD398}, {"RNXD368", 40, 0xD368}, {"RNXC868", 47, 0xC868}, {"RNXB368", 49, 0xB368},
    {"RNXB756", 50, 0xB756}, {"RNXB796", 51, 0xB796}, {"RNXB766", 64, 0xB766}, {"RNXC766", 64, 0xC766},
    {"RNXB786", 65, 0xB786}, {"RNXB785", 68, 0xB785}, {"RNXC726", 64, 0xC726}, {"RNXC926", 64, 0xC926},
    {"RNXC526", 64, 0xC526}, {"RNXC026", 64, 0xC026}, {"RNXC126", 64, 0xC126}, {"RNXC626", 64, 0xC626},
    {"RNXC506", 64, 0xC506}, {"RNXC206", 64, 0xC206}, {"RNXC7A6", 64, 0xC7A6}, {"RNXC9A6", 64, 0xC9A6},
    {"RNXC5A6", 64, 0xC5A6}, {"RNXC0A6", 64, 0xC0A6}, {"RNXC7A7", 64, 0xC7A7}, {"RNXC9A7", 64, 0xC9A7},
    {"RNXC5A7", 64, 0xC5A7}, {"RNXC0A7", 64, 0xC0A7},
};

// The iSCSI boot images: the code and the device ID are looked up apart (0: not listed).
constexpr ChipStamp kIscsiCodes[] = {
    {"RNXB796", 51, 0}, {"RNXB798", 53, 0}, {"RNXB768", 64, 0}, {"RNXB788", 66, 0}};
constexpr ChipStamp kIscsiDeviceIds[] = {
    {"RNXB756", 0, 0xB756}, {"RNXB796", 0, 0xB796}, {"RNXB798", 0, 0xB798}, {"RNXB768", 0, 0xB768},
    {"RNXB788", 0, 0xB788}};

// Chip texts compare without regard to case: the C098 edition's suffix comes as "s" or "S".
template <size_t N>
const ChipStamp* Find(const ChipStamp (&table)[N], std::string_view chipType)
{
    for (const ChipStamp& row : table)
        if (row.chipType.size() == chipType.size() &&
            strncasecmp(row.chipType.data(), chipType.data(), chipType.size()) == 0)
            return &row;
    return nullptr;
}

std::optional<uint8_t> ChecksumValue(ImageView image, size_t offset)
{
    const size_t length = size_t{image.U8(offset + 2)} * 512;
    if (length < 3 || !image.Contains(offset, length))
        return std::nullopt;
    uint8_t sum = 0;
    for (size_t i = 0; i + 2 < length; ++i)
        sum = static_cast<uint8_t>(sum + image.U8(offset + i));
    return static_cast<uint8_t>(0u - sum);
}

// The model and hardware-type fields shared by both stampings.
void StampModelAndType(MutableImageView image, const char* model, std::string_view chipType, size_t offset,
                       size_t tailLimit)
{
    uint8_t cleared[kFieldsEnd - kModelAt] = {};
    image.Write(offset + kModelAt, cleared, sizeof cleared);
    const std::string_view name = model != nullptr ? model : "";
    const size_t copied = name.size() < kModelLength ? name.size() : kModelLength;
    image.Write(offset + kModelAt, name.data(), copied);
    image.PutU8(offset + kModelAt + copied, ' ');

    std::string_view tail = chipType.find("RNX") != std::string_view::npos && chipType.size() >= 3
                                ? chipType.substr(3)
                                : chipType;
    tail = tail.substr(0, tailLimit);
    char type[4] = {};
    std::memcpy(type, tail.data(), tail.size() < 4 ? tail.size() : 4);
    image.Write(offset + kHardwareTypeAt, type, 4);
}

bool FieldsFit(ImageView image, size_t offset, const char* name)
{
    if (image.Contains(offset, kFieldsEnd))
        return true;
    ZLOG_ERROR("%s: image at 0x%zX is too short", name, offset);
    return false;
}

void PutDeviceId(MutableImageView image, size_t offset, uint16_t deviceId)
{
    image.PutU8(offset + kDeviceIdAt, static_cast<uint8_t>(deviceId));
    image.PutU8(offset + kDeviceIdAt + 1, static_cast<uint8_t>(deviceId >> 8));
}

void PutSsvid(MutableImageView image, size_t offset, uint32_t ssvid)
{
    image.PutU8(offset + kSsvidAt, static_cast<uint8_t>(ssvid));
    image.PutU8(offset + kSsvidAt + 1, static_cast<uint8_t>(ssvid >> 8));
}

}  // namespace

uint32_t isCommonBIOSImage(ImageView image, size_t offset) { return image.Equals(offset + kCommonMarkAt, "MODL") ? 1 : 0; }

uint32_t ComputeChecksum(uint32_t update, MutableImageView image, size_t offset)
{
    const std::optional<uint8_t> value = ChecksumValue(image, offset);
    if (!value) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ComputeChecksum: image at 0x%zX does not lie inside the buffer", offset);
        return 0;
    }
    const size_t last = offset + size_t{image.U8(offset + 2)} * 512 - 1;
    if (update != 0)
        image.PutU8(last, *value);
    DebugLogMessage(LOG_LEVEL_DEBUG, "ComputeChecksum: stored 0x%02X computed 0x%02X", image.U8(last), *value);
    return image.U8(last) == *value ? 1 : 0;
}

uint32_t BiosChecksumHolds(ImageView image, size_t offset)
{
    const std::optional<uint8_t> value = ChecksumValue(image, offset);
    return value && image.U8(offset + size_t{image.U8(offset + 2)} * 512 - 1) == *value ? 1 : 0;
}

uint32_t Validate(ImageView image, const char* hardwareType, size_t offset)
{
    const std::string_view type = hardwareType != nullptr ? hardwareType : "";
    if (isCommonBIOSImage(image, offset) == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Validate: Standard BIOS file detected.");
        return type.size() >= 4 && image.Equals(offset + kHardwareTypeAt, type.substr(0, 4)) ? 0 : kBiosWrongAdapter;
    }
    const uint8_t code = image.U8(offset + kAdapterCodeAt);
    // The most specific row decides: "C026" is judged by its own row, not by "C0".
    const CodeRule* chosen = nullptr;
    size_t chosenLength = 0;
    for (const CodeRule& rule : CodeRules())
        if (const size_t length = MatchLength(rule, type); length > chosenLength) {
            chosen = &rule;
            chosenLength = length;
        }
    if (chosen == nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Validate: Unknown RNX %s", hardwareType != nullptr ? hardwareType : "");
        return kBiosWrongAdapter;
    }
    if (!Accepts(*chosen, code)) {
        if (chosen->logsInvalidSsid)
            DebugLogMessage(LOG_LEVEL_DEBUG, "Validate: ERROR_INVALID_SSID %s ADAPTER_TYPE_CODE_OFFSET 0X%X",
                            hardwareType, code);
        return kBiosWrongAdapter;
    }
    return BiosChecksumHolds(image, offset) != 0 ? 0 : kBiosBadChecksum;
}

uint32_t UpdateImage(uint32_t, uint32_t ssvid, MutableImageView image, const char* model, const char* chipType,
                     size_t offset)
{
    const std::string_view chip = chipType != nullptr ? chipType : "";
    if (!FieldsFit(image, offset, "UpdateImage"))
        return kBiosUnknownHardware;
    StampModelAndType(image, model, chip, offset, 9);
    uint32_t result = 0;
    if (const ChipStamp* stamp = Find(kBiosStamps, chip)) {
        image.PutU8(offset + kAdapterCodeAt, stamp->code);
        PutDeviceId(image, offset, stamp->deviceId);
    } else {
        // The code and the device ID are two lookups, each with its message.
        ZLOG_ERROR("UpdateImage: Unknown hardware type (%s)!", chipType != nullptr ? chipType : "");
        ZLOG_ERROR("UpdateImage: Unknown hardware type (%s)!", chipType != nullptr ? chipType : "");
        result = kBiosUnknownHardware;
    }
    PutSsvid(image, offset, ssvid);
    return result;
}

uint32_t UpdateiSCSIImage(uint32_t, uint32_t ssvid, MutableImageView image, const char* model, const char* chipType,
                          size_t offset)
{
    const std::string_view chip = chipType != nullptr ? chipType : "";
    if (!FieldsFit(image, offset, "UpdateiSCSIImage"))
        return kBiosUnknownHardware;
    StampModelAndType(image, model, chip, offset, std::string_view::npos);
    uint32_t result = 0;
    if (const ChipStamp* stamp = Find(kIscsiCodes, chip)) {
        image.PutU8(offset + kAdapterCodeAt, stamp->code);
    } else {
        ZLOG_ERROR("UpdateiSCSIImage: Unknown hardware type (%s)!", chipType != nullptr ? chipType : "");
        result = kBiosUnknownHardware;
    }
    if (const ChipStamp* stamp = Find(kIscsiDeviceIds, chip)) {
        PutDeviceId(image, offset, stamp->deviceId);
    } else {
        ZLOG_ERROR("UpdateiSCSIImage: Unknown hardware type (%s)!", chipType != nullptr ? chipType : "");
        result = kBiosUnknownHardware;
    }
    PutSsvid(image, offset, ssvid);
    return result;
}
