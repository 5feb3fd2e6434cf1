// The chip-type classifier and the adapter predicates: the one place where adapter families
// are decided. Everything else asks these, never a device ID.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

uint32_t CoreGetRNXType(const HXLDevice* device);
uint8_t CoreIsAdapterPortInMaintenanceMode(HXLDevice* device);
