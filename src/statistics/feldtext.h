#pragma once
// The numeric fields of a record image as the statistics read them on their one pass over
// umsatz, without asking the table for each field of each line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text/text.h"

namespace kw::rechnung {

inline constexpr double kZehner[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The digits of a numeric field's text as a whole number (the field's value times ten to its
// `dezimalen`), when the text is written as the table writes it: blanks, an optional minus,
// digits, and with decimals a point and just that many digits at the end; `hoechstens` digits
// at most (up to 15). Read from the right, where the digits stand. False for any other text and
// for a negative zero.
inline bool festeZiffern(const char *text, std::size_t breite, int dezimalen, int hoechstens, std::int64_t &out) {
    const auto d = static_cast<std::size_t>(dezimalen);
    const auto h = static_cast<std::size_t>(hoechstens);
    if (dezimalen < 0 || d > h || breite < d + (d > 0 ? 2 : 1))
        return false;
    std::size_t i = breite;
    std::int64_t m = 0, stelle = 1;
    for (std::size_t k = 0; k < d; ++k) {
        const unsigned ziffer = static_cast<unsigned char>(text[--i]) - '0';
        if (ziffer > 9)
            return false;
        m += static_cast<std::int64_t>(ziffer) * stelle;
        stelle *= 10;
    }
    if (d > 0 && text[--i] != '.')
        return false;
    const std::size_t ende = i;
    for (unsigned ziffer; i > 0 && (ziffer = static_cast<unsigned char>(text[i - 1]) - '0') <= 9; --i) {
        if (ende - i + d == h)
            return false;
        m += static_cast<std::int64_t>(ziffer) * stelle;
        stelle *= 10;
    }
    if (ende - i + d == 0)
        return false;
    const bool minus = i > 0 && text[i - 1] == '-';
    i -= minus;
    while (i > 0)
        if (text[--i] != ' ')
            return false;
    if (minus && m == 0)
        return false;
    out = minus ? -m : m;
    return true;
}

// A numeric field's value as the table reads it (rt::text::val): a text as the table writes it
// for a field of these decimals is read digit by digit into the same closest double (fifteen
// digits at most over an exact power of ten), any other text the general way.
inline double zahlVon(const char *text, std::size_t breite, int dezimalen) {
    std::int64_t m;
    if (dezimalen > 15 || !festeZiffern(text, breite, dezimalen, 15, m))
        return rt::text::val(std::string_view(text, breite));
    return static_cast<double>(m) / kZehner[dezimalen];
}

} // namespace kw::rechnung
