// The adapter list: one node per adapter of the tree with its identity, versions, description,
// alias and lockdown text.
#include <cstdio>
#include <cstring>

#include "core/DebugLog.h"
#include "core/ListText.h"
#include "core/Predicates.h"
#include "core/StatusMessages.h"
#include "core/TextHelpers.h"
#include "core/ProviderLists.h"
#include "core/TreeWalk.h"
#include "core/ZeltaCalls.h"

namespace {

void ComponentVersions(ZELTAHXLDevice* view, uint32_t type, VNTR_ZELTA_ADAPTER* node)
{
    char(*const all[])[32] = {&node->MPIFirmwareVersion, &node->MPISoftROMVersion,    &node->PEPFirmwareVersion,
                              &node->PEPSoftROMVersion,  &node->PEPBrdCfgVersion,     &node->PreLoadFirmwareVersion,
                              &node->FCBrdCfgVersion,    &node->CrbinitVersion,       &node->PegtuneVersion,
                              &node->PCIeSerdesVersion};
    for (auto* text : all)
        PrvdrPut(*text, "N/A");
    ZeltaFlashComponentVersions v{};
    if (zelta_call::GetFlashComponentVersion(view, &v) != 0)
        return;
    if (type == 12 || type == 21 || type >= 24)
        PrvdrPutTriple(node->PreLoadFirmwareVersion, v.FwPreloadVersion);
    if (type == 21) {
        PrvdrPutTriple(node->FCBrdCfgVersion, v.FcBoardConfigVersion);
        PrvdrPutTriple(node->CrbinitVersion, v.CrbInitVersion);
        PrvdrPutTriple(node->PegtuneVersion, v.PegtuneVersion);
    }
    if (type >= 24) {
        PrvdrPutTriple(node->MPIFirmwareVersion, v.MpiFwVersion);
        PrvdrPutTriple(node->FCBrdCfgVersion, v.FcBoardConfigVersion);
    }
    if (type >= 25) {
        PrvdrPutTriple(node->PEPFirmwareVersion, v.PepFwVersion);
        PrvdrPutTriple(node->PEPSoftROMVersion, v.PepSoftRomVersion);
        PrvdrPutTriple(node->PEPBrdCfgVersion, v.PepBoardConfigVersion);
    }
    if (type == 27) {
        PrvdrPutTriple(node->MPISoftROMVersion, v.MpiSoftRomVersion);
        PrvdrPutTriple(node->PCIeSerdesVersion, v.PcieSerdesVersion);
    }
}

void MemoVersions(ZELTAHXLDevice* view, VNTR_ZELTA_ADAPTER* node)
{
    PrvdrPut(node->FamilyFirmwareVersion, "N/A");
    PrvdrPut(node->FlashImageVersion, "N/A");
    ZeltaFlashMemoBlock block{};
    if (zelta_call::GetAdapterFlashMemoBlock(view, &block) != 0)
        return;
    const uint8_t* ffv = block.FamilyFirmwareVersion;
    if (ffv[0] != 0 || ffv[1] != 0 || ffv[2] != 0 || ffv[3] != 0)
        std::snprintf(node->FamilyFirmwareVersion, sizeof(node->FamilyFirmwareVersion), "%d.%02d.%02d", ffv[0],
                      ffv[1], ffv[2]);
    PrvdrPutTriple(node->FlashImageVersion, block.MultiBootVersion);
}

void FillAdapter(const AdapterEntry* a, const PhyPortEntry* firstPort, ProtocolEntry* firstEntry,
                 VNTR_ZELTA_ADAPTER* node)
{
    ZELTAHXLDevice* view = &firstEntry->Device;
    PrvdrCopyText(node->SerialNumber, sizeof(node->SerialNumber), a->SerialNumber, sizeof(a->SerialNumber));
    PrvdrCopyText(node->Manufacturer, sizeof(node->Manufacturer), a->Manufacturer, sizeof(a->Manufacturer));
    PrvdrCopyText(node->AdapterModel, sizeof(node->AdapterModel), a->AdapterModel, sizeof(a->AdapterModel));
    node->AdapterType = a->AdapterType;
    node->PCIBusNumber = a->PciBusNumber;
    node->SubSystemID = a->SubSystemID;
    node->VendorID = a->VendorID;
    node->SubVendorID = a->SubVendorID;
    node->DeviceID = view->DeviceChipProperty.DeviceId;
    node->ChipRevision = view->DeviceChipProperty.ChipRevision;
    TSLY_FC_PRVDR_GetAdapterHandle(node, firstPort, view);
    PrvdrPutVersion(node->FCodeVersion, a->FCodeVersion);
    PrvdrPutVersion(node->FlashBIOSVersion, a->FlashBIOSVersion);
    PrvdrPutVersion(node->EFIVersion, a->EFIVersion);
    PrvdrPutVersion(node->FlashFirmwareVersion, a->FlashFirmwareVersion);
    PrvdrPutVersion(node->ActiveFirmwareVersion, a->FirmwareVersion);
    PrvdrPutVersion(node->FlashMultiBootVersion, a->FlashMultiBootVersion);
    if (zelta_call::GetFCAdapterDecription(view, node->AdapterDescription, sizeof(node->AdapterDescription)) != 0)
        std::memset(node->AdapterDescription, 0, sizeof(node->AdapterDescription));
    node->AdapterDescription[sizeof(node->AdapterDescription) - 1] = '\0';
    if (TSLY_FC_PRVDR_GetAlias(view, 0, 0, 0, 0, node->AdapterAlias) != 0)
        std::memset(node->AdapterAlias, 0, sizeof(node->AdapterAlias));
    node->AdapterAlias[sizeof(node->AdapterAlias) - 1] = '\0';

    const uint32_t type = TSLY_FC_PRVDR_GetRNXType(view);
    TSLY_FC_PRVDR_GetDriverVersion(firstEntry, type, node->DriverVersion);
    ComponentVersions(view, type, node);
    MemoVersions(view, node);
    // The fallback keeps the rule of unknown versions: "N/A", never an empty text.
    if (std::strcmp(node->FlashImageVersion, "N/A") == 0)
        PrvdrPutVersion(node->FlashImageVersion, a->FlashMultiBootVersion);
    std::snprintf(node->DevRNXId, sizeof(node->DevRNXId), "RNX%04x", node->DeviceID);
    if (type >= 15)
        TSLY_FC_PRVDR_GetAdapterChipVersion(node->ChipRevision, type, node->ChipRevisionText);
    else
        PrvdrPut(node->ChipRevisionText, "N/A");
    PrvdrPut(node->FirmwareUpdateLockdown, "Not Supported");
    ZeltaLockdownStatus lockdown{};
    if (type >= 25 && zelta_call::GetLockdownStatus(view, &lockdown) == 0) {
        if (lockdown.bFWRetVal != 0)
            TSLY_FC_PRVDR_GetErrorString(lockdown.bFWRetVal, node->FirmwareUpdateLockdown,
                                          sizeof(node->FirmwareUpdateLockdown));
        else
            PrvdrPut(node->FirmwareUpdateLockdown, lockdown.bFW == 1 ? "Enabled" : "Disabled");
    }
    node->PhysicalPortCount = static_cast<uint32_t>(a->PhyPorts->Count);
}

}  // namespace

uint32_t TSLY_FC_PRVDR_GetAdapterList(uint32_t, VNTR_ZELTA_ADAPTER** list, uint32_t* count)
{
    if (list == nullptr || count == nullptr)
        return kPrvdrBadInput;
    *list = nullptr;
    *count = 0;
    PrvdrChain<VNTR_ZELTA_ADAPTER> chain;
    uint32_t counted = 0;
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    for (AdapterEntry* a = tree != nullptr ? tree->First : nullptr; a != nullptr; a = a->Next) {
        PhyPortEntry* firstPort = nullptr;
        ProtocolEntry* first = PrvdrFirstEntry(a, &firstPort);
        // An adapter without ports has nothing to show: no empty node stands for it.
        if (first == nullptr)
            continue;
        VNTR_ZELTA_ADAPTER* node = chain.Append();
        if (node == nullptr) {
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Memory allocation failed !!", __func__, __LINE__);
            return kPrvdrNoMemory;
        }
        FillAdapter(a, firstPort, first, node);
        ++counted;
    }
    *count = counted;
    *list = chain.Release();
    return kPrvdrSuccess;
}

void TSLY_FC_PRVDR_FreeAdapterList(VNTR_ZELTA_ADAPTER* list) { PrvdrChain<VNTR_ZELTA_ADAPTER>::Free(list); }
