// The class VantorFC_Port_ReadWriteBuffer_DiagTest: the SCSI read/write buffer test against the
// targets of a port, its defaults and its abort; one instance per physical port.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/DiagnosticTests.h"
#include "core/PortMethodClass.h"
#include "core/ResultLists.h"
#include "core/TextHelpers.h"
#include "schema.h"

TSLY_OWN_REFUSALS_CLASS_HANDLERS(VantorFC_Port_ReadWriteBuffer_DiagTest)
TSLY_PORT_METHOD_INSTANCE_HANDLERS(VantorFC_Port_ReadWriteBuffer_DiagTest)
TSLY_ABORT_TEST_METHOD(VantorFC_Port_ReadWriteBuffer_DiagTest)

using RwIn = VantorFC_Port_ReadWriteBuffer_DiagTest_RunDiagTest;
using RwOut = VantorFC_Port_ReadWriteBuffer_DiagTest_RunDiagTest;

namespace {

constexpr uint32_t kMaxRounds = 10000;
// The data of one round fits the result record's data buffer.
constexpr int32_t kMaxDataSize = static_cast<int32_t>(sizeof(ZELTA_RWBUFFER_RESULT::SentData));

std::u16string Wide(const std::string& text) { return TSLY_FC_PRVDR_ToWide(text.c_str()); }

// The handler's checks, in order, and the request they fill; 0 or 2 with the message.
uint32_t PrepareRequest(const RwIn* in, ZELTA_RWBUFFER_PARAMS* request, char message[kTslyDiagMessageSize]) {
    const auto refuse = [&](const char* text) {
        TSLY_FC_PRVDR_FormatString(message, kTslyDiagMessageSize, 127, "%s", text);
        return kPrvdrBadInput;
    };
    if (in == nullptr) return refuse("The input parameters are not provided");
    const int32_t pattern = in->iPatternType.value;
    if (pattern < 0 || pattern > 10) return refuse("Invalid Data Pattern.");
    request->iPatternType = pattern;
    if (pattern == 4) {
        if (!in->acTestPattern.exists || in->acTestPattern.value == nullptr)
            return refuse("The acTestPattern is not provided.");
        char text[32] = {};
        TSLY_FC_PRVDR_ToNarrow(in->acTestPattern.value, text, sizeof text);
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: acTestPattern = %s", __func__, __LINE__, text);
        const uint32_t status =
            TSLY_FC_PRVDR_ValidateUserDataPattern(text, std::strlen(text), request->acTestPattern, message);
        if (status != kPrvdrSuccess) return status;
    } else if (pattern >= 5) {
        TSLY_FixedDataPattern(pattern, request);
    } else {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: iPatternType = %d", __func__, __LINE__, pattern);
    }
    const uint32_t rounds = in->iNumberOfTest.value;
    if (rounds < 1 || rounds > kMaxRounds) return refuse("iNumberOfTest can be in between 1-10000 !!");
    const uint32_t increment = in->iTestIncrement.value == 0 ? 1 : in->iTestIncrement.value;
    if (increment > rounds) {
        TSLY_FC_PRVDR_FormatString(message, kTslyDiagMessageSize, 127,
                                   "iTestIncrement '%u' can't be greater than iNumberOfTest '%u'", increment, rounds);
        return kPrvdrBadInput;
    }
    request->iNumberOfTest = static_cast<int32_t>(rounds / increment);
    request->iTestIncrement = static_cast<int32_t>(increment);
    // The size rule comes after the checks of the count and the increment.
    if (in->iDataSize.value < 1 || in->iDataSize.value > kMaxDataSize) {
        TSLY_FC_PRVDR_FormatString(message, kTslyDiagMessageSize, 127, "iDataSize can be in between 1-%d !!",
                                   kMaxDataSize);
        return kPrvdrBadInput;
    }
    request->iDataSize = in->iDataSize.value;
    return kPrvdrSuccess;
}

}  // namespace

// The per-target arrays, one element per node, or one zero element without a list.
MI_Result Fill_VNTR_FCPort_ReadWriteBuffer_RunDiagTest(RwOut* out, const VNTR_ZELTA_RW_BUFFER_RESULT* list) {
    std::vector<uint32_t> testStatus, loopId, miscompare, linkFailure, syncLoss, signalLoss, invalidCrc;
    std::vector<int32_t> status;
    std::vector<std::u16string> message, portId, portWwn;
    if (list == nullptr)
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: Result list is Empty!!!", __func__, __LINE__);
    size_t count = 0;
    for (const VNTR_ZELTA_RW_BUFFER_RESULT* n = list; n != nullptr; n = n->next)
        ++count;
    if (count == 0)
        count = 1;
    // Every array is allocated whole, zero-filled, before any element is written.
    const char* array = "";
    const auto allocate = [&](auto& v, const char* name) {
        array = name;
        v.resize(count);
    };
    try {
        allocate(testStatus, "iReadWriteBufferTestStatus");
        allocate(loopId, "iLoopID");
        allocate(miscompare, "lDataMiscompare");
        allocate(linkFailure, "lLinkFailure");
        allocate(syncLoss, "lSyncLoss");
        allocate(signalLoss, "lSignalLoss");
        allocate(invalidCrc, "lInvalidCRC");
        allocate(status, "iStatus");
        allocate(message, "acReadWriteBufferTestMessage");
        allocate(portId, "acPortID");
        allocate(portWwn, "acPortWWN");
        size_t i = 0;
        for (const VNTR_ZELTA_RW_BUFFER_RESULT* n = list; n != nullptr; n = n->next, ++i) {
            const ZELTA_RWBUFFER_RESULT& r = n->Result;
            testStatus[i] = static_cast<uint32_t>(r.iReadWriteBufferTestStatus);
            loopId[i] = r.iLoopID;
            miscompare[i] = r.lDataMiscompare;
            linkFailure[i] = r.lLinkFailure;
            syncLoss[i] = r.lSyncLoss;
            signalLoss[i] = r.lSignalLoss;
            invalidCrc[i] = r.lInvalidCRC;
            status[i] = static_cast<int32_t>(r.iStatus);
            array = "acReadWriteBufferTestMessage";
            message[i] = Wide(std::string(r.acReadWriteBufferTestMessage, strnlen(r.acReadWriteBufferTestMessage, 255)));
            array = "acPortID";
            portId[i] = Wide(TSLY_PortIdText(r.acPortID));
            array = "acPortWWN";
            portWwn[i] = Wide(TSLY_WwnText(r.acPortWWN));
        }
    } catch (const std::bad_alloc&) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Failed to alloc memory for %s !!!", __func__, __LINE__,
                                 array);
        return MI_RESULT_FAILED;
    }
    TSLY_Fill<RwOut> fill(out);
    fill.values(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_RunDiagTest_Set_iReadWriteBufferTestStatus), testStatus)
        .values(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_RunDiagTest_Set_iLoopID), loopId)
        .values(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_RunDiagTest_Set_lDataMiscompare), miscompare)
        .values(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_RunDiagTest_Set_lLinkFailure), linkFailure)
        .values(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_RunDiagTest_Set_lSyncLoss), syncLoss)
        .values(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_RunDiagTest_Set_lSignalLoss), signalLoss)
        .values(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_RunDiagTest_Set_lInvalidCRC), invalidCrc)
        .values(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_RunDiagTest_Set_iStatus), status)
        .texts(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_RunDiagTest_Set_acReadWriteBufferTestMessage), message)
        .texts(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_RunDiagTest_Set_acPortID), portId)
        .texts(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_RunDiagTest_Set_acPortWWN), portWwn);
    return fill.result();
}

extern "C" void MI_CALL VantorFC_Port_ReadWriteBuffer_DiagTest_Invoke_ResetToDefaultSettings(
    VantorFC_Port_ReadWriteBuffer_DiagTest_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_ReadWriteBuffer_DiagTest* instanceName,
    const VantorFC_Port_ReadWriteBuffer_DiagTest_ResetToDefaultSettings*) {
    TSLY_PortMethod(context, instanceName, "VantorFC_Port_ReadWriteBuffer_DiagTest_Invoke_ResetToDefaultSettings",
                    TSLY_Refusal::Ends, [&](uint64_t port) {
                        char wwpn[kTslyWwpnTextSize] = {};
                        const TSLY_DIAG_DEFAULTS d = TSLY_FC_PRVDR_ResetToDefault(0, port, wwpn);
                        using Out = VantorFC_Port_ReadWriteBuffer_DiagTest_ResetToDefaultSettings;
                        return TSLY_PostMethodOutput<Out>(
                            context, &VantorFC_Port_ReadWriteBuffer_DiagTest_ResetToDefaultSettings_rtti, [&](Out& out) {
                                TSLY_Fill<Out> fill(&out);
                                fill.text(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_ResetToDefaultSettings_Set_FCPortInstanceID),
                                          std::string(wwpn))
                                    .value(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_ResetToDefaultSettings_Set_MIReturn),
                                           d.Status)
                                    .value(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_ResetToDefaultSettings_Set_iNumberOfTest),
                                           d.Params.iNumberOfTest)
                                    .value(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_ResetToDefaultSettings_Set_iTestIncrement),
                                           d.Params.iTestIncrement)
                                    .value(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_ResetToDefaultSettings_Set_iPatternType),
                                           d.Params.iPatternType)
                                    .text(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_ResetToDefaultSettings_Set_acTestPattern),
                                          TSLY_PatternText(d.Params.acTestPattern))
                                    .value(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_ResetToDefaultSettings_Set_iDataSize),
                                           d.Params.iDataSize)
                                    .text(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_ResetToDefaultSettings_Set_ResultMessage),
                                          TSLY_StatusText(d.Status));
                                return fill.result();
                            });
                    });
}

extern "C" void MI_CALL VantorFC_Port_ReadWriteBuffer_DiagTest_Invoke_RunDiagTest(
    VantorFC_Port_ReadWriteBuffer_DiagTest_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_ReadWriteBuffer_DiagTest* instanceName, const RwIn* in) {
    TSLY_PortMethod(context, instanceName, "VantorFC_Port_ReadWriteBuffer_DiagTest_Invoke_RunDiagTest",
                    TSLY_Refusal::Ends, [&](uint64_t port) {
                        TSLY_FC_PRVDR_SnapshotPortNames();
                        char message[kTslyDiagMessageSize] = {};
                        ZELTA_RWBUFFER_PARAMS request{};
                        request.iAdapterNumber = static_cast<uint32_t>(port >> 32);
                        VNTR_ZELTA_RW_BUFFER_RESULT* list = nullptr;
                        uint32_t status = PrepareRequest(in, &request, message);
                        if (status == kPrvdrSuccess)
                            status = TSLY_FC_PRVDR_DiagnosticsReadWriteBufferTest(0, port, &list, &request);
                        // The list is freed on every way out, a failed allocation's too.
                        const std::unique_ptr<VNTR_ZELTA_RW_BUFFER_RESULT,
                                              decltype(&TSLY_FC_PRVDR_FreeReadWriteBufferResultList)>
                            owned(list, TSLY_FC_PRVDR_FreeReadWriteBufferResultList);
                        // Without a list and without a failure nothing was tested.
                        std::string text = message;
                        if (text.empty())
                            text = list != nullptr || status != kPrvdrSuccess ? TSLY_StatusText(status)
                                                                              : "Targets are not available !";
                        const MI_Result r = TSLY_PostMethodOutput<RwOut>(
                            context, &VantorFC_Port_ReadWriteBuffer_DiagTest_RunDiagTest_rtti, [&](RwOut& out) {
                                const MI_Result arrays = Fill_VNTR_FCPort_ReadWriteBuffer_RunDiagTest(&out, list);
                                if (arrays != MI_RESULT_OK) return arrays;
                                TSLY_Fill<RwOut> fill(&out);
                                fill.text(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_RunDiagTest_Set_ResultMessage), text)
                                    .value(TSLY_SET(VantorFC_Port_ReadWriteBuffer_DiagTest_RunDiagTest_Set_MIReturn), status);
                                return fill.result();
                            });
                        return r;
                    });
}
