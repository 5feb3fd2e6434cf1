// The loopback diagnostic and the ELS pass-through of the simulated adapters.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <vector>

#include "san_fixture.hpp"

namespace {

using namespace vntest;

// The test fills tx; RunLoopback sizes rx. The status is kept from run to run until a call writes
// it again, so it should be read only after a run that returned 0.
struct Loopback {
    std::vector<uint8_t> tx, rx;
    HXLLoopbackStatus status{};
};

// Zeroes rx for each run, so frames left from an earlier run cannot pass for a fresh copy. Both
// sizes are cut to 16 bits, so tx has to stay below 65536 bytes. An empty tx passes two sizes of
// 0, which the call refuses.
uint32_t RunLoopback(uint32_t h, Loopback& l, uint16_t option = 0xB0, uint16_t iterations = 1)
{
    l.rx.assign(l.tx.size(), 0);
    return HXRunDiagLoopback(h, 0, option, l.tx.data(), static_cast<uint16_t>(l.tx.size()), l.rx.data(),
                             static_cast<uint16_t>(l.rx.size()), iterations, &l.status);
}

// Builds a port ID address. The 24 bits go into the first three bytes, high byte first, so
// 0x02e001 becomes 02 e0 01; the other bytes stay 0 and bits above the 24 are dropped.
HXLDeviceAddress ByPortId(uint32_t id)
{
    HXLDeviceAddress a{};
    a.AddressType = 3;
    a.Address[0] = static_cast<uint8_t>(id >> 16);
    a.Address[1] = static_cast<uint8_t>(id >> 8);
    a.Address[2] = static_cast<uint8_t>(id);
    return a;
}

uint32_t Word(const uint8_t* p) { return static_cast<uint32_t>(Be(p, 4)); }

}  // namespace

TEST(Diagnostics, LoopbackCopiesTheFramesAndReportsTheMachinesStatusWords)
{
    json spec = SanMachine();
    spec["adapters"][0]["ports"][0]["loopback"] = {{"result", 4}, {"crc", 1}, {"disparity", 2}, {"frameLength", 3}};
    TestMachine m(spec);
    uint32_t h = Open(0);
    Loopback l;
    l.tx = {0x10, 0, 0, 0, 5, 6, 7, 8};
    // The open above is recorded as well. Without clearing it the journal would not hold exactly
    // one entry after the run.
    vnsim::ClearJournal();
    ASSERT_EQ(RunLoopback(h, l, 0x80B2, 7), 0u);
    EXPECT_EQ(l.rx, l.tx);
    EXPECT_EQ(l.status.TestResult, 4);
    EXPECT_EQ(l.status.CrcErrors, 1);
    EXPECT_EQ(l.status.DisparityErrors, 2);
    EXPECT_EQ(l.status.FrameLengthErrors, 3);
    auto j = vnsim::Journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].function, "HXRunDiagLoopback");
    EXPECT_EQ(j[0].option, 0x80B2u);
    EXPECT_EQ(j[0].size, 8u);
    EXPECT_EQ(j[0].iterations, 7u);

    // A test's override wins over the machine file; the default result is success.
    vnsim::SetPort(0, {{"loopback", {{"result", 1}}}});
    ASSERT_EQ(RunLoopback(h, l), 0u);
    EXPECT_EQ(l.status.TestResult, 1);
    EXPECT_EQ(l.status.CrcErrors, 1);
    // An unreadable override turns up as the status of the next run; SetPort itself takes it.
    vnsim::SetPort(0, {{"loopback", {{"result", "bad"}}}});
    EXPECT_EQ(RunLoopback(h, l), HX_STATUS_INVALID_PARAMETER);

    // External loopback needs the link.
    vnsim::SetPort(0, {{"loopback", nullptr}, {"state", "down"}});
    ASSERT_EQ(RunLoopback(h, l, 0xB2), 0u);
    EXPECT_EQ(l.status.TestResult, 3);
    ASSERT_EQ(RunLoopback(h, l, 0xB0), 0u);
    EXPECT_EQ(l.status.TestResult, 4);

    l.tx.clear();
    EXPECT_EQ(RunLoopback(h, l), HX_STATUS_INVALID_PARAMETER);
    uint8_t small[4];
    uint8_t big[8] = {};
    // The receive buffer must hold what is sent; 8 bytes out with room for 4 is refused.
    EXPECT_EQ(HXRunDiagLoopback(h, 0, 0xB0, big, 8, small, 4, 1, &l.status), HX_STATUS_INVALID_PARAMETER);
    HXCloseDevice(h);
}

TEST(Diagnostics, ABadDiagnosticsFieldInTheMachineFileIsNamed)
{
    // One field has a number that does not fit 16 bits, one a number where an object belongs, one
    // a string where a number belongs. The message has to give the full path, so that a user can
    // find the entry in a large machine file.
    const struct {
        const char* field;
        json value;
        const char* named;
    } cases[] = {
        {"loopback", {{"crc", 70000}}, "adapters[0].ports[0].loopback.crc"},
        {"loopback", 5, "adapters[0].ports[0].loopback"},
        {"echoResponseSize", "short", "adapters[0].ports[0].echoResponseSize"},
    };
    for (const auto& c : cases) {
        json spec = SanMachine();
        spec["adapters"][0]["ports"][0][c.field] = c.value;
        // Refused when the machine is made, or at its first use.
        try {
            TestMachine bad(spec);
            (void)vnsim::InstanceCount();
            // Reached only if neither making the machine nor using it threw.
            ADD_FAILURE() << c.named;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
}

TEST(Diagnostics, EchoReturnsTheRequestToEveryKindOfDestination)
{
    json spec = SanMachine();
    // Shorter than both the request and the room given, so a cut answer can be told from a full
    // one: the size comes back as 100 and the byte at index 100 must be untouched.
    spec["adapters"][0]["ports"][0]["echoResponseSize"] = 100;
    TestMachine m(spec);
    uint32_t h = Open(0);
    std::vector<uint8_t> request(252);
    // Each of the 252 bytes has a different value, so an answer copied from the wrong offset would
    // not compare equal.
    for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<uint8_t>(i);
    HXLDeviceAddress node = ByName("50:01:4f:00:00:00:00:10");
    // The type decides how the eight bytes are looked up: with type 1 they are matched as a node
    // name and not as a port name.
    node.AddressType = 1;
    const struct {
        const char* name;
        HXLDeviceAddress address;
        uint32_t status;
    } cases[] = {
        {"port name", ByName(kArray), 0},
        {"node name", node, 0},
        {"port ID", ByPortId(0x02e001), 0},
        {"fabric controller", ByPortId(0xFFFFFD), 0},
        {"unknown port name", ByName("50:01:4f:00:00:00:00:99"), HX_STATUS_NOT_FOUND},
        {"unknown port ID", ByPortId(0x0A0A0A), HX_STATUS_NOT_FOUND},
    };
    for (const auto& c : cases) {
        vnsim::ClearJournal();
        // The filler differs from request[100], which is 0x64, so one byte copied too many would
        // show.
        std::vector<uint8_t> response(252, 0xEE);
        uint32_t size = 252;
        EXPECT_EQ(HXSendElsPassThru(h, 0, &c.address, request.data(), 252, response.data(), &size, HX_ELS_ECHO),
                  c.status)
            << c.name;
        if (c.status == 0) {
            EXPECT_EQ(size, 100u) << c.name;
            EXPECT_TRUE(std::equal(request.begin(), request.begin() + 100, response.begin())) << c.name;
            EXPECT_EQ(response[100], 0xEE) << c.name;
        }
        // Refused calls are recorded too, with the destination as its raw 12 bytes, so this holds
        // for the unknown addresses as well.
        auto j = vnsim::Journal();
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].option, HX_ELS_ECHO);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&c.address);
        EXPECT_EQ(j[0].destination, std::vector<uint8_t>(bytes, bytes + 12)) << c.name;
    }

    // With room for it the whole request comes back, at most the room given.
    vnsim::SetPort(0, {{"echoResponseSize", 4096}});
    HXLDeviceAddress array = ByName(kArray);
    std::vector<uint8_t> response(252);
    uint32_t size = 252;
    ASSERT_EQ(HXSendElsPassThru(h, 0, &array, request.data(), 252, response.data(), &size, HX_ELS_ECHO), 0u);
    EXPECT_EQ(size, 252u);
    EXPECT_EQ(response, request);
    // A null response is accepted only together with a size of 0. The size is both input and
    // output, so it is set again before each call and may not be null itself.
    size = 0;
    EXPECT_EQ(HXSendElsPassThru(h, 0, &array, request.data(), 252, nullptr, &size, HX_ELS_ECHO), 0u);
    EXPECT_EQ(size, 0u);
    size = 8;
    EXPECT_EQ(HXSendElsPassThru(h, 0, &array, request.data(), 252, nullptr, &size, HX_ELS_ECHO),
              HX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HXSendElsPassThru(h, 0, &array, request.data(), 252, response.data(), nullptr, HX_ELS_ECHO),
              HX_STATUS_INVALID_PARAMETER);
    HXLDeviceAddress none{};
    size = 252;
    EXPECT_EQ(HXSendElsPassThru(h, 0, &none, request.data(), 252, response.data(), &size, HX_ELS_ECHO),
              HX_STATUS_INVALID_PARAMETER);
    HXCloseDevice(h);
}

TEST(Diagnostics, RdpAnswersTheFabricPortsDescriptors)
{
    json spec = SanMachine();
    spec["adapters"][0]["ports"][0]["statistics"] = {{"linkFailures", 3}, {"invalidCrc", 9}};
    TestMachine m(spec);
    uint32_t h = Open(0);
    // Big-endian words: 12 bytes follow the first word, then tag 3, length 4 and the port ID
    // 0x010100 of the asking port. Tag, length and ID are four bytes each, which gives the 12.
    uint8_t request[16] = {0, 0, 0, 0x0C, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0x01, 0x01, 0x00};
    HXLDeviceAddress fport = ByPortId(0xFFFFFE);
    uint8_t response[508] = {};
    uint32_t size = sizeof response;
    ASSERT_EQ(HXSendElsPassThru(h, 0, &fport, request, 16, response, &size, HX_ELS_RDP), 0u);
    ASSERT_LE(size, 508u);
    // The length word does not count itself, so the whole accept is 4 bytes longer than it says.
    EXPECT_EQ(Word(response) + 4, size);
    // Walk the descriptors as a reader of the accept does.
    std::map<uint32_t, std::vector<uint32_t>> descriptors;
    // Each descriptor is a tag, a length and that many bytes. The loop condition makes sure the 8
    // bytes of the header are there, and the check on n stops a length that would run past the
    // accept. Each step moves on by 8 + n, so the walk ends even with n = 0.
    for (uint32_t at = 4; at + 8 <= size;) {
        const uint32_t tag = Word(response + at), n = Word(response + at + 4);
        ASSERT_LE(at + 8 + n, size);
        // For a tag that comes twice the first descriptor is kept; otherwise the words of both
        // would run together and the indexes below would be off.
        if (descriptors.count(tag) == 0)
            for (uint32_t i = 0; i < n / 4; ++i) descriptors[tag].push_back(Word(response + at + 8 + 4 * i));
        at += 8 + n;
    }
    for (uint32_t tag : {0x1u, 0x10000u, 0x10001u, 0x10002u, 0x10003u, 0x10005u, 0x10006u, 0x10008u})
        EXPECT_EQ(descriptors.count(tag), 1u) << std::hex << tag;
    EXPECT_EQ(descriptors[0x1][0], 0x18000000u);
    // 64 Gb/s running; the Turo lists 16, 32 and 64.
    EXPECT_EQ(descriptors[0x10001][0] & 0xFFFF, 1u << 8);
    // The upper half lists the speeds the port can run, the lower half the one it runs at. 16, 32
    // and 64 Gb/s are bits 10, 9 and 8, so the whole word is 0x07000100.
    EXPECT_EQ(descriptors[0x10001][0] >> 16, (1u << 8) | (1u << 9) | (1u << 10));
    // The link error counters come from the port's statistics in the machine file: word 0 is
    // linkFailures, word 5 is invalidCrc.
    EXPECT_EQ(descriptors[0x10002][0], 3u);
    EXPECT_EQ(descriptors[0x10002][5], 9u);
    EXPECT_EQ(descriptors[0x10003][2], 0x21000000u);  // the port name, in wire order
    EXPECT_EQ(descriptors[0x10003][3], 0x00000000u);

    // The accept does not fit: the size needed.
    uint8_t small[32];
    size = sizeof small;
    EXPECT_EQ(HXSendElsPassThru(h, 0, &fport, request, 16, small, &size, HX_ELS_RDP), HX_STATUS_BUFFER_TOO_SMALL);
    // The size needed is written over the size given. It is compared with the first accept, which
    // is still whole because the short call had its own buffer.
    EXPECT_EQ(size, Word(response) + 4);
    // Only about the asking port, and only from the F_Port.
    request[15] = 0x07;
    size = sizeof response;
    EXPECT_EQ(HXSendElsPassThru(h, 0, &fport, request, 16, response, &size, HX_ELS_RDP), HX_STATUS_INVALID_PARAMETER);
    HXLDeviceAddress array = ByName(kArray);
    EXPECT_EQ(HXSendElsPassThru(h, 0, &array, request, 16, response, &size, HX_ELS_RDP), HX_STATUS_NOT_SUPPORTED);
    HXCloseDevice(h);
}

TEST(Diagnostics, FaultRulesReachTheNewCalls)
{
    TestMachine m(SanMachine());
    uint32_t h = Open(0);
    // Each rule names one function and is used up after one hit. The first call returns the
    // scripted status and the same call repeated succeeds, which is what code with a retry needs
    // to be tested against.
    vnsim::AddFault({{"function", "HXRunDiagLoopback"}, {"status", "0x20000067"}, {"times", 1}});
    vnsim::AddFault({{"function", "HXSendElsPassThru"}, {"status", "0x20000097"}, {"times", 1}});
    Loopback l;
    l.tx = {1, 2};
    EXPECT_EQ(RunLoopback(h, l), 0x20000067u);
    EXPECT_EQ(RunLoopback(h, l), 0u);
    HXLDeviceAddress array = ByName(kArray);
    uint8_t request[252] = {}, response[252];
    uint32_t size = 252;
    EXPECT_EQ(HXSendElsPassThru(h, 0, &array, request, 252, response, &size, HX_ELS_ECHO), 0x20000097u);
    EXPECT_EQ(HXSendElsPassThru(h, 0, &array, request, 252, response, &size, HX_ELS_ECHO), 0u);
    HXCloseDevice(h);
}
