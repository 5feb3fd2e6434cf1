/*
 * Drives the registry calls over a simulated machine: values of several types, buffer sizes,
 * enumeration, deletion, seeding and fault rules from the machine file, and changes made by other
 * processes. Each test builds its TestMachine before it opens a key, because the root key resolves
 * to that machine's registry. Create and QueryText hold the repeated steps, while the other calls
 * are made directly so that their status can be checked. Work in a child process reports back
 * through its exit code, where 0 means success and other numbers tell which step failed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_machine.hpp"
#include "winplat/winplat.h"

using vntest::TestMachine;
using vntest::json;

namespace {

constexpr const char* kKey = "SOFTWARE\\Vantor\\Test";

// Creates the key with any missing parents, or opens it if it is already there. The expectation
// does not stop the test, so after a failure the caller goes on with whatever k holds. The caller
// closes the returned key.
WinHKey Create(const char* path) {
    WinHKey k = 0;
    EXPECT_EQ(WinRegCreateKey(WIN_HKEY_LOCAL_MACHINE, path, &k, nullptr), WIN_ERROR_SUCCESS);
    return k;
}

// Reads a text in two calls: a null buffer asks for the size, then a string of just that size
// receives the data. The stored size includes the terminator, which is cut off at the end; a size
// of 0 is kept at 0 so that the subtraction cannot wrap. Any failure of the first call gives
// "<missing>", whatever its status.
std::string QueryText(WinHKey k, const char* name) {
    uint32_t type = 0, size = 0;
    if (WinRegQueryValue(k, name, &type, nullptr, &size) != WIN_ERROR_SUCCESS) return "<missing>";
    std::string s(size, '\0');
    EXPECT_EQ(WinRegQueryValue(k, name, &type, s.data(), &size), WIN_ERROR_SUCCESS);
    EXPECT_EQ(type, uint32_t(WIN_REG_SZ));
    s.resize(size ? size - 1 : 0);
    return s;
}

TEST(Registry, ValuesOfEveryTypeRoundTrip) {
    TestMachine m;
    WinHKey k = Create(kKey);
    const char text[] = "C:\\Windows\\system32\\vncxhai2.dll";
    uint32_t dword = 0xDEADBEEF;
    // Zeros at the start and the end show that binary data is kept by its size and not cut like a
    // text.
    const uint8_t bin[] = {0, 1, 2, 0xFF, 0};
    // The literal's own terminator supplies the second closing zero of the list: 4 bytes for one,
    // 4 for two and 1 more make 9.
    const char multi[] = "one\0two\0";
    ASSERT_EQ(WinRegSetValue(k, "LibraryFile", WIN_REG_SZ, text, sizeof text), WIN_ERROR_SUCCESS);
    ASSERT_EQ(WinRegSetValue(k, "Log", WIN_REG_DWORD, &dword, 4), WIN_ERROR_SUCCESS);
    ASSERT_EQ(WinRegSetValue(k, "Blob", WIN_REG_BINARY, bin, sizeof bin), WIN_ERROR_SUCCESS);
    ASSERT_EQ(WinRegSetValue(k, "List", WIN_REG_MULTI_SZ, multi, sizeof multi), WIN_ERROR_SUCCESS);

    EXPECT_EQ(QueryText(k, "libraryfile"), text);  // value names ignore case

    uint32_t type = 0, got = 0, size = 4;
    ASSERT_EQ(WinRegQueryValue(k, "Log", &type, &got, &size), WIN_ERROR_SUCCESS);
    EXPECT_EQ(type, uint32_t(WIN_REG_DWORD));
    EXPECT_EQ(got, dword);

    uint8_t binOut[16] = {};
    // size carries the capacity in and the stored size out, here 16 and then 5, so it has to be
    // set again before each query.
    size = sizeof binOut;
    ASSERT_EQ(WinRegQueryValue(k, "Blob", &type, binOut, &size), WIN_ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof bin);
    EXPECT_EQ(0, std::memcmp(binOut, bin, sizeof bin));

    char multiOut[16] = {};
    size = sizeof multiOut;
    ASSERT_EQ(WinRegQueryValue(k, "List", &type, multiOut, &size), WIN_ERROR_SUCCESS);
    EXPECT_EQ(type, uint32_t(WIN_REG_MULTI_SZ));
    EXPECT_EQ(size, sizeof multi);
    EXPECT_EQ(0, std::memcmp(multiOut, multi, sizeof multi));
    WinRegCloseKey(k);
}

TEST(Registry, SmallBufferAnswersMoreDataWithTheNeededSize) {
    TestMachine m;
    WinHKey k = Create(kKey);
    ASSERT_EQ(WinRegSetValue(k, "Name", WIN_REG_SZ, "abcdef", 7), WIN_ERROR_SUCCESS);
    char buf[4];
    uint32_t size = sizeof buf;
    // The text needs 7 bytes with its terminator and the buffer has 4, so the call fails but still
    // puts 7 into size for a second attempt.
    EXPECT_EQ(WinRegQueryValue(k, "Name", nullptr, buf, &size), WIN_ERROR_MORE_DATA);
    EXPECT_EQ(size, 7u);
    size = 0;
    // With a null buffer an existing value would succeed and give its size, so the status here
    // comes from the missing name alone.
    EXPECT_EQ(WinRegQueryValue(k, "Missing", nullptr, nullptr, &size), WIN_ERROR_FILE_NOT_FOUND);
    WinRegCloseKey(k);
}

TEST(Registry, EnumeratesKeysAndValuesWithCounts) {
    TestMachine m;
    WinHKey base = Create("SOFTWARE\\SNIA\\HBA");
    // Keys outlive their handles, so each one can be closed as soon as it is made.
    WinRegCloseKey(Create("SOFTWARE\\SNIA\\HBA\\VNCX53"));
    WinRegCloseKey(Create("SOFTWARE\\SNIA\\HBA\\OTHER"));
    uint32_t one = 1;
    WinRegSetValue(base, "A", WIN_REG_DWORD, &one, 4);
    uint32_t subKeys = 0, maxSub = 0, values = 0;
    ASSERT_EQ(WinRegQueryInfoKey(base, &subKeys, &maxSub, &values, nullptr, nullptr), WIN_ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    // The longest subkey name is VNCX53 with 6 characters; the terminator is not counted.
    EXPECT_EQ(maxSub, 6u);
    EXPECT_EQ(values, 1u);
    std::vector<std::string> names;
    for (uint32_t i = 0;; ++i) {
        char name[64];
        // n goes in as the capacity and comes back as the name length without terminator, so it is
        // reset in each round. Left at 6 or less, it would make the next name look too long for
        // the buffer.
        uint32_t n = sizeof name;
        WinStatus st = WinRegEnumKey(base, i, name, &n);
        // Only this status ends the loop; any other failure stops the test instead of looping on.
        if (st == WIN_ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(st, WIN_ERROR_SUCCESS);
        EXPECT_EQ(n, std::strlen(name));
        names.push_back(name);
    }
    EXPECT_EQ(names.size(), 2u);
    char vname[8];
    uint32_t vn = sizeof vname, vt = 0;
    ASSERT_EQ(WinRegEnumValue(base, 0, vname, &vn, &vt, nullptr, nullptr), WIN_ERROR_SUCCESS);
    EXPECT_STREQ(vname, "A");
    // An index past the last value ends the enumeration whatever vn holds by now; it was not set
    // back to the capacity.
    EXPECT_EQ(WinRegEnumValue(base, 1, vname, &vn, &vt, nullptr, nullptr), WIN_ERROR_NO_MORE_ITEMS);
    WinRegCloseKey(base);
}

TEST(Registry, DeleteKeyRefusesSubkeysAndDeleteTreeRemovesAll) {
    TestMachine m;
    WinRegCloseKey(Create("SOFTWARE\\SNIA\\HBA\\VNCX53"));
    // Creating the deepest key also made SNIA and HBA, so SNIA has a subkey and is refused. The
    // next check finds the deepest key still there, in another letter case.
    EXPECT_EQ(WinRegDeleteKey(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\SNIA"), WIN_ERROR_ACCESS_DENIED);
    EXPECT_TRUE(WinRegKeyExists(WIN_HKEY_LOCAL_MACHINE, "software\\snia\\hba\\vncx53"));
    EXPECT_EQ(WinRegDeleteTree(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\SNIA"), WIN_ERROR_SUCCESS);
    EXPECT_FALSE(WinRegKeyExists(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\SNIA\\HBA\\VNCX53"));
    EXPECT_FALSE(WinRegKeyExists(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\SNIA"));
    // The tree delete takes the named key with everything below it but leaves its parent.
    EXPECT_TRUE(WinRegKeyExists(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE"));
    EXPECT_EQ(WinRegDeleteTree(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\SNIA"), WIN_ERROR_FILE_NOT_FOUND);
}

TEST(Registry, OperationsOnADeletedKeyFail) {
    TestMachine m;
    WinHKey k = Create(kKey);
    ASSERT_EQ(WinRegDeleteKey(WIN_HKEY_LOCAL_MACHINE, kKey), WIN_ERROR_SUCCESS);
    uint32_t size = 0;
    // The handle outlives the key it names and can still be closed. Only failure is required here,
    // not a particular status.
    EXPECT_NE(WinRegQueryValue(k, "x", nullptr, nullptr, &size), WIN_ERROR_SUCCESS);
    EXPECT_NE(WinRegSetValue(k, "x", WIN_REG_SZ, "a", 2), WIN_ERROR_SUCCESS);
    WinRegCloseKey(k);
}

TEST(Registry, WritesPersistAcrossProcesses) {
    TestMachine m;
    // The child has its own memory, so the parent can see the value only if the write reached
    // storage that both share.
    int rc = vntest::RunInChild([] {
        WinHKey k = 0;
        // WIN_ERROR_SUCCESS is 0, so any other status counts as true and gives exit code 1.
        if (WinRegCreateKey(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\SNIA\\HBA\\VNCX53", &k, nullptr)) return 1;
        const char v[] = "/opt/vncxhai2.dll";
        return WinRegSetValue(k, "LibraryFile", WIN_REG_SZ, v, sizeof v) == WIN_ERROR_SUCCESS ? 0 : 2;
    });
    ASSERT_EQ(rc, 0);
    WinHKey k = 0;
    ASSERT_EQ(WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\SNIA\\HBA\\VNCX53", &k), WIN_ERROR_SUCCESS);
    EXPECT_EQ(QueryText(k, "LibraryFile"), "/opt/vncxhai2.dll");
    ASSERT_EQ(WinRegDeleteValue(k, "LibraryFile"), WIN_ERROR_SUCCESS);
    // Now the other direction: the parent deletes and a new child has to miss the value. Exit code
    // 3 covers both a value still found and any other error.
    rc = vntest::RunInChild([] {
        WinHKey c = 0;
        if (WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\SNIA\\HBA\\VNCX53", &c)) return 1;
        uint32_t size = 0;
        return WinRegQueryValue(c, "LibraryFile", nullptr, nullptr, &size) == WIN_ERROR_FILE_NOT_FOUND ? 0 : 3;
    });
    EXPECT_EQ(rc, 0);
    WinRegCloseKey(k);
}

TEST(Registry, IdentityValuesAreSeededFromTheMachineFile) {
    auto spec = TestMachine::Minimal();
    spec["windows"]["productName"] = "Windows Server 2008 R2 Enterprise";
    spec["windows"]["version"]["major"] = 6;
    spec["windows"]["version"]["minor"] = 1;
    spec["windows"]["version"]["build"] = 7601;
    spec["windows"]["version"]["csdVersion"] = "Service Pack 1";
    // An empty object declares a key without values; the key itself must still exist.
    spec["registry"] = {{"HKLM\\SOFTWARE\\Brix\\Storage Consolidation", json::object()}};
    TestMachine m(spec);
    WinHKey k = 0;
    ASSERT_EQ(WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", &k),
              WIN_ERROR_SUCCESS);
    EXPECT_EQ(QueryText(k, "ProductName"), "Windows Server 2008 R2 Enterprise");
    // Joined from the numbers major 6 and minor 1; the build number likewise becomes text.
    EXPECT_EQ(QueryText(k, "CurrentVersion"), "6.1");
    EXPECT_EQ(QueryText(k, "CurrentBuildNumber"), "7601");
    EXPECT_EQ(QueryText(k, "CSDVersion"), "Service Pack 1");
    WinRegCloseKey(k);
    EXPECT_TRUE(WinRegKeyExists(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\Brix\\Storage Consolidation"));
}

}  // namespace

namespace {

// Rules of the machine file make a set or a delete under a key fail and change nothing.
TEST(Registry, FaultRulesFailSetsAndDeletesUnderTheirKey) {
    json spec = TestMachine::Minimal();
    // The first rule gives no status and so answers access denied; the second brings its own and
    // spells the root key in full and the path in another case. The third has a number for its
    // key, matches nothing and must not keep the other two from working.
    spec["registryFaults"] = json::array({
        {{"operation", "set"}, {"key", "HKLM\\SOFTWARE\\Vantor\\Locked"}},
        {{"operation", "delete"}, {"key", "HKEY_LOCAL_MACHINE\\software\\vantor\\Kept"}, {"status", 1234}},
        {{"operation", "set"}, {"key", 7}},
    });
    TestMachine m(spec);
    const uint8_t bytes[] = {1, 2, 3};
    // Rules match whole key names, not text prefixes: Locked\Below falls under the rule for
    // Locked, LockedNot does not, and neither does the parent Vantor.
    const struct {
        const char* key;
        WinStatus set, remove;
    } cases[] = {
        {"SOFTWARE\\Vantor\\Locked", WIN_ERROR_ACCESS_DENIED, WIN_ERROR_FILE_NOT_FOUND},
        {"SOFTWARE\\Vantor\\Locked\\Below", WIN_ERROR_ACCESS_DENIED, WIN_ERROR_FILE_NOT_FOUND},
        {"SOFTWARE\\Vantor\\LockedNot", WIN_ERROR_SUCCESS, WIN_ERROR_SUCCESS},
        {"SOFTWARE\\Vantor\\Kept", WIN_ERROR_SUCCESS, 1234},
        {"SOFTWARE\\Vantor", WIN_ERROR_SUCCESS, WIN_ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // This succeeds under Locked too, since the set rule stops values from being written, not
        // keys from being made.
        WinHKey k = Create(c.key);
        EXPECT_EQ(WinRegSetValue(k, "v", WIN_REG_BINARY, bytes, sizeof bytes), c.set);
        uint32_t type = 0, size = sizeof bytes;
        uint8_t back[3] = {};
        // A refused set must leave no value behind, so the read succeeds exactly when the set did.
        EXPECT_EQ(WinRegQueryValue(k, "v", &type, back, &size) == WIN_ERROR_SUCCESS, c.set == WIN_ERROR_SUCCESS);
        // After a refused set there is no value to delete, so the delete status is compared only
        // in the other cases.
        if (c.set == WIN_ERROR_SUCCESS) {
            EXPECT_EQ(WinRegDeleteValue(k, "v"), c.remove);
        }
        if (c.remove == 1234) {
            // size still holds 3 from the first read, which is enough for the same bytes.
            EXPECT_EQ(WinRegQueryValue(k, "v", &type, back, &size), WIN_ERROR_SUCCESS) << "kept";
        }
        WinRegCloseKey(k);
    }
}

}  // namespace

// Reads share one snapshot of the registry, yet a value another process rewrites to a text of
// the same length is seen at the very next read.
TEST(Registry, ReadsSeeAnotherProcessesRewriteOfTheSameSize) {
    TestMachine m;
    WinHKey k = Create(kKey);
    ASSERT_EQ(WinRegSetValue(k, "Mode", WIN_REG_SZ, "aaaa", 5), WIN_ERROR_SUCCESS);
    for (const char* next : {"bbbb", "cccc", "dddd"}) {
        // This read also loads the old value just before the child writes, so a stale snapshot
        // would show up in the read after it.
        EXPECT_NE(QueryText(k, "Mode"), next);
        // Each text takes 5 bytes with its terminator, so the size of the stored data gives no
        // hint of the change. k stays open in the parent throughout.
        ASSERT_EQ(vntest::RunInChild([next] {
                      WinHKey c = 0;
                      if (WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, kKey, &c)) return 1;
                      return WinRegSetValue(c, "Mode", WIN_REG_SZ, next, 5) == WIN_ERROR_SUCCESS ? 0 : 2;
                  }),
                  0);
        EXPECT_EQ(QueryText(k, "Mode"), next);
    }
    WinRegCloseKey(k);
}
