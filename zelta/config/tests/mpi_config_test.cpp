// The MPI configuration table saved and loaded through .dat files, and the DCB settings of the
// converged families, on a machine with one adapter of each family.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "FCHelper/DeviceView.h"
#include "Messages.h"
#include "Preferences.h"
#include "ServiceSeam.h"
#include "config/ConfigServices.h"
#include "config/MpiConfig.h"
#include "CoreLog.h"
#include "OSSConsole.h"
#include "config/TemplateFiles.h"
#include "Paths.h"
#include "config/tests/shipped_templates.hpp"
#include "core/AdapterList.h"
#include "test_machine.hpp"
#include "vnsim.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr uint16_t kArvenor = 0xB756, kT5R = 0xB796, kTorva = 0xB766;
constexpr uint32_t kMpiRegion = 0x41;
// Where the shipped DCB templates put their fields (bytes of the table).
constexpr size_t kTorvaIscsiPriority = 0x26, kT5RPriorityGroup = 0x25;

json Port(int n)
{
    char wwpn[32], wwnn[32];
    std::snprintf(wwpn, sizeof wwpn, "21:00:00:aa:bb:dd:%02x:00", n);
    std::snprintf(wwnn, sizeof wwnn, "20:00:00:aa:bb:dd:%02x:00", n);
    return {{"wwpn", wwpn}, {"wwnn", wwnn}, {"state", "online"}};
}

json Adapter(const char* deviceId, const char* ssdid, int n)
{
    return {{"deviceId", deviceId}, {"ssvid", "0xF72A"},        {"ssdid", ssdid},
            {"pciBus", 60 + n},     {"serialNumber", 900 + n}, {"ports", {Port(2 * n), Port(2 * n + 1)}}};
}

json Machine()
{
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = json::array({Adapter("0xB756", "0x0151", 1), Adapter("0xB796", "0x0161", 2),
                                    Adapter("0xB766", "0x0211", 3), Adapter("0xB756", "0x0151", 4),
                                    Adapter("0xC766", "0x0234", 5)});
    // The last Arvenor's MPI region is too small for the table.
    spec["adapters"][3]["flash"] = {{"layout", {{"0x41", 4096}}}};
    json& physical = spec["adapters"][4]["ports"][0];
    physical["npivVersion"] = 2;
    physical["maxVports"] = 64;
    physical["vports"] = json::array({{{"wwpn", "21:05:f4:c7:aa:10:2e:51"}, {"wwnn", "20:05:f4:c7:aa:10:2e:51"},
                                       {"vpIndex", 1}, {"fcId", "0x020101"}, {"virtualName", "VirtualPort-1"}}});
    return spec;
}

size_t Count(const char* function, int64_t region = -1)
{
    size_t n = 0;
    for (const auto& e : vnsim::Journal())
        n += e.function == function && (region < 0 || e.region == region);
    return n;
}

uint32_t SectionSum(const Bytes& table, size_t start, size_t bytes)
{
    uint32_t sum = 0;
    for (size_t at = start; at < start + bytes; at += 4)
        sum += Le32At(table.data() + at);
    return sum;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// The text with the value of the line that starts with prefix replaced.
std::string WithValue(std::string text, const std::string& prefix, const std::string& value)
{
    const size_t at = text.find("\n" + prefix);
    EXPECT_NE(at, std::string::npos) << prefix;
    const size_t equals = text.find('=', at);
    const size_t end = text.find('\n', equals);
    return text.replace(equals + 1, end - equals - 1, " " + value);
}

class MpiConfigFiles : public ::testing::Test {
protected:
    MpiConfigFiles() : machine_(Machine())
    {
        cfgtest::InstallShippedTemplates(machine_);
        for (const fs::path& folder : {machine_.moduleDir(), machine_.dir() / "fs" / "Program Files" / "Vantor" / "bin"})
            std::ofstream(folder / "adapters_cna_provider.properties")
                << "0x0151,0xF72A,B756,Vantor 10Gb 2-port Converged Network Adapter (FCoE),TRUE,FALSE,FALSE\n"
                << "0x0161,0xF72A,B796,Vantor 10Gb 2-port Converged Network Adapter (FCoE),TRUE,FALSE,FALSE\n"
                << "0x0211,0xF72A,B766,Vantor 10Gb 2-port Converged Network Adapter (FCoE),TRUE,FALSE,FALSE\n";
        folder_ = machine_.dir() / "out";
        fs::create_directories(folder_);
    }
    void SetUp() override
    {
        ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
        vnsim::ClearJournal();
    }
    void TearDown() override { ZELTA_Uninitialize(); }

    // The physical port of the n-th adapter with that device ID (from 0), by its port index (from 1).
    ZELTAHXLDevice* View(uint16_t deviceId, uint32_t portIndex, int nth = 0)
    {
        for (AdapterEntry* a = ZELTA_GetAdapterList()->First; a != nullptr; a = a->Next) {
            bool matched = false;
            for (PhyPortEntry* p = a->PhyPorts->First; p != nullptr; p = p->Next)
                for (ProtocolEntry* e = p->Protocols->First; e != nullptr; e = e->Next) {
                    if (e->Device.DeviceChipProperty.DeviceId != deviceId || e->Device.DeviceNodeProperty.InterfaceType == 3)
                        continue;
                    matched = true;
                    if (nth == 0 && GetPortIndex(GetHXLDevice(&e->Device)) == portIndex)
                        return &e->Device;
                }
            if (matched)
                --nth;
        }
        ADD_FAILURE() << std::hex << deviceId << " port " << portIndex;
        return nullptr;
    }
    ZELTAHXLDevice* VirtualView()
    {
        for (AdapterEntry* a = ZELTA_GetAdapterList()->First; a != nullptr; a = a->Next)
            for (PhyPortEntry* p = a->PhyPorts->First; p != nullptr; p = p->Next)
                for (ProtocolEntry* e = p->Protocols->First; e != nullptr; e = e->Next)
                    if (e->Device.DeviceNodeProperty.InterfaceType == 3)
                        return &e->Device;
        ADD_FAILURE() << "no virtual port";
        return nullptr;
    }
    uint32_t Instance(ZELTAHXLDevice* view) { return view->DeviceNumber; }
    std::string Saved()
    {
        const fs::path file = folder_ / "saved.dat";
        EXPECT_EQ(ZELTA_SaveAdapterMpiCfgToDatFile(View(kArvenor, 1), file.c_str()), 0u);
        return ReadText(file);
    }
    fs::path Write(const std::string& name, const std::string& text)
    {
        const fs::path file = folder_ / name;
        WriteText(file, text);
        return file;
    }
    // The messages the library shows while fn runs.
    std::vector<std::string> Messages(const std::function<void()>& fn)
    {
        std::vector<std::string> shown;
        ScopedServiceAnswer<&PrintMessage> listen([&](const char* text) { shown.emplace_back(text); });
        fn();
        return shown;
    }

    vntest::TestMachine machine_;
    fs::path folder_;
};

TEST_F(MpiConfigFiles, ASavedTableLoadsBackByteIdentical)
{
    ZELTAHXLDevice* view = View(kArvenor, 1);
    const Bytes before = vnsim::ReadFlashRegion(Instance(view), kMpiRegion);
    // A new adapter's table: the shipped template packed, its IDs the adapter's, its sections sealed.
    ASSERT_EQ(before.size(), 0x10000u);
    EXPECT_EQ(Le32At(before.data()), kMpiSignature);
    EXPECT_EQ(Bytes(before.begin() + 0x18, before.begin() + 0x1C), (Bytes{0x2A, 0xF7, 0x51, 0x01}));
    EXPECT_EQ(SectionSum(before, 0xB00, 0x600), 0u);
    const fs::path file = folder_ / "mpi.dat";
    std::vector<std::string> shown =
        Messages([&] { ASSERT_EQ(ZELTA_SaveAdapterMpiCfgToDatFile(view, file.c_str()), 0u); });
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "Mpi Configuration 1.02.03 of HBA " + std::to_string(Instance(view)) +
                                " saved successfully.");
    const std::string text = ReadText(file);
    EXPECT_NE(text.find("\nSubsystem Vendor ID [0-FFFFh] = F72A\n"), std::string::npos);
    EXPECT_NE(text.find("\nAdapter Description [\"16\"] = \"VN8152 FCoE CNA \"\n"), std::string::npos);
    EXPECT_EQ(Count("HXUpdateOptionRomEx2"), 0u);

    vnsim::ClearJournal();
    shown = Messages([&] { ASSERT_EQ(ZELTA_UpdateAdapterMpiCfgFromDatFile(view, file.c_str()), 0u); });
    EXPECT_EQ(shown.back(), "Successful, please reboot for the change to take effect.");
    const Bytes after = vnsim::ReadFlashRegion(Instance(view), kMpiRegion);
    EXPECT_EQ(after, before);
    ASSERT_EQ(Count("HXUpdateOptionRomEx2"), 1u);
    for (const auto& e : vnsim::Journal())
        if (e.function == "HXUpdateOptionRomEx2") {
            EXPECT_EQ(e.region, kMpiRegion);
            EXPECT_EQ(e.size, after.size());
        }
    EXPECT_EQ(SectionSum(after, 0x000, 0x500), 0u);
    EXPECT_EQ(SectionSum(after, 0x500, 0x600), 0u);
    EXPECT_EQ(SectionSum(after, 0xB00, 0x600), 0u);

    // A changed field lands at its place, the checksums follow.
    const fs::path changed = Write("changed.dat", WithValue(text, "Boot Delay", "9"));
    ASSERT_EQ(ZELTA_UpdateAdapterMpiCfgFromDatFile(view, changed.c_str()), 0u);
    const Bytes edited = vnsim::ReadFlashRegion(Instance(view), kMpiRegion);
    EXPECT_EQ(edited[0x31], 9);
    EXPECT_EQ(SectionSum(edited, 0x000, 0x500), 0u);
}

TEST_F(MpiConfigFiles, TheFileMustCarryTheAdapterIdsAndTheSignature)
{
    ZELTAHXLDevice* view = View(kArvenor, 1);
    const std::string text = Saved();
    struct Case {
        const char* name;
        std::string file;
        uint32_t exported;
        bool written;
    } cases[] = {
        {"any vendor", WithValue(text, "Subsystem Vendor ID", "FFFF"), 0, true},
        {"any device", WithValue(text, "Subsystem Device ID", "FFFF"), 0, true},
        {"another vendor", WithValue(text, "Subsystem Vendor ID", "1234"), 104, false},
        {"another device", WithValue(text, "Subsystem Device ID", "0152"), 104, false},
        {"another signature", WithValue(text, "Signature", "5555AAAB"), 111, false},
        {"no signature", WithValue(text, "Signature", "5555AAAA").replace(text.find("\nSignature"), 10, "\n; Signature"),
         111, false},
        {"a value that is no number", WithValue(text, "Boot Delay", "1G"), 108, false},
        {"a value wider than its field", WithValue(text, "Boot Delay", "100"), 108, false},
    };
    for (const Case& c : cases) {
        // The region holds other IDs until a file that fits writes the adapter's own.
        Bytes region = vnsim::ReadFlashRegion(Instance(view), kMpiRegion);
        region[0x18] = region[0x19] = region[0x1A] = region[0x1B] = 0;
        vnsim::WriteFlashRegion(Instance(view), kMpiRegion, region);
        vnsim::ClearJournal();
        const fs::path file = Write("case.dat", c.file);
        EXPECT_EQ(ZELTA_UpdateAdapterMpiCfgFromDatFile(view, file.c_str()), c.exported) << c.name;
        EXPECT_EQ(Count("HXUpdateOptionRomEx2"), c.written ? 1u : 0u) << c.name;
        const Bytes after = vnsim::ReadFlashRegion(Instance(view), kMpiRegion);
        if (c.written) {
            EXPECT_EQ(Bytes(after.begin() + 0x18, after.begin() + 0x1C), (Bytes{0x2A, 0xF7, 0x51, 0x01})) << c.name;
        }
    }
    uint32_t inner = 0;
    const std::vector<std::string> shown = Messages([&] {
        inner = UpdateAdapterMpiCfgFromDatFile(GetHXLDevice(view),
                                               Write("id.dat", WithValue(text, "Subsystem Vendor ID", "1234")).c_str());
    });
    EXPECT_EQ(inner, 11u);
    EXPECT_EQ(shown.back(), "Incorrect file for HBA " + std::to_string(Instance(view)) + " (VN8152) (ssvid or ssvid)!");
}

TEST_F(MpiConfigFiles, UpdateResultsOfTheAdapterAndTheWrite)
{
    ZELTAHXLDevice* view = View(kArvenor, 1);
    const fs::path file = folder_ / "mpi.dat";
    ASSERT_EQ(ZELTA_SaveAdapterMpiCfgToDatFile(view, file.c_str()), 0u);
    HXLDevice* device = GetHXLDevice(view);
    const std::string instance = std::to_string(Instance(view));
    struct Case {
        const char* name;
        json fault;
        uint32_t inner;
        const char* message;
        size_t writes;
    } cases[] = {
        {"written, reboot needed", {{"function", "HXUpdateOptionRomEx2"}, {"status", 0x20000100}}, 201,
         "Successful, please reboot for the change to take effect.", 1},
        {"write refused", {{"function", "HXUpdateOptionRomEx2"}, {"status", 0x20000073}}, 470, nullptr, 1},
        {"region unreadable", {{"function", "HXGetOptionRomEx"}, {"region", kMpiRegion}, {"status", 0x20000073}}, 0,
         nullptr, 0},
        {"layout unreadable", {{"function", "HXGetOptionRomLayout"}, {"status", 0x20000073}}, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        vnsim::ClearFaults();
        vnsim::AddFault(c.fault);
        vnsim::ClearJournal();
        uint32_t status = 0;
        const std::vector<std::string> shown =
            Messages([&] { status = UpdateAdapterMpiCfgFromDatFile(device, file.c_str()); });
        vnsim::ClearFaults();
        if (c.inner != 0) {
            EXPECT_EQ(status, c.inner) << c.name;
        } else {
            EXPECT_NE(status, 0u) << c.name;
        }
        EXPECT_EQ(Count("HXUpdateOptionRomEx2"), c.writes) << c.name;
        if (c.message != nullptr) {
            EXPECT_EQ(shown.back(), c.message) << c.name;
        }
    }
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", 0x20000100}});
    EXPECT_EQ(ZELTA_UpdateAdapterMpiCfgFromDatFile(view, file.c_str()), 0u);
    vnsim::ClearFaults();
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", 0x20000073}});
    const std::vector<std::string> shown =
        Messages([&] { EXPECT_EQ(UpdateAdapterMpiCfgFromDatFile(device, file.c_str()), 470u); });
    vnsim::ClearFaults();
    EXPECT_EQ(shown.back().rfind("Unable to update Mpi Config Table of HBA " + instance + ". Error 0x20000073 (", 0), 0u)
        << shown.back();

    vnsim::ClearJournal();
    EXPECT_EQ(UpdateAdapterMpiCfgFromDatFile(GetHXLDevice(VirtualView()), file.c_str()), 286u);
    EXPECT_EQ(ZELTA_UpdateAdapterMpiCfgFromDatFile(VirtualView(), file.c_str()), 100u);
    EXPECT_EQ(UpdateAdapterMpiCfgFromDatFile(GetHXLDevice(View(kTorva, 1)), file.c_str()), 121u);
    EXPECT_EQ(Count("HXUpdateOptionRomEx2"), 0u);

    // A region too small for the table's three sections is never written.
    const std::vector<std::string> small = Messages(
        [&] { EXPECT_EQ(UpdateAdapterMpiCfgFromDatFile(GetHXLDevice(View(kArvenor, 1, 1)), file.c_str()), 36u); });
    EXPECT_EQ(small.back().rfind("Unable to retrieve firmware area data of HBA ", 0), 0u);
    EXPECT_EQ(Count("HXUpdateOptionRomEx2"), 0u);
}

TEST_F(MpiConfigFiles, AFailureAtEachDeviceCallOfTheUpdate)
{
    ZELTAHXLDevice* view = View(kArvenor, 1);
    const uint32_t instance = Instance(view);
    const Bytes original = vnsim::ReadFlashRegion(instance, kMpiRegion);
    const fs::path file = Write("changed.dat", WithValue(Saved(), "Boot Delay", "9"));
    HXLDevice* device = GetHXLDevice(view);
    vnsim::ClearJournal();
    ASSERT_EQ(UpdateAdapterMpiCfgFromDatFile(device, file.c_str()), 0u);
    const Bytes updated = vnsim::ReadFlashRegion(instance, kMpiRegion);
    ASSERT_NE(updated, original);
    const size_t calls = vnsim::Journal().size();
    ASSERT_GT(calls, 2u);
    for (size_t k = 1; k <= calls; ++k) {
        vnsim::WriteFlashRegion(instance, kMpiRegion, original);
        vnsim::ClearFaults();
        vnsim::AddFault({{"function", "*"}, {"call", k}, {"status", "failed"}});
        const uint32_t status = UpdateAdapterMpiCfgFromDatFile(device, file.c_str());
        vnsim::ClearFaults();
        const Bytes now = vnsim::ReadFlashRegion(instance, kMpiRegion);
        EXPECT_TRUE(now == original || now == updated) << "call " << k;
        if (status == 0) {
            EXPECT_EQ(now, updated) << "call " << k;
        }
        EXPECT_EQ(SectionSum(now, 0, 0x500), 0u) << "call " << k;
    }
}

TEST_F(MpiConfigFiles, AFailedSaveLeavesAnEarlierFileWholeAndNoOther)
{
    ZELTAHXLDevice* view = View(kArvenor, 1);
    const fs::path file = folder_ / "mpi.dat";
    ASSERT_EQ(ZELTA_SaveAdapterMpiCfgToDatFile(view, file.c_str()), 0u);
    const std::string earlier = ReadText(file);
    const fs::path templ = machine_.dir() / "fs" / "Program Files" / "Vantor" / "bin" / "nvramdefs" / "mpicfg1.dat";
    const std::string shipped = ReadText(templ);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        uint32_t inner;
    } cases[] = {
        // A bad range late in the template: the writer has written most lines by then.
        {"bad template line", [&] { WriteText(templ, shipped + "Bad range field [FF-FFh] = 0\n"); }, 11},
        {"no signature", [&] { WriteText(templ, WithValue(shipped, "Signature", "58424344")); }, 35},
        {"region unreadable",
         [&] {
             WriteText(templ, shipped);
             vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"region", kMpiRegion}, {"status", "failed"}});
         },
         0},
    };
    for (const Case& c : cases) {
        c.arrange();
        uint32_t status = 0;
        const std::vector<std::string> shown =
            Messages([&] { status = SaveAdapterMpiCfgToDatFile(GetHXLDevice(view), file.c_str()); });
        vnsim::ClearFaults();
        if (c.inner != 0) {
            EXPECT_EQ(status, c.inner) << c.name;
        } else {
            EXPECT_NE(status, 0u) << c.name;
        }
        EXPECT_TRUE(ReadText(file) == earlier) << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1) << c.name;
        EXPECT_EQ(shown.back().find("saved successfully"), std::string::npos) << c.name;
    }
    WriteText(templ, shipped);
    EXPECT_EQ(SaveAdapterMpiCfgToDatFile(GetHXLDevice(VirtualView()), file.c_str()), 286u);
    EXPECT_EQ(SaveAdapterMpiCfgToDatFile(GetHXLDevice(View(kTorva, 1)), file.c_str()), 7u);
    EXPECT_EQ(SaveAdapterMpiCfgToDatFile(GetHXLDevice(View(kArvenor, 1, 1)), file.c_str()), 36u);
    EXPECT_TRUE(ReadText(file) == earlier);
}

TEST_F(MpiConfigFiles, TorvaAndT5RSettingsComeFromThePortsOwnTable)
{
    ZELTAHXLDevice* first = View(kTorva, 1);
    ZELTA_MPI_CONFIG_TABLE_PARAMS p{};
    ASSERT_EQ(ZELTA_GetMpiConfigTableParams(first, reinterpret_cast<uint8_t*>(&p)), 0u);
    EXPECT_EQ(p.AccessPort, 0u);
    EXPECT_EQ(p.Reserved2, 2500u);
    EXPECT_EQ(p.Reserved3, 0u);
    EXPECT_EQ(p.Willing, 1u);
    EXPECT_EQ(p.DCBXEnable, 1u);
    EXPECT_EQ(p.FCoEStrictPriMode, 1u);
    EXPECT_EQ(p.SANPriorityCoS, 3u);
    EXPECT_EQ(p.ISCSIPriorityCoS, 4u);
    EXPECT_EQ(p.NICBWRefresh, 1u);
    EXPECT_EQ(p.FCoEBWRefresh, 0u);
    EXPECT_EQ(Bytes(p.GroupBW, p.GroupBW + 8), (Bytes{0x32, 0x1E, 0x14, 0, 0, 0, 0, 0}));
    EXPECT_GT(Count("HXGetOptionRomEx", 0x76), 0u);
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_GetMpiConfigTableParams(first, reinterpret_cast<uint8_t*>(&p)), 0u);
    EXPECT_TRUE(vnsim::Journal().empty());

    ZELTAHXLDevice* second = View(kTorva, 2);
    ASSERT_EQ(ZELTA_GetMpiConfigTableParams(second, reinterpret_cast<uint8_t*>(&p)), 0u);
    EXPECT_EQ(p.AccessPort, 1u);
    EXPECT_GT(Count("HXGetOptionRomEx", 0x85), 0u);
    EXPECT_EQ(Count("HXGetOptionRomEx", 0x76), 0u);

    struct Case {
        uint16_t deviceId;
        size_t offset;
        uint8_t value;
        uint32_t ZELTA_MPI_CONFIG_TABLE_PARAMS::*field;
        uint8_t ZELTA_MPI_CONFIG_TABLE_PARAMS::*byteField;
        uint32_t expected;
    } cases[] = {
        {kTorva, kTorvaIscsiPriority, 5, nullptr, &ZELTA_MPI_CONFIG_TABLE_PARAMS::ISCSIPriorityCoS, 5},
        {kTorva, kTorvaIscsiPriority, 9, nullptr, &ZELTA_MPI_CONFIG_TABLE_PARAMS::ISCSIPriorityCoS, 0},
        {kTorva, kTorvaIscsiPriority, 0, nullptr, &ZELTA_MPI_CONFIG_TABLE_PARAMS::ISCSIPriorityCoS, 0},
        {kT5R, kT5RPriorityGroup, 1, &ZELTA_MPI_CONFIG_TABLE_PARAMS::SANPriorityCoS, nullptr, 3},
        {kT5R, kT5RPriorityGroup, 0, &ZELTA_MPI_CONFIG_TABLE_PARAMS::SANPriorityCoS, nullptr, 0},
    };
    for (const Case& c : cases) {
        HXLDevice* device = GetHXLDevice(View(c.deviceId, 1));
        Bytes region = vnsim::ReadFlashRegion(device->DeviceNumber, 0x76);
        region[c.offset] = c.value;
        vnsim::WriteFlashRegion(device->DeviceNumber, 0x76, region);
        ZELTA_MPI_CONFIG_TABLE_PARAMS r{};
        const uint32_t status = c.deviceId == kTorva ? GetTorvaEPortConfigTableParams(device, &r)
                                                     : GetT5RMpiConfigTableParams(device, &r);
        ASSERT_EQ(status, 0u);
        EXPECT_EQ(c.field != nullptr ? r.*c.field : r.*c.byteField, c.expected) << std::hex << c.deviceId << " " << int(c.value);
    }
    ZELTA_MPI_CONFIG_TABLE_PARAMS t{};
    ASSERT_EQ(GetT5RMpiConfigTableParams(GetHXLDevice(View(kT5R, 1)), &t), 0u);
    EXPECT_EQ(t.FCoELinkBW, 0x32u);
    EXPECT_EQ(t.FCoEStrictPriMode, 1u);
}

TEST_F(MpiConfigFiles, ArvenorSettingsOfEachPortAndTheSwitchPreference)
{
    ZELTA_MPI_CONFIG_TABLE_PARAMS p{};
    ASSERT_EQ(ZELTA_GetMpiConfigTableParams(View(kArvenor, 1), reinterpret_cast<uint8_t*>(&p)), 0u);
    EXPECT_EQ(p.AccessPort, 0u);
    EXPECT_EQ(p.DCBXEnable, 1u);
    EXPECT_EQ(p.PauseConfiguration, 2u);
    EXPECT_EQ(p.SANPriorityCoS, 3u);
    EXPECT_EQ(p.FCoEStrictPriMode, 1u);
    EXPECT_EQ(p.FCoELinkBW, 0x32u);
    EXPECT_EQ(p.FCoEBWRefresh, 0x64u);
    EXPECT_EQ(p.NICBWRefresh, 0x32u);
    EXPECT_EQ(p.Willing, 0u);
    p = {};
    ASSERT_EQ(ZELTA_GetMpiConfigTableParams(View(kArvenor, 2), reinterpret_cast<uint8_t*>(&p)), 0u);
    EXPECT_EQ(p.AccessPort, 1u);
    EXPECT_EQ(p.DCBXEnable, 0u);
    EXPECT_EQ(p.PauseConfiguration, 1u);
    EXPECT_EQ(p.SANPriorityCoS, 4u);
    EXPECT_EQ(p.FCoELinkBW, 0x28u);

    ASSERT_EQ(KCLIPrefSetProperty(GetPreferenceFilePath(), "node.cna.dcb.switch.enable", "1", 1), 0);
    HXLDevice* device = GetHXLDevice(View(kArvenor, 1));
    p = {};
    ASSERT_EQ(GetMpiConfigTableParams(device, &p, 0), 0u);
    EXPECT_EQ(p.DCBXEnable, 1u);
    EXPECT_EQ(p.Willing, 1u);
    EXPECT_EQ(p.FCoEStrictPriMode, 0u);
    EXPECT_EQ(p.SANPriorityCoS, 3u);

    // A template with the other families' signature fails the walk; the switch still decides.
    const fs::path templ = machine_.dir() / "fs" / "Program Files" / "Vantor" / "bin" / "nvramdefs" / "mpicfg1.dat";
    const std::string shipped = ReadText(templ);
    WriteText(templ, WithValue(shipped, "Signature", "58424344"));
    p = {};
    EXPECT_EQ(GetMpiConfigTableParams(device, &p, 0), 35u);
    EXPECT_EQ(p.DCBXEnable, 1u);
    EXPECT_EQ(p.Willing, 1u);
    EXPECT_EQ(p.FCoEStrictPriMode, 0u);
    WriteText(templ, shipped);

    // A failed region read leaves the caller's values.
    vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"region", kMpiRegion}, {"status", "failed"}});
    p = {};
    p.DCBXEnable = 7;
    p.Willing = 7;
    p.FCoEStrictPriMode = 7;
    EXPECT_NE(GetMpiConfigTableParams(device, &p, 0), 0u);
    vnsim::ClearFaults();
    EXPECT_EQ(p.DCBXEnable, 7u);
    EXPECT_EQ(p.Willing, 7u);
    EXPECT_EQ(p.FCoEStrictPriMode, 7u);
    EXPECT_EQ(p.Reserved2, 2500u);
}

// Through the export: the bytes a family's template does not name are the caller's, and a
// failing Arvenor walk still gives the switch's values.
TEST_F(MpiConfigFiles, TheExportFillsTheCallersRecordInPlace)
{
    ZELTA_MPI_CONFIG_TABLE_PARAMS p;
    std::memset(&p, 0xFF, sizeof p);
    ASSERT_EQ(ZELTA_GetMpiConfigTableParams(View(kT5R, 1), reinterpret_cast<uint8_t*>(&p)), 0u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&p);
    for (size_t at : {12u, 13u, 14u, 15u, 57u, 80u, 111u})
        EXPECT_EQ(bytes[at], 0xFF) << at;
    EXPECT_EQ(Bytes(p.GroupBW, p.GroupBW + 8), Bytes(8, 0xFF));
    EXPECT_EQ(p.ISCSIPriorityCoS, 0xFF);
    EXPECT_EQ(p.Reserved2, 2500u);
    EXPECT_EQ(p.FCoELinkBW, 0x32u);

    ASSERT_EQ(KCLIPrefSetProperty(GetPreferenceFilePath(), "node.cna.dcb.switch.enable", "1", 1), 0);
    const fs::path templ = machine_.dir() / "fs" / "Program Files" / "Vantor" / "bin" / "nvramdefs" / "mpicfg1.dat";
    const std::string shipped = ReadText(templ);
    WriteText(templ, WithValue(shipped, "Signature", "58424344"));
    std::memset(&p, 0, sizeof p);
    EXPECT_EQ(ZELTA_GetMpiConfigTableParams(View(kArvenor, 1), reinterpret_cast<uint8_t*>(&p)), 35u);
    EXPECT_EQ(p.DCBXEnable, 1u);
    EXPECT_EQ(p.Willing, 1u);
    EXPECT_EQ(p.FCoEStrictPriMode, 0u);
    WriteText(templ, shipped);
    ASSERT_EQ(KCLIPrefSetProperty(GetPreferenceFilePath(), "node.cna.dcb.switch.enable", "0", 1), 0);
}

// The FCF VLAN read's failed NVRAM read is tracing: the console at the debug level (standard
// output), not an error line.
TEST_F(MpiConfigFiles, TheVlanReadFailureIsAConsoleDebugLine)
{
    HXLDevice* device = GetHXLDevice(View(kTorva, 1));
    vnsim::AddFault({{"function", "HXGetNVRam"}, {"status", "failed"}});
    ConsoleMuted = 0;
    ConsoleOutputOff = 0;
    uint32_t vlan = 0;
    uint8_t flags = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(getFCFPrimVLANConfig(device, &vlan, &flags), 8u);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    vnsim::ClearFaults();
    EXPECT_NE(out.find("getFCFPrimVLANConfig: Error=0x"), std::string::npos) << out;
    EXPECT_EQ(err.find("getFCFPrimVLANConfig: Error=0x"), std::string::npos) << err;
}

TEST_F(MpiConfigFiles, TemplateLookups)
{
    const fs::path defs = machine_.dir() / "fs" / "Program Files" / "Vantor" / "bin" / "nvramdefs";
    fs::create_directories(defs / "x0234");
    fs::create_directories(defs / "x1234" / "x0234");
    for (const fs::path& p : {defs / "fwarea.dat", defs / "x0234" / "fwarea.dat", defs / "x1234" / "x0234" / "fwarea.dat",
                              defs / "x1234" / "x0234" / "fbcC1xx.dat", defs / "serdes_table.dat"})
        WriteText(p, "; template\n");
    struct Case {
        uint32_t ssdid, ssvid, kind, status;
        fs::path expected;
    } cases[] = {
        {0x0234, 0xF72A, 0, 0, defs / "x0234" / "fwarea.dat"},
        {0x0234, 0x1234, 0, 0, defs / "x1234" / "x0234" / "fwarea.dat"},
        {0x0999, 0x1234, 0, 0, defs / "fwarea.dat"},
        // The maker's own adapters look only in their device folder before the plain one (which
        // holds the shipped template), never in another vendor's.
        {0x0234, 0xF72A, 11, 0, defs / "fbcC1xx.dat"},
        {0x0234, 0x1234, 11, 0, defs / "x1234" / "x0234" / "fbcC1xx.dat"},
        {0x0234, 0xF72A, 3, 0, defs / "serdes_table.dat"},
        {0x0234, 0xF72A, 4, 194, {}},
        {0x0234, 0xF72A, 12, 194, {}},
    };
    for (const Case& c : cases) {
        char path[kTemplatePathSize] = {};
        EXPECT_EQ(FindFWAreaTemplateDir(path, c.ssdid, c.ssvid, c.kind), c.status) << c.kind;
        if (c.status == 0) {
            EXPECT_EQ(fs::path(MapLibraryPath(path)), c.expected) << c.kind;
        }
    }
    char path[kTemplatePathSize] = {};
    EXPECT_EQ(FindMpiTemplateDir(path, 0, 0, 17), 0u);
    EXPECT_EQ(fs::path(MapLibraryPath(path)).filename(), "t5rcfg1.dat");
    EXPECT_EQ(FindMpiTemplateDir(path, 0, 0, 26), 0u);
    EXPECT_EQ(fs::path(MapLibraryPath(path)).filename(), "torvacfg1.dat");

    // A path that would not fit is refused, never cut short.
    const std::string saved = GetDataDirectory();
    const std::string deep = saved + "/" + std::string(240, 'd');
    SetDataDirectory(deep.c_str(), static_cast<int32_t>(deep.size()));
    EXPECT_EQ(FindFWAreaTemplateDir(path, 0x0234, 0xF72A, 0), 194u);
    EXPECT_EQ(FindMpiTemplateDir(path, 0, 0, 15), 194u);
    SetDataDirectory(saved.c_str(), static_cast<int32_t>(saved.size()));
}

}  // namespace
