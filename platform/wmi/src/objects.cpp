// Class definitions, the value representation of properties, and the class objects handed out.
#include <cstring>
#include <limits>
#include <stdexcept>

#include "internal.hpp"
#include "winplat/machine.hpp"

namespace wbemsim::detail {

namespace {

struct TypeName {
    const char* name;
    CIMTYPE type;
};
constexpr TypeName kTypes[] = {
    {"sint8", CIM_SINT8},     {"uint8", CIM_UINT8},       {"sint16", CIM_SINT16}, {"uint16", CIM_UINT16},
    {"sint32", CIM_SINT32},   {"uint32", CIM_UINT32},     {"sint64", CIM_SINT64}, {"uint64", CIM_UINT64},
    {"real32", CIM_REAL32},   {"real64", CIM_REAL64},     {"boolean", CIM_BOOLEAN}, {"string", CIM_STRING},
    {"datetime", CIM_DATETIME}, {"reference", CIM_REFERENCE}, {"char16", CIM_CHAR16}, {"object", CIM_OBJECT},
};

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

CIMTYPE Scalar(CIMTYPE t) { return t & ~CIM_FLAG_ARRAY; }

// Integer range of a property type: [min, max] as signed/unsigned 64-bit pair.
bool InRange(CIMTYPE t, bool negative, uint64_t magnitude) {
    switch (t) {
        case CIM_UINT8: return !negative && magnitude <= UINT8_MAX;
        case CIM_UINT16: case CIM_CHAR16: return !negative && magnitude <= UINT16_MAX;
        case CIM_UINT32: return !negative && magnitude <= UINT32_MAX;
        case CIM_UINT64: return !negative;
        case CIM_SINT8: return negative ? magnitude <= 128 : magnitude <= 127;
        case CIM_SINT16: return negative ? magnitude <= 32768 : magnitude <= 32767;
        case CIM_SINT32: return negative ? magnitude <= 2147483648ull : magnitude <= INT32_MAX;
        case CIM_SINT64: return negative ? magnitude <= (uint64_t{1} << 63) : magnitude <= INT64_MAX;
        default: return false;
    }
}

bool IsIntegerCim(CIMTYPE t) {
    switch (t) {
        case CIM_UINT8: case CIM_UINT16: case CIM_UINT32: case CIM_UINT64: case CIM_SINT8: case CIM_SINT16:
        case CIM_SINT32: case CIM_SINT64: case CIM_CHAR16: return true;
        default: return false;
    }
}

// Stores an integer of a property type in its canonical VARIANT.
HRESULT StoreCanonical(CIMTYPE t, bool negative, uint64_t magnitude, VARIANT& out) {
    if (!InRange(t, negative, magnitude)) return WBEM_E_TYPE_MISMATCH;
    int64_t value = negative ? int64_t(uint64_t(0) - magnitude) : int64_t(magnitude);
    VariantInit(&out);
    out.vt = CanonicalVt(t);
    switch (out.vt) {
        case VT_UI1: out.bVal = static_cast<BYTE>(value); break;
        case VT_I2: out.iVal = static_cast<SHORT>(value); break;
        // uint32 values above 2^31 arrive as negative 32-bit numbers, as the readers expect.
        case VT_I4: out.lVal = static_cast<LONG>(static_cast<uint32_t>(value)); break;
        case VT_BSTR: {
            std::u16string text = ToUtf16((negative ? "-" : "") + std::to_string(magnitude));
            out.bstrVal = SysAllocString(text.c_str());
            if (!out.bstrVal) return WBEM_E_OUT_OF_MEMORY;
            break;
        }
        default: return WBEM_E_TYPE_MISMATCH;
    }
    return S_OK;
}

// An integer from a caller's value; uint32 properties take a negative VT_I4 as its bit pattern.
bool ReadIntegerValue(CIMTYPE t, const VARIANT& in, bool& negative, uint64_t& magnitude) {
    VARIANT wide;
    VariantInit(&wide);
    if (FAILED(VariantChangeType(&wide, &in, 0, VT_I8))) {
        if (FAILED(VariantChangeType(&wide, &in, 0, VT_UI8))) return false;
        negative = false;
        magnitude = wide.ullVal;
        return true;
    }
    int64_t v = wide.llVal;
    if (v < 0 && t == CIM_UINT32 && (in.vt == VT_I4 || in.vt == VT_INT) && v >= INT32_MIN) v = static_cast<uint32_t>(v);
    if (v < 0 && t == CIM_UINT16 && in.vt == VT_I2) v = static_cast<uint16_t>(v);
    negative = v < 0;
    magnitude = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    return true;
}

HRESULT ScalarToCanonical(const PropertyDef& p, const VARIANT& in, VARIANT& out) {
    CIMTYPE t = Scalar(p.type);
    VariantInit(&out);
    if (IsIntegerCim(t)) {
        bool negative = false;
        uint64_t magnitude = 0;
        if (in.vt == VT_BSTR && t != CIM_UINT64 && t != CIM_SINT64) return WBEM_E_TYPE_MISMATCH;
        if (!ReadIntegerValue(t, in, negative, magnitude)) return WBEM_E_TYPE_MISMATCH;
        return StoreCanonical(t, negative, magnitude, out);
    }
    switch (t) {
        case CIM_STRING: case CIM_DATETIME: case CIM_REFERENCE:
            if (in.vt != VT_BSTR) return WBEM_E_TYPE_MISMATCH;
            out.vt = VT_BSTR;
            out.bstrVal = SysAllocString(in.bstrVal ? in.bstrVal : u"");
            return out.bstrVal ? S_OK : WBEM_E_OUT_OF_MEMORY;
        case CIM_BOOLEAN: case CIM_REAL32: case CIM_REAL64:
            if (in.vt == VT_BSTR) return WBEM_E_TYPE_MISMATCH;
            return FAILED(VariantChangeType(&out, &in, 0, CanonicalVt(t))) ? WBEM_E_TYPE_MISMATCH : S_OK;
        case CIM_OBJECT: {
            if (in.vt != VT_UNKNOWN || !in.punkVal) return WBEM_E_TYPE_MISMATCH;
            void* object = nullptr;
            if (FAILED(in.punkVal->QueryInterface(IID_IWbemClassObject, &object))) return WBEM_E_TYPE_MISMATCH;
            out.vt = VT_UNKNOWN;
            out.punkVal = static_cast<IWbemClassObject*>(object);
            return S_OK;
        }
        default: return WBEM_E_TYPE_MISMATCH;
    }
}

// Element i of an array as a VARIANT of its own.
HRESULT ArrayElement(SAFEARRAY* psa, VARTYPE vt, LONG index, VARIANT& out) {
    VariantInit(&out);
    if (vt == VT_VARIANT) return SafeArrayGetElement(psa, &index, &out);
    out.vt = vt;
    HRESULT hr = SafeArrayGetElement(psa, &index, vt == VT_BSTR ? static_cast<void*>(&out.bstrVal)
                                                      : vt == VT_UNKNOWN ? static_cast<void*>(&out.punkVal)
                                                                         : static_cast<void*>(&out.llVal));
    if (FAILED(hr)) out.vt = VT_EMPTY;
    return hr;
}

HRESULT PutArrayElement(SAFEARRAY* psa, LONG index, VARIANT& v) {
    switch (v.vt) {
        case VT_BSTR: return SafeArrayPutElement(psa, &index, v.bstrVal);
        case VT_UNKNOWN: return SafeArrayPutElement(psa, &index, v.punkVal);
        default: return SafeArrayPutElement(psa, &index, &v.llVal);
    }
}

HRESULT ArrayToCanonical(const PropertyDef& p, const VARIANT& in, VARIANT& out) {
    VariantInit(&out);
    if (!(in.vt & VT_ARRAY) || (in.vt & VT_BYREF) || !in.parray || SafeArrayGetDim(in.parray) != 1)
        return WBEM_E_TYPE_MISMATCH;
    VARTYPE elementVt = in.vt & VT_TYPEMASK;
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(in.parray, 1, &lo);
    SafeArrayGetUBound(in.parray, 1, &hi);
    ULONG count = hi >= lo ? static_cast<ULONG>(int64_t{hi} - lo + 1) : 0;
    PropertyDef element = p;
    element.type = Scalar(p.type);
    SAFEARRAY* psa = SafeArrayCreateVector(CanonicalVt(element.type), 0, count);
    if (!psa) return WBEM_E_OUT_OF_MEMORY;
    for (ULONG i = 0; i < count; ++i) {
        VARIANT e, c;
        HRESULT hr = ArrayElement(in.parray, elementVt, static_cast<LONG>(lo + static_cast<LONG>(i)), e);
        if (SUCCEEDED(hr)) hr = ScalarToCanonical(element, e, c);
        VariantClear(&e);
        if (SUCCEEDED(hr)) hr = PutArrayElement(psa, static_cast<LONG>(i), c);
        VariantClear(&c);
        if (FAILED(hr)) {
            SafeArrayDestroy(psa);
            return hr == WBEM_E_OUT_OF_MEMORY ? hr : WBEM_E_TYPE_MISMATCH;
        }
    }
    out.vt = VT_ARRAY | CanonicalVt(element.type);
    out.parray = psa;
    return S_OK;
}

}  // namespace

std::vector<PropertyDef> ParseProperties(std::string_view list) {
    std::vector<PropertyDef> out;
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = Trim(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (item.empty()) continue;
        std::vector<std::string_view> words;
        while (!item.empty()) {
            size_t space = item.find(' ');
            words.push_back(item.substr(0, space));
            item = space == std::string_view::npos ? std::string_view() : Trim(item.substr(space + 1));
        }
        if (words.size() < 2 || words.size() > 3 || (words.size() == 3 && words[2] != "key"))
            throw std::invalid_argument("bad property list entry: " + std::string(words.empty() ? "" : words[0]));
        PropertyDef p;
        p.name = words[0];
        p.key = words.size() == 3;
        std::string_view type = words[1];
        if (type.ends_with("[]")) {
            p.type |= CIM_FLAG_ARRAY;
            type.remove_suffix(2);
        }
        if (type.starts_with("object:")) {
            p.objectClass = type.substr(7);
            type = "object";
        }
        bool known = false;
        for (const TypeName& t : kTypes) {
            if (type == t.name) {
                p.type = (p.type & CIM_FLAG_ARRAY) | t.type;
                known = true;
            }
        }
        if (!known) throw std::invalid_argument("unknown property type: " + std::string(type));
        out.push_back(std::move(p));
    }
    return out;
}

int ClassDef::find(std::string_view property) const {
    for (size_t i = 0; i < properties.size(); ++i)
        if (IEquals(properties[i].name, property)) return static_cast<int>(i);
    return -1;
}

const MethodDef* ClassDef::method(std::string_view m) const {
    for (const MethodDef& d : methods)
        if (IEquals(d.name, m)) return &d;
    return nullptr;
}

ClassPtr MakeClass(std::string ns, std::string name, std::string_view properties, std::vector<MethodDef> methods) {
    auto def = std::make_shared<ClassDef>();
    def->ns = std::move(ns);
    def->name = std::move(name);
    def->properties = ParseProperties(properties);
    def->methods = std::move(methods);
    return def;
}

VARTYPE CanonicalVt(CIMTYPE type) {
    switch (Scalar(type)) {
        case CIM_UINT8: return VT_UI1;
        case CIM_SINT8: case CIM_SINT16: case CIM_CHAR16: return VT_I2;
        case CIM_UINT16: case CIM_UINT32: case CIM_SINT32: return VT_I4;
        case CIM_REAL32: return VT_R4;
        case CIM_REAL64: return VT_R8;
        case CIM_BOOLEAN: return VT_BOOL;
        case CIM_OBJECT: return VT_UNKNOWN;
        default: return VT_BSTR;  // strings, dates, references and 64-bit numbers
    }
}

HRESULT ToCanonical(const PropertyDef& property, const VARIANT& in, VARIANT& out) {
    VariantInit(&out);
    if (in.vt == VT_NULL || in.vt == VT_EMPTY) {
        out.vt = VT_NULL;
        return S_OK;
    }
    if (property.type & CIM_FLAG_ARRAY) return ArrayToCanonical(property, in, out);
    if (in.vt & VT_ARRAY) return WBEM_E_TYPE_MISMATCH;
    return ScalarToCanonical(property, in, out);
}

// --- JSON <-> values ------------------------------------------------------------------------------

namespace {

uint64_t Magnitude(const json& v, bool& negative) {
    negative = false;
    if (v.is_number_integer() && v.get<int64_t>() < 0 && !v.is_number_unsigned()) {
        negative = true;
        return uint64_t(0) - static_cast<uint64_t>(v.get<int64_t>());
    }
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (!s.empty() && s[0] == '-') {
            negative = true;
            return winplat::JsonUnsigned(json(s.substr(1)));
        }
    }
    if (!v.is_number_integer() && !v.is_number_unsigned() && !v.is_string() && !v.is_boolean())
        throw std::invalid_argument("not an integer: " + v.dump());
    return winplat::JsonUnsigned(v);
}

// "21:00:f4:..." or "2100f4..." as bytes.
std::vector<uint8_t> HexBytes(const std::string& text) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text)
        if (c != ':' && c != '-' && c != ' ') digits += c;
    if (digits.size() % 2) throw std::invalid_argument("odd hex text: " + text);
    for (size_t i = 0; i < digits.size(); i += 2) {
        size_t used = 0;
        unsigned long b = std::stoul(digits.substr(i, 2), &used, 16);
        if (used != 2) throw std::invalid_argument("not hex: " + text);
        out.push_back(static_cast<uint8_t>(b));
    }
    return out;
}

void ThrowIfFailed(HRESULT hr, const PropertyDef& p, const json& v) {
    if (FAILED(hr)) throw std::invalid_argument("value of " + p.name + " does not fit: " + v.dump());
}

}  // namespace

static VARIANT ScalarFromJson(const Catalog& catalog, const ClassDef& owner, const PropertyDef& p, const json& v) {
    CIMTYPE t = Scalar(p.type);
    VARIANT out;
    VariantInit(&out);
    if (v.is_null()) {
        out.vt = VT_NULL;
        return out;
    }
    if (IsIntegerCim(t)) {
        bool negative = false;
        uint64_t magnitude = Magnitude(v, negative);
        ThrowIfFailed(StoreCanonical(t, negative, magnitude, out), p, v);
        return out;
    }
    switch (t) {
        case CIM_BOOLEAN:
            if (!v.is_boolean()) throw std::invalid_argument(p.name + " is not a boolean");
            out.vt = VT_BOOL;
            out.boolVal = v.get<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
            return out;
        case CIM_REAL32: case CIM_REAL64:
            if (!v.is_number()) throw std::invalid_argument(p.name + " is not a number");
            out.vt = CanonicalVt(t);
            if (t == CIM_REAL32) out.fltVal = v.get<float>();
            else out.dblVal = v.get<double>();
            return out;
        case CIM_OBJECT: {
            if (!v.is_object()) throw std::invalid_argument(p.name + " is not an object");
            const ClassEntry* e = catalog.find(owner.ns, p.objectClass);
            if (!e) throw std::invalid_argument("unknown embedded class " + p.objectClass);
            out.vt = VT_UNKNOWN;
            out.punkVal = catalog.build(*e->def, v, true);
            return out;
        }
        default: {
            std::u16string text = ToUtf16(v.is_string() ? v.get<std::string>() : v.dump());
            out.vt = VT_BSTR;
            out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (!out.bstrVal) throw std::bad_alloc();
            return out;
        }
    }
}

static VARIANT FromJson(const Catalog& catalog, const ClassDef& owner, const PropertyDef& p, const json& v) {
    if (!(p.type & CIM_FLAG_ARRAY) || v.is_null()) return ScalarFromJson(catalog, owner, p, v);
    json items = v;
    CIMTYPE t = Scalar(p.type);
    if (v.is_string() && t == CIM_UINT8) {
        items = HexBytes(v.get<std::string>());
    } else if (v.is_string() && (t == CIM_UINT16 || t == CIM_CHAR16)) {
        items = json::array();
        for (char16_t c : ToUtf16(v.get<std::string>())) items.push_back(uint32_t{c});
    }
    if (!items.is_array()) throw std::invalid_argument(p.name + " is not an array");
    PropertyDef element = p;
    element.type = t;
    SAFEARRAY* psa = SafeArrayCreateVector(CanonicalVt(t), 0, static_cast<ULONG>(items.size()));
    if (!psa) throw std::bad_alloc();
    for (size_t i = 0; i < items.size(); ++i) {
        VARIANT e;
        try {
            e = ScalarFromJson(catalog, owner, element, items[i]);
        } catch (...) {
            SafeArrayDestroy(psa);
            throw;
        }
        HRESULT hr = e.vt == VT_NULL ? S_OK : PutArrayElement(psa, static_cast<LONG>(i), e);
        VariantClear(&e);
        if (FAILED(hr)) {
            SafeArrayDestroy(psa);
            throw std::bad_alloc();
        }
    }
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_ARRAY | CanonicalVt(t);
    out.parray = psa;
    return out;
}

Object* Catalog::build(const ClassDef& def, const json& properties, bool instance) const {
    const ClassEntry* entry = find(def.ns, def.name);
    ClassPtr ptr = entry ? entry->def : std::make_shared<ClassDef>(def);
    Object* object = Object::Create(ptr, instance, server_);
    try {
        if (!properties.is_object()) throw std::invalid_argument(def.name + ": an instance is not an object");
        for (const auto& [name, value] : properties.items()) {
            int index = def.find(name);
            if (index < 0) throw std::invalid_argument(def.name + " has no property " + name);
            VARIANT v = FromJson(*this, def, def.properties[static_cast<size_t>(index)], value);
            object->adopt(static_cast<size_t>(index), v);
        }
    } catch (...) {
        object->Release();
        throw;
    }
    return object;
}

json ValueToJson(const PropertyDef& p, const VARIANT& value) {
    if (value.vt == VT_NULL || value.vt == VT_EMPTY) return nullptr;
    CIMTYPE t = Scalar(p.type);
    if (value.vt & VT_ARRAY) {
        json out = json::array();
        LONG lo = 0, hi = -1;
        SafeArrayGetLBound(value.parray, 1, &lo);
        SafeArrayGetUBound(value.parray, 1, &hi);
        PropertyDef element = p;
        element.type = t;
        for (LONG i = lo; i <= hi; ++i) {
            VARIANT e;
            if (FAILED(ArrayElement(value.parray, value.vt & VT_TYPEMASK, i, e))) break;
            out.push_back(ValueToJson(element, e));
            VariantClear(&e);
        }
        return out;
    }
    switch (value.vt) {
        case VT_UI1: return value.bVal;
        case VT_I2: return value.iVal;
        case VT_I4: return t == CIM_UINT32 || t == CIM_UINT16 ? json(static_cast<uint32_t>(value.lVal)) : json(value.lVal);
        case VT_BOOL: return value.boolVal != VARIANT_FALSE;
        case VT_R4: return value.fltVal;
        case VT_R8: return value.dblVal;
        case VT_BSTR: {
            std::string text = ToUtf8(value.bstrVal);
            if (t == CIM_UINT64) return winplat::JsonUnsigned(json(text));
            if (t == CIM_SINT64) return std::stoll(text);
            return text;
        }
        case VT_UNKNOWN: {
            json out = json::object();
            auto* object = dynamic_cast<Object*>(static_cast<IWbemClassObject*>(value.punkVal));
            if (!object) return nullptr;
            for (size_t i = 0; i < object->def().properties.size(); ++i)
                out[object->def().properties[i].name] = ValueToJson(object->def().properties[i], object->value(i));
            return out;
        }
        default: return nullptr;
    }
}

InstanceCache::~InstanceCache() { drop(); }

void InstanceCache::keep(std::vector<Object*> objects, int made, StateToken state) {
    drop();
    prototypes = std::move(objects);
    token = std::move(state);
    built = true;
    uncounted = made;
    for (int i = 0; i < made; ++i) ObjectDestroyed();
}

void InstanceCache::drop() {
    for (; uncounted > 0; --uncounted) ObjectCreated();
    for (Object* o : prototypes) o->Release();
    prototypes.clear();
    byKeys.clear();
    keysIndexed = false;
    built = false;
}

// --- objects --------------------------------------------------------------------------------------

Object* Object::Create(ClassPtr def, bool instance, std::string server) {
    return new Object(std::move(def), instance, std::move(server));
}

Object::Values::Values(size_t count) : items(count) {
    for (VARIANT& v : items) {
        VariantInit(&v);
        v.vt = VT_NULL;
    }
}

Object::Values::Values(const Values& other) : items(other.items.size()) {
    for (size_t i = 0; i < items.size(); ++i) {
        VariantInit(&items[i]);
        VariantCopy(&items[i], &other.items[i]);
    }
}

Object::Values::~Values() {
    for (VARIANT& v : items) VariantClear(&v);
}

Object::Values& Object::own() {
    if (shared_.exchange(false)) values_ = std::make_shared<Values>(*values_);
    return *values_;
}

Object::Object(ClassPtr def, bool instance, std::string server)
    : ComObject(IID_IWbemClassObject),
      def_(std::move(def)),
      instance_(instance),
      server_(std::move(server)),
      values_(std::make_shared<Values>(def_->properties.size())) {}

Object::~Object() = default;

void Object::adopt(size_t index, VARIANT& value) {
    VARIANT& slot = own().items[index];
    VariantClear(&slot);
    slot = value;
    VariantInit(&value);
}

namespace {

// Key values in an object path: texts quoted with \ before " and \, numbers bare.
std::string PathValue(const PropertyDef& p, const VARIANT& v) {
    json j = ValueToJson(p, v);
    if (!j.is_string()) return j.is_null() ? std::string("NULL") : j.dump();
    std::string out = "\"";
    for (char c : j.get<std::string>()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

VARIANT TextValue(const std::string& text) {
    VARIANT v;
    VariantInit(&v);
    std::u16string wide = ToUtf16(text);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return v;
}

}  // namespace

std::string Object::relpath() const {
    if (!instance_) return def_->name;
    std::string keys;
    for (size_t i = 0; i < def_->properties.size(); ++i) {
        if (!def_->properties[i].key) continue;
        if (!keys.empty()) keys += ",";
        keys += def_->properties[i].name + "=" + PathValue(def_->properties[i], values_->items[i]);
    }
    return def_->name + (keys.empty() ? std::string("=@") : "." + keys);
}

std::string Object::path() const { return "\\\\" + server_ + "\\" + def_->ns + ":" + relpath(); }

HRESULT Object::systemProperty(std::string_view name, VARIANT* out) const {
    VariantInit(out);
    bool parameters = def_->name == "__PARAMETERS";
    if (IEquals(name, "__CLASS")) *out = TextValue(def_->name);
    else if (IEquals(name, "__RELPATH")) {
        if (parameters) out->vt = VT_NULL;
        else *out = TextValue(relpath());
    } else if (IEquals(name, "__PATH")) {
        if (parameters) out->vt = VT_NULL;
        else *out = TextValue(path());
    } else if (IEquals(name, "__NAMESPACE")) *out = TextValue(def_->ns);
    else if (IEquals(name, "__SERVER")) *out = TextValue(server_);
    else if (IEquals(name, "__GENUS")) {
        out->vt = VT_I4;
        out->lVal = instance_ ? WBEM_GENUS_INSTANCE : WBEM_GENUS_CLASS;
    } else if (IEquals(name, "__PROPERTY_COUNT")) {
        out->vt = VT_I4;
        out->lVal = static_cast<LONG>(def_->properties.size());
    } else {
        return WBEM_E_NOT_FOUND;
    }
    if (out->vt == VT_BSTR && !out->bstrVal) return WBEM_E_OUT_OF_MEMORY;
    return S_OK;
}

HRESULT Object::Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) {
    (void)lFlags;
    if (!wszName) return WBEM_E_INVALID_PARAMETER;
    std::string name = ToUtf8(wszName);
    if (name.starts_with("__")) {
        VARIANT v;
        HRESULT hr = systemProperty(name, &v);
        if (FAILED(hr)) return hr;
        if (pType) *pType = v.vt == VT_I4 ? CIM_SINT32 : CIM_STRING;
        if (plFlavor) *plFlavor = WBEM_FLAVOR_ORIGIN_SYSTEM;
        if (pVal) *pVal = v;
        else VariantClear(&v);
        return S_OK;
    }
    int index = def_->find(name);
    if (index < 0) return WBEM_E_NOT_FOUND;
    if (pType) *pType = def_->properties[static_cast<size_t>(index)].type;
    if (plFlavor) *plFlavor = WBEM_FLAVOR_ORIGIN_LOCAL;
    if (pVal) {
        VariantInit(pVal);
        HRESULT hr = VariantCopy(pVal, &values_->items[static_cast<size_t>(index)]);
        if (FAILED(hr)) return WBEM_E_OUT_OF_MEMORY;
    }
    return S_OK;
}

HRESULT Object::Put(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE Type) {
    (void)Type;
    std::string name = ToUtf8(wszName);
    json args = {{"class", def_->name}, {"property", name}, {"flags", lFlags},
                 {"vt", pVal ? pVal->vt : VARTYPE{VT_EMPTY}}};
    return Dispatch("Put", name, std::move(args), [&]() -> HRESULT {
        if (!wszName) return WBEM_E_INVALID_PARAMETER;
        if (name.starts_with("__")) return WBEM_E_READ_ONLY;
        int index = def_->find(name);
        if (index < 0) return WBEM_E_NOT_FOUND;
        VARIANT null;
        VariantInit(&null);
        null.vt = VT_NULL;
        VARIANT canonical;
        HRESULT hr = ToCanonical(def_->properties[static_cast<size_t>(index)], pVal ? *pVal : null, canonical);
        if (FAILED(hr)) return hr;
        adopt(static_cast<size_t>(index), canonical);
        return S_OK;
    });
}

HRESULT Object::GetMethod(LPCWSTR wszName, LONG lFlags, IWbemClassObject** ppInSignature,
                          IWbemClassObject** ppOutSignature) {
    (void)lFlags;
    if (ppInSignature) *ppInSignature = nullptr;
    if (ppOutSignature) *ppOutSignature = nullptr;
    if (!wszName) return WBEM_E_INVALID_PARAMETER;
    if (instance_) return WBEM_E_ILLEGAL_OPERATION;
    const MethodDef* m = def_->method(ToUtf8(wszName));
    if (!m) return WBEM_E_NOT_FOUND;
    auto signature = [&](const std::vector<PropertyDef>& params) {
        auto def = std::make_shared<ClassDef>();
        def->ns = def_->ns;
        def->name = "__PARAMETERS";
        def->properties = params;
        return Object::Create(def, false, server_);
    };
    if (ppInSignature && !m->in.empty()) *ppInSignature = signature(m->in);
    if (ppOutSignature) *ppOutSignature = signature(m->out);
    return S_OK;
}

HRESULT Object::SpawnInstance(LONG lFlags, IWbemClassObject** ppNewInstance) {
    if (ppNewInstance) *ppNewInstance = nullptr;
    return Dispatch("SpawnInstance", def_->name, json{{"class", def_->name}, {"flags", lFlags}}, [&]() -> HRESULT {
        if (!ppNewInstance) return WBEM_E_INVALID_PARAMETER;
        if (instance_) return WBEM_E_INVALID_OPERATION;
        *ppNewInstance = Object::Create(def_, true, server_);
        return S_OK;
    });
}

HRESULT Object::Clone(IWbemClassObject** ppCopy) {
    if (!ppCopy) return WBEM_E_INVALID_PARAMETER;
    Object* copy = Object::Create(def_, instance_, server_);
    copy->values_ = values_;
    shared_ = true;
    copy->shared_ = true;
    *ppCopy = copy;
    return S_OK;
}

HRESULT Object::BeginEnumeration(LONG lEnumFlags) {
    (void)lEnumFlags;
    enumPos_ = 0;
    return S_OK;
}

HRESULT Object::Next(LONG lFlags, BSTR* strName, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) {
    (void)lFlags;
    if (!enumPos_) return WBEM_E_UNEXPECTED;
    if (*enumPos_ >= values_->items.size()) return WBEM_S_NO_MORE_DATA;
    size_t i = (*enumPos_)++;
    const PropertyDef& p = def_->properties[i];
    if (strName) {
        std::u16string wide = ToUtf16(p.name);
        *strName = SysAllocString(wide.c_str());
    }
    if (pType) *pType = p.type;
    if (plFlavor) *plFlavor = WBEM_FLAVOR_ORIGIN_LOCAL;
    if (pVal) {
        VariantInit(pVal);
        VariantCopy(pVal, &values_->items[i]);
    }
    return S_OK;
}

HRESULT Object::EndEnumeration() {
    enumPos_.reset();
    return S_OK;
}

}  // namespace wbemsim::detail
