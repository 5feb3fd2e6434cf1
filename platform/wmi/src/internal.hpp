// Inner parts of the management-instrumentation stand-in: texts, the call log, the class
// catalogue and the objects handed out.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "wbemplat/wbem.h"
#include "wbemsim.hpp"
#include "winplat/machine.hpp"

namespace wbemsim::detail {

using json = nlohmann::json;

std::u16string ToUtf16(std::string_view text);
std::string ToUtf8(std::u16string_view text);
// A caller's text: read up to its terminator, never through the BSTR length prefix, since a
// caller may hand in a plain buffer. Null gives "".
std::string ToUtf8(const OLECHAR* text);
bool IEquals(std::string_view a, std::string_view b);
std::string Lower(std::string_view text);

// --- call log and faults ----------------------------------------------------------------------------

std::optional<HRESULT> TakeFault(std::string_view function, std::string_view target);
void RecordCall(std::string function, json args, HRESULT result);

// Every recorded call passes here: fault, then the body, then the log. Nothing is thrown out of
// it: a machine that cannot be read fails the call with WBEM_E_FAILED.
template <typename Body>
HRESULT Dispatch(const char* function, std::string_view target, json args, Body&& body) noexcept {
    return winplat::Guarded(HRESULT(WBEM_E_FAILED), [&]() -> HRESULT {
        std::optional<HRESULT> injected = TakeFault(function, target);
        HRESULT hr;
        if (injected && FAILED(*injected)) {
            hr = *injected;
        } else {
            try {
                hr = body();
            } catch (const std::exception& e) {
                winplat::ReportFailure(e);
                hr = WBEM_E_FAILED;
            }
            if (injected && SUCCEEDED(hr)) hr = *injected;
        }
        RecordCall(function, std::move(args), hr);
        return hr;
    });
}

void ObjectCreated();
void ObjectDestroyed();
bool ComReadyOnThisThread();

// Reference counting and interface lookup of every object handed out; the object deletes itself
// with its last reference.
template <typename Interface>
class ComObject : public Interface {
public:
    explicit ComObject(const IID& iid) : iid_(iid) { ObjectCreated(); }

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
        if (!ppvObject) return E_POINTER;
        *ppvObject = nullptr;
        if (riid != IID_IUnknown && riid != iid_) return E_NOINTERFACE;
        AddRef();
        *ppvObject = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    ~ComObject() override { ObjectDestroyed(); }

private:
    const IID& iid_;
    std::atomic<ULONG> refs_{1};
};

// A value built for the current machine and dropped when another machine is selected.
template <typename T>
class PerMachine {
public:
    template <typename Make>
    T& get(Make&& make) {
        std::call_once(hook_, [this] {
            winplat::OnMachineChange([this] {
                std::lock_guard lock(mutex_);
                value_.reset();
            });
        });
        std::lock_guard lock(mutex_);
        if (!value_) value_ = make();
        return *value_;
    }

private:
    std::once_flag hook_;
    std::mutex mutex_;
    std::unique_ptr<T> value_;
};

// --- classes ---------------------------------------------------------------------------------------

struct PropertyDef {
    std::string name;
    CIMTYPE type = CIM_STRING;  // may carry CIM_FLAG_ARRAY
    std::string objectClass;     // embedded objects: their class
    bool key = false;
};

// "Name string key, Size uint64, WWPN uint8[], VirtualPorts object:VN_X[]"
std::vector<PropertyDef> ParseProperties(std::string_view list);

struct MethodDef {
    std::string name;
    std::vector<PropertyDef> in, out;
};

struct ClassDef {
    std::string ns;  // canonical namespace, e.g. "root\\wmi"
    std::string name;
    std::vector<PropertyDef> properties;
    std::vector<MethodDef> methods;

    // Index of a property (case-insensitive), or -1.
    int find(std::string_view property) const;
    const MethodDef* method(std::string_view method) const;
};
using ClassPtr = std::shared_ptr<const ClassDef>;

// The canonical VARIANT type of a property type (uint16/uint32 as VT_I4, 64-bit as VT_BSTR).
VARTYPE CanonicalVt(CIMTYPE type);
// Converts a caller's value to the property's canonical form; WBEM_E_TYPE_MISMATCH otherwise.
HRESULT ToCanonical(const PropertyDef& property, const VARIANT& in, VARIANT& out);

// --- objects -----------------------------------------------------------------------------------------

class Object final : public ComObject<IWbemClassObject> {
public:
    // A new object with one reference; an instance, or a class object (no values).
    static Object* Create(ClassPtr def, bool instance, std::string server);

    HRESULT Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) override;
    HRESULT Put(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE Type) override;
    HRESULT GetMethod(LPCWSTR wszName, LONG lFlags, IWbemClassObject** ppInSignature,
                      IWbemClassObject** ppOutSignature) override;
    HRESULT SpawnInstance(LONG lFlags, IWbemClassObject** ppNewInstance) override;
    HRESULT Clone(IWbemClassObject** ppCopy) override;
    HRESULT BeginEnumeration(LONG lEnumFlags) override;
    HRESULT Next(LONG lFlags, BSTR* strName, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) override;
    HRESULT EndEnumeration() override;

    const ClassDef& def() const { return *def_; }
    bool isInstance() const { return instance_; }
    const VARIANT& value(size_t index) const { return values_->items[index]; }
    // Stores a value already in canonical form (takes it over).
    void adopt(size_t index, VARIANT& value);
    // Class.Key="value",... ; Class=@ without keys; the class name for a class object.
    std::string relpath() const;
    std::string path() const;

private:
    Object(ClassPtr def, bool instance, std::string server);
    ~Object() override;
    HRESULT systemProperty(std::string_view name, VARIANT* out) const;

    // The values, shared by clones until one of them is changed.
    struct Values {
        explicit Values(size_t count);
        Values(const Values& other);
        ~Values();
        Values& operator=(const Values&) = delete;
        std::vector<VARIANT> items;
    };
    // Makes the values this object's own before a change.
    Values& own();

    ClassPtr def_;
    bool instance_;
    std::string server_;
    std::shared_ptr<Values> values_;
    std::atomic<bool> shared_{false};
    std::optional<size_t> enumPos_;
};

// Reads an object's value back to JSON (numbers, texts, arrays, nested objects; null).
json ValueToJson(const PropertyDef& property, const VARIANT& value);

// --- providers and the catalogue ---------------------------------------------------------------------

// What a class serves: instances as JSON property maps, and the work of its methods.
using InstancesFn = std::function<std::vector<json>(const ClassDef&)>;
// (instance's properties, method inputs) -> method outputs; a failure status fails the call.
using MethodFn = std::function<HRESULT(const json& instance, const json& in, json& out)>;

// What a class's instances are built from besides the machine file: snapshots of the state
// files they read. Equal tokens give equal instances.
using StateToken = std::vector<std::shared_ptr<const void>>;
using StateFn = std::function<StateToken()>;

// A class's instances as last built, handed out as clones while the state token holds. The
// objects it keeps (embedded ones included) are not counted as live: none was handed out.
struct InstanceCache {
    ~InstanceCache();
    void keep(std::vector<Object*> objects, int made, StateToken state);
    void drop();
    std::mutex mutex;
    bool built = false;
    StateToken token;
    std::vector<Object*> prototypes;
    // The first prototype of each key text ("Key=\"v\""), made on the first look by path.
    std::unordered_map<std::string, size_t> byKeys;
    bool keysIndexed = false;
    int uncounted = 0;
};

struct ClassEntry {
    ClassPtr def;
    bool enumerable = true;  // embedded-only classes have no instances of their own
    InstancesFn instances;
    std::map<std::string, MethodFn> methods;  // by lower-case name
    StateFn state = nullptr;  // none: the instances follow the machine file alone
    std::shared_ptr<InstanceCache> cache = std::make_shared<InstanceCache>();
};

class Catalog {
public:
    // The canonical spelling of a namespace ("ROOT/wmi" -> "root\\wmi"), or nullopt.
    std::optional<std::string> namespaceOf(std::string_view name) const;
    const ClassEntry* find(std::string_view ns, std::string_view cls) const;
    void add(ClassEntry entry);
    void addNamespace(std::string ns) { namespaces_.push_back(std::move(ns)); }
    // Builds an object of a class from a JSON property map (embedded objects included); throws
    // std::invalid_argument on values that do not fit.
    Object* build(const ClassDef& def, const json& properties, bool instance) const;
    const std::string& server() const { return server_; }
    void setServer(std::string s) { server_ = std::move(s); }

private:
    std::vector<std::string> namespaces_;
    std::map<std::string, ClassEntry> classes_;  // "ns|lower-class"
    std::string server_;
};

// The catalogue of the current machine (rebuilt when the machine changes).
const Catalog& CurrentCatalog();

// Class tables and providers, one registration function per namespace.
void RegisterSystemClasses(Catalog& catalog);      // root\CIMV2
void RegisterDriverClasses(Catalog& catalog);      // root\wmi
void RegisterHyperVClasses(Catalog& catalog);      // root\virtualization\v2
void RegisterLiteralClasses(Catalog& catalog);     // the machine file's "wmi" section

// Adds a class from a table row: namespace, name, property list.
ClassPtr MakeClass(std::string ns, std::string name, std::string_view properties,
                   std::vector<MethodDef> methods = {});

// --- queries ---------------------------------------------------------------------------------------

struct Condition {
    std::string property;
    json value;  // string, number or boolean
};
struct Query {
    std::string className;
    std::vector<Condition> where;
};
// SELECT * FROM class [WHERE p = v [AND ...]]; nullopt when the text is not such a query.
std::optional<Query> ParseWql(std::u16string_view text);
// Whether the object satisfies every condition (property names already checked).
bool Matches(const Object& object, const Query& query);

IWbemLocator* NewLocator();

}  // namespace wbemsim::detail
