// A port's SAN boot settings in its NVRAM, the boot-from-SAN questions, and the NVMe boot
// parameter blocks of the adapter's flash.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"
#include "zelta.h"

uint32_t GetBootDeviceInfo(HXLDevice* device, ZELTA_HBA_PARAMS* params, int32_t selector);
uint32_t SetBootDeviceInfo(HXLDevice* device, const ZELTA_HBA_PARAMS* params);
void PrintStructBootParamsInfo(const HXLDevice* device, const ZELTA_HBA_PARAMS* params);
uint32_t GetFCBootConfigInfo(HXLDevice* device);
uint32_t IsConfigureToBootFromSAN(HXLDevice* device);

constexpr uint32_t kNVMeParamsSignature = 0x4D564E56;  // "VNVM"
constexpr uint32_t kNVMeBlockInvalid = 88;
constexpr uint32_t kNVMeChipUnsupported = 121;
constexpr uint32_t kNVMeInboxDriver = 120;
constexpr uint32_t kNVMeAuxStatusFailed = 204;

int32_t isValidNVMeParamsSignature(uint32_t value);
uint32_t CheckNVMeBootParametersAndDriveMapping(const FcNVMeBootParams* block);
int32_t GetNVMeBootDeviceEntries(HXLDevice* device, FcNVMeBootParams* params);
int32_t SetNVMeBootDeviceEntries(HXLDevice* device, const FcNVMeBootParams* params);
