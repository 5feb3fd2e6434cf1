// D-Port mode and the D-Port test through the exports, and the FCF VLAN of a converged port.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

#include "core/Devices.h"
#include "test_machine.hpp"
#include "tree_views.hpp"
#include "vnhxl.h"
#include "vnsim.hpp"
#include "winplat/winplat.h"
#include "zelta.h"

namespace {

using json = nlohmann::json;
using diagtest::Wwn;

constexpr const char* kTamso = "21:00:f4:c7:aa:10:2e:40";
constexpr const char* kTamso2 = "21:00:f4:c7:aa:10:2e:41";
constexpr const char* kTorvaFcoe = "21:00:00:0e:1e:8a:40:13";
constexpr const char* kOlder = "21:00:00:1b:32:0a:7c:51";  // chip type of the C398
constexpr const char* kMezz = "21:00:00:aa:bb:cc:42:00";
constexpr const char* kVport = "21:05:f4:c7:aa:10:2e:40";
constexpr const char* kBootPort = "21:00:00:aa:bb:cc:43:00";
constexpr const char* kEdc = "21:00:00:aa:bb:cc:44:00";       // chip type 12, global NVRAM region
constexpr const char* kEdcSmall = "21:00:00:aa:bb:cc:45:00";  // its region cut to 8 bytes

json OnePort(const char* deviceId, const char* ssdid, const char* wwpn, int n, json port = json::object())
{
    port["wwpn"] = wwpn;
    std::string wwnn = wwpn;
    wwnn[1] = '0';
    port["wwnn"] = wwnn;
    port["state"] = "online";
    port["speed"] = 32;
    return {{"deviceId", deviceId}, {"ssvid", "0xF72A"},      {"ssdid", ssdid},
            {"pciBus", 100 + n},    {"serialNumber", 900 + n}, {"ports", json::array({port})}};
}

// The default machine with a mezzanine Tamso, a Tamso port whose first alternate boot entry names
// a target, a virtual port on the first Tamso port and D-Port results of its own.
json Machine()
{
    json spec = vntest::TestMachine::Default();
    spec["adapters"].push_back(OnePort("0xC726", "0x0240", kMezz, 1));
    spec["adapters"].push_back(OnePort("0xC726", "0x02E1", kBootPort, 2,
                                       {{"nvram", {{"Alt1BootPortName0", 0x50}, {"Alt1BootPortName7", 0x01}}}}));
    spec["adapters"].push_back(OnePort("0xC366", "0x0100", kEdc, 3));
    spec["adapters"].back()["edcStatus"] = 0x13;
    spec["adapters"].push_back(OnePort("0xC366", "0x0100", kEdcSmall, 4));
    spec["adapters"].back()["flash"] = {{"layout", {{"0x18", 8}}}};
    json& tamso = spec["adapters"][0]["ports"][0];
    tamso["vports"] = json::array(
        {{{"wwpn", kVport}, {"wwnn", "20:05:f4:c7:aa:10:2e:40"}, {"vpIndex", 1}, {"fcId", "0x010101"}}});
    tamso["dport"] = {{"swPort", 7},           {"latency", 0x01020304}, {"distance", 5},
                      {"electrical", {1, 0, 96}}, {"hbaResult", 0},      {"swRxPower", 0x1111},
                      {"hbaTxPower", 0x2222}};
    return spec;
}

class DPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
        vnsim::ClearJournal();
    }
    void TearDown() override { ZELTA_Uninitialize(); }
    static ZELTAHXLDevice* View(const char* wwpn) { return diagtest::TreeView(wwpn); }
    static uint32_t Instance(const char* wwpn) { return View(wwpn)->DeviceNumber; }
    static int32_t Variable(const char* wwpn, uint32_t variable)
    {
        uint32_t handle = 0;
        EXPECT_EQ(HXOpenDevice(Instance(wwpn), &handle), 0u);
        uint8_t nvram[HX_NVRAM_SIZE];
        EXPECT_EQ(HXGetNVRam(handle, 0, HX_NVRAM_CURRENT, nvram, sizeof nvram), 0u);
        return HXGetVariableValue(handle, nvram, variable);
    }
public:
    static std::vector<uint8_t> NvramOf(const char* wwpn) { return Nvram(wwpn); }

protected:
    static std::vector<uint8_t> Nvram(const char* wwpn)
    {
        uint32_t handle = 0;
        EXPECT_EQ(HXOpenDevice(Instance(wwpn), &handle), 0u);
        std::vector<uint8_t> nvram(HX_NVRAM_SIZE);
        EXPECT_EQ(HXGetNVRam(handle, 0, HX_NVRAM_CURRENT, nvram.data(), HX_NVRAM_SIZE), 0u);
        return nvram;
    }
    static size_t Calls(const char* function)
    {
        size_t n = 0;
        for (const auto& name : vnsim::JournalFunctions(function))
            n += name == function;
        return n;
    }
    static void Enable(const char* wwpn) { ASSERT_EQ(ZELTA_ConfigureAdapterDPortSettings(View(wwpn), 1, 0), 0u); }

    vntest::TestMachine machine_{Machine()};
};

TEST_F(DPort, ModeIsSetInTheNvramOfOneOrAllPorts)
{
    EXPECT_EQ(ZELTA_CheckAdapterDPortOption(View(kTamso)), 0u);
    EXPECT_EQ(ZELTA_ConfigureAdapterDPortSettings(View(kTamso), 1, 0), 0u);
    EXPECT_EQ(ZELTA_CheckAdapterDPortOption(View(kTamso)), 1u);
    EXPECT_EQ(Variable(kTamso, 132), 1);
    EXPECT_EQ(Variable(kTamso2, 132), 0);
    size_t writes = 0;
    for (const auto& e : vnsim::Journal())
        writes += e.function == "HXUpdateNVRam" && e.size == 512;
    EXPECT_EQ(writes, 1u);
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_ConfigureAdapterDPortSettings(View(kTamso), 2, 0), 60u);
    EXPECT_EQ(Calls("HXUpdateNVRam"), 0u);
    EXPECT_EQ(ZELTA_ConfigureAdapterDPortSettings(View(kMezz), 1, 0), 49u);
    // Not one of the newest chip types, its firmware D-Port capable: refused.
    EXPECT_EQ(ZELTA_ConfigureAdapterDPortSettings(View(kOlder), 1, 0), 7u);
    ZELTAHXLDevice stranger = *View(kTamso);
    stranger.DevicePortProperty.WWPN[7] ^= 0x5A;
    EXPECT_EQ(ZELTA_ConfigureAdapterDPortSettings(&stranger, 1, 0), 2u);
    EXPECT_EQ(ZELTA_CheckAdapterDPortOption(&stranger), 0xFFFFFFFFu);

    // Every port of the adapter.
    EXPECT_EQ(ZELTA_ConfigureAdapterDPortSettings(View(kTamso2), 1, 1), 0u);
    EXPECT_EQ(Variable(kTamso, 132), 1);
    EXPECT_EQ(Variable(kTamso2, 132), 1);
    EXPECT_EQ(Variable(kMezz, 132), 0);
    // The first port's write fails: that is reported, and the other port is still written.
    vnsim::AddFault({{"function", "HXUpdateNVRam"}, {"call", 1}, {"times", 1}, {"status", "0x20000001"}});
    EXPECT_EQ(ZELTA_ConfigureAdapterDPortSettings(View(kTamso2), 0, 1), 82u);
    vnsim::ClearFaults();
    EXPECT_EQ(Variable(kTamso, 132) + Variable(kTamso2, 132), 1);
}

TEST_F(DPort, TheTestFillsTheRecord)
{
    Enable(kTamso);
    vnsim::ClearJournal();
    ZELTA_DPORT_RESULT r;
    std::memset(&r, 0xEE, sizeof r);
    ASSERT_EQ(ZELTA_DiagnosticDPortTestEX(View(kTamso), &r), 0u);
    EXPECT_EQ(Calls("HXRunDportDiagEx"), 1u);
    EXPECT_EQ(r.HBAInstanceNo, Instance(kTamso));
    EXPECT_EQ(r.HBAPort, 1u);
    EXPECT_EQ(std::memcmp(r.HBAPortName, Wwn(kTamso).data(), 8), 0);
    EXPECT_EQ(std::memcmp(r.HBAPortId, View(kTamso)->DevicePortProperty.PortId, 3), 0);
    EXPECT_EQ(r.SwPort, 7);
    const auto* latency = reinterpret_cast<const uint8_t*>(&r) + 8;
    EXPECT_EQ(latency[0], 0x01);  // the switch's byte order
    EXPECT_EQ(latency[3], 0x04);
    EXPECT_EQ(r.ElectricalLoopbackTestType, 1);
    EXPECT_EQ(unsigned{r.ElectricalLoopbackMeasuredLatency}, 96u);
    EXPECT_EQ(unsigned{r.Mbx1}, 0x4000u);
    // The first version writes none of the power words.
    EXPECT_EQ(unsigned{r.SwRxPower} + unsigned{r.HBATxPower}, 0u);
    const std::regex stamp("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n");
    EXPECT_TRUE(std::regex_match(std::string(r.StartTime), stamp)) << r.StartTime;
    EXPECT_TRUE(std::regex_match(std::string(r.StopTime), stamp)) << r.StopTime;

    ZELTA_DPORT_RESULT v2{};
    ASSERT_EQ(ZELTA_DiagnosticDPortTestV2(View(kTamso), &v2), 0u);
    EXPECT_EQ(Calls("HXRunDportDiagEx2"), 1u);
    EXPECT_EQ(unsigned{v2.SwRxPower}, 0x1111u);
    EXPECT_EQ(unsigned{v2.HBATxPower}, 0x2222u);
    EXPECT_EQ(v2.SwPort, 7);

    // By value, without preconditions; without a record, zeros.
    ZELTA_DPORT_RESULT mine{};
    const ZELTA_DPORT_RESULT copy = ZELTA_DiagnosticDPortTest(View(kTamso), &mine);
    EXPECT_EQ(std::memcmp(&copy, &mine, sizeof copy), 0);
    EXPECT_EQ(mine.SwPort, 7);
    const ZELTA_DPORT_RESULT none = ZELTA_DiagnosticDPortTest(View(kTamso), nullptr);
    EXPECT_EQ(none.SwPort, 0);
    EXPECT_EQ(ZELTA_DiagnosticDPortTestEX(View(kTamso), nullptr), 2u);
}

TEST_F(DPort, PreconditionsInTheirOrder)
{
    Enable(kTamso);
    Enable(kBootPort);
    ZELTA_DPORT_RESULT r{};
    vnsim::SetMaintenance(Instance(kTamso), true);
    EXPECT_EQ(ZELTA_DiagnosticDPortTestEX(View(kVport), &r), 29u);
    EXPECT_EQ(ZELTA_DiagnosticDPortTestEX(View(kTamso), &r), 150u);
    vnsim::SetMaintenance(Instance(kTamso), false);
    EXPECT_EQ(ZELTA_DiagnosticDPortTestEX(View(kMezz), &r), 38u);
    EXPECT_EQ(ZELTA_DiagnosticDPortTestV2(View(kOlder), &r), 38u);
    EXPECT_EQ(ZELTA_DiagnosticDPortTestEX(View(kTamso2), &r), 129u);
    ZELTAHXLDevice down = *View(kTamso);
    down.DevicePortProperty.PortState = 2;
    EXPECT_EQ(ZELTA_DiagnosticDPortTestEX(&down, &r), 130u);
    ZELTAHXLDevice slow = *View(kTamso);
    slow.DevicePortProperty.PortSpeed = 0x08;
    EXPECT_EQ(ZELTA_DiagnosticDPortTestV2(&slow, &r), 131u);
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_DiagnosticDPortTestEX(View(kBootPort), &r), 132u);
    EXPECT_EQ(Calls("HXRunDportDiagEx"), 0u);
    ZELTAHXLDevice stranger = *View(kTamso);
    stranger.DevicePortProperty.WWPN[7] ^= 0x5A;
    EXPECT_EQ(ZELTA_DiagnosticDPortTestEX(&stranger, &r), 2u);
    EXPECT_EQ(ZELTA_DiagnosticDPortTestV2(&stranger, &r), 2u);
}

// The record is cleared before the first check: a refused request hands back nothing of an
// earlier test.
TEST_F(DPort, RefusedRequestsHandBackAClearedRecord)
{
    ZELTAHXLDevice stranger = *View(kTamso);
    stranger.DevicePortProperty.WWPN[7] ^= 0x5A;
    const ZELTA_DPORT_RESULT cleared{};
    for (auto test : {ZELTA_DiagnosticDPortTestEX, ZELTA_DiagnosticDPortTestV2}) {
        const struct {
            ZELTAHXLDevice* view;
            bool maintenance;
            uint32_t expected;
        } cases[] = {{&stranger, false, 2}, {View(kVport), false, 29}, {View(kTamso), true, 150}};
        for (const auto& c : cases) {
            vnsim::SetMaintenance(Instance(kTamso), c.maintenance);
            ZELTA_DPORT_RESULT r;
            std::memset(&r, 0xAB, sizeof r);
            EXPECT_EQ(test(c.view, &r), c.expected);
            EXPECT_EQ(std::memcmp(&r, &cleared, sizeof r), 0) << c.expected;
        }
    }
    vnsim::SetMaintenance(Instance(kTamso), false);
    std::ifstream file(machine_.dir() / "fs" / "Windows" / "Temp" / "zelta.log");
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const char* entry : {"FC_DiagnosticsDPortTestEX", "FC_DiagnosticsDPortTestV2"})
        EXPECT_NE(log.find(std::string(entry) + "() : DPort Diagnostic test is not applicable to Virtual Port"),
                  std::string::npos)
            << entry;
}

TEST_F(DPort, TheSwitchIsWaitedForTenTimesAtMost)
{
    Enable(kTamso);
    const uint32_t tamso = Instance(kTamso);
    vnsim::SetPort(tamso, {{"dport", {{"swPort", 9}, {"script", {{{"status", "0x20000067"}, {"times", 3}}}}}}});
    vnsim::ClearJournal();
    ZELTA_DPORT_RESULT r{};
    uint64_t before = WinGetTickCount64();
    ASSERT_EQ(ZELTA_DiagnosticDPortTestEX(View(kTamso), &r), 0u);
    EXPECT_EQ(Calls("HXRunDportDiagEx"), 4u);
    EXPECT_EQ(WinGetTickCount64() - before, 15000u);
    EXPECT_EQ(r.SwPort, 9);
    EXPECT_EQ(r.HBAOveralTestResult, 0);

    vnsim::SetPort(tamso, {{"dport", {{"script", {{{"status", "0x20000067"}}}}}}});
    vnsim::ClearJournal();
    before = WinGetTickCount64();
    ASSERT_EQ(ZELTA_DiagnosticDPortTestEX(View(kTamso), &r), 0u);
    EXPECT_EQ(Calls("HXRunDportDiagEx"), 10u);
    EXPECT_EQ(WinGetTickCount64() - before, 50000u);
    EXPECT_EQ(r.HBAOveralTestResult, 71);
    EXPECT_NE(r.StopTime[0], '\0');
}

TEST_F(DPort, FailuresBecomeTheOverallResult)
{
    Enable(kTamso);
    const uint32_t tamso = Instance(kTamso);
    const struct {
        json step;
        uint8_t v1, v2;
    } cases[] = {
        {{{"status", "0x20000073"}}, 79, 3},
        {{{"status", "0x20000115"}, {"mbx1", 0x4005}, {"mbx2", 0x47}}, 71, 3},
        {{{"status", "0x20000115"}, {"mbx1", 0x4005}, {"mbx2", 0x99}}, 71, 71},
        {{{"status", "0x2000006F"}}, 71, 3},
        {{{"status", "0x20000001"}}, 71, 71},
    };
    for (const auto& c : cases) {
        vnsim::SetPort(tamso, {{"dport", {{"script", json::array({c.step})}}}});
        ZELTA_DPORT_RESULT r{};
        ASSERT_EQ(ZELTA_DiagnosticDPortTestEX(View(kTamso), &r), 0u) << c.step;
        EXPECT_EQ(r.HBAOveralTestResult, c.v1) << c.step;
        ZELTA_DPORT_RESULT v2{};
        ASSERT_EQ(ZELTA_DiagnosticDPortTestV2(View(kTamso), &v2), 0u) << c.step;
        EXPECT_EQ(v2.HBAOveralTestResult, c.v2) << c.step;
        EXPECT_EQ(unsigned{v2.Mbx1}, c.step.value("mbx1", 0x4005u)) << c.step;
        EXPECT_EQ(unsigned{v2.Mbx2}, c.step.value("mbx2", 0u)) << c.step;
        EXPECT_EQ(v2.SwPort, 0) << c.step;  // nothing copied from a failed test
    }
}

TEST_F(DPort, FcfVlanOfAConvergedPort)
{
    ASSERT_EQ(ZELTA_SetFCFPrimVLANConfig(View(kTorvaFcoe), 1002, 1), 0u);
    std::vector<uint8_t> nvram = Nvram(kTorvaFcoe);
    EXPECT_EQ(nvram[0x86], 0xEA);
    EXPECT_EQ(nvram[0x87], 0x03);
    EXPECT_EQ(nvram[0x82] & 1, 1);
    uint32_t vlan = 0;
    uint8_t selection = 0;
    ASSERT_EQ(ZELTA_GetFCFPrimVLANConfig(View(kTorvaFcoe), &vlan, &selection), 0u);
    EXPECT_EQ(vlan, 1002u);
    EXPECT_EQ(selection, 1u);

    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_SetFCFPrimVLANConfig(View(kTorvaFcoe), 1003, 2), 2012u);
    EXPECT_EQ(ZELTA_SetFCFPrimVLANConfig(View(kTorvaFcoe), 65536, 1), 2012u);
    EXPECT_EQ(Calls("HXUpdateNVRam"), 0u);
    EXPECT_EQ(Nvram(kTorvaFcoe), nvram);
    // Only the selection changes.
    ASSERT_EQ(ZELTA_SetFCFPrimVLANConfig(View(kTorvaFcoe), -1, 0), 0u);
    std::vector<uint8_t> after = Nvram(kTorvaFcoe);
    EXPECT_EQ(after[0x82] & 1, 0);
    EXPECT_EQ(after[0x86], 0xEA);
    EXPECT_EQ(after[0x87], 0x03);

    EXPECT_EQ(ZELTA_GetFCFPrimVLANConfig(View(kTamso), &vlan, &selection), 61u);
    EXPECT_EQ(ZELTA_SetFCFPrimVLANConfig(View(kTamso), 1002, 1), 7u);
    EXPECT_EQ(ZELTA_SetFCFPrimVLANConfig(View(kVport), 1002, 1), 29u);
    ZELTAHXLDevice stranger = *View(kTorvaFcoe);
    stranger.DevicePortProperty.WWPN[7] ^= 0x5A;
    EXPECT_EQ(ZELTA_GetFCFPrimVLANConfig(&stranger, &vlan, &selection), 2u);
    EXPECT_EQ(ZELTA_SetFCFPrimVLANConfig(&stranger, 1002, 1), 2u);
    uint8_t edc[16] = {};
    EXPECT_EQ(ZELTA_GetAdapterEDCSettings(&stranger, edc), 2u);
}

TEST_F(DPort, EdcSwitchesOfTheGlobalNvram)
{
    uint8_t record[16];
    std::memset(record, 0xAA, sizeof record);
    ASSERT_EQ(ZELTA_GetAdapterEDCSettings(View(kEdc), record), 0u);
    EXPECT_EQ(record[8], 1);   // enabled in flash: EDC1
    EXPECT_EQ(record[9], 1);   // EDC2
    EXPECT_EQ(record[12], 1);  // running: EDC1
    EXPECT_EQ(record[13], 0);  // EDC2
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 14, 15})
        EXPECT_EQ(record[i], 0xAA) << i;
    EXPECT_EQ(ZELTA_GetAdapterEDCSettings(View(kEdcSmall), record), 443u);
    EXPECT_EQ(ZELTA_GetAdapterEDCSettings(View(kVport), record), 286u);
    // A region without the signature.
    vnsim::WriteFlashRegion(Instance(kEdc), 0x18, std::vector<uint8_t>(vnsim::ReadFlashRegion(Instance(kEdc), 0x18).size(), 0));
    std::memset(record, 0xAA, sizeof record);
    EXPECT_EQ(ZELTA_GetAdapterEDCSettings(View(kEdc), record), 443u);
    EXPECT_EQ(record[8], 0xAA);
}

// A failure injected at each device call of a write in turn: success only with the value in
// the NVRAM, and the NVRAM stays whole.
void FailEachCall(DPort& test, const char* wwpn, const std::function<uint32_t(int)>& write,
                  const std::function<bool(int)>& written)
{
    vnsim::ClearJournal();
    ASSERT_EQ(write(0), 0u);
    std::vector<std::string> calls;
    for (const auto& e : vnsim::Journal())
        calls.push_back(e.function);
    size_t failures = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        size_t nth = 0;
        for (size_t j = 0; j <= i; ++j)
            nth += calls[j] == calls[i];
        const int attempt = static_cast<int>(i) + 1;
        vnsim::AddFault({{"function", calls[i]}, {"call", nth}, {"times", 1}, {"status", "0x20000001"}});
        const uint32_t result = write(attempt);
        vnsim::ClearFaults();
        if (result == 0)
            EXPECT_TRUE(written(attempt)) << calls[i] << " #" << nth;
        else
            ++failures;
        std::vector<uint8_t> nvram = test.NvramOf(wwpn);
        uint32_t sum = 0;
        for (size_t w = 0; w < nvram.size(); w += 4) {
            uint32_t word;
            std::memcpy(&word, nvram.data() + w, 4);
            sum += word;
        }
        EXPECT_EQ(sum, 0u) << calls[i];
    }
    EXPECT_GT(failures, 0u);
}

TEST_F(DPort, WritesFailAtEachDeviceCall)
{
    FailEachCall(
        *this, kTamso, [&](int n) { return ZELTA_ConfigureAdapterDPortSettings(View(kTamso), n % 2, 0); },
        [&](int n) { return Variable(kTamso, 132) == n % 2; });
    FailEachCall(
        *this, kTorvaFcoe, [&](int n) { return ZELTA_SetFCFPrimVLANConfig(View(kTorvaFcoe), 100 + n, 1); },
        [&](int n) {
            const std::vector<uint8_t> nvram = NvramOf(kTorvaFcoe);
            return nvram[0x86] == 100 + n && nvram[0x87] == 0;
        });
}

}  // namespace
