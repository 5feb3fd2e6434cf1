// The provider's DLL entry and COM exports; the COM side is the system's WMI-to-MI adapter.
#pragma once

#include <cstdint>

#include "mi/wmitomi.h"

constexpr uint32_t TSLY_DLL_PROCESS_DETACH = 0;
constexpr uint32_t TSLY_DLL_PROCESS_ATTACH = 1;

extern "C" {
int DllMain(void* module, uint32_t reason, void* reserved);
HRESULT DllGetClassObject(const CLSID* classId, const IID* interfaceId, void** object);
HRESULT DllRegisterServer(void);
HRESULT DllUnregisterServer(void);
HRESULT DllCanUnloadNow(void);
uint32_t GetProviderClassID(CLSID* classId);
}

extern const CLSID TSLY_ProviderClassId;  // {A31B8A5E-8B6A-421C-8BB1-F85C9C34E659}
