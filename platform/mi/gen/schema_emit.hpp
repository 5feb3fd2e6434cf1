// Turns a parsed schema into the generated C++ files.
#pragma once

#include <string>
#include <vector>

#include "schema_model.hpp"

namespace mischema {

struct EmitOptions {
    std::string sourceName;               // shown in the generated files' first line
    std::string schemaName = "schemaDecl";  // the schema declaration's variable
    bool stubs = false;  // also stubs.cpp: every handler posts NOT_SUPPORTED (Load/Unload OK)
    // When set, every thunk runs its handler through guard(context, "<handler name>", call), where
    // call(context) makes the handler call with the context the guard hands it; guardHeader
    // (included by schema.cpp) declares it. The provider's boundary for what its handlers throw.
    std::string guard;
    std::string guardHeader;
};

struct GeneratedFile {
    std::string name;
    std::string text;
};

std::vector<GeneratedFile> EmitSchema(const Schema& schema, const EmitOptions& options);

}  // namespace mischema
