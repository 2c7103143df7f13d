#pragma once
// Annual statistics: month by month for the years 2008, 2007 and 2006 from the sales history
// umsatz, written to jahresst (its whole content replaced) and shown in a window of its own.

namespace kw {

// Returns when the window's loop has fetched a close event; jahresst stays open for the view.
// Ends the program when jahresst cannot be opened for display.
void jahresstat();

// Its work without the window: rebuilds umsdatum.ntx and refills jahresst from umsatz;
// leaves no table open. False when a table could not be had (told with the standard message).
bool jahresstFuellen();

} // namespace kw
