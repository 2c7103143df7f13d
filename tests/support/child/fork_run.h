#pragma once
// Work in a child process of the test, killed at a chosen moment or left to finish: for tests
// of what an interrupted job leaves on disk.
//
// The child tells the parent through a pipe when it begins the work, and the kill moment counts
// from there (not from the fork), or from the moment a probe of the files saw a phase of the
// work begin, so that a moment taken from a measured run lands in the same place of the work.
// A run says whether the kill landed inside the work: the child had begun it and was killed
// before it ended. A test that claims to kill a job in its phases times a run (timeForked),
// takes its kill moments inside each phase, and checks how many kills landed where.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kwtest {

// How a run in a child ended.
struct ForkRun {
    int status = 0;     // the wait status
    bool begun = false; // the child had begun the work
    bool killed() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
    // Killed after it had begun the work and before it was done with it.
    bool killedInWork() const { return begun && killed(); }
};

namespace detail {

// In the child: runs `work` and ends the process, with 0 when it went through, 2 when it threw
// (the text goes to stderr).
[[noreturn]] inline void runAndExit(const std::function<void()> &work) {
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

// A child running `work` (runAndExit). Before the work it writes one byte to the pipe.
struct Forked {
    pid_t pid = -1;
    int fromChild = -1; // the parent's end of the pipe

    explicit Forked(const std::function<void()> &work) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(ends[0]);
            const char b = 'b';
            (void)!::write(ends[1], &b, 1);
            runAndExit(work);
        }
        ::close(ends[1]);
        fromChild = ends[0];
    }
    ~Forked() {
        if (fromChild >= 0)
            ::close(fromChild);
    }
    // Waits until the child begins the work; false when it ended without beginning it.
    bool begins() const {
        char b = 0;
        ssize_t n;
        do
            n = ::read(fromChild, &b, 1);
        while (n < 0 && errno == EINTR);
        return n == 1;
    }
    int wait() const {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }
};

inline long microsSince(std::chrono::steady_clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t).count());
}

} // namespace detail

// Runs `work` in a child and kills it `micros` after it began the work, unless micros is
// negative (then the work is left to finish). Given a probe (see timeForked), the moment
// counts from when the probe first held instead: a kill a little after a phase of the work
// began. When the work ends first, it is not killed.
inline ForkRun runForked(const std::function<void()> &work, long micros = -1,
                         const std::function<bool()> &from = {}) {
    detail::Forked child(work);
    ForkRun r;
    if (child.pid < 0)
        return r;
    r.begun = child.begins();
    if (r.begun && micros >= 0) {
        while (from && !from()) {
            if (::waitpid(child.pid, &r.status, WNOHANG) == child.pid)
                return r;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
        ::kill(child.pid, SIGKILL);
    }
    r.status = child.wait();
    return r;
}

// An uninterrupted run, timed: its length from the beginning of the work to the child's end,
// and for each probe the moment (from the beginning) at which it first held, -1 when it never
// did. The probes run in the test process while the child works (every 50 µs): they look at
// the files the work changes, and so tell where one phase of the work ends and the next begins.
struct ForkTiming {
    int status = 0;
    long micros = 0;
    std::vector<long> phases;
};
inline ForkTiming timeForked(const std::function<void()> &work, const std::vector<std::function<bool()>> &probes = {}) {
    detail::Forked child(work);
    ForkTiming t;
    t.phases.assign(probes.size(), -1);
    if (child.pid < 0 || !child.begins()) {
        t.status = child.pid < 0 ? 0 : child.wait();
        return t;
    }
    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
        for (std::size_t i = 0; i < probes.size(); ++i)
            if (t.phases[i] < 0 && probes[i]())
                t.phases[i] = detail::microsSince(begin);
        if (done == child.pid) {
            t.status = status;
            t.micros = detail::microsSince(begin);
            return t;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// ---- the older forms, for work killed after a plain delay -----------------------------------

// Starts `work` in a child process: exit 0 when it went through, 2 when it threw.
inline pid_t startForked(const std::function<void()> &work) {
    const pid_t pid = ::fork();
    if (pid == 0)
        detail::runAndExit(work);
    return pid;
}

// The wait status of a child.
inline int waitForChild(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Runs `work` in a child and kills it `micros` after it began the work unless that is
// negative; the wait status.
inline int forkedStatus(const std::function<void()> &work, long micros = -1) {
    return runForked(work, micros).status;
}

// The child exited with 0: the work went through.
inline bool wentThrough(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

} // namespace kwtest
