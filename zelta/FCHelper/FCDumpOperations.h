// Firmware dumps and trace buffers, by device handle. What they hand out is freed with
// ZELTA_FreeMem.
#pragma once

#include <cstdint>

// 0 with the dump's bytes, or a status with no buffer and size 0. Polls up to 120 seconds of
// the platform clock while the adapter is not ready.
uint32_t FC_SDGetFwDump2(uint32_t deviceHandle, uint16_t reserved, uint8_t** buffer, uint32_t* size);
// 0 with the trace in *buffer and its size in *size; a buffer too small is asked again once.
uint32_t FC_SDGetTraceBuffer(uint32_t deviceHandle, char** buffer, uint32_t* size);
