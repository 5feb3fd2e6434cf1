// Port statistics, firmware counters and DCE statistics through the exports, on views from the
// exported tree of a machine with a 32 Gb port (with a virtual port), a converged port and a
// 64 Gb port.
#include <cstring>
#include <fstream>
#include <string>

#include "core/Devices.h"
#include "diag/DiagServices.h"
#include "vport/VPortServices.h"
#include "operations_fixture.hpp"
#include "wbemsim.hpp"
#include "winplat/machine.hpp"
#include "winplat/winplat.h"

namespace {

using namespace optest;

constexpr uint32_t kFailure = 0xFFFFFFFFu;
constexpr uint32_t kNotApplicable = 36;
constexpr uint64_t kWrapSoon = 4294967000ull;  // IOCount wraps within a second of traffic

json XgmacCounters()
{
    json counters = json::array();
    for (uint64_t i = 0; i < 89; ++i)
        counters.push_back(1000 + i);  // the counter at offset 8i
    return counters;
}

json StatisticsMachine()
{
    json tamso = OnePortAdapter("0xC126", 0x0001, 1,
                                {{"privStats", {{"fecCorrected", 1234}, {"fecUncorrected", 56}}},
                                 {"statistics", {{"ioCount", kWrapSoon}, {"linkFailures", 3}, {"invalidCrc", 4}}},
                                 {"vports", json::array({{{"wwpn", "22:00:00:aa:bb:cc:01:01"},
                                                          {"wwnn", "23:00:00:aa:bb:cc:01:01"},
                                                          {"vpIndex", 1},
                                                          {"inputRequests", 5000},
                                                          {"outputRequests", 2000},
                                                          {"inputMegabytes", 70},
                                                          {"outputMegabytes", 30}}})}});
    json torva = OnePortAdapter("0xB766", 0x0211, 2,
                                {{"xgmacStats", XgmacCounters()},
                                 {"mac", "00:0e:1e:8a:40:13"},
                                 {"vlanId", 1002},
                                 {"fipFlags", 3},
                                 {"mpiFirmwareVersion", json::array({1, 2})},
                                 {"phyFirmwareVersion", json::array({3, 4})}});
    json turo = OnePortAdapter("0xC7A6", 0x0001, 3);
    return MachineWith({tamso, torva, turo});
}

class DriverStatistics : public LibraryTest {
protected:
    DriverStatistics() : LibraryTest(StatisticsMachine())
    {
        // The converged adapter is listed as supported, as the shipped subsystem list does.
        for (const auto& folder : {machine_.moduleDir(), machine_.dir() / "fs" / "Program Files" / "Vantor" / "bin"})
            std::ofstream(folder / "adapters_cna_provider.properties")
                << "0x0211,0xF72A,B766,Vantor 10Gb 2-port Converged Network Adapter (FCoE),TRUE,FALSE,FALSE\n";
    }
    void TearDown() override
    {
        wbemsim::ClearFaults();
        vnsim::ClearFaults();
        LibraryTest::TearDown();
    }

    // The tree's view of a port or virtual port by the last two bytes of its WWPN.
    static ZELTAHXLDevice* TreeView(uint8_t byte6, uint8_t byte7)
    {
        for (AdapterEntry* a = ZELTA_GetAdapterList()->First; a != nullptr; a = a->Next)
            for (PhyPortEntry* p = a->PhyPorts->First; p != nullptr; p = p->Next)
                for (ProtocolEntry* e = p->Protocols->First; e != nullptr; e = e->Next)
                    if (e->WWPN[6] == byte6 && e->WWPN[7] == byte7)
                        return &e->Device;
        return nullptr;
    }
    static ZELTAHXLDevice* Tamso() { return TreeView(0x01, 0x00); }
    static ZELTAHXLDevice* TamsoVPort() { return TreeView(0x01, 0x01); }
    static ZELTAHXLDevice* Torva() { return TreeView(0x02, 0x00); }
    static ZELTAHXLDevice* Turo() { return TreeView(0x03, 0x00); }
    static HXLDevice* Live(const ZELTAHXLDevice* view) { return GetHXLDevice(view); }
};

TEST_F(DriverStatistics, SecondRefreshInOneSecondWaitsTenVirtualSeconds)
{
    ZELTAHXLDevice* view = Tamso();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(ZELTA_RefreshDeviceStats(view), 0u);
    const int64_t before = WinTime();
    ASSERT_EQ(ZELTA_RefreshDeviceStats(view), 0u);
    EXPECT_EQ(WinTime() - before, 10);
    // A poll in a later second does not wait.
    WinSleep(3000);
    const int64_t later = WinTime();
    ASSERT_EQ(ZELTA_RefreshDeviceStats(view), 0u);
    EXPECT_EQ(WinTime() - later, 0);
}

TEST_F(DriverStatistics, RatesAreOverTheWaitAndSurviveAWrappedCounter)
{
    HXLDevice* port = Live(Tamso());
    ASSERT_NE(port, nullptr);
    const HBAStatisticsResult* first = GetHBAStatistics(port);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Status, 0);
    const uint32_t ioBefore = port->DeviceStatistics.IOCount;
    const HBAStatisticsResult* second = GetHBAStatistics(port);
    ASSERT_EQ(second, first);  // one block for the library
    EXPECT_EQ(second->Status, 0);
    EXPECT_LT(port->DeviceStatistics.IOCount, ioBefore);  // wrapped past 2^32
    EXPECT_NEAR(second->IOPerSecond, 12000, 1);            // 120000 requests over the 10 s wait
    EXPECT_NEAR(second->MBPerSecond, 95, 1);
    EXPECT_EQ(std::strlen(second->PollTimeText), 8u);
    FreeHBAStatisticList();
    FreeHBAStatisticList();
}

// From 2038 on the seconds since 1970 no longer fit a signed 32-bit value: the rates still come.
TEST_F(DriverStatistics, RatesAfter2038)
{
    const int64_t y2040Ms = 2208988800000;  // 2040-01-01 00:00:00 UTC
    ASSERT_GT(y2040Ms, winplat::ClockNowMs());
    winplat::ClockAdvance(static_cast<uint64_t>(y2040Ms - winplat::ClockNowMs()));
    HXLDevice* port = Live(Tamso());
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(GetHBAStatistics(port)->Status, 0);
    WinSleep(20000);
    const HBAStatisticsResult* second = GetHBAStatistics(port);
    ASSERT_EQ(second->Status, 0);
    EXPECT_NEAR(second->IOPerSecond, 12000, 1);
    EXPECT_NEAR(second->MBPerSecond, 95, 1);
    EXPECT_EQ(port->LastPollTime, static_cast<uint32_t>(WinTime()));
}

TEST_F(DriverStatistics, VirtualPortViewShowsItsDriverCounters)
{
    ZELTAHXLDevice* vport = TamsoVPort();
    ASSERT_NE(vport, nullptr);
    ASSERT_EQ(ZELTA_RefreshDeviceStats(vport), 0u);
    // The driver's counters grow 700 requests and 5 MB a second of the machine's clock.
    const auto seconds = static_cast<uint64_t>(vnsim::ElapsedSeconds());
    EXPECT_EQ(vport->DeviceStatistics.IOCount, 7000 + 700 * seconds);
    EXPECT_EQ(vport->DeviceStatistics.MegabyteCount, 100 + 5 * seconds);
}

TEST_F(DriverStatistics, VirtualPortCountersAreOnlyThatPortsOwn)
{
    HXLDevice* vport = nullptr;
    for (HXLDevice* d = GetDeviceList()->First; d != nullptr; d = d->Next)
        if (IsVirtualPort(d) != 0)
            vport = d;
    ASSERT_NE(vport, nullptr);
    ASSERT_EQ(vport->DeviceNodeProperty.VPortId, 1u);
    uint8_t* slot = vport->VPortSlots[1];
    ASSERT_NE(slot, nullptr);
    const struct {
        const char* name;
        uint32_t index;
        uint8_t slotByte;  // the slot's last WWPN byte
        uint32_t expected;
    } cases[] = {{"its own entry", 2, 0x01, 0},
                 {"no virtual port with id 0", 1, 0x01, 1},
                 {"no driver entry with the slot's name", 2, 0x7E, 1},
                 {"index out of range", 257, 0x01, 1}};
    for (const auto& c : cases) {
        slot[7] = c.slotByte;
        uint64_t requests = 99, megabytes = 99;
        EXPECT_EQ(HXGetVportStats(vport->DeviceNumber, c.index, &requests, &megabytes), c.expected) << c.name;
        if (c.expected != 0) {
            EXPECT_EQ(requests, 99u) << c.name;
            EXPECT_EQ(megabytes, 99u) << c.name;
        }
    }
    slot[7] = 0x01;
}

TEST_F(DriverStatistics, FailedReadsLeaveTheViewAndAnswerFailure)
{
    struct Case {
        const char* name;
        ZELTAHXLDevice* (*view)();
        std::function<void()> inject;
    } cases[] = {
        {"statistics read", &Tamso,
         [] { vnsim::AddFault({{"function", "HXGetStatistics"}, {"status", "0x20000001"}}); }},
        {"virtual-port read", &TamsoVPort,
         [] { wbemsim::AddFault({"CreateInstanceEnum", "VN_FibrePortNPIVAttributes", E_FAIL, 1, 0}); }},
    };
    for (const auto& c : cases) {
        ZELTAHXLDevice* view = c.view();
        ASSERT_NE(view, nullptr) << c.name;
        ASSERT_EQ(ZELTA_RefreshDeviceStats(view), 0u) << c.name;
        const HXLStatistics shown = view->DeviceStatistics;
        const uint32_t lastIO = Live(view)->LastIOCount;
        WinSleep(5000);
        c.inject();
        EXPECT_EQ(ZELTA_RefreshDeviceStats(view), kFailure) << c.name;
        EXPECT_EQ(std::memcmp(&view->DeviceStatistics, &shown, sizeof shown), 0) << c.name;
        EXPECT_EQ(Live(view)->LastIOCount, lastIO) << c.name;
        EXPECT_EQ(std::memcmp(&Live(view)->DeviceStatistics, &shown, sizeof shown), 0) << c.name;
        vnsim::ClearFaults();
        wbemsim::ClearFaults();
    }
}

TEST_F(DriverStatistics, FwPrivateStatsAreTheFecWordsOfTheNewestChips)
{
    ZELTA_FW_PRIVATE_STATS* stats = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(ZELTA_GetFWPrivateStats(Tamso(), &stats, &count), 0u);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(stats[0].Name, "FECCorrErr");
    EXPECT_EQ(stats[0].Value, 1234u);
    EXPECT_STREQ(stats[1].Name, "FECUncorrErr");
    EXPECT_EQ(stats[1].Value, 56u);
    ZELTA_FreeMem(stats);

    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_GetFWPrivateStats(Torva(), &stats, &count), kFailure);
    EXPECT_EQ(Calls("HXGetPrivStats"), 0u);
    EXPECT_EQ(ZELTA_GetFWPrivateStats(Turo(), &stats, &count), 0u);
    ZELTA_FreeMem(stats);

    vnsim::SetMaintenance(Tamso()->DeviceNumber, true);
    EXPECT_EQ(ZELTA_GetFWPrivateStats(Tamso(), &stats, &count), 150u);
    vnsim::SetMaintenance(Tamso()->DeviceNumber, false);
}

TEST_F(DriverStatistics, ResetClearsTheLinkCountersAndTheFecResetTheFecWords)
{
    ZELTAHXLDevice* view = Tamso();
    ASSERT_EQ(ZELTA_RefreshDeviceStats(view), 0u);
    EXPECT_EQ(view->DeviceStatistics.LinkFailureCount, 3u);
    EXPECT_EQ(view->DeviceStatistics.InvalidCRCCount, 4u);
    ASSERT_EQ(ZELTA_ResetDeviceStats(view), 0u);
    WinSleep(2000);
    ASSERT_EQ(ZELTA_RefreshDeviceStats(view), 0u);
    EXPECT_EQ(view->DeviceStatistics.LinkFailureCount, 0u);
    EXPECT_EQ(view->DeviceStatistics.InvalidCRCCount, 0u);

    ASSERT_EQ(ZELTA_ResetFECCounters(view), 0u);
    ZELTA_FW_PRIVATE_STATS* stats = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(ZELTA_GetFWPrivateStats(view, &stats, &count), 0u);
    EXPECT_EQ(stats[0].Value, 0u);
    EXPECT_EQ(stats[1].Value, 0u);
    ZELTA_FreeMem(stats);
}

TEST_F(DriverStatistics, ResetRefusals)
{
    const uint32_t instance = Tamso()->DeviceNumber;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        uint32_t expected;
    } cases[] = {
        {"counter reset refused",
         [] { vnsim::AddFault({{"function", "HXGetPrivStatsEx"}, {"status", "0x20000001"}}); }, 151},
        {"maintenance mode", [&] { vnsim::SetMaintenance(instance, true); }, 150},
    };
    for (const auto& c : cases) {
        c.arrange();
        vnsim::ClearJournal();
        EXPECT_EQ(ZELTA_ResetDeviceStats(Tamso()), c.expected) << c.name;
        vnsim::ClearFaults();
        vnsim::SetMaintenance(instance, false);
    }
}

TEST_F(DriverStatistics, DceStatisticsAreTheEightyNamedXgmacCounters)
{
    ZELTA_DCE_STATISTICS* table = nullptr;
    int32_t count = 0;
    ASSERT_EQ(ZELTA_GetDCEStatistics(Torva(), &table, &count), 0u);
    ASSERT_EQ(count, 80);
    ASSERT_NE(table, nullptr);
    auto counterAt = [](uint32_t offset) { return 1000u + offset / 8; };
    EXPECT_STREQ(table[0].Name, "Transmit Packets");
    EXPECT_EQ(table[0].Value, counterAt(0));
    EXPECT_STREQ(table[79].Name, "Receive Packets Discarded Priority 7");
    EXPECT_EQ(table[79].Value, counterAt(704));
    bool found = false;
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(table[i].Name, "Receive Packets 64Octets") == 0) {
            found = true;
            EXPECT_EQ(table[i].Value, counterAt(272));
        }
        EXPECT_STRNE(table[i].Name, "Transmit Packets 64Octets");
    }
    EXPECT_TRUE(found);
    ZELTA_FreeMem(table);
}

TEST_F(DriverStatistics, DceStatisticsOfOtherPortsAreNotApplicableWithoutAWmiCall)
{
    for (ZELTAHXLDevice* view : {Tamso(), TamsoVPort()}) {
        ASSERT_NE(view, nullptr);
        wbemsim::ClearCalls();
        ZELTA_DCE_STATISTICS* table = nullptr;
        int32_t count = 5;
        EXPECT_EQ(ZELTA_GetDCEStatistics(view, &table, &count), kNotApplicable);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(table, nullptr);
        EXPECT_TRUE(wbemsim::Calls().empty());
    }
}

TEST(CnaStatTable, RowsLoadOnlyWhenTheirCounterLiesInsideTheBuffer)
{
    uint8_t raw[712];
    for (uint32_t i = 0; i < sizeof raw; ++i)
        raw[i] = static_cast<uint8_t>(i / 8);  // each counter's bytes hold its index
    const struct {
        uint32_t size;
        const char* last;  // the last row loaded
    } cases[] = {{712, "Receive Packets Discarded Priority 7"},
                 {711, "Receive Packets Discarded Priority 6"},
                 {704, "Receive Packets Discarded Priority 6"},
                 {8, "Transmit Packets"}};
    for (const auto& c : cases) {
        CnaStatRow rows[80] = {};
        LoadCnaStatTableStructure(raw, c.size, rows);
        int32_t loaded = 0;
        while (loaded < 80 && rows[loaded].Name[0] != '\0')
            ++loaded;
        ASSERT_GT(loaded, 0) << c.size;
        EXPECT_STREQ(rows[loaded - 1].Name, c.last) << c.size;
    }
    EXPECT_EQ(GetCnaStatMaxFieldNum(), 80);
}

}  // namespace
