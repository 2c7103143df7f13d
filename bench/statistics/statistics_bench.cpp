// The statistics over a sales history of a million lines: the annual statistics and both
// article analyses, each beside one plain sequential read of umsatz.dbf (read() in 1 MB
// blocks, nothing parsed). The sides alternate, run by run; the medians are compared. For
// scale, a read of the table record by record through the engine (the four fields the annual
// statistics use) is timed as well. Every run's results are checked against what the
// generator knows.
// Goals: each routine under 1 s and within 3x of the plain read.
// Usage: bench_statistics [lines] [runs]
#include "installer/install.h"
#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/text/text.h"
#include "statistics/rechnung.h"

#include "support/result.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace db = rt::db;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// What the generator knows: per year ("08", "07", "06") the year's CD and game units and the
// summed prices of each group, the titles of each analysis and their summed quantities.
struct Wissen {
    std::array<double, 3> cdMenge{}, spMenge{}, cdPreise{}, spPreise{}, koPreise{};
    std::set<std::string> spiele, cds;
    double spielMenge = 0, cdMenge2 = 0;
};

// A million lines over the years 2005 to 2009 (most in the three evaluated years), CDs,
// games and a few third-group and odd SKUs, 40,000 titles sold with a long tail.
Wissen erzeugen(long zeilen) {
    std::mt19937 rng(20080101);
    Wissen w;
    db::useArea("umsatz.dbf", {}, db::inNewArea(db::Share::Exclusive));
    const char *const jahre[] = {"08", "07", "06", "05", "09"};
    const int jahrGewicht[] = {35, 30, 25, 5, 5};
    std::discrete_distribution<int> jahrWahl(std::begin(jahrGewicht), std::end(jahrGewicht));
    std::uniform_real_distribution<double> u(0, 1);
    for (long i = 0; i < zeilen; ++i) {
        const int j = jahrWahl(rng);
        char datum[16];
        std::snprintf(datum, sizeof datum, "%02lu.%02lu.%s", 1 + rng() % 28UL, 1 + rng() % 12UL, jahre[j]);
        const int titel = static_cast<int>(std::pow(u(rng), 3) * 40000); // a few titles sell most
        const unsigned art = rng() % 100;
        std::string sku, artikel;
        if (art < 60) {
            sku = std::to_string(1000 + titel % 48000);
            artikel = "Interpret " + std::to_string(titel) + " - Album (Remastered) Audio CD";
        } else if (art < 92) {
            sku = std::to_string(50000 + titel % 9999);
            artikel = "Spiel " + std::to_string(titel) + " [PC-DVD] deutsche Version";
        } else if (art < 97) {
            sku = (rng() % 2 ? "NI" : "ni") + std::to_string(titel % 1000);
            artikel = "Nintendo Zubeh\x94r " + std::to_string(titel % 1000);
        } else {
            sku = "X" + std::to_string(titel % 100);
            artikel = "Sonstiges " + std::to_string(titel % 100);
        }
        const double preis = (100 + rng() % 5900) / 100.0;
        const double menge = 1 + rng() % 3;
        db::appendBlank();
        char order[32];
        std::snprintf(order, sizeof order, "302-%07ld-%07u", i, static_cast<unsigned>(rng() % 10000000));
        db::fieldPut("transaktnr", order);
        db::fieldPut("datum", std::string(datum));
        db::fieldPut("zeit", "12:34");
        db::fieldPut("artikel", artikel);
        db::fieldPut("sku", sku);
        db::fieldPut("preis", preis);
        db::fieldPut("versand", 3.0);
        db::fieldPut("menge", menge);
        db::fieldPut("total", preis * menge + 3);
        db::fieldPut("email", "kunde" + std::to_string(rng() % 200000) + "@marketplace.amazon.de");
        db::fieldPut("name", "Kunde " + std::to_string(i % 200000));
        db::fieldPut("empfaenger", "Kunde " + std::to_string(i % 200000));
        db::fieldPut("adresse1", "Hauptstra\xE1" "e " + std::to_string(1 + i % 200));
        db::fieldPut("stadt", "M\x81nchen");
        db::fieldPut("plz", "80331");
        db::fieldPut("land", "Deutschland");
        db::fieldPut("verschickt", true);
        db::fieldPut("angebotsnr", "0305" + std::to_string(100000 + rng() % 899999));

        if (j < 3) {
            const bool ni = sku[0] == 'N' || sku[0] == 'n';
            const double nummer = rt::text::val(sku);
            if (ni)
                w.koPreise[j] += preis;
            else if (nummer < 50000) {
                w.cdMenge[j] += menge;
                w.cdPreise[j] += preis;
            } else {
                w.spMenge[j] += menge;
                w.spPreise[j] += preis;
            }
        }
        if (sku[0] == '5') {
            w.spiele.insert(artikel);
            w.spielMenge += menge;
        } else if (sku[0] != 'N') {
            w.cds.insert(artikel);
            w.cdMenge2 += menge;
        }
    }
    db::closeArea();
    return w;
}

// One sequential read of the whole table file, nothing parsed.
double plainRead(const fs::path &file) {
    auto t = Clock::now();
    int fd = ::open(file.c_str(), O_RDONLY);
    std::vector<char> buf(1 << 20);
    unsigned long sum = 0;
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;)
        sum += static_cast<unsigned char>(buf[static_cast<std::size_t>(n) - 1]);
    ::close(fd);
    double s = seconds(t);
    if (sum == 1) // keeps the loop
        std::printf(" ");
    return s;
}

// Every record in record order through the engine, four fields of each.
double engineRead() {
    auto t = Clock::now();
    db::useArea("umsatz.dbf", {}, db::inNewArea(db::Share::Exclusive));
    double summe = 0;
    for (db::goTop(); !db::eof(); db::skip())
        summe += db::fieldGet("preis").number() + db::fieldGet("menge").number() +
                 static_cast<double>(db::fieldGet("datum").text().size() + db::fieldGet("sku").text().size());
    db::closeArea();
    double s = seconds(t);
    if (summe == 1) // keeps the loop
        std::printf(" ");
    return s;
}

int fehler = 0;

void pruefe(bool ok, const std::string &was) {
    if (!ok) {
        ++fehler;
        std::fprintf(stderr, "WRONG RESULT: %s\n", was.c_str());
    }
}

// A year's total adds twelve month values stored to the cent.
bool nahe(double a, double b) { return std::fabs(a - b) < 0.07; }

void jahresstPruefen(const Wissen &w) {
    db::useArea("jahresst.dbf", {}, db::inNewArea());
    pruefe(db::lastRec() == 41, "jahresst has " + std::to_string(db::lastRec()) + " rows");
    for (int j = 0; j < 3; ++j) {
        db::goTo(static_cast<std::uint32_t>(j * 14 + 13)); // the year's TOTAL row
        const std::string jahr = "year " + std::to_string(j);
        pruefe(db::fieldGet("anzahlcd").number() == w.cdMenge[j], jahr + " CD units");
        pruefe(db::fieldGet("anzahlsp").number() == w.spMenge[j], jahr + " game units");
        pruefe(nahe(db::fieldGet("umsatzcd").number(), w.cdPreise[j] * 0.85 + w.cdMenge[j] * 0.45),
               jahr + " CD revenue");
        pruefe(nahe(db::fieldGet("umsatzsp").number(), w.spPreise[j] * 0.85 + w.spMenge[j] * 0.45),
               jahr + " game revenue");
        pruefe(nahe(db::fieldGet("umsatzko").number(), w.koPreise[j] * 0.85), jahr + " third-group revenue");
    }
    db::closeArea();
}

void analysePruefen(const std::set<std::string> &titel, double menge, const char *welche) {
    db::useArea("analyse.dbf", {}, db::inNewArea());
    pruefe(db::lastRec() == titel.size(), std::string(welche) + ": " + std::to_string(db::lastRec()) + " rows for " +
                                              std::to_string(titel.size()) + " titles");
    double summe = 0;
    for (db::goTop(); !db::eof(); db::skip())
        summe += db::fieldGet("menge").number();
    pruefe(summe == menge, std::string(welche) + ": quantities");
    db::closeArea();
}

} // namespace

int main(int argc, char **argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;

    char tmpl[] = "/tmp/kw-bench-statistics-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path root = tmpl;
    setenv("KOLLIWERK_DRIVE_C", root.c_str(), 1);
    db::dbeStandardSetup();
    kw::install::installDataFolder();
    rt::file::setDefaultFolder("c:\\kolliwerk\\");

    auto t = Clock::now();
    const Wissen w = erzeugen(lines);
    const fs::path tabelle = root / "kolliwerk" / "umsatz.dbf";
    std::printf("umsatz: %ld lines, %.0f MB, made in %.1f s; %zu game and %zu CD titles\n", lines,
                fs::file_size(tabelle) / 1e6, seconds(t), w.spiele.size(), w.cds.size());

    struct Seite {
        const char *name;
        bool (*routine)();
        std::vector<double> zeiten;
    };
    using kw::rechnung::Ausgang;
    Seite seiten[] = {{"annual statistics", [] { return kw::rechnung::jahresstFuellen(2008) == Ausgang::Gefuellt; }, {}},
                      {"game analysis", [] { return kw::rechnung::analyseFuellen() == Ausgang::Gefuellt; }, {}},
                      {"CD analysis", [] { return kw::rechnung::analyse2Fuellen() == Ausgang::Gefuellt; }, {}}};
    std::vector<double> lesen, engine;
    for (int r = 0; r < runs; ++r) {
        engine.push_back(engineRead());
        for (Seite &s : seiten) {
            lesen.push_back(plainRead(tabelle));
            t = Clock::now();
            pruefe(s.routine(), std::string(s.name) + ": a table could not be opened");
            s.zeiten.push_back(seconds(t));
        }
        jahresstPruefen(w);
        analysePruefen(w.cds, w.cdMenge2, "CD analysis"); // the last one run
        pruefe(seiten[1].routine(), "game analysis: a table could not be opened");
        analysePruefen(w.spiele, w.spielMenge, "game analysis");
    }

    const double basis = bench::median(lesen);
    std::printf("median of %d runs, sides alternating\n", runs);
    std::printf("%-32s %8.3f s\n", "plain read of umsatz.dbf", basis);
    std::printf("%-32s %8.3f s  %5.2fx the read\n", "read record by record (engine)", bench::median(engine),
                bench::median(engine) / basis);
    double schlechteste = 0;
    bool unterEiner = true;
    for (const Seite &s : seiten) {
        const double m = bench::median(s.zeiten);
        std::printf("%-32s %8.3f s  %5.2fx the read\n", s.name, m, m / basis);
        schlechteste = std::max(schlechteste, m / basis);
        unterEiner = unterEiner && m < 1.0;
    }
    fs::remove_all(root);
    if (fehler)
        std::printf("%d results differ from the generated history\n", fehler);
    bench::goalLine("bench_statistics", schlechteste, "<= 3 and each under 1 s",
                    fehler == 0 && unterEiner && schlechteste <= 3);
    return fehler ? 1 : 0;
}
