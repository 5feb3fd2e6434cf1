// Hands the core the release of the option-ROM request.
#include "core/SubsystemHooks.h"
#include "flash/FlashRecords.h"
#include "flash/OptionROMRequest.h"

namespace {

const bool registered = [] {
    g_FlashHooks = {freeUserOptionROMReq, CoreUpdateNVRam};
    return true;
}();

}  // namespace
