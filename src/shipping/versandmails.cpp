#include "shipping/versandmails.h"

#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/gui/boxes.h"
#include "platform/text/text.h"
#include "shell/funktionen.h"
#include "shipping/bereich.h"

#include <filesystem>
#include <string>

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

void leeren(const char *datei) {
    db::useArea(datei, {}, neuerBereich(true));
    db::zap();
    db::closeArea();
}

// Names and titles come from the order report; markup in them must not change the mail around
// them. The visible text stays the same.
std::string html(const std::string &s) {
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

std::string summenzeile(double versand, double preise) {
    return "<P>zuz\xFCglich Versandkosten " + t::str(versand, 6, 2) + " \x80<P><STRONG>Gesamtsumme: " +
           t::str(preise + versand, 8, 2) + " \x80</STRONG>";
}

std::string vorlage(int i) {
    return rt::file::memoRead(kVorlagen[i]).value_or(std::string());
}

struct Mail {
    std::string an, betreff, name;
};

// Writes the mails of all verkauf lines; answers how many were handed over.
long mailsSchreiben() {
    long zaehler = 0;
    long geschrieben = 0;
    db::selectArea("verkauf");
    db::goTop();
    while (!db::eof()) {
        ++zaehler;
        Mail m;
        m.an = db::fieldGet("email").text();
        m.betreff = "Ihre Amazon Bestellung von " + t::allTrim(db::fieldGet("artikel").text());
        // Past 999 the number keeps all its digits, so no two mails share body files.
        const std::string basis = "email" + std::to_string(zaehler);

        const std::string sendung = db::fieldGet("sendung").text();
        double versand = db::fieldGet("versand").number();
        double preise = db::fieldGet("preis").number();
        const std::string anrede = "Hallo " + html(db::fieldGet("name").text()) + ",";
        std::string block = artikelzeile();
        db::skip();
        while (!db::eof() && db::fieldGet("sendung").text() == sendung) {
            block += artikelzeile();
            versand += db::fieldGet("versand").number();
            preise += db::fieldGet("preis").number();
            db::skip();
        }
        // Every mail gets its body, the last one too: a row without fresh files would make
        // Postkurier send a missing file or the one an earlier run left under that name.
        block += summenzeile(versand, preise);
        const std::string text = anrede + vorlage(0) + block + vorlage(1) + vorlage(2);
        const std::string pfad = std::string(kOrdner) + basis;
        const bool htmOk = rt::file::memoWrit(pfad + ".htm", text);
        const bool txtOk = htmOk && rt::file::memoWrit(pfad + ".txt", text);
        if (!txtOk) {
            // No row points at a body that is not there; the count says what was handed over.
            std::filesystem::remove(rt::file::resolve(pfad + ".htm"));
            continue;
        }
        db::selectArea("email");
        db::appendBlank();
        db::fieldPut("an", m.an);
        db::fieldPut("betreff", m.betreff);
        db::fieldPut("htm", basis);
        db::fieldPut("txt", basis);
        ++geschrieben;
        db::selectArea("verkauf");
    }
    return geschrieben;
}

// Appends every verkauf line whose order line key is not in umsatz yet.
void archivieren() {
    db::OpenOptions o = neuerBereich();
    o.indexes = {"transaktnr.ntx"};
    db::useArea("umsatz.dbf", "umsatz", o);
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

void versandmails(rt::gui::XbpDialog *) {
    if (!frage("Sollen die Emails jetzt versendet werden?"))
        return;

    db::useArea("umsatz.dbf", {}, neuerBereich(true));
    db::ordCreate("transaktnr.ntx", {}, "transaktnr+angebotsnr");
    db::closeArea();

    leeren("email.dbf");

    db::useArea("verkauf.dbf", "verkauf", neuerBereich());
    db::useArea("email.dbf", "email", neuerBereich());
    const long mails = mailsSchreiben();
    db::selectArea("email");
    db::closeArea();

    archivieren();
    db::selectArea("umsatz");
    db::closeArea();
    db::selectArea("verkauf");
    db::closeArea();
    leeren("verkauf.dbf");

    db::closeAll();
    rt::gui::msgBox(t::str(static_cast<double>(mails), 5) + convert(" Emails an Postkurier \xFC" "bergeben!"));
}

} // namespace kw
