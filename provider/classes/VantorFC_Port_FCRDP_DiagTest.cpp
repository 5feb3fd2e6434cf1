// The class VantorFC_Port_FCRDP_DiagTest: the Read Diagnostic Parameters request of a port and
// its decoded report, one report line per element; one instance per physical port.
#include <vector>

#include "core/DiagnosticTests.h"
#include "core/PortMethodClass.h"
#include "core/RdpDecoder.h"
#include "core/TextHelpers.h"
#include "schema.h"

TSLY_OWN_REFUSALS_CLASS_HANDLERS(VantorFC_Port_FCRDP_DiagTest)
TSLY_PORT_METHOD_INSTANCE_HANDLERS(VantorFC_Port_FCRDP_DiagTest)
TSLY_NAME_ONLY_DEFAULTS_METHOD(VantorFC_Port_FCRDP_DiagTest, TSLY_Refusal::Logged)

namespace {
constexpr uint32_t kRequestNotSent = 0x20000075;
}  // namespace

extern "C" void MI_CALL VantorFC_Port_FCRDP_DiagTest_Invoke_RunDiagTest(
    VantorFC_Port_FCRDP_DiagTest_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_FCRDP_DiagTest* instanceName, const VantorFC_Port_FCRDP_DiagTest_RunDiagTest*) {
    TSLY_PortMethod(context, instanceName, "VantorFC_Port_FCRDP_DiagTest_Invoke_RunDiagTest", TSLY_Refusal::Logged,
                    [&](uint64_t port) {
                        std::vector<char> report(kTslyRdpReportSize, '\0');
                        char portWwn[64] = {}, nodeWwn[64] = {}, portId[32] = {};
                        const uint32_t status =
                            TSLY_FC_PRVDR_DiagnosticsRDPTest(0, port, portWwn, nodeWwn, portId, report.data());
                        std::vector<std::u16string> lines;
                        for (const std::string& line : TSLY_RdpDataLines(report.data()))
                            lines.push_back(TSLY_FC_PRVDR_ToWide(line.c_str()));
                        using Out = VantorFC_Port_FCRDP_DiagTest_RunDiagTest;
                        return TSLY_PostMethodOutput<Out>(
                            context, &VantorFC_Port_FCRDP_DiagTest_RunDiagTest_rtti, [&](Out& out) {
                                TSLY_Fill<Out> fill(&out);
                                fill.text(TSLY_SET(VantorFC_Port_FCRDP_DiagTest_RunDiagTest_Set_PortWWN), std::string(portWwn))
                                    .text(TSLY_SET(VantorFC_Port_FCRDP_DiagTest_RunDiagTest_Set_NodeWWN), std::string(nodeWwn))
                                    .text(TSLY_SET(VantorFC_Port_FCRDP_DiagTest_RunDiagTest_Set_PortID), std::string(portId))
                                    .texts(TSLY_SET(VantorFC_Port_FCRDP_DiagTest_RunDiagTest_Set_RdpData), lines)
                                    .text(TSLY_SET(VantorFC_Port_FCRDP_DiagTest_RunDiagTest_Set_ResultMessage),
                                          status == kRequestNotSent ? std::string("Unable to send RDP request !")
                                                                    : TSLY_StatusText(status))
                                    .value(TSLY_SET(VantorFC_Port_FCRDP_DiagTest_RunDiagTest_Set_MIReturn), status);
                                return fill.result();
                            });
                    });
}
