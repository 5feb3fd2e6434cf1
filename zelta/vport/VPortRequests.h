// The user's virtual-port request and the records of one creation or deletion.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

// Records that carry a vPort request from the user's text to the driver calls. The option record
// is filled by AddUserVPortParameters and completed by GenerateVPortWWN; the create and delete
// records name the physical port by instance and the vPort by id.
struct UserVPortOption {
    uint32_t CommandType;  // 1 create, 2 delete
    uint32_t iGenType;     // 0 the library chooses, 1 the user gave a value
    // Just the first element is used: the byte that replaces byte 1 of the physical WWPN.
    uint8_t acHexDigit[4];
    uint8_t NewWWNN[8];
    uint8_t VPortWWPN[8];
};

struct VPortCreateRequest {
    uint32_t Instance;
    uint32_t VPortId;
    uint8_t NewWWNN[8];
    uint8_t NewWWPN[8];
};

struct VPortCreateResult {
    uint32_t VPortId;
    uint32_t Status;
};

struct VPortDeleteRequest {
    uint32_t Instance;
    uint32_t VPortId;
};

UserVPortOption* GetUserVPortOption();
uint32_t AddUserVPortParameters(int32_t command, uint32_t generation, const uint8_t* value);
uint32_t GenerateVPortWWN(HXLDevice* device, uint8_t* out);
VPortCreateResult* CreateVirtualPortAdapter(VPortCreateRequest* request);
uint32_t AddNewvPortToAdapterList(HXLDevice* device, const VPortCreateRequest* request);
uint32_t DeleteVirtualPort(const VPortDeleteRequest* request);
uint32_t GetDeviceMaxVportsSupportQOS(HXLDevice* device);
void InitDefaultMaxVports(HXLDevice* device, const char* driverVersion);
int32_t GetDefaultMaxVports();
void SetDefaultMaxVports(int32_t value);

