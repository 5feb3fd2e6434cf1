/*
 * Checks the calls that describe one adapter port: opening and closing it, its property records,
 * counters, beacon and version texts. A test describes a machine in JSON, opens an instance by its
 * number and compares the answers with the description. Several tests then change the running
 * machine through vnsim and read again on the same handle, so they also show that answers are not
 * fixed when the port is opened. Some records are read as raw bytes to pin down their layout.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sim_fixture.hpp"

using namespace vntest;

namespace {

// Instances count through the ports of both adapters: two of the first, then one of the second
// before its absent port. Instance 3 is refused and ends the walk, so the port behind the absent
// one is not reached. The journal holds four opens because the refused one is recorded too.
TEST(Device, InstancesOpenInOrderUntilTheFirstAbsentOne) {
    json c = Adapter("0xC726", 2, 0);
    json b = Adapter("0xC7A6", 3, 1);
    b["ports"][1]["absent"] = true;
    TestMachine m(MachineWith({c, b}));
    std::vector<uint32_t> opened;
    uint32_t status = 0;
    // The limit only keeps the loop finite. If no open were refused, status would stay 0 and the
    // check after the loop would fail.
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t h = 0;
        status = HXOpenDevice(i, &h);
        if (status != 0) break;
        opened.push_back(h);
    }
    EXPECT_EQ(status, HX_STATUS_NO_SUCH_INSTANCE);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_NE(opened[0], opened[1]);
    EXPECT_EQ(vnsim::JournalFunctions("HXOpen").size(), 4u);
}

TEST(Device, ClosedHandlesAreRefused) {
    TestMachine m(MachineWith({Adapter("0xC726", 1)}));
    uint32_t h = Open(0);
    HXLChipProperty chip;
    EXPECT_EQ(HXGetHbaDeviceChipProperty(h, &chip), 0u);
    EXPECT_EQ(HXCloseDevice(h), 0u);
    EXPECT_EQ(HXGetHbaDeviceChipProperty(h, &chip), HX_STATUS_INVALID_HANDLE);
    EXPECT_EQ(HXCloseDevice(h), HX_STATUS_INVALID_HANDLE);
    // A number that was not handed out gets the same status as a closed handle.
    EXPECT_EQ(HXGetHbaDeviceChipProperty(0x1234, &chip), HX_STATUS_INVALID_HANDLE);
}

// Reads the records as plain bytes, so a field that moved in the header's structures would be
// noticed. Instance 1 is the adapter's second port, which is why the PCI function is 1 and the
// port ID is the one set on ports[1].
TEST(Device, PropertyRecordsCarryTheFieldsAtTheirOffsets) {
    json ad = Adapter("0xC726", 2, 3,
                      {{"ssdid", "0x02E1"}, {"chipRevision", 2}, {"pciBus", 59}, {"pciDevice", 4},
                       {"serialNumber", 0x1ABCDE}, {"model", "VN2772"}, {"firmware", "9.12.01 (w9i)"}});
    ad["ports"][1]["portId"] = "0x0A1B2C";
    ad["ports"][1]["scm"] = {{"linkIntegrityEvents", 1}, {"deliveryNotificationEvents", 1}, {"currentState", 1},
                             {"linkIntegrityEventType", 6}};
    TestMachine m(MachineWith({ad}));
    uint32_t h = Open(1);
    uint8_t chip[80], node[388], port[146];
    ASSERT_EQ(HXGetHbaDeviceChipProperty(h, reinterpret_cast<HXLChipProperty*>(chip)), 0u);
    ASSERT_EQ(HXGetHbaDeviceNodeProperty(h, reinterpret_cast<HXLNodeProperty*>(node)), 0u);
    ASSERT_EQ(HXGetHbaDevicePortProperty(h, 0, reinterpret_cast<HXLPortProperty*>(port)), 0u);
    // Puts a little-endian field together byte by byte, because some fields, such as the one at
    // node + 121, lie at odd offsets.
    auto u16 = [](const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); };
    EXPECT_EQ(u16(chip + 2), 0xC726);
    EXPECT_EQ(u16(chip + 4), 0xF72A);
    EXPECT_EQ(u16(chip + 6), 0x02E1);
    EXPECT_EQ(chip[8], 59);
    // One byte holds both numbers, the device in the low bits and the function in the top three:
    // device 4 and function 1 make 1 << 5 | 4 = 0x24.
    EXPECT_EQ(chip[10] & 0x0F, 4);         // PCI device
    EXPECT_EQ(chip[10] >> 5, 1);           // PCI function of the second port
    EXPECT_EQ(u16(chip + 28), 2);
    EXPECT_EQ(node[0], 0x20);
    EXPECT_EQ(node[7], 0x01);
    EXPECT_STREQ(reinterpret_cast<char*>(node + 88), "VN2772");
    // The serial number is split over three bytes: the low five bits of byte 120 are its top, and
    // the next two bytes hold the rest, low byte first. 0x1ABCDE is stored as 0x1A, 0xDE, 0xBC.
    // With 21 bits the largest value is 0x1FFFFF.
    uint32_t serial = uint32_t(node[120] & 0x1F) << 16 | u16(node + 121);
    EXPECT_EQ(serial, 0x1ABCDEu);
    EXPECT_STREQ(reinterpret_cast<char*>(node + 184), "9.12.01 (w9i)");
    EXPECT_EQ(u16(node + 250), 1);
    EXPECT_EQ(port[0], 0x21);
    EXPECT_EQ(port[7], 0x01);
    EXPECT_EQ(port[8], 0x0A);
    EXPECT_EQ(port[9], 0x1B);
    EXPECT_EQ(port[10], 0x2C);
    EXPECT_EQ(port[12], 1);                 // online
    uint32_t speed;
    // Offset 50 is not a multiple of four, so the value is copied out and not read through a cast
    // pointer.
    std::memcpy(&speed, port + 50, 4);
    EXPECT_EQ(speed, 0x32u);                // 32 Gb/s written as 0x32
    EXPECT_EQ(port[62], 0x70);              // 8, 16 and 32 Gb/s
    EXPECT_EQ(u16(port + 84), 6);           // the machine file's congestion fields
    EXPECT_EQ(port[100], 1);
    EXPECT_EQ(port[106], 1);
    EXPECT_EQ(port[107], 1);
}

TEST(Device, AScriptedPortStateChangeShowsBetweenTwoReads) {
    TestMachine m(MachineWith({Adapter("0xC7A6", 1)}));
    uint32_t h = Open(0);
    HXLPortProperty p;
    ASSERT_EQ(HXGetHbaDevicePortProperty(h, 0, &p), 0u);
    // The unary plus makes a copy of the field. The test macros take their arguments by reference,
    // which a field of a packed record cannot always give.
    EXPECT_EQ(+p.PortState, 1);
    EXPECT_EQ(+p.PortSpeed, 0x64u);
    vnsim::SetPort(0, {{"state", 3}, {"linkState2", 5}, {"linkState1", 2}});
    ASSERT_EQ(HXGetHbaDevicePortProperty(h, 0, &p), 0u);
    EXPECT_EQ(+p.PortState, 3);
    EXPECT_EQ(p.LinkState2, 5);
    EXPECT_EQ(p.LinkState1, 2);
    // A port that is not online reports no speed, although the override did not mention it.
    EXPECT_EQ(+p.PortSpeed, 0u);
    // Set from another process of the machine, as the machine tool does.
    ASSERT_EQ(RunInChild([] {
                  // Null takes an override away, so the port falls back to what the machine file
                  // says. The parent's next read on its old handle must already see it.
                  vnsim::SetPort(0, {{"state", nullptr}, {"linkState2", nullptr}, {"linkState1", nullptr}});
                  return 0;
              }),
              0);
    ASSERT_EQ(HXGetHbaDevicePortProperty(h, 0, &p), 0u);
    EXPECT_EQ(+p.PortState, 1);
}

TEST(Device, MaintenanceModeShowsInTheDriverStatusFlags) {
    TestMachine m(MachineWith({Adapter("0xC726", 1)}));
    uint32_t h = Open(0);
    HXLDriverProperty d;
    ASSERT_EQ(HXGetHbaDeviceDriverProperty(h, &d), 0u);
    EXPECT_EQ(+d.StatusFlags & 1, 0u);
    EXPECT_EQ(+d.ExtAttributes & 4, 4u);  // status flags valid
    EXPECT_NE(d.DriverAttributes & (1u << 23), 0u);
    // The mode is switched on and off under one open handle. Bit 0 of the status flags has to
    // follow both ways, so a value kept from the first read would fail here.
    vnsim::SetMaintenance(0, true);
    ASSERT_EQ(HXGetHbaDeviceDriverProperty(h, &d), 0u);
    EXPECT_EQ(+d.StatusFlags & 1, 1u);
    vnsim::SetMaintenance(0, false);
    ASSERT_EQ(HXGetHbaDeviceDriverProperty(h, &d), 0u);
    EXPECT_EQ(+d.StatusFlags & 1, 0u);
}

TEST(Device, StatisticsAdvanceWithTheClockAndWrapAt32Bits) {
    json ad = Adapter("0xC726", 2);
    // 0xFFFFFFF0 is 16 short of 2^32, so the sixteenth further I/O brings the count back to 0. The
    // error counter beside it does not run with the clock and must still be 7.
    ad["ports"][1]["statistics"] = {{"ioCount", 0xFFFFFFF0u}, {"invalidCrc", 7}};
    TestMachine m(MachineWith({ad}));
    uint32_t h0 = Open(0), h1 = Open(1);
    HXLStatistics a, b;
    ASSERT_EQ(HXGetStatistics(h0, 0, &a), 0u);
    // WinSleep counts in milliseconds; the 10000 must show up as exactly 10 in the seconds
    // counter.
    WinSleep(10000);
    ASSERT_EQ(HXGetStatistics(h0, 0, &b), 0u);
    EXPECT_GT(+b.IOCount, +a.IOCount);
    EXPECT_GT(+b.MegabyteCount, +a.MegabyteCount);
    EXPECT_EQ(b.SecondsSinceLastReset - a.SecondsSinceLastReset, 10u);
    ASSERT_EQ(HXGetStatistics(h1, 0, &b), 0u);
    EXPECT_LT(+b.IOCount, 0xFFFFFFF0u);  // wrapped
    EXPECT_EQ(+b.InvalidCRCCount, 7u);
}

TEST(Device, NVMeHostInformationOnlyOnNVMeCapableAdapters) {
    TestMachine m(MachineWith({Adapter("0xC7A6", 1, 0), Adapter("0xC398", 1, 1)}));
    HXLNVMeHostInfo info;
    ASSERT_EQ(HXGetNVMeHostInfo(Open(0), 0, &info), 0u);
    // rfind with position 0 can only match at the start, which makes it a prefix test. What
    // follows the prefix is not compared.
    EXPECT_EQ(std::string(info.HostNQN).rfind("nqn.2014-08.org.nvmexpress:uuid:", 0), 0u);
    EXPECT_EQ(HXGetNVMeHostInfo(Open(1), 0, &info), HX_STATUS_NOT_SUPPORTED);
}

TEST(Device, VersionAndErrorTexts) {
    // No adapter is needed: the version and the error texts are asked for without a handle.
    auto spec = MachineWith({});
    spec["api"] = {{"version", "1.28.0.122"}};
    TestMachine m(spec);
    char text[128];
    ASSERT_EQ(HXGetVersion(text, sizeof text), 0u);
    EXPECT_STREQ(text, "1.28.0.122");
    // The text needs 11 bytes with its terminator. Room for 5 is an error, not a shortened text.
    EXPECT_EQ(HXGetVersion(text, 5), HX_STATUS_BUFFER_TOO_SMALL);
    for (uint32_t s : {0x2000006Du, 0x20000071u, 0x20000072u, 0x20000067u, 0x20000075u, 0x20000100u, 0x20000113u,
                       0x20000088u, 0x20000114u, 0x200000C0u, 0x20000065u, 0x20000074u, 0x20000040u})
        EXPECT_EQ(std::string(HXGetErrorString(s)).find("Unknown"), std::string::npos) << std::hex << s;
    // A status without a text of its own is still shown by its number, in capital hex digits.
    EXPECT_STREQ(HXGetErrorString(0x2000FFFF), "Unknown status 0x2000FFFF");
}

TEST(Device, BeaconStateFollowsTheOverride) {
    TestMachine m(MachineWith({Adapter("0xC726", 1)}));
    uint32_t h = Open(0);
    uint32_t w[8];
    ASSERT_EQ(HXGetBeaconControl(h, w), 0u);
    EXPECT_EQ(w[0], HX_BEACON_OFF);
    vnsim::SetPort(0, {{"beacon", true}});
    ASSERT_EQ(HXGetBeaconControl(h, w), 0u);
    EXPECT_EQ(w[0], HX_BEACON_ON);
}

TEST(Device, TheDefaultMachineHasFourAdaptersOnlineAtTheirSpeeds) {
    TestMachine m(TestMachine::Default());
    auto inv = vnsim::Inventory();
    ASSERT_EQ(inv.size(), 4u);
    std::vector<std::string> families;
    for (const auto& a : inv) families.push_back(a["family"]);
    EXPECT_EQ(families, (std::vector<std::string>{"Tamso", "Turo", "Torva", "FC controller"}));
    EXPECT_EQ(inv[0]["ports"].size(), 2u);
    EXPECT_EQ(inv[3]["ports"].size(), 1u);
    for (const auto& a : inv)
        for (const auto& p : a["ports"]) EXPECT_EQ(p["state"], "online");
    // Every port is an instance of its own: the first adapter has two and the last one, so the two
    // between them bring the other four.
    EXPECT_EQ(vnsim::InstanceCount(), 7u);
}

}  // namespace
