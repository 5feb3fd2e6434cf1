// Port statistics into the caller's view.
#include "FCHelper/DeviceView.h"
#include "FCHelper/FCOperation.h"
#include "FCHelper/FCStatistics.h"
#include "diag/DiagServices.h"

uint32_t FC_RefreshDeviceStats(ZELTAHXLDevice* view)
{
    constexpr const char* kName = "FC_RefreshDeviceStats";
    FCOperationScope scope(kName);
    FCRefusals refusals;
    refusals.Form = FCFindForm::Walk;
    refusals.VirtualPort = 0;
    refusals.NullView = refusals.NoDeviceList = kStatusInvalidParameter;
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    FCLogAboutToCall(kName, "GetHBAStatistics");
    GetHBAStatistics(port.Device);
    // The view's earlier target copies belong to whoever made the view.
    CopyToZELTAHXLDevice(port.Device, view);
    return kStatusSuccess;
}
