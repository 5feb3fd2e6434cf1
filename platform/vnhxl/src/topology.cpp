// The machine file's adapters and ports, with the model defaults filled in.
#include <cstdio>
#include <stdexcept>

#include "records.hpp"
#include "sim.hpp"

namespace vnsim {
namespace {

using winplat::JsonUnsigned;

std::string Str(const json& obj, const char* key, const std::string& fallback) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : fallback;
}

uint64_t Num(const json& obj, const char* key, uint64_t fallback) {
    auto it = obj.find(key);
    return it == obj.end() ? fallback : JsonUnsigned(*it, fallback);
}

std::array<uint8_t, 6> ParseMac(const std::string& text) {
    std::array<uint8_t, 6> mac{};
    unsigned b[6];
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) == 6)
        for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(b[i]);
    return mac;
}

// What each port sees, and where it is attached to the fabric.
void AttachSans(const json& machine, Topology& topo) {
    std::vector<json> specs;
    std::vector<uint32_t> ids;
    for (const auto& p : topo.ports) {
        specs.push_back(p.spec);
        ids.push_back(p.portId);
    }
    auto sans = BuildSans(machine, specs, ids, topo.fabric);
    for (size_t i = 0; i < topo.ports.size(); ++i) {
        PortSpec& p = topo.ports[i];
        p.san = std::move(sans[i]);
        const SwitchSpec* sw = topo.fabric.byPortId(p.portId);
        if (!sw) continue;
        p.inFabric = true;
        p.principalName = topo.fabric.principal()->wwn;
        p.fabricPortName = p.spec.contains("fabricPort") ? ParseWwn(p.spec["fabricPort"].get<std::string>())
                                                         : FabricPortName(*sw, p.portId);
    }
}

// "bfs": "san", "nvram" (the default: the NVRAM boot settings decide) or a status number.
uint32_t ParseBootFromSan(const json& port) {
    auto it = port.find("bfs");
    if (it == port.end()) return HX_STATUS_BFS_NVRAM_DECIDES;
    if (it->is_string() && it->get<std::string>() == "san") return HX_STATUS_WRITTEN_NO_RESET;
    if (it->is_string() && it->get<std::string>() == "nvram") return HX_STATUS_BFS_NVRAM_DECIDES;
    if (it->is_number_unsigned() && it->get<uint64_t>() <= 0xFFFFFFFFu) return static_cast<uint32_t>(it->get<uint64_t>());
    throw std::invalid_argument("bfs: \"san\", \"nvram\" or a status number");
}

void CheckReloadNeedsReboot(const json& port) {
    auto it = port.find("reloadNeedsReboot");
    if (it != port.end() && !it->is_boolean()) throw std::invalid_argument("reloadNeedsReboot: true or false");
}

DefaultNvramSpec ParseDefaultNvram(const json& adapter) {
    DefaultNvramSpec spec;
    auto it = adapter.find("defaultNvram");
    if (it == adapter.end()) return spec;
    if (!it->is_object()) throw std::invalid_argument("defaultNvram: an object is expected");
    for (auto& [key, value] : it->items()) {
        if (key == "marker") {
            static constexpr std::pair<const char*, DefaultNvramSpec::Marker> kMarkers[] = {
                {"bios", DefaultNvramSpec::Marker::InBios},
                {"none", DefaultNvramSpec::Marker::None},
                {"start", DefaultNvramSpec::Marker::AtStart},
                {"end", DefaultNvramSpec::Marker::NearEnd}};
            bool known = false;
            for (const auto& [name, marker] : kMarkers)
                if (value.is_string() && value.get<std::string>() == name) {
                    spec.marker = marker;
                    known = true;
                }
            if (!known) throw std::invalid_argument("defaultNvram.marker: \"bios\", \"none\", \"start\" or \"end\"");
        } else if (key == "ssvid" || key == "ssdid") {
            const uint64_t id = JsonUnsigned(value, 0x10000);
            if (id > 0xFFFF) throw std::invalid_argument("defaultNvram." + key + ": a 16-bit ID is expected");
            (key == "ssvid" ? spec.ssvid : spec.ssdid) = static_cast<uint16_t>(id);
        } else if (key == "checksum") {
            if (!value.is_string() || (value != "valid" && value != "bad"))
                throw std::invalid_argument("defaultNvram.checksum: \"valid\" or \"bad\"");
            spec.badChecksum = value == "bad";
        } else {
            throw std::invalid_argument("defaultNvram." + key + ": not a known field");
        }
    }
    return spec;
}

}  // namespace

std::array<uint8_t, 8> ParseWwn(const std::string& text) {
    std::array<uint8_t, 8> w{};
    unsigned b[8];
    int n = std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3],
                        &b[4], &b[5], &b[6], &b[7]);
    if (n != 8)
        n = std::sscanf(text.c_str(), "%2x%2x%2x%2x%2x%2x%2x%2x", &b[0], &b[1], &b[2], &b[3], &b[4],
                        &b[5], &b[6], &b[7]);
    if (n != 8) throw std::invalid_argument("not a world-wide name: " + text);
    for (int i = 0; i < 8; ++i) w[i] = static_cast<uint8_t>(b[i]);
    return w;
}

Topology BuildTopology(const json& machine) {
    Topology topo;
    auto it = machine.find("adapters");
    if (it == machine.end() || !it->is_array()) return topo;
    for (const json& a : *it) {
        AdapterSpec ad;
        ad.spec = a;
        ad.deviceId = static_cast<uint16_t>(Num(a, "deviceId", 0));
        ad.model = &ModelFor(ad.deviceId);
        ad.vendorId = static_cast<uint16_t>(Num(a, "vendorId", 0xF72A));
        ad.ssvid = static_cast<uint16_t>(Num(a, "ssvid", 0xF72A));
        ad.ssdid = static_cast<uint16_t>(Num(a, "ssdid", 0x0001));
        ad.chipRevision = static_cast<uint16_t>(Num(a, "chipRevision", 1));
        ad.pciBus = static_cast<uint16_t>(Num(a, "pciBus", 2 + topo.adapters.size() * 16));
        ad.pciDevice = static_cast<uint8_t>(Num(a, "pciDevice", 0) & 0x0F);
        ad.serialNumber = static_cast<uint32_t>(Num(a, "serialNumber", 10000 + topo.adapters.size()) & 0x1FFFFF);
        char serial[32];
        std::snprintf(serial, sizeof serial, "VNS%07u", ad.serialNumber);
        ad.serialText = Str(a, "serialText", serial);
        ad.modelName = Str(a, "model", ad.model->model);
        ad.description = Str(a, "description", std::string("Vantor ") + ad.model->family + " adapter");
        ad.manufacturer = Str(a, "manufacturer", "Vantor Corporation");
        ad.firmware = Str(a, "firmware", "9.10.00 (d0d5)");
        ad.driver = Str(a, "driver", "9.4.6.20");
        ad.optionRom = Str(a, "optionRom", "3.60");
        ad.efi = Str(a, "efi", "7.00");
        ad.fcode = Str(a, "fcode", "4.00");
        {
            unsigned x = 0, y = 0, z = 0;
            std::sscanf(ad.firmware.c_str(), "%u.%u.%u", &x, &y, &z);
            char text[32];
            std::snprintf(text, sizeof text, "%u.%02u.%02u", x, y, z);
            ad.flashFirmware = Str(a, "flashFirmware", text);
        }
        ad.mac = ParseMac(Str(a, "mac", "00:0e:1e:00:00:00"));
        size_t adapterIndex = topo.adapters.size();
        try {
            ad.defaultNvram = ParseDefaultNvram(a);
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument("adapters[" + std::to_string(adapterIndex) + "]." + e.what());
        }

        json ports = a.value("ports", json::array());
        if (ports.empty())
            for (unsigned i = 0; i < ad.model->ports; ++i) ports.push_back(json::object());
        for (size_t pi = 0; pi < ports.size(); ++pi) {
            const json& p = ports[pi];
            PortSpec port;
            port.spec = p;
            port.instance = static_cast<uint32_t>(topo.ports.size());
            port.adapter = adapterIndex;
            port.index = pi;
            // Names by default: the maker's prefix, the serial number, the port.
            std::array<uint8_t, 8> base = {0x21, 0x00, 0x00, 0x24, 0xFF,
                                           static_cast<uint8_t>(ad.serialNumber >> 16),
                                           static_cast<uint8_t>(ad.serialNumber >> 8),
                                           static_cast<uint8_t>(ad.serialNumber + pi)};
            port.wwpn = p.contains("wwpn") ? ParseWwn(p["wwpn"].get<std::string>()) : base;
            if (p.contains("wwnn")) {
                port.wwnn = ParseWwn(p["wwnn"].get<std::string>());
            } else {
                port.wwnn = port.wwpn;
                port.wwnn[0] = 0x20;
            }
            port.portId = static_cast<uint32_t>(
                Num(p, "portId", (uint32_t(pi + 1) << 16) | (uint32_t(adapterIndex + 1) << 8)));
            port.pciFunction = static_cast<uint8_t>(Num(p, "pciFunction", pi) & 7);
            port.interfaceType = static_cast<uint16_t>(Num(p, "interface", 1));
            port.absent = p.value("absent", false);
            if (auto m = p.find("maintenance"); m != p.end() && m->is_boolean()) port.maintenance = m->get<bool>();
            try {
                port.diag = ParseDiagSettings(p);
                port.bootFromSan = ParseBootFromSan(p);
                CheckReloadNeedsReboot(p);
            } catch (const std::invalid_argument& e) {
                throw std::invalid_argument("adapters[" + std::to_string(adapterIndex) + "].ports[" + std::to_string(pi) +
                                            "]." + e.what());
            }
            port.data = ParsePortData(a, p, {ad.model, ad.deviceId, ad.ssvid, ad.ssdid, port.instance, port.wwpn});
            ad.ports.push_back(port.instance);
            topo.ports.push_back(std::move(port));
        }
        ad.driverBase = DriverBase(ad);
        ad.lockdown = ParseLockdownState(a);
        ad.boardTemperature = ParseBoardTemperature(a);
        topo.adapters.push_back(std::move(ad));
    }
    AttachSans(machine, topo);
    return topo;
}

}  // namespace vnsim
