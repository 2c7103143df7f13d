// Article price analyses over real umsatz and analyse tables.
#include "statistics/analyse.h"
#include "statistics/statistikordner.h"

#include "platform/db/db.h"
#include "platform/gui/browse.h"
#include "platform/gui/dialog.h"
#include "platform/text/text.h"

namespace db = rt::db;
namespace gui = rt::gui;
namespace t = rt::text;

namespace kwtest {
namespace {

using Analyse = Statistikordner;

Satz zeile(const char *artikel, const char *sku, double preis, double menge, const char *datum = "01.01.08") {
    return {{"artikel", artikel}, {"sku", sku}, {"preis", preis}, {"menge", menge}, {"datum", datum}};
}

TEST_F(Analyse, WindowListsTheLargestQuantityFirst) {
    umsatz({zeile("Wenig", "5001", 1, 1), zeile("Viel", "5002", 1, 4), zeile("Mittel", "5003", 1, 3),
            zeile("Wenig", "5001", 1, 1), zeile("Viel", "5002", 1, 3)});
    laufen(kw::analyse, [](gui::XbpDialog *dlg, gui::XbpBrowse *view) {
        EXPECT_EQ(dlg->title(), t::utf8ToOem("Artikelbezogene Verkaufsanalyse der Amazon-Verkäufe"));
        ASSERT_EQ(view->colCount(), 14);
        EXPECT_EQ(view->getColumn(1)->heading, " Titel ");
        EXPECT_EQ(view->getColumn(1)->width, 34);
        EXPECT_EQ(view->getColumn(2)->heading, " \x9d-Preis "); // the average sign as one OEM byte
        EXPECT_EQ(view->getColumn(2)->width, 4);
        EXPECT_EQ(view->getColumn(14)->heading, " Preis10 ");
        EXPECT_EQ(view->getColumn(14)->width, 3);
        ASSERT_GE(view->rowsShown(), 3);
        EXPECT_EQ(t::trim(view->cellText(1, 1)), "Viel");
        EXPECT_EQ(t::trim(view->cellText(2, 1)), "Mittel");
        EXPECT_EQ(t::trim(view->cellText(3, 1)), "Wenig");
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
        // No row at all, not the blank one of the end of the table.
        EXPECT_EQ(view->rowsShown(), 0);
        EXPECT_EQ(view->skipBlock(1), 0);
    });
    EXPECT_TRUE(saetze("analyse.dbf").empty());
}

} // namespace
} // namespace kwtest
