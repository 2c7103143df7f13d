#pragma once
// A numbered work area: one open table with its record pointer, record buffer, locks and
// open orders. The functions of db.h act on the current work area; code that keeps a work
// area at hand (index orders, table views) may use this class directly. Its methods throw
// rt::RuntimeError; the functions of db.h hand the same errors to rt::raise() instead.
//
// Extension points for index orders:
//  - A work area holds an ordered list of open orders (addOrder); one of them may control
//    the record order (setControllingOrder, 0 = natural order).
//  - Record navigation (goTop, goBottom, skip, dbSkipper, position/goPosition and the hiding
//    of deleted records) goes through firstRecord/lastRecord/nextRecord/prevRecord below:
//    with a controlling order these ask the order, otherwise they count record numbers.
//  - Changes reach every open order through one hook each:
//      appendBlank    -> Order::appended(recno)       (buffer holds the new blank record)
//      fieldPut       -> Order::updating(recno) before and Order::updated(recno) after the
//                        change of the record buffer (the key can be evaluated both times)
//      pack, zap and rewrite -> Order::rebuild()      (record numbers changed or all gone)
//    updating/updated go only to the orders whose key uses the field (Order::usesField).
//    An append and a put of a key field are bracketed by Order::beginChange before anything
//    changes and Order::endChange after the orders saw it, in the order of the orders' names;
//    in a shared table the changed record is written before the orders learn of the change,
//    and every write of a record is bracketed so for all orders (ntxorder.h: the stamp).
//  - seek() asks the controlling order for the first record at or after a value
//    (Order::seek) and whether a record's key begins with it (Order::matches).
//  - commit/close flush the orders (Order::flush) and destroy them with the work area.
#include "platform/core/value.h"
#include "platform/db/table.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rt::db {

class WorkArea;

// An open index order of a work area. Record numbers are 1-based; 0 means "none".
class Order {
public:
    virtual ~Order() = default;

    virtual std::string name() const = 0;          // order (file base) name
    virtual std::string keyExpression() const = 0; // as stored in the index

    // Navigation in key order. nextRecord/prevRecord are called while the work area's
    // record buffer holds recno (so its current key can be evaluated).
    virtual std::uint32_t firstRecord() = 0;
    virtual std::uint32_t lastRecord() = 0;
    virtual std::uint32_t nextRecord(std::uint32_t recno) = 0;
    virtual std::uint32_t prevRecord(std::uint32_t recno) = 0;
    // Relative position 0..1 of recno in key order, and the record at such a position.
    virtual double position(std::uint32_t recno) = 0;
    virtual std::uint32_t recordAt(double fraction) = 0;

    // Maintenance hooks (see the header comment).
    virtual void appended(std::uint32_t recno) = 0;
    virtual void updating(std::uint32_t recno) = 0;
    virtual void updated(std::uint32_t recno) = 0;
    virtual void rebuild() = 0;
    virtual void flush() {} // after the table file holds every change the order saw
    // Around one change (see the header comment); `finished` is false when it failed half-way.
    // `keys`: the change may move the order's keys; else the order only follows the table
    // (a shared table's record written).
    virtual void beginChange(bool /*keys*/) {}
    virtual void endChange(bool /*finished*/) {}
    // False when a change of field `pos` cannot change this order's key (no hooks then).
    virtual bool usesField(int /*pos*/) const { return true; }

    // Seek: the first record in key order whose key, compared on the length of the value, is
    // not before it; 0 when there is none. The default order cannot seek (error Generic).
    virtual std::uint32_t seek(const rt::Value &value);
    // Whether the key of recno (the record in the work area's buffer) begins with the value.
    virtual bool matches(std::uint32_t recno, const rt::Value &value);
};

// The engine an area was opened through: a data component (DBFDBE, FOXDBE) and, for a built
// engine (DBFNTX, FOXCDX), an order component (NTXDBE, CDXDBE). An area opened through a
// bare data component has no order component and takes no index files.
struct EngineInfo {
    std::string name;
    std::string dataComponent;
    std::string orderComponent; // empty: the table is opened without index component
};

// A get/set accessor bound to a field; empty (false) when the field did not exist.
struct FieldAccessor {
    std::function<rt::Value()> get;
    std::function<void(const rt::Value &)> set;
    explicit operator bool() const { return static_cast<bool>(get); }
};

class WorkArea {
public:
    // Opens the table; throws rt::RuntimeError like DbfTable. Callers normally use useArea().
    WorkArea(int number, std::string alias, const std::filesystem::path &dbf, bool exclusive,
             bool readOnly, EngineInfo engine);
    ~WorkArea(); // commits, drops the orders and closes (which ends every lock)
    WorkArea(const WorkArea &) = delete;
    WorkArea &operator=(const WorkArea &) = delete;

    int number() const { return number_; }
    const std::string &alias() const { return alias_; } // upper case
    const std::filesystem::path &path() const { return table_.path(); }
    bool exclusive() const { return table_.exclusive(); }
    bool readOnly() const { return table_.readOnly(); }
    const EngineInfo &engine() const { return engine_; }
    DbfTable &table() { return table_; }

    // ---- navigation ---------------------------------------------------------------------
    void goTop();
    void goBottom();
    void goTo(std::uint32_t recno); // out of range: the ghost record after the last one
    void skip(long n = 1);
    long skipper(long n); // DbSkipper: moves one record at a time, never onto the ghost
    double position();    // DbPosition: 0..100
    void goPosition(double percent);
    std::uint32_t recNo() const { return recno_; }
    std::uint32_t lastRec();
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    bool found() const { return found_; }
    void setFound(bool f) { found_ = f; }
    bool deleted() const;
    // Seek on the controlling order (error Generic without one). Found: the first matching
    // record that is not hidden. Not found: the next greater key with softSeek, else the ghost
    // record. Sets found().
    bool seek(const rt::Value &value, bool softSeek);

    // ---- fields (positions 1..fCount; names case-blind) --------------------------------
    int fCount() const { return static_cast<int>(table_.fields().size()); }
    int fieldPos(std::string_view name) const; // 0 when there is none
    std::string fieldName(int pos) const;      // "" when out of range
    const FieldDef &field(int pos) const;
    const std::vector<FieldDef> &fields() const { return table_.fields(); }
    // Unknown field or a value of the wrong type: rt::RuntimeError (Argument). A put on the
    // ghost record does nothing; in a shared table it needs the record or file lock (Lock).
    rt::Value fieldGet(int pos);
    rt::Value fieldGet(std::string_view name);
    void fieldPut(int pos, const rt::Value &value);
    void fieldPut(std::string_view name, const rt::Value &value);
    // fieldPut of a text without making a Value of it first (a character field takes it
    // directly; other fields as fieldPut does).
    void fieldPutText(int pos, std::string_view text);
    // The record image (delete flag first) of the current record, or the blank ghost record.
    const std::string &recordImage() const { return record_; }
    // A field of any record image of this table (index builds read records aside).
    rt::Value fieldValue(const char *image, int pos);
    // A value put into the field of any record image of this table, as fieldPut does it (and
    // with its errors), for the images of a rewrite. A memo is always written into new blocks
    // of the memo file, never over the blocks the image referred to, which the table may still
    // use.
    void setFieldValue(char *image, int pos, const rt::Value &value);

    // ---- records --------------------------------------------------------------------------
    bool appendBlank(); // a refused shared append throws (Lock); db.h's answers false
    void deleteRecord();
    void recall();
    void pack();
    void zap();
    // The table written anew with the records `next` gives (DbfTable::rewrite); the orders are
    // rebuilt and the area stands on the first record. Returns the number of records.
    std::uint32_t rewrite(const DbfTable::RecordSource &next);
    void commit();      // writes everything and asks the OS to persist it
    void flush();       // writes everything (as a close does)
    void flushRecord(); // writes the record buffer when it was changed

    // ---- locks (a shared open; an exclusive one grants every lock) ------------------------
    bool rlock();                       // releases this area's record locks, locks the current one
    bool lockRecord(std::uint32_t recno); // adds one record to this area's locks
    void unlockRecord(std::uint32_t recno); // 0: every record lock
    bool flock();
    void unlock(); // every record lock and the file lock
    bool isLocked(std::uint32_t recno) const;
    bool fileLocked() const { return fileLocked_; }
    std::vector<std::uint32_t> lockedRecords() const { return {locks_.begin(), locks_.end()}; }

    // ---- orders -----------------------------------------------------------------------------
    // Positions are 1-based in the order the orders were added.
    std::size_t addOrder(std::unique_ptr<Order> order); // returns its position
    std::size_t orderCount() const { return orders_.size(); }
    Order *order(std::size_t pos) const;
    std::size_t orderPosition(std::string_view name) const; // case-blind; 0 when none
    std::size_t controllingOrder() const { return controlling_; }
    void setControllingOrder(std::size_t pos); // 0: natural order
    void removeOrder(std::size_t pos);         // the later ones move up
    void clearOrders();

private:
    // The one place of record navigation; a controlling order takes it over.
    std::uint32_t firstRecord();
    std::uint32_t lastRecord();
    std::uint32_t nextRecord(std::uint32_t recno);
    std::uint32_t prevRecord(std::uint32_t recno);
    bool hidden() const; // the buffer holds a deleted record and deleted records are hidden
    void load(std::uint32_t recno);
    void toGhost();
    // Whether the current record may be changed: not on the ghost record; an exclusive
    // writable open always, otherwise writableShared checks (and throws).
    bool writable(std::string_view operation) {
        if (eof_)
            return false;
        return writableAlways_ || writableShared(operation);
    }
    bool writableShared(std::string_view operation);
    void putRaw(char *image, const FieldDef &f, const rt::Value &value, bool reuseMemo);
    rt::Value getRaw(int pos);
    void releaseRecordLocks(); // writes the record through first
    void writeThrough();

    int number_;
    std::string alias_;
    EngineInfo engine_;
    DbfTable table_;
    std::unordered_map<std::string, int> fieldIndex_; // upper-case name -> position
    std::string record_;
    std::string blank_; // the next appended record is made here
    std::uint32_t recno_ = 0;
    bool bof_ = false, eof_ = false, found_ = false;
    bool dirty_ = false;
    bool inChange_ = false; // a shared change holds its orders' locks
    bool writableAlways_ = false; // exclusive and not read-only
    std::set<std::uint32_t> locks_;
    bool fileLocked_ = false;
    std::vector<std::unique_ptr<Order>> orders_;
    std::size_t controlling_ = 0;
};

} // namespace rt::db
