// Boot-from-SAN mode: plain library state. The configuration entries declared beside it have
// files of their own (NVRAM parameters, boot settings, NVMe boot parameters, personality, the raw
// buffer file, NvramFeatures.cpp, the firmware-area files, board configuration, BB credit recovery
// and FEC).
#include "config/ConfigServices.h"

namespace {

constexpr uint8_t kBfsModeLegacy = 1;

uint8_t BfsConfigMode = kBfsModeLegacy;

}  // namespace

uint8_t GetBfsConfigMode() { return BfsConfigMode; }
void SetBfsConfigMode(uint8_t mode)
{
    constexpr uint8_t kUefiMode = 2, kNvmeMode = 4;
    if (mode == kBfsModeLegacy)
        BfsConfigMode = kBfsModeLegacy;
    else if (mode == kUefiMode || mode == kNvmeMode)
        BfsConfigMode = BfsConfigMode == kBfsModeLegacy ? mode : static_cast<uint8_t>(BfsConfigMode | mode);
}
