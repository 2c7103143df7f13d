#include "shipping/drucker.h"
#include "shipping/druckprobe.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

namespace p = rt::print;
using namespace kwtest;

class Drucker : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CupsRig::shared().running()) << CupsRig::shared().error(); }
};

p::XbpFont schrift(p::XbpPresSpace *ps, std::string_view name, double punkte) {
    auto liste = p::XbpFont(ps).list();
    auto i = kw::schriftSuchen(liste, name);
    EXPECT_TRUE(i.has_value()) << name;
    p::XbpFont f = i ? liste[*i] : p::XbpFont(ps);
    f.nominalPointSize = punkte;
    return f;
}

TEST_F(Drucker, SpacesOpenOnTheNamedPrinterOverItsPrintableArea) {
    struct Case {
        std::function<kw::PresSpace()> open;
        const char *queue;
    } cases[] = {
        {[] { return kw::PrinterPS(); }, CupsRig::kLaser},
        {[] { return kw::LaufPrinterPS("KwLabel"); }, CupsRig::kLabel},
        // As a fixed-width settings field holds the name.
        {[] { return kw::LaufPrinterPS("KwLabel                      "); }, CupsRig::kLabel},
        {[] { return kw::etiPrinterPS("   KwLabel  "); }, CupsRig::kLabel},
        {[] { return kw::etiPrinterPS("KwLaser "); }, CupsRig::kLaser},
    };
    for (const Case &c : cases) {
        kw::PresSpace ps = c.open();
        ASSERT_TRUE(ps && ps->isCreated());
        EXPECT_EQ(ps->device()->devName(), c.queue);
        const p::PaperSize paper = ps->device()->paperSize();
        EXPECT_EQ(ps->size(), (p::Size{paper[4] - paper[2], paper[5] - paper[3]})) << c.queue;
        // The space is what the drawing functions use when given none.
        EXPECT_EQ(p::defaultPresSpace(), ps.get());
        EXPECT_FALSE(ps->device()->isPrinting()); // no job is started for the caller
    }

    // A name no printer has: the caller still gets a space, which prints nothing.
    kw::PresSpace nowhere = kw::LaufPrinterPS("KwNirgends");
    ASSERT_TRUE(nowhere && nowhere->isCreated());
    EXPECT_FALSE(nowhere->device()->startDoc());
    EXPECT_FALSE(p::graStringAt(nowhere.get(), {20, 20}, "x"));
}

TEST_F(Drucker, PositionsCountFromThePrintableAreaAndTheFirstLineFromThePaper) {
    const std::size_t before = CupsRig::shared().jobs(CupsRig::kLaser).size();
    kw::PresSpace ps = kw::LaufPrinterPS("KwLaser");
    const p::PaperSize paper = ps->device()->paperSize();
    // Printable area from 4 mm left and up to 7 mm below the paper's top edge.
    ASSERT_EQ(paper, (p::PaperSize{2100, 2970, 40, 50, 2040, 2900}));
    const int y0 = kw::seitenanfang(ps.get());
    EXPECT_EQ(y0, 2870);
    // Above the printable area's height: the first line is placed from the paper.
    EXPECT_GT(y0, ps->size().height - 100);

    p::XbpFont f = schrift(ps.get(), "Courier New", 12);
    ASSERT_TRUE(ps->device()->startDoc());
    p::graSetFont(ps.get(), f);
    const int y = kw::vorschub(ps.get(), y0, "Erste", 20);
    p::graStringAt(ps.get(), {20, y}, "Erste");
    ASSERT_TRUE(ps->device()->endDoc());

    const auto jobs = neueJobs(CupsRig::kLaser, before, 1);
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(jobs[0].size(), 1u);
    const auto &words = jobs[0][0].words;
    ASSERT_EQ(words.size(), 1u);
    const int top = p::graQueryTextBox(ps.get(), "Erste")[0].y;
    const Lage at = lage(words[0], paper, top);
    // x = 20 lies 6 mm from the paper's edge.
    EXPECT_NEAR(kwtest::pointsToTenthMm(words[0].xMin), 60, 1);
    EXPECT_NEAR(at.x, 20, 1);
    EXPECT_NEAR(at.y, y, 1);
    // The running y counts from the printable area's bottom edge (5 mm up) but starts at the
    // paper height minus 10 mm: the first baseline lies 5 mm + text top + gap below the paper's
    // top edge, and the running y started 2 mm above the top of the printable area.
    EXPECT_NEAR(paper[1] - (paper[3] + at.y), 50 + top + 20, 1);
    EXPECT_NEAR(ps->size().height - at.y, top + 20 - 20, 1);
}

TEST_F(Drucker, LineAdvanceLowersByTextTopAndGapAndNegativeGapsRaise) {
    kw::PresSpace ps = kw::LaufPrinterPS(CupsRig::kLaser);
    p::graSetFont(ps.get(), schrift(ps.get(), "Courier New", 12)); // text top 35
    struct Case {
        const char *text;
        int gap;
        int expected;
    } cases[] = {
        {"Text", 20, 1000 - 55},
        {"", 30, 1000 - 65}, // an empty text is as tall as any other
        {"", 11, 1000 - 46},
        {"", -50, 1000 + 15}, // up by 50 minus the text top
        {"Rechts", -347, 1000 + 312},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kw::vorschub(ps.get(), 1000, c.text, c.gap), c.expected) << c.text << " " << c.gap;
}

TEST(Schriftsuche, TakesTheFirstFaceThatBeginsWithTheName) {
    auto liste = [](std::initializer_list<const char *> namen) {
        std::vector<p::XbpFont> out;
        for (const char *n : namen) {
            p::XbpFont f;
            f.compoundName = n;
            out.push_back(f);
        }
        return out;
    };
    const auto fonts = liste({"Arial", "Courier", "Courier 10 Pitch", "Courier New", "Courier New Bold", "Symbol"});
    struct Case {
        const char *name;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"Courier New", 3},   // passes over faces holding only part of the name
        {"Courier", 1},       // the first of several that begin with it
        {"", 0},              // an empty name takes the first face
        {"Courier New B", 4}, // a prefix of a compound name
        {"Courier New Bold Italic", std::nullopt}, // longer than every name
        {"courier new", std::nullopt},             // case counts
        {"Helvetica", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kw::schriftSuchen(fonts, c.name), c.expected) << c.name;
    EXPECT_EQ(kw::schriftSuchen({}, ""), std::nullopt);

    // On the printer's own list the Windows face is found, its bold style right after it.
    const auto real = p::XbpFont().list();
    const auto i = kw::schriftSuchen(real, "Courier New");
    ASSERT_TRUE(i.has_value());
    EXPECT_EQ(real[*i].compoundName, "Courier New");
    ASSERT_LT(*i + 1, real.size());
    EXPECT_EQ(real[*i + 1].compoundName, "Courier New Bold");
}

TEST_F(Drucker, TextBoxFrameAndUnderlineAreDrawnOnTheLatestSpace) {
    const std::size_t before = CupsRig::shared().jobs(CupsRig::kLabel).size();
    kw::PresSpace ps = kw::etiPrinterPS(CupsRig::kLabel);
    const p::PaperSize paper = ps->device()->paperSize();
    ASSERT_TRUE(ps->device()->startDoc());
    p::graSetFont(ps.get(), schrift(ps.get(), "Courier New", 12)); // 10 characters are 254 wide
    kw::DrawTextBox({100, 1000}, "ABCDEFGHIJ");
    EXPECT_EQ(p::graPos(ps.get()), (p::Point{354, 1000})); // the text was drawn last
    kw::Druckeunterstrich({100, 500}, "KLMNOPQRST");
    ASSERT_TRUE(ps->device()->endDoc());

    const auto jobs = neueJobs(CupsRig::kLabel, before, 1);
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(jobs[0].size(), 1u);
    EXPECT_EQ(zeilenTexte(jobs[0][0]), (std::vector<std::string>{"ABCDEFGHIJ", "KLMNOPQRST"}));

    const auto image = kwtest::renderPage(CupsRig::shared().jobs(CupsRig::kLabel).back());
    ASSERT_GT(image.width, 0);
    auto dark = [&](int x, int y) {
        int darkest = 255;
        for (int d = -1; d <= 1; ++d)
            darkest = std::min({darkest, image.at(paper[2] + x + d, paper[1] - paper[3] - y),
                                image.at(paper[2] + x, paper[1] - paper[3] - y + d)});
        return darkest < 128;
    };
    // The frame: top 35 above and bottom 13 below the baseline, from x 100 to 354.
    for (auto [x, y] : {std::pair{200, 1035}, {200, 987}, {100, 1020}, {354, 1020}, {100, 990}, {354, 990}})
        EXPECT_TRUE(dark(x, y)) << x << "," << y;
    for (auto [x, y] : {std::pair{200, 1045}, {90, 1020}, {364, 1020}, {200, 977}})
        EXPECT_FALSE(dark(x, y)) << x << "," << y;
    // The underline: only along the bottom of the box.
    for (auto [x, y] : {std::pair{110, 487}, {230, 487}, {350, 487}})
        EXPECT_TRUE(dark(x, y)) << x << "," << y;
    for (auto [x, y] : {std::pair{100, 535}, {230, 535}, {90, 487}, {364, 487}, {95, 510}})
        EXPECT_FALSE(dark(x, y)) << x << "," << y;
}

} // namespace
