// Pack and zap, the hooks that open orders get, and a pack killed at random moments.
#include "dbtest.h"
#include "support/child/fork_run.h"

#include <csignal>
#include <iostream>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rt::db;
using dbtest::DbTest;

namespace {

// Pads "R<i>" with spaces to ten characters, the width of the name field, so it compares equal to
// a stored value; for example, name(7) is "R7" followed by eight spaces. The counts used here give
// at most seven characters.
std::string name(int i) {
    std::string s = "R" + std::to_string(i);
    return s + std::string(10 - s.size(), ' ');
}

// An order over the records in descending record number, which logs the hooks it gets.
class ReverseOrder : public Order {
public:
    // The area and the log are held by reference, so both must outlive the order once it is added
    // to the area.
    explicit ReverseOrder(WorkArea &area, std::vector<std::string> &log) : area_(area), log_(log) {}
    std::string name() const override { return "reverse"; }
    std::string keyExpression() const override { return "-recno()"; }
    std::uint32_t firstRecord() override { return area_.lastRec(); }
    // A return of 0 means there is no record, so an empty table yields 0 here.
    std::uint32_t lastRecord() override { return area_.lastRec() ? 1 : 0; }
    // Walks down towards record 1; from record 1 it returns 0, which ends the walk.
    std::uint32_t nextRecord(std::uint32_t r) override { return r > 1 ? r - 1 : 0; }
    std::uint32_t prevRecord(std::uint32_t r) override { return r < area_.lastRec() ? r + 1 : 0; }
    // Record lastRec maps to 0.0 and record 1 to 1.0; with four records, record 1 gives (4-1)/3 =
    // 1.0.
    double position(std::uint32_t r) override { return double(area_.lastRec() - r) / (area_.lastRec() - 1); }
    // Rounds to the nearest record; with four records, f = 1.0 gives 4 - uint(3 + 0.5) = 1.
    std::uint32_t recordAt(double f) override { return area_.lastRec() - std::uint32_t(f * (area_.lastRec() - 1) + 0.5); }
    void appended(std::uint32_t r) override { log_.push_back("appended " + std::to_string(r)); }
    void updating(std::uint32_t r) override {
        // Reads the name before the change is applied, while updated below reads it after; the
        // hook test compares both against the log.
        log_.push_back("updating " + std::to_string(r) + " " + area_.fieldGet("name").text());
    }
    void updated(std::uint32_t r) override {
        log_.push_back("updated " + std::to_string(r) + " " + area_.fieldGet("name").text());
    }
    void rebuild() override { log_.push_back("rebuild"); }

private:
    WorkArea &area_;
    std::vector<std::string> &log_;
};

} // namespace

TEST_F(DbTest, PackRemovesMarkedRecordsAndKeepsTheRest) {
    makeSample("t", 10, true);
    ASSERT_TRUE(useArea(path("t")));
    // Four of ten records are marked, so six should survive and be renumbered 1 to 6.
    for (std::uint32_t r : {2u, 5u, 9u, 10u}) {
        goTo(r);
        deleteRecord();
    }
    pack();
    EXPECT_EQ(lastRec(), 6u);
    EXPECT_EQ(recNo(), 1u);
    std::vector<int> kept{1, 3, 4, 6, 7, 8};
    for (int i : kept) {
        EXPECT_EQ(fieldGet("name"), rt::Value(name(i)));
        EXPECT_EQ(fieldGet("note"), rt::Value("memo " + std::to_string(i)));
        EXPECT_FALSE(deleted());
        skip();
    }
    EXPECT_TRUE(eof());
    appendBlank();
    fieldPut("note", "after pack");
    closeArea();
    EXPECT_FALSE(std::filesystem::exists(dir / "t.dbf.tmp"));
    // The dbfread library, run through Python, gives an independent reading of the packed file:
    // seven records, no deleted ones, and the note appended after the pack.
    std::string out = dbtest::python(dir, "import dbfread\nt = dbfread.DBF('" + path("t.dbf") +
                                              "')\nprint(len(t), len(t.deleted), [r['NOTE'] for r in t][-1])\n");
    EXPECT_EQ(out, "7 0 after pack\n");
}

TEST_F(DbTest, ZapEmptiesTableAndMemoFile) {
    makeSample("t", 50, true);
    ASSERT_TRUE(useArea(path("t")));
    goTo(7);
    // A 5000-byte memo takes several blocks and grows the memo file, so the size check after the
    // zap can show it shrank.
    fieldPut("note", std::string(5000, 'm'));
    commit();
    auto memoBefore = std::filesystem::file_size(dir / "t.fpt");
    zap();
    EXPECT_EQ(lastRec(), 0u);
    EXPECT_TRUE(eof() && bof());
    EXPECT_LT(std::filesystem::file_size(dir / "t.fpt"), memoBefore);
    appendBlank();
    fieldPut("note", "fresh");
    closeArea();
    // Reopening shows that the record appended after the zap reached the files.
    ASSERT_TRUE(useArea(path("t")));
    EXPECT_EQ(lastRec(), 1u);
    EXPECT_EQ(fieldGet("note"), rt::Value("fresh"));
}

TEST_F(DbTest, PackAndZapNeedAnExclusiveOpen) {
    makeSample("t", 3);
    ASSERT_TRUE(useArea(path("t"), "", {.exclusive = false}));
    // The unary + turns each captureless lambda into a plain function pointer, so both share one
    // type in the initializer list.
    for (auto op : {+[] { pack(); }, +[] { zap(); }}) {
        try {
            op();
            ADD_FAILURE() << "shared pack or zap went through";
        } catch (const rt::RuntimeError &e) {
            EXPECT_EQ(e.kind, rt::ErrorKind::Lock);
        }
    }
    EXPECT_EQ(lastRec(), 3u);
}

TEST_F(DbTest, OpenOrdersGetEveryChangeAndControlNavigation) {
    makeSample("t", 4);
    ASSERT_TRUE(useArea(path("t")));
    WorkArea &area = *currentArea();
    std::vector<std::string> log;
    area.addOrder(std::make_unique<ReverseOrder>(area, log));
    EXPECT_EQ(area.orderCount(), 1u);
    area.setControllingOrder(1);
    // Record 3, deleted next, is now hidden from the order's walk.
    setDeleted(true);
    goTo(3);
    deleteRecord();
    std::vector<std::uint32_t> seen;
    for (goTop(); !eof(); skip())
        seen.push_back(recNo());
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{4, 2, 1}));
    goBottom();
    EXPECT_EQ(recNo(), 1u);
    skip(-1);
    EXPECT_EQ(recNo(), 2u);
    // From record 2, prevRecord gives 3, which is hidden, then 4, then 0, so only one step counts.
    EXPECT_EQ(dbSkipper(-5), -1); // record 3 is hidden
    EXPECT_EQ(recNo(), 4u);
    dbGoPosition(100);
    EXPECT_EQ(recNo(), 1u);
    // position(1) = (4-1)/3 = 1.0, reported as 100.
    EXPECT_EQ(dbPosition(), 100.0);

    fieldPut("name", "new");
    appendBlank();
    pack();
    // The sequence is the field change on record 1, the append of record 5, then a rebuild from
    // the pack; the delete of record 3 leaves no entry.
    EXPECT_EQ(log, (std::vector<std::string>{"updating 1 " + name(1), "updated 1 new       ", "appended 5", "rebuild"}));
    // Order 0 returns navigation to record-number order.
    area.setControllingOrder(0);
    goTop();
    EXPECT_EQ(recNo(), 1u);
    EXPECT_EQ(fieldGet("name"), rt::Value("new       "));
}

// A pack killed at random moments leaves either the old or the new table, whole: killed while
// it writes the new table, the old one; killed after the new one took its place, the new one.
// The moments are taken in each of the two phases of a measured pack.
TEST_F(DbTest, PackKilledAnywhereLeavesOldOrNewTable) {
    const int count = 200000;
    ASSERT_TRUE(createTable(path("big"), {{"name", 'C', 10}, {"n", 'N', 8}, {"filler", 'C', 60}}));
    ASSERT_TRUE(useArea(path("big")));
    // Every even record is deleted, so a finished pack leaves 100000 of the 200000 records.
    for (int i = 1; i <= count; ++i) {
        appendBlank();
        fieldPut(1, name(i));
        fieldPut(2, i);
        if (i % 2 == 0)
            deleteRecord();
    }
    closeArea();
    // The pristine copy restores the unpacked table before each round.
    std::filesystem::copy_file(dir / "big.dbf", dir / "pristine.dbf");

    const auto packen = [&] {
        useArea(path("big"));
        pack();
        closeAll();
    };
    // The new table takes the old one's name: another file under it.
    struct stat before {};
    ASSERT_EQ(::stat((dir / "big.dbf").c_str(), &before), 0);
    const auto replaced = [&] {
        struct stat now {};
        return ::stat((dir / "big.dbf").c_str(), &now) == 0 && now.st_ino != before.st_ino;
    };
    // The run is measured once, and phases[0] holds when replaced first held; a negative value
    // means it never did.
    const kwtest::ForkTiming run = kwtest::timeForked(packen, {replaced});
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    const long swap = run.phases[0];
    ASSERT_GE(swap, 0) << "the pack never replaced the table";

    // Every other kill while the new table is written, the others a little after it took the
    // old one's place (while the pack finishes).
    std::mt19937 random(12345);
    // Kills while the table is written stay within the first four fifths of the time to the swap,
    // clear of the replacement itself.
    std::uniform_int_distribution<long> writing(0, swap * 4 / 5), finishing(0, (run.micros - swap) / 2);
    const int rounds = 10;
    int sawOld = 0, sawNew = 0, done = 0;
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::copy_file(dir / "pristine.dbf", dir / "big.dbf", std::filesystem::copy_options::overwrite_existing);
        // A finished pack leaves big.dbf on a new inode, so the inode has to be taken again after
        // each restore for replaced to mean this round.
        ASSERT_EQ(::stat((dir / "big.dbf").c_str(), &before), 0);
        const kwtest::ForkRun l = round % 2 ? kwtest::runForked(packen, finishing(random), replaced)
                                            : kwtest::runForked(packen, writing(random));
        ASSERT_TRUE(useArea(path("big"))) << "round " << round;
        std::uint32_t n = lastRec();
        ASSERT_TRUE(n == count || n == count / 2) << "round " << round << ": " << n << " records";
        bool old = n == count;
        // A pack that ended before its kill counts apart from both outcomes.
        if (!l.killedInWork())
            ++done;
        else
            (old ? sawOld : sawNew)++;
        int i = 1;
        // The old table holds every record, so i steps by 1; the new one keeps only odd records,
        // so i steps by 2. Only the old table has deleted records, the even ones.
        for (goTop(); !eof(); skip(), i += old ? 1 : 2) {
            if (fieldGet(2).number() != i || deleted() != (old && i % 2 == 0)) {
                ADD_FAILURE() << "round " << round << ": record " << recNo() << " damaged";
                break;
            }
        }
        closeArea();
    }
    std::cout << "killed packs (a pack of " << run.micros << " us, the new table in place after " << swap
              << " us): " << sawOld << " left the old table, " << sawNew << " the new one; " << done
              << " ended before the kill\n";
    EXPECT_GE(sawOld, 1) << "no kill landed while the new table was written";
    EXPECT_GE(sawNew, 1) << "no kill landed after the new table took the old one's place";
}
