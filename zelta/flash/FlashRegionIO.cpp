// Flash region I/O over the device-management API.
#include "flash/FlashRegionIO.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "KCLIUtils.h"
#include "CoreLog.h"
#include "core/OSServices.h"
#include "flash/FlashRecords.h"

namespace {

constexpr uint32_t kTries = 30;
constexpr uint32_t kReadWaitSeconds = 1;
constexpr uint32_t kWriteWaitSeconds = 10;
// More entries than any adapter lists: a head that claims more is not believed.
constexpr uint32_t kMaxLayoutEntries = 4096;

bool IsResetInProgress(uint32_t status)
{
    return status == HX_STATUS_MPI_RESET_IN_PROGRESS || status == HX_STATUS_CHIP_RESET_IN_PROGRESS;
}

void LogResetWait(const char* caller, uint32_t status)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: %s", caller,
                    status == HX_STATUS_MPI_RESET_IN_PROGRESS ? "Waiting for mpi reset" : "Waiting for RNX reset");
}

// Holds the OS-services mutex for a region reader; a failed wait owns nothing to release.
class RegionReaderLock {
public:
    RegionReaderLock() : held_(OSSEnterCriticalSection() == 0) {}
    ~RegionReaderLock()
    {
        if (held_)
            OSSLeaveCriticalSection();
    }
    RegionReaderLock(const RegionReaderLock&) = delete;
    RegionReaderLock& operator=(const RegionReaderLock&) = delete;

private:
    bool held_;
};

// Both buffers whole, for the log of a failed read-back.
void LogMiscompare(const uint8_t* read, const uint8_t* expected, uint32_t size)
{
    if (IsDebugLogEnabled() == 0 || !LogFileTakesLines())
        return;  // nothing takes the lines: a region is not formatted for nothing
    for (const auto& [name, bytes] : {std::pair{"flash", read}, std::pair{"expected", expected}})
        for (uint32_t line = 0; line < size; line += 16) {
            char text[16 * 3 + 1] = "";
            for (uint32_t i = line; i < line + 16 && i < size; ++i)
                std::snprintf(text + 3 * (i - line), 4, "%02x ", bytes[i]);
            DebugLogMessage(LOG_LEVEL_DEBUG, "%-8s %08x  %s", name, line, text);
        }
}

}  // namespace

void FreeFlashBuffer(void* buffer)
{
    if (buffer != nullptr)
        CoreFree(buffer);
}

SFlashLayoutTable* FetchFlashLayout(uint32_t handle, uint32_t* status)
{
    SFlashLayoutTable head{};
    head.Count = 0;
    const uint32_t first = HXGetOptionRomLayout(handle, 0, &head);
    uint32_t count = first == HX_STATUS_SUCCESS || first == HX_STATUS_BUFFER_TOO_SMALL ? head.Count : 0;
    if (count > kMaxLayoutEntries)
        count = 0;
    const uint32_t bytes = count > 0 ? 8 + 8 * count : 16;
    auto* table = static_cast<SFlashLayoutTable*>(CoreMallocZero(bytes));
    if (table == nullptr)
        return nullptr;
    table->Count = count;
    *status = HXGetOptionRomLayout(handle, 0, table);
    // The adapter answers with its own count; only what was allocated is ever read.
    if (table->Count > count)
        table->Count = count;
    return table;
}

bool FindLayoutRegion(const SFlashLayoutTable* table, uint32_t region, uint32_t* size)
{
    for (uint32_t i = 0; table != nullptr && i < table->Count; ++i)
        if (table->Entries[i].Region == region) {
            if (size != nullptr)
                *size = table->Entries[i].Size;
            return true;
        }
    return false;
}

uint32_t ReadRegionWithRetries(uint32_t handle, void* buffer, uint32_t size, uint32_t region, const char* caller)
{
    uint32_t status = HX_STATUS_FAILED;
    for (uint32_t attempt = 1; attempt <= kTries; ++attempt) {
        status = HXGetOptionRomEx(handle, 0, buffer, size, region);
        if (!IsResetInProgress(status))
            break;
        LogResetWait(caller, status);
        if (attempt < kTries)
            OSSSleep(kReadWaitSeconds);
    }
    if (status != HX_STATUS_SUCCESS)
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: HXGetOptionRomEx() of region 0x%X returns 0x%x (%s)!", caller, region,
                        status, HXGetErrorString(status));
    return status;
}

namespace {

uint32_t WriteRegion(RegionWriteCall write, uint32_t handle, uint32_t disableReset, const void* buffer, uint32_t size,
                     uint32_t region, const char* caller, uint32_t tries)
{
    uint32_t status = HX_STATUS_FAILED;
    for (uint32_t attempt = 1; attempt <= tries; ++attempt) {
        status = write(handle, disableReset, buffer, size, region);
        if (!IsResetInProgress(status))
            break;
        LogResetWait(caller, status);
        if (attempt < tries)
            OSSSleep(kWriteWaitSeconds);
    }
    if (status != HX_STATUS_SUCCESS)
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: write of region 0x%X returns 0x%x (%s)", caller, region, status,
                        HXGetErrorString(status));
    return status;
}

}  // namespace

uint32_t WriteRegionWithRetries(RegionWriteCall write, uint32_t handle, uint32_t disableReset, const void* buffer,
                                uint32_t size, uint32_t region, const char* caller)
{
    return WriteRegion(write, handle, disableReset, buffer, size, region, caller, kTries);
}

uint32_t WriteRegionOnce(RegionWriteCall write, uint32_t handle, uint32_t disableReset, const void* buffer,
                         uint32_t size, uint32_t region, const char* caller)
{
    return WriteRegion(write, handle, disableReset, buffer, size, region, caller, 1);
}

int32_t GetOptionRomLayout(HXLDevice* device, SFlashLayoutTable** layout, uint32_t region, uint32_t* size)
{
    if (device == nullptr || layout == nullptr)
        return -1;
    uint32_t status = HX_STATUS_FAILED;
    *layout = FetchFlashLayout(device->DeviceHandle, &status);
    if (*layout == nullptr)
        return static_cast<int32_t>(kFlashNoMemory);
    if (status != HX_STATUS_SUCCESS) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Unable to get option rom flash layout of HBA instance %d!",
                        static_cast<int32_t>(device->DeviceNumber));
        return static_cast<int32_t>(kFlashRegionReadFailed);
    }
    FindLayoutRegion(*layout, region, size);
    return 0;
}

uint32_t GetOptionROMRegionSize(HXLDevice* device, uint32_t region, uint32_t* size)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetOptionROMRegionSize: Enter with region=0x%x...", region);
    RegionReaderLock lock;
    uint32_t result = 0;
    uint32_t regionSize = 0;
    SFlashLayoutTable* table = nullptr;
    void* scratch = nullptr;
    if (size != nullptr)
        *size = 0;
    if (device == nullptr) {
        result = kFlashNoDevice;
    } else if (uint32_t status = 0; (table = FetchFlashLayout(device->DeviceHandle, &status)) == nullptr) {
        result = kFlashNoMemory;
    } else if (status != HX_STATUS_SUCCESS || table->Count == 0) {
        result = kFlashLayoutUnreadable;
    } else if (!FindLayoutRegion(table, region, &regionSize)) {
        result = kFlashRegionNotListed;
    } else {
        // The size holds from the moment the region is found, whatever the trial read does.
        if (size != nullptr)
            *size = regionSize;
        if ((scratch = CoreMalloc(regionSize)) == nullptr) {
            ZLOG_ERROR("GetOptionROMRegionSize: Unable to find matching region!");
            result = kFlashRegionReadFailed;
        } else if (ReadRegionWithRetries(device->DeviceHandle, scratch, regionSize, region,
                                         "GetOptionROMRegionSize") != 0) {
            result = kFlashRegionReadFailed;
        }
    }
    FreeFlashBuffer(scratch);
    FreeFlashBuffer(table);
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetOptionROMRegionSize: exit %d", static_cast<int32_t>(result));
    return result;
}

uint32_t GetOptionROMRegionData(HXLDevice* device, void* buffer, uint32_t bufferSize, uint32_t region, uint32_t* size)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetOptionROMRegionData: Enter with region=0x%x...", region);
    RegionReaderLock lock;
    uint32_t result = 0;
    uint32_t regionSize = 0;
    SFlashLayoutTable* table = nullptr;
    if (size != nullptr)
        *size = 0;
    if (device == nullptr) {
        result = kFlashNoDevice;
    } else if (uint32_t status = 0; (table = FetchFlashLayout(device->DeviceHandle, &status)) == nullptr) {
        result = kFlashNoMemory;
    } else if (status != HX_STATUS_SUCCESS) {
        result = kFlashLayoutUnreadable;
    } else if (table->Count == 0) {
        result = kFlashRegionNotListed;
    } else if (!FindLayoutRegion(table, region, &regionSize)) {
        result = kFlashRegionReadFailed;
    } else {
        if (size != nullptr)
            *size = regionSize;
        if (buffer == nullptr) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "GetOptionROMRegionData: Invalid buffer!");
            result = kFlashNoMemory;
        } else if (regionSize > bufferSize) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "GetOptionROMRegionData: region 0x%x of %u bytes does not fit %u bytes",
                            region, regionSize, bufferSize);
            result = kFlashRegionReadFailed;
        } else if (ReadRegionWithRetries(device->DeviceHandle, buffer, regionSize, region, "GetOptionROMRegionData") !=
                   0) {
            result = kFlashRegionReadFailed;
        }
    }
    FreeFlashBuffer(table);
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetOptionROMRegionData: exit %d", static_cast<int32_t>(result));
    return result;
}

uint32_t ReadRegionIntoNewBuffer(HXLDevice* device, uint32_t region, uint8_t** buffer, uint32_t* size,
                                 uint32_t readFailure)
{
    *buffer = nullptr;
    if (const uint32_t status = GetOptionROMRegionSize(device, region, size); status != 0)
        return status;
    *buffer = static_cast<uint8_t*>(CoreMalloc(*size != 0 ? *size : 1));
    if (*buffer == nullptr)
        return kFlashNoMemory;
    return GetOptionROMRegionData(device, *buffer, *size, region, size) == 0 ? 0 : readFailure;
}

uint32_t getHBAOptionROMInfos(HXLDevice* device, void* buffer, uint32_t bufferSize, uint32_t region)
{
    if (device == nullptr)
        return kFlashNoDevice;
    if (buffer == nullptr)
        return kFlashNoMemory;
    uint32_t status = HX_STATUS_FAILED;
    SFlashLayoutTable* table = FetchFlashLayout(device->DeviceHandle, &status);
    if (table == nullptr)
        return kFlashNoMemory;
    uint32_t result = 0;
    uint32_t regionSize = 0;
    if (status != HX_STATUS_SUCCESS) {
        result = kFlashLayoutUnreadable;
    } else if (table->Count == 0 || !FindLayoutRegion(table, region, &regionSize)) {
        // A region the adapter does not list was never read into the buffer.
        DebugLogMessage(LOG_LEVEL_DEBUG, "getHBAOptionROMInfos: region 0x%X is not in the layout", region);
        result = kFlashRegionNotListed;
    } else if (regionSize > bufferSize) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "getHBAOptionROMInfos: region 0x%X of %u bytes does not fit %u bytes", region,
                        regionSize, bufferSize);
        result = kFlashRegionNotListed;
    } else if (ReadRegionWithRetries(device->DeviceHandle, buffer, regionSize, region, "getHBAOptionROMInfos") != 0) {
        result = kFlashRegionNotListed;
    }
    CoreFree(table);
    return result;
}

uint32_t AppUpdateOptionRomEx3(HXLDevice* device, const void* buffer, uint32_t region, uint32_t size,
                               uint32_t* disableReset)
{
    if (device == nullptr)
        return HX_STATUS_NO_DEVICE;
    const uint32_t flag = disableReset != nullptr ? *disableReset : 0;
    const uint32_t status = WriteRegionWithRetries(HXUpdateOptionRomEx2, device->DeviceHandle, flag, buffer, size,
                                                   region, "AppUpdateOptionRomEx3");
    if (status == HX_STATUS_WRITTEN_NO_RESET) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "AppUpdateOptionRomEx3: Reset disabled by API");
        if (disableReset != nullptr)
            *disableReset = 1;
    }
    return status;
}

uint32_t AppUpdateOptionRomEx2(HXLDevice* device, const void* buffer, uint32_t region, uint32_t size,
                               uint32_t disableReset)
{
    if (device == nullptr)
        return HX_STATUS_NO_DEVICE;
    const uint32_t status = WriteRegionWithRetries(HXUpdateOptionRomEx2, device->DeviceHandle, disableReset, buffer,
                                                   size, region, "AppUpdateOptionRomEx2");
    if (status == HX_STATUS_WRITTEN_NO_RESET)
        DebugLogMessage(LOG_LEVEL_DEBUG, "AppUpdateOptionRomEx2: Reset disabled - BFS");
    return status;
}

uint32_t AppUpdateOptionRomEx(HXLDevice* device, const void* buffer, uint32_t region, uint32_t size,
                              uint32_t disableReset)
{
    if (device == nullptr)
        return HX_STATUS_NO_DEVICE;
    const uint32_t status = WriteRegionWithRetries(HXUpdateOptionRomEx, device->DeviceHandle, disableReset, buffer,
                                                   size, region, "AppUpdateOptionRomEx");
    if (status == HX_STATUS_WRITTEN_NO_RESET) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "AppUpdateOptionRomEx: Reset disabled by API");
        return HX_STATUS_SUCCESS;
    }
    return status;
}

int32_t CoreUpdateOptionRomEx(HXLDevice* device, const void* buffer, uint32_t region, uint32_t size,
                              uint32_t* disableReset)
{
    if (device == nullptr)
        return -1;
    const uint32_t handle = device->DeviceHandle;
    if (HXGetHbaPortDisableInfo(handle, 0) == HX_STATUS_PORT_DISABLED) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CoreUpdateOptionRomEx: port of HBA instance %u is disabled",
                        device->DeviceNumber);
        return -1;
    }
    HXLFlashUpdateCapabilities capabilities{};
    if (const uint32_t status = HXGetFlashUpdateCapabilities(handle, 0, &capabilities); status != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CoreUpdateOptionRomEx: HXGetFlashUpdateCapabilities returns 0x%x (%s)",
                        status, HXGetErrorString(status));
        return -1;
    }
    const uint32_t flag = disableReset != nullptr ? *disableReset : 0;
    const uint32_t status =
        WriteRegionWithRetries(HXUpdateOptionRomEx2, handle, flag, buffer, size, region, "CoreUpdateOptionRomEx");
    if (status == HX_STATUS_WRITTEN_NO_RESET) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CoreUpdateOptionRomEx: Reset disabled by API");
        if (disableReset != nullptr)
            *disableReset = 1;
        return 0;
    }
    return status == HX_STATUS_SUCCESS ? 0 : -1;
}

uint32_t CoreCheckOptionRomData(HXLDevice* device, uint32_t region, uint32_t regionSize, const void* expected,
                                uint32_t expectedSize)
{
    if (device == nullptr)
        return kFlashCheckNoDevice;
    auto* read = static_cast<uint8_t*>(CoreMalloc(regionSize != 0 ? regionSize : 1));
    if (read == nullptr)
        return kFlashCheckNoMemory;
    uint32_t result = kFlashDataUnreadable;
    const uint32_t status = regionSize != 0
                                ? ReadRegionWithRetries(device->DeviceHandle, read, regionSize, region, "CoreCheckOptionRomData")
                                : HX_STATUS_INVALID_PARAMETER;
    if (status == HX_STATUS_SUCCESS && expected != nullptr && expectedSize == regionSize) {
        if (std::memcmp(read, expected, regionSize) == 0) {
            result = 0;
        } else {
            DebugLogMessage(LOG_LEVEL_DEBUG, "CoreCheckOptionRomData: Data miscompared!");
            LogMiscompare(read, static_cast<const uint8_t*>(expected), regionSize);
            result = kFlashDataMiscompared;
        }
    }
    if (result == kFlashDataUnreadable)
        DebugLogMessage(LOG_LEVEL_DEBUG, "CoreCheckOptionRomData: Unable to read flash region 0x%x size 0x%x!", region,
                        regionSize);
    CoreFree(read);
    return result;
}

uint32_t CoreGetAlternateRegion(uint32_t region, const HXLActiveRegions* active)
{
    struct Twin {
        uint32_t one, two;
    };
    static constexpr Twin kGlobal[] = {{1, 2},     {7, 9},     {17, 10},   {19, 263},  {149, 150}, {158, 159},
                                       {207, 262}, {209, 241}, {210, 261}, {211, 240}, {223, 292}, {257, 264},
                                       {258, 265}, {259, 266}, {293, 294}};
    const uint8_t primary = active != nullptr ? active->ActiveGlobalRegions : 0;
    const uint8_t board = active != nullptr ? active->ActiveBoardConfig : 0;
    const uint8_t nvme = active != nullptr ? active->ActiveNVMeParameters : 0;
    uint32_t out = region;
    for (const Twin& t : kGlobal) {
        if (region == t.one && primary == 1)
            out = t.two;
        // The set-2 codes that map back: image status, memo block and auxiliary status.
        if (region == t.two && primary == 1 && (t.two == 150 || t.two == 292 || t.two == 294))
            out = t.one;
    }
    if (region == 186 && board == 1)
        out = 267;
    if (region == 334 && nvme == 1)
        out = 377;
    if (region == 377 && nvme == 2)
        out = 334;
    DebugLogMessage(LOG_LEVEL_DEBUG, "CoreGetAlternateRegion: Region in=0x%x Region out=0x%x (0x%x)", region, out,
                    unsigned{primary});
    return out;
}

bool CoreIsValidNvramSignature(const HXLDevice* device, const void* nvram, uint32_t size)
{
    if (device == nullptr || nvram == nullptr || size < 4)
        return false;
    uint32_t signature;
    std::memcpy(&signature, nvram, 4);
    return signature == kNvramSignature;
}

bool CoreIsValidNvram(const HXLDevice* device, const void* nvram, uint32_t size)
{
    return CoreIsValidNvramSignature(device, nvram, size) && CoreValidateChecksum32(nvram, size) == 0;
}

uint32_t RetrieveFirmwareMBImageVersionFromAdapter(HXLDevice* device, char* text, int32_t textSize)
{
    if (text == nullptr || textSize <= 0)
        return 135;
    std::memset(text, 0, static_cast<size_t>(textSize));
    uint8_t versions[3] = {};
    const uint32_t status = getMBImageVersionInFirmwareFromAdapter(device, versions);
    if (status == 0)
        std::snprintf(text, static_cast<size_t>(textSize), "%d.%02d.%02d", versions[0], versions[1], versions[2]);
    return status;
}
