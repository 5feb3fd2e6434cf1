// PCI VPD helpers; every walk stays inside the image.
#include "core/Vpd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "KCLIUtils.h"
#include "Messages.h"
#include "core/CoreChip.h"
#include "CoreLog.h"
#include "vnhxl.h"

namespace {

enum class Walk { Ended, Stopped, Truncated };

// Calls visit(offset of the keyword, its data length) for every keyword of the read-only and
// read-write resources, until it returns true or the end tag comes.
template <typename Visit>
Walk WalkVpd(const uint8_t* buffer, size_t length, Visit visit)
{
    size_t pos = 0;
    while (pos < length) {
        uint8_t tag = buffer[pos];
        if (tag == kVpdTagEnd)
            return Walk::Ended;
        if (tag == 0x00) {
            ++pos;
            continue;
        }
        if (tag != kVpdTagIdentifier && tag != kVpdTagReadOnly && tag != kVpdTagReadWrite)
            return Walk::Truncated;
        if (length - pos < 3)
            return Walk::Truncated;
        size_t start = pos + 3;
        size_t end = start + (size_t{buffer[pos + 1]} | size_t{buffer[pos + 2]} << 8);
        if (end > length)
            return Walk::Truncated;
        for (size_t k = start; tag != kVpdTagIdentifier && k + 3 <= end;) {
            uint8_t dataLength = buffer[k + 2];
            if (k + 3 + dataLength > end)
                return Walk::Truncated;
            if (visit(k, dataLength))
                return Walk::Stopped;
            k += 3 + size_t{dataLength};
        }
        pos = end;
    }
    return Walk::Truncated;
}

bool IsKeyword(const uint8_t* buffer, size_t offset, const char* keyword)
{
    return buffer[offset] == static_cast<uint8_t>(keyword[0]) && buffer[offset + 1] == static_cast<uint8_t>(keyword[1]);
}

bool ValidKeyword(const char* keyword)
{
    return keyword != nullptr && keyword[0] != '\0' && keyword[1] != '\0';
}

uint8_t ByteSum(const uint8_t* buffer, size_t count)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + buffer[i]);
    return sum;
}

bool IsTrimmedKeyword(const char* keyword)
{
    static const char* const kTrimmed[] = {"PN", "EC", "SN", "V0", "V2", "MN", "V1", "V3", "V4", "V5",
                                           "V6", "V7", "V8", "V9", "FN", "VV", "RM"};
    for (const char* k : kTrimmed)
        if (std::strncmp(k, keyword, 2) == 0)
            return true;
    return false;
}

}  // namespace

int32_t IsBlankVpd(const uint8_t* buffer, size_t length)
{
    if (buffer == nullptr)
        return 1;
    bool allOnes = true;
    bool allZero = true;
    for (size_t i = 0; i < length; ++i) {
        allOnes = allOnes && buffer[i] == 0xFF;
        allZero = allZero && buffer[i] == 0x00;
    }
    return allOnes || allZero ? 1 : 0;
}

int32_t CheckVpdStartTag(const uint8_t* buffer, size_t length)
{
    return buffer != nullptr && std::memchr(buffer, kVpdTagIdentifier, length) != nullptr ? 0 : 1;
}

int32_t CheckVpdEndTag(const uint8_t* buffer, size_t length)
{
    return buffer != nullptr && std::memchr(buffer, kVpdTagEnd, length) != nullptr ? 0 : 2;
}

int32_t verifyVpdChecksum(const uint8_t* buffer, size_t length)
{
    if (buffer == nullptr)
        return kVpdStatusChecksum;
    int32_t status = kVpdStatusChecksum;
    WalkVpd(buffer, length, [&](size_t k, uint8_t dataLength) {
        if (!IsKeyword(buffer, k, "RV") || dataLength == 0)
            return false;
        status = ByteSum(buffer, k + 4) == 0 ? 0 : kVpdStatusChecksum;
        return true;
    });
    return status;
}

int32_t UpdateVpdField(uint8_t* buffer, size_t length, const char* keyword, const uint8_t* data, size_t dataLength)
{
    if (buffer == nullptr || !ValidKeyword(keyword) || data == nullptr)
        return kVpdStatusBadArgument;
    if (IsBlankVpd(buffer, length) == 1)
        return kVpdStatusBlank;
    if (CheckVpdStartTag(buffer, length) != 0 || CheckVpdEndTag(buffer, length) != 0)
        return kVpdStatusBadFormat;
    bool shortData = false;
    int replaced = 0;
    Walk walk = WalkVpd(buffer, length, [&](size_t k, uint8_t fieldLength) {
        if (!IsKeyword(buffer, k, keyword))
            return false;
        if (dataLength < fieldLength) {
            shortData = true;
            return true;
        }
        std::memcpy(buffer + k + 3, data, fieldLength);
        ++replaced;
        return false;
    });
    if (shortData)
        return kVpdStatusBadArgument;
    if (replaced == 0)
        return walk == Walk::Ended ? kVpdStatusNotFound : kVpdStatusBadFormat;
    WalkVpd(buffer, length, [&](size_t k, uint8_t fieldLength) {
        if (!IsKeyword(buffer, k, "RV") || fieldLength == 0)
            return false;
        buffer[k + 3] = static_cast<uint8_t>(0u - ByteSum(buffer, k + 3));
        return true;
    });
    return verifyVpdChecksum(buffer, length) == 0 ? 0 : kVpdStatusChecksum;
}

int32_t FindVpdFieldText(const uint8_t* buffer, size_t length, const char* keyword, char* out, size_t size)
{
    if (buffer == nullptr || !ValidKeyword(keyword) || out == nullptr || size == 0)
        return kVpdStatusBadArgument;
    if (CheckVpdStartTag(buffer, length) != 0)
        return 1;
    if (CheckVpdEndTag(buffer, length) != 0)
        return 2;
    bool found = false;
    WalkVpd(buffer, length, [&](size_t k, uint8_t dataLength) {
        if (!IsKeyword(buffer, k, keyword))
            return false;
        bool twoBytes = IsKeyword(buffer, k, "RV") || IsKeyword(buffer, k, "RW");
        size_t take = twoBytes ? std::min<size_t>(2, dataLength) : dataLength;
        take = ::strnlen(reinterpret_cast<const char*>(buffer + k + 3), take);
        take = std::min(take, size - 1);
        std::memcpy(out, buffer + k + 3, take);
        out[take] = '\0';
        if (IsTrimmedKeyword(keyword))
            TrimBlanks(out);
        found = true;
        return true;
    });
    return found ? 0 : kVpdStatusNotFound;
}

int32_t RetrieveSpecificVPDField(HXLDevice* device, const char* keyword, char* buffer, size_t size)
{
    if (device == nullptr || !ValidKeyword(keyword) || buffer == nullptr || size == 0)
        return kVpdStatusBadArgument;
    constexpr uint32_t kFirstVpdChipType = 8;
    char message[kUserMessageSize];
    unsigned long instance = device->DeviceNumber;
    int modelLength = static_cast<int>(::strnlen(device->DeviceNodeProperty.Model, sizeof device->DeviceNodeProperty.Model));
    if (CoreGetRNXType(device) < kFirstVpdChipType) {
        std::snprintf(message, sizeof message, "Option is not supported with current HBA %lu (%.*s)!", instance,
                      modelLength, device->DeviceNodeProperty.Model);
        PrintMessage(message);
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s", message);
        return kVpdStatusNotSupported;
    }
    uint8_t vpd[1024] = {};
    uint32_t length = IsFCoEDriverDevice(device) != 0 ? 1024 : 512;
    uint32_t status = HXGetVpd(device->DeviceHandle, 0, vpd, &length);
    if (status != 0) {
        std::snprintf(message, sizeof message, "Unable to read VPD of HBA %lu. Error=(x%lx) (%s)!", instance,
                      static_cast<unsigned long>(status), HXGetErrorString(status));
        PrintMessage(message);
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s", message);
        return kVpdStatusNotFound;
    }
    return FindVpdFieldText(vpd, std::min<size_t>(length, sizeof vpd), keyword, buffer, size);
}
