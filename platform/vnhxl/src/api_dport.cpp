// The D-Port test as the firmware runs it with the switch: the results come from the port's
// "dport" section of the machine file (or the control state's override), a script of answers
// ({"status": S, "times": K, "mbx1": M1, "mbx2": M2}) in front of them.
#include <cstring>

#include "records.hpp"
#include "sim.hpp"

using namespace vnsim;

namespace {

using winplat::JsonUnsigned;

struct Layout {
    uint32_t size, mbx1, mbx2, data;
    bool version2;
};
constexpr Layout kVersion1 = {HX_DPORT_BLOCK_SIZE, 0, 2, 8, false};
constexpr Layout kVersion2 = {HX_DPORT_BLOCK_SIZE_V2, 2, 4, 64, true};

uint64_t Number(const json& d, const char* key, uint64_t fallback) {
    auto it = d.find(key);
    return it == d.end() ? fallback : JsonUnsigned(*it);
}

void Put(uint8_t* p, uint64_t v, int n, bool bigEndian = false) {
    for (int i = 0; i < n; ++i) p[bigEndian ? n - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

// A list of numbers (type, result[, latency]) from the section, with defaults.
void PutTriple(uint8_t* at, const json& d, const char* key, bool withLatency, uint64_t latency) {
    json v = d.value(key, json::array());
    at[0] = static_cast<uint8_t>(v.size() > 0 ? JsonUnsigned(v[0]) : 1);
    at[1] = static_cast<uint8_t>(v.size() > 1 ? JsonUnsigned(v[1]) : 0);
    if (withLatency) Put(at + 2, v.size() > 2 ? JsonUnsigned(v[2]) : latency, 2);
}

void FillResults(const json& d, const Layout& l, uint8_t* block) {
    uint8_t* r = block + l.data;
    Put(r + 0, Number(d, "responseSize", 68), 4);
    r[4] = static_cast<uint8_t>(Number(d, "swPort", 12));
    r[5] = static_cast<uint8_t>(Number(d, "swTestResult", 0));
    Put(r + 8, Number(d, "capabilityMask", 0x7), 4);
    Put(r + 12, Number(d, "latency", 420), 4, true);
    Put(r + 16, Number(d, "distance", 3), 4, true);
    PutTriple(r + 20, d, "electrical", true, 110);
    PutTriple(r + 24, d, "optical", true, 160);
    PutTriple(r + 28, d, "linkTraffic", true, 0);
    r[32] = static_cast<uint8_t>(Number(d, "enResult", 0));
    r[33] = static_cast<uint8_t>(Number(d, "enBlockSize", 0));
    Put(r + 36, Number(d, "errorStats", 0), 4);
    r[45] = static_cast<uint8_t>(Number(d, "hbaResult", 0));
    PutTriple(r + 48, d, "hbaElectrical", false, 0);
    PutTriple(r + 52, d, "hbaOptical", false, 0);
    PutTriple(r + 60, d, "hbaLinkTraffic", false, 0);
    if (!l.version2) return;
    Put(r + 40, Number(d, "swRxPower", 3100), 2);
    Put(r + 42, Number(d, "swTxPower", 5200), 2);
    PutTriple(r + 56, d, "hbaExtra", false, 0);
    Put(r + 64, Number(d, "hbaRxPower", 3050), 2);
    Put(r + 66, Number(d, "hbaTxPower", 5150), 2);
}

uint32_t Run(const char* function, uint32_t handle, uint16_t portIndex, void* block, const Layout& l) {
    return OnPort(function, handle, {.size = l.size}, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        if (!block || portIndex != 0) return HX_STATUS_INVALID_PARAMETER;
        auto* b = static_cast<uint8_t*>(block);
        std::memset(b, 0, l.size);
        if (CurrentPort(sim, port).PortState != 1) return HX_STATUS_LINK_NOT_READY;
        json d = Field(sim.portOverrides(port.instance), port, "dport");
        if (!d.is_object()) d = json::object();
        const json steps = d.value("script", json::array());
        if (auto i = StepIndex(sim, steps, "dportCalls", std::to_string(port.instance))) {
            const json& step = steps[*i];
            const uint32_t status = ParseStatus(step.value("status", json(0)));
            Put(b + l.mbx1, Number(step, "mbx1", status ? 0x4005 : 0x4000), 2);
            Put(b + l.mbx2, Number(step, "mbx2", 0), 2);
            if (status != HX_STATUS_SUCCESS) return status;
        } else {
            Put(b + l.mbx1, 0x4000, 2);  // command complete
        }
        FillResults(d, l, b);
        return HX_STATUS_SUCCESS;
    });
}

}  // namespace

extern "C" {

uint32_t HXRunDportDiagEx(uint32_t handle, uint16_t portIndex, void* block) {
    return Run("HXRunDportDiagEx", handle, portIndex, block, kVersion1);
}

uint32_t HXRunDportDiagEx2(uint32_t handle, uint16_t portIndex, void* block) {
    return Run("HXRunDportDiagEx2", handle, portIndex, block, kVersion2);
}

}  // extern "C"
