#pragma once
// Reading every record of a table front to back in large blocks, for passes that want a few
// fields of each record: one system call per block instead of one per record.
#include "platform/db/workarea.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace rt::db {

class RecordScan {
public:
    static constexpr std::size_t kBlockBytes = 1 << 20;
    // How many blocks past the one being looked at may be read ahead.
    static constexpr unsigned kBlocksAhead = 6;

    // Over records 1 .. lastRec() of the area's table, deleted ones included, as they are in
    // the file (a changed record buffer of the area is written first). The area's record
    // pointer stays where it is. A table of several blocks is read up to `ahead` blocks ahead
    // (at least one), by threads of the scan's own, while the records of the block before are
    // looked at: what the caller changes in the table during the pass may be seen or not, and
    // the table must not be packed, zapped or closed while the scan lives: its readers go with
    // it, not with the pass's last record or its read error.
    explicit RecordScan(WorkArea &area, std::size_t blockBytes = kBlockBytes, unsigned ahead = kBlocksAhead);
    ~RecordScan();
    RecordScan(const RecordScan &) = delete;
    RecordScan &operator=(const RecordScan &) = delete;

    // Moves to the next record; false after the last one. A record that cannot be read is a
    // Read error naming the table; so is a file cut short under the pass, after the records
    // read before the cut.
    bool next();

    std::uint32_t recno() const { return recno_; }
    std::uint32_t count() const { return total_; }
    const char *image() const { return image_; } // delete flag first
    bool deleted() const { return *image_ == '*'; }

    // A field of the current record by position (1..fCount), as fieldGet reads it: the bytes
    // of a character field as stored, the value of a numeric one.
    std::string_view text(int pos) const;
    double number(int pos) const;

private:
    class ReadAhead;
    WorkArea &area_;
    std::vector<char> block_; // the first block, and those read here after a short one
    std::unique_ptr<ReadAhead> ahead_;
    unsigned blocksAhead_;
    std::uint32_t perBlock_;
    std::uint32_t total_;
    std::uint32_t recno_ = 0;
    std::uint32_t blockFirst_ = 0, blockCount_ = 0;
    const char *blockData_ = nullptr;
    bool cut_ = false; // a block came short
    const char *image_ = nullptr;
};

// Code that wants every record of a pass that another job makes over the table anyway.
using RecordVisitor = std::function<void(const RecordScan &)>;
// The same for an index build's pass: each record with its key as the index holds it (the
// key size's bytes).
using KeyVisitor = std::function<void(const RecordScan &, std::string_view key)>;

// The record numbers of the area's table in the order of its controlling order (record order
// without one), taken from the index alone (NtxOrder::recordsInOrder): the records are not
// read, so deleted ones are in the list whatever the deleted setting says.
std::vector<std::uint32_t> orderedRecords(WorkArea &area);

} // namespace rt::db
