// The diagnostic tests through the exports, on views from the exported tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "CoreLog.h"
#include "core/Devices.h"
#include "core/Targets.h"
#include "diag/Diagnostics.h"
#include "test_machine.hpp"
#include "vnsim.hpp"
#include "winplat/winplat.h"
#include "zelta.h"

namespace {

using json = nlohmann::json;

// The port name of a target on the default machine. Its node name differs in the last byte, 00 in
// place of 01, and is used by the echo test for address type 1.
constexpr const char* kArray = "50:01:4f:e0:00:00:10:01";

// The default machine (chip types 25, 27, 21 and 10) with a converged port of chip type 15.
json DiagMachine()
{
    // The extra adapter gives the tests a port whose defaults depend on the option, and a second
    // port whose abort requests must not affect the first.
    json spec = vntest::TestMachine::Default();
    spec["adapters"].push_back({{"deviceId", "0xB756"}, {"ssvid", "0xF72A"}, {"ssdid", "0x0100"}, {"pciBus", 90},
                                {"serialNumber", 990}, {"serialText", "SIM990"},
                                {"ports", {{{"wwnn", "20:00:00:aa:bb:cc:00:21"}, {"wwpn", "21:00:00:aa:bb:cc:00:21"},
                                            {"portId", "0x030500"}, {"state", "online"}, {"speed", 10}}}}});
    return spec;
}

// Returns copies in the order of the calls, so the result stays usable after the journal is
// cleared or grows.
std::vector<vnsim::JournalEntry> Calls(const char* function)
{
    std::vector<vnsim::JournalEntry> out;
    for (const auto& e : vnsim::Journal())
        if (e.function == function)
            out.push_back(e);
    return out;
}

// Looks at the raw bytes, padding included, so it holds for a record that was zeroed as a whole
// and left alone. It also covers fields the test does not name.
template <typename Record>
bool AllZero(const Record& r)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&r);
    return std::all_of(b, b + sizeof r, [](uint8_t x) { return x == 0; });
}

// Each test runs between its own initialization and teardown of the library. machine_ is a member
// and so exists before SetUp, because the library has to find the simulated adapters when it
// initializes.
class Diagnostics : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
        vnsim::ClearJournal();
    }
    void TearDown() override
    {
        // The hooks capture locals of the test by reference, and those are gone by now. The hook
        // has to be removed before the teardown, which may call the driver again.
        vnsim::SetCallHook({});
        ZELTA_Uninitialize();
    }

    // The tree's view of the first port of the adapter with this PCI device ID.
    ZELTAHXLDevice* View(uint16_t deviceId)
    {
        // Goes down from adapter to physical port to protocol and stops at the first match. The
        // pointer leads into the library's tree: the caller does not free it and must not use it
        // after the teardown.
        for (AdapterEntry* a = ZELTA_GetAdapterList()->First; a != nullptr; a = a->Next)
            for (PhyPortEntry* p = a->PhyPorts->First; p != nullptr; p = p->Next)
                for (ProtocolEntry* e = p->Protocols->First; e != nullptr; e = e->Next)
                    if (e->Device.DeviceChipProperty.DeviceId == deviceId)
                        return &e->Device;
        ADD_FAILURE() << std::hex << deviceId;
        return nullptr;
    }
    ZELTAHXLDevice* Port() { return View(0xC726); }
    // A copy of a view whose port does not exist.
    ZELTAHXLDevice* NoPort()
    {
        // Everything but the last byte of the port name matches a real port, so a lookup has to
        // compare the whole name to miss. The copy is made afresh on each call; otherwise a second
        // XOR would restore the real name.
        nowhere_ = *Port();
        nowhere_.DevicePortProperty.WWPN[7] ^= 0x5A;
        // The copy must not share the list of the real view, whose entries belong to the tree.
        nowhere_.TargetList = {};
        return &nowhere_;
    }
    // Builds a request with one round. The eight pattern bytes are filled in for all kinds, though
    // they are meant for the user pattern, kind 4.
    static ZELTA_LOOPBACK_PARAMS Request(int32_t type, int32_t kind, int32_t size)
    {
        ZELTA_LOOPBACK_PARAMS r{};
        r.iLoopBackType = type;
        r.iPatternType = kind;
        r.iDataSize = size;
        r.iTestIncrement = 1;
        const uint8_t pattern[8] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
        std::memcpy(r.acTestPattern, pattern, 8);
        return r;
    }

    vntest::TestMachine machine_{DiagMachine()};
    ZELTAHXLDevice nowhere_{};
};

// For the first three chips only option 0 is tried. On the converged port the option changes the
// size: 512 bytes for 0, and 128 for 1 and 2.
TEST_F(Diagnostics, DefaultsFollowTheChipType)
{
    const struct {
        uint16_t deviceId;
        int32_t option;
        int32_t size;
        int32_t type;
    } cases[] = {
        {0xC726, 0, 8, 3}, {0xC7A6, 0, 8, 3}, {0xC398, 0, 8, 2}, {0xB756, 0, 512, 0}, {0xB756, 1, 128, 0}, {0xB756, 2, 128, 0},
    };
    for (const auto& c : cases) {
        ZELTAHXLDevice* view = View(c.deviceId);
        const ZELTA_DIAG_DEFAULTS d = ZELTA_ResetToDefaultSettings(view, c.option);
        EXPECT_EQ(d.iDataSize, c.size) << std::hex << c.deviceId;
        EXPECT_EQ(d.iLoopBackType, c.type) << std::hex << c.deviceId;
        EXPECT_EQ(d.iNumberOfTest, 10000);
        EXPECT_EQ(d.iTestIncrement, 1);
        EXPECT_EQ(d.iPatternType, 0);
        EXPECT_EQ(d.iTestType, 0);
        EXPECT_EQ(d.iAdapterNumber, view->DeviceNumber);
    }
    // A global of the library which the calls above must leave set; it is not part of the returned
    // record.
    EXPECT_EQ(DiagRandomPatternFlag, 1u);
    // The record is returned by value, so an unknown or null view can be told only by its being
    // all zeros, the test count of 10000 included.
    EXPECT_TRUE(AllZero(ZELTA_ResetToDefaultSettings(NoPort(), 0)));
    EXPECT_TRUE(AllZero(ZELTA_ResetToDefaultSettings(nullptr, 0)));
}

// The size in the request is input and output: the test writes back the size it settled on. 384
// goes out as two transfers of 192, 456 as two of 228, and 100000 is first cut to 65536 and then
// sent as 256 transfers of 256.
TEST_F(Diagnostics, LoopbackBuildsItsBuffersFromTheRequest)
{
    const struct {
        const char* name;
        int32_t type, kind, size;
        uint8_t connection;
        uint32_t option, length, calls;
        int32_t sizeAfter;
    } cases[] = {
        {"CRPAT", 0, 1, 8, 0, 0xB0, 1512, 1, 1512},
        {"framed on point-to-point", 2, 0, 8, 1, 0x80B2, 8, 1, 8},
        {"framed CRPAT", 3, 1, 384, 1, 0xB2, 192, 2, 384},
        {"size raised to 8", 0, 0, 4, 0, 0xB0, 8, 1, 8},
        {"maximum I/O capped", 5, 0, 100000, 0, 0x0000, 256, 256, 65536},
        {"user pattern 256", 1, 4, 256, 0, 0xB1, 8, 1, 256},
        {"user pattern 512", 4, 4, 512, 0, 0xB1, 256, 2, 512},
        {"CJTPAT", 0, 2, 456, 0, 0xB0, 228, 2, 456},
        {"CSPAT", 7, 3, 100, 0, 0xB2, 256, 1, 100},
    };
    for (const auto& c : cases) {
        vnsim::ClearJournal();
        // Each case needs a new request, because the test changes iDataSize in it.
        ZELTA_LOOPBACK_PARAMS request = Request(c.type, c.kind, c.size);
        request.ucConnectionMode = c.connection;
        const LoopbackTestResult r = ZELTA_DiagnosticsLoopBackTest(Port(), &request);
        EXPECT_EQ(r.iLoopbackTestStatus, 1u) << c.name;
        EXPECT_STREQ(r.acStatusText, "Success") << c.name;
        EXPECT_EQ(r.iReturnCode, 0u) << c.name;
        EXPECT_EQ(r.iPatternType, static_cast<uint32_t>(c.kind)) << c.name;
        EXPECT_EQ(request.iDataSize, c.sizeAfter) << c.name;
        const auto calls = Calls("HXRunDiagLoopback");
        // An ASSERT, so that a wrong number of calls ends the test before the entries are looked
        // at one by one.
        ASSERT_EQ(calls.size(), c.calls) << c.name;
        for (const auto& e : calls) {
            EXPECT_EQ(e.option, c.option) << c.name;
            EXPECT_EQ(e.size, c.length) << c.name;
            EXPECT_EQ(e.iterations, 1u) << c.name;
        }
    }
    // The loopback test leaves the state word at "running".
    EXPECT_EQ(g_DiagState.load(), kDiagStateRunning);
}

TEST_F(Diagnostics, LoopbackErrorsAreRetriedOnTheVirtualClockAndNeverCarriedOver)
{
    ZELTAHXLDevice* view = Port();
    // The simulated port reports these errors on each loopback call, so 30 attempts add up to 30,
    // 60 and 90, which are 0x1e, 0x3c and 0x5a in the message.
    vnsim::SetPort(view->DeviceNumber, {{"loopback", {{"result", 4}, {"crc", 1}, {"disparity", 2}, {"frameLength", 3}}}});
    ZELTA_LOOPBACK_PARAMS request = Request(0, 1, 8);
    const uint64_t virtualStart = WinGetTickCount64();
    const auto wallStart = std::chrono::steady_clock::now();
    LoopbackTestResult r = ZELTA_DiagnosticsLoopBackTest(view, &request);
    // 30 attempts have 29 waits between them, and 29 seconds on the virtual clock means one second
    // for each. The wall clock check shows that none of it was really slept.
    EXPECT_EQ(WinGetTickCount64() - virtualStart, 29000u);
    EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::seconds(20));
    EXPECT_EQ(Calls("HXRunDiagLoopback").size(), 30u);
    EXPECT_EQ(r.iLoopbackTestStatus, 4u);
    EXPECT_STREQ(r.acStatusText, "Error");
    EXPECT_EQ(r.iReturnCode, 42u);
    EXPECT_EQ(r.lCRCError, 30u);
    EXPECT_EQ(r.lDisparityError, 60u);
    EXPECT_EQ(r.lFrameLengthError, 90u);
    EXPECT_STREQ(r.acMessage, "CRCError=0x001e DisparityError==0x003c FrameLengthError=0x005a\n");

    // The next test starts from a clean record.
    vnsim::SetPort(view->DeviceNumber, {{"loopback", nullptr}});
    r = ZELTA_DiagnosticsLoopBackTest(view, &request);
    EXPECT_STREQ(r.acStatusText, "Success");
    EXPECT_EQ(r.lCRCError + r.lDisparityError + r.lFrameLengthError, 0u);
    EXPECT_STREQ(r.acMessage, "");

    // Which failure it is decides about the retries: the first status ends the test after one
    // call, with its code in the text, while the other two are tried 30 times. iReturnCode stays 0
    // for all three, so the text and the test status carry the news.
    const struct {
        const char* status;
        size_t calls;
        const char* text;
        uint32_t result;
    } failures[] = {
        {"0x20000001", 1, "Error=0x20000001 (", 1},
        {"0x20000067", 30, "Failure", 0},
        {"0x2000006D", 30, "DevNotFound", 0},
    };
    for (const auto& f : failures) {
        vnsim::ClearFaults();
        vnsim::ClearJournal();
        vnsim::AddFault({{"function", "HXRunDiagLoopback"}, {"status", f.status}});
        r = ZELTA_DiagnosticsLoopBackTest(view, &request);
        EXPECT_EQ(r.iLoopbackTestStatus, f.result) << f.status;
        EXPECT_EQ(std::string(r.acStatusText).rfind(f.text, 0), 0u) << r.acStatusText;
        EXPECT_EQ(r.iReturnCode, 0u) << f.status;
        EXPECT_EQ(Calls("HXRunDiagLoopback").size(), f.calls) << f.status;
    }
}

TEST_F(Diagnostics, LoopbackRefusalsAndMemoryFailures)
{
    ZELTAHXLDevice* view = Port();
    ZELTA_LOOPBACK_PARAMS request = Request(0, 0, 8);
    EXPECT_TRUE(AllZero(ZELTA_DiagnosticsLoopBackTest(NoPort(), &request)));
    vnsim::SetMaintenance(view->DeviceNumber, true);
    // A refusal for maintenance is put into the same record as a test result, with 150 where 1
    // stands for success.
    LoopbackTestResult r = ZELTA_DiagnosticsLoopBackTest(view, &request);
    EXPECT_EQ(r.iLoopbackTestStatus, 150u);
    EXPECT_STREQ(r.acStatusText, "Command not supported when adapter port in maintenance mode");
    EXPECT_TRUE(Calls("HXRunDiagLoopback").empty());
    vnsim::SetMaintenance(view->DeviceNumber, false);

    // The record is allocated at the first test; after it the send and receive buffers come next.
    (void)ZELTA_DiagnosticsLoopBackTest(view, &request);
    const struct {
        int32_t type, kind;
        // 1 makes the send buffer fail, whose message depends on the pattern kind; 2 lets it
        // succeed and fails the receive buffer, which has one message of its own.
        uint32_t failing;
        const char* text;
        const char* message;
    } cases[] = {
        {0, 1, 1, "Memory error", "CRPAT pattern error."},     {0, 2, 1, "Memory error", "CJTPAT pattern error."},
        {0, 3, 1, "Memory error", "CSPAT error."},             {0, 4, 1, "Memory error", "Customized pattern error."},
        {0, 0, 1, "Memory error", "Echo ELS pattern error."},  {0, 1, 2, "Memory error!!", "Rx pattern error!"},
    };
    for (const auto& c : cases) {
        vnsim::ClearJournal();
        ZELTA_LOOPBACK_PARAMS q = Request(c.type, c.kind, 8);
        // The failure is armed from inside the call. Armed before it, an allocation made on the
        // way to the test would use it up, and the buffers would be allocated normally.
        vnsim::SetCallHook([&](const vnsim::JournalEntry& e) {
            // The maintenance check is the entry's last device call before the test.
            if (e.function == "HXGetHbaDeviceDriverProperty")
                CoreFailAllocation(c.failing);
        });
        r = ZELTA_DiagnosticsLoopBackTest(view, &q);
        // The hook holds a reference to c and the countdown is global, so both are taken back
        // before the next case and before the assertions allocate anything.
        vnsim::SetCallHook({});
        CoreFailAllocation(0);
        EXPECT_EQ(r.iLoopbackTestStatus, 115u) << c.message;
        EXPECT_STREQ(r.acStatusText, c.text);
        EXPECT_EQ(r.iReturnCode, 115u);
        EXPECT_STREQ(r.acMessage, c.message);
        EXPECT_TRUE(Calls("HXRunDiagLoopback").empty()) << c.message;
    }
}

// Runs one table over both outcomes of a round. FrameSent counts all requests, FrameReceived the
// answered ones. The return value gives the reason for the caller, while Status keeps the round's
// own code: the mapped failure returns 136 with status 196.
TEST_F(Diagnostics, EchoRoundsCountWhatWasSentAndAnswered)
{
    ZELTAHXLDevice* view = Port();
    const uint32_t instance = view->DeviceNumber;
    struct Case {
        const char* name;
        const char* text;
        int32_t count, stopOnError, addressType;
        json port;        // overrides of the port
        const char* fault;
        uint32_t returned, sent, received, responseLength, status;
        size_t calls;
    };
    // A round adds 256 to ResponseLength, whether it succeeded or failed: 100 rounds make 25600
    // and five failing ones 1280. The short reply is the exception, with 104 for a response size
    // of 100.
    const Case cases[] = {
        {"port name, count -1", kArray, -1, 0, 2, json::object(), nullptr, 0, 100, 100, 25600, 0, 100},
        {"node name", "50:01:4f:e0:00:00:10:00", 3, 0, 1, json::object(), nullptr, 0, 3, 3, 768, 0, 3},
        {"fabric controller", "whatever", 2, 0, 3, json::object(), nullptr, 0, 2, 2, 512, 0, 2},
        {"short reply", kArray, 1, 0, 2, {{"echoResponseSize", 100}}, nullptr, 197, 1, 1, 104, 197, 1},
        {"failing rounds go on", kArray, 5, 0, 2, json::object(), "0x20000001", 196, 5, 0, 1280, 196, 5},
        {"failing round stops", kArray, 5, 1, 2, json::object(), "0x20000001", 196, 1, 0, 256, 196, 1},
        {"mapped failure", kArray, 5, 1, 2, json::object(), "0x2000007A", 136, 1, 0, 256, 196, 1},
        {"count 0", kArray, 0, 0, 2, json::object(), nullptr, 0, 0, 0, 0, 0, 0},
        {"not a name", "xyz", 5, 0, 2, json::object(), nullptr, 2, 0, 0, 0, 0, 0},
        {"half a name", "50:01:4f:e0", 5, 0, 1, json::object(), nullptr, 2, 0, 0, 0, 0, 0},
        {"no name", nullptr, 5, 0, 2, json::object(), nullptr, 2, 0, 0, 0, 0, 0},
        {"unknown address type", kArray, 5, 0, 7, json::object(), nullptr, 2, 0, 0, 0, 0, 0},
        {"address type 0", kArray, 5, 0, 0, json::object(), nullptr, 2, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        vnsim::ClearJournal();
        vnsim::ClearFaults();
        // The port keeps its overrides from case to case. Writing 4096 where a case gives no size
        // undoes the 100 of the short reply, which would otherwise fail the cases after it.
        vnsim::SetPort(instance, {{"echoResponseSize", c.port.value("echoResponseSize", json(4096))}});
        if (c.fault != nullptr)
            vnsim::AddFault({{"function", "HXSendElsPassThru"}, {"status", c.fault}});
        ZELTA_ECHO_RESULT r{};
        EXPECT_EQ(ZELTA_DiagnosticsEchoElsTest(view, c.text, c.count, c.stopOnError, c.addressType, &r), c.returned)
            << c.name;
        const auto calls = Calls("HXSendElsPassThru");
        EXPECT_EQ(calls.size(), c.calls) << c.name;
        EXPECT_EQ(r.FrameSent, c.sent) << c.name;
        EXPECT_EQ(r.FrameReceived, c.received) << c.name;
        EXPECT_EQ(r.ResponseLength, c.responseLength) << c.name;
        EXPECT_EQ(r.Status, c.status) << c.name;
        // With a count of 0 or a bad argument the record is not touched at all, ReturnCode
        // included. The state word is not checked for these cases.
        if (c.calls == 0) {
            EXPECT_TRUE(AllZero(r)) << c.name;
            continue;
        }
        EXPECT_EQ(r.ReturnCode, c.returned) << c.name;
        EXPECT_EQ(g_DiagState.load(), kDiagStateFinished) << c.name;
        for (const auto& e : calls) {
            // The request has 252 bytes, 4 fewer than the 256 that a round adds to the response
            // length.
            EXPECT_EQ(e.option, 0x10u);
            EXPECT_EQ(e.size, 252u);
            ASSERT_EQ(e.destination.size(), 12u);
            // The destination starts with the address type, and the address itself begins at byte
            // 2. FF FF FD is the well-known address of the fabric controller.
            EXPECT_EQ(e.destination[0], c.addressType);
            if (c.addressType == 3) {
                EXPECT_EQ(std::vector<uint8_t>(e.destination.begin() + 2, e.destination.begin() + 5),
                          (std::vector<uint8_t>{0xFF, 0xFF, 0xFD}));
            }
        }
    }
    vnsim::ClearFaults();
    EXPECT_STREQ([&] {
        // The record is static because the lambda returns a pointer into it, which is read after
        // the lambda has ended.
        static ZELTA_ECHO_RESULT r{};
        // The fault is good for one call, so it is used up by this test's single round and the
        // tests below run without it.
        vnsim::AddFault({{"function", "HXSendElsPassThru"}, {"status", "0x20000097"}, {"times", 1}});
        ZELTA_DiagnosticsEchoElsTest(view, kArray, 1, 0, 2, &r);
        return r.ElsEchoTestMessage;
    }(), "Resource Error");

    // Counters add up over tests of one record.
    ZELTA_ECHO_RESULT r{};
    ZELTA_DiagnosticsEchoElsTest(view, kArray, 2, 0, 2, &r);
    ZELTA_DiagnosticsEchoElsTest(view, kArray, 3, 0, 2, &r);
    EXPECT_EQ(r.FrameSent, 5u);
    EXPECT_STREQ(r.ElsEchoTestMessage, "Success");

    // A port that is gone: nothing sent, nothing counted, and it says so.
    vnsim::ClearJournal();
    // Compares the whole record, message included: a port that is gone must not even change the
    // text left by the last test.
    const ZELTA_ECHO_RESULT before = r;
    EXPECT_EQ(ZELTA_DiagnosticsEchoElsTest(NoPort(), kArray, 1, 0, 2, &r), 2u);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    EXPECT_TRUE(Calls("HXSendElsPassThru").empty());
    EXPECT_EQ(ZELTA_DiagnosticsEchoElsTest(view, kArray, 1, 0, 2, nullptr), 2u);
    vnsim::SetMaintenance(instance, true);
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_DiagnosticsEchoElsTest(view, kArray, 1, 0, 2, &r), 150u);
    EXPECT_TRUE(Calls("HXSendElsPassThru").empty());
}

TEST_F(Diagnostics, AnAbortFromAnotherThreadStopsTheEchoAtItsNextRound)
{
    // Two promises fix the order of the threads: the other one waits until round five is under
    // way, and the echo waits until the abort has returned. Without them the round in which the
    // abort arrives would depend on scheduling.
    ZELTAHXLDevice* view = Port();
    std::promise<void> running, aborted;
    std::thread other([&] {
        running.get_future().wait();
        EXPECT_EQ(ZELTA_AbortDiagTest(view, 0), 0u);
        aborted.set_value();
    });
    // The fifth request hands over to the other thread and waits until it has asked for the abort.
    int sent = 0;
    // The future is fetched before the test starts, because a promise hands it out only once and
    // the hook merely waits on it.
    std::future<void> done = aborted.get_future();
    vnsim::SetCallHook([&](const vnsim::JournalEntry& e) {
        if (e.function == "HXSendElsPassThru" && ++sent == 5) {
            running.set_value();
            done.wait();
        }
    });
    ZELTA_ECHO_RESULT r{};
    // An abort is not an error: the return is 0, and the five frames sent show that the request
    // already under way is completed before the loop looks at the abort.
    EXPECT_EQ(ZELTA_DiagnosticsEchoElsTest(view, kArray, 100, 0, 2, &r), 0u);
    // Joining comes before the locals that the other thread refers to can go out of scope.
    other.join();
    EXPECT_EQ(r.FrameSent, 5u);
    EXPECT_EQ(g_DiagState.load(), kDiagStateFinished);

    // An abort while nothing runs is overwritten by the next test.
    ZELTA_AbortDiagTest(view, 0);
    vnsim::SetCallHook({});
    ZELTA_ECHO_RESULT next{};
    EXPECT_EQ(ZELTA_DiagnosticsEchoElsTest(view, kArray, 4, 0, 2, &next), 0u);
    EXPECT_EQ(next.FrameSent, 4u);
}

// The request is the port's: another port's test runs on, and a request placed by another
// process stops this one's. A port the library does not know gets none.
TEST_F(Diagnostics, AnAbortRequestIsThePortsAndComesFromAnyProcess)
{
    ZELTAHXLDevice* view = Port();
    ZELTAHXLDevice* other = View(0xB756);
    // The request is stored for a port, so a port the library cannot find, or a null view, gives
    // 114 and places nothing.
    EXPECT_EQ(ZELTA_AbortDiagTest(NoPort(), 0), 114u);
    EXPECT_EQ(ZELTA_AbortDiagTest(nullptr, 0), 114u);

    // The other process is made before the test runs and places its request at the sixth round.
    vntest::Signal go;
    // The exit code tells the cases apart: 2 when the signal did not come, 1 when the abort was
    // refused, 0 when it was placed. The parent reads it in the sixth round.
    vntest::ChildProcess child([&] {
        if (!go.wait())
            return 2;
        return ZELTA_AbortDiagTest(view, 0) == 0 ? 0 : 1;
    });
    int sent = 0;
    int aborter = -1;
    // Runs inside the echo on its own thread, so a request placed here is there before the next
    // round begins. Round three aborts the other port and must change nothing; round six lets the
    // child abort this one.
    vnsim::SetCallHook([&](const vnsim::JournalEntry& e) {
        if (e.function != "HXSendElsPassThru")
            return;
        ++sent;
        if (sent == 3) {
            EXPECT_EQ(ZELTA_AbortDiagTest(other, 0), 0u);
        }
        if (sent == 6) {
            go.notify();
            // Waiting for the child to end guarantees that its request is in place when this round
            // returns, which makes six the exact count.
            aborter = child.join();
        }
    });
    ZELTA_ECHO_RESULT r{};
    EXPECT_EQ(ZELTA_DiagnosticsEchoElsTest(view, kArray, 100, 0, 2, &r), 0u);
    vnsim::SetCallHook({});
    EXPECT_EQ(aborter, 0);
    EXPECT_EQ(r.FrameSent, 6u);

    // The other port's request, never taken back by a test there, stops nothing here.
    ZELTA_ECHO_RESULT next{};
    // This also shows that the request that ended the last test is used up: with it still
    // standing, the seven rounds would not be completed.
    EXPECT_EQ(ZELTA_DiagnosticsEchoElsTest(view, kArray, 7, 0, 2, &next), 0u);
    EXPECT_EQ(next.FrameSent, 7u);
}

TEST_F(Diagnostics, RdpAsksTheFabricPortAboutThisPort)
{
    ZELTAHXLDevice* view = Port();
    uint8_t buffer[508];
    // The buffer is filled with a value other than zero, so that the check of the tail shows the
    // library cleared what lies behind the answer.
    std::memset(buffer, 0xEE, sizeof buffer);
    uint32_t size = sizeof buffer;
    ASSERT_EQ(ZELTA_DiagnosticsRDPTest(view, buffer, &size), 0u);
    // The answer begins with its length, high byte first, which does not count its own four bytes.
    // Hence the size reported is the length plus 4.
    const uint32_t listLength = uint32_t(buffer[0]) << 24 | uint32_t(buffer[1]) << 16 | uint32_t(buffer[2]) << 8 | buffer[3];
    EXPECT_EQ(size, listLength + 4);
    EXPECT_LE(size, 508u);
    EXPECT_TRUE(std::all_of(buffer + size, buffer + sizeof buffer, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(g_DiagState.load(), kDiagStateFinished);
    // The simulated F_Port answers only the 16-byte request about the asking port.
    const auto calls = Calls("HXSendElsPassThru");
    ASSERT_EQ(calls.size(), 1u);
    // The option is 0x18 here and 0x10 in the echo test, although both go through the same driver
    // call.
    EXPECT_EQ(calls[0].option, 0x18u);
    EXPECT_EQ(calls[0].size, 16u);
    // Address type 3 again, this time with FF FF FE, the well-known address of the fabric port, in
    // bytes 2 to 4.
    EXPECT_EQ(calls[0].destination, (std::vector<uint8_t>{3, 0, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0, 0, 0, 0}));

    // The port ID asked about is the view's.
    ZELTAHXLDevice copy = *view;
    copy.DevicePortProperty.PortId[2] ^= 1;
    // size is input and output: it has held the length of the last answer and must be set to the
    // room in the buffer again before another call.
    size = sizeof buffer;
    EXPECT_EQ(ZELTA_DiagnosticsRDPTest(&copy, buffer, &size), HX_STATUS_INVALID_PARAMETER);

    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_DiagnosticsRDPTest(NoPort(), buffer, &size), 8u);
    EXPECT_EQ(ZELTA_DiagnosticsRDPTest(view, buffer, nullptr), 2u);
    size = 8;
    EXPECT_EQ(ZELTA_DiagnosticsRDPTest(view, nullptr, &size), 2u);
    EXPECT_TRUE(Calls("HXSendElsPassThru").empty());
    vnsim::SetMaintenance(view->DeviceNumber, true);
    size = sizeof buffer;
    EXPECT_EQ(ZELTA_DiagnosticsRDPTest(view, buffer, &size), 150u);
    EXPECT_TRUE(Calls("HXSendElsPassThru").empty());
}

// The status and the text are checked together, with the number of inquiries as proof of how far
// the test got. A name may be written with colons, with hyphens or as sixteen bare digits.
TEST_F(Diagnostics, FcPingAnswersWithItsTextAndStatus)
{
    ZELTAHXLDevice* view = Port();
    struct Case {
        const char* name;
        const char* wwpn;
        int32_t count, stopOnError;
        const char* fault;
        uint32_t status;
        const char* text;  // the start of it
        size_t inquiries;
    };
    // Status 137 is a good name that was not discovered, 2 a bad one, and 138 a test without a
    // single reply, which includes a count of 0. Stop on error ends a failing run after one
    // inquiry in place of ten.
    const Case cases[] = {
        {"ten rounds", kArray, 10, 0, nullptr, 0, "10 replies in ", 10},
        {"hyphens", "50-01-4F-E0-00-00-10-01", 2, 0, nullptr, 0, "2 replies in ", 2},
        {"sixteen digits", "50014fe000001001", 2, 0, nullptr, 0, "2 replies in ", 2},
        {"count -1", kArray, -1, 0, nullptr, 0, "100 replies in ", 100},
        {"undiscovered", "50:01:4f:e0:00:00:99:99", 10, 0, nullptr, 137,
         "Unable to send Pass-Thru Inquiry on selected target device (LUN 0 not available).", 0},
        {"not a name", "xyz", 10, 0, nullptr, 2, "Invalid World Wide Port Name!", 0},
        {"no name", "", 10, 0, nullptr, 2, "Invalid target WWPN!", 0},
        {"count 0", kArray, 0, 0, nullptr, 138, "Failed", 0},
        {"failing, stop on error", kArray, 10, 1, "0x20000001", 138, "Failed", 1},
        {"failing, going on", kArray, 10, 0, "0x20000001", 138, "Failed", 10},
    };
    for (const Case& c : cases) {
        vnsim::ClearJournal();
        vnsim::ClearFaults();
        if (c.fault != nullptr)
            vnsim::AddFault({{"function", "HXSendScsiPassThruFC"}, {"status", c.fault}});
        char text[128];
        std::memset(text, 'x', sizeof text);
        // 77 marks the elapsed time as unwritten: the check below expects it to survive exactly
        // when the status is not 0.
        uint32_t elapsed = 77;
        EXPECT_EQ(ZELTA_DiagnosticsFCPingTest(view, c.wwpn, c.count, c.stopOnError, &elapsed, text, sizeof text),
                  c.status)
            << c.name;
        // Only the start is compared, since the text of a successful run goes on with a time that
        // varies.
        EXPECT_EQ(std::string(text).rfind(c.text, 0), 0u) << c.name << ": " << text;
        EXPECT_EQ(Calls("HXSendScsiPassThruFC").size(), c.inquiries) << c.name;
        EXPECT_EQ(elapsed == 77, c.status != 0) << c.name;
        EXPECT_EQ(g_DiagState.load(), kDiagStateFinished) << c.name;
    }
    vnsim::ClearFaults();

    // An abort after three good rounds: the replies that came.
    int inquiries = 0;
    vnsim::SetCallHook([&](const vnsim::JournalEntry& e) {
        if (e.function == "HXSendScsiPassThruFC" && ++inquiries == 3) {
            EXPECT_EQ(ZELTA_AbortDiagTest(view, 0), 0u);
        }
    });
    char text[64];
    // Three replies before the abort are enough for status 0, and the text counts the rounds done
    // and not the ten asked for. The elapsed time is optional and may be null.
    EXPECT_EQ(ZELTA_DiagnosticsFCPingTest(view, kArray, 10, 0, nullptr, text, sizeof text), 0u);
    EXPECT_EQ(std::string(text).rfind("3 replies in ", 0), 0u) << text;
    vnsim::SetCallHook({});

    // A target the driver does not list as an FCP target.
    HXLDevice* live = nullptr;
    // The exported view is apart from the library's own device list, and the flags to be changed
    // are in the latter, so the device is looked up there by its number.
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
        if (d->DeviceNumber == view->DeviceNumber)
            live = d;
    ASSERT_NE(live, nullptr);
    TargetRecord* target = nullptr;
    for (TargetRecord* t = live->TargetHead; t != nullptr; t = t->Next)
        if (t->DiscTargetProperty.PortName[7] == 0x01 && t->DiscTargetProperty.PortName[6] == 0x10)
            target = t;
    ASSERT_NE(target, nullptr);
    // Clearing bit 0x2 makes the target look offline. The status is still 0 and nothing is sent,
    // so only the text tells this from a ping that was answered.
    target->TargetAgentFlags &= static_cast<uint16_t>(~0x2u);
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_DiagnosticsFCPingTest(view, kArray, 10, 0, nullptr, text, sizeof text), 0u);
    EXPECT_STREQ(text, "Target 50:01:4f:e0:00:00:10:01 is offline.");
    EXPECT_TRUE(Calls("HXSendScsiPassThruFC").empty());
    // Puts the flag back for the calls below, of which the one without a text buffer needs the
    // target to be reachable.
    target->TargetAgentFlags |= 0x2;

    EXPECT_EQ(ZELTA_DiagnosticsFCPingTest(NoPort(), kArray, 10, 0, nullptr, text, sizeof text), 2u);
    EXPECT_EQ(ZELTA_DiagnosticsFCPingTest(view, kArray, 1, 0, nullptr, nullptr, 0), 0u);
    vnsim::SetMaintenance(view->DeviceNumber, true);
    // The start of the message alone has 65 characters and would not fit the 64 of the buffer used
    // so far.
    char wide[128];
    EXPECT_EQ(ZELTA_DiagnosticsFCPingTest(view, kArray, 10, 0, nullptr, wide, sizeof wide), 150u);
    EXPECT_EQ(std::string(wide).rfind("Command not supported when adapter port in maintenance mode (HBA ", 0), 0u);
}

TEST_F(Diagnostics, ResultListsAreFreedOnlyOnceAndOnlyWhenTheLibraryHandedThemOut)
{
    auto node = [](uint8_t id) {
        // The nodes come from the library's allocator because the library frees them itself; a
        // node from new or from the stack must not be given to the list.
        auto* n = static_cast<ZELTA_RWBUFFER_RESULT*>(CoreMallocZero(sizeof(ZELTA_RWBUFFER_RESULT)));
        n->acPortID[2] = id;
        return n;
    };
    ZELTA_RWBUFFER_RESULT* first = node(1);
    // The first list has two nodes and is handed over by its head alone, so freeing it has to
    // follow Next.
    first->Next = node(2);
    ZELTA_RWBUFFER_RESULT* second = node(3);
    KeepRWBufferTestResultList(first);
    KeepRWBufferTestResultList(second);
    EXPECT_EQ(CurrentRWBufferTestResultList(), second);
    // A record on the stack: were it freed, the process would be likely to crash, so passing it
    // shows that the address is looked up before anything is released.
    ZELTA_RWBUFFER_RESULT stranger{};
    ZELTA_FreeRWBufferTestResultList(&stranger);
    ZELTA_FreeRWBufferTestResultList(nullptr);
    // Freeing the later list makes the earlier one current again, and the second call with the
    // same pointer finds no such list any more.
    ZELTA_FreeRWBufferTestResultList(second);
    ZELTA_FreeRWBufferTestResultList(second);  // already freed: ignored
    EXPECT_EQ(CurrentRWBufferTestResultList(), first);
    // The teardown frees the list the caller never freed (the leak check sees the rest).
    EXPECT_EQ(ZELTA_DiagnosticsReadWriteBufferTest(NoPort(), nullptr), nullptr);
}

}  // namespace
