// WQL: what is accepted, what a query selects, and values that try to change the query.
#include "test_machine.hpp"
#include "wbem_test.hpp"

namespace {

using namespace wbemtest;

json ThreeDisks() {
    json spec = vntest::TestMachine::Minimal();
    spec["disks"] = json::array({
        {{"Model", "VN Disk"}, {"SCSIPort", 2}, {"SCSIBus", 0}, {"SCSITargetId", 1}, {"SCSILogicalUnit", 0}},
        {{"Model", "VN Disk"}, {"SCSIPort", 2}, {"SCSIBus", 0}, {"SCSITargetId", 1}, {"SCSILogicalUnit", 1}},
        {{"Model", "x\" OR Model = \"y"}, {"SCSIPort", 3}, {"SerialNumber", "back\\slash"}},
    });
    return spec;
}

struct QueryCase {
    const char* name;
    const char16_t* query;
    HRESULT want;
    int count;
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class Wql : public ::testing::TestWithParam<QueryCase> {};

TEST_P(Wql, SelectsByProperty) {
    vntest::TestMachine m(ThreeDisks());
    const QueryCase& c = GetParam();
    Wmi wmi(u"root\\CIMV2");
    ASSERT_EQ(wmi.status(), S_OK);
    HRESULT hr = E_FAIL;
    auto found = wmi.Query(c.query, &hr);
    EXPECT_EQ(hr, c.want);
    EXPECT_EQ(static_cast<int>(found.size()), c.count);
    // the log holds the text exactly as given
    EXPECT_EQ(wbemsim::Calls().back().args["query"], winplat::Utf16ToUtf8(c.query));
}

const QueryCase kQueries[] = {
    {"All", u"SELECT * FROM Win32_DiskDrive", S_OK, 3},
    {"AnyCase", u"select * from win32_diskdrive where model = \"vn disk\"", S_OK, 2},
    {"SingleQuotesAndAnd", u"SELECT * FROM Win32_DiskDrive WHERE SCSIPort = 2 AND SCSILogicalUnit = '1'", S_OK, 1},
    {"TrailingBlank", u"select * from Win32_DiskDrive where SCSIPort=3 ", S_OK, 1},
    {"EscapedBackslash", u"SELECT * FROM Win32_DiskDrive WHERE Name = \"\\\\\\\\.\\\\PHYSICALDRIVE1\"", S_OK, 1},
    // A quote inside a value is part of the value: the OR never becomes a condition.
    {"QuoteInValue", u"SELECT * FROM Win32_DiskDrive WHERE Model = \"x\\\" OR Model = \\\"VN Disk\"", S_OK, 0},
    {"QuoteValueMatchesItself", u"SELECT * FROM Win32_DiskDrive WHERE Model = 'x\" OR Model = \"y'", S_OK, 1},
    {"BackslashValue", u"SELECT * FROM Win32_DiskDrive WHERE SerialNumber = \"back\\\\slash\"", S_OK, 1},
    {"Or", u"SELECT * FROM Win32_DiskDrive WHERE SCSIPort = 2 OR SCSIPort = 3", WBEM_E_INVALID_QUERY, 0},
    {"Columns", u"SELECT Name FROM Win32_DiskDrive", WBEM_E_INVALID_QUERY, 0},
    {"Unterminated", u"SELECT * FROM Win32_DiskDrive WHERE Model = \"VN", WBEM_E_INVALID_QUERY, 0},
    {"UnknownProperty", u"SELECT * FROM Win32_DiskDrive WHERE Colour = \"red\"", WBEM_E_INVALID_QUERY, 0},
    {"Semicolon", u"SELECT * FROM Win32_DiskDrive; DELETE", WBEM_E_INVALID_QUERY, 0},
    {"UnknownClass", u"SELECT * FROM Win32_Nothing", WBEM_E_INVALID_CLASS, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, Wql, ::testing::ValuesIn(kQueries),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(WqlLanguage, OnlyWqlIsUnderstood) {
    vntest::TestMachine m;
    Wmi wmi(u"root\\CIMV2");
    Ref<IEnumWbemClassObject> e;
    Bstr language(u"SQL"), query(u"SELECT * FROM Win32_OperatingSystem");
    EXPECT_EQ(wmi->ExecQuery(language, query, 0x30, nullptr, e.out()), WBEM_E_INVALID_QUERY_TYPE);
    EXPECT_FALSE(e);
    HRESULT hr = S_OK;
    EXPECT_TRUE(wmi.Instances(u"Win32_Nothing", &hr).empty());
    EXPECT_EQ(hr, WBEM_E_INVALID_CLASS);
}

}  // namespace
