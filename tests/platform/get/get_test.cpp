/*
 * Tests the picture formatter transform and the field-editing engine Get. A Var supplies the block
 * through which a Get reads its value when it takes the focus and writes it back on assign. run
 * feeds a key script of typed characters and "~" commands into an engine that already has the
 * focus. The table tests check, after each script, the edit buffer, the 1-based cursor position
 * and the value assigned back. Further tests cover typing past the end, date validity, the @K
 * clear-on-first-key rule and the process-wide insert mode setting.
 */
#include <gtest/gtest.h>

#include "platform/get/get.h"
#include "platform/text/text.h"

namespace {

using rt::Value;
using rt::get::Get;

// Called with a value, the block stores it; called with nothing, it only reads. Either way it
// returns the current value. The lambda captures this, so the Var must outlive every Get
// initialised with its block.
struct Var {
    Value v;
    rt::get::VarBlock block() {
        return [this](const std::optional<Value> &x) {
            if (x)
                v = *x;
            return v;
        };
    }
};

// Runs a key script on an engine that has the focus: "~" + letter is a command, every other
// character is typed (inserted or overstruck).
void run(Get &g, std::string_view script, bool insert) {
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] != '~') {
            // The mode is fixed for the whole script by the caller rather than read from the
            // global insert setting.
            insert ? g.insert(script[i]) : g.overstrike(script[i]);
            continue;
        }
        // The pre-increment consumes the command letter, so the loop's own ++i moves past it; "~~"
        // therefore types a single tilde.
        switch (script[++i]) {
        case 'h': g.home(); break;
        case 'e': g.end(); break;
        case 'l': g.left(); break;
        case 'r': g.right(); break;
        case 'b': g.backSpace(); break;
        case 'd': g.del(); break;
        case 'p': g.toDecPos(); break;
        case 'c': g.condClear(); break;
        case 'y': g.delEnd(); break;
        case 't': g.delWordRight(); break;
        case 'w': g.delWordLeft(); break;
        case '~': insert ? g.insert('~') : g.overstrike('~'); break;
        default: ADD_FAILURE() << "unknown command " << script[i];
        }
    }
}

// Numbers right-align in the picture's width, for example 12.5 in "9999.99" gives "  12.50". A
// number too wide for the picture fills it with '*', so 12345 in "999" gives "***". @Z blanks a
// zero but keeps the point. A number without a picture takes ten columns, as in "         7".
// Dates default to two-digit day.month.year, and an empty date keeps only its dots. The logical
// picture "Y" shows false as "N".
TEST(Transform, FormatsEveryTypeByItsPicture) {
    struct Case {
        Value v;
        const char *picture;
        const char *text;
    } cases[] = {
        {Value("abc"), "", "abc"},
        {Value("abcdef"), "XXX", "abc"},
        {Value("abc"), "@! XXXX", "ABC "},
        {Value("4930123"), "@R 999-9999", "493-0123"},
        {Value("a1b"), "!X!", "A1B"},
        {Value(12.5), "9999.99", "  12.50"},
        {Value(-3), "999", " -3"},
        {Value(1234567), "9,999,999", "1,234,567"},
        {Value(42), "9,999", "   42"},
        {Value(42), "$$$$", "$$42"},
        {Value(12345), "999", "***"},
        {Value(0), "@Z 999.9", "   . "},
        {Value(7), "", "         7"},
        {Value(2.25), "", "      2.25"},
        {Value(rt::Date::fromYmd(2026, 12, 14)), "", "14.12.26"},
        {Value(rt::Date()), "@D", "  .  .  "},
        {Value(true), "", "T"},
        {Value(false), "Y", "N"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rt::get::transform(c.v, c.picture), c.text) << c.picture;
}

TEST(Get, FocusBuildsTheBufferAndAssignStoresTheTypedValue) {
    Var var{Value(12.5)};
    Get g;
    g.init(0, 0, var.block(), "n", std::string("9999.99"));
    EXPECT_EQ(g.type(), 'N');
    EXPECT_FALSE(g.hasFocus());
    g.setFocus();
    EXPECT_TRUE(g.hasFocus());
    // Focus formats the value through the picture and puts the cursor on the first editable
    // position, 1.
    EXPECT_EQ(g.buffer(), "  12.50");
    EXPECT_EQ(g.pos(), 1);
    EXPECT_TRUE(g.clear()); // the first digit typed replaces a number
    g.setBuffer("  99.1");  // a shorter text is padded to the field's width
    EXPECT_EQ(g.buffer(), "  99.1 ");
    // assign parses the buffer back through the picture and writes the result through the block: "
    // 99.1 " is stored as 99.1.
    g.assign();
    EXPECT_EQ(var.v, Value(99.1));
    var.v = Value(3);
    // The value is reread through the block, so a change made outside the engine, here 3, is
    // reformatted as "   3.00".
    g.updateBuffer();
    EXPECT_EQ(g.buffer(), "   3.00");
    g.killFocus();
    EXPECT_FALSE(g.hasFocus());
    g.setPicture(std::string("99"));
    // After killFocus, a new picture takes effect through reset, which rebuilds the buffer from
    // the variable: 3 in "99" gives " 3".
    g.reset();
    EXPECT_EQ(g.buffer(), " 3");
}

// Typing and editing: start value and picture, insert or overstrike, the script from the
// focus on (cursor at the first editable position), then buffer, position, typed value.
TEST(Get, EditingTable) {
    const auto d = [](int y, int m, int dd) { return Value(rt::Date::fromYmd(y, m, dd)); };
    struct Case {
        Value start;
        const char *picture;
        bool insert;
        const char *script;
        const char *buffer;
        int pos;
        Value value;
    } cases[] = {
        // numbers: the first key clears, "." goes to the decimals, signs count
        {Value(12.5), "9999.99", true, "7", "7   .  ", 2, Value(7)},
        {Value(12.5), "9999.99", true, "34~p5", "  34.50", 7, Value(34.5)},
        {Value(12.5), "9999.99", false, "~c~p25", "   0.25", 7, Value(0.25)},
        {Value(12.5), "9999.99", true, "-8~p", "  -8.00", 6, Value(-8)},
        {Value(12.5), "9999.99", true, "x", "    .  ", 1, Value(0)}, // rejected, cleared
        {Value(5), "99,999", true, "12345~p", "12,345", 6, Value(12345)},
        {Value(1), "999", true, "123", "123", 3, Value(123)},
        {Value(12.5), "9999.99", true, "~r~r~r~d", "  1 .50", 4, Value(1.5)},
        // texts: insert shifts, overstrike replaces, literals are skipped
        {Value("abcd"), "", true, "x", "xabc", 2, Value("xabc")},
        {Value("abcd"), "", false, "x", "xbcd", 2, Value("xbcd")},
        {Value("abcd"), "", true, "~r~r~b", "acd ", 2, Value("acd ")},
        {Value("abcd"), "", true, "~d~d", "cd  ", 1, Value("cd  ")},
        {Value("ab cd ef"), "", true, "~t", "cd ef   ", 1, Value("cd ef   ")},
        {Value("ab cd ef"), "", true, "~r~r~r~r~r~w", "ab  ef  ", 4, Value("ab  ef  ")},
        {Value("abcd"), "", true, "~r~y", "a   ", 2, Value("a   ")},
        {Value("ab  "), "", false, "~e", "ab  ", 2, Value("ab  ")},
        {Value("       "), "@R 999-9999", true, "1234567", "123-4567", 8, Value("1234567")},
        {Value("       "), "@R 999-9999", true, "12a3", "123-    ", 5, Value("123    ")},
        {Value("    "), "@! AAAA", false, "ab1c", "ABC ", 4, Value("ABC ")},
        {Value("    "), "NNNN", false, "a-b", "ab  ", 3, Value("ab  ")},
        {Value("    "), "####", false, "1 -x", "1 - ", 4, Value("1 - ")},
        {Value("    "), "@R XX/X", false, "abc", "ab/c", 4, Value("abc")},
        // dates: digits only, the dots stay
        {d(2026, 12, 14), "", false, "010127", "01.01.27", 8, d(2027, 1, 1)},
        {d(2026, 12, 14), "", false, "~r~r~r3", "14.13.26", 7, Value(rt::Date())},
        {d(2026, 12, 14), "", false, "x", "14.12.26", 1, d(2026, 12, 14)},
        // logicals: one position, the cursor stays on it
        {Value(false), "", false, "y", "Y", 1, Value(true)},
        {Value(true), "", true, "n", "N", 1, Value(false)},
        {Value(true), "", true, "q", "T", 1, Value(true)},
    };
    // Each case gets a fresh Var and Get, so no cursor or clear state carries over. As a worked
    // case, the date script "~r~r~r3" on "14.12.26" moves the cursor from 1 to 2, skips the dot to
    // 4, then goes to 5. There it overstrikes '3', giving "14.13.26", and the cursor skips the
    // next dot to 7. Month 13 is impossible, so the value assigned is an empty date.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " / " + c.script);
        Var var{c.start};
        Get g;
        g.init(0, 0, var.block(), "", std::string(c.picture));
        g.setFocus();
        run(g, c.script, c.insert);
        EXPECT_EQ(g.buffer(), c.buffer);
        EXPECT_EQ(g.pos(), c.pos);
        // For an @R picture the literals are display only: "123-4567" is stored as "1234567".
        g.assign();
        EXPECT_EQ(var.v, c.value);
    }
}

// Without a picture the field is as wide as the text, 2 here. Typing on the last position leaves
// the cursor there and sets typeOut, and any move back inside clears it again.
TEST(Get, TypeOutWhenTheCursorRunsPastTheEnd) {
    Var var{Value("ab")};
    Get g;
    g.init(0, 0, var.block(), "", std::nullopt);
    g.setFocus();
    g.overstrike('x');
    EXPECT_FALSE(g.typeOut());
    g.overstrike('y');
    EXPECT_TRUE(g.typeOut());
    EXPECT_EQ(g.pos(), 2);
    g.left();
    EXPECT_FALSE(g.typeOut());
    g.right();
    g.right();
    EXPECT_TRUE(g.typeOut());
    // Past the end, insert takes no character, yet backSpace still deletes the last one.
    g.setPos(3); // behind the last character: nothing more is taken
    g.insert('z');
    EXPECT_TRUE(g.typeOut());
    EXPECT_EQ(g.buffer(), "xy");
    g.backSpace(); // but backspace takes the last one
    EXPECT_EQ(g.buffer(), "x ");
}

// badDate is false for a complete valid date and for an all-blank buffer. It is true for
// impossible or partly filled dates such as 31.02, "14.  .26" and day 00, while 29.02.24 is
// accepted as a leap day. A character field holding the same text is never a bad date.
TEST(Get, BadDateOnlyForAFilledButImpossibleDate) {
    struct Case {
        const char *buffer;
        bool bad;
    } cases[] = {{"14.12.26", false}, {"  .  .  ", false}, {"31.02.26", true},
                 {"14.  .26", true},  {"29.02.24", false}, {"00.01.26", true}};
    Var var{Value(rt::Date::fromYmd(2026, 1, 1))};
    Get g;
    g.init(0, 0, var.block(), "", std::nullopt);
    g.setFocus();
    for (const auto &c : cases) {
        g.setBuffer(c.buffer);
        EXPECT_EQ(g.badDate(), c.bad) << c.buffer;
    }
    Var text{Value("31.02.26")};
    Get t;
    t.init(0, 0, text.block(), "", std::nullopt);
    t.setFocus();
    EXPECT_FALSE(t.badDate());
}

// With @K the first typed key wipes the whole text, so "abc" becomes "z  ". A new setFocus rearms
// the rule, but a cursor move first disarms it, so the insert shifts instead and the 'c' falls off
// the three-character field: "azb".
TEST(Get, KClearsOnTheFirstKeyAndMovesKeepNothingToClear) {
    Var var{Value("abc")};
    Get g;
    g.init(0, 0, var.block(), "", std::string("@K"));
    g.setFocus();
    EXPECT_TRUE(g.clear());
    g.insert('z');
    EXPECT_EQ(g.buffer(), "z  ");
    g.setFocus();
    g.right(); // a move first: the text stays
    EXPECT_FALSE(g.clear());
    g.insert('z');
    EXPECT_EQ(g.buffer(), "azb");
}

// The insert mode is one process-wide setting, so the test restores the previous value for the
// tests that follow.
TEST(Get, InsertModeIsOneSetting) {
    const bool was = rt::get::insertMode();
    rt::get::setInsertMode(false);
    EXPECT_FALSE(rt::get::insertMode());
    rt::get::setInsertMode(true);
    EXPECT_TRUE(rt::get::insertMode());
    rt::get::setInsertMode(was);
}

} // namespace
