/*
 * Tests the conversion of one report line, addressed by column number, into a sale record, along
 * with the four-digit transaction counter, the import message and the per-buyer count. The
 * per-buyer count is checked in two ways. It is run against fixed cases. It is also compared with
 * a line-by-line reference over 300 random tables, some of which have locked rows.
 */
#include "import/zeile.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Fills every column the conversion is expected to read. Columns 2, 4, 12, 13, 20 and 24 stay
// empty.
kw::Berichtszeile zeile() {
    kw::Berichtszeile s;
    s[0] = "2008-03-05";
    s[1] = "302-1234567-1234567";
    s[3] = "05.03.2008 09:41:22";
    s[5] = "Die \xC4rzte - Gr\xFC\xDF" "e";      // Windows-1252: Die Ärzte - Grüße
    s[6] = "0305ABC123";
    s[7] = "CD-0042";
    s[8] = "12,99";
    s[9] = "3,50";
    s[10] = "2";
    s[11] = "29,48";
    s[14] = "kunde@example.de";
    s[15] = "J\xDCRGEN M\xDCLLER-L\xFC" "DENSCHEID"; // JÜRGEN MÜLLER-LüDENSCHEID
    s[16] = "j\xFCrgen m\xFCller";
    s[17] = "hauptstra\xDF" "e 1";
    s[18] = "";
    s[19] = "k\xF6LN";
    s[21] = "50667";
    s[22] = "Deutschland";
    s[23] = "Bitte schnell \xFC" "berall";
    s[25] = "\r";
    return s;
}

TEST(Zeile, ColumnMapConvertsEveryField) {
    // The second argument only sets the tax flag, as the last check of this test shows.
    kw::Verkaufszeile v = kw::verkaufszeile(zeile(), true);
    EXPECT_EQ(v.transaktnr, "302-1234567-1234567");
    // The expectations cut the timestamp down to dd.mm.yy and hh:mm.
    EXPECT_EQ(v.datum, "05.03.08");
    EXPECT_EQ(v.zeit, "09:41");
    // Text fields are expected in a different byte encoding from the input, so each expected
    // string is written as its own byte escapes.
    EXPECT_EQ(v.artikel, "Die \x8Erzte - Gr\x81\xE1" "e");
    EXPECT_EQ(v.angebotsnr, "0305ABC123");
    EXPECT_EQ(v.sku, "CD-0042");
    EXPECT_DOUBLE_EQ(v.preis, 12.99);
    EXPECT_DOUBLE_EQ(v.versand, 3.5); // read like the price, with its decimal comma
    EXPECT_DOUBLE_EQ(v.menge, 2);
    EXPECT_DOUBLE_EQ(v.total, 29.48);
    EXPECT_EQ(v.email, "kunde@example.de");
    // Names and addresses also come out in title case. The all-capital name becomes one capital
    // per word, and a hyphen starts a new word.
    EXPECT_EQ(v.name, "J\x81rgen M\x81ller-L\x81" "denscheid");
    EXPECT_EQ(v.empfaenger, "J\x81rgen M\x81ller");
    EXPECT_EQ(v.adresse1, "Hauptstra\xE1" "e 1");
    EXPECT_EQ(v.adresse2, "");
    EXPECT_EQ(v.stadt, "K\x94ln");
    EXPECT_EQ(v.plz, "50667");
    EXPECT_EQ(v.land, "Deutschland");
    EXPECT_EQ(v.kommentar, "Bitte schnell \x81" "berall");
    EXPECT_TRUE(v.steuer);
    // The count starts at 1 and the shipment stays empty whatever the line holds.
    EXPECT_DOUBLE_EQ(v.anzahl, 1);
    EXPECT_EQ(v.sendung, "");
    EXPECT_FALSE(kw::verkaufszeile(zeile(), false).steuer);
}

TEST(Zeile, EmptyLineGivesBlankDateAndZeroAmounts) {
    kw::Verkaufszeile v = kw::verkaufszeile(kw::Berichtszeile{}, false);
    // The blanks have the widths of "05.03.08" and "09:41".
    EXPECT_EQ(v.datum, "        ");
    EXPECT_EQ(v.zeit, "     ");
    EXPECT_EQ(v.preis, 0);
    EXPECT_EQ(v.menge, 0);
}

TEST(Zeile, Transzahl) {
    const std::pair<long, const char *> cases[] = {
        {1, "0001"},    {9, "0009"},    {10, "0010"},   {99, "0099"},   {100, "0100"},
        {999, "0999"},  {1000, "1000"}, {9999, "9999"}, {10000, "0000"}, {10001, "0001"},
    };
    // The number is taken modulo 10000 and padded with zeros to four digits, so 10000 gives
    // "0000".
    for (auto [n, text] : cases)
        EXPECT_EQ(kw::transzahl(n), text) << n;
}

TEST(Zeile, Meldung) {
    // The count is right-aligned in five characters.
    EXPECT_EQ(kw::meldungImportiert(12), "   12 Datens\x84tze erfolgreich importiert");
    EXPECT_EQ(kw::meldungImportiert(0), "    0 Datens\x84tze erfolgreich importiert");
}

// The count as the seller's program always did it: every line against every later one.
std::vector<double> quadratisch(const std::vector<std::string> &email, std::vector<double> anzahl,
                                const std::vector<bool> &gesperrt) {
    // Only a row still counted as 1 starts a count. It counts its own address and every later
    // match. With {1,5,5} over "x","x","x", row 0 finds 3 and overwrites all three rows.
    for (std::size_t r = 0; r < email.size(); ++r) {
        if (anzahl[r] != 1)
            continue;
        double n = 1;
        for (std::size_t s = r + 1; s < email.size(); ++s)
            n += email[s] == email[r];
        if (n <= 1)
            continue;
        // Starts at r so the starting row itself gets the count, unless it is locked.
        for (std::size_t s = r; s < email.size(); ++s)
            if (email[s] == email[r] && !gesperrt[s])
                anzahl[s] = n;
    }
    return anzahl;
}

std::vector<double> linear(const std::vector<std::string> &email, std::vector<double> anzahl,
                           const std::vector<bool> &gesperrt) {
    std::vector<double> out = anzahl;
    std::vector<std::string_view> views(email.begin(), email.end());
    // The callback refuses locked rows, leaving their old value in out, and stores n for all
    // others.
    kw::zaehleProKaeufer(views, anzahl, [&](std::size_t i, double n) {
        if (gesperrt[i])
            return false;
        out[i] = n;
        return true;
    });
    return out;
}

TEST(Zeile, CountPerBuyer) {
    struct Case {
        const char *what;
        std::vector<std::string> email;
        std::vector<double> anzahl;
        std::vector<double> expected;
    };
    // In the second case, only row 3 starts a count and finds no later "x", so nothing changes.
    const Case cases[] = {
        {"one and three lines", {"a", "b", "c", "b", "b"}, {1, 1, 1, 1, 1}, {1, 3, 1, 3, 3}},
        {"two old lines and a new one", {"x", "y", "x", "x"}, {2, 1, 2, 1}, {2, 1, 2, 1}},
        {"an old single line and a new one", {"x", "x"}, {1, 1}, {2, 2}},
        {"old lines after a new start are recounted", {"x", "x", "x"}, {1, 5, 5}, {3, 3, 3}},
        {"empty table", {}, {}, {}},
        {"blank addresses count as one address", {"   ", "   "}, {1, 1}, {2, 2}},
    };
    for (const Case &c : cases) {
        std::vector<bool> keine(c.email.size(), false);
        EXPECT_EQ(linear(c.email, c.anzahl, keine), c.expected) << c.what;
    }
}

TEST(Zeile, CountPerBuyerMatchesTheLineByLineCount) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::size_t n = rng() % 40;
        std::vector<std::string> email(n);
        std::vector<double> anzahl(n);
        std::vector<bool> gesperrt(n);
        for (std::size_t i = 0; i < n; ++i) {
            email[i] = std::string(1, static_cast<char>('a' + rng() % 6));
            // About a third of the rows start with a count from 0 to 3, and the rest start with 1.
            anzahl[i] = rng() % 3 == 0 ? static_cast<double>(rng() % 4) : 1;
            // Locks appear only in every third round, on about a quarter of the rows.
            gesperrt[i] = round % 3 == 0 && rng() % 4 == 0;
        }
        ASSERT_EQ(linear(email, anzahl, gesperrt), quadratisch(email, anzahl, gesperrt)) << round;
    }
}

} // namespace
