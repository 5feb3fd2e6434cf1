// Transceiver operations: its data, its saves to files, its firmware, and the port's maintenance
// mode that guards them.
#pragma once

#include <cstdint>

#include "zelta.h"

uint32_t FC_GetSFPData(ZELTAHXLDevice* view, ZELTA_SFP_DATA* data);
uint32_t FC_SaveSFPDataToFile(ZELTAHXLDevice* view, const char* file);
uint32_t FC_SaveSFPDataToTextFile(ZELTAHXLDevice* view, const char* file);
uint32_t FC_SfpModuleFirmwareUpdate(ZELTAHXLDevice* view, const char* firmwareFile, int32_t mode);
// The byte is 0 unless a live port matches and is in maintenance mode.
uint32_t FC_IsPortInMaintenanceMode(ZELTAHXLDevice* view, uint8_t* inMaintenance);
