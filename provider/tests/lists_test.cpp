// The provider's lists over the real library on simulated machines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/ConfigFiles.h"
#include "core/DebugLog.h"
#include "core/Operations.h"
#include "core/Predicates.h"
#include "core/ProviderLists.h"
#include "core/Startup.h"
#include "core/TreeWalk.h"
#include "test_machine.hpp"
#include "vnsim.hpp"
#include "wbemsim.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;

// Checks the provider's lists, handle lookups, aliases, size and VPD texts and congestion decoders
// against the real library on machines described in JSON. Port and Adapter build such
// descriptions, and ListsTest::Start turns one into a running machine and fetches the host handle.
// Tests then walk the library's tree for the records that the lists should mirror; some overwrite
// or relink a record for one call. Lists handed out by the provider belong to the caller and go
// back through the matching Free function. The library is stopped after each fixture test, because
// its tree is shared by the whole process.
json Port(const std::string& wwpn, const std::string& wwnn)
{
    return {{"wwnn", wwnn}, {"wwpn", wwpn}, {"portId", "0x010100"}, {"state", "online"}, {"speed", 32}};
}

// The device ID decides the chip family: the tests below use 0xC726 for a Tamso and 0xC7A6 or
// 0xC7A7 for a Turo. The numeric serial is the same for every adapter built here, so the serial
// text, the model and the bus tell them apart.
json Adapter(const std::string& deviceId, const std::string& serial, int bus, std::vector<json> ports)
{
    return {{"deviceId", deviceId}, {"ssvid", "0xF72A"}, {"ssdid", "0x02E1"}, {"model", "VN-" + serial},
            {"serialNumber", 4242}, {"serialText", serial}, {"firmware", "9.12.01"}, {"driver", "9.4.6.20"},
            {"pciBus", bus}, {"ports", ports}};
}

class ListsTest : public ::testing::Test {
protected:
    // The provider's own start-up: the library and the host registry, as a class Load has them.
    void Start(const json& spec)
    {
        // The machine has to stand before the library starts on it. On a second Start the new
        // machine is built before the assignment releases the old one, so a test that starts
        // repeatedly resets machine_ in between.
        machine_ = std::make_unique<vntest::TestMachine>(spec);
        // A failed ASSERT in here leaves only Start, not the test that called it.
        ASSERT_EQ(TSLY_FC_PRVDR_LoadZeltaLibrary(), 0u);
        // The start-up runs once per process; a later case in the same process restarts the
        // library on its own machine.
        if (ZELTA_GetAdapterList() == nullptr) {
            ASSERT_EQ(ZELTA_Initialize(0, nullptr), 0u);
        }
        // Read last, once the host registry is filled. Several calls below pass 0 for the host
        // instead and are answered as well.
        host_ = TSLY_FC_PRVDR_LocalHostHandle();
    }
    void TearDown() override { ZELTA_Uninitialize(); }  // the provider never stops the library
    // The tree's record of the port of an instance.
    static ProtocolEntry* EntryOf(uint32_t instance)
    {
        // Stays null when no port has the number. The pointer leads into the library's own tree,
        // so it must not be freed and is of no use once the library has stopped.
        ProtocolEntry* found = nullptr;
        PrvdrWalkTree(ZELTA_GetAdapterList(), [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
            if (e->Device.DeviceNumber == instance)
                found = e;
            // Returning true ends the walk, so the first match is kept.
            return found != nullptr;
        });
        return found;
    }
    // A machine whose first adapter's first port carries one virtual port, started as inside
    // the management service (where virtual ports are read); the carrier's record, or null.
    ProtocolEntry* StartWithVirtualPort(json carrier, const std::vector<json>& more = {})
    {
        // carrier is a copy, so the caller's description keeps its own fields.
        carrier["npivVersion"] = 2;
        carrier["vports"] = json::array({{{"wwpn", "21:05:00:00:c9:aa:00:01"}, {"wwnn", "20:05:00:00:c9:aa:00:01"},
                                          {"vpIndex", 1}, {"fcId", "0x010101"}}});
        // The carrier goes in first and so becomes instance 0, which the lookup after Start relies
        // on.
        std::vector<json> ports{carrier};
        ports.insert(ports.end(), more.begin(), more.end());
        json spec = vntest::TestMachine::Minimal();
        spec["adapters"] = {Adapter("0xC726", "SERA", 3, ports)};
        // Switched on just for the start, when the tree is built. The calls under test then run as
        // in an ordinary process, and the virtual port stays in the tree.
        wbemsim::SetComHost(true);
        Start(spec);
        wbemsim::SetComHost(false);
        ProtocolEntry* physical = EntryOf(0);
        // The virtual port is expected as the very next entry after its carrier, which is where
        // the callers take it from. Null goes back otherwise, and their own ASSERT ends the test.
        const bool carries = physical != nullptr && physical->Next != nullptr && PrvdrIsVirtualPort(&physical->Next->Device);
        EXPECT_TRUE(carries);
        return carries ? physical : nullptr;
    }
    std::unique_ptr<vntest::TestMachine> machine_;
    uint32_t host_ = 0;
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
    // The values 59, 94, 130 and 4 are below 256, so the PCI device is 0 and they are the bus
    // alone. First-port instances 0, 2, 4 and 6 among seven ports mean two ports on each of the
    // first three adapters and one on the last.
    std::vector<uint64_t> seen;
    for (const VNTR_ZELTA_ADAPTER* a = adapters; a != nullptr; a = a->next)
        seen.push_back(a->AdapterHandle);
    EXPECT_THAT(seen, ::testing::UnorderedElementsAreArray(expected));
    TSLY_FC_PRVDR_FreeAdapterList(adapters);

    // An adapter without ports in front of the others has no node of its own.
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    AdapterEntry bare{};
    bare.Next = tree->First;
    tree->First = &bare;
    ASSERT_EQ(TSLY_FC_PRVDR_GetAdapterListOnHost(0, &adapters, &count), 0u);
    // The extra entry lives on the stack, so it has to leave the tree before the library walks or
    // frees it again.
    tree->First = bare.Next;
    seen.clear();
    for (const VNTR_ZELTA_ADAPTER* a = adapters; a != nullptr; a = a->next)
        seen.push_back(a->AdapterHandle);
    EXPECT_EQ(count, 4u);
    EXPECT_THAT(seen, ::testing::UnorderedElementsAreArray(expected));
    TSLY_FC_PRVDR_FreeAdapterList(adapters);

    VNTR_ZELTA_PHYPORT_HANDLE* ports = nullptr;
    ASSERT_EQ(TSLY_FC_PRVDR_GetPhyPorts(0, &ports), 0u);
    ASSERT_NE(ports, nullptr);
    // WWPN 21:00:f4:c7:aa:10:2e:40 (instance 0): bytes 4-7 read little-endian.
    const uint64_t instance0 = static_cast<uint64_t>(EntryOf(0)->Device.DeviceHandle) << 32 | 0x402e10aau;
    // WWPN bytes aa 10 2e 40, lowest first, make the low word 0x402e10aa, and the device handle
    // fills the high word. One match among seven entries shows that no other port shares the
    // handle.
    int listed = 0, matched = 0;
    for (const VNTR_ZELTA_PHYPORT_HANDLE* p = ports; p != nullptr; p = p->next, ++listed)
        matched += p->PhyPortHandle == instance0;
    EXPECT_EQ(listed, 7);
    EXPECT_EQ(matched, 1);
    TSLY_FC_PRVDR_FreePhyPortsList(ports);

    AdapterEntry* adapter = nullptr;
    PhyPortEntry* port = nullptr;
    ProtocolEntry* entry = nullptr;
    // The closing 1 goes with an adapter handle; the lookups by port handle further down pass 0.
    // The entry that comes back is the adapter's first port, here instance 4.
    ASSERT_EQ(TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(0, expected[2], &adapter, &port, &entry, 1), 0u);
    EXPECT_EQ(entry, EntryOf(4));
    // One more names instance 5, which is no adapter's first port, so the lookup answers 114
    // instead of settling for the right bus.
    EXPECT_EQ(TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(0, expected[2] + 1, &adapter, &port, &entry, 1), 114u);
}

// The two WWPNs differ in byte 1 only and share c9:aa:00:01 in bytes 4 to 7, so their handles have
// equal low words. A lookup that compared 32 bits would return the first port for both.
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
    // Guards the premise: if the low words ever differed, the lookups below would pass without
    // proving anything.
    ASSERT_EQ(static_cast<uint32_t>(ha), static_cast<uint32_t>(hb)) << "the machine must collide";
    ASSERT_NE(ha, hb);
    for (const ProtocolEntry* want : {a, b}) {
        const uint64_t handle = TSLY_FC_PRVDR_PhyPortHandleOf(&want->Device);
        ProtocolEntry* entry = nullptr;
        // The adapter and port outputs may be null when just the entry is wanted.
        EXPECT_EQ(TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(0, handle, nullptr, nullptr, &entry, 0), 0u);
        EXPECT_EQ(entry, want);
        ZELTAHXLDevice* device = nullptr;
        // The second way from a handle to a device must end at the same record, not at a copy of
        // it.
        EXPECT_EQ(TSLY_FC_PRVDR_GetHXLDevFromHandle(host_, handle, 0, 0, &device), 0u);
        EXPECT_EQ(device, &want->Device);
    }
}

// Bytes 20, 00, 44 and 55 are packed highest first into 0x20004455. A physical port's low word is
// built the other way round, from bytes 4 to 7 with the lowest first. Bytes 2 to 5 do not count
// here, so virtual ports that differ only there get the same low word.
TEST(HandleFormulas, VirtualPortLowWordPacksWwpnBytesZeroOneSixSeven)
{
    const uint8_t wwpn[8] = {0x20, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    uint32_t low = 0;
    ASSERT_EQ(TSLY_FC_PRVDR_GetVirtualPortHandle(&low, wwpn), 0u);
    EXPECT_EQ(low, 0x20004455u);
}

// The fields are handed to the simulator as they are; expected is the text for the port once the
// tree has been refreshed.
struct StateCase {
    json fields;
    const char* expected;
};

TEST_F(ListsTest, PortStateTextsForScriptedPortStates)
{
    // For state 3, linkState2 picks the way: 6 goes on to linkState3, 0 goes on to linkState1, 1
    // and 4 have texts of their own, and 9 falls through to Link Down. State 2 gives its text
    // without any link-state word.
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
        // The scripted state reaches the tree with this refresh, so the entry is looked up
        // afterwards in every round rather than kept from the last one.
        ASSERT_EQ(ZELTA_RefreshData(), 0u);
        ProtocolEntry* entry = EntryOf(0);
        ASSERT_NE(entry, nullptr);
        char text[128] = {};
        // The link-state words decode under the status an event leaves behind.
        auto copy = std::make_unique<ZELTAHXLDevice>();
        // The status is changed in a copy, so the library's record still holds the real one for
        // the two reads further down.
        std::memcpy(copy.get(), &entry->Device, sizeof(ZELTAHXLDevice));
        if (c.fields["state"] == 3)
            copy->DeviceStatus = 1;
        GetPortStatus(copy.get(), text, sizeof(text));
        EXPECT_STREQ(text, c.expected) << c.fields.dump();
        char direct[128] = {};
        GetPortStatus(&entry->Device, direct, sizeof(direct));
        // Only the low 32 bits of the handle are passed. The result is compared with the direct
        // read and not with the table, because the tree's record never got the changed status of
        // the state 3 rows.
        char byHandle[128] = {};
        EXPECT_EQ(TSLY_FC_PRVDR_GetPortStatus(0, static_cast<uint32_t>(TSLY_FC_PRVDR_PhyPortHandleOf(&entry->Device)),
                                              byHandle, sizeof(byHandle)),
                  0u);
        EXPECT_STREQ(byHandle, direct) << "the handle names the same port";
    }
    // An unknown handle gives 114 and must leave the caller's buffer as it was.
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
    // Written straight into the library's record, terminator included, so the list has to cope
    // with what the tree really holds.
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
    // The text ends at the control byte in the list's copy.
    EXPECT_STREQ(node->RunningFirmwareVersion, "9.12.01");
    EXPECT_EQ(node->IsVirtualPort, 0u);
    EXPECT_STREQ(node->ChipModelName, "RNXC475-based 16/32Gb Fibre Channel to PCIe Adapter");
    // Compares the bytes behind the control byte too, so a cut made in place would show here.
    EXPECT_EQ(std::memcmp(entry->Device.DeviceNodeProperty.FirmwareVersion, firmware, sizeof(firmware)), 0)
        << "the library's record is not written";
    TSLY_FC_PRVDR_FreePortList(ports);

    // With 1 as the last argument the list holds virtual ports instead of physical ones. This
    // machine has none, which is a success with count 0 and a null list, so there is nothing to
    // free.
    ASSERT_EQ(TSLY_FC_PRVDR_GetPortList(0, &ports, &count, 1), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ports, nullptr);
}

// A Turo port's virtual lane from the port's lane mode; another family's port has none.
TEST_F(ListsTest, PortListShowsTheVirtualLaneOfATuroPort)
{
    // Mode 3 reads Disabled just like mode 0, so a value outside 1 and 2 does not show up as a
    // text of its own.
    struct Case {
        const char* wwpn;
        uint32_t laneMode;
        const char* lane;
    } const cases[] = {
        {"21:00:00:00:c9:cc:00:01", 1, "Operational"},
        {"21:00:00:00:c9:cc:00:02", 2, "Non-Operational"},
        {"21:00:00:00:c9:cc:00:03", 0, "Disabled"},
        {"21:00:00:00:c9:cc:00:04", 3, "Disabled"},
    };
    std::vector<json> turoPorts;
    for (const Case& c : cases) {
        // The node name is the port name with its first byte turned from 21 into 20, which gives
        // each port its own.
        json port = Port(c.wwpn, std::string(c.wwpn).replace(0, 2, "20"));
        port["scm"] = {{"virtualLaneMode", c.laneMode}, {"fabricConnectionMode", 3}};
        turoPorts.push_back(port);
    }
    json tamso = Port("21:00:00:00:c9:aa:00:01", "20:00:00:00:c9:aa:00:01");
    // Mode 1 would read Operational on a Turo. Having it here too proves that the N/A comes from
    // the chip family and not from the mode.
    tamso["scm"] = {{"virtualLaneMode", 1}};
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = {Adapter("0xC7A7", "SERT", 3, turoPorts), Adapter("0xC726", "SERA", 4, {tamso})};
    Start(spec);
    VNTR_ZELTA_PHYPORT* ports = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(TSLY_FC_PRVDR_GetPortList(0, &ports, &count, 0), 0u);
    // Keyed by WWPN, so the order of the list does not matter. A port missing from the list reads
    // back as an empty text and fails its comparison.
    std::map<std::string, std::string> lanes;
    for (const VNTR_ZELTA_PHYPORT* n = ports; n != nullptr; n = n->next) {
        char wwpn[24];
        TSLY_WwpnText(n->PortName, wwpn);
        lanes[wwpn] = n->VirtualLane;
    }
    TSLY_FC_PRVDR_FreePortList(ports);
    for (const Case& c : cases)
        EXPECT_EQ(lanes[c.wwpn], c.lane) << c.wwpn;
    EXPECT_EQ(lanes["21:00:00:00:c9:aa:00:01"], "N/A");
}

// Bytes the allocator has handed out and not got back (0 where a sanitizer owns the heap;
// there the leak check at exit speaks instead).
size_t HeapInUse() { return mallinfo2().uordblks; }

TEST_F(ListsTest, RepeatedStatisticsRequestsGiveEveryCopyBack)
{
    json spec = vntest::TestMachine::Default();
    spec["adapters"][0]["ports"][0]["statistics"] = {{"linkFailures", 7}, {"invalidCrc", 3}, {"lossOfSync", 2}};
    Start(spec);
    ProtocolEntry* entry = EntryOf(0);
    ASSERT_NE(entry, nullptr);
    // Every refresh copies this port's targets and their LUNs: the leak would be large.
    const uint32_t treeCount = entry->Device.TargetList.Count;
    ASSERT_GE(treeCount, 3u);
    const ZELTATargetRecord* const treeTargets = entry->Device.TargetList.First;
    const uint64_t handle = TSLY_FC_PRVDR_PhyPortHandleOf(&entry->Device);

    // Copies the entry of the chosen port before the list is freed. The copy's next pointer is
    // stale from then on, so the counters are all that may be read from it.
    auto request = [&](VNTR_ZELTA_PORT_STAT* out) {
        VNTR_ZELTA_PORT_STAT* stats = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(TSLY_FC_PRVDR_GetPortStatList(host_, &stats, &count), 0u);
        ASSERT_EQ(count, 7u);
        for (const VNTR_ZELTA_PORT_STAT* s = stats; s != nullptr; s = s->next)
            if (s->PhyPortHandle == handle)
                *out = *s;
        TSLY_FC_PRVDR_FreePortStatList(stats);
    };
    VNTR_ZELTA_PORT_STAT after{};
    // Ten rounds first, so that memory taken once and kept for good is already part of the
    // baseline.
    for (int i = 0; i < 10; ++i)
        request(&after);
    // The simulator's journal of this process grows with every device call; only the library's
    // and the provider's memory is measured.
    vnsim::ClearJournal();
    const size_t heap = HeapInUse();
    for (int i = 0; i < 990; ++i) {
        request(&after);
        vnsim::ClearJournal();
    }
    // 256 KiB over 990 requests is about 264 bytes each. Losing one copy of this port's targets
    // and LUNs per request would go well beyond that, while small allocator noise stays below.
    EXPECT_LT(HeapInUse(), heap + 256 * 1024) << "statistics requests kept memory";
    EXPECT_EQ(after.LinkFailureCount, 7u);
    EXPECT_EQ(after.InvalidCRCCount, 3u);
    EXPECT_EQ(after.LossOfSyncCount, 2u);
    // The tree's own target list is untouched by the requests.
    const ZELTATargetRecord* const targetsAfter = EntryOf(0)->Device.TargetList.First;
    EXPECT_EQ(targetsAfter, treeTargets);
    // The unary plus turns the count into a value, so EXPECT_EQ binds no reference into the
    // library's record.
    EXPECT_EQ(+EntryOf(0)->Device.TargetList.Count, treeCount);
}

TEST_F(ListsTest, AliasTextsThatWouldBreakTheAliasFileAreRefused)
{
    Start(vntest::TestMachine::Default());
    const uint64_t adapter = 59ull << 32;
    // The lists show N/A where there is no value, so that text is refused with a status of its
    // own, 12, in either case of letters. The equals sign, the line break and the tab give 2, as
    // does a null text.
    struct {
        const char* text;
        uint32_t status;
    } const cases[] = {{"n/a", 12}, {"N/A", 12}, {"a=b", 2}, {"line\nbreak", 2}, {"tab\there", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(TSLY_FC_PRVDR_UpdateAlias(host_, adapter, 0, 0, c.text), c.status) << c.text;
    EXPECT_EQ(TSLY_FC_PRVDR_UpdateAlias(host_, adapter, 0, 0, nullptr), 2u);
    // The text is valid in this call and the next, so the 2 can come only from the handle.
    EXPECT_EQ(TSLY_FC_PRVDR_UpdateAlias(host_, adapter + 1, 0, 0, "fine"), 2u) << "no such adapter";
    EXPECT_EQ(TSLY_FC_PRVDR_UpdateAlias(host_ + 1, adapter, 0, 0, "fine"), 2u) << "no such host";
    char alias[256] = {};
    // Reading follows the same rule: an unknown adapter and a null buffer both give 2.
    EXPECT_EQ(TSLY_FC_PRVDR_GetAlias(nullptr, host_, adapter + 1, 0, 0, alias), 2u);
    EXPECT_EQ(TSLY_FC_PRVDR_GetAlias(nullptr, host_, adapter, 0, 0, nullptr), 2u);
}

TEST_F(ListsTest, AdapterAliasSetThroughTheProviderReadsBack)
{
    Start(vntest::TestMachine::Default());
    const uint64_t adapter = 59ull << 32;
    // Filled beforehand, so that a write by the lookup that finds no alias would be noticed.
    char alias[256] = "prepared";
    // This also creates the alias file, which the next lookup needs: its 149 is the answer for an
    // adapter without an entry in an existing file.
    ASSERT_EQ(TSLY_FC_PRVDR_UpdateAlias(host_, adapter, 0, 0, "Rack 4 left"), 0u);
    // Another adapter whose alias was never set, once the alias file exists.
    EXPECT_EQ(TSLY_FC_PRVDR_GetAlias(nullptr, host_, 94ull << 32 | 2, 0, 0, alias), 149u);
    EXPECT_STREQ(alias, "prepared");
    ASSERT_EQ(TSLY_FC_PRVDR_GetAlias(nullptr, host_, adapter, 0, 0, alias), 0u);
    EXPECT_STREQ(alias, "Rack 4 left");
    // The adapter list reads the same alias through the record.
    VNTR_ZELTA_ADAPTER* adapters = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(TSLY_FC_PRVDR_GetAdapterList(host_, &adapters, &count), 0u);
    const VNTR_ZELTA_ADAPTER* a = adapters;
    while (a != nullptr && a->AdapterHandle != adapter)
        a = a->next;
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->AdapterAlias, "Rack 4 left");
    TSLY_FC_PRVDR_FreeAdapterList(adapters);
}

}  // namespace

namespace {

struct SizeCase {
    uint8_t type;
    uint64_t blocks;
    int32_t bytesPerBlock;
    const char* expected;
};

// The size is worked out in megabytes first, and the unit changes at 1000 and not at 1024: 999 MB
// stays 999.00 MB, while 1000 MB is divided by 1024 and shown as 0.98 GB.
TEST(LunSize, MegabytesShownAsTheLunListShowsThem)
{
    // 100 blocks of 512 bytes are less than one megabyte and read Unknown, like a block size of 0
    // or type 12. 4096 blocks of 1 MiB make 2^32 bytes, so a 32-bit product would lose the size.
    // There is no larger unit than GB: 2^40 bytes read 1024.00 GB.
    const SizeCase cases[] = {
        {0, 2097152, 512, "1.00 GB"},     {0, 1000, 1048576, "0.98 GB"}, {0, 999 * 2048, 512, "999.00 MB"},
        {12, 2097152, 512, "Unknown"},    {0, 2097152, 0, "Unknown"},    {0, 100, 512, "Unknown"},
        {0, 32768, 65536, "2.00 GB"},     {0, 1024, 1048575, "1.00 GB"}, {0, 4096, 1048576, "4.00 GB"},
        {0, 268435456, 4096, "1024.00 GB"},
    };
    for (const SizeCase& c : cases) {
        char text[16] = {};
        TSLY_FC_PRVDR_GetLunSizeText(c.type, c.blocks, c.bytesPerBlock, text, sizeof(text));
        EXPECT_STREQ(text, c.expected) << c.blocks << " x " << c.bytesPerBlock;
    }
}

TEST_F(ListsTest, TheNvmeArrayIsListedWithItsTypeNqnAndNamespacesWithoutLunNumbers)
{
    Start(vntest::TestMachine::Default());
    VNTR_ZELTA_TARGET* targets = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(TSLY_FC_PRVDR_GetTargetList(host_, &targets, &count), 0u);
    const VNTR_ZELTA_TARGET* nvme = nullptr;
    // Counts the entries and not the array itself: a target appears once for each port that sees
    // it.
    int nvmeTargets = 0;
    for (const VNTR_ZELTA_TARGET* t = targets; t != nullptr; t = t->next)
        if (t->FCTargetHandle == 0x01e020) {
            nvme = t;
            ++nvmeTargets;
        }
    ASSERT_NE(nvme, nullptr);
    EXPECT_EQ(nvmeTargets, 1) << "only the first Turo port sees the NVMe array";
    EXPECT_EQ(nvme->TargetType, 255u);
    // The same bit picks out the NVMe target in the tree walk below.
    EXPECT_NE(nvme->TargetFlags & 0x800, 0u);
    EXPECT_STREQ(nvme->StorageNQN, "nqn.2023-01.com.vnsim:array:50014fe000003000");
    EXPECT_STREQ(nvme->StorageControllerID, "0x1");
    // The revision keeps its padding to eight characters; the list does not trim it.
    EXPECT_STREQ(nvme->TargetRevision, "2.1.0   ");
    EXPECT_STREQ(nvme->Status, "Online");
    // The base LUN is the tree's current LUN: the last one discovery found ready.
    const ProtocolEntry* port0 = EntryOf(0);
    for (const VNTR_ZELTA_TARGET* t = targets; t != nullptr; t = t->next) {
        if (t->PortHandle != TSLY_FC_PRVDR_PhyPortHandleOf(&port0->Device))
            continue;
        // The list entry and the tree's record are matched by their eight WWPN bytes, because the
        // two are separate structures.
        const ZELTATargetRecord* record = port0->Device.TargetList.First;
        while (record != nullptr && std::memcmp(record->DiscTargetProperty.PortName, t->PortWWN, 8) != 0)
            record = record->Next;
        ASSERT_NE(record, nullptr);
        const ZELTALunRecord* last = record->LunList.Last;
        // A target without LUNs has base LUN 0, which cannot be told from a real LUN 0 by this
        // field.
        EXPECT_EQ(t->TargetBaseLunNumber, last != nullptr ? last->LunID : 0) << t->FCTargetHandle;
    }
    // Copied now, because nvme points into the list that is freed on the next line.
    const uint64_t nvmePort = nvme->PortHandle;
    TSLY_FC_PRVDR_FreeTargetList(targets);

    // The tree's own namespace records, to compare the list with.
    std::vector<std::string> nsids;
    PrvdrWalkTree(ZELTA_GetAdapterList(), [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
        if (TSLY_FC_PRVDR_PortHandleOf(&e->Device) != nvmePort)
            return false;
        for (const ZELTATargetRecord* t = e->Device.TargetList.First; t != nullptr; t = t->Next)
            if ((t->TargetFlags & 0x800) != 0)
                for (const ZELTALunRecord* l = t->LunList.First; l != nullptr; l = l->Next)
                    nsids.push_back(std::to_string(l->LunID));
        // The one port with this handle has been read, so the walk can end.
        return true;
    });
    ASSERT_EQ(nsids.size(), 2u);

    VNTR_ZELTA_TARGET_LUN* luns = nullptr;
    ASSERT_EQ(TSLY_FC_PRVDR_GetTargetLUNList(host_, &luns, &count), 0u);
    std::vector<std::string> listed;
    for (const VNTR_ZELTA_TARGET_LUN* l = luns; l != nullptr; l = l->next) {
        if (l->FCTargetHandle != 0x01e020)
            continue;
        // A namespace has no LUN number or WWULN to show; its number goes into NSID, where the
        // tree keeps it as LunID.
        EXPECT_STREQ(l->LunID, "N/A");
        EXPECT_STREQ(l->WWULN, "N/A");
        EXPECT_EQ(l->PortHandle, nvmePort);
        listed.push_back(l->NSID);
    }
    // Compared as sequences, so the list must also keep the order of the tree.
    EXPECT_EQ(listed, nsids);
    // 268,435,456 blocks of 4096 bytes: 1 TB in the list's megabyte arithmetic.
    const VNTR_ZELTA_TARGET_LUN* first = luns;
    while (first != nullptr && first->FCTargetHandle != 0x01e020)
        first = first->next;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->Size, "1024.00 GB");
    TSLY_FC_PRVDR_FreeTargetLUNList(luns);

    // Starting at 9 shows that the call really writes the 0 for LUNs, and that namespaces are
    // counted apart from them.
    uint32_t lunCount = 9, namespaceCount = 9;
    ASSERT_EQ(TSLY_FC_PRVDR_GetTargetLunListToTarget(host_, nvmePort, 0x01e020, &luns, &lunCount, &namespaceCount), 0u);
    EXPECT_EQ(lunCount, 0u);
    EXPECT_EQ(namespaceCount, 2u);
    TSLY_FC_PRVDR_FreeTargetLUNList(luns);
}

}  // namespace

namespace {

// One VPD item: a keyword with its data (or a tag byte when the key is one character).
std::vector<uint8_t> Item(const std::string& key, const std::string& data)
{
    std::vector<uint8_t> out(key.begin(), key.end());
    // A single length byte, so the data may be 255 bytes at most. Item("SN", "ABCDEFGH") gives 11
    // bytes: two for the keyword, one for the length 8, eight for the text.
    out.push_back(static_cast<uint8_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<std::string> VpdLines(const std::vector<uint8_t>& vpd, uint32_t length)
{
    // Starts at a wrong value, so a call that did not set the count could not pass as an empty
    // result.
    uint32_t count = 99;
    char** lines = TSLY_FC_PRVDR_GetVpdInfo(vpd.data(), length, &count);
    std::vector<std::string> out;
    // The texts are copied into strings here because the lines are given back before the function
    // returns.
    for (uint32_t i = 0; i < count; ++i)
        out.emplace_back(lines[i]);
    TSLY_FC_PRVDR_FreeVpdInfo(lines, count);
    return out;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(AdapterVpd, ItemsBecomeLabelledLinesInBufferOrder)
{
    const std::string name = "VN2772 32Gb HBA";
    // This item has a two-byte length, low byte first: 15 for the name below, then 0.
    std::vector<uint8_t> identifier = {0x82, static_cast<uint8_t>(name.size()), 0};
    identifier.insert(identifier.end(), name.begin(), name.end());
    // ZZ is a keyword without a label and leaves no line. V3 loses its blanks and tab, and VV
    // keeps just its digits. The RW literal ends at its zero byte on the way into a string, so the
    // item holds the single byte 5A. Tag 0x78 closes the data, which is why the last PN does not
    // appear.
    const std::vector<uint8_t> vpd =
        Join({identifier, {0x90, 0x40, 0x00}, Item("PN", "VN2772-32G"), Item("ZZ", "ignored"), Item("SN", "RFD2231K12345"),
              Item("V3", "  9.12.01\t "), Item("VV", "v07.02-b15"), {0x91, 0x10, 0x00}, Item("RW", "\x5a\x00"),
              {0x78, 0x00, 0x00}, Item("PN", "after the end")});
    const std::vector<std::string> expected = {
        "Product Identifier             : VN2772 32Gb HBA",
        "Part Number                    : VN2772-32G",
        "Serial Number                  : RFD2231K12345",
        "Firmware Version               : 9.12.01",
        "Flash Image Version (Brix)     : 070215\n",
        "VPD-W Tag                      : ",
        "Remaining RW Data              : 5A",
    };
    EXPECT_EQ(VpdLines(vpd, static_cast<uint32_t>(vpd.size())), expected);
}

TEST(AdapterVpd, LengthsThatOverrunTheBufferAreCutAtItsEnd)
{
    // The length passed by the caller counts, not the size of the vector. Seven bytes of the
    // serial item leave four after its three-byte head, so ABCD is shown. An identifier that
    // claims 65535 bytes shows the two that are there. An item cut inside its head gives no line
    // at all.
    struct Case {
        std::vector<uint8_t> vpd;
        uint32_t length;
        std::vector<std::string> expected;
    };
    const std::vector<uint8_t> serial = Item("SN", "ABCDEFGH");
    std::vector<uint8_t> claimsMore = serial;
    claimsMore[2] = 200;  // the SN item claims 200 bytes of an 11-byte buffer
    const Case cases[] = {
        {claimsMore, static_cast<uint32_t>(claimsMore.size()), {"Serial Number                  : ABCDEFGH"}},
        {serial, 7, {"Serial Number                  : ABCD"}},   // the caller's length cuts the item
        {{0x82, 0xFF, 0xFF, 'A', 'B'}, 5, {"Product Identifier             : AB"}},
        {{'P', 'N'}, 2, {}},                                      // a keyword without its length byte
        {{0x82, 0x05}, 2, {}},
        {{}, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VpdLines(c.vpd, c.length), c.expected) << c.length;
    uint32_t count = 5;
    // A null buffer gives a null result whatever length comes with it, and the count is set to 0
    // rather than left at 5.
    EXPECT_EQ(TSLY_FC_PRVDR_GetVpdInfo(nullptr, 10, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

}  // namespace

namespace {

// Returns null when no adapter has the serial. The result points into the list and is gone once
// the list is freed.
const VNTR_ZELTA_ADAPTER* AdapterBySerial(const VNTR_ZELTA_ADAPTER* list, const char* serial)
{
    while (list != nullptr && std::strcmp(list->SerialNumber, serial) != 0)
        list = list->next;
    return list;
}

TEST_F(ListsTest, AdapterListShowsIdentityAndVersionsWithNaForZeroVersions)
{
    json spec = vntest::TestMachine::Default();
    // The two versions on one adapter show where N/A begins: 0.00 is replaced, 0.01 is shown as it
    // is.
    spec["adapters"][3]["fcode"] = "0.00";
    spec["adapters"][3]["efi"] = "0.01";
    Start(spec);
    VNTR_ZELTA_ADAPTER* adapters = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(TSLY_FC_PRVDR_GetAdapterList(host_, &adapters, &count), 0u);
    uint32_t listed = 0;
    // Counts the nodes along the way, so the reported count is checked against the real length of
    // the list.
    for (const VNTR_ZELTA_ADAPTER* a = adapters; a != nullptr; a = a->next, ++listed)
        EXPECT_NE(a->AdapterHandle, 0u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(listed, count);

    const VNTR_ZELTA_ADAPTER* tamso = AdapterBySerial(adapters, "RFD2231K12345");
    ASSERT_NE(tamso, nullptr);
    EXPECT_EQ(tamso->AdapterHandle, 59ull << 32);
    EXPECT_STREQ(tamso->DevRNXId, "RNXc726");
    EXPECT_STREQ(tamso->AdapterModel, "VN2772-32G");
    EXPECT_STREQ(tamso->ChipRevisionText, "0x2(B0)");
    EXPECT_STREQ(tamso->DriverVersion, "STOR Miniport  9.4.6.20");
    EXPECT_STREQ(tamso->FCodeVersion, "4.05");
    EXPECT_STREQ(tamso->ActiveFirmwareVersion, "9.12.01 (w9i)");
    EXPECT_EQ(tamso->PhysicalPortCount, 2u);

    const VNTR_ZELTA_ADAPTER* older = AdapterBySerial(adapters, "RFC0948R98112");
    ASSERT_NE(older, nullptr);
    EXPECT_STREQ(older->FCodeVersion, "N/A");
    EXPECT_STREQ(older->EFIVersion, "0.01");
    EXPECT_STREQ(older->ChipRevisionText, "N/A") << "chip types below 15 show no revision";
    EXPECT_STREQ(older->FirmwareUpdateLockdown, "Not Supported");
    // What a caller sees per family; the adapters without a memo block fall back to the tree's
    // multi-boot version: the firmware region's version block of the older chip, none for the
    // oldest.
    const struct {
        const char* serial;
        uint32_t type;
        const char* flashImage;
    } rows[] = {{"RCA1728C34210", 6, "N/A"}, {"RFC0948R98112", 2, "8.07.00"}, {"RFD2231K12345", 2, "9.12.01"},
                {"RFE2320M98765", 2, "9.14.00"}};
    for (const auto& r : rows) {
        const VNTR_ZELTA_ADAPTER* a = AdapterBySerial(adapters, r.serial);
        ASSERT_NE(a, nullptr) << r.serial;
        EXPECT_EQ(a->AdapterType, r.type) << r.serial;
        EXPECT_STREQ(a->FlashImageVersion, r.flashImage) << r.serial;
    }
    TSLY_FC_PRVDR_FreeAdapterList(adapters);

    ASSERT_EQ(TSLY_FC_PRVDR_GetAdapterListOnHost(host_, &adapters, &count), 0u);
    EXPECT_EQ(count, 4u);
    TSLY_FC_PRVDR_FreeAdapterList(adapters);
    VNTR_ZELTA_PHYPORT* ports = nullptr;
    ASSERT_EQ(TSLY_FC_PRVDR_GetPortListOnAdapter(host_, 59ull << 32, &ports, &count), 0u);
    EXPECT_EQ(count, 2u);
    TSLY_FC_PRVDR_FreePortList(ports);
    // No adapter has this handle. The list call takes that as a success with an empty, null list,
    // whereas a lookup by handle answers 114.
    ASSERT_EQ(TSLY_FC_PRVDR_GetPortListOnAdapter(host_, 60ull << 32, &ports, &count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ports, nullptr);
}

// One setting of the driver's feature flags with the three texts it must lead to in the target
// list.
struct SecurityCase {
    int featureFlags;
    const char* remoteType;
    const char* session;
    const char* secureMode;
};

// With the flag off, the target has no security entry to show, so its remote type reads Unknown
// and its session N/A. The rekey count is 0 in both rows.
TEST_F(ListsTest, TargetSessionTextsComeFromTheEntryTheDriverKind)
{
    // The Turo adapter's targets carry the driver's security entries; its first port sees
    // the disk array port 50:01:4f:e0:00:00:10:01 (port ID 01e001).
    const SecurityCase cases[] = {
        {1, "Target", "Auth complete", "Enabled"},
        {0, "Unknown", "N/A", "Disabled"},
    };
    for (const SecurityCase& c : cases) {
        json spec = vntest::TestMachine::Default();
        spec["adapters"][1]["featureFlags"] = c.featureFlags;
        Start(spec);
        VNTR_ZELTA_TARGET* targets = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(TSLY_FC_PRVDR_GetTargetList(host_, &targets, &count), 0u);
        // Instance 2 is the first port of the second adapter, the one whose flags the row changes.
        const uint64_t turoPort = TSLY_FC_PRVDR_PhyPortHandleOf(&EntryOf(2)->Device);
        const VNTR_ZELTA_TARGET* array = targets;
        // Both handles have to match, because the same target can be listed under more than one
        // port.
        while (array != nullptr && !(array->PortHandle == turoPort && array->FCTargetHandle == 0x01e001))
            array = array->next;
        ASSERT_NE(array, nullptr);
        EXPECT_STREQ(array->RemoteType, c.remoteType) << c.featureFlags;
        EXPECT_STREQ(array->SessionState, c.session) << c.featureFlags;
        EXPECT_STREQ(array->SecureMode, c.secureMode) << c.featureFlags;
        EXPECT_STREQ(array->RekeyCount, "0");
        TSLY_FC_PRVDR_FreeTargetList(targets);
        // The library is stopped while its machine still exists, and the machine goes before the
        // next round builds another. After the last round TearDown stops the library a second
        // time.
        ZELTA_Uninitialize();
        machine_.reset();
    }
}

TEST_F(ListsTest, TargetListRefreshesVirtualPortsBeforeAndEveryTargetAfterItsIdentity)
{
    json port = Port("21:00:00:00:c9:aa:00:01", "20:00:00:00:c9:aa:00:01");
    port["targets"] = json::array({{{"wwpn", "50:00:00:00:00:00:00:01"}, {"portId", "0x020001"},
                                    {"luns", json::array({{{"lun", 0}}})}},
                                   {{"wwpn", "50:00:00:00:00:00:00:02"}, {"portId", "0x020002"},
                                    {"luns", json::array({{{"lun", 0}}})}}});
    ProtocolEntry* physical = StartWithVirtualPort(port);
    ASSERT_NE(physical, nullptr);
    ProtocolEntry* vport = physical->Next;
    std::vector<uint32_t> recorded;
    for (const ZELTATargetRecord* t = physical->Device.TargetList.First; t != nullptr; t = t->Next) {
        // The port ID is three bytes with the highest first: 02 00 01 gives 0x020001.
        const uint8_t* id = t->DiscTargetProperty.PortId;
        recorded.push_back(static_cast<uint32_t>(id[0]) << 16 | static_cast<uint32_t>(id[1]) << 8 | id[2]);
    }
    ASSERT_EQ(recorded, (std::vector<uint32_t>{0x020001, 0x020002}));

    // The virtual port sees the same targets for this call (the build gives it none of its own).
    const ZELTATargetList own = vport->Device.TargetList;
    // Both entries now share one set of target records. The virtual port's own list is put back
    // right after the call and before its status is checked, so no early exit leaves the records
    // with two owners.
    vport->Device.TargetList = physical->Device.TargetList;
    // Drops the entries made while the machine started, so that the count below is of this one
    // call.
    vnsim::ClearJournal();
    VNTR_ZELTA_TARGET* targets = nullptr;
    uint32_t count = 0;
    const uint32_t status = TSLY_FC_PRVDR_GetTargetList(host_, &targets, &count);
    vport->Device.TargetList = own;
    ASSERT_EQ(status, 0u);
    // The region is the target's index. Each target is refreshed once for the physical port and
    // twice for the virtual one, 1 + 2 = 3.
    std::map<int64_t, int> refreshes;
    for (const vnsim::JournalEntry& e : vnsim::Journal())
        if (e.function == "HXGetDiscTargetProperty")
            ++refreshes[e.region];
    // Once after each physical port's target is read, twice around each virtual port's.
    EXPECT_EQ(refreshes, (std::map<int64_t, int>{{0, 3}, {1, 3}}));
    std::vector<uint32_t> listed;
    const uint64_t handle = TSLY_FC_PRVDR_PhyPortHandleOf(&physical->Device);
    for (const VNTR_ZELTA_TARGET* t = targets; t != nullptr; t = t->next)
        if (t->PortHandle == handle)
            listed.push_back(t->FCTargetHandle);
    // The refresh after a target is read must not disturb what was read: handles and order stay
    // those recorded before the call.
    EXPECT_EQ(listed, recorded);
    // Two targets under two ports. Only two of the four carry the physical port's handle, as the
    // comparison above shows.
    EXPECT_EQ(count, 4u);
    TSLY_FC_PRVDR_FreeTargetList(targets);
}

// A virtual port the tree lists ahead of its physical port gets that port's handle once the
// physical port is reached; the virtual port of another port does not.
TEST_F(ListsTest, AVirtualPortListedBeforeItsPhysicalPortLearnsItsHandle)
{
    ProtocolEntry* physical = StartWithVirtualPort(Port("21:00:00:00:c9:aa:00:01", "20:00:00:00:c9:aa:00:01"),
                                                   {Port("21:00:00:00:c9:aa:00:02", "20:00:00:00:c9:aa:00:02")});
    ASSERT_NE(physical, nullptr);
    ProtocolEntry* vport = physical->Next;
    ProtocolList* protocols = nullptr;
    // Looks for the protocol list that holds the carrier, because its head pointer has to change
    // along with the links.
    PrvdrWalkTree(ZELTA_GetAdapterList(), [&](AdapterEntry*, PhyPortEntry* p, ProtocolEntry* e) {
        if (e == physical) protocols = p->Protocols;
        return protocols != nullptr;
    });
    ASSERT_NE(protocols, nullptr);
    ProtocolEntry* const first = protocols->First;  // a packed field: read into a local
    ASSERT_EQ(first, physical);
    // The virtual entry first, then the physical one.
    ProtocolEntry* const after = vport->Next;
    // Turns physical, virtual, rest into virtual, physical, rest, so the virtual port is met while
    // its carrier is still unknown.
    protocols->First = vport;
    vport->Next = physical;
    physical->Next = after;

    VNTR_ZELTA_PHYPORT* ports = nullptr;
    uint32_t count = 0;
    const uint32_t status = TSLY_FC_PRVDR_GetPortList(host_, &ports, &count, 1);
    // The old order is restored before the first check, so a failing ASSERT cannot leave the
    // library with the changed links.
    protocols->First = physical;
    physical->Next = vport;
    vport->Next = after;
    ASSERT_EQ(status, 0u);
    ASSERT_EQ(count, 1u);
    ASSERT_NE(ports, nullptr);
    EXPECT_EQ(ports->IsVirtualPort, 1u);
    EXPECT_EQ(ports->PhyPortHandle, TSLY_FC_PRVDR_PhyPortHandleOf(&physical->Device));
    TSLY_FC_PRVDR_FreePortList(ports);
}

TEST_F(ListsTest, VirtualPortsAreListedFoundAndDeletedOnlyOnTheirOwnPhysicalPort)
{
    ProtocolEntry* physical = StartWithVirtualPort(Port("21:00:00:00:c9:aa:00:01", "20:00:00:00:c9:aa:00:01"),
                                                   {Port("21:00:00:00:c9:aa:00:02", "20:00:00:00:c9:aa:00:02")});
    ASSERT_NE(physical, nullptr);
    ProtocolEntry* vport = physical->Next;
    const uint64_t own = TSLY_FC_PRVDR_PhyPortHandleOf(&physical->Device);
    const uint64_t virtualHandle = TSLY_FC_PRVDR_PortHandleOf(&vport->Device);
    // Any physical port other than the carrier serves as the wrong owner in the checks that
    // follow.
    ProtocolEntry* other = nullptr;
    PrvdrWalkTree(ZELTA_GetAdapterList(), [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
        if (!PrvdrIsVirtualPort(&e->Device) && e != physical) other = e;
        return other != nullptr;
    });
    ASSERT_NE(other, nullptr);
    const uint64_t otherHandle = TSLY_FC_PRVDR_PhyPortHandleOf(&other->Device);

    VNTR_ZELTA_VPORT* list = nullptr;
    ASSERT_EQ(TSLY_FC_PRVDR_GetVPorts(&list), 0u);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->HostHandle, host_);
    EXPECT_EQ(list->PhyPortHandle, own);
    EXPECT_EQ(list->VirtualPortHandle, virtualHandle);
    EXPECT_EQ(list->next, nullptr);
    TSLY_FC_PRVDR_FreeVPortsList(list);
    // Freeing a null list is allowed, so callers need no check of their own.
    TSLY_FC_PRVDR_FreeVPortsList(nullptr);
    EXPECT_EQ(TSLY_FC_PRVDR_GetVPorts(nullptr), 2u);
    EXPECT_EQ(TSLY_FC_PRVDR_UpdateVPortList(host_, own, virtualHandle, nullptr), 2u);

    // The answer is a status and not a truth value: 0 means that the port exists.
    EXPECT_EQ(TSLY_FC_PRVDR_IsVPortExist(host_, own, virtualHandle), 0u);
    // With 0 for the virtual port, the existence of the physical port is enough.
    EXPECT_EQ(TSLY_FC_PRVDR_IsVPortExist(host_, own, 0), 0u);
    EXPECT_NE(TSLY_FC_PRVDR_IsVPortExist(host_, otherHandle, virtualHandle), 0u);

    // With all three outputs null the lookup is a plain check that the handle exists.
    ASSERT_EQ(TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(0, own, nullptr, nullptr, nullptr, 0), 0u);
    // Three outcomes: 0 when the WWPN belongs to a virtual port of this device, 0xFFFFFFFF when it
    // does not, and 2 for a text that is no WWPN, here one with seven bytes.
    EXPECT_EQ(TSLY_FC_PRVDR_FindVirtualPortOnGivenPhysicalPort(&physical->Device, "21:05:00:00:c9:aa:00:01"), 0u);
    EXPECT_EQ(TSLY_FC_PRVDR_FindVirtualPortOnGivenPhysicalPort(&physical->Device, "21:00:00:00:c9:aa:00:02"),
              0xFFFFFFFFu);
    EXPECT_EQ(TSLY_FC_PRVDR_FindVirtualPortOnGivenPhysicalPort(&physical->Device, "21:05:00:00:c9:aa:00"), 2u);
    // A virtual port of another port, a physical port's WWPN, a bad text: nothing is deleted.
    EXPECT_EQ(TSLY_FC_PRVDR_DeleteVPort(0, otherHandle, "21:05:00:00:c9:aa:00:01"), 127u);
    EXPECT_EQ(TSLY_FC_PRVDR_DeleteVPort(0, own, "21:00:00:00:c9:aa:00:02"), 127u);
    EXPECT_EQ(TSLY_FC_PRVDR_DeleteVPort(0, own, "21:05:00:00:c9:aa:zz:01"), 127u);
    // Count, create and delete name a physical port: a virtual port's handle is none.
    uint32_t available = 7;
    // The handle is refused with 114, and the count passed in stays at 7.
    EXPECT_EQ(TSLY_FC_PRVDR_GetNoOfAvailableVPorts(0, virtualHandle, &available), 114u);
    EXPECT_EQ(available, 7u);
    // Flips a bit in the device-handle half and leaves the low word right, so a match on the low
    // 32 bits alone would wrongly accept it.
    EXPECT_EQ(TSLY_FC_PRVDR_CreateVPort(0, own ^ (uint64_t{1} << 40), 1), 114u);
    list = nullptr;
    // Read again to show that the refused deletions left the virtual port in place.
    ASSERT_EQ(TSLY_FC_PRVDR_GetVPorts(&list), 0u);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr);
    TSLY_FC_PRVDR_FreeVPortsList(list);
}

TEST_F(ListsTest, TargetCongestionTextsAtTheEndOfEachTableAndOnePast)
{
    Start(vntest::TestMachine::Default());
    // A Tamso port of a congestion-managing driver, as a copy the library cannot ask about the
    // feature's state: the decoders then read the fields.
    ZELTAHXLDevice view = EntryOf(0)->Device;
    // The flipped byte gives the copy a WWPN that differs from its port's, whatever the byte was
    // before.
    view.DevicePortProperty.WWPN[7] ^= 0xFF;
    // The first row holds the last code with a meaning in each table, the second the code after
    // it. Code 15 has its own text for link integrity and peer congestion, but not for the
    // delivery reason.
    struct Case {
        uint16_t linkIntegrityType, peerCongestionType, deliveryReason;
        const char *linkIntegrity, *peerCongestion, *delivery;
    } const cases[] = {
        {6, 3, 2, "Invalid CRC", "Oversubscription", "Unable to Route"},
        {7, 4, 3, "Reserved", "Reserved", "Reserved"},
        {15, 15, 15, "Device Specific", "Device Specific", "Reserved"},
    };
    for (const Case& c : cases) {
        // The device copy is flat and its list still leads to the tree's records, so the target is
        // copied as well before its codes are changed.
        ZELTATargetRecord target = *view.TargetList.First;
        target.DiscTargetProperty.ScmLinkIntegrityEventType = c.linkIntegrityType;
        target.DiscTargetProperty.ScmPeerCongestionEventType = c.peerCongestionType;
        target.DiscTargetProperty.ScmDeliveryReasonCode = c.deliveryReason;
        VNTR_ZELTA_TARGET_USCM_CHECK check{};
        TSLY_FC_PRVDR_GetTargetUSCMStatsDetails(&view, &target, &check);
        EXPECT_STREQ(check.LinkIntegrityEventType, c.linkIntegrity) << c.linkIntegrityType;
        EXPECT_STREQ(check.PeerCongestionEventType, c.peerCongestion) << c.peerCongestionType;
        EXPECT_STREQ(check.DeliveryReasonCodeType, c.delivery) << c.deliveryReason;
    }
}

// The congestion state of each target as the driver's discovered-target table reports it,
// decoded by the target check: the last event from its flags, and a Turo's virtual lane and
// throttling when its driver offers neither (attribute bits 30 and 31 clear).
TEST_F(ListsTest, TargetCheckDecodesTheDriversCongestionFields)
{
    json spec = vntest::TestMachine::Minimal();
    json tamso = Port("21:00:00:00:c9:aa:00:01", "20:00:00:00:c9:aa:00:01");
    json turo = Port("21:00:00:00:c9:bb:00:01", "20:00:00:00:c9:bb:00:01");
    // Port gives the same ID to every port, so the second one needs its own.
    turo["portId"] = "0x020100";
    spec["adapters"] = {Adapter("0xC726", "SERA", 3, {tamso}), Adapter("0xC7A6", "SERB", 4, {turo})};
    // Flags 0x0006 name two events, and bit 0x0008 adds Peer Congestion. Flags of 0 or none at all
    // read None, while 0x0001 alone reads N/A. The Tamso rows show no lane even with a lane state
    // of 1; on the Turo, state 2 is Normal and states 0 and 4 give N/A.
    struct Case {
        uint32_t handle;
        int instance;
        json scm;
        const char *lastEvent, *lane, *throttling, *linkIntegrityType, *period;
    } const cases[] = {
        {0x01e001, 0, {{"eventFlags", 0x0006}}, "Delivery, Link Integrity", "N/A", "None", "Unknown", "0 (ms)"},
        {0x01e002, 0, {{"eventFlags", 0x000E}, {"peerCongestionEventPeriod", 250}},
         "Delivery, Link Integrity, Peer Congestion", "N/A", "None", "Unknown", "250 (ms)"},
        {0x01e003, 0, {{"eventFlags", 0x0001}, {"linkIntegrityEventType", 2}}, "N/A", "N/A", "None",
         "Loss-of-Synchronization", "0 (ms)"},
        {0x01e004, 0, {{"eventFlags", 0}, {"virtualLaneState", 1}}, "None", "N/A", "None", "Unknown", "0 (ms)"},
        {0x02e001, 1, {{"eventFlags", 0x0008}, {"virtualLaneState", 2}}, "Peer Congestion", "Normal", "None",
         "Unknown", "0 (ms)"},
        {0x02e002, 1, {{"virtualLaneState", 0}, {"ioThrottling", 0}}, "None", "N/A", "None", "Unknown", "0 (ms)"},
        {0x02e003, 1, {{"virtualLaneState", 4}, {"ioThrottling", 2}}, "None", "N/A", "Active", "Unknown", "0 (ms)"},
    };
    for (const Case& c : cases) {
        // The last three WWPN bytes are the port ID, so 0x01e001 becomes 50:01:4f:e0:00:01:e0:01
        // and each row has its own target.
        char wwpn[32];
        std::snprintf(wwpn, sizeof wwpn, "50:01:4f:e0:00:%02x:%02x:%02x", c.handle >> 16, (c.handle >> 8) & 0xFF,
                      c.handle & 0xFF);
        // The zone holds one instance, so each target is seen only by the port its row asks about.
        spec["san"]["targets"].push_back(
            {{"type", "fcp"}, {"wwpn", wwpn}, {"portId", c.handle}, {"zone", {c.instance}}, {"scm", c.scm}});
    }
    Start(spec);
    for (const Case& c : cases) {
        const uint64_t port = TSLY_FC_PRVDR_PhyPortHandleOf(&EntryOf(static_cast<uint32_t>(c.instance))->Device);
        VNTR_ZELTA_TARGET_USCM_CHECK check{};
        EXPECT_EQ(TSLY_FC_PRVDR_GetTargetUSCMCheck(host_, port, c.handle, &check), 0u) << std::hex << c.handle;
        EXPECT_STREQ(check.LastEvent, c.lastEvent) << std::hex << c.handle;
        EXPECT_STREQ(check.VirtualLane, c.lane) << std::hex << c.handle;
        EXPECT_STREQ(check.IOThrottling, c.throttling) << std::hex << c.handle;
        EXPECT_STREQ(check.LinkIntegrityEventType, c.linkIntegrityType) << std::hex << c.handle;
        EXPECT_STREQ(check.PeerCongestionEventPeriod, c.period) << std::hex << c.handle;
        // Puts the three bytes together again, highest first, to show that the answer is about the
        // requested target.
        EXPECT_EQ(check.PortID[0] << 16 | check.PortID[1] << 8 | check.PortID[2], static_cast<int>(c.handle));
    }
}

TEST_F(ListsTest, TargetAndLunChecksAgainstAPortCompareWholeNumbers)
{
    Start(vntest::TestMachine::Default());
    const uint64_t port = TSLY_FC_PRVDR_PhyPortHandleOf(&EntryOf(0)->Device);
    const uint8_t array[8] = {0x50, 0x01, 0x4f, 0xe0, 0x00, 0x00, 0x10, 0x01};
    // Differs from the array in its last byte alone, so a comparison of fewer than eight bytes
    // would accept it.
    const uint8_t nobody[8] = {0x50, 0x01, 0x4f, 0xe0, 0x00, 0x00, 0x10, 0x09};
    EXPECT_EQ(TSLY_FC_PRVDR_ValidatetargetOnPort(host_, port, array), 0u);
    EXPECT_EQ(TSLY_FC_PRVDR_ValidatetargetOnPort(host_, port, nobody), 2u);
    // The shift binds tighter than the exclusive or, so this changes the device-handle half only.
    // An unknown port gives 114, an unknown target on a known port 2.
    EXPECT_EQ(TSLY_FC_PRVDR_ValidatetargetOnPort(host_, port ^ 0xFFull << 32, array), 114u);

    // Here 1 means that the LUN is there and 0 that it is not, the reverse of the status calls
    // above. 65536 + 5 would look like LUN 5 to a 16-bit comparison, and the last row has a port
    // handle that is wrong in its high word only.
    struct {
        uint64_t port;
        uint32_t target;
        uint32_t lun;
        uint32_t expected;
    } const cases[] = {
        {port, 0x01e001, 5, 1},       {port, 0x01e001, 3, 0},
        {port, 0x01e001, 65536 + 5, 0},  // not LUN 5: the number is compared at 32 bits
        {port, 0x01e002, 5, 0},       {port + (1ull << 32), 0x01e001, 5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSLY_FC_PRVDR_ValidateLunOnTarget(host_, c.port, c.target, c.lun), c.expected) << c.lun;

    VNTR_ZELTA_TARGET* targets = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(TSLY_FC_PRVDR_GetTargetListOnPort(host_, port, &targets, &count), 0u);
    // The list for one port must have as many entries as that port's record in the tree.
    EXPECT_EQ(count, +EntryOf(0)->Device.TargetList.Count);
    for (const VNTR_ZELTA_TARGET* t = targets; t != nullptr; t = t->next)
        EXPECT_EQ(t->PortHandle, port);
    TSLY_FC_PRVDR_FreeTargetList(targets);
}

}  // namespace

namespace {

TEST_F(ListsTest, ListsWriteTheirLinesToTheProviderLog)
{
    Start(vntest::TestMachine::Default());
    setenv("DEBUG_LEVEL_OMIPROVIDER", "1", 1);
    // Start has already run, so the log is set up again to take in the level just placed in the
    // environment.
    TSLY_FC_PRVDR_InitDebugLog();
    EXPECT_EQ(TSLY_FC_PRVDR_UpdateAlias(host_, 59ull << 32, 0, 0, "n/a"), 12u);
    VNTR_ZELTA_PORT_STAT* stats = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(TSLY_FC_PRVDR_GetPortStatList(host_, &stats, &count), 0u);
    TSLY_FC_PRVDR_FreePortStatList(stats);
    char text[128] = {};
    // The text itself is not checked; the call is made for its line with the link-state words.
    GetPortStatus(&EntryOf(0)->Device, text, sizeof text);

    // The log lies in the simulated machine's own directory, so it has to be read while machine_
    // still exists.
    std::ifstream in(machine_->dir() / "fs" / "Windows" / "Temp" / "TSLY_FC_WMIProviderDebugLog.log");
    std::stringstream log;
    log << in.rdbuf();
    // One pair of fragments for each of the first two calls, the function's name and then its
    // message, and the link-state line for the third. What stands between them varies and is left
    // out.
    for (const char* line :
         {"TSLY_FC_PRVDR_UpdateAlias() <", ">: Given input alias name not allowed. Special purpose string. | pAliasName[n/a].",
          "TSLY_FC_PRVDR_GetPortStatList() <", ">: ZELTA_RefreshDeviceStats status = 0",
          ">: uLinkState1 = 0x0, uLinkState2 = 0x0, uLinkState3 = 0x0, portState = 0x1, pDevice->DeviceStatus = 0x0"})
        EXPECT_NE(log.str().find(line), std::string::npos) << line;
}

}  // namespace
