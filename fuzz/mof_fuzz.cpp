// Schema sources of the generator: a source is either refused with a located error or read
// into a schema, which the generator then writes out (or refuses for a clash of generated
// names). Any other exception is a fault.
//
// Input: the source text.
#include <optional>
#include <stdexcept>
#include <string>

#include "schema_emit.hpp"
#include "schema_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<mischema::Schema> schema;
    try {
        schema = mischema::ParseSchema(std::string(reinterpret_cast<const char*>(data), size), "fuzz.mof");
    } catch (const mischema::SourceError&) {
        return 0;
    }
    mischema::EmitOptions options;
    options.stubs = true;
    try {
        mischema::EmitSchema(*schema, options);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
