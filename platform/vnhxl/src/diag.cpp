// The firmware's loopback diagnostic and the extended link service pass-through (ECHO and RDP).
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "records.hpp"
#include "sim.hpp"

namespace vnsim {

namespace {

uint16_t Word(const json& object, const char* name, uint16_t fallback) {
    auto it = object.find(name);
    if (it == object.end()) return fallback;
    if (!it->is_number_unsigned() || it->get<uint64_t>() > 0xFFFF)
        throw std::invalid_argument(std::string("loopback.") + name + ": a number from 0 to 65535");
    return static_cast<uint16_t>(it->get<uint64_t>());
}

}  // namespace

DiagSettings ParseDiagSettings(const json& port, const DiagSettings& base) {
    DiagSettings out = base;
    if (auto it = port.find("loopback"); it != port.end()) {
        if (!it->is_object()) throw std::invalid_argument("loopback: an object");
        out.result = Word(*it, "result", out.result);
        out.crc = Word(*it, "crc", out.crc);
        out.disparity = Word(*it, "disparity", out.disparity);
        out.frameLength = Word(*it, "frameLength", out.frameLength);
    }
    if (auto it = port.find("echoResponseSize"); it != port.end()) {
        if (it->is_null()) out.echoResponseSize.reset();
        else if (!it->is_number_unsigned() || it->get<uint64_t>() > 0xFFFFFFFFu)
            throw std::invalid_argument("echoResponseSize: a number of bytes");
        else out.echoResponseSize = static_cast<uint32_t>(it->get<uint64_t>());
    }
    return out;
}

}  // namespace vnsim

using namespace vnsim;

namespace {

constexpr uint32_t kFabricController = 0xFFFFFD;
constexpr uint32_t kFabricPort = 0xFFFFFE;
constexpr uint32_t kRdpRequestSize = 16;
constexpr uint16_t kOptionExternal = 0xB2;
constexpr uint16_t kLoopDown = 3;
constexpr uint16_t kParameterError = 2;
constexpr uint16_t kPointToPointBit = 0x8000;

// The machine file's settings with the test's overrides over them. A bad override is the
// caller's mistake and fails the call.
bool SettingsOf(Simulator& sim, const PortSpec& port, DiagSettings& out) {
    try {
        out = ParseDiagSettings(sim.portOverrides(port.instance), port.diag);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

uint32_t PortIdOf(const uint8_t* bytes) { return uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | bytes[2]; }

CallInfo ElsCall(const HXLDeviceAddress* destination, uint32_t requestSize, uint8_t command) {
    CallInfo info{.size = requestSize, .option = command};
    if (destination) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(destination);
        info.destination.assign(bytes, bytes + sizeof *destination);
    }
    return info;
}

// Whether a destination answers: a remote port the port sees, or one of the fabric's services
// when the port is attached to a switch.
uint32_t ResolveDestination(const PortSpec& port, const HXLDeviceAddress& d) {
    switch (d.AddressType) {
        case 1:
            for (const auto& r : port.san.remotes)
                if (std::memcmp(r.wwnn.data(), d.Address, 8) == 0) return HX_STATUS_SUCCESS;
            return HX_STATUS_NOT_FOUND;
        case 2:
            return port.san.find(2, d.Address) ? HX_STATUS_SUCCESS : HX_STATUS_NOT_FOUND;
        case 3: {
            uint32_t id = PortIdOf(d.Address);
            if (id == kFabricController || id == kFabricPort) return port.inFabric ? HX_STATUS_SUCCESS : HX_STATUS_NOT_FOUND;
            return port.san.find(3, d.Address) ? HX_STATUS_SUCCESS : HX_STATUS_NOT_FOUND;
        }
        default:
            return HX_STATUS_INVALID_PARAMETER;
    }
}

// --- the RDP accept: big-endian words, descriptor after descriptor ----------------------------

class Accept {
public:
    void word(uint32_t w) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<uint8_t>(w >> shift));
    }
    void raw(const uint8_t* b, size_t n) { bytes_.insert(bytes_.end(), b, b + n); }
    void text(const std::string& s, size_t n) {
        for (size_t i = 0; i < n; ++i) bytes_.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : ' ');
    }
    // Opens a descriptor of n value bytes.
    void descriptor(uint32_t tag, uint32_t n) {
        word(tag);
        word(n);
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// The RDP speed bits: 1, 2, 4, 8, 16, 32, 64 Gb/s at bits 15, 14, 13, 11, 10, 9, 8.
uint16_t RdpSpeedBit(uint32_t gb) {
    static const struct {
        uint32_t gb;
        uint16_t bit;
    } kBits[] = {{1, 15}, {2, 14}, {4, 13}, {8, 11}, {16, 10}, {32, 9}, {64, 8}, {128, 7}};
    for (const auto& b : kBits)
        if (b.gb == gb) return static_cast<uint16_t>(1u << b.bit);
    return 0;
}

// HXLPortProperty::SupportedSpeeds bits 0-7 are 1, 2, 10, 4, 8, 16, 32, 64 Gb/s.
uint16_t RdpCapabilities(uint8_t supported) {
    static const uint32_t kGb[8] = {1, 2, 10, 4, 8, 16, 32, 64};
    uint16_t bits = 0;
    for (int i = 0; i < 8; ++i)
        if (supported & (1u << i)) bits |= RdpSpeedBit(kGb[i]);
    return bits;
}

uint32_t SpeedGb(uint32_t code) {
    // Decimal digits written as hexadecimal: 0x32 is 32 Gb/s.
    uint32_t gb = 0;
    for (uint32_t scale = 1; code != 0; code >>= 4, scale *= 10) gb += (code & 0xF) * scale;
    return gb;
}

std::vector<uint8_t> RdpAccept(Simulator& sim, const PortSpec& port) {
    const AdapterSpec& ad = sim.adapterOf(port);
    const HXLPortProperty now = CurrentPort(sim, port);
    HXLStatistics stats;
    FillStatistics(port, now.PortState == 1, sim.elapsedSeconds(), stats);
    Accept a;
    a.word(0);  // the descriptor list length, set below
    a.descriptor(0x00000001, 4);  // link service request information: the RDP command word
    a.word(HX_ELS_RDP << 24);
    a.descriptor(0x00010000, 12);  // SFP diagnostics: 42 C, 3.3 V, 6 mA, 0.5 mW out, 0.45 mW in
    a.word(0x2A00u << 16 | 33000u);
    a.word(3000u << 16 | 5000u);
    a.word(4500u << 16 | 0x0051u);  // short-wave laser, optical port, SFP+
    a.descriptor(0x00010001, 4);
    a.word(uint32_t{RdpCapabilities(now.SupportedSpeeds)} << 16 | RdpSpeedBit(SpeedGb(now.PortSpeed)));
    a.descriptor(0x00010002, 28);
    a.word(stats.LinkFailureCount);
    a.word(stats.LossOfSyncCount);
    a.word(stats.LossOfSignalCount);
    a.word(stats.PrimitiveSeqProtocolErrorCount);
    a.word(stats.InvalidTransmissionWordCount);
    a.word(stats.InvalidCRCCount);
    a.word(0x40000000u);  // an FC-FS-3 PN_Port
    a.descriptor(0x00010003, 16);  // the requesting N_Port
    a.raw(port.wwnn.data(), 8);
    a.raw(port.wwpn.data(), 8);
    a.descriptor(0x00010003, 16);  // the attached F_Port
    a.raw(port.principalName.data(), 8);
    a.raw(port.fabricPortName.data(), 8);
    a.descriptor(0x00010006, 12);
    a.word(16);
    a.word(16);
    a.word(0);
    a.descriptor(0x00010005, 8);
    a.word(port.san.privStats[HX_PRIV_FEC_CORRECTED]);
    a.word(port.san.privStats[HX_PRIV_FEC_UNCORRECTED]);
    a.descriptor(0x00010008, 60);
    a.text("VNSIM OPTICS", 16);
    a.text("PVNL368-938-C-VT", 16);
    a.text(ad.serialText + "S" + std::to_string(port.index), 16);
    a.text("A", 4);
    a.text("20240115", 8);
    std::vector<uint8_t>& bytes = a.bytes();
    const auto length = static_cast<uint32_t>(bytes.size() - 4);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    return bytes;
}

}  // namespace

extern "C" {

uint32_t HXRunDiagLoopback(uint32_t handle, uint16_t portIndex, uint16_t option, const void* tx, uint16_t txLength,
                           void* rx, uint16_t rxLength, uint16_t iterations, HXLLoopbackStatus* status) {
    CallInfo info{.size = txLength, .option = option, .iterations = iterations};
    return OnPort("HXRunDiagLoopback", handle, info, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        if (portIndex != 0 || !tx || !rx || !status || txLength == 0 || rxLength < txLength)
            return HX_STATUS_INVALID_PARAMETER;
        DiagSettings settings;
        if (!SettingsOf(sim, port, settings)) return HX_STATUS_INVALID_PARAMETER;
        std::memcpy(rx, tx, txLength);
        std::memset(status, 0, sizeof *status);
        // Frames through the cable need the link.
        if ((option & 0xFF) == kOptionExternal && CurrentPort(sim, port).PortState != 1) {
            status->TestResult = kLoopDown;
            return HX_STATUS_SUCCESS;
        }
        // On a point-to-point link the external frames are ECHO requests.
        static const uint8_t kEchoWord[4] = {0x10, 0x00, 0x00, 0x00};
        if ((option & kPointToPointBit) != 0 && (txLength < 4 || std::memcmp(tx, kEchoWord, 4) != 0)) {
            status->TestResult = kParameterError;
            return HX_STATUS_SUCCESS;
        }
        status->TestResult = settings.result;
        status->CrcErrors = settings.crc;
        status->DisparityErrors = settings.disparity;
        status->FrameLengthErrors = settings.frameLength;
        return HX_STATUS_SUCCESS;
    });
}

uint32_t HXSendElsPassThru(uint32_t handle, uint16_t portIndex, const HXLDeviceAddress* destination, const void* request,
                           uint32_t requestSize, void* response, uint32_t* responseSize, uint8_t command) {
    return OnPort("HXSendElsPassThru", handle, ElsCall(destination, requestSize, command),
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (portIndex != 0 || !destination || !request || !responseSize ||
                          (!response && *responseSize != 0))
                          return HX_STATUS_INVALID_PARAMETER;
                      if (CurrentPort(sim, port).PortState != 1) return HX_STATUS_LINK_NOT_READY;
                      if (uint32_t s = ResolveDestination(port, *destination)) return s;
                      DiagSettings settings;
                      if (!SettingsOf(sim, port, settings)) return HX_STATUS_INVALID_PARAMETER;
                      if (command == HX_ELS_ECHO) {
                          uint32_t n = std::min(requestSize, *responseSize);
                          if (settings.echoResponseSize) n = std::min(n, *settings.echoResponseSize);
                          if (n != 0) std::memcpy(response, request, n);
                          *responseSize = n;
                          return HX_STATUS_SUCCESS;
                      }
                      if (command == HX_ELS_RDP) {
                          // Only the F_Port answers, about the port that asks.
                          if (destination->AddressType != 3 || PortIdOf(destination->Address) != kFabricPort)
                              return HX_STATUS_NOT_SUPPORTED;
                          // The descriptor list: 12 bytes, one port identifier descriptor (tag 3,
                          // 4 bytes) naming the asking port.
                          static const uint8_t kHead[13] = {0, 0, 0, 0x0C, 0, 0, 0, 3, 0, 0, 0, 4, 0};
                          const auto* r = static_cast<const uint8_t*>(request);
                          if (requestSize < kRdpRequestSize || std::memcmp(r, kHead, sizeof kHead) != 0 ||
                              PortIdOf(r + 13) != PortIdOf(CurrentPort(sim, port).PortId))
                              return HX_STATUS_INVALID_PARAMETER;
                          std::vector<uint8_t> accept = RdpAccept(sim, port);
                          if (accept.size() > *responseSize) {
                              *responseSize = static_cast<uint32_t>(accept.size());
                              return HX_STATUS_BUFFER_TOO_SMALL;
                          }
                          std::memcpy(response, accept.data(), accept.size());
                          *responseSize = static_cast<uint32_t>(accept.size());
                          return HX_STATUS_SUCCESS;
                      }
                      return HX_STATUS_NOT_SUPPORTED;
                  });
}

}  // extern "C"
