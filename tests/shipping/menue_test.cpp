// The routing slip and the labels chosen from the "~Versand" menu of the main window, as the
// user prints them, and the printed pages looked at as pictures.
#include "shipping/etiketten.h"
#include "shipping/laufzettel.h"
#include "shipping/versandordner.h"

#include "platform/db/db.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "shell/gestartet.h"
#include "shell/kolliwerk.h"
#include "shell/publics.h"
#include "shell/sdimenu.h"
#include "support/gui/gui_test.h"

#include <QAction>

#include <gtest/gtest.h>

namespace {

namespace db = rt::db;
namespace gui = rt::gui;
namespace p = rt::print;
namespace t = rt::text;
using namespace kwtest;

class AusDemMenue : public shelltest::Gestartet<Versandordner> {
protected:
    void SetUp() override {
        Gestartet::SetUp();
        if (HasFatalFailure())
            return;
        kw::aufgaben().laufzettel = kw::laufzettel;
        kw::aufgaben().etiketten = kw::etiketten;
    }

    // Chooses the item, says Yes to its question, and reads back what the queue received.
    std::vector<std::filesystem::path> waehlen(int id, const std::string &queue, std::size_t erwartet) {
        const std::size_t before = jobs(queue);
        QAction *a = action(id);
        EXPECT_TRUE(a && a->isEnabled()) << id;
        if (!a)
            return {};
        antworten(true);
        a->trigger();
        kw::testgui::dispatchPending();
        EXPECT_EQ(fragen.size(), 1u);
        fragen.clear();
        // The task wrapper has closed every table and made the items usable again.
        for (int area = 1; area <= 5; ++area)
            EXPECT_EQ(db::alias(area), "") << id;
        EXPECT_TRUE(action(301)->isEnabled());
        EXPECT_TRUE(action(302)->isEnabled());
        neueJobs(queue, before, erwartet);
        auto all = CupsRig::shared().jobs(queue);
        return {all.begin() + static_cast<long>(before), all.end()};
    }
};

// Ink within a pixel of a point of the space (0.1 mm, page rendered at 254 dpi).
bool tinte(const kwtest::GrayImage &image, const p::PaperSize &paper, double x, double y) {
    const int px = static_cast<int>(std::lround(paper[2] + x)), py = static_cast<int>(std::lround(paper[1] - paper[3] - y));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.at(px + dx, py + dy) < 128)
                return true;
    return false;
}

TEST_F(AusDemMenue, RoutingSlipAndLabelSheetFromTheMenuSitWhereTheyBelong) {
    skuBreite(10); // the width the slip's columns are laid out for
    optionen({{"laufdruck", "KwLaser"}, {"etidruck", "KwLaser"}, {"etiart", "DIN A4 Blatt mit 16 Stck."}});
    verkauf({
        {{"sku", "4711"}, {"email", "anna@example.org"}, {"anzahl", 2}, {"menge", 1}, {"artikel", "Monkey Island"},
         {"empfaenger", "Anna Aalbaum"}, {"adresse1", "Am Bach 3"}, {"plz", "10115"}, {"stadt", "Berlin"},
         {"land", "DE"}, {"preis", 19.9}},
        {{"sku", "815"}, {"email", "bernd@example.org"}, {"menge", 2}, {"artikel", "Abbey Road"},
         {"empfaenger", "Bernd Birne"}, {"adresse1", "Ringstr. 1"}, {"adresse2", "2. Stock"}, {"plz", "1010"},
         {"stadt", "Wien"}, {"land", "AT"}, {"preis", 9.5}},
        {{"sku", "12"}, {"email", "anna@example.org"}, {"anzahl", 2}, {"menge", 1}, {"artikel", "Loom"},
         {"empfaenger", "Anna Aalbaum"}, {"adresse1", "Am Bach 3"}, {"plz", "10115"}, {"stadt", "Berlin"},
         {"land", "DE"}, {"preis", 4}},
    });

    // ~Laufzettel drucken
    const auto slip = waehlen(301, CupsRig::kLaser, 1);
    ASSERT_EQ(slip.size(), 1u);
    const p::PaperSize paper = papier(CupsRig::kLaser);
    const auto pages = kwtest::pdfWords(slip[0]);
    ASSERT_EQ(pages.size(), 1u);
    const auto lines = zeilen(pages[0]);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].text(), "** 12 2 1x Loom Anna Aalbaum 4.00");
    EXPECT_EQ(lines[2].text(), "815 1 2x Abbey Road Bernd Birne 9.50");
    EXPECT_EQ(lines[3].text(), "** 4711 2 1x Monkey Island Anna Aalbaum 19.90");
    // Every column starts at the same place on every line.
    const double x0 = kwtest::tenthMmToPoints(paper[2] + 20);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string row = spalten(lines[i], x0, 11 * 0.6);
        EXPECT_EQ(row.find(i == 2 ? "815" : (i == 1 ? "12" : "4711")), 3u) << row;
        EXPECT_NE(row.find("x "), std::string::npos);
        EXPECT_EQ(row.find("x "), 19u) << row;
        EXPECT_EQ(row.find("Anna") == std::string::npos ? row.find("Bernd") : row.find("Anna"), 57u) << row;
        EXPECT_EQ(row.size(), 85u) << row; // the price ends where the rule under the line ends
    }

    // The page as a picture: the double rule under the header, a rule under every line.
    const auto image = kwtest::renderPage(slip[0]);
    ASSERT_GT(image.width, 0);
    const int top14 = textTop("Courier New", 14), top11 = textTop("Courier New", 11);
    const double kopf = lage(lines[0], paper, top14).y;
    for (double x : {25.0, 400.0, 735.0}) {
        EXPECT_TRUE(tinte(image, paper, x, kopf - 7)) << x;
        EXPECT_TRUE(tinte(image, paper, x, kopf - 2)) << x;
    }
    EXPECT_FALSE(tinte(image, paper, 750, kopf - 7));
    EXPECT_FALSE(tinte(image, paper, 400, kopf - 4.5)); // two rules, not one thick bar
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const double y = lage(lines[i], paper, top11).y;
        for (double x : {25.0, 1000.0, 1995.0})
            EXPECT_TRUE(tinte(image, paper, x, y - 7)) << i << " " << x;
        EXPECT_FALSE(tinte(image, paper, 2010, y - 7));
        EXPECT_FALSE(tinte(image, paper, 1000, y - 20)) << "nothing between the lines";
    }

    // ~Adressetiketten drucken
    const auto sheet = waehlen(302, CupsRig::kLaser, 1);
    ASSERT_EQ(sheet.size(), 1u);
    const auto sheetPages = kwtest::pdfWords(sheet[0]);
    ASSERT_EQ(sheetPages.size(), 1u);
    const int t7 = textTop("Courier New", 7), t11 = textTop("Courier New", 11);
    const auto labels = etikettenAufSeite(sheetPages[0], paper, t::trim(kw::E_ABSENDER), t7, t11, true);
    ASSERT_EQ(labels.size(), 2u);
    // By SKU text: Anna's first line in the slip's order is "12", Bernd's "815".
    EXPECT_EQ(labels[0].zeilen, (std::vector<std::string>{"Anna Aalbaum", "Am Bach 3", "10115 Berlin"}));
    EXPECT_EQ(labels[1].zeilen, (std::vector<std::string>{"Bernd Birne", "Ringstr. 1", "2. Stock", "AT 1010 Wien"}));
    EXPECT_FALSE(labels[0].rechts);
    EXPECT_TRUE(labels[1].rechts);
    const auto sheetImage = kwtest::renderPage(sheet[0]);
    ASSERT_GT(sheetImage.width, 0);
    // Ink where each label's lines start, none in the gutter or under the last row.
    for (const Etikett &e : labels) {
        EXPECT_NEAR(e.absender.x, e.rechts ? 1070 : 20, 1);
        for (const Lage &l : e.lagen) {
            bool ink = false; // in the first character cell, above the baseline
            for (double x = l.x; x < l.x + 23; x += 1)
                for (double y = l.y + 2; y < l.y + 25; y += 1)
                    ink = ink || tinte(sheetImage, paper, x, y);
            EXPECT_TRUE(ink) << l.x << "," << l.y;
            EXPECT_FALSE(tinte(sheetImage, paper, l.x - 10, l.y + 10));
        }
    }
    EXPECT_LT(std::abs(labels[1].absender.y - labels[0].absender.y), 30); // side by side
    for (double y = 0; y < paper[5] - paper[3]; y += 5)
        EXPECT_FALSE(tinte(sheetImage, paper, 1000, y)) << y;
}

} // namespace
