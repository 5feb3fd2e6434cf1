// The fabric-scanning preference, read at every device re-initialisation.
#include "core/CoreGates.h"
#include "CoreLog.h"
#include "Preferences.h"

uint32_t KCLIGetFabricScanningOption()
{
    const int32_t value = PrefGetIntValue("node.agent.fabric.scanning.enable", PREF_MODE_READ);
    if (value != 0)
        DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIGetFabricScanningOption: Fabric Scanning is enable (%d).", value);
    else
        DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIGetFabricScanningOption: Fabric Scanning is disable (%d).", value);
    g_coreFabricScanningEnable = static_cast<uint32_t>(value);
    DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIGetFabricScanningOption: updating g_coreFabricScanningEnable=%d.",
                    static_cast<int>(g_coreFabricScanningEnable));
    return g_coreFabricScanningEnable;
}
