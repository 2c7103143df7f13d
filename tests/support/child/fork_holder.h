#pragma once
// A child process that runs `setup`, reports whether it succeeded, and then holds what it
// took (open tables, locks) until release() or the object's end: another program on the
// same files, for tests of sharing and locks.
#include <functional>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace kwtest {

class Holder {
public:
    explicit Holder(const std::function<bool()> &setup) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            char ok = '0';
            try {
                ok = setup() ? '1' : '0';
            } catch (...) {
            }
            (void)!::write(up[1], &ok, 1);
            char c;
            (void)!::read(down[0], &c, 1);
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        toChild_ = down[1];
        char ok = '0';
        if (::read(up[0], &ok, 1) != 1)
            ok = '0';
        ::close(up[0]);
        ok_ = ok == '1';
    }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    ~Holder() { release(); }
    bool ok() const { return ok_; }
    void release() {
        if (pid_ <= 0)
            return;
        ::close(toChild_);
        int status;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    bool ok_ = false;
};

} // namespace kwtest
