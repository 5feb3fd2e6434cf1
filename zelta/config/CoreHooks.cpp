// Hands the flash update the board-configuration carry-over and the firmware preload version,
// and diagnostics the raw file writer and the boot-from-SAN question.
#include "config/BootSettings.h"
#include "config/ConfigServices.h"
#include "config/DumpToFile.h"
#include "config/FwAreaTables.h"
#include "core/SubsystemHooks.h"

namespace {

const bool registered = [] {
    g_ConfigHooks = {CorePreserveFCBrdCfgData,      DumpToFile,
                     IsConfigureToBootFromSAN,      RetrieveFwPreloadVersionWithin,
                     GetCachedFwPreloadBuffer,      FreeCachedFwPreloadBuffer};
    return true;
}();

}  // namespace
