// BB credit recovery, the converged adapters' personality, the iIDMA link speed towards one
// target or all targets of a port, and the rebuild of the library's tree.
#include <cstdio>
#include <cstring>

#include "core/DebugLog.h"
#include "core/DiagnosticTests.h"
#include "core/Operations.h"
#include "core/Predicates.h"
#include "core/ProviderLists.h"
#include "core/StatusMessages.h"
#include "core/TextHelpers.h"
#include "core/TreeWalk.h"

namespace {

constexpr size_t kMessageSize = 128;
constexpr size_t kSpeedTextSize = 16;

using Port = TSLY_Resolved;

uint32_t ResolvePort(const char* operation, uint32_t host, uint64_t handle, Port* out)
{
    return TSLY_FC_PRVDR_ResolveForOperation(operation, host, handle, false, out);
}

uint32_t ResolveAdapter(const char* operation, uint32_t host, uint64_t handle, ZELTAHXLDevice** device)
{
    Port adapter;
    const uint32_t status = TSLY_FC_PRVDR_ResolveForOperation(operation, host, handle, true, &adapter);
    if (status == kPrvdrSuccess)
        *device = adapter.device();
    return status;
}

uint32_t FastestCode(const ZELTAHXLDevice* device)
{
    char text[64] = {};
    uint32_t fastest = 0;
    TSLY_FC_PRVDR_GetSupportedSpeed(device, TSLY_FC_PRVDR_GetRNXType(device), text, sizeof text, &fastest);
    return fastest;
}

// Resolves the port and checks the requested code against its fastest: 2 with the message when
// the code is faster.
uint32_t ResolveForSpeed(const char* operation, uint32_t host, uint64_t handle, uint32_t requested, char* message,
                         Port* port)
{
    const uint32_t status = ResolvePort(operation, host, handle, port);
    if (status != kPrvdrSuccess)
        return status;
    const uint32_t fastest = FastestCode(port->device());
    if (requested <= fastest)
        return kPrvdrSuccess;
    if (message != nullptr)
        TSLY_FC_PRVDR_FormatString(message, kMessageSize, kMessageSize - 1,
                                   "Error ! Invalid Input ! Maximum supported speed is %X Gbps !", fastest);
    return kPrvdrBadInput;
}

// What an adapter family refuses of a requested target speed; families without a row have no
// limit of their own.
struct FamilyLimit {
    uint32_t types[3];
    bool refusesTen;  // 0x10 is no Fibre Channel speed of these families
    uint32_t maximum;
    const char* maximumText;
};

constexpr FamilyLimit kFamilyLimits[] = {
    {{10, 11, 13}, false, 0x4, "Maximum supported speed is 4 Gbps"},
    {{12, 12, 12}, false, 0x8, "Maximum supported speed is 8 Gbps"},
    {{15, 17, 26}, false, 0x10, "Maximum supported speed is 10 Gbps"},
    {{21, 24, 24}, true, 0x16, "Maximum supported speed is 16 Gbps"},
    {{25, 25, 25}, true, 0x32, "Maximum supported speed is 32 Gbps"},
    {{27, 27, 27}, true, 0x64, nullptr},
};

uint32_t CheckFamilyLimit(uint32_t type, uint32_t requested, char* message)
{
    for (const FamilyLimit& row : kFamilyLimits) {
        if (row.types[0] != type && row.types[1] != type && row.types[2] != type)
            continue;
        const bool ten = row.refusesTen && requested == 0x10;
        if (!ten && requested <= row.maximum)
            return kPrvdrSuccess;
        if (message != nullptr) {
            // The code's hexadecimal digits read as Gb/s.
            if (ten || row.maximumText == nullptr)
                TSLY_FC_PRVDR_FormatString(message, kMessageSize, kMessageSize - 1, "Speed %X Gbps is not supported",
                                           requested);
            else
                TSLY_FC_PRVDR_FormatString(message, kMessageSize, kMessageSize - 1, "%s", row.maximumText);
        }
        return kPrvdrInvalidSpeed;
    }
    return kPrvdrSuccess;
}

// The first target of the port's entry, then of the virtual ports it carries, that the target
// lists report and whose port ID is the handle; its index within its own entry's list.
struct TargetHit {
    ZELTAHXLDevice* view = nullptr;
    int32_t index = 0;
};

bool FindTarget(ProtocolEntry* start, uint32_t target, ZELTAHXLDevice* copy, TargetHit* hit)
{
    for (ProtocolEntry* e = start; e != nullptr; e = e->Next) {
        if (!PrvdrCountsAsPort(e))
            continue;
        std::memcpy(copy, &e->Device, sizeof *copy);
        int32_t index = 0;
        for (const ZELTATargetRecord* t = copy->TargetList.First; t != nullptr; t = t->Next, ++index) {
            const uint8_t* id = t->DiscTargetProperty.PortId;
            const uint32_t portId = static_cast<uint32_t>(id[0]) << 16 | static_cast<uint32_t>(id[1]) << 8 | id[2];
            if ((t->TargetAgentFlags & 2) != 0 && portId == target) {
                hit->view = copy;
                hit->index = index;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

uint32_t TSLY_FC_PRVDR_SetBBCSupportInfo(uint32_t host, uint64_t port, uint8_t enable, uint8_t count)
{
    TSLY_LOG_ENTER();
    Port p;
    uint32_t status = ResolvePort(__func__, host, port, &p);
    if (status != kPrvdrSuccess)
        return status;
    const uint32_t type = TSLY_FC_PRVDR_GetRNXType(p.device());
    if (type != 25 && type != 27) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Unsupported HBA", __func__, __LINE__);
        return kPrvdrUnsupportedHBA;
    }
    status = ZELTA_FCSetBBCSupportInfo(p.device(), enable, count);
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d>: ZELTA_FCSetBBCSupportInfo returned %u", __func__, __LINE__,
                             status);
    TSLY_LOG_EXIT();
    return status;
}

uint32_t TSLY_FC_PRVDR_GetPersonalityType(uint32_t host, uint64_t adapter, uint8_t* personality)
{
    if (personality == nullptr)
        return kPrvdrBadInput;
    ZELTAHXLDevice* device = nullptr;
    const uint32_t status = ResolveAdapter(__func__, host, adapter, &device);
    if (status != kPrvdrSuccess)
        return status;
    if (!TSLY_FC_PRVDR_CoreIsTorva(device)) {
        *personality = 0;
        return kPrvdrSuccess;
    }
    return ZELTA_GetPersonalityType(device, personality);
}

uint32_t TSLY_FC_PRVDR_SetPersonalityType(uint32_t host, uint64_t adapter, uint8_t personality)
{
    ZELTAHXLDevice* device = nullptr;
    const uint32_t status = ResolveAdapter(__func__, host, adapter, &device);
    if (status != kPrvdrSuccess)
        return status;
    if (!TSLY_FC_PRVDR_CoreIsTorva(device))
        return kPrvdrUnsupportedHBA;
    const uint8_t allowed = ZELTA_CheckTorvaPersonalityChangeOption(device);
    if (allowed == 1)
        return ZELTA_ChangePersonalityType(device, personality);
    // Any other answer is the check's failure, never a change made.
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: personality change not allowed, check answered %u", __func__,
                             __LINE__, allowed);
    return allowed == kPrvdrVirtualPort ? kPrvdrVirtualPort : kPrvdrUnsupportedHBA;
}

uint32_t TSLY_FC_PRVDR_UpdateLinkSpeedToAllTargets(uint32_t host, uint64_t port, uint16_t speed, char* message)
{
    Port p;
    uint32_t status = ResolveForSpeed(__func__, host, port, speed, message, &p);
    if (status != kPrvdrSuccess)
        return status;
    if (p.device()->TargetList.First == nullptr) {
        if (message != nullptr)
            TSLY_FC_PRVDR_FormatString(message, kMessageSize, kMessageSize - 1, "%s", "No target found");
        return kPrvdrSuccess;
    }
    status = CheckFamilyLimit(TSLY_FC_PRVDR_GetRNXType(p.device()), speed, message);
    if (status != kPrvdrSuccess)
        return status;
    uint8_t wwpn[8] = {};
    status = ZELTA_SetTargetLinkSpeedToAlltargets(p.device(), speed, wwpn, sizeof wwpn);
    if (status != kPrvdrSuccess && message != nullptr) {
        char text[kMessageSize] = {};
        TSLY_FC_PRVDR_GetErrorString(status, text, sizeof text);
        TSLY_FC_PRVDR_FormatString(message, kMessageSize, kMessageSize - 1,
                                   "%s on target having WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", text, wwpn[0],
                                   wwpn[1], wwpn[2], wwpn[3], wwpn[4], wwpn[5], wwpn[6], wwpn[7]);
    }
    return status;
}

uint32_t TSLY_FC_PRVDR_GetTargetLinkSpeed(uint32_t host, uint64_t port, uint32_t target, char* text)
{
    if (text == nullptr)
        return kPrvdrBadInput;
    PrvdrViewCopy copy;
    if (copy.view == nullptr)
        return kPrvdrNoMemory;
    Port p;
    uint32_t status = ResolvePort(__func__, host, port, &p);
    if (status != kPrvdrSuccess)
        return status;
    TargetHit hit;
    if (!FindTarget(p.entry, target, copy.view, &hit))
        return kPrvdrTargetNotFound;
    uint32_t negotiated = 0;
    status = ZELTA_GetTargetLinkSpeed(hit.view, hit.index, &negotiated);
    if (status != kPrvdrSuccess)
        return status;
    const uint32_t fastest = FastestCode(p.device());
    TSLY_FC_PRVDR_GetLinkSpeedString(negotiated < fastest ? negotiated : fastest, text);
    return kPrvdrSuccess;
}

uint32_t TSLY_FC_PRVDR_UpdateTargetLinkSpeed(uint32_t host, uint64_t port, uint32_t target, uint16_t speed,
                                             char* message)
{
    PrvdrViewCopy copy;
    if (copy.view == nullptr)
        return kPrvdrNoMemory;
    Port p;
    uint32_t status = ResolveForSpeed(__func__, host, port, speed, message, &p);
    if (status != kPrvdrSuccess)
        return status;
    TargetHit hit;
    if (!FindTarget(p.entry, target, copy.view, &hit))
        return kPrvdrTargetNotFound;
    status = CheckFamilyLimit(TSLY_FC_PRVDR_GetRNXType(p.device()), speed, message);
    if (status != kPrvdrSuccess)
        return status;
    return ZELTA_SetTargetLinkSpeed(hit.view, hit.index, speed);
}

int TSLY_FC_PRVDR_GetLinkSpeedString(uint32_t speed, char* text)
{
    return TSLY_FC_PRVDR_FormatString(text, kSpeedTextSize - 1, kSpeedTextSize - 1, "%s",
                                      TSLY_FC_PRVDR_SpeedCodeText(speed));
}

uint32_t TSLY_FC_PRVDR_RefreshData()
{
    const uint32_t status = ZELTA_RefreshData();
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d>: ZELTA_RefreshData returned %u", __func__, __LINE__, status);
    TSLY_FC_PRVDR_SnapshotPortNames();
    return status;
}
