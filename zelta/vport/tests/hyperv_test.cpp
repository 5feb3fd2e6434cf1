// The hypervisor's virtual FC ports behind a virtual port, and the adapter entries' virtual-port type.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/AdapterList.h"
#include "core/Devices.h"
#include "test_machine.hpp"
#include "vport/HyperV.h"
#include "vport/VPortServices.h"
#include "vport/tests/started_machine.hpp"
#include "wbemsim.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;

// Builds a simulated host with one physical port carrying two virtual ports and a hypervisor
// description in which one virtual machine port owns both names, one as its A and one as its B
// name. Starting the library over that host fills the adapter entries. The tests then read each
// entry's type, ask for the report directly, or run the type lookup again on a copy of an entry,
// with WMI faults added where a failure is wanted. Fault rules, recorded calls and the COM host
// setting live in the simulator rather than in a test, so the fixture resets what could reach the
// next one.
constexpr const char* kSetA = "c0:03:ff:aa:bb:cc:00:00";  // a vPort that is a VM port's set-A WWPN
constexpr const char* kSetB = "c0:03:ff:aa:bb:cc:00:01";  // and one that is its set-B WWPN

// The node name ends in the index as two hex digits, so index 1 gives c0:03:ff:00:00:ff:ff:01 and
// the two virtual ports of a host get different node names.
json VPort(const char* wwpn, int index)
{
    char wwnn[32];
    std::snprintf(wwnn, sizeof wwnn, "c0:03:ff:00:00:ff:ff:%02x", index);
    return {{"wwpn", wwpn}, {"wwnn", wwnn}, {"vpIndex", index}};
}

// The strings a test may replace in the hypervisor description. Left alone, they make the virtual
// machine port's A name equal kSetA, which is what the type lookup matches.
struct Names {
    std::string switchName = "5F2C1B7E-0001";
    std::string poolId = "Pool-A";
    std::string vmName = "9D1E-VM1";
    std::string portWwpnA = kSetA;
};

// The pool id goes into both the switch and the virtual machine's port, so a changed id still ties
// the two together. The B name is fixed to kSetB, while the A name comes from the argument, so a
// test can break the A match alone.
json HyperV(const Names& n = {})
{
    return {{"switches", json::array({{{"name", n.switchName},
                                       {"elementName", "vSAN A"},
                                       {"poolId", n.poolId},
                                       {"endpoints", json::array({kSetA, kSetB})}}})},
            {"vms", json::array({{{"name", n.vmName},
                                  {"elementName", "db01"},
                                  {"ports", json::array({{{"id", "P1"},
                                                          {"elementName", "Fibre Channel Adapter"},
                                                          {"poolId", n.poolId},
                                                          {"wwnnA", "c0:03:ff:00:00:ff:ff:00"},
                                                          {"wwpnA", n.portWwpnA},
                                                          {"wwnnB", "c0:03:ff:00:00:ff:ff:01"},
                                                          {"wwpnB", kSetB}}})}}})}};
}

// A 2022 host (the default) with one Tamso port carrying the two virtual ports.
json Host(json hyperV, json windows = json::object())
{
    json spec = vntest::TestMachine::Minimal();
    json port = {{"wwpn", "21:00:00:aa:bb:cc:01:00"},
                 {"wwnn", "20:00:00:aa:bb:cc:01:00"},
                 {"state", "online"},
                 {"vports", json::array({VPort(kSetA, 1), VPort(kSetB, 2)})}};
    spec["adapters"].push_back({{"deviceId", "0xC726"}, {"ssvid", "0xF72A"}, {"ssdid", "0x02E1"}, {"pciBus", 91},
                                {"serialNumber", 801}, {"ports", json::array({port})}});
    // A null value leaves the section out altogether. An empty object is still stored and
    // describes a hypervisor with no switches and no machines.
    if (!hyperV.is_null())
        spec["hyperV"] = std::move(hyperV);
    // Each key replaces the whole value under "windows". A version therefore has to be given
    // complete, with major, minor and build, because nothing of the old object is merged in.
    for (auto& [key, value] : windows.items())
        spec["windows"][key] = value;
    return spec;
}

// The text must hold eight colon-separated hex pairs, since the scan is all that fills b. Each
// pair is read into an unsigned and narrowed afterwards, because %x writes a full unsigned and not
// a byte.
std::vector<uint8_t> Wwn(const char* text)
{
    std::vector<uint8_t> out(8);
    unsigned b[8];
    std::sscanf(text, "%x:%x:%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(b[i]);
    return out;
}

class HyperVReport : public StartedMachine {
protected:
    void TearDown() override
    {
        // Faults go first so that the base class's teardown does not run into a rule the test left
        // behind.
        wbemsim::ClearFaults();
        // The library's own connections were set up before COM was handed to a host.
        ComInitializedByHost = 0;
        // Undoes the two settings made by the test that hands COM to a host. Both are
        // process-wide, so without this later tests would run as hosted ones.
        wbemsim::SetComHost(false);
        StartedMachine::TearDown();
    }
    static KCLIAdapterEntry* Entry(const char* wwpn)
    {
        // The temporary vector lives until the end of the full expression, so its data is valid
        // for the length of the lookup. The result points at the library's own entry and is
        // compared with null before use where a test expects it to exist.
        return FindAdapterInAdapterListByWWN(Wwn(wwpn).data());
    }
    static HXLDevice* Device(const char* wwpn) { return FindMyDeviceByWWPN(Wwn(wwpn).data()); }
    // Reads the whole file again on each call, so a test can note the length first and later look
    // at just the text added since.
    std::string Log() const
    {
        std::ifstream file(machine_->dir() / "fs" / "Windows" / "Temp" / "zelta.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // SetAdapterEntryVPortType on a copy of the set-A vPort's entry whose type starts at 7.
    uint32_t TypeOfCopy(uint32_t* type)
    {
        // Working on a copy leaves the library's own entry as start-up set it. The value 7 is
        // neither of the types the lookup writes (0 and 1), so a 7 afterwards proves that nothing
        // was stored.
        KCLIAdapterEntry copy = *Entry(kSetA);
        copy.VpType = 7;
        const uint32_t status = SetAdapterEntryVPortType(Device(kSetA), &copy);
        *type = copy.VpType;
        return status;
    }

};

TEST_F(HyperVReport, TheSetAWwpnMakesTypeOneAndTheSetBWwpnTypeZero)
{
    Start(Host(HyperV()));
    const struct {
        const char* wwpn;
        uint32_t type;
    } cases[] = {{kSetA, 1}, {kSetB, 0}};
    for (const auto& c : cases) {
        ASSERT_NE(Entry(c.wwpn), nullptr) << c.wwpn;
        EXPECT_EQ(Entry(c.wwpn)->VpType, c.type) << c.wwpn;
    }
    // The count is of virtual machine ports, not of names: kSetA and kSetB are the two names of
    // one port, hence 1.
    EXPECT_NE(Log().find("GetHyperVFCReportHBA: Total vFC = 1"), std::string::npos);
}

TEST_F(HyperVReport, TheReportNamesTheVirtualMachinesPortAndTheQueriedPort)
{
    // The library keeps hold of the report and FreeHyperVFCReport takes no pointer, so all fields
    // are checked before the free at the end.
    Start(Host(HyperV()));
    const HyperVFCReportResponseResult* report = GetHyperVFCReportHBA(Device(kSetA));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->Status, 0u);
    EXPECT_STREQ(report->StatusText, "STATUS GOOD.\n");
    ASSERT_EQ(report->PortCount, 1u);
    const HyperVFCPortEntry* e = report->First;
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Port.VmElementName, "db01");
    EXPECT_STREQ(e->Port.VmName, "9D1E-VM1");
    EXPECT_STREQ(e->Port.PoolId, "Pool-A");
    EXPECT_STREQ(e->Port.HostName, "VNSRV01");
    EXPECT_STREQ(e->Port.PortElementName, "Fibre Channel Adapter");
    // The instance id is put together as "Microsoft:", the machine's name, a backslash and the
    // port's id: here 9D1E-VM1 and P1.
    EXPECT_STREQ(e->Port.PortInstanceId, "Microsoft:9D1E-VM1\\P1");
    EXPECT_EQ(std::vector<uint8_t>(e->Port.VirtualPortWWPN, e->Port.VirtualPortWWPN + 8), Wwn(kSetA));
    EXPECT_EQ(std::vector<uint8_t>(e->Port.SecondaryWWPN, e->Port.SecondaryWWPN + 8), Wwn(kSetB));
    EXPECT_EQ(std::vector<uint8_t>(e->PortWWPN, e->PortWWPN + 8), Wwn(kSetA));
    EXPECT_EQ(e->Next, nullptr);
    FreeHyperVFCReport();
}

TEST_F(HyperVReport, OffTheFiveWindowsReleasesNoQueryRunsAndTheTypeStays)
{
    Start(Host(HyperV(), {{"version", {{"major", 6}, {"minor", 1}, {"build", 7601}}}}));
    EXPECT_EQ(Entry(kSetA)->VpType, 0u);
    // Drops the calls recorded during start-up, so the loop below sees just those of the direct
    // lookup. With no ConnectServer among them, the release check has ended the lookup before any
    // connection was made.
    wbemsim::ClearCalls();
    uint32_t type = 0;
    EXPECT_EQ(TypeOfCopy(&type), 9u);
    EXPECT_EQ(type, 7u);
    for (const wbemsim::Call& c : wbemsim::Calls())
        EXPECT_NE(c.function, "ConnectServer") << c.args.dump();
}

TEST_F(HyperVReport, AHostWithoutVirtualMachinesReportsNothingFound)
{
    Start(Host(json::object()));
    EXPECT_EQ(Entry(kSetA)->VpType, 0u);
    const HyperVFCReportResponseResult* report = GetHyperVFCReportHBA(Device(kSetA));
    ASSERT_NE(report, nullptr);
    // The same 2000 comes back twice, here as the report's status and below as the return value of
    // the type lookup, which passes the report's status on and leaves the type alone.
    EXPECT_EQ(report->Status, 2000u);
    EXPECT_STREQ(report->StatusText, "Unable to get vFC port info.\n");
    FreeHyperVFCReport();
    uint32_t type = 0;
    EXPECT_EQ(TypeOfCopy(&type), 2000u);
    EXPECT_EQ(type, 7u);
    EXPECT_NE(Log().find("SetAdapterEntryVPortType: Unable to retrieve VFC information of HBA instance"),
              std::string::npos);
    EXPECT_NE(Log().find("No Virtual FC/Virtual machine information found!"), std::string::npos);
}

TEST_F(HyperVReport, AFailingWmiCallGivesItsStatusAndLeavesTheType)
{
    Start(Host(HyperV()));
    // The status depends on the failing call as well as on the code. 0x80041003 gives 2005 when
    // the endpoint query fails, but 2000 when the computer system query or the connection does.
    // 0x80041010 also ends in the general 2000.
    const struct {
        const char* function;
        const char* target;
        uint32_t fault;
        uint32_t status;
        const char* ending;
    } cases[] = {
        {"ExecQuery", "Msvm_FcEndpoint", 0x80041003u, 2005, "Access denied!"},
        {"ExecQuery", "Msvm_FcEndpoint", 0x80041069u, 2002, "WMI timed out!"},
        {"ExecQuery", "Msvm_ComputerSystem", 0x80041003u, 2000, "No Virtual FC/Virtual machine information found!"},
        {"Next", "Msvm_FcEndpoint", 0x80041071u, 2003, "Connection to WMI timed out!"},
        {"Next", "Msvm_VirtualFcSwitchSettingData", 0x80041001u, 2006, "Server failed to respond to request!"},
        {"ExecQuery", "Msvm_FcPortAllocationSettingData", 0x80041009u, 2007, "Server Not Available!"},
        {"ExecQuery", "Msvm_SyntheticFcPortSettingData", 0x80041006u, 2004, "Insufficient memory!"},
        {"ExecQuery", "Msvm_SyntheticFcPortSettingData", 0x80041010u, 2000,
         "No Virtual FC/Virtual machine information found!"},
        {"ConnectServer", "root\\virtualization\\V2", 0x80041003u, 2000,
         "No Virtual FC/Virtual machine information found!"},
    };
    for (const auto& c : cases) {
        // Rules add up, so the previous row's must go before the next is added, or a row could
        // fail on the wrong call.
        wbemsim::ClearFaults();
        wbemsim::AddFault({c.function, c.target, static_cast<HRESULT>(c.fault)});
        // Several rows end in the same message. Searching only past this length keeps a line
        // logged by an earlier row from satisfying a later one.
        const size_t logged = Log().size();
        uint32_t type = 0;
        EXPECT_EQ(TypeOfCopy(&type), c.status) << c.function << " " << c.target;
        EXPECT_EQ(type, 7u) << c.function << " " << c.target;
        EXPECT_NE(Log().substr(logged).find(c.ending), std::string::npos) << c.function << " " << c.target;
    }
}

TEST_F(HyperVReport, AFailingQueryAtStartUpLeavesTheTypeAndStartUpGoesOn)
{
    // Added before the start, so it is the library's own start-up query that fails. Both entries
    // must still be listed afterwards.
    wbemsim::AddFault({"ExecQuery", "Msvm_FcEndpoint", static_cast<HRESULT>(0x80041003u), 1, 0});
    Start(Host(HyperV()));
    ASSERT_NE(Entry(kSetA), nullptr);
    EXPECT_EQ(Entry(kSetA)->VpType, 0u);
    ASSERT_NE(Entry(kSetB), nullptr);
    EXPECT_NE(Log().find("Access denied!"), std::string::npos);
}

TEST_F(HyperVReport, COMIsLeftToItsHostAndOtherwiseBalanced)
{
    Start(Host(HyperV()));
    EXPECT_EQ(wbemsim::ComInitCount(), 0);
    // The started library may hold objects of its own, so the later checks compare with this count
    // and not with zero.
    const int live = wbemsim::LiveObjects();
    wbemsim::ClearCalls();
    uint32_t type = 0;
    EXPECT_EQ(TypeOfCopy(&type), 0u);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(wbemsim::ComInitCount(), 0);
    EXPECT_EQ(wbemsim::LiveObjects(), live);
    EXPECT_FALSE(wbemsim::CallNames("CoInitialize").empty());

    // Two sides have to be told: the simulator that COM belongs to a host, and the library that it
    // must not set COM up itself. After that the same lookup has to succeed with no CoInitialize
    // or CoUninitialize.
    wbemsim::SetComHost(true);
    ZELTA_COMInitByAnotherModule();
    wbemsim::ClearCalls();
    EXPECT_EQ(TypeOfCopy(&type), 0u);
    EXPECT_EQ(type, 1u);
    EXPECT_TRUE(wbemsim::CallNames("CoInitialize").empty());
    EXPECT_TRUE(wbemsim::CallNames("CoUninitialize").empty());
    EXPECT_EQ(wbemsim::LiveObjects(), live);
}

TEST_F(HyperVReport, NamesWithQuotesAndBackslashesStayInsideTheirLiterals)
{
    Names n;
    n.switchName = "Sw\"1\\A";
    n.poolId = "Po\"ol\\1";
    n.vmName = "VM\"2\\B";
    Start(Host(HyperV(n)));
    EXPECT_EQ(Entry(kSetA)->VpType, 1u);
    EXPECT_EQ(Entry(kSetB)->VpType, 0u);
    // Start-up issues many queries, so each flag gathers over all of them and one properly escaped
    // query of each kind is enough.
    bool switchQuery = false, poolQuery = false;
    for (const wbemsim::Call& c : wbemsim::Calls()) {
        if (c.function != "ExecQuery")
            continue;
        const std::string query = c.args.value("query", "");
        // In the query text a backslash stands before each quote and each backslash of the name:
        // Sw"1\A is sent as Sw\"1\\A. Unescaped, the quote would end the literal early.
        switchQuery |= query.find("InstanceID=\"Microsoft:Sw\\\"1\\\\A\"") != std::string::npos;
        poolQuery |= query.find("PoolID=\"Po\\\"ol\\\\1\"") != std::string::npos;
    }
    EXPECT_TRUE(switchQuery);
    EXPECT_TRUE(poolQuery);
}

TEST_F(HyperVReport, AVirtualMachinePortWithANonHexWwpnMatchesNothing)
{
    // Read pair by pair as "%02x" would, "0g" gives 0x00, the set-A vPort's last byte.
    Names n;
    n.portWwpnA = "c0:03:ff:aa:bb:cc:00:0g";
    Start(Host(HyperV(n)));
    // The bad digit rejects the whole name, not just its last pair. The port still appears in the
    // report, with eight zero bytes for its name, and those equal neither virtual port.
    EXPECT_EQ(Entry(kSetA)->VpType, 0u);
    const HyperVFCReportResponseResult* report = GetHyperVFCReportHBA(Device(kSetA));
    ASSERT_NE(report, nullptr);
    ASSERT_NE(report->First, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(report->First->Port.VirtualPortWWPN, report->First->Port.VirtualPortWWPN + 8),
              std::vector<uint8_t>(8, 0));
    FreeHyperVFCReport();
}

// Names are compared as bytes after conversion, so the types come out as in the default run: 1 for
// set A and 0 for set B.
TEST_F(HyperVReport, LowerCaseWorldWideNamesMatchAsUpperCaseOnes)
{
    json hyperV = HyperV();
    hyperV["lowerCaseWwns"] = true;
    Start(Host(hyperV));
    EXPECT_EQ(Entry(kSetA)->VpType, 1u);
    EXPECT_EQ(Entry(kSetB)->VpType, 0u);
}

TEST(HexTextToBytes, OnlyHexadecimalPairsGiveBytes)
{
    // The output is exactly eight bytes. Eighteen digits are cut after the eighth byte, and six
    // digits give 21 00 F4 followed by five zeros. An odd number of digits or one bad character
    // clears all eight bytes instead of leaving those converted so far.
    const struct {
        const char* text;
        bool ok;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"2100F4C7AA102E40", true, {0x21, 0x00, 0xF4, 0xC7, 0xAA, 0x10, 0x2E, 0x40}},
        {"2100f4c7aa102e40", true, {0x21, 0x00, 0xF4, 0xC7, 0xAA, 0x10, 0x2E, 0x40}},
        {"2100F4C7AA102E40FF", true, {0x21, 0x00, 0xF4, 0xC7, 0xAA, 0x10, 0x2E, 0x40}},
        {"2100F4", true, {0x21, 0x00, 0xF4, 0, 0, 0, 0, 0}},
        {"2100F4C7AA102E4G", false, std::vector<uint8_t>(8, 0)},
        {"2100F4C7AA102E4", false, std::vector<uint8_t>(8, 0)},
        {"21:00:F4:C7", false, std::vector<uint8_t>(8, 0)},
        {"", true, std::vector<uint8_t>(8, 0)},
    };
    for (const auto& c : cases) {
        // Filling with 0x55 first tells a zero that was written from a byte that was left alone.
        std::vector<uint8_t> out(8, 0x55);
        EXPECT_EQ(HexTextToBytes(out.data(), c.text, 8), c.ok) << c.text;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
    uint8_t out[8];
    // A null text and a null output are both refused with false.
    EXPECT_FALSE(HexTextToBytes(out, nullptr, 8));
    EXPECT_FALSE(HexTextToBytes(nullptr, "21", 8));
}

}  // namespace
