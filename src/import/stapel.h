#pragma once
// The batch work of the order import and the first import, without any dialog: the tables
// are opened by name in the data folder (the default folder), as the task routines do.
//
// The steps run in their order on the lines of `verkauf` held in memory: the lines already
// there and the report's new ones are merged, filtered against `storno` and `umsatz`, counted
// per buyer and numbered, and `verkauf` is written once at the end, with the index files the
// steps leave on disk. The tables end exactly as if every step had been carried out on them
// one after the other, but the work no longer grows with the number of passes over the table.
#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace kw::stapel {

// Shows a failure message (the close error of the report); a message box in the program.
using Meldung = std::function<void(const std::string &)>;

// How a run ended.
enum class Ausgang {
    Importiert,  // the report's lines have gone their way
    KeinBericht, // the file is no order report (said through the message): nothing changed
    Verweigert,  // a table could not be opened (another program holds it; the error handling
                 // let the open fail): the tables the run opened are closed again
};
struct Ergebnis {
    Ausgang ausgang = Ausgang::Importiert;
    // The report lines whose order line is in `verkauf` after the run (for the first import:
    // went into `umsatz`): a line merged from several report lines counts for each of them;
    // a line dropped by a filter counts for none.
    long zaehler = 0;
};

// Whether the file may be an order report: it holds no NUL byte and its first line has a TAB.
// A file that cannot be read counts as one (the reader's close then reports the failure).
// When it is none, the message says so ("<file> ist kein Amazon-Bestellbericht").
bool istBericht(std::string_view bericht, const Meldung &meldung);

// Whether each table of the imports can be opened exclusively now (each is opened and closed
// again); false when one was refused.
bool tabellenFrei();

// Key of the sales history's index as the order import builds it, and as the first import does.
inline constexpr const char *kUmsatzSchluesselImport = "umsatz->transaktnr+umsatz->angebotsnr";
inline constexpr const char *kUmsatzSchluessel = "transaktnr+angebotsnr";

// The order import's batch: stages the report into `import`, converts its order lines (all
// but the header, a line without an order number, and a line of an order line that `verkauf`
// holds already) into `verkauf`, merges lines with one order line key (quantities and amounts
// added up, a line from before only under both record locks), drops those in `storno` and
// then in `umsatz`, counts the lines per buyer (`anzahl`), numbers the shipments (`sendung`)
// and leaves `verkauf` packed with verkauf.ntx and verkauf2.ntx built. A file that is no
// order report, or a table it cannot have, stops it before anything is changed. Every table
// it opened is closed; other open tables stay open.
Ergebnis importieren(std::string_view bericht, bool steuer, const Meldung &meldung);

// The first import's batch: the same up to the filter against `umsatz` (no count, no
// numbering; `steuer` false), then every `verkauf` line, in e-mail order, appended to `umsatz`
// as shipped, and `verkauf` emptied. Closes every table.
Ergebnis erstimportieren(std::string_view bericht, const Meldung &meldung);

// Stages the report into `import` (emptied first); `import` stays open. A line with fewer
// than 26 fields leaves the rest blank; fields after the 26th of a line are passed over.
// Each staged line can be handed on, its 26 fields as the table holds them (cut to the
// field's width; the blanks the table pads with left off), as views that last for the call.
// False when the table could not be opened; nothing is staged then.
using Gestaged = std::function<void(const std::array<std::string_view, 26> &)>;
bool stagen(std::string_view bericht, const Meldung &meldung, const Gestaged &weiter = {});

// Empties a table (opened exclusively in a new work area, closed again): the import undo on
// `verkauf`, and the first import's tables. False, with the table untouched, when it could
// not be opened.
bool leeren(std::string_view tabelle);

// The names of the day's backups of the first import: "umsatzDDMMYY.dbf", "stornoDDMMYY.dbf".
struct Sicherungen {
    std::string umsatz, storno;
};
Sicherungen sicherungsNamen(std::string_view datumText);
// The first pair of those names of which neither file is in the data folder: the names
// themselves, else with "_2", "_3", ... before ".dbf". A backup never replaces a file.
Sicherungen freieSicherungen(const Sicherungen &namen);

// The first import's start, once the report is chosen and every table can be had: copies
// `umsatz` and `storno` to the backups (under the next free names, should a file of those
// names have come meanwhile), then empties `storno`, and `umsatz` too unless another account
// is added. Nothing is emptied unless both backups were made.
enum class Vorbereitung {
    Fertig,
    OhneSicherung, // a copy failed (told by the error handling): nothing emptied
    Verweigert,    // a table could not be emptied
};
Vorbereitung erstimportVorbereiten(bool weitererAccount, const Sicherungen &sicherung);

} // namespace kw::stapel
