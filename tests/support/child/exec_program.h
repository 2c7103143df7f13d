#pragma once
// A child process for a test that kills the program at a chosen moment: one test of a child
// program built with the tests (kw_test_child) runs the child's half. The child learns what to
// do from its environment and tells the parent that it got there by making a file; the parent
// then kills it with SIGKILL (no exit routine, no close runs) and looks at the files.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kwtest {

class Kind {
public:
    // The path of a child program from its place in the build tree ("tests/import/kind_import").
    static std::string programm(const std::string &ort) { return std::string(KW_BINARY_DIR) + "/" + ort; }

    // Starts the test `name` ("Suite.Test") of the child program at `ort` with these variables
    // added.
    Kind(const std::string &ort, const std::string &name, std::vector<std::pair<std::string, std::string>> umgebung) {
        // Everything the child needs is made before the fork: the parent runs threads, and the
        // child may only exec.
        umgebung.emplace_back("QT_QPA_PLATFORM", "offscreen");
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e) {
            const std::string eintrag = *e;
            bool ersetzt = false;
            for (const auto &[k, v] : umgebung)
                ersetzt = ersetzt || eintrag.rfind(k + "=", 0) == 0;
            if (!ersetzt)
                env.push_back(eintrag);
        }
        for (const auto &[k, v] : umgebung)
            env.push_back(k + "=" + v);
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string pfad = programm(ort), filter = "--gtest_filter=" + name;
        char *argv[] = {pfad.data(), filter.data(), nullptr};
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execve(pfad.c_str(), argv, envp.data());
        ::_exit(127);
    }
    Kind(const Kind &) = delete;
    Kind &operator=(const Kind &) = delete;
    ~Kind() { toeten(); }

    // Waits until the child has made the file, or has ended, or the time is up.
    bool wartetAuf(const std::filesystem::path &marke, std::chrono::milliseconds zeit = std::chrono::seconds(60)) {
        const auto ende = std::chrono::steady_clock::now() + zeit;
        while (!std::filesystem::exists(marke)) {
            int status = 0;
            if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            if (std::chrono::steady_clock::now() > ende)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Waits until the child has ended; false when the time is up first.
    bool endet(std::chrono::milliseconds zeit = std::chrono::seconds(60)) {
        const auto ende = std::chrono::steady_clock::now() + zeit;
        while (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            if (std::chrono::steady_clock::now() > ende)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Kills the child and waits for its end.
    void toeten() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // In the child: makes the file the parent waits for, then waits to be killed.
    [[noreturn]] static void angekommen(const std::filesystem::path &marke) {
        const int fd = ::open(marke.c_str(), O_WRONLY | O_CREAT, 0644);
        ::close(fd);
        for (;;)
            ::pause();
    }

private:
    pid_t pid_ = -1;
};

} // namespace kwtest
