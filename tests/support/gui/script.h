#pragma once
// Steps that run one after another inside a running loop (a modal read, a screen's loop), each
// as an event that the loop fetches and dispatches, once the queue has stayed empty for a few
// turns and no modal window is open. When the loop still runs well after the last step, the test
// fails and giveUp ends the loop from outside.
#include "platform/gui/events.h"
#include "platform/gui/part.h"
#include "support/gui/gui_test.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace kw::testgui {

class Script {
public:
    Script() : runner_(this) {}
    Script &then(std::function<void()> step) {
        steps_.push_back(std::move(step));
        return *this;
    }
    // giveUp: how to end the loop from outside (none: the test waits for its time-out).
    void start(std::function<void()> giveUp = {}, int limitMs = 15000) {
        giveUp_ = std::move(giveUp);
        limitMs_ = limitMs;
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start(10);
        clock_.start();
    }
    void stop() { timer_.stop(); }
    bool finished() const { return steps_.empty(); }

    // Whether a step waits while an application-modal window is up. Off when the loop under
    // test is itself such a window.
    bool waitForAppModal = true;

private:
    struct Runner : rt::gui::XbpPart {
        explicit Runner(Script *s) : script(s) {}
        void handleEvent(int code, const rt::gui::Param &, const rt::gui::Param &) override {
            if (code == rt::gui::ev::User)
                script->runNext();
        }
        Script *script;
    };

    void tick() {
        if (steps_.empty()) {
            if (clock_.elapsed() > limitMs_ && giveUp_) {
                timer_.stop();
                ADD_FAILURE() << "the loop was still running after the last step";
                auto g = std::move(giveUp_);
                g();
                rt::gui::postAppEvent(rt::gui::ev::User, {}, {}, &runner_); // wakes the loop up
            }
            return;
        }
        if (posted_ || rt::gui::eventPending() || QApplication::activeModalWidget() ||
            (waitForAppModal && activeModal())) {
            idle_ = 0;
            return;
        }
        if (++idle_ < 3)
            return;
        idle_ = 0;
        posted_ = true;
        rt::gui::postAppEvent(rt::gui::ev::User, {}, {}, &runner_);
    }

    void runNext() {
        posted_ = false;
        if (steps_.empty())
            return;
        auto step = std::move(steps_.front());
        steps_.pop_front();
        step();
        clock_.restart();
    }

    Runner runner_;
    std::deque<std::function<void()>> steps_;
    std::function<void()> giveUp_;
    QTimer timer_;
    QElapsedTimer clock_;
    int idle_ = 0;
    int limitMs_ = 15000;
    bool posted_ = false;
};

} // namespace kw::testgui
