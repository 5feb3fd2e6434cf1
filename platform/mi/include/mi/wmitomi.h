/*
 * The WMI-to-MI adapter library ("wmitomi.dll", found in the system folder): the COM side of an
 * MI provider. The provider's COM exports forward to these four entry points; the class object
 * handed out by Adapter_DllGetClassObject is how the management service reaches the provider's
 * MI_Main.
 */
#ifndef MI_WMITOMI_H
#define MI_WMITOMI_H

#include <stdint.h>

#include "mi/mi.h"

#ifndef VN_GUID_DEFINED
#define VN_GUID_DEFINED
typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID CLSID;
typedef GUID IID;
#endif

#ifndef VN_HRESULT_DEFINED
#define VN_HRESULT_DEFINED
typedef int32_t HRESULT;
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111u)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
/* A Win32 error as an HRESULT: positive codes become failures of the Win32 facility. */
static inline HRESULT HRESULT_FROM_WIN32(uint32_t error) {
    return (HRESULT)error <= 0 ? (HRESULT)error : (HRESULT)((error & 0x0000FFFFu) | (7u << 16) | 0x80000000u);
}
#endif

/* IClassFactory {00000001-0000-0000-C000-000000000046} and IUnknown {00000000-...}. */
static const IID WMITOMI_IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID WMITOMI_IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

typedef struct WmiToMi_ClassObject WmiToMi_ClassObject;
typedef struct WmiToMi_ClassObjectFT {
    uint32_t (*AddRef)(WmiToMi_ClassObject* self);
    uint32_t (*Release)(WmiToMi_ClassObject* self);
    /* Calls the provider's MI_Main; the module stays the provider's. */
    HRESULT (*GetModule)(WmiToMi_ClassObject* self, MI_Server* server, MI_Module** module);
} WmiToMi_ClassObjectFT;
struct WmiToMi_ClassObject {
    const WmiToMi_ClassObjectFT* ft;
};

#ifdef __cplusplus
extern "C" {
#endif
/* Records the provider module's library and classes with the management service. */
HRESULT Adapter_RegisterDLL(void* module, const CLSID* classId);
HRESULT Adapter_UnRegisterDLL(const CLSID* classId);
/* S_OK when no class object handed out is still alive, else S_FALSE. */
HRESULT Adapter_DllCanUnloadNow(void);
HRESULT Adapter_DllGetClassObject(const CLSID* providerClassId, MI_MainFunction miMain,
                                  const CLSID* requestedClassId, const IID* interfaceId,
                                  void** object);
#ifdef __cplusplus
}
#endif

#endif
