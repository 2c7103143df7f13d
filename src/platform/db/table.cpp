#include "platform/db/table.h"

#include "platform/core/value.h"
#include "platform/db/fileio.h"
#include "platform/db/memo.h"
#include "platform/file/file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace rt::db {

namespace {

constexpr char kEof = dbf::kEof;
constexpr std::size_t kWindowBytes = 64 * 1024;
constexpr std::size_t kPackChunk = 1 << 20;

bool isMemoType(char t) { return t == 'M' || t == 'G' || t == 'P' || t == 'B'; }

// dBASE III+/IV and Clipper tables keep 3 in the low bits of the version byte; FoxPro
// marks a memo file with 0xF5 (0xE5 for some of its relatives), Visual FoxPro uses 0x30..0x32.
bool knownVersion(unsigned char v) {
    return (v & 0x07) == 0x03 || v == 0xf5 || v == 0xe5 || (v >= 0x30 && v <= 0x32);
}

std::uint32_t today() {
    const Date d = Date::today();
    return static_cast<std::uint32_t>(d.year() - 1900) << 16 | static_cast<std::uint32_t>(d.month()) << 8 |
           static_cast<std::uint32_t>(d.day());
}

void putDate(unsigned char *header, std::uint32_t date) {
    header[dbf::kDate] = static_cast<unsigned char>(date >> 16);
    header[dbf::kDate + 1] = static_cast<unsigned char>(date >> 8);
    header[dbf::kDate + 2] = static_cast<unsigned char>(date);
}

void stampDate(unsigned char *header) { putDate(header, today()); }

// The stamp as a header (its first dbf::kChanges + 4 bytes at least) holds it.
TableStamp stampOf(const unsigned char *header) {
    return {io::rd32(header + dbf::kChanges),
            static_cast<std::uint32_t>(header[dbf::kDate]) << 16 |
                static_cast<std::uint32_t>(header[dbf::kDate + 1]) << 8 | header[dbf::kDate + 2]};
}

void putStamp(unsigned char *header, TableStamp stamp) {
    putDate(header, stamp.date);
    io::wr32(header + dbf::kChanges, stamp.changes);
}

TableStamp bumped(TableStamp stamp) { return {stamp.changes + 1, today()}; }

std::filesystem::path asideName(const std::filesystem::path &file) {
    auto p = file;
    p += ".tmp";
    return p;
}

} // namespace

// Window of consecutive records of an exclusive open, written back when it moves.
struct DbfTable::Cache {
    std::vector<char> buffer;
    std::uint32_t capacity = 1;
    std::uint32_t start = 0; // first record in the window, 0 when empty
    std::uint32_t count = 0;
    std::uint32_t dirtyLo = UINT32_MAX, dirtyHi = 0; // window indexes [lo, hi)
    std::uint32_t last = 0; // the record read last: tells walks from jumps

    bool holds(std::uint32_t recno) const { return start != 0 && recno >= start && recno < start + count; }
    char *at(std::uint32_t recno, int length) { return buffer.data() + std::size_t(recno - start) * length; }
    void markDirty(std::uint32_t index) {
        dirtyLo = std::min(dirtyLo, index);
        dirtyHi = std::max(dirtyHi, index + 1);
    }
};

// ---- creating ------------------------------------------------------------------------------

bool createTableFile(const std::filesystem::path &dbf, const std::vector<FieldDef> &fields) {
    if (fields.empty() || fields.size() > 1024)
        io::fail(ErrorKind::Argument, "a table needs 1 to 1024 fields", dbf);
    std::string header(dbf::kHeaderSize, '\0');
    int recordLength = 1;
    bool memo = false;
    std::vector<std::string> seen;
    for (const FieldDef &f : fields) {
        std::string name = f.name;
        for (char &c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        bool nameOk = !name.empty() && name.size() <= 10 && std::isalpha(static_cast<unsigned char>(name[0]));
        for (char c : name)
            nameOk = nameOk && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        if (!nameOk)
            io::fail(ErrorKind::Argument, "bad field name '" + f.name + "'", dbf);
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            io::fail(ErrorKind::Argument, "field name used twice: " + name, dbf);
        seen.push_back(name);
        int width = f.width, decimals = 0;
        switch (f.type) {
        case 'C':
            if (width < 1 || width > 254)
                io::fail(ErrorKind::Argument, "character field " + name + " needs a width of 1 to 254", dbf);
            break;
        case 'N':
            if (width < 1 || width > 20 || f.decimals < 0 || (f.decimals > 0 && f.decimals > width - 2))
                io::fail(ErrorKind::Argument, "bad width or decimals of numeric field " + name, dbf);
            decimals = f.decimals;
            break;
        case 'L': width = 1; break;
        case 'D': width = 8; break;
        case 'M': width = 10; memo = true; break;
        default:
            io::fail(ErrorKind::Argument, std::string("unknown field type ") + f.type + " of " + name, dbf);
        }
        std::string d(dbf::kFieldSize, '\0');
        std::memcpy(d.data() + dbf::kFieldName, name.data(), name.size());
        d[dbf::kFieldType] = f.type;
        io::wr32(reinterpret_cast<unsigned char *>(d.data()) + dbf::kFieldOffset, static_cast<std::uint32_t>(recordLength));
        d[dbf::kFieldWidth] = static_cast<char>(width);
        d[dbf::kFieldDecimals] = static_cast<char>(decimals);
        header += d;
        recordLength += width;
    }
    if (recordLength > 65535)
        io::fail(ErrorKind::Argument, "record longer than 65535 bytes", dbf);
    header += static_cast<char>(dbf::kFieldsEnd);
    auto *h = reinterpret_cast<unsigned char *>(header.data());
    h[dbf::kVersion] = memo ? 0xf5 : 0x03;
    stampDate(h);
    io::wr16(h + dbf::kHeaderLength, static_cast<std::uint16_t>(header.size()));
    io::wr16(h + dbf::kRecordLength, static_cast<std::uint16_t>(recordLength));
    h[dbf::kLanguage] = kLanguageDriver850;
    header += kEof;

    std::filesystem::path memoPath = dbf;
    memoPath.replace_extension(".fpt");
    int fd = io::open(dbf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        io::fail(ErrorKind::Create, "cannot create table", dbf, errno);
    }
    int mfd = -1;
    try {
        if (memo) {
            mfd = io::open(memoPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (mfd < 0)
                io::fail(ErrorKind::Create, "cannot create memo file", memoPath, errno);
            MemoFile::createEmpty(mfd, MemoFile::Kind::Fpt, MemoFile::kFptBlockSize, memoPath);
            io::syncFile(mfd, memoPath);
            io::close(std::exchange(mfd, -1));
        }
        io::writeAt(fd, header.data(), header.size(), 0, dbf);
        io::syncFile(fd, dbf);
    } catch (...) {
        if (mfd >= 0) {
            io::close(mfd);
            io::unlink(memoPath.c_str());
        }
        io::close(fd);
        io::unlink(dbf.c_str());
        throw;
    }
    io::close(fd);
    return true;
}

// ---- opening -------------------------------------------------------------------------------

DbfTable::DbfTable(const std::filesystem::path &dbf, bool exclusive, bool readOnly)
    : path_(dbf), exclusive_(exclusive), readOnly_(readOnly) {
    openFiles();
}

DbfTable::~DbfTable() {
    try {
        flush();
    } catch (...) {
        // A close cannot report anything; commit() and flush() before it do.
    }
    memo_.reset();
    if (fd_ >= 0)
        io::close(fd_);
}

void DbfTable::openFiles() {
    // Read-only opens still ask for a writable descriptor where the file allows it, since the
    // OS write locks that an exclusive open and record locks take need one.
    fd_ = io::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0 && readOnly_ && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd_ = io::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        io::fail(ErrorKind::Open, "cannot open table", path_, errno);
    try {
        lockShareMode(fd_);
        readHeader();
        bool memoFields = std::any_of(fields_.begin(), fields_.end(), [](const FieldDef &f) { return isMemoType(f.type); });
        if (memoFields) {
            bool dbase3 = version_ == 0x83;
            auto fpt = io::findSibling(path_, ".fpt");
            auto dbt = io::findSibling(path_, ".dbt");
            if (!fpt.empty() && !(dbase3 && !dbt.empty()))
                memo_ = std::make_unique<MemoFile>(fpt, MemoFile::Kind::Fpt, !readOnly_, exclusive_);
            else if (!dbt.empty())
                memo_ = std::make_unique<MemoFile>(dbt, MemoFile::Kind::Dbt3, !readOnly_, exclusive_);
            else
                io::fail(ErrorKind::Corrupt, "memo file of the table is missing", path_);
        }
    } catch (...) {
        io::close(fd_);
        fd_ = -1;
        throw;
    }
    if (exclusive_ && !readOnly_) {
        // Work files of a pack or rewrite that was cut short (and of a zap of older versions,
        // which wrote the memo file anew): the table itself is whole.
        io::unlink(asideName(path_).c_str());
        if (memo_)
            io::unlink(asideName(memo_->path()).c_str());
    }
    if (exclusive_) {
        cache_ = std::make_unique<Cache>();
        cache_->capacity = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kWindowBytes / recordLength_));
        cache_->buffer.resize(std::size_t(cache_->capacity) * recordLength_);
    }
}

void DbfTable::lockShareMode(int fd) {
    if (io::lockRange(fd, exclusive_ ? io::Lock::Write : io::Lock::Read, kShareByte, 1))
        return;
    if (errno == EAGAIN || errno == EACCES)
        io::fail(ErrorKind::Sharing, exclusive_ ? "table is in use, exclusive open refused"
                                                : "table is opened exclusively by another user",
                 path_, errno);
    if (errno == EBADF && exclusive_ && io::lockRange(fd, io::Lock::Read, kShareByte, 1))
        return; // read-only file: the best this descriptor can hold
    io::fail(ErrorKind::Open, "cannot lock table", path_, errno);
}

void DbfTable::readHeader() {
    std::int64_t size = io::fileSize(fd_, path_);
    unsigned char h[dbf::kHeaderSize];
    if (size < std::int64_t(sizeof h) || io::readAt(fd_, reinterpret_cast<char *>(h), sizeof h, 0, path_) < sizeof h)
        io::fail(ErrorKind::Corrupt, size == 0 ? "not a DBF table (empty file)" : "not a DBF table (file too short)", path_);
    version_ = h[dbf::kVersion];
    headerLength_ = io::rd16(h + dbf::kHeaderLength);
    recordLength_ = io::rd16(h + dbf::kRecordLength);
    const unsigned month = h[dbf::kDate + 1], day = h[dbf::kDate + 2];
    if (!knownVersion(version_) || headerLength_ < int(dbf::kHeaderSize) + 1 || recordLength_ < 2 || month > 12 ||
        day > 31)
        io::fail(ErrorKind::Corrupt, "not a DBF table", path_);
    if (headerLength_ > size)
        io::fail(ErrorKind::Corrupt, "table is cut off inside its header", path_);
    std::vector<unsigned char> block(static_cast<std::size_t>(headerLength_));
    io::readAt(fd_, reinterpret_cast<char *>(block.data()), block.size(), 0, path_);
    int offset = 1;
    std::size_t pos = dbf::kHeaderSize;
    fields_.clear();
    for (;;) {
        if (pos < block.size() && block[pos] == dbf::kFieldsEnd)
            break;
        if (pos + dbf::kFieldSize > block.size())
            io::fail(ErrorKind::Corrupt, "field descriptors of the table are damaged", path_);
        const unsigned char *d = block.data() + pos;
        FieldDef f;
        std::size_t n = 0;
        while (n < dbf::kFieldNameSize && d[dbf::kFieldName + n] != 0)
            ++n;
        f.name.assign(reinterpret_cast<const char *>(d) + dbf::kFieldName, n);
        while (!f.name.empty() && f.name.back() == ' ')
            f.name.pop_back();
        f.type = static_cast<char>(std::toupper(d[dbf::kFieldType]));
        f.width = d[dbf::kFieldWidth];
        f.decimals = d[dbf::kFieldDecimals];
        if (f.type == 'C' && f.decimals > 0) { // Clipper's long character fields
            f.width += f.decimals * 256;
            f.decimals = 0;
        }
        bool nameOk = !f.name.empty();
        for (char c : f.name)
            nameOk = nameOk && static_cast<unsigned char>(c) > 32 && static_cast<unsigned char>(c) < 127;
        if (!nameOk || f.width == 0 || !std::isalpha(static_cast<unsigned char>(f.type)))
            io::fail(ErrorKind::Corrupt, "field descriptors of the table are damaged", path_);
        f.offset = offset;
        offset += f.width;
        fields_.push_back(std::move(f));
        pos += dbf::kFieldSize;
    }
    if (fields_.empty() || offset != recordLength_)
        io::fail(ErrorKind::Corrupt, "field descriptors disagree with the record length", path_);
    // The records start right after the descriptors' end mark (and Visual FoxPro's 263-byte
    // link to its database); some writers pad the header with zeros. Anything else there
    // means a header length that would shift every field.
    std::size_t records = pos + 1 + (version_ >= 0x30 && version_ <= 0x32 ? dbf::kFoxLinkSize : 0);
    bool lengthOk = records <= block.size();
    for (std::size_t i = records; lengthOk && i < block.size(); ++i)
        lengthOk = block[i] == 0;
    if (!lengthOk)
        io::fail(ErrorKind::Corrupt,
                 "header length " + std::to_string(headerLength_) + " does not match the field descriptors (" +
                     std::to_string(records) + ")",
                 path_);
    // The records that are really there count, whatever the header says: a crash during an
    // append can leave the header behind the file (or a record cut off at its end). The size
    // is taken after the header was read: another program appending meanwhile writes its
    // record before the count.
    size = io::fileSize(fd_, path_);
    count_ = static_cast<std::uint32_t>((size - headerLength_) / recordLength_);
    headerDirty_ = false;
    stamp_ = stampBefore_ = stampOf(h);
    const std::uint32_t promised = io::rd32(h + dbf::kCount);
    if (promised > count_) {
        // Records are written before the count, so the file was cut: what is whole is read.
        rt::file::appendErrorLog("table " + path_.string() + " is shorter than its header says: " +
                                 std::to_string(promised) + " records promised, " + std::to_string(count_) +
                                 " whole ones read");
        headerDirty_ = !readOnly_; // the count is set right once
    }
}

std::uint32_t DbfTable::recordCount(bool refresh) {
    if (refresh && !exclusive_) {
        std::int64_t size = io::fileSize(fd_, path_);
        count_ = size < headerLength_ ? 0 : static_cast<std::uint32_t>((size - headerLength_) / recordLength_);
    }
    return count_;
}

// ---- records -------------------------------------------------------------------------------

void DbfTable::loadWindow(std::uint32_t recno, bool backward) {
    Cache &c = *cache_;
    flushWindow();
    std::uint32_t start = recno;
    if (backward)
        start = recno > c.capacity ? recno - c.capacity + 1 : 1;
    std::uint32_t n = std::min(c.capacity, count_ - start + 1);
    std::size_t got = io::readAt(fd_, c.buffer.data(), std::size_t(n) * recordLength_,
                                 headerLength_ + std::int64_t(start - 1) * recordLength_, path_);
    c.start = start;
    c.count = static_cast<std::uint32_t>(got / recordLength_);
    if (!c.holds(recno))
        io::fail(ErrorKind::Read, "table is shorter than expected", path_);
}

void DbfTable::flushWindow() {
    Cache &c = *cache_;
    if (c.dirtyHi > c.dirtyLo) {
        const std::size_t size = std::size_t(c.dirtyHi - c.dirtyLo) * recordLength_;
        const std::int64_t at = headerLength_ + std::int64_t(c.start - 1 + c.dirtyLo) * recordLength_;
        io::writeAt(fd_, c.buffer.data() + std::size_t(c.dirtyLo) * recordLength_, size, at, path_);
        wrote(at, size);
        c.dirtyLo = UINT32_MAX;
        c.dirtyHi = 0;
    }
}

bool DbfTable::read(std::uint32_t recno, char *image) {
    if (recno == 0 || recno > count_) {
        if (exclusive_ || recno == 0 || recno > recordCount(true))
            return false;
    }
    if (cache_) {
        Cache &c = *cache_;
        if (!c.holds(recno)) {
            // Walks in record order move the window on; a jump (key order, goTo) reads only
            // its record, which is on disk: records are only buffered inside the window.
            bool forward = c.last == 0 || recno == c.last + 1;
            bool backward = recno + 1 == c.last;
            c.last = recno;
            if (!forward && !backward) {
                std::size_t got = io::readAt(fd_, image, recordLength_,
                                             headerLength_ + std::int64_t(recno - 1) * recordLength_, path_);
                return got == static_cast<std::size_t>(recordLength_);
            }
            loadWindow(recno, backward);
        }
        c.last = recno;
        std::memcpy(image, c.at(recno, recordLength_), recordLength_);
        return true;
    }
    std::size_t got = io::readAt(fd_, image, recordLength_, headerLength_ + std::int64_t(recno - 1) * recordLength_, path_);
    return got == static_cast<std::size_t>(recordLength_);
}

std::uint32_t DbfTable::readRecords(std::uint32_t first, std::uint32_t count, char *images) {
    const std::uint32_t total = recordCount(!exclusive_);
    if (first == 0 || first > total || count == 0)
        return 0;
    count = std::min(count, total - first + 1);
    if (cache_)
        flushWindow();
    return readImages(first, count, images);
}

std::uint32_t DbfTable::readImages(std::uint32_t first, std::uint32_t count, char *images) const {
    std::size_t got = io::readAt(fd_, images, std::size_t(count) * recordLength_,
                                 headerLength_ + std::int64_t(first - 1) * recordLength_, path_);
    return static_cast<std::uint32_t>(got / recordLength_);
}

void DbfTable::write(std::uint32_t recno, const char *image) {
    if (readOnly_)
        io::fail(ErrorKind::Write, "table opened read-only", path_);
    if (recno == 0 || recno > count_)
        io::fail(ErrorKind::Write, "record " + std::to_string(recno) + " does not exist", path_);
    noteChange();
    headerDirty_ = true;
    if (cache_ && cache_->holds(recno)) {
        std::memcpy(cache_->at(recno, recordLength_), image, recordLength_);
        cache_->markDirty(recno - cache_->start);
        return;
    }
    const std::int64_t at = headerLength_ + std::int64_t(recno - 1) * recordLength_;
    io::writeAt(fd_, image, recordLength_, at, path_);
    wrote(at, std::size_t(recordLength_));
}

void DbfTable::setWriteBackEarly(bool on) {
    writeBackEarly_ = on;
    aheadFrom_ = INT64_MAX;
    aheadTo_ = 0;
}

void DbfTable::wrote(std::int64_t at, std::size_t size) {
    constexpr std::int64_t kStep = std::int64_t(8) << 20;
    if (!writeBackEarly_)
        return;
    aheadFrom_ = std::min(aheadFrom_, at);
    aheadTo_ = std::max(aheadTo_, at + static_cast<std::int64_t>(size));
    if (aheadTo_ - aheadFrom_ < kStep)
        return;
    io::writeBackHint(fd_, aheadFrom_, aheadTo_ - aheadFrom_); // errors are the commit's
    aheadFrom_ = INT64_MAX;
    aheadTo_ = 0;
}

std::uint32_t DbfTable::append(const char *image) {
    if (readOnly_)
        io::fail(ErrorKind::Write, "table opened read-only", path_);
    if (cache_) {
        noteChange();
        Cache &c = *cache_;
        std::uint32_t recno = count_ + 1;
        if (!(c.start != 0 && c.start + c.count == recno && c.count < c.capacity)) {
            flushWindow();
            c.start = recno;
            c.count = 0;
        }
        std::memcpy(c.buffer.data() + std::size_t(c.count) * recordLength_, image, recordLength_);
        c.markDirty(c.count);
        ++c.count;
        count_ = recno;
        headerDirty_ = true;
        return recno;
    }
    // Shared: the append lock (record 0) keeps two appenders apart; it is only held for
    // these writes, so a short wait is enough. A file lock of someone else lasts: no wait.
    if (!fileLocked_ && !lockAppend())
        return 0;
    std::uint32_t recno = 0;
    try {
        noteChange(true);
        recno = recordCount(true) + 1;
        std::string data(image, recordLength_);
        data += kEof;
        // The record first, then the count: a crash in between leaves a whole record that
        // the next open takes from the file size.
        const std::int64_t at = headerLength_ + std::int64_t(recno - 1) * recordLength_;
        io::writeAt(fd_, data.data(), data.size(), at, path_);
        wrote(at, data.size());
        count_ = recno;
        writeHeaderCount();
    } catch (...) {
        if (!fileLocked_)
            io::lockRange(fd_, io::Lock::Unlock, kLockBase, 1);
        throw;
    }
    if (!fileLocked_)
        io::lockRange(fd_, io::Lock::Unlock, kLockBase, 1);
    return recno;
}

// The count alone: the date went into the header with the change counter (noteChange).
void DbfTable::writeHeaderCount() {
    unsigned char c[4];
    io::wr32(c, count_);
    io::writeAt(fd_, reinterpret_cast<const char *>(c), 4, dbf::kCount, path_);
    headerDirty_ = false;
}

bool DbfTable::lockAppend() {
    // The append lock (record 0) is only held for a few writes, so a short wait is enough. A
    // file lock of someone else lasts: no wait.
    for (int tries = 0; tries < 100; ++tries) {
        if (io::lockRange(fd_, io::Lock::Write, kLockBase, 1))
            return true;
        if (io::heldLength(fd_, io::Lock::Write, kLockBase, 1) > 1)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void DbfTable::unlockAppend() { io::lockRange(fd_, io::Lock::Unlock, kLockBase, 1); }

// The change counter goes to the file before the change does: a stop in between leaves a
// counter that no index file records, never a change without a new counter. A shared open
// bumps the counter that the file holds (other programs bump it too), under the append lock.
void DbfTable::noteChange(bool appendLockHeld) {
    if (exclusive_ && changing_)
        return;
    const bool lock = !exclusive_ && !appendLockHeld && !fileLocked_ && lockAppend();
    try {
        unsigned char h[dbf::kChanges + 4];
        if (!exclusive_ && io::readAt(fd_, reinterpret_cast<char *>(h), sizeof h, 0, path_) == sizeof h)
            stamp_ = stampOf(h);
        const TableStamp next = bumped(stamp_);
        putStamp(h, next);
        io::writeAt(fd_, reinterpret_cast<const char *>(h) + dbf::kDate, 3, dbf::kDate, path_);
        io::writeAt(fd_, reinterpret_cast<const char *>(h) + dbf::kChanges, 4, dbf::kChanges, path_);
        stampBefore_ = stamp_;
        stamp_ = next;
    } catch (...) {
        if (lock)
            unlockAppend();
        throw;
    }
    if (lock)
        unlockAppend();
    changing_ = true;
}

TableStamp DbfTable::changeStamp(bool refresh) {
    if (refresh && !exclusive_) {
        unsigned char h[dbf::kChanges + 4];
        if (io::readAt(fd_, reinterpret_cast<char *>(h), sizeof h, 0, path_) == sizeof h)
            return stampOf(h);
    }
    return stamp_;
}

void DbfTable::flush() {
    if (fd_ < 0 || readOnly_)
        return;
    if (cache_)
        flushWindow();
    if (!headerDirty_)
        return;
    // In a shared table other programs append meanwhile: the end mark and the count go where
    // the file ends now, under the append lock, never over a record someone else added.
    const bool lock = !exclusive_ && !fileLocked_;
    if (lock && !io::lockRange(fd_, io::Lock::Write, kLockBase, 1))
        return; // an appender is busy; it writes both
    try {
        recordCount(true);
        char eof = kEof;
        io::writeAt(fd_, &eof, 1, headerLength_ + std::int64_t(count_) * recordLength_, path_);
        writeHeaderCount();
    } catch (...) {
        if (lock)
            io::lockRange(fd_, io::Lock::Unlock, kLockBase, 1);
        throw;
    }
    if (lock)
        io::lockRange(fd_, io::Lock::Unlock, kLockBase, 1);
}

void DbfTable::commit() {
    flush();
    if (!readOnly_) {
        // Also where the writes sent ahead (wrote()) failed on their way to the disk.
        io::syncData(fd_, path_);
        if (memo_)
            memo_->sync();
    }
}

// ---- memo ----------------------------------------------------------------------------------

std::string DbfTable::readMemo(std::uint32_t block, bool &isText) {
    isText = true;
    if (!memo_ || block == 0)
        return {};
    return memo_->read(block, isText);
}

std::uint32_t DbfTable::writeMemo(std::string_view data, bool isText, std::uint32_t oldBlock) {
    if (!memo_)
        io::fail(ErrorKind::Write, "table has no memo file", path_);
    if (readOnly_)
        io::fail(ErrorKind::Write, "table opened read-only", path_);
    return memo_->write(data, isText, oldBlock);
}

// ---- locks ---------------------------------------------------------------------------------

bool DbfTable::lockRecord(std::uint32_t recno) {
    if (exclusive_ || fileLocked_)
        return true;
    return io::lockRange(fd_, io::Lock::Write, kLockBase + recno, 1);
}

void DbfTable::unlockRecord(std::uint32_t recno) {
    if (exclusive_ || fileLocked_)
        return;
    io::lockRange(fd_, io::Lock::Unlock, kLockBase + recno, 1);
}

bool DbfTable::lockFile() {
    if (exclusive_)
        return true;
    fileLocked_ = io::lockRange(fd_, io::Lock::Write, kLockBase, kLockSpan);
    return fileLocked_;
}

void DbfTable::unlockFile() {
    if (exclusive_)
        return;
    io::lockRange(fd_, io::Lock::Unlock, kLockBase, kLockSpan);
    fileLocked_ = false;
}

// ---- rewrite, pack and zap ------------------------------------------------------------------

void DbfTable::requireExclusive(const char *operation) const {
    if (!exclusive_ || readOnly_)
        io::fail(ErrorKind::Lock, std::string(operation) + " needs the table opened exclusively", path_);
}

void DbfTable::dropBuffers() {
    aheadFrom_ = INT64_MAX;
    aheadTo_ = 0;
    if (cache_) {
        cache_->start = 0;
        cache_->count = 0;
        cache_->dirtyLo = UINT32_MAX;
        cache_->dirtyHi = 0;
    }
}

std::uint32_t DbfTable::writeAnew(const RecordSource &next) {
    std::string header(static_cast<std::size_t>(headerLength_), '\0');
    if (io::readAt(fd_, header.data(), header.size(), 0, path_) < header.size())
        io::fail(ErrorKind::Read, "table is shorter than its header", path_);
    io::WorkFile out(path_);
    out.write(header.data(), header.size(), 0);
    const std::size_t perChunk = std::max<std::size_t>(1, kPackChunk / recordLength_);
    std::vector<char> buffer(perChunk * recordLength_ + 1);
    std::int64_t at = headerLength_;
    std::uint32_t count = 0;
    for (bool more = true; more;) {
        std::size_t n = 0;
        while (n < perChunk && (more = next(buffer.data() + n * recordLength_)))
            ++n;
        std::size_t bytes = n * recordLength_;
        if (!more)
            buffer[bytes++] = kEof;
        out.write(buffer.data(), bytes, at);
        at += static_cast<std::int64_t>(n) * recordLength_;
        count += static_cast<std::uint32_t>(n);
    }
    // The new table carries a new change counter: every index file of the old one is stale for it.
    auto *h = reinterpret_cast<unsigned char *>(header.data());
    const TableStamp stamp = bumped(stamp_);
    putStamp(h, stamp);
    io::wr32(h + dbf::kCount, count);
    out.write(header.data(), dbf::kChanges + 4, 0);
    // The new file holds the share lock before it takes the old one's name, so nobody can
    // open the table in between.
    lockShareMode(out.fd());
    const int fd = out.replace();
    io::close(fd_);
    fd_ = fd;
    dropBuffers(); // the new file is on the disk already
    count_ = count;
    headerDirty_ = false;
    stampBefore_ = stamp_;
    stamp_ = stamp;
    changing_ = false;
    return count;
}

std::uint32_t DbfTable::rewrite(const RecordSource &next) {
    requireExclusive("rewrite");
    flush();
    return writeAnew(next);
}

void DbfTable::pack() {
    requireExclusive("pack");
    flush();
    const std::size_t perChunk = std::max<std::size_t>(1, kPackChunk / recordLength_);
    std::vector<char> in(perChunk * recordLength_);
    std::uint32_t first = 1;   // of the block in `in`
    std::size_t have = 0, i = 0; // records in the block, the next one to look at
    writeAnew([&](char *image) {
        for (;;) {
            for (; i < have; ++i) {
                const char *rec = in.data() + i * recordLength_;
                if (rec[0] != '*') {
                    std::memcpy(image, rec, recordLength_);
                    ++i;
                    return true;
                }
            }
            first += static_cast<std::uint32_t>(have);
            if (first > count_)
                return false;
            have = std::min<std::size_t>(perChunk, count_ - first + 1);
            i = 0;
            if (io::readAt(fd_, in.data(), have * recordLength_, headerLength_ + std::int64_t(first - 1) * recordLength_,
                           path_) < have * std::size_t(recordLength_))
                io::fail(ErrorKind::Read, "table is shorter than expected", path_);
        }
    });
}

void DbfTable::zap() {
    requireExclusive("zap");
    // In place, so that emptying a table needs no room on the disk. The count of 0 reaches the
    // disk before the records go: a stop at any moment leaves the table whole, with its records
    // or without. What this open buffered goes with them unwritten.
    dropBuffers();
    try {
        // With a new change counter: every index file of the table is stale for the empty one.
        unsigned char h[dbf::kChanges + 4];
        if (io::readAt(fd_, reinterpret_cast<char *>(h), sizeof h, 0, path_) < sizeof h)
            io::fail(ErrorKind::Read, "table is shorter than its header", path_);
        const TableStamp next = bumped(stamp_);
        putStamp(h, next);
        io::wr32(h + dbf::kCount, 0);
        io::writeAt(fd_, reinterpret_cast<const char *>(h) + dbf::kDate, sizeof h - dbf::kDate, dbf::kDate, path_);
        stampBefore_ = stamp_;
        stamp_ = next;
        changing_ = false;
        io::syncData(fd_, path_);
        if (io::fileSize(fd_, path_) > headerLength_) {
            // The end mark takes the place of the first record's first byte: the file never grows.
            if (io::ftruncate(fd_, headerLength_ + 1) != 0)
                io::fail(ErrorKind::Write, "cannot empty table", path_, errno);
            const char eof = kEof;
            io::writeAt(fd_, &eof, 1, headerLength_, path_);
            io::syncData(fd_, path_);
        }
    } catch (...) {
        // The records that the file still holds, as a reopen finds them; the header is written
        // to match at the next flush.
        std::int64_t size = headerLength_;
        try {
            size = io::fileSize(fd_, path_);
        } catch (const RuntimeError &) {
        }
        count_ = static_cast<std::uint32_t>(std::max<std::int64_t>(0, size - headerLength_) / recordLength_);
        headerDirty_ = true;
        throw;
    }
    count_ = 0;
    headerDirty_ = false;
    // Then the memo file: a stop before it leaves an empty table beside memo blocks that
    // nobody refers to any more.
    if (memo_)
        memo_->clear();
}

} // namespace rt::db
