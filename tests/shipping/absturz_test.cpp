// The program killed right after "Speichern" on the settings screen: OPTIONS.DBF holds what
// was saved. The screen runs in a child process, which the test kills with SIGKILL.
#include "shipping/options.h"

#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "shell/kolliwerk.h"
#include "shell/sdimenu.h"
#include "support/data/kind.h"
#include "support/data/testordner.h"
#include "support/gui/gui_test.h"
#include "support/gui/script.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace db = rt::db;
namespace gui = rt::gui;
namespace tg = kw::testgui;

template <class T>
void sammeln(gui::XbpPart *p, std::vector<T *> &out) {
    for (gui::XbpPart *c : p->childList()) {
        if (auto *x = dynamic_cast<T *>(c))
            out.push_back(x);
        if (!dynamic_cast<gui::XbpCombobox *>(c))
            sammeln(c, out);
    }
}

// The child: the program started on the parent's data folder, the settings screen chosen from
// the menu, a new SMTP server typed and saved; then it says so and waits to be killed.
TEST(AbsturzKind, DISABLED_Einstellungen) {
    const char *laufwerk = std::getenv("KW_KIND_LAUFWERK");
    const char *marke = std::getenv("KW_KIND_MARKE");
    ASSERT_TRUE(laufwerk && marke);
    setenv("KOLLIWERK_DRIVE_C", laufwerk, 1);
    kw::dbeSys();
    kw::AppSys();
    kw::MainInit();
    kw::aufgaben().options = kw::options;
    gui::XbpPart *area = dynamic_cast<gui::XbpDialog *>(gui::setAppWindow())->drawingArea();

    tg::Script s;
    s.then([area] {
        std::vector<gui::XbpSLE *> felder;
        sammeln(area, felder);
        gui::XbpSLE *smtp = nullptr;
        for (gui::XbpSLE *f : felder)
            if (f->editBuffer() == "smtp.alt.example.org")
                smtp = f;
        ASSERT_TRUE(smtp);
        smtp->clear();
        tg::typeText(smtp, "smtp.neu.example.org");
        tg::dispatchPending();
        std::vector<gui::XbpPushButton *> knoepfe;
        sammeln(area, knoepfe);
        tg::answerOk(); // "Einstellungen wurden gespeichert"
        for (gui::XbpPushButton *b : knoepfe)
            if (b->caption() == "Speichern")
                tg::click(b);
        tg::dispatchPending();
    });
    s.then([marke] { kwtest::Kind::angekommen(marke); });
    s.start([] { std::_Exit(3); });
    kw::MenuSelect(nullptr, 101);
    ADD_FAILURE() << "the settings screen ended before the save";
}

class Absturz : public kwtest::Testordner {
protected:
    Absturz() : Testordner("kw-absturz") {}
};

TEST_F(Absturz, KilledRightAfterTheSettingsSaveTheRecordHasIt) {
    {
        ASSERT_TRUE(db::useArea("OPTIONS.DBF", {}, db::inNewArea()));
        db::fieldPut("SMTP", "smtp.alt.example.org");
        db::closeArea();
    }
    const std::filesystem::path marke = root / "gespeichert";
    kwtest::Kind kind("AbsturzKind.DISABLED_Einstellungen",
                      {{"KW_KIND_LAUFWERK", root.string()}, {"KW_KIND_MARKE", marke.string()}});
    ASSERT_TRUE(kind.wartetAuf(marke)) << "the child did not get to the save";
    kind.toeten();
    const std::vector<kwtest::Satz> r = saetze("OPTIONS.DBF", {.klein = true});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(rt::text::trim(r[0].at("smtp").text()), "smtp.neu.example.org");
}

} // namespace
