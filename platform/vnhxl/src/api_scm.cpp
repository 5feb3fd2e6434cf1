// SAN congestion management as the driver offers it: the port's and each target's congestion
// counters, their reset, and the driver's profile (control and policy), kept per port in the
// control state so every process of the machine sees the same profile.
#include <cstring>

#include "records.hpp"
#include "sim.hpp"

using namespace vnsim;

namespace {

// Serves three driver calls for one port. The statistics calls check the arguments and support
// bits, find a list of numbers in the port's or the remote's spec, and let FillScm copy it out.
// The management call takes a command byte and reads or writes the port's "scm" entry in the
// control state. The calls meet there: a reset leaves a flag that FillScm reads later, and a
// stored profile answers the next get.
constexpr uint8_t kResetV1 = 1, kResetV2 = 2, kResetBoth = 3, kSetProfile = 4, kGetProfile = 8;
constexpr uint32_t kScmSupport = 1u << 23, kScmV2Support = 1u << 26, kScmProfileSupport = 1u << 28;

uint32_t DriverAttributes(Simulator& sim, const PortSpec& port) {
    HXLDriverProperty driver;
    FillDriver(sim.adapterOf(port), port, sim.portOverrides(port.instance), driver);
    return driver.DriverAttributes;
}

// Entries are keyed by the instance in decimal text. A missing entry gives an empty object, so
// callers can ask for a field with a default.
json PortScm(Simulator& sim, const PortSpec& port) {
    return sim.controlState()->value("scm", json::object()).value(std::to_string(port.instance), json::object());
}

// The counters from a machine-file list of up to 27 numbers; 0 once the driver reset them.
void FillScm(Simulator& sim, const PortSpec& port, const json* list, HXLScmStatistics& out) {
    // Zeroing comes before the early return, so a missing list or a reset still leaves a defined
    // record. The reset flag is the port's and covers its targets' counters too. A list of 3
    // numbers fills Counters[0] to [2] and leaves the rest 0.
    std::memset(&out, 0, sizeof out);
    if (!list || !list->is_array() || PortScm(sim, port).value("reset", false)) return;
    for (size_t i = 0; i < list->size() && i < HX_SCM_COUNTERS; ++i) out.Counters[i] = winplat::JsonUnsigned((*list)[i]);
}

// Anything but an array refuses nothing. With [4] a profile set is refused while a get (8) still
// passes.
bool Refused(Simulator& sim, const PortSpec& port, uint8_t command) {
    json refuse = Field(sim.portOverrides(port.instance), port, "scmRefuse");
    if (!refuse.is_array()) return false;
    for (const auto& c : refuse)
        if (winplat::JsonUnsigned(c) == command) return true;
    return false;
}

}  // namespace

extern "C" {

uint32_t HXGetSCMStatistics(uint32_t handle, uint16_t portIndex, HXLScmStatistics* statistics) {
    return OnPort("HXGetSCMStatistics", handle, {.size = sizeof(HXLScmStatistics)},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!statistics || portIndex != 0) return HX_STATUS_INVALID_PARAMETER;
                      if (!(DriverAttributes(sim, port) & kScmSupport)) return HX_STATUS_NOT_SUPPORTED;
                      auto it = port.spec.find("scmStatistics");
                      FillScm(sim, port, it == port.spec.end() ? nullptr : &*it, *statistics);
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXGetPortSCMStatisticsFC(uint32_t handle, uint16_t portIndex, const HXLDeviceAddress* address,
                                  HXLScmStatistics* statistics) {
    return OnPort("HXGetPortSCMStatisticsFC", handle, LunCall(sizeof(HXLScmStatistics), address),
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!statistics || portIndex != 0 || !address || address->AddressType != 2)
                          return HX_STATUS_INVALID_PARAMETER;
                      if (!(DriverAttributes(sim, port) & kScmSupport)) return HX_STATUS_NOT_SUPPORTED;
                      const RemoteSpec* remote = nullptr;
                      if (uint32_t s = ResolveRemote(sim, port, address, remote)) return s;
                      // A remote without counters, or without this list, still succeeds and
                      // reports zeros.
                      const json* list = nullptr;
                      if (remote->counters)
                          if (auto it = remote->counters->find("scmStatistics"); it != remote->counters->end())
                              list = &*it;
                      FillScm(sim, port, list, *statistics);
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXSendSCMMgmt(uint32_t handle, uint16_t portIndex, void* buffer) {
    // Read before OnPort because the call options carry the command. A null buffer gives 0 and is
    // turned down inside.
    const uint8_t command = buffer ? static_cast<const uint8_t*>(buffer)[0] : 0;
    return OnPort("HXSendSCMMgmt", handle, {.size = HX_SCM_MGMT_SIZE, .option = command},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!buffer || portIndex != 0) return HX_STATUS_INVALID_PARAMETER;
                      auto* b = static_cast<uint8_t*>(buffer);
                      const uint32_t attributes = DriverAttributes(sim, port);
                      const bool known = command == kResetV1 || command == kResetV2 || command == kResetBoth ||
                                         command == kSetProfile || command == kGetProfile;
                      if (!known) return HX_STATUS_INVALID_PARAMETER;
                      const bool profile = command == kSetProfile || command == kGetProfile;
                      // Profile commands need the profile bit, while a reset passes with either of
                      // the two support bits: with only bit 26 set, command 1 goes on.
                      if (!(attributes & (profile ? kScmProfileSupport : kScmSupport | kScmV2Support)))
                          return HX_STATUS_NOT_SUPPORTED;
                      if (Refused(sim, port, command)) return HX_STATUS_NOT_SUPPORTED;
                      if (command == kSetProfile && (b[1] > 1 || b[2] > 3)) return HX_STATUS_INVALID_PARAMETER;
                      const std::string key = std::to_string(port.instance);
                      if (command == kGetProfile) {
                          // A profile stored by a set wins over the scmProfile field; with
                          // neither, both bytes are 0.
                          json kept = PortScm(sim, port).value("profile", json());
                          if (!kept.is_array()) kept = Field(sim.portOverrides(port.instance), port, "scmProfile");
                          b[1] = kept.is_array() ? static_cast<uint8_t>(winplat::JsonUnsigned(kept[0])) : 0;
                          b[2] = kept.is_array() ? static_cast<uint8_t>(winplat::JsonUnsigned(kept[1])) : 0;
                          return HX_STATUS_SUCCESS;
                      }
                      sim.control().update([&](json& c) {
                          json& scm = c["scm"][key];
                          // The two bytes become a JSON array such as [1, 3], the form the get
                          // branch tests for. The three reset commands store the same flag and
                          // leave a kept profile alone.
                          if (command == kSetProfile) scm["profile"] = {b[1], b[2]};
                          else scm["reset"] = true;
                          return true;
                      });
                      return HX_STATUS_SUCCESS;
                  });
}

}  // extern "C"
