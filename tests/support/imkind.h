#pragma once
// Work in a child process of the test, killed at a chosen moment or left to finish: for tests
// of what an interrupted job leaves on disk.
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kwtest {

// Starts `work` in a child process: exit 0 when it went through, 2 when it threw (the text
// goes to stderr).
inline pid_t starteKind(const std::function<void()> &work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            work();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            ::_exit(2);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    return pid;
}

// The wait status of a child.
inline int warteAufKind(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Runs `work` in a child and kills it after `micros` unless that is negative; the wait status.
inline int imKind(const std::function<void()> &work, long micros = -1) {
    const pid_t pid = starteKind(work);
    if (micros >= 0) {
        ::usleep(static_cast<useconds_t>(micros));
        ::kill(pid, SIGKILL);
    }
    return warteAufKind(pid);
}

inline bool durchgelaufen(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

} // namespace kwtest
