// The statistics over a sales history of a million lines: the annual statistics and both
// article analyses, each beside a plain pass that reads umsatz.dbf (read() in 1 MB blocks) and
// parses the four fields the statistics use of every line (date, SKU, price, quantity). The
// sides alternate, run by run; the medians are compared.
// Every run's result tables are checked field by field, row by row, against a reference worked
// out here record by record from the table file, as the routines are written: the lines in the
// order of umsdatum.ntx (date text, then record number) for the annual statistics, in record
// order for the analyses, each value kept as its field stores it. A difference makes the
// benchmark say NOT met and exit with 1.
// Goals: each routine under 1 s and within 2x of the parsing pass (medians of at least 5 runs).
// Usage: bench_statistics [lines] [runs]
#include "installer/install.h"
#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/text/text.h"
#include "statistics/rechnung.h"

#include "support/result.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;
namespace db = rt::db;
namespace t = rt::text;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A million lines over the years 2005 to 2009 (most in the three evaluated years), CDs,
// games and a few third-group and odd SKUs, 40,000 titles sold with a long tail.
void erzeugen(long zeilen) {
    std::mt19937 rng(20080101);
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
    }
    db::closeArea();
}

// ---- a DBF file as it lies on the disk -------------------------------------------------------

struct Feld {
    std::string name; // lower case
    char typ = 'C';
    std::size_t offset = 0; // in the record, after the delete flag
    int breite = 0, dezimalen = 0;
};

struct Aufbau {
    std::size_t kopf = 0, satzlaenge = 0, saetze = 0;
    std::vector<Feld> felder;
    const Feld &feld(const std::string &name) const {
        for (const Feld &f : felder)
            if (f.name == name)
                return f;
        std::fprintf(stderr, "no field %s\n", name.c_str());
        std::exit(2);
    }
};

Aufbau aufbau(const std::string &kopf) {
    const auto *h = reinterpret_cast<const unsigned char *>(kopf.data());
    Aufbau a;
    a.saetze = h[4] | h[5] << 8 | h[6] << 16 | static_cast<std::size_t>(h[7]) << 24;
    a.kopf = h[8] | h[9] << 8;
    a.satzlaenge = h[10] | h[11] << 8;
    std::size_t offset = 1;
    for (std::size_t p = 32; p + 32 <= a.kopf && h[p] != 0x0d; p += 32) {
        Feld f;
        for (std::size_t i = 0; i < 11 && h[p + i]; ++i)
            f.name += static_cast<char>(std::tolower(h[p + i]));
        f.typ = static_cast<char>(h[p + 11]);
        f.breite = h[p + 16];
        f.dezimalen = h[p + 17];
        f.offset = offset;
        offset += static_cast<std::size_t>(f.breite);
        a.felder.push_back(f);
    }
    return a;
}

// The whole file.
std::string datei(const fs::path &p) {
    std::string out(fs::file_size(p), '\0');
    std::ifstream in(p, std::ios::binary);
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    return out;
}

struct Tabelle {
    std::string bytes;
    Aufbau a;
    explicit Tabelle(const fs::path &p) : bytes(datei(p)), a(aufbau(bytes)) {}
    std::string_view satz(std::size_t i) const { // i from 0, with the delete flag
        return std::string_view(bytes).substr(a.kopf + i * a.satzlaenge, a.satzlaenge);
    }
    std::string_view text(std::size_t i, const Feld &f) const {
        return satz(i).substr(f.offset, static_cast<std::size_t>(f.breite));
    }
};

// A number field's text as read: blanks around it, a number or nothing.
double zahl(std::string_view s) {
    const std::string t(s);
    return std::strtod(t.c_str(), nullptr);
}

// The plain numeric conversion of a SKU: blanks, a sign, digits, a point and digits at the
// start; 0 when it begins with none.
double skuWert(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    std::size_t ende = i;
    if (ende < s.size() && (s[ende] == '-' || s[ende] == '+'))
        ++ende;
    while (ende < s.size() && std::isdigit(static_cast<unsigned char>(s[ende])))
        ++ende;
    if (ende < s.size() && s[ende] == '.')
        for (++ende; ende < s.size() && std::isdigit(static_cast<unsigned char>(s[ende]));)
            ++ende;
    return zahl(s.substr(i, ende - i));
}

// ---- the reference ---------------------------------------------------------------------------

// A result row as its record holds it: every field's text, blank where nothing was put.
struct Zeile {
    std::string satz;
    explicit Zeile(const Aufbau &a) : satz(a.satzlaenge, ' ') {}
    std::string_view text(const Feld &f) const {
        return std::string_view(satz).substr(f.offset, static_cast<std::size_t>(f.breite));
    }
    void text(const Feld &f, std::string_view t) {
        const std::size_t n = std::min(t.size(), static_cast<std::size_t>(f.breite));
        satz.replace(f.offset, n, t.substr(0, n));
        satz.replace(f.offset + n, static_cast<std::size_t>(f.breite) - n, static_cast<std::size_t>(f.breite) - n, ' ');
    }
    // Puts a number and answers what the field reads back.
    double zahl(const Feld &f, double v) {
        text(f, t::str(v, f.breite, f.dezimalen));
        return wert(f);
    }
    double wert(const Feld &f) const { return t::val(text(f)); }
};

struct Referenz {
    std::vector<std::string> jahresst, spiele, cds; // record images in record order
};

std::vector<std::string> jahresstReferenz(const Tabelle &u, const Aufbau &ziel) {
    const Feld &datum = u.a.feld("datum"), &sku = u.a.feld("sku"), &preis = u.a.feld("preis"),
               &menge = u.a.feld("menge");
    // umsdatum.ntx: the date text as stored, among equal ones the record number.
    std::vector<std::uint32_t> folge(u.a.saetze);
    for (std::uint32_t i = 0; i < folge.size(); ++i)
        folge[i] = i;
    std::stable_sort(folge.begin(), folge.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return u.text(x, datum) < u.text(y, datum); });

    const char *const jahre[3] = {"08", "07", "06"};
    const char *const monat[12] = {"JAN", "FEB", "M\x8eR", "APR", "MAI", "JUN",
                                   "JUL", "AUG", "SEP", "OKT", "NOV", "DEZ"};
    struct Monate {
        std::array<double, 13> cdgesamt{}, cdmenge{}, spgesamt{}, spmenge{}, kogesamt{}, komenge{};
    };
    std::array<Monate, 3> s;
    for (const std::uint32_t r : folge) {
        const std::string_view d = u.text(r, datum);
        for (std::size_t j = 0; j < 3; ++j) {
            if (d.substr(6, 2) != jahre[j])
                continue;
            const int m = static_cast<int>(skuWert(d.substr(3, 2)));
            if (m < 1 || m > 12)
                continue;
            const std::string_view k = u.text(r, sku);
            const bool ni = k.size() >= 2 && (k[0] == 'N' || k[0] == 'n') && (k[1] == 'I' || k[1] == 'i');
            const double nummer = skuWert(k), p = zahl(u.text(r, preis)), q = zahl(u.text(r, menge));
            if (nummer < 50000 && !ni) {
                s[j].cdgesamt[m] += p;
                s[j].cdmenge[m] += q;
            } else if (nummer > 49999 && !ni) {
                s[j].spmenge[m] += q;
                s[j].spgesamt[m] += p;
            } else if (ni) {
                s[j].kogesamt[m] += p;
                s[j].komenge[m] += q;
            }
        }
    }

    auto teilen = [](double a, double b) { return b == 0 ? 0.0 : a / b; };
    const auto f = [&](const char *name) -> const Feld & { return ziel.feld(name); };
    const Feld &mon = f("mon"), &umsatz = f("umsatz"), &anzahl = f("anzahl"), &proz = f("proz"),
               &umsatzcd = f("umsatzcd"), &anzahlcd = f("anzahlcd"), &umsatzsp = f("umsatzsp"),
               &anzahlsp = f("anzahlsp"), &umsatzko = f("umsatzko"), &anzahlko = f("anzahlko");
    std::vector<Zeile> zeilen;
    for (std::size_t j = 0; j < 3; ++j) {
        const Monate &y = s[j];
        const std::size_t erste = zeilen.size();
        double gesamt[8] = {};
        for (int m = 1; m <= 12; ++m) {
            Zeile &z = zeilen.emplace_back(ziel);
            z.text(mon, monat[m - 1]);
            const double w[6] = {z.zahl(umsatzcd, y.cdgesamt[m] * 0.85 + y.cdmenge[m] * 0.45),
                                 z.zahl(anzahlcd, y.cdmenge[m]),
                                 z.zahl(umsatzsp, y.spgesamt[m] * 0.85 + y.spmenge[m] * 0.45),
                                 z.zahl(anzahlsp, y.spmenge[m]),
                                 z.zahl(umsatzko, y.kogesamt[m] * 0.85),
                                 z.zahl(anzahlko, y.komenge[m])};
            gesamt[0] += z.zahl(umsatz, w[0] + w[2] + w[4]);
            gesamt[1] += z.zahl(anzahl, w[1] + w[3] + w[5]);
            for (int i = 0; i < 6; ++i)
                gesamt[2 + i] += w[i];
        }
        for (std::size_t m = 0; m < 12; ++m) {
            Zeile &z = zeilen[erste + m];
            z.text(proz, t::str(teilen(z.wert(umsatz), gesamt[0]) * 100, 6, 2) + "%");
        }
        Zeile &total = zeilen.emplace_back(ziel);
        total.text(mon, "TOTAL");
        total.text(proz, std::to_string(2008 - static_cast<int>(j)));
        const Feld *const summen[8] = {&umsatz, &anzahl, &umsatzcd, &anzahlcd, &umsatzsp, &anzahlsp, &umsatzko, &anzahlko};
        for (int i = 0; i < 8; ++i)
            total.zahl(*summen[i], gesamt[i]);
        if (j < 2)
            zeilen.emplace_back(ziel);
    }
    std::vector<std::string> out;
    for (Zeile &z : zeilen) {
        if (z.wert(umsatz) != 0) {
            const Feld &schnittcd = f("schnittcd"), &schnittsp = f("schnittsp"), &cdertrag = f("cdertrag"),
                       &spertrag = f("spertrag");
            z.zahl(f("schnittvk"), teilen(z.wert(umsatz), z.wert(anzahl)));
            z.zahl(schnittcd, teilen(z.wert(umsatzcd), z.wert(anzahlcd)));
            z.zahl(schnittsp, teilen(z.wert(umsatzsp), z.wert(anzahlsp)));
            z.zahl(f("schnittko"), teilen(z.wert(umsatzko), z.wert(anzahlko)));
            z.zahl(cdertrag, z.wert(schnittcd) * z.wert(anzahlcd) - 3 * z.wert(anzahlcd));
            z.zahl(spertrag, z.wert(schnittsp) * z.wert(anzahlsp) - 7 * z.wert(anzahlsp));
            z.zahl(f("gesertrag"), z.wert(cdertrag) + z.wert(spertrag));
        }
        out.push_back(z.satz);
    }
    return out;
}

// Each line of the group in record order seeks its title's row (its title as stored) and
// appends or updates it; then every row gets the average of its prices above 0.
std::vector<std::string> analyseReferenz(const Tabelle &u, const Aufbau &ziel,
                                         const std::function<bool(std::string_view)> &gehoertDazu) {
    const Feld &sku = u.a.feld("sku"), &artikel = u.a.feld("artikel"), &preis = u.a.feld("preis"),
               &menge = u.a.feld("menge"), &datum = u.a.feld("datum");
    const Feld &zArtikel = ziel.feld("artikel"), &zMenge = ziel.feld("menge"), &zDatum = ziel.feld("datum"),
               &zSchnitt = ziel.feld("schnitt");
    std::array<const Feld *, 11> zPreis{}; // preis1 .. preis10
    for (int i = 1; i <= 10; ++i)
        zPreis[static_cast<std::size_t>(i)] = &ziel.feld("preis" + std::to_string(i));
    std::vector<Zeile> zeilen;
    std::unordered_map<std::string, std::size_t> zeileVon;
    for (std::size_t r = 0; r < u.a.saetze; ++r) {
        if (!gehoertDazu(u.text(r, sku)))
            continue;
        const std::string titel(u.text(r, artikel));
        const auto [it, neu] = zeileVon.try_emplace(titel, zeilen.size());
        if (neu) {
            Zeile &z = zeilen.emplace_back(ziel);
            z.text(zArtikel, titel);
            z.zahl(zMenge, zahl(u.text(r, menge)));
            z.text(zDatum, u.text(r, datum));
            z.zahl(*zPreis[1], zahl(u.text(r, preis)));
            continue;
        }
        Zeile &z = zeilen[it->second];
        for (std::size_t i = 10; i >= 2; --i)
            z.zahl(*zPreis[i], z.wert(*zPreis[i - 1]));
        z.zahl(*zPreis[1], zahl(u.text(r, preis)));
        z.text(zDatum, u.text(r, datum));
        z.zahl(zMenge, z.wert(zMenge) + zahl(u.text(r, menge)));
    }
    std::vector<std::string> out;
    for (Zeile &z : zeilen) {
        double anzahl = 0, summe = 0;
        for (std::size_t i = 1; i <= 10; ++i)
            if (const double p = z.wert(*zPreis[i]); p > 0) {
                anzahl += 1;
                summe += p;
            }
        z.zahl(zSchnitt, anzahl == 0 ? 0 : summe / anzahl);
        out.push_back(z.satz);
    }
    return out;
}

Referenz referenz(const fs::path &ordner) {
    const Tabelle u(ordner / "umsatz.dbf");
    const Tabelle jahresst(ordner / "jahresst.dbf"), analyse(ordner / "analyse.dbf");
    Referenz r;
    r.jahresst = jahresstReferenz(u, jahresst.a);
    r.spiele = analyseReferenz(u, analyse.a, [](std::string_view sku) { return sku[0] == '5'; });
    r.cds = analyseReferenz(u, analyse.a, [](std::string_view sku) { return sku[0] != '5' && sku[0] != 'N'; });
    return r;
}

int fehler = 0;

// Every field of every row of a result table against the reference.
void vergleichen(const fs::path &file, const std::vector<std::string> &soll, const char *was) {
    const Tabelle t(file);
    if (t.a.saetze != soll.size()) {
        ++fehler;
        std::fprintf(stderr, "WRONG RESULT: %s has %zu rows, not %zu\n", was, t.a.saetze, soll.size());
        return;
    }
    int gemeldet = 0;
    for (std::size_t i = 0; i < soll.size(); ++i) {
        const std::string_view ist = t.satz(i);
        if (ist == soll[i])
            continue;
        ++fehler;
        for (const Feld &f : t.a.felder) {
            const std::string_view a = ist.substr(f.offset, static_cast<std::size_t>(f.breite));
            const std::string_view b = std::string_view(soll[i]).substr(f.offset, static_cast<std::size_t>(f.breite));
            if (a != b && gemeldet++ < 10)
                std::fprintf(stderr, "WRONG RESULT: %s row %zu %s is \"%.*s\", not \"%.*s\"\n", was, i + 1,
                             f.name.c_str(), static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
                             b.data());
        }
        if (ist[0] != soll[i][0] && gemeldet++ < 10)
            std::fprintf(stderr, "WRONG RESULT: %s row %zu delete flag\n", was, i + 1);
    }
}

// ---- the yardstick ---------------------------------------------------------------------------

// What the parsing pass makes of the lines, so that none of its work can be left out.
struct Ertrag {
    std::int64_t cent = 0, menge = 0, sku = 0, monat = 0;
};

// Reads umsatz.dbf front to back in 1 MB blocks and parses, of every line, the month and year
// of its date, its SKU's first letters and number, its price and its quantity.
double lesenUndZerlegen(const fs::path &file, Ertrag &e) {
    auto t = Clock::now();
    const int fd = ::open(file.c_str(), O_RDONLY);
    unsigned char kopf[32];
    if (::pread(fd, kopf, 32, 0) != 32)
        std::exit(2);
    std::string felder(static_cast<std::size_t>(kopf[8] | kopf[9] << 8), '\0');
    if (::pread(fd, felder.data(), felder.size(), 0) != static_cast<ssize_t>(felder.size()))
        std::exit(2);
    const Aufbau a = aufbau(felder);
    const Feld &datum = a.feld("datum"), &sku = a.feld("sku"), &preis = a.feld("preis"), &menge = a.feld("menge");
    const std::size_t proBlock = (1 << 20) / a.satzlaenge;
    std::vector<char> puffer(proBlock * a.satzlaenge);
    ::lseek(fd, static_cast<off_t>(a.kopf), SEEK_SET);
    auto ziffern = [](const char *p, int n) {
        std::int64_t v = 0;
        for (int i = 0; i < n; ++i)
            if (p[i] >= '0' && p[i] <= '9')
                v = v * 10 + (p[i] - '0');
        return v;
    };
    for (std::size_t rest = a.saetze; rest > 0;) {
        const std::size_t n = std::min(rest, proBlock);
        std::size_t gelesen = 0;
        while (gelesen < n * a.satzlaenge) {
            const ssize_t k = ::read(fd, puffer.data() + gelesen, n * a.satzlaenge - gelesen);
            if (k <= 0)
                std::exit(2);
            gelesen += static_cast<std::size_t>(k);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const char *s = puffer.data() + i * a.satzlaenge;
            const char *d = s + datum.offset;
            e.monat += ziffern(d + 3, 2) * 100 + ziffern(d + 6, 2);
            const char *k = s + sku.offset;
            const bool ni = (k[0] | 0x20) == 'n' && (k[1] | 0x20) == 'i';
            e.sku += ni ? 1 : ziffern(k, sku.breite);
            e.cent += ziffern(s + preis.offset, preis.breite);
            e.menge += ziffern(s + menge.offset, menge.breite);
        }
        rest -= n;
    }
    ::close(fd);
    return seconds(t);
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
    const fs::path ordner = root / "kolliwerk";

    auto t = Clock::now();
    erzeugen(lines);
    const fs::path tabelle = ordner / "umsatz.dbf";
    std::printf("umsatz: %ld lines, %.0f MB, made in %.1f s\n", lines, fs::file_size(tabelle) / 1e6, seconds(t));
    // The history as a seller's lies on the disk: written back, not still on its way there
    // (which would slow down every write of the runs).
    if (const int fd = ::open(tabelle.c_str(), O_RDONLY); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    t = Clock::now();
    const Referenz soll = referenz(ordner);
    std::printf("reference worked out in %.1f s: %zu game and %zu CD titles\n", seconds(t), soll.spiele.size(),
                soll.cds.size());

    using kw::rechnung::Ausgang;
    struct Seite {
        const char *name;
        std::function<Ausgang()> routine;
        const char *tabelle;
        const std::vector<std::string> &soll;
        std::vector<double> zeiten{};
    };
    Seite seiten[] = {{"annual statistics", [] { return kw::rechnung::jahresstFuellen(2008); }, "jahresst.dbf",
                       soll.jahresst},
                      {"game analysis", kw::rechnung::analyseFuellen, "analyse.dbf", soll.spiele},
                      {"CD analysis", kw::rechnung::analyse2Fuellen, "analyse.dbf", soll.cds}};
    std::vector<double> zerlegen;
    Ertrag ertrag;
    for (int r = 0; r < runs; ++r)
        for (Seite &s : seiten) {
            zerlegen.push_back(lesenUndZerlegen(tabelle, ertrag));
            t = Clock::now();
            const Ausgang a = s.routine();
            s.zeiten.push_back(seconds(t));
            if (a != Ausgang::Gefuellt) {
                ++fehler;
                std::fprintf(stderr, "WRONG RESULT: %s: a table could not be opened\n", s.name);
            }
            vergleichen(ordner / s.tabelle, s.soll, s.name);
        }

    const double basis = bench::median(zerlegen);
    std::printf("median of %d runs, sides alternating\n", runs);
    std::printf("%-36s %8.3f s\n", "read and parse umsatz.dbf", basis);
    if (ertrag.menge == 1) // keeps the parsing
        std::printf(" ");
    double schlechteste = 0;
    bool unterEiner = true;
    for (const Seite &s : seiten) {
        const double m = bench::median(s.zeiten);
        std::printf("%-36s %8.3f s  %5.2fx the parsing pass\n", s.name, m, m / basis);
        schlechteste = std::max(schlechteste, m / basis);
        unterEiner = unterEiner && m < 1.0;
    }
    fs::remove_all(root);
    if (fehler)
        std::printf("%d result rows differ from the reference\n", fehler);
    if (runs < 5)
        std::printf("fewer than 5 runs: no goal is met on them\n");
    bench::goalLine("bench_statistics", schlechteste, "<= 2 of the parsing pass and each under 1 s",
                    fehler == 0 && runs >= 5 && unterEiner && schlechteste <= 2);
    return fehler ? 1 : 0;
}
