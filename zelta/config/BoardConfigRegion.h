// The FC board configuration region as the BB credit recovery and FEC settings edit it: which of
// its two sets is read and which is written, the whole region read into a buffer, the buffer
// written back with the image status that makes it active.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "config/MpiConfig.h"
#include "core/HXLDevice.h"
#include "flash/FlashRegionIO.h"

constexpr uint32_t kFcBoardConfigSize = 0x20000;
constexpr uint32_t kTorvaFcBoardConfigSize = 0x3000;

struct BoardConfigRegions {
    uint32_t Read;
    uint32_t Write;
    bool Known;  // false: chip type 27 whose active regions could not be read
};
// The active regions of the port; false when they cannot be read (no set named).
bool ReadKnownActiveRegions(HXLDevice* device, HXLActiveRegions* active);
// Chip type 27 reads its active set and writes the other; the others read and write 0xBA. When
// the active regions cannot be read, 0xBA for both: good for a read only, since a change written
// there and then made active by the image status would leave the other, older copy running.
BoardConfigRegions ChooseBoardConfigRegions(HXLDevice* device);

// The whole region in a new zeroed buffer. required: the size the region must have (0: any;
// a region the layout gives no size then gets sizeWhenUnlisted). A size lookup or read failure
// returns its status; a region of another size than required returns wrongSize, nothing read.
uint32_t ReadBoardConfigRegion(HXLDevice* device, uint32_t region, uint32_t required, uint32_t sizeWhenUnlisted,
                               uint32_t wrongSize, ConfigRegionBytes* out);

// The same read for a caller that only looks at the bytes: a complete read is kept per port while
// no operation that may write an adapter ran (AdapterSettingsGeneration), so the port list's
// credit-recovery query reads the 128 KB region once, not at every enumeration. The bytes are
// shared with later looks and must not be written.
struct BoardConfigLook {
    std::shared_ptr<const std::vector<uint8_t>> Bytes;
};
uint32_t LookAtBoardConfigRegion(HXLDevice* device, uint32_t region, uint32_t required, uint32_t sizeWhenUnlisted,
                                 uint32_t wrongSize, BoardConfigLook* out);

// Writes the whole buffer (adapter reset disabled); on chip type 27 the auxiliary image status
// then makes the written set the active board configuration. 0, 201 (written, a reboot due), or
// failure after "<caller>: Unable to update aux image status!".
uint32_t WriteBoardConfigRegion(HXLDevice* device, const ConfigRegionBytes& buffer, uint32_t region,
                                uint32_t failure, const char* caller);
