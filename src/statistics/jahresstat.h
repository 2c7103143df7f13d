#pragma once
// Annual statistics: month by month for this year and the two before it (by the system's date,
// newest first) from the sales history umsatz, written to jahresst (its whole content replaced,
// rechnung.h) and shown in a window of its own.

namespace kw {

// Returns when the window's loop has fetched a close event; jahresst stays open for the view.
// Tells a table it could not have with the standard message and shows no window then. Ends
// the program when jahresst cannot be opened for display.
void jahresstat();

} // namespace kw
