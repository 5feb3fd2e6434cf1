// The machine file's SAN: shared storage zoned to ports, each port's own targets and generators,
// and the fabric's switches.
#include "san.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "sim.hpp"

namespace vnsim {
namespace {

using winplat::JsonUnsigned;

// A missing key takes the fallback here, and a present value goes through JsonUnsigned with the
// same fallback, so a caller states its default once.
uint64_t Num(const json& obj, const char* key, uint64_t fallback) {
    auto it = obj.find(key);
    return it == obj.end() ? fallback : JsonUnsigned(*it, fallback);
}

// A value that is not a string falls back without an error. Keys that must not be ignored when
// malformed, such as wwpn, are read with get<std::string>() instead, which throws.
std::string Str(const json& obj, const char* key, const std::string& fallback) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Colons, dashes and spaces are dropped before pairing, so "60:01-4F" gives the three bytes 60 01
// 4F. The digit limit of 128 caps the result at 64 bytes, and text without digits gives an empty
// vector.
std::vector<uint8_t> HexBytes(const std::string& text, const std::string& what) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text)
        if (c != ':' && c != '-' && c != ' ') digits += c;
    if (digits.size() % 2 || digits.size() > 128) throw std::invalid_argument("bad hex bytes for " + what + ": " + text);
    for (size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        std::string pair = digits.substr(i, 2);
        unsigned long v = std::strtoul(pair.c_str(), &end, 16);
        // strtoul leaves end at the first character it can't use, so a pair like "6G" stops at the
        // G and is refused instead of being read as 6.
        if (*end) throw std::invalid_argument("bad hex bytes for " + what + ": " + text);
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// The index fills bytes 4 and 5, so defaults stay distinct for 65536 entries under one tag. Tag
// 0xE0, index 258 and last 1 give 50 01 4F E0 01 02 00 01. ParseRemote passes last 1 for the port
// name and 0 for the node name.
Wwn NamedWwn(uint8_t tag, uint32_t index, uint8_t last) {
    return {0x50, 0x01, 0x4F, tag, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index), 0x00, last};
}

std::string Hex4(uint32_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}

// NAA 6 designator: the maker's OUI, the target's node name and the LUN, so every path of one
// array shows one name per LUN.
std::vector<uint8_t> DefaultWwuln(const RemoteSpec& t, uint16_t lun) {
    // The 4 + 8 + 4 bytes make 16, a length that Inquiry announces as an NAA designator. With a
    // length other than 8 or 16 it would send type 0.
    std::vector<uint8_t> d = {0x60, 0x01, 0x4F, 0xE0};
    d.insert(d.end(), t.wwnn.begin(), t.wwnn.end());
    d.insert(d.end(), {0x00, 0x00, static_cast<uint8_t>(lun >> 8), static_cast<uint8_t>(lun)});
    return d;
}

// The steps are checked while the machine file loads, so a bad one stops the load and not a later
// command. The shared pointer keeps copies cheap, since findLun returns each LUN by value.
std::shared_ptr<const json> Script(const json& obj) {
    auto it = obj.find("script");
    if (it == obj.end() || it->is_null()) return nullptr;
    ValidateScript(*it);
    return std::make_shared<const json>(*it);
}

// Null entries are dropped, and an object left with nothing becomes a null pointer, so users test
// the pointer and not the content.
std::shared_ptr<const json> Counters(const json& obj) {
    json counters = json::object();
    for (const char* key : {"statistics", "statisticsSteps", "scmStatistics"})
        if (auto it = obj.find(key); it != obj.end() && !it->is_null()) counters[key] = *it;
    return counters.empty() ? nullptr : std::make_shared<const json>(std::move(counters));
}

// Needs the target's serial and node name already set. With a template of 2097152 blocks and a
// step of 1000, LUN 3 gets 2100152 blocks. Namespace IDs start at 1, hence n + 1. The template
// carries no script, so these LUNs take their steps from the target.
LunSpec GeneratedLun(const RemoteSpec& t, uint16_t n) {
    LunSpec l = t.lunTemplate;
    l.lun = n;
    l.nsid = t.kind == RemoteKind::Nvme ? n + 1u : 0u;
    l.blocks = t.lunTemplate.blocks + n * t.blocksStep;
    l.serial = t.serial + "-" + Hex4(n);
    l.wwuln = DefaultWwuln(t, n);
    return l;
}

// The target's names and serial must be final before this runs, because the default serial and
// designator are built from them.
LunSpec ParseLun(const json& j, const RemoteSpec& t, bool nvme) {
    LunSpec l;
    if (nvme) {
        l.nsid = static_cast<uint32_t>(Num(j, "nsid", 1));
        if (l.nsid == 0) throw std::invalid_argument("namespace ID 0 of " + WwnHex(t.wwpn));
        // Namespace 1 becomes LUN 0 by default, the same pairing GeneratedLun uses, so explicit
        // and generated namespaces line up and can replace one another.
        l.lun = static_cast<uint16_t>(Num(j, "lun", l.nsid - 1));
    } else {
        l.lun = static_cast<uint16_t>(Num(j, "lun", 0));
    }
    // A LUN number must fit in 14 bits: ReportLuns ORs the addressing method into the top two bits
    // of the first byte, and a larger number would run into them.
    if (l.lun >= 0x4000) throw std::invalid_argument("LUN number above 16383 in " + WwnHex(t.wwpn));
    l.blocks = Num(j, "blocks", 2097152);
    l.blockSize = static_cast<uint32_t>(Num(j, "blockSize", 512));
    l.peripheral = static_cast<uint8_t>(Num(j, "peripheral", 0));
    l.foData = static_cast<uint8_t>(Num(j, "foData", 1));
    l.serial = Str(j, "serial", t.serial + "-" + Hex4(l.lun));
    if (l.serial.size() > 255) throw std::invalid_argument("serial number too long in " + WwnHex(t.wwpn));
    std::string key = nvme ? "nguid" : "wwuln";
    l.wwuln = j.contains(key) ? HexBytes(j[key].get<std::string>(), key) : DefaultWwuln(t, l.lun);
    l.script = Script(j);
    return l;
}

// The struct's own initial values serve as fallbacks, so an object overrides just the members it
// names. A value that is not an object, such as true, yields the plain defaults.
SecuritySpec ParseSecurity(const json& j) {
    SecuritySpec s;
    if (!j.is_object()) return s;
    s.type = static_cast<uint8_t>(Num(j, "type", s.type));
    s.state = static_cast<uint8_t>(Num(j, "state", s.state));
    s.auth = static_cast<uint8_t>(Num(j, "auth", s.auth));
    s.version = static_cast<uint8_t>(Num(j, "version", s.version));
    // A short list leaves the rest at their defaults: [2] gives 2, 0, 0. Entries past the third
    // are ignored.
    if (auto it = j.find("versionTriple"); it != j.end() && it->is_array())
        for (size_t i = 0; i < 3 && i < it->size(); ++i) s.versionTriple[i] = static_cast<uint8_t>(JsonUnsigned((*it)[i]));
    s.remoteAuth = static_cast<uint32_t>(Num(j, "remoteAuth", s.remoteAuth));
    s.failures = static_cast<uint32_t>(Num(j, "failures", s.failures));
    s.successes = static_cast<uint32_t>(Num(j, "successes", s.successes));
    return s;
}

RemoteScmSpec ParseScm(const json& j) {
    RemoteScmSpec s;
    if (!j.is_object()) return s;
    s.eventFlags = static_cast<uint16_t>(Num(j, "eventFlags", 0));
    s.linkIntegrityEventType = static_cast<uint16_t>(Num(j, "linkIntegrityEventType", 0));
    s.linkIntegrityEventThreshold = static_cast<uint32_t>(Num(j, "linkIntegrityEventThreshold", 0));
    s.deliveryReasonCode = static_cast<uint16_t>(Num(j, "deliveryReasonCode", 0));
    s.peerCongestionEventType = static_cast<uint16_t>(Num(j, "peerCongestionEventType", 0));
    s.peerCongestionEventPeriod = static_cast<uint32_t>(Num(j, "peerCongestionEventPeriod", 0));
    s.currentState = static_cast<uint8_t>(Num(j, "currentState", 0));
    s.linkIntegrityEvents = static_cast<uint8_t>(Num(j, "linkIntegrityEvents", 0));
    s.virtualLaneState = static_cast<uint8_t>(Num(j, "virtualLaneState", 0));
    s.ioThrottling = static_cast<uint8_t>(Num(j, "ioThrottling", 0));
    s.secondsSinceLastEvent = static_cast<uint32_t>(Num(j, "secondsSinceLastEvent", 0));
    return s;
}

// With no list, an initiator gets fabric and loop (6) and a target gets known as well (7). A given
// list replaces the default completely: ["known", "loop"] gives 5, and an empty list gives 0,
// membership in no mode.
uint8_t DbModes(const json& j, RemoteKind kind) {
    auto it = j.find("portDatabase");
    if (it == j.end()) return kind == RemoteKind::Initiator ? kDbFabric | kDbLoop : kDbKnown | kDbFabric | kDbLoop;
    static const std::map<std::string, uint8_t> kModes = {{"known", kDbKnown}, {"fabric", kDbFabric}, {"loop", kDbLoop}};
    uint8_t modes = 0;
    for (const auto& m : *it) {
        auto f = kModes.find(m.get<std::string>());
        if (f == kModes.end()) throw std::invalid_argument("unknown port-database mode: " + m.get<std::string>());
        modes |= f->second;
    }
    return modes;
}

// A missing type means fcp, but an unknown name throws, so a misspelt type can't turn into an
// ordinary target.
RemoteKind Kind(const json& j) {
    std::string type = Str(j, "type", "fcp");
    if (type == "fcp") return RemoteKind::Fcp;
    if (type == "nvme") return RemoteKind::Nvme;
    if (type == "initiator") return RemoteKind::Initiator;
    throw std::invalid_argument("unknown remote port type: " + type);
}

// One remote port; tag and index give its default names and port ID.
RemoteSpec ParseRemote(const json& j, uint8_t tag, uint32_t index, uint32_t defaultPortId) {
    // The order of the steps matters: the kind picks later defaults and key names, the port name
    // feeds the serial, and ParseLun needs both names and the serial.
    RemoteSpec t;
    t.kind = Kind(j);
    t.wwpn = j.contains("wwpn") ? ParseWwn(j["wwpn"].get<std::string>()) : NamedWwn(tag, index, 0x01);
    t.wwnn = j.contains("wwnn") ? ParseWwn(j["wwnn"].get<std::string>()) : NamedWwn(tag, index, 0x00);
    // Port IDs are 24 bits wide. PortSan::find builds its key from three address bytes, so a
    // remote stored with higher bits set could not be found by ID.
    t.portId = static_cast<uint32_t>(Num(j, "portId", defaultPortId)) & 0xFFFFFF;
    t.loopId = static_cast<uint16_t>(Num(j, "loopId", 0));
    t.bus = static_cast<uint16_t>(Num(j, "bus", 0));
    t.summary = static_cast<uint16_t>(Num(j, "summary", 0));
    t.foData = static_cast<uint8_t>(Num(j, "foData", 0));
    t.dbModes = DbModes(j, t.kind);
    // Targets are discovered by default and initiators are not. persistent follows discovered, so
    // setting discovered to false turns both off unless persistent is given too.
    t.discovered = j.value("discovered", t.isTarget());
    t.persistent = j.value("persistent", t.discovered);
    t.online = j.value("online", true);
    t.peripheralAddressing = Str(j, "addressing", "flat") == "peripheral";
    bool nvme = t.kind == RemoteKind::Nvme;
    char serial[24];
    // The last four bytes of the port name become eight hex digits: a name ending in 01 02 00 01
    // gives "VNS01020001".
    std::snprintf(serial, sizeof serial, "VNS%02X%02X%02X%02X", t.wwpn[4], t.wwpn[5], t.wwpn[6], t.wwpn[7]);
    t.serial = Str(j, "serial", serial);
    t.nvme.serial = t.serial;
    t.nvme.model = Str(j, "model", "VNSIM NVMe Array");
    t.nvme.firmware = Str(j, "firmware", "1.0");
    t.nvme.nqn = Str(j, "nqn", "nqn.2023-01.com.vnsim:array:" + WwnHex(t.wwnn));
    t.nvme.controllerId = static_cast<uint16_t>(Num(j, "controllerId", 1));
    // The node name fills the first half of the 16-byte GUID and the port name the second, so two
    // ports of one array get different GUIDs.
    std::copy(t.wwnn.begin(), t.wwnn.end(), t.nvme.guid.begin());
    std::copy(t.wwpn.begin(), t.wwpn.end(), t.nvme.guid.begin() + 8);
    t.vendor = Str(j, "vendor", nvme ? "NVMe" : "VNSIMSAN");
    // INQUIRY has 16 characters for the product and 4 for the revision, so the NVMe model and
    // firmware are cut to those widths. Both must be set before this point.
    t.product = Str(j, "product", nvme ? t.nvme.model.substr(0, 16) : "Array");
    t.revision = Str(j, "revision", nvme ? t.nvme.firmware.substr(0, 4) : "0100");
    // A missing key or false leaves security unset, while true turns it on with the defaults of
    // SecuritySpec.
    if (j.contains("security") && !(j["security"].is_boolean() && !j["security"].get<bool>()))
        t.security = ParseSecurity(j["security"]);
    if (auto it = j.find("scm"); it != j.end()) t.scm = ParseScm(*it);
    t.script = Script(j);
    t.counters = Counters(j);
    if (auto g = j.find("generate"); g != j.end()) {
        t.generatedLuns = static_cast<uint32_t>(Num(*g, nvme ? "namespaces" : "luns", 0));
        // The count may be 16384 because numbering starts at 0; the highest generated LUN is then
        // 16383, the same limit as in ParseLun.
        if (t.generatedLuns > 0x4000) throw std::invalid_argument("more than 16384 LUNs in " + WwnHex(t.wwpn));
        t.lunTemplate.blocks = Num(*g, "blocks", 2097152);
        t.lunTemplate.blockSize = static_cast<uint32_t>(Num(*g, "blockSize", 512));
        t.lunTemplate.peripheral = static_cast<uint8_t>(Num(*g, "peripheral", 0));
        t.lunTemplate.foData = static_cast<uint8_t>(Num(*g, "foData", 1));
        t.blocksStep = Num(*g, "blocksStep", 0);
    }
    for (const auto& l : j.value(nvme ? "namespaces" : "luns", json::array())) t.luns.push_back(ParseLun(l, t, nvme));
    // findLun searches this list by halves and forEachLun merges it in order, so both depend on
    // the sort. It also puts equal numbers side by side, which is what lets the next loop find
    // duplicates by comparing neighbours.
    std::sort(t.luns.begin(), t.luns.end(), [](const LunSpec& a, const LunSpec& b) { return a.lun < b.lun; });
    for (size_t i = 1; i < t.luns.size(); ++i)
        if (t.luns[i].lun == t.luns[i - 1].lun)
            throw std::invalid_argument("LUN " + std::to_string(t.luns[i].lun) + " twice in " + WwnHex(t.wwpn));
    return t;
}

// Without a zone the target is visible to every port, while an empty list hides it from all of
// them. [0, 2] shows it to instances 0 and 2.
bool Zoned(const json& target, uint32_t instance) {
    auto it = target.find("zone");
    if (it == target.end() || (it->is_string() && it->get<std::string>() == "all")) return true;
    if (!it->is_array()) throw std::invalid_argument("a zone is \"all\" or a list of instances");
    for (const auto& i : *it)
        if (JsonUnsigned(i) == instance) return true;
    return false;
}

// Numbers past 255 carry into the area byte: domain 1, area 0x10 and n 300 give 0x01112C. The mask
// on the area keeps that carry out of the domain.
uint32_t PortIdOf(uint8_t domain, uint32_t area, uint32_t n) {
    return uint32_t(domain) << 16 | ((area + (n >> 8)) & 0xFF) << 8 | (n & 0xFF);
}

// {"fecCorrected": 12, "40": 7}: the named words, or words by number.
std::array<uint32_t, 128> PrivStats(const json& j) {
    static const std::map<std::string, uint32_t> kWords = {
        {"protocolErrors", 24}, {"elsProtocolErrors", 31}, {"fecCorrected", 58},
        {"fecUncorrected", 59}, {"rxCreditsLost", 60},     {"txCreditsLost", 61}};
    std::array<uint32_t, 128> words{};
    for (auto& [key, value] : j.items()) {
        auto named = kWords.find(key);
        // 128 is one past the last word and marks a key that matched nothing. Numeric keys are
        // limited to three digits before std::stoul sees them, so "127" is taken, and "128" and
        // "1000" end in the same error as an unknown name.
        size_t word = 128;
        if (named != kWords.end()) word = named->second;
        else if (!key.empty() && key.find_first_not_of("0123456789") == std::string::npos && key.size() < 4) word = std::stoul(key);
        if (word >= 128) throw std::invalid_argument("unknown private statistics word: " + key);
        words[word] = static_cast<uint32_t>(JsonUnsigned(value));
    }
    return words;
}

}  // namespace

// Reads exactly 8 bytes, the first becoming the most significant. BuildSans and PortSan::find must
// both use this function, or lookups by name would miss.
uint64_t WwnKey(const uint8_t* w) {
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i) k = k << 8 | w[i];
    return k;
}

// The buffer holds 16 digits and the terminator. LunKey embeds this lower-case form without
// separators, so a change here also changes the keys under which the control file names a LUN.
std::string WwnHex(const Wwn& w) {
    char b[17];
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x%02x%02x%02x%02x", w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    return b;
}

// An explicit LUN wins over a generated one of the same number. With 8 generated LUNs and explicit
// 3 and 20, 3 and 20 come from the list, 5 is made on the spot and 9 gives nullopt. The result is
// a copy because generated LUNs are not stored anywhere.
std::optional<LunSpec> RemoteSpec::findLun(uint16_t lun) const {
    auto it = std::lower_bound(luns.begin(), luns.end(), lun, [](const LunSpec& l, uint16_t n) { return l.lun < n; });
    if (it != luns.end() && it->lun == lun) return *it;
    if (lun < generatedLuns) return GeneratedLun(*this, lun);
    return std::nullopt;
}

// Merges the sorted explicit list with the generated numbers, and stops as soon as fn returns
// false. With 4 generated LUNs and an explicit 2 it visits generated 0 and 1, explicit 2, then
// generated 3.
void RemoteSpec::forEachLun(const std::function<bool(const LunSpec&)>& fn) const {
    size_t e = 0;
    uint32_t g = 0;
    while (e < luns.size() || g < generatedLuns) {
        // Once the generated numbers run out, the loop condition guarantees that an explicit LUN
        // is left, so luns[e] is valid in both cases.
        bool takeExplicit = g >= generatedLuns || (e < luns.size() && luns[e].lun <= g);
        if (takeExplicit) {
            if (luns[e].lun == g) ++g;  // an explicit LUN replaces the generated one
            if (!fn(luns[e++])) return;
        } else if (!fn(GeneratedLun(*this, static_cast<uint16_t>(g++)))) {
            return;
        }
    }
}

// Must agree with the number of LUNs forEachLun visits, since ReportLuns puts this count in its
// header. 8 generated plus explicit 3 and 20 make 9, because 3 only replaces one.
uint32_t RemoteSpec::lunCount() const {
    uint32_t n = generatedLuns;
    for (const auto& l : luns)
        if (l.lun >= generatedLuns) ++n;
    return n;
}

const SwitchSpec* FabricSpec::byWwn(const uint8_t* wwn) const {
    for (const auto& s : switches)
        if (std::equal(s.wwn.begin(), s.wwn.end(), wwn)) return &s;
    return nullptr;
}

// Null is returned only when the fabric has no switches; an unknown domain falls back to the first
// switch.
const SwitchSpec* FabricSpec::byPortId(uint32_t portId) const {
    for (const auto& s : switches)
        if (s.domain == (portId >> 16)) return &s;
    return switches.empty() ? nullptr : &switches.front();
}

// The strict comparison keeps the earlier switch when two share a domain. Without switches the
// result is null.
const SwitchSpec* FabricSpec::principal() const {
    const SwitchSpec* best = nullptr;
    for (const auto& s : switches)
        if (!best || s.domain < best->domain) best = &s;
    return best;
}

// Reads 8 bytes for type 2 and 3 bytes for type 3, and gives null for other types. The pointer
// refers into remotes and lasts only as long as that vector is left unchanged.
const RemoteSpec* PortSan::find(uint16_t addressType, const uint8_t* address) const {
    if (addressType == 2) {
        auto it = byWwpn.find(WwnKey(address));
        return it == byWwpn.end() ? nullptr : &remotes[it->second];
    }
    if (addressType == 3) {
        auto it = byPortId.find(uint32_t(address[0]) << 16 | uint32_t(address[1]) << 8 | address[2]);
        return it == byPortId.end() ? nullptr : &remotes[it->second];
    }
    return nullptr;
}

// The area byte of the port ID replaces byte 1: a switch named 10 00 C4 F5 7C 00 00 01 and port ID
// 0x01112C give 20 11 C4 F5 7C 00 00 01. Port IDs in one area of a switch therefore share a name.
Wwn FabricPortName(const SwitchSpec& sw, uint32_t portId) {
    Wwn w = sw.wwn;
    w[0] = 0x20;
    w[1] = static_cast<uint8_t>(portId >> 8);
    return w;
}

// Switches are read first because default port IDs need their domains. Each port then collects
// shared targets, its own and generated ones, and is indexed last. portIds needs an entry for each
// element of portSpecs, and fabric is added to, not cleared.
std::vector<PortSan> BuildSans(const json& machine, const std::vector<json>& portSpecs,
                               const std::vector<uint32_t>& portIds, FabricSpec& fabric) {
    const json fab = machine.value("fabric", json::object());
    for (const auto& s : fab.value("switches", json::array())) {
        SwitchSpec sw;
        sw.domain = static_cast<uint8_t>(Num(s, "domain", 1));
        sw.wwn = s.contains("wwn") ? ParseWwn(s["wwn"].get<std::string>())
                                   : Wwn{0x10, 0x00, 0xC4, 0xF5, 0x7C, 0x00, 0x00, sw.domain};
        sw.name = Str(s, "name", "switch-" + std::to_string(sw.domain));
        sw.type = static_cast<uint8_t>(Num(s, "type", 1));
        fabric.switches.push_back(sw);
    }
    for (const char* key : {"reject", "fail"})
        if (fab.contains(key)) fabric.behaviour[key] = fab[key];
    // Shared targets take their default port IDs from this one domain, so every port zoned to such
    // a target sees it under the same ID.
    uint8_t firstDomain = fabric.switches.empty() ? 1 : fabric.switches.front().domain;

    const json shared = machine.value("san", json::object()).value("targets", json::array());
    std::vector<PortSan> out;
    for (uint32_t inst = 0; inst < portSpecs.size(); ++inst) {
        const json& p = portSpecs[inst];
        const SwitchSpec* sw = fabric.byPortId(portIds[inst]);
        uint8_t domain = sw ? sw->domain : firstDomain;
        PortSan san;
        // k counts the shared targets that are zoned out too. Default names depend on it, so a
        // target keeps its name whichever ports see it.
        for (uint32_t k = 0; k < shared.size(); ++k)
            if (Zoned(shared[k], inst)) san.remotes.push_back(ParseRemote(shared[k], 0xE0, k, PortIdOf(firstDomain, 0xE0, k)));
        // The count runs on from the listed targets into the generated ones, so their default
        // names and port IDs don't collide.
        uint32_t own = 0;
        for (const auto& t : p.value("targets", json::array())) {
            san.remotes.push_back(ParseRemote(t, static_cast<uint8_t>(inst), own, PortIdOf(domain, 0x10, own)));
            ++own;
        }
        if (auto g = p.find("generate"); g != p.end()) {
            uint32_t n = static_cast<uint32_t>(Num(*g, "targets", 0));
            if (n > 4096) throw std::invalid_argument("more than 4096 generated targets on a port");
            // The generator object doubles as the template of each target, so keys such as "type"
            // or "vendor" apply to all of them. A fixed "wwpn" works for one target only, as the
            // duplicate check below refuses the second.
            json t = *g;
            t.erase("targets");
            // The count is stored under both names because ParseRemote reads "luns" or
            // "namespaces" depending on the kind.
            json lunGen = {{"luns", Num(*g, "lunsPerTarget", 8)}, {"namespaces", Num(*g, "lunsPerTarget", 8)}};
            for (const char* k : {"blocks", "blockSize", "blocksStep", "peripheral"})
                if (g->contains(k)) lunGen[k] = (*g)[k];
            t["generate"] = lunGen;
            for (uint32_t i = 0; i < n; ++i, ++own)
                san.remotes.push_back(ParseRemote(t, static_cast<uint8_t>(inst), own, PortIdOf(domain, 0x10, own)));
        }
        // Must come before the loop below, which hands out target IDs and map entries by position.
        // Discovered targets end up with IDs 0 to discoveredCount - 1 and otherwise keep their
        // order.
        std::stable_partition(san.remotes.begin(), san.remotes.end(), [](const RemoteSpec& r) { return r.discovered; });
        for (uint32_t i = 0; i < san.remotes.size(); ++i) {
            RemoteSpec& r = san.remotes[i];
            r.targetId = static_cast<uint16_t>(i);
            // Loop ID 0 counts as not given; the remote at position 2 then gets 0x83.
            if (r.loopId == 0) r.loopId = static_cast<uint16_t>(0x81 + i);
            if (r.discovered) ++san.discoveredCount;
            if (!san.byWwpn.emplace(WwnKey(r.wwpn.data()), i).second)
                throw std::invalid_argument("port " + std::to_string(inst) + " sees " + WwnHex(r.wwpn) + " twice");
            san.byPortId.emplace(r.portId, i);
        }
        san.privStats = PrivStats(p.value("privStats", json::object()));
        // The maps hold positions and not pointers, so they stay valid when the record is moved.
        out.push_back(std::move(san));
    }
    return out;
}

}  // namespace vnsim
