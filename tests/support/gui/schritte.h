#pragma once
// Runs a test's steps one by one from inside the loop under test: each step is an event of its
// own, so what a step starts (clicks, keys) is dispatched before the next step runs. A step
// waits while a modal window of the previous one still runs its own loop.
#include "platform/gui/events.h"
#include "platform/gui/part.h"
#include "support/gui/gui_test.h"

#include <QTimer>

#include <deque>
#include <functional>

namespace kw::testgui {

class Schritte : public rt::gui::XbpPart {
public:
    std::deque<std::function<void()>> liste;
    // Posts the event that runs the next step.
    void weiter() { rt::gui::postAppEvent(rt::gui::ev::User, {}, {}, this); }
    void handleEvent(int code, const rt::gui::Param &, const rt::gui::Param &) override {
        if (code != rt::gui::ev::User || liste.empty())
            return;
        if (activeModal()) {
            QTimer::singleShot(10, [this] { weiter(); });
            return;
        }
        auto schritt = std::move(liste.front());
        liste.pop_front();
        schritt();
        if (!liste.empty())
            weiter();
    }
};

} // namespace kw::testgui
