// The tests that reach a port's targets through the exports: CT ping and trace route, the
// read/write buffer test, link status and SAN congestion management.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Devices.h"
#include "core/Targets.h"
#include "diag/Diagnostics.h"
#include "test_machine.hpp"
#include "tree_views.hpp"
#include "vnhxl.h"
#include "vnsim.hpp"
#include "winplat/winplat.h"
#include "zelta.h"

namespace {

using json = nlohmann::json;
using diagtest::Wwn;

constexpr const char* kArray = "50:01:4f:e0:00:00:10:01";   // domain 1, as the Tamso port
constexpr const char* kArray2 = "50:01:4f:e0:00:00:10:02";  // domain 2
constexpr const char* kTamso = "21:00:f4:c7:aa:10:2e:40";
constexpr const char* kTuro = "21:00:34:80:0d:6b:91:a0";
constexpr const char* kTorva = "21:00:00:aa:bb:cc:24:00";
constexpr const char* kTuroVport = "21:05:34:80:0d:6b:91:a0";
constexpr uint32_t kTamsoInstance = 0;

// The default machine, a Torva (chip type 24) port, and a virtual port on the Turo port.
json Machine()
{
    json spec = vntest::TestMachine::Default();
    spec["adapters"].push_back({{"deviceId", "0xC766"}, {"ssvid", "0xF72A"}, {"ssdid", "0x0240"}, {"pciBus", 91},
                                {"serialNumber", 824},
                                {"ports", {{{"wwpn", kTorva}, {"wwnn", "20:00:00:aa:bb:cc:24:00"},
                                            {"portId", "0x010500"}, {"state", "online"}}}}});
    spec["adapters"][1]["ports"][0]["vports"] = json::array(
        {{{"wwpn", kTuroVport}, {"wwnn", "20:05:34:80:0d:6b:91:a0"}, {"vpIndex", 1}, {"fcId", "0x010201"}}});
    return spec;
}

json& SanTarget(json& spec, const char* wwpn)
{
    for (json& t : spec["san"]["targets"])
        if (t["wwpn"] == wwpn)
            return t;
    throw std::invalid_argument(wwpn);
}

// The journal's calls of a function about one target (its address record).
size_t CallsAbout(const char* function, const char* wwpn, int32_t option = -1, uint32_t size = 0)
{
    HXLDeviceAddress a{};
    a.AddressType = 2;
    std::memcpy(a.Address, Wwn(wwpn).data(), 8);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&a);
    const std::vector<uint8_t> address(bytes, bytes + sizeof a);
    size_t n = 0;
    for (const auto& e : vnsim::Journal())
        if (e.function == function && e.destination == address && (option < 0 || e.option == uint32_t(option)) &&
            (size == 0 || e.size == size))
            ++n;
    return n;
}

size_t Calls(const char* function)
{
    size_t n = 0;
    for (const auto& name : vnsim::JournalFunctions(function))
        n += name == function ? 1 : 0;
    return n;
}

class TargetTests : public ::testing::Test {
protected:
    void Start(json spec = Machine())
    {
        machine_ = std::make_unique<vntest::TestMachine>(std::move(spec));
        ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
        started_ = true;
        vnsim::ClearJournal();
    }
    void TearDown() override
    {
        if (started_)
            ZELTA_Uninitialize();
    }
    static ZELTAHXLDevice* View(const char* wwpn) { return diagtest::TreeView(wwpn); }
    static HXLDevice* Live(const char* wwpn)
    {
        const auto name = Wwn(wwpn);
        for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
            if (std::memcmp(d->DevicePortProperty.WWPN, name.data(), 8) == 0)
                return d;
        return nullptr;
    }
    static uint32_t CT(const char* target, int32_t count, int32_t type, char (&text)[1024], uint32_t* elapsed,
                       const char* port = kTamso)
    {
        std::memset(text, 'x', sizeof text);
        return ZELTA_DiagnosticsCTCommand(View(port), target, count, 1, elapsed, text, 1023, type);
    }
    static ZELTA_RWBUFFER_PARAMS Request(int32_t size, int32_t rounds)
    {
        ZELTA_RWBUFFER_PARAMS r{};
        r.iDataSize = size;
        r.iNumberOfTest = rounds;
        r.iPatternType = 1;
        const uint8_t pattern[8] = {0x5A, 0xA5, 0x3C, 0xC3, 0x0F, 0xF0, 0x96, 0x69};
        std::memcpy(r.acTestPattern, pattern, 8);
        return r;
    }
    template <typename Node>
    static const Node* NodeOf(const Node* list, const char* wwpn)
    {
        const auto name = Wwn(wwpn);
        for (const Node* n = list; n != nullptr; n = n->Next)
            if (std::memcmp(PortNameOf(n), name.data(), 8) == 0)
                return n;
        return nullptr;
    }
    static const uint8_t* PortNameOf(const ZELTA_RWBUFFER_RESULT* n) { return n->acPortWWN; }
    static const uint8_t* PortNameOf(const ZELTA_LINK_STATUS_RESULT* n) { return n->acPortWWN; }
    static const uint8_t* PortNameOf(const ZELTA_SCMR_STATS* n) { return n->WWPN; }

    std::unique_ptr<vntest::TestMachine> machine_;
    bool started_ = false;
};

// --- CT ping and trace route ---------------------------------------------------------------------

TEST_F(TargetTests, CtPingSucceedsAndRetriesABusyFabric)
{
    Start();
    char text[1024];
    uint32_t elapsed = 0xFFFFFFFFu;
    EXPECT_EQ(CT(kArray, 3, 1, text, &elapsed), 0u);
    EXPECT_STREQ(text, "Success");
    EXPECT_NE(elapsed, 0xFFFFFFFFu);

    // Busy on every answer: five one-second waits, then the round fails.
    vnsim::SetFabric({{"reject", {{"ping", 5}}}});
    uint64_t before = WinGetTickCount64();
    EXPECT_EQ(CT(kArray, 3, 1, text, &elapsed), 209u);
    EXPECT_STREQ(text, "Failed");
    EXPECT_EQ(WinGetTickCount64() - before, 5000u);

    // Busy twice, then accepted.
    vnsim::SetFabric({{"reject", {{"ping", {{"reason", 5}, {"times", 2}}}}}});
    before = WinGetTickCount64();
    EXPECT_EQ(CT(kArray, 3, 1, text, &elapsed), 0u);
    EXPECT_EQ(WinGetTickCount64() - before, 2000u);
    // Another rejection is not retried.
    vnsim::SetFabric({{"reject", {{"ping", 9}}}});
    before = WinGetTickCount64();
    EXPECT_EQ(CT(kArray, 3, 1, text, &elapsed), 209u);
    EXPECT_EQ(WinGetTickCount64() - before, 0u);
}

TEST_F(TargetTests, TraceRouteNeedsAPathOfTwoToFiftyEntries)
{
    Start();
    char text[1024];
    uint32_t elapsed = 0;
    EXPECT_EQ(CT(kArray2, 2, 2, text, &elapsed), 0u);  // across both switches: 4 entries
    EXPECT_STREQ(text, "Success");
    const struct {
        int entries;
        uint32_t expected;
    } cases[] = {{4, 0}, {2, 0}, {50, 0}, {1, 210}, {51, 210}, {0, 210}};
    for (const auto& c : cases) {
        vnsim::SetFabric({{"traceRouteEntries", c.entries}});
        EXPECT_EQ(CT(kArray, 2, 2, text, &elapsed), c.expected) << c.entries;
        EXPECT_STREQ(text, c.expected == 0 ? "Success" : "Failed") << c.entries;
    }
    vnsim::SetFabric(nullptr);
    // With stop-on-error clear, the last round decides.
    vnsim::SetFabric({{"reject", {{"traceRoute", {{"reason", 9}, {"times", 1}}}}}});
    EXPECT_EQ(ZELTA_DiagnosticsCTCommand(View(kTamso), kArray, 2, 0, &elapsed, text, 1023, 2), 0u);
}

TEST_F(TargetTests, CtRefusalsComeBeforeAnyRequest)
{
    Start();
    char text[1024];
    uint32_t elapsed = 0;
    const struct {
        const char* target;
        int32_t type;
        uint32_t expected;
        const char* text;
    } cases[] = {
        {"21:00:zz", 1, 207, "Invalid World Wide Port Name!"},
        {"", 2, 207, "Invalid target WWPN!"},
        {"50:01:4f:e0:00:00:10:99", 1, 208,
         "Unable to send CT command on selected target device (LUN 0 not available)."},
        {"50:01:4f:e0:00:00:10:99", 2, 208,
         "Unable to send CT command on selected target device (LUN 0 not available)."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CT(c.target, 1, c.type, text, &elapsed), c.expected) << c.target;
        EXPECT_STREQ(text, c.text) << c.target;
    }
    EXPECT_EQ(ZELTA_DiagnosticsCTCommand(View(kTamso), nullptr, 1, 1, &elapsed, text, 1023, 1), 207u);
    // A type that is neither test, and a port that is gone: refused with nothing sent, no time.
    ZELTAHXLDevice gone = *View(kTamso);
    gone.DevicePortProperty.WWPN[7] ^= 0x5A;
    gone.TargetList = {};
    const json once = {{"reason", 9}, {"times", 1}};
    vnsim::SetFabric({{"reject", {{"ping", once}, {"traceRoute", once}}}});
    for (int32_t type : {0, 3, 7}) {
        elapsed = 77;
        EXPECT_EQ(CT(kArray, 1, type, text, &elapsed), 2u) << type;
        EXPECT_EQ(elapsed, 77u) << type;
    }
    elapsed = 77;
    EXPECT_EQ(ZELTA_DiagnosticsCTCommand(&gone, kArray, 1, 1, &elapsed, text, 1023, 1), 2u);
    EXPECT_EQ(elapsed, 77u);
    EXPECT_FALSE(vnsim::ControlState()->contains("fabricCalls"));
    // A count of 0 sends nothing: the counted rejection is still there afterwards.
    vnsim::SetFabric({{"reject", {{"ping", {{"reason", 9}, {"times", 1}}}}}});
    EXPECT_EQ(CT(kArray, 0, 1, text, &elapsed), 0u);
    EXPECT_STREQ(text, "Success");
    EXPECT_FALSE(vnsim::ControlState()->contains("fabricCalls"));
    // Without a text buffer the test runs and writes neither text nor time.
    elapsed = 77;
    EXPECT_EQ(ZELTA_DiagnosticsCTCommand(View(kTamso), kArray, 1, 1, &elapsed, nullptr, 0, 1), 209u);
    EXPECT_EQ(elapsed, 77u);
    EXPECT_EQ(ZELTA_DiagnosticsCTCommand(View(kTamso), kArray, 1, 1, &elapsed, nullptr, 0, 1), 0u);
    EXPECT_EQ(elapsed, 77u);
    // Maintenance mode: 150.
    vnsim::SetMaintenance(kTamsoInstance, true);
    EXPECT_EQ(CT(kArray, 1, 1, text, &elapsed), 150u);
}

// --- read/write buffer -----------------------------------------------------------------------

TEST_F(TargetTests, ReadWriteBufferOnHealthyTargets)
{
    Start();
    ZELTA_RWBUFFER_PARAMS request = Request(512, 10);
    ZELTA_RWBUFFER_RESULT* list = ZELTA_DiagnosticsReadWriteBufferTest(View(kTamso), &request);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(request.iDataSize, 128);
    // One node per target, in the port's order.
    const TargetRecord* t = Live(kTamso)->TargetHead;
    for (const ZELTA_RWBUFFER_RESULT* n = list; n != nullptr; n = n->Next, t = t->Next) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::memcmp(n->acPortWWN, t->DiscTargetProperty.PortName, 8), 0);
    }
    EXPECT_EQ(t, nullptr);
    const ZELTA_RWBUFFER_RESULT* array = NodeOf(list, kArray);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->iReadWriteBufferTestStatus, 0);
    EXPECT_EQ(array->iStatus, 0u);
    EXPECT_STREQ(array->acReadWriteBufferTestMessage, "Success");
    EXPECT_EQ(array->SentData[0], 0x5A);
    EXPECT_EQ(array->SentData[127], 0x69);
    EXPECT_EQ(array->ReceivedDataSize, 0u);
    EXPECT_EQ(CallsAbout("HXSendScsiPassThruFC", kArray, 0x3B, 128), 10u);
    EXPECT_EQ(CallsAbout("HXSendScsiPassThruFC", kArray, 0x3C, 128), 10u);
    EXPECT_EQ(CallsAbout("HXGetPortStatisticsFC", kArray), 2u);
    ZELTA_FreeRWBufferTestResultList(list);
}

TEST_F(TargetTests, ReadWriteBufferRefusedByTheTargetIsNotAskedAgain)
{
    Start();
    vnsim::SetLunScript(kTamsoInstance, kArray, 0, {{"writeBuffer", {{{"illegalRequest", {0x20, 0}}}}}});
    ZELTA_RWBUFFER_PARAMS request = Request(64, 10);
    ZELTA_RWBUFFER_RESULT* first = ZELTA_DiagnosticsReadWriteBufferTest(View(kTamso), &request);
    const ZELTA_RWBUFFER_RESULT* node = NodeOf(first, kArray);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->iReadWriteBufferTestStatus, -1);
    EXPECT_STREQ(node->acReadWriteBufferTestMessage, "R/W Buffer not supported");
    EXPECT_STREQ(node->acStatus, "SCSI Cmd WRITE_DATA_BUFF is not supported on target");
    EXPECT_EQ(CallsAbout("HXSendScsiPassThruFC", kArray), 1u);
    vnsim::ClearJournal();
    ZELTA_RWBUFFER_RESULT* second = ZELTA_DiagnosticsReadWriteBufferTest(View(kTamso), &request);
    node = NodeOf(second, kArray);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->iReadWriteBufferTestStatus, -1);
    EXPECT_STREQ(node->acStatus, "Cmd READ/WRITE DATA_BUFF is unsupported on target");
    EXPECT_EQ(CallsAbout("HXSendScsiPassThruFC", kArray), 0u);
    EXPECT_EQ(CallsAbout("HXGetPortStatisticsFC", kArray), 0u);
    // The first list is still the caller's: the second test left it alone.
    EXPECT_STREQ(NodeOf(first, kArray)->acReadWriteBufferTestMessage, "R/W Buffer not supported");
    ZELTA_FreeRWBufferTestResultList(first);
    ZELTA_FreeRWBufferTestResultList(second);
    ZELTA_FreeRWBufferTestResultList(first);  // freed already: ignored
}

TEST_F(TargetTests, ReadWriteBufferMiscompareAndLinkErrors)
{
    json spec = Machine();
    SanTarget(spec, kArray2)["statisticsSteps"] = json::array({{{"times", 1}}, {{"raise", {{"linkFailures", 2}}}}});
    Start(spec);
    vnsim::SetLunScript(kTamsoInstance, kArray, 0,
                        {{"readBuffer", {{{"status", "good"}, {"times", 4}}, {{"miscompare", true}, {"times", 1}}}}});
    ZELTA_RWBUFFER_PARAMS request = Request(128, 10);
    ZELTA_RWBUFFER_RESULT* list = ZELTA_DiagnosticsReadWriteBufferTest(View(kTamso), &request);
    const ZELTA_RWBUFFER_RESULT* bad = NodeOf(list, kArray);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->iReadWriteBufferTestStatus, -7);
    EXPECT_EQ(bad->lDataMiscompare, 1u);
    EXPECT_EQ(bad->iStatus, 43u);
    EXPECT_STREQ(bad->acReadWriteBufferTestMessage, "Data mis-compare");
    EXPECT_EQ(bad->ReceivedDataSize, 128u);
    EXPECT_EQ(bad->ReceivedData[0], bad->SentData[0] ^ 0xFF);
    EXPECT_EQ(std::memcmp(bad->ReceivedData + 1, bad->SentData + 1, 127), 0);
    EXPECT_EQ(CallsAbout("HXSendScsiPassThruFC", kArray, 0x3C), 10u);

    const ZELTA_RWBUFFER_RESULT* noisy = NodeOf(list, kArray2);
    ASSERT_NE(noisy, nullptr);
    EXPECT_EQ(noisy->iReadWriteBufferTestStatus, -12);
    EXPECT_EQ(noisy->lLinkFailure, 2u);
    EXPECT_STREQ(noisy->acReadWriteBufferTestMessage, "Error ");
    EXPECT_STREQ(noisy->acStatus, "\tLnkFailure: 2 SyncLoss: 0 SignalLoss: 0 InvalidCRC: 0\n");
    ZELTA_FreeRWBufferTestResultList(list);
}

TEST_F(TargetTests, ReadWriteBufferSizesAndCounterFailures)
{
    Start();
    // A negative size: no list, nothing sent.
    ZELTA_RWBUFFER_PARAMS request = Request(-1, 10);
    EXPECT_EQ(ZELTA_DiagnosticsReadWriteBufferTest(View(kTamso), &request), nullptr);
    EXPECT_EQ(Calls("HXSendScsiPassThruFC") + Calls("HXGetPortStatisticsFC"), 0u);
    EXPECT_EQ(ZELTA_DiagnosticsReadWriteBufferTest(View(kTamso), nullptr), nullptr);
    // Size 0: commands without data; the counters are read before and after.
    request = Request(0, 2);
    ZELTA_RWBUFFER_RESULT* empty = ZELTA_DiagnosticsReadWriteBufferTest(View(kTamso), &request);
    ASSERT_NE(NodeOf(empty, kArray), nullptr);
    EXPECT_EQ(NodeOf(empty, kArray)->iReadWriteBufferTestStatus, 0);
    EXPECT_EQ(CallsAbout("HXSendScsiPassThruFC", kArray, 0x3B), 2u);
    EXPECT_EQ(CallsAbout("HXGetPortStatisticsFC", kArray), 2u);
    // No rounds: both readings, "Success".
    vnsim::ClearJournal();
    request = Request(8, 0);
    ZELTA_RWBUFFER_RESULT* none = ZELTA_DiagnosticsReadWriteBufferTest(View(kTamso), &request);
    EXPECT_STREQ(NodeOf(none, kArray)->acReadWriteBufferTestMessage, "Success");
    EXPECT_EQ(CallsAbout("HXSendScsiPassThruFC", kArray), 0u);
    EXPECT_EQ(CallsAbout("HXGetPortStatisticsFC", kArray), 2u);
    // The first counter reading fails: the device is gone, no command goes out.
    vnsim::ClearJournal();
    vnsim::AddFault({{"function", "HXGetPortStatisticsFC"}, {"status", "0x2000006F"}});
    request = Request(8, 3);
    ZELTA_RWBUFFER_RESULT* gone = ZELTA_DiagnosticsReadWriteBufferTest(View(kTamso), &request);
    EXPECT_EQ(NodeOf(gone, kArray)->iReadWriteBufferTestStatus, -11);
    EXPECT_STREQ(NodeOf(gone, kArray)->acReadWriteBufferTestMessage, "Device has been removed");
    EXPECT_EQ(CallsAbout("HXSendScsiPassThruFC", kArray), 0u);
    vnsim::ClearFaults();
    ZELTA_FreeRWBufferTestResultList(none);
    ZELTA_FreeRWBufferTestResultList(empty);
    // gone is left to the teardown.
}

// --- link status -----------------------------------------------------------------------------

TEST_F(TargetTests, LinkStatusOfAPortAndItsTargets)
{
    json spec = Machine();
    SanTarget(spec, kArray)["statistics"] = {{"primitiveSeqErrors", 3}, {"invalidTxWords", 4}};
    SanTarget(spec, kArray2)["statistics"] = {{"invalidCrc", 2}, {"lossOfSync", 1}};
    spec["adapters"][1]["ports"][0]["statistics"] = {{"linkFailures", 6}, {"lossOfSignal", 5}};
    Start(spec);
    ZELTA_LINK_STATUS_RESULT* list = ZELTA_GetLinkStatus(View(kTuro));
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->acDevType, "Port");
    EXPECT_EQ(list->iLoopID, 128);
    EXPECT_STREQ(list->acLinkStatusMessage, "Unknown");
    EXPECT_EQ(list->lLinkFailureCount, 6u);
    EXPECT_EQ(list->lLossOfSignalCount, 5u);
    EXPECT_EQ(list->lIOCount, 0u);  // target entries only
    EXPECT_EQ(std::strlen(list->acReserved), 8u);
    EXPECT_STREQ(list->acReserved, list->acTimeStamp);
    // One entry per target, in order.
    const HXLDevice* port = Live(kTuro);
    const TargetRecord* t = port->TargetHead;
    size_t notPresent = 0;
    for (const ZELTA_LINK_STATUS_RESULT* e = list->Next; e != nullptr; e = e->Next, t = t->Next) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::memcmp(e->acPortWWN, t->DiscTargetProperty.PortName, 8), 0);
        if (!IsTargetPresent(t)) {
            ++notPresent;
            EXPECT_EQ(e->iLinkStatus, -16);
            EXPECT_EQ(e->iStatus, 50);
            EXPECT_STREQ(e->acDevType, "Device");
            HXLDeviceAddress a{};
            a.AddressType = 2;
            std::memcpy(a.Address, t->DiscTargetProperty.PortName, 8);
            size_t queries = 0;
            for (const auto& j : vnsim::Journal())
                queries += j.function == "HXGetPortStatisticsFC" &&
                           std::memcmp(j.destination.data(), &a, std::min<size_t>(j.destination.size(), sizeof a)) == 0;
            EXPECT_EQ(queries, 0u);
        }
    }
    EXPECT_EQ(t, nullptr);
    EXPECT_GT(notPresent, 0u);
    const ZELTA_LINK_STATUS_RESULT* quiet = NodeOf(list, kArray);
    ASSERT_NE(quiet, nullptr);
    EXPECT_STREQ(quiet->acLinkStatusMessage, "Success");
    EXPECT_EQ(quiet->iStatus, 0);
    EXPECT_EQ(quiet->lPrimitiveSeqProtocolErrorCount, 3u);
    EXPECT_EQ(quiet->lInvalidTranmissionWordCount, 4u);
    EXPECT_STREQ(quiet->acDevType, "FCP Disk");
    const ZELTA_LINK_STATUS_RESULT* noisy = NodeOf(list, kArray2);
    EXPECT_EQ(noisy->iLinkStatus, -12);
    EXPECT_EQ(noisy->iStatus, -1);
    EXPECT_STREQ(noisy->acStatus, "LnkFailCnt=0, LossOfSyncCnt=1, LossOfSiglCnt=0, InvalidCRCCnt=2, "
                                  "PriSeqProtErrCnt=0, InvalidTranWordCnt=0");
    const ZELTA_LINK_STATUS_RESULT* nvme = NodeOf(list, "50:01:4f:e0:00:00:30:01");
    ASSERT_NE(nvme, nullptr);
    EXPECT_STREQ(nvme->acDevType, "NVMe Disk");

    // A second request gives a second list; the first stays whole.
    ZELTA_LINK_STATUS_RESULT* again = ZELTA_GetLinkStatus(View(kTuro));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, list);
    EXPECT_STREQ(again->acDevType, "Port");
    EXPECT_STREQ(NodeOf(list, kArray)->acLinkStatusMessage, "Success");
    ZELTA_FreeLinkStatusResultList(list);
    ZELTA_FreeLinkStatusResultList(list);  // freed already: ignored
    ZELTA_LINK_STATUS_RESULT stranger{};
    ZELTA_FreeLinkStatusResultList(&stranger);  // not the library's: ignored
    ZELTA_FreeLinkStatusResultList(again);

    // A virtual port: its own entry only.
    ZELTA_LINK_STATUS_RESULT* vport = ZELTA_GetLinkStatus(View(kTuroVport));
    ASSERT_NE(vport, nullptr);
    EXPECT_EQ(vport->Next, nullptr);
    ZELTA_FreeLinkStatusResultList(vport);
}

TEST_F(TargetTests, LinkStatusFailuresLeaveTheCountersZero)
{
    json spec = Machine();
    spec["adapters"][0]["ports"][0]["statistics"] = {{"linkFailures", 6}};
    Start(spec);
    vnsim::AddFault({{"function", "HXGetStatistics"}, {"status", "0x20000001"}});
    vnsim::AddFault({{"function", "HXGetPortStatisticsFC"}, {"status", "0x2000006F"}});
    ZELTA_LINK_STATUS_RESULT* list = ZELTA_GetLinkStatus(View(kTamso));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->iLinkStatus, -1);
    EXPECT_STREQ(list->acLinkStatusMessage, "Error: Failed to retrieve adapter statistics!");
    const auto* words = &list->lControllerErrorCount;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(words[i], 0u) << i;
    const ZELTA_LINK_STATUS_RESULT* gone = NodeOf(list, kArray);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->iLinkStatus, -11);
    EXPECT_STREQ(gone->acLinkStatusMessage, "Device has been removed");
    EXPECT_EQ(gone->lLinkFailureCount + gone->lLossOfSyncCount, 0u);
    ZELTA_FreeLinkStatusResultList(list);
}

TEST_F(TargetTests, ConvergedLinkStatusUsesTheTwelveHourClock)
{
    json spec = Machine();
    spec["windows"]["timeZoneOffsetMinutes"] = 0;
    spec["adapters"].push_back({{"deviceId", "0xB756"}, {"ssvid", "0xF72A"}, {"ssdid", "0x0100"}, {"pciBus", 92},
                                {"serialNumber", 990}, {"serialText", "SIM990"}, {"firmware", "5.2.10"},
                                {"ports", {{{"wwnn", "20:00:00:aa:bb:cc:00:21"}, {"wwpn", "21:00:00:aa:bb:cc:00:21"},
                                            {"portId", "0x030500"}, {"state", "online"}, {"speed", 10},
                                            {"statistics", {{"lossOfSignal", 3}, {"invalidTxWords", 4},
                                                            {"lossOfSync", 2}}}}}}});
    Start(spec);
    // The virtual clock starts at midnight: 00:30, 12:30 and 13:30.
    const struct {
        uint32_t sleepMs;
        const char* stamp;
    } cases[] = {{30 * 60 * 1000, "12:30:"}, {12 * 3600 * 1000, "12:30:"}, {3600 * 1000, "01:30:"}};
    const char* marks[] = {"AM", "AM", "PM"};
    for (size_t i = 0; i < 3; ++i) {
        WinSleep(cases[i].sleepMs);
        ZELTA_LINK_STATUS_RESULT* list = ZELTA_GetLinkStatus(View("21:00:00:aa:bb:cc:00:21"));
        ASSERT_NE(list, nullptr);
        const std::string stamp = list->acReserved;
        EXPECT_EQ(stamp.rfind(cases[i].stamp, 0), 0u) << stamp;
        EXPECT_EQ(stamp.substr(9), marks[i]) << stamp;
        EXPECT_STREQ(list->acTimeStamp, list->acReserved);
        // The converged port's entry carries neither loss of signal nor invalid transmission words.
        EXPECT_EQ(list->lLossOfSyncCount, 2u);
        EXPECT_EQ(list->lLossOfSignalCount, 0u);
        EXPECT_EQ(list->lInvalidTranmissionWordCount, 0u);
        ZELTA_FreeLinkStatusResultList(list);
    }
}

// --- SAN congestion management ---------------------------------------------------------------

TEST_F(TargetTests, CongestionProfileThroughTheDriverAndTheNvram)
{
    Start();
    uint8_t enabled = 0;
    EXPECT_EQ(ZELTA_IsUSCMFeatureEnabled(View(kTamso), &enabled), 0u);
    EXPECT_EQ(enabled, 1u);

    const uint8_t set[3] = {0, 1, 2};
    EXPECT_EQ(ZELTA_SetSCMRProfile(View(kTamso), set), 0u);
    size_t sets = 0;
    for (const auto& e : vnsim::Journal())
        sets += e.function == "HXSendSCMMgmt" && e.option == 4;
    EXPECT_EQ(sets, 1u);
    uint32_t handle = 0;
    ASSERT_EQ(HXOpenDevice(kTamsoInstance, &handle), 0u);
    uint8_t nvram[HX_NVRAM_SIZE];
    ASSERT_EQ(HXGetNVRam(handle, 0, HX_NVRAM_CURRENT, nvram, sizeof nvram), 0u);
    EXPECT_EQ(HXGetVariableValue(handle, nvram, 138), 1);
    EXPECT_EQ(HXGetVariableValue(handle, nvram, 141), 2);

    uint8_t got[3] = {9, 9, 9};
    EXPECT_EQ(ZELTA_GetSCMRProfile(View(kTamso), got), 0u);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 1);
    EXPECT_EQ(got[2], 2);
    // The driver refuses command 8: the NVRAM's settings answer.
    vnsim::SetPort(kTamsoInstance, {{"scmRefuse", {8}}});
    std::memset(got, 9, sizeof got);
    EXPECT_EQ(ZELTA_GetSCMRProfile(View(kTamso), got), 0u);
    EXPECT_EQ(got[1], 1);
    EXPECT_EQ(got[2], 2);

    // Out of range: nothing reaches the adapter.
    vnsim::ClearJournal();
    const uint8_t bad[][3] = {{0, 1, 4}, {0, 2, 0}};
    for (const auto& b : bad)
        EXPECT_EQ(ZELTA_SetSCMRProfile(View(kTamso), b), 0xFFFFFFFFu);
    EXPECT_EQ(Calls("HXSendSCMMgmt") + Calls("HXGetNVRam") + Calls("HXUpdateNVRam"), 0u);
    // A chip type 24 port has none of it.
    EXPECT_EQ(ZELTA_IsUSCMFeatureEnabled(View(kTorva), &enabled), 0u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(ZELTA_GetSCMRProfile(View(kTorva), got), 121u);
    EXPECT_EQ(ZELTA_SetSCMRProfile(View(kTorva), set), 121u);
    EXPECT_EQ(ZELTA_SANCongMgmtResetStatistics(View(kTorva)), 113u);
}

TEST_F(TargetTests, CongestionProfileWriteFailsAtEachDeviceCall)
{
    Start();
    const uint8_t set[3] = {0, 1, 3};
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_SetSCMRProfile(View(kTamso), set), 0u);
    std::vector<std::string> calls;
    for (const auto& e : vnsim::Journal())
        if (e.function.rfind("HX", 0) == 0)
            calls.push_back(e.function);
    ASSERT_FALSE(calls.empty());
    uint32_t handle = 0;
    ASSERT_EQ(HXOpenDevice(kTamsoInstance, &handle), 0u);
    size_t failures = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        size_t nth = 0;
        for (size_t j = 0; j <= i; ++j)
            nth += calls[j] == calls[i];
        const uint8_t other[3] = {0, static_cast<uint8_t>(i % 2), static_cast<uint8_t>(i % 4)};
        vnsim::AddFault({{"function", calls[i]}, {"call", nth}, {"times", 1}, {"status", "0x20000001"}});
        const uint32_t result = ZELTA_SetSCMRProfile(View(kTamso), other);
        vnsim::ClearFaults();
        uint8_t nvram[HX_NVRAM_SIZE];
        ASSERT_EQ(HXGetNVRam(handle, 0, HX_NVRAM_CURRENT, nvram, sizeof nvram), 0u);
        // Success only when the profile is in the NVRAM (a failed probe of the driver's state,
        // such as the maintenance-mode read, does not stop a write that then completes).
        if (result == 0) {
            EXPECT_EQ(HXGetVariableValue(handle, nvram, 138), other[1]) << calls[i] << " #" << nth;
            EXPECT_EQ(HXGetVariableValue(handle, nvram, 141), other[2]) << calls[i] << " #" << nth;
        } else {
            ++failures;
        }
        // The stored NVRAM stays whole, so the adapter still boots from it.
        uint32_t sum = 0;
        for (size_t w = 0; w < sizeof nvram; w += 4) {
            uint32_t word;
            std::memcpy(&word, nvram + w, 4);
            sum += word;
        }
        EXPECT_EQ(sum, 0u) << calls[i];
    }
    // Every call of the write itself fails it.
    for (const char* f : {"HXGetNVRam", "HXSendSCMMgmt", "HXSetVariableValue", "HXUpdateNVRam", "HXReloadNvramAndInitFw"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), f), calls.end()) << f;
    EXPECT_GE(failures, 6u);
}

TEST_F(TargetTests, CongestionStatisticsOfThePortAndItsTargets)
{
    json spec = Machine();
    json portCounters = json::array(), targetCounters = json::array();
    for (int i = 0; i < 27; ++i) {
        portCounters.push_back(i + 1);
        targetCounters.push_back(101 + i);
    }
    spec["adapters"][0]["ports"][0]["scmStatistics"] = portCounters;
    SanTarget(spec, kArray)["scmStatistics"] = targetCounters;
    spec["adapters"][0]["ports"][1]["nvram"] = {{"137", 1}};
    Start(spec);

    ZELTA_SCMR_STATS* list = nullptr;
    ASSERT_EQ(ZELTA_GetSCMRStatisticsList(View(kTamso), &list), 0u);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Status, 0u);
    EXPECT_STREQ(list->DevType, "Port");
    EXPECT_EQ(list->LoopID, 128u);
    EXPECT_EQ(uint64_t(list->CongestionAlarm), 1u);
    EXPECT_EQ(uint64_t(list->LinkUncorrectableFECCount), 27u);
    const ZELTA_SCMR_STATS* target = NodeOf(list, kArray);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->Status, 0u);
    EXPECT_EQ(uint64_t(target->CongestionAlarm + target->CongestionWarning), 0u);
    EXPECT_EQ(uint64_t(target->ClearedCongestionCount), 103u);
    EXPECT_EQ(uint64_t(target->LinkUncorrectableFECCount), 127u);
    EXPECT_STREQ(target->DevType, "FCP Disk");
    ZELTA_FreeSCMRStatisticsList(list);

    // A target query failing with "device removed".
    vnsim::AddFault({{"function", "HXGetPortSCMStatisticsFC"}, {"status", "0x2000006F"}});
    list = nullptr;
    ASSERT_EQ(ZELTA_GetSCMRStatisticsList(View(kTamso), &list), 0u);
    EXPECT_EQ(NodeOf(list, kArray)->Status, 262u);
    EXPECT_STREQ(NodeOf(list, kArray)->Message, "FW mailbox failed");
    ZELTA_FreeSCMRStatisticsList(list);
    vnsim::ClearFaults();

    // The reset clears the counters.
    EXPECT_EQ(ZELTA_SANCongMgmtResetStatistics(View(kTamso)), 0u);
    list = nullptr;
    ASSERT_EQ(ZELTA_GetSCMRStatisticsList(View(kTamso), &list), 0u);
    EXPECT_EQ(uint64_t(list->CongestionAlarm), 0u);
    EXPECT_EQ(uint64_t(NodeOf(list, kArray)->LinkUncorrectableFECCount), 0u);
    ZELTA_FreeSCMRStatisticsList(list);

    // Disabled in the second port's NVRAM: one entry, and the request succeeds.
    list = nullptr;
    ASSERT_EQ(ZELTA_GetSCMRStatisticsList(View("21:00:f4:c7:aa:10:2e:41"), &list), 0u);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Next, nullptr);
    EXPECT_EQ(list->Status, 267u);
    EXPECT_EQ(std::string(list->Message).rfind("USCM feature is currently disabled with HBA ", 0), 0u);
    ZELTA_FreeSCMRStatisticsList(list);
    uint8_t enabled = 1;
    EXPECT_EQ(ZELTA_IsUSCMFeatureEnabled(View("21:00:f4:c7:aa:10:2e:41"), &enabled), 0u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(ZELTA_SANCongMgmtResetStatistics(View("21:00:f4:c7:aa:10:2e:41")), 0xFFFFFFFFu);
}

}  // namespace
