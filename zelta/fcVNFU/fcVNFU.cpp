/*
 * Connects the flash utility to the library through five callbacks, which registration hands over
 * in one row per device ID. The utility passes the port back as an opaque pointer, and the device
 * callbacks turn it into an HXLDevice before they call the flash API. The region and layout
 * callbacks write the API's status to the log and return a plain 1, so the log is where a
 * failure's cause is kept. The status map stands apart from the callbacks and turns utility
 * statuses into library ones.
 */
#include "fcVNFU/fcVNFU.h"

#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "flash/FlashRegionIO.h"
#include "flash/vnfu/Vnfu.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kRegisteredDevices[] = {0xB796, 0xB766, 0xB786, 0xC766};
constexpr uint32_t kApiBufferTooSmall = 0x20000072u;
constexpr uint32_t kUnlistedStatus = 37;

HXLDevice* DeviceOf(void* device)
{
    return static_cast<HXLDevice*>(device);
}

}  // namespace

void fcVNFURegisterDevices()
{
    // The row is filled by position: ID, read, write, layout, log, firmware version.
    for (uint32_t id : kRegisteredDevices)
        vnfu::vnfuAddDeviceOps({id, fcVNFUReadFlashRegion, fcVNFUWriteFlashRegion, fcVNFUGetFlashLayoutTable,
                          fcVNFULogMessage, fcVNFUGetFirmwareVersion});
}

uint32_t fcVNFUReadFlashRegion(void* device, uint32_t region, uint32_t size, void* buffer)
{
    ZLOG_DEBUG("fcVNFUReadFlashRegion: (  region=%d, bufsize=%d .. )", static_cast<int>(region), static_cast<int>(size));
    HXLDevice* d = DeviceOf(device);
    // Refused arguments take the same log text as a failed read, with error 1.
    if (d == nullptr || buffer == nullptr) {
        ZLOG_WARNING("fcVNFUReadFlashRegion: SDGetOptionRomEx( 0x%X, %u ) failed with error %u", region, size, 1u);
        return 1;
    }
    // The API takes buffer, size, region, while the callback receives region, size, buffer.
    const uint32_t status = HXGetOptionRomEx(d->DeviceHandle, 0, buffer, size, region);
    if (status != 0) {
        ZLOG_WARNING("fcVNFUReadFlashRegion: SDGetOptionRomEx( 0x%X, %u ) failed with error %u", region, size, status);
        return 1;
    }
    return 0;
}

uint32_t fcVNFUWriteFlashRegion(void* device, uint32_t region, uint32_t size, const void* buffer)
{
    HXLDevice* d = DeviceOf(device);
    // A null device or buffer becomes status 1 without a device call. The final 1 disables the
    // reset.
    const uint32_t status = d != nullptr && buffer != nullptr ? AppUpdateOptionRomEx2(d, buffer, region, size, 1) : 1;
    // With the reset disabled, the converged adapters answer a written region with this status.
    if (status != 0 && status != HX_STATUS_WRITTEN_NO_RESET) {
        ZLOG_WARNING("fcVNFUWriteFlashRegion: AppUpdateOptionRomEx2( x%X, %u ) failed with error %u", region, size,
                     status);
        return 1;
    }
    return 0;
}

uint32_t fcVNFUGetFlashLayoutTable(void* device, uint8_t** table, uint32_t* size)
{
    HXLDevice* d = DeviceOf(device);
    if (table == nullptr || size == nullptr)
        return 1;
    *table = nullptr;
    *size = 0;
    HXLFlashLayout head{};
    // The zeroed head offers room for no entries, so this call serves to learn the count; the
    // too-small status is an expected answer.
    const uint32_t first = d != nullptr ? HXGetOptionRomLayout(d->DeviceHandle, 0, &head) : 1;
    if (first != 0 && first != kApiBufferTooSmall) {
        ZLOG_WARNING("fcVNFUGetFlashLayoutTable: SDGetOptionRomLayout( ) failed with error %u", first);
        return 1;
    }
    const uint32_t count = head.Count;
    // Computed in 64 bits so that a huge count cannot wrap: 20 entries need 168 bytes, and the
    // 0x100000 limit admits at most 131071 entries.
    const uint64_t bytes = 8 + 8 * uint64_t{count};
    auto* layout = bytes <= 0x100000 ? static_cast<HXLFlashLayout*>(CoreMallocZero(static_cast<uint32_t>(bytes)))
                                     : nullptr;
    if (layout == nullptr) {
        ZLOG_WARNING("fcVNFUGetFlashLayoutTable: SDGetOptionRomLayout( ) -2- failed with error %u", kFlashNoMemory);
        return 1;
    }
    // The allocation is zeroed, so the count must be set again before the buffer is filled.
    layout->Count = count;
    const uint32_t second = HXGetOptionRomLayout(d->DeviceHandle, 0, layout);
    if (second != 0) {
        ZLOG_WARNING("fcVNFUGetFlashLayoutTable: SDGetOptionRomLayout( ) -2- failed with error %u", second);
        // The caller's table is still null here, so the buffer has to be released before
        // returning.
        CoreFree(layout);
        return 1;
    }
    *table = reinterpret_cast<uint8_t*>(layout);
    *size = static_cast<uint32_t>(bytes);
    return 0;
}

uint32_t fcVNFUGetFirmwareVersion(void* device, uint32_t* major, uint32_t* minor, uint32_t* sub)
{
    if (major == nullptr || minor == nullptr || sub == nullptr)
        return 1;
    *major = *minor = *sub = 0;
    const HXLDevice* d = DeviceOf(device);
    if (d == nullptr)
        return 1;
    // One byte longer than the field, so a version that fills it completely still ends in a zero.
    char text[sizeof d->DeviceNodeProperty.FirmwareVersion + 1] = {};
    std::memcpy(text, d->DeviceNodeProperty.FirmwareVersion, sizeof d->DeviceNodeProperty.FirmwareVersion);
    unsigned a = 0, b = 0, c = 0;
    // All three numbers are required: "8.08.207" gives 8, 8 and 207, while "8.08" fails and leaves
    // the outputs 0.
    if (std::sscanf(text, "%u.%u.%u", &a, &b, &c) != 3)
        return 1;
    *major = a;
    *minor = b;
    *sub = c;
    return 0;
}

void fcVNFULogMessage(uint32_t level, const char* line)
{
    if (line == nullptr)
        return;
    switch (level) {
    case 0: ZLOG_DEBUG("%s", line); break;
    case 1: ZLOG_INFO("%s", line); break;
    case 2: ZLOG_WARNING("%s", line); break;
    case 3: ZLOG_ERROR("%s", line); break;
    default: break;
    }
}

uint32_t fcVNFUMapStatus(uint32_t status)
{
    static constexpr uint32_t kMap[][2] = {
        {0, 0},   {2, 38},  {3, 39},  {4, 40},  {5, 41},  {6, 42},  {7, 43},  {9, 44},  {10, 52},
        {19, 52}, {11, 45}, {12, 46}, {13, 47}, {15, 47}, {14, 48}, {16, 49}, {17, 50}, {18, 51},
        {20, 53}, {21, 54}, {22, 55}, {23, 56}, {24, 57}, {25, 58}, {26, 59}, {34, 60}, {35, 61},
    };
    // Two statuses may share a result, as 10 and 19 both give 52; an unlisted one such as 8 gives
    // 37.
    for (const auto& row : kMap)
        if (row[0] == status)
            return row[1];
    return kUnlistedStatus;
}
