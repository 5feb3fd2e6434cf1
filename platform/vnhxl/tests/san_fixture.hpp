// Small SANs for the target, LUN and fabric tests.
#pragma once

#include <cstring>
#include <vector>

#include "sim_fixture.hpp"

namespace vntest {

// Both names appear in the machine file and are also parsed by ByName, so they must stay eight
// hexadecimal bytes separated by colons.
constexpr const char* kArray = "50:01:4f:00:00:00:00:11";
constexpr const char* kFlash = "50:01:4f:00:00:00:00:22";

// One Turo port (instance 0, port ID 0x010100) on a fabric of switches with domains 3, 1, 2,
// seeing a disk array (LUNs 0, 5 and 300; LUN 5 above 2 TiB) and an NVMe array.
inline json SanMachine(const char* deviceId = "0xC7A6") {
    json ad = Adapter(deviceId, 1);
    // The top byte of a port ID is its domain, so this port sits on switch 1, the array (0x02e001)
    // on switch 2 and the flash (0x03e002) on switch 3.
    ad["ports"][0]["portId"] = "0x010100";
    // The order matters: tests expect the array at discovery index 0 and the flash at 1. The
    // initiator at the end gets no index.
    ad["ports"][0]["targets"] = {
        {{"wwnn", "50:01:4f:00:00:00:00:10"}, {"wwpn", kArray}, {"portId", "0x02e001"}, {"vendor", "VNSIMSAN"},
         {"product", "Array 7100"}, {"revision", "0612"}, {"serial", "VA7100"},
         {"security", {{"auth", 2}, {"versionTriple", {1, 2, 3}}}},
         {"luns", {{{"lun", 0}, {"blocks", 2097152}},
                   {{"lun", 5}, {"blocks", 6442450944ull}, {"wwuln", "600a0b80002a1b2c000003e85e1f4a7b"}},
                   {{"lun", 300}, {"blocks", 1000}, {"blockSize", 4096}}}}},
        {{"type", "nvme"}, {"wwnn", "50:01:4f:00:00:00:00:20"}, {"wwpn", kFlash}, {"portId", "0x03e002"},
         {"model", "VNSIM NVMe Flash"}, {"serial", "NVF1"}, {"firmware", "2.1.0"}, {"security", true},
         {"namespaces", {{{"nsid", 1}, {"blocks", 268435456}, {"blockSize", 4096}}, {{"nsid", 2}, {"blocks", 4096}}}}},
        {{"type", "initiator"}, {"wwnn", "20:00:00:00:c9:00:00:01"}, {"wwpn", "10:00:00:00:c9:00:00:01"},
         {"portId", "0x02e040"}}};
    json spec = MachineWith({ad});
    spec["fabric"] = {{"switches",
                       {{{"domain", 3}, {"wwn", "10:00:00:00:00:00:00:0a"}},
                        {{"domain", 1}, {"wwn", "10:00:00:00:00:00:00:0b"}},
                        {{"domain", 2}, {"wwn", "10:00:00:00:00:00:00:0c"}}}}};
    return spec;
}

// Fills b from the text without checking the count, so wwpn must have eight parts. Type 2 marks
// the address as a port name.
inline HXLDeviceAddress ByName(const char* wwpn, uint16_t lun = 0) {
    HXLDeviceAddress a{};
    a.AddressType = 2;
    unsigned b[8];
    std::sscanf(wwpn, "%x:%x:%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]);
    for (int i = 0; i < 8; ++i) a.Address[i] = static_cast<uint8_t>(b[i]);
    a.Lun = lun;
    return a;
}

// The sense data of the last command, read at the fixed-format positions. The bytes start out
// unset and mean something only after a call has filled them.
struct Sense {
    uint8_t bytes[HX_SENSE_SIZE];
    // Returns byte 2 whole, so comparing it with a plain key such as 5 also demands that the flag
    // bits above the key are clear.
    int key() const { return bytes[2]; }
    int asc() const { return bytes[12]; }
    int ascq() const { return bytes[13]; }
};

// Sends a raw command that at most reads data; the data-out side is always empty. Returns the
// library's status, with the sense left in s.
inline uint32_t Cdb(uint32_t h, const HXLDeviceAddress& a, std::vector<uint8_t> cdb, void* in, uint32_t inSize,
                    Sense& s) {
    return HXSendScsiPassThruFC(h, &a, cdb.data(), static_cast<uint32_t>(cdb.size()), nullptr, 0, in, inSize, s.bytes,
                                HX_SENSE_SIZE);
}

inline uint32_t Tur(uint32_t h, const HXLDeviceAddress& a, Sense& s) {
    // Six zero bytes are the TEST UNIT READY command.
    return Cdb(h, a, {0, 0, 0, 0, 0, 0}, nullptr, 0, s);
}

// Reads n bytes as a big-endian number, with n at most 8: 03 e0 02 gives 0x03e002.
inline uint64_t Be(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

}  // namespace vntest
