// The child of the tests that kill the program in the review window (absturz_test.cpp): the
// review over the parent's data folder, one change made in it, then killed by the parent.
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <QTest>

#include "import/review.h"
#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/gui/gui.h"
#include "support/child/exec_program.h"
#include "support/gui/gui_test.h"
#include "support/gui/script.h"

namespace db = rt::db;
namespace gui = rt::gui;
namespace tg = kw::testgui;

namespace {

// The parts of the modal dialog the step answers.
template <class T>
std::vector<T *> teile(gui::XbpPart *p) {
    std::vector<T *> out;
    for (gui::XbpPart *c : p->childList()) {
        if (auto *x = dynamic_cast<T *>(c))
            out.push_back(x);
        for (T *x : teile<T>(c))
            out.push_back(x);
    }
    return out;
}

gui::XbpDialog *dialog(QWidget *fenster) { return dynamic_cast<gui::XbpDialog *>(gui::XbpPart::fromWidget(fenster)); }

// The child: the review window over the parent's data folder; one change on its first line
// (by e-mail), then it says so and waits to be killed.
TEST(AbsturzKind, Durchsicht) {
    const char *laufwerk = std::getenv("KW_KIND_LAUFWERK");
    const char *aenderung = std::getenv("KW_KIND_AENDERUNG");
    const char *marke = std::getenv("KW_KIND_MARKE");
    ASSERT_TRUE(laufwerk && aenderung && marke);
    setenv("KOLLIWERK_DRIVE_C", laufwerk, 1);
    db::dbeStandardSetup();
    rt::file::setDefaultFolder("c:\\kolliwerk\\");
    kw::seiteZeigen = [](rt::web::XbpHTMLViewer *, const std::string &) {};
    auto *haupt = new gui::XbpDialog(gui::appDesktop(), nullptr, {50, 20}, {1020, 740});
    haupt->create();
    gui::setAppWindow(haupt);

    const std::string was = aenderung;
    std::function<void()> aendern;
    if (was == "storno") {
        aendern = [] {
            tg::answerYes();
            tg::rightClickRow(kw::durchsichtBrowse(), 1, 3);
        };
    } else if (was == "porto") {
        aendern = [] {
            tg::whenModal([](QWidget *fenster) {
                gui::XbpDialog *d = dialog(fenster);
                ASSERT_TRUE(d);
                tg::typeText(teile<gui::XbpSLE>(d->drawingArea()).at(0), "7");
                tg::click(teile<gui::XbpPushButton>(d->drawingArea()).at(0));
            });
            tg::doubleClickRow(kw::durchsichtBrowse(), 1, 6);
        };
    } else {
        aendern = [] {
            tg::whenModal([](QWidget *fenster) {
                gui::XbpDialog *d = dialog(fenster);
                ASSERT_TRUE(d);
                gui::XbpSLE *adresse1 = teile<gui::XbpSLE>(d->drawingArea()).at(1);
                // The read puts the focus there once the window system has activated the dialog.
                ASSERT_TRUE(QTest::qWaitFor([adresse1] { return adresse1->hasInputFocus(); }))
                    << "the address field never got the focus";
                adresse1->clear();
                tg::typeText(adresse1, "NEUER WEG 5");
                for (gui::XbpPushButton *b : teile<gui::XbpPushButton>(d->drawingArea()))
                    if (b->caption() == "Speichern")
                        tg::click(b);
            });
            tg::doubleClickRow(kw::durchsichtBrowse(), 1, 10);
        };
    }
    tg::Script schritte;
    schritte.then(aendern).then([&] { kwtest::Kind::angekommen(marke); });
    schritte.start();
    kw::durchsicht(haupt);
    ADD_FAILURE() << "the review ended before the change";
}

} // namespace
