// The personality of the Torva functions: the feature mask, the feature configuration area with
// its checksum, and the feature exclusivity mask, each a flash region of its own.
#include <cstring>

#include "CoreLog.h"
#include "ServiceSeam.h"
#include "config/ConfigServices.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "flash/FlashRegionIO.h"

namespace {

constexpr uint32_t kNoDevice = 8;
constexpr uint32_t kMaintenance = 66;
constexpr uint32_t kNoMemory = 115;
constexpr uint32_t kInboxDriver = 120;
constexpr uint32_t kChipUnsupported = 121;
constexpr uint32_t kMaskForbidsChange = 800;

// A region whose listed size cannot hold the bytes read from it (or written to it).
constexpr uint32_t kRegionTooShort = 36;

struct FeatureRegion {
    uint32_t Code;
    uint32_t SizeWhenUnlisted;  // the buffer when the layout gives the region no size
    uint32_t BytesUsed;         // the routines read and write up to here
};
constexpr FeatureRegion kFeatureMask = {0x82, 0x10000, 16};
constexpr FeatureRegion kFeatureConfigArea = {0xA6, 0x10000, 256};
constexpr FeatureRegion kFeatureExclusivity = {0x71, 0x5000, 65};

constexpr uint32_t kMaskWordAt = 12;
constexpr uint32_t kMaskChangeableAt = 14;
constexpr uint32_t kMaskShift = 22;
constexpr uint8_t kMaskChangeAllowed = 2;
constexpr uint32_t kControlWordAt = 4;
constexpr uint32_t kChecksumAt = 252;
constexpr uint32_t kChecksumSpan = 255;
constexpr uint32_t kExclusivityAt = 64;
constexpr uint8_t kUserChangeBit = 0x10;

// Edits of the control word by request code.
struct PersonalityEdit {
    int32_t Request;
    uint32_t Set;
    uint32_t Clear;
};
constexpr PersonalityEdit kPersonalityEdits[] = {{0, 0, 0x01}, {1, 0x01, 0}, {3, 0x10, 0}, {4, 0x11, 0}};

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A zero-filled region buffer of the library's allocator, released with its owner.
class RegionBuffer {
public:
    RegionBuffer() = default;
    ~RegionBuffer() { CoreFree(bytes_); }
    RegionBuffer(const RegionBuffer&) = delete;
    RegionBuffer& operator=(const RegionBuffer&) = delete;
    bool Allocate(uint32_t size)
    {
        bytes_ = static_cast<uint8_t*>(CoreMallocZero(size));
        size_ = size;
        return bytes_ != nullptr;
    }
    uint8_t* Bytes() const { return bytes_; }
    uint32_t Size() const { return size_; }

private:
    uint8_t* bytes_ = nullptr;
    uint32_t size_ = 0;
};

// Missing device, chip types other than 21 and 24, the Windows Server 2008 inbox driver.
uint32_t FeatureGate(const HXLDevice* device, const char* routine)
{
    if (device == nullptr)
        return kNoDevice;
    const uint32_t chip = CoreGetRNXType(device);
    if (chip != kChipTypeTorvaFCoE && chip != kChipTypeTorvaFC) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Unsupported adapter.", routine);
        return kChipUnsupported;
    }
    return IsDeviceWithWindows2008InboxDriver(device) ? kInboxDriver : 0;
}

// The whole region, read into a buffer of its size; the region services' status otherwise.
uint32_t ReadFeatureRegion(HXLDevice* device, const FeatureRegion& region, RegionBuffer& buffer)
{
    uint32_t size = 0;
    if (const uint32_t status = GetOptionROMRegionSize(device, region.Code, &size); status != 0)
        return status;
    if (size != 0 && size < region.BytesUsed) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ReadFeatureRegion: region 0x%x holds %u bytes, fewer than the %u used",
                        region.Code, size, region.BytesUsed);
        return kRegionTooShort;
    }
    if (!buffer.Allocate(size != 0 ? size : region.SizeWhenUnlisted))
        return kNoMemory;
    return GetOptionROMRegionData(device, buffer.Bytes(), buffer.Size(), region.Code, &size);
}

uint32_t ReadFeatureMaskValue(HXLDevice* device, uint8_t* value)
{
    RegionBuffer mask;
    const uint32_t status = ReadFeatureRegion(device, kFeatureMask, mask);
    if (status != 0)
        return status;
    *value = static_cast<uint8_t>((Le32(mask.Bytes() + kMaskWordAt) >> kMaskShift) & 3u);
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetAdapterFeatureMask: Field changeable=0x%x",
                    (mask.Bytes()[kMaskChangeableAt] >> 6) & 3u);
    return 0;
}

}  // namespace

uint32_t ComputeFeatureConfigAreaChecksum(uint8_t* buffer, uint32_t size, uint32_t checksumOffset)
{
    std::memset(buffer + checksumOffset, 0, 4);
    uint32_t sum = 0;
    uint32_t offset = 0;
    const uint32_t pairs = size >= 5 ? (size - 5) / 8 + 1 : 0;
    for (uint32_t pair = 0; pair < pairs; ++pair, offset += 8)
        sum += Le32(buffer + offset) + Le32(buffer + offset + 4);
    if (offset < size)
        sum += Le32(buffer + offset);
    const uint32_t checksum = 0u - sum;
    PutLe32(buffer + checksumOffset, checksum);
    return checksum;
}

uint32_t GetAdapterFeatureMask(HXLDevice* device, uint8_t* value)
{
    if (const uint32_t status = FeatureGate(device, "GetAdapterFeatureMask"); status != 0)
        return status;
    uint8_t read = 0;
    const uint32_t status = ReadFeatureMaskValue(device, &read);
    if (status == 0 && value != nullptr)
        *value = read;
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetAdapterFeatureMask: returns %d (mask %d)", static_cast<int32_t>(status), read);
    return status;
}

uint32_t GetAdapterFeatureConfigArea(HXLDevice* device, uint8_t* personality)
{
    uint8_t mask = 0;
    if (const uint32_t status = GetAdapterFeatureMask(device, &mask); status != 0)
        return status;
    RegionBuffer area;
    if (const uint32_t status = ReadFeatureRegion(device, kFeatureConfigArea, area); status != 0)
        return status;
    const uint8_t* bytes = area.Bytes();
    if (personality != nullptr)
        *personality = bytes[kControlWordAt];
    DebugLogMessage(LOG_LEVEL_DEBUG,
                    "GetAdapterFeatureConfigArea: Signature=0x%x Control=%02x %02x %02x %02x personality=0x%x",
                    Le32(bytes), bytes[4], bytes[5], bytes[6], bytes[7], bytes[kControlWordAt]);
    return 0;
}

uint32_t SetAdapterFeatureConfigArea(HXLDevice* device, int32_t request)
{
    if (ServiceSeam<&SetAdapterFeatureConfigArea>::Answer)
        return ServiceSeam<&SetAdapterFeatureConfigArea>::Answer(device, request);
    if (const uint32_t status = FeatureGate(device, "SetAdapterFeatureConfigArea"); status != 0)
        return status;
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        DebugLogMessage(LOG_LEVEL_WARNING, "SetAdapterFeatureConfigArea: returned %d (Adapter port in maintenance mode)",
                        static_cast<int32_t>(kMaintenance));
        return kMaintenance;
    }
    uint8_t mask = 0;
    if (const uint32_t status = ReadFeatureMaskValue(device, &mask); status != 0)
        return status;
    if (mask != kMaskChangeAllowed)
        return kMaskForbidsChange;
    RegionBuffer area;
    if (const uint32_t status = ReadFeatureRegion(device, kFeatureConfigArea, area); status != 0)
        return status;
    uint32_t control = Le32(area.Bytes() + kControlWordAt);
    for (const PersonalityEdit& edit : kPersonalityEdits)
        if (edit.Request == request)
            control = (control | edit.Set) & ~edit.Clear;
    PutLe32(area.Bytes() + kControlWordAt, control);
    DebugLogMessage(LOG_LEVEL_DEBUG, "SetAdapterFeatureConfigArea: Setting personality to 0x%x...", control);
    ComputeFeatureConfigAreaChecksum(area.Bytes(), kChecksumSpan, kChecksumAt);
    return AppUpdateOptionRomEx2(device, area.Bytes(), kFeatureConfigArea.Code, area.Size(), 0);
}

uint32_t GetTorvaAdapterFeatureExclusivityMask(HXLDevice* device, uint8_t* option)
{
    if (const uint32_t status = FeatureGate(device, "GetTorvaAdapterFeatureExclusivityMask"); status != 0)
        return status;
    RegionBuffer exclusivity;
    if (const uint32_t status = ReadFeatureRegion(device, kFeatureExclusivity, exclusivity); status != 0)
        return status;
    if (option != nullptr)
        *option = (exclusivity.Bytes()[kExclusivityAt] & kUserChangeBit) != 0 ? 1 : 0;
    return 0;
}

uint8_t CheckTorvaPersonalityChangeOption(HXLDevice* device)
{
    uint8_t option = 0;
    const uint32_t status = GetTorvaAdapterFeatureExclusivityMask(device, &option);
    if (status != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG,
                        "CheckTorvaPersonalityChangeOption: Unable to query adapter personality user change option "
                        "(error = %d)!",
                        static_cast<int32_t>(status));
        return 0;
    }
    return option;
}
