// Table engine speed beside shapelib's DBF library, on the same work: append a million records
// of the sales table's layout, read them in record order, update a field in each, and pack
// with every other record deleted. Both sides write their data to disk at the same points
// (after the appends, after the updates, and the packed file and its folder), take turns run
// by run, and must read back what the generator wrote; the medians of the runs are printed as
// ratios (engine time divided by shapelib time, so below 1 means the engine is faster).
// Goal: ahead on append and read.
// Usage: bench_db [records] [runs] [folder]
#include "platform/db/db.h"

#include <shapefil.h>

#include "support/result.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The sales table's 22 fields with the installed widths.
const std::vector<rt::db::FieldDef> kLayout{
    {"transaktnr", 'C', 19}, {"datum", 'C', 8},      {"zeit", 'C', 5},       {"artikel", 'C', 200},
    {"sku", 'C', 40},        {"preis", 'N', 10, 2},  {"versand", 'N', 8, 2}, {"menge", 'N', 5, 0},
    {"total", 'N', 10, 2},   {"email", 'C', 60},     {"name", 'C', 60},      {"empfaenger", 'C', 60},
    {"adresse1", 'C', 60},   {"adresse2", 'C', 60},  {"stadt", 'C', 50},     {"plz", 'C', 15},
    {"land", 'C', 30},       {"kommentar", 'C', 200}, {"steuer", 'L', 1},    {"angebotsnr", 'C', 20},
    {"anzahl", 'N', 5, 0},   {"sendung", 'C', 4}};

// One order line's values; the same texts and numbers go to both libraries.
struct Line {
    std::string order, title, sku, email, name, street, town;
    double price, qty;
};

Line line(long i) {
    Line l;
    char buf[64];
    std::snprintf(buf, sizeof buf, "302-%07ld-%07ld", i % 10000000, (i * 7919) % 10000000);
    l.order = buf;
    l.title = "Audio CD Nr. " + std::to_string(i) + " - Best of the Eighties (Remastered)";
    l.sku = std::to_string(10000 + i % 90000);
    l.email = "kaeufer" + std::to_string(i % 50000) + "@marketplace.example.com";
    l.name = "KAEUFER " + std::to_string(i % 50000);
    l.street = "HAUPTSTRASSE " + std::to_string(i % 200);
    l.town = "MUSTERSTADT";
    l.price = 5 + (i % 2000) / 100.0;
    l.qty = 1 + i % 3;
    return l;
}

struct Times {
    double append = 0, read = 0, update = 0, pack = 0;
    double checksum = 0;  // price and quantity of every record, as read
    double updated = 0;   // the quantities after the update, read back afterwards
    std::size_t text = 0; // text bytes read (each side's own trimming)
    long count = 0, packed = 0;
};

// What the generator wrote: the sum of prices and quantities, and of the quantities.
struct Expected {
    double checksum = 0, qty = 0;
    std::size_t trimmed = 0; // order number and e-mail without trailing blanks
};

Expected expected(long count) {
    Expected e;
    for (long i = 1; i <= count; ++i) {
        Line l = line(i);
        e.checksum += l.price + l.qty;
        e.qty += l.qty;
        e.trimmed += l.order.size() + l.email.size();
    }
    return e;
}

// Writes a file's data to disk, as the engine's commit does.
void syncFile(const std::string &file) {
    int fd = ::open(file.c_str(), O_RDONLY);
    ::fdatasync(fd);
    ::close(fd);
}

void syncFolder(const fs::path &dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(fd);
    ::close(fd);
}

Times runEngine(const fs::path &dir, long count) {
    using namespace rt::db;
    Times t;
    fs::path file = dir / "engine.dbf";
    fs::remove(file);
    createTableFile(file, kLayout);
    useArea(file.string(), "verkauf", {.exclusive = true});
    WorkArea &a = *currentArea();
    auto start = Clock::now();
    for (long i = 1; i <= count; ++i) {
        Line l = line(i);
        a.appendBlank();
        a.fieldPut(1, l.order);
        a.fieldPut(2, "05.03.08");
        a.fieldPut(3, "09:41");
        a.fieldPut(4, l.title);
        a.fieldPut(5, l.sku);
        a.fieldPut(6, l.price);
        a.fieldPut(7, 3.5);
        a.fieldPut(8, l.qty);
        a.fieldPut(9, l.price * l.qty);
        a.fieldPut(10, l.email);
        a.fieldPut(11, l.name);
        a.fieldPut(12, l.name);
        a.fieldPut(13, l.street);
        a.fieldPut(15, l.town);
        a.fieldPut(16, "12345");
        a.fieldPut(17, "DE");
        a.fieldPut(19, true);
        a.fieldPut(20, "0305A1B2C3D");
        a.fieldPut(21, 1);
    }
    a.commit();
    t.append = seconds(start);

    start = Clock::now();
    for (a.goTop(); !a.eof(); a.skip()) {
        t.checksum += a.fieldGet(6).number() + a.fieldGet(8).number();
        t.text += a.fieldGet(1).text().size() + a.fieldGet(10).text().size();
    }
    t.read = seconds(start);

    start = Clock::now();
    for (a.goTop(); !a.eof(); a.skip())
        a.fieldPut(8, a.fieldGet(8).number() + 1);
    a.commit();
    t.update = seconds(start);
    for (a.goTop(); !a.eof(); a.skip())
        t.updated += a.fieldGet(8).number();
    t.count = static_cast<long>(a.lastRec());

    start = Clock::now();
    for (a.goTop(); !a.eof(); a.skip(2))
        a.deleteRecord();
    a.pack();
    t.pack = seconds(start);
    t.packed = static_cast<long>(a.lastRec());
    closeAll();
    return t;
}

Times runShapelib(const fs::path &dir, long count) {
    Times t;
    std::string file = (dir / "shapelib.dbf").string();
    fs::remove(file);
    DBFHandle h = DBFCreate(file.c_str());
    for (const auto &f : kLayout) {
        DBFFieldType type = f.type == 'N' ? (f.decimals ? FTDouble : FTInteger) : f.type == 'L' ? FTLogical : FTString;
        DBFAddField(h, f.name.c_str(), type, f.width, f.decimals);
    }
    auto start = Clock::now();
    for (long i = 0; i < count; ++i) {
        Line l = line(i + 1);
        DBFWriteStringAttribute(h, i, 0, l.order.c_str());
        DBFWriteStringAttribute(h, i, 1, "05.03.08");
        DBFWriteStringAttribute(h, i, 2, "09:41");
        DBFWriteStringAttribute(h, i, 3, l.title.c_str());
        DBFWriteStringAttribute(h, i, 4, l.sku.c_str());
        DBFWriteDoubleAttribute(h, i, 5, l.price);
        DBFWriteDoubleAttribute(h, i, 6, 3.5);
        DBFWriteIntegerAttribute(h, i, 7, static_cast<int>(l.qty));
        DBFWriteDoubleAttribute(h, i, 8, l.price * l.qty);
        DBFWriteStringAttribute(h, i, 9, l.email.c_str());
        DBFWriteStringAttribute(h, i, 10, l.name.c_str());
        DBFWriteStringAttribute(h, i, 11, l.name.c_str());
        DBFWriteStringAttribute(h, i, 12, l.street.c_str());
        DBFWriteStringAttribute(h, i, 14, l.town.c_str());
        DBFWriteStringAttribute(h, i, 15, "12345");
        DBFWriteStringAttribute(h, i, 16, "DE");
        DBFWriteLogicalAttribute(h, i, 18, 'T');
        DBFWriteStringAttribute(h, i, 19, "0305A1B2C3D");
        DBFWriteIntegerAttribute(h, i, 20, 1);
    }
    DBFClose(h);
    syncFile(file);
    t.append = seconds(start);

    h = DBFOpen(file.c_str(), "rb+");
    start = Clock::now();
    int n = DBFGetRecordCount(h);
    t.count = n;
    for (int i = 0; i < n; ++i) {
        t.checksum += DBFReadDoubleAttribute(h, i, 5) + DBFReadIntegerAttribute(h, i, 7);
        t.text += std::string(DBFReadStringAttribute(h, i, 0)).size() + std::string(DBFReadStringAttribute(h, i, 9)).size();
    }
    t.read = seconds(start);

    start = Clock::now();
    for (int i = 0; i < n; ++i)
        DBFWriteIntegerAttribute(h, i, 7, DBFReadIntegerAttribute(h, i, 7) + 1);
    DBFClose(h);
    syncFile(file);
    t.update = seconds(start);
    h = DBFOpen(file.c_str(), "rb+");
    for (int i = 0; i < n; ++i)
        t.updated += DBFReadIntegerAttribute(h, i, 7);

    // shapelib has no pack: mark, then copy the kept records into a new file and rename it,
    // as a program using it would.
    start = Clock::now();
    for (int i = 0; i < n; i += 2)
        DBFMarkRecordDeleted(h, i, 1);
    std::string packed = (dir / "shapelib_packed.dbf").string();
    DBFHandle out = DBFCloneEmpty(h, packed.c_str());
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (DBFIsRecordDeleted(h, i))
            continue;
        const char *rec = DBFReadTuple(h, i);
        DBFWriteTuple(out, kept++, const_cast<char *>(rec));
    }
    DBFClose(out);
    DBFClose(h);
    int fd = ::open(packed.c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
    fs::rename(packed, file);
    syncFolder(dir);
    t.pack = seconds(start);
    t.packed = kept;
    return t;
}

// Whether one side read back what the generator wrote; says what not.
bool checked(const char *side, const Times &t, long count, const Expected &e, std::size_t text) {
    bool ok = true;
    auto check = [&](bool good, const char *what) {
        if (!good)
            std::fprintf(stderr, "%s: wrong %s\n", side, what);
        ok = ok && good;
    };
    check(t.count == count, "record count");
    check(std::fabs(t.checksum - e.checksum) <= 1e-9 * e.checksum + 1e-6, "checksum");
    check(t.updated == e.qty + count, "quantities after the update");
    check(t.text == text, "text bytes");
    check(t.packed == count / 2, "record count after the pack");
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    fs::path dir =
        argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / ("kwbench-db-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    rt::db::dbeStandardSetup();
    const Expected e = expected(count);

    std::vector<Times> ours, shp;
    bool ok = true;
    for (int r = 0; r < runs; ++r) {
        // Turns: engine first in even runs, shapelib first in odd ones.
        if (r % 2 == 0) {
            ours.push_back(runEngine(dir, count));
            shp.push_back(runShapelib(dir, count));
        } else {
            shp.push_back(runShapelib(dir, count));
            ours.push_back(runEngine(dir, count));
        }
        // The engine reads its fields padded to their widths, shapelib trims them.
        ok = checked("engine", ours.back(), count, e, static_cast<std::size_t>(count) * (19 + 60)) && ok;
        ok = checked("shapelib", shp.back(), count, e, e.trimmed) && ok;
    }

    auto med = [](const std::vector<Times> &v, double Times::*f) {
        std::vector<double> x;
        for (const Times &t : v)
            x.push_back(t.*f);
        return bench::median(x);
    };
    std::printf("%ld records of the sales table's layout (%s), median of %d runs, sides taking turns\n", count,
                dir.c_str(), runs);
    std::printf("%-26s %10s %10s %8s\n", "", "engine s", "shapelib s", "ratio");
    double worst = 0;
    auto row = [&](const char *what, double Times::*f, bool goal) {
        const double a = med(ours, f), b = med(shp, f);
        std::printf("%-26s %10.3f %10.3f %8.2f\n", what, a, b, a / b);
        if (goal)
            worst = std::max(worst, a / b);
    };
    row("append", &Times::append, true);
    row("sequential read", &Times::read, true);
    row("update a field in each", &Times::update, false);
    row("pack (every other deleted)", &Times::pack, false);
    std::printf("ratio = engine time / shapelib time (below 1: the engine is faster)\n");
    if (argc <= 3)
        fs::remove_all(dir);
    bench::goalLine("bench_db", worst, "< 1 on append and read", ok && worst < 1);
    return ok ? 0 : 1;
}
