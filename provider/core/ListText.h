// Text rules the provider's lists share: the printable cut, the zero-version rule, bounded
// copies of the library's fixed-size texts and the "%d.%02d.%02d" version triple.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Carriage returns become blanks; the text ends before the first byte outside 0x20-0x7E.
void PrvdrPrintableCut(char* text, uint32_t size);
// Empty, or a leading part of "0.00", "00.00", "0.00.00" or "00.00.00": "N/A".
void PrvdrZeroVersionRule(char* text, uint32_t size);
// Copies at most size - 1 bytes of at most fromSize bytes of from; always terminated.
void PrvdrCopyText(char* to, uint32_t size, const char* from, uint32_t fromSize);

template <std::size_t N>
void PrvdrPut(char (&field)[N], const char* text)
{
    std::snprintf(field, N, "%s", text);
}

// "%d.%02d.%02d" of three version bytes, "N/A" when all three are 0.
template <std::size_t N>
void PrvdrPutTriple(char (&field)[N], const uint8_t* bytes)
{
    if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0)
        PrvdrPut(field, "N/A");
    else
        std::snprintf(field, N, "%d.%02d.%02d", bytes[0], bytes[1], bytes[2]);
}

// A fixed-size version text of the tree under the zero-version rule.
template <std::size_t N, std::size_t M>
void PrvdrPutVersion(char (&field)[N], const char (&from)[M])
{
    PrvdrCopyText(field, N, from, M);
    PrvdrZeroVersionRule(field, N);
}
