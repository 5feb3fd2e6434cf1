// The walk every list makes over the library's adapter tree: adapters, their physical port
// entries, each entry's protocol entries, skipping protocol types of 2 and above.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "core/ProviderLists.h"
#include "zelta.h"

inline bool PrvdrIsVirtualPort(const ZELTAHXLDevice* device)
{
    return device != nullptr && device->DeviceNodeProperty.InterfaceType == 3;
}

inline bool PrvdrCountsAsPort(const ProtocolEntry* entry) { return entry->ProtocolType < 2; }

// visit(adapter, port, entry) returns true to stop the walk; the result tells whether it stopped.
template <typename Visit>
bool PrvdrWalkTree(AdapterEntryList* tree, Visit visit)
{
    for (AdapterEntry* adapter = tree != nullptr ? tree->First : nullptr; adapter != nullptr; adapter = adapter->Next)
        for (PhyPortEntry* port = adapter->PhyPorts != nullptr ? adapter->PhyPorts->First : nullptr; port != nullptr;
             port = port->Next)
            for (ProtocolEntry* entry = port->Protocols != nullptr ? port->Protocols->First : nullptr;
                 entry != nullptr; entry = entry->Next)
                if (PrvdrCountsAsPort(entry) && visit(adapter, port, entry))
                    return true;
    return false;
}

// Asks for the cache lines of a block about to be read, all at once: on a large machine a
// port's records are long out of the caches, and misses taken one by one add up.
inline void PrvdrPrefetch(const void* block, std::size_t size)
{
    const char* bytes = static_cast<const char*>(block);
    for (std::size_t at = 0; at < size; at += 64)
        __builtin_prefetch(bytes + at);
}

// The adapter's first port and that port's first protocol entry, or null.
inline ProtocolEntry* PrvdrFirstEntry(const AdapterEntry* adapter, PhyPortEntry** port = nullptr)
{
    PhyPortEntry* first = adapter->PhyPorts != nullptr ? adapter->PhyPorts->First : nullptr;
    if (port != nullptr)
        *port = first;
    return first != nullptr && first->Protocols != nullptr ? first->Protocols->First : nullptr;
}

// A singly linked chain of zero-filled nodes, appended at its tail.
template <typename Node>
class PrvdrChain {
public:
    ~PrvdrChain() { Free(head_); }
    Node* Append()
    {
        Node* node = static_cast<Node*>(std::calloc(1, sizeof(Node)));
        if (node == nullptr)
            return nullptr;
        (tail_ != nullptr ? tail_->next : head_) = node;
        tail_ = node;
        return node;
    }
    // Hands the chain over; the caller frees it.
    Node* Release()
    {
        Node* head = head_;
        head_ = tail_ = nullptr;
        return head;
    }
    const Node* Head() const { return head_; }
    static void Free(Node* node)
    {
        while (node != nullptr) {
            Node* next = node->next;
            node->next = nullptr;
            std::free(node);
            node = next;
        }
    }

private:
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
};

// A zero-filled scratch copy of a device view (some 70 KB), freed at scope end.
struct PrvdrViewCopy {
    ZELTAHXLDevice* view = static_cast<ZELTAHXLDevice*>(std::calloc(1, sizeof(ZELTAHXLDevice)));
    ~PrvdrViewCopy() { std::free(view); }
    PrvdrViewCopy() = default;
    PrvdrViewCopy(const PrvdrViewCopy&) = delete;
    PrvdrViewCopy& operator=(const PrvdrViewCopy&) = delete;
};

// The shape of the builders that walk every counted entry with one scratch copy of a device
// view: visit(entry, copy, chain, made) returns false when a node could not be allocated.
// 2 without out pointers; 0 with an empty list when there is no tree or no scratch copy.
template <typename Node, typename Visit>
uint32_t PrvdrBuildOverEntries(Node** list, uint32_t* count, Visit visit)
{
    if (list == nullptr || count == nullptr)
        return kPrvdrBadInput;
    *list = nullptr;
    *count = 0;
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    PrvdrViewCopy copy;
    if (tree == nullptr || copy.view == nullptr)
        return kPrvdrSuccess;
    PrvdrChain<Node> chain;
    uint32_t made = 0;
    if (PrvdrWalkTree(tree, [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
            return !visit(e, copy.view, chain, made);
        }))
        return kPrvdrNoMemory;
    *count = made;
    *list = chain.Release();
    return kPrvdrSuccess;
}

// For the length of one request, port entries are found by their full handle through an index
// of the tree built at the first lookup, rather than by a walk per lookup. Outside a request
// (or for another tree) lookups walk.
class PrvdrRequestScope {
public:
    PrvdrRequestScope();
    ~PrvdrRequestScope();
    PrvdrRequestScope(const PrvdrRequestScope&) = delete;
    PrvdrRequestScope& operator=(const PrvdrRequestScope&) = delete;
    // The first counted entry of the current tree whose full port handle is the one asked.
    static ProtocolEntry* FindPort(uint64_t portHandle);

private:
    PrvdrRequestScope* previous_;
    AdapterEntryList* tree_ = nullptr;
    bool indexed_ = false;
    std::unordered_map<uint64_t, ProtocolEntry*> ports_;
};
