#include "platform/core/error.h"
#include "platform/file/file.h"
#include "platform/io/io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
namespace f = rt::file;

namespace {

// A private drive C: in a temporary folder, with a data folder whose names differ in case
// from the ones the program uses.
class DriveC : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kw-file-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        const char *old = std::getenv("KOLLIWERK_DRIVE_C");
        hadEnv = old != nullptr;
        if (old)
            oldEnv = old;
        setenv("KOLLIWERK_DRIVE_C", root.c_str(), 1);
        oldCwd = fs::current_path();
        f::setDefaultFolder("");
        fs::create_directories(root / "KolliWerk");
        put(root / "KolliWerk" / "OPTIONS.DBF", "opts");
        put(root / "KolliWerk" / "vorlage1.HTM", "<p>Hallo</p>");
    }
    void TearDown() override {
        fs::current_path(oldCwd);
        f::setDefaultFolder("");
        if (hadEnv)
            setenv("KOLLIWERK_DRIVE_C", oldEnv.c_str(), 1);
        else
            unsetenv("KOLLIWERK_DRIVE_C");
        fs::remove_all(root);
    }
    static void put(const fs::path &p, const std::string &data) {
        std::ofstream(p, std::ios::binary) << data;
    }
    static std::string get(const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root, oldCwd;
    std::string oldEnv;
    bool hadEnv = false;
};

} // namespace

TEST_F(DriveC, ProgramPathsMapOntoDriveC) {
    EXPECT_EQ(f::driveC(), root);
    put(root / "KolliWerk" / "a.txt", "1");
    put(root / "KolliWerk" / "A.TXT", "2");
    struct Case { const char *name; fs::path expected; };
    const Case cases[] = {
        {"c:\\kolliwerk\\", root / "KolliWerk"},
        {"C:\\KOLLIWERK\\options.dbf", root / "KolliWerk" / "OPTIONS.DBF"},
        {"c:/kolliwerk/Options.Dbf", root / "KolliWerk" / "OPTIONS.DBF"},
        {"c:\\kolliwerk\\\\OPTIONS.DBF", root / "KolliWerk" / "OPTIONS.DBF"},
        {"\\kolliwerk\\Vorlage1.htm", root / "KolliWerk" / "vorlage1.HTM"},
        {"\\*.*", root / "*.*"},
        {"C:\\\\*.BMP", root / "*.BMP"},
        // new names are taken as written, below the existing folders as they are spelled
        {"c:\\kolliwerk\\email\\email1.htm", root / "KolliWerk" / "email" / "email1.htm"},
        {"c:\\kolliwerk\\umsatz141226.dbf", root / "KolliWerk" / "umsatz141226.dbf"},
        {"c:\\kolliwerk\\..\\kolliwerk\\OPTIONS.DBF", root / "KolliWerk" / "OPTIONS.DBF"},
        {"c:\\..\\..\\x", root / "x"}, // never above the drive's root
        {"c:\\kolliwerk\\A.txt", root / "KolliWerk" / "A.TXT"}, // both exist: the first by name
        {"c:\\kolliwerk\\a.txt", root / "KolliWerk" / "a.txt"}, // the exact name wins
        {"/tmp/some/report.txt", "/tmp/some/report.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(f::resolve(c.name), c.expected) << c.name;
    EXPECT_TRUE(f::resolve("d:\\kolliwerk\\OPTIONS.DBF").empty());
    EXPECT_EQ(f::open("d:\\kolliwerk\\OPTIONS.DBF"), -1);
}

TEST_F(DriveC, RelativeNamesUseTheDefaultFolder) {
    f::setDefaultFolder("c:\\kolliwerk\\");
    EXPECT_EQ(f::defaultFolder(), "c:\\kolliwerk\\");
    EXPECT_EQ(f::resolve("options"), root / "KolliWerk" / "options");
    EXPECT_EQ(f::resolve("OPTIONS.dbf"), root / "KolliWerk" / "OPTIONS.DBF");
    EXPECT_EQ(f::resolve("Vorlage1.htm"), root / "KolliWerk" / "vorlage1.HTM");
    EXPECT_EQ(f::resolve("email\\email2.txt"), root / "KolliWerk" / "email" / "email2.txt");
    f::setDefaultFolder("C:\\KOLLIWERK"); // without the closing backslash
    EXPECT_EQ(f::resolve("options.dbf"), root / "KolliWerk" / "OPTIONS.DBF");

    // Without a default folder, relative names are taken in the working folder.
    f::setDefaultFolder("");
    fs::current_path(root / "KolliWerk");
    EXPECT_EQ(f::resolve("options.dbf"), root / "KolliWerk" / "OPTIONS.DBF");
}

TEST_F(DriveC, NamesAreOemTextAndLookupIgnoresCaseOfUmlauts) {
    put(root / "KolliWerk" / "Bestellung Müller.txt", "x");
    // "BESTELLUNG MÜLLER.TXT" in code page 850 (Ü is 0x9A)
    EXPECT_EQ(f::resolve("c:\\kolliwerk\\BESTELLUNG M\x9ALLER.TXT"), root / "KolliWerk" / "Bestellung Müller.txt");
    EXPECT_TRUE(f::memoWrit("c:\\kolliwerk\\gr\x81\xE1" "e.txt", "hi"));
    EXPECT_EQ(get(root / "KolliWerk" / "grüße.txt"), "hi");
}

TEST_F(DriveC, DriveCDefaultsToHome) {
    unsetenv("KOLLIWERK_DRIVE_C");
    ASSERT_NE(std::getenv("HOME"), nullptr);
    EXPECT_EQ(f::driveC(), fs::path(std::getenv("HOME")).lexically_normal());
    setenv("KOLLIWERK_DRIVE_C", (root.string() + "/").c_str(), 1);
    EXPECT_EQ(f::driveC(), root);
}

TEST_F(DriveC, ProgramSpellingAndCurrentFolder) {
    EXPECT_EQ(f::programPath(root / "KolliWerk" / "OPTIONS.DBF"), "c:\\KolliWerk\\OPTIONS.DBF");
    EXPECT_EQ(f::programPath(root / "KolliWerk" / ""), "c:\\KolliWerk\\");
    EXPECT_EQ(f::programPath(root), "c:\\");
    EXPECT_EQ(f::programPath("/opt/x/y.txt"), "/opt/x/y.txt");
    for (const char *p : {"C:\\KolliWerk\\OPTIONS.DBF", "/opt/x/y.txt"})
        EXPECT_EQ(f::resolve(f::programPath(f::resolve(p))), f::resolve(p));

    EXPECT_EQ(f::curDrive(), "C");
    fs::create_directories(root / "KolliWerk" / "Bilder");
    fs::current_path(root / "KolliWerk" / "Bilder");
    EXPECT_EQ(f::curDir(), "KolliWerk\\Bilder");
    EXPECT_EQ(f::resolve("c:Foto.bmp"), root / "KolliWerk" / "Bilder" / "Foto.bmp"); // current folder of C
    EXPECT_EQ(f::resolve(f::curDrive() + ":\\" + f::curDir() + "\\" + "*.BMP"), root / "KolliWerk" / "Bilder" / "*.BMP");
    fs::current_path(root);
    EXPECT_EQ(f::curDir(), "");
    fs::current_path("/");
    EXPECT_EQ(f::curDir(), "");
}

TEST_F(DriveC, ExistsTestsFilesOnly) {
    f::setDefaultFolder("c:\\kolliwerk\\");
    EXPECT_TRUE(f::exists("OPTIONS.DBF"));
    EXPECT_TRUE(f::exists("options.dbf"));
    EXPECT_TRUE(f::exists("c:\\KOLLIWERK\\Vorlage1.htm"));
    EXPECT_FALSE(f::exists("Vorlage2.htm"));
    EXPECT_FALSE(f::exists("c:\\kolliwerk"));
    EXPECT_FALSE(f::exists(""));
}

TEST_F(DriveC, WholeFileReadAndWrite) {
    f::setDefaultFolder("c:\\kolliwerk\\");
    const std::string data("a\0b\r\n\x1A\xFF", 7);
    EXPECT_TRUE(f::memoWrit("Vorlage.htm", data));
    EXPECT_EQ(get(root / "KolliWerk" / "Vorlage.htm"), data);
    EXPECT_EQ(f::memoRead("VORLAGE.HTM"), data);

    // An existing file is replaced whatever the case of the name; no twin appears.
    EXPECT_TRUE(f::memoWrit("Vorlage1.htm", "neu"));
    EXPECT_EQ(get(root / "KolliWerk" / "vorlage1.HTM"), "neu");
    EXPECT_FALSE(fs::exists(root / "KolliWerk" / "Vorlage1.htm"));

    EXPECT_TRUE(f::memoWrit("leer.txt", ""));
    EXPECT_EQ(f::memoRead("leer.txt"), "");

    EXPECT_EQ(f::memoRead("Vorlage3.htm"), std::nullopt);
    EXPECT_EQ(f::lastError(), ENOENT);
    EXPECT_FALSE(f::memoWrit("c:\\kolliwerk\\fehlt\\x.htm", "x"));
    EXPECT_EQ(f::lastError(), ENOENT);
    EXPECT_EQ(f::memoRead("c:\\kolliwerk"), std::nullopt);
}

TEST_F(DriveC, CopyReplacesTheTargetAndReportsFailures) {
    f::setDefaultFolder("c:\\kolliwerk\\");
    put(root / "KolliWerk" / "umsatz.dbf", "neu");
    put(root / "KolliWerk" / "UMSATZ141226.DBF", "alt");
    EXPECT_TRUE(f::copyFile("umsatz.dbf", "umsatz141226.dbf"));
    EXPECT_EQ(get(root / "KolliWerk" / "UMSATZ141226.DBF"), "neu");
    EXPECT_TRUE(f::copyFile("umsatz.dbf", "storno141226.dbf"));
    EXPECT_EQ(get(root / "KolliWerk" / "storno141226.dbf"), "neu");

    // Without a handler the failure is thrown.
    auto previous = rt::setErrorHandler({});
    try {
        f::copyFile("storno.dbf", "storno141226.dbf");
        ADD_FAILURE() << "no error";
    } catch (const rt::RuntimeError &e) {
        EXPECT_EQ(e.osCode, ENOENT);
        EXPECT_NE(e.file.find("storno.dbf"), std::string::npos);
        EXPECT_TRUE(e.canRetry);
    }
    // A handler that goes on: false, the target untouched.
    int calls = 0;
    rt::setErrorHandler([&](const rt::RuntimeError &) { ++calls; return rt::ErrorAction::Default; });
    EXPECT_FALSE(f::copyFile("storno.dbf", "storno141226.dbf"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(get(root / "KolliWerk" / "storno141226.dbf"), "neu");
    // A handler that retries after the cause is removed.
    rt::setErrorHandler([&](const rt::RuntimeError &) {
        put(root / "KolliWerk" / "storno.dbf", "st");
        return rt::ErrorAction::Retry;
    });
    EXPECT_TRUE(f::copyFile("storno.dbf", "storno141226.dbf"));
    EXPECT_EQ(get(root / "KolliWerk" / "storno141226.dbf"), "st");
    rt::setErrorHandler(previous);
}

// Plain files go through the I/O seam: a write the disk refuses (each in turn) is reported with
// its errno by the whole-file write, the copy and the low-level write; a copy onto the file
// itself empties nothing.
TEST_F(DriveC, RefusedWritesOfPlainFilesReportTheirErrno) {
    f::setDefaultFolder("c:\\kolliwerk\\");
    const std::string big(3 << 20, 'u'); // three blocks of the copy
    put(root / "KolliWerk" / "umsatz.dbf", big);
    int raised = 0;
    auto previous = rt::setErrorHandler([&](const rt::RuntimeError &e) {
        raised = e.osCode;
        return rt::ErrorAction::Default;
    });
    std::uint64_t n = 1;
    for (;; ++n) {
        raised = 0;
        rt::io::FaultScope full({.fault = rt::io::Fault::Fail, .at = n, .error = ENOSPC, .writesOnly = true});
        const bool written = f::memoWrit("Vorlage.htm", "text");
        const int writeError = f::lastError();
        const bool copied = f::copyFile("umsatz.dbf", "sicher.dbf");
        const int h = f::open("Vorlage.htm", f::Mode::Write);
        const long low = f::write(h, "x");
        const int lowError = f::lastError();
        f::close(h);
        if (!rt::io::faultReport().hit)
            break;
        // Counted: the whole-file write's create and write, the copy's create, three writes and
        // its sync (a backup that did not reach the disk is no backup), the sync of its folder
        // (which can only lose the copy in a power cut: the copy stands), the low-level write.
        EXPECT_EQ(!written && writeError == ENOSPC, n <= 2) << n;
        EXPECT_EQ(!copied && raised == ENOSPC, n >= 3 && n <= 7) << n;
        EXPECT_EQ(copied, n < 3 || n >= 8) << n;
        EXPECT_EQ(low == 0 && lowError == ENOSPC, n == 9) << n;
    }
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(get(root / "KolliWerk" / "sicher.dbf"), big);

    EXPECT_FALSE(f::copyFile("umsatz.dbf", "UMSATZ.DBF"));
    EXPECT_EQ(raised, EEXIST);
    EXPECT_EQ(get(root / "KolliWerk" / "umsatz.dbf"), big);
    rt::setErrorHandler(previous);
}

TEST_F(DriveC, LowLevelFiles) {
    const std::string report = "a\tb\r\nc";
    put(root / "Bericht.txt", report);

    int h = f::open("\\bericht.TXT", f::Mode::ReadWrite);
    ASSERT_GE(h, 0);
    EXPECT_EQ(f::lastError(), 0);
    EXPECT_EQ(f::seek(h, 0, f::Origin::End), 6);
    EXPECT_EQ(f::seek(h, 0, f::Origin::Start), 0);
    EXPECT_EQ(f::readText(h, 1), "a");
    EXPECT_EQ(f::seek(h, 2, f::Origin::Current), 3);
    char buf[16];
    EXPECT_EQ(f::read(h, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), report.substr(3));
    EXPECT_EQ(f::readText(h, 1), ""); // at the end: nothing, and no error
    EXPECT_EQ(f::lastError(), 0);
    EXPECT_EQ(f::seek(h, -1, f::Origin::End), 5);
    EXPECT_EQ(f::write(h, "d\n"), 2);
    EXPECT_EQ(f::seek(h, -10, f::Origin::Current), -1);
    EXPECT_EQ(f::lastError(), EINVAL);
    EXPECT_TRUE(f::close(h));
    EXPECT_EQ(f::lastError(), 0);
    EXPECT_EQ(get(root / "Bericht.txt"), "a\tb\r\nd\n");

    // Failures leave an error code behind; a failed handle fails every call.
    EXPECT_FALSE(f::close(h));
    EXPECT_EQ(f::lastError(), EBADF);
    int bad = f::open("\\fehlt.txt", f::Mode::ReadWrite);
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(f::lastError(), ENOENT);
    EXPECT_FALSE(fs::exists(root / "fehlt.txt")); // opening creates nothing
    EXPECT_EQ(f::readText(bad, 1), "");
    EXPECT_EQ(f::seek(bad, 0, f::Origin::End), -1);
    EXPECT_FALSE(f::close(bad));
    EXPECT_EQ(f::lastError(), EBADF);
    EXPECT_EQ(f::open("c:\\kolliwerk", f::Mode::Read), -1);
    EXPECT_EQ(f::lastError(), EISDIR);

    int w = f::open("\\Bericht.txt", f::Mode::Write);
    ASSERT_GE(w, 0);
    EXPECT_EQ(f::readText(w, 1), "");
    EXPECT_EQ(f::lastError(), EBADF);
    EXPECT_TRUE(f::close(w));

    if (geteuid() != 0) {
        fs::permissions(root / "Bericht.txt", fs::perms::owner_read);
        EXPECT_EQ(f::open("\\Bericht.txt", f::Mode::ReadWrite), -1);
        EXPECT_EQ(f::lastError(), EACCES);
        int r = f::open("\\Bericht.txt", f::Mode::Read);
        EXPECT_GE(r, 0);
        EXPECT_TRUE(f::close(r));
    }
}
