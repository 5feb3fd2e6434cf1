// The adapter-state calls of the API: firmware lockdown, board temperature, the beacon switch and
// the transceiver's firmware download.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "records.hpp"
#include "sim.hpp"

using namespace vnsim;

namespace {

using winplat::JsonUnsigned;

// Stored little-endian, the word's bytes in memory run 4E 44 4B 4C, which read as the text at the
// right.
constexpr uint32_t kLockdownSignature = 0x4C4B444E;  // "NDKL"
constexpr uint32_t kAllLockdownKinds = 7;
constexpr uint16_t kDefaultTemperature = 45, kDefaultSecondTemperature = 41;
constexpr uint16_t kMailboxNoModule = 1;

// Gives the object under key, or a shared empty one when the key is absent or holds another type,
// so callers can look up fields without checking first. The result is a reference, usually into
// adapter, and must not outlive it.
const json& AdapterObject(const json& adapter, const char* key) {
    static const json kNone = json::object();
    auto it = adapter.find(key);
    return it != adapter.end() && it->is_object() ? *it : kNone;
}

uint32_t Word(const json& object, const char* key, uint32_t fallback) {
    auto it = object.find(key);
    return it == object.end() ? fallback : static_cast<uint32_t>(JsonUnsigned(*it, fallback));
}

// Bitwise CRC-32 in the reflected form zlib uses: start from all ones, feed each byte low bit
// first, invert at the end. The text "123456789" gives 0xCBF43926 and an empty buffer gives 0.
uint32_t Crc32(const uint8_t* bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Another live holder of the adapter's flash-update session.
bool SessionHeldElsewhere(Simulator& sim, const AdapterSpec& ad) {
    auto state = sim.controlState();
    auto sessions = state->find("flashSessions");
    if (sessions == state->end() || !sessions->is_object()) return false;
    auto it = sessions->find(ad.serialText);
    if (it == sessions->end()) return false;
    const int64_t pid = it->value("pid", int64_t(0));
    // Signal 0 delivers nothing and only tests that the process exists, so an entry left behind by
    // a process that has ended does not block. pid > 0 has to come before kill, because zero and
    // negative values address process groups. A session of this same process does not count as
    // held elsewhere.
    return pid != ::getpid() && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

}  // namespace

namespace vnsim {

// Exceptions end up in out.error instead of leaving the function, and fields set before the throw
// keep their values. An adapter without "lockdownState" gets the signature, support 7, capable 1
// and no disable flags.
ParsedRecord<HXLLockdownState> ParseLockdownState(const json& adapter) {
    ParsedRecord<HXLLockdownState> out;
    HXLLockdownState& state = out.record;
    std::memset(&state, 0, sizeof state);
    try {
        const json& s = AdapterObject(adapter, "lockdownState");
        state.Signature = Word(s, "signature", kLockdownSignature);
        state.ConfigDisableFlags = Word(s, "configDisable", 0);
        state.FwUpdateDisableFlags = Word(s, "fwUpdateDisable", 0);
        state.MpiDisable = Word(s, "mpiDisable", 0);
        state.LockdownSupport = Word(s, "support", kAllLockdownKinds);
        state.LockdownCapable = Word(s, "capable", 1);
        if (auto status = s.find("status"); status != s.end()) out.status = ParseStatus(*status);
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

ParsedRecord<HXLBoardTemperature> ParseBoardTemperature(const json& adapter) {
    ParsedRecord<HXLBoardTemperature> out;
    HXLBoardTemperature& t = out.record;
    std::memset(&t, 0, sizeof t);
    t.Temperature = kDefaultTemperature;
    t.SecondTemperature = kDefaultSecondTemperature;
    try {
        auto it = adapter.find("boardTemperature");
        // Only an array of exactly two replaces the defaults: [50, 44] gives 50 and 44, while [50]
        // leaves 45 and 41.
        if (it != adapter.end() && it->is_array() && it->size() == 2) {
            t.Temperature = static_cast<uint16_t>(JsonUnsigned((*it)[0]));
            t.SecondTemperature = static_cast<uint16_t>(JsonUnsigned((*it)[1]));
        }
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

}  // namespace vnsim

extern "C" {

uint32_t HXUpdateBeaconControl(uint32_t handle, uint32_t mode) {
    return OnPort("HXUpdateBeaconControl", handle, {.option = mode}, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        // Tested ahead of the mode, so a model without a beacon answers "not supported" even to an
        // invalid mode.
        if (!sim.adapterOf(port).model->beacon) return HX_STATUS_NOT_SUPPORTED;
        if (mode != HX_BEACON_ON && mode != HX_BEACON_OFF) return HX_STATUS_INVALID_PARAMETER;
        // Switching off stores false as an override; it does not remove the override, which would
        // take a null.
        SetPort(port.instance, {{"beacon", mode == HX_BEACON_ON}});
        return HX_STATUS_SUCCESS;
    });
}

uint32_t HXGetAdapterLockdownState(uint32_t handle, uint16_t portIndex, HXLLockdownState* state) {
    // sizeof does not evaluate its operand, so a null state is harmless here and is refused inside
    // the lambda.
    return OnPort("HXGetAdapterLockdownState", handle, {.size = sizeof *state},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!state || portIndex != 0) return HX_STATUS_INVALID_PARAMETER;
                      const AdapterSpec& ad = sim.adapterOf(port);
                      if (ad.model->chipType < 25) return HX_STATUS_NOT_SUPPORTED;
                      return ad.lockdown.answer(*state);
                  });
}

uint32_t HXGetBoardTemp(uint32_t handle, uint16_t portIndex, HXLBoardTemperature* temperature) {
    return OnPort("HXGetBoardTemp", handle, {.size = sizeof *temperature},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!temperature || portIndex != 0) return HX_STATUS_INVALID_PARAMETER;
                      const AdapterSpec& ad = sim.adapterOf(port);
                      if (ad.model->chipType < 12) return HX_STATUS_NOT_SUPPORTED;
                      return ad.boardTemperature.answer(*temperature);
                  });
}

uint32_t HXLoadSFPFirmware(uint32_t handle, uint16_t portIndex, const void* image, uint32_t size, uint16_t options,
                           HXLSfpMailbox* mailbox) {
    CallInfo info{.size = size, .option = options};
    // Runs before the lambda checks any argument, so a non-null image must have size readable
    // bytes even when the call is then refused.
    if (image) info.dataHash = DataHash(image, size);
    return OnPort("HXLoadSFPFirmware", handle, info, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        if (!image || size == 0 || !mailbox || portIndex != 0) return HX_STATUS_INVALID_PARAMETER;
        const AdapterSpec& ad = sim.adapterOf(port);
        if ((ad.model->extAttributes & 2u) == 0) return HX_STATUS_NOT_SUPPORTED;
        if (SessionHeldElsewhere(sim, ad)) return HX_STATUS_FLASH_SESSION_OPEN;
        // The earlier refusals leave the caller's mailbox untouched; from here on both words are
        // defined, zero unless a failure fills them.
        std::memset(mailbox, 0, sizeof *mailbox);
        if (!port.data.sfp.present) {
            mailbox->uMbx1 = kMailboxNoModule;
            return HX_STATUS_FAILED;
        }
        // A scripted refusal: "sfpLoadFailure": [uMbx1, uMbx2].
        json failure = Field(sim.portOverrides(port.instance), port, "sfpLoadFailure");
        // With [16, 3] the caller gets uMbx1 = 16, uMbx2 = 3 and a failed status, and no load is
        // recorded. Any other shape is ignored and the load goes ahead.
        if (failure.is_array() && failure.size() == 2) {
            mailbox->uMbx1 = static_cast<uint16_t>(JsonUnsigned(failure[0]));
            mailbox->uMbx2 = static_cast<uint16_t>(JsonUnsigned(failure[1]));
            return HX_STATUS_FAILED;
        }
        const uint32_t crc = Crc32(static_cast<const uint8_t*>(image), size);
        sim.control().update([&](json& c) {
            json& loaded = c["sfpFirmware"][std::to_string(port.instance)];
            // loaded refers to the entry that the next line overwrites, so the old count must be
            // read first. On a port's first load the entry is null, which counts as 0 and is
            // stored as 1.
            const uint64_t count = loaded.is_object() ? loaded.value("count", uint64_t(0)) : 0;
            loaded = {{"size", size}, {"crc", crc}, {"options", options}, {"count", count + 1}};
            return true;
        });
        return HX_STATUS_SUCCESS;
    });
}

}  // extern "C"
