/*
 * Gives each test a temporary drive C holding an installed data folder. SetUp makes a unique
 * folder, points KOLLIWERK_DRIVE_C at it and runs the installer, and TearDown undoes all of this.
 * The helpers read files and index headers directly. Each table helper opens its table in a new
 * area and closes it before returning, so no area stays open between calls.
 */
#include "support/data/data_folder.h"
#include "support/files.h"

#include "installer/install.h"
#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/text/text.h"

#include <cstdlib>
#include <fstream>

namespace db = rt::db;

namespace kwtest {

void Testordner::SetUp() {
    // mkdtemp replaces the trailing six X's in place, so the buffer must be writable; ort "/tmp"
    // and kennung "kw-test" give "/tmp/kw-test-XXXXXX".
    std::string tmpl = (ort / (kennung + "-XXXXXX")).string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    daten = root / "kolliwerk";
    // The earlier value is kept so that TearDown can restore it, or unset the variable if there
    // was none.
    const char *old = std::getenv("KOLLIWERK_DRIVE_C");
    hadEnv = old != nullptr;
    if (old)
        oldEnv = old;
    setenv("KOLLIWERK_DRIVE_C", root.c_str(), 1);
    db::resetEngines();
    db::dbeStandardSetup();
    db::closeAll();
    // Runs only after the variable points at the temporary root, so the installer lays the folder
    // out there.
    kw::install::installDataFolder();
    rt::file::setDefaultFolder("c:\\kolliwerk\\");
}

void Testordner::TearDown() {
    db::closeAll();
    rt::file::setDefaultFolder("");
    if (hadEnv)
        setenv("KOLLIWERK_DRIVE_C", oldEnv.c_str(), 1);
    else
        unsetenv("KOLLIWERK_DRIVE_C");
    // Tables are closed first, then the whole temporary tree goes, installed data included.
    std::filesystem::remove_all(root);
}

std::string Testordner::bytes(const std::string &name) const { return readFile(pfad(name)); }

std::string Testordner::indexSchluessel(const std::string &datei) const {
    // The expression text sits at byte 22 of the header, zero-terminated.
    std::ifstream in(pfad(datei), std::ios::binary);
    // A file shorter than 1024 bytes leaves the stream failed, so the answer is "" rather than
    // part of a key.
    std::string header(1024, '\0');
    in.read(header.data(), 1024);
    if (!in)
        return {};
    // c_str stops at the first zero byte; with no zero in the buffer, it stops at the terminator
    // std::string keeps after the last byte.
    return std::string(header.c_str() + 22);
}

std::vector<Satz> Testordner::saetze(const std::string &tabelle, Lesart art) {
    db::OpenOptions o = db::inNewArea(db::Share::Shared);
    o.readOnly = true;
    std::vector<Satz> out;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(db::useArea(tabelle, "LESEN", o));
    // Record numbers run from 1 to lastRec inclusive, so deleted records are listed too; they are
    // marked only when loeschmarke is set.
    for (std::uint32_t r = 1; r <= db::lastRec(); ++r) {
        db::goTo(r);
        Satz s;
        for (int i = 1; i <= db::fCount(); ++i)
            s[art.klein ? rt::text::lower(db::fieldName(i)) : db::fieldName(i)] = db::fieldGet(i);
        if (art.loeschmarke)
            s["_deleted"] = db::deleted();
        out.push_back(std::move(s));
    }
    db::closeArea();
    return out;
}

void Testordner::anhaengen(const std::string &tabelle, const std::vector<Satz> &zeilen, const Fuellart &art) {
    ASSERT_TRUE(db::useArea(tabelle, "FUELL", db::inNewArea(db::Share::Exclusive)));
    for (const Satz &zeile : zeilen) {
        db::appendBlank();
        // Defaults go in first and the row's own values after, so a row's value wins: vorgabe
        // {sku:"A"} and row {sku:"B"} leave "B".
        for (const Satz *s : {&art.vorgabe, &zeile})
            for (const auto &[name, wert] : *s)
                if (!art.nurVorhandene || db::fieldPos(name))
                    db::fieldPut(name, wert);
    }
    db::closeArea();
}

void Testordner::verkauf(const std::vector<Satz> &zeilen, const Fuellart &art) {
    anhaengen("verkauf.dbf", zeilen, art);
    ASSERT_TRUE(db::useArea("verkauf.dbf", "VKSET", db::inNewArea(db::Share::Exclusive)));
    // The indexes are built after the append, so they cover the new records.
    db::ordCreate("verkauf.ntx", {}, "email");
    db::ordCreate("verkauf2.ntx", {}, "sku");
    db::closeArea();
}

void Testordner::optionen(const Satz &felder) {
    ASSERT_TRUE(db::useArea("OPTIONS.DBF", "OPTSET", db::inNewArea(db::Share::Exclusive)));
    // No record is chosen, so the values go into whatever record the open leaves current.
    for (const auto &[name, wert] : felder)
        db::fieldPut(name, wert);
    db::closeArea();
}

} // namespace kwtest
