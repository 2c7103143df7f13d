#pragma once
// NTX index files as orders of a work area: the key expression recorded in the file is
// evaluated on the area's records, every change of the area reaches the file, and a file whose
// recorded table size differs from the table's is rebuilt before it is used. The functions of
// db.h (ordCreate, dbSetIndex, useArea with indexes, dbSeek, ...) are the way in; this header
// is for code that works on a WorkArea directly.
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
    // file). When the file records another table size than the table has (or none, as files
    // of other programs), the file is rebuilt from its expression first; with a read-only
    // table the rebuilt index is kept in an unnamed temporary file instead.
    // `name` is the order's name (the file's base name as the program spells it).
    static std::unique_ptr<NtxOrder> open(WorkArea &area, const std::filesystem::path &file, std::string name);
    // Builds the file (replacing one of that name) from every record of the area, deleted
    // ones included, and opens it. `each` (when given) sees every record of that pass.
    static std::unique_ptr<NtxOrder> create(WorkArea &area, const std::filesystem::path &file, std::string name,
                                            std::string_view expression, bool descending,
                                            const RecordVisitor *each = nullptr);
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
    bool usesField(int pos) const override;
    std::uint32_t seek(const rt::Value &value) override;
    bool matches(std::uint32_t recno, const rt::Value &value) override;

private:
    NtxOrder(WorkArea &area, std::filesystem::path file, std::string name, std::unique_ptr<NtxIndex> ix,
             KeyExpr expr, FieldShape shape);
    std::string keyOf(); // of the record in the area's buffer
    bool sync(std::uint32_t recno);
    std::uint32_t at(); // the cursor's record, checked against the table
    void refresh();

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
};

} // namespace rt::db
