#pragma once
// Address labels: one per buyer e-mail address of the sales table, on A4 sheets of 2 x 8 or on
// continuous labels, as the settings record says; and the test label of the settings screen.
#include "platform/print/print.h"

#include <cstddef>
#include <vector>

namespace kw {

// Task routine of menu item 302. Switches soft seek off, asks, rebuilds the buyer list adress
// from verkauf (in the order of verkauf2.ntx) and prints from it. Closes verkauf and OPTIONS;
// leaves adress open for the task wrapper.
void etiketten();

// One sample label in the continuous layout, with the settings as stored in the OPTIONS work
// area that the settings screen holds open; OPTIONS is the current area afterwards.
void testeti();

// The face for buyers with several lines on the A4 sheet: the entry after the regular one, or
// the regular one itself when it is the last of the list.
std::size_t fettIndex(const std::vector<rt::print::XbpFont> &liste, std::size_t regulaer);

} // namespace kw
