// Index files under kills, a second program and a full disk: afterwards every index agrees with
// its table, walked by the engine and listed by Perl's XBase::Index.
#include "dbtest.h"
#include "support/child/fork_run.h"

#include "platform/db/index/perl_listing.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <iostream>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rt::db;
using dbtest::DbTest;
using dbtest::hex;
using dbtest::perlListing;
namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 30000;

std::string randomName(std::mt19937 &rng) {
    std::uniform_int_distribution<int> n(0, 99999999);
    return "K" + std::to_string(n(rng));
}

int randomNumber(std::mt19937 &rng) { return std::uniform_int_distribution<int>(0, 9999999)(rng); }

// Runs `work` and closes its tables in a child.
pid_t startChild(const std::function<void()> &work) {
    return kwtest::startForked([work] {
        work();
        closeAll();
    });
}
int inChild(const std::function<void()> &work) {
    return kwtest::forkedStatus([work] {
        work();
        closeAll();
    });
}

class CrashTest : public DbTest {
protected:
    // big(name C10, n N8, filler C40) with `count` records and its two indexes.
    void makeBig(int count) {
        ASSERT_TRUE(createTable(path("big"), {{"name", 'C', 10}, {"n", 'N', 8}, {"filler", 'C', 40}}));
        ASSERT_TRUE(useArea(path("big")));
        std::mt19937 rng(7);
        for (int i = 1; i <= count; ++i) {
            appendBlank();
            fieldPut(1, randomName(rng));
            fieldPut(2, randomNumber(rng));
            fieldPut(3, "filler " + std::to_string(i));
        }
        ordCreate("big_name", "", "name");
        ordCreate("big_n", "", "n");
        closeArea();
    }

    std::vector<std::string> errorLog() const {
        std::vector<std::string> entries;
        std::istringstream in(dbtest::readFile(dir / "error.log"));
        for (std::string line; std::getline(in, line);)
            if (line.find("index file") != std::string::npos || line.find("table") != std::string::npos)
                entries.push_back(line);
        return entries;
    }

    // Opens big with both indexes as the program does (which mends what it must) and checks
    // each index against the records: the engine's walk in its order, seeks, and Perl's
    // listing of the file. False after the first disagreement (reported).
    bool indexesAgree(const std::string &what) {
        if (!useArea(path("big"), "", {.indexes = {"big_name", "big_n"}})) {
            ADD_FAILURE() << what << ": open refused";
            return false;
        }
        ordSetFocus(0);
        std::vector<std::pair<std::string, std::uint32_t>> byName;
        std::vector<std::pair<long, std::uint32_t>> byN;
        for (goTop(); !eof(); skip()) {
            byName.emplace_back(fieldGet(1).text(), recNo());
            byN.emplace_back(static_cast<long>(fieldGet(2).number()), recNo());
        }
        std::sort(byName.begin(), byName.end());
        std::sort(byN.begin(), byN.end());
        auto walk = [](int order) {
            ordSetFocus(order);
            std::vector<std::uint32_t> v;
            for (goTop(); !eof(); skip())
                v.push_back(recNo());
            return v;
        };
        std::vector<std::uint32_t> wantName, wantN;
        for (auto &e : byName)
            wantName.push_back(e.second);
        for (auto &e : byN)
            wantN.push_back(e.second);
        bool ok = true;
        if (walk(1) != wantName || walk(2) != wantN) {
            ADD_FAILURE() << what << ": the engine's walk disagrees with the table";
            ok = false;
        }
        ordSetFocus(1);
        for (std::size_t i = 0; ok && i < byName.size(); i += 997) {
            if (!dbSeek(rt::Value(byName[i].first)) || fieldGet(1).text() != byName[i].first) {
                ADD_FAILURE() << what << ": seek of " << byName[i].first << " failed";
                ok = false;
            }
        }
        closeArea();
        if (!ok)
            return false;
        std::vector<std::string> listName, listN;
        for (auto &[k, r] : byName)
            listName.push_back(std::to_string(r) + "\t" + hex(k));
        for (auto &[k, r] : byN)
            listN.push_back(std::to_string(r) + "\t" + std::to_string(k));
        if (perlListing(dir / "big_name.ntx", 'C') != listName || perlListing(dir / "big_n.ntx", 'N') != listN) {
            ADD_FAILURE() << what << ": Perl's listing disagrees with the table";
            return false;
        }
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".tmp") {
                ADD_FAILURE() << what << ": " << entry.path() << " left behind";
                return false;
            }
        return true;
    }

    void restore() {
        for (const char *f : {"big.dbf", "big_name.ntx", "big_n.ntx"})
            fs::copy_file(dir / "pristine" / f, dir / f, fs::copy_options::overwrite_existing);
    }
};

struct Scenario {
    const char *name;
    std::function<void(const std::string &big)> prepare; // in the test process, before each run
    std::function<void(const std::string &big)> work;    // in the child
};

void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

// Appends `count` records, or gives as many random records new keys, through both indexes.
void changeSome(const std::string &big, bool exclusive, bool append, int count) {
    useArea(big, "", {.exclusive = exclusive, .indexes = {"big_name", "big_n"}});
    std::mt19937 rng(static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<std::uint32_t> rec(1, std::max<std::uint32_t>(1, lastRec()));
    for (int i = 0; i < count; ++i) {
        if (append ? !appendBlank() : (goTo(rec(rng)), !rlock()))
            throw std::runtime_error(append ? "append refused" : "lock refused");
        fieldPut(1, randomName(rng));
        fieldPut(2, randomNumber(rng));
        unlock();
    }
    commit();
}

const Scenario kScenarios[] = {
    {"Append", {}, [](const std::string &big) { changeSome(big, true, true, 6000); }},
    {"Update", {}, [](const std::string &big) { changeSome(big, true, false, 6000); }},
    {"SharedAppend", {}, [](const std::string &big) { changeSome(big, false, true, 1500); }},
    {"SharedUpdate", {}, [](const std::string &big) { changeSome(big, false, false, 1500); }},
    {"Pack", {},
     [](const std::string &big) {
         useArea(big, "", {.indexes = {"big_name", "big_n"}});
         for (std::uint32_t r = 1; r <= lastRec(); r += 3) {
             goTo(r);
             deleteRecord();
         }
         pack();
     }},
    {"Zap", {},
     [](const std::string &big) {
         useArea(big, "", {.indexes = {"big_name", "big_n"}});
         zap();
         std::mt19937 rng(1);
         for (int i = 0; i < 300; ++i) {
             appendBlank();
             fieldPut(1, randomName(rng));
         }
     }},
    {"IndexOn", {},
     [](const std::string &big) {
         useArea(big);
         ordCreate("big_name", "", "name");
         ordCreate("big_n", "", "n");
     }},
    // Records appended without the indexes: the next open rebuilds both.
    {"StaleRebuild",
     [](const std::string &big) {
         useArea(big);
         for (int i = 0; i < 500; ++i) {
             appendBlank();
             fieldPut(1, "S" + std::to_string(i));
         }
         closeArea();
     },
     [](const std::string &big) { useArea(big, "", {.indexes = {"big_name", "big_n"}}); }},
};

} // namespace

class KilledWork : public CrashTest, public ::testing::WithParamInterface<Scenario> {};

// A child does the work and is killed at a random moment of it, some rounds over; each time
// the indexes agree with the table afterwards. The moments are taken from a measured run, and
// the kills that landed inside the work are counted.
TEST_P(KilledWork, LeavesIndexesThatAgreeWithTheTable) {
    const Scenario &s = GetParam();
    makeBig(kRecords);
    fs::create_directory(dir / "pristine");
    for (const char *f : {"big.dbf", "big_name.ntx", "big_n.ntx"})
        fs::copy_file(dir / f, dir / "pristine" / f);
    const std::string big = path("big");
    const auto work = [&] {
        s.work(big);
        closeAll();
    };

    if (s.prepare)
        s.prepare(big);
    const kwtest::ForkTiming run = kwtest::timeForked(work);
    ASSERT_TRUE(kwtest::wentThrough(run.status));
    ASSERT_TRUE(indexesAgree(std::string(s.name) + " run through"));

    // Within the first four fifths of the run, so that a run a little faster than the measured
    // one is still killed in it.
    std::mt19937 random(4711);
    std::uniform_int_distribution<long> moment(0, run.micros * 4 / 5);
    const int rounds = 4;
    int inside = 0;
    for (int round = 0; round < rounds; ++round) {
        restore();
        if (s.prepare)
            s.prepare(big);
        const long at = moment(random);
        inside += kwtest::runForked(work, at).killedInWork();
        ASSERT_TRUE(indexesAgree(std::string(s.name) + " killed after " + std::to_string(at) + " us"));
    }
    std::cout << s.name << ": " << inside << " of " << rounds << " kills inside the work (a run of " << run.micros
              << " us)\n";
    EXPECT_GE(inside, 1) << "no kill landed inside the work";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, KilledWork, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario> &p) { return std::string(p.param.name); });

// Two programs append to one shared table with its two indexes, opened in opposite orders:
// every key arrives, nothing is damaged or mended, and other readers read every record.
TEST_F(CrashTest, TwoProgramsAppendToOneSharedIndexedTable) {
    makeBig(0);
    const int each = 3000;
    auto writer = [&](char tag, std::vector<std::string> indexes) {
        return [=, this] {
            useArea(path("big"), "", {.exclusive = false, .indexes = indexes});
            for (int i = 0; i < each; ++i) {
                if (!appendBlank())
                    throw std::runtime_error("append refused");
                fieldPut(1, tag + std::to_string(100000 + i));
                fieldPut(2, i);
                unlock();
            }
        };
    };
    pid_t a = startChild(writer('A', {"big_name", "big_n"}));
    pid_t b = startChild(writer('B', {"big_n", "big_name"}));
    EXPECT_TRUE(kwtest::wentThrough(kwtest::waitForChild(a)));
    EXPECT_TRUE(kwtest::wentThrough(kwtest::waitForChild(b)));
    EXPECT_EQ(errorLog(), std::vector<std::string>{});
    ASSERT_TRUE(indexesAgree("two programs"));
    ASSERT_TRUE(useArea(path("big"), "", {.indexes = {"big_name"}}));
    EXPECT_EQ(lastRec(), 2u * each);
    for (char tag : {'A', 'B'})
        for (int i = 0; i < each; ++i)
            ASSERT_TRUE(dbSeek(rt::Value(tag + std::to_string(100000 + i)))) << tag << i;
    closeArea();
    EXPECT_EQ(errorLog(), std::vector<std::string>{});
    EXPECT_EQ(dbtest::python(dir, "import dbfread\nprint(len(list(dbfread.DBF('" + path("big.dbf") + "'))))\n"),
              std::to_string(2 * each) + "\n");
}

// A rebuild that cannot write its file (a full disk; here the limit of the file size) leaves the
// old index as it was and no work file behind; the old index still opens.
TEST_F(CrashTest, AFailedWriteDuringARebuildLeavesTheOldIndex) {
    makeBig(20000);
    const std::string big = path("big");
    struct Case {
        const char *what;
        std::function<void()> prepare;
        std::function<void()> work;
    };
    const Case cases[] = {
        {"a stale index rebuilt on open",
         [&] {
             useArea(big);
             appendBlank();
             fieldPut(1, "STALE");
             closeArea();
         },
         [&] { useArea(big, "", {.indexes = {"big_name", "big_n"}}); }},
        {"INDEX ON over the old file", {},
         [&] {
             useArea(big);
             ordCreate("big_name", "", "name");
         }},
    };
    for (const Case &c : cases) {
        if (c.prepare)
            c.prepare();
        const std::string name = dbtest::readFile(dir / "big_name.ntx"), n = dbtest::readFile(dir / "big_n.ntx");
        int status = inChild([&] {
            struct rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);
            c.work();
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.what << ": the write went through";
        EXPECT_TRUE(dbtest::readFile(dir / "big_name.ntx") == name) << c.what;
        EXPECT_TRUE(dbtest::readFile(dir / "big_n.ntx") == n) << c.what;
        EXPECT_FALSE(fs::exists(dir / "big_name.ntx.tmp")) << c.what;
        EXPECT_TRUE(indexesAgree(c.what));
    }
}

// A change that cannot finish its index write (the disk full as the index grows) leaves the mark
// of an unfinished change in the file, even when the program then closes the table normally:
// the next open rebuilds the index instead of trusting it.
TEST_F(CrashTest, AFailedIndexChangeKeepsTheMarkUntilTheFileIsRebuilt) {
    makeBig(20000);
    ASSERT_TRUE(useArea(path("big")));
    ordCreate("big_long", "", "filler+name"); // long keys: a file larger than the table
    closeArea();
    const auto limit = fs::file_size(dir / "big_long.ntx");
    ASSERT_GT(limit, fs::file_size(dir / "big.dbf") + 64 * 1024);
    int status = inChild([&] {
        useArea(path("big"), "", {.indexes = {"big_long"}});
        struct rlimit cap{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        ::signal(SIGXFSZ, SIG_IGN);
        try {
            for (int i = 0; i < 5000; ++i) {
                appendBlank();
                fieldPut(3, "grow " + std::to_string(i));
            }
        } catch (const rt::RuntimeError &) {
            closeAll(); // as the program's exit routine does
            ::_exit(3);
        }
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the index never hit the limit";

    ASSERT_TRUE(useArea(path("big"), "", {.indexes = {"big_long"}}));
    std::vector<std::pair<std::string, std::uint32_t>> keys;
    ordSetFocus(0);
    for (goTop(); !eof(); skip())
        keys.emplace_back(fieldGet(3).text() + fieldGet(1).text(), recNo());
    std::sort(keys.begin(), keys.end());
    std::vector<std::uint32_t> want, got;
    for (auto &k : keys)
        want.push_back(k.second);
    ordSetFocus(1);
    for (goTop(); !eof(); skip())
        got.push_back(recNo());
    closeArea();
    EXPECT_EQ(got, want);
    const std::vector<std::string> log = errorLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("half-changed"), std::string::npos) << log[0];
}
