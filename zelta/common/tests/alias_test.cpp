/*
 * Runs the alias calls and folder lookups against a simulated machine whose registry, clock and
 * drive C: belong to the test. A test writes the files or registry values it needs, calls the
 * library, then checks the status together with the bytes of two agent.properties files: the
 * global one under ProgramData and the local copy in the data directory. The library keeps its
 * directories and paths in process globals, so UseDataDirectory has to run for a new machine
 * before its first alias call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/Alias.h"
#include "OSSRegistry.h"
#include "Paths.h"
#include "Preferences.h"
#include "CoreLog.h"
#include "file_fixture.hpp"
#include "test_machine.hpp"
#include "vnhxl.h"
#include "winplat/machine.hpp"
#include "winplat/winplat.h"

namespace {

namespace fs = std::filesystem;
using utilstest::ReadFile;
using utilstest::WriteFile;

constexpr const char* kPortKey =
    "adapter.wwnn.20-00-00-10-9B-01-02-03.wwpn.21-00-00-10-9B-01-02-03.name";

// The library's data directory, with the alias paths still to be set up.
void UseDataDirectory(const fs::path& directory)
{
    // Flags 31 turn the file log on, which Log() needs in order to find the library's failure
    // lines.
    CoreConfigureLogsForInitialize(31, false);
    std::string dir = directory.string();
    SetDataDirectory(dir.c_str(), static_cast<int32_t>(dir.size()));
    // These buffers outlive a test; a path left from the previous machine would send this test's
    // reads and writes there.
    GlobalAliasFilePath[0] = '\0';
    LocalAliasFilePath[0] = '\0';
    SetAliasFileMode(1);
}

class AliasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseDataDirectory(machine_.moduleDir());
        device_ = std::make_unique<HXLDevice>();
        const uint8_t wwnn[8] = {0x20, 0x00, 0x00, 0x10, 0x9B, 0x01, 0x02, 0x03};
        const uint8_t wwpn[8] = {0x21, 0x00, 0x00, 0x10, 0x9B, 0x01, 0x02, 0x03};
        std::memcpy(device_->DeviceNodeProperty.WWNN, wwnn, 8);
        std::memcpy(device_->DevicePortProperty.WWPN, wwpn, 8);
        // Serial number 212345: 'C' and 12345.
        device_->DeviceNodeProperty.SerialNumber[0] = (212345 >> 16) & 0x1F;
        // The number's low byte goes before its middle byte: 212345 is 0x33D79, so the three bytes
        // are 0x03, 0x79 and 0x3D.
        device_->DeviceNodeProperty.SerialNumber[1] = 212345 & 0xFF;
        device_->DeviceNodeProperty.SerialNumber[2] = (212345 >> 8) & 0xFF;
    }
    fs::path Global() const { return machine_.dir() / "fs" / "ProgramData" / "Tessaly" / "Software" / "agent.properties"; }
    fs::path Local() const { return machine_.moduleDir() / "agent.properties"; }
    std::string Log() const { return ReadFile(DebugLogFilePath); }
    void SetImagePath(const char* subKey, const char* imagePath)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. The size passed
        // with the value counts the terminating zero.
        WinHKey key = 0;
        ASSERT_EQ(WinRegCreateKey(WIN_HKEY_LOCAL_MACHINE, subKey, &key, nullptr), 0u);
        ASSERT_EQ(WinRegSetValue(key, "ImagePath", WIN_REG_SZ, imagePath,
                                 static_cast<uint32_t>(std::strlen(imagePath) + 1)),
                  0u);
        WinRegCloseKey(key);
    }

    vntest::TestMachine machine_;
    std::unique_ptr<HXLDevice> device_;
};

TEST_F(AliasTest, FoldersFollowTheMachine)
{
    // Three bytes are an exact fit: the letter, the colon and the terminator.
    char drive[3];
    EXPECT_EQ(GetRootDrivePath(drive, sizeof drive), 0);
    EXPECT_STREQ(drive, "C:");
    char directory[kPathSize];
    char file[kPathSize];
    ASSERT_EQ(GetGlobalAliasFilePath(directory, sizeof directory, file, sizeof file), 0);
    EXPECT_EQ(MapLibraryPath(file), Global().string());
    EXPECT_EQ(GetGlobalAliasFilePath(nullptr, 4, file, sizeof file), kPathStatusBadArgument);
    EXPECT_EQ(GetProgramFilesDirPath(directory, 0), kPathStatusBadArgument);
    char cli[kPathSize];
    ASSERT_EQ(GetOBVCliDefaultInstallDirectory(cli, sizeof cli), 0);
    EXPECT_EQ(MapLibraryPath(cli), (machine_.dir() / "fs" / "Program Files" / "Vantor Coporation" / "OrbiviewCLI").string());

    // With no service key in the registry there is no folder to report; the same call succeeds
    // once ImagePath is set.
    EXPECT_EQ(GetAgentInstalledDirectory(directory, sizeof directory), -1);
    SetImagePath("SYSTEM\\CurrentControlSet\\Services\\VNManagementAgentJava",
                 "\"C:\\Program Files\\Agent\\bin\\agent.exe\" -service");
    ASSERT_EQ(GetAgentInstalledDirectory(directory, sizeof directory), 0);
    // The quotes, the program name and the -service argument are gone, while the last backslash
    // stays, so a file name can be appended directly.
    EXPECT_STREQ(directory, "C:\\Program Files\\Agent\\bin\\");
    // The folder has 27 characters and needs 28 bytes, so eight must give a failure and not a
    // shortened path.
    char small[8];
    EXPECT_EQ(GetAgentInstalledDirectory(small, sizeof small), -1);
}

// The install folders are kept between reads; a registry written by another process, or by this
// one, is seen at the next read.
TEST_F(AliasTest, InstallFoldersFollowEveryRegistryWrite)
{
    char folder[kPathSize];
    EXPECT_EQ(GetOBVCliInstallDirectory(folder, sizeof folder), -1);
    // A second object on the same registry.json plays the other process: it changes the file
    // without passing through the library's registry calls.
    winplat::SharedJsonFile other(winplat::CurrentMachine().stateDir() / "registry.json", nlohmann::json::object());
    auto writeCli = [&](const char* imagePath) {
        other.update([&](nlohmann::json& doc) {
            // In this file "k" holds a key's subkeys and "v" its values, each value with its type
            // in "t" and its text in "s".
            nlohmann::json& key = doc["HKEY_LOCAL_MACHINE"]["k"]["SOFTWARE"]["k"]["Tessaly"]["k"]["OrbiviewCLI"];
            key["k"] = nlohmann::json::object();
            key["v"]["ImagePath"] = {{"t", WIN_REG_SZ}, {"s", imagePath}};
            return true;
        });
    };
    writeCli("C:\\CLI\\one\\cli.exe");
    ASSERT_EQ(GetOBVCliInstallDirectory(folder, sizeof folder), 0);
    EXPECT_STREQ(folder, "C:\\CLI\\one\\");
    // The first folder has been read by now, so an answer kept without looking at the file again
    // would still say one.
    writeCli("C:\\CLI\\two\\cli.exe");
    ASSERT_EQ(GetOBVCliInstallDirectory(folder, sizeof folder), 0);
    EXPECT_STREQ(folder, "C:\\CLI\\two\\");
    // This deletion goes through the library's own registry call, the other way a kept folder can
    // become stale; 1 is its success value.
    EXPECT_EQ(OSSRegDelnode(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessaly\\OrbiviewCLI"), 1);
    EXPECT_EQ(GetOBVCliInstallDirectory(folder, sizeof folder), -1);
}

TEST_F(AliasTest, PortAliasRoundTripThroughTheGlobalFile)
{
    WriteFile(Global(), "other=1\n");
    EXPECT_EQ(SetAdapterAlias(device_.get(), "db-server", kAliasKindPort), 0);
    // The new line goes after the existing one, which is left untouched.
    EXPECT_EQ(ReadFile(Global()), std::string("other=1\n") + kPortKey + "=db-server\n");
    // A successful set also brings the local copy level with the global file, byte for byte.
    EXPECT_EQ(ReadFile(Local()), ReadFile(Global()));

    char alias[16];
    // The filler tells a buffer that was left alone from one that was emptied.
    std::memset(alias, '#', sizeof alias);
    // The alias has nine characters and needs ten bytes with its terminator, so 9 is one short and
    // 10 is enough.
    EXPECT_EQ(GetAdapterAliasEx(device_.get(), kAliasKindPort, 9, alias), static_cast<int32_t>(0x20000072));
    EXPECT_EQ(alias[0], '#');
    EXPECT_EQ(GetAdapterAliasEx(device_.get(), kAliasKindPort, 10, alias), 0);
    EXPECT_STREQ(alias, "db-server");
    // The port and adapter aliases have separate keys, so setting the first leaves the second
    // absent.
    EXPECT_EQ(GetAdapterAliasEx(device_.get(), kAliasKindAdapter, sizeof alias, alias), kAliasStatusNotPresent);

    EXPECT_EQ(SetAdapterAlias(device_.get(), "rack 4", kAliasKindAdapter), 0);
    // The leading newline in the search proves that the key starts a line of its own; C12345 comes
    // from the serial bytes put in by SetUp.
    EXPECT_NE(ReadFile(Global()).find("\nhost.C12345.hba.alias=rack 4\n"), std::string::npos) << ReadFile(Global());
    EXPECT_EQ(GetAdapterAliasEx(nullptr, kAliasKindPort, 10, alias), kPathStatusBadArgument);
    // The two calls report a null device differently: the read calls it a bad argument, the write
    // a missing device.
    EXPECT_EQ(SetAdapterAlias(nullptr, "x", kAliasKindPort), kAliasStatusNoDevice);
}

TEST_F(AliasTest, ValuesThatWouldAddLinesAreRefused)
{
    WriteFile(Global(), "other=1\n");
    // A line break inside a value would start another property, here secret=1, and an equals sign
    // would add a second separator. The file is compared after each value to show that the refusal
    // comes before any write.
    for (const char* value : {"a\nsecret=1", "a=b", "a\r", "\n"}) {
        EXPECT_EQ(SetAdapterAlias(device_.get(), value, kAliasKindPort), kAliasStatusRefused);
        EXPECT_EQ(ReadFile(Global()), "other=1\n");
    }
    // Null gets the same refusal and is not taken as a request to clear the alias.
    EXPECT_EQ(SetAdapterAlias(device_.get(), nullptr, kAliasKindPort), kAliasStatusRefused);
}

// With no global file, the agent's alias file becomes the global file and the local copy.
TEST_F(AliasTest, MissingGlobalFileIsMadeFromTheAgentsFile)
{
    // The service's image path is what leads the library to the agent's folder; its alias file is
    // expected beside agent.exe.
    SetImagePath("SYSTEM\\CurrentControlSet\\Services\\VNManagementAgentJava",
                 "\"C:\\Program Files\\Agent\\bin\\agent.exe\"");
    WriteFile(machine_.dir() / "fs" / "Program Files" / "Agent" / "bin" / "agent.properties",
              std::string(kPortKey) + "=from-agent\n");
    char alias[32];
    // A read alone is enough to create both files; nothing has been set before it.
    ASSERT_EQ(GetAdapterAliasEx(device_.get(), kAliasKindPort, sizeof alias, alias), 0);
    EXPECT_STREQ(alias, "from-agent");
    EXPECT_EQ(ReadFile(Global()), std::string(kPortKey) + "=from-agent\n");
    EXPECT_EQ(ReadFile(Local()), ReadFile(Global()));
    EXPECT_EQ(MapLibraryPath(GetGlobalAliasFile()), Global().string());
}

TEST_F(AliasTest, WithoutAnyAliasFileTheReadFails)
{
    char alias[32];
    EXPECT_EQ(GetAdapterAliasEx(device_.get(), kAliasKindPort, sizeof alias, alias), kAliasStatusOpenFailed);
    // The status says only that opening failed, so the log line is checked to show that setting up
    // the global file was the step that gave up.
    EXPECT_NE(Log().find("SetupGlobalAliasFile failed."), std::string::npos);
}

// A held global file is waited for twice and not replaced by the local file.
TEST_F(AliasTest, HeldGlobalFileTimesOutWithoutFallingBack)
{
    // Different values in the two files let the returned alias tell which one was read.
    WriteFile(Global(), std::string(kPortKey) + "=global\n");
    WriteFile(Local(), std::string(kPortKey) + "=local\n");
    utilstest::FileHolder holder(Global(), PREF_MODE_READ_APPEND);
    // Waits until the child has the file open; reading earlier could win the race and find the
    // file free.
    ASSERT_TRUE(holder.held());
    char alias[32] = "";
    int64_t start = winplat::ClockNowMs();
    EXPECT_EQ(GetAdapterAliasEx(device_.get(), kAliasKindPort, sizeof alias, alias), kAliasStatusOpenFailed);
    // Ten retries of one second make 10,000 ms for one open, and two opens make 20,000. The exact
    // figure is possible because the clock is virtual.
    EXPECT_EQ(winplat::ClockNowMs() - start, 20'000);
    EXPECT_STREQ(alias, "");
    // The result is the child's exit code, 0 when its own shared open had worked.
    EXPECT_EQ(holder.release(), 0);

    EXPECT_EQ(GetAdapterAliasEx(device_.get(), kAliasKindPort, sizeof alias, alias), 0);
    EXPECT_STREQ(alias, "global");
    // Unreadable for another reason: the local file is read.
    fs::remove(Global());
    // Emptied so that the next call sets the global path up afresh.
    GlobalAliasFilePath[0] = '\0';
    // A directory in the file's place fails to open at once and not as a timeout, which is the
    // kind of failure that allows the fallback.
    fs::create_directories(Global());
    EXPECT_EQ(GetAdapterAliasEx(device_.get(), kAliasKindPort, sizeof alias, alias), 0);
    EXPECT_STREQ(alias, "local");
}

// What is planted at the alias files' places is never written through, copied from or waited
// on: the alias is refused and everything planted stays as it was. Each case runs in a child
// whose alarm ends a call that would wait for ever.
TEST_F(AliasTest, LinksAndFilesThatAreNotRegularAreRefusedAtTheAliasFilesPlaces)
{
    enum Planted { DanglingLink, LinkToAFile, Fifo };
    const fs::path other = machine_.dir() / "other.txt";
    const fs::path missing = machine_.dir() / "nowhere" / "made.txt";
    // The target holds the very key being asked for, so a read through the link would succeed with
    // "borrowed" and give itself away.
    const std::string otherText = std::string(kPortKey) + "=borrowed\nsecret=1\n";
    for (Planted planted : {DanglingLink, LinkToAFile, Fifo}) {
        SCOPED_TRACE(planted);
        fs::create_directories(Global().parent_path());
        // The dangling link's folder has to exist: without it, a write through the link would fail
        // by itself and the check on the missing file would prove nothing.
        fs::create_directories(missing.parent_path());
        WriteFile(other, otherText);
        // Both places get the same obstacle, so falling back from the global file to the local one
        // finds nothing usable either.
        for (const fs::path& place : {Global(), Local()}) {
            // Removes the previous round's link or FIFO itself; a link's target is not touched.
            fs::remove(place);
            if (planted == DanglingLink)
                fs::create_symlink(missing, place);
            else if (planted == LinkToAFile)
                fs::create_symlink(other, place);
            else
                ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
        }
        GlobalAliasFilePath[0] = '\0';
        // Exit codes carry the verdict out of the child: 1 for the set, 2 for the read.
        const int status = vntest::RunInChild([&] {
            ::alarm(30);  // a watchdog only: it never fires when the opens return at once
            char alias[32] = "";
            if (SetAdapterAlias(device_.get(), "db-server", kAliasKindPort) != kAliasStatusPortUpdateFailed)
                return 1;
            if (GetAdapterAliasEx(device_.get(), kAliasKindPort, sizeof alias, alias) != kAliasStatusOpenFailed)
                return 2;
            return 0;
        });
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(fs::exists(missing)) << "the link's target is never made";
        EXPECT_EQ(ReadFile(other), otherText);
        // symlink_status looks at the entry itself, where a plain status call would follow a link
        // to its target.
        for (const fs::path& place : {Global(), Local()})
            EXPECT_EQ(fs::symlink_status(place).type(), planted == Fifo ? fs::file_type::fifo : fs::file_type::symlink)
                << place;
    }
}

// The adapter's key carries the serial number the adapter list shows: the VPD one of the
// adapter, not the number of its node property.
TEST(AdapterAlias, KeyedByTheAdaptersSerialNumber)
{
    vntest::TestMachine machine(vntest::TestMachine::Default());
    UseDataDirectory(machine.moduleDir());
    const fs::path global = machine.dir() / "fs" / "ProgramData" / "Tessaly" / "Software" / "agent.properties";
    // This line carries the key built from the node property's number, a decoy that the read must
    // pass over.
    WriteFile(global, "host.C12345.hba.alias=by node number\n");

    HXLDevice device{};
    ASSERT_EQ(HXOpenDevice(0, &device.DeviceHandle), 0u);
    ASSERT_EQ(HXGetHbaDeviceChipProperty(device.DeviceHandle, &device.DeviceChipProperty), 0u);
    ASSERT_EQ(HXGetHbaDeviceNodeProperty(device.DeviceHandle, &device.DeviceNodeProperty), 0u);
    char alias[32] = "";
    // Not present, although the decoy is in the file: the lookup uses the other serial number.
    EXPECT_EQ(GetAdapterAliasEx(&device, kAliasKindAdapter, sizeof alias, alias), kAliasStatusNotPresent);
    EXPECT_EQ(SetAdapterAlias(&device, "rack 4", kAliasKindAdapter), 0);
    // The set adds a second line under RFD2231K12345 and leaves the decoy as it was.
    EXPECT_EQ(ReadFile(global), "host.C12345.hba.alias=by node number\nhost.RFD2231K12345.hba.alias=rack 4\n");
    EXPECT_EQ(GetAdapterAliasEx(&device, kAliasKindAdapter, sizeof alias, alias), 0);
    EXPECT_STREQ(alias, "rack 4");
    HXCloseDevice(device.DeviceHandle);
}

}  // namespace
