// The annual statistics' figures over real umsatz and jahresst tables, without a window.
#include "statistics/rechenordner.h"
#include "statistics/rechnung.h"

#include "platform/core/error.h"
#include "platform/db/db.h"
#include "platform/text/text.h"
#include "support/child/fork_holder.h"

#include <array>
#include <filesystem>

namespace db = rt::db;
namespace t = rt::text;

namespace kwtest {
namespace {

using Jahresrechnung = Rechenordner;
using kw::rechnung::Ausgang;

Satz zeile(const std::string &datum, const char *sku, double preis, double menge) {
    return {{"datum", datum}, {"sku", sku}, {"artikel", "Titel"}, {"preis", preis}, {"menge", menge}};
}

// Rows of each year: months from 1, TOTAL at 13, separator at 14.
constexpr int k08 = 0, k07 = 14, k06 = 28;

TEST_F(Jahresrechnung, MonthRowsGroupsSharesAndAverages) {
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
    ASSERT_EQ(Ausgang::Gefuellt, kw::rechnung::jahresstFuellen(2008));
    const std::vector<Satz> r = saetze("jahresst.dbf");
    ASSERT_EQ(r.size(), 41u);

    const char *monate[] = {"JAN", "FEB", "M\x8eR", "APR", "MAI", "JUN", "JUL", "AUG", "SEP", "OKT", "NOV", "DEZ"};
    for (int jahr : {k08, k07, k06}) {
        for (int m = 0; m < 12; ++m)
            EXPECT_EQ(text(r[jahr + m].at("MON")), monate[m]) << jahr + m;
        EXPECT_EQ(text(r[jahr + 12].at("MON")), "TOTAL");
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

TEST_F(Jahresrechnung, WholeYearAndEmptyHistory) {
    umsatz({zeile("31.12.06", "1", 1.00, 1), zeile("30.12.06", "2", 1.00, 1)});
    db::setExclusive(false); // as after an analysis: the tables open shared and rows need locks
    ASSERT_EQ(Ausgang::Gefuellt, kw::rechnung::jahresstFuellen(2008));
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
    ASSERT_EQ(Ausgang::Gefuellt, kw::rechnung::jahresstFuellen(2008));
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

// The three years are the given one and the two before it, newest first; each block's TOTAL
// row names its year. A line four years back counts nowhere; two-digit years go on across the
// turn of the century.
TEST_F(Jahresrechnung, TheYearsAreTheGivenOneAndTheTwoBeforeItEachBlockNamingItsYear) {
    umsatz({zeile("10.02.31", "100", 10.00, 1), zeile("11.03.30", "100", 20.00, 1), zeile("12.04.29", "100", 30.00, 1),
            zeile("13.05.27", "100", 40.00, 1), zeile("14.06.99", "100", 50.00, 1), zeile("15.07.00", "100", 60.00, 1)});
    struct Fall {
        int jahr;
        std::array<double, 3> umsatz; // of the TOTAL rows, newest year first
        std::array<const char *, 3> name;
    };
    const Fall faelle[] = {{2031, {8.95, 17.45, 25.95}, {"2031", "2030", "2029"}},
                           {2001, {0, 51.45, 42.95}, {"2001", "2000", "1999"}}};
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.jahr);
        ASSERT_EQ(Ausgang::Gefuellt, kw::rechnung::jahresstFuellen(f.jahr));
        const std::vector<Satz> r = saetze("jahresst.dbf");
        ASSERT_EQ(r.size(), 41u);
        double summe = 0;
        for (int j = 0; j < 3; ++j) {
            const Satz &total = r[static_cast<std::size_t>(j * 14 + 12)];
            EXPECT_EQ(text(total.at("MON")), "TOTAL");
            EXPECT_EQ(text(total.at("PROZ")), f.name[static_cast<std::size_t>(j)]);
            EXPECT_NEAR(zahl(total.at("UMSATZ")), f.umsatz[static_cast<std::size_t>(j)], 0.001) << j;
            for (int m = 0; m < 12; ++m)
                summe += zahl(r[static_cast<std::size_t>(j * 14 + m)].at("UMSATZ"));
        }
        EXPECT_NEAR(summe, f.umsatz[0] + f.umsatz[1] + f.umsatz[2], 0.001); // nothing else anywhere
    }
}

// The prices of a month are summed in the order of umsdatum.ntx (by the date text), not in
// record order; with these prices the two orders give sums that differ in their last bit, and
// the revenue keeps a different cent: 5.61 + 62.96 + 9.53 in record order makes 67.735 after
// the fee (67.74 stored), in date order 67.734999... (67.73).
TEST_F(Jahresrechnung, AMonthIsSummedInTheOrderOfTheDateIndex) {
    umsatz({zeile("20.03.08", "100", 5.61, 1), zeile("10.03.08", "100", 62.96, 1), zeile("15.03.08", "100", 9.53, 1)});
    ASSERT_EQ(Ausgang::Gefuellt, kw::rechnung::jahresstFuellen(2008));
    const std::vector<Satz> r = saetze("jahresst.dbf");
    ASSERT_EQ(r.size(), 41u);
    EXPECT_EQ(r[k08 + 2].at("UMSATZCD").number(), 67.73);
    EXPECT_EQ(r[k08 + 12].at("UMSATZCD").number(), 67.73);
}

// Another program holds umsatz or jahresst: the run says so by its result and changes nothing.
TEST_F(Jahresrechnung, ATableHeldByAnotherProgramIsReportedAndNothingChanges) {
    umsatz({zeile("15.03.08", "100", 10.00, 1)});
    ASSERT_EQ(Ausgang::Gefuellt, kw::rechnung::jahresstFuellen(2008));
    umsatz({zeile("16.03.08", "100", 10.00, 1)});
    std::filesystem::remove(pfad("umsdatum.ntx"));
    const std::string vorher = bytes("jahresst.dbf");
    const Verweigerung verweigerung;
    for (const char *tabelle : {"umsatz.dbf", "jahresst.dbf"}) {
        SCOPED_TRACE(tabelle);
        Holder anderer([&] { return db::useArea(pfad(tabelle).string(), "ANDERER", db::inNewArea(db::Share::Exclusive)); });
        ASSERT_TRUE(anderer.ok());
        EXPECT_EQ(Ausgang::Verweigert, kw::rechnung::jahresstFuellen(2008));
        EXPECT_EQ(db::select("umsatz"), 0);
        EXPECT_EQ(db::select("jahresst"), 0);
        EXPECT_EQ(bytes("jahresst.dbf"), vorher);
        EXPECT_FALSE(std::filesystem::exists(pfad("umsdatum.ntx")));
    }
}

} // namespace
} // namespace kwtest
