// The class VantorFC_Port_Target: one instance per FC target each port (physical or virtual) sees,
// with references to its LUNs or NVMe namespaces, its link counters and the link speed used
// towards it.
#include <cstdio>
#include <cstring>

#include "core/ClassHandlers.h"
#include "core/Operations.h"
#include "core/ProviderLists.h"
#include "core/StatusMessages.h"
#include "schema.h"

// Publishes the targets seen by each port and answers the methods that act on one of them.
// Enumeration and single lookup share the kTargets table, whose callback fills an instance from a
// list node and makes a further query for the LUNs and namespaces. The methods take another path:
// KeyOf extracts the port and target handles, Ends decides whether to go on, then the adapter
// library is queried and the answer is posted as an output instance. A library failure after that
// point travels in MIReturn and the message text, so the caller still receives an output. Lists
// obtained from the library are freed here once their nodes have been read.
TSLY_OWN_REFUSALS_CLASS_HANDLERS(VantorFC_Port_Target)

namespace {

using Self = VantorFC_Port_Target;

// The references and names of a target's LUNs and of its namespaces (which follow the LUNs in
// the list), or one placeholder pair each; false when the list cannot be built.
struct LunTexts {
    // Info and list vectors are parallel: lunInfo[i] and lunList[i] describe the same LUN, and the
    // namespace pair works the same way. Whatever adds to one must add to its partner.
    std::vector<std::u16string> lunInfo, lunList, namespaceInfo, namespaceList;
};

// Splits one linked list into two groups by position. With luns = 2 and namespaces = 1, nodes 0
// and 1 go to the LUN vectors and node 2 to the namespace vectors. On a false return the vectors
// are still empty, without placeholders, so the caller must not publish them.
bool TargetLuns(uint32_t host, const VNTR_ZELTA_TARGET& target, LunTexts* out) {
    VNTR_ZELTA_TARGET_LUN* list = nullptr;
    uint32_t luns = 0, namespaces = 0;
    if (TSLY_FC_PRVDR_GetTargetLunListToTarget(host, target.PortHandle, target.FCTargetHandle, &list, &luns,
                                               &namespaces) != 0)
        return false;
    {
        // The guard captures the list variable by reference and lives only in this inner block.
        // The nodes are needed just for the loop, which copies what it uses into strings, so
        // nothing points into the list after the block.
        const TSLY_OnExit release([&] { TSLY_FC_PRVDR_FreeTargetLUNList(list); });
        uint32_t k = 0;
        // Two conditions end the walk, the end of the chain and the reported total, so neither a
        // short chain nor extra nodes are read past.
        for (const VNTR_ZELTA_TARGET_LUN* node = list; node != nullptr && k < luns + namespaces;
             node = node->next, ++k) {
            // The one flag selects both target vectors and the prefix, which keeps each reference
            // and its name at the same index. Handle 5 becomes "LUN_5" in the first group and
            // "NSID_5" in the second.
            const bool lun = k < luns;
            (lun ? out->lunInfo : out->namespaceInfo)
                .push_back(TSLY_LunReference(host, target.PortHandle, target.FCTargetHandle, node->LunHandle));
            (lun ? out->lunList : out->namespaceList)
                .push_back(TSLY_FC_PRVDR_ToWide(((lun ? "LUN_" : "NSID_") + std::to_string(node->LunHandle)).c_str()));
        }
    }
    // Placeholders are added per group, so a target with namespaces but no LUNs gets its real
    // namespaces beside one "no LUN" pair. Both vectors of a pair grow together, hence testing one
    // of them is enough.
    if (out->lunInfo.empty()) {
        out->lunInfo.push_back(kTslyNoLun);
        out->lunList.push_back(kTslyNoHandle);
    }
    if (out->namespaceInfo.empty()) {
        out->namespaceInfo.push_back(kTslyNoNamespace);
        out->namespaceList.push_back(kTslyNoHandle);
    }
    return true;
}

}  // namespace

// Keys and numbers, the identity texts, the LUN and namespace references, then the states; the
// first setting that fails ends the fill.
MI_Result Fill_VNTR_FCTargetInfo(Self* instance, const VNTR_ZELTA_TARGET* node, uint32_t host) {
    // The fill object collects the outcome of the chained settings, and TSLY_SET wraps each setter
    // that is passed to it. The same object is used for the whole function, so a failure in an
    // early block is still known at the end.
    TSLY_Fill<Self> fill(instance);
    fill.value(TSLY_SET(VantorFC_Port_Target_Set_HostHandle), host)
        .value(TSLY_SET(VantorFC_Port_Target_Set_PortHandle), node->PortHandle)
        .value(TSLY_SET(VantorFC_Port_Target_Set_TargetHandle), node->FCTargetHandle)
        .value(TSLY_SET(VantorFC_Port_Target_Set_TargetID), node->TargetID)
        .value(TSLY_SET(VantorFC_Port_Target_Set_Path), node->Path)
        .value(TSLY_SET(VantorFC_Port_Target_Set_DeviceID), node->DeviceID)
        .value(TSLY_SET(VantorFC_Port_Target_Set_TargetType), node->TargetType)
        .text(TSLY_SET(VantorFC_Port_Target_Set_NodeWWN), TSLY_WwnText(node->NodeWWN))
        .text(TSLY_SET(VantorFC_Port_Target_Set_PortWWN), TSLY_WwnText(node->PortWWN))
        .text(TSLY_SET(VantorFC_Port_Target_Set_TargetVendorID), node->TargetVendorID)
        .text(TSLY_SET(VantorFC_Port_Target_Set_TargetProductID), node->TargetProductID)
        .text(TSLY_SET(VantorFC_Port_Target_Set_TargetRevision), node->TargetRevision)
        .text(TSLY_SET(VantorFC_Port_Target_Set_SerialNumber), node->SerialNumber)
        .text(TSLY_SET(VantorFC_Port_Target_Set_PortID), TSLY_PortIdText(node->PortID))
        .text(TSLY_SET(VantorFC_Port_Target_Set_CongestionCurrentState), node->CongestionCurrentState)
        .value(TSLY_SET(VantorFC_Port_Target_Set_TargetBaseLunNumber), node->TargetBaseLunNumber);
    // Leaving here avoids the extra LUN query for an instance that has already failed.
    if (!fill.ok()) return fill.result();
    LunTexts luns;
    // A failed LUN query does not fail the target: the four array properties are skipped and the
    // remaining states are still set. An empty but successful query is different, as it publishes
    // the placeholders.
    if (TargetLuns(host, *node, &luns))
        fill.texts(TSLY_SET(VantorFC_Port_Target_Set_LunInfo), luns.lunInfo)
            .texts(TSLY_SET(VantorFC_Port_Target_Set_LunList), luns.lunList)
            .texts(TSLY_SET(VantorFC_Port_Target_Set_NamespaceInfo), luns.namespaceInfo)
            .texts(TSLY_SET(VantorFC_Port_Target_Set_NamespaceList), luns.namespaceList);
    // These states are handed over as the node's own text fields, without conversion, unlike the
    // names and port ID above.
    fill.text(TSLY_SET(VantorFC_Port_Target_Set_StorageControllerID), node->StorageControllerID)
        .text(TSLY_SET(VantorFC_Port_Target_Set_StorageNQN), node->StorageNQN)
        .text(TSLY_SET(VantorFC_Port_Target_Set_RemoteType), node->RemoteType)
        .text(TSLY_SET(VantorFC_Port_Target_Set_SessionState), node->SessionState)
        .text(TSLY_SET(VantorFC_Port_Target_Set_SecureMode), node->SecureMode)
        .text(TSLY_SET(VantorFC_Port_Target_Set_RekeyCount), node->RekeyCount)
        .text(TSLY_SET(VantorFC_Port_Target_Set_Status), node->Status)
        .text(TSLY_SET(VantorFC_Port_Target_Set_LinkStatus), node->LinkStatus)
        .text(TSLY_SET(VantorFC_Port_Target_Set_VirtualLane), node->VirtualLane)
        .text(TSLY_SET(VantorFC_Port_Target_Set_IOThrottling), node->IOThrottling);
    return fill.result();
}

namespace {

// Joins the target list's getter and free function with the fill, for use by both enumeration and
// single lookup. Entries are positional, so a new one must go in the place TSLY_ClassList expects.
// The fill lambda reorders its arguments, because the callback receives host before node.
const TSLY_ClassList<Self, VNTR_ZELTA_TARGET> kTargets = {
    &VantorFC_Port_Target_rtti,
    TSLY_ClassFamily::List,
    [](VNTR_ZELTA_TARGET** list, uint32_t* count) { return TSLY_FC_PRVDR_GetTargetList(0, list, count); },
    TSLY_FC_PRVDR_FreeTargetList,
    [](Self* instance, uint32_t host, const VNTR_ZELTA_TARGET* node) { return Fill_VNTR_FCTargetInfo(instance, node, host); },
    "TSLY_FC_PRVDR_GetTargetList Failed.",
    true,
    MI_RESULT_FAILED,
};

// The target a method works on: both handles must be named, else nothing is called.
struct TargetKey {
    // Zero handles are just defaults and do not signal a missing key. Code has to test this flag,
    // because a request may name a handle whose value is 0.
    bool named = false;
    uint64_t port = 0;
    uint32_t target = 0;
};

// Reads the keys of the request without touching the adapter. HostHandle is not part of the test,
// so a method can run without it; the single lookup checks it separately.
TargetKey KeyOf(const Self* instanceName) {
    TargetKey key;
    // The null test must stay first: the && chain stops there, before any member of the instance
    // is read. Having only one of the two handles counts as having none.
    key.named = instanceName != nullptr && instanceName->PortHandle.exists && instanceName->TargetHandle.exists;
    if (key.named) {
        key.port = instanceName->PortHandle.value;
        key.target = instanceName->TargetHandle.value;
    }
    return key;
}

// Ends a method that lacks a key (posting INVALID_PARAMETER), or whose unload refusal failed
// when the method stops on that.
bool Ends(MI_Context* context, const char* handler, const TargetKey& key, bool stopsOnRefusal = true) {
    // The key test precedes the unload check, so a request without keys is answered with
    // INVALID_PARAMETER whatever the unload state. The result has been posted when true is
    // returned, and the caller must return at once without posting another.
    if (!key.named) {
        // The line number logged is the one in this helper, the same for each calling method; the
        // handler name is what tells the methods apart in the log.
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: PortHandle or TargetHandle missing.", handler, __LINE__);
        MI_PostResult(context, MI_RESULT_INVALID_PARAMETER);
        return true;
    }
    // stopsOnRefusal is passed through, so the caller decides whether a failed refusal ends its
    // method. The link speed methods and GetTargetStats keep the default true, the two USCM
    // methods pass false.
    return TSLY_RefusedUnload(context, handler, stopsOnRefusal);
}

}  // namespace

extern "C" void MI_CALL VantorFC_Port_Target_EnumerateInstances(VantorFC_Port_Target_Self*, MI_Context* context,
                                                                const MI_Char*, const MI_Char*, const MI_PropertySet*,
                                                                MI_Boolean, const MI_Filter*) {
    // The table does the class-specific work; the string is the handler name given to the shared
    // enumeration code.
    TSLY_EnumerateInstances(context, kTargets, "VantorFC_Port_Target_EnumerateInstances");
}

// The target seen through the port the keys name: a target that several ports see is one
// instance per port.
extern "C" void MI_CALL VantorFC_Port_Target_GetInstance(VantorFC_Port_Target_Self*, MI_Context* context,
                                                         const MI_Char*, const MI_Char*, const Self* instanceName,
                                                         const MI_PropertySet*) {
    // Lookup needs all three keys, one more than the methods do. The order of the tests protects
    // the HostHandle access from a null instance, and the same flag later guards reading its
    // value.
    const bool keys = instanceName != nullptr && instanceName->HostHandle.exists && KeyOf(instanceName).named;
    const TargetKey key = KeyOf(instanceName);
    // With a key missing, the helper receives false and a host of 0, so the flag has to be what
    // tells it the request is incomplete. The predicate compares target and port together, because
    // matching the target handle alone could pick the same target under another port.
    TSLY_GetInstance(
        context, kTargets, keys, keys ? instanceName->HostHandle.value : 0,
        [key](const VNTR_ZELTA_TARGET& node) {
            return node.FCTargetHandle == key.target && node.PortHandle == key.port;
        },
        "VantorFC_Port_Target_GetInstance");
}

// Asks the library for the speed as text and returns it together with the status. The output is
// built whether or not the query succeeded.
extern "C" void MI_CALL VantorFC_Port_Target_Invoke_GetLinkSpeed(VantorFC_Port_Target_Self*, MI_Context* context,
                                                                 const MI_Char*, const MI_Char*, const MI_Char*,
                                                                 const Self* instanceName,
                                                                 const VantorFC_Port_Target_GetLinkSpeed*) {
    using Out = VantorFC_Port_Target_GetLinkSpeed;
    TSLY_MethodScope scope(__func__);
    const TargetKey key = KeyOf(instanceName);
    if (Ends(context, __func__, key)) return;
    // Zeroing the buffer means that a query which writes nothing gives an empty LinkSpeed instead
    // of stray bytes.
    char speed[32] = {};
    const uint32_t status = TSLY_FC_PRVDR_GetTargetLinkSpeed(0, key.port, key.target, speed);
    TSLY_AnswerMethod<Out>(context, &VantorFC_Port_Target_GetLinkSpeed_rtti, [&](TSLY_Fill<Out>& fill) {
        // Reading at most 31 of the 32 bytes keeps the string inside the buffer even if no
        // terminator was written. ResultMessage is the text for the same status that goes out as
        // the number in MIReturn.
        fill.text(TSLY_SET(VantorFC_Port_Target_GetLinkSpeed_Set_ResultMessage), TSLY_StatusText(status))
            .text(TSLY_SET(VantorFC_Port_Target_GetLinkSpeed_Set_LinkSpeed), std::string(speed, strnlen(speed, 31)))
            .value(TSLY_SET(VantorFC_Port_Target_GetLinkSpeed_Set_MIReturn), status);
    });
}

// Changes the speed only after reading the current one and finding it different. There are three
// outcomes: the read fails and its status is returned, the speeds match and kPrvdrBadInput is
// returned, or the update runs and its status is returned.
extern "C" void MI_CALL VantorFC_Port_Target_Invoke_UpdateLinkSpeed(VantorFC_Port_Target_Self*, MI_Context* context,
                                                                    const MI_Char*, const MI_Char*, const MI_Char*,
                                                                    const Self* instanceName,
                                                                    const VantorFC_Port_Target_UpdateLinkSpeed* in) {
    using Out = VantorFC_Port_Target_UpdateLinkSpeed;
    // The one status for which an empty message is not replaced by the general status text.
    constexpr uint32_t kSpeedNotSupported = 142;
    TSLY_MethodScope scope(__func__);
    const TargetKey key = KeyOf(instanceName);
    if (Ends(context, __func__, key)) return;
    // A missing input object or an unset LinkSpeed counts as 0, and this 0 then goes through the
    // same comparison and update as a value that was sent.
    const uint16_t wanted = in != nullptr && in->LinkSpeed.exists ? in->LinkSpeed.value : 0;
    char current[32] = {}, requested[32] = {}, message[128] = {};
    // The update depends on this read: if it fails, neither the comparison nor the update is
    // attempted, and the failure status goes straight to the message step.
    uint32_t status = TSLY_FC_PRVDR_GetTargetLinkSpeed(0, key.port, key.target, current);
    if (status == kPrvdrSuccess) {
        // The current speed arrives as text and the wanted one as a number, so the number is
        // turned into the library's text form before the two can be compared. The comparison is
        // exact, including case and spacing.
        TSLY_FC_PRVDR_GetLinkSpeedString(wanted, requested);
        if (std::strcmp(current, requested) == 0) {
            // Asking for the speed already in use is reported as bad input, and the adapter is not
            // called to change anything.
            status = kPrvdrBadInput;
            // The limit of 127 leaves one byte of the 128 for the terminator. As this message is
            // not empty, the fallback below leaves it alone.
            TSLY_FC_PRVDR_FormatString(message, sizeof message, 127,
                                       "Error !! Input Link Speed '%s' is same as current Link Speed.", requested);
        } else {
            status = TSLY_FC_PRVDR_UpdateTargetLinkSpeed(0, key.port, key.target, wanted, message);
        }
    }
    // Supplies text only where none exists yet. If the initial read fails, message is still empty
    // and receives the status text; if the update wrote its own message, that one is kept. With
    // status 142 and no message, ResultMessage goes out empty.
    if (message[0] == '\0' && status != kSpeedNotSupported)
        TSLY_FC_PRVDR_FormatString(message, sizeof message, 127, "%s", TSLY_StatusText(status).c_str());
    TSLY_AnswerMethod<Out>(context, &VantorFC_Port_Target_UpdateLinkSpeed_rtti, [&](TSLY_Fill<Out>& fill) {
        fill.text(TSLY_SET(VantorFC_Port_Target_UpdateLinkSpeed_Set_ResultMessage), message)
            .value(TSLY_SET(VantorFC_Port_Target_UpdateLinkSpeed_Set_MIReturn), status);
    });
}

extern "C" void MI_CALL VantorFC_Port_Target_Invoke_GetTargetStats(VantorFC_Port_Target_Self*, MI_Context* context,
                                                                   const MI_Char*, const MI_Char*, const MI_Char*,
                                                                   const Self* instanceName,
                                                                   const VantorFC_Port_Target_GetTargetStats*) {
    using Out = VantorFC_Port_Target_GetTargetStats;
    TSLY_MethodScope scope(__func__);
    const TargetKey key = KeyOf(instanceName);
    if (Ends(context, __func__, key)) return;
    // The structure starts zeroed because the output is filled from it even when the query fails;
    // fields the library did not write then show as zeros, and MIReturn tells the caller whether
    // the numbers count.
    VNTR_ZELTA_TARGET_STATS stats{};
    const uint32_t status = TSLY_FC_PRVDR_GetTargetStats(0, key.port, key.target, &stats);
    // The lambda reads stats and status by reference from this frame, so both are declared outside
    // it and filled before the call.
    TSLY_AnswerMethod<Out>(context, &VantorFC_Port_Target_GetTargetStats_rtti, [&](TSLY_Fill<Out>& fill) {
        fill.text(TSLY_SET(VantorFC_Port_Target_GetTargetStats_Set_ResultMessage), TSLY_StatusText(status))
            .text(TSLY_SET(VantorFC_Port_Target_GetTargetStats_Set_NodeName), TSLY_WwnText(stats.NodeName))
            .text(TSLY_SET(VantorFC_Port_Target_GetTargetStats_Set_PortName), TSLY_WwnText(stats.PortName))
            .text(TSLY_SET(VantorFC_Port_Target_GetTargetStats_Set_PortID), TSLY_PortIdText(stats.PortID))
            .value(TSLY_SET(VantorFC_Port_Target_GetTargetStats_Set_MIReturn), status)
            .value(TSLY_SET(VantorFC_Port_Target_GetTargetStats_Set_TargetNumber), stats.TargetNumber)
            .value(TSLY_SET(VantorFC_Port_Target_GetTargetStats_Set_LinkFailureCount), stats.LinkFailureCount)
            .value(TSLY_SET(VantorFC_Port_Target_GetTargetStats_Set_LossOfSyncCount), stats.LossOfSyncCount)
            .value(TSLY_SET(VantorFC_Port_Target_GetTargetStats_Set_LossOfSignalCount), stats.LossOfSignalCount)
            .value(TSLY_SET(VantorFC_Port_Target_GetTargetStats_Set_PrimitiveSequenceProtocolErrorCount),
                   stats.PrimitiveSequenceProtocolErrorCount)
            .value(TSLY_SET(VantorFC_Port_Target_GetTargetStats_Set_InvalidTransmissionWordCount),
                   stats.InvalidTransmissionWordCount)
            .value(TSLY_SET(VantorFC_Port_Target_GetTargetStats_Set_InvalidCRCCount), stats.InvalidCRCCount);
    });
}

extern "C" void MI_CALL VantorFC_Port_Target_Invoke_GetTargetUSCMCheck(
    VantorFC_Port_Target_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,
    const Self* instanceName, const VantorFC_Port_Target_GetTargetUSCMCheck*) {
    using Out = VantorFC_Port_Target_GetTargetUSCMCheck;
    TSLY_MethodScope scope(__func__);
    const TargetKey key = KeyOf(instanceName);
    // Passing false lets the method continue where a failed unload refusal would stop the link
    // speed methods. A missing key still ends it.
    if (Ends(context, __func__, key, false)) return;
    // Zeroed for the same reason as in GetTargetStats: names and states are published from it
    // whatever the status turns out to be.
    VNTR_ZELTA_TARGET_USCM_CHECK check{};
    const uint32_t status = TSLY_FC_PRVDR_GetTargetUSCMCheck(0, key.port, key.target, &check);
    // The states and event counts are passed on as text from the structure. Status appears twice,
    // as the number in MIReturn and as its text in ResultMessage.
    TSLY_AnswerMethod<Out>(context, &VantorFC_Port_Target_GetTargetUSCMCheck_rtti, [&](TSLY_Fill<Out>& fill) {
        fill.text(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMCheck_Set_PortName), TSLY_WwnText(check.PortName))
            .text(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMCheck_Set_NodeName), TSLY_WwnText(check.NodeName))
            .text(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMCheck_Set_PortID), TSLY_PortIdText(check.PortID))
            .text(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMCheck_Set_CongestionCurrentState), check.CurrentState)
            .text(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMCheck_Set_LinkIntegrityEvents), check.LinkIntegrityEvents)
            .text(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMCheck_Set_VirtualLane), check.VirtualLane)
            .text(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMCheck_Set_IOThrottling), check.IOThrottling)
            .text(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMCheck_Set_SecondsSinceLastEvent), check.SecondsSinceLastEvent)
            .value(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMCheck_Set_MIReturn), status)
            .text(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMCheck_Set_ResultMessage), TSLY_StatusText(status));
    });
}

namespace {

using UscmStats = VantorFC_Port_Target_GetTargetUSCMStats;
using T = VNTR_ZELTA_TARGET_USCM_STATS;

// The statistics' counters in parameter order, with the node field each shows.
const struct {
    // The setters take text, not numbers, which is what allows "N/A" to be published in place of a
    // counter.
    TSLY_NamedSet<MI_Result (*)(UscmStats*, const MI_Char*)> set;
    // A pointer to member, so one loop can read a different field per row with node->*field. It
    // fits only uint64_t members; a counter of another type needs different handling. The names
    // need not agree: CongestionClearCount, for example, is read from PeerCongestionClearCount.
    uint64_t T::*field;
} kTargetCounters[] = {
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_ClearedCongestionCount), &T::ClearedCongestionCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_ThrottledUpCount), &T::ThrottledUpCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_ThrottledDownCount), &T::ThrottledDownCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_BottomOutCount), &T::BottomOutCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_ReturnedBusyCount), &T::ReturnedBusyCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_LinkFailureCount), &T::LinkFailureCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_LinkUnknownEvent), &T::LinkUnknownEvent},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_LossOfSyncCount), &T::LossOfSyncCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_LossOfSignalCount), &T::LossOfSignalCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_LinkDeviceSpecificEvent), &T::LinkDeviceSpecificEvent},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_PrimitiveSeqProtocolErrorCount), &T::PrimitiveSeqProtocolErrorCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_InvalidTransmissionWordCount), &T::InvalidTransmissionWordCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_InvalidCRCCount), &T::InvalidCRCCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_LinkUncorrectableFECCount), &T::LinkUncorrectableFECCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_CongestionClearCount), &T::PeerCongestionClearCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_CongestionLostCreditCount), &T::PeerCongestionLostCreditCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_CongestionCreditStallCount), &T::PeerCongestionCreditStallCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_CongestionOversubscriptionCount),
     &T::PeerCongestionOversubscriptionCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_CongestionDeviceSpecificCount), &T::PeerCongestionDeviceSpecificCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_PUNCount), &T::PUNCount},
    {TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_PUNClearCount), &T::PUNClearCount},
};

// Joins the three port ID bytes, highest first, into a 24-bit number comparable with a target
// handle. Bytes 01, 0A, 00 give 0x010A00, which is 68096. The pointer must refer to at least three
// bytes.
uint32_t HandleOfPortId(const uint8_t* id)
{
    return static_cast<uint32_t>(id[0]) << 16 | static_cast<uint32_t>(id[1]) << 8 | id[2];
}

}  // namespace

// The target's node of the statistics list when there is one; otherwise the check's names and
// status with "N/A" counters. A target the port does not see answers 139.
MI_Result Fill_Target_USCM_Stats(uint32_t, uint64_t port, UscmStats* out, const VNTR_ZELTA_TARGET_USCM_STATS* list,
                                 uint32_t target) {
    // The check is made first, because its status is kept unless a list exists without the target,
    // and its names are what remain when there is no list.
    VNTR_ZELTA_TARGET_USCM_CHECK check{};
    uint32_t status = TSLY_FC_PRVDR_GetTargetUSCMCheck(0, port, target, &check);
    std::string message = TSLY_StatusText(status);
    std::string nodeName = TSLY_WwnText(check.NodeName), portName = TSLY_WwnText(check.PortName),
                portId = TSLY_PortIdText(check.PortID), timeStamp = kTslyNotApplicable;
    // The walk stops at the first node whose port ID equals the target handle, or at null. An
    // empty list also leaves node null, which is why the next test looks at list as well.
    const VNTR_ZELTA_TARGET_USCM_STATS* node = list;
    while (node != nullptr && HandleOfPortId(node->PortID) != target) node = node->next;
    if (list != nullptr && node == nullptr) {
        // Here the list exists but lacks the target. The check's status, message and names are all
        // overwritten, so nothing from the check is shown beside the not-found status. The time
        // stamp keeps its initial "N/A".
        status = kPrvdrTargetNotFound;
        message = TSLY_StatusText(status);
        nodeName = portName = portId = kTslyNotApplicable;
    } else if (node != nullptr) {
        // Names now come from the matching node, while status and message stay those of the check
        // made above.
        nodeName = TSLY_WwnText(node->NodeName);
        portName = TSLY_WwnText(node->PortName);
        portId = TSLY_PortIdText(node->PortID);
        // The length is bounded by the size of the field, so a time stamp that fills it without a
        // terminator is still copied correctly.
        timeStamp.assign(node->TimeStamp, strnlen(node->TimeStamp, sizeof node->TimeStamp));
    }
    TSLY_Fill<UscmStats> fill(out);
    // ResultMessage carries the text for the status, whereas Message reads "Success" once a node
    // was found and otherwise repeats the same text.
    fill.text(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_ResultMessage), message)
        .text(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_Message), node != nullptr ? std::string("Success") : message)
        .text(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_NodeName), nodeName)
        .text(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_PortName), portName)
        .text(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_PortID), portId)
        .text(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_TimeStamp), timeStamp);
    // Every row is set in either case, so the caller gets the full set of counters: a found node
    // with a count of 7 gives "7", no node gives "N/A". A new counter needs only a new row in the
    // table.
    for (const auto& c : kTargetCounters)
        fill.text(c.set, node != nullptr ? std::to_string(node->*c.field) : std::string(kTslyNotApplicable));
    fill.value(TSLY_SET(VantorFC_Port_Target_GetTargetUSCMStats_Set_MIReturn), status);
    return fill.result();
}

extern "C" void MI_CALL VantorFC_Port_Target_Invoke_GetTargetUSCMStats(VantorFC_Port_Target_Self*, MI_Context* context,
                                                                       const MI_Char*, const MI_Char*, const MI_Char*,
                                                                       const Self* instanceName, const UscmStats*) {
    TSLY_MethodScope scope(__func__);
    const TargetKey key = KeyOf(instanceName);
    if (Ends(context, __func__, key, false)) return;
    VNTR_ZELTA_TARGET_USCM_STATS* list = nullptr;
    // The guard is set up before the list is fetched and captures the variable by reference, so it
    // frees whatever pointer the call below stores. It lasts until the method ends, after the
    // output has been filled from the nodes.
    const TSLY_OnExit freeList([&] { TSLY_FC_PRVDR_FreeTargetUSCMStatsList(list); });
    uint32_t count = 0;
    // Statistics are fetched for the whole port, not for one target; the fill picks out the target
    // by its port ID. The outcome is judged by the list pointer: if it stays null, the fill falls
    // back on the check.
    TSLY_FC_PRVDR_GetTargetUSCMStats(0, key.port, &list, &count);
    // The value returned from posting the output becomes the final result of the request, so a
    // failure there reaches the client, while the adapter status travels inside the output as
    // MIReturn.
    MI_PostResult(context, TSLY_PostMethodOutput<UscmStats>(context, &VantorFC_Port_Target_GetTargetUSCMStats_rtti,
                                                            [&](UscmStats& out) {
                                                                return Fill_Target_USCM_Stats(0, key.port, &out, list,
                                                                                              key.target);
                                                            }));
}
