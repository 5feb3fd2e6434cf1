#include "OSSConsole.h"

#include <cstdio>

#include "CoreLog.h"

int32_t ConsoleOutputOff = 0;

void OSSConsoleOutput(int32_t level, const char* text)
{
    if (ConsoleOutputOff != 0 || text == nullptr)
        return;
    FILE* stream = level == LOG_LEVEL_ERROR ? stderr : stdout;
    const char* name = ConsoleLevelName(level);
    if (name == nullptr)
        std::fprintf(stream, "%s\n", text);
    else
        std::fprintf(stream, "%s: %s\n", name, text);
    std::fflush(stream);
}
