#pragma once
// Fault walks over a whole task: the task runs in a child process with a counted fault of the
// I/O seam (platform/io/io.h) at operation N = 1, 2, ..., and the parent looks at what each run
// left on disk, until a run that the fault never met (the task went through whole). Any step is
// replayed alone by setting its N (walkFaults with `from` = `to` = N, or KW_IO_FAULT in a child).
//
// The child is a fork of the test process: start no thread before the walk that the task would
// need, and walk the Qt-free part of a task. `prepare` must restore every file the task may
// touch (work files a killed run left included), or the next run counts other operations. A
// plan with writesOnly keeps walks over tasks that read much short; Fault::DiskFull walks the
// moment at which the disk fills up.
#include "platform/io/io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kwtest {

// What one run did with its fault.
struct FaultStep {
    std::uint64_t at = 0;  // the operation the fault was set on
    bool ended = false;    // the process ended there (Fault::End)
    bool threw = false;    // the task threw
    bool hit = false;      // the fault met an operation (ended included)
    std::uint64_t operations = 0; // counted by the run, up to its end
    std::string error;     // what the task threw
};

struct FaultWalk {
    rt::io::FaultPlan plan{};                  // its `at` is set by the walk
    std::function<void()> prepare{};           // in the parent before each run: every file as at the start
    std::function<void()> task{};              // in the child, under the plan
    std::function<void()> after{};             // in the child after the task, thrown or not (closing
                                               // tables, as the program's exit routine does), still
                                               // under the plan
    std::function<void(const FaultStep &)> check{}; // in the parent after each run
    std::uint64_t from = 1, to = 100000;     // the steps walked
};

// Runs the walk; returns the number of runs. A run that neither ended nor went through as the
// walk expects (a crash, a hang ended by the test's time-out) fails the test.
inline std::uint64_t walkFaults(const FaultWalk &walk) {
    std::uint64_t runs = 0;
    for (std::uint64_t n = walk.from; n <= walk.to; ++n) {
        if (walk.prepare)
            walk.prepare();
        int pipe[2];
        if (::pipe(pipe) != 0) {
            ADD_FAILURE() << "pipe failed";
            return runs;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipe[0]);
            rt::io::FaultPlan plan = walk.plan;
            plan.at = n;
            rt::io::setFaults(plan);
            std::string error;
            bool threw = false;
            try {
                walk.task();
            } catch (const std::exception &e) {
                threw = true;
                error = e.what();
            } catch (...) {
                threw = true;
                error = "?";
            }
            try {
                if (walk.after)
                    walk.after();
            } catch (...) {
            }
            const rt::io::FaultReport r = rt::io::faultReport();
            const std::string line =
                std::to_string(r.operations) + " " + (r.hit ? "1" : "0") + " " + (threw ? "1" : "0") + " " + error;
            if (::write(pipe[1], line.data(), line.size()) < 0)
                ::_exit(3);
            ::_exit(0); // no exit routine, as the process would not get to one after a kill either
        }
        ::close(pipe[1]);
        std::string got;
        char buf[512];
        for (ssize_t k; (k = ::read(pipe[0], buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(k));
        ::close(pipe[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ++runs;
        FaultStep step;
        step.at = n;
        if (WIFEXITED(status) && WEXITSTATUS(status) == rt::io::kEndStatus) {
            step.ended = step.hit = true;
            step.operations = n;
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !got.empty()) {
            unsigned long long ops = 0;
            int hit = 0, threw = 0, used = 0;
            std::sscanf(got.c_str(), "%llu %d %d %n", &ops, &hit, &threw, &used);
            step.operations = ops;
            step.hit = hit != 0;
            step.threw = threw != 0;
            step.error = got.substr(static_cast<std::size_t>(used));
        } else {
            ADD_FAILURE() << "the run with the fault at operation " << n << " ended with status " << status;
            return runs;
        }
        if (walk.check)
            walk.check(step);
        if (!step.hit)
            break;
    }
    return runs;
}

} // namespace kwtest
