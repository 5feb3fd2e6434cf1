// Hands diagnostics the raw file writer and the boot-from-SAN question.
#include "config/BootSettings.h"
#include "config/DumpToFile.h"
#include "core/SubsystemHooks.h"

namespace {

const bool registered = [] {
    g_ConfigHooks = {DumpToFile, IsConfigureToBootFromSAN};
    return true;
}();

}  // namespace
