#include "Messages.h"

#include <cstdarg>
#include <cstdio>

#include "ServiceSeam.h"

// Tests may listen in through the seam; otherwise nothing is shown or kept.
void PrintMessage(const char* text)
{
    ServiceAnswer<&PrintMessage>(0, text);
}

void PrintFormattedMessage(const char* format, ...)
{
    char text[kUserMessageSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PrintMessage(text);
}
