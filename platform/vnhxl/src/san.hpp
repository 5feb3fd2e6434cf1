// The SAN behind each port: its remote ports (targets and other initiators), their LUNs or NVMe
// namespaces, and the fabric's switches. Built once per process from the machine file; a large
// SAN is described by generators, and its LUNs are made on demand, never stored one by one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace vnsim {

using Wwn = std::array<uint8_t, 8>;
uint64_t WwnKey(const uint8_t* wwn);
std::string WwnHex(const Wwn& wwn);

enum class RemoteKind : uint8_t { Fcp, Nvme, Initiator };

// Port-database membership of a remote port, by mode.
enum : uint8_t { kDbKnown = 1, kDbFabric = 2, kDbLoop = 4 };

struct LunSpec {
    uint16_t lun = 0;
    uint32_t nsid = 0;           // NVMe namespace ID, 0 for a SCSI LUN
    uint64_t blocks = 0;
    uint32_t blockSize = 512;
    uint8_t peripheral = 0;      // INQUIRY byte 0: qualifier and device type
    uint8_t foData = 1;          // the LUN's byte of the failover LUN data
    std::string serial;          // VPD page 0x80
    std::vector<uint8_t> wwuln;  // first designator of VPD page 0x83
    std::shared_ptr<const nlohmann::json> script;  // per-command steps, or null
};

struct SecuritySpec {
    uint8_t type = 1, state = 1, auth = 0, version = 1;
    std::array<uint8_t, 3> versionTriple{1, 0, 0};
    uint32_t remoteAuth = 4, failures = 0, successes = 1;
};

struct NvmeControllerSpec {
    uint16_t vendorId = 0x1D1D, subsystemVendorId = 0x1D1D, controllerId = 1;
    std::string serial, model, firmware, nqn;
    std::array<uint8_t, 16> guid{};
    std::array<uint8_t, 3> ieee{0x00, 0x0E, 0x1E};
};

// A target's SAN congestion state, as the driver's discovered-target table reports it.
struct RemoteScmSpec {
    uint16_t eventFlags = 0, linkIntegrityEventType = 0, deliveryReasonCode = 0, peerCongestionEventType = 0;
    uint32_t linkIntegrityEventThreshold = 0, peerCongestionEventPeriod = 0, secondsSinceLastEvent = 0;
    uint8_t currentState = 0, linkIntegrityEvents = 0, virtualLaneState = 0, ioThrottling = 0;
};

struct RemoteSpec {
    RemoteKind kind = RemoteKind::Fcp;
    Wwn wwnn{}, wwpn{};
    uint32_t portId = 0;
    uint16_t targetId = 0, loopId = 0, bus = 0, summary = 0;
    uint8_t foData = 0;          // byte 8 of the failover target-data entry
    uint8_t dbModes = kDbKnown | kDbFabric | kDbLoop;
    bool discovered = true;      // in the driver's discovered-target table
    bool persistent = true;      // in the driver's persistent target data
    bool online = true;
    bool peripheralAddressing = false;  // REPORT LUNS: 00 nn below 256 instead of flat 40 nn
    std::string vendor, product, revision, serial;
    std::vector<LunSpec> luns;   // explicit, sorted by number
    uint32_t generatedLuns = 0;  // LUNs 0 .. n-1 made from lunTemplate (explicit ones win)
    LunSpec lunTemplate;
    uint64_t blocksStep = 0;     // generated LUN n has lunTemplate.blocks + n * blocksStep blocks
    std::optional<SecuritySpec> security;
    NvmeControllerSpec nvme;
    RemoteScmSpec scm;
    std::shared_ptr<const nlohmann::json> script;  // default steps for LUNs without their own
    // Its "statistics", "statisticsSteps" and "scmStatistics" from the machine file; null when none.
    std::shared_ptr<const nlohmann::json> counters;

    bool isTarget() const { return kind != RemoteKind::Initiator; }
    std::optional<LunSpec> findLun(uint16_t lun) const;
    // Every LUN in number order.
    void forEachLun(const std::function<bool(const LunSpec&)>& fn) const;
    uint32_t lunCount() const;
};

struct SwitchSpec {
    uint8_t domain = 1;
    Wwn wwn{};
    std::string name;
    uint8_t type = 1;  // interconnect element type: 1 switch
};

struct FabricSpec {
    std::vector<SwitchSpec> switches;
    nlohmann::json behaviour = nlohmann::json::object();  // {"reject": {cmd: reason}, "fail": [cmd]}
    const SwitchSpec* byWwn(const uint8_t* wwn) const;
    // The switch a port ID's domain names, else the first one.
    const SwitchSpec* byPortId(uint32_t portId) const;
    const SwitchSpec* principal() const;  // the lowest domain ID
};

// What one port of the adapter sees.
struct PortSan {
    std::vector<RemoteSpec> remotes;  // the discovered targets first, by target ID
    uint32_t discoveredCount = 0;
    std::unordered_map<uint64_t, uint32_t> byWwpn;
    std::unordered_map<uint32_t, uint32_t> byPortId;
    std::array<uint32_t, 128> privStats{};  // the firmware's private statistics words

    const RemoteSpec* find(uint16_t addressType, const uint8_t* address) const;
};

// The F_Port name of the switch port that a port ID is attached to.
Wwn FabricPortName(const SwitchSpec& sw, uint32_t portId);

// Reads the SAN of every port (instances 0 .. ports-1) from the machine file; bad entries throw
// std::invalid_argument naming them.
std::vector<PortSan> BuildSans(const nlohmann::json& machine, const std::vector<nlohmann::json>& portSpecs,
                               const std::vector<uint32_t>& portIds, FabricSpec& fabric);

// Checks a script of per-command steps (throws std::invalid_argument).
void ValidateScript(const nlohmann::json& script);

}  // namespace vnsim
