// Flash region I/O, the memo block and the image status records against the simulated adapters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FCHelper/DeviceView.h"
#include "FCHelper/FCPendingOperations.h"
#include "core/CoreChip.h"
#include "core/Devices.h"
#include "core/ToolIdentity.h"
#include "core/tests/port_fixture.hpp"
#include "flash/FlashRecords.h"
#include "flash/FlashRegionIO.h"
#include "test_machine.hpp"
#include "vnhxl.h"
#include "vnsim.hpp"
#include "winplat/machine.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Instances of the default machine.
constexpr uint32_t kTamso = 0, kTuro = 2, kTorvaFCoE = 4, kOlder = 6;

// Fills a device straight from the simulated port's record, without ZELTA_Initialize or the device
// list. Each call makes a new one owned by the caller, so a test that changes the machine calls it
// again to work from the current record.
std::unique_ptr<HXLDevice> Port(uint32_t instance)
{
    auto device = std::make_unique<HXLDevice>();
    vntest::ReadPortRecord(device.get(), instance);
    return device;
}

// Counts the journal entries since the last ClearJournal, failed calls included. The name must
// match in full, so HXUpdateOptionRomEx does not also count HXUpdateOptionRomEx2.
size_t Calls(const char* function)
{
    size_t n = 0;
    for (const auto& e : vnsim::Journal())
        n += e.function == function;
    return n;
}

// Builds a whole region image: the record at the start, 0xFF after it. The record is zeroed first
// so that the fields not set here have a known value, and the checksum at byte 8 is computed last
// because it covers the other fields.
Bytes StatusRecord(uint32_t signature, bool active, uint16_t generation, uint8_t components = 0)
{
    Bytes b(kImageStatusRegionSize, 0xFF);
    auto* r = reinterpret_cast<SImageStatus*>(b.data());
    std::memset(r, 0, sizeof *r);
    r->Flags = active ? 1 : 0;
    r->GenerationNumber = generation;
    r->VersionMajor = 1;
    r->ComponentsBitMap = components;
    r->Signature = signature;
    CoreCalculateChecksum32(r, sizeof *r, 8);
    return b;
}

// The result points into the vector. A temporary may be passed only when the record is used within
// the same expression, as some checks below do.
const SImageStatus* Record(const Bytes& region) { return reinterpret_cast<const SImageStatus*>(region.data()); }

// Which set the stored records make active (0 when none is valid and active).
int ActiveSet(uint32_t instance, uint32_t signature)
{
    // Works the answer out from the stored bytes rather than asking the adapter. A record counts
    // only if it is both valid and active; when both do, the higher generation wins (7 and 9 give
    // set 2) and a tie goes to set 1.
    const Bytes one = vnsim::ReadFlashRegion(instance, 149), two = vnsim::ReadFlashRegion(instance, 150);
    const bool v1 = CoreIsImageStatusRegionValid(Record(one), signature) && Record(one)->Flags & 1;
    const bool v2 = CoreIsImageStatusRegionValid(Record(two), signature) && Record(two)->Flags & 1;
    if (v1 && v2)
        return Record(two)->GenerationNumber > Record(one)->GenerationNumber ? 2 : 1;
    return v1 ? 1 : v2 ? 2 : 0;
}

// Gives each test a default machine of its own. The member is built before SetUp runs, so clearing
// the journal there also drops calls made while building it, and the tool ID goes back to 0
// because other tests set it to 12 or 13.
class FlashIO : public ::testing::Test {
protected:
    void SetUp() override
    {
        vnsim::ClearJournal();
        CoreSetToolID(0);
    }
    vntest::TestMachine machine_{vntest::TestMachine::Default()};
};

// A read that meets a chip reset is tried again after one second, 30 tries at most. With 31 resets
// all 30 tries fail; with 29 the last try succeeds. Both wait 29 times, 29000 ms, since nothing is
// waited for after the last try.
TEST_F(FlashIO, AChipResetForThirtyOneReadsFailsAfterExactlyThirtyTries)
{
    auto device = Port(kTamso);
    struct Case {
        int resets;
        uint32_t expected;
        size_t tries;
        int64_t waitedMs;
    } cases[] = {{31, 36, 30, 29000}, {29, 0, 30, 29000}, {0, 0, 1, 0}};
    for (const Case& c : cases) {
        // The case with 31 resets uses up only 30 of them. Without this the one left over would
        // hit the next case.
        vnsim::ClearFaults();
        vnsim::ClearJournal();
        if (c.resets > 0)
            vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"status", "chipReset"}, {"times", c.resets}});
        Bytes buffer(0x10000);
        uint32_t size = 0;
        const int64_t before = winplat::ClockNowMs();
        EXPECT_EQ(GetOptionROMRegionData(device.get(), buffer.data(), buffer.size(), 149, &size), c.expected)
            << c.resets;
        EXPECT_EQ(Calls("HXGetOptionRomEx"), c.tries) << c.resets;
        EXPECT_EQ(winplat::ClockNowMs() - before, c.waitedMs) << c.resets;
        // The size is known before the data is read, so it is right even when the read gives up.
        EXPECT_EQ(size, 0x10000u);
    }
}

// Runs four write routines against the same device answers to pin down how they differ: which
// statuses are passed on, which become 0 or -1, which are retried, and whether the caller's flag
// is set.
TEST_F(FlashIO, WritersByStatus)
{
    auto device = Port(kTamso);
    const Bytes data(0x10000, 0x42);
    using Writer = std::function<int64_t(uint32_t*)>;
    // Only hands the pointer through. Ex3 and Core get the pointer and can set the flag; Ex2 and
    // Ex get its value, so for them disableReset has to stay 0.
    auto flag = [](uint32_t* f) { return f; };
    const Writer app3 = [&](uint32_t* f) { return AppUpdateOptionRomEx3(device.get(), data.data(), 223, 0x10000, flag(f)); };
    const Writer app2 = [&](uint32_t* f) { return AppUpdateOptionRomEx2(device.get(), data.data(), 223, 0x10000, *f); };
    const Writer app1 = [&](uint32_t* f) { return AppUpdateOptionRomEx(device.get(), data.data(), 223, 0x10000, *f); };
    const Writer core = [&](uint32_t* f) { return CoreUpdateOptionRomEx(device.get(), data.data(), 223, 0x10000, f); };
    // The expected value is 64 bits wide and signed so that one column can hold both device
    // statuses such as 0x20000113 and the -1 that the Core routine answers.
    struct Case {
        const char* name;
        const Writer* writer;
        const char* call;
        const char* status;
        int64_t expected;
        size_t calls;
        uint32_t disableReset;
    } cases[] = {
        {"Ex3 0x88", &app3, "HXUpdateOptionRomEx2", "0x20000088", 0x20000088, 1, 0},
        {"Ex2 0x88", &app2, "HXUpdateOptionRomEx2", "0x20000088", 0x20000088, 1, 0},
        {"Ex3 lockdown", &app3, "HXUpdateOptionRomEx2", "lockdown", 0x20000113, 1, 0},
        {"Ex 0x100", &app1, "HXUpdateOptionRomEx", "writtenNoReset", 0, 1, 0},
        {"Ex2 0x100", &app2, "HXUpdateOptionRomEx2", "writtenNoReset", 0x20000100, 1, 0},
        {"Ex3 0x100", &app3, "HXUpdateOptionRomEx2", "writtenNoReset", 0x20000100, 1, 1},
        {"Core 0x100", &core, "HXUpdateOptionRomEx2", "writtenNoReset", 0, 1, 1},
        {"Ex3 MPI reset", &app3, "HXUpdateOptionRomEx2", "resetInProgress", 0x20000067, 30, 0},
        {"Ex2 MPI reset", &app2, "HXUpdateOptionRomEx2", "resetInProgress", 0x20000067, 30, 0},
        {"Ex MPI reset", &app1, "HXUpdateOptionRomEx", "resetInProgress", 0x20000067, 30, 0},
        {"Core MPI reset", &core, "HXUpdateOptionRomEx2", "resetInProgress", -1, 30, 0},
        {"Core chip reset twice", &core, "HXUpdateOptionRomEx2", "chipReset:2", 0, 3, 0},
        {"Core port disabled", &core, "HXGetHbaPortDisableInfo", "portDisabled", -1, 0, 0},
        {"Core no online update", &core, "HXGetFlashUpdateCapabilities", "notSupported", -1, 0, 0},
    };
    // "writtenNoReset" shows the differences best: Ex turns it into 0, Ex2 passes it on, Ex3
    // passes it on and sets the flag, and Core answers 0 and sets the flag. The last two rows
    // expect no write at all, because the port state and the online update capability are checked
    // first.
    for (const Case& c : cases) {
        vnsim::ClearFaults();
        vnsim::ClearJournal();
        std::string status = c.status;
        json rule = {{"function", c.call}, {"status", status}};
        // A status may carry a repeat count after a colon. "chipReset:2" fails two writes and lets
        // the third through, which gives the 3 calls expected; "resetInProgress" has no count and
        // is set to fail all 30 tries.
        if (auto colon = status.find(':'); colon != std::string::npos)
            rule = {{"function", c.call}, {"status", status.substr(0, colon)}, {"times", std::stoi(status.substr(colon + 1))}};
        else if (status == "resetInProgress")
            rule["times"] = 30;
        vnsim::AddFault(rule);
        uint32_t disableReset = 0;
        const int64_t before = winplat::ClockNowMs();
        const int64_t result = (*c.writer)(&disableReset);
        EXPECT_EQ(result, c.expected) << c.name;
        // Both names are added up because a row does not say which of the two device calls its
        // routine should make.
        const size_t writes = Calls("HXUpdateOptionRomEx2") + Calls("HXUpdateOptionRomEx");
        EXPECT_EQ(writes, c.calls) << c.name;
        EXPECT_EQ(disableReset, c.disableReset) << c.name;
        // Writes wait ten seconds between tries, not one as reads do: 30 calls take 29 * 10000 =
        // 290000 ms, and 3 calls take 20000 ms.
        if (c.calls > 1) {
            EXPECT_EQ(winplat::ClockNowMs() - before, int64_t(c.calls - 1) * 10000) << c.name;
        }
    }
}

// Covers the refusals around region reads. Region 43 is not in this adapter's layout: asking for
// its size answers 37 and sets the size to 0, while reading its data through
// GetOptionROMRegionData answers 36.
TEST_F(FlashIO, UnlistedRegionsShortBuffersAndReadBack)
{
    auto device = Port(kTamso);
    // The fill value lets the check further down prove that no refused call wrote to the buffer.
    Bytes buffer(0x10000, 0xEE);
    uint32_t size = 99;
    EXPECT_EQ(GetOptionROMRegionSize(device.get(), 43, &size), 37u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(GetOptionROMRegionData(device.get(), buffer.data(), buffer.size(), 43, &size), 36u);
    EXPECT_EQ(getHBAOptionROMInfos(device.get(), buffer.data(), buffer.size(), 43), 37u);
    // A region larger than the caller's buffer is refused before anything is read.
    vnsim::ClearJournal();
    EXPECT_EQ(GetOptionROMRegionData(device.get(), buffer.data(), 100, 149, &size), 36u);
    // The refusal still reports the region's real size, so a caller can see how large a buffer it
    // needs.
    EXPECT_EQ(size, 0x10000u);
    EXPECT_EQ(getHBAOptionROMInfos(device.get(), buffer.data(), 100, 149), 37u);
    EXPECT_EQ(Calls("HXGetOptionRomEx"), 0u);
    EXPECT_EQ(buffer, Bytes(0x10000, 0xEE));
    EXPECT_EQ(GetOptionROMRegionSize(nullptr, 149, &size), 8u);
    // The region is found, its trial buffer cannot be had: 36, and the size stands.
    CoreFailAllocation(2);  // the layout first, then the trial buffer
    EXPECT_EQ(GetOptionROMRegionSize(device.get(), 149, &size), 36u);
    // Zero switches the forced failure off again, so that later allocations succeed.
    CoreFailAllocation(0);
    EXPECT_EQ(size, 0x10000u);

    const Bytes memo = vnsim::ReadFlashRegion(kTamso, 223);
    // Compares the given bytes with what the flash holds. The region's size, the length given and
    // the listing must agree first: half the length, or a region that is not listed, answers 238.
    EXPECT_EQ(CoreCheckOptionRomData(device.get(), 223, 0x10000, memo.data(), 0x10000), 0u);
    EXPECT_EQ(CoreCheckOptionRomData(device.get(), 223, 0x10000, memo.data(), 0x8000), 238u);
    EXPECT_EQ(CoreCheckOptionRomData(device.get(), 43, 16, memo.data(), 16), 238u);
    vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"status", "corrupt"}, {"call", 1}});
    // The lengths agree here and one byte read back is damaged, which has a code of its own, 235.
    EXPECT_EQ(CoreCheckOptionRomData(device.get(), 223, 0x10000, memo.data(), 0x10000), 235u);
    EXPECT_EQ(CoreCheckOptionRomData(nullptr, 223, 16, memo.data(), 16), 255u);

    SFlashLayoutTable* layout = nullptr;
    uint32_t regionSize = 0;
    EXPECT_EQ(GetOptionRomLayout(device.get(), &layout, 150, &regionSize), 0);
    EXPECT_EQ(regionSize, 0x10000u);
    // The layout table is allocated by the call and belongs to the caller.
    CoreFree(layout);
}

// Checks the region number tables and the NVRAM image checks as plain functions, without a
// machine.
TEST(FlashRegionTables, AlternateRegionsAndNvramImages)
{
    HXLActiveRegions primary{}, secondary{};
    // Only these three fields are filled; the others stay 0, so the cases below can use only
    // regions that depend on these three.
    primary.ActiveGlobalRegions = primary.ActiveBoardConfig = primary.ActiveNVMeParameters = 1;
    secondary.ActiveGlobalRegions = secondary.ActiveBoardConfig = secondary.ActiveNVMeParameters = 2;
    struct Case {
        uint32_t region;
        const HXLActiveRegions* active;
        uint32_t expected;
    } cases[] = {{150, &primary, 149}, {150, &secondary, 150}, {1, &primary, 2},     {1, &secondary, 1},
                 {17, &primary, 10},   {186, &primary, 267},   {186, &secondary, 186}, {334, &primary, 377},
                 {377, &secondary, 334}, {293, &primary, 294}, {43, &primary, 43}};
    // With set 1 active, region 1 gives 2 and 186 gives 267; with set 2 active they give 1 and
    // 186. The status records go the other way, 150 giving 149 with set 1 active and 150 with set
    // 2. Region 43 has no second copy and comes back unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(CoreGetAlternateRegion(c.region, c.active), c.expected) << c.region;

    HXLDevice device{};
    uint8_t nvram[512] = {'R', 'N', 'X', ' '};
    // The checksum takes the last four bytes, at 508, and must be computed after the signature is
    // in place.
    CoreCalculateChecksum32(nvram, sizeof nvram, 508);
    EXPECT_TRUE(CoreIsValidNvram(&device, nvram, sizeof nvram));
    // Byte 100 lies outside both signature and checksum field, so the image keeps its signature
    // and only the sum goes wrong. That separates the two checks.
    nvram[100] ^= 1;
    EXPECT_TRUE(CoreIsValidNvramSignature(&device, nvram, sizeof nvram));
    EXPECT_FALSE(CoreIsValidNvram(&device, nvram, sizeof nvram));
    EXPECT_FALSE(CoreIsValidNvramSignature(nullptr, nvram, sizeof nvram));
}

// Checks how the running set is chosen from two records. An active record beats an inactive one
// whatever the generations, so 5 wins over 0xFFFE; if both or neither are active, the higher
// generation decides.
TEST_F(FlashIO, ImageStatusCases)
{
    struct Case {
        const char* name;
        uint32_t instance;
        Bytes one, two;
        uint8_t expectedSet;
        uint16_t expectedGeneration;
    } cases[] = {
        {"only set 1 active", kTamso, StatusRecord(0xFACEFADE, true, 5), StatusRecord(0xFACEFADE, false, 0xFFFE), 1, 5},
        {"both active, 7 and 9", kTamso, StatusRecord(0xFACEFADE, true, 7), StatusRecord(0xFACEFADE, true, 9), 2, 9},
        {"neither active, 9 and 7", kTamso, StatusRecord(0xFACEFADE, false, 9), StatusRecord(0xFACEFADE, false, 7), 1, 9},
        // An invalid record counts as inactive with generation 0: the other one's 2 is the greater.
        {"Tamso signature on Turo", kTuro, StatusRecord(0xFACEFADE, true, 4), StatusRecord(0xFACEFADF, false, 2), 2, 2},
    };
    for (const Case& c : cases) {
        vnsim::WriteFlashRegion(c.instance, 149, c.one);
        vnsim::WriteFlashRegion(c.instance, 150, c.two);
        auto device = Port(c.instance);
        CoreFlashActiveRegions derived{};
        ASSERT_EQ(CoreGetAdapterFlashActiveRegions(device.get(), &derived), 0) << c.name;
        // Two routines are asked, one after the other, and both must name the same set for the
        // same pair of records.
        EXPECT_EQ(derived.ActiveGlobalRegions, c.expectedSet) << c.name;
        // The generation starts at byte 1 of the record, an odd address, and the macro takes its
        // arguments by reference. The plus sign makes a plain value of it first.
        EXPECT_EQ(+derived.ActiveGenerationNumber, +c.expectedGeneration) << c.name;
        HXLActiveRegions active{};
        ASSERT_EQ(CoreGetActiveRegions(device.get(), &active), 0) << c.name;
        EXPECT_EQ(active.ActiveGlobalRegions, c.expectedSet) << c.name;
    }
    auto turo = Port(kTuro);
    uint8_t mask = 9;
    EXPECT_EQ(GetAdapterImageStatusMask(turo.get(), 1, &mask), 22u);
    // The two families use different signatures, so a Tamso record with a good checksum is still
    // invalid when checked as a Turo one.
    EXPECT_FALSE(CoreIsImageStatusRegionValid(Record(StatusRecord(0xFACEFADE, true, 4)), 0xFACEFADF));

    // Generations 5 and 0xFFFE: the next one is 1.
    auto tamso = Port(kTamso);
    vnsim::WriteFlashRegion(kTamso, 149, StatusRecord(0xFACEFADE, true, 5));
    vnsim::WriteFlashRegion(kTamso, 150, StatusRecord(0xFACEFADE, false, 0xFFFE));
    HXLActiveRegions active{};
    // With 0 as the last argument of the update, the caller says which set is running. Set 1 is
    // named here, so the new record goes to region 150.
    active.ActiveGlobalRegions = 1;
    ASSERT_EQ(CoreUpdateImageStatus(tamso.get(), &active, 0), 0);
    const Bytes two = vnsim::ReadFlashRegion(kTamso, 150);
    EXPECT_EQ(+Record(two)->GenerationNumber, 1);
    EXPECT_EQ(Record(two)->Flags & 1, 1);
    EXPECT_EQ(CoreUpdateImageStatus(Port(kOlder).get(), &active, 0), -52);
    EXPECT_EQ(CoreUpdateImageStatus(nullptr, &active, 0), -53);
}

// On Turo the scripted numbers move different regions: the first 19, 17 and 207, the second 186,
// the third 20, the sixth 334. A region number from either copy leads to the active one, so 20
// gives 268 when the third number is 2, and 268 gives 20 when it is 1. Tamso, Torva and the
// unlisted 43 keep the number they were asked about.
TEST_F(FlashIO, ActiveRegionOfEachCopy)
{
    struct Case {
        uint32_t instance;
        json scripted;
        uint32_t region;
        int32_t expected;
    } cases[] = {
        {kTamso, {1, 1, 2, 1, 1, 1}, 20, 20},   {kTuro, {1, 1, 2, 1, 1, 1}, 20, 268},  {kTuro, {1, 1, 1, 1, 1, 1}, 268, 20},
        {kTamso, {2, 1, 1, 1, 1, 1}, 19, 19},   {kTuro, {2, 1, 1, 1, 1, 1}, 19, 263},  {kTuro, {2, 1, 1, 1, 1, 1}, 17, 9},
        {kTamso, {1, 2, 1, 1, 1, 1}, 186, 186}, {kTuro, {1, 2, 1, 1, 1, 1}, 186, 267}, {kTuro, {2, 1, 1, 1, 1, 1}, 262, 262},
        {kTuro, {2, 1, 1, 1, 1, 1}, 207, 262},  {kTamso, {2, 1, 1, 1, 1, 1}, 211, 211}, {kTuro, {1, 1, 1, 1, 1, 2}, 334, 377},
        {kTorvaFCoE, {2, 2, 2, 2, 2, 2}, 1, 1}, {kTuro, {2, 1, 1, 1, 1, 1}, 43, 43},
    };
    for (const Case& c : cases) {
        // The port record is read again after each change, within the call below.
        vnsim::SetPort(c.instance, {{"activeRegions", c.scripted}});
        EXPECT_EQ(CoreGetActiveRegion(Port(c.instance).get(), c.region), c.expected)
            << c.instance << " region " << c.region;
    }
    vnsim::SetPortDisabled(kTuro, true);
    // A disabled port answers -1, while a null device answers 0, so the two can be told apart.
    EXPECT_EQ(CoreGetActiveRegion(Port(kTuro).get(), 20), -1);
    EXPECT_EQ(CoreGetActiveRegion(nullptr, 20), 0);
}

// Switches Tamso from set 1 to set 2, then looks at the result from a child process and from the
// command line tool, neither of which shares memory with this test. The second half fails a later
// switch and checks that it is undone.
TEST_F(FlashIO, AnImageStatusUpdateIsSeenByAnotherProcessAndTheMachineTool)
{
    auto device = Port(kTamso);
    HXLActiveRegions active{};
    ASSERT_EQ(CoreUpdateImageStatus(device.get(), &active, 1), 0);
    // With 1 as the last argument the call fills in the running set itself: the structure went in
    // zeroed and comes back with set 1, the one that ran before the switch.
    EXPECT_EQ(active.ActiveGlobalRegions, 1);
    // The exit code tells the failures apart: 1 when the device could not be opened or asked, 2
    // when it answered with the wrong set or generation. Number 1 is opened although instance 0
    // was updated, so both must see the same flash.
    EXPECT_EQ(vntest::RunInChild([] {
                  uint32_t handle = 0;
                  HXLActiveRegionsRecord record{};
                  if (HXOpenDevice(1, &handle) != 0 || HXGetActiveRegions(handle, 0, &record) != 0)
                      return 1;
                  return record.ActiveGlobalRegions == 2 && record.GenerationNumber == 2 ? 0 : 2;
              }),
              0);
    const char* build = std::getenv("VNSIM_TEST_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string out = (machine_.dir() / "region96.bin").string();
    // Region 0x96 is 150, the status record of set 2. The quotes keep paths with spaces in one
    // piece.
    const std::string command = "VNSIM_MACHINE_DIR='" + machine_.dir().string() + "' '" + build +
                                "/bin/vnmachine' flash 0 read 0x96 --out '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto bytes = winplat::ReadFileBytes(out);
    ASSERT_TRUE(bytes && bytes->size() == 0x10000);
    EXPECT_TRUE(CoreIsImageStatusRegionValid(Record(*bytes), 0xFACEFADE));
    EXPECT_EQ(Record(*bytes)->Flags & 1, 1);
    EXPECT_EQ(+Record(*bytes)->GenerationNumber, 2);
    const Bytes one = vnsim::ReadFlashRegion(kTamso, 149);
    // The old record must have lost its active bit, or two sets would claim to be active.
    EXPECT_EQ(Record(one)->Flags & 1, 0);

    // A fault on the second write (the new set's record, after the old one was cleared) fails the
    // run; the old set's record is put back, and it stays the only active one.
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"call", 2}, {"status", "failed"}});
    // Set 2 is running by now, so this switch goes back towards set 1: the first write clears
    // region 150, the second, to 149, fails, and a further write restores 150.
    EXPECT_EQ(CoreUpdateImageStatus(device.get(), &active, 1), -1);
    vnsim::ClearFaults();
    EXPECT_EQ(ActiveSet(kTamso, 0xFACEFADE), 2);
    EXPECT_EQ(Record(vnsim::ReadFlashRegion(kTamso, 149))->Flags & 1, 0);
    EXPECT_EQ(Record(vnsim::ReadFlashRegion(kTamso, 150))->Flags & 1, 1);
}

// Starts from a region with no memo block in it, so the routine has to build one from nothing,
// then updates that block under another tool ID.
TEST_F(FlashIO, AMemoRegionWithoutABlockGetsANewOne)
{
    auto device = Port(kTamso);
    vnsim::WriteFlashRegion(kTamso, 223, Bytes(0x10000, 0x00));
    CoreSetToolID(13);
    CoreSetToolVersion(2, 1, 0, 7);
    FlashMemoImageInfo info{{9, 14, 2}, {9, 14, 2, 0}, 2025, 3, 17, 4, 6};
    ASSERT_EQ(UpdateFlashMemoBlockRegion(device.get(), &info), 0u);
    const Bytes memo = vnsim::ReadFlashRegion(kTamso, 223);
    const auto* block = reinterpret_cast<const SFlashMemoBlock*>(memo.data());
    EXPECT_EQ(std::memcmp(memo.data(), "FMBS", 4), 0);
    // The length counts 32-bit words: 12 * 4 = 48 bytes, the size compared at the end of this
    // part.
    EXPECT_EQ(block->Length, 12u);
    EXPECT_EQ(block->Version, 3u);
    EXPECT_EQ(memo[23], 0xFF);
    // The region held zeros before, so the 0xFF shows that the whole region is written afresh, not
    // just the first 48 bytes.
    EXPECT_EQ(Bytes(memo.begin() + 48, memo.end()), Bytes(0x10000 - 48, 0xFF));
    // The tool ID is four characters without a closing zero, so the length has to be given. The
    // build date is eight such characters, with month and day padded to two digits.
    EXPECT_EQ(std::string(block->ToolId, 4), "FCTV");
    EXPECT_EQ(std::string(block->BuildDate, 8), "20250317");
    EXPECT_EQ(block->MbiVersion[1], 14);
    EXPECT_EQ(block->ActivationLevel, 0xFF);  // table version 4: no level
    EXPECT_EQ(block->ToolVersion[0], 2);
    EXPECT_EQ(block->ToolVersion[3], 7);
    EXPECT_EQ(isCorrectFlashMemoBlockSignature(memo.data(), 0x10000), 1);
    SFlashMemoBlock out{};
    EXPECT_EQ(GetAdapterFlashMemoBlock(device.get(), &out), 0u);
    // The block handed out must equal the stored one byte for byte, checksum included.
    EXPECT_EQ(std::memcmp(&out, memo.data(), 48), 0);

    // Tool 12 keeps the tool ID; a table version of 5 records the level and raises the version.
    CoreSetToolID(12);
    info.IltTableVersion = 5;
    ASSERT_EQ(UpdateFlashMemoBlockRegion(device.get(), &info), 0u);
    const Bytes again = vnsim::ReadFlashRegion(kTamso, 223);
    // The pointer still refers to the earlier copy of the region and has to be moved to the new
    // one.
    block = reinterpret_cast<const SFlashMemoBlock*>(again.data());
    EXPECT_EQ(std::string(block->ToolId, 4), "FCTV");
    EXPECT_EQ(block->Version, 4u);
    EXPECT_EQ(block->ActivationLevel, 6);
}

// The length byte at offset 4 is read from flash, so it must be bounded before it is used to sum.
// The block is accepted at 12 words in a 64-byte region, and refused when it is longer than the
// region or shorter than the block.
TEST(FlashMemoBlock, ALengthAboveTheRegionOrBelowTheBlockIsNotABlock)
{
    Bytes region(64, 0);
    std::memcpy(region.data(), "FMBS", 4);
    region[4] = 12;
    CoreCalculateChecksum32(region.data(), 48, 12);
    EXPECT_EQ(isCorrectFlashMemoBlockSignature(region.data(), 64), 1);
    region[4] = 17;  // 68 bytes asked of a 64-byte region
    // The sum is made good over all 64 bytes, which leaves the length of 17 words as the only
    // reason to refuse.
    CoreCalculateChecksum32(region.data(), 64, 12);
    EXPECT_EQ(isCorrectFlashMemoBlockSignature(region.data(), 64), 0);
    EXPECT_EQ(isCorrectFlashMemoBlockSignature(nullptr, 64), 0);
    // A length of 0 sums nothing; 3 words leave the checksum out; 11 the tool version.
    for (uint8_t words : {0, 3, 11}) {
        region.assign(64, 0);
        std::memcpy(region.data(), "FMBS", 4);
        region[4] = words;
        // The checksum sits at byte 12. Eleven words (44 bytes) reach past it and get a good sum,
        // so that case is refused for its length alone; with 0 or 3 words the field lies outside
        // the block.
        if (words > 3)
            CoreCalculateChecksum32(region.data(), words * 4u, 12);
        EXPECT_EQ(isCorrectFlashMemoBlockSignature(region.data(), 64), 0) << int(words);
    }
}

// Follows an NVRAM write through its answers: 51 when a reload was asked for and carried out, 50
// when none was asked for or the adapter needs a reboot for it.
TEST_F(FlashIO, NvramWriter)
{
    auto device = Port(kTamso);
    uint8_t nvram[512];
    ASSERT_EQ(HXGetNVRam(device->DeviceHandle, 0, HX_NVRAM_CURRENT, nvram, 512), 0u);
    nvram[20] = 0x33;
    // A changed byte breaks the sum, and the writer refuses images whose sum is wrong, so it is
    // computed again.
    CoreCalculateChecksum32(nvram, 512, 508);
    EXPECT_EQ(CoreUpdateNVRam(device.get(), nvram, 512, 0), 50);
    EXPECT_EQ(CoreUpdateNVRam(device.get(), nvram, 512, 1), 51);
    vnsim::SetPort(kTamso, {{"reloadNeedsReboot", true}});
    EXPECT_EQ(CoreUpdateNVRam(device.get(), nvram, 512, 1), 50);
    uint8_t stored[512];
    ASSERT_EQ(HXGetNVRam(device->DeviceHandle, 0, HX_NVRAM_CURRENT, stored, 512), 0u);
    EXPECT_EQ(stored[20], 0x33);

    uint8_t bad[512];
    std::memcpy(bad, nvram, 512);
    bad[20] = 0x44;  // checksum no longer holds
    vnsim::ClearJournal();
    EXPECT_EQ(CoreUpdateNVRam(device.get(), bad, 512, 1), -1);
    // The image is checked before the device is called, so a bad one never reaches the adapter and
    // the earlier value 0x33 is still stored.
    EXPECT_EQ(Calls("HXUpdateNVRam"), 0u);
    ASSERT_EQ(HXGetNVRam(device->DeviceHandle, 0, HX_NVRAM_CURRENT, stored, 512), 0u);
    EXPECT_EQ(stored[20], 0x33);
    // The signature is now wrong as well, which is refused in the same way.
    bad[0] = 'X';
    EXPECT_EQ(CoreUpdateNVRam(device.get(), bad, 512, 0), -1);
    EXPECT_EQ(CoreUpdateNVRam(nullptr, nvram, 512, 0), -53);

    // On Turo the auxiliary record follows: NVRAM/VPD moves to the other set.
    auto turo = Port(kTuro);
    // The image is written back unchanged. Even so the write moves the active NVRAM to set 2,
    // which the auxiliary record in region 293 shows.
    ASSERT_EQ(HXGetNVRam(turo->DeviceHandle, 0, HX_NVRAM_CURRENT, nvram, 512), 0u);
    EXPECT_EQ(CoreUpdateNVRam(turo.get(), nvram, 512, 0), 50);
    const Bytes aux = vnsim::ReadFlashRegion(kTuro, 293);
    EXPECT_TRUE(CoreIsImageStatusRegionValid(Record(aux), 0xFACEFAED));
    EXPECT_EQ(Record(aux)->Flags & 1, 1);
    EXPECT_EQ(Record(aux)->ComponentsBitMap, 0x02);
    HXLActiveRegions active{};
    ASSERT_EQ(CoreGetActiveRegions(turo.get(), &active), 0);
    EXPECT_EQ(active.ActiveVpdNvram, 2);
    // Only the component that was written moves; the board configuration stays on set 1.
    EXPECT_EQ(active.ActiveBoardConfig, 1);
}

// Every write routine, with a failure injected at each of its device calls in turn: none reports
// success without the write having happened, none leaves the adapter without an active set.
TEST_F(FlashIO, AFailureAtEachDeviceCallOfEveryWriteRoutine)
{
    const Bytes data(0x10000, 0x5C);
    uint8_t nvram[512];
    {
        auto d = Port(kTamso);
        ASSERT_EQ(HXGetNVRam(d->DeviceHandle, 0, HX_NVRAM_CURRENT, nvram, 512), 0u);
        // One byte is changed and the sum renewed, which makes an image that is valid and differs
        // from the adapter's own. Otherwise the check for a finished write would pass without any
        // write.
        nvram[30] ^= 0x10;
        CoreCalculateChecksum32(nvram, 512, 508);
    }
    auto memoValid = [](uint32_t instance) {
        const Bytes m = vnsim::ReadFlashRegion(instance, 223);
        return isCorrectFlashMemoBlockSignature(m.data(), m.size()) == 1;
    };
    // Asks the device itself for the current NVRAM, so it needs a machine without faults when it
    // is called.
    auto nvramIs = [&](uint32_t instance) {
        auto d = Port(instance);
        uint8_t now[512];
        return HXGetNVRam(d->DeviceHandle, 0, HX_NVRAM_CURRENT, now, 512) == 0 && std::memcmp(now, nvram, 512) == 0;
    };
    // Each row describes one write routine through three functions. They hold references to the
    // data and NVRAM above, which live until the end of the test.
    struct Routine {
        const char* name;
        uint32_t instance;
        std::function<bool(HXLDevice*)> run;  // true: reported success
        std::function<bool()> done;           // the write happened
        std::function<bool()> sound;          // the adapter is left bootable and consistent
    } routines[] = {
        {"CoreUpdateOptionRomEx", kTamso,
         [&](HXLDevice* d) { uint32_t f = 0; return CoreUpdateOptionRomEx(d, data.data(), 223, 0x10000, &f) == 0; },
         [&] { return vnsim::ReadFlashRegion(kTamso, 223) == data; }, [] { return ActiveSet(kTamso, 0xFACEFADE) != 0; }},
        {"AppUpdateOptionRomEx3", kTamso,
         [&](HXLDevice* d) { uint32_t f = 0; return AppUpdateOptionRomEx3(d, data.data(), 223, 0x10000, &f) == 0; },
         [&] { return vnsim::ReadFlashRegion(kTamso, 223) == data; }, [] { return true; }},
        {"AppUpdateOptionRomEx2", kTamso,
         [&](HXLDevice* d) { return AppUpdateOptionRomEx2(d, data.data(), 223, 0x10000, 0) == 0; },
         [&] { return vnsim::ReadFlashRegion(kTamso, 223) == data; }, [] { return true; }},
        {"AppUpdateOptionRomEx", kOlder,
         [&](HXLDevice* d) { return AppUpdateOptionRomEx(d, data.data(), 7, 0x10000, 1) == 0; },
         [&] {
             // Only the first 0x10000 bytes are compared, the part that the routine was given to
             // write.
             const Bytes boot = vnsim::ReadFlashRegion(kOlder, 7);
             return Bytes(boot.begin(), boot.begin() + 0x10000) == data;
         },
         [] { return true; }},
        {"CoreUpdateImageStatus", kTamso,
         [](HXLDevice* d) { HXLActiveRegions a{}; return CoreUpdateImageStatus(d, &a, 1) == 0; },
         [] { return ActiveSet(kTamso, 0xFACEFADE) == 2; }, [] { return ActiveSet(kTamso, 0xFACEFADE) != 0; }},
        {"CoreUpdateAuxImageStatus", kTuro,
         [](HXLDevice* d) { HXLActiveRegions a{}; return CoreUpdateAuxImageStatus(d, &a, 1, 1) == 0; },
         [] {
             // The record must be valid and active and name exactly the component passed to the
             // call, 1.
             const Bytes aux = vnsim::ReadFlashRegion(kTuro, 293);
             return CoreIsImageStatusRegionValid(Record(aux), 0xFACEFAED) && (Record(aux)->Flags & 1) &&
                    Record(aux)->ComponentsBitMap == 1;
         },
         [] { return ActiveSet(kTuro, 0xFACEFADF) != 0; }},
        {"CoreUpdateNVRam", kTamso, [&](HXLDevice* d) { return CoreUpdateNVRam(d, nvram, 512, 1) == 51; },
         [&] { return nvramIs(kTamso); }, [] { return true; }},
        {"CoreUpdateNVRam on Turo", kTuro, [&](HXLDevice* d) { return CoreUpdateNVRam(d, nvram, 512, 0) == 50; },
         [&] { return nvramIs(kTuro); }, [] { return ActiveSet(kTuro, 0xFACEFADF) != 0; }},
        {"UpdateFlashMemoBlockRegion", kTamso,
         [](HXLDevice* d) {
             // Tool 13 writes "FCTV" into the block at byte 32, and the check for a finished write
             // looks for that text.
             CoreSetToolID(13);
             return UpdateFlashMemoBlockRegion(d, nullptr) == 0;
         },
         [] { return std::string(reinterpret_cast<const char*>(vnsim::ReadFlashRegion(kTamso, 223).data()) + 32, 4) == "FCTV"; },
         [&] { return memoValid(kTamso); }},
        {"UpdateTuroFlashMemoBlockRegion", kTuro,
         [](HXLDevice* d) {
             CoreSetToolID(13);
             ZELTA_FLASH_COMPONENT_VERSIONS v{};
             v.IltTableVersion = 4;
             return UpdateTuroFlashMemoBlockRegion(d, &v) == 0;
         },
         [] { return std::string(reinterpret_cast<const char*>(vnsim::ReadFlashRegion(kTuro, 292).data()) + 32, 4) == "FCTV"; },
         [] { return ActiveSet(kTuro, 0xFACEFADF) != 0; }},
    };
    for (const Routine& r : routines) {
        // The calls of a clean run.
        fs::remove_all(machine_.dir() / "state/flash");
        vnsim::ClearFaults();
        vnsim::SetPort(r.instance, {{"reloadNeedsReboot", nullptr}});
        auto device = Port(r.instance);
        // Cleared after the port was read, so that the count below covers the routine's own calls
        // only.
        vnsim::ClearJournal();
        ASSERT_TRUE(r.run(device.get())) << r.name;
        ASSERT_TRUE(r.done()) << r.name;
        // The clean run sets the bound of the loop: if it made 5 device calls, the routine is run
        // 5 more times, with call 1, 2, 3, 4 and then 5 failing.
        const size_t calls = vnsim::Journal().size();
        ASSERT_GT(calls, 0u) << r.name;
        for (size_t k = 1; k <= calls; ++k) {
            fs::remove_all(machine_.dir() / "state/flash");
            {
                // The NVRAM is put back through the device, as removing the flash state is not
                // relied on for it. This comes before the fault is added, so that these calls are
                // neither counted nor failed.
                auto d = Port(r.instance);  // the NVRAM back to what it was
                uint8_t original[512];
                HXGetNVRam(d->DeviceHandle, 0, HX_NVRAM_INITIAL, original, 512);
                HXUpdateNVRam(d->DeviceHandle, 0, 1, original, 512);
            }
            vnsim::ClearFaults();
            // The star matches every function, so k counts the routine's device calls in order,
            // whatever they are.
            vnsim::AddFault({{"function", "*"}, {"call", k}, {"status", "failed"}});
            const bool success = r.run(device.get());
            // The faults go before anything is judged, because some of the checks call the device
            // themselves.
            vnsim::ClearFaults();
            // This holds one way only: success requires the write, but a routine may report
            // failure although its write went through, for example when a later call fails. The
            // soundness check below applies in either case.
            if (success) {
                EXPECT_TRUE(r.done()) << r.name << ": call " << k << " failed, success reported";
            }
            EXPECT_TRUE(r.sound()) << r.name << ": call " << k;
        }
    }
}

// The routines that write a whole region back around the record they change, with a damaged read
// at each of their region reads in turn: a byte outside the record is never changed, and the
// record is either its old or its new self. The simulator's damage lands in the region's middle.
TEST_F(FlashIO, ADamagedReadIsNeverWrittenBackAroundARecord)
{
    // Describes one routine that reads a region, changes the record at its start and writes the
    // region back. The size of the record separates the bytes that may change from those that must
    // not.
    struct Routine {
        const char* name;
        uint32_t instance;
        std::vector<uint32_t> regions;  // the regions written back
        size_t record;                  // the bytes of each the routine means to change
        std::function<bool(HXLDevice*)> run;
    } routines[] = {
        {"CoreUpdateImageStatus on Turo", kTuro, {149, 150}, sizeof(SImageStatus),
         [](HXLDevice* d) { HXLActiveRegions a{}; return CoreUpdateImageStatus(d, &a, 1) == 0; }},
        {"CoreUpdateAuxImageStatus", kTuro, {293, 294}, sizeof(SImageStatus),
         [](HXLDevice* d) { HXLActiveRegions a{}; return CoreUpdateAuxImageStatus(d, &a, 1, 1) == 0; }},
        {"UpdateFlashMemoBlockRegion on Torva", kTorvaFCoE, {kRegionMemoBlockTorva}, sizeof(SFlashMemoBlock),
         [](HXLDevice* d) { return UpdateFlashMemoBlockRegion(d, nullptr) == 0; }},
        {"UpdateTuroFlashMemoBlockRegion", kTuro, {kRegionMemoBlockSet2}, sizeof(SFlashMemoBlock),
         [](HXLDevice* d) {
             ZELTA_FLASH_COMPONENT_VERSIONS v{};
             v.IltTableVersion = 4;
             return UpdateTuroFlashMemoBlockRegion(d, &v) == 0;
         }},
    };
    for (const Routine& r : routines) {
        fs::remove_all(machine_.dir() / "state/flash");
        vnsim::ClearFaults();
        CoreSetToolID(13);
        auto device = Port(r.instance);
        std::vector<Bytes> before, good;
        // Taken after the reset and before the clean run. The copies made after that run show what
        // the finished record looks like.
        for (uint32_t region : r.regions)
            before.push_back(vnsim::ReadFlashRegion(r.instance, region));
        vnsim::ClearJournal();
        ASSERT_TRUE(r.run(device.get())) << r.name;
        // Counts the region reads of the clean run, and the loop then damages each of them once.
        const size_t reads = Calls("HXGetOptionRomEx");
        for (uint32_t region : r.regions)
            good.push_back(vnsim::ReadFlashRegion(r.instance, region));
        ASSERT_GT(reads, 0u) << r.name;
        for (size_t k = 1; k <= reads; ++k) {
            fs::remove_all(machine_.dir() / "state/flash");
            vnsim::ClearFaults();
            vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"call", k}, {"status", "corrupt"}});
            const bool success = r.run(device.get());
            vnsim::ClearFaults();
            for (size_t i = 0; i < r.regions.size(); ++i) {
                const Bytes after = vnsim::ReadFlashRegion(r.instance, r.regions[i]);
                const std::string where = std::string(r.name) + ": read " + std::to_string(k) + ", region " +
                                          std::to_string(r.regions[i]);
                // The sizes must agree before the comparison, which runs to the end of one region
                // and would otherwise read past the other.
                ASSERT_EQ(after.size(), before[i].size()) << where;
                // If the routine used a damaged copy as the base of its write, the wrong byte
                // would show up here, behind the record.
                EXPECT_TRUE(std::equal(after.begin() + static_cast<long>(r.record), after.end(),
                                       before[i].begin() + static_cast<long>(r.record)))
                    << where << ": a byte outside the record changed";
                const Bytes head(after.begin(), after.begin() + static_cast<long>(r.record));
                // The start of the region is compared with both copies. A routine that noticed the
                // damage and stopped leaves the old record; one that read again leaves the new
                // one.
                const bool old = std::equal(head.begin(), head.end(), before[i].begin());
                const bool now = std::equal(head.begin(), head.end(), good[i].begin());
                // The memo block carries the time of the update: a new one need only be a block.
                const bool block = r.record == sizeof(SFlashMemoBlock) &&
                                   isCorrectFlashMemoBlockSignature(after.data(), static_cast<uint32_t>(after.size()));
                EXPECT_TRUE(old || now || block) << where << ": the record is neither old nor new";
                // Restricted to status records, which come out the same on every run. A memo block
                // holds a time, so it cannot be compared with the one from the clean run.
                if (success && r.record == sizeof(SImageStatus)) {
                    EXPECT_TRUE(now) << where << ": success without the new record";
                }
            }
        }
    }
}

// Tests through the exported functions, which need the library to be initialised. The machine is a
// member, so it exists before SetUp and until after TearDown, and the library starts and stops
// within its life.
class FlashExports : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u); }
    void TearDown() override { ZELTA_Uninitialize(); }
    vntest::TestMachine machine_{vntest::TestMachine::Default()};
};

TEST_F(FlashExports, TheMemoBlockOfAPortsAdapter)
{
    HXLDevice* device = nullptr;
    // Takes the first port of a Tamso adapter; the loop ends as soon as one is found.
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr && device == nullptr; d = d->Next)
        if (CoreGetRNXType(d) == kChipTypeTamso)
            device = d;
    ASSERT_NE(device, nullptr);
    auto view = std::make_unique<ZELTAHXLDevice>();
    CopyToZELTAHXLDevice(device, view.get());
    SFlashMemoBlock memo{};
    EXPECT_EQ(ZELTA_GetAdapterFlashMemoBlock(view.get(), &memo), 0u);
    EXPECT_EQ(std::memcmp(&memo, "FMBS", 4), 0);
    EXPECT_EQ(memo.Length, 12u);
    // The export finds the port by the name in the view. With the last byte inverted no port
    // matches, and the answer is 2.
    view->DevicePortProperty.WWPN[7] ^= 0xFF;
    EXPECT_EQ(ZELTA_GetAdapterFlashMemoBlock(view.get(), &memo), 2u);
    // The smart pointer frees only the view itself, so the target list that belongs to it is
    // released first.
    FreeZELTATargetList(view.get());
}

}  // namespace
