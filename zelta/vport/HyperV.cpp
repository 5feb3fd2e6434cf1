// The hypervisor's virtual Fibre Channel ports behind a port and the virtual-port type of the
// adapter entries built at start-up.
#include "vport/HyperV.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "CoreLog.h"
#include "KCLIUtils.h"
#include "Messages.h"
#include "core/CoreGates.h"
#include "vport/VPortServices.h"
#include "vport/WmiClient.h"
#include "winplat/winplat.h"

namespace {

// Finds the virtual ports that sit behind one physical port's WWPN by querying WMI, and turns them
// into a report and a flag on an adapter entry. SetAdapterEntryVPortType asks GetHyperVFCReportHBA
// for a report; that calls HXHyperVPortGetInfo, which sets up COM and connects, and a Walk then
// nests its queries: virtual machine, switch endpoint, switch settings, connection, port. Matches
// form a linked list that is copied into the entries of Report, the one report this code shares.
// Callers receive that same object, so the pointer dies with FreeHyperVFCReport, and calls must
// not overlap because no lock guards it.
HyperVFCReportResponseResult* Report = nullptr;

template <typename T>
void Release(T*& object)
{
    if (object != nullptr)
        object->Release();
    // Clearing the caller's pointer makes a second call on it do nothing; Rows::next and the Rows
    // destructor rely on that.
    object = nullptr;
}

std::string StatusName(HRESULT status)
{
    // WmiWideToAnsi returns an allocated text or null; it is copied into the string so that
    // CoreFree can run before returning. A null gives an empty name in the log line.
    char* name = WmiWideToAnsi(WbemErrorName(static_cast<int32_t>(status)));
    std::string out = name != nullptr ? name : "";
    CoreFree(name);
    return out;
}

// A text cut to its field, always terminated.
void CopyText(char (&field)[kHyperVTextSize], const char* text)
{
    // At most kHyperVTextSize - 1 characters are taken, which leaves room for the terminator
    // written below. The source needs no terminator within that length.
    const size_t length = ::strnlen(text, kHyperVTextSize - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// Going through uint32_t first keeps a negative HRESULT from being sign-extended where unsigned
// long has 64 bits, so 0x80041003 is logged as 80041003. The result type matches the %lx in the
// formats.
unsigned long Hex(HRESULT status) { return static_cast<unsigned long>(static_cast<uint32_t>(status)); }

// A WQL string literal's content: a value taken from WMI can never end the literal early.
std::string WqlLiteral(const char* text)
{
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        // Both the quote and the backslash get a backslash in front, so a\b becomes a\\b in the
        // query and WQL reads it back as a\b. Instance IDs contain backslashes, so without this a
        // comparison would look for a different text.
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c;
    }
    return out;
}

// The UTF-16 form of an ANSI query text; empty when it cannot be converted.
std::u16string Wide(const std::string& text)
{
    // The first call measures, and its count includes the terminator: a three-letter text gives 4
    // units. The second call must fill exactly that many, and the final resize drops the
    // terminator, leaving 3.
    const size_t units = WinUtf8ToUtf16(text.c_str(), nullptr, 0);
    if (units == 0)
        return {};
    std::u16string out(units, u'\0');
    if (WinUtf8ToUtf16(text.c_str(), out.data(), units) != units)
        return {};
    out.resize(units - 1);
    return out;
}

// One query's rows, walked one object at a time.
class Rows {
public:
    Rows() = default;
    // The object owns two COM references that its destructor releases, so a copy would release
    // them twice.
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    ~Rows()
    {
        // The row goes before the enumerator it came from. Either may still be null when the query
        // failed or the rows ran out.
        Release(current_);
        Release(rows_);
    }
    HRESULT run(IWbemServices* services, const std::string& query)
    {
        const std::u16string wide = Wide(query);
        BSTR language = SysAllocString(u"WQL");
        // An empty conversion becomes a null BSTR, so the query is not sent and run reports
        // E_OUTOFMEMORY, the same status as a failed allocation.
        BSTR text = wide.empty() ? nullptr : SysAllocString(wide.c_str());
        HRESULT status = E_OUTOFMEMORY;
        // With these flags ExecQuery returns before the results are ready, so a bad query or a
        // denied access may first show up as a failing Next. The enumerator moves forward only and
        // cannot be rewound, which is why the inner queries are run afresh for each outer row.
        if (language != nullptr && text != nullptr)
            status = services->ExecQuery(language, text, WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY,
                                         nullptr, &rows_);
        SysFreeString(text);
        SysFreeString(language);
        // A success without an enumerator is turned into a failure, because next uses rows_
        // without a null check.
        if (SUCCEEDED(status) && rows_ == nullptr)
            status = WBEM_E_FAILED;
        return status;
    }
    // The next object (kept until the next call), null at the end; Next's status.
    HRESULT next(IWbemClassObject** object)
    {
        // The previous row is released here, so a step must not keep its object pointer beyond its
        // own call.
        Release(current_);
        ULONG returned = 0;
        const HRESULT status = rows_->Next(WBEM_INFINITE, 1, &current_, &returned);
        // At the end of the rows Next succeeds with a count of 0. The caller then sees a success
        // status with a null object, which tells the end apart from a failure.
        if (FAILED(status) || returned == 0)
            Release(current_);
        *object = current_;
        return status;
    }

private:
    IEnumWbemClassObject* rows_ = nullptr;
    IWbemClassObject* current_ = nullptr;
};

// A text property into a 256-byte buffer; Get's status, or E_OUTOFMEMORY when the text could not
// be converted (which ends the walk with 1).
HRESULT Text(IWbemClassObject* object, LPCWSTR name, char* buffer)
{
    bool converted = true;
    const HRESULT status = WmiReadString(object, name, buffer, kHyperVTextSize, &converted);
    // E_OUTOFMEMORY doubles as the mark for a failed conversion, whatever status the read gave.
    // The callers test for it by value, so it must stay distinct from the statuses they log.
    return converted ? status : E_OUTOFMEMORY;
}

// A WWN property given as sixteen hex digits; a value that is not one stays all zeros.
void Wwn(IWbemClassObject* object, LPCWSTR name, uint8_t* out)
{
    char text[kHyperVTextSize] = "";
    // HexTextToBytes is skipped when the read fails, so the bytes are cleared here instead of
    // being left as the caller had them.
    if (FAILED(Text(object, name, text)) || !HexTextToBytes(out, text, 8))
        std::memset(out, 0, 8);
}

// The first element of a text-array property; Get's or the element's status (named by step).
HRESULT FirstElement(IWbemClassObject* object, LPCWSTR name, char* buffer, bool* elementFailed)
{
    *elementFailed = false;
    buffer[0] = '\0';
    VARIANT value;
    std::memset(&value, 0, sizeof value);
    VariantInit(&value);
    HRESULT status = object->Get(name, 0, &value, nullptr, nullptr);
    if (FAILED(status))
        return status;
    // These starting bounds describe an empty array, so a property that is not a text array, is
    // null or has no elements leaves the buffer empty and still returns success. switchSettings
    // skips such a row.
    LONG lower = 0, upper = -1;
    if (value.vt == (VT_ARRAY | VT_BSTR) && value.parray != nullptr &&
        SUCCEEDED(SafeArrayGetLBound(value.parray, 1, &lower)) &&
        SUCCEEDED(SafeArrayGetUBound(value.parray, 1, &upper)) && upper >= lower) {
        BSTR element = nullptr;
        // The lower bound is used as the index because a SAFEARRAY need not start at 0. The
        // element comes back as a copy owned by this function, hence the SysFreeString below,
        // separate from the VariantClear that frees the array.
        status = SafeArrayGetElement(value.parray, &lower, &element);
        if (FAILED(status)) {
            *elementFailed = true;
        } else if (element != nullptr) {
            char* text = WmiWideToAnsi(element);
            // A null conversion of a non-empty element is a failure; for an empty element it just
            // leaves the buffer empty.
            if (text == nullptr && element[0] != 0) {
                status = E_OUTOFMEMORY;
            } else if (text != nullptr) {
                std::snprintf(buffer, kHyperVTextSize, "%s", text);
                CoreFree(text);
            }
            SysFreeString(element);
        }
    }
    VariantClear(&value);
    return status;
}

// A failure's log line: its format and how it writes the status.
enum class StatusAs { Name, Hex, Decimal };
// Format must hold exactly one conversion that fits As: %s for Name, %lx for Hex, %d for Decimal.
// The compiler cannot check the pair, and a mismatch makes the log call read the wrong argument
// type.
struct FailureLine {
    const char* Format;
    StatusAs As;
};

void LogFailure(const FailureLine& line, HRESULT status)
{
    switch (line.As) {
    case StatusAs::Name:
        CoreLogMessage(LOG_LEVEL_ERROR, line.Format, StatusName(status).c_str());
        break;
    case StatusAs::Hex:
        CoreLogMessage(LOG_LEVEL_ERROR, line.Format, Hex(status));
        break;
    case StatusAs::Decimal:
        CoreLogMessage(LOG_LEVEL_ERROR, line.Format, static_cast<int>(status));
        break;
    }
}

// A failure's result: the status, or 1 for a text that could not be converted.
uint32_t Failed(HRESULT status)
{
    // E_OUTOFMEMORY is an internal mark here and is not handed on; callers see kHyperVQueryFailed
    // instead.
    return status == E_OUTOFMEMORY ? kHyperVQueryFailed : static_cast<uint32_t>(status);
}

// A text property whose failing read ends the walk with its line; 0 or the walk's result.
uint32_t RequiredText(IWbemClassObject* object, LPCWSTR name, char* buffer, const FailureLine& line)
{
    const HRESULT status = Text(object, name, buffer);
    if (SUCCEEDED(status))
        return 0;
    // A failed conversion ends the walk silently, since there is no WMI status to put in the line.
    if (status != E_OUTOFMEMORY)
        LogFailure(line, status);
    return Failed(status);
}

// What a row's step tells the walk.
constexpr uint32_t kNextRow = 0;
// Marks an early end that is not a failure. EachRow turns it into 0, so it never leaves the query
// that used it, and an outer query must return its own kStopRows to stop as well. The value must
// not equal a status that a step can return.
constexpr uint32_t kStopRows = 0xFFFFFFFEu;

// Runs a query and hands each row to step until it answers other than kNextRow; a failing query
// or Next ends the walk with its line and status (a failing query with execResult when that is
// nonzero). 0, or the walk's result.
template <typename Step>
uint32_t EachRow(IWbemServices* services, const std::string& query, const FailureLine& exec, uint32_t execResult,
                 const FailureLine& next, Step&& step)
{
    // Each call has its own Rows, so nested queries keep separate enumerators and every return
    // path releases them.
    Rows rows;
    HRESULT status = rows.run(services, query);
    if (FAILED(status)) {
        LogFailure(exec, status);
        // Walk::run passes a nonzero execResult, so a failure of its first query is reported as
        // kHyperVQueryFailed; the inner queries pass 0 and keep the WMI status.
        return execResult != 0 ? execResult : static_cast<uint32_t>(status);
    }
    for (;;) {
        IWbemClassObject* object = nullptr;
        status = rows.next(&object);
        if (FAILED(status)) {
            LogFailure(next, status);
            return static_cast<uint32_t>(status);
        }
        if (object == nullptr)
            return 0;
        // A step may return the result of an inner EachRow directly: 0 from it equals kNextRow and
        // moves on to the next row, and a failure ends this level too, so it climbs through all
        // the levels.
        const uint32_t result = step(object);
        if (result == kStopRows)
            return 0;
        if (result != kNextRow)
            return result;
    }
}

// The queries' walk for one port: the list found so far.
class Walk {
public:
    Walk(IWbemServices* services, const uint8_t* wwpn) : services_(services), wwpn_(wwpn) {}
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    // Frees whatever was collected when a later query fails, so a partial list is not handed out.
    // After take the head is null and there is nothing to free.
    ~Walk() { FreeHyperVFcPortList(head_); }

    uint32_t run();
    HyperVFcPortRecord* take()
    {
        // Ownership passes to the caller, who frees the list with FreeHyperVFcPortList.
        HyperVFcPortRecord* list = head_;
        head_ = tail_ = nullptr;
        return list;
    }

private:
    struct Machine {
        char Name[kHyperVTextSize] = "";
        char Server[kHyperVTextSize] = "";
        char ElementName[kHyperVTextSize] = "";
    };
    uint32_t machine(const Machine& vm);
    uint32_t switchSettings(const Machine& vm, const char* systemName, bool* found);
    uint32_t connections(const Machine& vm, const char* poolId);
    uint32_t ports(const Machine& vm, const char* poolId, const char* connection);
    void append(const Machine& vm, const char* poolId, IWbemClassObject* port, const char* instanceId);

    IWbemServices* services_;
    // Points to the caller's 8 bytes, which are not copied and must outlive the walk.
    const uint8_t* wwpn_;
    HyperVFcPortRecord* head_ = nullptr;
    HyperVFcPortRecord* tail_ = nullptr;
};

uint32_t Walk::run()
{
    const uint32_t failed = EachRow(
        services_, "select * from Msvm_ComputerSystem where Caption=\"Virtual Machine\" ",
        {"VNWmiHyperVPortGetInfo: Error(ExecQuery returned %d).\n", StatusAs::Decimal}, kHyperVQueryFailed,
        {"VNWmiHyperVPortGetInfo: Error(pEnumWbemClassObject returned %s).\n", StatusAs::Name},
        [&](IWbemClassObject* object) -> uint32_t {
            Machine vm;
            // Only a failed conversion ends the walk at this point; other read failures are
            // neither logged nor returned, unlike with RequiredText.
            if (Text(object, u"Name", vm.Name) == E_OUTOFMEMORY ||
                Text(object, u"__server", vm.Server) == E_OUTOFMEMORY ||
                Text(object, u"ElementName", vm.ElementName) == E_OUTOFMEMORY)
                return kHyperVQueryFailed;
            return machine(vm);
        });
    if (failed != 0)
        return failed;
    // Having no matches is a normal result with its own code, distinct from a failed query. It is
    // decided after all virtual machines were visited, since each one can add ports.
    if (head_ != nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "VNWmiHyperVPortGetInfo: END.HBA_STATUS_OK");
        return kHyperVQueryFound;
    }
    CoreLogMessage(LOG_LEVEL_DEBUG, "VNWmiHyperVPortGetInfo: END.NPIV_VFC_NOT_FOUND");
    return kHyperVQueryNoPorts;
}

// The switch endpoints for one virtual machine, until the queried port's switch gave a pool ID.
uint32_t Walk::machine(const Machine& vm)
{
    // Set by switchSettings as soon as a pool ID is found, even if that pool then yields no ports.
    // That ends the endpoint rows for this machine, while the next machine starts again with
    // false.
    bool found = false;
    return EachRow(
        services_, "select * from Msvm_FcEndpoint where SystemCreationClassName=\"Msvm_VirtualFcSwitch\"",
        {"VNWmiHyperVPortGetInfo: Error(ExecQuery returned 0x%lx).\n", StatusAs::Hex}, 0,
        {"VNWmiHyperVPortGetInfo: Error(pWbemClassObjectEndpoint Next returned 0x%lx).\n", StatusAs::Hex},
        [&](IWbemClassObject* endpoint) -> uint32_t {
            char text[kHyperVTextSize] = "";
            if (Text(endpoint, u"WWPN", text) == E_OUTOFMEMORY)
                return kHyperVQueryFailed;
            uint8_t wwpn[8];
            // The length is tested separately because HexTextToBytes also accepts shorter and
            // longer even-length text: 20 digits whose first 16 match would otherwise compare
            // equal. An endpoint with an unreadable WWPN is passed over, not treated as an error.
            if (std::strlen(text) != 16 || !HexTextToBytes(wwpn, text, 8) || std::memcmp(wwpn, wwpn_, 8) != 0)
                return kNextRow;
            char systemName[kHyperVTextSize] = "";
            if (const uint32_t failed =
                    RequiredText(endpoint, u"SystemName", systemName,
                                 {"VNWmiHyperVPortGetInfo: Error(pEndpoint->GetSystemName returned 0x%lx).\n",
                                  StatusAs::Hex});
                failed != 0)
                return failed;
            const uint32_t failed = switchSettings(vm, systemName, &found);
            return failed != 0 ? failed : found ? kStopRows : kNextRow;
        });
}

uint32_t Walk::switchSettings(const Machine& vm, const char* systemName, bool* found)
{
    return EachRow(
        services_,
        "select * from Msvm_VirtualFcSwitchSettingData where Caption=\"Virtual FibreChannel Switch Settings\" and "
        "InstanceID=\"Microsoft:" +
            WqlLiteral(systemName) + "\"",
        {"GetVirtualMachineInfo: query2 failed Error(ExecQuery returned %s).\n", StatusAs::Name}, 0,
        {"pEnum_VirtualFcSwitchSettingData->Next returned %s).\n", StatusAs::Name},
        [&](IWbemClassObject* setting) -> uint32_t {
            char instanceId[kHyperVTextSize] = "";
            if (const uint32_t failed =
                    RequiredText(setting, u"InstanceID", instanceId,
                                 {"pMsvm_VirtualFcSwitchSettingData->Get InstanceID returned %s).\n", StatusAs::Name});
                failed != 0)
                return failed;
            if (std::strstr(instanceId, systemName) == nullptr)
                return kNextRow;
            char poolId[kHyperVTextSize] = "";
            bool elementFailed = false;
            // The pool ID is taken from the first element of Notes. elementFailed chooses between
            // the two log lines, as reading the property and reading its element can each fail.
            if (const HRESULT status = FirstElement(setting, u"Notes", poolId, &elementFailed); FAILED(status)) {
                if (status != E_OUTOFMEMORY)
                    LogFailure({elementFailed ? "SafeArrayGetElement returned %s).\n"
                                              : "pMsvm_VirtualFcSwitchSettingData->Get Notes returned %s).\n",
                                StatusAs::Name},
                               status);
                return Failed(status);
            }
            // A setting without a pool ID does not count as found, so the search goes on with the
            // next setting and then the next endpoint.
            if (poolId[0] == '\0')
                return kNextRow;
            *found = true;
            const uint32_t failed = connections(vm, poolId);
            // The first pool ID settles the search, so later settings are not read.
            return failed != 0 ? failed : kStopRows;
        });
}

uint32_t Walk::connections(const Machine& vm, const char* poolId)
{
    return EachRow(
        services_,
        "select * from Msvm_FcPortAllocationSettingData where PoolID=\"" + WqlLiteral(poolId) +
            "\" and Caption=\"Virtual Fibre Channel Connection Settings\"",
        {"GetVirtualMachineInfo: pEnumFcPortAllocationSettingData Error(ExecQuery returned %s).\n", StatusAs::Name}, 0,
        {"pEnumFcPortAllocationSettingData->Next returned %s).\n", StatusAs::Name},
        [&](IWbemClassObject* connection) -> uint32_t {
            char instanceId[kHyperVTextSize] = "";
            if (const uint32_t failed = RequiredText(
                    connection, u"InstanceID", instanceId,
                    {"GetVirtualMachineInfo: Error(pPortSettingData_InstanceID __PATH returned 0x%lx.\n", StatusAs::Hex});
                failed != 0)
                return failed;
            // One pool can hold several connections, and the port query is repeated for each of
            // them; its 0 result continues with the next connection.
            return ports(vm, poolId, instanceId);
        });
}

uint32_t Walk::ports(const Machine& vm, const char* poolId, const char* connection)
{
    return EachRow(
        services_, "select * from Msvm_SyntheticFcPortSettingData where Caption=\"Virtual Fibre Channel Port\" ",
        {"GetVirtualMachineInfo: pEnumFcPortAllocationSettingData Error(ExecQuery returned %s.\n", StatusAs::Name}, 0,
        {"pEnumSyntheticFCPortSettingData->Next returned %s.\n", StatusAs::Name},
        [&](IWbemClassObject* port) -> uint32_t {
            char instanceId[kHyperVTextSize] = "";
            if (const uint32_t failed = RequiredText(port, u"InstanceID", instanceId,
                                                     {"pMsvm_SyntheticFCPortSettingData->Get returned %s.\n",
                                                      StatusAs::Name});
                failed != 0)
                return failed;
            // A port belongs to a connection when the connection's ID is the port's ID plus a
            // backslash and C: port A\B pairs with connection A\B\C. The second test keeps ports
            // whose ID contains this machine's name, because the connection rows are not limited
            // to one machine.
            if (std::string(instanceId) + "\\C" == connection && std::strstr(instanceId, vm.Name) != nullptr)
                append(vm, poolId, port, instanceId);
            return kNextRow;
        });
}

void Walk::append(const Machine& vm, const char* poolId, IWbemClassObject* port, const char* instanceId)
{
    // The zeroed memory gives a null Next and empty fields. If the allocation fails, this port is
    // left out and the walk continues.
    auto* record = static_cast<HyperVFcPortRecord*>(CoreMallocZero(sizeof(HyperVFcPortRecord)));
    if (record == nullptr)
        return;
    HyperVFcPortFields& p = record->Port;
    CopyText(p.VmElementName, vm.ElementName);
    CopyText(p.VmName, vm.Name);
    CopyText(p.HostName, vm.Server);
    CopyText(p.PoolId, poolId);
    Wwn(port, u"VirtualPortWWNN", p.VirtualPortWWNN);
    Wwn(port, u"VirtualPortWWPN", p.VirtualPortWWPN);
    Wwn(port, u"SecondaryWWNN", p.SecondaryWWNN);
    Wwn(port, u"SecondaryWWPN", p.SecondaryWWPN);
    if (FAILED(Text(port, u"ElementName", p.PortElementName)))
        p.PortElementName[0] = '\0';
    CopyText(p.PortInstanceId, instanceId);
    // Appending at the tail keeps the order in which WMI returned the ports, and the report keeps
    // the same order.
    if (tail_ != nullptr)
        tail_->Next = record;
    else
        head_ = record;
    tail_ = record;
}

// The statuses the query hands through; any other is 1.
bool PassesThrough(uint32_t status)
{
    // The WMI codes listed are the same ones that kReportFailures translates. A code added to one
    // place has to be added to the other, or it ends up as the general not-found status.
    switch (status) {
    case kHyperVQueryFound:
    case kHyperVQueryNoPorts:
    case 0x80041001u:
    case 0x80041003u:
    case 0x80041006u:
    case 0x80041009u:
    case 0x80041069u:
    case 0x80041071u:
        return true;
    default:
        return false;
    }
}

constexpr WmiComSetUpLines kHyperVComLines = {"%s: CoInitialize failed with status 0x%x",
                                              "%s: CoInitializeSecurity failed with status 0x%x",
                                              "%s: Error Failed to set security level for all calls 0x%lx)"};

// A query result's report status and text (no list was made).
struct ReportFailure {
    // Query is the code returned by HXHyperVPortGetInfo, and Status is what the report carries.
    // GetHyperVFCReportHBA searches by Query and EndingOf by Status: 0x80041003 becomes 2005,
    // which later gives "Access denied!".
    uint32_t Query;
    uint32_t Status;
    const char* Text;
    const char* Ending;  // of SetAdapterEntryVPortType's line
};
constexpr ReportFailure kReportFailures[] = {
    {0x80041001u, 2006, "Unable to get vFC port info (Server failed to respond to request).\n",
     "Server failed to respond to request!"},
    {0x80041003u, 2005, "Unable to get vFC port info (Access denied).\n", "Access denied!"},
    {0x80041006u, 2004, "Unable to get vFC port info (Out of Memory).\n", "Insufficient memory!"},
    {0x80041009u, 2007, "Unable to get vFC port info (Server Not Available).\n", "Server Not Available!"},
    {0x80041069u, 2002, "Unable to get vFC port info (WMI timed out).\n", "WMI timed out!"},
    {0x80041071u, 2003, "Unable to get vFC port info (Connection to WMI failed).\n", "Connection to WMI timed out!"},
};
constexpr const char* kNotFoundText = "Unable to get vFC port info.\n";
constexpr const char* kNotFoundEnding = "No Virtual FC/Virtual machine information found!";

const char* EndingOf(uint32_t status)
{
    if (status == kHyperVReportNotFound)
        return kNotFoundEnding;
    for (const ReportFailure& f : kReportFailures)
        if (f.Status == status)
            return f.Ending;
    return "Unknown error!";
}

void SetReportText(const char* text) { std::snprintf(Report->StatusText, sizeof Report->StatusText, "%s", text); }

void FreeReportEntries()
{
    for (HyperVFCPortEntry* e = Report->First; e != nullptr;) {
        // The link is read before the entry is freed, as it lies inside that memory.
        HyperVFCPortEntry* next = e->Next;
        CoreFree(e);
        e = next;
    }
    Report->First = nullptr;
}

// Copies the list into the report's entries; false when an entry could not be allocated.
bool CopyIntoReport(const HyperVFcPortRecord* list, const HXLDevice* device)
{
    HyperVFCPortEntry* tail = nullptr;
    uint32_t count = 0;
    for (const HyperVFcPortRecord* r = list; r != nullptr; r = r->Next) {
        auto* entry = static_cast<HyperVFCPortEntry*>(CoreMallocZero(sizeof(HyperVFCPortEntry)));
        // Entries made so far stay linked to Report and are freed with it, while PortCount is not
        // updated because it is set after the whole list was copied.
        if (entry == nullptr)
            return false;
        // The fields are copied by value, so the source list can be freed right after this
        // function returns.
        entry->Port = r->Port;
        if (tail != nullptr)
            tail->Next = entry;
        else
            Report->First = entry;
        tail = entry;
        ++count;
    }
    Report->PortCount = count;
    // The physical port's own names are stored in the first entry; the later entries keep zeros
    // there.
    if (Report->First != nullptr) {
        std::memcpy(Report->First->PortWWPN, device->DevicePortProperty.WWPN, 8);
        std::memcpy(Report->First->PortWWNN, device->DeviceNodeProperty.WWNN, 8);
    }
    return true;
}

}  // namespace

void FreeHyperVFcPortList(HyperVFcPortRecord* list)
{
    while (list != nullptr) {
        HyperVFcPortRecord* next = list->Next;
        CoreFree(list);
        list = next;
    }
}

// Needs an even number of hex digits and otherwise returns false with the output zeroed. Shorter
// text fills the front and leaves zeros behind it, so "10AB" with a count of 8 gives 10 AB and six
// zero bytes. Digits beyond the count are checked but not stored, and an empty text succeeds with
// all zeros.
bool HexTextToBytes(uint8_t* out, const char* text, uint32_t count)
{
    if (out == nullptr || text == nullptr)
        return false;
    std::memset(out, 0, count);
    const size_t length = std::strlen(text);
    if (length % 2 != 0)
        return false;
    // All digits are checked before the first byte is written, so bad text cannot leave a
    // half-converted value.
    for (size_t i = 0; i < length; ++i)
        if (HexDigitValue(text[i]) < 0)
            return false;
    for (uint32_t i = 0; i < count && 2 * i < length; ++i)
        out[i] = static_cast<uint8_t>(HexDigitValue(text[2 * i]) * 16 + HexDigitValue(text[2 * i + 1]));
    return true;
}

uint32_t VNWmiHyperVPortGetInfo(IWbemServices* services, HyperVFcPortRecord** list, const uint8_t* wwpn)
{
    // Cleared before any check, so every failing return leaves a null list. GetHyperVFCReportHBA
    // depends on this, as it tests the list and not the status.
    if (list != nullptr)
        *list = nullptr;
    if (services == nullptr) {
        CoreLogMessage(LOG_LEVEL_ERROR, "VNWmiHyperVPortGetInfo: Error(g_pWbemServices is NULL).\n");
        return kHyperVQueryFailed;
    }
    if (list == nullptr || wwpn == nullptr)
        return kHyperVQueryFailed;
    Walk walk(services, wwpn);
    const uint32_t status = walk.run();
    // In all other cases the list stays with walk, whose destructor frees it.
    if (status == kHyperVQueryFound)
        *list = walk.take();
    return status;
}

uint32_t HXHyperVPortGetInfo(HyperVFcPortRecord** list, const uint8_t* wwpn)
{
    if (list != nullptr)
        *list = nullptr;
    BSTR nameSpace = SysAllocString(u"root\\virtualization\\V2");
    if (nameSpace == nullptr)
        return kHyperVQueryFailed;
    bool comInitialized = false;
    // Every exit after the allocation goes through here. The COM interfaces must be released
    // before it is called, since they must not be used once COM is shut down.
    auto finish = [&](uint32_t result) {
        WmiUninitializeCom(&comInitialized);
        SysFreeString(nameSpace);
        return result;
    };
    if (FAILED(WmiSetUpCom("HXHyperVPortGetInfo", kHyperVComLines, true, &comInitialized)))
        return finish(kHyperVQueryFailed);
    IWbemLocator* locator = nullptr;
    HRESULT status = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                      reinterpret_cast<void**>(&locator));
    if (FAILED(status) || locator == nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "HXHyperVPortGetInfo: Error  (CoCreateInstance returned  0x%lx)",
                       Hex(status));
        Release(locator);
        return finish(kHyperVQueryFailed);
    }
    IWbemServices* services = nullptr;
    status = locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    if (FAILED(status)) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "HXHyperVPortGetInfo: Error( ConnectServer returned  0x%lx)", Hex(status));
        Release(services);
        Release(locator);
        return finish(kHyperVQueryFailed);
    }
    uint32_t result = VNWmiHyperVPortGetInfo(services, list, wwpn);
    CoreLogMessage(LOG_LEVEL_DEBUG, "HXHyperVPortGetInfo: VNWmiHyperVPortGetInfo completed.\n");
    Release(services);
    Release(locator);
    // Applied after the interfaces are released; any status outside the known set becomes
    // kHyperVQueryFailed, so callers deal with a fixed set of codes.
    if (!PassesThrough(result))
        result = kHyperVQueryFailed;
    return finish(result);
}

// The returned report belongs to this code and is not to be freed by the caller directly;
// FreeHyperVFCReport does that. Null means no device or no memory for the report, while failures
// of the query are told through Status and StatusText.
HyperVFCReportResponseResult* GetHyperVFCReportHBA(HXLDevice* device)
{
    if (device == nullptr) {
        PrintMessage("Adapter not found!");
        return nullptr;
    }
    if (Report == nullptr) {
        Report = static_cast<HyperVFCReportResponseResult*>(CoreMallocZero(sizeof(HyperVFCReportResponseResult)));
        if (Report == nullptr) {
            DebugLogMessage(LOG_LEVEL_DEBUG,
                            "GetHyperVFCReportHBA: Unable to create HyperVFCReportResponseResult Out of Memory.!");
            return nullptr;
        }
    }
    // A provisional status while the query runs; each branch below replaces it.
    Report->Status = kHyperVReportRunning;
    HyperVFcPortRecord* list = nullptr;
    const uint32_t query = HXHyperVPortGetInfo(&list, device->DevicePortProperty.WWPN);
    if (list != nullptr) {
        const bool copied = CopyIntoReport(list, device);
        FreeHyperVFcPortList(list);
        if (copied) {
            Report->Status = kHyperVReportGood;
            SetReportText("STATUS GOOD.\n");
        } else {
            Report->Status = kHyperVReportOutOfMemory;
            SetReportText("Out of Memory.\n");
        }
    } else {
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetHyperVFCReportHBA: HXHyperVPortGetInfo failed.!");
        // The default for a query that found no ports or failed with a general error. A matching
        // row in the table then overwrites both the status and the text.
        Report->Status = kHyperVReportNotFound;
        SetReportText(kNotFoundText);
        for (const ReportFailure& f : kReportFailures)
            if (f.Query == query) {
                Report->Status = f.Status;
                SetReportText(f.Text);
            }
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetHyperVFCReportHBA: Total vFC = %d", static_cast<int>(Report->PortCount));
    return Report;
}

void FreeHyperVFCReport()
{
    if (Report == nullptr)
        return;
    // The entries go first because they can be reached only through Report. Setting it to null
    // afterwards lets the next request allocate a new one.
    FreeReportEntries();
    CoreFree(Report);
    Report = nullptr;
}

uint32_t SetAdapterEntryVPortType(HXLDevice* device, KCLIAdapterEntry* entry)
{
    constexpr uint32_t kNoReport = 9;
    // The query is tried if at least one of these checks is nonzero; on other systems the entry is
    // left untouched and 9 is returned.
    if (isWindows2012OS() == 0 && isWindows2016OS() == 0 && isWindows2019OS() == 0 && isWindowsAzureHCI() == 0 &&
        isWindows2022OS() == 0)
        return kNoReport;
    if (device == nullptr || entry == nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Adapter not found!");
        return kNoReport;
    }
    const HyperVFCReportResponseResult* report = GetHyperVFCReportHBA(device);
    const int instance = static_cast<int>(device->DeviceNumber);
    // The length is bounded by the field's size, so a model name that fills the field without a
    // terminator is not read past its end.
    const std::string model(device->DeviceNodeProperty.Model,
                            ::strnlen(device->DeviceNodeProperty.Model, sizeof device->DeviceNodeProperty.Model));
    if (report == nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG,
                        "SetAdapterEntryVPortType: Unable to retrieve VFC information of HBA instance %d (%s). Unknown "
                        "error!",
                        instance, model.c_str());
        return kNoReport;
    }
    // Copied now because the report is freed before the return.
    const uint32_t status = report->Status;
    if (status != kHyperVReportGood || report->First == nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG,
                        "SetAdapterEntryVPortType: Unable to retrieve VFC information of HBA instance %d (%s). %s",
                        instance, model.c_str(), EndingOf(status));
    } else {
        // The type is written only when a report with entries exists: 1 if the entry's WWPN is
        // among the virtual ports, otherwise 0. After a failed query VpType keeps the value it
        // had.
        entry->VpType = 0;
        for (const HyperVFCPortEntry* e = report->First; e != nullptr; e = e->Next)
            if (std::memcmp(e->Port.VirtualPortWWPN, entry->WWPN, 8) == 0) {
                entry->VpType = 1;
                break;
            }
    }
    FreeHyperVFCReport();
    return status;
}
