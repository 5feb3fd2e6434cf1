// The adapter's own FC board-config settings carried into the board config of a new image.
#include <algorithm>
#include <cstdint>

#include "CoreLog.h"
#include "config/ConfigServices.h"
#include "core/CoreChip.h"
#include "flash/FlashRecords.h"
#include "flash/ImageView.h"

namespace {

constexpr uint32_t kFailed = 0xFFFFFFFFu;
constexpr uint32_t kFcBoardConfigSignature = 0xC1464243;
constexpr size_t kSfpPollTime = 448, kSfpPollEnable = 449;
constexpr size_t kPortConfig[] = {818, 1778, 2738, 3698};
constexpr size_t kHostFec[] = {822, 1782, 2742, 3702};
constexpr uint8_t kSfpPollEnableBit = 0x01, kHostFecBit = 0x02;
constexpr size_t kLastSetting = 3702;

// The image's own length (in dwords) must lie inside it, and so must every setting.
bool Sound(ImageView image, const char* which)
{
    const uint64_t length = uint64_t{image.LE32(12)} * 4;
    if (!image.Contains(0, kLastSetting + 1) || length < 20 || length > image.size()) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CorePreserveFCBrdCfgData: %s image length 0x%llx does not fit its %zu bytes",
                        which, static_cast<unsigned long long>(length), image.size());
        return false;
    }
    return true;
}

void CarryBits(ImageView from, MutableImageView to, size_t at, uint8_t bits)
{
    to.PutU8(at, static_cast<uint8_t>((to.U8(at) & ~bits) | (from.U8(at) & bits)));
}

}  // namespace

uint32_t CorePreserveFCBrdCfgData(HXLDevice* device, const uint8_t* current, uint32_t currentSize, uint8_t* updated,
                                  uint32_t updatedSize)
{
    if (device == nullptr || CoreGetRNXType(device) < kChipTypeTamso) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CorePreserveFCBrdCfgData: Unsupported operation");
        return kFailed;
    }
    if (current == nullptr || updated == nullptr)
        return kFailed;
    const ImageView from(current, currentSize);
    const MutableImageView to(updated, updatedSize);
    if (from.LE32(0) != kFcBoardConfigSignature || to.LE32(0) != kFcBoardConfigSignature) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CorePreserveFCBrdCfgData: Signature not match!");
        return kFailed;
    }
    if (!Sound(from, "adapter's") || !Sound(to, "new"))
        return kFailed;
    to.PutU8(kSfpPollTime, from.U8(kSfpPollTime));
    CarryBits(from, to, kSfpPollEnable, kSfpPollEnableBit);
    for (size_t at : kPortConfig)
        to.PutU8(at, from.U8(at));
    for (size_t at : kHostFec)
        CarryBits(from, to, at, kHostFecBit);
    to.PutLE32(8, 0);
    to.PutLE16(16, device->DeviceChipProperty.SubVendorId);
    to.PutLE16(18, device->DeviceChipProperty.SubSystemId);
    const uint32_t length = to.LE32(12) * 4;
    CoreCalculateChecksum32(updated, length, 8);
    const int32_t check = CoreValidateChecksum32(updated, length);
    if (check != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CorePreserveFCBrdCfgData: Checksum error (%d)!", check);
        return kFailed;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "CorePreserveFCBrdCfgData: Checksum OK (%d).", check);
    return 0;
}
