// mischemagen: compiles a schema source into the provider's generated declarations.
//   mischemagen [--schema-name NAME] [--stubs] [--guard NAME --guard-header HEADER] --out DIR SOURCE
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "schema_emit.hpp"

namespace fs = std::filesystem;

namespace {

// Rewrites a file only when its text changes, so a regeneration rebuilds only what changed.
void WriteIfChanged(const fs::path& path, const std::string& text) {
    {
        // The inner block closes the input stream before the rename below replaces the same path.
        std::ifstream in(path, std::ios::binary);
        // A missing file fails to open and falls through to the write, so a first run needs no
        // special case.
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == text) return;
        }
    }
    // The temporary file sits beside its target, so the rename stays within one directory and
    // readers see either the old text or the new one.
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing here turns a failed write into an exception before the rename, which leaves the
        // existing file untouched.
        if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, path);
}

int Usage() {
    std::cerr << "usage: mischemagen [--schema-name NAME] [--stubs] [--guard NAME --guard-header HEADER] --out DIR "
                 "SOURCE\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    mischema::EmitOptions options;
    fs::path out, source;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option given last without its value matches no option branch; since it starts with
        // '-', it is not taken as the source either and ends in Usage.
        if (a == "--out" && i + 1 < argc) out = argv[++i];
        else if (a == "--schema-name" && i + 1 < argc) options.schemaName = argv[++i];
        else if (a == "--stubs") options.stubs = true;
        else if (a == "--guard" && i + 1 < argc) options.guard = argv[++i];
        else if (a == "--guard-header" && i + 1 < argc) options.guardHeader = argv[++i];
        else if (!a.empty() && a[0] != '-' && source.empty()) source = a;
        else return Usage();
    }
    // Comparing the two empty() results rejects a guard without its header and a header without
    // its guard.
    if (out.empty() || source.empty() || options.guard.empty() != options.guardHeader.empty()) return Usage();
    try {
        std::ifstream in(source, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + source.string());
        std::ostringstream text;
        text << in.rdbuf();
        // Only the file name goes into the generated text, so the output does not vary with the
        // directory; error messages get the whole path.
        options.sourceName = source.filename().string();
        mischema::Schema schema = mischema::ParseSchema(text.str(), source.string());
        fs::create_directories(out);
        // EmitSchema returns the complete list before the first write, so a parse or naming error
        // changes no generated file.
        for (const auto& f : mischema::EmitSchema(schema, options)) WriteIfChanged(out / f.name, f.text);
    } catch (const std::exception& e) {
        std::cerr << "mischemagen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
