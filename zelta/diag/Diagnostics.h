// The diagnostic tests and what they share: the parameter table and its defaults, the pattern
// slots, the state word through which a caller aborts a running test, and the result caches.
// The tests run on the caller's thread, on a port's live record that the operation layer found.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/HXLDevice.h"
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

// Read/write buffer result lists belong to the caller once handed out: the library keeps each
// until the caller frees it, and the teardown frees what was never freed.
void KeepRWBufferTestResultList(ZELTA_RWBUFFER_RESULT* list);
// false (nothing done) for a list the library did not hand out or has freed already.
bool FreeRWBufferTestResultList(ZELTA_RWBUFFER_RESULT* list);
ZELTA_RWBUFFER_RESULT* CurrentRWBufferTestResultList();
