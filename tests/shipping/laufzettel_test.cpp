#include "shipping/laufzettel.h"
#include "shipping/versandordner.h"

#include "platform/db/db.h"
#include "platform/text/text.h"
#include "shell/tabellen.h"
#include "support/gui/gui_test.h"

#include <gtest/gtest.h>

namespace {

namespace db = rt::db;
namespace p = rt::print;
namespace t = rt::text;
using namespace kwtest;

constexpr double kPitch = 11 * 0.6; // Liberation Mono (Courier New) at 11 points, in points

// A sales line of the routing slip's fields.
Satz zeile(const std::string &sku, double anzahl, double menge, const std::string &artikel,
           const std::string &empfaenger, double preis, const std::string &email = "a@example.org") {
    return {{"sku", sku},         {"anzahl", anzahl},         {"menge", menge}, {"artikel", artikel},
            {"empfaenger", empfaenger}, {"preis", preis}, {"email", email}};
}

// The line the slip should print for a sales line, with the installed field widths.
std::string erwartet(const std::string &sku, const std::string &anzahl, const std::string &menge,
                     const std::string &artikel, const std::string &empfaenger, const std::string &preis,
                     int skuBreite, bool mehrere) {
    return t::trim((mehrere ? "** " : "   ") + t::padR(sku, skuBreite) + " " + anzahl + " " + menge + "x " +
                   t::padR(t::left(artikel, 33), 33) + "   " + t::padR(t::left(empfaenger, 20), 20) + "  " + preis);
}

class Laufzettel : public Versandordner {
protected:
    // Runs the routing slip, answering its question; the jobs it sent to the queue.
    std::vector<std::vector<PdfPage>> drucken(bool ja = true, const std::string &queue = CupsRig::kLaser,
                                              std::size_t erwarteteJobs = 1) {
        const std::size_t before = jobs(queue);
        antworten(ja);
        kw::laufzettel();
        EXPECT_EQ(kw::testgui::pendingAnswers(), 0);
        EXPECT_EQ(fragen.size(), 1u);
        if (!fragen.empty()) {
            EXPECT_EQ(fragen.back().titel, "Drucken");
            EXPECT_EQ(fragen.back().text, "Soll der Laufzettel gedruckt werden ?");
        }
        fragen.clear();
        db::closeAll(); // as the task wrapper does
        return neueJobs(queue, before, erwarteteJobs);
    }

    int skuFeldBreite() {
        db::useArea("verkauf.dbf", "BREITE", db::inNewArea());
        const int w = static_cast<int>(db::fieldGet("sku").text().size());
        db::closeArea();
        return w;
    }
};

TEST(Ftrim, TrimsAndFillsToTenCharacters) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},
        {"          ", ""},
        {"9", "0000000009"},
        {"  12345   ", "0000012345"},
        {"1234567890", "1234567890"},
        {"123456789012", "123456789012"}, // longer: only trimmed
        {"AB12", "000000AB12"},           // letters count like digits
    };
    for (const Case &c : cases)
        EXPECT_EQ(kw::ftrim(c.in), c.out) << '"' << c.in << '"';
}

TEST_F(Laufzettel, PrintsHeaderAndOneColumnedLinePerSaleInTrimmedSkuOrder) {
    // A line is 75 characters plus the SKU field's width; at 11 points 85 of them fill the
    // 198 mm rule under it: the layout is made for a ten-character SKU field.
    skuBreite(10);
    const std::string langerTitel = "Die drei ??? und das Geheimnis der Geisterinsel (Hoerspiel)";
    verkauf({
        zeile("12345", 3, 1, langerTitel, "Anna Aalbaum", 12.99, "anna@example.org"),
        zeile("9", 1, 100, "Kurz", "Bernd Birnbaum-Zwetschgenhain", 1000, "bernd@example.org"),
        zeile("1234567890", 3, 2, "Tetris", "Anna Aalbaum", 5, "anna@example.org"),
        zeile("AB12", 3, 1, "Pong", "Anna Aalbaum", 0.5, "anna@example.org"),
    });
    const int w = skuFeldBreite();
    const auto job = drucken();
    ASSERT_EQ(job.size(), 1u);
    ASSERT_EQ(job[0].size(), 1u); // one page
    // The key recorded for the label run, which reads verkauf in this order later.
    EXPECT_EQ(indexSchluessel("verkauf2.ntx"), "ftrim(sku)");

    const p::PaperSize paper = papier(CupsRig::kLaser);
    const auto lines = zeilen(job[0][0]);
    ASSERT_EQ(lines.size(), 5u);
    // Header: 14 points, gap 20 below the first line of the page, at x 20.
    const int top14 = textTop("Courier New", 14), top11 = textTop("Courier New", 11);
    EXPECT_EQ(lines[0].text(), "LAUFZETTEL VOM " + t::todayText());
    Lage kopf = lage(lines[0], paper, top14);
    EXPECT_NEAR(kopf.x, 20, 1);
    EXPECT_NEAR(kopf.y, paper[1] - 100 - (top14 + 20), 1);

    // Body: 11 points; an empty line's advance (gap 30) then gap 11 per line; SKU order by the
    // trimmed, zero-filled key: 0000000009, 000000AB12, 0000012345, 1234567890.
    const std::vector<std::string> body{
        erwartet("9", " 1", "**", "Kurz", "Bernd Birnbaum-Zwetschgenhain", "******", w, false),
        erwartet("12345", " 3", " 1", langerTitel, "Anna Aalbaum", " 12.99", w, true),
        erwartet("1234567890", " 3", " 2", "Tetris", "Anna Aalbaum", "  5.00", w, true),
        erwartet("AB12", " 3", " 1", "Pong", "Anna Aalbaum", "  0.50", w, true),
    };
    const double x0 = kwtest::tenthMmToPoints(paper[2] + 20);
    double y = kopf.y - (top11 + 30);
    std::vector<std::string> gedruckt;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        gedruckt.push_back(spalten(lines[i], x0, kPitch));
        const Lage at = lage(lines[i], paper, top11);
        y -= top11 + 11;
        EXPECT_NEAR(at.y, y, 1.5) << i;
    }
    std::vector<std::string> sortiert{body[0], body[3], body[1], body[2]};
    EXPECT_EQ(gedruckt, sortiert);
}

TEST_F(Laufzettel, EveryPageIsAJobOfAtMost55Lines) {
    struct Case {
        int lines;
        std::vector<std::size_t> perPage; // body lines of each job
    } cases[] = {
        {0, {0}}, // an empty table: the header alone
        {55, {55, 0}}, // the page break comes before the end-of-table test
        {56, {55, 1}},
    };
    for (const Case &c : cases) {
        db::useArea("verkauf.dbf", {}, db::inNewArea(db::Share::Exclusive));
        db::zap();
        db::closeArea();
        std::vector<Satz> lines;
        for (int i = 1; i <= c.lines; ++i)
            lines.push_back(zeile(std::to_string(i), 1, 1, "Titel " + std::to_string(i), "Kunde", 1));
        verkauf(lines);
        const auto jobs = drucken(true, CupsRig::kLaser, c.perPage.size());
        ASSERT_EQ(jobs.size(), c.perPage.size()) << c.lines;
        const p::PaperSize paper = papier(CupsRig::kLaser);
        const int top14 = textTop("Courier New", 14);
        int next = 1;
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            ASSERT_EQ(jobs[j].size(), 1u);
            const auto texts = zeilenTexte(jobs[j][0]);
            ASSERT_EQ(texts.size(), c.perPage[j] + 1) << c.lines << " job " << j;
            EXPECT_EQ(texts[0], "LAUFZETTEL VOM " + t::todayText());
            // Each page starts again from the paper's height.
            EXPECT_NEAR(lage(zeilen(jobs[j][0])[0], paper, top14).y, paper[1] - 100 - (top14 + 20), 1);
            for (std::size_t k = 1; k < texts.size(); ++k, ++next)
                EXPECT_TRUE(texts[k].rfind(std::to_string(next) + " ", 0) == 0) << texts[k];
        }
        EXPECT_EQ(next, c.lines + 1);
    }
}

TEST_F(Laufzettel, NoPrintsNothingAndBuildsNoIndex) {
    verkauf({zeile("12345", 1, 1, "Titel", "Kunde", 1)});
    const std::size_t before = jobs(CupsRig::kLaser);
    antworten(false);
    kw::laufzettel();
    EXPECT_EQ(kw::testgui::pendingAnswers(), 0);
    // Only the settings are open.
    EXPECT_NE(db::select("OPTIONS"), 0);
    EXPECT_EQ(db::select("VERKAUF"), 0);
    db::closeAll();
    EXPECT_TRUE(CupsRig::shared().waitIdle());
    EXPECT_EQ(jobs(CupsRig::kLaser), before);
    EXPECT_EQ(indexSchluessel("verkauf2.ntx"), "sku");
}

TEST_F(Laufzettel, TheTrimmedPrinterNameOfTheSettingsSelectsTheQueue) {
    verkauf({zeile("12345", 1, 1, "Titel", "Kunde", 1)});
    optionen({{"laufdruck", "  KwLabel"}}); // stored with the blanks of the field
    const std::size_t laser = jobs(CupsRig::kLaser);
    const auto job = drucken(true, CupsRig::kLabel);
    ASSERT_EQ(job.size(), 1u);
    ASSERT_EQ(job[0].size(), 1u);
    EXPECT_EQ(zeilenTexte(job[0][0]).at(0), "LAUFZETTEL VOM " + t::todayText());
    // The label printer's paper places the header.
    const p::PaperSize paper = papier(CupsRig::kLabel);
    const int top14 = textTop("Courier New", 14);
    EXPECT_NEAR(lage(zeilen(job[0][0])[0], paper, top14).y, paper[1] - 100 - (top14 + 20), 1);
    EXPECT_NEAR(job[0][0].height, kwtest::tenthMmToPoints(1524), 1);
    EXPECT_EQ(jobs(CupsRig::kLaser), laser);
}

} // namespace
