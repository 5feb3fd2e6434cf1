// The read/write buffer test: for every discovered target of a port, WRITE BUFFER a pattern,
// READ BUFFER it back and compare, round after round, between two readings of the target's link
// error counters; one result node per target.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/ScsiCommands.h"
#include "core/Targets.h"
#include "diag/DiagServices.h"
#include "diag/Diagnostics.h"
#include "diag/ResultLists.h"
#include "vnhxl.h"

// Set to 1 when a target is absent, its first counter reading fails, data comes back different or
// a result node cannot be allocated. DiagRWBufferTest reads it but never clears it, so a value
// from an earlier test still counts until a caller resets it.
uint32_t RWBufferErrorFlag = 0;

namespace {

// Sizes the send and receive buffers. It must stay below 256, because SendBufferCommand puts the
// length in a single byte, and the node's SentData and ReceivedData must hold this many bytes.
constexpr int32_t kMaxDataSize = 128;
// A continuous test is therefore bounded: it runs 100 rounds per target and ignores iNumberOfTest.
constexpr int32_t kContinuousRounds = 100;
constexpr uint8_t kExcludeListTag = 0x44;
constexpr uint32_t kMaxExcluded = 20;
constexpr uint32_t kAbilityRWBuffer = 0x80000000u;
constexpr uint16_t kNoLoopId = 0xFFFF;

// Values of iReadWriteBufferTestStatus. kOk has to be 0, because a freshly zeroed node counts as
// good until some step writes another code.
constexpr int32_t kOk = 0, kUnsupported = -1, kMiscompare = -7, kCountersUnreadable = -11, kLinkErrors = -12,
                  kReadFailed = -13, kWriteFailed = -14;
// Values of iStatus, the node's overall verdict, kept apart from the detailed test status above.
constexpr uint32_t kNodeFailed = 42, kNodeOk = 0, kNodeMiscompare = 43, kNodeNotPresent = 44;
constexpr uint8_t kSenseIllegalRequest = 5;
constexpr uint8_t kWriteBuffer = 0x3B, kReadBuffer = 0x3C, kDataMode = 0x02;

// Port IDs to skip, three bytes each. Only the first Count entries are valid, and an empty list
// excludes nothing.
struct Excluded {
    uint8_t Ids[kMaxExcluded][3] = {};
    uint32_t Count = 0;
    bool Has(const uint8_t* id) const
    {
        for (uint32_t i = 0; i < Count; ++i)
            if (std::memcmp(Ids[i], id, 3) == 0)
                return true;
        return false;
    }
};

Excluded ExcludedIds(const ZELTA_RWBUFFER_PARAMS& request)
{
    Excluded out;
    // Without the tag the ID bytes are not looked at, so no target is skipped.
    if (request.cExcludeListTag != kExcludeListTag)
        return out;
    for (uint32_t i = 0; i < kMaxExcluded; ++i) {
        const uint8_t* id = request.acExcludedPortIDs + 3 * i;
        // An all-zero ID ends the list early; a full list of 20 needs no terminator.
        if (id[0] == 0 && id[1] == 0 && id[2] == 0)
            break;
        std::memcpy(out.Ids[out.Count++], id, 3);
    }
    return out;
}

// The send buffer: the pattern repeated over size bytes, the rest zero.
void FillPattern(ZELTA_RWBUFFER_PARAMS& request, uint8_t (&buffer)[kMaxDataSize], int32_t size)
{
    // For types 0 and 4 the bytes are written into the request, so the caller can see what was
    // sent. Other types send what the request already holds.
    if (request.iPatternType == 0) {
        int32_t random[8];
        GenerateRandomDiagPattern(random);
        for (int i = 0; i < 8; ++i)
            request.acTestPattern[i] = static_cast<uint8_t>(random[i]);
    } else if (request.iPatternType == 4) {
        std::memcpy(request.acTestPattern, DiagCustomPattern, sizeof request.acTestPattern);
    }
    // The size must be 0 to 128 by now, which the caller has checked. A size of 20 gives two full
    // patterns, the first four bytes of a third, and zeros to the end.
    std::memset(buffer, 0, sizeof buffer);
    for (int32_t i = 0; i < size; ++i)
        buffer[i] = request.acTestPattern[i % 8];
}

// The targets the test walks: a virtual port's are its physical port's.
const TargetRecord* TargetsOf(HXLDevice* device, bool& found)
{
    // The flag tells an empty target list, which is a normal null, from a virtual port whose
    // adapter entry cannot be found.
    found = true;
    if (IsVirtualPort(device) == 0)
        return device->TargetHead;
    const KCLIAdapterEntry* entry = FindAdapterInAdapterListByHXLDevice(device);
    if (entry == nullptr) {
        found = false;
        return nullptr;
    }
    const HXLDevice* physical = FindPhysicalPortHXLDevice(entry);
    // If the physical port is not found, the virtual port's own targets are used instead.
    return physical != nullptr ? physical->TargetHead : device->TargetHead;
}

// After a failure with an on-error mode of 2 (loop), a random pattern becomes the current one.
void KeepPatternOnLoop(ZELTA_RWBUFFER_PARAMS& request)
{
    // The send buffer is filled before the first target, so the new type matters only if the
    // caller runs another test with the same request.
    if (request.iTestType == 2 && request.iPatternType == 0)
        request.iPatternType = 4;
}

// Called before and after the rounds; the difference of the two readings shows what happened on
// the link during the test. The statistics are to be used only when the status is success.
uint32_t ReadCounters(const HXLDevice* device, const TargetRecord* t, HXLStatistics& s)
{
    HXLDeviceAddress address = TargetAddress(t, 0);
    return HXGetPortStatisticsFC(device->DeviceHandle, 0, &address, &s);
}

// Serves both directions: data is the source for WRITE BUFFER and the destination for READ BUFFER.
uint32_t SendBufferCommand(const HXLDevice* device, const TargetRecord* t, uint8_t opcode, uint8_t* data, int32_t size,
                           uint8_t* sense)
{
    // The length field is bytes 6 to 8 with the high byte first, so a size up to 128 fits in byte
    // 8 alone: 128 is 0x80. Buffer ID and offset stay zero, so the read fetches the same area the
    // write filled.
    const uint8_t cdb[10] = {opcode, kDataMode, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(size), 0};
    HXLDeviceAddress address = TargetAddress(t, 0);
    const auto n = static_cast<uint32_t>(size);
    // Clears the sense bytes of the previous command, which NotSupported might otherwise take for
    // this one's.
    std::memset(sense, 0, HX_SENSE_SIZE);
    if (opcode == kWriteBuffer)
        return HXSendScsiPassThruFC(device->DeviceHandle, &address, cdb, sizeof cdb, data, n, nullptr, 0, sense,
                                    HX_SENSE_SIZE);
    return HXSendScsiPassThruFC(device->DeviceHandle, &address, cdb, sizeof cdb, nullptr, 0, data, n, sense,
                                HX_SENSE_SIZE);
}

bool NotSupported(uint32_t status, const uint8_t* sense)
{
    // The sense key is the low four bits of byte 2, and it is trusted only after a check
    // condition. A byte of 0x25 masks to 5 and matches.
    return status == HX_STATUS_CHECK_CONDITION && (sense[2] & 0x0F) == kSenseIllegalRequest;
}

void LogBuffers(const uint8_t* sent, const uint8_t* received, int32_t size)
{
    // A partial last group is still printed as eight bytes: a size of 20 logs three groups, up to
    // byte 23. That stays inside the callers' buffers, whose length of 128 is a multiple of 8.
    for (int32_t group = 0; group * 8 < size; ++group) {
        const uint8_t* s = sent + group * 8;
        const uint8_t* r = received + group * 8;
        CoreLogMessage(LOG_LEVEL_DEBUG, "*** Send Test Pattern %d *** (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)", group,
                       s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
        CoreLogMessage(LOG_LEVEL_DEBUG, "*** Recv Test Pattern %d *** (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)", group,
                       r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
    }
}

// The counter query failed (before or after the rounds).
void CountersFailed(ZELTA_RWBUFFER_PARAMS& request, ZELTA_RWBUFFER_RESULT* node, const uint8_t* n, uint32_t status,
                    bool before)
{
    node->iReadWriteBufferTestStatus = kCountersUnreadable;
    KeepPatternOnLoop(request);
    const auto code = static_cast<unsigned long>(status);
    CoreLogMessage(LOG_LEVEL_DEBUG,
                   "%sUnable to query target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for pre link test status "
                   "(0x%x) (%s)",
                   before ? "Debug: " : "", n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], status,
                   HXGetErrorString(status));
    // A removed device gets its own text whichever reading failed; other errors say whether it was
    // the one before or after the rounds.
    if (status == HX_STATUS_DEVICE_REMOVED) {
        FormatField(node->acStatus, "Device has been removed (0x%lx) (%s)", code, HXGetErrorString(status));
        FormatField(node->acReadWriteBufferTestMessage, "%s", "Device has been removed");
        return;
    }
    FormatField(node->acStatus, "Unable to query target for %s-test link status (0x%lx) (%s)", before ? "pre" : "post", code,
         HXGetErrorString(status));
    FormatField(node->acReadWriteBufferTestMessage, "%s", before ? "Get link stats failed" : "Failed");
}

// The rounds of one target; false when a command failed (the node says how).
bool RunRounds(HXLDevice* device, TargetRecord* t, const uint8_t (&send)[kMaxDataSize], int32_t size, int32_t rounds,
               ZELTA_RWBUFFER_RESULT* node)
{
    const uint8_t* n = t->DiscTargetProperty.PortName;
    uint8_t sense[HX_SENSE_SIZE];
    uint8_t out[kMaxDataSize];
    // An abort is noticed only between rounds and still returns true, so the target is judged on
    // the rounds it finished. A count of zero or less runs no round at all.
    for (int32_t round = 0; round < rounds && g_DiagState.load() != kDiagStateAbort; ++round) {
        // The command takes a writable pointer, so it gets a copy, and send stays intact for the
        // comparison and for the next target.
        std::memcpy(out, send, sizeof out);
        uint32_t status = SendBufferCommand(device, t, kWriteBuffer, out, size, sense);
        std::memcpy(node->SentData, send, static_cast<size_t>(size));
        if (status != HX_STATUS_SUCCESS) {
            const auto code = static_cast<unsigned long>(status);
            // The general failure is recorded first and then replaced if the sense data shows that
            // the target rejects the command.
            node->iReadWriteBufferTestStatus = kWriteFailed;
            FormatField(node->acReadWriteBufferTestMessage, "%s", "Write buffer failed");
            FormatField(node->acStatus, "Unable to send Pass-Thru WRITE_DATA_BUFF on target (0x%lx) (%s)", code,
                 HXGetErrorString(status));
            if (NotSupported(status, sense)) {
                node->iReadWriteBufferTestStatus = kUnsupported;
                FormatField(node->acReadWriteBufferTestMessage, "%s", "R/W Buffer not supported");
                FormatField(node->acStatus, "%s", "SCSI Cmd WRITE_DATA_BUFF is not supported on target");
                // The bit is cleared in the target record itself, so a later test that finds it
                // still clear skips this target without sending a command.
                t->TargetAbilityFlags &= ~kAbilityRWBuffer;
            }
            return false;
        }
        // Zeroed each round so that a read which delivers too little cannot pass on bytes left
        // from the round before.
        uint8_t in[kMaxDataSize] = {};
        status = SendBufferCommand(device, t, kReadBuffer, in, size, sense);
        if (status != HX_STATUS_SUCCESS) {
            const auto code = static_cast<unsigned long>(status);
            node->iReadWriteBufferTestStatus = kReadFailed;
            FormatField(node->acReadWriteBufferTestMessage, "%s", "Read buffer failed ");
            FormatField(node->acStatus,
                 "Unable to send Pass-Thru READ_DATA_BUFF on target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) (0x%lx) "
                 "(%s)",
                 n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], code, HXGetErrorString(status));
            if (status == HX_STATUS_CHECK_CONDITION)
                CoreLogMessage(LOG_LEVEL_DEBUG, "DiagRWBufferTest: Sense Key:  0x%x, asc:  0x%x, ascq:  0x%x.",
                               sense[2] & 0x0F, sense[12], sense[13]);
            if (NotSupported(status, sense)) {
                node->iReadWriteBufferTestStatus = kUnsupported;
                FormatField(node->acReadWriteBufferTestMessage, "%s", "R/W Buffer not supported");
                FormatField(node->acStatus, "%s", "DiagRWBufferTest: SCSI Cmd READ_DATA_BUFF is not supported on target");
                t->TargetAbilityFlags &= ~kAbilityRWBuffer;
            }
            return false;
        }
        if (std::memcmp(send, in, static_cast<size_t>(size)) != 0) {
            LogBuffers(send, in, size);
            // Counts rounds that differed, not bytes, and the rounds go on. ReceivedData ends up
            // with the last bad round's data.
            ++node->lDataMiscompare;
            RWBufferErrorFlag = 1;
            node->ReceivedDataSize = static_cast<uint32_t>(size);
            std::memcpy(node->ReceivedData, in, static_cast<size_t>(size));
        }
    }
    return true;
}

void TestTarget(HXLDevice* device, TargetRecord* t, ZELTA_RWBUFFER_PARAMS& request,
                const uint8_t (&send)[kMaxDataSize], int32_t size, int32_t rounds, ZELTA_RWBUFFER_RESULT* node)
{
    const uint8_t* n = t->DiscTargetProperty.PortName;
    // The node starts as failed and is raised to kNodeOk only after clean counters, so an early
    // exit leaves a failure unless it sets its own code.
    node->iStatus = kNodeFailed;
    // Without a loop ID the three port ID bytes are packed into one number: 01:02:03 becomes
    // 0x010203, or 66051.
    node->iLoopID = t->TargetLoopID != kNoLoopId
                        ? t->TargetLoopID
                        : static_cast<uint32_t>(t->DiscTargetProperty.PortId[0]) << 16 |
                              static_cast<uint32_t>(t->DiscTargetProperty.PortId[1]) << 8 | t->DiscTargetProperty.PortId[2];
    std::memcpy(node->acPortID, t->DiscTargetProperty.PortId, sizeof node->acPortID);
    std::memcpy(node->acNodeWWN, t->DiscTargetProperty.NodeName, sizeof node->acNodeWWN);
    std::memcpy(node->acPortWWN, n, sizeof node->acPortWWN);
    FormatField(node->acReadWriteBufferTestMessage, "%s", "Failed");
    if (!IsTargetPresent(t)) {
        FormatField(node->acStatus, "Target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) not present. Skipping...", n[0], n[1],
             n[2], n[3], n[4], n[5], n[6], n[7]);
        node->iStatus = kNodeNotPresent;
        FormatField(node->acReadWriteBufferTestMessage, "%s", "Unknown/Device not present");
        RWBufferErrorFlag = 1;
        return;
    }
    if ((t->TargetAbilityFlags & kAbilityRWBuffer) == 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG,
                       "Debug: Skipping Target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) R/W buffer test not supported.",
                       n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
        node->iReadWriteBufferTestStatus = kUnsupported;
        FormatField(node->acReadWriteBufferTestMessage, "%s", "R/W Buffer not supported");
        FormatField(node->acStatus, "%s", "Cmd READ/WRITE DATA_BUFF is unsupported on target");
        return;
    }
    HXLStatistics before{};
    if (const uint32_t status = ReadCounters(device, t, before); status != HX_STATUS_SUCCESS) {
        CountersFailed(request, node, n, status, true);
        RWBufferErrorFlag = 1;
    } else {
        // The raw readings are stored for now. They stay in the node if a command or the second
        // reading fails, so these fields hold differences only after a complete run.
        node->lLinkFailure = before.LinkFailureCount;
        node->lSyncLoss = before.LossOfSyncCount;
        node->lSignalLoss = before.LossOfSignalCount;
        node->lInvalidCRC = before.InvalidCRCCount;
        // The return value is not needed: a failed command has already changed the node's test
        // status, which the next check reads.
        RunRounds(device, t, send, size, rounds, node);
    }
    // Still kOk only if the first reading and all commands worked. A mis-compare does not change
    // this status, so the second reading is taken in that case too.
    if (node->iReadWriteBufferTestStatus == kOk) {
        HXLStatistics after{};
        if (const uint32_t status = ReadCounters(device, t, after); status != HX_STATUS_SUCCESS) {
            CountersFailed(request, node, n, status, false);
        } else {
            // For example, 7 failures before and 9 after are reported as 2.
            node->lLinkFailure = after.LinkFailureCount - before.LinkFailureCount;
            node->lSyncLoss = after.LossOfSyncCount - before.LossOfSyncCount;
            node->lSignalLoss = after.LossOfSignalCount - before.LossOfSignalCount;
            node->lInvalidCRC = after.InvalidCRCCount - before.InvalidCRCCount;
            if (node->lLinkFailure == 0 && node->lSyncLoss == 0 && node->lSignalLoss == 0 && node->lInvalidCRC == 0) {
                FormatField(node->acReadWriteBufferTestMessage, "%s", "Success");
                node->iStatus = kNodeOk;
            } else {
                node->iReadWriteBufferTestStatus = kLinkErrors;
                FormatField(node->acReadWriteBufferTestMessage, "%s", "Error ");
                FormatField(node->acStatus, "\tLnkFailure: %ld SyncLoss: %ld SignalLoss: %ld InvalidCRC: %ld\n",
                     static_cast<long>(node->lLinkFailure), static_cast<long>(node->lSyncLoss),
                     static_cast<long>(node->lSignalLoss), static_cast<long>(node->lInvalidCRC));
            }
        }
    }
    // The mis-compare verdict comes last: it holds even when the counters moved.
    if (node->lDataMiscompare > 0) {
        // This also replaces a command failure: data that differed in round 1 outweighs a write
        // that failed in round 3.
        node->iReadWriteBufferTestStatus = kMiscompare;
        FormatField(node->acReadWriteBufferTestMessage, "%s", "Data mis-compare");
        FormatField(node->acStatus, "%s", "Data mis-compare occurred");
        node->iStatus = kNodeMiscompare;
    }
}

}  // namespace

// Fills one send buffer, then walks the target list and tests each target that is not excluded.
// The returned list passes to the caller. Null can mean bad arguments, a missing adapter entry, no
// target to test, or no memory for the first node.
ZELTA_RWBUFFER_RESULT* DiagRWBufferTest(HXLDevice* device, ZELTA_RWBUFFER_PARAMS* request)
{
    if (device == nullptr || request == nullptr)
        return nullptr;
    // A negative size has nothing to send: no list, no command.
    if (request->iDataSize < 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "DiagRWBufferTest: invalid data size %d", request->iDataSize);
        return nullptr;
    }
    if (request->iDataSize > kMaxDataSize) {
        // The limit is written back, so the caller's request shows the size really used.
        request->iDataSize = kMaxDataSize;
        CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsReadWriteBufferTest: Modified data size to %d (Max)\n", kMaxDataSize);
    }
    const int32_t size = request->iDataSize;
    uint8_t send[kMaxDataSize];
    FillPattern(*request, send, size);
    const int32_t rounds = request->bContinuousTest != 0 ? kContinuousRounds : request->iNumberOfTest;
    const Excluded excluded = ExcludedIds(*request);
    bool found = false;
    const TargetRecord* first = TargetsOf(device, found);
    ZELTA_RWBUFFER_RESULT* list = nullptr;
    if (!found)
        return nullptr;
    // The cast is needed because RunRounds may clear the ability bit in the record.
    for (auto* t = const_cast<TargetRecord*>(first); t != nullptr; t = t->Next) {
        if (excluded.Has(t->DiscTargetProperty.PortId))
            continue;
        // Zeroed memory is part of the contract: TestTarget relies on the status starting at kOk
        // and the mis-compare count at 0.
        auto* node = static_cast<ZELTA_RWBUFFER_RESULT*>(CoreMallocZero(sizeof(ZELTA_RWBUFFER_RESULT)));
        if (node == nullptr) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "DiagRWBufferTest: Unable to allocate memory for result statistical information");
            RWBufferErrorFlag = 1;
            // The targets already tested are still returned, so a shortened list is recognised by
            // RWBufferErrorFlag and not by a null result.
            return list;
        }
        if (request->iTestType == 2 && RWBufferErrorFlag != 0)
            KeepPatternOnLoop(*request);
        TestTarget(device, t, *request, send, size, rounds, node);
        // Appended only after its test, so the list keeps the target order and holds no
        // half-filled node.
        AppendNode(list, node);
    }
    return list;
}
