#include "shipping/laufzettel.h"

#include "platform/db/db.h"
#include "platform/gui/boxes.h"
#include "platform/text/text.h"
#include "shell/funktionen.h"
#include "shipping/drucker.h"

#include <algorithm>

namespace kw {

namespace db = rt::db;
namespace p = rt::print;
namespace t = rt::text;

namespace {

constexpr int kZeilenJeSeite = 55;

// Page head: the title with its double rule, then down to the first body line in 11 points.
int seitenkopf(p::XbpPresSpace *ps, p::XbpFont &font, int y) {
    schriftSetzen(ps, font, 14);
    const std::string kopf = "LAUFZETTEL VOM " + t::todayText();
    y = vorschub(ps, y, kopf, 20);
    p::graStringAt(ps, {20, y}, kopf);
    p::graLine(ps, p::Point{20, y - 7}, {740, y - 7});
    p::graLine(ps, p::Point{20, y - 2}, {740, y - 2});
    schriftSetzen(ps, font, 11);
    return vorschub(ps, y, "", 30);
}

// One body line from the current record: fixed-width pieces, so the fixed-pitch face makes
// columns.
std::string zeile() {
    const double anzahl = db::fieldGet("anzahl").number();
    std::string s = anzahl != 1 ? "** " : "   ";
    s += db::fieldGet("sku").text();
    s += ' ';
    s += t::str(anzahl, 2);
    s += ' ';
    s += t::str(db::fieldGet("menge").number(), 2);
    s += "x ";
    s += t::left(db::fieldGet("artikel").text(), 33);
    s += "   ";
    s += t::left(db::fieldGet("empfaenger").text(), 20);
    s += "  ";
    s += t::str(db::fieldGet("preis").number(), 6, 2);
    return s;
}

} // namespace

void laufzettel() {
    if (!tabelleOeffnenOderMelden("options", {}, db::inNewArea()))
        return;
    if (rt::gui::confirmBox(nullptr, "Soll der Laufzettel gedruckt werden ?", "Drucken", rt::gui::MbYesNo,
                            rt::gui::MbQuestion) != rt::gui::MbRetYes)
        return;

    const std::string laufdruck = db::fieldGet("laufdruck").text();
    PresSpace ps = LaufPrinterPS(laufdruck);
    if (!druckerGefunden(ps, laufdruck))
        return;
    p::XbpPrinter *drucker = ps->device();
    std::vector<p::XbpFont> fonts = p::XbpFont(ps.get()).list();
    if (!auftragBeginnen(drucker, "Laufzettel"))
        return;
    int y = seitenanfang(ps.get());

    // A refused open ends the run: the job begun above is discarded, the index left alone.
    if (!tabelleOeffnenOderMelden("verkauf.dbf", {}, db::inNewArea(db::Share::Exclusive))) {
        drucker->abortDoc();
        return;
    }
    db::ordCreate("verkauf2.ntx", {}, "ftrim(sku)");
    db::closeArea();
    if (!tabelleOeffnenOderMelden("verkauf.dbf", {}, db::inNewArea(db::Share::BySetting, {"verkauf2.ntx"}))) {
        drucker->abortDoc();
        return;
    }

    const auto gefunden = schriftSuchen(fonts, "Courier New");
    if (!gefunden) {
        // Nothing to print with: the job started above is discarded rather than left open.
        drucker->abortDoc();
        return;
    }
    p::XbpFont &font = fonts[*gefunden];
    y = seitenkopf(ps.get(), font, y);

    int zaehler = 0;
    db::goTop();
    while (!db::eof()) {
        const std::string text = zeile();
        y = vorschub(ps.get(), y, text, 11);
        p::graStringAt(ps.get(), {20, y}, text);
        p::graLine(ps.get(), p::Point{20, y - 7}, {2000, y - 7});
        db::skip();
        if (++zaehler == kZeilenJeSeite) {
            zaehler = 0;
            if (!auftragBeenden(drucker) || !auftragBeginnen(drucker, "Laufzettel"))
                return;
            y = seitenkopf(ps.get(), font, seitenanfang(ps.get()));
        }
    }
    auftragBeenden(drucker);
}

} // namespace kw
