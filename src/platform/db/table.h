#pragma once
// One DBF table file (dBASE III+ layout) with its memo file: header, field descriptors,
// records, appends, pack and zap, and the OS locks that share it between programs.
// Work areas (workarea.h) sit on top of it; most code uses the functions of db.h instead.
#include "platform/db/formats.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rt::db {

class MemoFile;

// A field as the file describes it. Types: C, N, F, L, D, M; other letters of foreign
// tables are read as raw text.
struct FieldDef {
    std::string name; // as stored in the file (created tables store upper case)
    char type = 'C';
    int width = 10;
    int decimals = 0;
    int offset = 0;   // position in the record image; 0 is the delete flag
};

// Byte offsets of the locks (formats.h: lock bytes): record n is locked at kLockBase + n (one
// byte), the file lock covers kLockBase .. kLockBase + kLockSpan - 1, an append holds the byte
// kLockBase (record 0). Exclusive and shared opens take a write or a read lock on kShareByte,
// so that they exclude each other across processes.
inline constexpr std::int64_t kLockBase = locks::kRecordBase;
inline constexpr std::int64_t kLockSpan = locks::kFileSpan;
inline constexpr std::int64_t kShareByte = locks::kShareByte;

// Creates a new table (and its .fpt memo file when it has M fields). Names are checked
// (1-10 letters, digits, underscore) and stored in upper case. Never overwrites: returns
// false when the table file exists. Other failures throw rt::RuntimeError (Argument for a
// bad layout, Create for the file system).
bool createTableFile(const std::filesystem::path &dbf, const std::vector<FieldDef> &fields);

// Language driver byte written into new tables: code page 850.
inline constexpr unsigned char kLanguageDriver850 = 0x02;

class DbfTable {
public:
    // Opens the table. Throws rt::RuntimeError: kind Sharing when the share mode is refused
    // by another user, Open when the file cannot be opened, Corrupt when it is not a DBF or
    // damaged (naming the file; a header length that does not fit the field descriptors
    // included). A file shorter than its header's count opens with its whole records and a
    // line in error.log. An exclusive writable open removes the work files (name + ".tmp") of
    // a pack or rewrite that was cut short.
    DbfTable(const std::filesystem::path &dbf, bool exclusive, bool readOnly);
    ~DbfTable();
    DbfTable(const DbfTable &) = delete;
    DbfTable &operator=(const DbfTable &) = delete;

    const std::filesystem::path &path() const { return path_; }
    bool exclusive() const { return exclusive_; }
    bool readOnly() const { return readOnly_; }
    const std::vector<FieldDef> &fields() const { return fields_; }
    int recordLength() const { return recordLength_; }
    int headerLength() const { return headerLength_; }
    bool hasMemo() const { return memo_ != nullptr; }

    // Number of whole records; a shared table looks at the file again when asked to.
    std::uint32_t recordCount(bool refresh = false);

    // A record image (recordLength() bytes, delete flag first). Reading a record past the
    // end gives false.
    bool read(std::uint32_t recno, char *image);
    void write(std::uint32_t recno, const char *image);
    // Up to `count` consecutive record images from record `first` on, with one read of the
    // file (changes buffered by this open are written first); returns how many there were.
    std::uint32_t readRecords(std::uint32_t first, std::uint32_t count, char *images);
    // The same bytes as the file holds them, nothing written first and the count not looked
    // at: for a reader on another thread, while this open changes nothing.
    std::uint32_t readImages(std::uint32_t first, std::uint32_t count, char *images) const;
    // Appends an image; returns its record number, 0 when a shared append lock was refused.
    std::uint32_t append(const char *image);
    // Writes every buffered change and the header; commit() also asks the OS to persist it.
    void flush();
    void commit();
    // For a batch that commits at its end: what is written to the file from now on is put on
    // its way to the disk as it piles up (some megabytes at a time, not waited for), so that
    // the commit finds little left to write. What the file holds stays the same.
    void setWriteBackEarly(bool on);

    // Memo contents: text memos give isText = true. Block 0 is the empty memo.
    std::string readMemo(std::uint32_t block, bool &isText);
    // Writes a memo and returns its block (0 for an empty one); reuses oldBlock when the new
    // contents fit into its space.
    std::uint32_t writeMemo(std::string_view data, bool isText, std::uint32_t oldBlock);

    // The stamp of the table's changes (formats.h). Every change of the table bumps the change
    // counter in the header, with the date, before the change reaches the file: an exclusive
    // open once for each run of changes (until endChangeRun), a shared open for each change,
    // read from the file under the append lock. So whatever changes the table through this
    // engine leaves a trace that an index file not open meanwhile does not carry.
    // changeStamp(): as the header holds it after this open's latest bump (a shared open reads
    // the file when asked to refresh); stampBeforeChange(): before that bump (the same as
    // changeStamp() while this open changed nothing).
    TableStamp changeStamp(bool refresh = false);
    TableStamp stampBeforeChange() const { return stampBefore_; }
    // Ends a run of changes of an exclusive open: the next change bumps the counter again.
    void endChangeRun() { changing_ = false; }

    // Locks of this open (refused at once when another open holds them; never waits).
    bool lockRecord(std::uint32_t recno);
    void unlockRecord(std::uint32_t recno);
    bool lockFile();
    void unlockFile(); // releases the file lock and every record lock

    // The records of a new table, asked for one after the other: fills the whole record image
    // (recordLength() bytes, delete flag first) and answers true, or answers false when there
    // are no more.
    using RecordSource = std::function<bool(char *image)>;
    // Writes the table anew with the records `next` gives, in that order: the same header
    // layout (fields, version, language) into a work file beside it (name + ".tmp"), persisted
    // and renamed over the table, so that a kill or an error at any moment (of the file system
    // or thrown by `next`) leaves the old table or the new one whole. `next` may read this
    // table meanwhile (it is the old one until the end) but not change it. Memo fields of the
    // images refer to the memo file, which stays as it is. Returns the number of records.
    std::uint32_t rewrite(const RecordSource &next);
    // Keeps the records whose delete flag is blank: a rewrite with those records.
    void pack();
    // Removes every record, in place, so that it needs no room on the disk: the count of 0 is
    // written and persisted first, then the file is cut after the header (and the memo file
    // after its own). A stop at any moment leaves the table with its records or without;
    // changes this open buffered go unwritten.
    void zap();
    // All three need an exclusive, writable open.

private:
    struct Cache;
    void openFiles();
    void readHeader();
    void loadWindow(std::uint32_t recno, bool backward);
    void flushWindow();
    void writeHeaderCount();
    void noteChange(bool appendLockHeld = false);
    bool lockAppend();
    void unlockAppend();
    void lockShareMode(int fd);
    void requireExclusive(const char *operation) const;
    void dropBuffers();
    std::uint32_t writeAnew(const RecordSource &next);
    void wrote(std::int64_t at, std::size_t size);

    std::filesystem::path path_;
    bool exclusive_;
    bool readOnly_;
    int fd_ = -1;
    std::vector<FieldDef> fields_;
    int recordLength_ = 0;
    int headerLength_ = 0;
    unsigned char version_ = 0x03;
    std::uint32_t count_ = 0;
    bool headerDirty_ = false; // count or contents changed since the header was written
    bool fileLocked_ = false;
    TableStamp stamp_, stampBefore_;
    bool changing_ = false; // exclusive: the counter was bumped for the run of changes under way
    std::unique_ptr<MemoFile> memo_;
    std::unique_ptr<Cache> cache_; // record window of an exclusive open
    bool writeBackEarly_ = false;
    std::int64_t aheadFrom_ = INT64_MAX, aheadTo_ = 0; // written since the last write-back started
};

} // namespace rt::db
