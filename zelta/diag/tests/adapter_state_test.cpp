// Lockdown, temperature, beacon, the transceiver's dumps and its firmware download through the
// exports, on a machine with each kind of adapter these routines tell apart.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../../FCHelper/tests/operations_fixture.hpp"
#include "Messages.h"
#include "ServiceSeam.h"
#include "core/CoreChip.h"
#include "diag/DiagServices.h"

namespace {

using namespace optest;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Instances: 0-1 Tamso (lockdown flags, temperatures), 2-3 Turo (MPI lockdown, 3 without a
// transceiver), 4-5
// Torva FCoE, 6 C398, then one port each: 7 chip 25 whose MPI firmware is not running, 8 chip
// 12, 9 a mezzanine Torva FC, 10 Tamso with firmware 6.5.10, 11 a C553 (chip type 1).
constexpr uint32_t kTamso = 0, kTuro = 2, kTuroNoSfp = 3, kFCoE = 4, kC398 = 6, kMpiStopped = 7, kChip12 = 8,
                   kMezzanine = 9, kOldFirmware = 10, kChip1 = 11;

// The order of the entries is the contract with the instance constants above: the default machine
// takes instances 0 to 6, and the five adapters appended here become 7 to 11 in the order they are
// pushed. Inserting one in the middle shifts the constants after it.
json Machine()
{
    json spec = vntest::TestMachine::Default();
    json& tamso = spec["adapters"][0];
    // Support 3 has bits 0 and 1 set, so kinds 0 and 1 are supported and kind 2 is not.
    // configDisable 8 is bit 3 alone, the driver's bit.
    tamso["lockdownState"] = {{"configDisable", 8}, {"fwUpdateDisable", 1}, {"support", 3}};
    tamso["boardTemperature"] = {57, 49};
    // This adapter answers the lockdown query with a status other than success and still fills the
    // record; the test of the Turo expects that to count as an answer.
    spec["adapters"][1]["lockdownState"] = {{"status", "0x20000113"}, {"mpiDisable", 1}};
    spec["adapters"][1]["ports"][1]["sfp"] = false;
    json stopped = OnePortAdapter("0xC706", 0x0250, 1);
    stopped["runningMpi"] = "255.255.255";
    spec["adapters"].push_back(stopped);
    spec["adapters"].push_back(OnePortAdapter("0xC366", 0x0250, 2));
    spec["adapters"].push_back(OnePortAdapter("0xC766", 0x0234, 3));
    json old = OnePortAdapter("0xC726", 0x02E1, 4);
    old["firmware"] = "6.5.10";
    spec["adapters"].push_back(old);
    spec["adapters"].push_back(OnePortAdapter("0xC553", 0x0001, 5));
    return spec;
}

// Gives the library's own device record, for the inner functions; the ZELTA_ exports take a view
// from ViewOfPort instead.
HXLDevice* Port(uint32_t instance) { return PortOfInstance(instance); }

// Each test gets its own simulated machine. The tests call both the inner functions and the
// exports, because the two often report the same refusal with different numbers.
class AdapterStateTest : public LibraryTest {
protected:
    AdapterStateTest() : LibraryTest(Machine()) {}
    void SetUp() override
    {
        // The base class sets up first, and whatever it asks of the adapters is then dropped from
        // the journal, so that call counts in a test start at zero.
        LibraryTest::SetUp();
        vnsim::ClearJournal();
    }
    View ViewOfPort(uint32_t instance)
    {
        HXLDevice* d = Port(instance);
        // An EXPECT and not an ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_NE(d, nullptr) << instance;
        return ViewOf(d);
    }
    // The messages the user was shown while fn ran.
    std::vector<std::string> Messages(const std::function<void()>& fn)
    {
        std::vector<std::string> shown;
        // The sink stands in for PrintMessage until this function returns, so messages printed
        // before or after fn are not collected.
        ScopedServiceAnswer<&PrintMessage> sink([&](const char* text) { shown.emplace_back(text); });
        fn();
        return shown;
    }
    fs::path File(const char* name) const { return machine_.dir() / name; }
};

// --- lockdown ------------------------------------------------------------------------------------

TEST_F(AdapterStateTest, LockdownKindsByTheirSupportAndDriverBits)
{
    // 7 is neither of the two values the query writes, so it shows whether the byte was written at
    // all.
    uint8_t locked = 7;
    HXLDevice* tamso = Port(kTamso);
    // Configuration: only the driver bit (3) is set, and it counts.
    EXPECT_EQ(GetAdapterLockdownMode(tamso, 0, &locked), 0u);
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(GetAdapterLockdownMode(tamso, 1, &locked), 0u);
    EXPECT_EQ(locked, 1);
    // MPI lockdown is not supported (support bit 2 clear): off.
    locked = 7;
    EXPECT_EQ(GetAdapterLockdownMode(tamso, 2, &locked), 0u);
    EXPECT_EQ(locked, 0);
    // The MPI firmware is not running: 224 for every kind, the byte untouched.
    for (uint32_t kind = 0; kind < 3; ++kind) {
        locked = 7;
        EXPECT_EQ(GetAdapterLockdownMode(Port(kMpiStopped), kind, &locked), 224u) << kind;
        EXPECT_EQ(locked, 7);
    }
    // The kind does not matter for these two: the C398 is refused with 121 and a null device with
    // 8.
    EXPECT_EQ(GetAdapterLockdownMode(Port(kC398), 0, &locked), 121u);
    EXPECT_EQ(GetAdapterLockdownMode(nullptr, 0, &locked), 8u);

    ZELTA_LOCKDOWN_STATUS status{};
    // The export returns 0 even though the query for this port fails; the failure is found in the
    // record, where the inner 224 becomes 0xFFFFFFFF. A caller has to look at the RetVal fields
    // before it believes the flags.
    ASSERT_EQ(ZELTA_GetLockdownStatus(ViewOfPort(kMpiStopped).get(), &status), 0u);
    EXPECT_EQ(+status.bConfigRetVal, 0xFFFFFFFFu);
    ASSERT_EQ(ZELTA_GetLockdownStatus(ViewOfPort(kTamso).get(), &status), 0u);
    // The unary plus makes a promoted copy of the field: a byte is printed as a number and not as
    // a character, and the assertion binds its reference to the copy.
    EXPECT_EQ(+status.bConfig, 1);
    EXPECT_EQ(+status.bFW, 1);
    EXPECT_EQ(+status.bMPI, 0);
    EXPECT_EQ(+status.bConfigRetVal, 0u);
}

TEST_F(AdapterStateTest, LockdownStatusesOfTheFirmwareAndTheDriver)
{
    HXLDevice* turo = Port(kTuro);
    uint8_t locked = 0;
    struct Case {
        const char* name;
        json fault;
        uint32_t expected;
    } cases[] = {
        {"refused", {{"function", "HXGetAdapterLockdownState"}, {"status", "failed"}}, 222},
        {"no answer", {{"function", "HXGetAdapterLockdownState"}, {"status", "0x2000006F"}}, 222},
    };
    // The old fault is cleared before the next is added, so that each case meets its own status.
    // Both a plain failure and a specific status code end as 222.
    for (const Case& c : cases) {
        vnsim::ClearFaults();
        vnsim::AddFault(c.fault);
        EXPECT_EQ(GetAdapterLockdownMode(turo, 1, &locked), c.expected) << c.name;
    }
    vnsim::ClearFaults();
    // The adapter answers "locked down" with the record filled.
    locked = 0;
    EXPECT_EQ(GetAdapterLockdownMode(turo, 2, &locked), 0u);
    EXPECT_EQ(locked, 1);
    // Bit 25 of the driver attributes is a precondition of the query: without it the answer is
    // 223. The record belongs to the library and is used again below, so the old word is saved and
    // put back.
    const uint32_t attributes = turo->DeviceDriverProperty.DriverAttributes;
    turo->DeviceDriverProperty.DriverAttributes &= ~(1u << 25);
    EXPECT_EQ(GetAdapterLockdownMode(turo, 1, &locked), 223u);
    turo->DeviceDriverProperty.DriverAttributes = attributes;
    HXLLockdownState state{};
    // The core function has its own convention, -1 for a null record and 0 for success, apart from
    // the numbered statuses of GetAdapterLockdownMode.
    EXPECT_EQ(CoreGetAdapterLockDownState(turo, nullptr), -1);
    EXPECT_EQ(CoreGetAdapterLockDownState(turo, &state), 0);
    // 7 is bits 0 to 2, so all three kinds are supported here, against 3 on the Tamso.
    EXPECT_EQ(state.LockdownSupport, 7u);
}

TEST_F(AdapterStateTest, AFirmwareUpdateLockdownRefusesTheUpdateAndWritesNothing)
{
    const fs::path image = File("image.bin");
    // The file exists and has content, so the expected 133 comes from the lockdown and not from a
    // missing image.
    std::ofstream(image, std::ios::binary) << std::string(4096, '\x5a');
    const auto shown =
        Messages([&] { EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOfPort(kTamso).get(), image.c_str(), 0), 133u); });
    ASSERT_FALSE(shown.empty());
    // rfind with position 0 can match only at the start, which makes it a prefix test; the rest of
    // the message is left open.
    EXPECT_EQ(shown.back().rfind("Firmware update lockdown curently enabled with HBA 0 (", 0), 0u) << shown.back();
    // The journal holds the driver calls made since SetUp. None with OptionRom in its name means
    // that the refusal came before anything touched the flash.
    for (const std::string& f : vnsim::JournalFunctions("HX"))
        EXPECT_EQ(f.find("OptionRom"), std::string::npos) << f;
}

// --- temperature -----------------------------------------------------------------------------------

TEST_F(AdapterStateTest, TemperatureRecordsByAdapterFirmwareAndStatus)
{
    ZELTA_BOARD_TEMPERATURE t{};
    ASSERT_EQ(ZELTA_GetAdapterAsicBoardTemperature(ViewOfPort(kTamso).get(), &t), 0u);
    EXPECT_EQ(+t.Temperature, 57);
    EXPECT_EQ(+t.SecondTemperature, 49);
    EXPECT_EQ(+t.Status, 0);

    vnsim::ClearJournal();
    t = {};
    // The old firmware is refused before the adapter is asked: the status is both returned and
    // stored in the record, and the call count stays at 0.
    EXPECT_EQ(ZELTA_GetAdapterAsicBoardTemperature(ViewOfPort(kOldFirmware).get(), &t), 603u);
    EXPECT_EQ(+t.Status, 603);
    EXPECT_EQ(Calls("HXGetBoardTemp"), 0u);

    struct Case {
        const char* status;
        uint32_t expected;
    } cases[] = {{"0x20000066", 604}, {"0x20000072", 600}, {"0x2000006F", 603}, {"failed", 601}};
    // Driver statuses are mapped to the 600 range, and one without a mapping of its own ends as
    // 601. The record is zeroed before each call so that a temperature left from the last case
    // cannot pass for a reading.
    for (const Case& c : cases) {
        vnsim::ClearFaults();
        vnsim::AddFault({{"function", "HXGetBoardTemp"}, {"status", c.status}});
        t = {};
        EXPECT_EQ(ZELTA_GetAdapterAsicBoardTemperature(ViewOfPort(kTamso).get(), &t), c.expected) << c.status;
        EXPECT_EQ(+t.Status, c.expected) << c.status;
        EXPECT_EQ(+t.Temperature, 0) << c.status;
    }
    vnsim::ClearFaults();

    t = {};
    EXPECT_EQ(ZELTA_GetAdapterAsicBoardTemperature(ViewOfPort(kC398).get(), &t), 8u);
    t = {};
    // Here the returned status and the record differ: the export returns 121 while the record
    // holds 601 with reason 7. Code that reads only one of them sees a different refusal.
    EXPECT_EQ(ZELTA_GetAdapterAsicBoardTemperature(ViewOfPort(kChip12).get(), &t), 121u);
    EXPECT_EQ(+t.Status, 601);
    EXPECT_EQ(+t.Reason, 7);
    // Maintenance mode is a state of the simulated adapter, so it is switched off again before the
    // last check, which needs a reading that succeeds.
    vnsim::SetMaintenance(kTamso, true);
    EXPECT_EQ(ZELTA_GetAdapterAsicBoardTemperature(ViewOfPort(kTamso).get(), &t), 150u);
    vnsim::SetMaintenance(kTamso, false);
    // Without a record the status is only returned.
    EXPECT_EQ(GetAdapterAsicBoardTemperature(Port(kTamso), nullptr), 0u);
}

// --- beacon ----------------------------------------------------------------------------------------

TEST_F(AdapterStateTest, BeaconSwitchesOnlyWhenItIsTheOtherWay)
{
    View view = ViewOfPort(kTamso);
    // 9 is outside the states used here, which are 0 for no beacon, 1 for on and 2 for off.
    int32_t state = 9;
    ASSERT_EQ(ZELTA_GetAdapterBeaconStatus(view.get(), &state), 0u);
    EXPECT_EQ(state, 2);  // off
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_UpdateAdapterBeaconStatus(view.get(), 1), 0u);
    EXPECT_EQ(Calls("HXUpdateBeaconControl"), 1u);
    ASSERT_EQ(ZELTA_GetAdapterBeaconStatus(view.get(), &state), 0u);
    EXPECT_EQ(state, 1);
    // On while on: nothing reaches the adapter.
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_UpdateAdapterBeaconStatus(view.get(), 1), 0u);
    EXPECT_EQ(Calls("HXUpdateBeaconControl"), 0u);
    // 2 (the provider's "off") switches it off.
    EXPECT_EQ(ZELTA_UpdateAdapterBeaconStatus(view.get(), 2), 0u);
    EXPECT_EQ(Calls("HXUpdateBeaconControl"), 1u);
    ASSERT_EQ(ZELTA_GetAdapterBeaconStatus(view.get(), &state), 0u);
    EXPECT_EQ(state, 2);
    // The beacon has to be on again before the fault is added. An update to the state it already
    // has sends nothing, so the fault would not be met and the call would succeed.
    ASSERT_EQ(ZELTA_UpdateAdapterBeaconStatus(view.get(), 1), 0u);
    // A refused switch.
    vnsim::AddFault({{"function", "HXUpdateBeaconControl"}, {"status", "failed"}});
    // The same refusal is 242 from the inner function and 0xFFFFFFFF from the export. The export
    // takes 0 for off as well as the 2 used above.
    EXPECT_EQ(UpdateAdapterBeacon(Port(kTamso), HX_BEACON_OFF), 242u);
    EXPECT_EQ(ZELTA_UpdateAdapterBeaconStatus(view.get(), 0), 0xFFFFFFFFu);
    vnsim::ClearFaults();
    ASSERT_EQ(ZELTA_UpdateAdapterBeaconStatus(view.get(), 0), 0u);
    ASSERT_EQ(ZELTA_GetAdapterBeaconStatus(view.get(), &state), 0u);
    EXPECT_EQ(state, 2);
}

TEST_F(AdapterStateTest, PortsThatCannotBeaconSayItWithoutAskingTheAdapter)
{
    int32_t state = 9;
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_GetAdapterBeaconStatus(ViewOfPort(kFCoE).get(), &state), 0u);
    EXPECT_EQ(state, 0);
    uint32_t word = 0;
    // The return value is 0 although the port has no beacon; the answer is in the word,
    // HX_STATUS_NOT_SUPPORTED, which the export above turns into state 0. The update has no such
    // word and returns 243.
    EXPECT_EQ(GetAdapterBeaconStatus(Port(kFCoE), &word), 0u);
    EXPECT_EQ(word, HX_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(GetAdapterBeaconStatus(Port(kMezzanine), &word), 0u);
    EXPECT_EQ(word, HX_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(UpdateAdapterBeacon(Port(kFCoE), HX_BEACON_ON), 243u);
    // Chip types below 2 have no beacon either.
    ASSERT_EQ(CoreGetRNXType(Port(kChip1)), 1u);
    EXPECT_EQ(GetAdapterBeaconStatus(Port(kChip1), &word), 8u);
    EXPECT_EQ(UpdateAdapterBeacon(Port(kChip1), HX_BEACON_ON), 243u);
    EXPECT_EQ(ZELTA_UpdateAdapterBeaconStatus(ViewOfPort(kChip1).get(), 1), 0xFFFFFFFFu);
    // Both counts run from the clearing at the top of the test, so they cover the FCoE port, the
    // mezzanine and the C553 together.
    EXPECT_EQ(Calls("HXGetBeaconControl"), 0u);
    EXPECT_EQ(Calls("HXUpdateBeaconControl"), 0u);
    vnsim::SetMaintenance(kTamso, true);
    // Maintenance mode is 66 from the inner functions; the exports of the temperature and the
    // dumps report it as 150.
    EXPECT_EQ(GetAdapterBeaconStatus(Port(kTamso), &word), 66u);
    EXPECT_EQ(UpdateAdapterBeacon(Port(kTamso), HX_BEACON_ON), 66u);
    vnsim::SetMaintenance(kTamso, false);
    EXPECT_EQ(UpdateAdapterBeacon(nullptr, HX_BEACON_ON), 8u);
}

// --- transceiver dumps -----------------------------------------------------------------------------

Bytes ReadAll(const fs::path& path) { return ReadFileBytes(path); }

// Reads the transceiver straight from the driver library, without the dump code, so that the files
// are compared with an independent source.
Bytes DirectPages(uint32_t instance)
{
    Bytes pages(HX_SFP_DATA_SIZE);
    EXPECT_EQ(HXGetSFPData(Port(instance)->DeviceHandle, 0, pages.data(), HX_SFP_DATA_SIZE), 0u);
    return pages;
}

TEST_F(AdapterStateTest, TheBinaryDumpIsTheTransceiversBytes)
{
    const fs::path file = File("sfp.bin");
    const auto shown = Messages([&] { EXPECT_EQ(ZELTA_SaveSFPDataToFile(ViewOfPort(kTuro).get(), file.c_str()), 0u); });
    EXPECT_EQ(ReadAll(file), DirectPages(kTuro));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "SFP raw data exported to binary file " + file.string());
    // A link at the path is replaced, never written through.
    const fs::path target = File("elsewhere.bin");
    std::ofstream(target) << "keep";
    // create_symlink throws when the path already exists, so the first dump has to go before the
    // link can take its place.
    fs::remove(file);
    fs::create_symlink(target, file);
    EXPECT_EQ(ZELTA_SaveSFPDataToFile(ViewOfPort(kTuro).get(), file.c_str()), 0u);
    EXPECT_FALSE(fs::is_symlink(file));
    // The dump is a full 512 bytes at the path itself, while the file the link pointed to keeps
    // its four bytes. Opening the path for writing would have followed the link and overwritten
    // that file.
    EXPECT_EQ(ReadAll(file).size(), 512u);
    EXPECT_EQ(ReadAll(target), Bytes({'k', 'e', 'e', 'p'}));
}

TEST_F(AdapterStateTest, TheTextDumpHasAHeaderThirtyTwoRowsAndTheCount)
{
    const fs::path file = File("sfp.txt");
    ASSERT_EQ(ZELTA_SaveSFPDataToTextFile(ViewOfPort(kTuro).get(), file.c_str()), 0u);
    const Bytes pages = DirectPages(kTuro);
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // 512 bytes at 16 a row make 32 rows; with the header and the closing count that is 34 lines.
    ASSERT_EQ(lines.size(), 34u);
    EXPECT_EQ(lines[0], "          00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ");
    // The count is in hexadecimal with six digits, 0x200 being 512, while the offsets of the rows
    // have eight.
    EXPECT_EQ(lines[33], "000200  ");
    // Builds each row anew from the bytes: eight digits and two blanks, 16 groups of three
    // characters, one blank and 16 characters. That is 10 + 48 + 1 + 16 = 75, well inside the 128
    // of the buffer.
    for (size_t row = 0; row < 32; ++row) {
        char expected[128];
        int used = std::snprintf(expected, sizeof expected, "%08zx  ", row * 16);
        for (size_t i = 0; i < 16; ++i)
            used += std::snprintf(expected + used, sizeof expected - used, "%02x ", pages[row * 16 + i]);
        expected[used++] = ' ';
        for (size_t i = 0; i < 16; ++i) {
            // The dump replaces codes below 32 and from 128 on with a dot. 127 is let through as
            // it is, which the next test checks as well.
            const uint8_t c = pages[row * 16 + i];
            expected[used++] = c < 32 || c >= 128 ? '.' : static_cast<char>(c);
        }
        expected[used] = '\0';
        EXPECT_EQ(lines[row + 1], expected) << row;
    }
}

TEST_F(AdapterStateTest, HexDumpShowsOnlyPrintableCharacters)
{
    Bytes bytes(20);
    // Bytes 0 to 3 become 31, 32, 33 and 34, on both sides of the lower limit. Byte 4 would be 130
    // and is set to 127 below, and byte 5 is 131, on the far side of the upper limit.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i < 4 ? 31 + i : 126 + i);  // 31 to 34, then 131 on
    bytes[4] = 127;
    const fs::path file = File("short.txt");
    ASSERT_EQ(WriteSFPHexDump(bytes.data(), static_cast<uint32_t>(bytes.size()), file.c_str()), 0u);
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    // The characters start at column 59, after 10 for the offset, 48 for the hex groups and one
    // blank. 31 shows as a dot, 32 to 34 and 127 as themselves, and the remaining eleven bytes as
    // dots.
    EXPECT_EQ(lines[1].substr(10 + 48 + 1), ". !\"\x7f...........");
    // A last row of 4 bytes: 13 blanks before its characters.
    EXPECT_EQ(lines[2], "00000010  8e 8f 90 91 " + std::string(13, ' ') + "....");
    EXPECT_EQ(lines[3], "000014  ");
    // The two failures stay apart: 135 for missing data and 1 for a path that cannot be created.
    EXPECT_EQ(WriteSFPHexDump(nullptr, 4, file.c_str()), 135u);
    EXPECT_EQ(WriteSFPHexDump(bytes.data(), 4, (machine_.dir() / "no" / "such" / "dir").c_str()), 1u);
}

TEST_F(AdapterStateTest, DumpRefusalsAndAFailedReadLeaveNoFile)
{
    const fs::path file = File("refused.bin");
    struct Case {
        const char* name;
        uint32_t instance;
        uint32_t inner;
        uint32_t exported;
    } cases[] = {{"mezzanine", kMezzanine, 121, 121}, {"no transceiver", kTuroNoSfp, 42, 0xFFFFFFFF}};
    // 121 passes through the export unchanged, while the 42 of an unreadable transceiver becomes
    // 0xFFFFFFFF. In neither case may an empty file be left behind, which is why existence is
    // checked after all four calls.
    for (const Case& c : cases) {
        EXPECT_EQ(SaveSFPDataToFile(Port(c.instance), file.c_str()), c.inner) << c.name;
        EXPECT_EQ(SaveSFPDataToTextFile(Port(c.instance), file.c_str()), c.inner) << c.name;
        EXPECT_EQ(ZELTA_SaveSFPDataToFile(ViewOfPort(c.instance).get(), file.c_str()), c.exported) << c.name;
        EXPECT_EQ(ZELTA_SaveSFPDataToTextFile(ViewOfPort(c.instance).get(), file.c_str()), c.exported) << c.name;
        EXPECT_FALSE(fs::exists(file)) << c.name;
    }
    // The failed read's record is overwritten by the next port's.
    const auto shown = Messages([&] { EXPECT_EQ(SaveSFPDataToFile(Port(kTuroNoSfp), file.c_str()), 42u); });
    EXPECT_EQ(shown.back(), "Unable to retrieve SFP data!");
    ASSERT_EQ(ZELTA_SaveSFPDataToFile(ViewOfPort(kTamso).get(), file.c_str()), 0u);
    EXPECT_EQ(ReadAll(file), DirectPages(kTamso));
    vnsim::SetMaintenance(kTamso, true);
    EXPECT_EQ(ZELTA_SaveSFPDataToFile(ViewOfPort(kTamso).get(), file.c_str()), 150u);
    vnsim::SetMaintenance(kTamso, false);
    // The C398, which refuses the lockdown query and the temperature, does allow the dump.
    EXPECT_EQ(SaveSFPDataToFile(Port(kC398), file.c_str()), 0u);
}

TEST_F(AdapterStateTest, ADumpThatCannotBeWrittenLeavesTheOldFile)
{
    const fs::path file = File("old.bin");
    std::ofstream(file) << "old";
    ::chmod(machine_.dir().c_str(), 0500);
    const uint32_t status = SaveSFPDataToFile(Port(kTuro), file.c_str());
    ::chmod(machine_.dir().c_str(), 0700);
    // Root is not held back by the permission bits, so under root the dump may succeed and these
    // checks are left out.
    if (::geteuid() != 0) {
        EXPECT_EQ(status, 1u);
        EXPECT_EQ(ReadAll(file), Bytes({'o', 'l', 'd'}));
    }
    EXPECT_EQ(SaveSFPDataToFile(Port(kTuro), (machine_.dir() / "none" / "x.bin").c_str()), 1u);
}

}  // namespace
