/*
 * Gives each shell test its own drive C: SetUp makes a fresh temporary folder, points
 * KOLLIWERK_DRIVE_C at it, sets up the database engines, lets the installer lay out the data
 * folder and makes "c:\kolliwerk\" the default folder. TearDown closes all tables, clears the
 * default folder, puts the environment variable back as it was and removes the folder. bytes reads
 * a file of the data folder raw; a file that does not exist gives an empty text.
 */
#include "shell/datenordner.h"

#include "installer/install.h"
#include "platform/db/db.h"
#include "platform/file/file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace shelltest {

void Datenordner::SetUp() {
    // mkdtemp rewrites the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/kw-shell-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    daten = root / "kolliwerk";
    // The old value is kept so that TearDown can restore the variable, or unset it if there was
    // none.
    const char *old = std::getenv("KOLLIWERK_DRIVE_C");
    hadEnv = old != nullptr;
    if (old)
        oldEnv = old;
    setenv("KOLLIWERK_DRIVE_C", root.c_str(), 1);
    // Engines are reset, set up and all tables closed before the installer runs, so it never finds
    // areas left open by an earlier test.
    rt::db::resetEngines();
    rt::db::dbeStandardSetup();
    rt::db::closeAll();
    // This must come after setenv, so the installer's drive C is the temporary folder.
    kw::install::installDataFolder();
    rt::file::setDefaultFolder("c:\\kolliwerk\\");
}

void Datenordner::TearDown() {
    rt::db::closeAll();
    rt::file::setDefaultFolder("");
    if (hadEnv)
        setenv("KOLLIWERK_DRIVE_C", oldEnv.c_str(), 1);
    else
        unsetenv("KOLLIWERK_DRIVE_C");
    // The folder is removed last, after closeAll has released every table file in it.
    std::filesystem::remove_all(root);
}

std::string Datenordner::bytes(const std::string &name) const {
    std::ifstream in(pfad(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace shelltest
