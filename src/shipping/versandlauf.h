#pragma once
// The mail run's batch work, without any dialog: one HTML mail per shipment (the sales lines
// of one shipment number and buyer address, wherever they stand in the table), handed to
// Postkurier as a row of email.dbf plus the body files emailN.htm and emailN.txt in
// "c:\kolliwerk\email\"; then every sales line goes into the sales history and the sales table
// is emptied. The tables are opened by name in the data folder (the default folder).
#include "platform/core/error.h"

#include <optional>
#include <string>

namespace kw::versand {

// How a run ended.
enum class Ausgang {
    Uebergeben,       // every mail handed over, the lines archived, verkauf emptied
    Nachgeholt,       // a run stopped after its mails and its archive were ready has been
                      // completed (nothing else was done)
    NichtGeschrieben, // a file could not be written or read: nothing changed (the message says
                      // so, or what is true when even the archive could not be taken back)
    Unterbrochen,     // the mails and the archive were ready, but not everything could be put in
                      // place: the next run completes it without writing or sending a mail twice
    Verweigert,       // a table could not be opened (another program holds it; the error
                      // handling let the open fail): nothing changed
};
struct Ergebnis {
    Ausgang ausgang = Ausgang::Uebergeben;
    long mails = 0;      // the mails handed over
    std::string meldung; // the closing message (OEM): the number of mails, or which file could
                         // not be written and what that left; "" when Verweigert
    std::optional<rt::RuntimeError> fehler{}; // what went wrong, for the error log
};

// The run. Holds verkauf, umsatz and email exclusively for the whole run, so a table another
// program holds ends it before anything changed. Rebuilds transaktnr.ntx on umsatz; writes the
// new mail list, the body files and the emptied tables beside the files they replace; archives
// the lines not yet in umsatz; then puts everything in place by renaming. A run that finds the
// mark of an earlier run stopped past that point completes that one instead. Closes all tables.
Ergebnis lauf();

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

} // namespace kw::versand
