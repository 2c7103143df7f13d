#pragma once
// The routing slip: the pick list of every line of the sales table, in SKU order, printed on
// the routing-slip printer of the settings record. Its key "ftrim(sku)" (shell/tabellen.h)
// stays in verkauf2.ntx.
namespace kw {

// Task routine of menu item 301. Asks first; leaves OPTIONS and verkauf open for the task
// wrapper to close.
void laufzettel();

} // namespace kw
