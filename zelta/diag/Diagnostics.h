// The diagnostic tests and what they share: the parameter table and its defaults, the pattern
// slots, the state word through which a caller aborts a running test, and the result caches.
// The tests run on the caller's thread, on a port's live record that the operation layer found.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/HXLDevice.h"
#include "core/Targets.h"
#include "zelta.h"

// g_DiagState: 0 at load, 2 while a test runs, 3 after it, 1 when an abort is asked for. Looping
// tests look at it before each round; an abort stored by another thread stops them there.
constexpr uint32_t kDiagStateAbort = 1;
constexpr uint32_t kDiagStateRunning = 2;
constexpr uint32_t kDiagStateFinished = 3;
extern std::atomic<uint32_t> g_DiagState;

// Abort requests of one port, kept in the machine's registry under the port's WWPN: every
// process of the machine sees them (each management client runs its own service process), and
// a test start on the port takes its request back, so one left by a dead process stops nothing.
// Placing answers 0, or 0xFFFFFFFF when the registry refuses the write.
uint32_t PlaceDiagAbortRequest(const uint8_t wwpn[8]);
void ClearDiagAbortRequest(const uint8_t wwpn[8]);
// What a looping test polls before each round: an abort of this process's own (g_DiagState)
// or a request placed for the port. Reads the registry only after it changed.
bool DiagStopRequested(const HXLDevice* device);

struct DiagParamRow {
    char Alias[3];
    char Name[20];
    char Value[20];
};
static_assert(sizeof(DiagParamRow) == 43);
constexpr uint32_t kDiagParamRows = 6;
extern DiagParamRow DiagParamTable[kDiagParamRows];

extern uint8_t DiagCustomPattern[8];
extern uint32_t DiagRandomPatternFlag;

// Kind 0 (chip type 15), 2 or 3 (above 15).
void ResetDiagParamTable(uint32_t kind);
void CopyUserDiagnosticsDataToDiagTable(const HXLDevice* device, ZELTA_DIAG_DEFAULTS* record, int32_t option);
// Eight draws of 0 to 255.
void GenerateRandomDiagPattern(int32_t pattern[8]);

// The loopback test; the request's data size and pattern are written back. The result is the
// library's cached record, null only when it cannot be allocated.
LoopbackTestResult* DiagLoopbackTest(HXLDevice* device, ZELTA_LOOPBACK_PARAMS* request);
// The ECHO rounds; returns the last round's library status, 0 when none ran.
uint32_t DiagEchoElsTest(HXLDevice* device, const char* name, int32_t count, int32_t stopOnError,
                         int32_t addressType, ZELTA_ECHO_RESULT* result);
// One RDP request to the F_Port about the port ownPortId; the device-management API's status.
uint32_t DiagRDPTest(HXLDevice* device, const uint8_t* ownPortId, uint8_t* buffer, uint32_t* size);
// INQUIRY rounds to LUN 0 of a target; the test statuses of the FC ping.
uint32_t DiagnosticsFCPing(HXLDevice* device, const char* targetWwpn, int32_t count, int32_t stopOnError,
                           uint32_t* elapsedMs, char* text, int32_t textSize);
constexpr uint32_t kPingNoDevice = 8;
constexpr uint32_t kPingNoTargets = 46;
constexpr uint32_t kPingMaintenance = 66;
constexpr uint32_t kPingNoQualifyingTarget = 118;
constexpr uint32_t kPingInvalidName = 132;
constexpr uint32_t kPingFailed = 192;

// A target the driver reports present: known to it, and its data read.
inline bool IsTargetPresent(const TargetRecord* t)
{
    return (t->TargetAgentFlags & 0x2) != 0 && (t->TargetFlags & 0x1) != 0;
}
// The refusals the FC ping and the CT test share, in their order (maintenance mode, no targets,
// no or no valid name text, no target of that name with LUNs, target offline), each with the
// test's own status.
struct TargetRefusals {
    uint32_t Maintenance;
    uint32_t NoTargets;
    uint32_t InvalidName;
    uint32_t NoQualifyingTarget;
    uint32_t Offline;
    const char* NoQualifyingText;
    bool OfflineFullStop;
};
// The target a test names (its port name in wwpn), or null with the refusal's status and text.
TargetRecord* FindTestTarget(HXLDevice* device, const char* targetWwpn, const TargetRefusals& refusals, char* text,
                             int32_t textSize, uint8_t wwpn[8], uint32_t* status);

// A text field of a result record, cut to its size.
template <size_t N>
__attribute__((format(printf, 2, 3))) void FormatField(char (&field)[N], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(field, N, format, args);
    va_end(args);
}
// The caller's text buffer, cleared for its whole size first; nothing without a buffer.
__attribute__((format(printf, 3, 4))) void DiagText(char* text, int32_t size, const char* format, ...);

// Set by any error of any read/write buffer test, never cleared.
extern uint32_t RWBufferErrorFlag;

// Read/write buffer result lists belong to the caller once handed out: the library keeps each
// until the caller frees it, and the teardown frees what was never freed.
void KeepRWBufferTestResultList(ZELTA_RWBUFFER_RESULT* list);
// false (nothing done) for a list the library did not hand out or has freed already.
bool FreeRWBufferTestResultList(ZELTA_RWBUFFER_RESULT* list);
ZELTA_RWBUFFER_RESULT* CurrentRWBufferTestResultList();
