// Port statistics into the caller's view.
#include "FCHelper/AdapterTree.h"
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
    // A view of the tree holds the tree's own copies, which the fresh ones replace; a caller's
    // copy of a view shares them, so there they stay for their owner to free.
    if (IsTreeView(view))
        FreeZELTATargetList(view);
    CopyToZELTAHXLDevice(port.Device, view);
    return kStatusSuccess;
}
