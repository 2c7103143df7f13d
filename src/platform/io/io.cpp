/*
 * Low-level file work: a fault plan from the KW_IO_FAULT environment variable, whole-buffer
 * positional reads and writes, flushing, and WorkFile, which writes a sibling work file and
 * renames it over its target. The plan is read by a static initialiser before main(). setFaults
 * stores it, resets the count and raises detail::planned. detail::fault then counts each operation
 * it is asked about and answers an error number, or 0 to let the operation run. A WorkFile is
 * constructed, then written, then ends with replace() or keep(); otherwise its destructor removes
 * it.
 */
#include "platform/io/io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace rt::io {

namespace detail {
// Raised by setFaults and lowered by clearFaults.
std::atomic<bool> planned{false};
}

namespace {

// count is how many operations detail::fault has counted; hit records that a fault fired.
struct Plan {
    FaultPlan plan;
    std::atomic<std::uint64_t> count{0};
    std::atomic<bool> hit{false};
    std::string report; // where the count goes when the process ends ("" none)
};

// Built on first use, so the environment initialiser and the atexit handler both find it ready.
Plan &state() {
    static Plan p;
    return p;
}

// Written with plain calls: the report is the test's, not an operation of the run.
void writeReport() {
    const Plan &p = state();
    if (p.report.empty())
        return;
    char line[64];
    // One line "<count> <hit>", e.g. "17 1" when the 17th operation was the last counted and a
    // fault fired.
    const int n = std::snprintf(line, sizeof line, "%llu %d\n", static_cast<unsigned long long>(p.count.load()),
                                p.hit.load() ? 1 : 0);
    const int fd = ::open(p.report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // A failed report write is only noted on stderr; it never throws.
    if (::write(fd, line, static_cast<std::size_t>(n)) != n)
        std::fprintf(stderr, "KW_IO_FAULT: cannot write the report %s\n", p.report.c_str());
    ::close(fd);
}

// Whether the operation would make the file longer.
bool grows(Op op, int fd, std::int64_t at, std::uint64_t size) {
    // A Write with a negative position writes at the current offset. E.g. with a 100-byte file, 10
    // bytes at 95 grow it (105 > 100), but 10 bytes at 50 do not. If fstat fails, the answer is
    // false and no fault is made.
    if (op != Op::Write && op != Op::Truncate)
        return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return false;
    if (op == Op::Truncate)
        return static_cast<std::int64_t>(size) > st.st_size;
    if (at < 0)
        at = ::lseek(fd, 0, SEEK_CUR);
    return size > 0 && at + static_cast<std::int64_t>(size) > st.st_size;
}

// Accepts a name from the table or a positive decimal below 4096, e.g. "EIO" or "28". Anything
// else gives 0, which readItem takes as unreadable.
int errorNamed(std::string_view name) {
    static const struct {
        const char *name;
        int error;
    } kNames[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EDQUOT", EDQUOT}, {"EROFS", EROFS}, {"EACCES", EACCES}};
    for (const auto &n : kNames)
        if (name == n.name)
            return n.error;
    char *end = nullptr;
    const std::string text(name);
    const long v = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && v > 0 && v < 4096 ? static_cast<int>(v) : 0;
}

bool number(std::string_view text, std::uint64_t &out) {
    // At most 18 digits, so the value cannot overflow uint64. Zero is refused because a position
    // of 0 means no fault.
    if (text.empty() || text.size() > 18)
        return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return out > 0;
}

// One item of KW_IO_FAULT; false when it cannot be read.
bool readItem(std::string_view item, FaultPlan &plan, std::string &report) {
    // Forms: "count", "writes", "report=<path>", "fail@N[+][:ERROR]", "end@N" and "full@N". E.g.
    // "fail@3+:EIO" fails the third and every later operation with EIO. Only fail takes an error.
    if (item == "count")
        return true;
    if (item == "writes") {
        plan.writesOnly = true;
        return true;
    }
    if (item.rfind("report=", 0) == 0) {
        report = std::string(item.substr(7));
        return !report.empty();
    }
    const auto atSign = item.find('@');
    if (atSign == std::string_view::npos)
        return false;
    const std::string_view what = item.substr(0, atSign);
    std::string_view rest = item.substr(atSign + 1);
    std::string_view error;
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        error = rest.substr(colon + 1);
        rest = rest.substr(0, colon);
    }
    if (what == "fail" && !rest.empty() && rest.back() == '+') {
        plan.onward = true;
        rest.remove_suffix(1);
    }
    if (!number(rest, plan.at))
        return false;
    if (what == "fail") {
        plan.fault = Fault::Fail;
        if (!error.empty() && !(plan.error = errorNamed(error)))
            return false;
        return true;
    }
    if (!error.empty())
        return false;
    if (what == "end")
        plan.fault = Fault::End;
    else if (what == "full")
        plan.fault = Fault::DiskFull;
    else
        return false;
    return true;
}

// The plan of the environment, set before main() runs.
const bool fromEnvironment = [] {
    const char *text = std::getenv("KW_IO_FAULT");
    if (!text)
        return false;
    FaultPlan plan;
    std::string report;
    std::string_view all(text);
    while (true) {
        // With no comma, substr(0, npos) takes the whole remaining text as the last item.
        const auto comma = all.find(',');
        if (!readItem(all.substr(0, comma), plan, report)) {
            std::fprintf(stderr, "KW_IO_FAULT: cannot read \"%s\"\n", text);
            // Any unreadable item stops the program with status 2 before main() runs.
            std::_Exit(2);
        }
        if (comma == std::string_view::npos)
            break;
        all.remove_prefix(comma + 1);
    }
    setFaults(plan);
    state().report = report;
    // writeReport runs at normal exit only when a report file was named.
    if (!report.empty())
        std::atexit(writeReport);
    return true;
}();

[[noreturn]] void fail(ErrorKind kind, const std::string &description, const std::filesystem::path &file, int error) {
    throw RuntimeError(kind, description, file.string(), error);
}

} // namespace

void setFaults(const FaultPlan &plan) {
    Plan &p = state();
    p.plan = plan;
    // Counting restarts here, so N in the plan counts from this call.
    p.count = 0;
    p.hit = false;
    detail::planned.store(true);
}

void clearFaults() {
    detail::planned.store(false);
    // The count and hit stay, so faultReport still reads them after clearing.
    state().plan = FaultPlan{};
}

FaultReport faultReport() {
    const Plan &p = state();
    return {p.count.load(), p.hit.load()};
}

int detail::fault(Op op, int fd, std::int64_t at, std::uint64_t size) {
    Plan &p = state();
    const FaultPlan &plan = p.plan;
    // With "writes", opens and reads pass without being counted.
    if (plan.writesOnly && (op == Op::Open || op == Op::Read))
        return 0;
    // Numbering starts at 1: the first operation asked about is 1.
    const std::uint64_t n = p.count.fetch_add(1) + 1;
    // Operations before the N-th always pass.
    if (plan.at == 0 || n < plan.at)
        return 0;
    switch (plan.fault) {
    case Fault::None:
        return 0;
    case Fault::End:
        // The report is written here because _exit skips atexit handlers.
        p.hit = true;
        writeReport();
        ::_exit(kEndStatus);
    case Fault::Fail:
        // Without '+', only the N-th operation fails; every later one passes.
        if (n != plan.at && !plan.onward)
            return 0;
        p.hit = true;
        return plan.error;
    case Fault::DiskFull:
        // From the N-th operation on, each one that would lengthen a file fails with ENOSPC.
        if (!grows(op, fd, at, size))
            return 0;
        p.hit = true;
        return ENOSPC;
    }
    return 0;
}

// Starts write-back of the range without waiting; any failure is ignored.
void writeBackHint(int fd, std::int64_t from, std::int64_t length) {
    ::sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE);
}

// ---- whole reads and writes ------------------------------------------------------------------

std::size_t readAt(int fd, char *buffer, std::size_t count, std::int64_t offset, const std::filesystem::path &file) {
    // Retries on EINTR and stops early only at end of file, so a short count means the file ended.
    // Other errors throw a Read error.
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = io::pread(fd, buffer + done, count - done, offset + static_cast<std::int64_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(ErrorKind::Read, "read error", file, errno);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void writeAt(int fd, const char *data, std::size_t count, std::int64_t offset, const std::filesystem::path &file) {
    // Loops until every byte is written. EINTR is retried; other errors throw a Write error.
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = io::pwrite(fd, data + done, count - done, offset + static_cast<std::int64_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(ErrorKind::Write, "write error", file, errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

std::int64_t fileSize(int fd, const std::filesystem::path &file) {
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        fail(ErrorKind::Read, "cannot examine file", file, errno);
    return st.st_size;
}

void syncFile(int fd, const std::filesystem::path &file) {
    if (io::fsync(fd) != 0)
        fail(ErrorKind::Write, "cannot flush file to disk", file, errno);
}

void syncData(int fd, const std::filesystem::path &file) {
    if (io::fdatasync(fd) != 0)
        fail(ErrorKind::Write, "cannot flush file to disk", file, errno);
}

bool syncFolder(const std::filesystem::path &folder) {
    // When the fault plan answers an error for this sync, detail::refuse decides the result and no
    // real fsync is made.
    if (const int e = detail::check(Op::Sync))
        return detail::refuse(e) == 0;
    // An empty folder, e.g. the parent of a bare file name, means the current directory.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// ---- replacing a file whole ------------------------------------------------------------------

namespace {

// An open-file-description lock on one byte: it waits for conflicting locks, and closing this
// descriptor releases it.
bool lockByte(int fd, short type, std::int64_t at) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    while (::fcntl(fd, F_OFD_SETLKW, &fl) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

bool sameFile(int fd, const std::filesystem::path &name) {
    struct stat a{}, b{};
    return ::fstat(fd, &a) == 0 && ::lstat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What stands at the work file's name when a writer of the same target takes turns: another
// writer's work file (waited for: once its lock is free, it was put in place or given up, or
// its writer died), a stale one or something else placed there (removed).
void clearTurn(const std::filesystem::path &work, std::int64_t turnByte) {
    // O_NOFOLLOW makes a symlink fail to open, so it falls into the removal branch. O_NONBLOCK
    // keeps a FIFO at the name from blocking the open.
    const int fd = io::open(work.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return;
        // A link or a file we may not read: not a work file of ours.
        if (io::unlink(work.c_str()) != 0 && errno != ENOENT)
            fail(ErrorKind::Create, "cannot remove " + work.string(), work, errno);
        return;
    }
    struct stat st{};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // The read lock waits until the other writer's write lock on the byte is released.
    if (regular && !lockByte(fd, F_RDLCK, turnByte)) {
        const int e = errno;
        ::close(fd);
        fail(ErrorKind::Lock, "cannot lock " + work.string(), work, e);
    }
    // Still at the name once its lock is free: its writer is gone.
    const bool stale = sameFile(fd, work);
    ::close(fd);
    if (stale && io::unlink(work.c_str()) != 0 && errno != ENOENT)
        fail(ErrorKind::Create, "cannot remove " + work.string(), work, errno);
}

} // namespace

WorkFile::WorkFile(const std::filesystem::path &target, const WorkFileOptions &options)
    : target_(target), work_(target) {
    work_ += options.suffix;
    struct stat st{};
    const bool like = !options.mode && ::stat(target.c_str(), &st) == 0;
    // The mode is the explicit one if given, else the target's permission bits, else 0666. The
    // umask applies at creation.
    const mode_t mode = options.mode ? *options.mode : like ? (st.st_mode & 07777) : 0666;
    for (int tries = 0;; ++tries) {
        // O_EXCL means a success is a file this writer created itself.
        fd_ = io::open(work_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            if (!options.turnByte)
                break;
            if (!lockByte(fd_, F_WRLCK, *options.turnByte)) {
                const int e = errno;
                discard();
                fail(ErrorKind::Lock, "cannot lock " + work_.string(), work_, e);
            }
            // The file locked must still be the one at the name.
            if (sameFile(fd_, work_))
                break;
            ::close(fd_); // taken for a stale one and removed by another writer before the lock
            fd_ = -1;
            continue;
        }
        // Each clash with an existing file is cleared and retried, up to 1000 times.
        if (errno != EEXIST || tries >= 1000)
            fail(ErrorKind::Create, "cannot create work file", work_, errno);
        if (options.turnByte)
            clearTurn(work_, *options.turnByte);
        else if (io::unlink(work_.c_str()) != 0 && errno != ENOENT)
            fail(ErrorKind::Create, "cannot remove " + work_.string(), work_, errno);
    }
    if (like)
        ::fchmod(fd_, mode); // what the umask took away
}

WorkFile::~WorkFile() { discard(); }

void WorkFile::discard() {
    if (fd_ < 0)
        return;
    // The name is removed before closing. A writer waiting on the turn lock then finds the name
    // gone and does not remove a newer file.
    io::unlink(work_.c_str());
    ::close(fd_);
    fd_ = -1;
}

void WorkFile::write(const void *data, std::size_t size, std::int64_t at) {
    writeAt(fd_, static_cast<const char *>(data), size, at, target_);
}

int WorkFile::replace() {
    // The data is flushed before the rename, so the target name never leads to unflushed contents.
    // The folder flush after it makes the rename itself durable; its result is ignored.
    syncFile(fd_, target_);
    if (io::rename(work_.c_str(), target_.c_str()) != 0)
        fail(ErrorKind::Write, "cannot replace " + target_.string(), target_, errno);
    // The open descriptor, with any turn lock, now belongs to the caller, who must close it. The
    // destructor no longer removes anything.
    const int fd = fd_;
    fd_ = -1;
    syncFolder(target_.parent_path());
    return fd;
}

void WorkFile::keep() {
    ::close(fd_);
    fd_ = -1;
}

void replaceFile(const std::filesystem::path &target, std::string_view data, const WorkFileOptions &options) {
    // The whole data is written from offset 0. The descriptor from replace() is closed at once,
    // which releases any turn lock.
    WorkFile work(target, options);
    work.write(data.data(), data.size(), 0);
    ::close(work.replace());
}

} // namespace rt::io
