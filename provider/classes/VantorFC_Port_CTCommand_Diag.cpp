// The class VantorFC_Port_CTCommand_Diag: CT ping and fabric trace route from a port to one of
// its targets through the fabric's name service; one instance per physical port.
#include "core/DiagnosticTests.h"
#include "core/PortMethodClass.h"
#include "schema.h"

TSLY_OWN_REFUSALS_CLASS_HANDLERS(VantorFC_Port_CTCommand_Diag)
TSLY_PORT_METHOD_INSTANCE_HANDLERS(VantorFC_Port_CTCommand_Diag)
TSLY_ITERATION_DEFAULTS_METHOD(VantorFC_Port_CTCommand_Diag)
TSLY_ABORT_TEST_METHOD(VantorFC_Port_CTCommand_Diag)

extern "C" void MI_CALL VantorFC_Port_CTCommand_Diag_Invoke_RunDiagTest(
    VantorFC_Port_CTCommand_Diag_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_CTCommand_Diag* instanceName, const VantorFC_Port_CTCommand_Diag_RunDiagTest* in) {
    TSLY_PortMethod(
        context, instanceName, "VantorFC_Port_CTCommand_Diag_Invoke_RunDiagTest", TSLY_Refusal::Logged,
        [&](uint64_t port) {
            TSLY_FC_PRVDR_SnapshotPortNames();
            // The check's message and the library's text share this buffer.
            char message[kTslyCTMessageSize] = {};
            char target[kTslyWwpnTextSize] = {};
            char wwpn[kTslyWwpnTextSize] = {};
            uint32_t elapsed = 0;
            const int32_t iterations = in ? in->iIteration.value : 0;
            const int32_t ctType = in ? in->CTDiagType.value : 0;
            uint32_t status = TSLY_FC_PRVDR_CheckPathTestInputs(
                port, in && in->TargetWWPN.exists ? in->TargetWWPN.value : nullptr, iterations,
                TSLY_TargetRule::TargetOnly, target, message);
            if (status == kPrvdrSuccess && ctType != 1 && ctType != 2) {
                TSLY_FC_PRVDR_FormatString(message, kTslyDiagMessageSize, 127, "%s",
                                           "CTDiagType should be 1 (CT ping) or 2 (fabric trace route) !!");
                status = kPrvdrBadInput;
            }
            if (status == kPrvdrSuccess)
                status = TSLY_FC_PRVDR_DiagnosticsCTCommandTest(0, port, target, static_cast<uint32_t>(iterations),
                                                                static_cast<uint32_t>(in->iStopOnError.value),
                                                                &elapsed, message, nullptr,
                                                                static_cast<uint32_t>(ctType), wwpn);
            message[sizeof message - 1] = '\0';
            // A failure the library left without a text shows its status's.
            const std::string result = message[0] != '\0' || status == kPrvdrSuccess ? std::string(message)
                                                                                      : TSLY_StatusText(status);
            using Out = VantorFC_Port_CTCommand_Diag_RunDiagTest;
            return TSLY_PostMethodOutput<Out>(context, &VantorFC_Port_CTCommand_Diag_RunDiagTest_rtti, [&](Out& out) {
                TSLY_Fill<Out> fill(&out);
                fill.text(VantorFC_Port_CTCommand_Diag_RunDiagTest_Set_FCPortInstanceID, std::string(wwpn))
                    .value(VantorFC_Port_CTCommand_Diag_RunDiagTest_Set_uElapsedTime, elapsed)
                    .text(VantorFC_Port_CTCommand_Diag_RunDiagTest_Set_ResultMessage, result)
                    .value(VantorFC_Port_CTCommand_Diag_RunDiagTest_Set_MIReturn, status);
                return fill.result();
            });
        });
}
