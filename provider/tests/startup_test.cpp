/*
 * Exercises the provider's start-up, its host registry and the shared enumerate and lookup
 * skeletons, mostly against a fake table of library calls. A test builds a machine directory,
 * installs the fake calls, loads the provider and then checks the recorded results, the persist
 * file or the log. The fakes write to the global g, and the port list counts its builds and
 * releases in globals too. None of these are reset here, so the exact counts assume a process that
 * has run no other test before. Environment variables and the persist file must be in place before
 * the load that reads them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Handlers.h"
#include "core/Startup.h"
#include "fake_context.hpp"
#include "schema.h"
#include "test_machine.hpp"

namespace fs = std::filesystem;

namespace {

// Differs from zero, the handle of the remembered remote hosts, so the two kinds can be told apart
// in a host list.
constexpr uint32_t kLocalHandle = 0x5A5A0001;

// What the start-up asked of the library.
struct Calls {
    int comInit = 0;
    int initialize = 0;
    // Starts at a value the tests do not expect, so that flags == 0 proves Initialize was called
    // with 0.
    uint32_t flags = 0xFFFF;
    // How many of the coming Initialize calls fail; the fake counts it down.
    uint32_t failInitializeTimes = 0;
    uint8_t toolId = 0;
    std::string toolVersion;
};
Calls g;

// The entries are matched by position, so their order has to follow the members of
// TSLY_StartupCalls. The lambdas capture nothing and therefore record what they were given in the
// global g.
const TSLY_StartupCalls kFakeCalls = {
    [] { ++g.comInit; },
    [](uint32_t flags, const char*) -> uint32_t {
        ++g.initialize;
        g.flags = flags;
        // The comma expression counts down first and then returns the failure status. With 1 set,
        // the first call fails and leaves 0, and the second call succeeds.
        if (g.failInitializeTimes > 0) return g.failInitializeTimes--, 0xFFFFFFFFu;
        return 0;
    },
    [](uint8_t id) -> uint32_t { return g.toolId = id, 0; },
    [](uint8_t a, uint8_t b, uint8_t c, uint8_t d) -> uint32_t {
        g.toolVersion = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
        return 0;
    },
    [](ZELTA_HOST_INFO* info) -> uint32_t {
        std::strcpy(info->HostName, "SIMHOST");
        std::strcpy(info->SystemGUID, "{0C1D2E3F-0000-4000-8000-00000000A1B2}");
        info->HostHandle = kLocalHandle;
        return 0;
    },
    [](ZELTA_SYSTEM_INFO* info) -> uint32_t { return info->MajorVersion = 10, 0; },
};

fs::path PersistFile(const vntest::TestMachine& m) {
    return m.dir() / "fs" / "ProgramData" / "TSLY_FC_WMIProviderPersist.dat";
}

// Runs one class load and gives the last result it posted. A load that posts nothing counts as
// MI_RESULT_FAILED, so silence cannot pass for success.
MI_Result Load(tslytest::Recorder& rec) {
    // A non-null start value, so that the null check below proves the load wrote to self.
    void* self = reinterpret_cast<void*>(1);
    VantorFC_ClassLoad(&self, &rec.context, "VantorFC_Test_Load");
    EXPECT_EQ(self, nullptr);
    return rec.results.empty() ? MI_RESULT_FAILED : rec.results.back();
}

TEST(Startup, TwoLoadsStartTheLibraryOnceWithTheToolIdentity) {
    vntest::TestMachine m;
    // Has to come before the load, because the variable decides the flags passed to Initialize.
    unsetenv("DEBUG_LEVEL_OMIPROVIDER");
    TSLY_FC_PRVDR_SetStartupCalls(kFakeCalls);
    tslytest::Recorder first, second;
    EXPECT_EQ(Load(first), MI_RESULT_OK);
    EXPECT_EQ(Load(second), MI_RESULT_OK);
    // The second load posts OK without calling the library again, so both counts stay at 1.
    EXPECT_EQ(g.comInit, 1);
    EXPECT_EQ(g.initialize, 1);
    EXPECT_EQ(g.flags, 0u);  // the provider's log is off
    EXPECT_EQ(g.toolId, 13);
    EXPECT_EQ(g.toolVersion, "2.2.7.0");
    EXPECT_TRUE(fs::exists(PersistFile(m)));  // created empty when missing
    EXPECT_EQ(fs::file_size(PersistFile(m)), 0u);
}

TEST(Startup, FailedStartFailsTheLoadAndTheNextLoadRetries) {
    vntest::TestMachine m;
    setenv("DEBUG_LEVEL_OMIPROVIDER", "1", 1);
    TSLY_FC_PRVDR_SetStartupCalls(kFakeCalls);
    // Just the first Initialize fails, which lets the second load show that a failed start is not
    // remembered as done.
    g.failInitializeTimes = 1;
    tslytest::Recorder first, second;
    EXPECT_EQ(Load(first), MI_RESULT_FAILED);
    uint32_t count = 0;
    uint32_t* hosts = nullptr;
    // After the failed start there is no host list to give, so the call reports -1.
    EXPECT_EQ(TSLY_FC_PRVDR_GetHosts(&count, &hosts), -1);
    EXPECT_EQ(Load(second), MI_RESULT_OK);
    EXPECT_EQ(g.initialize, 2);
    EXPECT_EQ(g.flags, 31u);  // the provider's log is on
}

// The virtual port operations class names the start-up's status in its failure line.
TEST(Startup, VirtualPortOperationsLoadLogsTheFailedStartsStatus) {
    vntest::TestMachine m;
    setenv("DEBUG_LEVEL_OMIPROVIDER", "1", 1);
    TSLY_FC_PRVDR_SetStartupCalls(kFakeCalls);
    g.failInitializeTimes = 1;
    tslytest::Recorder rec;
    VantorFC_VPort_Operations_Self* self = nullptr;
    VantorFC_VPort_Operations_Load(&self, nullptr, &rec.context);
    // Comparing the whole vector also proves that exactly one result was posted.
    EXPECT_EQ(rec.results, std::vector<MI_Result>{MI_RESULT_FAILED});
    std::ifstream in(m.dir() / "fs" / "Windows" / "Temp" / "TSLY_FC_WMIProviderDebugLog.log");
    std::stringstream text;
    text << in.rdbuf();
    // The status is printed as an unsigned decimal: 0xFFFFFFFF appears as 4294967295.
    EXPECT_NE(text.str().find(">: TSLY_FC_PRVDR_LoadZeltaLibrary failed. | status[4294967295].\n"), std::string::npos)
        << text.str();
    // The environment belongs to the process and outlives the test machine, so the variable is
    // taken out again.
    unsetenv("DEBUG_LEVEL_OMIPROVIDER");
}

TEST(Startup, HostInfoLineNamesTheHostAndItsSystemGuid) {
    vntest::TestMachine m;
    setenv("DEBUG_LEVEL_OMIPROVIDER", "1", 1);
    TSLY_FC_PRVDR_SetStartupCalls(kFakeCalls);
    tslytest::Recorder rec;
    ASSERT_EQ(Load(rec), MI_RESULT_OK);
    ZELTA_HOST_INFO info{};
    ASSERT_EQ(TSLY_FC_PRVDR_GetHostInfo(0, &info), 0u);
    std::ifstream in(m.dir() / "fs" / "Windows" / "Temp" / "TSLY_FC_WMIProviderDebugLog.log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    EXPECT_NE(log.find("host SIMHOST"), std::string::npos);
    EXPECT_NE(log.find("system GUID {0C1D2E3F-0000-4000-8000-00000000A1B2}"), std::string::npos);
}

TEST(Startup, RealLibraryStartsOnceForTwoLoads) {
    // No fake calls are installed in this test, so the load goes through to the real library on
    // the default machine.
    vntest::TestMachine m(vntest::TestMachine::Default());
    setenv("DEBUG_LEVEL_OMIPROVIDER", "1", 1);
    tslytest::Recorder first, second;
    ASSERT_EQ(Load(first), MI_RESULT_OK);
    ASSERT_EQ(Load(second), MI_RESULT_OK);
    std::ifstream in(m.dir() / "fs" / "Windows" / "Temp" / "zelta.log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    size_t starts = 0;
    // Counts the occurrences of a line that one library start writes once. Searching on from at +
    // 1 steps past the match just found and keeps the loop moving.
    for (size_t at = log.find("GetModuleFileName() Returned:"); at != std::string::npos;
         at = log.find("GetModuleFileName() Returned:", at + 1))
        ++starts;
    EXPECT_EQ(starts, 1u);
    ZELTA_HOST_INFO info{};
    EXPECT_EQ(TSLY_FC_PRVDR_GetHostInfo(0, &info), 0u);
    EXPECT_EQ(info.HostHandle, TSLY_FC_PRVDR_LocalHostHandle());
    ZELTA_Uninitialize();  // the provider never stops the library; the test frees its tree
}

TEST(HostRegistry, RememberedHostsAreEntriesWithHandleZero) {
    vntest::TestMachine m;
    // Written before the load: three lines become three remembered hosts, and the local host makes
    // the fourth entry.
    std::ofstream(PersistFile(m)) << "alpha\nbeta\ngamma\n";
    TSLY_FC_PRVDR_SetStartupCalls(kFakeCalls);
    ASSERT_EQ(TSLY_FC_PRVDR_LoadZeltaLibrary(), 0u);
    uint32_t count = 0;
    uint32_t* hosts = nullptr;
    ASSERT_EQ(TSLY_FC_PRVDR_GetHosts(&count, &hosts), 0);
    ASSERT_EQ(count, 4u);
    // The remembered hosts come first and the local host last. The names in the file do not give
    // them handles of their own.
    EXPECT_EQ(std::vector<uint32_t>(hosts, hosts + count), (std::vector<uint32_t>{0, 0, 0, kLocalHandle}));
    // The array belongs to the caller and is released with free, not delete.
    std::free(hosts);
    char ip[64];
    EXPECT_EQ(TSLY_FC_PRVDR_GetHostIP(kLocalHandle, ip), 0);
    EXPECT_STREQ(ip, "127.0.0.1");
    EXPECT_EQ(TSLY_FC_PRVDR_GetHostIP(0, ip), 0);
    EXPECT_STREQ(ip, "");  // line contents are never read
    // A marker text, to show that a failed lookup leaves the caller's buffer as it was.
    std::strcpy(ip, "unchanged");
    EXPECT_EQ(TSLY_FC_PRVDR_GetHostIP(kLocalHandle + 1, ip), -1);  // no such host
    EXPECT_STREQ(ip, "unchanged");
    EXPECT_EQ(TSLY_FC_PRVDR_GetHostIP(kLocalHandle, nullptr), -1);
    EXPECT_EQ(TSLY_FC_PRVDR_GetHostHandle("alpha"), 0u);

    EXPECT_EQ(RemovePersistedHost("delta"), -1);  // not in the file: unchanged
    std::ifstream in(PersistFile(m));
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "alpha\nbeta\ngamma\n");
    // The result is -1 for a removed line as well as for a missing one, so the file's contents are
    // what tells the two apart.
    EXPECT_EQ(RemovePersistedHost("beta"), -1);
    // A new stream is needed, since the first has already been read to its end.
    std::ifstream again(PersistFile(m));
    std::stringstream t;
    t << again.rdbuf();
    EXPECT_EQ(t.str(), "alpha\ngamma\n");
}

TEST(HostRegistry, LocalHostWithoutHostInformationIsNotConnected) {
    vntest::TestMachine m;
    // A copy with one call replaced; the shared table is constant and stays as it is for other
    // tests.
    TSLY_StartupCalls calls = kFakeCalls;
    calls.GetHostInfo = [](ZELTA_HOST_INFO*) -> uint32_t { return 0xFFFFFFFFu; };
    TSLY_FC_PRVDR_SetStartupCalls(calls);
    // The failure status of the host information call comes back as the status of the whole start.
    EXPECT_EQ(TSLY_FC_PRVDR_LoadZeltaLibrary(), 0xFFFFFFFFu);
    VNTR_HOST_OBJECT* object = nullptr;
    EXPECT_EQ(TSLY_FC_PRVDR_FindHostObject(0, &object), 1u);
}

TEST(HostRegistry, DeleteLineCutsFromTheMatchThroughTheNextNewline) {
    struct Case {
        std::string buffer;
        const char* text;
        std::string kept;
    } cases[] = {
        {"alpha\nbeta\ngamma\n", "beta", "alpha\ngamma\n"},
        {"alpha\nbeta", "beta", "alpha\n"},               // no newline follows: to the end
        {"x-beta-y\nz\n", "beta", "x-z\n"},              // from where the text begins
        {"beta\nbeta\n", "beta", "beta\n"},              // the first match only
        {"alpha\n", "alphabet", "alpha\n"},               // longer than the buffer
        {"alpha\nbeta\n", "", "alpha\nbeta\n"},         // an empty text removes nothing
    };
    for (auto& c : cases) {
        // The buffer has no terminator, so DeleteLine must keep to the size it is given. It edits
        // in place and returns the new length. For "x-beta-y\nz\n" it cuts from index 2 through
        // the newline at 8, which leaves "x-z\n".
        std::vector<char> buffer(c.buffer.begin(), c.buffer.end());
        const std::size_t kept = DeleteLine(buffer.data(), buffer.size(), c.text);
        EXPECT_EQ(std::string(buffer.data(), kept), c.kept) << c.buffer;
    }
}

// The shared enumeration and lookup over a small list of ports.
struct TestInstance {
    // Has to be the first member, so that a pointer to the whole can be used as an MI_Instance
    // pointer.
    MI_Instance __instance;
    MI_Uint32Field HostHandle;
    MI_Uint64Field PhyPortHandle;
};
struct TestNode {
    uint64_t handle;
    TestNode* next;
};
// The first two handles have the same low 32 bits and differ in the high ones, so a comparison cut
// to 32 bits would take one for the other.
TestNode gNodes[3] = {{0x0000000100000001ull, &gNodes[1]}, {0x0000000200000001ull, &gNodes[2]}, {0x7ull, nullptr}};
int gBuilt = 0, gReleased = 0;

// The nodes are static, so release frees nothing and just counts. Tests that need another
// behaviour change a copy of this list.
const TSLY_ClassList<TestInstance, TestNode> kList = {
    nullptr, TSLY_ClassFamily::List,
    [](TestNode** list, uint32_t* count) -> uint32_t { return ++gBuilt, *list = gNodes, *count = 3, 0u; },
    [](TestNode*) { ++gReleased; },
    [](TestInstance* inst, uint32_t host, const TestNode* node) -> MI_Result {
        // The three values are the field's value, its exists flag and its flags.
        inst->HostHandle = {host, 1, 0};
        inst->PhyPortHandle = {node->handle, 1, 0};
        return MI_RESULT_OK;
    }};

class Skeletons : public testing::Test {
protected:
    void SetUp() override {
        // Two remembered hosts plus the local one give three registry entries. The file is written
        // before the load that reads it.
        std::ofstream(PersistFile(machine_)) << "remote-a\nremote-b\n";
        TSLY_FC_PRVDR_SetStartupCalls(kFakeCalls);
        ASSERT_EQ(TSLY_FC_PRVDR_LoadZeltaLibrary(), 0u);
        rec_.instanceSize = sizeof(TestInstance);
    }
    vntest::TestMachine machine_;
    tslytest::Recorder rec_;
};

TEST_F(Skeletons, RemoteEntriesContributeNoInstances) {
    TSLY_EnumerateInstances(&rec_.context, kList, "Test_EnumerateInstances");
    // Three ports and not nine: the list is built for the local host alone, as the single build
    // below confirms.
    ASSERT_EQ(rec_.instances.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rec_.Posted<TestInstance>(i).HostHandle.value, kLocalHandle);
        EXPECT_EQ(rec_.Posted<TestInstance>(i).PhyPortHandle.value, gNodes[i].handle);
    }
    EXPECT_EQ(rec_.results, std::vector<MI_Result>{MI_RESULT_OK});
    EXPECT_EQ(gBuilt, 1);
    EXPECT_EQ(gReleased, 1);
    EXPECT_EQ(rec_.constructed, rec_.destructed);
}

TEST_F(Skeletons, FailedPostEndsTheWalkAndTheEnumerationStillSucceeds) {
    rec_.failPostInstanceAt = 2;
    TSLY_EnumerateInstances(&rec_.context, kList, "Test_EnumerateInstances");
    EXPECT_EQ(rec_.instances.size(), 1u);
    // The second instance is constructed before its post fails and is still destructed; the third
    // node is not reached.
    EXPECT_EQ(rec_.constructed, 2);
    EXPECT_EQ(rec_.destructed, 2);
    EXPECT_EQ(rec_.results, std::vector<MI_Result>{MI_RESULT_OK});
}

TEST_F(Skeletons, PortMethodClassStopsWhenUnloadCannotBeRefused) {
    auto list = kList;
    list.family = TSLY_ClassFamily::PortMethod;
    // For this class family a refused request to stay loaded ends the enumeration before any
    // instance, yet the result posted is OK.
    rec_.refuseUnload = MI_RESULT_FAILED;
    TSLY_EnumerateInstances(&rec_.context, list, "Test_EnumerateInstances");
    EXPECT_TRUE(rec_.instances.empty());
    EXPECT_EQ(rec_.results, std::vector<MI_Result>{MI_RESULT_OK});
}

TEST_F(Skeletons, LookupResults) {
    struct Case {
        bool keys;
        uint32_t host;
        uint64_t handle;
        MI_Result result;
        size_t instances;
    } cases[] = {
        {false, kLocalHandle, 0x0000000200000001ull, MI_RESULT_INVALID_PARAMETER, 0},
        {true, kLocalHandle, 0x0000000200000001ull, MI_RESULT_OK, 1},
        {true, kLocalHandle, 0x0000000300000001ull, MI_RESULT_NOT_FOUND, 0},  // equal in the low 32 bits only
        {true, 0, 0x7ull, MI_RESULT_NOT_FOUND, 0},                            // a remote entry's handle
    };
    for (const auto& c : cases) {
        // A new recorder for each case, because results and instances add up in it.
        tslytest::Recorder rec;
        rec.instanceSize = sizeof(TestInstance);
        TSLY_GetInstance(&rec.context, kList, c.keys, c.host, [&](const TestNode& n) { return n.handle == c.handle; },
                         "Test_GetInstance");
        EXPECT_EQ(rec.results, std::vector<MI_Result>{c.result}) << std::hex << c.handle;
        ASSERT_EQ(rec.instances.size(), c.instances);
        if (c.instances) {
            EXPECT_EQ(rec.Posted<TestInstance>(0).PhyPortHandle.value, c.handle);
        }
    }
}

// A list that cannot be built is a failure for the classes that say so, never "no such instance".
TEST_F(Skeletons, LookupOverAListThatCannotBeBuilt) {
    for (const MI_Result failed : {MI_RESULT_NOT_FOUND, MI_RESULT_FAILED}) {
        auto list = kList;
        // Reports an empty list together with a non-zero status, so the failure cannot be taken
        // for a host without ports.
        list.build = [](TestNode** nodes, uint32_t* count) -> uint32_t { return *nodes = nullptr, *count = 0, 115u; };
        list.lookupBuildFailed = failed;
        tslytest::Recorder rec;
        // The predicate accepts any node, so the result can come only from the failed build and
        // not from a search without a match.
        TSLY_GetInstance(&rec.context, list, true, kLocalHandle, [](const TestNode&) { return true; },
                         "Test_GetInstance");
        EXPECT_EQ(rec.results, std::vector<MI_Result>{failed});
        EXPECT_TRUE(rec.instances.empty());
    }
}

// A builder that fails is logged with its status where the class asks for it, and that host
// contributes nothing.
TEST_F(Skeletons, EnumerationLogsTheStatusOfAFailedBuild) {
    setenv("DEBUG_LEVEL_OMIPROVIDER", "1", 1);
    // SetUp has already loaded the provider, so the log is initialised again now that the variable
    // is set.
    TSLY_FC_PRVDR_InitDebugLog();
    auto list = kList;
    list.build = [](TestNode** nodes, uint32_t* count) -> uint32_t { return *nodes = nullptr, *count = 0, 115u; };
    list.buildFailed = "TSLY_FC_PRVDR_GetTargetList Failed.";
    // Adds " status = 115" after the message in the log line checked below.
    list.buildFailedStatus = true;
    TSLY_EnumerateInstances(&rec_.context, list, "Test_EnumerateInstances");
    unsetenv("DEBUG_LEVEL_OMIPROVIDER");
    EXPECT_TRUE(rec_.instances.empty());
    EXPECT_EQ(rec_.results, std::vector<MI_Result>{MI_RESULT_OK});
    std::ifstream in(machine_.dir() / "fs" / "Windows" / "Temp" / "TSLY_FC_WMIProviderDebugLog.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(">: TSLY_FC_PRVDR_GetTargetList Failed. status = 115\n"), std::string::npos) << text.str();
}

TEST(References, FormatsAndPlaceholders) {
    // The largest 64-bit value, so a handle printed as signed or cut to 32 bits would show.
    EXPECT_EQ(TSLY_AdapterReference(3, 18446744073709551615ull),
              u"[TSLYFC_Adapter.HostHandle=3,AdapterHandle=18446744073709551615]");
    EXPECT_EQ(TSLY_PortReference(1, 3, 42), u"[TSLYFC_Port#1, HostHandle=3, PhyPortHandle=42]");
    // Handles are written in decimal: 0x010200 is 65536 + 512 = 66048.
    EXPECT_EQ(TSLY_TargetReference(3, 0x010200), u"[TSLYFC_PortTarget.HostHandle=3,FCTargetHandle=66048]");
    EXPECT_EQ(TSLY_LunReference(3, 42, 7, 0),
              u"[TSLYFC_PortTargetLun.HostHandle=3, PortHandle=42, Targethandle=7, LunHandle=0]");
}

}  // namespace
