// The provider core's port and adapter operations over the real library on a simulated machine:
// the dump file's shape under write failures, the link-speed checks and the target searches.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>

#include "core/DebugLog.h"
#include "core/Operations.h"
#include "core/ProviderLists.h"
#include "core/Startup.h"
#include "core/TreeWalk.h"
#include "test_machine.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr uint32_t kArrayPortId = 0x01e001;

// A two-port 32 Gb adapter whose first port sees one array port, and a 4 Gb single-port one.
json Machine()
{
    json port0 = {{"wwnn", "20:00:f4:c7:aa:10:2e:40"}, {"wwpn", "21:00:f4:c7:aa:10:2e:40"}, {"portId", "0x010100"},
                  {"state", "online"}, {"speed", 32}};
    json port1 = port0;
    port1["wwnn"] = "20:00:f4:c7:aa:10:2e:41";
    port1["wwpn"] = "21:00:f4:c7:aa:10:2e:41";
    port1["portId"] = "0x020100";
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = json::array(
        {{{"deviceId", "0xC726"}, {"ssvid", "0xF72A"}, {"ssdid", "0x02E1"}, {"model", "VN2772-32G"},
          {"serialNumber", 212345}, {"serialText", "RFD2231K12345"}, {"firmware", "9.12.01"}, {"driver", "9.4.6.20"},
          {"pciBus", 59}, {"ports", {port0, port1}}},
         {{"deviceId", "0xC398"}, {"ssvid", "0xF72A"}, {"ssdid", "0x0150"}, {"model", "VN2560"},
          {"serialNumber", 98112}, {"serialText", "RFC0948R98112"}, {"firmware", "8.07.00"}, {"driver", "9.4.6.20"},
          {"pciBus", 4},
          {"ports", {{{"wwnn", "20:00:00:1b:32:0a:7c:51"}, {"wwpn", "21:00:00:1b:32:0a:7c:51"},
                      {"portId", "0x010400"}, {"state", "online"}, {"speed", 4}}}}}});
    spec["san"] = {{"targets",
                    {{{"type", "fcp"}, {"wwnn", "50:01:4f:e0:00:00:10:00"}, {"wwpn", "50:01:4f:e0:00:00:10:01"},
                      {"portId", "0x01e001"}, {"vendor", "VNSIMSAN"}, {"product", "Array 7100"}, {"revision", "0612"},
                      {"serial", "VA7100"}, {"luns", {{{"lun", 0}, {"blocks", 41943040}}}}, {"zone", {0}}}}}};
    return spec;
}

class Operations : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine_ = std::make_unique<vntest::TestMachine>(Machine());
        ASSERT_EQ(TSLY_FC_PRVDR_LoadZeltaLibrary(), 0u);
        if (ZELTA_GetAdapterList() == nullptr) {
            ASSERT_EQ(ZELTA_Initialize(0, nullptr), 0u);
        }
        host_ = TSLY_FC_PRVDR_LocalHostHandle();
        PrvdrWalkTree(ZELTA_GetAdapterList(), [&](AdapterEntry* a, PhyPortEntry* p, ProtocolEntry* e) {
            if (std::strcmp(a->SerialNumber, "RFD2231K12345") == 0 && port_ == 0) {
                adapter_ = TSLY_FC_PRVDR_AdapterHandleOf(p, &e->Device);
                port_ = TSLY_FC_PRVDR_PhyPortHandleOf(&e->Device);
            }
            if (std::strcmp(a->SerialNumber, "RFC0948R98112") == 0)
                slowPort_ = TSLY_FC_PRVDR_PhyPortHandleOf(&e->Device);
            return false;
        });
        ASSERT_NE(port_, 0u);
        dir_ = machine_->dir() / "out";
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        TSLY_FC_PRVDR_SetFileWrite(nullptr);
        ZELTA_Uninitialize();
    }

    std::unique_ptr<vntest::TestMachine> machine_;
    uint32_t host_ = 0;
    uint64_t adapter_ = 0, port_ = 0, slowPort_ = 0;
    fs::path dir_;
};

int g_writes = 0;
int g_failAt = 0;
// Writes like the plain write, except that the g_failAt-th write stops half way.
size_t CountedWrite(const void* data, size_t size, int fd)
{
    if (++g_writes == g_failAt) {
        const ssize_t n = ::write(fd, data, size / 2);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    return static_cast<size_t>(::write(fd, data, size));
}

void FailWriteAt(int call)
{
    g_writes = 0;
    g_failAt = call;
    TSLY_FC_PRVDR_SetFileWrite(CountedWrite);
}

struct DumpRun {
    uint32_t status;
    std::vector<VNTR_ZELTA_FWDUMP_RESULT> nodes;
};

DumpRun Dump(uint32_t host, uint64_t adapter, const fs::path& file)
{
    VNTR_ZELTA_FWDUMP_RESULT* first = nullptr;
    uint16_t count = 0;
    DumpRun run{TSLY_FC_PRVDR_SaveFirmwareDumpToFile(host, adapter, file.c_str(), &first, &count), {}};
    for (const VNTR_ZELTA_FWDUMP_RESULT* n = first; n != nullptr; n = n->next)
        run.nodes.push_back(*n);
    EXPECT_EQ(run.nodes.size(), count);
    TSLY_FC_PRVDR_FreeFwDumpResults(first);
    return run;
}

TEST_F(Operations, DumpWritesEveryPortIntoOneNewOwnerOnlyFile)
{
    const fs::path file = dir_ / "dump.bin";
    const DumpRun run = Dump(host_, adapter_, file);
    ASSERT_EQ(run.status, 0u);
    ASSERT_EQ(run.nodes.size(), 2u);
    EXPECT_EQ(run.nodes[0].PhyPortHandle, port_);
    EXPECT_EQ(run.nodes[0].Status, 0u);
    EXPECT_EQ(run.nodes[1].Status, 0u);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GT(st.st_size, 0);
    // The two dumps lie one after the other: the first half alone is one port's dump.
    FailWriteAt(2);
    const fs::path cut = dir_ / "cut.bin";
    const DumpRun failed = Dump(host_, adapter_, cut);
    EXPECT_EQ(failed.status, 106u);
    ASSERT_EQ(failed.nodes.size(), 1u);
    EXPECT_EQ(failed.nodes[0].PhyPortHandle, port_);
    ASSERT_TRUE(fs::exists(cut));
    EXPECT_EQ(fs::file_size(cut) * 2, static_cast<uintmax_t>(st.st_size));
}

TEST_F(Operations, DumpFailingAtItsFirstWriteLeavesNoFile)
{
    FailWriteAt(1);
    const fs::path file = dir_ / "dump.bin";
    const DumpRun run = Dump(host_, adapter_, file);
    EXPECT_EQ(run.status, 106u);
    EXPECT_TRUE(run.nodes.empty());
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(Operations, DumpNeverWritesThroughWhatIsAlreadyThere)
{
    const fs::path target = dir_ / "target";
    const fs::path link = dir_ / "link";
    fs::create_symlink(target, link);
    EXPECT_EQ(Dump(host_, adapter_, link).status, 2u);
    EXPECT_FALSE(fs::exists(target));
    { std::ofstream(dir_ / "old") << "keep"; }
    EXPECT_EQ(Dump(host_, adapter_, dir_ / "old").status, 2u);
    EXPECT_EQ(fs::file_size(dir_ / "old"), 4u);
    EXPECT_EQ(Dump(host_, 12345, dir_ / "none").status, kPrvdrNoHBA);
    EXPECT_EQ(Dump(host_, adapter_, "").status, 2u);
}

TEST_F(Operations, LinkSpeedTexts)
{
    struct Case {
        uint32_t code;
        const char* text;
    } cases[] = {{0x128, "128 Gbps"}, {0x12, "Unknown"}, {0x3, "Auto"}, {0x16, "16 Gbps"}, {0, "Unknown"}};
    for (const Case& c : cases) {
        char text[16] = {};
        TSLY_FC_PRVDR_GetLinkSpeedString(c.code, text);
        EXPECT_STREQ(text, c.text) << std::hex << c.code;
    }
}

// The fastest-speed check comes before the target search and the family limits.
TEST_F(Operations, TargetSpeedRefusals)
{
    struct Case {
        uint64_t* port;
        uint32_t target;
        uint16_t speed;
        uint32_t status;
        const char* message;
    } cases[] = {
        {&port_, kArrayPortId, 0x64, 2, "Error ! Invalid Input ! Maximum supported speed is 32 Gbps !"},
        {&port_, 0x123456, 0x64, 2, "Error ! Invalid Input ! Maximum supported speed is 32 Gbps !"},
        {&port_, 0x123456, 0x16, kPrvdrTargetNotFound, ""},
        {&port_, kArrayPortId, 0x10, kPrvdrInvalidSpeed, "Speed 10 Gbps is not supported"},
        {&slowPort_, kArrayPortId, 0x8, 2, "Error ! Invalid Input ! Maximum supported speed is 4 Gbps !"},
    };
    for (const Case& c : cases) {
        char message[128] = {};
        EXPECT_EQ(TSLY_FC_PRVDR_UpdateTargetLinkSpeed(host_, *c.port, c.target, c.speed, message), c.status)
            << std::hex << c.target << " " << c.speed;
        EXPECT_STREQ(message, c.message) << std::hex << c.target << " " << c.speed;
    }
    char message[128] = {};
    EXPECT_EQ(TSLY_FC_PRVDR_UpdateLinkSpeedToAllTargets(host_, port_, 0x10, message), kPrvdrInvalidSpeed);
    EXPECT_STREQ(message, "Speed 10 Gbps is not supported");
    // The second port sees no target.
    EXPECT_EQ(TSLY_FC_PRVDR_UpdateLinkSpeedToAllTargets(host_, port_ + (uint64_t{1} << 32), 0x16, message), kPrvdrNoHBA);
    char text[16] = "unchanged";
    EXPECT_EQ(TSLY_FC_PRVDR_GetTargetLinkSpeed(host_, port_, 0x123456, text), kPrvdrTargetNotFound);
    EXPECT_STREQ(text, "unchanged");
    EXPECT_EQ(TSLY_FC_PRVDR_GetTargetLinkSpeed(host_, 99, kArrayPortId, text), kPrvdrNoHBA);
}

TEST_F(Operations, TargetStatisticsNameTheTargetFound)
{
    VNTR_ZELTA_TARGET_STATS stats{};
    EXPECT_EQ(TSLY_FC_PRVDR_GetTargetStats(host_, port_, 0x123456, &stats), kPrvdrTargetNotFound);
    EXPECT_EQ(stats.PortHandle, 0u);
    ASSERT_EQ(TSLY_FC_PRVDR_GetTargetStats(host_, port_, kArrayPortId, &stats), 0u);
    EXPECT_EQ(stats.PortHandle, port_);
    EXPECT_EQ(stats.TargetNumber, 0u);
    const uint8_t wwpn[8] = {0x50, 0x01, 0x4f, 0xe0, 0x00, 0x00, 0x10, 0x01};
    EXPECT_EQ(std::memcmp(stats.PortName, wwpn, 8), 0);
    const uint8_t id[3] = {0x01, 0xe0, 0x01};
    EXPECT_EQ(std::memcmp(stats.PortID, id, 3), 0);
}

// Families without the feature are refused before the library is asked.
TEST_F(Operations, FamilyRefusals)
{
    EXPECT_EQ(TSLY_FC_PRVDR_SetBBCSupportInfo(host_, slowPort_, 1, 8), kPrvdrUnsupportedHBA);
    EXPECT_EQ(TSLY_FC_PRVDR_ResetFECCounters(host_, slowPort_), kPrvdrUnsupportedHBA);
    uint32_t fec = 7;
    EXPECT_EQ(TSLY_FC_PRVDR_GetFECSupportInfo(host_, slowPort_, &fec), kPrvdrUnsupportedHBA);
    EXPECT_EQ(TSLY_FC_PRVDR_UpdateSFPFirmware(host_, slowPort_, "/nonexistent", 1), kPrvdrSfpVendor);
    EXPECT_EQ(TSLY_FC_PRVDR_UpdateSFPFirmware(host_, slowPort_, "/nonexistent", 2), kPrvdrUnsupportedHBA);
    EXPECT_EQ(TSLY_FC_PRVDR_SetPersonalityType(host_, adapter_, 1), kPrvdrUnsupportedHBA);
    uint8_t personality = 9;
    EXPECT_EQ(TSLY_FC_PRVDR_GetPersonalityType(host_, adapter_, &personality), 0u);
    EXPECT_EQ(personality, 0u);
    // An online 32 Gb port answers its FEC state from the speed.
    EXPECT_EQ(TSLY_FC_PRVDR_GetFECSupportInfo(host_, port_, &fec), 0u);
    EXPECT_EQ(fec, 1u);
    EXPECT_EQ(TSLY_FC_PRVDR_SetFECSupportInfo(host_, port_, 0), kPrvdrUnsupportedSpeed);
}

TEST_F(Operations, TraceBufferFileIsNewOrRefused)
{
    { std::ofstream(dir_ / "old") << "keep"; }
    const uint32_t status = TSLY_FC_PRVDR_PortGetTraceBuffer(host_, port_, (dir_ / "old").c_str());
    // Refused before or after the library's read, never written over.
    EXPECT_NE(status, 0u);
    EXPECT_EQ(fs::file_size(dir_ / "old"), 4u);
    EXPECT_EQ(TSLY_FC_PRVDR_PortGetTraceBuffer(host_, 99, (dir_ / "new").c_str()), kPrvdrNoHBA);
    EXPECT_FALSE(fs::exists(dir_ / "new"));
}

// Every maintenance operation writes its Enter and Exit lines, also when it returns early (a
// handle no port has, or no file to write).
TEST_F(Operations, EveryOperationLogsEnterAndExit)
{
    setenv("DEBUG_LEVEL_OMIPROVIDER", "1", 1);
    TSLY_FC_PRVDR_InitDebugLog();
    unsetenv("DEBUG_LEVEL_OMIPROVIDER");
    constexpr uint64_t kNone = 99;
    uint32_t value = 0;
    uint32_t count = 0;
    uint16_t nodes = 0;
    ZELTA_FW_PRIVATE_STATS* stats = nullptr;
    VNTR_ZELTA_VPD_DATA vpd{};
    ZELTA_SFP_DATA sfp{};
    char message[128] = {};
    SFlashMemoBlock memo{};
    VNTR_ZELTA_FWDUMP_RESULT* first = nullptr;
    VNTR_ZELTA_TARGET_STATS target{};
    const std::string file = (dir_ / "none").string();
    const struct {
        const char* name;
        std::function<uint32_t()> call;
    } operations[] = {
        {"TSLY_FC_PRVDR_PortGetTraceBuffer", [&] { return TSLY_FC_PRVDR_PortGetTraceBuffer(host_, port_, ""); }},
        {"TSLY_FC_PRVDR_GetFWPrivateStats",
         [&] { return TSLY_FC_PRVDR_GetFWPrivateStats(host_, kNone, &stats, &count); }},
        {"TSLY_FC_PRVDR_GetAdapterBeaconStatus",
         [&] { return TSLY_FC_PRVDR_GetAdapterBeaconStatus(host_, kNone, &value); }},
        {"TSLY_FC_PRVDR_UpdateAdapterBeaconStatus",
         [&] { return TSLY_FC_PRVDR_UpdateAdapterBeaconStatus(host_, kNone, 1); }},
        {"TSLY_FC_PRVDR_UpdateFlashFromFile",
         [&] { return TSLY_FC_PRVDR_UpdateFlashFromFile(host_, kNone, file.c_str(), 0); }},
        {"TSLY_FC_PRVDR_SaveAdapterConfigSerdesRegionToFile",
         [&] { return TSLY_FC_PRVDR_SaveAdapterConfigSerdesRegionToFile(host_, kNone, file.c_str()); }},
        {"TSLY_FC_PRVDR_SaveAdapterConfigFirmwareTableToFile",
         [&] { return TSLY_FC_PRVDR_SaveAdapterConfigFirmwareTableToFile(host_, kNone, file.c_str()); }},
        {"TSLY_FC_PRVDR_UpdateAdapterSpecificFlashRegionFromFile",
         [&] { return TSLY_FC_PRVDR_UpdateAdapterSpecificFlashRegionFromFile(host_, kNone, file.c_str()); }},
        {"TSLY_FC_PRVDR_UpdateAdapterConfigFirmwareTableFromFile",
         [&] { return TSLY_FC_PRVDR_UpdateAdapterConfigFirmwareTableFromFile(host_, kNone, file.c_str()); }},
        {"TSLY_FC_PRVDR_PortConfigNVRAMToFile",
         [&] { return TSLY_FC_PRVDR_PortConfigNVRAMToFile(host_, kNone, file.c_str()); }},
        {"TSLY_FC_PRVDR_PortUpdateNVRAMFromFile",
         [&] { return TSLY_FC_PRVDR_PortUpdateNVRAMFromFile(host_, kNone, file.c_str()); }},
        {"TSLY_FC_PRVDR_GetVpdData", [&] { return TSLY_FC_PRVDR_GetVpdData(host_, kNone, &vpd); }},
        {"TSLY_FC_PRVDR_GetSFPData", [&] { return TSLY_FC_PRVDR_GetSFPData(host_, kNone, &sfp, message); }},
        {"TSLY_FC_PRVDR_RestoreDefaultNvram", [&] { return TSLY_FC_PRVDR_RestoreDefaultNvram(host_, kNone); }},
        {"TSLY_FC_PRVDR_GetFECSupportInfo", [&] { return TSLY_FC_PRVDR_GetFECSupportInfo(host_, kNone, &value); }},
        {"TSLY_FC_PRVDR_SetFECSupportInfo", [&] { return TSLY_FC_PRVDR_SetFECSupportInfo(host_, kNone, 1); }},
        {"TSLY_FC_PRVDR_ResetFECCounters", [&] { return TSLY_FC_PRVDR_ResetFECCounters(host_, kNone); }},
        {"TSLY_FC_PRVDR_GetAdapterFlashMemoBlock",
         [&] { return TSLY_FC_PRVDR_GetAdapterFlashMemoBlock(host_, kNone, &memo); }},
        {"TSLY_FC_PRVDR_SaveFirmwareDumpToFile",
         [&] { return TSLY_FC_PRVDR_SaveFirmwareDumpToFile(host_, adapter_, "", &first, &nodes); }},
        {"TSLY_FC_PRVDR_ResetPortFWStats", [&] { return TSLY_FC_PRVDR_ResetPortFWStats(host_, kNone); }},
        {"TSLY_FC_PRVDR_GetTargetStats", [&] { return TSLY_FC_PRVDR_GetTargetStats(host_, kNone, 1, &target); }},
        {"TSLY_FC_PRVDR_UpdateSFPFirmware",
         [&] { return TSLY_FC_PRVDR_UpdateSFPFirmware(host_, kNone, file.c_str(), 2); }},
    };
    for (const auto& op : operations)
        EXPECT_NE(op.call(), 0u) << op.name;
    std::ifstream in(machine_->dir() / "fs" / "Windows" / "Temp" / "TSLY_FC_WMIProviderDebugLog.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& op : operations)
        for (const char* step : {":Enter ", ":Exit "})
            EXPECT_NE(log.find(step + std::string(op.name) + "\n"), std::string::npos) << op.name << step;
}

}  // namespace
