#include "shipping/versandordner.h"

#include "installer/install.h"
#include "platform/db/db.h"
#include "platform/file/file.h"
#include "shell/publics.h"
#include "shipping/laufzettel.h"
#include "support/gui/gui_test.h"

#include <cstdlib>
#include <fstream>

namespace db = rt::db;

namespace kwtest {

void Versandordner::SetUpTestSuite() {
    ASSERT_TRUE(CupsRig::shared().running()) << CupsRig::shared().error();
}

void Versandordner::SetUp() {
    char tmpl[] = "/tmp/kw-versand-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    daten = root / "kolliwerk";
    const char *old = std::getenv("KOLLIWERK_DRIVE_C");
    hadEnv = old != nullptr;
    if (old)
        oldEnv = old;
    setenv("KOLLIWERK_DRIVE_C", root.c_str(), 1);
    db::dbeStandardSetup();
    db::closeAll();
    kw::install::installDataFolder();
    rt::file::setDefaultFolder("c:\\kolliwerk\\");
    kw::ftrimAnmelden();
    db::setSoftSeek(false);
    kw::E_ABSENDER = kw::install::defaultSender();
    optionen({{"laufdruck", CupsRig::kLaser}, {"etidruck", CupsRig::kLabel}});
}

void Versandordner::TearDown() {
    db::closeAll();
    db::setSoftSeek(false);
    rt::file::setDefaultFolder("");
    if (hadEnv)
        setenv("KOLLIWERK_DRIVE_C", oldEnv.c_str(), 1);
    else
        unsetenv("KOLLIWERK_DRIVE_C");
    std::filesystem::remove_all(root);
}

void Versandordner::antworten(bool ja) {
    kw::testgui::whenModal([this, ja](QWidget *w) {
        fragen.push_back({kw::testgui::windowTitle(w), kw::testgui::windowText(w)});
        EXPECT_TRUE(kw::testgui::pressButton(w, ja ? "Yes" : "No"));
    });
}

void Versandordner::optionen(const Satz &felder) {
    ASSERT_TRUE(db::useArea("OPTIONS.DBF", "OPTSET", {.newArea = true, .exclusive = true}));
    for (const auto &[name, value] : felder)
        db::fieldPut(name, value);
    db::closeArea();
}

void Versandordner::verkauf(const std::vector<Satz> &zeilen) {
    ASSERT_TRUE(db::useArea("verkauf.dbf", "VKSET", {.newArea = true, .exclusive = true}));
    for (const Satz &z : zeilen) {
        db::appendBlank();
        db::fieldPut("anzahl", 1);
        for (const auto &[name, value] : z)
            db::fieldPut(name, value);
    }
    db::ordCreate("verkauf.ntx", {}, "email");
    db::ordCreate("verkauf2.ntx", {}, "sku");
    db::closeArea();
}

void Versandordner::skuBreite(int breite) {
    for (const kw::install::TableLayout &t : kw::install::tables())
        if (t.file == "verkauf.dbf") {
            auto fields = t.fields;
            for (auto &f : fields)
                if (f.name == "sku")
                    f.width = breite;
            std::filesystem::remove(daten / t.file);
            ASSERT_TRUE(db::createTableFile(daten / t.file, fields));
        }
}

std::vector<Satz> Versandordner::saetze(const std::string &tabelle) {
    std::vector<Satz> out;
    EXPECT_TRUE(db::useArea(tabelle, "LESEN", {.newArea = true, .exclusive = false, .readOnly = true}));
    for (std::uint32_t r = 1; r <= db::lastRec(); ++r) {
        db::goTo(r);
        Satz s;
        for (int i = 1; i <= db::fCount(); ++i)
            s[db::fieldName(i)] = db::fieldGet(i);
        out.push_back(s);
    }
    db::closeArea();
    return out;
}

std::string Versandordner::indexSchluessel(const std::string &datei) {
    // The expression text sits at byte 22 of the header, zero-terminated.
    std::ifstream in(daten / datei, std::ios::binary);
    std::string header(1024, '\0');
    in.read(header.data(), 1024);
    if (!in)
        return {};
    return std::string(header.c_str() + 22);
}

} // namespace kwtest
