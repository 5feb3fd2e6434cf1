// The library's one option-ROM request record: what the next flash update writes (region, file,
// size, activation), filed keyword by keyword.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct UserOptionROMRequest {
    uint32_t Reserved;
    uint32_t Region;
    char FileName[260];
    uint32_t FileSize;
    uint8_t ActivateFw;
};
#pragma pack(pop)
static_assert(sizeof(UserOptionROMRequest) == 273);
static_assert(offsetof(UserOptionROMRequest, Region) == 4);
static_assert(offsetof(UserOptionROMRequest, FileName) == 8);
static_assert(offsetof(UserOptionROMRequest, FileSize) == 268);
static_assert(offsetof(UserOptionROMRequest, ActivateFw) == 272);

// Request region codes.
constexpr uint32_t kRequestRegionOptionRom = 0;
constexpr uint32_t kRequestRegionFirmware = 1;
constexpr uint32_t kRequestRegionBootCode = 7;
constexpr uint32_t kRequestRegionFCoEFirmware = 164;
constexpr uint32_t kRequestRegionAll = 255;

constexpr uint32_t kRequestNoMemory = 115;
constexpr uint32_t kRequestFirmwareTooLarge = 30;
constexpr uint32_t kRequestBootCodeTooLarge = 31;

extern UserOptionROMRequest* g_ptrOptionROMRequest;

// Files one keyword (a NULL keyword only makes sure the record exists): 0, 115, the file-size
// status (1, 13), or 30/31 for a file too large for the keyword.
uint32_t addUserOptionROMRequest(const char* keyword, const char* argument);
UserOptionROMRequest* getUserOptionROMRequest();
void freeUserOptionROMReq();
