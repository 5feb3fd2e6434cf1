// The two WMI connections and the property readers.
#include "vport/WmiClient.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

void UninitializeCom(WmiConnection& connection) { WmiUninitializeCom(&connection.ComInitialized); }

// The instances of a class as one walk over one of the two connections read them. A later walk
// of the class over that connection reads these again, until the connection is closed (or, during
// a start-up pass, until the pass ends) or a method that may change what the driver reports runs:
// a start-up asks every port's index, version and virtual ports by walking the ports' instances,
// so without this each port costs a walk over every port.
enum class WalkKind { Driver, System };
struct KeptWalk {
    WalkKind Kind = WalkKind::Driver;
    std::u16string ClassName;
    std::vector<IWbemClassObject*> Objects;
    // Per byte-array property: the number of the first instance holding each value.
    std::map<std::u16string, std::unordered_map<std::string, uint32_t>> ByBytes;
};
std::vector<KeptWalk> KeptWalks;
bool KeepingForPass = false;

void ForgetWalks()
{
    for (KeptWalk& walk : KeptWalks)
        for (IWbemClassObject* object : walk.Objects)
            object->Release();
    KeptWalks.clear();
}

// The driver's query methods ("VNGet...") leave its instances as they are.
bool MayChangeInstances(LPCWSTR method)
{
    return method == nullptr || std::u16string_view(method).rfind(u"VNGet", 0) != 0;
}

// The log lines of the connections' COM set-up.
constexpr WmiComSetUpLines kConnectionLines = {"%s: CoInitialize failed with status 0x%x \n",
                                               "%s: CoInitializeSecurity failed with status 0x%x \n",
                                               "%s: Error Failed to set security level for all calls 0x%lx).\n"};

HRESULT SetUpCom(WmiConnection& connection, const char* caller, bool strictSecurity)
{
    return WmiSetUpCom(caller, kConnectionLines, strictSecurity, &connection.ComInitialized);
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

void WmiUninitializeCom(bool* comInitialized)
{
    if (!ComInitializedByHost && *comInitialized)
        CoUninitialize();
    *comInitialized = false;
}

HRESULT WmiSetUpCom(const char* caller, const WmiComSetUpLines& lines, bool strictSecurity, bool* comInitialized)
{
    if (ComInitializedByHost)
        return S_OK;
    HRESULT status = CoInitialize(nullptr);
    if (status == E_UNEXPECTED) {
        CoreLogMessage(LOG_LEVEL_DEBUG, lines.CoInitializeFailed, caller, status);
        return status;
    }
    *comInitialized = SUCCEEDED(status);
    status = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    if (status == RPC_E_NO_GOOD_SECURITY_PACKAGES || status == E_INVALIDARG) {
        CoreLogMessage(LOG_LEVEL_DEBUG, lines.SecurityFailed, caller, status);
        WmiUninitializeCom(comInitialized);
        return status;
    }
    if (strictSecurity && status != S_OK && status != RPC_E_TOO_LATE) {
        CoreLogMessage(LOG_LEVEL_ERROR, lines.SecurityLevelFailed, caller,
                       static_cast<unsigned long>(static_cast<uint32_t>(status)));
        WmiUninitializeCom(comInitialized);
        return status;
    }
    return S_OK;
}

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
    // A later successful open owns its objects again, so its close must release them.
    DriverWmi.Released = false;
    if (!ComInitializedByHost &&
        SUCCEEDED(CoSetProxyBlanket(DriverWmi.Services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                    RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
        CoreLogMessage(LOG_LEVEL_DEBUG, "WmiInit: Security on the proxy successfully set to access other objects");
    return 0;
}

void WmiUninit()
{
    if (!KeepingForPass)
        ForgetWalks();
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
    // The namespace text is made at the connect: when memory runs out there, the COM set-up is
    // undone below like any failed connect, and the answer is E_OUTOFMEMORY itself.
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
    if (!KeepingForPass)
        ForgetWalks();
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

HRESULT WmiReadString(IWbemClassObject* object, LPCWSTR name, char* buffer, uint32_t size, bool* converted)
{
    if (converted != nullptr)
        *converted = true;
    if (buffer == nullptr || size == 0 || object == nullptr)
        return E_INVALIDARG;
    VARIANT value;
    ClearVariant(&value);
    const HRESULT status = object->Get(name, 0, &value, nullptr, nullptr);
    if (FAILED(status))
        return status;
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
        } else if (converted != nullptr && value.bstrVal[0] != 0) {
            *converted = false;
        }
    }
    VariantClear(&value);
    return status;
}

bool WmiGetString(IWbemClassObject* object, LPCWSTR name, char* buffer, uint32_t size)
{
    return buffer != nullptr && size != 0 && SUCCEEDED(WmiReadString(object, name, buffer, size, nullptr));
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

namespace {

// The class's instances, one by one; NULL when the walk cannot start.
IEnumWbemClassObject* StartInstanceWalk(IWbemServices* services, LPCWSTR className)
{
    BSTR name = SysAllocString(className);
    IEnumWbemClassObject* walk = nullptr;
    const HRESULT status = services->CreateInstanceEnum(name, WBEM_FLAG_SHALLOW, nullptr, &walk);
    SysFreeString(name);
    if (FAILED(status))
        ReleaseAndClear(walk);
    return walk;
}

}  // namespace

void WmiForgetInstances(LPCWSTR method)
{
    if (MayChangeInstances(method))
        ForgetWalks();
}

void WmiKeepWalksForPass(bool keep)
{
    KeepingForPass = keep;
    if (!keep)
        ForgetWalks();
}

bool WmiForEachInstance(IWbemServices* services, LPCWSTR className, const WmiInstanceFn& fn)
{
    if (services == nullptr)
        return false;
    // Only the library's own connections keep walks: they alone say when they are closed.
    const bool keep = services == DriverWmi.Services || services == SystemWmi.Services;
    const WalkKind kind = services == DriverWmi.Services ? WalkKind::Driver : WalkKind::System;
    if (keep) {
        for (const KeptWalk& walk : KeptWalks)
            if (walk.Kind == kind && walk.ClassName == className) {
                uint32_t n = 0;
                for (IWbemClassObject* object : walk.Objects)
                    if (!fn(object, n++))
                        break;
                return !walk.Objects.empty();
            }
        KeptWalk walk{kind, className, {}, {}};
        IEnumWbemClassObject* instances = StartInstanceWalk(services, className);
        if (instances == nullptr)
            return false;
        bool whole = false;
        for (;;) {
            HRESULT status;
            IWbemClassObject* object = nullptr;
            ULONG returned = 0;
            status = instances->Next(WBEM_INFINITE, 1, &object, &returned);
            if (FAILED(status) || returned == 0 || object == nullptr) {
                whole = SUCCEEDED(status) && returned == 0;
                if (object != nullptr)
                    object->Release();
                break;
            }
            walk.Objects.push_back(object);
        }
        instances->Release();
        uint32_t n = 0;
        for (IWbemClassObject* object : walk.Objects)
            if (!fn(object, n++))
                break;
        const bool any = !walk.Objects.empty();
        // A walk cut short by a failure is not kept: the next walk asks again.
        if (whole) {
            KeptWalks.push_back(std::move(walk));
        } else {
            for (IWbemClassObject* object : walk.Objects)
                object->Release();
        }
        return any;
    }
    IEnumWbemClassObject* walk = StartInstanceWalk(services, className);
    if (walk == nullptr)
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

bool WmiFindInstanceByBytes(IWbemServices* services, LPCWSTR className, LPCWSTR property, const uint8_t* bytes,
                            uint32_t length, uint32_t* index, uint32_t* looked)
{
    *looked = 0;
    std::string wanted(reinterpret_cast<const char*>(bytes), length);
    auto valueOf = [&](IWbemClassObject* object) {
        std::string value(length, '\0');
        WmiGetByteArray(object, property, reinterpret_cast<uint8_t*>(value.data()), length);
        return value;
    };
    // Makes the kept walk when the connection keeps walks.
    WmiForEachInstance(services, className, [](IWbemClassObject*, uint32_t) { return false; });
    const bool ours = services != nullptr && (services == DriverWmi.Services || services == SystemWmi.Services);
    const WalkKind kind = services == DriverWmi.Services ? WalkKind::Driver : WalkKind::System;
    for (KeptWalk& walk : KeptWalks) {
        if (!ours || walk.Kind != kind || walk.ClassName != className)
            continue;
        auto [byValue, made] = walk.ByBytes.try_emplace(property);
        if (made)
            for (uint32_t n = 0; n < walk.Objects.size(); ++n)
                byValue->second.emplace(valueOf(walk.Objects[n]), n);
        auto it = byValue->second.find(wanted);
        if (it == byValue->second.end()) {
            *looked = static_cast<uint32_t>(walk.Objects.size());
            return false;
        }
        *index = it->second;
        *looked = it->second + 1;
        return true;
    }
    bool found = false;
    WmiForEachInstance(services, className, [&](IWbemClassObject* object, uint32_t n) {
        ++*looked;
        if (valueOf(object) != wanted)
            return true;
        *index = n;
        found = true;
        return false;
    });
    return found;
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

namespace {

std::string Narrow(const char16_t* text)
{
    char* ansi = WmiWideToAnsi(text);
    std::string out = ansi != nullptr ? ansi : "";
    if (ansi != nullptr)
        CoreFree(ansi);
    return out;
}

// Put of a prepared value; the failure line names the status and the property.
bool PutValue(IWbemClassObject* object, LPCWSTR name, VARIANT* value, bool reportFailure)
{
    HRESULT status = object == nullptr ? WBEM_E_INVALID_PARAMETER : object->Put(name, 0, value, 0);
    VariantClear(value);
    if (SUCCEEDED(status))
        return true;
    if (reportFailure)
        std::printf("\n ErrorString: %s, Unable to Put %s\n", Narrow(WbemErrorName(status)).c_str(),
                    Narrow(name).c_str());
    return false;
}

template <typename T>
bool PutArray(IWbemClassObject* object, LPCWSTR name, const T* values, uint32_t count, VARTYPE type)
{
    SAFEARRAY* array = SafeArrayCreateVector(type, 0, count);
    if (array == nullptr)
        return false;
    for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
        int32_t wide = static_cast<int32_t>(values[i]);
        uint8_t narrow = static_cast<uint8_t>(values[i]);
        void* element = type == VT_UI1 ? static_cast<void*>(&narrow) : static_cast<void*>(&wide);
        if (FAILED(SafeArrayPutElement(array, &i, element))) {
            SafeArrayDestroy(array);
            return false;
        }
    }
    VARIANT value;
    ClearVariant(&value);
    value.vt = static_cast<VARTYPE>(VT_ARRAY | type);
    value.parray = array;
    return PutValue(object, name, &value, true);
}

}  // namespace

bool WmiPutInt32(IWbemClassObject* object, LPCWSTR name, int32_t number)
{
    VARIANT value;
    ClearVariant(&value);
    value.vt = VT_I4;
    value.lVal = number;
    return PutValue(object, name, &value, true);
}

bool WmiPutUInt16(IWbemClassObject* object, LPCWSTR name, uint16_t number)
{
    VARIANT value;
    ClearVariant(&value);
    value.vt = VT_I4;
    value.lVal = number;
    return PutValue(object, name, &value, false);
}

bool WmiPutByteArray(IWbemClassObject* object, LPCWSTR name, const uint8_t* bytes, uint32_t count)
{
    return PutArray(object, name, bytes, count, VT_UI1);
}

bool WmiPutUInt16Array(IWbemClassObject* object, LPCWSTR name, const uint16_t* values, uint32_t count)
{
    return PutArray(object, name, values, count, VT_I4);
}

namespace {

struct WbemName {
    uint32_t Code;
    const char16_t* Name;
};

// WMI's own names, with the two rows the library has always shown differently (0 and 0x40006).
constexpr WbemName kWbemNames[] = {
    {0x0, u"WBEM_NO_ERROR/WBEM_S_NO_ERROR/WBEM_S_SAME"},
    {0x1, u"WBEM_S_FALSE"},
    {0x40001, u"WBEM_S_ALREADY_EXISTS"},
    {0x40002, u"WBEM_S_RESET_TO_DEFAULT"},
    {0x40003, u"WBEM_S_DIFFERENT"},
    {0x40004, u"WBEM_S_TIMEDOUT"},
    {0x40005, u"WBEM_S_NO_MORE_DATA"},
    {0x40006, u"WBEM_OPERATION_CANCELLED"},
    {0x40007, u"WBEM_S_PENDING"},
    {0x40008, u"WBEM_S_DUPLICATE_OBJECTS"},
    {0x80041001, u"WBEM_E_FAILED"},
    {0x80041002, u"WBEM_E_NOT_FOUND"},
    {0x80041003, u"WBEM_E_ACCESS_DENIED"},
    {0x80041004, u"WBEM_E_PROVIDER_FAILURE"},
    {0x80041005, u"WBEM_E_TYPE_MISMATCH"},
    {0x80041006, u"WBEM_E_OUT_OF_MEMORY"},
    {0x80041007, u"WBEM_E_INVALID_CONTEXT"},
    {0x80041008, u"WBEM_E_INVALID_PARAMETER"},
    {0x80041009, u"WBEM_E_NOT_AVAILABLE"},
    {0x8004100A, u"WBEM_E_CRITICAL_ERROR"},
    {0x8004100B, u"WBEM_E_INVALID_STREAM"},
    {0x8004100C, u"WBEM_E_NOT_SUPPORTED"},
    {0x8004100D, u"WBEM_E_INVALID_SUPERCLASS"},
    {0x8004100E, u"WBEM_E_INVALID_NAMESPACE"},
    {0x8004100F, u"WBEM_E_INVALID_OBJECT"},
    {0x80041010, u"WBEM_E_INVALID_CLASS"},
    {0x80041011, u"WBEM_E_PROVIDER_NOT_FOUND"},
    {0x80041012, u"WBEM_E_INVALID_PROVIDER_REGISTRATION"},
    {0x80041013, u"WBEM_E_PROVIDER_LOAD_FAILURE"},
    {0x80041014, u"WBEM_E_INITIALIZATION_FAILURE"},
    {0x80041015, u"WBEM_E_TRANSPORT_FAILURE"},
    {0x80041016, u"WBEM_E_INVALID_OPERATION"},
    {0x80041017, u"WBEM_E_INVALID_QUERY"},
    {0x80041018, u"WBEM_E_INVALID_QUERY_TYPE"},
    {0x80041019, u"WBEM_E_ALREADY_EXISTS"},
    {0x8004101A, u"WBEM_E_OVERRIDE_NOT_ALLOWED"},
    {0x8004101B, u"WBEM_E_PROPAGATED_QUALIFIER"},
    {0x8004101C, u"WBEM_E_PROPAGATED_PROPERTY"},
    {0x8004101D, u"WBEM_E_UNEXPECTED"},
    {0x8004101E, u"WBEM_E_ILLEGAL_OPERATION"},
    {0x8004101F, u"WBEM_E_CANNOT_BE_KEY"},
    {0x80041020, u"WBEM_E_INCOMPLETE_CLASS"},
    {0x80041021, u"WBEM_E_INVALID_SYNTAX"},
    {0x80041022, u"WBEM_E_NONDECORATED_OBJECT"},
    {0x80041023, u"WBEM_E_READ_ONLY"},
    {0x80041024, u"WBEM_E_PROVIDER_NOT_CAPABLE"},
    {0x80041025, u"WBEM_E_CLASS_HAS_CHILDREN"},
    {0x80041026, u"WBEM_E_CLASS_HAS_INSTANCES"},
    {0x80041027, u"WBEM_E_QUERY_NOT_IMPLEMENTED"},
    {0x80041028, u"WBEM_E_ILLEGAL_NULL"},
    {0x80041029, u"WBEM_E_INVALID_QUALIFIER_TYPE"},
    {0x8004102A, u"WBEM_E_INVALID_PROPERTY_TYPE"},
    {0x8004102B, u"WBEM_E_VALUE_OUT_OF_RANGE"},
    {0x8004102C, u"WBEM_E_CANNOT_BE_SINGLETON"},
    {0x8004102D, u"WBEM_E_INVALID_CIM_TYPE"},
    {0x8004102E, u"WBEM_E_INVALID_METHOD"},
    {0x8004102F, u"WBEM_E_INVALID_METHOD_PARAMETERS"},
    {0x80041030, u"WBEM_E_SYSTEM_PROPERTY"},
    {0x80041031, u"WBEM_E_INVALID_PROPERTY"},
    {0x80041032, u"WBEM_E_CALL_CANCELLED"},
    {0x80041033, u"WBEM_E_SHUTTING_DOWN"},
    {0x80041034, u"WBEM_E_PROPAGATED_METHOD"},
    {0x80041035, u"WBEM_E_UNSUPPORTED_PARAMETER"},
    {0x80041036, u"WBEM_E_MISSING_PARAMETER_ID"},
    {0x80041037, u"WBEM_E_INVALID_PARAMETER_ID"},
    {0x80041038, u"WBEM_E_NONCONSECUTIVE_PARAMETER_IDS"},
    {0x80041039, u"WBEM_E_PARAMETER_ID_ON_RETVAL"},
    {0x8004103A, u"WBEM_E_INVALID_OBJECT_PATH"},
    {0x80042001, u"WBEMESS_E_REGISTRATION_TOO_BROAD"},
    {0x80042002, u"WBEMESS_E_REGISTRATION_TOO_PRECISE"},
};

char16_t UnknownWbemName[16];

}  // namespace

const char16_t* WbemErrorName(int32_t status)
{
    const auto code = static_cast<uint32_t>(status);
    for (const WbemName& row : kWbemNames)
        if (row.Code == code)
            return row.Name;
    char text[sizeof UnknownWbemName / sizeof UnknownWbemName[0]];
    std::snprintf(text, sizeof text, "0x%x", code);
    size_t i = 0;
    for (; text[i] != '\0'; ++i)
        UnknownWbemName[i] = static_cast<char16_t>(text[i]);
    UnknownWbemName[i] = 0;
    return UnknownWbemName;
}

void HexDumpBytes(const uint8_t* bytes, uint32_t count, uint32_t group)
{
    if (bytes == nullptr)
        return;
    std::string line;
    char hex[3];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        line += hex;
        if (group != 0 && (i + 1) % group == 0)
            line += ' ';
    }
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s", line.c_str());
}

void HexDumpWWN(const uint8_t* wwn) { HexDumpBytes(wwn, 8, 0); }

namespace {

// The "__Relpath" of the chosen instance into path; the step that failed, or Done.
WmiMethodStep FindInstancePath(IWbemServices* services, const WmiMethodCall& call, VARIANT* path)
{
    bool matched = false;
    bool any = WmiForEachInstance(services, call.ClassName, [&](IWbemClassObject* object, uint32_t n) {
        if (call.InstanceName != nullptr) {
            char name[128] = {};
            WmiGetString(object, u"InstanceName", name, sizeof name);
            if (std::strcmp(name, call.InstanceName) != 0)
                return true;
        } else if (n != call.Instance) {
            return true;
        }
        matched = true;
        GetValue(object, u"__Relpath", path);
        return false;
    });
    if (!any)
        return WmiMethodStep::NoInstances;
    if (!matched)
        return WmiMethodStep::NoMatch;
    if (path->vt != VT_BSTR || path->bstrVal == nullptr)
        return WmiMethodStep::Relpath;
    return WmiMethodStep::Done;
}

}  // namespace

WmiMethodStep WmiCallMethod(IWbemServices* services, const WmiMethodCall& call, IWbemClassObject** outputs)
{
    *outputs = nullptr;
    if (services == nullptr)
        return WmiMethodStep::NoInstances;
    VARIANT path;
    ClearVariant(&path);
    WmiMethodStep step = FindInstancePath(services, call, &path);
    BSTR classPath = SysAllocString(call.ClassName);
    BSTR methodName = SysAllocString(call.Method);
    IWbemClassObject* classObject = nullptr;
    IWbemClassObject* inSignature = nullptr;
    IWbemClassObject* inputs = nullptr;
    if (step == WmiMethodStep::Done &&
        (FAILED(services->GetObject(classPath, 0, nullptr, &classObject, nullptr)) || classObject == nullptr))
        step = WmiMethodStep::ClassObject;
    if (step == WmiMethodStep::Done && FAILED(classObject->GetMethod(call.Method, 0, &inSignature, nullptr)))
        step = WmiMethodStep::Signature;
    if (step == WmiMethodStep::Done && inSignature != nullptr &&
        (FAILED(inSignature->SpawnInstance(0, &inputs)) || inputs == nullptr))
        step = WmiMethodStep::Spawn;
    if (step == WmiMethodStep::Done && inputs != nullptr && call.Inputs && !call.Inputs(inputs))
        step = WmiMethodStep::Inputs;
    if (step == WmiMethodStep::Done)
        WmiForgetInstances(call.Method);
    if (step == WmiMethodStep::Done &&
        FAILED(services->ExecMethod(path.bstrVal, methodName, 0, nullptr, inputs, outputs, nullptr))) {
        ReleaseAndClear(*outputs);
        step = WmiMethodStep::Exec;
    }
    if (step == WmiMethodStep::Done && *outputs == nullptr)
        step = WmiMethodStep::Exec;
    ReleaseAndClear(inputs);
    ReleaseAndClear(inSignature);
    ReleaseAndClear(classObject);
    SysFreeString(methodName);
    SysFreeString(classPath);
    VariantClear(&path);
    return step;
}

IWbemClassObject* WmiExecMethodOnInstance(IWbemServices* services, LPCWSTR className, uint32_t instance,
                                          LPCWSTR method)
{
    WmiMethodCall call;
    call.ClassName = className;
    call.Method = method;
    call.Instance = instance;
    IWbemClassObject* outputs = nullptr;
    WmiCallMethod(services, call, &outputs);
    return outputs;
}
