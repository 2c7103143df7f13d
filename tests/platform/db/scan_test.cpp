// Reading whole tables in blocks: what a pass sees against what record-by-record reads give,
// and record numbers in key order taken from the index alone.
#include "dbtest.h"

#include "platform/db/index/ntx.h"
#include "platform/io/io.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>

using namespace rt::db;
using dbtest::DbTest;

namespace {

struct Gesehen {
    std::uint32_t recno;
    std::string name;
    double n;
    bool deleted;
    bool operator==(const Gesehen &) const = default;
};

// Every record as goTo and fieldGet read it.
std::vector<Gesehen> einzeln() {
    std::vector<Gesehen> v;
    for (std::uint32_t r = 1; r <= lastRec(); ++r) {
        goTo(r);
        v.push_back({r, fieldGet("name").text(), fieldGet("n").number(), deleted()});
    }
    return v;
}

std::vector<Gesehen> durchgang(std::size_t blockBytes) {
    std::vector<Gesehen> v;
    RecordScan scan(*currentArea(), blockBytes);
    while (scan.next())
        v.push_back({scan.recno(), std::string(scan.text(1)), scan.number(2), scan.deleted()});
    return v;
}

} // namespace

TEST_F(DbTest, APassSeesWhatRecordByRecordReadsSeeChangesNotYetWrittenIncluded) {
    makeSample("t", 40);
    for (bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        ASSERT_TRUE(useArea(path("t"), "", {.exclusive = exclusive}));
        // Changes still in the engine's buffers: appended records, an edited and a deleted one,
        // and the current record's buffer.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(appendBlank());
            fieldPut("name", "neu" + std::to_string(i));
            fieldPut("n", 0.5 * i);
        }
        goTo(7);
        ASSERT_TRUE(rlock());
        deleteRecord();
        goTo(12);
        ASSERT_TRUE(rlock());
        fieldPut("n", -3.25);
        const std::uint32_t stand = recNo();
        const int len = currentArea()->table().recordLength();

        // Blocks of one record, of seven records and larger than the table.
        for (std::size_t block : {std::size_t(1), std::size_t(len) * 7, RecordScan::kBlockBytes}) {
            const std::vector<Gesehen> v = durchgang(block);
            EXPECT_EQ(recNo(), stand);
            ASSERT_EQ(v.size(), exclusive ? 43u : 46u) << block;
            EXPECT_EQ(v, einzeln()) << block;
            goTo(stand);
        }
        EXPECT_TRUE(durchgang(1 << 20)[6].deleted);
        EXPECT_EQ(durchgang(1 << 20)[11].n, -3.25);
        closeArea();
    }
}

// The blocks after the first are read ahead on threads of the scan's own: a file cut short by
// another program under a pass ends it with a read error naming the table, after records as they
// were, in their order (none left out where a later block was read before the cut and an
// earlier one after it), and no more of them than were read before the cut. The cut falls
// inside the third block, at a page's end: a read that meets a cut inside a page may find that
// page's tail zeroed already, whoever reads.
TEST_F(DbTest, APassOverAFileCutShortMeanwhileStopsWithAReadError) {
    constexpr std::uint32_t kBlock = 50, kCut = 4096;
    for (unsigned ahead : {1u, 3u}) {
        SCOPED_TRACE(ahead);
        const std::string name = "t" + std::to_string(ahead);
        makeSample(name, 300);
        ASSERT_TRUE(useArea(path(name), "", {.exclusive = true}));
        const std::uint32_t len = currentArea()->table().recordLength();
        const std::uint32_t header = currentArea()->table().headerLength();
        ASSERT_LT(header + 2 * kBlock * len, kCut);
        ASSERT_GT(header + 3 * kBlock * len, kCut);
        const std::uint32_t whole = (kCut - header) / len; // the records before the cut
        std::vector<std::string> gesehen;
        { // the scan, and its readers, end before the table is closed
            RecordScan scan(*currentArea(), std::size_t(len) * kBlock, ahead);
            ASSERT_TRUE(scan.next());
            gesehen.emplace_back(scan.text(1));
            ASSERT_EQ(::truncate(path(name + ".dbf").c_str(), kCut), 0);
            try {
                while (scan.next())
                    gesehen.emplace_back(scan.text(1));
                ADD_FAILURE() << "the pass went through " << gesehen.size() << " records";
            } catch (const rt::RuntimeError &e) {
                EXPECT_EQ(e.kind, rt::ErrorKind::Read);
                EXPECT_NE(e.file.find(name + ".dbf"), std::string::npos) << e.file;
            }
        }
        EXPECT_GE(gesehen.size(), whole);
        // The first block and those read ahead before the cut.
        EXPECT_LE(gesehen.size(), std::max(whole, kBlock * (1 + ahead)));
        for (std::size_t i = 0; i < gesehen.size(); ++i)
            EXPECT_EQ(gesehen[i], rt::text::padR("R" + std::to_string(i + 1), 10)) << i;
        closeArea();
    }
}

// The same when the file was cut before the pass began, after the exclusive open counted its
// records: the blocks read ahead come short every time, and the pass stops at the cut.
TEST_F(DbTest, APassOverAFileCutShortBeforeItStopsAtTheCut) {
    for (unsigned ahead : {1u, 3u}) {
        SCOPED_TRACE(ahead);
        const std::string name = "t" + std::to_string(ahead);
        makeSample(name, 40);
        ASSERT_TRUE(useArea(path(name), "", {.exclusive = true}));
        const int len = currentArea()->table().recordLength();
        ASSERT_EQ(::truncate(path(name + ".dbf").c_str(), currentArea()->table().headerLength() + 10 * len), 0);
        std::vector<std::string> gesehen;
        { // the scan, and its readers, end before the table is closed
            RecordScan scan(*currentArea(), std::size_t(len) * 7, ahead);
            EXPECT_THROW(
                {
                    while (scan.next())
                        gesehen.emplace_back(scan.text(1));
                },
                rt::RuntimeError);
        }
        ASSERT_EQ(gesehen.size(), 10u);
        for (std::size_t i = 0; i < gesehen.size(); ++i)
            EXPECT_EQ(gesehen[i], rt::text::padR("R" + std::to_string(i + 1), 10)) << i;
        closeArea();
    }
}

// A block read ahead that fails ends the pass with the system's error, as a read of the pass's
// own thread ends it (Read, its errno, naming the table), after the blocks before it.
TEST_F(DbTest, AReadErrorAheadReachesThePassAsItself) {
    makeSample("t", 40);
    ASSERT_TRUE(useArea(path("t"), "", {.exclusive = true}));
    const int len = currentArea()->table().recordLength();
    for (unsigned ahead : {1u, 3u}) {
        SCOPED_TRACE(ahead);
        std::uint32_t gesehen = 0;
        rt::io::FaultScope fehler({.fault = rt::io::Fault::Fail, .at = 2, .error = EIO, .onward = true});
        RecordScan scan(*currentArea(), std::size_t(len) * 7, ahead);
        try {
            while (scan.next())
                ++gesehen;
            ADD_FAILURE() << "no error";
        } catch (const rt::RuntimeError &e) {
            EXPECT_EQ(e.kind, rt::ErrorKind::Read);
            EXPECT_EQ(e.osCode, EIO);
            EXPECT_NE(e.file.find("t.dbf"), std::string::npos) << e.file;
        }
        EXPECT_EQ(gesehen, 7u); // the first block, the pass's own read
    }
    closeArea();
}

TEST_F(DbTest, APassOverAnEmptyTableAndAfterARetriedReadStartsAgain) {
    makeSample("t", 0);
    ASSERT_TRUE(useArea(path("t")));
    int seen = 0;
    scanRecords([&](const RecordScan &) { ++seen; });
    EXPECT_EQ(seen, 0);
    closeArea();

    // No table in use: the error goes to the handler, as every table operation's does.
    int errors = 0;
    rt::setErrorHandler([&](const rt::RuntimeError &e) {
        EXPECT_EQ(e.kind, rt::ErrorKind::NoTable);
        ++errors;
        return rt::ErrorAction::Default;
    });
    scanRecords([&](const RecordScan &) { ++seen; });
    EXPECT_TRUE(orderedRecords().empty());
    EXPECT_EQ(errors, 2);
}

TEST_F(DbTest, RecordsInKeyOrderComeFromTheIndexAsTheWalkGoesDeletedOnesIncluded) {
    makeSample("t", 30);
    ASSERT_TRUE(useArea(path("t")));
    // Equal keys among the records, so that the record numbers decide between them.
    for (std::uint32_t r = 1; r <= 30; ++r) {
        goTo(r);
        fieldPut("name", std::string(1, static_cast<char>('A' + (r * 7) % 5)));
        if (r % 4 == 0)
            deleteRecord();
    }
    EXPECT_EQ(orderedRecords(), [] {
        std::vector<std::uint32_t> v(30);
        for (std::uint32_t r = 1; r <= 30; ++r)
            v[r - 1] = r;
        return v;
    }());

    for (bool descending : {false, true}) {
        ordCreate(path("t_name.ntx"), {}, "name", descending);
        std::vector<std::uint32_t> walk;
        for (goTop(); !eof(); skip())
            walk.push_back(recNo());
        EXPECT_EQ(orderedRecords(), walk);
    }
    setDeleted(true);
    EXPECT_EQ(orderedRecords().size(), 30u);
    setDeleted(false);
    closeArea();
}

TEST_F(DbTest, AnIndexBuildHandsEveryRecordOfItsPassToTheCaller) {
    makeSample("t", 25);
    ASSERT_TRUE(useArea(path("t")));
    goTo(3);
    deleteRecord();
    std::vector<Gesehen> v;
    ordCreate(path("t_n.ntx"), {}, "n", true, [&](const RecordScan &r) {
        v.push_back({r.recno(), std::string(r.text(1)), r.number(2), r.deleted()});
    });
    EXPECT_EQ(ordCount(), 1);
    ordSetFocus(0);
    EXPECT_EQ(v, einzeln());
}

// Each record's key as the file holds it, for expressions of one field, of joined fields and
// of functions whose results are shorter than the key.
TEST_F(DbTest, AnIndexBuildHandsOnEachRecordsKeyAsTheFileHoldsIt) {
    makeSample("t", 40);
    ASSERT_TRUE(useArea(path("t")));
    goTo(5);
    fieldPut("name", "");
    for (const char *expression : {"name", "name+name", "n", "trim(name)", "day"}) {
        SCOPED_TRACE(expression);
        std::vector<std::pair<std::uint32_t, std::string>> handed;
        ordCreate(path("t_k.ntx"), {}, expression, false, [&](const RecordScan &r, std::string_view key) {
            handed.emplace_back(r.recno(), std::string(key));
        });
        ASSERT_EQ(handed.size(), 40u);
        std::unique_ptr<NtxIndex> ix = NtxIndex::open(path("t_k.ntx"), true);
        std::vector<std::pair<std::uint32_t, std::string>> held;
        NtxCursor c(*ix);
        for (bool on = c.first(); on; on = c.next())
            held.emplace_back(c.recno(), c.key());
        std::sort(held.begin(), held.end());
        EXPECT_EQ(handed, held);
        ordListClear();
    }
    closeArea();
}
