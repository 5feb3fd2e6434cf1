// Operations on one port: refresh its or a target's properties in the caller's view, target link
// speeds (iiDMA), the port's index, NPIV virtual ports, and the adapter and port aliases.
#pragma once

#include <cstdint>

#include "zelta.h"

// Replaces the view's 146-byte port property by a fresh read, with the fabric names inside it.
uint32_t FC_UpdatePortProperty(ZELTAHXLDevice* view);
// Replaces the driver's property at the start of the view's target copy number targetIndex.
uint32_t FC_UpdateDiscTargetProperty(ZELTAHXLDevice* view, int32_t targetIndex);
uint32_t FC_GetTargetLinkSpeed(ZELTAHXLDevice* view, int32_t targetIndex, uint32_t* speed);
uint32_t FC_SetTargetLinkSpeed(ZELTAHXLDevice* view, int32_t targetIndex, int32_t speed);
// On failure the buffer is cleared and, when the walk stopped at a target and size >= 8, holds
// that target's WWPN.
uint32_t FC_SetTargetLinkSpeedToAlltargets(ZELTAHXLDevice* view, int32_t speed, uint8_t* failedWwpn, int32_t size);
uint32_t FC_GetPortIndex(ZELTAHXLDevice* view, uint32_t* index);
uint32_t FC_GetNumberofVirtualPortsSupported(ZELTAHXLDevice* view, int32_t* count);
uint32_t FC_CreateVirtualPort(ZELTAHXLDevice* view, int32_t count);
uint32_t FC_DeleteVirtualPort(ZELTAHXLDevice* view, const char* wwpn);
// Inner results of the virtual-port routines -> status, each operation with its own rows.
uint32_t FCTranslateCreateVPortResult(uint32_t inner);
uint32_t FCTranslateDeleteVPortResult(uint32_t inner);
uint32_t FC_GetAdapterAlias(ZELTAHXLDevice* view, int32_t kind, int32_t size, char* text);
uint32_t FC_SetAdapterAlias(ZELTAHXLDevice* view, int32_t kind, const char* text);
