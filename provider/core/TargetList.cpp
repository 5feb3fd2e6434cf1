// The target, LUN and port-statistics lists.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/DebugLog.h"
#include "core/ListText.h"
#include "core/Predicates.h"
#include "core/ProviderLists.h"
#include "core/TreeWalk.h"
#include "core/ZeltaCalls.h"

namespace {

constexpr uint32_t kNvmeTarget = 0x800;

// Copies a fixed-width source that need not end in a zero byte. The count is cut to N - 1 so that
// one byte of the field is left for the terminator: 16 bytes into a char[16] copy 15, into a
// char[17] all 16.
template <size_t N>
void PutBytes(char (&field)[N], const char* from, size_t length)
{
    PrvdrCopyText(field, N, from, static_cast<uint32_t>(length < N ? length : N - 1));
}

// Packs the three port ID bytes into 24 bits, first byte highest: 01 02 03 becomes 0x010203. The
// handle holds nothing of the local port, so two ports that see the same port ID give the same
// handle, and PortHandle is needed to tell their nodes apart.
uint32_t TargetHandleOf(const ZELTATargetRecord* target)
{
    const uint8_t* id = target->DiscTargetProperty.PortId;
    return static_cast<uint32_t>(id[0]) << 16 | static_cast<uint32_t>(id[1]) << 8 | id[2];
}

bool IsNvme(const ZELTATargetRecord* target) { return (target->TargetFlags & kNvmeTarget) != 0; }

// The NVMe area holds the controller's identify data; read through a copy (the record is packed).
HXLNVMeTargetInfo NvmeInfo(const ZELTATargetRecord* target)
{
    HXLNVMeTargetInfo info;
    static_assert(sizeof info == sizeof target->NvmeTargetInfo);
    std::memcpy(&info, target->NvmeTargetInfo, sizeof info);
    return info;
}

bool NamesTarget(const uint8_t* portId, const uint8_t* portName, const ZELTA_DISCTARGETPROPERTY& disc)
{
    return std::memcmp(portId, disc.PortId, sizeof disc.PortId) == 0 &&
           std::memcmp(portName, disc.PortName, sizeof disc.PortName) == 0;
}

// Names the AuthState of a remote-port entry. The secure-port entry has its own numbering, so its
// AuthState must not be passed here: 5 is "Auth terminate" here, but there it reads as pending or
// complete, depending on RemoteState.
const char* RemoteAuthText(uint32_t state)
{
    switch (state) {
    case 0: return "N/A";
    case 1:
    case 2: return "Auth pending";
    case 3: return "Auth failed";
    case 4: return "Auth complete";
    case 5: return "Auth terminate";
    default: return "Auth unknown";
    }
}

// The session texts from the driver's remote-port entry (drivers with security sessions) or
// else from the secure-port entry, when the entry the record holds names this target.
void SecurityTexts(const ZELTAHXLDevice* view, const ZELTATargetRecord* target, VNTR_ZELTA_TARGET* node)
{
    const ZELTA_DISCTARGETPROPERTY& disc = target->DiscTargetProperty;
    HXLRemotePortEntry remote;
    static_assert(sizeof remote == sizeof target->RemotePortInfo);
    std::memcpy(&remote, target->RemotePortInfo, sizeof remote);
    // The remote-port entry counts only if bit 0 of the driver's feature flags is set and the
    // entry names this target; otherwise the secure-port entry is tried.
    if ((view->DeviceDriverProperty.FeatureFlags & 1) != 0 && NamesTarget(remote.PortId, remote.PortName, disc)) {
        const uint32_t flags = remote.Flags;
        PrvdrPut(node->RemoteType, (flags & 2) != 0 ? "Target" : (flags & 1) != 0 ? "Initiator" : "Unknown");
        PrvdrPut(node->SessionState, RemoteAuthText(remote.AuthState));
        PrvdrPut(node->SecureMode, (flags & 0x10) != 0 ? "Enabled" : "Disabled");
        return;
    }
    HXLSecurePortEntry secure;
    static_assert(sizeof secure == sizeof target->SecurePortInfo);
    std::memcpy(&secure, target->SecurePortInfo, sizeof secure);
    // Neither entry applies: the texts keep the defaults the caller wrote before the call.
    if (!NamesTarget(secure.PortId, secure.PortName, disc))
        return;
    // The numbering is the reverse of the flags above: here 1 is the target and 2 the initiator,
    // and the value is compared whole, not bit by bit.
    PrvdrPut(node->RemoteType, secure.RemoteType == 1 ? "Target" : secure.RemoteType == 2 ? "Initiator" : "Unknown");
    if (secure.RemoteState == 0) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> : Remote State Bad", "TSLY_FC_PRVDR_GetTargetList",
                                 __LINE__);
        PrvdrPut(node->SessionState, secure.AuthState < 2 ? "N/A" : secure.AuthState < 6 ? "Auth pending" : "Auth failed");
        PrvdrPut(node->SecureMode, "Disabled");
    } else if (secure.RemoteState == 1 && secure.AuthState < 6) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG,
                                 "%s() <%d> : authentication and key generation is completed, remote port is online",
                                 "TSLY_FC_PRVDR_GetTargetList", __LINE__);
        PrvdrPut(node->SessionState, "Auth complete");
        PrvdrPut(node->SecureMode, "Enabled");
    } else {
        PrvdrPut(node->SessionState, "Auth unknown");
        PrvdrPut(node->SecureMode, "Disabled");
    }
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
    // The position in the table is the device type code, so the two "Obsolete" rows for 10 and 11
    // must stay to keep 12 and up in place. The caller's five-bit code can reach 31; 18 and above
    // give "Unknown".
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

// Fills one target node from a record and from calls on the view. The order matters: raw fields
// come first because the status choice reads TargetFlags and PathState back from the node, and
// default session texts go in before SecurityTexts, which may leave them alone. index must be the
// target's position in the view's whole list, since it is handed to the library to pick the
// target.
void TSLY_FC_PRVDR_FillTargetNode(ZELTAHXLDevice* view, uint32_t index, const ZELTATargetRecord* target,
                                  VNTR_ZELTA_TARGET* node)
{
    const ZELTA_DISCTARGETPROPERTY& disc = target->DiscTargetProperty;
    node->PortHandle = TSLY_FC_PRVDR_PortHandleOf(view);
    node->FCTargetHandle = TargetHandleOf(target);
    std::memcpy(node->NodeWWN, disc.NodeName, 8);
    std::memcpy(node->PortWWN, disc.PortName, 8);
    std::memcpy(node->PortID, disc.PortId, 3);
    const uint16_t bus = disc.BusNumber;
    // Bus numbers above 256 are reported as path 0: 12 stays 12, 300 becomes 0.
    node->Path = bus > 256 ? 0 : bus;
    node->TargetID = disc.TargetId;
    PutBytes(node->TargetVendorID, target->TargetVendorId, sizeof(target->TargetVendorId));
    PutBytes(node->TargetProductID, target->TargetProductId, sizeof(target->TargetProductId));
    if (IsNvme(target))
        PutBytes(node->TargetRevision, NvmeInfo(target).FirmwareRevision, sizeof(HXLNVMeTargetInfo::FirmwareRevision));
    else
        PutBytes(node->TargetRevision, target->TargetRevision, sizeof(target->TargetRevision));
    node->PathState = target->TargetDataByte;
    node->TargetAgentFlags = target->TargetAgentFlags;
    node->TargetFlags = target->TargetFlags;
    node->DeviceID = target->TargetLoopID;
    node->TargetBaseLunNumber = target->CurrentLun;
    // Type 0 on an NVMe target is shown as 255; other types pass unchanged.
    node->TargetType = target->TargetType == 0 && IsNvme(target) ? 255 : target->TargetType;
    const uint32_t serialLength = target->TargetSerialLength;
    PutBytes(node->SerialNumber, target->TargetSerialNumber,
             serialLength < sizeof(target->TargetSerialNumber) ? serialLength : sizeof(target->TargetSerialNumber));

    const bool congestionDriver = TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtV2Support(view) ||
                                  TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtSupport(view);
    const uint8_t state = disc.ScmCurrentState;
    PrvdrPut(node->CongestionCurrentState, !congestionDriver ? "Unknown"
                                           : state == 0      ? "Healthy"
                                           : state == 1      ? "Congested"
                                                             : "Unknown");
    // Defaults for a target that no security entry names. RekeyCount keeps its "0", as nothing
    // later in this function writes it.
    PrvdrPut(node->RemoteType, "Unknown");
    PrvdrPut(node->SessionState, "N/A");
    PrvdrPut(node->SecureMode, "Disabled");
    PrvdrPut(node->RekeyCount, "0");
    SecurityTexts(view, target, node);
    // The first match wins: bit 0 of the flags gives "Online" even if the path state is 0x40. A
    // target with neither is "Offline" only when the driver lacks congestion support; with it, the
    // target is "Unconfigured" and the congestion text set above is replaced.
    if ((node->TargetFlags & 1) != 0) {
        PrvdrPut(node->Status, "Online");
    } else if (node->PathState == 0x40) {
        PrvdrPut(node->Status, "Unconfigured");
    } else if (congestionDriver) {
        PrvdrPut(node->Status, "Unconfigured");
        PrvdrPut(node->CongestionCurrentState, "Unknown");
    } else {
        PrvdrPut(node->Status, "Offline");
    }
    GetPortStatus(view, node->LinkStatus, sizeof(node->LinkStatus));
    zelta_call::UpdateDiscTargetProperty(view, static_cast<uint16_t>(index));
    // Value-initialised, so texts that the details call leaves unwritten are copied as empty
    // strings.
    VNTR_ZELTA_TARGET_USCM_CHECK check{};
    TSLY_FC_PRVDR_GetTargetUSCMStatsDetails(view, target, &check);
    PrvdrCopyText(node->VirtualLane, sizeof(node->VirtualLane), check.VirtualLane, 63);
    PrvdrCopyText(node->IOThrottling, sizeof(node->IOThrottling), check.IOThrottling, 31);
    if (IsNvme(target)) {
        const HXLNVMeTargetInfo nvme = NvmeInfo(target);
        PrvdrCopyText(node->StorageNQN, sizeof(node->StorageNQN), nvme.Nqn, sizeof(nvme.Nqn));
        std::snprintf(node->StorageControllerID, sizeof(node->StorageControllerID), "0x%x", nvme.ControllerId);
    } else {
        PrvdrPut(node->StorageNQN, "N/A");
        PrvdrPut(node->StorageControllerID, "N/A");
    }
}

// Turns a capacity into a text in binary units with two decimals. 1,953,525,168 blocks of 512
// bytes are 953,869 whole megabytes, shown as "931.51 GB"; a capacity below one megabyte, zero
// blocks included, is "Unknown".
void TSLY_FC_PRVDR_GetLunSizeText(uint8_t deviceType, uint64_t blockCount, int32_t bytesPerBlock, char* text,
                                  uint32_t size)
{
    // Type 12 is the storage array controller, which gets no size whatever its block count. Ruling
    // out a block size of 0 here also keeps the division below from dividing by zero.
    if (deviceType == 12 || bytesPerBlock <= 0) {
        if (deviceType == 12)
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d>: Device Type = 0x0C", "TSLY_FC_PRVDR_GetTargetLUNList",
                                     __LINE__);
        else
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d>: LunBytesPerBlock <= 0", "TSLY_FC_PRVDR_GetTargetLUNList",
                                     __LINE__);
        std::snprintf(text, size, "Unknown");
        return;
    }
    // Bytes in 64 bits: a block size of 64 KiB to 1 MiB - 1 has no whole megabytes of its own,
    // and a per-megabyte block count of a size that does not divide 1 MiB is no whole number.
    const uint64_t block = static_cast<uint64_t>(bytesPerBlock);
    // The division tests for overflow before the product is formed: a product beyond 64 bits is
    // replaced by the largest megabyte count, 2^44 - 1, rather than wrapping to a small size.
    const uint64_t megabytes = blockCount > UINT64_MAX / block ? UINT64_MAX >> 20 : (blockCount * block) >> 20;
    // The switch to GB comes at 1000 but the divisor is 1024, so 999 prints "999.00 MB" and 1000
    // prints "0.98 GB".
    if (megabytes == 0)
        std::snprintf(text, size, "Unknown");
    else if (megabytes < 1000)
        std::snprintf(text, size, "%.2f MB", static_cast<double>(static_cast<float>(megabytes)));
    else
        std::snprintf(text, size, "%.2f GB", static_cast<double>(static_cast<float>(megabytes) / 1024.0f));
}

// Fills one LUN node from the LUN record and its target. node->WWULN must be an empty string on
// entry, because the identifier is appended to whatever stands there.
void TSLY_FC_PRVDR_FillLunNode(const ZELTAHXLDevice* view, const ZELTATargetRecord* target, const ZELTALunRecord* lun,
                               VNTR_ZELTA_TARGET_LUN* node)
{
    node->PortHandle = TSLY_FC_PRVDR_PortHandleOf(view);
    node->FCTargetHandle = TargetHandleOf(target);
    const uint16_t number = lun->LunID;
    node->LunHandle = number;
    if (IsNvme(target)) {
        PrvdrPut(node->LunID, "N/A");
        std::snprintf(node->NSID, sizeof(node->NSID), "%u", number);
    } else {
        std::snprintf(node->LunID, sizeof(node->LunID), "%u", number);
        PrvdrPut(node->NSID, "N/A");
    }
    const uint8_t* inquiry = lun->LunInquiryData;
    // The low five bits of inquiry byte 0 are the device type; the upper three hold the peripheral
    // qualifier and are masked off, so 0x2C gives 12.
    const uint8_t deviceType = inquiry[0] & 0x1F;
    PrvdrPut(node->DeviceType, DeviceTypeText(deviceType));
    node->BlockCount = lun->LunLastLba;
    node->BytesPerBlock = lun->LunBlockSize;
    // The cast makes block sizes of 0x80000000 and above negative, which the size text reports as
    // "Unknown".
    TSLY_FC_PRVDR_GetLunSizeText(deviceType, node->BlockCount, static_cast<int32_t>(node->BytesPerBlock), node->Size,
                                 sizeof(node->Size));
    PutBytes(node->LunVendorID, reinterpret_cast<const char*>(inquiry + 8), 8);
    PutBytes(node->LunProductID, reinterpret_cast<const char*>(inquiry + 16), 16);
    // Chosen by the LUN's own flag, not by the target's NVMe flag used above.
    if ((lun->LunFlags & 1) != 0)
        PutBytes(node->LunRevision, lun->NvmeLunRevision, sizeof(lun->NvmeLunRevision));
    else
        PutBytes(node->LunRevision, reinterpret_cast<const char*>(inquiry + 32), 4);
    PrvdrCopyText(node->LunOSSDeviceName, sizeof(node->LunOSSDeviceName), lun->LunOSDeviceName,
                  sizeof(lun->LunOSDeviceName));
    const uint32_t length = lun->LunWwulnLength < sizeof(lun->LunWwuln) ? lun->LunWwulnLength : sizeof(lun->LunWwuln);
    // Appends one byte as two hex digits, with a colon except after the last: 60 05 07 becomes
    // "60:05:07". snprintf gets only the space left, so a full field cuts the text but keeps its
    // terminator. A length of 0 leaves the text as it was.
    for (uint32_t i = 0; i < length; ++i) {
        const size_t used = std::strlen(node->WWULN);
        std::snprintf(node->WWULN + used, sizeof(node->WWULN) - used, i + 1 < length ? "%02x:" : "%02x",
                      lun->LunWwuln[i]);
    }
    // Two cases read "N/A": a virtual port's LUN with no identifier, and a LUN of an NVMe target
    // whose raw type is 0, where even an identifier built above is replaced.
    if ((node->WWULN[0] == '\0' && PrvdrIsVirtualPort(view)) || (IsNvme(target) && target->TargetType == 0))
        PrvdrPut(node->WWULN, "N/A");
}

// Lists the targets of the entries, one node per record that passes the flag test. The callback
// returns false only when a node cannot be allocated; made counts nodes after they are filled.
uint32_t TSLY_FC_PRVDR_GetTargetList(uint32_t, VNTR_ZELTA_TARGET** list, uint32_t* count)
{
    return PrvdrBuildOverEntries(list, count, [](ProtocolEntry* e, ZELTAHXLDevice* copy,
                                                 PrvdrChain<VNTR_ZELTA_TARGET>& chain, uint32_t& made) {
        std::memcpy(copy, &e->Device, sizeof(ZELTAHXLDevice));
        if (!PrvdrIsVirtualPort(copy))
            zelta_call::UpdatePortProperty(copy);
        uint32_t index = 0;
        for (ZELTATargetRecord* target = copy->TargetList.First; target != nullptr; target = target->Next, ++index) {
            // Records without bit 1 of the agent flags get no node, yet the loop step still raises
            // index. It must stay the position in the full list, because the library calls and
            // TargetAt use it that way.
            if ((target->TargetAgentFlags & 2) == 0)
                continue;
            VNTR_ZELTA_TARGET* node = chain.Append();
            if (node == nullptr) {
                TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "VNTR_ZELTA_TARGET Memory Allocation Failed");
                return false;
            }
            // A virtual port's targets are refreshed before they are read; the refresh may
            // rebuild the copy's list, so it is walked again to the same index.
            if (PrvdrIsVirtualPort(copy)) {
                zelta_call::UpdateDiscTargetProperty(copy, static_cast<uint16_t>(index));
                target = TargetAt(copy, index);
                if (target == nullptr)
                    break;
            }
            TSLY_FC_PRVDR_FillTargetNode(copy, index, target, node);
            ++made;
        }
        return true;
    });
}

// One node for each LUN, so a target without LUNs adds nothing. The agent-flag test of the target
// list is not made here, so LUNs may appear whose target is absent from that list.
uint32_t TSLY_FC_PRVDR_GetTargetLUNList(uint32_t, VNTR_ZELTA_TARGET_LUN** list, uint32_t* count)
{
    return PrvdrBuildOverEntries(list, count, [](ProtocolEntry* e, ZELTAHXLDevice* copy,
                                                 PrvdrChain<VNTR_ZELTA_TARGET_LUN>& chain, uint32_t& made) {
        std::memcpy(copy, &e->Device, sizeof(ZELTAHXLDevice));
        uint32_t index = 0;
        for (ZELTATargetRecord* target = copy->TargetList.First; target != nullptr; target = target->Next, ++index) {
            if (PrvdrIsVirtualPort(copy))
                zelta_call::UpdateDiscTargetProperty(copy, static_cast<uint16_t>(index));
            for (ZELTALunRecord* lun = target->LunList.First; lun != nullptr; lun = lun->Next) {
                VNTR_ZELTA_TARGET_LUN* node = chain.Append();
                if (node == nullptr) {
                    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: VNTR_ZELTA_TARGET_LUN  - Memory Allocation Failed",
                                             "TSLY_FC_PRVDR_GetTargetLUNList", __LINE__);
                    return false;
                }
                TSLY_FC_PRVDR_FillLunNode(copy, target, lun, node);
                ++made;
            }
        }
        return true;
    });
}

// One node for each physical port whose counters could be read. Virtual ports and ports with a
// failed refresh return true without a node, so only a failed allocation ends in false.
uint32_t TSLY_FC_PRVDR_GetPortStatList(uint32_t, VNTR_ZELTA_PORT_STAT** list, uint32_t* count)
{
    return PrvdrBuildOverEntries(list, count, [](ProtocolEntry* e, ZELTAHXLDevice* copy,
                                                 PrvdrChain<VNTR_ZELTA_PORT_STAT>& chain, uint32_t& made) {
        if (PrvdrIsVirtualPort(&e->Device))
            return true;
        std::memcpy(copy, &e->Device, sizeof(ZELTAHXLDevice));
        // The copy shares the tree's target list; drop it so that whatever list the refresh
        // leaves behind is the refresh's own copy, and give that back at once.
        std::memset(&copy->TargetList, 0, sizeof(copy->TargetList));
        const uint32_t status = ZELTA_RefreshDeviceStats(copy);
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d>: ZELTA_RefreshDeviceStats status = %u",
                                 "TSLY_FC_PRVDR_GetPortStatList", __LINE__, status);
        // Done before the status is looked at, so the list is given back after a failed refresh
        // too. The counters read below lie in the copy itself, not in the list.
        ZELTA_FreeDeviceViewTargetList(copy);
        // A port whose counters could not be read has no statistics to show.
        if (status != 0)
            return true;
        VNTR_ZELTA_PORT_STAT* node = chain.Append();
        if (node == nullptr)
            return false;
        const HXLStatistics& stats = copy->DeviceStatistics;
        node->PhyPortHandle = TSLY_FC_PRVDR_PhyPortHandleOf(copy);
        std::memcpy(node->NodeName, copy->DeviceNodeProperty.WWNN, 8);
        std::memcpy(node->PortName, copy->DevicePortProperty.WWPN, 8);
        std::memcpy(node->PortID, copy->DevicePortProperty.PortId, 3);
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
        return true;
    });
}

// The three lists are chains of different node types, so a list must go back through the function
// for its own type.
void TSLY_FC_PRVDR_FreeTargetList(VNTR_ZELTA_TARGET* list) { PrvdrChain<VNTR_ZELTA_TARGET>::Free(list); }
void TSLY_FC_PRVDR_FreeTargetLUNList(VNTR_ZELTA_TARGET_LUN* list) { PrvdrChain<VNTR_ZELTA_TARGET_LUN>::Free(list); }
void TSLY_FC_PRVDR_FreePortStatList(VNTR_ZELTA_PORT_STAT* list) { PrvdrChain<VNTR_ZELTA_PORT_STAT>::Free(list); }
