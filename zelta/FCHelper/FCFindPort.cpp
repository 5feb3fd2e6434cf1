// Finding the live port of a view, with the refusals in their fixed order.
#include "FCHelper/DeviceView.h"
#include "FCHelper/FCOperation.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "CoreLog.h"
#include "core/Devices.h"

namespace {

// The view's names are logged only after a match, so a view without a live port leaves no name
// lines from here. Both ways of searching have to pick the same record, otherwise turning the log
// on would change which port an operation acts on.
HXLDevice* WalkForPort(const char* operation, const HXLDeviceListHeader* list, const ZELTAHXLDevice* view)
{
    // The walk finds the first record with the view's names, as the index does; without a log
    // its lines go nowhere, so the index answers (a walk per call grows with the ports).
    if (!LogFileTakesLines())
        return FindMyDeviceByNames(view->DeviceNodeProperty.WWNN, view->DevicePortProperty.WWPN);
    // An empty list has a null First, so the loop body never runs and the answer is nullptr.
    for (HXLDevice* device = list->First; device != nullptr; device = device->Next)
        if (IsSamePort(device, view)) {
            FCLogViewNames(operation, view);
            return device;
        }
    return nullptr;
}

// A null Device is what makes callers stop; the status beside it may still be 0.
FCPort Refuse(uint32_t status) { return {status, nullptr}; }

}  // namespace

// NotFound already defaults to the invalid-parameter status, so setting the other two makes all
// three misses answer alike. VirtualPort 0 switches off the virtual-port refusal in FCFindPort.
FCRefusals FCAnyLivePort(FCFindForm form)
{
    FCRefusals refusals;
    refusals.Form = form;
    refusals.NullView = refusals.NoDeviceList = kStatusInvalidParameter;
    refusals.VirtualPort = 0;
    return refusals;
}

// The first refusal that applies decides the status: a virtual port on an unsupported adapter gets
// the virtual-port answer. The tests after the match read the live record, so they cannot move
// above it.
FCPort FCFindPort(const char* operation, const ZELTAHXLDevice* view, const FCRefusals& refusals)
{
    const bool passNull = refusals.NoMatch == FCNoMatch::PassNull;
    if (view == nullptr) {
        ZLOG_DEBUG("%s: pDevice is NULL", operation);
        if (passNull)
            return Refuse(kStatusSuccess);
        return Refuse(refusals.NullView);
    }
    const HXLDeviceListHeader* list = GetMyDeviceList();
    if (list == nullptr) {
        ZLOG_DEBUG("%s: No device list", operation);
        if (passNull)
            return Refuse(kStatusSuccess);
        return Refuse(refusals.NoDeviceList);
    }
    HXLDevice* device =
        refusals.Form == FCFindForm::Walk ? WalkForPort(operation, list, view) : GetHXLDevice(view);
    if (device == nullptr) {
        ZLOG_DEBUG("%s: Port not found", operation);
        // NothingToDo and PassNull both answer 0 with no device here; only PortNotFound uses the
        // NotFound value.
        return Refuse(refusals.NoMatch == FCNoMatch::PortNotFound ? refusals.NotFound : kStatusSuccess);
    }
    if (refusals.VirtualPort != 0 && IsVirtualPort(device) != 0) {
        if (refusals.VirtualPort == kStatusInvalidParameter)
            ZLOG_DEBUG("%s: Not supported for Virtual Port", operation);
        else
            ZLOG_DEBUG("%s: Not applicable to Virtual Port", operation);
        return Refuse(refusals.VirtualPort);
    }
    if (refusals.Supported != nullptr && !refusals.Supported(device)) {
        ZLOG_DEBUG("%s: Not supported on this adapter", operation);
        return Refuse(refusals.Unsupported);
    }
    // The flag is tested first, so operations that do not ask for this check skip the core call.
    if (refusals.CheckMaintenance && CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        ZLOG_DEBUG("%s: Port is in maintenance mode", operation);
        return Refuse(kStatusMaintenanceMode);
    }
    return {kStatusSuccess, device};
}

