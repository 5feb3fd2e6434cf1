// What a port holds beyond its property records: the transceiver, the board's I2C devices and
// the firmware dump, read from the machine file when the topology is built.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vnsim {

struct AdapterModel;

struct SfpSpec {
    bool present = true;
    std::string vendor, partNumber, serialNumber, revision, dateCode;
    double temperature = 0, vcc = 0, txBiasMa = 0, txPowerMw = 0, rxPowerMw = 0;
    uint16_t wavelength = 0;
    uint8_t nominalRate = 0;  // 100 Mb/s
    // The vendor area's firmware versions: the module's at 149, the MCU's at 249, the DSP's at 251.
    std::array<uint8_t, 2> firmwareVersion{}, mcuVersion{};
    std::array<uint8_t, 3> dspVersion{};
    uint8_t identifier = 3;   // 3 SFP, 0x0C QSFP, ...
    uint8_t fcSpeed = 0;      // page 0xA0 byte 10: the FC speed bits (short-wave, multi-mode, short distance)
    bool makerBranded = true; // the maker's signature in the vendor-specific bytes
    // Alarm and warning limits in the units of the readings: temperature, vcc, txBias, txPower,
    // rxPower; each high alarm, high warning, low warning, low alarm.
    std::array<std::array<double, 4>, 5> thresholds{{{75, 70, 0, -5},
                                                     {3.6, 3.5, 3.1, 3.0},
                                                     {15, 12, 2, 1},
                                                     {1.0, 0.8, 0.2, 0.1},
                                                     {1.0, 0.8, 0.02, 0.01}}};
};

// The board's I2C VPD: a multi-boot version text and the adapter's UUID.
struct I2cVpdSpec {
    bool present = false;
    std::string multiBootVersion;
    std::array<uint8_t, 16> uuid{};
};

// The EDC chip: version bytes at 55, firmware bytes at 1, status at 0 (first byte 0 once ready).
struct EdcSpec {
    bool present = false;
    std::array<uint8_t, 2> version{}, firmware{};
    uint32_t notReadyReads = 0;  // status reads that answer "busy" before the chip is ready
    uint16_t errorCount = 0;
};

struct DumpSpec {
    bool toFile = false;    // the adapter writes its dump into a file
    uint32_t status = 0;    // the dump calls' answer when not 0 (no dump, dump disabled, ...)
    uint32_t size = 0;      // bytes of the dump
};

struct PortData {
    SfpSpec sfp;
    I2cVpdSpec i2cVpd;
    EdcSpec edc;
    DumpSpec dump;
};

struct AdapterIdentity {
    const AdapterModel* model;
    uint16_t deviceId, ssvid, ssdid;
    uint32_t instance;
    std::array<uint8_t, 8> wwpn;
};

// The port's data from its adapter's and its own machine-file objects ("sfp", "dump" on the
// port; "i2cVpd", "edc" on the adapter), with plausible defaults. Throws std::invalid_argument
// naming the field for a value of the wrong kind.
PortData ParsePortData(const nlohmann::json& adapter, const nlohmann::json& port, const AdapterIdentity& identity);

}  // namespace vnsim
