// Table engine speed beside shapelib's DBF library, on the same work in the same run:
// append a million records of the sales table's layout, read them in record order, update a
// field in each, and pack with every other record deleted. Printed as ratios (shapelib time
// divided by ours, so above 1 means we are faster). Goal: ahead on append and read.
// Usage: bench_db [records] [folder]
#include "platform/db/db.h"

#include <shapefil.h>

#include <chrono>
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
    double checksum = 0;  // numbers read: must agree between the two
    std::size_t text = 0; // text bytes read (each side's own trimming)
};

Times runEngine(const fs::path &dir, long count) {
    using namespace rt::db;
    Times t;
    fs::path file = dir / "engine.dbf";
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

    start = Clock::now();
    for (a.goTop(); !a.eof(); a.skip(2))
        a.deleteRecord();
    a.pack();
    t.pack = seconds(start);
    if (a.lastRec() != static_cast<std::uint32_t>(count / 2))
        std::fprintf(stderr, "engine: %u records after pack\n", a.lastRec());
    closeAll();
    return t;
}

Times runShapelib(const fs::path &dir, long count) {
    Times t;
    std::string file = (dir / "shapelib.dbf").string();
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
    t.append = seconds(start);

    h = DBFOpen(file.c_str(), "rb+");
    start = Clock::now();
    int n = DBFGetRecordCount(h);
    for (int i = 0; i < n; ++i) {
        t.checksum += DBFReadDoubleAttribute(h, i, 5) + DBFReadIntegerAttribute(h, i, 7);
        t.text += std::string(DBFReadStringAttribute(h, i, 0)).size() + std::string(DBFReadStringAttribute(h, i, 9)).size();
    }
    t.read = seconds(start);

    start = Clock::now();
    for (int i = 0; i < n; ++i)
        DBFWriteIntegerAttribute(h, i, 7, DBFReadIntegerAttribute(h, i, 7) + 1);
    DBFUpdateHeader(h);
    t.update = seconds(start);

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
    t.pack = seconds(start);
    if (kept != count / 2)
        std::fprintf(stderr, "shapelib: %d records after pack\n", kept);
    return t;
}

} // namespace

int main(int argc, char **argv) {
    long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / ("kwbench-db-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    rt::db::dbeStandardSetup();

    Times ours = runEngine(dir, count);
    Times shp = runShapelib(dir, count);
    if (ours.checksum != shp.checksum)
        std::fprintf(stderr, "checksums differ: %.2f against %.2f\n", ours.checksum, shp.checksum);

    std::printf("%ld records of the sales table's layout (%s)\n", count, dir.c_str());
    std::printf("%-26s %10s %10s %8s\n", "", "engine s", "shapelib s", "ratio");
    auto row = [](const char *what, double a, double b) { std::printf("%-26s %10.3f %10.3f %8.2f\n", what, a, b, b / a); };
    row("append", ours.append, shp.append);
    row("sequential read", ours.read, shp.read);
    row("update a field in each", ours.update, shp.update);
    row("pack (every other deleted)", ours.pack, shp.pack);
    std::printf("ratio = shapelib time / engine time (above 1: the engine is faster)\n");
    std::printf("goal (ahead on append and read): %s\n", ours.append < shp.append && ours.read < shp.read ? "met" : "NOT met");
    if (argc <= 2)
        fs::remove_all(dir);
    return 0;
}
