/*
 * Checks the calls that look outward from a port: name server and fabric requests, security and
 * remote port tables, the feature list and the private statistics. Requests are built as raw CT
 * frames by Ct and sent by Send; the answers are read at fixed offsets, big-endian. Two kinds of
 * failure are kept apart: the call's own status, and a reject inside a reply whose call returned
 * 0. The tables follow a common pattern in which a call with too little room tells the count for
 * the next one.
 */
#include <gtest/gtest.h>

#include "san_fixture.hpp"

using namespace vntest;

namespace {

// Builds a CT request with the command code in bytes 8 and 9, high byte first: 0x0112 is stored as
// 01 12. Everything else stays 0 until the caller adds its arguments from byte 16 on. The size
// must be at least 10, as the code is written without a check.
std::vector<uint8_t> Ct(uint8_t gsType, uint8_t subtype, uint16_t code, size_t size) {
    std::vector<uint8_t> r(size, 0);
    r[0] = 0x01;
    r[4] = gsType;
    r[5] = subtype;
    r[8] = static_cast<uint8_t>(code >> 8);
    r[9] = static_cast<uint8_t>(code);
    return r;
}

uint32_t Send(uint32_t h, std::vector<uint8_t>& req, std::vector<uint8_t>& reply) {
    return HXSendCTPassThru(h, req.data(), static_cast<uint32_t>(req.size()), reply.data(),
                            static_cast<uint32_t>(reply.size()));
}

TEST(Fabric, ElementListDomainIdsAndFabricPortName) {
    TestMachine m(SanMachine());
    uint32_t h = Open(0);
    auto giel = Ct(0xFA, 0x01, 0x0101, 16);
    std::vector<uint8_t> list(3088);
    ASSERT_EQ(Send(h, giel, list), 0u);
    EXPECT_EQ(Be(list.data() + 8, 2), HX_CT_ACCEPT);
    ASSERT_EQ(Be(list.data() + 16, 4), 3u);
    // The order in which the list names the switches, not a sorted one. Entries are 12 bytes from
    // offset 20, with the name first and the type in the last byte.
    const uint8_t domains[] = {3, 1, 2};
    for (int i = 0; i < 3; ++i) {
        const uint8_t* e = list.data() + 20 + i * 12;
        EXPECT_EQ(e[11], 1) << i;  // a switch
        auto gdid = Ct(0xFA, 0x01, 0x0112, 24);
        // The name from the list is the argument of the second request, so the test also shows
        // that the two answers fit together.
        std::memcpy(gdid.data() + 16, e, 8);
        std::vector<uint8_t> reply(20);
        ASSERT_EQ(Send(h, gdid, reply), 0u);
        EXPECT_EQ(Be(reply.data() + 8, 2), HX_CT_ACCEPT);
        EXPECT_EQ(reply[17], domains[i]) << i;
    }
    auto gfpn = Ct(0xFC, 0x02, 0x011C, 20);
    // Port ID 0x010100, whose first byte is the domain. Changing that byte to 0x0F later names a
    // domain that is not in the list above, and the request is rejected.
    gfpn[17] = 0x01, gfpn[18] = 0x01, gfpn[19] = 0x00;
    std::vector<uint8_t> name(80);
    ASSERT_EQ(Send(h, gfpn, name), 0u);
    EXPECT_EQ(Be(name.data() + 8, 2), HX_CT_ACCEPT);
    // The port's F_Port on the switch of its domain (1), as its port property tells.
    HXLPortProperty p;
    ASSERT_EQ(HXGetHbaDevicePortProperty(h, 0, &p), 0u);
    EXPECT_EQ(std::memcmp(name.data() + 16, p.AdjacentFabricName, 8), 0);
    EXPECT_EQ(name[23], 0x0b);
    EXPECT_EQ(p.PrincipalFabricName[7], 0x0b);  // domain 1 is the principal switch
    gfpn[17] = 0x0F;
    ASSERT_EQ(Send(h, gfpn, name), 0u);
    EXPECT_EQ(Be(name.data() + 8, 2), HX_CT_REJECT);
    EXPECT_EQ(name[13], 0x09);
}

TEST(Fabric, RequestsAreRejectedOrFailedOnRequest) {
    TestMachine m(SanMachine());
    uint32_t h = Open(0);
    std::vector<uint8_t> reply(3088);
    auto giel = Ct(0xFA, 0x01, 0x0101, 16);
    // A reject is named by command and its reason ends up in byte 13; the count must read 0, so
    // that a reader ignoring the verdict finds an empty list.
    vnsim::SetFabric({{"reject", {{"GIEL", 0x0B}}}});
    ASSERT_EQ(Send(h, giel, reply), 0u);
    EXPECT_EQ(Be(reply.data() + 8, 2), HX_CT_REJECT);
    EXPECT_EQ(reply[13], 0x0B);
    EXPECT_EQ(Be(reply.data() + 16, 4), 0u);
    // Only the first command code fails; the retry with 0x0100 is answered.
    vnsim::SetFabric({{"fail", {"0x0101"}}});
    EXPECT_EQ(Send(h, giel, reply), HX_STATUS_CT_FAILED);
    auto retry = Ct(0xFA, 0x01, 0x0100, 16);
    ASSERT_EQ(Send(h, retry, reply), 0u);
    EXPECT_EQ(Be(reply.data() + 16, 4), 3u);
    // Must come before the loop test: the fail rule for 0x0101 would otherwise still match, and
    // the last check would pass without the topology having any effect.
    vnsim::SetFabric(nullptr);
    // A loop port reaches no fabric services.
    vnsim::SetPort(0, {{"topology", "loop"}});
    EXPECT_EQ(Send(h, giel, reply), HX_STATUS_CT_FAILED);
}

TEST(Fabric, SecurePortTableTakesTwoCallsOnTuroAndIsRefusedElsewhere) {
    struct Case {
        const char* deviceId;
        uint32_t first;
    } cases[] = {{"0xC7A6", HX_STATUS_BUFFER_TOO_SMALL}, {"0xC726", HX_STATUS_NOT_SUPPORTED},
                 {"0xC398", HX_STATUS_NOT_SUPPORTED}};
    for (const auto& c : cases) {
        TestMachine m(SanMachine(c.deviceId));
        uint32_t h = Open(0);
        HXLDeviceAddress own{};
        own.AddressType = 3;
        own.Address[0] = 0x01, own.Address[1] = 0x01;
        // Room for the 33-byte header alone. The refusal leaves the number of entries in byte 0,
        // which sizes the second call: 33 + 2 * 72 = 177.
        std::vector<uint8_t> table(33, 0);
        ASSERT_EQ(HXGetSecurePortInfo(h, &own, table.data(), 33), c.first) << c.deviceId;
        if (c.first != HX_STATUS_BUFFER_TOO_SMALL) continue;
        ASSERT_EQ(table[0], 2);
        table.assign(33 + 2 * 72, 0);
        ASSERT_EQ(table.size(), 177u);
        // The assign above cleared the count, so it is put back for the second call.
        table[0] = 2;
        ASSERT_EQ(HXGetSecurePortInfo(h, &own, table.data(), 177), 0u);
        const uint8_t* e = table.data() + 33;
        EXPECT_EQ(Be(e, 3), 0x02e001u);
        EXPECT_EQ(e[11], 0x11);  // port name
        EXPECT_EQ(e[12], 1);     // target
        EXPECT_EQ(e[14], 2);     // authentication needed
        EXPECT_EQ(e[18], 3);
        EXPECT_EQ(e[72 + 11], 0x22);
        // Domain 5 does not belong to the asking port, and the table is given only for its own
        // address.
        own.Address[0] = 0x05;
        EXPECT_EQ(HXGetSecurePortInfo(h, &own, table.data(), 177), HX_STATUS_INVALID_PARAMETER);
    }
}

TEST(Fabric, RemotePortTableListsEveryRemotePortWithItsRoleAndSecurity) {
    TestMachine m(SanMachine());
    uint32_t h = Open(0);
    HXLDeviceAddress own{};
    own.AddressType = 3;
    std::vector<uint8_t> table(32 + 512 * 64);
    ASSERT_EQ(HXGetRemotePortInfo(h, &own, table.data(), static_cast<uint32_t>(table.size())), 0u);
    EXPECT_EQ(table[0], 3);
    EXPECT_EQ(table[2], 3);
    // Entries are 64 bytes after a 32-byte header, with the flags in byte 4. The first target has
    // 2 + 8 + 16 + 32 = 58.
    auto flags = [&](int i) { return table[32 + i * 64 + 4]; };
    EXPECT_EQ(flags(0), 2 | 8 | 16 | 32);  // FCP target, secure, online
    EXPECT_EQ(flags(1), 2 | 4 | 16 | 32);  // NVMe target
    EXPECT_EQ(flags(2), 1 | 32);           // another initiator
    EXPECT_EQ(table[32 + 32], 4);          // authentication complete
    // There is room for one entry. Byte 0 then tells how many were written, 1, and byte 2 how many
    // there are, 3; after the full read both were 3.
    EXPECT_EQ(HXGetRemotePortInfo(h, &own, table.data(), 32 + 64), HX_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(table[0], 1);
    EXPECT_EQ(table[2], 3);
}

TEST(Fabric, FeatureListTellsItsCountWhenTheListIsTooSmall) {
    TestMachine m(SanMachine());
    uint32_t h = Open(0);
    std::vector<uint8_t> buf(92, 0);
    auto* list = reinterpret_cast<HXLFeatureList*>(buf.data());
    // The count goes in as the room in entries and comes back as the number there are. One entry
    // takes 4 + 88 = 92 bytes with the count in front, so three take 2 * 88 + 92 = 268.
    list->Count = 1;
    ASSERT_EQ(HXGetHbaSupportedFeatureList(h, list), HX_STATUS_BUFFER_TOO_SMALL);
    uint32_t count = list->Count;
    ASSERT_EQ(count, 3u);
    buf.assign((count - 1) * 88 + 92, 0);
    // The assign may have moved the buffer, so the old list pointer must not be used again. It
    // also cleared the count.
    list = reinterpret_cast<HXLFeatureList*>(buf.data());
    list->Count = count;
    ASSERT_EQ(HXGetHbaSupportedFeatureList(h, list), 0u);
    bool found = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = buf.data() + 4 + i * 88;
        uint32_t code, value;
        std::memcpy(&code, e + 8, 4);
        std::memcpy(&value, e + 28, 4);
        if (code == HX_FEATURE_TARGET_MATCH) found = value == 1;
    }
    EXPECT_TRUE(found);
}

TEST(Fabric, PrivateStatisticsCarryTheMachineFilesWords) {
    json spec = SanMachine();
    // The block is a row of 32-bit words, and a key is either a name or a word's number: "24" is
    // found at byte 4 * 24 = 96, the two named ones at words 58 and 59.
    spec["adapters"][0]["ports"][0]["privStats"] = {{"fecCorrected", 12}, {"fecUncorrected", 3}, {"24", 9}};
    spec["adapters"].push_back(Adapter("0xC398", 1, 1));
    TestMachine m(spec);
    uint8_t block[512];
    ASSERT_EQ(HXGetPrivStats(Open(0), 0, block, sizeof block), 0u);
    uint32_t w[3];
    std::memcpy(&w[0], block + 232, 4);
    std::memcpy(&w[1], block + 236, 4);
    std::memcpy(&w[2], block + 96, 4);
    EXPECT_EQ(w[0], 12u);
    EXPECT_EQ(w[1], 3u);
    EXPECT_EQ(w[2], 9u);
    EXPECT_EQ(HXGetPrivStats(Open(1), 0, block, sizeof block), HX_STATUS_NOT_SUPPORTED);
    // One misspelt key is enough to make the whole machine file unreadable; it is not skipped.
    spec["adapters"][0]["ports"][0]["privStats"] = {{"fecCorected", 1}};
    TestMachine bad(spec);
    uint32_t handle = 0;
    // A machine file the simulator cannot read fails the call; nothing is thrown at the caller.
    EXPECT_EQ(HXOpenDevice(0, &handle), vnsim::kMachineUnreadableStatus);
}

// Option 1 clears the link counters of HXGetStatistics, option 4 the FEC words; the reset stays.
TEST(PrivateStats, ResetOptionsClearTheirCounters) {
    json spec = SanMachine();
    spec["adapters"][0]["ports"][0]["privStats"] = {{"fecCorrected", 12}, {"fecUncorrected", 3}, {"24", 9}};
    spec["adapters"][0]["ports"][0]["statistics"] = {{"linkFailures", 5}, {"invalidCrc", 6}};
    TestMachine m(spec);
    const uint32_t handle = Open(0);
    uint8_t block[512];
    // Reads with the plain call, which resets nothing, so looking at one word does not disturb the
    // next check.
    auto word = [&](uint32_t n) {
        uint32_t w = 0;
        EXPECT_EQ(HXGetPrivStats(handle, 0, block, sizeof block), 0u);
        std::memcpy(&w, block + 4 * n, 4);
        return w;
    };
    // Adds the two counters, 5 + 6 = 11, so a result of 0 means that both were cleared.
    auto linkFailures = [&] {
        HXLStatistics s{};
        EXPECT_EQ(HXGetStatistics(handle, 0, &s), 0u);
        return s.LinkFailureCount + s.InvalidCRCCount;
    };
    // An option that is refused must not clear anything on the way; the sum is still 11 after it.
    EXPECT_EQ(HXGetPrivStatsEx(handle, 0, block, sizeof block, 2), HX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(linkFailures(), 11u);
    ASSERT_EQ(HXGetPrivStatsEx(handle, 0, block, sizeof block, 1), 0u);
    EXPECT_EQ(linkFailures(), 0u);
    // Option 1 leaves the FEC words alone, and option 4 below leaves word 24, so each reset
    // touches only its own counters.
    EXPECT_EQ(word(58), 12u);
    ASSERT_EQ(HXGetPrivStatsEx(handle, 0, block, sizeof block, 4), 0u);
    EXPECT_EQ(word(58), 0u);
    EXPECT_EQ(word(59), 0u);
    EXPECT_EQ(word(24), 9u);
}

}  // namespace
