// The VPD read of the operation layer.
#pragma once

#include <cstdint>

// HXGetVpd with the same arguments; its result unchanged.
uint32_t FC_GetVpd(uint32_t deviceHandle, uint16_t index, void* buffer, uint32_t* size);
