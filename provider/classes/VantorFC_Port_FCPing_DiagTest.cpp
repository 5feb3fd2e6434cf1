// The class VantorFC_Port_FCPing_DiagTest: the FC ping test from a port to one of its targets;
// one instance per physical port.
#include "core/DiagnosticTests.h"
#include "core/PortMethodClass.h"
#include "schema.h"

TSLY_OWN_REFUSALS_CLASS_HANDLERS(VantorFC_Port_FCPing_DiagTest)
TSLY_PORT_METHOD_INSTANCE_HANDLERS(VantorFC_Port_FCPing_DiagTest)
TSLY_ABORT_TEST_METHOD(VantorFC_Port_FCPing_DiagTest)

using Ping = VantorFC_Port_FCPing_DiagTest;

extern "C" void MI_CALL VantorFC_Port_FCPing_DiagTest_Invoke_ResetToDefaultSettings(
    VantorFC_Port_FCPing_DiagTest_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const Ping* instanceName, const VantorFC_Port_FCPing_DiagTest_ResetToDefaultSettings*) {
    TSLY_PortMethod(context, instanceName, "VantorFC_Port_FCPing_DiagTest_Invoke_ResetToDefaultSettings",
                    TSLY_Refusal::Logged, [&](uint64_t port) {
                        char wwpn[kTslyWwpnTextSize] = {};
                        const TSLY_DIAG_DEFAULTS defaults = TSLY_FC_PRVDR_ResetToDefault(0, port, wwpn);
                        using Out = VantorFC_Port_FCPing_DiagTest_ResetToDefaultSettings;
                        return TSLY_PostMethodOutput<Out>(
                            context, &VantorFC_Port_FCPing_DiagTest_ResetToDefaultSettings_rtti, [&](Out& out) {
                                TSLY_Fill<Out> fill(&out);
                                fill.text(VantorFC_Port_FCPing_DiagTest_ResetToDefaultSettings_Set_FCPortInstanceID,
                                          std::string(wwpn))
                                    .value(VantorFC_Port_FCPing_DiagTest_ResetToDefaultSettings_Set_MIReturn,
                                           defaults.Status)
                                    .text(VantorFC_Port_FCPing_DiagTest_ResetToDefaultSettings_Set_ResultMessage,
                                          TSLY_StatusText(defaults.Status));
                                return fill.result();
                            });
                    });
}

extern "C" void MI_CALL VantorFC_Port_FCPing_DiagTest_Invoke_RunDiagTest(
    VantorFC_Port_FCPing_DiagTest_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const Ping* instanceName, const VantorFC_Port_FCPing_DiagTest_RunDiagTest* in) {
    TSLY_PortMethod(
        context, instanceName, "VantorFC_Port_FCPing_DiagTest_Invoke_RunDiagTest", TSLY_Refusal::Logged,
        [&](uint64_t port) {
            TSLY_FC_PRVDR_SnapshotPortNames();
            char message[kTslyDiagMessageSize] = {};
            char text[kTslyPingMessageSize] = {};
            char target[kTslyWwpnTextSize] = {};
            char wwpn[kTslyWwpnTextSize] = {};
            uint32_t elapsed = 0;
            const int32_t iterations = in ? in->iIteration.value : 0;
            uint32_t status = TSLY_FC_PRVDR_CheckPathTestInputs(
                port, in && in->TargetWWPN.exists ? in->TargetWWPN.value : nullptr, iterations,
                TSLY_TargetRule::TargetOnly, target, message);
            if (status == kPrvdrSuccess) {
                status = TSLY_FC_PRVDR_DiagnosticsFCPingTest(0, port, target, static_cast<uint32_t>(iterations),
                                                             static_cast<uint32_t>(in->iStopOnError.value), &elapsed,
                                                             text, wwpn);
            } else {
                // The check's message is shown twice, and the port still named.
                TSLY_FC_PRVDR_FormatString(text, sizeof text, sizeof text - 1, "%s", message);
                TSLY_FC_PRVDR_GetPortWWPN(0, port, wwpn);
            }
            text[sizeof text - 1] = '\0';
            using Out = VantorFC_Port_FCPing_DiagTest_RunDiagTest;
            return TSLY_PostMethodOutput<Out>(context, &VantorFC_Port_FCPing_DiagTest_RunDiagTest_rtti, [&](Out& out) {
                TSLY_Fill<Out> fill(&out);
                fill.text(VantorFC_Port_FCPing_DiagTest_RunDiagTest_Set_FCPortInstanceID, std::string(wwpn))
                    .value(VantorFC_Port_FCPing_DiagTest_RunDiagTest_Set_uElapsedTime, elapsed)
                    .text(VantorFC_Port_FCPing_DiagTest_RunDiagTest_Set_Message, std::string(text))
                    .text(VantorFC_Port_FCPing_DiagTest_RunDiagTest_Set_ResultMessage,
                          message[0] != '\0' ? std::string(message) : TSLY_StatusText(status))
                    .value(VantorFC_Port_FCPing_DiagTest_RunDiagTest_Set_MIReturn, status);
                return fill.result();
            });
        });
}
