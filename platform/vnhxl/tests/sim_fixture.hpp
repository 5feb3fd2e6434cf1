// Machines for the API's tests.
#pragma once

#include <string>

#include "test_machine.hpp"
#include "vnhxl.h"
#include "vnsim.hpp"
#include "winplat/winplat.h"

namespace vntest {

// One adapter of the given device ID with n ports named 21:00:00:00:00:00:<a>:<p>.
inline json Adapter(const char* deviceId, int ports, int a = 0, json extra = json::object()) {
    // The index a feeds both the serial number and the port names, so adapters on one machine need
    // different values: a = 1, p = 2 gives 1001 and 21:00:00:00:00:00:01:02.
    json ad = {{"deviceId", deviceId}, {"ssvid", "0xF72A"}, {"ssdid", "0x0240"}, {"serialNumber", 1000 + a},
               {"ports", json::array()}};
    for (int p = 0; p < ports; ++p) {
        char wwpn[32], wwnn[32];
        std::snprintf(wwpn, sizeof wwpn, "21:00:00:00:00:00:%02x:%02x", a, p);
        std::snprintf(wwnn, sizeof wwnn, "20:00:00:00:00:00:%02x:%02x", a, p);
        ad["ports"].push_back({{"wwpn", wwpn}, {"wwnn", wwnn}});
    }
    // Merged last and only at the top level: a key in extra replaces the default, and a "ports"
    // entry replaces the whole generated array.
    ad.update(extra);
    return ad;
}

inline json MachineWith(std::initializer_list<json> adapters) {
    json spec = TestMachine::Minimal();
    spec["adapters"] = json::array();
    for (const auto& a : adapters) spec["adapters"].push_back(a);
    return spec;
}

inline uint32_t Open(uint32_t instance) {
    uint32_t h = 0;
    // EXPECT, since ASSERT cannot be used in a function returning a value.
    EXPECT_EQ(HXOpenDevice(instance, &h), 0u);
    return h;
}

}  // namespace vntest
