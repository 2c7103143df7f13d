#pragma once
// The settings screen: the one record of OPTIONS.DBF (label and routing-slip printers, label
// kind and orientation, label fonts and margins, the mail-account fields kept for Postkurier)
// edited in the main window's client area through the input controller.
#include "platform/gui/types.h"

#include <string>
#include <vector>

namespace rt::gui {
class XbpDialog;
}

namespace kw {

class XbpGetController;

// Task routine of menu item 101: opens OPTIONS.DBF (it stays open; read-only when this user
// cannot write it), builds the screen in the client area of odlg and runs the controller's
// modal read on odlg until a close event ends it. When another program holds the file, shows
// the standard message and builds nothing. Answers odlg.
rt::gui::XbpDialog *options(rt::gui::XbpDialog *odlg);

// Stores every data-linked control of the screen through octrl into the settings record when
// its record lock is granted and writes the record into the file, then says so; a refused lock
// or a failed write says that the settings were not saved. The locks stay until the table is
// closed.
void saveoptions(XbpGetController &octrl);

namespace optionen {

// The offset that centres a rectangle of aSize inside one of aRefSize (integer halves).
rt::gui::Point CenterPos(rt::gui::Size aSize, rt::gui::Size aRefSize);

// The texts the lists offer: the installed printers ("(kein Drucker gefunden)" when the
// machine has none) and the font compound names of a space on the default printer
// (duplicates kept), and the eight sizes.
inline constexpr const char *kKeinDrucker = "(kein Drucker gefunden)";
struct Listen {
    std::vector<std::string> drucker;
    std::vector<std::string> schriften;
};
Listen listen();
const std::vector<std::string> &groessen();

} // namespace optionen

} // namespace kw
