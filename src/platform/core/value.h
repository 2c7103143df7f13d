#pragma once
// The dynamic value that table fields, data links and callbacks pass around.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace rt {

// A calendar date; the default is the empty date (blank in a table).
class Date {
public:
    Date() = default;
    static Date fromYmd(int year, int month, int day); // an impossible date gives the empty date
    static Date fromJulian(std::int32_t jd);
    static Date today();
    static Date fromDtos(std::string_view yyyymmdd); // blank or invalid gives the empty date

    bool empty() const { return jd_ == 0; }
    std::int32_t julian() const { return jd_; }
    int year() const;
    int month() const;
    int day() const;
    std::string dtos() const; // "YYYYMMDD", eight blanks when empty

    Date operator+(int days) const { return empty() ? *this : fromJulian(jd_ + days); }
    int operator-(const Date &o) const { return jd_ - o.jd_; }
    auto operator<=>(const Date &) const = default;

private:
    std::int32_t jd_ = 0;
};

// Raw bytes, as a memo picture holds them (any byte value).
struct Bytes {
    std::string data;
    bool operator==(const Bytes &) const = default;
};

enum class Type { Nil, Text, Number, Date, Logical, Bytes };

class Value {
public:
    Value() = default;
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char *s) : v_(std::string(s)) {}
    template <class T>
        requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
    Value(T n) : v_(static_cast<double>(n)) {}
    Value(bool b) : v_(b) {}
    Value(Date d) : v_(d) {}
    Value(Bytes b) : v_(std::move(b)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNil() const { return type() == Type::Nil; }
    bool isText() const { return type() == Type::Text; }
    bool isNumber() const { return type() == Type::Number; }
    bool isDate() const { return type() == Type::Date; }
    bool isLogical() const { return type() == Type::Logical; }
    bool isBytes() const { return type() == Type::Bytes; }

    // Accessors throw rt::RuntimeError (kind Argument) on a type mismatch.
    const std::string &text() const;
    double number() const;
    Date date() const;
    bool logical() const;
    const Bytes &bytes() const;

    // The type letter as the runtime reports it: U, C, N, D, L, M.
    char typeLetter() const;

    // Exact comparison: same type and same content (texts byte for byte, trailing blanks count).
    bool exactEquals(const Value &o) const;
    // Non-exact comparison: texts compare on the length of the right-hand text (an empty
    // right-hand text matches every text); other types as exactEquals.
    bool equals(const Value &o) const;

    bool operator==(const Value &o) const { return exactEquals(o); }

private:
    std::variant<std::monostate, std::string, double, Date, bool, Bytes> v_;
};

// "Begins with": text compared on the length of prefix only; an empty prefix matches every text.
bool beginsWith(std::string_view text, std::string_view prefix);

} // namespace rt
