// The port-data calls: FC counters, transceiver pages, I2C devices and firmware dumps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim_fixture.hpp"

using namespace vntest;

namespace {

// Adds the bytes of [from, to) and keeps the low eight bits, as the SFP check codes do: 0xFF +
// 0x03 = 0x102 gives 0x02.
uint8_t Sum(const uint8_t* bytes, size_t from, size_t to) {
    unsigned sum = 0;
    for (size_t i = from; i < to; ++i) sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

TEST(PortData, TransceiverPagesFromTheMachineFileWithDefaults) {
    json sfp = {{"vendor", "ACME OPTICS"}, {"temperature", 41.25}, {"rxPower", 0.3}};
    json spec = MachineWith({Adapter("0xC726", 2, 0)});
    // Only port 1 gets an sfp section, so port 0 shows what a transceiver reports purely from
    // defaults.
    spec["adapters"][0]["ports"][1]["sfp"] = sfp;
    TestMachine machine(spec);
    uint8_t pages[HX_SFP_DATA_SIZE];
    ASSERT_EQ(HXGetSFPData(Open(1), 0, pages, sizeof pages), 0u);
    HXLSfpPageA0 a0;
    HXLSfpPageA2 a2;
    std::memcpy(&a0, pages, sizeof a0);
    // The buffer holds the two 256-byte pages back to back, A0 first and A2 from byte 256.
    std::memcpy(&a2, pages + 256, sizeof a2);
    // Text fields have a fixed width and are padded with spaces, with no terminating zero, so the
    // strings are built with an explicit length.
    EXPECT_EQ(std::string(a0.VendorName, 16), "ACME OPTICS     ");
    // The machine file gives a vendor but no part number, so a default fills the field it left
    // out.
    EXPECT_EQ(std::string(a0.PartNumber, 12), "VNSFP-32G-SW");
    // The half-open range covers bytes 0 to 62 and leaves out byte 63, which holds the check code
    // itself. The extended code at byte 95 is checked the same way over 64 to 94.
    EXPECT_EQ(a0.BaseChecksum, Sum(pages, 0, 63));
    EXPECT_EQ(a0.ExtChecksum, Sum(pages, 64, 95));
    // The temperature is a whole number of degrees followed by 1/256 steps: 41.25 is 41 and 0.25 *
    // 256 = 64.
    EXPECT_EQ(a2.Temperature[0], 41);
    EXPECT_EQ(a2.Temperature[1], 64);
    // Received power is a big-endian count of 0.1 microwatt, so 0.3 milliwatt becomes 3000.
    EXPECT_EQ(a2.RxPower[0] << 8 | a2.RxPower[1], 3000);
    EXPECT_EQ(HXGetSFPData(Open(1), 0, pages, 511), HX_STATUS_BUFFER_TOO_SMALL);
    ASSERT_EQ(HXGetSFPData(Open(0), 0, pages, sizeof pages), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pages) + 20, 6), "VANTOR");
    // The same pages as I2C devices 160 and 162.
    uint8_t temperature[2];
    // Device 162 is the A2 page, and offset 96 is where its temperature lies.
    ASSERT_EQ(HXReadSFPData(Open(1), 0, 162, temperature, 2, 96, 0), 0u);
    EXPECT_EQ(temperature[0], 41);
    // Two bytes from offset 255 would cross the end of the 256-byte page, so the read is refused
    // and not cut short.
    EXPECT_EQ(HXReadSFPData(Open(1), 0, 162, temperature, 2, 255, 0), HX_STATUS_INVALID_PARAMETER);
}

TEST(PortData, ABadFieldIsNamed) {
    const struct {
        const char* key;
        json value;
        // The path that the failure text must contain; it counts the port and names the field
        // inside its section.
        const char* named;
    } cases[] = {{"sfp", {{"temperature", "hot"}}, "port 0.sfp.temperature"},
                 {"dump", "sometimes", "port 0.dump"},
                 {"dump", {{"size", 0}}, "port 0.dump.size"}};
    for (const auto& c : cases) {
        json spec = MachineWith({Adapter("0xC726", 1, 0)});
        spec["adapters"][0]["ports"][0][c.key] = c.value;
        // Making the machine does not reject these fields. The error comes up when a device is
        // opened.
        TestMachine machine(spec);
        // The call fails as a device that stopped answering, and the reason names the field.
        uint32_t handle = 0;
        EXPECT_EQ(HXOpenDevice(0, &handle), vnsim::kMachineUnreadableStatus) << c.named;
        auto failures = winplat::ReportedFailures();
        // The list may hold other failures too, so the test looks for one that names the field.
        EXPECT_TRUE(std::any_of(failures.begin(), failures.end(),
                                [&](const std::string& f) { return f.find(c.named) != std::string::npos; }))
            << c.named;
    }
}

// The address of the target 50:00:00:00:00:00:00:<last>.
HXLDeviceAddress ByPortName(uint8_t last) {
    HXLDeviceAddress a{};
    // Type 2 addresses a device by its eight-byte port name. The LUN stays 0 from the braces.
    a.AddressType = 2;
    a.Address[0] = 0x50;
    a.Address[7] = last;
    return a;
}

TEST(PortData, TargetCountersFollowTheMachineAndItsScript) {
    // The script runs one step per call: the first leaves the counters alone, the second adds 4 to
    // lossOfSync, and the third has no times and answers with a status instead of counters.
    json target = {{"wwpn", "50:00:00:00:00:00:00:01"},
                   {"statistics", {{"linkFailures", 2}, {"invalidCrc", 1}}},
                   {"statisticsSteps", json::array({{{"times", 1}}, {{"times", 1}, {"raise", {{"lossOfSync", 4}}}},
                                                    {{"status", "0x2000006F"}}})}};
    json spec = MachineWith({Adapter("0xC726", 1, 0)});
    spec["adapters"][0]["ports"][0]["state"] = "online";
    spec["adapters"][0]["ports"][0]["targets"] = json::array({target, {{"wwpn", "50:00:00:00:00:00:00:02"}}});
    TestMachine machine(spec);
    HXLStatistics first{}, raised{}, quiet{};
    HXLDeviceAddress a = ByPortName(1);
    ASSERT_EQ(HXGetPortStatisticsFC(Open(0), 0, &a, &first), 0u);
    EXPECT_EQ(first.LinkFailureCount, 2u);
    EXPECT_EQ(first.InvalidCRCCount, 1u);
    EXPECT_EQ(first.LossOfSyncCount, 0u);
    // This call opens the device again and still gets the second step, so the script's position
    // belongs to the machine and not to a handle.
    ASSERT_EQ(HXGetPortStatisticsFC(Open(0), 0, &a, &raised), 0u);
    EXPECT_EQ(raised.LossOfSyncCount, 4u);
    // The raise touches only the counter it names; linkFailures keeps its starting value of 2.
    EXPECT_EQ(raised.LinkFailureCount, 2u);
    EXPECT_EQ(HXGetPortStatisticsFC(Open(0), 0, &a, &raised), HX_STATUS_DEVICE_REMOVED);
    // A target without counters reads zeros; a name the port does not see, or a port index
    // other than 0, fails.
    HXLDeviceAddress b = ByPortName(2);
    ASSERT_EQ(HXGetPortStatisticsFC(Open(0), 0, &b, &quiet), 0u);
    EXPECT_EQ(quiet.LinkFailureCount + quiet.InvalidCRCCount + quiet.IOCount, 0u);
    HXLDeviceAddress nobody = ByPortName(9);
    EXPECT_EQ(HXGetPortStatisticsFC(Open(0), 0, &nobody, &quiet), HX_STATUS_NOT_FOUND);
    EXPECT_EQ(HXGetPortStatisticsFC(Open(0), 1, &b, &quiet), HX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HXGetPortStatisticsFC(Open(0), 0, nullptr, &quiet), HX_STATUS_INVALID_PARAMETER);
}

TEST(PortData, DumpsToAFileOrAMiniDumpByFamily) {
    json spec = MachineWith({Adapter("0xC7A6", 1, 0), Adapter("0xB786", 2, 1)});
    // The second adapter's ports are instances 1 and 2, so this setting affects instance 2 alone.
    spec["adapters"][1]["ports"][1]["dump"] = {{"status", "dumpDisabled"}};
    TestMachine machine(spec);
    const auto path = machine.dir() / "dump.bin";
    ASSERT_EQ(HXGetFcDump(Open(0), 0, path.c_str()), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), 16384u);
    // The earlier dump has to go first, because create_symlink fails when the path already exists.
    std::filesystem::remove(path);
    // A link in the file's place is not followed.
    std::ofstream(machine.dir() / "victim") << "keep";
    std::filesystem::create_symlink(machine.dir() / "victim", path);
    EXPECT_EQ(HXGetFcDump(Open(0), 0, path.c_str()), HX_STATUS_WRITE_FAILED);
    EXPECT_EQ(std::filesystem::file_size(machine.dir() / "victim"), 4u);

    std::vector<uint8_t> buffer(100);
    // The size goes in as the buffer's capacity and comes back as the length needed: 100 in, 4096
    // out. Resizing to it lets the second call succeed.
    uint32_t size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(HXGetMiniDump(Open(0), 0, buffer.data(), &size), HX_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(HXGetFcDump(Open(1), 0, path.c_str()), HX_STATUS_NOT_SUPPORTED);
    ASSERT_EQ(HXGetMiniDump(Open(1), 0, buffer.data(), &size), HX_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 4096u);
    buffer.resize(size);
    EXPECT_EQ(HXGetMiniDump(Open(1), 0, buffer.data(), &size), 0u);
    EXPECT_EQ(HXGetMiniDump(Open(2), 0, buffer.data(), &size), HX_STATUS_DUMP_DISABLED);
    // The port is changed while the machine runs, and the same call that has just returned a dump
    // now reports that there is none.
    vnsim::SetPort(1, {{"dump", "none"}});
    EXPECT_EQ(HXGetMiniDump(Open(1), 0, buffer.data(), &size), HX_STATUS_NO_DUMP);
}

// Three boards answer the same call differently: the first has an I2C VPD, the second an EDC chip,
// and the third only its SFP.
TEST(PortData, I2cVpdAndEdcChipOfTheirBoards) {
    json spec = MachineWith({Adapter("0xC766", 1, 0), Adapter("0xC766", 1, 1, {{"ssdid", "0x0176"}}),
                             Adapter("0xC726", 1, 2)});
    spec["adapters"][0]["i2cVpd"] = {{"multiBootVersion", "MBI 1.2.3"}};
    spec["adapters"][1]["edc"] = {{"notReadyReads", 1}, {"version", {3, 4}}};
    TestMachine machine(spec);
    // One byte longer than the read and zeroed, so the text is terminated even if all 36 bytes are
    // filled.
    char text[37] = {};
    ASSERT_EQ(HXReadSFPData(Open(0), 0, 160, text, 36, 1030, 4096), 0u);
    EXPECT_STREQ(text, "MBI 1.2.3");
    // 36 bytes from 2040 would end at 2076 and are refused, while the read from 1030, ending at
    // 1066, is served.
    EXPECT_EQ(HXReadSFPData(Open(0), 0, 160, text, 36, 2040, 4096), HX_STATUS_INVALID_PARAMETER);
    uint8_t bytes[3] = {};
    ASSERT_EQ(HXReadSFPData(Open(1), 0, 0x40, bytes, 2, 55, 0xC000), 0u);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 4);
    // With notReadyReads at 1, the first status read returns 1 in its first byte and the next
    // returns 0. Each read uses up one count, so their order matters.
    ASSERT_EQ(HXReadSFPData(Open(1), 0, 0x40, bytes, 3, 0, 0x8000), 0u);
    EXPECT_EQ(bytes[0], 1);
    ASSERT_EQ(HXReadSFPData(Open(1), 0, 0x40, bytes, 3, 0, 0x8000), 0u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(HXReadSFPData(Open(2), 0, 0x40, bytes, 3, 0, 0x8000), HX_STATUS_NO_DEVICE);
    // The SFP answers device 160 on a board without I2C VPD.
    uint8_t identifier = 0;
    ASSERT_EQ(HXReadSFPData(Open(2), 0, 160, &identifier, 1, 0, 4096), 0u);
    EXPECT_EQ(identifier, 3);
}

}  // namespace
