// The global NVRAM region of the chip-type-12 adapters and its signature test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "CoreLog.h"
#include "FCHelper/DeviceView.h"
#include "Messages.h"
#include "ServiceSeam.h"
#include "config/NvramAccess.h"
#include "core/Devices.h"
#include "config/NvramFiles.h"
#include "flash/FlashRegionIO.h"
#include "nvram_template.hpp"
#include "test_machine.hpp"
#include "vnsim.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

json Adapter(const char* ssdid, int n)
{
    char wwpn[32];
    std::snprintf(wwpn, sizeof wwpn, "21:00:00:aa:bb:ee:%02x:00", n);
    // 0xC106 is no device the classifier lists: chip type 12.
    return {{"deviceId", "0xC106"}, {"ssvid", "0xF72A"},       {"ssdid", ssdid},
            {"pciBus", 70 + n},     {"serialNumber", 950 + n}, {"ports", {{{"wwpn", wwpn}, {"state", "online"}}}}};
}

TEST(GlobalNvram, ChipType12AdaptersKeepASignedRegion)
{
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = json::array({Adapter("0x0101", 1), Adapter("0x0102", 2)});
    spec["adapters"][1]["edcStatus"] = 0x23;
    vntest::TestMachine machine(spec);
    for (uint32_t instance : {0u, 1u}) {
        const auto layout = vnsim::FlashLayout(instance);
        const auto region = std::find_if(layout.begin(), layout.end(), [](const auto& r) { return r.region == 0x18; });
        ASSERT_NE(region, layout.end());
        EXPECT_EQ(region->size, 4096u);
        const Bytes bytes = vnsim::ReadFlashRegion(instance, 0x18);
        EXPECT_EQ(isValidGlobalNVRAMSignature(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
        EXPECT_EQ(bytes[8], instance == 0 ? 0x11 : 0x23);
    }
}

TEST(GlobalNvram, TheSignatureIsTheFirstLittleEndianWord)
{
    const uint8_t signed_[] = {0x52, 0x4E, 0x58, 0x20, 0};
    const uint8_t reversed[] = {0x20, 0x58, 0x4E, 0x52, 0};
    EXPECT_EQ(isValidGlobalNVRAMSignature(signed_, sizeof signed_), 1);
    EXPECT_EQ(isValidGlobalNVRAMSignature(reversed, sizeof reversed), 0);
    EXPECT_EQ(isValidGlobalNVRAMSignature(nullptr, 0), 27);
}

json TwoAdapters(uint32_t firstRegionSize = 4096)
{
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = json::array({Adapter("0x0101", 1), Adapter("0x0102", 2)});
    if (firstRegionSize != 4096)
        spec["adapters"][0]["flash"] = {{"layout", {{"0x18", firstRegionSize}}}};
    return spec;
}

class GlobalNvramUpdate : public ::testing::Test {
protected:
    explicit GlobalNvramUpdate(json spec = TwoAdapters()) : machine_(std::move(spec))
    {
        for (const auto& folder : {machine_.moduleDir(), machine_.dir() / "fs" / "Program Files" / "Vantor" / "bin"})
            std::ofstream(folder / "adapters_cna_provider.properties")
                << "0x0101,0xF72A,C106,Vantor HBA,TRUE,FALSE,FALSE\n0x0102,0xF72A,C106,Vantor HBA,TRUE,FALSE,FALSE\n";
    }
    void SetUp() override
    {
        ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
        vnsim::ClearJournal();
    }
    void TearDown() override { ZELTA_Uninitialize(); }
    std::string File(uint16_t ssvid, uint16_t ssdid)
    {
        const std::filesystem::path file = machine_.dir() / "global.dat";
        std::ofstream(file) << vnpack::NvramTemplateText(vnsim::NvramLayoutForDevice(0xC106), ssvid, ssdid);
        return file.string();
    }
    size_t Writes(int32_t instance)
    {
        size_t n = 0;
        for (const auto& e : vnsim::Journal())
            n += e.function == "HXUpdateOptionRomEx2" && e.region == 0x18 && (instance < 0 || e.instance == instance);
        return n;
    }
    HXLDevice* Port(uint32_t instance)
    {
        for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
            if (d->DeviceNumber == instance)
                return d;
        return nullptr;
    }

    vntest::TestMachine machine_;
};

TEST_F(GlobalNvramUpdate, TheFileOfOneAdapterWritesThatAdapterOnly)
{
    const Bytes before = vnsim::ReadFlashRegion(0, 0x18);
    const std::string file = File(0xF72A, 0x0101);
    ASSERT_EQ(ZELTA_DoGlobalNVRAMUpdateAll(file.c_str()), 0u);
    EXPECT_EQ(Writes(0), 1u);
    EXPECT_EQ(Writes(1), 0u);
    const Bytes after = vnsim::ReadFlashRegion(0, 0x18);
    Bytes built(512);
    GlobalNVRAMUpdateInProgressFlag = 1;
    ASSERT_EQ(updateGlobalNvramBuffer(Port(0), file.c_str(), nullptr, built.data(), 512, 0, 0), 0u);
    GlobalNVRAMUpdateInProgressFlag = 0;
    EXPECT_TRUE(Bytes(after.begin(), after.begin() + 512) == built);
    EXPECT_TRUE(CoreIsValidNvram(Port(0), after.data(), 512));
    EXPECT_TRUE(Bytes(after.begin() + 512, after.end()) == Bytes(before.begin() + 512, before.end()));
    uint8_t required = 0;
    ASSERT_EQ(ZELTA_IsRebootRequired(&required), 0u);
    EXPECT_EQ(required, 1);

    // A subsystem vendor ID of 0 fits any adapter while the global update runs.
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_DoGlobalNVRAMUpdateAll(File(0, 0x0101).c_str()), 0u);
    EXPECT_EQ(Writes(0), 1u);
    // A file that fits no adapter.
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_DoGlobalNVRAMUpdateAll(File(0xF72A, 0x0999).c_str()), 11u);
    EXPECT_EQ(DoGlobalNVRAMUpdateAll(File(0xF72A, 0x0999).c_str()), 5u);
    EXPECT_EQ(Writes(-1), 0u);
}

TEST_F(GlobalNvramUpdate, AFailedWriteIsNeverHidden)
{
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", 0x20000073}});
    EXPECT_EQ(ZELTA_DoGlobalNVRAMUpdateAll(File(0xF72A, 0x0101).c_str()), 11u);
    GlobalNVRAMUpdateInProgressFlag = 1;
    EXPECT_EQ(DoGlobalNVRAMUpdateAll(File(0xF72A, 0x0101).c_str()), 0x20000073u);
    GlobalNVRAMUpdateInProgressFlag = 0;
    vnsim::ClearFaults();

    // A fault at each device call of a clean run: the region is the old or the new one, and only
    // a run that wrote it reports success.
    const Bytes original = vnsim::ReadFlashRegion(0, 0x18);
    const std::string file = File(0xF72A, 0x0101);
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_DoGlobalNVRAMUpdateAll(file.c_str()), 0u);
    const Bytes updated = vnsim::ReadFlashRegion(0, 0x18);
    const size_t calls = vnsim::Journal().size();
    for (size_t k = 1; k <= calls; ++k) {
        vnsim::WriteFlashRegion(0, 0x18, original);
        vnsim::AddFault({{"function", "*"}, {"call", k}, {"status", "failed"}});
        const uint32_t status = ZELTA_DoGlobalNVRAMUpdateAll(file.c_str());
        vnsim::ClearFaults();
        const Bytes now = vnsim::ReadFlashRegion(0, 0x18);
        EXPECT_TRUE(now == original || now == updated) << "call " << k;
        if (status == 0) {
            EXPECT_TRUE(now == updated) << "call " << k;
        }
    }
}

std::string DebugLogText()
{
    std::ifstream in(DebugLogFilePath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HasLine(const std::string& log, const std::string& line)
{
    return log.find(":" + line + "\n") != std::string::npos;
}

TEST_F(GlobalNvramUpdate, TheRunLogsTheLayoutAndAFailedWriteByItsStatus)
{
    ASSERT_EQ(DoGlobalNVRAMUpdateAll(File(0xF72A, 0x0101).c_str()), 0u);
    std::string log = DebugLogText();
    EXPECT_NE(log.find(":DoGlobalNVRAMUpdateAll: Number of Region=0x"), std::string::npos) << log;
    EXPECT_TRUE(HasLine(log, "DoGlobalNVRAMUpdateAll: Region=0x18 Size=4096.")) << log;
    const size_t before = log.size();
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", 0x20000073}});
    EXPECT_EQ(DoGlobalNVRAMUpdateAll(File(0xF72A, 0x0101).c_str()), 0x20000073u);
    vnsim::ClearFaults();
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", 0x20000074}});
    EXPECT_EQ(DoGlobalNVRAMUpdateAll(File(0xF72A, 0x0101).c_str()), 0x20000074u);
    vnsim::ClearFaults();
    log = DebugLogText().substr(before);
    EXPECT_TRUE(HasLine(log, "DoGlobalNVRAMUpdateAll: HXUpdateOptionRomEx2 returned 0x20000073")) << log;
    EXPECT_FALSE(HasLine(log, "DoGlobalNVRAMUpdateAll: HXUpdateOptionRomEx2 returned Error code 0x20000073")) << log;
    EXPECT_TRUE(HasLine(log, "DoGlobalNVRAMUpdateAll: HXUpdateOptionRomEx2 returned Error code 0x20000074")) << log;
}

// The file is checked before the adapters: a bad one gets its error whether or not an adapter
// qualifies, and nothing is written.
class NoGlobalAdapter : public GlobalNvramUpdate {
protected:
    NoGlobalAdapter() : GlobalNvramUpdate(Spec()) {}
    static json Spec()
    {
        json spec = vntest::TestMachine::Minimal();
        json tamso = Adapter("0x0101", 1);
        tamso["deviceId"] = "0xC726";  // chip type 25: no global NVRAM
        spec["adapters"] = json::array({tamso});
        return spec;
    }
};

struct BadFile {
    const char* name;
    uint32_t status;
};
constexpr BadFile kBadFiles[] = {
    {"missing", 1}, {"directory", 1}, {"fifo", 1}, {"/dev/zero", 1}, {"empty", 6}, {"short", 6}, {"no fields", 13},
};

std::string MakeBadFile(const std::filesystem::path& dir, const std::string& kind)
{
    if (kind[0] == '/')
        return kind;
    std::string name = "bad-" + kind;
    std::replace(name.begin(), name.end(), ' ', '-');
    const std::filesystem::path path = dir / name;
    std::filesystem::remove_all(path);
    if (kind == "directory")
        std::filesystem::create_directory(path);
    else if (kind == "fifo")
        ::mkfifo(path.c_str(), 0600);
    else if (kind == "empty")
        std::ofstream(path).flush();
    else if (kind == "short")
        std::ofstream(path) << "[0-1] 0x01\n";
    else if (kind == "no fields")  // long enough, comments only
        std::ofstream(path) << std::string(600, ';') << "\n";
    return path.string();
}

void ExpectBadFilesRefused(const std::filesystem::path& dir, std::vector<std::string>* sink)
{
    for (const BadFile& c : kBadFiles) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeBadFile(dir, c.name);
        vnsim::ClearJournal();
        sink->clear();
        EXPECT_EQ(DoGlobalNVRAMUpdateAll(path.c_str()), c.status);
        // The export answers a missing file itself.
        EXPECT_EQ(ZELTA_DoGlobalNVRAMUpdateAll(path.c_str()), std::string(c.name) == "missing" ? 3u : 11u);
        ASSERT_FALSE(sink->empty());
        EXPECT_EQ(sink->front().find(path) != std::string::npos, c.status != 6) << sink->front();
        for (const auto& e : vnsim::Journal())
            EXPECT_NE(e.function, "HXUpdateOptionRomEx2");
    }
}

TEST_F(GlobalNvramUpdate, AFileThatCannotBeReadOrParsedIsRefusedBeforeAnyAdapter)
{
    std::vector<std::string> messages;
    ScopedServiceAnswer<&PrintMessage> sink([&](const char* text) { messages.emplace_back(text); });
    ExpectBadFilesRefused(machine_.dir(), &messages);
}

TEST_F(NoGlobalAdapter, AFileThatCannotBeReadOrParsedIsRefusedThoughNoAdapterQualifies)
{
    std::vector<std::string> messages;
    ScopedServiceAnswer<&PrintMessage> sink([&](const char* text) { messages.emplace_back(text); });
    ExpectBadFilesRefused(machine_.dir(), &messages);
    // A good file with no adapter to take it: nothing written, nothing failed.
    vnsim::ClearJournal();
    EXPECT_EQ(DoGlobalNVRAMUpdateAll(File(0xF72A, 0x0101).c_str()), 0u);
    EXPECT_EQ(Writes(-1), 0u);
}

class SmallGlobalRegion : public GlobalNvramUpdate {
protected:
    SmallGlobalRegion() : GlobalNvramUpdate(TwoAdapters(256)) {}
};

TEST_F(SmallGlobalRegion, ARegionTooSmallForTheImageIsLeftAlone)
{
    const Bytes before = vnsim::ReadFlashRegion(0, 0x18);
    EXPECT_EQ(ZELTA_DoGlobalNVRAMUpdateAll(File(0xF72A, 0x0101).c_str()), 11u);
    EXPECT_EQ(Writes(-1), 0u);
    EXPECT_TRUE(vnsim::ReadFlashRegion(0, 0x18) == before);
}

}  // namespace
