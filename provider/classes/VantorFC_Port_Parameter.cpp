// The class VantorFC_Port_Parameter: one instance per physical port; its methods show a port's
// HBA parameters as texts, save them to an FCPortHBAConfiguration file and apply such a file.
#include <cstring>

#include "core/ClassHandlers.h"
#include "core/ConfigFiles.h"
#include "core/PortConfigMethods.h"
#include "core/ProviderLists.h"
#include "core/StatusMessages.h"
#include "schema.h"

TSLY_SHARED_CLASS_HANDLERS(VantorFC_Port_Parameter)
TSLY_PORT_KEY_INSTANCE_HANDLERS(VantorFC_Port_Parameter, VNTR_ZELTA_PHYPORT, TSLY_ClassFamily::List,
                                [](VNTR_ZELTA_PHYPORT** list, uint32_t* count) { return TSLY_FC_PRVDR_GetPortListMinimal(0, list, count); },
                                TSLY_FC_PRVDR_FreePortList)

namespace {

using GetOut = VantorFC_Port_Parameter_GetPortParameters;
constexpr MI_Uint32 kGetResultMessage = 25;

}  // namespace

// The 24 texts in the class's order of setting: elements 1 to 4, 6 to 24, then 5.
MI_Result Fill_VNTR_FCPortParams(GetOut* out, const VNTR_ZELTA_PORT_HBA_PARAM* node) {
    TSLY_PortParamTexts t;
    TSLY_FC_PRVDR_TranslatePortParamsToStrings(node, &t);
    const struct {
        MI_Uint32 element;
        const char* text;
    } kSlots[] = {
        {1, t.DataRate},          {2, t.ConnectionOptions},     {3, t.EnableFibreChannelTapeSupport},
        {4, t.MaxLunsPerTarget},  {6, t.EnableHardLoopId},      {7, t.HardLoopId},
        {8, t.FrameSize},         {9, t.LIPFullLogin},          {10, t.TargetReset},
        {11, t.EnableExtendedLogging}, {12, t.LoopResetDelay},  {13, t.LoginRetryCount},
        {14, t.PortDownRetryCount}, {15, t.ExecutionThrottle},  {16, t.OperationMode},
        {17, t.InterruptDelayTimer}, {18, t.LinkDownTimeout},   {19, t.OutOfOrderFrameAssembly},
        {20, t.FabricAssignWWN},  {21, t.LRExtendedCredits},    {22, t.PreferFCPSupport},
        {23, t.USCMSupport},      {24, t.VirtualLane},          {5, t.HostAdapterBIOS},
    };
    for (const auto& slot : kSlots) {
        const MI_Result r = TSLY_SetText(&out->__instance, slot.element, slot.text);
        if (r != MI_RESULT_OK) return r;
    }
    return MI_RESULT_OK;
}

extern "C" void MI_CALL VantorFC_Port_Parameter_Invoke_GetPortParameters(
    VantorFC_Port_Parameter_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_Parameter* instanceName, const GetOut*) {
    TSLY_PortMethod(context, instanceName, __func__, TSLY_Refusal::Logged, [&](uint64_t portKey) {
        VNTR_ZELTA_PORT_HBA_PARAM* list = nullptr;
        const TSLY_OnExit freeList([&] { TSLY_FC_PRVDR_FreePortHBAParameter(list); });
        uint32_t count = 0;
        const VNTR_ZELTA_PORT_HBA_PARAM* node = nullptr;
        if (TSLY_FC_PRVDR_GetPortHBAParameter(0, &list, &count, 1, 0) == 0)
            node = TSLY_FindPortHBAParameter(list, portKey);
        const uint32_t status = node == nullptr ? kPrvdrBadInput : node->ReadStatus;
        const MI_Result r =
            TSLY_PostMethodOutput<GetOut>(context, &VantorFC_Port_Parameter_GetPortParameters_rtti, [&](GetOut& out) {
                // Values of a failed read are not the port's: none is shown.
                if (status == 0) Fill_VNTR_FCPortParams(&out, node);
                out.MIReturn.value = status;
                out.MIReturn.exists = 1;
                return TSLY_SetText(&out.__instance, kGetResultMessage, TSLY_StatusText(status).c_str());
            });
        return r;
    });
}

extern "C" void MI_CALL VantorFC_Port_Parameter_Invoke_LoadHBAParametersFromTemplateFile(
    VantorFC_Port_Parameter_Self* self, MI_Context* context, const MI_Char* nameSpace, const MI_Char* className,
    const MI_Char* methodName, const VantorFC_Port_Parameter* instanceName,
    const VantorFC_Port_Parameter_LoadHBAParametersFromTemplateFile* in) {
    VantorFC_PostNotSupported(self, context, nameSpace, className, methodName, instanceName, in);
}

extern "C" void MI_CALL VantorFC_Port_Parameter_Invoke_SaveHBAParametersConfig(
    VantorFC_Port_Parameter_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_Parameter* instanceName, const VantorFC_Port_Parameter_SaveHBAParametersConfig* in) {
    TSLY_InvokeFileMethod<VantorFC_Port_Parameter_SaveHBAParametersConfig>(
        context, &VantorFC_Port_Parameter_SaveHBAParametersConfig_rtti, __func__, instanceName,
        in != nullptr ? &in->hbaConfigXMLFile : nullptr, TSLY_FileUse::Create, true,
        [](uint32_t host, uint64_t port, const char* path, TSLY_MethodResult* result) {
            TSLY_WithReadNode(host, port, 1, 0, nullptr, nullptr, result, [&](VNTR_ZELTA_PORT_HBA_PARAM& node) {
                TSLY_SaveNode(node, path, TSLY_FC_PRVDR_SaveFCPortHBAParams, "Operation Successful!!", 0, result);
            });
        });
}

extern "C" void MI_CALL VantorFC_Port_Parameter_Invoke_SetHBAParametersConfig(
    VantorFC_Port_Parameter_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_Parameter* instanceName, const VantorFC_Port_Parameter_SetHBAParametersConfig* in) {
    TSLY_InvokeFileMethod<VantorFC_Port_Parameter_SetHBAParametersConfig>(
        context, &VantorFC_Port_Parameter_SetHBAParametersConfig_rtti, __func__, instanceName,
        in != nullptr ? &in->hbaConfigXMLFile : nullptr, TSLY_FileUse::Read, true,
        [](uint32_t host, uint64_t port, const char* path, TSLY_MethodResult* result) {
            TSLY_WithReadNode(host, port, 1, 0, nullptr, nullptr, result, [&](VNTR_ZELTA_PORT_HBA_PARAM& node) {
                TSLY_ReadAndApply(node, path, TSLY_FC_PRVDR_SetFCPortHBAParams, 1, 0,
                                  "Operation Failed!! Failed to set the HBA  params", result);
            });
        });
}
