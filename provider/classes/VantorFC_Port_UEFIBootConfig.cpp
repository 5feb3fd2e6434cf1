// The class VantorFC_Port_UEFIBootConfig: a port's UEFI boot settings (eight boot drives and the
// login switches) shown as texts, saved to an FCPortUEFIConfiguration file and changed from one.
#include <string>
#include <utility>
#include <vector>

#include "core/ClassHandlers.h"
#include "core/ConfigFiles.h"
#include "core/PortConfigMethods.h"
#include "core/PortMethodClass.h"
#include "core/ProviderLists.h"
#include "schema.h"

TSLY_SHARED_CLASS_HANDLERS(VantorFC_Port_UEFIBootConfig)
// A port whose instance cannot be posted does not end the walk: the next port is posted.
TSLY_PORT_KEY_INSTANCE_HANDLERS(VantorFC_Port_UEFIBootConfig, VNTR_ZELTA_PHYPORT_HANDLE, TSLY_ClassFamily::List,
                                TSLY_BuildPhyPortHandles, TSLY_FC_PRVDR_FreePhyPortsList, .walkPastFailedPost = true)

namespace {

constexpr uint8_t kMode = kBfsModeUefi;
constexpr const char* kNoUefi = "Adapter does not have ROM UEFI !!";
using GetOut = VantorFC_Port_UEFIBootConfig_GetUEFIBootConfig;

}  // namespace

// Element order: drive 0, the five switches, then drives 1 to 7 in pairs; every text "N/A"
// without a UEFI image.
int Fill_VNTR_FCPortUEFIBootParams(GetOut* out, const VNTR_ZELTA_PORT_HBA_PARAM& node, TSLY_MethodResult* result) {
    const bool shown = node.IsUEFI == 1 && node.ReadStatus == 0;
    if (node.ReadStatus != 0) result->Set(node.ReadStatus, "Failed to retrieve HBA Parameters !!");
    else if (node.IsUEFI != 1) result->Set(kPrvdrBadInput, "Adapter does not have ROM UEFI !!!");
    auto text = [&](std::string value) { return shown ? value : std::string(kTslyNotApplicable); };
    std::vector<std::pair<MI_Uint32, std::string>> texts;
    auto drive = [&](MI_Uint32 element, int n) {
        char wwpn[24];
        TSLY_WwpnText(TSLY_BootDriveName(&node, n), wwpn);
        texts.emplace_back(element, text(wwpn));
        texts.emplace_back(element + 1, text(std::to_string(TSLY_BootDriveLun(&node, n))));
    };
    drive(1, 0);
    texts.emplace_back(3, text(TSLY_DisableSwitchText(node.DisableBIOS)));
    texts.emplace_back(4, text(TSLY_SwitchText(node.EnableSelectiveLogin)));
    texts.emplace_back(5, text(TSLY_SwitchText(node.EnableSelectiveLUN)));
    texts.emplace_back(6, text(TSLY_SwitchText(node.ForceWorldLogin)));
    texts.emplace_back(7, text(TSLY_SwitchText(node.EnableFabricAssignBootLun)));
    for (int n = 1; n < kBootDrives; ++n) drive(static_cast<MI_Uint32>(8 + 2 * (n - 1)), n);
    for (const auto& [element, value] : texts)
        if (TSLY_SetText(&out->__instance, element, value.c_str()) != MI_RESULT_OK) return 1;
    return 0;
}

extern "C" void MI_CALL VantorFC_Port_UEFIBootConfig_Invoke_GetUEFIBootConfig(
    VantorFC_Port_UEFIBootConfig_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_UEFIBootConfig* instanceName, const GetOut*) {
    TSLY_InvokeBootGet<GetOut>(context, &VantorFC_Port_UEFIBootConfig_GetUEFIBootConfig_rtti, __func__, instanceName, kMode, 22,
                               [](GetOut& out, const VNTR_ZELTA_PORT_HBA_PARAM& node, TSLY_MethodResult* result) {
                                   Fill_VNTR_FCPortUEFIBootParams(&out, node, result);
                               });
}

extern "C" void MI_CALL VantorFC_Port_UEFIBootConfig_Invoke_SaveUEFIBootConfig(
    VantorFC_Port_UEFIBootConfig_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_UEFIBootConfig* instanceName, const VantorFC_Port_UEFIBootConfig_SaveUEFIBootConfig* in) {
    TSLY_InvokeFileMethod<VantorFC_Port_UEFIBootConfig_SaveUEFIBootConfig>(
        context, &VantorFC_Port_UEFIBootConfig_SaveUEFIBootConfig_rtti, __func__, instanceName,
        in != nullptr ? &in->UEFIConfigXMLFile : nullptr, TSLY_FileUse::Create, true,
        [](uint32_t host, uint64_t port, const char* path, TSLY_MethodResult* result) {
            TSLY_WithReadNode(host, port, 0, kMode, &VNTR_ZELTA_PORT_HBA_PARAM::IsUEFI, kNoUefi, result,
                              [&](VNTR_ZELTA_PORT_HBA_PARAM& node) {
                                  TSLY_SaveNode(node, path, TSLY_FC_PRVDR_SaveFCPortUEFIBootParams, "", 0xFFFFFFFFu,
                                                result);
                              });
        });
}

extern "C" void MI_CALL VantorFC_Port_UEFIBootConfig_Invoke_SetUEFIBootConfig(
    VantorFC_Port_UEFIBootConfig_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_UEFIBootConfig* instanceName, const VantorFC_Port_UEFIBootConfig_SetUEFIBootConfig* in) {
    TSLY_InvokeFileMethod<VantorFC_Port_UEFIBootConfig_SetUEFIBootConfig>(
        context, &VantorFC_Port_UEFIBootConfig_SetUEFIBootConfig_rtti, __func__, instanceName,
        in != nullptr ? &in->UEFIConfigXMLFile : nullptr, TSLY_FileUse::Read, true,
        [](uint32_t host, uint64_t port, const char* path, TSLY_MethodResult* result) {
            TSLY_WithReadNode(host, port, 0, kMode, &VNTR_ZELTA_PORT_HBA_PARAM::IsUEFI, kNoUefi, result,
                              [&](VNTR_ZELTA_PORT_HBA_PARAM& node) {
                                  TSLY_ReadAndApply(node, path, TSLY_FC_PRVDR_SetFCPortUEFIBootParams, 0, kMode,
                                                    "Operation Failed!! Failed to set the HBA  params !!", result);
                              });
        });
}
