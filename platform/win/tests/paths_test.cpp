/*
 * Checks the folder, environment, path mapping, module and text calls of the platform layer
 * against a simulated machine kept in a directory of its own. The calls take no machine argument:
 * a TestMachine local has to be alive while they run, and the expected paths are built from its
 * dir() or moduleDir(). Much of the checking concerns returned sizes, because the calls differ in
 * whether the count on success includes the terminator. The text conversions at the end need no
 * machine.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_machine.hpp"
#include "winplat/winplat.h"

using vntest::TestMachine;

namespace {

// Wraps the calls that take the buffer first and return a length. A result of 0 is a failure and
// one of 1024 or more is a needed size rather than a length, so both become an empty string and
// buf is read only when it holds the whole text.
std::string Str(uint32_t (*fn)(char*, uint32_t)) {
    char buf[1024];
    uint32_t n = fn(buf, sizeof buf);
    return n && n < sizeof buf ? std::string(buf, n) : std::string();
}

TEST(Folders, AMachineThatCannotBeMadeLeavesNoFolder) {
    const std::string own = (std::filesystem::temp_directory_path() / "vnsim-fixture-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable copy of the
    // template.
    std::string dir = own;
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const char* before = std::getenv("TMPDIR");
    // The text is copied because setenv may invalidate what getenv returned. Afterwards the
    // pointer only tells whether TMPDIR existed, so a variable that was not set is removed again
    // instead of being left empty.
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", dir.c_str(), 1);
    auto spec = TestMachine::Minimal();
    spec["windows"]["computerName"] = std::string("\xff\xfe");  // not UTF-8: the machine file cannot be written
    EXPECT_ANY_THROW(TestMachine bad(spec));
    if (before) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
    // TMPDIR pointed at this private folder during the failed construction, so entries of other
    // programs cannot disturb the check, and a leftover of the half-made machine would show.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);
}

TEST(Folders, LieInsideTheMachineDirectory) {
    TestMachine m;
    char buf[1024];
    // The size comes before the buffer here, so Str cannot wrap this call. Its result also ends in
    // a slash, which the two folder calls below do not add.
    uint32_t n = WinGetTempPath(sizeof buf, buf);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::string(buf), (m.dir() / "fs/Windows/Temp").string() + "/");
    EXPECT_EQ(Str(WinGetWindowsDirectory), (m.dir() / "fs/Windows").string());
    EXPECT_EQ(Str(WinGetSystemDirectory), (m.dir() / "fs/Windows/System32").string());
    // Too small a buffer answers the needed size.
    char small[4];
    // The needed size counts the terminator, while the length Str sees on success does not, hence
    // the 1 added.
    EXPECT_EQ(WinGetSystemDirectory(small, sizeof small), Str(WinGetSystemDirectory).size() + 1);
}

TEST(Folders, EnvironmentStringsExpandToTheMachineFolders) {
    TestMachine m;
    char buf[1024];
    // Backslashes of the source are kept as they are, and an unknown name keeps both percent
    // signs. Unlike the folder calls, the count includes the terminator on success too.
    uint32_t need = WinExpandEnvironmentStrings("%ALLUSERSPROFILE%\\Vantor\\%Unknown%", buf, sizeof buf);
    EXPECT_EQ(std::string(buf), (m.dir() / "fs/ProgramData").string() + "\\Vantor\\%Unknown%");
    EXPECT_EQ(need, std::string(buf).size() + 1);
    WinExpandEnvironmentStrings("%ProgramFiles%", buf, sizeof buf);
    EXPECT_EQ(std::string(buf), (m.dir() / "fs/Program Files").string());
    // A null buffer of size 0 only asks for the needed size.
    EXPECT_EQ(WinExpandEnvironmentStrings("%windir%", nullptr, 0),
              (m.dir() / "fs/Windows").string().size() + 1);
    // Lone and doubled percent signs stay; a name right after an unknown one still expands.
    const std::string temp = (m.dir() / "fs/Windows").string();
    // In a%b%windir% the first two signs enclose b, which is unknown, so the second sign is free
    // to open %windir%. In %x%%windir%% the unknown x keeps both its signs, windir uses up its own
    // pair and the last sign is left over.
    const std::pair<const char*, std::string> cases[] = {
        {"plain\\path", "plain\\path"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"a%b%windir%", "a%b" + temp},
        {"%x%%windir%%", "%x%" + temp + "%"},
        {"", ""},
    };
    // buf carries over from case to case, so the final empty source passes only if the call writes
    // a terminator over the previous text.
    for (const auto& [source, expanded] : cases) {
        WinExpandEnvironmentStrings(source, buf, sizeof buf);
        EXPECT_EQ(std::string(buf), expanded) << source;
    }
}

// Input case is ignored and the result takes the machine's spelling: TEMP becomes Temp and
// sysWOW64 becomes SysWOW64. Variables are expanded before mapping here, which WinMapFilePath does
// not do.
TEST(Folders, WindowsPathsMapOntoTheMachine) {
    TestMachine m;
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"C:\\Windows\\TEMP\\zelta.log", (m.dir() / "fs/Windows/Temp/zelta.log").string()},
        {"c:\\windows\\system32\\vncxhai2.dll", (m.dir() / "fs/Windows/System32/vncxhai2.dll").string()},
        {"%windir%\\sysWOW64", (m.dir() / "fs/Windows/SysWOW64").string()},
        {"/already/linux/path", "/already/linux/path"},
        {"relative.txt", "relative.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(winplat::MapWindowsPath(c.in), c.out) << c.in;
}

// A client's file path: a drive path lands in the machine's files, anything else as given.
TEST(Folders, FilePathsOfTheMachineMapDrivePathsOnly) {
    TestMachine m;
    // The folder has to exist for images and IMAGES to resolve to its spelling; parts with no
    // counterpart on disk, such as new, keep the caller's.
    std::filesystem::create_directories(m.dir() / "fs/Images");
    // Drives C and D share the one fs folder. Parent steps stop at that folder:
    // C:\..\..\etc\passwd ends at fs/etc/passwd. Dot parts are resolved by text, so x\.. cancels
    // out although no folder x exists.
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"C:\\images\\fw.bin", (m.dir() / "fs/Images/fw.bin").string()},
        {"d:/IMAGES/new/fw.bin", (m.dir() / "fs/Images/new/fw.bin").string()},
        {"C:\\..\\..\\etc\\passwd", (m.dir() / "fs/etc/passwd").string()},
        {"C:\\images\\.\\x\\..\\fw.bin", (m.dir() / "fs/Images/fw.bin").string()},
        {"/host/path/fw.bin", "/host/path/fw.bin"},
        {"%TEMP%\\fw.bin", "%TEMP%\\fw.bin"},  // nothing expanded
        {"relative\\fw.bin", "relative\\fw.bin"},
    };
    for (const auto& c : cases) {
        char buf[1024];
        const uint32_t n = WinMapFilePath(c.in, buf, sizeof buf);
        ASSERT_GT(n, 0u) << c.in;
        EXPECT_EQ(std::string(buf), c.out) << c.in;
        EXPECT_EQ(n, c.out.size() + 1) << c.in;
    }
    char small[4];
    // The path has 17 characters, and the terminator makes 18.
    EXPECT_EQ(WinMapFilePath("/host/path/fw.bin", small, sizeof small), 18u);
}

// A machine file that does not say where the product is installed: the modules report the
// machine's installation folder, the files the build ships beside them linked in.
TEST(Modules, WithoutAFolderOfItsOwnTheMachinesInstallationFolderIsReported) {
    nlohmann::json spec = TestMachine::Minimal();
    // The empty object replaces all process settings Minimal() may have given, not just the
    // folder.
    spec["process"] = nlohmann::json::object();
    TestMachine m(spec);
    const std::filesystem::path install = m.dir() / "fs/Program Files/Vantor/zelta";
    std::filesystem::create_directories(install);
    // Written before the first module call, so that linking meets a file already holding the
    // shipped name.
    std::ofstream(install / "adapters_cna_provider.properties") << "the machine's own\n";
    WinHModule self = WinModuleFromAddress(reinterpret_cast<const void*>(&WinSleep));
    ASSERT_NE(self, nullptr);
    char buf[1024];
    ASSERT_GT(WinGetModuleFileName(self, buf, sizeof buf), 0u);
    EXPECT_EQ(std::string(buf), (install / "libwinplat.so").string());
    // Shipped folders are linked file by file; the machine's own file stays.
    Dl_info info{};
    // dladdr gives the library's real place on disk, as opposed to the folder reported above. It
    // returns 0 on failure, and its name may be relative, hence absolute().
    ASSERT_NE(::dladdr(reinterpret_cast<const void*>(&WinSleep), &info), 0);
    const std::filesystem::path built = std::filesystem::absolute(info.dli_fname).parent_path();
    ASSERT_TRUE(std::filesystem::exists(built / "vnsim-shipped.txt"));
    // symlink_status does not follow links, so this holds only for a real directory, not for a
    // link to the build's one.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(install / "nvramdefs")));
    for (const auto& e : std::filesystem::recursive_directory_iterator(built / "nvramdefs")) {
        if (!e.is_regular_file()) continue;
        // The path below the build folder is repeated below the installation folder: nvramdefs/a
        // is expected at install/nvramdefs/a. equivalent() then follows the link and compares file
        // identity, so a link to a mere copy would fail.
        const auto linked = install / std::filesystem::relative(e.path(), built);
        EXPECT_TRUE(std::filesystem::is_symlink(linked)) << linked;
        EXPECT_TRUE(std::filesystem::equivalent(linked, e.path())) << linked;
    }
    EXPECT_FALSE(std::filesystem::is_symlink(install / "adapters_cna_provider.properties"));
    std::ifstream own(install / "adapters_cna_provider.properties");
    std::string line;
    std::getline(own, line);
    EXPECT_EQ(line, "the machine's own");
    // Nothing else of the build's folder comes along.
    EXPECT_FALSE(std::filesystem::exists(install / "libzelta.so"));
}

TEST(Modules, ModuleFileNameReportsTheMachinesInstallFolder) {
    TestMachine m;
    WinHModule self = WinModuleFromAddress(reinterpret_cast<const void*>(&WinSleep));
    ASSERT_NE(self, nullptr);
    char buf[1024];
    ASSERT_GT(WinGetModuleFileName(self, buf, sizeof buf), 0u);
    EXPECT_EQ(std::string(buf), (m.moduleDir() / "libwinplat.so").string());
    // A buffer too small is filled and terminated, as the Windows call does.
    char small[8];
    // The answer is the buffer size, not the needed size, so a result equal to the size means
    // truncation: seven characters of the path and the terminator.
    EXPECT_EQ(WinGetModuleFileName(self, small, sizeof small), 8u);
    EXPECT_EQ(small[7], '\0');
}

TEST(Modules, ProcedureLookupFindsExportedSymbols) {
    TestMachine m;
    WinHModule k = WinGetModuleHandle("kernel32.dll");
    ASSERT_NE(k, nullptr);
    // The kernel32.dll handle serves this library's own exports, so the address looked up equals
    // the linked one.
    EXPECT_EQ(WinGetProcAddress(k, "WinGetNativeSystemInfo"), reinterpret_cast<void*>(&WinGetNativeSystemInfo));
    EXPECT_EQ(WinGetProcAddress(k, "NoSuchFunction"), nullptr);
    EXPECT_EQ(WinGetLastError(), uint32_t(WIN_ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(WinGetModuleHandle("notloaded.dll"), nullptr);
}

TEST(Text, Utf8AndUtf16RoundTrip) {
    const char* s = "Port 1 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // é € and an emoji
    char16_t wide[64];
    size_t n = WinUtf8ToUtf16(s, wide, 64);
    // UTF-16 units: 7 for the ASCII part, 1 for é, 1 for €, 2 for the emoji's surrogate pair and 1
    // for the terminator, 12 in all.
    EXPECT_EQ(n, 7u + 1 + 1 + 2 + 1);
    char back[64];
    EXPECT_EQ(WinUtf16ToUtf8(wide, back, sizeof back), std::string(s).size() + 1);
    EXPECT_STREQ(back, s);
    EXPECT_EQ(WinUtf8ToUtf16(s, wide, 3), n);  // too small: nothing written, size answered
    // A malformed byte becomes the replacement character; it is neither dropped nor an error.
    EXPECT_EQ(winplat::Utf8ToUtf16("\xFF"), u"\uFFFD");
}

}  // namespace
