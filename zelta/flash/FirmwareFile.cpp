// FC firmware file checks: the chip's firmware text and the two big-endian word segments.
#include "flash/FirmwareFile.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

#include "CoreLog.h"

namespace {

constexpr const char* kFirmwareFileChips[] = {"RNXC398", "RNXC368", "RNXC868", "RNXB756"};

// The big-endian words of [first, first + count) add up to 0.
bool SegmentSumsToZero(ImageView image, size_t first, size_t count)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += image.BE32((first + i) * 4);
    return sum == 0;
}

}  // namespace

uint32_t isCorrectFirmwareImage(ImageView image, const char* chipName)
{
    if (chipName == nullptr || std::strlen(chipName) < 5)
        return kFirmwareFileWrongImage;
    // "RNX", the chip's fourth and fifth characters, "xx", any one character, "Firmware".
    const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    const std::string head = std::string("RNX") + upper(chipName[3]) + upper(chipName[4]) + "xx";
    for (size_t at = image.Find(head); at != ImageView::npos; at = image.Find(head, at + 1))
        if (image.Equals(at + head.size() + 1, "Firmware"))
            return kFirmwareFileValid;
    return kFirmwareFileWrongImage;
}

uint32_t validateFirmware(ImageView image, const char* chipName, uint32_t kind)
{
    bool known = false;
    for (const char* chip : kFirmwareFileChips)
        known = known || (chipName != nullptr && strcasecmp(chip, chipName) == 0);
    if (kind != 1 || !known)
        return kFirmwareFileWrongImage;
    const uint32_t text = isCorrectFirmwareImage(image, chipName);
    if (text != kFirmwareFileValid)
        return text;
    return CheckFirmwareSegments(image);
}

uint32_t CheckFirmwareSegments(ImageView image)
{
    const size_t words = image.size() / 4;
    const size_t first = image.BE32(12);
    if (words < 4 || first + 3 > words) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "validateFirmware: image too small for its first segment");
        return kFirmwareFileTooSmall;
    }
    if (first == 0)
        return kFirmwareFileBadChecksum;
    // The second segment starts right after the first; it has to lie inside the image too.
    if (first + 4 > words) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "validateFirmware: image too small for its second segment");
        return kFirmwareFileTooSmall;
    }
    const size_t second = image.BE32((first + 3) * 4);
    if (second == 0)
        return kFirmwareFileBadChecksum;
    if (second > words - first) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "validateFirmware: second segment of %zu words exceeds the image", second);
        return kFirmwareFileTooSmall;
    }
    if (!SegmentSumsToZero(image, 0, first) || !SegmentSumsToZero(image, first, second))
        return kFirmwareFileBadChecksum;
    return kFirmwareFileValid;
}

uint32_t isCorrectFirmwareMBImage(ImageView block)
{
    if (!block.present())
        return kFirmwareFileWrongImage;
    if (!block.Equals(0, "VMBV")) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "isCorrectFirmwareMBImage: No signature found!");
        return 0;
    }
    return 1;
}

uint32_t getMBImageVersionInFirmware(ImageView block, uint8_t* version)
{
    if (version == nullptr)
        return 0;
    const bool valid = block.Equals(0, "VMBV") && block.Contains(4, 3);
    for (size_t i = 0; i < 3; ++i)
        version[i] = valid ? block.U8(4 + i) : 0;
    return 0;
}
