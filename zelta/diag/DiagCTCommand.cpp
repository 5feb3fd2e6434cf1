// The CT test: rounds of CT ping or fabric trace route to a target, sent to the fabric's
// configuration server through the SNIA Common HBA API. The path entries of a trace route are
// logged and released, not returned.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include <hbaapi.h>

#include "CoreLog.h"
#include "core/CoreChip.h"
#include "core/Fabric.h"
#include "core/OSServices.h"
#include "core/PortModelText.h"
#include "diag/DiagServices.h"
#include "diag/Diagnostics.h"
#include "vnhxl.h"
#include "vport/VPortServices.h"
#include "winplat/winplat.h"

namespace {

constexpr uint32_t kOk = 0, kMaintenance = 66, kNoTarget = 206, kInvalidName = 207, kNoQualifyingTarget = 208,
                   kPingFailed = 209, kTraceFailed = 210;
constexpr int32_t kPing = 1, kTraceRoute = 2;
constexpr uint32_t kUnknownType = 2;  // the library's invalid-parameter status
constexpr int32_t kDefaultRounds = 100;
constexpr uint16_t kCmdPing = 0x0401, kCmdTraceRoute = 0x0400, kAccept = 0x8002;
constexpr uint8_t kReasonLogicalError = 3, kReasonLogicalBusy = 5;
constexpr int kMaxRetries = 5;
constexpr uint32_t kPingResponseSize = 20;
constexpr uint32_t kTraceResponseSize = 1884;
constexpr uint32_t kMaxPathEntries = 50;
constexpr uint32_t kPathCountAt = 44, kPathEntriesAt = 48, kPathEntrySize = 36;

#pragma pack(push, 1)
struct PingRequest {
    CtHeader Header;
    uint8_t Lead[8];     // 16: 00 00 00 01 00 02 00 08
    uint8_t Target[8];   // 24
    uint8_t Token[4];    // 32: big-endian
};
struct TraceRouteRequest {
    CtHeader Header;
    uint8_t Lead[8];        // 16: 00 00 00 01 00 02 00 08
    uint8_t Source[8];      // 24
    uint8_t NameTag[4];     // 32: 00 02 00 08
    uint8_t Target[8];      // 36
    uint8_t Token[4];       // 44: the ping token plus 1, big-endian
    char Vendor[8];         // 48: "Vantor  "
    uint8_t Reserved[8];    // 56
    uint32_t MaxEntries;    // 64: little-endian, as the fabric reads it
};
// The list a trace route builds: a header and the path's entries.
struct TraceRoutePathEntry {
    uint8_t Entry[36];            // 0: the response's entry, words 20 and 32 in host order
    uint8_t Reserved[4];          // 36
    TraceRoutePathEntry* Next;    // 40
};
struct TraceRoutePathList {
    uint8_t Reserved1[44];        // 0
    uint32_t NumberPathEntries;   // 44
    TraceRoutePathEntry* First;   // 48
};
#pragma pack(pop)
static_assert(sizeof(PingRequest) == 36 && offsetof(PingRequest, Token) == 32);
static_assert(sizeof(TraceRouteRequest) == 68 && offsetof(TraceRouteRequest, Target) == 36);
static_assert(offsetof(TraceRouteRequest, Vendor) == 48 && offsetof(TraceRouteRequest, MaxEntries) == 64);
static_assert(sizeof(TraceRoutePathEntry) == 48 && offsetof(TraceRoutePathEntry, Next) == 40);
static_assert(sizeof(TraceRoutePathList) == 56 && offsetof(TraceRoutePathList, First) == 48);

constexpr uint8_t kLead[8] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x08};

uint32_t Be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void PutBe32(uint8_t* p, uint32_t v)
{
    for (int i = 3; i >= 0; --i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

uint16_t ResponseCode(const uint8_t* r) { return static_cast<uint16_t>(r[8] << 8 | r[9]); }

bool Busy(uint8_t reason) { return reason == kReasonLogicalError || reason == kReasonLogicalBusy; }

// A token of 0 to 32767 from a generator seeded with the time.
uint32_t NewToken()
{
    std::minstd_rand generator(static_cast<uint32_t>(WinTime()) ^ static_cast<uint32_t>(WinGetTickCount64()));
    return static_cast<uint32_t>(generator() % 32768u);
}

void FillHeader(CtHeader& h, uint16_t command, uint32_t responseSize)
{
    h.Revision = 0x01;
    h.GsType = 0xFA;
    h.GsSubtype = 0x01;
    h.Command[0] = static_cast<uint8_t>(command >> 8);
    h.Command[1] = static_cast<uint8_t>(command);
    const uint32_t words = (responseSize - sizeof(CtHeader)) / 4;
    h.MaxSize[0] = static_cast<uint8_t>(words >> 8);
    h.MaxSize[1] = static_cast<uint8_t>(words);
}

uint8_t* SendFCP(HBA_HANDLE handle, const uint8_t* wwpn, uint32_t token)
{
    PingRequest request{};
    FillHeader(request.Header, kCmdPing, kPingResponseSize);
    std::memcpy(request.Lead, kLead, sizeof kLead);
    std::memcpy(request.Target, wwpn, 8);
    PutBe32(request.Token, token);
    auto* response = static_cast<uint8_t*>(CoreMallocZero(kPingResponseSize));
    if (response == nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "SendFCP: Memory Allocation failed.");
        return nullptr;
    }
    const HBA_STATUS status = HBA_SendCTPassThru(handle, &request, sizeof request, response, kPingResponseSize);
    if (status != HBA_STATUS_OK) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "SendFCP Command Response 0x%x - Reason Code %x, Explanation %x",
                       ResponseCode(response), response[13], response[14]);
        CoreLogMessage(LOG_LEVEL_DEBUG, "SendFCP - Status Error %x", status);
        CoreFree(response);
        return nullptr;
    }
    if (ResponseCode(response) != kAccept)
        CoreLogMessage(LOG_LEVEL_DEBUG, "SendFCP Command Response 0x%x - Reason Code %x, Explanation %x",
                       ResponseCode(response), response[13], response[14]);
    return response;
}

uint8_t* GetFTRList(HBA_HANDLE handle, const uint8_t* wwpn, uint32_t token, uint32_t maxEntries)
{
    CoreLogMessage(LOG_LEVEL_DEBUG, "GetFTRList: lRespBufferLength=0x%x (%d)", kTraceResponseSize,
                   static_cast<int>(kTraceResponseSize));
    auto* response = static_cast<uint8_t*>(CoreMallocZero(kTraceResponseSize));
    if (response == nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetFTRList: Memory Allocation failed.");
        return nullptr;
    }
    TraceRouteRequest request{};
    FillHeader(request.Header, kCmdTraceRoute, kTraceResponseSize);
    CoreLogMessage(LOG_LEVEL_DEBUG, "GetFTRList: ReqBuffer.sCtHeader.Command=0x%x (%d)", kCmdTraceRoute, kCmdTraceRoute);
    const uint32_t words = (kTraceResponseSize - sizeof(CtHeader)) / 4;
    CoreLogMessage(LOG_LEVEL_DEBUG, "GetFTRList: ReqBuffer.sCtHeader.MaxRspSize=0x%x (%d)", words, static_cast<int>(words));
    HBA_PORTATTRIBUTES attributes{};
    HBA_STATUS status = HBA_GetAdapterPortAttributes(handle, 0, &attributes);
    if (status != HBA_STATUS_OK) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetPortNames - Status Error %x", status);
        CoreFree(response);
        return nullptr;
    }
    std::memcpy(request.Lead, kLead, sizeof kLead);
    std::memcpy(request.Source, attributes.PortWWN.wwn, 8);
    std::memcpy(request.NameTag, kLead + 4, 4);
    std::memcpy(request.Target, wwpn, 8);
    PutBe32(request.Token, token + 1);
    std::memcpy(request.Vendor, "Vantor  ", 8);
    request.MaxEntries = maxEntries;
    status = HBA_SendCTPassThru(handle, &request, sizeof request, response, kTraceResponseSize);
    CoreLogMessage(LOG_LEVEL_DEBUG, "GetFTRList - Status  %x", status);
    if (status != HBA_STATUS_OK) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetFTRList Command Response 0x%x - Reason Code %x - Explanation %x",
                       ResponseCode(response), response[13], response[14]);
        CoreFree(response);
        return nullptr;
    }
    if (ResponseCode(response) != kAccept) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetFTRList Command Response 0x%x - Reason Code %x - Explanation %x",
                       ResponseCode(response), response[13], response[14]);
        return response;
    }
    const uint32_t paths = Be32(response + kPathCountAt);
    CoreLogMessage(LOG_LEVEL_DEBUG, "GetFTRList: Got %d Paths.", static_cast<int>(paths));
    if (paths > maxEntries) {
        CoreFree(response);
        return nullptr;
    }
    return response;
}

// Sends again, one second apart and at most five times, while the fabric says it is busy.
template <typename Send>
uint8_t* SendWithRetries(Send&& send, const char* caller)
{
    uint8_t* response = send();
    for (int retries = 0; response != nullptr && Busy(response[13]) && retries < kMaxRetries; ++retries) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "%s: fabric busy (reason %x), retrying...", caller, response[13]);
        CoreFree(response);
        OSSSleep(1);
        response = send();
    }
    return response;
}

int32_t CTDoFCPing(HBA_HANDLE handle, const uint8_t* wwpn, uint8_t** copy)
{
    *copy = nullptr;
    const uint32_t token = NewToken();
    uint8_t* response = SendWithRetries([&] { return SendFCP(handle, wwpn, token); }, "CTDoFCPing");
    if (response == nullptr)
        return -1;
    CoreLogMessage(LOG_LEVEL_DEBUG, "CTDoFCPing: SendFCP Command Response 0x%x - Reason Code %x", ResponseCode(response),
                   response[13]);
    CoreLogMessage(LOG_LEVEL_DEBUG, "CTDoFCPing: SendFCP Got data:  iStatus:  %x.", ResponseCode(response));
    if (!Busy(response[13]))
        CoreLogMessage(LOG_LEVEL_DEBUG, "CTDoFCPing: SendFCP Got data:  token:  %x.", Be32(response + 16));
    if (ResponseCode(response) != kAccept) {
        CoreFree(response);
        return -1;
    }
    *copy = response;
    return 0;
}

void FreePathList(TraceRoutePathList* list)
{
    if (list == nullptr)
        return;
    for (TraceRoutePathEntry* e = list->First; e != nullptr;) {
        TraceRoutePathEntry* next = e->Next;
        const uint8_t* n = e->Entry + 24;
        CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsCTCommand: Deallocating %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x...",
                       n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
        CoreFree(e);
        e = next;
    }
    CoreFree(list);
}

void FreeEntries(TraceRoutePathEntry* e)
{
    while (e != nullptr) {
        TraceRoutePathEntry* next = e->Next;
        CoreFree(e);
        e = next;
    }
}

int32_t CTGetTraceRoutePath(HBA_HANDLE handle, const uint8_t* wwpn, TraceRoutePathList** out)
{
    *out = nullptr;
    const uint32_t token = NewToken();
    uint8_t* response =
        SendWithRetries([&] { return GetFTRList(handle, wwpn, token, kMaxPathEntries); }, "CTGetTraceRoutePath");
    if (response == nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CTGetTraceRoutePath: Failed");
        return -1;
    }
    const uint32_t count = Be32(response + kPathCountAt);
    CoreLogMessage(LOG_LEVEL_DEBUG, "CTGetTraceRoutePath: GetFTRList Command Response 0x%x - Reason Code %x",
                   ResponseCode(response), response[13]);
    CoreLogMessage(LOG_LEVEL_DEBUG, "CTGetTraceRoutePath: GetFTRList pPaths->Number_Path_Entries %d",
                   static_cast<int>(count));
    CoreLogMessage(LOG_LEVEL_DEBUG, "CTGetTraceRoutePath: GetFTRList Got data:  iStatus:  %x.", ResponseCode(response));
    if (ResponseCode(response) != kAccept || count == 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CTGetTraceRoutePath: Failed");
        CoreFree(response);
        return -1;
    }
    if (count > kMaxPathEntries) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CTGetTraceRoutePath: Failed (Maximum number of hops reached)!");
        CoreFree(response);
        return -1;
    }
    auto* list = static_cast<TraceRoutePathList*>(CoreMallocZero(sizeof(TraceRoutePathList)));
    if (list == nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CTGetTraceRoutePath: Memory allocation error!");
        CoreFree(response);
        return -1;
    }
    TraceRoutePathEntry* head = nullptr;
    TraceRoutePathEntry** tail = &head;
    for (uint32_t i = 0; i < count; ++i) {
        auto* e = static_cast<TraceRoutePathEntry*>(CoreMallocZero(sizeof(TraceRoutePathEntry)));
        if (e == nullptr) {
            FreeEntries(head);
            CoreFree(list);
            CoreFree(response);
            CoreLogMessage(LOG_LEVEL_DEBUG, "CTGetTraceRoutePath: malloc Failed.");
            return -1;
        }
        std::memcpy(e->Entry, response + kPathEntriesAt + i * kPathEntrySize, kPathEntrySize);
        for (const uint32_t at : {20u, 32u}) {
            const uint32_t word = Be32(e->Entry + at);
            std::memcpy(e->Entry + at, &word, 4);
        }
        *tail = e;
        tail = &e->Next;
    }
    list->NumberPathEntries = count;
    *out = list;
    CoreLogMessage(LOG_LEVEL_DEBUG, "CTGetTraceRoutePath: NumberPathEntries=%lu", static_cast<unsigned long>(count));
    CoreFree(response);
    if (count >= 2) {
        list->First = head;
        CoreLogMessage(LOG_LEVEL_DEBUG, "CTGetTraceRoutePath: END. HBA_STATUS_OK");
        return 0;
    }
    // A single entry is no path: the header stays, without entries.
    CoreLogMessage(LOG_LEVEL_DEBUG, "CTGetTraceRoutePath: END. HBA_STATUS_NO_PATH");
    FreeEntries(head);
    return -1;
}

uint32_t FailedStatus(int32_t type) { return type == kPing ? kPingFailed : kTraceFailed; }

uint32_t RunTest(HXLDevice* device, const char* targetWwpn, int32_t count, int32_t stopOnError, uint32_t* elapsedMs,
                 char* text, int32_t textSize, int32_t type)
{
    static constexpr TargetRefusals kRefusals = {
        kMaintenance, kNoTarget, kInvalidName, kNoQualifyingTarget, kNoTarget,
        "Unable to send CT command on selected target device (LUN 0 not available).", false};
    uint8_t wwpn[8] = {};
    uint32_t refused = 0;
    const TargetRecord* target = FindTestTarget(device, targetWwpn, kRefusals, text, textSize, wwpn, &refused);
    if (target == nullptr)
        return refused;
    const uint8_t* n = target->DiscTargetProperty.PortName;
    CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsCTCommand: HBA %d (%s)", static_cast<int>(device->DeviceNumber),
                   PortModelText(device).Text);
    uint32_t index = 0;
    if (HXGetHBAAPIIndexUsingHXLIndex(device->DeviceNumber, &index, device->DevicePortProperty.WWPN, 0) != 0) {
        // No SNIA adapter carries the port: nothing to send the request through.
        CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsCTCommand: no SNIA adapter for HBA %d",
                       static_cast<int>(device->DeviceNumber));
        return FailedStatus(type);
    }
    CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsCTCommand: HBA (%s) index= %d ", PortModelText(device).Text,
                   static_cast<int>(index));
    char name[256] = {};
    int32_t last = static_cast<int32_t>(HBA_GetAdapterName(index, name));
    if (last != 0)
        CoreLogMessage(LOG_LEVEL_DEBUG,
                       "DiagnosticsCTCommand: Unable to get the adapter name from the specified adapter number  %d.",
                       static_cast<int>(index));
    else
        CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsCTCommand: pDevice adapterName  %s", name);
    const HBA_HANDLE handle = HBA_OpenAdapter(name);
    if (handle == 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsCTCommand: Unable to open the specified adapter:  %s", name);
        return FailedStatus(type);
    }
    const uint64_t start = WinGetTickCount64();
    const int32_t rounds = count < 0 ? kDefaultRounds : count;
    CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsCTCommand: MaxIteration = %d", rounds);
    if (type == kPing) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsCTCommand: CT Ping request...");
        for (int32_t round = 0; round < rounds && !DiagStopRequested(device); ++round) {
            uint8_t* copy = nullptr;
            last = CTDoFCPing(handle, wwpn, &copy);
            CoreFree(copy);
            if (last != 0 && stopOnError != 0)
                break;
        }
    } else if (type == kTraceRoute) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsCTCommand: CT FTR request...");
        for (int32_t round = 0; round < rounds; ++round) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsCTCommand: g_DiagState = %d", static_cast<int>(g_DiagState.load()));
            if (DiagStopRequested(device))
                break;
            CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsCTCommand: calling CTGetTraceRoutePath()...");
            TraceRoutePathList* paths = nullptr;
            last = CTGetTraceRoutePath(handle, wwpn, &paths);
            CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsCTCommand: CTGetTraceRoutePath() return 0x%x", last);
            FreePathList(paths);
            if (last != 0 && stopOnError != 0)
                break;
        }
    }
    const uint64_t end = WinGetTickCount64();
    HBA_CloseAdapter(handle);
    if (last != 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG,
                       "DiagnosticsCTCommand: Unable to send CT command on target "
                       "(%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) (0x%x)",
                       n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], last);
        DiagText(text, textSize, "Failed");
        return FailedStatus(type);
    }
    if (text != nullptr && textSize > 0 && elapsedMs != nullptr)
        *elapsedMs = static_cast<uint32_t>(end - start);
    DiagText(text, textSize, "Success");
    return kOk;
}

}  // namespace

uint32_t DiagnosticsCTCommand(HXLDevice* device, const char* targetWwpn, int32_t count, int32_t stopOnError,
                              uint32_t* elapsedMs, char* text, int32_t textSize, int32_t type)
{
    CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsCTCommand: Enter...");
    uint32_t status = kUnknownType;
    // A type that is neither test would run no round and read as a success.
    if (type != kPing && type != kTraceRoute)
        CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsCTCommand: unknown test type %d", static_cast<int>(type));
    else
        status = device == nullptr ? FailedStatus(type)
                                   : RunTest(device, targetWwpn, count, stopOnError, elapsedMs, text, textSize, type);
    CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsCTCommand: return %d", static_cast<int>(status));
    return status;
}
