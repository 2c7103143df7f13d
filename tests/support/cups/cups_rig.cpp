/*
 * Runs a private cupsd from a temporary folder and reads back the PDF jobs it saves, for print
 * tests. start() creates the folders and both configuration files, forks cupsd in the foreground
 * and polls its socket until it answers. It then points CUPS_SERVER at that socket and adds the
 * queues with lpadmin, each with a generated driver file when it has a paper. stop() undoes these
 * steps in reverse, and start() and stop() share root_, pid_, serverSet_ and previousServer_.
 * Every outside program (lpadmin, lpstat, pdftotext, pdftoppm, pdffonts) goes through run(), which
 * gathers its stdout and stderr together.
 */
#include "support/cups/cups_rig.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kwtest {
namespace {

// The result of run(): 127 when exec failed in the child, and -1 when the pipe or fork failed or
// the program was ended by a signal.
struct Output {
    int status = -1; // exit code, -1 when it could not run
    std::string text;
};

// Runs a program (no shell) and collects what it writes to stdout and stderr.
Output run(const std::vector<std::string> &argv) {
    // Reads the pipe to its end before waiting, so a program that writes more than the pipe holds
    // cannot block against a parent that is not yet reading; both streams share one pipe, so the
    // text interleaves them.
    Output out;
    int pipeFd[2];
    if (pipe(pipeFd) != 0)
        return out;
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFd[0]);
        close(pipeFd[1]);
        return out;
    }
    if (pid == 0) {
        dup2(pipeFd[1], STDOUT_FILENO);
        dup2(pipeFd[1], STDERR_FILENO);
        close(pipeFd[0]);
        close(pipeFd[1]);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent must drop its write end, or read() never sees end-of-file and the loop below
    // never ends.
    close(pipeFd[1]);
    char buffer[4096];
    ssize_t n;
    // Stops at end-of-file or at a read error other than EINTR; an interrupted read is retried.
    while ((n = read(pipeFd[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            out.text.append(buffer, static_cast<std::size_t>(n));
    close(pipeFd[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Truncates or creates the file, then sets its mode; until then it has the mode the umask gives.
void writeFile(const fs::path &path, const std::string &text, fs::perms perms) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

// Converts 0.1 mm to PDF points (254 tenths = 1 inch = 72 points), to two decimals: 2100 gives
// 595.28 and 2970 gives 841.89.
std::string points(int tenths) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", tenths * 72.0 / 254.0);
    return buf;
}

// A driver file that states the paper and hands PDF jobs on unchanged.
std::string ppdFor(const CupsQueue &q) {
    // Only called when q.paper is set. The imageable area is lower-left x, lower-left y,
    // upper-right x, upper-right y; for the A4 laser queue (edges 40, 50, 60, 70) that is 11.34
    // 14.17 578.27 822.05.
    const CupsPaper &p = *q.paper;
    const std::string size = "[" + points(p.width) + " " + points(p.height) + "]";
    const std::string area =
        points(p.left) + " " + points(p.bottom) + " " + points(p.width - p.right) + " " + points(p.height - p.top);
    std::ostringstream s;
    s << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
      << "*LanguageEncoding: ISOLatin1\n*PCFileName: \"KWTEST.PPD\"\n*Manufacturer: \"Test\"\n"
      << "*Product: \"(" << q.name << ")\"\n*ModelName: \"" << q.name << "\"\n*ShortNickName: \"" << q.name << "\"\n"
      << "*NickName: \"" << q.name << "\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
      << "*ColorDevice: False\n*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n"
      << "*TTRasterizer: Type42\n*cupsVersion: 2.4\n"
      << "*cupsFilter2: \"application/pdf application/pdf 0 -\"\n"
      << "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n"
      << "*DefaultPageSize: " << p.name << "\n*PageSize " << p.name << "/" << p.name << ": \"<</PageSize" << size
      << ">>setpagedevice\"\n*CloseUI: *PageSize\n"
      << "*OpenUI *PageRegion/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n"
      << "*DefaultPageRegion: " << p.name << "\n*PageRegion " << p.name << "/" << p.name << ": \"<</PageSize"
      << size << ">>setpagedevice\"\n*CloseUI: *PageRegion\n"
      << "*DefaultImageableArea: " << p.name << "\n*ImageableArea " << p.name << "/" << p.name << ": \"" << area
      << "\"\n*DefaultPaperDimension: " << p.name << "\n*PaperDimension " << p.name << "/" << p.name << ": \""
      << points(p.width) << " " << points(p.height) << "\"\n";
    return s.str();
}

// The backend: saves the job under the folder named in its device URI, complete files only.
const char *kBackend = R"(#!/bin/sh
# Without arguments CUPS asks which devices exist: none to report.
[ $# -eq 0 ] && exit 0
dir="${DEVICE_URI#kwsave:}"
part="$dir/.job-$1.part"
if [ -n "$6" ]; then cat "$6" > "$part" || exit 1; else cat > "$part" || exit 1; fi
chmod 644 "$part"
mv "$part" "$dir/job-$1.pdf"
)";

// Serves as the readiness test: the connect succeeds only once cupsd listens on the socket. The
// path is cut to fit sun_path.
bool canConnect(const std::string &socketPath) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// Skips the four characters of "job-" and parses digits up to ".pdf", so "job-12.pdf" gives 12 and
// job-10 sorts after job-9, where a name sort would put it first.
long jobNumber(const fs::path &p) {
    const std::string name = p.filename().string(); // job-N.pdf
    return std::strtol(name.c_str() + 4, nullptr, 10);
}

// Decodes the five named XML entities in one left-to-right pass; any other '&' is copied as it
// stands, and "&amp;lt;" becomes "&lt;", not "<".
std::string unescapeXml(const std::string &s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        static const std::pair<const char *, char> entities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool done = false;
        for (const auto &[name, c] : entities)
            if (s.compare(i, std::strlen(name), name) == 0) {
                out += c;
                // One less than the entity's length, because the loop's ++i steps past the last
                // character.
                i += std::strlen(name) - 1;
                done = true;
                break;
            }
        if (!done)
            out += s[i];
    }
    return out;
}

} // namespace

// Fields in the order name, width, height, left, bottom, right, top, all in 0.1 mm; the first
// queue becomes the default printer.
std::vector<CupsQueue> CupsRig::standardQueues() {
    return {
        {kLaser, CupsPaper{"A4", 2100, 2970, 40, 50, 60, 70}},
        {kLabel, CupsPaper{"Label4x6", 1016, 1524, 20, 20, 20, 20}},
    };
}

// A function-local static: built on the first call and destroyed at process exit, which runs
// stop(). A failed start shows in error() and throws nothing.
CupsRig &CupsRig::shared() {
    static CupsRig rig(standardQueues());
    return rig;
}

CupsRig::CupsRig(std::vector<CupsQueue> queues) {
    // Every failing path in start() sets error_; this message covers a false return without one.
    if (!start(queues) && error_.empty())
        error_ = "the scheduler did not start";
}

CupsRig::~CupsRig() {
    stop();
}

std::string CupsRig::socketPath() const {
    return (root_ / "cups.sock").string();
}

// The steps run in order: cupsd needs its folders and configuration before it starts, and lpadmin
// needs CUPS_SERVER set and the socket answering. On failure the partial state stays for stop() to
// clean up.
bool CupsRig::start(const std::vector<CupsQueue> &queues) {
    char tmpl[] = "/tmp/kw-cups-XXXXXX";
    if (!mkdtemp(tmpl)) {
        error_ = "no temporary folder";
        return false;
    }
    root_ = tmpl;
    // Mode 0755, so the tree is readable and traversable by users other than the owner.
    const fs::perms dirPerms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(root_, dirPerms);
    for (const char *sub : {"conf", "spool", "spool/tmp", "cache", "state", "log", "bin", "bin/backend", "jobs", "ppd"}) {
        fs::create_directories(root_ / sub);
        fs::permissions(root_ / sub, dirPerms);
    }
    // cups-exec and the other helpers of the installed scheduler; the backends are our own.
    fs::create_directory_symlink("/usr/lib/cups/daemon", root_ / "bin/daemon");
    // Owner-only, so the scheduler runs it as the user it runs as (root here), who owns the jobs
    // folder.
    writeFile(root_ / "bin/backend/kwsave", kBackend, fs::perms::owner_all);

    const std::string r = root_.string();
    writeFile(root_ / "conf/cups-files.conf",
              "ServerRoot " + r + "/conf\nServerBin " + r + "/bin\nRequestRoot " + r + "/spool\nTempDir " + r +
                  "/spool/tmp\nCacheDir " + r + "/cache\nStateDir " + r + "/state\nAccessLog " + r +
                  "/log/access_log\nErrorLog " + r + "/log/error_log\nPageLog " + r + "/log/page_log\n",
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    writeFile(root_ / "conf/cupsd.conf",
              "LogLevel info\nListen " + socketPath() +
                  "\nBrowsing No\nWebInterface No\nDefaultAuthType None\nErrorPolicy abort-job\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n",
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    const pid_t pid = fork();
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    if (pid == 0) {
        // The scheduler goes with the test process, also when that one crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // stdin comes from /dev/null; stdout and stderr go to log/stdout, which start() reads back
        // when cupsd ends early.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        const int log = open((r + "/log/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        const std::string conf = r + "/conf/cupsd.conf", files = r + "/conf/cups-files.conf";
        // -f keeps cupsd in the foreground, so pid_ is the scheduler itself and kill() and
        // waitpid() reach it; -c and -s name the two configuration files.
        execlp("cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    pid_ = pid;

    // Polls every 20 ms for up to 20 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!canConnect(socketPath())) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child was already reaped here, so pid_ is cleared and stop() sends no signal to
            // that pid.
            pid_ = -1;
            std::ifstream log(root_ / "log/stdout");
            error_ = "cupsd ended at start: " + std::string(std::istreambuf_iterator<char>(log), {});
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // pid_ stays set here, so stop() still ends this cupsd.
            error_ = "cupsd did not open its socket";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // Saved only when set; stop() restores it, or removes the variable when there was none.
    if (const char *previous = std::getenv("CUPS_SERVER"))
        previousServer_ = previous;
    setenv("CUPS_SERVER", socketPath().c_str(), 1);
    cupsSetServer(nullptr); // libcups reads the variable again and drops its old connection
    serverSet_ = true;
    // A default printer from the environment would override the scheduler's.
    unsetenv("LPDEST");
    unsetenv("PRINTER");

    for (const CupsQueue &q : queues) {
        const fs::path jobs = root_ / "jobs" / q.name;
        fs::create_directories(jobs);
        // The device URI names the queue's own jobs folder behind the kwsave: prefix, which the
        // backend strips; -E enables the queue and makes it accept jobs.
        std::vector<std::string> args{"lpadmin", "-p", q.name, "-E", "-v", "kwsave:" + jobs.string(),
                                      "-o", "printer-is-shared=false"};
        if (q.paper) {
            const fs::path ppd = root_ / "ppd" / (q.name + ".ppd");
            writeFile(ppd, ppdFor(q), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::others_read);
            // Without a paper no driver file is given and the queue stays raw.
            args.insert(args.end(), {"-P", ppd.string()});
        }
        const Output out = run(args);
        if (out.status != 0) {
            error_ = "lpadmin for " + q.name + ": " + out.text;
            return false;
        }
    }
    if (!queues.empty()) {
        const Output out = run({"lpadmin", "-d", queues.front().name});
        if (out.status != 0) {
            error_ = "lpadmin -d: " + out.text;
            return false;
        }
    }
    return true;
}

// Each part is guarded and reset, so a second call, or a call after a partial start(), does only
// what is left. The environment is restored first, then cupsd gets SIGTERM, SIGKILL after 10 s,
// and only then is the folder removed.
void CupsRig::stop() {
    if (serverSet_) {
        // Back to the scheduler that was in use before this one.
        if (previousServer_)
            setenv("CUPS_SERVER", previousServer_->c_str(), 1);
        else
            unsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
        serverSet_ = false;
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
    }
    if (!root_.empty()) {
        std::error_code ec;
        fs::remove_all(root_, ec);
        root_.clear();
    }
}

bool CupsRig::acceptJobs(const std::string &queue, bool accept) const {
    // -h names this scheduler explicitly, whatever CUPS_SERVER holds.
    return run({accept ? "cupsaccept" : "cupsreject", "-h", socketPath(), queue}).status == 0;
}

// A missing folder sets ec and yields an empty list. The backend's ".job-N.part" files start with
// a dot and fail the "job-" test, so only complete jobs are listed, in numeric order.
std::vector<fs::path> CupsRig::jobs(const std::string &queue) const {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(root_ / "jobs" / queue, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("job-", 0) == 0 && entry.path().extension() == ".pdf")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(), [](const fs::path &a, const fs::path &b) { return jobNumber(a) < jobNumber(b); });
    return files;
}

// Returns what is there at the deadline, which may be fewer than n; the listing is taken before
// the time check, so a zero timeout still lists once.
std::vector<fs::path> CupsRig::waitForJobs(const std::string &queue, std::size_t n,
                                           std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<fs::path> files = jobs(queue);
        if (files.size() >= n || std::chrono::steady_clock::now() > deadline)
            return files;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

bool CupsRig::waitIdle(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Lists the jobs not yet done; nothing at all once every job has gone through its backend.
        const Output out = run({"lpstat", "-o"});
        if (out.status == 0 && out.text.find_first_not_of(" \n") == std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The job numbers come from the scheduler's job ids, so removing files does not reset them.
void CupsRig::clearJobs(const std::string &queue) const {
    for (const fs::path &p : jobs(queue))
        fs::remove(p);
}

// pdftotext writes to stdout ("-"); stderr lines mixed into the text match neither pattern. Each
// tag is expected on one line, and words seen before the first page tag are dropped.
std::vector<PdfPage> pdfWords(const fs::path &pdf) {
    std::vector<PdfPage> pages;
    const Output out = run({"pdftotext", "-bbox", pdf.string(), "-"});
    if (out.status != 0)
        return pages;
    static const std::regex pageRe(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
    static const std::regex wordRe(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    std::istringstream lines(out.text);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, pageRe)) {
            pages.push_back({std::stod(m[1]), std::stod(m[2]), {}});
        } else if (!pages.empty() && std::regex_search(line, m, wordRe)) {
            pages.back().words.push_back(
                {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), unescapeXml(m[5])});
        }
    }
    return pages;
}

// -singlefile makes pdftoppm write dir/page.pgm with no page number in the name, and -gray makes
// it a binary greymap. Only an 8-bit P5 file is accepted; anything else, or a short read, gives an
// empty image. The temporary folder is removed in every case once created.
GrayImage renderPage(const fs::path &pdf, int page, int dpi) {
    GrayImage image;
    char tmpl[] = "/tmp/kw-render-XXXXXX";
    if (!mkdtemp(tmpl))
        return image;
    const fs::path dir = tmpl;
    const std::string p = std::to_string(page);
    const Output out = run({"pdftoppm", "-gray", "-r", std::to_string(dpi), "-f", p, "-l", p, "-singlefile",
                            pdf.string(), (dir / "page").string()});
    std::ifstream in(dir / "page.pgm", std::ios::binary);
    std::string magic;
    int maxValue = 0;
    if (out.status == 0 && in >> magic >> image.width >> image.height >> maxValue && magic == "P5" && maxValue == 255) {
        // The P5 header ends with one white-space character after the maximum value, and the pixel
        // bytes follow it at once.
        in.get(); // the one white-space character before the pixels
        image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
        in.read(reinterpret_cast<char *>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
        if (!in)
            image = {};
    } else {
        image = {};
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return image;
}

std::vector<std::string> pdfFonts(const fs::path &pdf) {
    std::vector<std::string> names;
    const Output out = run({"pdffonts", pdf.string()});
    if (out.status != 0)
        return names;
    std::istringstream lines(out.text);
    std::string line;
    int row = 0;
    while (std::getline(lines, line))
        if (++row > 2) { // a heading and a rule come first
            std::istringstream words(line);
            std::string name;
            if (words >> name)
                names.push_back(name);
        }
    return names;
}

std::string PdfLine::text() const {
    std::string s;
    for (const PdfWord &w : words) {
        if (!s.empty())
            s += ' ';
        s += w.text;
    }
    return s;
}

// A word joins the first line whose yMax lies within tolerance of its own. That yMax is the first
// word's and is never updated, so with a tolerance of 0.5, words at 100.0, 100.4 and 100.9 give
// two lines. Each line starts with a word, so front() always has one.
std::vector<PdfLine> pdfLines(const PdfPage &page, double tolerance) {
    std::vector<PdfLine> lines;
    for (const PdfWord &w : page.words) {
        auto it = std::find_if(lines.begin(), lines.end(),
                               [&](const PdfLine &l) { return std::abs(l.yMax - w.yMax) <= tolerance; });
        if (it == lines.end()) {
            lines.push_back({w.xMin, w.yMax, {}});
            it = lines.end() - 1;
        }
        it->words.push_back(w);
    }
    for (PdfLine &l : lines) {
        std::sort(l.words.begin(), l.words.end(), [](const PdfWord &a, const PdfWord &b) { return a.xMin < b.xMin; });
        l.xMin = l.words.front().xMin;
    }
    // y grows downward from the top of the page, so this orders the lines from top to bottom.
    std::sort(lines.begin(), lines.end(), [](const PdfLine &a, const PdfLine &b) { return a.yMax < b.yMax; });
    return lines;
}

} // namespace kwtest
