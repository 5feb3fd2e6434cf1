// Hands the core the virtual-port routines that discovery and the adapter list call.
#include "core/SubsystemHooks.h"
#include "vport/VPortQoSList.h"
#include "vport/VPortRequests.h"
#include "vport/VPortServices.h"
#include "vport/WmiClient.h"

namespace {

const bool registered = [] {
    g_VPortHooks = {
        VNWmiGetVPortInfo,        VNWmiGetVSANInfo,       HXGetOSVersionString,
        OSSBuildDiskDriveList,    OSSGetDiskDriveList,    OSSDeleteDiskDriveList,
        GetDeviceMaxQoSVports,    GetQoSEnableState,      GetQoSLockState,
        SetAdapterEntryVPortType, DetectAndAdjustQoSInconsistenciesPerHBA,
        AddjustVirtualPortsQoS,   InitDefaultMaxVports,   FreeQoSLunList,         FreeUserVportOptions,
        CreateUservSANs,          FreeQoSList,            WmiKeepWalksForPass,
    };
    return true;
}();

}  // namespace
