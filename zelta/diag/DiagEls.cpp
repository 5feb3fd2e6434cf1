// The ECHO ELS test (rounds of ECHO requests to a node, a port or the fabric controller) and the
// RDP request to the fabric port.
#include <cstdio>
#include <cstring>

#include "KCLIUtils.h"
#include "CoreLog.h"
#include "diag/DiagServices.h"
#include "diag/Diagnostics.h"
#include "vnhxl.h"
#include "winplat/winplat.h"

namespace {

// Sends two kinds of extended link service requests and reports how they went. DiagEchoElsTest
// resolves the destination once, then runs rounds in which a fresh request is filled, sent and
// timed. In the caller's result the frame and length counters add up over the rounds, while
// status, message and time are those of the latest one sent. DiagStopRequested is asked before
// each round, and an error can set the shared g_DiagState to abort. DiagRDPTest sends a single
// request and logs the answer.
constexpr uint32_t kEchoSize = 252;
constexpr uint32_t kDefaultRounds = 100;
constexpr int32_t kRequestFailed = 196;
constexpr int32_t kSizeMismatch = 197;
constexpr uint32_t kInvalidParameter = 2;
constexpr uint8_t kFabricController[3] = {0xFF, 0xFF, 0xFD};
constexpr uint8_t kFabricPort[3] = {0xFF, 0xFF, 0xFE};

// The library status of a device-management API answer.
uint32_t EchoReturnCode(uint32_t status)
{
    static const struct {
        uint32_t Api;
        uint32_t Library;
    } kRows[] = {
        {0, 0},           {0x20000064, 2},  {0x20000065, 2},   {0x20000066, 38},  {0x2000006D, 114},
        {0x20000074, 40}, {0x2000007A, 136}, {0x2000007B, 122}, {0x200000B0, 135},
    };
    for (const auto& row : kRows)
        if (row.Api == status)
            return row.Library;
    // A status without a row ends here: 0x20000074 becomes 40, but 0x20000075 becomes 196.
    return static_cast<uint32_t>(kRequestFailed);
}

void SetMessage(ZELTA_ECHO_RESULT* result, const char* text)
{
    std::snprintf(result->ElsEchoTestMessage, sizeof result->ElsEchoTestMessage, "%s", text);
}

// The destination of every round; false for an address the test cannot name.
bool EchoDestination(const char* name, int32_t addressType, HXLDeviceAddress& destination)
{
    // Clearing first keeps the bytes behind a three-byte port address at 0.
    destination = HXLDeviceAddress{};
    // Types 1 and 2 parse the name. Type 3 ignores it, so a null name is fine there.
    switch (addressType) {
    case 1:
    case 2:
        if (name == nullptr || WWNatoi(name, destination.Address) != 0) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "FC_DiagnosticsEchoElsTest(): converting pTargetWWPN to destinationWWPN via "
                                            "WWNatoi is failed");
            return false;
        }
        break;
    case 3:
        std::memcpy(destination.Address, kFabricController, sizeof kFabricController);
        break;
    default:
        CoreLogMessage(LOG_LEVEL_DEBUG, "FC_DiagnosticsEchoElsTest(): invalid Received value in AddressType = %u",
                       static_cast<unsigned>(addressType));
        return false;
    }
    destination.AddressType = static_cast<uint16_t>(addressType);
    return true;
}

// Needs kEchoSize bytes. After the 4-byte command word come 31 copies of one 8-byte pattern: 4 +
// 31 * 8 = 252. With a size that doesn't divide up this way, the tail would keep its zeros.
void FillEchoRequest(uint8_t* request)
{
    static const uint8_t kEchoWord[4] = {0x10, 0x00, 0x00, 0x00};
    int32_t drawn[8];
    GenerateRandomDiagPattern(drawn);
    std::memcpy(request, kEchoWord, sizeof kEchoWord);
    for (uint32_t at = sizeof kEchoWord; at + 8 <= kEchoSize; at += 8)
        for (int i = 0; i < 8; ++i)
            request[at + i] = static_cast<uint8_t>(drawn[i]);
}

}  // namespace

// Returns the last round's ReturnCode. A negative count means 100 rounds; a count of 0 runs none,
// returns 0 and leaves the result untouched. The counters are added to and not reset, so their
// starting values are the caller's business.
uint32_t DiagEchoElsTest(HXLDevice* device, const char* name, int32_t count, int32_t stopOnError,
                         int32_t addressType, ZELTA_ECHO_RESULT* result)
{
    // Nothing goes to a zero or half-parsed address.
    HXLDeviceAddress destination;
    if (device == nullptr || result == nullptr || !EchoDestination(name, addressType, destination))
        return kInvalidParameter;
    const uint32_t rounds = count < 0 ? kDefaultRounds : static_cast<uint32_t>(count);
    uint32_t returned = 0;
    uint32_t status = 0;
    for (uint32_t round = 0; round < rounds && !DiagStopRequested(device); ++round) {
        auto* request = static_cast<uint8_t*>(CoreMallocZero(kEchoSize));
        auto* response = static_cast<uint8_t*>(CoreMallocZero(kEchoSize));
        if (request != nullptr && response != nullptr) {
            FillEchoRequest(request);
            // Room on the way in, length on the way out, so it has to be set anew for each round.
            uint32_t size = kEchoSize;
            const uint64_t start = WinGetTickCount64();
            status = HXSendElsPassThru(device->DeviceHandle, 0, &destination, request, kEchoSize, response, &size,
                                       HX_ELS_ECHO);
            const uint64_t end = WinGetTickCount64();
            result->FrameSent += 1;
            result->ResponseLength += size + 4;
            if (status != 0) {
                result->ElsEchoTestStatus = kRequestFailed;
                SetMessage(result, status == HX_STATUS_RESOURCE_ERROR ? "Resource Error" : "ECHO ELS test Failed !!");
                // Sets the state and doesn't break, so this round still completes its result and
                // frees its buffers. Nothing in this function sets the state back.
                if (stopOnError != 0)
                    g_DiagState.store(kDiagStateAbort);
            } else {
                result->FrameReceived += 1;
                const bool whole = size == kEchoSize;
                result->ElsEchoTestStatus = whole ? 0 : kSizeMismatch;
                SetMessage(result, whole ? "Success" : "Response Data return Size Mismatched !!");
            }
            result->Status = static_cast<uint32_t>(result->ElsEchoTestStatus);
            result->ElapsedTime = static_cast<uint32_t>(end - start);
        }
        // A mismatch comes with library status 0, which would map to success, so the code is taken
        // from Status. An answer of 100 bytes gives 197; a send that fails with 0x20000074 gives
        // Status 196 but ReturnCode 40.
        result->ReturnCode = result->Status == static_cast<uint32_t>(kSizeMismatch) ? result->Status
                                                                                     : EchoReturnCode(status);
        returned = result->ReturnCode;
        if (request != nullptr)
            CoreFree(request);
        if (response != nullptr)
            CoreFree(response);
    }
    return returned;
}

// On entry *size is the buffer's room, and a null buffer is accepted only with 0. Bad arguments
// give 2; otherwise the library status comes back as it is, without the mapping of EchoReturnCode.
uint32_t DiagRDPTest(HXLDevice* device, const uint8_t* ownPortId, uint8_t* buffer, uint32_t* size)
{
    if (device == nullptr || ownPortId == nullptr || size == nullptr || (buffer == nullptr && *size != 0))
        return kInvalidParameter;
    if (buffer != nullptr)
        std::memset(buffer, 0, *size);
    // The descriptor list: 12 bytes, one port identifier descriptor (tag 3, 4 bytes).
    uint8_t request[16] = {0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00};
    // Takes exactly three bytes from ownPortId. They fill the end of the last word, whose first
    // byte stays 0.
    std::memcpy(request + 13, ownPortId, 3);
    HXLDeviceAddress destination{};
    destination.AddressType = 3;
    std::memcpy(destination.Address, kFabricPort, sizeof kFabricPort);
    // The call can change *size, so the dump is held to both lengths: with room for 64 and *size
    // 100, the last row starts at 60. A tail of fewer than four bytes isn't logged.
    const uint32_t room = *size;
    const uint32_t status =
        HXSendElsPassThru(device->DeviceHandle, 0, &destination, request, sizeof request, buffer, size, HX_ELS_RDP);
    if (status == 0 && buffer != nullptr)
        for (uint32_t at = 0; at + 4 <= *size && at + 4 <= room; at += 4)
            CoreLogMessage(LOG_LEVEL_DEBUG, "FC_DiagnosticsRDPTest() %04x: %02x %02x %02x %02x", at, buffer[at],
                           buffer[at + 1], buffer[at + 2], buffer[at + 3]);
    CoreLogMessage(LOG_LEVEL_DEBUG, "FC_DiagnosticsRDPTest(): HXSendElsPassThru() returncode 0x%x", status);
    return status;
}
