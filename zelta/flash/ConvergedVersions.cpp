// The multi-boot version already on a converged or two-set adapter: the firmware region's
// version block on chip types 10 to 12, the memo block from chip type 25 on, the VPD otherwise.
#include <cctype>
#include <cstring>

#include "CoreLog.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "core/Vpd.h"
#include "flash/FirmwareFile.h"
#include "flash/FlashRecords.h"
#include "flash/FlashRegionIO.h"
#include "flash/FlashUpdateSteps.h"
#include "flash/FlashUpdateSupport.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kRegionFirmware = 1;
constexpr uint32_t kVersionBlockOffset = 0x3FFC0;
constexpr uint32_t kVersionBlockSize = 64;
constexpr uint32_t kVirtualPort = 286;

// "FFV08.02.03" or "080203": the first six digits, two per number.
void DigitsToVersion(const char* text, uint8_t* version)
{
    char digits[6] = {};
    size_t n = 0;
    for (const char* p = text; *p != '\0' && n < 6; ++p)
        if (std::isdigit(static_cast<unsigned char>(*p)) != 0)
            digits[n++] = *p;
    for (size_t i = 0; i < 3; ++i)
        version[i] = static_cast<uint8_t>((digits[2 * i] != 0 ? digits[2 * i] - '0' : 0) * 10 +
                                          (digits[2 * i + 1] != 0 ? digits[2 * i + 1] - '0' : 0));
}

}  // namespace

uint32_t getMBImageVersionInFirmwareFromAdapter(HXLDevice* device, uint8_t* versions)
{
    if (device == nullptr || versions == nullptr)
        return kFlashNoDevice;
    if (IsVirtualPort(device) != 0)
        return kVirtualPort;
    const uint32_t chip = CoreGetRNXType(device);
    if (!HasFirmwareVersionBlock(chip))
        return 0;
    uint32_t size = 0;
    if (GetOptionROMRegionSize(device, kRegionFirmware, &size) == 0) {
        // The version block sits at a fixed place; a smaller region holds none.
        if (size < kVersionBlockOffset + kVersionBlockSize) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "getMBImageVersionInFirmwareFromAdapter: region 1 of 0x%x bytes", size);
            return kFlashRegionReadFailed;
        }
        FlashBuffer region = NewFlashBuffer(size);
        if (!region)
            return kFlashNoMemory;
        uint32_t read = size;
        if (const uint32_t status = GetOptionROMRegionData(device, region.get(), size, kRegionFirmware, &read);
            status != 0) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "getMBImageVersionInFirmwareFromAdapter: region 1 unreadable (%u)", status);
            return kFlashRegionReadFailed;
        }
        return getMBImageVersionInFirmware(ImageView(region.get() + kVersionBlockOffset, kVersionBlockSize), versions);
    }
    uint8_t block[kVersionBlockSize] = {};
    if (HXGetOptionRomOffset(device->DeviceHandle, 0, block, sizeof block, kVersionBlockOffset) != 0)
        return kFlashRegionReadFailed;
    return getMBImageVersionInFirmware(ImageView(block, sizeof block), versions);
}

uint32_t GetExistingCNAFlashImageVersions(HXLDevice* device, SImageComponentVersions* versions)
{
    if (device == nullptr || versions == nullptr)
        return kFlashNoDevice;
    uint8_t found[3] = {};
    uint32_t status = 0;
    const uint32_t chip = CoreGetRNXType(device);
    if (HasFirmwareVersionBlock(chip)) {
        status = getMBImageVersionInFirmwareFromAdapter(device, found);
    } else if (chip >= kChipTypeTamso) {
        SFlashMemoBlock memo{};
        status = GetAdapterFlashMemoBlock(device, &memo);
        if (status == 0)
            std::memcpy(found, memo.MbiVersion, 3);
    } else {
        char text[256] = {};
        for (const char* keyword : {"VV", "RM", "V9"}) {
            status = static_cast<uint32_t>(RetrieveSpecificVPDField(device, keyword, text, sizeof text));
            if (status == 0) {
                DigitsToVersion(text, found);
                break;
            }
        }
    }
    if (status == 0) {
        versions->ExistingMultibootVersionMajor = found[0];
        versions->ExistingMultibootVersionMinor = found[1];
        versions->ExistingMultibootVersionSubMinor = found[2];
    }
    return status;
}
