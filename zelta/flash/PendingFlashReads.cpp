// Readers whose image formats land with the converged-adapter update code; until then they find
// nothing, as a region that cannot be read.
#include "flash/FlashRegionIO.h"

uint32_t getMBImageVersionInFirmwareFromAdapter(HXLDevice* /*device*/, uint8_t* /*versions*/)
{
    return kFlashRegionReadFailed;
}
