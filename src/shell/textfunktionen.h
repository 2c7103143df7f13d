#pragma once
// The text and number helpers of the shell's FUNKTIONEN module (its dialogs: funktionen.h).
// They need no Qt, so the import's batch uses them without the windows.
#include <string>
#include <string_view>

namespace kw {

// Windows-1252 to OEM 850, same length.
std::string convert(std::string_view text);

// Lower case, then upper case for the first character and every one after a blank or hyphen.
std::string gross(std::string_view text);

// Value of a decimal-comma amount: blanks trimmed, every comma made a point, then read.
double make_number(std::string_view text);

} // namespace kw
