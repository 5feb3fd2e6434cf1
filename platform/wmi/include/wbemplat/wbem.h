// wbemplat: the management-instrumentation client of the simulated Windows host, reached
// through COM: status codes, BSTR texts, VARIANT values, SAFEARRAY arrays, the COM calls and the
// locator, services, enumerator and class-object interfaces.
//
// Texts are UTF-16 (char16_t). Integers keep their Windows widths (LONG is 32-bit here too).
// Status codes and flags are macros so that other headers of the platform may define the same
// names identically.
#pragma once

#include <cstddef>
#include <cstdint>

// Gives callers the vocabulary for reaching the management classes: integer types, statuses,
// flags, value containers, interfaces and C entry points. A caller initialises COM on its thread,
// creates a locator with CoCreateInstance, gets a services pointer from ConnectServer, and gets
// enumerators and class objects from that, whose properties arrive as VARIANTs. Results come back
// through pointer arguments, with an HRESULT saying how the call went. What is handed out belongs
// to the caller, who returns it with Release, SysFreeString, VariantClear or SafeArrayDestroy.
typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t BYTE;
typedef char CHAR;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef float FLOAT;
typedef double DOUBLE;
typedef char16_t OLECHAR;
// To the compiler this is the same type as LPWSTR, so an ordinary buffer passes as a BSTR without
// a diagnostic. SysStringLen and SysFreeString rely on the length prefix, which only the SysAlloc
// functions put there.
typedef OLECHAR* BSTR;
typedef OLECHAR* LPWSTR;
typedef const OLECHAR* LPCWSTR;
typedef int16_t VARIANT_BOOL;
typedef uint16_t VARTYPE;
typedef LONG CIMTYPE;

// Tests only the sign, so positive statuses such as S_FALSE (1) and WBEM_S_NO_MORE_DATA (0x40005)
// count as success. A loop that must stop on one of those has to compare with it by name.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
// The cast matters for a status held in a wider or unsigned variable: 0x80041003 kept in 64 bits
// is positive, and becomes negative only once cut to 32 bits.
#define FAILED(hr) (((HRESULT)(hr)) < 0)
// Keeps the low 16 bits and drops severity and facility: E_ACCESSDENIED (0x80070005) gives 5,
// WBEM_E_NOT_FOUND gives 0x1002.
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)

// --- general statuses -------------------------------------------------------------------------
#define S_OK ((HRESULT)0)
// From CoInitializeEx this means the thread was already initialised in the same model. The call
// still counted, so it needs its own CoUninitialize.
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_ABORT ((HRESULT)0x80004004)
#define E_FAIL ((HRESULT)0x80004005)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_ACCESSDENIED ((HRESULT)0x80070005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0)
// The thread already runs in the other model. The failed call added nothing to the count, so it
// must not be balanced by CoUninitialize.
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106)
#define RPC_E_TOO_LATE ((HRESULT)0x80010119)
#define RPC_E_NO_GOOD_SECURITY_PACKAGES ((HRESULT)0x8001011A)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define DISP_E_BADINDEX ((HRESULT)0x8002000B)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000D)

// --- management-instrumentation statuses ------------------------------------------------------
#define WBEM_S_NO_ERROR ((HRESULT)0)
// Same value as WBEM_S_NO_ERROR and S_OK, just as WBEM_S_FALSE equals S_FALSE. A switch cannot
// list both names of such a pair.
#define WBEM_S_SAME ((HRESULT)0)
#define WBEM_S_FALSE ((HRESULT)1)
#define WBEM_S_ALREADY_EXISTS ((HRESULT)0x40001)
#define WBEM_S_RESET_TO_DEFAULT ((HRESULT)0x40002)
#define WBEM_S_DIFFERENT ((HRESULT)0x40003)
#define WBEM_S_TIMEDOUT ((HRESULT)0x40004)
#define WBEM_S_NO_MORE_DATA ((HRESULT)0x40005)
#define WBEM_S_OPERATION_CANCELLED ((HRESULT)0x40006)
#define WBEM_S_PENDING ((HRESULT)0x40007)
#define WBEM_S_DUPLICATE_OBJECTS ((HRESULT)0x40008)

#define WBEM_E_FAILED ((HRESULT)0x80041001)
#define WBEM_E_NOT_FOUND ((HRESULT)0x80041002)
// A different value from E_ACCESSDENIED (0x80070005), so a check for refused access has to name
// both.
#define WBEM_E_ACCESS_DENIED ((HRESULT)0x80041003)
#define WBEM_E_PROVIDER_FAILURE ((HRESULT)0x80041004)
#define WBEM_E_TYPE_MISMATCH ((HRESULT)0x80041005)
#define WBEM_E_OUT_OF_MEMORY ((HRESULT)0x80041006)
#define WBEM_E_INVALID_CONTEXT ((HRESULT)0x80041007)
#define WBEM_E_INVALID_PARAMETER ((HRESULT)0x80041008)
#define WBEM_E_NOT_AVAILABLE ((HRESULT)0x80041009)
#define WBEM_E_CRITICAL_ERROR ((HRESULT)0x8004100A)
#define WBEM_E_INVALID_STREAM ((HRESULT)0x8004100B)
#define WBEM_E_NOT_SUPPORTED ((HRESULT)0x8004100C)
#define WBEM_E_INVALID_SUPERCLASS ((HRESULT)0x8004100D)
#define WBEM_E_INVALID_NAMESPACE ((HRESULT)0x8004100E)
#define WBEM_E_INVALID_OBJECT ((HRESULT)0x8004100F)
#define WBEM_E_INVALID_CLASS ((HRESULT)0x80041010)
#define WBEM_E_PROVIDER_NOT_FOUND ((HRESULT)0x80041011)
#define WBEM_E_INVALID_PROVIDER_REGISTRATION ((HRESULT)0x80041012)
#define WBEM_E_PROVIDER_LOAD_FAILURE ((HRESULT)0x80041013)
#define WBEM_E_INITIALIZATION_FAILURE ((HRESULT)0x80041014)
#define WBEM_E_TRANSPORT_FAILURE ((HRESULT)0x80041015)
#define WBEM_E_INVALID_OPERATION ((HRESULT)0x80041016)
#define WBEM_E_INVALID_QUERY ((HRESULT)0x80041017)
#define WBEM_E_INVALID_QUERY_TYPE ((HRESULT)0x80041018)
#define WBEM_E_ALREADY_EXISTS ((HRESULT)0x80041019)
#define WBEM_E_OVERRIDE_NOT_ALLOWED ((HRESULT)0x8004101A)
#define WBEM_E_PROPAGATED_QUALIFIER ((HRESULT)0x8004101B)
#define WBEM_E_PROPAGATED_PROPERTY ((HRESULT)0x8004101C)
#define WBEM_E_UNEXPECTED ((HRESULT)0x8004101D)
#define WBEM_E_ILLEGAL_OPERATION ((HRESULT)0x8004101E)
#define WBEM_E_CANNOT_BE_KEY ((HRESULT)0x8004101F)
#define WBEM_E_INCOMPLETE_CLASS ((HRESULT)0x80041020)
#define WBEM_E_INVALID_SYNTAX ((HRESULT)0x80041021)
#define WBEM_E_NONDECORATED_OBJECT ((HRESULT)0x80041022)
#define WBEM_E_READ_ONLY ((HRESULT)0x80041023)
#define WBEM_E_PROVIDER_NOT_CAPABLE ((HRESULT)0x80041024)
#define WBEM_E_CLASS_HAS_CHILDREN ((HRESULT)0x80041025)
#define WBEM_E_CLASS_HAS_INSTANCES ((HRESULT)0x80041026)
#define WBEM_E_QUERY_NOT_IMPLEMENTED ((HRESULT)0x80041027)
#define WBEM_E_ILLEGAL_NULL ((HRESULT)0x80041028)
#define WBEM_E_INVALID_QUALIFIER_TYPE ((HRESULT)0x80041029)
#define WBEM_E_INVALID_PROPERTY_TYPE ((HRESULT)0x8004102A)
#define WBEM_E_VALUE_OUT_OF_RANGE ((HRESULT)0x8004102B)
#define WBEM_E_CANNOT_BE_SINGLETON ((HRESULT)0x8004102C)
#define WBEM_E_INVALID_CIM_TYPE ((HRESULT)0x8004102D)
#define WBEM_E_INVALID_METHOD ((HRESULT)0x8004102E)
#define WBEM_E_INVALID_METHOD_PARAMETERS ((HRESULT)0x8004102F)
#define WBEM_E_SYSTEM_PROPERTY ((HRESULT)0x80041030)
#define WBEM_E_INVALID_PROPERTY ((HRESULT)0x80041031)
#define WBEM_E_CALL_CANCELLED ((HRESULT)0x80041032)
#define WBEM_E_SHUTTING_DOWN ((HRESULT)0x80041033)
#define WBEM_E_PROPAGATED_METHOD ((HRESULT)0x80041034)
#define WBEM_E_UNSUPPORTED_PARAMETER ((HRESULT)0x80041035)
#define WBEM_E_MISSING_PARAMETER_ID ((HRESULT)0x80041036)
#define WBEM_E_INVALID_PARAMETER_ID ((HRESULT)0x80041037)
#define WBEM_E_NONCONSECUTIVE_PARAMETER_IDS ((HRESULT)0x80041038)
#define WBEM_E_PARAMETER_ID_ON_RETVAL ((HRESULT)0x80041039)
#define WBEM_E_INVALID_OBJECT_PATH ((HRESULT)0x8004103A)
#define WBEMESS_E_REGISTRATION_TOO_BROAD ((HRESULT)0x80042001)
#define WBEMESS_E_REGISTRATION_TOO_PRECISE ((HRESULT)0x80042002)

// --- flags --------------------------------------------------------------------------------------
#define WBEM_INFINITE ((LONG)0xFFFFFFFF)
// A timeout for the lTimeout arguments, not a flag. Its opposite, WBEM_INFINITE, is -1 once cast
// to LONG.
#define WBEM_NO_WAIT 0
#define WBEM_FLAG_RETURN_WBEM_COMPLETE 0x0
// Flags with the value 0 name a default and vanish in an OR, so testing for them with & is never
// true. Deep is recognised by the absence of WBEM_FLAG_SHALLOW.
#define WBEM_FLAG_DEEP 0x0
#define WBEM_FLAG_SHALLOW 0x1
#define WBEM_FLAG_RETURN_IMMEDIATELY 0x10
#define WBEM_FLAG_FORWARD_ONLY 0x20
#define WBEM_FLAG_NONSYSTEM_ONLY 0x40
#define WBEM_FLAG_ALWAYS 0x0
// Shares the value 0x1 with WBEM_FLAG_SHALLOW; which one is meant depends on the call that
// receives it.
#define WBEM_FLAG_ONLY_IF_TRUE 0x1
#define WBEM_FLAG_ONLY_IF_FALSE 0x2
// Equals the two flags above ORed together, so the pair of bits has to be compared as a whole: 0x3
// & WBEM_FLAG_ONLY_IF_TRUE is non-zero too.
#define WBEM_FLAG_ONLY_IF_IDENTICAL 0x3
#define WBEM_FLAG_USE_AMENDED_QUALIFIERS 0x20000
#define WBEM_FLAVOR_ORIGIN_LOCAL 0x0
#define WBEM_FLAVOR_ORIGIN_PROPAGATED 0x20
#define WBEM_FLAVOR_ORIGIN_SYSTEM 0x40
#define WBEM_GENUS_CLASS 1
#define WBEM_GENUS_INSTANCE 2

// --- COM set-up ---------------------------------------------------------------------------------
#define COINIT_MULTITHREADED 0x0
// The multithreaded model is 0, so this bit alone tells the two models apart. The other COINIT
// bits are options: 0x6 is still apartment-threaded.
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
// Works out to 0x1 | 0x4 | 0x10 = 0x15; CLSCTX_ALL adds the handler bit and gives 0x17.
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_HANDLER | CLSCTX_SERVER)
#define RPC_C_AUTHN_NONE 0
#define RPC_C_AUTHN_WINNT 10
// The default cannot be 0 for services, because 0 already means none. For the levels below it is
// the other way round: 0 is the default and 1 is none.
#define RPC_C_AUTHN_DEFAULT ((DWORD)0xFFFFFFFF)
#define RPC_C_AUTHZ_NONE 0
#define RPC_C_AUTHZ_DEFAULT ((DWORD)0xFFFFFFFF)
#define RPC_C_AUTHN_LEVEL_DEFAULT 0
#define RPC_C_AUTHN_LEVEL_NONE 1
#define RPC_C_AUTHN_LEVEL_CONNECT 2
#define RPC_C_AUTHN_LEVEL_CALL 3
#define RPC_C_AUTHN_LEVEL_PKT 4
#define RPC_C_AUTHN_LEVEL_PKT_INTEGRITY 5
// The highest authentication level. CoInitializeSecurity uses it as the upper bound of its range
// check, so a higher level added here needs that check changed too.
#define RPC_C_AUTHN_LEVEL_PKT_PRIVACY 6
#define RPC_C_IMP_LEVEL_DEFAULT 0
#define RPC_C_IMP_LEVEL_ANONYMOUS 1
#define RPC_C_IMP_LEVEL_IDENTIFY 2
#define RPC_C_IMP_LEVEL_IMPERSONATE 3
#define RPC_C_IMP_LEVEL_DELEGATE 4
#define EOAC_NONE 0x0

// --- value types --------------------------------------------------------------------------------
enum VARENUM : VARTYPE {
    // Being 0, this makes a zero-filled VARIANT a valid empty one.
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    // A bit ORed onto the element type: an array of bytes is 0x2000 | 17 = 0x2011, an array of
    // texts 0x2008.
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    // Strips the array and by-reference bits: 0x2008 & 0x0FFF = 8, VT_BSTR.
    VT_TYPEMASK = 0x0FFF
};

// All 16 bits set, so a true value is -1 and comparing it with 1 or with C++ true fails. Test for
// "not VARIANT_FALSE" instead.
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)
#define VARIANT_NOVALUEPROP 0x1

// The management schema's property types (what Get reports in its type argument).
enum CIMTYPE_ENUMERATION : CIMTYPE {
    CIM_ILLEGAL = 0xFFF,
    CIM_EMPTY = 0,
    CIM_SINT8 = 16,
    CIM_UINT8 = 17,
    CIM_SINT16 = 2,
    CIM_UINT16 = 18,
    CIM_SINT32 = 3,
    CIM_UINT32 = 19,
    CIM_SINT64 = 20,
    CIM_UINT64 = 21,
    CIM_REAL32 = 4,
    CIM_REAL64 = 5,
    CIM_BOOLEAN = 11,
    CIM_STRING = 8,
    // From here to 103 the numbers have no VARENUM counterpart, although many of the others
    // coincide with one. A CIMTYPE therefore cannot simply be stored as a VARIANT's vt.
    CIM_DATETIME = 101,
    CIM_REFERENCE = 102,
    CIM_CHAR16 = 103,
    CIM_OBJECT = 13,
    // The same bit as VT_ARRAY, so an array property of CIM_UINT8 is 0x2011 in both numberings.
    CIM_FLAG_ARRAY = 0x2000
};

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
// Compares member by member, as a plain struct has no == of its own. Data4 goes first, and the
// identifiers of this platform differ only in its last two bytes: locator and services interface
// are told apart at i = 7.
inline bool operator==(const GUID& a, const GUID& b) {
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// These declarations also give the constants external linkage. A const defined inside an extern
// "C" block without such an earlier declaration would stay local to its source file, and other
// files would fail to link.
extern "C" const CLSID CLSID_WbemLocator;
extern "C" const IID IID_IUnknown;
extern "C" const IID IID_IWbemLocator;
extern "C" const IID IID_IWbemServices;
extern "C" const IID IID_IWbemClassObject;
extern "C" const IID IID_IEnumWbemClassObject;

class IUnknown;

// Valid indexes run from lLbound to lLbound + cElements - 1: four elements from 0 are 0 to 3. With
// cElements 0 there is no valid index.
struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    // Size of one element in bytes. The element with index i lies at pvData + (i - lLbound) *
    // cbElements: with 4-byte elements and lower bound 1, index 3 is at offset 8.
    ULONG cbElements;
    // Counts accesses not yet given back. On Windows, destroying an array while this is not 0 is
    // refused with DISP_E_ARRAYISLOCKED.
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

// vt says which union member holds the value; reading another one gives unrelated bits. The
// reserved words fill the header to 8 bytes, which puts the union at offset 8. A local VARIANT
// starts with a random vt, so it needs VariantInit before anything that clears it.
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        // Meaningful when vt has the VT_ARRAY bit. The VARIANT owns the array, so VariantClear
        // destroys it and a pointer kept from here is dead afterwards.
        SAFEARRAY* parray;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        void* byref;
    };
};
typedef VARIANT VARIANTARG;

// The V_ macros take a pointer, check nothing and can be assigned to. Setting a value therefore
// takes two steps, V_VT(&v) = VT_I4 and V_I4(&v) = 5.
#define V_VT(v) ((v)->vt)
#define V_I4(v) ((v)->lVal)
#define V_UI1(v) ((v)->bVal)
#define V_BSTR(v) ((v)->bstrVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_ARRAY(v) ((v)->parray)
#define V_UNKNOWN(v) ((v)->punkVal)

// --- interfaces ---------------------------------------------------------------------------------
// Objects are reference counted: every object handed out carries one reference for the caller.

class IUnknown {
public:
    // By COM's rules a successful query adds a reference to what it stores, so the caller releases
    // that pointer separately from the one it asked.
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected, so that deleting through an interface pointer does not compile and Release stays
    // the way to give an object up.
    virtual ~IUnknown() = default;
};

class IWbemContext;     // never implemented: callers pass null
class IWbemCallResult;  // never handed out: callers pass null
class IWbemServices;

// One interface serves class definitions, instances and method parameters. To call a method with
// inputs, take the class object, get the input signature with GetMethod, make an instance of it
// with SpawnInstance, fill it with Put and pass it to ExecMethod.
class IWbemClassObject : public IUnknown {
public:
    // A property (or a system property such as __RELPATH, __PATH, __CLASS). pVal receives a copy
    // the caller clears; pType and plFlavor may be null.
    virtual HRESULT Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType,
                        LONG* plFlavor) = 0;
    virtual HRESULT Put(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE Type) = 0;
    // The input and output signatures of a method of a class object; the input one is null for
    // a method without inputs.
    virtual HRESULT GetMethod(LPCWSTR wszName, LONG lFlags, IWbemClassObject** ppInSignature,
                              IWbemClassObject** ppOutSignature) = 0;
    virtual HRESULT SpawnInstance(LONG lFlags, IWbemClassObject** ppNewInstance) = 0;
    virtual HRESULT Clone(IWbemClassObject** ppCopy) = 0;
    // Walks the properties: BeginEnumeration, Next until WBEM_S_NO_MORE_DATA, EndEnumeration.
    virtual HRESULT BeginEnumeration(LONG lEnumFlags) = 0;
    // Each step hands out a name and a value, so both SysFreeString and VariantClear are due
    // before the next one. The end status is positive and passes SUCCEEDED, so the loop must
    // compare with it.
    virtual HRESULT Next(LONG lFlags, BSTR* strName, VARIANT* pVal, CIMTYPE* pType,
                         LONG* plFlavor) = 0;
    virtual HRESULT EndEnumeration() = 0;

protected:
    ~IWbemClassObject() override = default;
};

// Holds a position in a result. Asking for 10 objects with 3 left gives WBEM_S_FALSE with
// puReturned 3, and those three still have to be used and released. A loop should therefore end on
// a count of 0 or a failure, not on WBEM_S_FALSE alone.
class IEnumWbemClassObject : public IUnknown {
public:
    virtual HRESULT Reset() = 0;
    // Up to uCount objects; WBEM_S_NO_ERROR when all were returned, WBEM_S_FALSE when fewer.
    virtual HRESULT Next(LONG lTimeout, ULONG uCount, IWbemClassObject** apObjects,
                         ULONG* puReturned) = 0;
    virtual HRESULT Skip(LONG lTimeout, ULONG nCount) = 0;

protected:
    ~IEnumWbemClassObject() override = default;
};

class IWbemServices : public IUnknown {
public:
    // const BSTR is a constant pointer to writable text, not a pointer to constant text, so a u""
    // literal does not convert to it. Callers pass a string made with SysAllocString and free it
    // themselves.
    virtual HRESULT GetObject(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                              IWbemClassObject** ppObject, IWbemCallResult** ppCallResult) = 0;
    // strFilter takes the name of the class whose instances are wanted, not a condition.
    virtual HRESULT CreateInstanceEnum(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                                       IEnumWbemClassObject** ppEnum) = 0;
    virtual HRESULT ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                              IWbemContext* pCtx, IEnumWbemClassObject** ppEnum) = 0;
    // The returned status tells whether the call was carried out. What the method itself reports
    // comes back as properties of ppOutParams, so both need checking.
    virtual HRESULT ExecMethod(const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags,
                               IWbemContext* pCtx, IWbemClassObject* pInParams,
                               IWbemClassObject** ppOutParams, IWbemCallResult** ppCallResult) = 0;

protected:
    ~IWbemServices() override = default;
};

class IWbemLocator : public IUnknown {
public:
    virtual HRESULT ConnectServer(const BSTR strNetworkResource, const BSTR strUser,
                                  const BSTR strPassword, const BSTR strLocale, LONG lSecurityFlags,
                                  const BSTR strAuthority, IWbemContext* pCtx,
                                  IWbemServices** ppNamespace) = 0;

protected:
    ~IWbemLocator() override = default;
};

// --- calls ----------------------------------------------------------------------------------------
extern "C" {

HRESULT CoInitialize(void* pvReserved);
// Counts per thread: each call that returns S_OK or S_FALSE needs one CoUninitialize on the same
// thread.
HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit);
void CoUninitialize(void);
HRESULT CoInitializeSecurity(void* pSecDesc, LONG cAuthSvc, void* asAuthSvc, void* pReserved1,
                             DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList,
                             DWORD dwCapabilities, void* pReserved3);
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         void** ppv);
HRESULT CoSetProxyBlanket(IUnknown* pProxy, DWORD dwAuthnSvc, DWORD dwAuthzSvc,
                          OLECHAR* pServerPrincName, DWORD dwAuthnLevel, DWORD dwImpLevel,
                          void* pAuthInfo, DWORD dwCapabilities);

// BSTR: a length-prefixed, zero-terminated UTF-16 text.
BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
void SysFreeString(BSTR bstrString);
// Reads the length prefix, counted in code units without the terminator, so texts with embedded
// zeros keep their full length.
UINT SysStringLen(BSTR pbstr);

// Sets the value to empty without freeing anything. On a VARIANT that already holds a text or
// object it would leak that; use VariantClear there.
void VariantInit(VARIANTARG* pvarg);
HRESULT VariantClear(VARIANTARG* pvarg);
// Clears the destination first, so that must already be initialised. Texts and arrays are
// duplicated and object references added, so both sides are cleared independently.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt);

// One-dimensional arrays (the only kind the management classes use).
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
// The upper bound is inclusive, so the count is upper - lower + 1. An empty array from 0 reports
// -1. nDim counts from 1.
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
// pv: for VT_BSTR the BSTR, for VT_UNKNOWN the IUnknown*, for VT_VARIANT a VARIANT*, else a
// pointer to the value. GetElement hands out copies (a new BSTR, an added reference).
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// Gives the raw elements, starting with the one at the lower bound, and locks the array. Each
// successful call needs one SafeArrayUnaccessData, or the array cannot be destroyed.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

}  // extern "C"
