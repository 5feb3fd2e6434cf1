/*
 * Tests the chip classification, capability and mode checks that take an HXLDevice record, then
 * the core helpers for hex dumps, file reading, checksums and integer conversion. Checks that
 * depend only on fields run on a zeroed record built in memory. Checks that call the driver use a
 * record opened on a simulated machine, whose answers the tests change through vnsim between
 * calls. That machine has to be constructed before a record is opened on it. Where console text is
 * captured it is compared whole, so rewording a debug message breaks a test just as a changed
 * result does.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/CoreChip.h"
#include "CoreLog.h"
#include "OSSConsole.h"
#include "port_fixture.hpp"
#include "test_machine.hpp"
#include "vnhxl.h"
#include "vnsim.hpp"

namespace {

namespace fs = std::filesystem;
using vntest::CaptureConsole;
using vntest::TestMachine;

// Builds a record with no open port behind it: its handle is zero, so it suits checks that read
// fields and not those that call the driver.
std::unique_ptr<HXLDevice> Device(uint16_t deviceId, uint16_t ssvid = 0xF72A, uint16_t ssdid = 0)
{
    auto device = std::make_unique<HXLDevice>();
    // Clearing the bytes makes each field a test does not set read as zero. This holds only while
    // HXLDevice stays plain data without constructors or owning members.
    std::memset(device.get(), 0, sizeof(HXLDevice));
    device->DeviceChipProperty.DeviceId = deviceId;
    device->DeviceChipProperty.SubVendorId = ssvid;
    device->DeviceChipProperty.SubSystemId = ssdid;
    return device;
}

// A record of an instance of the machine, read as the device enumeration reads it.
std::unique_ptr<HXLDevice> OpenDevice(uint32_t instance)
{
    // The NVRAM call takes its handle from the record, so the port record has to be read first;
    // until then the handle is zero.
    auto device = Device(0);
    vntest::ReadPortRecord(device.get(), instance);
    // An ASSERT macro cannot be used in a function that returns a value, so a failed read is
    // reported here and the record is still returned.
    EXPECT_EQ(HXGetNVRam(device->DeviceHandle, 0, HX_NVRAM_CURRENT, device->DeviceCurrentNVRAM, HX_NVRAM_SIZE), 0u);
    return device;
}

// Several IDs may share one type, as 0xB766 and 0xB166 both give 21. An ID outside the table gives
// 12, while a null record gives 0, which is also the type of 0xC953, so 0 alone does not tell the
// two apart.
TEST(ChipType, EveryDeviceIdOfTheTable)
{
    struct Case {
        uint16_t id;
        uint32_t chipType;
        uint32_t cnaFunction;
    };
    // Type 12 is missing from the run of known types because it is the answer for an unknown ID.
    // The CNA function is nonzero just for types 14 to 23, where it equals the type minus 13:
    // 0xB753 has type 14 and function 1, 0xB769 has type 23 and function 10.
    const Case cases[] = {
        {0xC953, 0, 0},  {0xC553, 1, 0},  {0xC053, 2, 0},  {0xC073, 3, 0},  {0xC078, 4, 0},  {0xC098, 5, 0},
        {0xE078, 6, 0},  {0xE098, 7, 0},  {0xD398, 8, 0},  {0xD368, 9, 0},  {0xC398, 10, 0}, {0xC368, 11, 0},
        {0xB368, 13, 0}, {0xB753, 14, 1}, {0xB756, 15, 2}, {0xB793, 16, 3}, {0xB796, 17, 4}, {0xB798, 18, 5},
        {0xB799, 19, 6}, {0xB763, 20, 7}, {0xB766, 21, 8}, {0xB166, 21, 8}, {0xB768, 22, 9}, {0xB769, 23, 10},
        {0xC766, 24, 0}, {0xC166, 24, 0}, {0xC706, 25, 0}, {0xC726, 25, 0}, {0xC926, 25, 0}, {0xC506, 25, 0},
        {0xC526, 25, 0}, {0xC026, 25, 0}, {0xC126, 25, 0}, {0xC626, 25, 0}, {0xC206, 25, 0}, {0xCE06, 25, 0},
        {0xB786, 26, 0}, {0xB785, 26, 0}, {0xC7A6, 27, 0}, {0xC7A7, 27, 0}, {0xC9A6, 27, 0}, {0xC9A7, 27, 0},
        {0xC5A6, 27, 0}, {0xC5A7, 27, 0}, {0xC0A6, 27, 0}, {0xC0A7, 27, 0}, {0xC1A6, 27, 0}, {0xC6A6, 27, 0},
        {0xC6A7, 27, 0},
        // Named elsewhere but not in the table: unknown.
        {0xC106, 12, 0}, {0xC1A7, 12, 0}, {0xB783, 12, 0}, {0xC868, 12, 0}, {0x0000, 12, 0},
    };
    for (const Case& c : cases) {
        auto device = Device(c.id);
        EXPECT_EQ(CoreGetRNXType(device.get()), c.chipType) << std::hex << c.id;
        EXPECT_EQ(GetCNAFunctionType(device.get()), c.cnaFunction) << std::hex << c.id;
    }
    EXPECT_EQ(CoreGetRNXType(nullptr), 0u);
    EXPECT_EQ(GetCNAFunctionType(nullptr), 0u);
}

// Runs each predicate over one common set of IDs, so an ID wrongly accepted fails as surely as one
// wrongly refused. The answer must be exactly 1 or 0, and 0 for a null record.
TEST(ChipType, FamilyPredicatesMatchTheirSetsExactly)
{
    using Predicate = uint32_t (*)(const HXLDevice*);
    struct Family {
        const char* name;
        Predicate test;
        std::set<uint16_t> members;
    };
    const std::set<uint16_t> turo = {0xC7A6, 0xC7A7, 0xC9A6, 0xC9A7, 0xC5A6, 0xC5A7,
                                     0xC0A6, 0xC0A7, 0xC1A6, 0xC6A6, 0xC6A7};
    const std::set<uint16_t> wendric = {0xC706, 0xC506, 0xC206, 0xCE06};
    // The Wendric IDs are a subset of Tamso: six IDs of its own plus those four make ten.
    std::set<uint16_t> tamso = {0xC726, 0xC926, 0xC526, 0xC026, 0xC126, 0xC626};
    tamso.insert(wendric.begin(), wendric.end());
    // IsTuroHBA accepts the Turo family without 0xC6A6 and 0xC6A7, which leaves nine of the eleven
    // IDs.
    std::set<uint16_t> turoHba = turo;
    turoHba.erase(0xC6A6);
    turoHba.erase(0xC6A7);
    const Family families[] = {
        {"CoreIsTorva", CoreIsTorva, {0xC766, 0xC166, 0xB766, 0xB166}},
        {"IsTorvaFCHBA", IsTorvaFCHBA, {0xC766, 0xC166}},
        {"CoreIsWendric", CoreIsWendric, wendric},
        {"CoreIsTamso", CoreIsTamso, tamso},
        {"CoreIsTuro", CoreIsTuro, turo},
        {"IsTuroHBA", IsTuroHBA, turoHba},
        {"IsRNXC868HBA", IsRNXC868HBA, {0xC868, 0xC869}},
        {"IsRNXC726OrC506HBA", IsRNXC726OrC506HBA, {0xC726, 0xC506}},
        {"IsFCoEDriverDevice", IsFCoEDriverDevice, {0xB756, 0xB796, 0xB766, 0xB785, 0xB368, 0xB166}},
    };
    // Every ID any family names, the rest of the chip table and a few strangers.
    std::set<uint16_t> universe = {0xC953, 0xC553, 0xC053, 0xC073, 0xC078, 0xC098, 0xE078, 0xE098, 0xD398,
                                   0xD368, 0xC398, 0xC368, 0xB753, 0xB793, 0xB798, 0xB799, 0xB763, 0xB768,
                                   0xB769, 0xB786, 0xC106, 0xC1A7, 0xB783, 0x0000, 0xFFFF};
    // Adding the members of all families first tests each predicate against the IDs of the others
    // too. 0xC868, for example, must give 1 for IsRNXC868HBA and 0 for the rest.
    for (const Family& f : families)
        universe.insert(f.members.begin(), f.members.end());
    for (const Family& f : families) {
        for (uint16_t id : universe) {
            // The default subsystem vendor 0xF72A applies here, which is why 0xC368 counts as no
            // FCoE driver device in this loop.
            auto device = Device(id);
            EXPECT_EQ(f.test(device.get()), f.members.count(id) ? 1u : 0u) << f.name << " " << std::hex << id;
        }
        EXPECT_EQ(f.test(nullptr), 0u) << f.name;
    }
}

// For 0xC368 the vendor decides: 0xF72A gives 0 and 0xF96A gives 1. 0xB368 gives 1 even with
// 0xF72A. Each temporary record lives until the end of its full expression, so the raw pointer
// stays valid during the call.
TEST(ChipType, FCoEDriverForC368DependsOnTheSubsystemVendor)
{
    EXPECT_EQ(IsFCoEDriverDevice(Device(0xC368, 0xF72A).get()), 0u);
    EXPECT_EQ(IsFCoEDriverDevice(Device(0xC368, 0xF96A).get()), 1u);
    EXPECT_EQ(IsFCoEDriverDevice(Device(0xB368, 0xF72A).get()), 1u);
}

// Vendor and subsystem ID must match as a pair: 0x06C5 counts under 0xF775 but not under 0xF72A,
// and 0x02E8 the other way round. 0x02EE and 0x02F0 lie between accepted IDs and must give 0, so a
// plain range comparison would fail.
TEST(ChipType, EncryptionBySubsystemIds)
{
    struct Case {
        uint16_t ssvid, ssdid;
        uint32_t expected;
    };
    const Case cases[] = {
        {0xF72A, 0x02E8, 1}, {0xF72A, 0x02E9, 1}, {0xF72A, 0x02EA, 1}, {0xF72A, 0x02EB, 1}, {0xF72A, 0x02EC, 1},
        {0xF72A, 0x02ED, 1}, {0xF72A, 0x02EF, 1}, {0xF72A, 0x02F1, 1}, {0xF72A, 0x0308, 1}, {0xF775, 0x06C5, 1},
        {0xF775, 0x06C6, 1}, {0xF72A, 0x02EE, 0}, {0xF72A, 0x02F0, 0}, {0xF72A, 0x06C5, 0}, {0xF775, 0x02E8, 0},
    };
    for (const Case& c : cases) {
        auto device = Device(0xC726, c.ssvid, c.ssdid);
        EXPECT_EQ(CoreIsAdapterWithEncryption(device.get()), c.expected) << std::hex << c.ssvid << "/" << c.ssdid;
    }
    EXPECT_EQ(CoreIsAdapterWithEncryption(nullptr), 0u);
    // The expected line fixes the format as well: lower-case hex, with the subsystem ID padded to
    // four digits.
    const std::string out = CaptureConsole([] { CoreIsAdapterWithEncryption(Device(0xC726, 0xF72A, 0x02E8).get()); });
    EXPECT_EQ(out, "Debug: CoreIsAdapterWithEncryption: SSVID/SSDID=0xf72a/0x02e8 DeviceRNX=0xc726\n");
}

// Each predicate is asked three times: with all words zero, with just its own bit set, and with
// every bit set except its own. The answer for a set bit must be 1, not the masked value such as
// 1u << 25.
TEST(ChipType, DriverAndBootCodeCapabilitiesReadTheirBits)
{
    using Predicate = uint32_t (*)(const HXLDevice*);
    struct Case {
        const char* name;
        Predicate test;
        uint32_t attributes, extAttributes, images;
    };
    const Case cases[] = {
        {"SanCongMgmt", CoreIsDriverWithSanCongMgmtSupport, 1u << 23, 0, 0},
        {"Lockdown", CoreIsDriverWithLockdownSupport, 1u << 25, 0, 0},
        {"SanCongMgmtV2", CoreIsDriverWithSanCongMgmtV2Support, 1u << 26, 0, 0},
        {"SanCongMgmtProfile", CoreIsDriverWithSanCongMgmtProfileSupport, 1u << 28, 0, 0},
        {"RemotePortInfo", CoreIsDriverWithRemotePortInfoSupport, 0, 1u << 0, 0},
        {"SFPFirmwareUpdate", CoreIsDriverWithSFPFirmwareUpdateSupport, 0, 1u << 1, 0},
        {"Bios", CoreIsBiosAvailableWithAdapter, 0, 0, 1u << 3},
        {"Efi", CoreIsEfiAvailableWithAdapter, 0, 0, 1u << 1},
    };
    for (const Case& c : cases) {
        auto device = Device(0xC726);
        EXPECT_EQ(c.test(device.get()), 0u) << c.name;
        device->DeviceDriverProperty.DriverAttributes = c.attributes;
        device->DeviceDriverProperty.ExtAttributes = c.extAttributes;
        device->DeviceNodeProperty.ValidImages = c.images;
        EXPECT_EQ(c.test(device.get()), 1u) << c.name;
        // Every other bit on: still only its own bit counts.
        device->DeviceDriverProperty.DriverAttributes = ~c.attributes;
        // For a word the predicate should not use, the mask is 0 and its complement sets all 32
        // bits. A predicate that looks at the wrong word therefore answers 1 here and fails.
        device->DeviceDriverProperty.ExtAttributes = ~c.extAttributes;
        device->DeviceNodeProperty.ValidImages = ~c.images;
        EXPECT_EQ(c.test(device.get()), 0u) << c.name;
        EXPECT_EQ(c.test(nullptr), 0u) << c.name;
    }
    auto device = Device(0xC726);
    device->DeviceNodeProperty.ValidImages = 1u << 3;
    EXPECT_EQ(CaptureConsole([&] { CoreIsBiosAvailableWithAdapter(device.get()); }),
              "Debug: CoreIsBiosAvailableWithAdapter: Enter...\nDebug: CoreIsBiosAvailableWithAdapter: bRet=1\n");
}

// Both adapters have device ID 0xC766 and differ only in the subsystem ID, so that value alone has
// to separate the answer 1 from 0.
TEST(ChipType, C766Subsystem240ReadsTheNvramVariables)
{
    auto spec = TestMachine::Default();
    // This is a copy, so the edits reach the machine only through the assignment to
    // spec["adapters"] below, which also replaces the default adapters.
    auto adapter = spec["adapters"][0];
    adapter["deviceId"] = "0xC766";
    adapter["ssdid"] = "0x0240";
    auto other = adapter;
    other["ssdid"] = "0x0241";
    spec["adapters"] = {adapter, other};
    TestMachine m(spec);
    EXPECT_EQ(IsC766Subsystem240Adapter(OpenDevice(0).get()), 1u);
    EXPECT_EQ(IsC766Subsystem240Adapter(OpenDevice(2).get()), 0u);
    EXPECT_EQ(IsC766Subsystem240Adapter(nullptr), 0u);
}

// The same record is asked before and after the machine changes, so an answer taken from the
// stored flags would still be 0 the second time. The fresh flags must also be stored, with bit 0
// set.
TEST(ChipType, MaintenanceModeRereadsTheDriverProperty)
{
    TestMachine m(TestMachine::Default());
    auto device = OpenDevice(0);
    EXPECT_EQ(CoreIsAdapterPortInMaintenanceMode(device.get()), 0);
    vnsim::SetMaintenance(0, true);
    EXPECT_EQ(CoreIsAdapterPortInMaintenanceMode(device.get()), 1);
    EXPECT_EQ(device->DeviceDriverProperty.StatusFlags & 1u, 1u);

    // A failed call answers 0 and leaves the record as it was.
    device->DeviceDriverProperty.DriverAttributes = 0xA5A5A5A5u;
    // The pattern written just before makes a cleared or partly overwritten property visible. Bit
    // 0 of StatusFlags is still set from the previous call, so the 0 expected below cannot come
    // from the stored flag.
    const HXLDriverProperty before = device->DeviceDriverProperty;
    vnsim::AddFault({{"function", "HXGetHbaDeviceDriverProperty"}, {"times", 1}, {"status", "0x20000001"}});
    EXPECT_EQ(CoreIsAdapterPortInMaintenanceMode(device.get()), 0);
    EXPECT_EQ(std::memcmp(&before, &device->DeviceDriverProperty, sizeof before), 0);
    EXPECT_EQ(CoreIsAdapterPortInMaintenanceMode(nullptr), 0);
}

// Both interface types must return the machine's mode, 5. Only the physical port's record takes it
// over; the virtual port's record keeps the marker 0x77.
TEST(ChipType, FabricConnectionModeLeavesAVirtualPortsPropertyAlone)
{
    TestMachine m(TestMachine::Default());
    vnsim::SetPort(0, {{"scm", {{"fabricConnectionMode", 5}}}});
    for (uint16_t interface : {kInterfaceFC, kInterfaceNPIV}) {
        // A new record for each turn keeps the 5 stored by the first turn from reaching the
        // second.
        auto device = OpenDevice(0);
        device->DeviceNodeProperty.InterfaceType = interface;
        device->DevicePortProperty.ScmFabricConnectionMode = 0x77;
        EXPECT_EQ(CoreGetSanCongMgmtFabricConnectionMode(device.get()), 5) << interface;
        const uint8_t kept = device->DevicePortProperty.ScmFabricConnectionMode;
        EXPECT_EQ(kept, interface == kInterfaceNPIV ? 0x77 : 5) << interface;
    }
    auto device = OpenDevice(0);
    vnsim::AddFault({{"function", "HXGetHbaDevicePortProperty"}, {"times", 1}, {"status", "0x20000001"}});
    // The fault serves a single call, so the result and the printed text are checked on that same
    // call. The mode line is printed after a failure too, with 0x0.
    std::string out = CaptureConsole([&] { EXPECT_EQ(CoreGetSanCongMgmtFabricConnectionMode(device.get()), 0); });
    EXPECT_EQ(out, "Debug: CoreGetSanCongMgmtFabricConnectionMode: SCM Fabric Connection Mode=0x0\n");
    EXPECT_EQ(CoreGetSanCongMgmtFabricConnectionMode(nullptr), 0);
}

// A row is an eight-digit offset, the bytes in hex and then their text, in which 0x80 becomes a
// dot while 0x7f is printed as it is. The closing offset has six digits and counts whole rows: 17
// bytes fill two rows, which gives 000020.
TEST(CoreServices, HexDumpLayout)
{
    uint8_t bytes[17];
    for (int i = 0; i < 17; ++i)
        bytes[i] = static_cast<uint8_t>(i == 1 ? 'A' : i == 2 ? 0x7F : i == 3 ? 0x80 : i + 0x30);
    const std::string header = "        \n          00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n";
    // The 17th byte is 16 + 0x30 = 0x40, shown as "@". Its short row has 16 spaces before the
    // text, so that text does not line up with the full row's.
    const std::string expected = header +
                                 "00000000  30 41 7f 80 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f  0A\x7f.456789:;<=>?\n"
                                 "00000010  40 " + std::string(16, ' ') + "@\n" + "000020  \n";
    EXPECT_EQ(CaptureConsole([&] { CoreHexDump(bytes, 17); }), expected);
    EXPECT_EQ(CaptureConsole([&] { CoreHexDump(bytes, 0); }), header + "000000  \n");
    // A negative length prints the same as zero: the header and a closing offset of 0.
    EXPECT_EQ(CaptureConsole([&] { CoreHexDump(bytes, -5); }), header + "000000  \n");
    // The mute flag is global to the process, so it is set back to 0 at the end for the tests that
    // follow.
    ConsoleMuted = 1;
    testing::internal::CaptureStdout();
    CoreHexDump(bytes, 17);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ConsoleMuted = 0;
}

// On success the function allocates a buffer, even for an empty file, and the caller releases it
// with CoreFree. On failure it returns -1 and leaves both outputs as they were.
TEST(CoreServices, ReadFileToBuffer)
{
    TestMachine m;
    const fs::path dir = m.dir();
    struct Case {
        const char* name;
        uintmax_t size;  // sparse file of this size; npos: no file
        int32_t result;
        bool allocates;
        uint32_t outSize;
    };
    constexpr uintmax_t kNoFile = ~uintmax_t(0);
    const Case cases[] = {
        {"missing", kNoFile, -1, false, 1234},
        {"empty", 0, 0, true, 0},
        {"small", 3000, 0, true, 3000},
        {"one byte too long", 409600001, -1, false, 1234},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / (std::string(c.name) + ".bin");
        if (c.size != kNoFile) {
            std::ofstream(path, std::ios::binary).close();
            // Extending the empty file fills it with zero bytes, which the content check below
            // relies on.
            fs::resize_file(path, c.size);
        }
        // Both values are markers that a failed call must leave alone. The address 0x1 is neither
        // null nor a plausible allocation, so it is only compared and never dereferenced.
        uint8_t* buffer = reinterpret_cast<uint8_t*>(0x1);
        uint32_t size = 1234;
        EXPECT_EQ(CoreReadFileToBuffer(&buffer, path.c_str(), &size), c.result) << c.name;
        EXPECT_EQ(size, c.outSize) << c.name;
        if (c.allocates) {
            // This has to stop the test, because the next lines read and free the buffer.
            ASSERT_NE(buffer, nullptr) << c.name;
            EXPECT_TRUE(std::all_of(buffer, buffer + c.outSize, [](uint8_t b) { return b == 0; })) << c.name;
            CoreFree(buffer);
        } else {
            EXPECT_EQ(buffer, reinterpret_cast<uint8_t*>(0x1)) << c.name;
        }
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // it is read back.
    std::ofstream(dir / "text.bin", std::ios::binary) << "hello";
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(CoreReadFileToBuffer(&buffer, (dir / "text.bin").c_str(), &size), 0);
    ASSERT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(buffer, "hello", 5), 0);
    CoreFree(buffer);
    // A caller's drive path names the machine's file.
    fs::create_directories(dir / "fs" / "images");
    std::ofstream(dir / "fs" / "images" / "fw.bin", std::ios::binary) << "drive";
    buffer = nullptr;
    // The drive letter is dropped and the backslashes become directory separators below the
    // machine's fs directory. Both test files are 5 bytes long, so the content check is what shows
    // that the right one was read.
    ASSERT_EQ(CoreReadFileToBuffer(&buffer, "C:\\images\\fw.bin", &size), 0);
    ASSERT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(buffer, "drive", 5), 0);
    CoreFree(buffer);
}

// The buffer is sized once; a file that grows while it is read must not overrun it.
TEST(CoreServices, ReadFileToBufferStopsAtTheSizeItAllocated)
{
    TestMachine m;
    const fs::path fifo = m.dir() / "growing";
    // A FIFO reports size 0 and then delivers bytes: the same as a file that grew after the size
    // was taken.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs a process of
    // its own and can be joined only after the read.
    vntest::ChildProcess writer([&] {
        std::ofstream(fifo, std::ios::binary) << std::string(5000, 'x');
        return 0;
    });
    uint8_t* buffer = nullptr;
    uint32_t size = 77;
    EXPECT_EQ(CoreReadFileToBuffer(&buffer, fifo.c_str(), &size), 0);
    // The reported size is the one taken before reading, 0, and not the 5000 bytes the writer
    // offers.
    EXPECT_EQ(size, 0u);
    ASSERT_NE(buffer, nullptr);
    CoreFree(buffer);
    writer.join();
}

TEST(CoreServices, Crc32AndMacAddress)
{
    // 0xCBF43926 is the standard CRC-32 check value for the text "123456789". The length argument
    // decides how much is summed, so a length of 0 gives 0 for the same text.
    EXPECT_EQ(CoreComputeCRC32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(CoreComputeCRC32("123456789", 0), 0u);
    auto device = Device(0xB766);
    const uint8_t mac[6] = {0x00, 0x0e, 0x1e, 0x8a, 0x40, 0x10};
    // The address is expected at byte 64 of the record's current NVRAM and must come out in the
    // same byte order.
    std::memcpy(device->DeviceCurrentNVRAM + 64, mac, 6);
    uint8_t out[6] = {};
    EXPECT_EQ(GetDeviceMacAddress(device.get(), out), 0u);
    EXPECT_EQ(std::memcmp(out, mac, 6), 0);
    EXPECT_EQ(GetDeviceMacAddress(nullptr, out), 8u);
}

// IntToUInt16 keeps the low 16 bits and always reports success here, so -1 becomes 0xFFFF. The
// other two can refuse a value; they then return -1 and leave the output alone.
TEST(CoreServices, Conversions)
{
    uint16_t u16 = 0;
    EXPECT_EQ(IntToUInt16(0x12345678, &u16), 0);
    EXPECT_EQ(u16, 0x5678);
    EXPECT_EQ(IntToUInt16(-1, &u16), 0);
    EXPECT_EQ(u16, 0xFFFF);

    uint8_t u8 = 9;
    EXPECT_EQ(ShortToUInt8(0x7FFF, &u8), 0);
    EXPECT_EQ(u8, 0xFF);
    // Setting the output back to 9 lets the check after the refused call tell an untouched value
    // from the earlier 0xFF.
    u8 = 9;
    EXPECT_EQ(ShortToUInt8(0x8000, &u8), -1);
    EXPECT_EQ(u8, 9);

    uint32_t u32 = 9;
    EXPECT_EQ(UInt64ToUInt32(0xFFFFFFFFull, &u32), 0);
    EXPECT_EQ(u32, 0xFFFFFFFFu);
    u32 = 9;
    // One above the largest 32-bit value has low bits of zero, so plain truncation would have
    // stored 0 instead of leaving the 9.
    EXPECT_EQ(UInt64ToUInt32(0x100000000ull, &u32), -1);
    EXPECT_EQ(u32, 9u);

    struct Size {
        uint64_t blocks;
        uint32_t length;
        uint32_t megabytes;
    };
    // Sizes round down, and a block length of 0 gives 0 instead of a division by zero. The
    // 520-byte row shows that blocks are divided by blocks per MiB: 6048 / 2016 = 3, although 6048
    // x 520 bytes is slightly less than 3 MiB. A result beyond 32 bits also gives 0.
    const Size sizes[] = {
        {1000, 0, 0},
        {2048, 512, 1},
        {2047, 512, 0},
        {256, 4096, 1},
        {2016 * 3, 520, 3},                 // 1 MiB / 520 rounds down to 2016 blocks
        {3, 0x10000, 0},                    // 192 KiB
        {16, 0x10000, 1},                   // 1 MiB in 64 KiB blocks
        {5, 0x200000, 10},                  // 2 MiB blocks
        {0x100000000ull * 2048, 512, 0},    // 2^32 MiB does not fit
        {0xFFFFFFFFull * 2048, 512, 0xFFFFFFFFu},
    };
    for (const Size& s : sizes)
        EXPECT_EQ(ComputeSizeInMB(s.blocks, s.length), s.megabytes) << s.blocks << " x " << s.length;

    int x = 0;
    EXPECT_EQ(ReturnPointer(&x), &x);
}

}  // namespace
