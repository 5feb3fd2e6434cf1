// The port tests: loopback (checks, defaults), ELS echo, CT command, FC ping, abort and D-Port.
#include "core/DiagnosticTests.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/DebugLog.h"
#include "core/Predicates.h"
#include "core/ProviderLists.h"
#include "core/Startup.h"
#include "core/TextHelpers.h"
#include "core/TreeWalk.h"

namespace {

// Runs the diagnostics of a port named by its handle and turns their inputs and results into
// checked values and texts. A test resolves the handle to a view inside the shared tree, applies
// the checks it needs, calls the library and often hands back the port's WWPN text. Abort takes
// another path: it works from a snapshot of port names under a lock of its own, because a running
// test may hold the request lock. The remaining functions decode D-Port codes and measurements,
// check path-test inputs and prepare test patterns.
constexpr uint32_t kUnsupportedHBA = 121;
constexpr uint32_t kOptionUnsupported = 113;
constexpr uint32_t kFrameSizeUnread = 0xFFFFFFFFu;
constexpr uint32_t kDriverDPortV2 = 0x20000000u;

// A port of the tree: the resolution's status, and its entry when there is one.
struct DiagPort {
    uint32_t status = kPrvdrNoHBA;
    PhyPortEntry* port = nullptr;
    ZELTAHXLDevice* view = nullptr;
};

// The operation is the public caller's name, so the log lines name the request and not this
// helper. The view is set only after a successful resolution, so a non-null view is all a caller
// has to test. It points into the tree's own entry and must not outlive it.
DiagPort ResolveDiagPort(uint64_t handle, const char* operation)
{
    DiagPort out;
    ProtocolEntry* entry = nullptr;
    out.status = TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(0, handle, nullptr, &out.port, &entry, 0);
    if (out.status != kPrvdrSuccess) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: TSLY_FC_PRVDR_GetFCDevDetailsFromHandle failed, status %u",
                                 operation, __LINE__, out.status);
        return out;
    }
    if (entry == nullptr) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: the port has no device record", operation, __LINE__);
        return out;
    }
    out.view = &entry->Device;
    return out;
}

void WriteWwpnText(const ZELTAHXLDevice* view, char* text, std::size_t size, std::size_t count)
{
    // The WWPN text is optional for callers: a null buffer is skipped.
    if (text == nullptr)
        return;
    const uint8_t* w = view->DevicePortProperty.WWPN;
    TSLY_FC_PRVDR_FormatString(text, size, count, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", w[0], w[1], w[2], w[3],
                               w[4], w[5], w[6], w[7]);
}

void WriteWwpnText(const ZELTAHXLDevice* view, char* text) { WriteWwpnText(view, text, kTslyWwpnTextSize, 63); }

bool IsBigFrameFamily(uint32_t rnxType) { return rnxType == 17 || rnxType == 26; }

constexpr int32_t kDataSizes[] = {8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65535};

bool IsValidDataSize(int32_t size, uint32_t rnxType)
{
    // 65535 is in the table and so valid for every type, while 65536 passes only for types 17 and
    // 26. A size between the steps, such as 100, is refused.
    return std::find(std::begin(kDataSizes), std::end(kDataSizes), size) != std::end(kDataSizes) ||
           (size == 65536 && IsBigFrameFamily(rnxType));
}

// The external loopback of an online point-to-point port on these families runs as the FCoE
// echo; the frame size then bounds the data size.
uint32_t CheckPointToPoint(ZELTAHXLDevice* view, uint32_t rnxType, ZELTA_LOOPBACK_PARAMS* params, char* message)
{
    // The rewrite changes the caller's params, and the FCoE echo check at the end of the
    // validation then sees type 3. That check must therefore stay after this call.
    if (params->iLoopBackType == 2 && (rnxType == 15 || rnxType == 17 || rnxType == 21 || rnxType == 26) &&
        view->DeviceStatus == 0 && view->DevicePortProperty.PortState == 1)
        params->iLoopBackType = 3;
    // The library reads the record as 512 bytes may hold it.
    alignas(8) uint8_t buffer[512] = {};
    // Stops the build if the record ever outgrows the buffer; the alignas makes the cast below
    // suitably aligned.
    static_assert(sizeof(ZELTA_HBA_PARAMS) <= sizeof buffer);
    auto* hba = reinterpret_cast<ZELTA_HBA_PARAMS*>(buffer);
    if (ZELTA_GetHBAParamsInfo(view, hba, 0, 0) != 0) {
        TSLY_FC_PRVDR_FormatString(message, kTslyDiagMessageSize, 127, "%s",
                                   "Error! Failed to get 'FrameSize' from NVRAM !!");
        return kFrameSizeUnread;
    }
    // The sign is tested before the cast, since a negative size would turn into a huge unsigned
    // one. With a FrameSize of 2048, a data size of 2048 passes and 4096 is refused. The test
    // applies to every loopback type on a point-to-point port.
    if (params->iDataSize > 0 && static_cast<uint32_t>(params->iDataSize) > hba->FrameSize) {
        TSLY_FC_PRVDR_FormatString(message, kTslyDiagMessageSize, 127,
                                   "Error! FrameSize '%u' is smaller than diagnostic data size '%u'!!", hba->FrameSize,
                                   static_cast<uint32_t>(params->iDataSize));
        return kPrvdrBadInput;
    }
    return kPrvdrSuccess;
}

// The D-Port families; mezzanine adapters of them are refused as well.
uint32_t DPortGate(const ZELTAHXLDevice* view, const char* operation)
{
    // Has to come before the family test, which looks at the family alone and could accept a
    // mezzanine adapter. Both refusals return the same status; only the log tells them apart.
    if (TSLY_FC_PRVDR_IsMezzHBA(view)) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Unsupported HBA for DPort (Mezz Adapter)", operation,
                                 __LINE__);
        return kUnsupportedHBA;
    }
    if (TSLY_FC_PRVDR_CoreIsTorva(view) || TSLY_FC_PRVDR_CoreIsTamso(view) || TSLY_FC_PRVDR_CoreIsWendric(view) ||
        TSLY_FC_PRVDR_CoreIsTuro(view))
        return kPrvdrSuccess;
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Unsupported HBA for DPort", operation, __LINE__);
    return kUnsupportedHBA;
}

// The resolution and the gate, then the one library call on the port's view.
template <typename Call>
uint32_t RunDPortCall(uint64_t port, const char* operation, Call call)
{
    // The call runs only on a resolved port that has passed the gate; otherwise the status of the
    // step that stopped it is returned. Callers pass their own __func__, since in here it would
    // name this template.
    const DiagPort p = ResolveDiagPort(port, operation);
    if (p.view == nullptr)
        return p.status;
    const uint32_t gate = DPortGate(p.view, operation);
    return gate != kPrvdrSuccess ? gate : call(p.view);
}

uint32_t BigEndian32(uint32_t stored)
{
    // Reading the bytes in memory order gives the same value on any host. Each is widened to
    // unsigned before the shift, so a high first byte cannot run into a sign bit. Stored bytes 00
    // 00 01 F4 give 500.
    const auto* b = reinterpret_cast<const uint8_t*>(&stored);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

int16_t BigEndian16(uint16_t stored)
{
    // The result is signed: bytes 13 88 give 5000, while a first byte of 0x80 or more gives a
    // negative value, which PowerDbm shows as 0 dBm.
    const auto* b = reinterpret_cast<const uint8_t*>(&stored);
    return static_cast<int16_t>(uint16_t(b[0] << 8 | b[1]));
}

// Power in 0.1 microwatt as dBm; a reading of 0 or below shows 0 dBm.
float PowerDbm(int16_t value)
{
    // The logarithm has no finite value at or below zero, so such readings leave early.
    if (value <= 0)
        return 0.0f;
    // The two factors take the reading to microwatts and then to milliwatts, the base of dBm: 5000
    // is 500 microwatts or 0.5 mW, about -3.01 dBm.
    return 10.0f * std::log10(static_cast<float>(value) * 0.1f * 0.001f);
}

// The names of every port by its handle, as the last request under g_lock saw the tree. An abort
// is served from it without g_lock, which the test to be stopped may hold for its whole run.
struct PortNames {
    uint64_t Handle;
    uint8_t Wwnn[8];
    uint8_t Wwpn[8];
};
// Guards g_portNames alone and is held only for a swap or a search, never during a library test.
// Where both locks are taken, the request lock comes first; keep that order.
std::mutex g_portNamesLock;
std::vector<PortNames> g_portNames;

bool FindPortNames(uint64_t handle, PortNames* out)
{
    // The row is copied out under the lock, because a later snapshot may replace the vector as
    // soon as it is released. On a miss the caller's row is left untouched.
    std::lock_guard<std::mutex> guard(g_portNamesLock);
    for (const PortNames& names : g_portNames)
        if (names.Handle == handle) {
            *out = names;
            return true;
        }
    return false;
}

}  // namespace

void TSLY_FC_PRVDR_SnapshotPortNames()
{
    // The list is built aside and swapped in whole, so a reader sees the old names or the new
    // ones, never a half-filled list. The walk reads the live tree, so the caller must hold the
    // request lock.
    std::vector<PortNames> names;
    PrvdrWalkTree(ZELTA_GetAdapterList(), [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
        PortNames row{};
        row.Handle = TSLY_FC_PRVDR_PortHandleOf(&e->Device);
        std::memcpy(row.Wwnn, e->Device.DeviceNodeProperty.WWNN, sizeof row.Wwnn);
        std::memcpy(row.Wwpn, e->Device.DevicePortProperty.WWPN, sizeof row.Wwpn);
        names.push_back(row);
        return false;
    });
    std::lock_guard<std::mutex> guard(g_portNamesLock);
    // The old rows end up in the local vector, which is declared before the guard and so freed
    // only after the lock is released.
    g_portNames.swap(names);
}

// Checks the parameters and also adjusts them in place: data size, integrity flag, connection mode
// and loopback type can all differ afterwards. The caller must run the test with the adjusted
// record and should pass a copy if it needs its own values.
uint32_t TSLY_FC_PRVDR_ValidateInputDiagnosticParameters(ZELTAHXLDevice* view, ZELTA_LOOPBACK_PARAMS* params,
                                                         const void*, char message[kTslyDiagMessageSize])
{
    if (view == nullptr || params == nullptr || message == nullptr)
        return kPrvdrBadInput;
    const uint32_t rnxType = TSLY_FC_PRVDR_GetRNXType(view);
    // The largest size is translated to the one the family takes before it is checked: type 17
    // turns 65535 into 65536, type 15 turns 65536 into 65535. Without this step the check below
    // would refuse 65536 for the other types.
    if (params->iDataSize == 65536 && !IsBigFrameFamily(rnxType))
        params->iDataSize = 65535;
    else if (params->iDataSize == 65535 && IsBigFrameFamily(rnxType))
        params->iDataSize = 65536;
    if (!IsValidDataSize(params->iDataSize, rnxType)) {
        // The size comes first, so a cut message still names it.
        TSLY_FC_PRVDR_FormatString(message, kTslyDiagMessageSize, 127,
                                   "Error! Invalid Data Size '%u' provided !! Valid Data Size values are 8, 16, 32, 64, "
                                   "128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768 & 65535",
                                   static_cast<uint32_t>(params->iDataSize));
        return kPrvdrBadInput;
    }
    if (params->iLoopBackType == 5)
        params->bDataIntegrity = 1;
    if ((params->iLoopBackType == 0 || params->iLoopBackType == 1) && rnxType == 0) {
        TSLY_FC_PRVDR_FormatString(message, kTslyDiagMessageSize, 127, "%s", "Error! Invalid Diagnostic test selected !!");
        return kPrvdrBadInput;
    }
    // The mode is always taken from the port, so a value set by the caller has no effect.
    params->ucConnectionMode = view->DevicePortProperty.ConnectionMode;
    if (params->ucConnectionMode == 1) {
        const uint32_t status = CheckPointToPoint(view, rnxType, params, message);
        if (status != kPrvdrSuccess)
            return status;
    }
    if (params->iLoopBackType == 0 && !TSLY_FC_PRVDR_Supports10BitLoopback(view)) {
        TSLY_FC_PRVDR_FormatString(message, kTslyDiagMessageSize, 127, "%s", "Option not supported for this adapter");
        return kOptionUnsupported;
    }
    // Also catches a type 2 request that the point-to-point check has just turned into type 3.
    if (params->iLoopBackType == 3 && !TSLY_FC_PRVDR_SupportsFCoEEchoLoopback(view)) {
        TSLY_FC_PRVDR_FormatString(message, kTslyDiagMessageSize, 127, "%s", "Option not supported for FC adapter");
        return kOptionUnsupported;
    }
    return kPrvdrSuccess;
}

LoopbackTestResult TSLY_FC_PRVDR_DiagnosticsLoopBackTest(uint32_t, uint64_t port, const ZELTA_LOOPBACK_PARAMS* params)
{
    LoopbackTestResult result{};
    // Validation rewrites its input, so it works on a copy and the caller's record stays as it
    // was. Null params leave the copy zeroed, and its data size of 0 is then refused by the
    // validation.
    ZELTA_LOOPBACK_PARAMS copy{};
    if (params != nullptr)
        copy = *params;
    const DiagPort p = ResolveDiagPort(port, __func__);
    if (p.status != kPrvdrSuccess) {
        result.iLoopbackTestStatus = p.status;
        result.iReturnCode = p.status;
        return result;
    }
    if (p.view == nullptr)
        return result;
    char message[kTslyDiagMessageSize] = {};
    // Every refusal is reported as kPrvdrBadInput, including an unsupported option or an unread
    // frame size. Only the status text tells them apart.
    if (TSLY_FC_PRVDR_ValidateInputDiagnosticParameters(p.view, &copy, nullptr, message) != kPrvdrSuccess) {
        result.iLoopbackTestStatus = kPrvdrBadInput;
        result.iReturnCode = kPrvdrBadInput;
        TSLY_FC_PRVDR_FormatString(result.acStatusText, sizeof result.acStatusText, sizeof result.acStatusText - 1,
                                   "%s", message);
        return result;
    }
    return ZELTA_DiagnosticsLoopBackTest(p.view, &copy);
}

TSLY_DIAG_DEFAULTS TSLY_FC_PRVDR_ResetToDefault(uint32_t, uint64_t port, char wwpn[kTslyWwpnTextSize])
{
    TSLY_DIAG_DEFAULTS defaults{};
    const DiagPort p = ResolveDiagPort(port, __func__);
    // Stored before the view is tested, so a handle that cannot be resolved returns its status
    // with zeroed Params and leaves the WWPN text alone.
    defaults.Status = p.status;
    if (p.view == nullptr)
        return defaults;
    defaults.Params = ZELTA_ResetToDefaultSettings(p.view, 0);
    WriteWwpnText(p.view, wwpn);
    return defaults;
}

uint32_t TSLY_FC_PRVDR_DiagnosticsAbortTest(uint32_t, uint64_t port, char wwpn[kTslyWwpnTextSize])
{
    {
        // Fresh names when no other request of this process holds the tree.
        std::unique_lock<std::recursive_mutex> held(TSLY_FC_PRVDR_RequestLock(), std::try_to_lock);
        // The lock is only tried, as waiting for it could last as long as the test to be stopped.
        // If it is taken, the names of the last snapshot are used. The inner block releases it
        // again before the abort is sent.
        if (held.owns_lock())
            TSLY_FC_PRVDR_SnapshotPortNames();
    }
    PortNames names{};
    // A handle missing from the snapshot is refused even if the port has since appeared in the
    // tree; the next snapshot picks it up.
    if (!FindPortNames(port, &names)) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: no port has the handle %llu", __func__, __LINE__,
                                 static_cast<unsigned long long>(port));
        return kPrvdrNoHBA;
    }
    // The library finds the live port by the view's names.
    PrvdrViewCopy copy;
    if (copy.view == nullptr)
        return kPrvdrNoMemory;
    std::memcpy(copy.view->DeviceNodeProperty.WWNN, names.Wwnn, sizeof names.Wwnn);
    std::memcpy(copy.view->DevicePortProperty.WWPN, names.Wwpn, sizeof names.Wwpn);
    const uint32_t status = ZELTA_AbortDiagTest(copy.view, 0);
    // Written whether or not the abort succeeded, so the caller can name the port in either case.
    WriteWwpnText(copy.view, wwpn);
    return status;
}

uint32_t TSLY_FC_PRVDR_GetPortWWPN(uint32_t, uint64_t port, char wwpn[kTslyWwpnTextSize])
{
    const DiagPort p = ResolveDiagPort(port, __func__);
    if (p.view != nullptr)
        WriteWwpnText(p.view, wwpn);
    return p.status;
}

uint32_t TSLY_FC_PRVDR_DiagnosticsEchoElsTest(uint32_t, uint64_t port, const char* target, uint32_t iterations,
                                              uint32_t stopOnError, uint16_t addressType,
                                              char wwpn[kTslyWwpnTextSize], const void*, ZELTA_ECHO_RESULT* result)
{
    const DiagPort p = ResolveDiagPort(port, __func__);
    if (p.view == nullptr)
        return p.status;
    const uint32_t status =
        ZELTA_DiagnosticsEchoElsTest(p.view, target, static_cast<int32_t>(iterations),
                                     static_cast<int32_t>(stopOnError), addressType, result);
    // Eight hex pairs and seven colons make 23 characters, so the lower limit of 62 does not cut
    // the text.
    WriteWwpnText(p.view, wwpn, 62, 62);
    return status;
}

uint32_t TSLY_FC_PRVDR_DiagnosticsCTCommandTest(uint32_t, uint64_t port, const char* target, uint32_t iterations,
                                                uint32_t stopOnError, uint32_t* elapsed,
                                                char message[kTslyCTMessageSize], const void*, uint32_t ctType,
                                                char wwpn[kTslyWwpnTextSize])
{
    const DiagPort p = ResolveDiagPort(port, __func__);
    if (p.view == nullptr)
        return p.status;
    // The length passed is one less than the buffer holds, which keeps its last byte free for a
    // terminator.
    const uint32_t status = ZELTA_DiagnosticsCTCommand(p.view, target, static_cast<int32_t>(iterations),
                                                       static_cast<int32_t>(stopOnError), elapsed, message,
                                                       static_cast<int32_t>(kTslyCTMessageSize - 1),
                                                       static_cast<int32_t>(ctType));
    WriteWwpnText(p.view, wwpn);
    return status;
}

uint32_t TSLY_FC_PRVDR_DiagnosticsFCPingTest(uint32_t, uint64_t port, const char* target, uint32_t iterations,
                                             uint32_t stopOnError, uint32_t* elapsed,
                                             char message[kTslyPingMessageSize], char wwpn[kTslyWwpnTextSize])
{
    const DiagPort p = ResolveDiagPort(port, __func__);
    if (p.view == nullptr)
        return p.status;
    const uint32_t status =
        ZELTA_DiagnosticsFCPingTest(p.view, target, static_cast<int32_t>(iterations), static_cast<int32_t>(stopOnError),
                                    elapsed, message, static_cast<int32_t>(kTslyPingMessageSize - 1));
    WriteWwpnText(p.view, wwpn, 62, 62);
    return status;
}

uint32_t TSLY_FC_PRVDR_ConfigureAdapterDPortSettings(uint32_t, uint64_t port, uint8_t enable)
{
    return RunDPortCall(port, __func__,
                        [enable](ZELTAHXLDevice* view) { return ZELTA_ConfigureAdapterDPortSettings(view, enable, 0); });
}

uint32_t TSLY_FC_PRVDR_CheckAdapterDPortOption(uint32_t, uint64_t port)
{
    return RunDPortCall(port, __func__, [](ZELTAHXLDevice* view) { return ZELTA_CheckAdapterDPortOption(view); });
}

uint32_t TSLY_FC_PRVDR_DiagnosticDPortTest(uint32_t, uint64_t port, uint64_t* nodeName, uint8_t* v2,
                                           TSLY_DPORT_RESULT* result)
{
    // Cleared before anything can return, so a caller that passes it on to
    // TSLY_FC_PRVDR_GetDportResultDetails does not use a stale flag.
    if (v2 != nullptr)
        *v2 = 0;
    const DiagPort p = ResolveDiagPort(port, __func__);
    if (p.view == nullptr || result == nullptr)
        return p.status;
    uint32_t status = DPortGate(p.view, __func__);
    if (status == kPrvdrSuccess) {
        if (nodeName != nullptr)
            std::memcpy(nodeName, p.view->DeviceNodeProperty.WWNN, sizeof *nodeName);
        // The driver's attribute bit picks the library call, and the flag records the choice,
        // because the measurements are decoded only for a V2 result.
        if ((p.view->DeviceDriverProperty.DriverAttributes & kDriverDPortV2) != 0) {
            if (v2 != nullptr)
                *v2 = 1;
            status = ZELTA_DiagnosticDPortTestV2(p.view, result);
        } else {
            status = ZELTA_DiagnosticDPortTestEX(p.view, result);
        }
    }
    // The port's identity is filled in last, so it overrides whatever the library call left there.
    // It is also set when the gate has refused the adapter, while nodeName is written only after
    // the gate has passed.
    std::memcpy(result->HBAPortName, p.view->DevicePortProperty.WWPN, sizeof result->HBAPortName);
    std::memcpy(result->HBAPortId, p.view->DevicePortProperty.PortId, sizeof result->HBAPortId);
    result->HBAInstanceNo = p.view->DeviceNumber;
    result->HBAPort = p.view->DeviceChipProperty.PortNumber;
    return status;
}

void TSLY_FC_PRVDR_GetDportStatusString(uint8_t code, char text[kTslyDiagMessageSize])
{
    // The codes have gaps, so the table is searched, not indexed. Some texts serve two codes, such
    // as 3 and 71; a code without a row, such as 7, reads "Unknown".
    static const struct {
        uint8_t code;
        const char* text;
    } kTexts[] = {
        {0, "Not Started"},        {1, "Passed"},          {2, "Skipped"},        {3, "Failed"},
        {71, "Failed"},            {4, "Running"},         {5, "Remote Port"},    {6, "Stopped"},
        {56, "Unexpected Reject"}, {57, "Unexpected Phase"}, {58, "Retry Exceeded"}, {59, "Timeout"},
        {78, "Not Supported"},     {79, "Not Supported"},  {115, "Memory Error"},
    };
    if (text == nullptr)
        return;
    const char* found = "Unknown";
    for (const auto& row : kTexts)
        if (row.code == code)
            found = row.text;
    TSLY_FC_PRVDR_FormatString(text, kTslyDiagMessageSize, kTslyDiagMessageSize, "%s", found);
}

void TSLY_FC_PRVDR_GetDportErrorString(uint8_t code, char text[kTslyDiagMessageSize])
{
    // The position is the code, so entries must not be reordered. Each text needs exactly one
    // conversion for an unsigned value, since one argument is passed and the compiler's check is
    // switched off for that call.
    static const char* const kFormats[] = {
        "Reserved (0x%x)",
        "Unexpected reject code (0x%x)",
        "Unexpected Phase (0x%x)",
        "Retry exceeded (0x%x)",
        "Test Timeout (0x%x)",
        "Dynamic mode not supported by attached switch (0x%x)",
        "Test stopped by user  (0x%x)",
    };
    if (text == nullptr)
        return;
    // Code 4 gives "Test Timeout (0x4)"; 7, the first one past the table, gives "Unknown error
    // (0x7)".
    const char* format = code < std::size(kFormats) ? kFormats[code] : "Unknown error (0x%x)";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    TSLY_FC_PRVDR_FormatString(text, kTslyDiagMessageSize, kTslyDiagMessageSize, format, unsigned{code});
#pragma GCC diagnostic pop
}

void TSLY_FC_PRVDR_GetDportResultDetails(TSLY_DPORT_RESULT result, uint8_t v2, TSLY_DPORT_DETAILS* details)
{
    if (details == nullptr)
        return;
    char* const texts[] = {details->TxPower,           details->RxPower,           details->RoundTripLinkLatency,
                           details->CableLinkDistance, details->AllowablePowerLoss};
    // Without a V2 result no measurement is read and all seven texts become "N/A".
    if (v2 != 1) {
        for (char* t : texts)
            TSLY_FC_PRVDR_FormatString(t, 32, 31, "%s", "N/A");
        TSLY_FC_PRVDR_FormatString(details->EgressPower, 128, 127, "%s", "N/A");
        TSLY_FC_PRVDR_FormatString(details->IngressPower, 128, 127, "%s", "N/A");
        return;
    }
    const int16_t hbaTx = BigEndian16(result.HBATxPower);
    const int16_t hbaRx = BigEndian16(result.HBARxPower);
    const float hbaTxDbm = PowerDbm(hbaTx);
    const float hbaRxDbm = PowerDbm(hbaRx);
    const float swTxDbm = PowerDbm(BigEndian16(result.SwTxPower));
    const float swRxDbm = PowerDbm(BigEndian16(result.SwRxPower));
    const uint32_t distance = BigEndian32(result.LinkDistance);
    // The raw reading is shown, sign-extended to 32 bits: 5000 prints as 0x1388 and -1 as
    // 0xffffffff.
    TSLY_FC_PRVDR_FormatString(details->TxPower, 32, 31, "0x%x", static_cast<uint32_t>(int32_t{hbaTx}));
    TSLY_FC_PRVDR_FormatString(details->RxPower, 32, 31, "0x%x", static_cast<uint32_t>(int32_t{hbaRx}));
    TSLY_FC_PRVDR_FormatString(details->RoundTripLinkLatency, 32, 31, "%lu ns",
                               static_cast<unsigned long>(BigEndian32(result.RoundTripLinkLatency)));
    TSLY_FC_PRVDR_FormatString(details->CableLinkDistance, 32, 31, "%u meters", distance);
    // The distance is taken from metres to kilometres, and the factors together give 7 per
    // kilometre: 100 meters print as 0.700000.
    TSLY_FC_PRVDR_FormatString(details->AllowablePowerLoss, 32, 31, "%lf",
                               static_cast<double>(distance) * 0.001 * 3.0 * 2.3333333333333335);
    // Each direction pairs the sender's Tx with the receiver's Rx, here adapter to switch and
    // below switch to adapter. Diff is the loss on the way: readings of 5000 and 2500 give about
    // -3.01 and -6.02 dBm, a difference of about 3.01.
    TSLY_FC_PRVDR_FormatString(details->EgressPower, 128, 127, "Tx: %lf dBm, Rx: %lf dBm, Diff: %lf dBm",
                               double{hbaTxDbm}, double{swRxDbm}, double{hbaTxDbm - swRxDbm});
    TSLY_FC_PRVDR_FormatString(details->IngressPower, 128, 127, "Tx: %lf dBm, Rx: %lf dBm, Diff: %lf dBm",
                               double{swTxDbm}, double{hbaRxDbm}, double{swTxDbm - hbaRxDbm});
}

uint32_t TSLY_FC_PRVDR_ValidateTargetOrPrincipalWWPN(uint32_t host, uint64_t port, const uint8_t wwpn[8])
{
    // The port's entries are read in place: no working copy, so nothing to run short of.
    const DiagPort p = ResolveDiagPort(port, __func__);
    if (p.status != kPrvdrSuccess)
        return p.status;
    if (p.view == nullptr || p.port == nullptr || wwpn == nullptr)
        return kPrvdrBadInput;
    // A match with the principal fabric name of any entry that counts as a port is enough. Only
    // when none matches, or the port has no protocol list, does the ordinary target check decide.
    for (const ProtocolEntry* e = p.port->Protocols != nullptr ? p.port->Protocols->First : nullptr; e != nullptr;
         e = e->Next)
        if (PrvdrCountsAsPort(e) && std::memcmp(e->Device.DevicePortProperty.PrincipalFabricName, wwpn, 8) == 0)
            return kPrvdrSuccess;
    return TSLY_FC_PRVDR_ValidatetargetOnPort(host, port, wwpn);
}

uint32_t TSLY_FC_PRVDR_CheckPathTestInputs(uint64_t port, const MI_Char* targetText, int32_t iterations,
                                           TSLY_TargetRule rule, char target[kTslyWwpnTextSize],
                                           char message[kTslyDiagMessageSize])
{
    // Writes the message and yields kPrvdrBadInput in one step, so the two cannot drift apart.
    const auto refuse = [&](const char* text) {
        TSLY_FC_PRVDR_FormatString(message, kTslyDiagMessageSize, 127, "%s", text);
        return kPrvdrBadInput;
    };
    if (iterations < 1 || iterations > 65535)
        return refuse("iIteration should be in between 1-65535 !!");
    // A text too long for the buffer is refused whole, never cut into another name.
    uint8_t wwpn[8] = {};
    // The order matters: the conversion fills target, and the short circuit keeps strlen away from
    // it when the conversion has failed. On success target stays filled for the caller to use in
    // the test.
    if (!TSLY_FC_PRVDR_ToNarrow(targetText, target, kTslyWwpnTextSize) ||
        TSLY_FC_PRVDR_ValidateWWPN(target, std::strlen(target), wwpn) != kPrvdrSuccess)
        return refuse("TargetWWPN is not valid WWPN string !!");
    const uint32_t status = rule == TSLY_TargetRule::TargetOrPrincipal
                                ? TSLY_FC_PRVDR_ValidateTargetOrPrincipalWWPN(0, port, wwpn)
                                : TSLY_FC_PRVDR_ValidatetargetOnPort(0, port, wwpn);
    // Only this status gets a message. Others, such as a handle that matches no port, go back
    // unchanged and without text.
    if (status == kPrvdrBadInput)
        return refuse("TargetWWPN is not a valid target WWPN of target connected to provided port !!");
    return status;
}

void TSLY_FixedDataPattern(int32_t pattern, ZELTA_DIAG_DEFAULTS* request)
{
    static const char* const kFixed[] = {"00000000", "01010101", "01011010", "10100101", "10101010", "11111111"};
    // Numbers outside 5 to 10 leave the request as it is, so the caller's own pattern survives.
    if (request == nullptr || pattern < 5 || pattern > 10)
        return;
    // The index is offset by 5, so pattern 7 takes the third entry, "01011010". The copy length is
    // that of the field, which must not exceed the nine bytes of a literal with its terminator.
    std::memcpy(request->acTestPattern, kFixed[pattern - 5], sizeof request->acTestPattern);
    request->iPatternType = 5;
}

std::string TSLY_PatternText(const uint8_t pattern[8])
{
    // Eight hex pairs with seven separators take 23 characters, so the buffer just holds them and
    // the terminator.
    char text[24] = {};
    TSLY_HexPairs(pattern, 8, ':', text);
    return text;
}
