// The device view: the caller's copy of a port's device record, and the way back from it to the
// live record.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"
#include "zelta.h"

// Zeroes the view and copies the record into it, with fresh copies of its targets and LUNs.
// Target copies the view held before are not freed here: a caller's copy shares them with the
// tree, whose owner frees them.
void CopyToZELTAHXLDevice(const HXLDevice* device, ZELTAHXLDevice* view);
// Frees the view's target copies with their LUN copies and empties its target list.
void FreeZELTATargetList(ZELTAHXLDevice* view);

// True when the live record has the view's WWNN and WWPN.
bool IsSamePort(const HXLDevice* device, const ZELTAHXLDevice* view);
// The first live record of MyDeviceList with the view's WWNN and WWPN, or NULL.
HXLDevice* GetHXLDevice(const ZELTAHXLDevice* view);

// Writes the description of the view's adapter (found by device handle) within size.
// 0; 2 when no live record has the view's handle (the text is then left as it was).
uint32_t FC_GetAdapterDecription(const ZELTAHXLDevice* view, char* text, int32_t size);
