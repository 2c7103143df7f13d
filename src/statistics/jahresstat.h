#pragma once
// Annual statistics: month by month for this year and the two before it (by the system's date,
// newest first) from the sales history umsatz, written to jahresst (its whole content replaced)
// and shown in a window of its own.

namespace kw {

// Returns when the window's loop has fetched a close event; jahresst stays open for the view.
// Ends the program when jahresst cannot be opened for display.
void jahresstat();

// Its work without the window, for the year `jahr` and the two before it: rebuilds
// umsdatum.ntx and refills jahresst from umsatz; leaves no table open. False when a table could
// not be had (told with the standard message).
bool jahresstFuellen(int jahr);

} // namespace kw
