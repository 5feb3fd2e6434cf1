// The simulator's state: handles, the shared control file (faults, events, port overrides),
// persistent NVRAM images, and the journal.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "sim.hpp"

namespace vnsim {
namespace {

std::mutex gSimMutex;
std::unique_ptr<Simulator> gSim;

using winplat::schema::Field;
using winplat::schema::Type;

// The control state shared by the machine's processes.
constexpr Field kControlFile[] = {
    {.path = "", .type = Type::Object},
    {.path = "faults", .type = Type::Array, .sub = winplat::schema::FaultRule},
    {.path = "events", .sub = winplat::schema::EventQueues},
    {.path = "ports", .type = Type::Object},
    {.path = "ports.*", .sub = winplat::schema::PortSettings},
    {.path = "luns", .type = Type::Object},
    {.path = "luns.*", .type = Type::Object},
    {.path = "scsiCalls", .type = Type::Object},
    {.path = "scsiCalls.*", .type = Type::Integer, .min = 0},
    {.path = "statisticsCalls", .type = Type::Object},
    {.path = "statisticsCalls.*", .type = Type::Integer, .min = 0},
    {.path = "scm", .type = Type::Object},
    {.path = "scm.*", .type = Type::Object},
    {.path = "fabric", .type = Type::Object},
    {.path = "dportCalls", .type = Type::Object},
    {.path = "dportCalls.*", .type = Type::Integer, .min = 0},
    {.path = "fabricCalls", .type = Type::Object},
    {.path = "fabricCalls.*", .type = Type::Integer, .min = 0},
    {.path = "iidma", .type = Type::Object},
    {.path = "iidma.*", .type = Type::Object},
    {.path = "iidma.*.*", .type = Type::Integer, .min = 0, .max = 0xFFFFFFFF},
};

constexpr Field kAdaptersFile[] = {
    {.path = "", .type = Type::Object},
    {.path = "createdMs", .type = Type::Integer, .min = 0, .max = 253402300799999},
};

// The names of the API that the machine file's fields refer to.
std::string FunctionKind(const json& v) {
    if (v.is_string() && IsFunctionName(v.get_ref<const std::string&>())) return {};
    std::string list = "\"*\" or a function of the device-management API (";
    for (size_t i = 0; i < FunctionNames().size(); ++i) list += (i ? ", " : "") + FunctionNames()[i];
    return list + ")";
}

std::string StatusKind(const json& v) {
    if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 0xFFFFFFFFll) return {};
    if (v.is_number_unsigned() && v.get<uint64_t>() <= 0xFFFFFFFFull) return {};
    if (v.is_string() && v == "corrupt") return {};  // a flash read that succeeds with a byte changed
    if (v.is_string()) {
        try {
            (void)StatusByName(v.get_ref<const std::string&>());
            return {};
        } catch (const std::invalid_argument&) {
        }
    }
    std::string list = "a status number or name (corrupt, ";
    auto names = StatusNames();
    for (size_t i = 0; i < names.size(); ++i) list += (i ? ", " : "") + names[i];
    return list + ")";
}

// The driver numbers at most 256 port instances.
constexpr uint64_t kMaxInstances = 256;

std::string PortTotal(const json& adapters) {
    uint64_t total = 0;
    for (const auto& a : adapters) {
        if (!a.is_object()) continue;
        auto ports = a.find("ports");
        if (ports != a.end() && ports->is_array() && !ports->empty()) {
            total += ports->size();
        } else {
            uint64_t id = 0;
            try {
                id = a.contains("deviceId") ? winplat::JsonUnsigned(a["deviceId"]) : 0;
            } catch (const std::exception&) {
            }
            total += ModelFor(static_cast<uint16_t>(id)).ports;
        }
    }
    if (total <= kMaxInstances) return {};
    return "adapters with at most " + std::to_string(kMaxInstances) + " ports in all (these have " +
           std::to_string(total) + ")";
}

[[maybe_unused]] const bool gKindsRegistered = [] {
    winplat::schema::RegisterKind("hxFunction", FunctionKind);
    winplat::schema::RegisterKind("hxStatus", StatusKind);
    winplat::schema::RegisterKind("machinePorts", PortTotal);
    return true;
}();

// The adapters of the machine file; what the schema cannot see (a name twice, a LUN twice) is
// an error naming the file too.
Topology TopologyOf(const winplat::Machine& machine) {
    try {
        return BuildTopology(machine.spec());
    } catch (const std::exception& e) {
        throw winplat::MachineFileError((machine.dir() / "machine.json").string() + ": " + e.what());
    }
}

json InitialControl(const json& machine) {
    json c = {{"faults", json::array()}, {"events", json::object()}, {"ports", json::object()}};
    if (auto f = machine.find("faults"); f != machine.end() && f->is_array()) c["faults"] = *f;
    if (auto e = machine.find("events"); e != machine.end() && e->is_object()) c["events"] = *e;
    return c;
}

std::string Hex(const std::array<uint8_t, 8>& w) {
    char b[17];
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x%02x%02x%02x%02x", w[0], w[1], w[2], w[3], w[4], w[5],
                  w[6], w[7]);
    return b;
}

}  // namespace

Simulator& Sim() {
    std::lock_guard lock(gSimMutex);
    if (!gSim) {
        static bool hooked = [] {
            winplat::OnMachineChange([] {
                std::lock_guard l(gSimMutex);
                gSim.reset();
            });
            return true;
        }();
        (void)hooked;
        gSim = std::make_unique<Simulator>(winplat::CurrentMachine());
    }
    return *gSim;
}

Simulator::Simulator(winplat::Machine& machine)
    : machine_(machine),
      topology_(TopologyOf(machine)),
      control_(machine.stateDir() / "control.json", json::object(), kControlFile,
               winplat::SharedJsonFile::Writers::Counted) {
    fs::create_directories(machine.stateDir() / "nvram");
    // The control file starts from the machine file's faults and events, once per machine.
    control_.update([&](json& c) {
        if (c.contains("faults")) return false;
        c = InitialControl(machine.spec());
        return true;
    });
    // The machine's creation time: traffic counters grow from it.
    winplat::SharedJsonFile info(machine.stateDir() / "adapters.json", json::object(), kAdaptersFile);
    info.update([&](json& j) {
        if (j.contains("createdMs")) return false;
        j["createdMs"] = winplat::ClockNowMs();
        return true;
    });
    createdMs_ = info.read().value("createdMs", int64_t(0));
    const json& journal = machine.section("journal");
    journalCapacity_ = journal.value("capacity", journalCapacity_);
}

const PortSpec* Simulator::port(uint32_t instance) const {
    return instance < topology_.ports.size() ? &topology_.ports[instance] : nullptr;
}

uint32_t Simulator::open(uint32_t instance) {
    std::lock_guard lock(mutex_);
    // Only the machine's instances are opened (HXOpenDevice checks).
    if (instance >= openCount_.size()) openCount_.resize(std::max<size_t>(instance + 1, topology_.ports.size()), 0);
    ++openCount_[instance];
    return HandleFor(instance);
}

bool Simulator::close(uint32_t handle) {
    std::lock_guard lock(mutex_);
    if (handle < HandleFor(0)) return false;
    const uint32_t instance = handle - HandleFor(0);
    if (instance >= openCount_.size() || openCount_[instance] == 0) return false;
    if (--openCount_[instance] == 0) aen_.erase(handle);
    return true;
}

const PortSpec* Simulator::byHandle(uint32_t handle) {
    std::lock_guard lock(mutex_);
    if (handle < HandleFor(0)) return nullptr;
    const uint32_t instance = handle - HandleFor(0);
    if (instance >= openCount_.size() || openCount_[instance] == 0) return nullptr;
    return port(instance);
}

int32_t Simulator::instanceOf(uint32_t handle) {
    const PortSpec* p = byHandle(handle);
    return p ? static_cast<int32_t>(p->instance) : -1;
}

bool Simulator::aenEnabled(uint32_t handle) {
    std::lock_guard lock(mutex_);
    auto it = aen_.find(handle);
    return it != aen_.end() && it->second;
}

void Simulator::setAen(uint32_t handle, bool on) {
    std::lock_guard lock(mutex_);
    aen_[handle] = on;
}

std::vector<HXLAenRecord> Simulator::takeEvents(uint32_t instance, size_t max, size_t& queued) {
    std::vector<HXLAenRecord> out;
    queued = 0;
    std::string key = std::to_string(instance);
    {
        winplat::SharedJsonFile::Snapshot c = controlState();
        auto events = c->find("events");
        if (events == c->end() || !events->contains(key)) return out;
    }
    control_.update([&](json& c) {
        json& q = c["events"][key];
        if (!q.is_array() || q.empty()) return false;
        queued = q.size();
        size_t n = std::min(max, q.size());
        for (size_t i = 0; i < n; ++i) {
            HXLAenRecord r{};
            const json& e = q[i];
            r.Type = static_cast<uint32_t>(winplat::JsonUnsigned(e.is_object() ? e.value("type", json(0)) : e));
            if (e.is_object() && e.contains("data"))
                for (size_t k = 0; k < 3 && k < e["data"].size(); ++k)
                    r.Data[k] = static_cast<uint32_t>(winplat::JsonUnsigned(e["data"][k]));
            out.push_back(r);
        }
        q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
        return true;
    });
    return out;
}

namespace {
thread_local winplat::SharedJsonFile::Snapshot tCallControl;
}  // namespace

Simulator::ControlScope::ControlScope(Simulator& sim) : previous_(std::move(tCallControl)) {
    tCallControl = sim.control_.snapshot();
}

Simulator::ControlScope::~ControlScope() { tCallControl = std::move(previous_); }

winplat::SharedJsonFile::Snapshot Simulator::controlState() {
    return tCallControl ? tCallControl : control_.snapshot();
}

Simulator::PortOverrides Simulator::portOverrides(uint32_t instance) {
    static const json kNone = json::object();
    winplat::SharedJsonFile::Snapshot c = controlState();
    auto ports = c->find("ports");
    if (ports == c->end()) return {std::move(c), &kNone};
    char key[16];
    *std::to_chars(key, key + sizeof key - 1, instance).ptr = '\0';
    auto it = ports->find(key);
    const json* entry = it == ports->end() ? &kNone : &*it;
    return {std::move(c), entry};
}

const NvramLayout& Simulator::layoutOf(const PortSpec& port) const {
    return LayoutFor(NvramFamilyFor(*adapterOf(port).model));
}

fs::path Simulator::nvramPath(const PortSpec& port, uint16_t option) const {
    return machine_.stateDir() / "nvram" /
           (Hex(port.wwpn) + (option == HX_NVRAM_INITIAL ? ".initial.bin" : ".current.bin"));
}

std::vector<uint8_t> Simulator::defaultNvram(const PortSpec& port) {
    const AdapterSpec& ad = adapterOf(port);
    const NvramLayout& layout = layoutOf(port);
    std::vector<uint8_t> img = FactoryNvram(ad);
    auto set = [&](uint32_t id, int32_t value) {
        if (const NvramVariable* v = FindVariable(layout, id)) WriteVariable(*v, img.data(), value);
    };
    for (int i = 0; i < 8; ++i) {
        set(24 + i, port.wwpn[i]);
        set(35 + i, port.wwnn[i]);
    }
    if (ad.model->nvme) set(148, 1);
    if (ad.model->fcoe && layout.size >= 70) {
        auto mac = ad.mac;
        mac[5] = static_cast<uint8_t>(mac[5] + port.index);
        std::memcpy(img.data() + 64, mac.data(), 6);
    }
    // The machine file's settings: {"nvram": {"21": 64, "FrameSize": 1024}}.
    if (auto it = port.spec.find("nvram"); it != port.spec.end() && it->is_object()) {
        for (auto& [key, value] : it->items()) {
            const NvramVariable* v = nullptr;
            if (!key.empty() && std::isdigit(static_cast<unsigned char>(key[0])))
                v = FindVariable(layout, static_cast<uint32_t>(std::stoul(key)));
            else
                for (const auto& cand : layout.variables)
                    if (key == cand.name) v = &cand;
            if (v) WriteVariable(*v, img.data(), static_cast<int32_t>(winplat::JsonUnsigned(value)));
        }
    }
    SealNvram(img.data(), img.size());
    return img;
}

// A stored image of the port's layout; one of another size is an error of the port.
std::optional<std::vector<uint8_t>> Simulator::storedNvram(const PortSpec& port, uint16_t option) {
    fs::path path = nvramPath(port, option);
    auto bytes = winplat::ReadFileBytes(path);
    if (!bytes) return std::nullopt;
    const NvramLayout& layout = layoutOf(port);
    if (bytes->size() != layout.size)
        throw winplat::MachineFileError(path.string() + ": an NVRAM image of " + std::to_string(bytes->size()) +
                                        " bytes; the port's " + layout.name + " layout has " +
                                        std::to_string(layout.size) + "; it is kept as it is: repair or remove it");
    return bytes;
}

std::vector<uint8_t> Simulator::nvram(const PortSpec& port, uint16_t option) {
    if (auto bytes = storedNvram(port, option)) return *bytes;
    // Never written: the firmware loaded the stored image, which is the default one.
    if (option == HX_NVRAM_INITIAL)
        if (auto cur = storedNvram(port, HX_NVRAM_CURRENT)) return *cur;
    return defaultNvram(port);
}

void Simulator::storeNvram(const PortSpec& port, uint16_t option, std::span<const uint8_t> image) {
    fs::path path = nvramPath(port, option);
    winplat::FileLock lock(fs::path(path).replace_extension(".lock"));
    if (option == HX_NVRAM_CURRENT && !storedNvram(port, HX_NVRAM_INITIAL)) {
        // The firmware still runs with what it loaded before this first write.
        auto loaded = nvram(port, HX_NVRAM_INITIAL);
        winplat::WriteFileAtomic(nvramPath(port, HX_NVRAM_INITIAL), std::span<const uint8_t>(loaded));
    }
    winplat::WriteFileAtomic(path, image);
}

double Simulator::elapsedSeconds() {
    // In doubles: two clock readings far apart must not overflow a subtraction.
    double ms = static_cast<double>(winplat::ClockNowMs()) - static_cast<double>(createdMs_);
    return ms > 0 ? ms / 1000.0 : 0.0;
}

// --- faults --------------------------------------------------------------------------------------

namespace {

bool RuleMatches(const json& rule, const char* function, const CallInfo& info) {
    std::string fn = rule.value("function", "*");
    if (fn != "*" && fn != function) return false;
    if (auto it = rule.find("instance"); it != rule.end() && !it->is_null())
        if (static_cast<int64_t>(winplat::JsonUnsigned(*it)) != info.instance) return false;
    if (auto it = rule.find("region"); it != rule.end() && !it->is_null())
        if (static_cast<int64_t>(winplat::JsonUnsigned(*it)) != info.region) return false;
    return true;
}

}  // namespace

namespace {
thread_local bool tCorrupt = false;
bool IsCorruptRule(const json& rule) {
    auto it = rule.find("status");
    return it != rule.end() && it->is_string() && *it == "corrupt";
}
}  // namespace

bool CorruptThisCall() { return tCorrupt; }
void SetCorruptThisCall(bool on) { tCorrupt = on; }

std::optional<uint32_t> Simulator::fault(const char* function, const CallInfo& info, bool* corrupt) {
    // Inside a call the state taken at its dispatch serves, without another hold on it.
    winplat::SharedJsonFile::Snapshot held;
    const json& c = tCallControl ? *tCallControl : *(held = control_.snapshot());
    auto found = c.find("faults");
    if (found == c.end() || !found->is_array() || found->empty()) return std::nullopt;
    const json& rules = *found;
    bool any = false;
    for (const auto& r : rules)
        if (RuleMatches(r, function, info)) any = true;
    if (!any) return std::nullopt;
    std::optional<uint32_t> result;
    control_.update([&](json& doc) {
        bool changed = false;
        for (auto& r : doc["faults"]) {
            if (!RuleMatches(r, function, info)) continue;
            uint64_t seen = r.value("seen", uint64_t(0)) + 1;
            r["seen"] = seen;
            changed = true;
            uint64_t first = r.contains("call") ? winplat::JsonUnsigned(r["call"]) : 1;
            bool bounded = r.contains("times") || r.contains("call");
            uint64_t times = r.contains("times") ? winplat::JsonUnsigned(r["times"]) : 1;
            bool fires = seen >= first && (!bounded || seen < first + times);
            if (!fires || result) continue;
            if (IsCorruptRule(r)) {
                if (corrupt) *corrupt = true;
            } else {
                result = ParseStatus(r.value("status", json("failed")));
            }
        }
        return changed;
    });
    return result;
}

// --- journal ---------------------------------------------------------------------------------------

namespace {

std::mutex gHookMutex;
std::function<void(const JournalEntry&)> gCallHook;
std::atomic<bool> gCallHookSet{false};

}  // namespace

void SetCallHook(std::function<void(const JournalEntry&)> hook) {
    std::lock_guard lock(gHookMutex);
    gCallHook = std::move(hook);
    gCallHookSet = static_cast<bool>(gCallHook);
}

const std::string* Simulator::nameOf(const char* function) {
    // The names are the entry points' literals: one look-up by address, checked by content.
    if (auto it = namesByPointer_.find(function); it != namesByPointer_.end() && *it->second == function)
        return it->second;
    const std::string* name = &*names_.insert(function).first;
    namesByPointer_[function] = name;
    return name;
}

JournalEntry Simulator::EntryOf(const Recorded& r) {
    const CallInfo& i = r.info;
    return JournalEntry{r.sequence, *r.function, i.handle,     i.instance,    i.size,         i.region,
                        r.status,   i.option,    i.iterations, i.destination, i.disableReset, i.dataHash};
}

void Simulator::record(const char* function, const CallInfo& info, uint32_t status) {
    const bool hooked = gCallHookSet.load(std::memory_order_acquire);
    JournalEntry hookEntry;
    {
        std::lock_guard lock(mutex_);
        if (journal_.size() >= journalCapacity_) journal_.erase(journal_.begin(), journal_.begin() + journal_.size() / 2);
        journal_.push_back(Recorded{++sequence_, nameOf(function), status, info});
        if (hooked) hookEntry = EntryOf(journal_.back());
    }
    if (!hooked) return;
    std::function<void(const JournalEntry&)> hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = gCallHook;
    }
    if (hook) hook(hookEntry);
}

std::vector<JournalEntry> Simulator::journal() {
    std::lock_guard lock(mutex_);
    std::vector<JournalEntry> out;
    out.reserve(journal_.size());
    for (const Recorded& r : journal_) out.push_back(EntryOf(r));
    return out;
}

void Simulator::clearJournal() {
    std::lock_guard lock(mutex_);
    journal_.clear();
}

void Simulator::withScsiBuffer(const std::string& key, size_t capacity,
                               const std::function<void(std::vector<uint8_t>&)>& fn) {
    std::lock_guard lock(mutex_);
    auto& b = scsiBuffers_[key];
    b.resize(capacity);
    fn(b);
}

// --- statuses by name --------------------------------------------------------------------------------

uint32_t ParseStatus(const json& value) {
    if (value.is_number()) return static_cast<uint32_t>(value.get<uint64_t>());
    return StatusByName(value.get<std::string>());
}

}  // namespace vnsim
