// The class VantorFC_Port_Loopback_DiagTest: a port's loopback test and its defaults; one
// instance per physical port.
#include <cstring>

#include "core/DiagnosticTests.h"
#include "core/PortMethodClass.h"
#include "core/TextHelpers.h"
#include "schema.h"

// ModifyInstance is the shared refusal; CreateInstance and DeleteInstance are the class's own.
TSLY_CLASS_HANDLERS_AS(VantorFC_Port_Loopback_DiagTest, VantorFC_RefuseOwn, VantorFC_RefuseShared, VantorFC_RefuseOwn)
TSLY_PORT_METHOD_INSTANCE_HANDLERS(VantorFC_Port_Loopback_DiagTest)

namespace {

constexpr uint32_t kMaintenanceMode = 150;

// The fixed bit patterns 5 to 10, sent as the pattern kind 5 with these eight characters.
constexpr const char* kFixedPatterns[] = {"00000000", "01010101", "01011010", "10100101", "10101010", "11111111"};

std::string PatternText(const uint8_t p[8]) {
    char text[24] = {};
    TSLY_HexPairs(p, 8, ':', text);
    return text;
}

// The handler's own checks and the pattern; false with status and message set when one fails.
bool PrepareRequest(const VantorFC_Port_Loopback_DiagTest_RunDiagTest* in, ZELTA_LOOPBACK_PARAMS* request,
                    LoopbackTestResult* result, char message[kTslyDiagMessageSize]) {
    const auto refuse = [&](const char* text, uint32_t status = kPrvdrBadInput) {
        if (text != nullptr) TSLY_FC_PRVDR_FormatString(message, kTslyDiagMessageSize, 127, "%s", text);
        result->iLoopbackTestStatus = kPrvdrBadInput;
        result->iReturnCode = status;
        return false;
    };
    if (in == nullptr) return refuse("The input parameters are not provided");
    if (request->iNumberOfTest < 1 || request->iNumberOfTest > 65535)
        return refuse("iNumberOfTest should be in between 1-65535 !!");
    if (in->iLoopBackType.value > 5) return refuse("Error! Invalid Diagnostic test selected !!");
    const int32_t pattern = request->iPatternType;
    if (pattern < 0 || pattern > 10) return refuse("Invalid Data Pattern.");
    if (pattern == 4) {
        if (!in->acTestPattern.exists || in->acTestPattern.value == nullptr)
            return refuse("The parameter 'acTestPattern' is not provided");
        char text[32] = {};
        TSLY_FC_PRVDR_ToNarrow(in->acTestPattern.value, text, sizeof text);
        const uint32_t status =
            TSLY_FC_PRVDR_ValidateUserDataPattern(text, std::strlen(text), request->acTestPattern, message);
        if (status != kPrvdrSuccess) return refuse(nullptr, status);
    } else if (pattern >= 5) {
        std::memcpy(request->acTestPattern, kFixedPatterns[pattern - 5], sizeof request->acTestPattern);
        request->iPatternType = 5;
    }
    return true;
}

}  // namespace

extern "C" void MI_CALL VantorFC_Port_Loopback_DiagTest_Invoke_ResetToDefaultSettings(
    VantorFC_Port_Loopback_DiagTest_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_Loopback_DiagTest* instanceName, const VantorFC_Port_Loopback_DiagTest_ResetToDefaultSettings*) {
    TSLY_PortMethod(context, instanceName, "VantorFC_Port_Loopback_DiagTest_Invoke_ResetToDefaultSettings",
                    TSLY_Refusal::Logged, [&](uint64_t port) {
                        char wwpn[kTslyWwpnTextSize] = {};
                        const TSLY_DIAG_DEFAULTS d = TSLY_FC_PRVDR_ResetToDefault(0, port, wwpn);
                        using Out = VantorFC_Port_Loopback_DiagTest_ResetToDefaultSettings;
                        return TSLY_PostMethodOutput<Out>(
                            context, &VantorFC_Port_Loopback_DiagTest_ResetToDefaultSettings_rtti, [&](Out& out) {
                                TSLY_Fill<Out> fill(&out);
                                fill.text(VantorFC_Port_Loopback_DiagTest_ResetToDefaultSettings_Set_FCPortInstanceID,
                                          std::string(wwpn))
                                    .value(VantorFC_Port_Loopback_DiagTest_ResetToDefaultSettings_Set_MIReturn, d.Status)
                                    .value(VantorFC_Port_Loopback_DiagTest_ResetToDefaultSettings_Set_iNumberOfTest,
                                           d.Params.iNumberOfTest)
                                    .value(VantorFC_Port_Loopback_DiagTest_ResetToDefaultSettings_Set_iTestType,
                                           d.Params.iTestType)
                                    .value(VantorFC_Port_Loopback_DiagTest_ResetToDefaultSettings_Set_iPatternType,
                                           d.Params.iPatternType)
                                    .value(VantorFC_Port_Loopback_DiagTest_ResetToDefaultSettings_Set_iLoopBackType,
                                           d.Params.iLoopBackType)
                                    .value(VantorFC_Port_Loopback_DiagTest_ResetToDefaultSettings_Set_iDataSize,
                                           d.Params.iDataSize)
                                    .text(VantorFC_Port_Loopback_DiagTest_ResetToDefaultSettings_Set_acTestPattern,
                                          PatternText(d.Params.acTestPattern))
                                    .text(VantorFC_Port_Loopback_DiagTest_ResetToDefaultSettings_Set_ResultMessage,
                                          TSLY_StatusText(d.Status));
                                return fill.result();
                            });
                    });
}

extern "C" void MI_CALL VantorFC_Port_Loopback_DiagTest_Invoke_RunDiagTest(
    VantorFC_Port_Loopback_DiagTest_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_Loopback_DiagTest* instanceName, const VantorFC_Port_Loopback_DiagTest_RunDiagTest* in) {
    TSLY_PortMethod(
        context, instanceName, "VantorFC_Port_Loopback_DiagTest_Invoke_RunDiagTest", TSLY_Refusal::Logged,
        [&](uint64_t port) {
            TSLY_FC_PRVDR_SnapshotPortNames();
            char message[kTslyDiagMessageSize] = {};
            ZELTA_LOOPBACK_PARAMS request{};
            LoopbackTestResult result{};
            request.iAdapterNumber = static_cast<uint32_t>(port >> 32);
            if (in != nullptr) {
                request.iNumberOfTest = static_cast<int32_t>(in->iNumberOfTest.value);
                request.iTestIncrement = static_cast<int32_t>(in->iNumberOfTest.value);
                request.iTestType = in->iTestType.value;
                request.iPatternType = in->iPatternType.value;
                request.iLoopBackType = static_cast<int32_t>(in->iLoopBackType.value);
                request.iDataSize = in->iDataSize.value;
            }
            if (PrepareRequest(in, &request, &result, message))
                result = TSLY_FC_PRVDR_DiagnosticsLoopBackTest(0, port, &request);
            result.acStatusText[sizeof result.acStatusText - 1] = '\0';
            std::string text = message;
            if (result.iLoopbackTestStatus == kMaintenanceMode)
                text = TSLY_StatusText(kMaintenanceMode);
            else if (result.acStatusText[0] != '\0')
                text = result.acStatusText;
            // A test the library refused for maintenance mode is no success.
            const uint32_t status = result.iLoopbackTestStatus == kMaintenanceMode && result.iReturnCode == 0
                                        ? kMaintenanceMode
                                        : result.iReturnCode;
            using Out = VantorFC_Port_Loopback_DiagTest_RunDiagTest;
            return TSLY_PostMethodOutput<Out>(context, &VantorFC_Port_Loopback_DiagTest_RunDiagTest_rtti, [&](Out& out) {
                TSLY_Fill<Out> fill(&out);
                fill.value(VantorFC_Port_Loopback_DiagTest_RunDiagTest_Set_iLoopbackTestStatus, result.iLoopbackTestStatus)
                    .value(VantorFC_Port_Loopback_DiagTest_RunDiagTest_Set_lCRCError, result.lCRCError)
                    .value(VantorFC_Port_Loopback_DiagTest_RunDiagTest_Set_lDisparityError, result.lDisparityError)
                    .value(VantorFC_Port_Loopback_DiagTest_RunDiagTest_Set_lFrameLengthError, result.lFrameLengthError)
                    .text(VantorFC_Port_Loopback_DiagTest_RunDiagTest_Set_ResultMessage, text)
                    .value(VantorFC_Port_Loopback_DiagTest_RunDiagTest_Set_MIReturn, status);
                return fill.result();
            });
        });
}
