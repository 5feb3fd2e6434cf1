// BSTR, VARIANT conversion and SAFEARRAY behaviour the readers and writers rely on.
#include <cstring>

#include "wbem_test.hpp"

namespace {

using namespace wbemtest;

// Calls the string, VARIANT and SAFEARRAY functions directly, with no machine or connection behind
// them. Conversions run from a table through one parameterized body, while strings and arrays have
// plain tests of their own. Ownership sets the order of calls: a test frees what it allocates or
// gets out of an array, until it hands an array to a Variant, which then frees it.
TEST(Bstr, KeepsItsLengthAndEmbeddedZeros) {
    const char16_t text[] = u"ab\0cd";
    BSTR s = SysAllocStringLen(text, 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 5u);
    EXPECT_EQ(s[5], 0);
    EXPECT_EQ(std::u16string(s, 5), std::u16string(text, 5));
    SysFreeString(s);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
}

// One conversion and its expected outcome. The source type decides whether text or number is read.
struct ChangeCase {
    const char* name;
    VARTYPE from;
    const char16_t* text;  // for VT_BSTR sources
    LONG number;           // for VT_I4 sources
    VARTYPE to;
    HRESULT want;
    uint64_t value;  // the converted value's bits, when it succeeds
};

// Without this overload gtest would print a failing parameter as raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangeType : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeType, ConvertsOrRefuses) {
    const ChangeCase& c = GetParam();
    Variant src, dst;
    src.v.vt = c.from;
    // src owns this string and frees it in its destructor.
    if (c.from == VT_BSTR) src.v.bstrVal = SysAllocString(c.text);
    else src.v.lVal = c.number;
    ASSERT_EQ(VariantChangeType(&dst.v, &src.v, 0, c.to), c.want);
    if (FAILED(c.want)) {
        // A refused conversion must leave the destination as it was, still empty.
        EXPECT_EQ(dst.v.vt, VT_EMPTY);
        return;
    }
    EXPECT_EQ(dst.v.vt, c.to);
    if (c.to == VT_BSTR) {
        // The bits are read as signed, so the row for -7 compares with "-7" and not with
        // 18446744073709551609.
        EXPECT_EQ(U8(dst.v.bstrVal), std::to_string(static_cast<int64_t>(c.value)));
    } else if (c.to == VT_UI8) {
        EXPECT_EQ(dst.v.ullVal, c.value);
    }
}

// Limits come in pairs: 18446744073709551615 still fits VT_UI8 and one more overflows. A negative
// number counts as overflow, but empty text is a type mismatch and not zero.
const ChangeCase kChangeCases[] = {
    {"Uint64Text", VT_BSTR, u"18446744073709551615", 0, VT_UI8, S_OK, UINT64_MAX},
    {"SizeText", VT_BSTR, u"1099511627776", 0, VT_UI8, S_OK, 1099511627776ull},
    {"Blanks", VT_BSTR, u" 42 ", 0, VT_UI8, S_OK, 42},
    {"TooBig", VT_BSTR, u"18446744073709551616", 0, VT_UI8, DISP_E_OVERFLOW, 0},
    {"Negative", VT_BSTR, u"-1", 0, VT_UI8, DISP_E_OVERFLOW, 0},
    {"NotANumber", VT_BSTR, u"12a", 0, VT_UI8, DISP_E_TYPEMISMATCH, 0},
    {"Empty", VT_BSTR, u"", 0, VT_UI8, DISP_E_TYPEMISMATCH, 0},
    {"Null", VT_NULL, nullptr, 0, VT_UI8, DISP_E_TYPEMISMATCH, 0},
    {"NumberToText", VT_I4, nullptr, -7, VT_BSTR, S_OK, static_cast<uint64_t>(-7)},
    {"NarrowOverflow", VT_BSTR, u"2147483648", 0, VT_I4, DISP_E_OVERFLOW, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChangeType, ::testing::ValuesIn(kChangeCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(SafeArray, ElementsAreCopiedInAndOut) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(psa, nullptr);
    // Starting from -1 exposes a call that reports success without storing a bound.
    LONG lo = -1, hi = -1;
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &hi), S_OK);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);
    // Dimensions count from 1 and a vector has just one.
    EXPECT_EQ(SafeArrayGetUBound(psa, 2, &hi), DISP_E_BADINDEX);
    Bstr pool(u"pool-7");
    LONG i = 1;
    ASSERT_EQ(SafeArrayPutElement(psa, &i, static_cast<BSTR>(pool)), S_OK);
    BSTR got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(psa, &i, &got), S_OK);
    EXPECT_EQ(U8(got), "pool-7");
    // The two pointers must differ: the array gave out a copy, which is freed next, while pool
    // still frees its own string.
    EXPECT_NE(got, static_cast<BSTR>(pool));
    SysFreeString(got);
    i = 2;
    EXPECT_EQ(SafeArrayGetElement(psa, &i, &got), DISP_E_BADINDEX);

    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    // Accessing the data locks the array, and a locked array cannot be destroyed. One unaccess
    // removes the lock, so a second has nothing to release.
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);

    // a VARIANT owns its array: copying copies the elements, clearing frees them
    Variant a, b;
    a.v.vt = VT_ARRAY | VT_BSTR;
    // From here a owns the array, so psa must not be destroyed separately.
    a.v.parray = psa;
    ASSERT_EQ(VariantCopy(&b.v, &a.v), S_OK);
    EXPECT_NE(b.v.parray, a.v.parray);
    // Element 0 was never set and decodes as empty text.
    EXPECT_EQ(Decode(b.v), json::array({"", "pool-7"}));
}

TEST(SafeArray, FourByteElementsReadAsRawData) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 3);
    for (LONG i = 0; i < 3; ++i) {
        LONG value = 0x56 + i;
        ASSERT_EQ(SafeArrayPutElement(psa, &i, &value), S_OK);
    }
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    uint32_t words[3];
    std::memcpy(words, data, sizeof words);
    // The lock has to go before SafeArrayDestroy, which would otherwise refuse.
    SafeArrayUnaccessData(psa);
    EXPECT_EQ(words[0], 0x56u);
    EXPECT_EQ(words[2], 0x58u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

}  // namespace
