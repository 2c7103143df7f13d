// The mail run and the save of the mail texts under counted faults of the I/O seam: every
// operation in turn fails (EIO; ENOSPC once; a disk full from there on) or ends the process like a
// kill. What each run leaves is read by independent readers (Python's dbfread for the tables,
// Perl's XBase::Index for the index files, plain bytes for the texts) and must be the state
// before the run or after it, or (after a kill, or past the run's mark) a state that the next
// run completes; that next run, without faults, must end where one uninterrupted run ends and
// never hand a mail over twice.
#include "shipping/mailordner.h"
#include "shipping/mailtexte.h"
#include "shipping/versandlauf.h"

#include "platform/core/error.h"
#include "platform/db/db.h"
#include "platform/io/io.h"
#include "platform/text/text.h"
#include "support/child/fork_fault_walk.h"
#include "support/data/refused_open.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace db = rt::db;
namespace fs = std::filesystem;
namespace io = rt::io;
namespace t = rt::text;
using namespace kwtest;
using kw::versand::Ausgang;

struct Walk {
    const char *name;
    io::FaultPlan plan;
};

// The faults every walk sets: a failing operation, a full disk at each write, the end of the
// process there, and a failure that stays for every later operation.
const Walk kWalks[] = {
    {"Eio", {.fault = io::Fault::Fail, .error = EIO}},
    {"Enospc", {.fault = io::Fault::Fail, .error = ENOSPC, .writesOnly = true}},
    {"PlatteVoll", {.fault = io::Fault::DiskFull, .writesOnly = true}},
    {"Ende", {.fault = io::Fault::End, .writesOnly = true}},
    {"EioBleibt", {.fault = io::Fault::Fail, .error = EIO, .onward = true}},
};
std::string walkName(const ::testing::TestParamInfo<Walk> &i) { return i.param.name; }


ino_t inode(const fs::path &p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool endetMit(const std::string &s, const std::string &ende) {
    return s.size() >= ende.size() && s.compare(s.size() - ende.size(), ende.size(), ende) == 0;
}

// A data folder for walks: on a memory file system when there is one (the runs sync a lot),
// with the error handling the program has around the run.
template <class Basis>
class Walkordner : public Mailordner<Testordner>, public ::testing::WithParamInterface<Basis> {
protected:
    Walkordner() : Mailordner("kw-zaehlfehler") {}

    void SetUp() override {
        Mailordner::SetUp();
        if (HasFatalFailure())
            return;
        std::string neu = "/dev/shm/kw-zaehlfehler-XXXXXX";
        if (::access("/dev/shm", W_OK) == 0 && ::mkdtemp(neu.data())) {
            fs::copy(root, neu, fs::copy_options::recursive);
            fs::remove_all(root);
            root = neu;
            daten = root / "kolliwerk";
            setenv("KOLLIWERK_DRIVE_C", root.c_str(), 1);
        }
        verweigerung_.emplace();
    }
    void TearDown() override {
        verweigerung_.reset();
        Mailordner::TearDown();
    }

    // The data folder as it is now becomes the start of every run.
    void alsAnfang() {
        fs::remove_all(root / "anfang");
        fs::copy(daten, root / "anfang", fs::copy_options::recursive);
    }
    void zumAnfang() {
        fs::remove_all(daten);
        fs::copy(root / "anfang", daten, fs::copy_options::recursive);
        fs::remove(root / "ergebnis");
    }

    // What the child answered, written beside the data folder with plain calls (not counted).
    void ergebnisSchreiben(int ausgang, const std::string &meldung) {
        std::ofstream(root / "ergebnis", std::ios::binary) << ausgang << '\n' << meldung;
    }
    bool ergebnisLesen(int &ausgang, std::string &meldung) {
        std::ifstream in(root / "ergebnis", std::ios::binary);
        if (!(in >> ausgang))
            return false;
        in.get();
        std::ostringstream rest;
        rest << in.rdbuf();
        meldung = rest.str();
        return true;
    }

private:
    std::optional<Verweigerung> verweigerung_;
};

// ---- the mail run ------------------------------------------------------------------------------

// How the independent readers found the files of one snapshot.
struct Befund {
    std::string verkauf, umsatz, email; // b: as before, a: as after, p: umsatz between them
                                        // (the lines before plus the first of those appended),
                                        // 0: email empty, ?: anything else
    std::string transaktnr;             // ok (lists every record with its key), stale (the engine
                                        // rebuilds it on open), none, or what is wrong
    std::string verkaufIndex;           // the same for verkauf.ntx and verkauf2.ntx
    std::string koerper;                // ok: each row's body files there, as written for it
};

// Reads every snapshot below `ordner` (subfolders "vor", "nach" and those of the runs) with
// dbfread and XBase::Index, in one Python process.
std::map<std::string, Befund> auslesen(const fs::path &ordner) {
    const fs::path skript = ordner / "lesen.py";
    std::ofstream(skript) << R"PY(
import hashlib, os, subprocess, sys
from dbfread import DBF

wurzel = sys.argv[1]
PERL = r'''
use strict; use XBase::Index;
for my $f (@ARGV) {
    print "== $f\n";
    my $ix = XBase::Index->new($f, 'type' => 'C');
    if (!$ix || !$ix->prepare_select) { print "ERR\n"; next; }
    while (my ($key, $recno) = $ix->fetch) { print $recno, "\t", unpack('H*', $key), "\n"; }
    print "ERR\n" if $ix->errstr;
}
'''

def inhalt(p):
    with open(p, 'rb') as f:
        return f.read()

tabellen = {}
def tabelle(p):
    k = hashlib.sha1(inhalt(p)).hexdigest()
    if k not in tabellen:
        t = DBF(p, raw=True, load=True)
        namen = [f.name.lower() for f in t.fields]
        tabellen[k] = (namen, [tuple(r.values()) for r in t.records], len(t.deleted))
    return tabellen[k]

ordner = sorted(d for d in os.listdir(wurzel) if os.path.isdir(os.path.join(wurzel, d)))
INDEX = {'transaktnr.ntx': ('umsatz.dbf', ('transaktnr', 'angebotsnr')),
         'verkauf.ntx': ('verkauf.dbf', ('email',)), 'verkauf2.ntx': ('verkauf.dbf', ('sku',))}
ntx = {}
for d in ordner:
    for n in INDEX:
        p = os.path.join(wurzel, d, n)
        if os.path.exists(p):
            ntx.setdefault(hashlib.sha1(inhalt(p)).hexdigest(), p)
liste = {}
if ntx:
    skript = os.path.join(wurzel, 'liste.pl')
    with open(skript, 'w') as f:
        f.write(PERL)
    aus = subprocess.run(['perl', skript] + list(ntx.values()), capture_output=True, check=True).stdout.decode('latin-1')
    akt = None
    for z in aus.splitlines():
        if z.startswith('== '):
            akt = z[3:]
            liste[akt] = []
        elif z == 'ERR':
            liste[akt] = None
        elif liste[akt] is not None:
            nr, k = z.split('\t')
            liste[akt].append((bytes.fromhex(k).rstrip(b' \0'), int(nr)))

def index(d, n):
    p = os.path.join(d, n)
    if not os.path.exists(p):
        return 'none'
    dbf, felder = INDEX[n]
    namen, saetze, geloescht = tabelle(os.path.join(d, dbf))
    h = inhalt(p)[:1024]
    marke, zahl = h[1016:1020], int.from_bytes(h[1020:1024], 'little')
    if marke == b'KWRU' or (marke == b'KWRC' and zahl != len(saetze) + geloescht):
        return 'stale'
    if marke != b'KWRC':
        return 'unmarked'
    if geloescht:
        return 'deleted'
    schluessel = lambda s: b''.join(s[namen.index(f)] for f in felder)
    soll = [(schluessel(s).rstrip(b' \0'), i + 1)
            for i, s in sorted(enumerate(saetze), key=lambda x: (schluessel(x[1]), x[0]))]
    ist = liste[ntx[hashlib.sha1(inhalt(p)).hexdigest()]]
    if ist is None:
        return 'unreadable'
    return 'ok' if ist == soll else 'entries'

vor, nach = os.path.join(wurzel, 'vor'), os.path.join(wurzel, 'nach')
def saetze(d, n):
    namen, s, geloescht = tabelle(os.path.join(d, n))
    return namen, s + [None] * geloescht

def art(d, n, zwischen=False, leer=False):
    _, s = saetze(d, n)
    _, b = saetze(vor, n)
    _, a = saetze(nach, n)
    if s == b: return 'b'
    if s == a: return 'a'
    if leer and not s: return '0'
    if zwischen and s[:len(b)] == b and a[:len(s)] == s: return 'p'
    return '?'

def koerper(d, e):
    if e not in 'ab':
        return 'ok'
    quelle = vor if e == 'b' else nach
    namen, s = saetze(d, 'email.dbf')
    for r in s:
        basis = r[namen.index('htm')].rstrip(b' ').decode('latin-1')
        for endung in ('.htm', '.txt'):
            p = os.path.join(d, 'email', basis + endung)
            if not os.path.exists(p):
                return 'missing:' + basis + endung
            if inhalt(p) != inhalt(os.path.join(quelle, 'email', basis + endung)):
                return 'other:' + basis + endung
    return 'ok'

for name in ordner:
    d = os.path.join(wurzel, name)
    e = art(d, 'email.dbf', leer=True)
    print(name, art(d, 'verkauf.dbf'), art(d, 'umsatz.dbf', zwischen=True), e, index(d, 'transaktnr.ntx'),
          index(d, 'verkauf.ntx') + ',' + index(d, 'verkauf2.ntx'), koerper(d, e))
)PY";
    std::map<std::string, Befund> befunde;
    const std::string befehl = "/usr/bin/python3 '" + skript.string() + "' '" + ordner.string() + "' 2>&1";
    FILE *p = ::popen(befehl.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "popen failed";
        return befunde;
    }
    std::string aus;
    char puffer[4096];
    for (std::size_t n; (n = std::fread(puffer, 1, sizeof puffer, p)) > 0;)
        aus.append(puffer, n);
    EXPECT_EQ(::pclose(p), 0) << aus;
    std::istringstream in(aus);
    for (std::string zeile; std::getline(in, zeile);) {
        std::istringstream z(zeile);
        std::string name;
        Befund b;
        if (z >> name >> b.verkauf >> b.umsatz >> b.email >> b.transaktnr >> b.verkaufIndex >> b.koerper)
            befunde[name] = b;
        else
            ADD_FAILURE() << "reader: " << zeile;
    }
    return befunde;
}

// One run of a walk and the run after it.
struct Lauf {
    std::uint64_t at = 0;
    bool beendet = false;      // ended by the fault, like a kill
    int ausgang = -1;          // how it ended itself
    std::string meldung;
    bool offen = false;        // its mark was left
    std::string arbeit;        // work files left
    ino_t liste = 0;           // email.dbf's file
    bool fertig = false;       // the run got to its end
    Ausgang danach{};          // the next run without faults
    std::string meldungDanach, arbeitDanach;
    ino_t listeDanach = 0;
};

class Versandfehler : public Walkordner<Walk> {
protected:
    void SetUp() override {
        Walkordner::SetUp();
        if (HasFatalFailure())
            return;
        // Six buyers whose lines stand apart, four of the lines archived before among earlier
        // history, and the previous run's mails still in the list with their bodies.
        std::vector<Satz> zeilen;
        for (int i = 0; i < 24; ++i) {
            const std::string k = std::to_string((i * 5) % 6 + 1), nr = std::to_string(i + 1);
            zeilen.push_back(zeile("000" + k, "kunde" + k + "@example.de", "Kunde " + k, "Titel " + nr, 1 + i % 3,
                                   2.5 + i, i < 6 ? 2 : 0, "302-" + t::padL(nr, 7, '0'), "A" + nr));
        }
        verkauf(zeilen);
        std::vector<Satz> archiv;
        for (int i = 1; i <= 5; ++i)
            archiv.push_back(zeile("", "frueher@example.de", "Fr\x81her", "Alt " + std::to_string(i), 1, 3, 0,
                                   "301-000000" + std::to_string(i), "B"));
        for (int i : {3, 8, 15, 22})
            archiv.push_back(zeilen[static_cast<std::size_t>(i)]);
        anhaengen("umsatz.dbf", archiv);
        for (int i = 1; i <= 3; ++i) {
            const std::string b = "email" + std::to_string(i);
            anhaengen("email.dbf", {{{"an", "alt" + std::to_string(i) + "@example.de"}, {"htm", b}, {"txt", b}}});
            writeFile(mail(b + ".htm"), "Alte Mail " + std::to_string(i));
            writeFile(mail(b + ".txt"), "Alte Mail " + std::to_string(i));
        }
        writeFile(mail("email9.htm"), "ganz alt");
        alsAnfang();
        schnappschuss("vor");
        const kw::versand::Ergebnis e = kw::versand::lauf();
        ASSERT_EQ(e.ausgang, Ausgang::Uebergeben) << e.meldung;
        ASSERT_EQ(e.mails, 6);
        schnappschuss("nach");
    }

    fs::path schnappschuesse() const { return root / "schnapp"; }
    void schnappschuss(const std::string &name) {
        const fs::path ziel = schnappschuesse() / name;
        fs::create_directories(ziel);
        for (const char *d : {"verkauf.dbf", "umsatz.dbf", "email.dbf", "transaktnr.ntx", "verkauf.ntx", "verkauf2.ntx"})
            if (fs::exists(daten / d))
                fs::copy_file(daten / d, ziel / d);
        fs::copy(daten / "email", ziel / "email", fs::copy_options::recursive);
    }
};

TEST_P(Versandfehler, EveryFaultLeavesTheRunUndoneDoneOrForTheNextRunToComplete) {
    const Walk &walk = GetParam();
    const bool platteVoll = walk.plan.fault == io::Fault::DiskFull ||
                            (walk.plan.fault == io::Fault::Fail && walk.plan.error == ENOSPC);
    std::vector<Lauf> laeufe;
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t runs = walkFaults({
        .plan = walk.plan,
        .prepare = [&] { zumAnfang(); },
        .task =
            [&] {
                const kw::versand::Ergebnis e = kw::versand::lauf();
                ergebnisSchreiben(static_cast<int>(e.ausgang), e.meldung);
            },
        .check =
            [&](const FaultStep &s) {
                Lauf l;
                l.at = s.at;
                l.beendet = s.ended;
                EXPECT_FALSE(s.threw) << "fault at " << s.at << ": " << s.error;
                if (!s.ended) {
                    EXPECT_TRUE(ergebnisLesen(l.ausgang, l.meldung)) << "fault at " << s.at;
                }
                l.offen = fs::exists(daten / "versandlauf.offen");
                l.arbeit = arbeitsdateien();
                l.liste = inode(daten / "email.dbf");
                schnappschuss(std::to_string(s.at) + "-fehler");
                // A run that got to its end (verkauf emptied, the mark gone) has nothing left
                // for the next one, which would be a run of its own.
                l.fertig = !l.offen && readFile(daten / "verkauf.dbf") == readFile(schnappschuesse() / "nach" / "verkauf.dbf");
                if (l.fertig) {
                    laeufe.push_back(l);
                    return;
                }
                const kw::versand::Ergebnis e = kw::versand::lauf();
                l.danach = e.ausgang;
                l.meldungDanach = e.meldung;
                l.arbeitDanach = arbeitsdateien();
                l.listeDanach = inode(daten / "email.dbf");
                schnappschuss(std::to_string(s.at) + "-danach");
                laeufe.push_back(l);
            },
    });
    const auto befunde = auslesen(schnappschuesse());
    std::cout << walk.name << ": " << runs << " runs, "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
              << " ms\n";
    ASSERT_GT(runs, 50u);
    ASSERT_TRUE(befunde.count("vor") && befunde.count("nach"));

    const std::string fertig = "    6 Emails an Postkurier \x81" "bergeben!";
    std::map<std::string, int> zustaende;
    for (const Lauf &l : laeufe) {
        SCOPED_TRACE("fault at operation " + std::to_string(l.at) + ": " + l.meldung);
        const auto f = befunde.find(std::to_string(l.at) + "-fehler");
        const auto d = befunde.find(std::to_string(l.at) + "-danach");
        ASSERT_TRUE(f != befunde.end());
        const Befund &b = f->second;
        const std::string zustand = b.verkauf + b.umsatz + b.email;
        ++zustaende[zustand];

        // Whatever happened: every row has its lines archived and its bodies, each index agrees
        // with its table or says it must be rebuilt, and the states come in the run's order:
        // nothing; lines in umsatz; all archived; the old list gone; the new list; verkauf empty.
        EXPECT_TRUE(zustand == "bbb" || zustand == "bpb" || zustand == "bab" || zustand == "ba0" ||
                    zustand == "baa" || zustand == "aaa")
            << zustand;
        EXPECT_EQ(b.koerper, "ok");
        EXPECT_TRUE(b.transaktnr == "ok" || b.transaktnr == "stale" || b.transaktnr == "none") << b.transaktnr;
        EXPECT_TRUE(b.verkaufIndex == "ok,ok" || b.verkaufIndex == "stale,stale") << b.verkaufIndex;
        if (l.offen) {
            EXPECT_EQ(b.umsatz, "a") << "the mark before the archive is on disk";
        }

        if (!l.beendet) {
            const auto a = static_cast<Ausgang>(l.ausgang);
            EXPECT_EQ(l.meldung.find(".neu"), std::string::npos) << "the user's files are named";
            EXPECT_EQ(l.meldung.find(".leer"), std::string::npos);
            EXPECT_EQ(l.meldung.find(".tmp"), std::string::npos);
            switch (a) {
            case Ausgang::Uebergeben:
                EXPECT_EQ(zustand, "aaa");
                EXPECT_EQ(l.meldung, fertig);
                EXPECT_EQ(l.arbeit, "");
                break;
            case Ausgang::NichtGeschrieben:
                EXPECT_EQ(l.meldung.rfind(platteVoll ? "Die Festplatte ist voll: die Datei " : "Die Datei ", 0), 0u);
                if (endetMit(l.meldung, "\nEs wurde nichts ge\x84ndert.")) {
                    EXPECT_EQ(zustand, "bbb");
                } else {
                    // A disk that fails from here on: not even the archive could be taken back.
                    EXPECT_TRUE(walk.plan.onward);
                    EXPECT_NE(l.meldung.find("\nEs wurde keine Email \x81" "bergeben. Einige oder alle Verk\x84ufe"),
                              std::string::npos);
                    EXPECT_TRUE(zustand == "bbb" || zustand == "bpb" || zustand == "bab") << zustand;
                }
                // What the run could not remove, the next one does.
                if (!walk.plan.onward) {
                    EXPECT_EQ(l.arbeit, "");
                }
                break;
            case Ausgang::Unterbrochen:
                // Past the mark only renames are left, and a full disk meets none of them.
                EXPECT_NE(walk.plan.fault, io::Fault::DiskFull);
                EXPECT_TRUE(l.offen);
                EXPECT_NE(l.meldung.find("ohne eine Email doppelt zu versenden"), std::string::npos);
                break;
            default:
                ADD_FAILURE() << "ended as " << l.ausgang;
            }
        }

        if (l.fertig) {
            EXPECT_EQ(zustand, "aaa");
            EXPECT_EQ(b.transaktnr, "ok");
            EXPECT_EQ(l.arbeit, "");
            continue;
        }
        // The next run, without faults, ends where one uninterrupted run ends: it completes a run
        // past its mark (and only that), or does the whole run; a list that Postkurier may have
        // sent already is never replaced.
        ASSERT_TRUE(d != befunde.end());
        const Befund &n = d->second;
        EXPECT_EQ(n.verkauf + n.umsatz + n.email, "aaa");
        EXPECT_EQ(n.transaktnr, "ok");
        EXPECT_EQ(n.koerper, "ok");
        EXPECT_EQ(l.arbeitDanach, "");
        if (l.offen) {
            EXPECT_EQ(l.danach, Ausgang::Nachgeholt) << l.meldungDanach;
            EXPECT_EQ(l.meldungDanach, "Der unterbrochene Versandlauf ist jetzt abgeschlossen: 6 Emails an Postkurier \x81"
                                       "bergeben.");
        } else {
            EXPECT_EQ(l.danach, Ausgang::Uebergeben) << l.meldungDanach;
            EXPECT_EQ(l.meldungDanach, fertig);
        }
        if (b.email == "a") {
            EXPECT_EQ(l.listeDanach, l.liste) << "the mails were handed over a second time";
        }
    }
    for (const auto &[z, n] : zustaende)
        std::cout << "  " << z << ": " << n << "\n";
    if (walk.plan.fault == io::Fault::End) {
        for (const char *z : {"bbb", "bab", "ba0", "baa", "aaa"})
            EXPECT_TRUE(zustaende.count(z)) << "no kill left " << z;
    }
}

INSTANTIATE_TEST_SUITE_P(Fehler, Versandfehler, ::testing::ValuesIn(kWalks), walkName);

// ---- the mail texts ----------------------------------------------------------------------------

const char *const kNeu1 = "<P>Neue Einleitung \x80</P>";
const char *const kNeu3 = "<P>Neues Widerrufsrecht</P>\r\n";
// The files the save writes (Vorlage2.htm is left as it is).
const char *const kTexte[3] = {"Vorlage1.htm", "Vorlage3.htm", "Vorlage.htm"};

class Mailtextfehler : public Walkordner<Walk> {
protected:
    void SetUp() override {
        Walkordner::SetUp();
        if (HasFatalFailure())
            return;
        // Parts 1 and 3 are saved, part 3 for the first time; Vorlage.htm is written anew.
        fs::remove(daten / "Vorlage3.htm");
        writeFile(daten / "Vorlage.htm", "Vorlage von gestern");
        alsAnfang();
        for (int i = 0; i < 3; ++i)
            if (fs::exists(daten / kTexte[i]))
                vorher_[i] = readFile(daten / kTexte[i]);
        nachher_ = {kNeu1, kNeu3, kw::mailtexte::gesamt({kNeu1, kV2, kNeu3})};
    }

    static std::array<std::optional<std::string>, 3> neu() { return {kNeu1, std::nullopt, kNeu3}; }

    // Per file: b as before (not there, when it was not), a as saved, ? anything else.
    std::string stand() const {
        std::string s;
        EXPECT_EQ(readFile(daten / "Vorlage2.htm"), kV2);
        for (int i = 0; i < 3; ++i) {
            const fs::path p = daten / kTexte[i];
            const std::optional<std::string> jetzt = fs::exists(p) ? std::optional(readFile(p)) : std::nullopt;
            s += jetzt == vorher_[i] ? 'b' : jetzt == nachher_[i] ? 'a' : '?';
        }
        return s;
    }
    std::string arbeitsdateien() const {
        std::string s;
        for (const auto &e : fs::directory_iterator(daten))
            if (e.path().extension() == ".tmp")
                s += e.path().filename().string() + " ";
        return s;
    }

    std::array<std::optional<std::string>, 3> vorher_;
    std::array<std::string, 3> nachher_;
};

TEST_P(Mailtextfehler, EveryFaultKeepsTheOldTextsOrSavesAllNewOnes) {
    const Walk &walk = GetParam();
    const bool platteVoll = walk.plan.fault == io::Fault::DiskFull ||
                            (walk.plan.fault == io::Fault::Fail && walk.plan.error == ENOSPC);
    std::map<std::string, int> staende;
    const std::uint64_t runs = walkFaults({
        .plan = walk.plan,
        .prepare = [&] { zumAnfang(); },
        .task =
            [&] {
                const kw::mailtexte::Gespeichert g = kw::mailtexte::speichern(neu());
                ergebnisSchreiben(g.ok ? 1 : 0, g.meldung);
            },
        .check =
            [&](const FaultStep &s) {
                const std::string st = stand();
                SCOPED_TRACE("fault at operation " + std::to_string(s.at) + ": " + st);
                ++staende[st];
                EXPECT_FALSE(s.threw) << s.error;
                // Each file whole: the old text or the new one.
                EXPECT_EQ(st.find('?'), std::string::npos);
                if (!s.ended) {
                    int ok = -1;
                    std::string meldung;
                    ASSERT_TRUE(ergebnisLesen(ok, meldung));
                    SCOPED_TRACE(meldung);
                    if (ok == 1) {
                        EXPECT_EQ(st, "aaa");
                    } else {
                        EXPECT_EQ(meldung.rfind(platteVoll ? "Die Festplatte ist voll: die Datei " : "Die Datei ", 0), 0u);
                        EXPECT_EQ(meldung.find(".tmp"), std::string::npos);
                        if (st == "bbb") {
                            EXPECT_TRUE(endetMit(meldung, "\nDie Email-Texte wurden nicht gespeichert; die bisherigen "
                                                          "Dateien sind unver\x84ndert."));
                        } else {
                            // Only when the disk fails from here on can the old texts not come back:
                            // the message names the files that hold the new ones.
                            EXPECT_TRUE(walk.plan.onward);
                            EXPECT_NE(meldung.find("\nNur ein Teil der Email-Texte wurde gespeichert: in "),
                                      std::string::npos);
                            for (int i = 0; i < 3; ++i)
                                EXPECT_EQ(meldung.find(std::string(" ") + kTexte[i]) != std::string::npos,
                                          st[static_cast<std::size_t>(i)] == 'a')
                                    << kTexte[i];
                        }
                    }
                    if (!walk.plan.onward) {
                        EXPECT_EQ(arbeitsdateien(), "");
                    }
                }
                // The next save, without faults, saves them all and leaves no work file.
                EXPECT_TRUE(kw::mailtexte::speichern(neu()).ok);
                EXPECT_EQ(stand(), "aaa");
                EXPECT_EQ(arbeitsdateien(), "");
            },
    });
    EXPECT_GT(runs, 5u);
    for (const auto &[st, n] : staende)
        std::cout << "  " << st << ": " << n << "\n";
    if (walk.plan.fault == io::Fault::End) {
        EXPECT_GT(staende.size(), 2u) << "kills between the renames";
    }
}

INSTANTIATE_TEST_SUITE_P(Fehler, Mailtextfehler, ::testing::ValuesIn(kWalks), walkName);

} // namespace
