// The class VantorFC_Port_NVMEBootConfig: a port's NVMe boot entries and boot switches shown as
// texts, saved to an FCPortNVMeBootConfiguration file and changed from one.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/ClassHandlers.h"
#include "core/ConfigFiles.h"
#include "core/NVMeBootConfig.h"
#include "core/PortConfigMethods.h"
#include "core/PortMethodClass.h"
#include "core/ProviderLists.h"
#include "core/TextHelpers.h"
#include "schema.h"

TSLY_CLASS_HANDLERS_AS(VantorFC_Port_NVMEBootConfig, VantorFC_RefuseOwn, VantorFC_RefuseOwn, VantorFC_RefuseOwn)
TSLY_PORT_METHOD_INSTANCE_HANDLERS(VantorFC_Port_NVMEBootConfig)

namespace {

using GetOut = VantorFC_Port_NVMEBootConfig_GetNVMEBootConfig;
constexpr MI_Uint32 kGetResultMessage = 57;
constexpr MI_Uint32 kGetTexts = 56;

// A name field's text, empty when the block holds none.
template <std::size_t N>
std::string Bounded(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string Wwn(const uint8_t* name) {
    char text[24];
    TSLY_WwpnText(name, text);
    return text;
}

}  // namespace

// The 56 texts from element 1 on; all "N/A" when the configuration was not read.
MI_Result Fill_NVME_BFS_Data(GetOut* out, const VNTR_ZELTA_NVME_BOOT_PARAM& r, uint32_t status) {
    std::vector<std::string> texts;
    if (status != 0) {
        texts.assign(kGetTexts, kTslyNotApplicable);
    } else {
        const auto sw = [](uint32_t v) { return std::string(TSLY_SwitchText(static_cast<int32_t>(v))); };
        texts = {TSLY_DisableSwitchText(static_cast<int32_t>(r.DisableBIOS)), sw(r.EnableSelectiveLogin),
                 sw(r.EnableSelectiveLUN), sw(r.ForceWorldLogin), sw(r.EnableFabricAssignBootLun), sw(r.NVMeEnable),
                 Bounded(r.bootParams.HostNQN)};
        static const uint8_t kNoHost[16] = {};
        if (std::memcmp(r.bootParams.HostId, kNoHost, sizeof kNoHost) == 0) {
            texts.emplace_back(kTslyNotApplicable);
        } else {
            char id[33];
            TSLY_HexPairs(r.bootParams.HostId, 16, '\0', id);
            texts.emplace_back(id);
        }
        for (const DriveEntry& e : r.bootParams.DriveEntry) {
            texts.emplace_back(e.Flags != 0 ? "Enabled" : "Disabled");
            texts.push_back(Wwn(e.WWNN));
            texts.push_back(Wwn(e.WWPN));
            texts.push_back(Bounded(e.NQN));
            texts.push_back(Hex(e.ControllerId));
            texts.push_back(Hex(e.NamespaceId));
        }
    }
    for (MI_Uint32 i = 0; i < texts.size(); ++i) {
        const MI_Result result = TSLY_SetText(&out->__instance, i + 1, texts[i].c_str());
        if (result != MI_RESULT_OK) return result;
    }
    return MI_RESULT_OK;
}

extern "C" void MI_CALL VantorFC_Port_NVMEBootConfig_Invoke_GetNVMEBootConfig(
    VantorFC_Port_NVMEBootConfig_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_NVMEBootConfig* instanceName, const GetOut*) {
    TSLY_PortMethod(context, instanceName, __func__, TSLY_Refusal::Logged, [&](uint64_t portKey) {
        TSLY_MethodResult result;
        VNTR_ZELTA_NVME_BOOT_PARAM record{};
        const uint32_t host = instanceName != nullptr ? instanceName->HostHandle.value : 0;
        result.status = TSLY_FC_PRVDR_GetPortNVMeBFS(host, portKey, &record, result.message);
        return TSLY_PostMethodOutput<GetOut>(context, &VantorFC_Port_NVMEBootConfig_GetNVMEBootConfig_rtti,
                                             [&](GetOut& out) {
                                                 Fill_NVME_BFS_Data(&out, record, result.status);
                                                 out.MIReturn.value = result.status;
                                                 out.MIReturn.exists = 1;
                                                 return TSLY_SetText(&out.__instance, kGetResultMessage,
                                                                     result.MessageOrStatusText());
                                             });
    });
}

extern "C" void MI_CALL VantorFC_Port_NVMEBootConfig_Invoke_SaveNVMEBootConfig(
    VantorFC_Port_NVMEBootConfig_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_NVMEBootConfig* instanceName, const VantorFC_Port_NVMEBootConfig_SaveNVMEBootConfig* in) {
    TSLY_InvokeFileMethod<VantorFC_Port_NVMEBootConfig_SaveNVMEBootConfig>(
        context, &VantorFC_Port_NVMEBootConfig_SaveNVMEBootConfig_rtti, __func__, instanceName,
        in != nullptr ? &in->NVMeConfigXMLFile : nullptr, TSLY_FileUse::Create, true,
        [](uint32_t host, uint64_t port, const char* path, TSLY_MethodResult* result) {
            result->status = TSLY_FC_PRVDR_SaveFCPortNVMeBootParams(host, port, path, result->message);
        });
}

namespace {

// The file applied over the port's current configuration: the entries first, then the switches.
void ApplyNVMeFile(uint32_t host, uint64_t port, const char* path, TSLY_MethodResult* result) {
    VNTR_ZELTA_NVME_BOOT_PARAM record{};
    // What the file leaves out keeps its setting, so the file goes over what the port holds.
    result->status = TSLY_FC_PRVDR_GetPortNVMeBFS(host, port, &record, result->message);
    if (result->status != 0) return;
    const uint32_t read = TSLY_FC_PRVDR_SetFCPortNVMEBootParamsFromFile(host, nullptr, path, &record, result->message);
    if (read != 0) {
        if (result->message[0] == '\0') result->Set(read, "Failed to get NVME BFS from XML File !!");
        return TSLY_SetFileResult(result, read);
    }
    TSLY_WithReadNode(host, port, 0, kBfsModeUefiNVMe, nullptr, nullptr, result, [&](VNTR_ZELTA_PORT_HBA_PARAM& node) {
        node.DisableBIOS = static_cast<int32_t>(record.DisableBIOS);
        node.EnableSelectiveLogin = static_cast<int32_t>(record.EnableSelectiveLogin);
        node.EnableSelectiveLUN = static_cast<int32_t>(record.EnableSelectiveLUN);
        node.ForceWorldLogin = static_cast<int32_t>(record.ForceWorldLogin);
        node.EnableFabricAssignBootLun = static_cast<int32_t>(record.EnableFabricAssignBootLun);
        node.NVMeEnable = record.NVMeEnable;
        char message[128] = {};
        const uint32_t stored = TSLY_FC_PRVDR_SetPortNVMeParamters(host, port, &record, message);
        if (stored != 0) return result->Set(stored, message);
        TSLY_ApplyChange(node, 0, kBfsModeUefiNVMe, "Operation Failed!! Failed to set the HBA  params !!", result);
    });
}

}  // namespace

extern "C" void MI_CALL VantorFC_Port_NVMEBootConfig_Invoke_SetNVMEBootConfig(
    VantorFC_Port_NVMEBootConfig_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_NVMEBootConfig* instanceName, const VantorFC_Port_NVMEBootConfig_SetNVMEBootConfig* in) {
    TSLY_InvokeFileMethod<VantorFC_Port_NVMEBootConfig_SetNVMEBootConfig>(
        context, &VantorFC_Port_NVMEBootConfig_SetNVMEBootConfig_rtti, __func__, instanceName,
        in != nullptr ? &in->NVMeConfigXMLFile : nullptr, TSLY_FileUse::Read, true, ApplyNVMeFile);
}
