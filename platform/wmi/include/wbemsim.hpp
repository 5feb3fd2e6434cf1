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
// (CreateInstanceEnum, GetObject, ExecQuery, and an enumerator's Next, which the log does not
// list) or the method (ExecMethod); empty matches any.
// A failure status skips the call's work; a success status (such as S_FALSE or a positive WBEM
// status) lets the call work and replaces its result.
struct Fault {
    std::string function;
    std::string target;
    HRESULT status = E_FAIL;
    uint32_t call = 1;
    uint32_t times = 1;
};
// Faults of this process only.
void AddFault(const Fault& fault);
void ClearFaults();
// Faults of the machine for the services and object calls (not the Co* set-up calls), seen by
// every process that uses it (state/wmi-faults.json; the machine
// file's "wmiFaults" list, each {function, target, status, call, times}, to start with). Calls
// are counted across processes. Function names also "SpawnInstance" and "Put" (target: the
// class, the property).
void AddMachineFault(const Fault& fault);
void ClearMachineFaults();

// Makes this process a COM host (as the management service is): COM counts as initialised on
// every thread and its security as already set, so CoInitializeSecurity answers RPC_E_TOO_LATE.
void SetComHost(bool on);
// CoInitialize calls not yet balanced by CoUninitialize on this thread.
int ComInitCount();
// COM objects of the stand-in still alive in this process (every handed-out object released
// brings it back to 0).
int LiveObjects();

// The QoS tag a created virtual port carries: its 16 bytes, paired little-endian, fill elements 48
// to 55 of the 64-element VirtualName (56 to 63 stay 0). A machine file's virtual port with
// "qosTag": true carries it.
inline constexpr uint8_t kQoSTag[16] = {0x56, 0x01, 0x08, 0x20, 0x00, 0x00, 0x00, 0x01};
inline constexpr size_t kQoSTagElement = 48;

// The virtual ports the driver reports for a physical port (WWPN as 16 hex digits or with
// colons), as stored in the machine's state: [{wwpn, wwnn, vpIndex, fcId, virtualName (64 code
// units), name (its text), qosTag (whether the name carries the tag), ...}]. Throws
// std::invalid_argument for a WWPN no physical port has.
nlohmann::json VirtualPorts(std::string_view physicalWwpn);

}  // namespace wbemsim
