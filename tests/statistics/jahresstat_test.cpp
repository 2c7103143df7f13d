// Annual statistics over real umsatz and jahresst tables.
#include "statistics/jahresstat.h"
#include "statistics/statistikordner.h"

#include "platform/db/db.h"
#include "platform/gui/browse.h"
#include "platform/gui/dialog.h"
#include "platform/core/error.h"
#include "platform/text/text.h"
#include "support/gui/gui_test.h"

#include <cstdio>

namespace db = rt::db;
namespace gui = rt::gui;
namespace tx = rt::text;

namespace kwtest {
namespace {

using Jahresstat = Statistikordner;

Satz zeile(const char *datum, const char *sku, double preis, double menge) {
    return {{"datum", datum}, {"sku", sku}, {"artikel", "Titel"}, {"preis", preis}, {"menge", menge}};
}

// Rows of each year: months from 1, TOTAL at 13, separator at 14.
constexpr int k08 = 0, k07 = 14, k06 = 28;

TEST_F(Jahresstat, MonthRowsGroupsSharesAndAverages) {
    umsatz({
        zeile("15.03.08", "49999", 10.00, 2), // CD: 10 x 0.85 + 2 x 0.45 = 9.40
        zeile("20.03.08", "50000", 20.00, 1), // game: 17.00 + 0.45
        zeile("21.03.08", "ni12", 10.00, 3),  // third group, any case
        zeile("22.03.08", "NI7", 6.00, 1),
        zeile("01.05.08", "ABC", 2.00, 2),    // letters: numeric value 0, a CD
        zeile("15.03.07", "100", 5.00, 1),
        zeile("02.06.07", "60000", 30.00, 2), // a month with games only
        zeile("10.10.05", "100", 99.00, 1),   // years that count nowhere
        zeile("10.10.09", "100", 99.00, 1),
    });
    laufen(kw::jahresstat);
    const std::vector<Satz> r = saetze("jahresst.dbf");
    ASSERT_EQ(r.size(), 41u);

    const char *monate[] = {"JAN", "FEB", "M\x8eR", "APR", "MAI", "JUN", "JUL", "AUG", "SEP", "OKT", "NOV", "DEZ"};
    for (int jahr : {k08, k07, k06}) {
        for (int m = 0; m < 12; ++m)
            EXPECT_EQ(text(r[jahr + m].at("MON")), monate[m]) << jahr + m;
        EXPECT_EQ(text(r[jahr + 12].at("MON")), "TOTAL");
        EXPECT_EQ(text(r[jahr + 12].at("PROZ")), "");
    }
    for (int sep : {13, 27}) {
        EXPECT_EQ(text(r[sep].at("MON")), "");
        EXPECT_EQ(zahl(r[sep].at("UMSATZ")), 0);
        EXPECT_EQ(text(r[sep].at("PROZ")), "");
    }

    struct Erwartet {
        int row;
        const char *feld;
        double wert;
    };
    const Erwartet werte[] = {
        // MÄR 08
        {k08 + 2, "UMSATZCD", 9.40}, {k08 + 2, "ANZAHLCD", 2}, {k08 + 2, "UMSATZSP", 17.45},
        {k08 + 2, "ANZAHLSP", 1}, {k08 + 2, "UMSATZKO", 13.60}, {k08 + 2, "ANZAHLKO", 4},
        {k08 + 2, "UMSATZ", 40.45}, {k08 + 2, "ANZAHL", 7}, {k08 + 2, "SCHNITTVK", 5.78},
        {k08 + 2, "SCHNITTCD", 4.70}, {k08 + 2, "CDERTRAG", 3.40}, {k08 + 2, "SCHNITTSP", 17.45},
        {k08 + 2, "SPERTRAG", 10.45}, {k08 + 2, "SCHNITTKO", 3.40}, {k08 + 2, "GESERTRAG", 13.85},
        // MAI 08: a CD with a loss after the unit cost
        {k08 + 4, "UMSATZCD", 2.60}, {k08 + 4, "SCHNITTCD", 1.30}, {k08 + 4, "CDERTRAG", -3.40},
        {k08 + 4, "GESERTRAG", -3.40}, {k08 + 4, "SCHNITTSP", 0}, {k08 + 4, "SCHNITTKO", 0},
        // TOTAL 08
        {k08 + 12, "UMSATZ", 43.05}, {k08 + 12, "ANZAHL", 9}, {k08 + 12, "UMSATZCD", 12.00},
        {k08 + 12, "ANZAHLCD", 4}, {k08 + 12, "UMSATZSP", 17.45}, {k08 + 12, "ANZAHLSP", 1},
        {k08 + 12, "UMSATZKO", 13.60}, {k08 + 12, "ANZAHLKO", 4}, {k08 + 12, "SCHNITTVK", 4.78},
        {k08 + 12, "SCHNITTCD", 3.00}, {k08 + 12, "CDERTRAG", 0}, {k08 + 12, "SPERTRAG", 10.45},
        {k08 + 12, "GESERTRAG", 10.45}, {k08 + 12, "SCHNITTKO", 3.40},
        // MÄR 07 (15.03.07) and JUN 07 with games and no CDs
        {k07 + 2, "UMSATZCD", 4.70}, {k07 + 2, "ANZAHLCD", 1},
        {k07 + 5, "UMSATZSP", 26.40}, {k07 + 5, "ANZAHLSP", 2}, {k07 + 5, "SCHNITTCD", 0},
        {k07 + 5, "CDERTRAG", 0}, {k07 + 5, "SCHNITTSP", 13.20}, {k07 + 5, "SPERTRAG", 12.40},
        {k07 + 5, "GESERTRAG", 12.40}, {k07 + 12, "UMSATZ", 31.10},
        // OKT of every year: the lines of 2005 and 2009 count nowhere
        {k08 + 9, "UMSATZ", 0}, {k07 + 9, "UMSATZ", 0}, {k06 + 9, "UMSATZ", 0}, {k06 + 12, "UMSATZ", 0},
        {k06 + 12, "ANZAHL", 0}, {k06 + 12, "SCHNITTVK", 0},
        // a month without sales keeps its averages empty
        {k08 + 0, "SCHNITTVK", 0}, {k08 + 0, "GESERTRAG", 0},
    };
    for (const Erwartet &w : werte)
        EXPECT_NEAR(zahl(r[w.row].at(w.feld)), w.wert, 0.001) << "row " << w.row + 1 << " " << w.feld;

    struct Anteil {
        int row;
        const char *proz;
    };
    const Anteil anteile[] = {{k08 + 0, "  0.00%"}, {k08 + 2, " 93.96%"}, {k08 + 4, "  6.04%"},
                              {k07 + 2, " 15.11%"}, {k07 + 5, " 84.89%"}, {k06 + 0, "  0.00%"},
                              {k06 + 11, "  0.00%"}};
    for (const Anteil &a : anteile)
        EXPECT_EQ(r[a.row].at("PROZ").text(), a.proz) << "row " << a.row + 1;
}

TEST_F(Jahresstat, WholeYearAndEmptyHistory) {
    umsatz({zeile("31.12.06", "1", 1.00, 1), zeile("30.12.06", "2", 1.00, 1)});
    db::setExclusive(false); // as after an analysis: the tables open shared and rows need locks
    laufen(kw::jahresstat);
    std::vector<Satz> r = saetze("jahresst.dbf");
    ASSERT_EQ(r.size(), 41u);
    EXPECT_EQ(r[k06 + 11].at("PROZ").text(), "100.00%");
    EXPECT_NEAR(zahl(r[k06 + 11].at("UMSATZCD")), 2.60, 0.001);
    EXPECT_NEAR(zahl(r[k06 + 11].at("SCHNITTCD")), 1.30, 0.001);
    EXPECT_NEAR(zahl(r[k06 + 12].at("CDERTRAG")), -3.40, 0.001);
    db::setExclusive(true);

    // Emptied history: a second run refills the table from scratch.
    ASSERT_TRUE(db::useArea("umsatz.dbf", {}, db::inNewArea(db::Share::Exclusive)));
    db::zap();
    db::closeArea();
    laufen(kw::jahresstat);
    r = saetze("jahresst.dbf");
    ASSERT_EQ(r.size(), 41u);
    for (int jahr : {k08, k07, k06}) {
        for (int m = 0; m < 12; ++m) {
            EXPECT_EQ(r[jahr + m].at("PROZ").text(), "  0.00%");
            EXPECT_EQ(zahl(r[jahr + m].at("UMSATZ")), 0);
            EXPECT_EQ(zahl(r[jahr + m].at("ANZAHL")), 0);
        }
        EXPECT_EQ(zahl(r[jahr + 12].at("UMSATZ")), 0);
    }
}

TEST_F(Jahresstat, WindowShowsTheTableAndARunWhileItIsStillOpenRefillsIt) {
    umsatz({zeile("15.01.08", "1", 10.00, 1)});
    const std::string titel = tx::utf8ToOem(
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
        EXPECT_EQ(tx::trim(view->cellText(1, 1)), "JAN");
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
    umsatz({zeile("15.03.08", "50001", 72407.20, 1), zeile("16.03.08", "100", 14.00, 1)});
    laufen(kw::jahresstat, [](gui::XbpDialog *, gui::XbpBrowse *view) {
        ASSERT_GE(view->rowsShown(), k08 + 13);
        using Cell = kw::testgui::ShownCell;
        const int total = k08 + 13;
        EXPECT_EQ(kw::testgui::shownCell(view, total, 1), (Cell{"TOTAL", false}));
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
        EXPECT_EQ(tx::trim(view->cellText(view->rowPos(), 1)), "TOTAL");
        EXPECT_EQ(db::select(), andere);
        EXPECT_EQ(db::recNo(), 1u);
        view->goTop();
        EXPECT_EQ(tx::trim(view->cellText(1, 1)), "JAN");
        // A wrapped task closes every table: the view shows nothing and raises no error.
        db::closeAll();
        view->refreshAll();
        view->down();
        EXPECT_EQ(tx::trim(view->cellText(1, 1)), "");
        EXPECT_EQ(view->skipBlock(1), 0);
    });
}

TEST_F(Jahresstat, WindowOpensThroughFoxdbeWhenDbfdbeIsMissing) {
    umsatz({zeile("15.01.08", "1", 10.00, 1)});
    db::forgetEngine("DBFDBE"); // the default engine DBFNTX still works
    db::dbeLoad("FOXDBE");
    laufen(kw::jahresstat, [](gui::XbpDialog *, gui::XbpBrowse *view) {
        EXPECT_EQ(tx::trim(view->cellText(1, 1)), "JAN");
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
