/*
 * Hooks each subsystem's task routine into the shared table answered by aufgaben(), and separately
 * sets reviewStage, the import's review window. main calls it once, after the runtime systems and
 * before Main().
 */
#include "app/aufgaben.h"

#include "import/importieren.h"
#include "import/review.h"
#include "shell/sdimenu.h"
#include "shipping/etiketten.h"
#include "shipping/laufzettel.h"
#include "shipping/options.h"
#include "shipping/versandmails.h"
#include "statistics/analyse.h"
#include "statistics/jahresstat.h"

namespace kw {

void aufgabenEintragen() {
    Aufgaben &a = aufgaben();
    a.erstimport = erstimport;           // 102
    a.importieren = importieren;         // 204
    // reviewStage is assigned on its own and not through `a`, so it is a separate hook rather than
    // a member of the Aufgaben table.
    reviewStage = durchsicht;            // 204's last stage: the review window
    a.import_loeschen = import_loeschen; // 205
    a.laufzettel = laufzettel;           // 301
    a.etiketten = etiketten;             // 302
    a.versandmails = versandmails;       // 304
    a.jahresstat = jahresstat;           // 402, 502
    a.analyse2 = analyse2;               // 504
    a.analyse = analyse;                 // 505
    a.options = options;                 // 101, settings screen
}

} // namespace kw
