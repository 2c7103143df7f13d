#pragma once
// Small dialogs and text helpers that the import, review, mail and menu code share.
#include <optional>
#include <string>
#include <string_view>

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

// Windows-1252 to OEM 850, same length.
std::string convert(std::string_view text);

// Lower case, then upper case for the first character and every one after a blank or hyphen.
std::string gross(std::string_view text);

// Value of a decimal-comma amount: blanks trimmed, every comma made a point, then read.
double make_number(std::string_view text);

} // namespace kw
