#include "core/CoreTargetLinkSpeed.h"

#include "core/CoreChip.h"

CoreTargetLinkSpeedLimit CoreGetTargetLinkSpeedLimit(uint32_t chipType, bool has64Gb)
{
    switch (chipType) {
    case 10:
    case 11:
    case 13:
        return {true, 0x4, false};
    case kChipTypeUnknown:
        return {true, 0x8, false};
    case 15:
    case 17:
    case kChipTypeOmbra:
        return {true, 0x10, false};
    case kChipTypeTorvaFCoE:
    case kChipTypeTorvaFC:
        return {true, 0x16, true};
    case kChipTypeTamso:
        return {true, 0x32, true};
    case kChipTypeTuro:
        return {true, has64Gb ? 0x64u : 0x32u, true};
    default:
        return {false, 0, false};
    }
}

bool CoreIsTargetLinkSpeedAllowed(const CoreTargetLinkSpeedLimit& limit, uint32_t speed)
{
    if (!limit.Limited)
        return true;
    return speed <= limit.Max && !(limit.No10Gb && speed == 0x10);
}
