// The simulator behind the device-management API: adapter models, the machine's adapters and
// ports, their persistent state, the call journal and fault injection.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "port_data.hpp"
#include "san.hpp"
#include "vnhxl.h"
#include "vnsim.hpp"
#include "winplat/machine.hpp"

namespace vnsim {

using json = nlohmann::json;
namespace fs = std::filesystem;

// --- adapter models (one row per PCI device ID) -------------------------------------------------

enum class NvramFamily : uint8_t { Small256, Standard512 };

struct AdapterModel {
    uint16_t deviceId;
    uint8_t chipType;        // the number the library's classifier derives
    const char* family;      // for people: "Tamso", "Turo", ...
    const char* model;       // default model name
    uint8_t ports;           // default port count
    uint16_t maxSpeedGb;
    uint8_t supportedSpeeds; // HXLPortProperty::SupportedSpeeds
    bool fcoe;               // an FCoE function of a converged adapter
    bool fcoeDriver;         // driven by the FCoE miniport (1 KiB VPD)
    bool nvme;               // FC-NVMe capable
    bool beacon;
    uint32_t driverAttributes;
    uint32_t extAttributes;
    const char* driverName;
};

// The model of a device ID; unknown IDs get a generic FC model.
const AdapterModel& ModelFor(uint16_t deviceId);
NvramFamily NvramFamilyFor(const AdapterModel& model);
// Firmware features by family.
bool HasSecurePortTable(const AdapterModel& model);
bool HasPrivateStats(const AdapterModel& model);
// The Torva, Tamso, Wendric and Turo firmware write their dump into a file; the others keep a
// mini-dump.
bool DumpsToFile(const AdapterModel& model);

// --- NVRAM layouts ------------------------------------------------------------------------------

struct NvramVariable {
    uint16_t id;
    uint16_t byte;   // first byte
    uint8_t bit;     // first bit in that byte (bit fields), 0 otherwise
    uint8_t width;   // bits: 1 to 32; 8, 16 and 32 are whole little-endian fields
    const char* name;
    int32_t defaultValue;
};

struct NvramLayout {
    NvramFamily family;
    const char* name;
    uint16_t size;
    std::span<const NvramVariable> variables;
};

const NvramLayout& LayoutFor(NvramFamily family);
const NvramVariable* FindVariable(const NvramLayout& layout, uint32_t id);
int32_t ReadVariable(const NvramVariable& v, const uint8_t* image);
void WriteVariable(const NvramVariable& v, uint8_t* image, int32_t value);
// The checksum word (last 4 bytes) that makes the image's 32-bit words sum to zero.
void SealNvram(uint8_t* image, size_t size);
bool NvramChecksumValid(const uint8_t* image, size_t size);
constexpr uint32_t kNvramSignature = 0x20584E52;  // "RNX "
constexpr size_t kSmallNvramSize = 256;  // chip types 0-7

// --- the machine's adapters and ports -------------------------------------------------------------

// A port's diagnostics as the machine file sets them: "loopback": {"result", "crc", "disparity",
// "frameLength"} (the firmware's status words) and "echoResponseSize" (ECHO replies cut short).
struct DiagSettings {
    uint16_t result = 1, crc = 0, disparity = 0, frameLength = 0;
    std::optional<uint32_t> echoResponseSize;
};
// Reads them from a port object (or an override of one); throws std::invalid_argument naming
// the field.
DiagSettings ParseDiagSettings(const json& port, const DiagSettings& base = {});

struct PortSpec {
    uint32_t instance = 0;
    size_t adapter = 0;  // index into Topology::adapters
    size_t index = 0;    // port index within the adapter
    std::array<uint8_t, 8> wwnn{}, wwpn{};
    uint32_t portId = 0;
    uint8_t pciFunction = 0;
    uint16_t interfaceType = 1;
    bool absent = false;
    json spec;           // the port's object in the machine file
    PortSan san;         // what the port sees
    PortData data;       // transceiver, I2C devices, firmware dump
    bool inFabric = false;     // attached to a switch of the machine's fabric
    Wwn fabricPortName{};      // the F_Port it is attached to
    Wwn principalName{};       // the fabric's principal switch
    DiagSettings diag;
    uint32_t bootFromSan = 0x20000112u;  // HXGetBFSInfo's answer, from "bfs"
    bool maintenance = false;  // the machine file's "maintenance": every driver property asks
};

// The factory-default NVRAM image the adapter's flash carries (its BIOS region, and on chip type
// 27 one default region per port), as the machine file's "defaultNvram" changes it:
// {"marker": "bios" (the default) | "none" | "start" | "end", "ssvid": n, "ssdid": n,
//  "checksum": "valid" | "bad"}. "start" puts the marker at the BIOS region's offset 0, "end"
// 100 bytes before the region's end, where the image no longer fits.
struct DefaultNvramSpec {
    enum class Marker : uint8_t { InBios, None, AtStart, NearEnd };
    Marker marker = Marker::InBios;
    std::optional<uint16_t> ssvid, ssdid;
    bool badChecksum = false;
};

// A record the machine file sets once per adapter, read into the call's output as it was when the
// topology was built. A bad value is kept as its error: the call that reads it fails with it, as
// it would reading the file (the fields before the bad one filled, the others zero).
template <typename Record>
struct ParsedRecord {
    Record record{};
    std::optional<uint32_t> status;  // the scripted status, when the file names one
    std::string error;
    // Copies the record out; throws the kept error, else answers the status.
    uint32_t answer(Record& out) const;
};

struct AdapterSpec {
    const AdapterModel* model = nullptr;
    uint16_t vendorId = 0, deviceId = 0, ssvid = 0, ssdid = 0, chipRevision = 0, pciBus = 0;
    uint8_t pciDevice = 0;
    uint32_t serialNumber = 0;
    std::string serialText, modelName, description, manufacturer, firmware, driver, optionRom, efi,
        fcode, flashFirmware;
    std::array<uint8_t, 6> mac{};
    DefaultNvramSpec defaultNvram;
    std::vector<uint32_t> ports;  // instances
    json spec;
    // What the driver property says of every port of the adapter (the maintenance flag apart).
    HXLDriverProperty driverBase{};
    // "lockdownState" and "boardTemperature" as the lockdown and temperature reads answer them.
    ParsedRecord<HXLLockdownState> lockdown;
    ParsedRecord<HXLBoardTemperature> boardTemperature;
};

// The adapter's "lockdownState" and "boardTemperature" (api_adapter_state.cpp).
ParsedRecord<HXLLockdownState> ParseLockdownState(const json& adapter);
ParsedRecord<HXLBoardTemperature> ParseBoardTemperature(const json& adapter);

template <typename Record>
uint32_t ParsedRecord<Record>::answer(Record& out) const {
    out = record;
    if (!error.empty()) throw std::runtime_error(error);
    return status.value_or(HX_STATUS_SUCCESS);
}

struct Topology {
    std::vector<AdapterSpec> adapters;
    std::vector<PortSpec> ports;  // by instance
    FabricSpec fabric;
};

Topology BuildTopology(const json& machine);
std::vector<uint8_t> BuildVpd(const AdapterSpec& adapter, size_t size);
// The family's image with the layout's defaults and the adapter's subsystem IDs (variables 125 to
// 128), not yet sealed.
std::vector<uint8_t> FactoryNvram(const AdapterSpec& adapter);
// What the adapter's flash carries as its default NVRAM: the factory image as "defaultNvram"
// changes it, sealed (or broken on request).
std::vector<uint8_t> FlashDefaultNvram(const AdapterSpec& adapter);
std::array<uint8_t, 8> ParseWwn(const std::string& text);

// --- the simulator ---------------------------------------------------------------------------------

// The factory content of the regions read last that were never written, by adapter, region and
// size. A region is often read twice in a row (once for its size, once for its bytes), and
// building its content is most of a read's cost.
class FactoryRegions {
public:
    using Bytes = std::shared_ptr<const std::vector<uint8_t>>;
    // The kept content, or build()'s, kept in place of the oldest.
    Bytes get(const AdapterSpec* adapter, uint32_t code, uint32_t size, const std::function<std::vector<uint8_t>()>& build);

private:
    struct Entry {
        const AdapterSpec* adapter = nullptr;
        uint32_t code = 0, size = 0;
        Bytes bytes;
    };
    std::mutex mutex_;
    std::array<Entry, 8> entries_{};
    size_t next_ = 0;
};

struct CallInfo {
    uint32_t handle = 0;
    int32_t instance = -1;
    uint32_t size = 0;
    int64_t region = -1;
    uint32_t option = 0;
    uint32_t iterations = 0;
    std::vector<uint8_t> destination{};
    int32_t disableReset = -1;
    uint64_t dataHash = 0;
};

class Simulator {
public:
    explicit Simulator(winplat::Machine& machine);

    const Topology& topology() const { return topology_; }
    winplat::Machine& machine() { return machine_; }
    FactoryRegions& factoryRegions() { return factoryRegions_; }
    const PortSpec* port(uint32_t instance) const;
    const AdapterSpec& adapterOf(const PortSpec& port) const { return topology_.adapters[port.adapter]; }

    // Handles: one per instance, valid while opened.
    uint32_t open(uint32_t instance);
    bool close(uint32_t handle);
    const PortSpec* byHandle(uint32_t handle);
    int32_t instanceOf(uint32_t handle);
    static uint32_t HandleFor(uint32_t instance) { return 0x00020000u + instance; }

    // Events: enabled per handle in this process; the queue is the machine's.
    bool aenEnabled(uint32_t handle);
    void setAen(uint32_t handle, bool on);
    std::vector<HXLAenRecord> takeEvents(uint32_t instance, size_t max, size_t& queued);

    // Control state shared by the processes of the machine (faults, events, port overrides).
    winplat::SharedJsonFile& control() { return control_; }
    // The control state as the device call under way read it (once, at the dispatch point), or
    // the current state outside a call.
    winplat::SharedJsonFile::Snapshot controlState();
    // While one lives, this thread's reads of the control state see the one snapshot it took.
    class ControlScope {
    public:
        explicit ControlScope(Simulator& sim);
        ~ControlScope();
        ControlScope(const ControlScope&) = delete;
        ControlScope& operator=(const ControlScope&) = delete;

    private:
        winplat::SharedJsonFile::Snapshot* slot_;  // this thread's
        winplat::SharedJsonFile::Snapshot previous_;
    };
    // One port's entry of the control state, read in place: the holder keeps the state it is in.
    class PortOverrides {
    public:
        PortOverrides(winplat::SharedJsonFile::Snapshot state, const json* entry)
            : state_(std::move(state)), entry_(entry) {}
        operator const json&() const { return *entry_; }
        const json& get() const { return *entry_; }
        json value(const char* key, const json& fallback) const { return entry_->value(key, fallback); }

    private:
        winplat::SharedJsonFile::Snapshot state_;
        const json* entry_;
    };
    PortOverrides portOverrides(uint32_t instance);

    // NVRAM images of a port: option 1 current (stored), 2 initial (loaded by the firmware).
    std::vector<uint8_t> nvram(const PortSpec& port, uint16_t option);
    void storeNvram(const PortSpec& port, uint16_t option, std::span<const uint8_t> image);
    const NvramLayout& layoutOf(const PortSpec& port) const;

    // Seconds of traffic since the machine was created.
    double elapsedSeconds();

    // Fault injection: the status of the first rule that fires for this call, if any; a firing
    // "corrupt" rule sets corrupt instead.
    std::optional<uint32_t> fault(const char* function, const CallInfo& info, bool* corrupt = nullptr);
    void record(const char* function, const CallInfo& info, uint32_t status);
    std::vector<JournalEntry> journal();
    void clearJournal();

    // A LUN's READ/WRITE BUFFER data, this process's own.
    void withScsiBuffer(const std::string& key, size_t capacity, const std::function<void(std::vector<uint8_t>&)>& fn);

private:
    std::vector<uint8_t> defaultNvram(const PortSpec& port);
    std::optional<std::vector<uint8_t>> storedNvram(const PortSpec& port, uint16_t option);
    fs::path nvramPath(const PortSpec& port, uint16_t option) const;

    winplat::Machine& machine_;
    Topology topology_;
    winplat::SharedJsonFile control_;
    std::mutex mutex_;
    std::unique_ptr<std::atomic<int>[]> openCount_;  // by instance: every device call looks its handle up
    std::map<uint32_t, bool> aen_;
    // A journal entry as kept: the function's name held once for all its calls, so that recording
    // a call allocates nothing.
    struct Recorded {
        uint64_t sequence = 0;
        const std::string* function = nullptr;
        uint32_t status = 0;
        CallInfo info;
    };
    static JournalEntry EntryOf(const Recorded& r);
    const std::string* nameOf(const char* function);  // under mutex_
    std::vector<Recorded> journal_;
    std::unordered_map<const char*, const std::string*> namesByPointer_;
    std::unordered_set<std::string> names_;
    std::array<std::pair<const char*, const std::string*>, 64> recentNames_{};
    size_t journalCapacity_ = 200000;
    uint64_t sequence_ = 0;
    int64_t createdMs_ = 0;
    std::map<std::string, std::vector<uint8_t>> scsiBuffers_;
    FactoryRegions factoryRegions_;
};

Simulator& Sim();

// Set while the body of a call runs for which a "corrupt" rule fired.
bool CorruptThisCall();
void SetCorruptThisCall(bool on);

// Every API call passes here: faults first, then the simulator, then the journal. An injected
// HX_STATUS_WRITTEN_NO_RESET still runs the call. Nothing is thrown out of it: a machine or state
// file that cannot be read fails the call with kMachineUnreadableStatus (reported once on
// standard error).
// body(sim, port) gets the port the call's handle names, looked up once (null when the handle
// names none or the call has none).
template <typename Body>
uint32_t DispatchOnPort(const char* function, CallInfo info, Body&& body) noexcept {
    return winplat::Guarded(kMachineUnreadableStatus, [&]() -> uint32_t {
        Simulator& sim = Sim();
        Simulator::ControlScope control(sim);
        const PortSpec* port = info.handle ? sim.byHandle(info.handle) : nullptr;
        if (info.instance < 0 && info.handle) info.instance = port ? static_cast<int32_t>(port->instance) : -1;
        uint32_t status = kMachineUnreadableStatus;
        try {
            bool corrupt = false;
            auto injected = sim.fault(function, info, &corrupt);
            if (injected && *injected == HX_STATUS_WRITTEN_NO_RESET) {
                // "Done, reset left undone" is a success: the call happens, and answers so unless
                // it fails on its own.
                status = body(sim, port);
                if (status == HX_STATUS_SUCCESS) status = *injected;
            } else if (injected) {
                status = *injected;
            } else {
                SetCorruptThisCall(corrupt);
                status = body(sim, port);
                SetCorruptThisCall(false);
            }
        } catch (const std::exception& e) {
            SetCorruptThisCall(false);
            winplat::ReportFailure(e);
        }
        sim.record(function, info, status);
        return status;
    });
}

template <typename Body>
uint32_t Dispatch(const char* function, CallInfo info, Body&& body) noexcept {
    return DispatchOnPort(function, std::move(info), [&](Simulator& sim, const PortSpec*) { return body(sim); });
}

// A call on an open device: the handle is checked after fault injection, as a driver would.
template <typename Body>
uint32_t OnPort(const char* function, uint32_t handle, CallInfo info, Body&& body) {
    info.handle = handle;
    return DispatchOnPort(function, std::move(info), [&](Simulator& sim, const PortSpec* port) -> uint32_t {
        if (!port) return HX_STATUS_INVALID_HANDLE;
        return body(sim, *port);
    });
}

uint32_t ParseStatus(const json& value);

// The step of a script that applies to this call: steps without "times" apply from then on, steps
// with it for that many calls. The calls are counted in the control state's bucket under counter
// (every process of the machine sees the same sequence), only when a step has "times".
std::optional<size_t> StepIndex(Simulator& sim, const json& steps, const char* bucket, const std::string& counter);

// A CT request of a port to the fabric's services; replyBytes (optional): bytes of the reply.
uint32_t FabricExchange(Simulator& sim, const PortSpec& port, const void* request, uint32_t requestSize, void* reply,
                        uint32_t replySize, uint32_t* replyBytes);

}  // namespace vnsim
