// The list texts written without snprintf read exactly as snprintf writes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/Handlers.h"
#include "core/ListText.h"

namespace {

// Writes the same texts, numbers and three-byte versions with the provider's own formatters and
// with snprintf, and compares the results. Several fields are too small on purpose, so the cut and
// the terminator are compared as well. Reference texts for targets are checked against literals.
TEST(ListText, TextsReadAsSnprintfWritesThem)
{
    for (const char* text : {"", "N/A", "Online", "exactly7", "a text longer than the field it goes in"}) {
        char put[8], expected[8];
        // Without this fill, a forgotten terminator could be hidden by a zero already in the
        // buffer.
        std::memset(put, 'x', sizeof put);
        PrvdrPut(put, text);
        std::snprintf(expected, sizeof expected, "%s", text);
        EXPECT_STREQ(put, expected) << text;
    }
    // Six bytes hold five digits: 65535 fits, 4294967295 is cut to 42949.
    for (unsigned value : {0u, 7u, 10u, 99u, 255u, 4096u, 65535u, 4294967295u}) {
        char put[6], expected[6];
        PrvdrPutNumber(put, value);
        std::snprintf(expected, sizeof expected, "%u", value);
        EXPECT_STREQ(put, expected) << value;
        EXPECT_EQ(TSLY_HexId(value), [&] {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%X", value);
            return std::string(hex);
        }()) << value;
    }
    const uint8_t triples[][3] = {{0, 0, 0}, {1, 2, 3}, {12, 0, 9}, {255, 255, 255}, {4, 100, 7}};
    for (const auto& t : triples) {
        char put[32], expected[32], narrow[7];
        PrvdrFormatTriple(put, t);
        std::snprintf(expected, sizeof expected, "%d.%02d.%02d", t[0], t[1], t[2]);
        EXPECT_STREQ(put, expected);
        // A field too small for the text keeps its start, as snprintf cuts it.
        PrvdrFormatTriple(narrow, t);
        // 255.255.255 becomes 255.25 in seven bytes.
        EXPECT_EQ(std::string(narrow), std::string(expected).substr(0, sizeof narrow - 1));
        PrvdrPutTriple(put, t);
        // Zeros differ by function: PrvdrFormatTriple writes 0.00.00, PrvdrPutTriple N/A.
        EXPECT_STREQ(put, t[0] == 0 && t[1] == 0 && t[2] == 0 ? "N/A" : expected);
    }
}

TEST(ListText, TargetReferencesNameHostAndHandleInDecimal)
{
    EXPECT_EQ(TSLY_TargetReference(0, 0), u"[TSLYFC_PortTarget.HostHandle=0,FCTargetHandle=0]");
    EXPECT_EQ(TSLY_TargetReference(7, 4294967295u), u"[TSLYFC_PortTarget.HostHandle=7,FCTargetHandle=4294967295]");
}

}  // namespace
