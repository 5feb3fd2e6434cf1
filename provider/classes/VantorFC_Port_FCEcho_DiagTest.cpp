// The class VantorFC_Port_FCEcho_DiagTest: ELS echo frames from a port to one of its targets or
// to the fabric's principal switch; one instance per physical port.
#include "core/DiagnosticTests.h"
#include "core/PortMethodClass.h"
#include "schema.h"

TSLY_OWN_REFUSALS_CLASS_HANDLERS(VantorFC_Port_FCEcho_DiagTest)
TSLY_PORT_METHOD_INSTANCE_HANDLERS(VantorFC_Port_FCEcho_DiagTest)

using Echo = VantorFC_Port_FCEcho_DiagTest;

TSLY_ITERATION_DEFAULTS_METHOD(VantorFC_Port_FCEcho_DiagTest)

extern "C" void MI_CALL VantorFC_Port_FCEcho_DiagTest_Invoke_RunDiagTest(
    VantorFC_Port_FCEcho_DiagTest_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const Echo* instanceName, const VantorFC_Port_FCEcho_DiagTest_RunDiagTest* in) {
    TSLY_PortMethod(context, instanceName, "VantorFC_Port_FCEcho_DiagTest_Invoke_RunDiagTest", TSLY_Refusal::Logged,
                    [&](uint64_t port) {
                        TSLY_FC_PRVDR_SnapshotPortNames();
                        char message[kTslyDiagMessageSize] = {};
                        char target[kTslyWwpnTextSize] = {};
                        char wwpn[kTslyWwpnTextSize] = {};
                        ZELTA_ECHO_RESULT echo{};
                        const int32_t iterations = in ? in->iIteration.value : 0;
                        const int16_t addressType = in ? in->iAddressType.value : 0;
                        uint32_t status = TSLY_FC_PRVDR_CheckPathTestInputs(
                            port, in && in->TargetWWPN.exists ? in->TargetWWPN.value : nullptr, iterations,
                            TSLY_TargetRule::TargetOrPrincipal, target, message);
                        if (status == kPrvdrSuccess && (addressType < 1 || addressType > 3)) {
                            TSLY_FC_PRVDR_FormatString(message, sizeof message, 127, "%s",
                                                       "iAddressType should be in between 1-3 !!");
                            status = kPrvdrBadInput;
                        }
                        if (status == kPrvdrSuccess)
                            status = TSLY_FC_PRVDR_DiagnosticsEchoElsTest(
                                0, port, target, static_cast<uint32_t>(iterations),
                                static_cast<uint32_t>(in->iStopOnError.value), static_cast<uint16_t>(addressType),
                                wwpn, nullptr, &echo);
                        using Out = VantorFC_Port_FCEcho_DiagTest_RunDiagTest;
                        return TSLY_PostMethodOutput<Out>(
                            context, &VantorFC_Port_FCEcho_DiagTest_RunDiagTest_rtti, [&](Out& out) {
                                TSLY_Fill<Out> fill(&out);
                                fill.value(VantorFC_Port_FCEcho_DiagTest_RunDiagTest_Set_FrameSent, echo.FrameSent)
                                    .value(VantorFC_Port_FCEcho_DiagTest_RunDiagTest_Set_FrameReceived,
                                           echo.FrameReceived)
                                    .value(VantorFC_Port_FCEcho_DiagTest_RunDiagTest_Set_ResponseLength,
                                           echo.ResponseLength)
                                    .value(VantorFC_Port_FCEcho_DiagTest_RunDiagTest_Set_ElsEchoTestStatus,
                                           echo.ElsEchoTestStatus)
                                    .text(VantorFC_Port_FCEcho_DiagTest_RunDiagTest_Set_ElsEchoTestMessage,
                                          echo.ElsEchoTestMessage)
                                    .value(VantorFC_Port_FCEcho_DiagTest_RunDiagTest_Set_uElapsedTime,
                                           echo.ElapsedTime)
                                    .value(VantorFC_Port_FCEcho_DiagTest_RunDiagTest_Set_Status, echo.Status)
                                    .text(VantorFC_Port_FCEcho_DiagTest_RunDiagTest_Set_ResultMessage,
                                          message[0] != '\0' ? std::string(message) : TSLY_StatusText(status))
                                    .value(VantorFC_Port_FCEcho_DiagTest_RunDiagTest_Set_MIReturn, status);
                                return fill.result();
                            });
                    });
}

TSLY_ABORT_TEST_METHOD(VantorFC_Port_FCEcho_DiagTest)
