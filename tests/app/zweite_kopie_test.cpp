// Two copies of the program on one data folder: the first (a child process) holds tables as
// its screens do; the second, this program with its real task routines, chooses tasks that
// need them. Each ends with the standard message of the refused open, in German, changes no
// file, and the program goes on; the error log keeps the technical text.
#include "app/programm.h"

#include "platform/db/db.h"
#include "platform/gui/gui.h"
#include "support/child/fork_holder.h"
#include "support/data/data_folder.h"
#include "support/files.h"
#include "support/gui/gui_test.h"

#include <gtest/gtest.h>

#include <QAction>

#include <fstream>
#include <functional>
#include <map>

namespace {

namespace db = rt::db;
namespace gui = rt::gui;
namespace tg = kw::testgui;
using kwtest::CupsRig;
using kwtest::Satz;

class ZweiteKopie : public apptest::Programm {
protected:
    ZweiteKopie() : Programm("kw-zwei") {}

    void SetUp() override {
        Programm::SetUp();
        if (HasFatalFailure())
            return;
        optionen({{"laufdruck", CupsRig::kLaser}, {"etidruck", CupsRig::kLaser}});
        Satz zeile = {{"transaktnr", "302-1"}, {"angebotsnr", "L1"}, {"email", "a@x.de"}, {"sku", "4711"},
                      {"datum", "05.03.08"},  {"preis", 9.5},       {"menge", 1},         {"anzahl", 1},
                      {"sendung", "0001"},    {"empfaenger", "Anna"}};
        verkauf({zeile});
        anhaengen("umsatz", {zeile}, {.nurVorhandene = true});
        anhaengen("storno", {zeile}, {.nurVorhandene = true});
        std::ofstream(pfad("bericht.txt"), std::ios::binary)
            << "order-id\torder-item-id\tpurchase-date\r\n111\t302-2\t222\t05.03.2008 09:41\r\n";
    }
    void TearDown() override {
        db::setExclusive(true);
        Programm::TearDown();
    }

    // Every file of the data folder but the error log, with its contents.
    std::map<std::string, std::string> dateien() const {
        std::map<std::string, std::string> out;
        for (const auto &e : std::filesystem::recursive_directory_iterator(daten))
            if (e.is_regular_file() && e.path().filename() != "error.log")
                out[e.path().lexically_relative(daten).string()] = kwtest::readFile(e.path());
        return out;
    }
};

TEST_F(ZweiteKopie, TasksThatNeedATableTheFirstHoldsSayItAndChangeNothing) {
    struct Fall {
        const char *name;
        const char *gehalten; // held by the first copy
        bool exklusiv;
        int item;
        std::function<void()> antworten; // the answers before the message
    } faelle[] = {
        {"import during the other's review", "verkauf", true, 204,
         [this] {
             tg::answerFileDialog(pfad("bericht.txt").string());
             tg::answerYes();
         }},
        {"first import during the other's review", "verkauf", true, 102,
         [this] {
             tg::answerNo();  // no other account
             tg::answerYes(); // the confirmation
             tg::answerFileDialog(pfad("bericht.txt").string());
         }},
        {"import undo during the other's review", "verkauf", true, 205, [] { tg::answerYes(); }},
        {"routing slip during the other's review", "verkauf", true, 301, [] { tg::answerYes(); }},
        {"labels during the other's review", "verkauf", true, 302, [] { tg::answerYes(); }},
        {"routing slip while the other shows its settings", "OPTIONS", true, 301, [] {}},
        {"labels while the other shows its settings", "OPTIONS", true, 302, [] { tg::answerYes(); }},
        {"annual statistics while the other shows them", "jahresst", true, 502, [] {}},
        {"annual statistics while the other archives", "umsatz", true, 402, [] {}},
        {"CD analysis while the other shows an analysis", "analyse", false, 504, [] {}},
        {"games analysis while the other archives", "umsatz", true, 505, [] {}},
    };
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.name);
        db::setExclusive(true);
        const std::string gehalten = f.gehalten;
        kwtest::Holder erste([&] {
            return db::useArea(gehalten, {}, db::inNewArea(f.exklusiv ? db::Share::Exclusive : db::Share::Shared));
        });
        ASSERT_TRUE(erste.ok());
        const auto vorherDateien = dateien();
        const std::size_t jobs = CupsRig::shared().jobs(CupsRig::kLaser).size();

        tg::clearAnswered();
        f.antworten();
        tg::answerOk();
        kw::MenuSelect(nullptr, f.item);
        tg::dispatchPending();

        EXPECT_EQ(tg::pendingAnswers(), 0);
        ASSERT_FALSE(tg::answeredTexts().empty());
        const std::string meldung = tg::answeredTexts().back();
        const std::string datei = gehalten == "OPTIONS" ? "OPTIONS.DBF" : gehalten + ".dbf";
        EXPECT_EQ(meldung, "Die Tabelle " + datei +
                               " wird gerade von einem anderen Programm benutzt (vielleicht von einer zweiten Kopie "
                               "dieses Programms). Bitte versuchen Sie es noch einmal, sobald es sie freigegeben hat.");
        EXPECT_EQ(tg::activeModal(), nullptr);
        EXPECT_EQ(dateien(), vorherDateien);
        EXPECT_TRUE(CupsRig::shared().waitIdle());
        EXPECT_EQ(CupsRig::shared().jobs(CupsRig::kLaser).size(), jobs);
        // The program goes on: the menu is usable again.
        EXPECT_TRUE(action(204)->isEnabled());
        EXPECT_TRUE(action(301)->isEnabled());
        db::closeAll();
    }
    // The log keeps the technical text of every refusal.
    std::ifstream log(pfad("error.log"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    std::size_t refusals = 0;
    for (std::size_t at = text.find("Error: sharing violation\nDescription: table is "); at != std::string::npos;
         at = text.find("Error: sharing violation\nDescription: table is ", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, std::size(faelle)) << text;
    EXPECT_NE(text.find("File: " + pfad("verkauf.dbf").string() + "\nOS error: 11"), std::string::npos) << text;
    EXPECT_EQ(text.find("wird gerade"), std::string::npos) << text;
}

} // namespace
