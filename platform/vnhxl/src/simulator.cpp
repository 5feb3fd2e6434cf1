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
// The simulator once built: every device call finds it without the lock.
std::atomic<Simulator*> gSimBuilt{nullptr};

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
    if (Simulator* built = gSimBuilt.load(std::memory_order_acquire)) return *built;
    std::lock_guard lock(gSimMutex);
    if (!gSim) {
        static bool hooked = [] {
            winplat::OnMachineChange([] {
                std::lock_guard l(gSimMutex);
                gSimBuilt.store(nullptr, std::memory_order_release);
                gSim.reset();
            });
            return true;
        }();
        (void)hooked;
        gSim = std::make_unique<Simulator>(winplat::CurrentMachine());
        gSimBuilt.store(gSim.get(), std::memory_order_release);
    }
    return *gSim;
}

Simulator::Simulator(winplat::Machine& machine)
    : machine_(machine),
      topology_(TopologyOf(machine)),
      control_(machine.stateDir() / "control.json", json::object(), kControlFile,
               winplat::SharedJsonFile::Writers::Counted),
      openCount_(std::make_unique<std::atomic<int>[]>(topology_.ports.size())) {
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
    if (instance >= topology_.ports.size()) throw std::out_of_range("no port instance " + std::to_string(instance));
    openCount_[instance].fetch_add(1, std::memory_order_relaxed);
    return HandleFor(instance);
}

bool Simulator::close(uint32_t handle) {
    std::lock_guard lock(mutex_);
    if (handle < HandleFor(0)) return false;
    const uint32_t instance = handle - HandleFor(0);
    if (instance >= topology_.ports.size() || openCount_[instance].load(std::memory_order_relaxed) == 0) return false;
    if (openCount_[instance].fetch_sub(1, std::memory_order_relaxed) == 1) aen_.erase(handle);
    return true;
}

// Opens and closes change the counts under mutex_; a device call only reads its handle's.
const PortSpec* Simulator::byHandle(uint32_t handle) {
    if (handle < HandleFor(0)) return nullptr;
    const uint32_t instance = handle - HandleFor(0);
    if (instance >= topology_.ports.size() || openCount_[instance].load(std::memory_order_relaxed) == 0) return nullptr;
    return &topology_.ports[instance];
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

using Snapshot = winplat::SharedJsonFile::Snapshot;

// What the device calls look up in one control snapshot, found once for it.
struct ControlDigest {
    Snapshot of;  // held, so that no later snapshot takes its address
    // A rule that names no function, "*", or something else than a name: every call looks.
    bool ruleForAny = false;
    std::vector<std::string> functions;  // the names the rules give
    const json* ports = nullptr;
    std::vector<const json*> portEntries;  // by instance, found on first use (null: not yet)

    bool ruleMayName(const char* function) const {
        if (ruleForAny) return true;
        for (const auto& f : functions)
            if (f == function) return true;
        return false;
    }
};

// This thread's device call: the control state it read at its dispatch and the digest of the last
// snapshot it used.
struct CallState {
    Snapshot control;
    ControlDigest digest;
};
thread_local CallState tCall;
// Whether a "corrupt" rule fired for it (a plain flag: no guard to initialise it).
thread_local bool tCorrupt = false;

ControlDigest& DigestOf(CallState& call, const Snapshot& state) {
    ControlDigest& d = call.digest;
    if (d.of == state) return d;
    d = ControlDigest{};
    d.of = state;
    if (auto found = state->find("faults"); found != state->end() && found->is_array() && !found->empty()) {
        for (const json& rule : *found) {
            auto fn = rule.is_object() ? rule.find("function") : rule.end();
            if (!rule.is_object() || fn == rule.end() || !fn->is_string() || *fn == "*") {
                d.ruleForAny = true;
                break;
            }
            d.functions.push_back(fn->get<std::string>());
        }
    }
    if (auto ports = state->find("ports"); ports != state->end()) d.ports = &*ports;
    return d;
}

// Beyond this, a port's entry is looked up every time instead of kept.
constexpr uint32_t kKeptPortEntries = 1024;

}  // namespace

Simulator::ControlScope::ControlScope(Simulator& sim) : slot_(&tCall.control), previous_(std::move(*slot_)) {
    *slot_ = sim.control_.snapshot();
}

Simulator::ControlScope::~ControlScope() { *slot_ = std::move(previous_); }

winplat::SharedJsonFile::Snapshot Simulator::controlState() {
    const Snapshot& held = tCall.control;
    return held ? held : control_.snapshot();
}

Simulator::PortOverrides Simulator::portOverrides(uint32_t instance) {
    static const json kNone = json::object();
    CallState& call = tCall;
    Snapshot c = call.control ? call.control : control_.snapshot();
    ControlDigest& d = DigestOf(call, c);
    if (!d.ports) return {std::move(c), &kNone};
    auto lookUp = [&] {
        char key[16];
        *std::to_chars(key, key + sizeof key - 1, instance).ptr = '\0';
        auto it = d.ports->find(key);
        return it == d.ports->end() ? &kNone : &*it;
    };
    if (instance >= kKeptPortEntries) return {std::move(c), lookUp()};
    if (instance >= d.portEntries.size()) d.portEntries.resize(instance + 1, nullptr);
    const json*& entry = d.portEntries[instance];
    if (!entry) entry = lookUp();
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
bool IsCorruptRule(const json& rule) {
    auto it = rule.find("status");
    return it != rule.end() && it->is_string() && *it == "corrupt";
}
}  // namespace

bool CorruptThisCall() { return tCorrupt; }
void SetCorruptThisCall(bool on) { tCorrupt = on; }

std::optional<uint32_t> Simulator::fault(const char* function, const CallInfo& info, bool* corrupt) {
    // Inside a call the state taken at its dispatch serves, without another hold on it.
    CallState& call = tCall;
    Snapshot held;
    const Snapshot& state = call.control ? call.control : (held = control_.snapshot());
    // Most calls: no rule of this snapshot can name this function.
    if (!DigestOf(call, state).ruleMayName(function)) return std::nullopt;
    const json& c = *state;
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

namespace {

// Whether the literal at function still reads as name.
bool SameName(const std::string& name, const char* function) {
    return std::strncmp(name.data(), function, name.size()) == 0 && function[name.size()] == '\0';
}

}  // namespace

const std::string* Simulator::nameOf(const char* function) {
    // The names are the entry points' literals: one look-up by address, checked by content; the
    // last name seen at an address is kept in a slot chosen by it.
    auto& slot = recentNames_[(reinterpret_cast<uintptr_t>(function) >> 3) % recentNames_.size()];
    if (slot.first == function && SameName(*slot.second, function)) return slot.second;
    const std::string* name = nullptr;
    if (auto it = namesByPointer_.find(function); it != namesByPointer_.end() && *it->second == function) {
        name = it->second;
    } else {
        name = &*names_.insert(function).first;
        namesByPointer_[function] = name;
    }
    slot = {function, name};
    return name;
}

JournalEntry Simulator::EntryOf(const Recorded& r) {
    const CallInfo& i = r.info;
    return JournalEntry{r.sequence, *r.function, i.handle,     i.instance,    i.size,         i.region,
                        r.status,   i.option,    i.iterations, i.destination, i.disableReset, i.dataHash};
}

void Simulator::record(const char* function, const CallInfo& info, uint32_t status) {
    const bool hooked = gCallHookSet.load(std::memory_order_acquire);
    std::optional<JournalEntry> hookEntry;
    {
        std::lock_guard lock(mutex_);
        if (journal_.size() >= journalCapacity_) journal_.erase(journal_.begin(), journal_.begin() + journal_.size() / 2);
        journal_.push_back(Recorded{++sequence_, nameOf(function), status, info});
        if (hooked) hookEntry = EntryOf(journal_.back());
    }
    if (!hookEntry) return;
    std::function<void(const JournalEntry&)> hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = gCallHook;
    }
    if (hook) hook(*hookEntry);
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
