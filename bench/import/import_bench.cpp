// The order import on a large report: a generated report of 100,000 order lines (realistic
// columns, umlauts, amounts with a decimal comma, repeated order lines, buyers with several
// lines, keys already in `storno` and `umsatz`, a blank line amid the lines and one at the end)
// imported end to end into a data folder, beside a plain pass over the same report that reads
// it, appends the raw lines to `import` and commits them to the disk, as the import does with
// what it writes (`verkauf` and its index files); the plain pass sends its writes ahead as it
// goes and waits for the disk once at the end, the import syncs each of its work files when it
// puts it in place. Each run of either side is a fresh process, the sides take turns at going
// first, and the medians of the single runs are compared.
// Then a second import: a report of as many lines, without VAT, imported on top of the first
// one's `verkauf` (some of its order lines again, buyers of the first report among its buyers)
// over a sales history three times the report's size; `verkauf` is put back as the first
// import left it before each run.
// After every import `verkauf` is read from its file and compared, line by line and field by
// field, with what a model of the import written here expects from the generated lines (the
// conversion of every column, the merge with its sums of quantity and amounts, the filters,
// `anzahl`, `sendung`); so are the count the import gives and the entries of verkauf.ntx and
// verkauf2.ntx, walked in key order. The first difference is named, and the benchmark exits
// with 1.
// Goals: the whole import within 2x of the plain pass and under 2 seconds; the second import
// under 2 seconds; medians of at least 5 runs, every check passed.
// Usage: bench_import [lines] [runs]
#include "import/stapel.h"
#include "installer/install.h"
#include "platform/db/db.h"
#include "platform/db/index/ntx.h"
#include "platform/file/file.h"

#include "support/dbf.h"
#include "support/result.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;
namespace db = rt::db;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// ---- the generated reports ------------------------------------------------------------------

const char *const kVornamen[] = {"J\xDCRGEN", "Bj\xF6rn", "anna", "G\xFCnther", "Hans-Peter", "MAREIKE", "S\xF6ren", "Fran\xE7ois"};
const char *const kNachnamen[] = {"M\xDCLLER", "Schr\xF6" "der", "wei\xDF", "Kr\xE4mer", "Becker", "O'NEILL", "Stra\xDF" "burger"};
const char *const kStaedte[] = {"M\xFCnchen", "K\xD6LN", "d\xFCsseldorf", "Berlin", "Frankfurt am Main", "Gie\xDF" "en"};
const char *const kTitel[] = {"Die \xC4rzte - Gro\xDF" "e Freiheit (Remastered) Audio CD",
                              "Gr\xF6nemeyer - Mensch", "Super Mario Galaxy [Nintendo Wii]",
                              "Die drei ??? - Folge 125: Feuermond", "Bj\xF6rk - Homogenic",
                              "FIFA 08 (PC-DVD) deutsche Version"};

// An order line of a buyer, as the report may hold it once or several times.
struct Zeile {
    std::string order, listing, email, vorname, nachname;
    int menge;
};

// One line of the report: its 26 columns as the report holds them (Windows-1252), and the
// values behind the amounts and the date. A blank line has empty columns.
struct Berichtszeile {
    std::array<std::string, 26> spalte;
    long preis = 0, versand = 0, total = 0; // cents
    int menge = 0, tag = 0, monat = 0, jahr = 0, stunde = 0, minute = 0;
};

std::string betrag(long cents) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld,%02ld", cents / 100, cents % 100);
    return buf;
}

// The report's lines for the order lines: a blank line amid them and one at the end.
std::vector<Berichtszeile> berichtszeilen(const std::vector<Zeile> &zeilen, std::mt19937 &rng) {
    std::vector<Berichtszeile> out;
    out.reserve(zeilen.size() + 2);
    for (const Zeile &z : zeilen) {
        if (out.size() == zeilen.size() / 2)
            out.emplace_back();
        Berichtszeile b;
        b.preis = 299 + static_cast<long>(rng() % 4000);
        b.versand = rng() % 3 ? 300 : 350;
        b.menge = z.menge;
        b.total = b.preis * z.menge + b.versand;
        b.tag = 1 + static_cast<int>(rng() % 28);
        b.monat = 1 + static_cast<int>(rng() % 12);
        b.jahr = 2008;
        b.stunde = static_cast<int>(rng() % 24);
        b.minute = static_cast<int>(rng() % 60);
        char datum[32];
        std::snprintf(datum, sizeof datum, "%02d.%02d.%04d %02d:%02d:%02u", b.tag, b.monat, b.jahr, b.stunde,
                      b.minute, static_cast<unsigned>(rng() % 60));
        const std::string name = z.vorname + " " + z.nachname;
        b.spalte = {
            std::to_string(10000000000000ULL + rng() % 89999999999999ULL),
            z.order,
            std::to_string(20000000000000ULL + rng() % 79999999999999ULL),
            datum,
            datum,
            kTitel[rng() % 6],
            z.listing,
            "SKU-" + std::to_string(rng() % 20000),
            betrag(b.preis),
            betrag(b.versand),
            std::to_string(z.menge),
            betrag(b.total),
            "Standard",
            "0" + std::to_string(100000000 + rng() % 899999999),
            z.email,
            name,
            name,
            std::string(rng() % 2 ? "hauptstra\xDF" "e " : "AM M\xDCHLBACH ") + std::to_string(1 + rng() % 200),
            rng() % 5 ? "" : "c/o Fa. M\xFCller & S\xF6hne",
            kStaedte[rng() % 6],
            "",
            std::to_string(10000 + rng() % 89999),
            "Deutschland",
            rng() % 20 ? "" : "Bitte nicht knicken, danke sch\xF6n!",
            "DE",
            "",
        };
        out.push_back(std::move(b));
    }
    out.emplace_back();
    return out;
}

std::string berichtText(const std::vector<Berichtszeile> &zeilen) {
    std::string out = "order-id\torder-item-id\tpurchase-date\tpayments-date\tbuyer-email\tbuyer-name"
                      "\tbuyer-phone-number\tsku\tproduct-name\tquantity-purchased\tcurrency\titem-price"
                      "\titem-tax\tshipping-price\tshipping-tax\tship-service-level\trecipient-name"
                      "\tship-address-1\tship-address-2\tship-address-3\tship-city\tship-state"
                      "\tship-postal-code\tship-country\tship-phone-number\tdelivery-start-date\r\n";
    out.reserve(zeilen.size() * 360);
    for (const Berichtszeile &b : zeilen) {
        if (b.spalte[1].empty()) { // a blank line
            out += "\r\n";
            continue;
        }
        for (std::size_t i = 0; i < b.spalte.size(); ++i) {
            if (i)
                out += '\t';
            out += b.spalte[i];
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

// Of the order lines, 1% go into `storno` and 5% into `umsatz`.
void verteilen(const std::set<Schluessel> &schluessel, std::mt19937 &rng, std::vector<Schluessel> &storno,
               std::vector<Schluessel> &umsatz) {
    for (const Schluessel &k : schluessel) {
        unsigned r = rng() % 100;
        if (r < 1)
            storno.push_back(k);
        else if (r < 6)
            umsatz.push_back(k);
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

void schluesselDazu(std::set<Schluessel> &menge, const std::vector<Zeile> &zeilen) {
    for (const Zeile &z : zeilen)
        menge.insert({z.order, z.listing});
}

// ---- the model of the import ----------------------------------------------------------------
// Written from the description of the import, on the generated values: it shares no code with
// the import and reads the tables from their files.

// Windows-1252 to code page 850, for the characters the generated texts hold.
std::string oem(std::string_view s) {
    std::string out(s);
    for (char &c : out) {
        switch (static_cast<unsigned char>(c)) {
        case 0xC4: c = '\x8E'; break; // Ä
        case 0xD6: c = '\x99'; break; // Ö
        case 0xDC: c = '\x9A'; break; // Ü
        case 0xDF: c = '\xE1'; break; // ß
        case 0xE4: c = '\x84'; break; // ä
        case 0xE7: c = '\x87'; break; // ç
        case 0xE9: c = '\x82'; break; // é
        case 0xF6: c = '\x94'; break; // ö
        case 0xFC: c = '\x81'; break; // ü
        default:
            if (static_cast<unsigned char>(c) >= 0x80) {
                std::fprintf(stderr, "the model knows no code page 850 character for byte 0x%02X\n",
                             static_cast<unsigned char>(c));
                std::exit(2);
            }
        }
    }
    return out;
}

// The case pairs of code page 850 that the generated texts need.
constexpr std::pair<char, char> kPaare[] = {{'\x8E', '\x84'}, {'\x99', '\x94'}, {'\x9A', '\x81'},
                                            {'\x80', '\x87'}, {'\x90', '\x82'}};
char klein(char c) {
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    for (auto [gross, klein] : kPaare)
        if (c == gross)
            return klein;
    return c;
}
char gross(char c) {
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 'a' + 'A');
    for (auto [gross, klein] : kPaare)
        if (c == klein)
            return gross;
    return c;
}
// Lower case but for the first character and each one after a blank or a hyphen.
std::string gross(std::string_view s) {
    std::string out;
    char davor = ' ';
    for (char c : s) {
        const char k = klein(c);
        out += davor == ' ' || davor == '-' ? gross(k) : k;
        davor = k;
    }
    return out;
}

// A `verkauf` line as the model expects it; amounts in cents.
struct Soll {
    std::string transaktnr, datum, zeit, artikel, sku;
    long long preis = 0, versand = 0, menge = 0, total = 0;
    std::string email, name, empfaenger, adresse1, adresse2, stadt, plz, land, kommentar;
    bool steuer = false;
    std::string angebotsnr;
    long long anzahl = 1;
    std::string sendung;
    long berichtZeilen = 0; // the report lines merged into it; none for a line from before
};

// The column map.
Soll sollZeile(const Berichtszeile &b, bool steuer) {
    const auto &s = b.spalte;
    Soll z;
    char buf[16];
    z.transaktnr = s[1];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%02d", b.tag, b.monat, b.jahr % 100);
    z.datum = buf;
    std::snprintf(buf, sizeof buf, "%02d:%02d", b.stunde, b.minute);
    z.zeit = buf;
    z.artikel = oem(s[5]);
    z.angebotsnr = s[6];
    z.sku = s[7];
    z.preis = b.preis;
    z.versand = b.versand;
    z.menge = b.menge;
    z.total = b.total;
    z.email = s[14];
    z.name = gross(oem(s[15]));
    z.empfaenger = gross(oem(s[16]));
    z.adresse1 = gross(oem(s[17]));
    z.adresse2 = gross(oem(s[18]));
    z.stadt = gross(oem(s[19]));
    z.plz = s[21];
    z.land = oem(s[22]);
    z.kommentar = oem(s[23]);
    z.steuer = steuer;
    return z;
}

const char *const kFelder[] = {"transaktnr", "datum",    "zeit",     "artikel",  "sku",       "preis",
                               "versand",    "menge",    "total",    "email",    "name",      "empfaenger",
                               "adresse1",   "adresse2", "stadt",    "plz",      "land",      "kommentar",
                               "steuer",     "angebotsnr", "anzahl", "sendung"};

// The bytes a field of `verkauf` holds for the line.
std::string gespeichert(const Soll &z, const std::string &feld, const bench::DbfField &f) {
    const std::map<std::string, const std::string *> texte = {
        {"transaktnr", &z.transaktnr}, {"datum", &z.datum},       {"zeit", &z.zeit},
        {"artikel", &z.artikel},       {"sku", &z.sku},           {"email", &z.email},
        {"name", &z.name},             {"empfaenger", &z.empfaenger}, {"adresse1", &z.adresse1},
        {"adresse2", &z.adresse2},     {"stadt", &z.stadt},       {"plz", &z.plz},
        {"land", &z.land},             {"kommentar", &z.kommentar}, {"angebotsnr", &z.angebotsnr},
        {"sendung", &z.sendung}};
    if (auto t = texte.find(feld); t != texte.end())
        return bench::storedText(*t->second, f.width);
    const std::map<std::string, long long> zahlen = {
        {"preis", z.preis},         {"versand", z.versand}, {"menge", z.menge * 100},
        {"total", z.total},         {"anzahl", z.anzahl * 100}};
    if (auto n = zahlen.find(feld); n != zahlen.end())
        return bench::storedNumber(n->second, f.width, f.decimals);
    return z.steuer ? "T" : "F";
}

// The widths of the installed `verkauf` that the model needs: the order line key's and the
// address's (lines are compared by their stored texts).
struct Breiten {
    int transaktnr = 0, angebotsnr = 0, email = 0;
};

Breiten breitenVon(const fs::path &verkauf) {
    const bench::DbfFile f(verkauf);
    auto breite = [&](const char *name) { return f.fields().at(static_cast<std::size_t>(f.field(name))).width; };
    return {breite("transaktnr"), breite("angebotsnr"), breite("email")};
}

std::string schluessel(const std::string &order, const std::string &listing, const Breiten &b) {
    return bench::storedText(order, b.transaktnr) + bench::storedText(listing, b.angebotsnr);
}

std::unordered_set<std::string> gefiltert(const std::vector<Schluessel> &storno, const std::vector<Schluessel> &umsatz,
                                          const Breiten &b) {
    std::unordered_set<std::string> s;
    for (const auto *liste : {&storno, &umsatz})
        for (const auto &[order, listing] : *liste)
            s.insert(schluessel(order, listing, b));
    return s;
}

// What an import leaves: `verkauf` in record order and the count it gives.
struct Modell {
    std::vector<Soll> zeilen;
    long zaehler = 0;
};

// The import of `bericht` over the lines `vorher` that `verkauf` holds. A line without an order
// number is none; a line of an order line that `verkauf` holds already is that line again and
// goes nowhere. The first line of an order line stays, carrying the sums of the quantities and
// amounts of all of them. Lines of order lines in `storno` or `umsatz` go. The count: the
// report lines merged into the lines that stay. Then, in record order, a line whose `anzahl` is
// still 1 counts itself and the later lines of its address and, when that is more than one,
// gives them all the count; and the addresses are numbered in their order, "0001" on, the last
// four digits past 9999.
Modell importModell(const std::vector<Soll> &vorher, const std::vector<Berichtszeile> &bericht, bool steuer,
                    const std::unordered_set<std::string> &weg, const Breiten &b) {
    auto key = [&](const Soll &z) { return schluessel(z.transaktnr, z.angebotsnr, b); };
    std::vector<Soll> zeilen = vorher;
    std::unordered_set<std::string> bisher;
    for (Soll &z : zeilen) {
        z.berichtZeilen = 0;
        bisher.insert(key(z));
    }
    std::unordered_map<std::string, std::size_t> neu;
    for (const Berichtszeile &r : bericht) {
        if (r.spalte[1].find_first_not_of(' ') == std::string::npos)
            continue;
        Soll z = sollZeile(r, steuer);
        const std::string k = key(z);
        if (bisher.count(k))
            continue;
        const auto [platz, erste] = neu.emplace(k, zeilen.size());
        if (erste) {
            z.berichtZeilen = 1;
            zeilen.push_back(std::move(z));
            continue;
        }
        Soll &bleibt = zeilen[platz->second];
        bleibt.menge += z.menge;
        bleibt.preis += z.preis;
        bleibt.versand += z.versand;
        bleibt.total += z.total;
        ++bleibt.berichtZeilen;
    }

    Modell m;
    for (Soll &z : zeilen)
        if (!weg.count(key(z))) {
            m.zaehler += z.berichtZeilen;
            m.zeilen.push_back(std::move(z));
        }

    std::map<std::string, std::vector<std::size_t>> jeAdresse; // in the order of the addresses
    for (std::size_t i = 0; i < m.zeilen.size(); ++i)
        jeAdresse[bench::storedText(m.zeilen[i].email, b.email)].push_back(i);
    long nummer = 0;
    for (const auto &[adresse, linien] : jeAdresse) {
        for (std::size_t j = 0; j < linien.size(); ++j) {
            const long long zahl = static_cast<long long>(linien.size() - j);
            if (m.zeilen[linien[j]].anzahl != 1 || zahl < 2)
                continue;
            for (std::size_t k = j; k < linien.size(); ++k)
                m.zeilen[linien[k]].anzahl = zahl;
        }
        char sendung[8];
        std::snprintf(sendung, sizeof sendung, "%04ld", ++nummer % 10000);
        for (std::size_t i : linien)
            m.zeilen[i].sendung = sendung;
    }
    return m;
}

// Whether the index file holds one entry for every line, in the order of the keys and in
// record order among equal keys, under its key expression; names the first entry that differs.
bool indexStimmt(const char *was, const fs::path &datei, const char *ausdruck, const std::vector<std::string> &keys) {
    std::vector<std::uint32_t> folge(keys.size());
    std::iota(folge.begin(), folge.end(), 1u);
    std::stable_sort(folge.begin(), folge.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return keys[a - 1] < keys[b - 1]; });
    const std::string name = datei.filename().string();
    try {
        auto index = db::NtxIndex::open(datei, true);
        if (index->keyDef().expression != ausdruck) {
            std::fprintf(stderr, "%s: %s has the key \"%s\", expected \"%s\"\n", was, name.c_str(),
                         index->keyDef().expression.c_str(), ausdruck);
            return false;
        }
        if (const auto n = index->recordCount(); n && *n != keys.size()) {
            std::fprintf(stderr, "%s: %s is for %u lines, verkauf holds %zu\n", was, name.c_str(), *n, keys.size());
            return false;
        }
        db::NtxCursor c(*index);
        std::size_t k = 0;
        for (bool ok = c.first(); ok; ok = c.next(), ++k) {
            if (k == folge.size()) {
                std::fprintf(stderr, "%s: %s has more entries than the %zu lines\n", was, name.c_str(), keys.size());
                return false;
            }
            if (c.recno() != folge[k] || c.key() != keys[folge[k] - 1]) {
                std::fprintf(stderr, "%s: entry %zu of %s is line %u \"%s\", expected line %u \"%s\"\n", was, k + 1,
                             name.c_str(), c.recno(), bench::shown(c.key()).c_str(), folge[k],
                             bench::shown(keys[folge[k] - 1]).c_str());
                return false;
            }
        }
        if (k != folge.size()) {
            std::fprintf(stderr, "%s: %s has %zu entries for %zu lines\n", was, name.c_str(), k, folge.size());
            return false;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s: %s\n", was, name.c_str(), e.what());
        return false;
    }
    return true;
}

// Whether `verkauf` in the data folder (read from its file), verkauf.ntx and verkauf2.ntx and
// the count are what the model expects; names the first difference.
bool stimmt(const char *was, const fs::path &daten, const Modell &m, long zaehler) {
    std::vector<std::string> emails, skus;
    try {
        const bench::DbfFile verkauf(daten / "verkauf.dbf");
        std::vector<int> felder;
        for (const char *name : kFelder) {
            felder.push_back(verkauf.field(name));
            if (felder.back() < 0) {
                std::fprintf(stderr, "%s: verkauf has no field %s\n", was, name);
                return false;
            }
        }
        const std::size_t n = std::min<std::size_t>(verkauf.count(), m.zeilen.size());
        for (std::uint32_t r = 1; r <= n; ++r) {
            const Soll &z = m.zeilen[r - 1];
            if (verkauf.deleted(r)) {
                std::fprintf(stderr, "%s: verkauf line %u (order line %s %s) is marked deleted\n", was, r,
                             z.transaktnr.c_str(), z.angebotsnr.c_str());
                return false;
            }
            for (std::size_t i = 0; i < felder.size(); ++i) {
                const bench::DbfField &f = verkauf.fields()[static_cast<std::size_t>(felder[i])];
                const std::string soll = gespeichert(z, kFelder[i], f);
                const std::string_view ist = verkauf.value(r, felder[i]);
                if (ist != soll) {
                    std::fprintf(stderr, "%s: verkauf line %u (order line %s %s), field %s: \"%s\", expected \"%s\"\n",
                                 was, r, z.transaktnr.c_str(), z.angebotsnr.c_str(), kFelder[i],
                                 bench::shown(ist).c_str(), bench::shown(soll).c_str());
                    return false;
                }
            }
            emails.emplace_back(verkauf.value(r, verkauf.field("email")));
            skus.emplace_back(verkauf.value(r, verkauf.field("sku")));
        }
        if (verkauf.count() != m.zeilen.size()) {
            std::fprintf(stderr, "%s: verkauf holds %u lines, expected %zu\n", was, verkauf.count(), m.zeilen.size());
            return false;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", was, e.what());
        return false;
    }
    if (zaehler != m.zaehler) {
        std::fprintf(stderr, "%s: counted %ld lines, expected %ld\n", was, zaehler, m.zaehler);
        return false;
    }
    return indexStimmt(was, daten / "verkauf.ntx", "email", emails) &&
           indexStimmt(was, daten / "verkauf2.ntx", "sku", skus);
}

// ---- the data folders and the runs ------------------------------------------------------------

// One report into an empty `verkauf`; the history holds half as many lines besides those of
// the report.
struct Daten {
    std::vector<Berichtszeile> bericht;
    std::vector<Schluessel> storno, umsatz;
};

Daten erzeugen(long anzahl) {
    std::mt19937 rng(20080305);
    const std::vector<Zeile> zeilen = zeilenErzeugen(anzahl, 1, rng);
    Daten d;
    std::set<Schluessel> alle;
    schluesselDazu(alle, zeilen);
    verteilen(alle, rng, d.storno, d.umsatz);
    frueher(d.umsatz, d.umsatz.size() + static_cast<std::size_t>(anzahl / 2), rng);
    d.bericht = berichtszeilen(zeilen, rng);
    return d;
}

// Two reports of `anzahl` lines each: the second one's buyers begin among the first one's
// last fifth, and 5% of its lines repeat lines of the first one. The history has three times
// `anzahl` lines.
struct ZweiImporte {
    std::vector<Berichtszeile> erster, zweiter;
    std::vector<Schluessel> storno, umsatz;
};

ZweiImporte zweiErzeugen(long anzahl) {
    std::mt19937 rng(20080410);
    const std::vector<Zeile> erste = zeilenErzeugen(anzahl, 1, rng);
    const long letzterKaeufer = std::stol(erste.back().order.substr(4, 7));
    std::vector<Zeile> zweite = zeilenErzeugen(anzahl, letzterKaeufer - letzterKaeufer / 5, rng);
    for (Zeile &z : zweite)
        if (rng() % 100 < 5)
            z = erste[rng() % erste.size()];
    std::set<Schluessel> alle;
    schluesselDazu(alle, erste);
    schluesselDazu(alle, zweite);
    ZweiImporte d;
    verteilen(alle, rng, d.storno, d.umsatz);
    frueher(d.umsatz, static_cast<std::size_t>(3 * anzahl), rng);
    d.erster = berichtszeilen(erste, rng);
    d.zweiter = berichtszeilen(zweite, rng);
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
// "plain" stages the report and commits `import`; "import" imports it into an empty `verkauf`
// (with VAT), "second" on top of the `verkauf` that is there (without).
int eineSeite(const std::string &seite, const char *ordner) {
    setenv("KOLLIWERK_DRIVE_C", ordner, 1);
    db::dbeStandardSetup();
    rt::file::setDefaultFolder("c:\\kolliwerk\\");
    auto keine = [](const std::string &m) { std::fprintf(stderr, "%s\n", m.c_str()); };
    long zaehler = 0;
    double zeit = 0;
    if (seite == "plain") {
        // The writes sent on their way to the disk as they pile up (from the first line on, once
        // the staging has the table open), one commit at the end.
        bool frueh = false;
        auto t = Clock::now();
        kw::stapel::stagen("bericht.txt", keine, [&](const std::array<std::string_view, 26> &) {
            if (!frueh) {
                db::selectArea("import");
                db::writeBackEarly();
                frueh = true;
            }
        });
        db::selectArea("import");
        db::commit();
        db::closeAll();
        zeit = seconds(t);
    } else {
        if (seite == "import")
            leeren("verkauf");
        auto t = Clock::now();
        const kw::stapel::Ergebnis e = kw::stapel::importieren("bericht.txt", seite == "import", keine);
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
    if (l.zeit < 0)
        std::fprintf(stderr, "a run of the side \"%s\" failed\n", seite.c_str());
    return l;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::string(argv[1]) == "--side")
        return eineSeite(argv[2], argv[3]);
    long lines = argc > 1 ? std::atol(argv[1]) : 100000;
    int runs = argc > 2 ? std::atoi(argv[2]) : bench::kMinRuns;

    char tmpl[] = "/tmp/kw-bench-import-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path root = tmpl, eins = root / "eins", zwei = root / "zwei";
    int fehler = 0;

    // The first case: one report into an empty `verkauf`, beside the plain pass.
    fs::create_directories(eins);
    const Daten d = erzeugen(lines);
    datenordner(eins, d.storno, d.umsatz);
    const fs::path datenEins = eins / "kolliwerk";
    const Breiten breiten = breitenVon(datenEins / "verkauf.dbf");
    const Modell modell = importModell({}, d.bericht, true, gefiltert(d.storno, d.umsatz, breiten), breiten);
    const std::string report = berichtText(d.bericht);
    std::ofstream(datenEins / "bericht.txt", std::ios::binary) << report;
    // Every line of the report is staged, the header and the blank ones too.
    const std::uint32_t berichtsZeilen = static_cast<std::uint32_t>(d.bericht.size() + 1);
    std::printf("report: %ld order lines, %.1f MB; storno %zu, umsatz %zu records\n", lines, report.size() / 1e6,
                d.storno.size(), d.umsatz.size());
    std::vector<double> plain, voll;
    for (int r = 0; r < runs; ++r) {
        Lauf p, v;
        // Turns: the plain pass first in even runs, the import first in odd ones.
        if (r % 2 == 0) {
            p = neuerProzess("plain", eins);
            v = neuerProzess("import", eins);
        } else {
            v = neuerProzess("import", eins);
            p = neuerProzess("plain", eins);
        }
        if (p.zeit < 0 || v.zeit < 0) {
            ++fehler;
            continue;
        }
        if (p.saetze != berichtsZeilen) {
            std::fprintf(stderr, "plain pass staged %u lines, expected %u\n", p.saetze, berichtsZeilen);
            ++fehler;
        }
        // The last import of the run is in the folder now; in odd runs the plain pass came after
        // it, which leaves `verkauf` alone.
        fehler += !stimmt("import", datenEins, modell, v.zaehler);
        plain.push_back(p.zeit);
        voll.push_back(v.zeit);
    }

    // The second case: the first report imported here once, then the second one on top of
    // what it left, each run from the same start.
    fs::create_directories(zwei);
    const ZweiImporte z = zweiErzeugen(lines);
    datenordner(zwei, z.storno, z.umsatz);
    const fs::path daten = zwei / "kolliwerk";
    const std::unordered_set<std::string> weg = gefiltert(z.storno, z.umsatz, breiten);
    const Modell modellErster = importModell({}, z.erster, true, weg, breiten);
    const Modell modellZweiter = importModell(modellErster.zeilen, z.zweiter, false, weg, breiten);
    std::ofstream(daten / "bericht.txt", std::ios::binary) << berichtText(z.erster);
    const Lauf erster = neuerProzess("import", zwei);
    fehler += erster.zeit < 0 || !stimmt("first import", daten, modellErster, erster.zaehler);
    fs::copy_file(daten / "verkauf.dbf", daten / "verkauf.dbf.erster");
    std::ofstream(daten / "bericht.txt", std::ios::binary | std::ios::trunc) << berichtText(z.zweiter);
    std::printf("second report: %ld order lines over %u lines in verkauf and a history of %zu lines\n", lines,
                erster.saetze, z.umsatz.size());
    std::vector<double> zweiter;
    for (int r = 0; r < runs; ++r) {
        fs::copy_file(daten / "verkauf.dbf.erster", daten / "verkauf.dbf", fs::copy_options::overwrite_existing);
        const Lauf l = neuerProzess("second", zwei);
        if (l.zeit < 0) {
            ++fehler;
            continue;
        }
        fehler += !stimmt("second import", daten, modellZweiter, l.zaehler);
        zweiter.push_back(l.zeit);
    }
    fs::remove_all(root);

    const double p = bench::median(plain), v = bench::median(voll), zw = bench::median(zweiter);
    std::printf("median of %d runs, sides taking turns, each run a fresh process\n", runs);
    std::printf("plain pass (read report, append raw lines to import, commit): %.3f s\n", p);
    std::printf("whole import (%ld lines counted, %zu in verkauf):         %.3f s\n", modell.zaehler,
                modell.zeilen.size(), v);
    std::printf("second import (%ld lines counted, %zu in verkauf):        %.3f s\n", modellZweiter.zaehler,
                modellZweiter.zeilen.size(), zw);
    auto einzeln = [](const char *was, const std::vector<double> &zeiten) {
        std::printf("%s run by run:", was);
        for (double z : zeiten)
            std::printf(" %.3f", z);
        std::printf(" s\n");
    };
    einzeln("plain pass", plain);
    einzeln("whole import", voll);
    einzeln("second import", zweiter);
    std::printf("every verkauf line, field, count and index entry %s\n",
                fehler ? "checked: DIFFERENCES (see above)" : "as the model expects");
    const double ratio = p > 0 ? v / p : 0;
    bench::goalLine("bench_import", ratio, "<= 2 and under 2 s; the second import under 2 s",
                    fehler == 0 && ratio <= 2 && v < 2.0 && zw < 2.0, runs);
    return fehler ? 1 : 0;
}
