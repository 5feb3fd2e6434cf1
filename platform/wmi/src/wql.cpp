// WQL: SELECT * FROM class [WHERE property = value [AND ...]].
// A tokenizer reads the text; a quoted value is one token whatever it contains, so a value with
// quotes or backslashes can never change the query.
#include <cstdlib>

#include "internal.hpp"

namespace wbemsim::detail {

namespace {

enum class Tok { Word, String, Number, Star, Equals, End };

struct Token {
    Tok kind;
    std::string text;  // words and numbers as written, strings unescaped (UTF-8)
};

bool IsWordStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::optional<std::vector<Token>> Tokenize(std::u16string_view s) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        char16_t c = s[i];
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            ++i;
        } else if (c == u'*') {
            out.push_back({Tok::Star, "*"});
            ++i;
        } else if (c == u'=') {
            out.push_back({Tok::Equals, "="});
            ++i;
        } else if (c == u'"' || c == u'\'') {
            std::u16string value;
            size_t j = i + 1;
            bool closed = false;
            while (j < s.size()) {
                if (s[j] == u'\\' && j + 1 < s.size()) {
                    value += s[j + 1];
                    j += 2;
                } else if (s[j] == c) {
                    closed = true;
                    ++j;
                    break;
                } else {
                    value += s[j++];
                }
            }
            if (!closed) return std::nullopt;
            out.push_back({Tok::String, ToUtf8(value)});
            i = j;
        } else if (IsDigit(c) || (c == u'-' && i + 1 < s.size() && IsDigit(s[i + 1]))) {
            size_t j = i + 1;
            while (j < s.size() && (IsDigit(s[j]) || IsWordStart(s[j]))) ++j;
            out.push_back({Tok::Number, ToUtf8(s.substr(i, j - i))});
            i = j;
        } else if (IsWordStart(c)) {
            size_t j = i + 1;
            while (j < s.size() && (IsWordStart(s[j]) || IsDigit(s[j]))) ++j;
            out.push_back({Tok::Word, ToUtf8(s.substr(i, j - i))});
            i = j;
        } else {
            return std::nullopt;
        }
    }
    out.push_back({Tok::End, ""});
    return out;
}

bool IsKeyword(const Token& t, std::string_view word) { return t.kind == Tok::Word && IEquals(t.text, word); }

std::optional<json> Literal(const Token& t) {
    if (t.kind == Tok::String) return json(t.text);
    if (t.kind == Tok::Word && (IEquals(t.text, "TRUE") || IEquals(t.text, "FALSE"))) return json(IEquals(t.text, "TRUE"));
    if (t.kind == Tok::Number) {
        char* end = nullptr;
        bool negative = t.text[0] == '-';
        errno = 0;
        if (negative) {
            long long v = std::strtoll(t.text.c_str(), &end, 0);
            if (errno || *end) return std::nullopt;
            return json(static_cast<int64_t>(v));
        }
        unsigned long long v = std::strtoull(t.text.c_str(), &end, 0);
        if (errno || *end) return std::nullopt;
        return json(static_cast<uint64_t>(v));
    }
    return std::nullopt;
}

// Numeric value of a literal (a number, or a text that is one).
std::optional<int64_t> AsNumber(const json& v) {
    if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        char* end = nullptr;
        errno = 0;
        long long n = std::strtoll(s.c_str(), &end, 10);
        if (s.empty() || errno || *end) return std::nullopt;
        return n;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Query> ParseWql(std::u16string_view text) {
    std::optional<std::vector<Token>> tokens = Tokenize(text);
    if (!tokens) return std::nullopt;
    const std::vector<Token>& t = *tokens;
    size_t i = 0;
    if (!IsKeyword(t[i++], "SELECT") || t[i++].kind != Tok::Star || !IsKeyword(t[i++], "FROM")) return std::nullopt;
    if (t[i].kind != Tok::Word || IsKeyword(t[i], "WHERE")) return std::nullopt;
    Query q{t[i++].text, {}};
    if (t[i].kind == Tok::End) return q;
    if (!IsKeyword(t[i++], "WHERE")) return std::nullopt;
    for (;;) {
        if (t[i].kind != Tok::Word || IsKeyword(t[i], "AND")) return std::nullopt;
        std::string property = t[i++].text;
        if (t[i++].kind != Tok::Equals) return std::nullopt;
        std::optional<json> value = Literal(t[i++]);
        if (!value) return std::nullopt;
        q.where.push_back({std::move(property), std::move(*value)});
        if (t[i].kind == Tok::End) return q;
        if (!IsKeyword(t[i++], "AND")) return std::nullopt;
    }
}

bool Matches(const Object& object, const Query& query) {
    for (const Condition& c : query.where) {
        int index = object.def().find(c.property);
        if (index < 0) return false;
        const PropertyDef& p = object.def().properties[static_cast<size_t>(index)];
        json have = ValueToJson(p, object.value(static_cast<size_t>(index)));
        if (have.is_null() || have.is_array() || have.is_object()) return false;
        bool equal;
        if (have.is_string() && c.value.is_string()) {
            // text comparisons ignore case, as the service's do
            equal = IEquals(have.get<std::string>(), c.value.get<std::string>());
        } else {
            std::optional<int64_t> a = AsNumber(have), b = AsNumber(c.value);
            equal = a && b && *a == *b;
        }
        if (!equal) return false;
    }
    return true;
}

}  // namespace wbemsim::detail
