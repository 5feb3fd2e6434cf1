#include "config/DumpToFile.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "AtomicFile.h"
#include "CoreLog.h"
#include "Messages.h"
#include "Paths.h"

namespace {

// Every byte of the written file back into buffer.
bool ReadBack(FILE* stream, uint8_t* buffer, uint32_t size)
{
    const int fd = ::fileno(stream);
    uint32_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, buffer + done, size - done, done);
        if (got <= 0)
            return false;
        done += static_cast<uint32_t>(got);
    }
    return true;
}

}  // namespace

uint32_t DumpToFile(HXLDevice*, uint8_t* buffer, uint32_t size, const char* path)
{
    if (buffer == nullptr || path == nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Unable to open file '%s' for writing!", path != nullptr ? path : "");
        return kDumpFileNotWritten;
    }
    const std::string_view data(reinterpret_cast<const char*>(buffer), size);
    // The bytes are in the file before the buffer is cleared for the read-back.
    const ReplaceOutcome outcome = ReplaceFileWith(MapCallerPath(path), data, [&](FILE* stream) {
        std::memset(buffer, 0, size);
        return ReadBack(stream, buffer, size);
    });
    if (outcome == ReplaceOutcome::Refused) {
        char text[kUserMessageSize];
        std::snprintf(text, sizeof text, "Unable to open file '%s' for reading!", path);
        PrintMessage(text);
        return kDumpFileNotReadBack;
    }
    if (outcome != ReplaceOutcome::Placed) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Unable to open file '%s' for writing!", path);
        return kDumpFileNotWritten;
    }
    return 0;
}
