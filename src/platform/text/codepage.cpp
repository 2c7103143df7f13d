// Code pages 850 (OEM, the tables' and the program's texts) and Windows-1252 (the order report,
// the mail templates), converted through Unicode from fixed tables: Qt cannot convert 850.
#include "platform/text/text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace rt::text {

namespace {

// Unicode of every byte. The five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) stand for the C1 control of the same number, as Windows reads them.
const char16_t kCp850[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};
// Unicode of every Windows-1252 byte, indexed by the byte. ansiToUtf8 reads it, and reverse1252
// inverts its upper half.
const char16_t kCp1252[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Case pairs of code page 850 (lower, upper). The dotless i (0xD5), y with diaeresis (0x98),
// the florin (0x9F), micro (0xE6) and sharp s (0xE1) have no partner in the code page and stay.
const std::pair<unsigned char, unsigned char> kCasePairs850[] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F},
    {0x87, 0x80}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7},
    {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA},
    {0x97, 0xEB}, {0x9B, 0x9D}, {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9},
    {0xA4, 0xA5}, {0xC6, 0xC7}, {0xD0, 0xD1}, {0xE4, 0xE5}, {0xE7, 0xE8}, {0xEC, 0xED},
};

// Builds the OEM case tables: every byte maps to itself, then ASCII A to Z pairs with a to z, then
// the listed pairs override. Bytes in neither set stay unchanged in both directions.
struct CaseMaps {
    std::array<unsigned char, 256> lower{}, upper{};
    CaseMaps() {
        for (int i = 0; i < 256; ++i)
            lower[i] = upper[i] = static_cast<unsigned char>(i);
        for (int c = 'A'; c <= 'Z'; ++c) {
            lower[c] = static_cast<unsigned char>(c - 'A' + 'a');
            upper[c - 'A' + 'a'] = static_cast<unsigned char>(c);
        }
        for (auto [lo, up] : kCasePairs850) {
            lower[up] = lo;
            upper[lo] = up;
        }
    }
};
// Built once, on first use, as a function-local static.
const CaseMaps &caseMaps() {
    static const CaseMaps maps;
    return maps;
}

// Unicode -> byte for the upper half of a code page (the lower half is ASCII in both).
struct Reverse {
    // The upper half of a table as (Unicode, byte) pairs, sorted by Unicode so that find can
    // search it by halving.
    std::array<std::pair<char16_t, unsigned char>, 128> entries{};
    explicit Reverse(const char16_t (&table)[256]) {
        for (int i = 0; i < 128; ++i)
            entries[i] = {table[128 + i], static_cast<unsigned char>(128 + i)};
        std::sort(entries.begin(), entries.end());
    }
    // Code points below 0x80 map to themselves. Any other code point missing from the table gives
    // kSubstitute, so a result of kSubstitute cannot tell a miss from a real substitute character.
    char find(char32_t cp) const {
        if (cp < 0x80)
            return static_cast<char>(cp);
        auto it = std::lower_bound(entries.begin(), entries.end(), cp,
                                   [](const auto &e, char32_t c) { return e.first < c; });
        if (it != entries.end() && it->first == cp)
            return static_cast<char>(it->second);
        return kSubstitute;
    }
};
const Reverse &reverse850() {
    static const Reverse r(kCp850);
    return r;
}
const Reverse &reverse1252() {
    static const Reverse r(kCp1252);
    return r;
}

// Byte -> byte from one code page to the other, worked out once through Unicode.
struct Direct {
    // Indexed by the source byte; every byte of the source page has an entry, and kSubstitute
    // where the target page has no such character.
    std::array<char, 256> to{};
    Direct(const char16_t (&from)[256], const Reverse &target) {
        for (int i = 0; i < 256; ++i)
            to[i] = target.find(from[i]);
    }
};
const Direct &ansiToOemTable() {
    static const Direct d(kCp1252, reverse850());
    return d;
}
const Direct &oemToAnsiTable() {
    static const Direct d(kCp850, reverse1252());
    return d;
}

// One byte out for each byte in, so the output has the same length as the input.
std::string recode(std::string_view in, const Direct &table) {
    std::string out(in.size(), '\0');
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = table.to[static_cast<unsigned char>(in[i])];
    return out;
}

// One to three bytes are enough because the tables hold only char16_t values. For example, 0xE9
// gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string tableToUtf8(std::string_view in, const char16_t (&table)[256]) {
    std::string out;
    // Room for the input plus a quarter, since bytes from the upper half take two or three UTF-8
    // bytes.
    out.reserve(in.size() + in.size() / 4);
    for (char c : in)
        appendUtf8(out, table[static_cast<unsigned char>(c)]);
    return out;
}

// The plain form of a typographic quote, apostrophe or dash; 0 for any other character.
char plainForm(char32_t cp) {
    switch (cp) {
    case U'\u2018': case U'\u2019': case U'\u201A': case U'\u201B': case U'\u2032': return '\'';
    case U'\u201C': case U'\u201D': case U'\u201E': case U'\u201F': case U'\u2033': return '"';
    case U'\u2039': return '<';
    case U'\u203A': return '>';
    case U'\u2010': case U'\u2011': case U'\u2012': case U'\u2013': case U'\u2014': case U'\u2212': return '-';
    default: return 0;
    }
}

// Each UTF-8 character gives one byte; a malformed sequence gives one substitute per byte
// that cannot start a character. With plain, the quotes and dashes that the page lacks take
// their plain forms.
std::string tableFromUtf8(std::string_view in, const Reverse &to, bool plain = false) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        auto b = static_cast<unsigned char>(in[i]);
        // The lead byte gives the number of continuation bytes. A byte that is itself a
        // continuation byte or an invalid lead gives −1.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        // A sequence cut off by the end of the input gives one substitute and advances one byte;
        // each continuation byte left over then gives its own substitute.
        if (extra < 0 || in.size() - i <= static_cast<std::size_t>(extra)) {
            out += kSubstitute;
            ++i;
            continue;
        }
        // The lead byte keeps 7, 5, 4 or 3 payload bits. For example, C3 A9 gives 0xC3 & 0x1F =
        // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            auto c = static_cast<unsigned char>(in[i + k]);
            if ((c & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            // Only the lead byte is consumed here, so the byte that broke the sequence is read
            // again as a possible start.
            out += kSubstitute;
            ++i;
            continue;
        }
        char c = to.find(cp);
        if (c == kSubstitute && plain && plainForm(cp))
            c = plainForm(cp);
        out += c;
        i += extra + 1;
    }
    return out;
}

} // namespace

std::string ansiToOem(std::string_view ansi) { return recode(ansi, ansiToOemTable()); }
std::string oemToAnsi(std::string_view oem) { return recode(oem, oemToAnsiTable()); }
std::string oemToUtf8(std::string_view oem) { return tableToUtf8(oem, kCp850); }
std::string utf8ToOem(std::string_view utf8) { return tableFromUtf8(utf8, reverse850()); }
// The plain-forms variant, which print.cpp uses for CUPS and system error text.
std::string utf8ToOemShown(std::string_view utf8) { return tableFromUtf8(utf8, reverse850(), true); }
std::string ansiToUtf8(std::string_view ansi) { return tableToUtf8(ansi, kCp1252); }
std::string utf8ToAnsi(std::string_view utf8) { return tableFromUtf8(utf8, reverse1252()); }

// Any page other than Ansi is treated as OEM.
std::string toUtf8(std::string_view text, CodePage page) {
    return page == CodePage::Ansi ? ansiToUtf8(text) : oemToUtf8(text);
}
std::string fromUtf8(std::string_view utf8, CodePage page) {
    return page == CodePage::Ansi ? utf8ToAnsi(utf8) : utf8ToOem(utf8);
}

bool holds(CodePage page, char32_t ch) {
    // The substitute character counts as held, because find returns kSubstitute for misses and
    // could not otherwise report that this character maps to itself.
    if (ch == static_cast<unsigned char>(kSubstitute))
        return true;
    const Reverse &r = page == CodePage::Ansi ? reverse1252() : reverse850();
    return r.find(ch) != kSubstitute;
}

// One byte at a time, through the same tables that lower and upper use.
char lowerChar(char oem) { return static_cast<char>(caseMaps().lower[static_cast<unsigned char>(oem)]); }
char upperChar(char oem) { return static_cast<char>(caseMaps().upper[static_cast<unsigned char>(oem)]); }

// Keeps the length; bytes without a case partner, such as the five listed above, pass through
// unchanged.
std::string lower(std::string_view oem) {
    const auto &map = caseMaps().lower;
    std::string s(oem);
    for (char &c : s)
        c = static_cast<char>(map[static_cast<unsigned char>(c)]);
    return s;
}

std::string upper(std::string_view oem) {
    const auto &map = caseMaps().upper;
    std::string s(oem);
    for (char &c : s)
        c = static_cast<char>(map[static_cast<unsigned char>(c)]);
    return s;
}

// Changes only A to Z. Unlike lower, it leaves every byte from 0x80 up as it is, so it suits text
// in any code page.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace rt::text
