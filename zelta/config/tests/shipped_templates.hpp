// The library's shipped text templates, put where a test machine's library looks for them: its
// module's folder (the test program's own when the library is linked into it).
#pragma once

#include <filesystem>

#include "test_machine.hpp"

namespace cfgtest {

inline void InstallShippedTemplates(const vntest::TestMachine& machine)
{
    namespace fs = std::filesystem;
    for (const fs::path& folder : {machine.moduleDir(), machine.dir() / "fs" / "Program Files" / "Vantor" / "bin"}) {
        const fs::path target = folder / "nvramdefs";
        fs::create_directories(target);
        // The authored templates and those the build generates.
        for (const char* source : {ZELTA_NVRAMDEFS_DIR, ZELTA_BUILT_NVRAMDEFS_DIR})
            fs::copy(source, target, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    }
}

}  // namespace cfgtest
