#include "core/EntryPoints.h"

#include <atomic>
#include <cstdio>

#include "core/DebugLog.h"
#include "core/EntryGuard.h"
#include "winplat/winplat.h"

const CLSID TSLY_ProviderClassId = {0xA31B8A5E, 0x8B6A, 0x421C, {0x8B, 0xB1, 0xF8, 0x5C, 0x9C, 0x34, 0xE6, 0x59}};

extern "C" MI_Module* MI_Main(MI_Server* server);

namespace {

constexpr const char* kAdapterDll = "wmitomi.dll";

void* g_hProviderModule = nullptr;
std::atomic<void*> g_hAdapterModule{nullptr};
int32_t gCounter = 0;

// The system folder of a machine may lie deeper than 260 characters.
constexpr uint32_t kPathSize = 4096;

bool TSLY_FC_PRVDR_GetAdapterDllPath(char (&path)[kPathSize]) {
    char directory[kPathSize];
    uint32_t n = WinGetSystemDirectory(directory, sizeof directory);
    if (n == 0 || n >= sizeof directory) return false;
    int written = std::snprintf(path, sizeof path, "%s/%s", directory, kAdapterDll);
    return written > 0 && static_cast<uint32_t>(written) < sizeof path;
}

HRESULT TSLY_FC_PRVDR_LoadAdapterDll() {
    if (g_hAdapterModule.load() != nullptr) return S_OK;
    char path[kPathSize];
    if (!TSLY_FC_PRVDR_GetAdapterDllPath(path)) return E_FAIL;
    void* module = WinLoadLibrary(path);
    if (!module) return HRESULT_FROM_WIN32(WinGetLastError());
    void* expected = nullptr;
    if (!g_hAdapterModule.compare_exchange_strong(expected, module)) WinFreeLibrary(module);
    return S_OK;
}

template <class Fn>
HRESULT AdapterEntry(const char* name, Fn* entry) {
    *entry = nullptr;
    HRESULT hr = TSLY_FC_PRVDR_LoadAdapterDll();
    if (FAILED(hr)) return hr;
    void* address = WinGetProcAddress(g_hAdapterModule.load(), name);
    if (!address) return HRESULT_FROM_WIN32(WinGetLastError());
    *entry = reinterpret_cast<Fn>(address);
    return S_OK;
}

// No loader calls DllMain here: the shared object's own constructor and destructor do.
__attribute__((constructor)) void ProcessAttach() {
    DllMain(WinModuleFromAddress(reinterpret_cast<const void*>(&ProcessAttach)), TSLY_DLL_PROCESS_ATTACH, nullptr);
}
__attribute__((destructor)) void ProcessDetach() { DllMain(g_hProviderModule, TSLY_DLL_PROCESS_DETACH, nullptr); }

}  // namespace

extern "C" {

MI_EXPORT int DllMain(void* module, uint32_t reason, void*) {
    return TSLY_GuardedExport(__func__, 0, [&] {
        // Thread notifications do not exist on this platform, so there is nothing to turn off.
        if (reason == TSLY_DLL_PROCESS_ATTACH) {
            g_hProviderModule = module;
        } else if (reason == TSLY_DLL_PROCESS_DETACH) {
            if (void* adapter = g_hAdapterModule.exchange(nullptr)) WinFreeLibrary(adapter);
        }
        return 1;
    });
}

MI_EXPORT uint32_t GetProviderClassID(CLSID* classId) {
    if (!classId) return 87;
    *classId = TSLY_ProviderClassId;
    return 0;
}

MI_EXPORT HRESULT DllGetClassObject(const CLSID* classId, const IID* interfaceId, void** object) {
    const HRESULT hr = TSLY_GuardedExport(__func__, E_FAIL, [&] {
        decltype(&Adapter_DllGetClassObject) entry;
        HRESULT found = AdapterEntry("Adapter_DllGetClassObject", &entry);
        return FAILED(found) ? found : entry(&TSLY_ProviderClassId, MI_Main, classId, interfaceId, object);
    });
    if (FAILED(hr) && object) *object = nullptr;
    return hr;
}

MI_EXPORT HRESULT DllRegisterServer(void) {
    return TSLY_GuardedExport(__func__, E_FAIL, [] {
        decltype(&Adapter_RegisterDLL) entry;
        HRESULT hr = AdapterEntry("Adapter_RegisterDLL", &entry);
        return FAILED(hr) ? hr : entry(g_hProviderModule, &TSLY_ProviderClassId);
    });
}

MI_EXPORT HRESULT DllUnregisterServer(void) {
    return TSLY_GuardedExport(__func__, E_FAIL, [] {
        decltype(&Adapter_UnRegisterDLL) entry;
        HRESULT hr = AdapterEntry("Adapter_UnRegisterDLL", &entry);
        return FAILED(hr) ? hr : entry(&TSLY_ProviderClassId);
    });
}

MI_EXPORT HRESULT DllCanUnloadNow(void) {
    return TSLY_GuardedExport(__func__, E_FAIL, [] {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "Entering DllCanUnloadNow");
        decltype(&Adapter_DllCanUnloadNow) entry;
        HRESULT hr = AdapterEntry("Adapter_DllCanUnloadNow", &entry);
        if (SUCCEEDED(hr)) hr = entry();
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "Exiting DllCanUnloadNow");
        // Eleven refusals in a row, then the adapter's answer; an error is always a refusal.
        if (FAILED(hr) || gCounter <= 10) {
            ++gCounter;
            return E_FAIL;
        }
        gCounter = 0;
        return hr;
    });
}

}  // extern "C"
