// WQL texts as callers hand them to the query service. A parsed query, written out again in
// the plain form, must read back as the same query.
//
// Input: text, one character per byte; after a 0xFF 0xFE mark, UTF-16LE.
#include <cstdlib>
#include <string>

#include "internal.hpp"

namespace {

using wbemsim::detail::Query;

std::u16string Decode(const uint8_t* data, size_t size)
{
    std::u16string text;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        for (size_t i = 2; i + 1 < size; i += 2)
            text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    } else {
        text.assign(data, data + size);
    }
    return text;
}

std::string Literal(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? "TRUE" : "FALSE";
    if (!value.is_string())
        return value.dump();
    std::string quoted = "\"";
    for (char c : value.get_ref<const std::string&>()) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string Written(const Query& q)
{
    std::string text = "SELECT * FROM " + q.className;
    for (size_t i = 0; i < q.where.size(); ++i)
        text += (i == 0 ? " WHERE " : " AND ") + q.where[i].property + " = " + Literal(q.where[i].value);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Query> query = wbemsim::detail::ParseWql(Decode(data, size));
    if (!query)
        return 0;
    if (query->className.empty())
        std::abort();
    const std::optional<Query> again = wbemsim::detail::ParseWql(wbemsim::detail::ToUtf16(Written(*query)));
    if (!again || again->className != query->className || again->where.size() != query->where.size())
        std::abort();
    for (size_t i = 0; i < query->where.size(); ++i)
        if (again->where[i].property != query->where[i].property || again->where[i].value != query->where[i].value)
            std::abort();
    return 0;
}
