#include "platform/text/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>

namespace rt::text {

namespace {

std::size_t clampCount(long n) { return n <= 0 ? 0 : static_cast<std::size_t>(n); }

// The shortest fixed-point text that reads back as |n| ("2.675", "0.1", "120").
std::string shortestFixed(double n) {
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(n), std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

// The shortest fixed-point text that reads back as a (a >= 0), into out; returns its end.
// Amounts and counts have few decimals: when a number below 1e9 is an integer r divided by
// 10^k for a k up to 4, the text is r with k decimals (the smallest such k), since IEEE
// division rounds r / 10^k exactly as reading the text does, and no text with fewer
// decimals can read back as the same number at that size. Others go through to_chars.
const char *shortestFixedInto(char *out, std::size_t size, double a) {
    static constexpr double kPow10[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
    if (a < 1e9) {
        for (int k = 0; k <= 4; ++k) {
            double r = std::nearbyint(a * kPow10[k]);
            if (r / kPow10[k] != a)
                continue;
            char digits[24];
            char *d = digits + sizeof digits;
            auto v = static_cast<std::uint64_t>(r);
            int count = 0;
            do {
                *--d = static_cast<char>('0' + v % 10);
                v /= 10;
                ++count;
            } while (v != 0 || count <= k); // at least one digit before the point
            char *o = out;
            int whole = count - k;
            std::memcpy(o, d, static_cast<std::size_t>(whole));
            o += whole;
            if (k > 0) {
                *o++ = '.';
                std::memcpy(o, d + whole, static_cast<std::size_t>(k));
                o += k;
            }
            return o;
        }
    }
    return std::to_chars(out, out + size, a, std::chars_format::fixed).ptr;
}

// Room roundedDigitsInto needs for a number with that many decimals: the longest fixed text of
// a double has 309 digits before the point, one more for a carry, the point and the decimals.
constexpr std::size_t roomFor(int decimals) { return 330 + static_cast<std::size_t>(decimals) + 2; }
// Decimals up to which the digits are worked out in a buffer on the stack; more on the heap.
constexpr int kBufferDecimals = 64;

// |n| with exactly `decimals` decimals into out (room for roomFor(decimals) bytes),
// rounded half away from zero on the decimal digits the number shows (so 2.675 rounds to
// 2.68, not to the 2.67 its binary value would give). Returns the length. The numbers of a
// table are formatted on every write, so this allocates nothing.
std::size_t roundedDigitsInto(char *out, double n, int decimals) {
    char shortest[330]; // the longest fixed text of a double has 309 digits before the point
    const char *end = shortestFixedInto(shortest, sizeof shortest, std::fabs(n));
    const char *point = std::find(static_cast<const char *>(shortest), end, '.');
    std::size_t whole = static_cast<std::size_t>(point - shortest);
    const char *frac = point == end ? end : point + 1;
    std::size_t fracLen = static_cast<std::size_t>(end - frac);
    std::size_t dec = static_cast<std::size_t>(decimals);
    bool up = fracLen > dec && frac[dec] >= '5';
    // out[0] is kept for a carry out of the first digit.
    char *digits = out + 1;
    std::memcpy(digits, shortest, whole);
    std::size_t taken = std::min(fracLen, dec);
    std::memcpy(digits + whole, frac, taken);
    std::memset(digits + whole + taken, '0', dec - taken);
    std::size_t count = whole + dec;
    char *first = digits;
    if (up) {
        std::ptrdiff_t i = static_cast<std::ptrdiff_t>(count) - 1;
        for (; i >= 0; --i) {
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                break;
            }
        }
        if (i < 0) {
            *--first = '1';
            ++count;
        }
    }
    std::size_t wholeLen = count - dec;
    // Whole digits, the point, then the decimals, moved to the start of out.
    std::memmove(out, first, wholeLen);
    if (dec > 0) {
        std::memmove(out + wholeLen + 1, first + wholeLen, dec);
        out[wholeLen] = '.';
        return wholeLen + 1 + dec;
    }
    return wholeLen;
}

std::string roundedDigits(double n, int decimals) {
    std::string out(roomFor(decimals), '\0');
    out.resize(roundedDigitsInto(out.data(), n, decimals));
    return out;
}

bool allZero(std::string_view digits) {
    return digits.find_first_not_of("0.") == std::string_view::npos;
}

// The usual amount or count: |n| below 1e9 whose shortest text has no more than `decimals`
// decimals (see shortestFixedInto). Its text with `decimals` decimals is then r * 10^(decimals
// - k) with the point set, no rounding needed. Written right-aligned over out[0 .. w) when it
// fits; false leaves everything to the general way.
bool fitsScaled(char *out, double n, std::size_t w, int decimals) {
    static constexpr double kPow10[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
    static constexpr std::uint64_t kPow10i[] = {1, 10, 100, 1000, 10000};
    double a = std::fabs(n);
    if (!(a < 1e9) || decimals > 4)
        return false;
    for (int k = 0; k <= decimals; ++k) {
        double r = std::nearbyint(a * kPow10[k]);
        if (r / kPow10[k] != a)
            continue;
        std::uint64_t v = static_cast<std::uint64_t>(r) * kPow10i[decimals - k];
        char digits[32];
        char *end = digits + sizeof digits;
        char *d = end;
        int count = 0;
        do {
            if (decimals > 0 && count == decimals)
                *--d = '.';
            *--d = static_cast<char>('0' + v % 10);
            v /= 10;
            ++count;
        } while (v != 0 || count <= decimals);
        if (n < 0 && r != 0)
            *--d = '-';
        auto len = static_cast<std::size_t>(end - d);
        if (len > w)
            return false;
        std::memset(out, ' ', w - len);
        std::memcpy(out + (w - len), d, len);
        return true;
    }
    return false;
}

} // namespace

// ---- text helpers -----------------------------------------------------------------------

std::string allTrim(std::string_view s) {
    std::size_t start = s.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return {};
    return std::string(s.substr(start, s.find_last_not_of(' ') - start + 1));
}

std::string trim(std::string_view s) {
    std::size_t end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

std::string_view unpadded(std::string_view s) {
    constexpr std::uint64_t kEightBlanks = 0x2020202020202020ULL;
    std::size_t n = s.size();
    while (n >= 32) {
        std::uint64_t w[4];
        std::memcpy(w, s.data() + n - 32, 32);
        if (((w[0] ^ kEightBlanks) | (w[1] ^ kEightBlanks) | (w[2] ^ kEightBlanks) | (w[3] ^ kEightBlanks)) != 0)
            break;
        n -= 32;
    }
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + n - 8, 8);
        if (w != kEightBlanks)
            break;
        n -= 8;
    }
    while (n > 0 && s[n - 1] == ' ')
        --n;
    return s.substr(0, n);
}

std::string ltrim(std::string_view s) {
    std::size_t start = s.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string() : std::string(s.substr(start));
}

std::string left(std::string_view s, long n) { return std::string(s.substr(0, clampCount(n))); }

std::string right(std::string_view s, long n) {
    std::size_t k = std::min(clampCount(n), s.size());
    return std::string(s.substr(s.size() - k));
}

std::string substr(std::string_view s, long start, long count) {
    long len = static_cast<long>(s.size());
    if (start < 0)
        start = std::max(len + start + 1, 1L); // counted from the end
    if (start == 0)
        start = 1;
    if (start > len)
        return {};
    std::string_view rest = s.substr(static_cast<std::size_t>(start - 1));
    if (count < 0)
        return std::string(rest);
    return std::string(rest.substr(0, clampCount(count)));
}

std::string padR(std::string_view s, long n, char fill) {
    std::size_t w = clampCount(n);
    std::string out(s.substr(0, w));
    out.resize(w, fill);
    return out;
}

std::string padL(std::string_view s, long n, char fill) {
    std::size_t w = clampCount(n);
    if (s.size() >= w)
        return std::string(s.substr(0, w));
    return std::string(w - s.size(), fill) + std::string(s);
}

std::string replicate(std::string_view s, long n) {
    std::string out;
    out.reserve(s.size() * clampCount(n));
    for (long i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string space(long n) { return std::string(clampCount(n), ' '); }

// ---- numbers ----------------------------------------------------------------------------

namespace {
constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9, 1e10,
                             1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};
} // namespace

double val(std::string_view s) {
    std::size_t i = s.find_first_not_of(' ');
    if (i == std::string_view::npos)
        return 0.0;
    std::size_t start = i;
    if (s[i] == '-' || s[i] == '+')
        ++i;
    std::size_t digitsStart = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    bool intDigits = i > digitsStart;
    bool fracDigits = false;
    if (i < s.size() && s[i] == '.') {
        std::size_t f = i + 1;
        while (f < s.size() && s[f] >= '0' && s[f] <= '9')
            ++f;
        fracDigits = f > i + 1;
        i = f;
    }
    if (!intDigits && !fracDigits)
        return 0.0;
    std::string_view number = s.substr(start, i - start);
    bool negative = number.front() == '-';
    if (number.front() == '-' || number.front() == '+')
        number.remove_prefix(1);
    // Up to 15 digits make an integer that a double holds exactly; divided by an exact power
    // of ten it is the correctly rounded value, the same that from_chars finds, at a fraction
    // of the cost (tables are read number by number).
    if (number.size() <= 16) {
        std::uint64_t m = 0;
        int digits = 0, decimals = -1;
        for (char c : number) {
            if (c == '.') {
                decimals = 0;
                continue;
            }
            m = m * 10 + static_cast<std::uint64_t>(c - '0');
            ++digits;
            if (decimals >= 0)
                ++decimals;
        }
        if (digits <= 15) {
            const double v = static_cast<double>(m) / kTens[std::max(decimals, 0)];
            return negative ? -v : v;
        }
    }
    double v = 0.0;
    std::from_chars(number.data(), number.data() + number.size(), v, std::chars_format::fixed);
    return negative ? -v : v;
}

double asStored(double n, int width, int decimals) {
    // Room for the integer digits besides the sign, the point and the decimals.
    const int digits = width - 1 - (decimals > 0 ? decimals + 1 : 0);
    if (decimals >= 0 && decimals <= 20 && digits >= 1 && digits <= 20 && std::fabs(n) < kTens[digits] &&
        std::nearbyint(n * kTens[decimals]) / kTens[decimals] == n)
        return n;
    char text[32];
    if (width > 0 && width <= static_cast<int>(sizeof text)) {
        strInto(text, n, width, decimals);
        return val(std::string_view(text, static_cast<std::size_t>(width)));
    }
    return val(str(n, width, decimals));
}

std::string str(double n, int width, int decimals) {
    if (width <= 0)
        return {};
    std::string out(static_cast<std::size_t>(width), ' ');
    strInto(out.data(), n, width, decimals);
    return out;
}

bool strInto(char *out, double n, int width, int decimals) {
    if (width <= 0)
        return true;
    auto w = static_cast<std::size_t>(width);
    if (decimals < 0)
        decimals = 0;
    if (fitsScaled(out, n, w, decimals))
        return true;
    if (std::isfinite(n)) {
        char onStack[roomFor(kBufferDecimals) + 1];
        std::string onHeap(decimals > kBufferDecimals ? roomFor(decimals) + 1 : 0, '\0');
        char *digits = (onHeap.empty() ? onStack : onHeap.data()) + 1; // one byte before takes the sign
        std::size_t len = roundedDigitsInto(digits, n, decimals);
        if (n < 0 && !allZero(std::string_view(digits, len))) {
            *--digits = '-';
            ++len;
        }
        if (len <= w) {
            std::memset(out, ' ', w - len);
            std::memcpy(out + (w - len), digits, len);
            return true;
        }
    }
    std::memset(out, '*', w);
    return false;
}

std::string numberText(double n) {
    if (!std::isfinite(n))
        return "0";
    std::string s = shortestFixed(n);
    if (n < 0 && !allZero(s))
        s.insert(s.begin(), '-');
    return s;
}

double intPart(double n) { return std::trunc(n); }

double round(double n, int decimals) {
    if (!std::isfinite(n))
        return n;
    if (decimals < 0) {
        double scale = std::pow(10.0, -decimals);
        return std::round(n / scale) * scale;
    }
    std::string digits = roundedDigits(n, decimals);
    double v = 0.0;
    std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::fixed);
    return n < 0 && v != 0.0 ? -v : v;
}

// ---- dates ------------------------------------------------------------------------------

std::string dtoc(Date d) {
    if (d.empty())
        return "  .  .  ";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%02d", d.day(), d.month(), d.year() % 100);
    return buf;
}

Date ctod(std::string_view text) {
    int parts[3] = {0, 0, 0};
    int lengths[3] = {0, 0, 0};
    int k = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (lengths[k] >= 4)
                return {};
            parts[k] = parts[k] * 10 + (c - '0');
            ++lengths[k];
        } else if (c == '.') {
            if (++k > 2)
                return {};
        } else if (c != ' ') {
            return {};
        }
    }
    if (k != 2 || lengths[0] == 0 || lengths[1] == 0 || lengths[2] == 0)
        return {};
    int year = parts[2];
    if (lengths[2] <= 2)
        year += year < 50 ? 2000 : 1900; // two-digit years: 1950 to 2049
    return Date::fromYmd(year, parts[1], parts[0]);
}

std::string todayText() { return dtoc(Date::today()); }

} // namespace rt::text
