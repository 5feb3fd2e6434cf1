// The two WMI connections and the property readers.
#include "vport/WmiClient.h"

#include <cstring>

#include "CoreLog.h"
#include "vport/VPortServices.h"
#include "winplat/winplat.h"

// Set by ZELTA_COMInitByAnotherModule.
uint32_t ComInitializedByHost = 0;

namespace {

struct WmiConnection {
    IWbemLocator* Locator = nullptr;
    IWbemServices* Services = nullptr;
    bool ComInitialized = false;  // our CoInitialize succeeded and wants its CoUninitialize
    bool Released = false;
};

WmiConnection DriverWmi;
WmiConnection SystemWmi;

template <typename T>
void ReleaseAndClear(T*& object)
{
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

void UninitializeCom(WmiConnection& connection)
{
    if (!ComInitializedByHost && connection.ComInitialized)
        CoUninitialize();
    connection.ComInitialized = false;
}

// CoInitialize and CoInitializeSecurity unless the host owns COM; the failing status or 0.
HRESULT SetUpCom(WmiConnection& connection, const char* caller, bool strictSecurity)
{
    if (ComInitializedByHost)
        return S_OK;
    HRESULT status = CoInitialize(nullptr);
    if (status == E_UNEXPECTED) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "%s: CoInitialize failed with status 0x%x \n", caller, status);
        return status;
    }
    connection.ComInitialized = SUCCEEDED(status);
    status = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    if (status == RPC_E_NO_GOOD_SECURITY_PACKAGES || status == E_INVALIDARG) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "%s: CoInitializeSecurity failed with status 0x%x \n", caller, status);
        UninitializeCom(connection);
        return status;
    }
    if (strictSecurity && status != S_OK && status != RPC_E_TOO_LATE) {
        CoreLogMessage(LOG_LEVEL_ERROR, "%s: Error Failed to set security level for all calls 0x%lx).\n", caller,
                       static_cast<unsigned long>(static_cast<uint32_t>(status)));
        UninitializeCom(connection);
        return status;
    }
    return S_OK;
}

HRESULT Connect(WmiConnection& connection, const char16_t* nameSpace)
{
    BSTR path = SysAllocString(nameSpace);
    if (path == nullptr)
        return E_OUTOFMEMORY;
    HRESULT status =
        connection.Locator->ConnectServer(path, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &connection.Services);
    SysFreeString(path);
    return status;
}

void ClearVariant(VARIANT* value)
{
    std::memset(value, 0, sizeof *value);
    VariantInit(value);
}

// Get into a zeroed value; false when the property cannot be read.
bool GetValue(IWbemClassObject* object, LPCWSTR name, VARIANT* value)
{
    ClearVariant(value);
    return object != nullptr && SUCCEEDED(object->Get(name, 0, value, nullptr, nullptr));
}

// Copies min(length, elements * width) bytes of a one-dimensional array value.
void CopyArray(const VARIANT& value, void* buffer, uint32_t length, uint32_t width)
{
    if ((value.vt & VT_ARRAY) == 0 || value.parray == nullptr)
        return;
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(value.parray, 1, &lower)) || FAILED(SafeArrayGetUBound(value.parray, 1, &upper)))
        return;
    if (upper < lower || SafeArrayGetElemsize(value.parray) != width)
        return;
    uint64_t bytes = (static_cast<uint64_t>(upper) - static_cast<uint64_t>(lower) + 1) * width;
    if (bytes > length)
        bytes = length;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(value.parray, &data)))
        return;
    std::memcpy(buffer, data, static_cast<size_t>(bytes));
    SafeArrayUnaccessData(value.parray);
}

// WMI hands 8-bit values as VT_UI1 and 16- and 32-bit ones as VT_I4: the low bits are the value.
template <typename T>
bool GetLowBits(IWbemClassObject* object, LPCWSTR name, T* out)
{
    VARIANT value;
    if (!GetValue(object, name, &value))
        return false;
    *out = static_cast<T>(value.ulVal);
    VariantClear(&value);
    return true;
}

}  // namespace

IWbemServices* DriverWmiServices() { return DriverWmi.Services; }
IWbemServices* SystemWmiServices() { return SystemWmi.Services; }

uint32_t WmiInit()
{
    if (FAILED(SetUpCom(DriverWmi, "WmiInit", false)))
        return 1;
    HRESULT status = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_SERVER, IID_IWbemLocator,
                                      reinterpret_cast<void**>(&DriverWmi.Locator));
    if (FAILED(status)) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "WmiInit: CoCreateInstance failed with status 0x%x \n", status);
        DriverWmi.Locator = nullptr;
        UninitializeCom(DriverWmi);
        return 1;
    }
    status = Connect(DriverWmi, u"root\\wmi");
    if (FAILED(status)) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "WmiInit: Com ConnectServer failed with status 0x%x \n", status);
        DriverWmi.Services = nullptr;
        ReleaseAndClear(DriverWmi.Locator);
        UninitializeCom(DriverWmi);
        return 1;
    }
    if (status != S_OK) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "WmiInit: ConnectServer returned 0x%x; returning \n", status);
        ReleaseAndClear(DriverWmi.Services);
        ReleaseAndClear(DriverWmi.Locator);
        UninitializeCom(DriverWmi);
        DriverWmi.Released = true;
        return static_cast<uint32_t>(status);
    }
    if (!ComInitializedByHost &&
        SUCCEEDED(CoSetProxyBlanket(DriverWmi.Services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                    RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
        CoreLogMessage(LOG_LEVEL_DEBUG, "WmiInit: Security on the proxy successfully set to access other objects");
    return 0;
}

void WmiUninit()
{
    if (DriverWmi.Released)
        return;
    ReleaseAndClear(DriverWmi.Locator);
    ReleaseAndClear(DriverWmi.Services);
    UninitializeCom(DriverWmi);
}

uint32_t CIMV2WmiInit()
{
    if (FAILED(SetUpCom(SystemWmi, "CIMV2WmiInit", true)))
        return 1;
    HRESULT status = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                      reinterpret_cast<void**>(&SystemWmi.Locator));
    if (FAILED(status)) {
        CoreLogMessage(LOG_LEVEL_ERROR, "CIMV2WmiInit: Error  (CoCreateInstance returned  0x%lx).\n",
                       static_cast<unsigned long>(static_cast<uint32_t>(status)));
        SystemWmi.Locator = nullptr;
        UninitializeCom(SystemWmi);
        return 1;
    }
    status = Connect(SystemWmi, u"root\\CIMV2");
    if (status == S_OK)
        return 0;
    if (FAILED(status)) {
        SystemWmi.Services = nullptr;
        CoreLogMessage(LOG_LEVEL_ERROR, "CIMV2WmiInit: Error(ConnectServer returned  0x%lx.\n",
                       static_cast<unsigned long>(static_cast<uint32_t>(status)));
    } else {
        CoreLogMessage(LOG_LEVEL_ERROR, "CIMV2WmiInit: ConnectServer returned 0x%x; returning \n", status);
    }
    CIMV2WmiUninit();
    return static_cast<uint32_t>(status);
}

void CIMV2WmiUninit()
{
    ReleaseAndClear(SystemWmi.Services);
    ReleaseAndClear(SystemWmi.Locator);
    UninitializeCom(SystemWmi);
}

char* WmiWideToAnsi(const char16_t* text)
{
    if (text == nullptr)
        return nullptr;
    size_t size = WinUtf16ToUtf8(text, nullptr, 0);
    if (size == 0)
        return nullptr;
    char* out = static_cast<char*>(CoreMalloc(static_cast<uint32_t>(size)));
    if (out == nullptr)
        return nullptr;
    if (WinUtf16ToUtf8(text, out, size) != size) {
        CoreFree(out);
        return nullptr;
    }
    return out;
}

bool WmiGetString(IWbemClassObject* object, LPCWSTR name, char* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return false;
    VARIANT value;
    if (!GetValue(object, name, &value))
        return false;
    buffer[0] = '\0';
    if (value.vt == VT_BSTR && value.bstrVal != nullptr) {
        char* text = WmiWideToAnsi(value.bstrVal);
        if (text != nullptr) {
            size_t length = std::strlen(text);
            if (length > size - 1)
                length = size - 1;
            std::memcpy(buffer, text, length);
            buffer[length] = '\0';
            CoreFree(text);
        }
    }
    VariantClear(&value);
    return true;
}

bool WmiGetUInt8(IWbemClassObject* object, LPCWSTR name, uint8_t* out) { return GetLowBits(object, name, out); }
bool WmiGetUInt16(IWbemClassObject* object, LPCWSTR name, uint16_t* out) { return GetLowBits(object, name, out); }
bool WmiGetUInt32(IWbemClassObject* object, LPCWSTR name, uint32_t* out) { return GetLowBits(object, name, out); }

bool WmiGetUInt64(IWbemClassObject* object, LPCWSTR name, uint64_t* out)
{
    VARIANT value;
    if (!GetValue(object, name, &value))
        return false;
    VARIANT converted;
    ClearVariant(&converted);
    bool read = SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_UI8));
    if (read)
        *out = converted.ullVal;
    VariantClear(&converted);
    VariantClear(&value);
    return read;
}

bool WmiGetByteArray(IWbemClassObject* object, LPCWSTR name, uint8_t* buffer, uint32_t length)
{
    VARIANT value;
    if (GetValue(object, name, &value))
        CopyArray(value, buffer, length, 1);
    VariantClear(&value);
    return true;
}

bool WmiGetUInt32Array(IWbemClassObject* object, LPCWSTR name, uint32_t* buffer, uint32_t length)
{
    VARIANT value;
    if (GetValue(object, name, &value))
        CopyArray(value, buffer, length, 4);
    VariantClear(&value);
    return true;
}

bool WmiForEachInstance(IWbemServices* services, LPCWSTR className, const WmiInstanceFn& fn)
{
    if (services == nullptr)
        return false;
    BSTR name = SysAllocString(className);
    IEnumWbemClassObject* walk = nullptr;
    HRESULT status = services->CreateInstanceEnum(name, WBEM_FLAG_SHALLOW, nullptr, &walk);
    SysFreeString(name);
    if (FAILED(status) || walk == nullptr)
        return false;
    uint32_t n = 0;
    for (;;) {
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        if (FAILED(walk->Next(WBEM_INFINITE, 1, &object, &returned)) || returned == 0 || object == nullptr)
            break;
        bool more = fn(object, n++);
        object->Release();
        if (!more)
            break;
    }
    walk->Release();
    return n > 0;
}

bool WmiForEachQueryRow(IWbemServices* services, LPCWSTR query, const std::function<bool(IWbemClassObject*)>& fn)
{
    if (services == nullptr)
        return false;
    BSTR language = SysAllocString(u"WQL");
    BSTR text = SysAllocString(query);
    IEnumWbemClassObject* rows = nullptr;
    HRESULT status = services->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                         nullptr, &rows);
    SysFreeString(text);
    SysFreeString(language);
    if (FAILED(status) || rows == nullptr)
        return false;
    bool ok = true;
    for (;;) {
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        if (FAILED(rows->Next(WBEM_INFINITE, 1, &object, &returned)) || returned == 0)
            break;
        ok = fn(object);
        if (object != nullptr)
            object->Release();
        if (!ok)
            break;
    }
    rows->Release();
    return ok;
}

bool WmiForEachEmbedded(IWbemClassObject* object, LPCWSTR name, uint32_t* count,
                        const std::function<void(IWbemClassObject*, uint32_t)>& fn)
{
    *count = 0;
    VARIANT value;
    if (!GetValue(object, name, &value))
        return false;
    bool read = false;
    LONG lower = 0, upper = -1;
    if (value.vt == (VT_ARRAY | VT_UNKNOWN) && value.parray != nullptr &&
        SUCCEEDED(SafeArrayGetLBound(value.parray, 1, &lower)) &&
        SUCCEEDED(SafeArrayGetUBound(value.parray, 1, &upper))) {
        read = true;
        for (LONG i = lower; i <= upper; ++i) {
            IUnknown* element = nullptr;
            if (FAILED(SafeArrayGetElement(value.parray, &i, &element)) || element == nullptr)
                continue;
            IWbemClassObject* embedded = nullptr;
            if (SUCCEEDED(element->QueryInterface(IID_IWbemClassObject, reinterpret_cast<void**>(&embedded))) &&
                embedded != nullptr) {
                fn(embedded, *count);
                embedded->Release();
            }
            element->Release();
            ++*count;
        }
    }
    VariantClear(&value);
    return read;
}

IWbemClassObject* WmiExecMethodOnInstance(IWbemServices* services, LPCWSTR className, uint32_t instance,
                                          LPCWSTR method)
{
    VARIANT path;
    ClearVariant(&path);
    WmiForEachInstance(services, className, [&](IWbemClassObject* object, uint32_t n) {
        if (n != instance)
            return true;
        GetValue(object, u"__Relpath", &path);
        return false;
    });
    if (path.vt != VT_BSTR || path.bstrVal == nullptr) {
        VariantClear(&path);
        return nullptr;
    }
    BSTR classPath = SysAllocString(className);
    BSTR methodName = SysAllocString(method);
    IWbemClassObject* classObject = nullptr;
    IWbemClassObject* inSignature = nullptr;
    IWbemClassObject* inputs = nullptr;
    IWbemClassObject* outputs = nullptr;
    bool ok = SUCCEEDED(services->GetObject(classPath, 0, nullptr, &classObject, nullptr)) && classObject != nullptr &&
              SUCCEEDED(classObject->GetMethod(method, 0, &inSignature, nullptr));
    if (ok && inSignature != nullptr)
        ok = SUCCEEDED(inSignature->SpawnInstance(0, &inputs));
    if (ok && FAILED(services->ExecMethod(path.bstrVal, methodName, 0, nullptr, inputs, &outputs, nullptr)))
        ReleaseAndClear(outputs);
    if (!ok)
        outputs = nullptr;
    ReleaseAndClear(inputs);
    ReleaseAndClear(inSignature);
    ReleaseAndClear(classObject);
    SysFreeString(methodName);
    SysFreeString(classPath);
    VariantClear(&path);
    return outputs;
}
