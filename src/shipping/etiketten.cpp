#include "shipping/etiketten.h"

#include "platform/db/db.h"
#include "platform/gui/boxes.h"
#include "platform/text/text.h"
#include "shell/publics.h"
#include "shell/funktionen.h"
#include "shipping/drucker.h"

#include <string>
#include <vector>

namespace kw {

namespace db = rt::db;
namespace p = rt::print;
namespace t = rt::text;

namespace {

// What the labels take from the settings record.
struct Einstellungen {
    std::string etidruck;
    std::string etiart;
    bool hochformat = true;
    std::string abschrift;
    double abgro = 0;
    std::string emschrift;
    double emgro = 0;
    int links = 20; // left edge of continuous labels
    int abstando = 0;
};

Einstellungen einstellungen() {
    auto feld = [](const char *name) { return db::fieldGet("OPTIONS", name); };
    Einstellungen e;
    e.etidruck = feld("etidruck").text();
    e.etiart = feld("etiart").text();
    e.hochformat = feld("hochformat").logical();
    e.abschrift = feld("abschrift").text();
    e.abgro = feld("abgro").number();
    e.emschrift = feld("emschrift").text();
    e.emgro = feld("emgro").number();
    e.links = static_cast<int>(feld("abstandl").number()) + 20;
    e.abstando = static_cast<int>(feld("abstando").number());
    return e;
}

bool leer(const std::string &s) {
    return t::allTrim(s).empty();
}

// The recipient lines of the current adress row: name, the address lines that are not empty,
// then the town line with the country prefix (none for Germany).
struct Anschrift {
    std::vector<std::string> zeilen;
    bool ohneAdresse1 = false;
    bool ohneAdresse2 = false;
    bool fett = false;
};

Anschrift anschrift() {
    Anschrift a;
    const std::string adresse1 = db::fieldGet("adresse1").text();
    const std::string adresse2 = db::fieldGet("adresse2").text();
    const std::string land = db::fieldGet("land").text();
    a.zeilen.push_back(db::fieldGet("empfaenger").text());
    a.ohneAdresse1 = leer(adresse1);
    a.ohneAdresse2 = leer(adresse2);
    if (!a.ohneAdresse1)
        a.zeilen.push_back(adresse1);
    if (!a.ohneAdresse2)
        a.zeilen.push_back(adresse2);
    const std::string prefix = t::left(land, 2) == "DE" ? "" : t::left(land, 2) + " ";
    a.zeilen.push_back(prefix + t::allTrim(db::fieldGet("plz").text()) + " " + db::fieldGet("stadt").text());
    a.fett = db::fieldGet("fett").logical();
    return a;
}

// One continuous label as its own job on its own presentation space. The test label
// underlines the sender face as well. False when the printer was not there or did not take
// the job (the user has been told).
bool endlosEtikett(const Einstellungen &e, const std::vector<std::string> &zeilen, bool unterstrichen) {
    PresSpace ps = etiPrinterPS(e.etidruck);
    if (!druckerGefunden(ps, e.etidruck))
        return false;
    p::XbpPrinter *drucker = ps->device();
    drucker->setOrientation(e.hochformat ? p::Orientation::Portrait : p::Orientation::Landscape);
    std::vector<p::XbpFont> fonts = p::XbpFont(ps.get()).list();
    if (!auftragBeginnen(drucker, "Etikett"))
        return false;
    int y = seitenanfang(ps.get());

    // An unmatched sender face leaves the font object as made: the printer's default face.
    p::XbpFont standard(ps.get());
    const auto absender = schriftSuchen(fonts, t::trim(e.abschrift));
    p::XbpFont &abs = absender ? fonts[*absender] : standard;
    if (unterstrichen)
        abs.underscore = true;
    schriftSetzen(ps.get(), abs, e.abgro);
    y = vorschub(ps.get(), y, E_ABSENDER, e.hochformat ? e.abstando : e.abstando - 500);
    p::graStringAt(ps.get(), {e.links, y}, E_ABSENDER);
    const p::Point ende = p::graPos(ps.get());
    for (int k = 2; k <= 4; ++k)
        p::graLine(ps.get(), p::Point{e.links, ende.y - k}, {ende.x, ende.y - k});

    // Without a match the sender face stays current. The same entry as the sender's keeps
    // its underline.
    if (const auto empf = schriftSuchen(fonts, t::trim(e.emschrift)))
        schriftSetzen(ps.get(), fonts[*empf], e.emgro);
    for (const std::string &zeile : zeilen) {
        y = vorschub(ps.get(), y, zeile, 11);
        p::graStringAt(ps.get(), {e.links, y}, zeile);
    }
    return auftragBeenden(drucker);
}

void endlosEtiketten(const Einstellungen &e) {
    while (!db::eof()) {
        if (!endlosEtikett(e, anschrift().zeilen, false))
            return;
        db::skip();
    }
}

// A4 sheets of 2 x 8 labels, one job a page.
class Bogen {
public:
    explicit Bogen(const Einstellungen &e)
        : etidruck_(e.etidruck), ps_(etiPrinterPS(e.etidruck)), fonts_(p::XbpFont(ps_.get()).list()) {}

    void drucken() {
        if (!druckerGefunden(ps_, etidruck_))
            return;
        p::XbpPrinter *drucker = ps_->device();
        if (!auftragBeginnen(drucker, "Etiketten"))
            return;
        y_ = seitenanfang(ps_.get());
        const auto regulaer = schriftSuchen(fonts_, "Courier New");
        if (!regulaer) {
            // Nothing to print with: the job started above is discarded rather than left open.
            drucker->abortDoc();
            return;
        }
        regulaer_ = *regulaer;
        fett_ = fettIndex(fonts_, regulaer_);
        letzte_ = regulaer_;
        seitenbeginn();

        int reihe = 0;
        while (!db::eof()) {
            etikett(20, 11);
            db::skip();
            if (!db::eof()) {
                // Up beside the left label.
                etikett(1070, -347);
                db::skip();
            }
            if (++reihe == 8) {
                reihe = 0;
                if (!auftragBeenden(drucker) || !auftragBeginnen(drucker, "Etiketten"))
                    return;
                y_ = seitenanfang(ps_.get());
                seitenbeginn();
            }
        }
        auftragBeenden(drucker);
    }

private:
    void seitenbeginn() {
        schriftSetzen(ps_.get(), fonts_[letzte_], 11);
        y_ = vorschub(ps_.get(), y_, "", -50);
    }

    void zeile(int x, const std::string &text, int gap) {
        y_ = vorschub(ps_.get(), y_, text, gap);
        p::graStringAt(ps_.get(), {x, y_}, text);
    }

    void etikett(int x, int absenderGap) {
        const Anschrift a = anschrift();
        letzte_ = a.fett ? fett_ : regulaer_;
        p::XbpFont &font = fonts_[letzte_];
        schriftSetzen(ps_.get(), font, 7);
        zeile(x, E_ABSENDER, absenderGap);
        schriftSetzen(ps_.get(), font, 11);
        for (const std::string &z : a.zeilen)
            zeile(x, z, 11);
        // Every label equally tall, whatever lines it lacks.
        if (a.ohneAdresse2)
            y_ = vorschub(ps_.get(), y_, "", 11);
        if (a.ohneAdresse1)
            y_ = vorschub(ps_.get(), y_, "", 11);
        y_ = vorschub(ps_.get(), y_, "", 135);
    }

    std::string etidruck_;
    PresSpace ps_;
    std::vector<p::XbpFont> fonts_;
    std::size_t regulaer_ = 0, fett_ = 0, letzte_ = 0;
    int y_ = 0;
};

// The buyer list: one row per e-mail address of verkauf, from its first line in the order of
// verkauf2.ntx; fett when the address has further lines.
void kaeuferliste() {
    db::selectArea("verkauf");
    db::goTop();
    while (!db::eof()) {
        const rt::Value email = db::fieldGet("email");
        db::selectArea("adress");
        if (!db::dbSeek(email)) {
            db::appendBlank();
            db::fieldPut("SKU", db::fieldGet("verkauf", "sku"));
            for (const char *feld : {"email", "empfaenger", "adresse1", "adresse2", "stadt", "plz", "land"})
                db::fieldPut(feld, db::fieldGet("verkauf", feld));
            db::fieldPut("fett", false);
        } else if (db::rlock()) {
            db::fieldPut("fett", true);
        }
        db::selectArea("verkauf");
        db::skip();
    }
}

} // namespace

std::size_t fettIndex(const std::vector<p::XbpFont> &liste, std::size_t regulaer) {
    return regulaer + 1 < liste.size() ? regulaer + 1 : regulaer;
}

void etiketten() {
    db::setSoftSeek(false);
    if (rt::gui::confirmBox(nullptr, "Sollen die Etiketten gedruckt werden ?", "Drucken", rt::gui::MbYesNo,
                            rt::gui::MbQuestion) != rt::gui::MbRetYes)
        return;
    if (!tabelleOeffnenOderMelden("options", {}, db::inNewArea()))
        return;
    const Einstellungen e = einstellungen();

    if (!tabelleOeffnenOderMelden("verkauf.dbf", {}, db::inNewArea(db::Share::BySetting, {"verkauf2.ntx"})) ||
        !tabelleOeffnenOderMelden("adress.dbf", {}, db::inNewArea(db::Share::Exclusive)))
        return;
    db::zap();
    db::ordCreate("adress2.ntx", {}, "sku");
    db::ordCreate("adress1.ntx", {}, "email");
    db::closeArea();
    if (!tabelleOeffnenOderMelden("adress.dbf", {},
                                  db::inNewArea(db::Share::BySetting, {"adress2.ntx", "adress1.ntx"})))
        return;
    db::ordSetFocus(2);

    kaeuferliste();

    db::selectArea("verkauf");
    db::closeArea();
    db::selectArea("adress");
    db::ordSetFocus(1);
    db::goTop();

    if (t::left(e.etiart, 2) == "DI")
        Bogen(e).drucken();
    else
        endlosEtiketten(e);

    db::selectArea("OPTIONS");
    db::closeArea();
}

void testeti() {
    if (db::select("OPTIONS") == 0) // the settings screen's table has gone
        return;
    db::selectArea("OPTIONS");
    const Einstellungen e = einstellungen();
    endlosEtikett(e, {"Max Mustermann", "c/o Firma Mustermann", "Bergstr. 122b", "AT-12345 Musterwien"}, true);
    db::selectArea("OPTIONS");
}

} // namespace kw
