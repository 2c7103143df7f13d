/*
 * Checks the text helpers that stand in for a dBase-style runtime, each test on its own: val reads
 * a number from the start of a text and str writes one rounded into a fixed width. asStored ties
 * the two together as what a numeric field keeps. round, intPart and numberText do arithmetic and
 * number text, and trim, pad, substr and friends cut strings. dtoc and ctod turn dates into the
 * "dd.mm.yy" text and back. The random tests use fixed seeds, so every run draws the same numbers.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace t = rt::text;

TEST(Val, ReadsTheNumberAtTheStart) {
    struct Case { const char *text; double value; };
    // Reading skips leading blanks but not a tab. It takes an optional sign, digits and at most
    // one dot, and stops at the first other character, so a comma, a second dot, an exponent or a
    // blank after the sign ends the number. Text that starts with no number reads as 0.
    const Case cases[] = {
        {"12.99", 12.99},  {"   42", 42},     {"3,50", 3},         {"EUR 5", 0},
        {"", 0},           {"   ", 0},       {"-3.10", -3.1},     {"+7", 7},
        {"1.234.56", 1.234}, {".5", 0.5},     {"5.", 5},           {"-", 0},
        {".", 0},          {"-.25x", -0.25}, {"12abc", 12},       {"1 2", 1},
        {"- 5", 0},        {"007", 7},       {"2.5e3", 2.5},      {"\t5", 0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(t::val(c.text), c.value) << '"' << c.text << '"';
}

// Every number a table field can hold reads as the closest double, as the C library reads it,
// bit for bit: short ones, 15 and 16 digits, and values a double cannot hold exactly.
TEST(Val, ReadsEveryFieldNumberAsTheClosestDouble) {
    // The fixed seed makes the 20000 drawn texts the same on every run, so a failing text can be
    // reproduced.
    std::mt19937_64 rng(7);
    std::vector<std::string> texte = {"0.1", "0.3", "9007199254740993", "999999999999999.9", "123456789012345",
                                      "1234567890123456", "0.000000000000001", "-0", "99999999999999999999.99"};
    for (int i = 0; i < 20000; ++i) {
        // Each text gets 1 to 18 digits with 0 to 5 after the dot. When nachkomma equals stellen
        // the dot comes first, as in ".123". When it is larger, no dot is written at all.
        const int stellen = 1 + static_cast<int>(rng() % 18), nachkomma = static_cast<int>(rng() % 6);
        std::string z = rng() % 2 ? "-" : "";
        for (int k = 0; k < stellen; ++k) {
            if (k == stellen - nachkomma)
                z += '.';
            z += static_cast<char>('0' + rng() % 10);
        }
        texte.push_back(z);
    }
    for (const std::string &z : texte) {
        // The blanks on both sides check that val skips leading blanks and stops at trailing ones.
        // strtod on the bare text gives the expected double.
        const double soll = std::strtod(z.c_str(), nullptr), ist = t::val("  " + z + "  ");
        // memcmp compares the bits, so 0 and -0 count as different here, which EXPECT_EQ on
        // doubles would miss.
        EXPECT_EQ(std::memcmp(&ist, &soll, sizeof ist), 0) << z;
    }
}

// What a numeric field keeps of a number is what str writes and val reads back.
TEST(Numbers, AsStoredIsTheValueOfTheFieldsText) {
    std::mt19937_64 rng(11);
    struct Case { double n; int w, d; };
    std::vector<Case> cases = {{12.345, 6, 2}, {123456, 5, 0}, {-1.25, 4, 1}, {99.995, 6, 2}, {1e-9, 5, 2},
                               {0.1 + 0.2, 5, 2}, {-0.004, 5, 2}, {12345, 5, 0}, {7, 3, 0}, {1e300, 8, 2}};
    // The values are integers from -1000000 to 1000000 divided by 997, so most have no exact
    // decimal form. Widths run from 1 to 12 and decimals from 0 to 4, so many cases overflow to
    // asterisks, which val reads back as 0.
    for (int i = 0; i < 5000; ++i)
        cases.push_back({static_cast<double>(static_cast<std::int64_t>(rng() % 2000001) - 1000000) / 997.0,
                         static_cast<int>(1 + rng() % 12), static_cast<int>(rng() % 5)});
    for (const Case &c : cases)
        EXPECT_EQ(t::asStored(c.n, c.w, c.d), t::val(t::str(c.n, c.w, c.d))) << c.n << " w" << c.w << " d" << c.d;
}

TEST(Trim, UnpaddedDropsTheTrailingBlanksOfAnyRun) {
    // The runs cover no text, blanks only, several run lengths, a blank inside the text that must
    // stay, and a long run followed by more text.
    for (const std::string &s : {std::string(), std::string(3, ' '), std::string("abc  "), std::string(70, ' '),
                                 "a" + std::string(41, ' '), "a b" + std::string(8, ' '), std::string(" x"),
                                 std::string(33, 'y') + std::string(40, ' ') + "z" + std::string(9, ' ')})
        EXPECT_EQ(std::string(t::unpadded(s)), t::trim(s)) << '"' << s << '"';
}

TEST(Str, WritesRoundedRightAlignedOrAsterisks) {
    struct Case { double n; int w, d; const char *text; };
    // Rounding is half away from zero on the decimal value: 2.675 gives 2.68 and -2.5 gives -3,
    // even though the nearest double to 2.675 lies just below it. A result wider than w becomes w
    // asterisks, and the sign counts towards the width: -12.3 needs 5 places, so width 4 fails. A
    // negative value that rounds to zero is written without its sign.
    const Case cases[] = {
        {12, 5, 0, "   12"},      {1, 2, 0, " 1"},          {8, 2, 0, " 8"},
        {12.5, 8, 2, "   12.50"}, {12.34, 6, 2, " 12.34"},  {100, 6, 2, "100.00"},
        {0, 6, 2, "  0.00"},      {123456, 5, 0, "*****"},  {1000, 6, 2, "******"},
        {2.675, 6, 2, "  2.68"},  {1.005, 6, 2, "  1.01"},  {2.5, 3, 0, "  3"},
        {-2.5, 3, 0, " -3"},      {99.995, 6, 2, "100.00"}, {99.995, 5, 2, "*****"},
        {-0.001, 5, 2, " 0.00"},  {-12.3, 6, 1, " -12.3"},  {-12.3, 4, 1, "****"},
        {0.1 + 0.2, 5, 2, " 0.30"}, {1234567.891, 11, 2, " 1234567.89"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(t::str(c.n, c.w, c.d), c.text) << c.n << " w" << c.w << " d" << c.d;
}

TEST(Numbers, RoundIntAndTheNumericPicture) {
    EXPECT_DOUBLE_EQ(t::round(2.675, 2), 2.68);
    EXPECT_DOUBLE_EQ(t::round(-2.675, 2), -2.68);
    EXPECT_DOUBLE_EQ(t::round(2.5, 0), 3);
    EXPECT_DOUBLE_EQ(t::round(0.125, 2), 0.13);
    EXPECT_DOUBLE_EQ(t::round(12.344, 2), 12.34);
    // A negative number of places rounds to tens, hundreds and so on: 1250 to -2 places gives
    // 1300.
    EXPECT_DOUBLE_EQ(t::round(1250, -2), 1300);

    EXPECT_DOUBLE_EQ(t::intPart(7.9), 7);
    EXPECT_DOUBLE_EQ(t::intPart(-7.9), -7);
    // This is the centring sum of the main window: (1280 - 1020) / 2 is 130.
    EXPECT_DOUBLE_EQ(t::intPart((1280 - 1020) / 2.0), 130);

    for (double n : {0.0, 8.0, 12.5, -3.1, 0.1 + 0.2, 1234567.25, 1e-7, -0.0})
        EXPECT_EQ(t::val(t::numberText(n)), n) << t::numberText(n);
    EXPECT_EQ(t::numberText(12.5), "12.5");
    EXPECT_EQ(t::numberText(8), "8");
    EXPECT_EQ(t::numberText(-0.0), "0");
}

TEST(TextHelpers, TrimPadAndCut) {
    EXPECT_EQ(t::allTrim("  a b  "), "a b");
    EXPECT_EQ(t::trim("  a b  "), "  a b");
    EXPECT_EQ(t::ltrim("  a b  "), "a b  ");
    EXPECT_EQ(t::allTrim("   "), "");
    // trim takes only trailing blanks; ltrim takes leading ones and allTrim both.
    EXPECT_EQ(t::trim("a\r"), "a\r"); // only blanks go

    EXPECT_EQ(t::left("Hauptstrasse", 5), "Haupt");
    EXPECT_EQ(t::left("ab", 5), "ab");
    EXPECT_EQ(t::left("ab", -1), "");
    EXPECT_EQ(t::right("20261214", 2), "14");
    EXPECT_EQ(t::right("ab", 5), "ab");

    struct Sub { const char *s; long start, count; const char *out; };
    // Start counts from 1, and 0 is read as 1. A negative start counts from the end, and one past
    // the beginning clamps to the first character. A negative count takes the rest of the text. A
    // start past the end, or a count of 0, gives an empty text.
    const Sub subs[] = {
        {"14.12.26", 1, 2, "14"}, {"14.12.26", 4, 2, "12"}, {"14.12.26", 7, 2, "26"},
        {"abc", 2, -1, "bc"},     {"abc", 4, 1, ""},       {"abc", 0, 2, "ab"},
        {"abc", -2, 1, "b"},      {"abc", 2, 0, ""},       {"abc", 2, 10, "bc"},
        {"abc", -10, 2, "ab"},
    };
    for (const auto &c : subs)
        EXPECT_EQ(t::substr(c.s, c.start, c.count), c.out) << c.s << ' ' << c.start << ' ' << c.count;

    EXPECT_EQ(t::padR("ab", 4), "ab  ");
    // padR and padL also cut a text longer than the width, keeping its first characters in both
    // cases.
    EXPECT_EQ(t::padR("abcdef", 3), "abc");
    EXPECT_EQ(t::padL("7", 4, '0'), "0007");
    EXPECT_EQ(t::padL("abcdef", 3), "abc");
    EXPECT_EQ(t::padR("x", 0), "");
    EXPECT_EQ(t::replicate("ab", 3), "ababab");
    EXPECT_EQ(t::space(3), "   ");
    EXPECT_EQ(t::space(-1), "");
}

TEST(Dates, DateTextAndBack) {
    rt::Date d = rt::Date::fromYmd(2026, 12, 14);
    // The century is dropped from the date text.
    EXPECT_EQ(t::dtoc(d), "14.12.26");
    EXPECT_EQ(t::dtoc(rt::Date::fromYmd(2008, 1, 5)), "05.01.08");
    // An empty Date writes as blanks with the dots in place.
    EXPECT_EQ(t::dtoc(rt::Date()), "  .  .  ");
    EXPECT_EQ(d.dtos(), "20261214");

    struct Case { const char *text; int y, m, d; };
    const Case cases[] = {
        {"14.12.26", 2026, 12, 14}, {"05.01.08", 2008, 1, 5}, {"01.07.99", 1999, 7, 1},
        {"31.12.2049", 2049, 12, 31}, {"1.2.03", 2003, 2, 1},
        {"31.04.26", 0, 0, 0}, {"  .  .  ", 0, 0, 0}, {"", 0, 0, 0}, {"14-12-26", 0, 0, 0},
        {"14.12", 0, 0, 0}, {"29.02.23", 0, 0, 0}, {"29.02.24", 2024, 2, 29},
    };
    for (const auto &c : cases) {
        rt::Date r = t::ctod(c.text);
        EXPECT_EQ(r.year(), c.y) << c.text;
        EXPECT_EQ(r.month(), c.m) << c.text;
        EXPECT_EQ(r.day(), c.d) << c.text;
    }

    // Backup names take characters 1-2, 4-5 and 7-8 of today's date text.
    std::string today = t::todayText();
    ASSERT_EQ(today.size(), 8u);
    EXPECT_EQ(today[2], '.');
    EXPECT_EQ(today[5], '.');
    EXPECT_EQ(t::ctod(today), rt::Date::today());
}
