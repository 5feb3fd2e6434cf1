// Writes the C++ that a provider compiles: one header per class (records, accessors, handler
// prototypes), schema.h, and schema.cpp (declarations, function tables and the thunks that
// give each typed handler the table's generic shape without casting function pointers).
#include "schema_emit.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace mischema {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 0x7F can be.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// UTF-8 source text as a u"" literal; anything outside printable ASCII as a universal name.
std::string U16Literal(const std::string& text) {
    // Each pass of the loop decodes one code point and appends its escape. For the bytes C3 A9 the
    // lead gives 3, then (3 << 6) | 0x29 = 0xE9, which is written as \U000000E9.
    std::string out = "u\"";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp = c;
        size_t n = 1;
        // Lead bytes are tested from the largest down, because a four-byte lead such as 0xF0 would
        // also pass the 0xE0 and 0xC0 tests. The mask keeps the payload bits and n is the sequence
        // length.
        if (c >= 0xF0) cp = c & 0x07, n = 4;
        else if (c >= 0xE0) cp = c & 0x0F, n = 3;
        else if (c >= 0xC0) cp = c & 0x1F, n = 2;
        // The bound on i + k stops a sequence cut off by the end of the text from reading past it.
        for (size_t k = 1; k < n && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += n;
        // These two would otherwise end the literal or start an escape in the generated source.
        if (cp == '"' || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp == '?') {
            out += "\\?";  // no trigraphs
        } else if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp < 0xA0) {
            // A hex escape has no fixed length and would swallow hex digits that follow it.
            // Closing and reopening the literal prevents that: code 1 followed by 'A' becomes
            // \x01" u"A, which the compiler joins again.
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\x%02X\" u\"", static_cast<unsigned>(cp));
            out += buf;
        } else {
            // \U takes exactly eight digits, so the next character cannot run into it. Within a
            // u"" literal the compiler itself splits code points above 0xFFFF into surrogate
            // pairs.
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\U%08X", static_cast<unsigned>(cp));
            out += buf;
        }
    }
    return out + "\"";
}

// The MI code of a name: first and last character (lower case) and the length.
std::string Code(const std::string& name) {
    // The name must not be empty, since front() and back() need a character; the parser's
    // identifiers have at least one. "Speed" gives 's' = 0x73, 'd' = 0x64 and length 5, so
    // 0x73640005.
    unsigned first = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(name.front())));
    unsigned last = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(name.back())));
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%02X%02X%04X", first, last, static_cast<unsigned>(name.size()));
    return buf;
}

// The array form is the scalar's name with an A appended: uint16 gives MI_UINT16 and uint16[]
// gives MI_UINT16A. The scalar must be in the type table, because the lookup result is
// dereferenced untested.
std::string MiType(const TypeRef& t) {
    std::string s = FindType(t.scalar)->miType;
    return t.array ? s + "A" : s;
}

// Arrays and strings take the Const field types, other scalars the plain ones: uint32[] gives
// MI_ConstUint32AField, string[] MI_ConstStringAField, string MI_ConstStringField and uint32
// MI_Uint32Field.
std::string FieldType(const TypeRef& t) {
    const TypeInfo* info = FindType(t.scalar);
    if (t.array) return std::string("MI_Const") + info->field + "AField";
    if (t.scalar == "string") return "MI_ConstStringField";
    return std::string("MI_") + info->field + "Field";
}

// Gives the type flag for both qualifier declarations and qualifier values, so the two agree for
// one kind. A new kind needs a case here, or it would be emitted as a boolean by the final return.
const char* KindFlag(QualifierValue::Kind k) {
    switch (k) {
        case QualifierValue::Boolean: return "MI_BOOLEAN";
        case QualifierValue::String: return "MI_STRING";
        case QualifierValue::StringArray: return "MI_STRINGA";
    }
    return "MI_BOOLEAN";
}

// The comparison is exact, which works because the parser stores each qualifier under the table's
// spelling and not the source's. A name outside the table gets no flavor flags.
std::string FlavorOf(const std::string& qualifier) {
    for (const auto& d : QualifierDecls())
        if (qualifier == d.name) return d.flavor;
    return "0";
}

// Builds all output as text in memory. One class at a time is turned into headers and
// declarations, while two member streams collect the definitions that must come after the unnamed
// namespace of schema.cpp. Those streams are never cleared, so an Emitter serves a single run().
class Emitter {
public:
    // Keeps references only; the schema and the options must outlive the emitter.
    Emitter(const Schema& s, const EmitOptions& o) : schema_(s), opt_(o) {}

    // Names are checked first, so a collision throws before any text is built. The file names here
    // are what the includes in the generated code refer to, so a rename has to be made in both
    // places.
    std::vector<GeneratedFile> run() {
        checkNames();
        std::vector<GeneratedFile> files;
        for (const auto& c : schema_.classes) files.push_back({c.name + ".h", classHeader(c)});
        files.push_back({"schema.h", schemaHeader()});
        files.push_back({"schema.cpp", schemaSource()});
        if (opt_.stubs) files.push_back({"stubs.cpp", stubsSource()});
        return files;
    }

private:
    // Generated names must not collide (a method record named like another class).
    void checkNames() {
        std::set<std::string> names;
        // A class A with a method B produces the record A_B, so a class that is itself named A_B
        // fails here. The set's insert reports the duplicate in its second member.
        auto add = [&](const std::string& n) {
            if (!names.insert(n).second) throw std::runtime_error("generated name " + n + " is used twice");
        };
        for (const auto& c : schema_.classes) {
            add(c.name);
            for (const auto& m : c.methods) add(c.name + "_" + m.name);
        }
    }

    // Gives a method's record fields, with the return value in front. Struct, accessors and
    // parameter declarations all go through this list, which keeps their positions equal: for
    // Reset(Speed, ResultMessage), MIReturn is 0, Speed 1 and ResultMessage 2.
    static std::vector<Parameter> RecordOf(const Method& m) {
        std::vector<Parameter> all;
        Parameter ret;
        ret.name = "MIReturn";
        ret.type = m.returnType;
        ret.returnValue = true;
        all.push_back(ret);
        all.insert(all.end(), m.parameters.begin(), m.parameters.end());
        return all;
    }

    // --- the class header ---------------------------------------------------------------------
    void record(std::ostringstream& o, const std::string& type, const std::vector<Property>& fields) {
        // __instance has to stay the first field: the thunks reinterpret an MI_Instance pointer as
        // a pointer to this record, and the accessors hand &self->__instance to the MI calls.
        o << "typedef struct _" << type << " {\n    MI_Instance __instance;\n";
        for (const auto& f : fields) o << "    " << FieldType(f.type) << " " << f.name << ";\n";
        o << "} " << type << ";\n\n";
    }

    // Writes the inline helpers for one record, either a class or a method's parameters. The
    // position of a field in the list is its element index at run time, so the list must be in the
    // same order as the _props or _params array that classDecl writes.
    void accessors(std::ostringstream& o, const std::string& type, const std::vector<Property>& fields,
                   bool parameters) {
        // The _rtti object of a method record is an MI_MethodDecl and that of a class an
        // MI_ClassDecl, and each needs its own construct call.
        const char* construct = parameters ? "MI_ConstructParameters" : "MI_ConstructInstance";
        o << "MI_INLINE MI_Result MI_CALL " << type << "_Construct(" << type
          << "* self, MI_Context* context) {\n    return " << construct << "(context, &" << type
          << "_rtti, &self->__instance);\n}\n";
        o << "MI_INLINE MI_Result MI_CALL " << type << "_Destruct(" << type
          << "* self) {\n    return MI_Instance_Destruct(&self->__instance);\n}\n";
        o << "MI_INLINE MI_Result MI_CALL " << type << "_Post(const " << type
          << "* self, MI_Context* context) {\n    return MI_PostInstance(context, &self->__instance);\n}\n";
        for (size_t i = 0; i < fields.size(); ++i) {
            const Property& f = fields[i];
            const TypeInfo* info = FindType(f.type.scalar);
            std::string prefix = "MI_INLINE MI_Result MI_CALL " + type + "_";
            if (f.type.array) {
                // The setter takes const data, but the pointers in MI_Value are not const, hence
                // the generated const_cast. For strings the elements are pointers themselves, so
                // the parameter becomes const MI_Char* const* and the cast removes both levels.
                std::string elem = f.type.scalar == "string" ? "const MI_Char* const" : std::string("const ") + info->cType;
                std::string cast = f.type.scalar == "string" ? "const_cast<MI_Char**>(data)"
                                                              : "const_cast<" + std::string(info->cType) + "*>(data)";
                // The value goes into the MI_Value member named after the type with an a appended:
                // a uint16 array sets v.uint16a.data and v.uint16a.size and passes MI_UINT16A.
                o << prefix << "Set_" << f.name << "(" << type << "* self, " << elem
                  << "* data, MI_Uint32 size) {\n    MI_Value v;\n    v." << info->member << "a.data = " << cast
                  << ";\n    v." << info->member << "a.size = size;\n    return MI_Instance_SetElementAt(&self->__instance, "
                  << i << ", &v, " << MiType(f.type) << ", 0);\n}\n";
            } else if (f.type.scalar == "string") {
                // Strings go through MI_Instance_SetElementAt like arrays, with the field's index
                // as a literal in the generated code. Reordering properties in the source
                // therefore changes the generated setters too.
                o << prefix << "Set_" << f.name << "(" << type
                  << "* self, const MI_Char* str) {\n    MI_Value v;\n    v.string = const_cast<MI_Char*>(str);\n"
                  << "    return MI_Instance_SetElementAt(&self->__instance, " << i << ", &v, MI_STRING, 0);\n}\n";
            } else {
                // Other scalars are stored directly in the record. Value and exists flag are set
                // together, because a value without the flag counts as absent.
                o << prefix << "Set_" << f.name << "(" << type << "* self, " << info->cType << " x) {\n    self->"
                  << f.name << ".value = x;\n    self->" << f.name << ".exists = 1;\n    return MI_RESULT_OK;\n}\n";
            }
            // Clearing follows the same split as setting: what was set through the instance call
            // is cleared through it, and a directly stored scalar only drops its exists flag.
            if (f.type.array || f.type.scalar == "string")
                o << prefix << "Clear_" << f.name << "(" << type
                  << "* self) {\n    return MI_Instance_ClearElementAt(&self->__instance, " << i << ");\n}\n";
            else
                o << prefix << "Clear_" << f.name << "(" << type << "* self) {\n    self->" << f.name
                  << ".exists = 0;\n    return MI_RESULT_OK;\n}\n";
        }
        o << "\n";
    }

    // The order matters to the compiler: records come first, then the extern _rtti declarations,
    // then the inline accessors that use both, and last the prototypes that name the records.
    std::string classHeader(const Class& c) {
        std::ostringstream o;
        o << "// Generated from " << opt_.sourceName << "; edits are overwritten.\n#pragma once\n\n#include <mi/mi.h>\n\n";
        record(o, c.name, c.properties);
        for (const auto& m : c.methods) record(o, c.name + "_" + m.name, RecordOf(m));
        // The _Self type is only declared; the provider defines it. Pointers to it are enough for
        // the prototypes and for the static_cast in the thunks.
        o << "typedef struct _" << c.name << "_Self " << c.name << "_Self;\n\n";
        // The extern declarations give the const objects external linkage and C names, matching
        // their definitions in schema.cpp. They also let schema.cpp take the address of an _rtti
        // object before its definition.
        o << "extern \"C\" {\nextern const MI_ClassDecl " << c.name << "_rtti;\n";
        for (const auto& m : c.methods) o << "extern const MI_MethodDecl " << c.name << "_" << m.name << "_rtti;\n";
        o << "}\n\n";
        accessors(o, c.name, c.properties, false);
        for (const auto& m : c.methods) accessors(o, c.name + "_" + m.name, RecordOf(m), true);
        handlerPrototypes(o, c);
        return o.str();
    }

    // The parameter order written here has to match the argument strings that classDecl passes to
    // handlerCall and the stub signatures in stubsSource. Since the handlers are extern "C", their
    // names cannot be overloaded to absorb a difference.
    void handlerPrototypes(std::ostringstream& o, const Class& c) {
        const std::string& n = c.name;
        std::string self = n + "_Self* self, MI_Context* context";
        // Shared start of the parameters of all handlers except Load and Unload, which get no
        // namespace or class name.
        std::string where = self + ", const MI_Char* nameSpace, const MI_Char* className";
        o << "// The handlers the provider writes.\nextern \"C\" {\n";
        o << "void MI_CALL " << n << "_Load(" << n << "_Self** self, MI_Module_Self* selfModule, MI_Context* context);\n";
        o << "void MI_CALL " << n << "_Unload(" << self << ");\n";
        o << "void MI_CALL " << n << "_EnumerateInstances(" << where
          << ", const MI_PropertySet* propertySet, MI_Boolean keysOnly, const MI_Filter* filter);\n";
        o << "void MI_CALL " << n << "_GetInstance(" << where << ", const " << n
          << "* instanceName, const MI_PropertySet* propertySet);\n";
        o << "void MI_CALL " << n << "_CreateInstance(" << where << ", const " << n << "* newInstance);\n";
        o << "void MI_CALL " << n << "_ModifyInstance(" << where << ", const " << n
          << "* modifiedInstance, const MI_PropertySet* propertySet);\n";
        o << "void MI_CALL " << n << "_DeleteInstance(" << where << ", const " << n << "* instanceName);\n";
        for (const auto& m : c.methods)
            o << "void MI_CALL " << n << "_Invoke_" << m.name << "(" << where
              << ", const MI_Char* methodName, const " << n << "* instanceName, const " << n << "_" << m.name
              << "* in);\n";
        o << "}\n";
    }

    // Including the class headers makes this the one header that schema.cpp and stubs.cpp need for
    // the records, prototypes and _rtti names.
    std::string schemaHeader() {
        std::ostringstream o;
        o << "// Generated from " << opt_.sourceName << "; edits are overwritten.\n#pragma once\n\n#include <mi/mi.h>\n\n";
        for (const auto& c : schema_.classes) o << "#include \"" << c.name << ".h\"\n";
        o << "\nextern \"C\" {\nextern const MI_SchemaDecl " << opt_.schemaName << ";\n}\n";
        return o.str();
    }

    // --- schema.cpp -----------------------------------------------------------------------------
    // Emits the qualifier objects of one element; returns the name of its pointer array or "".
    std::string qualifiers(std::ostringstream& o, const std::string& owner, const std::vector<Qualifier>& quals) {
        // Nothing is written for an element without qualifiers, as an array of no elements is not
        // valid C++. The empty name tells QualRef to write a null pointer and a count of 0.
        if (quals.empty()) return "";
        // Each qualifier becomes two objects, the value and then the MI_Qualifier that points to
        // it. Names are built from owner and qualifier, so they are distinct only because the
        // parser rejects a qualifier given twice on one element.
        for (const auto& q : quals) {
            std::string v = owner + "_" + q.name + "_qual_value";
            switch (q.value.kind) {
                case QualifierValue::Boolean:
                    o << "const MI_Boolean " << v << " = " << (q.value.boolean ? 1 : 0) << ";\n";
                    break;
                case QualifierValue::String:
                    o << "const MI_Char* const " << v << " = " << U16Literal(q.value.text) << ";\n";
                    break;
                case QualifierValue::StringArray:
                    o << "const MI_Char* const " << v << "_data[] = {";
                    for (size_t i = 0; i < q.value.list.size(); ++i)
                        o << (i ? ", " : "") << U16Literal(q.value.list[i]);
                    // An empty list still needs one array element to compile; the size written
                    // next stays 0, so the null entry is not counted.
                    if (q.value.list.empty()) o << "nullptr";
                    o << "};\nconst MI_ConstStringA " << v << " = {" << v << "_data, " << q.value.list.size() << "};\n";
                    break;
            }
            o << "const MI_Qualifier " << owner << "_" << q.name << "_qual = {" << U16Literal(q.name) << ", "
              << KindFlag(q.value.kind) << ", " << FlavorOf(q.name) << ", &" << v << "};\n";
        }
        // The pointer array comes last, since it takes the address of the objects written above.
        // Callers must call this before they start the declaration that refers to the array,
        // because both go to the same stream.
        o << "const MI_Qualifier* const " << owner << "_quals[] = {";
        for (size_t i = 0; i < quals.size(); ++i) o << (i ? ", " : "") << "&" << owner << "_" << quals[i].name << "_qual";
        o << "};\n";
        return owner + "_quals";
    }

    // Fills two initializer fields at once, pointer and count: either "nullptr, 0" or "X_quals,
    // MI_COUNT(X_quals)".
    static std::string QualRef(const std::string& arr) {
        return arr.empty() ? "nullptr, 0" : arr + ", MI_COUNT(" + arr + ")";
    }

    // Flags follow has(), so a boolean qualifier set to false adds nothing. Example: [Key, Read]
    // on a property gives MI_FLAG_PROPERTY | MI_FLAG_KEY | MI_FLAG_READONLY.
    std::string elementFlags(const Property& p, bool parameter) {
        std::string f = parameter ? "MI_FLAG_PARAMETER" : "MI_FLAG_PROPERTY";
        if (p.has("Key")) f += " | MI_FLAG_KEY";
        if (p.has("In")) f += " | MI_FLAG_IN";
        // The return value carries no qualifiers, so its own mark makes it an output.
        if (p.has("Out") || p.returnValue) f += " | MI_FLAG_OUT";
        if (p.has("Required")) f += " | MI_FLAG_REQUIRED";
        // Read alone makes a property read-only; together with Write it does not. Parameters never
        // get this flag.
        if (!parameter && p.has("Read") && !p.has("Write")) f += " | MI_FLAG_READONLY";
        return f;
    }

    // The body line of a thunk: the handler called with args, through the guard when there is one
    // (the guard hands the handler the context it is to use in place of the table's).
    std::string handlerCall(const std::string& handler, const std::string& args) const {
        if (opt_.guard.empty()) return "    " + handler + "(" + args + ");\n";
        std::string guarded = args;
        // Only the first ", context" is replaced, and 9 is its length. The context therefore has
        // to be passed under that name and must not be the first argument: "&typed, selfModule,
        // context" becomes "&typed, selfModule, guarded".
        const size_t at = guarded.find(", context");
        if (at != std::string::npos) guarded.replace(at, 9, ", guarded");
        // The generated lambda captures by reference, so a handler run through the guard still
        // writes to the thunk's locals, as Load does through &typed.
        return "    " + opt_.guard + "(context, \"" + handler + "\", [&](MI_Context* guarded) {\n        " + handler +
               "(" + guarded + ");\n    });\n";
    }

    // Writes everything schema.cpp needs for one class: property declarations, then parameters and
    // thunk for each method, then the class thunks and the function table. The _rtti definitions
    // go to the member streams instead of o, because o is inside the unnamed namespace at this
    // point.
    void classDecl(std::ostringstream& o, const Class& c) {
        const std::string& n = c.name;
        o << "// ---- " << n << "\n";
        std::vector<std::string> props;
        for (const auto& p : c.properties) {
            std::string id = n + "_" + p.name;
            // The qualifier objects are written before the declaration that refers to them; the
            // call cannot move into the output expression below.
            std::string q = qualifiers(o, id, p.qualifiers);
            // The class name is written twice, as origin and as propagator, because the source
            // format has no base classes. offsetof relies on the record having a field with the
            // property's own name.
            o << "const MI_PropertyDecl " << id << "_prop = {" << elementFlags(p, false) << ", " << Code(p.name) << ", "
              << U16Literal(p.name) << ", " << QualRef(q) << ", " << MiType(p.type) << ", nullptr, 0, offsetof(" << n
              << ", " << p.name << "), " << U16Literal(n) << ", " << U16Literal(n) << ", nullptr};\n";
            props.push_back(id + "_prop");
        }
        // The order is that of the source and of the fields passed to accessors, so an entry's
        // position equals the index used by its setter. The array is never empty, as the parser
        // demands at least one property.
        o << "const MI_PropertyDecl* const " << n << "_props[] = {";
        for (size_t i = 0; i < props.size(); ++i) o << (i ? ", " : "") << "&" << props[i];
        o << "};\n\n";

        std::vector<std::string> methods;
        for (const auto& m : c.methods) {
            std::string rec = n + "_" + m.name;
            std::vector<std::string> params;
            // Uses the same list as the record and its accessors, so MIReturn is entry 0 and the
            // offsets refer to real fields. It also keeps _params from being empty for a method
            // without parameters.
            for (const auto& p : RecordOf(m)) {
                std::string id = rec + "_" + p.name;
                std::string q = qualifiers(o, id, p.qualifiers);
                o << "const MI_ParameterDecl " << id << "_param = {" << elementFlags(p, true) << ", " << Code(p.name)
                  << ", " << U16Literal(p.name) << ", " << QualRef(q) << ", " << MiType(p.type) << ", nullptr, 0, offsetof("
                  << rec << ", " << p.name << ")};\n";
                params.push_back(id + "_param");
            }
            o << "const MI_ParameterDecl* const " << rec << "_params[] = {";
            for (size_t i = 0; i < params.size(); ++i) o << (i ? ", " : "") << "&" << params[i];
            o << "};\n";
            std::string q = qualifiers(o, rec, m.qualifiers);
            // The thunk has the signature that MI_MethodDecl expects, with void* and MI_Instance
            // pointers, and casts each argument to the handler's type. Casting the arguments
            // avoids calling a function through a pointer of another type.
            o << "void MI_CALL " << rec << "_Thunk(void* self, MI_Context* context, const MI_Char* nameSpace, "
              << "const MI_Char* className, const MI_Char* methodName, const MI_Instance* instanceName, "
              << "const MI_Instance* parameters) {\n"
              << handlerCall(n + "_Invoke_" + m.name,
                             "static_cast<" + n + "_Self*>(self), context, nameSpace, className, methodName, "
                             "reinterpret_cast<const " + n + "*>(instanceName), reinterpret_cast<const " + rec +
                                 "*>(parameters)")
              << "}\n";
            // Collected for later, because a definition inside the unnamed namespace would get
            // internal linkage and not match the extern declaration in the class header. MI_UINT32
            // is fixed here because the parser accepts no other return type.
            methodDecls_ << "extern \"C\" const MI_MethodDecl " << rec << "_rtti = {MI_FLAG_METHOD, " << Code(m.name) << ", "
                         << U16Literal(m.name) << ", " << QualRef(q) << ", " << rec << "_params, MI_COUNT(" << rec
                         << "_params), sizeof(" << rec << "), MI_UINT32, " << U16Literal(n) << ", " << U16Literal(n)
                         << ", &" << opt_.schemaName << ", " << rec << "_Thunk};\n";
            methods.push_back(rec + "_rtti");
        }
        // A class without methods gets no _meths array, as it would have no elements; the class
        // declaration then writes "nullptr, 0" in its place.
        if (!methods.empty()) {
            o << "const MI_MethodDecl* const " << n << "_meths[] = {";
            for (size_t i = 0; i < methods.size(); ++i) o << (i ? ", " : "") << "&" << methods[i];
            o << "};\n";
        }

        // Used by the class thunks below, except Load, which has no self object yet.
        std::string self = "static_cast<" + n + "_Self*>(self)";
        // The table passes void** while the handler wants a typed _Self**, so the handler fills a
        // local pointer that is copied out afterwards. It starts as null, so a handler that leaves
        // it alone yields a null self.
        o << "void MI_CALL " << n << "_Thunk_Load(void** self, MI_Module_Self* selfModule, MI_Context* context) {\n"
          << "    " << n << "_Self* typed = nullptr;\n" << handlerCall(n + "_Load", "&typed, selfModule, context")
          << "    if (self) *self = typed;\n}\n";
        o << "void MI_CALL " << n << "_Thunk_Unload(void* self, MI_Context* context) {\n"
          << handlerCall(n + "_Unload", self + ", context") << "}\n";
        o << "void MI_CALL " << n << "_Thunk_GetInstance(void* self, MI_Context* context, const MI_Char* nameSpace, "
          << "const MI_Char* className, const MI_Instance* instanceName, const MI_PropertySet* propertySet) {\n"
          << handlerCall(n + "_GetInstance", self + ", context, nameSpace, className, reinterpret_cast<const " + n +
                                                 "*>(instanceName), propertySet")
          << "}\n";
        o << "void MI_CALL " << n << "_Thunk_EnumerateInstances(void* self, MI_Context* context, const MI_Char* nameSpace, "
          << "const MI_Char* className, const MI_PropertySet* propertySet, MI_Boolean keysOnly, const MI_Filter* filter) {\n"
          << handlerCall(n + "_EnumerateInstances",
                         self + ", context, nameSpace, className, propertySet, keysOnly, filter")
          << "}\n";
        o << "void MI_CALL " << n << "_Thunk_CreateInstance(void* self, MI_Context* context, const MI_Char* nameSpace, "
          << "const MI_Char* className, const MI_Instance* newInstance) {\n"
          << handlerCall(n + "_CreateInstance",
                         self + ", context, nameSpace, className, reinterpret_cast<const " + n + "*>(newInstance)")
          << "}\n";
        o << "void MI_CALL " << n << "_Thunk_ModifyInstance(void* self, MI_Context* context, const MI_Char* nameSpace, "
          << "const MI_Char* className, const MI_Instance* modifiedInstance, const MI_PropertySet* propertySet) {\n"
          << handlerCall(n + "_ModifyInstance", self + ", context, nameSpace, className, reinterpret_cast<const " + n +
                                                    "*>(modifiedInstance), propertySet")
          << "}\n";
        o << "void MI_CALL " << n << "_Thunk_DeleteInstance(void* self, MI_Context* context, const MI_Char* nameSpace, "
          << "const MI_Char* className, const MI_Instance* instanceName) {\n"
          << handlerCall(n + "_DeleteInstance",
                         self + ", context, nameSpace, className, reinterpret_cast<const " + n + "*>(instanceName)")
          << "}\n";
        // The table is filled by position: load, unload, get, enumerate, create, modify, delete,
        // then seven null slots. Methods are not reached through it, but through the thunk stored
        // in each MI_MethodDecl.
        o << "const MI_ProviderFT " << n << "_funcs = {" << n << "_Thunk_Load, " << n << "_Thunk_Unload, " << n
          << "_Thunk_GetInstance, " << n << "_Thunk_EnumerateInstances, " << n << "_Thunk_CreateInstance, " << n
          << "_Thunk_ModifyInstance, " << n << "_Thunk_DeleteInstance, nullptr, nullptr, nullptr, nullptr, nullptr, "
          << "nullptr, nullptr};\n";
        std::string q = qualifiers(o, n, c.qualifiers);
        // The two null pointers after the size stand for the superclass name and declaration. The
        // class declaration ties the rest together: properties, methods, the schema and the
        // function table.
        classDecls_ << "extern \"C\" const MI_ClassDecl " << n << "_rtti = {MI_FLAG_CLASS, " << Code(n) << ", "
                    << U16Literal(n) << ", " << QualRef(q) << ", " << n << "_props, MI_COUNT(" << n << "_props), sizeof("
                    << n << "), nullptr, nullptr, " << (c.methods.empty() ? "nullptr, 0" : n + "_meths, MI_COUNT(" + n + "_meths)")
                    << ", &" << opt_.schemaName << ", &" << n << "_funcs};\n";
        o << "\n";
    }

    // Everything local goes into an unnamed namespace: qualifier declarations, arrays and thunks.
    // The objects the headers declare follow outside it, and the schema declaration comes last
    // since it points to the sorted class list.
    std::string schemaSource() {
        std::ostringstream o;
        o << "// Generated from " << opt_.sourceName << "; edits are overwritten.\n#include <cstddef>\n\n#include \"schema.h\"\n";
        // Needed only when a guard is set, as the thunks then name a function that this header
        // declares.
        if (!opt_.guardHeader.empty()) o << "#include \"" << opt_.guardHeader << "\"\n";
        o << "\n#define MI_COUNT(a) static_cast<MI_Uint32>(sizeof(a) / sizeof((a)[0]))\n\nnamespace {\n\n";
        // Qualifier declarations: the standard ones a source may use, in name order.
        std::vector<std::string> qdecls;
        for (const auto& d : QualifierDecls()) {
            std::string id = std::string("qdecl_") + d.name;
            // The flavor text from the table is pasted as C++ source, so it has to be a valid
            // expression of MI flag names.
            o << "const MI_QualifierDecl " << id << " = {" << U16Literal(d.name) << ", " << KindFlag(d.kind) << ", "
              << ScopeFlags(d.scope) << ", " << d.flavor << ", 0, nullptr};\n";
            qdecls.push_back(id);
        }
        o << "const MI_QualifierDecl* const qualifierDecls[] = {";
        for (size_t i = 0; i < qdecls.size(); ++i) o << (i ? ", " : "") << "&" << qdecls[i];
        o << "};\n\n";
        for (const auto& c : schema_.classes) classDecl(o, c);
        // The two member streams are filled by the classDecl calls above, so they may be read only
        // after that loop has finished.
        o << "}  // namespace\n\n" << methodDecls_.str() << "\n" << classDecls_.str() << "\n";

        std::vector<std::string> sorted;
        for (const auto& c : schema_.classes) sorted.push_back(c.name);
        // Sorted without regard to case, unlike the source order used elsewhere. The parser
        // rejects class names that differ only in case, so no two keys are equal and the output
        // order is fixed.
        std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
        o << "namespace {\nconst MI_ClassDecl* const classDecls[] = {";
        for (size_t i = 0; i < sorted.size(); ++i) o << (i ? ", " : "") << "&" << sorted[i] << "_rtti";
        o << "};\n}  // namespace\n\nextern \"C\" const MI_SchemaDecl " << opt_.schemaName
          << " = {qualifierDecls, MI_COUNT(qualifierDecls), classDecls, MI_COUNT(classDecls)};\n";
        return o.str();
    }

    // Handlers for a schema that is built without its provider (schema checks, a new class).
    std::string stubsSource() {
        std::ostringstream o;
        // Weak: a handler the target defines itself replaces its stub.
        o << "// Generated from " << opt_.sourceName << "; edits are overwritten.\n#include \"schema.h\"\n\n"
          << "namespace {\nvoid NotSupported(MI_Context* context) { MI_Context_PostResult(context, MI_RESULT_NOT_SUPPORTED); }\n"
          << "}  // namespace\n\nextern \"C\" {\n";
        const std::string where = "MI_Context* context, const MI_Char*, const MI_Char*";
        for (const auto& c : schema_.classes) {
            const std::string& n = c.name;
            // Load posts OK with a null self, so a provider made of stubs loads and then answers
            // its operations with NOT_SUPPORTED.
            o << "__attribute__((weak)) void MI_CALL " << n << "_Load(" << n << "_Self** self, MI_Module_Self*, MI_Context* context) {\n"
              << "    if (self) *self = nullptr;\n    MI_Context_PostResult(context, MI_RESULT_OK);\n}\n";
            o << "__attribute__((weak)) void MI_CALL " << n << "_Unload(" << n
              << "_Self*, MI_Context* context) { MI_Context_PostResult(context, MI_RESULT_OK); }\n";
            o << "__attribute__((weak)) void MI_CALL " << n << "_EnumerateInstances(" << n << "_Self*, " << where
              << ", const MI_PropertySet*, MI_Boolean, const MI_Filter*) { NotSupported(context); }\n";
            o << "__attribute__((weak)) void MI_CALL " << n << "_GetInstance(" << n << "_Self*, " << where << ", const " << n
              << "*, const MI_PropertySet*) { NotSupported(context); }\n";
            o << "__attribute__((weak)) void MI_CALL " << n << "_CreateInstance(" << n << "_Self*, " << where << ", const " << n
              << "*) { NotSupported(context); }\n";
            o << "__attribute__((weak)) void MI_CALL " << n << "_ModifyInstance(" << n << "_Self*, " << where << ", const " << n
              << "*, const MI_PropertySet*) { NotSupported(context); }\n";
            o << "__attribute__((weak)) void MI_CALL " << n << "_DeleteInstance(" << n << "_Self*, " << where << ", const " << n
              << "*) { NotSupported(context); }\n";
            for (const auto& m : c.methods)
                o << "__attribute__((weak)) void MI_CALL " << n << "_Invoke_" << m.name << "(" << n << "_Self*, " << where
                  << ", const MI_Char*, const " << n << "*, const " << n << "_" << m.name
                  << "*) { NotSupported(context); }\n";
        }
        o << "}\n";
        return o.str();
    }

    // Turns scope bits into flag names. The full set 15 has a flag of its own; otherwise the names
    // are joined: 10 is 2 + 8 and gives MI_FLAG_PROPERTY|MI_FLAG_PARAMETER.
    static std::string ScopeFlags(unsigned scope) {
        if (scope == 15) return "MI_FLAG_ANY";
        std::string s;
        auto add = [&](Scope bit, const char* flag) {
            if (scope & static_cast<unsigned>(bit)) s += (s.empty() ? "" : "|") + std::string(flag);
        };
        add(Scope::Class, "MI_FLAG_CLASS");
        add(Scope::Property, "MI_FLAG_PROPERTY");
        add(Scope::Method, "MI_FLAG_METHOD");
        add(Scope::Parameter, "MI_FLAG_PARAMETER");
        return s;
    }

    const Schema& schema_;
    const EmitOptions& opt_;
    // Filled by classDecl, read by schemaSource once all classes are through.
    std::ostringstream methodDecls_, classDecls_;
};

}  // namespace

// The emitter lives only for this expression, so its references to the arguments stay valid, and
// each call starts with empty streams.
std::vector<GeneratedFile> EmitSchema(const Schema& schema, const EmitOptions& options) {
    return Emitter(schema, options).run();
}

}  // namespace mischema
