// The user's vSAN list: each vSAN's QoS value and the virtual-port ids bound to it.
#pragma once

#include <cstdint>

constexpr int32_t kUserVsanLimit = 128;  // vSAN ids are below this
constexpr uint32_t kUserVsanMaxQoS = 7;
constexpr uint32_t kUserVsanSlots = 256;
constexpr int32_t kUserVsanFreeSlot = -1;

// Commands of AddUserVSANParameters for a vSAN already listed.
constexpr int32_t kUserVsanSetQoS = 2;
constexpr int32_t kUserVsanBind = 4;
constexpr int32_t kUserVsanUnbind = 5;

constexpr int32_t kUserVsanStatusNoMemory = 115;
constexpr int32_t kUserVsanStatusNotDone = 288;
constexpr int32_t kUserVsanStatusNotBound = 289;
constexpr int32_t kUserVsanStatusAlreadyBound = 290;

struct UserVSANEntry {
    int32_t VsanId;
    uint32_t QoS;
    int32_t VPortIds[kUserVsanSlots];
    UserVSANEntry* Next;
};

int32_t AddUserVSANParameters(int32_t vsanId, uint32_t qos, const int32_t* ids, int32_t command);
uint32_t GetTotalvSANCount();
const UserVSANEntry* GetUserVSANList();
void FreeUserVSANList();
