// The class VantorFC_VPort_Operations: one instance per virtual port, keys only, with the
// virtual port's alias methods. Virtual ports are created and deleted through the port
// operations class.
#include <cstring>

#include "core/ClassHandlers.h"
#include "core/ProviderLists.h"
#include "core/StatusMessages.h"
#include "schema.h"

extern "C" void MI_CALL VantorFC_VPort_Operations_Load(VantorFC_VPort_Operations_Self** self, MI_Module_Self*,
                                                       MI_Context* context) {
    VantorFC_ClassLoad(self, context, "VantorFC_VPort_Operations_Load", "TSLY_FC_PRVDR_LoadZeltaLibrary failed.", true);
}
TSLY_CLASS_UNLOAD_AND_REFUSALS_AS(VantorFC_VPort_Operations, VantorFC_RefuseShared, VantorFC_RefuseShared,
                                  VantorFC_RefuseShared)

namespace {

using Self = VantorFC_VPort_Operations;

constexpr uint32_t kPortAliasFailed = 147;

MI_Result PostKeys(MI_Context* context, uint32_t host, uint64_t phyPort, uint64_t virtualPort) {
    Self instance{};
    MI_Result r = MI_ConstructInstance(context, &VantorFC_VPort_Operations_rtti, &instance.__instance);
    if (r != MI_RESULT_OK) return r;
    const TSLY_OnExit destruct([&] { MI_Instance_Destruct(&instance.__instance); });
    TSLY_Fill<Self> fill(&instance);
    fill.value(VantorFC_VPort_Operations_Set_HostHandle, host)
        .value(VantorFC_VPort_Operations_Set_PhyPortHandle, phyPort)
        .value(VantorFC_VPort_Operations_Set_VirtualPortHandle, virtualPort);
    r = fill.result();
    if (r == MI_RESULT_OK) r = MI_PostInstance(context, &instance.__instance);
    return r;
}

}  // namespace

extern "C" void MI_CALL VantorFC_VPort_Operations_EnumerateInstances(VantorFC_VPort_Operations_Self*,
                                                                     MI_Context* context, const MI_Char*,
                                                                     const MI_Char*, const MI_PropertySet*,
                                                                     MI_Boolean, const MI_Filter*) {
    TSLY_MethodScope scope(__func__);
    TSLY_RefusedUnload(context, __func__, false);
    VNTR_ZELTA_VPORT* list = nullptr;
    const TSLY_OnExit freeList([&] { TSLY_FC_PRVDR_FreeVPortsList(list); });
    const uint32_t status = TSLY_FC_PRVDR_GetVPorts(&list);
    if (status != kPrvdrSuccess) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d> : TSLY_FC_PRVDR_GetVPorts failed. | status[%u].",
                                 __func__, __LINE__, status);
        MI_PostResult(context, MI_RESULT_FAILED);
        return;
    }
    MI_Result result = MI_RESULT_OK;
    for (const VNTR_ZELTA_VPORT* node = list; node != nullptr; node = node->next) {
        result = PostKeys(context, node->HostHandle, node->PhyPortHandle, node->VirtualPortHandle);
        if (result != MI_RESULT_OK) {
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR,
                                     "%s() <%d>: instance not posted. | result[%d] | HostHandle[%u] | "
                                     "PhyPortHandle[%llu] | VirtualPortHandle[%llu].",
                                     __func__, __LINE__, int{result}, node->HostHandle,
                                     static_cast<unsigned long long>(node->PhyPortHandle),
                                     static_cast<unsigned long long>(node->VirtualPortHandle));
            break;
        }
    }
    MI_PostResult(context, result);
}

extern "C" void MI_CALL VantorFC_VPort_Operations_GetInstance(VantorFC_VPort_Operations_Self*, MI_Context* context,
                                                              const MI_Char*, const MI_Char*,
                                                              const Self* instanceName, const MI_PropertySet*) {
    TSLY_MethodScope scope(__func__);
    if (instanceName == nullptr || !instanceName->HostHandle.exists || !instanceName->PhyPortHandle.exists ||
        !instanceName->VirtualPortHandle.exists) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Invalid arguments.", __func__, __LINE__);
        MI_PostResult(context, MI_RESULT_INVALID_PARAMETER);
        return;
    }
    const uint32_t host = instanceName->HostHandle.value;
    const uint64_t phyPort = instanceName->PhyPortHandle.value;
    const uint64_t virtualPort = instanceName->VirtualPortHandle.value;
    // The class holds virtual ports only: handle 0 would name the physical port itself.
    const uint32_t status =
        virtualPort == 0 ? kPrvdrBadInput : TSLY_FC_PRVDR_IsVPortExist(host, phyPort, virtualPort);
    if (status != kPrvdrSuccess) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR,
                                 "%s() <%d>: virtual port not found. | status[%u] | HostHandle[%u] | "
                                 "PhyPortHandle[%llu] | VirtualPortHandle[%llu].",
                                 __func__, __LINE__, status, host, static_cast<unsigned long long>(phyPort),
                                 static_cast<unsigned long long>(virtualPort));
        MI_PostResult(context, MI_RESULT_NOT_FOUND);
        return;
    }
    MI_PostResult(context, PostKeys(context, host, phyPort, virtualPort));
}

extern "C" void MI_CALL VantorFC_VPort_Operations_Invoke_GetVPortAlias(
    VantorFC_VPort_Operations_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const Self* instanceName, const VantorFC_VPort_Operations_GetVPortAlias*) {
    TSLY_MethodScope scope(__func__);
    if (instanceName == nullptr) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: instanceName is NULL.", __func__, __LINE__);
        MI_PostResult(context, MI_RESULT_INVALID_PARAMETER);
        return;
    }
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    char alias[256] = {};
    // Handle 0 would read the physical port's alias: this class names virtual ports only.
    const uint32_t status =
        instanceName->VirtualPortHandle.value == 0
            ? kPrvdrBadInput
            : TSLY_FC_PRVDR_GetAlias(nullptr, instanceName->HostHandle.value, instanceName->PhyPortHandle.value,
                                     instanceName->VirtualPortHandle.value, 1, alias);
    if (status != kPrvdrSuccess) std::memset(alias, 0, sizeof alias);
    TSLY_AnswerMethod<VantorFC_VPort_Operations_GetVPortAlias>(
        context, &VantorFC_VPort_Operations_GetVPortAlias_rtti,
        [&](TSLY_Fill<VantorFC_VPort_Operations_GetVPortAlias>& fill) {
            fill.text(VantorFC_VPort_Operations_GetVPortAlias_Set_AliasName, alias)
                .text(VantorFC_VPort_Operations_GetVPortAlias_Set_ResultMessage, TSLY_StatusText(status))
                .value(VantorFC_VPort_Operations_GetVPortAlias_Set_MIReturn, status);
        });
}

extern "C" void MI_CALL VantorFC_VPort_Operations_Invoke_UpdateVPortAlias(
    VantorFC_VPort_Operations_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const Self* instanceName, const VantorFC_VPort_Operations_UpdateVPortAlias* in) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true, "classes\\VantorFC_VPort_Operations")) return;
    const MI_Char* alias =
        instanceName != nullptr && in != nullptr && in->AliasName.exists ? in->AliasName.value : nullptr;
    if (alias == nullptr) {
        const auto given = [](bool present) { return present ? "<NOT NULL>" : "<NULL>"; };
        TSLY_FC_PRVDR_LogMessage(
            TSLY_LOG_ERROR, "%s() <%d>: Invalid input arguments. | instanceName[%s] | in[%s] | in->AliasName.value[%s].",
            __func__, __LINE__, given(instanceName != nullptr), given(in != nullptr),
            given(in != nullptr && in->AliasName.exists && in->AliasName.value != nullptr));
    }
    std::string message;
    // Handle 0 would change the physical port's alias: this class names virtual ports only.
    const bool physical = instanceName != nullptr && instanceName->VirtualPortHandle.value == 0;
    if (physical) message = TSLY_StatusText(kPrvdrBadInput);
    const uint32_t status =
        physical ? kPrvdrBadInput
                 : TSLY_UpdateAliasFromInput(alias, instanceName != nullptr ? instanceName->HostHandle.value : 0,
                                  instanceName != nullptr ? instanceName->PhyPortHandle.value : 0, 1,
                                  kPortAliasFailed, "VPort", &message,
                                  instanceName != nullptr ? instanceName->VirtualPortHandle.value : 0);
    TSLY_AnswerMethod<VantorFC_VPort_Operations_UpdateVPortAlias>(
        context, &VantorFC_VPort_Operations_UpdateVPortAlias_rtti,
        [&](TSLY_Fill<VantorFC_VPort_Operations_UpdateVPortAlias>& fill) {
            fill.text(VantorFC_VPort_Operations_UpdateVPortAlias_Set_ResultMessage, message)
                .value(VantorFC_VPort_Operations_UpdateVPortAlias_Set_MIReturn, status);
        });
}
