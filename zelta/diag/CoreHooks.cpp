// Hands the core the release of the diagnostic results kept per device build.
#include "core/SubsystemHooks.h"
#include "diag/DiagServices.h"

namespace {

const bool registered = [] {
    g_DiagHooks = {DeleteAllDeviceFromDisableDiagList, FreeHBAStatisticList, FreeLoopbackTestResult,
                   FreeRWBufferTestResults, FreeHBABoardTempList, FreeLinkStatusResults};
    return true;
}();

}  // namespace
