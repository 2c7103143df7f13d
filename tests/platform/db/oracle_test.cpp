// Independent readers (python3-dbf, python3-dbfread) read what the engine writes, and the
// engine reads what python3-dbf writes.
#include "dbtest.h"

#include <iomanip>

using namespace rt::db;
using dbtest::DbTest;

namespace {

// Builds lowercase hex with two digits per byte, the form Python's bytes.hex() prints, so "M\x81"
// gives "4d81". setw applies to one insertion only, so it is set again for each byte.
std::string hex(const std::string &s) {
    std::ostringstream o;
    for (unsigned char c : s)
        o << std::hex << std::setw(2) << std::setfill('0') << int(c);
    return o.str();
}

// Because 37 is odd, (i * 37 + 1) & 0xff takes each byte value exactly once over 0..255; i = 7
// gives 260 & 0xff = 4. The tail adds 0x1A, NUL, CR and LF, so the memo has to keep these bytes as
// data.
std::string binaryPicture() {
    std::string s = "BM";
    for (int i = 0; i < 256; ++i)
        s += static_cast<char>((i * 37 + 1) & 0xff);
    // The length argument is needed because of the embedded NUL, where the const char* constructor
    // would stop.
    s += std::string("\x1a\x1a\x1f\0\x0d\x0a", 6);
    return s;
}

} // namespace

// Each reader prints one line per record: deleted flag, then the fields as hex of their
// cp850 bytes (texts), numbers, T/F, ISO dates.
static const char *kReaders = R"PY(
import sys, dbf, dbfread
path = sys.argv[1] if len(sys.argv) > 1 else 'PATH'

def text(v):
    if v is None: return '-'
    if isinstance(v, (bytes, bytearray)): return bytes(v).hex()
    return v.encode('cp850').hex()

out = []
t = dbfread.DBF(path, encoding='cp850', char_decode_errors='strict')
rows = [(False, r) for r in t] + [(True, r) for r in t.deleted]
for deleted, r in rows:
    out.append('dbfread %d %s %s %s %s %s %s' % (deleted, text(r['NAME']), r['N'], r['OK'], r['DAY'], text(r['NOTE']), text(r['PIC'])))
tb = dbf.Table(path)
tb.open(dbf.READ_ONLY)
for r in tb:
    out.append('dbf %d %s %s %s %s %s %s' % (dbf.is_deleted(r), text(r.name), r.n, r.ok, r.day, text(r.note), text(r.pic)))
tb.close()
print('\n'.join(sorted(out)))
)PY";

TEST_F(DbTest, IndependentReadersReadWhatTheEngineWrites) {
    ASSERT_TRUE(createTable(path("orders"), {{"name", 'C', 14}, {"n", 'N', 9, 2}, {"ok", 'L', 1},
                                             {"day", 'D', 8}, {"note", 'M', 10}, {"pic", 'M', 10}}));
    ASSERT_TRUE(useArea(path("orders")));
    // The literal is split because "\xe1e" would read the 'e' as part of the hex escape.
    const std::string oem = "M\x81ller Stra\xe1" "e"; // "Müller Straße" in code page 850
    struct Row {
        std::string name;
        double n;
        bool ok;
        rt::Date day;
        std::string note;
        bool picture;
        bool deleted;
    };
    // The rows cover a cp850 name with a binary memo, an empty date and memo on a deleted record,
    // and an empty name with a 700-byte note.
    std::vector<Row> rows{{oem, 12.99, true, rt::Date::fromYmd(2008, 3, 5), "Text \x84\x94\x81 memo", true, false},
                          {"plain", -3.5, false, rt::Date(), "", false, true},
                          {"", 123456.25, true, rt::Date::fromYmd(1999, 12, 31), std::string(700, 'z'), false, false}};
    for (const Row &r : rows) {
        appendBlank();
        fieldPut("name", r.name);
        fieldPut("n", r.n);
        fieldPut("ok", r.ok);
        fieldPut("day", r.day);
        fieldPut("note", r.note);
        if (r.picture)
            fieldPut("pic", rt::Bytes{binaryPicture()});
        if (r.deleted)
            deleteRecord();
    }
    // The area is closed before the script runs, so the readers see the file as the engine leaves
    // it.
    closeArea();

    std::string script = kReaders;
    // 6 is the length of 'PATH' with its quotes, which the replacement supplies again around the
    // real path.
    script.replace(script.find("'PATH'"), 6, "'" + path("orders.dbf") + "'");
    std::string out = dbtest::python(dir, script);

    std::vector<std::string> expected;
    for (const Row &r : rows) {
        std::ostringstream n;
        // Twelve significant digits print 12.99, -3.5 and 123456.25 just as Python prints these
        // floats.
        n << std::setprecision(12) << r.n;
        // dtos gives YYYYMMDD, which is cut into the ISO form the readers print. Both readers
        // print an empty date as None.
        std::string day = r.day.empty() ? "None"
                                        : r.day.dtos().substr(0, 4) + "-" + r.day.dtos().substr(4, 2) + "-" + r.day.dtos().substr(6, 2);
        // The name is padded to the field width of 14. "Müller Straße" is 13 bytes in cp850, so it
        // gets one blank. A name longer than 14 would underflow the size_t count.
        std::string name = r.name + std::string(14 - r.name.size(), ' ');
        std::string note = r.note.empty() ? "" : hex(r.note);
        std::string pic = r.picture ? hex(binaryPicture()) : "";
        std::string ok = r.ok ? "True" : "False";
        // python3-dbf keeps the blanks of a text field, dbfread removes them.
        expected.push_back("dbf " + std::to_string(r.deleted) + " " + hex(name) + " " + n.str() + " " + ok + " " +
                           day + " " + note + " " + pic);
        // For dbfread, an empty memo goes through text(None), which prints "-".
        expected.push_back("dbfread " + std::to_string(r.deleted) + " " + hex(r.name) + " " + n.str() + " " + ok + " " +
                           day + " " + (note.empty() ? "-" : note) + " " + (pic.empty() ? "-" : pic));
    }
    // The script sorts its lines, so the expected lines are sorted the same way. This makes reader
    // order and dbfread's listing of deleted rows last irrelevant.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> got;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    EXPECT_EQ(got, expected) << out;
}

// python3-dbf writes a table, and the engine reads it and then adds memos to it.
TEST_F(DbTest, EngineReadsTablesWrittenByPythonDbf) {
    // Both memo layouts python3-dbf writes: dBASE III (.dbt) and FoxPro (.fpt).
    for (const char *type : {"db3", "fp"}) {
        std::string script = std::string(R"PY(
import dbf
t = dbf.Table('PATH', 'name C(10); qty N(5,0); price N(8,2); ok L; day D; note M', dbf_type='TYPE', codepage='cp850')
t.open(dbf.READ_WRITE)
t.append(('Gr\u00fc\u00dfe', 3, 12.5, True, dbf.Date(2007, 3, 15), 'K\u00e4se\r\nzwei Zeilen'))
t.append(('zwei', 0, 0.25, False, None, ''))
dbf.delete(t[1])
t.close()
)PY");
        // No quotes are added here because the script's own quotes surround PATH.
        script.replace(script.find("PATH"), 4, path(std::string("py") + type + ".dbf"));
        script.replace(script.find("TYPE"), 4, type);
        dbtest::python(dir, script);

        ASSERT_TRUE(useArea(path(std::string("py") + type)));
        ASSERT_EQ(lastRec(), 2u) << type;
        // In cp850, ü is 0x81 and ß is 0xE1, padded to the field width of 10.
        EXPECT_EQ(fieldGet("name"), rt::Value("Gr\x81\xe1" "e     ")) << type;
        EXPECT_EQ(fieldGet("qty"), rt::Value(3)) << type;
        EXPECT_EQ(fieldGet("price"), rt::Value(12.5)) << type;
        EXPECT_EQ(fieldGet("ok"), rt::Value(true)) << type;
        EXPECT_EQ(fieldGet("day"), rt::Value(rt::Date::fromYmd(2007, 3, 15))) << type;
        EXPECT_EQ(fieldGet("note"), rt::Value("K\x84se\r\nzwei Zeilen")) << type;
        EXPECT_FALSE(deleted());
        skip();
        EXPECT_TRUE(deleted());
        EXPECT_TRUE(fieldGet("day").date().empty());
        EXPECT_EQ(fieldGet("note"), rt::Value(""));
        // And the engine can go on writing memos into that file.
        fieldPut("note", "neu");
        goTop();
        fieldPut("note", std::string(700, 'q'));
        closeArea();
        ASSERT_TRUE(useArea(path(std::string("py") + type)));
        EXPECT_EQ(fieldGet("note"), rt::Value(std::string(700, 'q'))) << type;
        skip();
        EXPECT_EQ(fieldGet("note"), rt::Value("neu")) << type;
        closeArea();
    }
}
