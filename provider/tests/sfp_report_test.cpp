// The transceiver EEPROM report over synthesised images: media block, diagnostics table and
// field listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/SfpReport.h"

namespace {

// A short-wave SFP with digital diagnostics, internally calibrated, and its alarm limits.
struct Image {
    // Value-initialised to zero, so a byte that neither the constructor nor a test writes reads as
    // zero.
    std::array<uint8_t, kSfpImageSize> b{};
    Image() {
        b[0] = 0x03;
        b[2] = 0x07;
        b[10] = 0x68;
        // Sixteen characters are copied without the literal's terminator: the text fields have
        // fixed widths and are padded with spaces.
        std::memcpy(&b[20], "ACME OPTICS     ", 16);
        std::memcpy(&b[40], "SFP-32G-SW      ", 16);
        std::memcpy(&b[56], "B1  ", 4);
        // Spaces stand on both sides of the number because the media block is expected to trim
        // both, giving "SN123".
        std::memcpy(&b[68], "  SN123         ", 16);
        b[92] = 0x68;
        // Temperature 95 C high alarm, 90 high warning, 0 low warning, -5 low alarm.
        Set16(0x0100, 0x5F00);
        // A group of four limits lies as high alarm, low alarm, high warning, low warning at
        // offsets 0, 2, 4 and 6, so these writes do not go in address order. A temperature is a
        // signed count of 1/256 C: 0x5A00 is 23040, and 23040 / 256 = 90.
        Set16(0x0104, 0x5A00);
        Set16(0x0106, 0x0000);
        Set16(0x0102, 0xFB00);
        // Vcc 3.6 / 3.5 / 3.1 / 3.0 V in 100 uV.
        Set16(0x0108, 36000);
        Set16(0x010C, 35000);
        Set16(0x010E, 31000);
        Set16(0x010A, 30000);
        Set16(0x0110, 7500);  // bias limits, 2 uA
        Set16(0x0114, 6000);
        Set16(0x0116, 1000);
        Set16(0x0112, 500);
        // Both power groups get the same limits, in steps of 0.0001 mW: 10000 is 1 mW and 200 is
        // 0.02 mW.
        for (uint16_t power : {uint16_t{0x0118}, uint16_t{0x0120}}) {
            Set16(power, 10000);
            Set16(power + 4, 8000);
            Set16(power + 6, 200);
            Set16(power + 2, 100);
        }
        Reading(0x0160, 0x2200);  // 34 C
        // 33000 steps of 100 uV are 3.3 V, 3000 steps of 2 uA are 6 mA and 5000 power steps are
        // 0.5 mW. They lie between their warning limits, so a test that wants a warning or a fault
        // has to change a reading.
        Reading(0x0162, 33000);
        Reading(0x0164, 3000);
        Reading(0x0166, 5000);
        Reading(0x0168, 4000);
    }
    // Stores the high byte first: 0x5F00 at 0x0100 puts 0x5F in b[0x0100] and 0x00 in b[0x0101].
    void Set16(uint16_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v >> 8);
        b[at + 1] = static_cast<uint8_t>(v);
    }
    void Reading(uint16_t at, uint16_t v) { Set16(at, v); }
    std::string Report() const {
        std::string text;
        // The last line gets its newline too, so MediaLine finds an end for whichever line it
        // picks.
        for (const std::string& line : TSLY_FC_PRVDR_SfpReportLines(b.data())) text += line + "\n";
        return text;
    }
};

// Takes the first place where the label occurs, even inside a longer one: "Speed: " also matches
// within "FC Speed: ", so the order of the report's lines matters. An empty result means either a
// missing label or an empty value.
std::string MediaLine(const std::string& report, const char* label) {
    const size_t at = report.find(label);
    if (at == std::string::npos) return "";
    return report.substr(at + std::strlen(label), report.find('\n', at) - at - std::strlen(label));
}

TEST(SfpReport, SpeedCodesAndTheMediaType) {
    struct Case {
        const char* name;
        uint8_t speed, speed2, compliance, extended;
        const char* mediaStart;
        const char* speedLine;
    } cases[] = {
        {"three speeds", 0x68, 0, 8, 0, "3200-", "3200 MBytes/Sec 1600 MBytes/Sec 800 MBytes/Sec "},
        {"64G by speed 2", 0x68, 0x01, 8, 0, "6400-", "6400 MBytes/Sec 3200 MBytes/Sec 1600 MBytes/Sec 800 MBytes/Sec "},
        {"64G by extended code", 0x68, 0, 8, 0x80, "6400-", "6400 MBytes/Sec 3200 MBytes/Sec 1600 MBytes/Sec 800 MBytes/Sec "},
        {"newer compliance", 0x70, 0, 9, 0x80, "1600-", "400 MBytes/Sec 1600 MBytes/Sec 800 MBytes/Sec "},
        // A speed 2 code that no row names is unknown, not the speed text before it.
        {"unknown speed 2", 0x08, 0x04, 8, 0, "Unknown-", "Unknown 3200 MBytes/Sec "},
    };
    for (const Case& c : cases) {
        Image image;
        image.b[10] = c.speed;
        image.b[62] = c.speed2;
        // The extended code 0x80 adds 6400 at compliance 8 but not at 9, which is why the two
        // bytes are set together.
        image.b[94] = c.compliance;
        image.b[36] = c.extended;
        const std::string report = image.Report();
        // rfind with position 0 can match only at the start, so this is a starts-with test. The
        // speed line below is compared whole, with its trailing space.
        EXPECT_EQ(MediaLine(report, "Media Type: ").rfind(c.mediaStart, 0), 0u) << c.name << "\n" << report;
        EXPECT_EQ(MediaLine(report, "Speed: "), c.speedLine) << c.name;
    }
}

TEST(SfpReport, MediaBlockNamesTheModule) {
    const std::string report = Image().Report();
    EXPECT_EQ(MediaLine(report, "Vendor: "), "ACME OPTICS");
    EXPECT_EQ(MediaLine(report, "Serial Number: "), "SN123");
    EXPECT_EQ(MediaLine(report, "Connector: "), "LC (Lucent Connector)");
    EXPECT_EQ(MediaLine(report, "Vantor SFP Installed: "), "No");
    Image maker;
    std::memcpy(&maker.b[96], kTslyMakerSfpSignature, sizeof kTslyMakerSfpSignature);
    EXPECT_EQ(MediaLine(maker.Report(), "Vantor SFP Installed: "), "Yes");
}

TEST(SfpReport, DiagnosticValuesAndTheirStatus) {
    Image image;
    image.Reading(0x0160, 0xFB80);  // -4.5 C
    // Fills the global valueArray, which GetSFPValueStatus then reads, so it has to run again
    // after each change to the image. Rows are quantities; column 0 is the reading, 1 the high
    // alarm and 4 the low alarm. The status call counts rows from 1.
    CalculateDetailsDMIData(image.b.data());
    EXPECT_FLOAT_EQ(valueArray[0][0], -4.5f);
    EXPECT_FLOAT_EQ(valueArray[0][1], 95.0f);
    EXPECT_FLOAT_EQ(valueArray[0][4], -5.0f);
    EXPECT_NEAR(valueArray[1][0], 3.3f, 1e-5);
    EXPECT_NEAR(valueArray[2][0], 6.0f, 1e-5);
    EXPECT_NEAR(valueArray[3][0], 0.5f, 1e-6);
    EXPECT_STREQ(GetSFPValueStatus(1), "Warning");  // -4.5 is below the low warning of 0
    EXPECT_STREQ(GetSFPValueStatus(2), "Normal");
    struct Case {
        uint16_t reading;
        const char* status;
    } cases[] = {{0x5A00, "Warning"}, {0x5F00, "Fault"}, {0x2200, "Normal"}, {0xFB00, "Fault"}};
    // The limits themselves count as crossed: exactly 90 C is a warning, and exactly 95 C or -5 C
    // is a fault.
    for (const Case& c : cases) {
        image.Reading(0x0160, c.reading);
        CalculateDetailsDMIData(image.b.data());
        EXPECT_STREQ(GetSFPValueStatus(1), c.status) << std::hex << c.reading;
    }
    // The image still holds the loop's last reading, 0xFB00, hence the fault expected in the
    // table.
    const std::string report = image.Report();
    EXPECT_NE(report.find("High Alarm      95.00"), std::string::npos) << report;
    EXPECT_NE(report.find("Status      Fault"), std::string::npos) << report;
}

// The module's own slopes and offsets convert its readings and limits alike.
TEST(SfpReport, ExternalCalibration) {
    Image image;
    image.b[92] = 0x58;  // digital diagnostics, externally calibrated
    // A slope has eight fraction bits, so 0x0200 is 512 / 256 = 2.0. The voltage slope is still
    // zero at this point, so voltage is checked only after it is set below.
    image.Set16(0x0154, 0x0200);  // temperature slope 2.0
    image.Set16(0x0156, 0x0100);  // offset +1 C
    CalculateDetailsDMIData(image.b.data());
    EXPECT_FLOAT_EQ(valueArray[0][0], 69.0f);   // 2 * 34 + 1
    EXPECT_FLOAT_EQ(valueArray[0][1], 191.0f);  // 2 * 95 + 1
    image.Set16(0x0158, 0x0100);  // voltage slope 1.0, offset 0
    CalculateDetailsDMIData(image.b.data());
    EXPECT_NEAR(valueArray[1][0], 3.3f, 1e-5);
    EXPECT_NEAR(valueArray[1][1], 3.6f, 1e-5);
}

// A QSFP keeps its names in its own memory map, not at the SFP offsets.
TEST(SfpReport, QsfpMediaBlockReadsTheQsfpFields) {
    for (const uint8_t id : {uint8_t{0x0C}, uint8_t{0x0D}, uint8_t{0x11}, uint8_t{0x12}}) {
        // The SFP names from the constructor stay in place, so reading the wrong offsets would
        // show "ACME OPTICS" instead.
        Image qsfp;
        qsfp.b[0] = id;
        std::memcpy(&qsfp.b[0x94], "QSFP VENDOR     ", 16);
        std::memcpy(&qsfp.b[0xA8], "QSFP-128G-SR4   ", 16);
        std::memcpy(&qsfp.b[0xB8], "C2", 2);
        std::memcpy(&qsfp.b[0xC4], "QSN42           ", 16);
        const std::string report = qsfp.Report();
        EXPECT_EQ(MediaLine(report, "Vendor: "), "QSFP VENDOR") << int{id};
        // The part number keeps its padding, unlike the vendor and the serial number.
        EXPECT_EQ(MediaLine(report, "Part Number: "), "QSFP-128G-SR4   ") << int{id};
        EXPECT_EQ(MediaLine(report, "Revision: "), "C2") << int{id};
        EXPECT_EQ(MediaLine(report, "Serial Number: "), "QSN42") << int{id};
    }
}

TEST(SfpReport, WhatTheDiagnosticsTableNeeds) {
    const std::string header = "Temperature   Voltage";
    EXPECT_NE(Image().Report().find(header), std::string::npos);
    Image noDiagnostics;
    noDiagnostics.b[92] = 0x20;
    EXPECT_EQ(noDiagnostics.Report().find(header), std::string::npos);
    Image qsfp;
    // Byte 92 still announces diagnostics here; the identifier alone makes the table disappear.
    qsfp.b[0] = 0x0C;
    const std::string report = qsfp.Report();
    EXPECT_NE(report.find("Media Information"), std::string::npos);
    EXPECT_EQ(report.find(header), std::string::npos);
    EXPECT_NE(report.find("Identifier: QSFP"), std::string::npos) << report;
}

TEST(SfpReport, FieldListingShapes) {
    Image image;
    // Distinct values show the order of the bytes. The last ones wrap: 31 * 9 = 279 is stored as
    // 0x17.
    for (int i = 0; i < 32; ++i) image.b[96 + i] = static_cast<uint8_t>(i * 9);
    const std::string report = image.Report();
    const size_t at = report.find("Vendor Specific: ");
    ASSERT_NE(at, std::string::npos);
    const std::string block = report.substr(at, report.find("SFP Firmware Version") - at);
    EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 4) << block;
    EXPECT_NE(block.find("0x00  0x09  0x12"), std::string::npos) << block;
    // Eight bytes go on a line, so 32 bytes make the four lines counted above. The second line
    // begins with byte 8, which is 8 * 9 = 72 or 0x48, under an indent of 32 spaces.
    EXPECT_NE(block.find("\n" + std::string(32, ' ') + "0x48  "), std::string::npos) << block;
    EXPECT_NE(report.find("FC Speed: 3200 MBytes/Sec 1600 MBytes/Sec 800 MBytes/Sec"), std::string::npos);
    EXPECT_NE(report.find("Diag Monitoring Type: -Address change required: 0x0"), std::string::npos) << report;
}

TEST(SfpReport, HelpersAndBounds) {
    EXPECT_EQ(HexTextToInt("1f"), 0x1Fu);
    EXPECT_EQ(HexTextToInt(" 2 0"), 0x20u);
    // One bad digit makes the whole result zero; the valid "1" before it is not kept.
    EXPECT_EQ(HexTextToInt("1g"), 0u);
    EXPECT_EQ(findbit(0x40, 6), 1);
    EXPECT_EQ(findbit(0x40, 5), 0);
    EXPECT_EQ(findbit(0x40, 16), -1);
    Image image;
    // An unknown name yields an entry with offset 0xFFFF and not a null pointer, so the result can
    // be dereferenced directly.
    EXPECT_EQ(FindSFPField(image.b.data(), "no such field")->Offset, 0xFFFF);
    EXPECT_EQ(FindSFPField(image.b.data(), "VENDOR NAME")->Offset, 0x0014);
    // Every byte set: every code row matches; the report stays inside its buffer.
    image.b.fill(0xFF);
    // The identifier goes back to the SFP value, since 0xFF would not select the SFP layout that
    // this test is after.
    image.b[0] = 0x03;
    SfpReportText text;
    CalculateDetailsDMIData(image.b.data());
    PrintSFPDiagnosticTable(image.b.data(), &text);
    PrintSFP(image.b.data(), &text);
    EXPECT_LT(text.Text().size(), kSfpReportSize);
    const auto lines = TSLY_FC_PRVDR_SfpReportLines(image.b.data());
    EXPECT_LE(lines.size(), 255u);
    for (const std::string& line : lines) {
        EXPECT_FALSE(line.empty());
        EXPECT_LE(line.size(), 255u);
    }
}

}  // namespace
