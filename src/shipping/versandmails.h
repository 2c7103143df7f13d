#pragma once
// The task routine of the shipping mails; the run itself is versand::lauf (versandlauf.h).
#include "shipping/versandlauf.h"

namespace rt::gui {
class XbpDialog;
}

namespace kw {

// Task routine of menu item 304 (odlg, the main window, is not used). Asks first; on Yes it
// runs versand::lauf() and shows the message it ends with, or the standard message of a
// refused open.
void versandmails(rt::gui::XbpDialog *odlg);

} // namespace kw
