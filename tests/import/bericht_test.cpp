/*
 * Tests the byte reader that the import uses. Each test writes bytes into a fresh mkdtemp folder
 * and opens them with F_Use. It then moves with F_GoTop, F_Skip and F_GoBottom, reads with F_Read
 * or feldimport, and checks the FileRecord's handle, position, size and lineEnded flag. fields()
 * repeats feldimport until F_Eof, the same way the import calls it. TearDown closes any handle
 * still open and removes the folder.
 */
#include "import/bericht.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kw-bericht-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // A test that closes its handle itself must set it back to -1, or the handle would be
        // closed a second time here.
        if (open.nFileHandle >= 0)
            ::close(open.nFileHandle);
        fs::remove_all(dir);
    }
    std::string put(const std::string &bytes, const char *name = "bericht.txt") {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // Every field until the end of the file, the way the import calls the reader.
    std::vector<std::string> fields(const std::string &path) {
        // Each call replaces the record, so the loop below starts from position 0 of the new file.
        open = kw::F_Use(path);
        kw::F_GoTop(open);
        std::vector<std::string> out;
        for (int guard = 0; !kw::F_Eof(open); ++guard) {
            if (guard > 1000000)
                ADD_FAILURE() << "reader does not reach the end";
            out.push_back(kw::feldimport(open));
        }
        return out;
    }

    fs::path dir;
    // The handle starts at -1, so TearDown closes nothing when a test opens no file.
    kw::FileRecord open{-1, 0, 0};
};

using Fields = std::vector<std::string>;

TEST_F(Report, SplitsAtTabAndLfAndKeepsEveryOtherByte) {
    struct Case {
        const char *what;
        std::string bytes;
        Fields expected;
    };
    // Each case writes its bytes to the same name, overwriting the previous file. The expected
    // fields show that only TAB and LF end a field: CR stays in the field, a TAB at the file's end
    // adds no empty field, and an empty last line gives one empty field.
    const Case cases[] = {
        {"CR LF line ends: the CR stays with the last field", "a\tb\r\nc\t\td\r\n",
         {"a", "b\r", "c", "", "d\r"}},
        {"last line without line end keeps its last byte", "a\tb\nc\tde", {"a", "b", "c", "de"}},
        {"one byte, no line end", "x", {"x"}},
        {"blank line at the end is an empty field", "a\n\n", {"a", ""}},
        {"file ending in TAB loses nothing", "a\tb\t", {"a", "b"}},
        {"NUL and bytes above 127 unchanged", std::string("M\xFC\0ller\tx\xE4\n", 11),
         {std::string("M\xFC\0ller", 7), "x\xE4"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fields(put(c.bytes)), c.expected) << c.what;
        // After the last field the position equals the file size, so no byte is left unread.
        EXPECT_EQ(open.nFilePos, static_cast<long>(c.bytes.size())) << c.what;
        ::close(open.nFileHandle);
        // The handle is reset so that the next case and TearDown do not close this descriptor
        // again.
        open.nFileHandle = -1;
    }
}

TEST_F(Report, EmptyFileEndsAtOnce) {
    open = kw::F_Use(put(""));
    ASSERT_GE(open.nFileHandle, 0);
    kw::F_GoTop(open);
    EXPECT_TRUE(kw::F_Eof(open));
    EXPECT_TRUE(kw::F_Bof(open));
    EXPECT_EQ(kw::feldimport(open), "");
    EXPECT_EQ(kw::F_Read(open, 10), "");
    EXPECT_EQ(open.nFilePos, 0);
}

TEST_F(Report, BinaryFileSplitsOnlyAtTabAndLf) {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    Fields got = fields(put(bytes));
    // The bytes 0 to 255 hold TAB at 9 and LF at 10. The first field is bytes 0 to 8, the second
    // is empty between TAB and LF, and the third is bytes 11 to 255.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], bytes.substr(0, 9));
    EXPECT_EQ(got[1], "");
    EXPECT_EQ(got[2], bytes.substr(11)); // the last byte 255 included
}

TEST_F(Report, FieldOfSeveralMegabytes) {
    std::string huge(5 * 1024 * 1024 + 17, 'x');
    // A CR inside a field of more than 5 MiB must come back unchanged.
    huge[123456] = '\r';
    Fields got = fields(put("a\t" + huge + "\tb\n"));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "a");
    EXPECT_EQ(got[1], huge);
    EXPECT_EQ(got[2], "b");
}

TEST_F(Report, TellsWhetherAFieldEndedItsLine) {
    open = kw::F_Use(put("a\tb\nc\n\td"));
    kw::F_GoTop(open);
    std::vector<std::pair<std::string, bool>> got;
    while (!kw::F_Eof(open)) {
        std::string f = kw::feldimport(open);
        got.emplace_back(f, open.lineEnded);
    }
    // lineEnded is true after a field that ended at an LF or at the end of the file, as "d" does.
    std::vector<std::pair<std::string, bool>> expected{
        {"a", false}, {"b", true}, {"c", true}, {"", false}, {"d", true}};
    EXPECT_EQ(got, expected);
}

TEST_F(Report, OpensForReadingOnly) {
    std::string path = put("a\tb\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    open = kw::F_Use(path);
    ASSERT_GE(open.nFileHandle, 0);
    EXPECT_EQ(fcntl(open.nFileHandle, F_GETFL) & O_ACCMODE, O_RDONLY);
    // The size comes from F_Use: "a\tb\n" is 4 bytes.
    EXPECT_EQ(open.nFileSize, 4);
    kw::F_GoTop(open);
    EXPECT_EQ(kw::feldimport(open), "a");
    EXPECT_EQ(kw::feldimport(open), "b");
    EXPECT_TRUE(kw::F_Eof(open));
}

TEST_F(Report, MissingFileKeepsPositionAndSizeAtZero) {
    open = kw::F_Use((dir / "fehlt.txt").string());
    EXPECT_EQ(open.nFileHandle, -1);
    EXPECT_EQ(open.nFileSize, 0);
    kw::F_GoTop(open);
    EXPECT_TRUE(kw::F_Eof(open));
    // Without a handle every move stays at position 0 and every read gives an empty string.
    EXPECT_EQ(kw::F_Skip(open, 5), 0);
    kw::F_GoBottom(open);
    EXPECT_EQ(open.nFilePos, 0);
    EXPECT_EQ(kw::F_Read(open, 3), "");
    EXPECT_EQ(kw::feldimport(open), "");
}

TEST_F(Report, SeeksAndReadsBytes) {
    open = kw::F_Use(put("0123456789\tabc\n"));
    kw::F_GoTop(open);
    EXPECT_EQ(kw::F_Skip(open, 5), 5);
    EXPECT_FALSE(kw::F_Bof(open));
    EXPECT_EQ(kw::F_Read(open, 3), "567");
    // F_Skip returns the new position. F_Read(3) left the position at 8, so -8 reaches 0 exactly.
    // feldimport then consumes "0123456789" and its TAB, which puts the position at 11, and "ab"
    // moves it to 13.
    EXPECT_EQ(kw::F_Skip(open, -8), 0);
    EXPECT_TRUE(kw::F_Bof(open));
    EXPECT_EQ(kw::feldimport(open), "0123456789");
    EXPECT_EQ(kw::F_Read(open, 2), "ab");
    EXPECT_EQ(kw::F_Skip(open, -100), 13); // before the start: refused
    kw::F_GoBottom(open);
    EXPECT_TRUE(kw::F_Eof(open));
    EXPECT_EQ(open.nFilePos, 15);
    EXPECT_EQ(kw::F_Read(open, 4), "");
    // A read at the end returns nothing and leaves the position where it was.
    EXPECT_EQ(open.nFilePos, 15);
    kw::F_GoTop(open);
    EXPECT_EQ(kw::F_Read(open, 100), "0123456789\tabc\n");
}

TEST_F(Report, FileThatShrinksAfterOpenEndsTheFieldAndTheFile) {
    std::string path = put(std::string(200000, 'x') + "\ty\n");
    open = kw::F_Use(path);
    kw::F_GoTop(open);
    // The file is cut to 10 bytes after F_Use has recorded its size of 200003. The reader must
    // still stop after those 10 bytes.
    ASSERT_EQ(truncate(path.c_str(), 10), 0);
    Fields got;
    for (int guard = 0; !kw::F_Eof(open) && guard < 100; ++guard)
        got.push_back(kw::feldimport(open));
    EXPECT_TRUE(kw::F_Eof(open));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string(10, 'x')); // what was left after the cut
}

TEST_F(Report, SkipPastTheEndDoesNotLoop) {
    open = kw::F_Use(put("ab\n"));
    kw::F_GoTop(open);
    kw::F_Skip(open, 10);
    // A skip beyond the end is not clamped: at position 10 of a 3-byte file F_Eof is still false.
    // The next feldimport gives an empty field, and only after that does F_Eof hold.
    EXPECT_FALSE(kw::F_Eof(open));
    EXPECT_EQ(kw::feldimport(open), "");
    EXPECT_TRUE(kw::F_Eof(open));
    kw::F_GoTop(open);
    EXPECT_EQ(kw::feldimport(open), "ab");
}

} // namespace
