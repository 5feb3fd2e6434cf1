#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <tuple>

#include "CoreLog.h"
#include "KCLIUtils.h"
#include "Preferences.h"
#include "UserVsan.h"
#include "core/AdapterList.h"
#include "core/Devices.h"
#include "core/Targets.h"
#include "test_machine.hpp"
#include "vnsim.hpp"

namespace {

using json = nlohmann::json;

json Port(const std::string& tail, int function)
{
    return {{"wwnn", "20:00:00:00:c9:" + tail}, {"wwpn", "21:00:00:00:c9:" + tail}, {"portId", "0x010100"},
            {"state", "online"}, {"speed", 32}, {"pciFunction", function}};
}

json Adapter(const std::string& deviceId, const std::string& serialText, std::vector<json> ports,
             const std::string& ssdid = "0x02E1")
{
    return {{"deviceId", deviceId}, {"ssvid", "0xF72A"}, {"ssdid", ssdid}, {"model", "VN2772-32G"},
            {"serialNumber", 4242}, {"serialText", serialText}, {"firmware", "9.12.01"}, {"driver", "9.4.6.20"},
            {"ports", ports}};
}

json Machine(std::vector<json> adapters)
{
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = adapters;
    return spec;
}

struct Listed {
    uint32_t instance;
    uint32_t port;
    std::string serial;
    bool operator==(const Listed&) const = default;
};

std::vector<Listed> AdapterList()
{
    std::vector<Listed> out;
    for (const KCLIAdapterEntry* e = GetKCLIAdapterList()->First; e != nullptr; e = e->Next)
        out.push_back({e->Instance, e->PhysicalPortNumber, e->SerialNumber});
    return out;
}

std::vector<uint32_t> MyDevices()
{
    std::vector<uint32_t> out;
    for (const HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
        out.push_back(d->DeviceNumber);
    return out;
}

class AdapterListTest : public ::testing::Test {
protected:
    void Build(const json& spec, const std::string& preferences = "")
    {
        machine_ = std::make_unique<vntest::TestMachine>(spec);
        if (!preferences.empty())
            std::ofstream(machine_->dir() / "kfcli_cna_provider.properties") << preferences;
        SetDataDirectory(machine_->dir().c_str(), static_cast<int32_t>(machine_->dir().string().size()));
        SetPreferenceFilePath();
        InitDeviceList();
        CoreInitializeDevices();
        BuildKCLIDevices();
    }
    void TearDown() override
    {
        FreeMyDeviceList(1);
        RemoveAllDevicesFromDeviceList();
    }
    std::unique_ptr<vntest::TestMachine> machine_;
};

TEST_F(AdapterListTest, PortsAreNumberedByPciFunctionAndListedBySerial)
{
    Build(Machine({Adapter("0xC726", "SERB", {Port("aa:00:01", 0), Port("aa:00:02", 1)}),
                   Adapter("0xC726", "SERA", {Port("bb:00:01", 1)})}));
    EXPECT_EQ(AdapterList(), (std::vector<Listed>{{2, 0, "SERA"}, {0, 1, "SERB"}, {1, 2, "SERB"}}));
    EXPECT_EQ(MyDevices(), (std::vector<uint32_t>{2, 0, 1}));
    EXPECT_EQ(GetKCLIAdapterList()->Count, 3u);
    EXPECT_EQ(GetMyDeviceList()->Count, 3u);
    EXPECT_EQ(IsMultiPortAdapter(GetMyDeviceList()->Last), 1u);
    EXPECT_EQ(GetAdapterPortCount(GetMyDeviceList()->First), 1u);
}

// The counts come from the lists as they are: a rebuild with other ports gives the new counts,
// and a copy of a record counts the ports of its serial number.
TEST_F(AdapterListTest, PortCountsFollowTheRebuiltLists)
{
    Build(Machine({Adapter("0xC726", "SERB", {Port("aa:00:01", 0), Port("aa:00:02", 1)}),
                   Adapter("0xC726", "SERA", {Port("bb:00:01", 1)})}));
    EXPECT_EQ(GetAdapterPortCount(GetMyDeviceList()->Last), 2u);
    EXPECT_EQ(GetAdapterPortCount(GetMyDeviceList()->First), 1u);
    EXPECT_EQ(IsMultiPortAdapter(GetMyDeviceList()->First), 0u);
    HXLDevice copy = *GetMyDeviceList()->Last;
    EXPECT_EQ(GetAdapterPortCount(&copy), 2u);
    EXPECT_EQ(GetAdapterPortCount(nullptr), 0u);

    FreeMyDeviceList(1);
    RemoveAllDevicesFromDeviceList();
    Build(Machine({Adapter("0xC726", "SERA", {Port("bb:00:01", 0), Port("bb:00:02", 1), Port("bb:00:03", 2)})}));
    for (const HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next) {
        EXPECT_EQ(GetAdapterPortCount(d), 3u);
        EXPECT_EQ(IsMultiPortAdapter(d), 1u);
    }
}

// Adapters whose serial number cannot be told all read "N/A": each one's ports are still
// counted apart, by their PCI device.
TEST_F(AdapterListTest, AdaptersWithoutSerialNumbersAreCountedApart)
{
    json two = Adapter("0xC726", "N/A", {Port("aa:00:01", 0), Port("aa:00:02", 1)});
    json one = Adapter("0xC726", "N/A", {Port("bb:00:01", 0)});
    two["serialNumber"] = 1001;
    one["serialNumber"] = 1002;
    Build(Machine({two, one}));
    ASSERT_EQ(GetMyDeviceList()->Count, 3u);
    std::vector<HXLDevice*> ports;
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next) {
        char serial[32];
        GetDeviceSerialNo(d, serial);
        ASSERT_STREQ(serial, "N/A");
        ports.push_back(d);
    }
    for (const bool logged : {false, true}) {  // the kept counts and the walk a log file sees
        if (logged)
            std::snprintf(DebugLogFilePath, sizeof DebugLogFilePath, "%s",
                          (machine_->dir() / "counts.log").string().c_str());
        for (HXLDevice* d : ports) {
            const bool onTwo = d->DevicePortProperty.WWPN[5] == 0xaa;
            EXPECT_EQ(GetAdapterPortCount(d), onTwo ? 2u : 1u) << logged;
            EXPECT_EQ(IsMultiPortAdapter(d), onTwo ? 1u : 0u) << logged;
            for (HXLDevice* other : ports)
                EXPECT_EQ(IsSameAdapter(d, other, SerialCase::Exact),
                          onTwo == (other->DevicePortProperty.WWPN[5] == 0xaa));
        }
        // A copy of a record is still on its adapter.
        HXLDevice copy = *ports.back();
        EXPECT_EQ(GetAdapterPortCount(&copy), GetAdapterPortCount(ports.back())) << logged;
    }
    DebugLogFilePath[0] = '\0';
}

// A refreshed node property goes to the other ports of its own adapter only, also when no
// serial number can be told.
TEST_F(AdapterListTest, RefreshedVersionsStayOnTheAdapterWithoutASerialNumber)
{
    json a = Adapter("0xC726", "N/A", {Port("aa:00:01", 0), Port("aa:00:02", 1)});
    json b = Adapter("0xC726", "N/A", {Port("bb:00:01", 0), Port("bb:00:02", 1)});
    a["serialNumber"] = 1001;
    b["serialNumber"] = 1002;
    Build(Machine({a, b}));
    HXLDevice* first = nullptr;
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next) {
        d->DeviceNodeProperty.FirmwareVersion[0] = 'X';
        if (d->DevicePortProperty.WWPN[5] == 0xaa && d->DevicePortProperty.WWPN[7] == 1)
            first = d;
    }
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->DeviceChipProperty.PortNumber, 1);
    ASSERT_EQ(UpdateHBADeviceNodeProperty(first), 0u);
    for (const HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
        EXPECT_EQ(d->DeviceNodeProperty.FirmwareVersion[0] == 'X', d->DevicePortProperty.WWPN[5] == 0xbb)
            << static_cast<int>(d->DevicePortProperty.WWPN[7]);
}

TEST_F(AdapterListTest, PortWithoutNamesIsLeftOut)
{
    json zero = Port("00:00:00", 1);
    zero["wwnn"] = "00:00:00:00:00:00:00:00";
    zero["wwpn"] = "00:00:00:00:00:00:00:00";
    Build(Machine({Adapter("0xC726", "SERA", {Port("aa:00:01", 0), zero})}));
    EXPECT_EQ(MyDevices(), (std::vector<uint32_t>{0}));
    EXPECT_EQ(GetKCLIAdapterList()->Count, 1u);
}

TEST_F(AdapterListTest, OldChipsAreLeftOutWhenThePreferenceSaysSo)
{
    Build(Machine({Adapter("0xC953", "SERA", {Port("aa:00:01", 0)}), Adapter("0xC726", "SERB", {Port("bb:00:01", 0)})}),
          "node.hba.vnac5xx.support.disable=1\n");
    EXPECT_EQ(MyDevices(), (std::vector<uint32_t>{1}));
}

TEST_F(AdapterListTest, SubsystemListEnablesAndDescribes)
{
    Build(Machine({Adapter("0xC726", "SERA", {Port("aa:00:01", 0)})}));
    EXPECT_EQ(GetKCLIAdapterList()->First->Enable, 0u);
    EXPECT_STREQ(GetKCLIAdapterList()->First->Description, "");

    std::ofstream(machine_->dir() / "adapters_cna_provider.properties")
        << "0x02E1,0xF72A,C726,Vantor 32Gb 2-port HBA,TRUE\n";
    FreeMyDeviceList(1);
    BuildKCLIDevices();
    const KCLIAdapterEntry* e = GetKCLIAdapterList()->First;
    EXPECT_EQ(e->Enable, 1u);
    EXPECT_STREQ(e->Description, "Vantor 32Gb 2-port HBA");
    uint16_t chip = 0;
    EXPECT_EQ(isAdapterSupported(GetMyDeviceList()->First, &chip), 1u);
    EXPECT_EQ(chip, 25);
}

TEST_F(AdapterListTest, DefaultMachineListsEveryPort)
{
    Build(vntest::TestMachine::Default());
    EXPECT_EQ(GetMyDeviceList()->Count, 7u);
    EXPECT_EQ(GetKCLIAdapterList()->Count, 7u);
    std::vector<std::string> serials;
    for (const KCLIAdapterEntry* e = GetKCLIAdapterList()->First; e != nullptr; e = e->Next)
        serials.push_back(e->SerialNumber);
    EXPECT_TRUE(std::is_sorted(serials.begin(), serials.end()));
    for (const KCLIAdapterEntry* e = GetKCLIAdapterList()->First; e != nullptr; e = e->Next) {
        // Converged FCoE functions carry their MAC address instead of a state text.
        if (e->Interface == 4)
            EXPECT_NE(e->ENodeMac[0] | e->ENodeMac[5], 0) << e->SerialNumber;
        else
            EXPECT_STREQ(e->PortStatus, "Online") << e->SerialNumber;
    }
}

// One build over a port with a virtual port and an NRV4 target, a ZYR adapter and a non-ZYR one
// with 31-character models, and an FCoE function the driver reports with interface type 4.
TEST_F(AdapterListTest, EachEntryAsTheBuildLeavesIt)
{
    const std::string longModel = "VN2772-32G-ABCDEFGHIJKLMNOPQRST";  // 31 characters
    json withVport = Port("aa:00:01", 0);
    withVport["npivVersion"] = 2;
    withVport["vports"] = json::array({{{"wwpn", "21:05:00:00:c9:aa:00:01"}, {"wwnn", "20:05:00:00:c9:aa:00:01"},
                                        {"vpIndex", 1}, {"fcId", "0x010101"}, {"virtualName", "VantorVirtualPort-1"},
                                        {"vfid", 5}, {"sanPriority", 3}}});
    withVport["targets"] = json::array(
        {{{"wwpn", "50:00:00:00:00:00:4e:01"}, {"product", "NRV4_ARRAY"}, {"foData", 7},
          {"luns", json::array({{{"lun", 0}, {"foData", 1}}, {{"lun", 1}, {"foData", 1}}})}},
         {{"wwpn", "50:00:00:00:00:00:4e:02"}, {"product", "Array"}, {"foData", 7},
          {"luns", json::array({{{"lun", 0}, {"foData", 1}}})}}});
    json plain = Adapter("0xC726", "SERA", {withVport});
    plain["model"] = longModel;
    json zyr = Adapter("0xC726", "SERB", {Port("bb:00:01", 0)}, "0x0106");
    zyr["model"] = longModel;
    json fcoe = Port("cc:00:01", 0);
    fcoe["interface"] = 4;
    json converged = Adapter("0xB766", "SERC", {fcoe}, "0x0211");
    Build(Machine({plain, zyr, converged}), "node.hba.virtual.vf.enable=1\n");

    struct Row {
        const char* wwpn;
        std::string model;
        uint16_t interface;
        uint16_t qosEnable, qosLock;
    };
    const Row rows[] = {
        {"21000000c9aa0001", longModel, 1, 0, 0},
        {"21050000c9aa0001", longModel, 3, 1, 0},  // enabled and unlocked without alias settings
        {"21000000c9bb0001", longModel.substr(0, 29) + "-S", 1, 0, 0},
        {"21000000c9cc0001", "VN2772-32G", 4, 0, 0},
    };
    std::vector<std::string> listed;
    for (const KCLIAdapterEntry* e = GetKCLIAdapterList()->First; e != nullptr; e = e->Next)
        listed.push_back(e->WWPNText);
    EXPECT_EQ(listed.size(), std::size(rows));
    for (const Row& r : rows) {
        const KCLIAdapterEntry* e = GetKCLIAdapterList()->First;
        while (e != nullptr && std::strcmp(e->WWPNText, r.wwpn) != 0)
            e = e->Next;
        ASSERT_NE(e, nullptr) << r.wwpn;
        EXPECT_EQ(e->Model, r.model) << r.wwpn;
        EXPECT_EQ(e->Interface, r.interface) << r.wwpn;
        EXPECT_EQ(e->QoSSettingEnable, r.qosEnable) << r.wwpn;
        EXPECT_EQ(e->QoSSettingLock, r.qosLock) << r.wwpn;
        uint8_t wwpn[8];
        ASSERT_EQ(WWNatoi(r.wwpn, wwpn), 0) << r.wwpn;
        const HXLDevice* mine = FindMyDeviceByWWPN(wwpn);
        ASSERT_NE(mine, nullptr) << r.wwpn;
        EXPECT_EQ(std::memcmp(mine->DevicePortProperty.WWPN, wwpn, 8), 0);
    }
    const uint8_t unknown[8] = {0x21, 0, 0, 0, 0, 0, 0, 0x99};
    EXPECT_EQ(FindMyDeviceByWWPN(unknown), nullptr);
    EXPECT_EQ(FindMyDeviceByWWPN(nullptr), nullptr);

    // The NRV4 target gets target byte 12 and no failover LUN data; the other keeps its data.
    const HXLDevice* port = GetDeviceList()->First;
    std::vector<std::tuple<std::string, int, std::vector<int>>> targets;
    for (const TargetRecord* t = port->TargetHead; t != nullptr; t = t->Next) {
        std::vector<int> luns;
        for (const LunRecord* l = t->LunList.Head; l != nullptr; l = l->Next)
            luns.push_back(l->LunFoData);
        targets.emplace_back(std::string(t->TargetProductId, 4), t->TargetDataByte, luns);
    }
    using T = std::tuple<std::string, int, std::vector<int>>;
    EXPECT_EQ(targets, (std::vector<T>{T{"NRV4", 12, {0, 0}}, T{"Arra", 7, {1}}}));

    // The virtual port's vSAN, with its SAN priority and the virtual port bound to it.
    ASSERT_EQ(GetTotalvSANCount(), 1u);
    const UserVSANEntry* vsan = GetUserVSANList();
    EXPECT_EQ(vsan->VsanId, 5);
    EXPECT_EQ(vsan->QoS, 3u);
    EXPECT_EQ(vsan->VPortIds[0], 1);
    EXPECT_EQ(vsan->VPortIds[1], -1);

    // Without the preference no vSAN is listed.
    std::ofstream(machine_->dir() / "kfcli_cna_provider.properties") << "node.hba.virtual.vf.enable=0\n";
    FreeMyDeviceList(1);
    BuildKCLIDevices();
    EXPECT_EQ(GetTotalvSANCount(), 0u);
}

TEST(AdapterEntrySort, OrderOfTwoEntries)
{
    auto entry = [](uint16_t device, uint8_t last, uint32_t instance, uint16_t interface) {
        KCLIAdapterEntry e{};
        e.DeviceId = device;
        e.WWPN[0] = 0x21;
        e.WWPN[7] = last;
        e.Instance = instance;
        e.Interface = interface;
        return e;
    };
    struct Case {
        KCLIAdapterEntry a, b;
        int sign;
    };
    const Case cases[] = {
        {entry(0xC726, 1, 0, 1), entry(0xC726, 2, 1, 1), -1},
        {entry(0xC726, 2, 0, 1), entry(0xC726, 1, 1, 1), 1},
        {entry(0xB766, 1, 0, 1), entry(0xB766, 2, 1, 1), 1},   // converged family: reversed
        {entry(0xB793, 1, 0, 1), entry(0xB796, 2, 1, 1), 1},   // the other converged family
        {entry(0xB766, 1, 0, 1), entry(0xC726, 2, 1, 1), -1},  // mixed families: plain order
        {entry(0xC726, 9, 3, 3), entry(0xC726, 1, 1, 1), 1},   // virtual port after: by instance
        {entry(0xC726, 9, 1, 3), entry(0xC726, 1, 3, 1), -1},
        {entry(0xC726, 1, 1, 1), entry(0xC726, 9, 3, 3), 1},   // b virtual: reversed instance order
        {entry(0xC726, 1, 3, 1), entry(0xC726, 9, 3, 3), 0},
    };
    for (const Case& c : cases) {
        int result = FindLocationInAdapterEntryList(&c.a, &c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << std::hex << c.a.DeviceId << " " << +c.a.WWPN[7];
    }
}

TEST(AdapterListOps, DuplicateInsertChangesNothing)
{
    vntest::TestMachine machine;
    InitAdapterList();
    KCLIAdapterEntry* a = AllocKCLIAdapterEntry();
    a->WWPN[7] = 1;
    KCLIAdapterEntry* again = AllocKCLIAdapterEntry();
    again->WWPN[7] = 1;
    EXPECT_EQ(AddAdapterToAdapterList(a), 0u);
    EXPECT_EQ(AddAdapterToAdapterList(again), 0xFFFFFFFFu);
    EXPECT_EQ(AddNewAdapterToAdapterList(again), 0xFFFFFFFFu);
    EXPECT_EQ(GetKCLIAdapterList()->Count, 1u);
    EXPECT_EQ(DeleteAdapterNodeFromAdapterList(again), 0u);
    EXPECT_EQ(GetKCLIAdapterList()->Count, 0u);
    EXPECT_EQ(GetKCLIAdapterList()->First, nullptr);
    FreeKCLIAdapterEntry(again);
}

TEST(AdapterListOps, PortSpeedAndInboxDriver)
{
    vntest::TestMachine machine;
    struct Speed { uint32_t in, out; };
    for (Speed s : {Speed{0x32, 32}, Speed{3, 3}, Speed{0x10, 10}, Speed{0x128, 128}, Speed{8, 8}, Speed{0x64, 64}})
        EXPECT_EQ(ConvertPortSpeedToDecimal(s.in), s.out);
    EXPECT_EQ(IsWindows2008InboxDriver("9.1.4.56"), 1);
    EXPECT_EQ(IsWindows2008InboxDriver("9.1.4.5"), 0);
    EXPECT_EQ(IsWindows2008InboxDriver("9.1.5.56"), 0);
    EXPECT_EQ(IsWindows2008InboxDriver(nullptr), -1);
    for (const char* other : {"9.1.4", "9.1.4.", "9.1", "", "9.1.4.7", "19.1.4.56", "9.11.4.56"})
        EXPECT_EQ(IsWindows2008InboxDriver(other), 0) << other;
    EXPECT_EQ(IsWindows2008InboxDriver("9.1.4.60.2"), 1);
    EXPECT_EQ(IsWindows2008InboxDriver("9.1.4.5x"), 1);
}

TEST(AdapterStatusText, ByStatusWordAndPortState)
{
    json spec = Machine({Adapter("0xC726", "SERA", {Port("aa:00:01", 0)}), Adapter("0xC398", "SERB", {Port("bb:00:01", 0)})});
    vntest::TestMachine machine(spec);
    InitDeviceList();
    CoreInitializeDevices();
    HXLDevice* newer = GetDeviceList()->First;
    struct Case {
        uint32_t status;
        json port;
        const char* text;
    };
    const Case cases[] = {
        {0, {{"state", 1}}, "Online"},
        {0, {{"state", 2}}, "Loop Down"},
        {0, {{"state", 3}}, "Link Down"},
        {0x200, {{"state", 1}}, "Diag Port"},
        {0x2, {{"state", 1}}, "System Error"},
        {0x8, {{"state", 1}}, "Link Up"},
        {0x1000, {{"state", 1}}, "Send link down update"},
        {0x8000, {{"state", 1}}, "Currently Up"},
        {0x6, {{"state", 1}}, "Unknown"},
        {0x1, {{"state", 2}}, "Loop Down"},
        {0x1, {{"state", 3}, {"linkState2", 0}, {"linkState1", 0}}, "Configuration Wait"},
        {0x1, {{"state", 3}, {"linkState2", 0}, {"linkState1", 1}}, "Waiting for Link Up"},
        {0x1, {{"state", 3}, {"linkState2", 0}, {"linkState1", 4}}, "Loss of Sync"},
        {0x1, {{"state", 3}, {"linkState2", 1}}, "SFP not present"},
        {0x1, {{"state", 3}, {"linkState2", 5}}, "SFP mismatched (8Gb)"},
        {0x1, {{"state", 3}, {"linkState2", 6}, {"linkState3", 1}}, "Unsupported SFP Vendor"},
        {0x1, {{"state", 3}, {"linkState2", 6}, {"linkState3", 2}}, "Invalid SFP Speed"},
        {0x1, {{"state", 3}, {"linkState2", 6}, {"linkState3", 0}}, "Link Down"},
    };
    for (const Case& c : cases) {
        json port = {{"linkState1", 0}, {"linkState2", 0}, {"linkState3", 0}};
        port.update(c.port);
        vnsim::SetPort(0, port);
        newer->DeviceStatus = c.status;
        char text[32];
        EXPECT_EQ(GetAdapterStatus(newer, text, sizeof text), c.status);
        EXPECT_STREQ(text, c.text) << c.status << " " << c.port.dump();
    }
    vnsim::SetMaintenance(0, true);
    vnsim::SetPort(0, {{"state", 3}, {"linkState2", 0}, {"linkState1", 0}});
    newer->DeviceStatus = 0x1;
    char text[32];
    GetAdapterStatus(newer, text, sizeof text);
    EXPECT_STREQ(text, "Maintenance Mode");
    EXPECT_EQ(GetAdapterStatus(nullptr, text, sizeof text), 1u);
    RemoveAllDevicesFromDeviceList();
}

}  // namespace
