#pragma once
// Article price analyses: per title the quantity sold, the date of its last sale, its last ten
// prices and their average, from the sales history umsatz, written to analyse (its whole
// content replaced, rechnung.h) and shown with the largest quantity first.

namespace kw {

// Games: SKUs beginning with "5".
void analyse();
// CDs: SKUs beginning neither with "5" nor with "N" (case-sensitive).
void analyse2();

} // namespace kw
