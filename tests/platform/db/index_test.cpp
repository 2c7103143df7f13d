// NTX index files as orders of work areas: building, opening with the stored expression,
// navigation and seeks in key order, maintenance, stale and damaged files, field accessors
// compiled from text.
#include "dbtest.h"

#include "platform/db/index/keyexpr.h"
#include "platform/db/index/ntx.h"
#include "platform/db/index/perl_listing.h"
#include "platform/file/file.h"
#include "platform/text/text.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>

using namespace rt::db;
using dbtest::DbTest;
using dbtest::hex;
using dbtest::perlListing;
namespace fs = std::filesystem;

namespace {

struct Row {
    std::string sku;
    std::string email;
    double menge = 0;
};

std::vector<std::uint32_t> walk() {
    std::vector<std::uint32_t> v;
    for (goTop(); !eof(); skip())
        v.push_back(recNo());
    return v;
}

std::vector<std::uint32_t> walkBack() {
    std::vector<std::uint32_t> v;
    goBottom();
    if (eof())
        return v;
    for (;;) {
        v.push_back(recNo());
        skip(-1);
        if (bof())
            break;
    }
    std::reverse(v.begin(), v.end());
    return v;
}

using Rec = std::vector<std::uint32_t>;

// The routing slip's key: trimmed, zero-filled on the left to ten characters.
void registerFtrim() {
    KeyFunction f;
    f.minArgs = f.maxArgs = 1;
    f.call = [](std::span<const rt::Value> a) {
        if (!a[0].isText())
            badArgument("ftrim", 1, "text");
        std::string s = rt::text::allTrim(a[0].text());
        if (!s.empty() && s.size() < 10)
            s = rt::text::padL(s, 10, '0');
        return rt::Value(s);
    };
    f.shape = [](const ShapeArgs &s) -> std::optional<FieldShape> {
        if (!s.shapes[0])
            return std::nullopt;
        return FieldShape{'C', std::max(10, s.shapes[0]->width), 0};
    };
    registerFunction("ftrim", f);
}

// The table size recorded in an index file (stale detection), or -1 when none.
long recordedCount(const fs::path &f) {
    std::string h = dbtest::readFile(f);
    if (h.size() < 1024 || h.compare(1016, 4, "KWRC") != 0)
        return -1;
    auto b = [&](int i) { return static_cast<unsigned long>(static_cast<unsigned char>(h[1020 + i])); };
    return static_cast<long>(b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
}

void patch(const fs::path &f, std::size_t at, const std::string &bytes) {
    std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(static_cast<std::streamoff>(at));
    io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string le32(unsigned v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
                       static_cast<char>(v >> 24)};
}

// Index files named without a folder are found in the test's data folder (the default one).
class IndexTest : public DbTest {
protected:
    void makeTable(const std::string &name, const std::vector<Row> &rows) {
        ASSERT_TRUE(createTable(path(name), {{"SKU", 'C', 12}, {"EMAIL", 'C', 20}, {"MENGE", 'N', 5, 0}}));
        ASSERT_TRUE(useArea(path(name), "", {.newArea = true}));
        for (const Row &r : rows) {
            appendBlank();
            fieldPut("sku", r.sku);
            fieldPut("email", r.email);
            fieldPut("menge", r.menge);
        }
        closeArea();
    }
    // `count` rows with skus "S<100000 + i * stride % count>", each in the table and in
    // the index `index` on sku.
    void makeSkuTable(int count, int stride, const std::string &index) {
        std::vector<Row> rows;
        for (int i = 1; i <= count; ++i)
            rows.push_back({"S" + std::to_string(100000 + i * stride % count), "x", 0});
        makeTable("t", rows);
        ASSERT_TRUE(useArea(path("t")));
        ordCreate(index, "", "sku");
        closeArea();
    }
    // Seven lines with equal and prefix keys.
    void makeFruit() {
        makeTable("t", {{"BAND", "e@x", 3},
                        {"APRICOT", "c@x", 20},
                        {"BANANA", "b@x", 7},
                        {"BAND", "a@x", 20},
                        {"AP", "d@x", 1},
                        {"CHERRY", "a@x", 30},
                        {"BAND", "f@x", 7}});
    }
    std::string ntx(const std::string &name) const { return path(name + ".ntx"); }
};

// Expects a runtime error of `kind` whose text names `file` and says `says`.
template <class F>
void expectError(F &&f, rt::ErrorKind kind, const std::string &file, const std::string &says) {
    try {
        f();
        ADD_FAILURE() << "no error (" << says << ")";
    } catch (const rt::RuntimeError &e) {
        EXPECT_EQ(e.kind, kind) << e.what();
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
}

} // namespace

// ---- key order and seeks -------------------------------------------------------------------

TEST_F(IndexTest, KeyOrderKeepsEqualKeysInTableOrderAndSeeksOnTheValuesLength) {
    makeFruit();
    ASSERT_TRUE(useArea(path("t")));
    ordCreate("t_sku", "", "sku");
    EXPECT_EQ(ordNumber(), 1);
    EXPECT_EQ(ordKey(), "sku");
    EXPECT_EQ(recNo(), 5u); // the new order controls and the area stands on its first record
    EXPECT_EQ(walk(), (Rec{5, 2, 3, 1, 4, 7, 6}));
    EXPECT_EQ(walkBack(), (Rec{5, 2, 3, 1, 4, 7, 6}));

    struct Case {
        const char *value;
        bool soft;
        bool found;
        std::uint32_t at; // 0: the ghost record
    };
    const Case cases[] = {
        {"BAND", false, true, 1},   // the first of equal keys, in table order
        {"BAN", false, true, 3},    // a shorter value finds the first key that begins with it
        {"AP", false, true, 5},     {"", false, true, 5},
        {"APZ", false, false, 0},   {"APZ", true, false, 3}, // soft: the next greater key
        {"BANDX", true, false, 6},  {"CZ", true, false, 0},  {"ZZ", false, false, 0},
        {"band", false, false, 0}, // byte order: lower case is not upper case
        {"CHERRY      X", false, true, 6}, // longer than the key: cut to the key
    };
    for (const Case &c : cases) {
        goTo(2);
        EXPECT_EQ(dbSeek(rt::Value(c.value), c.soft), c.found) << c.value;
        EXPECT_EQ(found(), c.found) << c.value;
        EXPECT_EQ(eof(), c.at == 0) << c.value;
        EXPECT_FALSE(bof()) << c.value;
        EXPECT_EQ(recNo(), c.at ? c.at : 8u) << c.value;
    }
    // The global setting decides when the call does not.
    setSoftSeek(true);
    EXPECT_FALSE(dbSeek(rt::Value("APZ")));
    EXPECT_EQ(recNo(), 3u);
    setSoftSeek(false);
    EXPECT_FALSE(dbSeek(rt::Value("APZ")));
    EXPECT_TRUE(eof());

    // Walking on from a seek; every move ends found().
    ASSERT_TRUE(dbSeek(rt::Value("BAND")));
    skip();
    EXPECT_EQ(recNo(), 4u);
    EXPECT_FALSE(found());
    skip();
    EXPECT_EQ(recNo(), 7u);
    skip(-3);
    EXPECT_EQ(recNo(), 3u);
    goTop();
    skip(-1);
    EXPECT_TRUE(bof());
    EXPECT_EQ(recNo(), 5u);
    goTo(6); // the last in key order, reached by record number
    skip();
    EXPECT_TRUE(eof());
    skip(-1);
    EXPECT_EQ(recNo(), 6u);

    // Relative positions and the table view's skipper follow key order.
    goTop();
    EXPECT_EQ(dbPosition(), 0.0);
    dbGoPosition(100);
    EXPECT_EQ(recNo(), 6u);
    EXPECT_EQ(dbPosition(), 100.0);
    goTop();
    EXPECT_EQ(dbSkipper(100), 6);
    EXPECT_EQ(recNo(), 6u);
    EXPECT_EQ(dbSkipper(-2), -2);
    EXPECT_EQ(recNo(), 4u);

    // Natural order again.
    EXPECT_EQ(ordSetFocus(0), "t_sku");
    EXPECT_EQ(walk(), (Rec{1, 2, 3, 4, 5, 6, 7}));
    expectError([] { dbSeek(rt::Value("BAND")); }, rt::ErrorKind::Generic, "t.dbf", "without a controlling order");
}

TEST_F(IndexTest, HiddenDeletedRecordsAreSkippedByMovesAndSeeks) {
    makeFruit();
    ASSERT_TRUE(useArea(path("t")));
    ordCreate("t_sku", "", "sku");
    for (std::uint32_t r : {5u, 1u, 6u}) { // AP, the first BAND, CHERRY (the last key)
        goTo(r);
        deleteRecord();
    }
    setDeleted(true);
    EXPECT_EQ(walk(), (Rec{2, 3, 4, 7}));
    EXPECT_EQ(walkBack(), (Rec{2, 3, 4, 7}));
    struct Case {
        const char *value;
        bool soft;
        bool found;
        std::uint32_t at;
    };
    const Case cases[] = {
        {"BAND", false, true, 4},  // the first visible one of the equal keys
        {"AP", false, true, 2},    // AP is hidden; APRICOT begins with AP as well
        {"APRICOT", false, true, 2},
        {"CHERRY", false, false, 0}, {"CHERRY", true, false, 0}, // nothing visible after it
        {"BANDX", true, false, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dbSeek(rt::Value(c.value), c.soft), c.found) << c.value;
        EXPECT_EQ(recNo(), c.at ? c.at : 8u) << c.value;
    }
    goBottom();
    EXPECT_EQ(recNo(), 7u);
    EXPECT_EQ(dbSkipper(-10), -3);
    EXPECT_EQ(recNo(), 2u);
    dbGoPosition(0);
    EXPECT_EQ(recNo(), 2u);

    // A delete mark changes no key: shown again, every record is in its place.
    setDeleted(false);
    EXPECT_EQ(walk(), (Rec{5, 2, 3, 1, 4, 7, 6}));
}

TEST_F(IndexTest, DescendingNumericIndex) {
    makeFruit();
    ASSERT_TRUE(useArea(path("t"), "", {.exclusive = false})); // built on a shared open
    ordCreate("t_menge", "", "menge", true);
    EXPECT_EQ(walk(), (Rec{6, 2, 4, 3, 7, 1, 5})); // largest first, equal ones in table order
    EXPECT_TRUE(dbSeek(rt::Value(7)));
    EXPECT_EQ(recNo(), 3u);
    EXPECT_FALSE(dbSeek(rt::Value(25), true));
    EXPECT_EQ(recNo(), 2u); // the next key in descending order is 20
    EXPECT_FALSE(dbSeek(rt::Value(0), true));
    EXPECT_TRUE(eof());
    expectError([] { dbSeek(rt::Value("7")); }, rt::ErrorKind::Argument, "", "seek value of type C");
    closeArea();
    std::vector<std::string> want;
    for (auto [r, m] : std::vector<std::pair<int, int>>{{6, 30}, {2, 20}, {4, 20}, {3, 7}, {7, 7}, {1, 3}, {5, 1}})
        want.push_back(std::to_string(r) + "\t" + std::to_string(m));
    EXPECT_EQ(perlListing(ntx("t_menge"), 'N'), want);
}

// ---- several orders ------------------------------------------------------------------------

TEST_F(IndexTest, OrdersInListOrderAndSeeksInAnotherOrder) {
    makeFruit();
    ASSERT_TRUE(useArea(path("t")));
    ordCreate("by_sku", "", "sku");
    ordCreate("BY_EMAIL.NTX", "", "email+sku");
    EXPECT_EQ(ordNumber(), 2);
    closeArea();

    ASSERT_TRUE(useArea(path("t"), "", {.indexes = {"by_email", path("by_sku.ntx")}}));
    EXPECT_EQ(ordCount(), 2);
    EXPECT_EQ(ordNumber(), 1); // the first of the list controls
    EXPECT_EQ(ordKey(), "email+sku");
    EXPECT_EQ(ordKey(2), "sku");
    EXPECT_EQ(walk(), (Rec{4, 6, 3, 2, 5, 1, 7}));
    EXPECT_TRUE(dbSetIndex("by_sku")); // open already: nothing changes
    EXPECT_EQ(ordCount(), 2);

    // What the record forms' uniqueness check does: seek in order 2, then back.
    goTo(3);
    skip(); // key order of order 1: the record after 3 is 2
    ASSERT_EQ(recNo(), 2u);
    int before = ordNumber();
    std::uint32_t at = recNo();
    EXPECT_EQ(ordSetFocus(2), "by_email");
    EXPECT_TRUE(dbSeek(rt::Value("CHERRY")));
    EXPECT_EQ(recNo(), 6u);
    EXPECT_FALSE(dbSeek(rt::Value("DATE")));
    EXPECT_EQ(ordSetFocus(before), "by_sku");
    goTo(at);
    EXPECT_EQ(ordNumber(), 1);
    skip();
    EXPECT_EQ(recNo(), 5u);

    EXPECT_EQ(ordSetFocus("BY_SKU"), "by_email");
    EXPECT_EQ(ordNumber(), 2);
    EXPECT_EQ(ordSetFocus(), "by_sku");
    EXPECT_EQ(ordSetFocus("nosuch"), "by_sku");
    EXPECT_EQ(ordNumber(), 0);
    ordListClear();
    EXPECT_EQ(ordCount(), 0);
    EXPECT_EQ(walk(), (Rec{1, 2, 3, 4, 5, 6, 7}));

    // dbSetIndex on an area without orders: the first file controls.
    EXPECT_TRUE(dbSetIndex("by_sku"));
    EXPECT_EQ(recNo(), 5u);
    EXPECT_TRUE(dbSetIndex("by_email"));
    EXPECT_EQ(ordNumber(), 1);
    EXPECT_EQ(ordKey(), "sku");
}

// Keys of the area's character fields joined with "+" are taken from the record as they
// stand; they must be the keys the expression gives (the parenthesised form is evaluated).
TEST_F(IndexTest, KeysOfJoinedCharacterFieldsAreTheExpressionsKeys) {
    makeFruit();
    ASSERT_TRUE(useArea(path("t"), "", {.newArea = true, .exclusive = true}));
    goTo(2);
    deleteRecord(); // deleted records have keys too
    const char *const expressions[] = {"email+sku", "T->Email + FIELD->sku", "(email+sku)", "sku+email", "(sku+email)"};
    std::vector<std::vector<std::pair<std::string, std::uint32_t>>> entries;
    for (std::size_t i = 0; i < std::size(expressions); ++i) {
        std::string name = "j" + std::to_string(i);
        ordCreate(name, "", expressions[i]);
        auto ix = NtxIndex::open(ntx(name), true);
        std::vector<std::pair<std::string, std::uint32_t>> e;
        NtxCursor c(*ix);
        for (bool ok = c.first(); ok; ok = c.next())
            e.emplace_back(std::string(c.key()), c.recno());
        EXPECT_EQ(e.size(), 7u) << expressions[i];
        entries.push_back(e);
    }
    EXPECT_EQ(entries[0].front(), std::make_pair(std::string("a@x                 BAND        "), 4u));
    EXPECT_EQ(entries[0], entries[1]);
    EXPECT_EQ(entries[0], entries[2]);
    EXPECT_EQ(entries[3], entries[4]);
    closeArea();
}

TEST_F(IndexTest, IndexesNeedTheNtxOrderComponent) {
    makeFruit();
    ASSERT_TRUE(useArea(path("t"), "", {.engine = "DBFDBE"}));
    expectError([] { dbSetIndex("x"); }, rt::ErrorKind::Engine, "t.dbf", "without index component");
    expectError([] { ordCreate("x", "", "sku"); }, rt::ErrorKind::Engine, "t.dbf", "without index component");
    EXPECT_FALSE(fs::exists(ntx("x")));
}

// ---- maintenance ---------------------------------------------------------------------------

TEST_F(IndexTest, AppendsAndKeyChangesKeepEveryOpenIndexRightAcrossReopen) {
    // Thousands of records, so that the trees have several levels; Perl's XBase::Index reads
    // what the work areas left behind.
    std::mt19937 rng(4);
    auto word = [&] {
        std::string s;
        for (int i = 0, n = 2 + static_cast<int>(rng() % 6); i < n; ++i)
            s += static_cast<char>('A' + rng() % 8);
        return s;
    };
    std::vector<Row> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back({word(), word() + "@x", static_cast<double>(rng() % 50)});
    makeTable("t", rows);
    ASSERT_TRUE(useArea(path("t")));
    ordCreate("t_sku", "", "sku");
    ordCreate("t_menge", "", "menge", true);
    closeArea();

    ASSERT_TRUE(useArea(path("t"), "", {.exclusive = false, .indexes = {"t_sku", "t_menge"}}));
    for (int i = 0; i < 1500; ++i) {
        auto r = static_cast<std::uint32_t>(1 + rng() % rows.size());
        goTo(r);
        ASSERT_TRUE(rlock());
        Row &row = rows[r - 1];
        switch (rng() % 4) {
        case 0: row.sku = word(); fieldPut("sku", row.sku); break;
        case 1: row.menge = static_cast<double>(rng() % 50); fieldPut("menge", row.menge); break;
        case 2: row.email = word(); fieldPut("email", row.email); break; // no key field
        default: deleteRecord(); break;                                     // no key change
        }
        unlock();
        if (i % 3 == 0) {
            rows.push_back({word(), "new@x", static_cast<double>(rng() % 50)});
            ASSERT_TRUE(appendBlank());
            fieldPut("sku", rows.back().sku);
            fieldPut("menge", rows.back().menge);
            unlock();
        }
    }
    closeArea();
    const auto n = static_cast<std::uint32_t>(rows.size());
    EXPECT_EQ(recordedCount(ntx("t_sku")), static_cast<long>(n));
    EXPECT_EQ(recordedCount(ntx("t_menge")), static_cast<long>(n));

    std::vector<std::pair<std::string, std::uint32_t>> bySku;
    std::vector<std::pair<double, std::uint32_t>> byMenge;
    for (std::uint32_t r = 1; r <= n; ++r) {
        bySku.emplace_back(rt::text::padR(rows[r - 1].sku, 12), r);
        byMenge.emplace_back(-rows[r - 1].menge, r);
    }
    std::sort(bySku.begin(), bySku.end());
    std::sort(byMenge.begin(), byMenge.end());
    std::vector<std::string> skuListing, mengeListing;
    Rec skuOrder, mengeOrder;
    for (auto &[k, r] : bySku) {
        skuListing.push_back(std::to_string(r) + "\t" + hex(k));
        skuOrder.push_back(r);
    }
    for (auto &[m, r] : byMenge) {
        mengeListing.push_back(std::to_string(r) + "\t" + std::to_string(static_cast<int>(-m)));
        mengeOrder.push_back(r);
    }
    EXPECT_EQ(perlListing(ntx("t_sku"), 'C'), skuListing);
    EXPECT_EQ(perlListing(ntx("t_menge"), 'N'), mengeListing);

    const std::string before = dbtest::readFile(ntx("t_sku"));
    ASSERT_TRUE(useArea(path("t"), "", {.indexes = {"t_sku", "t_menge"}}));
    EXPECT_EQ(walk(), skuOrder);
    ordSetFocus(2);
    EXPECT_EQ(walk(), mengeOrder);
    EXPECT_EQ(walkBack(), mengeOrder);
    closeArea();
    EXPECT_EQ(dbtest::readFile(ntx("t_sku")), before); // taken as it was, not rebuilt
}

TEST_F(IndexTest, ChangesMadeInKeyOrderOnAnExclusiveTable) {
    // Key order jumps all over the table while the exclusive open buffers records: every
    // change and append must land in its own record.
    std::vector<Row> rows;
    for (int i = 1; i <= 6000; ++i)
        rows.push_back({"S" + std::to_string(100000 + i * 4099 % 6000), "", 0});
    makeTable("t", rows);
    ASSERT_TRUE(useArea(path("t")));
    ordCreate("t_sku", "", "sku");
    int step = 0;
    for (goTop(); !eof(); skip()) {
        fieldPut("menge", static_cast<double>(recNo() % 1000));
        if (++step % 500 == 0) {
            std::uint32_t here = recNo();
            appendBlank();
            fieldPut("sku", "S0" + std::to_string(step));
            fieldPut("menge", 1000.0 + step);
            goTo(here);
        }
    }
    EXPECT_EQ(step, 6000);
    ordSetFocus(0);
    for (goTop(); !eof(); skip()) {
        double want = recNo() <= 6000 ? recNo() % 1000 : 1000.0 + 500 * (recNo() - 6000);
        ASSERT_EQ(fieldGet("menge"), rt::Value(want)) << recNo();
    }
    closeArea();
    ASSERT_TRUE(useArea(path("t"), "", {.indexes = {"t_sku"}}));
    EXPECT_EQ(lastRec(), 6012u);
    EXPECT_EQ(recNo(), 6002u); // "S01000" sorts first
    for (std::uint32_t r = 1; r <= 6012; r += 7) {
        goTo(r);
        double want = r <= 6000 ? r % 1000 : 1000.0 + 500 * (r - 6000);
        ASSERT_EQ(fieldGet("menge"), rt::Value(want)) << r;
    }
}

TEST_F(IndexTest, PackAndZapKeepOpenIndexesRight) {
    makeFruit();
    ASSERT_TRUE(useArea(path("t")));
    ordCreate("by_sku", "", "sku");
    ordCreate("by_menge", "", "menge");
    for (std::uint32_t r : {2u, 4u}) {
        goTo(r);
        deleteRecord();
    }
    pack(); // records 1, 3, 5, 6, 7 become 1 to 5
    EXPECT_EQ(recNo(), 3u); // first in the controlling order (menge): AP, 1
    EXPECT_EQ(walk(), (Rec{3, 1, 2, 5, 4}));
    ordSetFocus(1);
    EXPECT_EQ(walk(), (Rec{3, 2, 1, 5, 4}));
    EXPECT_TRUE(dbSeek(rt::Value("CHERRY")));
    EXPECT_EQ(recNo(), 4u);
    closeArea();
    EXPECT_EQ(recordedCount(ntx("by_sku")), 5);
    EXPECT_EQ(recordedCount(ntx("by_menge")), 5);

    ASSERT_TRUE(useArea(path("t"), "", {.indexes = {"by_sku", "by_menge"}}));
    zap();
    EXPECT_TRUE(eof() && bof());
    appendBlank();
    fieldPut("sku", "NEW");
    appendBlank();
    fieldPut("sku", "ALPHA");
    EXPECT_EQ(walk(), (Rec{2, 1}));
    closeArea();
    EXPECT_EQ(recordedCount(ntx("by_menge")), 2);
    std::vector<std::string> want{"2\t" + hex(rt::text::padR("ALPHA", 12)), "1\t" + hex(rt::text::padR("NEW", 12))};
    EXPECT_EQ(perlListing(ntx("by_sku"), 'C'), want);
}

TEST_F(IndexTest, TwoWorkAreasKeepOneIndexFileRight) {
    makeFruit();
    ASSERT_TRUE(useArea(path("t")));
    ordCreate("t_sku", "", "sku");
    closeArea();
    ASSERT_TRUE(useArea(path("t"), "a", {.newArea = true, .exclusive = false, .indexes = {"t_sku"}}));
    ASSERT_TRUE(useArea(path("t"), "b", {.newArea = true, .exclusive = false, .indexes = {"t_sku"}}));
    std::multimap<std::string, std::uint32_t> model;
    for (auto [k, r] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"BAND", 1}, {"APRICOT", 2}, {"BANANA", 3}, {"BAND", 4}, {"AP", 5}, {"CHERRY", 6}, {"BAND", 7}})
        model.emplace(k, r);
    for (int i = 0; i < 300; ++i) {
        selectArea(i % 2 ? "a" : "b");
        std::string key = "K" + std::to_string(1000 + (i * 7919) % 1000);
        ASSERT_TRUE(appendBlank());
        fieldPut("sku", key);
        unlock();
        model.emplace(key, recNo());
    }
    Rec want;
    for (auto &[k, r] : model)
        want.push_back(r);
    for (const char *area : {"a", "b"}) {
        selectArea(area);
        EXPECT_EQ(walk(), want) << area;
    }
    closeAll();
    auto ix = NtxIndex::open(ntx("t_sku"));
    EXPECT_NO_THROW(ix->verify());
    EXPECT_EQ(ix->count(), want.size());
}

// ---- opening with the stored expression ----------------------------------------------------

TEST_F(IndexTest, ReopenEvaluatesTheStoredExpressionWithASystemFunction) {
    registerFtrim();
    makeTable("verkauf", {{"12345", "a", 1}, {"9", "b", 1}, {"1234567890", "c", 1}, {"AB12", "d", 1}, {"  77  ", "e", 1}});
    ASSERT_TRUE(useArea(path("verkauf")));
    ordCreate("verkauf2", "", "ftrim(sku)");
    closeArea();
    EXPECT_EQ(NtxIndex::open(ntx("verkauf2"))->keySize(), 12); // sized by the function's shape hook

    ASSERT_TRUE(useArea(path("verkauf"), "", {.exclusive = false, .indexes = {"verkauf2"}}));
    EXPECT_EQ(ordKey(), "ftrim(sku)");
    EXPECT_EQ(walk(), (Rec{2, 5, 4, 1, 3}));
    EXPECT_TRUE(dbSeek(rt::Value("00000123")));
    EXPECT_EQ(recNo(), 1u);
    goTo(3);
    ASSERT_TRUE(rlock());
    fieldPut("sku", "5"); // now the smallest key
    ASSERT_TRUE(appendBlank());
    fieldPut("sku", "100");
    EXPECT_EQ(walk(), (Rec{3, 2, 5, 6, 4, 1}));
    closeArea();
    ASSERT_TRUE(useArea(path("verkauf"), "", {.indexes = {"verkauf2"}}));
    EXPECT_EQ(walk(), (Rec{3, 2, 5, 6, 4, 1}));
    closeArea();

    // Names the file does not know are errors naming the file when it is opened.
    struct Case {
        const char *expression;
        const char *says;
    };
    const Case cases[] = {{"nosuchfn(sku)", "unknown function nosuchfn()"},
                          {"upper(bogus)", "unknown field name BOGUS"},
                          {"sku+", "unexpected end"}};
    for (const Case &c : cases) {
        NtxBuilder b({c.expression, 12, 0, false, false});
        b.write(ntx("bad"), 6);
        ASSERT_TRUE(useArea(path("verkauf")));
        expectError([] { dbSetIndex("bad"); }, rt::ErrorKind::Expression, ntx("bad"), c.says);
        EXPECT_EQ(ordCount(), 0);
        closeArea();
        expectError([this] { useArea(path("verkauf"), "", {.indexes = {"bad"}}); }, rt::ErrorKind::Expression,
                    ntx("bad"), c.says);
        EXPECT_FALSE(used()); // a failed index fails the whole open
    }
}

TEST_F(IndexTest, UniqueFlagOfAFileIsHonoured) {
    makeFruit();
    NtxBuilder b({"sku", 12, 0, true, false});
    for (std::uint32_t r : {1u, 2u, 3u, 4u, 5u, 6u, 7u})
        b.add("", r); // wrong keys on purpose: the count is off, so the file is rebuilt
    b.write(ntx("u"), 99);
    ASSERT_TRUE(useArea(path("t"), "", {.indexes = {"u"}}));
    EXPECT_EQ(walk(), (Rec{5, 2, 3, 1, 6})); // only the first record of each key
    appendBlank();
    fieldPut("sku", "AP"); // the key is there: not indexed
    appendBlank();
    fieldPut("sku", "AA");
    EXPECT_EQ(walk(), (Rec{9, 5, 2, 3, 1, 6}));
    EXPECT_TRUE(NtxIndex::open(ntx("u"))->unique());
}

// ---- stale and damaged files -----------------------------------------------------------------

TEST_F(IndexTest, StaleIndexIsRebuiltBeforeUse) {
    defineIndex({"verkauf2", {"sku"}}); // a damaged file is rebuilt from the program's definition
    std::vector<Row> rows;
    for (int i = 1; i <= 2000; ++i)
        rows.push_back({"S" + std::to_string(100000 + i * 37 % 2000), "x", 0});
    makeTable("verkauf", rows);
    ASSERT_TRUE(useArea(path("verkauf")));
    ordCreate("verkauf2", "", "sku");
    closeArea();
    auto expected = [](const std::vector<Row> &rs) {
        std::vector<std::pair<std::string, std::uint32_t>> v;
        for (std::uint32_t r = 1; r <= rs.size(); ++r)
            v.emplace_back(rs[r - 1].sku, r);
        std::sort(v.begin(), v.end());
        Rec out;
        for (auto &e : v)
            out.push_back(e.second);
        return out;
    };

    // "Schliessen": packed without its index files.
    ASSERT_TRUE(useArea(path("verkauf")));
    for (std::uint32_t r : {3u, 700u, 1999u}) {
        goTo(r);
        deleteRecord();
    }
    pack();
    closeArea();
    rows.erase(rows.begin() + 1998);
    rows.erase(rows.begin() + 699);
    rows.erase(rows.begin() + 2);
    const std::string onDisk = dbtest::readFile(ntx("verkauf2"));

    // Read-only: right records, the file itself stays as it was.
    ASSERT_TRUE(useArea(path("verkauf"), "", {.readOnly = true, .indexes = {"verkauf2"}}));
    EXPECT_EQ(walk(), expected(rows));
    EXPECT_TRUE(dbSeek(rt::Value(rows[1500].sku)));
    EXPECT_EQ(fieldGet("sku"), rt::Value(rt::text::padR(rows[1500].sku, 12)));
    closeArea();
    EXPECT_EQ(dbtest::readFile(ntx("verkauf2")), onDisk);

    // As the labels open it: rebuilt from its expression, for good.
    ASSERT_TRUE(useArea(path("verkauf"), "", {.exclusive = false, .indexes = {"verkauf2"}}));
    EXPECT_EQ(walk(), expected(rows));
    closeArea();
    EXPECT_EQ(recordedCount(ntx("verkauf2")), 1997);

    // Appends made without the index, and a file of another program (no count recorded).
    ASSERT_TRUE(useArea(path("verkauf")));
    appendBlank();
    fieldPut("sku", "A");
    rows.push_back({"A", "", 0});
    closeArea();
    ASSERT_TRUE(useArea(path("verkauf"), "", {.indexes = {"verkauf2"}}));
    EXPECT_EQ(recNo(), 1998u);
    EXPECT_EQ(walk(), expected(rows));
    closeArea();
    patch(ntx("verkauf2"), 1016, std::string(8, '\0'));
    ASSERT_TRUE(useArea(path("verkauf"), "", {.indexes = {"verkauf2"}}));
    EXPECT_EQ(walk(), expected(rows));
    closeArea();
    EXPECT_EQ(recordedCount(ntx("verkauf2")), 1998);
}

// A damaged file whose header still has the signature and the key expression is rebuilt from
// it on open, with a line in the error log naming the file and the damage; otherwise the error
// names the file.
TEST_F(IndexTest, DamagedIndexIsRebuiltFromItsExpressionOrNamed) {
    makeSkuTable(3000, 1, "good");
    ASSERT_TRUE(useArea(path("t"), "", {.indexes = {"good"}}));
    const Rec inOrder = walk();
    closeArea();
    const std::string image = dbtest::readFile(ntx("good"));
    auto u32 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(image[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(image[at + 1])) << 8 |
               static_cast<unsigned>(static_cast<unsigned char>(image[at + 2])) << 16;
    };
    const unsigned root = u32(4);
    const std::size_t rootItem = root + (static_cast<unsigned char>(image[root + 2]) |
                                         static_cast<unsigned char>(image[root + 3]) << 8);
    const std::size_t child = u32(rootItem);
    const std::size_t childItem = child + (static_cast<unsigned char>(image[child + 2]) |
                                           static_cast<unsigned char>(image[child + 3]) << 8);

    struct Case {
        const char *name;
        std::size_t at;
        std::string bytes;
        const char *says; // in the log when mended, in the error otherwise
        bool mended;
    };
    const Case cases[] = {
        {"root", 4, le32(static_cast<unsigned>(image.size()) + 8 * 1024), "root page offset", true},
        {"page", rootItem, le32(static_cast<unsigned>(image.size()) + 64 * 1024), "out of range", true},
        {"loop", childItem, le32(root), "checksum", true},
        {"key", childItem + 8 + 3, "9", "checksum", true},
        {"keysize", 14, std::string("\x07\x00", 2), "key size", true},
        {"short", 0, "", "shorter than its header", true},
        {"signature", 0, std::string("\x34\x12", 2), "not an NTX header", false},
        {"expression", 22, std::string(1, '\0'), "no key expression", false},
    };
    for (const Case &c : cases) {
        const std::string f = ntx(c.name);
        dbtest::writeFile(f, image);
        if (std::string(c.name) == "short")
            fs::resize_file(f, 500);
        else
            patch(f, c.at, c.bytes);
        fs::remove(dir / "error.log");
        if (c.mended)
            defineIndex({c.name, {"sku"}});
        if (!c.mended) {
            expectError([&] { useArea(path("t"), "", {.indexes = {c.name}}); }, rt::ErrorKind::Corrupt, f, c.says);
            closeAll();
            continue;
        }
        ASSERT_TRUE(useArea(path("t"), "", {.indexes = {c.name}})) << c.name;
        EXPECT_EQ(walk(), inOrder) << c.name;
        EXPECT_TRUE(dbSeek(rt::Value("S102345"))) << c.name;
        EXPECT_EQ(recNo(), 2345u) << c.name;
        closeAll();
        const std::string log = dbtest::readFile(dir / "error.log");
        EXPECT_NE(log.find(f), std::string::npos) << c.name << ": " << log;
        EXPECT_NE(log.find(c.says), std::string::npos) << c.name << ": " << log;
        EXPECT_NE(log.find("rebuilt from its key expression"), std::string::npos) << c.name << ": " << log;
        auto ix = NtxIndex::open(f);
        EXPECT_NO_THROW(ix->verify(3000)) << c.name;
        EXPECT_TRUE(ix->intact()) << c.name;
    }

    // A record number beyond the table, written by a program that lays out a valid file: found
    // by the open's check of the entries.
    NtxBuilder b({"sku", 12, 0, false, false});
    for (std::uint32_t r = 1; r <= 3000; ++r)
        b.add("S" + std::to_string(100000 + r), r == 2000 ? 9000 : r);
    b.write(ntx("beyond"), 3000, dbtest::tableStamp(path("t.dbf")));
    fs::remove(dir / "error.log");
    ASSERT_TRUE(useArea(path("t"), "", {.indexes = {"beyond"}}));
    EXPECT_EQ(walk(), inOrder);
    closeAll();
    EXPECT_NE(dbtest::readFile(dir / "error.log").find("record number 9000 beyond the end"), std::string::npos);

    // A read-only table reads a rebuilt copy and leaves the file as it is.
    defineIndex({"ro", {"sku"}});
    dbtest::writeFile(ntx("ro"), image);
    patch(ntx("ro"), childItem + 8 + 3, "9");
    const std::string damaged = dbtest::readFile(ntx("ro"));
    fs::remove(dir / "error.log");
    ASSERT_TRUE(useArea(path("t"), "", {.readOnly = true, .indexes = {"ro"}}));
    EXPECT_EQ(walk(), inOrder);
    closeAll();
    EXPECT_EQ(dbtest::readFile(ntx("ro")), damaged);
    EXPECT_NE(dbtest::readFile(dir / "error.log").find("a rebuilt copy is read"), std::string::npos);
}

// An entry that points beyond the end of the table, met on the way after the open took the file
// (another program changed it since): a walk, a seek and the record numbers read from the index
// alone each give an error naming the file, and the error handler's answer cannot make the
// damaged file usable.
TEST_F(IndexTest, AnEntryBeyondTheTableMetOnTheWayIsAnErrorNamingTheFile) {
    makeSkuTable(3000, 1, "beyond");
    ASSERT_TRUE(useArea(path("t"), "", {.indexes = {"beyond"}}));
    // The first entry of the second leaf (page 2 of a bulk build, which writes its leaves
    // first) now says record 9000, written by another program while the index is open; the
    // open read the root and the first leaf only.
    const std::string image = dbtest::readFile(ntx("beyond"));
    const std::size_t item = 2048 + (static_cast<unsigned char>(image[2050]) |
                                     static_cast<unsigned char>(image[2051]) << 8);
    const std::string firstKey = image.substr(item + 8, 7);
    patch(ntx("beyond"), item + 4, le32(9000));
    expectError([] { walk(); }, rt::ErrorKind::Corrupt, ntx("beyond"), "record number 9000 beyond the end");
    expectError([&] { dbSeek(rt::Value(firstKey)); }, rt::ErrorKind::Corrupt, ntx("beyond"), "9000");
    expectError([] { orderedRecords(); }, rt::ErrorKind::Corrupt, ntx("beyond"), "record number 9000 beyond the end");
    // The handler's answer cannot make a damaged file usable.
    rt::setErrorHandler([](const rt::RuntimeError &) { return rt::ErrorAction::Default; });
    expectError([&] { dbSeek(rt::Value(firstKey)); }, rt::ErrorKind::Corrupt, ntx("beyond"), "9000");
    expectError([] { orderedRecords(); }, rt::ErrorKind::Corrupt, ntx("beyond"), "9000");
    rt::setErrorHandler({});
    closeAll();
}

// A file this program built is taken as it was built only while it is unchanged: a byte changed
// in place afterwards is found by the open's checks, and so are entries that the build's pairs
// got wrong for the table (a record twice, a record missing).
TEST_F(IndexTest, AnIndexBuiltHereIsCheckedOnceItChangedOrDisagreesWithTheTable) {
    defineIndex({"built", {"sku"}}); // a damaged file is rebuilt from the program's definition
    makeSkuTable(3000, 1, "good");
    ASSERT_TRUE(useArea(path("t"), "", {.indexes = {"good"}}));
    const Rec inOrder = walk();
    closeArea();

    ASSERT_TRUE(useArea(path("t")));
    ordCreate(ntx("built"), "", "sku");
    closeArea();
    const std::string image = dbtest::readFile(ntx("built"));
    // A key byte of the first entry of page 1 (the first leaf of a bulk build), changed in
    // place; its time stamp tells (a change within the clock's tick would not: set a second on).
    const std::size_t item = 1024 + (static_cast<unsigned char>(image[1026]) |
                                     static_cast<unsigned char>(image[1027]) << 8);
    struct stat built {};
    ASSERT_EQ(::stat(ntx("built").c_str(), &built), 0);
    patch(ntx("built"), item + 8 + 3, "9");
    timespec times[2] = {{0, UTIME_OMIT}, built.st_mtim};
    ++times[1].tv_sec;
    ASSERT_EQ(::utimensat(AT_FDCWD, ntx("built").c_str(), times, 0), 0);
    fs::remove(dir / "error.log");
    ASSERT_TRUE(useArea(path("t"), "", {.indexes = {"built"}}));
    EXPECT_EQ(walk(), inOrder);
    closeAll();
    EXPECT_NE(dbtest::readFile(dir / "error.log").find(ntx("built")), std::string::npos);

    struct Case {
        const char *name;
        std::uint32_t twice, left; // a record given twice, a record left out (0: none)
        const char *says;
    };
    for (const Case &c : {Case{"twice", 77, 0, "record 77 twice"}, Case{"missing", 0, 1234, "2999 entries for 3000"}}) {
        NtxBuilder b({"sku", 12, 0, false, false});
        for (std::uint32_t r = 1; r <= 3000; ++r)
            if (r != c.left)
                b.add("S" + std::to_string(100000 + r % 3000), r);
        if (c.twice)
            b.add("S999999", c.twice);
        b.write(ntx(c.name), 3000, dbtest::tableStamp(path("t.dbf")));
        fs::remove(dir / "error.log");
        ASSERT_TRUE(useArea(path("t"), "", {.indexes = {c.name}})) << c.name;
        EXPECT_EQ(walk(), inOrder) << c.name;
        closeAll();
        EXPECT_NE(dbtest::readFile(dir / "error.log").find(c.says), std::string::npos)
            << c.name << ": " << dbtest::readFile(dir / "error.log");
    }
}

// Files damaged at random (bytes changed anywhere, or cut short): each gives an error naming the
// file, or a mend noted in the error log, or reads that are right; never wrong reads unnoticed.
TEST_F(IndexTest, RandomlyDamagedIndexFilesAreNamedOrMended) {
    makeSkuTable(2000, 7, "good");
    ASSERT_TRUE(useArea(path("t"), "", {.indexes = {"good"}}));
    Rec want = walk();
    closeArea();
    const std::string image = dbtest::readFile(ntx("good"));
    defineIndex({"fuzz", {"sku"}});
    std::mt19937 rng(2024);
    int named = 0, mended = 0, untouched = 0;
    for (int round = 0; round < 150; ++round) {
        std::string data = image;
        if (round % 5 == 4) {
            data.resize(std::uniform_int_distribution<std::size_t>(0, image.size() - 1)(rng));
        } else {
            int changes = 1 + round % 3;
            for (int i = 0; i < changes; ++i) {
                // Half of the changes in the header's fields (its start, the flags, the
                // count and the checksum at its end), the others anywhere.
                const std::pair<std::size_t, std::size_t> spans[] = {{0, 25}, {278, 281}, {1004, 1023}};
                const auto &span = spans[std::uniform_int_distribution<int>(0, 2)(rng)];
                std::size_t at = i % 2 == 0 ? std::uniform_int_distribution<std::size_t>(span.first, span.second)(rng)
                                            : std::uniform_int_distribution<std::size_t>(0, image.size() - 1)(rng);
                data[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
            }
        }
        dbtest::writeFile(ntx("fuzz"), data);
        fs::remove(dir / "error.log");
        try {
            ASSERT_TRUE(useArea(path("t"), "", {.indexes = {"fuzz"}}));
            Rec got = walk();
            closeAll();
            bool noted = dbtest::readFile(dir / "error.log").find(ntx("fuzz")) != std::string::npos;
            // A mend follows the program's definition of the file, whatever flag the damage set.
            EXPECT_EQ(got, want) << "round " << round << (noted ? " (mended)" : " (unnoticed)");
            (noted ? mended : untouched)++;
        } catch (const rt::RuntimeError &e) {
            closeAll();
            EXPECT_TRUE(e.kind == rt::ErrorKind::Corrupt || e.kind == rt::ErrorKind::Expression) << e.what();
            EXPECT_NE(std::string(e.what()).find(ntx("fuzz")), std::string::npos) << e.what();
            ++named;
        }
    }
    std::cout << "damaged index files: " << named << " named in an error, " << mended << " mended, " << untouched
              << " read right without a mend\n";
}

// ---- field accessors compiled from text --------------------------------------------------------

TEST_F(IndexTest, FieldAccessorsCompiledFromText) {
    makeFruit();
    makeTable("u", {{"OTHER", "o@x", 5}});
    ASSERT_TRUE(useArea(path("t"), "", {.newArea = true}));
    ASSERT_TRUE(useArea(path("u"), "", {.newArea = true}));
    FieldAccessor sku = compileFieldBlock("FIELD->sku");
    FieldAccessor trimmed = compileFieldBlock("trim(sku)");
    FieldAccessor ofT = compileFieldBlock("t->sku");
    ASSERT_TRUE(sku && trimmed && ofT);

    EXPECT_EQ(sku.get(), rt::Value("OTHER       "));
    EXPECT_EQ(trimmed.get(), rt::Value("OTHER"));
    EXPECT_EQ(ofT.get(), rt::Value("BAND        "));
    selectArea("t"); // the accessor reads the area that is current when it runs
    EXPECT_EQ(sku.get(), rt::Value("BAND        "));
    sku.set(rt::Value("CHANGED"));
    EXPECT_EQ(fieldGet("sku"), rt::Value("CHANGED     "));
    selectArea("u");
    ofT.set(rt::Value("VIA ALIAS"));
    EXPECT_EQ(fieldGet("t", "sku"), rt::Value("VIA ALIAS   "));
    EXPECT_EQ(fieldGet("sku"), rt::Value("OTHER       "));

    expectError([&] { trimmed.set(rt::Value("x")); }, rt::ErrorKind::Expression, "", "cannot be assigned");
    expectError([] { compileFieldBlock("upper(sku"); }, rt::ErrorKind::Expression, "", "\")\" is missing");
    FieldAccessor missing = compileFieldBlock("nosuch");
    expectError([&] { missing.get(); }, rt::ErrorKind::Expression, "", "unknown field name NOSUCH");
    FieldAccessor gone = compileFieldBlock("x->sku");
    expectError([&] { gone.get(); }, rt::ErrorKind::NoTable, "", "alias not in use: X");
}
