#pragma once
// NTX index files as orders of a work area: the key expression recorded in the file is
// evaluated on the area's records, every change of the area reaches the file, and a file whose
// recorded table size differs from the table's is rebuilt before it is used. The functions of
// db.h (ordCreate, dbSetIndex, useArea with indexes, dbSeek, ...) are the way in; this header
// is for code that works on a WorkArea directly.
//
// A file never disagrees with its table unnoticed: before the index changes ahead of the
// table file, the file gets the mark of an unfinished change (NtxIndex::markDirty), cleared
// once the table file holds the change. In an exclusive table the mark stays from the first
// change to the next flush of the area; in a shared table it brackets each change, made under
// the file's write lock (lookups take its read lock), with the changed record written first.
// A file found marked, damaged (checksum, pages, header fields) or stale is rebuilt from its
// key expression and noted in the error log. Stale: the file records another table size or
// another stamp of the table's changes (DbfTable::changeStamp) than the table has, that is,
// the table was changed while the file was not open with it. A file open with its table
// follows the stamp of each change it saw (an exclusive table: at the area's flush; a shared
// one: with each change), never one it missed.
#include "platform/db/index/keyexpr.h"
#include "platform/db/index/ntx.h"
#include "platform/db/scan.h"
#include "platform/db/workarea.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rt::db {

// How expressions reach the fields of a work area: a name without alias, FIELD->name and
// the area's own alias address the area's record (or a record image handed in); another alias
// addresses the current record of the work area open under it.
class AreaFields : public FieldResolver {
public:
    // Binds the expression's fields of this area by position. A field the area does not have:
    // RuntimeError kind Expression naming the field, the expression and `file`.
    AreaFields(WorkArea &area, const KeyExpr &expr, const std::filesystem::path &file);

    // The record the fields are read from: nullptr for the area's record buffer.
    void setImage(const char *image) { image_ = image; }
    // True when the expression reads field `pos` of this area.
    bool uses(int pos) const;

    Value value(std::size_t slot, const FieldRef &ref) override;
    std::optional<FieldShape> shape(std::size_t slot, const FieldRef &ref) override;

private:
    WorkArea &area_;
    std::string expression_;
    std::vector<int> pos_; // slot -> field position in this area; 0: another area
    const char *image_ = nullptr;
};

class NtxOrder : public Order {
public:
    // Opens an index file with the area's table. The key expression recorded in the file is
    // compiled and bound to the area (an unknown function or field is an error naming the
    // file). When the file is stale (it records another table size or stamp than the table
    // has, or none, as files of other programs) or carries the mark of an unfinished change,
    // it is rebuilt from its expression first; a damaged file (header, pages, checksum) is
    // rebuilt from the program's definition of it (db.h: defineIndex), and one without a
    // definition is error Corrupt naming the file. Each rebuild is noted in error.log. With a
    // read-only table the rebuilt index is kept in an unnamed temporary file instead. An
    // exclusive open removes a work file of an interrupted rebuild (name + ".tmp").
    // `name` is the order's name (the file's base name as the program spells it).
    static std::unique_ptr<NtxOrder> open(WorkArea &area, const std::filesystem::path &file, std::string name);
    // Builds the file (replacing one of that name) from every record of the area, deleted
    // ones included, and opens it. In a shared table the old file stays locked meanwhile.
    // `each` (when given) sees every record of that pass with its key.
    static std::unique_ptr<NtxOrder> create(WorkArea &area, const std::filesystem::path &file, std::string name,
                                            std::string_view expression, bool descending,
                                            const KeyVisitor *each = nullptr);
    ~NtxOrder() override;

    const std::filesystem::path &file() const { return file_; }
    NtxIndex &index() { return *ix_; }
    const FieldShape &shape() const { return key_.shape(); }

    std::string name() const override;
    std::string keyExpression() const override;
    std::uint32_t firstRecord() override;
    std::uint32_t lastRecord() override;
    std::uint32_t nextRecord(std::uint32_t recno) override;
    std::uint32_t prevRecord(std::uint32_t recno) override;
    double position(std::uint32_t recno) override;
    std::uint32_t recordAt(double fraction) override;
    void appended(std::uint32_t recno) override;
    void updating(std::uint32_t recno) override;
    void updated(std::uint32_t recno) override;
    void rebuild() override;
    void flush() override;
    void beginChange(bool keys) override;
    void endChange(bool finished) override;
    bool usesField(int pos) const override;
    std::uint32_t seek(const rt::Value &value) override;
    bool matches(std::uint32_t recno, const rt::Value &value) override;

    // Every record number in key order, read from the index alone (as one lookup under the
    // file's lock in a shared table); an entry beyond the end of the table is error Corrupt.
    std::vector<std::uint32_t> recordsInOrder();

private:
    class Hold;
    NtxOrder(WorkArea &area, std::filesystem::path file, std::string name, std::unique_ptr<NtxIndex> ix,
             KeyExpr expr, FieldShape shape);
    static std::unique_ptr<NtxOrder> build(WorkArea &area, const std::filesystem::path &file, std::string name,
                                           const std::string &expression, bool unique, bool descending,
                                           const std::string &damage, const KeyVisitor *each = nullptr);
    std::string keyOf(); // of the record in the area's buffer
    bool sync(std::uint32_t recno);
    std::uint32_t at(); // the cursor's record, checked against the table
    NtxBuilder collect();
    bool shared() const { return !area_.exclusive() && !private_; }
    bool enter(bool write); // false when there is nothing to lock
    void leave();
    void checkOnOpen();
    void recover(const std::string &why);
    void usePrivateCopy(const std::string &why);
    bool follow();

    WorkArea &area_;
    std::filesystem::path file_;
    std::string name_;
    std::unique_ptr<NtxIndex> ix_;
    IndexKey key_;
    AreaFields fields_;
    NtxCursor cursor_;
    std::uint64_t seen_ = 0; // index generation the cursor was last placed in
    std::string oldKey_;     // between updating and updated
    std::uint32_t updatingRec_ = 0;
    int holds_ = 0;          // shared table: operations under way that hold the file's lock
    bool writeHeld_ = false;
    bool marked_ = false;    // exclusive table: the file carries the mark until the next flush
    bool unfinished_ = false; // a change failed half-way: the mark stays
    bool keyChange_ = false;  // the change under way may move keys (beginChange)
    bool private_ = false;   // a rebuilt copy that nobody else uses (read-only table)
};

} // namespace rt::db
