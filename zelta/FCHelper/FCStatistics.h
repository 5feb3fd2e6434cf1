// Statistics and link status operations of the operation layer.
#pragma once

#include <cstdint>

#include "zelta.h"

// Reads the port's statistics again and copies the whole live record into the view.
// 0; 2 when no live port has the view's names, 0xFFFFFFFF when a read failed (nothing is written
// then).
uint32_t FC_RefreshDeviceStats(ZELTAHXLDevice* view);
// Resets the port's link counters: 0, 114, 150, 151; 2 for a port not found.
uint32_t FC_ResetDeviceStats(ZELTAHXLDevice* view);
// HXGetPortStatisticsFC with the same arguments; its result unchanged.
uint32_t FC_GetPortStatisticsFC(uint32_t deviceHandle, uint16_t index, void* address, void* statistics);
// Two entries, "FECCorrErr" and "FECUncorrErr", whenever the result is 0 (freed with ZELTA_FreeMem).
uint32_t FC_GetFWPrivateStats(ZELTAHXLDevice* view, ZELTA_FW_PRIVATE_STATS** stats, uint32_t* count);
uint32_t FC_ResetFECCounters(ZELTAHXLDevice* view);
// The port's link status list (freed with ZELTA_FreeLinkStatusResultList), or NULL.
ZELTA_LINK_STATUS_RESULT* FC_GetLinkStatus(ZELTAHXLDevice* view);
