// The port tests behind the diagnostic classes: loopback with its checks and defaults, ELS echo,
// CT command, FC ping, the abort request and the D-Port operations with their texts. Each takes
// a port handle, resolves it over the adapter tree and makes one library call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mi/mi.h"
#include "zelta.h"

#pragma pack(push, 1)
// The D-Port test's result record is the library's, one layout for the EX and V2 tests; the 16-
// and 32-bit switch values and the powers arrive big-endian.
typedef ZELTA_DPORT_RESULT TSLY_DPORT_RESULT;

// The loopback defaults and the status of the port's resolution.
struct TSLY_DIAG_DEFAULTS {
    ZELTA_LOOPBACK_PARAMS Params;
    uint32_t Status;
};
#pragma pack(pop)
static_assert(sizeof(TSLY_DIAG_DEFAULTS) == sizeof(ZELTA_LOOPBACK_PARAMS) + 4);

// The seven texts of a D-Port result, one 416-byte block.
struct TSLY_DPORT_DETAILS {
    char TxPower[32];
    char RxPower[32];
    char RoundTripLinkLatency[32];
    char CableLinkDistance[32];
    char AllowablePowerLoss[32];
    char EgressPower[128];
    char IngressPower[128];
};
static_assert(sizeof(TSLY_DPORT_DETAILS) == 416);

constexpr std::size_t kTslyWwpnTextSize = 64;
constexpr std::size_t kTslyDiagMessageSize = 128;
constexpr std::size_t kTslyCTMessageSize = 1024;
constexpr std::size_t kTslyPingMessageSize = 508;

// Adjusts and checks a loopback request for the port of view: 0, or 2, 113 or 0xFFFFFFFF with
// the reason in message.
uint32_t TSLY_FC_PRVDR_ValidateInputDiagnosticParameters(ZELTAHXLDevice* view, ZELTA_LOOPBACK_PARAMS* params,
                                                         const void* unused, char message[kTslyDiagMessageSize]);
LoopbackTestResult TSLY_FC_PRVDR_DiagnosticsLoopBackTest(uint32_t host, uint64_t port,
                                                         const ZELTA_LOOPBACK_PARAMS* params);
TSLY_DIAG_DEFAULTS TSLY_FC_PRVDR_ResetToDefault(uint32_t host, uint64_t port, char wwpn[kTslyWwpnTextSize]);
// The fixed bit patterns 5 to 10 of the loopback and read/write buffer tests: the request's
// pattern kind becomes 5 and its pattern bytes the pattern's eight ASCII characters.
void TSLY_FixedDataPattern(int32_t pattern, ZELTA_DIAG_DEFAULTS* request);
// Eight pattern bytes as "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x".
std::string TSLY_PatternText(const uint8_t pattern[8]);

// Keeps the names of the tree's ports by handle for the abort; called under g_lock.
void TSLY_FC_PRVDR_SnapshotPortNames();
// Served without g_lock, from the names the last request kept (fresh ones when g_lock is free):
// 0 only when the library placed the request for the port.
uint32_t TSLY_FC_PRVDR_DiagnosticsAbortTest(uint32_t host, uint64_t port, char wwpn[kTslyWwpnTextSize]);
uint32_t TSLY_FC_PRVDR_GetPortWWPN(uint32_t host, uint64_t port, char wwpn[kTslyWwpnTextSize]);
uint32_t TSLY_FC_PRVDR_DiagnosticsEchoElsTest(uint32_t host, uint64_t port, const char* target, uint32_t iterations,
                                              uint32_t stopOnError, uint16_t addressType,
                                              char wwpn[kTslyWwpnTextSize], const void* unused,
                                              ZELTA_ECHO_RESULT* result);
uint32_t TSLY_FC_PRVDR_DiagnosticsCTCommandTest(uint32_t host, uint64_t port, const char* target,
                                                uint32_t iterations, uint32_t stopOnError, uint32_t* elapsed,
                                                char message[kTslyCTMessageSize], const void* unused,
                                                uint32_t ctType, char wwpn[kTslyWwpnTextSize]);
uint32_t TSLY_FC_PRVDR_DiagnosticsFCPingTest(uint32_t host, uint64_t port, const char* target, uint32_t iterations,
                                             uint32_t stopOnError, uint32_t* elapsed,
                                             char message[kTslyPingMessageSize], char wwpn[kTslyWwpnTextSize]);

uint32_t TSLY_FC_PRVDR_ConfigureAdapterDPortSettings(uint32_t host, uint64_t port, uint8_t enable);
// The port's D-Port setting (1 on, 0 off) or a status.
uint32_t TSLY_FC_PRVDR_CheckAdapterDPortOption(uint32_t host, uint64_t port);
uint32_t TSLY_FC_PRVDR_DiagnosticDPortTest(uint32_t host, uint64_t port, uint64_t* nodeName, uint8_t* v2,
                                           TSLY_DPORT_RESULT* result);
void TSLY_FC_PRVDR_GetDportStatusString(uint8_t code, char text[kTslyDiagMessageSize]);
void TSLY_FC_PRVDR_GetDportErrorString(uint8_t code, char text[kTslyDiagMessageSize]);
void TSLY_FC_PRVDR_GetDportResultDetails(TSLY_DPORT_RESULT result, uint8_t v2, TSLY_DPORT_DETAILS* details);

// 0 when wwpn is the fabric's principal switch or a reported target of the port; 2 when not;
// the resolution's status otherwise.
uint32_t TSLY_FC_PRVDR_ValidateTargetOrPrincipalWWPN(uint32_t host, uint64_t port, const uint8_t wwpn[8]);

// The checks of the path tests (echo, CT command, FC ping), in order: iIteration 1-65535, the
// TargetWWPN text (narrowed into target), and the target rule. 0, or 2 with the check's message,
// or the status of the port's resolution (no message).
enum class TSLY_TargetRule { TargetOrPrincipal, TargetOnly };
uint32_t TSLY_FC_PRVDR_CheckPathTestInputs(uint64_t port, const MI_Char* targetText, int32_t iterations,
                                           TSLY_TargetRule rule, char target[kTslyWwpnTextSize],
                                           char message[kTslyDiagMessageSize]);

// The AbortTest method of a test class: served without g_lock, so that it reaches a test that
// another request of this process runs; FCPortInstanceID, ResultMessage, then MIReturn.
#define TSLY_ABORT_TEST_METHOD(C)                                                                                \
    extern "C" void MI_CALL C##_Invoke_AbortTest(C##_Self*, MI_Context* context, const MI_Char*, const MI_Char*, \
                                                 const MI_Char*, const C* instanceName, const C##_AbortTest*) {  \
        TSLY_PortMethodUnlocked(context, instanceName, #C "_Invoke_AbortTest", [&](uint64_t port) {            \
            char wwpn[kTslyWwpnTextSize] = {};                                                                   \
            const uint32_t status = TSLY_FC_PRVDR_DiagnosticsAbortTest(0, port, wwpn);                           \
            return TSLY_PostMethodOutput<C##_AbortTest>(context, &C##_AbortTest_rtti, [&](C##_AbortTest& out) { \
                TSLY_Fill<C##_AbortTest> fill(&out);                                                             \
                fill.text(C##_AbortTest_Set_FCPortInstanceID, std::string(wwpn))                                 \
                    .text(C##_AbortTest_Set_ResultMessage, TSLY_StatusText(status))                              \
                    .value(C##_AbortTest_Set_MIReturn, status);                                                  \
                return fill.result();                                                                            \
            });                                                                                                  \
        });                                                                                                      \
    }

// ResetToDefaultSettings of the echo and CT command classes: FCPortInstanceID, MIReturn, the
// defaults' test count as iIteration and on-error action as iStopOnError, ResultMessage.
#define TSLY_ITERATION_DEFAULTS_METHOD(C)                                                                        \
    extern "C" void MI_CALL C##_Invoke_ResetToDefaultSettings(C##_Self*, MI_Context* context, const MI_Char*,   \
                                                              const MI_Char*, const MI_Char*,                    \
                                                              const C* instanceName,                             \
                                                              const C##_ResetToDefaultSettings*) {               \
        TSLY_PortMethod(context, instanceName, #C "_Invoke_ResetToDefaultSettings", TSLY_Refusal::Logged,       \
                        [&](uint64_t port) {                                                                     \
                            char wwpn[kTslyWwpnTextSize] = {};                                                   \
                            const TSLY_DIAG_DEFAULTS defaults = TSLY_FC_PRVDR_ResetToDefault(0, port, wwpn);     \
                            using Out = C##_ResetToDefaultSettings;                                              \
                            return TSLY_PostMethodOutput<Out>(                                                   \
                                context, &C##_ResetToDefaultSettings_rtti, [&](Out& out) {                       \
                                    TSLY_Fill<Out> fill(&out);                                                   \
                                    fill.text(C##_ResetToDefaultSettings_Set_FCPortInstanceID, std::string(wwpn)) \
                                        .value(C##_ResetToDefaultSettings_Set_MIReturn, defaults.Status)         \
                                        .value(C##_ResetToDefaultSettings_Set_iIteration,                        \
                                               defaults.Params.iNumberOfTest)                                    \
                                        .value(C##_ResetToDefaultSettings_Set_iStopOnError,                      \
                                               defaults.Params.iTestType)                                        \
                                        .text(C##_ResetToDefaultSettings_Set_ResultMessage,                      \
                                              TSLY_StatusText(defaults.Status));                                 \
                                    return fill.result();                                                        \
                                });                                                                              \
                        });                                                                                      \
    }

// ResetToDefaultSettings that answers the port's name and the status only: FCPortInstanceID,
// MIReturn and ResultMessage.
#define TSLY_NAME_ONLY_DEFAULTS_METHOD(C, REFUSAL)                                                               \
    extern "C" void MI_CALL C##_Invoke_ResetToDefaultSettings(C##_Self*, MI_Context* context, const MI_Char*,   \
                                                              const MI_Char*, const MI_Char*,                    \
                                                              const C* instanceName,                             \
                                                              const C##_ResetToDefaultSettings*) {               \
        TSLY_PortMethod(context, instanceName, #C "_Invoke_ResetToDefaultSettings", REFUSAL, [&](uint64_t port) { \
            char wwpn[kTslyWwpnTextSize] = {};                                                                   \
            const TSLY_DIAG_DEFAULTS defaults = TSLY_FC_PRVDR_ResetToDefault(0, port, wwpn);                     \
            using Out = C##_ResetToDefaultSettings;                                                              \
            return TSLY_PostMethodOutput<Out>(context, &C##_ResetToDefaultSettings_rtti, [&](Out& out) {         \
                TSLY_Fill<Out> fill(&out);                                                                       \
                fill.text(C##_ResetToDefaultSettings_Set_FCPortInstanceID, std::string(wwpn))                    \
                    .text(C##_ResetToDefaultSettings_Set_ResultMessage, TSLY_StatusText(defaults.Status))        \
                    .value(C##_ResetToDefaultSettings_Set_MIReturn, defaults.Status);                            \
                return fill.result();                                                                            \
            });                                                                                                  \
        });                                                                                                      \
    }
