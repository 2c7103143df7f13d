// The event queue: posting, fetching, dispatch, nested loops, keys typed through the queue.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include "platform/gui/gui.h"
#include "support/gui/gui_test.h"

using namespace rt::gui;
namespace tg = kw::testgui;

namespace {

struct Window {
    XbpDialog *dlg;
    explicit Window(Point pos = {100, 100}, Size size = {400, 300}) {
        dlg = new XbpDialog(nullptr, nullptr, pos, size);
        dlg->create();
        kw::testgui::dispatchPending(); // activation and the like
    }
    ~Window() {
        if (setAppWindow() == dlg)
            setAppWindow(nullptr);
        delete dlg;
        tg::dispatchPending();
    }
};

// The loop the screens run: fetch and dispatch until the first close event, whatever its target.
int loopUntilClose() {
    int n = 0;
    for (;;) {
        Param mp1, mp2;
        XbpPart *target = nullptr;
        const int code = appEvent(mp1, mp2, target, 5000);
        if (code == ev::None)
            return -1;
        target->handleEvent(code, mp1, mp2);
        ++n;
        if (code == ev::Close)
            return n;
    }
}

} // namespace

TEST(EventQueue, PostedEventsReachTheirTargetsInOrder) {
    Window w;
    auto *a = new XbpPushButton(w.dlg->drawingArea(), nullptr, {10, 10}, {80, 24});
    auto *b = new XbpPushButton(w.dlg->drawingArea(), nullptr, {100, 10}, {80, 24});
    a->create();
    b->create();
    std::vector<std::string> seen;
    a->activate = [&](const Param &, const Param &, XbpPart *p) { seen.push_back(p == a ? "a" : "?"); };
    b->activate = [&](const Param &, const Param &, XbpPart *p) { seen.push_back(p == b ? "b" : "?"); };
    b->keyboard = [&](const Param &mp1, const Param &, XbpPart *) {
        seen.push_back("key " + std::to_string(mp1.number()));
    };
    postAppEvent(ev::Activate, {}, {}, b);
    postAppEvent(ev::Activate, {}, {}, a);
    postAppEvent(ev::Keyboard, key::F5, {}, b);
    EXPECT_TRUE(eventPending());
    EXPECT_EQ(tg::dispatchPending(), 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "a", "key " + std::to_string(key::F5)}));
    EXPECT_EQ(lastAppEvent(), ev::Keyboard);
}

TEST(EventQueue, AnEventWithoutTargetGoesToTheApplicationWindow) {
    Window w;
    Param mp1, mp2;
    XbpPart *target = nullptr;
    postAppEvent(ev::User + 1, 7);
    EXPECT_EQ(appEvent(mp1, mp2, target, 1000), ev::User + 1);
    EXPECT_EQ(target, appDesktop()); // no application window yet
    EXPECT_EQ(mp1, Param(7));
    setAppWindow(w.dlg);
    postAppEvent(ev::Close);
    EXPECT_EQ(appEvent(mp1, mp2, target, 1000), ev::Close);
    EXPECT_EQ(target, w.dlg);
    EXPECT_EQ(setAppWindow(), w.dlg);
}

TEST(EventQueue, AppEventTimesOutWithNoEvent) {
    Param mp1, mp2;
    XbpPart *target = reinterpret_cast<XbpPart *>(1);
    EXPECT_EQ(appEvent(mp1, mp2, target, 30), ev::None);
    EXPECT_EQ(target, nullptr);
}

TEST(EventQueue, NestedLoopsEndAtTheFirstCloseEventWhateverItsTarget) {
    Window main;
    Window other({50, 50}, {200, 100});
    setAppWindow(main.dlg);
    auto *button = new XbpPushButton(main.dlg->drawingArea(), nullptr, {10, 10}, {80, 24});
    button->create();
    std::vector<std::string> trace;
    int innerHandled = -1;
    // The button runs an inner loop (like a modal dialog or a screen inside a menu command).
    button->activate = [&](const Param &, const Param &, XbpPart *) {
        trace.push_back("inner start");
        postAppEvent(ev::User + 2, {}, {}, other.dlg); // handled inside the inner loop
        postAppEvent(ev::Close);                       // ends the inner loop, reaches main
        innerHandled = loopUntilClose();
        trace.push_back("inner end");
        postAppEvent(ev::Close, {}, {}, other.dlg); // for the outer loop
    };
    main.dlg->close = [&](const Param &, const Param &, XbpPart *) { trace.push_back("main close"); };
    other.dlg->close = [&](const Param &, const Param &, XbpPart *) { trace.push_back("other close"); };
    // The outer loop: the button's activation, then a close request on another window.
    tg::click(button);
    const int outer = loopUntilClose();
    EXPECT_EQ(innerHandled, 2);
    EXPECT_GE(outer, 2); // the click (with the whole inner loop), then the close
    EXPECT_EQ(trace, (std::vector<std::string>{"inner start", "main close", "inner end", "other close"}));
}

TEST(EventQueue, ACloseRequestOnTheWindowBecomesACloseEventAndTheWindowStays) {
    Window w;
    w.dlg->show();
    int closes = 0;
    w.dlg->close = [&](const Param &, const Param &, XbpPart *p) {
        EXPECT_EQ(p, w.dlg);
        ++closes;
    };
    w.dlg->widget()->close(); // what the frame's close button does
    tg::dispatchPending();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(w.dlg->widget()->isVisible());
}

TEST(EventQueue, TypedKeysGoThroughTheQueueIntoTheField) {
    Window w;
    w.dlg->show();
    auto *sle = new XbpSLE(w.dlg->drawingArea(), nullptr, {10, 10}, {200, 24});
    sle->create();
    std::vector<long long> keys;
    sle->keyboard = [&](const Param &mp1, const Param &, XbpPart *) { keys.push_back(mp1.number()); };
    tg::typeText(sle, "aB\xc3\xa4"); // aBä
    EXPECT_EQ(sle->editBuffer(), ""); // not handled yet: waiting in the queue
    tg::dispatchPending();
    EXPECT_EQ(sle->editBuffer(), "aB\x84");
    EXPECT_EQ(keys, (std::vector<long long>{'a', 'B', 0x84}));
    EXPECT_TRUE(sle->changed());
    tg::typeKey(sle, key::Home);
    tg::typeKey(sle, key::Delete);
    tg::dispatchPending();
    EXPECT_EQ(sle->editBuffer(), "B\x84");
}

TEST(EventQueue, AKeyCallbackThatMovesTheFocusTakesTheKeyAway) {
    Window w;
    w.dlg->show();
    auto *first = new XbpSLE(w.dlg->drawingArea(), nullptr, {10, 50}, {200, 24});
    auto *second = new XbpSLE(w.dlg->drawingArea(), nullptr, {10, 10}, {200, 24});
    first->create();
    second->create();
    setAppFocus(first);
    tg::dispatchPending();
    first->keyboard = [&](const Param &mp1, const Param &, XbpPart *) {
        if (mp1.number() == key::Enter || mp1.number() == 'x')
            setAppFocus(second);
    };
    tg::typeText(first, "ax");
    tg::dispatchPending();
    EXPECT_EQ(first->editBuffer(), "a");
    EXPECT_EQ(second->editBuffer(), "");
    EXPECT_EQ(setAppFocus(), second);
}

TEST(EventQueue, ClearingTheKeyboardBufferDropsKeysAndTargetlessCloses) {
    Window w;
    setAppWindow(w.dlg);
    int other = 0;
    w.dlg->close = [&](const Param &, const Param &, XbpPart *) { ++other; };
    w.dlg->activate = [&](const Param &, const Param &, XbpPart *) { ++other; };
    postAppEvent(ev::Keyboard, 'a', {}, w.dlg);
    postAppEvent(ev::Close);                    // raised by a dialog while it ended
    postAppEvent(ev::Activate, {}, {}, w.dlg);  // kept
    postAppEvent(ev::Close, {}, {}, w.dlg);     // a close request on a window: kept
    clearKeyboardBuffer();
    EXPECT_EQ(tg::dispatchPending(), 2);
    EXPECT_EQ(other, 2);
}

TEST(EventQueue, ApplicationKeyHandlersAreKeptAndRestored) {
    int hits = 0;
    Callback h = [&](const Param &, const Param &, XbpPart *) { ++hits; };
    EXPECT_FALSE(setAppEvent(key::F7));
    EXPECT_FALSE(setAppEvent(key::F7, h));
    Callback now = setAppEvent(key::F7);
    ASSERT_TRUE(now);
    now({}, {}, nullptr);
    EXPECT_EQ(hits, 1);
    Callback before = setAppEvent(key::F7, Callback{});
    EXPECT_TRUE(before);
    EXPECT_FALSE(setAppEvent(key::F7));
}

TEST(EventQueue, FocusChangesArriveAsEvents) {
    Window w;
    w.dlg->show();
    auto *a = new XbpSLE(w.dlg->drawingArea(), nullptr, {10, 50}, {200, 24});
    auto *b = new XbpSLE(w.dlg->drawingArea(), nullptr, {10, 10}, {200, 24});
    a->create();
    b->create();
    setAppFocus(a);
    tg::dispatchPending();
    std::vector<std::string> trace;
    a->killInputFocus = [&](const Param &, const Param &, XbpPart *) { trace.push_back("a lost"); };
    b->setInputFocus = [&](const Param &, const Param &, XbpPart *) { trace.push_back("b got"); };
    EXPECT_EQ(setAppFocus(b), a);
    tg::dispatchPending();
    EXPECT_EQ(trace, (std::vector<std::string>{"a lost", "b got"}));
    EXPECT_TRUE(b->hasInputFocus());
}

// A window that has just been shown becomes active only after the focus was given: the
// control hears of it once, all the same.
TEST(EventQueue, TheFocusGivenInAWindowThatIsNotActiveYetArrivesOnce) {
    Window other;
    other.dlg->show();
    tg::dispatchPending();
    auto *dlg = new XbpDialog(nullptr, nullptr, {150, 150}, {300, 200}, false);
    dlg->create();
    auto *a = new XbpSLE(dlg->drawingArea(), nullptr, {10, 50}, {200, 24});
    a->create();
    int got = 0;
    a->setInputFocus = [&](const Param &, const Param &, XbpPart *) { ++got; };
    dlg->show();
    setAppFocus(a);
    tg::dispatchPending();
    EXPECT_EQ(got, 1);
    EXPECT_TRUE(a->hasInputFocus());
    setAppFocus(a); // has it already
    tg::dispatchPending();
    EXPECT_EQ(got, 1);
    delete dlg;
    tg::dispatchPending();
}

// A modal entry dialog inside a screen's loop, built as the program builds its address entry:
// its "Speichern" posts a close event without a target, which reaches the main window's
// (temporarily replaced) close callback and ends the dialog; the close that the dialog's own
// close callback raises while it ends is dropped with the keyboard buffer, so the screen's
// loop goes on until the user's own close request.
TEST(EventQueue, AModalDialogEndsWithoutEndingTheScreenLoopAroundIt) {
    Window main;
    setAppWindow(main.dlg);
    main.dlg->show();
    int quitQuestions = 0;
    main.dlg->close = [&](const Param &, const Param &, XbpPart *) { ++quitQuestions; };
    auto *open = new XbpPushButton(main.dlg->drawingArea(), nullptr, {10, 10}, {80, 24});
    open->create();
    std::string stored;
    open->activate = [&](const Param &, const Param &, XbpPart *) {
        auto *dlg = new XbpDialog(appDesktop(), main.dlg, {100, 100}, {300, 200}, false);
        dlg->setTitle("Adresseingabe:");
        dlg->create();
        dlg->close = [](const Param &, const Param &, XbpPart *) { postAppEvent(ev::Close); };
        auto *name = new XbpSLE(dlg->drawingArea(), nullptr, {10, 100}, {200, 24});
        name->create();
        auto *save = new XbpPushButton(dlg->drawingArea(), nullptr, {10, 10}, {96, 24});
        save->setCaption("Speichern");
        save->create();
        bool readExit = false;
        save->activate = [&](const Param &, const Param &, XbpPart *) {
            stored = name->editBuffer();
            postAppEvent(ev::Close);
        };
        dlg->show();
        main.dlg->disable();
        Callback mainClose = main.dlg->close;
        main.dlg->close = [&](const Param &, const Param &, XbpPart *) { // the controller's killRead
            readExit = true;
            Callback own = dlg->close;
            own({}, {}, dlg);
        };
        tg::whenModal([&](QWidget *w) {
            tg::typeText(name, "Anna");
            tg::pressButton(w, "Speichern");
        });
        while (!readExit) {
            Param mp1, mp2;
            XbpPart *target = nullptr;
            const int code = appEvent(mp1, mp2, target, 10000);
            ASSERT_NE(code, ev::None);
            target->handleEvent(code, mp1, mp2);
        }
        main.dlg->close = mainClose;
        main.dlg->enable();
        delete dlg;
        clearKeyboardBuffer();
    };
    postAppEvent(ev::Activate, {}, {}, open);
    // The screen's loop: ends at the first close event, whatever its target.
    bool userClosed = false;
    QTimer::singleShot(300, [&] {
        userClosed = true;
        main.dlg->widget()->close(); // the user's close request, after the dialog has gone
    });
    for (;;) {
        Param mp1, mp2;
        XbpPart *target = nullptr;
        const int code = appEvent(mp1, mp2, target, 10000);
        ASSERT_NE(code, ev::None);
        target->handleEvent(code, mp1, mp2);
        if (code == ev::Close)
            break;
    }
    EXPECT_TRUE(userClosed);
    EXPECT_EQ(stored, "Anna");
    EXPECT_EQ(quitQuestions, 1); // only the user's request reached the restored callback
    EXPECT_TRUE(main.dlg->isEnabled());
    setAppWindow(nullptr);
}
