/*
 * Sets up the shipping test fixture. The suite needs the shared CUPS scheduler running; each test
 * turns soft seek off, sets the installation's default sender and points the settings at the laser
 * and label queues. Question boxes are answered through a modal hook that records each title and
 * text, and skuBreite rebuilds verkauf.dbf with a new sku width.
 */
#include "shipping/versandordner.h"

#include "installer/install.h"
#include "platform/db/db.h"
#include "shell/publics.h"
#include "shipping/laufzettel.h"
#include "support/gui/gui_test.h"

namespace db = rt::db;

namespace kwtest {

void Versandordner::SetUpTestSuite() {
    // Without the shared scheduler every test of the suite fails at once, with the scheduler's
    // error shown.
    ASSERT_TRUE(CupsRig::shared().running()) << CupsRig::shared().error();
}

void Versandordner::SetUp() {
    Testordner::SetUp();
    if (HasFatalFailure())
        return;
    db::setSoftSeek(false);
    kw::E_ABSENDER = kw::install::defaultSender();
    optionen({{"laufdruck", CupsRig::kLaser}, {"etidruck", CupsRig::kLabel}});
}

void Versandordner::TearDown() {
    Testordner::TearDown();
    // Soft seek is also reset after the base teardown, so no test's setting reaches the next one.
    db::setSoftSeek(false);
}

void Versandordner::antworten(bool ja) {
    kw::testgui::whenModal([this, ja](QWidget *w) {
        fragen.push_back({kw::testgui::windowTitle(w), kw::testgui::windowText(w)});
        EXPECT_TRUE(kw::testgui::pressButton(w, ja ? "Ja" : "Nein"));
    });
}

void Versandordner::skuBreite(int breite) {
    for (const kw::install::TableLayout &t : kw::install::tables())
        if (t.file == "verkauf.dbf") {
            auto fields = t.fields;
            for (auto &f : fields)
                if (f.name == "sku")
                    f.width = breite;
            // The old file goes first, with all its records, so lines must be added only after
            // this call.
            std::filesystem::remove(daten / t.file);
            ASSERT_TRUE(db::createTableFile(daten / t.file, fields));
        }
}

} // namespace kwtest
