// The class VantorFC_Adapter: one instance per adapter card, filled from the adapter list, with
// references to the card's physical ports.
#include "core/ClassHandlers.h"
#include "core/ProviderLists.h"
#include "schema.h"

// Serves adapter instances from one description, kAdapters, which names the calls that fetch and
// free the adapter list and the function that fills an instance from a list node. The enumerate
// and get entry points both pass that description to shared helpers, so an adapter looks the same
// whichever way it is asked for. Filling sets the keys, then the descriptive properties, and then
// the port references, which PortReferences takes from a second list fetched for that adapter.
TSLY_OWN_REFUSALS_CLASS_HANDLERS(VantorFC_Adapter)

namespace {

// PortInfo and PortList of one adapter, its ports numbered from 1; false when its port list
// cannot be built.
bool PortReferences(uint32_t host, uint64_t adapterHandle, std::vector<std::u16string>* info,
                    std::vector<std::u16string>* handles) {
    // The counter lives outside the lambda and is captured by reference, so it carries on from
    // port to port. It is incremented before use, which gives the first port number 1 and the
    // second number 2.
    uint32_t number = 0;
    // The helper gets the fetch call together with its matching release function, and one lambda
    // that writes both texts of a port. Reference and handle text are made from the same node, so
    // they describe the same port. kTslyNoPort is passed for both outputs.
    return TSLY_ListReferences(
        [&](VNTR_ZELTA_PHYPORT** list, uint32_t* count) {
            return TSLY_FC_PRVDR_GetPortListOnAdapter(host, adapterHandle, list, count);
        },
        TSLY_FC_PRVDR_FreePortList,
        [&](const VNTR_ZELTA_PHYPORT& port, std::u16string* reference, std::u16string* handle) {
            *reference = TSLY_PortReference(++number, host, port.PhyPortHandle);
            *handle = TSLY_FC_PRVDR_ToWide(std::to_string(port.PhyPortHandle).c_str());
        },
        kTslyNoPort, kTslyNoPort, info, handles);
}

}  // namespace

// Keys first, then the properties in the order the class has always set them; the first
// setting that fails leaves the rest unset, and the instance is still posted.
MI_Result Fill_VNTR_FCAdapterInfo(VantorFC_Adapter* instance, uint32_t host, uint64_t adapterHandle,
                                  const VNTR_ZELTA_ADAPTER* node) {
    // The fill object remembers a failed setting, so the calls in the chain are not checked one by
    // one and a single ok() after it is enough.
    TSLY_Fill<VantorFC_Adapter> fill(instance);
    // The four device and vendor identifiers go through TSLY_HexId and are published as text,
    // while the adapter type, port count and bus number stay numeric. A new property has to use
    // value or text to match the type its setter takes.
    fill.value(VantorFC_Adapter_Set_HostHandle, host)
        .value(VantorFC_Adapter_Set_AdapterHandle, adapterHandle)
        .text(VantorFC_Adapter_Set_HBADescription, node->AdapterDescription)
        .text(VantorFC_Adapter_Set_HBAAlias, node->AdapterAlias)
        .text(VantorFC_Adapter_Set_DeviceRNXID, node->DevRNXId)
        .text(VantorFC_Adapter_Set_SerialNumber, node->SerialNumber)
        .text(VantorFC_Adapter_Set_Manufacturer, node->Manufacturer)
        .value(VantorFC_Adapter_Set_AdapterType, node->AdapterType)
        .text(VantorFC_Adapter_Set_AdapterModel, node->AdapterModel)
        .text(VantorFC_Adapter_Set_ActiveFirmwareVersion, node->ActiveFirmwareVersion)
        .text(VantorFC_Adapter_Set_DeviceID, TSLY_HexId(node->DeviceID))
        .value(VantorFC_Adapter_Set_PhysicalPortCount, node->PhysicalPortCount)
        .text(VantorFC_Adapter_Set_ChipRevision, node->ChipRevisionText)
        .value(VantorFC_Adapter_Set_PCIBusID, node->PCIBusNumber)
        .text(VantorFC_Adapter_Set_SubSystemID, TSLY_HexId(node->SubSystemID))
        .text(VantorFC_Adapter_Set_VendorID, TSLY_HexId(node->VendorID))
        .text(VantorFC_Adapter_Set_SubVendorID, TSLY_HexId(node->SubVendorID))
        .text(VantorFC_Adapter_Set_DriverVersion, node->DriverVersion)
        .text(VantorFC_Adapter_Set_FlashBIOSVersion, node->FlashBIOSVersion)
        .text(VantorFC_Adapter_Set_FCodeVersion, node->FCodeVersion)
        .text(VantorFC_Adapter_Set_EFIVersion, node->EFIVersion)
        .text(VantorFC_Adapter_Set_FlashFirmwareVersion, node->FlashFirmwareVersion)
        .text(VantorFC_Adapter_Set_FlashMultiBootVersion, node->FlashMultiBootVersion)
        .text(VantorFC_Adapter_Set_MPIFirmwareVersion, node->MPIFirmwareVersion)
        .text(VantorFC_Adapter_Set_MPISoftROMVersion, node->MPISoftROMVersion)
        .text(VantorFC_Adapter_Set_PEPFirmwareVersion, node->PEPFirmwareVersion)
        .text(VantorFC_Adapter_Set_PEPSoftROMVersion, node->PEPSoftROMVersion)
        .text(VantorFC_Adapter_Set_PEPBrdCfgVersion, node->PEPBrdCfgVersion)
        .text(VantorFC_Adapter_Set_PreLoadFirmwareVersion, node->PreLoadFirmwareVersion)
        .text(VantorFC_Adapter_Set_FCBrdCfgVersion, node->FCBrdCfgVersion)
        .text(VantorFC_Adapter_Set_CrbinitVersion, node->CrbinitVersion)
        .text(VantorFC_Adapter_Set_PegtuneVersion, node->PegtuneVersion)
        .text(VantorFC_Adapter_Set_PCIeSerdesVersion, node->PCIeSerdesVersion)
        .text(VantorFC_Adapter_Set_FlashImageVersion, node->FlashImageVersion)
        .text(VantorFC_Adapter_Set_FamilyFirmwareVersion, node->FamilyFirmwareVersion);
    // After a failed setting nothing more would be set, so the port list is not even fetched.
    // MI_RESULT_OK is still returned, because another result would report a failure for an
    // instance that is meant to go out with what it has.
    if (!fill.ok()) return MI_RESULT_OK;
    std::vector<std::u16string> info, handles;
    // The two arrays are set together or not at all. If the port list cannot be built, both stay
    // unset, and the instance goes on to its last property instead of failing.
    if (PortReferences(host, adapterHandle, &info, &handles))
        fill.texts(VantorFC_Adapter_Set_PortInfo, info).texts(VantorFC_Adapter_Set_PortList, handles);
    // This comes after the port arrays, so it is also left unset if setting one of them fails.
    fill.text(VantorFC_Adapter_Set_FirmwareUpdateLockdown, node->FirmwareUpdateLockdown);
    return MI_RESULT_OK;
}

namespace {

// The fetch and free functions belong together: the list must be released by the function made for
// it. The type information must likewise be that of the instance type in the template arguments.
const TSLY_ClassList<VantorFC_Adapter, VNTR_ZELTA_ADAPTER> kAdapters = {
    &VantorFC_Adapter_rtti,
    TSLY_ClassFamily::List,
    [](VNTR_ZELTA_ADAPTER** list, uint32_t* count) { return TSLY_FC_PRVDR_GetAdapterList(0, list, count); },
    TSLY_FC_PRVDR_FreeAdapterList,
    [](VantorFC_Adapter* instance, uint32_t host, const VNTR_ZELTA_ADAPTER* node) {
        // The handle is taken from the same node as the properties, so the key and the data cannot
        // come from different adapters.
        return Fill_VNTR_FCAdapterInfo(instance, host, node->AdapterHandle, node);
    },
};

}  // namespace

// The property set, the keys-only flag and the filter are unnamed and therefore not consulted
// here: instances are filled in full whatever the client asked for.
extern "C" void MI_CALL VantorFC_Adapter_EnumerateInstances(VantorFC_Adapter_Self*, MI_Context* context,
                                                            const MI_Char*, const MI_Char*, const MI_PropertySet*,
                                                            MI_Boolean, const MI_Filter*) {
    TSLY_EnumerateInstances(context, kAdapters, "VantorFC_Adapter_EnumerateInstances");
}

// The keys are passed on unchecked, a null instanceName included, so judging them is left to the
// shared helper. The property set is not consulted here either.
extern "C" void MI_CALL VantorFC_Adapter_GetInstance(VantorFC_Adapter_Self*, MI_Context* context, const MI_Char*,
                                                     const MI_Char*, const VantorFC_Adapter* instanceName,
                                                     const MI_PropertySet*) {
    TSLY_GetAdapterKeyedInstance(context, kAdapters, instanceName, "VantorFC_Adapter_GetInstance");
}
