// The flash memo block: which image was last written, by which tool and when.
#include <cstdio>
#include <cstring>

#include "KCLIUtils.h"
#include "Messages.h"
#include "core/CoreChip.h"
#include "CoreLog.h"
#include "core/ToolIdentity.h"
#include "flash/FlashRecords.h"
#include "flash/FlashUpdateSteps.h"
#include "winplat/winplat.h"

namespace {

constexpr uint32_t kMemoBlockSize = sizeof(SFlashMemoBlock);
constexpr uint32_t kMemoBlockWords = 12;
constexpr uint32_t kMemoBlockVersion = 3;
constexpr uint32_t kMemoBlockVersionWithLevel = 4;
constexpr uint8_t kNoActivationLevel = 0xFF;

struct ToolIdRow {
    uint8_t Tool;
    char Id[5];
};
constexpr ToolIdRow kToolIds[] = {{10, "XPLG"}, {11, "XCMD"}, {13, "FCTV"}, {14, "WBPR"}};

uint32_t Le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The length and version words read the same whichever byte order a small value was stored in.
uint32_t SmallWord(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 16 | uint32_t{p[3]}; }

void LogBlock(const SFlashMemoBlock& b)
{
    DebugLogMessage(LOG_LEVEL_DEBUG,
                    "Flash memo block: version %u, MBI %u.%02u.%02u, FFV %u.%u.%u.%u, built %.8s by %.4s, "
                    "updated %04u-%02u-%02u %02u:%02u:%02u, activation level 0x%02x",
                    SmallWord(reinterpret_cast<const uint8_t*>(&b.Version)), b.MbiVersion[0], b.MbiVersion[1],
                    b.MbiVersion[2], b.FfvVersion[0], b.FfvVersion[1], b.FfvVersion[2], b.FfvVersion[3], b.BuildDate,
                    b.ToolId, b.UpdateYear, b.UpdateMonth, b.UpdateDay, b.UpdateHour, b.UpdateMinute, b.UpdateSecond,
                    b.ActivationLevel);
}

void RecordImage(uint8_t* block, const FlashMemoImageInfo& info)
{
    std::memcpy(block + 20, info.MbiVersion, 3);
    std::memcpy(block + 16, info.FfvVersion, 4);
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", info.BuildYear % 10000, info.BuildMonth % 100, info.BuildDay % 100);
    std::memcpy(block + 24, date, 8);
    const uint32_t version = SmallWord(block + 8);
    const uint8_t level = block[43];
    if (version >= kMemoBlockVersionWithLevel || (level != kNoActivationLevel && level != 0)) {
        block[43] = info.ActivationLevel;
    } else if (info.IltTableVersion >= 5) {
        block[43] = info.ActivationLevel;
        PutLe32(block + 8, kMemoBlockVersionWithLevel);
    }
}

void RecordTool(uint8_t* block)
{
    const uint8_t tool = CoreGetToolID();
    for (const ToolIdRow& row : kToolIds)
        if (row.Tool == tool)
            std::memcpy(block + 32, row.Id, 4);
    unsigned char v[4];
    if (std::sscanf(CoreGetToolVersion(), "%02hhu:%02hhu:%02hhu:%02hhu", &v[0], &v[1], &v[2], &v[3]) == 4)
        std::memcpy(block + 44, v, 4);
    WinSystemTime now{};
    WinGetLocalTime(&now);
    block[36] = static_cast<uint8_t>(now.Year);
    block[37] = static_cast<uint8_t>(now.Year >> 8);
    block[38] = static_cast<uint8_t>(now.Month);
    block[39] = static_cast<uint8_t>(now.Day);
    block[40] = static_cast<uint8_t>(now.Hour);
    block[41] = static_cast<uint8_t>(now.Minute);
    block[42] = static_cast<uint8_t>(now.Second);
}

uint32_t MemoBlockRegion(const HXLDevice* device)
{
    const uint32_t chip = CoreGetRNXType(device);
    return chip == kChipTypeTorvaFCoE || chip == kChipTypeTorvaFC ? kRegionMemoBlockTorva : kRegionMemoBlock;
}

// Reads the memo region (twice, the reads agreeing), records the image and writes the region back,
// reading it back after.
// ownStatuses: the region reads and the read-back give their own statuses instead of 526.
// resetWord: the caller's disable-reset word, shared with its other writes; none lets the write reset.
uint32_t RewriteMemoBlock(HXLDevice* device, uint32_t region, const FlashMemoImageInfo* info, bool ownStatuses,
                          uint32_t* resetWord = nullptr)
{
    PrintMessage("Updating Adapter Flash Memo Block... ");
    uint32_t size = 0;
    uint32_t status = GetOptionROMRegionSize(device, region, &size);
    uint8_t* buffer = status == 0 ? static_cast<uint8_t*>(CoreMallocZero(size)) : nullptr;
    if (status == 0 && buffer == nullptr)
        status = kFlashNoMemory;
    // The whole region is written back beside the block: a damaged read must not be.
    if (status == 0 && ReadRegionSteadily(device, region, buffer, size) != 0)
        status = kFlashRegionNotListed;
    if (status == 0 && UpdateFlashMemoBlockData(device, buffer, size, info) != 0)
        status = kMemoBlockUpdateFailed;
    if (status == 0) {
        uint32_t disableReset = 0;
        const uint32_t written =
            AppUpdateOptionRomEx3(device, buffer, region, size, resetWord != nullptr ? resetWord : &disableReset);
        if (written != HX_STATUS_SUCCESS && written != HX_STATUS_WRITTEN_NO_RESET)
            status = kMemoBlockUpdateFailed;
    }
    if (status == 0) {
        PrintMessage("Verifying Adapter Flash Memo Block... ");
        status = CoreCheckOptionRomData(device, region, size, buffer, size);
    }
    FreeFlashBuffer(buffer);
    PrintMessage(status == 0 ? "Success" : "Failed");
    if (status != 0)
        DebugLogMessage(LOG_LEVEL_DEBUG, "Updating the flash memo block of region 0x%x failed (%u)", region, status);
    return status == 0 || ownStatuses ? status : kMemoBlockUpdateFailed;
}

}  // namespace

uint32_t CoreCalculateChecksum32(void* buffer, uint32_t size, uint32_t position)
{
    return ComputeDataChecksum(static_cast<uint8_t*>(buffer), size, position, 1);
}

int32_t CoreValidateChecksum32(const void* buffer, uint32_t size)
{
    return buffer != nullptr && VerifyChecksum32(static_cast<const uint8_t*>(buffer), size, 0) == 0 ? 0 : -1;
}

int32_t isCorrectFlashMemoBlockSignature(const void* block, uint32_t size)
{
    const auto* b = static_cast<const uint8_t*>(block);
    if (b == nullptr || size < 8 || Le32(b) != kMemoBlockSignature)
        return 0;
    // A length that asks for more than the region holds cannot be summed, and one shorter than the
    // block leaves its fields, the checksum among them, outside the sum: neither is a block.
    const uint64_t bytes = uint64_t{SmallWord(b + 4)} * 4;
    if (bytes > size || bytes < kMemoBlockSize)
        return 0;
    return VerifyChecksum32(b, static_cast<size_t>(bytes), 0) == 0 ? 1 : 0;
}

uint32_t UpdateFlashMemoBlockData(HXLDevice* device, void* regionBuffer, uint32_t regionSize,
                                  const FlashMemoImageInfo* imageInfo)
{
    if (device == nullptr)
        return kFlashCheckNoDevice;
    if (regionBuffer == nullptr || regionSize < kMemoBlockSize)
        return kFlashNoMemory;
    auto* copy = static_cast<uint8_t*>(CoreMalloc(regionSize));
    if (copy == nullptr)
        return kFlashNoMemory;
    std::memcpy(copy, regionBuffer, regionSize);
    if (isCorrectFlashMemoBlockSignature(copy, regionSize) != 0) {
        LogBlock(*reinterpret_cast<const SFlashMemoBlock*>(copy));
    } else {
        std::memset(copy, 0xFF, regionSize);
        PutLe32(copy, kMemoBlockSignature);
        PutLe32(copy + 4, kMemoBlockWords);
        PutLe32(copy + 8, kMemoBlockVersion);
    }
    if (imageInfo != nullptr)
        RecordImage(copy, *imageInfo);
    RecordTool(copy);
    CoreCalculateChecksum32(copy, SmallWord(copy + 4) * 4, 12);
    std::memcpy(regionBuffer, copy, regionSize);
    CoreFree(copy);
    return 0;
}

uint32_t UpdateFlashMemoBlockRegion(HXLDevice* device, const FlashMemoImageInfo* imageInfo)
{
    return UpdateFlashMemoBlockRegion(device, imageInfo, nullptr);
}

uint32_t UpdateFlashMemoBlockRegion(HXLDevice* device, const FlashMemoImageInfo* imageInfo, uint32_t* resetWord)
{
    if (device == nullptr)
        return kFlashNoDevice;
    return RewriteMemoBlock(device, MemoBlockRegion(device), imageInfo, false, resetWord);
}

uint32_t UpdateTuroFlashMemoBlockRegion(HXLDevice* device, const ZELTA_FLASH_COMPONENT_VERSIONS* versions)
{
    if (device == nullptr || CoreGetRNXType(device) < kChipTypeTamso)
        return kFlashNoDevice;
    // The memo block of the set that is not active gets the image.
    uint8_t active = 0;
    uint32_t region = kRegionMemoBlockSet2;
    if (GetAdapterImageStatusMask(device, 1, &active) != 0 || active == 0) {
        if (GetAdapterImageStatusMask(device, 2, &active) == 0 && active != 0)
            region = kRegionMemoBlock;
        else
            DebugLogMessage(LOG_LEVEL_DEBUG, "UpdateTuroFlashMemoBlockRegion: Unable to determine which region is active!");
    }
    FlashMemoImageInfo info{};
    if (versions != nullptr) {
        std::memcpy(info.MbiVersion, versions->MbiVersion, 3);
        std::memcpy(info.FfvVersion, versions->FfvVersion, 4);
        info.BuildMonth = versions->BuildMonth;
        info.BuildDay = versions->BuildDay;
        info.BuildYear = versions->BuildYear;
        info.IltTableVersion = versions->IltTableVersion;
        info.ActivationLevel = versions->IltTableVersion > 4 ? versions->ActivationLevel : kNoActivationLevel;
    }
    return RewriteMemoBlock(device, region, versions != nullptr ? &info : nullptr, true);
}

uint32_t GetAdapterFlashMemoBlock(HXLDevice* device, SFlashMemoBlock* out)
{
    if (device == nullptr)
        return kFlashNoDevice;
    if (out == nullptr)
        return kFlashNoMemory;
    const uint32_t chip = CoreGetRNXType(device);
    if (chip < kChipTypeTorvaFC)
        return 7;
    uint32_t region = chip == kChipTypeTorvaFC ? kRegionMemoBlockTorva : kRegionMemoBlock;
    if (chip == kChipTypeTuro) {
        HXLActiveRegions active{};
        if (CoreGetActiveRegions(device, &active) == 0 && active.ActiveGlobalRegions == 2)
            region = kRegionMemoBlockSet2;
    }
    uint32_t size = 0;
    uint8_t* buffer = nullptr;
    uint32_t result = ReadRegionIntoNewBuffer(device, region, &buffer, &size, kFlashRegionNotListed);
    if (result == 0) {
        bool erased = true;
        for (uint32_t i = 0; i < size && erased; ++i)
            erased = buffer[i] == 0xFF;
        if (erased)
            result = 0;  // never written: nothing to hand out
        else if (isCorrectFlashMemoBlockSignature(buffer, size) != 0)
            std::memcpy(out, buffer, kMemoBlockSize);
        else
            result = 35;
    }
    FreeFlashBuffer(buffer);
    return result;
}

FlashMemoImageInfo MemoInfoOfImage(const SImageComponentVersions& v)
{
    FlashMemoImageInfo info{};
    std::memcpy(info.MbiVersion, v.MbiVersion, 3);
    // The versions record keeps the FFV bytes 21, 22, 24, 23; the memo block takes the table's order.
    const uint8_t ffv[4] = {v.FfvVersion[0], v.FfvVersion[1], v.FfvVersion[3], v.FfvVersion[2]};
    std::memcpy(info.FfvVersion, ffv, 4);
    info.BuildYear = v.BuildYear;
    info.BuildMonth = v.BuildMonth;
    info.BuildDay = v.BuildDay;
    info.IltTableVersion = v.IltTableVersion;
    info.ActivationLevel = v.ActivationLevel;
    return info;
}
