#include "shipping/versandlauf.h"

#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/text/text.h"
#include "shell/tabellen.h"
#include "shell/textfunktionen.h"
#include "shell/schreibfehler.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kw {

namespace db = rt::db;
namespace t = rt::text;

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

// Writes the mails of all verkauf lines into the mail folder and email. Stops at the first
// body that cannot be written, with fehler saying which; answers how many mails were written.
long mailsSchreiben(std::string &fehler) {
    long zaehler = 0;
    for (const std::vector<std::uint32_t> &zeilen : sendungen()) {
        ++zaehler;
        db::selectArea("verkauf");
        db::goTo(zeilen.front());
        const std::string an = db::fieldGet("email").text();
        const std::string betreff = "Ihre Amazon Bestellung von " + t::oemToAnsi(t::allTrim(db::fieldGet("artikel").text()));
        // Past 999 the number keeps all its digits, so no two mails share body files.
        const std::string basis = "email" + std::to_string(zaehler);
        const std::string anrede = "Hallo " + html(db::fieldGet("name").text()) + ",";

        double versand = 0, preise = 0;
        std::string block;
        for (std::uint32_t satz : zeilen) {
            db::goTo(satz);
            block += artikelzeile();
            versand += db::fieldGet("versand").number();
            preise += db::fieldGet("preis").number();
        }
        // The body comes first, so no row ever points at a body that is not there.
        block += versand::summenzeile(versand, preise);
        fehler = versand::koerperSchreiben(basis, versand::koerper(anrede, block));
        if (!fehler.empty())
            return zaehler - 1;
        db::selectArea("email");
        versand::zeileAnhaengen(an, betreff, basis);
    }
    return zaehler;
}

// After a failed run the list is emptied: its rows would send mails for lines that stay in
// verkauf and are mailed again by the next run.
void listeLeeren() {
    try {
        Abfangen abfangen({rt::ErrorKind::Write, rt::ErrorKind::Create});
        db::selectArea("email");
        try {
            db::closeArea();
        } catch (const rt::RuntimeError &) {
            // What is still cached cannot be written either; it goes with the area.
        }
        if (tabelleOeffnen("email.dbf", "email", db::inNewArea(db::Share::Exclusive)))
            db::zap();
    } catch (const rt::RuntimeError &) {
        // The rows left point at bodies that were written; the message tells the run failed.
    }
}

// Appends every verkauf line whose order line key is not in umsatz yet.
void archivieren() {
    db::selectArea("verkauf");
    db::goTop();
    while (!db::eof()) {
        const std::string schluessel =
            db::fieldGet("transaktnr").text() + db::fieldGet("angebotsnr").text();
        db::selectArea("umsatz");
        if (!db::dbSeek(schluessel)) {
            db::appendBlank();
            for (const char *f : kArchivFelder)
                db::fieldPut(f, db::fieldGet("verkauf", f));
            db::fieldPut("verschickt", true);
            db::fieldPut("angebotsnr", db::fieldGet("verkauf", "angebotsnr"));
        }
        db::selectArea("verkauf");
        db::skip();
    }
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
    // The three tables stay open, exclusively, until the run is done: once it has begun to
    // change them nobody can take one away, and a refused open changes nothing.
    if (!tabelleOeffnen("verkauf.dbf", "verkauf", db::inNewArea(db::Share::Exclusive)))
        return {Ausgang::Verweigert, 0, {}};
    if (!tabelleOeffnen("umsatz.dbf", "umsatz", db::inNewArea(db::Share::Exclusive)) ||
        !tabelleOeffnen("email.dbf", "email", db::inNewArea(db::Share::Exclusive))) {
        db::closeAll();
        return {Ausgang::Verweigert, 0, {}};
    }
    db::selectArea("umsatz");
    db::ordCreate("transaktnr.ntx", {}, "transaktnr+angebotsnr");
    db::selectArea("email");
    db::zap();

    // Nothing is archived before every body and row is written: a line leaves verkauf only
    // when its mail is there.
    long mails = 0;
    std::string fehler;
    try {
        Abfangen abfangen({rt::ErrorKind::Write, rt::ErrorKind::Create});
        mails = mailsSchreiben(fehler);
        if (fehler.empty()) {
            db::selectArea("email");
            db::commit();
        }
    } catch (const rt::RuntimeError &e) {
        fehler = nichtGeschrieben(e.file, e.osCode);
    }
    if (!fehler.empty()) {
        listeLeeren();
        db::closeAll();
        return {Ausgang::NichtGeschrieben, 0, fehler + "\nEs wurde nichts archiviert."};
    }

    archivieren();
    // The history is on disk before the lines leave verkauf.
    db::selectArea("umsatz");
    db::commit();
    db::selectArea("verkauf");
    db::zap();
    db::closeAll();
    return {Ausgang::Uebergeben, mails,
            t::str(static_cast<double>(mails), 5) + convert(" Emails an Postkurier \xFC" "bergeben!")};
}

} // namespace versand

} // namespace kw
