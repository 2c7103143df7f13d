// The order import on a large report: a generated report of 100,000 lines (realistic columns,
// umlauts, repeated order lines, buyers with several lines, keys already in `storno` and
// `umsatz`) imported end to end into a data folder, beside a plain pass over the same report
// that only reads it and appends the raw lines to `import`. Each run of either side is a fresh
// process, the sides alternate, and the medians of the single runs are compared.
// Then a second import: a report of as many lines imported on top of the first one's `verkauf`
// (some of its order lines again, buyers of the first report among its buyers) over a sales
// history three times the report's size; `verkauf` is put back as the first import left it
// before each run. Every import must give the count and the `verkauf` lines that the generator
// expects.
// Goals: the whole import within 3x of the plain pass, and under 2 seconds; the second import
// under 2 seconds.
// Usage: bench_import [lines] [runs]
#include "import/stapel.h"
#include "installer/install.h"
#include "platform/db/db.h"
#include "platform/file/file.h"

#include "support/result.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

const char *const kVornamen[] = {"J\xDCRGEN", "Bj\xF6rn", "anna", "G\xFCnther", "Hans-Peter", "MAREIKE", "S\xF6ren", "Fran\xE7ois"};
const char *const kNachnamen[] = {"M\xDCLLER", "Schr\xF6" "der", "wei\xDF", "Kr\xE4mer", "Becker", "O'NEILL", "Stra\xDF" "burger"};
const char *const kStaedte[] = {"M\xFCnchen", "K\xD6LN", "d\xFCsseldorf", "Berlin", "Frankfurt am Main", "Gie\xDF" "en"};
const char *const kTitel[] = {"Die \xC4rzte - Gro\xDF" "e Freiheit (Remastered) Audio CD",
                              "Gr\xF6nemeyer - Mensch", "Super Mario Galaxy [Nintendo Wii]",
                              "Die drei ??? - Folge 125: Feuermond", "Bj\xF6rk - Homogenic",
                              "FIFA 08 (PC-DVD) deutsche Version"};

struct Zeile {
    std::string order, listing, email, vorname, nachname;
    int menge;
};

std::string betrag(int cents) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d,%02d", cents / 100, cents % 100);
    return buf;
}

std::string bericht(const std::vector<Zeile> &zeilen, std::mt19937 &rng) {
    std::string out = "order-id\torder-item-id\tpurchase-date\tpayments-date\tbuyer-email\tbuyer-name"
                      "\tbuyer-phone-number\tsku\tproduct-name\tquantity-purchased\tcurrency\titem-price"
                      "\titem-tax\tshipping-price\tshipping-tax\tship-service-level\trecipient-name"
                      "\tship-address-1\tship-address-2\tship-address-3\tship-city\tship-state"
                      "\tship-postal-code\tship-country\tship-phone-number\tdelivery-start-date\r\n";
    out.reserve(zeilen.size() * 360);
    for (const Zeile &z : zeilen) {
        int preis = 299 + static_cast<int>(rng() % 4000);
        std::string name = std::string(z.vorname) + " " + z.nachname;
        const char *stadt = kStaedte[rng() % 6];
        char datum[32];
        std::snprintf(datum, sizeof datum, "%02lu.%02lu.2008 %02lu:%02lu:%02lu", 1 + rng() % 28UL, 1 + rng() % 12UL,
                      rng() % 24UL, rng() % 60UL, rng() % 60UL);
        std::string f[26] = {
            std::to_string(10000000000000ULL + rng() % 89999999999999ULL),
            z.order,
            std::to_string(20000000000000ULL + rng() % 79999999999999ULL),
            datum,
            datum,
            kTitel[rng() % 6],
            z.listing,
            "SKU-" + std::to_string(rng() % 20000),
            betrag(preis),
            betrag(rng() % 3 ? 300 : 350),
            std::to_string(z.menge),
            betrag(preis * z.menge + 300),
            "Standard",
            "0" + std::to_string(100000000 + rng() % 899999999),
            z.email,
            name,
            name,
            std::string(rng() % 2 ? "hauptstra\xDF" "e " : "AM M\xDCHLBACH ") + std::to_string(1 + rng() % 200),
            rng() % 5 ? "" : "c/o Fa. M\xFCller & S\xF6hne",
            stadt,
            "",
            std::to_string(10000 + rng() % 89999),
            "Deutschland",
            rng() % 20 ? "" : "Bitte nicht knicken, danke sch\xF6n!",
            "DE",
            "",
        };
        for (int i = 0; i < 26; ++i) {
            if (i)
                out += '\t';
            out += f[i];
        }
        out += "\r\n";
    }
    return out;
}

// Report lines of buyers numbered from `kaeufer` on: about 70% of the buyers with one line,
// the rest with two to four; 3% of the lines repeated once or twice.
std::vector<Zeile> zeilenErzeugen(long anzahl, long kaeufer, std::mt19937 &rng) {
    std::vector<Zeile> zeilen;
    zeilen.reserve(anzahl);
    --kaeufer;
    while (static_cast<long>(zeilen.size()) < anzahl) {
        ++kaeufer;
        int linien = rng() % 10 < 7 ? 1 : 2 + static_cast<int>(rng() % 3);
        std::string email = "kunde" + std::to_string(kaeufer) + (rng() % 2 ? "@example.de" : "@marketplace.amazon.de");
        char order[48];
        std::snprintf(order, sizeof order, "302-%07ld-%07u", kaeufer, static_cast<unsigned>(rng() % 10000000));
        for (int l = 0; l < linien && static_cast<long>(zeilen.size()) < anzahl; ++l) {
            Zeile z{order, "0305" + std::to_string(100000 + rng() % 899999), email, kVornamen[rng() % 8],
                    kNachnamen[rng() % 7], 1 + static_cast<int>(rng() % 3)};
            zeilen.push_back(z);
            if (rng() % 100 < 3)
                for (int w = 1 + static_cast<int>(rng() % 2); w > 0 && static_cast<long>(zeilen.size()) < anzahl; --w)
                    zeilen.push_back(z);
        }
    }
    return zeilen;
}

using Schluessel = std::pair<std::string, std::string>; // an order line key
using Schluesselmenge = std::set<Schluessel>;

// Of the order lines, 1% go into `storno` and 5% into `umsatz`.
void verteilen(const std::map<Schluessel, int> &linienJeSchluessel, std::mt19937 &rng, std::vector<Schluessel> &storno,
               std::vector<Schluessel> &umsatz) {
    for (const auto &[schluessel, linien] : linienJeSchluessel) {
        unsigned r = rng() % 100;
        if (r < 1)
            storno.push_back(schluessel);
        else if (r < 6)
            umsatz.push_back(schluessel);
    }
}

// The history also holds earlier sales that are in no report, up to `bis` lines.
void frueher(std::vector<Schluessel> &umsatz, std::size_t bis, std::mt19937 &rng) {
    for (long i = 0; umsatz.size() < bis; ++i) {
        char order[48];
        std::snprintf(order, sizeof order, "028-%07ld-%07u", i, static_cast<unsigned>(rng() % 10000000));
        umsatz.emplace_back(order, "0207" + std::to_string(100000 + rng() % 899999));
    }
}

// What an import of `zeilen` leaves: the count is the number of report lines whose order
// line stays in `verkauf` (a line removed by a filter takes the report lines merged into it
// along; a line of an order line already there is that line again and counts for nothing),
// `verkauf` the number of order lines that stay, those of `vorher` (the lines already there)
// included.
struct Erwartet {
    long zaehler = 0;
    std::uint32_t verkauf = 0;
};
Erwartet erwarten(const std::vector<Zeile> &zeilen, const Schluesselmenge &vorher, const Schluesselmenge &gefiltert) {
    Erwartet e;
    Schluesselmenge bleiben;
    for (const Schluessel &k : vorher)
        if (!gefiltert.count(k))
            bleiben.insert(k);
    const Schluesselmenge schonDa = bleiben;
    for (const Zeile &z : zeilen) {
        Schluessel k{z.order, z.listing};
        if (gefiltert.count(k) || schonDa.count(k))
            continue;
        ++e.zaehler;
        bleiben.insert(k);
    }
    e.verkauf = static_cast<std::uint32_t>(bleiben.size());
    return e;
}

std::map<Schluessel, int> linienJeSchluessel(const std::vector<Zeile> &zeilen) {
    std::map<Schluessel, int> m;
    for (const Zeile &z : zeilen)
        ++m[{z.order, z.listing}];
    return m;
}

// 100,000 report lines; the history holds half as many lines besides those of the report.
struct Daten {
    std::string report;
    std::vector<Schluessel> storno, umsatz;
    Erwartet erwartet;
};

Daten erzeugen(long anzahl) {
    std::mt19937 rng(20080305);
    const std::vector<Zeile> zeilen = zeilenErzeugen(anzahl, 1, rng);
    Daten d;
    verteilen(linienJeSchluessel(zeilen), rng, d.storno, d.umsatz);
    frueher(d.umsatz, d.umsatz.size() + static_cast<std::size_t>(anzahl / 2), rng);
    Schluesselmenge gefiltert(d.storno.begin(), d.storno.end());
    gefiltert.insert(d.umsatz.begin(), d.umsatz.end());
    d.erwartet = erwarten(zeilen, {}, gefiltert);
    d.report = bericht(zeilen, rng);
    return d;
}

// Two reports of `anzahl` lines each: the second one's buyers begin among the first one's
// last fifth, and 5% of its lines repeat lines of the first one. The history has three times
// `anzahl` lines.
struct ZweiImporte {
    std::string erster, zweiter;
    std::vector<Schluessel> storno, umsatz;
    Erwartet erwartetErster, erwartetZweiter;
};

ZweiImporte zweiErzeugen(long anzahl) {
    std::mt19937 rng(20080410);
    const std::vector<Zeile> erste = zeilenErzeugen(anzahl, 1, rng);
    const long letzterKaeufer = std::stol(erste.back().order.substr(4, 7));
    std::vector<Zeile> zweite = zeilenErzeugen(anzahl, letzterKaeufer - letzterKaeufer / 5, rng);
    for (Zeile &z : zweite)
        if (rng() % 100 < 5)
            z = erste[rng() % erste.size()];
    std::map<Schluessel, int> alle = linienJeSchluessel(erste);
    for (const auto &[k, n] : linienJeSchluessel(zweite))
        alle[k] += n;
    ZweiImporte d;
    verteilen(alle, rng, d.storno, d.umsatz);
    frueher(d.umsatz, static_cast<std::size_t>(3 * anzahl), rng);
    Schluesselmenge gefiltert(d.storno.begin(), d.storno.end());
    gefiltert.insert(d.umsatz.begin(), d.umsatz.end());
    d.erwartetErster = erwarten(erste, {}, gefiltert);
    Schluesselmenge nachErstem;
    for (const Zeile &z : erste)
        nachErstem.insert({z.order, z.listing});
    d.erwartetZweiter = erwarten(zweite, nachErstem, gefiltert);
    d.erster = bericht(erste, rng);
    d.zweiter = bericht(zweite, rng);
    return d;
}

void fuellen(const char *tabelle, const std::vector<Schluessel> &keys) {
    db::useArea(tabelle, {}, db::inNewArea(db::Share::Exclusive));
    for (const auto &[order, listing] : keys) {
        db::appendBlank();
        db::fieldPut("transaktnr", order);
        db::fieldPut("angebotsnr", listing);
        db::fieldPut("email", "frueher@example.de");
        db::fieldPut("menge", 1);
    }
    db::closeArea();
}

void leeren(const char *tabelle) {
    db::useArea(tabelle, {}, db::inNewArea(db::Share::Exclusive));
    db::zap();
    db::closeArea();
}

// A data folder under `root` with the tables of the program, `storno` and `umsatz` filled.
void datenordner(const fs::path &root, const std::vector<Schluessel> &storno, const std::vector<Schluessel> &umsatz) {
    setenv("KOLLIWERK_DRIVE_C", root.c_str(), 1);
    db::dbeStandardSetup();
    kw::install::installDataFolder();
    rt::file::setDefaultFolder("c:\\kolliwerk\\");
    fuellen("storno", storno);
    fuellen("umsatz", umsatz);
    db::closeAll();
}

// One side in this process: prints its seconds, the import's count and the lines in `verkauf`.
// "plain" stages the report, "import" imports it into an empty `verkauf`, "second" on top of
// the `verkauf` that is there.
int eineSeite(const std::string &seite, const char *ordner) {
    setenv("KOLLIWERK_DRIVE_C", ordner, 1);
    db::dbeStandardSetup();
    rt::file::setDefaultFolder("c:\\kolliwerk\\");
    auto keine = [](const std::string &m) { std::fprintf(stderr, "%s\n", m.c_str()); };
    long zaehler = 0;
    double zeit = 0;
    if (seite == "plain") {
        auto t = Clock::now();
        kw::stapel::stagen("bericht.txt", keine);
        db::closeAll();
        zeit = seconds(t);
    } else {
        if (seite == "import")
            leeren("verkauf");
        auto t = Clock::now();
        const kw::stapel::Ergebnis e = kw::stapel::importieren("bericht.txt", true, keine);
        zeit = seconds(t);
        if (e.ausgang != kw::stapel::Ausgang::Importiert)
            return 1;
        zaehler = e.zaehler;
    }
    db::useArea(seite == "plain" ? "import" : "verkauf", {}, {});
    std::printf("%.6f %ld %u\n", zeit, zaehler, db::lastRec());
    db::closeAll();
    return 0;
}

struct Lauf {
    double zeit = -1;
    long zaehler = 0;
    std::uint32_t saetze = 0;
};

Lauf neuerProzess(const std::string &seite, const fs::path &ordner) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    Lauf l;
    if (n <= 0)
        return l;
    self[n] = 0;
    const std::string befehl = std::string(self) + " --side " + seite + " " + ordner.string();
    if (FILE *p = popen(befehl.c_str(), "r")) {
        if (std::fscanf(p, "%lf %ld %u", &l.zeit, &l.zaehler, &l.saetze) != 3)
            l.zeit = -1;
        if (pclose(p) != 0)
            l.zeit = -1;
    }
    return l;
}

bool richtig(const Lauf &l, const Erwartet &e, const char *was) {
    if (l.zaehler == e.zaehler && l.saetze == e.verkauf)
        return true;
    std::fprintf(stderr, "%s counted %ld lines and left %u in verkauf, expected %ld and %u\n", was, l.zaehler, l.saetze,
                 e.zaehler, e.verkauf);
    return false;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::string(argv[1]) == "--side")
        return eineSeite(argv[2], argv[3]);
    long lines = argc > 1 ? std::atol(argv[1]) : 100000;
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;

    char tmpl[] = "/tmp/kw-bench-import-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path root = tmpl, eins = root / "eins", zwei = root / "zwei";
    int fehler = 0;

    // The first case: one report into an empty `verkauf`, beside the plain pass.
    fs::create_directories(eins);
    const Daten d = erzeugen(lines);
    datenordner(eins, d.storno, d.umsatz);
    std::ofstream(eins / "kolliwerk" / "bericht.txt", std::ios::binary) << d.report;
    std::printf("report: %ld lines, %.1f MB; storno %zu, umsatz %zu records\n", lines, d.report.size() / 1e6,
                d.storno.size(), d.umsatz.size());
    std::vector<double> plain, voll;
    for (int r = 0; r < runs; ++r) {
        const Lauf p = neuerProzess("plain", eins);
        const Lauf v = neuerProzess("import", eins);
        if (p.zeit < 0 || v.zeit < 0) {
            std::fprintf(stderr, "a run failed\n");
            ++fehler;
            continue;
        }
        // The report's header line is staged with the others.
        if (p.saetze != static_cast<std::uint32_t>(lines + 1)) {
            std::fprintf(stderr, "plain pass staged %u lines, expected %ld\n", p.saetze, lines + 1);
            ++fehler;
        }
        fehler += !richtig(v, d.erwartet, "import");
        plain.push_back(p.zeit);
        voll.push_back(v.zeit);
    }

    // The second case: the first report imported here once, then the second one on top of
    // what it left, each run from the same start.
    fs::create_directories(zwei);
    const ZweiImporte z = zweiErzeugen(lines);
    datenordner(zwei, z.storno, z.umsatz);
    const fs::path daten = zwei / "kolliwerk";
    std::ofstream(daten / "bericht.txt", std::ios::binary) << z.erster;
    const Lauf erster = neuerProzess("import", zwei);
    fehler += !richtig(erster, z.erwartetErster, "first import");
    fs::copy_file(daten / "verkauf.dbf", daten / "verkauf.dbf.erster");
    std::ofstream(daten / "bericht.txt", std::ios::binary | std::ios::trunc) << z.zweiter;
    std::printf("second report: %ld lines over %u lines in verkauf and a history of %zu lines\n", lines,
                erster.saetze, z.umsatz.size());
    std::vector<double> zweiter;
    for (int r = 0; r < runs; ++r) {
        fs::copy_file(daten / "verkauf.dbf.erster", daten / "verkauf.dbf", fs::copy_options::overwrite_existing);
        const Lauf l = neuerProzess("second", zwei);
        if (l.zeit < 0) {
            std::fprintf(stderr, "a run failed\n");
            ++fehler;
            continue;
        }
        fehler += !richtig(l, z.erwartetZweiter, "second import");
        zweiter.push_back(l.zeit);
    }
    fs::remove_all(root);

    const double p = bench::median(plain), v = bench::median(voll), zw = bench::median(zweiter);
    std::printf("median of %d runs, sides alternating, each run a fresh process\n", runs);
    std::printf("plain pass (read report, append raw lines to import): %.3f s\n", p);
    std::printf("whole import (%ld lines counted, %u in verkauf):        %.3f s\n", d.erwartet.zaehler,
                d.erwartet.verkauf, v);
    std::printf("second import (%ld lines counted, %u in verkauf):       %.3f s\n", z.erwartetZweiter.zaehler,
                z.erwartetZweiter.verkauf, zw);
    const double ratio = p > 0 ? v / p : 0;
    bench::goalLine("bench_import", ratio, "<= 3 and under 2 s; the second import under 2 s",
                    fehler == 0 && ratio <= 3 && v < 2.0 && zw < 2.0);
    return fehler ? 1 : 0;
}
