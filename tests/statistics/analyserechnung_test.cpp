// The article analyses' figures over real umsatz and analyse tables, without a window.
#include "statistics/rechenordner.h"
#include "statistics/rechnung.h"

#include "platform/db/db.h"
#include "platform/io/io.h"
#include "support/child/fork_holder.h"
#include "support/page_cache.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

namespace db = rt::db;

namespace kwtest {
namespace {

using Analyserechnung = Rechenordner;
using kw::rechnung::Ausgang;

// Builds one umsatz record from its five fields; a line with no date given falls on 01.01.08.
Satz zeile(const char *artikel, const char *sku, double preis, double menge, const char *datum = "01.01.08") {
    return {{"artikel", artikel}, {"sku", sku}, {"preis", preis}, {"menge", menge}, {"datum", datum}};
}

// Returns the first row whose ARTIKEL text equals name, or nullptr if there is none; the pointer
// points into r and is only valid while r lives.
const Satz *titel(const std::vector<Satz> &r, const std::string &name) {
    for (const Satz &s : r)
        if (text(s.at("ARTIKEL")) == name)
            return &s;
    return nullptr;
}

// Sorting the titles lets a test compare the set of rows without depending on the order
// analyse.dbf stores them in.
std::vector<std::string> titelListe(const std::vector<Satz> &r) {
    std::vector<std::string> out;
    for (const Satz &s : r)
        out.push_back(text(s.at("ARTIKEL")));
    std::sort(out.begin(), out.end());
    return out;
}

// Zwoelf sells at prices 1 to 12, the first time three pieces, so MENGE is 3 + 11 = 14.
// PREIS1..PREIS10 keep the ten newest prices, newest first: PREISi = 13 - i, from 12 down to 3.
// Their average is 75 / 10 = 7.5.
TEST_F(Analyserechnung, LastTenPricesQuantityDateAndAverage) {
    std::vector<Satz> z;
    for (int i = 1; i <= 12; ++i) // sold twelve times at prices 1 .. 12
        z.push_back(zeile("Zwoelf", "5001", i, i == 1 ? 3 : 1, i == 12 ? "24.12.07" : "01.01.07"));
    z.push_back(zeile("Einmal", "5002", 12.50, 2, "03.04.08"));
    z.push_back(zeile("Mitnull", "5003", 10, 1));
    z.push_back(zeile("Mitnull", "5003", 0, 1));
    z.push_back(zeile("Mitnull", "5003", 20, 1));
    z.push_back(zeile("Gemischt", "5004", 8, 1));
    z.push_back(zeile("Gemischt", "1234", 100, 5)); // a CD line of the same title
    umsatz(z);
    // The exclusive-open setting is switched on before the run, and the check after it expects the
    // run to leave it off.
    db::setExclusive(true);
    ASSERT_EQ(Ausgang::Gefuellt, kw::rechnung::analyseFuellen());
    EXPECT_FALSE(db::setExclusive());

    const std::vector<Satz> r = saetze("analyse.dbf");
    // Four titles: Zwoelf, Einmal, Mitnull and Gemischt.
    ASSERT_EQ(r.size(), 4u);
    const Satz *zwoelf = titel(r, "Zwoelf");
    ASSERT_TRUE(zwoelf);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(zahl(zwoelf->at("PREIS" + std::to_string(i))), 13 - i) << i;
    EXPECT_EQ(zahl(zwoelf->at("MENGE")), 14);
    EXPECT_NEAR(zahl(zwoelf->at("SCHNITT")), 7.5, 0.001);
    EXPECT_EQ(zwoelf->at("DATUM").text(), "24.12.07");

    const Satz *einmal = titel(r, "Einmal");
    ASSERT_TRUE(einmal);
    EXPECT_EQ(zahl(einmal->at("MENGE")), 2);
    EXPECT_NEAR(zahl(einmal->at("PREIS1")), 12.50, 0.001);
    for (int i = 2; i <= 10; ++i)
        EXPECT_EQ(zahl(einmal->at("PREIS" + std::to_string(i))), 0);
    EXPECT_NEAR(zahl(einmal->at("SCHNITT")), 12.50, 0.001);
    EXPECT_EQ(einmal->at("DATUM").text(), "03.04.08");

    const Satz *mitnull = titel(r, "Mitnull");
    ASSERT_TRUE(mitnull);
    // The zero price is left out of the average: (10 + 20) / 2 = 15, not 30 / 3 = 10.
    EXPECT_NEAR(zahl(mitnull->at("SCHNITT")), 15, 0.001);

    const Satz *gemischt = titel(r, "Gemischt");
    ASSERT_TRUE(gemischt);
    // Only the 5004 line counts, so the 1234 line's quantity of 5 and price of 100 never reach the
    // row.
    EXPECT_EQ(zahl(gemischt->at("MENGE")), 1);
    EXPECT_NEAR(zahl(gemischt->at("PREIS1")), 8, 0.001);
    EXPECT_EQ(zahl(gemischt->at("PREIS2")), 0);
}

// The same six SKUs go through both routines. The first keeps only 5123. The second keeps 6000,
// 1234, the empty SKU and lower-case n77, but not NI42.
TEST_F(Analyserechnung, SkuTestsOfBothRoutines) {
    umsatz({zeile("A5123", "5123", 1, 1), zeile("A6000", "6000", 1, 1), zeile("A1234", "1234", 1, 1),
            zeile("Aleer", "", 1, 1), zeile("Aklein", "n77", 1, 1), zeile("ANI42", "NI42", 1, 1)});
    // This first run starts without the exclusive setting switched on, unlike the second.
    ASSERT_EQ(Ausgang::Gefuellt, kw::rechnung::analyseFuellen());
    EXPECT_EQ(titelListe(saetze("analyse.dbf")), (std::vector<std::string>{"A5123"}));
    db::setExclusive(true);
    ASSERT_EQ(Ausgang::Gefuellt, kw::rechnung::analyse2Fuellen());
    EXPECT_FALSE(db::setExclusive());
    EXPECT_EQ(titelListe(saetze("analyse.dbf")),
              (std::vector<std::string>{"A1234", "A6000", "Aklein", "Aleer"}));
}

// The rows are on their way to the disk when a run ends, so that the next run's emptying of the
// table, which syncs it first, finds little to write: no more than the header's page and that of
// the end mark wait in memory.
TEST_F(Analyserechnung, TheRowsAreOnTheirWayToTheDiskWhenARunEnds) {
    const std::filesystem::path analyse = pfad("analyse.dbf");
    // The test is skipped rather than failed where the file system cannot report dirty pages.
    if (!kwtest::writeBackShows(analyse.parent_path()))
        GTEST_SKIP() << "the file system of " << analyse.parent_path() << " does not show pages waiting to be written";
    std::vector<Satz> z;
    // Giving each line its own title makes one row per line, so the table holds 3000 rows.
    for (int i = 0; i < 3000; ++i) // a title each
        z.push_back(zeile(("Spiel " + std::to_string(i)).c_str(), "5001", 9.95, 1));
    umsatz(z);
    ASSERT_EQ(Ausgang::Gefuellt, kw::rechnung::analyseFuellen());
    const std::optional<std::uint64_t> wartend = kwtest::dirtyPages(analyse);
    ASSERT_TRUE(wartend);
    EXPECT_LE(*wartend, 2u);
    EXPECT_EQ(saetze("analyse.dbf").size(), 3000u);
}

// Another program holds umsatz or analyse: the run says so by its result, changes nothing and
// leaves the exclusive-open setting off.
TEST_F(Analyserechnung, ATableHeldByAnotherProgramIsReportedAndNothingChanges) {
    umsatz({zeile("Spiel", "5001", 1, 1), zeile("Platte", "1001", 1, 1)});
    ASSERT_EQ(Ausgang::Gefuellt, kw::rechnung::analyseFuellen());
    // Snapshots of the table and its index, to show that each refused run leaves both byte for
    // byte unchanged.
    const std::string vorher = bytes("analyse.dbf"), index = bytes("ana_artikel.ntx");
    const Verweigerung verweigerung;
    for (const char *tabelle : {"umsatz.dbf", "analyse.dbf"})
        for (Ausgang (*routine)() : {kw::rechnung::analyseFuellen, kw::rechnung::analyse2Fuellen}) {
            SCOPED_TRACE(tabelle);
            // The lambda opens the table exclusively under the alias ANDERER. anderer.ok() must
            // confirm it is held before the routine runs.
            Holder anderer(
                [&] { return db::useArea(pfad(tabelle).string(), "ANDERER", db::inNewArea(db::Share::Exclusive)); });
            ASSERT_TRUE(anderer.ok());
            db::setExclusive(true);
            EXPECT_EQ(Ausgang::Verweigert, routine());
            EXPECT_FALSE(db::setExclusive());
            // Zero from select means neither umsatz nor analyse is left open after the refusal.
            EXPECT_EQ(db::select("umsatz"), 0);
            EXPECT_EQ(db::select("analyse"), 0);
            EXPECT_EQ(bytes("analyse.dbf"), vorher);
            EXPECT_EQ(bytes("ana_artikel.ntx"), index);
        }
}

} // namespace
} // namespace kwtest
