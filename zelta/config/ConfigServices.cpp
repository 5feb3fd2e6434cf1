// Adapter configuration as the rest of the library sees it while the configuration code is not
// in this build. Every entry answers what its callers treat as "cannot be done here", chosen
// from the entry's own failure list:
//
//   result                      entries
//   121 option unsupported      ReadPEPBoardConfigBufferFromFile, UpdateAdapterFirmwareTableFromFile,
//                               UpdateAdapterSerdesRegionFromFile
//   7 adapter unsupported       UpdateAdapterPEPBoardConfigFromFile,
//                               Save*ToFile (the file-error numbers)
//   22 no signature             Get(Turo)AdapterPEPBrdCfgVersion (0 for a NULL buffer)
//   211 no update               UpdatePEPBoardConfigFromFileToAllHBAs, UpdateFCBoardConfigFromFileToAllHBAs
//   350 no update               UpdateFWPreloadTableToAllHBAs
//   0xFFFFFFFF                  every other status (their lists give only "nonzero on failure")
//
// Boot-from-SAN mode is plain library state and behaves fully; the NVRAM parameters, boot settings,
// NVMe boot parameters, the personality and the raw buffer file have their own files, as do the
// FCF VLAN and D-Port settings (NvramFeatures.cpp).
#include "config/ConfigServices.h"

#include "CoreLog.h"
#include "ServiceSeam.h"

namespace {

constexpr uint32_t kNotAvailable = 0xFFFFFFFFu;
constexpr uint32_t kOptionUnsupported = 121;
constexpr uint32_t kAdapterUnsupported = 7;
constexpr uint32_t kNoPepSignature = 22;
constexpr uint32_t kBoardConfigNotUpdated = 211;
constexpr uint32_t kPreloadNotUpdated = 350;

constexpr uint8_t kBfsModeLegacy = 1;

uint8_t BfsConfigMode = kBfsModeLegacy;

uint32_t PepVersionNotFound(const uint8_t* region) { return region == nullptr ? 0 : kNoPepSignature; }

}  // namespace


uint32_t GetAdapterPEPBrdCfgVersion(const uint8_t* region, uint8_t*, uint32_t) { return PepVersionNotFound(region); }
uint32_t GetTuroAdapterPEPBrdCfgVersion(const uint8_t* region, uint8_t*, uint32_t) { return PepVersionNotFound(region); }
uint32_t ReadPEPBoardConfigBufferFromFile(HXLDevice*, const char*, uint8_t*, int32_t) { return kOptionUnsupported; }
uint32_t UpdateAdapterPEPBoardConfigFromFile(HXLDevice*, const char*, uint32_t, uint32_t) { return kAdapterUnsupported; }
uint32_t UpdateAdapterSerdesRegionFromFile(HXLDevice*, const char*) { return kOptionUnsupported; }
uint32_t SaveAdapterSerdesRegionToFile(HXLDevice*, const char*) { return kAdapterUnsupported; }
uint32_t UpdatePEPBoardConfigFromFileToAllHBAs(HXLDevice*, const char*, uint32_t) { return kBoardConfigNotUpdated; }
uint32_t UpdateFCBoardConfigFromFileToAllHBAs(HXLDevice*, const char*, uint32_t) { return kBoardConfigNotUpdated; }

uint8_t GetBfsConfigMode() { return BfsConfigMode; }
void SetBfsConfigMode(uint8_t mode)
{
    constexpr uint8_t kUefiMode = 2, kNvmeMode = 4;
    if (mode == kBfsModeLegacy)
        BfsConfigMode = kBfsModeLegacy;
    else if (mode == kUefiMode || mode == kNvmeMode)
        BfsConfigMode = BfsConfigMode == kBfsModeLegacy ? mode : static_cast<uint8_t>(BfsConfigMode | mode);
}

uint32_t UpdateAdapterFirmwareTableFromFile(HXLDevice*, const char*) { return kOptionUnsupported; }
uint32_t SaveAdapterFirmwareTableToFile(HXLDevice*, const char*) { return kAdapterUnsupported; }
uint32_t UpdateFWPreloadTableToAllHBAs(HXLDevice*) { return kPreloadNotUpdated; }
