// The machine file's fields: one table, checked when a machine is created and when it is loaded.
// A layer that reads a new field adds its row here; names owned by another layer (the
// device-management API's functions and statuses) are checked through the kinds it registers.
#include <limits>
#include <string>

#include "winplat/schema.hpp"

namespace winplat::schema {
namespace {

using T = Type;
// The largest values of 8, 16, 24 and 32 bits. They are 64-bit constants, so the checks below
// convert k32 to int64_t before they compare it with a signed number.
constexpr uint64_t k8 = 0xFF, k16 = 0xFFFF, k24 = 0xFFFFFF, k32 = 0xFFFFFFFF;
// -2147483648. Together with k32 it lets an nvram value be written as a signed or as an unsigned
// 32-bit number.
constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min();

// Bounds of a machine: the driver numbers at most 256 port instances.
constexpr uint64_t kMaxAdapters = 64, kMaxPortsPerAdapter = 16, kMaxTargets = 4096, kMaxLuns = 16384;
// At most 10000 fault rules, and 4096 as the bound of the longer texts such as descriptions and
// file version paths.
constexpr uint64_t kMaxFaults = 10000, kMaxText = 4096;

// ClockSetting() spells out the same two words for the short form, so a new mode has to be added
// in both places.
constexpr std::string_view kClockModes[] = {"virtual", "real"};
// Used with IntOrChoice: a port's state may be one of these names or a number from 0 to 255. As
// with the other lists here, adding a name only lets it through the check; the code that reads the
// field must know it too.
constexpr std::string_view kPortStates[] = {"online", "up", "loopDown", "linkDown", "down", "offline"};
// Used with Choice, so unlike the port state a number is not accepted.
constexpr std::string_view kTopologies[] = {"loop", "point-to-point", "fabric"};
constexpr std::string_view kRemoteTypes[] = {"fcp", "nvme", "initiator"};
// Allowed for the entries of a remote's portDatabase, a list of up to three.
constexpr std::string_view kDbModes[] = {"known", "fabric", "loop"};
constexpr std::string_view kAddressing[] = {"flat", "peripheral"};
constexpr std::string_view kDefaultMarkers[] = {"bios", "none", "start", "end"};
constexpr std::string_view kChecksums[] = {"valid", "bad"};

// A path of the machine file names something inside the machine directory.
std::string InsideMachine(const json& v) {
    // Like the other checks here, returns a text saying what was expected, or an empty one when
    // the value will do. A value that is not a text is passed over, because the rows that use this
    // check also demand T::String.
    if (!v.is_string()) return {};
    const std::string& p = v.get_ref<const std::string&>();
    // The loop below splits at '/' only, so a ".." between backslashes would go unseen; any
    // backslash is therefore refused. A zero byte would end the path early in the system calls.
    bool bad = p.empty() || p[0] == '/' || p.find('\\') != std::string::npos || p.find('\0') != std::string::npos;
    // Compares whole segments: "a/../b" is refused at its second segment, while "a..b" passes. For
    // "a/" the last round starts at 2, the size, and compares an empty segment, which compare()
    // allows; start then becomes 3 and the loop ends.
    for (size_t start = 0; !bad && start <= p.size();) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        if (p.compare(start, end - start, "..") == 0) bad = true;
        start = end + 1;
    }
    return bad ? "a relative path inside the machine directory (no \"..\", not absolute)" : std::string();
}

// The names of the files section become paths, so each key is held to the rule for path values. v
// must be an object, since key() throws for the iterator of another type. The first bad name ends
// the check and is quoted in the message; an empty object passes.
std::string FileKeysInside(const json& v) {
    for (auto it = v.begin(); it != v.end(); ++it)
        if (!InsideMachine(json(it.key())).empty())
            return "file names relative to the machine directory (\"" + it.key() + "\" is not)";
    return {};
}

// Accepts the short form, a mode as plain text, beside the object form. The insides of the object
// are left to the rows clock.mode and clock.start.
std::string ClockSetting(const json& v) {
    if (v.is_object()) return {};
    if (v.is_string() && (v == "virtual" || v == "real")) return {};
    return "\"virtual\", \"real\" or an object {\"mode\", \"start\"}";
}

// Looks only at the outer form; the rows files.*.text and files.*.size bound the members of the
// object form at 1048576 and 67108864.
std::string FileContent(const json& v) {
    if (v.is_string() || v.is_object()) return {};
    return "a text or an object {\"text\"} or {\"size\"}";
}

std::string EventEntry(const json& v) {
    // The number must be an integer of 32 bits: 4294967296 fails the upper bound.
    // 18446744073709551615 becomes -1 when read as int64_t and so fails the lower one, and a
    // fraction such as 3.0 is not an integer to the JSON library. Objects pass here and are
    // checked by the rows for type and data.
    if (v.is_object() || (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= int64_t(k32)))
        return {};
    return "an event type (0 to 4294967295) or an object {\"type\", \"data\"}";
}

std::string SecuritySetting(const json& v) {
    return v.is_object() || v.is_boolean() ? std::string() : "an object or false";
}

// Decides which JSON forms can stand for a registry value in the machine file. The order of the
// tests matters: an object without a proper type is refused first, so any object that reaches the
// next line already has one.
std::string RegistrySeed(const json& v) {
    // contains() must come first, because operator[] on a const object must not be used with a
    // missing key. The type must be of the library's unsigned kind: a parsed 1 is, but one built
    // in C++ from a plain int is signed and is refused.
    if (v.is_object() && !(v.contains("t") && v["t"].is_number_unsigned())) return "a value object with its type \"t\"";
    if (v.is_string() || v.is_object() || (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= int64_t(k32)))
        return {};
    if (v.is_array()) {
        // An empty list is accepted; one entry that is not a text refuses the whole list.
        for (const auto& e : v)
            if (!e.is_string()) return "a list of texts";
        return {};
    }
    // What is left for this message: null, booleans, fractions, and integers below 0 or above
    // 4294967295.
    return "a text, a DWORD (0 to 4294967295), a list of texts or a value object {\"t\", ...}";
}

// Declared ahead because kPort and kRemote name these functions in their sub members before the
// tables behind them are defined. A function's address is a constant already at this point, which
// a constexpr table needs.
std::span<const Field> Remote();
std::span<const Field> Lun();
std::span<const Field> Switch();

// One fault rule. The instance runs from 0 to 255, which matches the 256 port instances of the
// driver, and like region it may also be null. call starts at 1, so 0 is refused, while times and
// seen may be 0. The function name and the status belong to the device-management layer, so they
// are checked through the kinds hxFunction and hxStatus and a new name there needs no change here.
// kMachine applies this table to its faults.
constexpr Field kFaultRule[] = {
    {.path = "", .type = T::Object},
    {.path = "function", .type = T::String, .max = 128, .kind = "hxFunction"},
    {.path = "instance", .type = T::Integer, .min = 0, .max = 255, .nullable = true},
    {.path = "region", .type = T::Integer, .min = 0, .max = k32, .nullable = true},
    {.path = "call", .type = T::Integer, .min = 1, .max = k32},
    {.path = "times", .type = T::Integer, .min = 0, .max = k32},
    {.path = "seen", .type = T::Integer, .min = 0},
    {.path = "status", .type = T::Scalar, .kind = "hxStatus"},
};

// What a port is in the machine file, and what the control state may override.
constexpr Field kPortSettings[] = {
    {.path = "", .type = T::Object},
    {.path = "state", .type = T::IntOrChoice, .min = 0, .max = 255, .choices = kPortStates},
    {.path = "speed", .type = T::Integer, .min = 0, .max = 1024, .nullable = true},
    {.path = "topology", .type = T::Choice, .choices = kTopologies},
    {.path = "linkState1", .type = T::Integer, .min = 0, .max = k16},
    {.path = "linkState2", .type = T::Integer, .min = 0, .max = k16},
    {.path = "linkState3", .type = T::Integer, .min = 0, .max = k16},
    {.path = "supportedSpeeds", .type = T::Integer, .min = 0, .max = k8},
    {.path = "maintenance", .type = T::Bool},
    {.path = "beacon", .type = T::Bool},
    {.path = "reloadNeedsReboot", .type = T::Bool},
    {.path = "flashWriteNeedsReboot", .type = T::Bool},
    {.path = "sfpLoadFailure", .type = T::Array, .min = 2, .max = 2},
    {.path = "sfpLoadFailure[]", .type = T::Integer, .min = 0, .max = k16},
    {.path = "fabric", .type = T::Object},
    {.path = "fabric.principal", .type = T::Wwn},
    {.path = "fabric.adjacent", .type = T::Wwn},
    {.path = "scm", .type = T::Object},
    {.path = "scm.*", .type = T::Integer, .min = 0, .max = k32},
    {.path = "scmProfile", .type = T::Array, .min = 2, .max = 2},
    {.path = "scmProfile[]", .type = T::Integer, .min = 0, .max = k8},
    {.path = "scmRefuse", .type = T::Array, .max = 256},
    {.path = "scmRefuse[]", .type = T::Integer, .min = 0, .max = k8},
    {.path = "bbcr", .type = T::Object},
    {.path = "bbcr.negotiated", .type = T::Integer, .min = 0, .max = 15},
    {.path = "bbcr.offlineReason", .type = T::Integer, .min = 0, .max = k8},
    {.path = "dport", .type = T::Object},
    {.path = "dport.script", .type = T::Array, .max = 1024},
    {.path = "dport.script[]", .type = T::Object},
    {.path = "dport.script[].status", .type = T::Scalar, .kind = "hxStatus"},
    {.path = "dport.script[].times", .type = T::Integer, .min = 0, .max = k32},
    {.path = "dport.script[].mbx1", .type = T::Integer, .min = 0, .max = k16},
    {.path = "dport.script[].mbx2", .type = T::Integer, .min = 0, .max = k16},
    {.path = "dport.responseSize", .type = T::Integer, .min = 0, .max = k32},
    {.path = "dport.capabilityMask", .type = T::Integer, .min = 0, .max = k32},
    {.path = "dport.latency", .type = T::Integer, .min = 0, .max = k32},
    {.path = "dport.distance", .type = T::Integer, .min = 0, .max = k32},
    {.path = "dport.errorStats", .type = T::Integer, .min = 0, .max = k32},
    {.path = "dport.swRxPower", .type = T::Integer, .min = 0, .max = k16},
    {.path = "dport.swTxPower", .type = T::Integer, .min = 0, .max = k16},
    {.path = "dport.hbaRxPower", .type = T::Integer, .min = 0, .max = k16},
    {.path = "dport.hbaTxPower", .type = T::Integer, .min = 0, .max = k16},
    {.path = "dport.swPort", .type = T::Integer, .min = 0, .max = k8},
    {.path = "dport.swTestResult", .type = T::Integer, .min = 0, .max = k8},
    {.path = "dport.enResult", .type = T::Integer, .min = 0, .max = k8},
    {.path = "dport.enBlockSize", .type = T::Integer, .min = 0, .max = k8},
    {.path = "dport.hbaResult", .type = T::Integer, .min = 0, .max = k8},
    {.path = "dport.electrical", .type = T::Array, .max = 3},
    {.path = "dport.electrical[]", .type = T::Integer, .min = 0, .max = k16},
    {.path = "dport.optical", .type = T::Array, .max = 3},
    {.path = "dport.optical[]", .type = T::Integer, .min = 0, .max = k16},
    {.path = "dport.linkTraffic", .type = T::Array, .max = 3},
    {.path = "dport.linkTraffic[]", .type = T::Integer, .min = 0, .max = k16},
    {.path = "dport.hbaElectrical", .type = T::Array, .max = 2},
    {.path = "dport.hbaElectrical[]", .type = T::Integer, .min = 0, .max = k8},
    {.path = "dport.hbaOptical", .type = T::Array, .max = 2},
    {.path = "dport.hbaOptical[]", .type = T::Integer, .min = 0, .max = k8},
    {.path = "dport.hbaExtra", .type = T::Array, .max = 2},
    {.path = "dport.hbaExtra[]", .type = T::Integer, .min = 0, .max = k8},
    {.path = "dport.hbaLinkTraffic", .type = T::Array, .max = 2},
    {.path = "dport.hbaLinkTraffic[]", .type = T::Integer, .min = 0, .max = k8},
};

// The keys of the object are free; each holds a list of up to 100000 events. An entry has two
// forms: in [5, {"type": 5, "data": [1, 2]}] both pass EventEntry(), and the last three rows then
// concern the object form only. A data list of four numbers is refused, as its bound is 3.
constexpr Field kEventQueues[] = {
    {.path = "", .type = T::Object},
    {.path = "*", .type = T::Array, .max = 100000},
    {.path = "*[]", .check = EventEntry},
    {.path = "*[].type", .type = T::Integer, .min = 0, .max = k32},
    {.path = "*[].data", .type = T::Array, .max = 3},
    {.path = "*[].data[]", .type = T::Integer, .min = 0, .max = k32},
};

// The root row takes in kPortSettings, so a field added there is at once valid for a port too;
// this table holds what belongs to the machine file's port alone. Remote ports can be listed in
// targets or asked for through generate, and kMaxTargets bounds either way at 4096.
// generate.targets is the only row here marked required. A value under nvram may run from
// -2147483648 to 4294967295. Rows with a bare path set no type or range: they name the field,
// since CreateMachine() and LoadMachineFile() validate with Keys::OnlyNamed.
constexpr Field kPort[] = {
    {.path = "", .sub = PortSettings},
    {.path = "wwnn", .type = T::Wwn},
    {.path = "wwpn", .type = T::Wwn},
    {.path = "fabricPort", .type = T::Wwn},
    {.path = "portId", .type = T::Integer, .min = 0, .max = k24},
    {.path = "pciFunction", .type = T::Integer, .min = 0, .max = 7},
    {.path = "interface", .type = T::Integer, .min = 0, .max = k16},
    {.path = "absent", .type = T::Bool},
    {.path = "nvram", .type = T::Object},
    {.path = "nvram.*", .type = T::Integer, .min = kI32Min, .max = k32},
    {.path = "statistics", .type = T::Object},
    {.path = "statistics.*", .type = T::Integer, .min = 0, .max = k32},
    {.path = "privStats", .type = T::Object},
    {.path = "privStats.*", .type = T::Integer, .min = 0, .max = k32},
    {.path = "scmStatistics", .type = T::Array, .max = 27},
    {.path = "scmStatistics[]", .type = T::Integer, .min = 0},
    {.path = "targets", .type = T::Array, .max = kMaxTargets, .sub = Remote},
    {.path = "generate", .type = T::Object},
    {.path = "generate.targets", .type = T::Integer, .required = true, .min = 0, .max = kMaxTargets},
    {.path = "generate.lunsPerTarget", .type = T::Integer, .min = 0, .max = kMaxLuns},
    {.path = "generate.blocks", .type = T::Integer, .min = 0},
    {.path = "generate.blocksStep", .type = T::Integer, .min = 0},
    {.path = "generate.blockSize", .type = T::Integer, .min = 1, .max = k32},
    {.path = "generate.peripheral", .type = T::Integer, .min = 0, .max = k8},
    {.path = "vports", .type = T::Array},
    {.path = "loopback", .type = T::Object},
    {.path = "loopback.result", .type = T::Integer, .min = 0, .max = k16},
    {.path = "loopback.crc", .type = T::Integer, .min = 0, .max = k16},
    {.path = "loopback.disparity", .type = T::Integer, .min = 0, .max = k16},
    {.path = "loopback.frameLength", .type = T::Integer, .min = 0, .max = k16},
    {.path = "echoResponseSize", .type = T::Integer, .min = 0, .max = k32, .nullable = true},
    // Read by the device-management API's port data and the driver's WMI classes; their insides
    // are checked where they are read.
    {.path = "sfp"},
    {.path = "dump"},
    {.path = "bfs"},
    {.path = "disabled"},
    {.path = "instanceName"},
    {.path = "fabricWwn"},
    {.path = "mac"},
    {.path = "npivVersion"},
    {.path = "maxVports"},
    {.path = "fipFlags"},
    {.path = "vlanId"},
    {.path = "mpiFirmwareVersion"},
    {.path = "phyFirmwareVersion"},
    {.path = "vfidBitmap"},
    {.path = "xgmacStats"},
    {.path = "fceTrace"},
    {.path = "vportCreateStatus"},
    {.path = "vportCreateNoCount"},
    {.path = "vportRemoveStatus"},
    {.path = "vportLuns"},
    {.path = "vnClasses"},
};

// One adapter with its shared hardware data and up to 16 ports. pciDevice stops at 31, as a port's
// pciFunction stops at 7, because PCI gives them five and three bits. serialNumber goes up to
// 2097151, and serialText is a separate text of up to 64. mac has room for 17 characters: six
// pairs of hex digits and five separators make 12 + 5. Version texts share the bound 64. The
// ports[] row reaches kPort through a lambda, since sub takes a function and not a table; kPort
// therefore has to be defined above this table.
constexpr Field kAdapter[] = {
    {.path = "", .type = T::Object},
    {.path = "deviceId", .type = T::Integer, .min = 0, .max = k16},
    {.path = "vendorId", .type = T::Integer, .min = 0, .max = k16},
    {.path = "ssvid", .type = T::Integer, .min = 0, .max = k16},
    {.path = "ssdid", .type = T::Integer, .min = 0, .max = k16},
    {.path = "chipRevision", .type = T::Integer, .min = 0, .max = k16},
    {.path = "pciBus", .type = T::Integer, .min = 0, .max = k16},
    {.path = "pciDevice", .type = T::Integer, .min = 0, .max = 31},
    {.path = "pciSlot", .type = T::Integer, .min = 0, .max = k8},
    {.path = "serialNumber", .type = T::Integer, .min = 0, .max = 0x1FFFFF},
    {.path = "serialText", .type = T::String, .max = 64},
    {.path = "model", .type = T::String, .max = 256},
    {.path = "description", .type = T::String, .max = kMaxText},
    {.path = "manufacturer", .type = T::String, .max = 256},
    {.path = "firmware", .type = T::String, .max = 64},
    {.path = "flashFirmware", .type = T::String, .max = 64},
    {.path = "driver", .type = T::String, .max = 64},
    {.path = "driverName", .type = T::String, .max = 256},
    {.path = "optionRom", .type = T::String, .max = 64},
    {.path = "efi", .type = T::String, .max = 64},
    {.path = "fcode", .type = T::String, .max = 64},
    {.path = "mpi", .type = T::String, .max = 64},
    {.path = "pep", .type = T::String, .max = 64},
    {.path = "mac", .type = T::String, .max = 17},
    {.path = "lockdown", .type = T::Bool},
    {.path = "runningMpi", .type = T::String, .max = 64},
    {.path = "lockdownState", .type = T::Object},
    {.path = "lockdownState.status", .type = T::Scalar, .kind = "hxStatus"},
    {.path = "lockdownState.signature", .type = T::Integer, .min = 0, .max = k32},
    {.path = "lockdownState.configDisable", .type = T::Integer, .min = 0, .max = k32},
    {.path = "lockdownState.fwUpdateDisable", .type = T::Integer, .min = 0, .max = k32},
    {.path = "lockdownState.mpiDisable", .type = T::Integer, .min = 0, .max = k32},
    {.path = "lockdownState.support", .type = T::Integer, .min = 0, .max = k32},
    {.path = "lockdownState.capable", .type = T::Integer, .min = 0, .max = k32},
    {.path = "boardTemperature", .type = T::Array, .min = 2, .max = 2},
    {.path = "boardTemperature[]", .type = T::Integer, .min = 0, .max = k16},
    {.path = "personality", .type = T::Object},
    {.path = "personality.mask", .type = T::Integer, .min = 0, .max = k32},
    {.path = "personality.signature", .type = T::Integer, .min = 0, .max = k32},
    {.path = "personality.control", .type = T::Integer, .min = 0, .max = k32},
    {.path = "personality.exclusivity", .type = T::Integer, .min = 0, .max = k8},
    {.path = "lunsPerTarget", .type = T::Integer, .min = 0, .max = k16},
    {.path = "driverAttributes", .type = T::Integer, .min = 0, .max = k32},
    {.path = "extAttributes", .type = T::Integer, .min = 0, .max = k32},
    {.path = "featureFlags", .type = T::Integer, .min = 0, .max = k8},
    {.path = "edcStatus", .type = T::Integer, .min = 0, .max = k8},
    {.path = "defaultNvram", .type = T::Object},
    {.path = "defaultNvram.marker", .type = T::Choice, .choices = kDefaultMarkers},
    {.path = "defaultNvram.ssvid", .type = T::Integer, .min = 0, .max = k16},
    {.path = "defaultNvram.ssdid", .type = T::Integer, .min = 0, .max = k16},
    {.path = "defaultNvram.checksum", .type = T::Choice, .choices = kChecksums},
    {.path = "ports", .type = T::Array, .max = kMaxPortsPerAdapter},
    {.path = "ports[]", .sub = [] { return std::span<const Field>(kPort); }},
    // The flash: its layout changed, bytes put into regions, the active sets, the capabilities.
    {.path = "flash", .type = T::Object},
    {.path = "flash.layout", .type = T::Object},
    {.path = "flash.layout.*"},
    {.path = "flash.regionBytes", .type = T::Object},
    {.path = "flash.regionBytes.*"},
    {.path = "flash.activeRegions"},
    {.path = "flash.capabilities"},
    // Versions and contents of the flash components and tables; their insides are checked where
    // they are read.
    {.path = "vpd"},
    {.path = "i2cVpd"},
    {.path = "edc"},
    {.path = "features"},
    {.path = "serdesEntries"},
    {.path = "mbi"},
    {.path = "fwPreload"},
    {.path = "fwPreload2"},
    {.path = "serdesTable"},
    {.path = "serdesTable2"},
    {.path = "fcBoardConfig"},
    {.path = "fcBoardConfig2"},
    {.path = "crbinit"},
    {.path = "bootLoader"},
    {.path = "pegtune"},
    {.path = "mpiFirmware"},
    {.path = "mpiSoftRom"},
    {.path = "pepSoftRom"},
    {.path = "nicFirmware"},
};

// Serves both the luns and the namespaces of a remote, so it carries the address of either kind.
// lun counts from 0 to 16383, one less than kMaxLuns, so a full list of 16384 can have distinct
// numbers. nsid starts at 1, as NVMe does not use 0 for a namespace. blocks may be 0, but
// blockSize must be at least 1.
constexpr Field kLun[] = {
    {.path = "", .type = T::Object},
    {.path = "lun", .type = T::Integer, .min = 0, .max = kMaxLuns - 1},
    {.path = "nsid", .type = T::Integer, .min = 1, .max = k32},
    {.path = "blocks", .type = T::Integer, .min = 0},
    {.path = "blockSize", .type = T::Integer, .min = 1, .max = k32},
    {.path = "peripheral", .type = T::Integer, .min = 0, .max = k8},
    {.path = "foData", .type = T::Integer, .min = 0, .max = k8},
    {.path = "serial", .type = T::String, .max = 255},
    {.path = "wwuln", .type = T::String, .max = 200},
    {.path = "nguid", .type = T::String, .max = 200},
    {.path = "script", .type = T::Object},
};

// One remote port, applied to the targets of a port and to san.targets alike, so a field added
// here is valid in both places. Its units can be listed under luns or namespaces, both held to
// kLun, or asked for by number through generate; each way is bounded by kMaxLuns. nqn stops at
// 223, the longest name NVMe allows. Each entry of statisticsSteps is an object whose raise member
// takes free keys with 32-bit numbers, as statistics does; its status is checked through the kind
// hxStatus.
constexpr Field kRemote[] = {
    {.path = "", .type = T::Object},
    {.path = "type", .type = T::Choice, .choices = kRemoteTypes},
    {.path = "wwnn", .type = T::Wwn},
    {.path = "wwpn", .type = T::Wwn},
    {.path = "portId", .type = T::Integer, .min = 0, .max = k24},
    {.path = "loopId", .type = T::Integer, .min = 0, .max = k16},
    {.path = "bus", .type = T::Integer, .min = 0, .max = k16},
    {.path = "summary", .type = T::Integer, .min = 0, .max = k16},
    {.path = "foData", .type = T::Integer, .min = 0, .max = k8},
    {.path = "controllerId", .type = T::Integer, .min = 0, .max = k16},
    {.path = "portDatabase", .type = T::Array, .max = 3},
    {.path = "portDatabase[]", .type = T::Choice, .choices = kDbModes},
    {.path = "discovered", .type = T::Bool},
    {.path = "persistent", .type = T::Bool},
    {.path = "online", .type = T::Bool},
    {.path = "addressing", .type = T::Choice, .choices = kAddressing},
    {.path = "zone[]", .type = T::Integer, .min = 0, .max = 255},
    {.path = "vendor", .type = T::String, .max = 64},
    {.path = "product", .type = T::String, .max = 64},
    {.path = "revision", .type = T::String, .max = 64},
    {.path = "serial", .type = T::String, .max = 255},
    {.path = "model", .type = T::String, .max = 256},
    {.path = "firmware", .type = T::String, .max = 64},
    {.path = "nqn", .type = T::String, .max = 223},
    {.path = "security", .check = SecuritySetting},
    {.path = "security.*", .type = T::Any},
    {.path = "script", .type = T::Object},
    {.path = "statistics", .type = T::Object},
    {.path = "statistics.*", .type = T::Integer, .min = 0, .max = k32},
    {.path = "statisticsSteps", .type = T::Array, .max = 1024},
    {.path = "statisticsSteps[]", .type = T::Object},
    {.path = "statisticsSteps[].times", .type = T::Integer, .min = 0, .max = k32},
    {.path = "statisticsSteps[].status", .type = T::Scalar, .kind = "hxStatus"},
    {.path = "statisticsSteps[].raise", .type = T::Object},
    {.path = "statisticsSteps[].raise.*", .type = T::Integer, .min = 0, .max = k32},
    {.path = "scmStatistics", .type = T::Array, .max = 27},
    {.path = "scmStatistics[]", .type = T::Integer, .min = 0},
    {.path = "scm", .type = T::Object},
    {.path = "scm.eventFlags", .type = T::Integer, .min = 0, .max = k16},
    {.path = "scm.linkIntegrityEventType", .type = T::Integer, .min = 0, .max = k16},
    {.path = "scm.linkIntegrityEventThreshold", .type = T::Integer, .min = 0, .max = k32},
    {.path = "scm.deliveryReasonCode", .type = T::Integer, .min = 0, .max = k16},
    {.path = "scm.peerCongestionEventType", .type = T::Integer, .min = 0, .max = k16},
    {.path = "scm.peerCongestionEventPeriod", .type = T::Integer, .min = 0, .max = k32},
    {.path = "scm.currentState", .type = T::Integer, .min = 0, .max = k8},
    {.path = "scm.linkIntegrityEvents", .type = T::Integer, .min = 0, .max = k8},
    {.path = "scm.virtualLaneState", .type = T::Integer, .min = 0, .max = k8},
    {.path = "scm.ioThrottling", .type = T::Integer, .min = 0, .max = k8},
    {.path = "scm.secondsSinceLastEvent", .type = T::Integer, .min = 0, .max = k32},
    {.path = "luns", .type = T::Array, .max = kMaxLuns, .sub = Lun},
    {.path = "namespaces", .type = T::Array, .max = kMaxLuns, .sub = Lun},
    {.path = "generate", .type = T::Object},
    {.path = "generate.luns", .type = T::Integer, .min = 0, .max = kMaxLuns},
    {.path = "generate.namespaces", .type = T::Integer, .min = 0, .max = kMaxLuns},
    {.path = "generate.blocks", .type = T::Integer, .min = 0},
    {.path = "generate.blocksStep", .type = T::Integer, .min = 0},
    {.path = "generate.blockSize", .type = T::Integer, .min = 1, .max = k32},
    {.path = "generate.peripheral", .type = T::Integer, .min = 0, .max = k8},
    {.path = "generate.foData", .type = T::Integer, .min = 0, .max = k8},
};

// domain runs from 1 to 239, the range Fibre Channel gives to switches, so 0 and 240 are refused.
// fabric.switches takes at most 239 entries for the same reason: there are no more distinct
// domains.
constexpr Field kSwitch[] = {
    {.path = "", .type = T::Object},
    {.path = "domain", .type = T::Integer, .min = 1, .max = 239},
    {.path = "wwn", .type = T::Wwn},
    {.path = "name", .type = T::String, .max = 256},
    {.path = "type", .type = T::Integer, .min = 0, .max = k8},
};

// The root table. Larger parts come in through sub: adapters, switches, targets, faults and
// events. Alone, the array bounds would allow 64 × 16 = 1024 ports, above the driver's 256; the
// adapters row also carries the kind machinePorts. windows.version and windows.versionEx have the
// same members, so a row added to one is usually needed in the other; csdVersion stops at 127,
// which with its zero fills the 128 characters of the Win32 structure. The time zone may differ by
// 1440 minutes, a full day, either way. Both process directories go through InsideMachine(), on
// which Machine::moduleDirectory() and executableDirectory() depend.
constexpr Field kMachine[] = {
    {.path = "", .type = T::Object},
    {.path = "name", .type = T::String, .max = 256},
    {.path = "description", .type = T::String, .max = kMaxText},
    {.path = "clock", .check = ClockSetting},
    {.path = "clock.mode", .type = T::Choice, .choices = kClockModes},
    {.path = "clock.start", .type = T::Scalar},
    {.path = "windows", .type = T::Object},
    {.path = "windows.computerName", .type = T::String, .min = 1, .max = 63},
    {.path = "windows.productName", .type = T::String, .max = 256},
    {.path = "windows.editionId", .type = T::String, .max = 256},
    {.path = "windows.productInfo", .type = T::Integer, .min = 0, .max = k32},
    {.path = "windows.timeZoneOffsetMinutes", .type = T::Integer, .min = -1440, .max = 1440},
    {.path = "windows.version", .type = T::Object},
    {.path = "windows.versionEx", .type = T::Object},
    {.path = "windows.version.csdVersion", .type = T::String, .max = 127},
    {.path = "windows.versionEx.csdVersion", .type = T::String, .max = 127},
    {.path = "windows.version.major", .type = T::Integer, .min = 0, .max = k32},
    {.path = "windows.version.minor", .type = T::Integer, .min = 0, .max = k32},
    {.path = "windows.version.build", .type = T::Integer, .min = 0, .max = k32},
    {.path = "windows.version.platformId", .type = T::Integer, .min = 0, .max = k32},
    {.path = "windows.version.servicePackMajor", .type = T::Integer, .min = 0, .max = k16},
    {.path = "windows.version.servicePackMinor", .type = T::Integer, .min = 0, .max = k16},
    {.path = "windows.version.suiteMask", .type = T::Integer, .min = 0, .max = k16},
    {.path = "windows.version.productType", .type = T::Integer, .min = 0, .max = k8},
    {.path = "windows.versionEx.major", .type = T::Integer, .min = 0, .max = k32},
    {.path = "windows.versionEx.minor", .type = T::Integer, .min = 0, .max = k32},
    {.path = "windows.versionEx.build", .type = T::Integer, .min = 0, .max = k32},
    {.path = "windows.versionEx.platformId", .type = T::Integer, .min = 0, .max = k32},
    {.path = "windows.versionEx.servicePackMajor", .type = T::Integer, .min = 0, .max = k16},
    {.path = "windows.versionEx.servicePackMinor", .type = T::Integer, .min = 0, .max = k16},
    {.path = "windows.versionEx.suiteMask", .type = T::Integer, .min = 0, .max = k16},
    {.path = "windows.versionEx.productType", .type = T::Integer, .min = 0, .max = k8},
    {.path = "windows.processor", .type = T::Object},
    {.path = "windows.processor.architecture", .type = T::Integer, .min = 0, .max = k16},
    {.path = "windows.processor.count", .type = T::Integer, .min = 1, .max = 4096},
    {.path = "windows.processor.mhz", .type = T::Integer, .min = 0, .max = k32},
    {.path = "windows.processor.identifier", .type = T::String, .max = 256},
    {.path = "windows.processor.name", .type = T::String, .max = 256},
    {.path = "windows.processor.vendor", .type = T::String, .max = 256},
    {.path = "windows.processor.level", .type = T::Integer, .min = 0, .max = k16},
    {.path = "windows.processor.revision", .type = T::Integer, .min = 0, .max = k16},
    {.path = "operatingSystem", .type = T::Object},
    {.path = "api", .type = T::Object},
    {.path = "api.version", .type = T::String, .max = 63},
    {.path = "api.appUpdateOptionRomEx"},
    {.path = "process", .type = T::Object},
    {.path = "process.moduleDirectory", .type = T::String, .check = InsideMachine},
    {.path = "process.executableDirectory", .type = T::String, .check = InsideMachine},
    {.path = "journal", .type = T::Object},
    {.path = "journal.capacity", .type = T::Integer, .min = 1, .max = 10000000},
    {.path = "fileVersions", .type = T::Array, .max = 1024},
    {.path = "fileVersions[]", .type = T::Object},
    {.path = "fileVersions[].file", .type = T::String, .max = 256},
    {.path = "fileVersions[].path", .type = T::String, .max = kMaxText},
    {.path = "fileVersions[].*", .type = T::String, .max = 256},
    {.path = "files", .type = T::Object, .max = 1024, .check = FileKeysInside},
    {.path = "files.*", .check = FileContent},
    {.path = "files.*.text", .type = T::String, .max = 1u << 20},
    {.path = "files.*.size", .type = T::Integer, .min = 0, .max = 64u << 20},
    {.path = "registry", .type = T::Object},
    {.path = "registry.*", .type = T::Object},
    {.path = "registry.*.*", .check = RegistrySeed},
    {.path = "adapters", .type = T::Array, .max = kMaxAdapters, .kind = "machinePorts"},
    {.path = "adapters[]", .sub = [] { return std::span<const Field>(kAdapter); }},
    {.path = "fabric", .type = T::Object},
    {.path = "fabric.switches", .type = T::Array, .max = 239, .sub = Switch},
    {.path = "fabric.reject", .type = T::Object},
    {.path = "fabric.fail", .type = T::Array},
    {.path = "fabric.traceRouteEntries", .type = T::Integer, .min = 0, .max = 1000},
    {.path = "san", .type = T::Object},
    {.path = "san.targets", .type = T::Array, .max = kMaxTargets, .sub = Remote},
    {.path = "faults", .type = T::Array, .max = kMaxFaults, .sub = FaultRule},
    {.path = "events", .sub = EventQueues},
    {.path = "disks", .type = T::Array, .max = 4096},
    {.path = "disks[]", .type = T::Object},
    {.path = "wmiDriver", .type = T::Object},
    {.path = "hyperV", .type = T::Object},
    {.path = "hyperV.lowerCaseWwns", .type = T::Bool},
    {.path = "hyperV.vms"},
    {.path = "hyperV.switches"},
    {.path = "wmi", .type = T::Object},
    {.path = "wmiFaults"},
    {.path = "registryFaults"},
};

// The tables are constants with static storage, so the spans returned here and below stay valid
// for the whole run and cost no copy.
std::span<const Field> Remote() { return kRemote; }
std::span<const Field> Lun() { return kLun; }
std::span<const Field> Switch() { return kSwitch; }

}  // namespace

// The table that CreateMachine() applies to a new spec and LoadMachineFile() to one read from
// disk; with one table for both, what the first accepts and writes the second can load again.
std::span<const Field> MachineFile() { return kMachine; }
// This table and the two below are visible outside this source, so that other documents with fault
// rules, port settings or event queues can be held to the same rows as the machine file. A change
// to one of them reaches such users as well.
std::span<const Field> FaultRule() { return kFaultRule; }
std::span<const Field> PortSettings() { return kPortSettings; }
std::span<const Field> EventQueues() { return kEventQueues; }

}  // namespace winplat::schema
