// The schema source as the generator understands it: classes with qualified properties and
// methods, read from a MOF-like text.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace mischema {

struct SourceError : std::runtime_error {
    SourceError(const std::string& file, int line, const std::string& what)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + what) {}
};

enum class Scope : unsigned { Class = 1, Property = 2, Method = 4, Parameter = 8 };

struct QualifierValue {
    enum Kind { Boolean, String, StringArray } kind = Boolean;
    bool boolean = true;
    std::string text;
    std::vector<std::string> list;
};

struct Qualifier {
    std::string name;  // as the declaration table spells it
    QualifierValue value;
    int line = 0;
};

struct TypeRef {
    std::string scalar;  // "uint32", "string", ...
    bool array = false;
};

struct Property {
    std::vector<Qualifier> qualifiers;
    TypeRef type;
    std::string name;
    int line = 0;
    bool returnValue = false;  // a method's MIReturn: out by nature, without qualifiers
    bool has(const char* qualifier) const;
};

using Parameter = Property;

struct Method {
    std::vector<Qualifier> qualifiers;
    TypeRef returnType;
    std::string name;
    std::vector<Parameter> parameters;  // without the return value
    int line = 0;
};

struct Class {
    std::vector<Qualifier> qualifiers;
    std::string name;
    std::vector<Property> properties;
    std::vector<Method> methods;
    int line = 0;
};

struct Schema {
    std::vector<Class> classes;  // in source order
};

// One standard qualifier declaration that sources may use.
struct QualifierDeclInfo {
    const char* name;
    QualifierValue::Kind kind;
    unsigned scope;  // Scope bits
    const char* flavor;  // MI_FLAG_ names joined with '|'
};
const std::vector<QualifierDeclInfo>& QualifierDecls();

// Scalar types of the source and their MI spelling.
struct TypeInfo {
    const char* source;  // "uint32"
    const char* miType;  // "MI_UINT32"
    const char* field;   // "Uint32" (MI_<field>Field / MI_Const<field>AField)
    const char* cType;   // "MI_Uint32"
    const char* member;  // MI_Value member ("uint32")
};
const TypeInfo* FindType(const std::string& source);

Schema ParseSchema(const std::string& text, const std::string& fileName);

}  // namespace mischema
