// Control of the management-instrumentation stand-in, for tests and tools: the log of COM and
// services calls this process made, fault injection on those calls, the COM host mode, and the
// machine's virtual-port state that the driver classes serve.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "wbemplat/wbem.h"

namespace wbemsim {

// One call: "CoInitializeEx", "CoInitializeSecurity", "CoCreateInstance", "CoSetProxyBlanket",
// "CoUninitialize", "ConnectServer", "CreateInstanceEnum", "ExecQuery", "GetObject",
// "ExecMethod". args holds the call's arguments by name (a password only as "set"/null).
struct Call {
    uint64_t sequence = 0;
    std::string function;
    nlohmann::json args;
    HRESULT result = S_OK;
};

std::vector<Call> Calls();
// The function names of the log in call order (optionally only those starting with prefix).
std::vector<std::string> CallNames(std::string_view prefix = "");
void ClearCalls();

// A fault: the call-th call of function (from then on, for `times` calls; 0: every call) whose
// target matches returns status. The target is the namespace (ConnectServer), the class
// (CreateInstanceEnum, GetObject, ExecQuery) or the method (ExecMethod); empty matches any.
// A failure status skips the call's work; a success status (such as S_FALSE or a positive WBEM
// status) lets the call work and replaces its result.
struct Fault {
    std::string function;
    std::string target;
    HRESULT status = E_FAIL;
    uint32_t call = 1;
    uint32_t times = 1;
};
void AddFault(const Fault& fault);
void ClearFaults();

// Makes this process a COM host (as the management service is): COM counts as initialised on
// every thread and its security as already set, so CoInitializeSecurity answers RPC_E_TOO_LATE.
void SetComHost(bool on);
// CoInitialize calls not yet balanced by CoUninitialize on this thread.
int ComInitCount();
// COM objects of the stand-in still alive in this process (every handed-out object released
// brings it back to 0).
int LiveObjects();

// The virtual ports the driver reports for a physical port (WWPN as 16 hex digits or with
// colons), as stored in the machine's state: [{wwpn, wwnn, vpIndex, fcId, virtualName (64 code
// units), ...}].
nlohmann::json VirtualPorts(std::string_view physicalWwpn);

}  // namespace wbemsim
