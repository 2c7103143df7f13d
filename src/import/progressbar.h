#pragma once
// A progress bar: a row (or column) of coloured squares. The owner of the work only counts
// (increment); the bar's own thread redraws at the latest every maxWait hundredths of a second
// and at once whenever the count has advanced by a step.
//
// Threads: the bar's thread draws into the control's presentation space under its lock; the
// window itself is repainted on the GUI thread (the space asks for it through a queued call),
// and the thread's start callback shows the control through the GUI thread as well. Bounds,
// value and colour are kept under a lock of their own; a drawing reads them once.
#include <mutex>
#include <optional>

#include <QPointer>

#include "platform/core/thread.h"
#include "platform/core/value.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/controls.h"

class QObject;

namespace kw {

class ProgressBar : public rt::gui::PartClass<"ProgressBar", rt::gui::XbpStatic>, public rt::Signal, public rt::Thread {
public:
    ProgressBar(rt::gui::XbpPart *parent = nullptr, rt::gui::XbpPart *owner = nullptr,
                rt::gui::Point pos = {}, rt::gui::Size size = {}, bool visible = true);
    ~ProgressBar() override;

    // Creates the control and starts the drawing thread.
    rt::gui::XbpPart &create() override;
    // Stops the drawing thread (waits for it unless called on it) and destroys the control.
    void destroy() override;
    // Clears the bar and resizes the control.
    bool setSize(rt::gui::Size size) override;

    // Draws the bar once.
    void display();
    // Advances the count by n; every every-th step wakes the drawing thread.
    void increment(double n = 1);

    // Bounds and value: assigning a bound swaps the two when they would cross and restarts the
    // bar at the minimum; current ignores a value that is not a number.
    double minimum() const;
    double minimum(double n);
    double maximum() const;
    double maximum(double n);
    double current() const;
    double current(const rt::Value &n);
    double current(double n) { return current(rt::Value(n)); }

    long color() const;
    void setColor(long color);
    long maxWait() const;
    void setMaxWait(long hundredths);

    // For tests and the drawing: the running count, the step, the squares that fit.
    double runningCount() const;
    long every() const;
    int squares() const;
    rt::gui::XbpPresSpace &presSpace() { return ps_; }

protected:
    void execute() override;
    void displayHoriz(rt::gui::XbpPresSpace &oPS, rt::gui::Size aSize);
    void displayVert(rt::gui::XbpPresSpace &oPS, rt::gui::Size aSize);

private:
    struct State {
        double minimum, maximum, current, running;
        long color;
    };
    State snapshot() const;
    void restart(); // current := minimum

    mutable std::mutex m_;
    int squares_ = 1;
    long every_ = 100;
    double running_ = 0; // _current
    long maxWait_ = 100;
    long color_ = rt::gui::gra::Red;
    std::optional<double> minimum_, maximum_;
    double current_ = 0;

    rt::gui::XbpPresSpace ps_;
    QPointer<QObject> gui_; // receives what the drawing thread hands to the GUI thread
};

// A bar at the foot of the screen, pink, from 1 to 100 (odlg is not used).
ProgressBar *kexprogress(rt::gui::XbpPart *odlg);
// Advances the bar while zaehler is below 100 and answers zaehler; else starts it again at 1
// in red and answers 1.
long kexprogressinc(ProgressBar *oprogress, long zaehler);

} // namespace kw
