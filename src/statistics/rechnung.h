#pragma once
// The statistics' work without any window: the annual statistics and the two article analyses
// computed from the sales history umsatz into their result tables jahresst and analyse, whose
// whole content each run replaces. The tables are opened by name in the data folder (the
// default folder). Needs no Qt; the windows that show the results are jahresstat.h and
// analyse.h.

namespace kw::rechnung {

// How a run ended.
enum class Ausgang {
    Gefuellt,   // the result table and its index files hold the run's figures
    Verweigert, // a table could not be opened (another program holds it; the error handling let
                // the open fail): every table the run opened is closed again. When umsatz or
                // the result table is refused at the start, nothing has changed.
};

// The annual statistics of the year `jahr` and the two before it, newest first: rebuilds
// umsdatum.ntx and refills jahresst from umsatz (41 rows); leaves no table open.
Ausgang jahresstFuellen(int jahr);

// The article analyses: refill analyse and rebuild ana_artikel and ana_menge; leave no table
// open and the exclusive-open setting off. Games: SKUs beginning with "5".
Ausgang analyseFuellen();
// CDs: SKUs beginning neither with "5" nor with "N" (case-sensitive).
Ausgang analyse2Fuellen();

} // namespace kw::rechnung
