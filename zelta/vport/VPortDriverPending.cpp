// The driver's create and remove methods until the WMI client carries them: the driver refuses.
#include "vport/VPortCreate.h"

uint32_t HXVportCreate(uint32_t, const uint8_t*, const uint8_t*, uint32_t, int32_t* id)
{
    if (id != nullptr)
        *id = 0;
    return 1;
}

uint32_t HXVportdelete(uint32_t, uint32_t) { return 1; }
