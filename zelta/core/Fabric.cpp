// Fabric queries have not landed yet: targets carry no secure or remote-port information and
// ports report no fabric names; the target link-speed request list works.
#include "core/Fabric.h"

#include <cstdlib>
#include <cstring>

namespace {

TargetSpeedEntry* BeaconTargetList = nullptr;

}  // namespace

int32_t RetrieveSecureInfoForTargets(HXLDevice* device) { return device == nullptr ? -1 : 0; }
int32_t RetrieveRemotePortInfoForTargets(HXLDevice* device) { return device == nullptr ? -1 : 0; }
int32_t CoreGetPrincipalFabricWWN(HXLDevice*, uint8_t*, uint32_t) { return -1; }
int32_t CoreGetAdjacentFabricWWN(HXLDevice*, uint8_t*, uint32_t) { return -1; }

uint32_t AddTargetToBeaconTargetList(HXLDevice* device, const uint8_t* target, const char* request, uint16_t index,
                                     uint32_t byPortId)
{
    auto* entry = static_cast<TargetSpeedEntry*>(std::calloc(1, sizeof(TargetSpeedEntry)));
    if (entry == nullptr)
        return 115;
    if (device != nullptr) {
        std::memcpy(entry->PortWWPN, device->DevicePortProperty.WWPN, 8);
        std::memcpy(entry->PortWWNN, device->DeviceNodeProperty.WWNN, 8);
    }
    std::memcpy(entry->TargetPortName, target, byPortId != 0 ? 3 : 8);
    std::strncpy(entry->RequestText, request, sizeof(entry->RequestText) - 1);
    entry->SpeedValue = static_cast<uint32_t>(std::strtoul(entry->RequestText, nullptr, 16));
    entry->EntryIndex = index;
    entry->ByPortId = byPortId;
    TargetSpeedEntry** tail = &BeaconTargetList;
    while (*tail != nullptr)
        tail = &(*tail)->Next;
    *tail = entry;
    return 0;
}

TargetSpeedEntry* FindTargetInBeaconList(HXLDevice*, const uint8_t* targetPortName)
{
    for (TargetSpeedEntry* entry = BeaconTargetList; entry != nullptr; entry = entry->Next)
        if (std::memcmp(entry->TargetPortName, targetPortName, 8) == 0)
            return entry;
    return nullptr;
}

void FreeBeaconTargetList()
{
    while (BeaconTargetList != nullptr) {
        TargetSpeedEntry* next = BeaconTargetList->Next;
        std::free(BeaconTargetList);
        BeaconTargetList = next;
    }
}
void FreePersistentIdList() {}
