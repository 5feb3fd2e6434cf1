// The transceiver, I2C devices and firmware dump of a port, from the machine file.
#include "port_data.hpp"

#include <cstdio>
#include <stdexcept>

#include "sim.hpp"

namespace vnsim {
namespace {

using winplat::JsonUnsigned;

constexpr uint16_t kMakerSsvid = 0xF72A;

const json& Object(const json& parent, const char* key, const std::string& where) {
    static const json kEmpty = json::object();
    auto it = parent.find(key);
    // true or false only says whether the device is there (Present); its settings are the defaults.
    if (it == parent.end() || it->is_null() || it->is_boolean()) return kEmpty;
    if (!it->is_object()) throw std::invalid_argument(where + "." + key + " is not an object");
    return *it;
}

std::string Text(const json& obj, const char* key, const std::string& fallback, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (!it->is_string()) throw std::invalid_argument(where + "." + key + " is not a text");
    return it->get<std::string>();
}

double Number(const json& obj, const char* key, double fallback, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (!it->is_number()) throw std::invalid_argument(where + "." + key + " is not a number");
    return it->get<double>();
}

uint64_t Unsigned(const json& obj, const char* key, uint64_t fallback, uint64_t max, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    uint64_t v = 0;
    try {
        v = JsonUnsigned(*it);
    } catch (const std::exception&) {
        throw std::invalid_argument(where + "." + key + " is not a number");
    }
    if (v > max) throw std::invalid_argument(where + "." + key + " is out of range");
    return v;
}

bool Present(const json& parent, const char* key, bool fallback, const std::string& where) {
    auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) return fallback;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_object()) return true;
    throw std::invalid_argument(where + "." + key + " is neither an object nor true/false");
}

template <size_t N>
std::array<uint8_t, N> ByteList(const json& obj, const char* key, std::array<uint8_t, N> fallback,
                                const std::string& where) {
    static const char* const kCounts[] = {"", "one byte", "two bytes", "three bytes"};
    static_assert(N < 4);
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (!it->is_array() || it->size() != N) throw std::invalid_argument(where + "." + key + " is not " + kCounts[N]);
    std::array<uint8_t, N> out{};
    for (size_t i = 0; i < N; ++i) {
        uint64_t v = (*it)[i].is_number_unsigned() ? (*it)[i].get<uint64_t>() : 256;
        if (v > 255) throw std::invalid_argument(where + "." + key + " is not " + kCounts[N]);
        out[i] = static_cast<uint8_t>(v);
    }
    return out;
}

std::array<uint8_t, 2> Pair(const json& obj, const char* key, std::array<uint8_t, 2> fallback, const std::string& where) {
    return ByteList<2>(obj, key, fallback, where);
}

std::array<uint8_t, 16> Uuid(const std::string& text, const std::string& where) {
    std::array<uint8_t, 16> out{};
    std::string hex;
    for (char c : text)
        if (c != '-') hex.push_back(c);
    if (hex.size() != 32 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw std::invalid_argument(where + ".uuid is not 32 hexadecimal digits");
    for (size_t i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

SfpSpec ParseSfp(const json& port, const AdapterIdentity& id, const std::string& where) {
    SfpSpec s;
    s.present = Present(port, "sfp", true, where);
    const json& o = Object(port, "sfp", where);
    const std::string at = where + ".sfp";
    const uint32_t gb = id.model->maxSpeedGb;
    char part[17], serial[17];
    std::snprintf(part, sizeof part, "VNSFP-%uG-SW", gb);
    std::snprintf(serial, sizeof serial, "VS%02X%02X%02X%02X%02X", id.wwpn[3], id.wwpn[4], id.wwpn[5], id.wwpn[6],
                  id.wwpn[7]);
    // The 64 Gb adapters ship with the module whose firmware the library can update.
    const bool updatable = gb >= 64;
    s.vendor = Text(o, "vendor", updatable ? "WTD OPTICS" : "VANTOR", at);
    s.partNumber = Text(o, "partNumber", updatable ? "PVNL368-938-C-VT" : part, at);
    s.serialNumber = Text(o, "serialNumber", serial, at);
    s.revision = Text(o, "revision", "A", at);
    s.dateCode = Text(o, "dateCode", "230415", at);
    s.temperature = Number(o, "temperature", 34.5, at);
    s.vcc = Number(o, "vcc", 3.3, at);
    s.txBiasMa = Number(o, "txBias", 7.5, at);
    s.txPowerMw = Number(o, "txPower", 0.62, at);
    s.rxPowerMw = Number(o, "rxPower", 0.48, at);
    s.wavelength = static_cast<uint16_t>(Unsigned(o, "wavelength", 850, 0xFFFF, at));
    s.nominalRate = static_cast<uint8_t>(Unsigned(o, "nominalRate", std::min<uint32_t>(gb * 1000 / 100 / 10 * 10, 255), 255, at));
    s.firmwareVersion = ByteList<2>(o, "firmwareVersion", {0x01, 0x04}, at);
    s.mcuVersion = ByteList<2>(o, "mcuVersion", {0x02, 0x10}, at);
    s.dspVersion = ByteList<3>(o, "dspVersion", {0x03, 0x01, 0x0a}, at);
    s.identifier = static_cast<uint8_t>(Unsigned(o, "identifier", 3, 255, at));
    // The three speeds the module runs (SFF-8472 byte 10): 3200/1600/800, 1600/800/400, ... MB/s.
    const uint8_t speeds = gb >= 32 ? 0x68 : gb >= 16 ? 0x70 : gb >= 8 ? 0x54 : 0x15;
    s.fcSpeed = static_cast<uint8_t>(Unsigned(o, "fcSpeed", speeds, 255, at));
    if (auto it = o.find("makerBranded"); it != o.end()) {
        if (!it->is_boolean()) throw std::invalid_argument(at + ".makerBranded is not true/false");
        s.makerBranded = it->get<bool>();
    }
    if (auto it = o.find("thresholds"); it != o.end()) {
        if (!it->is_object()) throw std::invalid_argument(at + ".thresholds is not an object");
        static const char* const kNames[5] = {"temperature", "vcc", "txBias", "txPower", "rxPower"};
        for (const auto& [name, value] : it->items()) {
            size_t row = 0;
            while (row < 5 && name != kNames[row]) ++row;
            if (row == 5) throw std::invalid_argument(at + ".thresholds." + name + " is no quantity of the transceiver");
            if (!value.is_array() || value.size() != 4)
                throw std::invalid_argument(at + ".thresholds." + name + " is not four numbers");
            for (size_t i = 0; i < 4; ++i) {
                if (!value[i].is_number()) throw std::invalid_argument(at + ".thresholds." + name + " is not four numbers");
                s.thresholds[row][i] = value[i].get<double>();
            }
        }
    }
    return s;
}

I2cVpdSpec ParseI2cVpd(const json& adapter, const AdapterIdentity& id, const std::string& where) {
    // Boards that carry one: the 8 Gb blade edition, and the 16 Gb edition of subsystem 0x0240.
    const bool board = id.ssvid == kMakerSsvid && (id.ssdid == 0x0175 || (id.deviceId == 0xC766 && id.ssdid == 0x0240));
    I2cVpdSpec v;
    v.present = Present(adapter, "i2cVpd", board, where);
    const json& o = Object(adapter, "i2cVpd", where);
    v.multiBootVersion = Text(o, "multiBootVersion", "MBI 12.08.04", where + ".i2cVpd");
    if (v.multiBootVersion.size() > 36) throw std::invalid_argument(where + ".i2cVpd.multiBootVersion is over 36 characters");
    v.uuid = Uuid(Text(o, "uuid", "4a5b6c7d8e9f40a1b2c3d4e5f6071829", where + ".i2cVpd"), where + ".i2cVpd");
    return v;
}

EdcSpec ParseEdc(const json& adapter, const AdapterIdentity& id, const std::string& where) {
    EdcSpec e;
    e.present = Present(adapter, "edc", id.ssvid == kMakerSsvid && id.ssdid == 0x0176, where);
    const json& o = Object(adapter, "edc", where);
    const std::string at = where + ".edc";
    e.version = Pair(o, "version", {0x02, 0x11}, at);
    e.firmware = Pair(o, "firmware", {0x01, 0x07}, at);
    e.notReadyReads = static_cast<uint32_t>(Unsigned(o, "notReadyReads", 0, 0xFFFF, at));
    e.errorCount = static_cast<uint16_t>(Unsigned(o, "errorCount", 0, 0xFFFF, at));
    return e;
}

DumpSpec ParseDump(const json& port, const AdapterIdentity& id, const std::string& where) {
    DumpSpec d;
    d.toFile = DumpsToFile(*id.model);
    d.size = d.toFile ? 16384 : 4096;
    auto it = port.find("dump");
    if (it == port.end() || it->is_null()) return d;
    const std::string at = where + ".dump";
    if (it->is_string()) {
        const std::string s = it->get<std::string>();
        if (s == "none") d.status = HX_STATUS_NO_DUMP;
        else if (s == "disabled") d.status = HX_STATUS_DUMP_DISABLED;
        else if (s == "taken") d.status = HX_STATUS_DUMP_TAKEN;
        else if (s != "available") throw std::invalid_argument(at + " is not none, disabled, taken or available");
        return d;
    }
    if (!it->is_object()) throw std::invalid_argument(at + " is neither a text nor an object");
    if (auto st = it->find("status"); st != it->end()) {
        try {
            d.status = ParseStatus(*st);
        } catch (const std::exception&) {
            throw std::invalid_argument(at + ".status is not a status");
        }
    }
    d.size = static_cast<uint32_t>(Unsigned(*it, "size", d.size, 64u << 20, at));
    if (d.size == 0) throw std::invalid_argument(at + ".size is 0");
    return d;
}

}  // namespace

PortData ParsePortData(const json& adapter, const json& port, const AdapterIdentity& id) {
    const std::string where = "port " + std::to_string(id.instance);
    PortData data;
    data.sfp = ParseSfp(port, id, where);
    data.i2cVpd = ParseI2cVpd(adapter, id, where);
    data.edc = ParseEdc(adapter, id, where);
    data.dump = ParseDump(port, id, where);
    return data;
}

}  // namespace vnsim
