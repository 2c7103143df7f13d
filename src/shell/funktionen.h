#pragma once
// The shell's FUNKTIONEN module: the small dialogs that the import, review, mail and menu code
// share, and the open that tells a refused one. Its text and number helpers need no Qt and
// stand in textfunktionen.h.
#include "shell/textfunktionen.h"

#include <optional>
#include <string>
#include <string_view>

namespace rt::db {
struct OpenOptions;
}

namespace rt::gui {
class XbpDialog;
}

namespace kw {

// File-open dialog titled "Bitte Datei auswählen" on "\*.*"; the chosen path or nothing.
std::optional<std::string> GETFILENAME();

// Yes/No question titled "Frage"; on Yes every open table is committed first.
bool frage(std::string_view text);

// Shows the modeless wait window with the first 35 characters of text and returns at once;
// the caller destroys it when its batch work is done.
rt::gui::XbpDialog *warte(std::string_view text);

// Tells the user that a task ends because a table could not be opened: another copy of the
// program holds it, and the error handling let the open fail. Shows (and logs) the standard
// message of that refused open; the program goes on.
void oeffnenVerweigert();

// Opens a table (tabelleOeffnen in tabellen.h; rt::db::inNewArea for a new work area). When the
// open is refused, shows the standard message for it (oeffnenVerweigert) and answers false: the
// caller ends its task there.
bool tabelleOeffnenOderMelden(std::string_view datei, std::string_view alias, const rt::db::OpenOptions &o);

} // namespace kw
