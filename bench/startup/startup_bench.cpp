// Start-up to the first picture of the main window: the program beside a minimal Qt widgets
// window, each started as a fresh process under Xvfb (offscreen when there is no Xvfb) with a
// preloaded hook that ends it at its first paint. The two alternate, run by run; the medians
// of the single runs are compared.
// Goals: the program within 1.5x of the minimal window and under 0.5 s.
// Usage: bench_startup [runs] [program]
#include "installer/install.h"
#include "platform/db/db.h"

#include "support/result.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Starts Xvfb on a free display of its own (other programs on the machine start theirs too);
// returns its process and sets DISPLAY, or 0 when none would start.
pid_t xvfbStarten() {
    std::mt19937 rng(static_cast<unsigned>(::getpid()));
    for (int versuch = 0; versuch < 10; ++versuch) {
        const std::string nummer = std::to_string(100 + rng() % 900);
        if (fs::exists("/tmp/.X" + nummer + "-lock"))
            continue;
        const std::string display = ":" + nummer;
        pid_t pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     static_cast<char *>(nullptr));
            ::_exit(127);
        }
        if (pid < 0)
            return 0;
        // Ready once its socket is there; gone when the display was taken after all.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = 0;
                break;
            }
            if (fs::exists("/tmp/.X11-unix/X" + nummer)) {
                ::setenv("DISPLAY", display.c_str(), 1);
                return pid;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (pid) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    return 0;
}

// Seconds from exec to the end of the process; negative when it did not end by the hook
// (exit status other than 0, or no picture within 30 s).
double einmal(const char *programm) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    char *argv[] = {const_cast<char *>(programm), nullptr};
    pid_t pid = 0;
    const auto t0 = Clock::now();
    const int rc = posix_spawn(&pid, programm, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            break;
        if (Clock::now() - t0 > std::chrono::seconds(30)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    const char *program = argc > 2 ? argv[2] : KW_PROGRAM;

    char tmpl[] = "/tmp/kw-bench-startup-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const fs::path root = tmpl;
    ::setenv("KOLLIWERK_DRIVE_C", root.c_str(), 1);
    rt::db::dbeStandardSetup();
    kw::install::installDataFolder();
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);

    const pid_t xvfb = xvfbStarten();
    ::setenv("QT_QPA_PLATFORM", xvfb ? "xcb" : "offscreen", 1);
    ::setenv("LD_PRELOAD", KW_FIRST_PAINT, 1);
    std::printf("display: %s\n", xvfb ? "Xvfb" : "offscreen (no Xvfb found)");

    std::vector<double> programm, minimal;
    int fehler = 0;
    for (int r = -1; r < runs; ++r) { // the first pair warms the caches and is not counted
        const double p = einmal(program);
        const double m = einmal(KW_MINIMAL);
        if (p < 0 || m < 0) {
            std::fprintf(stderr, "%s did not reach its first picture\n", p < 0 ? "the program" : "the minimal window");
            ++fehler;
            continue;
        }
        if (r >= 0) {
            programm.push_back(p);
            minimal.push_back(m);
        }
    }
    if (xvfb) {
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
    }
    fs::remove_all(root);

    const double p = bench::median(programm), m = bench::median(minimal);
    std::printf("median of %d runs, sides alternating, each a fresh process to its first picture\n", runs);
    std::printf("%-28s %8.3f s\n", "minimal Qt widgets window", m);
    std::printf("%-28s %8.3f s\n", "kolliwerk main window", p);
    const double ratio = m > 0 ? p / m : 0;
    bench::goalLine("bench_startup", ratio, "<= 1.5 and under 0.5 s", fehler == 0 && ratio <= 1.5 && p < 0.5);
    return fehler ? 1 : 0;
}
