// The locator, the services object of a namespace and the object enumerator.
#include <functional>
#include <cctype>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>

#include "internal.hpp"
#include "winplat/machine.hpp"
#include "winplat/winplat.h"

namespace wbemsim::detail {

// --- catalogue ------------------------------------------------------------------------------------

namespace {

std::string CatalogKey(std::string_view ns, std::string_view cls) { return Lower(ns) + "|" + Lower(cls); }

std::string NormaliseNamespace(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c == '/') c = '\\';
    // "\\server\root\x" or "\\.\root\x": the server part names this machine
    if (s.starts_with("\\\\")) {
        size_t slash = s.find('\\', 2);
        s = slash == std::string::npos ? std::string() : s.substr(slash + 1);
    }
    while (s.ends_with("\\")) s.pop_back();
    return s;
}

PerMachine<Catalog> gCatalog;

}  // namespace

std::optional<std::string> Catalog::namespaceOf(std::string_view name) const {
    std::string wanted = NormaliseNamespace(name);
    for (const std::string& ns : namespaces_)
        if (IEquals(ns, wanted)) return ns;
    return std::nullopt;
}

const ClassEntry* Catalog::find(std::string_view ns, std::string_view cls) const {
    auto it = classes_.find(CatalogKey(ns, cls));
    return it == classes_.end() ? nullptr : &it->second;
}

void Catalog::add(ClassEntry entry) {
    std::string key = CatalogKey(entry.def->ns, entry.def->name);
    classes_[key] = std::move(entry);
}

// A part of the machine file that does not fit is left out (and said so); the rest is served.
void Register(Catalog& catalog, const char* part, void (*fn)(Catalog&)) {
    Catalog before = catalog;
    try {
        fn(catalog);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wbemplat: %s left out: %s\n", part, e.what());
        catalog = std::move(before);
    }
}

std::unique_ptr<Catalog> BuildCatalog() {
    auto catalog = std::make_unique<Catalog>();
    char name[64] = {};
    uint32_t size = sizeof name;
    catalog->setServer(WinGetComputerName(name, &size) ? name : "localhost");
    Register(*catalog, "root\\CIMV2", RegisterSystemClasses);
    Register(*catalog, "root\\wmi", RegisterDriverClasses);
    Register(*catalog, "root\\virtualization\\v2", RegisterHyperVClasses);
    Register(*catalog, "the machine file's \"wmi\" section", RegisterLiteralClasses);
    return catalog;
}

const Catalog& CurrentCatalog() { return gCatalog.get(BuildCatalog); }

namespace {

// --- enumerator -----------------------------------------------------------------------------------

class Enumerator final : public ComObject<IEnumWbemClassObject> {
public:
    Enumerator(std::vector<Object*> objects, bool forwardOnly, std::string className)
        : ComObject(IID_IEnumWbemClassObject),
          objects_(std::move(objects)),
          forwardOnly_(forwardOnly),
          className_(std::move(className)) {}


    HRESULT Reset() override {
        if (forwardOnly_) return WBEM_E_INVALID_OPERATION;
        pos_ = 0;
        return S_OK;
    }

    HRESULT Next(LONG lTimeout, ULONG uCount, IWbemClassObject** apObjects, ULONG* puReturned) override {
        (void)lTimeout;  // everything is at hand: no call ever waits
        if (!apObjects || !puReturned) return WBEM_E_INVALID_PARAMETER;
        *puReturned = 0;
        // A fault on Next (target: the class) fails the call, which hands out nothing; it is not
        // logged as a call.
        if (auto injected = winplat::Guarded(std::optional<HRESULT>(), [&] { return TakeFault("Next", className_); });
            injected && FAILED(*injected))
            return *injected;
        while (*puReturned < uCount && pos_ < objects_.size()) {
            Object* o = objects_[pos_++];
            o->AddRef();
            apObjects[(*puReturned)++] = o;
        }
        return *puReturned == uCount ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }

    HRESULT Skip(LONG lTimeout, ULONG nCount) override {
        (void)lTimeout;
        size_t left = objects_.size() - pos_;
        pos_ += nCount < left ? nCount : left;
        return nCount <= left ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }

private:
    ~Enumerator() override {
        for (Object* o : objects_) o->Release();
    }

    std::vector<Object*> objects_;
    size_t pos_ = 0;
    bool forwardOnly_;
    std::string className_;
};

void ReleaseAll(std::vector<Object*>& objects) {
    for (Object* o : objects) o->Release();
    objects.clear();
}

// Builds the class's instances afresh; a provider failure is WBEM_E_PROVIDER_FAILURE.
HRESULT BuildInstances(const Catalog& catalog, const ClassEntry& entry, std::vector<Object*>& out) {
    try {
        for (const json& data : entry.instances(*entry.def)) out.push_back(catalog.build(*entry.def, data, true));
    } catch (const std::bad_alloc&) {
        ReleaseAll(out);
        return WBEM_E_OUT_OF_MEMORY;
    } catch (const std::exception&) {
        ReleaseAll(out);
        return WBEM_E_PROVIDER_FAILURE;
    }
    return S_OK;
}

// The class's instances for the present state of what they come from, built when that changed;
// the cache's mutex is held.
HRESULT EnsureInstances(const Catalog& catalog, const ClassEntry& entry, InstanceCache& cache) {
    StateToken token;
    try {
        if (entry.state) token = entry.state();
    } catch (const std::exception&) {
        return WBEM_E_PROVIDER_FAILURE;
    }
    if (!cache.built || token != cache.token) {
        cache.drop();
        std::vector<Object*> fresh;
        const int before = LiveObjects();
        HRESULT hr = BuildInstances(catalog, entry, fresh);
        if (FAILED(hr)) return hr;
        cache.keep(std::move(fresh), LiveObjects() - before, std::move(token));
    }
    return S_OK;
}

// The instances of a class as objects of the caller's own (those keep(object) accepts). They are
// built once per state of what they are built from and handed out as clones, so a query costs
// no rebuild of every instance.
HRESULT Instances(const Catalog& catalog, const ClassEntry& entry, std::vector<Object*>& out,
                  const std::function<bool(const Object&)>& keep = {}) {
    if (!entry.enumerable || !entry.instances) return S_OK;
    InstanceCache& cache = *entry.cache;
    std::lock_guard lock(cache.mutex);
    if (HRESULT hr = EnsureInstances(catalog, entry, cache); FAILED(hr)) return hr;
    for (Object* prototype : cache.prototypes) {
        if (keep && !keep(*prototype)) continue;
        IWbemClassObject* copy = nullptr;
        prototype->Clone(&copy);
        out.push_back(static_cast<Object*>(copy));
    }
    return S_OK;
}

// "Class", "Class.Key=\"v\"", "Class=@", optionally after "\\server\ns:".
struct ObjectPath {
    std::string className;
    std::string keys;  // empty for a class path
};

std::optional<ObjectPath> ParsePath(std::string_view text) {
    if (size_t colon = text.find(':'); colon != std::string_view::npos && text.find('.') > colon && text.find('=') > colon)
        text.remove_prefix(colon + 1);
    size_t end = text.find_first_of(".=");
    ObjectPath p{std::string(text.substr(0, end)), {}};
    if (p.className.empty()) return std::nullopt;
    for (char c : p.className)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return std::nullopt;
    if (end != std::string_view::npos) p.keys = text.substr(end);
    return p;
}

// --- services ---------------------------------------------------------------------------------------

class Services final : public ComObject<IWbemServices> {
public:
    explicit Services(std::string ns) : ComObject(IID_IWbemServices), ns_(std::move(ns)) {}


    HRESULT GetObject(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx, IWbemClassObject** ppObject,
                      IWbemCallResult** ppCallResult) override {
        std::string path = ToUtf8(strObjectPath);
        std::optional<ObjectPath> parsed = ParsePath(path);
        if (ppObject) *ppObject = nullptr;
        if (ppCallResult) *ppCallResult = nullptr;
        return Dispatch("GetObject", parsed ? parsed->className : "", Args({{"path", path}, {"flags", lFlags}}, pCtx),
                        [&]() -> HRESULT {
                            if (!ppObject || !strObjectPath) return WBEM_E_INVALID_PARAMETER;
                            if (!parsed) return WBEM_E_INVALID_OBJECT_PATH;
                            const Catalog& catalog = CurrentCatalog();
                            const ClassEntry* entry = catalog.find(ns_, parsed->className);
                            if (!entry) return WBEM_E_NOT_FOUND;
                            if (parsed->keys.empty()) {
                                *ppObject = Object::Create(entry->def, false, catalog.server());
                                return S_OK;
                            }
                            Object* found = nullptr;
                            HRESULT hr = FindInstance(catalog, *entry, path, found);
                            if (SUCCEEDED(hr)) *ppObject = found;
                            return hr;
                        });
    }

    HRESULT CreateInstanceEnum(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                               IEnumWbemClassObject** ppEnum) override {
        std::string cls = ToUtf8(strFilter);
        if (ppEnum) *ppEnum = nullptr;
        return Dispatch("CreateInstanceEnum", cls, Args({{"class", cls}, {"flags", lFlags}}, pCtx), [&]() -> HRESULT {
            if (!ppEnum || !strFilter) return WBEM_E_INVALID_PARAMETER;
            const Catalog& catalog = CurrentCatalog();
            const ClassEntry* entry = catalog.find(ns_, cls);
            if (!entry) return WBEM_E_INVALID_CLASS;
            std::vector<Object*> objects;
            HRESULT hr = Instances(catalog, *entry, objects);
            if (FAILED(hr)) return hr;
            *ppEnum = new Enumerator(std::move(objects), (lFlags & WBEM_FLAG_FORWARD_ONLY) != 0, cls);
            return S_OK;
        });
    }

    HRESULT ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags, IWbemContext* pCtx,
                      IEnumWbemClassObject** ppEnum) override {
        std::string language = ToUtf8(strQueryLanguage), text = ToUtf8(strQuery);
        std::optional<Query> query = strQuery ? ParseWql(strQuery) : std::nullopt;
        if (ppEnum) *ppEnum = nullptr;
        json args = Args({{"language", language}, {"query", text}, {"flags", lFlags}}, pCtx);
        return Dispatch("ExecQuery", query ? query->className : "", std::move(args), [&]() -> HRESULT {
            if (!ppEnum || !strQuery || !strQueryLanguage) return WBEM_E_INVALID_PARAMETER;
            if (!IEquals(language, "WQL")) return WBEM_E_INVALID_QUERY_TYPE;
            if (!query) return WBEM_E_INVALID_QUERY;
            const Catalog& catalog = CurrentCatalog();
            const ClassEntry* entry = catalog.find(ns_, query->className);
            if (!entry) return WBEM_E_INVALID_CLASS;
            for (const Condition& c : query->where)
                if (entry->def->find(c.property) < 0) return WBEM_E_INVALID_QUERY;
            std::vector<Object*> kept;
            HRESULT hr = Instances(catalog, *entry, kept, [&](const Object& o) { return Matches(o, *query); });
            if (FAILED(hr)) return hr;
            *ppEnum = new Enumerator(std::move(kept), (lFlags & WBEM_FLAG_FORWARD_ONLY) != 0, query->className);
            return S_OK;
        });
    }

    HRESULT ExecMethod(const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags, IWbemContext* pCtx,
                       IWbemClassObject* pInParams, IWbemClassObject** ppOutParams,
                       IWbemCallResult** ppCallResult) override {
        std::string path = ToUtf8(strObjectPath), method = ToUtf8(strMethodName);
        if (ppOutParams) *ppOutParams = nullptr;
        if (ppCallResult) *ppCallResult = nullptr;
        json args = Args({{"path", path}, {"method", method}, {"flags", lFlags}, {"inParams", pInParams != nullptr}}, pCtx);
        return Dispatch("ExecMethod", method, std::move(args), [&]() -> HRESULT {
            if (!strObjectPath || !strMethodName) return WBEM_E_INVALID_PARAMETER;
            std::optional<ObjectPath> parsed = ParsePath(path);
            if (!parsed) return WBEM_E_INVALID_OBJECT_PATH;
            const Catalog& catalog = CurrentCatalog();
            const ClassEntry* entry = catalog.find(ns_, parsed->className);
            if (!entry) return WBEM_E_INVALID_CLASS;
            const MethodDef* m = entry->def->method(method);
            auto handler = entry->methods.find(Lower(method));
            if (!m || handler == entry->methods.end()) return WBEM_E_INVALID_METHOD;
            json instance = json::object();
            if (!parsed->keys.empty()) {
                Object* found = nullptr;
                HRESULT hr = FindInstance(catalog, *entry, path, found);
                if (FAILED(hr)) return hr;
                for (size_t i = 0; i < found->def().properties.size(); ++i)
                    instance[found->def().properties[i].name] = ValueToJson(found->def().properties[i], found->value(i));
                found->Release();
            }
            json in = json::object();
            for (const PropertyDef& p : m->in) {
                VARIANT v;
                VariantInit(&v);
                if (pInParams && SUCCEEDED(pInParams->Get(ToUtf16(p.name).c_str(), 0, &v, nullptr, nullptr))) {
                    VARIANT canonical;
                    HRESULT hr = ToCanonical(p, v, canonical);
                    VariantClear(&v);
                    if (FAILED(hr)) return WBEM_E_INVALID_METHOD_PARAMETERS;
                    in[p.name] = ValueToJson(p, canonical);
                    VariantClear(&canonical);
                } else {
                    in[p.name] = nullptr;
                }
            }
            json out = json::object();
            HRESULT hr;
            try {
                hr = handler->second(instance, in, out);
            } catch (const std::exception&) {
                return WBEM_E_PROVIDER_FAILURE;
            }
            if (FAILED(hr)) return hr;
            if (!ppOutParams) return S_OK;
            auto def = std::make_shared<ClassDef>();
            def->ns = ns_;
            def->name = "__PARAMETERS";
            def->properties = m->out;
            try {
                *ppOutParams = catalog.build(*def, out, true);
            } catch (const std::exception&) {
                return WBEM_E_PROVIDER_FAILURE;
            }
            return S_OK;
        });
    }

private:
    ~Services() override = default;

    json Args(json args, IWbemContext* ctx) const {
        args["namespace"] = ns_;
        args["context"] = ctx != nullptr;
        return args;
    }

    // The instance whose path equals the given one (class names compare without case): the first
    // of that key text, through an index of the class's instances made once per state of them.
    HRESULT FindInstance(const Catalog& catalog, const ClassEntry& entry, const std::string& path, Object*& found) {
        found = nullptr;
        std::optional<ObjectPath> wanted = ParsePath(path);
        if (!entry.enumerable || !entry.instances) return WBEM_E_NOT_FOUND;
        InstanceCache& cache = *entry.cache;
        std::lock_guard lock(cache.mutex);
        if (HRESULT hr = EnsureInstances(catalog, entry, cache); FAILED(hr)) return hr;
        if (!wanted) return WBEM_E_NOT_FOUND;
        if (!cache.keysIndexed) {
            for (size_t i = 0; i < cache.prototypes.size(); ++i)
                if (std::optional<ObjectPath> have = ParsePath(cache.prototypes[i]->relpath()))
                    cache.byKeys.emplace(have->keys, i);
            cache.keysIndexed = true;
        }
        auto it = cache.byKeys.find(wanted->keys);
        if (it == cache.byKeys.end()) return WBEM_E_NOT_FOUND;
        IWbemClassObject* copy = nullptr;
        cache.prototypes[it->second]->Clone(&copy);
        found = static_cast<Object*>(copy);
        return S_OK;
    }

    std::string ns_;
};

// --- locator ----------------------------------------------------------------------------------------

class Locator final : public ComObject<IWbemLocator> {
public:
    Locator() : ComObject(IID_IWbemLocator) {}


    HRESULT ConnectServer(const BSTR strNetworkResource, const BSTR strUser, const BSTR strPassword,
                          const BSTR strLocale, LONG lSecurityFlags, const BSTR strAuthority, IWbemContext* pCtx,
                          IWbemServices** ppNamespace) override {
        std::string ns = ToUtf8(strNetworkResource);
        auto text = [](const BSTR s) { return s ? json(ToUtf8(s)) : json(); };
        // The password is never kept, only whether one was given.
        json args = {{"namespace", ns},       {"user", text(strUser)},
                     {"password", strPassword ? json("set") : json()},
                     {"locale", text(strLocale)}, {"securityFlags", lSecurityFlags},
                     {"authority", text(strAuthority)}, {"context", pCtx != nullptr}};
        if (ppNamespace) *ppNamespace = nullptr;
        return Dispatch("ConnectServer", NormaliseNamespace(ns), std::move(args), [&]() -> HRESULT {
            if (!ppNamespace || !strNetworkResource) return WBEM_E_INVALID_PARAMETER;
            std::optional<std::string> canonical = CurrentCatalog().namespaceOf(ns);
            if (!canonical) return WBEM_E_INVALID_NAMESPACE;
            *ppNamespace = new Services(*canonical);
            return S_OK;
        });
    }

private:
    ~Locator() override = default;
};

}  // namespace

IWbemLocator* NewLocator() { return new (std::nothrow) Locator(); }

}  // namespace wbemsim::detail
