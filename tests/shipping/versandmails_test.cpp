// The mail run's task routine: its question, the message it ends with, and item 304 of the
// main window's menu, answered as a user would. The run's results: versandlauf_test.cpp.
#include "shipping/versandmails.h"
#include "shipping/mailordner.h"
#include "shipping/versandordner.h"

#include "platform/db/db.h"
#include "platform/gui/errorhandler.h"
#include "platform/gui/gui.h"
#include "platform/io/io.h"
#include "shell/gestartet.h"
#include "shell/kolliwerk.h"
#include "shell/sdimenu.h"
#include "support/child/fork_holder.h"
#include "support/gui/gui_test.h"

#include <QAction>

#include <map>

#include <gtest/gtest.h>

namespace {

namespace db = rt::db;
namespace fs = std::filesystem;
using namespace kwtest;

class Versandmails : public Mailordner<Versandordner> {
protected:
    void TearDown() override {
        EXPECT_EQ(kw::testgui::pendingAnswers(), 0);
        Mailordner::TearDown();
    }

    // Runs the mail run; with Yes, answers its closing message and gives its text (UTF-8).
    std::string laufen(bool ja = true) {
        antworten(ja);
        std::string meldung;
        if (ja)
            kw::testgui::whenModal([&meldung](QWidget *w) {
                meldung = kw::testgui::windowText(w);
                EXPECT_TRUE(kw::testgui::pressButton(w, "OK"));
            });
        kw::versandmails(nullptr);
        EXPECT_EQ(kw::testgui::pendingAnswers(), 0);
        EXPECT_EQ(fragen.size(), 1u);
        if (!fragen.empty()) {
            EXPECT_EQ(fragen[0].titel, "Frage");
            EXPECT_EQ(fragen[0].text, "Sollen die Emails jetzt versendet werden?");
        }
        EXPECT_EQ(db::select("VERKAUF"), 0); // the run closes every table
        EXPECT_EQ(db::select("EMAIL"), 0);
        EXPECT_EQ(db::select("UMSATZ"), 0);
        return meldung;
    }
};

TEST_F(Versandmails, NoLeavesTablesAndMailFolderUntouched) {
    verkauf({zeile("0001", "a@example.de", "Anna", "Eins", 1, 3, 1, "111", "L1")});
    anhaengen("email.dbf", {{{"an", "alt@example.de"}, {"htm", "email1"}, {"txt", "email1"}}});
    anhaengen("umsatz.dbf", {zeile("", "b@example.de", "Bert", "Zwei", 1, 4, 1, "222", "L2")});

    EXPECT_EQ(laufen(false), "");

    EXPECT_EQ(saetze("verkauf.dbf").size(), 1u);
    ASSERT_EQ(saetze("email.dbf").size(), 1u);
    EXPECT_EQ(text(saetze("email.dbf")[0], "an"), "alt@example.de");
    EXPECT_EQ(saetze("umsatz.dbf").size(), 1u);
    EXPECT_FALSE(fs::exists(daten / "transaktnr.ntx"));
    EXPECT_TRUE(fs::is_empty(daten / "email"));
}

// Yes runs the batch and shows the message it ends with: the number of mails, or the file that
// could not be written.
TEST_F(Versandmails, YesRunsTheMailRunAndShowsItsClosingMessage) {
    verkauf({zeile("0001", "a@example.de", "Anna", "Eins", 1, 3, 1, "111", "L1"),
             zeile("0002", "b@example.de", "Bert", "Zwei", 1, 4, 1, "222", "L2")});
    fs::remove_all(daten / "email");
    EXPECT_EQ(laufen(), "Die Datei " + (daten / "email" / "email1.htm").string() +
                            " konnte nicht geschrieben werden: der Ordner " + (daten / "email").string() +
                            " fehlt.\nEs wurde nichts ge\xC3\xA4ndert.");
    EXPECT_EQ(saetze("verkauf.dbf").size(), 2u);
    // The technical text in the error log, naming the file that could not be made.
    const std::string log = readFile(daten / "error.log");
    EXPECT_NE(log.find("email1.htm"), std::string::npos) << log;
    EXPECT_NE(log.find("OS error: 2 "), std::string::npos) << log;
    fragen.clear();

    fs::create_directory(daten / "email");
    EXPECT_EQ(laufen(), "    2 Emails an Postkurier \xC3\xBC" "bergeben!");
    EXPECT_EQ(saetze("email.dbf").size(), 2u);
    EXPECT_TRUE(saetze("verkauf.dbf").empty());
}

// A full disk: the message says so and that nothing changed, the error log has the technical
// text; once there is room again, the next run hands the mails over.
TEST_F(Versandmails, AFullDiskChangesNothingAndTheRunAfterwardsSucceeds) {
    verkauf({zeile("0001", "a@example.de", "Anna", "Eins", 1, 3, 1, "111", "L1"),
             zeile("0002", "b@example.de", "Bert", "Zwei", 1, 4, 1, "222", "L2")});
    anhaengen("email.dbf", {{{"an", "alt@example.de"}, {"htm", "email1"}, {"txt", "email1"}}});
    writeFile(mail("email1.htm"), "alt");
    std::map<std::string, std::string> vorher;
    for (const char *d : {"verkauf.dbf", "umsatz.dbf", "email.dbf", "email/email1.htm"})
        vorher[d] = bytes(d);
    std::string meldung;
    {
        rt::io::FaultScope voll({.fault = rt::io::Fault::DiskFull, .at = 1, .writesOnly = true});
        meldung = laufen();
    }
    EXPECT_EQ(meldung.rfind("Die Festplatte ist voll: die Datei " + daten.string() + "/", 0), 0u) << meldung;
    EXPECT_EQ(meldung.substr(meldung.find(" konnte nicht ")), " konnte nicht geschrieben werden.\nEs wurde nichts ge\xC3\xA4ndert.");
    for (const auto &[d, b] : vorher)
        EXPECT_EQ(bytes(d), b) << d;
    EXPECT_EQ(arbeitsdateien(), "");
    EXPECT_NE(readFile(daten / "error.log").find("OS error: 28 "), std::string::npos);
    fragen.clear();

    EXPECT_EQ(laufen(), "    2 Emails an Postkurier \xC3\xBC" "bergeben!");
    EXPECT_EQ(saetze("email.dbf").size(), 2u);
    EXPECT_EQ(saetze("umsatz.dbf").size(), 2u);
    EXPECT_TRUE(saetze("verkauf.dbf").empty());
}

// Another program holds one of the run's tables: the standard message for the refused open,
// naming that table.
TEST_F(Versandmails, ATableHeldByAnotherProgramGetsTheStandardMessage) {
    verkauf({zeile("0001", "a@example.de", "Anna", "Eins", 1, 3, 1, "111", "L1")});
    const auto vorher = rt::gui::installErrorHandler(); // a refused open fails quietly there
    for (const char *tabelle : {"verkauf.dbf", "umsatz.dbf", "email.dbf"}) {
        SCOPED_TRACE(tabelle);
        const fs::path datei = daten / tabelle;
        Holder anderer([&] { return db::useArea(datei.string(), "ANDERER", db::inNewArea(db::Share::Exclusive)); });
        ASSERT_TRUE(anderer.ok());

        const std::string meldung = laufen();

        EXPECT_EQ(meldung.rfind(std::string("Die Tabelle ") + tabelle + " wird gerade von einem anderen Programm benutzt", 0), 0u)
            << meldung;
        fragen.clear();
    }
    rt::setErrorHandler(vorher);
}

// ~Versandmails versenden in the main window's menu, inside the task wrapper.
class VersandmailsAusDemMenue : public shelltest::Gestartet<Versandmails> {
protected:
    void SetUp() override {
        Gestartet::SetUp();
        if (HasFatalFailure())
            return;
        kw::aufgaben().versandmails = kw::versandmails;
    }
};

TEST_F(VersandmailsAusDemMenue, Item304WritesTheMailsAndGivesTheMenuBack) {
    verkauf({zeile("0001", "a@example.de", "Anna", "Eins", 1, 3, 1, "111", "L1"),
             zeile("0002", "b@example.de", "Bert", "Zwei", 1, 4, 1, "222", "L2")});
    QAction *a = action(304);
    ASSERT_TRUE(a && a->isEnabled());
    antworten(true);
    kw::testgui::answerOk();
    a->trigger();
    kw::testgui::dispatchPending();
    EXPECT_EQ(fragen.size(), 1u);
    ASSERT_FALSE(kw::testgui::answeredTexts().empty());
    EXPECT_EQ(kw::testgui::answeredTexts().back(), "    2 Emails an Postkurier \xC3\xBC" "bergeben!");
    for (int area = 1; area <= 5; ++area)
        EXPECT_EQ(db::alias(area), "");
    EXPECT_TRUE(action(304)->isEnabled());
    EXPECT_EQ(saetze("email.dbf").size(), 2u);
    EXPECT_TRUE(fs::exists(mail("email2.txt")));
    EXPECT_EQ(saetze("umsatz.dbf").size(), 2u);
    EXPECT_TRUE(saetze("verkauf.dbf").empty());
}

} // namespace
