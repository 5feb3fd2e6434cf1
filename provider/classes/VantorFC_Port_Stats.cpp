// The class VantorFC_Port_Stats: the link counters of each physical port, read afresh from the
// adapter on every enumeration. There is no lookup of a single port's counters.
#include "core/ClassHandlers.h"
#include "core/ProviderLists.h"
#include "schema.h"

// Publishes Fibre Channel port counters as MI instances. The enumeration handler hands the
// kPortStats table to TSLY_EnumerateInstances, and that table supplies the list getter, the
// matching free function and the fill callback that turns one list node into one instance. No
// counters are kept here between requests, so the numbers come from the list fetched for the
// request. The single-instance handler reads no list and passes its arguments on to
// VantorFC_PostNotSupported.
TSLY_SHARED_CLASS_HANDLERS(VantorFC_Port_Stats)

// Keys and counters, then the names; a name that cannot be set fails the instance.
MI_Result Fill_VNTR_FCPortStat(VantorFC_Port_Stats* instance, const VNTR_ZELTA_PORT_STAT* node, uint32_t host) {
    TSLY_Fill<VantorFC_Port_Stats> fill(instance);
    // HostHandle comes from the parameter because it is not read from the node; PhyPortHandle and
    // the counters are copied from the node as numbers, while the two names and the port ID are
    // converted to text first.
    fill.value(VantorFC_Port_Stats_Set_HostHandle, host)
        .value(VantorFC_Port_Stats_Set_PhyPortHandle, node->PhyPortHandle)
        .value(VantorFC_Port_Stats_Set_ControllerErrorCount, node->ControllerErrorCount)
        .value(VantorFC_Port_Stats_Set_DeviceErrorCount, node->DeviceErrorCount)
        .value(VantorFC_Port_Stats_Set_IOCount, node->IOCount)
        .value(VantorFC_Port_Stats_Set_MegabyteCount, node->MegabyteCount)
        .value(VantorFC_Port_Stats_Set_LipResetCount, node->LipResetCount)
        .value(VantorFC_Port_Stats_Set_InterruptCount, node->InterruptCount)
        .value(VantorFC_Port_Stats_Set_LinkFailureCount, node->LinkFailureCount)
        .value(VantorFC_Port_Stats_Set_LossOfSyncCount, node->LossOfSyncCount)
        .value(VantorFC_Port_Stats_Set_LossOfSignalCount, node->LossOfSignalCount)
        .value(VantorFC_Port_Stats_Set_PrimitiveSeqProtocolErrorCount, node->PrimitiveSeqProtocolErrorCount)
        .value(VantorFC_Port_Stats_Set_InvalidTransmissionWordCount, node->InvalidTransmissionWordCount)
        .value(VantorFC_Port_Stats_Set_InvalidCRCCount, node->InvalidCRCCount)
        .text(VantorFC_Port_Stats_Set_NodeName, TSLY_WwnText(node->NodeName))
        .text(VantorFC_Port_Stats_Set_PortName, TSLY_WwnText(node->PortName))
        .text(VantorFC_Port_Stats_Set_PortID, TSLY_PortIdText(node->PortID));
    return fill.result();
}

namespace {

// Entries are matched by position. The free function must belong to the getter beside it, since it
// releases the list that getter allocates.
const TSLY_ClassList<VantorFC_Port_Stats, VNTR_ZELTA_PORT_STAT> kPortStats = {
    &VantorFC_Port_Stats_rtti,
    TSLY_ClassFamily::List,
    [](VNTR_ZELTA_PORT_STAT** list, uint32_t* count) { return TSLY_FC_PRVDR_GetPortStatList(0, list, count); },
    TSLY_FC_PRVDR_FreePortStatList,
    [](VantorFC_Port_Stats* instance, uint32_t host, const VNTR_ZELTA_PORT_STAT* node) {
        // The table's callback passes the host before the node, the fill function takes them the
        // other way round, so this lambda swaps them.
        return Fill_VNTR_FCPortStat(instance, node, host);
    },
};

}  // namespace

// The log lines of this class name its source file.
extern "C" void MI_CALL VantorFC_Port_Stats_EnumerateInstances(VantorFC_Port_Stats_Self*, MI_Context* context,
                                                               const MI_Char*, const MI_Char*, const MI_PropertySet*,
                                                               MI_Boolean, const MI_Filter*) {
    TSLY_EnumerateInstances(context, kPortStats, "[classes\\VantorFC_Port_Stats] VantorFC_Port_Stats_EnumerateInstances");
}

extern "C" void MI_CALL VantorFC_Port_Stats_GetInstance(VantorFC_Port_Stats_Self* self, MI_Context* context,
                                                        const MI_Char* nameSpace, const MI_Char* className,
                                                        const VantorFC_Port_Stats* instanceName,
                                                        const MI_PropertySet* propertySet) {
    // The request's arguments go through unchanged, and no adapter call is made here.
    VantorFC_PostNotSupported(self, context, nameSpace, className, instanceName, propertySet);
}
