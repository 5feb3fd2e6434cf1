// The class VantorFC_DPort_DiagTest: a port's D-Port mode in its NVRAM and the D-Port test with
// the attached switch; one instance per physical port.
#include <cstring>

#include "core/DiagnosticTests.h"
#include "core/PortMethodClass.h"
#include "core/TextHelpers.h"
#include "schema.h"

TSLY_OWN_REFUSALS_CLASS_HANDLERS(VantorFC_DPort_DiagTest)
TSLY_PORT_METHOD_INSTANCE_HANDLERS(VantorFC_DPort_DiagTest)

namespace {

constexpr uint32_t kUnsupportedHBA = 121;

std::string Hex(uint32_t value) {
    char text[16] = {};
    TSLY_FC_PRVDR_FormatString(text, sizeof text, sizeof text - 1, "0x%x", value);
    return text;
}

std::string Pairs(const uint8_t* bytes, size_t count) {
    char text[32] = {};
    TSLY_HexPairs(bytes, count, ':', text);
    return text;
}

std::string DportStatus(uint8_t code) {
    char text[kTslyDiagMessageSize] = {};
    TSLY_FC_PRVDR_GetDportStatusString(code, text);
    return text;
}

// A time text of the record, read no further than its field and without its final line feed.
std::string TimeText(const char (&field)[64]) {
    std::string text(field, strnlen(field, sizeof field));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// EnableDPort and DisableDPort.
template <class Out>
void SetDPort(MI_Context* context, const VantorFC_DPort_DiagTest* instanceName, const MI_MethodDecl* decl,
              uint8_t enable, MI_Result (*setReturn)(Out*, MI_Uint32), MI_Result (*setMessage)(Out*, const MI_Char*),
              const char* handler) {
    TSLY_PortMethod(context, instanceName, handler, TSLY_Refusal::Ends, [&](uint64_t port) {
        const uint32_t status = TSLY_FC_PRVDR_ConfigureAdapterDPortSettings(0, port, enable);
        std::string text = TSLY_StatusText(status);
        if (status == kPrvdrSuccess) {
            uint8_t reboot = 0;
            // A query that fails counts as "reboot needed".
            text = ZELTA_IsRebootRequired(&reboot) != 0 || reboot != 0 ? "Operation Successful !! Reboot the server !!"
                                                                       : "Operation Successful.";
        }
        return TSLY_PostMethodOutput<Out>(context, decl, [&](Out& out) {
            TSLY_Fill<Out> fill(&out);
            fill.value(setReturn, status).text(setMessage, text);
            return fill.result();
        });
    });
}

}  // namespace

extern "C" void MI_CALL VantorFC_DPort_DiagTest_Invoke_EnableDPort(VantorFC_DPort_DiagTest_Self*, MI_Context* context,
                                                                    const MI_Char*, const MI_Char*, const MI_Char*,
                                                                    const VantorFC_DPort_DiagTest* instanceName,
                                                                    const VantorFC_DPort_DiagTest_EnableDPort*) {
    SetDPort<VantorFC_DPort_DiagTest_EnableDPort>(context, instanceName, &VantorFC_DPort_DiagTest_EnableDPort_rtti, 1,
                                                  VantorFC_DPort_DiagTest_EnableDPort_Set_MIReturn,
                                                  VantorFC_DPort_DiagTest_EnableDPort_Set_ResultMessage,
                                                  "VantorFC_DPort_DiagTest_Invoke_EnableDPort");
}

extern "C" void MI_CALL VantorFC_DPort_DiagTest_Invoke_DisableDPort(VantorFC_DPort_DiagTest_Self*, MI_Context* context,
                                                                     const MI_Char*, const MI_Char*, const MI_Char*,
                                                                     const VantorFC_DPort_DiagTest* instanceName,
                                                                     const VantorFC_DPort_DiagTest_DisableDPort*) {
    SetDPort<VantorFC_DPort_DiagTest_DisableDPort>(context, instanceName, &VantorFC_DPort_DiagTest_DisableDPort_rtti, 0,
                                                   VantorFC_DPort_DiagTest_DisableDPort_Set_MIReturn,
                                                   VantorFC_DPort_DiagTest_DisableDPort_Set_ResultMessage,
                                                   "VantorFC_DPort_DiagTest_Invoke_DisableDPort");
}

extern "C" void MI_CALL VantorFC_DPort_DiagTest_Invoke_getAdapterNVRAMVarEnableDPortValue(
    VantorFC_DPort_DiagTest_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_DPort_DiagTest* instanceName, const VantorFC_DPort_DiagTest_getAdapterNVRAMVarEnableDPortValue*) {
    TSLY_PortMethod(
        context, instanceName, "VantorFC_DPort_DiagTest_Invoke_getAdapterNVRAMVarEnableDPortValue", TSLY_Refusal::Ends,
        [&](uint64_t port) {
            const uint32_t value = TSLY_FC_PRVDR_CheckAdapterDPortOption(0, port);
            // Only 0 and 1 are settings; anything else is the status of a read that failed.
            const bool setting = value == 0 || value == 1;
            const uint32_t status = setting ? kPrvdrSuccess : value;
            using Out = VantorFC_DPort_DiagTest_getAdapterNVRAMVarEnableDPortValue;
            return TSLY_PostMethodOutput<Out>(
                context, &VantorFC_DPort_DiagTest_getAdapterNVRAMVarEnableDPortValue_rtti, [&](Out& out) {
                    TSLY_Fill<Out> fill(&out);
                    fill.value(VantorFC_DPort_DiagTest_getAdapterNVRAMVarEnableDPortValue_Set_MIReturn, status)
                        .text(VantorFC_DPort_DiagTest_getAdapterNVRAMVarEnableDPortValue_Set_NVRAMVarEnableDPort,
                              setting ? std::to_string(value) : std::string(kTslyNotApplicable))
                        .text(VantorFC_DPort_DiagTest_getAdapterNVRAMVarEnableDPortValue_Set_ResultMessage,
                              TSLY_StatusText(status));
                    return fill.result();
                });
        });
}

extern "C" void MI_CALL VantorFC_DPort_DiagTest_Invoke_RunDiagTest(VantorFC_DPort_DiagTest_Self*, MI_Context* context,
                                                                    const MI_Char*, const MI_Char*, const MI_Char*,
                                                                    const VantorFC_DPort_DiagTest* instanceName,
                                                                    const VantorFC_DPort_DiagTest_RunDiagTest*) {
    TSLY_PortMethod(context, instanceName, "VantorFC_DPort_DiagTest_Invoke_RunDiagTest", TSLY_Refusal::Ends,
                    [&](uint64_t port) {
        TSLY_FC_PRVDR_SnapshotPortNames();
        TSLY_DPORT_RESULT r{};
        TSLY_DPORT_DETAILS details{};
        uint64_t nodeName = 0;
        uint8_t v2 = 0;
        const uint32_t status = TSLY_FC_PRVDR_DiagnosticDPortTest(0, port, &nodeName, &v2, &r);
        TSLY_FC_PRVDR_GetDportResultDetails(r, v2, &details);
        char detailText[kTslyDiagMessageSize] = {};
        if (r.HBAOveralTestResult == 1)
            TSLY_FC_PRVDR_FormatString(detailText, sizeof detailText, 127, "%s", kTslyNotApplicable);
        else
            TSLY_FC_PRVDR_GetDportErrorString(static_cast<uint8_t>(r.Mbx2 & 0xF), detailText);
        uint8_t node[8];
        std::memcpy(node, &nodeName, sizeof node);
        using Out = VantorFC_DPort_DiagTest_RunDiagTest;
        return TSLY_PostMethodOutput<Out>(context, &VantorFC_DPort_DiagTest_RunDiagTest_rtti, [&](Out& out) {
            TSLY_Fill<Out> fill(&out);
            fill.value(VantorFC_DPort_DiagTest_RunDiagTest_Set_MIReturn, status)
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_HBAPortName, Pairs(r.HBAPortName, 8))
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_HBANodeName, Pairs(node, 8))
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_HBAPortId, Pairs(r.HBAPortId, 3))
                .value(VantorFC_DPort_DiagTest_RunDiagTest_Set_HBAInstanceNo, r.HBAInstanceNo)
                .value(VantorFC_DPort_DiagTest_RunDiagTest_Set_HBAPort, r.HBAPort)
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_HBAElectricalLoopbackTestType,
                      Hex(r.HBAElectricalLoopbackTestType))
                .value(VantorFC_DPort_DiagTest_RunDiagTest_Set_HBAElectricalLoopbackTestResult,
                       r.HBAElectricalLoopbackTestResult);
            if (!fill.ok()) return fill.result();
            // The setting of these two messages is not checked.
            VantorFC_DPort_DiagTest_RunDiagTest_Set_HBAElectricalLoopbackTestResultMessage(
                &out, TSLY_FC_PRVDR_ToWide(DportStatus(r.HBAElectricalLoopbackTestResult).c_str()).c_str());
            fill.text(VantorFC_DPort_DiagTest_RunDiagTest_Set_HBAOpticalLoopbackTestType, Hex(r.HBAOpticalLoopbackTestType))
                .value(VantorFC_DPort_DiagTest_RunDiagTest_Set_HBAOpticalLoopbackTestResult, r.HBAOpticalLoopbackTestResult);
            if (!fill.ok()) return fill.result();
            VantorFC_DPort_DiagTest_RunDiagTest_Set_HBAOpticalLoopbackTestResultMessage(
                &out, TSLY_FC_PRVDR_ToWide(DportStatus(r.HBAOpticalLoopbackTestResult).c_str()).c_str());
            fill.value(VantorFC_DPort_DiagTest_RunDiagTest_Set_HBAOveralTestResult, r.HBAOveralTestResult)
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_HBAOveralTestResultMessage, DportStatus(r.HBAOveralTestResult))
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_HBALinkTrafficTestType, Hex(r.HBALinkTrafficTestType))
                .value(VantorFC_DPort_DiagTest_RunDiagTest_Set_HBALinkTrafficTestResult, r.HBALinkTrafficTestResult)
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_HBALinkTrafficTestResultMessage,
                      DportStatus(r.HBALinkTrafficTestResult))
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_StartTime, TimeText(r.StartTime))
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_StopTime, TimeText(r.StopTime))
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_Mbx1, Hex(r.Mbx1))
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_Mbx2, Hex(r.Mbx2))
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_Details, std::string(detailText))
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_TxPower, details.TxPower)
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_RxPower, details.RxPower)
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_RoundtripLinkLatency, details.RoundTripLinkLatency)
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_CableLinkDistance, details.CableLinkDistance)
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_AllowablePowerLoss, details.AllowablePowerLoss)
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_EgressPower, details.EgressPower)
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_IngressPower, details.IngressPower)
                .text(VantorFC_DPort_DiagTest_RunDiagTest_Set_ResultMessage, TSLY_StatusText(status));
            return fill.result();
        });
    });
}
