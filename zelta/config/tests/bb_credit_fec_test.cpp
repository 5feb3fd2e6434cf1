// BB credit recovery and FEC of the Fibre Channel ports: the per-port bytes of the FC board
// configuration region, its two checksums, the live state, the template walk that finds the FEC
// bits, the active board set of the newest family, and a failure at each device call of a change.
#include <gtest/gtest.h>

#include <set>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../../FCHelper/tests/operations_fixture.hpp"
#include "board_region.hpp"
#include "config/ConfigServices.h"
#include "shipped_templates.hpp"

namespace {

using namespace optest;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The two flash regions that can hold a board configuration. In the tests, Tamso and Torva changes
// land in kSet1, while a Turo alternates between the two, so a Turo check has to know which set is
// active.
constexpr uint32_t kSet1 = 0xBA, kSet2 = 0x10B;
// The size is part of a region's validity: an adapter whose region differs from its family's size
// is refused, which is why Torva has a size of its own here and kSmallRegion is laid out with 8
// KB.
constexpr uint32_t kRegionSize = vntest::kBoardRegionSize, kTorvaRegionSize = 0x3000;
constexpr size_t kSerdesStart = vntest::kBoardSerdesStart;
// Bound by reference to the shared arrays, index 0 being port 1. The port byte carries BB_SC_N in
// its high four bits, the BB credit recovery switch in 0x08 and the FEC training bit in 0x01; FEC
// also needs 0x02 in the port's host byte.
constexpr const size_t (&kPortByte)[4] = vntest::kBoardPortByte;
constexpr const size_t (&kHostFec)[4] = vntest::kBoardHostFec;

// Instances: 0-1 a two-port Tamso, 2-5 a four-port Turo of revision 1, 6 a Turo of revision 0,
// 7 a Tamso whose board region is of another size, 8 a Torva FC function.
constexpr uint32_t kTamso1 = 0, kTamso2 = 1, kTuro1 = 2, kTuro3 = 4, kTuroRev0 = 6, kSmallRegion = 7, kTorva = 8;

// The running number goes into byte 6 of both names in hex, so first = 50 gives 32 and then 33.
// Tests can tell ports apart by WWPN[6] as long as the adapters of a machine use ranges that do
// not overlap. The three counters are nonzero so that a reset to zero is visible.
json Ports(int first, int count)
{
    json ports = json::array();
    for (int i = 0; i < count; ++i) {
        char wwpn[32], wwnn[32];
        std::snprintf(wwpn, sizeof wwpn, "21:00:00:aa:bb:cd:%02x:00", first + i);
        std::snprintf(wwnn, sizeof wwnn, "20:00:00:aa:bb:cd:%02x:00", first + i);
        ports.push_back({{"wwpn", wwpn},
                         {"wwnn", wwnn},
                         {"state", "online"},
                         {"privStats", {{"fecCorrected", 12}, {"fecUncorrected", 3}, {"rxCreditsLost", 4}}}});
    }
    return ports;
}

// The serial parameter feeds both the bus and the serial number: serial 1 gives bus 61 and number
// 901. It must differ between the adapters of a machine to keep them distinct.
json Adapter(const char* deviceId, const char* ssdid, int serial, int first, int ports, uint32_t regionSize,
             int revision = 1)
{
    json a = {{"deviceId", deviceId}, {"ssvid", "0xF72A"}, {"ssdid", ssdid}, {"pciBus", 60 + serial},
              {"serialNumber", 900 + serial}, {"chipRevision", revision}, {"ports", Ports(first, ports)}};
    // Size 0 leaves the flash entry out altogether, so the simulator's own regions apply;
    // ShippedMachine then adds its own flash entry.
    if (regionSize != 0)
        a["flash"] = {{"layout", {{"0xBA", regionSize}, {"0x10B", regionSize}}}};
    return a;
}

// The order and port counts here fix the instance numbers the constants above rely on: 2, 4, 1, 1
// and 1 ports give instances 0-1, 2-5, 6, 7 and 8. Inserting an adapter or changing a count shifts
// every later constant.
json Machine()
{
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = json::array({Adapter("0xC726", "0x02E1", 1, 0, 2, kRegionSize),
                                    Adapter("0xC7A7", "0x02F0", 2, 2, 4, kRegionSize),
                                    Adapter("0xC7A6", "0x02F1", 3, 6, 1, kRegionSize, 0),
                                    Adapter("0xC726", "0x02E1", 4, 7, 1, 8 * 1024),
                                    Adapter("0xC766", "0x0250", 5, 8, 1, kTorvaRegionSize)});
    return spec;
}

using vntest::BoardRegion;
using vntest::WordSum;
using vntest::BoardRegionWhole;

// The offsets where two regions differ, the two checksums aside.
std::vector<size_t> ChangedBytes(const Bytes& before, const Bytes& after)
{
    // Both regions must have the same length, since before is indexed by after's size. The
    // checksum words at 8 and kSerdesStart + 8 are skipped because a change of a data byte moves
    // them as well; tests check them apart, through the section sums.
    std::vector<size_t> changed;
    for (size_t i = 0; i < after.size(); ++i) {
        const bool checksum = (i >= 8 && i < 12) || (i >= kSerdesStart + 8 && i < kSerdesStart + 12);
        if (!checksum && after[i] != before[i])
            changed.push_back(i);
    }
    return changed;
}

// A FEC change of one port (1 to 4) to value, or of every port (0).
FecDataInfo FecChange(uint8_t portNumber, uint8_t value)
{
    FecDataInfo request{};
    // The port number doubles as the scope: 0 addresses all ports, so every entry of FECPort has
    // to hold the value. For a single port only its own entry is filled and the others stay 0. The
    // tests switch FEC on with 2 and off with 0, while a query answers 1 for on.
    request.PortNumber = portNumber;
    if (portNumber == 0)
        std::memset(request.FECPort, value, sizeof request.FECPort);
    else
        request.FECPort[portNumber - 1] = value;
    return request;
}

bool Whole(const Bytes& b) { return BoardRegionWhole(b); }

// A board configuration template: the named fields at their byte offsets, the gaps filled.
struct TemplateField {
    // Offsets must ascend without overlap across a field list. Template only moves forward, so a
    // field whose offset has already been passed would land at the current position instead.
    size_t At;
    // A width in bits, and a multiple of 8, because the position advances by Bits / 8.
    uint32_t Bits;
    std::string Name;
    uint64_t Value;
};
// The text carries no offsets: a field's place follows from the widths of the lines before it, so
// each gap needs filler lines. After a 32-bit field at 8, for instance, reaching 818 takes 201
// words from 12 up to 816 and then two single bytes, 816 and 817.
std::string Template(std::vector<TemplateField> fields)
{
    std::string text = "; board configuration\n";
    size_t at = 0;
    char line[160];
    auto field = [&](const std::string& name, uint32_t bits, uint64_t value) {
        // A shift by 64 is undefined for a 64-bit value, so the full width gets its maximum
        // directly. An 8-bit field gives FF and is written as [0-FFh].
        const uint64_t max = bits >= 64 ? ~0ull : (1ull << bits) - 1;
        std::snprintf(line, sizeof line, "%s [0-%llXh] = %llX\n", name.c_str(), static_cast<unsigned long long>(max),
                      static_cast<unsigned long long>(value));
        text += line;
    };
    for (const TemplateField& f : fields) {
        // Words first, then bytes for the remainder, so the filler ends exactly at the field's
        // offset even when that offset is not a multiple of 4.
        for (; at + 4 <= f.At; at += 4)
            field("Reserved area", 32, 0);
        for (; at < f.At; ++at)
            field("Reserved byte", 8, 0);
        field(f.Name, f.Bits, f.Value);
        at += f.Bits / 8;
    }
    return text;
}

// The two families share one layout and differ only in their two signature values. The per-port
// pairs are pushed port by port because that is their ascending order in the region, which
// Template depends on.
std::vector<TemplateField> NewFamilyFields(bool turo)
{
    std::vector<TemplateField> f = {{0, 32, "Board config signature", turo ? 0xC1464243u : 0xC4464243u},
                                    {8, 32, "Board checksum", 0}};
    for (size_t p = 0; p < 4; ++p) {
        f.push_back({kPortByte[p], 8, "Port " + std::to_string(p + 1) + " options", 0});
        f.push_back({kHostFec[p], 8, "Port " + std::to_string(p + 1) + " HostFECsupport", 0});
    }
    f.push_back({kSerdesStart, 32, "Serdes signature", turo ? 0xC1534C55u : 0xC4534C55u});
    f.push_back({kSerdesStart + 8, 32, "Serdes checksum", 0});
    return f;
}

// The Torva FC template of the legacy form: no named FEC field, the serdes signature in four
// unnamed bytes.
std::string LegacyTorvaTemplate()
{
    return Template({{8, 32, "Board checksum", 0},
                     {129, 8, "Port 1 training", 0},
                     {1018, 8, "Port 1 host options", 0},
                     {1154, 8, "Port 2 training", 0},
                     {2042, 8, "Port 2 host options", 0},
                     {2048, 8, "Serdes byte 0", 0x56},
                     {2049, 8, "Serdes byte 1", 0x46},
                     {2050, 8, "Serdes byte 2", 0x43},
                     {2051, 8, "Serdes byte 3", 0x53},
                     {2056, 32, "Serdes checksum", 0},
                     {2064, 32, "Serdes end", 0}});
}

// Fixture with synthetic templates and regions whose bytes are all known, so tests can compare
// exact values. The helpers address ports by instance and read flash straight from the simulator,
// past the library and whatever reads it has kept.
class BoardConfigTest : public LibraryTest {
protected:
    BoardConfigTest() : LibraryTest(Machine()) {}
    void SetUp() override
    {
        // The base set-up comes first; the templates and flash contents below are then put on the
        // machine it has prepared.
        LibraryTest::SetUp();
        for (const auto& [name, text] : {std::pair{"fbcC4xx.dat", Template(NewFamilyFields(false))},
                                         std::pair{"fbcC1xx.dat", Template(NewFamilyFields(true))},
                                         std::pair{"serdes_table_torva.dat", LegacyTorvaTemplate()}})
            InstallTemplate(name, text);
        // Both Tamso ports start at 0x35: BB_SC_N 3, recovery off, training bit set. The low bits
        // are deliberately not zero, so an edit that overwrote them would be noticed.
        vnsim::WriteFlashRegion(kTamso1, kSet1, BoardRegion(false, {0x35, 0x35}, {0, 0}));
        // Ports 3 and 4 have 0xFF as host byte, which marks them as absent for FEC. Both sets get
        // the same bytes, so the starting state does not depend on which one is active.
        const Bytes turo = BoardRegion(true, {0x00, 0x00, 0x00, 0x00}, {0, 0, 0xFF, 0xFF});
        vnsim::WriteFlashRegion(kTuro1, kSet1, turo);
        vnsim::WriteFlashRegion(kTuro1, kSet2, turo);
        vnsim::WriteFlashRegion(kTuroRev0, kSet1, BoardRegion(true, {0x35}, {0}));
        // Only the serdes signature is set, so the serdes section does not sum to zero yet. A
        // later zero sum therefore shows that the change computed the checksum.
        Bytes torva(kTorvaRegionSize, 0);
        vntest::PutLe32At(torva, 2048, 0x53434656);
        vnsim::WriteFlashRegion(kTorva, kSet1, torva);
    }
    // Opening the stream truncates the file and the temporary closes it at the end of the
    // statement, so a second call under the same name replaces the template completely before the
    // library reads it.
    void InstallTemplate(const char* name, const std::string& text)
    {
        for (const fs::path& dir : TemplateDirs()) {
            fs::create_directories(dir);
            std::ofstream(dir / name) << text;
        }
    }
    // Where the library looks for its templates: its module's folder, or the program's.
    std::vector<fs::path> TemplateDirs() const
    {
        return {machine_.moduleDir() / "nvramdefs", machine_.dir() / "fs" / "Program Files" / "Vantor" / "bin" / "nvramdefs"};
    }
    static HXLDevice* Port(uint32_t instance) { return PortOfInstance(instance); }
    static Bytes Region(uint32_t instance, uint32_t region = kSet1) { return vnsim::ReadFlashRegion(instance, region); }
    // Answers 1 for kSet1 and 2 for kSet2. A failed query is recorded as a test failure and the
    // zeroed record then gives 0, which matches neither set.
    static uint8_t ActiveBoardSet(uint32_t instance)
    {
        HXLActiveRegionsRecord active{};
        EXPECT_EQ(HXGetActiveRegions(Port(instance)->DeviceHandle, 0, &active), 0u);
        return active.ActiveBoardConfig;
    }
};

// --- BB credit recovery ----------------------------------------------------------------------

// A get answered from a kept read of the region: any set, through the export or not, and a
// refresh after another process's write make the next get show the region as it now is.
TEST_F(BoardConfigTest, AGetAfterASetOrARefreshShowsTheRegionAsItNowIs)
{
    // No log asked for: reads may then be kept.
    ZELTA_Uninitialize();
    ASSERT_EQ(ZELTA_Initialize(0, nullptr), 0u);
    View view = ViewOf(Port(kTamso1));
    auto get = [&] {
        // 0xFF is no valid answer for either value, so an output the call left unwritten cannot
        // pass for a real one.
        uint8_t option = 0xFF, configured = 0xFF;
        EXPECT_EQ(ZELTA_FCGetBBCSupportInfo(view.get(), &option, &configured), 0u);
        return std::pair{option, configured};
    };
    // Taken as the reference for the starting bytes; the same bytes are written back further down,
    // and the last get has to return to this answer.
    const auto first = get();
    EXPECT_EQ(get(), first);
    ASSERT_EQ(ZELTA_FCSetBBCSupportInfo(view.get(), 1, 9), 0u);
    EXPECT_EQ(get(), (std::pair<uint8_t, uint8_t>{1, 9}));
    // A write below the exports drops the kept read too.
    ASSERT_EQ(ConfigureAdapterBBCRSCN(Port(kTamso1), 1, 4, 0), 0u);
    EXPECT_EQ(get(), (std::pair<uint8_t, uint8_t>{1, 4}));
    // Another process's write is seen once the library refreshes.
    vnsim::WriteFlashRegion(kTamso1, kSet1, BoardRegion(false, {0x35, 0x35}, {0, 0}));
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    view = ViewOf(Port(kTamso1));
    EXPECT_EQ(get(), first);
}

// Kept reads of equal regions are shared: every port still answers from its own adapter's bytes,
// and a change of one adapter's region leaves the others' answers as they were.
TEST_F(BoardConfigTest, KeptReadsOfSeveralAdaptersEachShowTheirOwnRegion)
{
    ZELTA_Uninitialize();
    ASSERT_EQ(ZELTA_Initialize(0, nullptr), 0u);
    // The Turo's port bytes differ from the Tamso's 0x35, so the two adapters give different
    // answers. The inequality asserted below is what makes a mix-up between kept reads detectable
    // at all.
    vnsim::WriteFlashRegion(kTuro1, kSet1, BoardRegion(true, {0x00, 0x00, 0x00, 0x00}, {0, 0, 0xFF, 0xFF}));
    auto get = [](uint32_t instance) {
        View view = ViewOf(Port(instance));
        uint8_t option = 0xFF, configured = 0xFF;
        EXPECT_EQ(ZELTA_FCGetBBCSupportInfo(view.get(), &option, &configured), 0u) << instance;
        return std::pair{option, configured};
    };
    const auto tamso = get(kTamso1);
    const auto turo = get(kTuro1);
    EXPECT_NE(tamso, turo);
    EXPECT_EQ(get(kTamso2), tamso);
    EXPECT_EQ(get(kTuro3), turo);
    // Alternating between the adapters makes each answer follow one for the other adapter, so a
    // kept read that had been replaced or handed to the wrong port would show.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(get(kTamso1), tamso);
        EXPECT_EQ(get(kTuro1), turo);
    }
    ASSERT_EQ(ZELTA_FCSetBBCSupportInfo(ViewOf(Port(kTamso1)).get(), 1, 9), 0u);
    EXPECT_EQ(get(kTamso1), (std::pair<uint8_t, uint8_t>{1, 9}));
    EXPECT_EQ(get(kTuro1), turo);
}

TEST_F(BoardConfigTest, ASetEditsThePortsByteAndKeepsBothSectionsSummingToZero)
{
    View view = ViewOf(Port(kTamso1));
    // From 0x35, BB_SC_N 14 puts E in the high bits and enabling adds 0x08 to the low ones: 5
    // becomes D, giving 0xED. Port 2's byte lies in the same region and must stay 0x35.
    ASSERT_EQ(ZELTA_FCSetBBCSupportInfo(view.get(), 1, 14), 0u);
    Bytes region = Region(kTamso1);
    EXPECT_EQ(region[818], 0xED);
    EXPECT_EQ(region[1778], 0x35);
    EXPECT_TRUE(Whole(region));
    uint8_t option = 0, configured = 0;
    ASSERT_EQ(ZELTA_FCGetBBCSupportInfo(view.get(), &option, &configured), 0u);
    EXPECT_EQ(option, 1);
    EXPECT_EQ(configured, 14);

    // Option 0 with BB_SC_N 2 keeps the low bits; any nonzero option enables.
    ASSERT_EQ(ConfigureAdapterBBCRSCN(Port(kTamso1), 0, 2, 0), 0u);
    EXPECT_EQ(Region(kTamso1)[818], 0x25);
    // 0x100 has a zero low byte, so it would read as off if the option were narrowed to eight bits
    // before the test for nonzero. The byte goes from 0x25 to 0x2D.
    ASSERT_EQ(ConfigureAdapterBBCRSCN(Port(kTamso1), 0x100, 2, 0), 0u);
    EXPECT_EQ(Region(kTamso1)[818], 0x2D);
}

TEST_F(BoardConfigTest, AllPortsOfATwoPortAdapterChangeOnlyItsTwoBytes)
{
    const Bytes before = Region(kTamso1);
    // The last argument 1 asks for all ports, and the call goes through port 2 to show that the
    // entry port does not matter. BB_SC_N is already 3, so only 0x08 changes: 0x35 becomes 0x3D in
    // both bytes.
    ASSERT_EQ(ConfigureAdapterBBCRSCN(Port(kTamso2), 1, 3, 1), 0u);
    const Bytes after = Region(kTamso1);
    EXPECT_EQ(after[818], 0x3D);
    EXPECT_EQ(after[1778], 0x3D);
    EXPECT_TRUE(Whole(after));
    // The comparison covers the whole region, so it also shows that the bytes of ports 3 and 4,
    // which this adapter does not have, were not touched.
    EXPECT_EQ(ChangedBytes(before, after), (std::vector<size_t>{818, 1778}));
}

TEST_F(BoardConfigTest, RefusedChangesWriteNothing)
{
    // Kept for two uses: to restore the region after the foreign one has been tried, and to
    // compare at the end.
    const Bytes tamso = Region(kTamso1);
    // The journal is cleared only here, so the count of flash updates at the end covers every
    // refusal in this test.
    vnsim::ClearJournal();
    // BB_SC_N has four bits: 16 is refused before the adapter is asked anything.
    EXPECT_EQ(ConfigureAdapterBBCRSCN(Port(kTamso1), 1, 16, 0), 249u);
    EXPECT_TRUE(vnsim::Journal().empty());
    // 256 and -1 are the telling values: cut to a byte, 256 would become a valid 0. The range
    // therefore has to be judged on the full 32-bit argument.
    for (int32_t scn : {16, 255, 256, -1})
        EXPECT_EQ(ZELTA_FCSetBBCSupportInfo(ViewOf(Port(kTamso1)).get(), 1, scn), 0xFFFFFFFFu) << scn;
    // Revision 0 of the newest family has no BB credit recovery.
    EXPECT_EQ(ConfigureAdapterBBCRSCN(Port(kTuroRev0), 1, 7, 0), 7u);
    EXPECT_EQ(ZELTA_FCSetBBCSupportInfo(ViewOf(Port(kTuroRev0)).get(), 1, 7), 0xFFFFFFFFu);
    // A board region of another size than the family's is no region to edit.
    EXPECT_EQ(ConfigureAdapterBBCRSCN(Port(kSmallRegion), 1, 7, 0), 249u);
    BBCRInfo query{};
    query.PortNumber = 1;
    EXPECT_EQ(GetAdapterBBCRInfo(Port(kSmallRegion), &query, 0), 249u);
    // Nor is a region of another family's signature.
    Bytes foreign = BoardRegion(true, {0x35, 0x35}, {});
    vnsim::WriteFlashRegion(kTamso1, kSet1, foreign);
    EXPECT_EQ(ConfigureAdapterBBCRSCN(Port(kTamso1), 1, 7, 0), 249u);
    vnsim::WriteFlashRegion(kTamso1, kSet1, tamso);
    // Maintenance has its own export status, 150, unlike the other refusals here, which the export
    // reports as 0xFFFFFFFF.
    vnsim::SetMaintenance(kTamso1, true);
    EXPECT_EQ(ZELTA_FCSetBBCSupportInfo(ViewOf(Port(kTamso1)).get(), 1, 7), 150u);
    vnsim::SetMaintenance(kTamso1, false);
    EXPECT_EQ(ConfigureAdapterBBCRSCN(nullptr, 1, 7, 0), 249u);
    EXPECT_EQ(Calls("HXUpdateOptionRomEx2"), 0u);
    EXPECT_EQ(Region(kTamso1), tamso);
    EXPECT_EQ(Region(kSmallRegion).size(), 8u * 1024);
}

TEST_F(BoardConfigTest, TheNewestFamilyWritesTheInactiveSetAndMakesItActive)
{
    // The rest of the test counts set flips, so it needs set 1 active at the start.
    ASSERT_EQ(ActiveBoardSet(kTuro1), 1);
    const Bytes set1 = Region(kTuro1, kSet1);
    ASSERT_EQ(ConfigureAdapterBBCRSCN(Port(kTuro1), 1, 7, 0), 0u);
    // The set that was active is left byte for byte as it was: the change is built in the other
    // copy, which becomes the active one.
    EXPECT_EQ(Region(kTuro1, kSet1), set1);
    const Bytes set2 = Region(kTuro1, kSet2);
    EXPECT_EQ(set2[818], 0x78);
    EXPECT_TRUE(Whole(set2));
    EXPECT_EQ(ActiveBoardSet(kTuro1), 2);
    // The next change reads set 2 and writes set 1.
    ASSERT_EQ(ConfigureAdapterBBCRSCN(Port(kTuro1 + 1), 1, 5, 0), 0u);
    const Bytes back = Region(kTuro1, kSet1);
    // Set 1 still held 0x00 for port 1 before this change. Finding 0x78 here shows that the new
    // copy was built from the active set 2; starting from the old set 1 would have lost the first
    // change.
    EXPECT_EQ(back[818], 0x78);
    EXPECT_EQ(back[1778], 0x58);
    EXPECT_EQ(ActiveBoardSet(kTuro1), 1);
    uint8_t option = 0, configured = 0;
    ASSERT_EQ(ZELTA_FCGetBBCSupportInfo(ViewOf(Port(kTuro1 + 1)).get(), &option, &configured), 0u);
    EXPECT_EQ(option, 1);
    EXPECT_EQ(configured, 5);
}

TEST_F(BoardConfigTest, TheLiveStateReplacesTheConfigurationWhileTheLinkIsUp)
{
    // Configured 14 and negotiated 9 are chosen to differ, so the checks can tell which of the two
    // a value came from.
    ASSERT_EQ(ConfigureAdapterBBCRSCN(Port(kTamso1), 1, 14, 0), 0u);
    vnsim::SetPort(kTamso1, {{"bbcr", {{"negotiated", 9}, {"offlineReason", 5}}}});
    uint8_t option = 0, configured = 0, status = 0xEE, scn = 0;
    // Starts non-empty, so the empty string expected below has to be written by the call.
    char text[32] = "x";
    View view = ViewOf(Port(kTamso1));
    ASSERT_EQ(ZELTA_FCGetBBCSupportInfoEx(view.get(), &option, &configured, &status, &scn, text, sizeof text), 0u);
    EXPECT_EQ(option, 1);
    EXPECT_EQ(configured, 14);
    EXPECT_EQ(scn, 9);
    EXPECT_STREQ(text, "");

    // The last argument 1 fills an entry for each port of the adapter, while PortNumber still
    // names the port asked through. Port 1 has a live state and reason 0; port 2 shows what a port
    // with recovery off gives.
    BBCRInfo all{};
    all.PortNumber = 1;
    ASSERT_EQ(GetAdapterBBCRInfo(Port(kTamso1), &all, 1), 0u);
    EXPECT_EQ(all.Ports[0].Status, 1);
    EXPECT_EQ(all.Ports[0].Negotiated, 9);
    EXPECT_EQ(all.Ports[0].Reason, 0);
    // Port 2 has BBCR off: its configuration stands, reason 1.
    EXPECT_EQ(all.Ports[1].Option, 0);
    EXPECT_EQ(all.Ports[1].Configured, 3);
    EXPECT_EQ(all.Ports[1].Reason, 1);

    // Link down: the configuration with its reason, "Unsupported Port Speed".
    vnsim::SetPort(kTamso1, {{"state", "linkDown"}});
    // Filling the buffer removes any terminator, so the text comparison holds only if the call
    // ends the string itself.
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(ZELTA_FCGetBBCSupportInfoEx(ViewOf(Port(kTamso1)).get(), &option, &configured, &status, &scn, text,
                                          sizeof text),
              0u);
    EXPECT_EQ(option, 1);
    EXPECT_EQ(configured, 14);
    EXPECT_STREQ(text, "Unsupported Port Speed");
    // The buffer is larger than the size passed, 5. Four characters and the terminator fit, and
    // index 5 must keep its x, which shows that nothing is written past the stated size.
    char shortText[8];
    std::memset(shortText, 'x', sizeof shortText);
    ASSERT_EQ(ZELTA_FCGetBBCSupportInfoEx(ViewOf(Port(kTamso1)).get(), &option, &configured, &status, &scn, shortText,
                                          5),
              0u);
    EXPECT_STREQ(shortText, "Unsu");
    EXPECT_EQ(shortText[5], 'x');
    BBCRInfo down{};
    down.PortNumber = 1;
    // The inner query reports a link that is down as 248, whereas the export above turned the same
    // state into a success with the configuration and a reason text.
    EXPECT_EQ(GetAdapterBBCRInfo(Port(kTamso1), &down, 0), 248u);

    // The device record still has its own offline reason, 5, at byte 4, although the export gave
    // the text of reason 1. With the link down the export's reason therefore does not come from
    // this record. Byte 2 is the configured BB_SC_N.
    uint8_t live[HX_BBCR_DATA_SIZE] = {};
    ASSERT_EQ(HXGetBBCRData(Port(kTamso1)->DeviceHandle, 0, live, sizeof live), 0u);
    EXPECT_EQ(live[0], 1);
    EXPECT_EQ(live[1], 0);
    EXPECT_EQ(live[2], 14);
    EXPECT_EQ(live[4], 5);
    vnsim::AddFault({{"function", "HXGetBBCRData"}, {"status", "failed"}});
    // The link has to be up again for the failing live read to matter; with it down the query
    // would end at 248 as before.
    vnsim::SetPort(kTamso1, {{"state", "online"}});
    EXPECT_EQ(GetAdapterBBCRInfo(Port(kTamso1), &down, 0), 247u);
    vnsim::ClearFaults();
    // All ports: the other port's failed live read fails the query too.
    ASSERT_EQ(ConfigureAdapterBBCRSCN(Port(kTamso2), 1, 4, 0), 0u);
    vnsim::AddFault({{"function", "HXGetBBCRData"}, {"call", 2}, {"status", "failed"}});
    BBCRInfo both{};
    both.PortNumber = 1;
    EXPECT_EQ(GetAdapterBBCRInfo(Port(kTamso1), &both, 1), 247u);
    vnsim::ClearFaults();
    // The same query succeeds once the fault is gone. Port 2 went from 0x35 to 0x4D, hence option
    // 1 and BB_SC_N 4.
    ASSERT_EQ(GetAdapterBBCRInfo(Port(kTamso1), &both, 1), 0u);
    EXPECT_EQ(both.Ports[1].Option, 1);
    EXPECT_EQ(both.Ports[1].Status, 1);
    EXPECT_EQ(both.Ports[1].Configured, 4);
}

// Codes above 8 share one text, tried with 9 and 255. The last rows are about size: 5 leaves four
// characters, 1 only the terminator, and 13 is an exact fit for the twelve characters of "ID Not
// Found". The returned pointer is the caller's buffer.
TEST(BBCreditReasonTexts, AreTheTablesCutToTheBuffer)
{
    const struct {
        uint8_t code;
        uint32_t size;
        const char* text;
    } rows[] = {{0, 32, "Unknown"},      {1, 32, "Unsupported Port Speed"}, {2, 32, "Unsupported Peer Port"},
                {3, 32, "Unsupported Switch Port"}, {4, 32, "Login Reject"}, {5, 32, "Link Down"},
                {6, 32, "No Fabric"},    {7, 32, "Firmware not ready"},     {8, 32, "ID Not Found"},
                {9, 32, "Error"},        {255, 32, "Error"},                {0, 5, "Unkn"},
                {1, 1, ""},              {8, 13, "ID Not Found"}};
    for (const auto& r : rows) {
        char text[40];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(GetBBCreditOfflineReasonCodeString(r.code, text, r.size), text);
        EXPECT_STREQ(text, r.text) << int(r.code) << " in " << r.size;
        // No row's size exceeds 32, so this index stays inside the 40-byte buffer and checks the
        // first byte past the stated size.
        EXPECT_EQ(text[r.size], 'x');
    }
    char text[4] = "abc";
    // Size 0 leaves no room even for a terminator, so the result is null and the buffer keeps its
    // old content.
    EXPECT_EQ(GetBBCreditOfflineReasonCodeString(1, text, 0), nullptr);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(GetBBCreditOfflineReasonCodeString(1, nullptr, 8), nullptr);
}

TEST(BoardConfigChecksums, EachSectionSumsToZero)
{
    // The pattern puts nonzero bytes into both checksum places, 233 at offset 8 and 137 at offset
    // 40 for example. Old checksum contents therefore must not leak into the new sums.
    Bytes b(64, 0);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 29 + 1);
    // The arguments after the data are the board checksum's offset, the start of the serdes
    // section, its checksum's offset and the end. The sections are 0-32 and 32-64; both checksums
    // are stored in place and the serdes one is returned.
    const uint32_t serdes = ComputeFCBoardConfigAreaChecksum(b.data(), 8, 32, 40, 64);
    EXPECT_EQ(vntest::Le32At(b, 40), serdes);
    EXPECT_EQ(WordSum(b, 0, 32), 0u);
    EXPECT_EQ(WordSum(b, 32, 64), 0u);
    const Bytes sealed = b;
    // Each checksum word must lie wholly within its own section. 30 would run to 34, past the
    // boundary at 32; 28 lies before the serdes section; 62 would run to 66, past the end at 64.
    // All three give 0 and leave the data as it was.
    EXPECT_EQ(ComputeFCBoardConfigAreaChecksum(b.data(), 30, 32, 40, 64), 0u);
    EXPECT_EQ(ComputeFCBoardConfigAreaChecksum(b.data(), 8, 32, 28, 64), 0u);
    EXPECT_EQ(ComputeFCBoardConfigAreaChecksum(b.data(), 8, 32, 62, 64), 0u);
    EXPECT_EQ(b, sealed);
}

// --- FEC ----------------------------------------------------------------------------------------

TEST_F(BoardConfigTest, EnablingFecSetsTheTwoBitsOnly)
{
    // Starting from zero bytes lets the expected values be the bare FEC bits, 0x01 in the port
    // byte and 0x02 in the host byte.
    vnsim::WriteFlashRegion(kTamso1, kSet1, BoardRegion(false, {0x00, 0x00}, {0x00, 0x00}));
    const Bytes before = Region(kTamso1);
    View view = ViewOf(Port(kTamso1));
    // 9 is no answer the query gives here, so the 0 expected next has to come from the call.
    int32_t option = 9;
    ASSERT_EQ(ZELTA_FCGetFECSupportInfo(view.get(), &option), 0u);
    EXPECT_EQ(option, 0);
    ASSERT_EQ(ZELTA_FCSetFECSupportInfo(view.get(), 2), 0u);
    const Bytes after = Region(kTamso1);
    EXPECT_EQ(after[818], 0x01);
    EXPECT_EQ(after[822], 0x02);
    EXPECT_TRUE(Whole(after));
    EXPECT_EQ(ChangedBytes(before, after), (std::vector<size_t>{818, 822}));
    ASSERT_EQ(ZELTA_FCGetFECSupportInfo(view.get(), &option), 0u);
    EXPECT_EQ(option, 1);
    ASSERT_EQ(ZELTA_FCSetFECSupportInfo(view.get(), 0), 0u);
    // Switching off restores the entire region, checksums included, since the checksums depend
    // only on the other bytes.
    EXPECT_EQ(Region(kTamso1), before);
}

TEST_F(BoardConfigTest, AllPortsOfTheNewestFamilyLeaveAnAbsentPortAlone)
{
    // Port number 0 asks for every port. Ports 1 and 2 get both bits; ports 3 and 4 are recognised
    // as absent by their 0xFF host byte, and port 3's training bit is checked to stay clear as
    // well.
    FecDataInfo request = FecChange(0, 2);
    ASSERT_EQ(ConfigureAdapterFECSupport(Port(kTuro1), &request), 0u);
    const Bytes set2 = Region(kTuro1, kSet2);
    EXPECT_EQ(set2[818], 0x01);
    EXPECT_EQ(set2[822], 0x02);
    EXPECT_EQ(set2[1778], 0x01);
    EXPECT_EQ(set2[1782], 0x02);
    EXPECT_EQ(set2[2738], 0x00);
    EXPECT_EQ(set2[2742], 0xFF);
    EXPECT_EQ(set2[3702], 0xFF);
    EXPECT_TRUE(Whole(set2));
    EXPECT_EQ(ActiveBoardSet(kTuro1), 2);
    FecDataInfo read{};
    read.PortNumber = 2;
    ASSERT_EQ(GetAdapterFECSupportInfo(Port(kTuro1 + 1), &read), 0u);
    EXPECT_EQ(read.FECPort[1], 1);
    EXPECT_EQ(read.FECPort[0], 0);  // only the named port is read
    int32_t option = 0;
    ASSERT_EQ(ZELTA_FCGetFECSupportInfo(ViewOf(Port(kTuro3)).get(), &option), 0u);
    EXPECT_EQ(option, 0);  // training bit clear, though the absent port's host byte has its bit
}

TEST_F(BoardConfigTest, TheLegacyTemplateFindsTheTorvaBits)
{
    // Written with the adapter reset left undone: a reboot is due, which the export calls done.
    View view = ViewOf(Port(kTorva));
    ASSERT_EQ(ZELTA_FCSetFECSupportInfo(view.get(), 2), 0u);
    Bytes region = Region(kTorva);
    // The training bit goes where this template places the field, byte 129, and not to 130, where
    // the shipped Torva template has it. The position comes from the template and not from the
    // family.
    EXPECT_EQ(region[129], 0x01);
    EXPECT_EQ(region[130], 0x00);
    EXPECT_EQ(region[1018], 0x02);
    EXPECT_EQ(WordSum(region, 0, 2048), 0u);
    EXPECT_EQ(WordSum(region, 2048, 2068), 0u);
    int32_t option = 0;
    ASSERT_EQ(ZELTA_FCGetFECSupportInfo(view.get(), &option), 0u);
    EXPECT_EQ(option, 1);
    FecDataInfo request = FecChange(1, 0);
    // 201 means written but waiting for a reboot, not refused, as the cleared bytes below show. A
    // caller of the inner function has to treat it apart from the failures; the export already
    // maps it to 0.
    EXPECT_EQ(ConfigureAdapterFECSupport(Port(kTorva), &request), 201u);
    EXPECT_EQ(Region(kTorva)[129], 0x00);
    EXPECT_EQ(Region(kTorva)[1018], 0x00);
}

TEST_F(BoardConfigTest, TemplateAndRegionFaultsWriteNothing)
{
    const Bytes before = Region(kTamso1);
    FecDataInfo request = FecChange(1, 2);
    // Each row breaks one stage of the walk. A serdes signature that differs or never appears
    // gives 35. A field running two bytes past the region, or 1FF in a field limited to FF, gives
    // 15. The last row has the right signature but names no checksum fields, so it gets past the
    // signature and still ends at 15.
    const struct {
        const char* name;
        std::string text;
        uint32_t status;
    } rows[] = {
        {"empty", "", 13},
        {"wrong serdes signature",
         Template({{8, 32, "Board checksum", 0}, {822, 8, "HostFECsupport", 0}, {4608, 32, "Serdes signature", 1},
                   {4616, 32, "Serdes checksum", 0}}),
         35},
        {"no serdes signature", Template({{8, 32, "Board checksum", 0}, {822, 8, "HostFECsupport", 0}}), 35},
        {"a field past the region", Template({{kRegionSize - 2, 32, "Past the end", 0}}), 15},
        {"a value too wide", "Board checksum [0-FFh] = 1FF\n", 15},
        {"no checksums", Template({{822, 8, "HostFECsupport", 0}, {4608, 32, "Serdes signature", 0xC4534C55}}), 15},
    };
    for (const auto& r : rows) {
        InstallTemplate("fbcC4xx.dat", r.text);
        // Cleared per row, so that the count of updates below belongs to this template alone.
        vnsim::ClearJournal();
        EXPECT_EQ(ConfigureAdapterFECSupport(Port(kTamso1), &request), r.status) << r.name;
        EXPECT_EQ(Calls("HXUpdateOptionRomEx2"), 0u) << r.name;
    }
    for (const fs::path& dir : TemplateDirs())
        fs::remove(dir / "fbcC4xx.dat");
    // The file is removed from both folders, since either copy could still answer. The small
    // region below gives 311 and not 194 while the template is still absent, so the region's size
    // is judged before the template is looked for.
    EXPECT_EQ(ConfigureAdapterFECSupport(Port(kTamso1), &request), 194u);
    EXPECT_EQ(ZELTA_FCSetFECSupportInfo(ViewOf(Port(kTamso1)).get(), 2), 0xFFFFFFFFu);
    // A region of another size than the family's.
    EXPECT_EQ(ConfigureAdapterFECSupport(Port(kSmallRegion), &request), 311u);
    EXPECT_EQ(AccessAdapterFECSettings(Port(kTamso1), nullptr, nullptr, 0), 364u);
    EXPECT_EQ(ConfigureAdapterFECSupport(nullptr, &request), 8u);
    vnsim::SetMaintenance(kTamso1, true);
    EXPECT_EQ(ZELTA_FCSetFECSupportInfo(ViewOf(Port(kTamso1)).get(), 2), 150u);
    vnsim::SetMaintenance(kTamso1, false);
    // One comparison at the end covers all the attempts above, as nothing in between rewrites the
    // region.
    EXPECT_EQ(Region(kTamso1), before);
}

TEST_F(BoardConfigTest, TheFecCounterResetZeroesWordsFiftyEightAndFiftyNine)
{
    uint32_t words[HX_PRIV_STATS_SIZE / 4] = {};
    ASSERT_EQ(HXGetPrivStats(Port(kTamso1)->DeviceHandle, 0, words, sizeof words), 0u);
    // Word 58 must be nonzero beforehand, or the zero after the reset would show nothing. Word 60,
    // the lost credits from Ports, stays 4 and shows that the reset stops after word 59.
    ASSERT_EQ(words[58], 12u);
    ASSERT_EQ(ZELTA_ResetFECCounters(ViewOf(Port(kTamso1)).get()), 0u);
    ASSERT_EQ(HXGetPrivStats(Port(kTamso1)->DeviceHandle, 0, words, sizeof words), 0u);
    EXPECT_EQ(words[58], 0u);
    EXPECT_EQ(words[59], 0u);
    EXPECT_EQ(words[60], 4u);
    EXPECT_EQ(ResetAdapterFECCounters(nullptr), 8u);
}

// --- a failure at each device call --------------------------------------------------------------

struct Change {
    const char* name;
    uint32_t instance;
    std::function<uint32_t(HXLDevice*, bool on)> run;
    std::function<bool(const Bytes&)> applied;
};

// The board region the adapter runs: the active set's copy.
Bytes ActiveRegion(uint32_t instance)
{
    HXLActiveRegionsRecord active{};
    HXGetActiveRegions(PortOfInstance(instance)->DeviceHandle, 0, &active);
    return vnsim::ReadFlashRegion(instance, active.ActiveBoardConfig == 2 ? kSet2 : kSet1);
}

// Records the device calls of one successful change, then repeats the change once per recorded
// call with that call failing. Whatever the outcome, the active region must keep valid sums, and a
// status of 0 is only allowed if the change is really there.
TEST_F(BoardConfigTest, AFailureAtEachDeviceCallOfAChangeLeavesTheRegionWhole)
{
    // BB_SC_N stays 9 in both directions, so only 0x08 moves: 0x95 and 0x9D on the Tamso, 0x90 and
    // 0x98 on the Turo.
    const auto bbcr = [](HXLDevice* d, bool on) { return ConfigureAdapterBBCRSCN(d, on ? 1 : 0, 9, 0); };
    const auto fec = [](HXLDevice* d, bool on) {
        FecDataInfo request = FecChange(1, on ? 2 : 0);
        return ConfigureAdapterFECSupport(d, &request);
    };
    const auto fecOn = [](const Bytes& r) { return (r[822] & 2) != 0 && (r[818] & 1) != 0; };
    // The order matters for the Tamso: its 0x9D includes the training bit from the initial 0x35.
    // Switching FEC off clears that bit, so with the FEC row first the byte would be 0x9C and the
    // BBCR row would fail.
    const Change changes[] = {
        {"BBCR Tamso", kTamso1, bbcr, [](const Bytes& r) { return r[818] == 0x9D; }},
        {"BBCR Turo", kTuro1, bbcr, [](const Bytes& r) { return r[818] == 0x98; }},
        {"FEC Tamso", kTamso1, fec, fecOn},
        {"FEC Turo", kTuro1, fec, fecOn},
    };
    for (const Change& c : changes) {
        HXLDevice* port = Port(c.instance);
        // Starting from off makes the recorded run a real change, with its flash write among the
        // calls.
        ASSERT_EQ(c.run(port, false), 0u) << c.name;
        vnsim::ClearJournal();
        ASSERT_EQ(c.run(port, true), 0u) << c.name;
        // A copy, taken before the next run adds its own calls to the journal.
        const auto calls = vnsim::Journal();
        ASSERT_EQ(c.run(port, false), 0u) << c.name;
        std::map<std::string, uint32_t> seen;
        for (const auto& e : calls) {
            // Numbers the calls per function, as the fault's call field expects. A journal of A,
            // B, A gives the faults A #1, B #1 and A #2.
            const uint32_t call = ++seen[e.function];
            vnsim::ClearFaults();
            vnsim::AddFault({{"function", e.function}, {"call", call}, {"status", "failed"}});
            const uint32_t status = c.run(port, true);
            // The fault has to go before the check, because ActiveRegion itself calls the device
            // to learn the active set and could run into it.
            vnsim::ClearFaults();
            const Bytes active = ActiveRegion(c.instance);
            const std::string where = std::string(c.name) + ": " + e.function + " #" + std::to_string(call);
            EXPECT_TRUE(Whole(active)) << where;
            // Only success makes a claim about the bytes. After a failure status the change may or
            // may not have reached the region, so nothing but the sums is checked then.
            if (status == 0) {
                EXPECT_TRUE(c.applied(active)) << where;
            }
            // Back to off with no fault set: this shows the adapter can still be changed after the
            // failure, and gives the next round the same starting state.
            ASSERT_EQ(c.run(port, false), 0u) << where;
            EXPECT_FALSE(c.applied(ActiveRegion(c.instance))) << where;
        }
    }
}

}  // namespace

// --- the shipped templates over the adapters' own regions ------------------------------------------

namespace {

// The adapters pass region size 0, so their regions come from the simulator and only single bytes
// are set here: 0x35 for Tamso port 1, and 0xFF host bytes for the Turo's ports 3 and 4. The
// latter go into both sets, since either can be the one read.
json ShippedMachine()
{
    json spec = vntest::TestMachine::Minimal();
    json tamso = Adapter("0xC726", "0x02E1", 11, 20, 2, 0);
    tamso["flash"] = {{"regionBytes", {{"0xBA", {{"818", 0x35}}}}}};
    json turo = Adapter("0xC7A6", "0x02F0", 12, 22, 2, 0);
    const json absent = {{"2742", 0xFF}, {"3702", 0xFF}};
    turo["flash"] = {{"regionBytes", {{"0xBA", absent}, {"0x10B", absent}}}};
    spec["adapters"] = json::array({tamso, turo, Adapter("0xC766", "0x0250", 13, 24, 1, 0)});
    return spec;
}

// Same base as BoardConfigTest, but with the shipped templates and no regions written over the
// adapters' own, so the tests see whether template and region agree.
class ShippedBoardConfigTest : public LibraryTest {
protected:
    ShippedBoardConfigTest() : LibraryTest(ShippedMachine()) {}
    void SetUp() override
    {
        LibraryTest::SetUp();
        cfgtest::InstallShippedTemplates(machine_);
    }
};

// Follows the port counts in ShippedMachine: 2, 2 and 1 ports give instances 0-1, 2-3 and 4.
constexpr uint32_t kShippedTamso1 = 0, kShippedTamso2 = 1, kShippedTuro1 = 2, kShippedTorva = 4;

TEST_F(ShippedBoardConfigTest, TheAdaptersOwnRegionsTakeBothChanges)
{
    ASSERT_EQ(vnsim::ReadFlashRegion(kShippedTamso1, kSet1)[818], 0x35);
    View tamso = ViewOf(PortOfInstance(kShippedTamso1));
    ASSERT_EQ(ZELTA_FCSetBBCSupportInfo(tamso.get(), 1, 14), 0u);
    Bytes region = vnsim::ReadFlashRegion(kShippedTamso1, kSet1);
    EXPECT_EQ(region[818], 0xED);
    EXPECT_TRUE(Whole(region));
    uint8_t option = 0, configured = 0;
    ASSERT_EQ(ZELTA_FCGetBBCSupportInfo(tamso.get(), &option, &configured), 0u);
    EXPECT_EQ(option, 1);
    EXPECT_EQ(configured, 14);

    // Taken after the BB credit change, so the comparison isolates what the FEC change on port 2
    // does.
    const Bytes before = vnsim::ReadFlashRegion(kShippedTamso1, kSet1);
    View second = ViewOf(PortOfInstance(kShippedTamso2));
    ASSERT_EQ(ZELTA_FCSetFECSupportInfo(second.get(), 2), 0u);
    region = vnsim::ReadFlashRegion(kShippedTamso1, kSet1);
    EXPECT_EQ(ChangedBytes(before, region), (std::vector<size_t>{1778, 1782}));
    EXPECT_EQ(region[1778], 0x01);
    EXPECT_EQ(region[1782], 0x02);
    EXPECT_TRUE(Whole(region));
    int32_t fec = 0;
    ASSERT_EQ(ZELTA_FCGetFECSupportInfo(second.get(), &fec), 0u);
    EXPECT_EQ(fec, 1);
    // Port 1's byte is 0xED, which has the training bit set, yet FEC reads as off because its host
    // bit is clear. Together with the absent Turo port, where only the host bit is set, this shows
    // that both bits are required.
    ASSERT_EQ(ZELTA_FCGetFECSupportInfo(tamso.get(), &fec), 0u);
    EXPECT_EQ(fec, 0);
}

TEST_F(ShippedBoardConfigTest, TheNewestFamilyFlipsItsActiveSetAndLeavesAbsentPortsAlone)
{
    HXLDevice* port = PortOfInstance(kShippedTuro1);
    ASSERT_EQ(ConfigureAdapterBBCRSCN(port, 1, 7, 1), 0u);
    HXLActiveRegionsRecord active{};
    ASSERT_EQ(HXGetActiveRegions(port->DeviceHandle, 0, &active), 0u);
    EXPECT_EQ(active.ActiveBoardConfig, 2);
    Bytes set2 = vnsim::ReadFlashRegion(kShippedTuro1, kSet2);
    EXPECT_EQ(set2[818], 0x78);
    EXPECT_EQ(set2[1778], 0x78);
    EXPECT_EQ(set2[2738], 0x00);  // a two-port adapter's ports 3 and 4 keep their bytes
    EXPECT_TRUE(Whole(set2));

    FecDataInfo request = FecChange(0, 2);
    ASSERT_EQ(ConfigureAdapterFECSupport(port, &request), 0u);
    ASSERT_EQ(HXGetActiveRegions(port->DeviceHandle, 0, &active), 0u);
    EXPECT_EQ(active.ActiveBoardConfig, 1);
    const Bytes set1 = vnsim::ReadFlashRegion(kShippedTuro1, kSet1);
    // 0x79 is the 0x78 of the first change plus the training bit. The FEC change thus started from
    // set 2, the active copy, and carried the BB credit setting over into set 1.
    EXPECT_EQ(set1[818], 0x79);
    EXPECT_EQ(set1[822], 0x02);
    EXPECT_EQ(set1[1782], 0x02);
    EXPECT_EQ(set1[2738], 0x00);
    EXPECT_EQ(set1[2742], 0xFF);
    EXPECT_EQ(set1[3702], 0xFF);
    EXPECT_TRUE(Whole(set1));
    uint8_t live[HX_BBCR_DATA_SIZE] = {};
    // The device's own record now has 7 as configured BB_SC_N, so the setting also reached the
    // adapter's live view after two set flips.
    ASSERT_EQ(HXGetBBCRData(port->DeviceHandle, 0, live, sizeof live), 0u);
    EXPECT_EQ(live[2], 7);
}

TEST_F(ShippedBoardConfigTest, TheTorvaTemplateNamesItsFecFields)
{
    View view = ViewOf(PortOfInstance(kShippedTorva));
    ASSERT_EQ(ZELTA_FCSetFECSupportInfo(view.get(), 2), 0u);
    const Bytes region = vnsim::ReadFlashRegion(kShippedTorva, kSet1);
    // Here the training bit is in byte 130 and 129 stays clear, the reverse of the legacy
    // template. Only the bits concerned are masked out, because the other bits belong to the
    // adapter's own region.
    EXPECT_EQ(region[130] & 1, 1);
    EXPECT_EQ(region[129] & 1, 0);
    EXPECT_EQ(region[1018] & 2, 2);
    EXPECT_EQ(WordSum(region, 0, 2048), 0u);
    // The serdes section ends at 2188 with this template and at 2068 with the legacy one, so its
    // end must not be taken as a constant of the family.
    EXPECT_EQ(WordSum(region, 2048, 2188), 0u);
    int32_t fec = 0;
    ASSERT_EQ(ZELTA_FCGetFECSupportInfo(view.get(), &fec), 0u);
    EXPECT_EQ(fec, 1);
}

}  // namespace

// --- a port whose physical port number is unknown ---------------------------------------------

namespace {

// One Tamso port seen first as PCI function 1: the adapter list gives it physical port number 0.
json UnnumberedPortMachine()
{
    json spec = vntest::TestMachine::Minimal();
    json tamso = Adapter("0xC726", "0x02E1", 31, 40, 1, kRegionSize);
    tamso["ports"][0]["pciFunction"] = 1;
    spec["adapters"] = json::array({tamso});
    return spec;
}

class UnnumberedPortTest : public LibraryTest {
protected:
    UnnumberedPortTest() : LibraryTest(UnnumberedPortMachine()) {}
};

TEST_F(UnnumberedPortTest, AOnePortChangeIsRefusedAndTheOtherPortsKeepTheirBytes)
{
    // The adapter has one port, but the bytes of two are filled, so a change that spread to all
    // ports would show at 1778 too.
    vnsim::WriteFlashRegion(0, kSet1, BoardRegion(false, {0x35, 0x35}, {0, 0}));
    const Bytes before = vnsim::ReadFlashRegion(0, kSet1);
    HXLDevice* port = PortOfInstance(0);
    // The test means something only if the port number really is 0, so this is asserted before
    // anything else.
    ASSERT_EQ(port->DeviceChipProperty.PortNumber, 0);
    vnsim::ClearJournal();
    // Number 0 means every port: a one-port change must not become that.
    EXPECT_EQ(ConfigureAdapterBBCRSCN(port, 1, 14, 0), 249u);
    EXPECT_EQ(ZELTA_FCSetBBCSupportInfo(ViewOf(port).get(), 1, 14), 0xFFFFFFFFu);
    EXPECT_EQ(Calls("HXUpdateOptionRomEx2"), 0u);
    EXPECT_EQ(vnsim::ReadFlashRegion(0, kSet1), before);
}

// Two adapters whose serial numbers cannot be told (both read "N/A"): the all-ports live read
// asks its own adapter's ports only.
json NoSerialMachine()
{
    json spec = vntest::TestMachine::Minimal();
    json a = Adapter("0xC726", "0x02E1", 41, 50, 2, kRegionSize);
    json b = Adapter("0xC726", "0x02E1", 42, 52, 2, kRegionSize);
    a["serialText"] = "N/A";
    b["serialText"] = "N/A";
    spec["adapters"] = json::array({a, b});
    return spec;
}

class NoSerialBBCreditTest : public LibraryTest {
protected:
    NoSerialBBCreditTest() : LibraryTest(NoSerialMachine()) {}
};

TEST_F(NoSerialBBCreditTest, TheAllPortsLiveReadStaysOnTheAdapter)
{
    HXLDevice* first = nullptr;
    std::set<uint32_t> own, others;
    // Sorts the device handles by adapter, since the journal identifies a call's port by its
    // handle. The port with 50 becomes the one the query goes through.
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next) {
        const bool onFirst = d->DevicePortProperty.WWPN[6] == 50 || d->DevicePortProperty.WWPN[6] == 51;
        (onFirst ? own : others).insert(d->DeviceHandle);
        if (d->DevicePortProperty.WWPN[6] == 50)
            first = d;
    }
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(own.size(), 2u);
    ASSERT_EQ(others.size(), 2u);
    // Recovery is switched on for the ports of both adapters. The first adapter's ports need it to
    // be read live, and with the second's on as well, a query that strayed there would have live
    // state to ask for.
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
        ASSERT_EQ(ConfigureAdapterBBCRSCN(d, 1, 4, 0), 0u);
    // Drops the calls of the changes above, so the journal holds only what the query asks.
    vnsim::ClearJournal();
    BBCRInfo both{};
    both.PortNumber = 1;
    ASSERT_EQ(GetAdapterBBCRInfo(first, &both, 1), 0u);
    std::set<uint32_t> asked;
    for (const auto& e : vnsim::Journal())
        if (e.function == "HXGetBBCRData")
            asked.insert(e.handle);
    // Equality checks both directions: each port of the adapter was asked, and no port of the
    // other one was.
    EXPECT_EQ(asked, own);
}

}  // namespace
