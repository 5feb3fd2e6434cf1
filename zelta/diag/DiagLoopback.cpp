// The loopback test: a data pattern looped through the adapter, or the cable and the switch, by
// the firmware's loopback diagnostic.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CoreLog.h"
#include "core/OSServices.h"
#include "diag/DiagServices.h"
#include "diag/Diagnostics.h"
#include "vnhxl.h"

namespace {

// The count includes the first try, so a test that never settles pauses 29 times, kRetrySeconds
// each, between its 30 attempts.
constexpr uint32_t kAttempts = 30;
constexpr uint32_t kRetrySeconds = 1;
constexpr int32_t kMinimumDataSize = 8;
constexpr int32_t kMaximumIntegritySize = 65536;
constexpr int32_t kSmallData = 128;
// Four bytes of kEchoWord plus 31 pattern copies of eight bytes: 4 + 31 * 8 = 252.
constexpr uint32_t kFramedLength = 252;
constexpr uint32_t kCrpatFramedLength = 192;
constexpr uint32_t kCrpatLength = 1512;
constexpr uint32_t kCjtpatLength = 228;
constexpr uint32_t kBlockLength = 256;
constexpr uint32_t kMemoryError = 115;
constexpr uint32_t kApiFailure = 1;
constexpr uint32_t kCodeError = 42, kCodeLoopDown = 41, kCodeParamError = 40;
// OptionWord adds this bit for loopback type 2 alone; type 3 keeps its plain table word even when
// the port is point-to-point.
constexpr uint16_t kPointToPoint = 0x8000;
constexpr uint32_t kLoopTypeIntegrity = 5;

constexpr uint8_t kEchoWord[4] = {0x10, 0x00, 0x00, 0x00};
// The compliant random pattern of the jitter methodology, one 12-byte period.
constexpr uint8_t kCrpat[12] = {0xBE, 0xD7, 0x23, 0x47, 0x6B, 0x8F, 0xB3, 0x14, 0x5E, 0xFB, 0x35, 0x59};
constexpr uint8_t kCrpatTail[4] = {0xF8, 0x79, 0x05, 0x59};

// kCurrent has no case of its own in the plan builders. It takes their default branch, as any
// unknown number does, and uses the bytes already in the request.
enum PatternKind : int32_t { kRandom = 0, kCrpatKind = 1, kCjtpat = 2, kCspat = 3, kUser = 4, kCurrent = 5 };

// The one record that each test hands back. It is allocated at first use and overwritten by the
// next test, so a caller that needs a result for longer must copy it, and must not free it itself.
LoopbackTestResult* CachedResult = nullptr;

// Taking the array by reference keeps sizeof at 64, where a pointer parameter would give the
// pointer's size. Longer text is cut to 63 characters and still terminated.
void SetText(char (&field)[64], const char* text) { std::snprintf(field, sizeof field, "%s", text); }

// Option words by loopback type; types past the table use 0xB2.
uint16_t OptionWord(int32_t type, bool pointToPoint)
{
    static const uint16_t kOptions[] = {0xB0, 0xB1, 0xB2, 0xB2, 0xB1, 0x0000};
    if (type < 0 || type >= static_cast<int32_t>(std::size(kOptions)))
        return 0xB2;
    // Type 2 on a point-to-point port gives 0xB2 | 0x8000 = 0x80B2.
    return static_cast<uint16_t>(kOptions[type] | (type == 2 && pointToPoint ? kPointToPoint : 0));
}

// The jitter tolerance pattern's transition part, 64 bytes.
void PutCjtpatTransition(uint8_t* at)
{
    static const uint8_t kHead[] = {0x7E, 0x7E, 0x7E, 0x74, 0x7E, 0xAB};
    static const uint8_t kTail[] = {0x5E, 0x4A, 0x7E, 0x7E, 0x7E, 0x7E, 0xFE};
    std::memcpy(at, kHead, sizeof kHead);
    // The 51 filler bytes bring the part to its full size, 6 + 51 + 7 = 64, which
    // kCjtpatTransition repeats for the callers that place it at the end of a buffer.
    std::memset(at + sizeof kHead, 0xB5, 51);
    std::memcpy(at + sizeof kHead + 51, kTail, sizeof kTail);
}
constexpr uint32_t kCjtpatTransition = 64;

void Repeat(std::vector<uint8_t>& buffer, size_t from, const uint8_t* bytes, size_t n, size_t copies)
{
    // A copy that would cross the end is dropped whole, so a remainder shorter than n keeps its
    // old content and the caller must fill it if it matters.
    for (size_t c = 0; c < copies && from + (c + 1) * n <= buffer.size(); ++c)
        std::memcpy(buffer.data() + from + c * n, bytes, n);
}

// What one attempt sends: the same bytes go out calls times, and memoryText is the message
// reported if the transmit buffer cannot be allocated.
struct SendPlan {
    std::vector<uint8_t> bytes;
    uint32_t calls = 1;
    const char* memoryText = "Echo ELS pattern error.";
};

// Division rounds down but never to zero: 1000 bytes in frames of 252 make 3 calls, and 200 bytes
// still make 1. The size must not be negative, because the cast would turn it into a huge count.
uint32_t PerCall(int32_t size, uint32_t length) { return std::max<uint32_t>(1, static_cast<uint32_t>(size) / length); }

// Sizes up to kSmallData go out in one call. Larger ones become repeated fixed-length frames, so
// the bytes sent are a multiple of the frame and not exactly the size asked for.
SendPlan FramedPlan(int32_t kind, int32_t s, const uint8_t* pattern)
{
    SendPlan p;
    const bool small = s <= kSmallData;
    const uint32_t calls = small ? 1 : PerCall(s, kFramedLength);
    switch (kind) {
    case kRandom:
        p.bytes.assign(small ? static_cast<size_t>(s) : kFramedLength, 0);
        if (small) {
            Repeat(p.bytes, 0, pattern, 8, p.bytes.size() / 8);
            // Covers what Repeat leaves over. For a size of 20, two copies fill bytes 0 to 15 and
            // the first four pattern bytes fill 16 to 19.
            std::memcpy(p.bytes.data() + (p.bytes.size() / 8) * 8, pattern, p.bytes.size() % 8);
        } else {
            Repeat(p.bytes, 4, pattern, 8, 31);
        }
        p.calls = calls;
        break;
    case kCrpatKind:
        p.bytes.assign(kCrpatFramedLength, 0);
        Repeat(p.bytes, 0, kCrpat, sizeof kCrpat, 16);
        // The frame stays at 192 bytes, 16 periods of 12, even for a small request; the size
        // changes only the number of calls, for example 1000 / 192 = 5.
        p.calls = PerCall(s, kCrpatFramedLength);
        break;
    case kCjtpat:
        p.bytes.assign(kFramedLength, 0x7E);
        PutCjtpatTransition(p.bytes.data() + kFramedLength - kCjtpatTransition);
        p.calls = calls;
        break;
    case kCspat:
        p.bytes.assign(kFramedLength, 0x7F);
        p.calls = calls;
        break;
    default:
        p.bytes.assign(small ? static_cast<size_t>(s) : kFramedLength, 0);
        // One copy fewer than the whole groups, since the first four bytes belong to kEchoWord: a
        // size of 20 gets one copy at bytes 4 to 11 and zeros after it. The test keeps the
        // unsigned subtraction from wrapping.
        if (p.bytes.size() >= 8)
            Repeat(p.bytes, 4, pattern, 8, p.bytes.size() / 8 - 1);
        p.calls = calls;
        break;
    }
    // This must come after the switch, because several kinds fill the buffer from byte 0 and would
    // otherwise overwrite the echo word.
    std::memcpy(p.bytes.data(), kEchoWord, std::min(p.bytes.size(), sizeof kEchoWord));
    return p;
}

// Builds the buffer for tests that are not framed, with no echo word in front. It takes the whole
// request, not just the size, because the CRPAT case changes the size.
SendPlan PlainPlan(int32_t kind, ZELTA_LOOPBACK_PARAMS* request, const uint8_t* pattern)
{
    SendPlan p;
    const int32_t s = request->iDataSize;
    const auto size = static_cast<uint32_t>(s);
    switch (kind) {
    case kCrpatKind:
        p.bytes.assign(kCrpatLength, 0);
        std::memset(p.bytes.data(), 0x55, 7);
        p.bytes[7] = 0xD5;
        Repeat(p.bytes, 8, kCrpat, sizeof kCrpat, 124);
        std::memcpy(p.bytes.data() + 8 + 124 * sizeof kCrpat, kCrpatTail, sizeof kCrpatTail);
        // This pattern has one fixed length and is sent once whatever size was asked for, so the
        // real length is written back to the caller's request.
        request->iDataSize = static_cast<int32_t>(kCrpatLength);
        p.memoryText = "CRPAT pattern error.";
        break;
    case kCjtpat:
        p.bytes.assign(kCjtpatLength, 0x7E);
        PutCjtpatTransition(p.bytes.data() + kCjtpatLength - kCjtpatTransition);
        p.calls = size > kCjtpatLength ? size / kCjtpatLength : 1;
        p.memoryText = "CJTPAT pattern error.";
        break;
    case kCspat:
        p.bytes.assign(kBlockLength, 0x7F);
        p.calls = size > kBlockLength ? size / kBlockLength : 1;
        p.memoryText = "CSPAT error.";
        break;
    case kUser:
        // Up to 256 bytes, only the eight pattern bytes are sent, once. Above that a full block is
        // repeated, so 600 gives 600 / 256 = 2 calls.
        p.bytes.assign(size <= kBlockLength ? 8 : kBlockLength, 0);
        Repeat(p.bytes, 0, pattern, 8, p.bytes.size() / 8);
        p.calls = size > kBlockLength ? size / kBlockLength : 1;
        p.memoryText = "Customized pattern error.";
        break;
    default:
        p.bytes.assign(s <= kSmallData ? size : kBlockLength, 0);
        Repeat(p.bytes, 0, pattern, 8, p.bytes.size() / 8);
        std::memcpy(p.bytes.data() + (p.bytes.size() / 8) * 8, pattern, p.bytes.size() % 8);
        // Sizes from 129 to 255 still send one whole 256-byte block, because PerCall never returns
        // less than 1.
        p.calls = s <= kSmallData ? 1 : PerCall(s, kBlockLength);
        break;
    }
    return p;
}

// The eight pattern bytes the test uses, written back where the kind says so.
void ChoosePattern(ZELTA_LOOPBACK_PARAMS* request, LoopbackTestResult* result, uint8_t (&pattern)[8])
{
    // With the flag at any other value, a random request falls through to the last branch and
    // reuses the bytes the request already holds.
    if (request->iPatternType == kRandom && DiagRandomPatternFlag == 1) {
        int32_t drawn[8];
        GenerateRandomDiagPattern(drawn);
        for (int i = 0; i < 8; ++i)
            pattern[i] = static_cast<uint8_t>(drawn[i]);
        std::memcpy(request->acTestPattern, pattern, 8);
        std::memcpy(result->acTestPattern, pattern, 8);
    } else if (request->iPatternType == kUser) {
        std::memcpy(pattern, DiagCustomPattern, 8);
        std::memcpy(request->acTestPattern, pattern, 8);
        std::memcpy(result->acTestPattern, pattern, 8);
    } else {
        std::memcpy(pattern, request->acTestPattern, 8);
    }
}

// Puts the same code in both the status and the return code, so a caller can check either one.
void MemoryFailure(LoopbackTestResult* result, const char* text, const char* message)
{
    result->iLoopbackTestStatus = kMemoryError;
    SetText(result->acStatusText, text);
    result->iReturnCode = kMemoryError;
    std::snprintf(result->acMessage, sizeof result->acMessage, "%s", message);
}

// A pass wipes the error counts that earlier failed attempts of the same test had added up.
void ClearTotals(LoopbackTestResult* result)
{
    result->lCRCError = result->lDisparityError = result->lFrameLengthError = 0;
    result->iReturnCode = 0;
}

// One attempt's outcome; true when the test goes on with another attempt.
bool Judge(LoopbackTestResult* result, uint32_t status, const HXLLoopbackStatus& block, bool integrity)
{
    result->iLoopbackTestStatus = block.TestResult;
    if (status != 0) {
        // These two statuses are worth another try. If they last through all the attempts, the
        // record keeps this text with a return code of 0, so the text is what shows the failure.
        if (status == HX_STATUS_MPI_RESET_IN_PROGRESS || status == HX_STATUS_NO_SUCH_INSTANCE) {
            SetText(result->acStatusText, status == HX_STATUS_MPI_RESET_IN_PROGRESS ? "Failure" : "DevNotFound");
            result->iReturnCode = 0;
            return true;
        }
        CoreLogMessage(LOG_LEVEL_DEBUG, "\nDiagLoopbackTest: HXRunDiagLoopback (loopBackStatus.TestResult)=0x%x",
                       block.TestResult);
        std::snprintf(result->acStatusText, sizeof result->acStatusText, "Error=0x%lx (%s)",
                      static_cast<unsigned long>(status), HXGetErrorString(status));
        // Replaces the firmware's result stored at the top, since a call that failed outright
        // gives no verdict to report.
        result->iLoopbackTestStatus = kApiFailure;
        result->iReturnCode = 0;
        return false;
    }
    switch (block.TestResult) {
    case 4:
        SetText(result->acStatusText, "Error");
        result->iReturnCode = kCodeError;
        // Counts add up over the attempts: 2 CRC errors in the first and 3 in the second show as
        // 0x0005.
        result->lCRCError += block.CrcErrors;
        result->lDisparityError += block.DisparityErrors;
        result->lFrameLengthError += block.FrameLengthErrors;
        if (result->lCRCError != 0 || result->lDisparityError != 0 || result->lFrameLengthError != 0)
            std::snprintf(result->acMessage, sizeof result->acMessage,
                          "CRCError=0x%04lx DisparityError==0x%04lx FrameLengthError=0x%04lx\n",
                          static_cast<unsigned long>(result->lCRCError),
                          static_cast<unsigned long>(result->lDisparityError),
                          static_cast<unsigned long>(result->lFrameLengthError));
        return true;
    case 3:
        SetText(result->acStatusText, "Loop Down");
        result->iReturnCode = kCodeLoopDown;
        return false;
    case 2:
        SetText(result->acStatusText, "Param Error");
        result->iReturnCode = kCodeParamError;
        return false;
    case 1:
        SetText(result->acStatusText, "Success");
        ClearTotals(result);
        return false;
    default:
        // The maximum-I/O test counts whatever else the firmware says as a pass.
        if (integrity) {
            SetText(result->acStatusText, "Success");
            ClearTotals(result);
        } else {
            SetText(result->acStatusText, "Failure");
        }
        return false;
    }
}

}  // namespace

// Limits the size, picks the pattern, builds a send plan, then repeats the whole plan until Judge
// settles the outcome or the attempts run out. The request is changed on the way: its size and
// pattern bytes may differ afterwards.
LoopbackTestResult* DiagLoopbackTest(HXLDevice* device, ZELTA_LOOPBACK_PARAMS* request)
{
    if (device == nullptr || request == nullptr)
        return nullptr;
    if (CachedResult == nullptr) {
        CachedResult = static_cast<LoopbackTestResult*>(CoreMallocZero(sizeof(LoopbackTestResult)));
        if (CachedResult == nullptr) {
            CoreLogMessage(LOG_LEVEL_ERROR, "DiagnosticsLoopBackTest: Unable to allocate memory!");
            return nullptr;
        }
    }
    // Every test starts from a clean record: no result carries an earlier test's text or counts.
    LoopbackTestResult* result = CachedResult;
    std::memset(result, 0, sizeof *result);
    result->iPatternType = static_cast<uint32_t>(request->iPatternType);
    // Raising small sizes first also removes negative ones, which the plan builders would cast to
    // unsigned: -1 would become 4294967295.
    if (request->iDataSize < kMinimumDataSize)
        request->iDataSize = kMinimumDataSize;

    const int32_t type = request->iLoopBackType;
    const bool pointToPoint = request->ucConnectionMode == 1;
    const uint16_t option = OptionWord(type, pointToPoint);
    const bool integrity = type == static_cast<int32_t>(kLoopTypeIntegrity);
    if (integrity && request->iDataSize > kMaximumIntegritySize)
        request->iDataSize = kMaximumIntegritySize;
    const bool framed = (type == 2 || type == 3) && pointToPoint;

    uint8_t pattern[8];
    // The pattern has to be settled before the plan, which copies these bytes into its buffer.
    ChoosePattern(request, result, pattern);
    SendPlan plan = framed ? FramedPlan(request->iPatternType, request->iDataSize, pattern)
                           : PlainPlan(request->iPatternType, request, pattern);
    const auto length = static_cast<uint32_t>(plan.bytes.size());

    auto* tx = static_cast<uint8_t*>(CoreMallocZero(length));
    if (tx == nullptr) {
        MemoryFailure(result, "Memory error", framed ? "Echo ELS pattern error." : plan.memoryText);
        return result;
    }
    std::memcpy(tx, plan.bytes.data(), length);
    // Passed to each call to receive the looped data, but not compared with tx here; the verdict
    // comes from the status block.
    auto* rx = static_cast<uint8_t*>(CoreMallocZero(length));
    if (rx == nullptr) {
        CoreFree(tx);
        MemoryFailure(result, "Memory error!!", "Rx pattern error!");
        return result;
    }

    // Zeroed up front because Judge reads TestResult even when the call failed.
    HXLLoopbackStatus block{};
    // Only the low 16 bits survive, so 65537 becomes 1 and 65536 becomes 0.
    const auto iterations = static_cast<uint16_t>(request->iTestIncrement & 0xFFFF);
    for (uint32_t attempt = 1; attempt <= kAttempts; ++attempt) {
        if (attempt > 1) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "DiagLoopbackTest: Retrying request:  %d.", static_cast<int>(attempt));
            OSSSleep(kRetrySeconds);
        }
        uint32_t status = 0;
        // The first failing call ends the pass, and a retry starts again from call 0. Judge runs
        // once per attempt and sees the block as the last call left it.
        for (uint32_t call = 0; call < plan.calls && status == 0; ++call) {
            status = HXRunDiagLoopback(device->DeviceHandle, 0, option, tx, static_cast<uint16_t>(length), rx,
                                       static_cast<uint16_t>(length), iterations, &block);
            if (status != 0)
                CoreLogMessage(LOG_LEVEL_DEBUG, "\nDiagLoopbackTest: HXRunDiagLoopback failed (0x%x) (%s)", status,
                               HXGetErrorString(status));
        }
        if (!Judge(result, status, block, integrity))
            break;
    }
    CoreFree(rx);
    CoreFree(tx);
    return result;
}

void FreeLoopbackTestResult()
{
    if (CachedResult == nullptr)
        return;
    CoreFree(CachedResult);
    // Clearing the pointer makes a second call harmless and lets the next test allocate a new
    // record. Results handed out earlier are no longer valid.
    CachedResult = nullptr;
}
