#pragma once
// The program-wide texts that one task leaves for another.
#include <string>

namespace kw {

// The shipper's line printed first on every label (53 characters, fixed at start-up).
extern std::string E_ABSENDER;

// Address of the order-details page; the order number is appended (set by every import).
extern std::string amazon;

} // namespace kw
