#include "app/aufgaben.h"

#include "shell/sdimenu.h"

namespace kw {

void aufgabenEintragen() {
    [[maybe_unused]] Aufgaben &a = aufgaben();
    // One line per routine, as its subsystem comes:
    //   a.options = options;            (101)
    //   a.erstimport = ...;             (102)
    //   a.importieren = ...;            (204)
    //   a.import_loeschen = ...;        (205)
    //   a.laufzettel = laufzettel;      (301)
    //   a.etiketten = etiketten;        (302)
    //   a.versandmails = versandmails;  (304)
    //   a.jahresstat = jahresstat;      (402, 502)
    //   a.analyse2 = analyse2;          (504)
    //   a.analyse = analyse;            (505)
}

} // namespace kw
