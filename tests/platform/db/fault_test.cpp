// The engine's writes under counted faults of the I/O seam: a walk fails or ends every
// operation in turn of an append, a memo write, a pack, a zap, a rewrite and an index build, and
// each state left on disk must be whole, the old one or the new one, for the engine reopening it
// and for python3-dbf. Besides: work files never write through a link at their name, and a zap
// needs no room on the disk.
#include "dbtest.h"
#include "support/child/fork_fault_walk.h"

#include "platform/db/index/perl_listing.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

using namespace rt::db;
using dbtest::DbTest;
namespace fs = std::filesystem;
namespace io = rt::io;

namespace {

using Rows = std::vector<std::string>; // "<delete flag>|name|n|note" per record

std::string row(bool deleted, const std::string &name, double n, const std::string &note) {
    char number[32];
    std::snprintf(number, sizeof number, "%.2f", n);
    return std::string(deleted ? "*" : " ") + "|" + name + "|" + number + "|" + note;
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// t(NAME C10, N N8.2, NOTE M): the table every walk works on.
const std::vector<FieldDef> kFields{{"NAME", 'C', 10}, {"N", 'N', 8, 2}, {"NOTE", 'M', 10}};

struct Record {
    std::string name;
    double n;
    std::string note;
    bool deleted = false;
};

std::string rowOf(const Record &r) { return row(r.deleted, r.name, r.n, r.note); }

Rows rowsOf(const std::vector<Record> &records) {
    Rows rows;
    for (const Record &r : records)
        rows.push_back(rowOf(r));
    return rows;
}

// Every record of a python3-dbf reading of t.dbf in each folder below `root`, by folder name.
const char *kReader = R"PY(
import os, sys, dbf
root = sys.argv[1]
for name in sorted(os.listdir(root)):
    try:
        t = dbf.Table(os.path.join(root, name, 't.dbf'))
        t.open(dbf.READ_ONLY)
        rows = []
        for r in t:
            rows.append('%s|%s|%.2f|%s' % ('*' if dbf.is_deleted(r) else ' ', r.name.rstrip(),
                                           r.n if r.n is not None else 0.0, r.note or ''))
        t.close()
        print(name + '\t' + '\x1e'.join(rows))
    except Exception as e:
        print(name + '\tERROR ' + repr(e))
)PY";

class FaultTest : public DbTest {
protected:
    // The folder's files (the states kept for the reader left out).
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> all;
        for (const auto &e : fs::directory_iterator(dir))
            if (e.is_regular_file() && !e.is_symlink())
                all[e.path().filename().string()] = dbtest::readFile(e.path());
        return all;
    }
    // The folder as it was: every file of `start` written back, every other one removed.
    void restore(const std::map<std::string, std::string> &start) const {
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().filename() != "states" && !start.count(e.path().filename().string()))
                fs::remove(e.path());
        for (const auto &[name, data] : start)
            dbtest::writeFile(dir / name, data);
    }

    void makeTable(const std::vector<Record> &records) {
        ASSERT_TRUE(createTable(path("t"), kFields));
        ASSERT_TRUE(useArea(path("t")));
        for (const Record &r : records) {
            appendBlank();
            fieldPut("name", r.name);
            fieldPut("n", r.n);
            fieldPut("note", r.note);
            if (r.deleted)
                deleteRecord();
        }
        closeArea();
    }

    // What the engine reads of t after a reopen (read-only: it changes nothing).
    Rows engineRows() {
        Rows rows;
        if (!useArea(path("t"), "", {.readOnly = true}))
            return {"cannot open"};
        for (goTop(); !eof(); skip())
            rows.push_back(row(deleted(), rtrim(fieldGet("name").text()), fieldGet("n").number(), fieldGet("note").text()));
        closeArea();
        return rows;
    }

    // Walks the task with a failure and with an end at every operation. `allowed` are the
    // states the table may be in; `final` the one after the task went through, which it must be
    // in when the task did not report an error. Each state is read by the engine at once and
    // by python3-dbf at the end; `more` looks at each state besides. After the task the child
    // closes its tables as the program's exit routine would, unless `exitRoutine` is false.
    // Returns the walks' lengths.
    std::pair<std::uint64_t, std::uint64_t> walk(const std::function<void()> &task, const std::vector<Rows> &allowed,
                                                  const Rows &final,
                                                  const std::function<void(const kwtest::FaultStep &)> &more = {},
                                                  bool exitRoutine = true) {
        const auto start = files();
        std::map<std::string, bool> finished; // by state: the task reported no error
        std::set<Rows> seen;
        std::uint64_t lengths[2] = {};
        int mode = 0;
        for (io::Fault fault : {io::Fault::Fail, io::Fault::End}) {
            kwtest::FaultWalk w;
            w.plan = {.fault = fault, .error = EIO};
            w.prepare = [&] { restore(start); };
            w.task = task;
            if (exitRoutine)
                w.after = [] { closeAll(); }; // as the program's exit routine does
            w.check = [&](const kwtest::FaultStep &s) {
                const std::string tag = (fault == io::Fault::Fail ? "fail-" : "end-") + std::to_string(s.at);
                const fs::path kept = dir / "states" / tag;
                fs::create_directories(kept);
                for (const char *f : {"t.dbf", "t.fpt"})
                    fs::copy_file(dir / f, kept / f);
                finished[tag] = !s.threw && !s.ended;
                const Rows rows = engineRows();
                seen.insert(rows);
                EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), rows) != allowed.end())
                    << tag << ": the engine reads a state that is neither old nor new:\n"
                    << ::testing::PrintToString(rows);
                if (finished[tag]) {
                    EXPECT_EQ(rows, final) << tag << ": the task reported no error, but did not finish";
                }
                if (more)
                    more(s);
            };
            lengths[mode++] = kwtest::walkFaults(w);
        }
        EXPECT_TRUE(seen.count(final)) << "no run finished the task";

        std::string script = kReader;
        script.replace(script.find("sys.argv[1]"), 11, "'" + (dir / "states").string() + "'");
        std::istringstream out(dbtest::python(dir, script));
        std::size_t read = 0;
        for (std::string line; std::getline(out, line); ++read) {
            const std::string tag = line.substr(0, line.find('\t'));
            const std::string all = line.substr(tag.size() + 1);
            Rows rows;
            for (std::size_t at = 0; !all.empty() && at <= all.size();) {
                const std::size_t end = std::min(all.find('\x1e', at), all.size());
                rows.push_back(all.substr(at, end - at));
                at = end + 1;
            }
            EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), rows) != allowed.end())
                << tag << ": python3-dbf reads a state that is neither old nor new: " << all;
            if (finished[tag]) {
                EXPECT_EQ(rows, final) << tag << ": python3-dbf";
            }
        }
        EXPECT_EQ(read, finished.size());
        fs::remove_all(dir / "states");
        return {lengths[0], lengths[1]};
    }
};

} // namespace

namespace {

const std::vector<Record> kOld{{"ANNA", 5.5, "first note"},
                               {"BERT", 2.25, ""},
                               {"CARL", 3, "a longer note " + std::string(200, 'c')},
                               {"DORA", 1.5, "d"},
                               {"EMIL", 4, "e"}};

std::vector<Record> with(std::vector<Record> records, const std::vector<Record> &more) {
    records.insert(records.end(), more.begin(), more.end());
    return records;
}

} // namespace

TEST_F(FaultTest, AnAppendLeavesTheOldRecordsOrAllOfTheNewOnes) {
    makeTable(kOld);
    const std::vector<Record> added{{"FRED", 6, "six " + std::string(100, 'f')}, {"GERD", 7, ""}, {"HANS", 8, "h"}};
    auto task = [&] {
        useArea(path("t"));
        for (const Record &r : added) {
            appendBlank();
            fieldPut("name", r.name);
            fieldPut("n", r.n);
            fieldPut("note", r.note);
        }
        commit();
    };
    const Rows old = rowsOf(kOld), appended = rowsOf(with(kOld, added));
    // No exit routine after a failure here: what an exclusive open buffered goes with the
    // process, as it would with a kill.
    const auto [fail, end] = walk(task, {old, appended}, appended, {}, false);
    EXPECT_GT(fail, 10u);
    EXPECT_EQ(fail, end);
}

TEST_F(FaultTest, AMemoWriteLeavesEachMemoOldOrNew) {
    makeTable(kOld);
    const std::string longer = "a new note that needs new blocks " + std::string(300, 'n'), shorter = "short";
    auto task = [&] {
        useArea(path("t"));
        goTo(1);
        fieldPut("note", longer); // into new blocks at the end of the memo file
        goTo(3);
        fieldPut("note", shorter); // over its old blocks
        commit();
    };
    std::vector<Rows> allowed;
    for (bool first : {false, true})
        for (bool third : {false, true}) {
            std::vector<Record> r = kOld;
            if (first)
                r[0].note = longer;
            if (third)
                r[2].note = shorter;
            allowed.push_back(rowsOf(r));
        }
    walk(task, allowed, allowed.back());
}

TEST_F(FaultTest, APackLeavesTheOldTableOrThePackedOne) {
    std::vector<Record> records = kOld;
    records[1].deleted = records[3].deleted = true;
    makeTable(records);
    walk([&] {
        useArea(path("t"));
        pack();
    }, {rowsOf(records), rowsOf({kOld[0], kOld[2], kOld[4]})}, rowsOf({kOld[0], kOld[2], kOld[4]}));
}

// The program goes on after a failed zap: what it appends then stands after the records that are
// left, or alone, never over them.
TEST_F(FaultTest, AZapLeavesTheOldTableOrAnEmptyOne) {
    makeTable(kOld);
    const Record added{"NEU", 1, ""};
    auto task = [&] {
        useArea(path("t"));
        std::string failed;
        try {
            zap();
        } catch (const rt::RuntimeError &e) {
            failed = e.what();
        }
        appendBlank();
        fieldPut("name", added.name);
        fieldPut("n", added.n);
        commit();
        if (!failed.empty())
            throw std::runtime_error(failed);
    };
    walk(task, {rowsOf(kOld), {}, rowsOf(with(kOld, {added})), rowsOf({added})}, rowsOf({added}),
         [&](const kwtest::FaultStep &s) {
             if (!s.hit) {
                 EXPECT_EQ(fs::file_size(dir / "t.fpt"), 512u) << "the memo file is emptied too";
             }
         });
}

TEST_F(FaultTest, ARewriteLeavesTheOldTableOrTheNewOne) {
    makeTable(kOld);
    const std::vector<Record> fresh{{"ANNA", 5.5, "changed"},
                                    {"CARL", 33, "a longer note " + std::string(200, 'c')},
                                    {"EMIL", 4, "e"},
                                    {"ZENO", 9, "a memo of a new record"}};
    auto task = [&] {
        useArea(path("t"));
        WorkArea &a = *currentArea();
        std::size_t i = 0;
        const std::uint32_t kept[] = {1, 3, 5};
        const std::uint32_t count = rewrite([&](char *image) {
            if (i < 3) { // the old record, read from the table that is still the old one
                goTo(kept[i]);
                std::memcpy(image, a.recordImage().data(), a.recordImage().size());
                if (kept[i] == 1) // a shorter memo: new blocks all the same, the old table keeps its own
                    a.setFieldValue(image, a.fieldPos("note"), rt::Value("changed"));
                if (kept[i] == 3)
                    a.setFieldValue(image, a.fieldPos("n"), rt::Value(33));
            } else if (i == 3) {
                std::memset(image, ' ', a.recordImage().size());
                a.setFieldValue(image, a.fieldPos("name"), rt::Value("ZENO"));
                a.setFieldValue(image, a.fieldPos("n"), rt::Value(9));
                a.setFieldValue(image, a.fieldPos("note"), rt::Value("a memo of a new record"));
            } else {
                return false;
            }
            ++i;
            return true;
        });
        if (count != 4)
            throw std::runtime_error("rewrite gave " + std::to_string(count) + " records");
    };
    walk(task, {rowsOf(kOld), rowsOf(fresh)}, rowsOf(fresh));
}

// The index file stays the old one (on NAME) or becomes the new one (on N), whole: byte for byte
// one of both, each of which Perl's XBase::Index lists; the engine's order agrees with it.
TEST_F(FaultTest, AnIndexBuildLeavesTheOldFileOrTheNewOne) {
    makeTable(kOld);
    ASSERT_TRUE(useArea(path("t")));
    ordCreate("t", "", "name");
    closeArea();
    const std::string byName = dbtest::readFile(dir / "t.ntx");
    EXPECT_EQ(dbtest::perlListing(dir / "t.ntx", 'C').size(), 5u);
    const auto start = files();
    auto task = [&] {
        useArea(path("t"));
        ordCreate("t", "", "n");
    };
    task();
    closeAll();
    const std::string byN = dbtest::readFile(dir / "t.ntx");
    const auto listed = dbtest::perlListing(dir / "t.ntx", 'N');
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0].substr(0, 2), "4\t");
    EXPECT_EQ(listed[4].substr(0, 2), "1\t");
    restore(start);

    int sawOld = 0, sawNew = 0;
    walk(task, {rowsOf(kOld)}, rowsOf(kOld), [&](const kwtest::FaultStep &s) {
        const std::string now = dbtest::readFile(dir / "t.ntx");
        ASSERT_TRUE(now == byName || now == byN) << s.at << ": the index file is neither the old one nor the new one";
        (now == byName ? sawOld : sawNew)++;
        if (!s.threw && !s.ended) {
            EXPECT_EQ(now, byN) << s.at;
        }
        ASSERT_TRUE(useArea(path("t"), "", {.readOnly = true, .indexes = {"t"}}));
        std::vector<std::uint32_t> order;
        for (goTop(); !eof(); skip())
            order.push_back(recNo());
        closeArea();
        EXPECT_EQ(order, (now == byName ? std::vector<std::uint32_t>{1, 2, 3, 4, 5} : std::vector<std::uint32_t>{4, 2, 3, 5, 1}))
            << s.at;
    });
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

// A link placed where a work file goes (name + ".tmp") is removed, never written through: the
// file it points to stays as it was, and the table or index is a file of its own.
TEST_F(FaultTest, WorkFilesNeverWriteThroughALinkAtTheirName) {
    struct Case {
        const char *what;
        const char *work;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"index build", "t.ntx.tmp", [] { ordCreate("t", "", "name"); }},
        {"pack", "t.dbf.tmp", [] { pack(); }},
        {"rewrite", "t.dbf.tmp",
         [] {
             bool first = true;
             rewrite([&](char *image) {
                 goTo(1);
                 std::memcpy(image, currentArea()->recordImage().data(), currentArea()->recordImage().size());
                 return std::exchange(first, false);
             });
         }},
    };
    for (const Case &c : cases) {
        restore({});
        makeTable(kOld);
        dbtest::writeFile(dir / "victim", "someone else's file");
        ASSERT_TRUE(useArea(path("t"))); // an exclusive open clears what it finds: the link comes after
        fs::create_symlink(dir / "victim", dir / c.work);
        c.run();
        closeArea();
        EXPECT_EQ(dbtest::readFile(dir / "victim"), "someone else's file") << c.what;
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / c.work))) << c.what;
        const fs::path target = dir / std::string(c.work).substr(0, 5);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << c.what;
        OpenOptions reopen;
        if (target.extension() == ".ntx")
            reopen.indexes = {"t"};
        ASSERT_TRUE(useArea(path("t"), "", reopen)) << c.what;
        EXPECT_GT(lastRec(), 0u) << c.what;
        closeArea();
    }
}

// Emptying a table needs no room on the disk: on a full one (every write that would make a
// file longer refused), zap empties the table and its memo file all the same.
TEST_F(FaultTest, AZapNeedsNoRoomOnTheDisk) {
    makeTable(kOld);
    ASSERT_TRUE(useArea(path("t")));
    {
        io::FaultScope full({.fault = io::Fault::DiskFull, .at = 1});
        zap();
        EXPECT_EQ(lastRec(), 0u);
        closeArea();
        EXPECT_FALSE(io::faultReport().hit) << "the zap tried to make a file longer";
    }
    EXPECT_EQ(engineRows(), Rows{});
    EXPECT_EQ(fs::file_size(dir / "t.fpt"), 512u);
    EXPECT_EQ(dbtest::python(dir, "import dbf\nt = dbf.Table('" + path("t.dbf") + "')\nt.open(dbf.READ_ONLY)\nprint(len(t))\n"),
              "0\n");
}

// A rewrite keeps the header's layout byte for byte (but the date and the count), rebuilds the
// open orders, needs an exclusive open, and leaves the old table and no work file when the
// records' source throws.
TEST_F(FaultTest, ARewriteKeepsTheLayoutAndRebuildsTheOrders) {
    makeTable(kOld);
    const std::string before = dbtest::readFile(dir / "t.dbf");
    ASSERT_TRUE(useArea(path("t"), "", {.exclusive = false}));
    EXPECT_THROW(currentArea()->rewrite([](char *) { return false; }), rt::RuntimeError);
    closeArea();

    ASSERT_TRUE(useArea(path("t")));
    ordCreate("t", "", "n");
    WorkArea &a = *currentArea();
    const std::size_t length = a.recordImage().size();
    std::vector<std::string> images;
    for (goTop(); !eof(); skip()) // in the order of N: 4, 2, 3, 5, 1
        images.push_back(a.recordImage());
    int asked = 0;
    EXPECT_THROW(currentArea()->rewrite([&](char *image) {
        if (++asked == 3)
            throw std::runtime_error("the source gives up");
        std::memcpy(image, images[0].data(), length);
        return true;
    }), std::runtime_error);
    EXPECT_FALSE(fs::exists(dir / "t.dbf.tmp"));
    EXPECT_EQ(dbtest::readFile(dir / "t.dbf"), before);

    std::size_t i = 0;
    EXPECT_EQ(rewrite([&](char *image) {
        if (i == images.size())
            return false;
        std::memcpy(image, images[i++].data(), length);
        return true;
    }), 5u);
    EXPECT_EQ(recNo(), 1u) << "on the first record in the order of N";
    std::vector<std::string> names;
    for (goTop(); !eof(); skip())
        names.push_back(rtrim(fieldGet("name").text()) + std::to_string(recNo()));
    EXPECT_EQ(names, (std::vector<std::string>{"DORA1", "BERT2", "CARL3", "EMIL4", "ANNA5"}));
    closeArea();
    const std::string after = dbtest::readFile(dir / "t.dbf");
    const std::size_t header = static_cast<unsigned char>(before[8]) | static_cast<unsigned char>(before[9]) << 8;
    EXPECT_EQ(after.substr(0, 1), before.substr(0, 1));
    // The same layout; the change counter at 16..19 is the one byte field a rewrite moves on.
    EXPECT_EQ(after.substr(8, 8), before.substr(8, 8));
    EXPECT_NE(after.substr(16, 4), before.substr(16, 4));
    EXPECT_EQ(after.substr(20, header - 20), before.substr(20, header - 20));
    EXPECT_EQ(after.size(), before.size());
}
