// Runs one of the tools as a process of its own, as a user would, and collects what it says.
#pragma once

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e {

struct ToolRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
    nlohmann::json parsed() const { return nlohmann::json::parse(out); }
};

inline std::string ReadAll(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// The tool sees the test's environment (VNSIM_MACHINE_DIR is inherited).
inline ToolRun Exec(const char* tool, std::vector<std::string> args) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    int errFd = ::memfd_create("stderr", MFD_CLOEXEC);
    pid_t pid = ::fork();
    if (pid == 0) {
        // The provider keeps the library's tree until the process ends; that is no leak. Thread-
        // local storage is not scanned for roots: the leak checker's walk of the thread's TLS
        // blocks of modules loaded at run time crashes now and then on this C library, and
        // without those roots it can only report more, never less.
        ::setenv("LSAN_OPTIONS", "suppressions=" E2E_LSAN_SUPPRESSIONS ":print_suppressions=0:use_tls=0", 1);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        if (errFd >= 0) ::dup2(errFd, STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> argv{const_cast<char*>(tool)};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(tool, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ToolRun run;
    run.out = ReadAll(pipeFds[0]);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (errFd >= 0) {
        ::lseek(errFd, 0, SEEK_SET);
        run.err = ReadAll(errFd);
        ::close(errFd);
    }
    return run;
}

}  // namespace e2e
