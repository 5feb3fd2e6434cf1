#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CoreLog.h"
#include "core/Devices.h"
#include "core/Fabric.h"
#include "OSSConsole.h"
#include "core/Targets.h"
#include "port_fixture.hpp"
#include "test_machine.hpp"
#include "vnhxl.h"
#include "vnsim.hpp"

namespace {

using json = nlohmann::json;
using vntest::CaptureConsole;
using vntest::TestMachine;

constexpr const char* kArray = "50:01:4f:00:00:00:00:11";
constexpr const char* kFlash = "50:01:4f:00:00:00:00:22";

using Name = std::vector<uint8_t>;

Name NameOf(const std::string& text)
{
    unsigned b[8] = {};
    std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]);
    return Name(b, b + 8);
}

Name Bytes(const uint8_t* p, size_t n = 8) { return Name(p, p + n); }

json Switches(std::initializer_list<std::pair<int, const char*>> list)
{
    json out = json::array();
    for (const auto& [domain, wwn] : list)
        out.push_back({{"domain", domain}, {"wwn", wwn}});
    return out;
}

// Ports of one adapter in domain 1 (port IDs 0x0101pp), each seeing a secure disk array and a
// secure NVMe array, on a fabric of switches with domains 3, 1 and 2 in name order.
json SanMachine(const char* deviceId = "0xC7A6", int ports = 1)
{
    json adapter = {{"deviceId", deviceId}, {"ssvid", "0xF72A"}, {"ssdid", "0x0240"}, {"serialNumber", 1000},
                    {"ports", json::array()}};
    for (int p = 0; p < ports; ++p) {
        char wwpn[32], wwnn[32], id[16];
        std::snprintf(wwpn, sizeof wwpn, "21:00:00:00:00:00:00:%02x", p);
        std::snprintf(wwnn, sizeof wwnn, "20:00:00:00:00:00:00:%02x", p);
        std::snprintf(id, sizeof id, "0x0101%02x", p);
        adapter["ports"].push_back(
            {{"wwpn", wwpn},
             {"wwnn", wwnn},
             {"portId", id},
             {"targets",
              {{{"wwnn", "50:01:4f:00:00:00:00:10"}, {"wwpn", kArray}, {"portId", "0x02e001"},
                {"security", {{"auth", 2}, {"version", 1}, {"versionTriple", {1, 2, 3}}, {"remoteAuth", 4},
                              {"failures", 1}, {"successes", 7}}},
                {"luns", {{{"lun", 0}}}}},
               {{"type", "nvme"}, {"wwnn", "50:01:4f:00:00:00:00:20"}, {"wwpn", kFlash}, {"portId", "0x03e002"},
                {"security", true}, {"namespaces", {{{"nsid", 1}}}}},
               {{"type", "initiator"}, {"wwnn", "20:00:00:00:c9:00:00:01"}, {"wwpn", "10:00:00:00:c9:00:00:01"},
                {"portId", "0x02e040"}}}}});
    }
    json spec = TestMachine::Minimal();
    spec["adapters"] = json::array({adapter});
    spec["fabric"] = {{"switches", Switches({{3, "10:00:00:00:00:00:00:0a"},
                                             {1, "10:00:00:00:00:00:00:0b"},
                                             {2, "10:00:00:00:00:00:00:0c"}})}};
    return spec;
}

// A port's record as the device enumeration makes it, kept in DeviceList.
HXLDevice* OpenPort(uint32_t instance)
{
    HXLDevice* d = AllocHXLDevice();
    vntest::ReadPortRecord(d, instance);
    EXPECT_EQ(AddDeviceToDeviceList(d), 0u);
    return d;
}

size_t Calls(const std::string& function)
{
    auto names = vnsim::JournalFunctions(function);
    return static_cast<size_t>(std::count(names.begin(), names.end(), function));
}

std::vector<uint32_t> CallSizes(const std::string& function)
{
    std::vector<uint32_t> sizes;
    for (const auto& e : vnsim::Journal())
        if (e.function == function)
            sizes.push_back(e.size);
    return sizes;
}

void ExpectLines(const std::string& log, std::initializer_list<const char*> lines)
{
    for (const char* line : lines)
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

class FabricTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        FreeBeaconTargetList();
        RemoveAllDevicesFromDeviceList();
    }
};

TEST_F(FabricTest, PrincipalFabricNameIsTheSwitchOfTheLowestDomainId)
{
    const Name zero(8, 0);
    struct Case {
        const char* what;
        json switches;
        json behaviour;
        int32_t result;
        Name name;
        size_t elementListRequests;
    } cases[] = {
        {"domains 3, 1, 2 in name order", nullptr, nullptr, 0, NameOf("10:00:00:00:00:00:00:0b"), 1},
        // Listed out of name order: sorted 0a (2), 0b (1), 0c (1); the tie keeps 0b.
        {"equal lowest domains keep the first in name order",
         Switches({{1, "10:00:00:00:00:00:00:0c"}, {2, "10:00:00:00:00:00:00:0a"}, {1, "10:00:00:00:00:00:00:0b"}}),
         nullptr, 0, NameOf("10:00:00:00:00:00:00:0b"), 1},
        {"one switch", Switches({{7, "10:00:00:00:00:00:00:77"}}), nullptr, 0, NameOf("10:00:00:00:00:00:00:77"), 1},
        {"rejected list", nullptr, {{"reject", {{"GIEL", 0x0B}}}}, 0, zero, 1},
        {"old command code answers", nullptr, {{"fail", {"0x0101"}}}, 0, NameOf("10:00:00:00:00:00:00:0b"), 2},
        {"no answer to either code", nullptr, {{"fail", {"GIEL"}}}, -1, zero, 2},
        // Domain IDs that cannot be read never beat one that was.
        {"unreadable domain IDs", nullptr, {{"reject", {{"GDID", 9}}}}, 0, NameOf("10:00:00:00:00:00:00:0a"), 1},
    };
    for (const Case& c : cases) {
        json spec = SanMachine();
        if (!c.switches.is_null())
            spec["fabric"]["switches"] = c.switches;
        TestMachine m(spec);
        HXLDevice* d = OpenPort(0);
        vnsim::SetFabric(c.behaviour);
        vnsim::ClearJournal();
        uint8_t name[8];
        std::memset(name, 0xEE, sizeof name);
        EXPECT_EQ(CoreGetPrincipalFabricWWN(d, name, sizeof name), c.result) << c.what;
        EXPECT_EQ(Bytes(name), c.name) << c.what;
        size_t lists = 0;
        for (const auto& e : vnsim::Journal())
            lists += e.function == "HXSendCTPassThru" && e.size == 16;
        EXPECT_EQ(lists, c.elementListRequests) << c.what;
        RemoveAllDevicesFromDeviceList();
    }
}

TEST_F(FabricTest, ElementCountIsBoundedByTheReply)
{
    TestMachine m(SanMachine());
    HXLDevice* d = OpenPort(0);
    // A reply that claims far more elements than its 56 bytes hold.
    const uint32_t size = 20 + 3 * 12;
    std::vector<uint8_t> bytes(size, 0);
    bytes[8] = 0x80, bytes[9] = 0x02;
    bytes[16] = bytes[17] = bytes[18] = bytes[19] = 0xFF;
    const Name names[] = {NameOf("10:00:00:00:00:00:00:0c"), NameOf("10:00:00:00:00:00:00:0b"),
                          NameOf("10:00:00:00:00:00:00:0a")};
    for (int i = 0; i < 3; ++i)
        std::memcpy(bytes.data() + 20 + i * 12, names[i].data(), 8);
    auto* reply = reinterpret_cast<CtElementListReply*>(bytes.data());
    EXPECT_EQ(CtElementCount(reply, size), 3u);
    EXPECT_EQ(CtElementCount(reply, size - 1), 2u);
    EXPECT_EQ(CtElementCount(reply, 19), 0u);
    uint8_t name[8];
    CorePickPrincipalFabricWWN(d, reply, size, name);
    EXPECT_EQ(Bytes(name), names[1]);
    EXPECT_EQ(Calls("HXSendCTPassThru"), 3u);
}

TEST_F(FabricTest, AdjacentFabricNameIsTheFabricPortOfTheOwnPortId)
{
    const Name zero(8, 0);
    TestMachine m(SanMachine());
    HXLDevice* d = OpenPort(0);
    const Name attached = Bytes(d->DevicePortProperty.AdjacentFabricName);
    ASSERT_NE(attached, zero);
    struct Case {
        json behaviour;
        int32_t result;
        Name name;
    } cases[] = {
        {nullptr, 0, attached},
        {{{"reject", {{"GFPN_ID", 9}}}}, 0, zero},
        {{{"fail", {"GFPN_ID"}}}, -1, zero},
    };
    for (const Case& c : cases) {
        vnsim::SetFabric(c.behaviour);
        uint8_t name[8];
        std::memset(name, 0xEE, sizeof name);
        EXPECT_EQ(CoreGetAdjacentFabricWWN(d, name, sizeof name), c.result) << c.behaviour;
        EXPECT_EQ(Bytes(name), c.name) << c.behaviour;
    }
    // A smaller buffer is never written past.
    vnsim::SetFabric(nullptr);
    uint8_t small[5] = {};
    EXPECT_EQ(CoreGetAdjacentFabricWWN(d, small, sizeof small), 0);
    EXPECT_EQ(Bytes(small, 5), Name(attached.begin(), attached.begin() + 5));
}

TEST_F(FabricTest, MaintenanceModeRefusesEveryPortQuery)
{
    TestMachine m(SanMachine());
    HXLDevice* d = OpenPort(0);
    vnsim::SetMaintenance(0, true);
    vnsim::ClearJournal();
    uint8_t name[8] = {};
    FwPrivateStats stats{};
    uint8_t* table = nullptr;
    EXPECT_EQ(CoreGetPrincipalFabricWWN(d, name, sizeof name), -24);
    EXPECT_EQ(CoreGetAdjacentFabricWWN(d, name, sizeof name), -24);
    EXPECT_EQ(CoreGetAdapterFwPrivateStatsData(d, &stats), -24);
    EXPECT_EQ(CoreGetRemotePortInfo(d, &table), -24);
    EXPECT_EQ(RetrieveRemotePortInfoForTargets(d), -24);
    EXPECT_EQ(table, nullptr);
    // A missing name or port is refused before the port is looked at.
    EXPECT_EQ(CoreGetPrincipalFabricWWN(d, nullptr, sizeof name), -1);
    EXPECT_EQ(CoreGetAdjacentFabricWWN(d, nullptr, sizeof name), -1);
    EXPECT_EQ(CoreGetPrincipalFabricWWN(nullptr, name, sizeof name), -1);
    EXPECT_EQ(CoreGetAdjacentFabricWWN(nullptr, name, sizeof name), -1);
    EXPECT_EQ(Calls("HXSendCTPassThru") + Calls("HXGetPrivStats") + Calls("HXGetRemotePortInfo"), 0u);
}

TEST_F(FabricTest, UpdateFabricNamesWritesEveryPortsProperty)
{
    TestMachine m(SanMachine("0xC7A6", 2));
    HXLDevice* ports[] = {OpenPort(0), OpenPort(1)};
    for (HXLDevice* d : ports) {
        std::memset(d->DevicePortProperty.PrincipalFabricName, 0, 8);
        std::memset(d->DevicePortProperty.AdjacentFabricName, 0, 8);
    }
    EXPECT_EQ(CoreUpdateFabricWWN(), 0);
    for (HXLDevice* d : ports) {
        HXLPortProperty fresh{};
        ASSERT_EQ(HXGetHbaDevicePortProperty(d->DeviceHandle, 0, &fresh), 0u);
        EXPECT_EQ(Bytes(d->DevicePortProperty.PrincipalFabricName), NameOf("10:00:00:00:00:00:00:0b"));
        EXPECT_EQ(Bytes(d->DevicePortProperty.AdjacentFabricName), Bytes(fresh.AdjacentFabricName));
    }
    // A failed exchange leaves the names the ports had.
    vnsim::SetFabric({{"fail", {"GIEL", "GFPN_ID"}}});
    std::memset(ports[0]->DevicePortProperty.PrincipalFabricName, 0x11, 8);
    EXPECT_EQ(CoreUpdateFabricWWN(), -1);
    EXPECT_EQ(Bytes(ports[0]->DevicePortProperty.PrincipalFabricName), Name(8, 0x11));
}

TEST_F(FabricTest, PrivateStatisticsCopyTheFirstWordsOnNewerChips)
{
    struct Case {
        const char* deviceId;
        bool fault;
        int32_t result;
        size_t queries;
    } cases[] = {
        {"0xC7A6", false, 0, 1},
        {"0xC726", false, 0, 1},
        {"0xB766", false, -1, 0},  // chip type 21
        {"0xC398", false, -1, 0},  // chip type 10
        {"0xC726", true, -1, 1},
    };
    for (const Case& c : cases) {
        json spec = SanMachine(c.deviceId);
        spec["adapters"][0]["ports"][0]["privStats"] = {{"fecCorrected", 12}, {"fecUncorrected", 3}, {"0", 5},
                                                        {"61", 8}, {"62", 99}};
        TestMachine m(spec);
        HXLDevice* d = OpenPort(0);
        if (c.fault)
            vnsim::AddFault({{"function", "HXGetPrivStats"}, {"status", "0x20000001"}});
        vnsim::ClearJournal();
        FwPrivateStats stats;
        std::memset(&stats, 0xAB, sizeof stats);
        EXPECT_EQ(CoreGetAdapterFwPrivateStatsData(d, &stats), c.result) << c.deviceId;
        EXPECT_EQ(Calls("HXGetPrivStats"), c.queries) << c.deviceId;
        if (c.result == 0) {
            EXPECT_EQ(stats.Words[0], 5u);
            EXPECT_EQ(stats.Words[HX_PRIV_FEC_CORRECTED], 12u);
            EXPECT_EQ(stats.Words[HX_PRIV_FEC_UNCORRECTED], 3u);
            EXPECT_EQ(stats.Words[61], 8u);
            EXPECT_EQ(stats.Words[1], 0u);
        }
        EXPECT_EQ(CoreGetAdapterFwPrivateStatsData(d, nullptr), -1);
        RemoveAllDevicesFromDeviceList();
    }
    EXPECT_EQ(CoreGetAdapterFwPrivateStatsData(nullptr, nullptr), -1);
}

TEST_F(FabricTest, SecurePortTableIsFetchedInTwoCallsOnlyOnTuro)
{
    TestMachine m(SanMachine());
    HXLDevice* d = OpenPort(0);
    vnsim::ClearJournal();
    uint8_t* table = nullptr;
    std::string log = CaptureConsole([&] { ASSERT_EQ(CoreGetSecurePortInfo(d, &table), 0); });
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(CallSizes("HXGetSecurePortInfo"), (std::vector<uint32_t>{33, 177}));
    ASSERT_EQ(table[0], 2);
    HXLSecurePortEntry first;
    std::memcpy(&first, table + 33, sizeof first);
    EXPECT_EQ(Bytes(first.PortName), NameOf(kArray));
    EXPECT_EQ(Bytes(first.PortId, 3), (Name{0x02, 0xe0, 0x01}));
    CoreFree(table);
    ExpectLines(log, {"CorePrintSecurePortInfo: Secure Port (0):", "CorePrintSecurePortInfo: Remote Type: Target",
                      "CorePrintSecurePortInfo: Remote State: Good", "CorePrintSecurePortInfo: Auth State: Needed",
                      "CorePrintSecurePortInfo: Version: 1", "CorePrintSecurePortInfo: Version: 1:2:3",
                      "CorePrintSecurePortInfo: Secure Port (1):"});
}

TEST_F(FabricTest, SecurePortQueryGivesUpOnACountThatNeverFits)
{
    TestMachine m(SanMachine());
    HXLDevice* d = OpenPort(0);
    vnsim::AddFault({{"function", "HXGetSecurePortInfo"}, {"status", "0x20000072"}});
    vnsim::ClearJournal();
    uint8_t* table = reinterpret_cast<uint8_t*>(d);
    EXPECT_EQ(CoreGetSecurePortInfo(d, &table), -1);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(Calls("HXGetSecurePortInfo"), 5u);
}

TEST_F(FabricTest, SecurityTablesAreAskedOnlyOfTuroPorts)
{
    struct Case {
        const char* deviceId;
        bool chipPropertyFails;
        int32_t secure;
        size_t secureQueries;
        int32_t remote;
    } cases[] = {
        {"0xC7A6", false, 0, 2, 0},
        {"0xC726", false, -1, 0, -1},
        {"0xC398", false, -1, 0, -1},
        // An unreadable chip property does not stop the query; the adapter itself refuses it.
        {"0xC726", true, -1, 1, -1},
    };
    for (const Case& c : cases) {
        TestMachine m(SanMachine(c.deviceId));
        HXLDevice* d = OpenPort(0);
        if (c.chipPropertyFails)
            vnsim::AddFault({{"function", "HXGetHbaDeviceChipProperty"}, {"status", "0x20000001"}});
        vnsim::ClearJournal();
        std::string log = CaptureConsole([&] { EXPECT_EQ(RetrieveSecureInfoForTargets(d), c.secure) << c.deviceId; });
        EXPECT_EQ(Calls("HXGetSecurePortInfo"), c.secureQueries) << c.deviceId;
        EXPECT_EQ(log.find("Unsupported chip ID") != std::string::npos, c.secureQueries == 0) << log;
        vnsim::ClearJournal();
        EXPECT_EQ(RetrieveRemotePortInfoForTargets(d), c.remote) << c.deviceId;
        RemoveAllDevicesFromDeviceList();
    }
}

TEST_F(FabricTest, RemotePortTableIsReadAtOnceAndLogged)
{
    TestMachine m(SanMachine());
    HXLDevice* d = OpenPort(0);
    vnsim::ClearJournal();
    uint8_t* table = nullptr;
    std::string log = CaptureConsole([&] { ASSERT_EQ(CoreGetRemotePortInfo(d, &table), 0); });
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(CallSizes("HXGetRemotePortInfo"), (std::vector<uint32_t>{32 + 512 * 64}));
    HXLRemotePortHeader head;
    std::memcpy(&head, table, sizeof head);
    EXPECT_EQ(+head.Count, 3);
    CoreFree(table);
    ExpectLines(log, {"CoreGetRemotePortInfo: DataSize=32800", "CorePrintRemotePortInfo: Target",
                      "CorePrintRemotePortInfo: Initiator", "CorePrintRemotePortInfo: Port State: Online",
                      "CorePrintRemotePortInfo: Auth State: Complete", "CorePrintRemotePortInfo: Auth State: N/A"});
    // A driver without the table.
    RemoveAllDevicesFromDeviceList();
    json spec = SanMachine();
    spec["adapters"][0]["extAttributes"] = 0;
    TestMachine other(spec);
    HXLDevice* o = OpenPort(0);
    EXPECT_EQ(CoreGetRemotePortInfo(o, &table), -1);
    EXPECT_EQ(table, nullptr);
}

TEST_F(FabricTest, DeviceInitializationStoresEachTargetsOwnTableEntry)
{
    struct Case {
        const char* what;
        json extAttributes;
        bool secure;  // else remote-port information
    } cases[] = {
        {"driver with remote-port information", nullptr, false},
        {"driver without it", 0, true},
    };
    for (const Case& c : cases) {
        json spec = SanMachine();
        if (!c.extAttributes.is_null())
            spec["adapters"][0]["extAttributes"] = c.extAttributes;
        TestMachine m(spec);
        ASSERT_EQ(CoreInitializeDevices(), 0u);
        HXLDevice* d = GetDeviceList()->First;
        ASSERT_NE(d, nullptr);
        TargetRecord* array = FindDiscTargetByWWPN(d, NameOf(kArray).data());
        TargetRecord* flash = FindDiscTargetByWWPN(d, NameOf(kFlash).data());
        ASSERT_NE(array, nullptr) << c.what;
        ASSERT_NE(flash, nullptr) << c.what;
        for (TargetRecord* t : {array, flash}) {
            const Name name = Bytes(t->DiscTargetProperty.PortName);
            if (c.secure) {
                HXLSecurePortEntry e;
                std::memcpy(&e, t->SecurePortInfo, sizeof e);
                EXPECT_EQ(Bytes(e.PortName), name) << c.what;
                EXPECT_EQ(Bytes(e.PortId, 3), Bytes(t->DiscTargetProperty.PortId, 3)) << c.what;
                EXPECT_EQ(Bytes(t->RemotePortInfo, 64), Name(64, 0)) << c.what;
            } else {
                HXLRemotePortEntry e;
                std::memcpy(&e, t->RemotePortInfo, sizeof e);
                EXPECT_EQ(Bytes(e.PortName), name) << c.what;
                EXPECT_EQ(Bytes(e.PortId, 3), Bytes(t->DiscTargetProperty.PortId, 3)) << c.what;
                EXPECT_EQ(Bytes(t->SecurePortInfo, 72), Name(72, 0)) << c.what;
            }
        }
        HXLRemotePortEntry remote;
        std::memcpy(&remote, array->RemotePortInfo, sizeof remote);
        EXPECT_EQ(+remote.AuthSuccesses, c.secure ? 0u : 7u);
        // The same port name at another port ID is another remote port.
        array->DiscTargetProperty.PortId[2] = 0x77;
        std::memset(array->SecurePortInfo, 0, 72);
        std::memset(array->RemotePortInfo, 0, 64);
        EXPECT_EQ(c.secure ? RetrieveSecureInfoForTargets(d) : RetrieveRemotePortInfoForTargets(d), 0);
        EXPECT_EQ(Bytes(array->SecurePortInfo, 72), Name(72, 0)) << c.what;
        EXPECT_EQ(Bytes(array->RemotePortInfo, 64), Name(64, 0)) << c.what;
        RemoveAllDevicesFromDeviceList();
    }
}

TEST_F(FabricTest, TargetSpeedRequestList)
{
    TestMachine m(SanMachine("0xC7A6", 2));
    HXLDevice* a = OpenPort(0);
    HXLDevice* b = OpenPort(1);
    const Name target = NameOf(kArray);
    const uint8_t targetId[3] = {0x02, 0xe0, 0x01};
    ASSERT_EQ(AddTargetToBeaconTargetList(a, target.data(), "10", 1, 0), 0u);
    ASSERT_EQ(AddTargetToBeaconTargetList(b, target.data(), "20", 2, 0), 0u);
    ASSERT_EQ(AddTargetToBeaconTargetList(nullptr, targetId, "123456789", 3, 1), 0u);

    std::vector<TargetSpeedEntry*> entries;
    for (TargetSpeedEntry* e = GetBeaconTargetList(); e != nullptr; e = e->Next)
        entries.push_back(e);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(Bytes(entries[0]->PortWWPN), Bytes(a->DevicePortProperty.WWPN));
    EXPECT_EQ(Bytes(entries[1]->PortWWNN), Bytes(b->DeviceNodeProperty.WWNN));
    EXPECT_EQ(Bytes(entries[1]->PortId, 3), Bytes(b->DevicePortProperty.PortId, 3));
    EXPECT_EQ(Bytes(entries[2]->PortWWPN), Name(8, 0));
    EXPECT_EQ(Bytes(entries[2]->TargetPortName), (Name{0x02, 0xe0, 0x01, 0, 0, 0, 0, 0}));
    EXPECT_EQ(+entries[2]->ByPortId, 1u);
    EXPECT_STREQ(entries[2]->RequestText, "1234567");
    EXPECT_EQ(+entries[2]->SpeedValue, 0x1234567u);
    EXPECT_EQ(+entries[1]->SpeedValue, 0x20u);
    EXPECT_EQ(+entries[1]->EntryIndex, 2);

    // The first entry of any port answers for a target both ports asked for.
    EXPECT_EQ(FindTargetInBeaconList(b, target.data()), entries[0]);
    EXPECT_EQ(FindTargetInBeaconList(b, NameOf(kFlash).data()), nullptr);
    // An update names the port's own entry, or the first one without a port.
    UpdateEntryInBeaconTargetList(b, target.data(), "40");
    EXPECT_EQ(+entries[0]->SpeedValue, 0x10u);
    EXPECT_EQ(+entries[1]->SpeedValue, 0x40u);
    UpdateEntryInBeaconTargetList(nullptr, target.data(), "abcdefghij");
    EXPECT_STREQ(entries[0]->RequestText, "abcdefg");
    EXPECT_STREQ(entries[1]->RequestText, "40");

    FreeBeaconTargetList();
    EXPECT_EQ(GetBeaconTargetList(), nullptr);
    EXPECT_EQ(FindTargetInBeaconList(a, target.data()), nullptr);
    ASSERT_EQ(AddTargetToBeaconTargetList(a, target.data(), "8", 4, 0), 0u);
    EXPECT_EQ(+GetBeaconTargetList()->EntryIndex, 4);
    FreePersistentIdList();
    EXPECT_EQ(GetPersistentIdList(), nullptr);
}

}  // namespace
