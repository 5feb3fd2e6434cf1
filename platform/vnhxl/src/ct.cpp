// The fabric's services as a port reaches them with CT requests: the management server's
// interconnect-element list (GIEL), domain IDs (GDID), CT ping and trace route, and the name
// server's fabric port names (GFPN_ID). The machine file (or a test) can reject a request with a
// reason code, or fail the exchange.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "records.hpp"
#include "sim.hpp"

namespace vnsim {
namespace {

constexpr uint8_t kReasonInvalidSize = 0x04, kReasonUnable = 0x09, kReasonNotSupported = 0x0B;

enum class Ct : uint8_t { Giel, Gdid, Ping, TraceRoute, Gfpn };

struct CtCommand {
    uint8_t gsType, subtype;  // 0xFA 0x01 the fabric configuration server, 0xFC 0x02 the name server
    uint16_t code;
    const char* name;         // as the machine file's "reject" and "fail" name it
    Ct kind;
};

constexpr CtCommand kCommands[] = {
    {0xFA, 0x01, 0x0101, "GIEL", Ct::Giel},         {0xFA, 0x01, 0x0100, "GIEL", Ct::Giel},
    {0xFA, 0x01, 0x0112, "GDID", Ct::Gdid},         {0xFA, 0x01, 0x0401, "ping", Ct::Ping},
    {0xFA, 0x01, 0x0400, "traceRoute", Ct::TraceRoute}, {0xFC, 0x02, 0x011C, "GFPN_ID", Ct::Gfpn},
};

void PutBe(uint8_t* p, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

class Exchange {
public:
    Exchange(const uint8_t* req, uint32_t reqSize, uint8_t* reply, uint32_t replySize)
        : req_(req), reqSize_(reqSize), reply_(reply), replySize_(replySize) {
        std::memset(reply_, 0, replySize_);
        reply_[0] = req_[0];
        reply_[4] = req_[4];
        reply_[5] = req_[5];
    }
    uint32_t reject(uint8_t reason, uint8_t explanation = 0) {
        PutBe(reply_ + 8, HX_CT_REJECT, 2);
        reply_[13] = reason;
        reply_[14] = explanation;
        bytes_ = 16;
        return HX_STATUS_SUCCESS;
    }
    // Accepts with a payload of n bytes from byte 16 (cut to the reply buffer).
    uint32_t accept(size_t payload) {
        PutBe(reply_ + 8, HX_CT_ACCEPT, 2);
        bytes_ = static_cast<uint32_t>(std::min<size_t>(16 + payload, replySize_));
        return HX_STATUS_SUCCESS;
    }
    bool has(uint32_t n) const { return reqSize_ >= n; }
    const uint8_t* req() const { return req_; }
    uint8_t* out(size_t offset, size_t n) {  // null when the reply cannot hold it
        return offset + n <= replySize_ ? reply_ + offset : nullptr;
    }
    uint32_t room() const { return replySize_; }
    uint32_t bytes() const { return bytes_; }

private:
    const uint8_t* req_;
    uint32_t reqSize_;
    uint8_t* reply_;
    uint32_t replySize_;
    uint32_t bytes_ = 16;
};

bool Listed(const json& list, const std::string& name, const std::string& code) {
    if (!list.is_array()) return false;
    for (const auto& v : list)
        if (v.is_string() && (v.get<std::string>() == name || v.get<std::string>() == code)) return true;
    return false;
}

// A reject rule is a reason code, or {"reason": R, "times": K} for the next K requests of that kind.
std::optional<uint8_t> RejectReason(Simulator& sim, const json& rejects, const std::string& name,
                                    const std::string& code) {
    if (!rejects.is_object()) return std::nullopt;
    for (const auto& key : {name, code}) {
        auto it = rejects.find(key);
        if (it == rejects.end()) continue;
        if (!it->is_object()) return static_cast<uint8_t>(winplat::JsonUnsigned(*it));
        const json steps = json::array({{{"times", it->value("times", json(1))}}});
        if (!StepIndex(sim, steps, "fabricCalls", "reject/" + key)) return std::nullopt;
        return static_cast<uint8_t>(winplat::JsonUnsigned(it->value("reason", json(9))));
    }
    return std::nullopt;
}

// The port (of this or another HBA of the machine) that has a port name, and its port ID.
std::optional<uint32_t> PortIdOfName(const Simulator& sim, const PortSpec& port, const uint8_t* wwpn) {
    if (const RemoteSpec* r = port.san.find(2, wwpn)) return r->portId;
    for (const auto& p : sim.topology().ports)
        if (std::equal(p.wwpn.begin(), p.wwpn.end(), wwpn)) return p.portId;
    return std::nullopt;
}

uint32_t Giel(const FabricSpec& fabric, Exchange& x) {
    size_t fits = x.room() >= 20 ? (x.room() - 20) / 12 : 0;
    size_t n = std::min(fits, fabric.switches.size());
    if (uint8_t* count = x.out(16, 4)) PutBe(count, n, 4);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* e = x.out(20 + i * 12, 12);
        std::memcpy(e, fabric.switches[i].wwn.data(), 8);
        e[11] = fabric.switches[i].type;
    }
    return x.accept(4 + n * 12);
}

uint32_t Gdid(const FabricSpec& fabric, Exchange& x) {
    if (!x.has(24)) return x.reject(kReasonInvalidSize);
    const SwitchSpec* sw = fabric.byWwn(x.req() + 16);
    if (!sw) return x.reject(kReasonUnable);
    if (uint8_t* d = x.out(16, 4)) d[1] = sw->domain;
    return x.accept(4);
}

uint32_t Gfpn(const Simulator& sim, const PortSpec& port, Exchange& x) {
    if (!x.has(20)) return x.reject(kReasonInvalidSize);
    const uint8_t* id = x.req() + 17;
    uint32_t portId = uint32_t(id[0]) << 16 | uint32_t(id[1]) << 8 | id[2];
    bool known = portId == port.portId || port.san.find(3, id);
    for (const auto& p : sim.topology().ports) known |= p.portId == portId;
    const SwitchSpec* sw = sim.topology().fabric.byPortId(portId);
    if (!known || !sw) return x.reject(kReasonUnable, 0x01);  // port ID not registered
    Wwn name = portId == port.portId ? port.fabricPortName : FabricPortName(*sw, portId);
    if (uint8_t* d = x.out(16, 8)) std::memcpy(d, name.data(), 8);
    return x.accept(8);
}

uint32_t Ping(const Simulator& sim, const PortSpec& port, Exchange& x) {
    if (!x.has(36)) return x.reject(kReasonInvalidSize);
    if (!PortIdOfName(sim, port, x.req() + 24)) return x.reject(kReasonUnable);
    if (uint8_t* token = x.out(16, 4)) std::memcpy(token, x.req() + 32, 4);
    return x.accept(4);
}

// The path's entries: the switches from the source to the destination, then back.
// entries (the fabric's "traceRouteEntries"): a path of that many entries, the real one repeated,
// whatever the request's maximum.
uint32_t TraceRoute(const Simulator& sim, const PortSpec& port, Exchange& x, std::optional<uint32_t> entries) {
    if (!x.has(68)) return x.reject(kReasonInvalidSize);
    auto src = PortIdOfName(sim, port, x.req() + 24);
    auto dst = PortIdOfName(sim, port, x.req() + 36);
    const FabricSpec& fabric = sim.topology().fabric;
    if (!src || !dst) return x.reject(kReasonUnable);
    const SwitchSpec* a = fabric.byPortId(*src);
    const SwitchSpec* b = fabric.byPortId(*dst);
    std::vector<std::pair<const SwitchSpec*, uint32_t>> path = {{a, 0}};
    if (b != a) path.insert(path.end(), {{b, 0}, {b, 1}});
    path.push_back({a, 1});
    uint32_t max = 0;
    std::memcpy(&max, x.req() + 64, 4);  // little-endian, as the request carries it
    size_t fits = x.room() >= 48 ? (x.room() - 48) / 36 : 0;
    size_t n = entries ? std::min<size_t>(*entries, fits) : std::min({path.size(), fits, size_t(max)});
    if (uint8_t* count = x.out(44, 4)) PutBe(count, n, 4);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* e = x.out(48 + i * 36, 36);
        const auto& hop = path[i % path.size()];
        const SwitchSpec& sw = *hop.first;
        bool back = hop.second != 0;
        Wwn in = FabricPortName(sw, back ? *dst : *src), out = FabricPortName(sw, back ? *src : *dst);
        std::memcpy(e, in.data(), 8);
        std::memcpy(e + 8, out.data(), 8);
        PutBe(e + 20, hop.second, 4);
        std::memcpy(e + 24, sw.wwn.data(), 8);
        PutBe(e + 32, sw.domain, 4);
    }
    return x.accept(32 + n * 36);
}

}  // namespace

uint32_t FabricExchange(Simulator& sim, const PortSpec& port, const void* request, uint32_t requestSize, void* reply,
                        uint32_t replySize, uint32_t* replyBytes) {
    if (!request || requestSize < 16 || !reply || replySize < 16) return HX_STATUS_INVALID_PARAMETER;
    const FabricSpec& fabric = sim.topology().fabric;
    HXLPortProperty now = CurrentPort(sim, port);
    if (now.PortState != 1 || now.ConnectionMode != 2 || fabric.switches.empty()) return HX_STATUS_CT_FAILED;
    const auto* req = static_cast<const uint8_t*>(request);
    uint16_t code = static_cast<uint16_t>(req[8] << 8 | req[9]);
    const CtCommand* cmd = nullptr;
    for (const auto& c : kCommands)
        if (c.gsType == req[4] && c.subtype == req[5] && c.code == code) cmd = &c;
    Exchange x(req, requestSize, static_cast<uint8_t*>(reply), replySize);
    uint32_t status = HX_STATUS_SUCCESS;
    if (!cmd) {
        status = x.reject(kReasonNotSupported);
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", code);
        json behaviour = fabric.behaviour;
        behaviour.update(sim.controlState()->value("fabric", json::object()));
        if (Listed(behaviour.value("fail", json()), cmd->name, hex)) return HX_STATUS_CT_FAILED;
        if (auto reason = RejectReason(sim, behaviour.value("reject", json()), cmd->name, hex)) {
            status = x.reject(*reason);
        } else {
            switch (cmd->kind) {
                case Ct::Giel: status = Giel(fabric, x); break;
                case Ct::Gdid: status = Gdid(fabric, x); break;
                case Ct::Ping: status = Ping(sim, port, x); break;
                case Ct::TraceRoute: {
                    std::optional<uint32_t> entries;
                    if (auto e = behaviour.find("traceRouteEntries"); e != behaviour.end() && !e->is_null())
                        entries = static_cast<uint32_t>(winplat::JsonUnsigned(*e));
                    status = TraceRoute(sim, port, x, entries);
                    break;
                }
                case Ct::Gfpn: status = Gfpn(sim, port, x); break;
            }
        }
    }
    if (replyBytes) *replyBytes = x.bytes();
    return status;
}

}  // namespace vnsim
