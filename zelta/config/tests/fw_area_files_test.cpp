// The firmware preload table, the serdes table and the FC board configuration saved as .dat files
// and written back from them, through the exports and the routines behind them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../../FCHelper/tests/operations_fixture.hpp"
#include "CoreLog.h"
#include "Messages.h"
#include "ServiceSeam.h"
#include "config/BoardConfigFiles.h"
#include "config/ConfigServices.h"
#include "config/FwAreaReaders.h"
#include "config/FwAreaTables.h"
#include "config/FwAreaUpdate.h"
#include "config/TemplateEngine.h"
#include "config/tests/config_machines.hpp"
#include "config/tests/shipped_templates.hpp"
#include "flash/OptionROMRequest.h"

namespace {

using namespace optest;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Instances of the machine below.
constexpr uint32_t kTamso = 0, kTuro = 1, kChip12 = 2, kArvenorRev1 = 3, kArvenorRev2 = 4, kTorva = 5;
constexpr uint32_t kPreload = 0x13, kPreloadSet2 = 0x107, kSerdes = 0x2B, kBoard = 0xBA, kBoardSet2 = 0x10B;

json Machine()
{
    json spec = MachineWith({OnePortAdapter("0xC726", 0x02E1, 1), OnePortAdapter("0xC7A6", 0x02D3, 2),
                             OnePortAdapter("0xC366", 0x0140, 3), OnePortAdapter("0xB756", 0x0151, 4),
                             OnePortAdapter("0xB756", 0x0152, 5), OnePortAdapter("0xC766", 0x0250, 6)});
    auto& a = spec["adapters"];
    a[kTamso]["fwPreload"] = "1.2.3";
    a[kTuro]["fwPreload"] = "1.0.0";
    a[kTuro]["fwPreload2"] = "2.5.7";
    a[kChip12]["serdesEntries"] = 17;
    a[kArvenorRev1]["chipRevision"] = 1;
    a[kArvenorRev2]["chipRevision"] = 2;
    return spec;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text with the value of the first line that starts with prefix replaced.
std::string WithValue(std::string text, const std::string& prefix, const std::string& value)
{
    const size_t at = text.find("\n" + prefix);
    EXPECT_NE(at, std::string::npos) << prefix;
    if (at == std::string::npos)
        return text;
    const size_t equals = text.find('=', at);
    const size_t end = text.find('\n', equals);
    return text.replace(equals + 1, end - equals - 1, " " + value);
}

std::string WithoutLine(std::string text, const std::string& prefix)
{
    const size_t at = text.find("\n" + prefix);
    EXPECT_NE(at, std::string::npos) << prefix;
    if (at == std::string::npos)
        return text;
    return text.erase(at + 1, text.find('\n', at + 1) - at);
}

uint32_t Le32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t WordSum(const Bytes& b, size_t from, size_t to)
{
    uint32_t sum = 0;
    for (size_t at = from; at < to; at += 4)
        sum += Le32(b, at);
    return sum;
}

std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}

// The table's words over [0, end) made to sum to zero by the checksum word at 8.
void Reseal(Bytes& table, size_t end)
{
    std::fill_n(table.begin() + 8, 4, 0);
    const uint32_t checksum = 0u - WordSum(table, 0, end);
    for (int i = 0; i < 4; ++i)
        table[8 + i] = static_cast<uint8_t>(checksum >> (8 * i));
}

// A preload data file with its checksum field made right for its other fields.
std::string Sealed(const std::string& text)
{
    Bytes b(0x40000, 0);
    EXPECT_EQ(tmpl::PackLines(tmpl::Dialect::FwArea, tmpl::TextLines(text), b), 0u);
    uint64_t end = 0;
    EXPECT_EQ(tmpl::MeasureLines(tmpl::Dialect::FwArea, tmpl::TextLines(text), &end), 0u);
    std::fill_n(b.begin() + 8, 4, 0);
    return WithValue(text, "Checksum", Hex(0u - WordSum(b, 0, end)));
}

size_t Writes(int64_t region = -1)
{
    size_t n = 0;
    for (const auto& e : vnsim::Journal())
        n += (e.function == "HXUpdateOptionRomEx2" || e.function == "HXUpdateOptionRomEx") &&
             (region < 0 || e.region == region);
    return n;
}
size_t Reads(uint32_t region)
{
    size_t n = 0;
    for (const auto& e : vnsim::Journal())
        n += e.function == "HXGetOptionRomEx" && e.region == region;
    return n;
}

// A data file of a table of cases and the status it gets.
struct FileCase {
    const char* what;
    std::string text;
    uint32_t status;
};

class FwAreaFiles : public LibraryTest {
protected:
    FwAreaFiles() : LibraryTest(Machine())
    {
        cfgtest::InstallShippedTemplates(machine_);
        for (const fs::path& folder : {machine_.moduleDir(), machine_.dir() / "fs" / "Program Files" / "Vantor" / "bin"}) {
            std::ofstream out(folder / "adapters_cna_provider.properties");
            for (const char* row : {"0x02E1,0xF72A,C726", "0x02D3,0xF72A,C7A6", "0x0140,0xF72A,C366",
                                    "0x0151,0xF72A,B756", "0x0152,0xF72A,B756", "0x0250,0xF72A,C766"})
                out << row << ",Vantor Fibre Channel Adapter,TRUE,FALSE,FALSE\n";
        }
        folder_ = machine_.dir() / "out";
        fs::create_directories(folder_);
    }
    void SetUp() override
    {
        LibraryTest::SetUp();
        vnsim::ClearJournal();
    }
    void TearDown() override
    {
        vnsim::ClearFaults();
        freeUserOptionROMReq();
        FreeCachedFwPreloadBuffer();
        FreeCachedSerdesVersionBuffer();
        LibraryTest::TearDown();
    }

    HXLDevice* Port(uint32_t instance) { return PortOfInstance(instance); }
    fs::path File(const std::string& name) const { return folder_ / name; }
    fs::path Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(File(name)) << text;
        return File(name);
    }
    // The adapter's preload table as a file, saved through the export.
    std::string SavedPreload(uint32_t instance)
    {
        const fs::path file = File("preload.dat");
        EXPECT_EQ(ZELTA_SaveAdapterFirmwareTableToFile(ViewOf(Port(instance)).get(), file.c_str()), 0u);
        return ReadText(file);
    }
    std::string SavedBoard(uint32_t instance)
    {
        const fs::path file = File("board.dat");
        EXPECT_EQ(ZELTA_SaveAdapterSerdesRegionToFile(ViewOf(Port(instance)).get(), file.c_str()), 0u);
        return ReadText(file);
    }
    std::vector<std::string> Messages(const std::function<void()>& fn)
    {
        std::vector<std::string> shown;
        ScopedServiceAnswer<&PrintMessage> listen([&](const char* text) { shown.emplace_back(text); });
        fn();
        return shown;
    }

    fs::path folder_;
};

TEST_F(FwAreaFiles, APreloadTableSavedAndWrittenBackIsByteIdentical)
{
    const Bytes before = vnsim::ReadFlashRegion(kTamso, kPreload);
    const fs::path file = File("tamso.dat");
    const View view = ViewOf(Port(kTamso));
    const std::vector<std::string> saved =
        Messages([&] { EXPECT_EQ(ZELTA_SaveAdapterFirmwareTableToFile(view.get(), file.c_str()), 0u); });
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back(),
              "Firmware preload table 1.02.03 of HBA " + std::to_string(view->DeviceNumber) + " saved successfully.");
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_UpdateAdapterFirmwareTableFromFile(view.get(), file.c_str()), 0u);
    ASSERT_EQ(Writes(), 1u);
    EXPECT_EQ(Writes(kPreload), 1u);
    EXPECT_EQ(vnsim::Journal().back().size, before.size());
    EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, kPreload), before);
    // The saved file carries the adapter's bytes, not the template's values.
    EXPECT_NE(ReadText(file).find("Subsystem Device ID [0-FFFFh] = 2E1"), std::string::npos);
    // Written with the adapter reset left undone: a success at the export that waits for a reboot.
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", 0x20000100}, {"times", 1}});
    EXPECT_EQ(ZELTA_UpdateAdapterFirmwareTableFromFile(view.get(), file.c_str()), 0u);
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", 0x20000100}, {"times", 1}});
    EXPECT_EQ(UpdateAdapterFirmwareTableFromFile(Port(kTamso), file.c_str()), kFwAreaWrittenNeedsReboot);
}

TEST_F(FwAreaFiles, ASaveShowsTheAdaptersOwnTextsAndLeavesItsTableAlone)
{
    // The adapter's own template, with a text field, in its device folder.
    const fs::path defs = machine_.moduleDir() / "nvramdefs";
    std::string templ = ReadText(defs / "pfwaC4xx.dat");
    const std::string reserved = "Reserved 00014 [0-FFFFFFFFh] = 0\nReserved 00018 [0-FFFFFFFFh] = 0\n";
    const size_t at = templ.find(reserved);
    ASSERT_NE(at, std::string::npos);
    templ.replace(at, reserved.size(), "Board Name [\"8\"] = \"TEMPLATE\"\n");
    for (const fs::path& folder : {defs, machine_.dir() / "fs" / "Program Files" / "Vantor" / "bin" / "nvramdefs"}) {
        fs::create_directories(folder / "x02e1");
        std::ofstream(folder / "x02e1" / "pfwaC4xx.dat") << templ;
    }
    Bytes table = vnsim::ReadFlashRegion(kTamso, kPreload);
    std::memcpy(table.data() + 20, "ADAPTER1", 8);
    Reseal(table, 512);
    vnsim::WriteFlashRegion(kTamso, kPreload, table);
    const std::string saved = SavedPreload(kTamso);
    EXPECT_NE(saved.find("Board Name [\"8\"] = \"ADAPTER1\""), std::string::npos);
    EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, kPreload), table);
    // Written back, the table is the adapter's again.
    ASSERT_EQ(UpdateAdapterFirmwareTableFromFile(Port(kTamso), Write("t.dat", saved).c_str()), 0u);
    EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, kPreload), table);
}

TEST_F(FwAreaFiles, SubsystemIdsAndChecksumsOfAPreloadFile)
{
    const std::string saved = SavedPreload(kTamso);
    const View view = ViewOf(Port(kTamso));
    // A vendor ID of FFFF takes the adapter's; the checksum is then the new table's.
    const fs::path special = Write("special.dat", Sealed(WithValue(saved, "Subsystem Vendor ID", "FFFF")));
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_UpdateAdapterFirmwareTableFromFile(view.get(), special.c_str()), 0u);
    const Bytes table = vnsim::ReadFlashRegion(kTamso, kPreload);
    EXPECT_EQ(table[16] | table[17] << 8, 0xF72A);
    EXPECT_EQ(WordSum(table, 0, 512), 0u);
    {
        // A field wider than 16 bits takes the low byte, then the high byte in every further byte.
        std::string wide = WithoutLine(WithValue(saved, "Subsystem Vendor ID", "FFFF"), "Subsystem Device ID");
        const size_t at = wide.find("Subsystem Vendor ID [0-FFFFh]");
        ASSERT_NE(at, std::string::npos);
        wide.replace(at, std::strlen("Subsystem Vendor ID [0-FFFFh]"), "Subsystem Vendor ID [0-FFFFFFFFh]");
        ASSERT_EQ(ZELTA_UpdateAdapterFirmwareTableFromFile(view.get(), Write("wide.dat", Sealed(wide)).c_str()), 0u);
        const Bytes widened = vnsim::ReadFlashRegion(kTamso, kPreload);
        EXPECT_EQ(Bytes(widened.begin() + 16, widened.begin() + 20), (Bytes{0x2A, 0xF7, 0xF7, 0xF7}));
        ASSERT_EQ(ZELTA_UpdateAdapterFirmwareTableFromFile(view.get(), special.c_str()), 0u);
    }
    const FileCase cases[] = {
        {"another vendor", Sealed(WithValue(saved, "Subsystem Vendor ID", "1234")), 104},
        {"checksum 0", WithValue(saved, "Checksum", "0"), 107},
        {"a wrong checksum", WithValue(saved, "Checksum", "12345"), 104},
        {"no checksum field", WithoutLine(saved, "Checksum"), 108},
        {"another family's signature", WithValue(saved, "Signature", "444F564A"), 111},
    };
    for (const FileCase& c : cases) {
        const fs::path file = Write("case.dat", c.text);
        vnsim::ClearJournal();
        EXPECT_EQ(ZELTA_UpdateAdapterFirmwareTableFromFile(view.get(), file.c_str()), c.status) << c.what;
        EXPECT_EQ(Writes(), 0u) << c.what;
    }
    EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, kPreload), table);
}

TEST_F(FwAreaFiles, TheInnerStatusesOfTheReaders)
{
    const std::string saved = SavedPreload(kTamso);
    HXLDevice* tamso = Port(kTamso);
    const FileCase cases[] = {
        {"another vendor", WithValue(saved, "Subsystem Vendor ID", "1234"), kFwAreaIdMismatch},
        {"checksum 0", WithValue(saved, "Checksum", "0"), kFwAreaChecksumZero},
        {"a wrong checksum", WithValue(saved, "Checksum", "12345"), kFwAreaChecksumMismatch},
        {"a number without value", WithValue(saved, "Reserved 00014", ""), kFwAreaBadLine},
        {"a field past the region", saved + "Beyond [\"200000\"] = \"\"\n", kFwAreaBadLine},
        {"an empty file", "", kFwAreaFileEmpty},
    };
    for (const FileCase& c : cases) {
        const fs::path file = Write("case.dat", c.text);
        EXPECT_EQ(UpdateAdapterFirmwareTableFromFile(tamso, file.c_str()), c.status) << c.what;
    }
    EXPECT_EQ(UpdateAdapterFirmwareTableFromFile(tamso, File("absent.dat").c_str()), 1u);
    EXPECT_EQ(GetFwAreaFileBuffer(), nullptr);
    EXPECT_EQ(GetFwAreaRegionBuffer(), nullptr);
}

TEST_F(FwAreaFiles, TheChipRevisionDecidesTheMajorVersionsAFileMayCarry)
{
    struct Case {
        uint32_t instance;
        const char* major;
        uint32_t exported;
    } cases[] = {{kArvenorRev1, "4", 120}, {kArvenorRev1, "3", 0}, {kArvenorRev2, "3", 120}, {kArvenorRev2, "4", 0}};
    for (const Case& c : cases) {
        const std::string saved = SavedPreload(c.instance);
        const fs::path file = Write("major.dat", Sealed(WithValue(saved, "File Version Major", c.major)));
        vnsim::ClearJournal();
        EXPECT_EQ(ZELTA_UpdateAdapterFirmwareTableFromFile(ViewOf(Port(c.instance)).get(), file.c_str()), c.exported)
            << c.instance << " major " << c.major;
        EXPECT_EQ(Writes(), c.exported == 0 ? 1u : 0u);
    }
}

TEST_F(FwAreaFiles, Chip15KeepsItsOwnCalibrationUnderAFreshChecksum)
{
    Bytes adapter = vnsim::ReadFlashRegion(kArvenorRev2, kPreload);
    for (size_t i = 148; i < 164; ++i)
        adapter[i] = static_cast<uint8_t>(i);
    Reseal(adapter, 256);
    vnsim::WriteFlashRegion(kArvenorRev2, kPreload, adapter);
    // A file of another adapter's calibration whose checksum still holds: the first two words
    // trade their values' difference, a parameter of the table changes under a fresh checksum.
    const uint32_t w0 = Le32(adapter, 148), w1 = Le32(adapter, 152);
    std::string text = WithValue(SavedPreload(kArvenorRev2), "Calibration Word 0", "0");
    text = WithValue(text, "Calibration Word 1", Hex(w1 + w0));
    const fs::path file = Write("calibration.dat", text);
    ASSERT_EQ(UpdateAdapterFirmwareTableFromFile(Port(kArvenorRev2), file.c_str()), 0u);
    const Bytes after = vnsim::ReadFlashRegion(kArvenorRev2, kPreload);
    EXPECT_TRUE(std::equal(after.begin() + 148, after.begin() + 164, adapter.begin() + 148));
    EXPECT_EQ(WordSum(after, 0, 256), 0u);
}

TEST_F(FwAreaFiles, TheNewestFamilyReadsItsActiveSetAndRefusesThePreloadUpdate)
{
    vnsim::SetPort(kTuro, {{"activeRegions", {2, 1, 1, 1, 1, 1}}});
    const View view = ViewOf(Port(kTuro));
    char* text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(ZELTA_GetFwPreloadTablesVersion(view.get(), &text, &length), 0u);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "2.5.7");
    ZELTA_FreeMem(text);
    EXPECT_GT(Reads(kPreloadSet2), 0u);
    const fs::path file = Write("turo.dat", SavedPreload(kTuro));
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_UpdateAdapterFirmwareTableFromFile(view.get(), file.c_str()), 113u);
    EXPECT_EQ(Writes(), 0u);
}

TEST_F(FwAreaFiles, ABoardChangeOfTheNewestFamilyGoesIntoTheOtherSetAndBecomesActive)
{
    const View view = ViewOf(Port(kTuro));
    vnsim::ClearJournal();
    const std::string saved = SavedBoard(kTuro);
    EXPECT_GT(Reads(kBoard), 0u);
    EXPECT_EQ(Reads(kBoardSet2), 0u);
    const fs::path file = Write("turo_board.dat", WithValue(saved, "Port 1 BB_SC_N enable", "38"));
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_UpdateSpecificFlashRegionFromFile(view.get(), file.c_str()), 0u);
    EXPECT_GT(Reads(kBoard), 0u);
    EXPECT_EQ(Writes(kBoardSet2), 1u);
    const Bytes set2 = vnsim::ReadFlashRegion(kTuro, kBoardSet2);
    EXPECT_EQ(set2[818], 0x38);
    EXPECT_EQ(WordSum(set2, 0, 4608), 0u);
    EXPECT_EQ(WordSum(set2, 4608, 0xEE00), 0u);
    HXLActiveRegionsRecord active{};
    ASSERT_EQ(HXGetActiveRegions(Port(kTuro)->DeviceHandle, 0, &active), 0u);
    EXPECT_EQ(active.ActiveBoardConfig, 2);
    vnsim::ClearJournal();
    const std::string again = SavedBoard(kTuro);
    EXPECT_GT(Reads(kBoardSet2), 0u);
    EXPECT_NE(again.find("Port 1 BB_SC_N enable [0-FFh] = 38"), std::string::npos);
}

// With neither the driver's record nor the image status readable, no set of the newest family is
// known: a write there would go into a guessed copy.
void MakeTheActiveSetUnreadable()
{
    vnsim::AddFault({{"function", "HXGetActiveRegions"}, {"status", "failed"}});
    vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"region", 149}, {"status", "failed"}});
    vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"region", 150}, {"status", "failed"}});
}

bool AnyHas(const std::vector<std::string>& shown, const std::string& text)
{
    for (const std::string& line : shown)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

TEST_F(FwAreaFiles, TheNewestFamilysBoardUpdateRefusesWhenItsActiveSetCannotBeRead)
{
    const fs::path file = Write("turo_board.dat", WithValue(SavedBoard(kTuro), "Port 1 BB_SC_N enable", "38"));
    const Bytes set1 = vnsim::ReadFlashRegion(kTuro, kBoard);
    const Bytes set2 = vnsim::ReadFlashRegion(kTuro, kBoardSet2);
    MakeTheActiveSetUnreadable();
    vnsim::ClearJournal();
    uint32_t status = 0;
    const auto shown = Messages([&] { status = UpdateAdapterSerdesRegionFromFile(Port(kTuro), file.c_str()); });
    EXPECT_EQ(status, kFcBoardUpdateFailed);
    EXPECT_TRUE(AnyHas(shown, "Failed to update FC board config table of HBA"));
    EXPECT_FALSE(AnyHas(shown, "updated successfully"));
    EXPECT_EQ(UpdateSerdesTableFromDatFile(Port(kTuro), kBoard, file.c_str()), kFwAreaRegionUnreadable);
    EXPECT_EQ(UpdateSerdesTableFromDatFile(Port(kTuro), kBoardSet2, file.c_str()), kFwAreaRegionUnreadable);
    EXPECT_NE(ZELTA_UpdateSpecificFlashRegionFromFile(ViewOf(Port(kTuro)).get(), file.c_str()), 0u);
    EXPECT_EQ(Writes(), 0u);
    vnsim::ClearFaults();
    EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, kBoard), set1);
    EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, kBoardSet2), set2);
    // Readable again, the change goes into the other set as ever.
    vnsim::ClearJournal();
    EXPECT_EQ(UpdateAdapterSerdesRegionFromFile(Port(kTuro), file.c_str()), 0u);
    EXPECT_EQ(Writes(kBoardSet2), 1u);
}

TEST_F(FwAreaFiles, TheNewestFamilysPreloadWriteRefusesWhenItsActiveSetCannotBeRead)
{
    vnsim::SetPort(kTuro, {{"activeRegions", {1, 1, 1, 1, 1, 1}}});
    const fs::path file = Write("turo.dat", SavedPreload(kTuro));
    const Bytes set1 = vnsim::ReadFlashRegion(kTuro, kPreload);
    const Bytes set2 = vnsim::ReadFlashRegion(kTuro, kPreloadSet2);
    MakeTheActiveSetUnreadable();
    vnsim::ClearJournal();
    uint32_t status = 0;
    const auto shown = Messages([&] { status = UpdateAdapterFirmwareTableFromFile(Port(kTuro), file.c_str()); });
    EXPECT_EQ(status, kFwAreaRegionUnreadable);
    EXPECT_TRUE(AnyHas(shown, "Unable to retrieve firmware area data of HBA"));
    EXPECT_FALSE(AnyHas(shown, "Successful"));
    EXPECT_EQ(Writes(), 0u);
    vnsim::ClearFaults();
    EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, kPreload), set1);
    EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, kPreloadSet2), set2);
    // Readable again, the table is written where the adapter reads it.
    vnsim::ClearJournal();
    EXPECT_EQ(UpdateAdapterFirmwareTableFromFile(Port(kTuro), file.c_str()), 0u);
    EXPECT_EQ(Writes(kPreload), 1u);
    EXPECT_EQ(Writes(kPreloadSet2), 0u);
}

TEST_F(FwAreaFiles, TheSerdesTableOfMoreThanSixteenEntriesIsSavedThroughTheWideTemplate)
{
    const std::string saved = SavedBoard(kChip12);
    EXPECT_NE(saved.find("up to 32 entries"), std::string::npos);
    EXPECT_NE(saved.find("Serdes Entry 16 Speed"), std::string::npos);
    EXPECT_NE(saved.find("No of Serdes Entries [0-FFFFh] = 11"), std::string::npos);
    // ... and written back unchanged.
    const Bytes before = vnsim::ReadFlashRegion(kChip12, kSerdes);
    ASSERT_EQ(ZELTA_UpdateSpecificFlashRegionFromFile(ViewOf(Port(kChip12)).get(), Write("s.dat", saved).c_str()), 0u);
    EXPECT_EQ(vnsim::ReadFlashRegion(kChip12, kSerdes), before);
}

TEST_F(FwAreaFiles, WithTheRegionSizeUnreadableASaveReadsTheRawWindow)
{
    vnsim::AddFault({{"function", "HXGetOptionRomLayout"}, {"status", "failed"}});
    vnsim::ClearJournal();
    EXPECT_EQ(SaveSerdesParametersToDatFile(Port(kTamso), kBoard, File("window.dat").c_str()), 0u);
    bool window = false;
    for (const auto& e : vnsim::Journal())
        window = window || (e.function == "HXGetOptionRomOffset" && e.region == 0x9D0000 && e.size == 0x20000);
    EXPECT_TRUE(window);
    EXPECT_NE(ReadText(File("window.dat")).find("Serdes Signature [0-FFFFFFFFh] = C4534C55"), std::string::npos);
    vnsim::ClearJournal();
    EXPECT_EQ(SaveSerdesParametersToDatFile(Port(kTuro), kBoard, File("turo.dat").c_str()), kFwAreaRegionUnreadable);
    EXPECT_EQ(Calls("HXGetOptionRomOffset"), 0u);
}

TEST_F(FwAreaFiles, TheManufacturingPathWritesTheRegionAsGiven)
{
    const std::string saved = SavedBoard(kTamso);
    const fs::path file = Write("fbc.dat", WithValue(saved, "SFP Poll Time", "7"));
    vnsim::ClearJournal();
    EXPECT_EQ(VMFGUpdateFCBoardConfigFromFileToHBAPort(Port(kTamso), file.c_str(), 9), kFcBoardUpdateFailed);
    EXPECT_EQ(Writes(), 0u);
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", 0x20000100}, {"times", 1}});
    EXPECT_EQ(VMFGUpdateFCBoardConfigFromFileToHBAPort(Port(kTamso), file.c_str(), 8), kFwAreaWrittenNeedsReboot);
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", 0x20000100}, {"times", 1}});
    EXPECT_EQ(UpdateAdapterSerdesRegionFromFile(Port(kTamso), file.c_str()), 0u);
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", 0x20000100}, {"times", 1}});
    EXPECT_EQ(ZELTA_UpdateSpecificFlashRegionFromFile(ViewOf(Port(kTamso)).get(), file.c_str()), 0u);
    EXPECT_EQ(VMFGUpdateFCBoardConfigFromFileToHBAPort(Port(kTamso), file.c_str(), 7), 0u);
    const Bytes board = vnsim::ReadFlashRegion(kTamso, kBoard);
    EXPECT_EQ(board[448], 7);
    EXPECT_EQ(WordSum(board, 0, 4608), 0u);
    EXPECT_EQ(WordSum(board, 4608, 0xEE00), 0u);
}

// The newest family's manufacturing path writes the board configuration copy the adapter runs,
// never the other set; with the sets unknown it writes nothing.
TEST_F(FwAreaFiles, TheNewestFamilysManufacturingPathWritesTheActiveCopy)
{
    const fs::path file = Write("turo_m.dat", WithValue(SavedBoard(kTuro), "SFP Poll Time", "9"));
    const struct {
        int boardSet;
        uint32_t written, untouched;
    } cases[] = {{1, kBoard, kBoardSet2}, {2, kBoardSet2, kBoard}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boardSet);
        vnsim::SetPort(kTuro, {{"activeRegions", {1, c.boardSet, 1, 1, 1, 1}}});
        const Bytes other = vnsim::ReadFlashRegion(kTuro, c.untouched);
        EXPECT_EQ(VMFGUpdateFCBoardConfigFromFileToHBAPort(Port(kTuro), file.c_str(), 9), 0u);
        EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, c.written)[448], 9);
        EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, c.untouched), other);
    }
    // Neither the driver's record nor the image status records readable.
    for (const nlohmann::json& fault : {nlohmann::json{{"function", "HXGetActiveRegions"}, {"status", "failed"}},
                                        nlohmann::json{{"function", "HXGetOptionRomEx"}, {"region", 149}, {"status", "failed"}},
                                        nlohmann::json{{"function", "HXGetOptionRomEx"}, {"region", 150}, {"status", "failed"}}})
        vnsim::AddFault(fault);
    vnsim::ClearJournal();
    EXPECT_EQ(VMFGUpdateFCBoardConfigFromFileToHBAPort(Port(kTuro), file.c_str(), 9), kFcBoardUpdateFailed);
    vnsim::ClearFaults();
    EXPECT_EQ(Writes(), 0u);
}

// The newest family's board version is compared against the copy it runs; set 1 carries an older
// version than set 2 here, and a file saved from set 2 is as new as that copy.
TEST_F(FwAreaFiles, TheNewestFamilysBoardVersionIsTheRunningCopys)
{
    vnsim::SetPort(kTuro, {{"activeRegions", {1, 2, 1, 1, 1, 1}}});
    const fs::path file = Write("turo_v.dat", SavedBoard(kTuro));
    Bytes set1 = vnsim::ReadFlashRegion(kTuro, kBoard);
    for (size_t at : {5, 6, 7})
        set1[at] = 0;
    ASSERT_NE(set1, vnsim::ReadFlashRegion(kTuro, kBoardSet2));
    vnsim::WriteFlashRegion(kTuro, kBoard, set1);
    vnsim::ClearJournal();
    EXPECT_EQ(CompareFCBoardConfigVersion(Port(kTuro), file.c_str()), 32769u);
    EXPECT_EQ(Reads(kBoard), 0u);
    EXPECT_GT(Reads(kBoardSet2), 0u);
    // With the active sets unknown the first set is compared.
    MakeTheActiveSetUnreadable();
    EXPECT_EQ(CompareFCBoardConfigVersion(Port(kTuro), file.c_str()), 32770u);
    vnsim::ClearFaults();
}

// With a user flash request pending and the active sets unknown, the save reads the serdes table.
TEST_F(FwAreaFiles, APendingRequestTurnsTheSavesFallbackToTheSerdesTable)
{
    UserOptionROMRequest request{};
    g_ptrOptionROMRequest = &request;
    for (const nlohmann::json& fault : {nlohmann::json{{"function", "HXGetActiveRegions"}, {"status", "failed"}},
                                        nlohmann::json{{"function", "HXGetOptionRomEx"}, {"region", 149}, {"status", "failed"}},
                                        nlohmann::json{{"function", "HXGetOptionRomEx"}, {"region", 150}, {"status", "failed"}}})
        vnsim::AddFault(fault);
    EXPECT_NE(ZELTA_SaveAdapterSerdesRegionToFile(ViewOf(Port(kTuro)).get(), File("fallback.dat").c_str()), 0u);
    vnsim::ClearFaults();
    g_ptrOptionROMRequest = nullptr;
    std::ifstream in(DebugLogFilePath, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("SaveAdapterSerdesRegionToFile: Saving data of region 0x2b to file"), std::string::npos);
}

// The manufacturing path's message shows the model as the other messages do: "-S" for the ZYR
// OEM's adapters.
class ZyrBoard : public LibraryTest {
protected:
    ZyrBoard() : LibraryTest(MachineWith({OnePortAdapter("0xC726", 0x0170, 1)}))
    {
        struct Listed {
            uint16_t ssdid;
            const char* deviceId;
        };
        cfgtest::InstallShippedTemplates(machine_);
        cfgtest::ListAdaptersSupported(machine_, std::vector<Listed>{{0x0170, "0xC726"}});
    }
};

TEST_F(ZyrBoard, TheManufacturingPathShowsTheModelWithItsSuffix)
{
    HXLDevice* port = PortOfInstance(0);
    const fs::path dir = fs::path(DebugLogFilePath).parent_path();
    const fs::path saved = dir / "zyr_board.dat";
    ASSERT_EQ(SaveAdapterSerdesRegionToFile(port, saved.c_str()), 0u);
    std::vector<std::string> shown;
    {
        ScopedServiceAnswer<&PrintMessage> listen([&](const char* text) { shown.emplace_back(text); });
        EXPECT_EQ(VMFGUpdateFCBoardConfigFromFileToHBAPort(port, saved.c_str(), 7), 0u);
    }
    bool suffixed = false;
    for (const std::string& line : shown)
        suffixed = suffixed || (line.starts_with("Updating FC board config of HBA instance 0 (") &&
                                line.find("-S)...") != std::string::npos);
    EXPECT_TRUE(suffixed);
}

TEST_F(FwAreaFiles, BoardFilesNeedTheirSignaturesAndBothChecksums)
{
    const std::string saved = SavedBoard(kTamso);
    HXLDevice* tamso = Port(kTamso);
    const FileCase cases[] = {
        {"no MPI section signature", WithValue(saved, "MPI Signature", "12345678"), 35},
        {"no board checksum", WithoutLine(saved, "Board Config Checksum"), 15},
        {"no serdes checksum", WithoutLine(saved, "Serdes Checksum"), 15},
        {"another vendor", WithValue(saved, "Subsystem Vendor ID", "1234"), 11},
    };
    for (const FileCase& c : cases) {
        vnsim::ClearJournal();
        EXPECT_EQ(UpdateAdapterSerdesRegionFromFile(tamso, Write("b.dat", c.text).c_str()), c.status) << c.what;
        EXPECT_EQ(Writes(), 0u) << c.what;
    }
    // The inner reader's own status for a lacking checksum.
    Bytes buffer(0x20000, 0);
    EXPECT_EQ(updateTorvaFCBoardCfgBuffer(tamso, Write("b.dat", WithoutLine(saved, "Serdes Checksum")).c_str(),
                                          buffer.data(), static_cast<uint32_t>(buffer.size())),
              kFwAreaBadLine);
    // A serdes signature of four single-byte fields passes through the fallback test.
    std::string split = saved;
    const std::string line = "Serdes Signature [0-FFFFFFFFh] = C4534C55\n";
    const size_t at = split.find(line);
    ASSERT_NE(at, std::string::npos);
    split.replace(at, line.size(), "Serdes Byte 0 [0-FFh] = 55\nSerdes Byte 1 [0-FFh] = 4C\nSerdes Byte 2 [0-FFh] = 53\n"
                                   "Serdes Byte 3 [0-FFh] = C4\n");
    EXPECT_EQ(updateTorvaSerdesTableBuffer(tamso, Write("split.dat", split).c_str(), buffer.data(),
                                           static_cast<uint32_t>(buffer.size())),
              0u);
    EXPECT_EQ(Le32(buffer, 4608), 0xC4534C55u);
}

TEST_F(FwAreaFiles, APendingFlashRequestNamesTheSerdesTableOrIsRefused)
{
    const std::string saved = SavedBoard(kChip12);
    const fs::path file = Write("s.dat", WithValue(saved, "Serdes Entry 00 Speed", "9"));
    for (uint32_t named : {0u, 255u, 0x2Bu}) {
        ASSERT_EQ(addUserOptionROMRequest(nullptr, nullptr), 0u);
        getUserOptionROMRequest()->Region = named;
        EXPECT_EQ(UpdateAdapterSerdesRegionFromFile(Port(kChip12), file.c_str()), 0u) << named;
        EXPECT_EQ(getUserOptionROMRequest()->Region, kSerdes);
        freeUserOptionROMReq();
    }
    ASSERT_EQ(addUserOptionROMRequest(nullptr, nullptr), 0u);
    getUserOptionROMRequest()->Region = 7;
    vnsim::ClearJournal();
    EXPECT_EQ(UpdateAdapterSerdesRegionFromFile(Port(kChip12), file.c_str()), kFcBoardUpdateFailed);
    EXPECT_EQ(Writes(), 0u);
}

TEST_F(FwAreaFiles, TheVersionsOfDataFiles)
{
    const fs::path preload = Write("p.dat", SavedPreload(kTamso));
    ASSERT_EQ(GetFwPreloadVersionFromFile(Port(kTamso), preload.c_str()), 0u);
    const FwPreloadVersionInfo* v = GetCachedFwPreloadBuffer();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->FileMajor, 1);
    EXPECT_EQ(v->FileMinor, 2);
    EXPECT_EQ(v->FileSubminor, 3);
    EXPECT_EQ(v->Signature, 0x5441564Cu);
    EXPECT_EQ(GetFwAreaFileBuffer(), nullptr);
    EXPECT_EQ(GetFwPreloadVersionFromFile(Port(kTamso), File("absent.dat").c_str()), 1u);
    EXPECT_EQ(PopulateFwPreloadTableBufferReadFromFile(Port(kTamso), kPreload, 0, preload.c_str()), 0xFFFFFFFFu);
    const fs::path board = Write("b.dat", SavedBoard(kTamso));
    ASSERT_EQ(GetSerdesVersionFromFile(Port(kTamso), board.c_str()), 0u);
    EXPECT_EQ(GetCachedSerdesVersionBuffer()->FileSignature, 0xC4464243u);
    EXPECT_EQ(GetCachedSerdesVersionBuffer()->Entries, 16);
    EXPECT_EQ(GetSerdesVersionFromFile(Port(kTamso), nullptr), 0u);
}

// A fault at each device call of an update in turn: the region is the old or the new one, and
// success is reported only when it was written whole.
void EachCallFaulted(uint32_t instance, uint32_t region, const std::function<uint32_t()>& update)
{
    const Bytes original = vnsim::ReadFlashRegion(instance, region);
    vnsim::ClearJournal();
    ASSERT_EQ(update(), 0u);
    const Bytes updated = vnsim::ReadFlashRegion(instance, region);
    ASSERT_NE(updated, original);
    const size_t calls = vnsim::Journal().size();
    ASSERT_GT(calls, 2u);
    for (size_t k = 1; k <= calls; ++k) {
        vnsim::WriteFlashRegion(instance, region, original);
        vnsim::ClearFaults();
        vnsim::AddFault({{"function", "*"}, {"call", k}, {"status", "failed"}});
        const uint32_t status = update();
        vnsim::ClearFaults();
        const Bytes now = vnsim::ReadFlashRegion(instance, region);
        EXPECT_TRUE(now == original || now == updated) << "call " << k;
        if (status == 0) {
            EXPECT_EQ(now, updated) << "call " << k;
        }
    }
    vnsim::WriteFlashRegion(instance, region, original);
}

TEST_F(FwAreaFiles, AFailureAtEachDeviceCallOfThePreloadUpdate)
{
    // The file holds the factory table; the adapter's differs in a reserved word.
    const fs::path file = Write("p.dat", SavedPreload(kTamso));
    Bytes adapter = vnsim::ReadFlashRegion(kTamso, kPreload);
    adapter[40] = 0x77;
    Reseal(adapter, 512);
    vnsim::WriteFlashRegion(kTamso, kPreload, adapter);
    const View view = ViewOf(Port(kTamso));
    EachCallFaulted(kTamso, kPreload, [&] { return ZELTA_UpdateAdapterFirmwareTableFromFile(view.get(), file.c_str()); });
}

TEST_F(FwAreaFiles, AFailureAtEachDeviceCallOfTheSerdesUpdates)
{
    const fs::path tamso = Write("t.dat", WithValue(SavedBoard(kTamso), "SFP Poll Time", "5"));
    const View tamsoView = ViewOf(Port(kTamso));
    EachCallFaulted(kTamso, kBoard, [&] { return ZELTA_UpdateSpecificFlashRegionFromFile(tamsoView.get(), tamso.c_str()); });
    const fs::path chip12 = Write("c.dat", WithValue(SavedBoard(kChip12), "Serdes Entry 00 Speed", "4"));
    const View chip12View = ViewOf(Port(kChip12));
    EachCallFaulted(kChip12, kSerdes,
                    [&] { return ZELTA_UpdateSpecificFlashRegionFromFile(chip12View.get(), chip12.c_str()); });
    const fs::path torva = Write("v.dat", WithValue(SavedBoard(kTorva), "Port 2 HostFECsupport", "2"));
    const View torvaView = ViewOf(Port(kTorva));
    EachCallFaulted(kTorva, kBoard, [&] { return ZELTA_UpdateSpecificFlashRegionFromFile(torvaView.get(), torva.c_str()); });
    const Bytes board = vnsim::ReadFlashRegion(kTorva, kBoard);
    EXPECT_EQ(WordSum(board, 0, 2048), 0u);
    EXPECT_EQ(WordSum(board, 2048, 2188), 0u);
}

TEST_F(FwAreaFiles, AFailureAtEachDeviceCallOfTheManufacturingPath)
{
    const fs::path file = Write("m.dat", WithValue(SavedBoard(kTamso), "SFP Poll Enable", "1"));
    EachCallFaulted(kTamso, kBoard,
                    [&] { return VMFGUpdateFCBoardConfigFromFileToHBAPort(Port(kTamso), file.c_str(), 7); });
    // The chip-24 board through its own kind: written with the reset left undone, a reboot due.
    const fs::path torva = Write("t.dat", WithValue(SavedBoard(kTorva), "Port 1 HostFECsupport", "2"));
    EachCallFaulted(kTorva, kBoard, [&] {
        const uint32_t status = VMFGUpdateFCBoardConfigFromFileToHBAPort(Port(kTorva), torva.c_str(), 3);
        return status == kFwAreaWrittenNeedsReboot ? 0u : status;
    });
    // The newest family's active copy (set 1); the other set is never written.
    const fs::path turo = Write("u.dat", WithValue(SavedBoard(kTuro), "SFP Poll Time", "4"));
    const Bytes otherSet = vnsim::ReadFlashRegion(kTuro, kBoardSet2);
    EachCallFaulted(kTuro, kBoard,
                    [&] { return VMFGUpdateFCBoardConfigFromFileToHBAPort(Port(kTuro), turo.c_str(), 9); });
    EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, kBoardSet2), otherSet);
}

TEST_F(FwAreaFiles, TheNewestFamilysBoardUpdateUnderAFaultAtEachCall)
{
    // The written set and the auxiliary status: success only with the new set written and active.
    const fs::path file = Write("t.dat", WithValue(SavedBoard(kTuro), "SFP Poll Time", "6"));
    const View view = ViewOf(Port(kTuro));
    const Bytes set2 = vnsim::ReadFlashRegion(kTuro, kBoardSet2);
    const Bytes aux1 = vnsim::ReadFlashRegion(kTuro, 293), aux2 = vnsim::ReadFlashRegion(kTuro, 294);
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_UpdateSpecificFlashRegionFromFile(view.get(), file.c_str()), 0u);
    const size_t calls = vnsim::Journal().size();
    for (size_t k = 1; k <= calls; ++k) {
        vnsim::WriteFlashRegion(kTuro, kBoardSet2, set2);
        vnsim::WriteFlashRegion(kTuro, 293, aux1);
        vnsim::WriteFlashRegion(kTuro, 294, aux2);
        vnsim::AddFault({{"function", "*"}, {"call", k}, {"status", "failed"}});
        const uint32_t status = ZELTA_UpdateSpecificFlashRegionFromFile(view.get(), file.c_str());
        vnsim::ClearFaults();
        HXLActiveRegionsRecord active{};
        ASSERT_EQ(HXGetActiveRegions(Port(kTuro)->DeviceHandle, 0, &active), 0u);
        // The set that is active after the call always validates.
        const Bytes board = vnsim::ReadFlashRegion(kTuro, active.ActiveBoardConfig == 2 ? kBoardSet2 : kBoard);
        EXPECT_EQ(WordSum(board, 0, 4608), 0u) << "call " << k;
        if (status == 0) {
            EXPECT_EQ(active.ActiveBoardConfig, 2) << "call " << k;
            EXPECT_EQ(board[448], 6) << "call " << k;
        }
    }
}

}  // namespace
