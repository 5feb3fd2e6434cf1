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
};

struct GeneratedFile {
    std::string name;
    std::string text;
};

std::vector<GeneratedFile> EmitSchema(const Schema& schema, const EmitOptions& options);

}  // namespace mischema
