// Virtual ports of a physical port: the count still available, creation, deletion and the list
// of all virtual ports. The library chooses the WWNs and talks to the driver; the provider finds
// the physical port's record and guards the inputs.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/DebugLog.h"
#include "core/Handlers.h"
#include "core/ProviderLists.h"
#include "core/Startup.h"
#include "core/TextHelpers.h"
#include "core/TreeWalk.h"

namespace {

// DeleteVPort answers with this for any failed search, a malformed or null WWPN text included, so
// callers cannot tell those cases apart.
constexpr uint32_t kNotOnThisPort = 127;
constexpr uint32_t kListFailed = 0xFFFFFFFF;

// The record of the physical port a handle names (every 64 bits); a virtual port's handle is
// not a physical port.
uint32_t PhysicalPortRecord(uint64_t phyPortHandle, ZELTAHXLDevice** device)
{
    // On success the caller gets a pointer into the port's entry, not a copy, so it must not free
    // it. A lookup that succeeds without an entry is treated like a virtual port and answered with
    // kPrvdrNoHBA.
    ProtocolEntry* entry = nullptr;
    const uint32_t status = TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(0, phyPortHandle, nullptr, nullptr, &entry, 0);
    if (status != kPrvdrSuccess)
        return status;
    if (entry == nullptr || PrvdrIsVirtualPort(&entry->Device))
        return kPrvdrNoHBA;
    *device = &entry->Device;
    return kPrvdrSuccess;
}

}  // namespace

uint32_t TSLY_FC_PRVDR_GetNoOfAvailableVPorts(uint32_t, uint64_t phyPortHandle, uint32_t* available)
{
    if (available == nullptr)
        return kPrvdrBadInput;
    ZELTAHXLDevice* device = nullptr;
    uint32_t status = PhysicalPortRecord(phyPortHandle, &device);
    if (status != kPrvdrSuccess)
        return status;
    int32_t count = 0;
    // The library's count is signed, and a negative one becomes 0 instead of a huge unsigned
    // number. available is written even when this call fails, but stays untouched when the port
    // lookup fails.
    status = ZELTA_GetNumberofVirtualPortsSupported(device, &count);
    *available = count > 0 ? static_cast<uint32_t>(count) : 0;
    return status;
}

uint32_t TSLY_FC_PRVDR_CreateVPort(uint32_t, uint64_t phyPortHandle, uint32_t count)
{
    ZELTAHXLDevice* device = nullptr;
    const uint32_t status = PhysicalPortRecord(phyPortHandle, &device);
    if (status != kPrvdrSuccess)
        return status;
    // The library takes a signed count; more than it can hold is never available anyway.
    const int32_t wanted = count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(count);
    return ZELTA_CreateVirtualPort(device, wanted);
}

// Succeeds only if the virtual port with this WWPN shares PCI bus and function number with the
// given physical port. One walk collects both places and they are compared afterwards, so it does
// not matter which entry comes first.
uint32_t TSLY_FC_PRVDR_FindVirtualPortOnGivenPhysicalPort(const ZELTAHXLDevice* physical, const char* wwpnText)
{
    if (physical == nullptr || wwpnText == nullptr)
        return kPrvdrBadInput;
    uint8_t wwpn[8] = {};
    const uint32_t status = TSLY_FC_PRVDR_ValidateWWPN(wwpnText, std::strlen(wwpnText), wwpn);
    if (status != kPrvdrSuccess)
        return status;
    struct Found {
        bool found = false;
        uint32_t function = 0;
        uint32_t bus = 0;
    } virtualPort, physicalPort;
    // The visitor always returns false, so the walk runs to its end, and if a WWPN occurs twice
    // the later entry counts. Without a tree nothing is found and the result is kListFailed.
    PrvdrWalkTree(TSLY_FC_PRVDR_LastSearchedTree(), [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* entry) {
        const uint8_t* own = entry->Device.DevicePortProperty.WWPN;
        Found* match = nullptr;
        // Virtual entries are compared with the WWPN asked for, physical ones with the physical
        // port's own, so an entry can fill only the record of its own kind.
        if (PrvdrIsVirtualPort(&entry->Device)) {
            if (std::memcmp(own, wwpn, sizeof wwpn) == 0)
                match = &virtualPort;
        } else if (std::memcmp(own, physical->DevicePortProperty.WWPN, sizeof wwpn) == 0) {
            match = &physicalPort;
        }
        if (match != nullptr)
            *match = {true, entry->FunctionNumber, entry->Device.DeviceChipProperty.PciBus};
        return false;
    });
    // Both must match because ports of one adapter can share a bus: function 1 on bus 5 is not the
    // same port as function 0 on bus 5.
    const bool same = virtualPort.found && physicalPort.found && virtualPort.function == physicalPort.function &&
                      virtualPort.bus == physicalPort.bus;
    return same ? kPrvdrSuccess : kListFailed;
}

uint32_t TSLY_FC_PRVDR_DeleteVPort(uint32_t, uint64_t phyPortHandle, const char* wwpnText)
{
    ZELTAHXLDevice* device = nullptr;
    const uint32_t status = PhysicalPortRecord(phyPortHandle, &device);
    if (status != kPrvdrSuccess)
        return status;
    // Checked before the library is called, so that a virtual port of another physical port is
    // never deleted through this handle.
    if (TSLY_FC_PRVDR_FindVirtualPortOnGivenPhysicalPort(device, wwpnText) != kPrvdrSuccess)
        return kNotOnThisPort;
    return ZELTA_DeleteVirtualPort(device, wwpnText);
}

// Appends one node at the end, which keeps the order of the walk. *list must be null or a valid
// chain, and it is left unchanged when memory runs out.
uint32_t TSLY_FC_PRVDR_UpdateVPortList(uint32_t host, uint64_t phyPortHandle, uint64_t virtualPortHandle,
                                       VNTR_ZELTA_VPORT** list)
{
    if (list == nullptr)
        return kPrvdrBadInput;
    auto* node = static_cast<VNTR_ZELTA_VPORT*>(std::calloc(1, sizeof(VNTR_ZELTA_VPORT)));
    if (node == nullptr)
        return kPrvdrNoMemory;
    *node = {host, phyPortHandle, virtualPortHandle, nullptr};
    // Walking the address of each link lets an empty list and a filled one end in the same
    // assignment.
    VNTR_ZELTA_VPORT** tail = list;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
    return kPrvdrSuccess;
}

void TSLY_FC_PRVDR_FreeVPortsList(VNTR_ZELTA_VPORT* list)
{
    while (list != nullptr) {
        // The link must be read before the node is freed.
        VNTR_ZELTA_VPORT* next = list->next;
        std::free(list);
        list = next;
    }
}

// Builds the list privately and hands it over only after every served host has been walked. On
// failure *out is not touched; on success the caller owns the chain and releases it with
// TSLY_FC_PRVDR_FreeVPortsList.
uint32_t TSLY_FC_PRVDR_GetVPorts(VNTR_ZELTA_VPORT** out)
{
    if (out == nullptr)
        return kPrvdrBadInput;
    uint32_t count = 0;
    uint32_t* hosts = nullptr;
    // Set up before GetHosts and holding hosts by reference, so whatever array that call stores is
    // freed on every return below.
    const TSLY_OnExit freeHosts([&] { std::free(hosts); });
    const int32_t hostStatus = TSLY_FC_PRVDR_GetHosts(&count, &hosts);
    if (hostStatus != 0)
        return static_cast<uint32_t>(hostStatus);
    if (hosts == nullptr || count == 0)
        return kListFailed;
    // Handed out only when whole.
    VNTR_ZELTA_VPORT* list = nullptr;
    // Frees a partial list on failure. On success std::exchange has already set list to null, so
    // the caller's nodes survive.
    const TSLY_OnExit freeList([&] { TSLY_FC_PRVDR_FreeVPortsList(list); });
    uint32_t status = kPrvdrSuccess;
    // These variables live outside the walk because a virtual port takes its physical handle from
    // an entry visited earlier. This relies on a physical port's entry coming before those of its
    // virtual ports.
    uint32_t currentDevice = 0;
    uint64_t currentPort = 0;
    bool havePort = false;
    uint64_t carried = 0;
    for (uint32_t i = 0; i < count && status == kPrvdrSuccess; ++i) {
        if (!TSLY_IsServedHost(i, count))
            continue;
        AdapterEntryList* tree = ZELTA_GetAdapterList();
        // A machine without adapters has no virtual port: an empty list, not a failure.
        if (tree == nullptr || tree->First == nullptr)
            continue;
        PrvdrWalkTree(tree, [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* entry) {
            if (!PrvdrIsVirtualPort(&entry->Device)) {
                currentDevice = entry->Device.DeviceHandle;
                currentPort = TSLY_FC_PRVDR_PhyPortHandleOf(&entry->Device);
                havePort = true;
                return false;
            }
            // The shared DeviceHandle ties the two together: after a physical entry with handle 3,
            // the virtual entries with handle 3 that follow are listed under its port handle.
            if (havePort && currentDevice == entry->Device.DeviceHandle)
                carried = currentPort;
            status = TSLY_FC_PRVDR_UpdateVPortList(hosts[i], carried, TSLY_FC_PRVDR_PortHandleOf(&entry->Device), &list);
            // A failed append stops this walk, and the same status ends the loop over the hosts.
            return status != kPrvdrSuccess;
        });
    }
    if (status != kPrvdrSuccess)
        return status;
    *out = std::exchange(list, nullptr);
    return kPrvdrSuccess;
}

uint32_t TSLY_FC_PRVDR_IsVPortExist(uint32_t host, uint64_t phyPortHandle, uint64_t virtualPortHandle)
{
    ZELTAHXLDevice* device = nullptr;
    // The lookup's status is the answer itself: kPrvdrSuccess means the virtual port exists.
    // device is needed only for the call and the log line.
    const uint32_t status = TSLY_FC_PRVDR_GetHXLDevFromHandle(host, phyPortHandle, virtualPortHandle, 0, &device);
    if (status != kPrvdrSuccess)
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR,
                                 "%s() <%d>: status[%u] | HostHandle[%u] | PhyPortHandle[%llu] | "
                                 "VirtualPortHandle[%llu] | isAdapter[0] | pDevice[%s].",
                                 __func__, __LINE__, status, host, static_cast<unsigned long long>(phyPortHandle),
                                 static_cast<unsigned long long>(virtualPortHandle),
                                 device != nullptr ? "<NOT_NULL>" : "<NULL>");
    return status;
}
