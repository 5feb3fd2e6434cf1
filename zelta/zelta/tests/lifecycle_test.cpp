#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "Preferences.h"
#include "CoreLog.h"
#include "core/CoreGates.h"
#include "core/Devices.h"
#include "test_machine.hpp"
#include "vnsim.hpp"
#include "zelta.h"
#include "zelta/Lifecycle.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

json MachineNamed(const std::string& host)
{
    json spec = vntest::TestMachine::Default();
    spec["windows"]["computerName"] = host;
    return spec;
}

TEST(Lifecycle, NothingBeforeInitialisation)
{
    vntest::TestMachine machine;
    EXPECT_EQ(ZELTA_GetAdapterList(), nullptr);
    EXPECT_EQ(ZELTA_GetAdapterCount(), 0u);
    EXPECT_EQ(ZELTA_SwapBackupToMainAdapterList(), 0u);
    EXPECT_EQ(ZELTA_GetAdapterList(), nullptr);
}

TEST(Lifecycle, InitializeOpensEveryPortAndUninitializeClosesThem)
{
    vntest::TestMachine machine(vntest::TestMachine::Default());
    EXPECT_EQ(ZELTA_Initialize(31, nullptr), 0u);
    EXPECT_EQ(GetDeviceList()->Count, 7u);
    EXPECT_NE(ZELTA_GetAdapterList(), nullptr);
    EXPECT_EQ(GetVFCClientCount(), 8u);
    // Initialising again tears everything down first.
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_Initialize(31, nullptr), 0u);
    EXPECT_EQ(vnsim::JournalFunctions("HXCloseDevice").size(), 7u);
    EXPECT_EQ(GetDeviceList()->Count, 7u);
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_Uninitialize(), 0u);
    EXPECT_EQ(vnsim::JournalFunctions("HXCloseDevice").size(), 7u);
    EXPECT_EQ(GetDeviceList()->Count, 0u);
    EXPECT_EQ(ZELTA_GetAdapterList(), nullptr);
}

TEST(Lifecycle, RefreshKeepsTheDataDirectoryAndFlagWord)
{
    vntest::TestMachine machine;
    const std::string data = (machine.dir() / "data").string();
    ZELTA_Initialize(31, data.c_str());
    EXPECT_STREQ(GetDataDirectory(), data.c_str());
    ZELTA_Initialize(0, data.c_str());
    EXPECT_EQ(InitFlags, 31u);
    EXPECT_EQ(ZELTA_RefreshData(), 0u);
    EXPECT_EQ(InitFlags, 31u);
    EXPECT_EQ(DebugLogEnabled, 1);
    EXPECT_STREQ(GetDataDirectory(), data.c_str());
    EXPECT_EQ(std::string(GetPreferenceFilePath()).find("kfcli_cna_provider.properties"), data.size() + 1);
    EXPECT_EQ(RefreshInProgressFlag, 0u);
    // A start without a data directory forgets the one before it, for the next refresh too.
    ZELTA_Initialize(31, nullptr);
    const std::string module = GetDataDirectory();
    EXPECT_NE(module, data);
    EXPECT_EQ(ZELTA_RefreshData(), 0u);
    EXPECT_EQ(std::string(GetDataDirectory()), module);
    ZELTA_Uninitialize();
}

TEST(Lifecycle, RefreshIsRefusedWhenTheLibraryMutexCannotBeTaken)
{
    vntest::TestMachine machine;
    // The mutex's lock file is a link: the mutex cannot be opened.
    fs::create_symlink(machine.dir() / "elsewhere", machine.dir() / "run" / "mutex-ZELTAMutexKey.lock");
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_RefreshData(), 0xFFFFFFFFu);
    EXPECT_EQ(ZELTA_Initialize(31, nullptr), 0xFFFFFFFFu);
    EXPECT_TRUE(vnsim::JournalFunctions("HXOpenDevice").empty());
    EXPECT_EQ(ZELTA_GetAdapterList(), nullptr);
}

TEST(Lifecycle, WithoutADataDirectoryTheModuleDirectoryIsUsed)
{
    vntest::TestMachine machine;
    ZELTA_Initialize(0, nullptr);
    EXPECT_EQ(InitFlags, 8u) << "a flag word of 0 keeps the saved word";
    char module[512];
    WinGetModuleFileName(WinModuleFromAddress(reinterpret_cast<const void*>(&ZELTA_Initialize)), module,
                         sizeof module);
    EXPECT_EQ(fs::path(GetDataDirectory()), fs::path(module).parent_path());
    ZELTA_RefreshData();
    EXPECT_EQ(DebugLogEnabled, 1) << "the refresh initialises with 8";
    ZELTA_Uninitialize();
}

TEST(Lifecycle, AMachineThatCannotBeReadFailsTheStartUpWithoutThrowing)
{
    vntest::TestMachine machine(vntest::TestMachine::Default());
    std::ofstream(machine.dir() / "machine.json") << R"({"adapters": [1, 2]})";
    EXPECT_THROW(winplat::SelectMachine(machine.dir()), winplat::MachineFileError);
    // Every platform call the library makes answers a failure; none throws through an export.
    EXPECT_EQ(ZELTA_Initialize(0, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(ZELTA_GetAdapterCount(), 0u);
    uint32_t handle = 0;
    EXPECT_EQ(HXOpenDevice(0, &handle), vnsim::kMachineUnreadableStatus);
    EXPECT_EQ(ZELTA_Uninitialize(), 0xFFFFFFFFu);
}

TEST(Lifecycle, HostInfoAndSystemInfo)
{
    vntest::TestMachine machine(MachineNamed("abc"));
    ZELTA_Initialize(0, nullptr);
    ZELTA_HOST_INFO host;
    std::memset(&host, 0xA5, sizeof host);
    EXPECT_EQ(ZELTA_GetHostInfo(&host), 0u);
    EXPECT_STREQ(host.HostName, "abc");
    EXPECT_EQ(+host.HostHandle, 0x359A672Fu);
    EXPECT_EQ(+host.OSType, 0u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&host);
    for (size_t i : {size_t{0}, size_t{7}, size_t{520}, size_t{903}, size_t{912}, size_t{919}})
        EXPECT_EQ(bytes[i], 0xA5) << i;

    ZELTA_SYSTEM_INFO system;
    std::memset(&system, 0xA5, sizeof system);
    EXPECT_EQ(ZELTA_GetSystemInfo(&system), 0u);
    EXPECT_EQ(+system.isAdmin, 0xA5);
    EXPECT_EQ(+system.OperatingSystem, 0);
    EXPECT_EQ(+system.Architecture, 9);
    // The true version from WMI, while the version gates keep the answer they are told.
    EXPECT_EQ(+system.MajorVersion, 10u);
    EXPECT_EQ(+system.MinorVersion, 0u);
    EXPECT_EQ(+system.BuildNumber, 20348u);
    EXPECT_EQ(isWindows2022OS(), 1);
    EXPECT_EQ(+system.ProductType, 3);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&system)[28], 0xA5);
    ZELTA_Uninitialize();
}

TEST(Lifecycle, ToolIdentity)
{
    vntest::TestMachine machine;
    ZELTA_SetToolID(0x42);
    EXPECT_EQ(GetToolID(), 0x42);
    struct Case { uint8_t a, b, c, d; const char* text; };
    for (const Case& c : {Case{2, 2, 7, 0, "02:02:07:00"}, Case{255, 0, 0, 1, "255:00:00:01"}}) {
        ZELTA_SetToolVersion(c.a, c.b, c.c, c.d);
        EXPECT_STREQ(GetToolVersion(), c.text);
    }
}

TEST(Lifecycle, BackupTreeIsBuiltAndSwappedIn)
{
    vntest::TestMachine machine(vntest::TestMachine::Default());
    ZELTA_Initialize(0, nullptr);
    ZELTA_UpdateBackupAdapterList();
    AdapterEntryList* first = gpBackupAdapterList;
    ASSERT_NE(first, nullptr);
    ZELTA_UpdateBackupAdapterList();
    ASSERT_NE(gpBackupAdapterList, nullptr);
    ZELTA_SwapBackupToMainAdapterList();
    EXPECT_NE(ZELTA_GetAdapterList(), nullptr);
    EXPECT_EQ(gpBackupAdapterList, nullptr);
    ZELTA_Uninitialize();
}

TEST(Lifecycle, TwoProcessesSerialiseOnTheLibraryMutex)
{
    vntest::TestMachine machine;
    const fs::path order = machine.dir() / "order.txt";
    // The parent holds the mutex as another process would: through its own handle, which the
    // child does not reuse (a forked child opens its own lock files).
    WinHandle mutex = WinCreateMutex("ZELTAMutexKey", 0);
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WinWaitForSingleObject(mutex, WIN_INFINITE), WIN_WAIT_OBJECT_0);

    vntest::Signal started;
    vntest::ChildProcess child([&] {
        WinHandle own = GetLibraryMutex();
        if (own == nullptr || WinWaitForSingleObject(own, 0) != WIN_WAIT_TIMEOUT)
            return 1;
        started.notify();
        ZELTA_Initialize(0, nullptr);
        std::ofstream(order, std::ios::app) << "child\n";
        ZELTA_Uninitialize();
        return 0;
    });
    ASSERT_TRUE(started.wait());
    std::ofstream(order, std::ios::app) << "parent\n";
    WinReleaseMutex(mutex);
    EXPECT_EQ(child.join(), 0);
    std::ifstream in(order);
    std::string a, b;
    in >> a >> b;
    EXPECT_EQ(a, "parent");
    EXPECT_EQ(b, "child");
    WinCloseHandle(mutex);
}

}  // namespace

TEST(Lifecycle, StartUpLogsTheTreeItBuilt)
{
    vntest::TestMachine machine(vntest::TestMachine::Default());
    ZELTA_Initialize(31, nullptr);
    std::ifstream in(DebugLogFilePath);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Debug: Iterating through gpAdapterList\nDebug: Begin Adapter = "), std::string::npos);
    EXPECT_NE(log.find("Debug: FC Protocol Entry Type WWPN = 21-00-F4-C7-AA-10-2E-40, WWNN = 20-00-F4-C7-AA-10-2E-40"),
              std::string::npos);
    EXPECT_EQ(ZELTA_GetAdapterCount(), 4u);
    ZELTA_Uninitialize();
}
