// iSCSI boot mode of a port and the image-status record reset.
#include "flash/IscsiBootConfig.h"

#include <cctype>
#include <string>

#include "CoreLog.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "flash/FlashRecords.h"
#include "flash/FlashRegionIO.h"

namespace {

constexpr uint32_t kFirstConvergedChipType = 15;
constexpr size_t kPortBlock = 1024;
constexpr size_t kFlagsAt = 0x3B0;
constexpr uint8_t kHighestMode = 4;

}  // namespace

bool IscsiBootFlagsOfPort(ImageView region, uint32_t physicalPort, uint16_t* flags)
{
    if (physicalPort < 1 || physicalPort > 4) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "physicalPort value out of range 1..4");
        *flags = 0xFF00;
        return true;
    }
    return region.ReadLE16(kPortBlock * (physicalPort - 1) + kFlagsAt, *flags);
}

uint32_t ReadWholeFlashRegion(HXLDevice* device, uint32_t region, std::vector<uint8_t>* contents)
{
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    const uint32_t status = ReadRegionIntoNewBuffer(device, region, &buffer, &size, 36);
    if (status == 0 && buffer != nullptr)
        contents->assign(buffer, buffer + size);
    CoreFree(buffer);
    return status;
}

uint32_t GetiSCSIBootConfigInfo(HXLDevice* device, uint8_t* mode)
{
    return GetiSCSIBootConfigInfo(device, mode, ReadWholeFlashRegion);
}

uint32_t GetiSCSIBootConfigInfo(HXLDevice* device, uint8_t* mode, FlashRegionRead read)
{
    if (device == nullptr || mode == nullptr || read == nullptr)
        return 8;
    if (IsFCoECNA(device) == 0 || CoreGetRNXType(device) <= kFirstConvergedChipType) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Error unsupported HBA!");
        return 121;
    }
    std::string driver;
    for (char c : device->DeviceDriverProperty.DriverVersion) {
        if (c == '\0')
            break;
        if (std::isprint(static_cast<unsigned char>(c)))
            driver.push_back(c);
    }
    if (IsWindows2008InboxDriver(driver.c_str()) == 1) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Detected Windows Server 2008 inbox driver");
        return 120;
    }
    std::vector<uint8_t> region;
    const uint32_t status = read(device, kIscsiBootConfigRegion, &region);
    if (status != 0)
        return status;
    uint16_t flags = 0;
    if (!IscsiBootFlagsOfPort(ImageView(region.data(), region.size()), GetPortIndex(device), &flags)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetiSCSIBootConfigInfo: region of %zu bytes is too short", region.size());
        return 36;
    }
    uint8_t bootMode = static_cast<uint8_t>(flags >> 8);
    if (bootMode > kHighestMode) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetiSCSIBootConfigInfo: Invalid mode  pBootInfo->ISCSIFlags = 0x%4.4x", flags);
        bootMode = kHighestMode;
    }
    *mode = bootMode;
    return 0;
}

void resetImageStatusHeader(MutableImageView record, uint32_t set)
{
    constexpr uint32_t kSignature = 0xFACEFADE;
    if (!record.Contains(0, 16))
        return;
    if (set == 1) {
        record.PutU8(0, 1);
        record.PutU8(1, 1);
    }
    record.PutLE32(12, kSignature);
    CoreCalculateChecksum32(record.mutable_data(), 16, 8);
}
