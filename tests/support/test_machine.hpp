// A machine directory of the test's own, selected for the test's process, with a virtual clock.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

#include "winplat/machine.hpp"

namespace vntest {

using json = nlohmann::json;
namespace fs = std::filesystem;

class TestMachine {
public:
    // An empty Windows Server 2022 host (no adapters, no SNIA vendor library registered) unless a
    // machine file is given.
    explicit TestMachine(json spec = Minimal());
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    const fs::path& dir() const { return dir_; }
    // The folder the product's modules report as their own.
    fs::path moduleDir() const { return dir_ / "fs" / "Program Files" / "Vantor" / "zelta"; }

    static json Minimal();
    // The built-in default machine with a virtual clock.
    static json Default();

private:
    fs::path dir_;
};

// Runs fn in a child process and returns its exit status (or 128 + signal).
int RunInChild(const std::function<int()>& fn);

// A child process running fn while the test goes on; join() gives its exit status.
class ChildProcess {
public:
    explicit ChildProcess(const std::function<int()>& fn);
    ~ChildProcess();
    int join();

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// A one-way pipe for parent/child hand-offs in multi-process tests.
class Signal {
public:
    Signal();
    ~Signal();
    void notify();
    // false when the other side closed without notifying.
    bool wait();

private:
    int fds_[2];
};

}  // namespace vntest
