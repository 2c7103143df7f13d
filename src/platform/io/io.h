#pragma once
// The program's one way to its files. Every read, write, sync, truncation, rename, removal and
// creation of a table, memo, index, work file or plain file goes through here (error.log
// excepted: what reports a fault must not meet one). The calls are the POSIX ones with the same
// arguments and answers (-1 and errno on failure); the helpers below them throw
// rt::RuntimeError naming the file, with the errno in osCode.
//
// Counted faults (tests only). While a fault plan is set, every call counts as one operation:
//   reads:     open (without O_CREAT), read, pread
//   mutating:  create (open with O_CREAT or O_TRUNC), write, pwrite, fsync, fdatasync, the sync
//              of a folder, ftruncate, rename, unlink
// and the plan can
//   - fail the Nth operation with an errno (once, or every operation from N on), as the system
//     call would: nothing of it happens, -1 and the errno come back;
//   - end the process at the Nth operation with _exit(kEndStatus), like a kill: the operation
//     does not happen, no buffer is flushed, no exit routine runs;
//   - fill the disk at the Nth operation: from then on every write or ftruncate that would make
//     a file longer fails with ENOSPC; writes within a file's length, shrinking, creating,
//     renaming and removing still work, as on a real full disk.
// `writesOnly` counts the mutating operations alone (reads then never fail), for walks where
// reads would make them long. With no fault (Fault::None) the plan only counts. A test walks
// N = 1, 2, ... over a whole task until faultReport().hit stays false, and replays any step from
// its N. The count is taken across threads; a task whose reads run on a thread of their own
// beside writes of the main thread (a scan's read ahead) counts deterministically only with
// writesOnly. Without a plan each call costs one test of a flag.
//
// From the environment, for a test's child process: KW_IO_FAULT (read at start, honoured only
// when set) is a comma-separated list of
//   count           count only
//   fail@N[:ERR]    fail operation N with ERR (ENOSPC, EIO, EDQUOT, EROFS, EACCES or a number;
//                   EIO when left out); fail@N+[:ERR] fails every operation from N on
//   end@N           end the process at operation N (exit status kEndStatus)
//   full@N          the disk is full from operation N on
//   writes          count the mutating operations only
//   report=PATH     when the process ends (exit, or the end above), write "<operations> <hit>"
//                   (hit 0 or 1) into PATH
// e.g. KW_IO_FAULT=fail@7:ENOSPC,writes,report=/tmp/n. A value that cannot be read ends the
// program at start with a message, so that a misspelt plan never passes for a clean run.
#include "platform/core/error.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace rt::io {

// ---- counted faults --------------------------------------------------------------------------

enum class Fault { None, Fail, End, DiskFull };

struct FaultPlan {
    Fault fault = Fault::None;
    std::uint64_t at = 0;    // the counted operation it hits, 1 for the first; 0: none
    int error = EIO;         // Fail: the errno
    bool onward = false;     // Fail: every counted operation from `at` on fails
    bool writesOnly = false; // count the mutating operations only
};

// The exit status of a process ended by Fault::End.
inline constexpr int kEndStatus = 86;

// Sets the plan and starts counting from 0 (replacing a plan from the environment).
void setFaults(const FaultPlan &plan);
// No plan any more: nothing is counted.
void clearFaults();

struct FaultReport {
    std::uint64_t operations = 0; // counted since the plan was set
    bool hit = false;             // the fault met an operation (Fail, DiskFull)
};
FaultReport faultReport();

// While it lives, the plan is set; then none again.
class FaultScope {
public:
    explicit FaultScope(const FaultPlan &plan) { setFaults(plan); }
    ~FaultScope() { clearFaults(); }
    FaultScope(const FaultScope &) = delete;
    FaultScope &operator=(const FaultScope &) = delete;
};

enum class Op : unsigned char { Open, Read, Create, Write, Sync, Truncate, Rename, Unlink };

namespace detail {
extern std::atomic<bool> planned;
// The errno the plan gives this operation, 0 to let it happen. `at` is the offset of a write
// (-1: at the descriptor's position), `size` its length or the length of a truncation.
int fault(Op op, int fd, std::int64_t at, std::uint64_t size);
inline int check(Op op, int fd = -1, std::int64_t at = -1, std::uint64_t size = 0) {
    if (planned.load(std::memory_order_relaxed)) [[unlikely]]
        return fault(op, fd, at, size);
    return 0;
}
inline int refuse(int error) {
    errno = error;
    return -1;
}
} // namespace detail

// ---- the system calls ------------------------------------------------------------------------

inline int open(const char *file, int flags, mode_t mode = 0) {
    if (const int e = detail::check((flags & (O_CREAT | O_TRUNC)) ? Op::Create : Op::Open))
        return detail::refuse(e);
    return ::open(file, flags, mode);
}
inline ssize_t pread(int fd, void *buffer, std::size_t count, std::int64_t offset) {
    if (const int e = detail::check(Op::Read))
        return detail::refuse(e);
    return ::pread(fd, buffer, count, static_cast<off_t>(offset));
}
inline ssize_t read(int fd, void *buffer, std::size_t count) {
    if (const int e = detail::check(Op::Read))
        return detail::refuse(e);
    return ::read(fd, buffer, count);
}
inline ssize_t pwrite(int fd, const void *data, std::size_t count, std::int64_t offset) {
    if (const int e = detail::check(Op::Write, fd, offset, count))
        return detail::refuse(e);
    return ::pwrite(fd, data, count, static_cast<off_t>(offset));
}
inline ssize_t write(int fd, const void *data, std::size_t count) {
    if (const int e = detail::check(Op::Write, fd, -1, count))
        return detail::refuse(e);
    return ::write(fd, data, count);
}
inline int fsync(int fd) {
    if (const int e = detail::check(Op::Sync))
        return detail::refuse(e);
    return ::fsync(fd);
}
inline int fdatasync(int fd) {
    if (const int e = detail::check(Op::Sync))
        return detail::refuse(e);
    return ::fdatasync(fd);
}
inline int ftruncate(int fd, std::int64_t length) {
    if (const int e = detail::check(Op::Truncate, fd, 0, static_cast<std::uint64_t>(length)))
        return detail::refuse(e);
    return ::ftruncate(fd, static_cast<off_t>(length));
}
inline int rename(const char *from, const char *to) {
    if (const int e = detail::check(Op::Rename))
        return detail::refuse(e);
    return ::rename(from, to);
}
inline int unlink(const char *file) {
    if (const int e = detail::check(Op::Unlink))
        return detail::refuse(e);
    return ::unlink(file);
}
// Closing is not an operation of the count (its errors are those of the writes before it).
inline int close(int fd) { return ::close(fd); }
// Starts writing a range of the file back to the disk without waiting (a hint; what fails
// shows at the next sync). Not counted.
void writeBackHint(int fd, std::int64_t from, std::int64_t length);

// ---- whole reads and writes, throwing --------------------------------------------------------
// Errors: rt::RuntimeError of kind Read or Write naming `file`, osCode the errno.

// Reads `count` bytes at `offset` (interrupted and short reads continued); fewer only at the end
// of the file.
std::size_t readAt(int fd, char *buffer, std::size_t count, std::int64_t offset, const std::filesystem::path &file);
void writeAt(int fd, const char *data, std::size_t count, std::int64_t offset, const std::filesystem::path &file);
std::int64_t fileSize(int fd, const std::filesystem::path &file);
void syncFile(int fd, const std::filesystem::path &file); // fsync
void syncData(int fd, const std::filesystem::path &file); // fdatasync
// Persists the folder's entries (after a rename or creation in it). False when that failed: a
// rename stands all the same, it may only be lost in a power cut; nothing can mend that.
bool syncFolder(const std::filesystem::path &folder);

// ---- replacing a file whole ------------------------------------------------------------------

struct WorkFileOptions {
    std::string suffix = ".tmp";   // the work file is the target's name with this added
    std::optional<mode_t> mode{};  // unset: the target's permissions, 0666 less the umask without one
    // Writers of one target that must take turns: each holds a write lock on this byte of its
    // work file while it writes it, and a second writer waits for the first one's lock before it
    // removes what is left at the work file's name. After replace() the lock stays on the
    // descriptor, now that of the target, until its owner lets go or closes it.
    std::optional<std::int64_t> turnByte{};
};

// A new version of a file written beside it and put in its place whole: a kill or a write error
// at any moment leaves the old file or the new one. The work file (target + suffix) is created
// exclusively (O_EXCL | O_NOFOLLOW) after whatever was left at its name is removed, so that
// nothing placed there (a link to another file) is ever written through. A work file that is not
// put in place is removed when the object goes. Errors: rt::RuntimeError (Create, Write, Lock)
// with osCode the errno, naming the target (the work file when it cannot be made).
class WorkFile {
public:
    explicit WorkFile(const std::filesystem::path &target, const WorkFileOptions &options = {});
    ~WorkFile();
    WorkFile(const WorkFile &) = delete;
    WorkFile &operator=(const WorkFile &) = delete;

    int fd() const { return fd_; }
    const std::filesystem::path &path() const { return work_; }
    const std::filesystem::path &target() const { return target_; }
    void write(const void *data, std::size_t size, std::int64_t at);

    // Syncs the work file, renames it over the target and syncs the folder. Returns the open
    // descriptor, now of the target (the caller closes it).
    [[nodiscard]] int replace();
    // Closes the work file and leaves it at its name when the object goes: for work that puts
    // several files in place only once all of them are written, by a rename of its own (perhaps
    // in a later run, after a kill). It is not synced: the caller syncs the files it kept before
    // it relies on them (many files go to the disk faster in one pass after all are written).
    void keep();

private:
    void discard();

    std::filesystem::path target_, work_;
    int fd_ = -1;
};

// The whole file `target` replaced by `data` through a work file (see WorkFile).
void replaceFile(const std::filesystem::path &target, std::string_view data, const WorkFileOptions &options = {});

} // namespace rt::io
