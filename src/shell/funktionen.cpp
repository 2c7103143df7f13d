#include "shell/funktionen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include "platform/core/error.h"
#include "platform/db/db.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "shell/tabellen.h"

namespace kw {

namespace gui = rt::gui;

std::optional<std::string> GETFILENAME() {
    gui::XbpFileDialog dlg;
    dlg.setTitle("Bitte Datei ausw\x84hlen"); // OEM: ä is 0x84
    dlg.create();
    return dlg.open("\\*.*");
}

bool frage(std::string_view text) {
    const int antwort = gui::confirmBox(nullptr, std::string(text), "Frage", gui::MbYesNo, gui::MbQuestion);
    if (antwort != gui::MbRetYes)
        return false;
    rt::db::commitAll();
    return true;
}

void oeffnenVerweigert() {
    const std::optional<rt::RuntimeError> &e = rt::lastDefaulted();
    rt::gui::reportError(e ? *e : rt::RuntimeError(rt::ErrorKind::Sharing, "table is in use by another user"));
}

bool tabelleOeffnenOderMelden(std::string_view datei, std::string_view alias, const rt::db::OpenOptions &o) {
    if (tabelleOeffnen(datei, alias, o))
        return true;
    oeffnenVerweigert();
    return false;
}

namespace {

// The callers of the wait window run their batch work without fetching events, so the window
// has to be on the screen and drawn before warte returns. Waits a short while for the window
// system to expose it, then draws it at once.
void paintNow(gui::XbpDialog *dlg) {
    QWidget *w = dlg->widget();
    if (!w)
        return;
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (!(w->windowHandle() && w->windowHandle()->isExposed()) && clock.elapsed() < 1000);
    w->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

gui::XbpDialog *warte(std::string_view text) {
    gui::XbpPart *app = gui::setAppWindow();
    gui::Point pos = app->currentPos();
    pos.x += 380;
    pos.y += 350;
    gui::XbpPart *parent = app->parent() ? app->parent() : gui::appDesktop();
    auto *dlg = new gui::XbpDialog(parent, app, pos, {250, 70}, false);
    dlg->setBorder(gui::BorderThinFixed);
    dlg->setTitle("  ********** BITTE WARTEN **********");
    dlg->setSysMenu(false);
    dlg->setMaxButton(false);
    dlg->setMinButton(false);
    // A close request does not close the window: the caller destroys it when done.
    dlg->close = [](const gui::Param &, const gui::Param &, gui::XbpPart *) {
        gui::postAppEvent(gui::ev::Close);
    };
    dlg->create();
    dlg->setFontCompoundName("8.Helv.normal");
    dlg->drawingArea()->setFontCompoundName("8.Helv.normal");

    auto *label = new gui::XbpStatic(dlg->drawingArea(), nullptr, {2, 10}, {242, 20});
    label->setOptions(gui::TextCenter);
    label->setCaption(rt::text::left(text, 35));
    label->create();

    dlg->show();
    gui::setAppFocus(dlg);
    paintNow(dlg);
    gui::clearKeyboardBuffer();
    return dlg;
}

} // namespace kw
