// The exported tree as a caller in another language reads it: byte offsets only.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FCHelper/AdapterTree.h"
#include "FCHelper/DeviceView.h"
#include "FCHelper/FCOperation.h"
#include "FCHelper/FCStatistics.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/Devices.h"
#include "test_machine.hpp"
#include "vnsim.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;

// Values are copied out with memcpy because the packed layout puts them at odd offsets, such as
// the next pointers at 11 and 70247; reading through a cast pointer there would be a misaligned
// access.
template <typename T>
T At(const void* base, size_t offset)
{
    T value{};
    std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(value));
    return value;
}
const uint8_t* Ptr(const void* base, size_t offset) { return At<const uint8_t*>(base, offset); }
// strnlen stops at the field's end, so a text that fills its field without a terminating zero
// comes back cut at size instead of running into the next field.
std::string Text(const void* base, size_t offset, size_t size)
{
    const char* at = reinterpret_cast<const char*>(base) + offset;
    return std::string(at, strnlen(at, size));
}

struct ProtocolSeen {
    uint64_t wwnn, wwpn;
    uint32_t protocolType;
    uint8_t function;
};
struct PortSeen {
    uint8_t number;
    std::vector<ProtocolSeen> protocols;
};
struct AdapterSeen {
    std::string serial, model, firmware, multiBoot;
    uint32_t type;
    std::vector<PortSeen> ports;
};

// Walks a list header (count at 0, first at 4) through the next pointer at nextOffset and
// checks that the count is the number of linked records.
template <typename Visit>
void WalkList(const uint8_t* header, size_t nextOffset, Visit visit)
{
    // ASSERT_NE returns from WalkList alone. A null header marks the test as failed, yet the
    // caller goes on with an empty list, so a test has to check a size before it indexes.
    ASSERT_NE(header, nullptr);
    int32_t linked = 0;
    for (const uint8_t* entry = Ptr(header, 4); entry != nullptr; entry = Ptr(entry, nextOffset), ++linked) {
        // The last pointer is at 12, after the four-byte count and the eight-byte first pointer.
        // It is compared at the final record, so an empty list is judged by its count alone.
        if (Ptr(entry, nextOffset) == nullptr) {
            EXPECT_EQ(Ptr(header, 12), entry) << "last pointer";
        }
        visit(entry);
    }
    EXPECT_EQ(At<int32_t>(header, 0), linked);
}

// Three nested walks turn the tree into plain structs: adapters link at 392 and hold their port
// list at 384, ports link at 11 and hold their protocol list at 3, protocols link at 70247. A
// change of the packed layout has to be matched here by hand, since the offsets are not taken from
// the struct definitions.
std::vector<AdapterSeen> ReadTree(const AdapterEntryList* tree)
{
    std::vector<AdapterSeen> adapters;
    WalkList(reinterpret_cast<const uint8_t*>(tree), 392, [&](const uint8_t* adapter) {
        AdapterSeen a{Text(adapter, 0, 32), Text(adapter, 156, 32), Text(adapter, 124, 32), Text(adapter, 316, 32),
                      At<uint32_t>(adapter, 32), {}};
        WalkList(Ptr(adapter, 384), 11, [&](const uint8_t* port) {
            PortSeen p{At<uint8_t>(port, 0), {}};
            WalkList(Ptr(port, 3), 70247, [&](const uint8_t* protocol) {
                // The view starts after the entry's two eight-byte names, so view + 194 is byte
                // 210 of the protocol entry.
                const uint8_t* view = protocol + 16;
                // The entry's names are those of the node and port properties inside its view.
                EXPECT_EQ(std::memcmp(protocol, view + 194, 8), 0);
                EXPECT_EQ(std::memcmp(protocol + 8, view + 582, 8), 0);
                EXPECT_EQ(At<uint8_t>(view, 69585), kHXLDeviceMarker);
                p.protocols.push_back({At<uint64_t>(protocol, 0), At<uint64_t>(protocol, 8),
                                       At<uint32_t>(protocol, 70243), At<uint8_t>(protocol, 70242)});
            });
            a.ports.push_back(p);
        });
        adapters.push_back(a);
    });
    return adapters;
}

// tail supplies the last three bytes of both names, which then differ from each other in the first
// byte only, 20 against 21.
json Port(const std::string& tail, int function)
{
    return {{"wwnn", "20:00:00:00:c9:" + tail}, {"wwpn", "21:00:00:00:c9:" + tail}, {"portId", "0x010100"},
            {"state", "online"}, {"speed", 32}, {"pciFunction", function}};
}

json Adapter(const std::string& deviceId, const std::string& serialText, std::vector<json> ports)
{
    return {{"deviceId", deviceId}, {"ssvid", "0xF72A"}, {"ssdid", "0x02E1"}, {"model", "VN-" + serialText},
            {"serialNumber", 4242}, {"serialText", serialText}, {"firmware", "9.12.01"}, {"driver", "9.4.6.20"},
            {"ports", ports}};
}

// TearDown shuts the library down while machine_ still exists, since the fixture's members are
// destroyed after it. If the ASSERT inside Start fails, the test is marked failed but its body
// still runs, because the assertion leaves Start alone.
class AdapterTreeTest : public ::testing::Test {
protected:
    void Start(const json& spec)
    {
        machine_ = std::make_unique<vntest::TestMachine>(spec);
        ASSERT_EQ(ZELTA_Initialize(0, machine_->dir().c_str()), 0u);
    }
    void TearDown() override { ZELTA_Uninitialize(); }
    std::unique_ptr<vntest::TestMachine> machine_;
};

// Port numbers count from 1 within an adapter while PCI functions count from 0, so function 1 is
// port 2. The second adapter has another device ID, 0xB766, and its protocol type is expected to
// be 1 where the first has 0.
TEST_F(AdapterTreeTest, PortsOfOneSerialNumberFormOneAdapterAndTheFCoEFunctionIsMarked)
{
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = {Adapter("0xC726", "SERA", {Port("aa:00:01", 0), Port("aa:00:02", 1)}),
                        Adapter("0xB766", "SERB", {Port("bb:00:01", 0)})};
    Start(spec);
    const std::vector<AdapterSeen> tree = ReadTree(ZELTA_GetAdapterList());
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].serial, "SERA");
    EXPECT_EQ(tree[0].model, "VN-SERA");
    EXPECT_EQ(tree[0].type, 2u);
    ASSERT_EQ(tree[0].ports.size(), 2u);
    EXPECT_EQ(tree[0].ports[0].number, 1);
    EXPECT_EQ(tree[0].ports[1].number, 2);
    ASSERT_EQ(tree[0].ports[1].protocols.size(), 1u);
    EXPECT_EQ(tree[0].ports[1].protocols[0].function, 1);
    EXPECT_EQ(tree[0].ports[0].protocols[0].protocolType, 0u);
    EXPECT_EQ(tree[1].serial, "SERB");
    ASSERT_EQ(tree[1].ports.size(), 1u);
    EXPECT_EQ(tree[1].ports[0].protocols[0].protocolType, 1u) << "converged adapter";
}

TEST_F(AdapterTreeTest, DefaultMachineListsItsFourAdaptersWithTheirPorts)
{
    Start(vntest::TestMachine::Default());
    const std::vector<AdapterSeen> tree = ReadTree(ZELTA_GetAdapterList());
    struct Expected {
        std::string serial, model;
        size_t ports;
        uint32_t protocolType;
    } expected[] = {
        {"RCA1728C34210", "VN8362", 2, 1},
        {"RFC0948R98112", "VN2560", 1, 0},
        {"RFD2231K12345", "VN2772-32G", 2, 0},
        {"RFE2320M98765", "VN2872-64G", 2, 0},
    };
    // Has to hold before the loop, which uses the tree's size to index the four expected rows.
    ASSERT_EQ(tree.size(), std::size(expected));
    for (size_t i = 0; i < tree.size(); ++i) {
        EXPECT_EQ(tree[i].serial, expected[i].serial);
        EXPECT_EQ(tree[i].model, expected[i].model);
        EXPECT_FALSE(tree[i].firmware.empty());
        ASSERT_EQ(tree[i].ports.size(), expected[i].ports) << tree[i].serial;
        for (const PortSeen& port : tree[i].ports) {
            ASSERT_EQ(port.protocols.size(), 1u);
            EXPECT_EQ(port.protocols[0].protocolType, expected[i].protocolType) << tree[i].serial;
        }
    }
    // The count is of adapters, not ports: the rows above hold 2 + 1 + 2 + 2 = 7 ports on 4
    // adapters.
    EXPECT_EQ(ZELTA_GetAdapterCount(), 4u);
}

TEST_F(AdapterTreeTest, FabricNamesAreTheFabricsAnswersWhenTheDriverReportsNone)
{
    json port = Port("aa:00:01", 0);
    port["portId"] = "0x010100";
    // All-zero names stand for a driver that reports no fabric, which is what makes the library
    // use the fabric's own answers.
    port["fabric"] = {{"principal", "00:00:00:00:00:00:00:00"}, {"adjacent", "00:00:00:00:00:00:00:00"}};
    port["fabricPort"] = "20:01:00:00:00:00:00:0b";
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = {Adapter("0xC726", "SERA", {port})};
    // Domain 1 stands between 3 and 2, so taking the first or the last switch listed would give
    // the wrong principal name.
    spec["fabric"] = {{"switches", json::array({{{"domain", 3}, {"wwn", "10:00:00:00:00:00:00:0a"}},
                                                {{"domain", 1}, {"wwn", "10:00:00:00:00:00:00:0b"}},
                                                {{"domain", 2}, {"wwn", "10:00:00:00:00:00:00:0c"}}})}};
    Start(spec);
    const AdapterEntryList* tree = ZELTA_GetAdapterList();
    ASSERT_NE(tree, nullptr);
    const AdapterEntry* adapter = tree->First;  // the packed links are read by value
    ASSERT_NE(adapter, nullptr);
    const ZELTAHXLDevice& view = adapter->PhyPorts->First->Protocols->First->Device;
    const uint8_t principal[8] = {0x10, 0, 0, 0, 0, 0, 0, 0x0b};  // the lowest domain's switch
    const uint8_t adjacent[8] = {0x20, 0x01, 0, 0, 0, 0, 0, 0x0b};
    EXPECT_EQ(std::memcmp(view.DevicePortProperty.PrincipalFabricName, principal, 8), 0);
    EXPECT_EQ(std::memcmp(view.DevicePortProperty.AdjacentFabricName, adjacent, 8), 0);
}

// Each row is a single-port adapter whose driver reports a zero speed mask. The defaults are sums
// of speed bits: 0x08 + 0x10 + 0x20 = 0x38 for 4, 8 and 16 Gb/s, and 0x10 + 0x20 + 0x40 = 0x70 for
// 8, 16 and 32. The first and third rows share their ssdid and differ in driver version, which
// decides whether the zero is replaced.
TEST_F(AdapterTreeTest, DefaultSupportedSpeedsWhenTheDriverReportsNone)
{
    struct Row {
        const char* serial;
        const char* ssdid;
        const char* driver;
        uint32_t tamso16G;
        uint8_t speeds;
    } const rows[] = {
        {"SERA", "0x0292", "3.10.1", 1, 0x38},  // 16 Gb/s: 4, 8 and 16
        {"SERB", "0x02E1", "3.10.1", 0, 0x70},  // 32 Gb/s: 8, 16 and 32
        {"SERC", "0x0292", "9.4.6.20", 1, 0x00},  // a driver that reports speeds is believed
    };
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = json::array();
    int n = 1;
    for (const Row& r : rows) {
        // The running number keeps the port names distinct; the tail has room for one digit, so
        // this works for up to nine rows.
        json port = Port("aa:00:0" + std::to_string(n++), 0);
        port["supportedSpeeds"] = 0;
        json adapter = Adapter("0xC726", r.serial, {port});
        adapter["ssdid"] = r.ssdid;
        adapter["driver"] = r.driver;
        spec["adapters"].push_back(adapter);
    }
    Start(spec);
    for (const Row& r : rows) {
        const AdapterEntry* a = ZELTA_GetAdapterList()->First;
        while (a != nullptr && std::strcmp(a->SerialNumber, r.serial) != 0)
            a = a->Next;
        ASSERT_NE(a, nullptr) << r.serial;
        const ZELTAHXLDevice& view = a->PhyPorts->First->Protocols->First->Device;
        EXPECT_EQ(view.DevicePortProperty.SupportedSpeeds, r.speeds) << r.serial;
        // The answer goes with the adapter and not with its speed mask: the third row gives 1
        // although its mask stays 0.
        EXPECT_EQ(isTamso16GHBA(GetHXLDevice(&view)), r.tamso16G) << r.serial;
    }
}

// Without a memo block the flash gives no version, and the VPD's text stands.
TEST_F(AdapterTreeTest, MultiBootVersionComesFromTheLastVersionKeywordOfTheVpd)
{
    json spec = vntest::TestMachine::Minimal();
    const json noMemoBlock = {{"layout", {{"0xDF", nullptr}}}};
    json adapter = Adapter("0xC726", "SERA", {Port("aa:00:01", 0)});
    // V9 comes after RM and wins, and the control byte at its end is dropped, which leaves 12.8.3.
    adapter["vpd"] = {{"RM", "11.1.1"}, {"V9", "12.8.3\x01"}};
    adapter["flash"] = noMemoBlock;
    json longer = Adapter("0xC7A6", "SERB", {Port("bb:00:01", 0)});
    // Two hundred characters are far more than the tree's 32-byte field, which keeps 31 and a
    // terminating zero.
    longer["vpd"] = {{"VV", std::string(200, '7')}};
    longer["flash"] = noMemoBlock;
    // A firmware region without its version block reads a version of all zeros: no version.
    json blockless = Adapter("0xC366", "SERC", {Port("cc:00:01", 0)});
    blockless["vpd"] = {{"V9", "121212"}};
    spec["adapters"] = {adapter, longer, blockless};
    Start(spec);
    std::vector<uint8_t> firmware = vnsim::ReadFlashRegion(2, 1);
    ASSERT_GE(firmware.size(), 0x40000u);
    // Clears the 64 bytes from 0x3FFC0 up to 0x40000; the size check above keeps the range inside
    // the vector.
    std::fill(firmware.begin() + 0x3FFC0, firmware.begin() + 0x40000, 0);
    vnsim::WriteFlashRegion(2, 1, firmware);
    // The tree built by Start dates from before the edit of the flash, so the data has to be
    // refreshed before the tree is read.
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    const std::vector<AdapterSeen> tree = ReadTree(ZELTA_GetAdapterList());
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[0].multiBoot, "12.8.3");
    EXPECT_EQ(tree[1].multiBoot, std::string(31, '7')) << "bounded by the field";
    EXPECT_EQ(tree[2].multiBoot, "121212");
}

// The version the adapter's flash holds comes first: the memo block's from chip type 25 on, the
// firmware region's version block on chip types 10 to 12 (the firmware's own report), the VPD's
// six digits otherwise.
TEST_F(AdapterTreeTest, MultiBootVersionComesFromTheFlashFirst)
{
    json spec = vntest::TestMachine::Minimal();
    json tamso = Adapter("0xC726", "SERA", {Port("aa:00:01", 0)});
    tamso["vpd"] = {{"V9", "121212"}};
    // The flash and the VPD hold different versions here, so the expected 11.04.02 shows that the
    // flash was preferred to the VPD's 121212.
    tamso["mbi"] = "11.4.2";
    json older = Adapter("0xC398", "SERB", {Port("bb:00:01", 0)});
    older["mbi"] = "3.1.4";
    json arvenor = Adapter("0xB756", "SERC", {Port("cc:00:01", 0)});
    arvenor["vpd"] = {{"VV", "FFV08.02.03"}};
    spec["adapters"] = {tamso, older, arvenor};
    Start(spec);
    const std::vector<AdapterSeen> tree = ReadTree(ZELTA_GetAdapterList());
    ASSERT_EQ(tree.size(), 3u);
    // The second and third parts are padded to two digits and the first is not: 11.4.2 becomes
    // 11.04.02 and 3.1.4 becomes 3.01.04.
    EXPECT_EQ(tree[0].multiBoot, "11.04.02");
    EXPECT_EQ(tree[1].multiBoot, "3.01.04");
    EXPECT_EQ(tree[2].multiBoot, "8.02.03");
}

TEST_F(AdapterTreeTest, ACopiedViewFindsItsLivePortUntilARefreshWithoutIt)
{
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = {Adapter("0xC726", "SERA", {Port("aa:00:01", 0), Port("aa:00:02", 1)})};
    Start(spec);
    const ProtocolEntry* second = ZELTA_GetAdapterList()->First->PhyPorts->Last->Protocols->First;
    auto copy = std::make_unique<ZELTAHXLDevice>();
    // The byte copy also takes over the tree's target pointers, which the copy does not own.
    // Clearing TargetList below leaves it with none until its own refresh fills it.
    std::memcpy(copy.get(), &second->Device, sizeof(ZELTAHXLDevice));
    std::memset(copy->Reserved3, 0, sizeof(copy->Reserved3));
    std::memset(&copy->TargetList, 0, sizeof(copy->TargetList));

    HXLDevice* live = GetHXLDevice(copy.get());
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live, GetHXLDevice(&second->Device));
    EXPECT_EQ(live->DeviceNumber, 1u);
    EXPECT_EQ(FC_RefreshDeviceStats(copy.get()), 0u);
    // The refresh gave the copy a target list of its own, which the caller has to release.
    FreeZELTATargetList(copy.get());

    // Opening instance 1 now fails, so the next refresh builds a device list without the second
    // port. After it the test uses the copy alone, as second points into the tree from before.
    vnsim::AddFault({{"function", "HXOpenDevice"}, {"instance", 1}, {"status", "0x2000006D"}});
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    EXPECT_EQ(GetMyDeviceList()->Count, 1u);
    EXPECT_EQ(GetHXLDevice(copy.get()), nullptr);
    const uint8_t marker = copy->Marker;
    EXPECT_EQ(FC_RefreshDeviceStats(copy.get()), 2u) << "port not found";
    EXPECT_EQ(copy->Marker, marker) << "nothing written";
    // By default a view without a live port is refused with 2. NothingToDo turns that into 0 while
    // Device stays null, so a caller using it must test Device as well as Status.
    FCRefusals query;
    query.NoMatch = FCNoMatch::NothingToDo;
    const FCPort answer = FCFindPort("FC_IsPortInMaintenanceMode", copy.get(), query);
    EXPECT_EQ(answer.Status, 0u);
    EXPECT_EQ(answer.Device, nullptr);
}

// The lookup follows each rebuild of the device list: it answers the record of the list as it
// now stands, never one of a list that was freed.
TEST_F(AdapterTreeTest, TheLiveRecordOfAViewIsTheCurrentListsAfterEveryRefresh)
{
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = {Adapter("0xC726", "SERA", {Port("aa:00:01", 0), Port("aa:00:02", 1)})};
    Start(spec);
    auto copy = std::make_unique<ZELTAHXLDevice>();
    std::memcpy(copy.get(), &ZELTA_GetAdapterList()->First->PhyPorts->Last->Protocols->First->Device,
                sizeof(ZELTAHXLDevice));
    std::memset(&copy->TargetList, 0, sizeof(copy->TargetList));
    for (int refresh = 0; refresh < 3; ++refresh) {
        HXLDevice* live = GetHXLDevice(copy.get());
        ASSERT_NE(live, nullptr);
        bool listed = false;
        // Compares addresses over the current list, since a stale record could still hold the
        // right names and pass a check of its fields.
        for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
            listed = listed || d == live;
        EXPECT_TRUE(listed) << "refresh " << refresh;
        EXPECT_EQ(live->DeviceNumber, 1u);
        // text and expected start out different, so a success that writes nothing fails the
        // comparison.
        char text[128] = "#";
        char expected[128] = "";
        EXPECT_EQ(FC_GetAdapterDecription(copy.get(), text, sizeof text), 0u);
        GetAdapterEntryDescription(live, expected, sizeof expected);
        EXPECT_STREQ(text, expected);
        ASSERT_EQ(ZELTA_RefreshData(), 0u);
    }
}

// Bytes the allocator has handed out and not got back (0 where a sanitizer owns the heap; there
// the leak check at exit catches what is lost).
size_t HeapInUse() { return mallinfo2().uordblks; }

TEST_F(AdapterTreeTest, RefreshingTheTreesOwnViewKeepsNoOldTargetCopies)
{
    Start(vntest::TestMachine::Default());
    ZELTAHXLDevice* view = &ZELTA_GetAdapterList()->First->PhyPorts->First->Protocols->First->Device;
    // The tree's records are packed: their fields are read into locals before they are compared.
    const auto countOf = [](const ZELTAHXLDevice* v) { return uint32_t{v->TargetList.Count}; };
    const auto firstOf = [](const ZELTAHXLDevice* v) {
        const ZELTATargetRecord* first = v->TargetList.First;
        return first;
    };
    ASSERT_GE(countOf(view), 3u) << "every refresh copies the port's targets and LUNs";
    const uint32_t targets = countOf(view);
    // The simulator's journal of this process grows with every device call; only the library's
    // memory is measured.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(ZELTA_RefreshDeviceStats(view), 0u);
    // The ten rounds above let memory that is taken once settle. Clearing the journal right before
    // the baseline and after each refresh keeps the simulator's growth out of the difference.
    vnsim::ClearJournal();
    const size_t heap = HeapInUse();
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(ZELTA_RefreshDeviceStats(view), 0u);
        vnsim::ClearJournal();
    }
    // With at least three targets of 1491 packed bytes each, keeping the old copies would add some
    // 890,000 bytes over 200 refreshes, far above the 65,536 allowed. Where HeapInUse gives 0 the
    // check holds trivially.
    EXPECT_LT(HeapInUse(), heap + 64 * 1024) << "refreshes of the tree's view kept memory";
    EXPECT_EQ(countOf(view), targets);

    // A caller's copy of the view gets copies of its own, which the caller gives back.
    auto copy = std::make_unique<ZELTAHXLDevice>();
    std::memcpy(copy.get(), view, sizeof(ZELTAHXLDevice));
    ASSERT_EQ(ZELTA_RefreshDeviceStats(copy.get()), 0u);
    EXPECT_NE(firstOf(copy.get()), firstOf(view));
    EXPECT_EQ(countOf(copy.get()), targets);
    ZELTA_FreeDeviceViewTargetList(copy.get());
    EXPECT_EQ(countOf(view), targets) << "the tree's copies stay";
    EXPECT_NE(firstOf(view), nullptr);
}

// Refuses whatever device it is given, so a query that uses it ends in 36 unless an earlier
// refusal comes first.
bool NeverSupported(const HXLDevice*) { return false; }

TEST_F(AdapterTreeTest, RefusalsComeInTheirFixedOrderBeforeAnyAdapterAccess)
{
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = {Adapter("0xC726", "SERA", {Port("aa:00:01", 0)})};
    Start(spec);
    const ZELTAHXLDevice* view = &ZELTA_GetAdapterList()->First->PhyPorts->First->Protocols->First->Device;
    HXLDevice* live = GetHXLDevice(view);
    ASSERT_NE(live, nullptr);
    // make_unique value-initializes the view, and the one byte set gives it a node name that no
    // port of this machine has.
    auto stranger = std::make_unique<ZELTAHXLDevice>();
    stranger->DeviceNodeProperty.WWNN[0] = 0x99;
    // Maintenance mode stays on for the whole table, so a case that reached that check too early
    // would show 150 instead of its own status.
    vnsim::SetMaintenance(0, true);

    FCRefusals unsupported;
    unsupported.Supported = NeverSupported;
    FCRefusals maintenance;
    maintenance.CheckMaintenance = true;
    FCRefusals unsupportedLater = unsupported;
    unsupportedLater.CheckMaintenance = true;
    FCRefusals vportOk = maintenance;
    // A zero here lets virtual ports pass that refusal, so the last case goes on to the
    // maintenance check and gets 150 instead of 29.
    vportOk.VirtualPort = 0;
    struct Case {
        const char* name;
        const ZELTAHXLDevice* view;
        uint16_t interfaceType;
        FCRefusals refusals;
        uint32_t expected;
        // True where a device call is expected: maintenance mode is the one refusal in this table
        // that cannot be decided from the library's own records.
        bool asksAdapter;
    } cases[] = {
        {"NULL view", nullptr, kInterfaceFC, {}, 114, false},
        {"no live port", stranger.get(), kInterfaceFC, {}, 2, false},
        {"virtual port first", view, kInterfaceNPIV, unsupportedLater, 29, false},
        {"family before maintenance", view, kInterfaceFC, unsupportedLater, 36, false},
        {"maintenance mode", view, kInterfaceFC, maintenance, 150, true},
        {"virtual port served", view, kInterfaceNPIV, vportOk, 150, true},
    };
    for (const Case& c : cases) {
        // Set on the live record while the view stays as it was, so the virtual-port refusal is
        // seen to go by the live record. It has to be set back after the loop.
        live->DeviceNodeProperty.InterfaceType = c.interfaceType;
        vnsim::ClearJournal();
        const FCPort port = FCFindPort("FC_Test", c.view, c.refusals);
        EXPECT_EQ(port.Status, c.expected) << c.name;
        EXPECT_EQ(port.Device, nullptr) << c.name;
        EXPECT_EQ(!vnsim::JournalFunctions("HX").empty(), c.asksAdapter) << c.name;
    }
    // With both causes removed, the same maintenance query lets the port through, so the refusals
    // above came from the state and not from the query.
    live->DeviceNodeProperty.InterfaceType = kInterfaceFC;
    vnsim::SetMaintenance(0, false);
    const FCPort port = FCFindPort("FC_Test", view, maintenance);
    EXPECT_EQ(port.Status, 0u);
    EXPECT_EQ(port.Device, live);
}

TEST(AdapterTree, FreeingAcceptsNullAtEveryLevel)
{
    EXPECT_EQ(core_FreeAdapterList(nullptr), 0u);
    EXPECT_EQ(core_FreePhyPortList(nullptr), 0u);
    EXPECT_EQ(core_FreeProtocolList(nullptr), 0u);
    AdapterEntryList* list = core_CreateAdapterEntryList();
    AdapterEntry* adapter = core_CreateAdapterEntry();
    // Linked by hand, count included; the one call on the list has to release the adapter too, as
    // the test frees nothing else.
    list->First = list->Last = adapter;
    list->Count = 1;
    EXPECT_EQ(core_FreeAdapterList(list), 0u);  // an adapter without a port list
}

}  // namespace

namespace {

// Builds a VPD image: an identifier tagged 0x82, the read-only resource tagged 0x90 with its
// length in bytes 6 and 7, low byte first, the keywords from byte 8 and the end tag 0x78. A
// keyword is two letters, a length byte and the value, so RM with 2.0 takes 6 bytes; a value must
// stay below 256 bytes. lengthSlack makes the stated length larger than the real one.
std::vector<uint8_t> Vpd(const std::vector<std::pair<std::string, std::string>>& keywords, int lengthSlack = 0)
{
    std::vector<uint8_t> out = {0x82, 2, 0, 'I', 'D', 0x90, 0, 0};
    for (const auto& [k, v] : keywords) {
        out.insert(out.end(), {static_cast<uint8_t>(k[0]), static_cast<uint8_t>(k[1]), static_cast<uint8_t>(v.size())});
        out.insert(out.end(), v.begin(), v.end());
    }
    // Taken before the end tag is added, as that tag is outside the resource. RM with 4.0 and a
    // slack of 200 states 206 bytes where 6 exist.
    const size_t length = out.size() - 8 + lengthSlack;
    out[6] = static_cast<uint8_t>(length);
    out[7] = static_cast<uint8_t>(length >> 8);
    out.push_back(0x78);
    return out;
}

// In the cut case 13 bytes hold the 8-byte head, the keyword's 3 bytes and 2 of the value's 5, so
// the text is "5.". The 40-character value is cut to 15 because text has 16 bytes with the
// terminating zero. The literal of the non-printable case is split, since the hex escape would
// otherwise take the following 1 as another digit.
TEST(AdapterTree, VpdVersionReadIsBoundedByTheImageAndTheText)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> vpd;
        size_t cut;  // bytes of the image handed over (0: all)
        bool found;
        std::string text;
    } cases[] = {
        {"none", Vpd({{"PN", "X"}}), 0, false, ""},
        {"last wins", Vpd({{"V9", "1.0"}, {"RM", "2.0"}}), 0, true, "2.0"},
        {"non-printable dropped", Vpd({{"RM", "3.\x02" "1"}}), 0, true, "3.1"},
        {"VV cut to the text", Vpd({{"VV", std::string(40, 'v')}}), 0, true, std::string(15, 'v')},
        {"resource longer than the image", Vpd({{"RM", "4.0"}}, 200), 0, true, "4.0"},
        {"value running past the image", Vpd({{"RM", "5.0.0"}}), 13, true, "5."},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = c.vpd;
        if (c.cut != 0)
            image.resize(c.cut);
        char text[16] = "unchanged";
        const bool found = FindVpdMultiBootVersion(image.data(), static_cast<uint32_t>(image.size()), text, sizeof text);
        EXPECT_EQ(found, c.found) << c.name;
        // The text is compared after a hit only; what the buffer holds without one is not laid
        // down here.
        if (c.found) {
            EXPECT_EQ(std::string(text), c.text) << c.name;
        }
    }
}

}  // namespace
