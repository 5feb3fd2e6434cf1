// Files and a second process for the property-file tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Preferences.h"
#include "test_machine.hpp"

namespace utilstest {

namespace fs = std::filesystem;

// A missing file reads as an empty string, so comparing with "" does not prove that the file
// exists.
inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole content, making the parent folders first.
inline void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Another process that holds the file, opened shared in the given mode, until release().
class FileHolder {
public:
    FileHolder(const fs::path& path, int32_t mode)
        : child_([this, path, mode] {
              FILE* file = nullptr;
              int32_t handle = -1;
              if (KCLIOpenSharedFile(path.c_str(), mode, &file, &handle) != 0)
                  return 1;
              held_.notify();
              // The file stays open, and so held, for as long as the child waits here.
              release_.wait();
              CloseSharedFile(file);
              return 0;
          })
    {
    }
    ~FileHolder()
    {
        // Joins a child the test did not release itself, and avoids a second join for one it did.
        if (!released_)
            release();
    }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    bool held() { return held_.wait(); }
    int release()
    {
        released_ = true;
        release_.notify();
        return child_.join();
    }

private:
    vntest::Signal held_;
    vntest::Signal release_;
    bool released_ = false;
    // Declared last, so the signals and the flag exist before the child starts, and it is
    // destroyed before them.
    vntest::ChildProcess child_;
};

}  // namespace utilstest
