// The OS version text, the disk drives and the virtual ports reach the library through the
// machine's management instrumentation, as a real host's would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/AdapterIdentity.h"
#include "core/Devices.h"
#include "test_machine.hpp"
#include "vport/VPortServices.h"
#include "vport/WmiClient.h"
#include "wbemsim.hpp"

namespace {

using vntest::json;
using vntest::TestMachine;

json HostWithVersion(int major, int minor, int build)
{
    json spec = TestMachine::Minimal();
    spec["windows"]["version"]["major"] = major;
    spec["windows"]["version"]["minor"] = minor;
    spec["windows"]["version"]["build"] = build;
    return spec;
}

TEST(VPortServices, OSVersionTextIsTheMachinesVersion)
{
    TestMachine machine(HostWithVersion(6, 3, 9600));
    OSVersionRecord record{};
    ASSERT_EQ(HXGetOSVersionString(&record), 0u);
    EXPECT_STREQ(record.Version, "6.3.9600");
    EXPECT_STREQ(record.BuildNumber, "9600");
}

TEST(VPortServices, WindowsServer2008R2OrLaterFollowsTheVersionText)
{
    const struct {
        int major, minor, build;
        uint32_t expected;
    } cases[] = {{6, 1, 7601, 1}, {6, 0, 6002, 0}, {10, 0, 17763, 1}, {5, 2, 3790, 0}};
    for (const auto& c : cases) {
        TestMachine machine(HostWithVersion(c.major, c.minor, c.build));
        EXPECT_EQ(isWindows2008R2OrLaterOS(), c.expected) << c.major << "." << c.minor << "." << c.build;
    }
}

TEST(VPortServices, DisksOfTheMachineReachTheDiskDriveList)
{
    json spec = TestMachine::Minimal();
    spec["disks"] = json::array({
        {{"Caption", "VANTOR VDISK SCSI Disk Device"}, {"Model", "VANTOR VDISK"}, {"SerialNumber", "VD0001"},
         {"Size", "107374182400"}, {"SCSIPort", 3}, {"SCSIBus", 0}, {"SCSITargetId", 1}, {"SCSILogicalUnit", 4},
         {"Name", "\\\\.\\PHYSICALDRIVE1"}, {"PNPDeviceID", "SCSI\\DISK&VEN_VANTOR\\1"}, {"InterfaceType", "SCSI"},
         {"FirmwareRevision", "0001"}},
        {{"Caption", std::string(300, 'c')}, {"Model", "M2"}, {"SerialNumber", nullptr}, {"Size", "512"},
         {"SCSIPort", 0}, {"SCSIBus", 0}, {"SCSITargetId", 0}, {"SCSILogicalUnit", 0},
         {"Name", "\\\\.\\PHYSICALDRIVE0"}, {"PNPDeviceID", "x"}, {"InterfaceType", "IDE"},
         {"FirmwareRevision", "2"}},
    });
    TestMachine machine(spec);
    ASSERT_EQ(OSSBuildDiskDriveList(), 0u);
    DiskDriveInfo* first = OSSGetDiskDriveList();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->Name, "\\\\.\\PHYSICALDRIVE1");
    EXPECT_STREQ(first->Model, "VANTOR VDISK");
    EXPECT_STREQ(first->SerialNumber, "VD0001");
    EXPECT_EQ(+first->SCSIPort, 3u);
    EXPECT_EQ(+first->SCSITargetId, 1u);
    EXPECT_EQ(+first->SCSILogicalUnit, 4u);
    EXPECT_EQ(+first->Size, 107374182400ull);
    DiskDriveInfo* second = first->Next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::strlen(second->Caption), 255u);
    EXPECT_STREQ(second->SerialNumber, "");
    EXPECT_EQ(second->Next, nullptr);

    OSSDeleteDiskDriveList();
    EXPECT_EQ(OSSGetDiskDriveList(), nullptr);
}

TEST(VPortServices, HostedComMakesNoComSetUpCalls)
{
    TestMachine machine;
    const std::vector<std::string> comSetUp = {"CoInitialize", "CoInitializeEx", "CoInitializeSecurity",
                                               "CoSetProxyBlanket", "CoUninitialize"};
    auto setUpCalls = [&] {
        int n = 0;
        for (const std::string& name : wbemsim::CallNames("Co"))
            for (const std::string& s : comSetUp)
                n += name == s;
        return n;
    };

    wbemsim::ClearCalls();
    ASSERT_EQ(WmiInit(), 0u);
    WmiUninit();
    EXPECT_GE(setUpCalls(), 4) << "the library owns COM by default";
    EXPECT_EQ(wbemsim::ComInitCount(), 0);

    // Inside the management service COM is the host's.
    wbemsim::SetComHost(true);
    ComInitializedByHost = true;
    wbemsim::ClearCalls();
    ASSERT_EQ(WmiInit(), 0u);
    EXPECT_NE(DriverWmiServices(), nullptr);
    WmiUninit();
    ASSERT_EQ(CIMV2WmiInit(), 0u);
    CIMV2WmiUninit();
    EXPECT_EQ(setUpCalls(), 0);
    EXPECT_EQ(wbemsim::CallNames("ConnectServer").size(), 2u);
    EXPECT_EQ(wbemsim::LiveObjects(), 0);
}

// One physical port as the library core records it from the device API.
HXLDevice* PhysicalPort(uint32_t instance, uint32_t handle, const uint8_t (&wwnn)[8], const uint8_t (&wwpn)[8])
{
    HXLDevice* device = AllocHXLDevice();
    device->DeviceNumber = instance;
    device->DeviceHandle = handle;
    device->DeviceNodeProperty.InterfaceType = kInterfaceFC;
    std::memcpy(device->DeviceNodeProperty.WWNN, wwnn, 8);
    std::memcpy(device->DevicePortProperty.WWPN, wwpn, 8);
    return device;
}

TEST(VPortServices, TwoVirtualPortsOfTheMachineBecomeTwoVirtualPortRecords)
{
    json spec = TestMachine::Default();
    json& port = spec["adapters"][0]["ports"][0];
    port["npivVersion"] = 2;
    port["maxVports"] = 64;
    port["vports"] = json::array({
        {{"wwpn", "21:05:f4:c7:aa:10:2e:40"}, {"wwnn", "20:05:f4:c7:aa:10:2e:40"}, {"vpIndex", 1},
         {"fcId", "0x010101"}, {"virtualName", "VantorVirtualPort-1"}, {"portPriority", 0x83}},
        {{"wwpn", "21:06:f4:c7:aa:10:2e:40"}, {"wwnn", "20:06:f4:c7:aa:10:2e:40"}, {"vpIndex", 2},
         {"fcId", "0x010102"}, {"virtualName", "VantorVirtualPort-2"}, {"portPriority", 0}},
    });
    TestMachine machine(spec);
    InitDeviceList();
    const uint8_t wwnn[8] = {0x20, 0x00, 0xf4, 0xc7, 0xaa, 0x10, 0x2e, 0x40};
    const uint8_t wwpn[8] = {0x21, 0x00, 0xf4, 0xc7, 0xaa, 0x10, 0x2e, 0x40};
    HXLDevice* physical = PhysicalPort(0, 0x1000, wwnn, wwpn);
    ASSERT_EQ(AddDeviceToDeviceList(physical), 0u);

    ASSERT_EQ(VNWmiGetVPortInfo(), 0u);

    HXLDeviceListHeader* list = GetDeviceList();
    ASSERT_EQ(list->Count, 3u);
    EXPECT_EQ(physical->VpIndexSupported, 1u);
    EXPECT_EQ(physical->MaxVports, 64u);
    const struct {
        uint8_t byte1;
        uint16_t vportId;
        uint8_t portIdLow;
        uint32_t qosType, qosValue;
    } expected[] = {{0x05, 1, 0x01, 1, 3}, {0x06, 2, 0x02, 0, 0}};
    HXLDevice* vport = physical->Next;
    for (const auto& e : expected) {
        ASSERT_NE(vport, nullptr);
        EXPECT_EQ(+vport->DeviceNodeProperty.InterfaceType, kInterfaceNPIV);
        EXPECT_EQ(+vport->DeviceHandle, 0x1000u);
        EXPECT_EQ(vport->DevicePortProperty.WWPN[1], e.byte1);
        EXPECT_EQ(vport->DeviceNodeProperty.WWNN[1], e.byte1);
        EXPECT_EQ(+vport->DeviceNodeProperty.VPortId, e.vportId);
        EXPECT_EQ(vport->DevicePortProperty.PortId[2], e.portIdLow);
        EXPECT_EQ(vport->QoSType, e.qosType);
        EXPECT_EQ(vport->QoSValue, e.qosValue);
        EXPECT_EQ(vport->TargetCount, 0u);
        EXPECT_EQ(std::memcmp(physical->VPortSlots[e.vportId], vport->DevicePortProperty.WWPN, 8), 0);
        vport = vport->Next;
    }
    EXPECT_EQ(physical->VPortSlots[3][0], '0') << "free slots hold \"00000000\"";
    RemoveAllDevicesFromDeviceList();
}

}  // namespace

namespace {

TEST(VPortServices, FreeSlotTextAllZerosAndAllOnesAreNotNames)
{
    const struct {
        uint8_t wwn[8];
        int32_t valid;
    } cases[] = {
        {{'0', '0', '0', '0', '0', '0', '0', '0'}, 0},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {{0x20, 0, 0, 0, 0, 0, 0, 0x01}, 1},
        {{'0', '0', '0', '0', '0', '0', '0', 0}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidWWN(c.wwn), c.valid);
}

// A port of the default machine's first adapter with the given driver limits, on the given OS.
json NpivMachine(int npivVersion, int maxVports, int major, int minor)
{
    json spec = TestMachine::Default();
    spec["windows"]["version"]["major"] = major;
    spec["windows"]["version"]["minor"] = minor;
    json& port = spec["adapters"][0]["ports"][0];
    port["npivVersion"] = npivVersion;
    port["maxVports"] = maxVports;
    return spec;
}

const uint8_t kWwnn[8] = {0x20, 0x00, 0xf4, 0xc7, 0xaa, 0x10, 0x2e, 0x40};
const uint8_t kWwpn[8] = {0x21, 0x00, 0xf4, 0xc7, 0xaa, 0x10, 0x2e, 0x40};

TEST(VPortServices, QoSVirtualPortLimitFollowsDriverAndOS)
{
    const struct {
        int npivVersion, maxVports, major, minor;
        uint32_t expected;
    } cases[] = {{2, 64, 10, 0, 16}, {2, 20, 6, 0, 16}, {2, 10, 6, 0, 10}, {2, 10, 6, 1, 5}, {1, 64, 10, 0, 15}};
    for (const auto& c : cases) {
        TestMachine machine(NpivMachine(c.npivVersion, c.maxVports, c.major, c.minor));
        InitDeviceList();
        HXLDevice* physical = PhysicalPort(0, 0x1000, kWwnn, kWwpn);
        ASSERT_EQ(AddDeviceToDeviceList(physical), 0u);
        HXLDevice copy = *physical;
        EXPECT_EQ(GetDeviceMaxQoSVports(&copy), c.expected) << "driver " << c.npivVersion << " max " << c.maxVports
                                                            << " on " << c.major << "." << c.minor;
        EXPECT_EQ(+copy.VPortDataRead, 1);
        RemoveAllDevicesFromDeviceList();
    }
    EXPECT_EQ(GetDeviceMaxQoSVports(nullptr), 15u);
}

// A driver claiming more virtual ports than a record has slots for gets every slot and no more.
TEST(VPortServices, MaxVportsAboveTheSlotTableIsClamped)
{
    TestMachine machine(NpivMachine(2, 300, 10, 0));
    InitDeviceList();
    HXLDevice* physical = PhysicalPort(0, 0x1000, kWwnn, kWwpn);
    ASSERT_EQ(AddDeviceToDeviceList(physical), 0u);
    ASSERT_EQ(VNWmiGetVPortInfo(), 0u);
    EXPECT_EQ(physical->MaxVports, 300u);
    ASSERT_NE(physical->VPortSlots[kMaxVirtualPortSlots - 1], nullptr);
    for (uint8_t b : physical->VsanBitmap)
        ASSERT_EQ(b, 0) << "nothing written past the slot table";
    RemoveAllDevicesFromDeviceList();
}

}  // namespace
