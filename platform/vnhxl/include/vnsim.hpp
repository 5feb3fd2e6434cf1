// Control of the simulated adapters, for tests and the machine tool: the call journal, fault
// injection, events and port state. Everything set here is shared by every process of the
// machine (it lives in the machine directory); the journal is this process's own.
#pragma once

#include <memory>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vnhxl.h"

namespace vnsim {

struct JournalEntry {
    uint64_t sequence = 0;
    std::string function;
    uint32_t handle = 0;
    int32_t instance = -1;  // -1: the call named no instance
    uint32_t size = 0;      // bytes of the call's main buffer
    int64_t region = -1;    // flash region or NVRAM option, -1 when none
    uint32_t status = 0;
    uint32_t option = 0;               // loopback option word, ELS command code, SCSI operation code,
                                       // or congestion management command
    uint32_t iterations = 0;           // loopback iterations
    std::vector<uint8_t> destination{};  // the address record (12 bytes) of an ELS, SCSI or per-target
                                         // call, empty when none
    int32_t disableReset = -1;  // a flash write's disable-reset flag, -1 for other calls
    uint64_t dataHash = 0;      // FNV-1a of the data a write carried, 0 for other calls
};

std::vector<JournalEntry> Journal();
// The function names of the journal, in call order (optionally only those starting with prefix).
std::vector<std::string> JournalFunctions(std::string_view prefix = "");
void ClearJournal();
// Called with each journal entry right after the call it records, on the calling thread, so a
// test can hold a call sequence at a chosen call; an empty function removes it.
void SetCallHook(std::function<void(const JournalEntry&)> hook);

// A fault rule: {"function": "HXOpenDevice" | "*", "instance": I, "region": R, "call": N,
// "times": K, "status": "busy" | "0x20000071" | number}. The rule fires from the N-th call that
// matches it (default 1) for K calls (default 1 when "call" is given, else every call).
// "status": "corrupt" lets a flash read succeed with one byte of its data changed.
void AddFault(const nlohmann::json& rule);
void ClearFaults();

// Queues an event for the port of an instance (HXGetAen hands it out).
void QueueEvent(uint32_t instance, uint32_t type, std::array<uint32_t, 3> data = {});
// Overrides fields of a port: {"state": 1..3 | "online" | "down", "linkState1": n,
// "linkState2": n, "linkState3": n, "speed": Gb, "maintenance": bool, "beacon": bool,
// "reloadNeedsReboot": bool, "loopback": {...}, "echoResponseSize": n} (the last two as in the
// machine file's port), "dump": "none" | "disabled" | "taken" | "available" | {"status": S}. null removes
// an override.
void SetPort(uint32_t instance, const nlohmann::json& fields);
void SetMaintenance(uint32_t instance, bool on);

// Replaces the SCSI script of one LUN that an instance's port sees on the remote port wwpn
// ({"tur": [{"status": "unitAttention", "times": 2}], "vpd83": [{"illegalRequest": [36, 0]}]},
// as a LUN's "script" in the machine file); null restores the machine file's. Counting of
// "times" starts again. Throws std::invalid_argument for a bad script.
void SetLunScript(uint32_t instance, const std::string& wwpn, uint16_t lun, const nlohmann::json& script);
// Overrides how the fabric answers CT requests: {"reject": {"GIEL": 9, "ping": {"reason": 5,
// "times": 2}}, "fail": ["0x0101"], "traceRouteEntries": 51} (by request name GIEL, GDID,
// GFPN_ID, ping, traceRoute, or by command code); null clears. Counted rejects start again.
void SetFabric(const nlohmann::json& behaviour);
// A CT request of an instance's port to the fabric, past the dispatch point (the maker's SNIA
// vendor library reaches the fabric through the driver). replyBytes: bytes of the reply.
uint32_t FabricRequest(uint32_t instance, const void* request, uint32_t requestSize, void* reply,
                       uint32_t replySize, uint32_t* replyBytes);

uint32_t InstanceCount();
// Reads every state document of the simulator (control state, NVRAM images of every port);
// throws winplat::MachineFileError for the first that cannot be used.
void CheckState();
// Seconds of the machine's clock since the machine was first used: traffic counters grow with it.
double ElapsedSeconds();
// The machine's adapters and ports as the simulator sees them (for tools and tests).
nlohmann::json Inventory();
// The machine's control state as it stands (faults, events, port overrides), shared and
// read-only; a new snapshot once any process changed it.
std::shared_ptr<const nlohmann::json> ControlState();

// A port's records as the adapter driver holds them. Read past the dispatch point (no journal,
// no faults): the maker's SNIA vendor library reaches the driver directly, so its traffic must
// not look like device-management API calls.
struct PortRecords {
    uint32_t instance = 0;
    uint32_t adapterIndex = 0;  // adapter in machine-file order
    uint32_t portIndex = 0;     // port within its adapter
    bool absent = false;
    std::string serialText;
    HXLChipProperty chip{};
    HXLDriverProperty driver{};
    HXLNodeProperty node{};
    HXLPortProperty port{};
};
// Every port of the machine, by instance.
std::vector<PortRecords> ReadPortRecords();
// One port's records, or none when the machine has no such instance: reads that port only.
std::optional<PortRecords> ReadPortRecords(uint32_t instance);
// What names a port and stands as long as the machine file does: no control state or flash read,
// so listing every port costs no file access.
struct PortIdentity {
    uint32_t instance = 0;
    bool absent = false;
    std::string model;  // as the node record holds it
    std::array<uint8_t, 8> wwnn{};
    std::array<uint8_t, 8> wwpn{};
};
std::vector<PortIdentity> ReadPortIdentities();

// A remote port as the driver's discovered-target table holds it (read past the dispatch point,
// like ReadPortRecords).
struct DiscoveredLun {
    uint16_t lun = 0;
    std::array<uint8_t, 8> fcpLun{};  // as REPORT LUNS gives it
    std::vector<uint8_t> designator;  // the first designator of VPD page 0x83
};
struct DiscoveredPort {
    std::array<uint8_t, 8> wwnn{}, wwpn{};
    uint32_t portId = 0;
    uint16_t targetId = 0, bus = 0;
    bool nvme = false, online = true;
    std::string vendor, product;
    std::vector<DiscoveredLun> luns;  // FCP targets' LUNs in number order (when asked for)
};
// What an instance's port has discovered, in the order of its target table; as many as the port
// property's DiscoveredTargets (none while the port is not online).
std::vector<DiscoveredPort> ReadDiscoveredPorts(uint32_t instance, bool withLuns);

// The NVRAM layout of an adapter family, the one table that places every numbered variable.
struct NvramVariableInfo {
    uint16_t id;
    uint16_t byte;
    uint8_t bit;
    uint8_t width;  // bits
    std::string name;
    int32_t defaultValue;
};
struct NvramLayoutInfo {
    std::string name;  // "nvram256", "nvram512"
    uint16_t size;
    std::vector<NvramVariableInfo> variables;
};
NvramLayoutInfo NvramLayoutForDevice(uint16_t pciDeviceId);

// The flash of the adapter of a port instance, past the dispatch point. A region never written
// holds what the adapter left the factory with. Errors (no such instance or region, a bad flash
// state file) throw with the file and field named.
struct FlashRegionInfo {
    uint32_t region;
    uint32_t size;
};
std::vector<FlashRegionInfo> FlashLayout(uint32_t instance);
std::vector<uint8_t> ReadFlashRegion(uint32_t instance, uint32_t region);
// Replaces the region's first data.size() bytes (the rest stays).
void WriteFlashRegion(uint32_t instance, uint32_t region, const std::vector<uint8_t>& data);
// A port the adapter reports disabled (HXGetHbaPortDisableInfo).
void SetPortDisabled(uint32_t instance, bool disabled);
uint64_t DataHash(const void* data, size_t size);

// "busy" -> 0x20000071 and the other names of fault rules; numbers pass through. An unknown
// name throws std::invalid_argument listing the known ones.
uint32_t StatusByName(std::string_view name);
// The names StatusByName knows.
std::vector<std::string> StatusNames();
// The API's function names (what a fault rule's "function" may be besides "*").
const std::vector<std::string>& FunctionNames();
// Whether name is "*" or one of FunctionNames().
bool IsFunctionName(std::string_view name);

// The status of a device-management call when the machine or its state cannot be read: the
// call fails as a device whose firmware stopped answering would.
inline constexpr uint32_t kMachineUnreadableStatus = HX_STATUS_DEVICE_REMOVED;

}  // namespace vnsim
