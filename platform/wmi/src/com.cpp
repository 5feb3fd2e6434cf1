// COM set-up calls, the process's call log and fault injection.
#include <cstdio>
#include <mutex>

#include "internal.hpp"
#include "winplat/machine.hpp"

// Identifiers of this platform's locator and interfaces (our own values).
extern "C" {
// Carries out the COM set-up calls and keeps the process's call log and fault rules. Each Co*
// entry point describes its arguments as JSON and passes them to Dispatch together with a lambda
// that does the real work. TakeFault picks a forced status, first from this process's rules and
// then from a file shared by the machine's processes, and RecordCall appends to the log. One mutex
// guards the log, the rules and the security and host flags, while the initialisation count and
// model belong to each thread.
const CLSID CLSID_WbemLocator = {0x7a3e5c01, 0x4b1d, 0x4e20, {0x9a, 0x51, 0x56, 0x4e, 0x42, 0x4d, 0x00, 0x01}};
const IID IID_IUnknown = {0x7a3e5c01, 0x4b1d, 0x4e20, {0x9a, 0x51, 0x56, 0x4e, 0x42, 0x4d, 0x01, 0x00}};
const IID IID_IWbemLocator = {0x7a3e5c01, 0x4b1d, 0x4e20, {0x9a, 0x51, 0x56, 0x4e, 0x42, 0x4d, 0x01, 0x01}};
const IID IID_IWbemServices = {0x7a3e5c01, 0x4b1d, 0x4e20, {0x9a, 0x51, 0x56, 0x4e, 0x42, 0x4d, 0x01, 0x02}};
const IID IID_IWbemClassObject = {0x7a3e5c01, 0x4b1d, 0x4e20, {0x9a, 0x51, 0x56, 0x4e, 0x42, 0x4d, 0x01, 0x03}};
const IID IID_IEnumWbemClassObject = {0x7a3e5c01, 0x4b1d, 0x4e20,
                                      {0x9a, 0x51, 0x56, 0x4e, 0x42, 0x4d, 0x01, 0x04}};
}

namespace wbemsim {
namespace detail {

namespace {

// A rule with its progress: seen counts matching calls, fired those it answered. With call = 2 and
// times = 1 the first match only counts, the second fires, and the third finds fired at its limit
// and passes.
struct FaultState {
    Fault fault;
    uint32_t seen = 0;
    uint32_t fired = 0;
};

struct Log {
    std::mutex mutex;
    std::vector<Call> calls;
    std::vector<FaultState> faults;
    // Runs on across ClearCalls: after three calls and a clear, the next entry is number 4.
    uint64_t sequence = 0;
    // Set by the first successful CoInitializeSecurity and not reset by anything here,
    // CoUninitialize included, so a second success in one process is impossible.
    bool securitySet = false;
    bool host = false;
};

// Built on first use, so calls from static initialisers of other source files already find it.
Log& TheLog() {
    static Log log;
    return log;
}

// Atomic rather than guarded by the log's mutex, so objects can come and go on any thread without
// taking that lock.
std::atomic<int> gLiveObjects{0};

// model means something only while count is above 0; the next first initialisation overwrites it.
struct ThreadCom {
    int count = 0;
    DWORD model = 0;
};
thread_local ThreadCom tCom;

// Names the identifiers a log reader is likely to meet and prints the rest in the usual braced
// form. That form is 38 characters plus the terminator, which fits the 40-byte buffer.
std::string GuidName(REFGUID g) {
    if (g == CLSID_WbemLocator) return "CLSID_WbemLocator";
    if (g == IID_IWbemLocator) return "IID_IWbemLocator";
    if (g == IID_IUnknown) return "IID_IUnknown";
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

HRESULT InitializeCom(const char* function, void* reserved, DWORD coInit) {
    json args = {{"reserved", reserved != nullptr}, {"model", coInit}};
    return Dispatch(function, "", std::move(args), [&]() -> HRESULT {
        if (reserved) return E_INVALIDARG;
        // Drops option bits so that only the model is compared: 0x6 becomes 0x2, and a later plain
        // 0x2 on the same thread counts as the same model.
        DWORD model = coInit & (COINIT_APARTMENTTHREADED | COINIT_MULTITHREADED);
        if (tCom.count > 0) {
            // Returns before the count moves, so the refused call leaves nothing to balance.
            if (tCom.model != model) return RPC_E_CHANGED_MODE;
            ++tCom.count;
            return S_FALSE;
        }
        tCom.count = 1;
        tCom.model = model;
        return S_OK;
    });
}

}  // namespace

std::u16string ToUtf16(std::string_view text) { return winplat::Utf8ToUtf16(text); }
std::string ToUtf8(std::u16string_view text) { return winplat::Utf16ToUtf8(text); }
// The null check is needed because building a string_view from a null pointer is undefined.
std::string ToUtf8(const OLECHAR* text) { return text ? winplat::Utf16ToUtf8(std::u16string_view(text)) : std::string(); }
bool IEquals(std::string_view a, std::string_view b) { return winplat::EqualsIgnoreCase(a, b); }
std::string Lower(std::string_view text) { return winplat::ToLower(text); }

namespace {

// The function name must match exactly, while the target ignores case and an empty target fits any
// call.
bool FaultMatches(const Fault& fault, std::string_view function, std::string_view target) {
    return fault.function == function && (fault.target.empty() || IEquals(fault.target, target));
}

// One rule in the machine's form: {function, target, status, call, times}; where names the file
// and field for the error.
Fault ParseFault(const json& rule, const std::string& where) {
    if (!rule.is_object()) throw std::invalid_argument(where + ": not an object");
    Fault f;
    auto it = rule.find("function");
    if (it == rule.end() || !it->is_string() || it->get<std::string>().empty())
        throw std::invalid_argument(where + ".function: a call name is needed");
    f.function = it->get<std::string>();
    if (auto t = rule.find("target"); t != rule.end() && !t->is_null()) {
        if (!t->is_string()) throw std::invalid_argument(where + ".target: not a text");
        f.target = t->get<std::string>();
    }
    // Reads an optional number: absent or null gives the fallback, anything unreadable or above
    // max throws with the field's name. The limit of 0xFFFFFFFF keeps the casts to 32 bits below
    // from cutting a value.
    auto number = [&](const char* key, uint64_t fallback, uint64_t max) {
        auto n = rule.find(key);
        if (n == rule.end() || n->is_null()) return fallback;
        uint64_t v = 0;
        try {
            v = winplat::JsonUnsigned(*n);
        } catch (const std::exception&) {
            throw std::invalid_argument(where + "." + key + ": not a number: " + n->dump());
        }
        if (v > max) throw std::invalid_argument(where + "." + key + ": out of range: " + n->dump());
        return v;
    };
    // Statuses are stored unsigned, so WBEM_E_ACCESS_DENIED stands in the file as 2147749891 and
    // turns negative again through the two casts.
    f.status = static_cast<HRESULT>(static_cast<uint32_t>(number("status", static_cast<uint32_t>(E_FAIL), 0xFFFFFFFFu)));
    f.call = static_cast<uint32_t>(number("call", 1, 0xFFFFFFFFu));
    f.times = static_cast<uint32_t>(number("times", 1, 0xFFFFFFFFu));
    // seen is raised before it is compared, so the first call is number 1 and a 0 is refused.
    // times may be 0, which means no limit.
    if (f.call == 0) throw std::invalid_argument(where + ".call: counts from 1");
    return f;
}

// Writes the status unsigned because ParseFault takes no negative numbers, and starts both counts
// at 0.
json FaultJson(const Fault& f) {
    return {{"function", f.function}, {"target", f.target}, {"status", static_cast<uint32_t>(f.status)},
            {"call", f.call}, {"times", f.times}, {"seen", 0}, {"fired", 0}};
}

// The machine's fault rules (the machine file's "wmiFaults" to start with), kept with their
// counts in state/wmi-faults.json so that every process of the machine meets the same sequence.
class MachineFaults {
public:
    MachineFaults()
        : file_(winplat::CurrentMachine().stateDir() / "wmi-faults.json", json{{"faults", Seed()}}, {},
                winplat::SharedJsonFile::Writers::CountedOnly) {
        // Written once as it starts, so that a call's look at the rules trusts the write counter
        // instead of looking for a missing file; a state folder that takes no file reads as before.
        std::error_code ec;
        // If the existence check itself fails, nothing is written.
        if (!std::filesystem::exists(file_.path(), ec) && !ec) {
            try {
                file_.update([](json&) { return true; });
            } catch (const std::exception&) {
            }
        }
    }

    // Finds the first rule due for this call and counts the call in the shared file. Searching and
    // counting happen inside one update, so two processes cannot both take a rule's last firing.
    std::optional<HRESULT> take(std::string_view function, std::string_view target) {
        // Keeps calls that no rule names away from the locked update.
        if (!anyFor(function, target)) return std::nullopt;
        std::optional<HRESULT> hit;
        file_.update([&](json& doc) {
            json& rules = doc["faults"];
            for (size_t i = 0; i < rules.size(); ++i) {
                json& r = rules[i];
                Fault f;
                try {
                    f = ParseFault(r, file_.path().string() + ": faults[" + std::to_string(i) + "]");
                } catch (const std::exception& e) {
                    // A broken rule is reported and passed over, so the rules after it still work.
                    Report(e.what());
                    continue;
                }
                if (!FaultMatches(f, function, target)) continue;
                uint64_t seen = r.value("seen", uint64_t{0}) + 1, fired = r.value("fired", uint64_t{0});
                r["seen"] = seen;
                // The call has been counted by now even if the rule does not fire. With call = 3
                // and times = 0, calls 1 and 2 pass and each one from the third on fires.
                if (seen < f.call || (f.times && fired >= f.times)) continue;
                r["fired"] = fired + 1;
                hit = f.status;
                // One status per call: rules further down do not count this call at all, so the
                // order of the list matters.
                break;
            }
            // True even without a hit, since seen may have changed and has to reach the file.
            return true;
        });
        return hit;
    }

    void add(const Fault& fault) {
        file_.update([&](json& doc) {
            doc["faults"].push_back(FaultJson(fault));
            return true;
        });
    }
    void clear() {
        file_.update([](json& doc) {
            // Leaves an empty list instead of removing the file, as a missing file would start
            // again with the machine file's rules.
            doc["faults"] = json::array();
            return true;
        });
    }

private:
    static void Report(const std::string& text) { std::fprintf(stderr, "wbemplat: %s\n", text.c_str()); }

    // Turns the machine file's rules into the stored form. A missing or null entry gives an empty
    // list; a bad rule is reported and left out while the others are kept.
    static json Seed() {
        json out = json::array();
        const json& spec = winplat::CurrentMachine().spec();
        auto it = spec.find("wmiFaults");
        if (it == spec.end() || it->is_null()) return out;
        std::string where = (winplat::CurrentMachine().dir() / "machine.json").string() + ": wmiFaults";
        if (!it->is_array()) {
            Report(where + ": not a list");
            return out;
        }
        for (size_t i = 0; i < it->size(); ++i) {
            try {
                out.push_back(FaultJson(ParseFault((*it)[i], where + "[" + std::to_string(i) + "]")));
            } catch (const std::exception& e) {
                Report(e.what());
            }
        }
        return out;
    }

    // A cheap look at the cached rules before the locked update.
    bool anyFor(std::string_view function, std::string_view target) {
        // Looks only at function and target, so a used-up rule still leads to the locked update.
        // The test must not be narrower than FaultMatches, or take would miss rules that apply.
        const winplat::SharedJsonFile::Snapshot doc = file_.snapshot();
        const auto faults = doc->find("faults");
        if (faults == doc->end() || !faults->is_array()) return false;
        for (const json& r : *faults) {
            if (!r.is_object() || r.value("function", std::string()) != function) continue;
            std::string t = r.value("target", std::string());
            if (t.empty() || IEquals(t, target)) return true;
        }
        return false;
    }

    winplat::SharedJsonFile file_;
};

// Never destroyed: COM calls made while the process exits (a module's teardown) still find it.
MachineFaults& TheMachineFaults() {
    static auto* faults = new PerMachine<MachineFaults>;
    return faults->get([] { return std::make_unique<MachineFaults>(); });
}

}  // namespace

// A process rule that fires ends the search, so the machine's rules neither apply to that call nor
// count it. The status is returned for the caller to act on; nothing means no fault.
std::optional<HRESULT> TakeFault(std::string_view function, std::string_view target) {
    {
        // The inner block releases the lock before the machine's file is touched, so file access
        // does not hold up other threads that log calls.
        Log& log = TheLog();
        std::lock_guard lock(log.mutex);
        for (FaultState& f : log.faults) {
            if (!FaultMatches(f.fault, function, target)) continue;
            ++f.seen;
            if (f.seen < f.fault.call) continue;
            // A used-up rule is skipped rather than ending the search, so a later rule for the
            // same call can take over.
            if (f.fault.times && f.fired >= f.fault.times) continue;
            ++f.fired;
            return f.fault.status;
        }
    }
    // The machine's rules are for the services and their objects; COM's own set-up calls take
    // faults of this process only.
    for (std::string_view com : {"CoInitialize", "CoInitializeEx", "CoInitializeSecurity", "CoCreateInstance",
                                 "CoSetProxyBlanket", "CoUninitialize"})
        if (function == com) return std::nullopt;
    return TheMachineFaults().take(function, target);
}

void RecordCall(std::string function, json args, HRESULT result) {
    Log& log = TheLog();
    std::lock_guard lock(log.mutex);
    // The number is taken under the same lock as the append, so sequence rises strictly along the
    // list.
    log.calls.push_back({++log.sequence, std::move(function), std::move(args), result});
}

void ObjectCreated() { ++gLiveObjects; }
void ObjectDestroyed() { --gLiveObjects; }

// Takes the log's mutex, which is not recursive, so a caller must not hold it already. A host
// process counts as ready on threads that never initialised COM.
bool ComReadyOnThisThread() {
    Log& log = TheLog();
    std::lock_guard lock(log.mutex);
    return log.host || tCom.count > 0;
}

}  // namespace detail

using detail::TheLog;

// Returns a copy made under the lock, so the caller can walk it while other threads go on logging.
std::vector<Call> Calls() {
    auto& log = TheLog();
    std::lock_guard lock(log.mutex);
    return log.calls;
}

// The prefix is case-sensitive: "CoInit" picks CoInitialize, CoInitializeEx and
// CoInitializeSecurity, and an empty one matches each entry.
std::vector<std::string> CallNames(std::string_view prefix) {
    std::vector<std::string> out;
    for (const Call& c : Calls())
        if (c.function.starts_with(prefix)) out.push_back(c.function);
    return out;
}

// Empties the log only; fault rules with their counts and the security flag stay as they are.
void ClearCalls() {
    auto& log = TheLog();
    std::lock_guard lock(log.mutex);
    log.calls.clear();
}

void AddFault(const Fault& fault) {
    auto& log = TheLog();
    std::lock_guard lock(log.mutex);
    // Counting starts with the next matching call; calls made earlier do not count towards
    // fault.call.
    log.faults.push_back({fault, 0, 0});
}

void ClearFaults() {
    auto& log = TheLog();
    std::lock_guard lock(log.mutex);
    log.faults.clear();
}

void AddMachineFault(const Fault& fault) { detail::TheMachineFaults().add(fault); }
void ClearMachineFaults() { detail::TheMachineFaults().clear(); }

// Switching it off brings back the per-thread check, with thread counts and the security flag
// unchanged.
void SetComHost(bool on) {
    auto& log = TheLog();
    std::lock_guard lock(log.mutex);
    log.host = on;
}

// Reads the calling thread's own counter, so no lock is needed and other threads' initialisations
// do not show.
int ComInitCount() { return detail::tCom.count; }
int LiveObjects() { return detail::gLiveObjects.load(); }

}  // namespace wbemsim

using wbemsim::detail::Dispatch;
using wbemsim::detail::json;

extern "C" {

HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit) {
    return wbemsim::detail::InitializeCom("CoInitializeEx", pvReserved, dwCoInit);
}

// Goes through the same code as CoInitializeEx but under its own name, so a fault set for one does
// not hit the other.
HRESULT CoInitialize(void* pvReserved) {
    return wbemsim::detail::InitializeCom("CoInitialize", pvReserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize(void) {
    auto& com = wbemsim::detail::tCom;
    Dispatch("CoUninitialize", "", json{{"before", com.count}}, [&]() -> HRESULT {
        // A surplus call is ignored, so the count cannot go negative and swallow a later
        // initialisation.
        if (com.count > 0) --com.count;
        return S_OK;
    });
}

HRESULT CoInitializeSecurity(void* pSecDesc, LONG cAuthSvc, void* asAuthSvc, void* pReserved1, DWORD dwAuthnLevel,
                             DWORD dwImpLevel, void* pAuthList, DWORD dwCapabilities, void* pReserved3) {
    json args = {{"securityDescriptor", pSecDesc != nullptr}, {"authnServices", cAuthSvc},
                 {"authnServiceList", asAuthSvc != nullptr}, {"authnLevel", dwAuthnLevel},
                 {"impLevel", dwImpLevel}, {"authList", pAuthList != nullptr},
                 {"capabilities", dwCapabilities}};
    return Dispatch("CoInitializeSecurity", "", std::move(args), [&]() -> HRESULT {
        // A service count of -1 leaves the choice to COM and 0 registers none; a positive count
        // needs the list it refers to.
        if (pReserved1 || pReserved3 || dwAuthnLevel > RPC_C_AUTHN_LEVEL_PKT_PRIVACY ||
            dwImpLevel > RPC_C_IMP_LEVEL_DELEGATE || (cAuthSvc < -1) || (cAuthSvc > 0 && !asAuthSvc))
            return E_INVALIDARG;
        auto& log = wbemsim::detail::TheLog();
        // Must come before the lock below: ComReadyOnThisThread takes the same mutex, and calling
        // it with the lock held would deadlock.
        if (!wbemsim::detail::ComReadyOnThisThread()) return CO_E_NOTINITIALIZED;
        std::lock_guard lock(log.mutex);
        if (log.securitySet || log.host) return RPC_E_TOO_LATE;
        log.securitySet = true;
        return S_OK;
    });
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv) {
    json args = {{"clsid", wbemsim::detail::GuidName(rclsid)}, {"outer", pUnkOuter != nullptr},
                 {"context", dwClsContext}, {"iid", wbemsim::detail::GuidName(riid)}};
    // Done before Dispatch because a forced failure skips the lambda, and the caller must find
    // null then too.
    if (ppv) *ppv = nullptr;
    return Dispatch("CoCreateInstance", "", std::move(args), [&]() -> HRESULT {
        if (!ppv) return E_POINTER;
        if (pUnkOuter) return CLASS_E_NOAGGREGATION;
        if (!(dwClsContext & CLSCTX_ALL)) return E_INVALIDARG;
        // The order of the checks decides the status: an unknown class asked for on an
        // uninitialised thread gives CO_E_NOTINITIALIZED, not REGDB_E_CLASSNOTREG.
        if (!wbemsim::detail::ComReadyOnThisThread()) return CO_E_NOTINITIALIZED;
        if (rclsid != CLSID_WbemLocator) return REGDB_E_CLASSNOTREG;
        if (riid != IID_IWbemLocator && riid != IID_IUnknown) return E_NOINTERFACE;
        // One pointer serves both accepted interfaces, as IWbemLocator derives singly from
        // IUnknown. The caller owns the new locator's reference and gives it up with Release.
        IWbemLocator* locator = wbemsim::detail::NewLocator();
        if (!locator) return E_OUTOFMEMORY;
        *ppv = locator;
        return S_OK;
    });
}

HRESULT CoSetProxyBlanket(IUnknown* pProxy, DWORD dwAuthnSvc, DWORD dwAuthzSvc, OLECHAR* pServerPrincName,
                          DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthInfo, DWORD dwCapabilities) {
    json args = {{"proxy", pProxy != nullptr}, {"authnService", dwAuthnSvc}, {"authzService", dwAuthzSvc},
                 {"principal", pServerPrincName ? json(wbemsim::detail::ToUtf8(pServerPrincName)) : json()},
                 {"authnLevel", dwAuthnLevel}, {"impLevel", dwImpLevel}, {"authInfo", pAuthInfo != nullptr},
                 {"capabilities", dwCapabilities}};
    // Checks just for a proxy; the security values go into the log and change nothing on the
    // object, so an odd level is not refused here.
    return Dispatch("CoSetProxyBlanket", "", std::move(args), [&]() -> HRESULT {
        if (!pProxy) return E_INVALIDARG;
        return S_OK;
    });
}

}  // extern "C"
