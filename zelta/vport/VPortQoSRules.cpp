// The QoS rules on the working copy: one type per physical port, priorities 1, 3 and 5, bandwidth
// shares within the port's maximum, and a vPort that needs more bandwidth taking it from the
// other unlocked vPorts of its port.
#include <cmath>
#include <cstring>

#include "CoreLog.h"
#include "vport/VPortQoSList.h"
#include "vport/VPortServices.h"

namespace {

bool IsPriority(int16_t value) { return value == 1 || value == 3 || value == 5; }
bool IsSameNode(const VPortQoSNode* a, const VPortQoSNode* b) { return std::memcmp(a->WWPN, b->WWPN, 8) == 0; }

bool ValidPair(const VPortQoSNode* node, const VPortQoSList* list)
{
    return IsVirtualListValid(list) != 0 && IsVirtualPortValid(node) != 0;
}

uint32_t SetLocked(VPortQoSNode* node, VPortQoSList* list, int16_t locked, const char* caller)
{
    if (!ValidPair(node, list)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Detected an invalid pointer\n", caller);
        return kQoSStatusInvalid;
    }
    node->Locked = locked;
    return CalculateRemainingPercentageBW(list);
}

}  // namespace

uint32_t ValidateQoSTypeAndValue(const uint8_t* wwpn, int16_t type, int16_t value)
{
    if (type == -1)
        return 0;
    if (!IsQoSListBuilt())
        InitializeQoSList();
    VPortQoSList* list = GetVirtualPortList(wwpn);
    VPortQoSNode* node = GetVirtualPort(wwpn);
    if (IsVirtualListValid(list) == 0 || IsVirtualPortValid(node) == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateQoSTypeAndValue: Detected an invalid vPort or vPort List");
        return kQoSStatusInvalid;
    }
    if (type == 0) {
        if (!IsPriority(value) || SetListQoSType(list, 0) != 0 || SetVPortPriority(node, value) != 0)
            return kQoSStatusBadPriority;
        CommitChangesToAdapterList();
        DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateQoSTypeAndValue: exit, valid priority type and value");
        return 0;
    }
    if (type == 1) {
        uint32_t status = SetListQoSType(list, 1);
        if (status == 0)
            status = SetListBwType(list, 1);
        if (status == 0)
            status = SetPercentBwFor(node, list, static_cast<uint16_t>(value));
        if (status != 0)
            return status;
        CommitChangesToAdapterList();
        DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateQoSTypeAndValue: exit, valid bandwidth type and value");
        return 0;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "ValidateQoSTypeAndValue: Detected invalid QoSType=%d", static_cast<int>(type));
    return kQoSStatusBadType;
}

uint32_t SetListQoSType(VPortQoSList* list, int16_t type)
{
    if (type != 0 && type != 1)
        return kQoSStatusBadType;
    if (IsVirtualListValid(list) == 0)
        return kQoSStatusInvalid;
    uint32_t result = 0;
    if (list->QoSType != type) {
        if (type == 0) {
            list->QoSType = 0;
            list->QoSVal = 1;
        } else {
            list->QoSVal = 0;
            list->QoSType = 1;
            result = static_cast<uint32_t>(ResetListMaxPercentageBW(list));
        }
    }
    ForEachQoSNode(list, [type](VPortQoSNode* node) { SetVPortQoSType(node, type); });
    return result;
}

uint32_t SetListBwType(VPortQoSList* list, int16_t type)
{
    if (type != 1 && type != 2)
        return kQoSStatusBadType;
    if (IsVirtualListValid(list) == 0)
        return kQoSStatusInvalid;
    list->QoSBwType = type;
    ForEachQoSNode(list, [type](VPortQoSNode* node) { node->QoSBwType = type; });
    return 0;
}

uint32_t SetVPortQoSType(VPortQoSNode* node, int16_t type)
{
    if (type != 0 && type != 1)
        return kQoSStatusBadType;
    node->QoSType = type;
    return 0;
}

uint32_t SetVPortBwType(VPortQoSNode* node, int16_t type)
{
    if (type != 1 && type != 2)
        return kQoSStatusBadType;
    node->QoSBwType = type;
    return 0;
}

uint32_t SetVPortPriority(VPortQoSNode* node, int16_t priority)
{
    if (node->QoSType != 0)
        return kQoSStatusBadType;
    if (!IsPriority(priority))
        return kQoSStatusBadPriority;
    node->QoSVal = priority;
    return 0;
}

uint32_t SetQoSValType(VPortQoSNode* node, VPortQoSList* list, uint16_t percentage)
{
    if (percentage > kQoSMaxPercentage)
        return kQoSStatusBadPercentage;
    if (node->QoSType != 1)
        return kQoSStatusBadType;
    const int16_t previous = node->QoSVal;
    node->QoSVal = static_cast<int16_t>(percentage);
    const uint32_t status = CalculateRemainingPercentageBW(list);
    if (status != 0)
        node->QoSVal = previous;
    return status;
}

uint32_t SetPercentBwFor(VPortQoSNode* node, VPortQoSList* list, uint16_t percentage)
{
    if (node->QoSVal > static_cast<int32_t>(percentage))
        return SetQoSValType(node, list, percentage);
    const uint32_t status = StealPercentBwFor(node, list, percentage);
    if (status != 0) {
        if (status == kQoSStatusOverflow)
            DebugLogMessage(LOG_LEVEL_DEBUG, "SetPercentBwFor: Percentage overflow error");
        else
            DebugLogMessage(LOG_LEVEL_DEBUG, "SetPercentBwFor: Error setting bandwidth percentage, status=%d",
                            static_cast<int>(status));
        return status;
    }
    return SetQoSValType(node, list, percentage);
}

uint32_t StealPercentBwFor(VPortQoSNode* node, VPortQoSList* list, uint16_t percentage)
{
    if (!ValidPair(node, list))
        return kQoSStatusInvalid;
    if (percentage > kQoSMaxPercentage)
        return kQoSStatusBadPercentage;
    const uint32_t status = CalculateRemainingPercentageBW(list);
    if (status != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "StealPercentBwFor: Failed to calculate remaining percentage");
        return status;
    }
    const int16_t p = static_cast<int16_t>(percentage);
    const int16_t remaining = list->MaxRemainingPercentageBW;
    if (p > remaining) {
        DebugLogMessage(LOG_LEVEL_DEBUG,
                        "StealPercentBwFor: Overflow error, NewQoSVal=%d, vPortList->MaxRemainingPercentageBW=%d, "
                        "vPort->QoSVal=%d",
                        static_cast<int>(p), static_cast<int>(remaining), static_cast<int>(node->QoSVal));
        return kQoSStatusOverflow;
    }
    const auto free = static_cast<int16_t>(remaining - GetUnlockedPercentBw(list));
    if (p <= free)
        return SetQoSValType(node, list, percentage);
    // The vPort's own share counts toward what it asks for: only the rest is taken from others.
    const auto steal = static_cast<int16_t>(p - node->QoSVal - free);
    if (steal <= 0)
        return 0;
    const auto others = static_cast<int16_t>(remaining - node->QoSVal - free);
    const int fraction = others == 0 ? 0 : steal / others;
    DebugLogMessage(LOG_LEVEL_DEBUG, "StealPercentBwFor: Steal From others=%d%% (%f)", fraction,
                    static_cast<double>(fraction));
    return StealPercentFromOthers(node, list, percentage, static_cast<double>(fraction));
}

uint32_t StealPercentFromOthers(VPortQoSNode* node, VPortQoSList* list, uint16_t percentage, double fraction)
{
    const auto keep = static_cast<float>(1.0 - fraction);
    ForEachQoSNode(list, [&](VPortQoSNode* other) {
        if (IsSameNode(other, node) || other->Locked == 1 || other->Enabled != 1 || other->QoSVal < 1)
            return;
        const long scaled = std::lround(keep * static_cast<float>(other->QoSVal));
        other->QoSVal = static_cast<int16_t>(scaled < 0 ? 0 : scaled);
    });
    auto total = static_cast<int16_t>(GetTotalPercentageBW(list, static_cast<int16_t>(percentage)) - node->QoSVal);
    bool lowered = true;
    while (total > list->MaxPercentageBW && lowered) {
        lowered = false;
        ForEachQoSNode(list, [&](VPortQoSNode* other) {
            if (total <= list->MaxPercentageBW || IsSameNode(other, node) || other->Locked == 1 || other->QoSVal <= 0)
                return;
            --other->QoSVal;
            --total;
            lowered = true;
        });
    }
    return 0;
}

int16_t GetTotalPercentageBW(const VPortQoSList* list, int16_t value)
{
    int16_t total = value;
    ForEachQoSNode(list, [&](const VPortQoSNode* node) {
        if (node->Enabled == 0 || node->Enabled == 1)
            total = static_cast<int16_t>(total + node->QoSVal);
    });
    return total;
}

int16_t GetUnlockedPercentBw(const VPortQoSList* list)
{
    int16_t unlocked = 0;
    ForEachQoSNode(list, [&](const VPortQoSNode* node) {
        if (node->Locked != 1)
            unlocked = static_cast<int16_t>(unlocked + node->QoSVal);
    });
    return unlocked;
}

uint32_t LockVirtualPort(VPortQoSNode* node, VPortQoSList* list) { return SetLocked(node, list, 1, "LockVirtualPort"); }

uint32_t UnlockVirtualPort(VPortQoSNode* node, VPortQoSList* list)
{
    return SetLocked(node, list, 0, "UnlockVirtualPort");
}

uint32_t EnableVirtualPort(VPortQoSNode* node, VPortQoSList* list)
{
    if (!ValidPair(node, list))
        return kQoSStatusInvalid;
    if (node->vPortId >= GetMaxQoSVportsByInstance(node->Instance))
        return kQoSStatusOutOfRange;
    if (node->Enabled == 1) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "EnableVirtualPort: Port %s is already enabled", FormatWWNText(node->WWPN));
        return 0;
    }
    node->Enabled = 1;
    if (node->QoSType == 0) {
        node->QoSVal = 1;
        return 0;
    }
    if (node->QoSType != 1)
        return kQoSStatusBadType;
    const uint32_t status = CalculateRemainingPercentageBW(list);
    if (status == kQoSStatusOverflow) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "EnableVirtualPort: The existing QoSVal caused overflow.  Resetting QoSVal...");
        node->QoSVal = 0;
        return 0;
    }
    return status;
}

uint32_t DisableVirtualPort(VPortQoSNode* node, VPortQoSList* list)
{
    if (!ValidPair(node, list)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "DisableVirtualPort: Detected an invalid pointer");
        return kQoSStatusInvalid;
    }
    node->Enabled = 0;
    return 0;
}
