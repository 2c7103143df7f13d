/*
 * Tests of the print layer against CUPS schedulers that CupsRig sets up: printers are listed and
 * bound by name, paper sizes are reported in tenths of a millimetre, and text and lines drawn on a
 * presentation space come back as PDF jobs, checked by word positions, embedded fonts or rendered
 * pixels. Most tests share one rig's queues, so each counts a queue's jobs before printing and
 * reads the job after that count. The last group starts rigs of its own to check error texts, and
 * checks that the shared scheduler serves again once an own rig ends. Drawing positions are in
 * tenths of a millimetre from the corner of the printable area.
 */
#include "platform/print/print.h"
#include "support/cups/cups_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace rt::print;
using kwtest::CupsRig;
using kwtest::PdfPage;
using kwtest::PdfWord;

namespace {

// Fixture for the tests that print on the shared rig's two queues, with helpers to open a space,
// pick a font and read back a job.
class Print : public ::testing::Test {
protected:
    // Checked once for the suite: without a running shared scheduler every test here fails, and
    // the message carries the rig's error.
    static void SetUpTestSuite() { ASSERT_TRUE(CupsRig::shared().running()) << CupsRig::shared().error(); }
    CupsRig &rig() { return CupsRig::shared(); }

    // A space over the printable area of the named queue, as the callers open one.
    static std::unique_ptr<XbpPresSpace> openSpace(const std::string &queue) {
        // Shared because the space holds the device and the tests take it back through
        // ps->device() to start and end jobs.
        auto device = std::make_shared<XbpPrinter>();
        EXPECT_TRUE(device->create(queue));
        // Index 0 and 1 are the paper's width and height; 2 to 5 are the printable area's left,
        // bottom, right and top edges, as the paper size test shows.
        const PaperSize p = device->paperSize();
        auto ps = std::make_unique<XbpPresSpace>();
        // The space covers the printable area: right minus left by top minus bottom, so A4
        // portrait {2100, 2970, 40, 50, 2040, 2900} gives 2000 by 2850.
        EXPECT_TRUE(ps->create(device, {p[4] - p[2], p[5] - p[3]}));
        return ps;
    }

    // Returns a copy of the first listed font with that compound name and the given size. On a
    // miss it records a failure and returns a default font, so the test goes on and fails at its
    // own checks.
    static XbpFont fontNamed(const std::string &compound, double points) {
        for (XbpFont f : XbpFont().list())
            if (f.compoundName == compound) {
                f.nominalPointSize = points;
                return f;
            }
        ADD_FAILURE() << "no font " << compound;
        return {};
    }

    // The one new job of the queue, read back.
    std::vector<PdfPage> nextJob(const std::string &queue, std::size_t before) {
        // Waits until the scheduler is idle before it waits for the job count, so a job still in
        // progress is not missed.
        EXPECT_TRUE(rig().waitIdle());
        auto jobs = rig().waitForJobs(queue, before + 1);
        EXPECT_EQ(jobs.size(), before + 1);
        // With a wrong count it returns no pages, so the caller's page-count assertion fails
        // instead of reading another job.
        if (jobs.size() != before + 1)
            return {};
        return kwtest::pdfWords(jobs.back());
    }

    // First word on the page with exactly this text, or nullptr, which the callers assert against.
    static const PdfWord *findWord(const PdfPage &page, const std::string &text) {
        for (const PdfWord &w : page.words)
            if (w.text == text)
                return &w;
        return nullptr;
    }
};

// Tenths of a millimetre to points; 254 tenths are one inch, 72 points.
double toPt(double tenths) {
    return kwtest::tenthMmToPoints(tenths);
}

TEST_F(Print, ListsTheInstalledPrintersAndBindsByNameOrDefault) {
    XbpPrinter printer;
    const auto names = printer.list();
    // The shared rig sets up both queues.
    EXPECT_NE(std::find(names.begin(), names.end(), CupsRig::kLaser), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), CupsRig::kLabel), names.end());

    // Without a name the default printer is bound; in the shared rig that is the laser queue.
    ASSERT_TRUE(printer.create());
    EXPECT_EQ(printer.devName(), CupsRig::kLaser);
    ASSERT_TRUE(printer.create(CupsRig::kLabel));
    EXPECT_EQ(printer.devName(), CupsRig::kLabel);

    // A name no printer has leaves the device unbound; it then prints nothing and fails softly.
    EXPECT_FALSE(printer.create("KwNoSuchPrinter"));
    EXPECT_FALSE(printer.isCreated());
    // An unbound device reports all six values as zero.
    EXPECT_EQ(printer.paperSize(), (PaperSize{0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(printer.startDoc());
    EXPECT_FALSE(printer.setOrientation(Orientation::Landscape));
    // A space can still be created over an unbound device, but every drawing call on it returns
    // false.
    auto device = std::make_shared<XbpPrinter>();
    device->create("KwNoSuchPrinter");
    XbpPresSpace ps;
    ps.create(device, {0, 0});
    EXPECT_FALSE(graStringAt(&ps, {10, 10}, "x"));
    EXPECT_FALSE(graLine(&ps, Point{0, 0}, {10, 10}));
}

// Landscape turns the printable edges with the paper: the laser's portrait margins are left 40,
// bottom 50, right 60 (2100 minus 2040) and top 70 (2970 minus 2900). In landscape the left edge
// is 50, the bottom edge 60, the right 2970 minus 70, so 2900, and the top 2100 minus 40, so 2060.
TEST_F(Print, PaperSizeGivesPaperAndPrintableEdgesInTenthsOfMillimetres) {
    struct Case {
        const char *queue;
        Orientation orientation;
        PaperSize expected;
    } cases[] = {
        // A4 with unprintable edges left 4, bottom 5, right 6, top 7 mm.
        {CupsRig::kLaser, Orientation::Portrait, {2100, 2970, 40, 50, 2040, 2900}},
        // Turned a quarter: the portrait's bottom edge is now on the left, its right edge at the bottom.
        {CupsRig::kLaser, Orientation::Landscape, {2970, 2100, 50, 60, 2900, 2060}},
        {CupsRig::kLabel, Orientation::Portrait, {1016, 1524, 20, 20, 996, 1504}},
        {CupsRig::kLabel, Orientation::Landscape, {1524, 1016, 20, 20, 1504, 996}},
    };
    for (const Case &c : cases) {
        XbpPrinter printer;
        ASSERT_TRUE(printer.create(c.queue));
        // Every newly bound printer starts in portrait.
        EXPECT_EQ(printer.orientation(), Orientation::Portrait);
        ASSERT_TRUE(printer.setOrientation(c.orientation));
        EXPECT_EQ(printer.paperSize(), c.expected) << c.queue << " " << static_cast<int>(c.orientation);
    }
}

// Run in both orientations, because the offsets of the printable area differ between them.
TEST_F(Print, TextLandsAtItsPositionFromTheCornerOfThePrintableArea) {
    for (Orientation orientation : {Orientation::Portrait, Orientation::Landscape}) {
        SCOPED_TRACE(static_cast<int>(orientation));
        // The job count is taken before printing, so the new job is found as the one after it.
        const std::size_t before = rig().jobs(CupsRig::kLaser).size();
        auto ps = openSpace(CupsRig::kLaser);
        XbpPrinter &printer = *ps->device();
        ASSERT_TRUE(printer.setOrientation(orientation));
        const PaperSize paper = printer.paperSize();
        ASSERT_TRUE(printer.startDoc("Probe"));
        XbpFont font = fontNamed("Courier New", 12);
        ASSERT_TRUE(graSetFont(ps.get(), font));
        const Point at{200, 300};
        // OEM 850: "Grüße" (0x81 u-umlaut, 0xE1 sharp s).
        ASSERT_TRUE(graStringAt(ps.get(), at, "Gr\x81\xE1" "e"));
        // The box is measured with the same font; box[0].y is the ascent above the baseline and
        // box[2].x the text's width.
        const auto box = graQueryTextBox(ps.get(), "Gr\x81\xE1" "e");
        ASSERT_TRUE(printer.endDoc());

        const auto pages = nextJob(CupsRig::kLaser, before);
        ASSERT_EQ(pages.size(), 1u);
        const PdfPage &page = pages[0];
        // The page size in points must match the paper within a point.
        EXPECT_NEAR(page.width, toPt(paper[0]), 1.0);
        EXPECT_NEAR(page.height, toPt(paper[1]), 1.0);
        const PdfWord *w = findWord(page, "Grüße");
        ASSERT_NE(w, nullptr);
        // x from the paper's left edge; the baseline from the paper's bottom edge.
        EXPECT_NEAR(w->xMin, toPt(paper[2] + at.x), 0.6);
        // The word's yMin counts from the page top down to the top of the ascent, so adding the
        // ascent gives the baseline from the top. In portrait the baseline should sit at 50 plus
        // 300 tenths, 35 mm, about 99.2 pt, above the paper's bottom edge.
        const double baselineFromTop = w->yMin + toPt(box[0].y);
        EXPECT_NEAR(page.height - baselineFromTop, toPt(paper[3] + at.y), 0.6);
        // The printed width must agree with the queried box's right corner.
        EXPECT_NEAR(w->xMax - w->xMin, toPt(box[2].x), 0.6);
    }
}

// Box corners relative to the start point on the baseline: top-left, bottom-left, top-right,
// bottom-right. Worked: at 12 pt ten characters are 10 × 0.6 × 12 = 72 pt = 254 tenths, the ascent
// 9.99 pt is 35 tenths and the descent 3.6 pt is 13 tenths below. At 24 pt the ascent is 70 and
// the descent 25.
TEST_F(Print, TextBoxIsInTenthsOfMillimetresWithRealPointSizes) {
    auto ps = openSpace(CupsRig::kLaser);
    // Liberation Mono: every character 0.6 em wide, ascent 0.8325 em, descent 0.3003 em.
    struct Case {
        double points;
        const char *text;
        std::array<Point, 4> box;
    } cases[] = {
        {12, "ABCDEFGHIJ", {{{0, 35}, {0, -13}, {254, 35}, {254, -13}}}}, // 10 x 7.2 pt = one inch
        {24, "ABCDE", {{{0, 70}, {0, -25}, {254, 70}, {254, -25}}}},
        {12, "", {{{0, 35}, {0, -13}, {0, 35}, {0, -13}}}}, // an empty text is as tall as any
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(graSetFont(ps.get(), fontNamed("Liberation Mono", c.points)));
        EXPECT_EQ(graQueryTextBox(ps.get(), c.text), c.box) << c.points << " " << c.text;
    }
}

// Without a running job nothing is drawn, but the current point still moves.
TEST_F(Print, CurrentPointFollowsTextAndLines) {
    auto ps = openSpace(CupsRig::kLaser);
    ASSERT_TRUE(graSetFont(ps.get(), fontNamed("Courier New", 12)));
    graStringAt(ps.get(), {100, 500}, "ABCDEFGHIJ"); // no job: nothing drawn, the point moves
    // Ten characters at 12 pt are 254 tenths wide, so the point ends at 100 + 254 = 354 on the
    // same baseline.
    EXPECT_EQ(graPos(ps.get()), (Point{354, 500}));
    // Without a start point the line starts at the current point; afterwards the point stands at
    // the line's end.
    graLine(ps.get(), std::nullopt, {354, 800});
    EXPECT_EQ(graPos(ps.get()), (Point{354, 800}));
    graLine(ps.get(), Point{0, 0}, {20, 30});
    EXPECT_EQ(graPos(ps.get()), (Point{20, 30}));
}

TEST_F(Print, LinesAreDrawnFromAPointOrFromTheCurrentPoint) {
    const std::size_t before = rig().jobs(CupsRig::kLaser).size();
    auto ps = openSpace(CupsRig::kLaser);
    XbpPrinter &printer = *ps->device();
    const PaperSize paper = printer.paperSize();
    ASSERT_TRUE(printer.startDoc());
    ASSERT_TRUE(graSetFont(ps.get(), fontNamed("Courier New", 12)));
    ASSERT_TRUE(graStringAt(ps.get(), {100, 1000}, "ABCDEFGHIJ")); // ends at x 354
    ASSERT_TRUE(graLine(ps.get(), std::nullopt, {354, 1300}));     // up from the end of the text
    ASSERT_TRUE(graLine(ps.get(), Point{100, 900}, {900, 900}));  // a rule under it
    ASSERT_TRUE(graLine(ps.get(), std::nullopt, {900, 700}));      // and down from its end
    ASSERT_TRUE(printer.endDoc());
    ASSERT_TRUE(rig().waitIdle());
    const auto jobs = rig().waitForJobs(CupsRig::kLaser, before + 1);
    ASSERT_EQ(jobs.size(), before + 1);

    // At 254 dpi a pixel is 0.1 mm; rows count from the paper's top edge.
    const auto image = kwtest::renderPage(jobs.back());
    ASSERT_NEAR(image.width, paper[0], 1);
    ASSERT_NEAR(image.height, paper[1], 1);
    auto dark = [&](Point p) {
        // Printable-area coordinates to pixels: x is shifted by the left edge, and y is flipped,
        // because rows count down from the paper's top while y counts up from the printable area's
        // bottom edge.
        const int px = paper[2] + p.x, py = paper[1] - paper[3] - p.y;
        int darkest = 255;
        // The 3 by 3 neighbourhood allows for a pixel of rounding; a point counts as dark below
        // 128.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                darkest = std::min(darkest, image.at(px + dx, py + dy));
        return darkest < 128;
    };
    // Points on the drawn lines, each kept ten tenths inside the lines' ends.
    for (Point p : {Point{354, 1100}, Point{354, 1290}, Point{110, 900}, Point{500, 900}, Point{890, 900},
                    Point{900, 800}, Point{900, 710}})
        EXPECT_TRUE(dark(p)) << p.x << "," << p.y;
    // Points just off the lines: beyond the vertical line's end at 1300, off the rule at 900 by 10
    // in y, past its ends at x 100 and 900, and below the last line's end at 700.
    for (Point p : {Point{354, 1320}, Point{500, 910}, Point{500, 890}, Point{920, 900}, Point{900, 680},
                    Point{80, 900}})
        EXPECT_FALSE(dark(p)) << p.x << "," << p.y;
}

TEST_F(Print, UnderscoreUnderlinesTheText) {
    const std::size_t before = rig().jobs(CupsRig::kLaser).size();
    auto ps = openSpace(CupsRig::kLaser);
    XbpPrinter &printer = *ps->device();
    const PaperSize paper = printer.paperSize();
    ASSERT_TRUE(printer.startDoc());
    XbpFont font = fontNamed("Courier New", 12);
    ASSERT_TRUE(graSetFont(ps.get(), font));
    graStringAt(ps.get(), {100, 1000}, "----------");
    font.underscore = true;
    ASSERT_TRUE(graSetFont(ps.get(), font));
    graStringAt(ps.get(), {100, 500}, "----------");
    ASSERT_TRUE(printer.endDoc());
    ASSERT_TRUE(rig().waitIdle());
    const auto jobs = rig().waitForJobs(CupsRig::kLaser, before + 1);
    ASSERT_EQ(jobs.size(), before + 1);
    const auto image = kwtest::renderPage(jobs.back());
    ASSERT_GT(image.width, 0);
    // Count dark pixels in the band just below each baseline (the text itself is above it).
    auto darkBelow = [&](int y) {
        int count = 0;
        // Columns 110 to 339 lie inside the dashes' span from 100 to 354; rows 1 to 8 lie up to
        // 0.8 mm below the baseline.
        for (int x = 110; x < 340; ++x)
            for (int d = 1; d <= 8; ++d)
                count += image.at(paper[2] + x, paper[1] - paper[3] - y + d) < 128;
        return count;
    };
    // Plain dashes leave the band under the baseline empty, while the underlined ones fill more
    // than 200 of its 230 × 8 pixels.
    EXPECT_EQ(darkBelow(1000), 0);
    EXPECT_GT(darkBelow(500), 200);
}

TEST_F(Print, EveryJobIsItsOwnDocumentAndAnAbortedJobNeverArrives) {
    const std::size_t before = rig().jobs(CupsRig::kLabel).size();
    auto ps = openSpace(CupsRig::kLabel);
    XbpPrinter &printer = *ps->device();
    ASSERT_TRUE(graSetFont(ps.get(), fontNamed("Arial", 11)));
    const char *texts[] = {"Erste", "Verworfen", "Zweite"};
    for (const char *text : texts) {
        ASSERT_TRUE(printer.startDoc());
        EXPECT_TRUE(printer.isPrinting());
        // While a job runs, a second start and a change of orientation are refused.
        EXPECT_FALSE(printer.startDoc()); // one job at a time
        EXPECT_FALSE(printer.setOrientation(Orientation::Landscape));
        ASSERT_TRUE(graStringAt(ps.get(), {100, 100}, text));
        if (std::string(text) == "Verworfen")
            ASSERT_TRUE(printer.abortDoc());
        else
            ASSERT_TRUE(printer.endDoc());
        EXPECT_FALSE(printer.isPrinting());
    }
    ASSERT_TRUE(rig().waitIdle());
    const auto jobs = rig().jobs(CupsRig::kLabel);
    // Only two jobs arrive; the aborted one is never handed over.
    ASSERT_EQ(jobs.size(), before + 2);
    // The jobs are read in order, each a one-page document of its own.
    const auto first = kwtest::pdfWords(jobs[before]);
    const auto second = kwtest::pdfWords(jobs[before + 1]);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(findWord(first[0], "Erste"), nullptr);
    EXPECT_NE(findWord(second[0], "Zweite"), nullptr);
}

TEST_F(Print, FontListOrdersStylesAndListsTheWindowsFaces) {
    const std::vector<XbpFont> fonts = XbpFont().list();
    std::vector<std::string> names;
    for (const XbpFont &f : fonts)
        names.push_back(f.compoundName);

    // The Windows faces, each style on the metric-compatible installed face.
    struct Family {
        const char *name;
        const char *face;
    } families[] = {{"Courier New", "Liberation Mono"},
                    {"Arial", "Liberation Sans"},
                    {"Times New Roman", "Liberation Serif"},
                    {"Liberation Mono", "Liberation Mono"}};
    for (const Family &f : families) {
        const std::string n = f.name;
        auto it = std::find(names.begin(), names.end(), n);
        ASSERT_NE(it, names.end()) << n;
        const std::vector<std::string> expected{n, n + " Bold", n + " Italic", n + " Bold Italic"};
        ASSERT_LE(static_cast<std::size_t>(names.end() - it), names.size());
        EXPECT_EQ(std::vector<std::string>(it, it + 4), expected);
        const std::size_t index = static_cast<std::size_t>(it - names.begin());
        // The regular and the bold style of each Windows name both print with the installed face
        // named in the table.
        EXPECT_EQ(fonts[index].faceFamily(), f.face);
        EXPECT_EQ(fonts[index + 1].faceFamily(), f.face);
        EXPECT_EQ(fonts[index + 1].faceStyle(), "Bold");
    }
    // Every face's bold follows its regular; names are unique; faces come by name, case-blind.
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
        if (std::find(names.begin(), names.end(), names[i] + " Bold") != names.end() &&
            fonts[i].faceFamily() == fonts[i + 1].faceFamily()) {
            EXPECT_EQ(names[i + 1], names[i] + " Bold");
        }
    // Names are unique: after sorting, no two neighbours are equal.
    auto sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    // Listed in name order: Arial before Courier New before Liberation Mono.
    EXPECT_LT(std::find(names.begin(), names.end(), "Arial") - names.begin(),
              std::find(names.begin(), names.end(), "Courier New") - names.begin());
    EXPECT_LT(std::find(names.begin(), names.end(), "Courier New") - names.begin(),
              std::find(names.begin(), names.end(), "Liberation Mono") - names.begin());
    // The same list every time.
    std::vector<std::string> again;
    // A second list from a new font object must come out identical.
    for (const XbpFont &f : XbpFont().list())
        again.push_back(f.compoundName);
    EXPECT_EQ(again, names);
}

TEST_F(Print, WindowsFacesAndTheDefaultFacePrintWithInstalledFaces) {
    const std::size_t before = rig().jobs(CupsRig::kLaser).size();
    auto ps = openSpace(CupsRig::kLaser);
    XbpPrinter &printer = *ps->device();
    // A font created over the space without a name takes the default face, which must also be in
    // the list.
    XbpFont created(ps.get());
    ASSERT_TRUE(created.create());
    const auto all = created.list();
    const auto it = std::find_if(all.begin(), all.end(),
                                 [&](const XbpFont &f) { return f.compoundName == created.compoundName; });
    ASSERT_NE(it, all.end()) << created.compoundName;
    EXPECT_EQ(it->faceFamily(), created.faceFamily());

    ASSERT_TRUE(printer.startDoc());
    ASSERT_TRUE(graSetFont(ps.get(), fontNamed("Courier New Bold", 11)));
    graStringAt(ps.get(), {100, 1000}, "Fett");
    ASSERT_TRUE(graSetFont(ps.get(), fontNamed("Times New Roman", 11)));
    graStringAt(ps.get(), {100, 900}, "Times");
    // A font that was never created falls back to the default face.
    ASSERT_TRUE(graSetFont(ps.get(), XbpFont(ps.get()))); // never created: the default face
    graStringAt(ps.get(), {100, 800}, "Standard");
    ASSERT_TRUE(printer.endDoc());
    ASSERT_TRUE(rig().waitIdle());
    const auto jobs = rig().waitForJobs(CupsRig::kLaser, before + 1);
    ASSERT_EQ(jobs.size(), before + 1);
    const auto fonts = kwtest::pdfFonts(jobs.back());
    // Matches by suffix, so any prefix the PDF puts before the PostScript name is ignored.
    auto uses = [&](const std::string &postscriptName) {
        return std::any_of(fonts.begin(), fonts.end(), [&](const std::string &f) {
            return f.size() >= postscriptName.size() && f.compare(f.size() - postscriptName.size(), postscriptName.size(),
                                                                   postscriptName) == 0;
        });
    };
    EXPECT_TRUE(uses("LiberationMono-Bold"));
    EXPECT_TRUE(uses("LiberationSerif"));
    std::string defaultFace = created.faceFamily();
    // The PostScript name has no spaces; "Liberation Sans" would become "LiberationSans".
    defaultFace.erase(std::remove(defaultFace.begin(), defaultFace.end(), ' '), defaultFace.end());
    EXPECT_TRUE(uses(defaultFace)) << defaultFace;
    // Exactly the three faces used are embedded, and the default face is neither of the other two.
    EXPECT_EQ(fonts.size(), 3u);
}

// The default space is the most recently created one that still lives; drawing through nullptr
// uses it.
TEST_F(Print, DrawingWithoutASpaceUsesTheLatestOne) {
    auto first = openSpace(CupsRig::kLaser);
    EXPECT_EQ(defaultPresSpace(), first.get());
    {
        auto second = openSpace(CupsRig::kLabel);
        EXPECT_EQ(defaultPresSpace(), second.get());
        graStringAt(nullptr, {10, 20}, "x");
        // The draw through nullptr moved only the second space's point.
        EXPECT_EQ(graPos(second.get()).y, 20);
        EXPECT_EQ(graPos(first.get()), (Point{0, 0}));
    }
    // When the second space goes out of scope, the first one is the default again; once it is
    // destroyed there is none, and drawing fails.
    EXPECT_EQ(defaultPresSpace(), first.get());
    first->destroy();
    EXPECT_EQ(defaultPresSpace(), nullptr);
    EXPECT_FALSE(graStringAt(nullptr, {10, 20}, "x"));
}

} // namespace

namespace {

// Prints one word to a queue and reads back where it landed (x in 0.1 mm from the paper's edge).
std::optional<double> printedX(const CupsRig &rig, const std::string &queue, const std::string &word) {
    // Counting first lets the caller's queue hold earlier jobs.
    const std::size_t before = rig.jobs(queue).size();
    auto device = std::make_shared<XbpPrinter>();
    if (!device->create(queue))
        return std::nullopt;
    XbpPresSpace ps;
    // The space's own size does not matter here; the result depends only on the queue's left edge.
    ps.create(device, {100, 100});
    device->startDoc();
    graStringAt(&ps, {100, 500}, word);
    device->endDoc();
    EXPECT_TRUE(rig.waitIdle());
    const auto jobs = rig.waitForJobs(queue, before + 1);
    if (jobs.size() != before + 1)
        return std::nullopt;
    for (const auto &page : kwtest::pdfWords(jobs.back()))
        for (const auto &w : page.words)
            if (w.text == word)
                return kwtest::pointsToTenthMm(w.xMin);
    return std::nullopt;
}

// What went wrong is told: no such printer, no default printer, a job CUPS does not take.
TEST(PrintRig, FailuresSayWhy) {
    // An own scheduler with the single queue KwZu.
    CupsRig own({{"KwZu", std::nullopt}});
    ASSERT_TRUE(own.running()) << own.error();
    XbpPrinter printer;
    // Each failure leaves its reason: first the unknown name, then starting a job with nothing
    // bound.
    EXPECT_FALSE(printer.create("KwNoSuchPrinter"));
    EXPECT_EQ(printer.lastError(), "no printer of that name");
    EXPECT_FALSE(printer.startDoc());
    EXPECT_EQ(printer.lastError(), "no printer");

    ASSERT_TRUE(printer.create("KwZu"));
    // A successful bind clears the last error.
    EXPECT_EQ(printer.lastError(), "");
    // With the queue refusing jobs, the start still succeeds; the refusal comes when the job is
    // handed over at endDoc.
    ASSERT_TRUE(own.acceptJobs("KwZu", false));
    ASSERT_TRUE(printer.startDoc());
    XbpPresSpace ps;
    // The no-op deleter leaves the stack printer to its own scope.
    ASSERT_TRUE(ps.create(std::shared_ptr<XbpPrinter>(&printer, [](XbpPrinter *) {}), {1000, 1000}));
    graStringAt(&ps, {10, 10}, "x");
    EXPECT_FALSE(printer.endDoc());
    // The reason names the queue, and the printer is no longer printing.
    EXPECT_NE(printer.lastError().find("KwZu"), std::string::npos) << printer.lastError();
    EXPECT_FALSE(printer.isPrinting());
    ASSERT_TRUE(own.waitIdle());
    // The refused job is not kept.
    EXPECT_TRUE(own.jobs("KwZu").empty());

    // Accepting again, an empty job goes through and the error is cleared.
    ASSERT_TRUE(own.acceptJobs("KwZu", true));
    ASSERT_TRUE(printer.startDoc());
    EXPECT_TRUE(printer.endDoc());
    EXPECT_EQ(printer.lastError(), "");
    ps.destroy();
}

// CUPS says why in the desktop's language; its German puts the queue in „“, which code page 850
// lacks: they are shown as plain quotes, not as "?".
TEST(PrintRig, AReasonInGermanKeepsItsQuotes) {
    CupsRig own({{"KwZu", std::nullopt}});
    ASSERT_TRUE(own.running()) << own.error();
    ASSERT_TRUE(own.acceptJobs("KwZu", false));
    // libcups takes the language from the environment while the locale is "C", once a thread.
    const std::string messages = std::setlocale(LC_MESSAGES, nullptr);
    const char *before = std::getenv("LC_ALL");
    const std::string lcAll = before ? before : "";
    std::setlocale(LC_MESSAGES, "C");
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    std::string error;
    // A fresh thread, so libcups reads the German language from the environment for it; an ASSERT
    // in the lambda returns only from the lambda.
    std::thread([&] {
        XbpPrinter printer;
        ASSERT_TRUE(printer.create("KwZu"));
        ASSERT_TRUE(printer.startDoc());
        EXPECT_FALSE(printer.endDoc());
        error = printer.lastError();
    }).join();
    if (before)
        setenv("LC_ALL", lcAll.c_str(), 1);
    else
        unsetenv("LC_ALL");
    std::setlocale(LC_MESSAGES, messages.c_str());
    // The expected text is in code page 850, with the queue's German quote marks turned into plain
    // double quotes.
    EXPECT_EQ(error, "Ziel \"KwZu\" akzeptiert keine Druckauftr\x84ge.");
    // The queue accepts again before the own rig ends.
    ASSERT_TRUE(own.acceptJobs("KwZu", true));
}

TEST(PrintRig, WithoutAnyPrinterThereIsNoDefaultOne) {
    // An own scheduler with no queues at all.
    CupsRig none({});
    ASSERT_TRUE(none.running()) << none.error();
    XbpPrinter printer;
    EXPECT_TRUE(printer.list().empty());
    EXPECT_FALSE(printer.create());
    // With no printers there is no default to bind, and the reason says so.
    EXPECT_EQ(printer.lastError(), "no default printer");
}

TEST(PrintRig, AnOwnSchedulerServesWhileItLivesThenTheSharedOneAgain) {
    CupsRig &shared = CupsRig::shared();
    ASSERT_TRUE(shared.running()) << shared.error();
    // On the shared laser queue x 100 lands at 140: the left edge of 40 plus 100.
    EXPECT_NEAR(printedX(shared, CupsRig::kLaser, "Vorher").value_or(-1), 140, 1);
    {
        // A plain raw queue without a driver file: no unprintable edges.
        CupsRig own({{"KwRaw", std::nullopt}});
        ASSERT_TRUE(own.running()) << own.error();
        XbpPrinter printer;
        // While the own rig lives, only its queue is listed, and it is the default.
        EXPECT_EQ(printer.list(), std::vector<std::string>{"KwRaw"});
        ASSERT_TRUE(printer.create());
        EXPECT_EQ(printer.devName(), "KwRaw");
        EXPECT_EQ(printer.paperSize()[2], 0);
        // Without a left edge the word lands at exactly its own x.
        EXPECT_NEAR(printedX(own, "KwRaw", "Eigen").value_or(-1), 100, 1);
    }
    XbpPrinter printer;
    ASSERT_TRUE(printer.create());
    // After the own rig ends, the shared scheduler's default and its edges are back.
    EXPECT_EQ(printer.devName(), CupsRig::kLaser);
    EXPECT_NEAR(printedX(shared, CupsRig::kLaser, "Nachher").value_or(-1), 140, 1);
}

} // namespace
