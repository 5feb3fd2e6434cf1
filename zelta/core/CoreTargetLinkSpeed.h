// The iiDMA link speeds each chip type lets a port use towards one target. Speed codes spell the
// speed in Gb/s with hexadecimal digits (0x16 is 16 Gb/s), so they compare as numbers.
#pragma once

#include <cstdint>

struct CoreTargetLinkSpeedLimit {
    bool Limited;   // false: the chip type is not checked here
    uint32_t Max;   // highest code accepted
    bool No10Gb;    // 0x10 refused although below Max
};

// chipType of the classifier; has64Gb: the port lists 64 Gb/s among its speeds (only chip type 27
// looks at it: without it the limit is 0x32).
CoreTargetLinkSpeedLimit CoreGetTargetLinkSpeedLimit(uint32_t chipType, bool has64Gb);
bool CoreIsTargetLinkSpeedAllowed(const CoreTargetLinkSpeedLimit& limit, uint32_t speed);
