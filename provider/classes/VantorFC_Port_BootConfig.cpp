// The class VantorFC_Port_BootConfig: a port's BIOS boot settings (four boot drives) shown as
// texts, saved to an FCPortBootConfiguration file and changed from one.
#include <string>

#include "core/ClassHandlers.h"
#include "core/ConfigFiles.h"
#include "core/PortConfigMethods.h"
#include "core/PortMethodClass.h"
#include "core/ProviderLists.h"
#include "schema.h"

TSLY_SHARED_CLASS_HANDLERS(VantorFC_Port_BootConfig)
TSLY_PORT_METHOD_INSTANCE_HANDLERS(VantorFC_Port_BootConfig)

namespace {

constexpr uint8_t kMode = kBfsModeBios;
constexpr const char* kNoBios = "Adapter does not have ROM BIOS !!";
using GetOut = VantorFC_Port_BootConfig_GetBootConfig;

std::string Wwpn(const VNTR_ZELTA_PORT_HBA_PARAM& node, int drive) {
    char text[24];
    TSLY_WwpnText(TSLY_BootDriveName(&node, drive), text);
    return text;
}
std::string Lun(const VNTR_ZELTA_PORT_HBA_PARAM& node, int drive) {
    return std::to_string(TSLY_BootDriveLun(&node, drive));
}

}  // namespace

// Element order: drive 0, the three switches, drives 1 to 3; every text "N/A" without a BIOS.
int Fill_VNTR_FCPortBootParams(GetOut* out, const VNTR_ZELTA_PORT_HBA_PARAM& node, TSLY_MethodResult* result) {
    const bool shown = node.IsBIOS == 1 && node.ReadStatus == 0;
    if (node.ReadStatus != 0) result->Set(node.ReadStatus, "Failed to retrieve HBA Parameters !!");
    else if (node.IsBIOS != 1) result->Set(kPrvdrBadInput, "Adapter does not have ROM BIOS !!!");
    auto text = [&](std::string value) { return shown ? value : std::string(kTslyNotApplicable); };
    return TSLY_SetTexts(&out->__instance,
                         {{1, text(Wwpn(node, 0))},
                          {2, text(Lun(node, 0))},
                          {3, text(TSLY_DisableSwitchText(node.DisableBIOS))},
                          {4, text(TSLY_SwitchText(node.EnableSelectableBoot))},
                          {5, text(TSLY_SwitchText(node.EnableFabricAssignBootLun))},
                          {6, text(Wwpn(node, 1))},
                          {7, text(Lun(node, 1))},
                          {8, text(Wwpn(node, 2))},
                          {9, text(Lun(node, 2))},
                          {10, text(Wwpn(node, 3))},
                          {11, text(Lun(node, 3))}}) != MI_RESULT_OK;
}

extern "C" void MI_CALL VantorFC_Port_BootConfig_Invoke_GetBootConfig(VantorFC_Port_BootConfig_Self*,
                                                                      MI_Context* context, const MI_Char*,
                                                                      const MI_Char*, const MI_Char*,
                                                                      const VantorFC_Port_BootConfig* instanceName,
                                                                      const GetOut*) {
    TSLY_InvokeBootGet<GetOut>(context, &VantorFC_Port_BootConfig_GetBootConfig_rtti, __func__, instanceName, kMode, 12,
                               [](GetOut& out, const VNTR_ZELTA_PORT_HBA_PARAM& node, TSLY_MethodResult* result) {
                                   Fill_VNTR_FCPortBootParams(&out, node, result);
                               });
}

extern "C" void MI_CALL VantorFC_Port_BootConfig_Invoke_SaveBootConfig(
    VantorFC_Port_BootConfig_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_BootConfig* instanceName, const VantorFC_Port_BootConfig_SaveBootConfig* in) {
    TSLY_InvokeFileMethod<VantorFC_Port_BootConfig_SaveBootConfig>(
        context, &VantorFC_Port_BootConfig_SaveBootConfig_rtti, __func__, instanceName,
        in != nullptr ? &in->bootConfigXMLFile : nullptr, TSLY_FileUse::Create, false,
        [](uint32_t host, uint64_t port, const char* path, TSLY_MethodResult* result) {
            TSLY_WithReadNode(host, port, 0, kMode, &VNTR_ZELTA_PORT_HBA_PARAM::IsBIOS, kNoBios, result,
                              [&](VNTR_ZELTA_PORT_HBA_PARAM& node) {
                                  TSLY_SaveNode(node, path, TSLY_FC_PRVDR_SaveFCPortBootParams,
                                                "Operation Successful !!", 0xFFFFFFFFu, result);
                              });
        });
}

extern "C" void MI_CALL VantorFC_Port_BootConfig_Invoke_SetBootConfig(
    VantorFC_Port_BootConfig_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const VantorFC_Port_BootConfig* instanceName, const VantorFC_Port_BootConfig_SetBootConfig* in) {
    TSLY_InvokeFileMethod<VantorFC_Port_BootConfig_SetBootConfig>(
        context, &VantorFC_Port_BootConfig_SetBootConfig_rtti, __func__, instanceName,
        in != nullptr ? &in->bootConfigXMLFile : nullptr, TSLY_FileUse::Read, false,
        [](uint32_t host, uint64_t port, const char* path, TSLY_MethodResult* result) {
            TSLY_WithReadNode(host, port, 0, kMode, &VNTR_ZELTA_PORT_HBA_PARAM::IsBIOS, kNoBios, result,
                              [&](VNTR_ZELTA_PORT_HBA_PARAM& node) {
                                  TSLY_ReadAndApply(node, path, TSLY_FC_PRVDR_SetFCPortBootParams, 0, kMode,
                                                    "Operation Failed!! Failed to set the HBA  params", result);
                              });
        });
}
