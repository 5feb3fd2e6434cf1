// Target and LUN discovery of a port.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

int32_t RetrieveTargetSummaryForDevice(HXLDevice* device);
int32_t RetrievePortSummaryForDevice(HXLDevice* device);
int32_t RetrieveTargetPersistForDevice(HXLDevice* device);
int32_t RetrieveLunDataForTargets(HXLDevice* device);
int32_t RetrieveTargetDataForTargets(HXLDevice* device);
uint32_t GetFeatures(HXLDevice* device, uint32_t* value);
uint32_t CoreUpdateLunOSDeviceName();
uint32_t FreeDeviceTargetList(HXLDevice* device);
// After a rebuild each LUN of MyDeviceList takes its second state byte as its third.
void CopyLunStatesForMyDeviceList();
