// The poll behind ZELTA_DidConfigChange: queued events and port state, with alarm callbacks.
#include "core/Events.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "CoreLog.h"
#include "core/CoreGates.h"
#include "core/Devices.h"
#include "core/PortStatusBits.h"
#include "winplat/winplat.h"
#include "core/CoreLifecycle.h"

namespace {

// What a pass over the ports returns when the device records no longer match the adapters. Only
// FC_CorePollForAEN consumes it, turning it into ConfigChangedFlag; nothing is rebuilt in the
// passes themselves.
constexpr int32_t kRebuild = -2;
constexpr uint32_t kMaxEvents = 64;

// One row of the event table. The clear bits are removed before the set bits are added, so a later
// event in a batch can cancel an earlier one.
struct EventRule {
    uint32_t type;
    const char* name;
    uint32_t set;
    uint32_t clear;
    bool rebuild;
};

// What each queued event does to a port's notification word.
constexpr EventRule kEventRules[] = {
    {1, "Lip Occurred", kStatusLip, 0, false},
    {2, "Link Up", kStatusLinkUp, kStatusLinkDown, false},
    {3, "Link Down", kStatusLinkDown, 0, true},
    {4, "Lip Reset Occurred", 0, 0, false},
    {5, "SCR Update", kStatusUpdate, 0, true},
    {6, "Device Update", kStatusUpdate, 0, true},
    {8, "Dport Diagnosis", kStatusDPort, 0, false},
    {9, "FEC Active", kStatusFecActive, 0, false},
};

// Returns null for a type without a row, such as 7; the caller then logs the event as unknown and
// leaves the word and the rebuild request alone.
const EventRule* FindEventRule(uint32_t type)
{
    for (const EventRule& rule : kEventRules)
        if (rule.type == type)
            return &rule;
    return nullptr;
}

// A null slot is free. Registration fills the first free one, so slots can have gaps and the whole
// table has to be walked.
ZELTA_ALARM_CALLBACK g_AlarmCallbackTable[kAlarmCallbackSlots] = {};
int32_t g_PollingInterval = 30;
int32_t g_SecuredFlashUpdate = 0;
char g_TimeStamp[32] = "";
SetFeatureResult* g_SetFeatureResultList = nullptr;
SetFeatureResult* g_SetFeatureResultList2 = nullptr;

// Takes the head by reference so that the list is empty afterwards and a second call does nothing.
void FreeResultList(SetFeatureResult*& head)
{
    while (head != nullptr) {
        // Read the link before the node is freed.
        SetFeatureResult* next = head->Next;
        DebugLogMessage(LOG_LEVEL_DEBUG, "Deallocating SetFeatureResultList...");
        CoreFree(head);
        head = next;
    }
}

// Sends the status word as it stands at this moment, so callers must finish changing DeviceStatus
// first.
void Notify(const HXLDevice* device) { CoreGenerateAlarm(device->DeviceNumber, device->DeviceStatus); }

// Applies the queued events of one port; true when they ask for a rebuild.
bool HandleEventsOfDevice(HXLDevice* device)
{
    const int instance = static_cast<int>(device->DeviceNumber);
    if ((device->DeviceFlags & kDeviceFlagEventsEnabled) == 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CoreHandleAEN: Skipping Device [%d] (AEN Unsupported)", instance);
        return false;
    }
    HXLAenRecord records[HX_AEN_BUFFER_SIZE / sizeof(HXLAenRecord)] = {};
    uint32_t count = 0;
    uint32_t status = HXGetAen(device->DeviceHandle, records, sizeof records, &count);
    if (status != 0) {
        ZLOG_INFO("SDGetAen: Unable to complete query on device[%d]: (0x%x) (%s)", instance, status,
                  HXGetErrorString(status));
        return false;
    }
    // The loop below trusts count, so it is capped here before any record is read.
    if (count > kMaxEvents) {
        count = kMaxEvents;
        ZLOG_DEBUG("CoreHandleAEN: Device [%d] ajusted count to 64", instance);
    }
    if (count == 0)
        return false;
    ZLOG_DEBUG("CoreHandleAEN: Device [%d] has (%d) events", instance, static_cast<int>(count));

    bool rebuild = false;
    // Starts from zero, not from DeviceStatus: it gathers this batch only, and the comparison
    // below decides whether the batch is news.
    uint32_t word = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const EventRule* rule = FindEventRule(records[i].Type);
        if (rule != nullptr) {
            // Link Down followed by Link Up leaves only the link-up bit, but the rebuild request
            // from Link Down stays. In the reverse order both bits stay, since Link Down clears
            // nothing.
            word = (word & ~rule->clear) | rule->set;
            rebuild = rebuild || rule->rebuild;
        }
        ZLOG_INFO("CoreHandleAEN: Device[%d].Event[%d]: (%s)", instance, static_cast<int>(i),
                  rule != nullptr ? rule->name : "**Unknown**");
    }
    // No alarm when the batch set no bits (a lone Lip Reset, say) or repeats the stored word. The
    // rebuild request is still passed on, as it does not depend on the alarm.
    if (word == 0 || word == device->DeviceStatus)
        return rebuild;
    // Replaces the whole word, so bits from earlier polls are dropped. The added bit tells the
    // callbacks which kind of report this is.
    device->DeviceStatus = word + ((word & kStatusLinkDown) != 0 ? kStatusLinkDownReported : kStatusChangeReported);
    ZLOG_DEBUG("CoreHandleAEN: Notification status Device[%d] = [%04x]", instance, device->DeviceStatus);
    Notify(device);
    // The change marker is meant for this one alarm. Taking it off lets an identical batch compare
    // equal next time and stay quiet, while the link-down marker remains for the port state pass
    // to see.
    if ((device->DeviceStatus & kStatusLinkDown) == 0)
        device->DeviceStatus &= ~kStatusChangeReported;
    return rebuild;
}

// Port state check of one port; true when it asks for a rebuild.
bool HandlePortStateOfDevice(HXLDevice* device)
{
    const int instance = static_cast<int>(device->DeviceNumber);
    HXLPortProperty fresh{};
    // Reads into a local copy, so a failed query leaves the record and its status word as they
    // were.
    if (HXGetHbaDevicePortProperty(device->DeviceHandle, 0, &fresh) != 0) {
        CoreLogMessage(LOG_LEVEL_ERROR, "CoreHandlePortStateChange: Cannot retrieve port status for device (%d)",
                       instance);
        return false;
    }
    // An NPIV record keeps its own port property; the fresh values still drive the status word
    // below.
    if (device->DeviceNodeProperty.InterfaceType != kInterfaceNPIV)
        device->DevicePortProperty = fresh;
    const uint16_t linkState = fresh.LinkState2;
    const uint16_t dportState = fresh.LinkState1;
    const uint16_t fecFlags = fresh.LinkState3;
    // A reference into the record: each change is stored at once and is what Notify sends.
    uint32_t& word = device->DeviceStatus;
    bool rebuild = false;

    // State 1 is handled as link up, 2 and 3 as link down. Any other state leaves the word
    // unchanged and raises no alarm.
    if (fresh.PortState == 1) {
        if ((word & kStatusLinkDown) != 0) {
            word &= ~kStatusLinkDown;
            // The recovery alarm goes out only if the outage was itself reported.
            if ((word & kStatusLinkDownReported) != 0) {
                word &= ~kStatusLinkDownReported;
                ZLOG_DEBUG("CoreHandlePortStateChange: Device (%d) - Notification status [%04x]", instance, word);
                Notify(device);
            }
            rebuild = true;
        }
        // Taken after the link-down bits are gone, so recovery alone does not raise a second
        // alarm; only a further change to the link-state, D-port or FEC bits does.
        const uint32_t before = word;
        word = WithoutOtherLinkStateBits(word, linkState);
        if (dportState != 2)
            word &= ~kStatusDPort;
        if (dportState == 3 && (fecFlags & 0x8000u) != 0)
            word |= kStatusFecActive;
        else
            word &= ~kStatusFecActive;
        if (word != before)
            Notify(device);
    } else if (fresh.PortState == 2 || fresh.PortState == 3) {
        word |= kStatusLinkDown;
        ZLOG_DEBUG("CoreHandlePortStateChange: Device (%d) - Notification status [%04x]", instance, word);
        // The first poll that finds the link down sets the marker and asks for a rebuild. Later
        // polls, or one following an event pass that already set it, raise the alarm below without
        // asking again.
        if ((word & kStatusLinkDownReported) == 0) {
            word |= kStatusLinkDownReported;
            rebuild = true;
        }
        ZLOG_DEBUG("CoreHandlePortStateChange: Device (%d) - Link State [%04x]", instance, linkState);
        word = WithLinkStateBit(word, linkState);
        word = dportState == 2 ? (word | kStatusDPort) : (word & ~kStatusDPort);
        Notify(device);
    }
    return rebuild;
}

}  // namespace

int32_t CoreHandleAEN()
{
    bool rebuild = false;
    // The handler is called before the || so that each port is handled even after one has asked
    // for a rebuild; swapping the operands would skip the rest.
    for (HXLDevice* d = GetDeviceList()->First; d != nullptr; d = d->Next)
        rebuild = HandleEventsOfDevice(d) || rebuild;
    if (!rebuild)
        return 0;
    ZLOG_INFO("CoreHandleAEN: Flagging rebuilding of CoreDB...");
    return kRebuild;
}

int32_t CoreHandlePortStateChange()
{
    bool rebuild = false;
    // Same operand order as in CoreHandleAEN, for the same reason.
    for (HXLDevice* d = GetDeviceList()->First; d != nullptr; d = d->Next)
        rebuild = HandlePortStateOfDevice(d) || rebuild;
    if (!rebuild)
        return 0;
    ZLOG_INFO("CoreHandlePortStateChange: Rebuilding CoreDB...");
    return kRebuild;
}

// Runs both passes whatever the first returns. Events go first because the port state pass reads
// the status word and markers they leave. The result is 0 in either case; the flag carries the
// news.
int32_t FC_CorePollForAEN()
{
    bool rebuild = false;
    if (CoreHandleAEN() == kRebuild) {
        ZLOG_DEBUG("FC_CorePollForAEN: CoreHandleAEN() requests a DB rebuild");
        rebuild = true;
    }
    if (CoreHandlePortStateChange() == kRebuild) {
        ZLOG_DEBUG("FC_CorePollForAEN: CoreHandlePortStateChange() requests a DB rebuild");
        rebuild = true;
    }
    if (rebuild) {
        ZLOG_DEBUG("FC_CorePollForAEN: Rebuilding CoreDB - Notifying clients of change");
        ConfigChangedFlag = 1;
    }
    return 0;
}

// Calls the callbacks one after another on the caller's thread, in slot order, so a slow callback
// holds up the poll.
uint32_t FC_GenerateHostNotificationAlarm(uint32_t instance, uint32_t zero, uint32_t status, uint64_t zero64)
{
    for (ZELTA_ALARM_CALLBACK callback : g_AlarmCallbackTable)
        if (callback != nullptr)
            callback(instance, zero, status, zero64);
    return 0;
}

uint32_t CoreGenerateAlarm(uint32_t instance, uint32_t status)
{
    return FC_GenerateHostNotificationAlarm(instance, 0, status, 0);
}

// Returns 0 when the callback is registered, whether now or before, 2 for null and -1 when the
// table is full.
int32_t FC_RegisterAlarmNotificationCallback(ZELTA_ALARM_CALLBACK callback)
{
    if (callback == nullptr)
        return 2;
    // A callback holds one slot at most, wherever it is: a second one would call it twice.
    const auto begin = std::begin(g_AlarmCallbackTable), end = std::end(g_AlarmCallbackTable);
    if (std::find(begin, end, callback) != end)
        return 0;
    // The first gap is reused, so call order need not follow registration order: with A, B and C
    // registered, removing A and adding D makes D run before B.
    const auto empty = std::find(begin, end, nullptr);
    if (empty == end)
        return -1;
    *empty = callback;
    return 0;
}

// Returns 2 both for null and for a callback that was not registered.
int32_t FC_UnRegisterAlarmNotificationCallback(ZELTA_ALARM_CALLBACK callback)
{
    if (callback == nullptr)
        return 2;
    // Every slot: a caller that frees the callback's context afterwards must never be called.
    bool found = false;
    for (ZELTA_ALARM_CALLBACK& slot : g_AlarmCallbackTable) {
        if (slot == callback) {
            slot = nullptr;
            found = true;
        }
    }
    return found ? 0 : 2;
}

// The core's own preference opener opens no file here, so its readers keep their defaults.
int32_t CoreGetPreferenceInt(const char*, int32_t*) { return -1; }

int32_t CoreGetPollingInterval()
{
    // The default is restored before the read, so a missing or non-positive preference yields 30
    // and not the value of an earlier call.
    g_PollingInterval = 30;
    int32_t value = 0;
    if (CoreGetPreferenceInt("node.agent.polling.interval", &value) != 0 || value <= 0)
        return -1;
    g_PollingInterval = value;
    return 0;
}

int32_t CoreGetFlashUpdateConfig()
{
    // Falls back to 0 in the same way; a value other than 0 or 1 is refused with -1.
    g_SecuredFlashUpdate = 0;
    int32_t value = 0;
    if (CoreGetPreferenceInt("node.agent.secured.flash.update.farlink.enable", &value) != 0 ||
        (value != 0 && value != 1))
        return -1;
    g_SecuredFlashUpdate = value;
    CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetFlashUpdateConfig: nSecuredEnable = %d", value);
    return 0;
}

int32_t CoreGetFabricScanningEnable() { return static_cast<int32_t>(g_coreFabricScanningEnable); }
int32_t GetCorePollingIntervalValue() { return g_PollingInterval; }
int32_t GetCoreSecuredFlashUpdateValue() { return g_SecuredFlashUpdate; }

// The buffer must hold 256 bytes, the bound given to snprintf, and wwpn must have 8. Instance 1
// with the name bytes 10 00 00 00 00 00 00 01 gives "node.agent.target.beacon.1.1000000000000001".
uint32_t BuildTargetBeaconKey(char* buffer, uint32_t instance, const uint8_t* wwpn)
{
    std::snprintf(buffer, 256, "%s%lu.%02x%02x%02x%02x%02x%02x%02x%02x", "node.agent.target.beacon.",
                  static_cast<unsigned long>(instance), wwpn[0], wwpn[1], wwpn[2], wwpn[3], wwpn[4], wwpn[5], wwpn[6],
                  wwpn[7]);
    return 0;
}

// Returns one shared buffer that the next call overwrites. It holds an empty string if the local
// time cannot be had.
const char* GetTimeStampString(int32_t kind)
{
    g_TimeStamp[0] = '\0';
    struct tm local{};
    if (!WinLocalTime(WinTime(), &local))
        return g_TimeStamp;
    // Kind 3 is the compact form, 14 digits with no separators. Kinds other than 0, 1 and 3 get
    // date and time, whose 19 characters fit the buffer.
    const char* format = kind == 0 ? "%m/%d/%Y" : kind == 1 ? "%H:%M:%S" : kind == 3 ? "%m%d%Y%H%M%S"
                                                                                     : "%m/%d/%Y %H:%M:%S";
    std::strftime(g_TimeStamp, sizeof g_TimeStamp, format, &local);
    return g_TimeStamp;
}

// Gives the address of the head, so a caller can link in a first node. Anything but 2 selects the
// first list.
SetFeatureResult** SetFeatureResultListHead(int32_t which)
{
    return which == 2 ? &g_SetFeatureResultList2 : &g_SetFeatureResultList;
}

void FreeSetFeatureResultList() { FreeResultList(g_SetFeatureResultList); }
void FreeSetFeatureResultList2() { FreeResultList(g_SetFeatureResultList2); }
