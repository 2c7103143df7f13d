#pragma once
// Reading printed jobs back for the shipping tests: the jobs a queue received, and where a
// word landed in the coordinates of a presentation space (0.1 mm from the lower-left corner of
// the printable area, y upwards).
#include "platform/print/print.h"
#include "support/cups/cups_rig.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kwtest {

using kwtest::CupsRig;
using kwtest::PdfLine;
using kwtest::PdfPage;
using kwtest::PdfWord;

// Every job a queue saved after the first `before`, read back; waits for at least `expected`
// of them.
std::vector<std::vector<PdfPage>> neueJobs(const std::string &queue, std::size_t before, std::size_t expected);

// The start of a word on its baseline in space coordinates, given the text top (0.1 mm) of the
// font it was set in.
struct Lage {
    double x = 0;
    double y = 0;
};
Lage lage(const PdfWord &word, const rt::print::PaperSize &paper, int textTop);
Lage lage(const PdfLine &line, const rt::print::PaperSize &paper, int textTop);

// The text top of a compound name's face at a size, as the printing runtime reports it.
int textTop(const std::string &compoundName, double points);

// The lines of a page, top down.
std::vector<PdfLine> zeilen(const PdfPage &page);
std::vector<std::string> zeilenTexte(const PdfPage &page);

// The paper of a standard queue in an orientation.
rt::print::PaperSize papier(const std::string &queue,
                            rt::print::Orientation orientation = rt::print::Orientation::Portrait);

} // namespace kwtest

namespace kwtest {

// A line of fixed-pitch text rebuilt from where its words landed: each word put at the column
// its start lies on, counted from x0 (points from the paper's left edge) in steps of pitch.
std::string spalten(const PdfLine &line, double x0, double pitch);

} // namespace kwtest

namespace kwtest {

// The labels on a page: each begins with a line that reads `absender`; the lines after it
// belong to it. With zweiSpalten the left and right halves of the page are read apart, left
// first; top down in each.
struct Etikett {
    bool rechts = false;
    Lage absender;                  // its start and baseline (sender face's text top)
    std::vector<std::string> zeilen; // the recipient lines
    std::vector<Lage> lagen;         // their starts and baselines (text top of their face)
};
std::vector<Etikett> etikettenAufSeite(const PdfPage &page, const rt::print::PaperSize &paper,
                                       const std::string &absender, int absenderTop, int zeilenTop,
                                       bool zweiSpalten = false);

} // namespace kwtest
