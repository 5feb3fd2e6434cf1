// root\wmi: the adapter driver's classes, one instance per physical port in the simulator's port
// order (the same order in every class), with the virtual ports of each port kept in the
// machine's state (state/vports.json) so that a create or remove persists across processes.
//
// Port fields of the machine file read here: "vports" (the virtual ports to start with),
// "npivVersion" (2), "maxVports" (64), "instanceName", "fabricWwn", "mac", "fipFlags", "vlanId",
// "mpiFirmwareVersion", "phyFirmwareVersion" (two numbers each), "vfidBitmap" (VFIDs set),
// "xgmacStats" (64-bit counters), "fceTrace" ({inPointer, base, enable[6], lines, dataSize}),
// "vportCreateStatus" (a create fails with it), "vportCreateNoCount" (a create reports success
// but adds nothing), "vportRemoveStatus" (a remove fails with it and removes nothing), "vportLuns"
// (the LUNs a created virtual port sees: [{bus, target, lun, instanceName}]), "vnClasses" (false:
// the driver serves the port in the MSFC_ classes only). Virtual-port request and megabyte
// counters grow with the machine's clock. The section "wmiDriver" chooses the LUN-mapping class
// ("lunMappingClass")
// and the internal-methods class ("internalMethodsClass", null for none).
#include <array>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "internal.hpp"
#include "vnsim.hpp"
#include "winplat/machine.hpp"

namespace wbemsim {
namespace detail {

namespace {

constexpr const char* kNamespace = "root\\wmi";

// Statuses the driver's methods report (those of the common HBA interface).
constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusError = 1;
constexpr uint32_t kStatusBadArgument = 4;
// Covers an all-zero or all-FF name and a WWPN already in use on a create, and on a remove a WWPN
// that is not in the port's list.
constexpr uint32_t kStatusIllegalWwn = 5;
// Answers a statistics call whose DataLength is 0, together with the length the caller needs.
constexpr uint32_t kStatusMoreData = 7;

// Only the first 48 units of a name are text. A stored name has 64 units, and the QoS tag sits in
// the units just after the text, so text must not run past this limit.
constexpr size_t kVnNameUnits = 48;
constexpr size_t kNameUnits = 64;
// Least length of the statistics block, room for 89 eight-byte counters. GetXgmacStatistics pads
// with zeros up to it.
constexpr size_t kXgmacBytes = 712;
// Upper bound of the trace data, header included: (65536 - 64) / 32 allows 2046 entries.
constexpr size_t kTraceMax = 65536;

// --- class table --------------------------------------------------------------------------------

constexpr const char* kPortKey = "InstanceName string key, Active boolean";

// VnElement fills these properties by the same names, so a property added or renamed here needs
// the same change there.
constexpr const char* kVnVirtualPort =
    "Status uint32, FCId uint32, VirtualName uint16[], Tag uint8[], WWPN uint8[], WWNN uint8[], "
    "FabricWWN uint8[], Flags uint16, VpIndex uint16, PortPriority uint8, VFID uint16, SanPriority uint8, "
    "InputRequests uint64, OutputRequests uint64, InputMegabytes uint64, OutputMegabytes uint64";
// Appended to the virtual-port properties for the V2 class only; VnElement adds the matching
// values when its fcoe argument is true.
constexpr const char* kFcoeFields = "MacAddress uint8[], FIPFlags uint16, VLANID uint16";
constexpr const char* kVnAttributes =
    "WWPN uint8[], NumberVirtualPorts uint32, Version uint32, maxVports uint32, "
    "VirtualPorts object:VN_VirtualPortAttributes[]";
constexpr const char* kVnAttributesV2 =
    "WWPN uint8[], NumberVirtualPorts uint32, Version uint32, maxVports uint32, MacAddress uint8[], "
    "MPIFirmwareVersion uint16[], PHYFirmwareVersion uint16[], FIPFlags uint16, VLANID uint16, "
    "VirtualPorts object:VN_VirtualPortAttributesV2[]";
constexpr const char* kMsfcVirtualPort =
    "Status uint32, FCId uint32, VirtualName uint16[], WWPN uint8[], WWNN uint8[], FabricWWN uint8[]";
constexpr const char* kMsfcAttributes =
    "WWPN uint8[], WWNN uint8[], NumberVirtualPorts uint32, "
    "VirtualPorts object:MSFC_VirtualFibrePortAttributes[]";
constexpr const char* kLunMapping =
    "InstanceName string key, Active boolean, WWPNVirtualPort uint8[], WWPNPhysicalPort uint8[], "
    "OSBus uint8, OSTarget uint8, OSLUN uint8";

MethodDef Method(std::string name, std::string_view in, std::string_view out) {
    return {std::move(name), ParseProperties(in), ParseProperties(out)};
}

// --- ports ----------------------------------------------------------------------------------------

using Wwn = std::array<uint8_t, 8>;

// Takes either an array of eight numbers or text of sixteen hex digits, with ':' and '-' dropped
// wherever they stand, so "10:00:00:00:00:00:00:01" and "1000000000000001" give the same name.
// Anything else throws invalid_argument; callers that must report a status instead check the shape
// first, as InWwn does.
Wwn ParseWwn(const json& v) {
    Wwn w{};
    if (v.is_array() && v.size() == 8) {
        for (size_t i = 0; i < 8; ++i) w[i] = static_cast<uint8_t>(v[i].get<uint32_t>());
        return w;
    }
    if (!v.is_string()) throw std::invalid_argument("not a world-wide name: " + v.dump());
    std::string digits;
    for (char c : v.get<std::string>())
        if (c != ':' && c != '-') digits += c;
    if (digits.size() != 16) throw std::invalid_argument("not a world-wide name: " + v.dump());
    for (size_t i = 0; i < 8; ++i) w[i] = static_cast<uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
    return w;
}

// Lower-case text with colons, the form in which names are stored and returned. Eight pairs, seven
// colons and the terminator fill the 24-byte buffer exactly.
std::string WwnText(const Wwn& w) {
    char b[24];
    std::snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", w[0], w[1], w[2], w[3], w[4], w[5], w[6],
                  w[7]);
    return b;
}

// The same digits without colons. This is the key of a physical port's list in the state file, so
// a change of format would orphan the lists already stored.
std::string WwnKey(const Wwn& w) {
    std::string t = WwnText(w), out;
    for (char c : t)
        if (c != ':') out += c;
    return out;
}

// Refuses the two names that cannot identify a port: each flag survives the loop only if all eight
// bytes are 0 or all are 0xFF.
bool ValidWwn(const Wwn& w) {
    bool zero = true, ones = true;
    for (uint8_t b : w) {
        zero = zero && b == 0;
        ones = ones && b == 0xFF;
    }
    return !zero && !ones;
}

// One physical port as the driver presents it. The instance name is how a WMI call finds the port,
// and the WWPN is how the store finds its virtual ports. Pointers to a Port are valid only as long
// as the vector that holds it.
struct Port {
    uint32_t instance = 0;
    size_t index = 0;  // port index on its adapter
    Wwn wwpn{}, wwnn{};
    uint32_t portId = 0;
    std::string instanceName;
    json spec;  // the port's object in the machine file
};

// A missing key and an explicit null both give the fallback, so an optional method parameter
// passed as null reads like one left out.
uint64_t Num(const json& obj, const char* key, uint64_t fallback) {
    auto it = obj.find(key);
    return it == obj.end() || it->is_null() ? fallback : winplat::JsonUnsigned(*it, fallback);
}

// The physical ports the driver sees, in the simulator's order.
std::vector<Port> BuildPorts() {
    std::vector<Port> out;
    const json& machine = winplat::CurrentMachine().spec();
    json adapters = machine.value("adapters", json::array());
    json inventory = vnsim::Inventory();
    // Adapters and ports are paired with their machine-file objects by position. Where the file
    // has fewer entries, an empty object stands in and the defaults below apply.
    for (size_t a = 0; a < inventory.size(); ++a) {
        const json& ad = inventory[a];
        json adSpec = a < adapters.size() ? adapters[a] : json::object();
        json portSpecs = adSpec.value("ports", json::array());
        for (size_t p = 0; p < ad["ports"].size(); ++p) {
            const json& inv = ad["ports"][p];
            // An absent port yields no instance, but p still advances, so the ports after it keep
            // their index, their machine-file object and their name suffix.
            if (inv.value("absent", false)) continue;
            Port port;
            port.instance = inv["instance"].get<uint32_t>();
            port.index = p;
            port.wwpn = ParseWwn(inv["wwpn"]);
            port.wwnn = ParseWwn(inv["wwnn"]);
            port.portId = inv["portId"].get<uint32_t>();
            port.spec = p < portSpecs.size() ? portSpecs[p] : json::object();
            char name[160];
            // Device and function are packed as device * 8 + function. With bus 3, device 2,
            // function 1 and port index 1, the last part reads "4&3&0&1103_1": 0x11 for device and
            // function, 03 for the bus, then the index.
            std::snprintf(name, sizeof name, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X\\4&%x&0&%02X%02X_%zu",
                          static_cast<unsigned>(Num(adSpec, "vendorId", 0xF72A)),
                          ad["deviceId"].get<unsigned>(), static_cast<unsigned>(Num(adSpec, "ssdid", 1)),
                          static_cast<unsigned>(Num(adSpec, "ssvid", 0xF72A)),
                          static_cast<unsigned>(Num(adSpec, "chipRevision", 1)), ad["pciBus"].get<unsigned>(),
                          static_cast<unsigned>(Num(adSpec, "pciDevice", 0)) * 8 + inv["pciFunction"].get<unsigned>(),
                          ad["pciBus"].get<unsigned>() & 0xFF, p);
            // A name given in the machine file replaces the built one entirely. PortByName returns
            // the first match, so names should differ between ports.
            port.instanceName = port.spec.value("instanceName", std::string(name));
            out.push_back(std::move(port));
        }
    }
    return out;
}

// The ports as last built, while the machine and the simulator's control state stay: a method
// call on one port need not rebuild every port.
using PortsPtr = std::shared_ptr<const std::vector<Port>>;
PortsPtr Ports() {
    static std::mutex mutex;
    static std::shared_ptr<const json> control;
    static PortsPtr built;
    // The static initialiser registers the callback once, on the first call. The callback drops
    // the cached ports and the control state when the machine changes, so that ports of the former
    // machine are not served again.
    static const bool hooked = [] {
        winplat::OnMachineChange([] {
            std::lock_guard lock(mutex);
            built.reset();
            control.reset();
        });
        return true;
    }();
    (void)hooked;
    // Read before the ports are built. If the control state changes during the build, the older
    // pointer is the one remembered, so the next call sees a difference and builds again.
    std::shared_ptr<const json> now = vnsim::ControlState();
    std::lock_guard lock(mutex);
    if (!built || now != control) {
        built = std::make_shared<const std::vector<Port>>(BuildPorts());
        // The states are compared by pointer. Keeping a reference to the old one means its address
        // cannot be reused by a newer state while it is remembered here.
        control = std::move(now);
    }
    return built;
}

// Compares the name exactly, case included, and returns null when no port has it. The result
// points into the vector, so the caller must hold its PortsPtr for as long as it uses the port.
const Port* PortByName(const std::vector<Port>& ports, const json& instance) {
    std::string name = instance.value("InstanceName", std::string());
    for (const Port& p : ports)
        if (p.instanceName == name) return &p;
    return nullptr;
}

// --- virtual ports ------------------------------------------------------------------------------

// The first 48 code units of a name as text, up to its terminator.
std::string NameText(const json& units) {
    std::u16string text;
    for (size_t i = 0; i < units.size() && i < kVnNameUnits; ++i) {
        auto c = static_cast<char16_t>(units[i].get<uint32_t>());
        // The text ends at the first zero unit or after 48 units, whichever comes first, which
        // keeps a QoS tag stored behind the text out of the result.
        if (c == 0) break;
        text += c;
    }
    return ToUtf8(text);
}

// The number after the last '-' of a name, or -1.
int NameIndex(const std::string& name) {
    // "VantorVirtualPort-12" gives 12; a name with no dash, with nothing after the dash or with a
    // non-digit there gives -1. The bound is tested before each multiplication, so n stays at or
    // below 1000009 and cannot overflow.
    size_t dash = name.rfind('-');
    if (dash == std::string::npos || dash + 1 == name.size()) return -1;
    int n = 0;
    for (char c : name.substr(dash + 1)) {
        if (c < '0' || c > '9' || n > 100000) return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

json NameUnits(const json& v) {
    // Gives exactly 64 units whatever the input: text is converted and cut at 48 units, shorter
    // input is padded with zeros, and a value that is neither array nor text gives all zeros. An
    // array may fill all 64 units, so a caller can pass a QoS tag inside the name.
    json units = json::array();
    if (v.is_array()) {
        for (const json& u : v) units.push_back(static_cast<uint16_t>(winplat::JsonUnsigned(u)));
    } else if (v.is_string()) {
        for (char16_t c : ToUtf16(v.get<std::string>())) {
            if (units.size() == kVnNameUnits) break;
            units.push_back(uint32_t{c});
        }
    }
    while (units.size() < kNameUnits) units.push_back(0);
    if (units.size() > kNameUnits) units.erase(units.begin() + kNameUnits, units.end());
    return units;
}

json Bytes(const json& v, size_t size) {
    // Gives exactly size bytes from an array or from hex text with separators. For size 6,
    // "0e:fc:00" becomes 14, 252, 0, 0, 0, 0; extra bytes are cut, and null gives all zeros.
    json out = json::array();
    if (v.is_array()) {
        for (const json& b : v) out.push_back(static_cast<uint8_t>(winplat::JsonUnsigned(b)));
    } else if (v.is_string()) {
        std::string digits;
        for (char c : v.get<std::string>())
            if (c != ':' && c != '-' && c != ' ') digits += c;
        for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(std::stoul(digits.substr(i, 2), nullptr, 16));
    }
    while (out.size() < size) out.push_back(0);
    if (out.size() > size) out.erase(out.begin() + static_cast<std::ptrdiff_t>(size), out.end());
    return out;
}

// The QoS tag in name elements 48 to 55, its bytes paired little-endian.
void PutQoSTag(json& units) {
    // Bytes 0x12 and 0x34 would become the unit 0x3412. The units must already be padded to full
    // length, which NameUnits sees to.
    for (size_t i = 0; i < sizeof kQoSTag / 2; ++i)
        units[kQoSTagElement + i] = uint32_t{kQoSTag[2 * i]} | uint32_t{kQoSTag[2 * i + 1]} << 8;
}

bool HasQoSTag(const json& units) {
    // The size is tested before each element is read, because the const index operator does no
    // bounds check. A short name therefore counts as having no tag.
    for (size_t i = 0; i < sizeof kQoSTag / 2; ++i)
        if (kQoSTagElement + i >= units.size() ||
            units[kQoSTagElement + i].get<uint32_t>() != (uint32_t{kQoSTag[2 * i]} | uint32_t{kQoSTag[2 * i + 1]} << 8))
            return false;
    return true;
}

// Lowest free index from 1 (the physical port holds 0).
uint32_t FreeIndex(const json& vports, int wanted, uint32_t limit) {
    auto used = [&](uint32_t i) {
        for (const json& v : vports)
            if (v["vpIndex"].get<uint32_t>() == i) return true;
        return false;
    };
    // The wanted index is taken only if it is from 1 to limit - 1 and free. With 1 and 3 in use, a
    // wish for 3 falls through to the search and gives 2, and so does -1 from a name without a
    // number.
    if (wanted > 0 && static_cast<uint32_t>(wanted) < limit && !used(static_cast<uint32_t>(wanted)))
        return static_cast<uint32_t>(wanted);
    // No limit is needed here for a create: the lowest free index is at most the list's size plus
    // one, and CreateVirtualPort has already checked that this is below the limit.
    for (uint32_t i = 1;; ++i)
        if (!used(i)) return i;
}

uint32_t FreeFcId(const Port& port, const json& vports) {
    // Keeps the upper 16 bits of the port's own id and varies the low byte. For port id 0x010200
    // the first candidate is 0x010201. The low byte wraps after 0xFF, and the bound gives every
    // value a turn before the search stops.
    for (uint32_t low = (port.portId & 0xFF) + 1;; ++low) {
        uint32_t id = (port.portId & 0xFFFF00) | (low & 0xFF);
        bool used = false;
        for (const json& v : vports) used = used || v["fcId"].get<uint32_t>() == id;
        if (!used || low > 0x1FF) return id;
    }
}

uint32_t MaxVports(const Port& port) { return static_cast<uint32_t>(Num(port.spec, "maxVports", 64)); }

// One virtual port in the stored form, from the machine file or a create.
json VirtualPort(const Port& port, const json& v, const json& existing) {
    // Every field of the stored form is set below, with a default where the source has none.
    // Readers such as VnElement index the fields without checking, so a new field must be given a
    // value here as well. Only wwpn and wwnn are required; at() throws without them.
    json units = NameUnits(v.value("virtualName", json()));
    json out = {
        {"wwpn", WwnText(ParseWwn(v.at("wwpn")))},
        {"wwnn", WwnText(ParseWwn(v.at("wwnn")))},
        {"virtualName", units},
        {"tag", Bytes(v.value("tag", json()), 16)},
        {"status", Num(v, "status", 0)},
        {"flags", Num(v, "flags", 0)},
        {"fabricWwn", WwnText(ParseWwn(v.value("fabricWwn", port.spec.value("fabricWwn", json("10:00:6c:9f:52:00:00:01")))))},
        {"portPriority", Num(v, "portPriority", 0)},
        {"vfid", Num(v, "vfid", 0)},
        {"sanPriority", Num(v, "sanPriority", 0)},
        {"inputRequests", Num(v, "inputRequests", 0)},
        {"outputRequests", Num(v, "outputRequests", 0)},
        {"inputMegabytes", Num(v, "inputMegabytes", 0)},
        {"outputMegabytes", Num(v, "outputMegabytes", 0)},
        {"macAddress", Bytes(v.value("macAddress", json()), 6)},
        {"fipFlags", Num(v, "fipFlags", 0)},
        {"vlanId", Num(v, "vlanId", 0)},
        {"luns", v.value("luns", json::array())},
    };
    // An index given explicitly is used as it is. Otherwise the number at the end of the name is
    // the wish passed to FreeIndex, so a name ending in "-5" gets index 5 if that is free and
    // below the port's maximum.
    int wanted = v.contains("vpIndex") ? static_cast<int>(Num(v, "vpIndex", 0)) : NameIndex(NameText(units));
    out["vpIndex"] = v.contains("vpIndex") ? static_cast<uint32_t>(wanted) : FreeIndex(existing, wanted, MaxVports(port));
    out["fcId"] = v.contains("fcId") ? Num(v, "fcId", 0) : FreeFcId(port, existing);
    if (!v.contains("virtualName"))
        out["virtualName"] = NameUnits("VantorVirtualPort-" + std::to_string(out["vpIndex"].get<uint32_t>()));
    // Must follow the default name above, which replaces all the units and would wipe out a tag
    // written earlier.
    if (v.value("qosTag", false)) PutQoSTag(out["virtualName"]);
    return out;
}

json SeedVirtualPorts(const Port& port) {
    json list = json::array();
    // The list built so far is passed for each entry, so that an index or FC id chosen
    // automatically avoids those of the entries before it.
    for (const json& v : port.spec.value("vports", json::array())) list.push_back(VirtualPort(port, v, list));
    return list;
}

// Holds the lists of virtual ports by physical WWPN. A port has no entry in the file until its
// first successful change; until then each read derives the list afresh from the machine file,
// with the same result each time.
class VportStore {
public:
    VportStore() : file_(winplat::CurrentMachine().stateDir() / "vports.json", json{{"ports", json::object()}}) {}

    winplat::SharedJsonFile::Snapshot snapshot() { return file_.snapshot(); }

    json list(const Port& port) {
        winplat::SharedJsonFile::Snapshot doc = file_.snapshot();
        auto ports = doc->find("ports");
        if (ports == doc->end()) return SeedVirtualPorts(port);
        auto it = ports->find(WwnKey(port.wwpn));
        // An entry that exists is used even if its list is empty. Once the last virtual port has
        // been removed, the seeds do not come back.
        return it != ports->end() ? *it : SeedVirtualPorts(port);
    }

    // fn changes the port's list and returns the method's status; the list is written only when
    // the status is 0 and fn changed it.
    uint32_t update(const Port& port, const std::function<uint32_t(json&)>& fn) {
        uint32_t status = kStatusError;
        // Reading the list, running fn and storing the result all happen inside one update of the
        // file, so fn decides on the document it changes and not on an earlier copy.
        file_.update([&](json& doc) {
            json& ports = doc["ports"];
            std::string key = WwnKey(port.wwpn);
            // The first change to a port starts from its seeds, so the stored entry holds the
            // seeds plus the change, and later edits to the machine file's seeds no longer affect
            // that port.
            json list = ports.contains(key) ? ports[key] : SeedVirtualPorts(port);
            json before = list;
            status = fn(list);
            // Returning false leaves the document as it was. fn works on a copy, so whatever it
            // did before failing is discarded with it.
            if (status != kStatusOk || list == before) return false;
            ports[key] = std::move(list);
            return true;
        });
        return status;
    }

private:
    winplat::SharedJsonFile file_;
};

// The store takes its path from the current machine's state directory, so one machine's store
// cannot serve another.
PerMachine<VportStore> gStore;

VportStore& Store() {
    return gStore.get([] { return std::make_unique<VportStore>(); });
}

// --- instances ----------------------------------------------------------------------------------

json Units(const json& units, size_t count) {
    json out = json::array();
    for (size_t i = 0; i < count && i < units.size(); ++i) out.push_back(units[i]);
    return out;
}

// Traffic of a virtual port per second of the machine's clock, in and out.
constexpr uint64_t kVportRequestsPerSecond[2] = {400, 300};
constexpr uint64_t kVportMegabytesPerSecond[2] = {3, 2};

json VnElement(const json& v, bool fcoe) {
    // The stored counters are starting values and are never written back; growth is added on each
    // read. From 0, ten seconds give 4000 input and 3000 output requests, and 30 and 20 megabytes.
    // Only whole seconds count, in step with ClockSecond.
    const auto seconds = static_cast<uint64_t>(vnsim::ElapsedSeconds());
    auto grown = [&](const char* key, uint64_t rate) { return v[key].get<uint64_t>() + seconds * rate; };
    json e = {{"Status", v["status"]},          {"FCId", v["fcId"]},
              {"VirtualName", Units(v["virtualName"], kVnNameUnits)},
              {"Tag", v["tag"]},                {"WWPN", v["wwpn"]},
              {"WWNN", v["wwnn"]},              {"FabricWWN", v["fabricWwn"]},
              {"Flags", v["flags"]},            {"VpIndex", v["vpIndex"]},
              {"PortPriority", v["portPriority"]}, {"VFID", v["vfid"]},
              {"SanPriority", v["sanPriority"]},
              {"InputRequests", grown("inputRequests", kVportRequestsPerSecond[0])},
              {"OutputRequests", grown("outputRequests", kVportRequestsPerSecond[1])},
              {"InputMegabytes", grown("inputMegabytes", kVportMegabytesPerSecond[0])},
              {"OutputMegabytes", grown("outputMegabytes", kVportMegabytesPerSecond[1])}};
    if (fcoe) {
        e["MacAddress"] = v["macAddress"];
        e["FIPFlags"] = v["fipFlags"];
        e["VLANID"] = v["vlanId"];
    }
    return e;
}

// The key properties shared by the per-port classes. It is also the whole instance for the method
// classes, which exist only so that a caller can name a port.
json PortKey(const Port& port) { return {{"InstanceName", port.instanceName}, {"Active", true}}; }

json VnAttributes(const Port& port, bool v2) {
    json vports = Store().list(port);
    uint32_t version = static_cast<uint32_t>(Num(port.spec, "npivVersion", 2));
    json out = PortKey(port);
    out["WWPN"] = WwnText(port.wwpn);
    out["NumberVirtualPorts"] = vports.size();
    out["Version"] = version;
    // Below NPIV version 2 the property is null rather than a number. CreateVirtualPort then uses
    // a fixed limit of 64 and ignores the port's maxVports.
    out["maxVports"] = version >= 2 ? json(MaxVports(port)) : json();
    json elements = json::array();
    for (const json& v : vports) elements.push_back(VnElement(v, v2));
    out["VirtualPorts"] = elements;
    if (v2) {
        out["MacAddress"] = Bytes(port.spec.value("mac", json()), 6);
        out["MPIFirmwareVersion"] = port.spec.value("mpiFirmwareVersion", json::array({0, 0}));
        out["PHYFirmwareVersion"] = port.spec.value("phyFirmwareVersion", json::array({0, 0}));
        out["FIPFlags"] = Num(port.spec, "fipFlags", 0);
        out["VLANID"] = Num(port.spec, "vlanId", 0);
    }
    return out;
}

json MsfcAttributes(const Port& port) {
    json vports = Store().list(port);
    json out = PortKey(port);
    out["WWPN"] = WwnText(port.wwpn);
    out["WWNN"] = WwnText(port.wwnn);
    out["NumberVirtualPorts"] = vports.size();
    json elements = json::array();
    for (const json& v : vports)
        elements.push_back({{"Status", v["status"]}, {"FCId", v["fcId"]}, {"VirtualName", v["virtualName"]},
                            {"WWPN", v["wwpn"]}, {"WWNN", v["wwnn"]}, {"FabricWWN", v["fabricWwn"]}});
    out["VirtualPorts"] = elements;
    return out;
}

std::vector<json> PerPort(const std::function<json(const Port&)>& fn) {
    std::vector<json> out;
    // The named pointer keeps the vector alive during the loop. Iterating over a temporary instead
    // could leave the loop on freed memory if another thread rebuilt the ports meanwhile.
    const PortsPtr ports = Ports();
    for (const Port& p : *ports) out.push_back(fn(p));
    return out;
}

// The driver's own (VN_) classes leave out the ports it serves in the MSFC_ classes only.
std::vector<json> PerVnPort(const std::function<json(const Port&)>& fn) {
    std::vector<json> out;
    const PortsPtr ports = Ports();
    for (const Port& p : *ports)
        if (p.spec.value("vnClasses", true)) out.push_back(fn(p));
    return out;
}

// Gives one instance per LUN per virtual port, so a port without virtual ports, or with virtual
// ports that see no LUNs, adds nothing.
std::vector<json> LunMappings() {
    std::vector<json> out;
    const PortsPtr ports = Ports();
    for (const Port& port : *ports) {
        for (const json& v : Store().list(port)) {
            for (const json& lun : v["luns"]) {
                uint32_t bus = static_cast<uint32_t>(Num(lun, "bus", 0)), target = static_cast<uint32_t>(Num(lun, "target", 0)),
                         number = static_cast<uint32_t>(Num(lun, "lun", 0));
                char name[160];
                // For WWPN 10:00:00:00:00:00:00:01, bus 1, target 2 and LUN 10 the last part is
                // "5&1000000000000001&0&01020a". Since it includes the WWPN, the same LUN seen
                // through two virtual ports gets two names.
                std::snprintf(name, sizeof name, "SCSI\\Disk&Ven_VNSTORE&Prod_FLASHARRAY\\5&%s&0&%02x%02x%02x",
                              WwnKey(ParseWwn(v["wwpn"])).c_str(), bus, target, number);
                out.push_back({{"InstanceName", lun.value("instanceName", std::string(name))},
                               {"Active", true},
                               {"WWPNVirtualPort", v["wwpn"]},
                               {"WWPNPhysicalPort", WwnText(port.wwpn)},
                               {"OSBus", bus},
                               {"OSTarget", target},
                               {"OSLUN", number}});
            }
        }
    }
    return out;
}

// --- methods ------------------------------------------------------------------------------------

std::optional<Wwn> InWwn(const json& in, const char* name) {
    // Only an array of eight elements passes; null, text or another length gives nullopt, which
    // the callers report as a bad argument. The parameter itself must be present in the input, if
    // only as null, because at() throws on a missing key.
    const json& v = in.at(name);
    if (!v.is_array() || v.size() != 8) return std::nullopt;
    return ParseWwn(v);
}

// Every WWPN the machine's ports and virtual ports use.
bool WwpnInUse(const std::vector<Port>& ports, const Wwn& wwpn) {
    // Looks across all ports of the machine, not just the one called, since a WWPN must be unique
    // among physical and virtual ports alike.
    for (const Port& p : ports) {
        if (p.wwpn == wwpn) return true;
        for (const json& v : Store().list(p))
            if (ParseWwn(v["wwpn"]) == wwpn) return true;
    }
    return false;
}

// The HRESULT tells only whether the port was found; the driver's own verdict goes into Status
// with S_OK. The arguments are checked first, then the forced outcomes from the machine file, and
// last the limit, inside the store update.
HRESULT CreateVirtualPort(const json& instance, const json& in, json& out) {
    const PortsPtr shared = Ports();
    const std::vector<Port>& ports = *shared;
    const Port* port = PortByName(ports, instance);
    if (!port) return WBEM_E_NOT_FOUND;
    auto status = [&](uint32_t s) {
        out["Status"] = s;
        return S_OK;
    };
    std::optional<Wwn> wwpn = InWwn(in, "WWPN"), wwnn = InWwn(in, "WWNN");
    const json& name = in.at("VirtualName");
    if (!wwpn || !wwnn || !name.is_array()) return status(kStatusBadArgument);
    if (!ValidWwn(*wwpn) || !ValidWwn(*wwnn) || WwpnInUse(ports, *wwpn)) return status(kStatusIllegalWwn);
    // Comes after the argument checks, so a malformed or duplicate name gets its own status even
    // on a port set to fail.
    if (uint64_t forced = Num(port->spec, "vportCreateStatus", 0)) return status(static_cast<uint32_t>(forced));
    if (port->spec.value("vportCreateNoCount", false)) return status(kStatusOk);
    uint32_t version = static_cast<uint32_t>(Num(port->spec, "npivVersion", 2));
    uint32_t limit = version >= 2 ? MaxVports(*port) : 64;
    return status(Store().update(*port, [&](json& list) {
        // The physical port counts as one, so a limit of 64 leaves room for 63 virtual ports: with
        // 63 in the list, 63 + 1 >= 64 refuses the next.
        if (list.size() + 1 >= limit) return kStatusError;
        json v = {{"wwpn", WwnText(*wwpn)}, {"wwnn", WwnText(*wwnn)}, {"virtualName", name},
                  {"luns", port->spec.value("vportLuns", json::array())}};
        // A null tag is left out, and VirtualPort then stores sixteen zero bytes.
        if (in.at("Tag").is_array()) v["tag"] = in["Tag"];
        // The index and FC id are chosen here, against the list being updated, so they take
        // account of every virtual port already in it.
        list.push_back(VirtualPort(*port, v, list));
        return kStatusOk;
    }));
}

HRESULT RemoveVirtualPort(const json& instance, const json& in, json& out) {
    const PortsPtr shared = Ports();
    const std::vector<Port>& ports = *shared;
    const Port* port = PortByName(ports, instance);
    if (!port) return WBEM_E_NOT_FOUND;
    std::optional<Wwn> wwpn = InWwn(in, "WWPN");
    if (!wwpn) {
        out["Status"] = kStatusBadArgument;
        return S_OK;
    }
    if (uint64_t forced = Num(port->spec, "vportRemoveStatus", 0)) {
        out["Status"] = static_cast<uint32_t>(forced);
        return S_OK;
    }
    out["Status"] = Store().update(*port, [&](json& list) {
        // Searches this port's list only. A virtual port of another port, or the physical port's
        // own WWPN, is not found and gives the illegal-WWN status.
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (ParseWwn((*it)["wwpn"]) == *wwpn) {
                // Erasing invalidates the iterator, so the function returns at once instead of
                // going on with the loop.
                list.erase(it);
                return kStatusOk;
            }
        }
        return kStatusIllegalWwn;
    });
    return S_OK;
}

// VFID n is bit 31 - n % 32 of little-endian word n / 32.
HRESULT GetVfidBitmap(const json& instance, const json&, json& out) {
    const PortsPtr shared = Ports();
    const std::vector<Port>& ports = *shared;
    const Port* port = PortByName(ports, instance);
    if (!port) return WBEM_E_NOT_FOUND;
    // 128 words of 32 bits cover VFIDs 0 to 4095; larger values are ignored. VFID 33 sets bit 30
    // of word 1, which is 0x40000000 and comes out as bytes 00 00 00 40 at offsets 4 to 7.
    std::array<uint32_t, 128> words{};
    auto mark = [&](uint64_t vfid) {
        if (vfid < 4096) words[vfid / 32] |= 1u << (31 - vfid % 32);
    };
    for (const json& n : port->spec.value("vfidBitmap", json::array())) mark(winplat::JsonUnsigned(n));
    // The VFIDs of the virtual ports are added to those from the machine file. Zero is skipped,
    // being the default for a virtual port with no VFID set.
    for (const json& v : Store().list(*port))
        if (uint64_t vfid = v["vfid"].get<uint64_t>()) mark(vfid);
    json bytes = json::array();
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) bytes.push_back((w >> (8 * b)) & 0xFF);
    out = {{"Status", kStatusOk}, {"VFIDBitmap", bytes}};
    return S_OK;
}

// Appends the lowest byte first: 0x1F000000 at width 8 becomes 00 00 00 1f 00 00 00 00. Bytes of
// the value beyond width are dropped.
void PutLe(json& bytes, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes.push_back((value >> (8 * i)) & 0xFF);
}

HRESULT GetXgmacStatistics(const json& instance, const json& in, json& out) {
    const PortsPtr shared = Ports();
    const std::vector<Port>& ports = *shared;
    const Port* port = PortByName(ports, instance);
    if (!port) return WBEM_E_NOT_FOUND;
    json bytes = json::array();
    for (const json& counter : port->spec.value("xgmacStats", json::array())) PutLe(bytes, winplat::JsonUnsigned(counter), 8);
    while (bytes.size() < kXgmacBytes) bytes.push_back(0);
    uint64_t room = Num(in, "DataLength", 0);
    // A zero, null or missing DataLength asks for the size: the answer carries the full length and
    // no data, and the caller repeats the call with a buffer of that size.
    if (room == 0) {
        out = {{"Status", kStatusMoreData}, {"XGMACDataLength", bytes.size()}, {"XGMACDataBuffer", json::array()}};
        return S_OK;
    }
    // A buffer that is too small still succeeds. The data is cut to fit, and the reported length
    // is that of the cut data: DataLength 100 returns 100 bytes.
    if (bytes.size() > room) bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(room), bytes.end());
    out = {{"Status", kStatusOk}, {"XGMACDataLength", bytes.size()}, {"XGMACDataBuffer", bytes}};
    return S_OK;
}

// The trace: In Pointer (u64), Base (u64), six enable registers (u16) in a 64-byte header, then
// 32-byte entries.
HRESULT GetExtFwTrace(const json& instance, const json& in, json& out) {
    const PortsPtr shared = Ports();
    const std::vector<Port>& ports = *shared;
    const Port* port = PortByName(ports, instance);
    if (!port) return WBEM_E_NOT_FOUND;
    if (Num(in, "CommandCode", 0) != 3) {
        out = {{"Status", kStatusBadArgument}, {"DataSize", 0}, {"DataBuffer", json::array()}};
        return S_OK;
    }
    json trace = port->spec.value("fceTrace", json::object());
    // The cap keeps header and entries within kTraceMax. The default of 4 entries gives 64 + 4 *
    // 32 = 192 bytes.
    uint64_t lines = std::min<uint64_t>(Num(trace, "lines", 4), (kTraceMax - 64) / 32);
    uint64_t base = Num(trace, "base", 0x1F000000);
    json bytes = json::array();
    // Defaults to the address just past the last entry: with the default base and 4 entries,
    // 0x1F000000 + 128 = 0x1F000080.
    PutLe(bytes, Num(trace, "inPointer", base + 32 * lines), 8);
    PutLe(bytes, base, 8);
    json enable = trace.value("enable", json::array({1, 0, 0, 0, 0, 0}));
    // Always writes six registers, zero where the array is shorter, so the fields take 28 bytes;
    // the padding after them brings the header to 64, where the entries must start.
    for (size_t i = 0; i < 6; ++i) PutLe(bytes, i < enable.size() ? winplat::JsonUnsigned(enable[i]) : 0, 2);
    while (bytes.size() < 64) bytes.push_back(0);
    for (uint64_t line = 0; line < lines; ++line)
        for (uint32_t w = 0; w < 8; ++w) PutLe(bytes, 0xFCE00000u | static_cast<uint32_t>(line * 8 + w), 4);
    // "dataSize" cuts the data short of whole entries.
    if (uint64_t size = Num(trace, "dataSize", bytes.size()); size < bytes.size())
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(size), bytes.end());
    // DataSize is taken after the cut, so it matches the buffer's actual length.
    out = {{"Status", kStatusOk}, {"DataSize", bytes.size()}, {"DataBuffer", bytes}};
    return S_OK;
}

// A token that changes with each whole second of the machine's clock.
std::shared_ptr<const void> ClockSecond() {
    static std::mutex mutex;
    static std::shared_ptr<const uint64_t> last;
    const auto second = static_cast<uint64_t>(vnsim::ElapsedSeconds());
    std::lock_guard lock(mutex);
    // Calls within the same second share one pointer, and a new second gets a new one, so the
    // clock-driven classes count as unchanged between two reads in one second.
    if (!last || *last != second) last = std::make_shared<const uint64_t>(second);
    return last;
}

}  // namespace

// Builds the class definitions and ties each to the functions that produce its instances and run
// its methods. The instance functions run later, at query time, and read the ports and the store
// afresh, whereas the wmiDriver settings are read once, here.
void RegisterDriverClasses(Catalog& catalog) {
    const std::string ns = kNamespace;
    catalog.addNamespace(ns);
    const json& driver = winplat::CurrentMachine().section("wmiDriver");
    std::string key = kPortKey;
    // The instances follow the ports' state and the stored virtual ports.
    StateFn state = [] { return StateToken{vnsim::ControlState(), Store().snapshot()}; };
    // The attribute classes carry the virtual ports' traffic, so they follow the clock too.
    StateFn clocked = [] { return StateToken{vnsim::ControlState(), Store().snapshot(), ClockSecond()}; };
    auto addWith = [&](const StateFn& follows, std::string name, std::string props, InstancesFn fn,
                       std::vector<MethodDef> methods = {}, std::map<std::string, MethodFn> handlers = {}) {
        // The members of a braced list are evaluated from left to right, so fn is tested before it
        // is moved from. Swapping the two would report every class as having no instance function.
        catalog.add({MakeClass(ns, std::move(name), props, std::move(methods)), static_cast<bool>(fn), std::move(fn),
                     std::move(handlers), follows});
    };
    auto add = [&](std::string name, std::string props, InstancesFn fn, std::vector<MethodDef> methods = {},
                   std::map<std::string, MethodFn> handlers = {}) {
        addWith(state, std::move(name), std::move(props), std::move(fn), std::move(methods), std::move(handlers));
    };
    // This class and the next two have no instance function: they only describe the objects
    // embedded in the VirtualPorts arrays of the attribute classes.
    add("VN_VirtualPortAttributes", kVnVirtualPort, nullptr);
    add("VN_VirtualPortAttributesV2", std::string(kVnVirtualPort) + ", " + kFcoeFields, nullptr);
    add("MSFC_VirtualFibrePortAttributes", kMsfcVirtualPort, nullptr);
    addWith(clocked, "VN_FibrePortNPIVAttributes", key + ", " + kVnAttributes,
        [](const ClassDef&) { return PerVnPort([](const Port& p) { return VnAttributes(p, false); }); });
    addWith(clocked, "VN_FibrePortNPIVAttributesV2", key + ", " + kVnAttributesV2,
        [](const ClassDef&) { return PerVnPort([](const Port& p) { return VnAttributes(p, true); }); });
    add("MSFC_FibrePortNPIVAttributes", key + ", " + kMsfcAttributes,
        [](const ClassDef&) { return PerPort(MsfcAttributes); });
    auto keys = [](const ClassDef&) { return PerPort(PortKey); };
    auto vnKeys = [](const ClassDef&) { return PerVnPort(PortKey); };
    // The handlers are keyed by the method names in lower case, so renaming a method means
    // changing both its definition and its key.
    add("VN_FibrePortNPIVMethods", key, vnKeys,
        {Method("VNGetVFIDBitMap", "", "Status uint32, VFIDBitmap uint8[]"),
         Method("VNGetXGMACStatistics", "DataLength uint32",
                "Status uint32, XGMACDataLength uint32, XGMACDataBuffer uint8[]")},
        {{"vngetvfidbitmap", GetVfidBitmap}, {"vngetxgmacstatistics", GetXgmacStatistics}});
    // Uses the keys of all ports, so virtual ports can also be created and removed on ports that
    // the VN_ classes leave out.
    add("MSFC_FibrePortNPIVMethods", key, keys,
        {Method("CreateVirtualPort", "WWPN uint8[], WWNN uint8[], Tag uint8[], VirtualName uint16[]", "Status uint32"),
         Method("RemoveVirtualPort", "WWPN uint8[]", "Status uint32")},
        {{"createvirtualport", CreateVirtualPort}, {"removevirtualport", RemoveVirtualPort}});

    std::string lunClass = driver.value("lunMappingClass", std::string("MSFC_NPIVLUNMappingInformation"));
    for (const char* name : {"MSFC_NPIVLUNMappingInformation", "MSFC_NPIVLUNMappingInformationEx"}) {
        bool served = IEquals(lunClass, name);
        // Both classes are registered, but only the one named in the settings returns mappings;
        // the other exists and is empty. The flag is captured by value because it ends with each
        // pass of the loop.
        add(name, kLunMapping, [served](const ClassDef&) { return served ? LunMappings() : std::vector<json>(); });
    }
    json internal = driver.contains("internalMethodsClass") ? driver["internalMethodsClass"]
                                                            : json("VantorFC_InternalMethods");
    // With the setting missing, the default name applies. An explicit null is not a string, so no
    // class is added.
    if (internal.is_string())
        add(internal.get<std::string>(), key, vnKeys,
            {Method("VNGetExtFwTrace", "CommandCode uint16", "Status uint32, DataSize uint32, DataBuffer uint8[]")},
            {{"vngetextfwtrace", GetExtFwTrace}});
}

}  // namespace detail

nlohmann::json VirtualPorts(std::string_view physicalWwpn) {
    using namespace detail;
    // Throws invalid_argument both for text that is not a world-wide name and, at the end, for a
    // name no physical port has, so an empty result means only that the port has no virtual ports.
    Wwn wanted = ParseWwn(json(std::string(physicalWwpn)));
    const auto ports = Ports();
    for (const Port& p : *ports) {
        if (p.wwpn != wanted) continue;
        json list = Store().list(p);
        for (json& v : list) {
            // The decoded name and the tag flag are added to a copy of the list, for the caller
            // only; they never reach the stored form.
            v["name"] = NameText(v["virtualName"]);
            v["qosTag"] = HasQoSTag(v["virtualName"]);
        }
        return list;
    }
    throw std::invalid_argument("no physical port with WWPN " + std::string(physicalWwpn));
}

}  // namespace wbemsim
