/*
 * Gives each form test a private temporary folder that stands in for drive C, with the database
 * runtime reset before and after. It also offers helpers that build and open a table, show one
 * host dialog, wait on events and list a dialog's controls. SetUp must run before tabelle or host.
 * TearDown dispatches queued events, deletes the dialog in dlg, puts back the exclusive setting
 * that SetUp saved and removes the folder.
 */
#include "forms/formordner.h"

#include <QTest>

#include <cstdlib>

#include "platform/db/db.h"
#include "platform/file/file.h"
#include "support/gui/gui_test.h"

namespace db = rt::db;
namespace gui = rt::gui;

namespace formtest {

void Formordner::SetUp() {
    char tmpl[] = "/tmp/kw-forms-XXXXXX";
    // mkdtemp replaces the X's in place, so tmpl then holds the new folder's name; a null result
    // stops the setup at once.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    std::filesystem::create_directories(root / "kolliwerk");
    // Overwrite is 1, so drive C points at this test's folder even if an earlier value is set, and
    // the "c:\kolliwerk\" default resolves to root/kolliwerk, created just before.
    setenv("KOLLIWERK_DRIVE_C", root.c_str(), 1);
    rt::file::setDefaultFolder("c:\\kolliwerk\\");
    db::dbeStandardSetup();
    db::closeAll();
    db::setDeleted(false);
    // The value setExclusive returns is kept so TearDown can pass it back and restore the setting.
    warExklusiv = db::setExclusive(false);
    kw::testgui::clearAnswered();
}

void Formordner::TearDown() {
    // Events still queued are dispatched while dlg is still alive, before it is deleted.
    kw::testgui::dispatchPending();
    if (dlg)
        delete dlg;
    db::closeAll();
    db::setExclusive(warExklusiv);
    rt::file::setDefaultFolder("");
    unsetenv("KOLLIWERK_DRIVE_C");
    std::filesystem::remove_all(root);
}

void Formordner::tabelle(const std::string &name, const std::vector<db::FieldDef> &felder,
                         const std::string &key, const std::vector<Satz> &saetze) {
    ASSERT_TRUE(db::createTable(name, felder));
    ASSERT_TRUE(db::useArea(name, {}, db::inNewArea()));
    for (const Satz &s : saetze) {
        ASSERT_TRUE(db::appendBlank());
        for (const auto &[feld, wert] : s)
            db::fieldPut(feld, wert);
    }
    db::commit();
    db::unlock();
    // The index is named after the table with 1 appended, e.g. "parts" gives "parts1", and is
    // built only after the appended records are committed and unlocked.
    db::ordCreate(name + "1", "", key);
    db::goTop();
}

gui::XbpDialog *Formordner::host() {
    dlg = new gui::XbpDialog(gui::appDesktop(), nullptr, {60, 60}, {640, 420});
    dlg->setTitle("Form");
    dlg->create();
    dlg->show();
    return dlg;
}

bool Formordner::warte(const std::function<bool()> &cond) {
    // cond is tried once before waiting, so a condition that already holds returns without
    // processing events; otherwise each poll dispatches pending events and tests again until it
    // holds or qWaitFor times out and returns false.
    return cond() || QTest::qWaitFor([&] {
               kw::testgui::dispatchPending();
               return cond();
           });
}

void alle(gui::XbpPart *p, std::vector<gui::XbpPart *> &out) {
    // For a dialog the children come from its drawing area, not the dialog itself; the walk is
    // depth first, each child pushed before its own descendants.
    const auto &kinder = p->className() == "XbpDialog" ? static_cast<gui::XbpDialog *>(p)->drawingArea()->childList()
                                                        : p->childList();
    for (gui::XbpPart *k : kinder) {
        out.push_back(k);
        alle(k, out);
    }
}

} // namespace formtest
