// The sink of the library's user-facing messages. This system shows and keeps none of them;
// the debug log carries the same events.
#pragma once

constexpr unsigned kUserMessageSize = 256;

void PrintMessage(const char* text);
// The message formatted into kUserMessageSize characters, then PrintMessage.
void PrintFormattedMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
