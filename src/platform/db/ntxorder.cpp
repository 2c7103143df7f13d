#include "platform/db/ntxorder.h"

#include "platform/db/db.h"
#include "platform/db/scan.h"
#include "platform/file/file.h"
#include "platform/io/io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace rt::db {

namespace {

// The same error, naming the index file it came from.
RuntimeError inFile(const RuntimeError &e, const std::filesystem::path &file) {
    if (!e.file.empty())
        return e;
    RuntimeError named(e.kind, e.description + " (index file " + file.string() + ")", file.string(), e.osCode,
                       e.canDefault, e.canRetry);
    named.operation = e.operation;
    return named;
}

KeyExpr compileKey(std::string_view text, const std::filesystem::path &file) {
    try {
        return KeyExpr::compile(text);
    } catch (const RuntimeError &e) {
        throw inFile(e, file);
    }
}

bool ownAlias(const FieldRef &ref, const WorkArea &area) {
    return ref.alias.empty() || ref.alias == "FIELD" || ref.alias == area.alias();
}

WorkArea &otherArea(const FieldRef &ref, std::string_view expression) {
    WorkArea *w = areaOf(ref.alias);
    if (!w)
        throw RuntimeError(ErrorKind::NoTable, "alias " + ref.alias + " of expression \"" + std::string(expression) +
                                                   "\" is not in use");
    return *w;
}

std::optional<FieldShape> shapeOf(const FieldDef &f) {
    switch (f.type) {
    case 'C': return FieldShape{'C', f.width, 0};
    case 'N':
    case 'F': return FieldShape{'N', f.width, f.decimals};
    case 'D': return FieldShape{'D', 8, 0};
    case 'L': return FieldShape{'L', 1, 0};
    default: return std::nullopt;
    }
}

// The type letter of the key: from the fields when they tell, else from the value on the
// current record.
char keyType(const KeyExpr &expr, FieldResolver &fields) {
    if (auto s = expr.staticShape(fields))
        return s->type;
    Value v = expr.evaluate(fields);
    switch (v.type()) {
    case Type::Number: return 'N';
    case Type::Date: return 'D';
    case Type::Logical: return 'L';
    default: return 'C';
    }
}

// Where the key is the area's own character fields joined with "+" ("transaktnr+angebotsnr"),
// its bytes are those of the fields in the record, one after the other: their places in the
// record image. Empty for any other expression.
std::vector<std::pair<int, int>> joinedFields(const WorkArea &area, const IndexKey &key) {
    std::vector<std::pair<int, int>> parts;
    std::string joined, text;
    for (const FieldRef &ref : key.expr().fields()) {
        int pos = ownAlias(ref, area) ? area.fieldPos(ref.name) : 0;
        if (pos == 0 || area.field(pos).type != 'C')
            return {};
        parts.emplace_back(area.field(pos).offset, area.field(pos).width);
        if (!joined.empty())
            joined += '+';
        joined += ref.text();
    }
    for (char c : key.expr().text())
        if (c != ' ')
            text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int width = 0;
    for (const auto &p : parts)
        width += p.second;
    if (parts.empty() || text != joined || key.shape().type != 'C' || key.shape().width != width)
        return {};
    return parts;
}

// The index of a read-only table cannot be rewritten: a rebuilt one lives in an unnamed
// temporary file. It is written in a folder of its own (0700), so that nobody else can put a
// file or link where its work file goes.
std::unique_ptr<NtxIndex> privateCopy(NtxBuilder &b, std::uint32_t count, TableStamp stamp,
                                      const std::filesystem::path &file) {
    std::string folder = (std::filesystem::temp_directory_path() / "kw-ntx-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        throw RuntimeError(ErrorKind::Create, "cannot create a temporary index for " + file.string(), file.string(),
                           errno);
    const std::filesystem::path temp = std::filesystem::path(folder) / "copy.ntx";
    auto weg = [&] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    };
    try {
        b.write(temp, count, stamp);
        std::unique_ptr<NtxIndex> ix = NtxIndex::open(temp, false);
        weg(); // the open keeps the file
        return ix;
    } catch (...) {
        weg();
        throw;
    }
}

// Key expressions compared as the engine reads them: letter case and blanks do not count.
bool sameExpression(std::string_view a, std::string_view b) {
    auto plain = [](std::string_view t) {
        std::string out;
        for (char c : t)
            if (c != ' ')
                out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return out;
    };
    return plain(a) == plain(b);
}

void noteMend(const std::string &why, bool copy) {
    rt::file::appendErrorLog(why + (copy ? "; a rebuilt copy is read (the table is open read-only)"
                                         : "; rebuilt from its key expression"));
}

std::string halfChanged(const std::filesystem::path &file) {
    return "index file " + file.string() + " was left half-changed by a program that stopped";
}

std::string stampText(const std::optional<TableStamp> &s) {
    if (!s)
        return "none";
    return std::to_string(s->changes) + " of " + std::to_string(s->date & 0xff) + "." +
           std::to_string(s->date >> 8 & 0xff) + "." + std::to_string(1900 + (s->date >> 16));
}

// Why an index file does not agree with its table (empty when it does): the table's record
// count or its stamp (change counter and last-update date) is not the one the file records.
// A file that records neither comes from another program or an older version of this one.
std::string staleness(const NtxIndex &ix, std::uint32_t count, TableStamp stamp) {
    const std::string what = "index file " + ix.file().string() + " does not match its table, which was changed "
                                                                  "while the index was not open (";
    if (ix.recordCount() != count)
        return what + "the table has " + std::to_string(count) + " records, the index file was made for " +
               (ix.recordCount() ? std::to_string(*ix.recordCount()) : std::string("an unknown number")) + ")";
    if (ix.tableStamp() != stamp)
        return what + "the table's change " + stampText(stamp) + ", the index file's " + stampText(ix.tableStamp()) +
               ")";
    return {};
}

} // namespace

// Every record's key, in record order, deleted records included; `each` (when given) sees
// every record of the same pass with its key.
static NtxBuilder collectKeys(WorkArea &area, AreaFields &fields, const IndexKey &key, const NtxKeyDef &keyDef,
                              const KeyVisitor *each = nullptr) {
    NtxBuilder b(keyDef);
    RecordScan scan(area);
    b.reserve(scan.count());
    if (auto parts = joinedFields(area, key); !parts.empty()) {
        std::string k;
        while (scan.next()) {
            k.clear();
            for (const auto &[offset, width] : parts)
                k.append(scan.image() + offset, static_cast<std::size_t>(width));
            b.add(k, scan.recno());
            if (each)
                (*each)(scan, k);
        }
        return b;
    }
    struct Reset {
        AreaFields &f;
        ~Reset() { f.setImage(nullptr); }
    } reset{fields};
    const std::size_t size = static_cast<std::size_t>(keyDef.keySize);
    std::string k;
    while (scan.next()) {
        fields.setImage(scan.image());
        k = key.keyOf(fields);
        b.add(k, scan.recno());
        if (each) {
            k.resize(size, ' '); // as the index holds it
            (*each)(scan, k);
        }
    }
    return b;
}

// ---- AreaFields ----------------------------------------------------------------------------

AreaFields::AreaFields(WorkArea &area, const KeyExpr &expr, const std::filesystem::path &file)
    : area_(area), expression_(expr.text()) {
    for (const FieldRef &ref : expr.fields()) {
        int pos = 0;
        if (ownAlias(ref, area)) {
            pos = area.fieldPos(ref.name);
            if (pos == 0)
                throw inFile(unknownField(ref, expression_), file);
        }
        pos_.push_back(pos);
    }
}

bool AreaFields::uses(int pos) const {
    for (int p : pos_)
        if (p == pos)
            return true;
    return false;
}

Value AreaFields::value(std::size_t slot, const FieldRef &ref) {
    int pos = slot < pos_.size() ? pos_[slot] : 0;
    if (pos == 0)
        return otherArea(ref, expression_).fieldGet(ref.name);
    return image_ ? area_.fieldValue(image_, pos) : area_.fieldGet(pos);
}

std::optional<FieldShape> AreaFields::shape(std::size_t slot, const FieldRef &ref) {
    int pos = slot < pos_.size() ? pos_[slot] : 0;
    if (pos != 0)
        return shapeOf(area_.field(pos));
    WorkArea *w = areaOf(ref.alias);
    int p = w ? w->fieldPos(ref.name) : 0;
    return p ? shapeOf(w->field(p)) : std::nullopt;
}

// ---- opening and building ------------------------------------------------------------------

NtxOrder::NtxOrder(WorkArea &area, std::filesystem::path file, std::string name, std::unique_ptr<NtxIndex> ix,
                   KeyExpr expr, FieldShape shape)
    : area_(area), file_(std::move(file)), name_(std::move(name)), ix_(std::move(ix)), key_(std::move(expr), shape),
      fields_(area, key_.expr(), file_), cursor_(*ix_) {}

NtxOrder::~NtxOrder() = default;

// For the length of one operation on a shared table: the index file locked. Nested holds share
// the outermost lock; a write hold raises a read lock to a write lock.
class NtxOrder::Hold {
public:
    Hold(NtxOrder &o, bool write) : o_(o), held_(o.enter(write)) {}
    ~Hold() {
        if (held_)
            o_.leave();
    }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    NtxOrder &o_;
    bool held_;
};

bool NtxOrder::enter(bool write) {
    if (!shared())
        return false;
    if (holds_ > 0 && (writeHeld_ || !write)) {
        ++holds_;
        return true;
    }
    ix_->lock(write); // reads the header again: what other programs changed is seen
    writeHeld_ = write;
    ++holds_;
    try {
        if (ix_->dirty()) {
            if (!area_.readOnly() && !writeHeld_) {
                ix_->lock(true);
                writeHeld_ = true;
            }
            if (ix_->dirty())
                recover(halfChanged(file_));
        }
    } catch (...) {
        leave();
        throw;
    }
    return true;
}

void NtxOrder::leave() {
    if (--holds_ > 0)
        return;
    writeHeld_ = false;
    ix_->unlock();
}

std::unique_ptr<NtxOrder> NtxOrder::open(WorkArea &area, const std::filesystem::path &file, std::string name) {
    const bool readOnly = area.readOnly();
    if (area.exclusive() && !readOnly) {
        std::filesystem::path aside = file;
        aside += ".tmp";
        io::unlink(aside.c_str()); // of a rebuild that was cut short
    }
    std::unique_ptr<NtxIndex> ix;
    std::optional<NtxKeyDef> salvaged;
    std::string damage;
    {
        // The header and the root page are read while no other program changes them.
        std::optional<NtxFileLock> reading;
        if (!area.exclusive())
            reading.emplace(file, false);
        try {
            ix = NtxIndex::open(file, readOnly);
            if (!ix->dirty() && !ix->asWritten() && !ix->intact()) {
                damage = ix->corrupt("its contents do not match their checksum").description;
                salvaged = ix->keyDef();
            }
        } catch (const RuntimeError &e) {
            if (e.kind != ErrorKind::Corrupt)
                throw;
            salvaged = NtxIndex::salvageKeyDef(file);
            damage = e.description;
        }
    }
    if (!damage.empty()) {
        ix.reset();
        // From the program's own definition of the file: a damaged header may be wrong in any
        // field (a unique or descending flag set, a letter of the expression changed).
        const IndexDefinition *def = indexDefinition(file);
        if (!def)
            throw RuntimeError(ErrorKind::Corrupt, damage + "; it is not one of the program's index files, so it "
                                                            "cannot be rebuilt: delete it or build it anew",
                               file.string());
        // Where a file legitimately records one of several keys (verkauf2.ntx: "sku", or
        // "ftrim(sku)" after a routing slip), the one its header records is kept when it is
        // one of them, as the text is then whole; any other text is taken for the damage and
        // the first key is used.
        std::string expression = def->expressions.front();
        if (salvaged)
            for (const std::string &known : def->expressions)
                if (sameExpression(known, salvaged->expression))
                    expression = known;
        return build(area, file, std::move(name), expression, def->unique, def->descending, damage);
    }
    const NtxKeyDef keyDef = ix->keyDef();
    KeyExpr expr = compileKey(keyDef.expression, file);
    AreaFields fields(area, expr, file);
    FieldShape shape;
    try {
        shape = {keyType(expr, fields), keyDef.keySize, keyDef.decimals};
    } catch (const RuntimeError &e) {
        throw inFile(e, file);
    }
    std::unique_ptr<NtxOrder> order(new NtxOrder(area, file, std::move(name), std::move(ix), std::move(expr), shape));
    order->checkOnOpen();
    return order;
}

void NtxOrder::checkOnOpen() {
    Hold hold(*this, false); // a shared file left half-changed is mended here already
    area_.flushRecord();
    if (ix_->dirty()) {
        recover(halfChanged(file_));
        return;
    }
    const std::uint32_t count = area_.lastRec();
    if (std::string why = staleness(*ix_, count, area_.table().changeStamp(true)); !why.empty()) {
        if (area_.readOnly()) {
            usePrivateCopy(why);
            return;
        }
        Hold write(*this, true);
        recover(why);
        return;
    }
    if (ix_->asWritten(count))
        return; // its build saw every entry
    try {
        ix_->verify(count);
    } catch (const RuntimeError &e) {
        if (e.kind != ErrorKind::Corrupt)
            throw;
        Hold write(*this, true);
        recover(e.description);
    }
}

void NtxOrder::recover(const std::string &why) {
    if (area_.readOnly()) {
        usePrivateCopy(why);
        return;
    }
    rebuild();
    noteMend(why, false);
}

void NtxOrder::usePrivateCopy(const std::string &why) {
    NtxBuilder b = collect();
    std::unique_ptr<NtxIndex> copy = privateCopy(b, area_.lastRec(), area_.table().changeStamp(true), file_);
    if (!why.empty())
        noteMend(why, true);
    ix_ = std::move(copy);
    cursor_ = NtxCursor(*ix_);
    seen_ = 0;
    private_ = true;
}

std::unique_ptr<NtxOrder> NtxOrder::create(WorkArea &area, const std::filesystem::path &file, std::string name,
                                           std::string_view expression, bool descending, const KeyVisitor *each) {
    return build(area, file, std::move(name), std::string(expression), false, descending, {}, each);
}

std::unique_ptr<NtxOrder> NtxOrder::build(WorkArea &area, const std::filesystem::path &file, std::string name,
                                          const std::string &expression, bool unique, bool descending,
                                          const std::string &damage, const KeyVisitor *each) {
    KeyExpr expr = compileKey(expression, file);
    AreaFields fields(area, expr, file);
    const bool copy = area.readOnly() && !damage.empty();
    FieldShape shape;
    std::unique_ptr<NtxIndex> ix;
    try {
        shape = keyShape(expr, fields);
        NtxKeyDef keyDef{expression, shape.width, shape.decimals, unique, descending};
        // The new file says nothing is unfinished: the table file must hold what it is built from.
        area.flushRecord();
        area.table().flush();
        std::optional<NtxFileLock> old;
        if (!area.exclusive() && !copy)
            old.emplace(file, true);
        NtxBuilder b = collectKeys(area, fields, IndexKey(expr, shape), keyDef, each);
        const TableStamp stamp = area.table().changeStamp(true);
        if (copy) {
            ix = privateCopy(b, area.lastRec(), stamp, file);
        } else {
            b.write(file, area.lastRec(), stamp);
            ix = NtxIndex::open(file, area.readOnly());
        }
    } catch (const RuntimeError &e) {
        throw inFile(e, file);
    }
    if (!damage.empty())
        noteMend(damage, copy);
    std::unique_ptr<NtxOrder> order(new NtxOrder(area, file, std::move(name), std::move(ix), std::move(expr), shape));
    order->private_ = copy;
    return order;
}

// ---- navigation ----------------------------------------------------------------------------

std::string NtxOrder::name() const { return name_; }
std::string NtxOrder::keyExpression() const { return ix_->keyDef().expression; }

std::string NtxOrder::keyOf() {
    try {
        return key_.keyOf(fields_);
    } catch (const RuntimeError &e) {
        throw inFile(e, file_);
    }
}

std::uint32_t NtxOrder::at() {
    seen_ = ix_->generation();
    if (cursor_.eof())
        return 0;
    std::uint32_t r = cursor_.recno();
    if (r == 0)
        throw ix_->corrupt("an entry without record number");
    if (r > area_.table().recordCount() && r > area_.lastRec())
        throw ix_->corrupt("record number " + std::to_string(r) + " beyond the end of the table (" +
                           std::to_string(area_.lastRec()) + " records)");
    return r;
}

// Puts the cursor on the entry of recno (the record in the buffer), found by its current key;
// false when the index has no such entry, and then on the entry that would follow it.
bool NtxOrder::sync(std::uint32_t recno) {
    if (!cursor_.eof() && cursor_.recno() == recno && seen_ == ix_->generation())
        return true;
    bool exact = cursor_.find(keyOf(), recno);
    seen_ = ix_->generation();
    return exact;
}

std::uint32_t NtxOrder::firstRecord() {
    Hold hold(*this, false);
    cursor_.first();
    return at();
}

std::uint32_t NtxOrder::lastRecord() {
    Hold hold(*this, false);
    cursor_.last();
    return at();
}

std::uint32_t NtxOrder::nextRecord(std::uint32_t recno) {
    Hold hold(*this, false);
    if (sync(recno))
        cursor_.next();
    return at();
}

std::uint32_t NtxOrder::prevRecord(std::uint32_t recno) {
    Hold hold(*this, false);
    sync(recno);
    cursor_.prev(); // from the entry after the place of recno when it has none
    return at();
}

double NtxOrder::position(std::uint32_t recno) {
    Hold hold(*this, false);
    sync(recno);
    return cursor_.position();
}

std::uint32_t NtxOrder::recordAt(double fraction) {
    Hold hold(*this, false);
    cursor_.goPosition(fraction);
    return at();
}

std::vector<std::uint32_t> NtxOrder::recordsInOrder() {
    Hold hold(*this, false);
    const std::uint32_t count = std::max(area_.table().recordCount(), area_.lastRec());
    std::vector<std::uint32_t> out = ix_->records();
    for (const std::uint32_t r : out)
        if (r == 0 || r > count)
            throw ix_->corrupt("record number " + std::to_string(r) + " beyond the end of the table (" +
                               std::to_string(count) + " records)");
    return out;
}

std::uint32_t NtxOrder::seek(const rt::Value &value) {
    std::string k = encodeSeekKey(value, key_.shape());
    Hold hold(*this, false);
    cursor_.seek(k);
    return at();
}

bool NtxOrder::matches(std::uint32_t, const rt::Value &value) {
    std::string k = encodeSeekKey(value, key_.shape());
    return keyOf().compare(0, k.size(), k) == 0;
}

// ---- maintenance ---------------------------------------------------------------------------

bool NtxOrder::usesField(int pos) const { return fields_.uses(pos); }

void NtxOrder::appended(std::uint32_t recno) {
    ix_->insert(keyOf(), recno);
    // The recorded size follows only appends that this index saw one by one, so that
    // records added past it keep the file marked stale.
    if (ix_->recordCount() == recno - 1)
        ix_->setRecordCount(recno);
}

void NtxOrder::updating(std::uint32_t recno) {
    oldKey_ = keyOf();
    updatingRec_ = recno;
}

void NtxOrder::updated(std::uint32_t recno) {
    if (updatingRec_ != recno)
        return;
    updatingRec_ = 0;
    std::string now = keyOf();
    if (now == oldKey_)
        return;
    ix_->remove(oldKey_, recno);
    ix_->insert(now, recno);
}

NtxBuilder NtxOrder::collect() {
    // The flags of a file the program knows are its definition's: a header without checksum
    // (or one whose checksum went with the damage) may say anything.
    NtxKeyDef keyDef = ix_->keyDef();
    if (const IndexDefinition *d = indexDefinition(file_)) {
        keyDef.unique = d->unique;
        keyDef.descending = d->descending;
    }
    try {
        return collectKeys(area_, fields_, key_, keyDef);
    } catch (const RuntimeError &e) {
        throw inFile(e, file_);
    }
}

void NtxOrder::rebuild() {
    // The rebuilt file says nothing is unfinished: the table file must hold what it is built from.
    area_.table().flush();
    NtxBuilder b = collect();
    ix_->rebuild(b, area_.lastRec(), area_.table().changeStamp(true));
    seen_ = 0;
    marked_ = false;
    unfinished_ = false;
}

// The file follows the stamp of the table's latest change when it agreed with the table before
// that change: it was open with the table and saw the change (or the change could not touch its
// keys). A file that missed a change keeps its stamp, so that the next open rebuilds it.
bool NtxOrder::follow() {
    if (private_ || unfinished_ || area_.readOnly())
        return false;
    DbfTable &t = area_.table();
    const TableStamp now = t.changeStamp();
    if (ix_->tableStamp() == now || ix_->tableStamp() != t.stampBeforeChange())
        return false;
    ix_->setTableStamp(now, false);
    return true;
}

void NtxOrder::flush() {
    if (shared()) {
        if (area_.table().changeStamp() == area_.table().stampBeforeChange() ||
            ix_->tableStamp() == area_.table().changeStamp())
            return; // nothing to follow (the file read last)
        Hold hold(*this, true); // reads the header again
        if (follow() && !ix_->dirty()) // a change under way writes it with its end
            ix_->flushHeader();
        return;
    }
    const bool followed = follow();
    if (marked_ && !unfinished_) {
        ix_->markClean();
        marked_ = false;
    } else if (followed) {
        ix_->flushHeader();
    }
}

void NtxOrder::beginChange(bool keys) {
    keyChange_ = keys;
    if (!shared()) {
        if (keys && !marked_) {
            ix_->markDirty();
            marked_ = true;
        }
        return;
    }
    Hold hold(*this, true);
    if (keys)
        ix_->markDirty();
    ++holds_; // kept until endChange
}

void NtxOrder::endChange(bool finished) {
    if (!finished && keyChange_)
        unfinished_ = true; // the mark stays until the file is rebuilt
    if (!shared())
        return;
    struct Leave {
        NtxOrder &o;
        ~Leave() { o.leave(); }
    } leave{*this};
    if (!finished)
        return;
    follow();
    if (keyChange_)
        ix_->markClean();
    else
        ix_->flushHeader();
}

} // namespace rt::db
