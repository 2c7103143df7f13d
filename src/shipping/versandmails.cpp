/*
 * Asks before the mail run, logs any error lauf reports, then shows its closing message or the
 * refused-open one.
 */
#include "shipping/versandmails.h"

#include "platform/file/file.h"
#include "platform/gui/boxes.h"
#include "platform/gui/errorhandler.h"
#include "shell/funktionen.h"

namespace kw {

void versandmails(rt::gui::XbpDialog *) {
    if (!frage("Sollen die Emails jetzt versendet werden?"))
        return;
    const versand::Ergebnis e = versand::lauf();
    if (e.fehler)
        rt::file::appendErrorLog(rt::gui::describeError(*e.fehler));
    // Verweigert leaves meldung empty, hence the standard message.
    if (e.ausgang == versand::Ausgang::Verweigert)
        oeffnenVerweigert();
    else
        rt::gui::msgBox(e.meldung);
}

} // namespace kw
