#include "core/ListText.h"

#include <algorithm>
#include <cstring>

void PrvdrPrintableCut(char* text, uint32_t size)
{
    for (uint32_t i = 0; i < size && text[i] != '\0'; ++i) {
        if (text[i] == '\r')
            text[i] = ' ';
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) {
            text[i] = '\0';
            return;
        }
    }
    if (size > 0)
        text[size - 1] = '\0';
}

void PrvdrZeroVersionRule(char* text, uint32_t size)
{
    const std::size_t length = strnlen(text, size);
    bool zero = length == 0;
    for (const char* pattern : {"0.00", "00.00", "0.00.00", "00.00.00"})
        zero = zero || (length <= std::strlen(pattern) && std::strncmp(text, pattern, length) == 0);
    if (zero && size != 0)
        PrvdrPutText(text, size, "N/A");
}

void PrvdrCopyText(char* to, uint32_t size, const char* from, uint32_t fromSize)
{
    if (size == 0)
        return;
    const std::size_t length = std::min<std::size_t>(strnlen(from, fromSize), size - 1);
    std::memcpy(to, from, length);
    to[length] = '\0';
}
