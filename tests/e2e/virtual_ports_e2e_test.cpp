// Virtual ports as a user sees them through the client: the two inventory classes, the alias
// methods and creation and deletion through the port operations, on the small machine whose
// first Tamso port may start with one virtual port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fstream>

#include "test_machine.hpp"
#include "tool_run.hpp"

namespace {

using json = nlohmann::json;

// Seeds the virtual port and serves as a WWPN input. Its bytes 0, 1, 6 and 7 are 21, 04, 2e and
// 40, which the inventory test expects in the low half of the handle, so a change here needs a
// change to that literal too.
constexpr const char* kFirstVPort = "21:04:f4:c7:aa:10:2e:40";

// Parses the machine file afresh for each call, so an edit made for one fixture never reaches
// another. With the flag set, the port list entry "vports" of the first port on the first adapter
// is replaced as a whole.
json Machine(bool withVPort) {
    std::ifstream in(E2E_MACHINE_FILE);
    json m = json::parse(in);
    if (withVPort)
        m["adapters"][0]["ports"][0]["vports"] =
            json::array({{{"wwpn", kFirstVPort}, {"wwnn", "20:04:f4:c7:aa:10:2e:40"}}});
    return m;
}

// The arguments come by value because the output switch is appended to them. The exit status is
// not judged here: some tests expect a failure, so that is left to the caller.
e2e::ToolRun Client(std::vector<std::string> args) {
    args.push_back("--json");
    return e2e::Exec(VNMI_TOOL, std::move(args));
}

// A failed run is recorded and turned into an empty array. A test that expects no instances
// therefore still fails when the client itself failed.
json Instances(const char* cls) {
    e2e::ToolRun run = Client({"enumerate", cls});
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    return run.status == 0 ? run.parsed()["instances"] : json::array();
}

// The client shows 64-bit values as texts.
uint64_t U64(const json& value) {
    // The text is read as decimal; stoull without a base would stop at the x of a hexadecimal text
    // and give 0.
    return value.is_string() ? std::stoull(value.get<std::string>()) : value.get<uint64_t>();
}
// dump() would put quotation marks around a string, and they would become part of the key value.
std::string KeyText(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Gives two arguments for each name, for example "-k" and "HostHandle=1". Each name must exist in
// the instance, because reading a missing member of a const json is undefined.
std::vector<std::string> Keys(const json& instance, std::initializer_list<const char*> names) {
    std::vector<std::string> args;
    for (const char* name : names) {
        args.push_back("-k");
        args.push_back(std::string(name) + "=" + KeyText(instance[name]));
    }
    return args;
}

// exit status and outputs of a method.
std::pair<int, json> Invoke(const char* cls, const char* method, const std::vector<std::string>& keys,
                            std::vector<std::string> inputs = {}) {
    std::vector<std::string> args{"invoke", cls, method};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), keys.begin(), keys.end());
    e2e::ToolRun run = Client(args);
    // Empty output is not valid JSON and would make the parser throw, so it becomes a null value.
    json j = run.out.empty() ? json() : run.parsed();
    // Without an "outputs" member the whole document is returned, which is how a test can read
    // out["error"] after a refused call.
    return {run.status, j.contains("outputs") ? j["outputs"] : j};
}

// Holds no machine itself. The helpers run the client, so they are of use only from a derived
// fixture, whose machine_ member decides what the client finds.
class VirtualPorts : public ::testing::Test {
protected:
    // The physical port of that WWPN, as VantorFC_Port shows it.
    json PhysicalPort(const std::string& wwpn) {
        for (const json& p : Instances("VantorFC_Port"))
            if (p["PortName"] == wwpn) return p;
        ADD_FAILURE() << "no port " << wwpn;
        return json::object();
    }
    // The handles are looked up by WWPN in a live enumeration, so no test depends on fixed handle
    // numbers.
    std::vector<std::string> PortKeys(const std::string& wwpn) {
        return Keys(PhysicalPort(wwpn), {"HostHandle", "PhyPortHandle"});
    }
    // The two WWPNs differ only in the last byte, 40 against 41.
    const std::string tamso_ = "21:00:f4:c7:aa:10:2e:40", tamsoSecond_ = "21:00:f4:c7:aa:10:2e:41";
};

class NoVirtualPorts : public VirtualPorts {
protected:
    // gtest builds a new fixture object for each test, so each test gets its own TestMachine.
    vntest::TestMachine machine_{Machine(false)};
};

class OneVirtualPort : public VirtualPorts {
protected:
    vntest::TestMachine machine_{Machine(true)};
};

TEST_F(NoVirtualPorts, BothClassesEnumerateNothing) {
    EXPECT_EQ(Instances("VantorFC_VPort"), json::array());
    EXPECT_EQ(Instances("VantorFC_VPort_Operations"), json::array());
}

TEST_F(OneVirtualPort, InventoryAndKeys) {
    const json vports = Instances("VantorFC_VPort");
    ASSERT_EQ(vports.size(), 1u) << vports;
    const json& v = vports[0];
    // Pins the number of properties the client shows; adding or removing one in the class must be
    // matched here.
    EXPECT_EQ(v.size(), 63u) << v;
    const json carrier = PhysicalPort(tamso_);
    EXPECT_EQ(v["PhyPortHandle"], carrier["PhyPortHandle"]);
    EXPECT_EQ(v["PortName"], kFirstVPort);
    // Device handle of the carrier, then WWPN bytes 0, 1, 6 and 7.
    const uint64_t device = U64(carrier["PhyPortHandle"]) >> 32;
    // The shift binds tighter than the bitwise or. A carrier handle with 5 in its upper half would
    // give 0x0000000521042e40.
    EXPECT_EQ(U64(v["VirtualPortHandle"]), device << 32 | 0x21042e40u);
    EXPECT_EQ(v["TargetInfo"], json({"N/A"}));
    EXPECT_EQ(v["TargetList"], json({"N/A"}));

    const json ops = Instances("VantorFC_VPort_Operations");
    ASSERT_EQ(ops.size(), 1u);
    // Both classes must agree on all three keys, since keys read from one are used below to
    // address the other.
    for (const char* key : {"HostHandle", "PhyPortHandle", "VirtualPortHandle"}) EXPECT_EQ(ops[0][key], v[key]);
    // For "get" the keys follow the class as plain Name=value arguments, without the "-k" that
    // Keys() adds for "invoke".
    auto get = [](const char* cls, const json& instance) {
        std::vector<std::string> args{"get", cls};
        for (const char* name : {"HostHandle", "PhyPortHandle", "VirtualPortHandle"})
            args.push_back(std::string(name) + "=" + KeyText(instance[name]));
        return Client(args);
    };
    e2e::ToolRun run = get("VantorFC_VPort_Operations", v);
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.parsed()["instances"], ops) << run.out;

    json physical = v;
    // The other two keys stay those of a real port, so the refusal can only come from the virtual
    // port handle.
    physical["VirtualPortHandle"] = "0";
    run = get("VantorFC_VPort_Operations", physical);
    // The message may be in either stream. If both searches fail, the sum is twice npos, wrapped;
    // if one finds it at 10, the sum wraps to 9 and the check passes.
    EXPECT_NE(run.err.find("MI_RESULT_NOT_FOUND") + run.out.find("MI_RESULT_NOT_FOUND"), 2 * std::string::npos)
        << run.err << run.out;

    // The same keys were accepted by the operations class above; this class can be enumerated but
    // not read by key.
    run = get("VantorFC_VPort", v);
    EXPECT_NE(run.err.find("MI_RESULT_NOT_SUPPORTED") + run.out.find("MI_RESULT_NOT_SUPPORTED"), 2 * std::string::npos)
        << run.err << run.out;
}

TEST_F(OneVirtualPort, Aliases) {
    const json v = Instances("VantorFC_VPort").at(0);
    const std::vector<std::string> keys = Keys(v, {"HostHandle", "PhyPortHandle", "VirtualPortHandle"});
    auto [status, out] = Invoke("VantorFC_VPort_Operations", "GetVPortAlias", keys);
    EXPECT_EQ(out["AliasName"], "") << out;
    std::tie(status, out) = Invoke("VantorFC_VPort_Operations", "UpdateVPortAlias", keys, {"AliasName=vp1"});
    EXPECT_EQ(out["MIReturn"], 0) << out;
    std::tie(status, out) = Invoke("VantorFC_VPort_Operations", "GetVPortAlias", keys);
    EXPECT_EQ(out["MIReturn"], 0) << out;
    EXPECT_EQ(out["AliasName"], "vp1");
    // The alias must also show in the inventory class, not just through the method that reads it
    // back.
    EXPECT_EQ(Instances("VantorFC_VPort").at(0)["VPortAlias"], "vp1");
    // The physical port keeps its own alias.
    EXPECT_NE(PhysicalPort(tamso_)["PortAlias"], "vp1");

    // One character past the limit: 256 against 255. The message repeats both numbers.
    std::tie(status, out) =
        Invoke("VantorFC_VPort_Operations", "UpdateVPortAlias", keys, {"AliasName=" + std::string(256, 'a')});
    EXPECT_EQ(out["MIReturn"], 147);
    EXPECT_EQ(out["ResultMessage"], "VPort Alias update failed. Input Alias length[256] must be less than or equal "
                                    "to allowed Alias length[255].");
    std::tie(status, out) = Invoke("VantorFC_VPort_Operations", "UpdateVPortAlias", keys, {"AliasName=n/a"});
    EXPECT_EQ(out["MIReturn"], 12);
    EXPECT_EQ(out["ResultMessage"], "Parameter Error");
    // Reads the alias once more to show that neither refused update replaced "vp1".
    std::tie(status, out) = Invoke("VantorFC_VPort_Operations", "GetVPortAlias", keys);
    EXPECT_EQ(out["AliasName"], "vp1");
}

TEST_F(NoVirtualPorts, CreateRefusals) {
    const std::vector<std::string> keys = PortKeys(tamso_);
    auto [status, out] = Invoke("VantorFC_Port_Operations", "GetNumberOfAvailableVPort", keys);
    ASSERT_EQ(out["MIReturn"], 0) << out;
    const uint32_t n = out["NoOfAvailableVport"];
    ASSERT_GT(n, 0u);
    // The request is built from the reported count, so it exceeds the limit whatever the machine
    // allows. With n = 1 it asks for 3, and the message must name 1 and 3.
    std::tie(status, out) = Invoke("VantorFC_Port_Operations", "CreateVirtualPort", keys,
                                   {"NoOfVPortsToBeCreated=" + std::to_string(n + 2)});
    EXPECT_EQ(out["MIReturn"], 2);
    EXPECT_EQ(out["ResultMessage"], "Failed !! Virtual port(s) cannot be created ! Maximum vports available (" +
                                        std::to_string(n) + ") < Input vports to be created (" +
                                        std::to_string(n + 2) + ") !");
    std::tie(status, out) = Invoke("VantorFC_Port_Operations", "CreateVirtualPort", keys, {"NoOfVPortsToBeCreated=0"});
    EXPECT_EQ(out["MIReturn"], 2);
    EXPECT_EQ(out["ResultMessage"], "Provide 'NoOfVPortsToBeCreated' greater than 0.");
    EXPECT_EQ(Instances("VantorFC_VPort"), json::array());

    json unknown = PhysicalPort(tamso_);
    // Flipping the lowest bit gives a handle one away from the real one, while the upper half
    // still names the same device.
    unknown["PhyPortHandle"] = std::to_string(U64(unknown["PhyPortHandle"]) ^ 0x1);
    const std::vector<std::string> wrong = Keys(unknown, {"HostHandle", "PhyPortHandle"});
    for (const char* method : {"GetNumberOfAvailableVPort", "CreateVirtualPort"}) {
        std::tie(status, out) = Invoke("VantorFC_Port_Operations", method, wrong);
        // The two methods answer an unknown port with different codes; the first letter of the
        // name picks the expected one.
        EXPECT_EQ(out["MIReturn"], method[0] == 'G' ? 114u : 0xFFFFFFFFu) << method << out;
    }
    std::tie(status, out) =
        Invoke("VantorFC_Port_Operations", "DeleteVirtualPort", wrong, {std::string("WWPN=") + kFirstVPort});
    EXPECT_EQ(out["MIReturn"], 114) << out;
    EXPECT_EQ(out["ResultMessage"], "No HBA found");
    // The value is not a boolean, so the client exits with a failure and Invoke() hands back the
    // whole document with its "error" member.
    std::tie(status, out) = Invoke("VantorFC_Port_Operations", "CreateVirtualPort", keys, {"DoNotRefreshHost=maybe"});
    EXPECT_NE(status, 0) << out;
    EXPECT_EQ(out["error"]["result"]["name"], "MI_RESULT_TYPE_MISMATCH") << out;
    EXPECT_EQ(Instances("VantorFC_VPort"), json::array());
}

TEST_F(NoVirtualPorts, CreateThenDelete) {
    const std::vector<std::string> keys = PortKeys(tamso_);
    auto [status, out] = Invoke("VantorFC_Port_Operations", "GetNumberOfAvailableVPort", keys);
    const uint32_t before = out["NoOfAvailableVport"];
    std::tie(status, out) = Invoke("VantorFC_Port_Operations", "CreateVirtualPort", keys, {"NoOfVPortsToBeCreated=1"});
    ASSERT_EQ(out["MIReturn"], 0) << out;
    EXPECT_EQ(out["ResultMessage"], "Operation Successful");
    json vports = Instances("VantorFC_VPort");
    ASSERT_EQ(vports.size(), 1u);
    EXPECT_EQ(vports[0]["PhyPortHandle"], PhysicalPort(tamso_)["PhyPortHandle"]);
    std::tie(status, out) = Invoke("VantorFC_Port_Operations", "GetNumberOfAvailableVPort", keys);
    // Compared with the count read before the creation, so the test does not depend on the
    // machine's limit.
    EXPECT_EQ(out["NoOfAvailableVport"], before - 1);

    std::tie(status, out) = Invoke("VantorFC_Port_Operations", "CreateVirtualPort", keys,
                                   {"NoOfVPortsToBeCreated=1", "DoNotRefreshHost=true"});
    ASSERT_EQ(out["MIReturn"], 0) << out;
    EXPECT_EQ(out["ResultMessage"], "Operation Successful ! Please refresh the host !!");
    // Each client is a process of its own and reads the tree afresh.
    vports = Instances("VantorFC_VPort");
    ASSERT_EQ(vports.size(), 2u) << vports;

    const std::string wwpn = vports[0]["PortName"];
    // The WWPN exists but belongs to the first port, so deleting it through the second must fail.
    std::tie(status, out) =
        Invoke("VantorFC_Port_Operations", "DeleteVirtualPort", PortKeys(tamsoSecond_), {"WWPN=" + wwpn});
    EXPECT_EQ(out["MIReturn"], 127) << out;
    // The carrier's own WWPN is well formed but names no virtual port, hence the same code as for
    // the wrong carrier.
    std::tie(status, out) = Invoke("VantorFC_Port_Operations", "DeleteVirtualPort", keys, {"WWPN=" + tamso_});
    EXPECT_EQ(out["MIReturn"], 127) << out;
    // Malformed texts, such as one with the non-hex digits zz or one with a ninth byte, get code
    // 2, unlike well-formed WWPNs that match nothing.
    for (const std::string bad : {"21:00:zz:c7:aa:10:2e:40", "21:00:f4:c7:aa:10:2e:40:00", ""}) {
        std::tie(status, out) = Invoke("VantorFC_Port_Operations", "DeleteVirtualPort", keys, {"WWPN=" + bad});
        EXPECT_EQ(out["MIReturn"], 2) << bad << out;
        EXPECT_EQ(out["ResultMessage"], "Invalid WWPN provided !!");
    }
    // Shows that none of the refused deletions above removed a port.
    EXPECT_EQ(Instances("VantorFC_VPort").size(), 2u);
    std::tie(status, out) = Invoke("VantorFC_Port_Operations", "DeleteVirtualPort", keys, {"WWPN=" + wwpn});
    EXPECT_EQ(out["MIReturn"], 0) << out;
    for (const char* cls : {"VantorFC_VPort", "VantorFC_VPort_Operations"}) {
        const json left = Instances(cls);
        EXPECT_EQ(left.size(), 1u) << cls;
        // A count of one is not enough: the port that is left must be the other one, in both
        // classes.
        for (const json& i : left) EXPECT_NE(i["VirtualPortHandle"], vports[0]["VirtualPortHandle"]);
    }
}

}  // namespace
