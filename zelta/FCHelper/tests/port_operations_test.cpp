// Port, target link-speed and alias exports against the simulated adapters.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FCHelper/DeviceView.h"
#include "core/Alias.h"
#include "KCLIUtils.h"
#include "core/CoreChip.h"
#include "CoreLog.h"
#include "core/CoreTargetLinkSpeed.h"
#include "core/Devices.h"
#include "core/Targets.h"
#include "diag/DiagServices.h"
#include "test_machine.hpp"
#include "vnhxl.h"
#include "vnsim.hpp"
#include "winplat/winplat.h"
#include "zelta.h"

namespace {

using json = nlohmann::json;

// The default machine with a 10 Gb converged port (chip type 15) and a 16 Gb port (24) added,
// a T5R (17) and an Ombra (26) port for the set routine itself, and a 32 Gb port of chip type 27
// that the operation layer counts as 12.
json MachineWithEveryIIDMAFamily()
{
    json spec = vntest::TestMachine::Default();
    const struct {
        const char* deviceId;
        const char* wwn;
        int speed;
    } extra[] = {{"0xB756", "00:11", 10}, {"0xC766", "00:12", 16}, {"0xB796", "00:13", 10}, {"0xB786", "00:14", 10},
                 {"0xC1A6", "00:15", 32}};
    // Braced initialisers run left to right, so pciBus takes the value before the increment and
    // serialNumber the one after it: the first added adapter gets bus 80, serial 781 and the text
    // SIM81.
    uint16_t bus = 80;
    for (const auto& e : extra) {
        json adapter = {{"deviceId", e.deviceId}, {"ssvid", "0xF72A"}, {"ssdid", "0x0100"}, {"chipRevision", 1},
                        {"pciBus", bus++}, {"pciDevice", 0}, {"serialNumber", 700 + bus}, {"driver", "9.4.6.20"},
                        {"firmware", "9.00.00"}};
        adapter["serialText"] = "SIM" + std::to_string(bus);
        // json::array makes the single port an element of a list. Bare braces around string-keyed
        // pairs would be read by the json library as an object.
        adapter["ports"] = json::array({{{"wwnn", std::string("20:00:00:aa:bb:cc:") + e.wwn},
                                         {"wwpn", std::string("21:00:00:aa:bb:cc:") + e.wwn},
                                         {"portId", "0x030100"},
                                         {"state", "online"},
                                         {"speed", e.speed}}});
        spec["adapters"].push_back(adapter);
    }
    return spec;
}

// Walks the library's live device list and returns the first match, or null when there is none.
// Devices with InterfaceType 3 are passed over, and a deviceId of 0 accepts whichever device of
// the chip type comes first. The pointer belongs to the list, so the caller must not free it.
HXLDevice* PortOfChipType(uint32_t chipType, uint16_t deviceId = 0)
{
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
        if (CoreGetRNXType(d) == chipType && d->DeviceNodeProperty.InterfaceType != 3 &&
            (deviceId == 0 || d->DeviceChipProperty.DeviceId == deviceId))
            return d;
    return nullptr;
}

// The port's discovered targets as the driver lists them, when discovery left the record
// without any; taken off again at the end of the test.
class SimulatedTargets {
public:
    explicit SimulatedTargets(HXLDevice* device) : device_(device)
    {
        // A list that discovery has already filled is left as it is. added_ then stays empty,
        // which is how the destructor knows that it has nothing to take off.
        if (device_->TargetHead != nullptr)
            return;
        // The driver gives no count here, so the index climbs until a read answers with something
        // other than success.
        for (uint32_t index = 0;; ++index) {
            HXLDiscTargetProperty property{};
            if (HXGetDiscTargetProperty(device_->DeviceHandle, 0, index, 0, &property) != HX_STATUS_SUCCESS)
                break;
            // Zeroed memory gives the new record a null Next and clear flags, so it can end the
            // list as soon as it is linked.
            auto* target = static_cast<TargetRecord*>(CoreMallocZero(sizeof(TargetRecord)));
            std::memcpy(&target->DiscTargetProperty, &property, sizeof(property));
            if (property.PortType == 1)
                target->TargetFlags |= 0x800;
            // Links the record at the end. The conditional picks the place that has to point to
            // it: the old tail's Next, or the head when the list is still empty. TargetTail may
            // move on only after that, since both steps read the old tail.
            target->Prev = device_->TargetTail;
            (device_->TargetTail != nullptr ? device_->TargetTail->Next : device_->TargetHead) = target;
            device_->TargetTail = target;
            ++device_->TargetCount;
            added_.push_back(target);
        }
    }
    // Resetting head, tail and count outright is enough, because records are added only to a list
    // that was empty. The object is a local of the test body, so it goes before TearDown closes
    // the library and while the device record still exists.
    ~SimulatedTargets()
    {
        if (added_.empty())
            return;
        for (TargetRecord* t : added_)
            CoreFree(t);
        device_->TargetHead = device_->TargetTail = nullptr;
        device_->TargetCount = 0;
    }
    // A copy would hold the same record pointers and free them a second time.
    SimulatedTargets(const SimulatedTargets&) = delete;
    SimulatedTargets& operator=(const SimulatedTargets&) = delete;

private:
    // Borrowed from the live device list, so it has to outlive this object.
    HXLDevice* device_;
    // The records this object allocated and must free; empty when the device came with targets of
    // its own.
    std::vector<TargetRecord*> added_;
};

// A caller's copy of a port's view; its target copies go with it.
struct ViewDeleter {
    // The target copies hang from the view, so they are released first, while the view can still
    // lead to them.
    void operator()(ZELTAHXLDevice* view) const
    {
        FreeZELTATargetList(view);
        delete view;
    }
};
using View = std::unique_ptr<ZELTAHXLDevice, ViewDeleter>;

// Copies the device's state at this moment. Changes made to the device later do not show in the
// view, so a test that needs targets in it creates SimulatedTargets first.
View ViewOf(const HXLDevice* device)
{
    View view(new ZELTAHXLDevice());
    CopyToZELTAHXLDevice(device, view.get());
    return view;
}

// Asks the simulated driver directly for a target's speed, without going through the library's
// exports. That gives the tests a second source to hold the exports' answers against.
uint32_t SimulatorSpeed(const HXLDevice* device, const TargetRecord* target)
{
    HXLDeviceAddress address{};
    // The target is addressed by its 8-byte port name, which is copied into Address below, and
    // AddressType has to agree with that form.
    address.AddressType = 2;
    std::memcpy(address.Address, target->DiscTargetProperty.PortName, 8);
    uint32_t speed = 0;
    // An EXPECT, because the ASSERT macros return without a value and cannot stand in a function
    // that returns one.
    EXPECT_EQ(HXGetTargetIDMALinkSpeed(device->DeviceHandle, 0, &address, &speed), 0u);
    return speed;
}

// machine_ is a member, so the simulated machine stands before SetUp initialises the library and
// is taken down after TearDown has closed it. A failed ASSERT in SetUp skips the test body.
class PortOperations : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u); }
    void TearDown() override { ZELTA_Uninitialize(); }
    vntest::TestMachine machine_{MachineWithEveryIIDMAFamily()};
};

}  // namespace

// Checks the pure lookup with no machine behind it: one call turns the chip type into a limit, the
// other tests a speed against that limit. For example, type 12 takes 0x8 but not 0x10, and type 25
// takes 0x32 but neither 0x10 nor 0x64.
TEST(TargetLinkSpeedLimits, EachChipTypeItsCodes)
{
    struct Case {
        uint32_t chipType;
        // Makes a difference for chip type 27 in this table: 0x64 is allowed with it and refused
        // without it, while 0x32 passes without it.
        bool has64Gb;
        uint32_t speed;
        bool allowed;
    } cases[] = {
        {10, false, 0x4, true},  {11, false, 0x8, false}, {13, false, 0x4, true},  {12, false, 0x8, true},
        {12, false, 0x10, false}, {15, false, 0x10, true}, {17, false, 0x10, true}, {26, false, 0x10, true},
        {26, false, 0x16, false}, {21, false, 0x10, false}, {21, false, 0x16, true}, {24, false, 0x10, false},
        {24, false, 0x32, false}, {25, false, 0x10, false}, {25, false, 0x32, true}, {25, false, 0x64, false},
        {27, true, 0x10, false},  {27, true, 0x64, true},  {27, false, 0x64, false}, {27, false, 0x32, true},
        {9, false, 0x64, true},   // not checked here
    };
    for (const Case& c : cases)
        EXPECT_EQ(CoreIsTargetLinkSpeedAllowed(CoreGetTargetLinkSpeedLimit(c.chipType, c.has64Gb), c.speed),
                  c.allowed)
            << "chip type " << c.chipType << " speed 0x" << std::hex << c.speed;
}

// Sends each speed through the export and reads the result back from the driver. Two refusals are
// told apart: 143 when the chip type's limit excludes the speed, as for 0x10 on type 21, and 113
// for types 17 and 26, although the limit table above allows 0x10 on both.
TEST_F(PortOperations, TargetSpeedByChipType)
{
    struct Case {
        uint32_t chipType;
        uint16_t deviceId;  // 0: the first port of the chip type
        uint32_t speed;
        // The status of the export. Zero also means that the driver must then report the new
        // speed.
        uint32_t expected;
    } cases[] = {{15, 0, 0x10, 0},        {21, 0, 0x10, 143},      {24, 0, 0x10, 143},      {25, 0, 0x10, 143},
                 {27, 0, 0x10, 143},      {17, 0, 0x10, 113},      {26, 0, 0x10, 113},      {27, 0xC7A6, 0x32, 0},
                 {27, 0xC1A6, 0x16, 0},   {27, 0xC1A6, 0x32, 0},   {27, 0xC1A6, 0x10, 143}};
    for (const Case& c : cases) {
        HXLDevice* device = PortOfChipType(c.chipType, c.deviceId);
        ASSERT_NE(device, nullptr) << c.chipType << " " << std::hex << c.deviceId;
        // Lives for one turn of the loop, so the next case on the same port starts from the list
        // that discovery left.
        SimulatedTargets targets(device);
        ASSERT_NE(device->TargetHead, nullptr) << c.chipType;
        // Read afresh in each turn because the cases build on each other. The 0xC1A6 port is set
        // to 0x16 and then to 0x32, so the refused 0x10 in the last row must leave 0x32 in place.
        const uint32_t before = SimulatorSpeed(device, device->TargetHead);
        auto view = ViewOf(device);
        EXPECT_EQ(ZELTA_SetTargetLinkSpeed(view.get(), 0, static_cast<int32_t>(c.speed)), c.expected)
            << "chip type " << c.chipType << " device 0x" << std::hex << c.deviceId << " speed 0x" << c.speed;
        EXPECT_EQ(SimulatorSpeed(device, device->TargetHead), c.expected == 0 ? c.speed : before) << c.chipType;
    }
    HXLDevice* thirtyTwo = PortOfChipType(27, 0xC1A6);
    SimulatedTargets thirtyTwoTargets(thirtyTwo);
    auto thirtyTwoView = ViewOf(thirtyTwo);
    uint8_t wwpn[8] = {};
    // The set for all targets has to accept 0x32 on this port as well, so both exports agree on
    // what the port can take.
    EXPECT_EQ(ZELTA_SetTargetLinkSpeedToAlltargets(thirtyTwoView.get(), 0x32, wwpn, sizeof wwpn), 0u);
    // The T5R and Ombra families are refused by the operation layer; the set itself takes 0x10.
    for (uint32_t chipType : {17u, 26u}) {
        HXLDevice* device = PortOfChipType(chipType);
        SimulatedTargets targets(device);
        // Works on the live device and target records, one level below the export, and so does not
        // meet the 113 refusal.
        EXPECT_EQ(SetFCTargetIIDMA(device, device->TargetHead, 0x10), 0u) << chipType;
        EXPECT_EQ(SimulatorSpeed(device, device->TargetHead), 0x10u) << chipType;
    }
}

// Sets the second target by its index and proves through the driver that the first keeps its
// speed. A mix-up of index and target would show up as the wrong one changing.
TEST_F(PortOperations, ASpeedSetOnOneTargetChangesOnlyThatTarget)
{
    HXLDevice* device = PortOfChipType(25);
    ASSERT_NE(device, nullptr);
    SimulatedTargets targets(device);
    // Two targets are needed, one to change and one to watch.
    ASSERT_GE(device->TargetCount, 2u);
    TargetRecord* first = device->TargetHead;
    TargetRecord* second = first->Next;
    const uint32_t untouched = SimulatorSpeed(device, first);
    auto view = ViewOf(device);
    EXPECT_EQ(ZELTA_SetTargetLinkSpeed(view.get(), 1, 0x8), 0u);
    EXPECT_EQ(SimulatorSpeed(device, second), 0x8u);
    EXPECT_EQ(SimulatorSpeed(device, first), untouched);
    uint32_t speed = 0;
    // The export's own read must agree with what the driver reported above.
    EXPECT_EQ(ZELTA_GetTargetLinkSpeed(view.get(), 1, &speed), 0u);
    EXPECT_EQ(speed, 0x8u);
    // The count is one past the last index: with two targets, 0 and 1 are valid and 2 is refused
    // with 139. A missing view gives 114 instead.
    const int32_t past = static_cast<int32_t>(device->TargetCount);
    EXPECT_EQ(ZELTA_GetTargetLinkSpeed(view.get(), past, &speed), 139u);
    EXPECT_EQ(ZELTA_SetTargetLinkSpeed(view.get(), past, 0x8), 139u);
    EXPECT_EQ(ZELTA_SetTargetLinkSpeed(nullptr, 0, 0x8), 114u);
}

// Each busy answer is waited out for 5 seconds, the tenth too.
TEST_F(PortOperations, ABusyLinkSpeedReadWaitsAfterEachBusyAnswer)
{
    HXLDevice* device = PortOfChipType(25);
    ASSERT_NE(device, nullptr);
    SimulatedTargets targets(device);
    // Counts the driver reads logged since the journal was last cleared, so each part of the test
    // clears it first.
    const auto reads = [] { return vnsim::JournalFunctions("HXGetTargetIDMALinkSpeed").size(); };
    // Two busy answers and then a normal one: three reads, with two waits of 5 seconds between
    // them, make the 10 seconds expected below.
    vnsim::AddFault({{"function", "HXGetTargetIDMALinkSpeed"}, {"status", "iidmaBusy"}, {"times", 2}});
    vnsim::ClearJournal();
    int64_t before = WinTime();
    uint32_t speed = 0;
    EXPECT_EQ(GetFCTargetLinkSpeed(device, device->TargetHead, &speed), 0u);
    EXPECT_EQ(reads(), 3u);
    EXPECT_EQ(WinTime() - before, 10);
    vnsim::ClearFaults();
    // With no "times" the fault stays until it is cleared, so the read runs out of tries: ten
    // reads with a wait after each make 50 seconds.
    vnsim::AddFault({{"function", "HXGetTargetIDMALinkSpeed"}, {"status", "iidmaBusy"}});
    vnsim::ClearJournal();
    before = WinTime();
    // A marker value. When the read gives up, the caller's variable must still hold it.
    speed = 77;
    EXPECT_EQ(GetFCTargetLinkSpeed(device, device->TargetHead, &speed), HX_STATUS_IIDMA_BUSY);
    EXPECT_EQ(reads(), 10u);
    EXPECT_EQ(WinTime() - before, 50);
    EXPECT_EQ(speed, 77u);
    vnsim::ClearFaults();
}

TEST_F(PortOperations, SpeedToAllTargetsReportsTheTargetItStoppedAt)
{
    HXLDevice* device = PortOfChipType(25);
    SimulatedTargets targets(device);
    auto view = ViewOf(device);
    uint8_t wwpn[8];
    // Fills the buffer with a pattern so that the name compared at the end must have been written
    // by the export.
    std::memset(wwpn, 0xAA, sizeof wwpn);
    EXPECT_EQ(ZELTA_SetTargetLinkSpeedToAlltargets(view.get(), 0x16, wwpn, sizeof wwpn), 0u);
    for (TargetRecord* t = device->TargetHead; t != nullptr; t = t->Next)
        EXPECT_EQ(SimulatorSpeed(device, t), 0x16u);
    // Chip type 25 does not take 0x10, so the very first target is refused and its port name is
    // the one handed back.
    EXPECT_EQ(ZELTA_SetTargetLinkSpeedToAlltargets(view.get(), 0x10, wwpn, sizeof wwpn), 143u);
    EXPECT_EQ(std::memcmp(wwpn, device->TargetHead->DiscTargetProperty.PortName, 8), 0);
}

TEST_F(PortOperations, PortPropertyRefreshWritesOnlyTheCallersView)
{
    HXLDevice* device = PortOfChipType(25);
    SimulatedTargets targets(device);
    auto view = ViewOf(device);
    // A second view of the same port, which shows that a refresh of one view does not reach
    // another.
    auto other = ViewOf(device);
    // Stale values the refresh must replace, in the view only.
    view->DevicePortProperty.PortSpeed = 0x1;
    const uint32_t liveSpeed = device->DevicePortProperty.PortSpeed;
    // A plain byte copy that shares the view's target pointers. It is held by an ordinary
    // unique_ptr and not by View, whose deleter would free those targets a second time.
    auto before = std::make_unique<ZELTAHXLDevice>(*view);
    EXPECT_EQ(ZELTA_UpdatePortProperty(view.get()), 0u);
    const auto* a = reinterpret_cast<const uint8_t*>(before.get());
    const auto* b = reinterpret_cast<const uint8_t*>(view.get());
    // Each byte outside the port property, which begins at byte 582, must be as it was. The ASSERT
    // stops at the first difference instead of reporting one for every byte that follows.
    for (size_t i = 0; i < sizeof(ZELTAHXLDevice); ++i) {
        if (i < 582 || i >= 582 + sizeof(HXLPortProperty)) {
            ASSERT_EQ(a[i], b[i]) << "byte " << i;
        }
    }
    // The unary plus hands the macro a value. Without it the macro would bind a reference to the
    // field itself, which a packed structure does not allow.
    EXPECT_EQ(+view->DevicePortProperty.PortSpeed, liveSpeed);
    EXPECT_EQ(+device->DevicePortProperty.PortSpeed, liveSpeed);
    EXPECT_EQ(+other->DevicePortProperty.PortSpeed, liveSpeed);
    const uint8_t none[8] = {};
    EXPECT_NE(std::memcmp(view->DevicePortProperty.PrincipalFabricName, none, 8), 0);  // the port is in a fabric

    const int32_t count = static_cast<int32_t>(device->TargetCount);
    // Flipping bits guarantees a value that differs from the driver's, whatever LoopId was, so an
    // update that did nothing would fail the comparison.
    view->TargetList.First->DiscTargetProperty.LoopId ^= 0x55;
    EXPECT_EQ(ZELTA_UpdateDiscTargetProperty(view.get(), 0), 0u);
    EXPECT_EQ(std::memcmp(&view->TargetList.First->DiscTargetProperty, &device->TargetHead->DiscTargetProperty,
                          sizeof(ZELTA_DISCTARGETPROPERTY)),
              0);
    EXPECT_EQ(ZELTA_UpdateDiscTargetProperty(view.get(), count), 139u);
}

// The driver lists a null-named entry ahead of a disk array; discovery leaves it out, so the
// array is the first target of the port but the second entry of the driver's table. Its
// refresh must keep the array's own identity.
TEST(DiscTargetRefresh, TakesTheEntryThatNamesTheTarget)
{
    json nullNamed = {{"wwnn", "00:00:00:00:00:00:00:01"}, {"wwpn", "10:00:00:00:c9:00:00:01"},
                      {"portId", "0x02e040"}, {"luns", json::array()}};
    json array = {{"wwnn", "50:01:4f:00:00:00:00:10"}, {"wwpn", "50:01:4f:00:00:00:00:11"}, {"portId", "0x02e001"},
                  {"vendor", "VNSIMSAN"}, {"product", "Array 7100"}, {"luns", json::array({{{"lun", 0}}})}};
    json adapter = {{"deviceId", "0xC7A6"}, {"ssvid", "0xF72A"}, {"ssdid", "0x02D3"}, {"serialNumber", 77},
                    {"model", "VN2872-64G"}, {"driver", "9.4.6.20"},
                    {"ports", {{{"wwnn", "20:00:00:00:00:00:00:01"}, {"wwpn", "21:00:00:00:00:00:00:01"},
                                {"portId", "0x010100"}, {"state", "online"}, {"targets", {nullNamed, array}}}}}};
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = {adapter};
    // The machine has to exist before the library is initialised, since initialisation is what
    // discovers its adapters.
    vntest::TestMachine machine(spec);
    ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
    // This is the library's own tree node and not a copy, so the test frees neither it nor its
    // targets.
    ZELTAHXLDevice* view = &ZELTA_GetAdapterList()->First->PhyPorts->First->Protocols->First->Device;
    const uint32_t targets = view->TargetList.Count;
    // The driver's table has two entries. A count of one shows that the null-named entry was
    // dropped, so list index 0 stands for table entry 1.
    ASSERT_EQ(targets, 1u);
    ZELTA_DISCTARGETPROPERTY& target = view->TargetList.First->DiscTargetProperty;
    const ZELTA_DISCTARGETPROPERTY before = target;
    target.LoopId ^= 0x55;
    // Using list index 0 directly on the driver's table would fetch the null-named entry. The
    // update has to find the entry by name, and the comparison with the earlier copy proves that
    // it did.
    EXPECT_EQ(ZELTA_UpdateDiscTargetProperty(view, 0), 0u);
    EXPECT_EQ(std::memcmp(&target, &before, sizeof before), 0) << "the array's entry, freshly read";
    // A target the driver's table does not name keeps what it had.
    target.PortName[7] ^= 0xFF;
    // Taken after the name was changed, so the comparison below covers the altered name too: a
    // failed update may write nothing at all.
    const ZELTA_DISCTARGETPROPERTY renamed = target;
    EXPECT_EQ(ZELTA_UpdateDiscTargetProperty(view, 0), 139u);
    EXPECT_EQ(std::memcmp(&target, &renamed, sizeof renamed), 0);
    ZELTA_Uninitialize();
}

TEST_F(PortOperations, PortIndexAndVirtualPortCount)
{
    auto view = ViewOf(PortOfChipType(27));
    // Starts at a value that is neither a likely index nor 0, because the failed lookup below is
    // expected to clear it to 0.
    uint32_t index = 99;
    EXPECT_EQ(ZELTA_GetPortIndex(view.get(), &index), 0u);
    int32_t count = -1;
    EXPECT_EQ(ZELTA_GetNumberofVirtualPortsSupported(view.get(), &count), 0u);
    EXPECT_GE(count, 0);
    view->DevicePortProperty.WWPN[7] ^= 0xFF;  // a port that is not there
    EXPECT_EQ(ZELTA_GetPortIndex(view.get(), &index), 2u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(ZELTA_GetPortIndex(nullptr, &index), 114u);
}

// A view that names no live port (or none at all) is refused, as every other operation that
// changes something or returns data refuses it.
TEST_F(PortOperations, VirtualPortOperationsRefuseAViewOfNoPort)
{
    auto view = ViewOf(PortOfChipType(27));
    view->DevicePortProperty.WWPN[7] ^= 0xFF;
    int32_t count = -1;
    struct Case {
        const char* name;
        // Gives three exports with different parameters one shape, so that a single loop can call
        // them. The first call writes to the shared count.
        std::function<uint32_t(ZELTAHXLDevice*)> call;
    } cases[] = {
        {"count", [&](ZELTAHXLDevice* v) { return ZELTA_GetNumberofVirtualPortsSupported(v, &count); }},
        {"create", [](ZELTAHXLDevice* v) { return ZELTA_CreateVirtualPort(v, 1); }},
        {"delete", [](ZELTAHXLDevice* v) { return ZELTA_DeleteVirtualPort(v, "21:00:00:00:00:00:00:99"); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(view.get()), 2u) << c.name;
        // These exports answer 2 for a null view, whereas ZELTA_GetPortIndex answers 114.
        EXPECT_EQ(c.call(nullptr), 2u) << c.name << " with no view";
    }
    EXPECT_EQ(count, 0) << "the count is cleared first";
}

namespace {

// Walks the library's tree by position and returns the node itself. Both positions must exist, as
// the walk does not test for the end of a list. The tests fetch the node again after
// ZELTA_RefreshData instead of keeping it.
ZELTAHXLDevice* TreeViewOfPort(int adapter, int port)
{
    AdapterEntry* a = ZELTA_GetAdapterList()->First;
    for (int i = 0; i < adapter; ++i)
        a = a->Next;
    PhyPortEntry* p = a->PhyPorts->First;
    for (int i = 0; i < port; ++i)
        p = p->Next;
    return &p->Protocols->First->Device;
}

// Folds the status and the text into one string, so a single comparison covers both outcomes: the
// alias itself, or for example "status 149" when the port has none.
std::string AliasOf(ZELTAHXLDevice* view, int32_t kind)
{
    char text[128] = {};
    const uint32_t status = ZELTA_GetFCAdapterAlias(view, kind, sizeof text, text);
    return status == 0 ? std::string(text) : "status " + std::to_string(status);
}

}  // namespace

TEST(Aliases, SurviveARefreshAndARestart)
{
    vntest::TestMachine machine(vntest::TestMachine::Default());
    // Another process names the first adapter and its second port, then ends.
    ASSERT_EQ(vntest::RunInChild([] {
                  // The child's result tells the parent what went wrong: 1 when the library did
                  // not start, 2 when an alias was not stored. The names are set in another
                  // process, so this one can learn them only from what was stored.
                  if (ZELTA_Initialize(31, nullptr) != 0)
                      return 1;
                  uint32_t a = ZELTA_SetFCAdapterAlias(TreeViewOfPort(0, 0), ZELTA_ALIAS_ADAPTER, "rack 4 left");
                  uint32_t p = ZELTA_SetFCAdapterAlias(TreeViewOfPort(0, 1), ZELTA_ALIAS_PORT, "fabric B");
                  ZELTA_Uninitialize();
                  return a == 0 && p == 0 ? 0 : 2;
              }),
              0);
    ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
    EXPECT_EQ(AliasOf(TreeViewOfPort(0, 1), ZELTA_ALIAS_ADAPTER), "rack 4 left");  // the adapter's, seen from any port
    EXPECT_EQ(AliasOf(TreeViewOfPort(0, 1), ZELTA_ALIAS_PORT), "fabric B");
    EXPECT_EQ(AliasOf(TreeViewOfPort(0, 0), ZELTA_ALIAS_PORT), "status 149");
    EXPECT_EQ(ZELTA_SetFCAdapterAlias(TreeViewOfPort(0, 0), ZELTA_ALIAS_PORT, "fabric A"), 0u);
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    EXPECT_EQ(AliasOf(TreeViewOfPort(0, 0), ZELTA_ALIAS_PORT), "fabric A");
    EXPECT_EQ(AliasOf(TreeViewOfPort(0, 1), ZELTA_ALIAS_PORT), "fabric B");
    // "fabric B" needs nine bytes with its terminator, so four are too few. The 4 expected from
    // the call is its status.
    char small[4];
    EXPECT_EQ(ZELTA_GetFCAdapterAlias(TreeViewOfPort(0, 1), ZELTA_ALIAS_PORT, sizeof small, small), 4u);
    ZELTA_Uninitialize();
}

// A port's alias that reads like another port's key never stands for that port's own line.
TEST(Aliases, AnAliasThatIsAnotherPortsKeyText)
{
    // The alias paths are kept for the process: this machine's are set afresh.
    GlobalAliasFilePath[0] = LocalAliasFilePath[0] = '\0';
    vntest::TestMachine machine(vntest::TestMachine::Default());
    ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
    const ZELTAHXLDevice* second = TreeViewOfPort(0, 1);
    const uint8_t* n = second->DeviceNodeProperty.WWNN;
    const uint8_t* p = second->DevicePortProperty.WWPN;
    char key[128];
    // The text is 70 characters long, so it fits both this buffer and the one in AliasOf.
    std::snprintf(key, sizeof key,
                  "adapter.wwnn.%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X.wwpn.%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X.name",
                  n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    // The first port's line now carries the second port's key as its value. A lookup that accepted
    // the key anywhere in a line would answer with the first port's alias.
    ASSERT_EQ(ZELTA_SetFCAdapterAlias(TreeViewOfPort(0, 0), ZELTA_ALIAS_PORT, key), 0u);
    EXPECT_EQ(AliasOf(TreeViewOfPort(0, 1), ZELTA_ALIAS_PORT), "status 149");
    // Writing is tested as well as reading: storing the second port's alias must add its own line
    // and leave the first port's line alone.
    ASSERT_EQ(ZELTA_SetFCAdapterAlias(TreeViewOfPort(0, 1), ZELTA_ALIAS_PORT, "fabric B"), 0u);
    EXPECT_EQ(AliasOf(TreeViewOfPort(0, 0), ZELTA_ALIAS_PORT), key);
    EXPECT_EQ(AliasOf(TreeViewOfPort(0, 1), ZELTA_ALIAS_PORT), "fabric B");
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    EXPECT_EQ(AliasOf(TreeViewOfPort(0, 0), ZELTA_ALIAS_PORT), key);
    EXPECT_EQ(AliasOf(TreeViewOfPort(0, 1), ZELTA_ALIAS_PORT), "fabric B");
    ZELTA_Uninitialize();
}

TEST(Aliases, BadTextOrAMissingPortChangesNothing)
{
    vntest::TestMachine machine(vntest::TestMachine::Default());
    ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
    ZELTAHXLDevice* view = TreeViewOfPort(0, 0);
    // Copies the tree's node and changes its name alone. The copy shares the tree's target list,
    // so it is deleted plainly, without freeing the targets.
    auto gone = std::make_unique<ZELTAHXLDevice>(*view);
    gone->DevicePortProperty.WWPN[7] ^= 0xFF;
    // Every case expects 2. Line breaks are refused because an alias takes one line of the file,
    // and a break inside the text would cut that line in two.
    struct Case {
        const char* name;
        ZELTAHXLDevice* view;
        const char* text;
    } cases[] = {
        {"port not found", gone.get(), "nowhere"},
        {"line feed", view, "two\nlines"},
        {"carriage return", view, "two\rlines"},
        {"no text", view, nullptr},
        {"no view", nullptr, "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZELTA_SetFCAdapterAlias(c.view, ZELTA_ALIAS_PORT, c.text), 2u) << c.name;
    // Nothing was written anywhere.
    KCLISetAliasFilePaths();
    // The paths must be known first. With an empty path, the checks that no file exists would say
    // nothing about the real files.
    ASSERT_NE(std::string(GetGlobalAliasFile()), "");
    ASSERT_NE(std::string(GetLocalAliasFile()), "");
    EXPECT_EQ(FileExists(GetGlobalAliasFile()), 0) << GetGlobalAliasFile();
    EXPECT_EQ(FileExists(GetLocalAliasFile()), 0) << GetLocalAliasFile();
    // A port that is not there answers 2, which differs from the 149 of a live port without an
    // alias.
    EXPECT_EQ(AliasOf(gone.get(), ZELTA_ALIAS_PORT), "status 2");
    ZELTA_Uninitialize();
}

TEST(AdapterDescription, WrittenOnlyForAPortThatIsThere)
{
    vntest::TestMachine machine(vntest::TestMachine::Default());
    ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
    ZELTAHXLDevice* view = TreeViewOfPort(0, 0);
    auto gone = std::make_unique<ZELTAHXLDevice>(*view);
    gone->DeviceHandle = 0xDEADBEEFu;  // the description follows the handle, not the names
    // Drops the pointers that the copy shares with the tree, so that the altered view carries no
    // targets.
    std::memset(&gone->TargetList, 0, sizeof(gone->TargetList));
    struct Case {
        const char* name;
        ZELTAHXLDevice* view;
        bool withText;
        int32_t size;
        uint32_t status;
        bool written;
    } cases[] = {
        {"port of the tree", view, true, 128, 0, true},
        {"no port with that handle", gone.get(), true, 128, 2, false},
        {"no view", nullptr, true, 128, 114, false},
        {"no text", view, false, 128, 2, false},
        {"no room", view, true, 0, 2, false},
    };
    for (const Case& c : cases) {
        char text[128];
        // The fill byte shows whether the export touched the buffer: after a refusal the first
        // byte must still be 0x7f.
        std::memset(text, 0x7f, sizeof text);
        EXPECT_EQ(ZELTA_GetFCAdapterDecription(c.view, c.withText ? text : nullptr, c.size), c.status) << c.name;
        EXPECT_EQ(text[0] != 0x7f, c.written) << c.name;
        if (c.written) {
            // Searches within the buffer's 128 bytes, so a missing terminator fails the check
            // without a read past the end.
            EXPECT_NE(std::memchr(text, '\0', sizeof text), nullptr) << c.name;
        }
    }
    ZELTA_Uninitialize();
}
