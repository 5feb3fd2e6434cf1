// The machine file's "wmi" section: literal instances, by namespace and class.
//   "wmi": {"root\\cimv2": {"Win32_DiskDrive": [ {...}, ... ],
//                           "Vn_Other": {"properties": "Name string key, Size uint64",
//                                        "instances": [ {...} ]}}}
// Instances of a class the platform knows replace the ones it derives (and take its property
// types); other classes take the types the section gives, or the types of their values.
#include <cstdio>
#include <stdexcept>

#include "internal.hpp"
#include "winplat/machine.hpp"

namespace wbemsim::detail {

namespace {

std::string InferredType(const json& v) {
    if (v.is_boolean()) return "boolean";
    if (v.is_number_float()) return "real64";
    if (v.is_number_unsigned()) return v.get<uint64_t>() <= INT32_MAX ? "sint32" : "uint64";
    if (v.is_number_integer()) return v.get<int64_t>() >= INT32_MIN ? "sint32" : "sint64";
    if (v.is_array()) return v.empty() ? "string[]" : InferredType(v[0]) + "[]";
    if (v.is_string()) return "string";
    throw std::invalid_argument("no property type for " + v.dump());
}

std::string InferredProperties(const json& instances) {
    std::map<std::string, std::string> types;
    std::vector<std::string> order;
    for (const json& i : instances) {
        for (const auto& [name, value] : i.items()) {
            if (value.is_null()) continue;
            if (!types.contains(name)) order.push_back(name);
            types.emplace(name, InferredType(value));
        }
    }
    std::string list;
    for (const std::string& name : order) list += (list.empty() ? "" : ", ") + name + " " + types[name];
    return list;
}

}  // namespace

namespace {

void AddLiteralClass(Catalog& catalog, const std::string& ns, const std::string& className, const json& body) {
    json instances = body.is_array() ? body : body.value("instances", json::array());
    InstancesFn fn = [instances](const ClassDef&) { return std::vector<json>(instances.begin(), instances.end()); };
    if (const ClassEntry* known = catalog.find(ns, className)) {
        ClassEntry entry = *known;
        entry.instances = fn;
        entry.enumerable = true;
        catalog.add(std::move(entry));
        return;
    }
    std::string props = body.is_object() && body.contains("properties") ? body["properties"].get<std::string>()
                                                                        : InferredProperties(instances);
    catalog.add({MakeClass(ns, className, props), true, fn, {}});
}

}  // namespace

// A namespace or class of the section that does not fit is left out (and said so).
void RegisterLiteralClasses(Catalog& catalog) {
    const json& section = winplat::CurrentMachine().section("wmi");
    for (const auto& [nsName, classes] : section.items()) {
        if (!classes.is_object()) {
            std::fprintf(stderr, "wbemplat: \"wmi\" section: %s left out: not an object\n", nsName.c_str());
            continue;
        }
        std::string ns = catalog.namespaceOf(nsName).value_or(nsName);
        for (char& c : ns)
            if (c == '/') c = '\\';
        if (!catalog.namespaceOf(ns)) catalog.addNamespace(ns);
        for (const auto& [className, body] : classes.items()) {
            try {
                AddLiteralClass(catalog, ns, className, body);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "wbemplat: \"wmi\" section: %s left out: %s\n", className.c_str(), e.what());
            }
        }
    }
}

}  // namespace wbemsim::detail
