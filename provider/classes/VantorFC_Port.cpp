// The class VantorFC_Port: one instance per physical Fibre Channel port, filled from the port
// list, with references to the targets the port sees.
#include "core/ClassHandlers.h"
#include "core/ProviderLists.h"
#include "schema.h"

extern "C" void MI_CALL VantorFC_Port_Load(VantorFC_Port_Self** self, MI_Module_Self*, MI_Context* context) {
    VantorFC_ClassLoad(self, context, "VantorFC_Port_Load", "Failed TSLY_FC_PRVDR_LoadZeltaLibrary  !!");
}
TSLY_CLASS_UNLOAD_AND_OWN_REFUSALS(VantorFC_Port)

namespace {

std::vector<std::u16string> ValidImages(const VNTR_ZELTA_PHYPORT& port) {
    std::vector<std::u16string> images;
    images.reserve(std::size(port.ValidFWImage));
    for (const auto& slot : port.ValidFWImage) {
        if (slot[0] == '\0') continue;
        const size_t length = strnlen(slot, sizeof slot);
        char16_t wide[sizeof slot + 1];
        if (TSLY_WidenAscii(slot, length, wide))
            images.emplace_back(wide, length);
        else
            images.push_back(TSLY_FC_PRVDR_ToWide(std::string(slot, length).c_str()));
    }
    return images;
}

}  // namespace

// The scalars first, then the texts in the order the class has always set them; the first
// setting that fails leaves the rest unset, and the instance is still posted.
MI_Result Fill_VNTR_FCPortInfo(VantorFC_Port* instance, uint32_t host, uint64_t portHandle,
                               const VNTR_ZELTA_PHYPORT* port) {
    TSLY_Fill<VantorFC_Port> fill(instance);
    fill.value(VantorFC_Port_Set_HostHandle, host)
        .value(VantorFC_Port_Set_PhyPortHandle, portHandle)
        .value(VantorFC_Port_Set_PhyPortNumber, port->PhyPortNumber)
        .value(VantorFC_Port_Set_PCIBusNumber, port->PCIBusNumber)
        .value(VantorFC_Port_Set_PortType, port->PortType)
        .value(VantorFC_Port_Set_ConnectionMode, port->ConnectionMode)
        .value(VantorFC_Port_Set_HBAPortNumber, port->HBAPortNumber)
        .text(VantorFC_Port_Set_NodeName, TSLY_WwnCharsOf(port->NodeName).text)
        .text(VantorFC_Port_Set_PortName, TSLY_WwnCharsOf(port->PortName).text)
        .text(VantorFC_Port_Set_PortID, TSLY_PortIdText(port->PortID))
        .text(VantorFC_Port_Set_PrincipalFabricWWN, TSLY_FabricWwnCharsOf(port->PrincipalFabricWWN).text)
        .text(VantorFC_Port_Set_AdjacentFabricWWN, TSLY_FabricWwnCharsOf(port->AdjacentFabricWWN).text)
        .text(VantorFC_Port_Set_HBADescription, port->HBADescription)
        .text(VantorFC_Port_Set_HBAAlias, port->HBAAlias)
        .text(VantorFC_Port_Set_PortAlias, port->PortAlias)
        .text(VantorFC_Port_Set_FECSupport, port->FECSupport)
        .text(VantorFC_Port_Set_BBCRSupport, port->BBCRSupport)
        .text(VantorFC_Port_Set_BBCRConfiguredSCN, port->BBCRConfiguredSCN)
        .text(VantorFC_Port_Set_SupportedSpeed, port->SupportedSpeed)
        .text(VantorFC_Port_Set_ActualDataRate, port->ActualDataRate)
        .value(VantorFC_Port_Set_IsBootFromSAN, port->IsBootFromSAN != 0)
        .text(VantorFC_Port_Set_ChipRevision, port->ChipRevision)
        .text(VantorFC_Port_Set_FwPreloadTablesVersion, port->FwPreloadTablesVersion)
        .text(VantorFC_Port_Set_PCIeMaxBusWidth, port->PCIeMaxBusWidth)
        .text(VantorFC_Port_Set_PCIeNegotiatedWidth, port->PCIeNegotiatedWidth)
        .text(VantorFC_Port_Set_PCIeMaxBusSpeed, port->PCIeMaxBusSpeed)
        .text(VantorFC_Port_Set_PCIeNegotiatedSpeed, port->PCIeNegotiatedSpeed)
        .value(VantorFC_Port_Set_DeviceNumber, port->DeviceNumber)
        .value(VantorFC_Port_Set_PCIDeviceNumber, port->PCIDeviceNumber)
        .value(VantorFC_Port_Set_PCIFunctionNumber, port->PCIFunctionNumber)
        .text(VantorFC_Port_Set_ChipModelName, port->ChipModelName, 62)
        .text(VantorFC_Port_Set_DriverVersion, port->DriverVersion)
        .text(VantorFC_Port_Set_SerialNumber, port->SerialNumber)
        .text(VantorFC_Port_Set_BIOSVersion, port->BIOSVersion)
        .text(VantorFC_Port_Set_RunningFirmwareVersion, port->RunningFirmwareVersion)
        .text(VantorFC_Port_Set_RunningMPIFirmwareVersion, port->RunningMPIFirmwareVersion)
        .text(VantorFC_Port_Set_RunningPEPFirmwareVersion, port->RunningPEPFirmwareVersion)
        .text(VantorFC_Port_Set_FlashBIOSVersion, port->FlashBIOSVersion)
        .text(VantorFC_Port_Set_FCodeVersion, port->FCodeVersion)
        .text(VantorFC_Port_Set_EFIVersion, port->EFIVersion)
        .text(VantorFC_Port_Set_FlashFirmwareVersion, port->FlashFirmwareVersion)
        .text(VantorFC_Port_Set_MPIFirmwareVersion, port->MPIFirmwareVersion)
        .text(VantorFC_Port_Set_PEPFirmwareVersion, port->PEPFirmwareVersion)
        .text(VantorFC_Port_Set_PCIDeviceID, TSLY_HexId(port->PCIDeviceID))
        .text(VantorFC_Port_Set_VendorID, TSLY_HexId(port->VendorID))
        .text(VantorFC_Port_Set_SubsystemDeviceID, TSLY_HexId(port->SubsystemDeviceID))
        .text(VantorFC_Port_Set_SubsystemVendorID, TSLY_HexId(port->SubsystemVendorID))
        .text(VantorFC_Port_Set_HBATemperature, port->HBATemperature)
        .text(VantorFC_Port_Set_HBAStatus, port->HBAStatus)
        .text(VantorFC_Port_Set_ConfigLockdown, port->ConfigLockdown)
        .text(VantorFC_Port_Set_FirmwareUpdateLockdown, port->FirmwareUpdateLockdown)
        .text(VantorFC_Port_Set_MPILockdown, port->MPILockdown);
    if (!fill.ok()) return MI_RESULT_OK;
    std::vector<std::u16string> info, handles;
    if (TSLY_PortTargetReferences(host, portHandle, &info, &handles))
        fill.texts(VantorFC_Port_Set_TargetInfo, info).texts(VantorFC_Port_Set_TargetList, handles);
    fill.text(VantorFC_Port_Set_CongestionCurrentState, port->CongestionCurrentState)
        .text(VantorFC_Port_Set_SecondsSinceLastEvent, port->SecondsSinceLastEvent)
        .text(VantorFC_Port_Set_CongestionSeverity, port->CongestionSeverity)
        .text(VantorFC_Port_Set_FabricConnectionFlags, port->FabricConnectionFlags)
        .text(VantorFC_Port_Set_HostNQN, port->HostNQN)
        .text(VantorFC_Port_Set_HostID, port->HostID)
        .text(VantorFC_Port_Set_VirtualLane, port->VirtualLane)
        .texts(VantorFC_Port_Set_ValidFWImage, ValidImages(*port));
    return MI_RESULT_OK;
}

namespace {

const TSLY_ClassList<VantorFC_Port, VNTR_ZELTA_PHYPORT> kPorts = {
    &VantorFC_Port_rtti,
    TSLY_ClassFamily::List,
    [](VNTR_ZELTA_PHYPORT** list, uint32_t* count) { return TSLY_FC_PRVDR_GetPortList(0, list, count, 0); },
    TSLY_FC_PRVDR_FreePortList,
    [](VantorFC_Port* instance, uint32_t host, const VNTR_ZELTA_PHYPORT* node) {
        return Fill_VNTR_FCPortInfo(instance, host, node->PhyPortHandle, node);
    },
    " MI_RESULT_FAILED !!!",
};

}  // namespace

extern "C" void MI_CALL VantorFC_Port_EnumerateInstances(VantorFC_Port_Self*, MI_Context* context, const MI_Char*,
                                                         const MI_Char*, const MI_PropertySet*, MI_Boolean,
                                                         const MI_Filter*) {
    TSLY_EnumerateInstances(context, kPorts, "VantorFC_Port_EnumerateInstances");
}

extern "C" void MI_CALL VantorFC_Port_GetInstance(VantorFC_Port_Self*, MI_Context* context, const MI_Char*,
                                                  const MI_Char*, const VantorFC_Port* instanceName,
                                                  const MI_PropertySet*) {
    const bool keys = instanceName && instanceName->HostHandle.exists && instanceName->PhyPortHandle.exists;
    const uint64_t wanted = keys ? instanceName->PhyPortHandle.value : 0;
    TSLY_GetInstance(
        context, kPorts, keys, keys ? instanceName->HostHandle.value : 0,
        [wanted](const VNTR_ZELTA_PHYPORT& node) { return node.PhyPortHandle == wanted; },
        "VantorFC_Port_GetInstance",
        [wanted](VNTR_ZELTA_PHYPORT** list, uint32_t* count) { return TSLY_FC_PRVDR_GetPortListOf(0, wanted, list, count); });
}
