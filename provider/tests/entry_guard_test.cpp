// The provider's boundary: whatever a handler throws, the caller of a function-table entry gets
// exactly one result and the process goes on; a C export answers its failure value.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocation_faults.hpp"
#include "core/DebugLog.h"
#include "core/EntryPoints.h"
#include "fake_context.hpp"
#include "mi/host.hpp"
#include "test_machine.hpp"
#include "zelta.h"

// Declared here so that the first test can read the schema and call the function-table entries
// directly, with a context of its own. The later request tests go through the mihost layer
// instead.
extern "C" MI_Module* MI_Main(MI_Server* server);

namespace {

using mihost::Args;
using mihost::Reply;

// A context whose chosen operation throws; PostResult records before it throws, as a host that
// took the result and failed afterwards.
enum class Throws { Nothing, PostResult, RefuseUnload };
// One kind for each way an exception can be caught: std::bad_alloc, another std::exception, and a
// type that only a catch-all handler takes.
enum class What { BadAlloc, RuntimeError, Other };

// The handler is given the address of context; the callbacks cast it back to the whole object to
// find what to throw and where to record. The test owns the object, so the recorded results
// survive the exception.
struct ThrowingContext {
    // Of casts the address of this member to the whole object, which works only while it sits at
    // offset zero. A field placed before it would make the callbacks read the wrong memory.
    MI_Context context{};  // first: the handler sees only this
    Throws throws = Throws::Nothing;
    What what = What::BadAlloc;
    std::vector<MI_Result> results;
    // Defined further down, after the function table it has to point to.
    ThrowingContext(Throws t, What w);
    static ThrowingContext& Of(MI_Context* c) { return *reinterpret_cast<ThrowingContext*>(c); }
    void Throw() const {
        if (what == What::BadAlloc) throw std::bad_alloc();
        if (what == What::RuntimeError) throw std::runtime_error("host gone");
        // An int does not derive from std::exception, so its expected log text is "exception
        // caught" with no reason after it.
        throw 42;
    }
};

// The result is recorded before the throw. If the guard then posted a second one, the vector would
// hold two entries and the comparison in the test would fail.
MI_Result MI_CALL PostResult(MI_Context* c, MI_Result r) {
    ThrowingContext& t = ThrowingContext::Of(c);
    t.results.push_back(r);
    if (t.throws == Throws::PostResult) t.Throw();
    return MI_RESULT_OK;
}
// The rows that throw here expect a single MI_RESULT_FAILED, so the exception leaves the handler
// before it has posted anything and the guard has to post for it.
MI_Result MI_CALL RefuseUnload(MI_Context* c) {
    ThrowingContext& t = ThrowingContext::Of(c);
    if (t.throws == Throws::RefuseUnload) t.Throw();
    return MI_RESULT_OK;
}
// This and the next four fill the slots the cases do not aim at. They report failure without
// recording anything, so results holds posted results only.
MI_Result MI_CALL NoInstance(MI_Context*, const MI_Instance*) { return MI_RESULT_FAILED; }
MI_Result MI_CALL NoConstruct(MI_Context*, const MI_ClassDecl*, MI_Instance*) { return MI_RESULT_FAILED; }
MI_Result MI_CALL NoParameters(MI_Context*, const MI_MethodDecl*, MI_Instance*) { return MI_RESULT_FAILED; }
MI_Result MI_CALL NoMessage(MI_Context*, MI_Uint32, const MI_Char*) { return MI_RESULT_FAILED; }
MI_Result MI_CALL NoError(MI_Context*, MI_Uint32, const MI_Char*, const MI_Char*) { return MI_RESULT_FAILED; }
// The initializer is positional: the functions must stand in the order of the table's members.
const MI_ContextFT kThrowingFT = {PostResult, NoInstance, NoConstruct, NoParameters, RefuseUnload, NoMessage, NoError};

ThrowingContext::ThrowingContext(Throws t, What w) : throws(t), what(w) { context.ft = &kThrowingFT; }

// Looks the class up in the schema that MI_Main returns. Schema names are 16-bit text and are
// converted before the comparison; an unknown name gives null, which the caller asserts on.
const MI_ClassDecl* ClassOf(const char* name) {
    const MI_SchemaDecl* schema = MI_Main(nullptr)->schemaDecl;
    for (MI_Uint32 i = 0; i < schema->numClassDecls; ++i)
        if (mihost::ToUtf8(schema->classDecls[i]->name) == name) return schema->classDecls[i];
    return nullptr;
}

// Each table entry whose handler throws before or after posting its result: one result, and the
// exception logged at the error level under the handler's name.
TEST(EntryGuard, AHandlerThatThrowsGetsOneResult) {
    // The whole vector of results is compared, which checks their number as well as their values.
    // In the PostResult rows it holds what the handler itself posted, such as
    // MI_RESULT_NOT_SUPPORTED for Create, and no MI_RESULT_FAILED after it.
    struct Case {
        const char* cls;
        const char* op;
        Throws throws;
        What what;
        std::vector<MI_Result> results;
        const char* logged;  // after "<handler>() <line>: "
    } const cases[] = {
        {"VantorFC_Port", "Enumerate", Throws::RefuseUnload, What::BadAlloc, {MI_RESULT_FAILED},
         "Failed to alloc memory  !!!"},
        {"VantorFC_DPort_DiagTest", "Enumerate", Throws::RefuseUnload, What::RuntimeError, {MI_RESULT_FAILED},
         "exception caught: host gone"},
        {"VantorFC_DPort_DiagTest", "Invoke", Throws::RefuseUnload, What::Other, {MI_RESULT_FAILED}, "exception caught"},
        // Posted before the throw: no second result.
        {"VantorFC_Adapter", "Create", Throws::PostResult, What::BadAlloc, {MI_RESULT_NOT_SUPPORTED},
         "Failed to alloc memory  !!!"},
        {"VantorFC_Port_Target", "Unload", Throws::PostResult, What::RuntimeError, {MI_RESULT_OK},
         "exception caught: host gone"},
        {"VantorFC_Port", "Module Load", Throws::PostResult, What::BadAlloc, {MI_RESULT_OK},
         "Failed to alloc memory  !!!"},
    };
    vntest::TestMachine m;
    // Set before the log is initialized on the next line, so the level is in place when the log
    // starts.
    setenv("DEBUG_LEVEL_OMIPROVIDER", "1", 1);
    TSLY_FC_PRVDR_InitDebugLog();
    for (const Case& c : cases) {
        const MI_ClassDecl* decl = ClassOf(c.cls);
        ASSERT_TRUE(decl) << c.cls;
        const MI_ProviderFT* ft = decl->providerFT;
        // A fresh context for each row, so results do not add up across rows.
        ThrowingContext t(c.throws, c.what);
        const std::string op = c.op;
        // Builds the name under which the provider logs the handler, for example
        // VantorFC_Port_EnumerateInstances.
        std::string handler = std::string(c.cls) + "_";
        if (op == "Enumerate") {
            handler += "EnumerateInstances";
            ft->EnumerateInstances(nullptr, &t.context, u"root/vantorfc", decl->name, nullptr, 0, nullptr);
        } else if (op == "Invoke") {
            // The class's first method is the one called, and its name becomes part of the
            // handler's name. Without a method there would be nothing to index.
            ASSERT_GT(decl->numMethods, 0u);
            const MI_MethodDecl* method = decl->methods[0];
            handler += "Invoke_" + mihost::ToUtf8(method->name);
            method->function(nullptr, &t.context, u"root/vantorfc", decl->name, method->name, nullptr, nullptr);
        } else if (op == "Create") {
            handler += "CreateInstance";
            ft->CreateInstance(nullptr, &t.context, u"root/vantorfc", decl->name, nullptr);
        } else if (op == "Unload") {
            handler += "Unload";
            ft->Unload(nullptr, &t.context);
        } else {
            // Loading the module belongs to no class, so the prefix built above is replaced. The
            // class in that row only has to exist for the lookup to pass.
            handler = "VantorFC_Module_Load";
            MI_Module_Self* self = nullptr;
            MI_Main(nullptr)->Load(&self, &t.context);
        }
        EXPECT_EQ(t.results, c.results) << handler;
        std::ifstream in(m.dir() / "fs" / "Windows" / "Temp" / "TSLY_FC_WMIProviderDebugLog.log");
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The search text stops at the opening bracket because the source line number follows it,
        // and that changes with each edit of the provider.
        const size_t at = log.find(" ERROR  ] " + handler + "() <");
        ASSERT_NE(at, std::string::npos) << handler;
        const std::string line = log.substr(at, log.find('\n', at) - at);
        // The message starts three characters after the match, behind ">: ", and runs to the end
        // of the line.
        EXPECT_EQ(line.substr(line.find(">: ") + 3), c.logged) << handler;
        // Opening the file with trunc and dropping the stream at once empties the log, so the next
        // row cannot match a line written by this one.
        std::ofstream(m.dir() / "fs" / "Windows" / "Temp" / "TSLY_FC_WMIProviderDebugLog.log", std::ios::trunc);
    }
    unsetenv("DEBUG_LEVEL_OMIPROVIDER");
}

// The C exports that reach the system's adapter library answer their failure value, never an
// exception, while each allocation fails in turn.
TEST(EntryGuard, ExportsAnswerWhileAllocationsFail) {
    vntest::TestMachine m;
    setenv("DEBUG_LEVEL_OMIPROVIDER", "1", 1);  // the log lines allocate nothing
    TSLY_FC_PRVDR_InitDebugLog();
    const IID factory = WMITOMI_IID_IClassFactory;
    long failures = 0;
    // n is the number of the allocation that fails in this round. The counter is armed once for
    // both exports, so the higher values of n reach into DllCanUnloadNow.
    for (long n = 1; n < 200; ++n) {
        void* object = nullptr;
        tslytest::FailAllocation(n, false);
        const HRESULT got = DllGetClassObject(&TSLY_ProviderClassId, &factory, &object);
        const HRESULT unload = DllCanUnloadNow();
        // The count is read and the fault switched off right after the calls, before the
        // assertions below allocate memory of their own.
        const long seen = tslytest::AllocationsSeen();
        tslytest::FailAllocation(0, false);
        // A round can succeed, for instance when the failing allocation falls in the second
        // export. The class object then has to be released, or each such round would leave a
        // reference behind.
        if (SUCCEEDED(got)) {
            ASSERT_NE(object, nullptr);
            auto* classObject = static_cast<WmiToMi_ClassObject*>(object);
            classObject->ft->Release(classObject);
        } else {
            // A failed call must leave the out pointer null, so the caller has nothing to release.
            EXPECT_EQ(object, nullptr) << "allocation " << n;
        }
        EXPECT_TRUE(unload == E_FAIL || unload == S_OK || unload == S_FALSE) << "allocation " << n << ": " << unload;
        // Fewer allocations than n means that the failing one was not reached and that all before
        // it have had their turn. Leaving before the increment keeps this round out of the count.
        if (seen < n) break;
        ++failures;
    }
    // Without this the test would also pass if the fault injection had no effect at all.
    EXPECT_GT(failures, 0);
    unsetenv("DEBUG_LEVEL_OMIPROVIDER");
}

// Through the host: every allocation the provider makes for one request fails in turn (up to a
// bound per request). Each request still gets exactly one result, OK or FAILED, and leaves
// nothing constructed behind.
class GuardedRequests : public ::testing::Test {
protected:
    // Opens the provider through its MI entry and reads real handles by enumeration, so the keys
    // used in the tests name objects that exist on this machine.
    void SetUp() override {
        std::string error;
        provider_ = mihost::Provider::Open(TSLY_PROVIDER_LIBRARY, mihost::Entry::MiMain, "", &error);
        ASSERT_TRUE(provider_) << error;
        if (ZELTA_GetAdapterList() == nullptr) {
            ASSERT_EQ(ZELTA_Initialize(0, nullptr), 0u);
        }
        const Reply ports = provider_->enumerate("VantorFC_Port");
        ASSERT_FALSE(ports.instances.empty());
        // The host's handle is read once from the first port and serves for the port's keys as
        // well as the target's.
        host_ = Number(ports.instances[0], "HostHandle");
        port_ = {{"HostHandle", host_}, {"PhyPortHandle", Number(ports.instances[0], "PhyPortHandle")}};
        const Reply targets = provider_->enumerate("VantorFC_Port_Target");
        ASSERT_FALSE(targets.instances.empty());
        target_ = {{"HostHandle", host_},
                   {"TargetHandle", Number(targets.instances[0], "TargetHandle")},
                   {"PortHandle", Number(targets.instances[0], "PortHandle")}};
    }
    // The provider is closed before the library shuts down. It also has to happen before the
    // members are destroyed: machine_ is declared after provider_ and would otherwise go first.
    // The log level is cleared here for the logging fixture too.
    void TearDown() override {
        provider_.reset();
        ZELTA_Uninitialize();
        unsetenv("DEBUG_LEVEL_OMIPROVIDER");
    }
    // Keys are passed as text. The property must exist and hold a uint64_t, since std::get throws
    // for another type.
    static std::string Number(const mihost::Instance& i, const char* name) {
        return std::to_string(std::get<uint64_t>(i.find(name)->value.scalar));
    }
    // Runs the request once undisturbed, then again with allocation 1, 2, 3 and so on failing,
    // until a run finishes without reaching its number. A request with 40 allocations fails 40
    // times; round 41 sees only 40 and ends the loop with failures at 40.
    template <class Request>
    void EveryAllocationFails(const char* what, Request request) {
        const Reply whole = request();
        ASSERT_TRUE(whole.ok()) << what;
        // Caps the time spent on one request: with more than 300 allocations, only the first 300
        // are made to fail.
        constexpr long kBound = 300;
        long failures = 0;
        for (long n = 1; n <= kBound; ++n) {
            tslytest::FailAllocation(n, true);
            const Reply r = request();
            // Read before the fault is switched off, which in turn comes before the checks, so
            // their own allocations are not made to fail.
            const long seen = tslytest::AllocationsSeen();
            tslytest::FailAllocation(0, true);
            EXPECT_EQ(r.results.size(), 1u) << what << " allocation " << n;
            // MI_RESULT_OK is allowed because a request may get over a failed allocation, for
            // example by leaving something out.
            EXPECT_TRUE(r.result() == MI_RESULT_OK || r.result() == MI_RESULT_FAILED) << what << " allocation " << n;
            // Compared with an empty vector, not just tested for emptiness, so a failure prints
            // the problems themselves.
            EXPECT_EQ(r.problems, std::vector<std::string>{}) << what << " allocation " << n;
            if (seen < n) break;
            ++failures;
        }
        // Shows that at least one allocation was really made to fail, so the loop did not pass
        // idly.
        EXPECT_GT(failures, 0) << what;
        // The provider is whole afterwards.
        EXPECT_TRUE(request().ok()) << what;
    }
    std::unique_ptr<mihost::Provider> provider_;
    vntest::TestMachine machine_{vntest::TestMachine::Default()};
    std::string host_;
    Args port_, target_;
};

// With the log on: its lines are written while memory runs out, from destructors too.
class GuardedLoggedRequests : public GuardedRequests {
protected:
    void SetUp() override {
        // The level must be set before the base SetUp, because that is where the provider is
        // opened. The base TearDown clears it again.
        setenv("DEBUG_LEVEL_OMIPROVIDER", "1", 1);
        GuardedRequests::SetUp();
    }
};

TEST_F(GuardedRequests, EnumeratePorts) {
    EveryAllocationFails("enumerate ports", [&] { return provider_->enumerate("VantorFC_Port"); });
}

TEST_F(GuardedRequests, EnumerateTheLocalHost) {
    EveryAllocationFails("enumerate host", [&] { return provider_->enumerate("VantorFC_ManagedLocalHost"); });
}

TEST_F(GuardedRequests, EnumerateTargets) {
    EveryAllocationFails("enumerate targets", [&] { return provider_->enumerate("VantorFC_Port_Target"); });
}

TEST_F(GuardedLoggedRequests, GetPortAndTarget) {
    // Both requests use the keys read in SetUp, and the second runs on a provider that has already
    // been through every failure of the first.
    EveryAllocationFails("get port", [&] { return provider_->get("VantorFC_Port", port_); });
    EveryAllocationFails("get target", [&] { return provider_->get("VantorFC_Port_Target", target_); });
}

// A fresh file name under the machine's temp directory for each call: a save never finds the
// file of an earlier call.
std::string FreshFile(const char* stem) {
    // Static, so the number goes on rising across all tests in the process and a name does not
    // come back with another fixture.
    static int next = 0;
    return std::string("C:\\Windows\\Temp\\") + stem + std::to_string(++next) + ".bin";
}

TEST_F(GuardedRequests, PortConfigurationMethods) {
    EveryAllocationFails("port parameters",
                         [&] { return provider_->invoke("VantorFC_Port_Parameter", "GetPortParameters", port_, {}); });
    EveryAllocationFails("boot config",
                         [&] { return provider_->invoke("VantorFC_Port_BootConfig", "GetBootConfig", port_, {}); });
    // The name is made inside the lambda and so is new in each round. Made outside, one name would
    // serve all rounds, and a save could meet the file an earlier round had written.
    EveryAllocationFails("save parameters", [&] {
        return provider_->invoke("VantorFC_Port_Parameter", "SaveHBAParametersConfig", port_,
                                 {{"hbaConfigXMLFile", FreshFile("params")}});
    });
}

TEST_F(GuardedRequests, PortMaintenanceMethods) {
    EveryAllocationFails("VPD", [&] { return provider_->invoke("VantorFC_Port_Operations", "GetVPDData", port_, {}); });
    EveryAllocationFails("FEC stats",
                         [&] { return provider_->invoke("VantorFC_Port_Operations", "GetFECStats", port_, {}); });
    EveryAllocationFails("trace buffer", [&] {
        return provider_->invoke("VantorFC_Port_Operations", "GetTraceBuffer", port_, {{"FilePath", FreshFile("trace")}});
    });
    // The trace file lands at the platform's own path.
    EXPECT_EQ(provider_->invoke("VantorFC_Port_Operations", "GetTraceBuffer", port_,
                                {{"FilePath", "C:\\Windows\\Temp\\mapped-trace.bin"}})
                  .result(),
              MI_RESULT_OK);
    // Within the simulated machine C:\Windows\Temp lies under fs/Windows/Temp of its directory, so
    // the file is looked for there.
    EXPECT_TRUE(std::filesystem::exists(machine_.dir() / "fs" / "Windows" / "Temp" / "mapped-trace.bin"));
    EveryAllocationFails("link status",
                         [&] { return provider_->invoke("VantorFC_Port_LinkStatus_DiagTest", "RunDiagTest", port_, {}); });
}

TEST_F(GuardedRequests, AdapterFirmwareDump) {
    // The fixture keeps keys for a port and a target only, so the adapter's handle is read here,
    // before any allocation is made to fail.
    const Reply adapters = provider_->enumerate("VantorFC_Adapter_Operations");
    ASSERT_FALSE(adapters.instances.empty());
    const Args adapter = {{"HostHandle", host_}, {"AdapterHandle", Number(adapters.instances[0], "AdapterHandle")}};
    EveryAllocationFails("firmware dump", [&] {
        return provider_->invoke("VantorFC_Adapter_Operations", "SaveFirmwareDumpToFile", adapter,
                                 {{"FirmwareDumpFile", FreshFile("dump")}});
    });
}

TEST_F(GuardedRequests, TargetAndHostMethods) {
    EveryAllocationFails("target USCM stats",
                         [&] { return provider_->invoke("VantorFC_Port_Target", "GetTargetUSCMStats", target_, {}); });
    // ConnectHost is called without keys, as it is not bound to one instance; the host's name is
    // its only argument.
    EveryAllocationFails("connect host", [&] {
        return provider_->invoke("VantorFC_ManagedLocalHost", "ConnectHost", {}, {{"RemoteHost", "far-away"}});
    });
}

TEST_F(GuardedLoggedRequests, MethodsWithOutputs) {
    // Runs with the log on, so the failures also strike while output parameters are built and log
    // lines are written.
    EveryAllocationFails("target stats", [&] { return provider_->invoke("VantorFC_Port_Target", "GetTargetStats", target_, {}); });
    EveryAllocationFails("USCM stats", [&] { return provider_->invoke("VantorFC_Port_USCM", "GetPortUSCMStats", port_, {}); });
}

}  // namespace
