// SAN congestion management as the driver offers it, and the scripted answers the port tests
// rely on: counted fabric rejects, the trace route's length, a READ BUFFER that miscompares.
#include <gtest/gtest.h>

#include "san_fixture.hpp"

using namespace vntest;

namespace {

// Gives every counter its own value, so one number tells which list and slot an answer came from:
// slot 2 of the port reads 2 + 1 = 3, slot 2 of the target reads 1000 + 2 = 1002. Only the first
// target gets a list; the other targets have none and must answer zeros.
json CongestionMachine(const char* deviceId = "0xC7A6") {
    json spec = SanMachine(deviceId);
    json port = json::array(), target = json::array();
    for (int i = 0; i < 27; ++i) {
        port.push_back(i + 1);
        target.push_back(1000 + i);
    }
    spec["adapters"][0]["ports"][0]["scmStatistics"] = port;
    spec["adapters"][0]["ports"][0]["scmProfile"] = {1, 3};
    spec["adapters"][0]["ports"][0]["targets"][0]["scmStatistics"] = target;
    return spec;
}

// The one buffer carries the request out and the answer back. It is cleared first, so nothing from
// an earlier command can pass for an answer. The parameter is a reference to an array, which keeps
// sizeof b the full block; with a plain pointer only the pointer's size would be cleared.
uint32_t Mgmt(uint32_t h, uint8_t command, uint8_t (&b)[HX_SCM_MGMT_SIZE], uint8_t control = 0, uint8_t policy = 0) {
    std::memset(b, 0, sizeof b);
    b[0] = command;
    b[1] = control;
    b[2] = policy;
    return HXSendSCMMgmt(h, 0, b);
}

TEST(Congestion, CountersProfileAndReset) {
    TestMachine m(CongestionMachine());
    uint32_t h = Open(0);
    HXLScmStatistics s{};
    ASSERT_EQ(HXGetSCMStatistics(h, 0, &s), 0u);
    EXPECT_EQ(s.Counters[0], 1u);
    EXPECT_EQ(s.Counters[26], 27u);
    HXLDeviceAddress a = ByName(kArray);
    ASSERT_EQ(HXGetPortSCMStatisticsFC(h, 0, &a, &s), 0u);
    EXPECT_EQ(s.Counters[2], 1002u);
    HXLDeviceAddress flash = ByName(kFlash);
    ASSERT_EQ(HXGetPortSCMStatisticsFC(h, 0, &flash, &s), 0u);
    EXPECT_EQ(s.Counters[2], 0u);  // none in the machine file
    HXLDeviceAddress nobody = ByName("50:00:00:00:00:00:00:99");
    EXPECT_EQ(HXGetPortSCMStatisticsFC(h, 0, &nobody, &s), HX_STATUS_NOT_FOUND);

    uint8_t b[HX_SCM_MGMT_SIZE];
    // Command 8 reads the profile back over the request's control and policy bytes. The request
    // left both 0, so 1 and 3 can only be the machine file's pair.
    ASSERT_EQ(Mgmt(h, 8, b), 0u);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(b[2], 3);
    // Command 4 stores control 0 and policy 2. The two refused requests after it must leave that
    // pair alone, which the second read with command 8 proves.
    ASSERT_EQ(Mgmt(h, 4, b, 0, 2), 0u);
    EXPECT_EQ(Mgmt(h, 4, b, 2, 0), HX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Mgmt(h, 9, b), HX_STATUS_INVALID_PARAMETER);
    ASSERT_EQ(Mgmt(h, 8, b), 0u);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 2);
    // Refused commands, by the port's override.
    vnsim::SetPort(0, {{"scmRefuse", {8}}});
    EXPECT_EQ(Mgmt(h, 8, b), HX_STATUS_NOT_SUPPORTED);
    // Command 3 clears the port's own counters and those kept for its targets. It still works
    // while command 8 is refused, so a refusal holds for the listed command and not for the whole
    // call.
    EXPECT_EQ(Mgmt(h, 3, b), 0u);
    ASSERT_EQ(HXGetSCMStatistics(h, 0, &s), 0u);
    EXPECT_EQ(s.Counters[0], 0u);
    ASSERT_EQ(HXGetPortSCMStatisticsFC(h, 0, &a, &s), 0u);
    EXPECT_EQ(s.Counters[2], 0u);
}

TEST(Congestion, DriversWithoutTheFeatureRefuse) {
    json spec = CongestionMachine();
    // The counters and the profile stay in the machine file, so the refusals below come from the
    // driver attributes and not from missing data.
    spec["adapters"][0]["driverAttributes"] = 0;
    TestMachine m(spec);
    uint32_t h = Open(0);
    HXLScmStatistics s{};
    uint8_t b[HX_SCM_MGMT_SIZE];
    EXPECT_EQ(HXGetSCMStatistics(h, 0, &s), HX_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(Mgmt(h, 1, b), HX_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(Mgmt(h, 8, b), HX_STATUS_NOT_SUPPORTED);
}

TEST(Congestion, ABadCounterListIsNamed) {
    json spec = CongestionMachine();
    // Entry 0 is valid and entry 1 is a string, so the message has to carry index 1 and not just
    // the field's name.
    spec["adapters"][0]["ports"][0]["scmStatistics"] = json::array({1, "many"});
    try {
        TestMachine m(spec);
        ADD_FAILURE() << "the machine was made";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("scmStatistics[1]"), std::string::npos) << e.what();
    }
}

// A scripted reject is an answer, not a failed call: HXSendCTPassThru returns 0 in all three
// rounds and the verdict stands in the reply. With times 2, rounds 0 and 1 carry the reject code
// and reason 5 in byte 13; round 2 is accepted with reason 0.
TEST(PortTestScripts, CountedRejectsAndTheTraceRouteLength) {
    TestMachine m(SanMachine());
    uint32_t h = Open(0);
    std::vector<uint8_t> ping(36, 0), reply(20);
    ping[0] = 1;
    ping[4] = 0xFA;
    ping[5] = 0x01;
    ping[8] = 0x04;
    ping[9] = 0x01;
    HXLDeviceAddress a = ByName(kArray);
    std::memcpy(ping.data() + 24, a.Address, 8);
    vnsim::SetFabric({{"reject", {{"ping", {{"reason", 5}, {"times", 2}}}}}});
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(HXSendCTPassThru(h, ping.data(), 36, reply.data(), 20), 0u);
        EXPECT_EQ(reply[13], i < 2 ? 5 : 0) << i;
        EXPECT_EQ(Be(reply.data() + 8, 2), i < 2 ? HX_CT_REJECT : HX_CT_ACCEPT) << i;
    }

    std::vector<uint8_t> trace(68, 0), path(1884);
    trace[0] = 1;
    trace[4] = 0xFA;
    trace[5] = 0x01;
    trace[8] = 0x04;
    // The name contains zero bytes, so it is copied by length; a string copy would stop after
    // 0x21.
    std::memcpy(trace.data() + 24, "\x21\x00\x00\x00\x00\x00\x00\x00", 8);  // the port itself
    std::memcpy(trace.data() + 36, a.Address, 8);
    trace[64] = 50;  // little-endian maximum
    // The scripted length is reported as it stands, even one above the maximum of 50 that the
    // request asks for. That lets a test feed its reader a count it did not expect.
    vnsim::SetFabric({{"traceRouteEntries", 51}});
    ASSERT_EQ(HXSendCTPassThru(h, trace.data(), 68, path.data(), 1884), 0u);
    EXPECT_EQ(Be(path.data() + 44, 4), 51u);
    vnsim::SetFabric({{"traceRouteEntries", 1}});
    ASSERT_EQ(HXSendCTPassThru(h, trace.data(), 68, path.data(), 1884), 0u);
    EXPECT_EQ(Be(path.data() + 44, 4), 1u);
}

TEST(PortTestScripts, ReadBufferMiscomparesInTheScriptedRound) {
    TestMachine m(SanMachine());
    uint32_t h = Open(0);
    // The steps are used up in order, one for each READ BUFFER: round 0 is good, round 1
    // miscompares, and round 2 finds the script at its end and gets the true data again. The
    // miscompare inverts the first byte, 0x01 to 0xFE, and leaves the second as written.
    vnsim::SetLunScript(0, kArray, 0, {{"readBuffer", {{{"status", "good"}, {"times", 1}}, {{"miscompare", true}, {"times", 1}}}}});
    HXLDeviceAddress a = ByName(kArray);
    uint8_t data[16] = {1, 2, 3, 4}, back[16] = {}, sense[HX_SENSE_SIZE];
    // WRITE BUFFER and READ BUFFER in data mode (2) with buffer ID and offset 0. Bytes 6 to 8 hold
    // the length, high byte first, and must agree with the 16 bytes passed beside the command.
    const uint8_t write[10] = {0x3B, 2, 0, 0, 0, 0, 0, 0, 16, 0}, read[10] = {0x3C, 2, 0, 0, 0, 0, 0, 0, 16, 0};
    ASSERT_EQ(HXSendScsiPassThruFC(h, &a, write, 10, data, 16, nullptr, 0, sense, sizeof sense), 0u);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(HXSendScsiPassThruFC(h, &a, read, 10, nullptr, 0, back, 16, sense, sizeof sense), 0u);
        EXPECT_EQ(back[0], round == 1 ? 0xFE : 1) << round;
        EXPECT_EQ(back[1], 2);
    }
    // A step of the wrong type is thrown at the test that sets it, before any command could run
    // into it.
    EXPECT_THROW(vnsim::SetLunScript(0, kArray, 0, {{"readBuffer", {{{"miscompare", 3}}}}}), std::invalid_argument);
}

}  // namespace
