// The release of the target copies a statistics refresh hands over with a caller's view.
#include "FCHelper/DeviceView.h"
#include "CoreLog.h"

extern "C" {

void ZELTA_FreeDeviceViewTargetList(ZELTAHXLDevice* view)
{
    ProfilerEnter("ZELTA_FreeDeviceViewTargetList");
    if (view != nullptr)
        FreeZELTATargetList(view);
    ProfilerExit("ZELTA_FreeDeviceViewTargetList");
}
}
