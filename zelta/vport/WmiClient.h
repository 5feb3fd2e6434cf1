// The library's WMI client: the two connections and the readers every class walk uses.
#pragma once

#include <cstdint>
#include <functional>

#include "wbemplat/wbem.h"

// The open services objects, or NULL while the connection is closed.
IWbemServices* DriverWmiServices();
IWbemServices* SystemWmiServices();

bool WmiGetString(IWbemClassObject* object, LPCWSTR name, char* buffer, uint32_t size);
bool WmiGetUInt8(IWbemClassObject* object, LPCWSTR name, uint8_t* value);
bool WmiGetUInt16(IWbemClassObject* object, LPCWSTR name, uint16_t* value);
bool WmiGetUInt32(IWbemClassObject* object, LPCWSTR name, uint32_t* value);
bool WmiGetUInt64(IWbemClassObject* object, LPCWSTR name, uint64_t* value);
bool WmiGetByteArray(IWbemClassObject* object, LPCWSTR name, uint8_t* buffer, uint32_t length);
bool WmiGetUInt32Array(IWbemClassObject* object, LPCWSTR name, uint32_t* buffer, uint32_t length);
char* WmiWideToAnsi(const char16_t* text);

// Calls fn(object, n) for instance n = 0, 1, ... of a class until fn returns false; the object
// is released after each call. False when the class has no instances.
using WmiInstanceFn = std::function<bool(IWbemClassObject*, uint32_t)>;
bool WmiForEachInstance(IWbemServices* services, LPCWSTR className, const WmiInstanceFn& fn);
// The same over the rows of a WQL query; false when the query cannot be run.
bool WmiForEachQueryRow(IWbemServices* services, LPCWSTR query, const std::function<bool(IWbemClassObject*)>& fn);
// The objects of an embedded-object array property; fn sees each element in order.
bool WmiForEachEmbedded(IWbemClassObject* object, LPCWSTR name, uint32_t* count,
                        const std::function<void(IWbemClassObject*, uint32_t)>& fn);
// Runs method on instance n of a methods class without inputs; the out-parameters object (to be
// released by the caller) when the call went through, else NULL.
IWbemClassObject* WmiExecMethodOnInstance(IWbemServices* services, LPCWSTR className, uint32_t instance,
                                          LPCWSTR method);
