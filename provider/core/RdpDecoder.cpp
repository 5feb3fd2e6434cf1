// The RDP test and its report: the descriptor list of the switch's reply, read through a view
// bounded by the bytes received, decoded line by line into a bounded report.
#include "core/RdpDecoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/DebugLog.h"
#include "core/Handlers.h"
#include "core/Predicates.h"
#include "core/ProviderLists.h"
#include "core/TextHelpers.h"

// Asks the adapter library for a port's RDP reply and turns its big-endian words into text.
// TSLY_FC_PRVDR_DiagnosticsRDPTest resolves the port, clears the report, hands the reply to
// TSLY_FC_PRVDR_ParseRDPData and copies the finished text out. The parser walks the reply, looks
// each tag up in kDescriptors, and DecodeDescriptor gathers the value words for the function of
// the matching row. The text goes through Append into this one global buffer, whose fill level and
// cut mark are globals too, so two decodes must not run at once. TSLY_RdpDataLines splits such a
// report into display lines.
char g_RDPDataBuffer[kTslyRdpReportSize];

namespace {

constexpr uint32_t kUnsupportedHBA = 121;
constexpr uint32_t kFirstRdpFamily = 24;
constexpr const char* kDash = "---------------------------------";
constexpr const char* kReportCut = "\n... the report was cut here: it is longer than its 8192 bytes.\n";
constexpr const char* kReplyEnds = "\n... the reply ends here: a length runs past the bytes received.\n";
// Kept free at the end of the report for the line that says it was cut.
constexpr std::size_t kReportReserve = 96;

// Length of the text in the buffer, without its terminator. Append writes at this offset, so it
// must match the text.
std::size_t g_reportUsed = 0;
// Once set, Append drops all further text until ClearReport or the next parse sets it afresh, so
// nothing can follow the cut line.
bool g_reportCut = false;

// The parser adds to whatever the buffer holds, so this has to run before a fresh report. The text
// and its two state variables are reset together because Append relies on them agreeing.
void ClearReport() {
    std::memset(g_RDPDataBuffer, 0, sizeof g_RDPDataBuffer);
    g_reportUsed = 0;
    g_reportCut = false;
}

// Appends text up to its first zero byte; what would not fit ends the report with the cut line.
void Append(const char* text) {
    if (g_reportCut) return;
    const std::size_t length = std::strlen(text);
    // Ordinary text may fill the report up to 8192 - 1 - 96 = 8095 characters. The cut line has
    // 64, so it still fits and ends at 8159 at most. A text that does not fit is dropped whole,
    // not split.
    if (g_reportUsed + length > sizeof g_RDPDataBuffer - 1 - kReportReserve) {
        g_reportCut = true;
        const std::size_t cutLength = std::strlen(kReportCut);
        if (g_reportUsed + cutLength <= sizeof g_RDPDataBuffer - 1) {
            std::memcpy(g_RDPDataBuffer + g_reportUsed, kReportCut, cutLength + 1);
            g_reportUsed += cutLength;
        }
        return;
    }
    // The extra byte is the terminator, which keeps the buffer a complete string after each
    // append.
    std::memcpy(g_RDPDataBuffer + g_reportUsed, text, length + 1);
    g_reportUsed += length;
}

// One report line, formatted into a line buffer of size bytes; a line cut by the buffer keeps its
// line end. Bytes after a zero byte the format wrote are not appended.
__attribute__((format(printf, 2, 3))) void LineOf(std::size_t size, const char* format, ...) {
    char line[128] = {};
    // Keeps the write inside the array whatever size is passed. The size must be at least 2, as
    // the line end of a cut line goes to size - 2.
    size = std::min(size, sizeof line);
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, size, format, args);
    va_end(args);
    const std::size_t formatLength = std::strlen(format);
    // vsnprintf returns the length the whole line would have had, so n >= size means it was cut.
    // With 64 bytes, indexes 0 to 62 hold text and 63 the terminator; index 62 is given up for the
    // line end, without which the next line would run on.
    if (n >= static_cast<int>(size) && formatLength > 0 && format[formatLength - 1] == '\n') line[size - 2] = '\n';
    Append(line);
}
#define LINE(...) LineOf(64, __VA_ARGS__)
#define WIDE_LINE(...) LineOf(128, __VA_ARGS__)

// The reply, read no further than the bytes received.
struct Reply {
    const uint8_t* data;
    int32_t size;
    // Stays set after the first read outside the reply; both decoding loops stop on it.
    bool pastEnd = false;

    // All four bytes must lie inside: with 508 bytes the last valid offset is 504. The arithmetic
    // is signed, so a reply shorter than four bytes gives a negative limit that refuses every
    // offset instead of wrapping to a huge one.
    bool Has(int32_t offset) const { return offset >= 0 && offset <= size - 4; }
    // A word outside the reply reads as 0, so only pastEnd tells it from a real zero.
    uint32_t Word(int32_t offset) { return Has(offset) ? TSLY_FC_PRVDR_GetFourBytesRdpData(data, offset) : (pastEnd = true, 0u); }
};

uint16_t Upper(uint32_t word) { return static_cast<uint16_t>(word >> 16); }
uint16_t Lower(uint32_t word) { return static_cast<uint16_t>(word); }
// Computes in float and widens the result for printf. For example 0x80E8 is 33000, and 33000 * 100
// * 0.000001 gives 3.30.
double Scaled(uint16_t x, float a, float b) { return static_cast<double>(static_cast<float>(x) * a * b); }

using Words = std::vector<uint32_t>;

void LinkServiceRequest(const Words& w) {
    for (uint32_t v : w) LINE("Descriptor Value: 0x%08X\n\n", v);
}

// The high half of each word is a set of supported speeds, the low half the speed in use:
// 0x0E000400 gives "32 16 8 Gbps" and then 16 Gbps.
void PortSpeed(const Words& w) {
    for (uint32_t v : w) {
        char text[256];
        TSLY_FC_PRVDR_DecodePortSpeedCapabilities(Upper(v), text);
        LINE("Port Speed Capabilities: %s\n", text);
        LINE("Port Operating Speed: %d Gbps\n", int{TSLY_FC_PRVDR_DecodePortOperatingSpeed(Lower(v))});
    }
}

void LinkErrorStatus(const Words& w) {
    // These strings are used as formats while the compiler's check is switched off below, so each
    // must take exactly one int.
    static const char* const kCounts[] = {"Link Failure Count: %d\n",          "Loss Of Sync Count: %d\n",
                                          "Loss Of Signal Count: %d\n",        "Primary Sequence Error Count: %d\n",
                                          "Invalid Transmit Word Count: %d\n", "Invalid CRC Count: %d\n"};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (i < std::size(kCounts)) {
            LINE(kCounts[i], static_cast<int>(w[i]));
        } else if (i == 6) {
            LINE("PN Port Physical Type: 0x%08X\n", w[i]);
            // Appends the meaning of the word as an indented line, so it has to follow the line
            // with the raw value.
            TSLY_FC_PRVDR_DecodePNPortPhysicalType(w[i]);
        } else {
            LINE("Link Error Status Block Value: 0x%08X\n", w[i]);
        }
    }
#pragma GCC diagnostic pop
}

void NameLine(const char* label, const uint8_t* b) {
    // An all-zero name gets no line. That also covers a descriptor too short to carry the name,
    // since PortName starts from zeroed bytes.
    if (std::all_of(b, b + 8, [](uint8_t x) { return x == 0; })) return;
    LINE("%s: %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x\n", label, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
}

// Words 0 and 1 form the node name, words 2 and 3 the port name. Any further words are printed
// raw, and before the names, because the names are written only after the loop.
void PortName(const Words& w) {
    uint8_t names[16] = {};
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (i < 4) {
            // Takes the bytes from the top down, so 0x20010203 becomes 20:01:02:03 whatever the
            // byte order of the host.
            for (int k = 0; k < 4; ++k) names[i * 4 + k] = static_cast<uint8_t>(w[i] >> (24 - 8 * k));
        } else {
            LINE("Descriptor Value (%d): 0x%08X\n", static_cast<int>(i), w[i]);
        }
    }
    NameLine("Node WWN", names);
    NameLine("Port WWN", names + 8);
}

void FecStatus(const Words& w) {
    for (std::size_t i = 0; i < w.size(); ++i) {
        const int v = static_cast<int>(w[i]);
        if (i == 0) LINE("Correctable Blocks: %d\n", v);
        else if (i == 1) LINE("UnCorreatable Blocks: %d\n", v);
        else LINE("FEC Status Block Value: %d\n", v);
    }
}

void BufferCredits(const Words& w) {
    for (std::size_t i = 0; i < w.size(); ++i) {
        const int v = static_cast<int>(w[i]);
        if (i == 0) LINE("FC Port Buffer To Buffer Credits: %d\n", v);
        else if (i == 1) LINE("Attached FC Port Buffer To Buffer Credits: %d\n", v);
        else if (i == 2) LINE("Nominal FC Port RTT: %d ns\n", v);
        else LINE("Buffer Credits Status Value: 0x%08X", w[i]);
    }
}

// Each of the first three words packs two 16-bit readings, high half first. The temperature drops
// its fraction byte, so 0x1980 shows 25 and 0xFB80 shows -5.
void SfpDiagnostics(const Words& w) {
    for (std::size_t i = 0; i < w.size(); ++i) {
        const uint16_t up = Upper(w[i]), low = Lower(w[i]);
        if (i == 0) {
            // The current temperature's whole degrees: the signed high byte.
            LINE("Temperature: 0x%04X %d (C)\n", up, int{static_cast<int8_t>(up >> 8)});
            LINE("Vcc: 0x%04X %.02f V\n", low, Scaled(low, 100.0f, 0.000001f));
        } else if (i == 1) {
            // The raw value counts 2 microamperes: 0x0BB8 is 3000, shown as 6.0000 mA. The
            // doubling happens in int, so large 16-bit values do not wrap.
            LINE("Tx Bias: 0x%04X  %.04f mA\n", up, static_cast<double>(static_cast<float>(2 * up) * 0.001f));
            // The raw value counts 0.1 microwatts: 0x1388 is 5000, shown as 0.5000 mW.
            LINE("Tx Power: 0x%04X %.04f mW\n", low, Scaled(low, 0.1f, 0.001f));
        } else if (i == 2) {
            LINE("Rx Power: 0x%04X %.04f mW\n", up, Scaled(up, 0.1f, 0.001f));
            LINE("SFP Flag: 0x%04X\n", low);
            TSLY_FC_PRVDR_DecodeSFPFlagInfo(low);
        } else {
            LINE("Descriptor Value: 0x%08X\n", w[i]);
        }
    }
}

// The converted thresholds of one optical element quantity.
struct Quantity {
    uint32_t flag;
    const char* name;
    // Turns a raw threshold into the unit shown; the same function serves all four thresholds of
    // the quantity.
    double (*convert)(uint16_t);
};

double Temperature(uint16_t x) { return static_cast<double>(TSLY_FC_PRVDR_CalculateTemperatureHighAlarm(x)); }
double Voltage(uint16_t x) { return Scaled(x, 100.0f, 0.000001f); }
// Must stay in step with the Tx Bias line of SfpDiagnostics, which uses the same scale.
double Bias(uint16_t x) { return static_cast<double>(static_cast<float>(2 * x) * 0.001f); }
double Power(uint16_t x) { return Scaled(x, 0.1f, 0.001f); }

const Quantity kQuantities[] = {
    {0x10000000, "Temperature", Temperature}, {0x20000000, "Voltage", Voltage}, {0x30000000, "Tx Bias", Bias},
    {0x40000000, "Tx Power", Power},          {0x50000000, "Rx Power", Power},
};

// Word 0 holds the high and low alarm, word 1 the high and low warning, and word 2 selects the
// quantity. Words from index 3 on are printed raw, ahead of the thresholds.
void OpticalElement(const Words& w) {
    // A missing word counts as 0, so a short or empty descriptor still produces its lines and
    // never reads outside the vector.
    const auto word = [&](std::size_t i) { return i < w.size() ? w[i] : 0u; };
    for (std::size_t i = 3; i < w.size(); ++i) LINE("Optical Element Data Descriptor Value: 0x%08X\n", w[i]);
    const uint16_t ha = Upper(word(0)), la = Lower(word(0)), hw = Upper(word(1)), lw = Lower(word(1));
    const uint32_t f = word(2);
    for (const Quantity& q : kQuantities) {
        // The whole word must match. 0x10000000 selects Temperature, while 0x10000001 matches no
        // row and ends in the general lines below.
        if (q.flag != f) continue;
        const bool rxPower = f == 0x50000000;
        const struct {
            const char* which;
            uint16_t raw;
        } rows[] = {{"High Alarm", ha}, {"Low Alarm", la}, {"High Warning", hw}, {"Low Warning", lw}};
        for (const auto& row : rows) {
            LINE("%s %s: 0x%02x\n", q.name, row.which, row.raw);
            // The high warning of Rx Power is shown with four decimals, the other values with two:
            // raw 5000 gives 0.5000 here and 0.50 elsewhere.
            if (rxPower && std::strcmp(row.which, "High Warning") == 0)
                LINE("%s %s: %.04f\n", q.name, row.which, q.convert(row.raw));
            else
                LINE("%s %s: %.02f\n", q.name, row.which, q.convert(row.raw));
        }
        return;
    }
    // Reached when the flag matches no row: the thresholds are shown raw, and the high alarm is
    // also shown on the temperature scale.
    LINE("Optical Element Function Flag : 0x%02x\n", f);
    LINE("High Alarm: %.02f\n", Temperature(ha));
    LINE("Optical Element Function Flag [0x%02x] High Alarm: 0x%02x\n", f, ha);
    LINE("Optical Element Function Flag [0x%02x] Low Alarm: 0x%02x\n", f, la);
    LINE("Optical Element Function Flag [0x%02x] High Warning: 0x%02x\n", f, hw);
    LINE("Optical Element Function Flag [0x%02x] Low Warning: 0x%02x\n", f, lw);
}

// A field of the product text; the line ends at a zero byte in it, as the report is appended.
void ProductLine(const char* label, const uint8_t* bytes, std::size_t count) {
    char line[64] = {};
    std::size_t n = static_cast<std::size_t>(std::snprintf(line, sizeof line, "%s: ", label));
    // Copied by count because a full field has no terminator and the next field follows directly.
    // Stopping at sizeof line - 2 leaves room for the line end and the final zero.
    for (std::size_t i = 0; i < count && n < sizeof line - 2; ++i) line[n++] = static_cast<char>(bytes[i]);
    line[n++] = '\n';
    Append(line);
}

// Fifteen words give the 60 bytes of text, split as 16 + 16 + 16 + 4 + 8. Changing one field's
// width moves the start of those after it. Words beyond the fifteenth are printed raw, before the
// fields.
void OpticalProduct(const Words& w) {
    uint8_t text[60] = {};
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (i < 15) {
            for (int k = 0; k < 4; ++k) text[i * 4 + k] = static_cast<uint8_t>(w[i] >> (24 - 8 * k));
        } else {
            LINE("Optical Product Data Descriptor Value: 0x%08X\n", w[i]);
        }
    }
    ProductLine("Vendor Name", text, 16);
    ProductLine("Part Number", text + 16, 16);
    ProductLine("Serial Number", text + 32, 16);
    ProductLine("Revision", text + 48, 4);
    ProductLine("Date", text + 52, 8);
}

// One kind of descriptor: the tag that selects it, the texts of its heading, and the function that
// prints its value words.
struct Descriptor {
    uint32_t tag;
    const char* title;
    const char* tagText;
    // Must accept any number of words, including none, since the count comes from the reply.
    void (*values)(const Words&);
    bool shortLengthLabel;
    bool noBlankLine;
};

// Adding a kind of descriptor takes one row here and a function for its words; the parser needs no
// change. The first row with a matching tag is used, so tags must be unique.
const Descriptor kDescriptors[] = {
    {0x00000001, "Diagnostics Parameters Descriptor\n", "Link Service Request Information", LinkServiceRequest, true,
     false},
    {0x00010000, "SFP Diagnostics Param Descriptor\n", "SFP Diagnostics", SfpDiagnostics, false, false},
    {0x00010001, "Port Speed Descriptor\n", "Port Speed", PortSpeed, false, false},
    {0x00010002, "Link Error Status Block Descriptor\n", "Link Error Status Block", LinkErrorStatus, false, false},
    {0x00010003, "Port Name Descriptor\n", "Port Name", PortName, false, false},
    {0x00010005, "FEC Status Descriptor\n", "FEC Status", FecStatus, false, false},
    {0x00010006, "Buffer Credits Status Descriptor\n", "Buffer Credit", BufferCredits, false, false},
    {0x00010007, "Optical Element Data Descriptor\n", "Optical Element Data", OpticalElement, false, false},
    {0x00010008, "Optical Product Data Descriptor\n", "Optical Product Data", OpticalProduct, false, true},
};

// The frame of every descriptor around its value lines. The cursor enters on the tag and is
// left on the last word read; the words are those the reply holds.
void DecodeDescriptor(Reply& reply, int32_t& cursor, const Descriptor& d) {
    LINE(d.noBlankLine ? "%s\n" : "\n%s\n", kDash);
    Append(d.title);
    LINE("%s\n", kDash);
    LINE("Descriptor Tag: %s\n", d.tagText);
    // Moves from the tag to the length. If that word is missing it reads as 0 and pastEnd is set,
    // so the value function still runs, with no words.
    cursor += 4;
    const uint32_t length = reply.Word(cursor);
    LINE(d.shortLengthLabel ? "Descriptor Len: %d Bytes\n" : "Descriptor Length: %d Bytes\n", static_cast<int>(length));
    Words words;
    // The length is in bytes and a remainder below four is ignored. With the tag at offset 4 and a
    // length of 16 at offset 8, the words are at 12, 16, 20 and 24, and the cursor stays at 24.
    for (uint32_t i = 0; i < length / 4 && !reply.pastEnd; ++i) {
        // Checked before the cursor moves, so the cursor stays on the last word read. It also
        // bounds the loop: a huge length stops at the end of the reply, and the words received so
        // far are still printed.
        if (!reply.Has(cursor + 4)) {
            reply.pastEnd = true;
            break;
        }
        cursor += 4;
        words.push_back(reply.Word(cursor));
    }
    d.values(words);
    Append("\n");
}

void WriteWwn(char* text, const uint8_t* b) {
    TSLY_FC_PRVDR_FormatString(text, 64, 63, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4],
                               b[5], b[6], b[7]);
}

}  // namespace

// The bytes 00 01 00 07 give 0x00010007. There is no upper limit here: the caller must know that
// four bytes are readable at the offset, as Reply::Word does through Has.
uint32_t TSLY_FC_PRVDR_GetFourBytesRdpData(const uint8_t* buffer, int32_t offset) {
    if (buffer == nullptr || offset < 0) return 0;
    const uint8_t* b = buffer + offset;
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// Lists the speeds from bit 6 upwards and ends with the unit, so 0x0E00 gives "32 16 8 Gbps" and 0
// gives just "Gbps". Bits 0 to 5 add nothing. A given text buffer must have 256 bytes.
char* TSLY_FC_PRVDR_DecodePortSpeedCapabilities(uint16_t bits, char text[256]) {
    static const char* const kPieces[16] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "256 ", "128 ",
                                            "64 ",   "32 ",   "16 ",   "8 ",    "10 ",   "4 ",    "2 ",    "1 "};
    // Used when the caller passes null. The next such call on the same thread overwrites the text
    // returned before.
    static thread_local char own[256];
    char built[128] = {};
    for (int b = 0; b < 16; ++b)
        if ((bits >> b & 1) != 0 && kPieces[b] != nullptr) std::strncat(built, kPieces[b], sizeof built - 1 - std::strlen(built));
    std::strncat(built, "Gbps", sizeof built - 1 - std::strlen(built));
    char* out = text != nullptr ? text : own;
    TSLY_FC_PRVDR_FormatString(out, 256, 255, "%s", built);
    return out;
}

// The lowest set bit decides: 0x0C00 has bits 10 and 11 set and gives 16, not 8. No bit set gives
// 0.
uint16_t TSLY_FC_PRVDR_DecodePortOperatingSpeed(uint16_t bits) {
    static const uint16_t kSpeeds[16] = {0, 0, 0, 0, 0, 0, 256, 128, 64, 32, 16, 8, 10, 4, 2, 1};
    for (int b = 0; b < 16; ++b)
        if ((bits >> b & 1) != 0) return kSpeeds[b];
    return 0;
}

// Writes to the shared report, so it belongs inside a decode. Bits 31 and 30 choose the line; with
// both set nothing is written.
void TSLY_FC_PRVDR_DecodePNPortPhysicalType(uint32_t word) {
    const bool b31 = (word >> 31 & 1) != 0, b30 = (word >> 30 & 1) != 0;
    if (!b31 && b30) WIDE_LINE("%s", "        The sending VN_Port uses an FC-FS-3 PN_Port or PF Port\n");
    if (!b31 && !b30) WIDE_LINE("%s", "        No information about Phy Type provided\n");
    if (b31 && !b30) WIDE_LINE("%s", "        The sending VN_Port uses a lossless Ethernet MAC\n");
}

// Also appends to the shared report. For 0x8051 the low four bits give "Short Wave Laser", bit 4
// turns the optical port on, bits 4 and 6 together give "SFP+", and bit 15 reports FEC as on.
void TSLY_FC_PRVDR_DecodeSFPFlagInfo(uint16_t f) {
    static const char* const kTxTypes[] = {nullptr, "Short Wave Laser", "Long Wave Laser LC 1310 nm",
                                           "Long Wave Laser LL 1550 nm"};
    const unsigned tx = f & 0xF;
    // The range check guards the table: 0 and 4 to 15 have no entry and get no line.
    if (tx >= 1 && tx <= 3) WIDE_LINE("        Port Tx Type: %s\n", kTxTypes[tx]);
    const bool b4 = (f & 0x10) != 0, b5 = (f & 0x20) != 0, b6 = (f & 0x40) != 0, b7 = (f & 0x80) != 0;
    WIDE_LINE("        Connector Type: %s\n", b4 && b6 ? "SFP+" : "Other");
    WIDE_LINE("        Optical Port: %s\n", b4 ? "On" : "Off");
    WIDE_LINE("        SFP Diagnostics Parameters not valid: %s\n", b5 ? "On" : "Off");
    if (!b7) WIDE_LINE("        Connector Type: %s\n", b6 ? "SFP+" : "Other");
    if ((f & 0x8000) != 0) WIDE_LINE("        FEC Active Port: %s\n", "On");
    else WIDE_LINE("        FEC Active: %s\n", "Off");
}

namespace {
// The cast to int16_t makes values from 0x8000 up negative: 0x4B00 gives 75.0 and 0xF600 is -2560,
// giving -10.0.
float SignedCelsius(uint16_t value) { return static_cast<float>(static_cast<int16_t>(value)) / 256.0f; }
}  // namespace

float TSLY_FC_PRVDR_CalculateTemperatureHighAlarm(uint16_t value) { return SignedCelsius(value); }
float TSLY_FC_PRVDR_CalculateTemperatureHighWarning(uint16_t value) { return SignedCelsius(value); }
float TSLY_FC_PRVDR_CalculateTemperatureLowAlarm(uint16_t value) { return SignedCelsius(value); }
float TSLY_FC_PRVDR_CalculateTemperatureLowWarning(uint16_t value) { return SignedCelsius(value); }

// Tests bit 8 only: 0x0100 gives 1 and 0x00FF gives 0.
int TSLY_FC_PRVDR_Findbit(uint16_t value) { return value >> 8 & 1; }

// Counts the shifts needed to reach 1, which is the index of the highest set bit: 24 goes 12, 6,
// 3, 1 and gives 4. Both 0 and 1 give 0.
uint32_t TSLY_FC_PRVDR_GetMSB(uint32_t value) {
    uint32_t index = 0;
    while (value > 1) {
        value >>= 1;
        ++index;
    }
    return index;
}

void TSLY_FC_PRVDR_ParseRDPData(const uint8_t* response, std::size_t size) {
    TSLY_LOG_ENTER();
    Reply reply{response, static_cast<int32_t>(std::min(size, kTslyRdpResponseSize))};
    // Appends to what the buffer holds.
    g_RDPDataBuffer[sizeof g_RDPDataBuffer - 1] = '\0';
    // Taken from the text itself, so the state is right whoever filled the buffer. The terminator
    // set above makes sure strlen stops inside it.
    g_reportUsed = std::strlen(g_RDPDataBuffer);
    // A buffer already full to its reserve takes nothing more.
    g_reportCut = g_reportUsed > sizeof g_RDPDataBuffer - 1 - kReportReserve;
    // A null reply, or one without a whole first word, leaves the report as it was.
    if (response == nullptr || !reply.Has(0)) return;
    const uint32_t listLength = reply.Word(0);
    LINE("Diagnostics Parameters Descriptor List Length: %u Bytes\n\n", listLength);
    // The 64-bit cursor compares correctly with any 32-bit list length. Narrowing it is harmless,
    // since pastEnd stops the walk within the 508 bytes.
    for (int64_t cursor = 4; cursor < listLength && !reply.pastEnd; cursor += 4) {
        int32_t at = static_cast<int32_t>(cursor);
        const uint32_t tag = reply.Word(at);
        // The 0 returned for a missing word must not be looked up as a tag.
        if (reply.pastEnd) break;
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: uFourBytesData = 0x%x", __func__, __LINE__, tag);
        for (const Descriptor& d : kDescriptors)
            if (d.tag == tag) {
                DecodeDescriptor(reply, at, d);
                break;
            }
        // After a known descriptor this is its last word, so the loop's step of 4 lands on the
        // next tag. After an unknown tag it is unchanged, and the walk goes on one word at a time
        // until a known tag turns up.
        cursor = at;
    }
    if (reply.pastEnd) Append(kReplyEnds);
    TSLY_LOG_EXIT();
}

// Takes no lock itself although it fills the shared buffer, so the caller must hold g_lock. If the
// port cannot be resolved, the output texts stay untouched. Otherwise the identity texts are
// written even when the adapter is unsupported or the test fails, while the report needs success.
uint32_t TSLY_FC_PRVDR_DiagnosticsRDPTest(uint32_t, uint64_t port, char portWwn[64], char nodeWwn[64], char portId[32],
                                          char report[kTslyRdpReportSize]) {
    TSLY_LOG_ENTER();
    ProtocolEntry* entry = nullptr;
    uint32_t status = TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(0, port, nullptr, nullptr, &entry, 0);
    if (status != kPrvdrSuccess) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: port not resolved, status %u", __func__, __LINE__, status);
        return status;
    }
    if (entry == nullptr) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: the port has no protocol entry", __func__, __LINE__);
        return kPrvdrSuccess;
    }
    ZELTAHXLDevice* view = &entry->Device;
    if (TSLY_FC_PRVDR_GetRNXType(view) < kFirstRdpFamily) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: RDP is not supported on this adapter", __func__, __LINE__);
        status = kUnsupportedHBA;
    } else {
        uint8_t response[kTslyRdpResponseSize] = {};
        uint32_t size = sizeof response;
        status = ZELTA_DiagnosticsRDPTest(view, response, &size);
        if (status == kPrvdrSuccess) {
            ClearReport();
            // The size is set by the library call, so it is held to the array before the parser
            // relies on it.
            TSLY_FC_PRVDR_ParseRDPData(response, std::min<std::size_t>(size, sizeof response));
            if (report != nullptr) TSLY_FC_PRVDR_FormatString(report, kTslyRdpReportSize, 8190, "%s", g_RDPDataBuffer);
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d>: RDP report of %zu characters", __func__, __LINE__,
                                     std::strlen(g_RDPDataBuffer));
        }
    }
    if (portWwn != nullptr) WriteWwn(portWwn, entry->WWPN);
    if (nodeWwn != nullptr) WriteWwn(nodeWwn, entry->WWNN);
    if (portId != nullptr) {
        const uint8_t* id = view->DevicePortProperty.PortId;
        TSLY_FC_PRVDR_FormatString(portId, 32, 31, "%02x:%02x:%02x", id[0], id[1], id[2]);
    }
    TSLY_LOG_EXIT();
    return status;
}

std::vector<std::string> TSLY_RdpDataLines(const char* report) {
    std::vector<std::string> lines;
    // Bounds the scan to the report's size even if the text has no terminator; null counts as
    // empty.
    const std::size_t length = report != nullptr ? strnlen(report, kTslyRdpReportSize) : 0;
    unsigned dashes = 0;
    for (std::size_t start = 0; start < length;) {
        std::size_t end = start;
        while (end < length && report[end] != '\n') ++end;
        if (end > start) {
            std::string line(report + start, std::min<std::size_t>(end - start, 255));
            // Each descriptor heading has two dash lines around its title. The odd one opens the
            // heading, so the empty element lands between descriptors and not under a title.
            if (line == kDash && ++dashes % 2 == 1) lines.emplace_back();
            lines.push_back(std::move(line));
        }
        // Steps over the line end. After a last line without one, start passes length and the loop
        // ends.
        start = end + 1;
    }
    if (lines.empty()) lines.emplace_back(kTslyNotApplicable);
    return lines;
}
