#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KCLIUtils.h"
#include "Paths.h"
#include "UserVsan.h"
#include "core/Vpd.h"
#include "CoreLog.h"
#include "test_machine.hpp"
#include "vnhxl.h"

namespace {

namespace fs = std::filesystem;

TEST(UtilsTest, WWNatoiTakesSixteenDigitsOrSeparatedPairs)
{
    struct {
        const char* text;
        int32_t status;
    } const cases[] = {
        {"2100f4e9d4a1b2c3", 0},         {"21:00:F4:E9:D4:A1:B2:C3", 0}, {"21-00-f4-e9-d4-a1-b2-c3", 0},
        {"21.00:f4-e9.d4:a1-b2.c3", 0},  {"21:00:f4:e9:d4:a1:b2c3", 130}, {"21:00:f4:e9:d4:a1:b2:c", 130},
        {"2100f4e9d4a1b2cg", 130},        {"21:00:f4:e9:d4:a1:b2:cZ", 130}, {"2100f4e9d4a1b2c", 130},
        {"", 130},                        {"21 00 f4 e9 d4 a1 b2 c3", 130},
    };
    const uint8_t expected[8] = {0x21, 0x00, 0xF4, 0xE9, 0xD4, 0xA1, 0xB2, 0xC3};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t wwn[8] = {};
        EXPECT_EQ(WWNatoi(c.text, wwn), c.status);
        if (c.status == 0) {
            EXPECT_EQ(std::memcmp(wwn, expected, 8), 0);
        }
    }
    char text[17];
    EXPECT_EQ(WWNToHexString(expected, text, sizeof text), 16);
    EXPECT_STREQ(text, "2100f4e9d4a1b2c3");
}

TEST(UtilsTest, NumberTexts)
{
    EXPECT_EQ(HexStringToUInt("1A 2b"), 0x1A2Bu);
    EXPECT_EQ(HexStringToUInt("12g"), 0u);
    EXPECT_EQ(ParseSignedHex("  -1f rest"), -0x1F);
    EXPECT_EQ(TrimHexString("0x1F"), 0x1F);
    EXPECT_EQ(TrimHexString("31"), 31);
    EXPECT_EQ(TrimHexString("x"), 0);
    EXPECT_EQ(BinaryStringToUInt("1011"), 11u);
    EXPECT_EQ(BinaryStringToUInt("102"), 0xFFFFFFFFu);
    char hex[8];
    EXPECT_EQ(ExtractHexDigits("0x1aF", hex, sizeof hex), 0);
    EXPECT_STREQ(hex, "1aF");
    EXPECT_EQ(ExtractHexDigits("12-34", hex, sizeof hex), 135);
    EXPECT_EQ(ExtractHexDigits("12345678", hex, sizeof hex), 135);
    int32_t out = 0;
    EXPECT_EQ(SizeToInt(size_t{2147483648u}, &out), -1);
    EXPECT_EQ(SizeToInt(size_t{2147483647u}, &out), 0);
    EXPECT_EQ(findbit(0x8000, 15, 1), 1);
    EXPECT_EQ(findbit(0x8000, 15, 0), -1);
    EXPECT_EQ(findbit(0x80, 6, 0), 0);
}

TEST(UtilsTest, TextHelpers)
{
    struct {
        const char* a;
        const char* b;
        int32_t result;
    } const compares[] = {
        {"Abc", "aBC", 0}, {nullptr, "a", -1}, {"", "a", -2}, {"a", "", -3}, {"ab", "abc", -4}, {"abd", "abc", -1},
    };
    for (const auto& c : compares)
        EXPECT_EQ(StrICompare(c.a, c.b), c.result) << (c.a ? c.a : "NULL") << " " << c.b;

    char model[16];
    EXPECT_EQ(NormalizeModelName(" DXW 2G", model, sizeof model), 0);
    EXPECT_STREQ(model, "DXW2G-C078");
    EXPECT_EQ(NormalizeModelName("DRLA-C078", model, sizeof model), 0);
    EXPECT_STREQ(model, "DRLA-C078");
    EXPECT_EQ(NormalizeModelName("DRLA12345678", model, sizeof model), 0);
    EXPECT_STREQ(model, "DRLA12345678");  // no room for the suffix: left as it is
    char version[16];
    EXPECT_EQ(ExtractVersionDigits(" v9.12a.3", version, sizeof version), 0);
    EXPECT_STREQ(version, "9.12.3");
    EXPECT_EQ(StripNonPrintable("", version, sizeof version), -1);

    std::string longText(2000, 'a');
    longText[0] = 'L';
    longText.back() = 'R';
    ASSERT_NE(StrLeft(longText.c_str(), 1024), nullptr);
    EXPECT_EQ(std::string(StrLeft(longText.c_str(), 1024)).size(), 1024u);
    EXPECT_EQ(StrRight(longText.c_str(), 1025), nullptr);
    EXPECT_EQ(std::string(StrRight(longText.c_str(), 2)), "aR");
    EXPECT_EQ(StrMid("abc", 2, 2), nullptr);
    char* tail = AllocStringTail("abcdef", 3);
    EXPECT_STREQ(tail, "def");
    CoreFree(tail);

    char blanks[] = " \t mid dle\t ";
    EXPECT_STREQ(TrimBlanks(blanks), "mid dle");
    char chars[] = "a/b/c//";
    EXPECT_STREQ(StrStripChar(chars, '/'), "abc");
    EXPECT_NE(StrStrNoCase("Hello World", "WORLD", 0), nullptr);
    EXPECT_EQ(StrStrNoCase("Hello World", "WORLD", 1), nullptr);
}

TEST(UtilsTest, WordChecksumOfDataMakesTheSumZero)
{
    std::vector<uint8_t> data = {1, 2, 3, 4, 0xAA, 0xBB, 0xCC, 0xDD, 9, 9, 9, 9, 7};
    uint32_t checksum = ComputeDataChecksum(data.data(), data.size(), 8, 1);
    EXPECT_EQ(VerifyChecksum32(data.data(), data.size(), 8), 0u);
    EXPECT_EQ(data[8] | data[9] << 8 | data[10] << 16 | uint32_t{data[11]} << 24, checksum);
    // An index whose word lies past the end changes nothing.
    std::vector<uint8_t> copy = data;
    ComputeDataChecksum(copy.data(), copy.size(), copy.size() - 2, 1);
    EXPECT_EQ(copy, data);
}

TEST(UtilsTest, ParentDirectoryOfAPath)
{
    struct {
        const char* path;
        int32_t status;
        const char* parent;
        int32_t root;
    } const cases[] = {
        {"C:\\a\\b\\file.txt", 0, "C:\\a\\b", 0}, {"C:\\file.txt", 0, "C:", 1}, {"/tmp/x//y", 0, "/tmp/x", 0},
        {"/file", 0, "", 1},                      {"file", 135, "", 0},          {"C:\\a\\\\b", 0, "C:\\a", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        char parent[64] = "";
        int32_t root = 0;
        EXPECT_EQ(GetParentDirectoryPath(c.path, parent, sizeof parent, &root), c.status);
        if (c.status == 0) {
            EXPECT_STREQ(parent, c.parent);
            EXPECT_EQ(root, c.root);
        }
    }
    char small[4];
    int32_t root = 0;
    EXPECT_EQ(GetParentDirectoryPath("/long/parent/x", small, sizeof small, &root), 135);
}

TEST(UtilsTest, CopyCreatesParentsAndHonoursFailIfExists)
{
    vntest::TestMachine machine;
    fs::path source = machine.dir() / "src.txt";
    std::ofstream(source) << "alias=1\n";
    std::string target = "C:\\ProgramData\\New\\Deep\\copy.txt";
    ASSERT_EQ(CopyFileR(source.c_str(), target.c_str(), 1), 0);
    fs::path copied = machine.dir() / "fs" / "ProgramData" / "New" / "Deep" / "copy.txt";
    std::ifstream in(copied);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "alias=1\n");
    EXPECT_EQ(FileExists(target.c_str()), 1);
    EXPECT_EQ(IsDirectory("C:\\ProgramData\\New"), 1);
    EXPECT_EQ(CopyFileR(source.c_str(), target.c_str(), 1), -1);
    EXPECT_EQ(CopyFileR(source.c_str(), target.c_str(), 0), 0);
    EXPECT_EQ(CopyFileR((machine.dir() / "absent").c_str(), target.c_str(), 0), -1);
    int64_t size = 0;
    EXPECT_EQ(getFileSize(target.c_str(), &size), 0);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(getFileSize("C:\\absent", &size), 1);
}

// A caller's file path names the file it spells: "%TEMP%" in it is no folder of the machine.
// Paths the library builds itself still expand.
TEST(UtilsTest, CallerPathsAreNotExpanded)
{
    vntest::TestMachine machine;
    const fs::path temp = machine.dir() / "fs" / "Windows" / "Temp";
    fs::create_directories(temp);
    std::ofstream(temp / "fw.bin") << "expanded";
    fs::create_directories(machine.dir() / "%TEMP%");
    std::ofstream(machine.dir() / "%TEMP%" / "fw.bin") << "lit";
    const std::string literal = (machine.dir() / "%TEMP%" / "fw.bin").string();
    EXPECT_EQ(MapCallerPath(literal.c_str()), literal);
    EXPECT_EQ(MapCallerPath("%TEMP%\\fw.bin"), "%TEMP%\\fw.bin");
    EXPECT_EQ(fs::path(MapCallerPath("C:\\Windows\\Temp\\fw.bin")), temp / "fw.bin");
    int64_t size = 0;
    EXPECT_EQ(getFileSize(literal.c_str(), &size), 0);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(getFileSize("%TEMP%\\fw.bin", &size), 1);
    EXPECT_EQ(getFileSize("%TEMP%/fw.bin", &size), 1);
    EXPECT_EQ(CallerFileExists("%TEMP%\\fw.bin"), 0);
    EXPECT_EQ(CallerFileExists(literal.c_str()), 1);
    EXPECT_EQ(FileExists("%TEMP%\\fw.bin"), 1);
}

// A VPD image: identifier string, read-only part with PN, SN and RV, read-write part, end tag.
std::vector<uint8_t> MakeVpd()
{
    std::vector<uint8_t> v = {0x82, 4, 0, 'T', 'e', 's', 't'};
    std::vector<uint8_t> ro = {'P', 'N', 6, 'P', 'N', '1', ' ', ' ', ' ', 'S', 'N', 4, 'A', 'B', 'C', 'D',
                               'R', 'V', 1, 0};
    v.push_back(0x90);
    v.push_back(static_cast<uint8_t>(ro.size()));
    v.push_back(0);
    v.insert(v.end(), ro.begin(), ro.end());
    uint8_t sum = 0;
    for (uint8_t b : v)
        sum = static_cast<uint8_t>(sum + b);
    v.back() = static_cast<uint8_t>(0u - sum);
    std::vector<uint8_t> rw = {'V', '1', 2, 'x', 'y'};
    v.push_back(0x91);
    v.push_back(static_cast<uint8_t>(rw.size()));
    v.push_back(0);
    v.insert(v.end(), rw.begin(), rw.end());
    v.push_back(0x78);
    v.resize(64, 0);
    return v;
}

TEST(VpdTest, FieldsReadAndUpdateWithTheChecksum)
{
    std::vector<uint8_t> vpd = MakeVpd();
    EXPECT_EQ(verifyVpdChecksum(vpd.data(), vpd.size()), 0);
    char text[16];
    EXPECT_EQ(FindVpdFieldText(vpd.data(), vpd.size(), "PN", text, sizeof text), 0);
    EXPECT_STREQ(text, "PN1");
    EXPECT_EQ(FindVpdFieldText(vpd.data(), vpd.size(), "V1", text, sizeof text), 0);
    EXPECT_STREQ(text, "xy");
    EXPECT_EQ(FindVpdFieldText(vpd.data(), vpd.size(), "SN", text, 3), 0);
    EXPECT_STREQ(text, "AB");  // cut to the output
    EXPECT_EQ(FindVpdFieldText(vpd.data(), vpd.size(), "EC", text, sizeof text), kVpdStatusNotFound);

    const uint8_t serial[] = {'W', 'X', 'Y', 'Z'};
    EXPECT_EQ(UpdateVpdField(vpd.data(), vpd.size(), "SN", serial, sizeof serial), 0);
    EXPECT_EQ(verifyVpdChecksum(vpd.data(), vpd.size()), 0);
    EXPECT_EQ(FindVpdFieldText(vpd.data(), vpd.size(), "SN", text, sizeof text), 0);
    EXPECT_STREQ(text, "WXYZ");
    EXPECT_EQ(UpdateVpdField(vpd.data(), vpd.size(), "SN", serial, 3), kVpdStatusBadArgument);
    EXPECT_EQ(UpdateVpdField(vpd.data(), vpd.size(), "EC", serial, sizeof serial), kVpdStatusNotFound);

    vpd[4] ^= 0x01;
    EXPECT_EQ(verifyVpdChecksum(vpd.data(), vpd.size()), kVpdStatusChecksum);
}

TEST(VpdTest, MalformedImagesStayInsideTheBuffer)
{
    std::vector<uint8_t> blank(64, 0xFF);
    const uint8_t data[8] = {};
    EXPECT_EQ(UpdateVpdField(blank.data(), blank.size(), "SN", data, sizeof data), kVpdStatusBlank);
    std::vector<uint8_t> vpd = MakeVpd();
    // Resource and keyword lengths that point past the end, with the tags still present.
    struct {
        size_t offset;
        uint8_t value;
    } const damages[] = {{8, 0xFF}, {12, 0xF0}, {31, 0xFF}};
    for (const auto& d : damages) {
        std::vector<uint8_t> bad(vpd.begin(), vpd.begin() + 40);
        bad[d.offset] = d.value;
        bad.push_back(0x78);
        char text[8];
        SCOPED_TRACE(d.offset);
        EXPECT_NE(UpdateVpdField(bad.data(), bad.size(), "RW", data, sizeof data), 0);
        EXPECT_NE(FindVpdFieldText(bad.data(), bad.size(), "V1", text, sizeof text), 0);
    }
    std::vector<uint8_t> noEnd = {0x82, 2, 0, 'a', 'b'};
    EXPECT_EQ(UpdateVpdField(noEnd.data(), noEnd.size(), "SN", data, sizeof data), kVpdStatusBadFormat);
    char text[8];
    EXPECT_EQ(FindVpdFieldText(noEnd.data(), noEnd.size(), "SN", text, sizeof text), 2);
}

class UserVsanTest : public ::testing::Test {
protected:
    void TearDown() override { FreeUserVSANList(); }
    static std::vector<int32_t> Ids(std::initializer_list<int32_t> ids)
    {
        std::vector<int32_t> all(kUserVsanSlots, kUserVsanFreeSlot);
        std::copy(ids.begin(), ids.end(), all.begin());
        return all;
    }
};

TEST_F(UserVsanTest, CommandsOnAListedVsan)
{
    auto none = Ids({});
    EXPECT_EQ(AddUserVSANParameters(128, 0, none.data(), 4), -1);
    EXPECT_EQ(AddUserVSANParameters(5, 8, none.data(), 4), -1);
    EXPECT_EQ(AddUserVSANParameters(5, 3, none.data(), 4), 0);  // new: listed, nothing bound
    EXPECT_EQ(GetTotalvSANCount(), 1u);
    struct {
        std::vector<int32_t> ids;
        int32_t command;
        int32_t status;
    } const steps[] = {
        {Ids({1, 2}), kUserVsanBind, 0},   {Ids({2}), kUserVsanBind, kUserVsanStatusAlreadyBound},
        {Ids({}), kUserVsanBind, kUserVsanStatusNotDone}, {Ids({2, 9}), kUserVsanUnbind, 0},
        {Ids({9}), kUserVsanUnbind, kUserVsanStatusNotBound}, {Ids({}), 0, 0},
        {Ids({}), 7, kUserVsanStatusNotDone},
    };
    for (const auto& s : steps)
        EXPECT_EQ(AddUserVSANParameters(5, 3, s.ids.data(), s.command), s.status) << s.command;
    EXPECT_EQ(AddUserVSANParameters(5, 6, none.data(), kUserVsanSetQoS), 0);
    const UserVSANEntry* entry = GetUserVSANList();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->QoS, 6u);
    EXPECT_EQ(entry->VPortIds[0], 1);
    EXPECT_EQ(entry->VPortIds[1], kUserVsanFreeSlot);
    EXPECT_EQ(AddUserVSANParameters(7, 0, none.data(), 0), 0);
    EXPECT_EQ(GetTotalvSANCount(), 2u);
}

}  // namespace

namespace {

vntest::json VpdMachine(const char* deviceId)
{
    vntest::json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = vntest::json::array(
        {{{"deviceId", deviceId}, {"ssvid", "0xF72A"}, {"ssdid", "0x0240"}, {"serialNumber", 1000},
          {"serialText", "RFD2231K12345"}, {"vpd", {{"V9", "11.2.1 "}}},
          {"ports", {{{"wwpn", "21:00:00:00:00:00:00:01"}, {"wwnn", "20:00:00:00:00:00:00:01"}}}}}});
    return spec;
}

std::unique_ptr<HXLDevice> OpenPort0()
{
    auto device = std::make_unique<HXLDevice>();
    EXPECT_EQ(HXOpenDevice(0, &device->DeviceHandle), 0u);
    EXPECT_EQ(HXGetHbaDeviceChipProperty(device->DeviceHandle, &device->DeviceChipProperty), 0u);
    EXPECT_EQ(HXGetHbaDeviceNodeProperty(device->DeviceHandle, &device->DeviceNodeProperty), 0u);
    return device;
}

TEST(VpdTest, FieldOfAPortsVpd)
{
    vntest::TestMachine machine(VpdMachine("0xC726"));
    auto device = OpenPort0();
    char text[32];
    ASSERT_EQ(RetrieveSpecificVPDField(device.get(), "SN", text, sizeof text), 0);
    EXPECT_STREQ(text, "RFD2231K12345");
    ASSERT_EQ(RetrieveSpecificVPDField(device.get(), "V9", text, sizeof text), 0);
    EXPECT_STREQ(text, "11.2.1");
    EXPECT_EQ(RetrieveSpecificVPDField(device.get(), "ZZ", text, sizeof text), kVpdStatusNotFound);
    HXCloseDevice(device->DeviceHandle);
}

TEST(VpdTest, OlderAdaptersHaveNoVpdFields)
{
    vntest::TestMachine machine(VpdMachine("0xE078"));
    auto device = OpenPort0();
    char text[32];
    EXPECT_EQ(RetrieveSpecificVPDField(device.get(), "SN", text, sizeof text), kVpdStatusNotSupported);
    HXCloseDevice(device->DeviceHandle);
}

}  // namespace
