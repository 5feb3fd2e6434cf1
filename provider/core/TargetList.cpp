// The target, LUN and port-statistics lists.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "Predicates.h"
#include "ProviderLists.h"
#include "TreeWalk.h"
#include "ZeltaCalls.h"

namespace {

constexpr uint32_t kNvmeTarget = 0x800;

template <size_t N>
void Put(char (&field)[N], const char* text)
{
    std::snprintf(field, N, "%s", text);
}

template <size_t N>
void PutBytes(char (&field)[N], const char* from, size_t length)
{
    PrvdrCopyText(field, N, from, static_cast<uint32_t>(length < N ? length : N - 1));
}

uint32_t TargetHandleOf(const ZELTATargetRecord* target)
{
    const uint8_t* id = target->DiscTargetProperty.PortId;
    return static_cast<uint32_t>(id[0]) << 16 | static_cast<uint32_t>(id[1]) << 8 | id[2];
}

bool IsNvme(const ZELTATargetRecord* target) { return (target->TargetFlags & kNvmeTarget) != 0; }

const ZeltaNvmeTargetInfo* NvmeInfo(const ZELTATargetRecord* target)
{
    return reinterpret_cast<const ZeltaNvmeTargetInfo*>(target->NvmeTargetInfo);
}

// The index-th record of the view's target list, or null past its end.
ZELTATargetRecord* TargetAt(const ZELTAHXLDevice* view, uint32_t index)
{
    ZELTATargetRecord* target = view->TargetList.First;
    for (uint32_t i = 0; target != nullptr && i < index; ++i)
        target = target->Next;
    return target;
}

const char* DeviceTypeText(uint8_t type)
{
    static const char* const kTexts[] = {
        "SBC-2 Direct access block device (e.g. magnetic disk)",
        "SSC-2 Sequential-access device (e.g. magnetic tape)",
        "SSC Printer device",
        "PC-2 Processor device",
        "SBC Write-once device (e.g. some optical disks)",
        "MMC-4 CD/DVD device",
        "Scanner device (obsolete)",
        "SBC Optical memory device (e.g. some optical disks)",
        "SMC-2 Medium changer device  (e.g. jukeboxes)",
        "Communications device (obsolete)",
        "Obsolete",
        "Obsolete",
        "SCC-2 Storage array controller device (e.g. RAID)",
        "SES Enclosure services device",
        "RBC Simplified direct-access device (e.g. magnetic disk)",
        "OCRW Optical card reader/writer device",
        "BCC Bridge Controller Commands",
        "OSD Object-based Storage Device",
    };
    return type < std::size(kTexts) ? kTexts[type] : "Unknown";
}

}  // namespace

void TSLY_FC_PRVDR_FillTargetNode(ZELTAHXLDevice* view, const ZELTATargetRecord* target, VNTR_ZELTA_TARGET* node)
{
    const ZELTA_DISCTARGETPROPERTY& disc = target->DiscTargetProperty;
    node->PortHandle = TSLY_FC_PRVDR_PortHandleOf(view);
    node->FCTargetHandle = TargetHandleOf(target);
    std::memcpy(node->NodeWWN, disc.NodeName, 8);
    std::memcpy(node->PortWWN, disc.PortName, 8);
    std::memcpy(node->PortID, disc.PortId, 3);
    const uint16_t bus = disc.BusNumber;
    node->Path = bus > 256 ? 0 : bus;
    node->TargetID = disc.TargetId;
    PutBytes(node->TargetVendorID, target->TargetVendorId, sizeof(target->TargetVendorId));
    PutBytes(node->TargetProductID, target->TargetProductId, sizeof(target->TargetProductId));
    if (IsNvme(target))
        PutBytes(node->TargetRevision, NvmeInfo(target)->FirmwareRevision, sizeof(ZeltaNvmeTargetInfo::FirmwareRevision));
    else
        PutBytes(node->TargetRevision, target->TargetRevision, sizeof(target->TargetRevision));
    node->PathState = target->TargetDataByte;
    node->TargetAgentFlags = target->TargetAgentFlags;
    node->TargetFlags = target->TargetFlags;
    node->DeviceID = target->TargetLoopID;
    node->TargetBaseLunNumber = target->CurrentLun;
    node->TargetType = target->TargetType == 0 && IsNvme(target) ? 255 : target->TargetType;
    const uint32_t serialLength = target->TargetSerialLength;
    PutBytes(node->SerialNumber, target->TargetSerialNumber,
             serialLength < sizeof(target->TargetSerialNumber) ? serialLength : sizeof(target->TargetSerialNumber));

    const bool congestionDriver = TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtV2Support(view) ||
                                  TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtSupport(view);
    // The discovered property's congestion state byte is not laid out in the exported record yet.
    Put(node->CongestionCurrentState, "Unknown");
    Put(node->RemoteType, "Unknown");
    Put(node->SessionState, "N/A");
    Put(node->SecureMode, "Disabled");
    Put(node->RekeyCount, "0");
    if ((node->TargetFlags & 1) != 0) {
        Put(node->Status, "Online");
    } else if (node->PathState == 0x40) {
        Put(node->Status, "Unconfigured");
    } else if (congestionDriver) {
        Put(node->Status, "Unconfigured");
        Put(node->CongestionCurrentState, "Unknown");
    } else {
        Put(node->Status, "Offline");
    }
    GetPortStatus(view, node->LinkStatus, sizeof(node->LinkStatus));
    Put(node->VirtualLane, "N/A");
    Put(node->IOThrottling, "N/A");
    if (IsNvme(target)) {
        const ZeltaNvmeTargetInfo* nvme = NvmeInfo(target);
        PrvdrCopyText(node->StorageNQN, sizeof(node->StorageNQN), nvme->SubsystemNQN, sizeof(nvme->SubsystemNQN));
        uint16_t controller = 0;
        std::memcpy(&controller, &nvme->ControllerID, sizeof(controller));
        std::snprintf(node->StorageControllerID, sizeof(node->StorageControllerID), "0x%x", controller);
    } else {
        Put(node->StorageNQN, "N/A");
        Put(node->StorageControllerID, "N/A");
    }
}

void TSLY_FC_PRVDR_GetLunSizeText(uint8_t deviceType, uint64_t blockCount, int32_t bytesPerBlock, char* text,
                                  uint32_t size)
{
    if (deviceType == 12 || bytesPerBlock <= 0) {
        std::snprintf(text, size, "Unknown");
        return;
    }
    const uint64_t block = static_cast<uint64_t>(bytesPerBlock);
    const uint32_t megabytes = static_cast<uint32_t>(block >= 65536 ? (block >> 20) * blockCount
                                                                    : blockCount / (1048576 / block));
    if (megabytes == 0)
        std::snprintf(text, size, "Unknown");
    else if (megabytes < 1000)
        std::snprintf(text, size, "%.2f MB", static_cast<double>(static_cast<float>(megabytes)));
    else
        std::snprintf(text, size, "%.2f GB", static_cast<double>(static_cast<float>(megabytes) / 1024.0f));
}

void TSLY_FC_PRVDR_FillLunNode(const ZELTAHXLDevice* view, const ZELTATargetRecord* target, const ZELTALunRecord* lun,
                               VNTR_ZELTA_TARGET_LUN* node)
{
    node->PortHandle = TSLY_FC_PRVDR_PortHandleOf(view);
    node->FCTargetHandle = TargetHandleOf(target);
    const uint16_t number = lun->LunID;
    node->LunHandle = number;
    if (IsNvme(target)) {
        Put(node->LunID, "N/A");
        std::snprintf(node->NSID, sizeof(node->NSID), "%u", number);
    } else {
        std::snprintf(node->LunID, sizeof(node->LunID), "%u", number);
        Put(node->NSID, "N/A");
    }
    const uint8_t* inquiry = lun->LunInquiryData;
    const uint8_t deviceType = inquiry[0] & 0x1F;
    Put(node->DeviceType, DeviceTypeText(deviceType));
    node->BlockCount = lun->LunLastLba;
    node->BytesPerBlock = lun->LunBlockSize;
    TSLY_FC_PRVDR_GetLunSizeText(deviceType, node->BlockCount, static_cast<int32_t>(node->BytesPerBlock), node->Size,
                                 sizeof(node->Size));
    PutBytes(node->LunVendorID, reinterpret_cast<const char*>(inquiry + 8), 8);
    PutBytes(node->LunProductID, reinterpret_cast<const char*>(inquiry + 16), 16);
    if ((lun->LunFlags & 1) != 0)
        PutBytes(node->LunRevision, lun->NvmeLunRevision, sizeof(lun->NvmeLunRevision));
    else
        PutBytes(node->LunRevision, reinterpret_cast<const char*>(inquiry + 32), 4);
    PrvdrCopyText(node->LunOSSDeviceName, sizeof(node->LunOSSDeviceName), lun->LunOSDeviceName,
                  sizeof(lun->LunOSDeviceName));
    const uint32_t length = lun->LunWwulnLength < sizeof(lun->LunWwuln) ? lun->LunWwulnLength : sizeof(lun->LunWwuln);
    for (uint32_t i = 0; i < length; ++i) {
        const size_t used = std::strlen(node->WWULN);
        std::snprintf(node->WWULN + used, sizeof(node->WWULN) - used, i + 1 < length ? "%02x:" : "%02x",
                      lun->LunWwuln[i]);
    }
    if ((node->WWULN[0] == '\0' && PrvdrIsVirtualPort(view)) || (IsNvme(target) && target->TargetType == 0))
        Put(node->WWULN, "N/A");
}

uint32_t TSLY_FC_PRVDR_GetTargetList(uint32_t, VNTR_ZELTA_TARGET** list, uint32_t* count)
{
    if (list == nullptr || count == nullptr)
        return kPrvdrBadInput;
    *list = nullptr;
    *count = 0;
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    PrvdrViewCopy copy;
    if (tree == nullptr || copy.view == nullptr)
        return kPrvdrSuccess;
    PrvdrChain<VNTR_ZELTA_TARGET> chain;
    uint32_t made = 0;
    const bool failed = PrvdrWalkTree(tree, [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
        std::memcpy(copy.view, &e->Device, sizeof(ZELTAHXLDevice));
        const bool isVirtual = PrvdrIsVirtualPort(copy.view);
        if (!isVirtual)
            zelta_call::UpdatePortProperty(copy.view);
        uint32_t index = 0;
        for (ZELTATargetRecord* target = copy.view->TargetList.First; target != nullptr;
             target = target->Next, ++index) {
            if ((target->TargetAgentFlags & 2) == 0)
                continue;
            VNTR_ZELTA_TARGET* node = chain.Append();
            if (node == nullptr)
                return true;
            if (isVirtual) {
                zelta_call::UpdateDiscTargetProperty(copy.view, static_cast<uint16_t>(index));
                target = TargetAt(copy.view, index);
                if (target == nullptr)
                    break;
            }
            TSLY_FC_PRVDR_FillTargetNode(copy.view, target, node);
            ++made;
        }
        return false;
    });
    if (failed)
        return kPrvdrNoMemory;
    *count = made;
    *list = chain.Release();
    return kPrvdrSuccess;
}

uint32_t TSLY_FC_PRVDR_GetTargetLUNList(uint32_t, VNTR_ZELTA_TARGET_LUN** list, uint32_t* count)
{
    if (list == nullptr || count == nullptr)
        return kPrvdrBadInput;
    *list = nullptr;
    *count = 0;
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    PrvdrViewCopy copy;
    if (tree == nullptr || copy.view == nullptr)
        return kPrvdrSuccess;
    PrvdrChain<VNTR_ZELTA_TARGET_LUN> chain;
    uint32_t made = 0;
    const bool failed = PrvdrWalkTree(tree, [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
        std::memcpy(copy.view, &e->Device, sizeof(ZELTAHXLDevice));
        uint32_t index = 0;
        for (ZELTATargetRecord* target = copy.view->TargetList.First; target != nullptr;
             target = target->Next, ++index) {
            if (PrvdrIsVirtualPort(copy.view))
                zelta_call::UpdateDiscTargetProperty(copy.view, static_cast<uint16_t>(index));
            for (ZELTALunRecord* lun = target->LunList.First; lun != nullptr; lun = lun->Next) {
                VNTR_ZELTA_TARGET_LUN* node = chain.Append();
                if (node == nullptr)
                    return true;
                TSLY_FC_PRVDR_FillLunNode(copy.view, target, lun, node);
                ++made;
            }
        }
        return false;
    });
    if (failed)
        return kPrvdrNoMemory;
    *count = made;
    *list = chain.Release();
    return kPrvdrSuccess;
}

uint32_t TSLY_FC_PRVDR_GetPortStatList(uint32_t, VNTR_ZELTA_PORT_STAT** list, uint32_t* count)
{
    if (list == nullptr || count == nullptr)
        return kPrvdrBadInput;
    *list = nullptr;
    *count = 0;
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    PrvdrViewCopy copy;
    if (tree == nullptr || copy.view == nullptr)
        return kPrvdrSuccess;
    PrvdrChain<VNTR_ZELTA_PORT_STAT> chain;
    uint32_t made = 0;
    uint32_t status = kPrvdrSuccess;
    const bool failed = PrvdrWalkTree(tree, [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
        if (PrvdrIsVirtualPort(&e->Device))
            return false;
        VNTR_ZELTA_PORT_STAT* node = chain.Append();
        if (node == nullptr)
            return true;
        std::memcpy(copy.view, &e->Device, sizeof(ZELTAHXLDevice));
        // The copy shares the tree's target list; drop it so that whatever list the refresh
        // leaves behind is the refresh's own copy, and give that back at once.
        std::memset(&copy.view->TargetList, 0, sizeof(copy.view->TargetList));
        status = ZELTA_RefreshDeviceStats(copy.view);
        ZELTA_FreeDeviceViewTargetList(copy.view);
        const ZELTAHXLDevice* view = copy.view;
        const HXLStatistics& stats = view->DeviceStatistics;
        node->PhyPortHandle = TSLY_FC_PRVDR_PhyPortHandleOf(view);
        std::memcpy(node->NodeName, view->DeviceNodeProperty.WWNN, 8);
        std::memcpy(node->PortName, view->DevicePortProperty.WWPN, 8);
        std::memcpy(node->PortID, view->DevicePortProperty.PortId, 3);
        node->ControllerErrorCount = stats.ControllerErrorCount;
        node->DeviceErrorCount = stats.DeviceErrorCount;
        node->IOCount = stats.IOCount;
        node->MegabyteCount = stats.MegabyteCount;
        node->LipResetCount = stats.LipResetCount;
        node->InterruptCount = stats.InterruptCount;
        node->LinkFailureCount = stats.LinkFailureCount;
        node->LossOfSyncCount = stats.LossOfSyncCount;
        node->LossOfSignalCount = stats.LossOfSignalCount;
        node->PrimitiveSeqProtocolErrorCount = stats.PrimitiveSeqProtocolErrorCount;
        node->InvalidTransmissionWordCount = stats.InvalidTransmissionWordCount;
        node->InvalidCRCCount = stats.InvalidCRCCount;
        ++made;
        return false;
    });
    if (failed)
        return kPrvdrNoMemory;
    *count = made;
    *list = chain.Release();
    return status;
}

void TSLY_FC_PRVDR_FreeTargetList(VNTR_ZELTA_TARGET* list) { PrvdrChain<VNTR_ZELTA_TARGET>::Free(list); }
void TSLY_FC_PRVDR_FreeTargetLUNList(VNTR_ZELTA_TARGET_LUN* list) { PrvdrChain<VNTR_ZELTA_TARGET_LUN>::Free(list); }
void TSLY_FC_PRVDR_FreePortStatList(VNTR_ZELTA_PORT_STAT* list) { PrvdrChain<VNTR_ZELTA_PORT_STAT>::Free(list); }
