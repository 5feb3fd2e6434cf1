// Helpers of the management-instrumentation tests: owned references, BSTRs and VARIANTs, a
// connection made the way the product makes it, and property reads decoded to JSON.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wbemplat/wbem.h"
#include "wbemsim.hpp"
#include "winplat/machine.hpp"

namespace wbemtest {

using json = nlohmann::json;

// Wraps COM references, strings and VARIANTs in owning types, so a failed ASSERT that leaves a
// test early still releases them. A Wmi opens the connection; its Query and Instances get an
// enumerator and let Drain turn it into a vector of owned objects. Prop and Value then read a
// property of such an object and pass it through Decode to get JSON that tests can compare. A Ref
// takes over an existing reference without adding one, and it can be moved but not copied, so one
// reference is released once.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    // The swap hands the old pointer to o, which releases it when it is destroyed. Assigning an
    // empty temporary therefore releases the held object at the end of the statement, which the
    // destructor of Wmi relies on.
    Ref& operator=(Ref&& o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() {
        if (p_) p_->Release();
    }
    // For output parameters. It does not release what is already held, so use it on an empty Ref.
    T** out() { return &p_; }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

class Bstr {
public:
    // The length is passed along, so the text needs no terminator and keeps embedded zeros.
    explicit Bstr(std::u16string_view text) : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { SysFreeString(s_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    // Lends the string for a call; the Bstr still frees it.
    operator BSTR() const { return s_; }

private:
    BSTR s_;
};

// Clears whatever v holds at the end of its life, be it a string, an array or a reference. Copying
// is disabled because a plain copy of the struct would free the same content twice.
struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    ~Variant() { VariantClear(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

inline std::u16string U16(std::string_view s) { return winplat::Utf8ToUtf16(s); }
inline std::string U8(const char16_t* s) { return s ? winplat::Utf16ToUtf8(s) : std::string(); }

// A value as JSON: numbers, texts, null, arrays of numbers or texts; embedded objects as
// {"objects": count}.
inline json Decode(const VARIANT& v) {
    // Null and empty both decode to JSON null; compare the "vt" from Prop to tell them apart.
    if (v.vt == VT_NULL || v.vt == VT_EMPTY) return nullptr;
    if (v.vt & VT_ARRAY) {
        VARTYPE elementVt = v.vt & VT_TYPEMASK;
        // With hi starting below lo, the loop does not run if the bounds cannot be read.
        LONG lo = 0, hi = -1;
        SafeArrayGetLBound(v.parray, 1, &lo);
        SafeArrayGetUBound(v.parray, 1, &hi);
        // Objects are only counted, so no reference is taken that would need a release. Bounds 0
        // and 2 give 3.
        if (elementVt == VT_UNKNOWN) return {{"objects", hi - lo + 1}};
        json out = json::array();
        for (LONG i = lo; i <= hi; ++i) {
            if (elementVt == VT_BSTR) {
                BSTR s = nullptr;
                SafeArrayGetElement(v.parray, &i, &s);
                out.push_back(U8(s));
                // SafeArrayGetElement returned a copy of the string, which belongs to this loop.
                SysFreeString(s);
            } else if (elementVt == VT_UI1) {
                BYTE b = 0;
                SafeArrayGetElement(v.parray, &i, &b);
                out.push_back(b);
            } else if (elementVt == VT_I4) {
                LONG l = 0;
                SafeArrayGetElement(v.parray, &i, &l);
                out.push_back(l);
            }
        }
        return out;
    }
    switch (v.vt) {
        case VT_I4: return v.lVal;
        case VT_UI1: return v.bVal;
        case VT_I2: return v.iVal;
        // VARIANT_TRUE is -1, not 1, so the test is against VARIANT_FALSE.
        case VT_BOOL: return v.boolVal != VARIANT_FALSE;
        case VT_BSTR: return U8(v.bstrVal);
        // Other types become text, for example "vt 19" for VT_UI4, so a comparison fails with the
        // type in view.
        default: return "vt " + std::to_string(v.vt);
    }
}

// {"vt": type, "value": decoded} of a property, or {"hr": status} when Get fails.
inline json Prop(IWbemClassObject* o, std::string_view name) {
    Variant v;
    HRESULT hr = o->Get(U16(name).c_str(), 0, &v.v, nullptr, nullptr);
    if (FAILED(hr)) return {{"hr", hr}};
    return {{"vt", v.v.vt}, {"value", Decode(v.v)}};
}
// When Get fails there is no "value" entry and the result is null, the same as for a null
// property. Use Prop where the difference matters.
inline json Value(IWbemClassObject* o, std::string_view name) { return Prop(o, name)["value"]; }

// Element i of an embedded-object array property.
inline Ref<IWbemClassObject> Element(IWbemClassObject* o, std::string_view name, LONG i) {
    Variant v;
    Ref<IWbemClassObject> out;
    if (FAILED(o->Get(U16(name).c_str(), 0, &v.v, nullptr, nullptr)) || v.v.vt != (VT_ARRAY | VT_UNKNOWN)) return out;
    IUnknown* unk = nullptr;
    if (FAILED(SafeArrayGetElement(v.v.parray, &i, &unk)) || !unk) return out;
    unk->QueryInterface(IID_IWbemClassObject, reinterpret_cast<void**>(out.out()));
    // QueryInterface took its own reference for out, so the one from SafeArrayGetElement is given
    // back here.
    unk->Release();
    return out;
}

// Walks an enumerator one object at a time, as the product does.
inline std::vector<Ref<IWbemClassObject>> Drain(IEnumWbemClassObject* e) {
    std::vector<Ref<IWbemClassObject>> out;
    for (;;) {
        IWbemClassObject* o = nullptr;
        ULONG got = 0;
        HRESULT hr = e->Next(WBEM_INFINITE, 1, &o, &got);
        // The end of an enumeration is reported with a success code, so the count has to be tested
        // as well as the status.
        if (got == 0 || FAILED(hr)) break;
        out.emplace_back(o);
    }
    return out;
}

// A connection opened with the product's COM sequence and closed again with it.
class Wmi {
public:
    // On failure services_ stays empty, and Query and Instances dereference it. Check status()
    // first where the connection may be refused.
    explicit Wmi(std::u16string_view ns) {
        CoInitialize(nullptr);
        CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                             nullptr, EOAC_NONE, nullptr);
        hr_ = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<void**>(locator_.out()));
        if (SUCCEEDED(hr_)) {
            Bstr name(ns);
            hr_ = locator_->ConnectServer(name, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services_.out());
        }
    }
    ~Wmi() {
        // Both interfaces must be released before CoUninitialize. Left to the member destructors,
        // they would be released after it.
        services_ = Ref<IWbemServices>();
        locator_ = Ref<IWbemLocator>();
        CoUninitialize();
    }
    HRESULT status() const { return hr_; }
    IWbemServices* operator->() const { return services_.get(); }
    IWbemServices* get() const { return services_.get(); }

    // CreateInstanceEnum(class, WBEM_FLAG_SHALLOW) walked to the end.
    std::vector<Ref<IWbemClassObject>> Instances(std::u16string_view cls, HRESULT* status = nullptr) const {
        Ref<IEnumWbemClassObject> e;
        Bstr name(cls);
        HRESULT hr = services_->CreateInstanceEnum(name, WBEM_FLAG_SHALLOW, nullptr, e.out());
        // This is the status of the call itself. A failure met while walking the enumerator just
        // ends Drain and is not reported.
        if (status) *status = hr;
        return e ? Drain(e.get()) : std::vector<Ref<IWbemClassObject>>();
    }

    std::vector<Ref<IWbemClassObject>> Query(std::u16string_view text, HRESULT* status = nullptr) const {
        Ref<IEnumWbemClassObject> e;
        Bstr language(u"WQL"), query(text);
        HRESULT hr = services_->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                          nullptr, e.out());
        if (status) *status = hr;
        return e ? Drain(e.get()) : std::vector<Ref<IWbemClassObject>>();
    }

private:
    HRESULT hr_ = E_FAIL;
    Ref<IWbemLocator> locator_;
    Ref<IWbemServices> services_;
};

}  // namespace wbemtest
