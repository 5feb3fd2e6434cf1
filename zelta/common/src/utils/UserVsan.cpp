/*
 * Keeps one list of vSAN entries for the whole process, chained from g_first in the order the ids
 * were first added. AddUserVSANParameters checks its ranges, then either edits the entry already
 * listed or appends a new one; binding and unbinding work on that entry's fixed slot array, where
 * kUserVsanFreeSlot marks a hole. Entries handed out by GetUserVSANList stay valid until
 * FreeUserVSANList.
 */
#include "UserVsan.h"

#include "CoreLog.h"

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
        // The marker is skipped because SlotOf would otherwise find a free slot and take the
        // marker for a bound id.
        if (ids[i] == kUserVsanFreeSlot)
            continue;
        // Also meets a repeat within ids: given 5 twice on an empty entry, the first 5 is bound
        // and the second makes the result 290.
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
    // Walking the links rather than the entries lets an empty list and a filled one share the same
    // append.
    UserVSANEntry** tail = &g_first;
    while (*tail != nullptr)
        tail = &(*tail)->Next;
    *tail = entry;
    return 0;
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
        // Next is read first, as the entry is gone after CoreFree.
        UserVSANEntry* next = g_first->Next;
        CoreFree(g_first);
        g_first = next;
    }
}
