// The QoS working copy: its records, building, lookup, bookkeeping and write-back, and the
// queries that read the QoS types straight from the adapter list.
#include "vport/VPortQoSList.h"

#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "vport/VPortServices.h"

namespace {

QoSMasterList masterList{};
char WWNTextBuffer[40];

// A LUN id of the QoS LUN list; nothing adds to it, the teardown releases it.
struct QoSLunRecord {
    uint16_t LunId;
    QoSLunRecord* Next;
};
QoSLunRecord* QoSLunHead = nullptr;

bool IsPriority(int16_t value) { return value == 1 || value == 3 || value == 5; }

// The shared walk, keeping the list's cursor on the node visited.
template <typename F>
void ForEachNode(VPortQoSList* list, F&& visit)
{
    ForEachQoSNode(list, [&](VPortQoSNode* node) {
        list->Cursor = node;
        visit(node);
    });
}

template <typename F>
VPortQoSNode* FindNode(F&& match, VPortQoSList** owner)
{
    for (uint32_t i = 0; i < masterList.portCount; ++i) {
        VPortQoSList* list = masterList.Lists[i];
        if (list == nullptr)
            continue;
        VPortQoSNode* found = nullptr;
        ForEachNode(list, [&](VPortQoSNode* node) {
            if (found == nullptr && match(node))
                found = node;
        });
        if (found != nullptr) {
            if (owner != nullptr)
                *owner = list;
            return found;
        }
    }
    return nullptr;
}

// The node record of an adapter entry (a physical port's, or a vPort's).
VPortQoSNode NodeOfEntry(const KCLIAdapterEntry* entry)
{
    VPortQoSNode node{};
    node.vPortId = entry->vPortId;
    std::memcpy(node.WWPN, entry->WWPN, 8);
    node.PhysicalPortNumber = entry->PhysicalPortNumber;
    node.QoSType = static_cast<int16_t>(entry->QoSType);
    node.QoSVal = static_cast<int16_t>(entry->QoSVal);
    node.Locked = static_cast<int16_t>(entry->QoSSettingLock);
    node.Enabled = static_cast<int16_t>(entry->QoSSettingEnable);
    node.PortSpeed = entry->PortSpeed;
    node.Instance = entry->Instance;
    return node;
}

// The listed vPorts of a physical port's entry, slot by slot: the walk stops at the first missing
// slot when stopAtGap is set, else it skips missing slots. visit returns false to stop.
template <typename F>
void ForEachListedVPort(const KCLIAdapterEntry* physical, bool stopAtGap, F&& visit)
{
    for (uint32_t slot = 0; slot < kMaxVirtualPortSlots; ++slot) {
        const uint8_t* wwpn = physical->VPortWWPN[slot];
        if (wwpn == nullptr) {
            if (stopAtGap)
                return;
            continue;
        }
        if (IsValidWWN(wwpn) == 0)
            continue;
        KCLIAdapterEntry* vport = FindAdapterInAdapterListByWWN(wwpn);
        if (vport == nullptr)
            continue;
        if (!visit(slot, vport))
            return;
    }
}

}  // namespace

QoSMasterList& GetQoSMasterList() { return masterList; }
bool IsQoSListBuilt() { return masterList.Built != 0; }

bool AllocVPortQoSList(VPortQoSList** out)
{
    *out = static_cast<VPortQoSList*>(CoreMallocZero(sizeof(VPortQoSList)));
    return *out != nullptr;
}

bool AllocVPortQoSNode(VPortQoSNode** out)
{
    *out = static_cast<VPortQoSNode*>(CoreMallocZero(sizeof(VPortQoSNode)));
    return *out != nullptr;
}

void CopyVPortQoSNode(VPortQoSNode* destination, const VPortQoSNode* source)
{
    if (destination != nullptr && source != nullptr)
        *destination = *source;
}

uint32_t InitializeQoSList()
{
    KCLIAdapterListHeader* adapters = GetKCLIAdapterList();
    if (adapters == nullptr || adapters->First == nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "InitializeQoSList: Exit. Adapter List is empty!");
        return 0;
    }
    for (KCLIAdapterEntry* e = adapters->First; e != nullptr; e = e->Next) {
        if (!IsQoSCapableDevice(e->DeviceId) || e->Interface == kInterfaceNPIV || e->Interface == kInterfaceFCoE)
            continue;
        if (masterList.portCount >= kQoSMaxLists)
            break;
        VPortQoSList** slot = &masterList.Lists[masterList.portCount++];
        const VPortQoSNode port = NodeOfEntry(e);
        const uint32_t status = CreateVirtualPortList(slot, &port, e);
        if (status != 0)
            DebugLogMessage(LOG_LEVEL_DEBUG, "InitializeQoSList: Failed to add physical port %s to Master List (error=%d)",
                            FormatWWNText(e->WWPN), static_cast<int>(status));
    }
    masterList.Built = 1;
    return 0;
}

uint32_t CreateVirtualPortList(VPortQoSList** slot, const VPortQoSNode* port, const KCLIAdapterEntry* physical)
{
    if (port == nullptr || physical == nullptr)
        return kQoSStatusNoPort;
    VPortQoSList* list = nullptr;
    if (!AllocVPortQoSList(&list))
        return kQoSStatusNoList;
    *slot = list;
    std::memcpy(list->WWPN, port->WWPN, 8);
    list->PhysicalPortNumber = port->PhysicalPortNumber;
    list->QoSType = port->QoSType;
    list->QoSVal = port->QoSVal;
    uint32_t result = 0;
    for (uint32_t i = 0; i < kMaxVirtualPortSlots; ++i) {
        const uint8_t* wwpn = physical->VPortWWPN[i];
        if (wwpn == nullptr || IsValidWWN(wwpn) == 0)
            continue;
        std::memcpy(list->virtualWwpn[i], wwpn, 8);
        const KCLIAdapterEntry* vport = FindAdapterInAdapterListByWWN(wwpn);
        if (vport == nullptr || !IsQoSCapableDevice(vport->DeviceId))
            continue;
        VPortQoSNode node = NodeOfEntry(vport);
        node.QoSBwType = 0;
        result = AddVirtualPortToVirtualList(slot, &node);
        if (result != 0)
            DebugLogMessage(LOG_LEVEL_DEBUG, "CreateVirtualPortList: Failed to add vPort %s to Master List (error=%d)",
                            FormatWWNText(wwpn), static_cast<int>(result));
    }
    return result;
}

uint32_t AddVirtualPortToVirtualList(VPortQoSList** slot, const VPortQoSNode* node)
{
    VPortQoSNode* copy = nullptr;
    if (node == nullptr || slot == nullptr || *slot == nullptr || !AllocVPortQoSNode(&copy))
        return kQoSStatusNoNode;
    CopyVPortQoSNode(copy, node);
    copy->Next = copy->Prev = nullptr;
    const uint32_t status = AddNodeToPortList(*slot, copy);
    if (status == kQoSStatusListFull)
        CoreFree(copy);
    return status;
}

uint32_t AddNodeToPortList(VPortQoSList* list, VPortQoSNode* node)
{
    if (list->NumOfVirtualPorts >= kQoSMaxNodes) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "AddNodeToPortList: Can't handle more than %d virtual ports",
                        static_cast<int>(kQoSMaxNodes));
        return kQoSStatusListFull;
    }
    node->Prev = list->Tail;
    node->Next = nullptr;
    if (list->Tail != nullptr)
        list->Tail->Next = node;
    else
        list->Head = node;
    list->Tail = node;
    ++list->NumOfVirtualPorts;
    if (list->QoSType == 1)
        return static_cast<uint32_t>(ResetListMaxPercentageBW(list));
    return 0;
}

void FreeQoSList()
{
    if (masterList.portCount == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "FreeQoSList: QoS List is empty");
        masterList.Built = 0;
        return;
    }
    for (uint32_t i = 0; i < masterList.portCount; ++i) {
        VPortQoSList* list = masterList.Lists[i];
        if (list == nullptr)
            continue;
        for (VPortQoSNode* node = list->Head; node != nullptr;) {
            VPortQoSNode* next = node->Next;
            CoreFree(node);
            node = next;
        }
        CoreFree(list);
        masterList.Lists[i] = nullptr;
    }
    masterList.portCount = 0;
    masterList.Built = 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "Freed entire QoS List!");
}

int32_t IsVirtualListValid(const VPortQoSList* list)
{
    if (list == nullptr)
        return 0;
    for (uint32_t i = 0; i < masterList.portCount; ++i)
        if (masterList.Lists[i] == list)
            return 1;
    return 0;
}

int32_t IsVirtualPortValid(const VPortQoSNode* node)
{
    if (node == nullptr)
        return 0;
    return FindNode([node](const VPortQoSNode* n) { return n == node; }, nullptr) != nullptr ? 1 : 0;
}

VPortQoSList* GetVirtualPortList(const uint8_t* wwpn)
{
    if (masterList.portCount == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetVirtualPortList: QoS List is empty");
        return nullptr;
    }
    VPortQoSList* owner = nullptr;
    if (wwpn == nullptr ||
        FindNode([wwpn](const VPortQoSNode* n) { return std::memcmp(n->WWPN, wwpn, 8) == 0; }, &owner) == nullptr)
        return nullptr;
    return owner;
}

VPortQoSNode* GetVirtualPort(const uint8_t* wwpn)
{
    if (masterList.portCount == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetVirtualPort: QoS List is empty");
        return nullptr;
    }
    if (wwpn == nullptr)
        return nullptr;
    return FindNode([wwpn](const VPortQoSNode* n) { return std::memcmp(n->WWPN, wwpn, 8) == 0; }, nullptr);
}

uint32_t CommitChangesToAdapterList()
{
    if (masterList.portCount == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CommitChangesToAdapterList: Master List is empty");
        return 0;
    }
    for (uint32_t i = 0; i < masterList.portCount; ++i) {
        VPortQoSList* list = masterList.Lists[i];
        if (list == nullptr)
            continue;
        if (KCLIAdapterEntry* physical = FindAdapterInAdapterListByWWN(list->WWPN)) {
            if (list->QoSType == 1) {
                physical->QoSType = 1;
                physical->QoSVal = 0;
            } else if (list->QoSType == 0) {
                physical->QoSType = 0;
                physical->QoSVal = 1;
            }
        }
        ForEachNode(list, [](VPortQoSNode* node) {
            KCLIAdapterEntry* entry = FindAdapterInAdapterListByWWN(node->WWPN);
            if (entry == nullptr)
                return;
            entry->QoSSettingEnable = static_cast<uint16_t>(node->Enabled);
            entry->QoSSettingLock = static_cast<uint16_t>(node->Locked);
            entry->QoSType = static_cast<uint16_t>(node->QoSType);
            entry->QoSBwType = static_cast<uint16_t>(node->QoSBwType);
            entry->QoSVal = static_cast<uint16_t>(node->QoSVal);
            if (node->QoSType == 0 && !IsPriority(node->QoSVal))
                entry->QoSVal = 1;
        });
    }
    return 0;
}

uint32_t SetMaxPercentageBW(VPortQoSList* list, int16_t percentage)
{
    if (percentage > static_cast<int16_t>(kQoSMaxPercentage))
        return kQoSStatusBadPercentage;
    list->MaxPercentageBW = percentage;
    return 0;
}

int32_t ResetListMaxPercentageBW(VPortQoSList* list)
{
    if (list == nullptr)
        return -1;
    SetMaxPercentageBW(list, static_cast<int16_t>(kQoSMaxPercentage));
    return static_cast<int32_t>(CalculateRemainingPercentageBW(list));
}

uint32_t CalculateRemainingPercentageBW(VPortQoSList* list)
{
    if (list == nullptr)
        return kQoSStatusInvalid;
    int16_t locked = 0;
    int16_t reserved = 0;
    ForEachNode(list, [&](const VPortQoSNode* node) {
        if (node->Locked == 1 && node->Enabled == 1)
            locked = static_cast<int16_t>(locked + node->QoSVal);
        else if (node->Enabled == 0)
            reserved = static_cast<int16_t>(reserved + node->QoSVal);
    });
    if (locked > list->MaxPercentageBW) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CalculateRemainingPercentageBW: Percentage overflow: %d",
                        static_cast<int>(locked));
        return kQoSStatusOverflow;
    }
    list->MaxRemainingPercentageBW = static_cast<int16_t>(list->MaxPercentageBW - reserved - locked);
    return 0;
}

bool DetectQoSTypeInconsistenciesPerHBA(const HXLDevice* device)
{
    const KCLIAdapterEntry* physical = device == nullptr ? nullptr : FindAdapterInAdapterListByHXLDevice(device);
    if (physical == nullptr)
        return false;
    bool seen = false;
    bool inconsistent = false;
    uint16_t reference = 0;
    ForEachListedVPort(physical, true, [&](uint32_t, const KCLIAdapterEntry* vport) {
        if (!seen) {
            seen = true;
            reference = vport->QoSType;
        } else if (vport->QoSType != reference) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "DetectAndAdjustQoSInconsistenciesPerHBA: Detected QoS type inconsistency!");
            inconsistent = true;
        }
        return !inconsistent;
    });
    return inconsistent;
}

bool IsQoSTypeChanged(const HXLDevice* device, int16_t* type, int16_t expected)
{
    const KCLIAdapterEntry* physical = device == nullptr ? nullptr : FindAdapterInAdapterListByHXLDevice(device);
    if (physical == nullptr)
        return false;
    bool changed = false;
    ForEachListedVPort(physical, true, [&](uint32_t, const KCLIAdapterEntry* vport) {
        if (type != nullptr)
            *type = static_cast<int16_t>(vport->QoSType);
        changed = static_cast<int16_t>(vport->QoSType) != expected;
        return !changed;
    });
    return changed;
}

int16_t CheckVirtualPortsQoSType(HXLDevice* device)
{
    if (device == nullptr)
        return 8;
    const uint32_t chip = CoreGetRNXType(device);
    const KCLIAdapterEntry* physical = FindAdapterInAdapterListByHXLDevice(device);
    if (chip < 12 || chip == 13 || physical == nullptr)
        return 0;
    int16_t result = 0;
    ForEachListedVPort(physical, false, [&](uint32_t, const KCLIAdapterEntry* vport) {
        result = static_cast<int16_t>(vport->QoSType);
        return result != 1;
    });
    return result;
}

uint32_t GetMaxQoSVportsByInstance(uint32_t instance)
{
    return GetDeviceMaxQoSVports(FindHXLAPIAdapterByInstance(instance));
}

const char* FormatWWNText(const uint8_t* wwn)
{
    if (wwn == nullptr) {
        WWNTextBuffer[0] = '\0';
        return WWNTextBuffer;
    }
    std::snprintf(WWNTextBuffer, sizeof WWNTextBuffer, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", wwn[0], wwn[1],
                  wwn[2], wwn[3], wwn[4], wwn[5], wwn[6], wwn[7]);
    return WWNTextBuffer;
}

void ClearQoSLunList() { QoSLunHead = nullptr; }

void FreeQoSLunList()
{
    for (QoSLunRecord* record = QoSLunHead; record != nullptr;) {
        QoSLunRecord* next = record->Next;
        DebugLogMessage(LOG_LEVEL_DEBUG, "FreeQoSLunList: Freeing lun id %d...", static_cast<int>(record->LunId));
        CoreFree(record);
        record = next;
    }
    ClearQoSLunList();
}
