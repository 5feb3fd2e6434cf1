// Statistics, transceiver, lockdown, feature and converged-adapter operations through the exports,
// the subsystems' answers replaced where their code is not built yet.
#include <fstream>
#include <string>

#include "ServiceSeam.h"
#include "config/ConfigServices.h"
#include "config/tests/shipped_templates.hpp"
#include "core/AdapterList.h"
#include "core/Targets.h"
#include "diag/DiagServices.h"
#include "operations_fixture.hpp"
#include "winplat/winplat.h"

namespace {

using namespace optest;

class DefaultMachine : public LibraryTest {
protected:
    // The subsystem list enables the converged adapter, as the one shipped with the library does.
    DefaultMachine() : LibraryTest(vntest::TestMachine::Default())
    {
        for (const auto& folder : {machine_.moduleDir(), machine_.dir() / "fs" / "Program Files" / "Vantor" / "bin"})
            std::ofstream(folder / "adapters_cna_provider.properties")
                << "0x0211,0xF72A,B766,Vantor 10Gb 2-port Converged Network Adapter (FCoE),TRUE,FALSE,FALSE\n";
    }
    HXLDevice* Tamso() { return PortOfChipType(kChipTypeTamso); }
};

TEST_F(DefaultMachine, FwPrivateStatsAreTheTwoFecWords)
{
    HXLDevice* port = Tamso();
    ScopedServiceAnswer<&GetAdapterFwPrivateStatsData> answer([](HXLDevice*, uint8_t* block, uint32_t size) {
        EXPECT_EQ(size, 512u);
        const uint32_t corrected = 1234, uncorrected = 56;
        std::memcpy(block + 232, &corrected, 4);
        std::memcpy(block + 236, &uncorrected, 4);
        return 0u;
    });
    View view = ViewOf(port);
    ZELTA_FW_PRIVATE_STATS* stats = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(ZELTA_GetFWPrivateStats(view.get(), &stats, &count), 0u);
    ASSERT_EQ(count, 2u);
    ASSERT_NE(stats, nullptr);
    EXPECT_STREQ(stats[0].Name, "FECCorrErr");
    EXPECT_EQ(stats[0].Value, 1234u);
    EXPECT_STREQ(stats[1].Name, "FECUncorrErr");
    EXPECT_EQ(stats[1].Value, 56u);
    ZELTA_FreeMem(stats);
}

TEST_F(DefaultMachine, FwPrivateStatsNeverZeroWithoutTwoEntries)
{
    View view = ViewOf(Tamso());
    View stranger = StrangerView(Tamso());
    struct Case {
        const char* name;
        ZELTAHXLDevice* view;
        uint32_t inner;
        uint32_t expected;
    } cases[] = {{"maintenance", view.get(), 66, 150},
                 {"failure", view.get(), 7, 0xFFFFFFFF},
                 {"no such port", stranger.get(), 0, 2},
                 {"no view", nullptr, 0, 2}};
    for (const auto& c : cases) {
        ScopedServiceAnswer<&GetAdapterFwPrivateStatsData> answer([&](HXLDevice*, uint8_t*, uint32_t) { return c.inner; });
        ZELTA_FW_PRIVATE_STATS* stats = reinterpret_cast<ZELTA_FW_PRIVATE_STATS*>(this);
        uint32_t count = 9;
        EXPECT_EQ(ZELTA_GetFWPrivateStats(c.view, &stats, &count), c.expected) << c.name;
        EXPECT_EQ(stats, nullptr) << c.name;
        EXPECT_EQ(count, 0u) << c.name;
    }
}

TEST_F(DefaultMachine, SfpDataIsThePortsPagesUnlessInMaintenance)
{
    HXLDevice* port = Tamso();
    View view = ViewOf(port);
    ZELTA_SFP_DATA direct{}, data{};
    ASSERT_EQ(HXGetSFPData(port->DeviceHandle, 0, &direct, sizeof direct), 0u);
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_GetSFPData(view.get(), &data), 0u);
    EXPECT_EQ(std::memcmp(&data, &direct, sizeof data), 0);
    EXPECT_EQ(std::string(data.PageA0.VendorName, 6), "VANTOR");
    EXPECT_EQ(Calls("HXGetSFPData"), 1u);

    vnsim::SetMaintenance(port->DeviceNumber, true);
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_GetSFPData(view.get(), &data), 150u);
    EXPECT_EQ(Calls("HXGetSFPData"), 0u);
    uint8_t inMaintenance = 0;
    EXPECT_EQ(ZELTA_IsPortInMaintenanceMode(view.get(), &inMaintenance), 0u);
    EXPECT_EQ(inMaintenance, 1);

    View stranger = StrangerView(port);
    EXPECT_EQ(ZELTA_GetSFPData(stranger.get(), &data), 2u);
    inMaintenance = 7;
    EXPECT_EQ(ZELTA_IsPortInMaintenanceMode(stranger.get(), &inMaintenance), 0u);
    EXPECT_EQ(inMaintenance, 0);
}

TEST_F(DefaultMachine, SfpSavesTranslateTheirRoutinesResults)
{
    View view = ViewOf(Tamso());
    View stranger = StrangerView(Tamso());
    const struct {
        uint32_t inner, expected;
    } rows[] = {{0, 0}, {1, 101}, {7, 121}, {8, 114}, {66, 150}, {115, 40}, {286, 100}, {2, 0xFFFFFFFF}, {121, 121}};
    for (const auto& r : rows) {
        ScopedServiceAnswer<&SaveSFPDataToFile> binary([&](HXLDevice*, const char*) { return r.inner; });
        ScopedServiceAnswer<&SaveSFPDataToTextFile> text([&](HXLDevice*, const char*) { return r.inner; });
        EXPECT_EQ(ZELTA_SaveSFPDataToFile(view.get(), "sfp.bin"), r.expected) << r.inner;
        EXPECT_EQ(ZELTA_SaveSFPDataToTextFile(view.get(), "sfp.txt"), r.expected) << r.inner;
    }
    EXPECT_EQ(ZELTA_SaveSFPDataToFile(nullptr, "sfp.bin"), 12u);
    EXPECT_EQ(ZELTA_SaveSFPDataToFile(stranger.get(), "sfp.bin"), 2u);
}

TEST_F(DefaultMachine, SfpFirmwareUpdateTranslatesItsRoutinesResults)
{
    View view = ViewOf(Tamso());
    const struct {
        int32_t inner;
        uint32_t expected;
    } rows[] = {{0, 0},     {1, 101},   {7, 113},   {8, 114},   {66, 150},  {120, 118}, {274, 144},
                {276, 107}, {-22, 107}, {277, 146}, {-23, 146}, {278, 145}, {2, 0xFFFFFFFF}};
    uint8_t mode = 0;
    for (const auto& r : rows) {
        ScopedServiceAnswer<&SfpModuleFirmwareUpdate> answer(
            [&](HXLDevice*, const char*, uint8_t m, uint32_t, uint32_t) { mode = m; return r.inner; });
        EXPECT_EQ(ZELTA_SfpModuleFirmwareUpdate(view.get(), "sfp.fw", 0x102), r.expected) << r.inner;
        EXPECT_EQ(mode, 2);
    }
    View stranger = StrangerView(Tamso());
    EXPECT_EQ(ZELTA_SfpModuleFirmwareUpdate(stranger.get(), "sfp.fw", 2), 2u);
    EXPECT_EQ(ZELTA_SfpModuleFirmwareUpdate(nullptr, "sfp.fw", 2), 114u);
}

TEST_F(DefaultMachine, ResetDeviceStatsTranslatesItsRoutinesResults)
{
    View view = ViewOf(Tamso());
    const struct {
        uint32_t inner, expected;
    } rows[] = {{0, 0}, {8, 114}, {51, 151}, {66, 150}, {7, 0xFFFFFFFF}};
    for (const auto& r : rows) {
        ScopedServiceAnswer<&ResetLinkStatusCounters> answer([&](HXLDevice*) { return r.inner; });
        EXPECT_EQ(ZELTA_ResetDeviceStats(view.get()), r.expected) << r.inner;
    }
    EXPECT_EQ(ZELTA_ResetDeviceStats(StrangerView(Tamso()).get()), 2u);
}

TEST_F(DefaultMachine, PortStatisticsFCPassTheApiThrough)
{
    HXLDevice* port = Tamso();
    ASSERT_NE(port->TargetHead, nullptr);
    HXLDeviceAddress target{};
    target.AddressType = 2;
    std::memcpy(target.Address, port->TargetHead->DiscTargetProperty.PortName, 8);
    HXLStatistics counters{};
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_GetPortStatisticsFC(port->DeviceHandle, 0, &target, &counters), 0u);
    EXPECT_EQ(vnsim::JournalFunctions("HXGetPortStatisticsFC").size(), 1u);
    EXPECT_EQ(ZELTA_GetPortStatisticsFC(0x7777, 0, &target, &counters), HX_STATUS_INVALID_HANDLE);
    EXPECT_EQ(ZELTA_GetPortStatisticsFC(port->DeviceHandle, 0, nullptr, &counters), HX_STATUS_INVALID_PARAMETER);
}

TEST_F(DefaultMachine, LockdownTranslatesEachQueryAlone)
{
    View view = ViewOf(Tamso());
    const struct {
        uint32_t inner;
        uint8_t flag;
        uint32_t retVal;
        uint8_t expectedFlag;
    } rows[] = {{0, 1, 0, 1},           {0, 0, 0, 0},          {8, 1, 2, 0},   {66, 0, 150, 0},
                {121, 0, 113, 0},       {221, 0, 0xFFFFFFFF, 0}, {222, 1, 134, 0}, {223, 0, 118, 0},
                {999, 1, 0xFFFFFFFF, 0}};
    for (const auto& r : rows) {
        std::vector<uint32_t> kinds;
        ScopedServiceAnswer<&GetAdapterLockdownMode> answer([&](HXLDevice*, uint32_t kind, uint8_t* locked) {
            kinds.push_back(kind);
            *locked = r.flag;
            return r.inner;
        });
        ZELTA_LOCKDOWN_STATUS status;
        std::memset(&status, 0x77, sizeof status);
        ASSERT_EQ(ZELTA_GetLockdownStatus(view.get(), &status), 0u);
        EXPECT_EQ(kinds, (std::vector<uint32_t>{0, 1, 2}));
        for (uint32_t retVal : {status.bConfigRetVal, status.bFWRetVal, status.bMPIRetVal})
            EXPECT_EQ(retVal, r.retVal) << r.inner;
        for (uint8_t flag : {status.bConfig, status.bFW, status.bMPI})
            EXPECT_EQ(flag, r.expectedFlag) << r.inner;
    }
    ZELTA_LOCKDOWN_STATUS status{};
    EXPECT_EQ(ZELTA_GetLockdownStatus(StrangerView(Tamso()).get(), &status), 2u);
    EXPECT_EQ(ZELTA_GetLockdownStatus(view.get(), nullptr), 2u);
}

TEST_F(DefaultMachine, BeaconStatesBothWays)
{
    View view = ViewOf(Tamso());
    const struct {
        int32_t state;
        uint32_t sent;
    } requests[] = {{1, 0x01ED0017}, {2, 0x01ED00FF}, {0, 0x01ED00FF}, {3, 0x01ED00FF}};
    for (const auto& r : requests) {
        uint32_t sent = 0;
        ScopedServiceAnswer<&UpdateAdapterBeacon> answer([&](HXLDevice*, uint32_t state) { sent = state; return 0u; });
        EXPECT_EQ(ZELTA_UpdateAdapterBeaconStatus(view.get(), r.state), 0u);
        EXPECT_EQ(sent, r.sent);
    }
    // The routines' failures; a failed read reports no state.
    const struct {
        uint32_t inner, expected;
    } failures[] = {{66, 150}, {7, 0xFFFFFFFF}};
    for (const auto& r : failures) {
        ScopedServiceAnswer<&GetAdapterBeaconStatus> answer([&](HXLDevice*, uint32_t* state) {
            *state = HX_BEACON_ON;
            return r.inner;
        });
        ScopedServiceAnswer<&UpdateAdapterBeacon> update([&](HXLDevice*, uint32_t) { return r.inner; });
        int32_t state = 9;
        EXPECT_EQ(ZELTA_GetAdapterBeaconStatus(view.get(), &state), r.expected);
        EXPECT_EQ(state, 0);
        EXPECT_EQ(ZELTA_UpdateAdapterBeaconStatus(view.get(), 1), r.expected);
    }
    EXPECT_EQ(ZELTA_UpdateAdapterBeaconStatus(StrangerView(Tamso()).get(), 1), 2u);
}

// The states as the adapter reports them: a new machine's beacon is off (2), then on (1).
TEST_F(DefaultMachine, BeaconStatesAsTheAdapterReportsThem)
{
    View view = ViewOf(Tamso());
    int32_t state = 9;
    ASSERT_EQ(ZELTA_GetAdapterBeaconStatus(view.get(), &state), 0u);
    EXPECT_EQ(state, 2);
    ASSERT_EQ(ZELTA_UpdateAdapterBeaconStatus(view.get(), 1), 0u);
    ASSERT_EQ(ZELTA_GetAdapterBeaconStatus(view.get(), &state), 0u);
    EXPECT_EQ(state, 1);
    ASSERT_EQ(ZELTA_UpdateAdapterBeaconStatus(view.get(), 2), 0u);
    ASSERT_EQ(ZELTA_GetAdapterBeaconStatus(view.get(), &state), 0u);
    EXPECT_EQ(state, 2);
}

TEST_F(DefaultMachine, ScmProfileTranslatesItsRoutinesResults)
{
    View view = ViewOf(Tamso());
    const struct {
        int32_t inner;
        uint32_t expected;
    } rows[] = {{0, 0}, {-59, 118}, {-58, 121}, {-24, 150}, {-17, 40}, {-1, 0xFFFFFFFF}, {7, 0xFFFFFFFF}};
    uint8_t profile[16] = {};
    for (const auto& r : rows) {
        ScopedServiceAnswer<&CoreGetSCMRProfile> get([&](HXLDevice*, uint8_t*) { return r.inner; });
        ScopedServiceAnswer<&CoreSetSCMRProfile> set([&](HXLDevice*, const uint8_t*) { return r.inner; });
        EXPECT_EQ(ZELTA_GetSCMRProfile(view.get(), profile), r.expected) << r.inner;
        EXPECT_EQ(ZELTA_SetSCMRProfile(view.get(), profile), r.expected) << r.inner;
    }
    EXPECT_EQ(ZELTA_GetSCMRProfile(nullptr, profile), 114u);
    EXPECT_EQ(ZELTA_GetSCMRProfile(StrangerView(Tamso()).get(), profile), 2u);
}

TEST_F(DefaultMachine, BBCRExTranslatesItsRoutinesResultsAndReadsThePortsBytes)
{
    HXLDevice* port = Tamso();
    View view = ViewOf(port);
    const uint8_t portNumber = port->DeviceChipProperty.PortNumber;
    ASSERT_GE(portNumber, 1);
    ASSERT_LE(portNumber, 4);
    const struct {
        uint32_t inner, expected;
    } rows[] = {{0, 0},     {248, 0},   {7, 121},   {8, 114},   {66, 150},         {115, 40},
                {120, 118}, {281, 128}, {283, 127}, {284, 126}, {1, 0xFFFFFFFF}, {121, 0xFFFFFFFF}};
    for (const auto& r : rows) {
        ScopedServiceAnswer<&GetAdapterBBCRInfo> answer([&](HXLDevice*, BBCRInfo* request, uint32_t) {
            EXPECT_EQ(request->PortNumber, portNumber);
            EXPECT_EQ(request->CmdType, 0);
            BBCRPortGroup& a = request->Ports[portNumber - 1];
            a.Option = 1;
            a.Configured = 2;
            a.Status = 3;
            a.Negotiated = 4;
            a.Reason = 5;
            return r.inner;
        });
        ScopedServiceAnswer<&GetBBCreditOfflineReasonCodeString> reason(
            [](uint8_t code, char* text, uint32_t size) {
                std::snprintf(text, size, "reason %u", code);
                return text;
            });
        uint8_t option = 0, configured = 0, status = 0xEE, scn = 0;
        char text[32];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(ZELTA_FCGetBBCSupportInfoEx(view.get(), &option, &configured, &status, &scn, text, sizeof text),
                  r.expected)
            << r.inner;
        // The recovery state: online with the live values, offline with a reason, else untouched.
        EXPECT_EQ(status, r.inner == 0 ? 1 : r.inner == 248 ? 0 : 0xEE) << r.inner;
        if (r.expected == 0) {
            EXPECT_EQ(option, 1);
            EXPECT_EQ(configured, 2);
            EXPECT_EQ(scn, 4);
        }
        EXPECT_STREQ(text, r.inner == 248 ? "reason 5" : "");
    }
    HXLDevice* c398 = PortOfChipType(10);
    uint8_t option = 0, configured = 0;
    EXPECT_EQ(ZELTA_FCGetBBCSupportInfo(ViewOf(c398).get(), &option, &configured), 36u);
}

TEST_F(DefaultMachine, FecOfAPortNotFoundIs36)
{
    int32_t option = 0;
    EXPECT_EQ(ZELTA_FCGetFECSupportInfo(StrangerView(Tamso()).get(), &option), 36u);
    ScopedServiceAnswer<&GetAdapterFECSupportInfo> answer([&](HXLDevice*, FecDataInfo* request) {
        request->FECPort[request->PortNumber - 1] = 3;
        return 0u;
    });
    EXPECT_EQ(ZELTA_FCGetFECSupportInfo(ViewOf(Tamso()).get(), &option), 0u);
    EXPECT_EQ(option, 3);
}

TEST_F(DefaultMachine, MpiTableIsCachedInTheView)
{
    cfgtest::InstallShippedTemplates(machine_);
    auto torvaView = [] {
        for (AdapterEntry* a = ZELTA_GetAdapterList()->First; a != nullptr; a = a->Next)
            for (PhyPortEntry* p = a->PhyPorts->First; p != nullptr; p = p->Next)
                for (ProtocolEntry* e = p->Protocols->First; e != nullptr; e = e->Next)
                    if (e->Device.DeviceChipProperty.DeviceId == 0xB766)
                        return &e->Device;
        return static_cast<ZELTAHXLDevice*>(nullptr);
    };
    ZELTAHXLDevice* view = torvaView();
    ASSERT_NE(view, nullptr);
    ZELTA_MPI_CONFIG_TABLE_PARAMS table{};
    auto* bytes = reinterpret_cast<uint8_t*>(&table);
    ASSERT_EQ(ZELTA_GetMpiConfigTableParams(view, bytes), 0u);
    EXPECT_EQ(table.Willing, 1u);
    EXPECT_EQ(view->MpiConfigCached, 1);

    // The adapter's table changes; the view keeps answering what it read.
    const uint32_t instance = view->DeviceNumber;
    const uint32_t region = GetPortIndex(GetHXLDevice(view)) == 1 ? 0x76 : 0x85;
    std::vector<uint8_t> stored = vnsim::ReadFlashRegion(instance, region);
    stored[0x21] = 0;  // Willing
    vnsim::WriteFlashRegion(instance, region, stored);
    vnsim::ClearJournal();
    table = {};
    ASSERT_EQ(ZELTA_GetMpiConfigTableParams(view, bytes), 0u);
    EXPECT_EQ(table.Willing, 1u);
    EXPECT_EQ(table.Reserved2, 2500u);
    EXPECT_TRUE(vnsim::Journal().empty());

    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    view = torvaView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(ZELTA_GetMpiConfigTableParams(view, bytes), 0u);
    EXPECT_EQ(table.Willing, 0u);
    uint8_t raw[112] = {};
    EXPECT_EQ(ZELTA_GetMpiConfigTableParams(ViewOf(Tamso()).get(), raw), 36u);
}

// EDC adapters, an I2C VPD board and a virtual port on each.
json EdcMachine()
{
    json spec = MachineWith({OnePortAdapter("0xC766", 0x0176, 1), OnePortAdapter("0xC766", 0x0176, 2),
                             OnePortAdapter("0xC766", 0x0240, 3), OnePortAdapter("0xC726", 0x02E1, 4)});
    spec["adapters"][1]["edc"] = {{"notReadyReads", 2}};
    spec["adapters"][0]["ports"][0]["vports"] = json::array(
        {{{"wwpn", "21:05:00:aa:bb:cc:01:00"}, {"wwnn", "20:05:00:aa:bb:cc:01:00"}, {"vpIndex", 1}, {"fcId", "0x010101"}}});
    return spec;
}

class BoardDevices : public LibraryTest {
protected:
    BoardDevices() : LibraryTest(EdcMachine()) {}
    static HXLDevice* Port(int n, bool virtualPort = false)
    {
        for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
            if (d->DevicePortProperty.WWPN[6] == n && (IsVirtualPort(d) != 0) == virtualPort)
                return d;
        return nullptr;
    }
};

TEST_F(BoardDevices, EdcVersionTextsAndRefusals)
{
    char* first = nullptr;
    char* second = nullptr;
    int32_t firstLength = 0, secondLength = 0;
    ASSERT_EQ(ZELTA_GetEDCChipsetVersion(ViewOf(Port(1)).get(), 0x40, &first, &firstLength, &second, &secondLength), 0u);
    EXPECT_STREQ(first, "01.07");
    EXPECT_STREQ(second, "02.11");
    EXPECT_EQ(firstLength, 64);
    EXPECT_EQ(secondLength, 64);
    ZELTA_FreeMem(first);
    ZELTA_FreeMem(second);

    HXLDevice* vport = Port(1, true);
    ASSERT_NE(vport, nullptr);
    EXPECT_EQ(ZELTA_GetEDCChipsetVersion(ViewOf(vport).get(), 0x40, &first, &firstLength, &second, &secondLength), 286u);
    EXPECT_EQ(ZELTA_GetEDCChipsetVersion(ViewOf(Port(4)).get(), 0x40, &first, &firstLength, &second, &secondLength),
              434u);
    EXPECT_EQ(ZELTA_GetEDCChipsetVersion(StrangerView(Port(4)).get(), 0x40, &first, &firstLength, &second,
                                         &secondLength),
              8u);
    EXPECT_EQ(first, nullptr);
    vnsim::AddFault({{"function", "HXReadSFPData"}, {"call", 2}, {"status", "failed"}});
    EXPECT_EQ(ZELTA_GetEDCChipsetVersion(ViewOf(Port(1)).get(), 0x40, &first, &firstLength, &second, &secondLength),
              439u);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
}

TEST_F(BoardDevices, EdcStatusNotReadyAfterTwoReads)
{
    uint8_t* status = nullptr;
    int32_t length = 0;
    const uint64_t before = WinGetTickCount64();
    EXPECT_EQ(ZELTA_GetAdapterEDCChipsetStatus(ViewOf(Port(2)).get(), 0x40, &status, &length), 435u);
    EXPECT_EQ(WinGetTickCount64() - before, 100u);
    EXPECT_EQ(Calls("HXReadSFPData"), 2u);
    ZELTA_FreeMem(status);
    // The chip is ready at its third status read.
    ASSERT_EQ(ZELTA_GetAdapterEDCChipsetStatus(ViewOf(Port(2)).get(), 0x40, &status, &length), 0u);
    EXPECT_EQ(length, 68);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status[0], 0);
    ZELTA_FreeMem(status);
    vnsim::AddFault({{"function", "HXReadSFPData"}, {"status", "failed"}});
    EXPECT_EQ(ZELTA_GetAdapterEDCChipsetStatus(ViewOf(Port(1)).get(), 0x40, &status, &length), 440u);
    EXPECT_EQ(status, nullptr);
}

TEST_F(BoardDevices, MultiBootVersionAndUuidFromTheI2cVpd)
{
    char* text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(ZELTA_GetMBIVersionString(ViewOf(Port(3)).get(), &text, &length), 0u);
    EXPECT_EQ(length, 36);
    EXPECT_STREQ(text, "MBI 12.08.04");
    ZELTA_FreeMem(text);
    char* uuid = nullptr;
    uint32_t uuidLength = 0;
    ASSERT_EQ(ZELTA_GetUUIDFromI2CVPD(ViewOf(Port(3)).get(), &uuid, &uuidLength), 0u);
    EXPECT_EQ(uuidLength, 128u);
    EXPECT_STREQ(uuid, "4A5B6C7D8E9F40A1B2C3D4E5F6071829");
    ZELTA_FreeMem(uuid);

    EXPECT_EQ(ZELTA_GetMBIVersionString(ViewOf(Port(4)).get(), &text, &length), 36u);
    EXPECT_EQ(ZELTA_GetMBIVersionString(ViewOf(Port(1, true)).get(), &text, &length), 29u);
    EXPECT_EQ(ZELTA_GetMBIVersionString(nullptr, &text, &length), 2u);
    vnsim::SetMaintenance(Port(3)->DeviceNumber, true);
    EXPECT_EQ(ZELTA_GetUUIDFromI2CVPD(ViewOf(Port(3)).get(), &uuid, &uuidLength), 150u);
    EXPECT_EQ(uuid, nullptr);
}

TEST_F(BoardDevices, PersonalityRefusesAVirtualPortOnly)
{
    uint8_t type = 0;
    EXPECT_EQ(ZELTA_GetPersonalityType(ViewOf(Port(1, true)).get(), &type), 29u);
    EXPECT_EQ(ZELTA_ChangePersonalityType(ViewOf(Port(1, true)).get(), 1), 29u);
    std::vector<const HXLDevice*> seen;
    ScopedServiceAnswer<&SetAdapterFeatureConfigArea> answer([&](HXLDevice* d, int32_t) {
        seen.push_back(d);
        return 66u;
    });
    EXPECT_EQ(ZELTA_ChangePersonalityType(ViewOf(Port(1)).get(), 1), 150u);
    EXPECT_EQ(ZELTA_ChangePersonalityType(StrangerView(Port(1)).get(), 1), 150u);
    EXPECT_EQ(seen, (std::vector<const HXLDevice*>{Port(1), nullptr}));
}

}  // namespace
