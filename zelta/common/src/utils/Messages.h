// The sink of the library's user-facing messages. This system shows and keeps none of them;
// the debug log carries the same events.
#pragma once

#include <cstdarg>

#include "CoreLog.h"

constexpr unsigned kUserMessageSize = 256;

void PrintMessage(const char* text);
// A message composed into kUserMessageSize characters, then handed to PrintMessage.
void PrintMessageF(const char* format, ...) ZELTA_PRINTF(1, 2);
void PrintMessageV(const char* format, va_list args);
