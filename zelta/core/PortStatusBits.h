// Bits of a port's status word (DeviceStatus), kept by the device records and the event poll.
#pragma once

#include <cstdint>

constexpr uint32_t kStatusLinkDown = 0x1;
constexpr uint32_t kStatusLip = 0x4;
constexpr uint32_t kStatusLinkUp = 0x8;
constexpr uint32_t kStatusUpdate = 0x10;
constexpr uint32_t kStatusDPort = 0x200;
constexpr uint32_t kStatusLinkDownReported = 0x1000;
constexpr uint32_t kStatusChangeReported = 0x8000;
constexpr uint32_t kStatusFecActive = 0x10000;

// The bit each link state of the port property names (LinkState2 1, 4, 5, 6).
struct LinkStateBit {
    uint16_t state;
    uint32_t bit;
};
constexpr LinkStateBit kLinkStateBits[] = {{1, 0x20}, {4, 0x40}, {5, 0x80}, {6, 0x100}};

// Sets the bit of the given link state and clears the other three.
constexpr uint32_t WithLinkStateBit(uint32_t word, uint16_t linkState)
{
    for (const LinkStateBit& entry : kLinkStateBits)
        word = linkState == entry.state ? (word | entry.bit) : (word & ~entry.bit);
    return word;
}

// Clears the bits of the link states other than the given one.
constexpr uint32_t WithoutOtherLinkStateBits(uint32_t word, uint16_t linkState)
{
    for (const LinkStateBit& entry : kLinkStateBits)
        if (linkState != entry.state)
            word &= ~entry.bit;
    return word;
}
