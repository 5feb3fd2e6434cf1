#include "UserVsan.h"

#include <algorithm>
#include <iterator>

#include "core/CoreLog.h"
#include "core/Devices.h"
#include "vport/VPortServices.h"

namespace {

UserVSANEntry* g_first = nullptr;

UserVSANEntry* Find(int32_t vsanId)
{
    for (UserVSANEntry* e = g_first; e != nullptr; e = e->Next)
        if (e->VsanId == vsanId)
            return e;
    return nullptr;
}

int32_t* SlotOf(UserVSANEntry* entry, int32_t id)
{
    for (int32_t& slot : entry->VPortIds)
        if (slot == id)
            return &slot;
    return nullptr;
}

int32_t Bind(UserVSANEntry* entry, const int32_t* ids)
{
    int32_t status = 0;
    uint32_t bound = 0;
    for (uint32_t i = 0; ids != nullptr && i < kUserVsanSlots; ++i) {
        if (ids[i] == kUserVsanFreeSlot)
            continue;
        if (SlotOf(entry, ids[i]) != nullptr) {
            status = kUserVsanStatusAlreadyBound;
            continue;
        }
        if (int32_t* free = SlotOf(entry, kUserVsanFreeSlot)) {
            *free = ids[i];
            ++bound;
        }
    }
    return bound == 0 && status == 0 ? kUserVsanStatusNotDone : status;
}

int32_t Unbind(UserVSANEntry* entry, const int32_t* ids)
{
    bool found = false;
    for (uint32_t i = 0; ids != nullptr && i < kUserVsanSlots; ++i) {
        if (ids[i] == kUserVsanFreeSlot)
            continue;
        if (int32_t* slot = SlotOf(entry, ids[i])) {
            *slot = kUserVsanFreeSlot;
            found = true;
        }
    }
    return found ? 0 : kUserVsanStatusNotBound;
}

}  // namespace

int32_t AddUserVSANParameters(int32_t vsanId, uint32_t qos, const int32_t* ids, int32_t command)
{
    if (vsanId >= kUserVsanLimit || qos > kUserVsanMaxQoS)
        return -1;
    if (UserVSANEntry* entry = Find(vsanId)) {
        switch (command) {
        case 0:
        case 1: return 0;
        case kUserVsanSetQoS: entry->QoS = qos; return 0;
        case kUserVsanBind: return Bind(entry, ids);
        case kUserVsanUnbind: return Unbind(entry, ids);
        default: return kUserVsanStatusNotDone;
        }
    }
    auto* entry = static_cast<UserVSANEntry*>(CoreMallocZero(sizeof(UserVSANEntry)));
    if (entry == nullptr)
        return kUserVsanStatusNoMemory;
    entry->VsanId = vsanId;
    entry->QoS = qos;
    for (int32_t& slot : entry->VPortIds)
        slot = kUserVsanFreeSlot;
    UserVSANEntry** tail = &g_first;
    while (*tail != nullptr)
        tail = &(*tail)->Next;
    *tail = entry;
    return 0;
}

int32_t CreateUservSANs()
{
    FreeUserVSANList();
    constexpr uint32_t kVPortsPerBitmap = 64;
    int32_t result = 0;
    for (const HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next) {
        if (d->DeviceNodeProperty.InterfaceType == kInterfaceNPIV)
            continue;
        for (int32_t vsan = 1; vsan < kUserVsanLimit; ++vsan) {
            const VsanEntry entry = GetVsanEntry(d, static_cast<uint32_t>(vsan));
            if (entry.VFID == 0)
                continue;
            int32_t ids[kUserVsanSlots];
            std::fill(std::begin(ids), std::end(ids), kUserVsanFreeSlot);
            uint32_t count = 0;
            for (uint32_t n = 0; n < kVPortsPerBitmap; ++n)
                if ((entry.VPortBitmap[n / 8] & (1u << (n % 8))) != 0)
                    ids[count++] = static_cast<int32_t>(n);
            // The first call lists the vSAN, the second binds its virtual ports; a priority the
            // list cannot hold (above 7) leaves the vSAN out.
            const int32_t listed = AddUserVSANParameters(vsan, entry.SanPriority, ids, 0);
            if (listed == kUserVsanStatusNoMemory)
                result = listed;
            if (listed == 0 && count > 0)
                AddUserVSANParameters(vsan, entry.SanPriority, ids, kUserVsanBind);
        }
    }
    return result;
}

uint32_t GetTotalvSANCount()
{
    uint32_t count = 0;
    for (const UserVSANEntry* e = g_first; e != nullptr; e = e->Next)
        ++count;
    return count;
}

const UserVSANEntry* GetUserVSANList()
{
    return g_first;
}

void FreeUserVSANList()
{
    while (g_first != nullptr) {
        UserVSANEntry* next = g_first->Next;
        CoreFree(g_first);
        g_first = next;
    }
}
