// Link status: the port's own link error counters and, for a physical port, each discovered
// target's, as a list the caller owns until it frees it. Every request starts a new list.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "CoreLog.h"
#include "Messages.h"
#include "core/AdapterIdentity.h"
#include "core/Events.h"
#include "core/ScsiCommands.h"
#include "core/Targets.h"
#include "diag/DiagServices.h"
#include "diag/Diagnostics.h"
#include "diag/ResultLists.h"
#include "vnhxl.h"
#include "winplat/winplat.h"

namespace {

// Builds a linked list of link error counters, with the port's own entry first and one entry per
// target after it. BuildLinkStatusList does the work for both public requests, and a Variant picks
// the texts and the few rules that differ. It stamps the time once, fills each entry through
// FillPortEntry or FillTargetEntry, and registers the finished list with LinkStatusLists. The
// caller gives the list back through FreeLinkStatusResultList, which looks it up there. A target
// that can't be read still gets an entry saying why.
constexpr int32_t kLinkOk = 0, kLinkPortReadFailed = -1, kLinkQueryFailed = -11, kLinkErrors = -12,
                  kLinkNotPresent = -16;
// These go into iStatus, the ones above into iLinkStatus. Both have to be looked at: a target with
// errors has iStatus -1 and iLinkStatus -12.
constexpr int32_t kEntryOk = 0, kEntryFailed = -1, kEntryNotPresent = 50, kEntryNoAdapter = 8;
// The port's own entry carries this fixed value where a target's carries its TargetLoopID.
constexpr int32_t kPortLoopId = 128;
constexpr const char* kNoAdapterText = "No compatible HBA(s) found in current system !";

// Shared by both variants, so one free function serves the lists of either.
ResultLists<ZELTA_LINK_STATUS_RESULT> LinkStatusLists;

// The two variants differ in these texts and rules only.
struct Variant {
    const char* Name;              // log prefix
    // Also decides two other cases in BuildLinkStatusList: what happens when the port entry can't
    // be allocated, and whether a missing adapter is printed as well as recorded.
    bool TwelveHourStamp;
    // Also selects the layout of the error text in FillTargetEntry.
    bool ReportsNVMe;              // "NVMe Disk" for NVMe targets, else every target is "FCP Disk"
    bool PortHasSignalAndTxWords;  // the port entry carries loss of signal and invalid transmission words
    // Used as a format string with eight name bytes, an unsigned long and a string, so the
    // conversions must keep this order and these types. AddingLog takes the eight name bytes
    // alone.
    const char* QueryFailedLog;
    const char* AddingLog;
    const char* NoMemoryLog;
};

constexpr Variant kFibreChannel = {
    "GetLinkStatus", false, true, true,
    "tGettLinkStat: Unable to query target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for pre link test status "
    "(0x%lx) (%s)",
    "\tGetLinkStat: Adding link status of device %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x ",
    "GetLinkStat: Unable to allocate memory for result statistical information"};

constexpr Variant kConverged = {
    "GetFCoELinkStatus", true, false, false,
    "Unable to query target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for pre link test status (0x%lx) (%s)",
    "GetFCoELinkStatus: Adding link status of device %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x ",
    "GetFCoELinkStatus: Unable to allocate memory for result statistical information"};

// The request's time stamp: "HH:MM:SS", or the 12-hour form "hh:MM:SS AM|PM".
void StampText(bool twelveHour, char* out, size_t size)
{
    // The 24-hour form takes its text from GetTimeStampString and doesn't read the clock here.
    if (!twelveHour) {
        std::snprintf(out, size, "%s", GetTimeStampString(1));
        return;
    }
    struct tm local{};
    if (!WinLocalTime(WinTime(), &local)) {
        // Without a local time the stamp is an empty string, and the list is still built.
        out[0] = '\0';
        return;
    }
    const bool pm = local.tm_hour > 12;
    // Hour 15 shows as 03 and hour 0 as 12.
    const int hour = local.tm_hour > 12 ? local.tm_hour - 12 : local.tm_hour == 0 ? 12 : local.tm_hour;
    char clock[40];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", hour, local.tm_min, local.tm_sec);
    std::snprintf(out, size, "%.8s %s", clock, pm ? "PM" : "AM");
}

// Returns null when memory runs out. The zero fill matters: counters that are never read, or whose
// read fails, must show as 0.
ZELTA_LINK_STATUS_RESULT* NewEntry(const char* stamp)
{
    auto* e = static_cast<ZELTA_LINK_STATUS_RESULT*>(CoreMallocZero(sizeof(ZELTA_LINK_STATUS_RESULT)));
    if (e != nullptr) {
        FormatField(e->acReserved, "%s", stamp);
        FormatField(e->acTimeStamp, "%s", stamp);
    }
    return e;
}

// The twelve counters of a statistics record, words 0 to 11, in the entry's order.
void CopyCounters(const HXLStatistics& s, ZELTA_LINK_STATUS_RESULT* e)
{
    // Word 11 at offset 44 proves that the twelve counters fill the first 48 bytes of the source.
    // The copy runs on through the entry from lControllerErrorCount, so its twelve counter fields
    // must stay adjacent and in the same order.
    static_assert(offsetof(HXLStatistics, InvalidCRCCount) == 44);
    std::memcpy(&e->lControllerErrorCount, &s, 12 * sizeof(uint32_t));
}

// Used for targets only; the port's own entry isn't judged by its counters. A target whose one
// non-zero counter is a primitive sequence count of 5 is reported as a success.
bool HasLinkErrors(const ZELTA_LINK_STATUS_RESULT* e)
{
    // Primitive sequence and invalid transmission word counts alone are no error.
    return e->lLinkFailureCount != 0 || e->lLossOfSyncCount != 0 || e->lLossOfSignalCount != 0 ||
           e->lInvalidCRCCount != 0;
}

// A failed read shows only in iLinkStatus and the message, as iStatus stays at kEntryOk. After a
// good read the message stays "Unknown", whatever the counters say.
void FillPortEntry(const Variant& v, HXLDevice* device, ZELTA_LINK_STATUS_RESULT* e)
{
    e->iLinkStatus = kLinkOk;
    e->iStatus = kEntryOk;
    e->iLoopID = kPortLoopId;
    std::memcpy(e->acPortID, device->DevicePortProperty.PortId, sizeof e->acPortID);
    std::memcpy(e->acNodeWWN, device->DeviceNodeProperty.WWNN, sizeof e->acNodeWWN);
    std::memcpy(e->acPortWWN, device->DevicePortProperty.WWPN, sizeof e->acPortWWN);
    FormatField(e->acLinkStatusMessage, "%s", "Unknown");
    FormatField(e->acDevType, "%s", "Port");
    HXLStatistics s{};
    const uint32_t status = HXGetStatistics(device->DeviceHandle, 0, &s);
    if (status != HX_STATUS_SUCCESS) {
        // The counters stay 0: a failed read has nothing to report.
        e->iLinkStatus = kLinkPortReadFailed;
        FormatField(e->acLinkStatusMessage, "%s", "Error: Failed to retrieve adapter statistics!");
        CoreLogMessage(LOG_LEVEL_DEBUG, "%s: HXGetStatistics failed with error %d (%s)!", v.Name,
                       static_cast<int>(status), HXGetErrorString(status));
        return;
    }
    // Assigned by name and not through CopyCounters, so the remaining counters of the port entry
    // stay 0.
    e->lLinkFailureCount = s.LinkFailureCount;
    e->lLossOfSyncCount = s.LossOfSyncCount;
    e->lPrimitiveSeqProtocolErrorCount = s.PrimitiveSeqProtocolErrorCount;
    e->lInvalidCRCCount = s.InvalidCRCCount;
    if (v.PortHasSignalAndTxWords) {
        e->lLossOfSignalCount = s.LossOfSignalCount;
        e->lInvalidTranmissionWordCount = s.InvalidTransmissionWordCount;
    } else {
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetFCoELinkStatus: PrimitiveSeqProtocolErrorCount=%d",
                       static_cast<int>(s.PrimitiveSeqProtocolErrorCount));
    }
    // Logs the entry and not the statistics record, so the two words a variant leaves out show as
    // 0 here.
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s: LinkFailure=%u LossOfSync=%u LossOfSignal=%u PrimSeq=%u InvalidTxWord=%u "
                   "InvalidCRC=%u", v.Name, e->lLinkFailureCount, e->lLossOfSyncCount, e->lLossOfSignalCount,
                   e->lPrimitiveSeqProtocolErrorCount, e->lInvalidTranmissionWordCount, e->lInvalidCRCCount);
}

// The entry starts out as failed, and iStatus changes only for a missing target (50) or a target
// without errors (0). A failed query and a target with errors both keep -1 and are told apart by
// iLinkStatus, -11 against -12.
void FillTargetEntry(const Variant& v, HXLDevice* device, const TargetRecord* t, ZELTA_LINK_STATUS_RESULT* e)
{
    const uint8_t* n = t->DiscTargetProperty.PortName;
    e->iStatus = kEntryFailed;
    e->iLinkStatus = kLinkOk;
    e->iLoopID = t->TargetLoopID;
    std::memcpy(e->acPortID, t->DiscTargetProperty.PortId, sizeof e->acPortID);
    std::memcpy(e->acNodeWWN, t->DiscTargetProperty.NodeName, sizeof e->acNodeWWN);
    std::memcpy(e->acPortWWN, n, sizeof e->acPortWWN);
    FormatField(e->acLinkStatusMessage, "%s", "Failed");
    FormatField(e->acDevType, "%s", v.ReportsNVMe && (t->TargetFlags & kTargetFlagNvme) != 0 ? "NVMe Disk" : "FCP Disk");
    // Tested before the query, so no request goes to a target that isn't there. The entry stays in
    // the list with its type changed to "Device".
    if (!IsTargetPresent(t)) {
        e->iLinkStatus = kLinkNotPresent;
        e->iStatus = kEntryNotPresent;
        FormatField(e->acLinkStatusMessage, "%s", "Unknown/Device not present");
        FormatField(e->acStatus, "Target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) not present. Skipping...", n[0], n[1], n[2],
             n[3], n[4], n[5], n[6], n[7]);
        FormatField(e->acDevType, "%s", "Device");
        return;
    }
    HXLDeviceAddress address = TargetAddress(t, 0);
    HXLStatistics s{};
    const uint32_t status = HXGetPortStatisticsFC(device->DeviceHandle, 0, &address, &s);
    if (status != HX_STATUS_SUCCESS) {
        // The counters stay 0, whatever the variant.
        e->iLinkStatus = kLinkQueryFailed;
        // Widened to unsigned long because the formats below use %lx.
        const auto code = static_cast<unsigned long>(status);
        CoreLogMessage(LOG_LEVEL_DEBUG, v.QueryFailedLog, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], code,
                       HXGetErrorString(status));
        // A removed device gets its own wording, but the same iLinkStatus as other failed queries.
        if (status == HX_STATUS_DEVICE_REMOVED) {
            FormatField(e->acLinkStatusMessage, "%s", "Device has been removed");
            FormatField(e->acStatus, "Device has been removed (0x%lx) (%s)", code, HXGetErrorString(status));
        } else {
            FormatField(e->acLinkStatusMessage, "%s", "Get link stats failed");
            FormatField(e->acStatus, "Unable to query target for link status (0x%lx) (%s)", code, HXGetErrorString(status));
        }
        return;
    }
    CoreLogMessage(LOG_LEVEL_DEBUG, v.AddingLog, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
    CopyCounters(s, e);
    // All twelve counters have been copied by now, so a target reported as a success can still
    // show non-zero counts.
    if (!HasLinkErrors(e)) {
        FormatField(e->acLinkStatusMessage, "%s", "Success");
        e->iStatus = kEntryOk;
        return;
    }
    e->iLinkStatus = kLinkErrors;
    FormatField(e->acLinkStatusMessage, "%s", "Error ");
    // The two texts list the last two counters in opposite order, so the arguments can't be shared
    // between the branches.
    if (v.ReportsNVMe) {
        FormatField(e->acStatus,
             "LnkFailCnt=%lu, LossOfSyncCnt=%lu, LossOfSiglCnt=%lu, InvalidCRCCnt=%lu, PriSeqProtErrCnt=%lu, "
             "InvalidTranWordCnt=%lu",
             static_cast<unsigned long>(e->lLinkFailureCount), static_cast<unsigned long>(e->lLossOfSyncCount),
             static_cast<unsigned long>(e->lLossOfSignalCount), static_cast<unsigned long>(e->lInvalidCRCCount),
             static_cast<unsigned long>(e->lPrimitiveSeqProtocolErrorCount),
             static_cast<unsigned long>(e->lInvalidTranmissionWordCount));
    } else {
        FormatField(e->acStatus,
             "\tLinkFailure: %lu SyncLoss: %lu SignalLoss: %lu InvalidCRC: %lu InvalidTransWordCnt: %lu "
             "PriSeqProErrCnt: %lu\n",
             static_cast<unsigned long>(e->lLinkFailureCount), static_cast<unsigned long>(e->lLossOfSyncCount),
             static_cast<unsigned long>(e->lLossOfSignalCount), static_cast<unsigned long>(e->lInvalidCRCCount),
             static_cast<unsigned long>(e->lInvalidTranmissionWordCount),
             static_cast<unsigned long>(e->lPrimitiveSeqProtocolErrorCount));
        CoreLogMessage(LOG_LEVEL_DEBUG, "%s", e->acStatus);
    }
}

// A null device gives a list of one entry with iStatus 8, not a null list. The same stamp goes
// into every entry, however long the queries take.
ZELTA_LINK_STATUS_RESULT* BuildLinkStatusList(const Variant& v, HXLDevice* device)
{
    char stamp[56];
    StampText(v.TwelveHourStamp, stamp, sizeof stamp);
    ZELTA_LINK_STATUS_RESULT* head = nullptr;
    ZELTA_LINK_STATUS_RESULT* port = NewEntry(stamp);
    // Only the 12-hour variant gives up here. The other one goes on, and its list then begins with
    // the first target.
    if (port == nullptr && v.TwelveHourStamp) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetFCoELinkStatus: Unable to allocate memory for return result!");
        return nullptr;
    }
    if (device == nullptr) {
        if (port != nullptr) {
            port->iStatus = kEntryNoAdapter;
            FormatField(port->acStatus, "%s", kNoAdapterText);
            if (v.TwelveHourStamp)
                PrintMessage(kNoAdapterText);
        }
        AppendNode(head, port);
        LinkStatusLists.Keep(head);
        return head;
    }
    if (port != nullptr) {
        FillPortEntry(v, device, port);
        CoreLogMessage(LOG_LEVEL_DEBUG, "%s: Adding initiator entry to link status list...", v.Name);
        AppendNode(head, port);
    }
    // A virtual port's list ends with its own entry; targets are queried for physical ports only.
    if (IsVirtualPort(device) == 0) {
        for (const TargetRecord* t = device->TargetHead; t != nullptr; t = t->Next) {
            ZELTA_LINK_STATUS_RESULT* e = NewEntry(stamp);
            if (e == nullptr) {
                CoreLogMessage(LOG_LEVEL_ERROR, "%s", v.NoMemoryLog);
                // Running out of memory ends the walk but not the request: the entries made so far
                // are returned, so a list can be shorter than the target list.
                break;
            }
            FillTargetEntry(v, device, t, e);
            AppendNode(head, e);
        }
    }
    // Registered before it's handed out, since freeing goes through the same registry.
    LinkStatusLists.Keep(head);
    return head;
}

}  // namespace

// Differs from GetFCoELinkStatus in the 24-hour stamp, the NVMe device type and the two extra
// counters of the port entry.
ZELTA_LINK_STATUS_RESULT* GetLinkStatus(HXLDevice* device) { return BuildLinkStatusList(kFibreChannel, device); }

ZELTA_LINK_STATUS_RESULT* GetFCoELinkStatus(HXLDevice* device) { return BuildLinkStatusList(kConverged, device); }

// Returns -1 for a null argument and 0 otherwise. It changes *head through AppendNode and doesn't
// register the list with LinkStatusLists.
int32_t AddLinkStatusToLinkStatusList(ZELTA_LINK_STATUS_RESULT** head, ZELTA_LINK_STATUS_RESULT* entry)
{
    if (head == nullptr || entry == nullptr)
        return -1;
    AppendNode(*head, entry);
    return 0;
}

// A null list is passed over silently. A pointer the registry doesn't accept is logged, and
// nothing more is done with it here.
void FreeLinkStatusResultList(ZELTA_LINK_STATUS_RESULT* list)
{
    if (!LinkStatusLists.Free(list) && list != nullptr)
        CoreLogMessage(LOG_LEVEL_DEBUG, "FreeLinkStatusResultList: not a list the library handed out");
}

// Covers the lists of both variants, so a caller must not go on using one it still holds.
void FreeLinkStatusResults() { LinkStatusLists.FreeAll(); }
