#pragma once
// Thread and signal objects: a thread that runs its execute() again and again with an
// interval, and a signal that a waiting thread is woken with.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <atomic>

namespace rt {

// wait(n) blocks until signal() or until n hundredths of a second have passed. A signal given
// while no thread waits is kept for the next wait (one at most), so that a wake-up given just
// before the waiter arrives is not lost.
class Signal {
public:
    virtual ~Signal() = default;
    // hundredths < 0: no time limit. True when woken by a signal.
    bool wait(long hundredths = -1);
    void signal();

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool pending_ = false;
};

// start() runs the start callback and then execute() on a new thread; after each execute()
// the thread waits the interval and runs it again, until the interval is none.
class Thread {
public:
    Thread() = default;
    virtual ~Thread(); // waits for the thread (it should have been told to stop)
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    // Interval in hundredths of a second between two turns; nullopt: no further turn.
    void setInterval(std::optional<long> hundredths);
    std::optional<long> interval() const;
    void setAtStart(std::function<void()> callback);

    // False when the thread runs already.
    bool start();
    bool active() const { return active_; }
    // Waits for the thread's end; hundredths 0: without limit. True when it has ended.
    bool synchronize(long hundredths = 0);
    // Is the caller this object's thread?
    bool isCurrent() const;

protected:
    // One turn of the thread.
    virtual void execute() {}

private:
    void run();

    mutable std::mutex m_;
    std::condition_variable ended_;
    std::optional<long> interval_;
    std::function<void()> atStart_;
    std::thread thread_;
    std::atomic<bool> active_{false};
};

} // namespace rt
