#pragma once
// The routing slip: the pick list of every line of the sales table, in SKU order, printed on
// the routing-slip printer of the settings record.
#include <string>
#include <string_view>

namespace kw {

// Task routine of menu item 301. Asks first; leaves OPTIONS and verkauf open for the task
// wrapper to close.
void laufzettel();

// The sort key of verkauf2.ntx: the SKU without its blanks, filled to ten characters with
// leading "0" (an empty or longer text is only trimmed).
std::string ftrim(std::string_view x);

// Makes ftrim known to key expressions under its name, as verkauf2.ntx records "ftrim(sku)".
// Start-up calls it before any table is opened; calling it again does no harm.
void ftrimAnmelden();

} // namespace kw
