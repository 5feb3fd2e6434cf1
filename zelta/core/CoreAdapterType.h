// Adapter kinds by PCI device ID that the exported tree and the operation layer report. Kept
// beside the chip-type classifier: no other code tests device IDs.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

// The adapter type number of the exported tree (1 to 8).
uint32_t GetAdapterFunctionType(uint16_t deviceId);
// True for the adapters whose multi-boot version the running firmware reports (the 4 Gb
// devices and C868) rather than the flash image.
bool CoreIsFirmwareReportedMultiBootAdapter(const HXLDevice* device);
// The devices the operation layer counts as chip type 12 where the classifier gives 27.
bool CoreIsOperationLayerType12Device(uint16_t deviceId);
