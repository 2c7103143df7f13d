#include "statistics/analyse.h"

#include <array>
#include <deque>
#include <unordered_map>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/db/db.h"
#include "platform/gui/browse.h"
#include "platform/gui/dialog.h"
#include "platform/text/text.h"
#include "statistics/fenster.h"

namespace kw {

namespace db = rt::db;
namespace gui = rt::gui;
namespace tx = rt::text;

namespace {

struct Spalte {
    const char *kopf; // UTF-8; stored in the window as OEM
    int breite;
};
const Spalte kSpalten[14] = {
    {" Titel ", 34},  {" Ø-Preis ", 4}, {" Anz ", 3},    {" Datum ", 4},   {" Preis1 ", 3},
    {" Preis2 ", 3},  {" Preis3 ", 3},  {" Preis4 ", 3}, {" Preis5 ", 3},  {" Preis6 ", 3},
    {" Preis7 ", 3},  {" Preis8 ", 3},  {" Preis9 ", 3}, {" Preis10 ", 3},
};

// Which lines of umsatz an analysis takes, by their SKU.
using Auswahl = bool (*)(std::string_view sku);

std::string preis(int i) { return "preis" + std::to_string(i); }

// The value a numeric field reads back after v was put into it.
double gespeichert(const db::FieldDef &f, double v) {
    std::string bild(static_cast<std::size_t>(f.width), ' ');
    tx::strInto(bild.data(), v, f.width, f.decimals);
    return tx::val(bild);
}

// A title's row of analyse while umsatz is read: the values that seeking the row and putting
// each line's values into it would have put last. A field reads back what its width and
// decimals keep of that (no digits at all for a number too wide for it).
struct Zeile {
    std::string artikel, datum; // as stored in umsatz
    double menge = 0;
    std::array<double, 10> preise{}; // preis1 .. preis10
    bool verschoben = false;         // a second line came: preis2 .. preis10 hold numbers now
};

// Reads umsatz once, front to back, and sums the lines of the routine's group per title in
// record order, as seeking each line's title in analyse and updating its row would. `ziel` is
// the open analyse, whose fields set the precision.
std::deque<Zeile> titelSammeln(Auswahl gehoertDazu, const db::WorkArea &ziel) {
    const db::FieldDef &mengeFeld = ziel.field(ziel.fieldPos("menge"));
    const db::FieldDef &preisFeld = ziel.field(ziel.fieldPos("preis1"));
    const auto titelBreite = static_cast<std::size_t>(ziel.field(ziel.fieldPos("artikel")).width);
    const int sku = db::fieldPos("sku"), artikel = db::fieldPos("artikel"), menge = db::fieldPos("menge"),
              datum = db::fieldPos("datum"), betrag = db::fieldPos("preis");
    const bool versteckt = db::setDeleted();

    std::deque<Zeile> zeilen; // stays in place: the map's keys point into it
    // The title as the seek compares it: on the shorter of the two field widths.
    std::unordered_map<std::string_view, Zeile *> zeileVon;
    db::scanRecords([&](const db::RecordScan &r) {
        if (r.recno() == 1) { // also when a retried read starts the pass again
            zeileVon.clear();
            zeilen.clear();
        }
        if ((versteckt && r.deleted()) || !gehoertDazu(r.text(sku)))
            return;
        const std::string_view titel = r.text(artikel);
        if (auto it = zeileVon.find(titel.substr(0, titelBreite)); it != zeileVon.end()) {
            Zeile &z = *it->second;
            for (std::size_t i = 9; i >= 1; --i)
                z.preise[i] = gespeichert(preisFeld, z.preise[i - 1]);
            z.verschoben = true;
            z.preise[0] = r.number(betrag);
            z.datum = r.text(datum);
            z.menge = gespeichert(mengeFeld, z.menge) + r.number(menge);
            return;
        }
        Zeile &z = zeilen.emplace_back();
        z.artikel = titel;
        z.datum = r.text(datum);
        z.menge = r.number(menge);
        z.preise[0] = r.number(betrag);
        zeileVon.emplace(std::string_view(z.artikel).substr(0, titelBreite), &z);
    });
    return zeilen;
}

// Appends the rows to the current area in the order their titles first came, with the
// averages of their prices as stored.
void titelSchreiben(const std::deque<Zeile> &zeilen) {
    for (const Zeile &z : zeilen) {
        db::appendBlank();
        db::fieldPut("artikel", z.artikel);
        db::fieldPut("menge", z.menge);
        db::fieldPut("datum", z.datum);
        double anzahl = 0, durch = 0;
        for (int i = 1; i <= (z.verschoben ? 10 : 1); ++i) {
            db::fieldPut(preis(i), z.preise[static_cast<std::size_t>(i - 1)]);
            if (const double p = db::fieldGet(preis(i)).number(); p > 0) {
                anzahl += 1;
                durch += p;
            }
        }
        db::fieldPut("schnitt", rt::divide(durch, anzahl));
    }
}

// Refills analyse: the rows are worked out from one read of umsatz and written while the
// emptied table is still open exclusively; ana_artikel is built over them, ana_menge on a
// shared open. The table and both index files end as seeking and updating row by row leaves
// them.
void fuellen(Auswahl gehoertDazu) {
    // The window of an earlier run may still show the table; it is refilled from scratch.
    if (const int alt = db::select("analyse")) {
        const int vorher = db::select();
        db::selectArea(alt);
        db::closeArea();
        db::selectArea(vorher);
    }

    db::setExclusive(true);
    db::useArea("analyse.dbf", "analyse", {.newArea = true});
    db::zap();
    std::deque<Zeile> zeilen;
    if (const db::WorkArea *ziel = db::areaOf("analyse");
        ziel && db::useArea("umsatz.dbf", "umsatz", {.newArea = true, .exclusive = false})) {
        zeilen = titelSammeln(gehoertDazu, *ziel);
        db::closeArea();
    }
    db::selectArea("analyse");
    titelSchreiben(zeilen);
    db::ordCreate("ana_artikel", {}, "artikel");
    db::closeArea();
    // Left off: every later open that names no share mode opens shared.
    db::setExclusive(false);

    db::useArea("analyse.dbf", {}, {.newArea = true});
    db::ordCreate("ana_menge", {}, "menge", true);
    db::closeArea();
}

// Games: the SKU begins with 5.
bool spiel(std::string_view sku) { return tx::left(sku, 1) == "5"; }

// CDs: the SKU begins neither with 5 nor with N (so a lower-case n is a CD).
bool cd(std::string_view sku) {
    const std::string erstes = tx::left(sku, 1);
    return erstes != "5" && erstes != "N";
}

void auswerten(Auswahl gehoertDazu) {
    fuellen(gehoertDazu);
    db::useArea("analyse.dbf", {}, {.newArea = true, .indexes = {"ana_menge.ntx"}});

    gui::XbpDialog *dlg = kexGuiStdDialog(tx::utf8ToOem("Artikelbezogene Verkaufsanalyse der Amazon-Verkäufe"));
    gui::XbpBrowse *view = kexGuiBrowseDB(dlg->drawingArea());
    for (int i = 1; i <= 14; ++i)
        view->addColumn(db::fieldBlock(db::fieldName(i)).get, kSpalten[i - 1].breite,
                        tx::utf8ToOem(kSpalten[i - 1].kopf));
    tabellenFensterZeigen(dlg, view);
}

} // namespace

void analyse() { auswerten(spiel); }
void analyse2() { auswerten(cd); }
void analyseFuellen() { fuellen(spiel); }
void analyse2Fuellen() { fuellen(cd); }

} // namespace kw
