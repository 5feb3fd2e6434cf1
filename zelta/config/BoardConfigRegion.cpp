#include "config/BoardConfigRegion.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "CoreLog.h"
#include "config/FwAreaTables.h"
#include "core/AdapterList.h"
#include "core/AdapterSettingsMemo.h"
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

namespace {

bool SizeFits(uint32_t region, uint32_t size, uint32_t required)
{
    if (required == 0 || size == required)
        return true;
    DebugLogMessage(LOG_LEVEL_DEBUG, "Board configuration region 0x%x has 0x%x bytes, not 0x%x", region, size, required);
    return false;
}

// ReadBoardConfigRegion, giving also the size the layout lists (0: none).
uint32_t ReadListedRegion(HXLDevice* device, uint32_t region, uint32_t required, uint32_t sizeWhenUnlisted,
                          uint32_t wrongSize, ConfigRegionBytes* out, uint32_t* listed)
{
    uint32_t size = 0;
    if (const uint32_t status = GetOptionROMRegionSize(device, region, &size); status != 0)
        return status;
    *listed = size;
    if (!SizeFits(region, size, required))
        return wrongSize;
    if (size == 0)
        size = sizeWhenUnlisted;
    out->Bytes.reset(static_cast<uint8_t*>(CoreMallocZero(size)));
    out->Size = size;
    if (out->Bytes == nullptr)
        return kNoMemory;
    return GetOptionROMRegionData(device, out->Bytes.get(), size, region, &size);
}

struct KeptRegion {
    uint32_t Region = 0;
    uint32_t Listed = 0;
    uint32_t SizeWhenUnlisted = 0;
    std::shared_ptr<const std::vector<uint8_t>> Bytes;
};

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

// The ports of one adapter read the same region from its flash: equal bytes are kept once (128 KB
// per port would be 32 MB on a machine of 256 ports). A kept copy lives while a look holds it.
SharedBytes ShareEqualBytes(const uint8_t* bytes, size_t size)
{
    static std::mutex mutex;
    static std::unordered_multimap<size_t, std::weak_ptr<const std::vector<uint8_t>>> kept;
    const size_t hash = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes), size));
    std::lock_guard lock(mutex);
    const auto [first, last] = kept.equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (SharedBytes held = it->second.lock(); held && held->size() == size && std::equal(held->begin(), held->end(), bytes))
            return held;
    std::erase_if(kept, [](const auto& entry) { return entry.second.expired(); });
    auto made = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + size);
    kept.emplace(hash, made);
    return made;
}

}  // namespace

uint32_t ReadBoardConfigRegion(HXLDevice* device, uint32_t region, uint32_t required, uint32_t sizeWhenUnlisted,
                               uint32_t wrongSize, ConfigRegionBytes* out)
{
    uint32_t listed = 0;
    return ReadListedRegion(device, region, required, sizeWhenUnlisted, wrongSize, out, &listed);
}

uint32_t LookAtBoardConfigRegion(HXLDevice* device, uint32_t region, uint32_t required, uint32_t sizeWhenUnlisted,
                                 uint32_t wrongSize, BoardConfigLook* out)
{
    static AdapterSettingsMemo<KeptRegion> memo;
    if (const auto kept = memo.find(device);
        kept && kept->Region == region && (kept->Listed != 0 || kept->SizeWhenUnlisted == sizeWhenUnlisted)) {
        if (!SizeFits(region, kept->Listed, required))
            return wrongSize;
        out->Bytes = kept->Bytes;
        return 0;
    }
    const uint64_t generation = AdapterSettingsGeneration();
    ConfigRegionBytes read;
    uint32_t listed = 0;
    if (const uint32_t status = ReadListedRegion(device, region, required, sizeWhenUnlisted, wrongSize, &read, &listed);
        status != 0)
        return status;
    out->Bytes = ShareEqualBytes(read.Bytes.get(), read.Size);
    memo.keep(device, generation, KeptRegion{region, listed, sizeWhenUnlisted, out->Bytes});
    return 0;
}

uint32_t WriteBoardConfigRegion(HXLDevice* device, const ConfigRegionBytes& buffer, uint32_t region,
                                uint32_t failure, const char* caller)
{
    uint32_t status = AppUpdateOptionRomEx2(device, buffer.Bytes.get(), region, buffer.Size, kDisableReset);
    // A look after this write, inside the same operation, reads the region again.
    ForgetAdapterSettingsReads();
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
