#include "import/importieren.h"

#include "import/ablauf.h"
#include "import/zeile.h"
#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/gui/boxes.h"
#include "platform/gui/dialog.h"
#include "platform/text/text.h"
#include "shell/funktionen.h"
#include "shell/publics.h"

namespace kw {

namespace db = rt::db;
namespace t = rt::text;

std::function<void(rt::gui::XbpDialog *)> reviewStage;

namespace {

void meldung(const std::string &text) { rt::gui::msgBox(text); }

void leeren(std::string_view tabelle) {
    db::OpenOptions exklusiv;
    exklusiv.newArea = true;
    exklusiv.exclusive = true;
    db::useArea(tabelle, {}, exklusiv);
    db::zap();
    db::closeArea();
}

void schliesseWarten(rt::gui::XbpDialog *hwarte) {
    if (hwarte)
        hwarte->destroy();
}

} // namespace

Sicherungen sicherungsNamen(std::string_view datumText) {
    std::string tag = t::substr(datumText, 1, 2) + t::substr(datumText, 4, 2) + t::substr(datumText, 7, 2);
    return {"umsatz" + tag + ".dbf", "storno" + tag + ".dbf"};
}

rt::gui::XbpDialog *importieren(rt::gui::XbpDialog *oxbp) {
    amazon = bestellseite();
    std::optional<std::string> bericht = GETFILENAME();
    if (!bericht || bericht->empty())
        return oxbp;
    bool antw = frage("Artikel mit USt ?");
    rt::gui::XbpDialog *hwarte = warte("Daten werden importiert");
    long zaehler = ablauf::importieren(*bericht, antw, meldung);
    schliesseWarten(hwarte);
    meldung(meldungImportiert(zaehler));

    // The review window is the import's last stage.
    if (reviewStage)
        reviewStage(oxbp);
    return oxbp;
}

rt::gui::XbpDialog *erstimport(rt::gui::XbpDialog *oxbp) {
    if (!frage(convert("Erstimport wirklich durchf\xFChren ?")))
        return oxbp;
    bool antw2 = frage(convert("Soll ein weiterer Account zugef\xFCgt werden?"));

    Sicherungen sicherung = sicherungsNamen(t::todayText());
    rt::file::copyFile("umsatz.dbf", sicherung.umsatz);
    rt::file::copyFile("storno.dbf", sicherung.storno);
    leeren("storno.dbf");
    if (!antw2)
        leeren("umsatz.dbf");

    std::optional<std::string> bericht = GETFILENAME();
    if (!bericht || bericht->empty())
        return oxbp;
    rt::gui::XbpDialog *hwarte = warte("Daten werden importiert!");
    leeren("verkauf.dbf");
    long zaehler = ablauf::erstimportieren(*bericht, meldung);
    schliesseWarten(hwarte);
    meldung(meldungImportiert(zaehler));
    return oxbp;
}

void import_loeschen(rt::gui::XbpDialog *) {
    if (!frage(convert("Import r\xFC" "ckg\xE4ngig machen?")))
        return;
    leeren("verkauf.dbf");
    meldung(convert("Import wurde gel\xF6scht!"));
}

} // namespace kw
