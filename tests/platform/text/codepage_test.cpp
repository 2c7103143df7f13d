#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <string>

namespace t = rt::text;

static std::string bytes(std::initializer_list<unsigned char> b) { return std::string(b.begin(), b.end()); }

TEST(CodePages, AnsiToOemGermanLetters) {
    struct Case { unsigned char ansi, oem; };
    const Case cases[] = {
        {0xE4, 0x84}, {0xF6, 0x94}, {0xFC, 0x81}, {0xC4, 0x8E}, {0xD6, 0x99},
        {0xDC, 0x9A}, {0xDF, 0xE1}, {0xE9, 0x82}, {0xA7, 0xF5}, {0xB0, 0xF8},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(t::ansiToOem(bytes({c.ansi})), bytes({c.oem})) << int(c.ansi);
        EXPECT_EQ(t::oemToAnsi(bytes({c.oem})), bytes({c.ansi})) << int(c.oem);
    }
}

TEST(CodePages, LoeschenAndTheLowerHalf) {
    EXPECT_EQ(t::ansiToOem(bytes({0x6C, 0xF6, 0x73, 0x63, 0x68, 0x65, 0x6E})),
              bytes({0x6C, 0x94, 0x73, 0x63, 0x68, 0x65, 0x6E}));
    std::string ascii;
    for (int i = 0; i < 128; ++i)
        ascii += static_cast<char>(i);
    EXPECT_EQ(t::ansiToOem(ascii), ascii);
    EXPECT_EQ(t::oemToAnsi(ascii), ascii);
    EXPECT_EQ(t::oemToUtf8(ascii), ascii);
}

TEST(CodePages, MissingCharactersBecomeTheSubstitute) {
    // Euro sign, the undefined 0x81 and the curly quote have no place in 850: same length, '?'.
    EXPECT_EQ(t::ansiToOem(bytes({'5', ' ', 0x80})), "5 ?");
    EXPECT_EQ(t::ansiToOem(bytes({0x81, 0x93})), "??");
    // Box drawing of 850 has no place in 1252.
    EXPECT_EQ(t::oemToAnsi(bytes({0xC9, 0xCD})), "??");
    EXPECT_EQ(t::utf8ToOem("5 €"), "5 ?");
    EXPECT_EQ(t::utf8ToAnsi("5 €"), bytes({'5', ' ', 0x80}));
    EXPECT_EQ(t::utf8ToOem("a\xC3"), "a?");      // cut sequence
    EXPECT_EQ(t::utf8ToOem("\xFF" "b"), "?b");   // byte that starts nothing
    EXPECT_EQ(t::utf8ToOem("\xC3" "b"), "?b");   // lead byte without continuation
    EXPECT_EQ(t::utf8ToOem("😀"), "?");
}

TEST(CodePages, UnicodeRoundTrips) {
    EXPECT_EQ(t::oemToUtf8(bytes({'l', 0x94, 's', 'c', 'h', 'e', 'n'})), "löschen");
    EXPECT_EQ(t::utf8ToOem("Bitte Datei auswählen"), "Bitte Datei ausw\x84hlen");
    EXPECT_EQ(t::ansiToUtf8(bytes({0x80, 0xDF})), "€ß");
    EXPECT_EQ(t::oemToUtf8(bytes({0xC9, 0xCD, 0xD5})), "╔═ı");

    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_EQ(t::utf8ToOem(t::oemToUtf8(all)), all);
    EXPECT_EQ(t::utf8ToAnsi(t::ansiToUtf8(all)), all);
    // Every character both pages share survives ANSI -> OEM -> ANSI.
    int shared = 0;
    for (int i = 0; i < 256; ++i) {
        std::string c(1, static_cast<char>(i));
        std::string oem = t::ansiToOem(c);
        if (oem != "?" || i == '?') {
            ++shared;
            EXPECT_EQ(t::oemToAnsi(oem), c) << i;
        }
    }
    EXPECT_GT(shared, 128 + 60);
}

TEST(CaseMapping, Cp850Pairs) {
    EXPECT_EQ(t::upper(bytes({'a', 0x84, 0x94, 0x81, 0x82, 0xE1, 'z'})), bytes({'A', 0x8E, 0x99, 0x9A, 0x90, 0xE1, 'Z'}));
    EXPECT_EQ(t::lower(bytes({'A', 0x8E, 0x99, 0x9A, 0x90, 0xE1, 'Z'})), bytes({'a', 0x84, 0x94, 0x81, 0x82, 0xE1, 'z'}));
    EXPECT_EQ(t::lower("MAX MUSTERMANN-1."), "max mustermann-1.");
    EXPECT_EQ(t::upperChar('\xD5'), '\xD5'); // dotless i stays
    EXPECT_EQ(t::lowerChar('I'), 'i');
    // The ASCII lowering leaves the bytes of UTF-8 as they are.
    EXPECT_EQ(t::lowerAscii("Times New Roman \xC3\x84\xC3\x96 AZ@[`{"), "times new roman \xC3\x84\xC3\x96 az@[`{");

    // Every letter pair agrees with the Unicode letters the bytes stand for.
    for (int i = 128; i < 256; ++i) {
        char c = static_cast<char>(i);
        char u = t::upperChar(c), l = t::lowerChar(c);
        if (u != c) {
            EXPECT_EQ(t::lowerChar(u), c) << i;
        }
        if (l != c) {
            EXPECT_EQ(t::upperChar(l), c) << i;
        }
    }
    EXPECT_EQ(t::oemToUtf8(t::upper(t::utf8ToOem("äöüéàçñøåæ"))), "ÄÖÜÉÀÇÑØÅÆ");
}

// A text from outside that is only shown (CUPS's reason for a refused job) keeps its quotes and
// dashes as plain ones; stored and typed text keeps the substitute.
TEST(CodePages, ShownTextsTakePlainQuotesAndDashesWhere850HasNone) {
    const std::string cups = "Ziel „KwLaser“ akzeptiert keine Druckaufträge.";
    EXPECT_EQ(t::utf8ToOemShown(cups), "Ziel \"KwLaser\" akzeptiert keine Druckauftr\x84ge.");
    EXPECT_EQ(t::utf8ToOem(cups), "Ziel ?KwLaser? akzeptiert keine Druckauftr\x84ge.");
    EXPECT_EQ(t::utf8ToOemShown("‚a‘ ’b’ “c” ‹d› 1–2—3 «e» €→"), "'a' 'b' \"c\" <d> 1-2-3 \xAE" "e\xAF ??");
}

TEST(CodePages, WhatEachPageHolds) {
    struct Case { char32_t ch; bool oem, ansi; };
    const Case cases[] = {
        {U'a', true, true},        {U'?', true, true},       {U'ä', true, true},
        {U'ß', true, true},        {U'Ç', true, true},       {U'\u00A0', true, true}, // no-break space
        {U'€', false, true},       {U'–', false, true},      {U'—', false, true},
        {U'„', false, true},       {U'“', false, true},      {U'╔', true, false},
        {U'ı', true, false},       {U'→', false, false},     {U'😀', false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(t::holds(t::CodePage::Oem, c.ch), c.oem) << unsigned(c.ch);
        EXPECT_EQ(t::holds(t::CodePage::Ansi, c.ch), c.ansi) << unsigned(c.ch);
    }
    EXPECT_EQ(t::toUtf8(bytes({0x80, 0x96}), t::CodePage::Ansi), "€–");
    EXPECT_EQ(t::fromUtf8("€–", t::CodePage::Ansi), bytes({0x80, 0x96}));
    EXPECT_EQ(t::toUtf8(bytes({0x84, 0xC9}), t::CodePage::Oem), "ä╔");
    EXPECT_EQ(t::fromUtf8("ä╔€", t::CodePage::Oem), bytes({0x84, 0xC9, '?'}));
}
