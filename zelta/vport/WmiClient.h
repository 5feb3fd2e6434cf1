// The library's WMI client: the two connections and the readers every class walk uses.
#pragma once

#include <cstdint>
#include <functional>

#include "wbemplat/wbem.h"

// The open services objects, or NULL while the connection is closed.
IWbemServices* DriverWmiServices();
IWbemServices* SystemWmiServices();

// COM set-up for a WMI connection unless the host owns COM: CoInitialize (only E_UNEXPECTED
// fails) and CoInitializeSecurity (RPC_E_NO_GOOD_SECURITY_PACKAGES and E_INVALIDARG fail; with
// strictSecurity anything but S_OK and RPC_E_TOO_LATE too). Each line takes the caller's name
// and the status. The failing status or S_OK; *comInitialized tells whether a CoUninitialize is
// owed (WmiUninitializeCom pays it).
struct WmiComSetUpLines {
    const char* CoInitializeFailed;
    const char* SecurityFailed;
    const char* SecurityLevelFailed;
};
HRESULT WmiSetUpCom(const char* caller, const WmiComSetUpLines& lines, bool strictSecurity, bool* comInitialized);
void WmiUninitializeCom(bool* comInitialized);

bool WmiGetString(IWbemClassObject* object, LPCWSTR name, char* buffer, uint32_t size);
// The same with Get's status; a value of another type than a text leaves "". *converted (when
// given) turns false when a text could not be converted for want of memory.
HRESULT WmiReadString(IWbemClassObject* object, LPCWSTR name, char* buffer, uint32_t size, bool* converted);
bool WmiGetUInt8(IWbemClassObject* object, LPCWSTR name, uint8_t* value);
bool WmiGetUInt16(IWbemClassObject* object, LPCWSTR name, uint16_t* value);
bool WmiGetUInt32(IWbemClassObject* object, LPCWSTR name, uint32_t* value);
bool WmiGetUInt64(IWbemClassObject* object, LPCWSTR name, uint64_t* value);
bool WmiGetByteArray(IWbemClassObject* object, LPCWSTR name, uint8_t* buffer, uint32_t length);
bool WmiGetUInt32Array(IWbemClassObject* object, LPCWSTR name, uint32_t* buffer, uint32_t length);
char* WmiWideToAnsi(const char16_t* text);

// Calls fn(object, n) for instance n = 0, 1, ... of a class until fn returns false; the object
// is released after each call. False when the class has no instances.
// Over the library's own connections a class is walked once: later walks read the instances it
// read until the connection closes or a method that may change them runs (WmiForgetInstances).
using WmiInstanceFn = std::function<bool(IWbemClassObject*, uint32_t)>;
bool WmiForEachInstance(IWbemServices* services, LPCWSTR className, const WmiInstanceFn& fn);
// The number of the first instance of a class whose byte-array property (read into length zeroed
// bytes) equals bytes, and how many instances were looked at (up to it, or all of them); a kept
// walk is looked up through an index made once for it.
bool WmiFindInstanceByBytes(IWbemServices* services, LPCWSTR className, LPCWSTR property, const uint8_t* bytes,
                            uint32_t length, uint32_t* index, uint32_t* looked);
// A start-up pass keeps its walks from one connection to the next, as the driver's instances stay
// as they are for the pass; false ends the pass and drops them.
void WmiKeepWalksForPass(bool keep);
// Called before a method runs: any but the driver's query methods ("VNGet...") drops the walks kept.
void WmiForgetInstances(LPCWSTR method);
// The same over the rows of a WQL query; false when the query cannot be run.
bool WmiForEachQueryRow(IWbemServices* services, LPCWSTR query, const std::function<bool(IWbemClassObject*)>& fn);
// The objects of an embedded-object array property; fn sees each element in order.
bool WmiForEachEmbedded(IWbemClassObject* object, LPCWSTR name, uint32_t* count,
                        const std::function<void(IWbemClassObject*, uint32_t)>& fn);
// Property writers: VT_I4 for the scalars (a 16-bit value zero-extended), VT_ARRAY | VT_UI1 for
// bytes and VT_ARRAY | VT_I4 for 16-bit arrays. False when the value was not stored.
bool WmiPutInt32(IWbemClassObject* object, LPCWSTR name, int32_t value);
bool WmiPutUInt16(IWbemClassObject* object, LPCWSTR name, uint16_t value);
bool WmiPutByteArray(IWbemClassObject* object, LPCWSTR name, const uint8_t* bytes, uint32_t count);
bool WmiPutUInt16Array(IWbemClassObject* object, LPCWSTR name, const uint16_t* values, uint32_t count);

// The name of a WBEM status; unknown codes as "0x..." in one static buffer (the next call reuses it).
const char16_t* WbemErrorName(int32_t status);

// Each byte as "%02x" on the console log, a blank after every group-th byte (group 0: none).
void HexDumpBytes(const uint8_t* bytes, uint32_t count, uint32_t group);
void HexDumpWWN(const uint8_t* wwn);

// A method call on one instance of a methods class: the instance is chosen by its number in the
// class walk, or (when InstanceName is set) by its "InstanceName"; Inputs stores the inputs into
// the spawned input instance and returns false when one could not be stored.
struct WmiMethodCall {
    LPCWSTR ClassName = nullptr;
    LPCWSTR Method = nullptr;
    uint32_t Instance = 0;
    const char* InstanceName = nullptr;
    std::function<bool(IWbemClassObject*)> Inputs;
};
// The step a method call stopped at.
enum class WmiMethodStep {
    Done,
    NoInstances,   // the class walk could not start or found no instance
    NoMatch,       // no instance with that number or name
    Relpath,       // "__Relpath" not readable
    ClassObject,   // GetObject of the class
    Signature,     // GetMethod
    Spawn,         // SpawnInstance of the input signature
    Inputs,        // storing an input
    Exec,          // ExecMethod
};
// Runs the call; on Done *outputs holds the out-parameters object (released by the caller).
WmiMethodStep WmiCallMethod(IWbemServices* services, const WmiMethodCall& call, IWbemClassObject** outputs);

// Runs method on instance n of a methods class without inputs; the out-parameters object (to be
// released by the caller) when the call went through, else NULL.
IWbemClassObject* WmiExecMethodOnInstance(IWbemServices* services, LPCWSTR className, uint32_t instance,
                                          LPCWSTR method);
