// Registry: a JSON document per machine (state/registry.json), shared by every process.
//
// Layout: {"HKEY_LOCAL_MACHINE": {"k": {<name>: <key>}, "v": {<name>: <value>}}, ...}
// A value is {"t": type, and one of "s" (text), "n" (number), "m" (texts), "x" (hex bytes)}.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal.hpp"

namespace winplat {
namespace {

constexpr const char* kRootNames[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

const char* RootName(WinHKey root) {
    if (root == WIN_HKEY_CURRENT_USER) return kRootNames[0];
    if (root == WIN_HKEY_LOCAL_MACHINE) return kRootNames[1];
    return nullptr;
}

std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    return parts;
}

std::string HexDigits(const json& v) {
    const std::string& s = v.get_ref<const std::string&>();
    bool ok = s.size() % 2 == 0 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    return ok ? std::string() : "an even number of hex digits";
}

std::span<const schema::Field> KeyNode();
std::span<const schema::Field> ValueNode();

constexpr schema::Field kValueNode[] = {
    {.path = "", .type = schema::Type::Object},
    {.path = "t", .type = schema::Type::Integer, .required = true, .min = 0, .max = 0xFFFFFFFF},
    {.path = "s", .type = schema::Type::String},
    {.path = "n", .type = schema::Type::Integer, .min = 0},
    {.path = "m", .type = schema::Type::Array},
    {.path = "m[]", .type = schema::Type::String},
    {.path = "x", .type = schema::Type::String, .check = HexDigits},
};
constexpr schema::Field kKeyNode[] = {
    {.path = "", .type = schema::Type::Object},
    {.path = "k", .type = schema::Type::Object},
    {.path = "k.*", .sub = KeyNode},
    {.path = "v", .type = schema::Type::Object},
    {.path = "v.*", .sub = ValueNode},
};
std::span<const schema::Field> KeyNode() { return kKeyNode; }
std::span<const schema::Field> ValueNode() { return kValueNode; }

// The registry document: every root is a key; keys hold keys ("k") and values ("v").
constexpr schema::Field kRegistryFile[] = {
    {.path = "", .type = schema::Type::Object},
    {.path = "HKEY_CURRENT_USER", .required = true, .sub = KeyNode},
    {.path = "HKEY_LOCAL_MACHINE", .required = true, .sub = KeyNode},
};

struct OpenKey {
    std::string root;
    std::vector<std::string> path;
};

class Registry {
public:
    SharedJsonFile& file() {
        std::lock_guard lock(mutex_);
        // A machine change drops it (reset).
        if (!file_)
            file_ = std::make_unique<SharedJsonFile>(CurrentMachine().stateDir() / "registry.json", EmptyRoot(),
                                                     kRegistryFile, SharedJsonFile::Writers::Counted);
        return *file_;
    }
    static json EmptyRoot() {
        json r = json::object();
        for (const char* n : kRootNames) r[n] = {{"k", json::object()}, {"v", json::object()}};
        return r;
    }

    WinHKey add(OpenKey key) {
        std::lock_guard lock(mutex_);
        WinHKey h = next_++;
        keys_[h] = std::move(key);
        return h;
    }
    bool remove(WinHKey h) {
        std::lock_guard lock(mutex_);
        return keys_.erase(h) != 0;
    }
    // Resolves a root or open key and a relative sub path to a full key path.
    bool resolve(WinHKey base, std::string_view sub, OpenKey& out) {
        if (const char* name = RootName(base)) {
            out.root = name;
            out.path.clear();
        } else {
            std::lock_guard lock(mutex_);
            auto it = keys_.find(base);
            if (it == keys_.end()) return false;
            out = it->second;
        }
        for (auto& part : SplitPath(sub)) out.path.push_back(std::move(part));
        return true;
    }
    void reset() {
        std::lock_guard lock(mutex_);
        file_.reset();
    }

private:
    std::mutex mutex_;
    std::unique_ptr<SharedJsonFile> file_;
    std::map<WinHKey, OpenKey> keys_;
    WinHKey next_ = 0x1000;
};

Registry& Reg() {
    static Registry* reg = [] {
        auto* r = new Registry;
        OnMachineChange([r] { r->reset(); });
        return r;
    }();
    return *reg;
}

// Finds a child whose name matches ignoring case.
json* Child(json& object, std::string_view name) {
    for (auto& [k, v] : object.items())
        if (EqualsIgnoreCase(k, name)) return &v;
    return nullptr;
}
const json* Child(const json& object, std::string_view name) {
    for (auto& [k, v] : object.items())
        if (EqualsIgnoreCase(k, name)) return &v;
    return nullptr;
}

const json* FindKey(const json& doc, const OpenKey& key) {
    const json* node = Child(doc, key.root);
    for (const auto& part : key.path) {
        if (!node) return nullptr;
        const json* subs = Child(*node, "k");
        node = subs ? Child(*subs, part) : nullptr;
    }
    return node;
}
json* FindKey(json& doc, const OpenKey& key, bool create, bool* created = nullptr) {
    json* node = Child(doc, key.root);
    if (!node) return nullptr;
    for (const auto& part : key.path) {
        json& subs = (*node)["k"];
        json* next = Child(subs, part);
        if (!next) {
            if (!create) return nullptr;
            subs[part] = {{"k", json::object()}, {"v", json::object()}};
            next = &subs[part];
            if (created) *created = true;
        }
        node = next;
    }
    return node;
}

std::string ToHex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}
std::vector<uint8_t> FromHex(const std::string& s) {
    std::vector<uint8_t> out;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return 0;
    };
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<uint8_t>(nib(s[i]) << 4 | nib(s[i + 1])));
    return out;
}

bool ValidUtf8(const uint8_t* p, size_t n) {
    try {
        (void)json(std::string(reinterpret_cast<const char*>(p), n)).dump();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

json EncodeValue(uint32_t type, const uint8_t* data, uint32_t size) {
    json v = {{"t", type}};
    switch (type) {
        case WIN_REG_SZ:
        case WIN_REG_EXPAND_SZ: {
            size_t n = size;
            while (n > 0 && data[n - 1] == 0) --n;  // the stored text carries no terminator
            if (std::memchr(data, 0, n) == nullptr && ValidUtf8(data, n)) {
                v["s"] = std::string(reinterpret_cast<const char*>(data), n);
                return v;
            }
            break;
        }
        case WIN_REG_DWORD:
            if (size == 4) {
                uint32_t d;
                std::memcpy(&d, data, 4);
                v["n"] = d;
                return v;
            }
            break;
        case WIN_REG_QWORD:
            if (size == 8) {
                uint64_t q;
                std::memcpy(&q, data, 8);
                v["n"] = q;
                return v;
            }
            break;
        default:
            break;
    }
    v["x"] = ToHex(data, size);
    return v;
}

std::vector<uint8_t> DecodeValue(const json& v, uint32_t& type) {
    type = v.value("t", 0u);
    std::vector<uint8_t> out;
    if (auto it = v.find("s"); it != v.end()) {
        const std::string& s = it->get_ref<const std::string&>();
        out.assign(s.begin(), s.end());
        out.push_back(0);
    } else if (auto n = v.find("n"); n != v.end()) {
        uint64_t x = n->get<uint64_t>();
        out.resize(type == WIN_REG_QWORD ? 8 : 4);
        std::memcpy(out.data(), &x, out.size());
    } else if (auto m = v.find("m"); m != v.end()) {
        for (const auto& s : *m) {
            const std::string& t = s.get_ref<const std::string&>();
            out.insert(out.end(), t.begin(), t.end());
            out.push_back(0);
        }
        out.push_back(0);
    } else if (auto x = v.find("x"); x != v.end()) {
        out = FromHex(x->get<std::string>());
    }
    return out;
}

WinStatus CopyData(const std::vector<uint8_t>& bytes, void* data, uint32_t* size) {
    uint32_t need = static_cast<uint32_t>(bytes.size());
    if (!size) return data ? WIN_ERROR_INVALID_PARAMETER : WIN_ERROR_SUCCESS;
    if (!data) {
        *size = need;
        return WIN_ERROR_SUCCESS;
    }
    if (*size < need) {
        *size = need;
        return WIN_ERROR_MORE_DATA;
    }
    if (need) std::memcpy(data, bytes.data(), need);
    *size = need;
    return WIN_ERROR_SUCCESS;
}

WinStatus CopyName(const std::string& name, char* out, uint32_t* size) {
    if (!out || !size) return WIN_ERROR_INVALID_PARAMETER;
    if (*size <= name.size()) return WIN_ERROR_MORE_DATA;
    std::memcpy(out, name.c_str(), name.size() + 1);
    *size = static_cast<uint32_t>(name.size());
    return WIN_ERROR_SUCCESS;
}

// The machine file's "registryFaults": [{"operation": "set" | "delete", "key": "HKLM\\...",
// "status": 5}] make a value set or delete under a key (or a key below it) fail with the status
// (default 5, access denied) and change nothing.
std::optional<WinStatus> InjectedFault(const char* operation, const OpenKey& key) {
    const json& spec = CurrentMachine().spec();
    auto rules = spec.find("registryFaults");
    if (rules == spec.end() || !rules->is_array()) return std::nullopt;
    for (size_t r = 0; r < rules->size(); ++r) {
        const json& rule = (*rules)[r];
        try {
            if (rule.value("operation", std::string()) != operation) continue;
            std::vector<std::string> parts = SplitPath(rule.value("key", std::string()));
            if (parts.empty()) continue;
            if (EqualsIgnoreCase(parts[0], "HKLM")) parts[0] = kRootNames[1];
            if (EqualsIgnoreCase(parts[0], "HKCU")) parts[0] = kRootNames[0];
            if (!EqualsIgnoreCase(parts[0], key.root) || parts.size() - 1 > key.path.size()) continue;
            bool under = true;
            for (size_t i = 1; i < parts.size() && under; ++i) under = EqualsIgnoreCase(parts[i], key.path[i - 1]);
            if (under) return static_cast<WinStatus>(JsonUnsigned(rule.value("status", json(5)), 5));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "winplat: %s: registryFaults[%zu]: %s\n",
                         (CurrentMachine().dir() / "machine.json").c_str(), r, e.what());
        }
    }
    return std::nullopt;
}

// Runs fn on the key under the store's lock; fn returns (status, changed).
template <typename Fn>
WinStatus Mutate(const OpenKey& key, bool create, Fn fn, uint32_t* disposition = nullptr) {
    WinStatus status = WIN_ERROR_SUCCESS;
    Reg().file().update([&](json& doc) {
        bool created = false;
        json* node = FindKey(doc, key, create, &created);
        if (!node) {
            status = WIN_ERROR_FILE_NOT_FOUND;
            return false;
        }
        if (disposition) *disposition = created ? WIN_REG_CREATED_NEW_KEY : WIN_REG_OPENED_EXISTING_KEY;
        auto [st, changed] = fn(*node);
        status = st;
        return changed || created;
    });
    return status;
}

}  // namespace

void SeedRegistryDocument(json& doc, const json& spec);

void CheckRegistryState() { (void)Reg().file().read(); }

void SeedRegistry(const fs::path& dir, const json& spec) {
    fs::path path = dir / "state" / "registry.json";
    if (fs::exists(path)) return;
    json doc = Registry::EmptyRoot();
    SeedRegistryDocument(doc, spec);
    WriteFileAtomic(path, doc.dump(1) + "\n");
}

// Writes one value into a registry document (seeding).
void SeedValue(json& doc, const std::string& root, const std::string& keyPath,
               const std::string& name, const json& value) {
    OpenKey key{root, SplitPath(keyPath)};
    json* node = FindKey(doc, key, true);
    if (!node) return;
    json v;
    if (value.is_string()) {
        v = {{"t", WIN_REG_SZ}, {"s", value}};
    } else if (value.is_number()) {
        v = {{"t", WIN_REG_DWORD}, {"n", value}};
    } else if (value.is_array()) {
        v = {{"t", WIN_REG_MULTI_SZ}, {"m", value}};
    } else if (value.is_object()) {
        v = value;  // already {"t":..., ...}
    } else {
        return;
    }
    (*node)["v"][name] = v;
}

void EnsureKey(json& doc, const std::string& root, const std::string& keyPath) {
    OpenKey key{root, SplitPath(keyPath)};
    FindKey(doc, key, true);
}

}  // namespace winplat

using namespace winplat;

extern "C" {

WinStatus WinRegOpenKey(WinHKey root, const char* subKey, WinHKey* out) {
    return Entry(WinStatus(WIN_ERROR_INVALID_DATA), [&]() -> WinStatus {
        if (!out) return WIN_ERROR_INVALID_PARAMETER;
        OpenKey key;
        if (!Reg().resolve(root, subKey ? subKey : "", key)) return WIN_ERROR_INVALID_HANDLE;
        if (!FindKey(*Reg().file().snapshot(), key)) return WIN_ERROR_FILE_NOT_FOUND;
        *out = Reg().add(std::move(key));
        return WIN_ERROR_SUCCESS;
    });
}

WinStatus WinRegCreateKey(WinHKey root, const char* subKey, WinHKey* out, uint32_t* disposition) {
    return Entry(WinStatus(WIN_ERROR_INVALID_DATA), [&]() -> WinStatus {
        if (!out) return WIN_ERROR_INVALID_PARAMETER;
        OpenKey key;
        if (!Reg().resolve(root, subKey ? subKey : "", key)) return WIN_ERROR_INVALID_HANDLE;
        WinStatus st = Mutate(
            key, true, [](json&) { return std::pair{WinStatus(WIN_ERROR_SUCCESS), false}; },
            disposition);
        if (st != WIN_ERROR_SUCCESS) return st;
        *out = Reg().add(std::move(key));
        return WIN_ERROR_SUCCESS;
    });
}

WinStatus WinRegCloseKey(WinHKey key) {
    return Entry(WinStatus(WIN_ERROR_INVALID_DATA), [&]() -> WinStatus {
        if (RootName(key)) return WIN_ERROR_SUCCESS;
        return Reg().remove(key) ? WIN_ERROR_SUCCESS : WIN_ERROR_INVALID_HANDLE;
    });
}

WinStatus WinRegQueryValue(WinHKey hkey, const char* valueName, uint32_t* type, void* data,
                           uint32_t* size) {
    return Entry(WinStatus(WIN_ERROR_INVALID_DATA), [&]() -> WinStatus {
        OpenKey key;
        if (!Reg().resolve(hkey, "", key)) return WIN_ERROR_INVALID_HANDLE;
        SharedJsonFile::Snapshot doc = Reg().file().snapshot();
        const json* node = FindKey(*doc, key);
        if (!node) return RootName(hkey) ? WIN_ERROR_FILE_NOT_FOUND : WIN_ERROR_KEY_DELETED;
        const json* values = Child(*node, "v");
        const json* v = values ? Child(*values, valueName ? valueName : "") : nullptr;
        if (!v) return WIN_ERROR_FILE_NOT_FOUND;
        uint32_t t = 0;
        auto bytes = DecodeValue(*v, t);
        if (type) *type = t;
        return CopyData(bytes, data, size);
    });
}

WinStatus WinRegSetValue(WinHKey hkey, const char* valueName, uint32_t type, const void* data,
                         uint32_t size) {
    return Entry(WinStatus(WIN_ERROR_INVALID_DATA), [&]() -> WinStatus {
        if (size && !data) return WIN_ERROR_INVALID_PARAMETER;
        OpenKey key;
        if (!Reg().resolve(hkey, "", key)) return WIN_ERROR_INVALID_HANDLE;
        if (auto fault = InjectedFault("set", key)) return *fault;
        json value = EncodeValue(type, static_cast<const uint8_t*>(data), size);
        std::string name = valueName ? valueName : "";
        return Mutate(key, false, [&](json& node) {
            json& values = node["v"];
            json* existing = Child(values, name);
            if (existing) *existing = value;
            else values[name] = value;
            return std::pair{WinStatus(WIN_ERROR_SUCCESS), true};
        });
    });
}

WinStatus WinRegDeleteValue(WinHKey hkey, const char* valueName) {
    return Entry(WinStatus(WIN_ERROR_INVALID_DATA), [&]() -> WinStatus {
        OpenKey key;
        if (!Reg().resolve(hkey, "", key)) return WIN_ERROR_INVALID_HANDLE;
        if (auto fault = InjectedFault("delete", key)) return *fault;
        std::string name = valueName ? valueName : "";
        return Mutate(key, false, [&](json& node) {
            json& values = node["v"];
            for (auto it = values.begin(); it != values.end(); ++it) {
                if (EqualsIgnoreCase(it.key(), name)) {
                    values.erase(it);
                    return std::pair{WinStatus(WIN_ERROR_SUCCESS), true};
                }
            }
            return std::pair{WinStatus(WIN_ERROR_FILE_NOT_FOUND), false};
        });
    });
}

static WinStatus DeleteKeyImpl(WinHKey root, const char* subKey, bool tree) {
    OpenKey key;
    if (!Reg().resolve(root, subKey ? subKey : "", key)) return WIN_ERROR_INVALID_HANDLE;
    if (key.path.empty()) return WIN_ERROR_ACCESS_DENIED;
    OpenKey parent = key;
    std::string leaf = parent.path.back();
    parent.path.pop_back();
    return Mutate(parent, false, [&](json& node) {
        json& subs = node["k"];
        for (auto it = subs.begin(); it != subs.end(); ++it) {
            if (!EqualsIgnoreCase(it.key(), leaf)) continue;
            if (!tree && !(*it)["k"].empty()) return std::pair{WinStatus(WIN_ERROR_ACCESS_DENIED), false};
            subs.erase(it);
            return std::pair{WinStatus(WIN_ERROR_SUCCESS), true};
        }
        return std::pair{WinStatus(WIN_ERROR_FILE_NOT_FOUND), false};
    });
}

WinStatus WinRegDeleteKey(WinHKey root, const char* subKey) {
    return Entry(WinStatus(WIN_ERROR_INVALID_DATA), [&]() -> WinStatus {
        return DeleteKeyImpl(root, subKey, false);
    });
}
WinStatus WinRegDeleteTree(WinHKey root, const char* subKey) {
    return Entry(WinStatus(WIN_ERROR_INVALID_DATA), [&]() -> WinStatus {
        return DeleteKeyImpl(root, subKey, true);
    });
}

// The index-th sub-key ("k") or value ("v") of an open key, handed to visit while the snapshot
// that holds it is alive.
extern "C++" template <typename Visit>
WinStatus WithNthEntry(WinHKey hkey, const char* section, uint32_t index, Visit visit) {
    OpenKey key;
    if (!Reg().resolve(hkey, "", key)) return WIN_ERROR_INVALID_HANDLE;
    SharedJsonFile::Snapshot doc = Reg().file().snapshot();
    const json* node = FindKey(*doc, key);
    if (!node) return WIN_ERROR_KEY_DELETED;
    const json* entries = Child(*node, section);
    if (!entries || index >= entries->size()) return WIN_ERROR_NO_MORE_ITEMS;
    auto it = entries->cbegin();
    std::advance(it, index);
    return visit(it);
}

WinStatus WinRegEnumKey(WinHKey hkey, uint32_t index, char* name, uint32_t* nameSize) {
    return Entry(WinStatus(WIN_ERROR_INVALID_DATA), [&]() -> WinStatus {
        return WithNthEntry(hkey, "k", index, [&](const json::const_iterator& it) {
            return CopyName(it.key(), name, nameSize);
        });
    });
}

WinStatus WinRegEnumValue(WinHKey hkey, uint32_t index, char* name, uint32_t* nameSize,
                          uint32_t* type, void* data, uint32_t* dataSize) {
    return Entry(WinStatus(WIN_ERROR_INVALID_DATA), [&]() -> WinStatus {
        return WithNthEntry(hkey, "v", index, [&](const json::const_iterator& it) -> WinStatus {
            WinStatus st = CopyName(it.key(), name, nameSize);
            if (st != WIN_ERROR_SUCCESS) return st;
            uint32_t t = 0;
            auto bytes = DecodeValue(it.value(), t);
            if (type) *type = t;
            if (dataSize || data) return CopyData(bytes, data, dataSize);
            return WIN_ERROR_SUCCESS;
        });
    });
}

WinStatus WinRegQueryInfoKey(WinHKey hkey, uint32_t* subKeys, uint32_t* maxSubKeyLen,
                             uint32_t* values, uint32_t* maxValueNameLen, uint32_t* maxValueLen) {
    return Entry(WinStatus(WIN_ERROR_INVALID_DATA), [&]() -> WinStatus {
        OpenKey key;
        if (!Reg().resolve(hkey, "", key)) return WIN_ERROR_INVALID_HANDLE;
        SharedJsonFile::Snapshot doc = Reg().file().snapshot();
        const json* node = FindKey(*doc, key);
        if (!node) return WIN_ERROR_KEY_DELETED;
        uint32_t nk = 0, lk = 0, nv = 0, lvn = 0, lv = 0;
        if (const json* subs = Child(*node, "k")) {
            for (auto& [k, v] : subs->items()) {
                (void)v;
                ++nk;
                lk = std::max<uint32_t>(lk, static_cast<uint32_t>(k.size()));
            }
        }
        if (const json* vals = Child(*node, "v")) {
            for (auto& [k, v] : vals->items()) {
                ++nv;
                lvn = std::max<uint32_t>(lvn, static_cast<uint32_t>(k.size()));
                uint32_t t = 0;
                lv = std::max<uint32_t>(lv, static_cast<uint32_t>(DecodeValue(v, t).size()));
            }
        }
        if (subKeys) *subKeys = nk;
        if (maxSubKeyLen) *maxSubKeyLen = lk;
        if (values) *values = nv;
        if (maxValueNameLen) *maxValueNameLen = lvn;
        if (maxValueLen) *maxValueLen = lv;
        return WIN_ERROR_SUCCESS;
    });
}

WinBool WinRegKeyExists(WinHKey root, const char* subKey) {
    return Entry(WinBool(0), [&]() -> WinBool {
        OpenKey key;
        if (!Reg().resolve(root, subKey ? subKey : "", key)) return 0;
        return FindKey(*Reg().file().snapshot(), key) ? 1 : 0;
    });
}

uint64_t WinRegGeneration(void) {
    // A registry that cannot be read has no generation a caller has seen.
    return Entry(UINT64_MAX, [&]() -> uint64_t { return Reg().file().generation(); });
}

}  // extern "C"
