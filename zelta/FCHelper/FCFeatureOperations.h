// Adapter feature operations: personality, beacon, temperature, firmware preload version,
// mezzanine, boot code, lockdown, FEC and buffer-to-buffer credit recovery.
#pragma once

#include <cstdint>

#include "config/ConfigServices.h"
#include "zelta.h"

uint8_t FC_CheckTorvaPersonalityChangeOption(ZELTAHXLDevice* view);
uint32_t FC_GetPersonalityType(ZELTAHXLDevice* view, uint8_t* type);
uint32_t FC_ChangePersonalityType(ZELTAHXLDevice* view, int32_t type);
// "%d.%d.%d" in a new 64-byte text (freed with ZELTA_FreeMem), length 64.
uint32_t FC_GetFwPreloadTablesVersion(ZELTAHXLDevice* view, char** text, int32_t* length);
// state 1 on, 2 off; the adapter gets 0x01ED0017, 0x01ED0000 or, for anything else, 0x01ED00FF.
uint32_t FC_UpdateAdapterBeaconStatus(ZELTAHXLDevice* view, int32_t state);
// *state 1 on, 2 off, 0 anything else.
uint32_t FC_GetAdapterBeaconStatus(ZELTAHXLDevice* view, int32_t* state);
uint32_t FC_GetAdapterAsicBoardTemperature(ZELTAHXLDevice* view, ZELTA_BOARD_TEMPERATURE* temperature);
uint32_t FC_IsMezzAdapter(ZELTAHXLDevice* view, uint8_t* mezzanine);
uint32_t FC_IsBiosAvailableWithAdapter(ZELTAHXLDevice* view, uint8_t* available);
uint32_t FC_IsEfiAvailableWithAdapter(ZELTAHXLDevice* view, uint8_t* available);
// 0 for a live port, every query's status in its RetVal (0xFFFFFFFF for an answer of no meaning).
uint32_t FC_GetLockdownStatus(ZELTAHXLDevice* view, ZELTA_LOCKDOWN_STATUS* status);
uint32_t FC_GetFECSupportInfo(ZELTAHXLDevice* view, int32_t* option);
uint32_t FC_SetFECSupportInfo(ZELTAHXLDevice* view, int32_t option);
uint32_t FC_GetBBCSupportInfo(ZELTAHXLDevice* view, uint8_t* option, uint8_t* configured);
uint32_t FC_GetBBCSupportInfoEx(ZELTAHXLDevice* view, uint8_t* option, uint8_t* configured, uint8_t* status,
                                uint8_t* negotiatedScn, char* text, int32_t size);
uint32_t FC_SetBBCSupportInfo(ZELTAHXLDevice* view, int32_t option, int32_t configured);
