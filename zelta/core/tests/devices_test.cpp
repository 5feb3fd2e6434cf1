/*
 * Tests how the global device list is built and torn down, using a simulated machine described in
 * JSON. A test constructs the machine, injects faults or port states through vnsim, then calls
 * InitDeviceList and CoreInitializeDevices in that order. It judges the outcome by the records on
 * the list, the journal of driver calls, the platform clock or the debug log. The list outlives a
 * single test, so the fixture empties it after each one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "CoreLog.h"
#include "core/Devices.h"
#include "test_machine.hpp"
#include "vnsim.hpp"
#include "winplat/machine.hpp"

namespace {

using json = nlohmann::json;

// The base supplies the five middle bytes of the names, so two adapters built with the same base
// have the same identity. The duplicate test depends on this.
json Adapter(const std::string& wwnBase, int ports, const std::string& deviceId = "0xC726")
{
    json adapter = {{"deviceId", deviceId}, {"ssvid", "0xF72A"}, {"ssdid", "0x02E1"}, {"model", "VN2772-32G"},
                    {"serialNumber", 100}, {"firmware", "9.12.01"}, {"driver", "9.4.6.20"}, {"ports", json::array()}};
    for (int p = 0; p < ports; ++p) {
        // The decimal text 10 + p is placed in a hex address: port 0 ends in "10" and is read as
        // byte 0x10, not as 10.
        std::string last = std::to_string(10 + p);
        adapter["ports"].push_back({{"wwnn", "20:00:" + wwnBase + ":" + last},
                                    {"wwpn", "21:00:" + wwnBase + ":" + last},
                                    {"portId", "0x0" + std::to_string(p + 1) + "0100"},
                                    {"state", "online"},
                                    {"speed", 32}});
    }
    return adapter;
}

// The minimal spec brings no adapters of its own, so instance numbers start with the first port
// passed in.
json Machine(std::initializer_list<json> adapters)
{
    json spec = vntest::TestMachine::Minimal();
    for (const json& a : adapters)
        spec["adapters"].push_back(a);
    return spec;
}

// Returns the numbers in list order, so an instance that was left out shows up as a gap.
std::vector<uint32_t> Instances()
{
    std::vector<uint32_t> out;
    for (HXLDevice* d = GetDeviceList()->First; d != nullptr; d = d->Next)
        out.push_back(d->DeviceNumber);
    return out;
}

// Filtering by handle separates the calls of one opened port from the same calls made for another.
size_t CallsFor(const std::string& function, uint32_t handle)
{
    auto journal = vnsim::Journal();
    return static_cast<size_t>(std::count_if(journal.begin(), journal.end(), [&](const vnsim::JournalEntry& e) {
        return e.function == function && e.handle == handle;
    }));
}

class DevicesTest : public ::testing::Test {
protected:
    // This runs after the test body has returned, when the body's own TestMachine has already been
    // destroyed.
    void TearDown() override { RemoveAllDevicesFromDeviceList(); }
};

TEST_F(DevicesTest, NoAdapterLeavesTheListEmpty)
{
    vntest::TestMachine machine;
    InitDeviceList();
    EXPECT_EQ(CoreInitializeDevices(), 0u);
    EXPECT_EQ(GetDeviceList()->Count, 0u);
    // Instance 0 is already absent, so a single open ends the search, and having no device is not
    // an error.
    EXPECT_EQ(vnsim::JournalFunctions("HXOpenDevice").size(), 1u);
}

TEST_F(DevicesTest, FailedInstanceIsSkippedAndAbsentOneEndsEnumeration)
{
    vntest::TestMachine machine(Machine({Adapter("aa:bb:cc:dd:ee", 3)}));
    vnsim::AddFault({{"function", "HXOpenDevice"}, {"instance", 1}, {"status", "0x20000001"}});
    InitDeviceList();
    CoreInitializeDevices();
    // Instance 1 fails for good and is passed over, while the absent instance 3 stops the loop.
    // That makes four opens and two records.
    EXPECT_EQ(Instances(), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(vnsim::JournalFunctions("HXOpenDevice").size(), 4u) << "instance 3 answers no such instance";
    const HXLDevice* first = GetDeviceList()->First;
    EXPECT_EQ(first->Marker, kHXLDeviceMarker);
    EXPECT_EQ(first->DeviceChipProperty.DeviceId, 0xC726);
    EXPECT_EQ(first->DevicePortProperty.WWPN[7], 0x10);
    EXPECT_NE(first->DeviceFlags & kDeviceFlagEventsEnabled, 0u);
    // The back link must join instance 2 directly to instance 0, across the skipped one.
    EXPECT_EQ(GetDeviceList()->Last->Prev, first);
}

// The retries are one budget for the whole enumeration. Instance 0 uses all six, so instance 1,
// busy just once, is given up at its first answer although a second try would have succeeded.
TEST_F(DevicesTest, BusyInstanceIsRetriedSixTimesThenTheNextBusyOneAtOnce)
{
    vntest::TestMachine machine(Machine({Adapter("aa:bb:cc:dd:ee", 3)}));
    vnsim::AddFault({{"function", "HXOpenDevice"}, {"instance", 0}, {"status", "busy"}, {"call", 1}, {"times", 7}});
    vnsim::AddFault({{"function", "HXOpenDevice"}, {"instance", 1}, {"status", "busy"}, {"call", 1}, {"times", 1}});
    const uint64_t start = winplat::ClockNowMs();
    InitDeviceList();
    CoreInitializeDevices();
    // Six waits of 5000 ms each; the busy answer of instance 1 must add no wait.
    EXPECT_EQ(winplat::ClockNowMs() - start, 30000u);
    EXPECT_EQ(Instances(), (std::vector<uint32_t>{2}));
    // Seven opens for instance 0 (the first and six retries), one each for instances 1 and 2, and
    // one that finds instance 3 absent.
    EXPECT_EQ(vnsim::JournalFunctions("HXOpenDevice").size(), 7u + 1u + 1u + 1u);
}

// The second port can be recognised as a duplicate only after it has been opened and its names
// read, so its handle must be closed again. Events must not have been enabled on it by then.
TEST_F(DevicesTest, DuplicateIdentityIsClosed)
{
    vntest::TestMachine machine(Machine({Adapter("aa:bb:cc:dd:ee", 1), Adapter("aa:bb:cc:dd:ee", 1)}));
    InitDeviceList();
    CoreInitializeDevices();
    ASSERT_EQ(Instances(), (std::vector<uint32_t>{0}));
    const uint32_t kept = GetDeviceList()->First->DeviceHandle;
    auto journal = vnsim::Journal();
    auto close = std::find_if(journal.begin(), journal.end(),
                              [](const vnsim::JournalEntry& e) { return e.function == "HXCloseDevice"; });
    ASSERT_NE(close, journal.end());
    EXPECT_NE(close->handle, kept);
    EXPECT_EQ(CallsFor("HXEnableAen", close->handle), 0u);
}

// A port in maintenance mode stays on the list with its properties and two NVRAM reads, but the
// calls named below are not made for it. The second port of the same adapter is set up as usual,
// which shows that the limit applies per port.
TEST_F(DevicesTest, PortInMaintenanceModeHasPropertiesAndNvramOnly)
{
    vntest::TestMachine machine(Machine({Adapter("aa:bb:cc:dd:ee", 2)}));
    vnsim::SetMaintenance(0, true);
    InitDeviceList();
    CoreInitializeDevices();
    ASSERT_EQ(GetDeviceList()->Count, 2u);
    const HXLDevice* restricted = GetDeviceList()->First;
    const uint32_t h = restricted->DeviceHandle;
    EXPECT_EQ(restricted->DeviceChipProperty.DeviceId, 0xC726);
    EXPECT_NE(restricted->DeviceNodeProperty.WWNN[0], 0);
    EXPECT_EQ(CallsFor("HXGetNVRam", h), 2u);
    for (const char* call : {"HXGetStatistics", "HXGetBeaconControl", "HXGetNVMeHostInfo", "HXEnableAen"})
        EXPECT_EQ(CallsFor(call, h), 0u) << call;
    EXPECT_EQ(restricted->DeviceFlags & kDeviceFlagEventsEnabled, 0u);
    EXPECT_EQ(CallsFor("HXEnableAen", GetDeviceList()->Last->DeviceHandle), 1u);
}

TEST_F(DevicesTest, TeardownDisablesEventsAndClosesPhysicalPortsOnly)
{
    vntest::TestMachine machine(Machine({Adapter("aa:bb:cc:dd:ee", 1)}));
    InitDeviceList();
    CoreInitializeDevices();
    HXLDevice* physical = GetDeviceList()->First;
    // The virtual port begins as a full copy, so it shares the handle and the slot pointers with
    // the physical port.
    HXLDevice* virtualPort = AllocHXLDevice();
    *virtualPort = *physical;
    virtualPort->DeviceNodeProperty.InterfaceType = kInterfaceNPIV;
    // The changed first byte gives the copy an identity of its own; without it the list would
    // refuse the record as a duplicate.
    virtualPort->DevicePortProperty.WWPN[0] = 0x2A;
    ASSERT_EQ(AddDeviceToDeviceList(virtualPort), 0u);
    EXPECT_EQ(AddDeviceToDeviceList(virtualPort), 0xFFFFFFFFu) << "same identity again";
    // The WMI read gave the physical port its slot buffers; the teardown frees them (the
    // sanitizer build checks), the virtual port's copy of the pointers is not freed twice.
    ASSERT_NE(physical->VPortSlots[0], nullptr);

    // Dropping the calls made while building leaves only those of the teardown. Two records are
    // removed, yet events are disabled and the handle closed just once, in that order.
    vnsim::ClearJournal();
    RemoveAllDevicesFromDeviceList();
    EXPECT_EQ(vnsim::JournalFunctions(), (std::vector<std::string>{"HXDisableAen", "HXCloseDevice"}));
    EXPECT_EQ(GetDeviceList()->Count, 0u);
    EXPECT_EQ(GetDeviceList()->First, nullptr);
    EXPECT_EQ(CloseAndFreeHXLDevice(nullptr), -1);
}

// Fails one driver call per case and checks the level of its log line, whether the device is kept,
// and whether a warning says it was left out.
TEST_F(DevicesTest, FailedCallsOfTheBuildAreLoggedAtTheirLevel)
{
    vntest::TestMachine machine(Machine({Adapter("aa:bb:cc:dd:ee", 1)}));
    // All four levels are switched on so that a message reaches the log whatever its level, and
    // the test can read the level from the line.
    CoreConfigureLogsForInitialize(INIT_FLAG_INFO | INIT_FLAG_WARNING | INIT_FLAG_ERROR | INIT_FLAG_DEBUG_LOG, false);
    struct Case {
        const char* call;
        const char* level;
        bool kept;
    };
    // Only the driver property's failure stays at debug level. Without the properties that name
    // the device (PCI identity, WWNN, WWPN) the device is left out, with a warning.
    const Case cases[] = {
        {"HXGetHbaDeviceDriverProperty", "Debug", true}, {"HXGetHbaDeviceChipProperty", "Info", false},
        {"HXGetHbaDeviceNodeProperty", "Info", false},   {"HXGetHbaDevicePortProperty", "Info", false},
        {"HXGetStatistics", "Info", true},               {"HXGetNVRam", "Info", true},
        {"HXEnableAen", "Info", true},
    };
    for (const Case& c : cases) {
        // Emptying the log first ensures that a line found below belongs to this case.
        std::ofstream(DebugLogFilePath, std::ios::trunc).close();
        vnsim::ClearFaults();
        vnsim::AddFault({{"function", c.call}, {"status", "0x20000001"}});
        InitDeviceList();
        CoreInitializeDevices();
        std::ifstream in(DebugLogFilePath);
        std::string line, found, leftOut;
        const std::string wanted = std::string(c.call) + " failed (0x20000001)";
        while (std::getline(in, line)) {
            // Only the first matching line is kept, because the warning for a device left out
            // contains the same failure text.
            if (found.empty() && line.find(wanted) != std::string::npos)
                found = line;
            if (line.find("left out: " + wanted) != std::string::npos)
                leftOut = line;
        }
        // The level is the text before the first colon. If no line was found the result is empty,
        // which fails here but is the expected value for a kept device in the next check.
        EXPECT_EQ(found.substr(0, found.find(':')), c.level) << c.call << ": " << found;
        EXPECT_EQ(leftOut.substr(0, leftOut.find(':')), c.kept ? "" : "Warning") << c.call << ": " << leftOut;
        // Stops the test on a wrong count, because the code below reads the first record of the
        // list.
        ASSERT_EQ(GetDeviceList()->Count, c.kept ? 1u : 0u) << c.call;
        if (!c.kept)
            continue;
        const bool eventsOn = (GetDeviceList()->First->DeviceFlags & kDeviceFlagEventsEnabled) != 0;
        // When enabling events fails, the device stays on the list and only its flag is missing.
        EXPECT_EQ(eventsOn, std::string(c.call) != "HXEnableAen") << c.call;
        RemoveAllDevicesFromDeviceList();
    }
}

// A busy device is asked again for the properties that name it, as the open asks it, 5 seconds
// apart on the platform clock; one that stays busy is left out.
TEST_F(DevicesTest, BusyIdentityReadsAreRetriedLikeTheOpen)
{
    vntest::TestMachine machine(Machine({Adapter("aa:bb:cc:dd:ee", 1)}));
    for (const char* call : {"HXGetHbaDeviceChipProperty", "HXGetHbaDeviceNodeProperty", "HXGetHbaDevicePortProperty"}) {
        // Two busy answers are outlasted by the retries: the device is kept after 10000 ms. Seven
        // use up the first try and all six retries, so it is dropped after 30000 ms.
        for (int times : {2, 7}) {
            vnsim::ClearFaults();
            vnsim::AddFault({{"function", call}, {"status", "busy"}, {"call", 1}, {"times", times}});
            InitDeviceList();
            const int64_t start = winplat::ClockNowMs();
            CoreInitializeDevices();
            const bool kept = times <= 6;
            EXPECT_EQ(GetDeviceList()->Count, kept ? 1u : 0u) << call << " busy " << times;
            EXPECT_EQ(winplat::ClockNowMs() - start, 5000 * std::min(times, 6)) << call;
            if (kept) {
                EXPECT_EQ(GetDeviceList()->First->DevicePortProperty.WWPN[0], 0x21) << call;
            }
            RemoveAllDevicesFromDeviceList();
        }
    }
    vnsim::ClearFaults();
}

// Checks that the status word follows the port in both directions: bits that apply are set and
// outdated ones are cleared, while the port state is the return value.
TEST_F(DevicesTest, PortStatusBits)
{
    vntest::TestMachine machine(Machine({Adapter("aa:bb:cc:dd:ee", 1)}));
    InitDeviceList();
    CoreInitializeDevices();
    HXLDevice* device = GetDeviceList()->First;

    struct Case {
        json port;
        uint32_t before;
        uint32_t after;
    };
    // In the first row 0x160 becomes 0x281: 0x20, 0x40 and 0x100 go, and 0x1, 0x80 and 0x200 come.
    // Bit 0x10000 survives a linkState3 of 0 in the third row and is cleared by 0x8000 in the
    // last.
    const Case cases[] = {
        {{{"state", 3}, {"linkState2", 5}, {"linkState1", 2}}, 0x20 | 0x40 | 0x100, 0x1 | 0x80 | 0x200},
        {{{"state", 2}, {"linkState2", 1}, {"linkState1", 0}}, 0x200 | 0x100, 0x1 | 0x20},
        {{{"state", 1}, {"linkState2", 1}, {"linkState1", 2}, {"linkState3", 0}}, 0x1 | 0x1000 | 0x20 | 0x40 | 0x200 | 0x10000,
         0x20 | 0x200 | 0x10000},
        {{{"state", 1}, {"linkState2", 0}, {"linkState1", 0}, {"linkState3", 0x8000}}, 0x1 | 0x80 | 0x200 | 0x10000, 0},
    };
    for (const Case& c : cases) {
        vnsim::SetPort(0, c.port);
        device->DeviceStatus = c.before;
        const int state = c.port["state"];
        EXPECT_EQ(GetHBADevicePortStatus(device), state);
        EXPECT_EQ(device->DeviceStatus, c.after) << c.port.dump();
    }
    vnsim::AddFault({{"function", "HXGetHbaDevicePortProperty"}, {"status", "0x20000001"}});
    device->DeviceStatus = 0x5;
    // A failed read answers 2 and keeps the old status word. The second row returns 2 as a real
    // state, so the return value alone does not reveal a failure.
    EXPECT_EQ(GetHBADevicePortStatus(device), 2);
    EXPECT_EQ(device->DeviceStatus, 0x5u);
}

}  // namespace
