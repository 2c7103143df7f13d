#include "statistics/analyse.h"

#include <array>
#include <functional>
#include <string>

#include "platform/core/error.h"
#include "platform/db/db.h"
#include "platform/gui/browse.h"
#include "platform/gui/dialog.h"
#include "platform/text/text.h"
#include "shell/browsedb.h"
#include "shell/funktionen.h"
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

std::string preis(int i) { return "preis" + std::to_string(i); }

void auswerten(const std::function<bool(const std::string &sku)> &gehoertDazu) {
    // The window of an earlier run may still show the table; it is refilled from scratch.
    if (const int alt = db::select("analyse")) {
        const int vorher = db::select();
        db::selectArea(alt);
        db::closeArea();
        db::selectArea(vorher);
    }

    // The sales history is looked at before the result table is emptied: when another program
    // holds either, nothing is changed.
    const auto verweigert = [] {
        db::setExclusive(false);
        oeffnenVerweigert();
    };
    if (!db::useArea("umsatz.dbf", "PRUEFEN", {.newArea = true, .exclusive = false}))
        return verweigert();
    db::closeArea();
    db::setExclusive(true);
    if (!db::useArea("analyse.dbf", {}, {.newArea = true}))
        return verweigert();
    db::zap();
    db::ordCreate("ana_artikel", {}, "artikel");
    db::closeArea();
    // Left off: every later open that names no share mode opens shared.
    db::setExclusive(false);

    if (!db::useArea("analyse.dbf", "analyse", {.newArea = true, .indexes = {"ana_artikel.ntx"}}) ||
        !db::useArea("umsatz.dbf", "umsatz", {.newArea = true}))
        return verweigert();
    db::goTop();
    while (!db::eof()) {
        db::selectArea("analyse");
        const std::string sku = db::fieldGet("umsatz", "sku").text();
        if (gehoertDazu(sku)) {
            const rt::Value artikel = db::fieldGet("umsatz", "artikel");
            const rt::Value menge = db::fieldGet("umsatz", "menge");
            const rt::Value datum = db::fieldGet("umsatz", "datum");
            const rt::Value betrag = db::fieldGet("umsatz", "preis");
            if (!db::dbSeek(artikel)) {
                db::appendBlank();
                db::fieldPut("artikel", artikel);
                db::fieldPut("menge", menge);
                db::fieldPut("datum", datum);
                db::fieldPut("preis1", betrag);
            } else if (db::rlock()) {
                for (int i = 10; i >= 2; --i)
                    db::fieldPut(preis(i), db::fieldGet(preis(i - 1)));
                db::fieldPut("preis1", betrag);
                db::fieldPut("datum", datum);
                db::fieldPut("menge", db::fieldGet("menge").number() + menge.number());
                db::unlock();
            }
        }
        db::selectArea("umsatz");
        db::skip(1);
    }
    db::closeArea();

    db::selectArea("analyse");
    db::goTop();
    while (!db::eof()) {
        std::array<double, 10> pr{};
        for (int i = 1; i <= 10; ++i)
            pr[i - 1] = db::fieldGet(preis(i)).number();
        double z = 0, durch = 0;
        for (double p : pr)
            if (p > 0) {
                z += 1;
                durch += p;
            }
        if (db::rlock()) {
            db::fieldPut("schnitt", rt::divide(durch, z));
            db::unlock();
        }
        db::skip(1);
    }
    db::closeArea();

    if (!db::useArea("analyse.dbf", {}, {.newArea = true}))
        return verweigert();
    db::ordCreate("ana_menge", {}, "menge", true);
    db::closeArea();
    if (!db::useArea("analyse.dbf", {}, {.newArea = true, .indexes = {"ana_menge.ntx"}}))
        return verweigert();

    gui::XbpDialog *dlg = kexGuiStdDialog(tx::utf8ToOem("Artikelbezogene Verkaufsanalyse der Amazon-Verkäufe"));
    gui::XbpBrowse *view = kexGuiBrowseDB(dlg->drawingArea());
    for (int i = 1; i <= 14; ++i)
        view->addColumn(db::fieldBlock(db::fieldName(i)).get, kSpalten[i - 1].breite,
                        tx::utf8ToOem(kSpalten[i - 1].kopf), feldForm(i));
    tabellenFensterZeigen(dlg, view);
}

} // namespace

void analyse() {
    auswerten([](const std::string &sku) { return tx::left(sku, 1) == "5"; });
}

void analyse2() {
    auswerten([](const std::string &sku) {
        const std::string erstes = tx::left(sku, 1);
        return erstes != "5" && erstes != "N";
    });
}

} // namespace kw
