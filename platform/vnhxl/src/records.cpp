// The property records of a port, built from the machine file, the model and the overrides.
#include <cstdio>
#include <cstring>

#include "flash.hpp"
#include "records.hpp"

namespace vnsim {
namespace {

using winplat::JsonUnsigned;

}  // namespace

json Field(const json& overrides, const PortSpec& port, const char* key) {
    if (auto it = overrides.find(key); it != overrides.end() && !it->is_null()) return *it;
    if (auto it = port.spec.find(key); it != port.spec.end()) return *it;
    return nullptr;
}

namespace {

void Text(char* dst, size_t size, const std::string& src) {
    std::memset(dst, 0, size);
    std::memcpy(dst, src.data(), std::min(size - 1, src.size()));
}

uint32_t VersionWord(const std::string& text) {
    unsigned a = 0, b = 0, c = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u", &a, &b, &c) < 1) return 0;
    return (a & 0xFF) << 16 | (b & 0xFF) << 8 | (c & 0xFF);
}

void PutWwn(uint8_t* dst, const json& value, const std::array<uint8_t, 8>& fallback) {
    auto w = value.is_string() ? ParseWwn(value.get<std::string>()) : fallback;
    std::memcpy(dst, w.data(), 8);
}

}  // namespace

uint8_t PortState(const json& value) {
    if (value.is_number()) return static_cast<uint8_t>(value.get<int>());
    if (!value.is_string()) return 1;
    std::string s = value.get<std::string>();
    if (s == "online" || s == "up") return 1;
    if (s == "loopDown") return 2;
    if (s == "linkDown" || s == "down" || s == "offline") return 3;
    return static_cast<uint8_t>(JsonUnsigned(value, 1));
}

uint32_t SpeedCode(uint32_t gb) {
    // The current speed is written with its decimal digits read as hexadecimal: 32 -> 0x32.
    if (gb < 10) return gb;
    uint32_t code = 0, shift = 0;
    for (uint32_t v = gb; v; v /= 10, shift += 4) code |= (v % 10) << shift;
    return code;
}

void FillChip(const AdapterSpec& ad, const PortSpec& port, HXLChipProperty& out) {
    std::memset(&out, 0, sizeof out);
    out.VendorId = ad.vendorId;
    out.DeviceId = ad.deviceId;
    out.SubVendorId = ad.ssvid;
    out.SubSystemId = ad.ssdid;
    out.PciBus = ad.pciBus;
    out.PciLocation = static_cast<uint8_t>((ad.pciDevice & 0x0F) | (port.pciFunction & 7) << 5);
    out.PciSlot = static_cast<uint8_t>(ad.spec.value("pciSlot", 1));
    out.ChipRevision = ad.chipRevision;
    uint16_t link = static_cast<uint16_t>(8 << 4 | (ad.model->maxSpeedGb >= 32 ? 4 : 3));
    out.PcieLinkCapability = link;
    out.PcieLinkStatus = link;
    out.PortCount = static_cast<uint8_t>(ad.ports.size());
    out.ChipId = ad.deviceId;
}

HXLDriverProperty DriverBase(const AdapterSpec& ad) {
    HXLDriverProperty out;
    std::memset(&out, 0, sizeof out);
    Text(out.DriverVersion, sizeof out.DriverVersion, ad.driver);
    Text(out.DriverName, sizeof out.DriverName, ad.spec.value("driverName", ad.model->driverName));
    out.LunsPerTarget = static_cast<uint16_t>(JsonUnsigned(ad.spec.value("lunsPerTarget", json(0))));
    out.DriverAttributes = static_cast<uint32_t>(
        JsonUnsigned(ad.spec.value("driverAttributes", json(ad.model->driverAttributes))));
    out.MaxTargets = 2048;
    out.MaxTransferSize = 0x400000;
    out.ExtAttributes =
        static_cast<uint32_t>(JsonUnsigned(ad.spec.value("extAttributes", json(ad.model->extAttributes)))) | 4u;
    out.FeatureFlags = static_cast<uint8_t>(JsonUnsigned(ad.spec.value("featureFlags", json(0))));
    return out;
}

void FillDriver(const AdapterSpec& ad, const PortSpec& port, const json& overrides, HXLDriverProperty& out) {
    out = ad.driverBase;
    // As Field gives it: an override that is not null first, else the machine file's.
    bool maintenance = port.maintenance;
    if (auto it = overrides.find("maintenance"); it != overrides.end() && !it->is_null())
        maintenance = it->is_boolean() && it->get<bool>();
    out.StatusFlags = maintenance ? 1u : 0u;
}

void FillNode(const AdapterSpec& ad, const PortSpec& port, HXLNodeProperty& out) {
    std::memset(&out, 0, sizeof out);
    std::memcpy(out.WWNN, port.wwnn.data(), 8);
    Text(out.Manufacturer, sizeof out.Manufacturer, ad.manufacturer);
    Text(out.Model, sizeof out.Model, ad.modelName);
    out.SerialNumber[0] = static_cast<uint8_t>((ad.serialNumber >> 16) & 0x1F);
    out.SerialNumber[1] = static_cast<uint8_t>(ad.serialNumber);
    out.SerialNumber[2] = static_cast<uint8_t>(ad.serialNumber >> 8);
    // The converged functions and the two-set FC chips carry MPI firmware; "runningMpi"
    // "255.255.255" says it is not running.
    if (ad.model->fcoe || ad.model->chipType >= 25) {
        out.MpiFlags = 1u << 5;
        const std::string flash = ad.spec.value("mpi", "4.5.10");
        auto put = [](uint8_t* dst, uint32_t word) {
            dst[0] = static_cast<uint8_t>(word >> 16);
            dst[1] = static_cast<uint8_t>(word >> 8);
            dst[2] = static_cast<uint8_t>(word);
        };
        put(out.FlashMpiVersion, VersionWord(flash));
        put(out.RunningMpiVersion, VersionWord(ad.spec.value("runningMpi", flash)));
    } else {
        std::memset(out.RunningMpiVersion, 0xFF, 3);
        std::memset(out.FlashMpiVersion, 0xFF, 3);
    }
    if (ad.model->chipType >= 25) {
        uint32_t pep = VersionWord(ad.spec.value("pep", "1.2.3"));
        out.RunningPepVersion[0] = static_cast<uint8_t>(pep >> 16);
        out.RunningPepVersion[1] = static_cast<uint8_t>(pep >> 8);
        out.RunningPepVersion[2] = static_cast<uint8_t>(pep);
    }
    Text(out.DriverVersion, sizeof out.DriverVersion, ad.driver);
    Text(out.FirmwareVersion, sizeof out.FirmwareVersion, ad.firmware);
    Text(out.OptionRomVersion, sizeof out.OptionRomVersion, ad.optionRom);
    out.InterfaceType = port.interfaceType;
    out.ValidImages = 0x1 | 0x8 | 0x10;
    out.FlashFirmwareVersion = VersionWord(ad.flashFirmware);
    out.BiosVersion = VersionWord(ad.optionRom);
    if (!ad.efi.empty()) {
        out.ValidImages |= 0x2;
        out.EfiVersion = VersionWord(ad.efi);
    }
    if (!ad.fcode.empty()) {
        out.ValidImages |= 0x4;
        out.FcodeVersion = VersionWord(ad.fcode);
    }
    Text(out.ModelDescription, sizeof out.ModelDescription, ad.description);
    ApplyFlashVersions(Sim(), ad, out);
}

void FillPort(const AdapterSpec& ad, const PortSpec& port, const json& overrides, HXLPortProperty& out) {
    std::memset(&out, 0, sizeof out);
    std::memcpy(out.WWPN, port.wwpn.data(), 8);
    out.PortId[0] = static_cast<uint8_t>(port.portId >> 16);
    out.PortId[1] = static_cast<uint8_t>(port.portId >> 8);
    out.PortId[2] = static_cast<uint8_t>(port.portId);
    out.PortState = PortState(Field(overrides, port, "state"));
    json topology = Field(overrides, port, "topology");
    std::string topo = topology.is_string() ? topology.get<std::string>() : "fabric";
    out.ConnectionMode = topo == "loop" ? 0 : topo == "point-to-point" ? 1 : 2;
    out.PortType = out.ConnectionMode == 2 ? 0x5 /* N_Port */ : out.ConnectionMode == 0 ? 0x7 : 0x5;
    out.MaxFrameSize = 2048;
    std::snprintf(out.PortName, sizeof out.PortName, "\\Device\\ScsiPort%u", port.instance + 2);
    json speed = Field(overrides, port, "speed");
    uint32_t gb = speed.is_null() ? ad.model->maxSpeedGb : static_cast<uint32_t>(JsonUnsigned(speed));
    out.PortSpeed = out.PortState == 1 ? SpeedCode(gb) : 0;
    uint16_t defaultLink1 = out.PortState == 3 ? 3 : 0;
    auto link = [&](const char* key, uint16_t fallback) {
        json v = Field(overrides, port, key);
        return v.is_null() ? fallback : static_cast<uint16_t>(JsonUnsigned(v));
    };
    out.LinkState1 = link("linkState1", defaultLink1);
    out.LinkState2 = link("linkState2", 0);
    out.LinkState3 = link("linkState3", 0);
    json mask = Field(overrides, port, "supportedSpeeds");
    out.SupportedSpeeds = mask.is_null() ? ad.model->supportedSpeeds : static_cast<uint8_t>(JsonUnsigned(mask));
    json fabric = Field(overrides, port, "fabric");
    std::array<uint8_t, 8> principal = {0x10, 0x00, 0xC4, 0xF5, 0x7C, 0x00, 0x00,
                                        static_cast<uint8_t>(port.portId >> 16)};
    std::array<uint8_t, 8> adjacent = principal;
    if (port.inFabric) {
        principal = port.principalName;
        adjacent = port.fabricPortName;
    }
    if (out.PortState == 1 && out.ConnectionMode == 2) {
        PutWwn(out.PrincipalFabricName, fabric.is_object() ? fabric.value("principal", json()) : json(), principal);
        PutWwn(out.AdjacentFabricName, fabric.is_object() ? fabric.value("adjacent", json()) : json(), adjacent);
    }
    if (out.PortState == 1) out.DiscoveredTargets = static_cast<uint16_t>(port.san.discoveredCount);
    json scm = Field(overrides, port, "scm");
    if (scm.is_object()) {
        auto n = [&](const char* k) { return JsonUnsigned(scm.value(k, json(0))); };
        out.ScmCurrentEvents = static_cast<uint16_t>(n("currentEvents"));
        out.ScmLinkIntegrityEventType = static_cast<uint16_t>(n("linkIntegrityEventType"));
        out.ScmLinkIntegrityEventThreshold = static_cast<uint32_t>(n("linkIntegrityEventThreshold"));
        out.ScmDeliveryReasonCode = static_cast<uint16_t>(n("deliveryReasonCode"));
        out.ScmCongestionEventType = static_cast<uint16_t>(n("congestionEventType"));
        out.ScmCongestionEventPeriod = static_cast<uint32_t>(n("congestionEventPeriod"));
        out.ScmCongestionSeverity = static_cast<uint8_t>(n("congestionSeverity"));
        out.ScmFabricConnectionMode = static_cast<uint8_t>(n("fabricConnectionMode"));
        out.ScmCurrentState = static_cast<uint8_t>(n("currentState"));
        out.ScmVirtualLaneMode = static_cast<uint8_t>(n("virtualLaneMode"));
        out.ScmSecondsSinceLastEvent = static_cast<uint32_t>(n("secondsSinceLastEvent"));
        out.ScmLinkIntegrityEvents = static_cast<uint8_t>(n("linkIntegrityEvents"));
        out.ScmDeliveryNotificationEvents = static_cast<uint8_t>(n("deliveryNotificationEvents"));
        out.ScmIOThrottling = static_cast<uint8_t>(n("ioThrottling"));
    } else if (ad.model->driverAttributes & (1u << 23)) {
        out.ScmFabricConnectionMode = 0x3;  // registered with the fabric
    }
}

HXLPortProperty CurrentPort(Simulator& sim, const PortSpec& port) {
    HXLPortProperty p;
    FillPort(sim.adapterOf(port), port, sim.portOverrides(port.instance), p);
    return p;
}

namespace {

// Counter words 0 to 11 of HXLStatistics by their machine-file names.
constexpr struct {
    const char* key;
    uint32_t HXLStatistics::*word;
} kCounterWords[] = {
    {"controllerErrors", &HXLStatistics::ControllerErrorCount},
    {"deviceErrors", &HXLStatistics::DeviceErrorCount},
    {"ioCount", &HXLStatistics::IOCount},
    {"megabyteCount", &HXLStatistics::MegabyteCount},
    {"lipResets", &HXLStatistics::LipResetCount},
    {"interrupts", &HXLStatistics::InterruptCount},
    {"linkFailures", &HXLStatistics::LinkFailureCount},
    {"lossOfSync", &HXLStatistics::LossOfSyncCount},
    {"lossOfSignal", &HXLStatistics::LossOfSignalCount},
    {"primitiveSeqErrors", &HXLStatistics::PrimitiveSeqProtocolErrorCount},
    {"invalidTxWords", &HXLStatistics::InvalidTransmissionWordCount},
    {"invalidCrc", &HXLStatistics::InvalidCRCCount},
};

}  // namespace

void AddCounterWords(const json& counters, HXLStatistics& out) {
    if (!counters.is_object()) return;
    for (const auto& w : kCounterWords)
        if (auto it = counters.find(w.key); it != counters.end())
            out.*w.word += static_cast<uint32_t>(JsonUnsigned(*it));
}

void FillStatistics(const PortSpec& port, bool online, double seconds, HXLStatistics& out) {
    std::memset(&out, 0, sizeof out);
    AddCounterWords(port.spec.value("statistics", json::object()), out);
    // Traffic grows with the machine's clock while the port is up; errors are what the file says.
    double io = online ? seconds * 12000.0 : 0, mb = online ? seconds * 95.0 : 0, irq = online ? seconds * 6500.0 : 0;
    out.IOCount += static_cast<uint32_t>(static_cast<uint64_t>(io));
    out.MegabyteCount += static_cast<uint32_t>(static_cast<uint64_t>(mb));
    out.InterruptCount += static_cast<uint32_t>(static_cast<uint64_t>(irq));
    out.TxFrames = static_cast<uint64_t>(io * 8);
    out.RxFrames = static_cast<uint64_t>(io * 9);
    out.TxWords = static_cast<uint64_t>(mb * 262144 / 2);
    out.RxWords = static_cast<uint64_t>(mb * 262144 / 2);
    out.SecondsSinceLastReset = static_cast<uint64_t>(seconds);
    out.LinkUpCount = 1;
}

std::optional<size_t> StepIndex(Simulator& sim, const json& steps, const char* bucket, const std::string& counter) {
    if (!steps.is_array()) return std::nullopt;
    bool counted = false;
    for (const auto& s : steps) counted |= s.is_object() && s.contains("times");
    uint64_t call = 0;
    if (counted)
        sim.control().update([&](json& c) {
            json& n = c[bucket][counter];
            call = n.is_number() ? n.get<uint64_t>() : 0;
            n = call + 1;
            return true;
        });
    for (size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i].is_object() || !steps[i].contains("times")) return i;
        uint64_t times = JsonUnsigned(steps[i]["times"]);
        if (call < times) return i;
        call -= times;
    }
    return std::nullopt;
}

bool CountersCleared(Simulator& sim, const PortSpec& port, const char* kind) {
    json cleared = sim.controlState()->value("countersCleared", json::object());
    return cleared.value(std::to_string(port.instance), json::object()).value(kind, false);
}

void ClearLinkCounters(HXLStatistics& s) {
    s.LinkFailureCount = s.LossOfSyncCount = s.LossOfSignalCount = 0;
    s.PrimitiveSeqProtocolErrorCount = s.InvalidTransmissionWordCount = s.InvalidCRCCount = 0;
}

uint32_t ResolveRemote(Simulator& sim, const PortSpec& port, const HXLDeviceAddress* address,
                       const RemoteSpec*& remote) {
    if (!address || (address->AddressType != 2 && address->AddressType != 3)) return HX_STATUS_INVALID_PARAMETER;
    if (CurrentPort(sim, port).PortState != 1) return HX_STATUS_LINK_NOT_READY;
    remote = port.san.find(address->AddressType, address->Address);
    return remote ? HX_STATUS_SUCCESS : HX_STATUS_NOT_FOUND;
}

CallInfo LunCall(uint32_t size, const HXLDeviceAddress* address) {
    CallInfo info{.size = size, .region = address ? int64_t{address->Lun} : -1};
    if (address) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(address);
        info.destination.assign(bytes, bytes + sizeof *address);
    }
    return info;
}

void FillNVMeHost(const PortSpec& port, HXLNVMeHostInfo& out) {
    std::memset(&out, 0, sizeof out);
    for (int i = 0; i < 8; ++i) {
        out.HostId[i] = port.wwpn[i];
        out.HostId[8 + i] = port.wwnn[7 - i];
    }
    const uint8_t* h = out.HostId;
    std::snprintf(out.HostNQN, sizeof out.HostNQN,
                  "nqn.2014-08.org.nvmexpress:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10], h[11], h[12], h[13], h[14], h[15]);
}

}  // namespace vnsim
