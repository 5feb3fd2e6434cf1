#include "test_machine.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace vntest {

json TestMachine::Minimal() {
    json spec = winplat::BuiltinDefaultMachine();
    spec["name"] = "test";
    spec["adapters"] = json::array();
    spec.erase("san");
    spec.erase("fabric");
    // Without adapters the maker's driver package is not installed: no SNIA vendor library.
    if (auto it = spec.find("registry"); it != spec.end()) it->erase("HKLM\\SOFTWARE\\SNIA\\HBA\\VNCX53");
    if (auto it = spec.find("files"); it != spec.end()) it->erase("fs/Windows/System32/vncxhai2.dll");
    return spec;
}

json TestMachine::Default() {
    json spec = winplat::BuiltinDefaultMachine();
    spec["name"] = "test-default";
    return spec;
}

TestMachine::TestMachine(json spec) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vnsim-test-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    // A machine that cannot be made (a machine file the writer refuses, a full disk) leaves no
    // folder behind: the destructor of a half-made object never runs.
    try {
        spec["clock"] = {{"mode", "virtual"}};
        if (!spec.contains("process"))
            spec["process"] = {{"moduleDirectory", "fs/Program Files/Vantor/zelta"},
                               {"executableDirectory", "fs/Program Files/Vantor/bin"}};
        winplat::CreateMachine(dir_, spec);
        fs::create_directories(moduleDir());
        fs::create_directories(dir_ / "fs" / "Program Files" / "Vantor" / "bin");
    } catch (...) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        throw;
    }
    ::setenv(winplat::kMachineDirEnv, dir_.c_str(), 1);
    ::unsetenv(winplat::kClockEnv);
    winplat::SelectMachine(dir_);
}

TestMachine::~TestMachine() {
    if (const char* keep = std::getenv("VNSIM_KEEP_TEST_DIRS"); keep && *keep) return;
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

namespace {
pid_t Spawn(const std::function<int()>& fn) {
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int rc = 1;
        try {
            rc = fn();
        } catch (...) {
            rc = 99;
        }
        ::_exit(rc);
    }
    return pid;
}
int Reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
}  // namespace

int RunInChild(const std::function<int()>& fn) { return Reap(Spawn(fn)); }

ChildProcess::ChildProcess(const std::function<int()>& fn) : pid_(Spawn(fn)) {}
ChildProcess::~ChildProcess() {
    if (pid_ > 0) join();
}
int ChildProcess::join() {
    if (pid_ > 0) {
        status_ = Reap(pid_);
        pid_ = -1;
    }
    return status_;
}

Signal::Signal() {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe failed");
}
Signal::~Signal() {
    ::close(fds_[0]);
    ::close(fds_[1]);
}
void Signal::notify() {
    char c = 1;
    if (::write(fds_[1], &c, 1) != 1) throw std::runtime_error("signal write failed");
}
bool Signal::wait() {
    char c;
    return ::read(fds_[0], &c, 1) == 1;
}

}  // namespace vntest
