/*
 * Keeps one process-wide queue of application events that parts and Qt key handlers append to, and
 * that appEvent takes from one event at a time. Appending wakes Qt's event dispatcher, so an
 * appEvent waiting in Qt's loop returns. The event appEvent returned last is remembered in
 * fetched(), so its cloned Qt key event can be claimed once through takeFetchedKey by the same
 * target and code. purgeTarget removes a part from the queue, from fetched() and from the app
 * window. A Desktop part stands for the whole screen and is the default target.
 */
#include "platform/gui/events.h"

#include <deque>
#include <map>
#include <mutex>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "platform/gui/internal.h"
#include "platform/gui/part.h"

namespace rt::gui {

namespace {

struct Queued {
    int code = ev::None;
    Param mp1, mp2;
    XbpPart *target = nullptr;
    // The key event is owned by the queue entry and moves into fetched() when the entry is taken.
    std::unique_ptr<QKeyEvent> key; // the Qt event of a key typed into a widget
    // QPointer turns null if the receiver is destroyed while the event waits.
    QPointer<QObject> receiver;
};

struct Fetched {
    XbpPart *target = nullptr;
    int code = 0;
    std::unique_ptr<QKeyEvent> key;
    QPointer<QObject> receiver;
};

// Function-local statics are built on first use, so the queue exists before any part posts to it.
std::recursive_mutex &queueMutex() {
    static std::recursive_mutex m;
    return m;
}
std::deque<Queued> &queue() {
    static std::deque<Queued> q;
    return q;
}
Fetched &fetched() {
    static Fetched f;
    return f;
}
std::map<int, Callback> &appKeys() {
    static std::map<int, Callback> m;
    return m;
}
int g_lastEvent = ev::None;
bool g_delivering = false;
XbpPart *g_appWindow = nullptr;

class Desktop : public PartClass<"XbpDesktop", XbpIWindow> {
public:
    Desktop() : PartClass(DesktopTag{}) {}
    XbpPart &create() override { return *this; }
    // The desktop's size is the primary screen's size, or zero when there is no screen.
    Size currentSize() const override {
        if (auto *s = QGuiApplication::primaryScreen()) {
            const QSize z = s->geometry().size();
            return {z.width(), z.height()};
        }
        return {};
    }
    Point currentPos() const override { return {}; }
    QWidget *childContainer() const override { return nullptr; }
};

// Waking the dispatcher ends a WaitForMoreEvents wait in appEvent.
void wake() {
    if (auto *d = QAbstractEventDispatcher::instance())
        d->wakeUp();
}

void append(Queued &&e) {
    {
        std::lock_guard lock(queueMutex());
        queue().push_back(std::move(e));
    }
    wake();
}

} // namespace

namespace detail {

void postQtKey(XbpPart *target, int code, const QKeyEvent &event, QObject *receiver) {
    Queued e;
    e.code = ev::Keyboard;
    e.mp1 = code;
    e.target = target;
    // The event is cloned because the original belongs to Qt.
    e.key.reset(static_cast<QKeyEvent *>(event.clone()));
    e.receiver = receiver;
    append(std::move(e));
}

std::unique_ptr<QKeyEvent> takeFetchedKey(XbpPart *target, int code, QPointer<QObject> &receiver) {
    Fetched &f = fetched();
    // Only the key of the event fetched last is handed out, and only for its own target and code.
    // Clearing the target makes any second call return null.
    if (!f.key || f.target != target || f.code != code)
        return nullptr;
    receiver = f.receiver;
    f.target = nullptr;
    return std::move(f.key);
}

void purgeTarget(XbpPart *part) {
    std::lock_guard lock(queueMutex());
    auto &q = queue();
    for (auto it = q.begin(); it != q.end();)
        it = it->target == part ? q.erase(it) : it + 1;
    // A fetched event of the removed part is dropped too, along with its key.
    if (fetched().target == part)
        fetched() = Fetched{};
    if (g_appWindow == part)
        g_appWindow = nullptr;
}

bool deliveringKey() { return g_delivering; }
void setDeliveringKey(bool on) { g_delivering = on; }

void retire(XbpPart *part) {
    // Parts are kept and never freed.
    static std::vector<XbpPart *> retired; // kept: callbacks may still hold them
    retired.push_back(part);
}

int desktopHeight() { return appDesktop()->currentSize().height; }

} // namespace detail

int appEvent(Param &mp1, Param &mp2, XbpPart *&target, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    bool first = true;
    for (;;) {
        if (first) {
            // Let Qt turn what the user did meanwhile into queue events first.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            first = false;
        }
        {
            std::lock_guard lock(queueMutex());
            if (!queue().empty()) {
                Queued e = std::move(queue().front());
                queue().pop_front();
                mp1 = e.mp1;
                mp2 = e.mp2;
                // An event posted without a target goes to the app window, or to the desktop if
                // none is set.
                target = e.target ? e.target : setAppWindow();
                g_lastEvent = e.code;
                Fetched &f = fetched();
                f.target = target;
                // Only keyboard events keep a code for takeFetchedKey; every other event records
                // 0.
                f.code = e.code == ev::Keyboard ? static_cast<int>(e.mp1.number()) : 0;
                f.key = std::move(e.key);
                f.receiver = e.receiver;
                return e.code;
            }
        }
        // A negative timeout waits with no limit. A timeout of 0 gives one pass: Qt's pending
        // events are handled, and if the queue is still empty, None is returned.
        long remaining = -1;
        if (timeoutMs >= 0) {
            remaining = timeoutMs - clock.elapsed();
            if (remaining <= 0) {
                mp1 = mp2 = Param{};
                target = nullptr;
                return ev::None;
            }
        }
        QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance();
        if (!d)
            return ev::None;
        // The single-shot timer ends the blocking wait when the time is up. It is destroyed at the
        // end of each pass.
        std::unique_ptr<QTimer> wakeTimer;
        if (remaining >= 0) {
            wakeTimer = std::make_unique<QTimer>();
            wakeTimer->setSingleShot(true);
            wakeTimer->start(static_cast<int>(remaining));
        }
        d->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents();
    }
}

void postAppEvent(int code, const Param &mp1, const Param &mp2, XbpPart *target) {
    Queued e;
    e.code = code;
    e.mp1 = mp1;
    e.mp2 = mp2;
    e.target = target;
    append(std::move(e));
}

bool eventPending() {
    std::lock_guard lock(queueMutex());
    return !queue().empty();
}

int lastAppEvent() { return g_lastEvent; }

void clearKeyboardBuffer() {
    std::lock_guard lock(queueMutex());
    auto &q = queue();
    for (auto it = q.begin(); it != q.end();) {
        // Keyboard events are dropped, and so are close events that have no target.
        const bool drop = it->code == ev::Keyboard || (it->code == ev::Close && !it->target);
        it = drop ? q.erase(it) : it + 1;
    }
}

Callback setAppEvent(int keyCode, Callback handler) {
    auto &m = appKeys();
    Callback old;
    if (auto it = m.find(keyCode); it != m.end())
        old = it->second;
    // An empty handler removes the key's entry. The handler it replaces is returned, or an empty
    // one.
    if (handler)
        m[keyCode] = std::move(handler);
    else
        m.erase(keyCode);
    return old;
}

Callback setAppEvent(int keyCode) {
    auto &m = appKeys();
    auto it = m.find(keyCode);
    return it == m.end() ? Callback{} : it->second;
}

XbpPart *setAppFocus() {
    QWidget *w = QApplication::focusWidget();
    if (!w)
        w = QApplication::activeWindow();
    // Walks from the focus widget, or else from the active window, up to the first widget that
    // belongs to a part.
    for (; w; w = w->parentWidget())
        if (XbpPart *p = XbpPart::fromWidget(w))
            return p;
    return nullptr;
}

XbpPart *setAppFocus(XbpPart *part) {
    XbpPart *before = setAppFocus();
    if (!part || !part->widget())
        return before;
    QWidget *w = part->widget();
    QWidget *win = w->window();
    QWidget *childBefore = win ? win->focusWidget() : nullptr;
    if (win) {
        win->activateWindow();
        win->raise();
    }
    w->setFocus(Qt::OtherFocusReason);
    // A window that is not active yet gets its focus child only with the activation, whose
    // focus the bridge leaves to the window's own events: the part that is given the focus
    // hears of it now, as where a focus request activates the window at once.
    if (win && QApplication::activeWindow() != win && w->isVisible()) {
        QWidget *now = win->focusWidget();
        XbpPart *owner = nullptr;
        for (QWidget *p = now; p && !owner; p = p->parentWidget())
            owner = XbpPart::fromWidget(p);
        // The event is posted only when focus really moved to a widget of this part.
        if (now && now != childBefore && owner == part)
            postAppEvent(ev::SetInputFocus, {}, {}, part);
    }
    return before;
}

XbpPart *setAppWindow(XbpPart *window) {
    XbpPart *old = setAppWindow();
    g_appWindow = window;
    return old;
}

// With no app window set, the desktop stands in.
XbpPart *setAppWindow() { return g_appWindow ? g_appWindow : appDesktop(); }

XbpPart *appDesktop() {
    static XbpPart *desktop = new Desktop; // lives as long as the program
    return desktop;
}

} // namespace rt::gui
