/*
 * Draws a progress bar as a row or column of filled squares in the control's presentation space,
 * redrawn by the bar's own thread. `increment` adds to the running count and signals that thread
 * whenever the count reaches a multiple of `every_`. `execute`, run on that thread, waits for a
 * signal for at most `maxWait` and then draws. Bounds, value, colour, step and square count are
 * shared under `m_`, and a drawing reads them once through `snapshot`. `create` sets up `gui_` and
 * the presentation space before it starts the thread, and `destroy` stops the thread before it
 * tears both down.
 */
#include "import/progressbar.h"

#include <QObject>

#include <algorithm>
#include <cmath>

#include "platform/gui/events.h"

namespace gui = rt::gui;

namespace kw {

ProgressBar::ProgressBar(gui::XbpPart *parent, gui::XbpPart *owner, gui::Point pos, gui::Size size, bool visible)
    : PartClass(parent, owner, pos, size, visible) {
    setInterval(0);
    // The thread shows the control, which may have been created hidden: through the GUI thread.
    setAtStart([this] {
        // `gui_` is copied under the lock because `destroy` clears it from another thread. A
        // `QPointer` also turns null once its object has been deleted with the widget, so a
        // control that is already gone is not shown.
        QPointer<QObject> ziel;
        {
            std::lock_guard<std::mutex> lk(m_);
            ziel = gui_;
        }
        if (ziel)
            QMetaObject::invokeMethod(ziel.data(), [this] { show(); }, Qt::QueuedConnection);
    });
    setType(gui::StaticRaisedBox);
    paint = [this](const gui::Param &, const gui::Param &, gui::XbpPart *) { display(); };
    color_ = gui::gra::Red;
    squares_ = 1;
    // No bound is set yet, so this sets only `current_`; `every_` and `running_` are left as they
    // are.
    current(0);
    every_ = 1;
    maxWait_ = 100;
    minimum(0);
    // Setting both bounds restarts the bar at 0 with both bounds present, which gives `every_` =
    // trunc(100 / 1) = 100 and `running_` = 0.
    maximum(100);
}

ProgressBar::~ProgressBar() {
    if (active())
        destroy();
}

gui::XbpPart &ProgressBar::create() {
    XbpStatic::create();
    {
        std::lock_guard<std::mutex> lk(m_);
        // The object is a child of the widget, so it dies with the widget; queued calls are
        // delivered through it.
        gui_ = new QObject(widget());
    }
    ps_.create(this);
    const gui::Size s = currentSize();
    {
        std::lock_guard<std::mutex> lk(m_);
        // The squares are h pixels wide with a 1-pixel gap, so a 400 by 24 control holds 400 / 25
        // = 16 of them.
        squares_ = static_cast<int>(s.width / (s.height + 1));
    }
    start();
    return *this;
}

void ProgressBar::destroy() {
    setInterval(std::nullopt);
    // The signal wakes a thread that is waiting in `execute`, so that it can end.
    if (active())
        signal();
    if (!isCurrent())
        synchronize(0);
    ps_.destroy();
    {
        std::lock_guard<std::mutex> lk(m_);
        gui_ = nullptr;
    }
    XbpStatic::destroy();
}

bool ProgressBar::setSize(gui::Size size) {
    ps_.lock();
    const gui::Size s = ps_.size();
    ps_.setAreaColor(gui::gra::White);
    // Paints white inside the 1-pixel frame, erasing the old squares before the resize.
    ps_.box(1, 1, s.width - 2, s.height - 2, gui::gra::Fill);
    ps_.unlock();
    return XbpStatic::setSize(size);
}

// ---- bounds and value ---------------------------------------------------------------------

double ProgressBar::minimum() const {
    std::lock_guard<std::mutex> lk(m_);
    return minimum_.value_or(0);
}

double ProgressBar::maximum() const {
    std::lock_guard<std::mutex> lk(m_);
    return maximum_.value_or(0);
}

double ProgressBar::current() const {
    std::lock_guard<std::mutex> lk(m_);
    return current_;
}

double ProgressBar::minimum(double n) {
    {
        std::lock_guard<std::mutex> lk(m_);
        // Crossing bounds are swapped: with a maximum of 100, `minimum(150)` leaves a minimum of
        // 100 and a maximum of 150.
        if (maximum_ && n > *maximum_) {
            minimum_ = *maximum_;
            maximum_ = n;
        } else {
            minimum_ = n;
        }
    }
    restart();
    return minimum();
}

double ProgressBar::maximum(double n) {
    {
        std::lock_guard<std::mutex> lk(m_);
        if (minimum_ && n < *minimum_) {
            maximum_ = *minimum_;
            minimum_ = n;
        } else {
            maximum_ = n;
        }
    }
    restart();
    return maximum();
}

void ProgressBar::restart() {
    std::optional<double> lo;
    {
        std::lock_guard<std::mutex> lk(m_);
        lo = minimum_;
    }
    if (lo)
        current(*lo);
}

double ProgressBar::current(const rt::Value &n) {
    std::lock_guard<std::mutex> lk(m_);
    if (!n.isNumber())
        return current_;
    current_ = n.number();
    if (minimum_ && maximum_) {
        // The step is the span divided per square: for 1 to 100 over 16 squares it is trunc(99 /
        // 16) = 6. Zero squares give a step of 0, and then every increment wakes the thread. Each
        // new value also resets the running count.
        every_ = squares_ == 0 ? 0 : static_cast<long>(std::trunc((*maximum_ - *minimum_) / squares_));
        running_ = current_;
    }
    return current_;
}

long ProgressBar::color() const {
    std::lock_guard<std::mutex> lk(m_);
    return color_;
}

void ProgressBar::setColor(long color) {
    std::lock_guard<std::mutex> lk(m_);
    color_ = color;
}

long ProgressBar::maxWait() const {
    std::lock_guard<std::mutex> lk(m_);
    return maxWait_;
}

void ProgressBar::setMaxWait(long hundredths) {
    std::lock_guard<std::mutex> lk(m_);
    maxWait_ = hundredths;
}

double ProgressBar::runningCount() const {
    std::lock_guard<std::mutex> lk(m_);
    return running_;
}

long ProgressBar::every() const {
    std::lock_guard<std::mutex> lk(m_);
    return every_;
}

int ProgressBar::squares() const {
    std::lock_guard<std::mutex> lk(m_);
    return squares_;
}

void ProgressBar::increment(double n) {
    bool wake;
    {
        std::lock_guard<std::mutex> lk(m_);
        running_ += n;
        // With `every_` 6, a running count of 12 wakes the thread and 13 does not. The remainder
        // is truncated, so 12.5 wakes it as well.
        wake = every_ == 0 || static_cast<long>(std::fmod(running_, static_cast<double>(every_))) == 0;
    }
    if (wake)
        signal();
}

// ---- drawing ------------------------------------------------------------------------------

void ProgressBar::execute() {
    wait(maxWait());
    display();
}

ProgressBar::State ProgressBar::snapshot() const {
    std::lock_guard<std::mutex> lk(m_);
    return {minimum_.value_or(0), maximum_.value_or(0), current_, running_, color_};
}

void ProgressBar::display() {
    // Before `create` or after `destroy` there is no presentation space, and nothing is drawn.
    if (!ps_.isCreated())
        return;
    ps_.lock();
    const gui::Size s = ps_.size();
    const gui::Size inner{s.width - 2, s.height - 2};
    if (inner.width > 0 && inner.height > 0) {
        // A frame wider than it is high is drawn horizontally; a square frame or a taller one is
        // drawn vertically.
        if (inner.width > inner.height)
            displayHoriz(ps_, inner);
        else
            displayVert(ps_, inner);
    }
    ps_.unlock();
}

void ProgressBar::displayHoriz(gui::XbpPresSpace &oPS, gui::Size aSize) {
    const State st = snapshot();
    const double w = aSize.width, h = aSize.height;
    const double span = st.maximum - st.minimum;
    // The fill length scales the running count by the span alone. On a 958-pixel inner width with
    // a span of 99, a count of 50 gives 958 × 50 / 99 ≈ 484 pixels; the result is capped at the
    // width.
    double nX = span == 0 ? 0 : w * st.running / span;
    nX = std::min(nX, w);
    oPS.setAreaColor(gui::gra::White);
    oPS.box(nX + 1, 1, w, h, gui::gra::Fill);
    oPS.setAreaColor(st.color);
    // Recomputed at each drawing and stored for `squares()`; `every_` changes only on the next
    // `current`. For example, 958 / 9 gives 106.
    const int n = static_cast<int>(w / (h + 1));
    {
        std::lock_guard<std::mutex> lk(m_);
        squares_ = n;
    }
    // Centres the row: 958 − 106 × 9 = 4 spare pixels, half of that plus 2 gives a start at x = 4.
    const double center = 2 + (w - n * (h + 1)) / 2;
    double x1 = std::max(2.0, center), x2 = x1 + h - 2;
    while (x2 < nX) {
        oPS.box(x1, 2, x2, h - 1, gui::gra::Fill);
        x1 += h + 1;
        x2 += h + 1;
    }
    // The square that holds the end of the fill is drawn whole, provided it ends inside the width.
    if (x2 < w)
        oPS.box(x1, 2, x2, h - 1, gui::gra::Fill);
}

void ProgressBar::displayVert(gui::XbpPresSpace &oPS, gui::Size aSize) {
    const State st = snapshot();
    const double w = aSize.width, h = aSize.height;
    const double span = st.maximum - st.minimum;
    // The same as the horizontal drawing, with width and height exchanged and the squares stacked
    // upwards.
    double nY = span == 0 ? 0 : h * st.running / span;
    nY = std::min(nY, h);
    oPS.setAreaColor(gui::gra::White);
    oPS.box(1, nY, w, h, gui::gra::Fill);
    oPS.setAreaColor(st.color);
    const int n = static_cast<int>(h / (w + 1));
    {
        std::lock_guard<std::mutex> lk(m_);
        squares_ = n;
    }
    const double center = 2 + (h - n * (w + 1)) / 2;
    double y1 = std::max(2.0, center), y2 = y1 + w - 2;
    while (y2 < nY) {
        oPS.box(2, y1, w - 1, y2, gui::gra::Fill);
        y1 += w + 1;
        y2 += w + 1;
    }
    if (y2 < h)
        oPS.box(2, y1, w - 1, y2, gui::gra::Fill);
}

// ---- the import's bar ----------------------------------------------------------------------

ProgressBar *kexprogress(gui::XbpPart *) {
    // The bar is created hidden; the start callback of its thread shows it.
    auto *bar = new ProgressBar(gui::appDesktop(), nullptr, {10, 10}, {400, 24}, false);
    bar->create();
    bar->minimum(1);
    bar->maximum(200);
    bar->current(1);
    bar->setColor(gui::gra::Pink);
    bar->setPos({0, 0});
    bar->setSize({960, 10});
    // `setSize` does not recompute `squares_`, so the step still uses the 16 squares from
    // `create`: the restart at 1 gives `every_` = trunc(99 / 16) = 6 until the next `current`.
    bar->maximum(100);
    return bar;
}

long kexprogressinc(ProgressBar *oprogress, long zaehler) {
    // The caller keeps and advances `zaehler`; this only adds one to the bar.
    if (zaehler < 100) {
        oprogress->increment();
        return zaehler;
    }
    // From 100 on, the running count starts again at 1 and the bar turns red.
    oprogress->current(1);
    oprogress->setColor(gui::gra::Red);
    return 1;
}

} // namespace kw
