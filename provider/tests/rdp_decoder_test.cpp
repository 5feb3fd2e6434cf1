// The RDP report of crafted replies: the lines of each descriptor, the temperature decode, and
// replies whose lengths run past what was received.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/RdpDecoder.h"

namespace {

// A reply built word by word, big-endian; the list length is set by Finish.
class ReplyBuilder {
public:
    // Reserves the first four bytes for the list length, which Finish fills in once the size is
    // known.
    ReplyBuilder() { Word(0); }
    ReplyBuilder& Word(uint32_t w) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<uint8_t>(w >> shift));
        return *this;
    }
    // The second word is the length of the data in bytes, without the tag and the length word:
    // three data words give 12.
    ReplyBuilder& Descriptor(uint32_t tag, std::vector<uint32_t> words) {
        Word(tag).Word(static_cast<uint32_t>(words.size() * 4));
        for (uint32_t w : words) Word(w);
        return *this;
    }
    // By default the list length is the size of the whole reply, its own four bytes included.
    // Another value makes the reply claim more or less than it holds; the parameter is 64 bits
    // wide so that -1 stays distinct from every 32-bit length.
    std::vector<uint8_t> Finish(int64_t listLength = -1) {
        const uint32_t l = listLength < 0 ? static_cast<uint32_t>(bytes_.size()) : static_cast<uint32_t>(listLength);
        for (int k = 0; k < 4; ++k) bytes_[k] = static_cast<uint8_t>(l >> (24 - 8 * k));
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
};

std::string Report(const std::vector<uint8_t>& reply) {
    // The parser appends to this global buffer; without clearing it, a check could match a line
    // left by an earlier reply.
    std::memset(g_RDPDataBuffer, 0, sizeof g_RDPDataBuffer);
    TSLY_FC_PRVDR_ParseRDPData(reply.data(), reply.size());
    return g_RDPDataBuffer;
}

bool Has(const std::string& report, const std::string& line) { return report.find(line) != std::string::npos; }

TEST(RdpDecoder, TemperaturesAreSignedSixteenthsOfADegreeOverTwoHundredFiftySix) {
    // Both alarms share the first data word, the high one in the upper half. Each half is a signed
    // 16-bit number divided by 256: 0x0150 is 336 and gives 1.3125, printed as 1.31, while 0xF600
    // is -2560 and gives -10.
    struct Case {
        uint16_t ha, la;
        const char *high, *low;
    } const cases[] = {
        {0x0150, 0x00F6, "Temperature High Alarm: 1.31\n", "Temperature Low Alarm: 0.96\n"},
        {0x5000, 0xF600, "Temperature High Alarm: 80.00\n", "Temperature Low Alarm: -10.00\n"},
        {0x0150, 0x0005, "Temperature High Alarm: 1.31\n", "Temperature Low Alarm: 0.02\n"},
    };
    for (const Case& c : cases) {
        // The second word holds the warnings, 0x4B00 for 75 and 0xFB00 for -5. The third selects
        // the kind of value: temperature here, Rx power with 0x50000000 further down.
        const std::string r = Report(ReplyBuilder()
                                         .Descriptor(0x00010007, {uint32_t{c.ha} << 16 | c.la, 0x4B00FB00, 0x10000000})
                                         .Finish());
        EXPECT_TRUE(Has(r, c.high)) << r;
        EXPECT_TRUE(Has(r, c.low)) << r;
        EXPECT_TRUE(Has(r, "Temperature High Warning: 75.00\n")) << r;
        EXPECT_TRUE(Has(r, "Temperature Low Warning: -5.00\n")) << r;
        char raw[64];
        // %02x sets only a minimum width, so 0x0150 is expected as 0x150.
        std::snprintf(raw, sizeof raw, "Temperature High Alarm: 0x%02x\n", c.ha);
        EXPECT_TRUE(Has(r, raw)) << r;
    }
    EXPECT_FLOAT_EQ(TSLY_FC_PRVDR_CalculateTemperatureHighAlarm(0x0150), 1.3125f);
    EXPECT_FLOAT_EQ(TSLY_FC_PRVDR_CalculateTemperatureLowAlarm(0xF600), -10.0f);
    // Another flag word: the high alarm in the same decode, then the raw values.
    const std::string other = Report(ReplyBuilder().Descriptor(0x00010007, {0x50000000, 0, 0x70000000}).Finish());
    EXPECT_TRUE(Has(other, "Optical Element Function Flag : 0x70000000\n")) << other;
    EXPECT_TRUE(Has(other, "High Alarm: 80.00\n")) << other;
    EXPECT_TRUE(Has(other, "Optical Element Function Flag [0x70000000] High Alarm: 0x5000\n")) << other;
    // Rx power shows its converted high warning with four decimals.
    const std::string rx = Report(ReplyBuilder().Descriptor(0x00010007, {0x1388000A, 0x1194000B, 0x50000000}).Finish());
    EXPECT_TRUE(Has(rx, "Rx Power High Alarm: 0.50\n")) << rx;
    EXPECT_TRUE(Has(rx, "Rx Power High Warning: 0.4500\n")) << rx;
}

TEST(RdpDecoder, DescriptorFramesAndTheirValueLines) {
    // Each speed word has capabilities in its upper half and the operating speed in its lower
    // half. The first is all zero, so no speed precedes the unit; in the second, 0xC000 lists 2
    // and 1, and 0x2000 means 4.
    const std::string r = Report(ReplyBuilder()
                                     .Descriptor(0x00010001, {0x0000'0000, 0xC000'2000})
                                     .Word(0x12345678)  // no tag: skipped by itself
                                     .Descriptor(0x00010005, {})
                                     .Descriptor(0x00010000, {0x2A0080E8, 0x0BB81388, 0x11940001})
                                     .Descriptor(0x00010003, {0, 0, 0x21000000, 0x00000001})
                                     .Finish());
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // report's first line.
    EXPECT_EQ(r.rfind("Diagnostics Parameters Descriptor List Length: ", 0), 0u) << r;
    EXPECT_TRUE(Has(r, "\n---------------------------------\nPort Speed Descriptor\n"
                       "---------------------------------\nDescriptor Tag: Port Speed\nDescriptor Length: 8 Bytes\n"
                       "Port Speed Capabilities: Gbps\nPort Operating Speed: 0 Gbps\n"
                       "Port Speed Capabilities: 2 1 Gbps\nPort Operating Speed: 4 Gbps\n\n"))
        << r;
    EXPECT_TRUE(Has(r, "Descriptor Tag: FEC Status\nDescriptor Length: 0 Bytes\n\n")) << r;
    // Measurements are packed two to a word. The temperature shows its high byte, 0x2A for 42;
    // 0x80E8 is 33000 steps of 0.0001 V.
    EXPECT_TRUE(Has(r, "Temperature: 0x2A00 42 (C)\nVcc: 0x80E8 3.30 V\n")) << r;
    // Bias counts in steps of 0.002 mA, so 0x0BB8, or 3000, is 6 mA.
    EXPECT_TRUE(Has(r, "Tx Bias: 0x0BB8  6.0000 mA\nTx Power: 0x1388 0.5000 mW\n")) << r;
    EXPECT_TRUE(Has(r, "SFP Flag: 0x0001\n        Port Tx Type: Short Wave Laser\n        Connector Type: Other\n"
                       "        Optical Port: Off\n        SFP Diagnostics Parameters not valid: Off\n"
                       "        Connector Type: Other\n        FEC Active: Off\n"))
        << r;
    // No node name: no Node WWN line.
    EXPECT_FALSE(Has(r, "Node WWN")) << r;
    EXPECT_TRUE(Has(r, "Port WWN: 21:00:00:00:00:00:00:01\n")) << r;
    // A current temperature below zero shows its signed high byte.
    const std::string cold = Report(ReplyBuilder().Descriptor(0x00010000, {0xF6000000}).Finish());
    EXPECT_TRUE(Has(cold, "Temperature: 0xF600 -10 (C)\n")) << cold;
    // Flags 0x00D0: one connector line, optical port on.
    const std::string sfp = Report(ReplyBuilder().Descriptor(0x00010000, {0, 0, 0x000000D0}).Finish());
    EXPECT_TRUE(Has(sfp, "        Connector Type: SFP+\n        Optical Port: On\n        SFP Diagnostics Parameters not "
                         "valid: Off\n        FEC Active: Off\n"))
        << sfp;
}

TEST(RdpDecoder, LengthsRunningPastTheReplyEndTheReportThere) {
    // A list length of 4 covers only the length word itself, so the report is the heading alone,
    // without the line about a reply that ends early.
    EXPECT_EQ(Report(ReplyBuilder().Finish(4)), "Diagnostics Parameters Descriptor List Length: 4 Bytes\n\n");
    // A descriptor that claims more words than the 508 bytes hold.
    ReplyBuilder big;
    big.Descriptor(0x00010001, {0x0100'0100});
    // This length is close to 2^32: added in 32 bits to the data's offset of 24, it would wrap to
    // 8 and look valid.
    big.Word(0x00010002).Word(0xFFFFFFF0);
    for (int i = 0; i < 200; ++i) big.Word(1);
    std::vector<uint8_t> reply = big.Finish();
    // The builder made 824 bytes and the list length still says so, so after this cut both lengths
    // point past the end.
    reply.resize(kTslyRdpResponseSize);
    const std::string r = Report(reply);
    EXPECT_TRUE(Has(r, "Link Failure Count: 1\n")) << r;
    const std::string end = "... the reply ends here: a length runs past the bytes received.\n";
    // For a shorter report the unsigned subtraction below would wrap and substr would throw, so
    // the test stops here instead.
    ASSERT_GT(r.size(), end.size());
    EXPECT_EQ(r.substr(r.size() - end.size()), end) << r;
    // A list length beyond the bytes received, with a reply cut inside a tag.
    std::vector<uint8_t> cut = ReplyBuilder().Descriptor(0x00010005, {7, 8}).Finish(400);
    // The whole descriptor ends at byte 20; two more bytes are only half a tag. The descriptor
    // must still be reported before the closing line.
    cut.resize(cut.size() + 2, 0);
    const std::string c = Report(cut);
    EXPECT_TRUE(Has(c, "Correctable Blocks: 7\nUnCorreatable Blocks: 8\n")) << c;
    EXPECT_TRUE(Has(c, "the reply ends here")) << c;
}

TEST(RdpDecoder, AReportLongerThanItsBufferEndsWithACutLine) {
    // Link Service Request Information lines are long and many.
    ReplyBuilder many;
    // Twenty descriptors of 24 bytes and the length word make 484 bytes, so each reply is complete
    // and the overflow comes from parsing it repeatedly.
    for (int d = 0; d < 20; ++d) many.Descriptor(0x00000001, {1, 2, 3, 4});
    const std::vector<uint8_t> reply = many.Finish();
    // Decoded over and over without clearing, as the buffer only grows.
    std::memset(g_RDPDataBuffer, 0, sizeof g_RDPDataBuffer);
    for (int k = 0; k < 20; ++k) TSLY_FC_PRVDR_ParseRDPData(reply.data(), reply.size());
    // strnlen returns the buffer's size when it finds no terminator, so the next check also proves
    // that the report is still terminated.
    const std::string r(g_RDPDataBuffer, strnlen(g_RDPDataBuffer, sizeof g_RDPDataBuffer));
    ASSERT_LT(r.size(), sizeof g_RDPDataBuffer);
    EXPECT_TRUE(Has(r, "the report was cut here")) << r.substr(r.size() - 200);
}

TEST(RdpDecoder, ReportLinesOpenEachSectionWithAnEmptyElement) {
    const std::string report =
        "Diagnostics Parameters Descriptor List Length: 12 Bytes\n\n\n---------------------------------\nPort Speed "
        "Descriptor\n---------------------------------\nDescriptor Tag: Port Speed\n\n\n"
        "---------------------------------\nFEC Status Descriptor\n---------------------------------\n";
    // The two blank lines before each section collapse into one empty element, and the final
    // newline adds none.
    const std::vector<std::string> lines = TSLY_RdpDataLines(report.c_str());
    const std::vector<std::string> expected = {"Diagnostics Parameters Descriptor List Length: 12 Bytes",
                                               "",
                                               "---------------------------------",
                                               "Port Speed Descriptor",
                                               "---------------------------------",
                                               "Descriptor Tag: Port Speed",
                                               "",
                                               "---------------------------------",
                                               "FEC Status Descriptor",
                                               "---------------------------------"};
    EXPECT_EQ(lines, expected);
    // An empty report gives one "N/A" element rather than an empty list.
    EXPECT_EQ(TSLY_RdpDataLines(""), std::vector<std::string>{"N/A"});
    EXPECT_EQ(TSLY_RdpDataLines(std::string(300, 'x').c_str())[0].size(), 255u);
}

TEST(RdpDecoder, SmallHelpers) {
    EXPECT_EQ(TSLY_FC_PRVDR_DecodePortOperatingSpeed(0x0040), 256);
    EXPECT_EQ(TSLY_FC_PRVDR_DecodePortOperatingSpeed(0x0001), 0);
    char text[256];
    EXPECT_STREQ(TSLY_FC_PRVDR_DecodePortSpeedCapabilities(0xFFC0, text), "256 128 64 32 16 8 10 4 2 1 Gbps");
    EXPECT_EQ(TSLY_FC_PRVDR_Findbit(0x0100), 1);
    EXPECT_EQ(TSLY_FC_PRVDR_Findbit(0x00FF), 0);
    // Both 0 and 1 give 0, so the result alone cannot tell an empty mask from one with only bit 0
    // set.
    EXPECT_EQ(TSLY_FC_PRVDR_GetMSB(0), 0u);
    EXPECT_EQ(TSLY_FC_PRVDR_GetMSB(1), 0u);
    EXPECT_EQ(TSLY_FC_PRVDR_GetMSB(0x80000000u), 31u);
    const uint8_t b[4] = {0x12, 0x34, 0x56, 0x78};
    // The byte at the offset is the most significant one, matching the order in which ReplyBuilder
    // writes words.
    EXPECT_EQ(TSLY_FC_PRVDR_GetFourBytesRdpData(b, 0), 0x12345678u);
    EXPECT_EQ(TSLY_FC_PRVDR_GetFourBytesRdpData(nullptr, 0), 0u);
}

}  // namespace
