#pragma once
// Shipping mails: one HTML mail per shipment (the sales lines of one shipment number and buyer
// address, wherever they stand in the table), handed to Postkurier as a row of email.dbf plus
// the body files emailN.htm and emailN.txt in "c:\kolliwerk\email\"; then every sales line goes
// into the sales history and the sales table is emptied.
#include <string>

namespace rt::gui {
class XbpDialog;
}

namespace kw {

// Task routine of menu item 304 (odlg, the main window, is not used). Asks first; on Yes it
// runs versand::lauf() and shows the message it ends with.
void versandmails(rt::gui::XbpDialog *odlg);

namespace versand {

// The run after the question. Holds verkauf, umsatz and email for the whole run, so a table
// another user holds ends it before anything changed (with the standard message shown here).
// Rebuilds transaktnr.ntx on umsatz, refills email and writes the body files; only when every
// body and row is written, archives the lines not yet in umsatz and empties verkauf. Closes all
// tables. Answers the closing message (OEM): the number of mails, or which file could not be
// written, and then nothing was archived and the mail list is empty; "" after a refused open.
std::string lauf();

// What the mail run and the test mail share. Texts are Windows-1252 unless said otherwise.
// The body: greeting, Vorlage1.htm, article block, Vorlage2.htm, Vorlage3.htm.
std::string koerper(const std::string &anrede, const std::string &block);
// The totals line after the articles.
std::string summenzeile(double versand, double preise);
// Writes a body as <basis>.htm and <basis>.txt in the mail folder; answers "" or the message
// (OEM) naming the file that could not be written and why.
std::string koerperSchreiben(const std::string &basis, const std::string &text);
// Appends a row to the current work area (email). an and betreff go into mail headers: a control
// character in them becomes a blank.
void zeileAnhaengen(const std::string &an, const std::string &betreff, const std::string &basis);

} // namespace versand

} // namespace kw
