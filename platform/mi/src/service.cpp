// The namespace's providers by registration, and the value helpers the client shares.
#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "fields.hpp"
#include "mi/host.hpp"
#include "winplat/machine.hpp"

namespace mihost {

Service::Service(std::string nameSpace, Entry entry) : nameSpace_(std::move(nameSpace)), entry_(entry) {}

Service::~Service() { shutdown(); }

std::string ServiceLogPath() {
    const winplat::fs::path logs = winplat::CurrentMachine().systemDir() / "wbem" / "Logs";
    std::error_code ec;
    winplat::fs::create_directories(logs, ec);
    return (logs / "service.log").string();
}

Provider* Service::open(const mireg::ProviderRecord& record, std::string* error) {
    std::lock_guard lock(mutex_);
    for (auto& [id, p] : opened_)
        if (id == record.classId) return p.get();
    auto p = Provider::Open(record.library, entry_, record.classId, error);
    if (!p) return nullptr;
    opened_.emplace_back(record.classId, std::move(p));
    return opened_.back().second.get();
}

Provider* Service::providerOf(const std::string& className, std::string* error) {
    auto record = mireg::ProviderOfClass(nameSpace_, className);
    if (!record) {
        if (error) *error = "no provider of class " + className + " in " + nameSpace_;
        return nullptr;
    }
    return open(*record, error);
}

std::vector<std::pair<const MI_ClassDecl*, Provider*>> Service::classes(std::vector<std::string>* errors) {
    std::vector<std::pair<const MI_ClassDecl*, Provider*>> out;
    for (const auto& record : mireg::Providers(nameSpace_)) {
        std::string why;
        Provider* p = open(record, &why);
        if (!p) {
            if (errors) errors->push_back(why);
            continue;
        }
        for (const MI_ClassDecl* c : p->classes()) out.emplace_back(c, p);
    }
    return out;
}

void Service::shutdown() {
    std::lock_guard lock(mutex_);
    for (auto& [id, p] : opened_) p->shutdown();
}

// --- helpers ------------------------------------------------------------------------------------

const char* TypeName(MI_Type type) {
    static const char* const names[] = {
        "boolean",   "uint8",   "sint8",   "uint16",   "sint16",   "uint32",     "sint32",     "uint64",
        "sint64",    "real32",  "real64",  "char16",   "datetime", "string",     "reference",  "instance",
        "boolean[]", "uint8[]", "sint8[]", "uint16[]", "sint16[]", "uint32[]",   "sint32[]",   "uint64[]",
        "sint64[]",  "real32[]", "real64[]", "char16[]", "datetime[]", "string[]", "reference[]", "instance[]"};
    return static_cast<unsigned>(type) < 32 ? names[type] : "unknown";
}

const char* ResultName(MI_Result result) {
    switch (result) {
        case MI_RESULT_OK: return "MI_RESULT_OK";
        case MI_RESULT_FAILED: return "MI_RESULT_FAILED";
        case MI_RESULT_ACCESS_DENIED: return "MI_RESULT_ACCESS_DENIED";
        case MI_RESULT_INVALID_NAMESPACE: return "MI_RESULT_INVALID_NAMESPACE";
        case MI_RESULT_INVALID_PARAMETER: return "MI_RESULT_INVALID_PARAMETER";
        case MI_RESULT_INVALID_CLASS: return "MI_RESULT_INVALID_CLASS";
        case MI_RESULT_NOT_FOUND: return "MI_RESULT_NOT_FOUND";
        case MI_RESULT_NOT_SUPPORTED: return "MI_RESULT_NOT_SUPPORTED";
        case MI_RESULT_CLASS_HAS_CHILDREN: return "MI_RESULT_CLASS_HAS_CHILDREN";
        case MI_RESULT_CLASS_HAS_INSTANCES: return "MI_RESULT_CLASS_HAS_INSTANCES";
        case MI_RESULT_INVALID_SUPERCLASS: return "MI_RESULT_INVALID_SUPERCLASS";
        case MI_RESULT_ALREADY_EXISTS: return "MI_RESULT_ALREADY_EXISTS";
        case MI_RESULT_NO_SUCH_PROPERTY: return "MI_RESULT_NO_SUCH_PROPERTY";
        case MI_RESULT_TYPE_MISMATCH: return "MI_RESULT_TYPE_MISMATCH";
        case MI_RESULT_QUERY_LANGUAGE_NOT_SUPPORTED: return "MI_RESULT_QUERY_LANGUAGE_NOT_SUPPORTED";
        case MI_RESULT_INVALID_QUERY: return "MI_RESULT_INVALID_QUERY";
        case MI_RESULT_METHOD_NOT_AVAILABLE: return "MI_RESULT_METHOD_NOT_AVAILABLE";
        case MI_RESULT_METHOD_NOT_FOUND: return "MI_RESULT_METHOD_NOT_FOUND";
        case MI_RESULT_NAMESPACE_NOT_EMPTY: return "MI_RESULT_NAMESPACE_NOT_EMPTY";
        case MI_RESULT_INVALID_ENUMERATION_CONTEXT: return "MI_RESULT_INVALID_ENUMERATION_CONTEXT";
        case MI_RESULT_INVALID_OPERATION_TIMEOUT: return "MI_RESULT_INVALID_OPERATION_TIMEOUT";
        case MI_RESULT_PULL_HAS_BEEN_ABANDONED: return "MI_RESULT_PULL_HAS_BEEN_ABANDONED";
        case MI_RESULT_PULL_CANNOT_BE_ABANDONED: return "MI_RESULT_PULL_CANNOT_BE_ABANDONED";
        case MI_RESULT_FILTERED_ENUMERATION_NOT_SUPPORTED: return "MI_RESULT_FILTERED_ENUMERATION_NOT_SUPPORTED";
        case MI_RESULT_CONTINUATION_ON_ERROR_NOT_SUPPORTED: return "MI_RESULT_CONTINUATION_ON_ERROR_NOT_SUPPORTED";
        case MI_RESULT_SERVER_LIMITS_EXCEEDED: return "MI_RESULT_SERVER_LIMITS_EXCEEDED";
        case MI_RESULT_SERVER_IS_SHUTTING_DOWN: return "MI_RESULT_SERVER_IS_SHUTTING_DOWN";
    }
    return "MI_RESULT_UNKNOWN";
}

const char* ContextOpName(ContextOp op) {
    static const char* const names[] = {"PostResult",   "PostInstance", "ConstructInstance", "ConstructParameters",
                                        "RefuseUnload", "WriteMessage", "PostError",         "SetElementAt"};
    return names[static_cast<size_t>(op)];
}

std::optional<ContextOp> ParseContextOp(std::string_view name) {
    for (int i = 0; i <= static_cast<int>(ContextOp::SetElementAt); ++i)
        if (winplat::EqualsIgnoreCase(ContextOpName(static_cast<ContextOp>(i)), name)) return static_cast<ContextOp>(i);
    return std::nullopt;
}

std::string ToUtf8(const MI_Char* text) { return text ? winplat::Utf16ToUtf8(text) : std::string(); }

namespace {

std::optional<Scalar> ParseScalar(MI_Type scalar, std::string_view text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Scalar> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (scalar == MI_STRING) return winplat::Utf8ToUtf16(text);
    if (scalar == MI_BOOLEAN) {
        if (winplat::EqualsIgnoreCase(text, "true") || text == "1") return true;
        if (winplat::EqualsIgnoreCase(text, "false") || text == "0") return false;
        return fail("'" + std::string(text) + "' is not a boolean");
    }
    if (scalar == MI_REAL32 || scalar == MI_REAL64) {
        std::string s(text);
        char* end = nullptr;
        double d = std::strtod(s.c_str(), &end);
        if (s.empty() || *end) return fail("'" + s + "' is not a number");
        return d;
    }
    if (scalar == MI_DATETIME || scalar == MI_REFERENCE || scalar == MI_INSTANCE)
        return fail(std::string(TypeName(scalar)) + " values are not supported");
    // Integers: decimal or 0x-hex, checked against the type's range.
    static const struct { MI_Type t; bool sign; int bits; } ranges[] = {
        {MI_UINT8, false, 8},  {MI_SINT8, true, 8},   {MI_UINT16, false, 16}, {MI_SINT16, true, 16},
        {MI_UINT32, false, 32}, {MI_SINT32, true, 32}, {MI_UINT64, false, 64}, {MI_SINT64, true, 64},
        {MI_CHAR16, false, 16}};
    for (const auto& r : ranges) {
        if (r.t != scalar) continue;
        std::string_view s = text;
        bool negative = !s.empty() && s[0] == '-';
        if (negative) s.remove_prefix(1);
        int base = 10;
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2), base = 16;
        uint64_t magnitude = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
        if (s.empty() || ec != std::errc() || end != s.data() + s.size())
            return fail("'" + std::string(text) + "' is not a " + TypeName(scalar));
        if (!r.sign) {
            if (negative || (r.bits < 64 && magnitude >> r.bits)) return fail("'" + std::string(text) + "' is out of range for " + TypeName(scalar));
            return magnitude;
        }
        uint64_t limit = uint64_t{1} << (r.bits - 1);
        if (magnitude > (negative ? limit : limit - 1))
            return fail("'" + std::string(text) + "' is out of range for " + TypeName(scalar));
        return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    }
    return fail("unsupported type");
}

}  // namespace

std::optional<Value> ParseValue(MI_Type type, std::string_view text, std::string* error) {
    Value v;
    v.type = type;
    v.exists = true;
    MI_Type scalar = detail::ScalarOf(type);
    if (!detail::IsArray(type)) {
        auto s = ParseScalar(scalar, text, error);
        if (!s) return std::nullopt;
        v.scalar = *s;
        return v;
    }
    std::vector<std::string> parts;
    if (!text.empty() && text.front() == '[') {
        auto j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded() || !j.is_array()) {
            if (error) *error = "not a JSON array";
            return std::nullopt;
        }
        for (const auto& e : j) parts.push_back(e.is_string() ? e.get<std::string>() : e.dump());
    } else if (!text.empty()) {
        size_t start = 0;
        for (;;) {
            size_t comma = text.find(',', start);
            parts.emplace_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    for (const auto& part : parts) {
        auto s = ParseScalar(scalar, part, error);
        if (!s) return std::nullopt;
        v.items.push_back(*s);
    }
    return v;
}

namespace {
std::string ScalarText(const Scalar& s) {
    if (auto b = std::get_if<bool>(&s)) return *b ? "true" : "false";
    if (auto u = std::get_if<uint64_t>(&s)) return std::to_string(*u);
    if (auto i = std::get_if<int64_t>(&s)) return std::to_string(*i);
    if (auto d = std::get_if<double>(&s)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        return buf;
    }
    return winplat::Utf16ToUtf8(std::get<std::u16string>(s));
}
}  // namespace

std::string ValueText(const Value& value) {
    if (!value.exists) return "";
    if (!detail::IsArray(value.type)) return ScalarText(value.scalar);
    std::string out;
    for (size_t i = 0; i < value.items.size(); ++i) out += (i ? "," : "") + ScalarText(value.items[i]);
    return out;
}

const MI_Qualifier* FindQualifier(const MI_Qualifier* const* qualifiers, MI_Uint32 count, std::string_view name) {
    for (MI_Uint32 i = 0; qualifiers && i < count; ++i)
        if (winplat::EqualsIgnoreCase(ToUtf8(qualifiers[i]->name), name)) return qualifiers[i];
    return nullptr;
}

}  // namespace mihost
