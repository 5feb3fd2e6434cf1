// The user message of a flash update step: composed into a zeroed 256-byte buffer, written to
// the debug log as it is composed, and handed to the user-message sink when the step ends.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "Messages.h"

class UpdateMessage {
public:
    void Set(const char* format, ...) ZELTA_PRINTF(2, 3)
    {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text_, sizeof text_, format, args);
        va_end(args);
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s", text_);
    }
    // More text behind what the message says, cut at the buffer's end.
    void Append(const char* more)
    {
        const size_t used = std::strlen(text_);
        std::snprintf(text_ + used, sizeof text_ - used, "%s", more);
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s", text_);
    }
    void Send() const
    {
        if (text_[0] != '\0')
            PrintMessage(text_);
    }
    const char* text() const { return text_; }

private:
    char text_[kUserMessageSize] = {};
};
