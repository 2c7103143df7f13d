// Start-up to the first picture of the main window: the program beside a minimal Qt widgets
// window, each started as a fresh process on the display it is given (DISPLAY), else under an
// Xvfb of its own (offscreen when there is no Xvfb), with a preloaded hook that ends it at its
// first paint. The two alternate, run by run; the medians of the single runs are compared.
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
#include <poll.h>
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

// Starts Xvfb on a display of its own: Xvfb picks a free one itself and writes its number to a
// pipe once it takes connections (a number chosen here could be taken by another server
// meanwhile, whose socket would then pass for ours). Returns its process and sets DISPLAY, or 0
// when it would not start.
pid_t xvfbStarten() {
    int enden[2];
    if (::pipe(enden) != 0)
        return 0;
    const std::string fd = std::to_string(enden[1]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(enden[0]);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                 static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(enden[1]);
    std::string nummer;
    if (pid > 0) {
        pollfd p{enden[0], POLLIN, 0};
        char c = 0;
        while (::poll(&p, 1, 10000) == 1 && ::read(enden[0], &c, 1) == 1 && c != '\n')
            nummer += c;
    }
    ::close(enden[0]);
    if (pid <= 0)
        return 0;
    if (nummer.empty() || nummer.find_first_not_of("0123456789") != std::string::npos) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return 0;
    }
    ::setenv("DISPLAY", (":" + nummer).c_str(), 1);
    return pid;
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

    // The display it is given, else one of its own.
    const char *gegeben = std::getenv("DISPLAY");
    const bool anzeige = gegeben && *gegeben;
    const pid_t xvfb = anzeige ? 0 : xvfbStarten();
    ::setenv("QT_QPA_PLATFORM", anzeige || xvfb ? "xcb" : "offscreen", 1);
    ::setenv("LD_PRELOAD", KW_FIRST_PAINT, 1);
    if (anzeige || xvfb)
        std::printf("display: %s%s\n", std::getenv("DISPLAY"), xvfb ? " (Xvfb of its own)" : " (given)");
    else
        std::printf("display: offscreen (no Xvfb found)\n");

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
