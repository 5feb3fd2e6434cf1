// The host against the sample provider: registration, both ways to the module, the call
// protocol checks, fault injection, class-load retry, concurrency and shutdown.
#include <dlfcn.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "mi/host.hpp"
#include "mi/registration.hpp"
#include "mi/wmitomi.h"
#include "test_machine.hpp"
#include "winplat/winplat.h"

namespace {

using mihost::ContextOp;
using mihost::Entry;
using mihost::Provider;
using mihost::Reply;

// Passed to Open() and compared as text with the registered ID, so spelling, case and braces must
// match what the sample registers.
const char* kSampleClassId = "{5A3C0D11-2B7E-4F10-9C21-6E0B448A17D3}";

// A failed open is recorded with the provider's reason, and the null pointer goes back to the
// caller.
std::unique_ptr<Provider> OpenSample(Entry entry = Entry::ClassObject) {
    std::string error;
    auto p = Provider::Open(VNSAMPLE_PROVIDER, entry, kSampleClassId, &error);
    EXPECT_TRUE(p) << error;
    return p;
}

// The marker keeps an element that is absent apart from one whose value is an empty text.
std::string Text(const mihost::Instance& inst, const char* name) {
    const mihost::Element* e = inst.find(name);
    return e ? mihost::ValueText(e->value) : "<missing>";
}

// Calls one of the sample's COM exports, as an installer or the COM runtime would.
HRESULT CallExport(const char* name) {
    void* lib = ::dlopen(VNSAMPLE_PROVIDER, RTLD_NOW);
    auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(lib, name));
    // A missing export gives E_FAIL, which differs from both S_OK and S_FALSE, the codes the tests
    // expect. The call must come before dlclose, since the function lives in the library.
    HRESULT hr = fn ? fn() : E_FAIL;
    ::dlclose(lib);
    return hr;
}

class HostTest : public ::testing::Test {
protected:
    // Built before each test body and destroyed after it, so locals such as an open provider are
    // gone before the machine is.
    vntest::TestMachine machine;
};

TEST_F(HostTest, RegisteringRecordsLibraryAndClassesInTheNamespace) {
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    auto providers = mireg::Providers(mireg::kNamespace);
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_EQ(providers[0].classId, kSampleClassId);
    // canonical() resolves links and relative parts, so two spellings of the same file compare
    // equal.
    EXPECT_EQ(std::filesystem::canonical(providers[0].library), std::filesystem::canonical(VNSAMPLE_PROVIDER));
    EXPECT_EQ(providers[0].classes, (std::vector<std::string>{"VnSample_Host", "VnSample_Port"}));
    EXPECT_TRUE(WinRegKeyExists(WIN_HKEY_LOCAL_MACHINE,
                                ("SOFTWARE\\Classes\\CLSID\\" + std::string(kSampleClassId) + "\\InprocServer32").c_str()));

    // The service finds the provider of a class by the registration alone.
    mihost::Service service;
    std::string error;
    // The class is asked for in lower case although it is registered as VnSample_Port: the lookup
    // must ignore case.
    Provider* p = service.providerOf("vnsample_port", &error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(p->enumerate("VnSample_Port").instances.size(), 3u);

    ASSERT_EQ(CallExport("DllUnregisterServer"), S_OK);
    EXPECT_TRUE(mireg::Providers(mireg::kNamespace).empty());
    // A new service has no provider from an earlier lookup, so its answer depends on the
    // registration, which is now gone.
    mihost::Service fresh;
    EXPECT_FALSE(fresh.providerOf("VnSample_Port", &error));
    // Unregistering twice is no error: S_FALSE is a success code, here telling that nothing was
    // left to remove.
    EXPECT_EQ(CallExport("DllUnregisterServer"), S_FALSE);
}

// Joins the machine fixture with a parameter, so each TEST_P below runs once for each way into the
// module.
class EntryTest : public HostTest, public ::testing::WithParamInterface<Entry> {};

TEST_P(EntryTest, ModuleIsCheckedAndSchemaSortedByName) {
    auto p = OpenSample(GetParam());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->module().version, 0x10000u);
    // Two-byte characters are what the host accepts; OpenFailureTest shows that a module reporting
    // 4 is refused.
    EXPECT_EQ(p->module().charSize, 2u);
    auto classes = p->classes();
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(mihost::ToUtf8(classes[0]->name), "VnSample_Host");
    EXPECT_EQ(mihost::ToUtf8(classes[1]->name), "VnSample_Port");
    Reply r = p->enumerate("VnSample_Host");
    EXPECT_TRUE(r.ok()) << r.hostError;
}

// The same expectations hold for both entries, so a difference between the two ways in shows up as
// one failing instance.
INSTANTIATE_TEST_SUITE_P(BothPaths, EntryTest, ::testing::Values(Entry::ClassObject, Entry::MiMain));

TEST_F(HostTest, ClassObjectKeepsTheAdapterFromUnloading) {
    // The test takes its own reference to the adapter. This keeps canUnload callable after the
    // provider in the inner block has gone.
    void* adapter = WinLoadLibrary((machine.dir() / "fs/Windows/System32/wmitomi.dll").c_str());
    ASSERT_TRUE(adapter);
    auto canUnload = reinterpret_cast<HRESULT (*)()>(WinGetProcAddress(adapter, "Adapter_DllCanUnloadNow"));
    ASSERT_TRUE(canUnload);
    {
        // The inner block sets the order: the provider must be destroyed at its end, before the
        // second question, for the answer to change from S_FALSE to S_OK.
        auto p = OpenSample(Entry::ClassObject);
        EXPECT_EQ(canUnload(), S_FALSE);
    }
    EXPECT_EQ(canUnload(), S_OK);
    WinFreeLibrary(adapter);
}

// One way for Open() to fail. The reason need only occur somewhere in the error text, so the rest
// of the wording may change.
struct OpenFailure {
    const char* name;
    const char* charSize;  // VNSAMPLE_CHARSIZE, or nullptr
    const char* classId;
    Entry entry;
    const char* reason;
};

class OpenFailureTest : public HostTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailureTest, IsRefusedWithItsReason) {
    const OpenFailure& c = GetParam();
    // Set before Open() because the module's character size is checked while it is being opened. A
    // null entry leaves the environment alone.
    if (c.charSize) ::setenv("VNSAMPLE_CHARSIZE", c.charSize, 1);
    std::string error;
    auto p = Provider::Open(VNSAMPLE_PROVIDER, c.entry, c.classId, &error);
    EXPECT_FALSE(p);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
}

// The character size is refused through both entries. A well-formed ID the module does not know
// reaches DllGetClassObject and brings back its code, whereas a text that is no GUID is refused as
// a bad class ID.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureTest,
    ::testing::Values(OpenFailure{"WideCharacters", "4", kSampleClassId, Entry::MiMain, "4-byte characters"},
                      OpenFailure{"WideCharactersViaClassObject", "4", kSampleClassId, Entry::ClassObject,
                                  "4-byte characters"},
                      OpenFailure{"OtherClassId", nullptr, "{00000000-0000-0000-0000-000000000001}",
                                  Entry::ClassObject, "DllGetClassObject failed (0x80040111)"},
                      OpenFailure{"BadClassId", nullptr, "not-a-guid", Entry::ClassObject, "bad class ID"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(HostTest, EnumerationCopiesEveryInstanceWithExactValues) {
    auto p = OpenSample();
    Reply r = p->enumerate("VnSample_Port");
    ASSERT_TRUE(r.ok()) << r.hostError << (r.problems.empty() ? "" : r.problems[0]);
    ASSERT_EQ(r.instances.size(), 3u);
    // Compares the whole list, so a second result would fail the test even if it were also OK.
    EXPECT_EQ(r.results, std::vector<MI_Result>{MI_RESULT_OK});
    EXPECT_EQ(r.refuseUnloadCalls, 1u);
    const auto& second = r.instances[1];
    EXPECT_EQ(second.className, "VnSample_Port");
    // Read as an integer and not as text or a double: a double has 53 bits of precision and would
    // lose the final digits of this value.
    EXPECT_EQ(std::get<uint64_t>(second.find("PortHandle")->value.scalar), 0xFFFFFFFFFFFFFFF1ull);
    EXPECT_EQ(Text(second, "WWPN"), "21:00:00:24:ff:7e:11:02");
    EXPECT_EQ(Text(second, "State"), "0");
    EXPECT_EQ(Text(second, "Offset"), "-3");
    // Does not fit in 16 bits, so a copy through a narrower type would change it.
    EXPECT_EQ(Text(second, "Balance"), "-70000");
    // The last element is the largest unsigned 32-bit value; reading the array as signed would
    // show it as -1. The next array checks the opposite, with -1 and the largest signed value.
    EXPECT_EQ(Text(second, "Counters"), "1,2,4294967295");
    EXPECT_EQ(Text(second, "Levels"), "-1,0,2147483647");
}

// A client's sink takes each instance as it is posted, with the values a kept reply holds;
// the reply only counts them, and the call protocol still sees them.
TEST_F(HostTest, StreamedInstancesAreTheKeptOnesInPostingOrder) {
    auto p = OpenSample();
    const Reply kept = p->enumerate("VnSample_Port");
    ASSERT_TRUE(kept.ok());
    std::vector<mihost::Instance> seen;
    mihost::RequestOptions options;
    // The sink gets a reference, so the test stores a copy to compare after the request has ended.
    options.onInstance = [&](const mihost::Instance& instance) { seen.push_back(instance); };
    const Reply streamed = p->enumerate("VnSample_Port", options);
    ASSERT_TRUE(streamed.ok()) << (streamed.problems.empty() ? streamed.hostError : streamed.problems[0]);
    EXPECT_TRUE(streamed.instances.empty());
    EXPECT_EQ(streamed.delivered, 3u);
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same
    // counter. The element counts are asserted for the same reason.
    ASSERT_EQ(seen.size(), kept.instances.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].className, kept.instances[i].className);
        ASSERT_EQ(seen[i].elements.size(), kept.instances[i].elements.size());
        for (size_t e = 0; e < seen[i].elements.size(); ++e) {
            EXPECT_EQ(seen[i].elements[e].name, kept.instances[i].elements[e].name);
            EXPECT_EQ(mihost::ValueText(seen[i].elements[e].value), mihost::ValueText(kept.instances[i].elements[e].value));
        }
    }
    // The sink still writes to this list, and the next request reuses the same options, so the
    // three earlier instances must go first.
    seen.clear();
    // The hexadecimal key is 4294967297, the handle of the first port in the host's PortList.
    const Reply one = p->get("VnSample_Port", {{"HostHandle", "1"}, {"PortHandle", "0x100000001"}}, options);
    EXPECT_TRUE(one.ok());
    EXPECT_EQ(one.delivered, 1u);
    EXPECT_EQ(seen.size(), 1u);
}

// A fault the sample can be told to commit, the number of instances that still arrive, and the
// exact problem text expected.
struct ProtocolBreach {
    const char* fault;
    size_t instances;
    const char* problem;
};

class ProtocolTest : public HostTest, public ::testing::WithParamInterface<ProtocolBreach> {};

TEST_P(ProtocolTest, BreachIsReported) {
    ::setenv("VNSAMPLE_FAULT", GetParam().fault, 1);
    // Opened after the fault is set in the environment, so the sample can find it from the start.
    auto p = OpenSample();
    Reply r = p->enumerate("VnSample_Port");
    EXPECT_FALSE(r.ok());
    // The instances are kept although the reply is not ok(): a breach is reported beside the data
    // and does not discard it.
    EXPECT_EQ(r.instances.size(), GetParam().instances);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0], GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtocolTest,
                         ::testing::Values(ProtocolBreach{"double-result", 3, "2 results posted"},
                                           ProtocolBreach{"no-result", 3, "no result posted"},
                                           ProtocolBreach{"leak-instance", 3, "1 constructed instance(s) not destructed"}));

// An operation made to fail, and how many of the three sample ports should still arrive.
struct Injection {
    const char* name;
    mihost::Fault fault;
    size_t instances;
};

class InjectionTest : public HostTest, public ::testing::WithParamInterface<Injection> {};

// A failing operation ends the walk; what was posted before stands and the request still ends
// with one result.
TEST_P(InjectionTest, EnumerationStopsCleanly) {
    auto p = OpenSample();
    mihost::RequestOptions options;
    // A fault holds the operation, the result it gives and which call fails, counted from 1; 0
    // makes each call of that operation fail.
    options.faults.push_back(GetParam().fault);
    Reply r = p->enumerate("VnSample_Port", options);
    EXPECT_TRUE(r.ok()) << (r.problems.empty() ? r.hostError : r.problems[0]);
    EXPECT_EQ(r.instances.size(), GetParam().instances);
}

// When the second post fails, one port has gone out; when the third construction fails, two have.
// A failing first element leaves none. A failed unload refusal does not stop the enumeration, so
// all three arrive.
INSTANTIATE_TEST_SUITE_P(
    Cases, InjectionTest,
    ::testing::Values(Injection{"SecondPost", {ContextOp::PostInstance, MI_RESULT_FAILED, 2}, 1},
                      Injection{"EveryConstruct", {ContextOp::ConstructInstance, MI_RESULT_FAILED, 0}, 0},
                      Injection{"ThirdConstruct", {ContextOp::ConstructInstance, MI_RESULT_SERVER_LIMITS_EXCEEDED, 3}, 2},
                      Injection{"FirstStringSet", {ContextOp::SetElementAt, MI_RESULT_FAILED, 1}, 0},
                      Injection{"RefusalOnlyLogged", {ContextOp::RefuseUnload, MI_RESULT_FAILED, 0}, 3}),
    [](const auto& c) { return std::string(c.param.name); });

// Keys as a client would type them, with the result and the number of instances they should bring.
struct GetCase {
    const char* name;
    mihost::Args keys;
    MI_Result result;
    size_t instances;
};

class GetTest : public HostTest, public ::testing::WithParamInterface<GetCase> {};

TEST_P(GetTest, AnswersByKeys) {
    auto p = OpenSample();
    Reply r = p->get("VnSample_Port", GetParam().keys);
    EXPECT_EQ(r.result(), GetParam().result) << r.hostError;
    EXPECT_EQ(r.instances.size(), GetParam().instances);
    // Even refused keys must not leave a trace of a broken call protocol.
    EXPECT_TRUE(r.problems.empty());
}

// 18446744073709551601 is 0xFFFFFFFFFFFFFFF1 in decimal, and key names match in any case. A port
// that does not exist is no error: OK with zero instances. 4294967296 is one more than 32 bits
// hold, so it is refused as a type mismatch, like a word in place of a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetTest,
    ::testing::Values(GetCase{"Found", {{"HostHandle", "1"}, {"PortHandle", "18446744073709551601"}}, MI_RESULT_OK, 1},
                      GetCase{"FoundByHex", {{"hosthandle", "1"}, {"PortHandle", "0x100000001"}}, MI_RESULT_OK, 1},
                      GetCase{"NoSuchPort", {{"HostHandle", "1"}, {"PortHandle", "7"}}, MI_RESULT_OK, 0},
                      GetCase{"MissingKey", {{"HostHandle", "1"}}, MI_RESULT_INVALID_PARAMETER, 0},
                      GetCase{"NotANumber", {{"HostHandle", "one"}}, MI_RESULT_TYPE_MISMATCH, 0},
                      GetCase{"OutOfRange", {{"HostHandle", "4294967296"}}, MI_RESULT_TYPE_MISMATCH, 0},
                      GetCase{"UnknownKey", {{"Colour", "red"}}, MI_RESULT_NO_SUCH_PROPERTY, 0}),
    [](const auto& c) { return std::string(c.param.name); });

// Names the second sample port, the one whose handle needs all 64 bits.
const mihost::Args kPortKeys = {{"HostHandle", "1"}, {"PortHandle", "0xFFFFFFFFFFFFFFF1"}};

TEST_F(HostTest, MethodReturnsMIReturnAndOutputs) {
    auto p = OpenSample();
    Reply r = p->invoke("VnSample_Port", "SetSpeed", kPortKeys,
                        {{"Speed", "16"}, {"Reason", "a test"}, {"Force", "true"}, {"Token", "18446744073709551615"}});
    ASSERT_TRUE(r.ok()) << r.hostError;
    ASSERT_EQ(r.instances.size(), 1u);
    const auto& out = r.instances[0];
    // The out record is named after class and method together, which tells it from an instance of
    // the class.
    EXPECT_EQ(out.className, "VnSample_Port.SetSpeed");
    // The return value must be the first element, not merely present.
    EXPECT_EQ(out.elements[0].name, "MIReturn");
    EXPECT_EQ(Text(out, "MIReturn"), "0");
    EXPECT_EQ(Text(out, "ResultMessage"), "Operation Successful!!");
    EXPECT_EQ(Text(out, "PreviousSpeed"), "8");
    // The Token input was given as the decimal 18446744073709551615; getting all 64 bits back
    // shows that neither direction narrows it.
    EXPECT_EQ(std::get<uint64_t>(out.find("Echo")->value.scalar), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(Text(out, "InputsSeen"), "Speed=16,Reason=a test,Force=true,Token=18446744073709551615");
    EXPECT_FALSE(out.find("Speed")->value.exists);  // inputs are not echoed into the out record
}

// miReturn and seen are kept as texts because they are compared with what Text() makes of the out
// record.
struct InvokeCase {
    const char* name;
    mihost::Args inputs;
    bool nullIn;
    bool nullInstanceName;
    const char* miReturn;
    const char* seen;
};

class InvokeTest : public HostTest, public ::testing::WithParamInterface<InvokeCase> {};

TEST_P(InvokeTest, HandlerSeesOnlyGivenInputs) {
    auto p = OpenSample();
    mihost::RequestOptions options;
    // These two options make the host pass null where a handler normally gets its input parameters
    // or its instance name, which typed inputs alone cannot bring about.
    options.nullIn = GetParam().nullIn;
    options.nullInstanceName = GetParam().nullInstanceName;
    Reply r = p->invoke("VnSample_Port", "SetSpeed", kPortKeys, GetParam().inputs, options);
    // The request counts as ok() even when the method refuses: a code such as 2 or 6 travels in
    // MIReturn, not in the request's result.
    ASSERT_TRUE(r.ok()) << r.hostError;
    ASSERT_EQ(r.instances.size(), 1u);
    EXPECT_EQ(Text(r.instances[0], "MIReturn"), GetParam().miReturn);
    EXPECT_EQ(Text(r.instances[0], "InputsSeen"), GetParam().seen);
}

// An input given without text shows as "Reason=", while one not given shows as "Reason absent";
// the handler must be able to tell them apart. With a null instance name the Speed input still
// arrives, yet the method returns 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvokeTest,
    ::testing::Values(
        InvokeCase{"OmittedInputs", {{"Speed", "4"}}, false, false, "0", "Speed=4,Reason absent,Force absent,Token absent"},
        InvokeCase{"NoInputs", {}, false, false, "2", "Speed absent,Reason absent,Force absent,Token absent"},
        InvokeCase{"EmptyString", {{"Speed", "4"}, {"Reason", ""}}, false, false, "0",
                   "Speed=4,Reason=,Force absent,Token absent"},
        InvokeCase{"NullIn", {}, true, false, "2", ""},
        InvokeCase{"NullInstanceName", {{"Speed", "4"}}, false, true, "6", "Speed=4,Reason absent,Force absent,Token absent"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(HostTest, InvokeRefusesWhatIsNotAnInput) {
    auto p = OpenSample();
    // Echo is a parameter of SetSpeed, but an output only, so giving it as an input is refused.
    // The next two lines cover a method and a class the schema does not have.
    EXPECT_EQ(p->invoke("VnSample_Port", "SetSpeed", kPortKeys, {{"Echo", "1"}}).result(), MI_RESULT_INVALID_PARAMETER);
    EXPECT_EQ(p->invoke("VnSample_Port", "Reset", kPortKeys, {}).result(), MI_RESULT_METHOD_NOT_FOUND);
    EXPECT_EQ(p->enumerate("VnSample_Nothing").result(), MI_RESULT_INVALID_CLASS);
}

TEST_F(HostTest, FailedRefusalIsSeenByTheHandler) {
    auto p = OpenSample();
    mihost::RequestOptions options;
    // Fails the first refusal only. For an enumeration the same failure changes nothing, as the
    // RefusalOnlyLogged case shows; this method ends with the code instead and posts no instance.
    options.faults.push_back({ContextOp::RefuseUnload, MI_RESULT_ACCESS_DENIED, 1});
    Reply r = p->invoke("VnSample_Port", "SetSpeed", kPortKeys, {{"Speed", "4"}}, options);
    EXPECT_EQ(r.results, std::vector<MI_Result>{MI_RESULT_ACCESS_DENIED});
    EXPECT_TRUE(r.instances.empty());
    EXPECT_TRUE(r.problems.empty());
}

TEST_F(HostTest, FailedConstructionIsPostedAsAnError) {
    auto p = OpenSample();
    mihost::RequestOptions options;
    options.faults.push_back({ContextOp::ConstructParameters, MI_RESULT_SERVER_LIMITS_EXCEEDED, 0});
    Reply r = p->invoke("VnSample_Port", "SetSpeed", kPortKeys, {{"Speed", "4"}}, options);
    // The injected code must arrive twice, as the result of the request and inside the one posted
    // error.
    EXPECT_EQ(r.result(), MI_RESULT_SERVER_LIMITS_EXCEEDED);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].result, MI_RESULT_SERVER_LIMITS_EXCEEDED);
    EXPECT_EQ(r.errors[0].type, "MI");
    EXPECT_EQ(r.errors[0].message, "");
    EXPECT_TRUE(r.problems.empty());
}

TEST_F(HostTest, MessagesAreRecorded) {
    auto p = OpenSample();
    Reply r = p->enumerate("VnSample_Host");
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].channel, 0u);
    EXPECT_EQ(r.messages[0].text, "listing the sample host");
    ASSERT_EQ(r.instances.size(), 1u);
    // References are printed as class and keys in brackets. The handles are 0x100000001,
    // 0xFFFFFFFFFFFFFFF1 and 2, in the same order as the enumeration gives the ports.
    EXPECT_EQ(Text(r.instances[0], "PortList"),
              "[VnSample_Port.HostHandle=1,PortHandle=4294967297],[VnSample_Port.HostHandle=1,PortHandle="
              "18446744073709551601],[VnSample_Port.HostHandle=1,PortHandle=2]");
}

TEST_F(HostTest, FailedClassLoadIsTriedAgainAtTheNextUse) {
    ::setenv("VNSAMPLE_FAIL_LOADS", "1", 1);
    auto p = OpenSample();
    // The first use loads the class and takes the one failure set above. The reply carries the
    // host's own text as well as the result code.
    Reply first = p->enumerate("VnSample_Port");
    EXPECT_EQ(first.result(), MI_RESULT_FAILED);
    EXPECT_NE(first.hostError.find("failed to load"), std::string::npos);
    // Uses the same provider object on purpose: a failed load must not be remembered as the state
    // of the class.
    Reply second = p->enumerate("VnSample_Port");
    EXPECT_TRUE(second.ok()) << second.hostError;
    EXPECT_EQ(second.instances.size(), 3u);
}

// Mixes enumerations and method calls on one provider, so instances that ended up in another
// request's reply would show as a wrong count.
TEST_F(HostTest, ConcurrentRequestsEachGetTheirOwnContext) {
    auto p = OpenSample();
    std::vector<std::thread> threads;
    // Threads count successes in an atomic, and the main thread does the only check.
    std::atomic<int> good{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                Reply r = t % 2 ? p->enumerate("VnSample_Port")
                                : p->invoke("VnSample_Port", "SetSpeed", kPortKeys, {{"Speed", std::to_string(i)}});
                // Odd threads enumerate and expect the three ports; even ones invoke and expect
                // one out record.
                if (r.ok() && r.instances.size() == (t % 2 ? 3u : 1u)) ++good;
            }
        });
    // All threads must end before the count is read and before the provider they use is destroyed.
    for (auto& th : threads) th.join();
    // 6 threads with 25 requests each.
    EXPECT_EQ(good.load(), 150);
}

TEST_F(HostTest, ShutdownUnloadsLoadedClassesThenTheModule) {
    auto p = OpenSample();
    // Loads VnSample_Port and nothing else. The report must therefore list one class, because
    // VnSample_Host was never used.
    p->enumerate("VnSample_Port");
    mihost::ShutdownReport report = p->shutdown();
    ASSERT_EQ(report.classes.size(), 1u);
    EXPECT_EQ(report.classes[0].first, "VnSample_Port");
    EXPECT_TRUE(report.classes[0].second.ok());
    EXPECT_TRUE(report.module.ok());
    // The provider object outlives its shutdown and answers later requests with a result of its
    // own.
    EXPECT_EQ(p->enumerate("VnSample_Port").result(), MI_RESULT_SERVER_IS_SHUTTING_DOWN);
}

// The declarations carry the schema source as written.
TEST_F(HostTest, SchemaKeepsQualifiersFlagsAndOrder) {
    auto p = OpenSample();
    const MI_ClassDecl* port = p->findClass("VnSample_Port");
    ASSERT_TRUE(port);
    // For a string qualifier, value points to the string pointer, not to the characters, so it is
    // read through once. Use this only on qualifiers of string type.
    auto text = [](const MI_Qualifier* q) { return mihost::ToUtf8(*static_cast<const MI_Char* const*>(q->value)); };
    // For a string array qualifier, value points to a structure with a data pointer and a size, so
    // the helper above would misread it.
    auto list = [](const MI_Qualifier* q) {
        auto* a = static_cast<const MI_ConstStringA*>(q->value);
        std::vector<std::string> out;
        for (MI_Uint32 i = 0; i < a->size; ++i) out.push_back(mihost::ToUtf8(a->data[i]));
        return out;
    };
    const MI_Qualifier* d = mihost::FindQualifier(port->qualifiers, port->numQualifiers, "Description");
    ASSERT_TRUE(d);
    EXPECT_EQ(text(d), "A port of the sample host. Speeds are \"speed codes\".");
    // Asserted before the fixed indexes below, up to 7, are used on the property list.
    ASSERT_EQ(port->numProperties, 9u);
    const MI_PropertyDecl* key = port->properties[1];
    EXPECT_EQ(mihost::ToUtf8(key->name), "PortHandle");
    EXPECT_EQ(key->type, MI_UINT64);
    EXPECT_TRUE(key->flags & MI_FLAG_KEY);
    EXPECT_TRUE(key->flags & MI_FLAG_READONLY);
    const MI_PropertyDecl* state = port->properties[3];
    // ValueMap and Values are parallel lists: "0" goes with Down, "1" with Up and "2" with
    // Testing, so the order matters in both.
    EXPECT_EQ(list(mihost::FindQualifier(state->qualifiers, state->numQualifiers, "ValueMap")),
              (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(list(mihost::FindQualifier(state->qualifiers, state->numQualifiers, "Values")),
              (std::vector<std::string>{"Down", "Up", "Testing"}));
    EXPECT_EQ(port->properties[7]->type, MI_UINT32A);

    const MI_MethodDecl* m = Provider::FindMethod(port, "SetSpeed");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->returnType, MI_UINT32);
    ASSERT_EQ(m->numParameters, 9u);
    EXPECT_EQ(mihost::ToUtf8(m->parameters[0]->name), "MIReturn");
    // Masks out other flags and compares the direction alone: the return value is declared as
    // parameter 0 and is an output only.
    EXPECT_EQ(m->parameters[0]->flags & (MI_FLAG_IN | MI_FLAG_OUT), MI_FLAG_OUT);
    EXPECT_EQ(m->parameters[1]->flags & (MI_FLAG_IN | MI_FLAG_OUT), MI_FLAG_IN);
    const MI_ParameterDecl* seen = m->parameters[6];
    EXPECT_EQ(seen->type, MI_STRINGA);
    EXPECT_EQ(text(mihost::FindQualifier(seen->qualifiers, seen->numQualifiers, "ArrayType")), "Indexed");
    // The method has a function pointer of its own, while the Invoke entry of the class's function
    // table stays null.
    EXPECT_TRUE(m->function);
    EXPECT_EQ(port->providerFT->Invoke, nullptr);
    EXPECT_EQ(port->providerFT->AssociatorInstances, nullptr);
}

}  // namespace
