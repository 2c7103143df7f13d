// The whole road from the menu: import a report, cancel a line in the review window, choose
// "Schliessen", close the main window.
#include <functional>

#include <gtest/gtest.h>

#include "import/bericht_fixture.h"
#include "import/datenordner.h"
#include "import/importieren.h"
#include "import/review.h"
#include "platform/db/db.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "shell/publics.h"
#include "shell/sdimenu.h"
#include "support/scoped_value.h"
#include "support/gui/gui_test.h"
#include "support/gui/script.h"

namespace db = rt::db;
namespace gui = rt::gui;
namespace tg = kw::testgui;

namespace {

class Weg : public kwtest::Datenordner {};

// The script's steps are started before menu item 204 is chosen and stopped after it returns, so
// the review checks in the first step run while that selection is still in progress; finished() at
// the end proves all three steps ran.
TEST_F(Weg, ImportCancelSchliessenAndClose) {
    auto *haupt = new gui::XbpDialog(nullptr, nullptr, {100, 60}, {1020, 740}, true);
    haupt->create();
    kw::MenuCreate(haupt->menuBar());
    haupt->show();
    gui::XbpPart *vorher = gui::setAppWindow(haupt);
    int quitFragen = 0;
    // Each close request counts one question and opens the Yes/No box, which the answerNo queued
    // in the last step answers, so the window stays and quitFragen ends at 1.
    haupt->close = [&](const gui::Param &, const gui::Param &, gui::XbpPart *) {
        ++quitFragen;
        gui::confirmBox(nullptr, "Do you really want to quit ?", "Quit", gui::MbYesNo, gui::MbQuestion);
    };
    tg::dispatchPending();
    std::vector<std::string> seiten;
    // Each Gesetzt holds its replacement for the rest of the test; this one records every URL the
    // program would show instead of showing it.
    const kwtest::Gesetzt seite(kw::seiteZeigen,
                                [&](rt::web::XbpHTMLViewer *, const std::string &url) { seiten.push_back(url); });
    const kwtest::Gesetzt aufgabe(kw::aufgaben().importieren, kw::importieren);
    const kwtest::Gesetzt stufe(kw::reviewStage, kw::durchsicht);
    const kwtest::Gesetzt adresse(kw::amazon); // the import sets it
    auto menu104 = [&] { return dynamic_cast<gui::XbpMenu *>(haupt->childFromName(1)); };

    // Bernd has two orders and anna one, and the report lists them out of order number.
    datei("bericht.txt", kwtest::bericht({{"302-0000002", "L2", "bernd@example.de", 1, "Zweiter Titel"},
                                          {"302-0000001", "L1", "anna@example.de", 1, "Erster Titel"},
                                          {"302-0000003", "L3", "bernd@example.de", 1}}));
    // Answers are queued in the order the import asks: the file dialog, the VAT question, then the
    // success message.
    tg::answerFileDialog(pfad("bericht.txt").string());
    tg::answerYes(); // VAT
    tg::answerOk();  // "    3 Datensätze erfolgreich importiert"

    tg::Script schritte;
    schritte
        .then([&] {
            gui::XbpBrowse *b = kw::durchsichtBrowse();
            ASSERT_TRUE(b);
            EXPECT_EQ(b->rowsShown(), 3);
            ASSERT_TRUE(menu104());
            EXPECT_TRUE(menu104()->isItemEnabled(4));
            // The Yes answers the question the right click on anna's row raises before her line is
            // cancelled.
            tg::answerYes();
            tg::rightClickRow(b, 1, 3); // anna's only line
        })
        .then([&] {
            EXPECT_EQ(kw::durchsichtBrowse()->rowsShown(), 2);
            kw::MenuSelect(nullptr, 104); // "Schliessen" from inside the review
        })
        .then([&] {
            EXPECT_FALSE(kw::durchsichtBrowse()->isVisible());
            EXPECT_FALSE(menu104()->isItemEnabled(4));
            EXPECT_TRUE(menu104()->isItemEnabled(1));
            // The cancelled line has left the file; the others were renumbered.
            std::vector<kwtest::Satz> v = saetze("verkauf.dbf");
            ASSERT_EQ(v.size(), 2u);
            for (const kwtest::Satz &s : v) {
                EXPECT_EQ(rt::text::trim(s.at("email").text()), "bernd@example.de");
                EXPECT_EQ(s.at("sendung").text(), "0001");
                EXPECT_EQ(s.at("anzahl").number(), 2);
            }
            // The cancelled line goes to storno, one record.
            ASSERT_EQ(saetze("storno.dbf").size(), 1u);
            tg::answerNo();
            gui::postAppEvent(gui::ev::Close); // the user closes the main window, then No
        });
    schritte.start();
    kw::MenuSelect(nullptr, 204);
    schritte.stop();

    // Five answers were queued (file, VAT, success, cancel, quit) and all were used.
    EXPECT_EQ(tg::pendingAnswers(), 0);
    EXPECT_TRUE(schritte.finished());
    EXPECT_EQ(quitFragen, 1);
    ASSERT_FALSE(seiten.empty());
    // The first page shown ends with anna's order number, the one cancelled.
    EXPECT_TRUE(rt::text::trim(seiten[0]).ends_with("302-0000001"));
    EXPECT_EQ(db::used(), false); // the wrapper closed every table
    EXPECT_TRUE(menu104() && !menu104()->isItemEnabled(4));

    // The previous application window is restored before haupt is deleted, so the global setting
    // does not point at a freed window.
    gui::setAppWindow(vorher);
    delete haupt;
}

} // namespace
