/*
 * Checks exact against loose comparison, type letters, and an accessor of the wrong type. It also
 * covers the calendar of dates with their eight-character storage form, error-handler dispatch,
 * and division by zero.
 */
#include "platform/core/error.h"
#include "platform/core/value.h"

#include <gtest/gtest.h>

using rt::Date;
using rt::Value;

TEST(Value, ComparisonRules) {
    struct Case { Value a, b; bool exact, loose; };
    // Exact comparison needs the same type and content. Loose comparison of texts looks only at as
    // many characters as the right-hand text has, so "abc " matches "abc" but "abc" does not match
    // "abcdef".
    const Case cases[] = {
        {"abc", "abc", true, true},
        {"abcdef", "abc", false, true},   // non-exact: compared on the right-hand length
        {"abc", "abcdef", false, false},
        {"abc", "", false, true},         // empty right-hand text matches every text
        {"abc ", "abc", false, true},
        {1.5, 1.5, true, true},
        {1.5, "1.5", false, false},
        {Value(), Value(), true, true},
        {true, true, true, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.a.exactEquals(c.b), c.exact);
        EXPECT_EQ(c.a.equals(c.b), c.loose);
    }
}

TEST(Value, AccessorOfWrongTypeRaises) {
    Value v("x");
    EXPECT_THROW(v.number(), rt::RuntimeError);
    EXPECT_EQ(Value(3).typeLetter(), 'N');
    EXPECT_EQ(Value(Date()).typeLetter(), 'D');
    EXPECT_EQ(Value().typeLetter(), 'U');
}

TEST(Date, CalendarAndStorageForm) {
    // 2024 is a leap year. The invalid 2023-02-29 gives an empty date, which is stored as eight
    // spaces.
    Date d = Date::fromYmd(2024, 2, 29);
    EXPECT_EQ(d.dtos(), "20240229");
    EXPECT_EQ(Date::fromDtos("20240229"), d);
    EXPECT_EQ((d + 1).dtos(), "20240301");
    EXPECT_TRUE(Date::fromYmd(2023, 2, 29).empty());
    EXPECT_TRUE(Date::fromDtos("        ").empty());
    EXPECT_EQ(Date().dtos(), "        ");
    EXPECT_EQ(Date::fromYmd(1999, 12, 31).year(), 1999);
}

TEST(RuntimeErrorHandling, HandlerDecidesDefaultOtherwiseThrows) {
    rt::RuntimeError sharing(rt::ErrorKind::Sharing, "sharing violation", "verkauf.dbf", 11, true);
    rt::RuntimeError corrupt(rt::ErrorKind::Corrupt, "not a table", "x.dbf");
    EXPECT_THROW(rt::raise(sharing), rt::RuntimeError); // no handler installed
    auto old = rt::setErrorHandler([](const rt::RuntimeError &) { return rt::ErrorAction::Default; });
    // The handler's Default is returned for the sharing error, which was built with the trailing
    // true flag. The corrupt error still throws.
    EXPECT_EQ(rt::raise(sharing), rt::ErrorAction::Default);
    EXPECT_THROW(rt::raise(corrupt), rt::RuntimeError); // cannot be defaulted
    // Restoring the old handler keeps later tests free of this one.
    rt::setErrorHandler(old);
    // Division by zero yields 0 instead of raising.
    EXPECT_EQ(rt::divide(3, 0), 0.0);
    EXPECT_EQ(rt::divide(3, 2), 1.5);
}
