// Target and LUN discovery has not landed yet: a port is built without targets.
#include "core/Targets.h"

int32_t RetrieveTargetSummaryForDevice(HXLDevice* device) { return device == nullptr ? -1 : 0; }
int32_t RetrievePortSummaryForDevice(HXLDevice*) { return 0; }
int32_t RetrieveTargetPersistForDevice(HXLDevice* device) { return device == nullptr ? -1 : 0; }
int32_t RetrieveLunDataForTargets(HXLDevice* device) { return device == nullptr ? -1 : 0; }
int32_t RetrieveTargetDataForTargets(HXLDevice* device) { return device == nullptr ? -1 : 0; }

uint32_t GetFeatures(HXLDevice* device, uint32_t* value)
{
    if (device == nullptr)
        return 0x20000064u;
    if (value != nullptr)
        *value = 0;
    return 0;
}

uint32_t CoreUpdateLunOSDeviceName() { return 0; }

uint32_t FreeDeviceTargetList(HXLDevice* device)
{
    if (device != nullptr) {
        device->TargetCount = 0;
        device->TargetHead = nullptr;
        device->TargetTail = nullptr;
    }
    return 0;
}

void CopyLunStatesForMyDeviceList() {}
