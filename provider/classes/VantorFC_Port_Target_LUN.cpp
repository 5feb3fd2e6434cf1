// The class VantorFC_Port_Target_LUN: one instance per LUN or NVMe namespace of each target a
// port sees. There is no lookup of a single LUN.
#include "core/ClassHandlers.h"
#include "core/ProviderLists.h"
#include "schema.h"

TSLY_OWN_REFUSALS_CLASS_HANDLERS(VantorFC_Port_Target_LUN)

// The keys, then the texts; the first setting that fails fails the instance.
MI_Result Fill_VNTR_FCTargetLUNInfo(VantorFC_Port_Target_LUN* instance, const VNTR_ZELTA_TARGET_LUN* node,
                                    uint32_t host) {
    TSLY_Fill<VantorFC_Port_Target_LUN> fill(instance);
    fill.value(VantorFC_Port_Target_LUN_Set_HostHandle, host)
        .value(VantorFC_Port_Target_LUN_Set_LunHandle, node->LunHandle)
        .value(VantorFC_Port_Target_LUN_Set_TargetHandle, node->FCTargetHandle)
        .value(VantorFC_Port_Target_LUN_Set_PortHandle, node->PortHandle)
        .text(VantorFC_Port_Target_LUN_Set_LunID, node->LunID)
        .text(VantorFC_Port_Target_LUN_Set_NSID, node->NSID)
        .text(VantorFC_Port_Target_LUN_Set_DeviceType, node->DeviceType)
        .text(VantorFC_Port_Target_LUN_Set_Size, node->Size)
        .text(VantorFC_Port_Target_LUN_Set_LunVendorID, node->LunVendorID)
        .text(VantorFC_Port_Target_LUN_Set_LunProductID, node->LunProductID)
        .text(VantorFC_Port_Target_LUN_Set_LunRevision, node->LunRevision)
        .text(VantorFC_Port_Target_LUN_Set_LunOSSDeviceName, node->LunOSSDeviceName)
        .text(VantorFC_Port_Target_LUN_Set_WWULN, node->WWULN);
    return fill.result();
}

namespace {

const TSLY_ClassList<VantorFC_Port_Target_LUN, VNTR_ZELTA_TARGET_LUN> kLuns = {
    &VantorFC_Port_Target_LUN_rtti,
    TSLY_ClassFamily::List,
    [](VNTR_ZELTA_TARGET_LUN** list, uint32_t* count) { return TSLY_FC_PRVDR_GetTargetLUNList(0, list, count); },
    TSLY_FC_PRVDR_FreeTargetLUNList,
    [](VantorFC_Port_Target_LUN* instance, uint32_t host, const VNTR_ZELTA_TARGET_LUN* node) {
        return Fill_VNTR_FCTargetLUNInfo(instance, node, host);
    },
    " MI_RESULT_FAILED !!!",
};

}  // namespace

extern "C" void MI_CALL VantorFC_Port_Target_LUN_EnumerateInstances(VantorFC_Port_Target_LUN_Self*, MI_Context* context,
                                                                    const MI_Char*, const MI_Char*,
                                                                    const MI_PropertySet*, MI_Boolean,
                                                                    const MI_Filter*) {
    TSLY_EnumerateInstances(context, kLuns, "VantorFC_Port_Target_LUN_EnumerateInstances");
}

extern "C" void MI_CALL VantorFC_Port_Target_LUN_GetInstance(VantorFC_Port_Target_LUN_Self* self, MI_Context* context,
                                                             const MI_Char* nameSpace, const MI_Char* className,
                                                             const VantorFC_Port_Target_LUN* instanceName,
                                                             const MI_PropertySet* propertySet) {
    VantorFC_PostNotSupported(self, context, nameSpace, className, instanceName, propertySet);
}
