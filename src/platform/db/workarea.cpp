/*
 * Implements a work area over one DBF table: moving the record pointer, reading and writing fields
 * through a record buffer, record and file locks, and keeping the open index orders in step with
 * each change. All navigation passes through firstRecord/lastRecord/nextRecord/prevRecord, which
 * hand over to the controlling order when one is set. load() writes a changed buffer before it
 * reads another record, and toGhost() puts the area on the blank record after the last one. Edits
 * stay in record_, marked by dirty_, until flushRecord() writes them. Changes that reach orders
 * are bracketed by a ChangeScope, and releasing a lock writes the record through first.
 */
#include "platform/db/workarea.h"

#include "platform/db/db.h"
#include "platform/db/fileio.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>

namespace rt::db {

namespace {

using io::upperAscii;

// Reads a memo block reference, stored either as a 4-byte binary number or as decimal text.
std::uint32_t parseBlock(std::string_view raw) {
    if (raw.size() == 4) // Visual FoxPro keeps the block as a binary number
        return io::rd32(reinterpret_cast<const unsigned char *>(raw.data()));
    // Digits accumulate and anything else, such as padding blanks, is skipped: "        12" gives
    // 12, and an all-blank field gives 0, which putRaw writes back as blanks.
    std::uint32_t n = 0;
    for (char c : raw)
        if (c >= '0' && c <= '9')
            n = n * 10 + static_cast<std::uint32_t>(c - '0');
    return n;
}

// Being [[noreturn]] lets each putRaw case go on past its type check only when the value has the
// right type.
[[noreturn]] void typeMismatch(const FieldDef &f, const std::filesystem::path &file) {
    throw RuntimeError(ErrorKind::Argument, "data type mismatch for field " + f.name, file.string(), 0, true);
}

// The orders one change reaches, begun before the table changes and ended after they saw it
// (`keys`: the change may move the order's keys; else the order only follows the table, which
// a shared table's orders do under their locks). They are taken in the order of their names,
// so that every program that locks their files does it in the same order. Ended as unfinished
// unless finish() ran.
class ChangeScope {
public:
    // stable_sort keeps orders with equal upper-case names in the given order. If a beginChange
    // throws, only the orders already begun (counted by begun_) are ended, as unfinished, and the
    // exception goes on.
    explicit ChangeScope(std::vector<std::pair<Order *, bool>> orders) : orders_(std::move(orders)) {
        std::stable_sort(orders_.begin(), orders_.end(), [](const auto &a, const auto &b) {
            return upperAscii(a.first->name()) < upperAscii(b.first->name());
        });
        try {
            for (auto &[o, keys] : orders_) {
                o->beginChange(keys);
                ++begun_;
            }
        } catch (...) {
            end(false);
            throw;
        }
    }
    // After finish() begun_ is 0, so this ends nothing; otherwise the begun orders end as
    // unfinished. A destructor must not throw, so their errors are dropped here.
    ~ChangeScope() {
        try {
            end(false);
        } catch (...) {
            // the marks stay: the next open rebuilds
        }
    }
    ChangeScope(const ChangeScope &) = delete;
    ChangeScope &operator=(const ChangeScope &) = delete;

    void finish() { end(true); }

private:
    // Ends the orders in reverse order of their beginning. Once one endChange throws, every later
    // one gets finished=false, and the first exception is rethrown after all have ended. Example:
    // three begun, finish(); the second to end throws, so the last gets false.
    void end(bool finished) {
        std::exception_ptr first;
        while (begun_ > 0) {
            try {
                orders_[--begun_].first->endChange(finished && !first);
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
        }
        if (first)
            std::rethrow_exception(first);
    }

    std::vector<std::pair<Order *, bool>> orders_;
    // Number of orders whose beginChange returned; end() works down from it.
    std::size_t begun_ = 0;
};

} // namespace

// Field positions are 1-based; if two names match after upper-casing, emplace keeps the first. The
// buffer starts as a blank record of the table's length, and goTop() puts the area on the first
// visible record or the ghost.
WorkArea::WorkArea(int number, std::string alias, const std::filesystem::path &dbf, bool exclusive,
                   bool readOnly, EngineInfo engine)
    : number_(number), alias_(upperAscii(alias)), engine_(std::move(engine)), table_(dbf, exclusive, readOnly) {
    const auto &f = table_.fields();
    for (std::size_t i = 0; i < f.size(); ++i)
        fieldIndex_.emplace(upperAscii(f[i].name), static_cast<int>(i + 1));
    record_.assign(static_cast<std::size_t>(table_.recordLength()), ' ');
    writableAlways_ = table_.exclusive() && !table_.readOnly();
    goTop();
}

// A failed flush is swallowed. The orders are destroyed here, before table_.
WorkArea::~WorkArea() {
    try {
        flush();
    } catch (...) {
        // Reported by commit()/closeArea(), which run before a regular close.
    }
    orders_.clear();
}

// ---- navigation ----------------------------------------------------------------------------

std::uint32_t WorkArea::firstRecord() {
    if (controlling_)
        return orders_[controlling_ - 1]->firstRecord();
    // In natural order, record 1 is first whenever the table has any records.
    return table_.recordCount(!table_.exclusive()) > 0 ? 1 : 0;
}

std::uint32_t WorkArea::lastRecord() {
    if (controlling_)
        return orders_[controlling_ - 1]->lastRecord();
    return table_.recordCount(!table_.exclusive());
}

std::uint32_t WorkArea::nextRecord(std::uint32_t recno) {
    if (controlling_)
        return orders_[controlling_ - 1]->nextRecord(recno);
    // Either count reaching recno + 1 is enough; past both, 0 ends the walk (recno 5 of 5 gives
    // 0).
    if (recno + 1 <= table_.recordCount() || recno + 1 <= table_.recordCount(!table_.exclusive()))
        return recno + 1;
    return 0;
}

std::uint32_t WorkArea::prevRecord(std::uint32_t recno) {
    if (controlling_)
        return orders_[controlling_ - 1]->prevRecord(recno);
    return recno > 1 ? recno - 1 : 0;
}

// A deleted record ('*' in the flag byte) is hidden only while setDeleted() is on.
bool WorkArea::hidden() const { return record_[0] == '*' && setDeleted(); }

// The flush comes first so that a pending change of the current record reaches the table before
// the buffer is overwritten.
void WorkArea::load(std::uint32_t recno) {
    flushRecord();
    if (!table_.read(recno, record_.data()))
        throw RuntimeError(ErrorKind::Read, "record " + std::to_string(recno) + " cannot be read", path().string());
    recno_ = recno;
    eof_ = false;
}

// With 10 records the ghost is record 11, a blank buffer with eof set.
void WorkArea::toGhost() {
    flushRecord();
    recno_ = table_.recordCount(!table_.exclusive()) + 1;
    std::fill(record_.begin(), record_.end(), ' ');
    eof_ = true;
}

// Walks forward past hidden records. When none is visible, the area stands on the ghost with both
// bof and eof set.
void WorkArea::goTop() {
    found_ = false;
    bof_ = false;
    std::uint32_t r = firstRecord();
    while (r) {
        load(r);
        if (!hidden())
            return;
        r = nextRecord(r);
    }
    toGhost();
    bof_ = true;
}

void WorkArea::goBottom() {
    found_ = false;
    bof_ = false;
    std::uint32_t r = lastRecord();
    while (r) {
        load(r);
        if (!hidden())
            return;
        r = prevRecord(r);
    }
    toGhost();
    bof_ = true;
}

// A record in range is loaded even when hidden. Out of range, the ghost is taken, with bof only
// for an empty table: goTo(0) on 10 records gives recno 11, eof, no bof.
void WorkArea::goTo(std::uint32_t recno) {
    found_ = false;
    bof_ = false;
    if (recno >= 1 && recno <= lastRec()) {
        load(recno);
        return;
    }
    toGhost();
    bof_ = lastRec() == 0;
}

// A forward skip from the ghost does nothing. A backward one starts from lastRecord(), so skip(-1)
// from the ghost reaches the last visible record.
void WorkArea::skip(long n) {
    found_ = false;
    if (n == 0) {
        // Re-read the current record (another user may have changed it).
        flushRecord();
        if (!eof_)
            load(recno_);
        return;
    }
    bof_ = false;
    if (n > 0) {
        if (eof_)
            return;
        while (n-- > 0) {
            std::uint32_t r = nextRecord(recno_);
            while (r) {
                load(r);
                if (!hidden())
                    break;
                r = nextRecord(r);
            }
            if (!r) {
                toGhost();
                return;
            }
        }
        return;
    }
    while (n++ < 0) {
        std::uint32_t r = eof_ ? lastRecord() : prevRecord(recno_);
        while (r) {
            load(r);
            if (!hidden())
                break;
            r = prevRecord(r);
        }
        // goTop() finds the first visible record; with none, it is the ghost, and bof is set in
        // both cases.
        if (!r) {
            // Past the first record: stand on it with Bof set.
            goTop();
            bof_ = true;
            return;
        }
    }
}

// Returns the steps actually made and never ends on the ghost: a forward step that reaches eof is
// undone.
long WorkArea::skipper(long n) {
    if (n == 0) {
        skip(0);
        return 0;
    }
    if (lastRec() == 0)
        return 0;
    long moved = 0;
    // Stepping back from the ghost counts as one backward move. Example: 10 records, on the ghost,
    // skipper(-3): goBottom gives record 10 with moved -1, then two skips reach record 8 and
    // return -3.
    if (eof_) {
        // From the ghost record the view first steps back onto the last record.
        goBottom();
        if (eof_)
            return 0;
        if (n < 0)
            ++n, --moved;
    }
    while (n > 0) {
        skip(1);
        if (eof_) {
            skip(-1);
            break;
        }
        ++moved;
        --n;
    }
    while (n < 0) {
        skip(-1);
        // A skip(-1) past the first record stays on it with bof set, so that step is not counted.
        if (bof_)
            break;
        --moved;
        ++n;
    }
    return moved;
}

// In natural order the position is linear in the record number: record 3 of 5 gives 100*2/4 = 50.
// The ghost gives 100, or 0 in an empty table.
double WorkArea::position() {
    if (eof_)
        return lastRec() == 0 ? 0.0 : 100.0;
    if (controlling_)
        return 100.0 * orders_[controlling_ - 1]->position(recno_);
    std::uint32_t count = lastRec();
    if (count <= 1)
        return 0.0;
    return 100.0 * (recno_ - 1) / (count - 1);
}

// The inverse of position(): 50 percent of 5 records gives 1 + lround(0.5*4) = 3. An order
// answering 0 sends the area to the bottom, and a hidden record moves forward, or to the bottom
// when nothing follows.
void WorkArea::goPosition(double percent) {
    percent = std::clamp(percent, 0.0, 100.0);
    std::uint32_t count = lastRec();
    if (count == 0) {
        goTop();
        return;
    }
    std::uint32_t r = controlling_ ? orders_[controlling_ - 1]->recordAt(percent / 100.0)
                                   : 1 + static_cast<std::uint32_t>(std::lround(percent / 100.0 * (count - 1)));
    if (r == 0) {
        goBottom();
        return;
    }
    found_ = false;
    bof_ = false;
    load(r);
    if (hidden()) {
        skip(1);
        if (eof_)
            goBottom();
    }
}

std::uint32_t WorkArea::lastRec() { return table_.recordCount(!table_.exclusive()); }

bool WorkArea::deleted() const { return !eof_ && record_[0] == '*'; }

// Hidden records are passed over in key order, so found is set only when the first visible record
// at or after the value matches it. A soft seek stays on that greater record; with no record left
// it goes to the ghost as well.
bool WorkArea::seek(const rt::Value &value, bool softSeek) {
    if (!controlling_)
        throw RuntimeError(ErrorKind::Generic, "seek without a controlling order", path().string(), 0, true);
    Order &o = *orders_[controlling_ - 1];
    found_ = false;
    bof_ = false;
    flushRecord();
    std::uint32_t r = o.seek(value);
    while (r) {
        load(r);
        if (!hidden())
            break;
        r = o.nextRecord(r);
    }
    if (r && o.matches(r, value)) {
        found_ = true;
        return true;
    }
    if (!r || !softSeek)
        toGhost();
    return false;
}

// ---- fields --------------------------------------------------------------------------------

int WorkArea::fieldPos(std::string_view name) const {
    // Case-blind, with trailing blanks ignored: "name  " and "NAME" give the same position.
    std::string key = upperAscii(name);
    while (!key.empty() && key.back() == ' ')
        key.pop_back();
    auto it = fieldIndex_.find(key);
    return it == fieldIndex_.end() ? 0 : it->second;
}

std::string WorkArea::fieldName(int pos) const {
    if (pos < 1 || pos > fCount())
        return {};
    return table_.fields()[static_cast<std::size_t>(pos - 1)].name;
}

const FieldDef &WorkArea::field(int pos) const {
    if (pos < 1 || pos > fCount())
        throw RuntimeError(ErrorKind::Argument, "field position " + std::to_string(pos) + " out of range",
                           path().string(), 0, true);
    return table_.fields()[static_cast<std::size_t>(pos - 1)];
}

rt::Value WorkArea::getRaw(int pos) { return fieldValue(record_.data(), pos); }

// Decodes one field of a record image by its type. A logical is true only for T, t, Y or y. Memo
// types are read from the memo file at the parsed block and come back as text or bytes as readMemo
// says; other types return the raw padded text.
rt::Value WorkArea::fieldValue(const char *image, int pos) {
    const FieldDef &f = field(pos);
    std::string_view raw(image + f.offset, static_cast<std::size_t>(f.width));
    switch (f.type) {
    case 'N':
    case 'F':
        return rt::Value(rt::text::val(raw));
    case 'L':
        return rt::Value(raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
    case 'D':
        return rt::Value(rt::Date::fromDtos(raw));
    case 'M':
    case 'G':
    case 'P':
    case 'B': {
        bool isText = true;
        std::string data = table_.readMemo(parseBlock(raw), isText);
        if (isText)
            return rt::Value(std::move(data));
        return rt::Value(rt::Bytes{std::move(data)});
    }
    default:
        return rt::Value(std::string(raw));
    }
}

rt::Value WorkArea::fieldGet(int pos) { return getRaw(pos); }

rt::Value WorkArea::fieldGet(std::string_view name) {
    int pos = fieldPos(name);
    if (pos == 0)
        throw RuntimeError(ErrorKind::Argument, "unknown field " + std::string(name) + " in " + alias_,
                           path().string(), 0, true);
    return getRaw(pos);
}

// A read-only table throws Write. A shared table needs the file lock or a lock on the current
// record, else it throws Lock.
bool WorkArea::writableShared(std::string_view operation) {
    if (table_.readOnly())
        throw RuntimeError(ErrorKind::Write, std::string(operation) + ": table opened read-only", path().string(), 0, true);
    if (!table_.exclusive() && !fileLocked_ && !locks_.count(recno_))
        throw RuntimeError(ErrorKind::Lock, std::string(operation) + ": record " + std::to_string(recno_) + " is not locked",
                           path().string(), 0, true);
    return true;
}

// reuseMemo is false, so writeMemo receives 0 as the old block.
void WorkArea::setFieldValue(char *image, int pos, const rt::Value &value) {
    putRaw(image, field(pos), value, false);
}

// Character values are cut or padded with blanks ("AB" in width 5 gives "AB   "). With reuseMemo
// the block now in the field goes to writeMemo as the old one. The new block is stored binary in a
// 4-wide field, otherwise right-aligned in decimal: block 12 in width 10 gives "        12", and
// block 0 gives blanks.
void WorkArea::putRaw(char *image, const FieldDef &f, const rt::Value &value, bool reuseMemo) {
    char *dst = image + f.offset;
    auto width = static_cast<std::size_t>(f.width);
    switch (f.type) {
    case 'C': {
        if (!value.isText())
            typeMismatch(f, path());
        const std::string &s = value.text();
        std::size_t n = std::min(s.size(), width);
        std::memcpy(dst, s.data(), n);
        std::memset(dst + n, ' ', width - n);
        break;
    }
    case 'N':
    case 'F': {
        if (!value.isNumber())
            typeMismatch(f, path());
        rt::text::strInto(dst, value.number(), f.width, f.decimals); // asterisks when too wide
        break;
    }
    case 'L':
        if (!value.isLogical())
            typeMismatch(f, path());
        *dst = value.logical() ? 'T' : 'F';
        break;
    case 'D': {
        if (!value.isDate())
            typeMismatch(f, path());
        std::string s = value.date().dtos();
        std::memcpy(dst, s.data(), std::min(width, s.size()));
        break;
    }
    case 'M':
    case 'G':
    case 'P':
    case 'B': {
        if (!value.isText() && !value.isBytes())
            typeMismatch(f, path());
        std::string_view data = value.isText() ? std::string_view(value.text()) : std::string_view(value.bytes().data);
        std::uint32_t old = reuseMemo ? parseBlock(std::string_view(dst, width)) : 0;
        std::uint32_t block = table_.writeMemo(data, value.isText(), old);
        if (width == 4) {
            io::wr32(reinterpret_cast<unsigned char *>(dst), block);
        } else {
            std::string s = block ? std::to_string(block) : std::string();
            s.insert(0, width > s.size() ? width - s.size() : 0, ' ');
            std::memcpy(dst, s.data(), width);
        }
        break;
    }
    default:
        throw RuntimeError(ErrorKind::Argument, "field " + f.name + " of type " + f.type + " cannot be written",
                           path().string(), 0, true);
    }
}

// The range check comes before writable(), so a bad position throws even on the ghost. In a shared
// table every order joins the scope, the unkeyed ones with keys false; in an exclusive one only
// the keyed orders do.
void WorkArea::fieldPut(int pos, const rt::Value &value) {
    const FieldDef &f = field(pos); // range check first
    if (!writable("field put"))
        return;
    std::vector<Order *> keyed;
    for (auto &o : orders_)
        if (o->usesField(pos))
            keyed.push_back(o.get());
    if (keyed.empty()) {
        putRaw(record_.data(), f, value, true);
        dirty_ = true;
        return;
    }
    // A shared table's other orders follow the change under their locks as well.
    std::vector<std::pair<Order *, bool>> scope;
    for (auto &o : orders_) {
        const bool keys = std::find(keyed.begin(), keyed.end(), o.get()) != keyed.end();
        if (keys || !table_.exclusive())
            scope.emplace_back(o.get(), keys);
    }
    ChangeScope change(std::move(scope));
    try {
        // updating() runs before the buffer changes and updated() after, so each order can
        // evaluate the old and the new key.
        for (Order *o : keyed)
            o->updating(recno_);
        putRaw(record_.data(), f, value, true);
        dirty_ = true;
    } catch (...) {
        change.finish(); // a refused value or key changed nothing
        throw;
    }
    if (!table_.exclusive()) {
        // inChange_ makes flushRecord write directly instead of opening a second scope over the
        // orders this one holds.
        inChange_ = true;
        try {
            flushRecord(); // other programs read the keys from the table file
        } catch (...) {
            inChange_ = false;
            throw;
        }
        inChange_ = false;
    }
    for (Order *o : keyed)
        o->updated(recno_);
    change.finish();
}

// The direct copy is taken only for a character field in an area with no orders; any other case
// goes through fieldPut.
void WorkArea::fieldPutText(int pos, std::string_view text) {
    const FieldDef &f = field(pos);
    if (f.type != 'C' || !orders_.empty()) {
        fieldPut(pos, rt::Value(text));
        return;
    }
    if (!writable("field put"))
        return;
    char *dst = record_.data() + f.offset;
    auto width = static_cast<std::size_t>(f.width);
    std::size_t n = std::min(text.size(), width);
    std::memcpy(dst, text.data(), n);
    std::memset(dst + n, ' ', width - n);
    dirty_ = true;
}

void WorkArea::fieldPut(std::string_view name, const rt::Value &value) {
    int pos = fieldPos(name);
    if (pos == 0)
        throw RuntimeError(ErrorKind::Argument, "unknown field " + std::string(name) + " in " + alias_,
                           path().string(), 0, true);
    fieldPut(pos, value);
}

// ---- records -------------------------------------------------------------------------------

void WorkArea::flushRecord() {
    // Writes only a changed buffer on a real record. If the write throws, the exception skips the
    // clearing of dirty_, and the scope ends its orders as unfinished.
    if (dirty_ && !eof_ && recno_ >= 1) {
        if (table_.exclusive() || inChange_ || orders_.empty()) {
            table_.write(recno_, record_.data());
        } else {
            // A shared table's index files follow each change at once, under their locks:
            // other programs rebuild a file that does not (ntxorder.h).
            std::vector<std::pair<Order *, bool>> scope;
            for (auto &o : orders_)
                scope.emplace_back(o.get(), false);
            ChangeScope change(std::move(scope));
            table_.write(recno_, record_.data());
            change.finish();
        }
    }
    dirty_ = false;
}

// In a shared table without the file lock, the record locks are released (writing the record
// through) before the append. Every order begins with keys true.
bool WorkArea::appendBlank() {
    flushRecord();
    if (table_.readOnly())
        throw RuntimeError(ErrorKind::Write, "append: table opened read-only", path().string(), 0, true);
    // The blank record is made in a buffer kept for it, so that a refused append leaves the
    // current record as it was and a successful one allocates nothing.
    std::string &blank = blank_;
    blank.assign(record_.size(), ' ');
    bool shared = !table_.exclusive();
    if (shared && !fileLocked_)
        releaseRecordLocks();
    std::vector<std::pair<Order *, bool>> all;
    for (auto &o : orders_)
        all.emplace_back(o.get(), true);
    ChangeScope change(std::move(all));
    std::uint32_t recno = table_.append(blank.data());
    if (recno == 0) {
        change.finish(); // nothing changed
        throw RuntimeError(ErrorKind::Lock, "append refused: the table is locked by another user",
                           path().string(), 0, true);
    }
    // The old buffer becomes blank_ and is reused by the next append.
    record_.swap(blank);
    recno_ = recno;
    bof_ = eof_ = found_ = false;
    dirty_ = false;
    // The new record is locked when it can be; a failed lock leaves it unlocked without error.
    if (shared && !fileLocked_ && table_.lockRecord(recno))
        locks_.insert(recno);
    for (auto &o : orders_)
        o->appended(recno);
    change.finish();
    return true;
}

// Only the flag byte of the buffer changes; it reaches the table at the next flush, and no order
// hook runs.
void WorkArea::deleteRecord() {
    if (!writable("delete"))
        return;
    record_[0] = '*';
    dirty_ = true;
}

void WorkArea::recall() {
    if (!writable("recall"))
        return;
    record_[0] = ' ';
    dirty_ = true;
}

// The pending change is written before the pack, and every order is rebuilt because record numbers
// change.
void WorkArea::pack() {
    flushRecord();
    table_.pack();
    for (auto &o : orders_)
        o->rebuild();
    goTop();
}

void WorkArea::zap() {
    // Cleared so that goTop's load does not write the old record back after the zap.
    dirty_ = false; // the record goes with the others
    table_.zap();
    for (auto &o : orders_)
        o->rebuild();
    goTop();
}

std::uint32_t WorkArea::rewrite(const DbfTable::RecordSource &next) {
    flushRecord();
    const std::uint32_t count = table_.rewrite(next);
    for (auto &o : orders_)
        o->rebuild();
    goTop();
    return count;
}

// The table first: an order clears its mark of unfinished changes only once the table file
// holds them.
void WorkArea::commit() {
    flushRecord();
    table_.commit();
    for (auto &o : orders_)
        o->flush();
}

// The same steps as commit(), with table_.flush() in place of table_.commit().
void WorkArea::flush() {
    flushRecord();
    table_.flush();
    for (auto &o : orders_)
        o->flush();
}

// ---- locks ---------------------------------------------------------------------------------

// Releasing a lock writes the record into the file, as the native engines do: a shared open
// writes records straight through; an exclusive one also hands on what it buffers (the
// window of records and the header), so that the change survives the process.
void WorkArea::writeThrough() {
    flushRecord();
    if (table_.exclusive())
        flush();
}

// The record is written before any lock ends, so the change is in the file when others may lock
// it.
void WorkArea::releaseRecordLocks() {
    writeThrough();
    for (std::uint32_t r : locks_)
        table_.unlockRecord(r);
    locks_.clear();
}

// A lock already held, an exclusive table or the file lock answer true without asking the table.
// Only a current, unchanged buffer is read again, so unsaved edits are kept.
bool WorkArea::lockRecord(std::uint32_t recno) {
    if (table_.exclusive() || fileLocked_ || locks_.count(recno))
        return true;
    if (!table_.lockRecord(recno))
        return false;
    locks_.insert(recno);
    // What was read before the lock may be stale.
    if (recno == recno_ && !eof_ && !dirty_)
        table_.read(recno_, record_.data());
    return true;
}

bool WorkArea::rlock() {
    if (table_.exclusive() || fileLocked_)
        return true;
    // When the current record is the only one locked, nothing changes.
    if (locks_.size() == 1 && locks_.count(recno_))
        return true;
    releaseRecordLocks();
    return lockRecord(recno_);
}

// The current record is written through even when it holds no lock.
void WorkArea::unlockRecord(std::uint32_t recno) {
    if (recno == 0) {
        releaseRecordLocks();
        return;
    }
    if (recno == recno_)
        writeThrough();
    if (!locks_.count(recno))
        return;
    table_.unlockRecord(recno);
    locks_.erase(recno);
}

// Record locks are released first even in an exclusive table, which then answers true without
// setting fileLocked_.
bool WorkArea::flock() {
    if (fileLocked_)
        return true;
    releaseRecordLocks();
    if (table_.exclusive())
        return true;
    fileLocked_ = table_.lockFile();
    if (fileLocked_ && !eof_ && !dirty_)
        table_.read(recno_, record_.data());
    return fileLocked_;
}

void WorkArea::unlock() {
    writeThrough();
    if (fileLocked_) {
        table_.unlockFile();
        fileLocked_ = false;
        // While the file lock is held no record lock is added to locks_, so the set is only
        // cleared.
        locks_.clear();
        return;
    }
    releaseRecordLocks();
}

bool WorkArea::isLocked(std::uint32_t recno) const {
    return table_.exclusive() || fileLocked_ || locks_.count(recno) > 0;
}

// ---- orders --------------------------------------------------------------------------------

std::uint32_t Order::seek(const rt::Value &) {
    // The default order throws Generic, with no file path.
    throw RuntimeError(ErrorKind::Generic, "order " + name() + " cannot seek", {}, 0, true);
}

bool Order::matches(std::uint32_t, const rt::Value &) { return false; }

// Appends at the end; the returned position is 1-based, and the controlling order stays as it was.
std::size_t WorkArea::addOrder(std::unique_ptr<Order> order) {
    orders_.push_back(std::move(order));
    return orders_.size();
}

Order *WorkArea::order(std::size_t pos) const {
    return pos >= 1 && pos <= orders_.size() ? orders_[pos - 1].get() : nullptr;
}

std::size_t WorkArea::orderPosition(std::string_view name) const {
    std::string key = upperAscii(name);
    for (std::size_t i = 0; i < orders_.size(); ++i)
        if (upperAscii(orders_[i]->name()) == key)
            return i + 1;
    return 0;
}

// A position out of range is ignored. The record, the table and the order are flushed before the
// order is destroyed. The controlling position follows the shift: removing order 2 while order 3
// controls makes it 2, and removing the controlling order returns to natural order.
void WorkArea::removeOrder(std::size_t pos) {
    if (pos < 1 || pos > orders_.size())
        return;
    flushRecord();
    table_.flush();
    orders_[pos - 1]->flush();
    orders_.erase(orders_.begin() + static_cast<std::ptrdiff_t>(pos - 1));
    table_.endChangeRun(); // the file goes: later changes must not look as if it saw them
    if (controlling_ == pos)
        controlling_ = 0;
    else if (controlling_ > pos)
        --controlling_;
}

// A position beyond the count selects natural order (0).
void WorkArea::setControllingOrder(std::size_t pos) {
    controlling_ = pos <= orders_.size() ? pos : 0;
}

// Everything is flushed while the orders still exist, then they are dropped and natural order
// returns.
void WorkArea::clearOrders() {
    flush();
    orders_.clear();
    table_.endChangeRun();
    controlling_ = 0;
}

} // namespace rt::db
