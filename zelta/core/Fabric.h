// Fabric queries and the secure and remote-port information of targets.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

int32_t RetrieveSecureInfoForTargets(HXLDevice* device);
int32_t RetrieveRemotePortInfoForTargets(HXLDevice* device);
void FreeBeaconTargetList();
void FreePersistentIdList();
