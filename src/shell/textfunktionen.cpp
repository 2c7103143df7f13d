/*
 * Converts text to OEM, capitalises words and reads decimal-comma amounts, each through the
 * platform text routines.
 */
#include "shell/textfunktionen.h"

#include "platform/text/text.h"

namespace kw {

std::string convert(std::string_view text) { return rt::text::ansiToOem(text); }

std::string gross(std::string_view text) {
    std::string s = rt::text::lower(text);
    // Starting from a blank capitalises the first character, and davor takes each original
    // character, so "anna-maria" becomes "Anna-Maria".
    char davor = ' ';
    for (char &ch : s) {
        char before = ch;
        if (davor == ' ' || davor == '-')
            ch = rt::text::upperChar(ch);
        davor = before;
    }
    return s;
}

double make_number(std::string_view text) {
    std::string s = rt::text::allTrim(text);
    for (char &c : s)
        if (c == ',')
            c = '.';
    return rt::text::val(s);
}

} // namespace kw
