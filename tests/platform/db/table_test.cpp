// Table files, work areas, navigation and fields.
#include "dbtest.h"

#include "platform/file/file.h"
#include "platform/io/io.h"
#include "platform/text/text.h"
#include "support/page_cache.h"

#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/syscall.h>
#include <unistd.h>

using namespace rt::db;
using dbtest::DbTest;

namespace {

rt::ErrorKind kindOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const rt::RuntimeError &e) {
        return e.kind;
    }
    return rt::ErrorKind::Generic;
}

std::string allBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i)
        s += static_cast<char>(i);
    return s + s;
}

} // namespace

TEST_F(DbTest, FieldsStoreAndReadEveryType) {
    ASSERT_TRUE(createTable(path("t"), {{"name", 'C', 5}, {"Amount", 'N', 7, 2}, {"qty", 'N', 3},
                                        {"ok", 'L', 1}, {"day", 'D', 8}, {"note", 'M', 10}, {"pic", 'M', 10}}));
    ASSERT_TRUE(useArea(path("t")));
    EXPECT_EQ(alias(), "T");
    EXPECT_EQ(fCount(), 7);
    EXPECT_EQ(fieldPos("AMOUNT"), 2);
    EXPECT_EQ(fieldPos("amount"), 2);
    EXPECT_EQ(fieldPos("none"), 0);
    EXPECT_EQ(fieldName(1), "NAME");
    EXPECT_EQ(fieldName(8), "");

    ASSERT_TRUE(appendBlank());
    // A fresh record reads as empty values of each type.
    EXPECT_EQ(fieldGet("name"), rt::Value("     "));
    EXPECT_EQ(fieldGet("amount"), rt::Value(0));
    EXPECT_EQ(fieldGet("ok"), rt::Value(false));
    EXPECT_TRUE(fieldGet("day").date().empty());
    EXPECT_EQ(fieldGet("note"), rt::Value(""));

    fieldPut("NAME", "abcdefgh"); // cut to the width
    fieldPut(2, 1234.567);        // rounded to two decimals
    fieldPut("qty", 1000.0);      // does not fit in 3
    fieldPut("ok", true);
    fieldPut("day", rt::Date::fromYmd(2008, 3, 5));
    std::string oem = "Gr\x94\xe1" "e \x81" "ber"; // OEM bytes stay as they are
    fieldPut("note", oem);
    fieldPut("pic", rt::Bytes{allBytes()});
    appendBlank();
    fieldPut("name", "ab"); // padded
    commit();
    goTop();
    EXPECT_EQ(fieldGet(1), rt::Value("abcde"));
    EXPECT_EQ(fieldGet("amount"), rt::Value(1234.57));
    EXPECT_EQ(fieldGet("qty"), rt::Value(0)); // asterisks read back as 0
    EXPECT_EQ(fieldGet("ok"), rt::Value(true));
    EXPECT_EQ(fieldGet("day"), rt::Value(rt::Date::fromYmd(2008, 3, 5)));
    EXPECT_EQ(fieldGet("note"), rt::Value(oem));
    EXPECT_EQ(fieldGet("pic"), rt::Value(rt::Bytes{allBytes()}));
    skip();
    EXPECT_EQ(fieldGet("name"), rt::Value("ab   "));
    closeArea();

    // Raw record bytes: right-aligned numbers, T/F, YYYYMMDD, blank delete flag.
    std::string raw = dbtest::readFile(dir / "t.dbf");
    std::string rec = raw.substr(32 * 8 + 1, 1 + 5 + 7 + 3 + 1 + 8 + 10 + 10);
    EXPECT_EQ(rec.substr(0, 25), " abcde1234.57***T20080305");
    EXPECT_EQ(static_cast<unsigned char>(raw[29]), 0x02);
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0xf5);
    EXPECT_EQ(raw.back(), '\x1a');
}

TEST_F(DbTest, MemoRewritesReuseOrGrow) {
    makeSample("m", 2, true);
    ASSERT_TRUE(useArea(path("m")));
    std::string big(5000, 'x');
    fieldPut("note", big);
    fieldPut("note", "short");
    skip();
    fieldPut("note", rt::Value(""));
    goTop();
    EXPECT_EQ(fieldGet("note"), rt::Value("short"));
    skip();
    EXPECT_EQ(fieldGet("note"), rt::Value(""));
}

TEST_F(DbTest, WrongTypesAndUnknownFieldsAreErrors) {
    makeSample("t", 1);
    ASSERT_TRUE(useArea(path("t")));
    EXPECT_EQ(kindOf([] { fieldPut("n", "12"); }), rt::ErrorKind::Argument);
    EXPECT_EQ(kindOf([] { fieldPut("name", 12); }), rt::ErrorKind::Argument);
    EXPECT_EQ(kindOf([] { fieldGet("missing"); }), rt::ErrorKind::Argument);
    // Defaulted by a handler: Nil, and nothing stored.
    rt::setErrorHandler([](const rt::RuntimeError &) { return rt::ErrorAction::Default; });
    EXPECT_TRUE(fieldGet("missing").isNil());
    fieldPut("n", "12");
    EXPECT_EQ(fieldGet("n"), rt::Value(1.5));
}

TEST_F(DbTest, NavigationWithAndWithoutDeletedRecords) {
    makeSample("t", 6);
    ASSERT_TRUE(useArea(path("t")));
    for (std::uint32_t r : {1u, 3u, 6u}) {
        goTo(r);
        deleteRecord();
    }
    goTop();
    EXPECT_EQ(recNo(), 1u);
    EXPECT_TRUE(deleted());

    struct Case {
        bool hide;
        std::vector<std::uint32_t> forward;
    };
    for (const Case &c : {Case{false, {1, 2, 3, 4, 5, 6}}, Case{true, {2, 4, 5}}}) {
        setDeleted(c.hide);
        std::vector<std::uint32_t> seen;
        for (goTop(); !eof(); skip())
            seen.push_back(recNo());
        EXPECT_EQ(seen, c.forward) << "hide " << c.hide;
        EXPECT_EQ(recNo(), 7u); // the ghost record
        EXPECT_FALSE(bof());
        std::vector<std::uint32_t> back;
        for (goBottom(); !bof(); skip(-1))
            back.push_back(recNo());
        std::vector<std::uint32_t> reversed(c.forward.rbegin(), c.forward.rend());
        EXPECT_EQ(back, reversed);
        EXPECT_EQ(recNo(), c.forward.front()); // Bof stands on the first record
    }
    setDeleted(true);
    goTo(3); // goTo reaches a hidden record
    EXPECT_EQ(recNo(), 3u);
    EXPECT_TRUE(deleted());
    skip(2);
    EXPECT_EQ(recNo(), 5u);
    skip(5);
    EXPECT_TRUE(eof());
    skip(-1);
    EXPECT_EQ(recNo(), 5u);
    goTo(99);
    EXPECT_TRUE(eof());
    EXPECT_EQ(recNo(), 7u);
    EXPECT_EQ(lastRec(), 6u);
    // The ghost record has empty fields and takes no puts.
    EXPECT_EQ(fieldGet("name"), rt::Value("          "));
    fieldPut("name", "ghost");
    EXPECT_EQ(fieldGet("name"), rt::Value("          "));
    EXPECT_FALSE(deleted());
    recall();
    goTo(1);
    recall();
    goTop();
    EXPECT_EQ(recNo(), 1u);
}

TEST_F(DbTest, EmptyTableIsBofAndEof) {
    makeSample("e", 0);
    ASSERT_TRUE(useArea(path("e")));
    EXPECT_TRUE(bof());
    EXPECT_TRUE(eof());
    EXPECT_EQ(recNo(), 1u);
    EXPECT_EQ(dbSkipper(5), 0);
    EXPECT_EQ(dbSkipper(-5), 0);
    EXPECT_EQ(dbPosition(), 0.0);
    setDeleted(true);
    appendBlank();
    deleteRecord();
    goTop();
    EXPECT_TRUE(eof() && bof()); // only hidden records
}

TEST_F(DbTest, SkipperAndPositions) {
    makeSample("t", 11);
    ASSERT_TRUE(useArea(path("t")));
    struct Case {
        std::uint32_t from;
        long n;
        long moved;
        std::uint32_t at;
    };
    for (const Case &c : {Case{1, 3, 3, 4}, Case{9, 5, 2, 11}, Case{3, -5, -2, 1}, Case{11, 0, 0, 11},
                          Case{1, -1, 0, 1}, Case{11, 1, 0, 11}}) {
        goTo(c.from);
        EXPECT_EQ(dbSkipper(c.n), c.moved) << c.from << " " << c.n;
        EXPECT_EQ(recNo(), c.at) << c.from << " " << c.n;
        EXPECT_FALSE(eof());
    }
    goTo(1);
    EXPECT_EQ(dbPosition(), 0.0);
    goTo(6);
    EXPECT_EQ(dbPosition(), 50.0);
    goTo(11);
    EXPECT_EQ(dbPosition(), 100.0);
    dbGoPosition(50);
    EXPECT_EQ(recNo(), 6u);
    dbGoPosition(100);
    EXPECT_EQ(recNo(), 11u);
    dbGoPosition(0);
    EXPECT_EQ(recNo(), 1u);
    setDeleted(true);
    goTo(6);
    deleteRecord();
    dbGoPosition(50); // a hidden record: the next one
    EXPECT_EQ(recNo(), 7u);
}

TEST_F(DbTest, WorkAreasAliasesAndFieldBlocks) {
    makeSample("verkauf", 2);
    makeSample("umsatz", 3);
    ASSERT_TRUE(useArea(path("verkauf"), "", {.newArea = true}));
    ASSERT_TRUE(useArea(path("umsatz.dbf"), "hist", {.newArea = true}));
    EXPECT_EQ(select(), 2);
    EXPECT_EQ(alias(), "HIST");
    EXPECT_EQ(alias(1), "VERKAUF");
    EXPECT_EQ(select("Verkauf"), 1);
    EXPECT_EQ(select("nothing"), 0);
    goBottom();
    EXPECT_EQ(fieldGet("verkauf", "NAME"), rt::Value("R1        ")); // alias->field
    FieldAccessor current = fieldBlock("name");
    FieldAccessor bound = fieldWBlock("name", "verkauf");
    FieldAccessor byNumber = fieldWBlock("name", 1);
    ASSERT_TRUE(current && bound && byNumber);
    EXPECT_FALSE(fieldBlock("nosuch"));
    EXPECT_EQ(current.get(), rt::Value("R3        "));
    selectArea("verkauf");
    EXPECT_EQ(select(), 1);
    EXPECT_EQ(current.get(), rt::Value("R1        ")); // follows the current area
    skip();
    EXPECT_EQ(bound.get(), rt::Value("R2        "));
    byNumber.set("changed");
    EXPECT_EQ(fieldGet("name"), rt::Value("changed   "));

    // A name already in use as alias, and work on an unused area.
    EXPECT_EQ(kindOf([&] { useArea(path("umsatz"), "verkauf", {.newArea = true}); }), rt::ErrorKind::Open);
    selectArea(0);
    EXPECT_EQ(select(), 3);
    EXPECT_FALSE(used());
    EXPECT_EQ(recNo(), 0u);
    EXPECT_FALSE(eof());
    EXPECT_EQ(kindOf([] { goTop(); }), rt::ErrorKind::NoTable);
    EXPECT_EQ(kindOf([] { selectArea("nothing"); }), rt::ErrorKind::NoTable);
    // Opening in the current area replaces what is there.
    selectArea(2);
    ASSERT_TRUE(useArea(path("umsatz"), "again"));
    EXPECT_EQ(lastRec(), 3u);
    EXPECT_EQ(select("hist"), 0);
    closeAll();
    EXPECT_EQ(select(), 1);
    EXPECT_FALSE(used());
}

TEST_F(DbTest, AnAliasClosesWithoutMovingTheCurrentArea) {
    makeSample("t", 2);
    makeSample("u", 1);
    ASSERT_TRUE(useArea(path("t"), "", inNewArea(Share::Shared)));
    ASSERT_TRUE(useArea(path("u"), "", inNewArea(Share::Shared)));
    selectArea("t");
    closeArea("u");
    EXPECT_EQ(select("u"), 0);
    EXPECT_EQ(alias(), "T"); // still current
    closeArea("u");          // no such alias now: nothing happens
    EXPECT_EQ(alias(), "T");
    closeArea("T");
    EXPECT_EQ(select(), 1); // the closed area stays current, unused
    EXPECT_FALSE(used());
    // The next new area is the lowest unused one.
    ASSERT_TRUE(useArea(path("u"), "", inNewArea()));
    EXPECT_EQ(select(), 1);
}

TEST_F(DbTest, EnginesAndTheirComponents) {
    makeSample("t", 1);
    resetEngines();
    EXPECT_EQ(kindOf([&] { useArea(path("t")); }), rt::ErrorKind::Engine);
    EXPECT_TRUE(dbeLoad("dbfdbe", true));
    EXPECT_FALSE(dbeLoad("NOSUCHDBE"));
    EXPECT_FALSE(dbeBuild("DBFNTX", "DBFDBE", "NTXDBE")); // NTXDBE not loaded yet
    EXPECT_TRUE(dbeLoad("NTXDBE"));
    EXPECT_FALSE(dbeBuild("DBFNTX", "NTXDBE", "DBFDBE")); // roles swapped
    EXPECT_TRUE(dbeBuild("DBFNTX", "DBFDBE", "NTXDBE"));
    EXPECT_FALSE(dbeSetDefault("FOXCDX"));
    EXPECT_TRUE(dbeSetDefault("DBFNTX"));
    EXPECT_EQ(dbeSetDefault(), "DBFNTX");
    EXPECT_TRUE(dbeInfo(41).isNil());
    dbeInfo(41, 0);
    EXPECT_EQ(dbeInfo(41), rt::Value(0));

    ASSERT_TRUE(useArea(path("t"), "a", {.newArea = true, .exclusive = false}));
    EXPECT_EQ(currentArea()->engine().orderComponent, "NTXDBE");
    ASSERT_TRUE(useArea(path("t"), "b", {.newArea = true, .exclusive = false, .engine = "DBFDBE"}));
    EXPECT_EQ(currentArea()->engine().orderComponent, "");
    EXPECT_EQ(currentArea()->engine().name, "DBFDBE");
    EXPECT_EQ(kindOf([&] { useArea(path("t"), "c", {.newArea = true, .engine = "FOXDBE"}); }), rt::ErrorKind::Engine);

    // A name the runtime forgot cannot be loaded (the start-up test's failing engines).
    forgetEngine("CDXDBE");
    EXPECT_TRUE(dbeLoad("FOXDBE"));
    EXPECT_FALSE(dbeLoad("CDXDBE"));
    EXPECT_FALSE(dbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
    resetEngines();
    EXPECT_TRUE(dbeLoad("CDXDBE"));
}

TEST_F(DbTest, DefaultFolderAndCaseBlindNames) {
    makeSample("VerKauf", 2);
    rt::file::setDefaultFolder(dir.string());
    ASSERT_TRUE(useArea("verkauf"));
    EXPECT_EQ(lastRec(), 2u);
    EXPECT_EQ(alias(), "VERKAUF");
    closeAll();
    rt::file::setDefaultFolder("");
}

// ---- damaged files ------------------------------------------------------------------------

TEST_F(DbTest, HeaderCountThatDisagreesWithTheFile) {
    makeSample("t", 3);
    std::string good = dbtest::readFile(dir / "t.dbf");
    const int header = 32 * 5 + 1, rec = 1 + 10 + 8 + 1 + 8;
    ASSERT_EQ(good.size(), size_t(header + 3 * rec + 1));
    auto withCount = [&](std::string data, unsigned char count) {
        data[4] = static_cast<char>(count);
        return data;
    };
    struct Case {
        std::string data;
        std::uint32_t records;
    };
    std::vector<Case> cases{
        {withCount(good, 1), 3},                               // whole records past the count
        {withCount(good.substr(0, header + 2 * rec + 7), 3), 2}, // cut inside the last record
        {withCount(good.substr(0, header + 3 * rec), 9), 3},   // no end mark, count too high
    };
    for (const Case &c : cases) {
        dbtest::writeFile(dir / "t.dbf", c.data);
        std::filesystem::remove(dir / "error.log");
        ASSERT_TRUE(useArea(path("t")));
        EXPECT_EQ(lastRec(), c.records);
        // A file shorter than its header says was cut: noted in the error log, with the count
        // the header promised.
        const std::string log = dbtest::readFile(dir / "error.log");
        if (static_cast<unsigned char>(c.data[4]) > c.records) {
            EXPECT_NE(log.find(path("t.dbf")), std::string::npos) << log;
            EXPECT_NE(log.find(std::to_string(static_cast<unsigned char>(c.data[4])) + " records promised"),
                      std::string::npos)
                << log;
        } else {
            EXPECT_EQ(log, "");
        }
        goBottom();
        EXPECT_EQ(fieldGet("name"), rt::Value("R" + std::to_string(c.records) + std::string(8, ' ')));
        // Appending goes on after the last whole record.
        appendBlank();
        fieldPut("name", "new");
        closeArea();
        ASSERT_TRUE(useArea(path("t")));
        EXPECT_EQ(lastRec(), c.records + 1);
        goBottom();
        EXPECT_EQ(fieldGet("name"), rt::Value("new       "));
        closeArea();
    }
}

TEST_F(DbTest, FilesThatAreNoTablesGiveClearErrors) {
    makeSample("t", 2, true);
    std::string good = dbtest::readFile(dir / "t.dbf");
    struct Case {
        const char *what;
        std::string data;
    };
    std::string lyingFields = good;
    lyingFields[32 + 16] = 99; // field width disagrees with the record length
    std::string noTerminator = good.substr(0, 32) + std::string(200, 'A');
    noTerminator[8] = static_cast<char>(200 + 32);
    noTerminator[9] = 0;
    for (const Case &c : {Case{"empty", ""}, Case{"text", "This is a text file, not a table.\n"},
                          Case{"cut in header", good.substr(0, 100)}, Case{"short", good.substr(0, 20)},
                          Case{"bad field", lyingFields}, Case{"no terminator", noTerminator}}) {
        dbtest::writeFile(dir / "t.dbf", c.data);
        try {
            useArea(path("t"));
            ADD_FAILURE() << c.what << ": opened";
        } catch (const rt::RuntimeError &e) {
            EXPECT_EQ(e.kind, rt::ErrorKind::Corrupt) << c.what;
            EXPECT_NE(std::string(e.what()).find("t.dbf"), std::string::npos) << c.what << ": " << e.what();
        }
        EXPECT_FALSE(used()) << c.what;
    }
    dbtest::writeFile(dir / "t.dbf", good);
    std::filesystem::remove(dir / "t.fpt");
    EXPECT_EQ(kindOf([&] { useArea(path("t")); }), rt::ErrorKind::Corrupt);
    EXPECT_EQ(kindOf([&] { useArea(path("missing")); }), rt::ErrorKind::Open);
}

// A header length that does not fit the field descriptors would shift every field: an error
// naming the file. Zeros after the descriptors' end mark, as some writers leave, are fine.
TEST_F(DbTest, HeaderLengthThatDoesNotFitTheFieldsIsAnError) {
    makeSample("t", 3);
    const std::string good = dbtest::readFile(dir / "t.dbf");
    const int header = 32 * 5 + 1;
    auto withLength = [](std::string data, int length) {
        data[8] = static_cast<char>(length & 0xff);
        data[9] = static_cast<char>(length >> 8);
        return data;
    };
    for (int delta : {1, 2, 32, -1, -32}) {
        dbtest::writeFile(dir / "t.dbf", withLength(good, header + delta));
        try {
            useArea(path("t"));
            ADD_FAILURE() << delta << ": opened";
        } catch (const rt::RuntimeError &e) {
            EXPECT_EQ(e.kind, rt::ErrorKind::Corrupt) << delta;
            EXPECT_NE(std::string(e.what()).find(path("t.dbf")), std::string::npos) << e.what();
        }
        closeAll();
    }
    dbtest::writeFile(dir / "t.dbf", withLength(good.substr(0, header) + std::string(2, '\0') + good.substr(header),
                                                header + 2));
    ASSERT_TRUE(useArea(path("t")));
    goBottom();
    EXPECT_EQ(fieldGet("name"), rt::Value("R3        "));
    EXPECT_EQ(fieldGet("n"), rt::Value(4.5));
}

// A memo pointer into the memo file's header is an error naming the memo file; a new memo for
// that field goes elsewhere and leaves the header alone.
TEST_F(DbTest, MemoPointerIntoTheHeaderIsAnError) {
    makeSample("t", 2, true);
    const std::string dbf = dbtest::readFile(dir / "t.dbf");
    const std::size_t note = 32 * 6 + 1 + 1 + 10 + 8 + 1 + 8; // record 1's memo field
    ASSERT_EQ(dbf.substr(note, 10).find_first_not_of(' '), 9u); // a block number, right-aligned
    const std::string fpt = dbtest::readFile(dir / "t.fpt");
    for (int header = 1; header < 512 / 64; ++header) { // the header's 64-byte blocks
        const std::string block = rt::text::padL(std::to_string(header), 10);
        std::string damaged = dbf;
        damaged.replace(note, 10, block);
        dbtest::writeFile(dir / "t.dbf", damaged);
        ASSERT_TRUE(useArea(path("t")));
        try {
            fieldGet("note");
            ADD_FAILURE() << block << ": read as memo text";
        } catch (const rt::RuntimeError &e) {
            EXPECT_EQ(e.kind, rt::ErrorKind::Corrupt) << block;
            EXPECT_NE(std::string(e.what()).find(path("t.fpt")), std::string::npos) << e.what();
        }
        fieldPut("note", "new text");
        EXPECT_EQ(fieldGet("note"), rt::Value("new text"));
        skip();
        EXPECT_EQ(fieldGet("note"), rt::Value("memo 2"));
        closeArea();
        EXPECT_EQ(dbtest::readFile(dir / "t.fpt").substr(8, 504), fpt.substr(8, 504)) << block;
    }
}

// The memo file's own pointers are not trusted either: a next free block past the end of the
// file (one damaged high byte would grow it by gigabytes) or in its header is an error naming
// the file, and nothing is written; a record's pointer past the next free block (at the end of a
// file grown beyond it) is an error to read and is never written through, so that no other
// record's memo is overwritten.
TEST_F(DbTest, MemoPointersPastTheEndOrTheNextFreeBlockAreCaught) {
    makeSample("t", 3, true);
    const std::string dbf = dbtest::readFile(dir / "t.dbf"), fpt = dbtest::readFile(dir / "t.fpt");
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    auto expectCorrupt = [&](const std::function<void()> &f, const std::string &tag) {
        try {
            f();
            ADD_FAILURE() << tag << ": no error";
        } catch (const rt::RuntimeError &e) {
            EXPECT_EQ(e.kind, rt::ErrorKind::Corrupt) << tag;
            EXPECT_NE(std::string(e.what()).find(path("t.fpt")), std::string::npos) << tag << ": " << e.what();
        }
    };
    for (std::uint32_t next : {0x80000000u, 3u, 0u}) {
        const std::string tag = "next free " + std::to_string(next);
        std::string damaged = fpt;
        damaged.replace(0, 4, be32(next));
        dbtest::writeFile(dir / "t.fpt", damaged);
        ASSERT_TRUE(useArea(path("t")));
        goTo(2);
        expectCorrupt([] { fieldPut("note", "a new note that needs more blocks " + std::string(100, 'n')); }, tag);
        closeArea();
        ASSERT_EQ(std::filesystem::file_size(dir / "t.fpt"), damaged.size()) << tag; // nothing grown
        EXPECT_EQ(dbtest::readFile(dir / "t.fpt"), damaged) << tag;                    // nothing written
    }

    // The file grown past its next free block (as by such a damage, or another program), and
    // record 1's pointer at its end.
    const std::uint32_t nextFree = static_cast<unsigned char>(fpt[2]) << 8 | static_cast<unsigned char>(fpt[3]);
    std::string grown = fpt + std::string(64 * 8, '\0');
    const std::uint32_t last = static_cast<std::uint32_t>(grown.size() / 64) - 1;
    grown.replace(std::size_t(last) * 64, 8, be32(1) + be32(40)); // a block head that claims 40 bytes
    dbtest::writeFile(dir / "t.fpt", grown);
    const std::size_t note = 32 * 6 + 1 + 1 + 10 + 8 + 1 + 8; // record 1's memo field
    std::string pointing = dbf;
    pointing.replace(note, 10, rt::text::padL(std::to_string(last), 10));
    dbtest::writeFile(dir / "t.dbf", pointing);
    ASSERT_GT(last, nextFree);
    ASSERT_TRUE(useArea(path("t")));
    expectCorrupt([] { fieldGet("note"); }, "read past the next free block");
    fieldPut("note", "short"); // into new blocks
    EXPECT_EQ(fieldGet("note"), rt::Value("short"));
    for (std::uint32_t r = 2; r <= 3; ++r) {
        goTo(r);
        EXPECT_EQ(fieldGet("note"), rt::Value("memo " + std::to_string(r)));
    }
    goTo(1);
    fieldPut("note", "again, a little longer"); // and a second note after it
    goTo(2);
    fieldPut("note", "record 2 anew, in blocks of its own");
    goTo(1);
    EXPECT_EQ(fieldGet("note"), rt::Value("again, a little longer"));
    closeArea();
    EXPECT_EQ(dbtest::readFile(dir / "t.fpt").substr(std::size_t(last) * 64, 64), grown.substr(std::size_t(last) * 64, 64));
}

// Work files of a pack, zap or index rebuild that was cut short go at the next exclusive open
// (of the table, and of the index with it); a shared open leaves them, as their writer may
// still be at work.
TEST_F(DbTest, LeftoverWorkFilesGoAtTheNextExclusiveOpen) {
    makeSample("t", 5, true);
    ASSERT_TRUE(useArea(path("t")));
    ordCreate(path("t_name"), "", "name");
    closeArea();
    const char *leftovers[] = {"t.dbf.tmp", "t.fpt.tmp", "t_name.ntx.tmp"};
    for (const char *f : leftovers)
        dbtest::writeFile(dir / f, "half written");
    ASSERT_TRUE(useArea(path("t"), "", {.exclusive = false, .indexes = {path("t_name")}}));
    closeArea();
    for (const char *f : leftovers)
        EXPECT_TRUE(std::filesystem::exists(dir / f)) << f;
    ASSERT_TRUE(useArea(path("t"), "", {.indexes = {path("t_name")}}));
    EXPECT_EQ(lastRec(), 5u);
    closeArea();
    for (const char *f : leftovers)
        EXPECT_FALSE(std::filesystem::exists(dir / f)) << f;
}

// Tables damaged at random where a crash or a cut copy damages them (the header's length and
// count, the file's end): an error naming the file, or the whole records read right with a
// note in the error log when records are missing; never shifted or invented values.
TEST_F(DbTest, RandomlyDamagedTablesAreNamedOrReadWhole) {
    makeSample("t", 40);
    const std::string good = dbtest::readFile(dir / "t.dbf");
    const int header = 32 * 5 + 1, rec = 28;
    std::mt19937 rng(99);
    int named = 0, noted = 0, whole = 0;
    for (int round = 0; round < 120; ++round) {
        std::string data = good;
        switch (round % 3) {
        case 0: { // header length
            int length = round % 2 ? header + std::uniform_int_distribution<int>(-40, 40)(rng)
                                   : std::uniform_int_distribution<int>(0, 65535)(rng);
            data[8] = static_cast<char>(length & 0xff);
            data[9] = static_cast<char>((length >> 8) & 0xff);
            break;
        }
        case 1: // the file cut anywhere
            data.resize(std::uniform_int_distribution<std::size_t>(0, good.size())(rng));
            break;
        default: // the count, and the file cut behind it
            data[4] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
            data.resize(std::uniform_int_distribution<std::size_t>(header, good.size())(rng));
        }
        dbtest::writeFile(dir / "t.dbf", data);
        std::filesystem::remove(dir / "error.log");
        try {
            ASSERT_TRUE(useArea(path("t")));
            const std::uint32_t n = lastRec();
            for (goTop(); !eof(); skip()) {
                const std::uint32_t i = recNo();
                ASSERT_EQ(fieldGet("name"), rt::Value(rt::text::padR("R" + std::to_string(i), 10))) << round;
                ASSERT_EQ(fieldGet("n"), rt::Value(i * 1.5)) << round;
                ASSERT_EQ(fieldGet("day"), rt::Value(rt::Date::fromYmd(2024, 1, 1) + static_cast<int>(i - 1))) << round;
            }
            closeAll();
            const bool logged = dbtest::readFile(dir / "error.log").find(path("t.dbf")) != std::string::npos;
            const std::uint32_t promised = static_cast<unsigned char>(data[4]);
            EXPECT_EQ(logged, promised > n) << round;
            EXPECT_EQ(n, std::min<std::size_t>(40, (data.size() - header) / rec)) << round;
            (logged ? noted : whole)++;
        } catch (const rt::RuntimeError &e) {
            closeAll();
            EXPECT_EQ(e.kind, rt::ErrorKind::Corrupt) << e.what();
            EXPECT_NE(std::string(e.what()).find(path("t.dbf")), std::string::npos) << e.what();
            ++named;
        }
    }
    std::cout << "damaged tables: " << named << " named in an error, " << noted << " read with a note, " << whole
              << " read whole\n";
}

TEST_F(DbTest, CreateRefusesBadLayoutsAndExistingFiles) {
    EXPECT_TRUE(createTable(path("a"), {{"x", 'C', 1}}));
    EXPECT_FALSE(createTable(path("a"), {{"y", 'C', 1}}));
    for (const std::vector<FieldDef> &bad :
         {std::vector<FieldDef>{}, {{"toolongname", 'C', 1}}, {{"x", 'C', 0}}, {{"x", 'C', 255}},
          {{"x", 'N', 5, 4}}, {{"x", 'Q', 1}}, {{"x", 'C', 1}, {"X", 'N', 2}}, {{"1x", 'C', 1}}})
        EXPECT_EQ(kindOf([&] { createTable(path("b"), bad); }), rt::ErrorKind::Argument);
    EXPECT_FALSE(std::filesystem::exists(dir / "b.dbf"));
}

TEST_F(DbTest, ExitRoutineCommitsAndClosesEveryTable) {
    makeSample("t", 1);
    ASSERT_TRUE(useArea(path("t"), "", {.newArea = true}));
    appendBlank();
    fieldPut("name", "at exit");
    rt::runExitRoutines();
    EXPECT_FALSE(used());
    ASSERT_TRUE(useArea(path("t")));
    goBottom();
    EXPECT_EQ(fieldGet("name"), rt::Value("at exit   "));
    rt::runExitRoutines(); // an open after the routine ran registers it again
    EXPECT_FALSE(used());
}

// A batch whose writes go to the disk early, in an exclusive and a shared open, across a pack:
// the table holds the same bytes as one written without.
TEST_F(DbTest, WritesThatGoToTheDiskEarlyLeaveTheSameTable) {
    auto fill = [&](const std::string &name, bool early, bool exclusive) {
        ASSERT_TRUE(createTable(path(name), {{"text", 'C', 250}, {"n", 'N', 10, 2}}));
        ASSERT_TRUE(useArea(path(name), "", {.newArea = true, .exclusive = exclusive}));
        if (early)
            writeBackEarly();
        for (int i = 1; i <= 33000; ++i) { // more than the 8 MB that go at a time
            ASSERT_TRUE(appendBlank());
            fieldPut("text", "line " + std::to_string(i));
            fieldPut("n", i * 0.25);
        }
        for (std::uint32_t r = 7; r <= 33000; r += 97) {
            goTo(r);
            ASSERT_TRUE(rlock());
            fieldPut("n", -1.0);
            if (r % 3 == 0)
                deleteRecord();
        }
        if (exclusive)
            pack();
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(appendBlank());
            fieldPut("text", "after");
        }
        commit();
        closeArea();
    };
    for (bool exclusive : {true, false}) {
        fill("plain", false, exclusive);
        fill("early", true, exclusive);
        std::string a = dbtest::readFile(path("plain.dbf")), b = dbtest::readFile(path("early.dbf"));
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(a.substr(4) == b.substr(4)); // after the date of the last change
        std::filesystem::remove(path("plain.dbf"));
        std::filesystem::remove(path("early.dbf"));
    }
}

// Such writes that have not made up a step yet go on their way when the table is closed (a
// flush), so that a later sync finds little to write: no more than the header's page and that
// of the end mark wait in memory then, in an exclusive open (records buffered) and a shared one.
TEST_F(DbTest, WritesThatGoToTheDiskEarlyAreOnTheirWayOnceTheTableIsClosed) {
    if (!kwtest::writeBackShows(dir))
        GTEST_SKIP() << "the file system of " << dir << " does not show pages waiting to be written";
    for (bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        const std::string name = exclusive ? "excl" : "shared";
        ASSERT_TRUE(createTable(path(name), {{"text", 'C', 250}, {"n", 'N', 10, 2}}));
        ASSERT_TRUE(useArea(path(name), "", {.newArea = true, .exclusive = exclusive}));
        writeBackEarly();
        for (int i = 1; i <= 2000; ++i) { // 0.5 MB, far from a step
            ASSERT_TRUE(appendBlank());
            fieldPut("text", "line " + std::to_string(i));
        }
        closeArea();
        const std::optional<std::uint64_t> dirty = kwtest::dirtyPages(path(name + ".dbf"));
        ASSERT_TRUE(dirty);
        EXPECT_LE(*dirty, 2u);
    }
}
