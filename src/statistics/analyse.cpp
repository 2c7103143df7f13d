/*
 * Both analyses refill analyse through their rechnung routine, then open it with its ana_menge
 * index and show it in a browse window whose fourteen columns take field positions one to fourteen
 * in order, headed and sized from kSpalten.
 */
#include "statistics/analyse.h"

#include "platform/db/db.h"
#include "platform/gui/browse.h"
#include "platform/gui/dialog.h"
#include "platform/text/text.h"
#include "shell/browsedb.h"
#include "shell/funktionen.h"
#include "statistics/rechnung.h"
#include "statistics/tabellenfenster.h"

namespace kw {

namespace db = rt::db;
namespace gui = rt::gui;
namespace t = rt::text;

namespace {

struct Spalte {
    const char *kopf; // UTF-8; stored in the window as OEM
    int breite;
};
// Entry i-1 heads and sizes field i, so the table's field order must match this list, with Titel
// as field 1.
const Spalte kSpalten[14] = {
    {" Titel ", 34},  {" Ø-Preis ", 4}, {" Anz ", 3},    {" Datum ", 4},   {" Preis1 ", 3},
    {" Preis2 ", 3},  {" Preis3 ", 3},  {" Preis4 ", 3}, {" Preis5 ", 3},  {" Preis6 ", 3},
    {" Preis7 ", 3},  {" Preis8 ", 3},  {" Preis9 ", 3}, {" Preis10 ", 3},
};

void auswerten(rechnung::Ausgang (*fuellen)()) {
    // A refused open ends the task here, before the result table is opened.
    if (fuellen() == rechnung::Ausgang::Verweigert) {
        oeffnenVerweigert();
        return;
    }
    // A failed open ends the task without a window.
    if (!tabelleOeffnenOderMelden("analyse.dbf", {}, db::inNewArea(db::Share::BySetting, {"ana_menge.ntx"})))
        return;

    gui::XbpDialog *dlg = kexGuiStdDialog(t::utf8ToOem("Artikelbezogene Verkaufsanalyse der Amazon-Verkäufe"));
    gui::XbpBrowse *view = kexGuiBrowseDB(dlg->drawingArea());
    for (int i = 1; i <= 14; ++i)
        view->addColumn(db::fieldBlock(db::fieldName(i)).get, kSpalten[i - 1].breite,
                        t::utf8ToOem(kSpalten[i - 1].kopf), feldForm(i));
    tabellenFensterZeigen(dlg, view);
}

} // namespace

void analyse() { auswerten(rechnung::analyseFuellen); }
void analyse2() { auswerten(rechnung::analyse2Fuellen); }

} // namespace kw
