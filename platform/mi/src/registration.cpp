#include "mi/registration.hpp"

#include <cstdio>
#include <cstring>

#include "winplat/machine.hpp"

namespace mireg {

namespace {

winplat::SharedJsonFile& Store() {
    // One store per machine; a test that selects another machine gets a fresh one.
    static std::mutex mutex;
    static std::unique_ptr<winplat::SharedJsonFile> store;
    static winplat::fs::path dir;
    std::lock_guard lock(mutex);
    winplat::fs::path want = winplat::CurrentMachine().stateDir() / "mi";
    if (!store || dir != want) {
        winplat::fs::create_directories(want);
        store = std::make_unique<winplat::SharedJsonFile>(want / "providers.json",
                                                          winplat::json{{"namespaces", winplat::json::object()}});
        dir = want;
    }
    return *store;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

ProviderRecord FromJson(const std::string& classId, const winplat::json& j) {
    ProviderRecord r;
    r.classId = classId;
    r.library = j.value("library", "");
    if (auto it = j.find("classes"); it != j.end() && it->is_array())
        for (const auto& c : *it)
            if (c.is_string()) r.classes.push_back(c.get<std::string>());
    return r;
}

}  // namespace

void Register(const std::string& nameSpace, const ProviderRecord& record) {
    Store().update([&](winplat::json& j) {
        j["namespaces"][nameSpace]["providers"][Upper(record.classId)] = {{"library", record.library},
                                                                          {"classes", record.classes}};
        return true;
    });
}

bool Unregister(const std::string& classId) {
    bool found = false;
    Store().update([&](winplat::json& j) {
        for (auto& [name, ns] : j["namespaces"].items()) {
            (void)name;
            if (ns.contains("providers") && ns["providers"].erase(Upper(classId)) > 0) found = true;
        }
        return found;
    });
    return found;
}

std::vector<ProviderRecord> Providers(const std::string& nameSpace) {
    std::vector<ProviderRecord> out;
    winplat::json j = Store().read();
    auto ns = j["namespaces"].find(nameSpace);
    if (ns == j["namespaces"].end() || !ns->contains("providers")) return out;
    for (const auto& [id, p] : (*ns)["providers"].items()) out.push_back(FromJson(id, p));
    return out;
}

std::optional<ProviderRecord> ProviderOfClass(const std::string& nameSpace, const std::string& className) {
    for (auto& p : Providers(nameSpace))
        for (const auto& c : p.classes)
            if (winplat::EqualsIgnoreCase(c, className)) return p;
    return std::nullopt;
}

std::string GuidText(const GUID& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

std::optional<GUID> ParseGuid(const std::string& text) {
    GUID g{};
    unsigned d[8];
    char tail = 0;
    if (text.size() != 38 ||
        std::sscanf(text.c_str(), "{%8x-%4hx-%4hx-%2x%2x-%2x%2x%2x%2x%2x%2x}%c", &g.Data1, &g.Data2, &g.Data3, &d[0],
                    &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &tail) != 11)
        return std::nullopt;
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(d[i]);
    return g;
}

bool SameGuid(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && std::memcmp(a.Data4, b.Data4, 8) == 0;
}

}  // namespace mireg
