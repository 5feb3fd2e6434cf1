// The D-Port test: the firmware and the switch test the link; the firmware's result block is
// copied into the caller's record between two time stamps, failures into a result code.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "CoreLog.h"
#include "core/AdapterList.h"
#include "core/OSServices.h"
#include "diag/DiagServices.h"
#include "diag/Diagnostics.h"
#include "vnhxl.h"
#include "winplat/winplat.h"

namespace {

// Runs the link test for one port and turns its outcome into fields of the caller's record. Both
// public entry points check their pointers and hand over to RunTest with a Version, which tells
// where the words sit in the block and which library call fills it. RunTest stamps the start,
// allocates a zeroed block, lets AppRunDportDiagTest repeat the call while the switch isn't ready,
// then copies the results or picks a failure code, frees the block and stamps the end. The record
// stays the caller's and is also the return value.
constexpr uint32_t kVarDPort = 132;
// A wait follows each not-ready answer, the tenth too, so a switch that never gets ready holds the
// caller for about 10 * 5 = 50 seconds plus the calls themselves.
constexpr int kTries = 10;
constexpr uint32_t kSwitchWaitSeconds = 5;
constexpr uint32_t kSwitchNotReady = HX_STATUS_MPI_RESET_IN_PROGRESS;  // 0x20000067
constexpr uint32_t kSwitchWithoutDPort = HX_STATUS_WRITE_FAILED;       // 0x20000073
constexpr uint16_t kMbxFailed = 0x4005;
// These go into HBAOveralTestResult, the same field that takes the firmware's own result byte on
// success.
constexpr uint8_t kResultFailedV2 = 3, kResultFailed = 71, kResultUnsupported = 79, kResultNoMemory = 115;

// The firmware block of each version.
struct Version {
    // Bytes to allocate. It must cover the highest byte CopyResults reads: 8 + 61 = 69 for the
    // first version, 64 + 67 = 131 for the second.
    uint32_t Size;
    // Byte offsets into the block. CopyResults counts its own offsets from Data.
    uint32_t Mbx1, Mbx2, Data;
    // True adds the power and extra test fields on success and gives recognised failures a single
    // code.
    bool Second;
    const char* Caller;
    uint32_t (*Run)(uint32_t handle, uint16_t port, void* block);
};
constexpr Version kVersion1 = {HX_DPORT_BLOCK_SIZE, 0, 2, 8, false, "AppRunDportDiagTestEx", HXRunDportDiagEx};
constexpr Version kVersion2 = {HX_DPORT_BLOCK_SIZE_V2, 2, 4, 64, true, "AppRunDportDiagTestEx2", HXRunDportDiagEx2};

// The bytes are put together low one first, so alignment and the host's byte order don't matter:
// 05 40 gives 0x4005.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened before its shift, because as an int it would reach the sign bit from
// 0x80 on. 78 56 34 12 gives 0x12345678.
uint32_t Long(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24; }

// "Thu Dec 31 12:00:00 2026\n", the local time.
void Stamp(char (&field)[64])
{
    // Clearing first leaves an empty string when the time can't be had, not the stamp of an
    // earlier run.
    std::memset(field, 0, sizeof field);
    struct tm local{};
    // asctime_r needs room for 26 characters, newline and terminator included. The newline goes on
    // into the record.
    char text[32];
    if (WinLocalTime(WinTime(), &local) && asctime_r(&local, text) != nullptr)
        std::snprintf(field, sizeof field, "%s", text);
}

// Returns the library status of the last attempt. Only the not-ready status is retried; success
// and other failures end the loop at once. All attempts use the same block, which isn't cleared in
// between.
uint32_t AppRunDportDiagTest(const HXLDevice* device, uint8_t* block, const Version& v)
{
    uint32_t status = kSwitchNotReady;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "%s: Calling HXRunDportDiag()...\n", v.Caller);
        status = v.Run(device->DeviceHandle, 0, block);
        if (status != kSwitchNotReady)
            break;
        CoreLogMessage(LOG_LEVEL_DEBUG, "%s: Waiting for switch to be ready (0x%x - %s)\n", v.Caller, status,
                       HXGetErrorString(status));
        OSSSleep(kSwitchWaitSeconds);
    }
    // The branches differ in their log text alone; the status goes back unchanged for FailureCode
    // to judge.
    if (status == kSwitchWithoutDPort)
        CoreLogMessage(LOG_LEVEL_DEBUG, "AppRunDportDiagTestEx: Cisco switch D-Port not supported (0x%x - %s)\n", status,
                       HXGetErrorString(status));
    else if (v.Second && status == HX_STATUS_DPORT_MAILBOX_FAILURE)
        CoreLogMessage(LOG_LEVEL_DEBUG, "AppRunDportDiagTestEx2: D-Port test failed (0x%x - %s)\n", status,
                       HXGetErrorString(status));
    else if (status != HX_STATUS_SUCCESS)
        CoreLogMessage(LOG_LEVEL_DEBUG, "%s: HXRunDportDiag() returns 0x%x (%s)\n", v.Caller, status,
                       HXGetErrorString(status));
    return status;
}

// d points at the data part, not at the start of the block: the overall result d[45] is block byte
// 53 in the first version and 109 in the second. RunTest doesn't clear the record, so a field that
// isn't assigned keeps the caller's value.
void CopyResults(const uint8_t* d, const Version& v, ZELTA_DPORT_RESULT* r)
{
    r->ResponseSize = Long(d + 0);
    r->SwPort = d[4];
    r->SwTestResult = d[5];
    r->TestCapabilityBitMask = Long(d + 8);
    // Latency and distance stay in the switch's byte order.
    std::memcpy(&r->RoundTripLinkLatency, d + 12, 4);
    // Raw bytes, unlike the values read through Long: 00 00 00 64 reads back as 0x64000000 on a
    // little-endian host until the reader swaps it.
    std::memcpy(&r->LinkDistance, d + 16, 4);
    r->ElectricalLoopbackTestType = d[20];
    r->ElectricalLoopbackTestResult = d[21];
    r->ElectricalLoopbackMeasuredLatency = Word(d + 22);
    r->OpticalLoopbackTestType = d[24];
    r->OpticalLoopbackTestResult = d[25];
    r->OpticalLoopbackTestMeasuredLatency = Word(d + 26);
    r->LinkTrafficTestType = d[28];
    r->LinkTrafficTestResult = d[29];
    r->LinkTrafficTestMeasuredLatency = Word(d + 30);
    r->EnTestResult = d[32];
    r->EnTestResultBlockSize = d[33];
    r->ErrorStats = Long(d + 36);
    r->HBAOveralTestResult = d[45];
    r->HBAElectricalLoopbackTestType = d[48];
    r->HBAElectricalLoopbackTestResult = d[49];
    r->HBAOpticalLoopbackTestType = d[52];
    r->HBAOpticalLoopbackTestResult = d[53];
    r->HBALinkTrafficTestType = d[60];
    r->HBALinkTrafficTestResult = d[61];
    // The first version's block ends before the power words: they stay 0.
    if (!v.Second)
        return;
    r->SwRxPower = Word(d + 40);
    r->SwTxPower = Word(d + 42);
    r->HBAExtraTestType = d[56];
    r->HBAExtraTestResult = d[57];
    r->HBARxPower = Word(d + 64);
    r->HBATxPower = Word(d + 66);
}

// Returns null for a code that isn't in the table, and FailureCode relies on that: a new row adds
// a log text and also moves its code from 71 to 3 in the second version.
const char* MailboxText(uint16_t mbx2)
{
    static const struct {
        uint16_t Code;
        const char* Text;
    } kTexts[] = {
        {0x7, "DPortDiagnosticTest: Firmware is not ready to execute request command!"},
        {0x15, "DPortDiagnosticTest: Invalid request!"},
        {0x47, "DPortDiagnosticTest: Incorrect state for this command"},
        {0x3A, "DPortDiagnosticTest: Mailbox command IOCB not allowed for this command"},
        {0x60, "DPortDiagnosticTest: SFP not supported WRAP capability"},
        {0x8061, "DPortDiagnosticTest: Command not support (Cisco switch only"},
    };
    for (const auto& t : kTexts)
        if (t.Code == mbx2)
            return t.Text;
    return nullptr;
}

// Sorts failures into recognised ones and the rest. The first version gives 79 for a switch
// without D-Port and 71 otherwise. The second gives 3 for a recognised failure: a mailbox failure
// with Mbx1 0x4005 and Mbx2 0x47 gives 3, the same with Mbx2 0x99 gives 71.
uint8_t FailureCode(uint32_t status, uint16_t mbx1, uint16_t mbx2, bool second)
{
    // The mailbox words count only together with the mailbox failure status; with the other two
    // statuses they are ignored.
    const bool known = status == HX_STATUS_DEVICE_REMOVED || status == kSwitchWithoutDPort ||
                       (status == HX_STATUS_DPORT_MAILBOX_FAILURE && mbx1 == kMbxFailed && MailboxText(mbx2) != nullptr);
    if (!known)
        return kResultFailed;
    if (second)
        return kResultFailedV2;
    return status == kSwitchWithoutDPort ? kResultUnsupported : kResultFailed;
}

// Needs both pointers non-null, which the two callers check. The record comes back whatever
// happens, so success or failure has to be read from HBAOveralTestResult.
ZELTA_DPORT_RESULT* RunTest(HXLDevice* device, ZELTA_DPORT_RESULT* record, const Version& v)
{
    record->HBAInstanceNo = device->DeviceNumber;
    record->HBAPort = GetPortIndex(device);
    // The length is that of the record's field, so the device's array must be at least as long.
    std::memcpy(record->HBAPortName, device->DevicePortProperty.WWPN, sizeof record->HBAPortName);
    std::memcpy(record->HBAPortId, device->DevicePortProperty.PortId, sizeof record->HBAPortId);
    Stamp(record->StartTime);
    auto* block = static_cast<uint8_t*>(CoreMallocZero(v.Size));
    // Without a block no test runs, yet the record is still complete enough to show: result 115
    // and both stamps.
    if (block == nullptr) {
        record->HBAOveralTestResult = kResultNoMemory;
        Stamp(record->StopTime);
        return record;
    }
    const uint32_t status = AppRunDportDiagTest(device, block, v);
    // The mailbox words are read before the status is looked at, because FailureCode needs them
    // after a failure. The block starts zeroed, so a call that fills in nothing leaves both 0,
    // which matches no row of MailboxText.
    record->Mbx1 = Word(block + v.Mbx1);
    record->Mbx2 = Word(block + v.Mbx2);
    if (status == HX_STATUS_SUCCESS) {
        CopyResults(block + v.Data, v, record);
    } else {
        CoreLogMessage(LOG_LEVEL_DEBUG, "DPortDiagnosticTest: HXRunDportDiagEx() returns 0x%x (%s)", status,
                       HXGetErrorString(status));
        CoreLogMessage(LOG_LEVEL_DEBUG, "DPortDiagnosticTest: pDPortTestResult->Mbx1=0x%x", record->Mbx1);
        CoreLogMessage(LOG_LEVEL_DEBUG, "DPortDiagnosticTest: pDPortTestResult->Mbx2=0x%x", record->Mbx2);
        if (v.Second && status == HX_STATUS_DPORT_MAILBOX_FAILURE && record->Mbx1 == kMbxFailed)
            if (const char* text = MailboxText(record->Mbx2))
                CoreLogMessage(LOG_LEVEL_DEBUG, "%s", text);
        record->HBAOveralTestResult = FailureCode(status, record->Mbx1, record->Mbx2, v.Second);
    }
    // What the record needs has been copied by value at this point, so it holds no pointer into
    // the block.
    CoreFree(block);
    // The span between the stamps includes the waits for the switch.
    Stamp(record->StopTime);
    return record;
}

}  // namespace

// Needs a non-null device. Only the exact value 1 counts as enabled; whatever else the library
// answers reads as 0.
uint32_t IsDPortEnabled(HXLDevice* device)
{
    return HXGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, kVarDPort) == 1 ? 1 : 0;
}

// Has three answers: 1 for enabled, 0 for not, 0xFFFFFFFF for a null device. Compare with 1, since
// a plain non-zero test would take the null case for enabled.
uint32_t CheckAdapterDPortOption(HXLDevice* device)
{
    if (device == nullptr)
        return 0xFFFFFFFFu;
    const uint32_t enabled = IsDPortEnabled(device);
    CoreLogMessage(LOG_LEVEL_DEBUG, "FC_CheckAdapterDPortOption() DPort Enabled = %u", enabled);
    return enabled;
}

// Returns null only for a null argument, with nothing run or written. A failed test still returns
// the record.
ZELTA_DPORT_RESULT* DPortDiagnosticTest(HXLDevice* device, ZELTA_DPORT_RESULT* record)
{
    if (device == nullptr || record == nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "DPortDiagnosticTest: Unable to allocate memory!");
        return nullptr;
    }
    return RunTest(device, record, kVersion1);
}

// Has the same contract as DPortDiagnosticTest, but reads the data from byte 64, so success also
// fills the power and extra test fields.
ZELTA_DPORT_RESULT* DPortDiagnosticTestV2(HXLDevice* device, ZELTA_DPORT_RESULT* record)
{
    if (device == nullptr || record == nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "DPortDiagnosticTestV2: Invalid parameters!");
        return nullptr;
    }
    return RunTest(device, record, kVersion2);
}

// Writes to the debug log and leaves the record as it is. The overall result isn't looked at
// first, so after a failed test the unassigned fields are printed as the record holds them.
void DisplayAdapterDPortDiagnosticResult(const ZELTA_DPORT_RESULT& r)
{
    const char* p = "DisplayAdapterDPortDiagnosticResult:";
    const uint8_t* n = r.HBAPortName;
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Response Size=%u", p, r.ResponseSize);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Test Capability Bit Mask=0x%X", p, r.TestCapabilityBitMask);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Round Trip Link Latency=%u", p, r.RoundTripLinkLatency);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Link Distance=%u", p, r.LinkDistance);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Sw Port=%d", p, r.SwPort);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Sw Test Result=%d", p, r.SwTestResult);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Electrical Loopback Test Type=%d", p, r.ElectricalLoopbackTestType);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Electrical Loopback Test Result=%d", p, r.ElectricalLoopbackTestResult);
    // The braces refuse a narrowing conversion, so a field widened beyond unsigned stops the build
    // instead of mismatching %u.
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Electrical Loopback Measured Latency=%u", p,
                   unsigned{r.ElectricalLoopbackMeasuredLatency});
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Optical Loopback Test Type=%d", p, r.OpticalLoopbackTestType);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Optical Loopback Test Result=%d", p, r.OpticalLoopbackTestResult);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Optical Loopback Test Measured Latency=%u", p,
                   unsigned{r.OpticalLoopbackTestMeasuredLatency});
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Link Traffic Test Type=%d", p, r.LinkTrafficTestType);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Link Traffic Test Result=%d", p, r.LinkTrafficTestResult);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Link Traffic Test Measured Latency=%u", p,
                   unsigned{r.LinkTrafficTestMeasuredLatency});
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s En Test Result=%d", p, r.EnTestResult);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s En Test Result Block Size=%d", p, r.EnTestResultBlockSize);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Error Stats=%u", p, r.ErrorStats);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s HBA Port Name=%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", p, n[0], n[1], n[2],
                   n[3], n[4], n[5], n[6], n[7]);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s HBA Port Id=%02x%02x%02x", p, r.HBAPortId[0], r.HBAPortId[1], r.HBAPortId[2]);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s HBA Instance No=%u", p, r.HBAInstanceNo);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s HBA Port=%u", p, r.HBAPort);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s HBA Overal Test Result=%d", p, r.HBAOveralTestResult);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s HBA Electrical Loopback Test Type=%d", p, r.HBAElectricalLoopbackTestType);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s HBA Electrical Loopback Test Result=%d", p, r.HBAElectricalLoopbackTestResult);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s HBA Optical Loopback Test Type=%d", p, r.HBAOpticalLoopbackTestType);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s HBA Optical Loopback Test Result=%d", p, r.HBAOpticalLoopbackTestResult);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s HBA Link Traffic Test Type=%d", p, r.HBALinkTrafficTestType);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s HBA Link Traffic Test Result=%d", p, r.HBALinkTrafficTestResult);
    // Both stamps bring the newline of asctime_r along; a stamp that couldn't be made prints as
    // nothing.
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Start Time=%s", p, r.StartTime);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Stop Time=%s", p, r.StopTime);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Sw Mbx1=0x%X", p, unsigned{r.Mbx1});
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Sw Mbx1=0x%X", p, unsigned{r.Mbx2});
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Sw Rx Power=%u", p, unsigned{r.SwRxPower});
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s Sw Tx Power=%u", p, unsigned{r.SwTxPower});
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s HBA Extra Test Type=%d", p, r.HBAExtraTestType);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s HBA Extra Test Result=%d", p, r.HBAExtraTestResult);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s HBA Rx Power=%u", p, unsigned{r.HBARxPower});
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s HBA Tx Power=%u", p, unsigned{r.HBATxPower});
}
