// The flash-image utility routines: a second, stricter reading of the multi-boot image formats
// and of the boot-code chains, which reports the component versions of an image file or of an
// adapter's flash for the converged adapters and the Torva FC function. They reach an adapter
// only through the device-operations table its glue registers, and log through its callback;
// of the main flash code they share only the bounded image view.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flash/ImageView.h"
#include "zelta.h"

// The module's own names: some are those of the main flash code's routines, with other rules.
namespace vnfu {

// --- statuses ----------------------------------------------------------------------------------

constexpr uint32_t kVnfuOk = 0;
constexpr uint32_t kVnfuFailed = 1;             // a device operation failed, or no arguments
constexpr uint32_t kVnfuUnknownDevice = 2;      // no row for the device ID, or its family not handled
constexpr uint32_t kVnfuBadPciImage = 3;        // an expansion-ROM image whose headers cannot be read
constexpr uint32_t kVnfuBadBootType = 4;        // a boot type the reader does not handle
constexpr uint32_t kVnfuNoRomSignature = 7;     // inside the chain checks
constexpr uint32_t kVnfuComponentInvalid = 9;   // a component of the image failed its check
constexpr uint32_t kVnfuDeviceMismatch = 11;    // inside the chain checks
constexpr uint32_t kVnfuVpdNoTag = 13;          // a VPD without start or end tag
constexpr uint32_t kVnfuInvalidImage = 25;      // layout header or multi-boot block
constexpr uint32_t kVnfuBadArguments = 27;
constexpr uint32_t kVnfuRegionNotInLayout = 28;

// Failure codes of the per-family component dispatch.
constexpr uint32_t kVnfuFirmwareCheckFailed = 243;
constexpr uint32_t kVnfuCRBinitCheckFailed = 244;
constexpr uint32_t kVnfuPegtuneCheckFailed = 245;
constexpr uint32_t kVnfuBootloaderCheckFailed = 246;
constexpr uint32_t kVnfuBootCodeCheckFailed = 248;
constexpr uint32_t kVnfuNicBootCodeCheckFailed = 251;

// Log levels of the callback.
constexpr uint32_t kVnfuLogDebug = 0;
constexpr uint32_t kVnfuLogInfo = 1;
constexpr uint32_t kVnfuLogWarning = 2;
constexpr uint32_t kVnfuLogError = 3;
constexpr uint32_t kVnfuLogNever = 5;
constexpr size_t kVnfuLogLineSize = 256;

// --- records -----------------------------------------------------------------------------------

struct VNFUBootVersion {
    uint8_t Major;
    uint8_t Minor;
};

// The work record the boot-code readers and the component checks fill (zeroed by its user).
struct VNFUImageVersions {
    VNFUBootVersion NicBios;
    VNFUBootVersion NicFCode;
    VNFUBootVersion NicEfi;
    VNFUBootVersion IscsiEfi;
    VNFUBootVersion IscsiFCode;
    VNFUBootVersion IscsiBios;
    VNFUBootVersion FcBios;
    VNFUBootVersion FcFCode;
    VNFUBootVersion FcEfi;
    VNFUBootVersion FcoeBios;
    VNFUBootVersion FcoeFCode;
    VNFUBootVersion FcoeEfi;
    uint8_t RiscFirmware[3];
    uint8_t FcoeFirmware[3];
    uint8_t MpiFirmware[3];
    uint8_t MultiBoot[3];
    uint8_t BootLoader[3];
    uint8_t CRBinit[3];
    uint8_t Pegtune[3];
    uint8_t NicFirmware[3];
};

constexpr size_t kVnfuVpdEntries = 30;
struct VNFUVpdEntry {
    char Keyword[4];
    char Data[128];
    char Description[81];
};
struct VNFUVpdInfo {
    uint32_t Count;
    VNFUVpdEntry Entries[kVnfuVpdEntries];
};

// One row of device operations per PCI device ID. The layout comes back as a buffer from
// CoreMallocZero (u32, u32 count, count entries {u32 region, u32 size}) that the caller frees.
using VNFUReadRegionFn = uint32_t (*)(void* device, uint32_t region, uint32_t size, void* buffer);
using VNFUWriteRegionFn = uint32_t (*)(void* device, uint32_t region, uint32_t size, const void* buffer);
using VNFUGetLayoutFn = uint32_t (*)(void* device, uint8_t** table, uint32_t* size);
using VNFULogFn = void (*)(uint32_t level, const char* line);
using VNFUFirmwareVersionFn = uint32_t (*)(void* device, uint32_t* major, uint32_t* minor, uint32_t* sub);
struct VNFUDeviceOps {
    uint32_t DeviceId;
    VNFUReadRegionFn ReadRegion;
    VNFUWriteRegionFn WriteRegion;
    VNFUGetLayoutFn GetLayout;
    VNFULogFn Log;
    VNFUFirmwareVersionFn GetFirmwareVersion;
};

// --- the device table and the log ----------------------------------------------------------------

// Appends a row unless the device ID has one; false when the table is full.
bool vnfuAddDeviceOps(const VNFUDeviceOps& row);
const VNFUDeviceOps* vnfuFindDeviceOps(uint32_t deviceId);
size_t vnfuDeviceOpsCount();
void vnfuSetLogCallback(VNFULogFn log);
// One line into 256 bytes, handed to the callback; dropped without one, never at level 5.
void vnfuLog(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// --- routines ----------------------------------------------------------------------------------

uint32_t vnfuGetFirmwareImageVersion(VNFUFlashVersions* out, size_t size, const uint8_t* image);
uint32_t vnfuGetImageFWVersions(ImageView image, VNFUImageVersions* versions);
uint32_t vnfuGetFlashVersions(void* device, uint32_t deviceId, uint32_t chipRevision, VNFUFlashVersions* out);
// The buffer comes from CoreMallocZero; the caller frees it.
uint32_t vnfuMakeFlashRegionBuffer(void* device, uint32_t deviceId, uint32_t region, uint32_t* size,
                                   uint8_t** buffer);

int vnfuValidateMBV(ImageView image);
int vnfuILT_ValidateILTHeader(ImageView image);
uint32_t vnfuHLPR_Sum32(ImageView words, size_t count);
uint16_t vnfuHLPR_Sum16(ImageView words, size_t count);
uint16_t vnfuHLPR_RawSum16(ImageView words, size_t count);

int ILT_CardTypeList_CompareSignature(ImageView entry, uint16_t deviceId, uint16_t ssdid, uint16_t ssvid);
// header: the image from the card-type header on.
int SearchSignatureInDefaultCardList(ImageView header, uint16_t deviceId, uint16_t ssdid, uint16_t ssvid);
int ValidateFLTLocator(ImageView locator);

// Component validators, each on one ILT entry (32 bytes) of the image; 1 valid, 0 not.
int vnfuValidateBootloader(ImageView image, ImageView entry, VNFUImageVersions* versions);
int vnfuValidateCRBinit(ImageView image, ImageView entry, VNFUImageVersions* versions);
int vnfuValidatePegtune(ImageView image, ImageView entry, VNFUImageVersions* versions);
int vnfuValidateT5RFirmware(ImageView image, ImageView entry, VNFUImageVersions* versions);
int vnfuValidateFCFirmware(ImageView image, ImageView entry, uint32_t attribute, VNFUImageVersions* versions);

uint32_t ValidateT5RImages(ImageView entry, ImageView image, VNFUImageVersions* versions);
uint32_t vnfuValidateTorvaImages(ImageView entry, ImageView image, VNFUImageVersions* versions);
uint32_t vnfuValidateOmbraImages(ImageView entry, ImageView image, VNFUImageVersions* versions);

// --- boot-code chains and VPD ------------------------------------------------------------------

int ValidateT5RNICBootCode(ImageView image, ImageView entry, uint16_t deviceId, VNFUImageVersions* versions);
int ValidateT5RiSCSIBootCode(ImageView image, ImageView entry, uint16_t deviceId, VNFUImageVersions* versions);
int ValidateT5RFCoEBootCode(ImageView image, ImageView entry, uint16_t deviceId, VNFUImageVersions* versions);
int vnfuValidateTorvaNICBootCode(ImageView image, ImageView entry, uint16_t deviceId, VNFUImageVersions* versions);
int vnfuValidateTorvaiSCSIBootCode(ImageView image, ImageView entry, uint16_t deviceId,
                                   VNFUImageVersions* versions);
int vnfuValidateTorvaFCoEBootCode(ImageView image, ImageView entry, uint16_t deviceId, VNFUImageVersions* versions);
int vnfuValidateTorvaFCBootCode(ImageView image, ImageView entry, uint16_t deviceId, VNFUImageVersions* versions);

uint32_t GetT5RImageBootVersions(ImageView chain, VNFUImageVersions* versions, uint16_t bootType);
uint32_t GetTorvaImageBootVersions(ImageView chain, VNFUImageVersions* versions, uint16_t bootType);

int ValidateNICPciHeaders(ImageView chain, uint16_t deviceId);
int ValidateFCoEPciHeaders(ImageView chain, uint16_t deviceId);
int ValidateiSCSIPciHeaders(ImageView chain, uint16_t deviceId);

// Image tests on the image at the start of the view.
int vnfuIsThisPciImage(ImageView image);
// The same test, handing back the data structure (a view from it on).
int vnfuGetHeaderAndData(ImageView image, ImageView* data);
size_t vnfuGetNextPciImageOffset(ImageView image);
int vnfuIsLastPciImage(ImageView image);
int vnfuIsBiosPciImage(ImageView image);
int vnfuIsFCodePciImage(ImageView image);
int vnfuIsEfiPciImage(ImageView image);
int vnfuIsPxePciImage(ImageView image);
int vnfuIsOtherDevicePciImage(ImageView image, uint16_t deviceId);
// The offset right behind the chain's last image; npos when an image before it is not a
// boot-code image, its length is 0 or it reaches past the view.
size_t vnfuFindPciImageChainEnd(ImageView chain);

uint32_t vnfuValidateEFI(ImageView image, const char* typeText);
uint32_t vnfuValidateFCode(ImageView image, const char* typeText);
int ValidateNicFCode(ImageView image, uint16_t deviceId);
void vnfuLogPciImage(ImageView image, ImageView data, int index);

uint32_t vnfuGetVPDInfoFromBuf(ImageView vpd, VNFUVpdInfo* out);
int vnfuIsVpdKeywordPresent(const VNFUVpdInfo* info, const char* keyword);
const char* vnfuGetVpdKeywordDescription(const char* keyword);

}  // namespace vnfu
