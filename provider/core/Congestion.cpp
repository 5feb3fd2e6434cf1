// SAN congestion management of a physical port: its statistics and their reset, the decoded
// check of the port and of one of its targets, and the port's SCMR profile.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/DebugLog.h"
#include "core/Handlers.h"
#include "core/ListText.h"
#include "core/Operations.h"
#include "core/Predicates.h"
#include "core/ProviderLists.h"
#include "core/TreeWalk.h"
#include "core/ZeltaCalls.h"

namespace {

// The profile travels as bare bytes: index 0 is the disabled flag, 1 the control and 2 the policy.
// The code below uses these indexes directly, so the order is fixed.
constexpr uint32_t kProfileSize = 3;  // disabled flag, control, policy
constexpr uint8_t kControlDriver = 0, kControlNvram = 1;
constexpr uint32_t kNvmeTarget = 0x800;

using Port = TSLY_Resolved;

// The operations that take a host and a port handle go through here first and use device() only
// after a success status. Passing __func__ or the caller's name keeps the operation's own name
// with the request.
uint32_t Resolve(const char* operation, uint32_t host, uint64_t handle, Port* port)
{
    return TSLY_FC_PRVDR_ResolveForOperation(operation, host, handle, false, port);
}

// The refusals every profile and reset operation makes first: family, virtual port, feature.
uint32_t Refusal(const ZELTAHXLDevice* view)
{
    // The order decides which status is reported: a virtual port on an adapter outside the family
    // gets kPrvdrOptionUnsupported and not kPrvdrVirtualPort. Note the sense of the last test,
    // where 0 means the feature is supported.
    if (!TSLY_FC_PRVDR_InCongestionFamily(view))
        return kPrvdrOptionUnsupported;
    if (PrvdrIsVirtualPort(view))
        return kPrvdrVirtualPort;
    if (TSLY_FC_PRVDR_CheckFeatureSupport(view) != 0)
        return kPrvdrOptionUnsupported;
    return kPrvdrSuccess;
}

// The feature switch: a failing query's status, 503 when it is off.
uint32_t FeatureOn(ZELTAHXLDevice* view)
{
    // A failed query returns its own status, so a caller can tell it from a feature that is off.
    // Only the value 1 counts as on; 0 and anything above 1 give kPrvdrUscmDisabled.
    uint8_t enabled = 0;
    const uint32_t status = ZELTA_IsUSCMFeatureEnabled(view, &enabled);
    if (status != kPrvdrSuccess)
        return status;
    return enabled == 1 ? kPrvdrSuccess : kPrvdrUscmDisabled;
}

// The library's statistics list (the port's node first, then its targets'); freed by the holder.
struct StatisticsList {
    // The library fills this through its address. The destructor frees whatever was put there on
    // each way out of the function, including when the library reports a failure but still hands
    // over a list.
    ZELTA_SCMR_STATS* head = nullptr;
    StatisticsList() = default;
    // Copying is forbidden because two holders of one head would each free the same list.
    StatisticsList(const StatisticsList&) = delete;
    StatisticsList& operator=(const StatisticsList&) = delete;
    ~StatisticsList()
    {
        if (head != nullptr)
            ZELTA_FreeSCMRStatisticsList(head);
    }
};

template <size_t N, size_t M>
void CopyText(char (&to)[N], const char (&from)[M])
{
    // Takes the whole source if it is shorter than the target, and otherwise one character less
    // than the target, leaving room for a terminator. From 32 to 64 characters the limit is 32;
    // from 64 to 32 it is 31.
    PrvdrCopyText(to, N, from, static_cast<uint32_t>(M < N ? M : N - 1));
}

// The counters both records carry under the same names.
template <class Record>
void CopyCounters(Record* to, const ZELTA_SCMR_STATS& from)
{
    // A template, so that the port record and the target node can share it without a common base.
    // Fields only one of them has are copied by the caller: CongestionAlarm and CongestionWarning
    // for the port, PUNCount and PUNClearCount for a target.
    to->ClearedCongestionCount = from.ClearedCongestionCount;
    to->ThrottledUpCount = from.ThrottledUpCount;
    to->ThrottledDownCount = from.ThrottledDownCount;
    to->BottomOutCount = from.BottomOutCount;
    to->ReturnedBusyCount = from.ReturnedBusyCount;
    to->LinkFailureCount = from.LinkFailureCount;
    to->LinkUnknownEvent = from.LinkUnknownEvent;
    to->LossOfSyncCount = from.LossOfSyncCount;
    to->LossOfSignalCount = from.LossOfSignalCount;
    to->LinkDeviceSpecificEvent = from.LinkDeviceSpecificEvent;
    to->PrimitiveSeqProtocolErrorCount = from.PrimitiveSeqProtocolErrorCount;
    to->InvalidTransmissionWordCount = from.InvalidTransmissionWordCount;
    to->InvalidCRCCount = from.InvalidCRCCount;
    to->DeliveryFailureUnknownCount = from.DeliveryFailureUnknownCount;
    to->DeliveryTimeoutCount = from.DeliveryTimeoutCount;
    to->DeliveryUnableToRouteCount = from.DeliveryUnableToRouteCount;
    to->DeliveryFailureDeviceSpecificCount = from.DeliveryFailureDeviceSpecificCount;
    to->PeerCongestionClearCount = from.PeerCongestionClearCount;
    to->PeerCongestionLostCreditCount = from.PeerCongestionLostCreditCount;
    to->PeerCongestionCreditStallCount = from.PeerCongestionCreditStallCount;
    to->PeerCongestionOversubscriptionCount = from.PeerCongestionOversubscriptionCount;
    to->PeerCongestionDeviceSpecificCount = from.PeerCongestionDeviceSpecificCount;
    to->LinkUncorrectableFECCount = from.LinkUncorrectableFECCount;
}

// One node per target of the library's list (its first node, the port's, is skipped), in order;
// null when memory runs out.
VNTR_ZELTA_TARGET_USCM_STATS* PrepareTargetList(const ZELTA_SCMR_STATS* list, uint32_t* count)
{
    PrvdrChain<VNTR_ZELTA_TARGET_USCM_STATS> chain;
    *count = 0;
    // Starting at Next steps over the port's own node. An empty list, or one holding only that
    // node, runs the loop zero times and leaves the count at 0.
    for (const ZELTA_SCMR_STATS* from = list != nullptr ? list->Next : nullptr; from != nullptr; from = from->Next) {
        VNTR_ZELTA_TARGET_USCM_STATS* node = chain.Append();
        if (node == nullptr) {
            *count = 0;
            // The count was reset just before, so a caller never sees a number of targets beside a
            // null list.
            return nullptr;
        }
        PrvdrCopyText(node->Message, sizeof node->Message, from->Message, sizeof node->Message - 1);
        std::memcpy(node->NodeName, from->WWNN, 8);
        std::memcpy(node->PortName, from->WWPN, 8);
        std::memcpy(node->PortID, from->PortID, 3);
        CopyText(node->TimeStamp, from->TimeStamp);
        CopyCounters(node, *from);
        node->PUNCount = from->PUNCount;
        node->PUNClearCount = from->PUNClearCount;
        ++*count;
    }
    return chain.Release();
}

uint32_t TargetHandleOf(const ZELTATargetRecord* target)
{
    const uint8_t* id = target->DiscTargetProperty.PortId;
    // The three bytes are joined with the first one highest: 01 02 03 gives 0x010203, which is
    // 66051. The top byte of a handle is therefore 0 for each target, and a handle above 0xFFFFFF
    // matches none.
    return static_cast<uint32_t>(id[0]) << 16 | static_cast<uint32_t>(id[1]) << 8 | id[2];
}

const char* ControlText(uint8_t control)
{
    return control == kControlDriver ? "Driver_Settings" : control == kControlNvram ? "NVRAM" : "Unknown";
}

const char* PolicyText(uint8_t policy)
{
    static const char* const kPolicies[] = {"Monitor Only", "Conservative", "Moderate", "Aggressive", "Defensive"};
    // The bound must equal the length of the table. Policy 3 reads "Aggressive"; 5 and above read
    // "Unknown" and never reach the index.
    return policy < 5 ? kPolicies[policy] : "Unknown";
}

// Reads the profile, lets change edit it and writes it back.
template <typename Change>
uint32_t ChangeProfile(const char* operation, uint32_t host, uint64_t handle, Change change)
{
    Port p;
    uint32_t status = Resolve(operation, host, handle, &p);
    if (status != kPrvdrSuccess)
        return status;
    // The refusals come before the profile is read, so a port that fails them has its profile
    // neither fetched nor written.
    if ((status = Refusal(p.device())) != kPrvdrSuccess)
        return status;
    uint8_t profile[kProfileSize] = {};
    status = ZELTA_GetSCMRProfile(p.device(), profile);
    if (status != kPrvdrSuccess) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Failed to get SCMR profile", operation, __LINE__);
        return status;
    }
    // The edit works on the bytes just read, so those it leaves alone are written back with their
    // current values. It may touch only the kProfileSize bytes of this array.
    change(profile);
    return ZELTA_SetSCMRProfile(p.device(), profile);
}

}  // namespace

// Fills in the port's identity first and its counters last. A port that is refused, or whose
// feature is off, still comes back with its status, ID and names beside the error; a handle that
// cannot be resolved leaves the record untouched.
uint32_t TSLY_FC_PRVDR_GetPortUSCMStats(uint32_t host, uint64_t port, VNTR_ZELTA_PORT_USCM_STATS* stats)
{
    if (stats == nullptr)
        return kPrvdrBadInput;
    Port p;
    uint32_t status = Resolve(__func__, host, port, &p);
    if (status != kPrvdrSuccess)
        return status;
    ZELTAHXLDevice* view = p.device();
    GetPortStatus(view, stats->HBAStatus, sizeof stats->HBAStatus);
    PrvdrPut(stats->PortID, TSLY_PortIdText(view->DevicePortProperty.PortId).c_str());
    // Placeholders for the ways out below; the state and the time stamp are overwritten only when
    // the library hands over a list.
    PrvdrPut(stats->CongestionCurrentState, "N/A");
    std::memcpy(stats->PortName, view->DevicePortProperty.WWPN, 8);
    std::memcpy(stats->NodeName, view->DeviceNodeProperty.WWNN, 8);
    PrvdrPut(stats->TimeStamp, "N/A");
    if ((status = Refusal(view)) != kPrvdrSuccess)
        return status;
    if (!TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtV2Support(view))
        return kPrvdrDriverUnsupported;
    if ((status = FeatureOn(view)) != kPrvdrSuccess)
        return status;
    StatisticsList list;
    status = ZELTA_GetSCMRStatisticsList(view, &list.head);
    // The test is on the list and not on the status. Statistics that arrive with a failing status
    // are still copied, and that status is returned with them.
    if (list.head != nullptr) {
        const ZELTA_SCMR_STATS& own = *list.head;
        CopyCounters(stats, own);
        stats->CongestionAlarm = own.CongestionAlarm;
        stats->CongestionWarning = own.CongestionWarning;
        std::memcpy(stats->PortName, own.WWPN, 8);
        CopyText(stats->TimeStamp, own.TimeStamp);
        CopyText(stats->Message, own.Message);
        // The details function fills a whole port record, of which only the current state is
        // wanted. Its status is not looked at, so it has no effect on the result.
        VNTR_ZELTA_PHYPORT scratch{};
        TSLY_FC_PRVDR_GetPortUSCMStatsDetails(view, &scratch);
        CopyText(stats->CongestionCurrentState, scratch.CongestionCurrentState);
    }
    return status;
}

// Hands the caller a list of its own, to be released with TSLY_FC_PRVDR_FreeTargetUSCMStatsList.
// The outputs are cleared once they are known to be non-null, so each later failure leaves a null
// list and a count of 0.
uint32_t TSLY_FC_PRVDR_GetTargetUSCMStats(uint32_t host, uint64_t port, VNTR_ZELTA_TARGET_USCM_STATS** list,
                                          uint32_t* count)
{
    if (list == nullptr || count == nullptr)
        return kPrvdrBadInput;
    *list = nullptr;
    *count = 0;
    Port p;
    uint32_t status = Resolve(__func__, host, port, &p);
    if (status != kPrvdrSuccess)
        return status;
    if ((status = FeatureOn(p.device())) != kPrvdrSuccess)
        return status;
    // This list goes away when the function returns. The nodes given to the caller are copies and
    // outlive it.
    StatisticsList library;
    status = ZELTA_GetSCMRStatisticsList(p.device(), &library.head);
    if (library.head != nullptr)
        *list = PrepareTargetList(library.head, count);
    return status;
}

void TSLY_FC_PRVDR_FreeTargetUSCMStatsList(VNTR_ZELTA_TARGET_USCM_STATS* list)
{
    while (list != nullptr) {
        // The link has to be read before the node is freed. A null list is accepted and does
        // nothing.
        VNTR_ZELTA_TARGET_USCM_STATS* next = list->next;
        std::free(list);
        list = next;
    }
}

uint32_t TSLY_FC_PRVDR_ResetUSCMStatistics(uint32_t host, uint64_t port)
{
    Port p;
    uint32_t status = Resolve(__func__, host, port, &p);
    if (status != kPrvdrSuccess)
        return status;
    ZELTAHXLDevice* view = p.device();
    if ((status = Refusal(view)) != kPrvdrSuccess)
        return status;
    // The fabric is tested before the driver, so a port failing both reports
    // kPrvdrFabricUnsupported.
    if (TSLY_FC_PRVDR_CoreGetSanCongMgmtFabricConnectionMode(view) == 0)
        return kPrvdrFabricUnsupported;
    // Either level of driver support is enough for a reset, while reading the port's statistics
    // insists on the V2 test.
    if (!TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtV2Support(view) &&
        !TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtSupport(view))
        return kPrvdrDriverUnsupported;
    return ZELTA_SANCongMgmtResetStatistics(view);
}

uint32_t TSLY_FC_PRVDR_GetPortUSCMCheck(uint32_t host, uint64_t port, VNTR_ZELTA_PORT_USCM_CHECK* check)
{
    if (check == nullptr)
        return kPrvdrBadInput;
    Port p;
    const uint32_t resolved = Resolve(__func__, host, port, &p);
    if (resolved != kPrvdrSuccess)
        return resolved;
    ZELTAHXLDevice* view = p.device();
    // Refreshes the port's properties before anything is copied from them. The names, the port ID,
    // and the lane and throttling modes further down all come from the view, so moving this call
    // later would report older values.
    zelta_call::UpdatePortProperty(view);
    GetPortStatus(view, check->HBAStatus, sizeof check->HBAStatus);
    std::memcpy(check->PortName, view->DevicePortProperty.WWPN, 8);
    std::memcpy(check->NodeName, view->DeviceNodeProperty.WWNN, 8);
    std::memcpy(check->PortID, view->DevicePortProperty.PortId, 3);
    // Zeroed so that any text the details call does not fill is copied as an empty one. The
    // copying goes ahead whatever that call returns, and its status is handed back at the end.
    VNTR_ZELTA_PHYPORT scratch{};
    const uint32_t status = TSLY_FC_PRVDR_GetPortUSCMStatsDetails(view, &scratch);
    PrvdrCopyText(check->SecondsSinceLastEvent, sizeof check->SecondsSinceLastEvent, scratch.SecondsSinceLastEvent,
                  sizeof scratch.SecondsSinceLastEvent);
    PrvdrCopyText(check->CongestionCurrentState, sizeof check->CongestionCurrentState, scratch.CongestionCurrentState,
                  sizeof scratch.CongestionCurrentState);
    PrvdrCopyText(check->CongestionSeverity, sizeof check->CongestionSeverity, scratch.CongestionSeverity,
                  sizeof scratch.CongestionSeverity);
    PrvdrCopyText(check->FabricConnectionFlags, sizeof check->FabricConnectionFlags, scratch.FabricConnectionFlags,
                  sizeof scratch.FabricConnectionFlags);
    PrvdrCopyText(check->LinkIntegrityEvents, sizeof check->LinkIntegrityEvents, scratch.LinkIntegrityEvents,
                  sizeof scratch.LinkIntegrityEvents);
    PrvdrCopyText(check->DeliveryNotificationEvents, sizeof check->DeliveryNotificationEvents,
                  scratch.DeliveryNotificationEvents, sizeof scratch.DeliveryNotificationEvents);
    const HXLPortProperty& property = view->DevicePortProperty;
    if (TSLY_FC_PRVDR_IsTuroHBA(view))
        PrvdrPut(check->VirtualLane, property.ScmVirtualLaneMode == 1   ? "Operational"
                                     : property.ScmVirtualLaneMode == 2 ? "Non-Operational"
                                                                        : "Disabled");
    else
        PrvdrPut(check->VirtualLane, "N/A");
    // The top bit of the driver attributes decides how a mode that is neither 1 nor 2 is shown.
    // For mode 0 the text is "Disabled" with the bit set and "None" without it.
    const bool throttlingOffered = (view->DeviceDriverProperty.DriverAttributes & 0x80000000u) != 0;
    PrvdrPut(check->IOThrottling, property.ScmIOThrottling == 1   ? "None"
                                  : property.ScmIOThrottling == 2 ? "Active"
                                  : throttlingOffered             ? "Disabled"
                                                                  : "None");
    return status;
}

uint32_t TSLY_FC_PRVDR_GetTargetUSCMCheck(uint32_t host, uint64_t port, uint32_t target,
                                          VNTR_ZELTA_TARGET_USCM_CHECK* check)
{
    if (check == nullptr)
        return kPrvdrBadInput;
    Port p;
    const uint32_t resolved = Resolve(__func__, host, port, &p);
    if (resolved != kPrvdrSuccess)
        return resolved;
    // The search works on a private copy of each device view, so the refresh further down does not
    // write into the view held by the entry.
    PrvdrViewCopy copy;
    if (copy.view == nullptr)
        return kPrvdrNoMemory;
    // The port's own entry, then its virtual ports' entries that follow it.
    for (ProtocolEntry* e = p.entry; e != nullptr; e = e->Next) {
        if (!PrvdrCountsAsPort(e))
            continue;
        // A plain byte copy: the copy's target list at first points to the same records as the
        // entry's own list.
        std::memcpy(copy.view, &e->Device, sizeof(ZELTAHXLDevice));
        // Counts each record in the list, including those skipped below, because the refresh is
        // given a position in the full list. If the first target lacks the flag and the second one
        // matches, the index is 1 and not 0.
        uint32_t index = 0;
        for (ZELTATargetRecord* t = copy.view->TargetList.First; t != nullptr; t = t->Next, ++index) {
            // Bit value 2 of the flags must be set as well as the handle matching; a record
            // without it is passed over even if its port ID is the one asked for.
            if ((t->TargetAgentFlags & 2) == 0 || TargetHandleOf(t) != target)
                continue;
            zelta_call::UpdateDiscTargetProperty(copy.view, static_cast<uint16_t>(index));
            // The refresh may rebuild the copy's list: the target is found again at its position.
            ZELTATargetRecord* fresh = copy.view->TargetList.First;
            for (uint32_t k = 0; fresh != nullptr && k < index; ++k)
                fresh = fresh->Next;
            return TSLY_FC_PRVDR_GetTargetUSCMStatsDetails(copy.view, fresh != nullptr ? fresh : t, check);
        }
    }
    // No target of the port has that handle: an error, never a check of nothing.
    return kPrvdrTargetNotFound;
}

uint32_t TSLY_FC_PRVDR_GetPortUSCMProfile(uint32_t host, uint64_t port, VNTR_ZELTA_USCM_PROFILE* profile)
{
    if (profile == nullptr)
        return kPrvdrBadInput;
    Port p;
    uint32_t status = Resolve(__func__, host, port, &p);
    if (status != kPrvdrSuccess)
        return status;
    ZELTAHXLDevice* view = p.device();
    *profile = {};
    // The view is refreshed after the record is cleared and before the names and port ID are read
    // from it.
    zelta_call::UpdatePortProperty(view);
    GetPortStatus(view, profile->HBAStatus, sizeof profile->HBAStatus);
    PrvdrPut(profile->PortName, TSLY_WwnText(view->DevicePortProperty.WWPN).c_str());
    PrvdrPut(profile->NodeName, TSLY_WwnText(view->DeviceNodeProperty.WWNN).c_str());
    PrvdrPut(profile->PortID, TSLY_PortIdText(view->DevicePortProperty.PortId).c_str());
    // The outcome is kept and not returned at once, so that the remaining identity fields are
    // still filled. It is reported after Refusal, which means a refused port returns the refusal
    // even if its model could not be read either.
    const uint32_t described = zelta_call::GetFCAdapterDecription(view, profile->HBAModel, sizeof profile->HBAModel);
    // These three stay in the record if the port is refused or its profile cannot be read.
    PrvdrPut(profile->CongestionManagementStatus, "N/A");
    PrvdrPut(profile->CongestionProfileManagement, "N/A");
    PrvdrPut(profile->CongestionProfileActivation, "N/A");
    zelta_call::GetPortIndex(view, &profile->HBAPort);
    profile->HBAIntance = view->DeviceNumber;
    if ((status = Refusal(view)) != kPrvdrSuccess)
        return status;
    if (described != kPrvdrSuccess)
        return described;
    uint8_t bytes[kProfileSize] = {};
    if ((status = ZELTA_GetSCMRProfile(view, bytes)) != kPrvdrSuccess)
        return status;
    // A flag above 1 leaves the "N/A" set earlier. As an example, the bytes 0, 1, 2 give
    // "Enabled", "NVRAM" and "Moderate".
    if (bytes[0] <= 1)
        PrvdrPut(profile->CongestionManagementStatus, bytes[0] == 0 ? "Enabled" : "Disabled");
    PrvdrPut(profile->CongestionProfileManagement, ControlText(bytes[1]));
    PrvdrPut(profile->CongestionProfileActivation, PolicyText(bytes[2]));
    return kPrvdrSuccess;
}

uint32_t TSLY_FC_PRVDR_SetPortUSCMProfileManagement(uint32_t host, uint64_t port)
{
    // Changes the control byte alone, so the flag and the policy keep their values: 0, 1, 3
    // becomes 0, 0, 3.
    return ChangeProfile(__func__, host, port, [](uint8_t* profile) { profile[1] = kControlDriver; });
}

uint32_t TSLY_FC_PRVDR_SetPortUSCMProfileActivation(uint32_t host, uint64_t port, uint8_t policy)
{
    return ChangeProfile(__func__, host, port, [policy](uint8_t* profile) {
        // Choosing a policy also moves control to NVRAM in the same write. With policy 3, the
        // bytes 0, 0, 1 become 0, 1, 3, which TSLY_FC_PRVDR_GetPortUSCMProfile shows as "NVRAM"
        // and "Aggressive".
        profile[1] = kControlNvram;
        profile[2] = policy;
    });
}
