#pragma once
// Shipping mails: one HTML mail per run of consecutive sales lines with the same shipment
// number, handed to Postkurier as a row of email.dbf plus the body files emailN.htm and
// emailN.txt in "c:\kolliwerk\email\"; then every sales line goes into the sales history and
// the sales table is emptied.

namespace rt::gui {
class XbpDialog;
}

namespace kw {

// Task routine of menu item 304 (odlg, the main window, is not used). Asks first; on Yes it
// rebuilds transaktnr.ntx on umsatz, refills email, writes the body files, archives the lines
// not yet in umsatz, empties verkauf, closes all tables and shows how many mails it wrote.
void versandmails(rt::gui::XbpDialog *odlg);

} // namespace kw
