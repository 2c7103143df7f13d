/*
 * Keeps a process-wide registry of numbered work areas, plus a current area number, and offers
 * free functions that act on the current area or on one named by alias. Almost every operation
 * runs inside guarded, so a RuntimeError goes to the error handler, which either reruns the whole
 * operation or takes a fallback value. A separate engine registry tracks which components are
 * loaded and which engines are built from them. It decides which data and order components a table
 * opens with, and only NTX index orders are supported. The first open registers an exit routine
 * that commits and closes every area.
 */
#include "platform/db/db.h"

#include "platform/core/error.h"
#include "platform/db/fileio.h"
#include "platform/db/index/keyexpr.h"
#include "platform/db/ntxorder.h"
#include "platform/file/file.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <utility>

namespace rt::db {

namespace {

using io::upperAscii;

// Process-wide flags. exclusive is the default for useArea when the options leave it unset, and
// softSeek is the default for dbSeek. deleted, decimals and fixed are only stored and returned
// here.
struct Settings {
    bool deleted = false;
    bool softSeek = false;
    bool exclusive = true;
    int decimals = 2;
    bool fixed = false;
};

Settings &settings() {
    static Settings s;
    return s;
}

// open is ordered by area number, which lowestFree relies on. current may name a number with no
// open area.
struct Areas {
    std::map<int, std::unique_ptr<WorkArea>> open;
    int current = 1;
    bool exitRoutine = false;
    // The area found last by its number: field puts and gets ask for the current area on
    // every call. Cleared whenever `open` changes.
    int lookedUp = 0;
    // Any erase from open must reset this, or areaAt could return a pointer to a destroyed
    // WorkArea.
    WorkArea *lookedUpArea = nullptr;
};

Areas &areas() {
    static Areas a;
    return a;
}

enum class Component { Data, Order };

// known holds the names dbeLoad accepts and loaded holds those it has loaded. built maps a
// composite engine name to its data and order component. info is a free store for dbeInfo.
struct Engines {
    std::map<std::string, Component> known;
    std::map<std::string, Component> loaded;
    std::map<std::string, std::pair<std::string, std::string>> built; // name -> data, order
    std::string defaultEngine;
    std::map<int, rt::Value> info;
};

std::map<std::string, Component> standardComponents() {
    return {{"DBFDBE", Component::Data}, {"FOXDBE", Component::Data},
            {"NTXDBE", Component::Order}, {"CDXDBE", Component::Order}};
}

Engines &engines() {
    // Starts with nothing loaded and no default, so engineFor throws until an engine is loaded and
    // set as default, for instance by dbeStandardSetup.
    static Engines e{standardComponents(), {}, {}, {}, {}};
    return e;
}

// Runs f; a runtime error goes to the error handler, which may retry or take the default.
template <class R, class F>
R guarded(R fallback, F &&f) {
    // On Retry the whole of f runs again from the start, so f must be safe to repeat. Any other
    // action returns fallback. Exceptions other than RuntimeError pass straight through.
    for (;;) {
        try {
            return f();
        } catch (const RuntimeError &e) {
            if (rt::raise(e) == ErrorAction::Retry)
                continue;
            return fallback;
        }
    }
}

template <class F>
void guardedVoid(F &&f) {
    // Wraps a void call as one returning int, and the 0 fallback is discarded.
    guarded(0, [&] {
        f();
        return 0;
    });
}

WorkArea &requireCurrent(const char *operation) {
    WorkArea *a = currentArea();
    if (!a)
        throw RuntimeError(ErrorKind::NoTable, std::string(operation) + ": work area not in use", {}, 0, true);
    return *a;
}

WorkArea &requireAlias(std::string_view alias) {
    WorkArea *a = areaOf(alias);
    if (!a)
        throw RuntimeError(ErrorKind::NoTable, "alias not in use: " + std::string(alias), {}, 0, true);
    return *a;
}

// Returns the first gap in the ascending area numbers. {1,2,4} gives 3, {2} gives 1, and no open
// areas gives 1.
int lowestFree() {
    int n = 1;
    for (const auto &[number, area] : areas().open) {
        if (number != n)
            break;
        ++n;
    }
    return n;
}

// The program's file name with ".dbf" when it names no extension, and its base name.
std::string withExtension(std::string_view file) {
    // Only the part after the last \, / or : is checked for a dot. So "v2.0/cust" becomes
    // "v2.0/cust.dbf", while "cust.txt" is kept as it is.
    std::string name(file);
    auto slash = name.find_last_of("\\/:");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.find('.') == std::string::npos)
        name += ".dbf";
    return name;
}

// Drops the directory and everything from the first dot, so "c:\\x\\cust.old.dbf" gives "cust".
// This becomes the default alias and the order name.
std::string baseName(std::string_view file) {
    std::string name(file);
    auto slash = name.find_last_of("\\/:");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    auto dot = name.find('.');
    if (dot != std::string::npos)
        name = name.substr(0, dot);
    return name;
}

std::string withIndexExtension(std::string_view file) {
    std::string name(file);
    auto slash = name.find_last_of("\\/:");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.find('.') == std::string::npos)
        name += ".ntx";
    return name;
}

// Only the NTXDBE order component is accepted. The message says whether the engine has no order
// component or a different one.
void requireNtx(const WorkArea &a, const char *operation) {
    const std::string &component = a.engine().orderComponent;
    if (component == "NTXDBE")
        return;
    throw RuntimeError(ErrorKind::Engine,
                       std::string(operation) + ": " +
                           (component.empty() ? "the table was opened through " + a.engine().name + " without index component"
                                              : component + " index files are not supported"),
                       a.path().string());
}

// The position of an open NTX order on `file` in the area, 0 when none.
std::size_t orderOnFile(const WorkArea &a, const std::filesystem::path &file) {
    // Positions are 1-based, and orders that are not NtxOrder are skipped. equivalent catches two
    // spellings of the same file, and passing ec keeps it from throwing when a file does not
    // exist.
    for (std::size_t i = 1; i <= a.orderCount(); ++i) {
        auto *o = dynamic_cast<const NtxOrder *>(a.order(i));
        if (!o)
            continue;
        std::error_code ec;
        if (o->file() == file || std::filesystem::equivalent(o->file(), file, ec))
            return i;
    }
    return 0;
}

// Fields of expressions compiled at run time: those of whatever area is current when they run.
class CurrentFields : public FieldResolver {
public:
    explicit CurrentFields(const std::string &expression) : expression_(expression) {}
    WorkArea &areaFor(const FieldRef &ref) {
        WorkArea *a = ref.alias.empty() || ref.alias == "FIELD" ? currentArea() : areaOf(ref.alias);
        if (!a)
            throw RuntimeError(ErrorKind::NoTable,
                               (ref.alias.empty() || ref.alias == "FIELD" ? std::string("work area not in use")
                                                                          : "alias not in use: " + ref.alias) +
                                   " in expression \"" + expression_ + "\"",
                               {}, 0, true);
        return *a;
    }
    // A field name unknown in that area gives position 0, which is raised as an unknown field.
    int posOf(WorkArea &a, const FieldRef &ref) {
        int pos = a.fieldPos(ref.name);
        if (pos == 0)
            throw unknownField(ref, expression_);
        return pos;
    }
    Value value(std::size_t, const FieldRef &ref) override {
        WorkArea &a = areaFor(ref);
        return a.fieldGet(posOf(a, ref));
    }
    void assign(std::size_t, const FieldRef &ref, const Value &v) override {
        WorkArea &a = areaFor(ref);
        a.fieldPut(posOf(a, ref), v);
    }

private:
    const std::string &expression_;
};

// An empty request uses the default engine. Built names are tried first and give both components.
// A loaded data component on its own gives no order component, which requireNtx then rejects when
// indexes are opened. An order-only name such as NTXDBE is refused.
EngineInfo engineFor(std::string_view requested) {
    Engines &e = engines();
    std::string name = upperAscii(requested.empty() ? std::string_view(e.defaultEngine) : requested);
    if (name.empty())
        throw RuntimeError(ErrorKind::Engine, "no database engine loaded", {}, 0, true);
    if (auto b = e.built.find(name); b != e.built.end())
        return {name, b->second.first, b->second.second};
    if (auto c = e.loaded.find(name); c != e.loaded.end() && c->second == Component::Data)
        return {name, name, {}};
    throw RuntimeError(ErrorKind::Engine, "database engine " + name + " not loaded", {}, 0, true);
}

// Each area is taken out of the map and the cache before it is flushed. A flush error the handler
// declines therefore still leaves the area closed and destroyed.
void closeAllNow() {
    auto &open = areas().open;
    while (!open.empty()) {
        auto it = open.begin();
        std::unique_ptr<WorkArea> area = std::move(it->second);
        open.erase(it);
        areas().lookedUpArea = nullptr;
        guardedVoid([&] { area->flush(); });
        area.reset();
    }
}

} // namespace

// ---- opening and selecting -------------------------------------------------------------------

bool useArea(std::string_view file, std::string_view alias, const OpenOptions &options) {
    // The engine is resolved first, so an unknown engine leaves every area untouched. The current
    // number then moves to the target before any other step, so it stays moved even if the open
    // fails.
    Areas &a = areas();
    return guarded(false, [&] {
        EngineInfo engine = engineFor(options.engine);
        int target = options.newArea ? lowestFree() : a.current;
        a.current = target;
        // The table already in the target area is closed before the alias check. This lets the
        // same alias be reopened into the same area.
        if (auto it = a.open.find(target); it != a.open.end()) {
            std::unique_ptr<WorkArea> old = std::move(it->second);
            a.open.erase(it);
            a.lookedUpArea = nullptr;
            old->flush();
        }
        std::string name = withExtension(file);
        std::string al = upperAscii(alias.empty() ? baseName(file) : alias);
        if (areaOf(al))
            throw RuntimeError(ErrorKind::Open, "alias already in use: " + al, std::string(file), 0, true);
        std::filesystem::path path = rt::file::resolve(name);
        bool exclusive = options.exclusive.value_or(settings().exclusive);
        auto area = std::make_unique<WorkArea>(target, al, path, exclusive, options.readOnly, std::move(engine));
        // Each index file is opened unless an order on it is already present. The first order
        // becomes controlling and the area moves to its top.
        if (!options.indexes.empty()) {
            requireNtx(*area, "useArea");
            for (const std::string &index : options.indexes) {
                std::filesystem::path file = rt::file::resolve(withIndexExtension(index));
                if (!orderOnFile(*area, file))
                    area->addOrder(NtxOrder::open(*area, file, baseName(index)));
            }
            area->setControllingOrder(1);
            area->goTop();
        }
        // The area is stored only after every index has opened. If one fails, the unique_ptr
        // destroys the half-opened area and the slot stays empty.
        a.open[target] = std::move(area);
        a.lookedUpArea = nullptr;
        // The routine clears the flag as it runs, so an open after it registers the routine again.
        if (!a.exitRoutine) {
            a.exitRoutine = true;
            rt::addExitRoutine([] {
                areas().exitRoutine = false; // the next open registers it again
                commitAll();
                closeAllNow();
                areas().current = 1;
            });
        }
        return true;
    });
}

// BySetting leaves exclusive unset, so useArea reads the exclusive setting at the time of the open
// rather than now.
OpenOptions inNewArea(Share share, std::vector<std::string> indexes) {
    OpenOptions o;
    o.newArea = true;
    if (share != Share::BySetting)
        o.exclusive = share == Share::Exclusive;
    o.indexes = std::move(indexes);
    return o;
}

void selectArea(int area) {
    // Zero or a negative number selects the lowest free area. Any other number is accepted whether
    // or not an area is open there.
    areas().current = area <= 0 ? lowestFree() : area;
}

void selectArea(std::string_view alias) {
    // An unknown alias goes to the error handler, and unless a retry succeeds the current area is
    // left as it was.
    guardedVoid([&] { areas().current = requireAlias(alias).number(); });
}

int select() { return areas().current; }

int select(std::string_view alias) {
    WorkArea *a = areaOf(alias);
    return a ? a->number() : 0;
}

std::string alias(int area) {
    WorkArea *a = area == 0 ? currentArea() : areaAt(area);
    return a ? a->alias() : std::string();
}

bool used() { return currentArea() != nullptr; }

void closeArea() {
    Areas &a = areas();
    auto it = a.open.find(a.current);
    if (it == a.open.end())
        return;
    std::unique_ptr<WorkArea> area = std::move(it->second);
    a.open.erase(it);
    a.lookedUpArea = nullptr;
    guardedVoid([&] { area->flush(); });
}

// Selects the area, closes it, then restores the previous selection. If the alias was the current
// area, the current number now names a closed area.
void closeArea(std::string_view alias) {
    const int area = select(alias);
    if (area == 0)
        return;
    const int current = select();
    selectArea(area);
    closeArea();
    selectArea(current);
}

void closeAll() {
    closeAllNow();
    areas().current = 1;
}

WorkArea *currentArea() { return areaAt(areas().current); }

WorkArea *areaAt(int area) {
    Areas &a = areas();
    // A hit needs both a cached pointer and a matching number. A miss on a closed number leaves
    // the cache as it was.
    if (a.lookedUpArea && a.lookedUp == area)
        return a.lookedUpArea;
    auto it = a.open.find(area);
    if (it == a.open.end())
        return nullptr;
    a.lookedUp = area;
    a.lookedUpArea = it->second.get();
    return a.lookedUpArea;
}

// The search is a linear scan, compared against the uppercased argument. useArea stores aliases
// uppercased, so the match ignores ASCII case.
WorkArea *areaOf(std::string_view alias) {
    std::string key = upperAscii(alias);
    for (auto &[n, area] : areas().open)
        if (area->alias() == key)
            return area.get();
    return nullptr;
}

// ---- navigation ------------------------------------------------------------------------------

void goTop() { guardedVoid([] { requireCurrent("goTop").goTop(); }); }
void goBottom() { guardedVoid([] { requireCurrent("goBottom").goBottom(); }); }
void goTo(std::uint32_t recno) { guardedVoid([&] { requireCurrent("goTo").goTo(recno); }); }
void skip(long n) { guardedVoid([&] { requireCurrent("skip").skip(n); }); }
long dbSkipper(long n) { return guarded(0L, [&] { return requireCurrent("dbSkipper").skipper(n); }); }
double dbPosition() { return guarded(0.0, [] { return requireCurrent("dbPosition").position(); }); }
void dbGoPosition(double percent) { guardedVoid([&] { requireCurrent("dbGoPosition").goPosition(percent); }); }

// With no current area this returns 0 without raising, unlike the navigation calls above, which
// raise NoTable through the handler.
std::uint32_t recNo() {
    WorkArea *a = currentArea();
    return a ? a->recNo() : 0;
}
std::uint32_t lastRec() {
    WorkArea *a = currentArea();
    return a ? guarded(std::uint32_t(0), [&] { return a->lastRec(); }) : 0;
}
namespace {
std::vector<IndexDefinition> &indexDefinitions() {
    static std::vector<IndexDefinition> all;
    return all;
}
// Adds .ntx when there is no extension, then keeps only the uppercased file name. So "dir/Cust"
// and "CUST.NTX" share a key.
std::string indexFileKey(std::filesystem::path file) {
    if (!file.has_extension())
        file += ".ntx";
    return io::upperAscii(file.filename().string());
}
} // namespace

// An empty expression list throws directly, not through the handler. Any definition with the same
// key is replaced, so each key has at most one definition.
void defineIndex(IndexDefinition definition) {
    if (definition.expressions.empty())
        throw RuntimeError(ErrorKind::Argument, "index definition of " + definition.file + " without an expression");
    auto &all = indexDefinitions();
    const std::string key = indexFileKey(definition.file);
    std::erase_if(all, [&](const IndexDefinition &d) { return indexFileKey(d.file) == key; });
    all.push_back(std::move(definition));
}

// The pointer refers into the vector, so a later defineIndex or clearIndexDefinitions invalidates
// it.
const IndexDefinition *indexDefinition(const std::filesystem::path &file) {
    const std::string key = indexFileKey(file);
    for (const IndexDefinition &d : indexDefinitions())
        if (indexFileKey(d.file) == key)
            return &d;
    return nullptr;
}

void clearIndexDefinitions() { indexDefinitions().clear(); }

TableStamp tableStamp() {
    WorkArea *a = currentArea();
    return a ? guarded(TableStamp{}, [&] {
        // Flushing first makes the stamp reflect writes still pending in the area.
        a->flush();
        return a->table().changeStamp(true);
    })
             : TableStamp{};
}
bool bof() {
    WorkArea *a = currentArea();
    return a && a->bof();
}
bool eof() {
    WorkArea *a = currentArea();
    return a && a->eof();
}
bool found() {
    WorkArea *a = currentArea();
    return a && a->found();
}
bool deleted() {
    WorkArea *a = currentArea();
    return a && a->deleted();
}

// ---- index orders ----------------------------------------------------------------------------

void ordCreate(std::string_view file, std::string_view tag, std::string_view expression, bool descending,
               const RecordVisitor &each) {
    // Adapts the visitor by dropping the key. An empty visitor becomes an empty KeyVisitor, so the
    // order is created with no callback.
    if (!each)
        return ordCreate(file, tag, expression, descending, KeyVisitor());
    ordCreate(file, tag, expression, descending, KeyVisitor([&each](const RecordScan &r, std::string_view) { each(r); }));
}

// The tag is ignored, and the order is named after the file's base name. The new order becomes
// controlling and the area moves to its top.
void ordCreate(std::string_view file, std::string_view /*tag*/, std::string_view expression, bool descending,
               const KeyVisitor &each) {
    guardedVoid([&] {
        WorkArea &a = requireCurrent("ordCreate");
        requireNtx(a, "ordCreate");
        std::filesystem::path path = rt::file::resolve(withIndexExtension(file));
        if (std::size_t old = orderOnFile(a, path))
            a.removeOrder(old); // its file is written anew
        std::size_t pos =
            a.addOrder(NtxOrder::create(a, path, baseName(file), expression, descending, each ? &each : nullptr));
        a.setControllingOrder(pos);
        a.goTop();
    });
}

bool dbSetIndex(std::string_view file) {
    return guarded(false, [&] {
        WorkArea &a = requireCurrent("dbSetIndex");
        requireNtx(a, "dbSetIndex");
        std::filesystem::path path = rt::file::resolve(withIndexExtension(file));
        // A file already open returns true without changing focus. Only an order added to an area
        // with no orders becomes controlling.
        if (orderOnFile(a, path))
            return true;
        bool first = a.orderCount() == 0;
        std::size_t pos = a.addOrder(NtxOrder::open(a, path, baseName(file)));
        if (first) {
            a.setControllingOrder(pos);
            a.goTop();
        }
        return true;
    });
}

void ordListClear() {
    guardedVoid([] { requireCurrent("ordListClear").clearOrders(); });
}

namespace {
// Gives an empty name when order() finds no order at the controlling position.
std::string controllingName(const WorkArea &a) {
    const Order *o = a.order(a.controllingOrder());
    return o ? o->name() : std::string();
}
} // namespace

std::string ordSetFocus(int order) {
    return guarded(std::string(), [&] {
        WorkArea &a = requireCurrent("ordSetFocus");
        std::string before = controllingName(a);
        // Zero and negative numbers are passed on as position 0. The name of the order controlling
        // before the change is returned.
        a.setControllingOrder(order > 0 ? static_cast<std::size_t>(order) : 0);
        return before;
    });
}

std::string ordSetFocus(std::string_view name) {
    return guarded(std::string(), [&] {
        WorkArea &a = requireCurrent("ordSetFocus");
        std::string before = controllingName(a);
        // The name's directory and extension are stripped, to match the base names given to orders
        // when they were opened.
        a.setControllingOrder(a.orderPosition(baseName(name)));
        return before;
    });
}

std::string ordSetFocus() {
    WorkArea *a = currentArea();
    return a ? controllingName(*a) : std::string();
}

int ordNumber() {
    WorkArea *a = currentArea();
    return a ? static_cast<int>(a->controllingOrder()) : 0;
}

int ordCount() {
    WorkArea *a = currentArea();
    return a ? static_cast<int>(a->orderCount()) : 0;
}

std::string ordKey(int order) {
    WorkArea *a = currentArea();
    if (!a)
        return {};
    // Zero or a negative number asks for the key of the controlling order.
    const Order *o = a->order(order > 0 ? static_cast<std::size_t>(order) : a->controllingOrder());
    return o ? o->keyExpression() : std::string();
}

bool dbSeek(const rt::Value &value, std::optional<bool> softSeek) {
    // An explicit softSeek overrides the setting for this call only.
    return guarded(false, [&] { return requireCurrent("dbSeek").seek(value, softSeek.value_or(setSoftSeek())); });
}

// ---- fields ----------------------------------------------------------------------------------

int fieldPos(std::string_view name) {
    WorkArea *a = currentArea();
    return a ? a->fieldPos(name) : 0;
}
std::string fieldName(int pos) {
    WorkArea *a = currentArea();
    return a ? a->fieldName(pos) : std::string();
}
int fCount() {
    WorkArea *a = currentArea();
    return a ? a->fCount() : 0;
}

rt::Value fieldGet(int pos) {
    // When the handler declines, the result is a Nil Value.
    return guarded(rt::Value(), [&] { return requireCurrent("fieldGet").fieldGet(pos); });
}
rt::Value fieldGet(std::string_view name) {
    return guarded(rt::Value(), [&] { return requireCurrent("fieldGet").fieldGet(name); });
}
rt::Value fieldGet(std::string_view alias, std::string_view name) {
    return guarded(rt::Value(), [&] { return requireAlias(alias).fieldGet(name); });
}
void fieldPut(int pos, const rt::Value &value) {
    guardedVoid([&] { requireCurrent("fieldPut").fieldPut(pos, value); });
}
void fieldPut(std::string_view name, const rt::Value &value) {
    guardedVoid([&] { requireCurrent("fieldPut").fieldPut(name, value); });
}
void fieldPut(std::string_view alias, std::string_view name, const rt::Value &value) {
    guardedVoid([&] { requireAlias(alias).fieldPut(name, value); });
}
void fieldPutText(int pos, std::string_view text) {
    guardedVoid([&] { requireCurrent("fieldPut").fieldPutText(pos, text); });
}

// The field is checked in the current area only when the accessor is made. Later calls look it up
// by name in whatever area is current at that time.
FieldAccessor fieldBlock(std::string_view name) {
    if (fieldPos(name) == 0)
        return {};
    std::string n(name);
    return {[n] { return fieldGet(std::string_view(n)); },
            [n](const rt::Value &v) { fieldPut(std::string_view(n), v); }};
}

// The accessor stays bound to the area number, which is looked up on each call. Once that area
// closes, a call raises NoTable through the handler.
FieldAccessor fieldWBlock(std::string_view name, int area) {
    WorkArea *a = areaAt(area);
    if (!a || a->fieldPos(name) == 0)
        return {};
    std::string n(name);
    auto bound = [area]() -> WorkArea & {
        WorkArea *w = areaAt(area);
        if (!w)
            throw RuntimeError(ErrorKind::NoTable, "work area " + std::to_string(area) + " not in use", {}, 0, true);
        return *w;
    };
    return {[n, bound] { return guarded(rt::Value(), [&] { return bound().fieldGet(n); }); },
            [n, bound](const rt::Value &v) { guardedVoid([&] { bound().fieldPut(n, v); }); }};
}

FieldAccessor fieldWBlock(std::string_view name, std::string_view alias) {
    WorkArea *a = areaOf(alias);
    if (!a || a->fieldPos(name) == 0)
        return {};
    std::string n(name), al(alias);
    return {[n, al] { return fieldGet(std::string_view(al), std::string_view(n)); },
            [n, al](const rt::Value &v) { fieldPut(std::string_view(al), std::string_view(n), v); }};
}

FieldAccessor compileFieldBlock(std::string_view expression) {
    KeyExpr expr;
    // A compile error goes to the handler, and unless a retry succeeds an empty accessor is
    // returned.
    bool ok = guarded(false, [&] {
        expr = KeyExpr::compile(expression);
        return true;
    });
    if (!ok)
        return {};
    // Each closure holds its own copy of the expression. A fresh CurrentFields is built on every
    // call from that copy's text, which outlives the call.
    return {[expr] {
                return guarded(rt::Value(), [&] {
                    CurrentFields fields(expr.text());
                    return expr.evaluate(fields);
                });
            },
            [expr](const rt::Value &v) {
                guardedVoid([&] {
                    CurrentFields fields(expr.text());
                    expr.assign(fields, v);
                });
            }};
}

// ---- reading a whole table -------------------------------------------------------------------

void scanRecords(const RecordVisitor &each) {
    // The visitor runs once for each record the scan yields. A RuntimeError anywhere ends the
    // whole scan at the handler.
    guardedVoid([&] {
        RecordScan scan(requireCurrent("scanRecords"));
        while (scan.next())
            each(scan);
    });
}

std::vector<std::uint32_t> orderedRecords() {
    return guarded(std::vector<std::uint32_t>(), [] { return orderedRecords(requireCurrent("orderedRecords")); });
}

// ---- records ---------------------------------------------------------------------------------

bool appendBlank() { return guarded(false, [] { return requireCurrent("appendBlank").appendBlank(); }); }
void deleteRecord() { guardedVoid([] { requireCurrent("deleteRecord").deleteRecord(); }); }
void recall() { guardedVoid([] { requireCurrent("recall").recall(); }); }
void pack() { guardedVoid([] { requireCurrent("pack").pack(); }); }
void zap() { guardedVoid([] { requireCurrent("zap").zap(); }); }
std::uint32_t rewrite(const DbfTable::RecordSource &next) {
    return guarded(std::uint32_t(0), [&] { return requireCurrent("rewrite").rewrite(next); });
}
void commit() { guardedVoid([] { requireCurrent("commit").commit(); }); }

void writeBackEarly(bool on) {
    guardedVoid([on] { requireCurrent("writeBackEarly").table().setWriteBackEarly(on); });
}

void commitAll() {
    // Each area is guarded on its own, so one failing commit does not stop the rest. unlockAll
    // works the same way.
    for (auto &[n, area] : areas().open)
        guardedVoid([&] { area->commit(); });
}

// ---- locks -----------------------------------------------------------------------------------

bool rlock() { return guarded(false, [] { return requireCurrent("rlock").rlock(); }); }

bool dbRLock(std::uint32_t recno) {
    return guarded(false, [&] {
        WorkArea &a = requireCurrent("dbRLock");
        // Record number 0 means the current record.
        return recno == 0 ? a.rlock() : a.lockRecord(recno);
    });
}

void dbRUnlock(std::uint32_t recno) { guardedVoid([&] { requireCurrent("dbRUnlock").unlockRecord(recno); }); }
void unlock() { guardedVoid([] { requireCurrent("unlock").unlock(); }); }

void unlockAll() {
    for (auto &[n, area] : areas().open)
        guardedVoid([&] { area->unlock(); });
}

bool flock() { return guarded(false, [] { return requireCurrent("flock").flock(); }); }

// ---- settings --------------------------------------------------------------------------------

bool setDeleted() { return settings().deleted; }
// Each setter returns the previous value.
bool setDeleted(bool on) { return std::exchange(settings().deleted, on); }
bool setSoftSeek() { return settings().softSeek; }
bool setSoftSeek(bool on) { return std::exchange(settings().softSeek, on); }
bool setExclusive() { return settings().exclusive; }
bool setExclusive(bool on) { return std::exchange(settings().exclusive, on); }
int setDecimals() { return settings().decimals; }
int setDecimals(int decimals) { return std::exchange(settings().decimals, decimals); }
bool setFixed() { return settings().fixed; }
bool setFixed(bool on) { return std::exchange(settings().fixed, on); }

// ---- engines ---------------------------------------------------------------------------------

bool dbeLoad(std::string_view name, bool /*hidden*/) {
    Engines &e = engines();
    std::string n = upperAscii(name);
    auto it = e.known.find(n);
    if (it == e.known.end())
        return false;
    e.loaded[n] = it->second;
    return true;
}

bool dbeBuild(std::string_view name, std::string_view dataComponent, std::string_view orderComponent) {
    Engines &e = engines();
    std::string n = upperAscii(name), d = upperAscii(dataComponent), o = upperAscii(orderComponent);
    auto di = e.loaded.find(d);
    auto oi = e.loaded.find(o);
    // The new name must be non-empty and must not be a component name. The data and order parts
    // must already be loaded, each with the right kind. An existing built name is overwritten.
    if (n.empty() || e.known.count(n) || di == e.loaded.end() || di->second != Component::Data ||
        oi == e.loaded.end() || oi->second != Component::Order)
        return false;
    e.built[n] = {d, o};
    return true;
}

bool dbeSetDefault(std::string_view name) {
    Engines &e = engines();
    std::string n = upperAscii(name);
    auto c = e.loaded.find(n);
    // Accepts a built name or a loaded data component. An order-only name is refused, and the
    // default is then left as it was.
    if (!e.built.count(n) && (c == e.loaded.end() || c->second != Component::Data))
        return false;
    e.defaultEngine = n;
    return true;
}

std::string dbeSetDefault() { return engines().defaultEngine; }

// Loaded names come first in map order, followed by the built names.
std::vector<std::string> dbeList() {
    std::vector<std::string> names;
    for (const auto &[n, c] : engines().loaded)
        names.push_back(n);
    for (const auto &[n, parts] : engines().built)
        names.push_back(n);
    return names;
}

rt::Value dbeInfo(int setting) {
    auto &info = engines().info;
    auto it = info.find(setting);
    return it == info.end() ? rt::Value() : it->second;
}

rt::Value dbeInfo(int setting, const rt::Value &value) {
    rt::Value previous = dbeInfo(setting);
    engines().info[setting] = value;
    return previous;
}

// Only known and loaded are touched, so dbeLoad then refuses the name until resetEngines restores
// the standard set.
void forgetEngine(std::string_view name) {
    Engines &e = engines();
    std::string n = upperAscii(name);
    e.known.erase(n);
    e.loaded.erase(n);
}

void resetEngines() {
    Engines &e = engines();
    e.known = standardComponents();
    e.loaded.clear();
    e.built.clear();
    e.defaultEngine.clear();
    e.info.clear();
}

// The order matters: dbeBuild needs both components loaded, and dbeSetDefault needs the built name
// to exist. The results are not checked.
void dbeStandardSetup() {
    dbeLoad("DBFDBE", true);
    dbeLoad("NTXDBE", true);
    dbeBuild("DBFNTX", "DBFDBE", "NTXDBE");
    dbeSetDefault("DBFNTX");
}

// ---- creating --------------------------------------------------------------------------------

bool createTable(std::string_view file, const std::vector<FieldDef> &fields) {
    // The name gets .dbf when it has no extension and is resolved like the name useArea opens.
    return guarded(false, [&] { return createTableFile(rt::file::resolve(withExtension(file)), fields); });
}

} // namespace rt::db
