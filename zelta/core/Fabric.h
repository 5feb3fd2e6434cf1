// Fabric queries and the secure and remote-port information of targets.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

int32_t RetrieveSecureInfoForTargets(HXLDevice* device);
int32_t RetrieveRemotePortInfoForTargets(HXLDevice* device);

// Fabric names of a port: 0 and the 8-byte name, else a negative status.
int32_t CoreGetPrincipalFabricWWN(HXLDevice* device, uint8_t* name, uint32_t size);
int32_t CoreGetAdjacentFabricWWN(HXLDevice* device, uint8_t* name, uint32_t size);

// Target link-speed request list.
struct TargetSpeedEntry {
    uint16_t EntryIndex;
    uint8_t PortWWPN[8];         // the port's names and port ID, zero when no port was given
    uint8_t PortWWNN[8];
    uint8_t PortId[3];
    uint8_t TargetPortName[8];   // or the target's 3-byte port ID for an entry by port ID
    uint32_t SpeedValue;         // the request text read as hexadecimal
    char RequestText[8];
    uint32_t ByPortId;
    uint8_t Reserved[56];
    TargetSpeedEntry* Next;
};
uint32_t AddTargetToBeaconTargetList(HXLDevice* device, const uint8_t* target, const char* request, uint16_t index,
                                     uint32_t byPortId);
TargetSpeedEntry* FindTargetInBeaconList(HXLDevice* device, const uint8_t* targetPortName);
void FreeBeaconTargetList();
void FreePersistentIdList();
