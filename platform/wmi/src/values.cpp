// BSTR texts, VARIANT values and SAFEARRAY arrays.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "internal.hpp"

namespace {

// --- BSTR: [byte length (u32)] [characters] [0] -------------------------------------------------

constexpr size_t kPrefix = sizeof(uint32_t);

uint32_t* BstrHeader(BSTR s) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(s) - kPrefix); }

// --- SAFEARRAY: the element type is kept in a block around the public header --------------------

struct ArrayBlock {
    VARTYPE vt;
    SAFEARRAY sa;
};

ArrayBlock* BlockOf(SAFEARRAY* psa) {
    return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(psa) - offsetof(ArrayBlock, sa));
}

size_t ElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1: case VT_UI1: return 1;
        case VT_I2: case VT_UI2: case VT_BOOL: return 2;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
        case VT_I8: case VT_UI8: case VT_R8: return 8;
        case VT_BSTR: return sizeof(BSTR);
        case VT_UNKNOWN: case VT_DISPATCH: return sizeof(IUnknown*);
        case VT_VARIANT: return sizeof(VARIANT);
        default: return 0;
    }
}

bool ValidArray(SAFEARRAY* psa) { return psa && psa->cDims == 1; }

HRESULT ElementAt(SAFEARRAY* psa, const LONG* index, char** out) {
    if (!ValidArray(psa) || !index) return E_INVALIDARG;
    int64_t offset = int64_t{*index} - psa->rgsabound[0].lLbound;
    if (offset < 0 || offset >= int64_t{psa->rgsabound[0].cElements}) return DISP_E_BADINDEX;
    *out = static_cast<char*>(psa->pvData) + offset * int64_t{psa->cbElements};
    return S_OK;
}

void ReleaseElement(VARTYPE vt, char* element) {
    switch (vt) {
        case VT_BSTR: {
            BSTR s;
            std::memcpy(&s, element, sizeof s);
            SysFreeString(s);
            break;
        }
        case VT_UNKNOWN: case VT_DISPATCH: {
            IUnknown* unk;
            std::memcpy(&unk, element, sizeof unk);
            if (unk) unk->Release();
            break;
        }
        case VT_VARIANT: VariantClear(reinterpret_cast<VARIANT*>(element)); break;
        default: break;
    }
}

// --- conversions ----------------------------------------------------------------------------------

bool IsIntegerType(VARTYPE vt) {
    switch (vt) {
        case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT:
        case VT_UINT: case VT_I8: case VT_UI8: case VT_BOOL: case VT_ERROR: return true;
        default: return false;
    }
}

// An integer value as a sign and a 64-bit magnitude pair: (negative, value).
struct Integer {
    bool negative = false;
    uint64_t magnitude = 0;
};

Integer ReadInteger(const VARIANT& v) {
    auto s = [](int64_t x) { return Integer{x < 0, x < 0 ? uint64_t(0) - uint64_t(x) : uint64_t(x)}; };
    switch (v.vt) {
        case VT_I1: return s(v.cVal);
        case VT_UI1: return {false, v.bVal};
        case VT_I2: return s(v.iVal);
        case VT_UI2: return {false, v.uiVal};
        case VT_I4: case VT_INT: case VT_ERROR: return s(v.lVal);
        case VT_UI4: case VT_UINT: return {false, v.ulVal};
        case VT_I8: return s(v.llVal);
        case VT_UI8: return {false, v.ullVal};
        case VT_BOOL: return s(v.boolVal);
        default: return {};
    }
}

HRESULT ParseInteger(std::u16string_view text, Integer& out) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    size_t end = text.size();
    while (end > i && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    out = {};
    if (i < end && (text[i] == u'-' || text[i] == u'+')) out.negative = text[i++] == u'-';
    if (i == end) return DISP_E_TYPEMISMATCH;
    for (; i < end; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return DISP_E_TYPEMISMATCH;
        uint64_t digit = text[i] - u'0';
        if (out.magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) return DISP_E_OVERFLOW;
        out.magnitude = out.magnitude * 10 + digit;
    }
    if (out.magnitude == 0) out.negative = false;
    return S_OK;
}

HRESULT StoreInteger(Integer x, VARTYPE vt, VARIANT& out) {
    int64_t lo;
    uint64_t hi;
    switch (vt) {
        case VT_I1: lo = INT8_MIN, hi = INT8_MAX; break;
        case VT_UI1: lo = 0, hi = UINT8_MAX; break;
        case VT_I2: lo = INT16_MIN, hi = INT16_MAX; break;
        case VT_UI2: lo = 0, hi = UINT16_MAX; break;
        case VT_I4: case VT_INT: lo = INT32_MIN, hi = INT32_MAX; break;
        case VT_UI4: case VT_UINT: lo = 0, hi = UINT32_MAX; break;
        case VT_I8: lo = INT64_MIN, hi = INT64_MAX; break;
        case VT_UI8: lo = 0, hi = UINT64_MAX; break;
        case VT_BOOL:
            out.vt = VT_BOOL;
            out.boolVal = x.magnitude ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        default: return DISP_E_TYPEMISMATCH;
    }
    if (x.negative ? x.magnitude > uint64_t(0) - uint64_t(lo) : x.magnitude > hi) return DISP_E_OVERFLOW;
    int64_t sv = x.negative ? int64_t(uint64_t(0) - x.magnitude) : int64_t(x.magnitude);
    out.vt = vt;
    out.ullVal = 0;
    switch (vt) {
        case VT_I1: out.cVal = static_cast<CHAR>(sv); break;
        case VT_UI1: out.bVal = static_cast<BYTE>(sv); break;
        case VT_I2: out.iVal = static_cast<SHORT>(sv); break;
        case VT_UI2: out.uiVal = static_cast<USHORT>(sv); break;
        case VT_I4: case VT_INT: out.lVal = static_cast<LONG>(sv); break;
        case VT_UI4: case VT_UINT: out.ulVal = static_cast<ULONG>(sv); break;
        case VT_I8: out.llVal = sv; break;
        default: out.ullVal = x.magnitude; break;
    }
    return S_OK;
}

std::u16string IntegerText(Integer x) {
    std::string digits = std::to_string(x.magnitude);
    std::u16string out = x.negative ? u"-" : u"";
    for (char c : digits) out += static_cast<char16_t>(c);
    return out;
}

HRESULT Convert(const VARIANT& src, VARTYPE vt, VARIANT& out) {
    VariantInit(&out);
    if (src.vt == vt) return VariantCopy(&out, &src);
    if (vt == VT_EMPTY) return S_OK;
    if (vt == VT_NULL) {
        out.vt = VT_NULL;
        return S_OK;
    }
    if (src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
    if ((src.vt & (VT_ARRAY | VT_BYREF)) || (vt & (VT_ARRAY | VT_BYREF))) return DISP_E_TYPEMISMATCH;
    bool srcReal = src.vt == VT_R4 || src.vt == VT_R8;
    double real = src.vt == VT_R4 ? src.fltVal : src.vt == VT_R8 ? src.dblVal : 0.0;
    if (vt == VT_BSTR) {
        std::u16string text;
        if (src.vt == VT_EMPTY) text.clear();
        else if (src.vt == VT_BOOL) text = src.boolVal ? u"True" : u"False";
        else if (IsIntegerType(src.vt)) text = IntegerText(ReadInteger(src));
        else if (srcReal) text = wbemsim::detail::ToUtf16(std::to_string(real));
        else return DISP_E_TYPEMISMATCH;
        out.vt = VT_BSTR;
        out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!out.bstrVal) {
            out.vt = VT_EMPTY;
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    if (vt == VT_R4 || vt == VT_R8) {
        if (IsIntegerType(src.vt)) {
            Integer x = ReadInteger(src);
            real = x.negative ? -static_cast<double>(x.magnitude) : static_cast<double>(x.magnitude);
        } else if (src.vt == VT_BSTR) {
            std::string narrow = wbemsim::detail::ToUtf8(src.bstrVal);
            char* end = nullptr;
            errno = 0;
            real = std::strtod(narrow.c_str(), &end);
            if (narrow.empty() || *end != '\0') return DISP_E_TYPEMISMATCH;
            if (errno == ERANGE) return DISP_E_OVERFLOW;
        } else if (src.vt != VT_EMPTY && !srcReal) {
            return DISP_E_TYPEMISMATCH;
        }
        out.vt = vt;
        if (vt == VT_R4) out.fltVal = static_cast<float>(real);
        else out.dblVal = real;
        return S_OK;
    }
    Integer x;
    if (src.vt == VT_EMPTY) {
        x = {};
    } else if (IsIntegerType(src.vt)) {
        x = ReadInteger(src);
    } else if (src.vt == VT_BSTR) {
        HRESULT hr = ParseInteger(src.bstrVal ? std::u16string_view(src.bstrVal) : u"", x);
        if (FAILED(hr)) return hr;
    } else if (srcReal) {
        double r = std::nearbyint(real);
        if (!std::isfinite(r) || std::fabs(r) >= 1.8446744073709552e19) return DISP_E_OVERFLOW;
        x = {r < 0, static_cast<uint64_t>(std::fabs(r))};
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    return StoreInteger(x, vt, out);
}

}  // namespace

extern "C" {

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    if (ui > (std::numeric_limits<uint32_t>::max() - kPrefix) / sizeof(OLECHAR) - 1) return nullptr;
    void* block = std::malloc(kPrefix + (size_t{ui} + 1) * sizeof(OLECHAR));
    if (!block) return nullptr;
    uint32_t bytes = ui * static_cast<uint32_t>(sizeof(OLECHAR));
    std::memcpy(block, &bytes, kPrefix);
    BSTR s = reinterpret_cast<BSTR>(static_cast<char*>(block) + kPrefix);
    if (strIn) std::memcpy(s, strIn, size_t{ui} * sizeof(OLECHAR));
    else std::memset(s, 0, size_t{ui} * sizeof(OLECHAR));
    s[ui] = 0;
    return s;
}

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    size_t n = std::char_traits<char16_t>::length(psz);
    if (n > std::numeric_limits<UINT>::max()) return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(n));
}

void SysFreeString(BSTR bstrString) {
    if (bstrString) std::free(BstrHeader(bstrString));
}

UINT SysStringLen(BSTR pbstr) {
    if (!pbstr) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, BstrHeader(pbstr), kPrefix);
    return bytes / sizeof(OLECHAR);
}

void VariantInit(VARIANTARG* pvarg) {
    if (!pvarg) return;
    std::memset(pvarg, 0, sizeof *pvarg);
    pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
    if (!pvarg) return E_INVALIDARG;
    VARTYPE vt = pvarg->vt;
    if (vt & VT_BYREF) {
        // the value belongs to someone else
    } else if (vt & VT_ARRAY) {
        HRESULT hr = SafeArrayDestroy(pvarg->parray);
        if (FAILED(hr)) return hr;
    } else if (vt == VT_BSTR) {
        SysFreeString(pvarg->bstrVal);
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        if (pvarg->punkVal) pvarg->punkVal->Release();
    }
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    if (pvargDest == pvargSrc) return S_OK;
    VARIANT copy;
    VariantInit(&copy);
    copy = *pvargSrc;
    VARTYPE vt = pvargSrc->vt;
    if ((vt & VT_ARRAY) && !(vt & VT_BYREF)) {
        copy.parray = nullptr;
        if (pvargSrc->parray) {
            HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
            if (FAILED(hr)) return hr;
        }
    } else if (vt == VT_BSTR && pvargSrc->bstrVal) {
        copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && pvargSrc->punkVal) {
        pvargSrc->punkVal->AddRef();
    }
    VariantClear(pvargDest);
    *pvargDest = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
    (void)wFlags;
    if (!pvargDest || !pvarSrc) return E_INVALIDARG;
    VARIANT converted;
    HRESULT hr = Convert(*pvarSrc, vt, converted);
    if (FAILED(hr)) return hr;
    VariantClear(pvargDest);
    *pvargDest = converted;
    return S_OK;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    if (cDims != 1 || !rgsabound) return nullptr;
    return SafeArrayCreateVector(vt, rgsabound[0].lLbound, rgsabound[0].cElements);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    size_t size = ElementSize(vt);
    if (size == 0) return nullptr;
    if (cElements > std::numeric_limits<size_t>::max() / size / 2) return nullptr;
    auto* block = new (std::nothrow) ArrayBlock{};
    if (!block) return nullptr;
    block->vt = vt;
    SAFEARRAY& sa = block->sa;
    sa.cDims = 1;
    sa.cbElements = static_cast<ULONG>(size);
    sa.rgsabound[0] = {cElements, lLbound};
    sa.pvData = std::calloc(cElements ? cElements : 1, size);
    if (!sa.pvData) {
        delete block;
        return nullptr;
    }
    if (vt == VT_VARIANT)
        for (ULONG i = 0; i < cElements; ++i) VariantInit(static_cast<VARIANT*>(sa.pvData) + i);
    return &sa;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    ArrayBlock* block = BlockOf(psa);
    char* data = static_cast<char*>(psa->pvData);
    for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i) ReleaseElement(block->vt, data + size_t{i} * psa->cbElements);
    std::free(psa->pvData);
    delete block;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt) return E_INVALIDARG;
    *pvt = BlockOf(psa)->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!ValidArray(psa) || !plLbound) return E_INVALIDARG;
    if (nDim != 1) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!ValidArray(psa) || !plUbound) return E_INVALIDARG;
    if (nDim != 1) return DISP_E_BADINDEX;
    *plUbound = static_cast<LONG>(int64_t{psa->rgsabound[0].lLbound} + psa->rgsabound[0].cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    char* element = nullptr;
    HRESULT hr = ElementAt(psa, rgIndices, &element);
    if (FAILED(hr)) return hr;
    if (!pv) return E_INVALIDARG;
    switch (BlockOf(psa)->vt) {
        case VT_BSTR: {
            BSTR s;
            std::memcpy(&s, element, sizeof s);
            BSTR copy = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
            if (s && !copy) return E_OUTOFMEMORY;
            std::memcpy(pv, &copy, sizeof copy);
            return S_OK;
        }
        case VT_UNKNOWN: case VT_DISPATCH: {
            IUnknown* unk;
            std::memcpy(&unk, element, sizeof unk);
            if (unk) unk->AddRef();
            std::memcpy(pv, &unk, sizeof unk);
            return S_OK;
        }
        case VT_VARIANT: {
            auto* out = static_cast<VARIANT*>(pv);
            VariantInit(out);
            return VariantCopy(out, reinterpret_cast<VARIANT*>(element));
        }
        default: std::memcpy(pv, element, psa->cbElements); return S_OK;
    }
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    char* element = nullptr;
    HRESULT hr = ElementAt(psa, rgIndices, &element);
    if (FAILED(hr)) return hr;
    VARTYPE vt = BlockOf(psa)->vt;
    switch (vt) {
        case VT_BSTR: {
            auto s = static_cast<BSTR>(pv);
            BSTR copy = s ? SysAllocStringLen(s, static_cast<UINT>(std::char_traits<char16_t>::length(s))) : nullptr;
            if (s && !copy) return E_OUTOFMEMORY;
            ReleaseElement(vt, element);
            std::memcpy(element, &copy, sizeof copy);
            return S_OK;
        }
        case VT_UNKNOWN: case VT_DISPATCH: {
            auto* unk = static_cast<IUnknown*>(pv);
            if (unk) unk->AddRef();
            ReleaseElement(vt, element);
            std::memcpy(element, &unk, sizeof unk);
            return S_OK;
        }
        case VT_VARIANT:
            if (!pv) return E_INVALIDARG;
            return VariantCopy(reinterpret_cast<VARIANT*>(element), static_cast<VARIANT*>(pv));
        default:
            if (!pv) return E_INVALIDARG;
            std::memcpy(element, pv, psa->cbElements);
            return S_OK;
    }
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData) return E_INVALIDARG;
    ++psa->cLocks;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa) return S_OK;
    if (!ValidArray(psa)) return E_INVALIDARG;
    VARTYPE vt = BlockOf(psa)->vt;
    SAFEARRAY* copy = SafeArrayCreateVector(vt, psa->rgsabound[0].lLbound, psa->rgsabound[0].cElements);
    if (!copy) return E_OUTOFMEMORY;
    for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i) {
        LONG index = static_cast<LONG>(psa->rgsabound[0].lLbound + static_cast<LONG>(i));
        char* element = static_cast<char*>(psa->pvData) + size_t{i} * psa->cbElements;
        void* value = element;
        if (vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH) std::memcpy(&value, element, sizeof value);
        HRESULT hr = SafeArrayPutElement(copy, &index, value);
        if (FAILED(hr)) {
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

}  // extern "C"
