#pragma once
// A private CUPS scheduler for tests: cupsd -f with its own configuration, spool, logs and Unix
// socket in a temporary folder, CUPS_SERVER pointing at it, and queues whose backend saves every
// job unchanged as a file. Nothing outside the temporary folder is touched.
//
// Starting a scheduler points CUPS_SERVER (and libcups on this thread) at it; stopping it points
// them back at the one before. Use them from the thread that prints. The usual way: call
// CupsRig::shared() in SetUpTestSuite and print to CupsRig::kLaser / kLabel; a test that needs
// other queues makes its own CupsRig for its lifetime.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kwtest {

// A queue's paper, in 0.1 mm: size and the unprintable edges in portrait.
struct CupsPaper {
    std::string name = "A4";
    int width = 2100;
    int height = 2970;
    int left = 0;
    int bottom = 0;
    int right = 0;
    int top = 0;
};

// A queue. With a paper it gets a small driver file that states the paper and passes the job
// through unchanged; without one it is a plain raw queue (Qt then assumes A4 with its own edges).
struct CupsQueue {
    std::string name;
    std::optional<CupsPaper> paper;
};

class CupsRig {
public:
    // Starts the scheduler with these queues; the first becomes the default printer.
    explicit CupsRig(std::vector<CupsQueue> queues);
    ~CupsRig(); // stops the scheduler and removes its folder
    CupsRig(const CupsRig &) = delete;
    CupsRig &operator=(const CupsRig &) = delete;

    // The standard queues of the shared scheduler.
    static constexpr const char *kLaser = "KwLaser"; // default: A4, edges l 4, b 5, r 6, t 7 mm
    static constexpr const char *kLabel = "KwLabel"; // 4 x 6 in (101.6 x 152.4 mm), edges 2 mm
    static std::vector<CupsQueue> standardQueues();
    // The scheduler of this process with the standard queues, started on first use and stopped
    // at exit.
    static CupsRig &shared();

    bool running() const { return pid_ > 0 && error_.empty(); }
    const std::string &error() const { return error_; } // why it did not start
    const std::filesystem::path &folder() const { return root_; }
    std::string socketPath() const;

    // The jobs saved for a queue so far, oldest first.
    std::vector<std::filesystem::path> jobs(const std::string &queue) const;
    // Waits until the queue has saved at least n jobs or the time is up; returns the jobs saved.
    std::vector<std::filesystem::path> waitForJobs(const std::string &queue, std::size_t n,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Waits until the scheduler holds no unfinished job; false when the time ran out.
    bool waitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Deletes the jobs saved so far for a queue (the next ones keep counting).
    void clearJobs(const std::string &queue) const;
    // Makes a queue refuse new jobs (cupsreject) or take them again (cupsaccept); false when
    // the scheduler did not do it.
    bool acceptJobs(const std::string &queue, bool accept) const;

private:
    bool start(const std::vector<CupsQueue> &queues);
    void stop();
    std::filesystem::path root_;
    int pid_ = -1;
    std::string error_;
    bool serverSet_ = false;
    std::optional<std::string> previousServer_;
};

// ---- reading a saved job (pdftotext -bbox) ----------------------------------------------
// Positions in PDF points from the page's top-left corner, as pdftotext gives them.
struct PdfWord {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string text; // UTF-8
};
struct PdfPage {
    double width = 0, height = 0;
    std::vector<PdfWord> words; // in the order pdftotext reads them
};
// Every page of the file with its words; empty when the file cannot be read.
std::vector<PdfPage> pdfWords(const std::filesystem::path &pdf);

// Words on one baseline (yMax within tolerance points), left to right, joined by one blank.
struct PdfLine {
    double xMin = 0, yMax = 0;
    std::vector<PdfWord> words;
    std::string text() const;
};
std::vector<PdfLine> pdfLines(const PdfPage &page, double tolerance = 0.5);

// A page rendered in grey (pdftoppm), one byte a pixel, 0 black, 255 white, rows from the top.
struct GrayImage {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    int at(int x, int y) const { return x < 0 || y < 0 || x >= width || y >= height ? 255 : pixels[y * width + x]; }
};
// Page numbers count from 1. At 254 dpi one pixel is 0.1 mm.
GrayImage renderPage(const std::filesystem::path &pdf, int page = 1, int dpi = 254);

// The names of the fonts a PDF uses, as pdffonts lists them ("ABCDEF+LiberationMono-Bold").
std::vector<std::string> pdfFonts(const std::filesystem::path &pdf);

// Points to 0.1 mm and back.
inline double pointsToTenthMm(double pt) { return pt * 254.0 / 72.0; }
inline double tenthMmToPoints(double t) { return t * 72.0 / 254.0; }

} // namespace kwtest
