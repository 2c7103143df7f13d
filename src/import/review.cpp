/*
 * Builds the review window over `verkauf`: a browse of its lines above a web view of the current
 * line's order page. It then runs an event loop until a close event. The browse's navigation
 * blocks and columns read whichever work area is current at the time they are called. A double
 * click dispatches by column in `felder_edit`, and a right click in `feld_storno` moves the line
 * into `storno`, lowers the buyer's line count and renumbers the shipments. Every change to an
 * existing line goes through `gesperrt`. `oBrowse` and `oHTML` are set only while `durchsicht`
 * runs.
 */
#include "import/review.h"

#include "import/entry.h"
#include "import/zeile.h"
#include "platform/db/db.h"
#include "platform/gui/browse.h"
#include "platform/gui/dialog.h"
#include "platform/gui/events.h"
#include "platform/text/text.h"
#include "platform/web/htmlviewer.h"
#include "shell/browsedb.h"
#include "shell/funktionen.h"
#include "shell/publics.h"
#include "shell/tabellen.h"

namespace kw {

namespace db = rt::db;
namespace gui = rt::gui;

std::function<void(rt::web::XbpHTMLViewer *, const std::string &)> seiteZeigen =
    [](rt::web::XbpHTMLViewer *view, const std::string &url) { view->navigate(url); };

namespace {

gui::XbpBrowse *oBrowse = nullptr;
rt::web::XbpHTMLViewer *oHTML = nullptr;

struct Spalte {
    int feld;
    int breite;
    const char *kopf;
};
// Columns in display order: field position in `verkauf`, width, heading.
const Spalte spalten[] = {
    {22, 3, "POS"},    {12, 15, "KUNDE"},   {4, 39, "ARTIKEL"},   {8, 3, "ANZ"},
    {6, 3, "PREIS"},   {7, 3, "PORTO"},     {9, 3, "TOTAL"},      {17, 3, "LA"},
    {1, 11, "TRANSAKT"}, {13, 15, "ADRESSE1"}, {14, 15, "ADRESSE2"}, {16, 4, "PLZ"},
    {15, 15, "ORT"},
};

// The order page of the current line: the prefix followed by the order number as stored.
void bestellseiteZeigen() {
    if (oHTML && seiteZeigen)
        seiteZeigen(oHTML, amazon + db::fieldGet("verkauf", "transaktnr").text());
}

// A change of an existing line is made only under its record lock; a refused lock skips it.
// Releasing the lock writes the line into the file: the table is as the user sees it.
template <class F> void gesperrt(F &&aenderung) {
    if (db::rlock()) {
        aenderung();
        db::unlock();
    }
}

} // namespace

gui::XbpBrowse *durchsichtBrowse() { return oBrowse; }
rt::web::XbpHTMLViewer *durchsichtSeite() { return oHTML; }

void durchsicht(gui::XbpDialog *oxbp) {
    // In the current work area (not a new one).
    if (!tabelleOeffnenOderMelden("verkauf", {}, {.indexes = {"verkauf.ntx", "verkauf2.ntx"}}))
        return;
    // Deleted records are hidden, so a line that `feld_storno` deletes drops out of the browse.
    db::setDeleted(true);

    gui::XbpIWindow *area = oxbp->drawingArea();
    auto *browse = new gui::XbpBrowse(area, nullptr, {0, 400}, {1010, 280});
    browse->skipBlock = [](long n) { return db::dbSkipper(n); };
    browse->goTopBlock = [] { db::goTop(); };
    browse->goBottomBlock = [] { db::goBottom(); };
    browse->phyPosBlock = [] { return static_cast<long>(db::recNo()); };
    // The position is scaled by 10 to fit the range 0 to 1000 that the first and last position
    // blocks give; `goPosBlock` divides it back, so 425 goes to 42.5.
    browse->posBlock = [] { return static_cast<long>(db::dbPosition() * 10); };
    browse->goPosBlock = [](long n) { db::dbGoPosition(n / 10.0); };
    browse->lastPosBlock = [] { return 1000L; };
    browse->firstPosBlock = [] { return 0L; };
    browse->eofBlock = [] { return db::used() && db::eof(); }; // an empty table shows no line
    browse->setCursorMode(gui::CursorRow);
    browse->create();
    for (const Spalte &s : spalten) {
        const std::string name = db::fieldName(s.feld);
        // Read from whatever area is current, as the field accessor does; nothing once the
        // table has gone ("Schliessen").
        browse->addColumn(
            [name]() -> rt::Value { return db::used() && db::fieldPos(name) ? db::fieldGet(name) : rt::Value(); },
            s.breite, s.kopf, feldForm(s.feld));
    }

    area->resize = [area](const gui::Param &, const gui::Param &mp2, gui::XbpPart *) {
        // The browse is the area's first child, so only the browse follows the new size; the web
        // view keeps its own.
        if (!area->childList().empty())
            area->childList().front()->setSize(mp2.size());
    };
    browse->itemSelected = [browse](const gui::Param &, const gui::Param &, gui::XbpPart *) { felder_edit(browse); };
    browse->itemRbDown = [browse](const gui::Param &, const gui::Param &, gui::XbpPart *) { feld_storno(browse); };
    browse->show();
    gui::setAppFocus(browse);
    oBrowse = browse;

    auto *html = new rt::web::XbpHTMLViewer(area, nullptr, {0, 0}, {1015, 400});
    html->create();
    oHTML = html;
    bestellseiteZeigen();
    gui::setAppFocus(html);

    int code;
    do {
        gui::Param mp1, mp2;
        gui::XbpPart *target = nullptr;
        code = gui::appEvent(mp1, mp2, target);
        // The close event is itself dispatched to its target before the loop ends.
        if (target)
            target->handleEvent(code, mp1, mp2);
    } while (code != gui::ev::Close);

    // The controls themselves are not deleted here; clearing the pointers makes
    // `durchsichtBrowse`, `durchsichtSeite` and `bestellseiteZeigen` see no window.
    oBrowse = nullptr;
    oHTML = nullptr;
}

void feld_storno(gui::XbpBrowse *abrowse) {
    const std::string titel = rt::text::left(db::fieldGet("verkauf", "artikel").text(), 20);
    if (!frage("Den Artikel " + titel + " wirklich stornieren?"))
        return;
    // The e-mail and count are read while the cancelled line is still current, before `storno` is
    // selected and the record moves.
    const rt::Value email = db::fieldGet("verkauf", "email");
    const double anzahl = db::fieldGet("verkauf", "anzahl").number();

    // Nothing is changed when storno cannot be had: the line stays as it is.
    const auto verweigert = [] {
        db::selectArea("verkauf");
        oeffnenVerweigert();
    };
    // `storno` is opened exclusively first so that its index can be rebuilt, then opened again
    // with that index to take the copy.
    if (!tabelleOeffnen("storno.dbf", {}, db::inNewArea(db::Share::Exclusive)))
        return verweigert();
    db::ordCreate("storno.ntx", "", "transaktnr+angebotsnr");
    db::closeArea();

    if (!tabelleOeffnen("storno.dbf", {}, db::inNewArea(db::Share::BySetting, {"storno.ntx"})))
        return verweigert();
    db::appendBlank();
    for (const char *feld : {"transaktnr", "datum", "zeit", "artikel", "angebotsnr", "sku", "preis", "versand",
                             "menge", "total", "email", "name", "empfaenger", "adresse1", "adresse2", "stadt", "plz",
                             "land", "kommentar", "steuer", "anzahl"})
        db::fieldPut(feld, db::fieldGet("verkauf", feld));
    db::closeArea();
    db::selectArea("verkauf");

    gesperrt([] { db::deleteRecord(); });

    if (anzahl > 1) {
        // Every line whose e-mail is exactly equal has its count lowered by one under its lock.
        for (db::goTop(); !db::eof(); db::skip())
            if (db::fieldGet("email").exactEquals(email))
                gesperrt([] { db::fieldPut("anzahl", db::fieldGet("anzahl").number() - 1); });
    }

    // Shipment numbers dense again over the remaining buyers, in e-mail order.
    db::goTop();
    long nummer = 1;
    rt::Value letzte;
    for (bool erste = true; !db::eof(); db::skip(), erste = false) {
        const rt::Value diese = db::fieldGet("email");
        // A new e-mail raises the number: lines for a, a and b get shipment 1, 1 and 2.
        if (!erste && !diese.exactEquals(letzte))
            ++nummer;
        gesperrt([nummer] { db::fieldPut("sendung", transzahl(nummer)); });
        letzte = diese;
    }

    db::goTop();
    abrowse->refreshAll();
}

gui::XbpBrowse *felder_edit(gui::XbpBrowse *abrowse) {
    switch (abrowse->colPos()) {
    case 6: {
        // Total becomes quantity × price + postage: 2 × 10 + 4.5 = 24.5.
        const double porto = rt::text::val(PassWord(" ", "Porto:"));
        gesperrt([porto] {
            db::fieldPut("versand", porto);
            db::fieldPut("total", db::fieldGet("menge").number() * db::fieldGet("preis").number() + porto);
        });
        break;
    }
    // Columns 2 and 10 to 13 are KUNDE and the address columns in the order of `spalten`.
    case 2:
    case 10:
    case 11:
    case 12:
    case 13:
        adresseingabe();
        break;
    // Columns 1 and 9 are POS and TRANSAKT.
    case 1:
    case 9:
        bestellseiteZeigen();
        break;
    default:
        break;
    }
    // Focus returns to the browse, and every line is redrawn to show what changed.
    gui::setAppFocus(abrowse);
    abrowse->refreshAll();
    return abrowse;
}

} // namespace kw
