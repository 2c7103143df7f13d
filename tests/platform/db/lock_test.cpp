// Sharing and locks between processes and between work areas of one process.
#include "dbtest.h"
#include "support/child/fork_holder.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>

using namespace rt::db;
using dbtest::DbTest;
using kwtest::Holder;

namespace {

rt::ErrorKind openError(const std::string &file, OpenOptions options) {
    try {
        useArea(file, "", options);
    } catch (const rt::RuntimeError &e) {
        return e.kind;
    }
    return rt::ErrorKind::Generic;
}

// The lock another open of the file holds at `offset`, as the OS reports it (F_UNLCK: none).
short lockAt(const std::string &file, std::int64_t offset) {
    int fd = ::open(file.c_str(), O_RDWR);
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    ::fcntl(fd, F_OFD_GETLK, &fl);
    ::close(fd);
    return fl.l_type;
}

} // namespace

TEST_F(DbTest, ExclusiveAndSharedOpensExcludeEachOtherAcrossProcesses) {
    makeSample("t", 3);
    const std::string t = path("t");
    {
        Holder child([&] { return useArea(t, "", {.exclusive = true}); });
        ASSERT_TRUE(child.ok());
        EXPECT_EQ(openError(t, {.exclusive = false}), rt::ErrorKind::Sharing);
        EXPECT_EQ(openError(t, {.exclusive = true}), rt::ErrorKind::Sharing);
        // The standard handling defaults a sharing violation: no open, no message, area unused.
        int raised = 0;
        rt::setErrorHandler([&](const rt::RuntimeError &e) {
            ++raised;
            EXPECT_TRUE(e.canDefault);
            return e.kind == rt::ErrorKind::Sharing ? rt::ErrorAction::Default : rt::ErrorAction::Retry;
        });
        EXPECT_FALSE(useArea(t, "", {.newArea = true}));
        EXPECT_EQ(raised, 1);
        EXPECT_FALSE(used());
        EXPECT_EQ(select(), 1);
        rt::setErrorHandler({});
    }
    {
        Holder child([&] { return useArea(t, "", {.exclusive = false}); });
        ASSERT_TRUE(child.ok());
        EXPECT_EQ(openError(t, {.exclusive = true}), rt::ErrorKind::Sharing);
        ASSERT_TRUE(useArea(t, "", {.exclusive = false}));
        EXPECT_EQ(lastRec(), 3u);
        closeAll();
    }
    // Once the child has gone, its lock has gone with it.
    ASSERT_TRUE(useArea(t, "", {.exclusive = true}));
}

TEST_F(DbTest, RecordAndFileLocksAcrossProcesses) {
    makeSample("t", 4);
    const std::string t = path("t"), file = path("t.dbf");
    Holder child([&] {
        return useArea(t, "", {.exclusive = false}) && (goTo(2), rlock()) && dbRLock(4);
    });
    ASSERT_TRUE(child.ok());
    // At the offsets Clipper-compatible programs use.
    EXPECT_EQ(lockAt(file, kLockBase + 2), F_WRLCK);
    EXPECT_EQ(lockAt(file, kLockBase + 4), F_WRLCK);
    EXPECT_EQ(lockAt(file, kLockBase + 3), F_UNLCK);

    ASSERT_TRUE(useArea(t, "", {.exclusive = false}));
    goTo(2);
    EXPECT_FALSE(rlock());
    EXPECT_FALSE(dbRLock(4));
    EXPECT_TRUE(dbRLock(3));
    EXPECT_FALSE(rt::db::flock());
    // An update of a record that is not locked is refused.
    goTo(1);
    EXPECT_THROW(fieldPut("name", "x"), rt::RuntimeError);
    EXPECT_TRUE(rlock());
    fieldPut("name", "mine");
    unlock();
    child.release();
    EXPECT_TRUE(rt::db::flock());
    goTo(2);
    fieldPut("name", "all mine");
    EXPECT_EQ(lockAt(file, kLockBase + 77), F_WRLCK); // the file lock covers every record
    unlock();
    EXPECT_EQ(lockAt(file, kLockBase + 77), F_UNLCK);
}

TEST_F(DbTest, ALockedFileRefusesAppendsOfOthers) {
    makeSample("t", 1);
    const std::string t = path("t");
    Holder child([&] { return useArea(t, "", {.exclusive = false}) && rt::db::flock(); });
    ASSERT_TRUE(child.ok());
    ASSERT_TRUE(useArea(t, "", {.exclusive = false}));
    EXPECT_THROW(appendBlank(), rt::RuntimeError);
    rt::setErrorHandler([](const rt::RuntimeError &) { return rt::ErrorAction::Default; });
    EXPECT_FALSE(appendBlank());
    EXPECT_EQ(lastRec(), 1u);
}

TEST_F(DbTest, WorkAreasOfOneProcessSeeEachOther) {
    makeSample("t", 3);
    const std::string t = path("t");
    ASSERT_TRUE(useArea(t, "a", {.newArea = true, .exclusive = false}));
    ASSERT_TRUE(useArea(t, "b", {.newArea = true, .exclusive = false}));

    selectArea("a");
    goTo(1);
    ASSERT_TRUE(rlock());
    selectArea("b");
    goTo(1);
    EXPECT_FALSE(rlock()); // held by the other work area
    EXPECT_FALSE(rt::db::flock());
    EXPECT_TRUE(dbRLock(2));
    selectArea("a");
    EXPECT_FALSE(dbRLock(2));
    fieldPut("name", "changed");
    unlock(); // writes the record
    selectArea("b");
    EXPECT_EQ(fieldGet("name"), rt::Value("R1        "));
    skip(0); // re-read
    EXPECT_EQ(fieldGet("name"), rt::Value("changed   "));
    EXPECT_TRUE(rlock()); // also gives up its lock on record 2
    selectArea("a");
    EXPECT_TRUE(dbRLock(2));

    // An append locks the new record for its writer and shows in the other area.
    ASSERT_TRUE(appendBlank());
    std::uint32_t added = recNo();
    EXPECT_EQ(added, 4u);
    fieldPut("name", "added");
    EXPECT_TRUE(currentArea()->isLocked(added));
    EXPECT_FALSE(currentArea()->isLocked(2)); // earlier record locks end with the append
    selectArea("b");
    EXPECT_EQ(lastRec(), 4u);
    goTo(added);
    EXPECT_FALSE(rlock());
    selectArea("a");
    commit();
    selectArea("b");
    goBottom();
    EXPECT_EQ(fieldGet("name"), rt::Value("added     "));
    // Closing a work area ends its locks.
    selectArea("a");
    closeArea();
    selectArea("b");
    EXPECT_TRUE(rlock());
    EXPECT_TRUE(rt::db::flock());
}

TEST_F(DbTest, ExclusiveOpensGrantEveryLock) {
    makeSample("t", 2);
    ASSERT_TRUE(useArea(path("t")));
    EXPECT_TRUE(rlock());
    EXPECT_TRUE(dbRLock(2));
    EXPECT_TRUE(rt::db::flock());
    EXPECT_EQ(lockAt(path("t.dbf"), kLockBase + 1), F_UNLCK);
    EXPECT_EQ(lockAt(path("t.dbf"), kShareByte), F_WRLCK);
}

// A change made under a lock is in the file once the lock is released, whatever the share
// mode: a process killed right after the release leaves it there.
TEST_F(DbTest, ReleasingALockWritesTheChangeIntoTheFile) {
    struct Release {
        const char *name;
        std::function<void()> release;
    };
    const Release releases[] = {
        {"dbRUnlock", [] { dbRUnlock(); }},
        {"dbRUnlock of the record", [] { dbRUnlock(recNo()); }},
        {"unlock", [] { unlock(); }},
        {"flock", [] { rt::db::flock(); }},
    };
    for (bool exclusive : {true, false}) {
        for (const Release &r : releases) {
            SCOPED_TRACE(std::string(exclusive ? "exclusive, " : "shared, ") + r.name);
            makeSample("t", 40);
            const std::string t = path("t");
            const pid_t pid = ::fork();
            if (pid == 0) {
                useArea(t, "", {.exclusive = exclusive});
                goTo(2);
                rlock();
                fieldPut("name", "changed");
                deleteRecord();
                goTo(30);
                rlock();
                fieldPut("n", 77);
                r.release();
                ::kill(::getpid(), SIGKILL);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status));
            ASSERT_TRUE(useArea(t, "", {.exclusive = false, .readOnly = true}));
            goTo(2);
            EXPECT_EQ(fieldGet("name"), rt::Value("changed   "));
            EXPECT_TRUE(deleted());
            goTo(30);
            EXPECT_EQ(fieldGet("n").number(), 77);
            closeAll();
            std::filesystem::remove(path("t.dbf"));
        }
    }
}
