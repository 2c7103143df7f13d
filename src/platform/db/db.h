#pragma once
// The table engine as the program uses it: numbered work areas addressed by number or alias,
// the current work area, record navigation, fields, locks, the global settings and the
// database engines. Every function without an area argument acts on the current work area.
//
// Errors go through rt::raise(): a refused open is kind Sharing (may default: useArea then
// answers false and the area stays unused), a damaged file kind Corrupt naming the file,
// work on an unused area kind NoTable, an unknown field or a wrong value type kind Argument,
// a missing lock kind Lock. Without an error handler the error is thrown.
//
// The first open registers an exit routine (rt::addExitRoutine) that commits and closes every
// table. Note: rt::db::flock() meets ::flock() of <sys/file.h> in code that says
// "using namespace rt::db"; call it qualified there.
#include "platform/core/value.h"
#include "platform/db/scan.h"
#include "platform/db/table.h"
#include "platform/db/workarea.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt::db {

// ---- opening and selecting --------------------------------------------------------------
struct OpenOptions {
    bool newArea = false;             // open in the lowest unused area (else in the current one)
    std::optional<bool> exclusive{};  // unset: the exclusive setting decides
    bool readOnly = false;
    std::string engine{};             // empty: the default engine
    std::vector<std::string> indexes{}; // index files opened with the table (as dbSetIndex)
};

// Opens a table (".dbf" is added when the name has no extension; names are resolved by
// rt::file::resolve). The alias defaults to the file's base name; aliases are upper case
// and compared case-blind. With index files, they become orders 1, 2, ... in list order,
// order 1 controls, and the area stands on the first record in its order; an index file that
// cannot be opened fails the whole open (the area stays unused). Returns false when the open
// failed and the error was defaulted.
bool useArea(std::string_view file, std::string_view alias = {}, const OpenOptions &options = {});

// How an open shares the table with other programs: as the exclusive setting says
// (setExclusive), exclusively, or shared.
enum class Share { BySetting, Exclusive, Shared };
// The options of an open in the lowest unused work area (the way every task opens its tables),
// with index files opened along as with useArea.
OpenOptions inNewArea(Share share = Share::BySetting, std::vector<std::string> indexes = {});

void selectArea(int area);              // 0: the lowest unused area
void selectArea(std::string_view alias); // unknown alias: NoTable error
int select();                           // the current area's number
int select(std::string_view alias);     // the area of an alias, 0 when none
std::string alias(int area = 0);        // "" when the area is unused
bool used();
void closeArea(); // writes what is buffered and ends the area's locks
// Closes the area of that alias when one has it; the current area stays current (unused now,
// when it was that one).
void closeArea(std::string_view alias);
void closeAll();  // then area 1 is current

WorkArea *currentArea();                 // nullptr when unused
WorkArea *areaAt(int area);              // nullptr when unused
WorkArea *areaOf(std::string_view alias); // nullptr when no area has that alias

// ---- navigation -------------------------------------------------------------------------
void goTop();
void goBottom();
void goTo(std::uint32_t recno);
void skip(long n = 1);
long dbSkipper(long n);
double dbPosition();           // 0..100
void dbGoPosition(double percent);
std::uint32_t recNo();         // 0 in an unused area
std::uint32_t lastRec();
// The stamp of the current area's table (DbfTable::changeStamp), after what the area buffered
// is written: what an index file built for the table as it stands records (NtxBuilder::write
// with lastRec() and this). A file written without it is rebuilt at its next open.
TableStamp tableStamp();
bool bof();
bool eof();
bool found();
bool deleted();

// ---- index orders (NTX files) -----------------------------------------------------------------
// Index file names get ".ntx" when they have no extension and are resolved like table names.
// An order's name is its file's base name (case-blind). Only areas opened through an engine
// with the NTX order component (DBFNTX) take index files (error Engine otherwise).
//
// Each file records its key expression; opening it compiles that text (an unknown function or
// field is an error naming the file) and, when the table's record count is not the one the
// file records, rebuilds the file first. Every open order is kept up to date on append and on
// a change of a key field, and rebuilt by pack and zap. Navigation (goTop, goBottom, skip,
// dbSkipper, dbPosition, dbGoPosition) follows the controlling order; hidden deleted records
// are skipped by every move and by dbSeek. A file that a stopped program left half-changed, or
// that missed a change of its table (ntxorder.h), is rebuilt from its expression on open, and a
// damaged one from the program's definition of it (defineIndex below), with a line in
// error.log; a damaged file without a definition is error Corrupt naming the file. Files are replaced whole only through a work file (name + ".tmp") renamed over
// them, and shared opens lock them between programs (see ntxorder.h).

// INDEX ON expression TO file [DESCENDING]: builds the file from every record of the current
// area (shared or exclusive open; a file of that name is replaced), adds it to the area's
// orders (in place of an open order on the same file) as the controlling order and goes to the
// first record in its order. `tag` is not used by NTX files (one order per file).
// `each` (when given) sees every record of the build's pass over the table (record order,
// deleted ones included; from the first record again when a failed read is retried): a caller
// that wants the records as well reads the table once.
void ordCreate(std::string_view file, std::string_view tag, std::string_view expression, bool descending = false,
               const RecordVisitor &each = {});
// The same, `each` seeing every record of the pass with the key it gave the index.
void ordCreate(std::string_view file, std::string_view tag, std::string_view expression, bool descending,
               const KeyVisitor &each);
// Opens an index file with the current area's table as its next order. When the area had no
// order, it becomes the controlling one and the area goes to its first record. A file that is
// open in the area already is left as it is. False when the error was defaulted.
bool dbSetIndex(std::string_view file);
// Closes every index file of the current area: natural record order.
void ordListClear();
// The controlling order: by position (0: natural order) or by name. An unknown position or
// name leaves the natural order. The record pointer stays. Returns the name of the order that
// controlled before ("" for the natural order).
std::string ordSetFocus(int order);
std::string ordSetFocus(std::string_view name);
std::string ordSetFocus(); // the controlling order's name, nothing changed
int ordNumber();           // position of the controlling order, 0 for the natural order
int ordCount();            // number of open orders
std::string ordKey(int order = 0); // key expression of an order (0: the controlling one); "" when none
// Seek on the controlling order (error Generic without one): a text is compared on its own
// length (a shorter value finds the keys that begin with it); numbers, dates and logicals
// on the whole key. Found: the first match that is not hidden, found() true. Not found: with
// soft seek the next greater key (or the ghost record), else the ghost record. softSeek
// unset: the global setting (setSoftSeek). Returns found().
bool dbSeek(const rt::Value &value, std::optional<bool> softSeek = std::nullopt);

// ---- the program's index files --------------------------------------------------------------
// What a program knows of its own index files, by file name: the key expression (or the few it
// legitimately records), unique and descending. A damaged index file (its header or pages
// fail their checks) is rebuilt from this definition, not from what its damaged header says;
// a damaged file whose name has no definition stays error Corrupt naming the file.
struct IndexDefinition {
    std::string file;                     // "verkauf2.ntx" (".ntx" when no extension; case-blind)
    std::vector<std::string> expressions; // the first one is the file's key unless it records another of these
    bool unique = false;
    bool descending = false;
};
// Adds a definition (in place of one for the same file name).
void defineIndex(IndexDefinition definition);
// The definition for an index file (by its name; the folder does not matter), nullptr when none.
const IndexDefinition *indexDefinition(const std::filesystem::path &file);
void clearIndexDefinitions();

// ---- fields -------------------------------------------------------------------------------
int fieldPos(std::string_view name);
std::string fieldName(int pos);
int fCount();
rt::Value fieldGet(int pos);
rt::Value fieldGet(std::string_view name);                          // FIELD->name
rt::Value fieldGet(std::string_view alias, std::string_view name);  // alias->name
void fieldPut(int pos, const rt::Value &value);
void fieldPut(std::string_view name, const rt::Value &value);
void fieldPut(std::string_view alias, std::string_view name, const rt::Value &value);
// fieldPut of a text without making a Value of it first.
void fieldPutText(int pos, std::string_view text);
// Accessor of a field of whatever area is current when it runs (FieldBlock); empty when the
// current area has no such field now.
FieldAccessor fieldBlock(std::string_view name);
// Accessor bound to a field of a given area number or alias (FieldWBlock).
FieldAccessor fieldWBlock(std::string_view name, int area);
FieldAccessor fieldWBlock(std::string_view name, std::string_view alias);
// Accessor compiled from an expression text ("name", "FIELD->name", "alias->name" or any key
// expression): get evaluates it on whatever area is current when it runs (an alias addresses
// that alias's area); set stores into the field when the expression is one field and raises
// an Expression error otherwise. A text that does not compile raises an Expression error and
// gives an empty accessor when defaulted.
FieldAccessor compileFieldBlock(std::string_view expression);

// ---- reading a whole table ------------------------------------------------------------------
// One front-to-back pass over every record of the current area, deleted ones included, read in
// large blocks (scan.h): `each` sees the scan standing on each record in record order. The
// record pointer does not move. When the error handler retries a failed read, the pass starts
// again from the first record.
void scanRecords(const RecordVisitor &each);
// The record numbers of the current area in the order of its controlling order, from the index
// alone (scan.h); empty when the area is not in use.
std::vector<std::uint32_t> orderedRecords();

// ---- records ------------------------------------------------------------------------------
bool appendBlank(); // in a shared table the new record is locked (other record locks end)
void deleteRecord();
void recall();
void pack(); // exclusive open required
void zap();  // exclusive open required; in place: needs no room on the disk (DbfTable::zap)
// Writes the current area's table anew (exclusive open required) with the records `next` gives
// in that order: each call fills one whole record image (recordLength bytes, the delete flag
// first) and answers true, or answers false after the last one. The new table has the same
// header layout and goes through a work file (name + ".tmp") that is persisted and renamed
// over the table, so that a kill, a full disk or an error thrown by `next` at any moment leaves
// the old table or the new one whole. Until then `next` may read the table (goTo, fieldGet,
// scans: the old records) but not change it. Images are made from the old ones
// (WorkArea::recordImage, DbfTable::readRecords) or from blanks (every byte ' '), their fields
// set with WorkArea::setFieldValue; memo fields refer to the memo file, which is not rewritten
// (new memos go into new blocks of it). The orders are rebuilt, the area stands on the first
// record. When the error handler retries a failure, `next` is asked from the first record
// again. Returns the number of records (0 when the error was defaulted).
std::uint32_t rewrite(const DbfTable::RecordSource &next);
void commit();
void commitAll();
// For a batch that commits the current area's table at its end: what it writes to the table
// from now on goes on its way to the disk as it piles up, so that the commit waits for little
// (DbfTable::setWriteBackEarly). Nothing else changes.
void writeBackEarly(bool on = true);

// ---- locks --------------------------------------------------------------------------------
// Releasing locks (dbRUnlock, unlock, flock) writes the current record into the file, and an
// exclusive open what else it buffers: a change made under a lock is on disk once it ends.
bool rlock();                        // RLock: current record, other record locks released
bool dbRLock(std::uint32_t recno = 0); // 0: as rlock(); else adds that record
void dbRUnlock(std::uint32_t recno = 0); // 0: every record lock of the area
void unlock();                       // DbUnlock: record locks and file lock of the area
void unlockAll();                    // every area
bool flock();

// ---- global settings (each setter returns the previous value) -----------------------------
bool setDeleted();        // deleted records hidden from navigation (default off)
bool setDeleted(bool on);
bool setSoftSeek();       // for seeks (default off)
bool setSoftSeek(bool on);
bool setExclusive();      // default share mode of useArea (default on)
bool setExclusive(bool on);
int setDecimals();        // kept for the program's number output (default 2)
int setDecimals(int decimals);
bool setFixed();          // default off
bool setFixed(bool on);

// ---- database engines ---------------------------------------------------------------------
// Component engines the runtime knows: DBFDBE, FOXDBE (data), NTXDBE, CDXDBE (orders).
bool dbeLoad(std::string_view name, bool hidden = false); // false: unknown name
bool dbeBuild(std::string_view name, std::string_view dataComponent, std::string_view orderComponent);
bool dbeSetDefault(std::string_view name); // false when not loaded or built
std::string dbeSetDefault();               // the current default ("" when none)
std::vector<std::string> dbeList();        // loaded and built engines
rt::Value dbeInfo(int setting);            // stored settings (41 is set at start-up)
rt::Value dbeInfo(int setting, const rt::Value &value); // returns the previous value
// Test hooks: forget a component name (its load then fails) / restore the runtime's list and
// unload every engine.
void forgetEngine(std::string_view name);
void resetEngines();
// Loads DBFDBE and NTXDBE, builds DBFNTX and makes it the default (tools and tests).
void dbeStandardSetup();

// ---- creating tables (the installer; the program itself never creates tables) -------------
// Resolves the name like useArea; false when the table file exists already.
bool createTable(std::string_view file, const std::vector<FieldDef> &fields);

} // namespace rt::db
