// The class VantorFC_VPort: one read-only instance per virtual port, filled from the port list
// built for virtual ports, with references to the targets the virtual port sees. Instances are
// only enumerated; a lookup by keys is not offered.
#include "core/ClassHandlers.h"
#include "core/ProviderLists.h"
#include "schema.h"

TSLY_OWN_REFUSALS_CLASS_HANDLERS(VantorFC_VPort)

// The keys and scalars first, then the texts one by one; the first setting that fails ends
// the fill and the instance is not posted.
MI_Result Fill_VNTR_FCVPortInfo(VantorFC_VPort* instance, uint32_t host, const VNTR_ZELTA_PHYPORT* port) {
    TSLY_Fill<VantorFC_VPort> fill(instance);
    fill.value(VantorFC_VPort_Set_HostHandle, host)
        .value(VantorFC_VPort_Set_PhyPortHandle, port->PhyPortHandle)
        .value(VantorFC_VPort_Set_VirtualPortHandle, port->VirtualPortHandle)
        .value(VantorFC_VPort_Set_VirtualPortNumber, static_cast<MI_Uint16>(port->HBAPortNumber))
        .value(VantorFC_VPort_Set_PhyPortNumber, port->PhyPortNumber)
        .value(VantorFC_VPort_Set_PCIBusNumber, port->PCIBusNumber)
        .value(VantorFC_VPort_Set_PCIDeviceNumber, port->PCIDeviceNumber)
        .value(VantorFC_VPort_Set_PCIFunctionNumber, port->PCIFunctionNumber)
        .value(VantorFC_VPort_Set_DeviceNumber, port->DeviceNumber)
        .value(VantorFC_VPort_Set_PortType, port->PortType)
        .value(VantorFC_VPort_Set_ConnectionMode, port->ConnectionMode)
        .value(VantorFC_VPort_Set_IsBootFromSAN, port->IsBootFromSAN != 0);
    if (!fill.ok()) return fill.result();
    std::vector<std::u16string> info, handles;
    if (TSLY_PortTargetReferences(host, port->VirtualPortHandle, &info, &handles))
        fill.texts(VantorFC_VPort_Set_TargetInfo, info).texts(VantorFC_VPort_Set_TargetList, handles);
    fill.text(VantorFC_VPort_Set_HostNQN, port->HostNQN)
        .text(VantorFC_VPort_Set_HostID, port->HostID)
        .text(VantorFC_VPort_Set_HBADescription, port->HBADescription)
        .text(VantorFC_VPort_Set_HBAAlias, port->HBAAlias)
        .text(VantorFC_VPort_Set_PortAlias, port->PortAlias)
        .text(VantorFC_VPort_Set_VPortAlias, port->VPortAlias)
        .text(VantorFC_VPort_Set_NodeName, TSLY_WwnText(port->NodeName))
        .text(VantorFC_VPort_Set_PortName, TSLY_WwnText(port->PortName))
        .text(VantorFC_VPort_Set_PortID, TSLY_PortIdText(port->PortID))
        .text(VantorFC_VPort_Set_HBAStatus, port->HBAStatus)
        .text(VantorFC_VPort_Set_HBATemperature, port->HBATemperature)
        .text(VantorFC_VPort_Set_ActualDataRate, port->ActualDataRate)
        .text(VantorFC_VPort_Set_SupportedSpeed, port->SupportedSpeed)
        .text(VantorFC_VPort_Set_PrincipalFabricWWN, TSLY_FabricWwnText(port->PrincipalFabricWWN))
        .text(VantorFC_VPort_Set_AdjacentFabricWWN, TSLY_FabricWwnText(port->AdjacentFabricWWN))
        .text(VantorFC_VPort_Set_ChipModelName, port->ChipModelName)
        .text(VantorFC_VPort_Set_ChipRevision, port->ChipRevision)
        .text(VantorFC_VPort_Set_SerialNumber, port->SerialNumber)
        .text(VantorFC_VPort_Set_DriverVersion, port->DriverVersion)
        .text(VantorFC_VPort_Set_BIOSVersion, port->BIOSVersion)
        .text(VantorFC_VPort_Set_RunningFirmwareVersion, port->RunningFirmwareVersion)
        .text(VantorFC_VPort_Set_RunningMPIFirmwareVersion, port->RunningMPIFirmwareVersion)
        .text(VantorFC_VPort_Set_RunningPEPFirmwareVersion, port->RunningPEPFirmwareVersion)
        .text(VantorFC_VPort_Set_FCodeVersion, port->FCodeVersion)
        .text(VantorFC_VPort_Set_FlashBIOSVersion, port->FlashBIOSVersion)
        .text(VantorFC_VPort_Set_EFIVersion, port->EFIVersion)
        .text(VantorFC_VPort_Set_FlashFirmwareVersion, port->FlashFirmwareVersion)
        .text(VantorFC_VPort_Set_MPIFirmwareVersion, port->MPIFirmwareVersion)
        .text(VantorFC_VPort_Set_PEPFirmwareVersion, port->PEPFirmwareVersion)
        .text(VantorFC_VPort_Set_PCIDeviceID, TSLY_HexId(port->PCIDeviceID))
        .text(VantorFC_VPort_Set_VendorID, TSLY_HexId(port->VendorID))
        .text(VantorFC_VPort_Set_SubsystemDeviceID, TSLY_HexId(port->SubsystemDeviceID))
        .text(VantorFC_VPort_Set_SubsystemVendorID, TSLY_HexId(port->SubsystemVendorID))
        .text(VantorFC_VPort_Set_PCIeMaxBusWidth, port->PCIeMaxBusWidth)
        .text(VantorFC_VPort_Set_PCIeNegotiatedWidth, port->PCIeNegotiatedWidth)
        .text(VantorFC_VPort_Set_PCIeMaxBusSpeed, port->PCIeMaxBusSpeed)
        .text(VantorFC_VPort_Set_PCIeNegotiatedSpeed, port->PCIeNegotiatedSpeed)
        .text(VantorFC_VPort_Set_FwPreloadTablesVersion, port->FwPreloadTablesVersion)
        .text(VantorFC_VPort_Set_FECSupport, port->FECSupport)
        .text(VantorFC_VPort_Set_BBCRSupport, port->BBCRSupport)
        .text(VantorFC_VPort_Set_BBCRConfiguredSCN, port->BBCRConfiguredSCN)
        .text(VantorFC_VPort_Set_ConfigLockdown, port->ConfigLockdown)
        .text(VantorFC_VPort_Set_FirmwareUpdateLockdown, port->FirmwareUpdateLockdown)
        .text(VantorFC_VPort_Set_MPILockdown, port->MPILockdown)
        .text(VantorFC_VPort_Set_CongestionCurrentState, port->CongestionCurrentState)
        .text(VantorFC_VPort_Set_SecondsSinceLastEvent, port->SecondsSinceLastEvent)
        .text(VantorFC_VPort_Set_CongestionSeverity, port->CongestionSeverity)
        .text(VantorFC_VPort_Set_FabricConnectionFlags, port->FabricConnectionFlags)
        .text(VantorFC_VPort_Set_VirtualLane, port->VirtualLane);
    return fill.result();
}

namespace {

const TSLY_ClassList<VantorFC_VPort, VNTR_ZELTA_PHYPORT> kVPorts = {
    &VantorFC_VPort_rtti,
    TSLY_ClassFamily::List,
    [](VNTR_ZELTA_PHYPORT** list, uint32_t* count) { return TSLY_FC_PRVDR_GetPortList(0, list, count, 1); },
    TSLY_FC_PRVDR_FreePortList,
    [](VantorFC_VPort* instance, uint32_t host, const VNTR_ZELTA_PHYPORT* node) {
        return Fill_VNTR_FCVPortInfo(instance, host, node);
    },
    " MI_RESULT_FAILED !!!",
};

}  // namespace

extern "C" void MI_CALL VantorFC_VPort_EnumerateInstances(VantorFC_VPort_Self*, MI_Context* context, const MI_Char*,
                                                          const MI_Char*, const MI_PropertySet*, MI_Boolean,
                                                          const MI_Filter*) {
    TSLY_EnumerateInstances(context, kVPorts, "VantorFC_VPort_EnumerateInstances");
}

extern "C" void MI_CALL VantorFC_VPort_GetInstance(VantorFC_VPort_Self* self, MI_Context* context,
                                                   const MI_Char* nameSpace, const MI_Char* className,
                                                   const VantorFC_VPort* instanceName,
                                                   const MI_PropertySet* propertySet) {
    VantorFC_RefuseOwn("VantorFC_VPort_GetInstance", self, context, nameSpace, className, instanceName, propertySet);
}
