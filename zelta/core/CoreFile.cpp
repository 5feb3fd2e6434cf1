// Small services of the core: console hex dump, whole-file reads, CRC-32, a port's MAC address
// and the checked number conversions.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/CoreChip.h"
#include "CoreLog.h"
#include "Paths.h"

namespace {

constexpr uint64_t kMaxReadFileSize = 409600000;
constexpr uint32_t kReadPiece = 1024;
constexpr uint32_t kMacOffset = 64;
constexpr uint32_t kStatusNoRecord = 8;
constexpr uint64_t kMiB = 1048576;

}  // namespace

void HexDumpHeader(char (&line)[kHexDumpLineSize])
{
    std::memset(line, ' ', 10);
    for (uint32_t column = 0; column < kHexDumpGroup; ++column)
        std::snprintf(line + 10 + 3 * column, 4, "%02x ", column);
}

void HexDumpLine(char (&line)[kHexDumpLineSize], const uint8_t* bytes, uint32_t offset, uint32_t count)
{
    if (count > kHexDumpGroup)
        count = kHexDumpGroup;
    int used = std::snprintf(line, sizeof line, "%08x  ", offset);
    for (uint32_t i = 0; i < count; ++i)
        used += std::snprintf(line + used, sizeof line - used, "%02x ", bytes[offset + i]);
    for (uint32_t i = 0; i < kHexDumpGroup - count + 1; ++i)
        line[used++] = ' ';
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t c = bytes[offset + i];
        line[used++] = c < 0x20 || c >= 0x80 ? '.' : static_cast<char>(c);
    }
    line[used] = '\0';
}

void CoreHexDump(const void* buffer, int32_t length)
{
    CoreConsolePrint(LOG_LEVEL_UNKNOWN, "        \n");
    char line[kHexDumpLineSize] = {};
    HexDumpHeader(line);
    CoreConsolePrint(LOG_LEVEL_UNKNOWN, "%s\n", line);

    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const uint32_t total = length > 0 && bytes != nullptr ? static_cast<uint32_t>(length) : 0;
    uint32_t groups = 0;
    for (uint32_t offset = 0; offset < total; offset += kHexDumpGroup, ++groups) {
        HexDumpLine(line, bytes, offset, total - offset);
        CoreConsolePrint(LOG_LEVEL_UNKNOWN, "%s\n", line);
    }
    CoreConsolePrint(LOG_LEVEL_UNKNOWN, "%06X  \n", groups * kHexDumpGroup);
}

int32_t CoreReadFileToBuffer(uint8_t** buffer, const char* path, uint32_t* size)
{
    if (buffer == nullptr || path == nullptr || size == nullptr)
        return -1;
    // A caller's drive path names a file of the machine, as every other file the library reads.
    FILE* file = std::fopen(MapCallerPath(path).c_str(), "rb");
    if (file == nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetDumpFile: Could not open file %s!", path);
        return -1;
    }
    struct stat info{};
    if (::fstat(::fileno(file), &info) != 0 || info.st_size < 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "Failed to read the %s file!", path);
        std::fclose(file);
        return -1;
    }
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    if (fileSize > kMaxReadFileSize) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreReadFileToBuffer: Read file %s length %lld too long!", path,
                       static_cast<long long>(fileSize));
        std::fclose(file);
        return -1;
    }
    // An empty file still gets a buffer of its own, so the caller always has one to free.
    auto* data = static_cast<uint8_t*>(std::malloc(fileSize != 0 ? fileSize : 1));
    *buffer = data;
    if (data == nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreReadFileToBuffer: Out of Memory.");
        std::fclose(file);
        return -17;
    }
    std::memset(data, 0, fileSize != 0 ? fileSize : 1);
    std::rewind(file);
    // Each piece is bounded by the room left: a file that grows meanwhile never overruns.
    uint64_t total = 0;
    while (total < fileSize) {
        const uint64_t room = fileSize - total;
        const size_t got = std::fread(data + total, 1, room < kReadPiece ? room : kReadPiece, file);
        if (got == 0)
            break;
        total += got;
    }
    if (std::ferror(file) != 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "Failed to read the %s file!", path);
        std::fclose(file);
        return -1;
    }
    CoreLogMessage(LOG_LEVEL_DEBUG, "CoreReadFileToBuffer: totalBytes %d bytes", static_cast<int>(total));
    if (total == fileSize)
        *size = static_cast<uint32_t>(total);
    std::fclose(file);
    return 0;
}

uint32_t CoreComputeCRC32(const void* buffer, uint32_t length)
{
    if (buffer == nullptr || length == 0)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t GetDeviceMacAddress(const HXLDevice* device, uint8_t* mac)
{
    if (device == nullptr || mac == nullptr)
        return kStatusNoRecord;
    std::memcpy(mac, device->DeviceCurrentNVRAM + kMacOffset, 6);
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetDeviceMacAddress: MAC Address=%02x%02x%02x%02x%02x%02x", mac[0], mac[1],
                    mac[2], mac[3], mac[4], mac[5]);
    return 0;
}

int32_t IntToUInt16(int32_t value, uint16_t* out)
{
    if (out != nullptr)
        *out = static_cast<uint16_t>(value & 0xFFFF);
    return 0;
}

int8_t ShortToUInt8(uint16_t value, uint8_t* out)
{
    if (value > 0x7FFF)
        return -1;
    if (out != nullptr)
        *out = static_cast<uint8_t>(value & 0xFF);
    return 0;
}

int32_t UInt64ToUInt32(uint64_t value, uint32_t* out)
{
    if (value > std::numeric_limits<uint32_t>::max())
        return -1;
    if (out != nullptr)
        *out = static_cast<uint32_t>(value);
    return 0;
}

uint32_t ComputeSizeInMB(uint64_t blockCount, uint32_t blockLength)
{
    if (blockLength == 0)
        return 0;
    unsigned __int128 megabytes;
    if (blockLength < 0x10000)
        megabytes = blockCount / (kMiB / blockLength);
    else
        // Exact for large blocks too: a block of 64 KiB up to 1 MiB is not 0 MiB.
        megabytes = static_cast<unsigned __int128>(blockCount) * blockLength / kMiB;
    return megabytes > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(megabytes);
}

void* ReturnPointer(void* pointer) { return pointer; }
