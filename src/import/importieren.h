#pragma once
// The task routines of the order import (menu items 204, 102 and 205): their dialogs around
// the batch (stapel.h).
#include <functional>

namespace rt::gui {
class XbpDialog;
}

namespace kw {

// Order import: asks for the report and the VAT question, imports into `verkauf`, shows the
// closing message and then runs the review stage. Returns oxbp.
rt::gui::XbpDialog *importieren(rt::gui::XbpDialog *oxbp);

// First import: asks whether another account is added and then for the confirmation, which
// says what happens; once the report is chosen and checked, backs up and empties `storno` (and
// `umsatz` unless another account is added), imports the report and moves every resulting
// line into `umsatz`. Returns oxbp.
rt::gui::XbpDialog *erstimport(rt::gui::XbpDialog *oxbp);

// Import undo: empties `verkauf` after a confirmation.
void import_loeschen(rt::gui::XbpDialog *odlg);

// The review window, run by importieren as its last stage with the main window; set by the
// review code. Empty: the import ends after its closing message.
extern std::function<void(rt::gui::XbpDialog *)> reviewStage;

} // namespace kw
