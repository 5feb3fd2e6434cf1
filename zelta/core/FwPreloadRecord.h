// The version record of a firmware preload table that the configuration layer keeps: the
// adapter's side and a file's side. It lives here so that the flash layer, below configuration,
// can read the adapter's version through the hooks.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct FwPreloadVersionInfo {
    uint32_t Signature;
    uint8_t HbaMajor, HbaMinor, HbaSubminor;
    uint8_t FileMajor, FileMinor, FileSubminor;
    uint16_t SSVID;
    uint16_t SSDID;
};
#pragma pack(pop)
static_assert(sizeof(FwPreloadVersionInfo) == 14 && offsetof(FwPreloadVersionInfo, HbaMajor) == 4);
static_assert(offsetof(FwPreloadVersionInfo, SSVID) == 10 && offsetof(FwPreloadVersionInfo, SSDID) == 12);
