/*
 * Reads printed jobs back for the shipping tests and turns them into numbers those tests can
 * compare. neueJobs waits for the scheduler and collects a queue's new jobs as PDF words. lage
 * maps a word's PDF position into presentation-space tenths of a millimetre, using the paper
 * offsets and the text top that textTop gets from the printing runtime. spalten rebuilds
 * fixed-pitch lines from word positions, and etikettenAufSeite groups a page's lines into labels
 * by their sender line.
 */
#include "shipping/druckprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kwtest {

namespace p = rt::print;

// Waits for the scheduler to go idle before waiting for the count, then returns every job from
// index `before` on, so more than `expected` can come back; if too few arrived, a failure is
// recorded and whatever is there is returned.
std::vector<std::vector<PdfPage>> neueJobs(const std::string &queue, std::size_t before, std::size_t expected) {
    CupsRig &rig = CupsRig::shared();
    EXPECT_TRUE(rig.waitIdle()) << "the scheduler did not finish its jobs";
    const auto jobs = rig.waitForJobs(queue, before + expected);
    EXPECT_GE(jobs.size(), before + expected) << "the jobs did not arrive";
    std::vector<std::vector<PdfPage>> out;
    for (std::size_t i = before; i < jobs.size(); ++i)
        out.push_back(kwtest::pdfWords(jobs[i]));
    return out;
}

// x drops the paper's left offset, paper[2]; y is counted up from the bottom: yMin 300 plus text
// top 25 is 325 from the top, so a height of 1524 and paper[3] of 40 give 1159.
Lage lage(const PdfWord &word, const p::PaperSize &paper, int top) {
    const double fromTop = kwtest::pointsToTenthMm(word.yMin) + top;
    return {kwtest::pointsToTenthMm(word.xMin) - paper[2], paper[1] - fromTop - paper[3]};
}

Lage lage(const PdfLine &line, const p::PaperSize &paper, int top) {
    return lage(line.words.front(), paper, top);
}

// Sets the face on a presentation space of the laser queue and returns the y of the first point of
// an empty string's text box; -1 when no listed face has that compound name.
int textTop(const std::string &compoundName, double points) {
    auto device = std::make_shared<p::XbpPrinter>();
    device->create(CupsRig::kLaser);
    p::XbpPresSpace ps;
    ps.create(device, {100, 100});
    for (p::XbpFont f : p::XbpFont(&ps).list())
        if (f.compoundName == compoundName) {
            f.nominalPointSize = points;
            p::graSetFont(&ps, f);
            return p::graQueryTextBox(&ps, "")[0].y;
        }
    return -1;
}

std::vector<PdfLine> zeilen(const PdfPage &page) {
    return kwtest::pdfLines(page, 1.0);
}

std::vector<std::string> zeilenTexte(const PdfPage &page) {
    std::vector<std::string> out;
    for (const PdfLine &l : zeilen(page))
        out.push_back(l.text());
    return out;
}

p::PaperSize papier(const std::string &queue, p::Orientation orientation) {
    p::XbpPrinter printer;
    printer.create(queue);
    printer.setOrientation(orientation);
    return printer.paperSize();
}

} // namespace kwtest

namespace kwtest {

// Example: x0 50, pitch 6.6 and a word at 83 give column 5, so five blanks come before it; a word
// that starts left of x0 ends the result with a marker, and one that starts inside earlier text
// gets "<overlap>" and then follows on.
std::string spalten(const PdfLine &line, double x0, double pitch) {
    std::string out;
    for (const PdfWord &w : line.words) {
        const long col = std::lround((w.xMin - x0) / pitch);
        if (col < 0)
            return "<left of the line start: " + w.text + ">";
        if (static_cast<std::size_t>(col) < out.size())
            out += "<overlap>";
        out.resize(std::max<std::size_t>(out.size(), col), ' ');
        out += w.text;
    }
    return out;
}

} // namespace kwtest

namespace kwtest {

std::vector<Etikett> etikettenAufSeite(const PdfPage &page, const rt::print::PaperSize &paper,
                                       const std::string &absender, int absenderTop, int zeilenTop,
                                       bool zweiSpalten) {
    std::vector<Etikett> out;
    for (bool rechts : {false, true}) {
        if (rechts && !zweiSpalten)
            break;
        // Each half is a copy of the page with only its own words, so pdfLines never joins words
        // of two side-by-side labels into one line.
        PdfPage haelfte = page;
        haelfte.words.clear();
        for (const PdfWord &w : page.words)
            if (!zweiSpalten || (w.xMin >= page.width / 2) == rechts)
                haelfte.words.push_back(w);
        for (const PdfLine &l : zeilen(haelfte)) {
            if (l.text() == absender) {
                Etikett e;
                e.rechts = rechts;
                e.absender = lage(l, paper, absenderTop);
                out.push_back(e);
            } else if (!out.empty() && out.back().rechts == rechts) {
                out.back().zeilen.push_back(l.text());
                out.back().lagen.push_back(lage(l, paper, zeilenTop));
            } else {
                Etikett e; // lines without a sender line before them
                e.rechts = rechts;
                e.absender = {-1, -1};
                e.zeilen.push_back(l.text());
                e.lagen.push_back(lage(l, paper, zeilenTop));
                out.push_back(e);
            }
        }
    }
    return out;
}

} // namespace kwtest
