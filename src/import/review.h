#pragma once
// The review window, the import's last stage: the sales lines in e-mail order above the order
// page of the current line, with the line actions item cancel (right click) and edit by
// column (double click).
#include <functional>
#include <string>

namespace rt::gui {
class XbpBrowse;
class XbpDialog;
} // namespace rt::gui
namespace rt::web {
class XbpHTMLViewer;
}

namespace kw {

// Builds the review window in oxbp's client area over `verkauf` and runs its event loop until
// the first close event.
void durchsicht(rt::gui::XbpDialog *oxbp);

// Right click: asks, then moves the current line of `verkauf` into `storno`, recounts the
// buyer's other lines and renumbers the shipments.
void feld_storno(rt::gui::XbpBrowse *abrowse);

// Double click: postage (column 6), address dialog (2, 10 to 13) or order page (1, 9).
rt::gui::XbpBrowse *felder_edit(rt::gui::XbpBrowse *abrowse);

// The controls of the review window while it runs (nullptr otherwise).
rt::gui::XbpBrowse *durchsichtBrowse();
rt::web::XbpHTMLViewer *durchsichtSeite();

// Shows an order page in the web view (navigate); replaceable to watch the addresses asked for.
extern std::function<void(rt::web::XbpHTMLViewer *, const std::string &)> seiteZeigen;

} // namespace kw
