// The I/O seam: counted faults (fail, end, a full disk; set in code or from the environment)
// and the replacement of a whole file through a work file.
#include "platform/io/io.h"

#include "support/child/exec_program.h"
#include "support/child/fork_fault_walk.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
namespace io = rt::io;

namespace {

using kwtest::readFile;
using kwtest::writeFile;

class IoTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kwio-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        dir = pattern;
    }
    void TearDown() override {
        io::clearFaults();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // One of each operation: open, create, write, read, sync, truncate, rename, unlink (and
    // the sync of a folder); the errno of each call in order, 0 for success.
    std::vector<int> everyKind() {
        std::vector<int> e;
        auto note = [&](bool ok) { e.push_back(ok ? 0 : errno); };
        const fs::path a = dir / "a", b = dir / "b";
        writeFile(a, "0123456789");
        int fd = io::open(a.c_str(), O_RDWR);
        note(fd >= 0);
        int c = io::open(b.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        note(c >= 0);
        note(io::pwrite(c, "abc", 3, 0) == 3);
        char buf[4];
        note(io::pread(fd, buf, 4, 0) == 4);
        note(io::fsync(c) == 0);
        note(io::ftruncate(c, 1) == 0);
        note(io::rename(b.c_str(), (dir / "c").c_str()) == 0);
        note(io::unlink((dir / "c").c_str()) == 0);
        note(io::syncFolder(dir));
        io::close(fd);
        io::close(c);
        return e;
    }

    fs::path dir;
};

TEST_F(IoTest, CountsEveryOperationAndFailsTheNthWithItsErrno) {
    {
        io::FaultScope counting({});
        EXPECT_EQ(everyKind(), std::vector<int>(9, 0));
        EXPECT_EQ(io::faultReport().operations, 9u);
        EXPECT_FALSE(io::faultReport().hit);
    }
    {
        io::FaultScope writes({.writesOnly = true});
        everyKind();
        EXPECT_EQ(io::faultReport().operations, 7u) << "open and read are not counted";
    }
    for (std::uint64_t n = 1; n <= 9; ++n) {
        io::FaultScope fail({.fault = io::Fault::Fail, .at = n, .error = ENOSPC});
        const std::vector<int> got = everyKind();
        EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + static_cast<long>(n)),
                  [&] {
                      std::vector<int> want(n, 0);
                      want.back() = ENOSPC;
                      return want;
                  }())
            << n;
        EXPECT_TRUE(io::faultReport().hit) << n;
    }
    {
        // From the third operation on, every one fails (a disk that stays broken).
        io::FaultScope onward({.fault = io::Fault::Fail, .at = 3, .onward = true});
        EXPECT_EQ(everyKind(), (std::vector<int>{0, 0, EIO, EIO, EIO, EIO, EIO, EIO, EIO}));
    }
    const std::uint64_t before = io::faultReport().operations;
    EXPECT_EQ(everyKind(), std::vector<int>(9, 0));
    EXPECT_EQ(io::faultReport().operations, before) << "nothing is counted without a plan";
}

TEST_F(IoTest, AFailedWriteChangesNothingAndTheHelpersNameFileAndErrno) {
    const fs::path f = dir / "f";
    writeFile(f, "old");
    const int fd = io::open(f.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    io::FaultScope fail({.fault = io::Fault::Fail, .at = 1, .error = ENOSPC});
    try {
        io::writeAt(fd, "new!", 4, 0, f);
        ADD_FAILURE() << "no error";
    } catch (const rt::RuntimeError &e) {
        EXPECT_EQ(e.kind, rt::ErrorKind::Write);
        EXPECT_EQ(e.osCode, ENOSPC);
        EXPECT_EQ(e.file, f.string());
    }
    io::close(fd);
    EXPECT_EQ(readFile(f), "old");
}

TEST_F(IoTest, EndsTheProcessAtTheNthOperationLikeAKill) {
    const fs::path f = dir / "f";
    for (std::uint64_t n = 1; n <= 4; ++n) {
        writeFile(f, "");
        const pid_t pid = ::fork();
        if (pid == 0) {
            io::setFaults({.fault = io::Fault::End, .at = n});
            std::FILE *buffered = std::fopen((dir / "stdio").c_str(), "w");
            std::fputs("buffered", buffered); // never flushed: no exit routine runs
            const int fd = io::open(f.c_str(), O_WRONLY);
            for (char c : std::string("abc"))
                io::write(fd, &c, 1);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == io::kEndStatus) << n;
        // The open is the first operation, the three writes the next ones.
        EXPECT_EQ(readFile(f), std::string("abc").substr(0, n < 2 ? 0 : n - 2)) << n;
        EXPECT_EQ(readFile(dir / "stdio"), "");
    }
}

TEST_F(IoTest, AFullDiskRefusesOnlyWhatWouldGrowAFile) {
    const fs::path f = dir / "f";
    writeFile(f, "0123456789");
    const int fd = io::open(f.c_str(), O_RDWR);
    io::FaultScope full({.fault = io::Fault::DiskFull, .at = 2});
    EXPECT_EQ(io::pwrite(fd, "abcdefghijkl", 12, 0), 12) << "before the disk is full";
    EXPECT_EQ(io::pwrite(fd, "x", 1, 12), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(io::pwrite(fd, "XY", 2, 10), 2) << "within the file";
    EXPECT_EQ(io::ftruncate(fd, 20), -1);
    EXPECT_EQ(io::ftruncate(fd, 5), 0);
    EXPECT_EQ(::lseek(fd, 0, SEEK_END), 5);
    EXPECT_EQ(io::write(fd, "z", 1), -1) << "at the end";
    const int g = io::open((dir / "g").c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    EXPECT_GE(g, 0) << "creating an empty file works";
    EXPECT_EQ(io::pwrite(g, "a", 1, 0), -1);
    EXPECT_TRUE(io::faultReport().hit);
    io::close(g);
    io::close(fd);
    EXPECT_EQ(readFile(f), "abcde");
}

// The work file: a link, a stale file or anything else at its name is removed, never written
// through; the file keeps its permissions; a walk of failures and kills over the replacement
// always leaves the old file or the new one.
TEST_F(IoTest, ReplaceFileNeverWritesThroughWhatStandsAtTheWorkFilesName) {
    const fs::path target = dir / "text.htm", victim = dir / "victim";
    for (bool turns : {false, true}) {
        writeFile(target, "old");
        ::chmod(target.c_str(), 0600);
        writeFile(victim, "keep");
        fs::create_symlink(victim, dir / "text.htm.tmp");
        io::WorkFileOptions o;
        if (turns)
            o.turnByte = 1000;
        io::replaceFile(target, "new", o);
        EXPECT_EQ(readFile(victim), "keep") << turns;
        EXPECT_EQ(readFile(target), "new") << turns;
        EXPECT_FALSE(fs::is_symlink(target)) << turns;
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "text.htm.tmp"))) << turns;

        writeFile(dir / "text.htm.tmp", "stale work file of a killed writer");
        io::replaceFile(target, "newer", o);
        EXPECT_EQ(readFile(target), "newer") << turns;
        EXPECT_FALSE(fs::exists(dir / "text.htm.tmp")) << turns;
    }
}

TEST_F(IoTest, AReplacementLeavesTheOldFileOrTheNewOneWhateverFails) {
    const fs::path target = dir / "text.htm";
    for (io::Fault fault : {io::Fault::Fail, io::Fault::End, io::Fault::DiskFull}) {
        std::uint64_t runs = kwtest::walkFaults({
            .plan = {.fault = fault, .error = ENOSPC},
            .prepare =
                [&] {
                    writeFile(target, "old contents");
                    fs::remove(dir / "text.htm.tmp"); // what a killed run left
                },
            .task = [&] { io::replaceFile(target, "new contents, longer than the old"); },
            .check =
                [&](const kwtest::FaultStep &s) {
                    // The operations: create, write, sync, rename, the folder's sync. Once the
                    // rename is done, the new file stands; a full disk meets only the write.
                    const std::string now = readFile(target);
                    EXPECT_TRUE(now == "old contents" || now == "new contents, longer than the old") << s.at << now;
                    const bool old = fault == io::Fault::DiskFull ? s.hit : s.hit && s.at <= 4;
                    EXPECT_EQ(now == "old contents", old) << "fault at " << s.at;
                    if (!s.ended) {
                        EXPECT_FALSE(fs::exists(dir / "text.htm.tmp")) << s.at;
                    }
                    if (fault == io::Fault::Fail) {
                        EXPECT_EQ(s.threw, old) << s.at << " " << s.error;
                    }
                },
        });
        EXPECT_EQ(runs, fault == io::Fault::DiskFull ? 3u : 6u) << static_cast<int>(fault);
    }
}

// A kept work file stays at its name, written and synced, for a rename of its own later; one
// that fails before it is kept goes with the object.
TEST_F(IoTest, AKeptWorkFileStaysForALaterRename) {
    const fs::path target = dir / "liste.dbf";
    writeFile(target, "old");
    {
        io::WorkFile w(target, {.suffix = ".neu"});
        w.write("new", 3, 0);
        w.keep();
    }
    EXPECT_EQ(readFile(dir / "liste.dbf.neu"), "new");
    EXPECT_EQ(readFile(target), "old");
    {
        // The create meets the leftover; its removal, the create, the write.
        io::FaultScope fail({.fault = io::Fault::Fail, .at = 4, .error = ENOSPC});
        io::WorkFile w(target, {.suffix = ".neu"});
        EXPECT_THROW(w.write("newer", 5, 0), rt::RuntimeError);
    }
    EXPECT_FALSE(fs::exists(dir / "liste.dbf.neu")) << "the leftover was replaced, the failed one removed";
    EXPECT_EQ(readFile(target), "old");
}

// KW_IO_FAULT in a child program: the plan is read at start, the report written at the end,
// and a value that cannot be read stops the program before it does anything.
TEST(IoEnvironment, AChildTakesItsPlanFromTheEnvironment) {
    const std::string self = "tests/platform/io/test_io";
    const fs::path report = fs::temp_directory_path() / ("kwio-report-" + std::to_string(::getpid()));
    struct Case {
        std::string plan;
        std::string report; // "" when the child cannot start
    };
    const Case cases[] = {
        {"count,report=" + report.string(), "3 0\n"},
        {"fail@2:ENOSPC,report=" + report.string(), "3 1\n"},
        {"fail@1+:28,writes,report=" + report.string(), "2 1\n"},
        {"end@2,report=" + report.string(), "2 1\n"},
        {"fail@x", ""},
        {"fail@2:ENOWHERE", ""},
        {"explode@3", ""},
    };
    for (const Case &c : cases) {
        fs::remove(report);
        kwtest::Kind child(self, "IoEnvironment.Child", {{"KW_IO_FAULT", c.plan}, {"KW_IO_CHILD", report.string()}});
        EXPECT_TRUE(child.endet(std::chrono::seconds(20))) << c.plan << ": the child did not end";
        EXPECT_EQ(fs::exists(report) ? readFile(report) : "", c.report) << c.plan;
    }
    fs::remove(report);
    fs::remove(report.string() + ".f");
}

// The child's half: three operations (create, write, read back) on a file beside the report.
TEST(IoEnvironment, Child) {
    const char *report = std::getenv("KW_IO_CHILD");
    if (!report)
        GTEST_SKIP() << "started by AChildTakesItsPlanFromTheEnvironment";
    const std::string f = std::string(report) + ".f";
    const int fd = io::open(f.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    io::pwrite(fd, "x", 1, 0);
    char c;
    io::pread(fd, &c, 1, 0);
    io::close(fd);
}

} // namespace
