// root\virtualization\v2: the hypervisor's computer systems, virtual Fibre Channel switches and
// the virtual machines' Fibre Channel ports, derived from the machine file's "hyperV" section:
//   {"switches": [{"name", "elementName", "poolId", "endpoints": [wwpn, ...]}],
//    "vms": [{"name", "elementName",
//             "ports": [{"id", "elementName", "poolId", "wwnnA", "wwpnA", "wwnnB", "wwpnB"}]}],
//    "lowerCaseWwns": true (world-wide names in lower-case hex digits)}
// A port's settings and its connection are linked the way the service links them: the
// connection's InstanceID is the port's followed by "\C", and both contain the machine's name.
#include "internal.hpp"
#include "winplat/machine.hpp"

namespace wbemsim::detail {

namespace {

constexpr const char* kNamespace = "root\\virtualization\\v2";

struct ClassRow {
    const char* name;
    const char* properties;
    std::vector<json> (*instances)(const json& hyperV, const std::string& host);
};

// World-wide names as the service writes them: 16 upper-case hex digits (lower-case ones when
// the section asks for them).
std::string HexWwn(const json& hv, const json& v) {
    const bool lower = hv.value("lowerCaseWwns", false);
    std::string out;
    for (char c : v.is_string() ? v.get<std::string>() : std::string()) {
        if (c == ':' || c == '-') continue;
        const auto u = static_cast<unsigned char>(c);
        out += static_cast<char>(lower ? std::tolower(u) : std::toupper(u));
    }
    return out;
}

json List(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_array() ? *it : json::array();
}

std::string Text(const json& obj, const char* key) { return obj.value(key, std::string()); }

std::string PortInstance(const json& vm, const json& port) {
    return "Microsoft:" + Text(vm, "name") + "\\" + Text(port, "id");
}

std::vector<json> ComputerSystems(const json& hv, const std::string& host) {
    std::vector<json> out = {{{"CreationClassName", "Msvm_ComputerSystem"},
                              {"Name", host},
                              {"Caption", "Hosting Computer System"},
                              {"ElementName", host},
                              {"EnabledState", 2}}};
    for (const json& vm : List(hv, "vms"))
        out.push_back({{"CreationClassName", "Msvm_ComputerSystem"},
                       {"Name", Text(vm, "name")},
                       {"Caption", "Virtual Machine"},
                       {"ElementName", Text(vm, "elementName")},
                       {"EnabledState", vm.value("enabledState", 2)}});
    return out;
}

std::vector<json> Endpoints(const json& hv, const std::string&) {
    std::vector<json> out;
    for (const json& sw : List(hv, "switches"))
        for (const json& wwpn : List(sw, "endpoints"))
            out.push_back({{"CreationClassName", "Msvm_FcEndpoint"},
                           {"Name", Text(sw, "name") + "/" + HexWwn(hv, wwpn)},
                           {"SystemCreationClassName", "Msvm_VirtualFcSwitch"},
                           {"SystemName", Text(sw, "name")},
                           {"ElementName", Text(sw, "elementName")},
                           {"WWPN", HexWwn(hv, wwpn)}});
    return out;
}

std::vector<json> SwitchSettings(const json& hv, const std::string&) {
    std::vector<json> out;
    for (const json& sw : List(hv, "switches"))
        out.push_back({{"InstanceID", "Microsoft:" + Text(sw, "name")},
                       {"Caption", "Virtual FibreChannel Switch Settings"},
                       {"ElementName", Text(sw, "elementName")},
                       {"Notes", json::array({Text(sw, "poolId")})}});
    return out;
}

std::vector<json> Connections(const json& hv, const std::string&) {
    std::vector<json> out;
    for (const json& vm : List(hv, "vms"))
        for (const json& port : List(vm, "ports"))
            out.push_back({{"InstanceID", PortInstance(vm, port) + "\\C"},
                           {"Caption", "Virtual Fibre Channel Connection Settings"},
                           {"ElementName", Text(port, "elementName")},
                           {"PoolID", Text(port, "poolId")}});
    return out;
}

std::vector<json> SyntheticPorts(const json& hv, const std::string&) {
    std::vector<json> out;
    for (const json& vm : List(hv, "vms"))
        for (const json& port : List(vm, "ports"))
            out.push_back({{"InstanceID", PortInstance(vm, port)},
                           {"Caption", "Virtual Fibre Channel Port"},
                           {"ElementName", Text(port, "elementName")},
                           {"VirtualPortWWNN", HexWwn(hv, port.value("wwnnA", json()))},
                           {"VirtualPortWWPN", HexWwn(hv, port.value("wwpnA", json()))},
                           {"SecondaryWWNN", HexWwn(hv, port.value("wwnnB", json()))},
                           {"SecondaryWWPN", HexWwn(hv, port.value("wwpnB", json()))}});
    return out;
}

const ClassRow kClasses[] = {
    {"Msvm_ComputerSystem",
     "CreationClassName string key, Name string key, Caption string, ElementName string, EnabledState uint16",
     ComputerSystems},
    {"Msvm_FcEndpoint",
     "CreationClassName string key, Name string key, SystemCreationClassName string key, SystemName string key, "
     "ElementName string, WWPN string",
     Endpoints},
    {"Msvm_VirtualFcSwitchSettingData", "InstanceID string key, Caption string, ElementName string, Notes string[]",
     SwitchSettings},
    {"Msvm_FcPortAllocationSettingData", "InstanceID string key, Caption string, ElementName string, PoolID string",
     Connections},
    {"Msvm_SyntheticFcPortSettingData",
     "InstanceID string key, Caption string, ElementName string, VirtualPortWWNN string, VirtualPortWWPN string, "
     "SecondaryWWNN string, SecondaryWWPN string",
     SyntheticPorts},
};

}  // namespace

void RegisterHyperVClasses(Catalog& catalog) {
    catalog.addNamespace(kNamespace);
    std::string host = catalog.server();
    for (const ClassRow& row : kClasses) {
        auto fn = row.instances;
        catalog.add({MakeClass(kNamespace, row.name, row.properties), true,
                     [fn, host](const ClassDef&) { return fn(winplat::CurrentMachine().section("hyperV"), host); },
                     {}});
    }
}

}  // namespace wbemsim::detail
