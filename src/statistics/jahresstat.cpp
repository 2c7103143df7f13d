/*
 * Fills jahresst for this year and the two before it, then shows it in a window. jahresstat runs
 * the fill first and stops on a refused table. It then reopens jahresst for display, trying DBFDBE
 * and then FOXDBE. Last it builds a browse whose columns take fields 1 to 17 in order, headed and
 * sized from kSpalten, and runs the window loop.
 */
#include "statistics/jahresstat.h"

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/db/db.h"
#include "platform/gui/boxes.h"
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

// The heading and width of one browse column.
struct Spalte {
    const char *kopf;
    int breite;
};
// Entry i - 1 belongs to field i of jahresst, as the column loop reads it.
const Spalte kSpalten[17] = {
    {" Monat ", 4},    {" Umsatz ", 5},     {"Anzahl", 2},    {" Schnitt-VK ", 5}, {" Prozent ", 5},
    {" Ertrag ", 5},   {" Ums-CD ", 5},     {" Anz ", 3},     {" Schnitt-CD ", 5}, {" CD-Ertrag", 5},
    {" Ums-Sp ", 5},   {" Anz ", 3},        {" Schnitt-Sp ", 5}, {" SP-Ertrag ", 5}, {" Ums-Ko ", 5},
    {" Anz ", 3},      {"Schnitt-Ko", 5},
};

// Opens jahresst for the window, through DBFDBE, else FOXDBE; errors of these opens are not
// shown. False when neither open left the table in use.
bool anzeigeOeffnen() {
    // Every runtime error is rethrown, so a failed open lands in the catch below and is not shown;
    // the old handler comes back before returning.
    rt::ErrorHandler vorher =
        rt::setErrorHandler([](const rt::RuntimeError &e) -> rt::ErrorAction { throw e; });
    db::selectArea(0);
    for (const char *engine : {"DBFDBE", "FOXDBE"}) {
        try {
            db::useArea("jahresst.dbf", {}, {.engine = engine});
        } catch (const rt::RuntimeError &) {
        }
        // Success is judged by the area being in use, not by the absence of an exception.
        if (db::used())
            break;
    }
    rt::setErrorHandler(vorher);
    return db::used();
}

} // namespace

void jahresstat() {
    // jahresstFuellen leaves no table open, so jahresst must be opened again here.
    if (rechnung::jahresstFuellen(rt::Date::today().year()) == rechnung::Ausgang::Verweigert) {
        oeffnenVerweigert();
        return;
    }
    if (!anzeigeOeffnen()) {
        gui::msgBox("Unable to open file\n\njahresst.dbf");
        rt::quit(1);
    }

    gui::XbpDialog *dlg = kexGuiStdDialog(t::utf8ToOem(
        "Statistische Jahresauswertung der Amazon-Verkäufe - Verkaufsgebühren sind bereits abgezogen"));
    gui::XbpBrowse *view = kexGuiBrowseDB(dlg->drawingArea());
    // Each column reads its field through the field's accessor and is formatted by feldForm for
    // the same field number.
    for (int i = 1; i <= 17; ++i)
        view->addColumn(db::fieldBlock(db::fieldName(i)).get, kSpalten[i - 1].breite, kSpalten[i - 1].kopf,
                        feldForm(i));
    tabellenFensterZeigen(dlg, view);
}

} // namespace kw
