/*
 * Checks the text helpers: capitalising names word by word, reading numbers that use a decimal
 * comma, and converting Windows text to the OEM code page, each against a table of inputs and
 * expected outputs.
 */
#include "shell/textfunktionen.h"

#include <gtest/gtest.h>

#include <utility>

// Only the letter after the start of the text, a blank or a hyphen is raised and every other
// letter is lowered, so an apostrophe, a leading digit or leading blanks start no new word; the
// two byte cases show that OEM letters outside ASCII follow the same rule.
TEST(Funktionen, GrossCapitalisesAfterBlankAndHyphen) {
    const std::pair<const char *, const char *> cases[] = {
        {"MAX MUSTERMANN", "Max Mustermann"},
        {"anna-lena schmidt", "Anna-Lena Schmidt"},
        {"o'brien", "O'brien"},
        {"  hans", "  Hans"},
        {"1a hauptstr.", "1a Hauptstr."},
        {"", ""},
        {"\x9A" "BERLINGEN M\x9A" "HLE", "\x9A" "berlingen M\x81" "hle"}, // OEM: ÜBERLINGEN MÜHLE
        {"\x81" "ber", "\x9A" "ber"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(kw::gross(in), out) << in;
}

// Blanks around the number are ignored; empty text or text that starts with letters gives 0;
// "1.234,56" is pinned to give 1.234.
TEST(Funktionen, MakeNumberReadsDecimalComma) {
    const std::pair<const char *, double> cases[] = {
        {"12,99", 12.99}, {" 7,5 ", 7.5}, {"-3,10", -3.1}, {"1.234,56", 1.234}, {"", 0}, {"EUR 5", 0},
    };
    for (auto [in, out] : cases)
        EXPECT_DOUBLE_EQ(kw::make_number(in), out) << in;
}

// Bytes outside ASCII are mapped one to one and the output keeps the input's length; plain ASCII
// passes through unchanged.
TEST(Funktionen, ConvertMapsWindowsTextToOem) {
    EXPECT_EQ(kw::convert("\x6C\xF6\x73\x63\x68\x65\x6E"), "\x6C\x94\x73\x63\x68\x65\x6E"); // löschen
    EXPECT_EQ(kw::convert("\xE4\xF6\xFC\xC4\xD6\xDC\xDF\xE9"), "\x84\x94\x81\x8E\x99\x9A\xE1\x82");
    EXPECT_EQ(kw::convert("plain"), "plain");
}
