// The one walk over a table of fields (winplat/schema.hpp).
#include "winplat/schema.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace winplat::schema {
namespace {

enum class Step : uint8_t { Key, Each, Members };

struct Segment {
    Step step;
    std::string key;
};

std::vector<Segment> Split(std::string_view path) {
    std::vector<Segment> out;
    size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '.') {
            ++i;
        } else if (path.compare(i, 2, "[]") == 0) {
            out.push_back({Step::Each, {}});
            i += 2;
        } else if (path[i] == '*') {
            out.push_back({Step::Members, {}});
            ++i;
        } else {
            size_t end = path.find_first_of(".[*", i);
            if (end == std::string_view::npos) end = path.size();
            out.push_back({Step::Key, std::string(path.substr(i, end - i))});
            i = end;
        }
    }
    return out;
}

bool PlainKey(const std::string& key) {
    if (key.empty() || std::isdigit(static_cast<unsigned char>(key[0]))) return false;
    for (char c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

std::string Join(const std::string& path, const std::string& key) {
    if (PlainKey(key)) return path.empty() ? key : path + "." + key;
    return path + "[" + json(key).dump() + "]";
}

std::string Shown(const json& value) {
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    if (text.size() > 48) text = text.substr(0, 45) + "...";
    return text;
}

std::map<std::string, Check, std::less<>>& Kinds() {
    static std::map<std::string, Check, std::less<>> kinds;
    return kinds;
}
std::mutex gKindsMutex;

std::optional<uint64_t> ParseText(const std::string& s) {
    if (s.empty() || s[0] == '-' || s[0] == '+' || std::isspace(static_cast<unsigned char>(s[0]))) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno != 0 || end == s.c_str() || *end != '\0') return std::nullopt;
    return v;
}

bool IsWwn(const json& v) {
    if (!v.is_string()) return false;
    const std::string& s = v.get_ref<const std::string&>();
    std::string digits;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == ':' && (i % 3) == 2 && s.size() == 23) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        digits += c;
    }
    return digits.size() == 16;
}

std::string Range(const Field& f) {
    bool lo = f.min != std::numeric_limits<int64_t>::min(), hi = f.max != std::numeric_limits<uint64_t>::max();
    if (lo && hi) return " from " + std::to_string(f.min) + " to " + std::to_string(f.max);
    if (lo) return " of at least " + std::to_string(f.min);
    if (hi) return " of at most " + std::to_string(f.max);
    return "";
}

std::string Count(const Field& f, const char* what) {
    bool lo = f.min > 0, hi = f.max != std::numeric_limits<uint64_t>::max();
    if (lo && hi) return std::string(" with ") + std::to_string(f.min) + " to " + std::to_string(f.max) + " " + what;
    if (lo) return std::string(" with at least ") + std::to_string(f.min) + " " + what;
    if (hi) return std::string(" with at most ") + std::to_string(f.max) + " " + what;
    return "";
}

std::string ChoiceList(const Field& f) {
    std::string s;
    for (size_t i = 0; i < f.choices.size(); ++i) s += (i ? ", " : "") + std::string(f.choices[i]);
    return s;
}

std::string Expected(const Field& f) {
    switch (f.type) {
        case Type::Any: return "a value";
        case Type::Object: return "an object" + Count(f, "members");
        case Type::Array: return "an array" + Count(f, "elements");
        case Type::String: return "a text" + Count(f, "characters");
        case Type::Bool: return "true or false";
        case Type::Number: return "a finite number" + Range(f);
        case Type::Integer: return "an integer" + Range(f);
        case Type::Wwn: return "a world-wide name such as \"21:00:00:24:ff:00:00:01\"";
        case Type::Scalar: return "a text, a number or true/false";
        case Type::Choice: return "one of " + ChoiceList(f);
        case Type::IntOrChoice: return "an integer" + Range(f) + " or one of " + ChoiceList(f);
    }
    return "a value";
}

bool InCount(const Field& f, size_t n) {
    return static_cast<int64_t>(n) >= std::max<int64_t>(f.min, 0) && n <= f.max;
}

bool IntegerFits(const Field& f, const json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>() <= f.max && (f.min <= 0 || v.get<uint64_t>() >= uint64_t(f.min));
    if (v.is_number_integer()) {
        int64_t x = v.get<int64_t>();
        return x >= f.min && (x < 0 || static_cast<uint64_t>(x) <= f.max);
    }
    if (v.is_string()) {
        auto x = ParseText(v.get_ref<const std::string&>());
        return x && *x <= f.max && (f.min <= 0 || *x >= uint64_t(f.min));
    }
    return false;
}

bool IsChoice(const Field& f, const json& v) {
    if (!v.is_string()) return false;
    for (auto c : f.choices)
        if (v.get_ref<const std::string&>() == c) return true;
    return false;
}

bool TypeFits(const Field& f, const json& v) {
    switch (f.type) {
        case Type::Any: return true;
        case Type::Object: return v.is_object() && InCount(f, v.size());
        case Type::Array: return v.is_array() && InCount(f, v.size());
        case Type::String: return v.is_string() && InCount(f, v.get_ref<const std::string&>().size());
        case Type::Bool: return v.is_boolean();
        case Type::Number:
            return v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() >= double(f.min) &&
                   v.get<double>() <= double(f.max);
        case Type::Integer: return IntegerFits(f, v);
        case Type::Wwn: return IsWwn(v);
        case Type::Scalar: return v.is_string() || v.is_number() || v.is_boolean();
        case Type::Choice: return IsChoice(f, v);
        case Type::IntOrChoice: return IsChoice(f, v) || IntegerFits(f, v);
    }
    return false;
}

std::string Problem(const json& doc, std::span<const Field> table, const std::string& prefix);

// The problem of one value at its path, or empty.
std::string CheckValue(const Field& f, const json* v, const std::string& path) {
    std::string where = path.empty() ? "(top level)" : path;
    if (!v) return f.required ? where + ": missing (expected " + Expected(f) + ")" : std::string();
    if (f.nullable && v->is_null()) return {};
    if (!TypeFits(f, *v)) return where + ": expected " + Expected(f) + ", got " + Shown(*v);
    if (!f.kind.empty()) {
        Check check = nullptr;
        {
            std::lock_guard lock(gKindsMutex);
            if (auto it = Kinds().find(f.kind); it != Kinds().end()) check = it->second;
        }
        if (check)
            if (std::string want = check(*v); !want.empty()) return where + ": expected " + want + ", got " + Shown(*v);
    }
    if (f.check)
        if (std::string want = f.check(*v); !want.empty()) return where + ": expected " + want + ", got " + Shown(*v);
    if (f.sub) {
        if (v->is_array()) {
            for (size_t i = 0; i < v->size(); ++i)
                if (auto p = Problem((*v)[i], f.sub(), path + "[" + std::to_string(i) + "]"); !p.empty()) return p;
        } else if (auto p = Problem(*v, f.sub(), path); !p.empty()) {
            return p;
        }
    }
    return {};
}

// Visits the values a path names; stops at the first problem.
std::string Walk(const json& node, const std::vector<Segment>& segs, size_t at, const std::string& path,
                 const Field& f) {
    if (at == segs.size()) return CheckValue(f, &node, path);
    const Segment& s = segs[at];
    switch (s.step) {
        case Step::Key: {
            if (!node.is_object()) return {};
            auto it = node.find(s.key);
            if (it == node.end()) return at + 1 == segs.size() ? CheckValue(f, nullptr, Join(path, s.key)) : std::string();
            return Walk(*it, segs, at + 1, Join(path, s.key), f);
        }
        case Step::Each:
            if (!node.is_array()) return {};
            for (size_t i = 0; i < node.size(); ++i)
                if (auto p = Walk(node[i], segs, at + 1, path + "[" + std::to_string(i) + "]", f); !p.empty()) return p;
            return {};
        case Step::Members:
            if (!node.is_object()) return {};
            for (auto it = node.begin(); it != node.end(); ++it)
                if (auto p = Walk(*it, segs, at + 1, Join(path, it.key()), f); !p.empty()) return p;
            return {};
    }
    return {};
}

std::string Problem(const json& doc, std::span<const Field> table, const std::string& prefix) {
    for (const Field& f : table)
        if (auto p = Walk(doc, Split(f.path), 0, prefix, f); !p.empty()) return p;
    return {};
}

// The keys a table names at each place of its documents. A place whose table names keys and no
// "*" takes only those; a place it names nothing below is the business of whoever reads it.
struct Shape {
    std::map<std::string, std::unique_ptr<Shape>, std::less<>> keys;
    std::unique_ptr<Shape> each, members;
};

Shape* Child(std::unique_ptr<Shape>& slot) {
    if (!slot) slot = std::make_unique<Shape>();
    return slot.get();
}

void AddTable(Shape& root, std::span<const Field> table) {
    for (const Field& f : table) {
        Shape* node = &root;
        for (const Segment& s : Split(f.path)) {
            switch (s.step) {
                case Step::Key: node = Child(node->keys[s.key]); break;
                case Step::Each: node = Child(node->each); break;
                case Step::Members: node = Child(node->members); break;
            }
        }
        // A table of its own meets the value itself, or each element of an array value.
        if (f.sub) {
            AddTable(*node, f.sub());
            AddTable(*Child(node->each), f.sub());
        }
    }
}

const Shape& ShapeOf(std::span<const Field> table) {
    static std::mutex mutex;
    static std::map<const Field*, std::unique_ptr<Shape>> shapes;
    std::lock_guard lock(mutex);
    std::unique_ptr<Shape>& shape = shapes[table.data()];
    if (!shape) {
        shape = std::make_unique<Shape>();
        AddTable(*shape, table);
    }
    return *shape;
}

std::string UnknownKey(const json& v, const Shape& shape, const std::string& path) {
    if (v.is_array() && shape.each) {
        for (size_t i = 0; i < v.size(); ++i)
            if (auto p = UnknownKey(v[i], *shape.each, path + "[" + std::to_string(i) + "]"); !p.empty()) return p;
        return {};
    }
    if (!v.is_object()) return {};
    const bool closed = !shape.keys.empty() && !shape.members;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const Shape* below = shape.members.get();
        if (auto k = shape.keys.find(it.key()); k != shape.keys.end()) below = k->second.get();
        else if (closed) {
            std::string allowed;
            for (const auto& [name, unused] : shape.keys) allowed += (allowed.empty() ? "" : ", ") + name;
            return (path.empty() ? "(top level)" : path) + ": unknown key " + Shown(json(it.key())) +
                   "; allowed: " + allowed;
        }
        if (below)
            if (auto p = UnknownKey(*it, *below, Join(path, it.key())); !p.empty()) return p;
    }
    return {};
}

}  // namespace

std::string FirstProblem(const json& doc, std::span<const Field> table, Keys keys) {
    if (std::string p = Problem(doc, table, ""); !p.empty()) return p;
    return keys == Keys::OnlyNamed ? UnknownKey(doc, ShapeOf(table), "") : std::string();
}

void Validate(const json& doc, std::span<const Field> table, const std::string& file, Keys keys) {
    if (std::string p = FirstProblem(doc, table, keys); !p.empty()) throw MachineFileError(file + ": " + p);
}

void RegisterKind(std::string_view kind, Check check) {
    std::lock_guard lock(gKindsMutex);
    Kinds()[std::string(kind)] = check;
}

}  // namespace winplat::schema
