// The port-data calls of the API: FC counters, the transceiver's pages, the board's I2C devices
// and firmware dumps.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "records.hpp"
#include "sim.hpp"
#include "winplat/winplat.h"

using namespace vnsim;

namespace {

constexpr uint32_t kI2cVpdSize = 2048;
constexpr uint32_t kI2cVpdUuidAt = 159;
constexpr uint32_t kI2cVpdMultiBootAt = 1030;
constexpr uint32_t kMultiBootLength = 36;
constexpr uint32_t kEdcStatusAt = 0, kEdcFirmwareAt = 1, kEdcVersionAt = 55, kEdcSize = 64;

void Padded(char* dst, size_t size, const std::string& text) {
    std::memset(dst, ' ', size);
    std::memcpy(dst, text.data(), std::min(size, text.size()));
}

void BigEndian16(uint8_t* dst, double value) {
    const auto v = static_cast<uint16_t>(static_cast<int32_t>(std::lround(value)));
    dst[0] = static_cast<uint8_t>(v >> 8);
    dst[1] = static_cast<uint8_t>(v);
}

uint8_t Sum(const uint8_t* bytes, size_t from, size_t to) {
    unsigned sum = 0;
    for (size_t i = from; i < to; ++i) sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

HXLSfpPageA0 IdentityPage(const SfpSpec& s) {
    HXLSfpPageA0 p{};
    p.Identifier = s.identifier;
    p.ExtIdentifier = 4;
    p.Connector = 7;
    p.Encoding = 6;
    p.Compliance[4] = 0x40;       // byte 7: short distance
    p.Compliance[5] = 0x40;       // byte 8: short-wave laser without OFC
    p.Compliance[6] = 0x0C;       // byte 9: multi-mode 50 and 62.5 um
    p.Compliance[7] = s.fcSpeed;  // byte 10
    p.NominalRate = s.nominalRate;
    Padded(p.VendorName, sizeof p.VendorName, s.vendor);
    p.VendorOui[0] = 0x00;
    p.VendorOui[1] = 0x0E;
    p.VendorOui[2] = 0x1E;
    Padded(p.PartNumber, sizeof p.PartNumber, s.partNumber);
    Padded(p.Revision, sizeof p.Revision, s.revision);
    p.Wavelength[0] = static_cast<uint8_t>(s.wavelength >> 8);
    p.Wavelength[1] = static_cast<uint8_t>(s.wavelength);
    Padded(p.SerialNumber, sizeof p.SerialNumber, s.serialNumber);
    Padded(p.DateCode, sizeof p.DateCode, s.dateCode);
    p.DiagnosticType = 0x68;
    p.EnhancedOptions = 0xF0;
    p.Sff8472Compliance = 8;
    constexpr size_t kVendorArea = 96, kFirmwareAt = 149, kMcuAt = 249, kDspAt = 251;
    std::copy(s.firmwareVersion.begin(), s.firmwareVersion.end(), p.VendorSpecific + (kFirmwareAt - kVendorArea));
    std::copy(s.mcuVersion.begin(), s.mcuVersion.end(), p.VendorSpecific + (kMcuAt - kVendorArea));
    std::copy(s.dspVersion.begin(), s.dspVersion.end(), p.VendorSpecific + (kDspAt - kVendorArea));
    if (s.makerBranded) {
        static constexpr uint8_t kSignature[6] = HX_SFP_MAKER_SIGNATURE;
        std::memcpy(p.VendorSpecific, kSignature, sizeof kSignature);
    }
    auto* bytes = reinterpret_cast<uint8_t*>(&p);
    p.BaseChecksum = Sum(bytes, 0, 63);
    p.ExtChecksum = Sum(bytes, 64, 95);
    return p;
}

HXLSfpPageA2 DiagnosticsPage(const SfpSpec& s) {
    HXLSfpPageA2 p{};
    BigEndian16(p.Temperature, s.temperature * 256.0);
    BigEndian16(p.Vcc, s.vcc * 10000.0);
    BigEndian16(p.TxBias, s.txBiasMa * 500.0);
    BigEndian16(p.TxPower, s.txPowerMw * 10000.0);
    BigEndian16(p.RxPower, s.rxPowerMw * 10000.0);
    // Limits in the page's order: temperature, vcc, bias, Tx power, Rx power, each high alarm, low
    // alarm, high warning, low warning, in the readings' units.
    static constexpr double kScale[5] = {256.0, 10000.0, 500.0, 10000.0, 10000.0};
    static constexpr size_t kSlot[4] = {0, 2, 3, 1};  // high alarm, high warning, low warning, low alarm
    for (size_t q = 0; q < 5; ++q)
        for (size_t i = 0; i < 4; ++i) BigEndian16(p.Thresholds + q * 8 + kSlot[i] * 2, s.thresholds[q][i] * kScale[q]);
    return p;
}

std::vector<uint8_t> SfpPages(const SfpSpec& s) {
    std::vector<uint8_t> out(HX_SFP_DATA_SIZE);
    HXLSfpPageA0 a0 = IdentityPage(s);
    HXLSfpPageA2 a2 = DiagnosticsPage(s);
    std::memcpy(out.data(), &a0, sizeof a0);
    std::memcpy(out.data() + sizeof a0, &a2, sizeof a2);
    return out;
}

std::vector<uint8_t> I2cVpdImage(const I2cVpdSpec& v) {
    std::vector<uint8_t> out(kI2cVpdSize, 0xFF);
    std::copy(v.uuid.begin(), v.uuid.end(), out.begin() + kI2cVpdUuidAt);
    std::fill_n(out.begin() + kI2cVpdMultiBootAt, kMultiBootLength, 0);
    std::copy(v.multiBootVersion.begin(), v.multiBootVersion.end(), out.begin() + kI2cVpdMultiBootAt);
    return out;
}

// The EDC chip's registers; each status read counts, in the machine's control file.
std::vector<uint8_t> EdcRegisters(Simulator& sim, const PortSpec& port, uint32_t address) {
    const EdcSpec& e = port.data.edc;
    std::vector<uint8_t> regs(kEdcSize, 0);
    regs[kEdcFirmwareAt] = e.firmware[0];
    regs[kEdcFirmwareAt + 1] = e.firmware[1];
    regs[kEdcVersionAt] = e.version[0];
    regs[kEdcVersionAt + 1] = e.version[1];
    if (address == kEdcStatusAt) {
        uint64_t reads = 0;
        sim.control().update([&](json& c) {
            json& n = c["edcReads"][std::to_string(port.instance)];
            reads = n.is_number() ? n.get<uint64_t>() : 0;
            n = reads + 1;
            return true;
        });
        // A status read sees the status word where the firmware bytes otherwise answer.
        regs[kEdcStatusAt] = reads < e.notReadyReads ? 1 : 0;
        regs[kEdcStatusAt + 1] = static_cast<uint8_t>(e.errorCount >> 8);
        regs[kEdcStatusAt + 2] = static_cast<uint8_t>(e.errorCount);
    }
    return regs;
}

uint32_t CopyRange(const std::vector<uint8_t>& from, uint32_t address, void* buffer, uint32_t length) {
    if (address > from.size() || length > from.size() - address) return HX_STATUS_INVALID_PARAMETER;
    std::memcpy(buffer, from.data() + address, length);
    return HX_STATUS_SUCCESS;
}

// The dump calls' answer for the port: a control-file override ("dump": status) before the
// machine file's. "Dump taken" hands the dump over as 0 does.
uint32_t DumpStatus(Simulator& sim, const PortSpec& port) {
    json o = sim.portOverrides(port.instance).value("dump", json());
    if (o.is_string() && o.get<std::string>() == "available") return HX_STATUS_SUCCESS;
    if (!o.is_null()) {
        DumpSpec d = ParsePortData(json::object(), {{"dump", o}}, {sim.adapterOf(port).model, 0, 0, 0, port.instance,
                                                                     port.wwpn})
                         .dump;
        return d.status;
    }
    return port.data.dump.status;
}

std::vector<uint8_t> DumpImage(const PortSpec& port, double seconds) {
    std::vector<uint8_t> out(port.data.dump.size);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 31 + port.instance);
    char head[48];
    const int n = std::snprintf(head, sizeof head, "VNDUMP instance %u t=%.0f", port.instance, seconds);
    std::memcpy(out.data(), head, std::min<size_t>(static_cast<size_t>(n), std::min<size_t>(sizeof head, out.size())));
    return out;
}

// The firmware writes the file it is given, without following a link at its place.
uint32_t WriteDumpFile(const char* path, const std::vector<uint8_t>& bytes) {
    char mapped[4096];
    const uint32_t need = WinMapPath(path, mapped, sizeof mapped);
    if (need == 0 || need > sizeof mapped) return HX_STATUS_INVALID_PARAMETER;
    const int fd = ::open(mapped, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return HX_STATUS_WRITE_FAILED;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    return done == bytes.size() && closed ? HX_STATUS_SUCCESS : HX_STATUS_WRITE_FAILED;
}

}  // namespace

extern "C" {

uint32_t HXGetPortStatisticsFC(uint32_t handle, uint16_t portIndex, const HXLDeviceAddress* address,
                               HXLStatistics* statistics) {
    return OnPort("HXGetPortStatisticsFC", handle, LunCall(sizeof(HXLStatistics), address),
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!statistics || portIndex != 0 || !address || address->AddressType != 2)
                          return HX_STATUS_INVALID_PARAMETER;
                      const RemoteSpec* remote = nullptr;
                      if (uint32_t s = ResolveRemote(sim, port, address, remote)) return s;
                      std::memset(statistics, 0, sizeof *statistics);
                      if (!remote->counters) return HX_STATUS_SUCCESS;
                      const json& counters = *remote->counters;
                      AddCounterWords(counters.value("statistics", json()), *statistics);
                      // The target's script: a step fails the query or raises counters for that read.
                      const json steps = counters.value("statisticsSteps", json());
                      const std::string key = std::to_string(port.instance) + "/" + WwnHex(remote->wwpn);
                      if (auto i = StepIndex(sim, steps, "statisticsCalls", key)) {
                          const json& step = steps[*i];
                          if (auto st = step.find("status"); st != step.end())
                              if (uint32_t status = ParseStatus(*st)) {
                                  std::memset(statistics, 0, sizeof *statistics);
                                  return status;
                              }
                          AddCounterWords(step.value("raise", json()), *statistics);
                      }
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXGetSFPData(uint32_t handle, uint16_t portIndex, void* buffer, uint32_t size) {
    return OnPort("HXGetSFPData", handle, {.size = size}, [&](Simulator&, const PortSpec& port) -> uint32_t {
        if (!buffer || portIndex != 0) return HX_STATUS_INVALID_PARAMETER;
        if (size < HX_SFP_DATA_SIZE) return HX_STATUS_BUFFER_TOO_SMALL;
        if (!port.data.sfp.present) return HX_STATUS_NO_DEVICE;
        const auto pages = SfpPages(port.data.sfp);
        std::memcpy(buffer, pages.data(), pages.size());
        return HX_STATUS_SUCCESS;
    });
}

uint32_t HXReadSFPData(uint32_t handle, uint16_t portIndex, uint16_t deviceAddress, void* buffer, uint32_t length,
                       uint32_t address, uint32_t option) {
    return OnPort("HXReadSFPData", handle, {.size = length, .region = deviceAddress},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!buffer || portIndex != 0 || length == 0) return HX_STATUS_INVALID_PARAMETER;
                      const PortData& d = port.data;
                      if ((option & HX_I2C_OPTION_EDC) != 0) {
                          if (!d.edc.present) return HX_STATUS_NO_DEVICE;
                          return CopyRange(EdcRegisters(sim, port, address), address, buffer, length);
                      }
                      if (deviceAddress == HX_I2C_SFP_IDENTITY && d.i2cVpd.present)
                          return CopyRange(I2cVpdImage(d.i2cVpd), address, buffer, length);
                      if (deviceAddress != HX_I2C_SFP_IDENTITY && deviceAddress != HX_I2C_SFP_DIAGNOSTICS)
                          return HX_STATUS_NO_DEVICE;
                      if (!d.sfp.present) return HX_STATUS_NO_DEVICE;
                      auto pages = SfpPages(d.sfp);
                      const size_t half = HX_SFP_DATA_SIZE / 2;
                      std::vector<uint8_t> page(pages.begin() + (deviceAddress == HX_I2C_SFP_IDENTITY ? 0 : half),
                                                pages.begin() + (deviceAddress == HX_I2C_SFP_IDENTITY ? half : 2 * half));
                      return CopyRange(page, address, buffer, length);
                  });
}

uint32_t HXGetFcDump(uint32_t handle, uint16_t portIndex, const char* path) {
    return OnPort("HXGetFcDump", handle, {}, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        if (!path || !*path || portIndex != 0) return HX_STATUS_INVALID_PARAMETER;
        if (!port.data.dump.toFile) return HX_STATUS_NOT_SUPPORTED;
        const uint32_t status = DumpStatus(sim, port);
        if (status != 0 && status != HX_STATUS_DUMP_TAKEN) return status;
        const uint32_t written = WriteDumpFile(path, DumpImage(port, sim.elapsedSeconds()));
        return written != 0 ? written : status;
    });
}

uint32_t HXGetMiniDump(uint32_t handle, uint16_t portIndex, void* buffer, uint32_t* size) {
    return OnPort("HXGetMiniDump", handle, {.size = size ? *size : 0},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!buffer || !size || portIndex != 0) return HX_STATUS_INVALID_PARAMETER;
                      if (port.data.dump.toFile) return HX_STATUS_NOT_SUPPORTED;
                      const uint32_t status = DumpStatus(sim, port);
                      if (status != 0 && status != HX_STATUS_DUMP_TAKEN) return status;
                      const auto image = DumpImage(port, sim.elapsedSeconds());
                      if (*size < image.size()) {
                          *size = static_cast<uint32_t>(image.size());
                          return HX_STATUS_BUFFER_TOO_SMALL;
                      }
                      std::memcpy(buffer, image.data(), image.size());
                      *size = static_cast<uint32_t>(image.size());
                      return status;
                  });
}

}  // extern "C"
