// The provider's lists over the real library on simulated machines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Predicates.h"
#include "ProviderLists.h"
#include "TreeWalk.h"
#include "test_machine.hpp"
#include "vnsim.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;

json Port(const std::string& wwpn, const std::string& wwnn)
{
    return {{"wwnn", wwnn}, {"wwpn", wwpn}, {"portId", "0x010100"}, {"state", "online"}, {"speed", 32}};
}

json Adapter(const std::string& deviceId, const std::string& serial, int bus, std::vector<json> ports)
{
    return {{"deviceId", deviceId}, {"ssvid", "0xF72A"}, {"ssdid", "0x02E1"}, {"model", "VN-" + serial},
            {"serialNumber", 4242}, {"serialText", serial}, {"firmware", "9.12.01"}, {"driver", "9.4.6.20"},
            {"pciBus", bus}, {"ports", ports}};
}

class ListsTest : public ::testing::Test {
protected:
    void Start(const json& spec)
    {
        machine_ = std::make_unique<vntest::TestMachine>(spec);
        ASSERT_EQ(ZELTA_Initialize(0, machine_->dir().c_str()), 0u);
    }
    void TearDown() override { ZELTA_Uninitialize(); }
    // The tree's record of the port of an instance.
    static ProtocolEntry* EntryOf(uint32_t instance)
    {
        ProtocolEntry* found = nullptr;
        PrvdrWalkTree(ZELTA_GetAdapterList(), [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
            if (e->Device.DeviceNumber == instance)
                found = e;
            return found != nullptr;
        });
        return found;
    }
    std::unique_ptr<vntest::TestMachine> machine_;
};

TEST_F(ListsTest, HandlesOfTheDefaultMachineFollowPciLocationInstanceAndWwpn)
{
    Start(vntest::TestMachine::Default());
    VNTR_ZELTA_ADAPTER* adapters = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(TSLY_FC_PRVDR_GetAdapterListOnHost(0, &adapters, &count), 0u);
    ASSERT_EQ(count, 4u);
    // (PCI device << 8 | bus) << 32 | instance of the adapter's first port.
    const uint64_t expected[] = {59ull << 32 | 0, 94ull << 32 | 2, 130ull << 32 | 4, 4ull << 32 | 6};
    std::vector<uint64_t> seen;
    for (const VNTR_ZELTA_ADAPTER* a = adapters; a != nullptr; a = a->next)
        seen.push_back(a->AdapterHandle);
    EXPECT_THAT(seen, ::testing::UnorderedElementsAreArray(expected));
    TSLY_FC_PRVDR_FreeAdapterList(adapters);

    VNTR_ZELTA_PHYPORT_HANDLE* ports = nullptr;
    ASSERT_EQ(TSLY_FC_PRVDR_GetPhyPorts(0, &ports), 0u);
    ASSERT_NE(ports, nullptr);
    // WWPN 21:00:f4:c7:aa:10:2e:40 (instance 0): bytes 4-7 read little-endian.
    const uint64_t instance0 = static_cast<uint64_t>(EntryOf(0)->Device.DeviceHandle) << 32 | 0x402e10aau;
    int listed = 0, matched = 0;
    for (const VNTR_ZELTA_PHYPORT_HANDLE* p = ports; p != nullptr; p = p->next, ++listed)
        matched += p->PhyPortHandle == instance0;
    EXPECT_EQ(listed, 7);
    EXPECT_EQ(matched, 1);
    TSLY_FC_PRVDR_FreePhyPortsList(ports);

    AdapterEntry* adapter = nullptr;
    PhyPortEntry* port = nullptr;
    ProtocolEntry* entry = nullptr;
    ASSERT_EQ(TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(0, expected[2], &adapter, &port, &entry, 1), 0u);
    EXPECT_EQ(entry, EntryOf(4));
    EXPECT_EQ(TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(0, expected[2] + 1, &adapter, &port, &entry, 1), 114u);
}

TEST_F(ListsTest, PortsWhoseWwpnBytesFourToSevenCollideResolveEachToItsOwnRecord)
{
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = {Adapter("0xC726", "SERA", 3, {Port("21:00:00:00:c9:aa:00:01", "20:00:00:00:c9:aa:00:01")}),
                        Adapter("0xC726", "SERB", 4, {Port("21:01:00:00:c9:aa:00:01", "20:01:00:00:c9:aa:00:01")})};
    Start(spec);
    const ProtocolEntry* a = EntryOf(0);
    const ProtocolEntry* b = EntryOf(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const uint64_t ha = TSLY_FC_PRVDR_PhyPortHandleOf(&a->Device), hb = TSLY_FC_PRVDR_PhyPortHandleOf(&b->Device);
    ASSERT_EQ(static_cast<uint32_t>(ha), static_cast<uint32_t>(hb)) << "the machine must collide";
    ASSERT_NE(ha, hb);
    for (const ProtocolEntry* want : {a, b}) {
        const uint64_t handle = TSLY_FC_PRVDR_PhyPortHandleOf(&want->Device);
        ProtocolEntry* entry = nullptr;
        EXPECT_EQ(TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(0, handle, nullptr, nullptr, &entry, 0), 0u);
        EXPECT_EQ(entry, want);
        ZELTAHXLDevice* device = nullptr;
        EXPECT_EQ(TSLY_FC_PRVDR_GetHXLDevFromHandle(0, handle, 0, 0, &device), 0u);
        EXPECT_EQ(device, &want->Device);
    }
}

TEST(HandleFormulas, VirtualPortLowWordPacksWwpnBytesZeroOneSixSeven)
{
    const uint8_t wwpn[8] = {0x20, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    uint32_t low = 0;
    ASSERT_EQ(TSLY_FC_PRVDR_GetVirtualPortHandle(&low, wwpn), 0u);
    EXPECT_EQ(low, 0x20004455u);
}

struct StateCase {
    json fields;
    const char* expected;
};

TEST_F(ListsTest, PortStateTextsForScriptedPortStates)
{
    const StateCase cases[] = {
        {{{"state", "online"}, {"speed", 32}}, "Online"},
        {{{"state", 3}, {"linkState2", 6}, {"linkState3", 3}}, "SFP Acess Failure"},
        {{{"state", 3}, {"linkState2", 6}, {"linkState3", 1}}, "Unsupported SFP Vendor"},
        {{{"state", 3}, {"linkState2", 6}, {"linkState3", 2}}, "Invalid SFP Speed"},
        {{{"state", 3}, {"linkState2", 4}}, "SFP mismatched (4Gb)"},
        {{{"state", 3}, {"linkState2", 1}}, "SFP not present"},
        {{{"state", 3}, {"linkState2", 0}, {"linkState1", 2}}, "Waiting for Login"},
        {{{"state", 3}, {"linkState2", 0}, {"linkState1", 4}}, "Loss of Sync"},
        {{{"state", 3}, {"linkState2", 9}}, "Link Down"},
        {{{"state", 2}}, "Loop Down"},
    };
    Start(vntest::TestMachine::Default());
    for (const StateCase& c : cases) {
        vnsim::SetPort(0, c.fields);
        ASSERT_EQ(ZELTA_RefreshData(), 0u);
        ProtocolEntry* entry = EntryOf(0);
        ASSERT_NE(entry, nullptr);
        char text[128] = {};
        // The link-state words decode under the status an event leaves behind.
        auto copy = std::make_unique<ZELTAHXLDevice>();
        std::memcpy(copy.get(), &entry->Device, sizeof(ZELTAHXLDevice));
        if (c.fields["state"] == 3)
            copy->DeviceStatus = 1;
        GetPortStatus(copy.get(), text, sizeof(text));
        EXPECT_STREQ(text, c.expected) << c.fields.dump();
        char direct[128] = {};
        GetPortStatus(&entry->Device, direct, sizeof(direct));
        char byHandle[128] = {};
        EXPECT_EQ(TSLY_FC_PRVDR_GetPortStatus(0, static_cast<uint32_t>(TSLY_FC_PRVDR_PhyPortHandleOf(&entry->Device)),
                                              byHandle, sizeof(byHandle)),
                  0u);
        EXPECT_STREQ(byHandle, direct) << "the handle names the same port";
    }
    char untouched[16] = "keep";
    EXPECT_EQ(TSLY_FC_PRVDR_GetPortStatus(0, 0x12345678u, untouched, sizeof(untouched)), 114u);
    EXPECT_STREQ(untouched, "keep");
}

TEST_F(ListsTest, PortListShowsOnlinePortWithItsRateAndLeavesTheLibraryRecordAlone)
{
    Start(vntest::TestMachine::Default());
    ProtocolEntry* entry = EntryOf(0);
    ASSERT_NE(entry, nullptr);
    // A firmware text with a control byte: the list cleans its own copy only.
    const char firmware[] = "9.12.01\x01junk";
    std::memcpy(entry->Device.DeviceNodeProperty.FirmwareVersion, firmware, sizeof(firmware));

    VNTR_ZELTA_PHYPORT* ports = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(TSLY_FC_PRVDR_GetPortList(0, &ports, &count, 0), 0u);
    ASSERT_EQ(count, 7u);
    const uint64_t handle0 = TSLY_FC_PRVDR_PhyPortHandleOf(&entry->Device);
    const VNTR_ZELTA_PHYPORT* node = ports;
    while (node != nullptr && node->PhyPortHandle != handle0)
        node = node->next;
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->HBAStatus, "Online 32 Gbps");
    EXPECT_STREQ(node->ActualDataRate, "32 Gbps");
    EXPECT_STREQ(node->FECSupport, "Enabled");
    EXPECT_STREQ(node->RunningFirmwareVersion, "9.12.01");
    EXPECT_EQ(node->IsVirtualPort, 0u);
    EXPECT_STREQ(node->ChipModelName, "RNXC475-based 16/32Gb Fibre Channel to PCIe Adapter");
    EXPECT_EQ(std::memcmp(entry->Device.DeviceNodeProperty.FirmwareVersion, firmware, sizeof(firmware)), 0)
        << "the library's record is not written";
    TSLY_FC_PRVDR_FreePortList(ports);

    ASSERT_EQ(TSLY_FC_PRVDR_GetPortList(0, &ports, &count, 1), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ports, nullptr);
}

TEST_F(ListsTest, RepeatedStatisticsRequestsGiveEveryCopyBack)
{
    Start(vntest::TestMachine::Default());
    for (int i = 0; i < 1000; ++i) {
        VNTR_ZELTA_PORT_STAT* stats = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(TSLY_FC_PRVDR_GetPortStatList(0, &stats, &count), 0u);
        ASSERT_EQ(count, 7u);
        TSLY_FC_PRVDR_FreePortStatList(stats);
    }
    // The tree's own target lists are still whole (the sanitizer build reports any leak).
    EXPECT_NE(EntryOf(0), nullptr);
}

TEST_F(ListsTest, AliasTextsThatWouldBreakTheAliasFileAreRefused)
{
    Start(vntest::TestMachine::Default());
    const uint64_t adapter = 59ull << 32;
    struct {
        const char* text;
        uint32_t status;
    } const cases[] = {{"n/a", 12}, {"N/A", 12}, {"a=b", 2}, {"line\nbreak", 2}, {"tab\there", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(TSLY_FC_PRVDR_UpdateAlias(0, adapter, 0, 0, c.text), c.status) << c.text;
    EXPECT_EQ(TSLY_FC_PRVDR_UpdateAlias(0, adapter, 0, 0, nullptr), 2u);
    EXPECT_EQ(TSLY_FC_PRVDR_UpdateAlias(0, adapter + 1, 0, 0, "fine"), 2u) << "no such adapter";
    char alias[256] = {};
    EXPECT_EQ(TSLY_FC_PRVDR_GetAlias(nullptr, 0, adapter + 1, 0, 0, alias), 2u);
    EXPECT_EQ(TSLY_FC_PRVDR_GetAlias(nullptr, 0, adapter, 0, 0, nullptr), 2u);
}

TEST_F(ListsTest, AdapterAliasSetThroughTheProviderReadsBack)
{
    Start(vntest::TestMachine::Default());
    const uint64_t adapter = 59ull << 32;
    char alias[256] = "prepared";
    const uint32_t unset = TSLY_FC_PRVDR_GetAlias(nullptr, 0, adapter, 0, 0, alias);
    if (unset == 0xFFFFFFFFu)
        GTEST_SKIP() << "the library has no alias exports yet";
    EXPECT_EQ(unset, 149u);
    EXPECT_STREQ(alias, "prepared");
    ASSERT_EQ(TSLY_FC_PRVDR_UpdateAlias(0, adapter, 0, 0, "Rack 4 left"), 0u);
    ASSERT_EQ(TSLY_FC_PRVDR_GetAlias(nullptr, 0, adapter, 0, 0, alias), 0u);
    EXPECT_STREQ(alias, "Rack 4 left");
}

}  // namespace

namespace {

struct SizeCase {
    uint8_t type;
    uint64_t blocks;
    int32_t bytesPerBlock;
    const char* expected;
};

TEST(LunSize, MegabytesShownAsTheLunListShowsThem)
{
    const SizeCase cases[] = {
        {0, 2097152, 512, "1.00 GB"},     {0, 1000, 1048576, "0.98 GB"}, {0, 999 * 2048, 512, "999.00 MB"},
        {12, 2097152, 512, "Unknown"},    {0, 2097152, 0, "Unknown"},    {0, 100, 512, "Unknown"},
    };
    for (const SizeCase& c : cases) {
        char text[16] = {};
        TSLY_FC_PRVDR_GetLunSizeText(c.type, c.blocks, c.bytesPerBlock, text, sizeof(text));
        EXPECT_STREQ(text, c.expected) << c.blocks << " x " << c.bytesPerBlock;
    }
}

TEST_F(ListsTest, AnNvmeTargetShowsItsTypeNqnAndNamespacesWithoutLunNumbers)
{
    Start(vntest::TestMachine::Default());
    auto view = std::make_unique<ZELTAHXLDevice>();
    std::memcpy(view.get(), &EntryOf(0)->Device, sizeof(ZELTAHXLDevice));
    auto target = std::make_unique<ZELTATargetRecord>();
    std::memset(target.get(), 0, sizeof(ZELTATargetRecord));
    target->TargetFlags = 0x801;
    target->TargetAgentFlags = 2;
    const uint8_t portId[3] = {0x01, 0xe0, 0x20};
    std::memcpy(target->DiscTargetProperty.PortId, portId, 3);
    const char nqn[] = "nqn.2024-01.example:flash9000";
    std::memcpy(target->NvmeTargetInfo, nqn, sizeof(nqn));
    auto lun = std::make_unique<ZELTALunRecord>();
    std::memset(lun.get(), 0, sizeof(ZELTALunRecord));
    lun->LunID = 7;
    lun->LunFlags = 1;

    VNTR_ZELTA_TARGET node{};
    TSLY_FC_PRVDR_FillTargetNode(view.get(), target.get(), &node);
    EXPECT_EQ(node.TargetType, 255u);
    EXPECT_STREQ(node.StorageNQN, nqn);
    EXPECT_STREQ(node.StorageControllerID, "0x0");
    EXPECT_EQ(node.FCTargetHandle, 0x01e020u);
    EXPECT_STREQ(node.Status, "Online");
    VNTR_ZELTA_TARGET_LUN lunNode{};
    TSLY_FC_PRVDR_FillLunNode(view.get(), target.get(), lun.get(), &lunNode);
    EXPECT_STREQ(lunNode.LunID, "N/A");
    EXPECT_STREQ(lunNode.NSID, "7");
    EXPECT_STREQ(lunNode.WWULN, "N/A");
}

}  // namespace
