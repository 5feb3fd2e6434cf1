// The link status and read/write buffer result lists.
#include "core/ResultLists.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/DebugLog.h"
#include "core/Handlers.h"
#include "core/ProviderLists.h"
#include "core/TextHelpers.h"
#include "core/TreeWalk.h"
#include "core/ZeltaCalls.h"

namespace {

// Runs the link status and read/write buffer tests on a port and gives the caller its own copy of
// the library's result list. Both tests go through ResolveTestPort first, then call the library,
// copy its nodes into a PrvdrChain, and free the library's list on every way out. The caller's
// list pointer is set only when the whole copy has succeeded, and the finished list goes back
// through the matching free function here.
constexpr uint32_t kMaintenanceMode = 150;

// The port's view and its handle, or the resolution's status; 150 for a port in maintenance
// mode, where the library would answer with no list at all.
struct TestPort {
    // Can be success while view is null, when the port resolves but has no entry. Callers
    // therefore test view first and then return this status.
    uint32_t status = kPrvdrNoHBA;
    ZELTAHXLDevice* view = nullptr;
};

TestPort ResolveTestPort(uint64_t port, const char* operation) {
    TestPort out;
    ProtocolEntry* entry = nullptr;
    out.status = TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(0, port, nullptr, nullptr, &entry, 0);
    if (out.status != kPrvdrSuccess) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: port not resolved, status %u", operation, __LINE__,
                                 out.status);
        return out;
    }
    if (entry == nullptr) return out;
    uint8_t maintenance = 0;
    // Only a query that succeeds and reports a non-zero flag blocks the port. If the query itself
    // fails, the port is treated as usable.
    if (zelta_call::IsPortInMaintenanceMode(&entry->Device, &maintenance) == 0 && maintenance != 0) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: the port is in maintenance mode", operation, __LINE__);
        out.status = kMaintenanceMode;
        return out;
    }
    // Set last, so a non-null view means that the port was resolved and passed the maintenance
    // check. It points into the entry and is not owned here.
    out.view = &entry->Device;
    return out;
}

// The source may fill its field without a terminator, so strnlen and the precision keep the read
// inside fromSize. The source must not be null, and size must be at least 1 or size - 1 would
// wrap.
void CopyText(char* to, std::size_t size, const char* from, std::size_t fromSize) {
    TSLY_FC_PRVDR_FormatString(to, size, size - 1, "%.*s", static_cast<int>(strnlen(from, fromSize)), from);
}

// One library node as the provider keeps it: texts cut to their fields, the status block whole.
void CopyLinkStatusNode(const ZELTA_LINK_STATUS_RESULT& from, uint64_t port, VNTR_ZELTA_LINK_STATUS_RESULT* to) {
    to->PhyPortHandle = port;
    to->iLinkStatus = from.iLinkStatus;
    CopyText(to->acLinkStatusMessage, sizeof to->acLinkStatusMessage, from.acLinkStatusMessage,
             sizeof from.acLinkStatusMessage);
    to->iLoopID = static_cast<uint32_t>(from.iLoopID);
    // The ID and name copies take the destination's size as their count, so the source fields must
    // be at least as large.
    std::memcpy(to->acPortID, from.acPortID, sizeof to->acPortID);
    std::memcpy(to->acNodeWWN, from.acNodeWWN, sizeof to->acNodeWWN);
    std::memcpy(to->acPortWWN, from.acPortWWN, sizeof to->acPortWWN);
    CopyText(to->acDevType, sizeof to->acDevType, from.acDevType, sizeof from.acDevType);
    to->lControllerErrorCount = from.lControllerErrorCount;
    to->lDeviceErrorCount = from.lDeviceErrorCount;
    to->lIOCount = from.lIOCount;
    to->lMegabyteCount = from.lMegabyteCount;
    to->lLipResetCount = from.lLipResetCount;
    to->lInterruptCount = from.lInterruptCount;
    to->lLinkFailureCount = from.lLinkFailureCount;
    to->lLossOfSyncCount = from.lLossOfSyncCount;
    to->lLossOfSignalCount = from.lLossOfSignalCount;
    to->lPrimitiveSeqProtocolErrorCount = from.lPrimitiveSeqProtocolErrorCount;
    to->lInvalidTranmissionWordCount = from.lInvalidTranmissionWordCount;
    to->lInvalidCRCCount = from.lInvalidCRCCount;
    // The library's status block: status, text, time stamp and the 12 bytes after it.
    to->Status.iStatus = from.iStatus;
    CopyText(to->Status.acStatus, sizeof to->Status.acStatus, from.acStatus, sizeof from.acStatus);
    CopyText(to->Status.acReservedStatus, sizeof to->Status.acReservedStatus, from.acReserved, sizeof from.acReserved);
    // Here the source's size sets the count, so the destination must have room for all of
    // Reserved1.
    std::memcpy(to->Status.Reserved, from.Reserved1, sizeof from.Reserved1);
}

// The node of a port the library reported nothing for: the port itself.
void PortOnlyNode(const ZELTAHXLDevice* view, uint64_t port, VNTR_ZELTA_LINK_STATUS_RESULT* to) {
    to->PhyPortHandle = port;
    CopyText(to->acLinkStatusMessage, sizeof to->acLinkStatusMessage, kTslyNotApplicable, 4);
    CopyText(to->acDevType, sizeof to->acDevType, kTslyNotApplicable, 4);
    CopyText(to->Status.acReservedStatus, sizeof to->Status.acReservedStatus, kTslyNotApplicable, 4);
    std::memcpy(to->acPortID, view->DevicePortProperty.PortId, sizeof to->acPortID);
    std::memcpy(to->acNodeWWN, view->DeviceNodeProperty.WWNN, sizeof to->acNodeWWN);
    std::memcpy(to->acPortWWN, view->DevicePortProperty.WWPN, sizeof to->acPortWWN);
}

}  // namespace

// Builds the provider's list from the library's, which it only reads. On success the count is at
// least 1, because an empty library list is replaced by one node for the port itself. If memory
// runs out, count is 0 and the list pointer is unchanged.
uint32_t TSLY_FC_PRVDR_UpdateLinkStatusResultList(ZELTAHXLDevice* view, uint64_t port,
                                                  VNTR_ZELTA_LINK_STATUS_RESULT** list,
                                                  const ZELTA_LINK_STATUS_RESULT* library, char linkState[64],
                                                  uint32_t* count) {
    if (view == nullptr || list == nullptr || count == nullptr) return kPrvdrBadInput;
    *count = 0;
    // Done before the copying, so the link state is filled in even when the list then runs out of
    // memory.
    if (linkState != nullptr) GetPortStatus(view, linkState, 64);
    PrvdrChain<VNTR_ZELTA_LINK_STATUS_RESULT> chain;
    uint32_t made = 0;
    for (const ZELTA_LINK_STATUS_RESULT* node = library; node != nullptr; node = node->Next, ++made) {
        VNTR_ZELTA_LINK_STATUS_RESULT* copy = chain.Append();
        if (copy == nullptr) return kPrvdrNoMemory;
        CopyLinkStatusNode(*node, port, copy);
    }
    // Covers a null library list too, as the loop above then makes no node.
    if (made == 0) {
        VNTR_ZELTA_LINK_STATUS_RESULT* own = chain.Append();
        if (own == nullptr) return kPrvdrNoMemory;
        PortOnlyNode(view, port, own);
        made = 1;
    }
    *list = chain.Release();
    *count = made;
    return kPrvdrSuccess;
}

// When the port cannot be used, its status is returned and linkState is not written. The list is
// set to null only if that status is success; on an error it keeps its old value, so the caller
// should look at the status first.
uint32_t TSLY_FC_PRVDR_LinkStatus_DiagTest(uint32_t, uint64_t port, VNTR_ZELTA_LINK_STATUS_RESULT** list,
                                           char linkState[64], uint32_t* count) {
    if (list == nullptr || count == nullptr) return kPrvdrBadInput;
    *count = 0;
    const TestPort p = ResolveTestPort(port, __func__);
    if (p.view == nullptr) {
        if (p.status == kPrvdrSuccess) *list = nullptr;
        return p.status;
    }
    ZELTA_LINK_STATUS_RESULT* library = ZELTA_GetLinkStatus(p.view);
    // The library's list is the library's to free, whatever the copy did.
    const TSLY_OnExit freeLibrary([&] { ZELTA_FreeLinkStatusResultList(library); });
    // A local pointer keeps the caller's list unchanged until the copy has succeeded.
    VNTR_ZELTA_LINK_STATUS_RESULT* copy = nullptr;
    const uint32_t status = TSLY_FC_PRVDR_UpdateLinkStatusResultList(p.view, port, &copy, library, linkState, count);
    if (status != kPrvdrSuccess) return status;
    *list = copy;
    return kPrvdrSuccess;
}

// For lists handed out by the link status functions above, whose nodes come from the same chain
// type. The library's own lists have their own free call.
void TSLY_FC_PRVDR_FreeLinkStatusResultList(VNTR_ZELTA_LINK_STATUS_RESULT* list) {
    PrvdrChain<VNTR_ZELTA_LINK_STATUS_RESULT>::Free(list);
}

uint32_t TSLY_FC_PRVDR_UpdateReadWriteBufferResultList(VNTR_ZELTA_RW_BUFFER_RESULT** list,
                                                       const ZELTA_RWBUFFER_RESULT* library) {
    if (list == nullptr) return kPrvdrBadInput;
    PrvdrChain<VNTR_ZELTA_RW_BUFFER_RESULT> chain;
    for (const ZELTA_RWBUFFER_RESULT* node = library; node != nullptr; node = node->Next) {
        VNTR_ZELTA_RW_BUFFER_RESULT* copy = chain.Append();
        if (copy == nullptr) return kPrvdrNoMemory;
        copy->Result = *node;
        // The struct copy brings along the library's Next pointer. Left in place, it would lead
        // into nodes that the caller frees right after this copy.
        copy->Result.Next = nullptr;
    }
    *list = chain.Release();
    return kPrvdrSuccess;
}

// Follows the same steps as the link status test: the list is set to null if the port has no
// entry, left alone on an error, and replaced on success. The params pointer goes to the library
// unchecked.
uint32_t TSLY_FC_PRVDR_DiagnosticsReadWriteBufferTest(uint32_t, uint64_t port, VNTR_ZELTA_RW_BUFFER_RESULT** list,
                                                      ZELTA_RWBUFFER_PARAMS* params) {
    if (list == nullptr) return kPrvdrBadInput;
    const TestPort p = ResolveTestPort(port, __func__);
    if (p.view == nullptr) {
        if (p.status == kPrvdrSuccess) *list = nullptr;
        return p.status;
    }
    ZELTA_RWBUFFER_RESULT* library = ZELTA_DiagnosticsReadWriteBufferTest(p.view, params);
    // Must come after the call and before the copy, so that a copy that runs out of memory still
    // releases the library's list.
    const TSLY_OnExit freeLibrary([&] { ZELTA_FreeRWBufferTestResultList(library); });
    VNTR_ZELTA_RW_BUFFER_RESULT* copy = nullptr;
    const uint32_t status = TSLY_FC_PRVDR_UpdateReadWriteBufferResultList(&copy, library);
    if (status != kPrvdrSuccess) return status;
    *list = copy;
    return kPrvdrSuccess;
}

// Takes lists from the read/write buffer functions only; the node type differs from that of the
// link status list.
void TSLY_FC_PRVDR_FreeReadWriteBufferResultList(VNTR_ZELTA_RW_BUFFER_RESULT* list) {
    PrvdrChain<VNTR_ZELTA_RW_BUFFER_RESULT>::Free(list);
}
