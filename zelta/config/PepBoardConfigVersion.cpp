// The PEP board config version of an adapter and its comparison with a board-config file's.
#include <cstdint>

#include "CoreLog.h"
#include "config/BoardConfigFiles.h"
#include "config/ConfigServices.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "flash/FlashRegionIO.h"
#include "flash/FlashUpdateSupport.h"

namespace {

constexpr uint32_t kVersionUnreadable = 8;
constexpr uint32_t kVirtualPort = 286;
constexpr int32_t kPepBoardConfigFile = 7;

}  // namespace

uint32_t getPEPBrdCfgVersionFromAdapter(HXLDevice* device, uint8_t* version)
{
    if (device == nullptr || version == nullptr)
        return kVersionUnreadable;
    if (IsVirtualPort(device) != 0)
        return kVirtualPort;
    const uint32_t chip = CoreGetRNXType(device);
    if (!HasBoardConfigFiles(chip))
        return kVersionUnreadable;
    // An unknown active set reads the set-1 copy, as the active-copy lookup falls back to it.
    const BoardConfigRegions regions = PepBoardConfigRegionOf(device);
    const uint32_t region = regions.Known ? regions.Read : kPepBoardConfigRegion;
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    uint32_t read = ReadRegionIntoNewBuffer(device, region, &buffer, &size, kFlashRegionReadFailed);
    // The validation sums the words of one whole image.
    if (read == 0 && size != kPepBoardConfigSize)
        read = kBoardRegionSize;
    if (read != 0) {
        FreeFlashBuffer(buffer);
        return read;
    }
    const uint32_t chipRevision = device->DeviceChipProperty.ChipRevision;
    const uint32_t status = chip == kChipTypeTamso ? GetAdapterPEPBrdCfgVersion(buffer, version, chipRevision)
                                                   : GetTuroAdapterPEPBrdCfgVersion(buffer, version, chipRevision);
    FreeFlashBuffer(buffer);
    return status;
}

uint32_t ComparePEPBoardConfigVersion(HXLDevice* device, const char* fileName, uint32_t* fileStatus,
                                      uint32_t* adapterStatus)
{
    if (fileStatus != nullptr)
        *fileStatus = 0;
    if (adapterStatus != nullptr)
        *adapterStatus = 0;
    uint8_t adapter[4] = {}, file[4] = {};
    if (device == nullptr || fileName == nullptr)
        return kBoardFileOlder;
    if (const uint32_t read = getPEPBrdCfgVersionFromAdapter(device, adapter); read != 0) {
        // Nor is an adapter version that cannot be read.
        DebugLogMessage(LOG_LEVEL_DEBUG, "ComparePEPBoardConfigVersion: the adapter's version cannot be read (%u)", read);
        if (adapterStatus != nullptr)
            *adapterStatus = read;
        return kBoardFileOlder;
    }
    if (const uint32_t read = ReadPEPBoardConfigBufferFromFile(device, fileName, file, kPepBoardConfigFile);
        read != 0) {
        // A file that cannot be read is no older version: the caller learns why.
        DebugLogMessage(LOG_LEVEL_DEBUG, "ComparePEPBoardConfigVersion: the file cannot be read (%u)", read);
        if (fileStatus != nullptr)
            *fileStatus = read;
        return kBoardFileOlder;
    }
    for (int i = 0; i < 4; ++i) {
        if (adapter[i] < file[i])
            return kBoardFileNewer;
        if (adapter[i] > file[i])
            return kBoardFileOlder;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "ComparePEPBoardConfigVersion: versions equal");
    return kBoardVersionsEqual;
}
