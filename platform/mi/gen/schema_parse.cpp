// Reads the MOF-like schema source:
//
//   [Description("A port")]
//   class Vn_Port {
//       [Key, Read] uint32 HostHandle;
//       [Read, ValueMap{"0", "1"}, Values{"Down", "Up"}] uint16 State;
//       [Read] string Names[];
//       uint32 Reset([In] uint16 Speed, [Out] string ResultMessage);
//   };
//
// Qualifier names are checked against the declaration table, so a misspelt qualifier is an
// error, not a silently different schema.
#include <cctype>
#include <set>

#include "schema_model.hpp"

namespace mischema {

namespace {

// All four Scope bits: 1 + 2 + 4 + 8 = 15. The emitter tests for the same number to write
// MI_FLAG_ANY, so a new scope bit changes both.
constexpr unsigned kAnyScope = 15;
constexpr unsigned kProp = static_cast<unsigned>(Scope::Property);
constexpr unsigned kParam = static_cast<unsigned>(Scope::Parameter);
constexpr unsigned kMethod = static_cast<unsigned>(Scope::Method);
constexpr unsigned kClass = static_cast<unsigned>(Scope::Class);

// Flavor texts are copied unchanged into the generated source, so they must stay valid C++
// expressions.
constexpr const char* kOverridable = "MI_FLAG_ENABLEOVERRIDE|MI_FLAG_TOSUBCLASS";
constexpr const char* kTranslatable = "MI_FLAG_ENABLEOVERRIDE|MI_FLAG_TOSUBCLASS|MI_FLAG_TRANSLATABLE";
constexpr const char* kFixed = "MI_FLAG_DISABLEOVERRIDE|MI_FLAG_TOSUBCLASS";

// Columns follow TypeInfo: source name, MI type constant, field name part, C type, MI_Value
// member. Source names are lower case because type() lowers what it read before looking it up.
const TypeInfo kTypes[] = {
    {"boolean", "MI_BOOLEAN", "Boolean", "MI_Boolean", "boolean"},
    {"uint8", "MI_UINT8", "Uint8", "MI_Uint8", "uint8"},
    {"sint8", "MI_SINT8", "Sint8", "MI_Sint8", "sint8"},
    {"uint16", "MI_UINT16", "Uint16", "MI_Uint16", "uint16"},
    {"sint16", "MI_SINT16", "Sint16", "MI_Sint16", "sint16"},
    {"uint32", "MI_UINT32", "Uint32", "MI_Uint32", "uint32"},
    {"sint32", "MI_SINT32", "Sint32", "MI_Sint32", "sint32"},
    {"uint64", "MI_UINT64", "Uint64", "MI_Uint64", "uint64"},
    {"sint64", "MI_SINT64", "Sint64", "MI_Sint64", "sint64"},
    {"real32", "MI_REAL32", "Real32", "MI_Real32", "real32"},
    {"real64", "MI_REAL64", "Real64", "MI_Real64", "real64"},
    {"char16", "MI_CHAR16", "Char16", "MI_Char16", "char16"},
    {"datetime", "MI_DATETIME", "Datetime", "MI_Datetime", "datetime"},
    {"string", "MI_STRING", "String", "const MI_Char*", "string"},
};

// Compares names without regard to ASCII case, as MOF does. It is used for qualifier names, true
// and false, and for finding duplicate classes, members and parameters.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A default token is End, which is what the lexer returns when the text is used up. For a string,
// text holds the decoded content without quotes.
struct Token {
    enum Kind { End, Ident, String, Number, Punct } kind = End;
    std::string text;
    int line = 0;
};

// Cuts the text into tokens on demand and counts lines for error messages. It keeps references to
// the text and the file name, which must outlive it.
class Lexer {
public:
    Lexer(const std::string& text, const std::string& file) : s_(text), file_(file) {}

    Token next() {
        skipSpace();
        Token t;
        // Taken after the white space is skipped, so it is the line where the token itself starts.
        t.line = line_;
        // The position does not move at the end of the text, so further calls keep returning End.
        if (pos_ >= s_.size()) return t;
        char c = s_[pos_];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            t.kind = Token::Ident;
            while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
                t.text += s_[pos_++];
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
            // Letters and digits are both taken after the first character, so -12 and 0x1F each
            // come out as one token.
            t.kind = Token::Number;
            t.text += s_[pos_++];
            while (pos_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[pos_]))) t.text += s_[pos_++];
        } else if (c == '"') {
            t.kind = Token::String;
            t.text = readString();
        } else if (std::string("[](){},;:=").find(c) != std::string::npos) {
            // Punctuation is always a single character; no operator of the source format is
            // longer.
            t.kind = Token::Punct;
            t.text = std::string(1, c);
            ++pos_;
        } else {
            throw SourceError(file_, line_, std::string("unexpected character '") + c + "'");
        }
        return t;
    }

private:
    // Skips blanks and both comment forms. Every newline consumed here has to be counted, or later
    // errors would name the wrong line.
    void skipSpace() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (s_.compare(pos_, 2, "//") == 0) {
                while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
            } else if (s_.compare(pos_, 2, "/*") == 0) {
                size_t end = s_.find("*/", pos_ + 2);
                if (end == std::string::npos) throw SourceError(file_, line_, "unterminated comment");
                // The line counter moves only after the end was found, so an unterminated comment
                // is reported at the line where it begins.
                for (size_t i = pos_; i < end; ++i) line_ += s_[i] == '\n';
                pos_ = end + 2;
            } else {
                break;
            }
        }
    }

    // Called with the position on the opening quote; returns with it just behind the closing one.
    // Bytes outside ASCII pass through unchanged and are decoded only when the literal is emitted.
    std::string readString() {
        std::string out;
        ++pos_;
        for (;;) {
            // A string may not run over a line end, which is why this method never has to count
            // lines. Longer texts are written as adjacent literals.
            if (pos_ >= s_.size() || s_[pos_] == '\n') throw SourceError(file_, line_, "unterminated string");
            char c = s_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) throw SourceError(file_, line_, "unterminated string");
            char e = s_[pos_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '\'': out += '\''; break;
                // An unknown escape is an error and not passed through, so a mistyped one cannot
                // end up in the schema text.
                default: throw SourceError(file_, line_, std::string("unknown escape \\") + e);
            }
        }
    }

    const std::string& s_;
    const std::string& file_;
    size_t pos_ = 0;
    int line_ = 1;
};

// Recursive descent with one token of lookahead: tok_ is the next token not yet consumed, and each
// method leaves it on the first token behind what it read. The first error throws, so there is no
// partial result.
class Parser {
public:
    // Loads the first token, as all parse methods expect tok_ to be set.
    Parser(const std::string& text, const std::string& file) : lex_(text, file), file_(file) { advance(); }

    Schema parse() {
        Schema schema;
        std::set<std::string> names;
        while (tok_.kind != Token::End) {
            Class c = parseClass();
            // Classes whose names differ only in case count as the same one, because names in a
            // schema are compared without case.
            for (const auto& other : schema.classes)
                if (SameText(other.name, c.name)) fail(c.line, "class " + c.name + " declared twice");
            schema.classes.push_back(std::move(c));
        }
        // An empty or comment-only source is an error, so the emitter can rely on at least one
        // class.
        if (schema.classes.empty()) fail(tok_.line, "no class declared");
        return schema;
    }

private:
    // Marked noreturn because callers go on as if the check held, such as using decl right after
    // the test for null.
    [[noreturn]] void fail(int line, const std::string& what) { throw SourceError(file_, line, what); }
    void advance() { tok_ = lex_.next(); }
    // The kind is tested too, because a string literal "]" has the same text as the bracket.
    bool isPunct(const char* p) const { return tok_.kind == Token::Punct && tok_.text == p; }
    void expect(const char* p) {
        if (!isPunct(p)) fail(tok_.line, std::string("expected '") + p + "'" + found());
        advance();
    }
    std::string found() const {
        if (tok_.kind == Token::End) return ", found end of file";
        return ", found '" + tok_.text + "'";
    }
    // Moves past the identifier, so a caller that wants its line for a message has to read
    // tok_.line beforehand.
    std::string ident(const char* what) {
        if (tok_.kind != Token::Ident) fail(tok_.line, std::string("expected ") + what + found());
        std::string s = tok_.text;
        advance();
        return s;
    }

    // "a" "b" -> "ab", as MOF joins adjacent literals.
    std::string strings() {
        if (tok_.kind != Token::String) fail(tok_.line, "expected a string" + found());
        std::string s;
        while (tok_.kind == Token::String) {
            s += tok_.text;
            advance();
        }
        return s;
    }

    // Reads an optional bracketed list; without "[" the result is empty and no token is consumed.
    // With the bracket at least one qualifier is needed, and a comma must be followed by another.
    std::vector<Qualifier> qualifiers(unsigned scope) {
        std::vector<Qualifier> out;
        if (!isPunct("[")) return out;
        advance();
        for (;;) {
            Qualifier q;
            q.line = tok_.line;
            std::string name = ident("a qualifier name");
            const QualifierDeclInfo* decl = nullptr;
            // The pointer into the table stays valid, because the table is a static vector that
            // never changes.
            for (const auto& d : QualifierDecls())
                if (SameText(d.name, name)) decl = &d;
            if (!decl) fail(q.line, "unknown qualifier " + name);
            // One common bit is enough. For members the caller passes all bits, so this test lets
            // every known qualifier through and scoped() checks again later.
            if (!(decl->scope & scope)) fail(q.line, "qualifier " + name + " is not allowed here");
            // Both sides use the table's spelling, so [Key, KEY] is found as a duplicate.
            for (const auto& other : out)
                if (other.name == decl->name) fail(q.line, "qualifier " + name + " given twice");
            // From here on the source's spelling is gone: "key" is stored as "Key", which the
            // exact comparisons in has(), scoped() and FlavorOf() depend on.
            q.name = decl->name;
            q.value.kind = decl->kind;
            parseValue(q, *decl);
            out.push_back(std::move(q));
            if (isPunct("]")) break;
            expect(",");
        }
        advance();
        return out;
    }

    // The declared kind decides which syntax is accepted, not the form found in the source: a
    // string qualifier needs parentheses, an array takes braces or a single value in parentheses.
    void parseValue(Qualifier& q, const QualifierDeclInfo& decl) {
        switch (decl.kind) {
            case QualifierValue::Boolean:
                // Without parentheses the value keeps its default of true, so [Key] and
                // [Key(true)] mean the same.
                if (isPunct("(")) {
                    advance();
                    std::string v = ident("true or false");
                    if (SameText(v, "true")) q.value.boolean = true;
                    else if (SameText(v, "false")) q.value.boolean = false;
                    else fail(q.line, "qualifier " + q.name + " takes true or false");
                    expect(")");
                }
                return;
            case QualifierValue::String:
                expect("(");
                q.value.text = strings();
                expect(")");
                return;
            case QualifierValue::StringArray:
                if (isPunct("(")) {  // a single value
                    advance();
                    q.value.list.push_back(strings());
                    expect(")");
                    return;
                }
                expect("{");
                // "{}" is accepted and leaves the list empty; a comma before the closing brace is
                // not, as strings() then finds no literal.
                if (!isPunct("}")) {
                    for (;;) {
                        q.value.list.push_back(strings());
                        if (isPunct("}")) break;
                        expect(",");
                    }
                }
                advance();
                return;
        }
    }

    // Reads the scalar only; the array mark stands after the name and is added by arraySuffix.
    // Lowering the name makes UINT32 and uint32 the same type, and the lookup guarantees the
    // emitter a table entry.
    TypeRef type() {
        int line = tok_.line;
        TypeRef t;
        t.scalar = ident("a type");
        for (char& c : t.scalar) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!FindType(t.scalar)) fail(line, "unknown type " + t.scalar);
        return t;
    }

    // Only empty brackets are accepted. "Names[4]" fails with a message that "]" was expected,
    // since arrays have no fixed size here.
    void arraySuffix(TypeRef& t) {
        if (!isPunct("[")) return;
        advance();
        expect("]");
        t.array = true;
    }

    Class parseClass() {
        Class c;
        c.qualifiers = qualifiers(kClass);
        c.line = tok_.line;
        std::string kw = ident("'class'");
        // The keyword is matched exactly, so "Class" is refused, unlike qualifier and type names,
        // whose case does not matter.
        if (kw != "class") fail(c.line, "expected 'class', found '" + kw + "'");
        c.name = ident("a class name");
        // Tested separately to give a clear message; otherwise the colon would only be reported as
        // a missing "{".
        if (isPunct(":")) fail(tok_.line, "base classes are not supported");
        expect("{");
        while (!isPunct("}")) member(c);
        advance();
        expect(";");
        // The emitter writes the properties as an array and counts its elements, so it needs at
        // least one.
        if (c.properties.empty()) fail(c.line, "class " + c.name + " has no property");
        return c;
    }

    void member(Class& c) {
        // Qualifiers first; whether they belong to a property or a method shows after the name.
        int line = tok_.line;
        // All scopes are allowed for now, and scoped() narrows them once the next token shows
        // which kind of member it is.
        std::vector<Qualifier> quals = qualifiers(kAnyScope);
        TypeRef t = type();
        std::string name = ident("a member name");
        // Properties and methods share one set of names, so the check comes before the two cases
        // split, and before the new member is stored.
        checkUnique(c, name, line);
        if (isPunct("(")) {
            Method m;
            m.line = line;
            m.qualifiers = scoped(std::move(quals), kMethod);
            m.returnType = t;
            m.name = name;
            // The emitter writes MI_UINT32 as the return type of every method declaration, so
            // another type here would contradict the generated table.
            if (t.scalar != "uint32") fail(line, "method " + name + " must return uint32");
            advance();
            if (!isPunct(")")) {
                for (;;) {
                    Parameter p;
                    p.line = tok_.line;
                    p.qualifiers = qualifiers(kParam);
                    p.type = type();
                    p.name = ident("a parameter name");
                    arraySuffix(p.type);
                    // The emitter puts a field of this name in front of the parameters, so a
                    // second one would appear twice in the generated struct.
                    if (p.name == "MIReturn") fail(p.line, "MIReturn is the return value's name");
                    for (const auto& other : m.parameters)
                        if (SameText(other.name, p.name)) fail(p.line, "parameter " + p.name + " given twice");
                    // Goes by the value and not by mere presence: [In(false)] alone is refused,
                    // while a parameter may be both In and Out.
                    if (!p.has("In") && !p.has("Out")) fail(p.line, "parameter " + p.name + " is neither In nor Out");
                    m.parameters.push_back(std::move(p));
                    if (isPunct(")")) break;
                    expect(",");
                }
            }
            advance();
            expect(";");
            c.methods.push_back(std::move(m));
            return;
        }
        Property p;
        p.line = line;
        p.qualifiers = scoped(std::move(quals), kProp);
        p.type = t;
        p.name = name;
        arraySuffix(p.type);
        expect(";");
        // Can be tested only now, because the array mark follows the name while the qualifier
        // precedes it.
        if (p.has("Key") && p.type.array) fail(line, "key " + name + " cannot be an array");
        c.properties.push_back(std::move(p));
    }

    // Second scope check, for members. [Key] in front of a method passes the first check with all
    // bits allowed, but Key has only the property bit (2), which does not meet the method bit (4),
    // so it fails here at the qualifier's own line.
    std::vector<Qualifier> scoped(std::vector<Qualifier> quals, unsigned scope) {
        for (const auto& q : quals)
            for (const auto& d : QualifierDecls())
                if (q.name == d.name && !(d.scope & scope)) fail(q.line, "qualifier " + q.name + " is not allowed here");
        return quals;
    }

    // Has to run before the member is added to the class, or it would find itself.
    void checkUnique(const Class& c, const std::string& name, int line) {
        for (const auto& p : c.properties)
            if (SameText(p.name, name)) fail(line, "member " + name + " declared twice");
        for (const auto& m : c.methods)
            if (SameText(m.name, name)) fail(line, "member " + name + " declared twice");
    }

    // The lexer keeps its position between calls, so a parser reads its text once.
    Lexer lex_;
    const std::string& file_;
    Token tok_;
};

}  // namespace

// A boolean qualifier set to false counts as absent; one of another kind counts as present
// whatever its value. The name has to be given in the table's spelling.
bool Property::has(const char* qualifier) const {
    for (const auto& q : qualifiers)
        if (q.name == qualifier) return q.value.kind != QualifierValue::Boolean || q.value.boolean;
    return false;
}

// The one list behind the parser's checks, the flavor lookup and the declarations in schema.cpp.
// Adding an entry permits the qualifier in sources and also adds it to each generated schema.
const std::vector<QualifierDeclInfo>& QualifierDecls() {
    using K = QualifierValue;
    // Built on the first call and kept for the whole run, so references and pointers to entries
    // stay valid. The entries are in name order, and schema.cpp takes over that order as it is.
    static const std::vector<QualifierDeclInfo> decls = {
        {"Abstract", K::Boolean, kClass, "MI_FLAG_RESTRICTED|MI_FLAG_DISABLEOVERRIDE"},
        {"ArrayType", K::String, kProp | kParam, kFixed},
        {"Association", K::Boolean, kClass, kFixed},
        {"Deprecated", K::StringArray, kAnyScope, kOverridable},
        {"Description", K::String, kAnyScope, kTranslatable},
        {"DisplayName", K::String, kAnyScope, kTranslatable},
        {"Experimental", K::Boolean, kAnyScope, "MI_FLAG_RESTRICTED|MI_FLAG_ENABLEOVERRIDE"},
        {"In", K::Boolean, kParam, kFixed},
        {"Key", K::Boolean, kProp, kFixed},
        {"MappingStrings", K::StringArray, kAnyScope, kOverridable},
        {"ModelCorrespondence", K::StringArray, kAnyScope, kOverridable},
        {"Out", K::Boolean, kParam, kFixed},
        {"Read", K::Boolean, kProp, kOverridable},
        {"Required", K::Boolean, kProp | kParam, kFixed},
        {"Static", K::Boolean, kProp | kMethod, kFixed},
        {"Units", K::String, kProp | kParam | kMethod, kTranslatable},
        {"ValueMap", K::StringArray, kProp | kParam | kMethod, kOverridable},
        {"Values", K::StringArray, kProp | kParam | kMethod, kTranslatable},
        {"Version", K::String, kClass, "MI_FLAG_RESTRICTED|MI_FLAG_ENABLEOVERRIDE|MI_FLAG_TRANSLATABLE"},
        {"Write", K::Boolean, kProp, kOverridable},
    };
    return decls;
}

// Matches the lower-case name exactly and returns null for an unknown one. The parser tests for
// null; the emitter does not, so a TypeRef built by hand must use a name from the table.
const TypeInfo* FindType(const std::string& source) {
    for (const auto& t : kTypes)
        if (source == t.source) return &t;
    return nullptr;
}

// The parser refers to both arguments only during this call; the returned schema owns its strings.
Schema ParseSchema(const std::string& text, const std::string& fileName) {
    return Parser(text, fileName).parse();
}

}  // namespace mischema
