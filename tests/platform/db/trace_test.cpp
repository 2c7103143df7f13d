// An index file that was not open while its table changed is never trusted: whatever changes a
// table through the engine bumps the change counter in its header, an index file records the
// counter (and the table's date and size) it agrees with, and the next open with the table
// rebuilds a file that records another one, with a line in error.log. An index open with its
// table follows the counter of the changes it saw and is taken as it is.
#include "dbtest.h"
#include "support/child/fork_fault_walk.h"

#include "platform/db/index/ntx.h"

#include <algorithm>
#include <sys/stat.h>
#include <cstring>
#include <map>

using namespace rt::db;
using dbtest::DbTest;
namespace fs = std::filesystem;
namespace io = rt::io;

namespace {

using Rec = std::vector<std::uint32_t>;

std::string pad(std::string s, std::size_t width = 12) {
    s.resize(width, ' ');
    return s;
}

// On the current table: packs two records away and appends two in their place, so that the
// table ends with as many records as before.
void packAndAppend(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t before = lastRec();
    for (std::uint32_t r : {a, b}) {
        goTo(r);
        deleteRecord();
    }
    pack();
    for (const char *s : {"ZZ-1", "AA-2"}) {
        appendBlank();
        fieldPut("sku", s);
    }
    EXPECT_EQ(lastRec(), before);
}

class TraceTest : public DbTest {
protected:
    fs::path ntx(const std::string &name) const { return dir / (name + ".ntx"); }
    std::string log() const { return fs::exists(dir / "error.log") ? dbtest::readFile(dir / "error.log") : ""; }

    // verkauf(SKU C12, EMAIL C20) with `skus`, verkauf2.ntx on "sku" built on it.
    void makeSales(const std::vector<std::string> &skus) {
        ASSERT_TRUE(createTable(path("verkauf"), {{"SKU", 'C', 12}, {"EMAIL", 'C', 20}}));
        ASSERT_TRUE(useArea(path("verkauf")));
        for (std::size_t i = 0; i < skus.size(); ++i) {
            appendBlank();
            fieldPut("sku", skus[i]);
            fieldPut("email", "b" + std::to_string(i) + "@x");
        }
        ordCreate(ntx("verkauf2").string(), "", "sku");
        closeArea();
        fs::remove(dir / "error.log");
    }

    // The table's keys by record number, read without any index.
    std::vector<std::string> keys() {
        std::vector<std::string> k;
        EXPECT_TRUE(useArea(path("verkauf"), "", {.newArea = true, .readOnly = true}));
        for (goTop(); !eof(); skip())
            k.push_back(fieldGet("sku").text());
        closeArea();
        return k;
    }

    // Opens the table with verkauf2.ntx and checks that the index agrees with the table: its walk
    // is the key order (record order among equal keys) and each key's seek finds its first record.
    void expectIndexAgrees(const std::string &tag, std::optional<bool> exclusive = std::nullopt) {
        const std::vector<std::string> k = keys();
        Rec want(k.size());
        for (std::uint32_t r = 1; r <= k.size(); ++r)
            want[r - 1] = r;
        std::stable_sort(want.begin(), want.end(), [&](std::uint32_t a, std::uint32_t b) { return k[a - 1] < k[b - 1]; });
        ASSERT_TRUE(useArea(path("verkauf"), "", {.newArea = true, .exclusive = exclusive, .indexes = {"verkauf2"}}))
            << tag;
        Rec got;
        for (goTop(); !eof(); skip())
            got.push_back(recNo());
        EXPECT_EQ(got, want) << tag;
        for (std::uint32_t r = 1; r <= k.size(); ++r) {
            EXPECT_TRUE(dbSeek(rt::Value(k[r - 1]))) << tag << ": " << k[r - 1];
            EXPECT_EQ(fieldGet("sku").text(), pad(k[r - 1])) << tag;
        }
        closeArea();
    }
};

const std::vector<std::string> kSkus{"CD-10", "GAME-3", "CD-02", "BOOK-7", "GAME-1", "CD-55", "AUDIO-9", "CD-31"};

// The case and its relatives: the table changed without its index to the same number of
// records (and by a shared open, by appends); the next open with the index rebuilds it, says so
// in error.log naming the file, and seeks right.
TEST_F(TraceTest, AnIndexThatWasNotOpenWhileItsTableChangedIsRebuiltAndLogged) {
    struct Case {
        const char *name;
        std::function<void()> change; // on the current area, opened as `share` says, without indexes
        Share share;
    };
    const Case cases[] = {
        {"pack and append to the same count", [] { packAndAppend(2, 5); }, Share::Exclusive},
        {"rewritten in another order",
         [] {
             std::vector<std::string> images;
             for (std::uint32_t r = lastRec(); r >= 1; --r) {
                 goTo(r);
                 images.push_back(currentArea()->recordImage());
             }
             std::size_t i = 0;
             rewrite([&](char *image) {
                 if (i == images.size())
                     return false;
                 std::memcpy(image, images[i].data(), images[i].size());
                 ++i;
                 return true;
             });
         },
         Share::Exclusive},
        {"a key changed in place", [] { goTo(3); fieldPut("sku", "ZZZ"); }, Share::Exclusive},
        {"zapped and filled again",
         [] {
             zap();
             for (const std::string &s : kSkus) {
                 appendBlank();
                 fieldPut("sku", "N" + s);
             }
         },
         Share::Exclusive},
        {"a key changed by a shared open",
         [] {
             goTo(4);
             ASSERT_TRUE(rlock());
             fieldPut("sku", "AAA");
             unlock();
         },
         Share::Shared},
        {"appended by a shared open",
         [] {
             appendBlank();
             fieldPut("sku", "BBB");
             unlock();
         },
         Share::Shared},
    };
    for (const Case &c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        makeSales(kSkus);
        ASSERT_TRUE(useArea(path("verkauf"), "", inNewArea(c.share)));
        c.change();
        closeAll();
        expectIndexAgrees(c.name);
        const std::string logged = log();
        EXPECT_NE(logged.find(ntx("verkauf2").string()), std::string::npos) << c.name << ": " << logged;
        EXPECT_NE(logged.find("changed while the index was not open"), std::string::npos) << c.name << ": " << logged;
        // Mended once: the next open takes it as it is.
        fs::remove(dir / "error.log");
        expectIndexAgrees(c.name);
        EXPECT_EQ(log(), "") << c.name;
    }
}

// An index open with its table follows every change it saw, in an exclusive open and in shared
// ones, and is not rebuilt at the next open; one closed while the table changes on is.
TEST_F(TraceTest, AnIndexOpenWithItsTableFollowsItsChanges) {
    makeSales(kSkus);
    for (Share share : {Share::Exclusive, Share::Shared}) {
        const std::string tag = share == Share::Exclusive ? "exclusive" : "shared";
        ASSERT_TRUE(useArea(path("verkauf"), "", inNewArea(share, {"verkauf2"})));
        goTo(2);
        ASSERT_TRUE(rlock());
        fieldPut("sku", "MID-" + tag);
        fieldPut("email", "other@x"); // no key field
        appendBlank();
        fieldPut("sku", "END-" + tag);
        commit();
        goTo(6);
        ASSERT_TRUE(rlock());
        fieldPut("email", "again@x");
        closeAll();
        expectIndexAgrees(tag, share == Share::Exclusive);
        EXPECT_EQ(log(), "") << tag;
    }

    // A shared open with the index, and another one without it that changes a key meanwhile:
    // the next change through the first does not make the file look as if it saw that one.
    fs::remove(dir / "error.log");
    ASSERT_TRUE(useArea(path("verkauf"), "with", inNewArea(Share::Shared, {"verkauf2"})));
    ASSERT_TRUE(useArea(path("verkauf"), "without", inNewArea(Share::Shared)));
    goTo(7);
    ASSERT_TRUE(rlock());
    fieldPut("sku", "AAAA-OTHER");
    unlock();
    selectArea("with");
    goTo(8);
    ASSERT_TRUE(rlock());
    fieldPut("email", "later@x");
    unlock();
    closeAll();
    expectIndexAgrees("changed beside it");
    EXPECT_NE(log().find("changed while the index was not open"), std::string::npos) << log();

    // Closed in the middle of the changes: what follows is not seen by the file.
    fs::remove(dir / "error.log");
    ASSERT_TRUE(useArea(path("verkauf"), "", inNewArea(Share::Exclusive, {"verkauf2"})));
    goTo(1);
    fieldPut("sku", "SEEN");
    ordListClear();
    goTo(3);
    fieldPut("sku", "UNSEEN");
    closeAll();
    expectIndexAgrees("closed midway");
    EXPECT_NE(log().find("changed while the index was not open"), std::string::npos) << log();

    // Opened in the middle: rebuilt then, and from then on it follows.
    fs::remove(dir / "error.log");
    ASSERT_TRUE(useArea(path("verkauf")));
    goTo(4);
    fieldPut("sku", "BEFORE");
    ASSERT_TRUE(dbSetIndex(ntx("verkauf2").string()));
    EXPECT_NE(log().find("changed while the index was not open"), std::string::npos) << log();
    goTo(5);
    fieldPut("sku", "AFTER");
    closeAll();
    fs::remove(dir / "error.log");
    expectIndexAgrees("opened midway");
    EXPECT_EQ(log(), "");
}

// Another program that does not know the counter: python3-dbf appends a record. The record
// count tells (and the header's date, for a change on another day).
TEST_F(TraceTest, AnotherProgramsChangeIsFoundByTheCountOrTheDate) {
    makeSales(kSkus);
    dbtest::python(dir, "import dbf\n"
                        "t = dbf.Table('" + path("verkauf.dbf") + "')\n"
                        "t.open(dbf.READ_WRITE)\n"
                        "t.append(('AAA-PY', 'py@x'))\n"
                        "t.close()\n");
    expectIndexAgrees("python3-dbf appended");
    EXPECT_NE(log().find("changed while the index was not open"), std::string::npos) << log();
    EXPECT_NE(log().find("the table has 9 records"), std::string::npos) << log();

    // A change in place on another day: the header's date differs from the one the index records.
    fs::remove(dir / "error.log");
    std::string image = dbtest::readFile(dir / "verkauf.dbf");
    const std::size_t at = static_cast<unsigned char>(image[8]) | static_cast<unsigned char>(image[9]) << 8;
    image.replace(at + 1, 3, "AAB"); // record 1's key, as another program writes it
    image[3] = static_cast<char>(image[3] == 1 ? 2 : 1); // and its date
    dbtest::writeFile(dir / "verkauf.dbf", image);
    expectIndexAgrees("changed in place on another day");
    EXPECT_NE(log().find("the table's change"), std::string::npos) << log();
}

// A damaged header field is not trusted for the rebuild: the file is built anew from the program's
// definition of it (expression, unique, descending), keeping a recorded expression only when it
// is one of the known ones; a damaged file that the program does not know stays an error naming
// it.
TEST_F(TraceTest, ADamagedHeaderIsRebuiltFromTheProgramsDefinition) {
    defineIndex({"verkauf.ntx", {"email"}});
    defineIndex({"verkauf2.ntx", {"sku", "upper(sku)"}});
    struct Case {
        const char *file, *built, *field;
        std::size_t at;
        std::string bytes;
        const char *after; // the expression of the rebuilt file; nullptr: an error naming the file
    };
    const Case cases[] = {
        {"verkauf", "email", "email", 278, std::string(1, '\1'), "email"},      // unique flag
        {"verkauf", "email", "email", 280, std::string(1, '\1'), "email"},      // descending flag
        {"verkauf", "email", "email", 23, "i", "email"},                        // "eiail"
        {"verkauf2", "upper(sku)", "sku", 278, std::string(1, '\1'), "upper(sku)"}, // a known one kept
        {"verkauf2", "upper(sku)", "sku", 22, "l", "sku"},                      // "lpper(sku)": the first one
        {"anders", "email", "email", 278, std::string(1, '\1'), nullptr},         // not the program's
    };
    std::vector<std::string> skus = kSkus;
    makeSales(skus);
    for (const Case &c : cases) {
        const std::string tag = std::string(c.file) + " at " + std::to_string(c.at);
        ASSERT_TRUE(useArea(path("verkauf")));
        // Buyers with several lines: a unique index would hold fewer entries than the table.
        for (std::uint32_t r = 1; r <= lastRec(); ++r) {
            goTo(r);
            fieldPut("email", r % 3 == 0 ? "same@x" : "b" + std::to_string(9 - r) + "@x");
        }
        ordCreate(ntx(c.file).string(), "", c.built);
        closeAll();
        std::string image = dbtest::readFile(ntx(c.file));
        image.replace(c.at, c.bytes.size(), c.bytes);
        dbtest::writeFile(ntx(c.file), image);
        fs::remove(dir / "error.log");
        if (!c.after) {
            try {
                useArea(path("verkauf"), "", {.indexes = {c.file}});
                ADD_FAILURE() << tag << ": opened";
            } catch (const rt::RuntimeError &e) {
                EXPECT_EQ(e.kind, rt::ErrorKind::Corrupt) << tag;
                EXPECT_NE(std::string(e.what()).find(ntx(c.file).string()), std::string::npos) << e.what();
            }
            closeAll();
            continue;
        }
        std::vector<std::string> k;
        ASSERT_TRUE(useArea(path("verkauf"), "", {.readOnly = true}));
        for (goTop(); !eof(); skip())
            k.push_back(c.field == std::string("sku") ? fieldGet("sku").text() : fieldGet("email").text());
        closeArea();
        Rec want(k.size());
        for (std::uint32_t r = 1; r <= k.size(); ++r)
            want[r - 1] = r;
        std::stable_sort(want.begin(), want.end(), [&](std::uint32_t a, std::uint32_t b) { return k[a - 1] < k[b - 1]; });
        ASSERT_TRUE(useArea(path("verkauf"), "", {.indexes = {c.file}})) << tag;
        EXPECT_EQ(ordKey(1), c.after) << tag;
        Rec got;
        for (goTop(); !eof(); skip())
            got.push_back(recNo());
        EXPECT_EQ(got, want) << tag;
        closeAll();
        EXPECT_NE(log().find(ntx(c.file).string()), std::string::npos) << tag << ": " << log();
        EXPECT_NE(log().find("rebuilt"), std::string::npos) << tag << ": " << log();
        auto ix = NtxIndex::open(ntx(c.file));
        EXPECT_FALSE(ix->unique()) << tag;
        EXPECT_FALSE(ix->descending()) << tag;
        EXPECT_TRUE(ix->intact()) << tag;
    }
}

// A new index file is its owner's alone (its keys are customers' names and addresses); one
// that is there keeps its permissions when it is built anew.
TEST_F(TraceTest, ANewIndexFileIsForItsOwnerOnly) {
    const mode_t before = ::umask(022);
    makeSales(kSkus);
    auto mode = [](const fs::path &p) { return fs::status(p).permissions() & fs::perms::mask; };
    EXPECT_EQ(mode(ntx("verkauf2")), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(ntx("verkauf2"), fs::perms::group_read, fs::perm_options::add);
    ASSERT_TRUE(useArea(path("verkauf")));
    ordCreate(ntx("verkauf2").string(), "", "sku");
    closeArea();
    EXPECT_EQ(mode(ntx("verkauf2")), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ::umask(before);
}

// Walked over every I/O operation of "the table changed without its index (a pack and appends
// to the same count), then opened with it": whatever a failure or an end leaves, the next open
// with the index ends with an index that agrees with its table.
TEST_F(TraceTest, AFaultAnywhereEndsWithAnIndexThatAgreesWithItsTable) {
    makeSales(kSkus);
    std::map<std::string, std::string> start;
    for (const char *f : {"verkauf.dbf", "verkauf2.ntx"})
        start[f] = dbtest::readFile(dir / f);
    for (io::Fault fault : {io::Fault::Fail, io::Fault::End}) {
        kwtest::FaultWalk w;
        w.plan = {.fault = fault, .error = EIO};
        w.prepare = [&] {
            for (const auto &e : fs::directory_iterator(dir))
                if (!start.count(e.path().filename().string()))
                    fs::remove(e.path());
            for (const auto &[name, data] : start)
                dbtest::writeFile(dir / name, data);
        };
        w.task = [&] {
            ASSERT_TRUE(useArea(path("verkauf"), "", inNewArea(Share::Exclusive)));
            packAndAppend(1, 6);
            closeAll();
            ASSERT_TRUE(useArea(path("verkauf"), "", inNewArea(Share::Exclusive, {"verkauf2"})));
            goTo(3);
            fieldPut("sku", "MM-3");
            closeAll();
        };
        w.after = [] { closeAll(); };
        w.check = [&](const kwtest::FaultStep &s) {
            expectIndexAgrees((fault == io::Fault::Fail ? "fail-" : "end-") + std::to_string(s.at));
        };
        EXPECT_GT(kwtest::walkFaults(w), 20u);
    }
}

} // namespace
