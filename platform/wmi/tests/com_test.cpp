// The COM calls: what is recorded, how COM's state answers, and injected failures.
#include "test_machine.hpp"
#include "wbem_test.hpp"

namespace {

using namespace wbemtest;

TEST(ComSequence, DriverConnectionIsRecordedWithItsArguments) {
    vntest::TestMachine m;
    {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                       RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr),
                  S_OK);
        Ref<IWbemLocator> locator;
        ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(locator.out())),
                  S_OK);
        Ref<IWbemServices> services;
        Bstr ns(u"root\\wmi");
        ASSERT_EQ(locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.out()),
                  WBEM_S_NO_ERROR);
        ASSERT_EQ(CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                    RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
                  S_OK);
    }
    CoUninitialize();

    EXPECT_EQ(wbemsim::CallNames(),
              (std::vector<std::string>{"CoInitialize", "CoInitializeSecurity", "CoCreateInstance", "ConnectServer",
                                        "CoSetProxyBlanket", "CoUninitialize"}));
    std::vector<wbemsim::Call> calls = wbemsim::Calls();
    EXPECT_EQ(calls[1].args, json({{"securityDescriptor", false}, {"authnServices", -1},
                                   {"authnServiceList", false}, {"authnLevel", 0}, {"impLevel", 3},
                                   {"authList", false}, {"capabilities", 0}}));
    EXPECT_EQ(calls[2].args["clsid"], "CLSID_WbemLocator");
    EXPECT_EQ(calls[2].args["context"], 0x15);
    EXPECT_EQ(calls[3].args["namespace"], "root\\wmi");
    EXPECT_EQ(calls[3].args["user"], nullptr);
    EXPECT_EQ(calls[3].args["password"], nullptr);
    EXPECT_EQ(calls[4].args["authnService"], 10);
    EXPECT_EQ(calls[4].args["authnLevel"], 3);
    EXPECT_EQ(calls[4].args["impLevel"], 3);
    EXPECT_EQ(wbemsim::ComInitCount(), 0);
    EXPECT_EQ(wbemsim::LiveObjects(), 0);
}

TEST(ComSequence, ComStateAnswersAsTheThreadAndProcessStand) {
    vntest::TestMachine m;
    void* locator = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &locator),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(locator, nullptr);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(wbemsim::ComInitCount(), 2);
    auto security = [] {
        return CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    };
    EXPECT_EQ(security(), S_OK);
    EXPECT_EQ(security(), RPC_E_TOO_LATE);
    EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemServices, &locator),
              E_NOINTERFACE);
    CoUninitialize();
    CoUninitialize();
    CoUninitialize();  // unbalanced: no effect
    EXPECT_EQ(wbemsim::ComInitCount(), 0);

    // Inside a COM host COM is ready on every thread and its security already set.
    wbemsim::SetComHost(true);
    EXPECT_EQ(security(), RPC_E_TOO_LATE);
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &locator), S_OK);
    static_cast<IWbemLocator*>(locator)->Release();
    wbemsim::SetComHost(false);
}

struct FaultCase {
    const char* name;
    wbemsim::Fault fault;
    std::u16string ns;
    HRESULT wantConnect;  // the connection's status with the fault in place
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ComFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ComFaults, InjectedStatusReachesTheCaller) {
    vntest::TestMachine m;
    const FaultCase& c = GetParam();
    wbemsim::AddFault(c.fault);
    Wmi wmi(c.ns);
    EXPECT_EQ(wmi.status(), c.wantConnect);
    std::vector<wbemsim::Call> calls = wbemsim::Calls();
    bool seen = false;
    for (const wbemsim::Call& call : calls)
        if (call.function == c.fault.function && call.result == c.fault.status) seen = true;
    EXPECT_TRUE(seen) << "the log shows the injected status";
    if (c.wantConnect >= 0) {
        EXPECT_NE(wmi.get(), nullptr) << "a success status still hands out the services";
    }
}

const FaultCase kFaultCases[] = {
    // Only the first call fails: the fixture goes on and connects.
    {"CoInitializeFails", {"CoInitialize", "", E_UNEXPECTED}, u"root\\wmi", CO_E_NOTINITIALIZED},
    {"SecurityTooLate", {"CoInitializeSecurity", "", RPC_E_TOO_LATE}, u"root\\wmi", S_OK},
    {"NoLocator", {"CoCreateInstance", "", REGDB_E_CLASSNOTREG}, u"root\\CIMV2", REGDB_E_CLASSNOTREG},
    {"AccessDeniedOnHyperVOnly", {"ConnectServer", "root\\virtualization\\v2", WBEM_E_ACCESS_DENIED},
     u"root\\virtualization\\v2", WBEM_E_ACCESS_DENIED},
    {"PositiveConnectStatus", {"ConnectServer", "", WBEM_S_ALREADY_EXISTS}, u"ROOT/WMI", WBEM_S_ALREADY_EXISTS},
};

INSTANTIATE_TEST_SUITE_P(Cases, ComFaults, ::testing::ValuesIn(kFaultCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(ComFaults, TargetedFaultSparesOtherNamespacesAndCountsCalls) {
    vntest::TestMachine m;
    wbemsim::AddFault({"ConnectServer", "root\\virtualization\\v2", WBEM_E_ACCESS_DENIED, 2, 1});
    EXPECT_EQ(Wmi(u"root\\virtualization\\v2").status(), S_OK);  // the first matching call passes
    EXPECT_EQ(Wmi(u"root\\CIMV2").status(), S_OK);               // not a matching call
    EXPECT_EQ(Wmi(u"root\\virtualization\\v2").status(), WBEM_E_ACCESS_DENIED);
    EXPECT_EQ(Wmi(u"root\\virtualization\\v2").status(), S_OK);  // times = 1
    EXPECT_EQ(Wmi(u"root\\nothere").status(), WBEM_E_INVALID_NAMESPACE);
    EXPECT_EQ(wbemsim::LiveObjects(), 0);
}

}  // namespace
