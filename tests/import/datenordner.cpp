/*
 * Sets up a data folder of its own for each import test. SetUp points the drive variable at a
 * fresh temporary root, makes "c:\kolliwerk\" the default folder and lets the installer lay out
 * the tables. TearDown closes every area and restores the variable and the default folder. datei
 * writes raw bytes under the program name, saetze reads a table back record by record, and
 * anhaengen fills a table.
 */
#include "import/datenordner.h"

#include "installer/install.h"
#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/text/text.h"

#include <cstdlib>
#include <fstream>

namespace db = rt::db;

namespace kwtest {

void Datenordner::SetUp() {
    char tmpl[] = "/tmp/kw-import-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    daten = root / "kolliwerk";
    std::filesystem::create_directories(daten);
    const char *old = std::getenv("KOLLIWERK_DRIVE_C");
    hadEnv = old != nullptr;
    if (old)
        oldEnv = old;
    // The variable is set before the default folder and the installer, so "c:\kolliwerk\" lands in
    // daten under the temporary root.
    setenv("KOLLIWERK_DRIVE_C", root.c_str(), 1);
    rt::file::setDefaultFolder("c:\\kolliwerk\\");
    db::dbeStandardSetup();
    db::closeAll();
    kw::install::installDataFolder();
}

void Datenordner::TearDown() {
    db::closeAll();
    rt::file::setDefaultFolder("");
    // A value that was there before is restored, and a variable that was absent is removed again.
    if (hadEnv)
        setenv("KOLLIWERK_DRIVE_C", oldEnv.c_str(), 1);
    else
        unsetenv("KOLLIWERK_DRIVE_C");
    std::filesystem::remove_all(root);
}

std::string Datenordner::datei(const std::string &name, const std::string &bytes) {
    std::ofstream(daten / name, std::ios::binary) << bytes;
    return "c:\\kolliwerk\\" + name;
}

std::vector<Satz> Datenordner::saetze(const std::string &tabelle) {
    db::OpenOptions o;
    o.newArea = true;
    o.engine = "DBFDBE";
    EXPECT_TRUE(db::useArea(tabelle, "PRUEF", o));
    std::vector<Satz> out;
    // Records are numbered from 1 and read in physical order, deleted ones included. Their delete
    // mark is kept under "_deleted".
    for (std::uint32_t r = 1; r <= db::lastRec(); ++r) {
        db::goTo(r);
        Satz s;
        for (int i = 1; i <= db::fCount(); ++i)
            s[rt::text::lower(db::fieldName(i))] = db::fieldGet(i);
        s["_deleted"] = db::deleted();
        out.push_back(std::move(s));
    }
    db::closeArea();
    return out;
}

void Datenordner::anhaengen(const std::string &tabelle, const std::vector<Satz> &zeilen) {
    db::OpenOptions o;
    o.newArea = true;
    o.exclusive = true;
    o.engine = "DBFDBE";
    ASSERT_TRUE(db::useArea(tabelle, "FUELL", o));
    for (const Satz &s : zeilen) {
        // Each Satz becomes one new blank record, filled only with the fields it names.
        db::appendBlank();
        for (const auto &[name, wert] : s)
            if (db::fieldPos(name)) // a field the table lacks is left out
                db::fieldPut(name, wert);
    }
    db::closeArea();
}

} // namespace kwtest
