// Statistics operations of the operation layer.
#pragma once

#include <cstdint>

#include "zelta.h"

// Reads the port's statistics again and copies the whole live record into the view.
// 0; 2 when no live port has the view's names (nothing is written then).
uint32_t FC_RefreshDeviceStats(ZELTAHXLDevice* view);
