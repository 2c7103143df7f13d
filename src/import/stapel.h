#pragma once
// The batch work of the order import and the first import, without any dialog: the tables
// are opened by name in the data folder (the default folder), as the task routines do.
//
// The steps run in their order on the lines of `verkauf` held in memory: the lines already
// there and the report's new ones are merged, filtered against `storno` and `umsatz`, counted
// per buyer and numbered, and `verkauf` is written once at the end, with the index files the
// steps leave on disk. The tables end exactly as if every step had been carried out on them
// one after the other, but the work no longer grows with the number of passes over the table.
//
// Each run changes `verkauf`, `umsatz` and `storno` each in one step (a table written anew
// through a work file renamed over it, or emptied in place), so that a kill or a write error
// at any moment leaves each of them as before the run or as after it, and a new run after a
// stop ends with the tables of one run without a stop.
#include "platform/core/error.h"

#include <array>
#include <functional>
#include <optional>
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
    Schreibfehler, // a file of the run could not be written (a full disk) or read: the run
                   // stopped there, its tables closed; `fehler` and `stand` tell the rest
};
struct Ergebnis {
    Ausgang ausgang = Ausgang::Importiert;
    // The report lines whose order line is in `verkauf` after the run (for the first import:
    // went into `umsatz`): a line merged from several report lines counts for each of them;
    // a line dropped by a filter counts for none.
    long zaehler = 0;
    // Schreibfehler: the error (for the message and the error log), and what the tables hold
    // after it, a sentence for the user (OEM): "Es wurde nichts geändert." or what is true.
    std::optional<rt::RuntimeError> fehler{};
    std::string stand{};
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
// order report, or a table it cannot have, stops it before anything is changed. `verkauf` is
// written whole at the end, then its index files: a stop before leaves it as it was, a stop
// after leaves the report imported (importing it again then changes no line and writes the
// index files). Every table it opened is closed; other open tables stay open.
Ergebnis importieren(std::string_view bericht, bool steuer, const Meldung &meldung);

// The names of the day's backups of the first import: "umsatzDDMMYY.dbf", "stornoDDMMYY.dbf".
struct Sicherungen {
    std::string umsatz, storno;
};
Sicherungen sicherungsNamen(std::string_view datumText);
// The first pair of those names of which neither file is in the data folder: the names
// themselves, else with "_2", "_3", ... before ".dbf". A backup never replaces a file.
Sicherungen freieSicherungen(const Sicherungen &namen);

// The first import's batch, once the report is chosen and every table can be had: copies
// `umsatz` and `storno` to the backups (under the next free names, should a file of those
// names have come meanwhile; nothing is emptied unless both were made), then runs the import's
// steps up to the filter against `umsatz` on an empty `verkauf` (no count, no numbering;
// `steuer` false; `storno` and, unless another account is added, `umsatz` taken as emptied),
// empties `verkauf`, writes `umsatz` anew with the lines it keeps and the report's lines in
// e-mail order as shipped, and empties `storno`. Closes every table.
Ergebnis erstimportieren(std::string_view bericht, bool weitererAccount, const Sicherungen &sicherung,
                         const Meldung &meldung);

// Stages the report into `import` (emptied first); `import` stays open. A line with fewer
// than 26 fields leaves the rest blank; fields after the 26th of a line are passed over.
// Each staged line can be handed on, its 26 fields as the table holds them (cut to the
// field's width; the blanks the table pads with left off), as views that last for the call.
// False when the table could not be opened; nothing is staged then. A read of the report that
// fails part of the way throws rt::RuntimeError (Read), the lines before it staged.
using Gestaged = std::function<void(const std::array<std::string_view, 26> &)>;
bool stagen(std::string_view bericht, const Meldung &meldung, const Gestaged &weiter = {});

// Empties a table in place (opened exclusively in a new work area, closed again): the import
// undo on `verkauf`, whose index files verkauf.ntx and verkauf2.ntx are emptied in place after
// it, so that the next open with them keeps them (a damaged one is left for that open to
// rebuild). Needs no room on the disk. False, with the table untouched, when it could not be
// opened.
bool leeren(std::string_view tabelle);

} // namespace kw::stapel
