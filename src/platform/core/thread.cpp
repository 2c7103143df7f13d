/*
 * A signal is a pending flag under a mutex with a condition variable. The worker runs the start
 * callback, then execute() in a loop, reading the interval again after each turn and stopping when
 * it is nullopt. Times are hundredths of a second, times 10 for milliseconds. The active flag,
 * cleared under the mutex at the end of run(), is what start() checks and synchronize() waits on.
 */
#include "platform/core/thread.h"

#include <chrono>

namespace rt {

bool Signal::wait(long hundredths) {
    std::unique_lock<std::mutex> lk(m_);
    auto woken = [this] { return pending_; };
    bool ok;
    if (hundredths < 0) {
        cv_.wait(lk, woken);
        ok = true;
    } else {
        // With the predicate, the result is false only on timeout with nothing pending: 50
        // hundredths waits up to 500 ms.
        ok = cv_.wait_for(lk, std::chrono::milliseconds(hundredths * 10), woken);
    }
    // Cleared on timeout too, so each wait uses up the one kept signal.
    pending_ = false;
    return ok;
}

void Signal::signal() {
    {
        std::lock_guard<std::mutex> lk(m_);
        pending_ = true;
    }
    cv_.notify_all();
}

Thread::~Thread() {
    if (thread_.joinable()) {
        // A thread cannot join itself, so when it destroys its own object it is detached.
        if (isCurrent())
            thread_.detach();
        else
            thread_.join();
    }
}

void Thread::setInterval(std::optional<long> hundredths) {
    std::lock_guard<std::mutex> lk(m_);
    interval_ = hundredths;
}

std::optional<long> Thread::interval() const {
    std::lock_guard<std::mutex> lk(m_);
    return interval_;
}

void Thread::setAtStart(std::function<void()> callback) {
    std::lock_guard<std::mutex> lk(m_);
    atStart_ = std::move(callback);
}

bool Thread::start() {
    std::lock_guard<std::mutex> lk(m_);
    if (active_)
        return false;
    // Assigning a new thread over a joinable one would call std::terminate.
    if (thread_.joinable())
        thread_.join(); // an earlier run has ended
    active_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void Thread::run() {
    std::function<void()> atStart;
    {
        std::lock_guard<std::mutex> lk(m_);
        // The callback is copied under the lock and run outside it.
        atStart = atStart_;
    }
    if (atStart)
        atStart();
    for (;;) {
        execute();
        const std::optional<long> pause = interval();
        if (!pause)
            break;
        // An interval of 0 or less starts the next turn at once.
        if (*pause > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(*pause * 10));
    }
    {
        std::lock_guard<std::mutex> lk(m_);
        active_ = false;
    }
    ended_.notify_all();
}

bool Thread::synchronize(long hundredths) {
    // From the thread itself, waiting for its own end would never finish.
    if (isCurrent())
        return false;
    {
        std::unique_lock<std::mutex> lk(m_);
        auto done = [this] { return !active_; };
        if (hundredths <= 0)
            ended_.wait(lk, done);
        else if (!ended_.wait_for(lk, std::chrono::milliseconds(hundredths * 10), done))
            return false;
    }
    std::lock_guard<std::mutex> lk(m_);
    if (thread_.joinable())
        thread_.join();
    return true;
}

bool Thread::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

} // namespace rt
