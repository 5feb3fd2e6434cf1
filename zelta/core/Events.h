// Event polling, port-state handling, alarm callbacks and the core's preference getters.
#pragma once

#include <cstdint>

#include "zelta.h"

// Capacity of the callback table; a new callback is refused once this many are registered.
constexpr uint32_t kAlarmCallbackSlots = 32;

// Returns 0 either way; a needed rebuild is signalled through ConfigChangedFlag.
int32_t FC_CorePollForAEN();
int32_t CoreHandleAEN();
int32_t CoreHandlePortStateChange();
uint32_t FC_GenerateHostNotificationAlarm(uint32_t instance, uint32_t zero, uint32_t status, uint64_t zero64);
uint32_t CoreGenerateAlarm(uint32_t instance, uint32_t status);
int32_t FC_RegisterAlarmNotificationCallback(ZELTA_ALARM_CALLBACK callback);
int32_t FC_UnRegisterAlarmNotificationCallback(ZELTA_ALARM_CALLBACK callback);
int32_t CoreGetPollingInterval();
int32_t CoreGetFlashUpdateConfig();
int32_t CoreGetFabricScanningEnable();
int32_t GetCorePollingIntervalValue();
int32_t GetCoreSecuredFlashUpdateValue();
uint32_t BuildTargetBeaconKey(char* buffer, uint32_t instance, const uint8_t* wwpn);
int32_t CoreGetPreferenceInt(const char* key, int32_t* value);
// The text lives in one shared buffer, so copy it before the next call.
const char* GetTimeStampString(int32_t kind);
void FreeSetFeatureResultList();
void FreeSetFeatureResultList2();

// The process-global set-feature result lists (filled by the feature operations).
struct SetFeatureResult {
    uint8_t Data[64];
    // Null ends the list. Nodes are released with CoreFree, so whoever links one in must allocate
    // it to match.
    SetFeatureResult* Next;
};
SetFeatureResult** SetFeatureResultListHead(int32_t which);
