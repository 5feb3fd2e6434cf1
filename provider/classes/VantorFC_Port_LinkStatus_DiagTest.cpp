// The class VantorFC_Port_LinkStatus_DiagTest: the link status and link error counters of every
// target of a port, one array element per target; one instance per physical port.
#include <memory>
#include <new>
#include <vector>

#include "core/DiagnosticTests.h"
#include "core/PortMethodClass.h"
#include "core/ResultLists.h"
#include "core/TextHelpers.h"
#include "schema.h"

// ModifyInstance is the shared refusal; CreateInstance and DeleteInstance are the class's own.
TSLY_CLASS_HANDLERS_AS(VantorFC_Port_LinkStatus_DiagTest, VantorFC_RefuseOwn, VantorFC_RefuseShared,
                       VantorFC_RefuseOwn)
TSLY_PORT_METHOD_INSTANCE_HANDLERS(VantorFC_Port_LinkStatus_DiagTest)
TSLY_NAME_ONLY_DEFAULTS_METHOD(VantorFC_Port_LinkStatus_DiagTest, TSLY_Refusal::Logged)

using LinkOut = VantorFC_Port_LinkStatus_DiagTest_RunDiagTest;

// The per-target arrays, element i from node i; the first setting that fails is the result.
MI_Result Fill_VNTR_FCPort_LinkStat_RunDiagTest(LinkOut* out, const VNTR_ZELTA_LINK_STATUS_RESULT* list,
                                                uint32_t count) {
    std::vector<int32_t> linkStatus, status;
    std::vector<uint32_t> loopId, counters[12];
    std::vector<std::u16string> message, portId, nodeWwn, portWwn, devType, statusText, reserved;
    uint32_t made = 0;
    try {
    for (const VNTR_ZELTA_LINK_STATUS_RESULT* n = list; n != nullptr && made < count; n = n->next, ++made) {
        linkStatus.push_back(n->iLinkStatus);
        message.push_back(TSLY_FC_PRVDR_ToWide(std::string(n->acLinkStatusMessage, strnlen(n->acLinkStatusMessage, 63)).c_str()));
        loopId.push_back(n->iLoopID);
        portId.push_back(TSLY_FC_PRVDR_ToWide(TSLY_PortIdText(n->acPortID).c_str()));
        nodeWwn.push_back(TSLY_FC_PRVDR_ToWide(TSLY_WwnText(n->acNodeWWN).c_str()));
        portWwn.push_back(TSLY_FC_PRVDR_ToWide(TSLY_WwnText(n->acPortWWN).c_str()));
        devType.push_back(TSLY_FC_PRVDR_ToWide(std::string(n->acDevType, strnlen(n->acDevType, 15)).c_str()));
        const uint32_t values[12] = {n->lControllerErrorCount,   n->lDeviceErrorCount,
                                     n->lIOCount,                n->lMegabyteCount,
                                     n->lLipResetCount,          n->lInterruptCount,
                                     n->lLinkFailureCount,       n->lLossOfSyncCount,
                                     n->lLossOfSignalCount,      n->lPrimitiveSeqProtocolErrorCount,
                                     n->lInvalidTranmissionWordCount, n->lInvalidCRCCount};
        for (int k = 0; k < 12; ++k) counters[k].push_back(values[k]);
        status.push_back(n->Status.iStatus);
        statusText.push_back(TSLY_FC_PRVDR_ToWide(std::string(n->Status.acStatus, strnlen(n->Status.acStatus, 255)).c_str()));
        reserved.push_back(TSLY_FC_PRVDR_ToWide(
            std::string(n->Status.acReservedStatus, strnlen(n->Status.acReservedStatus, 63)).c_str()));
    }
    } catch (const std::bad_alloc&) {
        // The outputs go without the per-target arrays.
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Failed to alloc memory  !!!", __func__, __LINE__);
        return MI_RESULT_OK;
    }
    TSLY_Fill<LinkOut> fill(out);
    fill.values(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_iLinkStatus), linkStatus)
        .texts(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_acLinkStatusMessage), message)
        .values(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_iLoopID), loopId)
        .texts(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_acPortID), portId)
        .texts(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_acNodeWWN), nodeWwn)
        .texts(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_acPortWWN), portWwn)
        .texts(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_acDevType), devType)
        .values(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_lControllerErrorCount), counters[0])
        .values(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_lDeviceErrorCount), counters[1])
        .values(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_lIOCount), counters[2])
        .values(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_lMegabyteCount), counters[3])
        .values(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_lLipResetCount), counters[4])
        .values(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_lInterruptCount), counters[5])
        .values(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_lLinkFailureCount), counters[6])
        .values(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_lLossOfSyncCount), counters[7])
        .values(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_lLossOfSignalCount), counters[8])
        .values(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_lPrimitiveSeqProtocolErrorCount), counters[9])
        .values(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_lInvalidTranmissionWordCount), counters[10])
        .values(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_lInvalidCRCCount), counters[11])
        .values(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_iStatus), status)
        .texts(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_acStatus), statusText)
        .texts(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_acReservedStatus), reserved);
    return fill.result();
}

extern "C" void MI_CALL VantorFC_Port_LinkStatus_DiagTest_Invoke_RunDiagTest(
    VantorFC_Port_LinkStatus_DiagTest_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_LinkStatus_DiagTest* instanceName, const VantorFC_Port_LinkStatus_DiagTest_RunDiagTest*) {
    TSLY_PortMethod(context, instanceName, "VantorFC_Port_LinkStatus_DiagTest_Invoke_RunDiagTest", TSLY_Refusal::Ends,
                    [&](uint64_t port) {
                        VNTR_ZELTA_LINK_STATUS_RESULT* list = nullptr;
                        char linkState[64] = {};
                        uint32_t count = 0;
                        const uint32_t status = TSLY_FC_PRVDR_LinkStatus_DiagTest(0, port, &list, linkState, &count);
                        const std::unique_ptr<VNTR_ZELTA_LINK_STATUS_RESULT,
                                              decltype(&TSLY_FC_PRVDR_FreeLinkStatusResultList)>
                            owned(list, TSLY_FC_PRVDR_FreeLinkStatusResultList);
                        const MI_Result r = TSLY_PostMethodOutput<LinkOut>(
                            context, &VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_rtti, [&](LinkOut& out) {
                                if (list != nullptr) {
                                    const MI_Result arrays = Fill_VNTR_FCPort_LinkStat_RunDiagTest(&out, list, count);
                                    if (arrays != MI_RESULT_OK) return arrays;
                                }
                                TSLY_Fill<LinkOut> fill(&out);
                                fill.text(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_LinkStatus),
                                          std::string(linkState))
                                    .text(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_ResultMessage),
                                          TSLY_StatusText(status))
                                    .value(TSLY_SET(VantorFC_Port_LinkStatus_DiagTest_RunDiagTest_Set_MIReturn), status);
                                return fill.result();
                            });
                        return r;
                    });
}
