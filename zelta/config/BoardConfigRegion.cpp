#include "config/BoardConfigRegion.h"

#include "CoreLog.h"
#include "config/FwAreaTables.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "flash/FlashRecords.h"
#include "flash/FlashRegionIO.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kNoMemory = 115;
constexpr uint32_t kWrittenRebootDue = 201;
constexpr uint8_t kSecondSet = 2;
constexpr uint32_t kDisableReset = 1;
constexpr uint32_t kBoardConfigComponent = 1;  // bit 0 of the auxiliary image status

}  // namespace

bool ReadKnownActiveRegions(HXLDevice* device, HXLActiveRegions* active)
{
    // With the driver's record and the image status both unreadable the record comes back zero:
    // no set is named then, and none may be guessed for a write.
    return CoreGetActiveRegions(device, active) == 0 && active->ActiveGlobalRegions != 0;
}

BoardConfigRegions ChooseBoardConfigRegions(HXLDevice* device)
{
    if (CoreGetRNXType(device) != kChipTypeTuro)
        return {kFcBoardConfigRegion, kFcBoardConfigRegion, true};
    HXLActiveRegions active{};
    if (!ReadKnownActiveRegions(device, &active)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Unable to read the active regions: board configuration set 1 assumed");
        return {kFcBoardConfigRegion, kFcBoardConfigRegion, false};
    }
    if (active.ActiveBoardConfig == kSecondSet)
        return {kFcBoardConfigRegionSet2, kFcBoardConfigRegion, true};
    return {kFcBoardConfigRegion, kFcBoardConfigRegionSet2, true};
}

uint32_t ReadBoardConfigRegion(HXLDevice* device, uint32_t region, uint32_t required, uint32_t sizeWhenUnlisted,
                               uint32_t wrongSize, ConfigRegionBytes* out)
{
    uint32_t size = 0;
    if (const uint32_t status = GetOptionROMRegionSize(device, region, &size); status != 0)
        return status;
    if (required != 0 && size != required) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Board configuration region 0x%x has 0x%x bytes, not 0x%x", region, size,
                        required);
        return wrongSize;
    }
    if (size == 0)
        size = sizeWhenUnlisted;
    out->Bytes.reset(static_cast<uint8_t*>(CoreMallocZero(size)));
    out->Size = size;
    if (out->Bytes == nullptr)
        return kNoMemory;
    return GetOptionROMRegionData(device, out->Bytes.get(), size, region, &size);
}

uint32_t WriteBoardConfigRegion(HXLDevice* device, const ConfigRegionBytes& buffer, uint32_t region,
                                uint32_t failure, const char* caller)
{
    uint32_t status = AppUpdateOptionRomEx2(device, buffer.Bytes.get(), region, buffer.Size, kDisableReset);
    if (status == HX_STATUS_WRITTEN_NO_RESET)
        status = kWrittenRebootDue;
    if ((status == 0 || status == kWrittenRebootDue) && CoreGetRNXType(device) == kChipTypeTuro) {
        HXLActiveRegions active{};
        if (CoreUpdateAuxImageStatus(device, &active, 1, kBoardConfigComponent) != 0)
            status = failure;
    }
    if (status != 0 && status != kWrittenRebootDue) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Unable to update aux image status!", caller);
        return failure;
    }
    return status;
}
