#pragma once
// Presentation spaces on printers and the layout steps every printout shares: the running
// baseline, the line advance, the first line of a page and the font lookup by name prefix.
// Positions are in 0.1 mm from the lower-left corner of the printable area, y upwards.
// Texts are OEM 850.
#include "platform/print/print.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kw {

using PresSpace = std::unique_ptr<rt::print::XbpPresSpace>;

// A space over the printable area of the default printer. Never null: without a default
// printer the space is bound to a device that prints nothing.
PresSpace PrinterPS();
// The same on the printer named hilfdrucker (leading and trailing blanks removed); an
// unknown name also gives a space that prints nothing.
PresSpace LaufPrinterPS(std::string_view hilfdrucker);
PresSpace etiPrinterPS(std::string_view hilfdrucker);

// Whether the space's printer was found; when not, a message box says so and names the
// printer as the settings hold it (an empty name: the default printer).
bool druckerGefunden(const PresSpace &ps, std::string_view hilfdrucker);
// Starts / ends a print job; when the printer does not take it, a message box names the
// printer and says why, and the answer is false (the job is then discarded).
bool auftragBeginnen(rt::print::XbpPrinter *drucker, std::string_view dokument);
bool auftragBeenden(rt::print::XbpPrinter *drucker);

// cString at aPenPos with a frame around its text box / a line along the box's bottom, on the
// space created last.
void DrawTextBox(rt::print::Point aPenPos, std::string_view cString);
void Druckeunterstrich(rt::print::Point aPenPos, std::string_view cString);

// The running y of a new page: the paper height minus 10 mm (placed by the paper, not by the
// printable area).
int seitenanfang(rt::print::XbpPresSpace *ps);

// Line advance: the baseline of the next line, gap below the last one at y. The step is the
// text top of text in the current font plus gap; gap may be negative.
int vorschub(rt::print::XbpPresSpace *ps, int y, std::string_view text, int gap);

// The first entry of the font list whose compound name begins with name (an empty name
// matches the first entry); nothing when none does.
std::optional<std::size_t> schriftSuchen(const std::vector<rt::print::XbpFont> &liste, std::string_view name);

// Sets the font to the size and makes it current.
void schriftSetzen(rt::print::XbpPresSpace *ps, rt::print::XbpFont &font, double punkte);

} // namespace kw
