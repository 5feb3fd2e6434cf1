// The personality of the Torva functions through the exports and in process: the feature mask,
// the feature configuration area and its checksum, the exclusivity mask; and the raw buffer file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../../FCHelper/tests/operations_fixture.hpp"
#include "config/ConfigServices.h"
#include "config/DumpToFile.h"
#include "CoreLog.h"

namespace {

using namespace optest;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// One port each: 0 Torva FC whose mask lets the personality change, 1 Torva FC whose mask does
// not (bit 22 only), 2 Tamso, 3 Torva FC whose user may not change it.
constexpr uint32_t kChangeable = 0, kFixed = 1, kTamso = 2, kNoUserChange = 3;

json Machine()
{
    json spec = MachineWith({OnePortAdapter("0xC766", 0x0250, 1), OnePortAdapter("0xC766", 0x0250, 2),
                             OnePortAdapter("0xC726", 0x02E1, 3), OnePortAdapter("0xC766", 0x0250, 4)});
    spec["adapters"][0]["personality"] = {{"mask", "0x00800000"}, {"control", "0x10"}};
    spec["adapters"][1]["personality"] = {{"mask", "0x00400000"}, {"control", "0x10"}};
    spec["adapters"][3]["personality"] = {{"exclusivity", 0}};
    return spec;
}

uint32_t Le32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint32_t WordSum(const Bytes& area)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < 256; i += 4)
        sum += Le32(area, i);
    return sum;
}

class PersonalityTest : public LibraryTest {
protected:
    PersonalityTest() : LibraryTest(Machine()) {}
    static HXLDevice* Port(uint32_t instance) { return PortOfInstance(instance); }
    static Bytes Area(uint32_t instance) { return vnsim::ReadFlashRegion(instance, 0xA6); }
};

TEST_F(PersonalityTest, ChangesEditTheControlWordAndKeepTheAreaSummingToZero)
{
    View view = ViewOf(Port(kChangeable));
    uint8_t type = 0;
    ASSERT_EQ(ZELTA_GetPersonalityType(view.get(), &type), 0u);
    EXPECT_EQ(type, 0x10);
    const struct Step {
        int32_t request;
        uint32_t control;
    } steps[] = {{1, 0x11}, {0, 0x10}, {4, 0x11}, {0, 0x10}, {3, 0x10}, {2, 0x10}};
    for (const Step& s : steps) {
        ASSERT_EQ(ZELTA_ChangePersonalityType(view.get(), s.request), 0u) << s.request;
        const Bytes area = Area(kChangeable);
        EXPECT_EQ(Le32(area, 4), s.control) << s.request;
        EXPECT_EQ(WordSum(area), 0u) << s.request;
        ASSERT_EQ(ZELTA_GetPersonalityType(view.get(), &type), 0u);
        EXPECT_EQ(type, s.control & 0xFF);
    }
    uint8_t mask = 0;
    EXPECT_EQ(GetAdapterFeatureMask(Port(kChangeable), &mask), 0u);
    EXPECT_EQ(mask, 2);
}

TEST_F(PersonalityTest, RefusalsWriteNothing)
{
    const Bytes before = Area(kFixed);
    vnsim::ClearJournal();
    EXPECT_EQ(SetAdapterFeatureConfigArea(Port(kFixed), 1), 800u);
    EXPECT_EQ(ZELTA_ChangePersonalityType(ViewOf(Port(kFixed)).get(), 1), 800u);
    EXPECT_EQ(Calls("HXUpdateOptionRomEx2"), 0u);
    EXPECT_EQ(Area(kFixed), before);
    uint8_t mask = 9;
    EXPECT_EQ(GetAdapterFeatureMask(Port(kFixed), &mask), 0u);
    EXPECT_EQ(mask, 1);

    uint8_t type = 7;
    EXPECT_EQ(ZELTA_GetPersonalityType(ViewOf(Port(kTamso)).get(), &type), 121u);
    EXPECT_EQ(ZELTA_ChangePersonalityType(ViewOf(Port(kTamso)).get(), 1), 121u);
    EXPECT_EQ(type, 7);
    EXPECT_EQ(CheckTorvaPersonalityChangeOption(Port(kTamso)), 0);

    vnsim::SetMaintenance(kChangeable, true);
    EXPECT_EQ(ZELTA_ChangePersonalityType(ViewOf(Port(kChangeable)).get(), 1), 150u);
    vnsim::SetMaintenance(kChangeable, false);
    EXPECT_EQ(SetAdapterFeatureConfigArea(nullptr, 1), 8u);
    EXPECT_EQ(Calls("HXUpdateOptionRomEx2"), 0u);
}

TEST_F(PersonalityTest, TheUserChangeOptionIsBitFourOfTheExclusivityByte)
{
    EXPECT_EQ(ZELTA_CheckTorvaPersonalityChangeOption(ViewOf(Port(kChangeable)).get()), 1);
    EXPECT_EQ(ZELTA_CheckTorvaPersonalityChangeOption(ViewOf(Port(kNoUserChange)).get()), 0);
    vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"status", "failed"}});
    EXPECT_EQ(CheckTorvaPersonalityChangeOption(Port(kChangeable)), 0);
    uint8_t option = 5;
    EXPECT_NE(GetTorvaAdapterFeatureExclusivityMask(Port(kChangeable), &option), 0u);
    EXPECT_EQ(option, 5);
    vnsim::ClearFaults();
}

TEST_F(PersonalityTest, TheChecksumSumsPairsOfWords)
{
    Bytes area(256, 0);
    for (size_t i = 0; i < 252; ++i)
        area[i] = static_cast<uint8_t>(i * 13 + 1);
    area[252] = 0xEE;
    const uint32_t checksum = ComputeFeatureConfigAreaChecksum(area.data(), 255, 252);
    EXPECT_EQ(Le32(area, 252), checksum);
    EXPECT_EQ(WordSum(area), 0u);
    // Twelve bytes: one pair, then one further word.
    Bytes small = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 9, 9, 9, 9};
    EXPECT_EQ(ComputeFeatureConfigAreaChecksum(small.data(), 12, 12), 0u - 6u);
}

TEST_F(PersonalityTest, AFailureAtEachDeviceCallOfTheChangeLeavesTheAreaWhole)
{
    HXLDevice* port = Port(kChangeable);
    vnsim::ClearJournal();
    ASSERT_EQ(SetAdapterFeatureConfigArea(port, 1), 0u);
    const auto calls = vnsim::Journal();
    ASSERT_EQ(SetAdapterFeatureConfigArea(port, 0), 0u);
    std::map<std::string, uint32_t> seen;
    for (const auto& e : calls) {
        const uint32_t call = ++seen[e.function];
        vnsim::ClearFaults();
        vnsim::AddFault({{"function", e.function}, {"call", call}, {"status", "failed"}});
        const uint32_t status = SetAdapterFeatureConfigArea(port, 1);
        vnsim::ClearFaults();
        const Bytes area = Area(kChangeable);
        EXPECT_EQ(WordSum(area), 0u) << e.function << " #" << call;
        EXPECT_EQ(Le32(area, 4), status == 0 ? 0x11u : 0x10u) << e.function << " #" << call << ": " << status;
        ASSERT_EQ(SetAdapterFeatureConfigArea(port, 0), 0u);
    }
}

// --- the raw buffer file ---------------------------------------------------------------------------

Bytes ReadAll(const fs::path& path) { return ReadFileBytes(path); }

// Regions listed shorter than the bytes the routines use are refused, nothing read past them and
// nothing written: one Torva port per short region (the area, the mask, the exclusivity mask).
class ShortFeatureRegions : public LibraryTest {
protected:
    ShortFeatureRegions() : LibraryTest(Spec()) {}
    static json Spec()
    {
        json spec = MachineWith({OnePortAdapter("0xC766", 0x0250, 1), OnePortAdapter("0xC766", 0x0250, 2),
                                 OnePortAdapter("0xC766", 0x0250, 3)});
        const char* regions[] = {"0xA6", "0x82", "0x71"};
        for (size_t i = 0; i < 3; ++i) {
            spec["adapters"][i]["personality"] = {{"mask", "0x00800000"}, {"control", "0x10"}};
            spec["adapters"][i]["flash"] = {{"layout", {{regions[i], 16}}}};
        }
        return spec;
    }
};

TEST_F(ShortFeatureRegions, AreRefusedAndNothingIsWritten)
{
    constexpr uint32_t kShortArea = 0, kShortMask = 1, kShortExclusivity = 2;
    const Bytes area = vnsim::ReadFlashRegion(kShortArea, 0xA6);
    ASSERT_EQ(area.size(), 16u);
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_ChangePersonalityType(ViewOf(PortOfInstance(kShortArea)).get(), 1), 36u);
    uint8_t type = 7;
    EXPECT_EQ(ZELTA_GetPersonalityType(ViewOf(PortOfInstance(kShortArea)).get(), &type), 36u);
    EXPECT_EQ(type, 7);
    EXPECT_EQ(vnsim::ReadFlashRegion(kShortArea, 0xA6), area);

    uint8_t mask = 7;
    EXPECT_EQ(GetAdapterFeatureMask(PortOfInstance(kShortMask), &mask), 0u);
    EXPECT_EQ(mask, 2);
    EXPECT_EQ(ZELTA_ChangePersonalityType(ViewOf(PortOfInstance(kShortMask)).get(), 1), 0u);
    uint8_t option = 7;
    EXPECT_EQ(GetTorvaAdapterFeatureExclusivityMask(PortOfInstance(kShortExclusivity), &option), 36u);
    EXPECT_EQ(option, 7);
    EXPECT_EQ(CheckTorvaPersonalityChangeOption(PortOfInstance(kShortExclusivity)), 0);
    // The one write is the short-mask port's change: the area lies past the mask's bytes used.
    for (const auto& e : vnsim::Journal())
        if (e.function == "HXUpdateOptionRomEx2") {
            EXPECT_EQ(e.instance, kShortMask);
        }
}

// The operation layer logs which way the user-change option went.
TEST_F(PersonalityTest, TheOptionCheckLogsItsAnswer)
{
    EXPECT_EQ(ZELTA_CheckTorvaPersonalityChangeOption(ViewOf(Port(kChangeable)).get()), 1);
    EXPECT_EQ(ZELTA_CheckTorvaPersonalityChangeOption(ViewOf(Port(kNoUserChange)).get()), 0);
    std::ifstream in(DebugLogFilePath, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* line : {"CheckTorvaPersonalityChangeOption: returns TORVA_PERSONAILTY_USER_CHANGE_OPTION_ENABLE!",
                             "CheckTorvaPersonalityChangeOption: returns TORVA_PERSONAILTY_USER_CHANGE_OPTION_DISABLE!"})
        EXPECT_NE(log.find(std::string(":") + line + "\n"), std::string::npos) << line;
}

TEST(DumpToFile, WritesReplacesAndReadsBack)
{
    vntest::TestMachine machine;
    const fs::path path = machine.dir() / "raw.bin";
    std::ofstream(path) << "an older and longer file";
    Bytes buffer(300);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<uint8_t>(i);
    const Bytes written = buffer;
    ASSERT_EQ(DumpToFile(nullptr, buffer.data(), static_cast<uint32_t>(buffer.size()), path.c_str()), 0u);
    EXPECT_EQ(ReadAll(path), written);
    EXPECT_EQ(buffer, written);
    // Nothing is left beside it.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(machine.dir()))
        ++entries;
    const fs::path dir = machine.dir() / "sub";
    fs::create_directory(dir);
    EXPECT_EQ(DumpToFile(nullptr, buffer.data(), 4, dir.c_str()), 1u);
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(DumpToFile(nullptr, buffer.data(), 4, (machine.dir() / "none" / "raw.bin").c_str()), 1u);
    EXPECT_EQ(DumpToFile(nullptr, buffer.data(), 4, nullptr), 1u);
    EXPECT_EQ(DumpToFile(nullptr, nullptr, 4, path.c_str()), 1u);
    size_t after = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(machine.dir()))
        ++after;
    EXPECT_EQ(after, entries + 1);  // the directory made above
    EXPECT_EQ(ReadAll(path), written);
}

}  // namespace
