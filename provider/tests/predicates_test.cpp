/*
 * Checks classifying, validating and text-formatting functions against tables of inputs and
 * expected results. Device tests fill the IDs of a zeroed record, add a driver version and speed
 * mask where speeds matter, and pass its raw pointer to the function. Validators and text helpers
 * write into buffers the test owns, so status and written bytes are checked together. Some output
 * variables start with a value no case expects, which exposes a call that returns without writing.
 * The path tests create real files first, since those checks depend on what exists on disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/Predicates.h"
#include "core/ProviderLists.h"
#include "core/StatusMessages.h"
#include "core/Handlers.h"
#include "core/TextHelpers.h"
#include "test_machine.hpp"

namespace fs = std::filesystem;

namespace {

// Everything except the four IDs is zero, so an answer can depend on nothing else unless the test
// sets it. In the one-line checks the temporary unique_ptr lives until the end of the full
// expression, long enough for the pointer from get().
std::unique_ptr<ZELTAHXLDevice> Device(uint16_t deviceId, uint16_t subVendor = 0xF72A, uint16_t subSystem = 0,
                                       uint16_t vendor = 0xF72A) {
    auto d = std::make_unique<ZELTAHXLDevice>();
    std::memset(d.get(), 0, sizeof *d);
    d->DeviceChipProperty.VendorId = vendor;
    d->DeviceChipProperty.DeviceId = deviceId;
    d->DeviceChipProperty.SubVendorId = subVendor;
    d->DeviceChipProperty.SubSystemId = subSystem;
    return d;
}

TEST(ChipType, ProviderTableDiffersFromTheLibraryInThreeIds) {
    // 0xC953 is expected to give 0, the same answer as a null device, so the result alone cannot
    // tell the two apart.
    const std::pair<uint16_t, uint32_t> cases[] = {
        {0xC1A6, 12}, {0xC6A6, 12}, {0xC6A7, 12}, {0xC868, 12}, {0xC726, 25}, {0xCE06, 25},
        {0xC7A6, 27}, {0xC0A7, 27}, {0xB166, 21}, {0xC166, 24}, {0xB785, 26}, {0xC953, 0}, {0xB368, 13}};
    for (auto [id, type] : cases) EXPECT_EQ(TSLY_FC_PRVDR_GetRNXType(Device(id).get()), type) << std::hex << id;
    EXPECT_EQ(TSLY_FC_PRVDR_GetRNXType(nullptr), 0u);
}

TEST(Predicates, FamiliesAndSpeedClasses) {
    EXPECT_TRUE(TSLY_FC_PRVDR_IsTamsoHBA(Device(0xC726).get()));
    EXPECT_FALSE(TSLY_FC_PRVDR_IsTamsoHBA(Device(0xC726, 0xF72A, 0, 0x1234).get()));  // another vendor
    EXPECT_TRUE(TSLY_FC_PRVDR_CoreIsTamso(Device(0xC506).get()));                      // through Wendric
    // The answer is a number, not a plain yes or no: comparing it with true would miss this
    // adapter.
    EXPECT_EQ(TSLY_FC_PRVDR_IsGlasswingAdapter(Device(0xD368).get()), 2);
    // The device ID alone does not decide the class: for the same chip, subsystem 0x029B gives 1
    // and 0x0001 gives 2.
    EXPECT_EQ(TSLY_FC_PRVDR_GetWendricSpeedClass(Device(0xC506, 0xF72A, 0x029B).get()), 1);
    EXPECT_EQ(TSLY_FC_PRVDR_GetWendricSpeedClass(Device(0xC506, 0xF72A, 0x0001).get()), 2);
    EXPECT_TRUE(TSLY_FC_PRVDR_IsTamso16GHBA(Device(0xC626, 0xF72A, 0x02D6).get()));
    EXPECT_FALSE(TSLY_FC_PRVDR_IsTamso16GHBA(Device(0xC726, 0xF72A, 0x02D6).get()));  // 0xC626 only
    EXPECT_TRUE(TSLY_FC_PRVDR_IsMezzHBA(Device(0x0000, 0xF76D, 0x338E).get()));
    EXPECT_TRUE(TSLY_FC_PRVDR_IsKetrovaAdapter(Device(0x0000, 0x9C76, 0x0104).get()));
    EXPECT_TRUE(TSLY_FC_PRVDR_CoreIsAdapterWithEncryption(Device(0xC1A7, 0xF72A, 0x0312).get()));
    EXPECT_EQ(TSLY_FC_PRVDR_GetDeviceFamilyCode(Device(0xD368).get()), 0xD301u);
    EXPECT_EQ(TSLY_FC_PRVDR_GetDeviceFamilyCode(Device(0xD368, 0, 0, 0x1234).get()), 0x1000u);
    // These answers are 0 and -1, so a caller must compare the value; used as a condition, 0 would
    // read as false and -1 as true.
    EXPECT_EQ(TSLY_FC_PRVDR_CheckFeatureSupport(Device(0xC726).get()), 0);
    EXPECT_EQ(TSLY_FC_PRVDR_CheckFeatureSupport(Device(0xC766).get()), -1);
    EXPECT_FALSE(TSLY_FC_PRVDR_IsTuroHBA(nullptr));
}

TEST(Predicates, DriverVersionGate) {
    const std::pair<const char*, int> cases[] = {{"9.2.3.20", 0}, {"8.9.9.9", 0}, {"9.2.4.20", 1}, {"9.2.10.1", 1},
                                                 {"9.3.0.0", 1},  {"9.1.9.9", 0}, {"9", 0},        {"9.2", 0},
                                                 // Fields split at dots, spaces and tabs; empty ones dropped.
                                                 {"..9..2.4", 1}, {"9 2\t4", 1}, {" 9.2.", 0}, {"", 0}, {"9.2.3 1", 0}};
    for (auto [text, expected] : cases) EXPECT_EQ(TSLY_FC_PRVDR_IsWindowsDriverWithSupportedSpeed(text), expected) << text;
    EXPECT_TRUE(TSLY_FC_PRVDR_IsFirmwareWithFECSupport("8.00.00"));
    EXPECT_FALSE(TSLY_FC_PRVDR_IsFirmwareWithFECSupport("7.99.99"));
    EXPECT_TRUE(TSLY_FC_PRVDR_IsFirmwareWithFECSupport(" 10.1"));
    // Twenty digits exceed a signed 64-bit integer; such a field must still count as large, not
    // wrap to a negative or small number.
    EXPECT_TRUE(TSLY_FC_PRVDR_IsFirmwareWithFECSupport("12345678901234567890.1"));
    EXPECT_FALSE(TSLY_FC_PRVDR_IsFirmwareWithFECSupport(""));
    EXPECT_FALSE(TSLY_FC_PRVDR_IsFirmwareWithFECSupport("..."));
    EXPECT_TRUE(TSLY_FC_PRVDR_IsFcodeVersion("1.2.3"));
    EXPECT_FALSE(TSLY_FC_PRVDR_IsFcodeVersion("1.2"));
}

// A chip type without a row of its own lists the 8, 16, 32 and 64 Gb settings the driver
// reports, and names the fastest as the port's speed code.
TEST(Predicates, SpeedsOfTheDriversSettingsTable) {
    // The upper four mask bits stand for 8, 16, 32 and 64 in rising order, so 0xC0 reads "32 64
    // Gbps". The code spells the fastest speed's decimal digits in hex: 64 Gb is 0x64, not 64. The
    // lower four bits add nothing, so 0x0F leaves the bare unit and code 0.
    struct Case {
        uint8_t supported;
        const char* text;
        uint32_t code;
    } const cases[] = {
        {0x10, "8 Gbps", 0x8},          {0x30, "8 16 Gbps", 0x16},         {0x70, "8 16 32 Gbps", 0x32},
        {0xF0, "8 16 32 64 Gbps", 0x64}, {0x80, "64 Gbps", 0x64},          {0xC0, "32 64 Gbps", 0x64},
        {0x0F, "Gbps", 0},
    };
    auto d = Device(0xC726);
    // Being above 9.2.4, this version opens the driver version gate, so the mask is used.
    std::strcpy(d->DeviceNodeProperty.DriverVersion, "9.4.1.0");
    for (const Case& c : cases) {
        d->DevicePortProperty.SupportedSpeeds = c.supported;
        char text[32] = {};
        uint32_t code = 7;
        TSLY_FC_PRVDR_GetSupportedSpeed(d.get(), 28, text, sizeof text, &code);
        EXPECT_STREQ(text, c.text) << std::hex << int{c.supported};
        EXPECT_EQ(code, c.code) << std::hex << int{c.supported};
    }
    std::strcpy(d->DeviceNodeProperty.DriverVersion, "8.0.0.0");  // no speeds from the driver
    char text[32] = {};
    uint32_t code = 7;
    // The mask still holds 0x0F from the last case, yet the text must now be "Unknown" and not
    // "Gbps": a closed gate differs from an open one without a listed speed.
    TSLY_FC_PRVDR_GetSupportedSpeed(d.get(), 28, text, sizeof text, &code);
    EXPECT_STREQ(text, "Unknown");
    EXPECT_EQ(code, 0u);
}

TEST(Predicates, MaximumSpeedIsTheHighestSetBit) {
    auto d = Device(0xC726);
    std::strcpy(d->DeviceNodeProperty.DriverVersion, "9.4.1.0");
    d->DevicePortProperty.SupportedSpeeds = 0x0E;  // bits 1, 2 and 3
    // The top set bit of 0x0E is bit 3; the expected answer is 4, neither the bit number nor the
    // bit's value 8.
    EXPECT_EQ(TSLY_FC_PRVDR_GetAdapterMaxSupportedSpeed(d.get()), 4u);
    std::strcpy(d->DeviceNodeProperty.DriverVersion, "8.0.0.0");  // gate closed: by chip type
    EXPECT_EQ(TSLY_FC_PRVDR_GetAdapterMaxSupportedSpeed(d.get()), 32u);
    EXPECT_EQ(TSLY_FC_PRVDR_GetAdapterMaxSupportedSpeed(nullptr), 8u);
}

struct WwpnCase {
    const char* text;
    uint32_t status;
};

TEST(Validators, Wwpn) {
    // An accepted name is eight hex pairs in either letter case with the same separator
    // throughout, 23 characters in all. The refused ones have mixed separators, 22 characters, 24
    // characters and the non-hex digit g.
    const WwpnCase cases[] = {{"21:00:00:11:22:2b:5c:1e", 0}, {"21-00-00-11-22-2B-5C-1E", 0},
                              {"21:00:00:11:22-2b:5c:1e", 2}, {"21:00:00:11:22:2b:5c:1", 2},
                              {"21:00:00:11:22:2b:5c:1e0", 2}, {"21:00:00:11:22:2g:5c:1e", 2}};
    for (const auto& c : cases) {
        uint8_t wwpn[8] = {};
        EXPECT_EQ(TSLY_FC_PRVDR_ValidateWWPN(c.text, std::strlen(c.text), wwpn), c.status) << c.text;
        // The bytes are compared only on success, so the test fixes nothing about wwpn after a
        // refusal.
        if (c.status == 0) {
            const uint8_t expected[8] = {0x21, 0x00, 0x00, 0x11, 0x22, 0x2B, 0x5C, 0x1E};
            EXPECT_EQ(std::memcmp(wwpn, expected, 8), 0) << c.text;
        }
    }
}

TEST(Validators, DataPattern) {
    uint8_t pattern[8];
    char message[128] = "";
    EXPECT_EQ(TSLY_FC_PRVDR_ValidateUserDataPattern("0011223344556677", 16, pattern, message), 0u);
    EXPECT_EQ(pattern[7], 0x77);
    EXPECT_EQ(TSLY_FC_PRVDR_ValidateUserDataPattern("aa-bb-cc-dd-ee-ff-01-02", 23, pattern, message), 0u);
    EXPECT_EQ(pattern[0], 0xAA);
    // One dash in 16 characters: read with a step of 3, six bytes.
    EXPECT_EQ(TSLY_FC_PRVDR_ValidateUserDataPattern("11-22x33x44x55x6", 16, pattern, message), 0u);
    // Pairs are taken at offsets 0, 3, 6, 9 and 12; at offset 15 only the digit 6 is left and
    // becomes 0x06. The last two bytes must be 0 although the previous call left 0x01 and 0x02
    // there, so stale bytes may not survive.
    const uint8_t six[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x06, 0, 0};
    EXPECT_EQ(std::memcmp(pattern, six, 8), 0);
    EXPECT_EQ(TSLY_FC_PRVDR_ValidateUserDataPattern("00112233", 8, pattern, message), 2u);
    EXPECT_STREQ(message, "Provided User Data pattern in wrong. Data Pattern should be in either 'xxxxxxxxxxxxxxxx' "
                          "or 'xx-xx-xx-xx-xx-xx-xx-xx' !");
    // The length is right but a digit is not: the status is 2 as before, and only the message
    // tells the two failures apart.
    EXPECT_EQ(TSLY_FC_PRVDR_ValidateUserDataPattern("00112233445566zz", 16, pattern, message), 2u);
    EXPECT_STREQ(message, "00112233445566zz is not in valid hex format.");
}

// A Windows drive path names the machine's file; its folders are checked as the machine has them.
TEST(Validators, PathCheckOfADrivePath) {
    vntest::TestMachine machine;
    fs::create_directories(machine.dir() / "fs/images");
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the first check.
    std::ofstream(machine.dir() / "fs/images/fw.bin") << "x";
    // The status judges the path and exists judges the file: new.bin in an existing folder gives 0
    // and 0. The second case differs from the file on disk only in letter case and must still be
    // found.
    struct Case {
        const char* path;
        uint32_t status;
        uint32_t exists;
    } cases[] = {
        {"C:\\images\\fw.bin", 0, 1},
        {"C:\\Images\\FW.BIN", 0, 1},
        {"C:\\images\\new.bin", 0, 0},
        {"C:\\images\\missing\\fw.bin", TSLY_STATUS_PATH_NO_DIRECTORY, 0},
        {"C:\\images\\", TSLY_STATUS_PATH_NO_FILE, 0},
    };
    for (const auto& c : cases) {
        uint32_t exists = 7;
        EXPECT_EQ(TSLY_FC_PRVDR_CheckIfFileAlreadyPresent(c.path, &exists), c.status) << c.path;
        EXPECT_EQ(exists, c.exists) << c.path;
    }
    char message[128] = {};
    EXPECT_EQ(TSLY_FC_PRVDR_CheckFileArgument("C:\\images\\fw.bin", TSLY_FileUse::Read, message), 0u) << message;
}

TEST(Validators, PathCheck) {
    // The process ID keeps test processes that run at the same time from sharing or deleting each
    // other's folder.
    const fs::path dir = fs::temp_directory_path() / ("tsly-path-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "present.bin") << "x";
    const std::string d = dir.string();
    // The cases fix which complaint wins. A path ending in a separator lacks a file name, whatever
    // its folder; a backslash in a slash path is a format error although present.bin exists.
    struct Case {
        std::string path;
        uint32_t status;
        uint32_t exists;
    } cases[] = {
        {d + "/present.bin", 0, 1},
        {d + "/absent.bin", 0, 0},
        {d + "/missing/absent.bin", TSLY_STATUS_PATH_NO_DIRECTORY, 0},
        {d + "/missing/", TSLY_STATUS_PATH_NO_FILE, 0},  // 502 even though the folder is missing
        {d + "\\present.bin", TSLY_STATUS_PATH_FORMAT, 0},
        {"/" + std::string(600, 'a') + "/f", 2, 0},
        {"no-such-file-here", 0, 0},  // no separator: only tested for existence
    };
    for (const auto& c : cases) {
        uint32_t exists = 7;
        EXPECT_EQ(TSLY_FC_PRVDR_CheckIfFileAlreadyPresent(c.path.c_str(), &exists), c.status) << c.path;
        EXPECT_EQ(exists, c.exists) << c.path;
    }
    // EXPECT records a failure and carries on, so the folder is removed even when a case fails.
    fs::remove_all(dir);
}

TEST(TextHelpers, DriverVersionTextByChipType) {
    auto entry = std::make_unique<ProtocolEntry>();
    char text[128];
    TSLY_FC_PRVDR_GetDriverVersion(entry.get(), 7, text);
    EXPECT_STREQ(text, "N/A");
    // Copies eight characters without a terminator; the text ends there only because the rest of
    // the field is still zero.
    std::memcpy(entry->Device.DeviceDriverProperty.DriverVersion, "14.0.2.5", 8);
    TSLY_FC_PRVDR_GetDriverVersion(entry.get(), 0, text);
    EXPECT_STREQ(text, "SCSI Miniport  14.0.2.5");
    TSLY_FC_PRVDR_GetDriverVersion(entry.get(), 2, text);
    EXPECT_STREQ(text, "14.0.2.5");
    TSLY_FC_PRVDR_GetDriverVersion(entry.get(), 21, text);
    EXPECT_STREQ(text, "STOR Miniport  14.0.2.5");
    // A version filling its field is cut at 127 characters with its kind.
    auto& version = entry->Device.DeviceDriverProperty.DriverVersion;
    // The reference keeps the array type, so sizeof is the field's size and no terminator remains
    // in it. The function must stop at the field's end by itself.
    std::memset(version, '9', sizeof version);
    TSLY_FC_PRVDR_GetDriverVersion(entry.get(), 21, text);
    EXPECT_EQ(std::string(text), ("STOR Miniport  " + std::string(sizeof version, '9')).substr(0, 127));
    TSLY_FC_PRVDR_GetDriverVersion(nullptr, 21, text);
    EXPECT_STREQ(text, "");
}

TEST(TextHelpers, FormatTrimAndModelTexts) {
    char small[8];
    // The tighter of two limits applies: the 8-byte buffer leaves room for 7 characters, while the
    // next call's count of 3 cuts 12345 to 123. Either cut returns -1 but leaves a terminated
    // text.
    EXPECT_EQ(TSLY_FC_PRVDR_FormatString(small, sizeof small, 100, "%s", "0123456789"), -1);
    EXPECT_STREQ(small, "0123456");
    EXPECT_EQ(TSLY_FC_PRVDR_FormatString(small, sizeof small, 3, "%d", 12345), -1);
    EXPECT_STREQ(small, "123");

    char text[] = " \t padded \t ";
    // Leading blanks and tabs go as well as trailing ones, and the result starts at the front of
    // the same buffer.
    TSLY_FC_PRVDR_TrimTrailing(text);
    EXPECT_STREQ(text, "padded");

    char model[256];
    TSLY_FC_PRVDR_GetRNXModelName(0xC6A7, model);
    EXPECT_STREQ(model, "EPC425-based Quad Port 32G Fibre Channel to PCIe Adapter");
    TSLY_FC_PRVDR_GetRNXModelName(0x1234, model);
    EXPECT_STREQ(model, "RNX1234 PCI Express Adapter");

    char chip[16];
    // The bracketed name depends on chip type and revision together: revision 2 is B0 for type 25
    // but A1 for type 27. Revision 7 has no name here and stays bare hex.
    TSLY_FC_PRVDR_GetAdapterChipVersion(2, 25, chip);
    EXPECT_STREQ(chip, "0x2(B0)");
    TSLY_FC_PRVDR_GetAdapterChipVersion(2, 27, chip);
    EXPECT_STREQ(chip, "0x2(A1)");
    TSLY_FC_PRVDR_GetAdapterChipVersion(7, 25, chip);
    EXPECT_STREQ(chip, "0x7");
}

// The model and chip texts are written without formatting: the same bytes as "%04x" and
// "0x%x(%s)" cut to the field, over IDs and revisions of every width.
TEST(TextHelpers, ModelAndChipTextsMatchTheFormattedOnes) {
    for (uint16_t id : {0x0000, 0x0001, 0x00AB, 0x0ABC, 0x1234, 0xFFFF}) {
        char model[256];
        char expected[256];
        TSLY_FC_PRVDR_GetRNXModelName(id, model);
        std::snprintf(expected, sizeof expected, "RNX%04x PCI Express Adapter", id);
        // An ID with a model name of its own gives another text and is passed over.
        if (std::strncmp(model, "RNX", 3) == 0) {
            EXPECT_STREQ(model, expected) << std::hex << id;
        }
    }
    for (uint16_t revision : {0x0, 0x1, 0x2, 0x3, 0x7, 0x42, 0x54, 0x55, 0xABC, 0xFFFF}) {
        for (uint32_t chipType : {0u, 15u, 21u, 24u, 25u, 27u}) {
            char chip[16];
            TSLY_FC_PRVDR_GetAdapterChipVersion(revision, chipType, chip);
            const std::string text = chip;
            char expected[16];
            // The name is taken from the result itself: "0x2(B0)" has its bracket at 3 and length
            // 7, so 7 - 3 - 2 = 2 characters are copied. This checks the hex digits and the
            // framing, not whether the name is the right one.
            const size_t open = text.find('(');
            if (open == std::string::npos)
                std::snprintf(expected, sizeof expected, "0x%x", revision);
            else
                std::snprintf(expected, sizeof expected, "0x%x(%s)", revision,
                              text.substr(open + 1, text.size() - open - 2).c_str());
            EXPECT_STREQ(chip, expected) << std::hex << revision << " " << chipType;
        }
    }
}

TEST(TextHelpers, OverlongInputIsRefusedNotCut) {
    char buffer[8];
    EXPECT_TRUE(TSLY_FC_PRVDR_ToNarrow(u"1234567", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "1234567");
    EXPECT_FALSE(TSLY_FC_PRVDR_ToNarrow(u"12345678", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(TSLY_FC_PRVDR_ToNarrow(nullptr, buffer, sizeof buffer));
}

}  // namespace

namespace {

// ASCII widens byte by byte; any other text goes through the UTF-8 conversion, as before.
TEST(WideText, AsciiAndOtherTextsWidenAlike) {
    const std::pair<const char*, std::u16string> cases[] = {
        {"", u""},
        {"Online 32 Gbps", u"Online 32 Gbps"},
        {"\x7f tab\t", u"\x7f tab\t"},
        {"caf\xc3\xa9", u"caf\u00e9"},
        {"\xe2\x82\xac 5", u"\u20ac 5"},
    };
    for (const auto& [text, wide] : cases) {
        EXPECT_EQ(TSLY_FC_PRVDR_ToWide(text), wide) << text;
        char16_t out[32];
        const bool ascii = TSLY_WidenAscii(text, std::strlen(text), out);
        // UTF-16 units equal UTF-8 bytes in number only when every character is ASCII: the
        // accented word has 5 bytes but 4 units. Comparing the sizes therefore gives the expected
        // answer.
        EXPECT_EQ(ascii, std::u16string(wide).size() == std::strlen(text)) << text;
        if (ascii) {
            EXPECT_EQ(std::u16string(out), wide) << text;
        }
    }
    EXPECT_EQ(TSLY_FC_PRVDR_ToWide(nullptr), u"");
}

// The widening is checked over the whole text: a byte outside plain ASCII (or a NUL within the
// length) anywhere, also past the first vector's width, sends the text to the full conversion.
TEST(WideText, WidenAsciiLooksAtEveryByte)
{
    const std::string ascii(200, 'a');
    // The extra element holds the terminator written after the widened characters.
    std::vector<char16_t> out(ascii.size() + 1);
    for (size_t length : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(63), size_t(200)}) {
        ASSERT_TRUE(TSLY_WidenAscii(ascii.data(), length, out.data())) << length;
        EXPECT_EQ(std::u16string(out.data()), std::u16string(length, u'a')) << length;
    }
    for (size_t at : {size_t(0), size_t(15), size_t(16), size_t(31), size_t(32), size_t(64), size_t(199)}) {
        // A NUL is refused too, because the widened text would seem to end there.
        for (char bad : {'\x80', '\xFF', '\0'}) {
            std::string text = ascii;
            text[at] = bad;
            EXPECT_FALSE(TSLY_WidenAscii(text.data(), text.size(), out.data())) << at << " " << int(bad);
        }
    }
}

// Byte texts as "%02x" would give them, with and without separators, against the formatter.
TEST(Texts, HexPairsMatchTheFormattedBytes)
{
    const uint8_t cases[][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0x21, 0x00, 0x00, 0x10, 0x9B, 0x01, 0x02, 0x03},
        {0xFF, 0xFE, 0x0A, 0xA0, 0x7F, 0x80, 0x09, 0x90},
    };
    for (const auto& bytes : cases) {
        char expectedColons[24];
        std::snprintf(expectedColons, sizeof expectedColons, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", bytes[0],
                      bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
        char expectedPlain[17];
        for (int i = 0; i < 8; ++i)
            std::snprintf(expectedPlain + 2 * i, sizeof expectedPlain - 2 * i, "%02x", bytes[i]);
        // Eight pairs, seven colons and the terminator fill these 24 bytes exactly.
        char out[24];
        TSLY_HexPairs(bytes, 8, ':', out);
        EXPECT_STREQ(out, expectedColons);
        TSLY_HexPairs(bytes, 8, '\0', out);
        EXPECT_STREQ(out, expectedPlain);
        EXPECT_EQ(TSLY_WwnText(bytes), expectedColons);
        // Three pairs and two colons are 8 characters, so the port ID text covers just the first
        // three bytes.
        EXPECT_EQ(TSLY_PortIdText(bytes), std::string(expectedColons, 8));
    }
    // Starting from "x" shows that a count of zero still writes the terminator.
    char out[4] = "x";
    TSLY_HexPairs(nullptr, 0, ':', out);
    EXPECT_STREQ(out, "");
}

}  // namespace
