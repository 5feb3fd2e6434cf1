// The flash update road of one adapter: the dispatcher that refuses what may not be updated,
// classifies the adapter into its update family and runs the family's procedure; the
// procedures of the older FC families; the update eligibility of a port of a multi-port
// adapter; and the option-ROM file checks those procedures share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/AdapterList.h"
#include "core/Devices.h"
#include "core/HXLDevice.h"
#include "flash/ImageView.h"

// Flash-update family codes.
constexpr uint32_t kFamilyRegionUpdate = 1;
constexpr uint32_t kFamilyStdBiosTwice = 2;
constexpr uint32_t kFamilyStdBiosLast = 3;
constexpr uint32_t kFamilyStdBiosPair = 4;
constexpr uint32_t kFamilyUnsupportedOS = 5;
constexpr uint32_t kFamilyUnknownAdapter = 6;
constexpr uint32_t kFamilyNotSupported = 7;
constexpr uint32_t kFamilyRegionUpdateChecked = 8;

// Update kinds.
constexpr uint32_t kKindUpdate = 1;
constexpr uint32_t kKindSecondPort = 2;
constexpr uint32_t kKindOddPortAll = 3;
constexpr uint32_t kKindEvenPort = 4;
constexpr uint32_t kKindItanium = 5;
constexpr uint32_t kKindNotAllowed = 6;
constexpr uint32_t kKindFCoE = 7;
constexpr uint32_t kKindSecondPortAll = 8;
constexpr uint32_t kKindEvenPortAll = 9;
constexpr uint32_t kKindOddPort = 10;

// Statuses of the road.
constexpr uint32_t kUpdateNoDevice = 8;
constexpr uint32_t kUpdateUnknownAdapter = 9;
constexpr uint32_t kUpdateNotSupported = 19;
constexpr uint32_t kUpdateOptionUnsupported = 20;
constexpr uint32_t kUpdateUnsupportedOS = 21;
constexpr uint32_t kUpdateLockdown = 24;
constexpr uint32_t kUpdateWrongSize = 32;
constexpr uint32_t kUpdateCorruptFile = 33;
constexpr uint32_t kUpdateFailed = 34;
constexpr uint32_t kUpdateMaintenance = 66;
constexpr uint32_t kUpdateNoMemory = 115;
constexpr uint32_t kUpdateDriverRefused = 120;
constexpr uint32_t kUpdateDisabled = 121;
constexpr uint32_t kUpdateRebootRequired = 201;
constexpr uint32_t kUpdateVirtualPort = 286;

// The dispatcher and the family classifier.
uint32_t doRNXCheckForOptionROM(HXLDevice* device);
uint32_t updateOptionROMSingleHBA(HXLDevice* device, const char* fileName, uint16_t* noHbaUpdated,
                                  uint32_t updateAllPorts, uint16_t disableReset);
uint32_t CoreIsOnlineFlashUpdateSupportedHXLAPI();
// The same answer, with a version query that failed told apart from an API without it.
enum class OnlineActivation { Supported, NotSupported, Unknown };
OnlineActivation OnlineActivationOfHXLAPI();
// The version rule of online activation over an API version text "a.b.c.d".
bool IsOnlineActivationVersion(const char* text);

// The display model of the flash messages: the cleaned model name, "-S" for the ZYR OEM.
void BuildFlashDisplayModel(const HXLDevice* device, char* model, size_t size);

// The first port of MyDeviceList on the device's adapter (serial numbers compared exactly or in
// any case) that the predicate accepts.
template <class Predicate>
HXLDevice* FindAdapterPort(HXLDevice* device, SerialCase mode, Predicate&& accept)
{
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
        if (IsSameAdapter(d, device, mode) && accept(static_cast<const HXLDevice*>(d)))
            return d;
    return nullptr;
}
// The same port: the WWNN and WWPN of both records are equal.
inline bool IsSameNames(const HXLDevice* a, const HXLDevice* b)
{
    return std::memcmp(a->DeviceNodeProperty.WWNN, b->DeviceNodeProperty.WWNN, 8) == 0 &&
           std::memcmp(a->DevicePortProperty.WWPN, b->DevicePortProperty.WWPN, 8) == 0;
}

// The host's operating-system name says IA64 (either case).
bool IsItaniumFlashHost();

// Families 1 and 8: the combined option-ROM image written region by region.
uint32_t OptionROMRegionUpdate(HXLDevice* device, const char* fileName);
// One region write of that update: where its bytes start in the working buffer.
struct PlannedRegionWrite {
    uint32_t region;
    uint32_t offset;
    uint32_t size;
    bool operator==(const PlannedRegionWrite&) const = default;
};
// The writes in layout order; false when one would read past the working buffer.
bool PlanOptionRomRegionWrites(const HXLFlashLayout* layout, uint32_t request, uint32_t bufferSize, bool edcImage,
                               std::vector<PlannedRegionWrite>* plan);
uint32_t validateUpdateMultibootOptionROM(uint16_t ssdid, uint16_t ssvid, MutableImageView image,
                                          uint32_t imageSize, const char* modelName, uint16_t deviceId,
                                          uint32_t fcodeFlag);

// The single-region road: one firmware region (1, 2 or 164) from a bare firmware file. 0, 201,
// or a failure (8, 27, 30, 36, 37, 115, 459, 461, 525, the file read's status).
uint32_t VMFGFlashRegionUpdate(HXLDevice* device, const char* fileName, uint32_t region);
// The same, telling whether a failure may have left the region partly written (its old bytes not
// confirmed back).
uint32_t VMFGFlashRegionUpdate(HXLDevice* device, const char* fileName, uint32_t region, bool* partlyWritten);

// Families 2 to 4: the whole option ROM in one write.
uint32_t DoStdBiosUpdate(HXLDevice* device, const char* fileName);
// 0 when the whole file is in buffer; 1 cannot be opened, 2 read error, 6 larger than *size.
// *size becomes the file's size.
uint32_t ValidateOptionROMFile(const char* fileName, uint8_t* buffer, uint32_t* size);
uint32_t ValidateUpdateOptionROM(std::FILE* file, uint16_t ssdid, uint16_t ssvid, uint8_t* buffer, uint32_t size,
                                 const char* modelName, uint16_t deviceId, uint32_t fcodeFlag);
// The chip text of the option-ROM checks: "RNX%04X" of the device ID, with the "s" of the
// suffixed edition.
struct OptionRomChipText {
    char text[16];
};
OptionRomChipText MakeOptionRomChipText(uint16_t ssdid, uint16_t ssvid, uint16_t deviceId);
// The checks, patching and re-checks of the common BIOS, FCode and EFI images of a chain,
// shared by both option-ROM validations. Returns the first failure or the last check's status;
// *found is false when the chain's first image has no ROM signature.
uint32_t CheckAndPatchOptionRomChain(MutableImageView chain, uint16_t ssdid, uint16_t ssvid, const char* modelName,
                                     uint16_t deviceId, uint32_t fcodeFlag, uint32_t initialStatus,
                                     bool commonBiosOnlyFirst);

// Eligibility of one port of a multi-port adapter.
uint32_t CheckAdapterFlashUpdateStatus(HXLDevice* device, uint32_t updateAll);
uint32_t CheckPortUpdateOption(HXLDevice* device, uint32_t updateAll);
