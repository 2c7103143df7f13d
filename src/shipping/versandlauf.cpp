#include "shipping/versandlauf.h"

#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/text/text.h"
#include "shell/tabellen.h"
#include "shell/textfunktionen.h"
#include "shell/schreibfehler.h"

#include "platform/file/errortext.h"
#include "platform/io/io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

namespace kw {

namespace db = rt::db;
namespace fs = std::filesystem;
namespace io = rt::io;
namespace t = rt::text;
using versand::Ausgang;
using versand::Ergebnis;

namespace {

const char *const kOrdner = "c:\\kolliwerk\\email\\";
const char *const kVorlagen[3] = {"c:\\kolliwerk\\Vorlage1.htm", "c:\\kolliwerk\\Vorlage2.htm",
                                  "c:\\kolliwerk\\Vorlage3.htm"};

// Fields a sales line takes into the history, by name.
const char *const kArchivFelder[] = {"transaktnr", "datum",    "zeit",     "artikel",    "sku",
                                     "preis",      "versand",  "menge",    "total",      "email",
                                     "name",       "empfaenger", "adresse1", "adresse2", "stadt",
                                     "plz",        "land",     "kommentar", "steuer"};

// Names and titles come from the order report in the tables' OEM code page: the body is
// Windows-1252, and markup in them must not change the mail around them. The visible text
// stays the same, one character for one.
std::string html(const std::string &oem) {
    const std::string s = t::oemToAnsi(oem);
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// The current verkauf line as it shows in the mail.
std::string artikelzeile() {
    return "<P><STRONG>" + t::str(db::fieldGet("menge").number(), 2) + "x " +
           html(t::padR(db::fieldGet("artikel").text(), 75)) + " " +
           t::padL(t::str(db::fieldGet("preis").number(), 8, 2), 11) + " \x80</STRONG>";
}

std::string vorlage(int i) {
    return rt::file::memoRead(kVorlagen[i]).value_or(std::string());
}

// A mail header cannot hold a line break: a control character becomes a blank.
std::string kopfzeile(std::string s) {
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F')
            c = ' ';
    return s;
}

// The lines of every mail, as record numbers of verkauf in table order; the mails in the order
// of their first lines. A mail takes all lines of one shipment wherever they stand, and only
// lines of one buyer address: the four-character shipment number starts again at "0000" past
// 9999, so two buyers can share one.
std::vector<std::vector<std::uint32_t>> sendungen() {
    std::vector<std::vector<std::uint32_t>> mails;
    std::unordered_map<std::string, std::size_t> mailDer;
    db::selectArea("verkauf");
    db::goTop();
    while (!db::eof()) {
        const std::string schluessel = db::fieldGet("sendung").text() + '\n' + db::fieldGet("email").text();
        const auto [it, neu] = mailDer.try_emplace(schluessel, mails.size());
        if (neu)
            mails.emplace_back();
        mails[it->second].push_back(db::recNo());
        db::skip();
    }
    return mails;
}

std::string zeilenSchluessel() { return db::fieldGet("transaktnr").text() + db::fieldGet("angebotsnr").text(); }

// Appends every verkauf line whose order line key is neither in umsatz (looked up in
// transaktnr.ntx) nor appended already by this run. The index is closed while the lines are
// appended and built anew once they are on disk: written whole, it never holds a change that
// would have to be taken back with them.
void archivieren() {
    std::vector<std::uint32_t> neu;
    std::set<std::string> gesehen;
    db::selectArea("verkauf");
    for (db::goTop(); !db::eof(); db::skip()) {
        const std::string schluessel = zeilenSchluessel();
        db::selectArea("umsatz");
        const bool archiviert = db::dbSeek(schluessel);
        db::selectArea("verkauf");
        if (!archiviert && gesehen.insert(schluessel).second)
            neu.push_back(db::recNo());
    }
    db::selectArea("umsatz");
    db::ordListClear();
    for (std::uint32_t satz : neu) {
        db::selectArea("verkauf");
        db::goTo(satz);
        db::selectArea("umsatz");
        db::appendBlank();
        for (const char *f : kArchivFelder)
            db::fieldPut(f, db::fieldGet("verkauf", f));
        db::fieldPut("verschickt", true);
        db::fieldPut("angebotsnr", db::fieldGet("verkauf", "angebotsnr"));
    }
    db::commit();
    db::ordCreate("transaktnr.ntx", {}, "transaktnr+angebotsnr");
}

// ---- the run in two halves ------------------------------------------------------------------
//
// Postkurier may read email.dbf at any moment and sends what it finds there; verkauf, umsatz and
// email cannot be changed together in one step. So the run first writes everything that needs
// room on the disk beside the files it will replace: the new mail list (email.dbf.neu), the
// empty one (email.dbf.leer), every body file (emailN.htm.neu, emailN.txt.neu), the emptied
// sales table (verkauf.dbf.leer); then it appends the new lines to umsatz, commits them and
// builds transaktnr.ntx anew.
// Whatever fails up to here is taken back: the work files are removed and umsatz is cut back to
// its old length, so nothing has changed (a kill leaves at most lines in umsatz that the next
// run finds there and does not append again; it removes the work files it finds).
//
// Then the mark versandlauf.offen is written (whole, through a work file): it holds the number
// of mails and the order line keys of the lines they cover. From here on the run only goes
// forward, by renames, which need no room: the empty list replaces the old one (its rows name
// body files that are overwritten next), the body files take their names, the new list takes
// email.dbf (now Postkurier sends the mails: each row's lines are archived and its bodies are
// there), the empty sales table replaces verkauf, and the mark goes. A run that finds the mark
// does these steps again where they are not done yet, and nothing else: its mails were handed
// over already, or are now, exactly once. Should verkauf have changed meanwhile (an import),
// only the lines that the mark names, and that umsatz holds, are taken out of it.

const char *const kOffen = "versandlauf.offen";
const char *const kNeu = ".neu";   // a file's new contents, to be renamed over it
const char *const kLeer = ".leer"; // a table emptied, to be renamed over it

// The errors of files that the run reports itself; everything else goes to the program's
// standard handling.
const std::initializer_list<rt::ErrorKind> kDateifehler = {rt::ErrorKind::Open,  rt::ErrorKind::Read,
                                                           rt::ErrorKind::Write, rt::ErrorKind::Create,
                                                           rt::ErrorKind::Corrupt, rt::ErrorKind::Lock};

struct Mail {
    std::string an, betreff, basis, text;
};

// What the mark holds.
struct Abschluss {
    long mails = 0;
    std::set<std::string> schluessel; // order line keys of the lines mailed
};

// The files of a run.
struct Dateien {
    fs::path verkauf, umsatz, email; // the tables as they were opened
    fs::path ordner;                 // the mail folder
    fs::path offen;                  // the mark
};

fs::path mit(const fs::path &datei, const char *endung) {
    fs::path p = datei;
    p += endung;
    return p;
}

fs::path koerperDatei(long nr, const char *endung) {
    return rt::file::resolve(std::string(kOrdner) + "email" + std::to_string(nr) + endung);
}

bool vorhanden(const fs::path &p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

[[noreturn]] void fehler(rt::ErrorKind kind, const std::string &was, const fs::path &datei, int os = 0) {
    throw rt::RuntimeError(kind, was, datei.string(), os);
}

// Puts a work file in place, when it is still there: a run taken up again may have done it.
bool einsetzen(const fs::path &arbeit, const fs::path &ziel) {
    if (!vorhanden(arbeit))
        return false;
    if (io::rename(arbeit.c_str(), ziel.c_str()) != 0)
        fehler(rt::ErrorKind::Write, "cannot put " + arbeit.filename().string() + " in place", ziel, errno);
    return true;
}

// The work files that a run stopped before its mark left behind.
void aufraeumen(const Dateien &d) {
    for (const fs::path &p : {mit(d.email, kNeu), mit(d.email, kLeer), mit(d.verkauf, kLeer)})
        if (vorhanden(p))
            io::unlink(p.c_str());
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(d.ordner, ec))
        if (e.path().extension() == kNeu)
            io::unlink(e.path().c_str());
}

// A table file with the header of `tabelle` and no record, written beside it (name + endung):
// the table emptied, ready to be renamed over it. In a DBF header the record count stands at
// byte 4 and the header's length at byte 8; an empty table is its header and the end mark.
fs::path leereKopie(const fs::path &tabelle, const char *endung) {
    const int fd = io::open(tabelle.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fehler(rt::ErrorKind::Open, "cannot open table", tabelle, errno);
    std::string kopf(32, '\0');
    std::size_t gelesen = 0;
    try {
        gelesen = io::readAt(fd, kopf.data(), kopf.size(), 0, tabelle);
        const std::size_t laenge = static_cast<unsigned char>(kopf[8]) | static_cast<unsigned char>(kopf[9]) << 8;
        if (gelesen == 32 && laenge > 32) {
            kopf.resize(laenge);
            gelesen += io::readAt(fd, kopf.data() + 32, laenge - 32, 32, tabelle);
        }
    } catch (...) {
        io::close(fd);
        throw;
    }
    io::close(fd);
    if (gelesen != kopf.size() || kopf.size() <= 32)
        fehler(rt::ErrorKind::Corrupt, "not a DBF table", tabelle);
    std::fill(kopf.begin() + 4, kopf.begin() + 8, '\0');
    kopf += '\x1A';
    io::WorkFile w(tabelle, {.suffix = endung});
    w.write(kopf.data(), kopf.size(), 0);
    w.keep();
    return w.path();
}

// A kept work file on the disk.
void aufPlatteBringen(const fs::path &datei) {
    const int fd = io::open(datei.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fehler(rt::ErrorKind::Open, "cannot open", datei, errno);
    try {
        io::syncData(fd, datei);
    } catch (...) {
        io::close(fd);
        throw;
    }
    io::close(fd);
}

// How umsatz looked before the run appended to it. Appends change only the header's date and
// count (bytes 1 to 7) and the file from its old end on (the end mark there first): cutting it
// back to its length and writing those bytes back needs no room on the disk.
class Archivstand {
public:
    void merken(const fs::path &datei) {
        const int fd = io::open(datei.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fehler(rt::ErrorKind::Open, "cannot open table", datei, errno);
        try {
            const std::int64_t laenge = io::fileSize(fd, datei);
            kopf_.assign(static_cast<std::size_t>(std::min<std::int64_t>(laenge, 32)), '\0');
            io::readAt(fd, kopf_.data(), kopf_.size(), 0, datei);
            ende_.assign(laenge > 32 ? 1 : 0, '\0');
            io::readAt(fd, ende_.data(), ende_.size(), laenge - 1, datei);
            laenge_ = laenge;
        } catch (...) {
            io::close(fd);
            throw;
        }
        io::close(fd);
        datei_ = datei;
    }

    // Closes umsatz and takes the appended lines back; false when that failed too.
    bool zuruecknehmen() {
        if (laenge_ < 0)
            return true;
        try {
            db::closeArea("umsatz");
        } catch (const rt::RuntimeError &) {
            // What it still buffered is cut off below.
        }
        struct stat st{};
        if (::stat(datei_.c_str(), &st) == 0 && st.st_size == laenge_)
            return true; // no line got into the file
        const int fd = io::open(datei_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool ok = io::ftruncate(fd, laenge_) == 0;
        try {
            io::writeAt(fd, kopf_.data(), kopf_.size(), 0, datei_);
            io::writeAt(fd, ende_.data(), ende_.size(), laenge_ - 1, datei_);
            io::syncData(fd, datei_);
        } catch (const rt::RuntimeError &) {
            ok = false;
        }
        io::close(fd);
        return ok;
    }

private:
    fs::path datei_;
    std::int64_t laenge_ = -1;
    std::string kopf_, ende_;
};

// The templates, read once for every mail of the run. A missing one gives an empty part; one
// that is there but cannot be read stops the run before it changes anything: its mails would
// go out without that text.
std::array<std::string, 3> vorlagenLesen() {
    std::array<std::string, 3> v;
    for (int i = 0; i < 3; ++i) {
        if (std::optional<std::string> text = rt::file::memoRead(kVorlagen[i]))
            v[i] = std::move(*text);
        else if (rt::file::lastError() != ENOENT)
            fehler(rt::ErrorKind::Read, "cannot read the template", rt::file::resolve(kVorlagen[i]),
                   rt::file::lastError());
    }
    return v;
}

// Every mail of the verkauf lines, with the keys of all lines.
std::vector<Mail> zusammenstellen(const std::array<std::string, 3> &vorlagen, std::set<std::string> &schluessel) {
    std::vector<Mail> mails;
    for (const std::vector<std::uint32_t> &zeilen : sendungen()) {
        db::selectArea("verkauf");
        db::goTo(zeilen.front());
        Mail m;
        m.an = db::fieldGet("email").text();
        m.betreff = "Ihre Amazon Bestellung von " + t::oemToAnsi(t::allTrim(db::fieldGet("artikel").text()));
        // Past 999 the number keeps all its digits, so no two mails share body files.
        m.basis = "email" + std::to_string(mails.size() + 1);
        const std::string anrede = "Hallo " + html(db::fieldGet("name").text()) + ",";
        double versand = 0, preise = 0;
        std::string block;
        for (std::uint32_t satz : zeilen) {
            db::goTo(satz);
            block += artikelzeile();
            versand += db::fieldGet("versand").number();
            preise += db::fieldGet("preis").number();
            schluessel.insert(zeilenSchluessel());
        }
        block += versand::summenzeile(versand, preise);
        m.text = anrede + vorlagen[0] + block + vorlagen[1] + vorlagen[2];
        mails.push_back(std::move(m));
    }
    return mails;
}

// The new mail list beside email.dbf (written, not yet synced).
fs::path listeSchreiben(const Dateien &d, const std::vector<Mail> &mails) {
    const fs::path neu = leereKopie(d.email, kNeu);
    if (!db::useArea(neu.string(), "EMAILNEU", db::inNewArea(db::Share::Exclusive)))
        fehler(rt::ErrorKind::Open, "cannot open the new mail list", neu);
    for (const Mail &m : mails)
        versand::zeileAnhaengen(m.an, m.betreff, m.basis);
    db::closeArea();
    return neu;
}

std::string alsText(const Abschluss &a) {
    static const char *const ziffern = "0123456789abcdef";
    std::string s = "kolliwerk versandlauf\nmails " + std::to_string(a.mails) + "\n";
    for (const std::string &k : a.schluessel) {
        s += "zeile ";
        for (unsigned char c : k) {
            s += ziffern[c >> 4];
            s += ziffern[c & 15];
        }
        s += '\n';
    }
    return s;
}

Abschluss abschlussLesen(const fs::path &datei) {
    const std::optional<std::string> text = rt::file::memoRead(datei.string());
    if (!text)
        fehler(rt::ErrorKind::Read, "cannot read the mark of a mail run", datei, rt::file::lastError());
    Abschluss a;
    std::istringstream in(*text);
    std::string zeile;
    bool kopf = std::getline(in, zeile) && zeile == "kolliwerk versandlauf";
    bool zahl = false;
    auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    while (kopf && std::getline(in, zeile)) {
        if (zeile.rfind("mails ", 0) == 0) {
            a.mails = std::atol(zeile.c_str() + 6);
            zahl = true;
        } else if (zeile.rfind("zeile ", 0) == 0 && zeile.size() % 2 == 0) {
            std::string k;
            for (std::size_t i = 6; i + 1 < zeile.size(); i += 2)
                k += static_cast<char>(hex(zeile[i]) << 4 | hex(zeile[i + 1]));
            a.schluessel.insert(k);
        } else {
            kopf = false;
        }
    }
    if (!kopf || !zahl || a.mails < 0)
        fehler(rt::ErrorKind::Corrupt, "the mark of a mail run is damaged", datei);
    return a;
}

// The message of a run that stopped before its mark: what failed (naming the file that the
// user knows, not the work file), then what that left.
Ergebnis fehlschlag(const rt::RuntimeError &f, const std::string &folge) {
    rt::RuntimeError fuerMeldung = f;
    fs::path datei(f.file);
    for (const char *endung : {kNeu, kLeer, ".tmp"})
        if (datei.extension() == endung)
            datei.replace_extension();
    fuerMeldung.file = datei.string();
    // The user wanted the file written: that its creation failed is no news to him.
    if (fuerMeldung.kind == rt::ErrorKind::Create)
        fuerMeldung.kind = rt::ErrorKind::Write;
    return {Ausgang::NichtGeschrieben, 0, rt::file::errorMessage(fuerMeldung) + "\n" + folge, f};
}

const char *const kNichtsGeaendert = "Es wurde nichts ge\x84ndert.";

// Takes the lines that the mark names, and umsatz holds, out of verkauf (all lines in the run
// itself, which held verkauf from the start: its emptied copy replaces it). Answers how many
// lines stay.
long verkaufLeeren(const Dateien &d, const Abschluss &a, bool pruefen) {
    std::set<std::string> archiviert;
    if (pruefen) {
        db::selectArea("umsatz");
        db::goTop();
        for (; !db::eof(); db::skip())
            if (a.schluessel.count(zeilenSchluessel()))
                archiviert.insert(zeilenSchluessel());
    }
    const std::set<std::string> &weg = pruefen ? archiviert : a.schluessel;
    db::selectArea("verkauf");
    std::vector<std::uint32_t> zeilen;
    long rest = 0;
    for (db::goTop(); !db::eof(); db::skip()) {
        if (weg.count(zeilenSchluessel()))
            zeilen.push_back(db::recNo());
        else
            ++rest;
    }
    const fs::path leer = mit(d.verkauf, kLeer);
    if (rest == 0) {
        if (einsetzen(leer, d.verkauf))
            io::syncFolder(d.verkauf.parent_path());
        else if (!zeilen.empty())
            db::zap();
        return 0;
    }
    if (vorhanden(leer))
        io::unlink(leer.c_str());
    for (std::uint32_t r : zeilen) {
        db::goTo(r);
        db::deleteRecord();
    }
    db::pack();
    return rest;
}

// The second half: only renames (and, when verkauf changed since, a pack), each done once.
Ergebnis abschliessen(const Dateien &d, const Abschluss &a, bool nachholen) {
    enum { Bereit, Uebergeben, Geleert } stand = Bereit;
    long rest = 0;
    try {
        einsetzen(mit(d.email, kLeer), d.email);
        for (long nr = 1; nr <= a.mails; ++nr)
            for (const char *endung : {".htm", ".txt"}) {
                const fs::path ziel = koerperDatei(nr, endung);
                einsetzen(mit(ziel, kNeu), ziel);
            }
        io::syncFolder(d.ordner);
        einsetzen(mit(d.email, kNeu), d.email);
        io::syncFolder(d.email.parent_path());
        stand = Uebergeben;
        rest = verkaufLeeren(d, a, nachholen);
        stand = Geleert;
        if (io::unlink(d.offen.c_str()) != 0 && errno != ENOENT)
            fehler(rt::ErrorKind::Write, "cannot remove the mark of the mail run", d.offen, errno);
        io::syncFolder(d.offen.parent_path());
    } catch (const rt::RuntimeError &f) {
        const std::string n = std::to_string(a.mails);
        const std::string weiter =
            " Der n\x84" "chste Versandlauf holt das nach, ohne eine Email doppelt zu versenden.";
        std::string folge;
        switch (stand) {
        case Bereit:
            folge = "Die Verk\x84ufe sind archiviert, die Emails aber noch nicht an Postkurier \x81" "bergeben." + weiter;
            break;
        case Uebergeben:
            folge = n + " Emails sind an Postkurier \x81" "bergeben und die Verk\x84ufe archiviert, aber die Tabelle "
                        "verkauf.dbf ist noch nicht geleert." + weiter;
            break;
        case Geleert:
            folge = n + " Emails sind an Postkurier \x81" "bergeben, die Verk\x84ufe archiviert und die Tabelle "
                        "verkauf.dbf geleert; nur die Datei " + std::string(kOffen) + " ist geblieben. Der n\x84"
                        "chste Versandlauf entfernt sie, ohne eine Email doppelt zu versenden.";
            break;
        }
        Ergebnis e = fehlschlag(f, folge);
        e.ausgang = Ausgang::Unterbrochen;
        e.mails = stand == Bereit ? 0 : a.mails;
        return e;
    }
    if (!nachholen)
        return {Ausgang::Uebergeben, a.mails,
                t::str(static_cast<double>(a.mails), 5) + convert(" Emails an Postkurier \xFC" "bergeben!")};
    std::string meldung = "Der unterbrochene Versandlauf ist jetzt abgeschlossen: " + std::to_string(a.mails) +
                          " Emails an Postkurier \x81" "bergeben.";
    if (rest > 0)
        meldung += "\nDie Verk\x84ufe, die noch in der Tabelle verkauf.dbf stehen, versendet der n\x84" "chste Versandlauf.";
    return {Ausgang::Nachgeholt, a.mails, meldung};
}

// The first half; then the second.
Ergebnis versenden(const Dateien &d) {
    aufraeumen(d);
    Archivstand archiv;
    Abschluss a;
    try {
        db::selectArea("umsatz");
        db::ordCreate("transaktnr.ntx", {}, "transaktnr+angebotsnr");
        const std::vector<Mail> mails = zusammenstellen(vorlagenLesen(), a.schluessel);
        a.mails = static_cast<long>(mails.size());
        std::vector<fs::path> neu{leereKopie(d.email, kLeer), listeSchreiben(d, mails)};
        for (const Mail &m : mails)
            for (const char *endung : {".htm", ".txt"}) {
                io::WorkFile w(rt::file::resolve(std::string(kOrdner) + m.basis + endung), {.suffix = kNeu});
                w.write(m.text.data(), m.text.size(), 0);
                io::writeBackHint(w.fd(), 0, static_cast<std::int64_t>(m.text.size()));
                w.keep();
                neu.push_back(w.path());
            }
        neu.push_back(leereKopie(d.verkauf, kLeer));
        // Synced in one pass once all are written: the disk takes them together.
        for (const fs::path &p : neu)
            aufPlatteBringen(p);
        io::syncFolder(d.ordner);
        archiv.merken(d.umsatz);
        archivieren();
        io::replaceFile(d.offen, alsText(a));
    } catch (const rt::RuntimeError &f) {
        if (!vorhanden(d.offen)) {
            try {
                db::closeArea("EMAILNEU");
            } catch (const rt::RuntimeError &) {
                // Its file is removed below.
            }
            const bool zurueck = archiv.zuruecknehmen();
            aufraeumen(d);
            return fehlschlag(f, zurueck ? kNichtsGeaendert
                                         : "Es wurde keine Email \x81" "bergeben. Einige oder alle Verk\x84ufe stehen "
                                           "aber schon in der Tabelle umsatz.dbf; der n\x84" "chste Versandlauf \x81"
                                           "bernimmt sie nicht noch einmal.");
        }
    }
    return abschliessen(d, a, false);
}

Ergebnis oeffnenUndLaufen() {
    // The three tables stay open, exclusively, until the run is done: once it has begun to
    // change them nobody can take one away, and a refused open changes nothing.
    if (!tabelleOeffnen("verkauf.dbf", "verkauf", db::inNewArea(db::Share::Exclusive)) ||
        !tabelleOeffnen("umsatz.dbf", "umsatz", db::inNewArea(db::Share::Exclusive)) ||
        !tabelleOeffnen("email.dbf", "email", db::inNewArea(db::Share::Exclusive)))
        return {Ausgang::Verweigert, 0, {}};
    Dateien d;
    d.verkauf = db::areaOf("verkauf")->path();
    d.umsatz = db::areaOf("umsatz")->path();
    d.email = db::areaOf("email")->path();
    d.ordner = rt::file::resolve(kOrdner);
    d.offen = rt::file::resolve(kOffen);
    if (vorhanden(d.offen))
        return abschliessen(d, abschlussLesen(d.offen), true);
    return versenden(d);
}

} // namespace

namespace versand {

std::string koerper(const std::string &anrede, const std::string &block) {
    return anrede + vorlage(0) + block + vorlage(1) + vorlage(2);
}

std::string summenzeile(double versand, double preise) {
    return "<P>zuz\xFCglich Versandkosten " + t::str(versand, 6, 2) + " \x80<P><STRONG>Gesamtsumme: " +
           t::str(preise + versand, 8, 2) + " \x80</STRONG>";
}

std::string koerperSchreiben(const std::string &basis, const std::string &text) {
    for (const char *endung : {".htm", ".txt"}) {
        const std::string pfad = kOrdner + basis + endung;
        if (!rt::file::memoWrit(pfad, text))
            return nichtGeschrieben(rt::file::resolve(pfad), rt::file::lastError());
    }
    return {};
}

void zeileAnhaengen(const std::string &an, const std::string &betreff, const std::string &basis) {
    db::appendBlank();
    db::fieldPut("an", kopfzeile(an));
    db::fieldPut("betreff", kopfzeile(betreff));
    db::fieldPut("htm", basis);
    db::fieldPut("txt", basis);
}

Ergebnis lauf() {
    Abfangen abfangen(kDateifehler);
    Ergebnis e;
    try {
        e = oeffnenUndLaufen();
    } catch (const rt::RuntimeError &f) {
        // Only what fails before anything changed gets here: an open, reading the mark.
        e = fehlschlag(f, kNichtsGeaendert);
    }
    try {
        db::closeAll();
    } catch (const rt::RuntimeError &) {
        // Everything the run wrote is committed; nothing is left to write.
    }
    return e;
}

} // namespace versand

} // namespace kw
