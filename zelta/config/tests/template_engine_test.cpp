// The template grammar: widths, values, packing, the writer, and a table saved then loaded back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/MpiConfig.h"
#include "config/TemplateEngine.h"
#include "config/TemplateFiles.h"

namespace {

using tmpl::Dialect;
using Bytes = std::vector<uint8_t>;

uint32_t Pack(Dialect d, const std::string& text, Bytes* table) { return tmpl::PackLines(d, tmpl::TextLines(text), *table); }

std::string Write(Dialect d, const std::string& text, const Bytes& table, uint32_t* status)
{
    std::string out;
    *status = tmpl::WriteTableLines(d, tmpl::TextLines(text), table, [&](std::string_view l) {
        out.append(l);
        return true;
    });
    return out;
}

uint32_t Width(Dialect d, const std::string& line)
{
    tmpl::Field f;
    EXPECT_TRUE(tmpl::ClassifyLine(d, line, &f)) << line;
    return f.WidthBits;
}

TEST(TemplateEngine, WidthsValuesAndPacking)
{
    struct Case {
        const char* name;
        std::string text;
        size_t size;
        uint32_t status;
        Bytes expected;  // the table after packing, when status is 0
    } cases[] = {
        {"3-bit then 5-bit", "Field number one [0-7] = 5\nField number two [0-1Fh] = 11\n", 1, 0, {0x8D}},
        {"16-bit on a byte boundary", "Sixteen bit field [0-FFFFh] = 1234\n", 2, 0, {0x34, 0x12}},
        {"maximum FFh", "Eight bit field [0-FFh] = 1F\n", 1, 0, {0x1F}},
        {"maximum 255", "Eight bit field [0-255] = 1Fh\n", 1, 0, {0x1F}},
        {"blanks between digits", "Sixteen bit field [0-FFFFh] = 12 34\n", 2, 0, {0x34, 0x12}},
        {"value too wide", "Eight bit field [0-FFh] = 1FF\n", 2, 15, {}},
        {"value not hexadecimal", "Eight bit field [0-FFh] = 1G\n", 1, 15, {}},
        {"value missing", "Eight bit field [0-FFh] =\n", 1, 15, {}},
        {"past the table", "Sixteen bit field [0-FFFFh] = 1\n", 1, 15, {}},
        {"range without its end", "Eight bit field [0-FF = 1\n", 1, 15, {}},
        {"quoted text of its length", "Text field name [\"4\"] = \"ABCD\"\n", 4, 0, {'A', 'B', 'C', 'D'}},
        {"quoted text of another length", "Text field name [\"4\"] = \"ABC\"\n", 4, 0, {0, 0, 0, 0}},
        {"quoted text inside a byte", "Field number one [0-7] = 5\nText field name [\"1\"] = \"A\"\n", 2, 15, {}},
        {"comments, short lines and other lines",
         "; a comment [0-FFh] = 5\nend\nno range on this line at all\nEight bit field [0-FFh] = 2A\n", 1, 0, {0x2A}},
        {"line too long", std::string(tmpl::kMaxLineLength + 1, 'x') + "\n", 1, 15, {}},
    };
    for (const Case& c : cases) {
        Bytes table(c.size, 0);
        EXPECT_EQ(Pack(Dialect::FwArea, c.text, &table), c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(table, c.expected) << c.name;
        }
    }
    EXPECT_EQ(Width(Dialect::FwArea, "Eight bit field [0-FFh] = 0"), 8u);
    EXPECT_EQ(Width(Dialect::FwArea, "Eight bit field [0-255] = 0"), 8u);
    EXPECT_EQ(Width(Dialect::FwArea, "No width field [0-FF] = 0"), 0u);
    EXPECT_EQ(Width(Dialect::FwArea, "Upper-case suffix field [0-FFH] = 0"), 0u);
    EXPECT_EQ(Width(Dialect::Mpi, "Upper-case suffix field [0-FFH] = 0"), 0u);
    EXPECT_EQ(Width(Dialect::FwArea, "Nine bit field [0-256] = 0"), 9u);
    EXPECT_EQ(Width(Dialect::FwArea, "Capped field [0-99999999999] = 0"), 31u);
    EXPECT_EQ(Width(Dialect::Mpi, "Negative field [0--1] = 0"), 32u);
    EXPECT_EQ(Width(Dialect::Nvram, "Decimal field [0-FFh] = 0"), 0u);
    EXPECT_EQ(Width(Dialect::Nvram, "Decimal field [0--255] = 0"), 8u);
}

TEST(TemplateEngine, APartialByteAtTheEndKeepsTheBitsNoFieldCovers)
{
    Bytes table(3, 0xFF);
    ASSERT_EQ(Pack(Dialect::FwArea, "Four bit field [0-Fh] = 0\nSixteen bit field [0-FFFFh] = 0\n", &table), 0u);
    EXPECT_EQ(table, (Bytes{0x00, 0x00, 0xF0}));
}

TEST(TemplateEngine, TheWriterShowsTheTableAndCopiesTheRest)
{
    const std::string text =
        "; header [0-FFh] = 1\n  Zero value field [0-FFh] = 7\nWide value field [0-FFFFh] = 0\nend\n"
        "Text field name [\"5\"] = \"hello\"\nBlank text field [\"3\"] = \"abc\"\n";
    const Bytes table = {0x00, 0xBC, 0x0A, 'W', 'o', 1, 'd', '!', 0, 'x', 'y'};
    uint32_t status = 0;
    const std::string out = Write(Dialect::FwArea, text, table, &status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(out,
              "; header [0-FFh] = 1\nZero value field [0-FFh] = 0\nWide value field [0-FFFFh] = ABC\nend\n"
              "Text field name [\"5\"] = \"Wo d!\"\nBlank text field [\"3\"] = \"   \"\n");

    EXPECT_EQ(tmpl::FormatValue(Dialect::Nvram, 300), "300");
    Write(Dialect::FwArea, "Bad range field [5-5] = 0\nNext field name [0-FFh] = 0\n", table, &status);
    EXPECT_EQ(status, 11u);
    EXPECT_TRUE(tmpl::StateOf(Dialect::FwArea).Abort);
    Write(Dialect::FwArea, "Past the table [0-FFFFFFFFh] = 0\nPast the table [0-FFFFFFFFh] = 0\n"
                           "Past the table [0-FFFFFFFFh] = 0\n",
          table, &status);
    EXPECT_EQ(status, 15u);
    EXPECT_FALSE(tmpl::StateOf(Dialect::FwArea).Abort);
}

TEST(TemplateEngine, ASavedTableLoadsBackByteIdenticalInEveryDialect)
{
    const std::string hexTemplate =
        "; mixed widths\nOne bit field [0-1] = 1\nThree bit field [0-7] = 0\nTwelve bit field [0-FFFh] = 0\n"
        "Text field name [\"6\"] = \"abcdef\"\nThirty two bit [0-FFFFFFFFh] = 0\nSeventeen bits [0-1FFFFh] = 0\n"
        "Seven bit field [0-7Fh] = 0\nend of table\n";
    const std::string decimalTemplate =
        "One bit field [0-1] = 1\nThree bit field [0-7] = 0\nTwelve bit field [0-4095] = 0\n"
        "Thirty one bits [0-2147483647] = 0\nSeventeen bits [0-131071] = 0\n";
    for (Dialect d : {Dialect::FwArea, Dialect::Pep, Dialect::Mpi, Dialect::Nvram}) {
        const std::string& text = d == Dialect::Nvram ? decimalTemplate : hexTemplate;
        Bytes table(16);
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = static_cast<uint8_t>(0x41 + i * 7);
        uint32_t status = 0;
        const std::string saved = Write(d, text, table, &status);
        ASSERT_EQ(status, 0u) << static_cast<int>(d);
        // Bytes no field covers keep their values: only the covered ones start cleared.
        Bytes loaded = table;
        std::fill_n(loaded.begin(), d == Dialect::Nvram ? 8 : 15, 0);
        ASSERT_EQ(Pack(d, saved, &loaded), 0u) << saved;
        EXPECT_EQ(loaded, table) << static_cast<int>(d) << "\n" << saved;
    }
}

TEST(TemplateEngine, ThePrimitivesOfTheFirmwareAreaDialect)
{
    char line[] = " \t Subsystem Vendor ID [0-FFFFh] = F72A";
    EXPECT_EQ(parseFwAreaDataType(line), 21);
    EXPECT_STREQ(line, "Subsystem Vendor ID [0-FFFFh] = F72A");
    EXPECT_EQ(getFwAreaDataType(), 0x40 | tmpl::kKindNumber);
    char quoted[] = "Name of it [ \"8\"] = \"ABCDEFGH\"";
    EXPECT_EQ(parseFwAreaDataType(quoted), 13);
    EXPECT_EQ(getFwAreaDataType(), tmpl::kKindQuoted);
    EXPECT_EQ(GetQuotedFieldLength(quoted, 13), 8);
    char out[9] = "--------";
    CopyQuotedFieldValue(quoted, 8, out);
    EXPECT_STREQ(out, "ABCDEFGH");
    std::strcpy(out, "--------");
    CopyQuotedFieldValue(quoted, 7, out);
    EXPECT_STREQ(out, "--------");
    char pep[] = "Major Version Number [0-FFh] = 1";
    parsePEPBoardConfigDataType(pep);
    EXPECT_EQ(getFwAreaDataType(), 0x20 | tmpl::kKindNumber);
    char shortLine[] = "end";
    EXPECT_EQ(parseFwAreaDataType(shortLine), 0);
    EXPECT_EQ(getFwAreaDataType(), tmpl::kKindComment);
    EXPECT_EQ(FindCharFrom("a-b-c", '-', 2), 3);
    EXPECT_EQ(FindCharFrom("a-b-c", '-', 9), -1);
    EXPECT_EQ(FindCharFrom("abc", 'x', 0), -1);

    // The carry: a 3-bit 5 is held back and completed by a 5-bit 0x11.
    EXPECT_EQ(getFwAreaDataNumSize("Field number one [0-7] = 5", 18), 3);
    ASSERT_EQ(getFwAreaDataNumBufSize("Field number one [0-7] = 5", 3, 0, 0), 1);
    EXPECT_EQ(getFwAreaDataNumBufUsed(), 3);
    uint8_t bytes[8] = {};
    getFwAreaDataNum(bytes);
    ASSERT_EQ(getFwAreaDataNumBufSize("Field number two [0-1Fh] = 11", 5, bytes[0], 3), 1);
    EXPECT_EQ(getFwAreaDataNumBufUsed(), 0);
    getFwAreaDataNum(bytes);
    EXPECT_EQ(bytes[0], 0x8D);
    EXPECT_EQ(getFwAreaDataNumBufSize("Field number two [0-1Fh] =   ", 5, 0, 0), -1);
    EXPECT_EQ(getFwAreaDataNumBufSize("Field number two [0-1Fh] = 3F", 5, 0, 0), -1);

    // The walker: least significant bit first in mode 1, most significant first otherwise.
    const uint8_t table[] = {0x01, 0x80};
    FwAreaOffset at{0, 0};
    EXPECT_EQ(ReadTableBit(table, &at, 0, 1), 1u);
    EXPECT_EQ(ReadTableBit(table, &at, 7, 0), 1u);
    EXPECT_EQ(ReadTableBit(table, &at, 8, 0), 1u);
    AdvanceTableOffset(0, 5, &at);
    AdvanceTableOffset(1, 6, &at);
    EXPECT_EQ(at.ByteOffset, 2u);
    EXPECT_EQ(at.BitOffset, 3u);
    ResetFwAreaOffset(&at);
    EXPECT_EQ(at.ByteOffset + at.BitOffset, 0u);
}

TEST(TemplateEngine, PriorityMasksAndFieldSizes)
{
    uint8_t flags[8] = {};
    ExpandPriorityBits(0x118, flags);
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + 8), (std::vector<uint8_t>{0, 0, 0, 1, 1, 0, 0, 0}));
    uint32_t bytes = 99, bits = 99;
    EXPECT_EQ(GetDataLen("; Commented field [0-FFh] = 1", &bytes, &bits), 0u);
    EXPECT_EQ(bytes, 99u);
    EXPECT_EQ(GetDataLen("Twelve bit field [0-FFFh] = 1", &bytes, &bits), 0u);
    EXPECT_EQ(bytes * 8 + bits, 12u);
    EXPECT_EQ(GetDataLen("Bad range field [FF-FFh] = 1", &bytes, &bits), 15u);
    EXPECT_EQ(GetDataLen("Text field name [\"40\"] = \"x\"", &bytes, &bits), 0u);
    EXPECT_EQ(bytes, 40u);
}

}  // namespace
