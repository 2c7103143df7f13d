#include "platform/db/index/keyexpr.h"
#include "platform/db/index/ntx.h"
#include "platform/db/index/perl_listing.h"
#include "support/child/fork_fault_walk.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rt;
using namespace rt::db;
namespace fs = std::filesystem;

namespace {

using dbtest::hex;
using dbtest::perlListing;
using Entry = std::pair<std::string, std::uint32_t>;

// Waits until a lock request on the file stands blocked, as the kernel lists it in /proc/locks
// ("->"): another open is waiting for a lock held here. False when none comes in time.
bool someoneWaitsFor(const fs::path &file) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0)
        return false;
    char id[64];
    std::snprintf(id, sizeof id, " %02x:%02x:%lu ", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
            if (line.find(" -> ") != std::string::npos && line.find(id) != std::string::npos)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

class Ntx : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per test: a parameterised test's name has a slash, which would nest it.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = fs::temp_directory_path() / ("kw-ntx-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path file(const std::string &name) const { return dir_ / name; }

    fs::path dir_;
};

// Entries in index order: keys byte by byte (reversed when descending), record numbers
// ascending among equal keys.
std::vector<Entry> sorted(std::vector<Entry> v, bool descending) {
    std::sort(v.begin(), v.end(), [descending](const Entry &a, const Entry &b) {
        if (a.first != b.first)
            return descending ? a.first > b.first : a.first < b.first;
        return a.second < b.second;
    });
    return v;
}

std::vector<Entry> walk(NtxIndex &ix) {
    std::vector<Entry> out;
    NtxCursor c(ix);
    for (bool ok = c.first(); ok; ok = c.next())
        out.emplace_back(c.key(), c.recno());
    return out;
}

std::vector<Entry> walkBack(NtxIndex &ix) {
    std::vector<Entry> out;
    NtxCursor c(ix);
    for (bool ok = c.last(); ok; ok = c.prev())
        out.emplace_back(c.key(), c.recno());
    std::reverse(out.begin(), out.end());
    return out;
}

void build(const fs::path &f, const NtxKeyDef &keyDef, const std::vector<Entry> &entries, std::uint32_t recordCount) {
    NtxBuilder b(keyDef);
    for (const auto &[k, r] : entries)
        b.add(k, r);
    b.write(f, recordCount);
}

// Keys "100001", "100002", ... for records 1 to n.
std::vector<Entry> sequential(std::uint32_t n) {
    std::vector<Entry> entries;
    for (std::uint32_t r = 1; r <= n; ++r)
        entries.emplace_back(std::to_string(100000 + r), r);
    return entries;
}

std::vector<std::string> expectedListing(const std::vector<Entry> &entries) {
    std::vector<std::string> out;
    for (const auto &[k, r] : entries)
        out.push_back(std::to_string(r) + "\t" + hex(k));
    return out;
}

std::string randomWord(std::mt19937 &rng, int len, int alphabet) {
    std::uniform_int_distribution<int> ch(0, alphabet - 1);
    std::string s;
    for (int i = 0; i < len; ++i)
        s += static_cast<char>('A' + ch(rng));
    return s;
}

std::uint16_t u16(const std::string &bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

using kwtest::readFile;

void patch(const fs::path &f, std::size_t at, const std::string &bytes) {
    std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(static_cast<std::streamoff>(at));
    io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string le16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(unsigned v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
                       static_cast<char>(v >> 24)};
}

} // namespace

// ---- what other tools read -----------------------------------------------------------------

TEST_F(Ntx, PerlReadsACharacterIndexBuiltInBulk) {
    std::mt19937 rng(1);
    std::vector<Entry> entries;
    for (std::uint32_t r = 1; r <= 5000; ++r) // many equal keys: table order must hold among them
        entries.emplace_back(randomWord(rng, 3, 8) + "-" + randomWord(rng, 6, 26), r);
    for (std::uint32_t r = 5001; r <= 5200; ++r)
        entries.emplace_back("SAME      ", r);
    std::shuffle(entries.begin(), entries.end(), rng);
    build(file("verkauf2.ntx"), {"sku", 10, 0, false, false}, entries, 5200);

    auto ix = NtxIndex::open(file("verkauf2.ntx"));
    ix->verify();
    std::vector<Entry> want = sorted(entries, false);
    EXPECT_EQ(walk(*ix), want);
    EXPECT_EQ(walkBack(*ix), want);
    EXPECT_EQ(perlListing(file("verkauf2.ntx"), 'C'), expectedListing(want));
}

TEST_F(Ntx, PerlReadsANumericIndex) {
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> cents(-500000, 500000);
    const FieldShape shape{'N', 9, 2};
    std::vector<Entry> entries;
    std::vector<std::pair<double, std::uint32_t>> values;
    for (std::uint32_t r = 1; r <= 4000; ++r) {
        double v = (r % 7 == 0) ? 12.5 : cents(rng) / 100.0;
        values.emplace_back(v, r);
        entries.emplace_back(encodeKey(Value(v), shape), r);
    }
    build(file("menge.ntx"), {"menge", shape.width, shape.decimals, false, false}, entries, 4000);
    std::sort(values.begin(), values.end());
    std::vector<std::string> want;
    for (auto &[v, r] : values) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%u\t%g", r, v);
        want.push_back(buf);
    }
    EXPECT_EQ(perlListing(file("menge.ntx"), 'N'), want);
}

TEST_F(Ntx, PerlReadsADescendingIndexKeptUpToDate) {
    // The article analysis: quantities, largest first; built, then changed row by row.
    const FieldShape shape{'N', 6, 0};
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> qty(0, 300);
    std::vector<Entry> entries;
    for (std::uint32_t r = 1; r <= 3000; ++r)
        entries.emplace_back(encodeKey(Value(qty(rng)), shape), r);
    build(file("ana_menge.ntx"), {"menge", 6, 0, false, true}, entries, 3000);
    auto ix = NtxIndex::open(file("ana_menge.ntx"));
    std::set<Entry> model(entries.begin(), entries.end());
    for (int i = 0; i < 3000; ++i) {
        std::uint32_t r = static_cast<std::uint32_t>(i % 3000 + 1);
        auto it = std::find_if(model.begin(), model.end(), [r](const Entry &e) { return e.second == r; });
        ASSERT_TRUE(ix->remove(it->first, r));
        model.erase(it);
        Entry now{encodeKey(Value(qty(rng)), shape), r};
        ASSERT_TRUE(ix->insert(now.first, r));
        model.insert(now);
    }
    for (std::uint32_t r = 3001; r <= 4000; ++r) { // appends
        Entry e{encodeKey(Value(qty(rng)), shape), r};
        ASSERT_TRUE(ix->insert(e.first, r));
        model.insert(e);
    }
    ix->verify();
    std::vector<Entry> want = sorted({model.begin(), model.end()}, true);
    EXPECT_EQ(walk(*ix), want);
    std::vector<std::string> listing;
    for (auto &[k, r] : want)
        listing.push_back(std::to_string(r) + "\t" + std::to_string(std::stoi(k)));
    EXPECT_EQ(perlListing(file("ana_menge.ntx"), 'N'), listing);
}

TEST_F(Ntx, HeaderFieldsAndRecordCount) {
    build(file("a.ntx"), {"transaktnr+angebotsnr", 30, 0, false, false}, {{"x", 1}}, 77);
    std::string h = readFile(file("a.ntx"));
    ASSERT_GE(h.size(), 2048u);
    EXPECT_EQ(h.size() % 1024, 0u);
    EXPECT_EQ(u16(h, 0), 6);                        // signature
    EXPECT_EQ(u16(h, 12), 38);                      // item size
    EXPECT_EQ(u16(h, 14), 30);                      // key size
    EXPECT_EQ(u16(h, 18), (1020 / 40 - 1) & ~1);    // keys per page
    EXPECT_EQ(u16(h, 20), u16(h, 18) / 2);          // half
    EXPECT_EQ(std::string(h.c_str() + 22), "transaktnr+angebotsnr");
    EXPECT_EQ(h[278], 0);
    EXPECT_EQ(h[280], 0);
    EXPECT_EQ(h.substr(1016, 4), "KWRC");

    auto ix = NtxIndex::open(file("a.ntx"));
    EXPECT_EQ(ix->recordCount(), 77u);
    EXPECT_EQ(ix->keyDef().expression, "transaktnr+angebotsnr");
    std::uint16_t v = ix->updateCount();
    ix->insert("y", 2);
    EXPECT_EQ(ix->updateCount(), v + 1);
    ix->remove("x", 1);
    EXPECT_EQ(ix->updateCount(), v + 2);
    EXPECT_FALSE(ix->remove("x", 1)); // nothing changed, nothing counted
    EXPECT_EQ(ix->updateCount(), v + 2);
    ix->setRecordCount(78);
    ix.reset();
    h = readFile(file("a.ntx"));
    EXPECT_EQ(u16(h, 2), v + 3);
    EXPECT_EQ(NtxIndex::open(file("a.ntx"))->recordCount(), 78u);

    // A file of another program has no count: nothing to compare with.
    patch(file("a.ntx"), 1016, std::string(8, '\0'));
    EXPECT_EQ(NtxIndex::open(file("a.ntx"))->recordCount(), std::nullopt);

    build(file("d.ntx"), {"menge", 5, 0, true, true}, {}, 0);
    h = readFile(file("d.ntx"));
    EXPECT_EQ(h[278], 1);
    EXPECT_EQ(h[280], 1);
    auto d = NtxIndex::open(file("d.ntx"));
    EXPECT_TRUE(d->unique());
    EXPECT_TRUE(d->descending());
    NtxCursor c(*d);
    EXPECT_FALSE(c.first());
    EXPECT_FALSE(c.last());
    EXPECT_TRUE(c.eof());
}

// ---- changes against a model ---------------------------------------------------------------

class NtxRandom : public Ntx, public ::testing::WithParamInterface<bool> {};

TEST_P(NtxRandom, InsertsAndRemovesMatchAModel) {
    const bool descending = GetParam();
    // Long keys: few keys per page, so that a few thousand entries make a deep tree that
    // splits, borrows and merges all the time.
    const int ks = 40;
    std::mt19937 rng(descending ? 11 : 12);
    auto key = [&] { return randomWord(rng, 2, 6) + randomWord(rng, 3, 26); };
    std::set<Entry> model;
    std::vector<Entry> start;
    for (std::uint32_t r = 1; r <= 1500; ++r) {
        Entry e{key(), r};
        e.first.resize(ks, ' ');
        start.push_back(e);
        model.insert(e);
    }
    build(file("r.ntx"), {"name", ks, 0, false, descending}, start, 1500);
    auto ix = NtxIndex::open(file("r.ntx"), false, 16); // a tiny cache: pages are evicted constantly
    ASSERT_EQ(ix->maxKeysPerPage(), 18);

    NtxCursor walker(*ix);
    walker.first();
    std::uint32_t nextRec = 1501;
    std::uniform_int_distribution<int> op(0, 99);
    for (int step = 0; step < 12000; ++step) {
        int o = op(rng);
        if (o < 45 || model.empty()) {
            Entry e{key(), nextRec++};
            e.first.resize(ks, ' ');
            ASSERT_TRUE(ix->insert(e.first, e.second));
            model.insert(e);
        } else if (o < 90 || (step > 6000 && o < 97)) {
            auto it = model.begin();
            std::advance(it, std::uniform_int_distribution<std::size_t>(0, model.size() - 1)(rng));
            ASSERT_TRUE(ix->remove(it->first, it->second));
            model.erase(it);
        } else {
            // A cursor that stays put while the tree changes under it moves on correctly.
            if (walker.eof())
                walker.first();
            else if (!walker.next())
                walker.first();
        }
        if (step % 1500 == 0) {
            ix->verify();
            ASSERT_TRUE(ix->intact()) << step; // the checksum follows splits, merges and freed pages
        }
    }
    ix->verify();
    std::vector<Entry> want = sorted({model.begin(), model.end()}, descending);
    ASSERT_EQ(walk(*ix), want);
    ASSERT_EQ(walkBack(*ix), want);
    EXPECT_EQ(ix->count(), model.size());

    // Neighbours of random entries, found by (key, record number).
    NtxCursor c(*ix);
    for (int i = 0; i < 300 && !want.empty(); ++i) {
        std::size_t at = std::uniform_int_distribution<std::size_t>(0, want.size() - 1)(rng);
        ASSERT_TRUE(c.find(want[at].first, want[at].second));
        if (at + 1 < want.size()) {
            ASSERT_TRUE(c.next());
            ASSERT_EQ(Entry(c.key(), c.recno()), want[at + 1]);
            ASSERT_TRUE(c.prev());
        } else {
            ASSERT_FALSE(c.next());
            ASSERT_TRUE(c.prev()); // from off the end: the last entry
        }
        ASSERT_EQ(Entry(c.key(), c.recno()), want[at]);
        if (at > 0) {
            ASSERT_TRUE(c.prev());
            ASSERT_EQ(Entry(c.key(), c.recno()), want[at - 1]);
        } else {
            ASSERT_FALSE(c.prev());
        }
    }
    // Seeks on a prefix find the first entry not before it.
    for (int i = 0; i < 300; ++i) {
        std::string prefix = randomWord(rng, 1 + i % 3, 6);
        auto it = std::find_if(want.begin(), want.end(), [&](const Entry &e) {
            std::string head = e.first.substr(0, prefix.size());
            return descending ? head <= prefix : head >= prefix;
        });
        bool found = c.seek(prefix);
        if (it == want.end()) {
            ASSERT_TRUE(c.eof());
            ASSERT_FALSE(found);
        } else {
            ASSERT_EQ(Entry(c.key(), c.recno()), *it) << prefix;
            ASSERT_EQ(found, it->first.compare(0, prefix.size(), prefix) == 0);
        }
    }

    // Everything is on disk: a fresh open sees the same.
    ix.reset();
    auto again = NtxIndex::open(file("r.ntx"));
    again->verify();
    EXPECT_EQ(walk(*again), want);

    // Emptied entry by entry, the file is a valid empty index; freed pages are used again.
    auto size = fs::file_size(file("r.ntx"));
    for (const auto &e : want)
        ASSERT_TRUE(again->remove(e.first, e.second));
    again->verify();
    NtxCursor none(*again);
    EXPECT_FALSE(none.first());
    EXPECT_TRUE(again->intact());
    for (const auto &e : want)
        ASSERT_TRUE(again->insert(e.first, e.second));
    again->verify();
    EXPECT_TRUE(again->intact());
    EXPECT_EQ(walk(*again), want);
    EXPECT_LE(fs::file_size(file("r.ntx")), size + 4 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Order, NtxRandom, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Descending" : "Ascending"; });

TEST_F(Ntx, CursorSurvivesRemovalOfItsOwnEntry) {
    std::vector<Entry> entries;
    for (std::uint32_t r = 1; r <= 2000; ++r)
        entries.emplace_back(std::to_string(100000 + r), r);
    build(file("c.ntx"), {"x", 6, 0, false, false}, entries, 2000);
    auto ix = NtxIndex::open(file("c.ntx"));
    NtxCursor c(*ix);
    ASSERT_TRUE(c.seek("101000"));
    ASSERT_TRUE(ix->remove("101000", 1000));
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.recno(), 1001u);
    ASSERT_TRUE(ix->remove("101001", 1001));
    ASSERT_TRUE(c.prev());
    EXPECT_EQ(c.recno(), 999u);
    ASSERT_TRUE(c.last());
    ASSERT_TRUE(ix->remove("102000", 2000));
    ASSERT_TRUE(c.prev());
    EXPECT_EQ(c.recno(), 1999u);
}

TEST_F(Ntx, UniqueIndexKeepsTheFirstRecordOfAKey) {
    std::vector<Entry> entries = {{"B", 3}, {"A", 2}, {"B", 1}, {"C", 4}, {"A", 5}};
    build(file("u.ntx"), {"k", 1, 0, true, false}, entries, 5);
    auto ix = NtxIndex::open(file("u.ntx"));
    EXPECT_EQ(walk(*ix), (std::vector<Entry>{{"A", 2}, {"B", 1}, {"C", 4}}));
    EXPECT_FALSE(ix->insert("C", 6));
    EXPECT_TRUE(ix->insert("D", 7));
    EXPECT_EQ(ix->count(), 4u);
}

// Bulk builds of many entries: keys that share long beginnings, that differ only after their
// sixteenth byte, that repeat many times, record numbers coming in order and out of it. The
// file holds them in index order, and the builder and the file's walk hand on that order.
TEST_F(Ntx, BulkBuildsHoldEveryEntryInIndexOrder) {
    std::mt19937 rng(17);
    struct Case {
        int keySize;
        bool descending, unique, shuffled;
        int distinct; // how many keys the entries take their keys from
    };
    const Case cases[] = {{8, false, false, false, 40},   {8, true, false, true, 40},   {20, false, false, true, 5000},
                          {20, true, true, false, 5000},  {40, false, false, false, 300}, {40, false, true, true, 300},
                          {3, false, false, true, 100000}, {17, true, false, false, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keySize);
        std::vector<std::string> keys;
        for (int i = 0; i < c.distinct; ++i) {
            // A common beginning, then the part that differs: before or after byte 16.
            std::string k = std::string(static_cast<std::size_t>(c.keySize) / 2, 'K') + randomWord(rng, c.keySize, 3);
            keys.push_back(k.substr(0, static_cast<std::size_t>(c.keySize)));
        }
        std::vector<Entry> entries;
        for (std::uint32_t r = 1; r <= 20000; ++r)
            entries.emplace_back(keys[rng() % keys.size()], r);
        if (c.shuffled)
            std::shuffle(entries.begin(), entries.end(), rng);
        NtxBuilder b({"k", c.keySize, 0, c.unique, c.descending});
        for (const auto &[k, r] : entries)
            b.add(k, r);
        b.write(file("bulk.ntx"), 20000);
        std::vector<Entry> want = sorted(entries, c.descending);
        if (c.unique) // the first record of each key
            want.erase(std::unique(want.begin(), want.end(),
                                   [](const Entry &a, const Entry &x) { return a.first == x.first; }),
                       want.end());
        auto ix = NtxIndex::open(file("bulk.ntx"));
        ASSERT_EQ(walk(*ix), want);
        ix->verify(c.unique ? std::nullopt : std::optional<std::uint32_t>(20000));
        std::vector<std::uint32_t> records;
        for (const auto &e : want)
            records.push_back(e.second);
        EXPECT_EQ(b.recordsInOrder(), records);
        EXPECT_EQ(ix->records(), records);
        // A cache far smaller than the file: the walk reads pages as it goes.
        EXPECT_EQ(NtxIndex::open(file("bulk.ntx"), false, 16)->records(), records);
    }
}

// ---- seeks ---------------------------------------------------------------------------------

TEST_F(Ntx, SeekComparesOnTheLengthOfTheSearchValue) {
    std::vector<Entry> entries = {{"APPLE", 4}, {"APRICOT", 2}, {"BANANA", 1}, {"BAND", 3},
                                  {"BAND", 5},  {"CHERRY", 6},  {"AP", 7}};
    for (auto &e : entries)
        e.first.resize(8, ' ');
    // Many more keys around them, so that the tree has inner pages.
    std::vector<Entry> all = entries;
    for (std::uint32_t r = 100; r < 3000; ++r)
        all.emplace_back("M" + std::to_string(r), r);
    build(file("s.ntx"), {"name", 8, 0, false, false}, all, 3000);
    auto ix = NtxIndex::open(file("s.ntx"));
    NtxCursor c(*ix);
    struct Case {
        const char *value;
        bool found;
        std::uint32_t at; // 0: off the end
    };
    const Case cases[] = {
        {"AP", true, 7},       // the shortest key that begins with it comes first
        {"APR", true, 2},      {"BAN", true, 1}, {"BAND", true, 3}, // first of equal keys
        {"BAND    ", true, 3}, {"APZ", false, 1}, // soft: the next greater key
        {"CHERRY", true, 6},   {"CZ", false, 100},  {"ZZZ", false, 0},
        {"", true, 7},         {"A", true, 7},      {"BANDX", false, 6},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(c.seek(k.value), k.found) << k.value;
        EXPECT_EQ(c.recno(), k.at) << k.value;
        EXPECT_EQ(c.eof(), k.at == 0) << k.value;
    }
    // Walking on from a seek.
    ASSERT_TRUE(c.seek("BAND"));
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.recno(), 5u);
}

TEST_F(Ntx, SeekInADescendingIndex) {
    std::vector<Entry> entries = {{"APPLE", 4}, {"APRICOT", 2}, {"BANANA", 1}, {"BAND", 3}, {"CHERRY", 6}};
    for (auto &e : entries)
        e.first.resize(8, ' ');
    build(file("sd.ntx"), {"name", 8, 0, false, true}, entries, 6);
    auto ix = NtxIndex::open(file("sd.ntx"));
    NtxCursor c(*ix);
    EXPECT_TRUE(c.seek("B"));
    EXPECT_EQ(c.recno(), 3u); // BAND comes before BANANA
    EXPECT_FALSE(c.seek("AQ"));
    EXPECT_EQ(c.recno(), 2u); // APRICOT follows in descending order
    EXPECT_TRUE(c.seek("A"));
    EXPECT_EQ(c.recno(), 2u);
    EXPECT_FALSE(c.seek("D"));
    EXPECT_EQ(c.recno(), 6u);
    EXPECT_FALSE(c.seek("AA"));
    EXPECT_TRUE(c.eof());
}

TEST_F(Ntx, RelativePositionFollowsKeyOrder) {
    std::vector<Entry> entries;
    for (std::uint32_t r = 1; r <= 5000; ++r)
        entries.emplace_back(std::to_string(100000 + r), r);
    build(file("p.ntx"), {"x", 6, 0, false, false}, entries, 5000);
    auto ix = NtxIndex::open(file("p.ntx"));
    NtxCursor c(*ix);
    ASSERT_TRUE(c.first());
    EXPECT_DOUBLE_EQ(c.position(), 0.0);
    double last = 0.0;
    while (c.next()) {
        double p = c.position();
        ASSERT_GE(p, last - 1e-12) << c.recno();
        last = p;
    }
    ASSERT_TRUE(c.last());
    EXPECT_DOUBLE_EQ(c.position(), 1.0);
    for (double f : {0.1, 0.25, 0.5, 0.9}) {
        ASSERT_TRUE(c.goPosition(f));
        EXPECT_NEAR(c.recno() / 5000.0, f, 0.05) << f;
        EXPECT_NEAR(c.position(), f, 0.05) << f;
    }
    EXPECT_TRUE(c.goPosition(0.0));
    EXPECT_EQ(c.recno(), 1u);
    EXPECT_TRUE(c.goPosition(1.0));
    EXPECT_EQ(c.recno(), 5000u);
}

TEST_F(Ntx, RebuildReplacesTheWholeContent) {
    build(file("b.ntx"), {"sku", 4, 0, false, false}, {{"OLD1", 1}, {"OLD2", 2}}, 2);
    auto ix = NtxIndex::open(file("b.ntx"));
    NtxCursor c(*ix);
    ASSERT_TRUE(c.first());
    NtxBuilder b({"ftrim(sku)", 10, 0, false, false});
    std::vector<Entry> entries;
    for (std::uint32_t r = 1; r <= 1000; ++r) {
        entries.emplace_back(std::to_string(1000000000 + r * 7 % 1000), r);
        b.add(entries.back().first, r);
    }
    std::uint16_t v = ix->updateCount();
    ix->rebuild(b, 1000);
    EXPECT_EQ(ix->keyDef().expression, "ftrim(sku)");
    EXPECT_EQ(ix->recordCount(), 1000u);
    EXPECT_GT(ix->updateCount(), v);
    ix->verify();
    EXPECT_EQ(walk(*ix), sorted(entries, false));
    EXPECT_FALSE(c.next()); // its old entry is gone; its place is after every new key
    EXPECT_TRUE(c.eof());
    auto again = NtxIndex::open(file("b.ntx"));
    EXPECT_EQ(walk(*again), sorted(entries, false));
}

// Emptied in place: the key stays, the file is cut to its header and an empty root, its header
// takes the record count and the table's stamp, and it is whole (checksum, tree) for this engine
// and for Perl; it takes entries again afterwards.
TEST_F(Ntx, ClearEmptiesTheFileInPlace) {
    const NtxKeyDef def{"ftrim(sku)", 6, 0, false, true};
    build(file("c.ntx"), def, sequential(3000), 3000);
    const TableStamp stamp{7, (124u << 16) | (3u << 8) | 9u};
    auto ix = NtxIndex::open(file("c.ntx"));
    for (std::uint32_t r = 1; r <= 1500; ++r) // pages merged and freed: a free list to drop
        ASSERT_TRUE(ix->remove(std::to_string(100000 + r), r));
    const std::uint16_t v = ix->updateCount();
    ix->clear(0, stamp);
    EXPECT_GT(ix->updateCount(), v);
    EXPECT_TRUE(walk(*ix).empty());
    EXPECT_EQ(fs::file_size(file("c.ntx")), 2 * kNtxPageSize);
    {
        auto again = NtxIndex::open(file("c.ntx"));
        EXPECT_EQ(again->keyDef().expression, def.expression);
        EXPECT_EQ(again->keySize(), def.keySize);
        EXPECT_TRUE(again->descending());
        EXPECT_EQ(again->recordCount(), 0u);
        EXPECT_EQ(again->tableStamp(), stamp);
        EXPECT_FALSE(again->dirty());
        EXPECT_TRUE(again->intact());
        again->verify(0u);
        EXPECT_TRUE(walk(*again).empty());
        EXPECT_TRUE(perlListing(file("c.ntx"), 'C').empty());
    }

    // The open that emptied it goes on with it.
    std::vector<Entry> entries;
    for (std::uint32_t r = 1; r <= 500; ++r) {
        entries.emplace_back(std::to_string(200000 + r * 7 % 500), r);
        ASSERT_TRUE(ix->insert(entries.back().first, r));
    }
    ix->setRecordCount(500);
    ix.reset();
    ix = NtxIndex::open(file("c.ntx"));
    ix->verify(500u);
    EXPECT_TRUE(ix->intact());
    EXPECT_EQ(walk(*ix), sorted(entries, true));
    EXPECT_EQ(perlListing(file("c.ntx"), 'C'), expectedListing(sorted(entries, true)));
}

// A clear stopped or failed at any operation leaves the file as it was, emptied, or marked
// half-changed (for the next open with its table to rebuild).
TEST_F(Ntx, AClearCutShortIsNeverTakenForWhole) {
    build(file("w.ntx"), {"x", 6, 0, false, false}, sequential(2000), 2000);
    const std::string start = readFile(file("w.ntx"));
    const TableStamp stamp{3, (124u << 16) | (1u << 8) | 1u};
    for (const rt::io::Fault fault : {rt::io::Fault::End, rt::io::Fault::Fail}) {
        std::set<std::string> seen;
        kwtest::FaultWalk w;
        w.plan = {.fault = fault, .writesOnly = true};
        w.prepare = [&] { std::ofstream(file("w.ntx"), std::ios::binary | std::ios::trunc) << start; };
        w.task = [&] { NtxIndex::open(file("w.ntx"))->clear(0, stamp); };
        w.check = [&](const kwtest::FaultStep &s) {
            SCOPED_TRACE("fault at " + std::to_string(s.at));
            const std::string state = [&]() -> std::string {
                std::unique_ptr<NtxIndex> ix = NtxIndex::open(file("w.ntx"));
                if (ix->dirty())
                    return "marked";
                EXPECT_TRUE(ix->intact());
                if (ix->tableStamp() != stamp) {
                    EXPECT_EQ(readFile(file("w.ntx")), start);
                    return "as before";
                }
                EXPECT_TRUE(walk(*ix).empty());
                EXPECT_EQ(ix->recordCount(), 0u);
                EXPECT_EQ(fs::file_size(file("w.ntx")), 2 * kNtxPageSize);
                return "emptied";
            }();
            seen.insert(state);
            EXPECT_EQ(state == "emptied", !s.hit) << state;
        };
        kwtest::walkFaults(w);
        EXPECT_TRUE(seen.count("marked")) << "no stop left a file marked half-changed";
        EXPECT_TRUE(seen.count("emptied"));
    }
}

// ---- damaged files -------------------------------------------------------------------------

TEST_F(Ntx, DamagedFilesAreReportedNamingTheFile) {
    std::vector<Entry> entries;
    for (std::uint32_t r = 1; r <= 6000; ++r) // three levels
        entries.emplace_back(std::to_string(500000 + r), r);
    const fs::path good = file("good.ntx");
    build(good, {"x", 6, 0, false, false}, entries, 6000);
    std::string image = readFile(good);
    std::uint32_t root = static_cast<unsigned char>(image[4]) | static_cast<unsigned char>(image[5]) << 8 |
                         static_cast<unsigned char>(image[6]) << 16;
    // The first item of the root page points to a lower page.
    std::size_t rootItem = root + u16(image, root + 2);
    std::size_t pages = image.size() / 1024;

    struct Case {
        const char *name;
        std::size_t at;
        std::string bytes;
        const char *says;
        bool truncate;
    };
    const Case cases[] = {
        {"short", 0, "", "shorter than its header", true},
        {"signature", 0, le16(0x1234), "not an NTX header", false},
        {"keysize", 14, le16(0), "key size", false},
        {"keys per page", 18, le16(400), "keys per page", false},
        {"root", 4, le32(static_cast<unsigned>(pages + 5) * 1024), "root page offset", false},
        {"root odd", 4, le32(1000), "root page offset", false},
        {"expression", 22, std::string(1, '\0'), "no key expression", false},
        {"count", root, le16(900), "holds 900 keys", false},
        {"item offset", root + 2, le16(1020), "item outside the page", false},
        {"child", rootItem, le32(static_cast<unsigned>(pages + 9) * 1024), "out of range", false},
        {"loop", rootItem, le32(root), "points to itself", false},
    };
    for (const Case &k : cases) {
        fs::path f = file(std::string(k.name) + ".ntx");
        fs::copy_file(good, f);
        if (k.truncate)
            fs::resize_file(f, 600);
        else
            patch(f, k.at, k.bytes);
        try {
            auto ix = NtxIndex::open(f);
            NtxCursor c(*ix);
            for (bool ok = c.first(); ok; ok = c.next()) {
            }
            ix->verify();
            ADD_FAILURE() << k.name << ": no error";
        } catch (const RuntimeError &e) {
            EXPECT_EQ(e.kind, ErrorKind::Corrupt) << k.name;
            EXPECT_EQ(e.file, f.string()) << k.name;
            EXPECT_NE(e.description.find(f.string()), std::string::npos) << k.name << ": " << e.description;
            EXPECT_NE(e.description.find(k.says), std::string::npos) << k.name << ": " << e.description;
        }
    }
    try {
        NtxIndex::open(file("missing.ntx"));
        FAIL();
    } catch (const RuntimeError &e) {
        EXPECT_EQ(e.kind, ErrorKind::Open);
        EXPECT_NE(e.description.find("missing.ntx"), std::string::npos);
    }
    // A page deeper down pointing back up: a loop, not a hang.
    fs::path f = file("cycle.ntx");
    fs::copy_file(good, f);
    std::uint32_t child = static_cast<unsigned char>(image[rootItem]) | static_cast<unsigned char>(image[rootItem + 1]) << 8 |
                          static_cast<unsigned char>(image[rootItem + 2]) << 16;
    std::size_t childItem = child + u16(image, child + 2);
    ASSERT_TRUE(static_cast<unsigned char>(image[childItem]) | static_cast<unsigned char>(image[childItem + 1]) |
                static_cast<unsigned char>(image[childItem + 2]));
    {
        patch(f, childItem, le32(root));
        auto ix = NtxIndex::open(f);
        NtxCursor c(*ix);
        EXPECT_THROW(
            {
                for (bool ok = c.first(); ok; ok = c.next()) {
                }
            },
            RuntimeError);
    }
}

TEST_F(Ntx, RefreshSeesChangesOfAnotherOpen) {
    build(file("shared.ntx"), {"x", 6, 0, false, false}, sequential(3000), 3000);
    auto a = NtxIndex::open(file("shared.ntx"));
    auto b = NtxIndex::open(file("shared.ntx"));
    EXPECT_FALSE(b->refresh());
    EXPECT_EQ(walk(*b).size(), 3000u); // every page in b's cache
    // Enough changes through a to split pages up to a new root.
    for (std::uint32_t r = 3001; r <= 6000; ++r)
        ASSERT_TRUE(a->insert("0" + std::to_string(r), r));
    ASSERT_TRUE(a->remove("100001", 1));
    a->setRecordCount(6000);
    std::uint64_t g = b->generation();
    EXPECT_TRUE(b->refresh());
    EXPECT_GT(b->generation(), g);
    EXPECT_FALSE(b->refresh()); // nothing new since
    EXPECT_EQ(b->recordCount(), 6000u);
    b->verify();
    EXPECT_EQ(walk(*b), walk(*a));
    // And the other way round: b's changes on the tree a changed.
    ASSERT_TRUE(b->insert("999999", 7000));
    EXPECT_TRUE(a->refresh());
    EXPECT_EQ(walk(*a).back(), Entry("999999", 7000));
    a->verify();
}

// The checksum covers every byte of the file: whatever single byte changes, an open either
// fails or finds the file not intact.
TEST_F(Ntx, ChecksumCoversEveryByte) {
    std::vector<Entry> entries;
    for (std::uint32_t r = 1; r <= 500; ++r)
        entries.emplace_back(std::to_string(100000 + r * 7 % 500), r);
    build(file("good.ntx"), {"x", 6, 0, false, false}, entries, 500);
    ASSERT_TRUE(NtxIndex::open(file("good.ntx"))->intact());
    const std::string image = readFile(file("good.ntx"));
    for (std::size_t at = 0; at < image.size(); at += 13) {
        fs::copy_file(file("good.ntx"), file("bad.ntx"), fs::copy_options::overwrite_existing);
        patch(file("bad.ntx"), at, std::string(1, static_cast<char>(image[at] ^ 0x10)));
        try {
            EXPECT_FALSE(NtxIndex::open(file("bad.ntx"))->intact()) << "byte " << at;
        } catch (const RuntimeError &e) {
            EXPECT_EQ(e.kind, ErrorKind::Corrupt) << "byte " << at;
        }
    }
}

// Opens in two programs: a rebuild through one replaces the file; the other finds the new file
// when it locks, and a lookup waits while a change holds the lock.
TEST_F(Ntx, ARebuildIsSeenByAnotherOpenWhenItLocks) {
    build(file("s.ntx"), {"x", 6, 0, false, false}, sequential(3000), 3000);
    auto a = NtxIndex::open(file("s.ntx"));
    auto b = NtxIndex::open(file("s.ntx"));
    b->lock(false);
    EXPECT_EQ(walk(*b).size(), 3000u);
    b->unlock();

    a->lock(true);
    { // at the byte NTX programs lock
        int fd = ::open(file("s.ntx").c_str(), O_RDWR);
        struct flock fl{};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 1000000000;
        fl.l_len = 1;
        ::fcntl(fd, F_OFD_GETLK, &fl);
        ::close(fd);
        EXPECT_EQ(fl.l_type, F_WRLCK);
    }
    NtxBuilder fresh({"x", 6, 0, false, false});
    fresh.add("777777", 1);
    a->rebuild(fresh, 1);
    EXPECT_FALSE(fs::exists(file("s.ntx.tmp")));
    pid_t child = ::fork();
    if (child == 0) { // another program: its lookup waits until a lets go
        auto c = NtxIndex::open(file("s.ntx"));
        c->lock(false);
        NtxCursor cur(*c);
        ::_exit(cur.first() && cur.key() == "888888" ? 0 : 1);
    }
    ASSERT_TRUE(a->insert("888888", 1));
    ASSERT_TRUE(a->remove("777777", 1));
    EXPECT_TRUE(someoneWaitsFor(file("s.ntx"))) << "the other program did not wait for the lock";
    a->unlock();
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    b->lock(false);
    EXPECT_EQ(walk(*b), (std::vector<Entry>{{"888888", 1}}));
    EXPECT_EQ(b->recordCount(), 1u);
    b->unlock();
}

// The mark of an unfinished change: in the header while set, read back by another open, gone
// once cleared; other readers still read the file.
TEST_F(Ntx, MarkOfAnUnfinishedChange) {
    build(file("m.ntx"), {"x", 6, 0, false, false}, {{"100001", 1}}, 1);
    auto a = NtxIndex::open(file("m.ntx"));
    EXPECT_FALSE(a->dirty());
    a->markDirty();
    ASSERT_TRUE(a->insert("100002", 2));
    a->setRecordCount(2);
    EXPECT_TRUE(NtxIndex::open(file("m.ntx"))->dirty());
    EXPECT_EQ(readFile(file("m.ntx")).substr(1016, 4), "KWRU");
    EXPECT_EQ(perlListing(file("m.ntx"), 'C'), expectedListing({{"100001", 1}, {"100002", 2}}));
    a->markClean();
    auto b = NtxIndex::open(file("m.ntx"));
    EXPECT_FALSE(b->dirty());
    EXPECT_TRUE(b->intact());
    EXPECT_EQ(b->recordCount(), 2u);
}
