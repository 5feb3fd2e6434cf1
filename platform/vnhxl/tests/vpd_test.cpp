/*
 * Reads an adapter port's VPD image through the API and checks it by decoding the bytes
 * independently. Each test builds a simulated machine, opens adapter 0, fetches the image and
 * hands it to a small parser. The parser walks the tagged resources once, collecting texts and
 * keeping a running byte sum for the checksum.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sim_fixture.hpp"

using namespace vntest;

namespace {

// Both flags start false, so an image that stops early or has no RV keyword fails the
// expectations.
struct Vpd {
    std::string id;
    std::map<std::string, std::string> keywords;
    bool checksumOk = false;
    bool ended = false;
};

Vpd Parse(const uint8_t* v, size_t n) {
    Vpd out;
    size_t i = 0;
    uint8_t sum = 0;
    while (i < n) {
        uint8_t tag = v[i];
        if (tag == 0x78) {
            out.ended = true;
            break;
        }
        if (i + 3 > n) break;
        // Little-endian length: bytes 12 00 (hex) give 18, so a resource at 0 has data from 3 and
        // the next tag at 21.
        size_t len = v[i + 1] | v[i + 2] << 8;
        size_t start = i + 3;
        if (start + len > n) break;
        if (tag == 0x82) out.id.assign(reinterpret_cast<const char*>(v + start), len);
        if (tag == 0x90) {
            for (size_t k = i; k < start; ++k) sum = static_cast<uint8_t>(sum + v[k]);
            size_t j = start;
            while (j + 3 <= start + len) {
                std::string key(reinterpret_cast<const char*>(v + j), 2);
                size_t kl = v[j + 2];
                for (size_t k = j; k < j + 3 + kl && k < n; ++k) sum = static_cast<uint8_t>(sum + v[k]);
                // RV's own bytes are already in sum, so zero here means everything from the
                // image's start through RV cancels out modulo 256.
                if (key == "RV") out.checksumOk = sum == 0;
                else out.keywords[key].assign(reinterpret_cast<const char*>(v + j + 3), kl);
                j += 3 + kl;
            }
        } else {
            for (size_t k = i; k < start + len; ++k) sum = static_cast<uint8_t>(sum + v[k]);
        }
        i = start + len;
    }
    return out;
}

TEST(Vpd, ImageHasIdentifierKeywordsChecksumAndEndTag) {
    json ad = Adapter("0xC726", 1, 0,
                      {{"serialText", "RFD2231K12345"}, {"description", "Vantor 32Gb FC HBA"},
                       {"vpd", {{"V9", "11.2.1"}}}});
    TestMachine m(MachineWith({ad}));
    uint32_t h = Open(0);
    uint8_t buf[1024];
    uint32_t size = 100;
    // The refused call also stores the needed size, which the next call passes back in.
    EXPECT_EQ(HXGetVpd(h, 0, buf, &size), HX_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 512u);
    ASSERT_EQ(HXGetVpd(h, 0, buf, &size), 0u);
    Vpd v = Parse(buf, size);
    EXPECT_EQ(v.id, "Vantor 32Gb FC HBA");
    EXPECT_EQ(v.keywords["SN"], "RFD2231K12345");
    EXPECT_EQ(v.keywords["V9"], "11.2.1");
    EXPECT_TRUE(v.checksumOk);
    EXPECT_TRUE(v.ended);
}

TEST(Vpd, PortsOfTheFCoEDriverHaveOneKilobyte) {
    TestMachine m(MachineWith({Adapter("0xB766", 1)}));
    uint8_t buf[1024];
    uint32_t size = sizeof buf;
    ASSERT_EQ(HXGetVpd(Open(0), 0, buf, &size), 0u);
    EXPECT_EQ(size, 1024u);
    EXPECT_TRUE(Parse(buf, size).checksumOk);
}

}  // namespace
