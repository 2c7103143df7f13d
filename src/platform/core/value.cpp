/*
 * Keeps a calendar date as a Julian day number, with zero as the empty date, and converts between
 * that number and year, month and day. The Value accessors return the alternative held or throw an
 * Argument RuntimeError. Equality comes in two forms: an exact form and a text-prefix form. Each
 * call to year(), month() or day() redoes the full conversion from the day number.
 */
#include "platform/core/value.h"

#include "platform/core/error.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace rt {

namespace {

// Julian day number for a proleptic Gregorian date (Fliegel and Van Flandern).
std::int32_t toJulian(int y, int m, int d) {
    // Months are counted from March, so the leap day falls at the end of the counted year. For 1
    // January 2000, a = 1, yy = 6799 and mm = 10, and the sum gives 2451545.
    int a = (14 - m) / 12;
    int yy = y + 4800 - a;
    int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// This is the inverse of toJulian, so 2451545 gives back 2000, 1, 1. Dates from year 1 onward all
// have large positive numbers, so no valid date maps to the empty value 0.
void fromJulianDay(std::int32_t jd, int &y, int &m, int &d) {
    int a = jd + 32044;
    int b = (4 * a + 3) / 146097;
    int c = a - 146097 * b / 4;
    int dd = (4 * c + 3) / 1461;
    int e = c - 1461 * dd / 4;
    int mm = (5 * e + 2) / 153;
    d = e - (153 * mm + 2) / 5 + 1;
    m = mm + 3 - 12 * (mm / 10);
    y = 100 * b + dd - 4800 + mm / 10;
}

[[noreturn]] void typeMismatch(const char *wanted) {
    throw RuntimeError(ErrorKind::Argument, std::string("value is not of type ") + wanted);
}

} // namespace

Date Date::fromYmd(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        return {};
    Date r;
    // The day is only checked against 31, so a day past the end of its month rolls over. 31 April
    // gives the day number of 1 May, and month() then reads 5.
    r.jd_ = toJulian(year, month, day);
    if (r.month() != month)
        return {}; // 31 April and the like
    return r;
}

Date Date::fromJulian(std::int32_t jd) {
    Date r;
    r.jd_ = jd;
    return r;
}

Date Date::today() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return fromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

Date Date::fromDtos(std::string_view s) {
    if (s.size() < 8)
        return {};
    int v[3] = {0, 0, 0};
    const int len[3] = {4, 2, 2};
    std::size_t pos = 0;
    // Only the first eight characters are read, as four, two and two digits, and anything after
    // them is ignored. A blank gives the empty date, so the eight blanks that dtos writes for an
    // empty date read back as empty.
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < len[i]; ++k, ++pos) {
            char c = s[pos];
            if (c < '0' || c > '9')
                return {};
            v[i] = v[i] * 10 + (c - '0');
        }
    }
    return fromYmd(v[0], v[1], v[2]);
}

int Date::year() const {
    if (empty())
        return 0;
    int y, m, d;
    fromJulianDay(jd_, y, m, d);
    return y;
}

int Date::month() const {
    if (empty())
        return 0;
    int y, m, d;
    fromJulianDay(jd_, y, m, d);
    return m;
}

int Date::day() const {
    if (empty())
        return 0;
    int y, m, d;
    fromJulianDay(jd_, y, m, d);
    return d;
}

std::string Date::dtos() const {
    if (empty())
        return std::string(8, ' ');
    int y, m, d;
    fromJulianDay(jd_, y, m, d);
    char buf[40]; // room for any three ints
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
}

const std::string &Value::text() const {
    if (auto p = std::get_if<std::string>(&v_))
        return *p;
    typeMismatch("text");
}

double Value::number() const {
    if (auto p = std::get_if<double>(&v_))
        return *p;
    typeMismatch("number");
}

Date Value::date() const {
    if (auto p = std::get_if<Date>(&v_))
        return *p;
    typeMismatch("date");
}

bool Value::logical() const {
    if (auto p = std::get_if<bool>(&v_))
        return *p;
    typeMismatch("logical");
}

const Bytes &Value::bytes() const {
    if (auto p = std::get_if<Bytes>(&v_))
        return *p;
    typeMismatch("bytes");
}

char Value::typeLetter() const {
    switch (type()) {
    case Type::Nil: return 'U';
    case Type::Text: return 'C';
    case Type::Number: return 'N';
    case Type::Date: return 'D';
    case Type::Logical: return 'L';
    case Type::Bytes: return 'M';
    }
    // Reached only for a type() outside the six enumerators.
    return 'U';
}

bool Value::exactEquals(const Value &o) const { return v_ == o.v_; }

bool Value::equals(const Value &o) const {
    // "Smith" equals "Sm" is true, while "Sm" equals "Smith" is false. A text compared with a
    // non-text falls through to exactEquals and is false.
    if (isText() && o.isText())
        return beginsWith(text(), o.text()) && text().size() >= o.text().size();
    return exactEquals(o);
}

bool beginsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace rt
