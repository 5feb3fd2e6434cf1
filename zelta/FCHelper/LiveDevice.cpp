// From a caller's device view back to the live record of its port.
#include <cstddef>
#include <cstring>

#include "FCHelper/DeviceView.h"
#include "FCHelper/FCOperation.h"
#include "FCHelper/FCStatus.h"
#include "core/AdapterList.h"
#include "CoreLog.h"
#include "core/Devices.h"

namespace {

// Each name is compared as one 64-bit value.
uint64_t Wwn(const uint8_t* bytes)
{
    uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

}  // namespace

bool IsSamePort(const HXLDevice* device, const ZELTAHXLDevice* view)
{
    return Wwn(device->DeviceNodeProperty.WWNN) == Wwn(view->DeviceNodeProperty.WWNN) &&
           Wwn(device->DevicePortProperty.WWPN) == Wwn(view->DevicePortProperty.WWPN);
}

HXLDevice* GetHXLDevice(const ZELTAHXLDevice* view)
{
    ProfilerEnter("GetHXLDevice");
    HXLDevice* found = nullptr;
    if (view != nullptr && GetMyDeviceList() != nullptr)
        found = FindMyDeviceByNames(view->DeviceNodeProperty.WWNN, view->DevicePortProperty.WWPN);
    // The operation reads the record's properties next: on a large machine they are long out of
    // the caches, and their lines are asked for at once rather than missed one by one.
    if (found != nullptr)
        for (size_t at = 0; at < offsetof(HXLDevice, BeaconState); at += 64)
            __builtin_prefetch(reinterpret_cast<const char*>(found) + at);
    ProfilerExit("GetHXLDevice");
    return found;
}

uint32_t FC_GetAdapterDecription(const ZELTAHXLDevice* view, char* text, int32_t size)
{
    FCOperationScope scope("FC_GetAdapterDecription");
    if (view == nullptr) {
        ZLOG_DEBUG("FC_GetAdapterDecription: pDevice is NULL");
        return kStatusNoAdapter;
    }
    const HXLDeviceListHeader* list = GetMyDeviceList();
    if (text == nullptr || size <= 0 || list == nullptr)
        return kStatusInvalidParameter;
    // Without a log the walk's lines go nowhere, and the record is found through the index.
    HXLDevice* direct = LogFileTakesLines() ? nullptr : FindMyDeviceByHandle(view->DeviceHandle);
    if (direct != nullptr) {
        GetAdapterEntryDescription(direct, text, static_cast<uint32_t>(size));
        return kStatusSuccess;
    }
    for (HXLDevice* device = list->First; device != nullptr; device = device->Next) {
        if (LogFileTakesLines()) {
            char wwnn[24];
            FCFormatWWN(device->DeviceNodeProperty.WWNN, wwnn);
            ZLOG_DEBUG("FC_GetAdapterDecription() - DeviceNodeProperty.WWNN = %s", wwnn);
        }
        if (device->DeviceHandle == view->DeviceHandle) {
            GetAdapterEntryDescription(device, text, static_cast<uint32_t>(size));
            ZLOG_DEBUG("FC_GetAdapterDecription() - Adapter description = %s", text);
            return kStatusSuccess;
        }
    }
    // Not 0: the text was not written, and a caller trusting a success would show whatever its
    // buffer held.
    ZLOG_DEBUG("FC_GetAdapterDecription: Port not found");
    return kStatusInvalidParameter;
}
