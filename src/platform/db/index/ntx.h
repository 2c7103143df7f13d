#pragma once
// NTX index files: single-key B-tree indexes in the Clipper 5 layout, so that other DBF tools
// read what we write.
//
// File: 1024-byte pages, page 0 the header; the fields of the header and the pages, those of
// this engine's own included (the table's stamp, a checksum of the whole file, the table's
// record count or the mark of an unfinished change), are laid out in formats.h. Files that
// lack this engine's fields are treated as written by another program.
//
// Keys are raw bytes of the key size, compared byte by byte; among equal keys the entries are
// ordered by record number. A descending index holds the keys the other way round (record
// numbers still ascending among equal keys). Keys come from rt::db::encodeKey (keyexpr.h).
//
// A file is only ever replaced whole through a work file beside it (name + ".tmp") that is
// persisted and renamed over it (NtxBuilder::write, NtxIndex::rebuild): a kill or a full disk
// leaves the old file or the new one.
//
// Opens in several programs share a file through a lock at the byte that NTX programs lock
// (offset 1,000,000,000): read for lookups, write for changes (NtxIndex::lock).
//
// Errors: RuntimeError kind Open/Create/Read/Write/Lock for system calls, kind Corrupt for a
// damaged file; each names the file.
#include "platform/core/error.h"
#include "platform/db/formats.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt::db {

inline constexpr std::size_t kNtxPageSize = 1024;

struct NtxKeyDef {
    std::string expression; // key expression text as recorded in the header
    int keySize = 0;        // 1 .. 256
    int decimals = 0;       // decimals of a numeric key
    bool unique = false;    // only the first record of each key is indexed
    bool descending = false;
};

// Bulk build: collect (key, record number) pairs, then sort them and write the pages bottom-up.
class NtxBuilder {
public:
    explicit NtxBuilder(NtxKeyDef keyDef);
    ~NtxBuilder();
    NtxBuilder(NtxBuilder &&) noexcept;
    NtxBuilder &operator=(NtxBuilder &&) noexcept;

    const NtxKeyDef &keyDef() const;
    void reserve(std::size_t count);
    // A key shorter than the key size is padded with blanks, a longer one cut.
    void add(std::string_view key, std::uint32_t recno);
    std::size_t size() const;

    // Writes the index file (replacing any file of that name, through a work file beside it)
    // with the pairs added so far and the table's record count in the header, and the table's
    // stamp when given (an index file without one is stale for every table: the next open
    // with its table rebuilds it).
    void write(const std::filesystem::path &file, std::uint32_t recordCount,
               std::optional<TableStamp> tableStamp = std::nullopt);
    // The record numbers of the entries in the order the file holds them (key order, record
    // order among equal keys; of a unique index the first of each key only). The pairs are
    // sorted once for this and for write().
    std::vector<std::uint32_t> recordsInOrder();

    struct Impl;

private:
    friend class NtxIndex;
    std::unique_ptr<Impl> impl_;
};

class NtxCursor;

// A lock of an index file taken by its name, without reading the file (which may be damaged):
// a read lock while an open reads its header, a write lock while the file is built anew, so
// that the changes of other opens wait for the new file. Nothing is locked when the file does
// not exist.
class NtxFileLock {
public:
    NtxFileLock(const std::filesystem::path &file, bool write);
    ~NtxFileLock();
    NtxFileLock(const NtxFileLock &) = delete;
    NtxFileLock &operator=(const NtxFileLock &) = delete;

private:
    int fd_ = -1;
};

// An open index file. One object per open of the file; changes go straight to the file
// (write-through), read pages are kept in a page cache.
class NtxIndex {
public:
    // Opens and checks the header. Throws RuntimeError (Open, or Corrupt for a damaged header).
    static std::unique_ptr<NtxIndex> open(const std::filesystem::path &file, bool readOnly = false,
                                          std::size_t cachePages = kDefaultCachePages);
    ~NtxIndex();

    // Up to 64 MB of pages, taken as pages are read: an index of a few thousand records keeps
    // a few hundred KB, one of a million keys most of its pages.
    static constexpr std::size_t kDefaultCachePages = 65536;

    const std::filesystem::path &file() const;
    const NtxKeyDef &keyDef() const;
    int keySize() const;
    bool descending() const;
    bool unique() const;
    int maxKeysPerPage() const;
    std::uint16_t updateCount() const;

    // The table's record count recorded in the header; nullopt for a file written by another
    // program (no count recorded).
    std::optional<std::uint32_t> recordCount() const;
    void setRecordCount(std::uint32_t count);
    // The stamp of the table recorded in the header (nullopt: none recorded). Setting it writes
    // the header unless `write` is false (then the next header write takes it along).
    std::optional<TableStamp> tableStamp() const;
    void setTableStamp(TableStamp stamp, bool write = true);
    // Writes the header when a change of it waits (setTableStamp without writing).
    void flushHeader();

    // Adds an entry. False when it is there already, or when the index is unique and holds
    // the key. Keys are padded or cut to the key size.
    bool insert(std::string_view key, std::uint32_t recno);
    // Removes an entry; false when it is not there.
    bool remove(std::string_view key, std::uint32_t recno);
    // Replaces the whole content with what `builder` holds (the builder's keyDef is taken over,
    // the file keeps its name). A new file takes the old one's name; a lock held goes over to it.
    void rebuild(NtxBuilder &builder, std::uint32_t recordCount, std::optional<TableStamp> tableStamp = std::nullopt);
    // Empties the file in place, its key kept: the root becomes an empty leaf, the pages after
    // it are cut off, and the header takes the record count and the table's stamp. Needs no
    // room on the disk. Marked half-changed until it is done, so that a stop in between leaves
    // a file that the next open with its table rebuilds.
    void clear(std::uint32_t recordCount, std::optional<TableStamp> tableStamp = std::nullopt);

    // The lock of the file between opens, other programs' included: read for lookups, write for
    // changes. Waits for it. When the name leads to another file by then (another open rebuilt
    // it), that file is taken; the header is read again (refresh). A read lock held is let go
    // before a write lock is taken.
    void lock(bool write);
    void unlock();

    // The mark of an unfinished change in the header: set before the index changes ahead of
    // its table, cleared once the table holds what the index says. An open that finds it set
    // cannot trust the file.
    bool dirty() const;
    void markDirty();
    void markClean();

    // Whether the file is as this engine last wrote it: its checksum over the whole file
    // holds. True for a file without checksum (another program's).
    bool intact();
    // Whether this program wrote the file whole (NtxBuilder::write, rebuild) and it is as it
    // was then: the same file, size, times of change and header. Its build then knows what
    // intact() and verify() read the whole file for: with a table's record count, true only
    // when verify(records) would find the entries right as well.
    bool asWritten(std::optional<std::uint32_t> records = std::nullopt) const;

    // The key definition in the header of a file that cannot be opened (damaged header fields
    // or pages): nullopt unless it has the NTX signature and a readable key expression.
    static std::optional<NtxKeyDef> salvageKeyDef(const std::filesystem::path &file);

    // The record numbers of all entries in key order (the whole file read in large blocks
    // first, when the page cache can hold it).
    std::vector<std::uint32_t> records();

    // Number of entries (walks the tree).
    std::size_t count();
    // Checks the tree: order of entries, page bounds, fill and equal depth of leaves. With the
    // table's record count, also that every entry's record is in the table, and (unless the
    // index is unique) that each record has exactly one entry. Throws Corrupt.
    void verify(std::optional<std::uint32_t> records = std::nullopt);

    // Bumped by every change made through this object; cursors re-find their entry after one.
    std::uint64_t generation() const;

    // For a file that other opens may change: reads the header again and, when another open
    // changed it, drops the cached pages and bumps the generation. True when it had changed.
    bool refresh();

    // The error for a damaged file, naming it (kind Corrupt).
    RuntimeError corrupt(std::string_view what) const;

    struct Impl;

private:
    NtxIndex();
    friend class NtxCursor;
    std::unique_ptr<Impl> impl_;
};

// A position in key order. Positioned on an entry, or off the end (eof()). Stays usable when
// the index is changed: the next move re-finds its entry by (key, record number), or the
// place where it was.
class NtxCursor {
public:
    explicit NtxCursor(NtxIndex &index);

    bool first(); // false when the index is empty (cursor off the end)
    bool last();
    bool next(); // false (and off the end) after the last entry
    bool prev(); // false (and off the end) before the first entry; from off the end: last()

    // Seek: positions on the first entry (in index order) whose key, compared on the length
    // of `key` only, is not before `key`. Returns true when that entry's key begins with
    // `key`. When nothing is not before it, the cursor is off the end. A key longer than the
    // key size is cut.
    bool seek(std::string_view key);

    // Positions on the entry (key, recno); false when there is none, and then on the entry
    // that would follow it (or off the end).
    bool find(std::string_view key, std::uint32_t recno);

    bool eof() const;
    const std::string &key() const; // valid when not eof
    std::uint32_t recno() const;    // 0 when eof

    // Relative position in key order, 0.0 (first) to 1.0 (last); estimated from the place
    // in the tree, as NTX keeps no counts. Off the end: 1.0.
    double position();
    // Moves to about the given relative position (0 first, 1 last); false for an empty index.
    bool goPosition(double fraction);

private:
    struct Level {
        std::uint32_t page; // page number (offset / 1024)
        int index;          // entry index at the top of the path, child index above it
    };
    void leftmost(std::uint32_t page);
    void rightmost(std::uint32_t page);
    bool settle(); // pops finished levels; true when on an entry
    void load();   // copies key and recno of the entry at the top of the path
    void offEnd();
    bool resync(bool &exact);

    NtxIndex *index_;
    std::vector<Level> path_;
    std::string key_;
    std::uint32_t recno_ = 0;
    bool eof_ = true;
    std::uint64_t generation_ = 0;
};

} // namespace rt::db
