// The console sink of the OS services.
#pragma once

#include <cstdint>

// Copy of ConsoleMuted taken by the OS-services start-up; the sink tests it.
extern int32_t ConsoleOutputOff;

void OSSConsoleOutput(int32_t level, const char* text);
