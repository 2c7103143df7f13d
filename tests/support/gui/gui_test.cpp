/*
 * Lets tests answer modal windows and drive widgets under Qt. whenModal queues answers, and a 10
 * ms timer runs poll. poll waits for activeModal to find a window, runs the front answer on it and
 * records the window's text. An answer whose window never appears fails and is dropped.
 * installWatch numbers windows as they are shown, so activeModal can pick the newest. It also
 * closes modal windows that no queued answer covers, and waits out pending answers at each test's
 * end. The other helpers press, fill, type, click, measure cells and pump the runtime's queue.
 */
#include "support/gui/gui_test.h"

#include <deque>
#include <map>

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/gui/dialog.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"

namespace kw::testgui {

using rt::gui::XbpPart;

namespace {

// Show order of windows, to tell which modal window is the newest.
class Watch : public QObject {
public:
    // Maps each top-level window to the number of its latest show, so a window shown again gets a
    // new, higher number.
    std::map<QWidget *, long> shown;
    long counter = 0;
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Show && o->isWidgetType()) {
            auto *w = static_cast<QWidget *>(o);
            if (w->isWindow())
                shown[w] = ++counter;
        }
        // False lets the event go on to its receiver unchanged.
        return false;
    }
};
Watch *g_watch = nullptr;
// The guard's limit for an unanswered window; UnansweredLimit swaps it for as long as it lives.
int g_unansweredMs = 20000;

// Drops mnemonic markers so that "&Ja" and "Ja" compare equal.
QString plain(QString s) { return s.remove('&'); }

struct Answer {
    std::function<void(QWidget *)> action;
    int timeoutMs;
};
std::deque<Answer> g_answers;
QPointer<QTimer> g_timer;
// The window just answered; poll skips it while it is still closing. QPointer clears itself when
// the widget is deleted.
QPointer<QWidget> g_lastAnswered;
// Restarted by startNext, so each answer's timeoutMs counts from when the answer before it ran, or
// from when the first was queued.
QElapsedTimer g_clock;
std::vector<std::string> g_texts;

void startNext();

void poll() {
    if (g_answers.empty()) {
        if (g_timer)
            g_timer->stop();
        return;
    }
    QWidget *w = activeModal();
    if (w && w == g_lastAnswered.data())
        w = nullptr; // still closing
    if (!w) {
        // A timed-out answer fails and is dropped, and the next one starts with a fresh clock.
        if (g_clock.elapsed() > g_answers.front().timeoutMs) {
            ADD_FAILURE() << "no modal window appeared within " << g_answers.front().timeoutMs << " ms";
            g_answers.pop_front();
            startNext();
        }
        return;
    }
    // Popped before the action runs, so an action that schedules more answers or opens its own
    // loop sees the queue without itself.
    Answer a = std::move(g_answers.front());
    g_answers.pop_front();
    g_lastAnswered = w;
    g_texts.push_back(windowText(w));
    a.action(w);
    startNext();
}

void startNext() {
    g_clock.restart();
    if (g_answers.empty()) {
        if (g_timer)
            g_timer->stop();
        return;
    }
    // Made once, parented to qApp, and reused for every later answer.
    if (!g_timer) {
        g_timer = new QTimer(qApp);
        QObject::connect(g_timer, &QTimer::timeout, qApp, poll);
    }
    // Calling start on a running timer restarts it, so the next poll comes 10 ms after this call.
    g_timer->start(10);
}

// Closes a window whose answer failed, so that the code under test does not wait for ever.
void giveUp(QWidget *w) {
    if (auto *d = qobject_cast<QDialog *>(w))
        d->reject();
    else if (w)
        w->close();
}

} // namespace

void installWatch() {
    // A second call returns at once, so main and any test may both call it.
    if (g_watch)
        return;
    g_watch = new Watch;
    qApp->installEventFilter(g_watch);
    // A modal window that nobody answers would leave the code under test waiting for ever:
    // after a while it fails the test and is closed.
    static QPointer<QWidget> waiting;
    static QElapsedTimer since;
    auto *guard = new QTimer(qApp);
    QObject::connect(guard, &QTimer::timeout, qApp, [] {
        // The guard acts only while no answers are queued; queued answers handle their own
        // time-outs in poll.
        QWidget *w = g_answers.empty() ? activeModal() : nullptr;
        if (!w) {
            waiting = nullptr;
            return;
        }
        // A window seen for the first time starts the clock, so the limit counts from the first
        // tick that saw it. With 20000 ms and ticks every 50 ms, a window is closed after at most
        // about 20050 ms.
        if (waiting.data() != w) {
            waiting = w;
            since.restart();
            return;
        }
        if (since.elapsed() > g_unansweredMs) {
            ADD_FAILURE() << "a modal window was left unanswered: \"" << windowTitle(w) << "\" "
                          << windowText(w);
            waiting = nullptr;
            giveUp(w);
        }
    });
    guard->start(50);
    // Answers still scheduled when a test ends run out (and fail) within that test.
    struct Drain : ::testing::EmptyTestEventListener {
        void OnTestEnd(const ::testing::TestInfo &) override {
            // End events reach this listener before the result printer: the failure counts
            // for the test that scheduled the answers.
            if (!QTest::qWaitFor([] { return g_answers.empty(); }, 60000)) {
                ADD_FAILURE() << g_answers.size() << " scheduled answers still pending at the end of the test";
                g_answers.clear();
            }
        }
    };
    ::testing::UnitTest::GetInstance()->listeners().Append(new Drain);
}

// Saves the current limit so that the destructor can put it back.
UnansweredLimit::UnansweredLimit(int ms) : before_(g_unansweredMs) { g_unansweredMs = ms; }
UnansweredLimit::~UnansweredLimit() { g_unansweredMs = before_; }

QWidget *activeModal() {
    if (QWidget *m = QApplication::activeModalWidget(); m && m->isVisible())
        return m;
    // A dialog that runs modally by disabling the other windows: the newest visible, enabled
    // window while another visible window is disabled.
    QWidget *best = nullptr;
    long bestOrder = -1;
    bool someDisabled = false;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Menus are top-level windows too, but a popup is not a window to answer here.
        if (!w->isVisible() || qobject_cast<QMenu *>(w))
            continue;
        if (!w->isEnabled()) {
            someDisabled = true;
            continue;
        }
        // Windows shown before the watch was installed get order 0 and lose to any window the
        // watch numbered.
        const long order = g_watch && g_watch->shown.count(w) ? g_watch->shown[w] : 0;
        if (order > bestOrder) {
            bestOrder = order;
            best = w;
        }
    }
    // With no window disabled, nothing is running modally this way, so the answer is nullptr even
    // when enabled windows are visible.
    return someDisabled ? best : nullptr;
}

QWidget *waitForModal(int timeoutMs) {
    QWidget *w = nullptr;
    // w is captured by reference, so the window found by the last successful check is the one
    // returned.
    return QTest::qWaitFor([&w] { return (w = activeModal()) != nullptr; }, timeoutMs) ? w : nullptr;
}

std::string windowText(QWidget *w) {
    // A message box gives its main text; other windows join the texts of their visible, nonempty
    // labels, one per line.
    if (auto *box = qobject_cast<QMessageBox *>(w))
        return box->text().toStdString();
    if (!w)
        return {};
    std::string all;
    for (QLabel *l : w->findChildren<QLabel *>()) {
        if (!l->isVisible() || l->text().isEmpty())
            continue;
        if (!all.empty())
            all += "\n";
        all += l->text().toStdString();
    }
    return all;
}

std::string windowTitle(QWidget *w) { return w ? w->windowTitle().toStdString() : std::string{}; }

bool pressButton(QWidget *w, const std::string &text) {
    if (!w)
        return false;
    const QString want = plain(QString::fromStdString(text));
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>()) {
        // The first matching button in findChildren order wins; hidden and disabled buttons never
        // match.
        if (b->isVisible() && b->isEnabled() && plain(b->text()) == want) {
            b->click();
            return true;
        }
    }
    return false;
}

bool fillFileDialog(QWidget *w, const std::string &path) {
    auto *fd = qobject_cast<QFileDialog *>(w);
    if (!fd)
        return false;
    // Only a widget-based dialog has this child; without it the answer is false and nothing is
    // filled.
    auto *edit = fd->findChild<QLineEdit *>("fileNameEdit");
    if (!edit)
        return false;
    edit->setText(QString::fromStdString(path));
    // DirectConnection runs accept at once, inside this call.
    QMetaObject::invokeMethod(fd, "accept", Qt::DirectConnection);
    return true;
}

bool choosePopupItem(const std::string &text) {
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    const QString want = plain(QString::fromStdString(text));
    for (QAction *a : menu->actions()) {
        if (!a->isSeparator() && a->isEnabled() && plain(a->text()) == want) {
            // The menu is closed before the action fires, so the triggered code runs with no popup
            // active.
            menu->close();
            a->trigger();
            return true;
        }
    }
    return false;
}

void whenModal(std::function<void(QWidget *)> action, int timeoutMs) {
    g_answers.push_back({std::move(action), timeoutMs});
    // Only the first answer in an empty queue starts the timer; poll reaches the later ones
    // itself.
    if (g_answers.size() == 1)
        startNext();
}

void answerButton(const std::string &text, int timeoutMs) {
    whenModal(
        [text](QWidget *w) {
            if (!pressButton(w, text)) {
                ADD_FAILURE() << "no button \"" << text << "\" in the modal window \""
                              << windowTitle(w) << "\": " << windowText(w);
                // Closing the window lets the waiting code go on instead of hanging until the
                // guard acts.
                giveUp(w);
            }
        },
        timeoutMs);
}

void answerFileDialog(const std::string &path, int timeoutMs) {
    whenModal(
        [path](QWidget *w) {
            if (!fillFileDialog(w, path)) {
                ADD_FAILURE() << "the modal window is not a file dialog: " << windowTitle(w);
                giveUp(w);
            }
        },
        timeoutMs);
}

void cancelFileDialog(int timeoutMs) {
    whenModal(
        [](QWidget *w) {
            if (!qobject_cast<QFileDialog *>(w))
                ADD_FAILURE() << "the modal window is not a file dialog: " << windowTitle(w);
            // Cancelling is giveUp itself: a QFileDialog is a QDialog, so it is rejected.
            giveUp(w);
        },
        timeoutMs);
}

const std::vector<std::string> &answeredTexts() { return g_texts; }
void clearAnswered() { g_texts.clear(); }
int pendingAnswers() { return static_cast<int>(g_answers.size()); }

QWidget *keyTarget(XbpPart *part) {
    QWidget *w = part ? part->widget() : nullptr;
    if (!w)
        return nullptr;
    // A widget that hands its focus to a proxy gets its keys there.
    if (QWidget *proxy = w->focusProxy())
        return proxy;
    return w;
}

void typeText(XbpPart *part, const std::string &utf8) {
    QWidget *w = keyTarget(part);
    if (!w)
        return;
    for (const QChar c : QString::fromStdString(utf8)) {
        // Letters are sent as their upper-case key code, with Shift only for upper-case
        // characters: 'a' gives Key_A with no modifier, 'A' gives Key_A with Shift. The text
        // carries the character itself.
        const int k = c.isLetter() ? c.toUpper().unicode() : c.unicode();
        const Qt::KeyboardModifiers m = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::sendKeyEvent(QTest::Click, w, static_cast<Qt::Key>(k), QString(c), m);
    }
}

void typeKey(XbpPart *part, int keyCode) {
    QWidget *w = keyTarget(part);
    rt::gui::key::QtKey k;
    // A missing widget or a code that toQt cannot map fails the test; no key is sent.
    if (!w || !rt::gui::key::toQt(keyCode, k)) {
        ADD_FAILURE() << "cannot type key code " << keyCode;
        return;
    }
    QTest::sendKeyEvent(QTest::Click, w, static_cast<Qt::Key>(k.key), k.text, k.modifiers);
}

void click(XbpPart *part) {
    QWidget *w = part ? part->widget() : nullptr;
    if (!w)
        return;
    // Check boxes and radio buttons take the click on their mark at the left.
    if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w))
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(7, w->height() / 2));
    else
        QTest::mouseClick(w, Qt::LeftButton);
}

void rightClickRow(rt::gui::XbpBrowse *browse, int row, int col) {
    QTest::mouseClick(browse->viewport(), Qt::RightButton, {}, browse->cellCenter(row, col));
}

void clickRow(rt::gui::XbpBrowse *browse, int row, int col) {
    QTest::mouseClick(browse->viewport(), Qt::LeftButton, {}, browse->cellCenter(row, col));
}

void doubleClickRow(rt::gui::XbpBrowse *browse, int row, int col) {
    QTest::mouseDClick(browse->viewport(), Qt::LeftButton, {}, browse->cellCenter(row, col));
}

ShownCell shownCell(rt::gui::XbpBrowse *browse, int row, int col) {
    auto *table = browse && browse->widget() ? browse->widget()->findChild<QTableWidget *>() : nullptr;
    // Rows and columns here count from 1; Qt's items count from 0.
    QTableWidgetItem *item = table ? table->item(row - 1, col - 1) : nullptr;
    if (!item)
        return {};
    // As the view's item delegate lays a text out: a margin on each side, cut at the right.
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    // The width left for text after a margin on each side: a 100 px cell with a 3 px margin leaves
    // 94 px.
    const int room = table->visualItemRect(item).width() - 2 * margin;
    const QString shown = QFontMetrics(table->font()).elidedText(item->text(), table->textElideMode(), room);
    return {shown.toStdString(), (item->textAlignment() & Qt::AlignRight) != 0};
}

bool headingWhole(rt::gui::XbpBrowse *browse, int col) {
    auto *table = browse && browse->widget() ? browse->widget()->findChild<QTableWidget *>() : nullptr;
    QTableWidgetItem *head = table ? table->horizontalHeaderItem(col - 1) : nullptr;
    if (!head)
        return false;
    QHeaderView *header = table->horizontalHeader();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // Whole when text plus both margins fits the section: 80 px of text with 4 px margins needs 88
    // px, so a 90 px section passes.
    return QFontMetrics(header->font()).horizontalAdvance(head->text()) + 2 * margin <= header->sectionSize(col - 1);
}

int dispatchPending() {
    int n = 0;
    // Stops after three empty turns in a row. Each empty turn also lets Qt process events for up
    // to 5 ms, so Qt input can post new runtime events. An event with no target counts as empty
    // and is dropped.
    for (int idle = 0; idle < 3;) {
        rt::gui::Param mp1, mp2;
        XbpPart *target = nullptr;
        const int code = rt::gui::appEvent(mp1, mp2, target, 0);
        if (code == rt::gui::ev::None || !target) {
            ++idle;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            continue;
        }
        idle = 0;
        target->handleEvent(code, mp1, mp2);
        ++n;
    }
    return n;
}

} // namespace kw::testgui
