// Article price analyses over real umsatz and analyse tables.
#include "statistics/analyse.h"
#include "statistics/statistikordner.h"

#include "platform/db/db.h"
#include "platform/gui/browse.h"
#include "platform/gui/dialog.h"
#include "platform/text/text.h"

#include <algorithm>

namespace db = rt::db;
namespace gui = rt::gui;
namespace tx = rt::text;

namespace kwtest {
namespace {

using Analyse = Statistikordner;

Satz zeile(const char *artikel, const char *sku, double preis, double menge, const char *datum = "01.01.08") {
    return {{"artikel", artikel}, {"sku", sku}, {"preis", preis}, {"menge", menge}, {"datum", datum}};
}

const Satz *titel(const std::vector<Satz> &r, const std::string &name) {
    for (const Satz &s : r)
        if (text(s.at("ARTIKEL")) == name)
            return &s;
    return nullptr;
}

std::vector<std::string> titelListe(const std::vector<Satz> &r) {
    std::vector<std::string> out;
    for (const Satz &s : r)
        out.push_back(text(s.at("ARTIKEL")));
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(Analyse, LastTenPricesQuantityDateAndAverage) {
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
    db::setExclusive(true);
    laufen(kw::analyse);
    EXPECT_FALSE(db::setExclusive());

    const std::vector<Satz> r = saetze("analyse.dbf");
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
    EXPECT_NEAR(zahl(mitnull->at("SCHNITT")), 15, 0.001);

    const Satz *gemischt = titel(r, "Gemischt");
    ASSERT_TRUE(gemischt);
    EXPECT_EQ(zahl(gemischt->at("MENGE")), 1);
    EXPECT_NEAR(zahl(gemischt->at("PREIS1")), 8, 0.001);
    EXPECT_EQ(zahl(gemischt->at("PREIS2")), 0);
}

TEST_F(Analyse, SkuTestsOfBothRoutines) {
    umsatz({zeile("A5123", "5123", 1, 1), zeile("A6000", "6000", 1, 1), zeile("A1234", "1234", 1, 1),
            zeile("Aleer", "", 1, 1), zeile("Aklein", "n77", 1, 1), zeile("ANI42", "NI42", 1, 1)});
    laufen(kw::analyse);
    EXPECT_EQ(titelListe(saetze("analyse.dbf")), (std::vector<std::string>{"A5123"}));
    db::setExclusive(true);
    laufen(kw::analyse2);
    EXPECT_FALSE(db::setExclusive());
    EXPECT_EQ(titelListe(saetze("analyse.dbf")),
              (std::vector<std::string>{"A1234", "A6000", "Aklein", "Aleer"}));
}

TEST_F(Analyse, WindowListsTheLargestQuantityFirst) {
    umsatz({zeile("Wenig", "5001", 1, 1), zeile("Viel", "5002", 1, 4), zeile("Mittel", "5003", 1, 3),
            zeile("Wenig", "5001", 1, 1), zeile("Viel", "5002", 1, 3)});
    laufen(kw::analyse, [](gui::XbpDialog *dlg, gui::XbpBrowse *view) {
        EXPECT_EQ(dlg->title(), tx::utf8ToOem("Artikelbezogene Verkaufsanalyse der Amazon-Verkäufe"));
        ASSERT_EQ(view->colCount(), 14);
        EXPECT_EQ(view->getColumn(1)->heading, " Titel ");
        EXPECT_EQ(view->getColumn(1)->width, 34);
        EXPECT_EQ(view->getColumn(2)->heading, " \x9d-Preis "); // the average sign as one OEM byte
        EXPECT_EQ(view->getColumn(2)->width, 4);
        EXPECT_EQ(view->getColumn(14)->heading, " Preis10 ");
        EXPECT_EQ(view->getColumn(14)->width, 3);
        ASSERT_GE(view->rowsShown(), 3);
        EXPECT_EQ(tx::trim(view->cellText(1, 1)), "Viel");
        EXPECT_EQ(tx::trim(view->cellText(2, 1)), "Mittel");
        EXPECT_EQ(tx::trim(view->cellText(3, 1)), "Wenig");
    });
    // The table stays open in its display order.
    EXPECT_NE(db::select("analyse"), 0);
    // A second run while the first one's table is still open.
    laufen(kw::analyse2);
    EXPECT_TRUE(saetze("analyse.dbf").empty());
}

TEST_F(Analyse, NoSelectedLinesShowAnEmptyTable) {
    umsatz({zeile("Spiel", "5001", 1, 1)});
    laufen(kw::analyse2, [](gui::XbpDialog *, gui::XbpBrowse *view) {
        // At most the blank row of the end of the table, and no title.
        EXPECT_LE(view->rowsShown(), 1);
        EXPECT_EQ(tx::trim(view->cellText(1, 1)), "");
        EXPECT_EQ(view->skipBlock(1), 0);
    });
    EXPECT_TRUE(saetze("analyse.dbf").empty());
}

} // namespace
} // namespace kwtest
