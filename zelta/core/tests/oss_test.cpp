/*
 * Exercises the Windows services of the core on simulated machines: registering and restoring the
 * SNIA HBA library path, naming the operating system, host information, the critical section,
 * sleeping and the registry helpers. The registration test follows one life cycle, in which the
 * registry is prepared, the current path is recorded, the library is registered and the restore
 * undoes it; that order matters because the restore depends on what was recorded. Registry, files,
 * clock and version come from the TestMachine spec, so a spec is finished before its machine is
 * built. Tests that call OSSInitialize also delete the critical section at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/CoreChip.h"
#include "CoreLog.h"
#include "core/OSServices.h"
#include "test_machine.hpp"
#include "winplat/machine.hpp"

namespace {

namespace fs = std::filesystem;
using vntest::json;
using vntest::TestMachine;

constexpr const char* kVendorKey = "SOFTWARE\\SNIA\\HBA\\VNCX53";

std::string DebugLog()
{
    // An absent log reads as an empty string, so the failed search is reported by the caller
    // together with the log text.
    std::ifstream in(DebugLogFilePath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool KeyExists(const char* key) { return WinRegKeyExists(WIN_HKEY_LOCAL_MACHINE, key) != 0; }

// A missing key or value reads as an empty string, which the cases below take to mean that nothing
// is registered. Returning std::string copies the text, so a saved path stays unchanged by later
// registry reads.
std::string LibraryFile() { return OSSGetRegistryString(kVendorKey, WIN_HKEY_LOCAL_MACHINE, "LibraryFile"); }

void SetLibraryFile(const std::string& path)
{
    // The byte count includes the terminating zero, hence size() + 1.
    ASSERT_EQ(OSSWriteRegistryString(kVendorKey, WIN_HKEY_LOCAL_MACHINE, "LibraryFile", path.c_str(),
                                     static_cast<uint32_t>(path.size() + 1)),
              0);
}

TEST(SniaRegistration, StartUpAndRestore)
{
    // Kept means that the path found before the start-up stays registered. Candidate means that it
    // is replaced by the path of vncxhai2.dll beside the executable.
    enum class After { Kept, Candidate };
    struct Case {
        const char* name;
        bool fromTemp;
        const char* productVersion;
        // Registry before the start-up; gets the machine's system32 copy path.
        std::function<void(const std::string&)> before;
        After registered;
        // Keys after the restore.
        bool snia, hba, vendor, value;
        // The restore gives 1 in the rows that run from the temporary directory with some part of
        // the registration missing beforehand, and 0 in the others.
        int32_t restored;
    };
    // Creates the library in the machine's system folder and registers that same real path.
    const auto systemCopy = [](const std::string& path) {
        std::ofstream(path) << "library";
        SetLibraryFile(path);
    };
    // Creates the same file but registers it in Windows spelling. The row expects Kept, so the
    // start-up has to match that spelling to the machine's own folder to find the file.
    const auto windowsForm = [](const std::string& path) {
        std::ofstream(path) << "library";
        SetLibraryFile("C:\\Windows\\system32\\vncxhai2.dll");
    };
    const auto none = [](const std::string&) {};
    // Puts a neighbour beside the vendor key. The restore must then remove the vendor key but
    // leave the HBA key, which still holds the other vendor.
    const auto otherVendor = [](const std::string&) {
        WinHKey key = 0;
        uint32_t disposition = 0;
        ASSERT_EQ(WinRegCreateKey(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\SNIA\\HBA\\OTHER", &key, &disposition), 0u);
        WinRegCloseKey(key);
    };
    // Only the top key exists beforehand, so the restore has to remove HBA and everything below it
    // but keep SNIA.
    const auto sniaOnly = [](const std::string&) {
        WinHKey key = 0;
        uint32_t disposition = 0;
        ASSERT_EQ(WinRegCreateKey(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\SNIA", &key, &disposition), 0u);
        WinRegCloseKey(key);
    };
    // The vendor key exists without a LibraryFile value, so the restore may take back the value
    // but not the key.
    const auto emptyVendorKey = [](const std::string&) {
        WinHKey key = 0;
        uint32_t disposition = 0;
        ASSERT_EQ(WinRegCreateKey(WIN_HKEY_LOCAL_MACHINE, kVendorKey, &key, &disposition), 0u);
        WinRegCloseKey(key);
    };
    const Case cases[] = {
        {"current system copy", false, "2.1.0.99", systemCopy, After::Kept, true, true, true, true, 0},
        {"current system copy, Windows form", false, "2.1.0.99", windowsForm, After::Kept, true, true, true, true, 0},
        {"old system copy", false, "2.1.0.98", systemCopy, After::Candidate, true, true, true, true, 0},
        {"no key", false, "2.1.0.99", none, After::Candidate, true, true, true, true, 0},
        {"temp, no key", true, "2.1.0.99", none, After::Candidate, false, false, false, false, 1},
        {"temp, other vendor", true, "2.1.0.99", otherVendor, After::Candidate, true, true, false, false, 1},
        {"temp, SNIA key only", true, "2.1.0.99", sniaOnly, After::Candidate, true, false, false, false, 1},
        {"temp, vendor key only", true, "2.1.0.99", emptyVendorKey, After::Candidate, true, true, true, false, 1},
        {"temp, all present", true, "2.1.0.99", systemCopy, After::Kept, true, true, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json spec = TestMachine::Minimal();
        spec["fileVersions"][0]["productVersion"] = c.productVersion;
        // The executable's folder alone decides whether the run counts as temporary; the module
        // directory is the same in both forms.
        const char* exeDir = c.fromTemp ? "fs/Windows/Temp" : "fs/Program Files/Vantor/bin";
        spec["process"] = {{"moduleDirectory", "fs/Program Files/Vantor/zelta"}, {"executableDirectory", exeDir}};
        TestMachine m(spec);
        CoreConfigureLogsForInitialize(31, false);
        const std::string system = (m.dir() / "fs/Windows/System32/vncxhai2.dll").string();
        const std::string candidate = (m.dir() / exeDir / "vncxhai2.dll").string();
        c.before(system);
        // Taken after the case has prepared the registry and before the start-up can change it, as
        // it is the reference for both the registration and the restore checks.
        const std::string original = LibraryFile();

        // Has to precede the registration, which overwrites the value that the restore later
        // needs.
        EXPECT_EQ(OSSRegGetCurrentSNIAHBAAPIPath(), 0);
        EXPECT_EQ(OSSRegisterSNIAHBAAPILibrary(), 0);
        EXPECT_EQ(LibraryFile(), c.registered == After::Kept ? original : candidate);
        // The changed flag follows the outcome: 0 when the old path was kept, 1 when the candidate
        // replaced it.
        EXPECT_EQ(OSSSNIARegistrationChanged(), c.registered == After::Kept ? 0 : 1);

        EXPECT_EQ(OSSRegRestoreSNIAHBAAPIKey(), c.restored);
        EXPECT_EQ(KeyExists("SOFTWARE\\SNIA"), c.snia);
        EXPECT_EQ(KeyExists("SOFTWARE\\SNIA\\HBA"), c.hba);
        EXPECT_EQ(KeyExists(kVendorKey), c.vendor);
        EXPECT_EQ(!LibraryFile().empty(), c.value);
        // Without the temporary folder the recorded path goes back (the application's default
        // when nothing was registered).
        if (!c.fromTemp) {
            EXPECT_EQ(LibraryFile(), original.empty() ? candidate : original);
        }
        // After the restore the flag is 0 in all rows, including those where keys were removed and
        // not rewritten.
        EXPECT_EQ(OSSSNIARegistrationChanged(), 0);
        const std::string log = DebugLog();
        EXPECT_NE(log.find("OSSRegRestoreSNIAHBAAPIKey: return " + std::to_string(c.restored) + "\n"),
                  std::string::npos)
            << log;
        // Compares presence with fromTemp, so the line must appear in temporary runs and must be
        // absent from the others.
        EXPECT_EQ(log.find("Running from temporary directory...") != std::string::npos, c.fromTemp);
    }
}

TEST(SniaRegistration, LibraryVersions)
{
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {{"2.1.0.99", 0},  {"2.1.0.98", -1}, {"3.0.0.0", 0},      {"2.0.0.100", -1}, {"1.9.9.999", -1},
                          {"2.2.0.5", 0},   {"2.9.9.0", 0},   {"2.1.1.0", 0},      {"2.1.0.100", 0},  {"2.1.0", -1},
                          {"2.1.0.99.1", -1}, {"2.x.0.99", -1}, {"", -1},          {nullptr, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(IsSNIALibraryVersionCurrent(c.text), c.expected) << (c.text ? c.text : "NULL");

    TestMachine m;
    const std::string path = (m.dir() / "fs/Windows/System32/vncxhai2.dll").string();
    char version[64] = "unchanged";
    EXPECT_EQ(GetDriverVersion(path.c_str(), version, sizeof version), -1);  // no such file
    // The file must exist, but its text holds no version; the version reported comes from the
    // simulated machine.
    std::ofstream(path) << "library";
    EXPECT_EQ(GetDriverVersion(path.c_str(), version, sizeof version), 0);
    EXPECT_STREQ(version, "2.1.0.99");
    char small[4];
    EXPECT_EQ(GetDriverVersion(path.c_str(), small, sizeof small), 0);
    EXPECT_STREQ(small, "2.1");
}

TEST(OSNaming, ReleasesAndEditions)
{
    struct Case {
        const char* name;
        // Merged over the "windows" part of the minimal spec one key at a time. A "version" given
        // here replaces the whole version object, not single numbers in it.
        json windows;
        const char* osName;
        const char* osVersion;
        json registry = json::object();
    };
    // Shared by the three NT 4 rows, which differ only in the ProductType registry value that
    // selects server, workstation or no edition.
    const json nt4 = {{"version", {{"major", 4}, {"minor", 0}, {"build", 1381}, {"csdVersion", "Service Pack 6"}}}};
    const char* const productOptions = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
    // The names are joined from parts, and a part that is empty leaves its spaces behind, as in
    // "Microsoft   x64". The x86 row has no architecture suffix. A service pack goes in front of
    // the build, as in "Service Pack 1 (Build 7601)", and NT 4 also puts "4.0" before it.
    const Case cases[] = {
        // WMI reports the true version, 10.0, which the naming table does not name.
        {"default machine", json::object(), "Microsoft   x64", "Build 20348"},
        {"2012 R2 server", {{"version", {{"major", 6}, {"minor", 3}, {"build", 9600}}}},
         "Microsoft Windows Server 2012 R2 Datacenter 64-bit  x64", "Build 9600"},
        {"2008 R2 server",
         {{"version", {{"major", 6}, {"minor", 1}, {"build", 7601}, {"csdVersion", "Service Pack 1"}}}},
         "Microsoft Windows Server 2008 R2 Datacenter 64-bit  x64",
         "Service Pack 1 (Build 7601)"},
        {"Windows 7 workstation",
         {{"version", {{"major", 6}, {"minor", 1}, {"build", 7601}, {"productType", 1}}}, {"productInfo", 1}},
         "Microsoft Windows 7 Ultimate 64-bit  x64",
         "Build 7601"},
        {"2003 on x86",
         {{"version", {{"major", 5}, {"minor", 2}, {"build", 3790}, {"suiteMask", 0x400}}},
          {"processor", {{"architecture", 0}}}},
         "Microsoft Windows Server 2003 Web",
         "Build 3790"},
        {"major 10 as told", {{"versionEx", {{"major", 10}}}}, "Microsoft   x64", "Build 20348"},
        {"NT 4 server", nt4, "Microsoft Windows NT Server  x64", "4.0 Service Pack 6 (Build 1381)",
         {{productOptions, {{"ProductType", "SERVERNT"}}}}},
        {"NT 4 workstation", nt4, "Microsoft Windows NT Workstation  x64", "4.0 Service Pack 6 (Build 1381)",
         {{productOptions, {{"ProductType", "WINNT"}}}}},
        {"NT 4 of another product type", nt4, "Microsoft Windows NT   x64", "4.0 Service Pack 6 (Build 1381)",
         {{productOptions, {{"ProductType", "LANMANNT"}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json spec = TestMachine::Minimal();
        for (auto& [key, value] : c.windows.items())
            spec["windows"][key] = value;
        for (auto& [key, value] : c.registry.items())
            spec["registry"][key] = value;
        TestMachine m(spec);
        ASSERT_EQ(OSSInitialize(0, nullptr), 0u);
        OSSHostInfo info{};
        EXPECT_EQ(OSSGetHostInfo(&info), 0u);
        EXPECT_STREQ(info.HostName, "VNSRV01");
        EXPECT_STREQ(info.OSName, c.osName);
        EXPECT_STREQ(info.OSVersion, c.osVersion);
        // Undone in each round, because the next machine calls OSSInitialize again.
        EXPECT_EQ(OSSDeleteCriticalSection(), 0);
    }
}

TEST(OSServices, HostInformation)
{
    json spec = TestMachine::Minimal();
    // At 20 characters this is longer than the 15 a NetBIOS computer name may have. The host name
    // then becomes "<unknown>", while the call as a whole still succeeds.
    spec["windows"]["computerName"] = "A-NAME-OF-TWENTY-CHR";
    spec["windows"]["version"] = {{"major", 6}, {"minor", 3}, {"build", 9600}};
    // The key has no values, so its mere presence is what makes OSSIsOEMSystem answer 1.
    spec["registry"] = {{"HKLM\\SOFTWARE\\Brix\\Storage Consolidation", json::object()}};
    TestMachine m(spec);
    ASSERT_EQ(OSSInitialize(0, nullptr), 0u);
    OSSHostInfo* info = AllocHostInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(CoreGetHostInfo(info), 0);
    EXPECT_STREQ(info->HostName, "<unknown>");
    EXPECT_STREQ(info->ApiVersion, "1.30.0.134");
    EXPECT_EQ(info->Filled, 1u);
    EXPECT_EQ(CoreGetHostInfo(nullptr), -1);
    // The record from AllocHostInfo belongs to the caller and is released here.
    CoreFreeChecked(info);
    EXPECT_EQ(OSSIsOEMSystem(), 1u);

    EXPECT_EQ(CoreIsHostOSNameContaining("Server 2012 R2"), 1u);
    EXPECT_EQ(CoreIsHostOSNameContaining("server 2012"), 0u);  // case counts
    EXPECT_EQ(IsItaniumOrMacOSHost(), 0u);
    // OSNameContains looks at the cached name, so the cache is filled first.
    CacheOSNameAndVersion();
    EXPECT_EQ(OSNameContains("Datacenter"), 1);
    EXPECT_EQ(OSNameContains(nullptr), 0);
    EXPECT_EQ(isWindownsPE(), 0);

    // The first byte decides: 0x20 against 0x21 gives -1, and 1 the other way round. A null name
    // gives 0, the same answer as equal names, so callers must rule out null before reading 0 as a
    // match.
    const uint8_t a[8] = {0x20, 0, 0, 0x1b, 0x32, 0x0a, 0x7c, 0x51}, b[8] = {0x21, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(CompareWWNAsHexText(a, b), -1);
    EXPECT_EQ(CompareWWNAsHexText(b, a), 1);
    EXPECT_EQ(CompareWWNAsHexText(a, a), 0);
    EXPECT_EQ(CompareWWNAsHexText(a, nullptr), 0);

    // The mutex is process-local and nests in its owner; sleeping advances the machine clock.
    EXPECT_EQ(OSSEnterCriticalSection(), 0);
    // The second enter by the same thread must not block, and two leaves balance the two enters.
    EXPECT_EQ(OSSEnterCriticalSection(), 0);
    EXPECT_EQ(OSSLeaveCriticalSection(), 0);
    EXPECT_EQ(OSSLeaveCriticalSection(), 0);
    EXPECT_EQ(OSSDeleteCriticalSection(), 0);
    // Entering after the deletion is reported as -1.
    EXPECT_EQ(OSSEnterCriticalSection(), -1);
    const uint64_t start = WinGetTickCount64();
    // The argument is in seconds and the tick count in milliseconds, so 5 moves the clock by
    // exactly 5000.
    EXPECT_EQ(OSSSleep(5), 0u);
    EXPECT_EQ(WinGetTickCount64() - start, 5000u);
}

TEST(OSServices, RegistryHelpers)
{
    TestMachine m;
    const WinHKey hklm = WIN_HKEY_LOCAL_MACHINE;
    // A byte count longer than the text stores only the text.
    EXPECT_EQ(OSSWriteRegistryString("SOFTWARE\\T\\a", hklm, "s", "text", 400), 0);
    EXPECT_STREQ(OSSGetRegistryString("SOFTWARE\\T\\a", hklm, "s"), "text");
    // A count shorter than the text cuts it: 3 of "abcdef" stores "abc", which reads back as a
    // terminated string.
    EXPECT_EQ(OSSWriteRegistryString("SOFTWARE\\T\\a", hklm, "cut", "abcdef", 3), 0);
    EXPECT_STREQ(OSSGetRegistryString("SOFTWARE\\T\\a", hklm, "cut"), "abc");
    EXPECT_STREQ(OSSGetRegistryString("SOFTWARE\\T\\a", hklm, "missing"), "");
    EXPECT_STREQ(OSSGetRegistryString("SOFTWARE\\T\\none", hklm, "s"), "");
    const std::string longText(300, 'x');
    // The write takes all 301 bytes, yet reading gives an empty string. An overlong value
    // therefore looks the same as a missing one.
    EXPECT_EQ(OSSWriteRegistryString("SOFTWARE\\T\\a", hklm, "long", longText.c_str(), 301), 0);
    EXPECT_STREQ(OSSGetRegistryString("SOFTWARE\\T\\a", hklm, "long"), "");  // does not fit: not read
    const uint8_t bytes[3] = {1, 2, 3};
    // Returns the number of bytes written. Neither b nor c exists yet, so the write also creates
    // the keys on the way.
    EXPECT_EQ(WriteRegistryBinaryValue("SOFTWARE\\T\\a\\b\\c", hklm, "bin", bytes, 3), 3u);
    EXPECT_STREQ(OSSGetRegistryString("SOFTWARE\\T\\a\\b\\c", hklm, "bin"), "");  // not a text
    EXPECT_EQ(WriteRegistryBinaryValue("SOFTWARE\\T\\d", hklm, "bin", bytes, 3), 3u);

    // Without a value name nothing is deleted and the result is 0, while a real deletion gives 1.
    EXPECT_EQ(OSSDeleteRegistryValue(hklm, "SOFTWARE\\T\\a", nullptr), 0);
    EXPECT_EQ(OSSDeleteRegistryValue(hklm, "SOFTWARE\\T\\a", "cut"), 1);
    EXPECT_EQ(DeleteRegistryValue("SOFTWARE\\T\\a", hklm, "cut"), 0);

    WinHKey key = 0;
    ASSERT_EQ(WinRegOpenKey(hklm, "SOFTWARE\\T", &key), 0u);
    int32_t found = 0;
    // The return value counts the direct subkeys, here a and d but not the nested b and c. It is
    // the same whether or not the name is found, so the answer to the lookup is in the last
    // argument.
    EXPECT_EQ(OSSRegQueryKey(key, "d", &found), 2u);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(OSSRegQueryKey(key, "zz", &found), 2u);
    EXPECT_EQ(found, 0);
    // Closed before the tree below it is deleted.
    WinRegCloseKey(key);

    // Removes the key with its nested subkeys and values and leaves the parent alone.
    EXPECT_EQ(OSSRegDelnode(hklm, "SOFTWARE\\T"), 1);
    EXPECT_FALSE(KeyExists("SOFTWARE\\T"));
    EXPECT_TRUE(KeyExists("SOFTWARE"));
    EXPECT_EQ(OSSRegDelnode(hklm, "SOFTWARE\\T"), 1);  // absent counts as done
    // An overlong path is refused with 0, unlike an absent key, which gives 1.
    EXPECT_EQ(OSSRegDelnode(hklm, std::string(300, 'k').c_str()), 0);
}

}  // namespace
