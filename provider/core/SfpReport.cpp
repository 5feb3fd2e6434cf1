// The transceiver EEPROM report: one field table drives the listing, code tables turn bytes
// and bits into texts, and the diagnostic readings follow SFF-8472 (internal or external
// calibration).
#include "core/SfpReport.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/TextHelpers.h"
#include "vnhxl.h"

namespace {

// Both markers sit in the Offset column of the field tables. A header row has no byte in the
// image, so walks must test for it before using Offset as an index; the end row stops each walk.
constexpr uint16_t kHeader = 0xFFFE;
constexpr uint16_t kEnd = 0xFFFF;
// The size GetBitDataCodeTable assumes for its output buffer, so a buffer handed to it must have
// at least this many bytes.
constexpr size_t kScratch = 256;

// Closes each code table. The walks stop at Value -1, which no image byte can equal, so a table
// without it would be read past its end.
#define END_CODES {-1, ""}

// The code tables are read in one of two ways, chosen by the field's type. This one holds whole
// codes: the byte must equal Value. Others hold bit masks, where one byte can match several rows,
// so a row of one kind must not be added to a table of the other.
const SFP_CODE_ENTRY C1[] = {{0x00, "Unknown or unspecified"}, {0x01, "GBIC"},
                             {0x02, "Module/connector soldered to motherboard"}, {0x03, "SFP/SFP+/SFP28 and later"},
                             {0x04, "300 pin XBI"}, {0x05, "XENPAK"}, {0x06, "XFP"}, {0x07, "XFF"}, {0x08, "XFP-E"},
                             {0x09, "XPAK"}, {0x0A, "X2"}, {0x0B, "DWDM-SFP/SFP+"}, {0x0C, "QSFP"}, {0x0D, "QSFP+"},
                             {0x0E, "CXP or later+"}, END_CODES};
const SFP_CODE_ENTRY C2[] = {{0x00, "GBIC definition is not specified"}, {0x01, "GBIC is compliant with MOD_DEF 1"},
                             {0x02, "GBIC is compliant with MOD_DEF 2"}, {0x03, "GBIC is compliant with MOD_DEF 3"},
                             {0x04, "GBIC/SFP defined by serial ID only"}, {0x05, "GBIC is compliant with MOD_DEF 5"},
                             {0x06, "GBIC is compliant with MOD_DEF 6"}, {0x07, "GBIC is compliant with MOD_DEF 7"},
                             END_CODES};
// Whole codes with gaps: a byte of 0x0E to 0x1F matches no row, and the connector line then shows
// its label with an empty text.
const SFP_CODE_ENTRY C3[] = {{0x00, "Unknown or unspecified"}, {0x01, "SC (Subscriber Connector)"},
                             {0x02, "Fibre Channel Style 1 copper connector"},
                             {0x03, "Fibre Channel Style 2 copper connector"}, {0x04, "BNC/TNC"},
                             {0x05, "Fibre Channel coax headers"}, {0x06, "FibreJack"}, {0x07, "LC (Lucent Connector)"},
                             {0x08, "MT-RJ"}, {0x09, "MU"}, {0x0A, "SG"}, {0x0B, "Optical pigtail"},
                             {0x0C, "MPO 1x12"}, {0x0D, "MPO 2x16"},
                             {0x20, "HSSDC II (High Speed Serial Data Connector)"}, {0x25, "CS optical connector"},
                             {0x26, "SN optical connector"}, {0x27, "MPO 2x12"}, {0x28, "MPO 1x16"}, END_CODES};
// The listing compares this table with the whole byte, so 0x10 shows its text while 0x30, with two
// bits set, matches no row and leaves the line blank.
const SFP_CODE_ENTRY C4[] = {{0x10, "10 Gbits/Sec"}, {0x20, "10 Gbits/Sec"}, {0x40, "10 GBits/Sec"},
                             {0x80, "10 GBits/Sec"}, END_CODES};
// Bit masks: the FC link length byte may carry several at once, and the listing joins the texts of
// the set bits. M6 holds the short forms of the same bits for the media type.
const SFP_CODE_ENTRY C5[] = {{0x01, "Electrical-InterEnclosure (EL)"}, {0x02, "Longwave Laser (LS)"},
                             {0x04, "Shortwave laser, linear Rx (SA)"}, {0x08, "Medium distance (M))"},
                             {0x10, "Long Distance (L)"}, {0x20, "Intermediate Distance (I)"},
                             {0x40, "Short Distance (S)"}, {0x80, "Very Long Distance (V)"}, END_CODES};
// Bit 0x01 has a blank as its text, so it counts as a match and shows as an empty entry.
const SFP_CODE_ENTRY C6[] = {{0x01, " "}, {0x02, "Copper FC-BaseT (LR1/LR2/LR3)"}, {0x04, "Copper Passive (IR1/IR2)"},
                             {0x08, "Copper Active (SR1/SR2)"}, {0x10, "Longwave Laser (LL)"},
                             {0x20, "Shortwave Laser w/ OFC (SL)"}, {0x40, "Shortwave Laser w/o OFC (SN)"},
                             {0x80, "Electrical Intra-Enclosure (EL)"}, END_CODES};
const SFP_CODE_ENTRY C7[] = {{0x01, "Single Mode (SM)"}, {0x04, "Multi-mode 50m (M5)"},
                             {0x08, "Multi-mode 62.5m (M6)"}, {0x10, "Video Coax (TV)"}, {0x20, "Minimiature Coax (MI)"},
                             {0x40, "Shielded Twisted Pair (TP)"}, {0x80, "Twin Axial Pair (TW)"}, END_CODES};
// The rows follow the bits and not the speeds, so a joined text is not sorted by speed: 0x28 gives
// 3200 before 1600.
const SFP_CODE_ENTRY C8[] = {{0x01, "100 MBytes/Sec"}, {0x04, "200 MBytes/Sec"}, {0x08, "3200 MBytes/Sec"},
                             {0x10, "400 MBytes/Sec"}, {0x20, "1600 MBytes/Sec"}, {0x40, "800 MBytes/Sec"},
                             {0x80, "1200 MBytes/Sec"}, END_CODES};
const SFP_CODE_ENTRY C9[] = {{0x00, "Unspecified"}, {0x01, "8B10B"}, {0x02, "4B5B"}, {0x03, "NRZ"},
                             {0x04, "Manchester"}, {0x05, "SONET Scrambled"}, {0x06, "64B/66B"},
                             {0x07, "256B/257B (transcoded FEC-enabled data)"}, {0x08, "PAM4"}, END_CODES};
const SFP_CODE_ENTRY C10[] = {
    {0x00, "Unspecified"},
    {0x01, "SFF-8079 (4/2/1G Rate_Select & AS0/AS1)"},
    {0x02, "SFF-8431 (8/4/2G Rx Rate_Select only)"},
    {0x03, "Unspecified"},
    {0x04, "SFF-8431 (8/4/2G Tx Rate_Select only)"},
    {0x05, "Unspecified"},
    {0x06, "SFF-8431 (8/4/2G Independent Rx & Tx Rate_select)"},
    {0x07, "Unspecified"},
    {0x08, "FC-PI-5 (16/8/4G Rx Rate_select only)"},
    {0x09, "Unspecified"},
    {0x0A, "FC-PI-5 (16/8/4G Independent Rx, Tx Rate_select"},
    {0x0B, "Unspecified"},
    {0x0C, "FC-PI-6 (32/16/8G Independent Rx, Tx Rate_Select)"},
    {0x0D, "Unspecified"},
    {0x0E, "10/8G Rx and Tx Rate_Select"},
    {0x0F, "Unspecified"},
    {0x10, "FC-PI-7 (64/32/16G Independent Rx, Tx Rate Select)"},
    {0x11, "Unspecified"},
    {0x20, "Rate select based on PMDs as defined by A0h, byte 36 and A2h, byte 67 (Rx, Tx Rate Select)"},
    END_CODES};
// Whole codes, shown in the listing and again in the media block. The media type compares the same
// byte with its own list of values, so a row added here changes the shown text only.
const SFP_CODE_ENTRY C11[] = {{0x00, "Unspecified"}, {0x7F, "256GFC-SW4 (FC-PI-7P)"}, {0x80, "64GFC (FC-PI-7)"},
                              {0x81, "128GFC (FC-PI-8)"}, END_CODES};
// Bits of the byte at 0x003E, which carries the speeds above those of C8. M2 has the same bits as
// bare numbers.
const SFP_CODE_ENTRY C12[] = {{0x01, "6400 MBytes/Sec"}, {0x02, "12800 MBytes/Sec"}, END_CODES};
// This table and C14 belong to neighbouring bytes, 0x0040 and 0x0041. The second field has an
// empty label, so its rows are listed under the heading of the first.
const SFP_CODE_ENTRY C13[] = {{0x01, "Linear Receiver Output Implemented"}, {0x02, "Power Level Declaration"},
                              {0x04, "Cooled Transceiver Declaration"}, {0x08, "Retimer or CDR indicator"},
                              {0x10, "Paging implemented indicator"}, {0x20, "High Power Level Declaration by bit 1"},
                              {0x40, "High Power Level Declaration by bits 1 and 5"}, {0x80, "Reserved"}, END_CODES};
const SFP_CODE_ENTRY C14[] = {{0x02, "Signal Loss, as defined in SSFF-8419"},
                              {0x04, "Signal Loss, inverted from SFP MSA"}, {0x08, "TX_FAULT signal implemented"},
                              {0x10, "TX_DISABLE implemented & disables serial o/p"}, {0x20, "RATE_SELECT implemented"},
                              {0x40, "Tunable transmitter technology"}, {0x80, "Receiver decision threshold implemented"},
                              END_CODES};
// Two of these bits steer the code as well as the listing: 0x10 is the one ExternallyCalibrated
// tests, and 0x40 decides in GetSFPTableBitValue whether the diagnostic table is printed.
const SFP_CODE_ENTRY C15[] = {{0x04, "Address change required"}, {0x08, "Power Measurement"},
                              {0x10, "Externally Calibrated"}, {0x20, "Internally Calibrated"},
                              {0x40, "Digital diag monitoring"}, {0x80, "Legacy diagnostic"}, END_CODES};
const SFP_CODE_ENTRY C16[] = {{0x02, "Optional Soft Rate Select ctrl per SFF-8431"},
                              {0x04, "Optional Application Select ctrl per SFF-8079"},
                              {0x08, "Optional Soft RATE_SELECT ctrl & monitoring"},
                              {0x10, "Optional Soft RX_LOS monitoring"}, {0x20, "Optional Soft TX_FAULT monitoring"},
                              {0x40, "Optional Soft TX_DISABLE ctrl & monitoring"},
                              {0x80, "Optional Alarm/warning flags"}, END_CODES};
// Whole codes, not bits. PrintMediaInformation also compares this byte as a number, with
// everything above 8 taken as the newer group, so the order of the codes matters there.
const SFP_CODE_ENTRY C17[] = {{0x00, "Digital diag not included or undefined"},
                              {0x01, "Includes functionality described in Rev 9.3 of SFF-8472"},
                              {0x02, "Includes functionality described in Rev 9.5 of SFF-8472"},
                              {0x03, "Includes functionality described in Rev 10.2 of SFF-8472"},
                              {0x04, "Includes functionality described in Rev 10.4 of SFF-8472"},
                              {0x05, "Includes functionality described in Rev 11.0 of SFF-8472"},
                              {0x06, "Includes functionality described in Rev 11.3 of SFF-8472"},
                              {0x07, "Includes functionality described in Rev 11.4 of SFF-8472"},
                              {0x08, "Includes functionality described in Rev 12.3 of SFF-8472"},
                              {0x09, "Includes functionality described in Rev 12.4 of SFF-8472"}, END_CODES};
// C18 to C23 cover the status, control and flag bytes from 0x016E to 0x0175. Only the first of
// those fields has a label, so the listing shows them as one block.
const SFP_CODE_ENTRY C18[] = {{0x01, "Data_Ready_Bar"}, {0x02, "LOS"}, {0x04, "TX Fault"},
                              {0x08, "Soft RX Rate Select"}, {0x10, "RX Rate Select State"}, {0x40, "Soft TX Disable"},
                              {0x80, "TX Disable State"}, END_CODES};
const SFP_CODE_ENTRY C19[] = {{0x01, "EWRAP Control Bit"}, {0x02, "EWRAP FORWARD Control Bit"},
                              {0x04, "OWRAP Control Bit"}, {0x08, "OWRAP FORWARD Control Bit"}, END_CODES};
// These are the module's own flags, listed as read. GetSFPValueStatus does not use them: it
// compares the converted reading with the converted thresholds, so the two can differ.
const SFP_CODE_ENTRY C20[] = {{0x01, "TX Signal Power Low Alarm"}, {0x02, "TX Signal Power High Alarm"},
                              {0x04, "TX Bias Low Alarm"}, {0x08, "TX Bias High Alarm"}, {0x10, "Vcc Low Alarm"},
                              {0x20, "Vcc High Alarm"}, {0x40, "Temp Low Alarm"}, {0x80, "Temp High Alarm"}, END_CODES};
// Only the two bits with a row are listed; the other six bits of this byte leave no trace in the
// report.
const SFP_CODE_ENTRY C21[] = {{0x40, "RX Signal Power Low Alarm"}, {0x80, "RX Signal Power High Alarm"}, END_CODES};
const SFP_CODE_ENTRY C22[] = {{0x01, "TX Signal Power Low Warning"}, {0x02, "TX Signal Power High Warning"},
                              {0x04, "TX Bias Low Warning"}, {0x08, "TX Bias High Warning"}, {0x10, "Vcc Low Warning"},
                              {0x20, "Vcc High Warning"}, {0x40, "Temp Low Warning"}, {0x80, "Temp High Warning"},
                              END_CODES};
const SFP_CODE_ENTRY C23[] = {{0x01, "Reserved Warning"}, {0x02, "Reserved Warning"}, {0x04, "Reserved Warning"},
                              {0x08, "Reserved Warning"}, {0x10, "Reserved Warning"}, {0x20, "Reserved Warning"},
                              {0x40, "RX Power Low Warning"}, {0x80, "RX Power High Warning"}, END_CODES};
const SFP_CODE_ENTRY C24[] = {{0x01, "Optional Power Level Select"}, {0x02, "Optional Power Level Operation State"},
                              {0x04, "Power Level 4 Enable"}, {0x08, "Soft RS(1) Select"},
                              {0x10, "Adaptive Input EQ Fail Flag"}, {0x20, "Reserved"}, {0x40, "Reserved"},
                              {0x80, "Reserved"}, END_CODES};
const SFP_CODE_ENTRY C25[] = {{0x02, "Optional Tx CDR Unlocked"}, {0x04, "64GFC Mode"}, {0x08, "PAM4 Mode Rx Configured"},
                              {0x10, "PAM4 Mode Tx Configured"}, {0x20, "Reserved"}, {0x40, "Reserved"},
                              {0x80, "Reserved"}, END_CODES};
// Two masks for one setting: the listing prints a line for each, so 0x02 shows the disable row as
// 0x0 and the enable row as 0x1.
const SFP_CODE_ENTRY C26[] = {{0x01, "EWRAP Disable"}, {0x02, "EWRAP Enable"}, END_CODES};
const SFP_CODE_ENTRY C27[] = {{0x01, "OWRAP Disable"}, {0x02, "OWRAP Enable"}, END_CODES};
const SFP_CODE_ENTRY C28[] = {{0x01, "Train 64G"}, {0x02, "Train 32G"}, {0x04, "Fixed Speed Switch to 64G"},
                              {0x08, "Reserved"}, {0x10, "Reserved"}, {0x20, "Reserved"},
                              {0x40, "Client Rx Adaptation Reset"}, {0x80, "LSN Mode"}, END_CODES};

// The media tables of the media type: SFF-8472 codes, each text led by the number that orders it
// (the fastest speed wins; among equals the last match).
const SFP_CODE_ENTRY M1[] = {{0x01, "100"}, {0x04, "200"}, {0x08, "3200"}, {0x10, "400"}, {0x20, "1600"},
                             {0x40, "800"}, {0x80, "1200"}, END_CODES};
// The number-only form of C12. With both bits set, 12800 is chosen because it is the larger
// number.
const SFP_CODE_ENTRY M2[] = {{0x01, "6400"}, {0x02, "12800"}, END_CODES};
// All four texts start with 10, so the number cannot separate them and the last match stands: 0x30
// gives 10GBASE-LR.
const SFP_CODE_ENTRY M3[] = {{0x10, "10GBASE-SR"}, {0x20, "10GBASE-LR"}, {0x40, "10GBASE-LRM"}, {0x80, "10GBASE-ER"},
                             END_CODES};
// These texts start with letters and so count as 0 in the ordering, which leaves the last matching
// row as the result: 0x0C matches M5 and M6 and gives M6.
const SFP_CODE_ENTRY M4[] = {{0x01, "SM"}, {0x04, "M5"}, {0x08, "M6"}, {0x10, "TV"}, {0x20, "MI"}, {0x40, "TP"},
                             {0x80, "TW"}, END_CODES};
const SFP_CODE_ENTRY M5[] = {{0x02, "LR"}, {0x04, "Passive"}, {0x08, "Active"}, {0x10, "LL"}, {0x20, "SL"},
                             {0x40, "SN"}, {0x80, "EL"}, END_CODES};
const SFP_CODE_ENTRY M6[] = {{0x01, "EL"}, {0x02, "LC"}, {0x04, "SA"}, {0x08, "M"}, {0x10, "L"}, {0x20, "I"},
                             {0x40, "S"}, {0x80, "V"}, END_CODES};

// The field map for the identifiers IsQsfp accepts, reached through TableOf by the label and
// offset lookups. Its fields start at 0x80. A label it shares with g_SFPFieldTable must stay equal
// apart from case, since the report asks for both layouts by the same names; a label it lacks is
// read as 0.
const SFP_FIELD_ENTRY kQsfpFieldTable[] = {
    {kHeader, "\nOptical Transceiver Digital Diagnostic Data:", nullptr, 0, 93},
    {kHeader, "\nAddress A0", nullptr, 0, 93},
    {0x0080, "Identifier", C1, 1, 96},
    {0x0081, "Ext Identifier", nullptr, 1, 96},
    {0x0082, "Connector", C3, 1, 96},
    {0x0083, "Ethernet Speed", nullptr, 1, 96},
    {0x0084, "Compliance", nullptr, 3, 99},
    {0x0087, "FC Link Length", C5, 1, 92},
    {0x0088, "FC Transmitter Tech", C6, 1, 92},
    {0x0089, "FC Transmission Media", C7, 1, 92},
    {0x008A, "FC Speed", C8, 1, 92},
    {0x008B, "Encoding", nullptr, 1, 96},
    {0x008C, "BR, Nominal", nullptr, 1, 99},
    {0x008D, "", nullptr, 1, 94},
    {0x008E, "Length (SMF) - km", nullptr, 1, 99},
    {0x008F, "Length (OM3 50um)", nullptr, 1, 99},
    {0x0090, "Length (OM2 50um)", nullptr, 1, 99},
    {0x0091, "Length (OM1 62.5um)", nullptr, 1, 99},
    {0x0092, "Length (Copper)", nullptr, 1, 99},
    {0x0093, "", nullptr, 1, 94},
    {0x0094, "Vendor name", nullptr, 16, 100},
    {0x00A4, "", nullptr, 1, 94},
    {0x00A5, "Vendor OUI", nullptr, 3, 99},
    {0x00A8, "Vendor PN", nullptr, 16, 100},
    {0x00B8, "Vendor rev", nullptr, 2, 100},
    {0x00BA, "Wavelength", nullptr, 2, 98},
    {0x00BC, "", nullptr, 2, 94},
    {0x00BE, "", nullptr, 1, 94},
    {0x00BF, "CC_BASE", nullptr, 1, 99},
    {0x00C0, "Ext Ethernet Speed", nullptr, 1, 96},
    {0x00C1, "Options 1:", nullptr, 1, 95},
    {0x00C2, "Options 2:", nullptr, 1, 95},
    {0x00C3, "Options 3:", nullptr, 1, 95},
    {0x00C4, "Vendor SN", nullptr, 16, 100},
    {0x00D4, "Date code", nullptr, 8, 100},
    {0x00DC, "Diag Monitoring Type:", C15, 1, 95},
    {0x00DD, "Enhanced Options:", C16, 1, 95},
    {0x00DE, "BR, Nominal", nullptr, 1, 99},
    {0x00DF, "CC_EXT", nullptr, 1, 99},
    {0x00E0, "Vendor Specific", nullptr, 32, 99},
    {kEnd, "", nullptr, 0, 0},
};

// Labels are right-aligned by the listing's field widths.
bool IsQsfp(const uint8_t* image)
{
    // The layout is chosen by byte 0 for both kinds of module, although the QSFP map has its
    // Identifier field at 0x80.
    const uint8_t id = image[0];
    return id == 0x0C || id == 0x0D || id == 0x11 || id == 0x12;
}

// Each lookup by label or offset goes through this choice, so the same label may lead to different
// offsets: the vendor name is at 0x14 in one map and at 0x94 in the other.
const SFP_FIELD_ENTRY* TableOf(const uint8_t* image) { return IsQsfp(image) ? kQsfpFieldTable : g_SFPFieldTable; }

const SFP_FIELD_ENTRY* EndOf(const SFP_FIELD_ENTRY* table)
{
    // Needs a table closed by a kEnd row, since there is no other limit.
    while (table->Offset != kEnd)
        ++table;
    return table;
}

// The sum is formed as size_t so that it cannot wrap at 16 bits. A field may end exactly at the
// end of the image. Header and end rows fail the first test as long as the image is smaller than
// their marker offsets.
bool InImage(const SFP_FIELD_ENTRY* f) { return f->Offset < kSfpImageSize && size_t{f->Offset} + f->Size <= kSfpImageSize; }

void RemoveChar(char* text, char c)
{
    // Works in place: the write position never gets ahead of the read position, so no character is
    // overwritten before it has been read.
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in)
        if (*in != c)
            *out++ = *in;
    *out = '\0';
}

std::string Blankless(const char* text)
{
    // Used to build the media type, whose parts come from GetBitDataCodeTable with a blank after
    // each text: "3200 -" becomes "3200-".
    std::string out;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c != ' ')
            out.push_back(*c);
    return out;
}

uint16_t BigEndian(const uint8_t* image, uint16_t offset)
{
    // Bytes 0x1A 0x80 give 0x1A80, or 6784. There is no range check, so offset + 1 must lie inside
    // the image.
    return static_cast<uint16_t>(image[offset] << 8 | image[offset + 1]);
}

float BigEndianFloat(const uint8_t* image, uint16_t offset)
{
    // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    const uint32_t bits = static_cast<uint32_t>(image[offset]) << 24 | static_cast<uint32_t>(image[offset + 1]) << 16 |
                          static_cast<uint32_t>(image[offset + 2]) << 8 | image[offset + 3];
    float value = 0;
    // The bit pattern is copied, not converted: 3F 80 00 00 becomes 1.0. Copying also avoids
    // reading an integer through a float pointer, which the language does not allow.
    std::memcpy(&value, &bits, sizeof value);
    // An infinity or a NaN in one coefficient would spread through the whole polynomial, so it
    // counts as 0.
    return std::isfinite(value) ? value : 0.0f;
}

// The diagnostic quantities: where the reading and the four thresholds lie and the unit of the
// raw number.
struct Quantity {
    // The reading is found by these two labels, so they must match rows of g_SFPFieldTable; a
    // misspelt one reads as 0 without any error.
    const char* msb;
    const char* lsb;
    // The order is that of columns 1 to 4 of valueArray. It is not the order in the image, where
    // the low alarm comes second: for temperature 0x0100, 0x0102, 0x0104, 0x0106 are high alarm,
    // low alarm, high warning, low warning.
    uint16_t thresholds[4];  // high alarm, high warning, low warning, low alarm
    // Examples: a temperature of 0x1A80 is 6784 / 256 = 26.5 C, a voltage count of 33000 is 3.3 V,
    // a bias count of 4000 is 8 mA and a power count of 5000 is 0.5 mW.
    float unit;              // raw count -> shown unit
    // The offset of a 16-bit slope; the matching 16-bit offset term is expected right behind it,
    // two bytes further.
    uint16_t slope;          // external calibration, 0 for none (Rx power uses its polynomial)
    // Only temperature can be negative: 0xFF00 has to read as -256, which is -1.0 C, and not as
    // 65280.
    bool isSigned;
};

// The row order is shared with valueArray, with the arguments of GetSFPValueStatus (row + 1) and
// with the columns of the printed table, so a row cannot be moved here alone.
constexpr Quantity kQuantities[5] = {
    {"Temperature MSB", "Temperature LSB", {0x0100, 0x0104, 0x0106, 0x0102}, 1.0f / 256.0f, 0x0154, true},
    {"Vcc MSB", "Vcc LSB", {0x0108, 0x010C, 0x010E, 0x010A}, 100.0f * 0.000001f, 0x0158, false},
    {"TX Bias MSB", "TX Bias LSB", {0x0110, 0x0114, 0x0116, 0x0112}, 2.0f * 0.001f, 0x014C, false},
    {"TX Power MSB", "TX Power LSB", {0x0118, 0x011C, 0x011E, 0x011A}, 0.1f * 0.001f, 0x0150, false},
    {"RX Power MSB", "RX Power LSB", {0x0120, 0x0124, 0x0126, 0x0122}, 0.1f * 0.001f, 0, false},
};

// Takes the external path only when the type byte asks for it and the module really holds
// constants.
bool ExternallyCalibrated(const uint8_t* image)
{
    // Byte 92 is 0x5C, the Diag Monitoring Type field, and 0x10 its "Externally Calibrated" bit.
    if ((image[92] & 0x10) == 0)
        return false;
    // These are the 36 bytes from Rx_PWR(4) up to and including V(Offset). If they are all zero,
    // the raw numbers are used directly: with zero slopes and coefficients each reading and each
    // threshold would become 0, and GetSFPValueStatus would report a fault for everything.
    for (uint16_t at = 0x0138; at < 0x015C; ++at)
        if (image[at] != 0)
            return true;
    return false;
}

// One raw number in the quantity's unit, through the module's external calibration when it has one.
float Converted(const uint8_t* image, const Quantity& q, uint16_t raw, bool external)
{
    // The cast through int16_t gives the raw bits their sign before they are widened to float; the
    // sign would be lost if the unsigned number were converted directly.
    const float value = q.isSigned ? static_cast<float>(static_cast<int16_t>(raw)) : static_cast<float>(raw);
    if (!external)
        return value * q.unit;
    if (q.slope == 0) {
        // Rx power: Rx_PWR(4) x^4 + ... + Rx_PWR(0), in 0.1 uW; Rx_PWR(i) lies at 0x0148 - 4 i.
        float x = 1, total = 0;
        // x holds value to the power i, starting at 1. The coefficients lie in falling order, so i
        // = 0 reads 0x0148 and i = 4 reads 0x0138. With Rx_PWR(1) = 1 and the others 0 the total
        // is the raw count itself.
        for (uint16_t i = 0; i <= 4; ++i) {
            total += BigEndianFloat(image, static_cast<uint16_t>(0x0148 - 4 * i)) * x;
            x *= value;
        }
        return total * q.unit;
    }
    // The slope is an unsigned fixed-point number with 8 fraction bits: 0x0100 is 1.0 and 0x0180
    // is 1.5.
    const float slope = static_cast<float>(BigEndian(image, q.slope)) / 256.0f;
    const float offset = static_cast<float>(static_cast<int16_t>(BigEndian(image, static_cast<uint16_t>(q.slope + 2))));
    // The offset is in raw counts, so it is added before the unit is applied. A temperature count
    // of 5120 with slope 1.5 and offset -256 gives 7424, and divided by 256 that is 29.0 C.
    return (slope * value + offset) * q.unit;
}

}  // namespace

// One row per quantity in the order of kQuantities; the columns are value, high alarm, high
// warning, low warning, low alarm. There is one array for the process: CalculateDetailsDMIData
// overwrites it, and the status and table functions read whatever the last calculation left.
float valueArray[5][5] = {};

// Compared byte by byte with the start of the vendor area at 0x60. It has no terminating zero, so
// string functions must not be used on it.
const uint8_t kTslyMakerSfpSignature[6] = HX_SFP_MAKER_SIGNATURE;

// The row order is the order of the listing, and the last number of a row selects the case in
// PrintSFP. Offsets from 0x0100 on belong to the second address: its byte n is at 0x0100 + n.
// Labels are also search keys for FindSFPField, so changing one for display can make a reading, a
// threshold status or a media line lose its source.
const SFP_FIELD_ENTRY g_SFPFieldTable[] = {
    {kHeader, "Optical Transceiver Digital Diagnostic Data:", nullptr, 0, 93},
    {kHeader, "\nAddress A0", nullptr, 0, 93},
    {0x0000, "Identifier", C1, 1, 96},
    {0x0001, "Extended Identifier", C2, 1, 96},
    {0x0002, "Connector", C3, 1, 96},
    {0x0003, "Ethernet Speed", C4, 1, 96},
    {0x0004, "Compliance", nullptr, 3, 99},
    {0x0007, "FC Link Length", C5, 1, 92},
    {0x0008, "FC Transmitter Tech", C6, 2, 92},
    {0x0009, "FC Transmission Media", C7, 1, 92},
    {0x000A, "FC Speed", C8, 1, 92},
    {0x000B, "Encoding", C9, 1, 96},
    {0x000C, "BR, Nominal", nullptr, 1, 99},
    {0x000D, "Rate Identifier", C10, 1, 96},
    {0x000E, "Length (9um) - km", nullptr, 1, 99},
    {0x000F, "Length (9um)", nullptr, 1, 99},
    {0x0010, "Length (50um,OM2)", nullptr, 1, 99},
    {0x0011, "Length (62.5um,OM1)", nullptr, 1, 99},
    {0x0012, "Length (50um,OM4,Copper)", nullptr, 1, 99},
    {0x0013, "Length (50um,OM3,Copper)", nullptr, 1, 99},
    {0x0014, "Vendor name", nullptr, 16, 100},
    {0x0024, "Extended Compliance Codes", C11, 1, 96},
    {0x0025, "Vendor OUI", nullptr, 3, 99},
    {0x0028, "Vendor PN", nullptr, 16, 100},
    {0x0038, "Vendor Rev", nullptr, 4, 100},
    {0x003C, "Wave Length", nullptr, 2, 98},
    {0x003E, "FC Speed 2", C12, 1, 92},
    {0x003F, "CC_BASE", nullptr, 1, 99},
    {0x0040, "Optional Transceiver Signals:", C13, 1, 95},
    {0x0041, "", C14, 1, 95},
    {0x0042, "Signaling Rate Max", nullptr, 1, 99},
    {0x0043, "Signaling Rate Min", nullptr, 1, 99},
    {0x0044, "Vendor SN", nullptr, 16, 100},
    {0x0054, "Date code", nullptr, 8, 100},
    {0x005C, "Diag Monitoring Type:", C15, 1, 95},
    {0x005D, "Enhanced Options:", C16, 1, 95},
    {0x005E, "SFF-8472 Compliance", C17, 1, 96},
    {0x005F, "CC_EXT", nullptr, 1, 99},
    {0x0060, "Vendor Specific", nullptr, 32, 99},
    {0x0095, "SFP Firmware Version", nullptr, 2, 99},
    {0x00F9, "MCU Firmware Version", nullptr, 2, 99},
    {0x00FB, "DSP Firmware Version", nullptr, 3, 99},
    {kHeader, "\nAddress A2", nullptr, 0, 93},
    {0x0100, "Temp High Alarm", nullptr, 2, 98},
    {0x0102, "Temp Low Alarm", nullptr, 2, 98},
    {0x0104, "Temp High Warning", nullptr, 2, 98},
    {0x0106, "Temp Low Warning", nullptr, 2, 98},
    {0x0108, "Voltage High Alarm", nullptr, 2, 98},
    {0x010A, "Voltage Low Alarm", nullptr, 2, 98},
    {0x010C, "Voltage High Warning", nullptr, 2, 98},
    {0x010E, "Voltage Low Warning", nullptr, 2, 98},
    {0x0110, "Bias High Alarm", nullptr, 2, 98},
    {0x0112, "Bias Low Alarm", nullptr, 2, 98},
    {0x0114, "Bias High Warning", nullptr, 2, 98},
    {0x0116, "Bias Low Warning", nullptr, 2, 98},
    {0x0118, "TX Signal Power High Alarm", nullptr, 2, 98},
    {0x011A, "TX Signal Power Low Alarm", nullptr, 2, 98},
    {0x011C, "TX Signal Power High Warning", nullptr, 2, 98},
    {0x011E, "TX Signal Power Low Warning", nullptr, 2, 98},
    {0x0120, "RX Signal Power High Alarm", nullptr, 2, 98},
    {0x0122, "RX Signal Power Low Alarm", nullptr, 2, 98},
    {0x0124, "RX Signal Power High Warning", nullptr, 2, 98},
    {0x0126, "RX Signal Power Low Warning", nullptr, 2, 98},
    {0x0128, "", nullptr, 16, 94},
    {0x0138, "Rx_PWR(4)", nullptr, 4, 97},
    {0x013C, "Rx_PWR(3)", nullptr, 4, 97},
    {0x0140, "Rx_PWR(2)", nullptr, 4, 97},
    {0x0144, "Rx_PWR(1)", nullptr, 4, 97},
    {0x0148, "Rx_PWR(0)", nullptr, 4, 97},
    {0x014C, "Tx_I(Slope)", nullptr, 2, 98},
    {0x014E, "Tx_I(Offset)", nullptr, 2, 98},
    {0x0150, "Tx_PWR(Slope)", nullptr, 2, 98},
    {0x0152, "Tx_PWR(Offset)", nullptr, 2, 98},
    {0x0154, "T(Slope)", nullptr, 2, 98},
    {0x0156, "T(Offset)", nullptr, 2, 98},
    {0x0158, "V(Slope)", nullptr, 2, 98},
    {0x015A, "V(Offset)", nullptr, 2, 98},
    {0x015C, "", nullptr, 3, 94},
    {0x015F, "Checksum", nullptr, 1, 99},
    {0x0160, "Temperature MSB", nullptr, 1, 99},
    {0x0161, "Temperature LSB", nullptr, 1, 99},
    {0x0162, "Vcc MSB", nullptr, 1, 99},
    {0x0163, "Vcc LSB", nullptr, 1, 99},
    {0x0164, "TX Bias MSB", nullptr, 1, 99},
    {0x0165, "TX Bias LSB", nullptr, 1, 99},
    {0x0166, "TX Power MSB", nullptr, 1, 99},
    {0x0167, "TX Power LSB", nullptr, 1, 99},
    {0x0168, "RX Power MSB", nullptr, 1, 99},
    {0x0169, "RX Power LSB", nullptr, 1, 99},
    {0x016A, "Reserved MSB", nullptr, 1, 99},
    {0x016B, "Reserved LSB", nullptr, 1, 99},
    {0x016C, "Reserved MSB", nullptr, 1, 99},
    {0x016D, "Reserved LSB", nullptr, 1, 99},
    {0x016E, "Status/Control Bits:", C18, 1, 95},
    {0x016F, "", C19, 1, 95},
    {0x0170, "", C20, 1, 95},
    {0x0171, "", C21, 1, 95},
    {0x0172, "", nullptr, 1, 94},
    {0x0173, "", nullptr, 1, 94},
    {0x0174, "", C22, 1, 95},
    {0x0175, "", C23, 1, 95},
    {0x0176, "Extended Module Control:", C24, 1, 95},
    {0x0177, "Extended Status Bytes:", C25, 1, 95},
    {0x0178, "Vendor Specific", nullptr, 8, 99},
    {0x0182, "TP1 to TP4 EWRAP Control:", C26, 1, 95},
    {0x0185, "TP3 to TP2 OWRAP Control:", C27, 1, 95},
    {0x01E0, "Electrical Output Tx Tap Pre3", nullptr, 1, 99},
    {0x01E1, "Electrical Output Tx Tap Pre2", nullptr, 1, 99},
    {0x01E2, "Electrical Output Tx Tap Pre1", nullptr, 1, 99},
    {0x01E3, "Electrical Output Tx Tap Main", nullptr, 1, 99},
    {0x01E4, "Electrical Output Tx Tap Post1", nullptr, 1, 99},
    {0x01F0, "DSP Status Timing Control", nullptr, 1, 99},
    {0x01F1, "DSP Control", nullptr, 1, 99},
    {0x01F4, "FC 64G Mode Control", nullptr, 1, 99},
    {0x01F5, "LSN Control:", C28, 1, 95},
    {0x01F6, "CDR Firmware Version", nullptr, 3, 99},
    {0x01F9, "Laser Version", nullptr, 1, 99},
    {0x01FA, "TIA Version", nullptr, 1, 99},
    {0x01FB, "CDR Version", nullptr, 1, 99},
    {0x01FC, "HW Version", nullptr, 1, 99},
    {0x01FD, "MCU Version", nullptr, 1, 99},
    {0x01FE, "PLP API Version", nullptr, 1, 99},
    {0x01FF, "Debug MCU Version", nullptr, 1, 99},
    {kEnd, "", nullptr, 0, 0},
};
// The count includes the header rows and the end row, so it has to change together with any added
// or removed row.
static_assert(std::size(g_SFPFieldTable) == 124);

void SfpReportText::Append(const char* format, ...)
{
    // A formatted piece is cut at 1023 characters. Longer text has to go through the string
    // overload, which has no such limit and does not interpret percent signs.
    char piece[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, which can exceed the buffer, so
    // it is limited to what was stored. A negative result means a format error, and nothing is
    // added.
    if (n > 0)
        Append(std::string(piece, std::min<size_t>(static_cast<size_t>(n), sizeof piece - 1)));
}

void SfpReportText::Append(const std::string& text)
{
    // The text never grows beyond kSfpReportSize - 1, so this subtraction cannot wrap. Once the
    // report is full, room is 0 and later pieces are dropped without an error.
    const size_t room = kSfpReportSize - 1 - text_.size();
    text_.append(text, 0, std::min(room, text.size()));
}

int findbit(uint32_t value, int bit)
{
    // A bit number outside 0 to 15 gives -1, which is not zero, so a caller that only tests for
    // true would take it as a set bit. For 0x50, bit 6 gives 1 and bit 5 gives 0.
    if (bit < 0 || bit > 15)
        return -1;
    return (value >> bit) & 1;
}

uint32_t HexTextToInt(const char* text)
{
    if (text == nullptr)
        return 0;
    // Digits are taken from the right, each worth 16 times the one before: "1 0F" is 15 + 0 + 256
    // = 271. After eight digits scale has wrapped to 0, so only the last eight count.
    uint32_t value = 0;
    uint32_t scale = 1;
    for (size_t i = std::strlen(text); i > 0; --i) {
        const char c = text[i - 1];
        // Blanks may stand between digits and do not move the scale. Any other character that is
        // not a hex digit makes the whole result 0, a "0x" prefix included, and that result cannot
        // be told from a real zero.
        if (c == ' ')
            continue;
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return 0;
        value += digit * scale;
        scale *= 16;
    }
    return value;
}

const SFP_FIELD_ENTRY* FindSFPField(const uint8_t* image, const char* label)
{
    // Never returns null. An unknown label gives the end row of the table, whose Size is 0 and
    // whose Codes is null, so GetFieldValue reads it as 0 and callers can chain the two without a
    // check.
    const SFP_FIELD_ENTRY* table = TableOf(image);
    for (const SFP_FIELD_ENTRY* f = table; f->Offset != kEnd; ++f)
        if (f->Offset < kSfpImageSize && strcasecmp(f->Label, label) == 0)
            return f;
    return EndOf(table);
}

uint8_t GetFieldValue(const SFP_FIELD_ENTRY* field, const uint8_t* image)
{
    // A null, out-of-image or empty field reads as 0, so 0 means either a zero byte or no such
    // field.
    if (field == nullptr || !InImage(field) || field->Size == 0)
        return 0;
    // This is the last byte of the field: for one-byte fields the byte itself, for longer ones the
    // low-order end. GetBitDataCodeTable looks at the first byte instead.
    return image[field->Offset + field->Size - 1];
}

void GetFieldString(const SFP_FIELD_ENTRY* field, const uint8_t* image, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return;
    out[0] = '\0';
    size_t n = 0;
    // Stays false while only blanks or punctuation have been seen. A vendor field of 16 blanks
    // therefore comes out as "0" and not as an empty column.
    bool meaningful = false;
    if (field != nullptr && InImage(field))
        for (uint16_t i = 0; i < field->Size && n + 1 < size; ++i) {
            // The text ends at the first zero byte, at the field's size or when the buffer is
            // full, whichever comes first. Padding blanks are kept, and callers that do not want
            // them trim the result.
            const char c = static_cast<char>(image[field->Offset + i]);
            if (c == '\0')
                break;
            // The cast matters: bytes from 0x80 up may be negative as char, and isalnum is
            // undefined for such values.
            meaningful = meaningful || std::isalnum(static_cast<unsigned char>(c));
            out[n++] = c;
        }
    // Image text has no terminator of its own when it fills the field, so one is set here; the
    // loop has kept a place for it.
    out[n] = '\0';
    if (!meaningful)
        std::snprintf(out, size, "%s", "0");
}

char* GetFieldText(const uint8_t* image, const char* mode, uint16_t offset, char* text, size_t size)
{
    // The mode picks the form: "a" gives four bytes in hex, "b" two, "d" the field as text. With
    // another mode, or with an offset no row has, text is left as it was, so callers clear it
    // first. That also covers a label that was not found: its offset is the end marker, which the
    // walk stops before reaching.
    const SFP_FIELD_ENTRY* table = TableOf(image);
    for (const SFP_FIELD_ENTRY* f = table; f->Offset != kEnd; ++f) {
        if (f->Offset != offset || !InImage(f))
            continue;
        const uint8_t* b = image + offset;
        // The hex modes read a fixed number of bytes whatever the field's size is, so they need
        // their own check against the end of the image.
        if (std::strcmp(mode, "a") == 0 && f->Offset + 4u <= kSfpImageSize)
            std::snprintf(text, size, "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
        else if (std::strcmp(mode, "b") == 0 && f->Offset + 2u <= kSfpImageSize)
            std::snprintf(text, size, "%02x%02x", b[0], b[1]);
        else if (std::strcmp(mode, "d") == 0)
            GetFieldString(f, image, text, size);
        break;
    }
    return text;
}

// Turns the set bits of the field's first byte into text: all of them joined, or the single row
// with the largest leading number. out must hold kScratch bytes. It is emptied when the byte is 0,
// but left as it was when the byte is set and no row matches; codeText clears it beforehand for
// that case.
void GetBitDataCodeTable(const SFP_FIELD_ENTRY* field, const uint8_t* image, const SFP_CODE_ENTRY* codes, char* out,
                         bool all)
{
    const uint8_t b = field != nullptr && InImage(field) && field->Size != 0 ? image[field->Offset] : 0;
    if (b == 0) {
        out[0] = '\0';
        return;
    }
    long largest = 0;
    bool first = true;
    for (const SFP_CODE_ENTRY* row = codes; row != nullptr && row->Value != -1; ++row) {
        // Rows with Value 0 can never match, so this function is for tables of bit masks and not
        // for whole codes.
        if ((row->Value & 0xFF & b) == 0)
            continue;
        char piece[kScratch];
        std::snprintf(piece, sizeof piece, "%s, ", row->Text);
        if (all) {
            if (first)
                std::snprintf(out, kScratch, "%s", piece);
            else
                std::strncat(out, piece, kScratch - 1 - std::strlen(out));
            first = false;
        } else {
            // Texts without a leading number give 0. Because the comparison is "not smaller", the
            // first match is accepted even at 0 and a later equal one replaces it. For 0x28 in M1,
            // 3200 is seen first and 1600 does not displace it.
            const long number = std::strtol(row->Text, nullptr, 10);
            if (number >= largest) {
                largest = number;
                std::snprintf(out, kScratch, "%s", piece);
            }
        }
    }
    size_t n = std::strlen(out);
    while (n > 0 && out[n - 1] == ',')
        out[--n] = '\0';
    // The separators were added as a comma and a blank, and only the blank stays: 0x50 in C8 gives
    // "400 MBytes/Sec 800 MBytes/Sec " with a blank at the end, which callers either rely on as a
    // separator or remove.
    RemoveChar(out, ',');
}

int GetSFPTableBitValue(const uint8_t* image)
{
    const SFP_FIELD_ENTRY* f = FindSFPField(image, "Diag Monitoring Type:");
    // The label exists in both maps. The test for Codes covers the end row, which has none.
    return f->Codes != nullptr && (GetFieldValue(f, image) & 0x40) != 0 ? 1 : 0;
}

const char* GetSFPValueStatus(int quantity)
{
    // Quantities count from 1 here, while the rows of valueArray count from 0. A number out of
    // range is reported as normal.
    if (quantity < 1 || quantity > 5)
        return "Normal";
    const float* q = valueArray[quantity - 1];
    // The limits themselves count as crossed. The alarms are tested first, because a value beyond
    // an alarm is normally beyond the warning as well and would otherwise be reported as the
    // lesser state. With alarms at 75 and -5 and warnings at 70 and 0, a reading of 72 is a
    // warning and 75 a fault.
    if (q[0] >= q[1] || q[0] <= q[4])
        return "Fault";
    if (q[0] >= q[2] || q[0] <= q[3])
        return "Warning";
    return "Normal";
}

void CalculateDetailsDMIData(const uint8_t* image)
{
    // For these identifiers valueArray keeps its former content, which is not shown because
    // PrintSFPDiagnosticTable leaves before its table for them. Identifier 0x0C is kept out by the
    // caller.
    const uint8_t id = image[0];
    if (id == 0x0D || id == 0x11 || id == 0x12)
        return;
    const bool external = ExternallyCalibrated(image);
    for (size_t row = 0; row < 5; ++row) {
        const Quantity& q = kQuantities[row];
        // The two halves are separate one-byte fields in the table and are put together here with
        // the high byte first.
        const uint16_t raw = static_cast<uint16_t>(GetFieldValue(FindSFPField(image, q.msb), image) << 8 |
                                                   GetFieldValue(FindSFPField(image, q.lsb), image));
        valueArray[row][0] = Converted(image, q, raw, external);
        // The thresholds go through the same conversion as the reading, so that GetSFPValueStatus
        // compares numbers of the same unit and calibration.
        for (size_t t = 0; t < 4; ++t)
            valueArray[row][t + 1] = Converted(image, q, BigEndian(image, q.thresholds[t]), external);
    }
}

void PrintMediaInformation(const uint8_t* image, SfpReportText* report)
{
    // Collects the texts first and prints them afterwards, since media type and speed are each
    // built from several fields. It does not use valueArray and so works for both layouts.
    const std::string rule(80, '-');
    report->Append("\n%s\nMedia Information\n%s\n", rule.c_str(), rule.c_str());
    // The module's names where its layout keeps them (an SFP at 20/40/56/68, a QSFP in its own map).
    const auto offsetOf = [&](const char* label) { return FindSFPField(image, label)->Offset; };
    char vendor[kScratch] = {};
    GetFieldText(image, "d", offsetOf("Vendor name"), vendor, sizeof vendor);
    TSLY_FC_PRVDR_TrimTrailing(vendor);
    char scratch[kScratch] = {};
    // A code that matches no row reads as unknown, never as the text of the field before it.
    auto codeText = [&](const char* label, const SFP_CODE_ENTRY* codes, bool all) {
        // A zero byte gives an empty text, a set byte without a matching row "Unknown ". The blank
        // at its end mirrors the matched texts, so both can be joined or stripped in the same way.
        const SFP_FIELD_ENTRY* field = FindSFPField(image, label);
        scratch[0] = '\0';
        GetBitDataCodeTable(field, image, codes, scratch, all);
        if (scratch[0] == '\0' && GetFieldValue(field, image) != 0)
            std::snprintf(scratch, sizeof scratch, "Unknown ");
        return std::string(scratch);
    };
    const std::string speeds = codeText("FC Speed", C8, true);
    std::string media, speed;
    // The source of the leading number is chosen by priority, and the higher speeds come first.
    // With 0x01 here and 0x28 in FC Speed, the media type starts with 6400 and the speed line
    // lists 6400, 3200 and 1600. The QSFP map has neither this field nor the two tested below, so
    // such modules reach the last branch.
    if (GetFieldValue(FindSFPField(image, "FC Speed 2"), image) != 0) {
        media = codeText("FC Speed 2", M2, false) + "-";
        speed = codeText("FC Speed 2", C12, true) + speeds;
    } else if (GetFieldValue(FindSFPField(image, "SFF-8472 Compliance"), image) > 8) {
        // From compliance code 9 on, an empty FC Speed 2 byte is taken as final and the extended
        // code is not consulted.
        media = codeText("FC Speed", M1, false) + "-";
        speed = speeds;
    } else if (const uint8_t ext = GetFieldValue(FindSFPField(image, "Extended Compliance Codes"), image);
               ext == 0x51 || ext == 0x52 || ext == 0x80) {
        // Reached by modules with compliance code 8 or lower: the extended code alone supplies the
        // speed, which is put in front of the ones from the speed bits.
        media = "6400-";
        speed = "6400 MBytes/Sec " + speeds;
    } else {
        // With no speed bit set only the dash is left, so the media type then begins with "-".
        media = Blankless((codeText("FC Speed", M1, false) + "-").c_str());
        speed = speeds;
    }
    if (media.find("--") != std::string::npos) {
        const std::string ethernet = Blankless(codeText("Ethernet Speed", M3, false).c_str());
        if (!ethernet.empty()) {
            media = ethernet;
            speed = codeText("Ethernet Speed", C4, true) + "\n";
        }
    }
    media = Blankless(media.c_str());
    speed += "\n";
    // The parts are joined in a fixed order: speed, medium, technology, length. 3200 with medium
    // 0x0C, technology 0x40 and length 0x20 becomes "3200-M6-SN-I". An empty part still leaves its
    // dash, so the later ones keep their position.
    media += Blankless((codeText("FC Transmission Media", M4, false) + "-").c_str());
    media += Blankless((codeText("FC Transmitter Tech", M5, false) + "-").c_str());
    media += Blankless(codeText("FC Link Length", M6, false).c_str());
    media += "\n";
    speed += "\n";
    char part[kScratch] = {};
    GetFieldText(image, "d", offsetOf("Vendor PN"), part, sizeof part);
    TSLY_FC_PRVDR_TrimLeading(part);
    char revision[kScratch] = {};
    GetFieldText(image, "d", offsetOf("Vendor Rev"), revision, sizeof revision);
    char serial[kScratch] = {};
    GetFieldText(image, "d", offsetOf("Vendor SN"), serial, sizeof serial);
    TSLY_FC_PRVDR_TrimTrailing(serial);

    auto typeLine = [&](const char* label) {
        // Prints the text of a whole-code field. When the module's map lacks the label there is no
        // line at all, as for the rate identifier of a QSFP; when the code is unknown, the label
        // stands alone.
        const SFP_FIELD_ENTRY* f = FindSFPField(image, label);
        if (f->Offset == kEnd)
            return;
        report->Append("%30s: ", f->Label);
        const uint8_t b = InImage(f) ? image[f->Offset] : 0;
        const char* text = "";
        for (const SFP_CODE_ENTRY* row = f->Codes; row != nullptr && row->Value != -1; ++row)
            if (row->Value == b) {
                text = row->Text;
                break;
            }
        report->Append("%s\n", text);
    };
    report->Append("%32s%s\n", "Vendor: ", vendor);
    typeLine("Connector");
    // No line break in this format or in the speed line below: both texts already end with their
    // own.
    report->Append("%32s%s", "Media Type: ", media.c_str());
    report->Append("%32s%s\n", "Part Number: ", part);
    report->Append("%32s%s", "Speed: ", speed.c_str());
    report->Append("%32s%s\n", "Revision: ", revision);
    report->Append("%32s%s\n", "Serial Number: ", serial);
    typeLine("Identifier");
    typeLine("Extended Compliance Codes");
    typeLine("Rate Identifier");
    // Offset 96 is 0x60, where the vendor area of the SFP map starts. The position is fixed and is
    // not looked up by label.
    const bool maker = std::memcmp(image + 96, kTslyMakerSfpSignature, sizeof kTslyMakerSfpSignature) == 0;
    report->Append("%32s%s", "Vantor SFP Installed: ", maker ? "Yes" : "No");
    // The line break in front also ends the line above, which was printed without one.
    report->Append("\n%s\n", rule.c_str());
}

void PrintSFPDiagnosticTable(const uint8_t* image, SfpReportText* report)
{
    // The media block is printed for each module. The readings need the SFP layout and the
    // monitoring bit, and also a prior CalculateDetailsDMIData on the same image, because the
    // table is taken from valueArray and not from image.
    PrintMediaInformation(image, report);
    if (IsQsfp(image) || GetSFPTableBitValue(image) == 0)
        return;
    report->Append("\n%28s%10s%12s%12s%12s\n", "Temperature", "Voltage", "Tx Bias", "Tx Power", "Rx Power");
    report->Append("\n%24s%12s%12s%12s%12s\n", "(C)", "(V)", "(mA)", "(mW)", "(mW)");
    report->Append("\n%28s%10s%12s%12s%12s\n", "--------------", "-------", "-------", "--------", "--------");
    auto row = [&](const char* name, size_t column) {
        // Prints one column of valueArray across the five quantities. The two powers get four
        // decimals, as they are in mW and often far below 1: a count of 5 is 0.0005.
        report->Append("\n%14s%10.2f%13.2f%12.2f%12.4f%12.4f\n", name, double{valueArray[0][column]},
                       double{valueArray[1][column]}, double{valueArray[2][column]}, double{valueArray[3][column]},
                       double{valueArray[4][column]});
    };
    row("Value ", 0);
    // The status arguments are 1 to 5, one more than the row each stands for.
    report->Append("\n%14s%10s%13s%12s%12s%12s\n", "Status ", GetSFPValueStatus(1), GetSFPValueStatus(2),
                   GetSFPValueStatus(3), GetSFPValueStatus(4), GetSFPValueStatus(5));
    row("High Alarm ", 1);
    row("High Warning ", 2);
    row("Low Warning ", 3);
    row("Low Alarm ", 4);
}

void PrintSFP(const uint8_t* image, SfpReportText* report)
{
    report->Append(" \n");
    char scratch[kScratch] = {};
    for (const SFP_FIELD_ENTRY* f = g_SFPFieldTable; f->Offset != kEnd; ++f) {
        // This test has to come before the pointer below is formed, as a header's offset is a
        // marker and lies outside the image.
        if (f->Offset == kHeader) {
            report->Append("%22s\n", f->Label);
            continue;
        }
        // Rows are read here without a check against the image size, so the image has to reach the
        // last byte the table names, 0x01FF. A new row must keep to that as well.
        const uint8_t* b = image + f->Offset;
        switch (f->Type) {
        case 92:
            report->Append("%30s: ", f->Label);
            // A zero byte is shown as a number, so that "no bit set" can be told from an empty
            // text.
            if (b[0] != 0) {
                GetBitDataCodeTable(f, image, f->Codes, scratch, true);
                report->Append(std::string(scratch));
            } else {
                report->Append("0x0");
            }
            report->Append("\n");
            break;
        case 93: report->Append("%s\n", f->Label); break;
        // Reserved and unnamed bytes: they have rows in the table but produce no output.
        case 94: break;
        case 95: {
            report->Append("%31s", f->Label);
            bool first = true;
            // Lists every named bit with 0 or 1, set or not. From the second row on, an empty
            // column as wide as the label keeps the entries aligned.
            for (const SFP_CODE_ENTRY* row = f->Codes; row != nullptr && row->Value != -1; ++row) {
                if (!first)
                    report->Append("\n%31s", "");
                report->Append(" -%s: 0x%x", row->Text, (row->Value & b[0]) != 0 ? 1 : 0);
                first = false;
            }
            report->Append("\n");
            break;
        }
        case 96: {
            report->Append("%30s: ", f->Label);
            const char* text = nullptr;
            // The first row equal to the whole byte ends the search. Without one the line is
            // closed after the label.
            for (const SFP_CODE_ENTRY* row = f->Codes; row != nullptr && row->Value != -1 && text == nullptr; ++row)
                if (row->Value == b[0])
                    text = row->Text;
            if (text != nullptr)
                report->Append("%s\n", text);
            else
                report->Append("\n");
            break;
        }
        case 97:
        case 98:
            report->Append("%30s: 0x", f->Label);
            // Two or four bytes are written as one number in image order, leading zeros included:
            // 0x1A 0x80 shows as 0x1a80. These are the stored values, before any calibration.
            for (uint16_t i = 0; i < (f->Type == 97 ? 4 : 2); ++i)
                report->Append("%02x", b[i]);
            report->Append("\n");
            break;
        case 99:
            report->Append("%30s: ", f->Label);
            for (uint16_t i = 0; i < f->Size; ++i) {
                // The zero is added by hand for values below 16, so that each byte has two digits:
                // 10 shows as 0x0a.
                report->Append(b[i] > 15 ? "0x%x  " : "0x0%x  ", b[i]);
                // Breaks after each eighth byte, but not after the last one, so a 32-byte field
                // takes four lines and leaves no empty one behind.
                if ((i + 1) % 8 == 0 && i + 1 < f->Size)
                    report->Append("\n%32s", "");
            }
            report->Append("\n");
            break;
        case 100:
            // A field without a letter or digit shows as "0". scratch is filled anew each time, so
            // nothing of an earlier field remains.
            GetFieldString(f, image, scratch, sizeof scratch);
            report->Append("%30s: %s \n", f->Label, scratch);
            break;
        default: report->Append("Incorrect Data Type\n"); break;
        }
    }
}

std::vector<std::string> TSLY_FC_PRVDR_SfpReportLines(const uint8_t* image)
{
    SfpReportText report;
    // Has to run before the table is printed, which reads the figures it stores. Identifier 0x0C
    // is tested here, the other QSFP identifiers inside the function.
    if (image[0] != 0x0C)
        CalculateDetailsDMIData(image);
    PrintSFPDiagnosticTable(image, &report);
    PrintSFP(image, &report);
    std::vector<std::string> lines;
    const std::string& text = report.Text();
    // At most 255 lines of at most 255 characters are returned; what goes beyond is cut off
    // without notice.
    for (size_t at = 0; at < text.size() && lines.size() < 255;) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        // Empty lines are dropped, so the line breaks that start and end many formats do not use
        // up the limit: "\nA\n\nB" gives A and B. The line with a single blank that opens the
        // listing has one character and is kept.
        if (end > at)
            lines.push_back(text.substr(at, std::min<size_t>(end - at, 255)));
        // When the last line has no line break, this goes one past the end of the text, and the
        // loop condition ends the walk.
        at = end + 1;
    }
    return lines;
}
