#pragma once
// The small modal dialogs of the review window: the postage entry (PassWord) and the address
// entry (adresseingabe), both centred over the main window's client area.
#include <string>
#include <string_view>

#include "platform/gui/types.h"

namespace kw {

class XbpGetController;

// Offset that centres a rectangle of aSize inside one of aRefSize (truncated towards zero).
rt::gui::Point CenterPos(rt::gui::Size aSize, rt::gui::Size aRefSize);

// One-line prompt titled "Bitte eingeben:" with the caption text; the entry takes at most as
// many characters as cUserID has. Enter or Esc on the OK button confirm. Answers the entry in
// upper case without blanks around it.
std::string PassWord(std::string_view cUserID, std::string_view text);

// Edits the recipient and the address of the current record of `verkauf` (which must be open
// and selected) in the dialog "Adresseingabe:". The caller refreshes its view afterwards.
void adresseingabe();

// Stores every entry of octrl through its data link into the current record, and the six
// address fields into every other line of its shipment (the same `sendung` and `email`),
// when the locks of all those lines are granted; releasing them writes the lines into the
// file. With a lock refused nothing is written and a message says so. Answers octrl.
XbpGetController *save_adress(XbpGetController *octrl);

} // namespace kw
