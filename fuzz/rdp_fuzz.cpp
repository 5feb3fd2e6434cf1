// RDP replies as the switch sends them: the descriptor list decoded into the report.
//
// Input: the reply bytes (at most 508 are read, as the test receives at most that many).
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/RdpDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A block of exactly the input's size, so that the sanitizer sees a read past its end.
    auto reply = std::make_unique<uint8_t[]>(size + (size == 0 ? 1 : 0));
    if (size != 0)
        std::memcpy(reply.get(), data, size);
    std::memset(g_RDPDataBuffer, 0, sizeof g_RDPDataBuffer);
    TSLY_FC_PRVDR_ParseRDPData(reply.get(), size);
    // The report stays terminated inside its buffer, and a second decode appends within it.
    if (::strnlen(g_RDPDataBuffer, sizeof g_RDPDataBuffer) >= sizeof g_RDPDataBuffer)
        std::abort();
    TSLY_FC_PRVDR_ParseRDPData(reply.get(), size);
    if (::strnlen(g_RDPDataBuffer, sizeof g_RDPDataBuffer) >= sizeof g_RDPDataBuffer)
        std::abort();
    (void)TSLY_RdpDataLines(g_RDPDataBuffer);
    return 0;
}
