// The class VantorFC_Port_USCM: one instance per physical port, keys only, with the port's SAN
// congestion management methods: statistics and their reset, the decoded check, the profile.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ClassHandlers.h"
#include "core/ListText.h"
#include "core/Operations.h"
#include "core/ProviderLists.h"
#include "schema.h"

TSLY_SHARED_CLASS_HANDLERS(VantorFC_Port_USCM)

namespace {

using Self = VantorFC_Port_USCM;
using Stats = VantorFC_Port_USCM_GetPortUSCMStats;

constexpr uint8_t kHighestPolicy = 4;

const TSLY_ClassList<Self, VNTR_ZELTA_PHYPORT> kPorts = {
    &VantorFC_Port_USCM_rtti,
    TSLY_ClassFamily::List,
    [](VNTR_ZELTA_PHYPORT** list, uint32_t* count) { return TSLY_FC_PRVDR_GetPortListMinimal(0, list, count); },
    TSLY_FC_PRVDR_FreePortList,
    [](Self* instance, uint32_t host, const VNTR_ZELTA_PHYPORT* node) {
        TSLY_Fill<Self> fill(instance);
        fill.value(TSLY_SET(VantorFC_Port_USCM_Set_HostHandle), host).value(TSLY_SET(VantorFC_Port_USCM_Set_PhyPortHandle), node->PhyPortHandle);
        return fill.result();
    },
};

uint64_t PortKey(const Self* instanceName) { return instanceName != nullptr ? instanceName->PhyPortHandle.value : 0; }

// The statistics' counters in the order they are set, with the record field each shows.
struct Counter {
    const char* name;
    TSLY_NamedSet<MI_Result (*)(Stats*, const MI_Char*)> set;
    uint64_t VNTR_ZELTA_PORT_USCM_STATS::*field;
};
using R = VNTR_ZELTA_PORT_USCM_STATS;
const Counter kCounters[] = {
    {"CongestionAlarm", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_CongestionAlarmCount), &R::CongestionAlarm},
    {"CongestionWarning", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_CongestionWarningCount), &R::CongestionWarning},
    {"ClearedCongestionCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_ClearedCongestionCount), &R::ClearedCongestionCount},
    {"ThrottledUpCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_ThrottledUpCount), &R::ThrottledUpCount},
    {"ThrottledDownCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_ThrottledDownCount), &R::ThrottledDownCount},
    {"BottomOutCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_BottomOutCount), &R::BottomOutCount},
    {"ReturnedBusyCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_ReturnedBusyCount), &R::ReturnedBusyCount},
    {"LinkFailureCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_LinkFailureCount), &R::LinkFailureCount},
    {"LinkUnknownEvent", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_LinkUnknownEvent), &R::LinkUnknownEvent},
    {"LossOfSyncCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_LossOfSyncCount), &R::LossOfSyncCount},
    {"LossOfSignalCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_LossOfSignalCount), &R::LossOfSignalCount},
    {"LinkDeviceSpecificEvent", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_LinkDeviceSpecificEvent),
     &R::LinkDeviceSpecificEvent},
    {"PrimitiveSeqProtocolErrorCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_PrimitiveSeqProtocolErrorCount),
     &R::PrimitiveSeqProtocolErrorCount},
    {"InvalidTransmissionWordCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_InvalidTransmissionWordCount),
     &R::InvalidTransmissionWordCount},
    {"InvalidCRCCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_InvalidCRCCount), &R::InvalidCRCCount},
    {"DeliveryFailureUnknownCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_DeliveryFailureUnknownCount),
     &R::DeliveryFailureUnknownCount},
    {"DeliveryTimeoutCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_DeliveryTimeoutCount), &R::DeliveryTimeoutCount},
    {"DeliveryUnableToRouteCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_DeliveryUnableToRouteCount),
     &R::DeliveryUnableToRouteCount},
    {"DeliveryFailureDeviceSpecificCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_DeliveryFailureDeviceSpecificCount),
     &R::DeliveryFailureDeviceSpecificCount},
    {"PeerCongestionClearCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_CongestionClearCount),
     &R::PeerCongestionClearCount},
    {"PeerCongestionLostCreditCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_CongestionLostCreditCount),
     &R::PeerCongestionLostCreditCount},
    {"PeerCongestionCreditStallCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_CongestionCreditStallCount),
     &R::PeerCongestionCreditStallCount},
    {"PeerCongestionOversubscriptionCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_CongestionOversubscriptionCount),
     &R::PeerCongestionOversubscriptionCount},
    {"PeerCongestionDeviceSpecificCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_CongestionDeviceSpecificCount),
     &R::PeerCongestionDeviceSpecificCount},
    {"LinkUncorrectableFECCount", TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_LinkUncorrectableFECCount),
     &R::LinkUncorrectableFECCount},
};

// A counter's text: "Unknown" while the feature or the fabric withholds them, the number after
// a read, "N/A" after any other failure (nothing was read then).
std::string CounterText(uint32_t status, const VNTR_ZELTA_PORT_USCM_STATS& stats, uint64_t value) {
    if (status == kPrvdrUscmDisabled || status == kPrvdrFabricUnsupported) return kTslyUnknown;
    if (status != kPrvdrSuccess || std::strncmp(stats.CongestionCurrentState, "N/A", sizeof stats.CongestionCurrentState) == 0)
        return kTslyNotApplicable;
    return std::to_string(value);
}

// A method whose only outputs are MIReturn and ResultMessage.
template <class Out>
void AnswerStatus(MI_Context* context, const MI_MethodDecl* decl, uint32_t status,
                  TSLY_NamedSet<MI_Result (*)(Out*, const MI_Char*)> setMessage,
                  TSLY_NamedSet<MI_Result (*)(Out*, MI_Uint32)> setReturn) {
    TSLY_AnswerMethod<Out>(context, decl, [&](TSLY_Fill<Out>& fill) {
        fill.value(setReturn, status).text(setMessage, TSLY_StatusText(status));
    });
}

}  // namespace

extern "C" void MI_CALL VantorFC_Port_USCM_EnumerateInstances(VantorFC_Port_USCM_Self*, MI_Context* context,
                                                              const MI_Char*, const MI_Char*, const MI_PropertySet*,
                                                              MI_Boolean, const MI_Filter*) {
    TSLY_EnumerateInstances(context, kPorts, "VantorFC_Port_USCM_EnumerateInstances");
}

extern "C" void MI_CALL VantorFC_Port_USCM_GetInstance(VantorFC_Port_USCM_Self*, MI_Context* context, const MI_Char*,
                                                       const MI_Char*, const Self* instanceName, const MI_PropertySet*) {
    const bool keys = instanceName != nullptr && instanceName->HostHandle.exists && instanceName->PhyPortHandle.exists;
    const uint64_t wanted = keys ? instanceName->PhyPortHandle.value : 0;
    TSLY_GetInstance(
        context, kPorts, keys, keys ? instanceName->HostHandle.value : 0,
        [wanted](const VNTR_ZELTA_PHYPORT& node) { return node.PhyPortHandle == wanted; },
        "VantorFC_Port_USCM_GetInstance");
}

extern "C" void MI_CALL VantorFC_Port_USCM_Invoke_GetPortUSCMStats(VantorFC_Port_USCM_Self*, MI_Context* context,
                                                                   const MI_Char*, const MI_Char*, const MI_Char*,
                                                                   const Self* instanceName, const Stats*) {
    TSLY_MethodScope scope(__func__);
    TSLY_RefusedUnload(context, __func__, false);
    VNTR_ZELTA_PORT_USCM_STATS stats{};
    const uint32_t status = TSLY_FC_PRVDR_GetPortUSCMStats(0, PortKey(instanceName), &stats);
    const struct {
        const char* name;
        std::string value;
    } texts[] = {
        {"NodeName", TSLY_WwnText(stats.NodeName)},
        {"PortName", TSLY_WwnText(stats.PortName)},
        {"PortID", std::string(stats.PortID, strnlen(stats.PortID, sizeof stats.PortID))},
        {"HBAStatus", std::string(stats.HBAStatus, strnlen(stats.HBAStatus, sizeof stats.HBAStatus))},
        {"TimeStamp", std::string(stats.TimeStamp, strnlen(stats.TimeStamp, sizeof stats.TimeStamp))},
        {"Message", std::string(stats.Message, strnlen(stats.Message, sizeof stats.Message))},
        {"CongestionCurrentState",
         std::string(stats.CongestionCurrentState, strnlen(stats.CongestionCurrentState, sizeof stats.CongestionCurrentState))},
    };
    for (const auto& t : texts)
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d>: stats.%-35s = %s", __func__, __LINE__, t.name,
                                 t.value.c_str());
    for (const Counter& c : kCounters)
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d>: stats.%-35s = %" PRIu64, __func__, __LINE__, c.name,
                                 stats.*c.field);
    TSLY_AnswerMethod<Stats>(context, &VantorFC_Port_USCM_GetPortUSCMStats_rtti, [&](TSLY_Fill<Stats>& fill) {
        fill.text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_NodeName), TSLY_WwnText(stats.NodeName))
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_PortName), TSLY_WwnText(stats.PortName))
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_PortID), stats.PortID)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_HBAStatus), stats.HBAStatus)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_TimeStamp), stats.TimeStamp);
        for (const Counter& c : kCounters) fill.text(c.set, CounterText(status, stats, stats.*c.field));
        fill.value(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_MIReturn), status)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMStats_Set_ResultMessage), TSLY_StatusText(status));
    });
}

extern "C" void MI_CALL VantorFC_Port_USCM_Invoke_ResetUSCMCounters(VantorFC_Port_USCM_Self*, MI_Context* context,
                                                                    const MI_Char*, const MI_Char*, const MI_Char*,
                                                                    const Self* instanceName,
                                                                    const VantorFC_Port_USCM_ResetUSCMCounters*) {
    TSLY_MethodScope scope(__func__);
    TSLY_RefusedUnload(context, __func__, false);
    AnswerStatus(context, &VantorFC_Port_USCM_ResetUSCMCounters_rtti,
                 TSLY_FC_PRVDR_ResetUSCMStatistics(0, PortKey(instanceName)),
                 TSLY_SET(VantorFC_Port_USCM_ResetUSCMCounters_Set_ResultMessage), TSLY_SET(VantorFC_Port_USCM_ResetUSCMCounters_Set_MIReturn));
}

extern "C" void MI_CALL VantorFC_Port_USCM_Invoke_GetPortUSCMCheck(VantorFC_Port_USCM_Self*, MI_Context* context,
                                                                   const MI_Char*, const MI_Char*, const MI_Char*,
                                                                   const Self* instanceName,
                                                                   const VantorFC_Port_USCM_GetPortUSCMCheck*) {
    using Out = VantorFC_Port_USCM_GetPortUSCMCheck;
    TSLY_MethodScope scope(__func__);
    TSLY_RefusedUnload(context, __func__, false);
    VNTR_ZELTA_PORT_USCM_CHECK check{};
    const uint32_t status = TSLY_FC_PRVDR_GetPortUSCMCheck(0, PortKey(instanceName), &check);
    TSLY_AnswerMethod<Out>(context, &VantorFC_Port_USCM_GetPortUSCMCheck_rtti, [&](TSLY_Fill<Out>& fill) {
        fill.text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMCheck_Set_NodeName), TSLY_WwnText(check.NodeName))
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMCheck_Set_PortName), TSLY_WwnText(check.PortName))
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMCheck_Set_PortID), TSLY_PortIdText(check.PortID))
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMCheck_Set_HBAStatus), check.HBAStatus)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMCheck_Set_CongestionCurrentState), check.CongestionCurrentState)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMCheck_Set_CongestionSeverity), check.CongestionSeverity)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMCheck_Set_SecondsSinceLastEvent), check.SecondsSinceLastEvent)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMCheck_Set_FabricConnectionFlags), check.FabricConnectionFlags)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMCheck_Set_LinkIntegrityEvents), check.LinkIntegrityEvents)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMCheck_Set_DeliveryNotificationEvents), check.DeliveryNotificationEvents)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMCheck_Set_VirtualLane), check.VirtualLane)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMCheck_Set_IOThrottling), check.IOThrottling)
            .value(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMCheck_Set_MIReturn), status)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMCheck_Set_ResultMessage), TSLY_StatusText(status));
    });
}

extern "C" void MI_CALL VantorFC_Port_USCM_Invoke_GetPortUSCMProfile(VantorFC_Port_USCM_Self*, MI_Context* context,
                                                                     const MI_Char*, const MI_Char*, const MI_Char*,
                                                                     const Self* instanceName,
                                                                     const VantorFC_Port_USCM_GetPortUSCMProfile*) {
    using Out = VantorFC_Port_USCM_GetPortUSCMProfile;
    TSLY_MethodScope scope(__func__);
    TSLY_RefusedUnload(context, __func__, false);
    VNTR_ZELTA_USCM_PROFILE profile{};
    const uint32_t status = TSLY_FC_PRVDR_GetPortUSCMProfile(0, PortKey(instanceName), &profile);
    TSLY_AnswerMethod<Out>(context, &VantorFC_Port_USCM_GetPortUSCMProfile_rtti, [&](TSLY_Fill<Out>& fill) {
        fill.text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMProfile_Set_NodeName), profile.NodeName)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMProfile_Set_PortName), profile.PortName)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMProfile_Set_PortID), profile.PortID)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMProfile_Set_USCMConfigurationStatus), profile.CongestionManagementStatus)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMProfile_Set_USCMCongestionProfileManagement),
                  profile.CongestionProfileManagement)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMProfile_Set_USCMCongestionProfileActivation),
                  profile.CongestionProfileActivation)
            .value(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMProfile_Set_MIReturn), status)
            .text(TSLY_SET(VantorFC_Port_USCM_GetPortUSCMProfile_Set_ResultMessage), TSLY_StatusText(status));
    });
}

extern "C" void MI_CALL VantorFC_Port_USCM_Invoke_SetPortUSCMProfileDriverSettings(
    VantorFC_Port_USCM_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const Self* instanceName, const VantorFC_Port_USCM_SetPortUSCMProfileDriverSettings*) {
    TSLY_MethodScope scope(__func__);
    TSLY_RefusedUnload(context, __func__, false);
    AnswerStatus(context, &VantorFC_Port_USCM_SetPortUSCMProfileDriverSettings_rtti,
                 TSLY_FC_PRVDR_SetPortUSCMProfileManagement(0, PortKey(instanceName)),
                 TSLY_SET(VantorFC_Port_USCM_SetPortUSCMProfileDriverSettings_Set_ResultMessage),
                 TSLY_SET(VantorFC_Port_USCM_SetPortUSCMProfileDriverSettings_Set_MIReturn));
}

// A policy above the five the adapter knows is refused: it would be stored and read back as
// "Unknown".
extern "C" void MI_CALL VantorFC_Port_USCM_Invoke_SetPortUSCMProfileActivation(
    VantorFC_Port_USCM_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const Self* instanceName, const VantorFC_Port_USCM_SetPortUSCMProfileActivation* in) {
    TSLY_MethodScope scope(__func__);
    TSLY_RefusedUnload(context, __func__, false);
    const uint8_t policy = in != nullptr && in->CongestionProfileActivation.exists ? in->CongestionProfileActivation.value : 0;
    const uint32_t status = policy > kHighestPolicy
                                ? kPrvdrBadInput
                                : TSLY_FC_PRVDR_SetPortUSCMProfileActivation(0, PortKey(instanceName), policy);
    AnswerStatus(context, &VantorFC_Port_USCM_SetPortUSCMProfileActivation_rtti, status,
                 TSLY_SET(VantorFC_Port_USCM_SetPortUSCMProfileActivation_Set_ResultMessage),
                 TSLY_SET(VantorFC_Port_USCM_SetPortUSCMProfileActivation_Set_MIReturn));
}
