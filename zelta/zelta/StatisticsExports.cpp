// A caller's device view refreshed with the port's statistics, and the release of the target
// copies such a refresh hands over with it.
#include "FCHelper/DeviceView.h"
#include "FCHelper/FCStatistics.h"
#include "core/CoreLog.h"

extern "C" {

uint32_t ZELTA_RefreshDeviceStats(ZELTAHXLDevice* view)
{
    ProfilerEnter("ZELTA_RefreshDeviceStats");
    // A view that matches no live port is left as it was; that is not a failure here.
    (void)FC_RefreshDeviceStats(view);
    ProfilerExit("ZELTA_RefreshDeviceStats");
    return ZELTA_SUCCESS;
}

void ZELTA_FreeDeviceViewTargetList(ZELTAHXLDevice* view)
{
    ProfilerEnter("ZELTA_FreeDeviceViewTargetList");
    if (view != nullptr)
        FreeZELTATargetList(view);
    ProfilerExit("ZELTA_FreeDeviceViewTargetList");
}
}
