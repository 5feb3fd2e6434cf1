// The port test classes through the host, in process: one instance per physical port, and what
// each method answers for good and bad inputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "allocation_faults.hpp"
#include "mi/host.hpp"
#include "test_machine.hpp"
#include "vnsim.hpp"
#include "zelta.h"

namespace {

using mihost::Args;
using mihost::Reply;

constexpr const char* kArray = "50:01:4f:e0:00:00:10:01";
constexpr const char* kTamsoWwpn = "21:00:f4:c7:aa:10:2e:40";

// The markers in angle brackets keep a missing record, a missing value and a wrong type apart from
// a text that is really there but empty. Each UTF-16 unit is narrowed to one char, which suits the
// ASCII texts compared here.
std::string Text(const Reply& reply, const char* name) {
    if (reply.instances.empty()) return "<no out record>";
    const mihost::Element* e = reply.instances[0].find(name);
    if (!e || !e->value.exists) return "<absent>";
    const auto* text = std::get_if<std::u16string>(&e->value.scalar);
    return text ? std::string(text->begin(), text->end()) : "<not a text>";
}

// Accepts both integer alternatives of the variant, since an output may be signed or unsigned. The
// three negative results lie outside the values the cases expect, so a missing record (-1000), a
// missing value (-2000) or a wrong type (-3000) fails a comparison and tells which it was.
int64_t Number(const Reply& reply, const char* name) {
    if (reply.instances.empty()) return -1000;
    const mihost::Element* e = reply.instances[0].find(name);
    if (!e || !e->value.exists) return -2000;
    if (const auto* u = std::get_if<uint64_t>(&e->value.scalar)) return static_cast<int64_t>(*u);
    if (const auto* s = std::get_if<int64_t>(&e->value.scalar)) return *s;
    return -3000;
}

// Opens the provider anew for each case and takes the port keys from an enumeration instead of
// fixing them in the code, because the handles are known only once the library has listed its
// ports. A fatal failure in SetUp makes gtest skip the test body but still run TearDown.
class DiagnosticClasses : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        provider_ = mihost::Provider::Open(TSLY_PROVIDER_LIBRARY, mihost::Entry::MiMain, "", &error);
        ASSERT_TRUE(provider_) << error;
        // The provider starts the library once per process; a later case restarts it here.
        if (ZELTA_GetAdapterList() == nullptr) {
            ASSERT_EQ(ZELTA_Initialize(0, nullptr), 0u);
        }
        // The keys of the first Tamso port and of the 4 Gb port, from the port class.
        for (const auto& port : provider_->enumerate("VantorFC_Port").instances) {
            // The strings are in the form Args takes: HostHandle first, PhyPortHandle second.
            // Cases rely on that order when they read tamso_[0] and tamso_[1].
            const std::string name = TextOf(port, "PortName");
            const std::string keys[] = {std::to_string(NumberOf(port, "HostHandle")),
                                        std::to_string(NumberOf(port, "PhyPortHandle"))};
            if (name == kTamsoWwpn) tamso_ = {{"HostHandle", keys[0]}, {"PhyPortHandle", keys[1]}};
            if (name == "21:00:00:1b:32:0a:7c:51") older_ = {{"HostHandle", keys[0]}, {"PhyPortHandle", keys[1]}};
            if (name == "21:00:00:0e:1e:8a:40:13") torva_ = {{"HostHandle", keys[0]}, {"PhyPortHandle", keys[1]}};
            // Counts each enumerated port, also those whose keys are not kept; it is the number of
            // instances expected from each test class.
            ++ports_;
        }
        // Without these two key sets most cases would invoke methods with no keys at all. torva_
        // is not required here, as just the RDP case uses it and asserts it there.
        ASSERT_FALSE(tamso_.empty());
        ASSERT_FALSE(older_.empty());
        // The host handle is a real one and only the port handle matches nothing, so a lookup must
        // fail at the port and not already at the adapter.
        unknown_ = {{"HostHandle", tamso_[0].second}, {"PhyPortHandle", "77"}};
    }
    // The provider goes first because it uses the library; shutting the library down while the
    // provider is still loaded would pull the adapter list from under it. The next SetUp then
    // finds no list and initializes the library again.
    void TearDown() override {
        provider_.reset();
        ZELTA_Uninitialize();
    }
    // Dereferences what find returns without a check, so it is only for elements that an
    // enumerated instance is known to carry. Replies of methods go through Text, which copes with
    // absent ones.
    static std::string TextOf(const mihost::Instance& i, const char* name) {
        const auto* text = std::get_if<std::u16string>(&i.find(name)->value.scalar);
        return text ? std::string(text->begin(), text->end()) : "";
    }
    // std::get throws std::bad_variant_access when the element holds anything but an unsigned
    // integer, which ends the test as failed.
    static uint64_t NumberOf(const mihost::Instance& i, const char* name) {
        return std::get<uint64_t>(i.find(name)->value.scalar);
    }
    // Adds one check to every call made through it: the host must have noted no problem with the
    // way the provider answered. The cases that inject context faults call provider_->invoke
    // directly and judge the reply themselves.
    Reply Invoke(const char* cls, const char* method, const Args& keys, const Args& in,
                 const mihost::RequestOptions& options = {}) {
        Reply r = provider_->invoke(cls, method, keys, in, options);
        EXPECT_TRUE(r.problems.empty()) << cls << "." << method << ": " << (r.problems.empty() ? "" : r.problems[0]);
        return r;
    }

    // Declared first, so the machine exists before SetUp opens the provider and is destroyed after
    // provider_.
    vntest::TestMachine machine_{vntest::TestMachine::Default()};
    std::unique_ptr<mihost::Provider> provider_;
    Args tamso_, older_, torva_, unknown_;
    size_t ports_ = 0;
};

const char* const kClasses[] = {"VantorFC_DPort_DiagTest",          "VantorFC_Port_Loopback_DiagTest",
                                "VantorFC_Port_FCEcho_DiagTest",    "VantorFC_Port_CTCommand_Diag",
                                "VantorFC_Port_FCPing_DiagTest",    "VantorFC_Port_LinkStatus_DiagTest",
                                "VantorFC_Port_ReadWriteBuffer_DiagTest", "VantorFC_Port_FCRDP_DiagTest"};

// Items of another type are dropped, so a comparison of sizes between two arrays also exposes a
// wrongly typed item. An absent element and an empty array both give an empty vector; a case that
// must tell them apart cannot use this.
std::vector<std::string> Texts(const Reply& reply, const char* name) {
    std::vector<std::string> out;
    if (reply.instances.empty()) return out;
    const mihost::Element* e = reply.instances[0].find(name);
    if (!e || !e->value.exists) return out;
    for (const auto& item : e->value.items)
        if (const auto* t = std::get_if<std::u16string>(&item)) out.emplace_back(t->begin(), t->end());
    return out;
}

// Signed items are converted to unsigned, so a -1 would appear as the largest uint64_t value. The
// order of the items is kept, which lets index 0 of one array be matched with index 0 of another.
std::vector<uint64_t> Numbers(const Reply& reply, const char* name) {
    std::vector<uint64_t> out;
    if (reply.instances.empty()) return out;
    const mihost::Element* e = reply.instances[0].find(name);
    if (!e || !e->value.exists) return out;
    for (const auto& item : e->value.items) {
        if (const auto* u = std::get_if<uint64_t>(&item)) out.push_back(*u);
        if (const auto* i = std::get_if<int64_t>(&item)) out.push_back(static_cast<uint64_t>(*i));
    }
    return out;
}

TEST_F(DiagnosticClasses, OneInstancePerPhysicalPortWithItsKeysOnly) {
    for (const char* cls : kClasses) {
        const Reply all = provider_->enumerate(cls);
        ASSERT_TRUE(all.ok()) << cls;
        ASSERT_EQ(all.instances.size(), ports_) << cls;
        // The two elements are the keys, HostHandle and PhyPortHandle; results appear only in the
        // reply of a method.
        for (const auto& i : all.instances) EXPECT_EQ(i.elements.size(), 2u) << cls;
        const Reply one = provider_->get(cls, tamso_);
        ASSERT_TRUE(one.ok()) << cls;
        ASSERT_EQ(one.instances.size(), 1u) << cls;
        // Shows that the lookup used the port handle and did not just return the first port of the
        // adapter.
        EXPECT_EQ(std::to_string(NumberOf(one.instances[0], "PhyPortHandle")), tamso_[1].second);
        // A port method class answers a lookup without keys with nothing.
        const Reply keyless = provider_->get(cls, {tamso_[0]});
        EXPECT_EQ(keyless.result(), MI_RESULT_OK) << cls;
        EXPECT_TRUE(keyless.instances.empty()) << cls;
        // With both keys given and no such port the answer is MI_RESULT_NOT_FOUND, whereas the
        // incomplete key set above is answered with MI_RESULT_OK and no instance.
        const Reply none = provider_->get(cls, unknown_);
        EXPECT_EQ(none.result(), MI_RESULT_NOT_FOUND) << cls;
        EXPECT_TRUE(none.instances.empty()) << cls;
    }
}

// Runs in three stages: the posted defaults, a table of refused and accepted inputs, and then
// states outside the inputs, namely a null input record, maintenance mode and an unknown port. The
// defaults are not a runnable set on this port: loopback type 3, posted as the default, is refused
// in the table.
TEST_F(DiagnosticClasses, LoopbackDefaultsAndTheChecksOfARun) {
    const Reply defaults = Invoke("VantorFC_Port_Loopback_DiagTest", "ResetToDefaultSettings", tamso_, {});
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(Number(defaults, "MIReturn"), 0);
    EXPECT_EQ(Text(defaults, "FCPortInstanceID"), kTamsoWwpn);
    EXPECT_EQ(Number(defaults, "iNumberOfTest"), 10000);  // the library's default test count
    EXPECT_EQ(Number(defaults, "iPatternType"), 0);
    EXPECT_EQ(Number(defaults, "iLoopBackType"), 3);
    EXPECT_EQ(Number(defaults, "iDataSize"), 8);
    EXPECT_EQ(Text(defaults, "acTestPattern"), "00:00:00:00:00:00:00:00");
    EXPECT_EQ(Text(defaults, "ResultMessage"), "Operation Successful");

    struct Case {
        const char* name;
        Args in;
        // Expected MIReturn. It also decides the expected iLoopbackTestStatus and whether a
        // loopback call may reach the adapter, so a new row needs no further columns.
        int64_t status;
        const char* message;  // its start
    } const cases[] = {
        {"data size 100", {{"iNumberOfTest", "1"}, {"iLoopBackType", "4"}, {"iDataSize", "100"}}, 2,
         "Error! Invalid Data Size '100' provided !!"},
        {"pattern 11", {{"iNumberOfTest", "1"}, {"iLoopBackType", "4"}, {"iDataSize", "8"}, {"iPatternType", "11"}}, 2,
         "Invalid Data Pattern."},
        {"pattern -1", {{"iNumberOfTest", "1"}, {"iLoopBackType", "4"}, {"iDataSize", "8"}, {"iPatternType", "-1"}}, 2,
         "Invalid Data Pattern."},
        {"no rounds", {{"iNumberOfTest", "0"}, {"iLoopBackType", "4"}, {"iDataSize", "8"}}, 2,
         "iNumberOfTest should be in between 1-65535 !!"},
        {"too many rounds", {{"iNumberOfTest", "65536"}, {"iLoopBackType", "4"}, {"iDataSize", "8"}}, 2,
         "iNumberOfTest should be in between 1-65535 !!"},
        {"user pattern missing",
         {{"iNumberOfTest", "1"}, {"iLoopBackType", "4"}, {"iDataSize", "8"}, {"iPatternType", "4"}}, 2,
         "The parameter 'acTestPattern' is not provided"},
        {"user pattern malformed",
         {{"iNumberOfTest", "1"}, {"iLoopBackType", "4"}, {"iDataSize", "8"}, {"iPatternType", "4"},
          {"acTestPattern", "0011"}}, 2, ""},
        {"loopback type 6", {{"iNumberOfTest", "1"}, {"iLoopBackType", "6"}, {"iDataSize", "8"}}, 2,
         "Error! Invalid Diagnostic test selected !!"},
        {"10-bit on a Tamso", {{"iNumberOfTest", "1"}, {"iLoopBackType", "0"}, {"iDataSize", "8"}}, 2,
         "Option not supported for this adapter"},
        {"FCoE echo on a Tamso", {{"iNumberOfTest", "1"}, {"iLoopBackType", "3"}, {"iDataSize", "8"}}, 2,
         "Option not supported for FC adapter"},
        {"internal", {{"iNumberOfTest", "2"}, {"iLoopBackType", "4"}, {"iDataSize", "8"}}, 0, ""},
        {"user pattern", {{"iNumberOfTest", "2"}, {"iLoopBackType", "4"}, {"iDataSize", "8"}, {"iPatternType", "4"},
                          {"acTestPattern", "0011223344556677"}}, 0, ""},
        {"fixed pattern 7", {{"iNumberOfTest", "2"}, {"iLoopBackType", "4"}, {"iDataSize", "8"}, {"iPatternType", "7"}},
         0, ""},
    };
    // Each row differs from an accepted run in the input it names, so the refusal can be put down
    // to that input. The counts 0 and 65536 sit just outside the accepted range 1-65535, and the
    // patterns -1 and 11 are refused while 4 and 7 pass.
    for (const Case& c : cases) {
        // The journal collects calls across runs; without clearing it, a loopback sent by an
        // earlier row would be taken for one of this row.
        vnsim::ClearJournal();
        const Reply r = Invoke("VantorFC_Port_Loopback_DiagTest", "RunDiagTest", tamso_, c.in);
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(Number(r, "MIReturn"), c.status) << c.name;
        EXPECT_EQ(Number(r, "iLoopbackTestStatus"), c.status == 0 ? 1 : 2) << c.name;
        // rfind with position 0 matches at the start only, so the table may hold just the
        // beginning of a message. An empty entry matches any text.
        EXPECT_EQ(Text(r, "ResultMessage").rfind(c.message, 0), 0u) << c.name << ": " << Text(r, "ResultMessage");
        // Holds for refused runs too: the counter must be present, since an absent one would come
        // back from Number as -2000.
        EXPECT_GE(Number(r, "lCRCError"), 0) << c.name;
        // A refused run sends nothing to the adapter.
        bool sent = false;
        for (const auto& e : vnsim::Journal()) sent |= e.function.find("Loopback") != std::string::npos;
        // Checks both directions: a refused row must not reach the adapter, and an accepted row
        // must.
        EXPECT_EQ(sent, c.status == 0) << c.name;
    }

    // A request without an input record is still answered with an out record and status 2 in
    // MIReturn, not with a crash or a bare MI error.
    mihost::RequestOptions noInputs;
    noInputs.nullIn = true;
    EXPECT_EQ(Number(Invoke("VantorFC_Port_Loopback_DiagTest", "RunDiagTest", tamso_, {}, noInputs), "MIReturn"), 2);

    // The inputs are those of an accepted internal loopback, so status 150 can only come from the
    // maintenance state. The state is switched off again before the unknown port is tried.
    vnsim::SetMaintenance(0, true);
    const Reply maintenance = Invoke("VantorFC_Port_Loopback_DiagTest", "RunDiagTest", tamso_,
                                     {{"iNumberOfTest", "1"}, {"iLoopBackType", "4"}, {"iDataSize", "8"}});
    EXPECT_EQ(Number(maintenance, "MIReturn"), 150);
    EXPECT_EQ(Text(maintenance, "ResultMessage"),
              "Operation failed ! Command not supported when adapter port in maintenance mode !!");
    vnsim::SetMaintenance(0, false);

    const Reply none = Invoke("VantorFC_Port_Loopback_DiagTest", "RunDiagTest", unknown_,
                              {{"iNumberOfTest", "1"}, {"iLoopBackType", "4"}, {"iDataSize", "8"}});
    // A method reports an unknown port inside its out record, as 114 in MIReturn, while a get with
    // the same keys ends in MI_RESULT_NOT_FOUND.
    EXPECT_EQ(Number(none, "MIReturn"), 114);
    EXPECT_EQ(Text(none, "ResultMessage"), "");
}

TEST_F(DiagnosticClasses, DPortMethodsOnAnAdapterOutsideTheFamiliesAndOnATamso) {
    // A refusal for the adapter family still fills the record: the port's names and ID are given,
    // and a measured value such as TxPower reads "N/A".
    const Reply test = Invoke("VantorFC_DPort_DiagTest", "RunDiagTest", older_, {});
    ASSERT_TRUE(test.ok());
    EXPECT_EQ(Number(test, "MIReturn"), 121);
    EXPECT_EQ(Text(test, "ResultMessage"), "Unsupported HBA");
    EXPECT_EQ(Text(test, "HBAPortName"), "21:00:00:1b:32:0a:7c:51");
    EXPECT_NE(Text(test, "HBAPortId"), "<absent>");
    EXPECT_EQ(Text(test, "TxPower"), "N/A");
    EXPECT_EQ(test.instances[0].elements.size(), 31u);  // MIReturn, the unread input and the 29 outputs
    // PhyPortHandle is the input the method leaves unread, so it alone may be without a value.
    // Every other element must carry one, even though the test did not run.
    for (const auto& e : test.instances[0].elements)
        EXPECT_TRUE(e.value.exists || e.name == "PhyPortHandle") << e.name;

    const Reply value = Invoke("VantorFC_DPort_DiagTest", "getAdapterNVRAMVarEnableDPortValue", older_, {});
    EXPECT_EQ(Number(value, "MIReturn"), 121);
    EXPECT_EQ(Text(value, "NVRAMVarEnableDPort"), "N/A");
    EXPECT_EQ(Number(Invoke("VantorFC_DPort_DiagTest", "EnableDPort", older_, {}), "MIReturn"), 121);

    // On a Tamso port the library switches D-Port mode on, reads it back and runs the test.
    const Reply enable = Invoke("VantorFC_DPort_DiagTest", "EnableDPort", tamso_, {});
    EXPECT_EQ(Number(enable, "MIReturn"), 0u);
    EXPECT_EQ(Text(enable, "ResultMessage"), "Operation Successful.");
    // Must come after EnableDPort on the same port, since it checks that the setting reads back as
    // "1".
    const Reply setting = Invoke("VantorFC_DPort_DiagTest", "getAdapterNVRAMVarEnableDPortValue", tamso_, {});
    EXPECT_EQ(Number(setting, "MIReturn"), 0u);
    EXPECT_EQ(Text(setting, "NVRAMVarEnableDPort"), "1");
    const Reply tamso = Invoke("VantorFC_DPort_DiagTest", "RunDiagTest", tamso_, {});
    EXPECT_EQ(Number(tamso, "MIReturn"), 0u);
    EXPECT_EQ(Text(tamso, "HBAPortName"), kTamsoWwpn);
    EXPECT_EQ(Text(tamso, "HBANodeName"), "20:00:f4:c7:aa:10:2e:40");

    // A refused unload ends a D-Port method before anything runs.
    mihost::RequestOptions refuse;
    refuse.faults.push_back({mihost::ContextOp::RefuseUnload, MI_RESULT_FAILED, 0});
    // Calls the provider directly because the request is expected to fail as a whole: the MI
    // result itself is the error and there is no out record that could hold an MIReturn.
    const Reply refused = provider_->invoke("VantorFC_DPort_DiagTest", "RunDiagTest", tamso_, {}, refuse);
    EXPECT_EQ(refused.result(), MI_RESULT_FAILED);
    EXPECT_TRUE(refused.instances.empty());

    const Reply none = Invoke("VantorFC_DPort_DiagTest", "getAdapterNVRAMVarEnableDPortValue", unknown_, {});
    EXPECT_EQ(Number(none, "MIReturn"), 114);
    EXPECT_EQ(Text(none, "ResultMessage"), "No HBA found");
}

// The echo, CT and ping classes share their checks of the iteration count and the WWPN text but
// differ in which targets they take: the fabric's principal switch passes the echo's check and
// fails that of the other two. The table covers the shared rules, and the calls after it cover
// what differs.
TEST_F(DiagnosticClasses, PathTestsCheckTheirInputsAndTheTargetRuleOfTheirClass) {
    // The principal switch of the Tamso port's fabric.
    std::string principal;
    for (const auto& port : provider_->enumerate("VantorFC_Port").instances)
        if (TextOf(port, "PortName") == kTamsoWwpn) principal = TextOf(port, "PrincipalFabricWWN");
    // Eight two-digit bytes and seven colons make 23 characters. Without this check a missing
    // switch name would turn the rows about the target rule into rows about malformed text.
    ASSERT_EQ(principal.size(), 23u);
    // Expected for a name that is well formed but no target of this port, in contrast to the
    // message for a text that is no WWPN at all.
    const std::string notTarget = "TargetWWPN is not a valid target WWPN of target connected to provided port !!";
    struct Case {
        const char* cls;
        std::string target;
        const char* iterations;
        int64_t status;
        std::string message;  // ResultMessage; empty: not checked
    } const cases[] = {
        {"VantorFC_Port_FCEcho_DiagTest", kArray, "0", 2, "iIteration should be in between 1-65535 !!"},
        {"VantorFC_Port_CTCommand_Diag", kArray, "65536", 2, "iIteration should be in between 1-65535 !!"},
        {"VantorFC_Port_FCPing_DiagTest", kArray, "65536", 2, "iIteration should be in between 1-65535 !!"},
        {"VantorFC_Port_FCEcho_DiagTest", "50:01:4f:e0:00:00:10:0", "1", 2, "TargetWWPN is not valid WWPN string !!"},
        {"VantorFC_Port_FCPing_DiagTest", std::string(70, '5'), "1", 2, "TargetWWPN is not valid WWPN string !!"},
        {"VantorFC_Port_CTCommand_Diag", principal, "1", 2, notTarget},
        {"VantorFC_Port_FCPing_DiagTest", principal, "1", 2, notTarget},
        {"VantorFC_Port_FCEcho_DiagTest", "50:01:4f:e0:00:00:10:09", "1", 2, notTarget},
        {"VantorFC_Port_FCEcho_DiagTest", kArray, "3", 0, "Operation Successful"},
        {"VantorFC_Port_FCPing_DiagTest", kArray, "3", 0, "Operation Successful"},
    };
    // The rows step through the checks: counts 0 and 65536 lie just outside 1-65535, the name
    // ending in "10:0" is one digit short, 70 digits are far too long, and the name ending in 09
    // is well formed but belongs to no target.
    for (const Case& c : cases) {
        Args in = {{"TargetWWPN", c.target}, {"iIteration", c.iterations}, {"iStopOnError", "0"}};
        const std::string cls = c.cls;
        // Each class gets its own extra input with an accepted value, so that a status 2 comes
        // from the row's target or count. An iAddressType of 4 or a CTDiagType of 3 would be
        // refused with the same status.
        if (cls == "VantorFC_Port_FCEcho_DiagTest") in.push_back({"iAddressType", "2"});
        if (cls == "VantorFC_Port_CTCommand_Diag") in.push_back({"CTDiagType", "1"});
        const Reply r = Invoke(c.cls, "RunDiagTest", tamso_, in);
        ASSERT_TRUE(r.ok()) << c.cls << " " << c.target;
        EXPECT_EQ(Number(r, "MIReturn"), c.status) << c.cls << " " << c.target;
        EXPECT_EQ(Text(r, "ResultMessage"), c.message) << c.cls << " " << c.target;
    }
    // The echo's check takes the principal switch: the frames go out.
    const Reply echo = Invoke("VantorFC_Port_FCEcho_DiagTest", "RunDiagTest", tamso_,
                              {{"TargetWWPN", principal}, {"iIteration", "2"}, {"iAddressType", "2"}});
    // One frame goes out per iteration, so two iterations count two frames. The outcome of the
    // echo to the switch is left open; the text must merely not be the one of a refused target.
    EXPECT_EQ(Number(echo, "FrameSent"), 2);
    EXPECT_NE(Text(echo, "ResultMessage"), notTarget);
    const Reply good = Invoke("VantorFC_Port_FCEcho_DiagTest", "RunDiagTest", tamso_,
                              {{"TargetWWPN", kArray}, {"iIteration", "4"}, {"iAddressType", "2"}});
    // With a real target every frame comes back as well: four iterations, four sent, four
    // received.
    EXPECT_EQ(Number(good, "FrameSent"), 4);
    EXPECT_EQ(Number(good, "FrameReceived"), 4);
    EXPECT_EQ(Text(good, "ElsEchoTestMessage"), "Success");
    // The FC ping names the port even after a failed check, and shows the message twice.
    const Reply ping = Invoke("VantorFC_Port_FCPing_DiagTest", "RunDiagTest", tamso_,
                              {{"TargetWWPN", principal}, {"iIteration", "2"}});
    // Only the copy in Message is checked here; the copy in ResultMessage is covered by the table
    // row with the same class and target.
    EXPECT_EQ(Text(ping, "Message"), notTarget);
    EXPECT_EQ(Text(ping, "FCPortInstanceID"), kTamsoWwpn);
    // Echo address types and CT types outside their ranges.
    EXPECT_EQ(Number(Invoke("VantorFC_Port_FCEcho_DiagTest", "RunDiagTest", tamso_,
                            {{"TargetWWPN", kArray}, {"iIteration", "1"}, {"iAddressType", "4"}}),
                     "MIReturn"),
              2);
    const Reply ct = Invoke("VantorFC_Port_CTCommand_Diag", "RunDiagTest", tamso_,
                            {{"TargetWWPN", kArray}, {"iIteration", "1"}, {"CTDiagType", "3"}});
    // Type 3 is one above the two types, 1 and 2, that the loop below runs with success.
    EXPECT_EQ(Number(ct, "MIReturn"), 2);
    EXPECT_EQ(Text(ct, "FCPortInstanceID"), "");
    // The CT ping and the trace route to a target: the library's own text.
    for (const char* type : {"1", "2"}) {
        const Reply trace = Invoke("VantorFC_Port_CTCommand_Diag", "RunDiagTest", tamso_,
                                   {{"TargetWWPN", kArray}, {"iIteration", "2"}, {"CTDiagType", type}});
        EXPECT_EQ(Number(trace, "MIReturn"), 0) << type;
        EXPECT_EQ(Text(trace, "ResultMessage"), "Success") << type;
        EXPECT_EQ(Text(trace, "FCPortInstanceID"), kTamsoWwpn) << type;
    }
}

// Aborting with no test running counts as success, with status 0 and the port named, and only an
// unknown port is an error. What matters afterwards is that such an abort does not linger and cut
// short the next test.
TEST_F(DiagnosticClasses, DefaultsAndAbortOfThePathTests) {
    for (const char* cls : {"VantorFC_Port_FCEcho_DiagTest", "VantorFC_Port_CTCommand_Diag",
                            "VantorFC_Port_FCPing_DiagTest"}) {
        const Reply defaults = Invoke(cls, "ResetToDefaultSettings", tamso_, {});
        EXPECT_EQ(Number(defaults, "MIReturn"), 0) << cls;
        EXPECT_EQ(Text(defaults, "FCPortInstanceID"), kTamsoWwpn) << cls;
        // The two settings are checked for the echo and CT classes only; the FC ping is held to
        // the status and the port name.
        if (std::string(cls) != "VantorFC_Port_FCPing_DiagTest") {
            EXPECT_EQ(Number(defaults, "iIteration"), 10000) << cls;
            EXPECT_EQ(Number(defaults, "iStopOnError"), 0) << cls;
        }
        const Reply abort = Invoke(cls, "AbortTest", tamso_, {});
        EXPECT_EQ(Number(abort, "MIReturn"), 0) << cls;
        EXPECT_EQ(Text(abort, "FCPortInstanceID"), kTamsoWwpn) << cls;
        const Reply none = Invoke(cls, "AbortTest", unknown_, {});
        EXPECT_EQ(Number(none, "MIReturn"), 114) << cls;
        EXPECT_EQ(Text(none, "ResultMessage"), "No HBA found") << cls;
        EXPECT_EQ(Text(none, "FCPortInstanceID"), "") << cls;
        EXPECT_EQ(Number(Invoke(cls, "ResetToDefaultSettings", unknown_, {}), "MIReturn"), 114) << cls;
    }
    // An abort with no test running stops nothing later: the next test takes it back.
    const Reply echo = Invoke("VantorFC_Port_FCEcho_DiagTest", "RunDiagTest", tamso_,
                              {{"TargetWWPN", kArray}, {"iIteration", "6"}, {"iAddressType", "2"}});
    // All six iterations must be sent. A stop request left over from the AbortTest calls above
    // would leave the count below six.
    EXPECT_EQ(Number(echo, "FrameSent"), 6);

    // A setting that fails ends the method with that result and posts nothing.
    mihost::RequestOptions fail;
    fail.faults.push_back({mihost::ContextOp::SetElementAt, MI_RESULT_FAILED, 1});
    const Reply failed = provider_->invoke("VantorFC_Port_FCEcho_DiagTest", "AbortTest", tamso_, {}, fail);
    EXPECT_EQ(failed.result(), MI_RESULT_FAILED);
    EXPECT_TRUE(failed.instances.empty());
    // Even on the failure path the provider must end the request in a way the host accepts, here
    // with one failed result and nothing posted before it.
    EXPECT_TRUE(failed.problems.empty());
}

// The outputs are parallel arrays: index 0 describes the port itself and index i + 1 its i-th
// target. The expected targets are collected from the library's own tree, so the case holds for
// any number of targets as long as there is one.
TEST_F(DiagnosticClasses, LinkStatusListsThePortThenEachOfItsTargets) {
    const Reply r = Invoke("VantorFC_Port_LinkStatus_DiagTest", "RunDiagTest", tamso_, {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(Number(r, "MIReturn"), 0);
    EXPECT_EQ(Text(r, "ResultMessage"), "Operation Successful");
    EXPECT_EQ(Text(r, "LinkStatus"), "Online");
    const std::vector<std::string> wwpns = Texts(r, "acPortWWN"), types = Texts(r, "acDevType");
    // One entry for the port and at least one target; this also makes the reads of index 0 valid.
    ASSERT_GE(wwpns.size(), 2u);
    EXPECT_EQ(wwpns[0], kTamsoWwpn);
    EXPECT_EQ(types[0], "Port");
    // The targets in the port's order, as the library's tree lists them.
    std::vector<std::string> targets;
    for (AdapterEntry* a = ZELTA_GetAdapterList()->First; a != nullptr; a = a->Next)
        for (PhyPortEntry* p = a->PhyPorts->First; p != nullptr; p = p->Next)
            for (ProtocolEntry* e = p->Protocols->First; e != nullptr; e = e->Next) {
                // Room for the 23 characters of a WWPN and the terminating NUL. The buffer first
                // holds the port's name and, once that has been compared, the name of each target
                // in turn.
                char name[24];
                const uint8_t* w = e->Device.DevicePortProperty.WWPN;
                std::snprintf(name, sizeof name, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", w[0], w[1], w[2], w[3],
                              w[4], w[5], w[6], w[7]);
                // Other ports are skipped, so the list holds the targets of this port only. One
                // side is made a std::string because comparing the array with the constant
                // directly would compare addresses.
                if (name != std::string(kTamsoWwpn)) continue;
                for (const ZELTATargetRecord* t = e->Device.TargetList.First; t != nullptr; t = t->Next) {
                    const uint8_t* n = t->DiscTargetProperty.PortName;
                    std::snprintf(name, sizeof name, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", n[0], n[1], n[2],
                                  n[3], n[4], n[5], n[6], n[7]);
                    targets.push_back(name);
                }
            }
    // Leaves out the first entry, the port itself, and compares the order as well as the names.
    EXPECT_EQ(std::vector<std::string>(wwpns.begin() + 1, wwpns.end()), targets);
    EXPECT_EQ(targets.front(), kArray);
    // Arrays of unequal length would shift a value to the wrong port, so every one must have
    // exactly one item per WWPN.
    for (const char* name : {"acLinkStatusMessage", "acNodeWWN", "acPortID", "acDevType", "acStatus", "acReservedStatus"})
        EXPECT_EQ(Texts(r, name).size(), wwpns.size()) << name;
    for (const char* name : {"iLinkStatus", "iLoopID", "lLinkFailureCount", "lInvalidCRCCount", "iStatus"})
        EXPECT_EQ(Numbers(r, name).size(), wwpns.size()) << name;

    vnsim::SetMaintenance(0, true);
    const Reply maintenance = Invoke("VantorFC_Port_LinkStatus_DiagTest", "RunDiagTest", tamso_, {});
    EXPECT_EQ(Number(maintenance, "MIReturn"), 150);
    EXPECT_EQ(Text(maintenance, "ResultMessage"),
              "Operation failed ! Command not supported when adapter port in maintenance mode !!");
    EXPECT_TRUE(Texts(maintenance, "acPortWWN").empty());
    // Uses the maintenance state while it is set: the inputs are within range, so 150 shows that
    // the read/write buffer test refuses for the state and not for its inputs.
    const Reply rw = Invoke("VantorFC_Port_ReadWriteBuffer_DiagTest", "RunDiagTest", tamso_,
                            {{"iNumberOfTest", "2"}, {"iDataSize", "8"}});
    EXPECT_EQ(Number(rw, "MIReturn"), 150);
    vnsim::SetMaintenance(0, false);

    const Reply none = Invoke("VantorFC_Port_LinkStatus_DiagTest", "RunDiagTest", unknown_, {});
    EXPECT_EQ(Number(none, "MIReturn"), 114);
    EXPECT_EQ(Text(none, "ResultMessage"), "No HBA found");

    // The defaults method posts what its PostInstance answered.
    mihost::RequestOptions fail;
    fail.faults.push_back({mihost::ContextOp::PostInstance, MI_RESULT_FAILED, 1});
    const Reply failed = provider_->invoke("VantorFC_Port_LinkStatus_DiagTest", "ResetToDefaultSettings", tamso_, {}, fail);
    EXPECT_EQ(failed.result(), MI_RESULT_FAILED);
    const Reply defaults = Invoke("VantorFC_Port_LinkStatus_DiagTest", "ResetToDefaultSettings", tamso_, {});
    EXPECT_EQ(Text(defaults, "FCPortInstanceID"), kTamsoWwpn);
}

// Refused inputs come first, then a full run against the targets, then defaults and abort. The
// limits differ from those of the loopback: at most 10000 rounds, and any data size from 1 to
// 2048.
TEST_F(DiagnosticClasses, ReadWriteBufferChecksItsInputsBeforeAnyTest) {
    struct Case {
        const char* name;
        Args in;
        const char* message;
    } const cases[] = {
        {"no rounds", {{"iNumberOfTest", "0"}, {"iDataSize", "8"}}, "iNumberOfTest can be in between 1-10000 !!"},
        {"too many rounds", {{"iNumberOfTest", "10001"}, {"iDataSize", "8"}},
         "iNumberOfTest can be in between 1-10000 !!"},
        {"increment above the count", {{"iNumberOfTest", "2"}, {"iTestIncrement", "5"}, {"iDataSize", "8"}},
         "iTestIncrement '5' can't be greater than iNumberOfTest '2'"},
        {"user pattern missing", {{"iNumberOfTest", "2"}, {"iPatternType", "4"}, {"iDataSize", "8"}},
         "The acTestPattern is not provided."},
        {"pattern -3", {{"iNumberOfTest", "2"}, {"iPatternType", "-3"}, {"iDataSize", "8"}}, "Invalid Data Pattern."},
        {"pattern 11", {{"iNumberOfTest", "2"}, {"iPatternType", "11"}, {"iDataSize", "8"}}, "Invalid Data Pattern."},
        {"data size 0", {{"iNumberOfTest", "2"}, {"iDataSize", "0"}}, "iDataSize can be in between 1-2048 !!"},
        {"data size 4096", {{"iNumberOfTest", "2"}, {"iDataSize", "4096"}}, "iDataSize can be in between 1-2048 !!"},
        // The size rule is the last check.
        {"no rounds, no size", {{"iNumberOfTest", "0"}}, "iNumberOfTest can be in between 1-10000 !!"},
        {"increment above the count, no size", {{"iNumberOfTest", "2"}, {"iTestIncrement", "5"}},
         "iTestIncrement '5' can't be greater than iNumberOfTest '2'"},
        {"pattern 11, no size", {{"iNumberOfTest", "2"}, {"iPatternType", "11"}}, "Invalid Data Pattern."},
    };
    // Several rows break two rules to fix the order of the checks. Zero rounds without a size, for
    // example, must be answered with the text about iNumberOfTest, and the size is only named when
    // everything before it has passed.
    for (const Case& c : cases) {
        vnsim::ClearJournal();
        const Reply r = Invoke("VantorFC_Port_ReadWriteBuffer_DiagTest", "RunDiagTest", tamso_, c.in);
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(Number(r, "MIReturn"), 2) << c.name;
        EXPECT_EQ(Text(r, "ResultMessage"), c.message) << c.name;
        // A refused run still posts the arrays with one element, and its status is 0, the same
        // value a successful target shows further down. Only MIReturn tells the two apart.
        EXPECT_EQ(Numbers(r, "iReadWriteBufferTestStatus"), std::vector<uint64_t>{0}) << c.name;
        EXPECT_EQ(Texts(r, "acPortWWN"), std::vector<std::string>{""}) << c.name;
    }
    mihost::RequestOptions noInputs;
    noInputs.nullIn = true;
    EXPECT_EQ(Number(Invoke("VantorFC_Port_ReadWriteBuffer_DiagTest", "RunDiagTest", tamso_, {}, noInputs), "MIReturn"),
              2);
    // Ten rounds by three against the port's targets: one element per target.
    vnsim::ClearJournal();
    // The increment of 3 need not divide the 10 rounds; it only has to stay at or below the count,
    // as the refused row with 5 against 2 shows.
    const Reply run = Invoke("VantorFC_Port_ReadWriteBuffer_DiagTest", "RunDiagTest", tamso_,
                             {{"iNumberOfTest", "10"}, {"iTestIncrement", "3"}, {"iDataSize", "8"}});
    EXPECT_EQ(Number(run, "MIReturn"), 0);
    EXPECT_EQ(Text(run, "ResultMessage"), "Operation Successful");
    const std::vector<std::string> tested = Texts(run, "acPortWWN");
    ASSERT_FALSE(tested.empty());
    // Here index 0 is already the first target; unlike the link status arrays, these have no
    // leading entry for the port.
    EXPECT_EQ(tested[0], kArray);
    // One item per tested target in each array, so that an index means the same target throughout.
    for (const char* name : {"iReadWriteBufferTestStatus", "lDataMiscompare", "lLinkFailure", "lSyncLoss", "lSignalLoss",
                             "lInvalidCRC", "iStatus", "iLoopID"})
        EXPECT_EQ(Numbers(run, name).size(), tested.size()) << name;
    EXPECT_EQ(Numbers(run, "iReadWriteBufferTestStatus")[0], 0u);
    EXPECT_EQ(Texts(run, "acReadWriteBufferTestMessage")[0], "Success");
    const Reply defaults = Invoke("VantorFC_Port_ReadWriteBuffer_DiagTest", "ResetToDefaultSettings", tamso_, {});
    EXPECT_EQ(Number(defaults, "MIReturn"), 0);
    EXPECT_EQ(Number(defaults, "iTestIncrement"), 1);
    EXPECT_EQ(Text(defaults, "acTestPattern"), "00:00:00:00:00:00:00:00");
    EXPECT_EQ(Number(Invoke("VantorFC_Port_ReadWriteBuffer_DiagTest", "AbortTest", tamso_, {}), "MIReturn"), 0);
    EXPECT_EQ(Number(Invoke("VantorFC_Port_ReadWriteBuffer_DiagTest", "AbortTest", unknown_, {}), "MIReturn"), 114);
}

// Covers the three ways an RDP request ends without data, which are a refused family, an unknown
// port and a request that could not be sent, and the layout of the report when it succeeds.
TEST_F(DiagnosticClasses, RdpReportLinesAndTheFamiliesRefused) {
    ASSERT_FALSE(torva_.empty());
    const Reply refused = Invoke("VantorFC_Port_FCRDP_DiagTest", "RunDiagTest", torva_, {});
    EXPECT_EQ(Number(refused, "MIReturn"), 121);
    EXPECT_EQ(Text(refused, "ResultMessage"), "Unsupported HBA");
    // The family is refused only after the port has been identified, so names and port ID are
    // given although the report holds just "N/A".
    EXPECT_EQ(Text(refused, "PortWWN"), "21:00:00:0e:1e:8a:40:13");
    EXPECT_NE(Text(refused, "NodeWWN"), "");
    EXPECT_NE(Text(refused, "PortID"), "");
    EXPECT_EQ(Texts(refused, "RdpData"), std::vector<std::string>{"N/A"});

    const Reply r = Invoke("VantorFC_Port_FCRDP_DiagTest", "RunDiagTest", tamso_, {});
    EXPECT_EQ(Number(r, "MIReturn"), 0);
    const std::vector<std::string> lines = Texts(r, "RdpData");
    // More than four lines are needed before indices 0 to 4 may be read.
    ASSERT_GT(lines.size(), 4u);
    // Only the label is compared, because the length after it depends on the descriptors returned.
    EXPECT_EQ(lines[0].rfind("Diagnostics Parameters Descriptor List Length: ", 0), 0u);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "---------------------------------");
    EXPECT_EQ(lines[3], "Diagnostics Parameters Descriptor");
    EXPECT_EQ(lines[4], "---------------------------------");
    // Holds for each line of the report, not just the heading: none may exceed 255 characters.
    for (const std::string& line : lines) EXPECT_LE(line.size(), 255u);
    EXPECT_EQ(Text(r, "PortWWN"), kTamsoWwpn);

    const Reply none = Invoke("VantorFC_Port_FCRDP_DiagTest", "RunDiagTest", unknown_, {});
    EXPECT_EQ(Number(none, "MIReturn"), 114);
    EXPECT_EQ(Text(none, "PortWWN"), "");

    // A request the device could not send has a text of its own.
    vnsim::AddFault({{"function", "HXSendElsPassThru"}, {"status", "0x20000075"}});
    const Reply unsent = Invoke("VantorFC_Port_FCRDP_DiagTest", "RunDiagTest", tamso_, {});
    // Removed right after the call, so the fault cannot reach a later request to the device.
    vnsim::ClearFaults();
    // The injected status comes through unchanged as MIReturn; only the text is the provider's
    // own.
    EXPECT_EQ(Number(unsent, "MIReturn"), 0x20000075);
    EXPECT_EQ(Text(unsent, "ResultMessage"), "Unable to send RDP request !");
    EXPECT_EQ(Texts(unsent, "RdpData"), std::vector<std::string>{"N/A"});
    EXPECT_EQ(Text(unsent, "PortWWN"), kTamsoWwpn);
}

// Each allocation the provider makes while building a test's outputs fails in turn: the RDP and
// read/write buffer tests post MI_RESULT_FAILED and no outputs, the link status test its outputs
// without the per-target arrays; no exception leaves the handler.
TEST_F(DiagnosticClasses, OutputsThatCannotBeAllocated) {
    struct Case {
        const char* cls;
        Args in;
        bool withoutArrays;  // a failure may leave the arrays out and post the rest
    } const cases[] = {
        {"VantorFC_Port_FCRDP_DiagTest", {}, false},
        {"VantorFC_Port_ReadWriteBuffer_DiagTest",
         {{"iNumberOfTest", "1"}, {"iTestIncrement", "1"}, {"iPatternType", "0"}, {"iDataSize", "8"}}, false},
        {"VantorFC_Port_LinkStatus_DiagTest", {}, true},
    };
    for (const Case& c : cases) {
        // Reference run without a fault. It proves the inputs are good and supplies the MIReturn
        // that a run with missing arrays must still report.
        const Reply whole = Invoke(c.cls, "RunDiagTest", tamso_, c.in);
        ASSERT_EQ(whole.result(), MI_RESULT_OK) << c.cls;
        long failures = 0;
        // Ends normally through the break; the bound only keeps the loop finite. If a run makes
        // five allocations, n = 1 to 5 fail one each, and with n = 6 only five are seen, so
        // nothing failed and the loop stops with five failures.
        for (long n = 1; n < 10000; ++n) {
            // Counts only allocations made from the provider's module, so those of the host and of
            // gtest neither fail nor shift the numbering.
            tslytest::FailAllocation(n, true);
            const Reply r = Invoke(c.cls, "RunDiagTest", tamso_, c.in);
            // Must be read before the next FailAllocation, which sets the counter back to zero.
            const long seen = tslytest::AllocationsSeen();
            tslytest::FailAllocation(0, true);
            if (seen < n) {
                EXPECT_EQ(r.result(), MI_RESULT_OK) << c.cls;  // every allocation went through
                break;
            }
            ++failures;
            // Either the request fails as a whole and posts nothing, or it succeeds without its
            // arrays. A failed result together with an instance would be a half-built answer.
            if (r.result() == MI_RESULT_FAILED) {
                EXPECT_TRUE(r.instances.empty()) << c.cls << " allocation " << n;
            } else {
                EXPECT_TRUE(c.withoutArrays) << c.cls << " allocation " << n;
                EXPECT_EQ(r.result(), MI_RESULT_OK) << c.cls << " allocation " << n;
                // Also proves that an out record was posted, since Number gives -1000 without one.
                EXPECT_EQ(Number(r, "MIReturn"), Number(whole, "MIReturn")) << c.cls << " allocation " << n;
            }
        }
        // Guards against an empty proof: if no allocation were attributed to the provider's
        // module, the loop would stop at n = 1 without having tested a failure.
        EXPECT_GT(failures, 0) << c.cls;
    }
}

}  // namespace
