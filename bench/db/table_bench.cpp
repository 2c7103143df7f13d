// Table engine speed beside shapelib's DBF library, on the same work: append a million records
// of the sales table's layout, read them in record order, update a field in each, and pack
// with every other record deleted. Both sides write their data to disk at the same points
// (after the appends, after the updates, and the packed file and its folder), take turns run
// by run, and must read back what the generator wrote: the read sums the numbers and the text
// bytes it gets, and after the appends and after the pack every record of each side's file is
// read from its bytes and compared, field by field, with the record the generator meant to
// write. The medians of the runs are printed as ratios (engine time divided by shapelib time,
// so below 1 means the engine is faster).
// Goal: ahead on append and read; medians of at least 5 runs, every check passed.
// Usage: bench_db [records] [runs] [folder]
#include "platform/db/db.h"

#include <shapefil.h>

#include "support/dbf.h"
#include "support/result.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <numeric>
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
    long cents; // the price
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
    l.cents = 500 + i % 2000;
    l.price = static_cast<double>(l.cents) / 100;
    l.qty = static_cast<double>(1 + i % 3);
    return l;
}

// The bytes of line i's record (after its delete mark), as both sides write it; `added` is
// added to the quantity. The fields no side writes stay blank.
std::string record(long i, long added) {
    const Line l = line(i);
    const long long qty = static_cast<long long>(l.qty) + added;
    std::string r;
    for (std::size_t f = 0; f < kLayout.size(); ++f) {
        const rt::db::FieldDef &d = kLayout[f];
        auto text = [&](std::string_view s) { r += bench::storedText(s, d.width); };
        auto number = [&](long long hundredths) { r += bench::storedNumber(hundredths, d.width, d.decimals); };
        switch (f + 1) {
        case 1: text(l.order); break;
        case 2: text("05.03.08"); break;
        case 3: text("09:41"); break;
        case 4: text(l.title); break;
        case 5: text(l.sku); break;
        case 6: number(l.cents); break;
        case 7: number(350); break;
        case 8: number(qty * 100); break;
        case 9: number(l.cents * static_cast<long long>(l.qty)); break;
        case 10: text(l.email); break;
        case 11: case 12: text(l.name); break;
        case 13: text(l.street); break;
        case 15: text(l.town); break;
        case 16: text("12345"); break;
        case 17: text("DE"); break;
        case 19: text("T"); break;
        case 20: text("0305A1B2C3D"); break;
        case 21: number(100); break;
        default: text(""); break;
        }
    }
    return r;
}

// Reads a side's file from its bytes and compares every record with the generator's: line i
// in record i, or after the pack line 2k in record k (the odd ones were deleted), its quantity
// raised by the update. The first difference, naming record and field; empty when none.
std::string fileDiffers(const std::string &file, long count, bool packed) {
    try {
        const bench::DbfFile f(file);
        const long expected = packed ? count / 2 : count;
        if (static_cast<long>(f.count()) != expected)
            return file + " holds " + std::to_string(f.count()) + " records, expected " + std::to_string(expected);
        if (f.fields().size() != kLayout.size())
            return file + " has " + std::to_string(f.fields().size()) + " fields";
        for (std::uint32_t r = 1; r <= f.count(); ++r) {
            const long i = packed ? 2L * r : static_cast<long>(r);
            const std::string want = " " + record(i, packed ? 1 : 0);
            const std::string_view got = f.record(r);
            if (got == want)
                continue;
            std::string where = "the delete mark";
            for (std::size_t k = 0; k < kLayout.size(); ++k) {
                const auto &d = f.fields()[k];
                const std::size_t width = static_cast<std::size_t>(d.width);
                const std::string_view is = got.substr(d.offset, width);
                const std::string_view meant = std::string_view(want).substr(d.offset, width);
                if (is != meant) {
                    where = "field " + d.name + " \"" + bench::shown(is) + "\", expected \"" + bench::shown(meant) +
                            "\"";
                    break;
                }
            }
            return file + ", record " + std::to_string(r) + ": " + where;
        }
    } catch (const std::exception &e) {
        return e.what();
    }
    return {};
}

// The sum of a text's byte values: what the read adds up of the texts it gets.
std::size_t byteSum(std::string_view s) {
    return std::accumulate(s.begin(), s.end(), std::size_t{0},
                           [](std::size_t a, char c) { return a + static_cast<unsigned char>(c); });
}

struct Times {
    double append = 0, read = 0, update = 0, pack = 0;
    double checksum = 0;  // price and quantity of every record, as read
    double updated = 0;   // the quantities after the update, read back afterwards
    std::size_t text = 0; // the sum of the byte values of the texts read
    long count = 0, packed = 0;
    std::string written, afterPack; // the first difference of the file from the generator's records
};

// What the generator wrote: the sum of prices and quantities, and of the quantities; the sums
// of the byte values of order number and e-mail, as stored (padded to their widths; the engine
// reads them so) and without the blanks (as shapelib reads them).
struct Expected {
    double checksum = 0, qty = 0;
    std::size_t padded = 0, trimmed = 0;
};

Expected expected(long count) {
    Expected e;
    for (long i = 1; i <= count; ++i) {
        Line l = line(i);
        e.checksum += l.price + l.qty;
        e.qty += l.qty;
        e.trimmed += byteSum(l.order) + byteSum(l.email);
        e.padded += byteSum(bench::storedText(l.order, kLayout[0].width)) +
                    byteSum(bench::storedText(l.email, kLayout[9].width));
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
        t.text += byteSum(a.fieldGet(1).text()) + byteSum(a.fieldGet(10).text());
    }
    t.read = seconds(start);
    t.written = fileDiffers(file.string(), count, false);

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
    t.afterPack = fileDiffers(file.string(), count, true);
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
        t.text += byteSum(DBFReadStringAttribute(h, i, 0)) + byteSum(DBFReadStringAttribute(h, i, 9));
    }
    t.read = seconds(start);
    t.written = fileDiffers(file, count, false);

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
    t.afterPack = fileDiffers(file, count, true);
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
    check(t.text == text, "text bytes read");
    check(t.packed == count / 2, "record count after the pack");
    check(t.written.empty(), ("records after the appends: " + t.written).c_str());
    check(t.afterPack.empty(), ("records after the pack: " + t.afterPack).c_str());
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    int runs = argc > 2 ? std::atoi(argv[2]) : bench::kMinRuns;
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
        ok = checked("engine", ours.back(), count, e, e.padded) && ok;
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
    std::printf("every record of both files %s\n",
                ok ? "as the generator wrote it" : "checked: DIFFERENCES (see above)");
    bench::goalLine("bench_db", worst, "< 1 on append and read", ok && worst < 1, runs);
    return ok ? 0 : 1;
}
