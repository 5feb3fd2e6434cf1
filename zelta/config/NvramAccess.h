// A port's NVRAM as the configuration code reads and writes it: the parameter record, the
// write-back every NVRAM writer shares, the preservation step and the activated flag.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/HXLDevice.h"
#include "zelta.h"

// Results of the NVRAM routines.
constexpr uint32_t kNvramNoDevice = 8;
constexpr uint32_t kNvramBadSelector = 2;
constexpr uint32_t kNvramDeviceC366 = 61;
constexpr uint32_t kNvramMaintenanceMode = 66;
constexpr uint32_t kNvramNotReadBack = 81;
constexpr uint32_t kNvramNotWritten = 82;

// The image read and written: 256 bytes up to chip type 7, 512 from chip type 8.
uint32_t NvramImageSize(const HXLDevice* device);

// Where the preservation step takes the current image's settings from. A writer's copy of
// DeviceCurrentNVRAM already holds them; an image made elsewhere (a file, the defaults) takes them
// from the record.
enum class NvramImageOrigin { EditedCopy, Elsewhere };

// One variable and its new value.
struct NvramSetting {
    uint32_t Variable;
    int32_t Value;
};
// Sets each variable in the image, in order; false at the first the API refuses.
bool SetNvramVariables(const HXLDevice* device, uint8_t* image, std::initializer_list<NvramSetting> settings);
bool SetNvramVariable(const HXLDevice* device, uint8_t* image, uint32_t variable, int32_t value);

uint32_t GetHBAParamsInfo(HXLDevice* device, ZELTA_HBA_PARAMS* params, uint64_t second, int32_t copySelector);
uint32_t UpdateHBAParameters(HXLDevice* device, const ZELTA_HBA_PARAMS* params);
uint32_t PostVerifyHBAParameter(HXLDevice* device);
// image: the writer's edited copy (or an image from elsewhere, see origin); the record takes it
// once the adapter accepted it.
uint32_t updateNVRam(HXLDevice* device, uint8_t* image, uint32_t size, int32_t option, uint16_t reload,
                     NvramImageOrigin origin = NvramImageOrigin::EditedCopy);
// 0, or 82 when a variable could not be set in the new image.
uint32_t PreserveNvramSettings(HXLDevice* device, uint8_t* image, int32_t option,
                               NvramImageOrigin origin = NvramImageOrigin::EditedCopy);
uint32_t GetNVRAMActivatedFlag();
void SetNVRAMActivatedFlag(uint32_t value);

// 1 while the global NVRAM update of every adapter runs; the NVRAM buffer routines read it.
extern uint32_t GlobalNVRAMUpdateInProgressFlag;
