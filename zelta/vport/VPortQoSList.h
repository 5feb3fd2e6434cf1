// The working copy of the virtual-port QoS settings: one list per QoS-capable physical port, one
// node per virtual port, built from the adapter list on demand and written back into it. The
// rules that change the copy (priorities, bandwidth shares, lock and enable) work on it too.
#pragma once

#include <cstdint>

#include "core/AdapterList.h"
#include "core/HXLDevice.h"

constexpr uint32_t kQoSMaxLists = 64;
constexpr int16_t kQoSMaxNodes = 256;
constexpr uint16_t kQoSMaxPercentage = 100;

constexpr uint32_t kQoSStatusInvalid = 10;
constexpr uint32_t kQoSStatusListFull = 11;
constexpr uint32_t kQoSStatusNoPort = 13;
constexpr uint32_t kQoSStatusNoList = 14;
constexpr uint32_t kQoSStatusNoNode = 16;
constexpr uint32_t kQoSStatusBadType = 374;
constexpr uint32_t kQoSStatusBadPriority = 375;
constexpr uint32_t kQoSStatusBadPercentage = 376;
constexpr uint32_t kQoSStatusOverflow = 378;
constexpr uint32_t kQoSStatusOutOfRange = 379;

struct VPortQoSNode {
    uint16_t vPortId;
    uint8_t WWPN[8];
    uint32_t PhysicalPortNumber;
    int16_t QoSType;
    int16_t QoSBwType;
    int16_t QoSVal;
    int16_t Locked;
    int16_t Enabled;  // 1 enabled, 0 disabled; other values (2: outside the QoS range) neither
    uint32_t PortSpeed;
    uint32_t Instance;
    VPortQoSNode* Next;
    VPortQoSNode* Prev;
};

struct VPortQoSList {
    int16_t QoSType;
    int16_t QoSBwType;
    int16_t QoSVal;
    int16_t NumOfVirtualPorts;
    int16_t MaxPercentageBW;
    int16_t MaxRemainingPercentageBW;
    uint32_t PhysicalPortNumber;
    uint8_t WWPN[8];
    uint8_t virtualWwpn[kMaxVirtualPortSlots][8];
    VPortQoSNode* Head;
    VPortQoSNode* Tail;
    VPortQoSNode* Cursor;
};

struct QoSMasterList {
    VPortQoSList* Lists[kQoSMaxLists];
    uint8_t portCount;
    uint32_t Built;
};

// Visits the nodes of a list from the head, NumOfVirtualPorts of them.
template <typename F>
void ForEachQoSNode(const VPortQoSList* list, F&& visit)
{
    VPortQoSNode* node = list->Head;
    for (int16_t i = 0; i < list->NumOfVirtualPorts && node != nullptr; ++i, node = node->Next)
        visit(node);
}

QoSMasterList& GetQoSMasterList();
bool IsQoSListBuilt();

uint32_t InitializeQoSList();
uint32_t CreateVirtualPortList(VPortQoSList** slot, const VPortQoSNode* port, const KCLIAdapterEntry* physical);
uint32_t AddVirtualPortToVirtualList(VPortQoSList** slot, const VPortQoSNode* node);
uint32_t AddNodeToPortList(VPortQoSList* list, VPortQoSNode* node);
bool AllocVPortQoSList(VPortQoSList** out);
bool AllocVPortQoSNode(VPortQoSNode** out);
void CopyVPortQoSNode(VPortQoSNode* destination, const VPortQoSNode* source);
void FreeQoSList();
int32_t IsVirtualListValid(const VPortQoSList* list);
int32_t IsVirtualPortValid(const VPortQoSNode* node);
VPortQoSList* GetVirtualPortList(const uint8_t* wwpn);
VPortQoSNode* GetVirtualPort(const uint8_t* wwpn);
uint32_t CommitChangesToAdapterList();
uint32_t SetMaxPercentageBW(VPortQoSList* list, int16_t percentage);
int32_t ResetListMaxPercentageBW(VPortQoSList* list);
uint32_t CalculateRemainingPercentageBW(VPortQoSList* list);
bool DetectQoSTypeInconsistenciesPerHBA(const HXLDevice* device);
bool IsQoSTypeChanged(const HXLDevice* device, int16_t* type, int16_t expected);
int16_t CheckVirtualPortsQoSType(HXLDevice* device);
uint32_t GetMaxQoSVportsByInstance(uint32_t instance);
const char* FormatWWNText(const uint8_t* wwn);
void ClearQoSLunList();

// The rules.
uint32_t ValidateQoSTypeAndValue(const uint8_t* wwpn, int16_t type, int16_t value);
uint32_t SetListQoSType(VPortQoSList* list, int16_t type);
uint32_t SetListBwType(VPortQoSList* list, int16_t type);
uint32_t SetVPortQoSType(VPortQoSNode* node, int16_t type);
uint32_t SetVPortBwType(VPortQoSNode* node, int16_t type);
uint32_t SetVPortPriority(VPortQoSNode* node, int16_t priority);
uint32_t SetQoSValType(VPortQoSNode* node, VPortQoSList* list, uint16_t percentage);
uint32_t SetPercentBwFor(VPortQoSNode* node, VPortQoSList* list, uint16_t percentage);
uint32_t StealPercentBwFor(VPortQoSNode* node, VPortQoSList* list, uint16_t percentage);
uint32_t StealPercentFromOthers(VPortQoSNode* node, VPortQoSList* list, uint16_t percentage, double fraction);
int16_t GetTotalPercentageBW(const VPortQoSList* list, int16_t value);
int16_t GetUnlockedPercentBw(const VPortQoSList* list);
uint32_t LockVirtualPort(VPortQoSNode* node, VPortQoSList* list);
uint32_t UnlockVirtualPort(VPortQoSNode* node, VPortQoSList* list);
uint32_t EnableVirtualPort(VPortQoSNode* node, VPortQoSList* list);
uint32_t DisableVirtualPort(VPortQoSNode* node, VPortQoSList* list);

// The QoS state in the alias files.
uint32_t SetQoSEnableState(KCLIAdapterEntry* entry, const char* value, int32_t flag);
uint32_t SetQoSLockState(KCLIAdapterEntry* entry, const char* value, int32_t flag);
bool GetQoSListUpkeep();
void SetQoSListUpkeep(bool on);
