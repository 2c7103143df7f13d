// Annual statistics over real umsatz and jahresst tables.
#include "statistics/jahresstat.h"
#include "statistics/statistikordner.h"

#include "platform/db/db.h"
#include "platform/gui/browse.h"
#include "platform/gui/dialog.h"
#include "platform/core/error.h"
#include "platform/text/text.h"
#include "support/gui/gui_test.h"

#include <array>
#include <cstdio>

namespace db = rt::db;
namespace gui = rt::gui;
namespace t = rt::text;

namespace kwtest {
namespace {

using Jahresstat = Statistikordner;

Satz zeile(const std::string &datum, const char *sku, double preis, double menge) {
    return {{"datum", datum}, {"sku", sku}, {"artikel", "Titel"}, {"preis", preis}, {"menge", menge}};
}

// A date of this year (by the system's date) as umsatz holds it: "dd.mm." and the two digits.
std::string heuer(const char *tagMonat) {
    char jahr[8];
    std::snprintf(jahr, sizeof jahr, "%02d", rt::Date::today().year() % 100);
    return tagMonat + std::string(jahr);
}

// Rows of each year: months from 1, TOTAL at 13, separator at 14.
constexpr int k08 = 0, k07 = 14, k06 = 28;

TEST_F(Jahresstat, WindowShowsTheTableAndARunWhileItIsStillOpenRefillsIt) {
    umsatz({zeile(heuer("15.01."), "1", 10.00, 1)});
    const std::string titel = t::utf8ToOem(
        "Statistische Jahresauswertung der Amazon-Verkäufe - Verkaufsgebühren sind bereits abgezogen");
    laufen(kw::jahresstat, [&](gui::XbpDialog *dlg, gui::XbpBrowse *view) {
        EXPECT_EQ(dlg->title(), titel);
        EXPECT_FALSE(dlg->taskList());
        EXPECT_EQ(dlg->currentSize(), (gui::Size{1010, 689}));
        ASSERT_EQ(view->colCount(), 17);
        EXPECT_EQ(view->getColumn(1)->heading, " Monat ");
        EXPECT_EQ(view->getColumn(1)->width, 4);
        EXPECT_EQ(view->getColumn(3)->heading, "Anzahl");
        EXPECT_EQ(view->getColumn(3)->width, 2);
        EXPECT_EQ(view->getColumn(17)->heading, "Schnitt-Ko");
        EXPECT_EQ(view->getColumn(17)->width, 5);
        EXPECT_EQ(view->getColumn(8)->heading, " Anz ");
        EXPECT_EQ(view->getColumn(8)->width, 3);
        EXPECT_GT(view->rowsShown(), 0);
        EXPECT_EQ(t::trim(view->cellText(1, 1)), "JAN");
        EXPECT_EQ(t::trim(view->cellText(1, 2)), "8.95"); // this year's line in the first block
        EXPECT_EQ(view->currentSize(), dlg->drawingArea()->currentSize());
        EXPECT_TRUE(view->hasInputFocus());
    });
    // The table stays open for the view after the loop.
    EXPECT_NE(db::select("jahresst"), 0);
    // A second start while it is open.
    laufen(kw::jahresstat);
    EXPECT_EQ(saetze("jahresst.dbf").size(), 41u);
}

TEST_F(Jahresstat, WindowShowsTheAmountsWholeWithTheirDecimalsRightAligned) {
    // One game at 72407.20: revenue 61546.57, profit 61539.57 in MÄR and in the TOTAL row.
    umsatz({zeile(heuer("15.03."), "50001", 72407.20, 1), zeile(heuer("16.03."), "100", 14.00, 1)});
    laufen(kw::jahresstat, [](gui::XbpDialog *, gui::XbpBrowse *view) {
        ASSERT_GE(view->rowsShown(), k08 + 13);
        using Cell = kw::testgui::ShownCell;
        const int total = k08 + 13;
        EXPECT_EQ(kw::testgui::shownCell(view, total, 1), (Cell{"TOTAL", false}));
        EXPECT_EQ(kw::testgui::shownCell(view, total, 5), (Cell{std::to_string(rt::Date::today().year()), false}));
        EXPECT_EQ(kw::testgui::shownCell(view, total, 2), (Cell{"61558.92", true}));
        EXPECT_EQ(kw::testgui::shownCell(view, total, 3), (Cell{"2", true}));
        EXPECT_EQ(kw::testgui::shownCell(view, total, 6), (Cell{"61548.92", true}));
        EXPECT_EQ(kw::testgui::shownCell(view, total, 14), (Cell{"61539.57", true}));
        EXPECT_EQ(kw::testgui::shownCell(view, 3, 5), (Cell{"100.00%", false}));
        EXPECT_EQ(kw::testgui::shownCell(view, 3, 9), (Cell{"12.35", true}));
        EXPECT_EQ(kw::testgui::shownCell(view, 1, 2), (Cell{"0.00", true}));
        for (int c = 1; c <= 17; ++c)
            EXPECT_TRUE(kw::testgui::headingWhole(view, c)) << c;
    });
}

TEST_F(Jahresstat, ViewKeepsToItsTableWhileAnotherIsCurrentAndRestsOnceItIsClosed) {
    umsatz({zeile("15.01.08", "1", 10.00, 1)});
    laufen(kw::jahresstat, [](gui::XbpDialog *, gui::XbpBrowse *view) {
        // A menu command run inside the loop opens a table of its own.
        ASSERT_TRUE(db::useArea("umsatz.dbf", "ANDERE", db::inNewArea(db::Share::Shared)));
        const int andere = db::select();
        view->goBottom();
        EXPECT_EQ(t::trim(view->cellText(view->rowPos(), 1)), "TOTAL");
        EXPECT_EQ(db::select(), andere);
        EXPECT_EQ(db::recNo(), 1u);
        view->goTop();
        EXPECT_EQ(t::trim(view->cellText(1, 1)), "JAN");
        // A wrapped task closes every table: the view shows nothing and raises no error.
        db::closeAll();
        view->refreshAll();
        view->down();
        EXPECT_EQ(t::trim(view->cellText(1, 1)), "");
        EXPECT_EQ(view->skipBlock(1), 0);
    });
}

TEST_F(Jahresstat, WindowOpensThroughFoxdbeWhenDbfdbeIsMissing) {
    umsatz({zeile("15.01.08", "1", 10.00, 1)});
    db::forgetEngine("DBFDBE"); // the default engine DBFNTX still works
    db::dbeLoad("FOXDBE");
    laufen(kw::jahresstat, [](gui::XbpDialog *, gui::XbpBrowse *view) {
        EXPECT_EQ(t::trim(view->cellText(1, 1)), "JAN");
    });
    EXPECT_EQ(db::currentArea()->engine().name, "FOXDBE");
}

TEST_F(Jahresstat, TableThatCannotBeOpenedForTheWindowEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            umsatz({zeile("15.01.08", "1", 10.00, 1)});
            db::forgetEngine("DBFDBE"); // and FOXDBE is not loaded
            rt::addExitRoutine([dir = root] {
                std::filesystem::remove_all(dir); // this process ends without TearDown
            });
            kw::testgui::whenModal([](QWidget *w) {
                std::string t = kw::testgui::windowText(w);
                for (char &c : t)
                    if (c == '\n')
                        c = '|';
                std::fprintf(stderr, "box: %s\n", t.c_str());
                kw::testgui::pressButton(w, "OK");
            });
            kw::jahresstat();
            std::fprintf(stderr, "still running\n");
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(1), "box: Unable to open file\\|\\|jahresst\\.dbf\n");
}

} // namespace
} // namespace kwtest
