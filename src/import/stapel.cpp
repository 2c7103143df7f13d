// The batch's runs, the import and the first import, and how a run ends: its result from what
// it threw, the tables it opened closed.
#include "import/stapel.h"

#include "import/erstimport.h"
#include "import/lauf.h"
#include "import/stagen.h"
#include "import/stapeltabellen.h"
#include "platform/core/error.h"
#include "platform/db/db.h"
#include "shell/schreibfehler.h"
#include "shell/textfunktionen.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kw::stapel {

namespace db = rt::db;

namespace {

// What a run that stopped on a file error before it changed a table tells.
std::string nichtsGeaendert() { return convert("Es wurde nichts ge\xE4ndert."); }

// The file errors of a run's own tables and files, which it reports as its result (a full disk
// among them) instead of leaving them to the standard handling, which ends the program.
bool dateifehler(const rt::RuntimeError &e) {
    return e.kind == rt::ErrorKind::Write || e.kind == rt::ErrorKind::Create || e.kind == rt::ErrorKind::Read;
}

// Closes the tables a run may have opened. After a file error what they still buffer may fail
// to reach the file again: it goes with them.
void schliessen() {
    for (const char *alias : {"verkauf", "import", "storno", "umsatz"}) {
        try {
            db::closeArea(alias);
        } catch (const rt::RuntimeError &) {
        }
    }
}

// Runs the batch (given the report's lines and what a failure from the moment leaves, which
// the steps keep up to date) unless the file is no order report. A refused open ends it with
// the tables it opened closed again, and so does a file error, which is given with what the
// tables hold then.
using Schritte = std::function<long(std::size_t zeilen, std::string &stand)>;
Ergebnis laufen(std::string_view bericht, const Meldung &meldung, const Schritte &schritte) {
    const std::optional<std::size_t> zeilen = detail::berichtZeilen(bericht, meldung);
    if (!zeilen)
        return {Ausgang::KeinBericht, 0};
    std::string stand = nichtsGeaendert();
    Abfangen abfangen({rt::ErrorKind::Write, rt::ErrorKind::Create, rt::ErrorKind::Read});
    try {
        return {Ausgang::Importiert, schritte(*zeilen, stand)};
    } catch (const detail::Verweigert &) {
        schliessen();
        return {Ausgang::Verweigert, 0};
    } catch (const rt::RuntimeError &e) {
        if (!dateifehler(e))
            throw;
        schliessen();
        return {Ausgang::Schreibfehler, 0, e, stand};
    }
}

} // namespace

bool tabellenFrei() { return detail::frei({"verkauf.dbf", "import.dbf", "storno.dbf", "umsatz.dbf"}); }

Ergebnis importieren(std::string_view bericht, bool steuer, const Meldung &meldung) {
    return laufen(bericht, meldung, [&](std::size_t zeilen, std::string &stand) {
        detail::Lauf lauf(bericht, steuer, meldung, zeilen);
        lauf.zusammenfassenUndFiltern(true, kUmsatzSchluesselImport);
        lauf.kaeuferZaehlen();
        lauf.nummerieren();

        lauf.schreiben(stand);

        db::closeArea("verkauf");
        db::closeArea("import");
        return lauf.zaehler();
    });
}

Ergebnis erstimportieren(std::string_view bericht, bool weitererAccount, const Sicherungen &sicherung,
                         const Meldung &meldung) {
    Ergebnis e = laufen(bericht, meldung, [&](std::size_t zeilen, std::string &stand) {
        detail::sichern(sicherung);
        // `storno` is emptied, and `umsatz` too unless another account is added: the lines are
        // filtered against what is left of them.
        detail::Lauf lauf(bericht, false, meldung, zeilen, detail::Lauf::Art::Erstimport);
        lauf.zusammenfassenUndFiltern(false, weitererAccount ? kUmsatzSchluessel : nullptr);
        lauf.erstimportSchreiben(weitererAccount, stand);
        return lauf.zaehler();
    });
    db::closeAll();
    return e;
}

} // namespace kw::stapel
