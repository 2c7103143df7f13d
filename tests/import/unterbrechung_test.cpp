// The import, the first import and the undo interrupted at every operation on the disk: each
// run has a counted fault of the I/O seam (a failure with EIO or ENOSPC, a disk that fills up,
// the process ended) at operation N = 1, 2, ... in a child process. After each, `verkauf`,
// `umsatz` and `storno` are each as before the task or as after it, byte for byte (the date and
// the change count of the header left out) and read so by python3-dbf; what a reported failure
// says the tables hold is true; every index file opened with its table gives the order built on
// the table (one that missed a change is rebuilt, with its line in the error log); an import
// that went through left the index files of one run without a fault (walked by the engine and
// listed by Perl's XBase::Index); and the task run once more without a fault ends with exactly
// the tables (and the import's index walks) of one run without a fault. Links no Qt: the child
// is a fork of this program.
#include "import/bericht_fixture.h"
#include "import/datenordner.h"
#include "import/stapel.h"

#include "platform/db/db.h"
#include "platform/db/index/ntx.h"
#include "platform/db/index/perl_listing.h"
#include "platform/io/io.h"
#include "platform/text/text.h"
#include "support/child/fork_fault_walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace db = rt::db;
namespace io = rt::io;
namespace fs = std::filesystem;
namespace t = rt::text;
using kwtest::Bestellung;
using kwtest::Satz;

using Dateien = std::map<std::string, std::string>; // file name -> bytes

// The three tables a task may change, and the index files the import leaves on `verkauf`.
const char *const kTabellen[] = {"verkauf.dbf", "umsatz.dbf", "storno.dbf"};
const char *const kIndexe[] = {"verkauf.ntx", "verkauf2.ntx"};

// An error the task leaves to the program's standard handling (which tells it and ends the
// program) comes out of the batch: told with this before its text.
const std::string kStandard = "standard handling: ";
// A run whose report could not be opened: told by the close message, the run goes on over the
// lines there are.
const std::string kOhneBericht = "report not opened";

// A table's bytes without the date of its last change (header bytes 1 to 3), which a run on
// another day would write otherwise, and without the engine's count of its changes (bytes 16 to
// 19), which counts the changes of a stopped run and of the run after it.
std::string ohneDatum(std::string bytes) {
    if (bytes.size() >= 20) {
        bytes.replace(1, 3, 3, '\0');
        bytes.replace(16, 4, 4, '\0');
    }
    return bytes;
}

// Every record of each table below `root`/<state>/, as python3-dbf reads it: one line
// "<state>\t<table>\t<records>" per table, records as "<flag>|<field>|..." joined by \x1e.
const char *kLeser = R"PY(
import os, sys, dbf
root = sys.argv[1]
for state in sorted(os.listdir(root)):
    for name in sorted(os.listdir(os.path.join(root, state))):
        if not name.endswith('.dbf'):
            continue
        try:
            t = dbf.Table(os.path.join(root, state, name))
            t.open(dbf.READ_ONLY)
            rows = []
            for r in t:
                rows.append('|'.join(['*' if dbf.is_deleted(r) else ' '] + [str(v).rstrip() for v in r]))
            t.close()
            print(state + '\t' + name + '\t' + '\x1e'.join(rows))
        except Exception as e:
            print(state + '\t' + name + '\tERROR ' + repr(e))
)PY";

std::string ausfuehren(const std::string &befehl) {
    std::string out;
    FILE *p = ::popen(befehl.c_str(), "r");
    if (!p)
        return "popen failed";
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << befehl << "\n" << out;
    return out;
}

// A kind of fault, walked over every operation: counted over the writes (the reads of a scan
// run on a thread of their own), or over every operation, so that reads fail too.
struct Art {
    const char *name;
    io::FaultPlan plan;
};
void PrintTo(const Art &art, std::ostream *os) { *os << art.name; }
const Art kEio{"FailEio", {.fault = io::Fault::Fail, .error = EIO, .writesOnly = true}};
const Art kEnospc{"FailEnospc", {.fault = io::Fault::Fail, .error = ENOSPC, .writesOnly = true}};
const Art kVoll{"DiskFull", {.fault = io::Fault::DiskFull, .writesOnly = true}};
const Art kEnde{"End", {.fault = io::Fault::End, .writesOnly = true}};
const Art kEioLesen{"FailEioReadsToo", {.fault = io::Fault::Fail, .error = EIO}};

class Unterbrechung : public kwtest::Datenordner {
protected:
    void SetUp() override {
        // In memory where there is a tmpfs: the syncs of every run would make the walks long,
        // and what a run does on the disk is what the seam counts, wherever the files are.
        std::error_code fehler;
        if (fs::is_directory("/dev/shm", fehler))
            ort = "/dev/shm";
        Datenordner::SetUp();
        zustaende = root / "zustaende";
        fs::create_directories(zustaende);
    }

    // The regular files of the data folder.
    Dateien dateien() const {
        Dateien alle;
        for (const auto &e : fs::directory_iterator(daten))
            if (e.is_regular_file())
                alle[e.path().filename().string()] = bytes(e.path().filename().string());
        return alle;
    }
    // The data folder as it was: every file of `start` written back, every other one removed
    // (work files and backups a run left).
    void zurueck(const Dateien &start) const {
        for (const auto &e : fs::directory_iterator(daten))
            if (e.is_regular_file() && !start.count(e.path().filename().string()))
                fs::remove(e.path());
        for (const auto &[name, inhalt] : start)
            if (bytes(name) != inhalt)
                std::ofstream(pfad(name), std::ios::binary | std::ios::trunc) << inhalt;
    }

    // The walk of an index file: "recno key" per entry in key order.
    std::vector<std::string> indexWalk(const std::string &ntx) {
        std::vector<std::string> out;
        try {
            auto index = db::NtxIndex::open(pfad(ntx), true);
            db::NtxCursor c(*index);
            for (bool ok = c.first(); ok; ok = c.next())
                out.push_back(std::to_string(c.recno()) + " " + c.key());
        } catch (const rt::RuntimeError &e) {
            out.push_back(std::string("ERROR ") + e.what());
        }
        return out;
    }

    // Each index file of the tasks opened with its table as the program opens it: the order it
    // gives is the one the engine builds on the table as it stands; a file that missed a change
    // of its table is rebuilt then, with a line in the error log, and one that agreed with it
    // stays as it is. Answers the files rebuilt.
    std::set<std::string> indexeOeffnen() {
        struct Index {
            const char *tabelle, *alias, *ntx;
        };
        const Index indexe[] = {{"verkauf.dbf", "verkauf", "verkauf.ntx"},
                                {"verkauf.dbf", "verkauf", "verkauf2.ntx"},
                                {"umsatz.dbf", "umsatz", "transaktnr.ntx"}};
        std::set<std::string> umgebaut;
        for (const Index &ix : indexe) {
            const std::string vorher = bytes(ix.ntx), logVorher = bytes("error.log");
            db::OpenOptions mit = db::inNewArea(db::Share::Exclusive);
            mit.indexes = {ix.ntx};
            if (!db::useArea(ix.tabelle, ix.alias, mit)) {
                ADD_FAILURE() << ix.ntx << " does not open with its table";
                continue;
            }
            const std::vector<std::uint32_t> folge = db::orderedRecords();
            db::closeArea();
            if (bytes(ix.ntx) != vorher)
                umgebaut.insert(ix.ntx);
            EXPECT_EQ(umgebaut.count(ix.ntx) == 1, bytes("error.log") != logVorher)
                << ix.ntx << (umgebaut.count(ix.ntx) ? " rebuilt without a line in the error log" : " not rebuilt, but logged");
            const std::string ausdruck = db::NtxIndex::open(pfad(ix.ntx), true)->keyDef().expression;
            if (!db::useArea(ix.tabelle, ix.alias, db::inNewArea(db::Share::Exclusive))) {
                ADD_FAILURE() << ix.tabelle << " does not open";
                continue;
            }
            db::ordCreate("pruef", {}, ausdruck);
            EXPECT_EQ(db::orderedRecords(), folge) << ix.ntx << " gives another order than the one built on its table";
            db::closeArea();
        }
        fs::remove(pfad("pruef.ntx"));
        return umgebaut;
    }

    // Keeps a table's contents for the reader (once per distinct contents) and answers its name.
    std::string fuerLeser(const std::string &tabelle, const std::string &inhalt) {
        auto [it, neu] = gelesen.emplace(std::make_pair(tabelle, inhalt), "");
        if (neu) {
            it->second = "z" + std::to_string(gelesen.size());
            fs::create_directories(zustaende / it->second);
            std::ofstream(zustaende / it->second / tabelle, std::ios::binary) << inhalt;
        }
        return it->second;
    }
    // Keeps an index file for Perl (once per distinct contents) and the listing it must give.
    void fuerPerl(const std::string &ntx, const std::string &inhalt, const std::vector<std::string> &liste) {
        if (gelistet.emplace(std::make_pair(ntx, inhalt), liste).second) {
            fs::create_directories(root / "perl");
            const fs::path f = root / "perl" / (std::to_string(gelistet.size()) + "-" + ntx);
            std::ofstream(f, std::ios::binary) << inhalt;
            perlDateien.emplace_back(f, liste);
        }
    }

    // A task walked with a fault of each kind at every operation. `lauf` runs it and answers
    // "" when it went through, else what it reported (its `stand`); `wieder` runs it once more
    // without a fault, from what a run left. `stand` tells which sentence a report of the task
    // must give for the tables as they are then. Each walk is at least `operationen` long, and
    // the failures meet the task at `stufen` stages at least; a task that needs no room on the
    // disk never meets a full one. A run whose report could not be opened (a failed read of it)
    // answers kOhneBericht and leaves the tables as `ohneBericht` leaves them, which runs the
    // task on a report that is not there: as the import of no line. `zusatz` looks at each state
    // besides.
    struct Zustand {
        const kwtest::FaultStep &schritt;
        const Dateien &start, &jetzt;
        std::map<std::string, bool> wieVorher; // by table
        std::map<std::string, std::vector<std::string>> fertig; // index walks of a run without a fault
    };
    struct Aufgabe {
        std::function<std::string()> lauf;
        std::function<void()> wieder;
        std::function<std::string(bool verkaufWieVorher, bool umsatzWieVorher)> stand;
        std::uint64_t operationen = 10;
        std::size_t stufen = 2;
        bool brauchtPlatz = true;
        std::function<void()> ohneBericht{};
        std::function<void(const Zustand &)> zusatz{};
        // A run that went through leaves verkauf.ntx and verkauf2.ntx agreeing with the table.
        bool indexeFertig = false;
    };

    void durchlaufen(const Aufgabe &aufgabe, const Art &art) {
        const Dateien start = dateien();
        ASSERT_EQ(aufgabe.lauf(), "");
        db::closeAll();
        const Dateien nachher = dateien();
        std::map<std::string, std::vector<std::string>> walks;
        for (const char *ntx : kIndexe)
            walks[ntx] = indexWalk(ntx);

        std::map<std::string, std::pair<std::string, std::string>> erwartet; // table -> before, after
        std::map<std::string, std::pair<std::vector<Satz>, std::vector<Satz>>> gelesenVorUndNach;
        for (const char *tabelle : kTabellen)
            gelesenVorUndNach[tabelle].second = saetze(tabelle);
        zurueck(start);
        for (const char *tabelle : kTabellen)
            gelesenVorUndNach[tabelle].first = saetze(tabelle);
        for (const char *tabelle : kTabellen) {
            erwartet[tabelle] = {ohneDatum(start.at(tabelle)), ohneDatum(nachher.at(tabelle))};
            fuerLeser(tabelle, start.at(tabelle));
            fuerLeser(tabelle, nachher.at(tabelle));
        }
        if (aufgabe.indexeFertig) {
            for (const char *ntx : kIndexe)
                fuerPerl(ntx, nachher.at(ntx), {});
        }
        std::map<std::string, std::string> ohne; // table -> as a run without its report leaves it
        if (aufgabe.ohneBericht) {
            aufgabe.ohneBericht();
            db::closeAll();
            for (const char *tabelle : kTabellen) {
                ohne[tabelle] = ohneDatum(bytes(tabelle));
                erlaubt[tabelle].insert(fuerLeser(tabelle, bytes(tabelle)));
            }
            zurueck(start);
        }

        // What a task and its rerun left against what one run without a fault leaves.
        const auto wieNachher = [&](const std::string &wo) {
            const Dateien jetzt = dateien();
            for (const char *tabelle : kTabellen)
                EXPECT_TRUE(ohneDatum(jetzt.at(tabelle)) == erwartet[tabelle].second)
                    << wo << ": " << tabelle << " differs from the one of a run without a fault";
            // The index files that a task leaves as they were (built for the table before it
            // emptied it) are rebuilt at their next open instead: indexeOeffnen looks at them.
            if (!aufgabe.indexeFertig)
                return;
            for (const char *ntx : kIndexe) {
                EXPECT_EQ(indexWalk(ntx), walks[ntx]) << wo << ": " << ntx;
                fuerPerl(ntx, jetzt.at(ntx), walks[ntx]);
            }
        };

        std::set<std::string> geseheneStaende;
        {
            std::uint64_t laenge = 0;
            kwtest::FaultWalk w;
            w.plan = art.plan;
            w.prepare = [&] { zurueck(start); };
            w.task = [&] {
                const std::string bericht = aufgabe.lauf();
                if (!bericht.empty())
                    throw std::runtime_error(bericht);
            };
            w.after = [] { db::closeAll(); }; // as the program's exit routine does
            w.check = [&](const kwtest::FaultStep &s) {
                laenge = s.at;
                const std::string wo = std::string(art.name) + " at " + std::to_string(s.at);
                SCOPED_TRACE(wo);
                const Dateien jetzt = dateien();
                std::map<std::string, bool> wieVorher;
                if (s.threw && s.error == kOhneBericht) {
                    for (const char *tabelle : kTabellen) {
                        EXPECT_TRUE(ohneDatum(jetzt.at(tabelle)) == ohne[tabelle])
                            << tabelle << " is not as a run without its report leaves it";
                        fuerLeser(tabelle, jetzt.at(tabelle));
                    }
                }
                for (const char *tabelle : kTabellen) {
                    if (s.threw && s.error == kOhneBericht)
                        break;
                    // The same bytes, or (a table emptied in place, its count of 0 written and
                    // the file not cut yet) the same records.
                    const std::string inhalt = ohneDatum(jetzt.at(tabelle));
                    bool vorher = inhalt == erwartet[tabelle].first, danach = inhalt == erwartet[tabelle].second;
                    if (!vorher && !danach) {
                        const std::vector<Satz> gelesen = saetze(tabelle);
                        vorher = gelesen == gelesenVorUndNach[tabelle].first;
                        danach = gelesen == gelesenVorUndNach[tabelle].second;
                    }
                    wieVorher[tabelle] = vorher;
                    EXPECT_TRUE(vorher || danach) << tabelle << " is neither as before nor as after the task";
                    fuerLeser(tabelle, jetzt.at(tabelle));
                }
                if (s.threw && s.error.rfind(kStandard, 0) != 0 && s.error != kOhneBericht) {
                    // A failure the task reported itself: what it says the tables hold is true.
                    EXPECT_EQ(s.error, aufgabe.stand(wieVorher["verkauf.dbf"], wieVorher["umsatz.dbf"]));
                    geseheneStaende.insert(s.error);
                }
                if (aufgabe.zusatz && !(s.threw && s.error == kOhneBericht))
                    aufgabe.zusatz({s, start, jetzt, wieVorher, walks});
                if (!s.threw && !s.ended)
                    wieNachher("went through");
                const std::set<std::string> umgebaut = indexeOeffnen();
                if (!s.threw && !s.ended && aufgabe.indexeFertig) {
                    EXPECT_FALSE(umgebaut.count("verkauf.ntx") || umgebaut.count("verkauf2.ntx"))
                        << "the index files of a finished import are rebuilt at their next open";
                }
                // Run again from what the run left; from a folder seen before, the same run
                // gives the same (the tables, the staging table's header, the files there).
                std::string ausgang;
                for (const auto &[name, inhalt] : jetzt) {
                    ausgang += name + '\0';
                    if (name.size() > 4 && name.substr(name.size() - 4) == ".dbf")
                        ausgang += name == "import.dbf" ? inhalt.substr(0, std::min<std::size_t>(inhalt.size(), 1024))
                                                        : inhalt;
                }
                if (!wiederGelaufen.insert(ausgang).second)
                    return;
                aufgabe.wieder();
                db::closeAll();
                wieNachher("run again");
            };
            kwtest::walkFaults(w);
            if (art.plan.fault == io::Fault::DiskFull && !aufgabe.brauchtPlatz) {
                EXPECT_EQ(laenge, 1u) << "a full disk stopped a task that needs no room";
            } else {
                EXPECT_GE(laenge, aufgabe.operationen) << art.name << ": the walk ended early";
            }
        }
        if (art.plan.fault != io::Fault::End && (art.plan.fault != io::Fault::DiskFull || aufgabe.brauchtPlatz)) {
            EXPECT_GE(geseheneStaende.size(), aufgabe.stufen) << "the failures met the task at fewer stages";
        }

        // python3-dbf reads every contents a table had as one of its two states.
        std::map<std::pair<std::string, std::string>, std::string> gelesenAls; // (state, table) -> records
        std::istringstream out(ausfuehren("/usr/bin/python3 -c \"$(cat <<'EOF'\n" + std::string(kLeser) +
                                          "\nEOF\n)\" '" + zustaende.string() + "' 2>&1"));
        for (std::string zeile; std::getline(out, zeile);) {
            const std::size_t a = zeile.find('\t'), b = zeile.find('\t', a + 1);
            ASSERT_NE(b, std::string::npos) << zeile;
            gelesenAls[{zeile.substr(0, a), zeile.substr(a + 1, b - a - 1)}] = zeile.substr(b + 1);
        }
        for (const auto &[schluessel, zustand] : gelesen) {
            const auto &[tabelle, inhalt] = schluessel;
            const std::string &records = gelesenAls[{zustand, tabelle}];
            EXPECT_EQ(records.rfind("ERROR", 0), std::string::npos) << tabelle << ": " << records;
            const std::string vorher = gelesenAls[{fuerLeser(tabelle, start.at(tabelle)), tabelle}];
            const std::string danach = gelesenAls[{fuerLeser(tabelle, nachher.at(tabelle)), tabelle}];
            bool ohneIhn = false;
            for (const std::string &z : erlaubt[tabelle])
                ohneIhn = ohneIhn || records == gelesenAls[{z, tabelle}];
            EXPECT_TRUE(records == vorher || records == danach || ohneIhn)
                << tabelle << " read by python3-dbf: " << records;
        }
        // Perl lists every index file a finished task left as the engine walks it.
        for (const auto &[datei, liste] : perlDateien) {
            const std::vector<std::string> perl = dbtest::perlListing(datei, 'C');
            if (liste.empty())
                continue; // the file of the run without a fault: listed below against its walk
            ASSERT_EQ(perl.size(), liste.size()) << datei;
            for (std::size_t i = 0; i < perl.size(); ++i) {
                const std::size_t leer = liste[i].find(' ');
                EXPECT_EQ(perl[i], liste[i].substr(0, leer) + "\t" + dbtest::hex(liste[i].substr(leer + 1)))
                    << datei << " entry " << i;
            }
        }
    }

    // The data folder the walks start from (see the definition).
    void ausgangslage();

    fs::path zustaende;
    std::set<std::string> wiederGelaufen;
    std::map<std::string, std::set<std::string>> erlaubt; // table -> states read besides before and after
    std::map<std::pair<std::string, std::string>, std::string> gelesen; // (table, bytes) -> state folder
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> gelistet;
    std::vector<std::pair<fs::path, std::vector<std::string>>> perlDateien;
    std::vector<std::string> meldungen;
    kw::stapel::Meldung melden = [this](const std::string &m) { meldungen.push_back(m); };
};

std::string oem(const char *windows1252) {
    std::string s = windows1252;
    for (char &c : s)
        if (c == '\xE4')
            c = '\x84';
        else if (c == '\xF6')
            c = '\x94';
        else if (c == '\xFC')
            c = '\x81';
    return s;
}
const std::string kNichtsGeaendert = oem("Es wurde nichts ge\xE4ndert.");
const std::string kOhneIndex =
    oem("Die Bestellungen wurden importiert, ihre Indexdateien nicht: bitte den Bericht noch einmal importieren.");
const std::string kVerkaufGeleert = oem("Die noch nicht verschickten Bestellungen wurden gel\xF6scht, "
                                        "Verkaufshistorie und Stornos sind unver\xE4ndert.");
const std::string kUmsatzGefuellt = oem("Die Verkaufshistorie ist gef\xFCllt, der Erstimport aber nicht "
                                        "abgeschlossen: bitte den Erstimport wiederholen.");

// How a run of a batch ended: "" when it went through, its `stand` after a file error.
std::string wieGelaufen(const std::function<kw::stapel::Ergebnis()> &lauf, std::vector<std::string> &meldungen) {
    try {
        meldungen.clear();
        const kw::stapel::Ergebnis e = lauf();
        if (e.ausgang == kw::stapel::Ausgang::Schreibfehler)
            return e.stand;
        if (e.ausgang == kw::stapel::Ausgang::Importiert && meldungen.size() == 1 &&
            meldungen[0].rfind("An error occurred when closing the file: ", 0) == 0)
            return kOhneBericht;
        return e.ausgang == kw::stapel::Ausgang::Importiert && meldungen.empty() ? std::string()
                                                                                : std::string("ended otherwise");
    } catch (const rt::RuntimeError &e) {
        return kStandard + e.what();
    }
}

std::string nummer(int n) {
    char s[16];
    std::snprintf(s, sizeof s, "%04d", n);
    return s;
}

// Order n of the report: buyer n % 70, SKU n % 23, quantity 1 + n % 3.
Bestellung bestellung(int n) {
    Bestellung b{"303-" + nummer(n), "L" + nummer(n), "k" + std::to_string(n % 70) + "@example.de", 1 + n % 3};
    b.sku = "SKU-" + std::to_string(n % 23);
    b.titel = "Titel " + std::to_string(n);
    b.preis = std::to_string(5 + n % 7) + ",99";
    b.total = std::to_string(8 + n % 7) + ",99";
    return b;
}

// The report: orders 1 to 260, orders 1 to 40 a second time (merged), and an empty line at the
// end. Orders 200 to 219 are in `verkauf` already from an earlier report, 220 to 229 cancelled
// (`storno`), 230 to 239 in the sales history (`umsatz`).
std::string bericht() {
    std::vector<Bestellung> zeilen;
    for (int n = 1; n <= 260; ++n) {
        zeilen.push_back(bestellung(n));
        if (n <= 40 && n % 2 == 0)
            zeilen.push_back(bestellung(n - 1));
    }
    return kwtest::bericht(zeilen) + "\r\n";
}

Satz schluessel(int n, const std::string &email) {
    return {{"transaktnr", "303-" + nummer(n)}, {"angebotsnr", "L" + nummer(n)}, {"email", email},
            {"menge", 1}, {"verschickt", true}};
}

// `verkauf` with the lines of an earlier report (orders 200 to 219 and 301 to 320, whose
// buyers come again), one of them cancelled in the review (marked deleted, in `storno`) and not
// yet packed; `storno` and `umsatz` with the keys above and lines of their own.
void Unterbrechung::ausgangslage() {
    std::vector<Bestellung> frueher;
    for (int n = 200; n < 220; ++n)
        frueher.push_back(bestellung(n));
    for (int n = 301; n <= 320; ++n)
        frueher.push_back(bestellung(n));
    const kw::stapel::Ergebnis e = kw::stapel::importieren(datei("frueher.txt", kwtest::bericht(frueher)), true, {});
    ASSERT_EQ(e.ausgang, kw::stapel::Ausgang::Importiert);
    ASSERT_TRUE(db::useArea("verkauf", "STORNIERT", db::inNewArea(db::Share::Exclusive)));
    db::goTo(5);
    db::deleteRecord();
    std::vector<Satz> storno{schluessel(std::stoi(t::trim(db::fieldGet("transaktnr").text()).substr(4)), "c@example.de")};
    db::closeArea();
    std::vector<Satz> umsatz;
    for (int n = 220; n < 230; ++n)
        storno.push_back(schluessel(n, "s@example.de"));
    for (int n = 230; n < 240; ++n)
        umsatz.push_back(schluessel(n, "u@example.de"));
    for (int n = 500; n < 530; ++n)
        umsatz.push_back(schluessel(n, "alt@example.de"));
    anhaengen("storno", storno);
    anhaengen("umsatz", umsatz);
}

std::string artName(const ::testing::TestParamInfo<Art> &info) { return info.param.name; }

class Import : public Unterbrechung, public ::testing::WithParamInterface<Art> {};

TEST_P(Import, LeavesEveryTableBeforeOrAfter) {
    ausgangslage();
    const std::string name = datei("bericht.txt", bericht());
    const auto einmal = [&] {
        return wieGelaufen([&] { return kw::stapel::importieren(name, true, melden); }, meldungen);
    };
    // The index files follow their table: as long as it is as before, they are too; a failure
    // that says they were not written leaves one of them unfinished.
    const auto indexeNachTabelle = [&](const Zustand &z) {
        if (z.wieVorher.at("verkauf.dbf")) {
            for (const char *ntx : kIndexe)
                EXPECT_TRUE(z.jetzt.at(ntx) == z.start.at(ntx)) << ntx << " was written before its table";
        }
        if (z.schritt.threw && z.schritt.error == kOhneIndex) {
            EXPECT_FALSE(indexWalk("verkauf.ntx") == z.fertig.at("verkauf.ntx") &&
                         indexWalk("verkauf2.ntx") == z.fertig.at("verkauf2.ntx"))
                << "told the index files were not written, which were";
        }
    };
    durchlaufen({einmal, [&] { EXPECT_EQ(einmal(), ""); },
                 [](bool verkaufWieVorher, bool) { return verkaufWieVorher ? kNichtsGeaendert : kOhneIndex; }, 10, 2,
                 true, [&] { kw::stapel::importieren("c:\\kolliwerk\\fehlt.txt", true, melden); },
                 indexeNachTabelle, true},
                GetParam());
    EXPECT_TRUE(meldungen.empty());

    // The index files of the runs are those the engine builds on the finished table: 40 lines
    // from before, one of them cancelled, and the 260 orders less the 40 that were there
    // already, cancelled or in the history.
    ASSERT_TRUE(db::useArea("verkauf", "PRUEF", db::inNewArea(db::Share::Exclusive)));
    db::ordCreate("pruef1", {}, "email");
    db::ordCreate("pruef2", {}, "sku");
    db::closeArea();
    EXPECT_EQ(indexWalk("verkauf.ntx"), indexWalk("pruef1.ntx"));
    EXPECT_EQ(indexWalk("verkauf2.ntx"), indexWalk("pruef2.ntx"));
    EXPECT_EQ(indexWalk("verkauf.ntx").size(), 39u + 220u);
}

INSTANTIATE_TEST_SUITE_P(Fehler, Import, ::testing::Values(kEio, kEnospc, kVoll, kEnde, kEioLesen), artName);

// The first import, with and without another account.
class Erstimport : public Unterbrechung, public ::testing::WithParamInterface<std::tuple<bool, Art>> {};

TEST_P(Erstimport, LeavesEveryTableBeforeOrAfter) {
    const auto [weitererAccount, art] = GetParam();
    ausgangslage();
    const std::string name = datei("bericht.txt", bericht());
    const kw::stapel::Sicherungen sicherung = kw::stapel::sicherungsNamen(t::todayText());
    const auto einmal = [&, weitererAccount = weitererAccount] {
        return wieGelaufen(
            [&] { return kw::stapel::erstimportieren(name, weitererAccount, sicherung, melden); }, meldungen);
    };
    durchlaufen({einmal, [&] { EXPECT_EQ(einmal(), ""); },
                 [](bool verkaufWieVorher, bool umsatzWieVorher) {
                     return !umsatzWieVorher ? kUmsatzGefuellt : verkaufWieVorher ? kNichtsGeaendert : kVerkaufGeleert;
                 },
                 10, 3, true,
                 [&, weitererAccount = weitererAccount] {
                     kw::stapel::erstimportieren("c:\\kolliwerk\\fehlt.txt", weitererAccount, sicherung, melden);
                 },
                 [&](const Zustand &) {
                     // No order line is in the sales table and in the history at once.
                     std::set<std::string> offen;
                     for (const Satz &z : saetze("verkauf"))
                         offen.insert(z.at("transaktnr").text() + z.at("angebotsnr").text());
                     for (const Satz &z : saetze("umsatz"))
                         EXPECT_FALSE(offen.count(z.at("transaktnr").text() + z.at("angebotsnr").text()))
                             << t::trim(z.at("transaktnr").text()) << " is in verkauf and in umsatz";
                 }},
                art);
    EXPECT_TRUE(meldungen.empty());
    EXPECT_TRUE(saetze("verkauf").empty());
    EXPECT_TRUE(saetze("storno").empty());
    // The report's 260 orders, less those in the history already when another account is added.
    EXPECT_EQ(saetze("umsatz").size(), weitererAccount ? 40u + 250u : 260u);
}

INSTANTIATE_TEST_SUITE_P(Fehler, Erstimport, ::testing::Combine(::testing::Bool(), ::testing::Values(kEio, kEnospc, kVoll, kEnde)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) ? "AnotherAccount" : "OneAccount") +
                                    std::get<1>(info.param).name;
                         });

class Rueckgaengig : public Unterbrechung, public ::testing::WithParamInterface<Art> {};

// The undo empties `verkauf` in place: it needs no room on the disk.
TEST_P(Rueckgaengig, LeavesTheSalesTableBeforeOrAfter) {
    ausgangslage();
    const auto einmal = [&] {
        try {
            return kw::stapel::leeren("verkauf.dbf") ? std::string() : std::string("refused");
        } catch (const rt::RuntimeError &e) {
            return kStandard + e.what();
        }
    };
    durchlaufen({einmal, [&] { EXPECT_EQ(einmal(), ""); }, [](bool, bool) { return std::string(); }, 3, 0, false},
                GetParam());
    EXPECT_TRUE(saetze("verkauf").empty());
}

// Right after an import the index files agree with `verkauf`: the undo empties them with it,
// in place. A run that the fault never met leaves them as the next open keeps them, without a
// line in the error log; a stop or a failure between the table and them leaves them to be
// rebuilt at that open (which indexeOeffnen checks after every run).
TEST_P(Rueckgaengig, EmptiesTheIndexFilesWithTheTable) {
    std::vector<Bestellung> frueher;
    for (int n = 200; n < 240; ++n)
        frueher.push_back(bestellung(n));
    ASSERT_EQ(kw::stapel::importieren(datei("frueher.txt", kwtest::bericht(frueher)), true, {}).ausgang,
              kw::stapel::Ausgang::Importiert);
    const auto einmal = [&] {
        try {
            return kw::stapel::leeren("verkauf.dbf") ? std::string() : std::string("refused");
        } catch (const rt::RuntimeError &e) {
            return kStandard + e.what();
        }
    };
    std::uint64_t ruhig = 0;
    Aufgabe a{einmal, [&] { EXPECT_EQ(einmal(), ""); }, [](bool, bool) { return std::string(); }, 3, 0, false};
    a.zusatz = [&](const Zustand &z) {
        if (z.schritt.hit)
            return;
        ++ruhig;
        const std::string log = bytes("error.log");
        for (const char *ntx : kIndexe) {
            const std::string vorher = bytes(ntx);
            db::OpenOptions mit = db::inNewArea(db::Share::Exclusive);
            mit.indexes = {ntx};
            ASSERT_TRUE(db::useArea("verkauf.dbf", "verkauf", mit));
            EXPECT_TRUE(db::orderedRecords().empty()) << ntx;
            db::closeArea();
            EXPECT_EQ(bytes(ntx), vorher) << ntx << " rebuilt after an undo that went through";
        }
        EXPECT_EQ(bytes("error.log"), log) << "a line in the error log after an undo that went through";
    };
    durchlaufen(a, GetParam());
    EXPECT_GE(ruhig, 1u);
}

INSTANTIATE_TEST_SUITE_P(Fehler, Rueckgaengig, ::testing::Values(kEio, kEnospc, kVoll, kEnde), artName);

} // namespace
