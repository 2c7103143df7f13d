#include "import/importieren.h"

#include "import/stapel.h"
#include "import/zeile.h"
#include "platform/file/errortext.h"
#include "platform/file/file.h"
#include "platform/gui/boxes.h"
#include "platform/gui/dialog.h"
#include "platform/gui/errorhandler.h"
#include "platform/text/text.h"
#include "shell/funktionen.h"
#include "shell/publics.h"

namespace kw {

std::function<void(rt::gui::XbpDialog *)> reviewStage;

namespace {

void meldung(const std::string &text) { rt::gui::msgBox(text); }

void schliesseWarten(rt::gui::XbpDialog *hwarte) {
    if (hwarte)
        hwarte->destroy();
}

// How a batch that did not import ended: a refused table with the standard message; a file it
// could not write (a full disk) in German with what the tables hold now, and in the error log.
void nichtImportiert(const stapel::Ergebnis &e) {
    if (e.ausgang == stapel::Ausgang::Verweigert)
        oeffnenVerweigert();
    if (e.ausgang == stapel::Ausgang::Schreibfehler && e.fehler) {
        rt::file::appendErrorLog(rt::gui::describeError(*e.fehler));
        rt::gui::msgBox(rt::file::errorMessage(*e.fehler) + "\n" + e.stand, "Fehler");
    }
}

// The first import's confirmation (Windows-1252): what happens to the sales history, the
// cancellations and the open sales lines, and the backups made before.
std::string erstimportFrage(bool weitererAccount, const stapel::Sicherungen &sicherung) {
    return std::string("Erstimport wirklich durchf\xFChren ?\n\n") +
           (weitererAccount ? "Die Zeilen des Berichts werden zur Verkaufshistorie hinzugef\xFCgt."
                            : "Die Verkaufshistorie wird durch die Zeilen des Berichts ersetzt.") +
           "\nDie Stornos und die noch nicht verschickten Bestellungen werden gel\xF6scht.\n\n"
           "Vorher werden Verkaufshistorie und Stornos gesichert: " +
           sicherung.umsatz + " und " + sicherung.storno + ".";
}

} // namespace

rt::gui::XbpDialog *importieren(rt::gui::XbpDialog *oxbp) {
    amazon = bestellseite();
    std::optional<std::string> bericht = GETFILENAME();
    if (!bericht || bericht->empty() || !stapel::istBericht(*bericht, meldung))
        return oxbp;
    bool antw = frage("Artikel mit USt ?");
    rt::gui::XbpDialog *hwarte = warte("Daten werden importiert");
    const stapel::Ergebnis e = stapel::importieren(*bericht, antw, meldung);
    schliesseWarten(hwarte);
    if (e.ausgang != stapel::Ausgang::Importiert) {
        nichtImportiert(e);
        return oxbp;
    }
    meldung(meldungImportiert(e.zaehler));

    // The review window is the import's last stage.
    if (reviewStage)
        reviewStage(oxbp);
    return oxbp;
}

rt::gui::XbpDialog *erstimport(rt::gui::XbpDialog *oxbp) {
    // The account question decides whether the history is replaced or added to; the
    // confirmation then says which, and under which names the tables are backed up first.
    bool antw2 = frage(convert("Soll ein weiterer Account zugef\xFCgt werden?"));
    const stapel::Sicherungen sicherung =
        stapel::freieSicherungen(stapel::sicherungsNamen(rt::text::todayText()));
    if (!frage(convert(erstimportFrage(antw2, sicherung))))
        return oxbp;

    // Nothing is backed up or emptied before the report is chosen and checked, and unless
    // every table of the run can be had.
    std::optional<std::string> bericht = GETFILENAME();
    if (!bericht || bericht->empty() || !stapel::istBericht(*bericht, meldung))
        return oxbp;
    if (!stapel::tabellenFrei()) {
        oeffnenVerweigert();
        return oxbp;
    }

    rt::gui::XbpDialog *hwarte = warte("Daten werden importiert!");
    const stapel::Ergebnis e = stapel::erstimportieren(*bericht, antw2, sicherung, meldung);
    schliesseWarten(hwarte);
    if (e.ausgang == stapel::Ausgang::Importiert)
        meldung(meldungImportiert(e.zaehler));
    else
        nichtImportiert(e);
    return oxbp;
}

void import_loeschen(rt::gui::XbpDialog *) {
    if (!frage(convert("Import r\xFC" "ckg\xE4ngig machen?")))
        return;
    if (!stapel::leeren("verkauf.dbf"))
        return oeffnenVerweigert();
    meldung(convert("Import wurde gel\xF6scht!"));
}

} // namespace kw
