// Lists scoped to one owner (adapters of the host, ports of an adapter, targets of a port, LUNs
// of a target) and the target and LUN checks against a port. Handles compare at full width.
#include <cstring>
#include <optional>
#include <vector>

#include "core/ProviderLists.h"
#include "core/TreeWalk.h"
#include "core/ZeltaCalls.h"

namespace {

uint32_t TargetHandleOf(const ZELTATargetRecord* target)
{
    const uint8_t* id = target->DiscTargetProperty.PortId;
    return static_cast<uint32_t>(id[0]) << 16 | static_cast<uint32_t>(id[1]) << 8 | id[2];
}

// Static TLS: the module is unloaded with its host, and a dynamic TLS block of an unloaded
// module is left behind in every thread's vector (the leak checker then reads freed memory).
thread_local PrvdrRequestScope* t_request __attribute__((tls_model("initial-exec"))) = nullptr;

ProtocolEntry* WalkForPort(AdapterEntryList* tree, uint64_t portHandle)
{
    ProtocolEntry* found = nullptr;
    PrvdrWalkTree(tree, [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
        if (TSLY_FC_PRVDR_PortHandleOf(&e->Device) != portHandle)
            return false;
        found = e;
        return true;
    });
    return found;
}

// The first counted entry whose full port handle is the one asked, copied into copy.
bool FindPort(uint64_t portHandle, ZELTAHXLDevice* copy)
{
    ProtocolEntry* e = PrvdrRequestScope::FindPort(portHandle);
    if (e == nullptr)
        return false;
    std::memcpy(copy, &e->Device, sizeof(ZELTAHXLDevice));
    return true;
}

// visit(target) over the port's targets, refreshing a virtual port's i-th target first.
template <typename Visit>
bool ForEachTarget(ZELTAHXLDevice* copy, Visit visit)
{
    uint32_t index = 0;
    for (ZELTATargetRecord* target = copy->TargetList.First; target != nullptr; target = target->Next, ++index) {
        if (PrvdrIsVirtualPort(copy))
            zelta_call::UpdateDiscTargetProperty(copy, static_cast<uint16_t>(index));
        if (visit(target))
            return true;
    }
    return false;
}

ZELTATargetRecord* FindTarget(ZELTAHXLDevice* copy, uint32_t targetHandle)
{
    ZELTATargetRecord* found = nullptr;
    ForEachTarget(copy, [&](ZELTATargetRecord* target) {
        if (TargetHandleOf(target) == targetHandle)
            found = target;
        return found != nullptr;
    });
    return found;
}

}  // namespace

PrvdrRequestScope::PrvdrRequestScope() : previous_(t_request) { t_request = this; }

PrvdrRequestScope::~PrvdrRequestScope() { t_request = previous_; }

ProtocolEntry* PrvdrRequestScope::FindPort(uint64_t portHandle)
{
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    PrvdrRequestScope* scope = t_request;
    if (scope == nullptr)
        return WalkForPort(tree, portHandle);
    if (!scope->indexed_ || scope->tree_ != tree) {
        scope->ports_.clear();
        scope->tree_ = tree;
        scope->indexed_ = true;
        PrvdrWalkTree(tree, [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
            scope->ports_.emplace(TSLY_FC_PRVDR_PortHandleOf(&e->Device), e);  // the first one stays
            return false;
        });
    }
    auto it = scope->ports_.find(portHandle);
    return it != scope->ports_.end() ? it->second : nullptr;
}

uint32_t TSLY_FC_PRVDR_GetAdapterListOnHost(uint32_t, VNTR_ZELTA_ADAPTER** list, uint32_t* count)
{
    if (list == nullptr || count == nullptr)
        return kPrvdrBadInput;
    *list = nullptr;
    *count = 0;
    PrvdrChain<VNTR_ZELTA_ADAPTER> chain;
    uint32_t counted = 0;
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    for (AdapterEntry* a = tree != nullptr ? tree->First : nullptr; a != nullptr; a = a->Next) {
        // An adapter without a port has no handle: a node for it would be counted by no one and
        // push the last adapter out of a reader that takes count nodes.
        PhyPortEntry* port = nullptr;
        const ProtocolEntry* first = PrvdrFirstEntry(a, &port);
        if (first == nullptr)
            continue;
        VNTR_ZELTA_ADAPTER* node = chain.Append();
        if (node == nullptr)
            return kPrvdrNoMemory;
        node->AdapterHandle = TSLY_FC_PRVDR_AdapterHandleOf(port, &first->Device);
        ++counted;
    }
    *count = counted;
    *list = chain.Release();
    return kPrvdrSuccess;
}

uint32_t TSLY_FC_PRVDR_GetPortListOnAdapter(uint32_t, uint64_t adapterHandle, VNTR_ZELTA_PHYPORT** list,
                                            uint32_t* count)
{
    if (list == nullptr || count == nullptr)
        return kPrvdrBadInput;
    *list = nullptr;
    *count = 0;
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    AdapterEntry* adapter = nullptr;
    for (AdapterEntry* a = tree != nullptr ? tree->First : nullptr; a != nullptr && adapter == nullptr; a = a->Next) {
        PhyPortEntry* port = nullptr;
        const ProtocolEntry* first = PrvdrFirstEntry(a, &port);
        if (first != nullptr && TSLY_FC_PRVDR_AdapterHandleOf(port, &first->Device) == adapterHandle)
            adapter = a;
    }
    PrvdrViewCopy copy;
    if (adapter == nullptr || copy.view == nullptr)
        return kPrvdrSuccess;
    PrvdrChain<VNTR_ZELTA_PHYPORT> chain;
    uint32_t made = 0;
    for (PhyPortEntry* p = adapter->PhyPorts->First; p != nullptr; p = p->Next)
        for (ProtocolEntry* e = p->Protocols != nullptr ? p->Protocols->First : nullptr; e != nullptr; e = e->Next) {
            if (!PrvdrCountsAsPort(e))
                continue;
            std::memcpy(copy.view, &e->Device, sizeof(ZELTAHXLDevice));
            if (PrvdrIsVirtualPort(copy.view))
                continue;
            VNTR_ZELTA_PHYPORT* node = chain.Append();
            if (node == nullptr)
                return kPrvdrNoMemory;
            node->PhyPortHandle = TSLY_FC_PRVDR_PhyPortHandleOf(copy.view);
            node->PhyPortNumber = copy.view->DeviceChipProperty.PortNumber;
            ++made;
        }
    *count = made;
    *list = chain.Release();
    return kPrvdrSuccess;
}

namespace {
// visit(target) over the targets of the port with that handle: a virtual port's are refreshed
// into a private copy, a physical port's only read. A port not found has none; the result is
// true when visit stopped the walk.
template <typename Visit>
bool WalkPortTargets(uint64_t portHandle, Visit visit)
{
    ProtocolEntry* entry = PrvdrRequestScope::FindPort(portHandle);
    if (entry == nullptr)
        return false;
    std::optional<PrvdrViewCopy> copy;
    ZELTAHXLDevice* view = &entry->Device;
    if (PrvdrIsVirtualPort(view)) {
        copy.emplace();
        if (copy->view == nullptr)
            return false;
        std::memcpy(copy->view, view, sizeof(ZELTAHXLDevice));
        view = copy->view;
    }
    return ForEachTarget(view, visit);
}
}  // namespace

uint32_t TSLY_FC_PRVDR_GetTargetListOnPort(uint32_t, uint64_t portHandle, VNTR_ZELTA_TARGET** list, uint32_t* count)
{
    if (list == nullptr || count == nullptr)
        return kPrvdrBadInput;
    *list = nullptr;
    *count = 0;
    PrvdrChain<VNTR_ZELTA_TARGET> chain;
    uint32_t made = 0;
    if (WalkPortTargets(portHandle, [&](ZELTATargetRecord* target) {
            VNTR_ZELTA_TARGET* node = chain.Append();
            if (node == nullptr)
                return true;
            std::memcpy(node->NodeWWN, target->DiscTargetProperty.NodeName, 8);
            std::memcpy(node->PortWWN, target->DiscTargetProperty.PortName, 8);
            node->PortHandle = portHandle;
            node->TargetID = target->DiscTargetProperty.TargetId;
            node->FCTargetHandle = TargetHandleOf(target);
            ++made;
            return false;
        }))
        return kPrvdrNoMemory;
    *count = made;
    *list = chain.Release();
    return kPrvdrSuccess;
}

// Each listed port names its targets: their 1 KB nodes are not made for that.
uint32_t TSLY_FC_PRVDR_GetTargetHandlesOnPort(uint64_t portHandle, std::vector<uint32_t>* handles)
{
    if (handles == nullptr)
        return kPrvdrBadInput;
    handles->clear();
    WalkPortTargets(portHandle, [&](ZELTATargetRecord* target) {
        handles->push_back(TargetHandleOf(target));
        return false;
    });
    return kPrvdrSuccess;
}

uint32_t TSLY_FC_PRVDR_GetTargetLunListToTarget(uint32_t, uint64_t portHandle, uint32_t targetHandle,
                                                VNTR_ZELTA_TARGET_LUN** list, uint32_t* lunCount,
                                                uint32_t* namespaceCount)
{
    if (list == nullptr || lunCount == nullptr || namespaceCount == nullptr)
        return kPrvdrBadInput;
    *list = nullptr;
    *lunCount = *namespaceCount = 0;
    PrvdrViewCopy copy;
    if (copy.view == nullptr || !FindPort(portHandle, copy.view))
        return kPrvdrSuccess;
    const ZELTATargetRecord* target = FindTarget(copy.view, targetHandle);
    if (target == nullptr)
        return kPrvdrSuccess;
    uint32_t* counter = (target->TargetFlags & 0x800) != 0 ? namespaceCount : lunCount;
    PrvdrChain<VNTR_ZELTA_TARGET_LUN> chain;
    uint32_t made = 0;
    for (const ZELTALunRecord* lun = target->LunList.First; lun != nullptr; lun = lun->Next) {
        VNTR_ZELTA_TARGET_LUN* node = chain.Append();
        if (node == nullptr)
            return kPrvdrNoMemory;
        node->PortHandle = portHandle;
        node->LunHandle = lun->LunID;
        ++made;
    }
    *counter = made;
    *list = chain.Release();
    return kPrvdrSuccess;
}

uint32_t TSLY_FC_PRVDR_ValidateLunOnTarget(uint32_t, uint64_t portHandle, uint32_t targetHandle, uint32_t lunNumber)
{
    PrvdrViewCopy copy;
    if (copy.view == nullptr || !FindPort(portHandle, copy.view))
        return 0;
    const ZELTATargetRecord* target = FindTarget(copy.view, targetHandle);
    for (const ZELTALunRecord* lun = target != nullptr ? target->LunList.First : nullptr; lun != nullptr;
         lun = lun->Next)
        if (static_cast<uint32_t>(lun->LunID) == lunNumber)
            return 1;
    return 0;
}

uint32_t TSLY_FC_PRVDR_ValidatetargetOnPort(uint32_t host, uint64_t portHandle, const uint8_t* wwpn)
{
    if (wwpn == nullptr)
        return kPrvdrBadInput;
    AdapterEntry* adapter = nullptr;
    PhyPortEntry* port = nullptr;
    ProtocolEntry* entry = nullptr;
    const uint32_t status = TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(host, portHandle, &adapter, &port, &entry, 0);
    if (status != kPrvdrSuccess)
        return status;
    for (; entry != nullptr; entry = entry->Next) {
        if (!PrvdrCountsAsPort(entry))
            continue;
        for (const ZELTATargetRecord* t = entry->Device.TargetList.First; t != nullptr; t = t->Next)
            // Bit 1 of the agent flags marks a reported target (the target flags hold the
            // online and NVMe bits, never this one).
            if ((t->TargetAgentFlags & 2) != 0 && std::memcmp(t->DiscTargetProperty.PortName, wwpn, 8) == 0)
                return kPrvdrSuccess;
    }
    return kPrvdrBadInput;
}
