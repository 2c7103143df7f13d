#pragma once
// The batch work of the order import and the first import, without any dialog: the tables
// are opened by name in the data folder (the default folder), as the task routines do.
#include <functional>
#include <string>
#include <string_view>

namespace kw::ablauf {

// Shows a failure message (the close error of the report); a message box in the program.
using Meldung = std::function<void(const std::string &)>;

// Key of the sales history's index as the order import builds it, and as the first import does.
inline constexpr const char *kUmsatzSchluesselImport = "umsatz->transaktnr+umsatz->angebotsnr";
inline constexpr const char *kUmsatzSchluessel = "transaktnr+angebotsnr";

// Stages the report into `import`, converts its lines (all but the header) into `verkauf`,
// merges lines with one order line key, drops those in `storno` and then in `umsatz`, and
// rebuilds the index files of `verkauf`. Returns the number of lines imported. `umsatz`
// stays open with transaktnr.ntx; `import` stays open.
long einlesen(std::string_view bericht, bool steuer, const char *umsatzSchluessel, const Meldung &meldung);

// Stages the report into `import` (emptied first); `import` stays open. A line with fewer
// than 26 fields leaves the rest blank; fields after the 26th of a line are passed over.
void stagen(std::string_view bericht, const Meldung &meldung);

// Counts the lines of every buyer address into `anzahl` and numbers the shipments, then packs
// and indexes `verkauf` again. Closes every table it used.
void zaehlenUndNummerieren();

// The first import's last stage: every `verkauf` line, in e-mail order, appended to `umsatz`
// as shipped; then `verkauf` is emptied and every table closed.
void insUmsatz();

// Per-buyer count over `verkauf` in record order (the table open in the current area).
void kaeuferZaehlen();

} // namespace kw::ablauf
