/*
 * Tests the label run (kw::etiketten) and the test label (kw::testeti) against the print rig. Each
 * test writes settings and sales rows through the fixture, runs the task with its question
 * answered, reads the jobs back as PDF words, and then checks the rebuilt buyer list in
 * adress.dbf, the label texts, positions in 0.1 mm, the embedded fonts and the underlines in a
 * rendered page. The drucken helper checks the single question and which areas the run leaves
 * open, closes them as the task wrapper does, and then collects the new jobs. Expected positions
 * are built from the text tops the runtime reports, so they follow the metrics of the installed
 * faces.
 */
#include "shipping/etiketten.h"
#include "shipping/laufzettel.h"
#include "shipping/versandordner.h"

#include "platform/db/db.h"
#include "platform/text/text.h"
#include "shell/gestartet.h"
#include "shell/publics.h"
#include "support/gui/gui_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

namespace db = rt::db;
namespace p = rt::print;
namespace t = rt::text;
using namespace kwtest;

// The two values of the etiart setting: A4 sheets of two by eight labels, or one continuous label
// per job.
const std::string kBogen = "DIN A4 Blatt mit 16 Stck.";
const std::string kEndlos = "Endlosetiketten";

// A sales line of a buyer with the address fields the labels take.
Satz kaeufer(const std::string &email, const std::string &sku, const std::string &empfaenger,
             const std::string &adresse1, const std::string &adresse2, const std::string &plz,
             const std::string &stadt, const std::string &land) {
    return {{"email", email},       {"sku", sku}, {"empfaenger", empfaenger}, {"adresse1", adresse1},
            {"adresse2", adresse2}, {"plz", plz}, {"stadt", stadt},           {"land", land}};
}

// Trimmed because the read-back line text carries no surrounding blanks; etikettenAufSeite needs
// this exact text to find where each label starts.
std::string absenderText() {
    return t::trim(kw::E_ABSENDER);
}

// Subset fonts carry a tag ending in '+' before the PostScript name, so the tag is cut off before
// comparing; a name without '+' is compared whole.
bool nutzt(const std::filesystem::path &pdf, const std::string &postscriptName) {
    for (const std::string &f : kwtest::pdfFonts(pdf)) {
        const auto plus = f.find('+');
        if ((plus == std::string::npos ? f : f.substr(plus + 1)) == postscriptName)
            return true;
    }
    return false;
}

// Face family names contain blanks but PostScript names do not, so the family name of a face is
// compared without them.
std::string ohneBlanks(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

class Etiketten : public Versandordner {
protected:
    // Runs the label run, answering its question; the jobs it sent to the queue.
    std::vector<std::vector<PdfPage>> drucken(const std::string &queue, std::size_t erwarteteJobs, bool ja = true) {
        // Counted before the run so that neueJobs reads only the jobs this run sent.
        const std::size_t before = jobs(queue);
        antworten(ja);
        kw::etiketten();
        EXPECT_EQ(kw::testgui::pendingAnswers(), 0);
        EXPECT_EQ(fragen.size(), 1u);
        if (!fragen.empty()) {
            EXPECT_EQ(fragen.back().titel, "Drucken");
            EXPECT_EQ(fragen.back().text, "Sollen die Etiketten gedruckt werden ?");
        }
        fragen.clear();
        // verkauf and the settings are closed by the run itself, the buyer list is left open.
        EXPECT_EQ(db::select("VERKAUF"), 0);
        EXPECT_EQ(db::select("OPTIONS"), 0);
        // After Yes the run leaves the rebuilt buyer list open in area 3; after No it opens
        // nothing.
        EXPECT_EQ(db::select("ADRESS"), ja ? 3 : 0);
        db::closeAll(); // as the task wrapper does
        // Taken again after waiting so that it also holds the job files that arrived meanwhile;
        // tests read lastJobs.back() for fonts and rendering.
        lastJobs = CupsRig::shared().jobs(queue);
        auto out = neueJobs(queue, before, erwarteteJobs);
        lastJobs = CupsRig::shared().jobs(queue);
        return out;
    }

    std::vector<std::filesystem::path> lastJobs;
};

// Three default fonts: regular 0 gives 1 and 1 gives 2, but the last index, 2, has nothing after
// it and stays 2.
TEST(Fettschrift, IsTheEntryAfterTheRegularFaceOrTheRegularFaceWhenItIsTheLast) {
    std::vector<p::XbpFont> list(3);
    EXPECT_EQ(kw::fettIndex(list, 0), 1u);
    EXPECT_EQ(kw::fettIndex(list, 1), 2u);
    EXPECT_EQ(kw::fettIndex(list, 2), 2u);
}

TEST_F(Etiketten, BuyerListTakesEachBuyersFirstLineInTheOrderVerkauf2NtxWasLastBuiltIn) {
    optionen({{"etiart", kEndlos}});
    verkauf({
        kaeufer("anna@example.org", "9", "Anna Neun", "Neunweg 9", "", "10115", "Berlin", "DE"),
        kaeufer("bernd@example.org", "555", "Bernd", "Fuenfweg 5", "", "1010", "Wien", "AT"),
        kaeufer("anna@example.org", "12345", "Anna Zwoelf", "Zwoelfweg 12", "", "10117", "Berlin", "DE"),
        kaeufer("anna@example.org", "777", "Anna Sieben", "Siebenweg 7", "", "10119", "Berlin", "DE"),
    });
    // The buyer list keeps whichever of a buyer's lines the verkauf2.ntx order meets first, and
    // the labels follow adress2.ntx, whose key is sku as text.
    struct Case {
        const char *key;              // verkauf2.ntx as the import or the routing slip left it
        const char *annaSku;          // the first of Anna's lines in that order
        std::vector<std::string> labels; // recipients in the order of the SKU texts
    } cases[] = {
        {"sku", "12345", {"Anna Zwoelf", "Bernd"}},     // "12345" < "555" < "777" < "9"
        {"ftrim(sku)", "9", {"Bernd", "Anna Neun"}},    // 0000000009 first, labels by "555" < "9"
    };
    for (const Case &c : cases) {
        // The index is rebuilt under exclusive use and then closed, so the run opens it with the
        // chosen key.
        db::useArea("verkauf.dbf", {}, db::inNewArea(db::Share::Exclusive));
        db::ordCreate("verkauf2.ntx", {}, c.key);
        db::closeArea();
        // Turned on first so the next check proves that the run switches soft seek off again.
        db::setSoftSeek(true);
        const auto job = drucken(CupsRig::kLabel, 2);
        EXPECT_FALSE(db::setSoftSeek()) << "soft seek stays off";

        const auto rows = saetze("adress.dbf");
        ASSERT_EQ(rows.size(), 2u) << c.key; // emptied and rebuilt, one row per e-mail address
        EXPECT_EQ(t::trim(rows[0].at("EMAIL").text()), "anna@example.org");
        EXPECT_EQ(t::trim(rows[0].at("SKU").text()), c.annaSku);
        // Anna's recipient is whichever label entry is not Bernd's, since the order of the labels
        // differs between the cases.
        EXPECT_EQ(t::trim(rows[0].at("EMPFAENGER").text()), std::string(c.labels[0] == "Bernd" ? c.labels[1] : c.labels[0]));
        // Anna has three sales lines and Bernd one; FETT marks buyers with more than one line,
        // which the A4 test sees as the bold face.
        EXPECT_TRUE(rows[0].at("FETT").logical());
        EXPECT_EQ(t::trim(rows[1].at("SKU").text()), "555");
        EXPECT_EQ(t::trim(rows[1].at("LAND").text()), "AT");
        EXPECT_FALSE(rows[1].at("FETT").logical());
        EXPECT_EQ(indexSchluessel("adress2.ntx"), "sku");
        EXPECT_EQ(indexSchluessel("adress1.ntx"), "email");

        // In the continuous layout each label is its own job with one page: the sender line and
        // then the recipient.
        ASSERT_EQ(job.size(), 2u);
        for (std::size_t i = 0; i < job.size(); ++i) {
            ASSERT_EQ(job[i].size(), 1u);
            const auto lines = zeilenTexte(job[i][0]);
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0], absenderText());
            EXPECT_EQ(lines[1], c.labels[i]) << c.key;
        }
    }
}

// The first run builds a list that holds only Anna; verkauf is then emptied, so a run after No
// that rebuilt the list would leave it empty, not with Anna's row.
TEST_F(Etiketten, NoLeavesTheBuyerListAsItWasAndSoftSeekOff) {
    optionen({{"etiart", kEndlos}});
    verkauf({kaeufer("anna@example.org", "1", "Anna", "Weg 1", "", "10115", "Berlin", "DE")});
    drucken(CupsRig::kLabel, 1);
    db::useArea("verkauf.dbf", {}, db::inNewArea(db::Share::Exclusive));
    db::zap();
    db::closeArea();
    db::setSoftSeek(true);
    const std::size_t before = jobs(CupsRig::kLabel);
    antworten(false);
    kw::etiketten();
    EXPECT_EQ(fragen.size(), 1u);
    EXPECT_FALSE(db::setSoftSeek());
    EXPECT_EQ(db::select("OPTIONS"), 0); // nothing opened
    db::closeAll();
    EXPECT_TRUE(CupsRig::shared().waitIdle());
    EXPECT_EQ(jobs(CupsRig::kLabel), before);
    const auto rows = saetze("adress.dbf");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(t::trim(rows[0].at("EMPFAENGER").text()), "Anna");
}

// The queue name is given with blanks around it and must still pick the label queue; the laser
// count shows that nothing went there.
TEST_F(Etiketten, ContinuousLabelsPrintSenderAndAddressLinesOneJobEach) {
    optionen({{"etiart", kEndlos},
              {"etidruck", "  KwLabel  "},
              {"hochformat", true},
              {"abschrift", "Arial"},
              {"abgro", 8},
              {"emschrift", "Courier New"},
              {"emgro", 11},
              {"ABSTANDL", 30},
              {"ABSTANDO", 200}});
    verkauf({
        kaeufer("a@example.org", "1", "Anna Aalbaum", "Annastr. 1", "Hinterhaus", " 10115 ", "Berlin", "DE"),
        kaeufer("b@example.org", "2", "Bernd Birne", "Hauptplatz 2", "", "1010", "Wien", "AT"),
        kaeufer("c@example.org", "3", "Carla Clou", "", "", "80331", "Muenchen", ""),
        kaeufer("d@example.org", "4", "Dora Dunst", "", "c/o Firma", "8001", "Zuerich", "CH Schweiz"),
    });
    const std::size_t laser = jobs(CupsRig::kLaser);
    const auto job = drucken(CupsRig::kLabel, 4);
    ASSERT_EQ(job.size(), 4u);
    EXPECT_EQ(jobs(CupsRig::kLaser), laser);

    // Empty address lines are dropped, the postal code is trimmed, DE is left out, other countries
    // go in front of the postal line, and only "CH" of "CH Schweiz" is printed.
    const std::vector<std::vector<std::string>> expected{
        {"Anna Aalbaum", "Annastr. 1", "Hinterhaus", "10115 Berlin"},
        {"Bernd Birne", "Hauptplatz 2", "AT 1010 Wien"},
        {"Carla Clou", "80331 Muenchen"}, // three blanks before it: see its position
        {"Dora Dunst", "c/o Firma", "CH 8001 Zuerich"},
    };
    const p::PaperSize paper = papier(CupsRig::kLabel);
    const int senderTop = textTop("Arial", 8), top = textTop("Courier New", 11);
    // ABSTANDL 30 plus a base indent of 20, the x at which the landscape test finds the sender
    // with ABSTANDL 0.
    const int links = 30 + 20;
    // Courier New prints as Liberation Mono, whose advance is 0.6 em: 6.6 points at 11 points,
    // converted to tenths of a millimetre for Carla's three blank columns.
    const double pitch = kwtest::pointsToTenthMm(11 * 0.6);
    for (std::size_t i = 0; i < job.size(); ++i) {
        ASSERT_EQ(job[i].size(), 1u);
        EXPECT_NEAR(job[i][0].height, kwtest::tenthMmToPoints(1524), 1);
        const auto labels = etikettenAufSeite(job[i][0], paper, absenderText(), senderTop, top);
        ASSERT_EQ(labels.size(), 1u) << i;
        const Etikett &e = labels[0];
        EXPECT_EQ(e.zeilen, expected[i]);
        EXPECT_NEAR(e.absender.x, links, 1);
        // The sender baseline lies 100 below the paper height, then ABSTANDO (200) and the sender
        // face's text top lower.
        EXPECT_NEAR(e.absender.y, paper[1] - 100 - (senderTop + 200), 1.5);
        double y = e.absender.y;
        for (std::size_t k = 0; k < e.lagen.size(); ++k) {
            // Each recipient line is one text top of the recipient face plus 11 below the line
            // above it.
            y -= top + 11;
            EXPECT_NEAR(e.lagen[k].y, y, 1.5) << i << " " << k;
            const bool ohneLand = i == 2 && k + 1 == e.lagen.size();
            EXPECT_NEAR(e.lagen[k].x, links + (ohneLand ? 3 * pitch : 0), 1) << i << " " << k;
        }
    }
    // Arial and Courier New are printed with the Liberation Sans and Liberation Mono faces.
    EXPECT_TRUE(nutzt(lastJobs.back(), "LiberationSans"));
    EXPECT_TRUE(nutzt(lastJobs.back(), "LiberationMono"));

    // The sender line is underlined by three rules from its start to its end, 0.2 to 0.4 mm
    // below its baseline.
    const auto image = kwtest::renderPage(lastJobs.back());
    ASSERT_GT(image.width, 0);
    const auto sender = etikettenAufSeite(job.back()[0], paper, absenderText(), senderTop, top)[0].absender;
    // The rendered page is addressed here in tenths of a millimetre from its top left, so the row
    // 3 below the sender baseline lies inside the 0.2 to 0.4 mm band of the rules.
    const int row = static_cast<int>(std::lround(paper[1] - paper[3] - (sender.y - 3)));
    auto dark = [&](int x) { return image.at(paper[2] + x, row) < 128; };
    int endX = links;
    // Checks two pixels ahead so that a one-pixel gap between rules does not end the walk; 1000
    // caps it at 100 mm.
    while (endX < 1000 && (dark(endX + 1) || dark(endX + 2)))
        ++endX;
    EXPECT_TRUE(dark(links + 2));
    // At least 60 mm of rule, and nothing dark just left of the start or just past the end.
    EXPECT_GT(endX - links, 600); // a 53-character sender line in 8 points
    EXPECT_FALSE(dark(links - 3));
    EXPECT_FALSE(dark(endX + 5));
}

// The sender line as a Linux editor saves it in kolliwerk.ini (UTF-8), read by the start-up
// and printed on both kinds of label.
class EtikettenMitAbsender : public Etiketten {
protected:
    void SetUp() override {
        Etiketten::SetUp();
        // Written after the base SetUp and before the start-up fixture reads the file, with the
        // bytes as an editor saves UTF-8.
        std::ofstream(pfad("kolliwerk.ini"), std::ios::trunc | std::ios::binary)
            << "absender=" << kMueller << "\norderhost=sellercentral.amazon.de\n";
    }
    static constexpr const char *kMueller = "M\xC3\xBCller Medien - K\xC3\xB6nigstra\xC3\x9F" "e 5 - 50667 K\xC3\xB6ln";
};
using EtikettenNachDemStart = shelltest::Gestartet<EtikettenMitAbsender>;

TEST_F(EtikettenNachDemStart, TheSenderLineFromAUtf8SettingsFilePrintsAsWritten) {
    // The start-up showed no message box while reading the file.
    EXPECT_EQ(kw::testgui::answeredTexts(), std::vector<std::string>{}); // no message at start
    verkauf({kaeufer("a@example.org", "1", "Anna Aalbaum", "Annastr. 1", "", "10115", "Berlin", "DE")});
    // Both layouts must print the UTF-8 sender line byte for byte as it was written.
    for (const std::string &art : {kEndlos, kBogen}) {
        SCOPED_TRACE(art);
        optionen({{"etiart", art}, {"etidruck", CupsRig::kLabel}});
        const auto job = drucken(CupsRig::kLabel, 1);
        ASSERT_EQ(job.size(), 1u);
        ASSERT_FALSE(job[0].empty());
        const auto lines = zeilenTexte(job[0][0]);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], kMueller);
        EXPECT_EQ(lines[1], "Anna Aalbaum");
    }
}

TEST_F(Etiketten, LandscapeTurnsThePaperAndSetsTheSenderLine50mmHigher) {
    verkauf({kaeufer("a@example.org", "1", "Anna Aalbaum", "Annastr. 1", "", "10115", "Berlin", "DE")});
    // Both faces are Courier New, so one text top is taken for each size.
    const int senderTop = textTop("Courier New", 8), top = textTop("Courier New", 12);
    for (bool hoch : {true, false}) {
        optionen({{"etiart", kEndlos},   {"hochformat", hoch}, {"querformat", !hoch},
                  {"abschrift", "Courier New"}, {"abgro", 8},  {"emschrift", "Courier New"},
                  {"emgro", 12},         {"ABSTANDL", 0},      {"ABSTANDO", 600}});
        const auto job = drucken(CupsRig::kLabel, 1);
        ASSERT_EQ(job.size(), 1u);
        ASSERT_EQ(job[0].size(), 1u);
        const PdfPage &page = job[0][0];
        const p::PaperSize paper = papier(CupsRig::kLabel, hoch ? p::Orientation::Portrait : p::Orientation::Landscape);
        // Landscape swaps the 101.6 by 152.4 mm paper.
        EXPECT_NEAR(page.width, kwtest::tenthMmToPoints(hoch ? 1016 : 1524), 1) << hoch;
        EXPECT_NEAR(page.height, kwtest::tenthMmToPoints(hoch ? 1524 : 1016), 1) << hoch;
        const auto labels = etikettenAufSeite(page, paper, absenderText(), senderTop, top);
        ASSERT_EQ(labels.size(), 1u);
        // Portrait: gap 600 below the paper height minus 100; landscape: gap 100.
        EXPECT_NEAR(labels[0].absender.y, paper[1] - 100 - (senderTop + (hoch ? 600 : 100)), 1.5) << hoch;
        // ABSTANDL is 0 here, so only the base indent of 20 remains.
        EXPECT_NEAR(labels[0].absender.x, 20, 1);
        ASSERT_EQ(labels[0].zeilen, (std::vector<std::string>{"Anna Aalbaum", "Annastr. 1", "10115 Berlin"}));
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(labels[0].lagen[k].y, labels[0].absender.y - (k + 1) * (top + 11), 1.5) << hoch;
    }
}

TEST_F(Etiketten, SenderAndRecipientFacesComeFromTheSettingsByPrefix) {
    verkauf({kaeufer("a@example.org", "1", "Anna Aalbaum", "Annastr. 1", "", "10115", "Berlin", "DE")});
    p::XbpFont standard;
    ASSERT_TRUE(standard.create());
    // The family of the first listed face, which an empty face name selects.
    const std::string erste = p::XbpFont().list().at(0).faceFamily();
    struct Case {
        const char *abschrift;
        const char *emschrift;
        std::vector<std::string> fonts; // the faces in the job
        std::string zeilenSchrift;      // compound name whose text top spaces the recipient lines
        double zeilenGroesse;
    } cases[] = {
        {"Times", "Cour", {"LiberationSerif", "LiberationMono"}, "Courier New", 12},
        // No recipient face: the sender face at the sender size sets the recipient lines too.
        {"Courier New", "Nichtda", {"LiberationMono"}, "Courier New", 8},
        // An unmatched sender face prints with the printer's default face.
        {"Nichtda", "Courier New", {ohneBlanks(standard.faceFamily()), "LiberationMono"}, "Courier New", 12},
        // An empty name is the first face of the list.
        {"", "Courier New", {ohneBlanks(erste), "LiberationMono"}, "Courier New", 12},
    };
    for (const Case &c : cases) {
        optionen({{"etiart", kEndlos},
                  {"abschrift", c.abschrift},
                  {"abgro", 8},
                  {"emschrift", c.emschrift},
                  {"emgro", 12}});
        const auto job = drucken(CupsRig::kLabel, 1);
        ASSERT_EQ(job.size(), 1u);
        auto fonts = kwtest::pdfFonts(lastJobs.back());
        for (auto &f : fonts)
            f = f.substr(f.find('+') + 1);
        std::sort(fonts.begin(), fonts.end());
        auto expected = c.fonts;
        std::sort(expected.begin(), expected.end());
        // Duplicates are dropped because the default or first face can be the same as the
        // recipient's mono face.
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(fonts, expected) << c.abschrift << " / " << c.emschrift;
        const auto lines = zeilen(job[0][0]);
        // One sender line and three recipient lines: name, street, postal line.
        ASSERT_EQ(lines.size(), 4u);
        const p::PaperSize paper = papier(CupsRig::kLabel);
        const int top = textTop(c.zeilenSchrift, c.zeilenGroesse);
        // Spacing follows the text top of the face that really sets the recipient lines, which in
        // the second case is Courier New at 8.
        EXPECT_NEAR(lage(lines[2], paper, top).y, lage(lines[1], paper, top).y - (top + 11), 1.5) << c.emschrift;
    }
}

TEST_F(Etiketten, A4SheetsHoldTwoByEightLabelsAtTheirPlaces) {
    // Ignored by the sheet: orientation, faces, sizes and offsets.
    optionen({{"etiart", kBogen},
              {"etidruck", "KwLaser"},
              {"hochformat", false},
              {"abschrift", "Arial"},
              {"emschrift", "Arial"},
              {"ABSTANDL", 300},
              {"ABSTANDO", 300}});
    // On sheets the sender is set in Courier New 7 and the recipients in Courier New 11 on the
    // laser queue, whatever the settings say.
    const p::PaperSize paper = papier(CupsRig::kLaser);
    const int t7 = textTop("Courier New", 7), t11 = textTop("Courier New", 11);
    // The left label: sender at gap 11, four recipient lines (empty ones padded), gap 135.
    const int linkesEtikett = (t7 + 11) + 4 * (t11 + 11) + (t11 + 135);
    // The right label's sender line rises by 347 minus its text top.
    const int rechtsVersatz = -(linkesEtikett - (t7 + 11)) + (347 - t7);
    // The drop from one row's left sender to the next row's: the left label, then the right
    // label's four lines and closing gap, less the rise. With text tops 20 and 30: 360 + 164 + 165
    // - 327 = 362.
    const int reihe = linkesEtikett + 4 * (t11 + 11) + (t11 + 135) - (347 - t7);
    // The first left sender baseline starts 100 below the paper height and shifts by 50 minus the
    // recipient text top, less the sender line's own step.
    const int erster = paper[1] - 100 + (50 - t11) - (t7 + 11);

    // Both counts give two jobs: 17 put one label on the second page, 16 leave it empty.
    for (int buyers : {17, 16}) {
        db::useArea("verkauf.dbf", {}, db::inNewArea(db::Share::Exclusive));
        db::zap();
        db::closeArea();
        std::vector<Satz> lines;
        for (int i = 1; i <= buyers; ++i) {
            // Two-digit numbers keep the SKU text order the same as the buyer order.
            const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
            // Buyer 3 has neither address line, buyer 2 two order lines.
            lines.push_back(kaeufer("k" + n + "@example.org", "S" + n, "Kunde " + n, i == 3 ? "" : "Weg " + n,
                                    i == 3 ? "" : "Haus " + n, "1000" + n, "Ort", i == 5 ? "AT" : "DE"));
            if (i == 2)
                lines.push_back(kaeufer("k02@example.org", "S99", "Zweite Zeile", "", "", "1", "X", "DE"));
        }
        verkauf(lines);
        // 16 buyers fill a page and leave a last job in which nothing is drawn.
        const auto job = drucken(CupsRig::kLaser, 2);
        ASSERT_EQ(job.size(), 2u) << buyers;
        ASSERT_EQ(job[0].size(), 1u);
        ASSERT_EQ(job[1].size(), 1u);
        EXPECT_NEAR(job[0][0].height, kwtest::tenthMmToPoints(2970), 1); // portrait all the same

        std::vector<Etikett> all;
        for (int s = 0; s < 2; ++s) {
            auto page = etikettenAufSeite(job[s][0], paper, absenderText(), t7, t11, true);
            // Row by row, left before right.
            std::stable_sort(page.begin(), page.end(),
                             [](const Etikett &a, const Etikett &b) { return a.absender.y > b.absender.y + 100; });
            for (std::size_t i = 0; i < page.size(); ++i) {
                const int row = static_cast<int>(i / 2);
                const Etikett &e = page[i];
                EXPECT_EQ(e.rechts, i % 2 == 1) << buyers << " page " << s << " label " << i;
                // The left column starts at 20 and the right one at 1070.
                EXPECT_NEAR(e.absender.x, e.rechts ? 1070 : 20, 1);
                EXPECT_NEAR(e.absender.y, erster - row * reihe + (e.rechts ? rechtsVersatz : 0), 2)
                    << buyers << " page " << s << " label " << i;
                for (std::size_t k = 0; k < e.lagen.size(); ++k)
                    EXPECT_NEAR(e.lagen[k].y, e.absender.y - (k + 1) * (t11 + 11), 2);
            }
            all.insert(all.end(), page.begin(), page.end());
            if (s == 0)
                EXPECT_EQ(page.size(), 16u);
            else
                EXPECT_EQ(page.size(), buyers == 17 ? 1u : 0u);
        }
        ASSERT_EQ(all.size(), static_cast<std::size_t>(buyers));
        // Postal codes are "1000" plus the number, so buyer 1 reads 100001; buyer 3 has no address
        // lines and buyer 5 gets the AT prefix.
        EXPECT_EQ(all[0].zeilen, (std::vector<std::string>{"Kunde 01", "Weg 01", "Haus 01", "100001 Ort"}));
        EXPECT_EQ(all[2].zeilen, (std::vector<std::string>{"Kunde 03", "100003 Ort"}));
        EXPECT_EQ(all[4].zeilen.back(), "AT 100005 Ort");
        EXPECT_EQ(all[1].zeilen.front(), "Kunde 02");
        // The buyer with two lines is set in the face after the regular one: the bold.
        EXPECT_TRUE(nutzt(lastJobs[lastJobs.size() - 2], "LiberationMono-Bold"));
        EXPECT_TRUE(nutzt(lastJobs[lastJobs.size() - 2], "LiberationMono"));
        if (buyers == 17) {
            EXPECT_EQ(all[16].zeilen.front(), "Kunde 17");
        }
    }
}

TEST_F(Etiketten, TestLabelUsesTheStoredSettingsInTheContinuousLayout) {
    struct Case {
        const char *emschrift;
        bool unterstrichen; // the recipient lines share the sender's underlined face
    } cases[] = {{"Arial", false}, {"Courier New", true}, {"Nichtda", true}};
    for (const Case &c : cases) {
        optionen({{"etiart", kBogen}, // still the continuous layout
                  {"etidruck", "KwLabel"},
                  {"hochformat", true},
                  {"abschrift", "Courier New"},
                  {"abgro", 8},
                  {"emschrift", c.emschrift},
                  {"emgro", 10},
                  {"ABSTANDL", 30},
                  {"ABSTANDO", 100}});
        // The settings screen holds the settings open; another area is current.
        ASSERT_TRUE(db::useArea("OPTIONS.DBF", {}, db::inNewArea()));
        ASSERT_TRUE(db::useArea("verkauf.dbf", {}, db::inNewArea()));
        const std::size_t before = jobs(CupsRig::kLabel);
        kw::testeti();
        EXPECT_EQ(db::alias(), "OPTIONS");
        db::closeAll();
        const auto job = neueJobs(CupsRig::kLabel, before, 1);
        ASSERT_EQ(job.size(), 1u);
        ASSERT_EQ(job[0].size(), 1u);
        const p::PaperSize paper = papier(CupsRig::kLabel);
        const int top = textTop("Courier New", 8);
        // Without a recipient face of its own the sender's face sets the recipient lines.
        const int face = c.unterstrichen ? textTop("Courier New", std::string(c.emschrift) == "Nichtda" ? 8 : 10)
                                         : textTop("Arial", 10);
        const auto labels = etikettenAufSeite(job[0][0], paper, absenderText(), top, face);
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0].zeilen, (std::vector<std::string>{"Max Mustermann", "c/o Firma Mustermann", "Bergstr. 122b",
                                                              "AT-12345 Musterwien"}));
        // ABSTANDL 30 plus the base indent 20; the sender baseline then uses ABSTANDO 100.
        EXPECT_NEAR(labels[0].absender.x, 50, 1);
        EXPECT_NEAR(labels[0].absender.y, paper[1] - 100 - (top + 100), 1.5);
        EXPECT_NEAR(labels[0].lagen[0].y, labels[0].absender.y - (face + 11), 1.5);

        // Underlines: dark pixels just below the baseline of "Max Mustermann" (no descenders).
        const auto image = kwtest::renderPage(CupsRig::shared().jobs(CupsRig::kLabel).back());
        ASSERT_GT(image.width, 0);
        const double baseline = labels[0].lagen[0].y;
        // Counts dark pixels from 1 to 6 rows below a baseline across x 60 to 229, which "Max
        // Mustermann" spans with no descenders.
        auto darkBelow = [&](double y) {
            int n = 0;
            for (int x = 60; x < 230; ++x)
                for (int d = 1; d <= 6; ++d)
                    n += image.at(paper[2] + x, static_cast<int>(std::lround(paper[1] - paper[3] - y)) + d) < 128;
            return n;
        };
        // Under the sender line the face's own underline and the rules are both dark.
        EXPECT_GT(darkBelow(labels[0].absender.y), 150); // face underline and rules
        if (c.unterstrichen)
            EXPECT_GT(darkBelow(baseline), 100) << c.emschrift;
        else
            EXPECT_EQ(darkBelow(baseline), 0) << c.emschrift;
    }
}

} // namespace
