// The SNIA attribute records of a port, from the records the driver holds.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "vendor.hpp"

namespace vncxhai {
namespace {

// Speeds the installed header predates carry the values later revisions of the interface gave
// them. The driver's supported-speed mask has one bit per row, in this order.
struct SpeedRow {
    // Speed in Gb, as GbOfSpeedCode returns it.
    uint32_t gb;
    HBA_PORTSPEED snia;
};
// The row number is the bit number in the driver's mask, so rows must not be sorted or inserted:
// 10 Gb is bit 2 and comes before 4 Gb, bit 3.
constexpr SpeedRow kSpeeds[] = {
    {1, HBA_PORTSPEED_1GBIT}, {2, HBA_PORTSPEED_2GBIT}, {10, HBA_PORTSPEED_10GBIT}, {4, 0x8},
    {8, 0x10},                {16, 0x20},               {32, 0x40},                 {64, 0x1000},
};

// A speed without a row, 0 included, is reported as unknown.
HBA_PORTSPEED SpeedOfGb(uint32_t gb) {
    for (const auto& row : kSpeeds)
        if (row.gb == gb) return row.snia;
    return HBA_PORTSPEED_UNKNOWN;
}

// Translates bit by bit, since the two masks part at the top: driver mask 0x70 gives 0x10 | 0x20 |
// 0x40 = 0x70, but bit 7 (64 Gb) becomes 0x1000.
HBA_PORTSPEED SupportedSpeeds(uint8_t mask) {
    HBA_PORTSPEED out = 0;
    for (size_t bit = 0; bit < std::size(kSpeeds); ++bit)
        if (mask & (1u << bit)) out |= kSpeeds[bit].snia;
    return out;
}

// The driver writes the current speed with its decimal digits as hexadecimal digits (0x32: 32).
uint32_t GbOfSpeedCode(uint32_t code) {
    uint32_t gb = 0;
    // Takes the digits from the top; leading zeros leave gb at 0. For 0x32 the last two steps give
    // 3 and then 3 * 10 + 2 = 32.
    for (int shift = 28; shift >= 0; shift -= 4) gb = gb * 10 + ((code >> shift) & 0xF);
    return gb;
}

// States 2 and 3 both mean a link that is down to the interface, which does not tell them apart
// here.
HBA_PORTSTATE StateOf(uint8_t driverState) {
    switch (driverState) {
        case 1: return HBA_PORTSTATE_ONLINE;
        case 2:
        case 3: return HBA_PORTSTATE_LINKDOWN;
        default: return HBA_PORTSTATE_UNKNOWN;
    }
}

// The connection mode counts only while the port is online (state 1); otherwise the type is
// unknown whatever mode the record holds.
HBA_PORTTYPE TypeOf(const HXLPortProperty& p) {
    if (p.PortState != 1) return HBA_PORTTYPE_UNKNOWN;
    switch (p.ConnectionMode) {
        case 0: return HBA_PORTTYPE_NLPORT;
        case 1: return HBA_PORTTYPE_PTP;
        case 2: return HBA_PORTTYPE_NPORT;
        default: return HBA_PORTTYPE_OTHER;
    }
}

// A text field of a driver record, which need not end in a zero.
template <size_t N>
std::string_view Field(const char (&text)[N]) {
    // strnlen stops at the array's end, so a field filled to its last byte is read in full and no
    // further.
    return {text, strnlen(text, N)};
}

// Copies text into a fixed field, cut to N - 1 characters and always closed with a zero. The
// precision keeps snprintf from reading past the view, which may have no zero at its end.
template <size_t N>
void Put(char (&dst)[N], std::string_view text) {
    std::snprintf(dst, N, "%.*s", static_cast<int>(text.size()), text.data());
}

void PutWwn(HBA_WWN& dst, const uint8_t (&src)[8]) { std::memcpy(dst.wwn, src, 8); }

constexpr uint8_t kFcpType = 0x08;
constexpr uint8_t kNvmeType = 0x28;
// The class of service field is a bit mask, with class 3 at bit 3.
constexpr HBA_COS kClass3 = 0x08;

// Adds one type to the 256-bit map and keeps those already set. FCP, 0x08, gives byte 0 + 3 - 1 =
// 2, bit 0; NVMe, 0x28 = 40, is in word 1 and gives byte 4 + 3 - 1 = 6, bit 0.
void SetFc4Type(HBA_FC4TYPES& types, uint8_t type) {
    // Word type/32, bit type%32, words big-endian.
    types.bits[(type / 32) * 4 + 3 - (type % 32) / 8] |= static_cast<HBA_UINT8>(1u << (type % 8));
}

}  // namespace

// Both listing and opening build the name here, so they match exactly. The number is the instance
// and not the list index, so a port keeps its name when another is absent.
std::string AdapterName(const vnsim::PortIdentity& port) {
    return "vantor-" + port.model + "-" + std::to_string(port.instance);
}

void FillAdapterAttributes(const vnsim::PortRecords& port, HBA_ADAPTERATTRIBUTES& out) {
    std::memset(&out, 0, sizeof out);
    const HXLNodeProperty& node = port.node;
    Put(out.Manufacturer, Field(node.Manufacturer));
    Put(out.SerialNumber, port.serialText);
    Put(out.Model, Field(node.Model));
    Put(out.ModelDescription, Field(node.ModelDescription));
    PutWwn(out.NodeWWN, node.WWNN);
    // The driver's fields may lack a closing zero, so each is printed with its measured length.
    std::snprintf(out.NodeSymbolicName, sizeof out.NodeSymbolicName, "%.*s FW:%.*s DVR:%.*s",
                  static_cast<int>(Field(node.Model).size()), node.Model,
                  static_cast<int>(Field(node.FirmwareVersion).size()), node.FirmwareVersion,
                  static_cast<int>(Field(node.DriverVersion).size()), node.DriverVersion);
    std::snprintf(out.HardwareVersion, sizeof out.HardwareVersion, "Rev %u", unsigned{port.chip.ChipRevision});
    Put(out.DriverVersion, Field(port.driver.DriverVersion));
    Put(out.OptionROMVersion, Field(node.OptionRomVersion));
    Put(out.FirmwareVersion, Field(node.FirmwareVersion));
    // The device ID is widened before the shift so that its top bit stays within an unsigned
    // value: 0xC726 and 0xF72A give 0xC726F72A.
    out.VendorSpecificID = HBA_UINT32{port.chip.DeviceId} << 16 | port.chip.VendorId;
    out.NumberOfPorts = 1;
    Put(out.DriverName, Field(port.driver.DriverName));
}

void FillPortAttributes(const vnsim::PortRecords& port, HBA_PORTATTRIBUTES& out) {
    std::memset(&out, 0, sizeof out);
    const HXLPortProperty& p = port.port;
    PutWwn(out.NodeWWN, port.node.WWNN);
    PutWwn(out.PortWWN, p.WWPN);
    // The three bytes are most significant first: 02 01 00 becomes 0x020100.
    out.PortFcId = HBA_UINT32{p.PortId[0]} << 16 | HBA_UINT32{p.PortId[1]} << 8 | p.PortId[2];
    out.PortType = TypeOf(p);
    out.PortState = StateOf(p.PortState);
    out.PortSupportedClassofService = kClass3;
    SetFc4Type(out.PortSupportedFc4Types, kFcpType);
    // FCP is always listed as supported, but as active only while the port is online.
    if (p.PortState == 1) SetFc4Type(out.PortActiveFc4Types, kFcpType);
    std::snprintf(out.PortSymbolicName, sizeof out.PortSymbolicName, "%.*s port %u",
                  static_cast<int>(Field(port.node.Model).size()), port.node.Model, port.portIndex);
    Put(out.OSDeviceName, Field(p.PortName));
    out.PortSupportedSpeed = SupportedSpeeds(p.SupportedSpeeds);
    // Outside state 1 the record's speed code is ignored. Online, code 0x32 becomes 32 and then
    // 0x40.
    out.PortSpeed = p.PortState == 1 ? SpeedOfGb(GbOfSpeedCode(p.PortSpeed)) : HBA_PORTSPEED_UNKNOWN;
    out.PortMaxFrameSize = p.MaxFrameSize;
    PutWwn(out.FabricName, p.PrincipalFabricName);
    out.NumberofDiscoveredPorts = p.DiscoveredTargets;
}

// Describes a remote port as seen from the local one: names, ID and state come from the remote
// record, the frame size and fabric name from the local port, and both speeds are reported as
// unknown.
void FillDiscoveredPortAttributes(const vnsim::PortRecords& local, const vnsim::DiscoveredPort& remote,
                                  HBA_PORTATTRIBUTES& out) {
    std::memset(&out, 0, sizeof out);
    std::memcpy(out.NodeWWN.wwn, remote.wwnn.data(), 8);
    std::memcpy(out.PortWWN.wwn, remote.wwpn.data(), 8);
    out.PortFcId = remote.portId;
    out.PortType = HBA_PORTTYPE_NPORT;
    out.PortState = remote.online ? HBA_PORTSTATE_ONLINE : HBA_PORTSTATE_OFFLINE;
    out.PortSupportedClassofService = kClass3;
    uint8_t fc4 = remote.nvme ? kNvmeType : kFcpType;
    SetFc4Type(out.PortSupportedFc4Types, fc4);
    if (remote.online) SetFc4Type(out.PortActiveFc4Types, fc4);
    std::snprintf(out.PortSymbolicName, sizeof out.PortSymbolicName, "%s %s", remote.vendor.c_str(),
                  remote.product.c_str());
    out.PortSupportedSpeed = HBA_PORTSPEED_UNKNOWN;
    out.PortSpeed = HBA_PORTSPEED_UNKNOWN;
    out.PortMaxFrameSize = local.port.MaxFrameSize;
    PutWwn(out.FabricName, local.port.PrincipalFabricName);
}

// Ties the operating system's address of a LUN (bus, target, LUN) to its Fibre Channel address
// (port ID, names, FCP LUN). The device name is the local port's.
void FillFcpEntry(const vnsim::PortRecords& local, const vnsim::DiscoveredPort& target, const vnsim::DiscoveredLun& lun,
                  HBA_FCPSCSIENTRY& out) {
    std::memset(&out, 0, sizeof out);
    Put(out.ScsiId.OSDeviceName, Field(local.port.PortName));
    out.ScsiId.ScsiBusNumber = target.bus;
    out.ScsiId.ScsiTargetNumber = target.targetId;
    out.ScsiId.ScsiOSLun = lun.lun;
    out.FcpId.FcId = target.portId;
    std::memcpy(out.FcpId.NodeWWN.wwn, target.wwnn.data(), 8);
    std::memcpy(out.FcpId.PortWWN.wwn, target.wwpn.data(), 8);
    // The eight bytes of the FCP LUN in wire order.
    std::memcpy(&out.FcpId.FcpLun, lun.fcpLun.data(), 8);
}

// The position in this list is the adapter index the wrapper uses, so leaving out an absent port
// moves the later ones down while their instances stay.
std::vector<vnsim::PortIdentity> ListPorts() {
    std::vector<vnsim::PortIdentity> out;
    for (auto& r : vnsim::ReadPortIdentities())
        if (!r.absent) out.push_back(std::move(r));
    return out;
}

// A port that has become absent since it was opened gives nothing, just like an unknown instance.
std::optional<vnsim::PortRecords> PortByInstance(uint32_t instance) {
    auto r = vnsim::ReadPortRecords(instance);
    if (!r || r->absent) return std::nullopt;
    return r;
}

}  // namespace vncxhai
