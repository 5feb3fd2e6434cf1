// The port list: one node per Fibre Channel port with what the port classes show.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "core/DebugLog.h"
#include "core/ListText.h"
#include "core/Predicates.h"
#include "core/StatusMessages.h"
#include "core/TextHelpers.h"
#include "core/ProviderLists.h"
#include "core/TreeWalk.h"
#include "core/ZeltaCalls.h"

namespace {

constexpr const char* kFn = "TSLY_FC_PRVDR_GetPortList";

const char* PciWidth(uint32_t width)
{
    switch (width) {
    case 1: return "x1";
    case 2: return "x2";
    case 4: return "x4";
    case 8: return "x8";
    case 16: return "x16";
    case 24: return "x32";
    default: return "Unknown Width";
    }
}

const char* PciSpeed(uint32_t speed)
{
    switch (speed) {
    case 1: return "2.5 Gtps";
    case 2: return "5.0 Gtps";
    case 3: return "8.0 Gtps";
    case 4: return "16.0 Gtps";
    case 8: return "32.0 Gtps";
    default: return "Unknown Speed";
    }
}

void PutLockdown(char (&field)[64], uint32_t retVal, uint8_t flag)
{
    if (retVal != 0)
        TSLY_FC_PRVDR_GetErrorString(retVal, field, sizeof(field));
    else
        PrvdrPut(field, flag == 1 ? "Enabled" : "Disabled");
}

// Texts that belong to the adapter or to the physical port entry, read once per list.
struct SharedTexts {
    const void* owner = nullptr;
    char description[128] = {};
    char alias[256] = {};
};

struct Walk {
    const SharedTexts* adapterTexts;     // of the adapter's first port entry seen
    const SharedTexts* portTexts;        // of the port entry
    ZELTAHXLDevice* current;
    AdapterEntry* adapter;
    PhyPortEntry* port;
    ProtocolEntry* entry;
    ZELTAHXLDevice* firstOfPort;          // the port entry's first protocol entry
    ZELTAHXLDevice* lastPhysicalOfAdapter; // null until the adapter shows one
    const VNTR_ZELTA_PHYPORT* firstVirtualOfPort;
};

void FillPort(const Walk& w, VNTR_ZELTA_PHYPORT* node, uint64_t lastPhysicalHandle, uint32_t lastPhysicalDevice)
{
    ZELTAHXLDevice* view = w.current;
    const bool isVirtual = PrvdrIsVirtualPort(view);
    const HXLChipProperty& chip = view->DeviceChipProperty;
    const HXLNodeProperty& nodeProperty = view->DeviceNodeProperty;
    const HXLPortProperty& port = view->DevicePortProperty;
    node->DeviceHandle = view->DeviceHandle;
    if (isVirtual) {
        node->IsVirtualPort = 1;
        node->VirtualPortHandle = TSLY_FC_PRVDR_PortHandleOf(view);
        node->PhyPortHandle = lastPhysicalDevice == view->DeviceHandle ? lastPhysicalHandle : 0;
    } else {
        node->PhyPortHandle = TSLY_FC_PRVDR_PhyPortHandleOf(view);
    }
    const uint32_t type = TSLY_FC_PRVDR_GetRNXType(view);
    node->PhyPortNumber = chip.PortNumber;
    node->PCIBusNumber = chip.PciBus;
    node->PCIDeviceNumber = w.entry->DeviceNumber;
    node->PCIFunctionNumber = w.entry->FunctionNumber;
    node->DeviceNumber = view->DeviceNumber;
    node->PCIDeviceID = chip.DeviceId;
    node->VendorID = w.adapter->VendorID;
    node->SubsystemDeviceID = chip.SubSystemId;
    node->SubsystemVendorID = chip.SubVendorId;
    std::memcpy(node->NodeName, nodeProperty.WWNN, 8);
    std::memcpy(node->PortName, port.WWPN, 8);
    std::memcpy(node->PrincipalFabricWWN, port.PrincipalFabricName, 8);
    std::memcpy(node->AdjacentFabricWWN, port.AdjacentFabricName, 8);
    std::memcpy(node->PortID, port.PortId, 3);
    node->ConnectionMode = port.ConnectionMode;
    node->PortType = port.ConnectionMode == 1 || port.ConnectionMode == 2 ? port.ConnectionMode : 0;

    if (type >= 15)
        TSLY_FC_PRVDR_GetAdapterChipVersion(w.adapter->ChipRevision, type, node->ChipRevision);
    else
        PrvdrPut(node->ChipRevision, "N/A");
    PrvdrCopyText(node->SerialNumber, sizeof(node->SerialNumber), w.adapter->SerialNumber, sizeof(w.adapter->SerialNumber));
    PrvdrPutVersion(node->FlashBIOSVersion, w.adapter->FlashBIOSVersion);
    PrvdrPutVersion(node->FCodeVersion, w.adapter->FCodeVersion);
    PrvdrPutVersion(node->EFIVersion, w.adapter->EFIVersion);
    PrvdrPutVersion(node->FlashFirmwareVersion, w.adapter->FlashFirmwareVersion);
    PrvdrPut(node->MPIFirmwareVersion, "N/A");
    PrvdrPut(node->PEPFirmwareVersion, "N/A");
    if (isVirtual && w.firstVirtualOfPort != nullptr) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d>: Copying from First Virtual Port", kFn, __LINE__);
        PrvdrPut(node->MPIFirmwareVersion, w.firstVirtualOfPort->MPIFirmwareVersion);
        PrvdrPut(node->PEPFirmwareVersion, w.firstVirtualOfPort->PEPFirmwareVersion);
    } else {
        ZeltaFlashComponentVersions versions{};
        if (zelta_call::GetFlashComponentVersion(view, &versions) == 0) {
            if (type >= 24)
                PrvdrPutTriple(node->MPIFirmwareVersion, versions.MpiFwVersion);
            if (type >= 25)
                PrvdrPutTriple(node->PEPFirmwareVersion, versions.PepFwVersion);
        }
    }
    TSLY_FC_PRVDR_GetDriverVersion(w.entry, type, node->DriverVersion);
    TSLY_FC_PRVDR_GetRNXModelName(chip.DeviceId, node->ChipModelName);

    const ZELTAHXLDevice* first = w.firstOfPort;
    PrvdrCopyText(node->RunningFirmwareVersion, sizeof(node->RunningFirmwareVersion),
                  first->DeviceNodeProperty.FirmwareVersion, 31);
    PrvdrPrintableCut(node->RunningFirmwareVersion, sizeof(node->RunningFirmwareVersion));
    if (type >= 25) {
        const uint8_t* mpi = first->DeviceNodeProperty.RunningMpiVersion;
        PrvdrFormatTriple(node->RunningMPIFirmwareVersion, mpi);
        if (std::strstr(node->RunningMPIFirmwareVersion, "255.255") != nullptr)
            PrvdrPut(node->RunningMPIFirmwareVersion, "Not Running");
        const uint8_t* pep = first->DeviceNodeProperty.RunningPepVersion;
        PrvdrFormatTriple(node->RunningPEPFirmwareVersion, pep);
    } else {
        PrvdrPut(node->RunningMPIFirmwareVersion, "N/A");
        PrvdrPut(node->RunningPEPFirmwareVersion, "N/A");
    }

    GetPortStatus(view, node->HBAStatus, sizeof(node->HBAStatus));
    uint8_t support = 0, configured = 0;
    if (zelta_call::FCGetBBCSupportInfo(view, &support, &configured) == 0) {
        PrvdrPutNumber(node->BBCRSupport, support);
        PrvdrPutNumber(node->BBCRConfiguredSCN, configured);
    } else {
        PrvdrPut(node->BBCRSupport, "N/A");
        PrvdrPut(node->BBCRConfiguredSCN, "N/A");
    }
    ZeltaBoardTemperature temperature{};
    if (zelta_call::GetAdapterAsicBoardTemperature(view, &temperature) == 0)
        PrvdrPutNumber(node->HBATemperature, static_cast<uint16_t>(temperature.Board));
    else
        PrvdrPut(node->HBATemperature, "N/A");

    std::memcpy(node->HBADescription, w.adapterTexts->description, sizeof(node->HBADescription));
    std::memcpy(node->HBAAlias, w.adapterTexts->alias, sizeof(node->HBAAlias));
    std::memcpy(node->PortAlias, w.portTexts->alias, sizeof(node->PortAlias));
    if (isVirtual)
        TSLY_FC_PRVDR_GetAlias(view, 0, 0, 0, 1, node->VPortAlias);

    PrvdrPut(node->ConfigLockdown, "Option Unsupported on HBA");
    PrvdrPut(node->FirmwareUpdateLockdown, "Option Unsupported on HBA");
    PrvdrPut(node->MPILockdown, "Option Unsupported on HBA");
    if (type >= 25) {
        ZeltaLockdownStatus lockdown{};
        const uint32_t status = zelta_call::GetLockdownStatus(view, &lockdown);
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d>: ZELTA_GetLockdownStatus status = %u", kFn, __LINE__, status);
        // A failed query keeps "Option Unsupported on HBA" rather than showing a zeroed record.
        if (status == 0) {
            PutLockdown(node->ConfigLockdown, lockdown.bConfigRetVal, lockdown.bConfig);
            PutLockdown(node->FirmwareUpdateLockdown, lockdown.bFWRetVal, lockdown.bFW);
            PutLockdown(node->MPILockdown, lockdown.bMPIRetVal, lockdown.bMPI);
        }
    }

    if (isVirtual) {
        node->HBAPortNumber = nodeProperty.VPortId;
    } else {
        uint32_t index = 0;
        zelta_call::GetPortIndex(view, &index);
        node->HBAPortNumber = index;
    }
    uint8_t bootFromSan = 0;
    zelta_call::FCIsConfigureToBootFromSAN(view, &bootFromSan);
    node->IsBootFromSAN = bootFromSan;
    char* preload = nullptr;
    uint32_t preloadLength = 0;
    if (zelta_call::GetFwPreloadTablesVersion(view, &preload, &preloadLength) == 0 && preload != nullptr)
        PrvdrCopyText(node->FwPreloadTablesVersion, 129, preload, preloadLength < 128 ? preloadLength : 128);
    zelta_call::FreeMem(preload);

    if (TSLY_FC_PRVDR_IsPCIExpressHBA(view)) {
        PrvdrPut(node->PCIeMaxBusWidth, PciWidth((chip.PcieLinkCapability >> 4) & 0x3F));
        PrvdrPut(node->PCIeNegotiatedWidth, PciWidth((chip.PcieLinkStatus >> 4) & 0x3F));
        PrvdrPut(node->PCIeMaxBusSpeed, PciSpeed(chip.PcieLinkCapability & 0xF));
        PrvdrPut(node->PCIeNegotiatedSpeed, PciSpeed(chip.PcieLinkStatus & 0xF));
    } else {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d>: HBA is not PCI Express", kFn, __LINE__);
    }

    if (!isVirtual)
        TSLY_FC_PRVDR_GetPortUSCMStatsDetails(view, node);
    else if (w.lastPhysicalOfAdapter != nullptr)
        TSLY_FC_PRVDR_GetPortUSCMStatsDetails(w.lastPhysicalOfAdapter, node);

    char bios[sizeof(nodeProperty.OptionRomVersion) + 1] = {};
    std::memcpy(bios, nodeProperty.OptionRomVersion, sizeof(nodeProperty.OptionRomVersion));
    PrvdrPrintableCut(bios, sizeof(bios));
    PrvdrCopyText(node->BIOSVersion, sizeof(node->BIOSVersion), bios, sizeof(bios));
    PrvdrZeroVersionRule(node->BIOSVersion, sizeof(node->BIOSVersion));

    TSLY_FC_PRVDR_GetActualDataRate(view, node->ActualDataRate, sizeof(node->ActualDataRate));
    uint32_t fastest = 0;
    TSLY_FC_PRVDR_GetSupportedSpeed(view, type, node->SupportedSpeed, sizeof(node->SupportedSpeed), &fastest);
    const bool online = std::strncmp(node->HBAStatus, "Online", 6) == 0;
    if (online) {
        const size_t used = std::strlen(node->HBAStatus);
        std::snprintf(node->HBAStatus + used, sizeof(node->HBAStatus) - used, " %s", node->ActualDataRate);
    }
    const char* rate = node->ActualDataRate;
    if (online && (!std::strcmp(rate, "2 Gbps") || !std::strcmp(rate, "4 Gbps") || !std::strcmp(rate, "8 Gbps"))) {
        PrvdrPut(node->FECSupport, "Disabled");
    } else if (online && (!std::strcmp(rate, "32 Gbps") || !std::strcmp(rate, "64 Gbps"))) {
        PrvdrPut(node->FECSupport, "Enabled");
    } else {
        uint32_t fec = 0;
        if (zelta_call::FCGetFECSupportInfo(view, &fec) != 0)
            PrvdrPut(node->FECSupport, "N/A");
        else
            PrvdrPut(node->FECSupport, fec == 1 ? "Enabled" : "Disabled");
    }

    const HXLNVMeHostInfo& host = view->NVMeHostInfo;
    PrvdrCopyText(node->HostNQN, sizeof(node->HostNQN), host.HostNQN, sizeof(host.HostNQN));
    if (node->HostNQN[0] == '\0')
        PrvdrPut(node->HostNQN, "N/A");
    PrvdrPut(node->HostID, "N/A");
    if (TSLY_FC_PRVDR_IsWendric16GHBA(view) || TSLY_FC_PRVDR_IsWendric32GHBA(view) || TSLY_FC_PRVDR_IsTamsoHBA(view) ||
        TSLY_FC_PRVDR_IsTuroHBA(view)) {
        static_assert(sizeof(node->HostID) >= 2 * sizeof(host.HostId) + 1);
        static const uint8_t kNoHostId[sizeof(host.HostId)] = {};
        TSLY_HexPairs(host.HostId, sizeof(host.HostId), '\0', node->HostID);
        if (std::memcmp(host.HostId, kNoHostId, sizeof kNoHostId) == 0)
            PrvdrPut(node->HostID, "N/A");
    }
    static const char* const kImages[5] = {"Firmware", "UEFI", "FCode", "BIOS", "VPD"};
    int slot = 0;
    for (int bit = 0; bit < 5; ++bit)
        if ((nodeProperty.ValidImages & (1u << bit)) != 0)
            PrvdrPut(node->ValidFWImage[slot++], kImages[bit]);
    if (TSLY_FC_PRVDR_IsTuroHBA(view))
        PrvdrPut(node->VirtualLane, port.ScmVirtualLaneMode == 1   ? "Operational"
                               : port.ScmVirtualLaneMode == 2 ? "Non-Operational"
                                                              : "Disabled");
    else
        PrvdrPut(node->VirtualLane, "N/A");
}

}  // namespace

namespace {

// The adapter's description and alias (the same for each of its ports) and the port entry's
// alias, from the entry's first protocol view.
void ReadAdapterTexts(AdapterEntry* adapter, ZELTAHXLDevice* firstView, SharedTexts* texts)
{
    *texts = SharedTexts{};
    texts->owner = adapter;
    zelta_call::GetFCAdapterDecription(firstView, texts->description, sizeof(texts->description));
    texts->description[sizeof(texts->description) - 1] = '\0';
    TSLY_FC_PRVDR_GetAlias(firstView, 0, 0, 0, 0, texts->alias);
}

void ReadPortTexts(PhyPortEntry* port, ZELTAHXLDevice* firstView, SharedTexts* texts)
{
    *texts = SharedTexts{};
    texts->owner = port;
    TSLY_FC_PRVDR_GetAlias(firstView, 0, 0, 0, 1, texts->alias);
}

// The walk of TSLY_FC_PRVDR_GetPortList; only (when nonzero) fills the physical port of that
// handle alone.
uint32_t BuildPortList(VNTR_ZELTA_PHYPORT** list, uint32_t* count, int virtualPorts, uint64_t only)
{
    if (list == nullptr || count == nullptr)
        return kPrvdrBadInput;
    *list = nullptr;
    *count = 0;
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    // The port's own view is handed to the reads (none of them writes into a view); the
    // adapter's last physical view is copied for its virtual ports, into a copy made when the
    // first virtual port needs it (a 70 KB block per enumeration otherwise, zeroed for nothing).
    std::optional<PrvdrViewCopy> lastPhysical;
    bool noCopy = false;
    if (tree == nullptr)
        return kPrvdrSuccess;

    PrvdrChain<VNTR_ZELTA_PHYPORT> chain;
    uint32_t made = 0;
    AdapterEntry* adapterSeen = nullptr;
    PhyPortEntry* portSeen = nullptr;
    // The adapter's last physical view, copied only when a virtual port asks for it.
    const ZELTAHXLDevice* lastPhysicalOfAdapter = nullptr;
    const ZELTAHXLDevice* lastPhysicalCopied = nullptr;
    const VNTR_ZELTA_PHYPORT* firstVirtual = nullptr;
    uint64_t lastHandle = 0;
    uint32_t lastDevice = 0;
    SharedTexts adapterTexts, portTexts;
    std::vector<VNTR_ZELTA_PHYPORT*> virtualNodes;  // in chain order
    const bool failed = PrvdrWalkTree(tree, [&](AdapterEntry* a, PhyPortEntry* p, ProtocolEntry* e) {
        if (a != adapterSeen) {
            adapterSeen = a;
            lastPhysicalOfAdapter = nullptr;
        }
        if (p != portSeen) {
            portSeen = p;
            firstVirtual = nullptr;
        }
        const ZELTAHXLDevice* view = &e->Device;
        // The properties, NVRAM copies and target list head that the port's reads look at.
        PrvdrPrefetch(view, offsetof(ZELTAHXLDevice, BeaconState));
        const bool isVirtual = PrvdrIsVirtualPort(view);
        if (!isVirtual) {
            lastPhysicalOfAdapter = view;
            lastHandle = TSLY_FC_PRVDR_PhyPortHandleOf(view);
            lastDevice = view->DeviceHandle;
            // Virtual ports listed before their physical port learn its handle now (only the
            // virtual ones are looked at: a walk of the whole chain per port grew with its square).
            for (VNTR_ZELTA_PHYPORT* n : virtualNodes)
                if (n->PhyPortHandle == 0 && n->DeviceHandle == lastDevice) {
                    n->PhyPortHandle = lastHandle;
                    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG,
                                             "%s() <%d>: Set PhyPortHandle '%llu' for Virtual Port having virtual port "
                                             "handle '%llu'",
                                             kFn, __LINE__, static_cast<unsigned long long>(lastHandle),
                                             static_cast<unsigned long long>(n->VirtualPortHandle));
                }
        }
        if (isVirtual != (virtualPorts != 0))
            return false;
        if (only != 0 && (isVirtual || lastHandle != only))
            return false;
        if (isVirtual && !lastPhysical) {
            lastPhysical.emplace();
            if (lastPhysical->view == nullptr) {
                noCopy = true;
                return true;
            }
        }
        VNTR_ZELTA_PHYPORT* node = chain.Append();
        if (node == nullptr) {
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: VNTR_ZELTA_PHYPORT  - Memory Allocation failed", kFn,
                                     __LINE__);
            return true;
        }
        ++made;
        ZELTAHXLDevice* firstOfPort = &p->Protocols->First->Device;
        if (adapterTexts.owner != a)
            ReadAdapterTexts(a, firstOfPort, &adapterTexts);
        if (portTexts.owner != p)
            ReadPortTexts(p, firstOfPort, &portTexts);
        if (isVirtual && lastPhysicalOfAdapter != nullptr && lastPhysicalCopied != lastPhysicalOfAdapter) {
            std::memcpy(lastPhysical->view, lastPhysicalOfAdapter, sizeof(ZELTAHXLDevice));
            lastPhysicalCopied = lastPhysicalOfAdapter;
        }
        // Only a virtual port's fill reads the copy.
        Walk w{&adapterTexts, &portTexts, &e->Device, a, p, e, firstOfPort,
               isVirtual && lastPhysicalOfAdapter != nullptr ? lastPhysical->view : nullptr, firstVirtual};
        FillPort(w, node, lastHandle, lastDevice);
        if (node->IsVirtualPort == 1)
            virtualNodes.push_back(node);
        if (isVirtual && firstVirtual == nullptr)
            firstVirtual = node;
        return false;
    });
    // No working copy: as when none could be made up front, an empty list.
    if (noCopy)
        return kPrvdrSuccess;
    if (failed) {
        *count = made;
        return kPrvdrNoMemory;
    }
    *count = made;
    *list = chain.Release();
    return kPrvdrSuccess;
}

}  // namespace

uint32_t TSLY_FC_PRVDR_GetPortList(uint32_t, VNTR_ZELTA_PHYPORT** list, uint32_t* count, int virtualPorts)
{
    return BuildPortList(list, count, virtualPorts, 0);
}

uint32_t TSLY_FC_PRVDR_GetPortListOf(uint32_t, uint64_t phyPortHandle, VNTR_ZELTA_PHYPORT** list, uint32_t* count)
{
    if (phyPortHandle == 0) {
        if (list != nullptr)
            *list = nullptr;
        if (count != nullptr)
            *count = 0;
        return list == nullptr || count == nullptr ? kPrvdrBadInput : kPrvdrSuccess;
    }
    return BuildPortList(list, count, 0, phyPortHandle);
}

uint32_t TSLY_FC_PRVDR_GetPortListMinimal(uint32_t, VNTR_ZELTA_PHYPORT** list, uint32_t* count)
{
    if (list == nullptr || count == nullptr)
        return kPrvdrBadInput;
    *list = nullptr;
    *count = 0;
    PrvdrChain<VNTR_ZELTA_PHYPORT> chain;
    uint32_t made = 0;
    const bool failed = PrvdrWalkTree(ZELTA_GetAdapterList(), [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
        const ZELTAHXLDevice* view = &e->Device;
        if (PrvdrIsVirtualPort(view))
            return false;
        VNTR_ZELTA_PHYPORT* node = chain.Append();
        if (node == nullptr) {
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: VNTR_ZELTA_PHYPORT  - Memory Allocation failed", __func__,
                                     __LINE__);
            return true;
        }
        ++made;
        node->PhyPortHandle = TSLY_FC_PRVDR_PhyPortHandleOf(view);
        node->PhyPortNumber = view->DeviceChipProperty.PortNumber;
        node->PCIBusNumber = view->DeviceChipProperty.PciBus;
        node->ConnectionMode = view->DevicePortProperty.ConnectionMode;
        std::memcpy(node->NodeName, view->DeviceNodeProperty.WWNN, 8);
        std::memcpy(node->PortName, view->DevicePortProperty.WWPN, 8);
        std::memcpy(node->AdjacentFabricWWN, view->DevicePortProperty.AdjacentFabricName, 8);
        std::memcpy(node->PrincipalFabricWWN, view->DevicePortProperty.PrincipalFabricName, 8);
        std::memcpy(node->PortID, view->DevicePortProperty.PortId, 3);
        return false;
    });
    if (failed)
        return kPrvdrNoMemory;
    *count = made;
    *list = chain.Release();
    return kPrvdrSuccess;
}

void TSLY_FC_PRVDR_FreePortList(VNTR_ZELTA_PHYPORT* list) { PrvdrChain<VNTR_ZELTA_PHYPORT>::Free(list); }
