/*
 * Runs a statistics routine's window loop under the control of a 30 ms timer. The timer waits for
 * a shown dialog whose client area holds a shown browse, gives it a few ticks to read its rows,
 * then runs the check and the closing step. statistikFenster and findeFenster share the `tabelle`
 * test, so a dialog counts as a statistics window only while its view is visible.
 */
#include "statistics/statistikordner.h"

#include "platform/db/db.h"
#include "platform/gui/browse.h"
#include "platform/gui/dialog.h"
#include "platform/gui/events.h"
#include "support/gui/gui_test.h"

#include <QApplication>
#include <QTimer>

namespace db = rt::db;
namespace gui = rt::gui;

namespace kwtest {

namespace {

// The shown view of a statistics window.
gui::XbpBrowse *tabelle(gui::XbpDialog *d) {
    // The first visible browse among the client area's children is taken; hidden browses are
    // skipped.
    for (gui::XbpPart *c : d->drawingArea()->childList())
        if (auto *b = dynamic_cast<gui::XbpBrowse *>(c); b && b->isVisible())
            return b;
    return nullptr;
}

// The shown statistics window.
bool findeFenster(gui::XbpDialog *&dlg, gui::XbpBrowse *&view) {
    // The first shown window wins; the loop returns on its first element.
    for (gui::XbpDialog *d : statistikFenster(true)) {
        dlg = d;
        view = tabelle(d);
        return true;
    }
    return false;
}

} // namespace

std::vector<gui::XbpDialog *> statistikFenster(bool nurGezeigte) {
    std::vector<gui::XbpDialog *> out;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *d = dynamic_cast<gui::XbpDialog *>(gui::XbpPart::fromWidget(w));
        // With nurGezeigte false, hidden dialogs are listed too, but a dialog without a visible
        // view never is.
        if (d && (w->isVisible() || !nurGezeigte) && tabelle(d))
            out.push_back(d);
    }
    return out;
}

void Statistikordner::laufen(const std::function<void()> &routine, const Fensterarbeit &pruefen,
                             const Fensterarbeit &schliessen) {
    // Reset so that a window seen in an earlier run does not count for this one.
    fensterGesehen = false;
    gui::XbpDialog *dlg = nullptr;
    gui::XbpBrowse *view = nullptr;
    int ticks = 0;
    bool geschlossen = false;
    QTimer timer;
    timer.setInterval(30);
    // `ticks` counts 30 ms timeouts, and its limit depends on the phase: 300 while waiting for the
    // window (about 9 s), 4 while the view settles, 100 after closing (about 3 s).
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (geschlossen) { // the loop should have ended by now
            if (++ticks > 100) {
                timer.stop();
                ADD_FAILURE() << "the window's loop went on after it was closed";
                gui::postAppEvent(gui::ev::Close);
            }
            return;
        }
        if (!view) {
            if (++ticks > 300) { // the window never came: end the loop anyway
                timer.stop();
                gui::postAppEvent(gui::ev::Close);
            }
            if (!findeFenster(dlg, view))
                return;
            ticks = 0;
        }
        // A few turns for the view to read its rows after being shown.
        if (++ticks < 4)
            return;
        fensterGesehen = true;
        if (pruefen)
            pruefen(dlg, view);
        // Set before the closing step, so that the ticks which follow only count how long the loop
        // takes to end.
        geschlossen = true;
        ticks = 0;
        if (schliessen)
            schliessen(dlg, view);
        else
            gui::postAppEvent(gui::ev::Close);
    });
    timer.start();
    // The routine runs its own event loop here, and the timer fires inside it; it returns once a
    // close event ends that loop.
    routine();
    timer.stop();
    EXPECT_TRUE(fensterGesehen);
    // Stays null when no window was found.
    letztesFenster = dlg;
}

} // namespace kwtest
