#include "Messages.h"

#include <cstdarg>
#include <cstdio>

#include "ServiceSeam.h"

// Tests may listen in through the seam; otherwise nothing is shown or kept.
void PrintMessage(const char* text)
{
    ServiceAnswer<&PrintMessage>(0, text);
}

void PrintMessageV(const char* format, va_list args)
{
    char text[kUserMessageSize];
    std::vsnprintf(text, sizeof text, format, args);
    PrintMessage(text);
}

void PrintMessageF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintMessageV(format, args);
    va_end(args);
}
