// The diagnostic entries: one shape, with each entry's refusals and state marks in one table.
#include "FCHelper/FCDiagnostics.h"

#include <cstdio>
#include <cstring>

#include "FCHelper/DeviceView.h"
#include "FCHelper/FCFeatureOperations.h"
#include "FCHelper/FCOperation.h"
#include "FCHelper/FCPendingOperations.h"
#include "FCHelper/FCStatus.h"
#include "config/ConfigServices.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "CoreLog.h"
#include "core/Devices.h"
#include "diag/Diagnostics.h"

namespace {

// The values are indexes into kEntries, so the enumerators and the table rows must stay in the
// same order. kEntryCount must remain last because it sizes the table.
enum DiagEntryId {
    kLoopBack, kCheckDPort, kConfigureDPort, kDPortTest, kDPortTestEX, kDPortTestV2, kFCPing, kCTCommand, kRDP,
    kEchoEls, kRWBuffer, kResetDefaults, kEntryCount
};

// What each entry refuses itself (the FC ping and CT tests refuse maintenance mode inside the
// test) and how it marks the diagnostic state around the test.
struct DiagEntry {
    // Names the operation scope and begins the log lines of the entry.
    const char* Name;
    bool RefusesMaintenance;
    bool RefusesVirtualPort;
    // Also makes RunDiagEntry drop an abort request still waiting for the port.
    bool MarksRunning;
    // Where this is false but MarksRunning is true, as for the loopback and D-Port rows,
    // RunDiagEntry does not change the state again after the test.
    bool MarksFinished;
};

// The rows carry no ID of their own. A row out of place would give an entry another one's name and
// refusals without any build error, and a forgotten row at the end would be left with a null name.
constexpr DiagEntry kEntries[kEntryCount] = {
    {"FC_DiagnosticsLoopBackTest", true, false, true, false},
    {"FC_CheckAdapterDPortOption", false, false, false, false},
    {"FC_ConfigureAdapterDPortSettings", false, false, false, false},
    {"FC_DiagnosticsDPortTest", true, false, true, false},
    {"FC_DiagnosticsDPortTestEX", true, true, true, false},
    {"FC_DiagnosticsDPortTestV2", true, true, true, false},
    {"FC_DiagnosticsFCPingTest", false, false, true, true},
    {"FC_DiagnosticsCTCommand", false, false, true, true},
    {"FC_DiagnosticsRDPTest", true, false, true, true},
    {"FC_DiagnosticsEchoElsTest", true, false, true, true},
    {"FC_DiagnosticsReadWriteBufferTest", true, false, true, true},
    {"FC_ResetToDefaultSettings", false, false, false, false},
};

// The D-Port tests' own refusals.
constexpr uint32_t kDPortNotSupported = 38, kDPortDisabled = 129, kDPortLinkDown = 130, kDPortSpeedUnsupported = 131,
                   kDPortBootFromSan = 132;
constexpr uint32_t kDPortMinimumSpeed = 0x16;  // 16 Gb/s

// What an entry answers instead of running its test.
template <typename R>
struct DiagRefusals {
    // R is whatever the entry returns: a status, a whole result record or a pointer. That is why
    // each entry supplies its own values.
    R NoPort;
    R Maintenance;
    R VirtualPort;
};

// Walks the library's device list for the port the view describes. The result points into that
// list and is not a copy, so callers must not free it. NULL covers a null view, no list and no
// match alike.
HXLDevice* FindDiagPort(const char* name, const ZELTAHXLDevice* view)
{
    const HXLDeviceListHeader* list = GetMyDeviceList();
    if (view == nullptr || list == nullptr)
        return nullptr;
    for (HXLDevice* device = list->First; device != nullptr; device = device->Next) {
        if (!IsSamePort(device, view))
            continue;
        char wwnn[24], wwpn[24];
        FCFormatWWN(view->DeviceNodeProperty.WWNN, wwnn);
        FCFormatWWN(view->DevicePortProperty.WWPN, wwpn);
        ZLOG_DEBUG("%s() WWNN = %s", name, wwnn);
        ZLOG_DEBUG("%s() WWPN = %s", name, wwpn);
        return device;
    }
    return nullptr;
}

// Fixes the order for the entries: find the port, refuse, mark the state, run the test, mark the
// end. The test is called only for a port that was found, so it can use the device without
// checking it. A virtual port in maintenance mode gets the virtual-port answer, as that check
// comes first.
template <typename R, typename Test>
R RunDiagEntry(DiagEntryId id, const ZELTAHXLDevice* view, const DiagRefusals<R>& refusals, Test&& test)
{
    const DiagEntry& entry = kEntries[id];
    FCOperationScope scope(entry.Name);
    HXLDevice* device = FindDiagPort(entry.Name, view);
    if (device == nullptr)
        return refusals.NoPort;
    if (entry.RefusesVirtualPort && IsVirtualPort(device) != 0) {
        // Only the D-Port tests refuse virtual ports.
        ZLOG_DEBUG("%s() : DPort Diagnostic test is not applicable to Virtual Port", entry.Name);
        return refusals.VirtualPort;
    }
    if (entry.RefusesMaintenance && CoreIsAdapterPortInMaintenanceMode(device) == 1) {
        ZLOG_DEBUG("%s() disabled as driver in maintenance mode", entry.Name);
        return refusals.Maintenance;
    }
    // The old request is cleared before the test starts, or one left from an earlier run could
    // stop this test at once. A request placed after this point stays in force.
    if (entry.MarksRunning) {
        g_DiagState.store(kDiagStateRunning);
        ClearDiagAbortRequest(device->DevicePortProperty.WWPN);
    }
    // The result is kept in a local so that the finished mark can be set before returning, whether
    // the test passed or failed.
    R result = test(device);
    if (entry.MarksFinished)
        g_DiagState.store(kDiagStateFinished);
    return result;
}

// The default of 0 for virtual ports matters only for rows that refuse them. Those are the EX and
// V2 D-Port entries, and they pass a status of their own.
template <typename R>
constexpr DiagRefusals<R> Statuses(R noPort, R maintenance = kStatusMaintenanceMode, R virtualPort = 0)
{
    return {noPort, maintenance, virtualPort};
}

// Everything but the status and the text is zero. The record is built on each loopback call and
// returned only when the port is in maintenance mode.
LoopbackTestResult MaintenanceLoopbackResult()
{
    LoopbackTestResult r{};
    r.iLoopbackTestStatus = kStatusMaintenanceMode;
    std::snprintf(r.acStatusText, sizeof r.acStatusText, "%s",
                  "Command not supported when adapter port in maintenance mode");
    return r;
}

// The request's pattern becomes the custom one the tests fall back on.
void LogCustomPattern(const ZELTA_DIAG_DEFAULTS& request)
{
    const uint8_t* p = request.acTestPattern;
    ZLOG_DEBUG("ZELTA Data Pattern (Custom)    : %02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X", p[0], p[1], p[2], p[3], p[4],
               p[5], p[6], p[7]);
    // The custom pattern is shared by the tests, so the latest request replaces the one before it.
    // The log line above shows only the first eight bytes.
    std::memcpy(DiagCustomPattern, request.acTestPattern, sizeof DiagCustomPattern);
}

// The FC ping's test statuses as the library's.
uint32_t PingStatus(uint32_t status)
{
    // Each test status has one row, searched from the top: kPingFailed gives 138, and a value
    // without a row falls through to kStatusUnspecified.
    static const struct {
        uint32_t Test;
        uint32_t Library;
    } kRows[] = {
        {0, kStatusSuccess},
        {kPingNoDevice, kStatusNoAdapter},
        {kPingNoTargets, kStatusTargetNotFound},
        {kPingMaintenance, kStatusMaintenanceMode},
        {kPingNoQualifyingTarget, 137},
        {kPingInvalidName, kStatusInvalidParameter},
        {kPingFailed, 138},
    };
    for (const auto& row : kRows)
        if (row.Test == status)
            return row.Library;
    return kStatusUnspecified;
}

}  // namespace

LoopbackTestResult FC_DiagnosticsLoopBackTest(ZELTAHXLDevice* view, ZELTA_LOOPBACK_PARAMS* request)
{
    // An unknown port gives an all-zero record, the same as a null request does below.
    const DiagRefusals<LoopbackTestResult> refusals{{}, MaintenanceLoopbackResult(), {}};
    return RunDiagEntry(kLoopBack, view, refusals, [&](HXLDevice* device) {
        LoopbackTestResult out{};
        if (request == nullptr)
            return out;
        LogCustomPattern(*request);
        // The test returns a pointer to its result, which is copied so that the caller gets a
        // value of its own. A null pointer leaves the zeroed record.
        if (const LoopbackTestResult* cached = DiagLoopbackTest(device, request))
            out = *cached;
        return out;
    });
}

uint32_t FC_CheckAdapterDPortOption(ZELTAHXLDevice* view)
{
    // The table row refuses nothing and marks nothing, so beyond the port lookup the inner status
    // is the whole answer.
    return RunDiagEntry(kCheckDPort, view, Statuses<uint32_t>(kStatusUnspecified),
                        [](HXLDevice* device) { return CheckAdapterDPortOption(device); });
}

uint32_t FC_ConfigureAdapterDPortSettings(ZELTAHXLDevice* view, int32_t enable, int32_t allPorts)
{
    return RunDiagEntry(kConfigureDPort, view, Statuses<uint32_t>(kStatusInvalidParameter), [&](HXLDevice* device) {
        // Only the low byte of allPorts is passed on: 1 stays 1, while 256 would become 0.
        const uint32_t status = ConfigureAdapterDPortSettings(device, enable, allPorts & 0xFF);
        ZLOG_DEBUG("FC_ConfigureAdapterDPortSettings ConfigureAdapterDPortSettings ret = %u", status);
        // The inner code for maintenance mode is translated here, because this entry's row does
        // not refuse that mode beforehand.
        return status == kInnerMaintenanceMode ? kStatusMaintenanceMode : status;
    });
}

ZELTA_DPORT_RESULT FC_DiagnosticsDPortTest(ZELTAHXLDevice* view, ZELTA_DPORT_RESULT* result)
{
    return RunDiagEntry(kDPortTest, view, DiagRefusals<ZELTA_DPORT_RESULT>{}, [&](HXLDevice* device) {
        // The test fills the caller's record, which is then displayed and also returned by value.
        // If the test gives no result, the returned record is zeroed.
        if (DPortDiagnosticTest(device, result) == nullptr) {
            ZLOG_DEBUG("ERROR:: DPortDiagnosticTest returns results == NULL");
            return ZELTA_DPORT_RESULT{};
        }
        DisplayAdapterDPortDiagnosticResult(*result);
        return *result;
    });
}

namespace {

// The checks of the second and third versions before their test, in their order; 0 to go on.
uint32_t DPortPreconditions(const char* name, ZELTAHXLDevice* view, HXLDevice* device)
{
    // Works with both descriptions of the port: the mezzanine flag, link state and speed come from
    // the caller's view, the chip family and the D-Port setting from the library's device. An
    // outdated view therefore affects the last two checks.
    uint8_t mezzanine = 0;
    if (const uint32_t status = FC_IsMezzAdapter(view, &mezzanine); status != kStatusSuccess) {
        ZLOG_DEBUG("%s() : Failed to read Mezz adapter data", name);
        return status;
    }
    const bool family = CoreIsTorva(device) != 0 || CoreIsTamso(device) != 0 || CoreIsWendric(device) != 0 ||
                        CoreIsTuro(device) != 0;
    // One refusal stands for two cases, a mezzanine board and a chip outside the four families, so
    // the log text names only the first of them.
    if (mezzanine != 0 || !family) {
        ZLOG_DEBUG("%s() : Not supported on Mezz Adapter", name);
        return kDPortNotSupported;
    }
    if (IsDPortEnabled(device) == 0) {
        ZLOG_DEBUG("%s() : DPort Mode need to be enabled.", name);
        return kDPortDisabled;
    }
    if (view->DevicePortProperty.PortState != 1) {
        ZLOG_DEBUG("%s() : Port state should not be down.", name);
        return kDPortLinkDown;
    }
    // The minimum itself passes: 0x16 goes on, 0x15 is refused.
    if (view->DevicePortProperty.PortSpeed < kDPortMinimumSpeed) {
        ZLOG_DEBUG("%s() : Port speed not supported", name);
        return kDPortSpeedUnsupported;
    }
    return kStatusSuccess;
}

bool BootsFromSan(const ZELTA_HBA_PARAMS& p)
{
    // One name that is not all zero is enough. Eight bytes take 23 chars and a terminator, which
    // fits the buffer; a name ending in 01 gives "00-00-00-00-00-00-00-01", differs from the zero
    // text and returns true.
    for (const uint8_t* name : {p.BootPortName, p.Alt1BootPortName, p.Alt2BootPortName, p.Alt3BootPortName}) {
        char text[32];
        std::snprintf(text, sizeof text, "%02hhX-%02hhX-%02hhX-%02hhX-%02hhX-%02hhX-%02hhX-%02hhX", name[0], name[1],
                      name[2], name[3], name[4], name[5], name[6], name[7]);
        if (std::strcmp(text, "00-00-00-00-00-00-00-00") != 0)
            return true;
    }
    return false;
}

}  // namespace

// The second (EX) and third (V2) versions: the preconditions, the boot-from-SAN check of each,
// the test into the caller's record; the status is that of the boot settings read.
static uint32_t RunDPortTest(DiagEntryId id, ZELTAHXLDevice* view, ZELTA_DPORT_RESULT* result)
{
    // True for V2, false for EX. It selects how the boot settings are read and which test is run.
    const bool second = id == kDPortTestV2;
    const char* name = kEntries[id].Name;
    // Cleared before any refusal: a refused request hands back no earlier test's values.
    if (result != nullptr)
        *result = {};
    return RunDiagEntry(id, view,
                        Statuses<uint32_t>(kStatusInvalidParameter, kStatusMaintenanceMode, kStatusNotForVirtualPort),
                        [&](HXLDevice* device) -> uint32_t {
                            // Checked inside the test, so the port, virtual-port and maintenance
                            // refusals come first and the state is already marked as running.
                            if (result == nullptr)
                                return kStatusInvalidParameter;
                            if (const uint32_t refused = DPortPreconditions(name, view, device); refused != 0)
                                return refused;
                            // Returned after the test has run, so the caller learns the outcome of
                            // the test from the record and not from this status.
                            uint32_t bootStatus = 0;
                            bool bootsFromSan = false;
                            if (second) {
                                uint8_t configured = 0;
                                bootStatus = FC_IsBootFromSANConfigured(view, &configured);
                                bootsFromSan = configured == 1;
                            } else {
                                // Starts zeroed, so boot names that the read does not fill count
                                // as not configured.
                                ZELTA_HBA_PARAMS boot{};
                                bootStatus = FC_GetBootDeviceInfo(view, &boot, 0);
                                bootsFromSan = BootsFromSan(boot);
                            }
                            if (bootsFromSan) {
                                ZLOG_DEBUG("%s() : DPort Diagnostic test is not allowed in BFS mode", name);
                                return kDPortBootFromSan;
                            }
                            // The return values of the tests are not used; what they found is in
                            // the caller's record, which is displayed next.
                            if (second)
                                DPortDiagnosticTestV2(device, result);
                            else
                                DPortDiagnosticTest(device, result);
                            DisplayAdapterDPortDiagnosticResult(*result);
                            return bootStatus;
                        });
}

uint32_t FC_DiagnosticsDPortTestEX(ZELTAHXLDevice* view, ZELTA_DPORT_RESULT_EX* result)
{
    // Shares its whole path with V2; only the ID passed on tells the two apart.
    return RunDPortTest(kDPortTestEX, view, result);
}

uint32_t FC_DiagnosticsDPortTestV2(ZELTAHXLDevice* view, ZELTA_DPORT_RESULT_V2* result)
{
    return RunDPortTest(kDPortTestV2, view, result);
}

uint32_t FC_DiagnosticsFCPingTest(ZELTAHXLDevice* view, const char* targetWwpn, int32_t count, int32_t stopOnError,
                                  uint32_t* elapsedMs, char* text, int32_t textSize)
{
    return RunDiagEntry(kFCPing, view, Statuses<uint32_t>(kStatusInvalidParameter), [&](HXLDevice* device) {
        // Maintenance mode is found by the test itself and comes back as kPingMaintenance, which
        // PingStatus turns into the library's status.
        return PingStatus(DiagnosticsFCPing(device, targetWwpn, count, stopOnError, elapsedMs, text, textSize));
    });
}

uint32_t FC_DiagnosticsCTCommand(ZELTAHXLDevice* view, const char* targetWwpn, int32_t count, int32_t stopOnError,
                                 uint32_t* elapsedMs, char* text, int32_t textSize, int32_t type)
{
    return RunDiagEntry(kCTCommand, view, Statuses<uint32_t>(kStatusInvalidParameter), [&](HXLDevice* device) {
        const uint32_t status = DiagnosticsCTCommand(device, targetWwpn, count, stopOnError, elapsedMs, text, textSize, type);
        // Unlike the FC ping, only maintenance mode is translated here; the other values keep the
        // test's own numbering.
        return status == kPingMaintenance ? kStatusMaintenanceMode : status;
    });
}

uint32_t FC_DiagnosticsRDPTest(ZELTAHXLDevice* view, uint8_t* buffer, uint32_t* size)
{
    return RunDiagEntry(kRDP, view, Statuses<uint32_t>(8), [&](HXLDevice* device) {
        // The port ID the switch is asked about is the one the caller's view holds.
        return DiagRDPTest(device, view->DevicePortProperty.PortId, buffer, size);
    });
}

uint32_t FC_DiagnosticsEchoElsTest(ZELTAHXLDevice* view, const char* name, int32_t count, int32_t stopOnError,
                                   int32_t addressType, ZELTA_ECHO_RESULT* result)
{
    return RunDiagEntry(kEchoEls, view, Statuses<uint32_t>(kStatusInvalidParameter), [&](HXLDevice* device) {
        // The arguments and the status pass through unchanged. Maintenance mode never reaches the
        // test, since the table row refuses it.
        return DiagEchoElsTest(device, name, count, stopOnError, addressType, result);
    });
}

ZELTA_RWBUFFER_RESULT* FC_DiagnosticsReadWriteBufferTest(ZELTAHXLDevice* view, ZELTA_RWBUFFER_PARAMS* request)
{
    // NULL stands for each refusal and for a null request, so the caller cannot tell from the
    // result which one it was.
    return RunDiagEntry(kRWBuffer, view, DiagRefusals<ZELTA_RWBUFFER_RESULT*>{nullptr, nullptr, nullptr},
                        [&](HXLDevice* device) -> ZELTA_RWBUFFER_RESULT* {
                            if (request == nullptr)
                                return nullptr;
                            LogCustomPattern(*request);
                            ZELTA_RWBUFFER_RESULT* list = DiagRWBufferTest(device, request);
                            // The list is registered before it is handed out, so that
                            // FC_FreeRWBufferTestResultList can later recognise it as one of the
                            // library's own.
                            KeepRWBufferTestResultList(list);
                            return list;
                        });
}

ZELTA_DIAG_DEFAULTS FC_ResetToDefaultSettings(ZELTAHXLDevice* view, int32_t option)
{
    return RunDiagEntry(kResetDefaults, view, DiagRefusals<ZELTA_DIAG_DEFAULTS>{}, [&](HXLDevice* device) {
        ZELTA_DIAG_DEFAULTS defaults{};
        const uint32_t chipType = GetRNXType(device);
        // Chip type 15 selects 0, anything above it 3 and anything below it 2, so 16 gives 3 and
        // 14 gives 2. The table is reset before the copy below, which fills the returned record.
        ResetDiagParamTable(chipType == 15 ? 0 : chipType > 15 ? 3 : 2);
        CopyUserDiagnosticsDataToDiagTable(device, &defaults, option);
        return defaults;
    });
}

uint32_t FC_AbortDiagTest(ZELTAHXLDevice* view, uint32_t)
{
    // Does not go through RunDiagEntry, so it leaves the diagnostic state as it is. The second
    // parameter is ignored.
    FCOperationScope scope("FC_AbortDiagTest");
    // The request is the port's, seen by the test whichever process runs it; a port the
    // library does not know gets none.
    HXLDevice* device = FindDiagPort("FC_AbortDiagTest", view);
    if (device == nullptr)
        return kStatusNoAdapter;
    // The request is filed under the port's WWPN, the same key RunDiagEntry clears before a test.
    // One placed before a marked test starts is therefore dropped and does not stop it.
    return PlaceDiagAbortRequest(device->DevicePortProperty.WWPN);
}

void FC_FreeRWBufferTestResultList(ZELTA_RWBUFFER_RESULT* list)
{
    FCOperationScope scope("FC_FreeRWBufferTestResultList");
    // The caller gets no status back; a list that is not recognised shows up only in the debug
    // log.
    if (!FreeRWBufferTestResultList(list))
        ZLOG_DEBUG("FC_FreeRWBufferTestResultList: not a list the library handed out");
}
