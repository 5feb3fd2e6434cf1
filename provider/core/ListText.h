// Text rules the provider's lists share: the printable cut, the zero-version rule, bounded
// copies of the library's fixed-size texts and the "%d.%02d.%02d" version triple.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Carriage returns become blanks; the text ends before the first byte outside 0x20-0x7E.
void PrvdrPrintableCut(char* text, uint32_t size);
// Empty, or a leading part of "0.00", "00.00", "0.00.00" or "00.00.00": "N/A".
void PrvdrZeroVersionRule(char* text, uint32_t size);
// Copies at most size - 1 bytes of at most fromSize bytes of from; always terminated.
void PrvdrCopyText(char* to, uint32_t size, const char* from, uint32_t fromSize);

// What snprintf "%s" leaves in the field, without its formatting cost (each enumerated port
// fills dozens of these).
inline void PrvdrPutText(char* field, std::size_t size, const char* text)
{
    const std::size_t n = ::strnlen(text, size - 1);
    std::memcpy(field, text, n);
    field[n] = '\0';
}

template <std::size_t N>
void PrvdrPut(char (&field)[N], const char* text)
{
    PrvdrPutText(field, N, text);
}

// The decimal digits of value, at least minDigits of them ("%0*u"), from out on; the end.
inline char* PrvdrDigits(char* out, unsigned value, int minDigits = 1)
{
    char reversed[12];
    int n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n < minDigits)
        reversed[n++] = '0';
    while (n > 0)
        *out++ = reversed[--n];
    return out;
}

// The lower-case hexadecimal digits of value, at least minDigits of them ("%0*x"); the end.
inline char* PrvdrHexDigits(char* out, unsigned value, int minDigits = 1)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    char reversed[8];
    int n = 0;
    do {
        reversed[n++] = kDigits[value & 0xFu];
        value >>= 4;
    } while (value != 0);
    while (n < minDigits && n < 8)
        reversed[n++] = '0';
    while (n > 0)
        *out++ = reversed[--n];
    return out;
}

// "%d.%02d.%02d" of three version bytes.
template <std::size_t N>
void PrvdrFormatTriple(char (&field)[N], const uint8_t* bytes)
{
    char text[16];
    char* end = PrvdrDigits(text, bytes[0]);
    *end++ = '.';
    end = PrvdrDigits(end, bytes[1], 2);
    *end++ = '.';
    end = PrvdrDigits(end, bytes[2], 2);
    *end = '\0';
    PrvdrPut(field, text);
}

// "%u" of value.
template <std::size_t N>
void PrvdrPutNumber(char (&field)[N], unsigned value)
{
    char text[12];
    *PrvdrDigits(text, value) = '\0';
    PrvdrPut(field, text);
}

// "%d.%02d.%02d" of three version bytes, "N/A" when all three are 0.
template <std::size_t N>
void PrvdrPutTriple(char (&field)[N], const uint8_t* bytes)
{
    if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0)
        PrvdrPut(field, "N/A");
    else
        PrvdrFormatTriple(field, bytes);
}

// A fixed-size version text of the tree under the zero-version rule.
template <std::size_t N, std::size_t M>
void PrvdrPutVersion(char (&field)[N], const char (&from)[M])
{
    PrvdrCopyText(field, N, from, M);
    PrvdrZeroVersionRule(field, N);
}
