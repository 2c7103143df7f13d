#include "import/importieren.h"

#include "import/stapel.h"
#include "import/zeile.h"
#include "platform/gui/boxes.h"
#include "platform/gui/dialog.h"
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
    if (e.ausgang == stapel::Ausgang::Verweigert)
        oeffnenVerweigert();
    if (e.ausgang != stapel::Ausgang::Importiert)
        return oxbp;
    meldung(meldungImportiert(e.zaehler));

    // The review window is the import's last stage.
    if (reviewStage)
        reviewStage(oxbp);
    return oxbp;
}

rt::gui::XbpDialog *erstimport(rt::gui::XbpDialog *oxbp) {
    if (!frage(convert("Erstimport wirklich durchf\xFChren ?")))
        return oxbp;
    bool antw2 = frage(convert("Soll ein weiterer Account zugef\xFCgt werden?"));
    // Nothing is backed up or emptied unless every table of the run can be had.
    if (!stapel::tabellenFrei()) {
        oeffnenVerweigert();
        return oxbp;
    }
    if (!stapel::erstimportVorbereiten(antw2)) {
        oeffnenVerweigert();
        return oxbp;
    }

    std::optional<std::string> bericht = GETFILENAME();
    if (!bericht || bericht->empty() || !stapel::istBericht(*bericht, meldung))
        return oxbp;
    rt::gui::XbpDialog *hwarte = warte("Daten werden importiert!");
    stapel::Ergebnis e{stapel::Ausgang::Verweigert, 0};
    if (stapel::leeren("verkauf.dbf"))
        e = stapel::erstimportieren(*bericht, meldung);
    schliesseWarten(hwarte);
    if (e.ausgang == stapel::Ausgang::Verweigert)
        oeffnenVerweigert();
    if (e.ausgang == stapel::Ausgang::Importiert)
        meldung(meldungImportiert(e.zaehler));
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
