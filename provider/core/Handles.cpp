// Handles that key the adapter and port instances, and their resolution back to the tree.
#include <cstring>

#include "core/ProviderLists.h"
#include "core/TreeWalk.h"

namespace {
AdapterEntryList* g_lastSearchedTree = nullptr;
}

uint64_t TSLY_FC_PRVDR_PhyPortHandleOf(const ZELTAHXLDevice* device)
{
    const uint8_t* wwpn = device->DevicePortProperty.WWPN;
    const uint32_t low = static_cast<uint32_t>(wwpn[4]) | static_cast<uint32_t>(wwpn[5]) << 8 |
                         static_cast<uint32_t>(wwpn[6]) << 16 | static_cast<uint32_t>(wwpn[7]) << 24;
    return static_cast<uint64_t>(device->DeviceHandle) << 32 | low;
}

uint32_t TSLY_FC_PRVDR_GetVirtualPortHandle(uint32_t* lowWord, const uint8_t* wwpn)
{
    if (lowWord == nullptr || wwpn == nullptr)
        return kPrvdrBadInput;
    *lowWord = static_cast<uint32_t>(wwpn[0]) << 24 | static_cast<uint32_t>(wwpn[1]) << 16 |
               static_cast<uint32_t>(wwpn[6]) << 8 | wwpn[7];
    return kPrvdrSuccess;
}

uint64_t TSLY_FC_PRVDR_PortHandleOf(const ZELTAHXLDevice* device)
{
    if (!PrvdrIsVirtualPort(device))
        return TSLY_FC_PRVDR_PhyPortHandleOf(device);
    uint32_t low = 0;
    TSLY_FC_PRVDR_GetVirtualPortHandle(&low, device->DevicePortProperty.WWPN);
    return static_cast<uint64_t>(device->DeviceHandle) << 32 | low;
}

uint64_t TSLY_FC_PRVDR_AdapterHandleOf(const PhyPortEntry* firstPort, const ZELTAHXLDevice* firstDevice)
{
    const uint64_t location = static_cast<uint64_t>(firstPort->PciDeviceNumber) << 8 | firstPort->PciBusNumber;
    return location << 32 | firstDevice->DeviceNumber;
}

uint32_t TSLY_FC_PRVDR_GetAdapterHandle(VNTR_ZELTA_ADAPTER* node, const PhyPortEntry* firstPort,
                                        const ZELTAHXLDevice* firstDevice)
{
    if (node == nullptr || firstPort == nullptr || firstDevice == nullptr)
        return kPrvdrNoHBA;
    node->AdapterHandle = TSLY_FC_PRVDR_AdapterHandleOf(firstPort, firstDevice);
    return kPrvdrSuccess;
}

AdapterEntryList* TSLY_FC_PRVDR_LastSearchedTree() { return g_lastSearchedTree; }

uint32_t TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(uint32_t, uint64_t handle, AdapterEntry** adapter,
                                                 PhyPortEntry** port, ProtocolEntry** protocol, int isAdapter)
{
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    if (tree == nullptr || tree->First == nullptr)
        return kPrvdrNoHBA;
    g_lastSearchedTree = tree;
    // Every 64 bits count: two ports whose WWPN bytes 4-7 agree differ in their device handles,
    // and a flash or NVRAM operation must reach the port the client named.
    const bool found = PrvdrWalkTree(tree, [&](AdapterEntry* a, PhyPortEntry* p, ProtocolEntry* e) {
        PhyPortEntry* first = nullptr;
        const ProtocolEntry* firstEntry = PrvdrFirstEntry(a, &first);
        const bool match = isAdapter != 0
                               ? firstEntry != nullptr && TSLY_FC_PRVDR_AdapterHandleOf(first, &firstEntry->Device) == handle
                               : TSLY_FC_PRVDR_PortHandleOf(&e->Device) == handle;
        if (match) {
            if (adapter != nullptr)
                *adapter = a;
            if (port != nullptr)
                *port = p;
            if (protocol != nullptr)
                *protocol = e;
        }
        return match;
    });
    return found ? kPrvdrSuccess : kPrvdrNoHBA;
}

uint32_t TSLY_FC_PRVDR_UpdatePhyPortList(const ZELTAHXLDevice* device, VNTR_ZELTA_PHYPORT_HANDLE** list)
{
    if (device == nullptr || list == nullptr)
        return kPrvdrBadInput;
    auto* node = static_cast<VNTR_ZELTA_PHYPORT_HANDLE*>(std::calloc(1, sizeof(VNTR_ZELTA_PHYPORT_HANDLE)));
    if (node == nullptr)
        return kPrvdrNoMemory;
    node->PhyPortHandle = TSLY_FC_PRVDR_PhyPortHandleOf(device);
    VNTR_ZELTA_PHYPORT_HANDLE** tail = list;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
    return kPrvdrSuccess;
}

uint32_t TSLY_FC_PRVDR_GetPhyPorts(uint32_t, VNTR_ZELTA_PHYPORT_HANDLE** list)
{
    if (list == nullptr)
        return kPrvdrBadInput;
    *list = nullptr;
    PrvdrChain<VNTR_ZELTA_PHYPORT_HANDLE> chain;
    const bool failed = PrvdrWalkTree(ZELTA_GetAdapterList(), [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
        if (PrvdrIsVirtualPort(&e->Device))
            return false;
        VNTR_ZELTA_PHYPORT_HANDLE* node = chain.Append();
        if (node == nullptr)
            return true;
        node->PhyPortHandle = TSLY_FC_PRVDR_PhyPortHandleOf(&e->Device);
        return false;
    });
    if (failed)
        return kPrvdrNoMemory;
    *list = chain.Release();
    return kPrvdrSuccess;
}

void TSLY_FC_PRVDR_FreePhyPortsList(VNTR_ZELTA_PHYPORT_HANDLE* list) { PrvdrChain<VNTR_ZELTA_PHYPORT_HANDLE>::Free(list); }
