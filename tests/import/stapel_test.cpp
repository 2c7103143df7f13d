/*
 * Tests staging a tab-separated report with kw::stapel::stagen into the table "import", one record
 * per line with 26 fields named a to z. The Stufen fixture collects every message given to melden
 * and reads the staged records back, each field with trailing blanks cut. zeile builds a report
 * line and felder the 26 fields it should stage. Each test closes all tables after staging and
 * before reading them back.
 */
#include "import/stapel.h"
#include "import/datenordner.h"

#include "platform/db/db.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace db = rt::db;

namespace {

using kwtest::Satz;

class Stufen : public kwtest::Datenordner {
protected:
    std::vector<std::string> meldungen;
    kw::stapel::Meldung melden = [this](const std::string &m) { meldungen.push_back(m); };

    // The staged records as their 26 trimmed fields.
    std::vector<std::vector<std::string>> gestaged() {
        std::vector<std::vector<std::string>> out;
        for (const Satz &s : saetze("import")) {
            std::vector<std::string> z;
            for (char c = 'a'; c <= 'z'; ++c) {
                std::string v = s.at(std::string(1, c)).text();
                // An all-blank field gives npos, and npos + 1 wraps to 0, so the field becomes
                // empty; a trailing "\r" is not a blank and stays.
                v.erase(v.find_last_not_of(' ') + 1);
                z.push_back(v);
            }
            out.push_back(z);
        }
        return out;
    }
};

// zeile(3, 'h') gives "h1\th2\th3".
std::string zeile(int n, char fill) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? "\t" : "") + std::string(1, fill) + std::to_string(i + 1);
    return s;
}

// felder(2, 'k') gives "k1", "k2" and then 24 empty strings.
std::vector<std::string> felder(int n, char fill) {
    std::vector<std::string> out;
    for (int i = 0; i < 26; ++i)
        out.push_back(i < n ? std::string(1, fill) + std::to_string(i + 1) : "");
    return out;
}

TEST_F(Stufen, StagingKeepsEveryLineInItsOwnRecord) {
    std::string bericht = datei("bericht.txt", zeile(26, 'h') + "\r\n" + zeile(5, 'k') + "\r\n" +
                                                   zeile(28, 'l') + "\r\n" + zeile(26, 'n'));
    kw::stapel::stagen(bericht, melden);
    db::closeAll();
    auto st = gestaged();
    ASSERT_EQ(st.size(), 4u);
    auto h = felder(26, 'h');
    // Under CRLF the CR stays in the last field of the line: "h26\r", and "k5\r" below.
    h[25] += "\r";
    EXPECT_EQ(st[0], h);
    auto k = felder(5, 'k');
    k[4] += "\r";
    EXPECT_EQ(st[1], k) << "a short line leaves the rest blank";
    // The CR belongs to l28, which is passed over, so no field keeps it.
    EXPECT_EQ(st[2], felder(26, 'l')) << "fields after the 26th are passed over";
    EXPECT_EQ(st[3], felder(26, 'n')) << "last line without line end keeps its last byte";
    EXPECT_TRUE(meldungen.empty());
}

TEST_F(Stufen, StagingEmptiesTheTableFirst) {
    kw::stapel::stagen(datei("a.txt", zeile(26, 'a') + "\n" + zeile(26, 'b') + "\n"), melden);
    db::closeAll();
    kw::stapel::stagen(datei("b.txt", zeile(26, 'c') + "\n"), melden);
    db::closeAll();
    EXPECT_EQ(gestaged().size(), 1u);
}

TEST_F(Stufen, BadReports) {
    struct Fall {
        const char *was;
        std::string bytes;
        std::size_t saetze;
    };
    std::string binaer;
    for (int i = 0; i < 4096; ++i)
        binaer += static_cast<char>((i * 7919) % 256);
    // One field of 3 MiB between "a" and "c", then a normal line: two records.
    std::string riesig = "a\t" + std::string(3 * 1024 * 1024, 'x') + "\tc\n" + zeile(26, 'z') + "\n";
    // Every LF of the binary file ends one staged line; the bytes after the last one make one more.
    std::size_t binaerZeilen = std::count(binaer.begin(), binaer.end(), '\n') + (binaer.back() != '\n');
    const Fall faelle[] = {
        {"empty file", "", 0},
        {"binary file", binaer, binaerZeilen},
        {"field of several megabytes", riesig, 2},
    };
    for (const Fall &f : faelle) {
        kw::stapel::stagen(datei("f.txt", f.bytes), melden);
        db::closeAll();
        auto st = gestaged();
        EXPECT_EQ(st.size(), f.saetze) << f.was;
    }
    // Only the last case's records are left, since each staging empties the table first.
    auto st = gestaged();
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0][0], "a");
    EXPECT_EQ(st[0][1], std::string(st[0][1].size(), 'x')) << "cut to the field's width";
    EXPECT_EQ(st[0][2], "c");
    EXPECT_EQ(st[1], felder(26, 'z'));
    EXPECT_TRUE(meldungen.empty());
}

TEST_F(Stufen, UnreadableReportStagesNothingAndReportsTheClose) {
    // The path does not exist, so the only message is the close error followed by its detail.
    kw::stapel::stagen("c:\\kolliwerk\\fehlt.txt", melden);
    db::closeAll();
    EXPECT_TRUE(gestaged().empty());
    ASSERT_EQ(meldungen.size(), 1u);
    EXPECT_EQ(meldungen[0].rfind("An error occurred when closing the file: ", 0), 0u);
    EXPECT_GT(meldungen[0].size(), std::string("An error occurred when closing the file: ").size());
}

} // namespace
