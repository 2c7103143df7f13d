// The progress bar: bounds, counting, the drawing of the squares and the drawing thread; and
// the thread and signal objects it runs on.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <atomic>
#include <functional>

#include "import/progressbar.h"
#include "platform/core/thread.h"
#include "platform/gui/gui.h"
#include "support/gui/gui_test.h"

namespace gui = rt::gui;

namespace {

TEST(Signal, KeepsOneWakeUpAndTimesOut) {
    rt::Signal s;
    EXPECT_FALSE(s.wait(1));
    s.signal();
    s.signal();
    EXPECT_TRUE(s.wait(0));
    EXPECT_FALSE(s.wait(0));
}

TEST(Thread, RunsTurnsUntilTheIntervalIsNoneAndIsWaitedFor) {
    struct Zaehler : rt::Thread {
        std::atomic<int> turns{0};
        std::atomic<bool> started{false};
        rt::Signal weiter;
        void execute() override {
            ++turns;
            weiter.wait(-1);
        }
    } t;
    t.setAtStart([&] { t.started = true; });
    t.setInterval(0);
    ASSERT_TRUE(t.start());
    EXPECT_FALSE(t.start());
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return t.turns == i; }, 10000));
        t.weiter.signal();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.turns == 3; }, 10000));
    t.setInterval(std::nullopt);
    t.weiter.signal();
    t.weiter.signal();
    EXPECT_TRUE(t.synchronize(0));
    EXPECT_FALSE(t.active());
    EXPECT_TRUE(t.started);
}

class Fortschritt : public ::testing::Test {
protected:
    void TearDown() override {
        delete bar;
        delete host;
        kw::testgui::dispatchPending();
    }
    // A bar in a host window; its thread draws only when signalled. In a hidden host the
    // window system asks for no repaints, so only the thread draws.
    kw::ProgressBar *neu(gui::Size s, bool zeigen = true) {
        host = new gui::XbpDialog(gui::appDesktop(), nullptr, {50, 50}, {500, 500}, false);
        host->create();
        if (zeigen)
            host->show();
        bar = new kw::ProgressBar(host->drawingArea(), nullptr, {10, 10}, s);
        bar->setMaxWait(100000);
        bar->create();
        return bar;
    }
    // The bar's pixel (bottom-left origin) is its colour (true) or white (false).
    std::string reihe(const std::vector<gui::Point> &punkte) {
        const QImage img = bar->presSpace().image();
        std::string out;
        for (gui::Point p : punkte) {
            const QRgb c = img.pixel(p.x, img.height() - 1 - p.y);
            out += c == gui::graColor(bar->color()) ? 'X' : c == gui::graColor(gui::gra::White) ? '.' : '?';
        }
        return out;
    }
    gui::XbpDialog *host = nullptr;
    kw::ProgressBar *bar = nullptr;
};

TEST_F(Fortschritt, BoundsSwapAndRestartTheBar) {
    kw::ProgressBar b;
    EXPECT_EQ(b.minimum(), 0);
    EXPECT_EQ(b.maximum(), 100);
    EXPECT_EQ(b.every(), 100);
    EXPECT_EQ(b.color(), gui::gra::Red);
    b.increment(5);
    b.current(30);
    EXPECT_EQ(b.runningCount(), 30);
    EXPECT_EQ(b.current(rt::Value("viel")), 30);
    EXPECT_EQ(b.runningCount(), 30);
    b.minimum(150); // above the maximum: swapped
    EXPECT_EQ(b.minimum(), 100);
    EXPECT_EQ(b.maximum(), 150);
    EXPECT_EQ(b.current(), 100);
    EXPECT_EQ(b.runningCount(), 100);
    b.maximum(20); // below the minimum: swapped
    EXPECT_EQ(b.minimum(), 20);
    EXPECT_EQ(b.maximum(), 100);
    EXPECT_EQ(b.current(), 20);
    EXPECT_EQ(b.every(), 80);
}

TEST_F(Fortschritt, SquaresRowCentredAndFilledUpToTheCount) {
    neu({400, 24});
    EXPECT_EQ(bar->squares(), 16); // Int(400 / 25) on creation; the drawing counts the inner size
    bar->display();
    EXPECT_EQ(bar->squares(), 17); // Int(398 / 23)
    // Square k spans x 5.5 + 23k .. 25.5 + 23k; its middle:
    std::vector<gui::Point> mitten;
    for (int k = 0; k < 17; ++k)
        mitten.push_back({15 + 23 * k, 12});
    struct Fall {
        double zaehler;
        std::string bild;
    } faelle[] = {
        {0, "X................"},
        {50, "XXXXXXXXX........"},
        {100, "XXXXXXXXXXXXXXXXX"},
        {300, "XXXXXXXXXXXXXXXXX"},
    };
    for (const Fall &f : faelle) {
        bar->current(0);
        bar->increment(f.zaehler);
        bar->display();
        EXPECT_EQ(reihe(mitten), f.bild) << f.zaehler;
        if (f.zaehler == 0) { // right of the count all is white, the gaps and the margin too
            EXPECT_EQ(reihe({{4, 12}, {27, 12}, {397, 12}}), "...");
        }
    }
}

TEST_F(Fortschritt, ATallBarFillsAColumnUpwards) {
    neu({24, 400});
    bar->increment(50);
    bar->display();
    std::vector<gui::Point> mitten;
    for (int k = 0; k < 17; ++k)
        mitten.push_back({12, 15 + 23 * k});
    EXPECT_EQ(reihe(mitten), "XXXXXXXXX........");
}

TEST_F(Fortschritt, EveryStepWakesTheDrawingThread) {
    neu({400, 24}, false);
    EXPECT_TRUE(bar->active());
    bar->display(); // counts the 17 squares
    bar->current(0);
    ASSERT_EQ(bar->every(), 5); // 100 / 17
    const std::vector<gui::Point> dritte{{15 + 23 * 2, 12}};
    EXPECT_EQ(reihe(dritte), ".");
    bar->increment(14); // no step: the thread waits on
    bar->increment(1);  // 15, a step: the thread draws at once
    EXPECT_TRUE(QTest::qWaitFor([&] { return reihe(dritte) == "X"; }, 10000));
    bar->destroy(); // ends the waiting thread without waiting out maxWait
    EXPECT_FALSE(bar->active());
}

TEST_F(Fortschritt, ImportBarIsShownByItsThreadAndStartsAgainAtAHundred) {
    bar = kw::kexprogress(nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 10000));
    EXPECT_EQ(bar->minimum(), 1);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->current(), 1);
    EXPECT_EQ(bar->color(), gui::gra::Pink);
    EXPECT_EQ(bar->currentSize(), (gui::Size{960, 10}));
    EXPECT_EQ(bar->currentPos(), (gui::Point{0, 0}));
    EXPECT_EQ(kw::kexprogressinc(bar, 99), 99);
    EXPECT_EQ(bar->runningCount(), 2);
    EXPECT_EQ(kw::kexprogressinc(bar, 100), 1);
    EXPECT_EQ(bar->runningCount(), 1);
    EXPECT_EQ(bar->color(), gui::gra::Red);
}

} // namespace
