// The control interface of tests and tools.
#include <cstdio>
#include <cstring>

#include "flash.hpp"
#include "records.hpp"
#include "scsi.hpp"
#include "sim.hpp"

namespace vnsim {

// Gives tests and tools a way to steer the simulator and look into it. The setters check their
// input first and then edit the shared control state inside one update call, while the readers
// build plain structs or JSON from the topology, the overrides and the flash. Call counters kept
// beside a script are dropped when that script is replaced, so it plays from its first step. Bad
// arguments mostly surface as std::invalid_argument, but some lookups answer with a status,
// nullopt or an empty list.
std::vector<JournalEntry> Journal() { return Sim().journal(); }

// Keeps the journal's order and its repeats, so a test can compare call sequences. An empty prefix
// matches each entry; "HXSend" matches "HXSendSCMMgmt".
std::vector<std::string> JournalFunctions(std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& e : Sim().journal())
        if (e.function.compare(0, prefix.size(), prefix) == 0) out.push_back(e.function);
    return out;
}

void ClearJournal() { Sim().clearJournal(); }

void AddFault(const json& rule) {
    if (!rule.is_object()) throw std::invalid_argument("a fault rule is an object");
    // A rule without a status counts as "failed". "corrupt" is not a status name, so it skips the
    // parser; the check runs before the update so that a bad rule is not stored.
    json status = rule.value("status", json("failed"));
    if (status != "corrupt") (void)ParseStatus(status);  // refuse unknown names now
    Sim().control().update([&](json& c) {
        c["faults"].push_back(rule);
        return true;
    });
}

void ClearFaults() {
    Sim().control().update([](json& c) {
        c["faults"] = json::array();
        return true;
    });
}

void QueueEvent(uint32_t instance, uint32_t type, std::array<uint32_t, 3> data) {
    Sim().control().update([&](json& c) {
        // The inner lists become an object with "type" and "data". The first event of an instance
        // creates its array, and later ones go behind it.
        c["events"][std::to_string(instance)].push_back({{"type", type}, {"data", data}});
        return true;
    });
}

// Merges into the port's entry instead of replacing it: {"maintenance": true, "disabled": null}
// sets the first field, removes the second and leaves others as they were.
void SetPort(uint32_t instance, const json& fields) {
    Sim().control().update([&](json& c) {
        json& p = c["ports"][std::to_string(instance)];
        // On first use the entry is null, and erasing a key from a null JSON value throws, so it
        // has to be an object before the loop.
        if (!p.is_object()) p = json::object();
        for (auto& [k, v] : fields.items()) {
            if (v.is_null()) p.erase(k);
            else p[k] = v;
        }
        if (fields.contains("dport") && c.contains("dportCalls"))
            c["dportCalls"].erase(std::to_string(instance));  // a new script counts from its start
        return true;
    });
}

// A null script removes the LUN's entry. The script and the port name are checked before the
// update, so a bad one leaves the control state unchanged.
void SetLunScript(uint32_t instance, const std::string& wwpn, uint16_t lun, const json& script) {
    if (!script.is_null()) ValidateScript(script);
    std::string key = LunKey(instance, ParseWwn(wwpn), lun);
    Sim().control().update([&](json& c) {
        if (script.is_null()) c["luns"].erase(key);
        else c["luns"][key] = script;
        // Drops the LUN's call counters, whichever way the script changed. The slash closes the
        // key, so counters of a longer key that starts with the same text survive.
        if (auto calls = c.find("scsiCalls"); calls != c.end())
            for (auto it = calls->begin(); it != calls->end();)
                it = it.key().rfind(key + "/", 0) == 0 ? calls->erase(it) : std::next(it);
        return true;
    });
}

// Replaces the whole test behaviour, unlike SetPort, and null removes it. FabricExchange lays it
// over the machine file's by top-level key, so a "reject" given here hides the file's entire
// "reject" object.
void SetFabric(const json& behaviour) {
    if (!behaviour.is_null() && !behaviour.is_object()) throw std::invalid_argument("fabric behaviour is an object");
    Sim().control().update([&](json& c) {
        if (behaviour.is_null()) c.erase("fabric");
        else c["fabric"] = behaviour;
        c.erase("fabricCalls");  // counted rejects start again
        return true;
    });
}

// A CT reject still returns HX_STATUS_SUCCESS, so callers must read the reply's code at bytes 8
// and 9. replyBytes is written only when the exchange ends in an accept or a reject; on other
// errors it keeps its old value.
uint32_t FabricRequest(uint32_t instance, const void* request, uint32_t requestSize, void* reply, uint32_t replySize,
                       uint32_t* replyBytes) {
    Simulator& sim = Sim();
    const PortSpec* port = sim.port(instance);
    if (!port || port->absent) return HX_STATUS_NO_SUCH_INSTANCE;
    return FabricExchange(sim, *port, request, requestSize, reply, replySize, replyBytes);
}

// Turning it off stores false and keeps the field; SetPort with null is what removes it.
void SetMaintenance(uint32_t instance, bool on) { SetPort(instance, {{"maintenance", on}}); }

void SetPortDisabled(uint32_t instance, bool disabled) { SetPort(instance, {{"disabled", disabled}}); }

namespace {

// Only an unknown instance throws. A port marked absent passes, so the flash functions accept it,
// unlike FabricRequest.
const PortSpec& PortOrThrow(Simulator& sim, uint32_t instance) {
    const PortSpec* port = sim.port(instance);
    if (!port) throw std::invalid_argument("no port instance " + std::to_string(instance));
    return *port;
}

const FlashRegionSpec& RegionOrThrow(const AdapterFlash& flash, uint32_t region) {
    const FlashRegionSpec* r = flash.layout().find(region);
    if (!r) {
        char text[64];
        std::snprintf(text, sizeof text, "the adapter's flash has no region 0x%x", region);
        throw std::invalid_argument(text);
    }
    return *r;
}

}  // namespace

std::vector<FlashRegionInfo> FlashLayout(uint32_t instance) {
    Simulator& sim = Sim();
    AdapterFlash flash = FlashOf(sim, PortOrThrow(sim, instance));
    std::vector<FlashRegionInfo> out;
    for (const auto& r : flash.layout().regions) out.push_back({r.code, r.size});
    return out;
}

std::vector<uint8_t> ReadFlashRegion(uint32_t instance, uint32_t region) {
    Simulator& sim = Sim();
    AdapterFlash flash = FlashOf(sim, PortOrThrow(sim, instance));
    return flash.read(RegionOrThrow(flash, region));
}

void WriteFlashRegion(uint32_t instance, uint32_t region, const std::vector<uint8_t>& data) {
    Simulator& sim = Sim();
    AdapterFlash flash = FlashOf(sim, PortOrThrow(sim, instance));
    const FlashRegionSpec& r = RegionOrThrow(flash, region);
    // Sizes from 1 to r.size pass: for a region of 4096 bytes, 4097 throws, and so does empty
    // data. The data goes in from offset 0 of the region.
    if (data.empty() || data.size() > r.size) {
        char text[96];
        std::snprintf(text, sizeof text, "%zu bytes do not fit region 0x%x of %u bytes", data.size(), region, r.size);
        throw std::invalid_argument(text);
    }
    flash.write(r, 0, data);
}

// Goes from device ID to model to NVRAM family to layout, so it needs no port with that ID in the
// topology.
NvramLayoutInfo NvramLayoutForDevice(uint16_t pciDeviceId) {
    const NvramLayout& l = LayoutFor(NvramFamilyFor(ModelFor(pciDeviceId)));
    NvramLayoutInfo info{l.name, l.size, {}};
    for (const auto& v : l.variables) info.variables.push_back({v.id, v.byte, v.bit, v.width, v.name, v.defaultValue});
    return info;
}

// Reads the control state and both NVRAM images of each port, absent ones included, and drops the
// results; the point is that the reads are made at all.
void CheckState() {
    Simulator& sim = Sim();
    (void)sim.control().read();
    for (const auto& p : sim.topology().ports)
        for (uint16_t option : {HX_NVRAM_CURRENT, HX_NVRAM_INITIAL}) (void)sim.nvram(p, option);
}

uint32_t InstanceCount() { return static_cast<uint32_t>(Sim().topology().ports.size()); }
double ElapsedSeconds() { return Sim().elapsedSeconds(); }

namespace {

// The overrides are fetched once and given to both FillDriver and FillPort, so the two records
// describe the same settings.
PortRecords RecordsOf(Simulator& sim, const PortSpec& p) {
    const AdapterSpec& ad = sim.adapterOf(p);
    json overrides = sim.portOverrides(p.instance);
    PortRecords r;
    r.instance = p.instance;
    r.adapterIndex = static_cast<uint32_t>(p.adapter);
    r.portIndex = static_cast<uint32_t>(p.index);
    r.absent = p.absent;
    r.serialText = ad.serialText;
    FillChip(ad, p, r.chip);
    FillDriver(ad, p, overrides, r.driver);
    FillNode(ad, p, r.node);
    FillPort(ad, p, overrides, r.port);
    return r;
}

}  // namespace

std::vector<PortRecords> ReadPortRecords() {
    Simulator& sim = Sim();
    // One scope spans the loop, so the records of all ports are built within it.
    Simulator::ControlScope control(sim);
    std::vector<PortRecords> out;
    for (const auto& p : sim.topology().ports) out.push_back(RecordsOf(sim, p));
    return out;
}

std::optional<PortRecords> ReadPortRecords(uint32_t instance) {
    Simulator& sim = Sim();
    const PortSpec* p = sim.port(instance);
    if (!p) return std::nullopt;
    Simulator::ControlScope control(sim);
    return RecordsOf(sim, *p);
}

// Uses the topology alone, with no overrides or control scope, so changes made through SetPort do
// not show here.
std::vector<PortIdentity> ReadPortIdentities() {
    Simulator& sim = Sim();
    std::vector<PortIdentity> out;
    out.reserve(sim.topology().ports.size());
    for (const auto& p : sim.topology().ports) {
        // The model as the node record's field holds it: cut to its room, up to any zero.
        const std::string& model = sim.adapterOf(p).modelName;
        PortIdentity id;
        id.instance = p.instance;
        id.absent = p.absent;
        // The minus one leaves room for the field's closing zero.
        id.model.assign(model.c_str(), strnlen(model.c_str(), sizeof HXLNodeProperty::Model - 1));
        id.wwnn = p.wwnn;
        id.wwpn = p.wwpn;
        out.push_back(std::move(id));
    }
    return out;
}

std::vector<DiscoveredPort> ReadDiscoveredPorts(uint32_t instance, bool withLuns) {
    Simulator& sim = Sim();
    std::vector<DiscoveredPort> out;
    const PortSpec* p = sim.port(instance);
    // State 1 is "online" in Inventory's table. An unknown, absent or offline port gives an empty
    // list, not an error.
    if (!p || p->absent || CurrentPort(sim, *p).PortState != 1) return out;
    // Both limits count: 3 discovered of 5 remotes lists the first 3, and a count of 5 with 3
    // remotes stops at 3.
    for (uint32_t i = 0; i < p->san.discoveredCount && i < p->san.remotes.size(); ++i) {
        const RemoteSpec& r = p->san.remotes[i];
        DiscoveredPort d;
        d.wwnn = r.wwnn;
        d.wwpn = r.wwpn;
        d.portId = r.portId;
        d.targetId = r.targetId;
        d.bus = r.bus;
        d.nvme = r.kind == RemoteKind::Nvme;
        d.online = r.online;
        d.vendor = r.vendor;
        d.product = r.product;
        if (withLuns && r.kind == RemoteKind::Fcp)
            r.forEachLun([&](const LunSpec& l) {
                DiscoveredLun lun;
                lun.lun = l.lun;
                // Peripheral addressing holds only LUNs below 256; others take the flat form with
                // 0x40 in the first byte. LUN 5 gives 00 05 or 40 05, and LUN 300 (0x12C) gives 41
                // 2C either way.
                bool peripheral = r.peripheralAddressing && l.lun < 256;
                lun.fcpLun[0] = static_cast<uint8_t>(peripheral ? 0 : 0x40 | (l.lun >> 8));
                lun.fcpLun[1] = static_cast<uint8_t>(l.lun);
                lun.designator = l.wwuln;
                d.luns.push_back(std::move(lun));
                return true;
            });
        out.push_back(std::move(d));
    }
    return out;
}

namespace {

// Adds up all remotes, without the discoveredCount limit that ReadDiscoveredPorts applies.
uint64_t SanLuns(const PortSan& san) {
    uint64_t n = 0;
    for (const auto& r : san.remotes) n += r.lunCount();
    return n;
}

}  // namespace

std::shared_ptr<const json> ControlState() { return Sim().controlState(); }

json Inventory() {
    Simulator& sim = Sim();
    Simulator::ControlScope control(sim);
    json out = json::array();
    auto wwn = [](const std::array<uint8_t, 8>& w) {
        // Eight pairs of digits and seven colons make 23 characters, plus the closing zero.
        char b[24];
        std::snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", w[0], w[1], w[2], w[3], w[4],
                      w[5], w[6], w[7]);
        return std::string(b);
    };
    for (const auto& ad : sim.topology().adapters) {
        json a = {{"model", ad.modelName},
                  {"family", ad.model->family},
                  {"chipType", ad.model->chipType},
                  {"deviceId", ad.deviceId},
                  {"serial", ad.serialText},
                  {"pciBus", ad.pciBus},
                  {"ports", json::array()}};
        for (uint32_t inst : ad.ports) {
            const PortSpec& p = *sim.port(inst);
            json overrides = sim.portOverrides(inst);
            HXLPortProperty prop;
            FillPort(ad, p, overrides, prop);
            HXLDriverProperty drv;
            FillDriver(ad, p, overrides, drv);
            static const char* states[] = {"unknown", "online", "loop down", "link down"};
            // The port ID joins three bytes, highest first: 01 02 03 gives 0x010203, or 66051.
            // speedGb is the model's maximum while speedCode comes from the port record, and a
            // state of 4 or more reads "unknown" instead of running past the table.
            a["ports"].push_back({{"instance", inst},
                                  {"wwpn", wwn(p.wwpn)},
                                  {"wwnn", wwn(p.wwnn)},
                                  {"portId", prop.PortId[0] << 16 | prop.PortId[1] << 8 | prop.PortId[2]},
                                  {"state", prop.PortState < 4 ? states[prop.PortState] : "unknown"},
                                  {"speedGb", ad.model->maxSpeedGb},
                                  {"speedCode", uint32_t{prop.PortSpeed}},
                                  {"maintenance", (drv.StatusFlags & 1) != 0},
                                  {"absent", p.absent},
                                  {"targets", prop.DiscoveredTargets},
                                  {"luns", SanLuns(p.san)},
                                  {"pciFunction", p.pciFunction}});
        }
        out.push_back(std::move(a));
    }
    return out;
}

}  // namespace vnsim
