#pragma once
// Text, number and date helpers over OEM (code page 850) byte strings, as the tables hold them.
#include "platform/core/value.h"

#include <string>
#include <string_view>

namespace rt::text {

// ---- code pages -------------------------------------------------------------------------
// A character that the target code page lacks becomes kSubstitute.
inline constexpr char kSubstitute = '?';

std::string ansiToOem(std::string_view ansi); // Windows-1252 -> 850 (ConvToOemCP)
std::string oemToAnsi(std::string_view oem);  // 850 -> Windows-1252 (ConvToAnsiCP)
std::string oemToUtf8(std::string_view oem);
std::string utf8ToOem(std::string_view utf8);
// The same for a text from outside that is only shown (a message of CUPS or of the system):
// the typographic quotes, apostrophes and dashes that code page 850 lacks take their plain
// forms (" ' - < >), so that „KwLaser“ reads "KwLaser" and not ?KwLaser?.
std::string utf8ToOemShown(std::string_view utf8);
std::string ansiToUtf8(std::string_view ansi);
std::string utf8ToAnsi(std::string_view utf8);

// The same by code page.
enum class CodePage { Oem, Ansi }; // 850, Windows-1252
std::string toUtf8(std::string_view text, CodePage page);
std::string fromUtf8(std::string_view utf8, CodePage page);
// Whether the code page has a byte for a Unicode character.
bool holds(CodePage page, char32_t ch);

// Case mapping of OEM text with the case pairs of code page 850.
std::string lower(std::string_view oem);
std::string upper(std::string_view oem);
char lowerChar(char oem);
char upperChar(char oem);
// Only A to Z lowered, every other byte as it is: for names in UTF-8 (font faces).
std::string lowerAscii(std::string_view s);

// ---- text helpers (positions count from 1) ----------------------------------------------
std::string allTrim(std::string_view s);
std::string trim(std::string_view s); // trailing blanks
// The same as a view of s: fixed-width fields are mostly blank, so long runs of blanks are
// passed 32 and 8 at a time.
std::string_view unpadded(std::string_view s);
std::string ltrim(std::string_view s);
std::string left(std::string_view s, long n);
std::string right(std::string_view s, long n);
std::string substr(std::string_view s, long start, long count = -1);
std::string padR(std::string_view s, long n, char fill = ' ');
std::string padL(std::string_view s, long n, char fill = ' ');
std::string replicate(std::string_view s, long n);
std::string space(long n);

// ---- numbers ----------------------------------------------------------------------------
// Plain numeric conversion: leading blanks skipped, the number at the start read up to the
// first character that cannot continue it; 0 when the text begins with none.
double val(std::string_view s);
// Number written to a width: w characters, d decimals, rounded, right-aligned with leading
// blanks, w asterisks when it does not fit.
std::string str(double n, int width, int decimals = 0);
// The same text written over out[0 .. width); false when it did not fit (the asterisks).
bool strInto(char *out, double n, int width, int decimals = 0);
// What a numeric field of that width and decimals reads back after n was put into it: val of
// str(n, width, decimals), without writing the text when n is kept as it is.
double asStored(double n, int width, int decimals);
// The numeric picture "@N": a text whose numeric value reads back the same.
std::string numberText(double n);
// Int: cut towards zero.
double intPart(double n);
// Rounding half away from zero to d decimals, on the decimal digits the number shows
// (2.675 gives 2.68).
double round(double n, int decimals);

// ---- dates ------------------------------------------------------------------------------
// The platform's date format, day.month.two-digit year ("14.12.26"); "  .  .  " for the empty
// date. ctod reads dd.mm.yy (years 50-99 in the 1900s, 00-49 in the 2000s) or dd.mm.yyyy and
// gives the empty date for a blank or impossible text.
std::string dtoc(Date d);
Date ctod(std::string_view ddmmyy);
std::string todayText();

} // namespace rt::text
