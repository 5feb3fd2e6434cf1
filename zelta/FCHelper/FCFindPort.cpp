// Finding the live port of a view, with the refusals in their fixed order.
#include "FCHelper/DeviceView.h"
#include "FCHelper/FCOperation.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "CoreLog.h"
#include "core/Devices.h"

namespace {

HXLDevice* WalkForPort(const char* operation, const HXLDeviceListHeader* list, const ZELTAHXLDevice* view)
{
    for (HXLDevice* device = list->First; device != nullptr; device = device->Next)
        if (IsSamePort(device, view)) {
            FCLogViewNames(operation, view);
            return device;
        }
    return nullptr;
}

FCPort Refuse(uint32_t status) { return {status, nullptr}; }

}  // namespace

FCPort FCFindPort(const char* operation, const ZELTAHXLDevice* view, const FCRefusals& refusals)
{
    if (view == nullptr) {
        ZLOG_DEBUG("%s: pDevice is NULL", operation);
        return Refuse(refusals.NullView);
    }
    const HXLDeviceListHeader* list = GetMyDeviceList();
    if (list == nullptr) {
        ZLOG_DEBUG("%s: No device list", operation);
        return Refuse(refusals.NoDeviceList);
    }
    HXLDevice* device =
        refusals.Form == FCFindForm::Walk ? WalkForPort(operation, list, view) : GetHXLDevice(view);
    if (device == nullptr) {
        ZLOG_DEBUG("%s: Port not found", operation);
        return Refuse(refusals.NoMatch == FCNoMatch::NothingToDo ? kStatusSuccess : refusals.NotFound);
    }
    if (refusals.VirtualPort != 0 && IsVirtualPort(device) != 0) {
        ZLOG_DEBUG("%s: Not applicable to Virtual Port", operation);
        return Refuse(refusals.VirtualPort);
    }
    if (refusals.Supported != nullptr && !refusals.Supported(device)) {
        ZLOG_DEBUG("%s: Not supported on this adapter", operation);
        return Refuse(refusals.Unsupported);
    }
    if (refusals.CheckMaintenance && CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        ZLOG_DEBUG("%s: Port is in maintenance mode", operation);
        return Refuse(kStatusMaintenanceMode);
    }
    return {kStatusSuccess, device};
}

